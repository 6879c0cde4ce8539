/*
 * Joins intersections into rings, one ring per tension kind, and gives the joined members common
 * timings, offsets and map positions. An interactive link passes its checks, is recorded for undo,
 * slides one network onto the other, splices the two rings and then syncs from the side whose
 * timings count more. The same splice and sync serve the bulk link of intersections that share an
 * ID number, which finds its groups through a chained index. The stored links are the record, and
 * the resolved pointers beside them must be current before a ring is walked. The LinkFlags field
 * is shared scratch state: the slide uses it to mark what may move and what has moved, and the
 * bulk link reads a zero as the mark of a reference intersection. The remaining code warns about
 * instances with one ID that are unlinked or lie far apart.
 */
#include "model/LinkIntersections.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionCountPass.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/ModelUndoRecorder.h"
#include "model/NeighbourServices.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"

namespace {

// Largest difference at which a clearance or walk time still counts as the default one in
// IsDefaultTimings.
constexpr double kClearanceTolerance = 0.1;  // seconds

ArtOrientationIndex orientationOf(const TDiagramRoute* route, const IntersectionLink* node) {
  return GetOrientationOfRightAt(route->ArterialParameters, node->IntersectionParameters->Static);
}

// Equal or opposite directions count as parallel. The range check comes before the table lookup,
// so a value outside the compass directions matches only itself.
bool parallelOrientations(ArtOrientationIndex a, ArtOrientationIndex b) {
  return a == b || (a < kArtOrientationCount && b == OppositeOrientation[a]);
}

void clearUndoList() {
  // The operation that would undo a link is not kept; an older operation that
  // restores stored link records must not replay over the new rings.
  ModelUndoRecorder().ForgetEdits();
}

bool isDiagramOfDocument(const TDiagramRoute* route) { return route && Diagrams().IndexOf(route) >= 0; }

// The text carries a placeholder that takes the side's name, "From" or "To".
void showLinkError(const char* text, const QString& side) {
  MessageDlg(QString::fromLatin1(text).arg(side), mtError, btn(mbOK) | btn(mbHelp), kLinkIntersectionsHelpContext);
}
void showLinkWarning(const char* text) {
  MessageDlg(QString::fromLatin1(text), mtWarning, btn(mbOK) | btn(mbHelp), kLinkIntersectionsHelpContext);
}

// The checks of one side; false (after the message) on the first failure.
bool sideIsValid(TDiagramRoute* route, IntersectionLink* node, LinkTensionIndex kind, const QString& side) {
  // Comes first because the later checks read through the route, which may be null or no longer
  // belong to the document.
  if (!isDiagramOfDocument(route)) {
    showLinkError(kInvalidArteryMessage, side);
    return false;
  }
  if (!route->FirstIntersect[0]) {
    showLinkError(kNoIntersectionsMessage, side);
    return false;
  }
  // IntersectNumber counts from 1, so 0 means that the node is not on this route.
  if (!node || IntersectNumber(route, node) == 0) {
    showLinkError(kInvalidIntersectionMessage, side);
    return false;
  }
  // Only these two kinds copy timings between the sides, and that needs to know whether the
  // arteries run parallel or cross.
  if ((kind == LTEverything || kind == LTTimings) && !IsCompassOrientation(orientationOf(route, node))) {
    showLinkError(kNoDirectionOfTravelMessage, side);
    return false;
  }
  return true;
}

// A plan index beyond the network's plans falls back to the cycle length of the current plan.
double networkCycleOf(size_t plan) {
  const auto& plans = Doc().NetworkTimingPlan;
  return plan < plans.size() ? double(plans[plan].CycleLength) : double(Doc().currentTimingPlan().CycleLength);
}

// Stops at the first plan that fails and drops the message, since the caller only weighs one side
// against the other. An intersection without plans passes.
bool splitsAddUpInEveryPlan(TDiagramRoute* route, IntersectionLink* node) {
  TIntersectionParameters& p = *node->IntersectionParameters;
  for (size_t k = 0; k < p.TimingPlan.size(); ++k) {
    QString message;
    if (!SplitsAddUpOK(route->ArterialParameters, p.Static, p.TimingPlan[k], networkCycleOf(k), message)) return false;
  }
  return true;
}

QString nameOf(TDiagramRoute* route, IntersectionLink* node) {
  return node->IntersectionParameters->NameOfIntAndID() + QStringLiteral(" of ") + route->GetCaption();
}

QString distanceText(double feet) {
  static const char* const kAbbreviations[kDistUnitCount] = {"ft", "yd", "mi", "m", "km"};
  const DistUnitIndex u = ModelPreferences().Values().DistanceUnit;
  // A unit beyond the table is labelled with the first entry, so the lookup stays in range.
  const int unit = int(u) < kDistUnitCount ? int(u) : 0;
  // Miles and kilometres need decimals because the distances are small in them: 500 feet are
  // 0.0947 mi and would otherwise print as 0.
  const int decimals = (u == DistUnitIndex::mile || u == DistUnitIndex::kmeter) ? 4 : 0;
  return QString::number(feet * DistanceFactorOf(u), 'f', decimals) + QLatin1Char(' ') +
         QString::fromLatin1(kAbbreviations[unit]);
}

// Walk of ShiftNeighborIntersects: one frame per node with the next step to take.
struct ShiftFrame {
  IntersectionLink* node;
  int step;  // 0 next, 1 previous, 2 LTEverything successor, 3 done
};

// Moves one intersection on the network map and sets its flag to 2, which keeps the shift walk
// from moving it a second time.
void moveBy(IntersectionLink* node, double dX, double dY) {
  TIntersectionWideStaticRecord& w = node->IntersectionParameters->Static.IntersectionWide;
  w.XNtwrk = float(double(w.XNtwrk) + dX);
  w.YNtwrk = float(double(w.YNtwrk) + dY);
  node->LinkFlags = 2;
}

}  // namespace

// The answer without an installed dialog: false makes LinkIntersections return before it changes
// anything.
bool ILinkIntersectionHost::AskLinkTension(IntersectionLink*, IntersectionLink*, TDiagramRoute*, TDiagramRoute*,
                                           int&) {
  return false;
}

namespace {
// Constant initialization has the slot ready before any dynamic initializer runs, including the
// registration just below.
constinit TServiceSlot<ILinkIntersectionHost> g_linkIntersectionHost;
// The variable exists only so that its initializer registers the slot at program start; its value
// is not read.
[[maybe_unused]] const bool kLinkIntersectionHostListed =
    g_linkIntersectionHost.Register("ILinkIntersectionHost", {"AskLinkTension"});
}  // namespace

ILinkIntersectionHost& LinkIntersectionHost() { return g_linkIntersectionHost.Get(); }
void SetLinkIntersectionHost(ILinkIntersectionHost* host) { g_linkIntersectionHost.Set(host); }
bool LinkIntersectionHostInstalled() { return g_linkIntersectionHost.Installed(); }

double IntersectionGPSDistance(const TDiagramRoute& route1, IntersectionLink& node1, const TDiagramRoute& route2,
                               IntersectionLink& node2) {
  // The calls fill CartesianCoordinates of the two nodes, which the sum below reads. If either
  // position is unavailable the result is 0, so callers that look for large distances treat an
  // unknown one as near.
  IGeographicPositions& positions = GeographicPositions();
  if (!positions.GetGPSCartesianCoordinates(route1, node1).value_or(false) ||
      !positions.GetGPSCartesianCoordinates(route2, node2).value_or(false))
    return 0;
  double sum = 0;
  for (int i = 0; i < 3; ++i) {
    const double d = node1.CartesianCoordinates[i] - node2.CartesianCoordinates[i];
    sum += d * d;
  }
  // The coordinates are in metres and the result is in feet, measured along a straight line and
  // not along the ground.
  return std::sqrt(sum) / kMetresPerFoot;
}

// ---------------------------------------------------------------------------

void DoLinkIntersections(IntersectionLink* a, IntersectionLink* b, TDiagramRoute* aRoute, LinkTensionIndex kind,
                         TDiagramRoute* bRoute) {
  // With a equal to b the swap below would cut a out of its own ring. The kind is checked because
  // it indexes the link arrays.
  if (!a || !b || !aRoute || !bRoute || a == b || kind >= kLinkTensionCount) return;
  IntersectionLink* p = GetPrevLinkedIntersect(b, kind);
  if (!p) return;  // a broken ring is not spliced further
  // Exchanging the successors of a and of b's predecessor joins two separate rings: from a-c-a and
  // b-p-b comes a-b-p-c-a. The same swap inside one ring would cut it in two, so callers must
  // first check that a and b are not yet linked in this kind.
  std::swap(p->Link(kind), a->Link(kind));
  // The pointers were resolved from the records just now: swapped with them
  // they stay current, so linking many intersections in a row does not
  // resolve every link of the document again at each one.
  if (!Doc().IntersectionLinksChanged) {
    std::swap(p->NextLinkedIntPtr[kind], a->NextLinkedIntPtr[kind]);
    std::swap(p->NextLinkedRoute[kind], a->NextLinkedRoute[kind]);
  }

  const ArtOrientationIndex aOrientation = orientationOf(aRoute, a);
  // A band link makes a the primary of its ring. The band's compass direction at a is looked up,
  // and on each other member the approach with that same direction is marked subordinate, whatever
  // its index is there.
  if ((kind == LTBandPrimaryRight || kind == LTBandPrimaryLeft) && aOrientation < kArtOrientationCount) {
    const ArtOrientationIndex r = CompassTable[aOrientation][kind == LTBandPrimaryRight ? DIRight : DILeft];
    MakeIntersectionLinks();
    // Each member's diagram is the one its predecessor names.
    IntersectionLink* m = a;
    TDiagramRoute* memberRoute = aRoute;
    // The step limit ends the walk even if damaged links form a loop that does not lead back to a.
    for (int steps = TotalIntersectionCount() + 1; m && memberRoute && steps > 0; --steps) {
      const ArtOrientationIndex o = orientationOf(memberRoute, m);
      for (int d = 0; d < kDirectionCount && o < kArtOrientationCount; ++d)
        if (CompassTable[o][d] == r)
          m->IntersectionParameters->Static.ApproachData[d].ApproachWide.SubordinatelyLinkedBand = m != a;
      // Must be read before m advances, because the current member holds the route of the next
      // one.
      memberRoute = m->NextLinkedRoute[kind];
      m = m->NextLinkedIntPtr[kind];
      if (m == a) break;
    }
  }

  // Intersections linked in everything are one place, so a takes over b's coordinates and those of
  // b's measured positions that it lacks. The copy goes one way: b's positions are only read.
  if (kind == LTEverything) {
    TIntersectionWideStaticRecord& aw = a->IntersectionParameters->Static.IntersectionWide;
    const TIntersectionWideStaticRecord& bw = b->IntersectionParameters->Static.IntersectionWide;
    aw.XNtwrk = bw.XNtwrk;
    aw.YNtwrk = bw.YNtwrk;
    a->XPos = b->XPos;
    a->YPos = b->YPos;
    auto& own = a->IntersectionParameters->GPSPosition;
    bool appended = false;
    for (const TGPSPositionMeasurement& m : b->IntersectionParameters->GPSPosition)
      if (std::find(own.begin(), own.end(), m) == own.end()) {
        own.push_back(m);
        appended = true;
      }
    // New measured positions can alter the shape of a's artery, so it is told, but only when
    // something was added.
    if (appended) aRoute->PathShapeChanged();
  }
}

// Note the parameter order: toArtery comes before fromArtery, while most routines called here take
// the from side first. Nothing is changed until all checks have passed.
void LinkIntersections(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* toArtery,
                       TDiagramRoute* fromArtery) {
  int choice = 0;
  if (!LinkIntersectionHost().AskLinkTension(fromInt, toInt, fromArtery, toArtery, choice)) return;
  // Joining two arteries end to end is not a ring link, so it is handled before the choice is read
  // as a tension kind.
  if (choice == kJoinArteriesKind) {
    ConcatenateArteries(fromInt, toInt, fromArtery, toArtery);
    return;
  }
  if (choice < 0 || choice >= kLinkTensionCount) return;
  const auto kind = LinkTensionIndex(choice);

  // The second side is not checked once the first fails, so the user sees one message at a time.
  if (!sideIsValid(fromArtery, fromInt, kind, QStringLiteral("From")) ||
      !sideIsValid(toArtery, toInt, kind, QStringLiteral("To")))
    return;

  // More than a courtesy to the user: splicing two members of the same ring would split it.
  if (IntersectsAreLinked(fromInt, toInt, kind)) {
    showLinkWarning(kAlreadyLinkedMessage);
    return;
  }
  // These three kinds exclude each other on a pair that already shares timings. The band kinds may
  // be added beside them.
  if ((kind == LTEverything || kind == LTTimings || kind == LTOffsetOnly) &&
      (IntersectsAreLinked(fromInt, toInt, LTEverything) || IntersectsAreLinked(fromInt, toInt, LTTimings))) {
    showLinkWarning(kBreakLinkFirstMessage);
    return;
  }
  if (kind == LTEverything && fromArtery == toArtery) {
    showLinkWarning(kSameArteryMessage);
    return;
  }
  if (kind == LTEverything &&
      (IsLinkedToArtery(fromArtery, toInt, LTEverything) || IsLinkedToArtery(toArtery, fromInt, LTEverything))) {
    showLinkWarning(kAlreadyIntersectMessage);
    return;
  }

  // Taken before the slide and the link change anything.
  const bool pushed = ModelUndoRecorder().BeforeEdit(
      ModelEdit::LinkIntersection{Diagrams().IndexOf(fromArtery), Diagrams().IndexOf(toArtery), fromInt, toInt, kind});
  // The slide has to come before the link. Afterwards fromInt's successor would lie on toArtery,
  // which the slide takes as already connected, and the coordinates would already have been
  // copied.
  if (kind == LTEverything) SlideConnectedArtFrames(fromInt, toInt, fromArtery, toArtery);

  bool fromDefault = false, toDefault = false, fromWins = false, toWins = false;
  // Judged before the splice, since the new link itself could make a side count as linked to a
  // perpendicular artery.
  if (kind == LTEverything || kind == LTTimings) {
    fromDefault = IsDefaultTimings(fromArtery, fromInt);
    toDefault = IsDefaultTimings(toArtery, toInt);
    // A side wins if its diagram is not a time-space diagram, if it is already tied to a crossing
    // artery, or if it has edited timings while the other still has defaults. Two default sides or
    // two edited ones do not win by that last test.
    fromWins = fromArtery->DiagramStatic.TypeOfDiagram != TimeSpace ||
               LinkedToPerpendicularArtery(fromArtery, fromInt) || (!fromDefault && toDefault);
    toWins = toArtery->DiagramStatic.TypeOfDiagram != TimeSpace || LinkedToPerpendicularArtery(toArtery, toInt) ||
             (!toDefault && fromDefault);
  }

  DoLinkIntersections(fromInt, toInt, fromArtery, kind, toArtery);
  if (!pushed) clearUndoList();
  OutlineServices().RebuildOutline(true);

  if (kind == LTEverything || kind == LTTimings) {
    const bool parallel = parallelOrientations(orientationOf(fromArtery, fromInt), orientationOf(toArtery, toInt));
    // Where the arteries cross, the main street of one is the side street of the other. A losing
    // side that still has default timings gets this mark in each plan before the sync.
    auto sideStreetOffsets = [](IntersectionLink* node) {
      for (TIntersectTimingPlanRecord& plan : node->IntersectionParameters->TimingPlan)
        plan.IntersectionWide.OffsetForSideStreet = 1;
    };
    // The from side is tested first, so its timings are kept when both sides win.
    if (fromWins) {
      if (toDefault && !parallel) sideStreetOffsets(toInt);
      SyncIntersects(fromArtery, toArtery, fromInt, kind, toInt);
    } else if (toWins) {
      if (fromDefault && !parallel) sideStreetOffsets(fromInt);
      SyncIntersects(toArtery, fromArtery, toInt, kind, fromInt);
    } else {
      const bool f = splitsAddUpInEveryPlan(fromArtery, fromInt);
      const bool t = splitsAddUpInEveryPlan(toArtery, toInt);
      // No side wins, so the split sums decide. On parallel arteries from is copied unless only to
      // adds up; on crossing ones the side that adds up is copied. Crossing sides that both add
      // up, or both fail, go to the exchange below.
      if (parallel || f != t) {
        if (f || !t)
          SyncIntersects(fromArtery, toArtery, fromInt, kind, toInt);
        else
          SyncIntersects(toArtery, fromArtery, toInt, kind, fromInt);
      } else {
        // Each side gives the other its half. The splits then come from two sources and need not
        // total 100 percent, so both intersections are rescaled in each plan.
        SyncHalfIntersects(fromArtery, toArtery, fromInt, kind, toInt);
        SyncHalfIntersects(toArtery, fromArtery, toInt, kind, fromInt);
        for (auto [route, node] : {std::pair{fromArtery, fromInt}, std::pair{toArtery, toInt}})
          for (TIntersectTimingPlanRecord& plan : node->IntersectionParameters->TimingPlan)
            RenormalizeSplits(route->ArterialParameters, node->IntersectionParameters->Static, plan);
      }
    }
    // Starts from fromInt, which holds the settled timings by now, whichever side they came from.
    SyncTightLinkedIntersects(fromArtery, fromInt);
    NetworkViewServices().RebuildNetwork(true);
  } else {
    // The splice may have marked toInt's approach as subordinate, which changes how its diagram is
    // drawn.
    if (kind == LTBandPrimaryRight || kind == LTBandPrimaryLeft) toArtery->RedrawDiagram();
    NetworkViewServices().InvalidateNetworkView();
  }
  Doc().DocumentSaved = false;
}

// Tests a band link without a message or a change. The two intersections must lie on different
// arteries that run parallel, both with a compass orientation, and must not be linked in this kind
// yet.
bool CanLinkBands(IntersectionLink* from, IntersectionLink* to, TDiagramRoute* fromRoute, LinkTensionIndex kind,
                  TDiagramRoute* toRoute) {
  if (!from || !to || !fromRoute || !toRoute || fromRoute == toRoute || from == to) return false;
  if (kind != LTBandPrimaryRight && kind != LTBandPrimaryLeft) return false;
  if (IntersectsAreLinked(from, to, kind)) return false;
  const ArtOrientationIndex a = orientationOf(fromRoute, from), b = orientationOf(toRoute, to);
  if (!IsCompassOrientation(a) || !IsCompassOrientation(b) || !parallelOrientations(a, b)) return false;
  // Turns the band kind into a direction index, so it relies on the order of the LinkTensionIndex
  // values.
  const int direction = int(kind) - 3;
  for (IntersectionLink* x = fromRoute->FirstIntersect[0]; x; x = x->NextIntersect[0]) {
    IntersectionLink* primary = nullptr;
    TDiagramRoute* primaryRoute = nullptr;
    if (!IsSubordinateBandIntersect(fromRoute, x, direction, primary, primaryRoute)) continue;
    for (IntersectionLink* y = toRoute->FirstIntersect[0]; y; y = y->NextIntersect[0])
      if (x != from || y != to) return false;
  }
  return true;
}

// Builds the intersection that a new one at this diagram and position would be and compares the
// timings with it. Differences within the display step or the tolerances do not count as edits.
bool IsDefaultTimings(TDiagramRoute* route, IntersectionLink* node) {
  if (!route || !node) return false;
  const int index = Diagrams().IndexOf(route);
  // The constructor wants 1-based numbers, hence index + 1, and 1 where the node has no number on
  // the route.
  TIntersectionParameters defaults(std::span<const TNetworkTimingPlanRecord>(Doc().NetworkTimingPlan),
                                   route->ArterialParameters,
                                   std::span<const TDiagramTimingPlanRecord>(route->DiagramTimingPlan), index + 1,
                                   std::max(1, IntersectNumber(route, node)));
  const TIntersectionParameters& own = *node->IntersectionParameters;
  const ArterialRecord& art = route->ArterialParameters;
  // One unit of the last decimal shown for splits: 1 with no decimals, 0.1 with one.
  const double splitStep = std::pow(10.0, -SplitDecimalPlaces());
  const bool splitsInSeconds = GetLocalSplitUnit(own.Static) == seconds;
  // Only plans that both have are compared; surplus ones do not affect the answer.
  const size_t plans = std::min(own.TimingPlan.size(), defaults.TimingPlan.size());
  for (size_t k = 0; k < plans; ++k) {
    const TIntersectTimingPlanRecord& p = own.TimingPlan[k];
    const TIntersectTimingPlanRecord& q = defaults.TimingPlan[k];
    const double cycle = networkCycleOf(k);
    if (std::abs(double(p.IntersectionWide.Offset) - double(q.IntersectionWide.Offset)) >
        GetOffsetTolerance(art, own.Static, p, cycle))
      return false;
    if (p.IntersectionWide.AdjustedCycle != q.IntersectionWide.AdjustedCycle) return false;
    double s = splitStep;
    // Splits are stored in percent, so a step in seconds is converted with the local cycle: 1
    // second of an 80 second cycle is 1.25 percent.
    if (splitsInSeconds) s = s * 100.0 / GetLocalCycleLength(art, own.Static, p, cycle);
    for (int d = 0; d < kDirectionCount; ++d) {
      const TApproachTimingPlanRecord& pa = p.ApproachData[d];
      const TApproachTimingPlanRecord& qa = q.ApproachData[d];
      if (pa.ApproachWide.LeftPhaseSeq != qa.ApproachWide.LeftPhaseSeq ||
          pa.ApproachWide.PedPhaseSeq != qa.ApproachWide.PedPhaseSeq)
        return false;
      for (int m = 0; m < kMovementCount; ++m)
        if (std::abs(double(pa.MovementData[m].Split) - double(qa.MovementData[m].Split)) > s) return false;
      const TApproachStaticRecord& ps = own.Static.ApproachData[d];
      const TApproachStaticRecord& qs = defaults.Static.ApproachData[d];
      if (ps.ApproachWide.PermittedLeftTurn != qs.ApproachWide.PermittedLeftTurn ||
          ps.ApproachWide.RightTurnOnRed != qs.ApproachWide.RightTurnOnRed)
        return false;
      for (int m = 0; m < kMovementCount; ++m) {
        const TMovementStaticRecord& a = ps.MovementData[m];
        const TMovementStaticRecord& b = qs.MovementData[m];
        // By value: the stored fields are packed, and a reference to one is undefined.
        const double times[][2] = {{a.FlashingDontWalkTime, b.FlashingDontWalkTime},
                                   {a.YellowTime, b.YellowTime},
                                   {a.AllRedTime, b.AllRedTime},
                                   {a.WalkTime, b.WalkTime},
                                   {a.AdvanceWarningFlasherLagTime, b.AdvanceWarningFlasherLagTime}};
        // The small extra absorbs rounding, as 3.6 against 3.5 can come out slightly above 0.1.
        for (const auto& [x, y] : times)
          if (std::abs(x - y) > kClearanceTolerance + 1e-6) return false;
      }
    }
  }
  return true;
}

// Scales the splits so that the major splits of artery and cross street total 100 percent. With 60
// and 65 the total is 125 and the factor 0.8, which gives 48 and 52. One factor serves all
// movements, so their proportions stay as they were.
void RenormalizeSplits(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                       TIntersectTimingPlanRecord& plan) {
  double arteryMajor = 0, arteryMinor = 0, crossMajor = 0, crossMinor = 0;
  GetMajorMinorSplits(artRec, intStatic, plan, DIRight, arteryMajor, arteryMinor);
  GetMajorMinorSplits(artRec, intStatic, plan, DIInto, crossMajor, crossMinor);
  const double total = arteryMajor + crossMajor;
  // All splits zero (or damaged): there is nothing to scale by.
  if (!(total > 0) || !std::isfinite(total)) return;
  const double factor = 100.0 / total;
  for (TApproachTimingPlanRecord& approach : plan.ApproachData)
    for (TMovementTimingPlanRecord& movement : approach.MovementData)
      ScaleMovementSplit(movement, factor);
}

// ---------------------------------------------------------------------------

void ShiftNeighborIntersects(IntersectionLink* node, double dX, double dY) {
  // Expects LinkFlags to be set beforehand: 1 for an intersection that may move, 0 for one that
  // stays put. The starting node is not moved here; its neighbours and theirs are, depth first.
  if (!node) return;
  // An explicit stack: a large connected network would exhaust the call stack.
  std::vector<ShiftFrame> stack{{node, 0}};
  while (!stack.empty()) {
    ShiftFrame& frame = stack.back();
    // Node and step are copied out first, because the push at the end of the loop can reallocate
    // the stack and leave the frame reference dangling.
    IntersectionLink* n = frame.node;
    const int step = frame.step++;
    IntersectionLink* target = nullptr;
    if (step == 0 || step == 1) {
      target = n->NextIntersect[step];
      if (target && target->LinkFlags == 1)
        moveBy(target, dX, dY);
      else
        target = nullptr;
    } else if (step == 2) {
      // A ring member takes over n's coordinates instead of adding the shift, so the linked
      // instances end on exactly the same point even if they differed before.
      target = n->NextLinkedIntPtr[LTEverything];
      if (target && target->LinkFlags == 1) {
        const TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
        TIntersectionWideStaticRecord& t = target->IntersectionParameters->Static.IntersectionWide;
        t.XNtwrk = w.XNtwrk;
        t.YNtwrk = w.YNtwrk;
        target->LinkFlags = 2;
      } else {
        target = nullptr;
      }
    } else {
      stack.pop_back();
      continue;
    }
    if (target) stack.push_back({target, 0});
  }
}

// Shifts all that hangs together with fromInt so that fromInt lands on toInt.
void SlideConnectedArtFrames(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* fromRoute,
                             TDiagramRoute* toRoute) {
  DiagramList& list = Diagrams();
  if (list.IsEmpty() || !fromInt || !toInt || !fromRoute || !toRoute) return;
  // The walks below follow the resolved link pointers, so these are brought up to date first.
  MakeIntersectionLinks();
  MakeOrientationsExplicit();
  // Cleared ahead of the early returns, so that marks from a former walk do not outlast this call.
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) n->LinkFlags = 0;

  const auto& fw = fromInt->IntersectionParameters->Static.IntersectionWide;
  const auto& tw = toInt->IntersectionParameters->Static.IntersectionWide;
  // Without two real positions there is no distance to move by.
  if (IsUnplaced(fw.XNtwrk) || IsUnplaced(tw.XNtwrk)) return;

  // The group of fromInt: along arteries and through LTEverything links.
  std::unordered_set<IntersectionLink*> group{fromInt};
  std::vector<IntersectionLink*> open{fromInt};
  while (!open.empty()) {
    IntersectionLink* n = open.back();
    open.pop_back();
    // The group already reaches toRoute, so both ends would move together and the gap would not
    // close. A node that points to itself is unlinked and does not count.
    if (n->NextLinkedRoute[LTEverything] == toRoute && n->NextLinkedIntPtr[LTEverything] != n) return;
    // The insertion succeeds only the first time a node is met, which ends the search on rings and
    // on the way back along an artery.
    for (IntersectionLink* m : {n->NextIntersect[0], n->NextIntersect[1], n->NextLinkedIntPtr[LTEverything]})
      if (m && group.insert(m).second) open.push_back(m);
  }
  if (fromRoute == toRoute) return;

  // With fromInt at 100 and toInt at 350 the shift is 250, applied alike to what is connected to
  // fromInt.
  const double dX = double(tw.XNtwrk) - double(fw.XNtwrk);
  const double dY = double(tw.YNtwrk) - double(fw.YNtwrk);
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    // Unplaced intersections keep flag 0, since adding a shift to the unplaced mark would make it
    // look like a position. The walk does not pass through a node with flag 0 either.
    const bool compass = IsCompassOrientation(route->ArterialParameters.ArterialWide.OrientationOfRight);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      n->LinkFlags = compass && !IsUnplaced(n->IntersectionParameters->Static.IntersectionWide.XNtwrk) ? 1 : 0;
  }
  // fromInt moves first, so that a lone intersection lands on toInt too.
  if (fromInt->LinkFlags == 1) moveBy(fromInt, dX, dY);
  ShiftNeighborIntersects(fromInt, dX, dY);
}

// Takes a snapshot with raw pointers, so it holds only while no intersection is added, removed or
// given another ID.
SameIDIndex::SameIDIndex() {
  DiagramList& list = Diagrams();
  const size_t total = size_t(TotalIntersectionCount());
  members_.reserve(total);
  chains_.reserve(total);
  // Each instance is chained to the next one with its ID, in document order.
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const auto at = uint32_t(members_.size());
      members_.push_back({d, kNone, route, n});
      // Inserts a chain only for an ID not met before. For instances 0, 4 and 7 of one ID, first
      // stays 0, last ends as 7 and the next fields lead 0, 4, 7.
      const auto [chain, isFirst] =
          chains_.try_emplace(n->IntersectionParameters->Static.IntersectionWide.IDNumber, Chain{at, at});
      if (!isFirst) {
        // The old last member must get its successor before last is moved on.
        members_[chain->second.last].next = at;
        chain->second.last = at;
      }
    }
  }
}

// Gives the instances in document order, and an empty list for an unknown ID. With instances in
// diagrams 0, 2 and 5, a firstDiagram of 2 yields the last two.
std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> SameIDIndex::From(int firstDiagram, int32_t id) const {
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> list;
  const auto it = chains_.find(id);
  if (it == chains_.end()) return list;
  // The diagrams from firstDiagram on are a tail of the chain.
  for (uint32_t m = it->second.first; m != kNone; m = members_[m].next)
    if (members_[m].diagram >= firstDiagram) list.emplace_back(members_[m].route, members_[m].node);
  return list;
}

// ---------------------------------------------------------------------------

void LinkIntersectionsWithCommonID() {
  DiagramList& list = Diagrams();
  // Linking and syncing keep every ID number and every intersection.
  const IntersectionCountPass countOnce;
  const IntersectionPositionPass positions;
  const SameIDIndex sameID;
  for (int d = 0; d < list.Count(); ++d) {
    for (IntersectionLink* x = list.At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0]) {
      const int32_t id = x->IntersectionParameters->Static.IntersectionWide.IDNumber;
      if (id <= 0) continue;
      // Repeated for each intersection because links made in earlier turns may have left the
      // pointers out of date, and the next test reads them.
      MakeIntersectionLinks();
      // An unlinked intersection is a ring of one and points to itself. One already in a ring,
      // perhaps through an earlier turn of this loop, is left alone.
      if (x->NextLinkedIntPtr[LTEverything] != x) continue;
      auto members = sameID.From(d, id);
      if (members.size() < 2) continue;
      // A member with flag 0 is wanted in front, as the source of the timings. With flags 1, 1, 0,
      // 1 the third is swapped forward. The last member is not tested in the loop, since it is
      // taken when no other fits.
      if (members[0].second->LinkFlags != 0) {
        size_t swapWith = members.size() - 1;
        for (size_t i = 1; i + 1 < members.size(); ++i)
          if (members[i].second->LinkFlags == 0) {
            swapWith = i;
            break;
          }
        std::swap(members[0], members[swapWith]);
      }
      auto [firstRoute, first] = members[0];
      const bool reference = first->LinkFlags == 0;
      const ArtOrientationIndex firstOrientation = orientationOf(firstRoute, first);
      for (size_t i = 1; i < members.size(); ++i) {
        auto [route, m] = members[i];
        // Already in first's ring (through another member): a second splice
        // would cut the ring in two.
        if (IntersectsAreLinked(m, first, LTEverything)) continue;
        if (reference) {
          // On a crossing artery main and side street change places, so the reference's flag is
          // inverted: 0 becomes 1 there and stays 0 on a parallel one.
          const bool invert = !parallelOrientations(firstOrientation, orientationOf(route, m));
          auto& own = m->IntersectionParameters->TimingPlan;
          const auto& ref = first->IntersectionParameters->TimingPlan;
          for (size_t k = 0; k < own.size() && k < ref.size(); ++k) {
            own[k].IntersectionWide.OffsetReference = ref[k].IntersectionWide.OffsetReference;
            const bool side = ref[k].IntersectionWide.OffsetForSideStreet != 0;
            own[k].IntersectionWide.OffsetForSideStreet = uint8_t(invert ? !side : side);
          }
        }
        DoLinkIntersections(first, m, firstRoute, LTEverything, route);
        // The first member is the source in each turn, so the others take their timings from it
        // and not from one another.
        SyncIntersects(firstRoute, route, first, LTEverything, m);
      }
    }
  }
  clearUndoList();
  // The views are rebuilt once after the last link instead of at each one.
  OutlineServices().RebuildOutline(true);
  NetworkViewServices().RebuildNetwork(true);
  Doc().DocumentSaved = false;
}

// Asks one question per group of unlinked instances and returns false at the first answer other
// than Yes; true also means that there was nothing to ask.
bool WarnUnlinkedIntersectionsWithCommonID() {
  DiagramList& list = Diagrams();
  const IntersectionCountPass countOnce;
  const SameIDIndex sameID;
  // Each instance is asked about once, however many lists it belongs to.
  std::set<IntersectionLink*> listed;
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* x = list.At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0]) {
      const int32_t id = x->IntersectionParameters->Static.IntersectionWide.IDNumber;
      if (id <= 0) continue;
      const auto members = sameID.From(d, id);
      QString lines;
      std::vector<IntersectionLink*> asked;
      for (size_t i = 1; i < members.size(); ++i) {
        // With unlinked instances in diagrams 0, 1 and 2, the question raised at diagram 0 names
        // all three. At diagram 1 the list starts later, but its remaining member is already
        // listed, so nothing is asked again.
        if (listed.count(members[i].second) || IntersectsAreLinkedFast(members[i].second, members[0].second)) continue;
        if (lines.isEmpty())
          lines += QStringLiteral("\t") + nameOf(members[0].first, members[0].second) + QStringLiteral("\r\n");
        lines += QStringLiteral("\t") + nameOf(members[i].first, members[i].second) + QStringLiteral("\r\n");
        asked.push_back(members[i].second);
      }
      if (lines.isEmpty()) continue;
      listed.insert(members[0].second);
      listed.insert(asked.begin(), asked.end());
      if (MessageDlg(QString::fromLatin1(kUnlinkedCommonIDQuestion).arg(lines), mtConfirmation, mbYesNo | btn(mbHelp),
                     kCommonIDHelpContext) != mrYes)
        return false;
    }
  return true;
}

// With a node, only groups that contain it are reported; with nullptr, all are. The text stays
// empty when the warning is switched off or nothing lies far apart.
void GetWarningGeoseparatedIntersectionsWithCommonID(IntersectionLink* node, QString& text) {
  text.clear();
  DiagramList& list = Diagrams();
  if (list.IsEmpty() || !Preferences().DesktopParams.ShowWarning(SWSameIDFarApart)) return;
  std::set<IntersectionLink*> examined;
  const IntersectionCountPass countOnce;
  const SameIDIndex sameID;
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* x = list.At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0]) {
      const int32_t id = x->IntersectionParameters->Static.IntersectionWide.IDNumber;
      if (id <= 0) continue;
      const auto members = sameID.From(d, id);
      // Intersections of one diagram with the same ID yield the same list, which is examined once.
      // A later diagram yields a shorter list with another head, so instances 0, 1 and 2 are
      // compared as 0-1, 0-2 and then 1-2.
      if (members.empty() || !examined.insert(members[0].second).second) continue;
      if (node && node != x &&
          std::none_of(members.begin(), members.end(), [node](const auto& m) { return m.second == node; }))
        continue;
      auto [firstRoute, first] = members[0];
      QString lines;
      for (size_t i = 1; i < members.size(); ++i) {
        auto [route, m] = members[i];
        const double feet = IntersectionGPSDistance(*firstRoute, *first, *route, *m);
        if (feet <= kCommonIDFarApartFeet) continue;
        if (lines.isEmpty()) lines += QStringLiteral("\t") + nameOf(firstRoute, first) + QStringLiteral("\r\n");
        lines += QStringLiteral("\t") + nameOf(route, m) + QStringLiteral(" (") + distanceText(feet) +
                 QStringLiteral(")") + QStringLiteral("\r\n");
      }
      if (lines.isEmpty()) continue;
      // Each group already ends with a line break, so this one leaves a blank line between groups.
      if (!text.isEmpty()) text += QStringLiteral("\r\n");
      text += lines;
    }
  if (text.isEmpty()) return;
  // For a single node the lines are set into the full message. For the whole document they stay
  // bare, without trailing breaks, because CheckDuplicateIntersectIDs adds the heading itself.
  if (node) {
    text = QString::fromLatin1(kFarApartCommonIDMessage).arg(text);
  } else {
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  }
}

void CheckDuplicateIntersectIDs() {
  QString text;
  GetWarningGeoseparatedIntersectionsWithCommonID(nullptr, text);
  if (text.isEmpty()) return;
  QStringList lines;
  // Drops the blank lines between groups but keeps the leading tabs of the others.
  for (const QString& line : text.split(QStringLiteral("\r\n")))
    if (!line.trimmed().isEmpty()) lines << line;
  // The message with nothing filled in serves as the heading above the list.
  const QString label = QString::fromLatin1(kFarApartCommonIDMessage).arg(QString());
  // Only if the window returns false are the findings passed on as messages, the heading first and
  // then one per line.
  if (ScrollableWarning().ShowModal(label, lines, kCommonIDHelpContext)) return;
  SetGlobalErrorMsg(label, QString(), kUnspecificErrorCode, kCommonIDHelpContext, mtWarning);
  for (const QString& line : lines)
    SetGlobalErrorMsg(line, QString::fromLatin1(kDuplicateIntersectIDsLocation), kDuplicateIntersectIDsCode,
                      kCommonIDHelpContext, mtWarning);
}
