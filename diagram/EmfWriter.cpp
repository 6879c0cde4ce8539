/*
 * Records drawing calls as an enhanced metafile, built in memory by libUEMF and written out on
 * saving. The current Pen, Brush, Font and background are compared with what the metafile already
 * has in force, and records for them are added only where they differ; the drawing record follows.
 * The recorder struct holds that mirrored state, so code that adds a state record must update it
 * too. A record that can't be built or appended marks the picture as failed for good, which shows
 * only when saving. The first save closes the picture: drawing then does nothing, while further
 * saves write the same bytes.
 */
#include "diagram/EmfWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>

#include <uemf.h>

#include "platform/AtomicFile.h"

namespace {

// Where libUEMF writes the finished picture: nowhere, the bytes are taken
// from its buffer.
constexpr const char* kEmfDiscard = "/dev/null";

// Alpha is dropped; only DrawImage carries transparency into the picture.
U_COLORREF colorRef(const QColor& c) { return colorref3_set(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

// The edges go in as given. Header, polygon and image bounds include their last pixel, while
// shapes and clips pass one past it, so each caller adds its own +1.
U_RECTL rectL(int l, int t, int r, int b) { return rectl_set(point32_set(l, t), point32_set(r, b)); }

// Styles without a case, such as Qt's custom dash line, come out solid.
uint32_t penStyle(Qt::PenStyle s) {
  switch (s) {
    case Qt::DashLine:
      return U_PS_DASH;
    case Qt::DotLine:
      return U_PS_DOT;
    case Qt::DashDotLine:
      return U_PS_DASHDOT;
    case Qt::DashDotDotLine:
      return U_PS_DASHDOTDOT;
    case Qt::NoPen:
      return U_PS_NULL;
    default:
      return U_PS_SOLID;
  }
}

// UTF-16 little-endian units of a text (host order is little-endian).
std::vector<uint16_t> utf16(const QString& s) {
  // A character outside the basic plane stays two units, so the size counts units, not characters.
  std::vector<uint16_t> v(size_t(s.size()));
  for (int i = 0; i < s.size(); ++i) v[size_t(i)] = s.at(i).unicode();
  return v;
}

// The properties the current pen object was created from. A new object is made only when one of
// them changes.
struct PenKey {
  QColor color;
  int width = 0;
  uint32_t style = 0;
  bool operator==(const PenKey& o) const { return color == o.color && width == o.width && style == o.style; }
};
// The brush style is left out because it doesn't change the object: a pattern and a solid brush of
// one colour share it.
struct BrushKey {
  QColor color;
  bool operator==(const BrushKey& o) const { return color == o.color; }
};
// The font colour is not part of the key, as the metafile sets text colour by a record of its own.
struct FontKey {
  QString name;
  int height = 0, escapement = 0;
  uint8_t style = 0;
  bool operator==(const FontKey& o) const {
    return name == o.name && height == o.height && escapement == o.escapement && style == o.style;
  }
};

}  // namespace

// The library's buffer and handle table, plus a mirror of the state a reader will have at this
// point of the record stream. The selected handles can be stock objects as well as our own, so
// they are kept apart from the created ones.
struct EmfRecorder {
  EMFTRACK* et = nullptr;
  EMFHANDLES* eht = nullptr;
  bool failed = false;
  bool finished = false;
  uint32_t pen = 0, brush = 0, font = 0;  // our created objects (0 = none)
  PenKey penKey;
  BrushKey brushKey;
  FontKey fontKey;
  // 0 matches no stock object, so the first selection writes its record.
  uint32_t selectedPen = 0, selectedBrush = 0, selectedFont = 0;
  QColor textColor = QColor(0, 0, 0);
  bool textColorSet = false;
  int bkMode = 0;
  QColor bkColor;
  // A clip is set inside a saved state, so that the next one starts from
  // the unclipped picture again.
  bool clipSaved = false;
  // The world transform in force, and the one the saved state holds.
  bool mapped = false, mappedAtSave = false;
  double mapSx = 1, mapSy = 1, savedSx = 1, savedSy = 1;

  // Takes ownership of the record: the last argument makes emf_append free it. A null from a
  // failed builder is accepted here, so callers can pass a builder's result straight in.
  void append(char* record) {
    if (!record) {
      failed = true;
      return;
    }
    if (emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), et, 1) != 0) failed = true;
  }
};

// Sizes and densities are raised to at least 1, so that no zero extent reaches the header. The
// header must be the first record, and the mode records after it set the state that the recorder's
// mirror starts from.
EmfWriter::EmfWriter(int widthPx, int heightPx, int ppiX, int ppiY, int frameWidth, int frameHeight,
                     const QString& creator, const QString& description)
    : rec_(std::make_unique<EmfRecorder>()),
      width_(std::max(1, widthPx)),
      height_(std::max(1, heightPx)),
      ppiX_(std::max(1, ppiX)),
      ppiY_(std::max(1, ppiY)) {
  // libUEMF builds the whole picture in memory and writes it to its file
  // only when finished; the bytes are taken from memory and written by the
  // caller, so no file of its own is needed (none to leave behind).
  if (emf_start(kEmfDiscard, 1 << 16, 1 << 16, &rec_->et) != 0 || emf_htable_create(128, 128, &rec_->eht) != 0) {
    rec_->failed = true;
    return;
  }
  // Creator and title, each closed by a NUL, the whole closed by a second NUL.
  QString desc = creator;
  // The explicit size keeps the NULs: creator "A" and title "B" give A, 0, B, 0, 0, five units in
  // all.
  desc.append(QChar(0)).append(description).append(QChar(0)).append(QChar(0));
  std::vector<uint16_t> d = utf16(desc);
  // A reference device of ten inches at the given densities.
  const U_SIZEL device = sizel_set(ppiX_ * 10, ppiY_ * 10);
  // 254 mm are ten inches, matching the pixel count above: at 600 pixels per inch the device is
  // 6000 pixels over 254 mm, from which a reader gets the density back.
  const U_SIZEL millimetres = sizel_set(254, 254);
  // Inclusive bounds: a width of 800 gives 0 to 799.
  const U_RECTL bounds = rectL(0, 0, width_ - 1, height_ - 1);
  // The header's frame is in hundredths of a millimetre, so the caller passes the frame size in
  // that unit, not in pixels.
  const U_RECTL frame = rectL(0, 0, std::max(1, frameWidth) - 1, std::max(1, frameHeight) - 1);
  rec_->append(U_EMRHEADER_set(bounds, frame, nullptr, U_CBSTR(d.size()), d.data(), device, millimetres, 0));
  rec_->append(U_EMRSETMAPMODE_set(U_MM_TEXT));
  // Text is always placed by its baseline; TextOut works the alignment into the reference point
  // instead.
  rec_->append(U_EMRSETTEXTALIGN_set(U_TA_BASELINE));
  rec_->append(U_EMRSETBKMODE_set(U_TRANSPARENT));
  rec_->bkMode = U_TRANSPARENT;
}

// The two are tested separately, since the constructor can stop with only the first one created.
EmfWriter::~EmfWriter() {
  if (rec_->et) emf_free(&rec_->et);
  if (rec_->eht) emf_htable_free(&rec_->eht);
}

// Guards the drawing methods, so that no record can follow the end-of-file record.
bool EmfWriter::HasDevice() const { return rec_->et != nullptr && !rec_->finished; }

CanvasDeviceFlags EmfWriter::DeviceFlags() const {
  CanvasDeviceFlags f;
  f.Metafile = true;
  f.BitBlt = false;
  return f;
}

// Counts the header and setup records too: a new picture already has four.
int EmfWriter::RecordCount() const { return rec_->et ? int(rec_->et->records) : 0; }

// Leaves the pen wanted by the next shape selected, at the lowest cost in records. After a red
// outline, a FillRect and another red outline, the last one adds only a select record, because the
// red pen outlives the null pen's use.
void EmfWriter::selectPen(bool visible) {
  EmfRecorder& r = *rec_;
  if (!visible || Pen.Style == Qt::NoPen) {
    if (r.selectedPen != U_NULL_PEN) {
      r.append(selectobject_set(U_NULL_PEN, r.eht));
      r.selectedPen = U_NULL_PEN;
    }
    return;
  }
  // Widths of 0 and 1 give the same key and so the same pen.
  PenKey key{Pen.Color, std::max(1, Pen.Width), penStyle(Pen.Style)};
  if (r.pen && key == r.penKey && r.selectedPen == r.pen) return;
  if (!(r.pen && key == r.penKey)) {
    uint32_t old = r.pen;
    uint32_t ih = 0;
    r.append(createpen_set(&ih, r.eht, logpen_set(key.style, point32_set(key.width, 0), colorRef(key.color))));
    r.append(selectobject_set(ih, r.eht));
    // The old pen goes only after the new one is selected, as an object still in use must not be
    // deleted. This also keeps the handle table small however often the pen changes.
    if (old) r.append(deleteobject_set(&old, r.eht));
    r.pen = ih;
    r.penKey = key;
  } else {
    r.append(selectobject_set(r.pen, r.eht));
  }
  r.selectedPen = r.pen;
}

// Follows the steps of selectPen, with the same order of create, select and delete.
void EmfWriter::selectBrush(bool visible) {
  EmfRecorder& r = *rec_;
  if (!visible || Brush.Style == CanvasBrushStyle::Clear) {
    if (r.selectedBrush != U_NULL_BRUSH) {
      r.append(selectobject_set(U_NULL_BRUSH, r.eht));
      r.selectedBrush = U_NULL_BRUSH;
    }
    return;
  }
  // A pattern brush is written as its foreground colour: the metafile is
  // for print, where the screen's dot patterns only grey the colour.
  BrushKey key{Brush.Color};
  if (r.brush && key == r.brushKey && r.selectedBrush == r.brush) return;
  if (!(r.brush && key == r.brushKey)) {
    uint32_t old = r.brush;
    uint32_t ih = 0;
    r.append(createbrushindirect_set(&ih, r.eht, logbrush_set(U_BS_SOLID, colorRef(key.color), 0)));
    r.append(selectobject_set(ih, r.eht));
    if (old) r.append(deleteobject_set(&old, r.eht));
    r.brush = ih;
    r.brushKey = key;
  } else {
    r.append(selectobject_set(r.brush, r.eht));
  }
  r.selectedBrush = r.brush;
}

// There is no null font to switch to; our font loses its selection only around a clip, and is then
// selected again without being recreated.
void EmfWriter::selectFont() {
  EmfRecorder& r = *rec_;
  FontKey key{Font.Name, FontPixelSize(Font), Font.Escapement, Font.Style};
  if (r.font && key == r.fontKey) {
    if (r.selectedFont != r.font) {
      r.append(selectobject_set(r.font, r.eht));
      r.selectedFont = r.font;
    }
    return;
  }
  // The array starts zeroed and the loop stops one short of its end, so a long name is cut but
  // still closed by a NUL.
  uint16_t face[U_LF_FACESIZE] = {};
  const QString name = Font.Name.isEmpty() ? QStringLiteral("Arial") : Font.Name;
  for (int i = 0; i < name.size() && i < U_LF_FACESIZE - 1; ++i) face[i] = name.at(i).unicode();
  // A negative height asks for the character height; a positive one would mean the cell height,
  // including internal leading, and give smaller text. The escapement is passed twice, for the
  // line of text and for its characters, so both turn together.
  U_LOGFONT lf = logfont_set(-key.height, 0, key.escapement, key.escapement,
                             hasMember(key.style, fsBold) ? U_FW_BOLD : U_FW_NORMAL, hasMember(key.style, fsItalic),
                             hasMember(key.style, fsUnderline), hasMember(key.style, fsStrikeOut), U_DEFAULT_CHARSET, 0,
                             0, 0, 0, face);
  uint32_t old = r.font;
  uint32_t ih = 0;
  r.append(extcreatefontindirectw_set(&ih, r.eht, reinterpret_cast<const char*>(&lf), nullptr));
  r.append(selectobject_set(ih, r.eht));
  if (old) r.append(deleteobject_set(&old, r.eht));
  r.font = ih;
  r.fontKey = key;
  r.selectedFont = ih;
}

// A new background colour is held back while the mode is transparent, and written once an opaque
// mode needs it.
void EmfWriter::setBackground() {
  EmfRecorder& r = *rec_;
  const int mode = TransparentBackground ? U_TRANSPARENT : U_OPAQUE;
  if (mode != r.bkMode) {
    r.append(U_EMRSETBKMODE_set(uint32_t(mode)));
    r.bkMode = mode;
  }
  if (mode == U_OPAQUE && BackgroundColor != r.bkColor) {
    r.append(U_EMRSETBKCOLOR_set(colorRef(BackgroundColor)));
    r.bkColor = BackgroundColor;
  }
}

void EmfWriter::DrawLine(const QPoint& from, const QPoint& to) {
  if (!HasDevice() || Pen.Style == Qt::NoPen) return;
  selectPen(true);
  setBackground();
  rec_->append(U_EMRMOVETOEX_set(point32_set(from.x(), from.y())));
  rec_->append(U_EMRLINETO_set(point32_set(to.x(), to.y())));
}

// QRect's right edge is its last pixel, the record's is one past it: x from 10 with width 5 has
// right() 14 and is written as 15. A clear brush leaves just the outline, a missing pen just the
// fill.
void EmfWriter::Rectangle(const QRect& r) {
  if (!HasDevice() || r.isEmpty()) return;
  selectPen(true);
  selectBrush(true);
  rec_->append(U_EMRRECTANGLE_set(rectL(r.left(), r.top(), r.right() + 1, r.bottom() + 1)));
}

// With left 10 and width 5, right() is 14 and 16 is written; less the excluded edge and the pixel
// lost without a pen, columns 10 to 14 are filled.
void EmfWriter::FillRect(const QRect& r) {
  if (!HasDevice() || r.isEmpty() || Brush.Style == CanvasBrushStyle::Clear) return;
  selectPen(false);
  selectBrush(true);
  // Without a pen a rectangle covers one pixel less at the right and bottom.
  rec_->append(U_EMRRECTANGLE_set(rectL(r.left(), r.top(), r.right() + 2, r.bottom() + 2)));
}

namespace {
// Also returns the inclusive bounding box. The list must not be empty, or the box keeps its
// inverted starting values; both callers require two points.
std::vector<U_POINTL> pointsL(const QVector<QPoint>& points, U_RECTL& bounds) {
  std::vector<U_POINTL> v;
  int l = std::numeric_limits<int>::max(), t = l, r = std::numeric_limits<int>::min(), b = r;
  for (const QPoint& p : points) {
    v.push_back(point32_set(p.x(), p.y()));
    l = std::min(l, p.x());
    t = std::min(t, p.y());
    r = std::max(r, p.x());
    b = std::max(b, p.y());
  }
  bounds = rectL(l, t, r, b);
  return v;
}
}  // namespace

// Unlike Polyline this goes on without a pen, since the fill still shows. The reader closes the
// outline, so the first point needn't be repeated.
void EmfWriter::Polygon(const QVector<QPoint>& points) {
  if (!HasDevice() || points.size() < 2) return;
  selectPen(true);
  selectBrush(true);
  U_RECTL bounds;
  std::vector<U_POINTL> v = pointsL(points, bounds);
  rec_->append(U_EMRPOLYGON_set(bounds, uint32_t(v.size()), v.data()));
}

void EmfWriter::Polyline(const QVector<QPoint>& points) {
  if (!HasDevice() || points.size() < 2 || Pen.Style == Qt::NoPen) return;
  selectPen(true);
  U_RECTL bounds;
  std::vector<U_POINTL> v = pointsL(points, bounds);
  rec_->append(U_EMRPOLYLINE_set(bounds, uint32_t(v.size()), v.data()));
}

void EmfWriter::Ellipse(const QRect& r) {
  if (!HasDevice() || r.isEmpty()) return;
  selectPen(true);
  selectBrush(true);
  rec_->append(U_EMRELLIPSE_set(rectL(r.left(), r.top(), r.right() + 1, r.bottom() + 1)));
}

// Measured by Qt and rounded up, so the size is never below the measured one. It needs no open
// picture, and an empty text still has the height of a line.
QSize EmfWriter::TextExtent(const QString& text) {
  const QFontMetricsF fm(MakeQFont(Font));
  return QSize(int(std::ceil(fm.horizontalAdvance(text))), int(std::ceil(fm.height())));
}

// Ascent and descent are rounded up separately, so their sum can exceed the height of TextExtent:
// 12.3 and 3.2 give 13 + 4 = 17, against 16 for 15.5.
int EmfWriter::FontAscent() { return int(std::ceil(QFontMetricsF(MakeQFont(Font)).ascent())); }
int EmfWriter::FontDescent() { return int(std::ceil(QFontMetricsF(MakeQFont(Font)).descent())); }

void EmfWriter::TextOut(int x, int y, const QString& text) {
  if (!HasDevice() || text.isEmpty()) return;
  EmfRecorder& r = *rec_;
  selectFont();
  setBackground();
  if (!r.textColorSet || r.textColor != Font.Color) {
    r.append(U_EMRSETTEXTCOLOR_set(colorRef(Font.Color)));
    r.textColor = Font.Color;
    r.textColorSet = true;
  }
  const QFontMetricsF fm(MakeQFont(Font));
  const double w = fm.horizontalAdvance(text);
  const QPointF o = TextBaselineOrigin(x, y, AlignH, AlignV, w, fm.ascent(), fm.descent(), Font.Escapement);
  // Character advances, rounded without drift.
  std::vector<uint16_t> s = utf16(text);
  std::vector<uint32_t> dx(s.size());
  double pos = 0;
  int placed = 0;
  for (int i = 0; i < text.size(); ++i) {
    // Rounding the running position, not each advance, keeps the error below a pixel: three
    // advances of 5.4 end at 5, 11 and 16 and give 5, 6, 5, where rounding each would total 15.
    pos += fm.horizontalAdvance(text.at(i));
    const int next = int(std::lround(pos));
    // The spacing is unsigned, so a backward step is written as 0 and doesn't wrap to a huge
    // value.
    dx[size_t(i)] = uint32_t(std::max(0, next - placed));
    placed = next;
  }
  const U_POINTL ref = point32_set(int(std::lround(o.x())), int(std::lround(o.y())));
  const U_RECTL bounds = rectL(ref.x, ref.y - int(fm.ascent()), ref.x + int(std::ceil(w)), ref.y + int(fm.descent()));
  // The rectangle is empty on purpose: without option flags it neither clips nor fills.
  char* emrtext = emrtext_set(ref, U_NUM_STR(s.size()), 2, s.data(), U_ETO_NONE, rectL(0, 0, -1, -1), dx.data());
  if (!emrtext) {
    r.failed = true;
    return;
  }
  r.append(U_EMREXTTEXTOUTW_set(bounds, U_GM_COMPATIBLE, 1.0f, 1.0f, reinterpret_cast<PU_EMRTEXT>(emrtext)));
  // The text record holds its own copy of this block, and append frees only that record.
  free(emrtext);
}

void EmfWriter::DrawImage(const QImage& image, const QTransform& toCanvas) {
  if (!HasDevice() || image.isNull()) return;
  // The image is rendered through its transformation at the reference
  // density and stored as one 32-bit bitmap blended by its alpha.
  const QRect box = toCanvas.mapRect(QRectF(image.rect())).toAlignedRect();
  // A larger image is left out without marking the picture as failed. The limit matters because
  // the pixels take four bytes each: 20000 by 20000 would already be 1.6 GB.
  if (box.isEmpty() || box.width() > 20000 || box.height() > 20000) return;
  QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read below.
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // A point passes through toCanvas first and this shift second, so with a box at (100, 50) the
    // canvas point (100, 50) lands on pixel (0, 0).
    p.translate(-box.left(), -box.top());
    p.setTransform(toCanvas, true);
    p.drawImage(QPointF(0, 0), image);
  }
  // Bottom-up BGRA rows, premultiplied as the blend expects.
  const int w = img.width(), h = img.height();
  // Rows of 32-bit pixels need no padding, so each takes w * 4 bytes. With three rows, row 0 is
  // copied to offset 2 * w * 4, the last place.
  std::vector<char> px(size_t(w) * size_t(h) * 4);
  for (int row = 0; row < h; ++row)
    std::memcpy(px.data() + size_t(h - 1 - row) * size_t(w) * 4, img.constScanLine(row), size_t(w) * 4);
  U_BITMAPINFOHEADER bih = bitmapinfoheader_set(w, h, 1, 32, U_BI_RGB, uint32_t(px.size()), 0, 0, 0, 0);
  PU_BITMAPINFO bmi = bitmapinfo_set(bih, nullptr);
  U_BLEND blend;
  blend.Operation = 0;
  blend.Flags = 0;
  // 255 adds no fading of its own; the alpha of each pixel alone decides.
  blend.Global = 255;
  blend.Op = U_AC_SRC_ALPHA;
  const U_XFORM identity = xform_set(1, 0, 0, 1, 0, 0);
  rec_->append(U_EMRALPHABLEND_set(rectL(box.left(), box.top(), box.right(), box.bottom()),
                                   point32_set(box.left(), box.top()), point32_set(w, h), point32_set(0, 0),
                                   point32_set(w, h), identity, colorref3_set(0, 0, 0), U_DIB_RGB_COLORS, blend, bmi,
                                   uint32_t(px.size()), px.data()));
  free(bmi);
}

// Back to the state before the clip: the objects then selected were stock
// ones, and the attributes set since are set again when next used.
void EmfWriter::restoreUnclipped() {
  EmfRecorder& r = *rec_;
  if (!r.clipSaved) return;
  r.append(U_EMRRESTOREDC_set(-1));
  r.clipSaved = false;
  r.selectedPen = U_NULL_PEN;
  r.selectedBrush = U_NULL_BRUSH;
  r.selectedFont = 0;
  r.textColorSet = false;
  // -1 equals neither mode, so the next setBackground writes its mode whichever it is.
  r.bkMode = -1;
  r.bkColor = QColor();
  const bool mapped = r.mapped;
  const double sx = r.mapSx, sy = r.mapSy;
  // The restore also brings back the transform of the time of the save. If a scale of 2 was set
  // inside the clip, the reader is now without it, so it is written again.
  if (mapped != r.mappedAtSave || (mapped && (sx != r.savedSx || sy != r.savedSy))) {
    if (mapped)
      r.append(U_EMRSETWORLDTRANSFORM_set(xform_set(float(sx), 0, 0, float(sy), 0, 0)));
    else
      r.append(U_EMRMODIFYWORLDTRANSFORM_set(xform_set(1, 0, 0, 1, 0, 0), U_MWT_IDENTITY));
  }
}

// The clip as a region (device units) and, for readers that take no regions
// (LibreOffice, emf2svg), as a rectangle intersected with the unclipped
// picture (logical units).
void EmfWriter::SetClipRect(const QRect& rect) {
  if (!HasDevice()) return;
  EmfRecorder& r = *rec_;
  // Comes first so that clips replace each other instead of nesting, and at most one saved state
  // is open.
  restoreUnclipped();
  // Stock objects are selected before the save, so the saved state refers to none of ours. A pen
  // may be replaced and deleted inside the clip, and the restore would otherwise select a deleted
  // object.
  r.append(selectobject_set(U_NULL_PEN, r.eht));
  r.append(selectobject_set(U_NULL_BRUSH, r.eht));
  r.append(selectobject_set(U_DEVICE_DEFAULT_FONT, r.eht));
  r.selectedPen = U_NULL_PEN;
  r.selectedBrush = U_NULL_BRUSH;
  r.selectedFont = 0;
  r.append(U_EMRSAVEDC_set());
  r.clipSaved = true;
  r.mappedAtSave = r.mapped;
  r.savedSx = r.mapSx;
  r.savedSy = r.mapSy;
  U_RECTL device = rectL(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
  PU_RGNDATA rgn = rgndata_set(rgndataheader_set(1, device), &device);
  r.append(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, rgn));
  free(rgn);
  // The rectangle is scaled by the transform, the region is not, hence the division. Edges round
  // outward: at scale 2, device 5 to 11 becomes 2 to 6, that is 4 to 12, so the rectangle doesn't
  // cut into the exact region.
  const double sx = r.mapped && r.mapSx != 0 ? r.mapSx : 1, sy = r.mapped && r.mapSy != 0 ? r.mapSy : 1;
  r.append(U_EMRINTERSECTCLIPRECT_set(rectL(int(std::floor(rect.left() / sx)), int(std::floor(rect.top() / sy)),
                                            int(std::ceil((rect.right() + 1) / sx)),
                                            int(std::ceil((rect.bottom() + 1) / sy)))));
}

// Writes the full region even if no clip was set.
void EmfWriter::ClearClip() {
  if (!HasDevice()) return;
  EmfRecorder& r = *rec_;
  restoreUnclipped();
  // The whole picture as the region too: readers differ on an empty region.
  U_RECTL whole = rectL(0, 0, width_, height_);
  PU_RGNDATA rgn = rgndata_set(rgndataheader_set(1, whole), &whole);
  r.append(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, rgn));
  free(rgn);
}

// Replaces the scale in force, it doesn't multiply it. The values are kept for SetClipRect and for
// the restore after a clip.
void EmfWriter::SetMappingScale(double sx, double sy) {
  if (!HasDevice()) return;
  rec_->append(U_EMRSETWORLDTRANSFORM_set(xform_set(float(sx), 0, 0, float(sy), 0, 0)));
  rec_->mapped = true;
  rec_->mapSx = sx;
  rec_->mapSy = sy;
}

void EmfWriter::ResetMapping() {
  if (!HasDevice()) return;
  // With the identity mode the matrix is ignored; it only fills the record.
  rec_->append(U_EMRMODIFYWORLDTRANSFORM_set(xform_set(1, 0, 0, 1, 0, 0), U_MWT_IDENTITY));
  rec_->mapped = false;
  rec_->mapSx = rec_->mapSy = 1;
}

bool EmfWriter::SaveToDevice(QIODevice& out, QString* error) {
  EmfRecorder& r = *rec_;
  auto fail = [&](const QString& message) {
    if (error) *error = message;
    return false;
  };
  if (!r.et || r.failed) return fail(QStringLiteral("The picture could not be recorded."));
  if (!r.finished) {
    // Release our objects, then the end-of-file record, and write.
    restoreUnclipped();
    // Our objects must be out of use before they are deleted.
    r.append(selectobject_set(U_NULL_PEN, r.eht));
    r.append(selectobject_set(U_NULL_BRUSH, r.eht));
    r.append(selectobject_set(U_DEVICE_DEFAULT_FONT, r.eht));
    if (r.pen) r.append(deleteobject_set(&r.pen, r.eht));
    if (r.brush) r.append(deleteobject_set(&r.brush, r.eht));
    if (r.font) r.append(deleteobject_set(&r.font, r.eht));
    r.append(U_EMREOF_set(0, nullptr, r.et));
    // Set before emf_finish is tried, so that drawing stays barred even if it fails.
    r.finished = true;
    if (r.failed || emf_finish(r.et, r.eht) != 0) return fail(QStringLiteral("The picture could not be written."));
  }
  // Read only after emf_finish, which fills in the totals of the header at the start of the
  // buffer.
  const QByteArray bytes(r.et->buf, qsizetype(r.et->used));
  if (out.write(bytes) != bytes.size()) return fail(out.errorString());
  return true;
}

// The commit comes only after the whole picture is written; on an earlier failure the function
// returns without it. SaveToDevice sets its own error text.
bool EmfWriter::SaveToFile(const QString& fileName, QString* error) {
  AtomicFile out(fileName);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString();
    return false;
  }
  if (!SaveToDevice(out, error)) return false;
  if (!out.commit()) {
    if (error) *error = out.errorString();
    return false;
  }
  return true;
}
