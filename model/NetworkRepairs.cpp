/*
 * Keeps network-wide values and repairs consistent by walking the intersections of the diagrams
 * through their link chains and reading or rewriting the records they point to. The band, queue,
 * position, orientation and curve routines each work straight on those records, and the two
 * downstream routines ask first, record the undo step, then write and mark the document unsaved.
 * CalculateMaximumCapacity is the one writer of the cached network maximum that
 * NetworkMaximumCapacity returns. Queue captions and averaged GPS positions come through two
 * replaceable service slots, whose default objects let the same code run with nothing installed.
 */
#include "model/NetworkRepairs.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

#include "appbase/ServiceSlot.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/ModelUndoRecorder.h"
#include "model/VoVars.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"

namespace {

// Stays 0 until the first CalculateMaximumCapacity; a later edit of a capacity shows here only
// after the next call.
uint16_t networkMaximumCapacity = 0;

// Visits diagrams in list order and each chain from FirstIntersect[0] along NextIntersect[0]. The
// callback cannot stop the walk, so callers gather their answer in a captured variable. The next
// link is read after f returns, so f must leave the chain intact.
template <class F>
void forEachIntersection(F f) {
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) f(*list.At(d), *n);
}

// "North", "Right", ... : the compass name of an arterial direction at node.
QString compassNameAt(const TDiagramRoute& route, const IntersectionLink& node, int direction) {
  ArtOrientationIndex o = GetOrientationOfRightAt(route.ArterialParameters, node.IntersectionParameters->Static);
  // The orientation indexes CompassTable next, so a value past the last one is replaced by OrRight
  // first.
  if (o >= kArtOrientationCount) o = OrRight;
  return QString::fromLatin1(ArtOrientationNames[CompassTable[o][direction]]);
}

// Only an explicit Yes counts; any other way of leaving the dialog is a refusal.
bool askYesNo(const QString& text, int helpContext) {
  return MessageDlg(text, mtConfirmation, mbYesNo | btn(mbHelp), helpContext) == mrYes;
}

// An installed service has the last word: its false stands even when the node has measurements.
// The measurement test decides only when the service gives no answer.
bool hasUsablePosition(const TDiagramRoute& route, IntersectionLink& node) {
  // Without the averaging a node with any measurement counts as placed.
  return GeographicPositions().GetGPSCartesianCoordinates(route, node).value_or(
      !node.IntersectionParameters->GPSPosition.empty());
}

}  // namespace

QString INetworkRepairHost::QueueMenuCaption(int, int index) {
  static const char* const kLaneGroupNames[] = {"Through", "Left-Turn", "Right-Turn", "Largest"};
  // Indexes 0 to 3 have a name; -1 or 4 gives a null string instead of reading outside the table.
  // The direction plays no part in this default.
  if (index < 0 || size_t(index) >= std::size(kLaneGroupNames)) return QString();
  return QString::fromLatin1(kLaneGroupNames[index]);
}

namespace {
// constinit makes the slot ready before any dynamic initialisation runs, so the registration below
// cannot meet an unconstructed slot.
constinit TServiceSlot<INetworkRepairHost> g_networkRepairHost;
[[maybe_unused]] const bool kNetworkRepairHostListed =
    g_networkRepairHost.Register("INetworkRepairHost", {"QueueMenuCaption"});
}  // namespace

INetworkRepairHost& NetworkRepairHost() { return g_networkRepairHost.Get(); }
void SetNetworkRepairHost(INetworkRepairHost* host) { g_networkRepairHost.Set(host); }
bool NetworkRepairHostInstalled() { return g_networkRepairHost.Installed(); }

// An empty optional means "no answer", which is different from false: it is what makes
// hasUsablePosition fall back to the measurements.
std::optional<bool> IGeographicPositions::GetGPSCartesianCoordinates(const TDiagramRoute&, IntersectionLink&) {
  return std::nullopt;
}

namespace {
constinit TServiceSlot<IGeographicPositions> g_geographicPositions;
[[maybe_unused]] const bool kGeographicPositionsListed =
    g_geographicPositions.Register("IGeographicPositions", {"GetGPSCartesianCoordinates"});
}  // namespace

IGeographicPositions& GeographicPositions() { return g_geographicPositions.Get(); }
void SetGeographicPositions(IGeographicPositions* positions) { g_geographicPositions.Set(positions); }
bool GeographicPositionsInstalled() { return g_geographicPositions.Installed(); }

uint16_t NetworkMaximumCapacity() { return networkMaximumCapacity; }

void ResetAllBands(int plan) {
  DocumentContext& doc = DocumentContext::instance();
  if (plan < 0 || plan >= doc.timingPlanCount()) return;
  const float cycle = doc.NetworkTimingPlan[size_t(plan)].CycleLength;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& node) {
    TIntersectionParameters& params = *node.IntersectionParameters;
    // An intersection may hold fewer plans than the document; one without this plan is skipped,
    // not extended.
    if (size_t(plan) >= params.TimingPlan.size()) return;
    TIntersectTimingPlanRecord& rec = params.TimingPlan[size_t(plan)];
    for (DirectionIndex d : {DIRight, DILeft}) {
      ResetNewBandOff(route.ArterialParameters, params.Static, rec, kAllSpeedCategories, d, cycle);
      ResetNewBandWidth(route.ArterialParameters, params.Static, rec, kAllSpeedCategories, d, cycle);
    }
  });
}

// Copies one value along the chain from node's next neighbour to the end; node itself is only
// read. Invalid arguments, a node with no current plan and the last node in that direction all
// return before the question is shown.
void PropagateThroughBandActionDownstream(TDiagramRoute* route, IntersectionLink* node,
                                          TSpeedCategoryIndex speedCategory, int direction) {
  if (!route || !node || direction < 0 || direction > 1 || speedCategory >= kSpeedCategoryCount) return;
  if (!node->NextIntersect[direction]) return;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return;
  const BandActionIndex action = plan->BandParameter[speedCategory][direction][BSThrough].Action;
  // An action outside the label table leaves the name blank in the question instead of indexing
  // past the labels.
  const QString actionName = action < kBandActionCount ? QString::fromLatin1(BandActionLabels[action]) : QString();
  const QString text = QString::fromLatin1(kDownstreamBandActionQuestion)
                           .arg(compassNameAt(*route, *node, direction),
                                QString::fromLatin1(SpeedCategoryNames[speedCategory]), actionName);
  if (!askYesNo(text, kDownstreamBandActionHelpContext)) return;

  // Recorded after the Yes, so a refusal leaves no undo step, and before the first write, so the
  // old actions can still be captured.
  ModelUndoRecorder().BeforeEdit(ModelEdit::DownstreamBandAction{Diagrams().IndexOf(route), direction, speedCategory,
                                                                 IntersectNumber(route, node)});
  // The document's intersection count bounds the walk: with 5 intersections at most 5 links are
  // followed, so a chain that loops back still ends.
  int steps = TotalIntersectionCount();
  for (IntersectionLink* n = node->NextIntersect[direction]; n && steps-- > 0; n = n->NextIntersect[direction])
    if (TIntersectTimingPlanRecord* p = CurrentPlanOf(n))
      p->BandParameter[speedCategory][direction][BSThrough].Action = action;
  DocumentContext::instance().DocumentSaved = false;
}

// Follows the same ask, record, write order as the band action. The group lies in the static
// record, not in a timing plan, so no current plan is needed and the change is not tied to one.
void PropagateQueueLaneGroupDownstream(TDiagramRoute* route, IntersectionLink* node, int direction) {
  if (!route || !node || direction < 0 || direction > 1) return;
  if (!node->NextIntersect[direction]) return;
  const uint8_t group = node->IntersectionParameters->Static.ApproachData[direction].ApproachWide.QueueLaneGroup;
  const QString caption = NetworkRepairHost().QueueMenuCaption(direction, group);
  const QString text =
      QString::fromLatin1(kDownstreamQueueLaneGroupQuestion).arg(compassNameAt(*route, *node, direction), caption);
  if (!askYesNo(text, kDownstreamQueueLaneGroupHelpContext)) return;

  ModelUndoRecorder().BeforeEdit(
      ModelEdit::DownstreamQueueLaneGroup{Diagrams().IndexOf(route), direction, IntersectNumber(route, node)});
  int steps = TotalIntersectionCount();
  for (IntersectionLink* n = node->NextIntersect[direction]; n && steps-- > 0; n = n->NextIntersect[direction])
    n->IntersectionParameters->Static.ApproachData[direction].ApproachWide.QueueLaneGroup = group;
  DocumentContext::instance().DocumentSaved = false;
}

// Starts from 0, so capacities that have dropped lower the result and a document without diagrams
// gives 0. For example, maxima of 1200 right and 900 left in one diagram and 1500 right in another
// give a network maximum of 1500.
void CalculateMaximumCapacity() {
  networkMaximumCapacity = 0;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    for (DirectionIndex dir : {DIRight, DILeft}) {
      uint16_t maximum = 0;
      for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
        maximum =
            std::max(maximum, n->IntersectionParameters->Static.ApproachData[dir].ApproachWide.DownStreamCapacity);
      route->DrawingParameter.MaximumCapacity[dir] = maximum;
      networkMaximumCapacity = std::max(networkMaximumCapacity, maximum);
    }
  }
  // Redrawing waits for a second pass because the network maximum is final only once every diagram
  // has been read.
  for (int d = 0; d < list.Count(); ++d)
    if (list.At(d)->DiagramStatic.TypeOfDiagram == PlatoonProgression) list.At(d)->RedrawDiagram();
}

int GPSPositionsAvailableCount() {
  int count = 0;
  forEachIntersection([&](TDiagramRoute& route, IntersectionLink& node) {
    if (hasUsablePosition(route, node)) ++count;
  });
  return count;
}

bool GPSPositionsAvailableEverywhere() {
  bool all = true;
  // Once one node fails, the && skips hasUsablePosition for the rest, so the position service is
  // not called for them. GPSPositionsAvailableCount calls it for every node.
  forEachIntersection(
      [&](TDiagramRoute& route, IntersectionLink& node) { all = all && hasUsablePosition(route, node); });
  return all;
}

void ExtrapolateGeographicCoordinates(TDiagramRoute* route, IntersectionLink* refNode, double altitude,
                                      double longitude, double latitude) {
  if (!refNode) return;
  ModelUndoRecorder().BeforeEdit(ModelEdit::ExtrapolateGPSPositions{});
  const TIntersectionWideStaticRecord& refWide = refNode->IntersectionParameters->Static.IntersectionWide;
  // Without a network position of its own the reference gives no offsets.
  if (IsUnplaced(refWide.XNtwrk)) return;

  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(latitude, primeVertical, meridian);
  const double n = primeVertical / kMetresPerFoot;
  const double m = meridian / kMetresPerFoot;
  // Network offsets are in feet, so the radii are converted from metres. A radian of longitude
  // spans the prime vertical radius times cos(latitude), a radian of latitude the meridian radius.
  // With n = 20,000,000 and a cosine of 0.5, eastScale is 10,000,000, and a node 1,000 feet
  // further along X gets 0.0001 radian more longitude.
  const double eastScale = n * std::cos(latitude);

  QStringList lines;
  forEachIntersection([&](TDiagramRoute& r, IntersectionLink& node) {
    if (&node == refNode) return;
    TIntersectionParameters& params = *node.IntersectionParameters;
    const TIntersectionWideStaticRecord& wide = params.Static.IntersectionWide;
    // Existing measurements are never replaced. A derived position is stored as a measurement too,
    // so a second run leaves it alone, even with another reference.
    if (IsUnplaced(wide.XNtwrk) || !params.GPSPosition.empty()) return;
    TGPSPositionMeasurement position;
    position.Longitude = longitude + (double(wide.XNtwrk) - refWide.XNtwrk) / eastScale;
    position.Latitude = latitude + (double(wide.YNtwrk) - refWide.YNtwrk) / m;
    position.Altitude = altitude;
    position.Name.set(QString::fromLatin1(kCalculatedFromLayoutName));
    params.GPSPosition.push_back(position);
    r.PathShapeChanged();
    lines << params.NameOfIntAndID() + QStringLiteral(" of ") + r.GetCaption();
  });
  // With nothing added, the document keeps its saved state and no warning appears.
  if (lines.isEmpty()) return;
  DocumentContext::instance().DocumentSaved = false;

  const QString where = refNode->IntersectionParameters->NameOfIntAndID() + QStringLiteral(" of ") +
                        (route ? route->GetCaption() : QString());
  MessageRequest request;
  request.title = QStringLiteral("Warning");
  request.text = QString::fromLatin1(kExtrapolatedPositionsWarning).arg(where);
  request.detail = lines.join(QLatin1Char('\n'));
  request.type = mtWarning;
  request.buttons = btn(mbOK) | btn(mbHelp);
  request.helpContext = kExtrapolatedPositionsHelpContext;
  // The message only informs: the positions are already stored and the answer is not used.
  messageSink().ask(request);
}

void MakeOrientationsExplicit() {
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    // A reference to the stored field, which is assigned only after the count, so every
    // intersection is read with the artery's setting unchanged.
    ArtOrientationIndex& own = route->ArterialParameters.ArterialWide.OrientationOfRight;
    if (IsCompassOrientation(own) || !route->FirstIntersect[0]) continue;
    // One tally per orientation value. Tallies of 2, 3 and 3 for values 0, 1 and 2 choose 1.
    // Results outside the range are not counted.
    int counts[kArtOrientationCount] = {};
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const ArtOrientationIndex o =
          GetOrientationOfRightAt(route->ArterialParameters, n->IntersectionParameters->Static);
      if (o < kArtOrientationCount) ++counts[o];
    }
    // max_element keeps the first (lowest) of equal counts.
    own = ArtOrientationIndex(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
  }
}

bool NetworkPositionsInitialized() {
  MakeIntersectionLinks();
  // Without this test an empty document would pass, since the walk below would find no unplaced
  // node.
  if (Diagrams().IsEmpty()) return false;
  bool all = true;
  forEachIntersection([&](TDiagramRoute&, IntersectionLink& node) {
    all = all && !IsUnplaced(node.IntersectionParameters->Static.IntersectionWide.XNtwrk);
  });
  return all;
}

bool NetworkHasColoredLinks() {
  bool any = false;
  forEachIntersection([&](TDiagramRoute&, IntersectionLink& node) {
    // A node without a current plan contributes nothing, so the result can change with the
    // selected plan.
    if (const TIntersectTimingPlanRecord* plan = CurrentPlanOf(&node))
      for (const TLinkStyleRecord& style : plan->LinkDisplayStyle)
        any = any || (style.LinkLineStyle & kLinkDrawnInLinkColor);
  });
  return any;
}

// Checks both links of each node against the control offset stored for that direction. The length
// test comes first, so a curve that is reset is not considered for a swap.
void RepairLinkCurvature() {
  forEachIntersection([&](TDiagramRoute&, IntersectionLink& node) {
    TIntersectionWideStaticRecord& wide = node.IntersectionParameters->Static.IntersectionWide;
    for (int i = 0; i < 2; ++i) {
      const IntersectionLink* neighbour = node.NextIntersect[i];
      if (!neighbour) continue;
      const TIntersectionWideStaticRecord& other = neighbour->IntersectionParameters->Static.IntersectionWide;
      // An unplaced end has no link to draw, curved or straight.
      if (IsUnplaced(wide.XNtwrk) || IsUnplaced(other.XNtwrk)) continue;
      const double vx = double(other.XNtwrk) - wide.XNtwrk;
      const double vy = double(other.YNtwrk) - wide.YNtwrk;
      const double length = std::hypot(vx, vy);
      TLinkShapeRecord& shape = wide.LinkShape[i];
      const double cx = shape.dXControlNtwrk, cy = shape.dYControlNtwrk;
      const double control = std::hypot(cx, cy);
      // For a link 100 long, a control offset of 301 is reset and one of 300 is kept. Where both
      // ends coincide, any non-zero offset is reset.
      if (control > kMaxLinkCurvatureRatio * length) {
        shape = TLinkShapeRecord{};
      } else if (length * control > 0 && (vx * cx + vy * cy) / (length * control) < kBackwardControlPointCosine) {
        // The cosine is the dot product over both lengths; the product test before it avoids
        // dividing by zero for a straight link. Link (100, 0) with control (-80, 10) gives about
        // -0.99, below -0.71, so the two shapes are exchanged. A swap at i = 0 happens before i =
        // 1 is tested, which then reads the exchanged shape.
        std::swap(wide.LinkShape[0], wide.LinkShape[1]);
      }
    }
  });
}

void RepairOrientationsForExternalLinks(TDiagramRoute*) {}
