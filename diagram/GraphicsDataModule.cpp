/*
 * Loads the padlock pictures from the Qt resources in a large and a small set and works out where
 * one goes beside a text. Placing is kept apart from drawing: PlacePadlock measures the text on
 * the canvas, so the font and the alignment have to be set there beforehand.
 * TextOutAndPadlockImage then paints the picture through the returned transform and the text at
 * the returned point; a null picture means text alone.
 */
#include "diagram/GraphicsDataModule.h"

#include <cmath>

#include "platform/Delphi.h"

// Q_INIT_RESOURCE has to be expanded outside any namespace, hence this plain static function.
static void initPadlockResources() { Q_INIT_RESOURCE(Padlocks); }

namespace {
constexpr int kLargeIds[3] = {40, 41, 42};
constexpr int kSmallIds[3] = {45, 46, 47};

QImage loadPicture(int id) {
  QImage img(QStringLiteral(":/padlocks/%1.png").arg(id));
  return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32);
}
}  // namespace

void BlackToColorRGB(QImage& bitmap, const QColor& color) {
  if (bitmap.isNull()) return;
  if (bitmap.format() != QImage::Format_ARGB32) bitmap = bitmap.convertToFormat(QImage::Format_ARGB32);
  const int kr = color.red(), kg = color.green(), kb = color.blue();
  for (int y = 0; y < bitmap.height(); ++y) {
    // The non-const scanLine detaches shared pixels, so recolouring a copy leaves the stored
    // picture as loaded.
    QRgb* line = reinterpret_cast<QRgb*>(bitmap.scanLine(y));
    for (int x = 0; x < bitmap.width(); ++x) {
      const QRgb p = line[x];
      const int r = qRed(p), g = qGreen(p), b = qBlue(p), a = qAlpha(p);
      if (r == 0 && g == 0 && b == 0) {
        line[x] = qRgba(kr, kg, kb, a);
      } else if (!(r == 255 && g == 255 && b == 255)) {
        // Equal to 255 - (255 - c)(255 - k) / 255, so it stays within 0..255: c = 128 and k = 200
        // give 128 + 200 - 100 = 228.
        line[x] = qRgba(r + kr - MulDiv(r, kr, 255), g + kg - MulDiv(g, kg, 255), b + kb - MulDiv(b, kb, 255), a);
      }
    }
  }
}

TGraphicsDataModule& TGraphicsDataModule::instance() {
  static TGraphicsDataModule module;
  return module;
}

TGraphicsDataModule::TGraphicsDataModule() { DataModuleCreate(); }

void TGraphicsDataModule::DataModuleCreate() {
  if (loaded_) return;
  initPadlockResources();
  for (int i = 0; i < 3; ++i) {
    PadlockImage[i] = loadPicture(kLargeIds[i]);
    SmallPadlockImage[i] = loadPicture(kSmallIds[i]);
  }
  loaded_ = true;
}

PadlockPlacement TGraphicsDataModule::PlacePadlock(Canvas& canvas, int x, TPadlockImageStateIndex state,
                                                   const QString& text, int y) {
  PadlockPlacement place;
  place.TextPoint = QPoint(x, y);
  if (state == piNone || state > piLockedButAjar) return place;
  const int i = state - piUnlocked;
  const int ascent = std::max(1, canvas.FontAscent());
  const int descent = canvas.FontDescent();
  // The small picture serves as long as it need not be enlarged. A missing one has height 0, below
  // the least ascent of 1, and so gives way to the large one.
  place.Small = SmallPadlockImage[i].height() >= ascent;
  QImage picture = place.Small ? SmallPadlockImage[i] : PadlockImage[i];
  if (picture.isNull()) return place;
  if (canvas.Font.Color != QColor(Qt::black)) BlackToColorRGB(picture, canvas.Font.Color);
  place.Picture = picture;
  place.Scale = double(ascent) / picture.height();
  const double W = picture.width() * place.Scale;
  const double tw = canvas.TextWidth(text);

  // Unturned layout relative to (x, y): the picture sits on the text's
  // baseline like one more character, a quarter of its width away.
  double top = 0;
  if (canvas.AlignV == TextAlignV::Baseline)
    top = -ascent;
  else if (canvas.AlignV == TextAlignV::Bottom)
    top = -(ascent + descent);
  double left = 0, textShift = 0;
  // Text, gap and picture together are tw + 5W/4 wide. Centred with tw = 100 and W = 16, the text
  // spans -60..40 and the picture 44..60 about x.
  switch (canvas.AlignH) {
    case TextAlignH::Left:
      left = tw + W / 4;
      break;
    case TextAlignH::Right:
      left = -W;
      textShift = -5 * W / 4;
      break;
    case TextAlignH::Center:
      textShift = -5 * W / 8;
      left = tw / 2 - 3 * W / 8;
      break;
  }
  // Turned with the text about its reference point.
  const double degrees = canvas.Font.Escapement / 10.0;
  // Escapement counts tenths of a degree counterclockwise while y grows downwards, hence the minus
  // signs: at 900 a shift of -20 moves the text 20 pixels down.
  const double a = degrees * M_PI / 180.0;
  place.TextPoint =
      QPoint(int(std::lround(x + textShift * std::cos(a))), int(std::lround(y - textShift * std::sin(a))));
  // QTransform applies the last call first: the picture is scaled, moved to its unturned place,
  // turned about the origin and only then carried to (x, y).
  QTransform t;
  t.translate(x, y);
  t.rotate(-degrees);
  t.translate(left, top);
  t.scale(place.Scale, place.Scale);
  place.PictureToCanvas = t;
  return place;
}

void TGraphicsDataModule::TextOutAndPadlockImage(Canvas& canvas, int x, TPadlockImageStateIndex state,
                                                 const QString& text, int y) {
  canvas.TransparentBackground = true;
  const PadlockPlacement place = PlacePadlock(canvas, x, state, text, y);
  if (!place.Picture.isNull()) canvas.DrawImage(place.Picture, place.PictureToCanvas);
  canvas.TextOut(place.TextPoint.x(), place.TextPoint.y(), text);
}
