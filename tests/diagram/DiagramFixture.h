#pragma once
// A recording canvas and a small diagram for the drawing tests.
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "documents/AgencyLogo.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/tools/SampleNetwork.h"

namespace drawtest {

// Records every primitive with the clip in force; text metrics are fixed
// (half the em per character) so that layout tests do not depend on fonts.
class RecordingCanvas : public Canvas {
 public:
  struct Op {
    std::string Kind;
    QRect Rect;  // target or bounds
    QString Text;
    QRect Clip;  // null: none
  };
  explicit RecordingCanvas(int ppi = 96, bool hasDevice = true) : ppi_(ppi), hasDevice_(hasDevice) {}

  std::vector<Op> Ops;
  CanvasDeviceFlags Flags{false, true, false, false, true, true};
  QRect CurrentClip;
  int MappingCalls = 0;

  bool HasDevice() const override { return hasDevice_; }
  CanvasDeviceFlags DeviceFlags() const override { return Flags; }
  int LogicalDpiX() const override { return ppi_; }
  int LogicalDpiY() const override { return ppi_; }
  QSize DeviceSize() const override { return QSize(); }
  void Rectangle(const QRect& r) override { add("Rectangle", r); }
  void FillRect(const QRect& r) override { add("FillRect", r); }
  void Polygon(const QVector<QPoint>& p) override { add("Polygon", QPolygon(p).boundingRect()); }
  void Polyline(const QVector<QPoint>& p) override { add("Polyline", QPolygon(p).boundingRect()); }
  void Ellipse(const QRect& r) override { add("Ellipse", r); }
  void TextOut(int x, int y, const QString& t) override {
    add("TextOut", QRect(x, y, TextWidth(t), 1));
    Ops.back().Text = t;
  }
  void DrawImage(const QImage& image, const QTransform& t) override {
    add("DrawImage", t.mapRect(QRectF(image.rect())).toAlignedRect());
  }
  QSize TextExtent(const QString& t) override {
    const int px = FontPixelSize(Font);
    return QSize(int(t.size()) * px / 2, px);
  }
  int FontAscent() override { return FontPixelSize(Font) * 8 / 10; }
  int FontDescent() override { return FontPixelSize(Font) - FontAscent(); }
  void SetClipRect(const QRect& r) override { CurrentClip = r; }
  void ClearClip() override { CurrentClip = QRect(); }
  void SetMappingScale(double, double) override { ++MappingCalls; }
  void ResetMapping() override {}

  int Count(const std::string& kind) const {
    int n = 0;
    for (const Op& o : Ops) n += o.Kind == kind;
    return n;
  }

 protected:
  void DrawLine(const QPoint& a, const QPoint& b) override { add("Line", QRect(a, b).normalized()); }

 private:
  void add(const std::string& kind, const QRect& r) { Ops.push_back({kind, r, QString(), CurrentClip}); }
  int ppi_;
  bool hasDevice_;
};

// Preferences with every optional row and label off, two name rows.
inline void PlainLayout() {
  ResetPreferences();
  PreferenceRecords& p = Preferences();
  p.SetToDefaults();
  LayoutParamRecord& l = p.LayoutParams;
  l.SplitFlags = 0;
  l.VolumeFlags = 0;
  l.TimeMarkFlags = 0;
  l.BandFlags = 0;
  l.IntersectionFlags = 0;
  l.setShowSplitArrows(true);
  l.IntnNamesLines = 2;
  l.OffsetDisplay = 0;
  l.ShowFileName = 0;
  l.Orientation = 0;
  l.StandardHScale = 0;
  l.StandardVScale = 0;
  p.UnitsOfMeasure.DistanceUnit = 0;
  p.UnitsOfMeasure.DiagramSizeUnit = 0;
  p.UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::mph);
}

// One plan of 100 s; a diagram 8 x 6 inches at 400 ft/in and 50 s/in with
// three intersections 200 (label room), 800 and 1200 feet apart. Diagram
// font 12 pt (a 0.25-inch title row), intersection font 9 pt (0.1875-inch rows).
inline TDiagramRoute* SmallDiagram(int intersections = 3) {
  samplenet::ClearDocument();
  samplenet::SetTimingPlans({{"Plan", 100.0f}});
  TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Fixture"), East);
  r->DiagramStatic.Width = 8;
  r->DiagramStatic.LeftMargin = 1;
  r->DiagramStatic.HScale = 400;
  r->DiagramStatic.CenterDiagramOnPage = 0;
  r->DiagramTimingPlan[0].Height = 6;
  r->DiagramTimingPlan[0].TopMargin = 1;
  r->DiagramTimingPlan[0].VScale = 50;
  samplenet::SetFont(r->CharacterFont[FLDiagram], "DejaVu Sans", 12);
  samplenet::SetFont(r->CharacterFont[FLIntersection], "DejaVu Sans", 9);
  const float distances[] = {200, 800, 1200, 600};
  for (int i = 0; i < intersections; ++i)
    samplenet::AddIntersection(r, QStringLiteral("Signal %1").arg(i + 1), 100 + i, distances[i % 4], 30, 30);
  r->DgmState = kDgmStateScreenDrawing;
  return r;
}

inline QImage ImageAt(int ppi, int w = 64, int h = 64) {
  QImage img(w, h, QImage::Format_RGB32);
  img.setDotsPerMeterX(int(std::lround(ppi / 0.0254)));
  img.setDotsPerMeterY(int(std::lround(ppi / 0.0254)));
  img.fill(Qt::white);
  return img;
}

inline TRect Rect(int l, int t, int r, int b) {
  TRect x;
  x.Left = l;
  x.Top = t;
  x.Right = r;
  x.Bottom = b;
  return x;
}

inline bool SameRect(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Fresh drawing state and hooks for each test.
struct DrawingTest {
  DrawingTest() {
    PlainLayout();
    ResetDrawingState();
    SetDiagramLayerServices(nullptr);
    SetDiagramScales(nullptr);
  }
  ~DrawingTest() {
    SetDiagramLayerServices(nullptr);
    ResetDocumentLogoSet();
    ResetDrawingState();
    samplenet::ClearDocument();
  }
};

// Gives each of the six anchors of the document's logo set a visible logo
// (a one-pixel picture) that shape then sets as the test needs; shape may
// hide it.
template <class Shape>
void PlantLogos(Shape shape) {
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor) {
    TAgencyLogo& logo = DocumentAgencyLogoSet().NetworkAgencyLogos[size_t(anchor)];
    logo.LogoParameters = TAgencyLogoRecord{};
    logo.Logo = std::make_unique<TLogoPicture>();
    logo.Logo->Data = QByteArrayLiteral("picture");
    logo.Logo->Image = QImage(1, 1, QImage::Format_ARGB32);
    shape(anchor, logo);
  }
}

// The drawing's layers as a test watches them: a layer it sets runs in place
// of the library's routine, one it leaves empty draws nothing. Trip logs and
// annotations left empty draw as in the program (DiagramLayerServices(), the
// annotation itself).
struct WatchedLayers : TDiagramLayers {
  struct Watched {
    std::function<void(Canvas&, TDiagramRoute&)> WriteIntersectionNames, WriteDiagramTitle, DrawT0Lines,
        DrawTimeMarkers, DrawPlatoonDensity, DrawEachTripLog;
    std::function<void(Canvas&, TDiagramRoute&, bool allClipped, bool filled)> DrawAllGreenBands;
    std::function<void(Canvas&, TDiagramRoute&, IntersectionLink&)> DrawIntersection;
    std::function<int(const ITimingsLabel&)> TimingsLabelWidth;
    std::function<void(Canvas&, TDiagramRoute&, IntersectionLink&, int side)> DrawAllTimingsLabels;
    std::function<void(Canvas&, TDiagramRoute&, IDiagramAnnotation&)> DrawAnnotation;
  } on;

  void WriteIntersectionNames(Canvas& c, TDiagramRoute& r) override {
    if (on.WriteIntersectionNames) on.WriteIntersectionNames(c, r);
  }
  void WriteDiagramTitle(Canvas& c, TDiagramRoute& r) override {
    if (on.WriteDiagramTitle) on.WriteDiagramTitle(c, r);
  }
  void DrawT0Lines(Canvas& c, TDiagramRoute& r) override {
    if (on.DrawT0Lines) on.DrawT0Lines(c, r);
  }
  void DrawTimeMarkers(Canvas& c, TDiagramRoute& r) override {
    if (on.DrawTimeMarkers) on.DrawTimeMarkers(c, r);
  }
  void DrawPlatoonDensity(Canvas& c, TDiagramRoute& r) override {
    if (on.DrawPlatoonDensity) on.DrawPlatoonDensity(c, r);
  }
  void DrawAllGreenBands(Canvas& c, TDiagramRoute& r, bool allClipped, bool filled) override {
    if (on.DrawAllGreenBands) on.DrawAllGreenBands(c, r, allClipped, filled);
  }
  void DrawIntersection(Canvas& c, TDiagramRoute& r, IntersectionLink& n) override {
    if (on.DrawIntersection) on.DrawIntersection(c, r, n);
  }
  int TimingsLabelWidth(const ITimingsLabel& l) override { return on.TimingsLabelWidth ? on.TimingsLabelWidth(l) : 0; }
  void DrawAllTimingsLabels(Canvas& c, TDiagramRoute& r, IntersectionLink& n, int side) override {
    if (on.DrawAllTimingsLabels) on.DrawAllTimingsLabels(c, r, n, side);
  }
  void DrawEachTripLog(Canvas& c, TDiagramRoute& r) override {
    if (on.DrawEachTripLog)
      on.DrawEachTripLog(c, r);
    else
      TDiagramLayers::DrawEachTripLog(c, r);
  }
  void DrawAnnotation(Canvas& c, TDiagramRoute& r, IDiagramAnnotation& a) override {
    if (on.DrawAnnotation)
      on.DrawAnnotation(c, r, a);
    else
      TDiagramLayers::DrawAnnotation(c, r, a);
  }
};

}  // namespace drawtest

inline std::ostream& operator<<(std::ostream& os, const TRect& r) {
  return os << "(" << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom << ")";
}
