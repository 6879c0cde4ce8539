/*
 * Draws lines, shapes, text and images through a QPainter from the canvas's own pen, brush and
 * font settings. Before a shape is drawn, those settings are passed to the painter, so a caller
 * changes the fields and then draws. Text is measured and placed from font metrics, with alignment
 * and rotation turned into one baseline point. In fast drawing, pens, brushes, fonts and shaped
 * texts are reused while their settings stay the same, with the font cache shared by the canvases
 * of one thread. Without an active painter, drawing does nothing while measuring still works.
 */
#include "diagram/Canvas.h"

#include <algorithm>
#include <cmath>

#include <QBrush>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTextLayout>
#include <memory>
#include <vector>

#include "platform/Delphi.h"

namespace {

// A frame draws the same few fonts and, at a few hundred signals, thousands
// of labels that mostly repeat ("45", "G 1"). Making the QFont, its metrics
// and shaping each text anew was most of a frame; these are kept per thread
// (fonts and shaping are not shared across threads) for as long as the
// process runs, within a bound.
struct ShapedText {
  double Width = 0;
  // True once shaping was tried. Runs may still be empty then, which sends the text to drawText.
  bool HasRuns = false;
  QList<QGlyphRun> Runs;  // glyphs placed with the baseline at y = 0
};

// Name, PixelSize and Style form the key. Colour and escapement are left out because TextOut
// applies them while drawing, so one entry serves a label in different colours and angles. Metrics
// is built from Font and must stay declared after it.
struct CachedFont {
  QString Name;
  int PixelSize = 0;
  uint8_t Style = 0;
  QFont Font;
  QFontMetricsF Metrics;
  QHash<QString, ShapedText> Texts;
  CachedFont(const CanvasFont& f, int pixelSize)
      : Name(f.Name), PixelSize(pixelSize), Style(f.Style), Font(MakeQFont(f)), Metrics(Font) {}
};

// Both bounds empty the whole store when reached, without picking out old entries. The second
// counts per font, so a thread may hold up to 16 times 8192 texts.
constexpr int kMaxCachedFonts = 16;
constexpr int kMaxCachedTexts = 8192;

struct FontCache {
  std::vector<std::unique_ptr<CachedFont>> Fonts;
  CachedFont* Last = nullptr;

  // The returned reference holds until a later call that empties the cache, so callers finish with
  // one font before asking for another.
  CachedFont& Find(const CanvasFont& f) {
    const int px = FontPixelSize(f);
    auto same = [&](const CachedFont* c) { return c->PixelSize == px && c->Style == f.Style && c->Name == f.Name; };
    if (Last && same(Last)) return *Last;
    for (auto& c : Fonts)
      if (same(c.get())) return *(Last = c.get());
    if (int(Fonts.size()) >= kMaxCachedFonts) Fonts.clear();
    Fonts.push_back(std::make_unique<CachedFont>(f, px));
    return *(Last = Fonts.back().get());
  }
};

FontCache& fontCache() {
  thread_local FontCache cache;
  return cache;
}

// Fills in the width alone; the glyphs are left to glyphRuns, so text that is just measured costs
// no layout. The reference is good until the next insertion into Texts.
ShapedText& shapedText(CachedFont& f, const QString& text) {
  auto it = f.Texts.find(text);
  if (it != f.Texts.end()) return *it;
  if (f.Texts.size() >= kMaxCachedTexts) f.Texts.clear();
  ShapedText s;
  s.Width = f.Metrics.horizontalAdvance(text);
  return *f.Texts.insert(text, s);
}

// Glyphs as drawText would place them. Texts the layout would treat other
// than a single plain left-to-right line (line breaks, tabs, decorations
// drawn by the painter, scripts from Hebrew on, which may run right to left)
// are left to drawText.
const QList<QGlyphRun>* glyphRuns(CachedFont& f, ShapedText& s, const QString& text) {
  if (!s.HasRuns) {
    // Set before the tests, so a text that fails them is not scanned again on the next draw.
    s.HasRuns = true;
    bool plain = !f.Font.underline() && !f.Font.strikeOut() && !f.Font.overline();
    for (const QChar ch : text)
      if (ch.unicode() < 0x20 || ch.unicode() >= 0x0590 || ch.category() == QChar::Separator_Line ||
          ch.category() == QChar::Separator_Paragraph)
        plain = false;
    if (plain) {
      QTextLayout layout(text, f.Font);
      layout.beginLayout();
      QTextLine line = layout.createLine();
      layout.endLayout();
      // The layout counts y down from the top of the line. Taking off the ascent puts the baseline
      // at 0: with an ascent of 12, a glyph at y 12 moves to 0.
      const double ascent = line.ascent();
      s.Runs = layout.glyphRuns();
      for (QGlyphRun& run : s.Runs) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p.ry() -= ascent;
        run.setPositions(positions);
      }
    }
  }
  return s.Runs.isEmpty() ? nullptr : &s.Runs;
}

}  // namespace

// A negative size is a height in pixels and a positive one is in points: -13 gives 13, and 9 at 96
// pixels per inch gives 9 * 96 / 72 = 12. The result is at least 1, even for size 0, since Qt
// refuses a pixel size of 0.
int FontPixelSize(const CanvasFont& font) {
  if (font.Size < 0) return std::max(1, -font.Size);
  const int ppi = font.PixelsPerInch > 0 ? font.PixelsPerInch : 96;
  const int px = MulDiv(font.Size, ppi, 72);
  return std::clamp(px, 1, 10000);
}

QFont MakeQFont(const CanvasFont& font) {
  QFont f(font.Name.isEmpty() ? QStringLiteral("DejaVu Sans") : font.Name);
  f.setPixelSize(FontPixelSize(font));
  f.setBold(hasMember(font.Style, fsBold));
  f.setItalic(hasMember(font.Style, fsItalic));
  f.setUnderline(hasMember(font.Style, fsUnderline));
  f.setStrikeOut(hasMember(font.Style, fsStrikeOut));
  // Layout in whole pixels, as the device-pixel arithmetic of the drawing expects.
  f.setHintingPreference(QFont::PreferFullHinting);
  return f;
}

CanvasFont FontFromRecord(const FontRecord& rec, int pixelsPerInch, QColor color) {
  CanvasFont f;
  f.Name = rec.Name.get();
  f.Size = rec.Size;
  f.Style = rec.Style;
  f.Color = color;
  f.PixelsPerInch = pixelsPerInch;
  return f;
}

// The lowest byte is red: 0x0000FF is red and 0xFF0000 blue. Bits above the third byte are
// dropped.
QColor ColorFromTColor(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

TColor TColorFromColor(const QColor& c) {
  return TColor(uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16));
}

// Works out dx and dy as for level text, then turns them about (x, y) by the escapement, in tenths
// of a degree counterclockwise with y running down. At 900, centred and bottom aligned, with width
// 40 and descent 3, dx is -20 and dy -3, which gives (x - 3, y + 20). An alignment not named here
// leaves its offset at 0.
QPointF TextBaselineOrigin(int x, int y, TextAlignH h, TextAlignV v, double width, double ascent, double descent,
                           int escapement) {
  double dx = 0, dy = 0;
  if (h == TextAlignH::Right)
    dx = -width;
  else if (h == TextAlignH::Center)
    dx = -width / 2;
  if (v == TextAlignV::Top)
    dy = ascent;
  else if (v == TextAlignV::Bottom)
    dy = -descent;
  const double a = escapement / 10.0 * M_PI / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  return QPointF(x + dx * c + dy * s, y - dx * s + dy * c);
}

// The position moves on even where DrawLine draws nothing, as without a pen.
void Canvas::LineTo(int x, int y) {
  DrawLine(penPos_, QPoint(x, y));
  penPos_ = QPoint(x, y);
}

void Canvas::StretchDraw(const QRect& target, const QImage& image) {
  if (image.isNull() || target.isEmpty()) return;
  QTransform t;
  // Qt applies the operation added last first: the image is scaled from its own corner, then
  // moved. A 16 by 16 image in a 32 by 8 target is scaled by 2 and 0.5.
  t.translate(target.left(), target.top());
  t.scale(double(target.width()) / image.width(), double(target.height()) / image.height());
  DrawImage(image, t);
}

// ---------------------------------------------------------------------------

CanvasDeviceFlags DeviceFlagsOf(const QPaintDevice* device) {
  CanvasDeviceFlags f;
  if (!device) return f;
  switch (device->devType()) {
    case QInternal::Widget:
      f.RasterDisplay = true;
      f.WindowContext = true;
      break;
    case QInternal::Image:
    case QInternal::Pixmap:
    case QInternal::CustomRaster:
      f.RasterDisplay = true;
      break;
    case QInternal::Printer:
      break;
    case QInternal::Picture:
      f.Metafile = true;
      f.BitBlt = false;
      break;
    default:
      // Vector generators (SVG) behave like a metafile: no pixels to copy.
      f.Metafile = true;
      f.BitBlt = false;
      break;
  }
  return f;
}

PainterCanvas::PainterCanvas(QPainter* painter)
    : painter_(painter && painter->isActive() ? painter : nullptr), device_(painter_ ? painter_->device() : nullptr) {
  // Glyph runs are drawn only where they rasterise as drawText does; vector
  // and other engines keep drawText's own output.
  rasterDevice_ = painter_ && painter_->paintEngine() && painter_->paintEngine()->type() == QPaintEngine::Raster;
}

bool PainterCanvas::HasDevice() const { return painter_ != nullptr && device_ != nullptr; }

CanvasDeviceFlags PainterCanvas::DeviceFlags() const { return hasOverride_ ? override_ : DeviceFlagsOf(device_); }

void PainterCanvas::OverrideDeviceFlags(const CanvasDeviceFlags& flags) {
  override_ = flags;
  hasOverride_ = true;
}

int PainterCanvas::LogicalDpiX() const { return device_ ? device_->logicalDpiX() : 96; }
int PainterCanvas::LogicalDpiY() const { return device_ ? device_->logicalDpiY() : 96; }
QSize PainterCanvas::DeviceSize() const { return device_ ? QSize(device_->width(), device_->height()) : QSize(); }

void PainterCanvas::applyPen() {
  if (Pen.Style == Qt::NoPen) {
    painter_->setPen(Qt::NoPen);
  } else {
    // The same pen object again lets the painter see at once that nothing
    // changed (thousands of strips a frame share a few pens).
    if (!fastDrawing_ || !hasPen_ || penColor_ != Pen.Color || penWidth_ != Pen.Width || penStyle_ != Pen.Style ||
        penCap_ != Pen.Cap) {
      QPen p(Pen.Color);
      // Width 0 would be Qt's hairline, one pixel thick whatever the scale, so the least is 1.
      p.setWidth(std::max(1, Pen.Width));
      p.setStyle(Pen.Style);
      p.setCapStyle(Pen.Cap);
      p.setJoinStyle(Qt::MiterJoin);
      pen_ = p;
      penColor_ = Pen.Color;
      penWidth_ = Pen.Width;
      penStyle_ = Pen.Style;
      penCap_ = Pen.Cap;
      hasPen_ = true;
    }
    painter_->setPen(pen_);
  }
  // Reached with NoPen too, since fills depend on the background and the composition mode set from
  // here on.
  painter_->setBackgroundMode(TransparentBackground ? Qt::TransparentMode : Qt::OpaqueMode);
  if (!fastDrawing_ || background_.color() != BackgroundColor || background_.style() != Qt::SolidPattern)
    background_ = QBrush(BackgroundColor);
  painter_->setBackground(background_);
  // Raster operations are asked for on images and pixmaps alone; on other devices an Xor or NotXor
  // pen draws in the ordinary way. The mode is set on each call, so an earlier Xor does not
  // linger.
  const bool raster = device_ && (device_->devType() == QInternal::Image || device_->devType() == QInternal::Pixmap);
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  if (raster && Pen.Mode == CanvasPenMode::Xor) mode = QPainter::RasterOp_SourceXorDestination;
  if (raster && Pen.Mode == CanvasPenMode::NotXor) mode = QPainter::RasterOp_NotSourceXorDestination;
  painter_->setCompositionMode(mode);
}

void PainterCanvas::applyBrush() {
  switch (Brush.Style) {
    case CanvasBrushStyle::Clear:
      painter_->setBrush(Qt::NoBrush);
      break;
    case CanvasBrushStyle::Solid:
      if (!fastDrawing_ || solidBrush_.color() != Brush.Color || solidBrush_.style() != Qt::SolidPattern)
        solidBrush_ = QBrush(Brush.Color);
      painter_->setBrush(solidBrush_);
      break;
    case CanvasBrushStyle::Pattern: {
      const QColor background = TransparentBackground ? QColor(Qt::transparent) : BackgroundColor;
      if (fastDrawing_ && hasPatternBrush_ && patternColor_ == Brush.Color && patternBackground_ == background &&
          std::equal(std::begin(patternBits_), std::end(patternBits_), std::begin(Brush.Pattern))) {
        painter_->setBrush(patternBrush_);
        break;
      }
      QImage tile(8, 8, QImage::Format_ARGB32);
      for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) {
          // The highest bit is the leftmost pixel. Set bits show the background and clear bits the
          // brush colour: 0x80 leaves a hole at column 0 and colours the other seven.
          const bool set = (Brush.Pattern[row] >> (7 - col)) & 1;
          tile.setPixelColor(col, row,
                             set ? (TransparentBackground ? QColor(Qt::transparent) : BackgroundColor) : Brush.Color);
        }
      patternBrush_ = QBrush(tile);
      patternColor_ = Brush.Color;
      patternBackground_ = background;
      std::copy(std::begin(Brush.Pattern), std::end(Brush.Pattern), std::begin(patternBits_));
      hasPatternBrush_ = true;
      painter_->setBrush(patternBrush_);
      break;
    }
  }
}

void PainterCanvas::applyFont() { painter_->setFont(MakeQFont(Font)); }

void PainterCanvas::DrawLine(const QPoint& from, const QPoint& to) {
  if (!HasDevice() || Pen.Style == Qt::NoPen) return;
  applyPen();
  painter_->drawLine(from, to);
}

void PainterCanvas::Rectangle(const QRect& r) {
  if (!HasDevice() || r.isEmpty()) return;
  applyPen();
  applyBrush();
  if (Pen.Style == Qt::NoPen) {
    // fillRect covers the whole of r. Without an outline, drawRect on the reduced rectangle below
    // would miss the last row and column.
    if (Brush.Style != CanvasBrushStyle::Clear) painter_->fillRect(r, painter_->brush());
    return;
  }
  // Qt's outline with a one-pixel pen is one pixel larger than the rectangle, so a width of 10 is
  // passed as 9 to cover pixels 0 to 9.
  painter_->drawRect(r.adjusted(0, 0, -1, -1));
}

void PainterCanvas::FillRect(const QRect& r) {
  if (!HasDevice() || r.isEmpty() || Brush.Style == CanvasBrushStyle::Clear) return;
  // A rectangle wholly off the device paints nothing (strips of cycles
  // beyond the page's edge).
  if (fastDrawing_ && rasterDevice_ && painter_->transform().type() <= QTransform::TxScale &&
      !painter_->transform().mapRect(QRectF(r)).intersects(QRectF(QPointF(0, 0), QSizeF(DeviceSize()))))
    return;
  applyPen();
  applyBrush();
  painter_->fillRect(r, painter_->brush());
}

void PainterCanvas::Polygon(const QVector<QPoint>& points) {
  if (!HasDevice() || points.size() < 2) return;
  applyPen();
  applyBrush();
  painter_->drawPolygon(points.constData(), int(points.size()));
}

void PainterCanvas::Polyline(const QVector<QPoint>& points) {
  if (!HasDevice() || points.size() < 2 || Pen.Style == Qt::NoPen) return;
  applyPen();
  painter_->drawPolyline(points.constData(), int(points.size()));
}

void PainterCanvas::Ellipse(const QRect& r) {
  if (!HasDevice() || r.isEmpty()) return;
  applyPen();
  applyBrush();
  painter_->drawEllipse(r.adjusted(0, 0, -1, -1));
}

// Rounded up so that the text fits the extent; the height is the font's and does not depend on the
// text. Needs no device.
QSize PainterCanvas::TextExtent(const QString& text) {
  if (!fastDrawing_) {
    const QFontMetricsF fm(MakeQFont(Font));
    return QSize(int(std::ceil(fm.horizontalAdvance(text))), int(std::ceil(fm.height())));
  }
  CachedFont& f = fontCache().Find(Font);
  return QSize(int(std::ceil(shapedText(f, text).Width)), int(std::ceil(f.Metrics.height())));
}

// Ascent and descent are rounded up separately, so their sum can exceed the height from
// TextExtent: 10.4 and 3.4 give 11 + 4 = 15 against 14.
int PainterCanvas::FontAscent() {
  const double ascent =
      fastDrawing_ ? fontCache().Find(Font).Metrics.ascent() : QFontMetricsF(MakeQFont(Font)).ascent();
  return int(std::ceil(ascent));
}

int PainterCanvas::FontDescent() {
  const double descent =
      fastDrawing_ ? fontCache().Find(Font).Metrics.descent() : QFontMetricsF(MakeQFont(Font)).descent();
  return int(std::ceil(descent));
}

void PainterCanvas::TextOut(int x, int y, const QString& text) {
  if (!HasDevice() || text.isEmpty()) return;
  // The font and the shaped text are looked up once and their pointers used to the end, so nothing
  // in between may add to or empty the cache.
  CachedFont* cached = fastDrawing_ ? &fontCache().Find(Font) : nullptr;
  const QFont font = cached ? cached->Font : MakeQFont(Font);
  const QFontMetricsF fm = cached ? cached->Metrics : QFontMetricsF(font);
  ShapedText* shaped = cached ? &shapedText(*cached, text) : nullptr;
  const double w = shaped ? shaped->Width : fm.horizontalAdvance(text);
  const QPointF origin = TextBaselineOrigin(x, y, AlignH, AlignV, w, fm.ascent(), fm.descent(), Font.Escapement);
  // drawText in the painter's opaque mode fills behind the text; glyph runs do not.
  const QList<QGlyphRun>* runs = shaped && rasterDevice_ && painter_->backgroundMode() == Qt::TransparentMode &&
                                         painter_->layoutDirection() != Qt::RightToLeft
                                     ? glyphRuns(*cached, *shaped, text)
                                     : nullptr;
  if (runs) {
    // Glyph runs carry their own font: only the pen, the transformation and
    // the composition change, and are put back without a save and restore of
    // the whole painter state.
    const QTransform transform = painter_->transform();
    const bool transformed = painter_->worldMatrixEnabled();
    const QPainter::CompositionMode mode = painter_->compositionMode();
    const QPen pen = painter_->pen();
    // The painter may still carry the Xor mode of the last pen, which would garble the text.
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->translate(origin);
    // Qt turns clockwise for positive angles with y running down, the escapement counterclockwise,
    // hence the sign: 900 becomes -90 degrees.
    if (Font.Escapement != 0) painter_->rotate(-Font.Escapement / 10.0);
    // Filled after the rotation, so the box turns with the text. Its top lies one ascent above the
    // baseline at y = 0.
    if (!TransparentBackground) painter_->fillRect(QRectF(0, -fm.ascent(), w, fm.height()), BackgroundColor);
    painter_->setPen(Font.Color);
    for (const QGlyphRun& run : *runs) painter_->drawGlyphRun(QPointF(0, 0), run);
    painter_->setPen(pen);
    painter_->setTransform(transform);
    // setTransform switches the world matrix on, so its former state is put back after it.
    painter_->setWorldMatrixEnabled(transformed);
    painter_->setCompositionMode(mode);
    return;
  }
  painter_->save();
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->translate(origin);
  if (Font.Escapement != 0) painter_->rotate(-Font.Escapement / 10.0);
  if (!TransparentBackground) painter_->fillRect(QRectF(0, -fm.ascent(), w, fm.height()), BackgroundColor);
  painter_->setFont(font);
  painter_->setPen(Font.Color);
  painter_->drawText(QPointF(0, 0), text);
  painter_->restore();
}

void PainterCanvas::DrawImage(const QImage& image, const QTransform& toCanvas) {
  if (!HasDevice() || image.isNull()) return;
  if (fastDrawing_) {
    // Movement arrows and padlocks by the hundred: the three settings changed
    // are put back without a save and restore of the whole painter state.
    const QTransform transform = painter_->transform();
    const bool transformed = painter_->worldMatrixEnabled();
    const QPainter::CompositionMode mode = painter_->compositionMode();
    const bool smooth = painter_->testRenderHint(QPainter::SmoothPixmapTransform);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Combined with the mapping in force, so the image follows a scale set by SetMappingScale.
    painter_->setTransform(toCanvas, true);
    painter_->drawImage(QPointF(0, 0), image);
    painter_->setTransform(transform);
    painter_->setWorldMatrixEnabled(transformed);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter_->setCompositionMode(mode);
    return;
  }
  painter_->save();
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter_->setTransform(toCanvas, true);
  painter_->drawImage(QPointF(0, 0), image);
  painter_->restore();
}

void PainterCanvas::SetClipRect(const QRect& r) {
  if (!HasDevice()) return;
  // The clip is in device pixels whatever mapping is in force.
  const QTransform saved = painter_->transform();
  painter_->resetTransform();
  painter_->setClipRect(r);
  painter_->setTransform(saved);
}

void PainterCanvas::ClearClip() {
  if (HasDevice()) painter_->setClipping(false);
}

// Starts from the identity, so calls do not multiply: two calls with 2 leave a factor of 2. An
// offset set before is lost too.
void PainterCanvas::SetMappingScale(double sx, double sy) {
  if (!HasDevice()) return;
  painter_->resetTransform();
  painter_->scale(sx, sy);
}

void PainterCanvas::ResetMapping() {
  if (HasDevice()) painter_->resetTransform();
}
