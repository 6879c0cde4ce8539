/*
 * Draws one diagram through DrawDiagram onto different canvases: an image, a recorded painting,
 * SVG or a metafile. Each route to a picture first holds a ScreenDrawing, then settles a pixel
 * density and refuses sizes that are empty or above kMaxPixels, and only then draws. Failure
 * travels up as an empty result from the render functions, or as false with a message from
 * WriteDiagramPicture. That function serves the clipboard metafile, SaveDiagramPicture and the
 * save format registered at the end.
 */
#include "diagram/PictureExport.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QBuffer>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QSvgGenerator>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/EmfWriter.h"
#include "documents/FileFormats.h"
#include "model/DiagramRoute.h"
#include "platform/AtomicFile.h"
#include "platform/Delphi.h"

namespace {

// Larger pictures are refused rather than allocated (a damaged diagram size).
constexpr int64_t kMaxPixels = int64_t(20000) * 20000;

double headerFooterInches() {
  double top = 0, bottom = 0;
  GetHeaderFooterMargins(top, bottom);
  return top + bottom;
}

// Whole diagram height in inches, logos included.
double pictureHeightInches(TDiagramRoute& route) { return headerFooterInches() + route.CurrentPlanRecord().Height; }

// Pixel density at which the diagram fills size; 0 when it cannot.
int fittingDensity(TDiagramRoute& route, const PictureSize& size) {
  // The width belongs to the diagram, but the height comes from the current plan's record, so the
  // same size can give another density after a change of plan. Written as !(w > 0), the test also
  // turns away NaN.
  const double w = route.DiagramStatic.Width, h = pictureHeightInches(route);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return 0;
  // The tighter side decides: 1000 x 800 pixels over 10 x 5 inches gives min(100, 160) = 100, and
  // the drawing then covers 1000 x 500 of them. Rounding down keeps it from growing past either
  // side.
  const double d = std::min(size.Width / w, size.Height / h);
  // A large size over a small page is no density an int holds: refused, not
  // converted.
  return d >= 1 && d < double(std::numeric_limits<int>::max()) ? int(std::floor(d)) : 0;
}

// Drawn as for the window; the state goes back to window drawing afterwards,
// also when the drawing fails.
struct ScreenDrawing {
  TDiagramRoute& route;
  // Both ends set the flag and neither saves the earlier value, so a route that came in without it
  // leaves with it. Nested guards therefore do no harm.
  explicit ScreenDrawing(TDiagramRoute& r) : route(r) { route.DgmState |= kDgmStateScreenDrawing; }
  ~ScreenDrawing() { route.DgmState |= kDgmStateScreenDrawing; }
};

void setDensity(QImage& img, int ppiX, int ppiY) {
  // Qt stores density per metre and an inch is 0.0254 m: 96 pixels per inch becomes 3779.5,
  // rounded to 3780.
  img.setDotsPerMeterX(int(std::lround(ppiX / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(ppiY / 0.0254)));
}

}  // namespace

PictureKind PictureKindOf(const QString& fileName) {
  // suffix() takes what follows the last dot, so "plan.v2.PNG" is a PNG. A name without an
  // extension gives Unknown, which WriteDiagramPicture refuses.
  const QString ext = QFileInfo(fileName).suffix().toLower();
  if (ext == QLatin1String("bmp")) return PictureKind::Bitmap;
  if (ext == QLatin1String("png")) return PictureKind::PNG;
  if (ext == QLatin1String("emf")) return PictureKind::EnhancedMetafile;
  return PictureKind::Unknown;
}

QImage RenderDiagramImage(TDiagramRoute& route, const PictureSize& size) {
  ScreenDrawing screen(route);
  int ppi = route.PixelsPerInch();
  int width = 0, height = 0;
  if (size.Width > 0 && size.Height > 0) {
    // The density found here is for the unzoomed page. With 100 found and a window zoom of 200,
    // the step below passes on 50, and the zoomed drawing again fills the size asked for.
    ppi = fittingDensity(route, size);
    if (ppi <= 0) return QImage();
    // The window's zoom is applied by the drawing; take it out of the density.
    if (IDiagramWindow* w = route.DiagramForm())
      if (w->ScalingFactor() > 0) ppi = std::max(1, MulDiv(ppi, 100, w->ScalingFactor()));
    width = size.Width;
    height = size.Height;
  } else {
    const TRect r = route.GetRect(ppi, ppi);
    width = r.Right - r.Left;
    height = r.Bottom - r.Top;
  }
  // The product is taken in 64 bits because 50000 x 50000 already overflows an int.
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return QImage();
  QImage img(width, height, QImage::Format_RGB32);
  if (img.isNull()) return img;
  setDensity(img, ppi, ppi);
  // A new QImage holds undefined pixels, so whatever the drawing leaves untouched needs this fill,
  // including the spare strip when the proportions differ.
  img.fill(ColorFromTColor(Preferences().DiagramColors[DABackground]));
  QPainter painter(&img);
  PainterCanvas canvas(&painter);
  DrawDiagram(route, canvas);
  painter.end();
  return img;
}

TReportDrawing RecordDiagramDrawing(TDiagramRoute& route, int ppi) {
  ScreenDrawing screen(route);
  if (ppi <= 0) return TReportDrawing();
  // The recording is a metafile, which the drawing never zooms: its size is
  // the diagram's at ppi, whatever the zoom of its window (or whether the
  // window was ever shown).
  const double w = route.DiagramStatic.Width * ppi, h = pictureHeightInches(route) * ppi;
  if (!(w >= 1) || !(h >= 1) || !std::isfinite(w * h) || w * h > double(kMaxPixels)) return TReportDrawing();
  // Both sides are at least 1 and their product is at most kMaxPixels, so neither can exceed
  // 400,000,000 and both fit an int.
  const int width = int(Round(w)), height = int(Round(h));
  TReportDrawing drawing(QSize(width, height), ppi);
  QPainter painter(&drawing);
  // A recording has no pixels to fill beforehand, so the background has to be its first painted
  // item.
  painter.fillRect(QRect(0, 0, width, height), ColorFromTColor(Preferences().DiagramColors[DABackground]));
  PainterCanvas canvas(&painter);
  DrawDiagram(route, canvas);
  painter.end();
  return drawing;
}

QByteArray RenderDiagramSvg(TDiagramRoute& route) {
  ScreenDrawing screen(route);
  const int ppi = route.PixelsPerInch();
  const TRect r = route.GetRect(ppi, ppi);
  const int width = r.Right - r.Left, height = r.Bottom - r.Top;
  if (width <= 0 || height <= 0 || int64_t(width) * height > kMaxPixels) return QByteArray();
  // Declared before the generator that writes into it, so it is destroyed after it.
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(QSize(width, height));
  svg.setViewBox(QRect(0, 0, width, height));
  svg.setResolution(ppi);
  svg.setTitle(QString::fromLatin1(kMetafileDescription));
  svg.setDescription(QString::fromLatin1(kMetafileCreator));
  QPainter painter(&svg);
  painter.fillRect(QRect(0, 0, width, height), ColorFromTColor(Preferences().DiagramColors[DABackground]));
  PainterCanvas canvas(&painter);
  DrawDiagram(route, canvas);
  // The generator writes out its document when painting ends, so the buffer may be read only after
  // this.
  painter.end();
  return buffer.data();
}

void AddDiagramPictures(TDiagramRoute& route, QMimeData& data) {
  const QImage image = RenderDiagramImage(route);
  if (!image.isNull()) {
    data.setImageData(image);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    if (image.save(&png, "PNG")) data.setData(QString::fromLatin1(kPngMimeType), png.data());
  }
  const QByteArray svg = RenderDiagramSvg(route);
  if (!svg.isEmpty()) data.setData(QString::fromLatin1(kSvgMimeType), svg);
  QBuffer emf;
  emf.open(QIODevice::WriteOnly);
  if (WriteDiagramPicture(route, emf, PictureKind::EnhancedMetafile, {}, nullptr))
    data.setData(QString::fromLatin1(kEmfMimeType), emf.data());
}

bool WriteDiagramPicture(TDiagramRoute& route, QIODevice& out, PictureKind kind, const PictureSize& size,
                         QString* error) {
  // Lets each failing branch store its reason and return false in one statement; callers may pass
  // a null error.
  auto fail = [&](const QString& message) {
    if (error) *error = message;
    return false;
  };
  switch (kind) {
    case PictureKind::Bitmap:
    case PictureKind::PNG: {
      const QImage img = RenderDiagramImage(route, size);
      if (img.isNull()) return fail(QStringLiteral("The diagram has no size to draw."));
      if (!img.save(&out, kind == PictureKind::PNG ? "PNG" : "BMP"))
        return fail(out.errorString().isEmpty() ? QStringLiteral("The picture could not be written.")
                                                : out.errorString());
      return true;
    }
    case PictureKind::EnhancedMetafile: {
      // The bitmap kinds get their guard inside RenderDiagramImage; this branch draws by itself
      // and needs its own.
      ScreenDrawing screen(route);
      int ppi = route.PixelsPerInch();
      // No zoom correction here, unlike for images, since the drawing does not zoom metafiles.
      if (size.Width > 0 && size.Height > 0) ppi = fittingDensity(route, size);
      const double w = route.DiagramStatic.Width, h = pictureHeightInches(route);
      if (ppi <= 0 || !(w > 0) || !(h > 0) || !std::isfinite(w * h) || w * h * ppi * ppi > double(kMaxPixels))
        return fail(QStringLiteral("The diagram has no size to draw."));
      const int wPx = size.Width > 0 ? size.Width : int(Round(w * ppi));
      const int hPx = size.Height > 0 ? size.Height : int(Round(h * ppi));
      // The last two sizes are in hundredths of a millimetre, 2540 to the inch: a diagram 11
      // inches wide gives 27940.
      EmfWriter emf(wPx, hPx, ppi, ppi, int(Round(w * 2540)), int(Round(h * 2540)),
                    QString::fromLatin1(kMetafileCreator), QString::fromLatin1(kMetafileDescription));
      DrawDiagram(route, emf);
      return emf.SaveToDevice(out, error);
    }
    case PictureKind::Unknown:
      break;
  }
  return fail(QStringLiteral("Not a picture kind."));
}

bool SaveDiagramPicture(TDiagramRoute& route, const QString& fileName, PictureKind kind, const PictureSize& size,
                        QString* error) {
  AtomicFile out(fileName);
  if (!out.open(QIODevice::WriteOnly)) {
    if (error) *error = out.errorString();
    return false;
  }
  if (!WriteDiagramPicture(route, out, kind, size, error)) {
    // The system's reason rather than the image writer's guess.
    if (error && out.failed()) *error = out.errorString();
    return false;
  }
  // Reached only after the whole picture was written; the failure returns above leave without
  // committing.
  if (!out.commit()) {
    if (error) *error = out.errorString();
    return false;
  }
  return true;
}

namespace {

// BMP, PNG and EMF pictures of one diagram on the save road; a failed
// picture records its reason.
class DiagramPictures : public IFileFormat {
 public:
  bool Writes(FileTypeIndex kind, int) const override {
    return kind == EnhMetafile || kind == BmpFile || kind == PNGFile;
  }
  bool DrawsOneDiagram() const override { return true; }
  bool WriteFile(const FileWriteRequest& request, QIODevice& out) override {
    // Any kind other than the two named becomes a bitmap, so this relies on Writes having accepted
    // the request. request.Route must be set, as it is dereferenced below.
    const PictureKind kind = request.Kind == EnhMetafile ? PictureKind::EnhancedMetafile
                             : request.Kind == PNGFile   ? PictureKind::PNG
                                                         : PictureKind::Bitmap;
    QString error;
    if (WriteDiagramPicture(*request.Route, out, kind, {}, &error)) return true;
    SetGlobalErrorMsg(error,
                      kind == PictureKind::EnhancedMetafile ? QStringLiteral("ExportEnhMetafileFile")
                                                            : QStringLiteral("ExportBitmapFile"),
                      10001, 77, mtError);
    return false;
  }
};

}  // namespace

IFileFormat& PictureFileFormat() {
  // Built on the first call and kept until the program ends, so the reference handed to Register
  // stays valid.
  static DiagramPictures format;
  return format;
}

void InstallPictureWriters() { FileFormats().Register(PictureFileFormat()); }
