/*
 * Draws the road network onto a canvas in stacked layers: background colour and map, link curves,
 * labelled intersection squares, trip-log layers, annotations, link handles and the selection
 * frame. PaintNetwork works from pixel positions already stored in the intersections, so layout,
 * fitting and ComputePixelPositions come first, as RenderNetworkImage shows. LinkFlags carries
 * state within one paint: the link pass clears it, and GetLabelAngles sets it round a ring of
 * linked instances so that a crossing is labelled once. Painting also writes to the network
 * record: the map lookup brings its two file names in step, and a map without a scale gets its
 * first placement.
 */
#include "network/NetworkPainting.h"
#include "network/NetworkGeometry.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Canvas.h"
#include "diagram/GraphicsDataModule.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetReferences.h"
#include "network/Annotation.h"
#include "network/ApproachItems.h"
#include "network/ConnectDotsOverlay.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {

// Pictures beyond this many pixels are refused rather than allocated.
constexpr qint64 kMaxMapPixels = qint64(20000) * 20000;
// Number of chords per curve; the polyline has one point more, 25, because both ends are included.
constexpr int kCurveSegments = 24;

// Takes a bit number, not a mask: ndoOffsets is 9 and tests the value 512.
bool optionSet(int bit) { return (NetworkRecord().NetworkDisplayOptions >> bit) & 1u; }
bool lockBitSet(int bit) { return (NetworkRecord().ExtNetworkDisplayOptions >> bit) & 1u; }

// The cubic curve from a through controls b and c to d as a polyline; a
// straight line when both controls lie on their ends.
QVector<QPoint> curvePoints(QPoint a, QPoint b, QPoint c, QPoint d) {
  // A link without control offsets arrives here with b on a and c on d, so two points are enough.
  if (b == a && c == d) return {a, d};
  QVector<QPoint> points;
  points.reserve(kCurveSegments + 1);
  for (int i = 0; i <= kCurveSegments; ++i) {
    // The cubic Bernstein weights, which add up to 1. Halfway they are 1/8, 3/8, 3/8 and 1/8, so x
    // values 0, 0, 80, 80 give 0 + 0 + 30 + 10 = 40.
    const double t = double(i) / kCurveSegments, u = 1 - t;
    const double x = u * u * u * a.x() + 3 * u * u * t * b.x() + 3 * u * t * t * c.x() + t * t * t * d.x();
    const double y = u * u * u * a.y() + 3 * u * u * t * b.y() + 3 * u * t * t * c.y() + t * t * t * d.y();
    // At i = 0 and i = kCurveSegments the weights are exactly 1 and 0, so the curve ends on the
    // given points and consecutive links meet without a gap.
    points.push_back(QPoint(int(std::lround(x)), int(std::lround(y))));
  }
  return points;
}

// The shift is added to all four points, so the curve keeps its shape; the speed-coloured lines
// use it to run beside the black one.
void drawCurve(Canvas& canvas, QPoint a, QPoint b, QPoint c, QPoint d, QPoint shift = QPoint()) {
  QVector<QPoint> points = curvePoints(a + shift, b + shift, c + shift, d + shift);
  canvas.Polyline(points);
}

// Fill colour of an intersection square by the kinds of link it has.
QColor squareColor(const IntersectionLink* n) {
  // A ring pointer that is null or leads back to the intersection itself means that it has no link
  // of that kind.
  auto linked = [n](LinkTensionIndex kind) {
    const IntersectionLink* next = n->NextLinkedIntPtr[kind];
    return next && next != n;
  };
  // The first match wins, so the order is the rule: an intersection linked both for everything and
  // for timings gets the colour of the former.
  if (linked(LTEverything)) return QColor(0x80, 0, 0);
  if (linked(LTTimings)) return QColor(0, 0, 0xFF);
  if (linked(LTOffsetOnly)) return QColor(0, 0x80, 0);
  if (linked(LTBandPrimaryRight)) return QColor(0, 0xFF, 0xFF);
  if (linked(LTBandPrimaryLeft)) return QColor(0xFF, 0, 0xFF);
  return QColor(Qt::black);
}

// Locked and unlocked padlocks are switched on separately, so the result depends on the bit for
// the present state; with that bit off there is no padlock.
TPadlockImageStateIndex lockState(bool locked, int lockedBit, int unlockedBit) {
  if (locked && lockBitSet(lockedBit)) return piLocked;
  if (!locked && lockBitSet(unlockedBit)) return piUnlocked;
  return piNone;
}

// Rewrites a name field; false (field untouched) when the name does not fit.
bool storeName(char (&field)[kMapPathSize], const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  // Counts UTF-8 bytes, not characters, and >= keeps one byte for the terminating zero.
  if (utf8.size() >= kMapPathSize) return false;
  // Clearing the whole field removes the tail of a longer earlier name and supplies the
  // terminating zero.
  std::memset(field, 0, kMapPathSize);
  std::memcpy(field, utf8.constData(), size_t(utf8.size()));
  return true;
}

// The length search is bounded by the field, so a name that fills it without a terminating zero
// still ends at the last byte.
QString fieldText(const char (&field)[kMapPathSize]) {
  return QString::fromUtf8(field, int(qstrnlen(field, kMapPathSize)));
}

QString documentFolder() {
  const QString doc = DocumentContext::instance().DocumentFileName;
  return QFileInfo(doc).absolutePath();
}

// The sine or cosine of a label's angle beyond which it lies to one side.
constexpr double kSideways = 0.3;

// Label measures for one paint. W and H are the size of a sample label enlarged by t, half the
// text height; labelAt uses half of W and H as the distance from the intersection's centre.
struct LabelContext {
  Canvas& canvas;
  int W, H, t;
};

// Anchors the text on an ellipse round the intersection. At angle 0 it starts W/2 to the right and
// is centred vertically; at pi/2 it stands H/2 above, centred horizontally.
void labelAt(LabelContext& c, const IntersectionLink* n, double angle, const QString& text,
             TPadlockImageStateIndex lock) {
  // The label reaches away from the intersection on the side of its angle,
  // so that labels in neighbouring gaps (the cycle length and the offset of a
  // crossing) do not print over each other.
  const double dx = std::cos(angle), dy = std::sin(angle);
  const int x = n->XPos + int(std::lround(dx * c.W / 2.0));
  // The sine is subtracted because label angles count y upwards while pixel rows grow downwards.
  int y = n->YPos - int(std::lround(dy * c.H / 2.0));
  Canvas& canvas = c.canvas;
  // The canvas is shared with the rest of the paint, so its alignment is saved here and put back
  // after the text.
  const TextAlignH alignH = canvas.AlignH;
  const TextAlignV alignV = canvas.AlignV;
  canvas.AlignH = dx > kSideways ? TextAlignH::Left : dx < -kSideways ? TextAlignH::Right : TextAlignH::Center;
  // Above the intersection the text's bottom edge sits on y, below it the top edge does; in the
  // band between, y moves up by half the text height to centre the text.
  if (dy > kSideways) {
    canvas.AlignV = TextAlignV::Bottom;
  } else {
    canvas.AlignV = TextAlignV::Top;
    if (dy >= -kSideways) y -= canvas.TextHeight(text) / 2;
  }
  TGraphicsDataModule::instance().TextOutAndPadlockImage(canvas, x, lock, text, y);
  canvas.AlignH = alignH;
  canvas.AlignV = alignV;
}

// Draws up to three labels: ID, cycle length, then offset with its reference. An angle is taken
// only when a label is really drawn, so the widest gap goes to the first label shown.
void drawLabels(LabelContext& c, TDiagramRoute* route, IntersectionLink* n, const std::vector<double>& angles) {
  const TIntersectStaticRecord& st = n->IntersectionParameters->Static;
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
  size_t next = 0;
  bool any = false;
  double last = 0;
  // Labels beyond the angles given (two link directions, or none) go a
  // quarter turn on from the last one, the first of them above the square.
  auto takeAngle = [&]() {
    // Two link directions give two angles, so a third label goes a quarter turn past the second.
    // Without any link the labels go to pi/2, pi and 3pi/2.
    if (next < angles.size())
      last = angles[next];
    else
      last = any ? last + std::numbers::pi / 2 : std::numbers::pi / 2;
    ++next;
    any = true;
    return last;
  };
  Canvas& canvas = c.canvas;
  if (!optionSet(ndoHideIDs) && st.IntersectionWide.IDNumber >= 1) {
    canvas.Font.Color = Qt::black;
    labelAt(c, n, takeAngle(), Format(QStringLiteral("#%d"), {int(st.IntersectionWide.IDNumber)}), piNone);
  }
  // Cycle length and offset belong to a timing plan; without one just the ID is shown.
  if (!plan) return;
  const double networkCycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  if (optionSet(ndoCycleLengths)) {
    canvas.Font.Color = QColor(0, 0, 0x80);
    const double cycle = GetLocalCycleLength(route->ArterialParameters, st, *plan, networkCycle);
    const bool locked = plan->IntersectionWide.TimingOptions & kTimingOptionCycleLengthLocked;
    labelAt(c, n, takeAngle(), Format(QStringLiteral("%.0fs"), {cycle}),
            lockState(locked, liCycleLocked, liCycleUnlocked));
  }
  if (optionSet(ndoOffsets) || optionSet(ndoOffsetReferences)) {
    canvas.Font.Color = QColor(0x80, 0, 0);
    TDiagramRoute* ownerRoute = route;
    IntersectionLink* owner = n;
    // An offset kept for the side street is shown from the instance on the crossing artery. The
    // intersection's own values stay in use when no such instance is found, it has no current
    // plan, or it is marked for its side street as well.
    if (plan->IntersectionWide.OffsetForSideStreet) {
      TDiagramRoute* route2 = nullptr;
      IntersectionLink* node2 = nullptr;
      if (GetPerpendicularLinkedIntersection(route, n, route2, 0, node2) && node2) {
        const TIntersectTimingPlanRecord* plan2 = CurrentPlanOf(node2);
        if (plan2 && !plan2->IntersectionWide.OffsetForSideStreet) {
          ownerRoute = route2;
          owner = node2;
        }
      }
    }
    const TIntersectStaticRecord& ost = owner->IntersectionParameters->Static;
    // The pointer cannot be null here: owner is either n, whose plan was tested above, or node2,
    // accepted only with a plan.
    const TIntersectTimingPlanRecord& oplan = *CurrentPlanOf(owner);
    SetUpCycLenUnitConversionFactors(ownerRoute->ArterialParameters, ost, oplan, -1);
    QString text;
    TPadlockImageStateIndex lock = piNone;
    if (optionSet(ndoOffsets)) {
      // A factor that is zero, negative, infinite or not a number is replaced by 1, which prints
      // the stored offset unchanged. With a factor of 1.25 a stored 50 prints as 40.
      const double factor = OffsetUnitToPercent > 0 && std::isfinite(OffsetUnitToPercent) ? OffsetUnitToPercent : 1;
      const QString suffix = GetLocalOffsetUnit(ost) == seconds ? QStringLiteral("s") : QStringLiteral("%");
      text = Format(QStringLiteral("%.*f%s"), {int(Preferences().UnitsOfMeasure.OffsetDecimalPlaces),
                                               oplan.IntersectionWide.Offset / factor, suffix});
      lock =
          lockState(oplan.IntersectionWide.TimingOptions & kTimingOptionOffsetLocked, liOffsetLocked, liOffsetUnlocked);
    }
    if (optionSet(ndoOffsetReferences)) {
      QString name;
      GetOffsetReferenceNamesAndPhases(ownerRoute->ArterialParameters, ost, oplan,
                                       oplan.IntersectionWide.OffsetForSideStreet != 0,
                                       oplan.IntersectionWide.OffsetReference, nullptr, name);
      // Only the text between the brackets is kept: a name containing "(2+6)" yields "2+6".
      // Without a complete pair of brackets the label has the prefix alone.
      const int open = name.indexOf(QLatin1Char('(')), close = name.indexOf(QLatin1Char(')'), open + 1);
      const QString phases = open >= 0 && close > open ? name.mid(open + 1, close - open - 1) : QString();
      if (!text.isEmpty()) text += QLatin1Char(' ');
      text += OffsetReferencePrefix(oplan.IntersectionWide.OffsetReference) + phases;
    }
    labelAt(c, n, takeAngle(), text, lock);
  }
}

}  // namespace

TColor GetBackgroundColor() {
  return optionSet(ndoOverrideBackgroundColor) ? NetworkRecord().BackgroundColor : kDefaultNetworkBackgroundColor;
}

// A lookup that also writes: whichever name finds the file, the other is renewed from it in the
// network record.
QString GetBackgroundMapFile() {
  TNetworkStaticRecord& r = NetworkRecord();
  const QString abs = fieldText(r.BackgroundMapFileAbs);
  if (!abs.isEmpty() && QFileInfo(abs).isFile()) {
    storeName(r.BackgroundMapFileRel, QDir(documentFolder()).relativeFilePath(abs));
    return abs;
  }
  // Reached when the absolute name is empty or its file is gone, for instance after the document
  // and its map were moved together to another folder.
  const QString rel = fieldText(r.BackgroundMapFileRel);
  if (rel.isEmpty()) return QString();
  // Resolves ".." parts before the name is stored: folder /a/docs with ../maps/m.png becomes
  // /a/maps/m.png.
  const QString path = QDir::cleanPath(QDir(documentFolder()).absoluteFilePath(rel));
  if (!QFileInfo(path).isFile()) return QString();
  storeName(r.BackgroundMapFileAbs, path);
  return path;
}

QString MissingMapMessage(const QString& fileName) {
  return QStringLiteral("The background map \"%1\" cannot be found; the network view is drawn without it.")
      .arg(fileName);
}

// Both values go into a single arg call, so a "%2" within the file name stays as it is and is not
// replaced by the reason.
QString UnreadableMapMessage(const QString& fileName, const QString& reason) {
  return QStringLiteral(
             "The background map \"%1\" cannot be read as a picture (%2); the network view is drawn "
             "without it.")
      .arg(fileName, reason);
}

QImage BlendBackgroundMap(const QString& file, TColor background, uint8_t transparency, QString* error) {
  QImageReader reader(file);
  // The size is asked for before decoding, so an oversized picture is refused before its pixels
  // are allocated. If the format cannot tell its size, the test is skipped and read decides.
  const QSize size = reader.size();
  if (size.isValid() && qint64(size.width()) * size.height() > kMaxMapPixels) {
    if (error) *error = UnreadableMapMessage(file, QStringLiteral("the picture is too large"));
    return QImage();
  }
  QImage picture = reader.read();
  if (picture.isNull()) {
    if (error) *error = UnreadableMapMessage(file, reader.errorString());
    return QImage();
  }
  QImage blended = picture.convertToFormat(QImage::Format_RGB32);
  QPainter painter(&blended);
  // The background is painted over the map at this opacity. A transparency of 51 gives 0.2, so a
  // channel of 200 over a background of 100 becomes 160 + 20 = 180.
  painter.setOpacity(transparency / 255.0);
  painter.fillRect(blended.rect(), ColorFromTColor(background));
  // The painter has to let go of the image before it is returned.
  painter.end();
  return blended;
}

const QImage& BackgroundMap::Image() {
  if (tried_) return image_;
  // Set before the attempt, so a failure is remembered like a success and later paints do not
  // touch the file again.
  tried_ = true;
  error_.clear();
  const TNetworkStaticRecord& r = NetworkRecord();
  const QString stored = fieldText(r.BackgroundMapFileAbs);
  // With neither name stored there is simply no map, which is not an error and gives no notice.
  if (stored.isEmpty() && fieldText(r.BackgroundMapFileRel).isEmpty()) return image_;
  const QString file = GetBackgroundMapFile();
  if (file.isEmpty())
    error_ = MissingMapMessage(stored.isEmpty() ? fieldText(r.BackgroundMapFileRel) : stored);
  else
    image_ = BlendBackgroundMap(file, GetBackgroundColor(), r.BackgroundMapTransparency, &error_);
  // The same failure again (the map read anew after a change of the
  // properties) is not told again: one notice, not one per attempt.
  if (!error_.isEmpty() && error_ != notified_) {
    MessageRequest request;
    request.text = error_;
    request.type = mtWarning;
    messageSink().notify(request);
  }
  // After a successful load this becomes empty, so if the same failure comes back later it is told
  // again.
  notified_ = error_;
  return image_;
}

// Colour and transparency are blended into the kept picture, so a change of either needs this call
// just as a change of file does. The reference returned by Image refers to the member emptied
// here.
void BackgroundMap::Clear() {
  image_ = QImage();
  tried_ = false;
  error_.clear();
}

// Follows the direction in which the drawn curve leaves the intersection: its own control point,
// else the neighbour's control point facing back, else the neighbour itself. A zero control offset
// counts as unset; without a neighbour the result is the intersection's own pixel.
QPoint GetLinkDirectionPoint(const IntersectionLink* Intersect, int End) {
  const QPoint own = PixelOf(Intersect);
  if (ControlPointOf(Intersect, End) != QPoint()) return own + ControlPointOf(Intersect, End);
  const IntersectionLink* neighbour = Intersect->NextIntersect[End];
  if (!neighbour) return own;
  if (ControlPointOf(neighbour, 1 - End) != QPoint()) return PixelOf(neighbour) + ControlPointOf(neighbour, 1 - End);
  return PixelOf(neighbour);
}

// Gathers the link directions of all instances in the ring, sorts them, and offers the middles of
// the widest gaps. Count is the highest index wanted, not the number of angles: 2 allows three,
// one for each label in drawLabels.
bool GetLabelAngles(TDiagramRoute* Route, IntersectionLink* Intersect, int Count, std::vector<double>& Angles,
                    int RingBound) {
  Angles.clear();
  // Relies on the flags having been cleared since the last paint; a flag left set would suppress
  // the labels.
  if (Intersect->LinkFlags != 0) return false;
  const int x = Intersect->XPos, y = Intersect->YPos;
  std::vector<double> angles;
  std::vector<std::pair<float, float>> neighbours;
  std::vector<IntersectionLink*> ring;
  // A damaged ring may run into a loop that does not contain the starting instance; this limit
  // ends the walk there.
  const int bound = (RingBound > 0 ? RingBound : TotalIntersectionCount()) + 1;
  IntersectionLink* m = Intersect;
  do {
    ring.push_back(m);
    for (int end = 0; end < 2; ++end) {
      const IntersectionLink* nb = m->NextIntersect[end];
      if (!nb) continue;
      const TIntersectionWideStaticRecord& w = nb->IntersectionParameters->Static.IntersectionWide;
      const std::pair<float, float> at{w.XNtwrk, w.YNtwrk};
      // Several arteries can lead to the same neighbour, so neighbours at an identical network
      // position count as one direction; the first found supplies the angle.
      if (std::find(neighbours.begin(), neighbours.end(), at) != neighbours.end()) continue;
      neighbours.push_back(at);
      const QPoint p = GetLinkDirectionPoint(m, end);
      double a;
      // Vertical directions are handled apart, which also gives a point lying on the intersection
      // itself a defined angle, straight up. Otherwise a point 10 right and 10 above gives pi/4.
      if (p.x() == x)
        a = p.y() <= y ? std::numbers::pi / 2 : -std::numbers::pi / 2;
      else
        a = std::atan2(double(y - p.y()), double(p.x() - x));
      angles.push_back(a);
    }
    m = m->NextLinkedIntPtr[LTEverything];
  } while (m && m != Intersect && int(ring.size()) < bound);
  std::stable_sort(angles.begin(), angles.end());
  const size_t n = angles.size();
  // With a single link the first label goes opposite it and the next a quarter turn further: a
  // link at angle 0 gives pi, then 3pi/2.
  if (n == 1) {
    for (int i = 0; i <= Count; ++i) Angles.push_back(angles[0] + std::numbers::pi + i * std::numbers::pi / 2);
  } else if (n >= 2) {
    std::vector<std::pair<double, double>> gaps;  // angle, gap
    for (size_t i = 0; i < n; ++i) {
      const double nextAngle = angles[(i + 1) % n];
      // The gap as a fraction of a full turn, wrapped into 0 to 1. From the last angle 3pi/4 to
      // the first, -3pi/4, it is -0.75 + 1 = 0.25, a gap of pi/2; equal angles give 0.
      double turns = (nextAngle - angles[i]) / (2 * std::numbers::pi) + 1;
      turns -= std::floor(turns);
      gaps.emplace_back(angles[i], 2 * std::numbers::pi * turns);
    }
    // Widest gap first; the stable sort keeps equal gaps in order of angle, so labels do not
    // change places between paints.
    std::stable_sort(gaps.begin(), gaps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const size_t take = std::min(size_t(Count), n - 1) + 1;
    // Links at 0 and pi/2 leave gaps of pi/2 and 3pi/2. The wider starts at pi/2, so the first
    // label goes to pi/2 + 3pi/4 = 5pi/4, down and to the left.
    for (size_t i = 0; i < take; ++i) Angles.push_back(gaps[i].first + gaps[i].second / 2);
  }
  for (IntersectionLink* r : ring) r->LinkFlags = 1;
  return true;
}

// Numbers below 3, negative ones included, give "G ", and those from 13 up give "R ". The trailing
// blank separates the prefix from the phases that drawLabels appends.
QString OffsetReferencePrefix(int N) {
  if (N < 3 || N == 9 || N == 10) return QStringLiteral("G ");
  if ((N >= 3 && N <= 5) || N == 11 || N == 12) return QStringLiteral("Y ");
  if (N >= 6 && N <= 8) return QStringLiteral("FDW ");
  return QStringLiteral("R ");
}

void INetworkPaintLayers::DrawTripLogs(Canvas&, const NetworkViewGeometry&) {}
void INetworkPaintLayers::DrawStops(Canvas&, const NetworkViewGeometry&) {}
std::optional<QRect> INetworkPaintLayers::DrawLegends(Canvas&, const QRect&) { return std::nullopt; }

namespace {
// Constant initialisation makes the slot ready before any dynamic initialiser runs, including the
// registration below.
constinit TServiceSlot<INetworkPaintLayers> g_networkPaintLayers;
// The variable exists so that its initialiser calls Register at program start.
[[maybe_unused]] const bool kNetworkPaintLayersListed =
    g_networkPaintLayers.Register("INetworkPaintLayers", {"DrawTripLogs", "DrawStops", "DrawLegends"});
}  // namespace

INetworkPaintLayers& NetworkPaintLayers() { return g_networkPaintLayers.Get(); }
void SetNetworkPaintLayers(INetworkPaintLayers* layers) { g_networkPaintLayers.Set(layers); }
bool NetworkPaintLayersInstalled() { return g_networkPaintLayers.Installed(); }

// The order of the steps is the stacking order: squares cover the ends of the links, and the
// selection frame comes last so that nothing hides it.
void PaintNetwork(Canvas& canvas, NetworkPaintRequest& request) {
  // Reset before the early returns, so the caller does not keep the legend area of an earlier
  // paint.
  request.LegendRect = QRect(-1, -1, 1, 1);
  const NetworkViewGeometry& g = request.Geometry;
  // Written as a negated comparison so that a scale that is not a number is rejected too.
  if (g.Extent.MinX == g.Extent.MaxX || !(g.Scale > 0)) return;
  MakeIntersectionLinks();
  const QRect surface(QPoint(0, 0), g.PaintBox);
  const QColor background = ColorFromTColor(GetBackgroundColor());

  canvas.Pen = CanvasPen{};
  canvas.Brush = CanvasBrush{background, CanvasBrushStyle::Solid, {}};
  canvas.FillRect(surface);
  canvas.Font = CanvasFont{};
  canvas.Font.Name = QStringLiteral("Arial");
  // The text grows with the scale but keeps a magnitude of at least 11: a scale of 0.5 gives 11, a
  // scale of 2 gives 20.
  canvas.Font.Size = -std::max(11, int(std::lround(10 * g.Scale)));
  canvas.Font.Color = Qt::black;
  canvas.AlignH = TextAlignH::Center;
  canvas.AlignV = TextAlignV::Top;
  canvas.TransparentBackground = true;
  // Measured after the font is set, because label distances and the stop radius follow from it. A
  // height of 16 gives t = 8 and a stop radius of 4.
  const QSize sample = canvas.TextExtent(QStringLiteral("#8888"));
  request.StopRadius = std::max(3, sample.height() / 4);
  const int t = sample.height() / 2;
  LabelContext labels{canvas, sample.width() + t, sample.height() + t, t};
  // Half the side of an intersection square. It grows when a map is present, and a value above 2
  // later selects the white outline that sets the square off from the picture.
  int K = 2;

  // Background map.
  TNetworkStaticRecord& r = NetworkRecord();
  if (request.Map && !r.HideBackgroundMap) {
    const QImage& map = request.Map->Image();
    if (!map.isNull()) {
      // The first placement is stored in feet, so on later paints the map scrolls and zooms with
      // the network.
      if (!(r.BackgroundMapPixPerFt > 0)) {
        // A map not yet placed starts at the surface's origin, one picture
        // pixel per screen pixel.
        double x = r.BackgroundMapXNtwrk, y = r.BackgroundMapYNtwrk;
        g.PixelsToFeet(0, 0, x, y);
        r.BackgroundMapXNtwrk = float(x);
        r.BackgroundMapYNtwrk = float(y);
        r.BackgroundMapPixPerFt = float(g.Scale);
      }
      // A placed map lying outside the surface keeps its placement and its
      // geographic anchor: painting never moves stored data.
      const double ppf = r.BackgroundMapPixPerFt;
      const QPoint tl = g.FeetToPixels(r.BackgroundMapXNtwrk, r.BackgroundMapYNtwrk);
      // The stored position is the map's top left corner; y points north, so the bottom edge is
      // found by subtracting. A map 1000 pixels wide at 0.5 pixels per foot spans 2000 feet.
      const QPoint br =
          g.FeetToPixels(r.BackgroundMapXNtwrk + map.width() / ppf, r.BackgroundMapYNtwrk - map.height() / ppf);
      // QRect counts its bottom right corner as inside, hence one pixel less. A map shrunk to
      // nothing makes the rectangle invalid and is not drawn.
      const QRect dest(tl, br - QPoint(1, 1));
      if (dest.isValid() && dest.intersects(surface)) canvas.StretchDraw(dest, map);
      K += canvas.Pen.Width;
    }
  }

  if (request.Dots) PaintConnectableDots(canvas, g, *request.Dots);

  if (Diagrams().IsEmpty()) return;
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  const bool speedLinks = optionSet(ndoSpeedColoredLinks);
  const int side = DocumentContext::instance().LeftHandDrive ? -1 : 1;

  // Links.
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // Cleared before any of the skips below, and in a pass of its own, because labelling one
      // intersection flags instances on other arteries.
      n->LinkFlags = 0;
      IntersectionLink* prev = n->NextIntersect[1];
      if (!prev || !IsPlaced(prev) || !IsPlaced(n)) continue;
      const QPoint a = PixelOf(prev), e = PixelOf(n);
      const QPoint b = a + ControlPointOf(prev, 0), c = e + ControlPointOf(n, 1);
      canvas.Pen = CanvasPen{};
      drawCurve(canvas, a, b, c, e);
      if (!speedLinks) continue;
      const auto& pp = prev->IntersectionParameters->TimingPlan;
      const auto& np = n->IntersectionParameters->TimingPlan;
      // An intersection may hold fewer timing plans than the current index requires; the link then
      // keeps just its black line.
      if (plan >= int(pp.size()) || plan >= int(np.size())) continue;
      const TLinkStyleRecord s0 = pp[size_t(plan)].LinkDisplayStyle[0];
      const TLinkStyleRecord s1 = np[size_t(plan)].LinkDisplayStyle[1];
      if (!(s0.LinkLineStyle & kLinkDrawnInLinkColor) && !(s1.LinkLineStyle & kLinkDrawnInLinkColor)) continue;
      const double dx = e.x() - a.x(), dy = e.y() - a.y(), L = std::hypot(dx, dy);
      if (L == 0) continue;
      // Two pixels at right angles to the link. For a link going east (dx = 100, dy = 0) with
      // right-hand traffic o is (0, -2), so style 0 is drawn below, on the right of that
      // direction, and style 1 above. Left-hand driving swaps them.
      const QPoint o(int(std::lround(2 * side * dy / L)), -int(std::lround(2 * side * dx / L)));
      if (s0.LinkLineStyle & kLinkDrawnInLinkColor) {
        canvas.Pen = CanvasPen{ColorFromTColor(s0.LinkColor), 2};
        drawCurve(canvas, a, b, c, e, -o);
      }
      if (s1.LinkLineStyle & kLinkDrawnInLinkColor) {
        canvas.Pen = CanvasPen{ColorFromTColor(s1.LinkColor), 2};
        drawCurve(canvas, a, b, c, e, o);
      }
    }
  }
  canvas.Pen = CanvasPen{};

  // Intersections: labels once per real intersection, a square per instance.
  std::vector<double> angles;
  // Counted once here; otherwise GetLabelAngles would count the whole document again for each
  // intersection.
  const int ringBound = TotalIntersectionCount();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (!IsPlaced(n)) continue;
      if (GetLabelAngles(route, n, 2, angles, ringBound)) drawLabels(labels, route, n, angles);
      const QColor fill = squareColor(n);
      canvas.Pen = CanvasPen{K > 2 ? QColor(Qt::white) : fill, 1};
      canvas.Brush = CanvasBrush{fill, CanvasBrushStyle::Solid, {}};
      canvas.Rectangle(QRect(QPoint(n->XPos - K, n->YPos - K), QPoint(n->XPos + K, n->YPos + K)));
      if (optionSet(ndoIntersectionExtents)) {
        // The tolerance is in feet: 50 feet at a scale of 0.5 gives a radius of 25 pixels.
        const int radius = int(std::lround(g.Scale * n->DistanceTolerance));
        if (radius > 0) {
          canvas.Pen = CanvasPen{QColor(Qt::red), 1};
          canvas.Brush.Style = CanvasBrushStyle::Clear;
          canvas.Ellipse(QRect(n->XPos - radius, n->YPos - radius, 2 * radius + 1, 2 * radius + 1));
        }
      }
    }
  }
  canvas.Pen = CanvasPen{};
  canvas.Brush = CanvasBrush{background, CanvasBrushStyle::Solid, {}};

  INetworkPaintLayers& layers = NetworkPaintLayers();
  if (r.ApproachDisplayOption != naNone) DrawApproachItems(canvas, g);
  // Without a geographic reference latitudes and longitudes cannot be projected into the view.
  if (HasGeoReference()) layers.DrawTripLogs(canvas, g);
  if (optionSet(ndoStops)) layers.DrawStops(canvas, g);
  DrawNetworkAnnotations(canvas, g);
  // A legend needs its own option and the points or stops it explains; speed-coloured links alone
  // do not bring one up.
  const bool legends = (optionSet(ndoSpeedColoredPoints) && optionSet(ndoSpeedLegend)) ||
                       (optionSet(ndoStops) && optionSet(ndoStopLegend));
  if (legends)
    if (const std::optional<QRect> where = layers.DrawLegends(canvas, request.Visible)) request.LegendRect = *where;

  // Link-shape handles.
  if (request.ShowingLinkShape) {
    canvas.Pen = CanvasPen{QColor(Qt::gray), 1};
    canvas.Brush = CanvasBrush{QColor(Qt::gray), CanvasBrushStyle::Solid, {}};
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        for (int end = 0; end < 2; ++end) {
          // Handles appear only at ends that have a neighbour. With a zero control offset the
          // handle lies on the intersection itself.
          if (!n->NextIntersect[end] || !IsPlaced(n)) continue;
          const QPoint p = PixelOf(n), c = p + ControlPointOf(n, end);
          canvas.MoveTo(p.x(), p.y());
          canvas.LineTo(c.x(), c.y());
          canvas.Rectangle(QRect(c - QPoint(2, 2), QSize(5, 5)));
        }
  }

  // Selection mark: a frame round the selected intersection's square.
  if (IntersectionLink* s = request.SelectedIntersect; s && IsPlaced(s)) {
    canvas.Pen = CanvasPen{QColor(Qt::red), 2};
    canvas.Brush.Style = CanvasBrushStyle::Clear;
    // Four pixels beyond the square's half side, so the frame leaves the square visible and
    // follows it when it grows over a map.
    const int k = K + 4;
    canvas.Rectangle(QRect(QPoint(s->XPos - k, s->YPos - k), QPoint(s->XPos + k + 1, s->YPos + k + 1)));
  }
}

QImage RenderNetworkImage(QSize size, BackgroundMap* map) {
  QImage image(size, QImage::Format_RGB32);
  // A new QImage has undefined pixels, and PaintNetwork draws nothing when the extent has no
  // width, so the fill makes an empty network a plain background.
  image.fill(ColorFromTColor(GetBackgroundColor()));
  // Has to come first: it sets the extent that is fitted next, and the pixel positions are then
  // computed from the fitted geometry.
  MakeIntersectionPositions(GPSPositionsAvailableEverywhere());
  NetworkPaintRequest request;
  request.Geometry = FitNetworkGeometry(NetworkLayout().NetworkExtent, size, 100);
  request.Visible = QRect(QPoint(0, 0), size);
  request.Map = map;
  ComputePixelPositions(request.Geometry);
  QPainter painter(&image);
  PainterCanvas canvas(&painter);
  PaintNetwork(canvas, request);
  return image;
}
