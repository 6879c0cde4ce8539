/*
 * Takes the values held by the intersection editor and writes them into the edited intersection
 * and its current timing plan. A comparison against the stored records comes first and yields
 * change flags; those flags then drive the undo steps, the questions to the user, the copies made
 * further along the artery and the refresh of the views. The order matters: the comparison and a
 * snapshot of the old timings must be taken before the model saves its values, because afterwards
 * the stored records already hold the new ones. The linked and controller nodes are brought into
 * line after the downstream offers, and the editor is reloaded at the very end so that it shows
 * what was stored.
 */
#include "network/IntersectionApply.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/ChangeNotifier.h"
#include "diagram/Scales.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoEditOperations.h"
#include "documents/UndoGroup.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoNetworkOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/IntersectionEditHooks.h"
#include "network/IntersectionEditModel.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {

// Help contexts passed with the messages below. The question about downstream saturation flow
// shares kVolumeHelp with the one about through volumes.
constexpr int kForwardDirectionHelp = 22;
constexpr int kSpeedHelp = 33;
constexpr int kLanesHelp = 39;
constexpr int kVolumeHelp = 37;
constexpr int kIDHelp = 151;
// The cosine of the angle between the stated forward direction and the measured one. At -0.7 the
// two are about 134 degrees apart, so a bend or a diagonal street raises no doubt, only a nearly
// reversed one.
constexpr double kUnlikelyDirectionCosine = -0.7;

// The undo operation of a value carried downstream.
std::unique_ptr<TUndoOperation> downstreamUndoOf(TDownstreamUndoKind kind, int diagramIndex,
                                                 TSpeedCategoryIndex category, DirectionIndex direction,
                                                 IntersectionLink* node) {
  // Only the speed operation uses the category, so callers with another kind pass scDesignSpeed as
  // a filler. Positions ignores every argument but the kind, Artery takes the diagram index alone,
  // and Orientation has no direction.
  switch (kind) {
    case TDownstreamUndoKind::Speed:
      return std::make_unique<TUndoDownstreamSpeedAction>(diagramIndex, node, direction, category);
    case TDownstreamUndoKind::Lanes:
      return std::make_unique<TUndoDownstreamLanesAction>(diagramIndex, node, direction);
    case TDownstreamUndoKind::DownStreamCapacity:
      return std::make_unique<TUndoDownstreamDownStreamCapacityAction>(diagramIndex, node, direction);
    case TDownstreamUndoKind::Volumes:
      return std::make_unique<TUndoDownstreamVolumesAction>(diagramIndex, node, direction);
    case TDownstreamUndoKind::Positions:
      return std::make_unique<TUndoNetworkLayout>();
    case TDownstreamUndoKind::Orientation:
      return std::make_unique<TUndoDownstreamOrientation>(diagramIndex, node);
    case TDownstreamUndoKind::Artery:
      return std::make_unique<TUndoEditDiagram>(diagramIndex);
  }
  // Reached only by a value outside the enumerators. A new kind needs its own case above, or its
  // downstream change would get no undo operation.
  return nullptr;
}

// Only an explicit Yes returns true. Any other result counts as a refusal, and the callers then
// leave the other intersections as they are.
bool askYesNo(const QString& text, int help) {
  MessageRequest q;
  q.type = mtConfirmation;
  q.buttons = mbYesNo | btn(mbHelp);
  q.helpContext = help;
  q.text = text;
  return messageSink().ask(q) == mrYes;
}

// The heading word of a direction at the intersection ("North", "Right", ...).
QString heading(ArtOrientationIndex orientationOfRight, DirectionIndex d) {
  // An orientation outside the table falls back to OrRight, which keeps the index into
  // CompassTable in range.
  const int o = orientationOfRight < kArtOrientationCount ? orientationOfRight : OrRight;
  return QString::fromLatin1(ArtOrientationNames[CompassTable[o][d]]);
}

// Intersections after node in direction d (DIRight: next, DILeft: previous).
template <class F>
void walkDownstream(IntersectionLink* node, int d, F&& f) {
  // The walk follows raw links, so the step count bounds it should the chain ever lead back on
  // itself. The start node is not handed to f; the first call gets its neighbour.
  const int limit = TotalIntersectionCount();
  int steps = 0;
  for (IntersectionLink* n = node->NextIntersect[d]; n && steps <= limit; n = n->NextIntersect[d], ++steps) f(*n);
}

// The model holds the distance in the displayed unit, so the stored feet go through the same
// conversion before the comparison, instead of the edited value being turned back into feet.
bool sameDisplayedDistance(const TIntersectionEditModel& model, float feet) {
  return DisplayDistance(feet, model.Units().DistanceUnit) == model.Values.Distance;
}

}  // namespace

// Reads only; it must run while the records still hold the old values, since after SaveControls
// there would be little left to differ. The node must not be null, which ApplyChanges checks
// beforehand. Orientation is not decided here, because it depends on an answer the user gives
// later.
TIntersectionChanges ComputeIntersectionChanges(const TIntersectionEditModel& model) {
  TIntersectionChanges c;
  const IntersectionLink& node = *model.Node();
  const TIntersectStaticRecord& st = node.IntersectionParameters->Static;
  // The cast is there because CurrentPlanOf is called with a non-const node; the plan is bound to
  // a const reference and only read.
  const TIntersectTimingPlanRecord& plan = CurrentPlanOf(const_cast<IntersectionLink&>(node));
  const TIntersectionWideStaticRecord& w = st.IntersectionWide;
  const TIntersectionWideTimingPlanRecord& p = plan.IntersectionWide;
  const TIntersectionEditValues& v = model.Values;

  c.ID = v.IDNumber != w.IDNumber;
  c.Distance = !sameDisplayedDistance(model, w.Distance);
  // Covers both arterial approaches, even one that is not served, unlike the per-direction
  // DownstreamSaturation flags set further down. This one decides whether the maximum capacity is
  // calculated again.
  for (int d = 0; d < kArterialDirectionCount; ++d)
    c.DownstreamSaturationAny |= v.DownStreamCapacity[d] != st.ApproachData[d].ApproachWide.DownStreamCapacity;
  // The user-specified length is compared only when that mode is chosen, since it has no bearing
  // on the others. A plan stored as UncoordinatedImpliedCL counts as changed on every apply, even
  // when the editor's mode is the same.
  c.Cycle = v.AdjustedCycle != p.AdjustedCycle ||
            (v.AdjustedCycle == UncoordinatedSpecifiedCL &&
             std::fabs(v.UserSpecifiedCycleLength - p.UserSpecifiedCycleLength) > kSameCycleTolerance) ||
            p.AdjustedCycle == UncoordinatedImpliedCL;
  c.Offset = v.Offset != p.Offset;
  // Item 0 means no override and item n stands for unit n - 1. With the flag set and unit 1
  // stored, item 2 is unchanged, item 1 is a change of unit and item 0 is a removed override. With
  // the flag clear, item 0 is unchanged whatever unit is still stored.
  auto unitChanged = [&](int item, uint8_t flag, CycFracUnitIndex unit) {
    const bool overrides = (w.IntersectionOverrides & flag) != 0;
    return (item > 0) != overrides || (item > 0 && item - 1 != int(unit));
  };
  c.OffsetUnit = unitChanged(v.OffsetUnitItem, kOverrideOffsetUnit, w.OverridingOffsetUnit);
  c.SplitUnit = unitChanged(v.SplitUnitItem, kOverrideSplitUnit, w.OverridingSplitUnit);
  c.Reference = v.OffsetReference != p.OffsetReference || v.OffsetForSideStreet != bool(p.OffsetForSideStreet);
  for (int d = 0; d < kDirectionCount; ++d) {
    c.LeftPhase |= v.LeftPhaseSeq[d] != plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
    for (int m = 0; m < kMovementCount; ++m) {
      // A split is compared only where SplitControlExists says the movement has a split control;
      // differences elsewhere are not counted.
      if (SplitControlExists(DirectionIndex(d), MovementIndex(m)))
        c.Splits |= v.Split[d][m] != plan.ApproachData[d].MovementData[m].Split;
      const TMovementStaticRecord& sm = st.ApproachData[d].MovementData[m];
      const TMovementTimingPlanRecord& pm = plan.ApproachData[d].MovementData[m];
      // The byte comparison takes in the whole static record without naming its fields, so a field
      // added to the record is covered too. The phase number is compared on its own because the
      // model keeps it in a separate array.
      c.Movements |= v.PhaseNumber[d][m] != sm.PhaseNumber ||
                     std::memcmp(&v.MovementStatic[d][m], &sm, sizeof(TMovementStaticRecord)) != 0 ||
                     v.SplitFlexibility[d][m] != pm.SplitFlexibility ||
                     v.MovementTimingOptions[d][m] != pm.MovementTimingOptions;
    }
  }
  c.OneWay = OneWayItemOf(p.OneWayDeniedDirection) != v.OneWayItem;
  c.ExclusiveDirection = ExclusiveItemOf(w.ExclusiveDirection) != v.ExclusiveItem;

  for (int d = 0; d < kArterialDirectionCount; ++d) {
    const TApproachStaticRecord& sa = st.ApproachData[d];
    const TApproachTimingPlanRecord& pa = plan.ApproachData[d];
    // The artery's lanes are drawn to scale on the network view.
    for (int g = 0; g < kLaneGroupCount; ++g)
      c.Lanes[d] |= v.NumOfLanes[d][g] != sa.LaneGroupData[g].NumOfLanes ||
                    std::fabs(double(v.LaneGroupStatic[d][g].AverageWidth) - sa.LaneGroupData[g].AverageWidth) > 0.1;
    // The lane flags above are set before this skip, so they also hold for an approach that is not
    // served. The flags below stay false for it, and no downstream question follows from them.
    if (model.GetApproachDesignation(DirectionIndex(d)) == 1) continue;
    // The first intersection of a direction starts its bands whatever the action.
    const bool first = node.NextIntersect[d == DIRight ? 1 : 0] == nullptr;
    // The extra 1e-4 absorbs the rounding of singles: 30.1 is stored as about 30.1000004, so its
    // difference from 30 is just over 0.1 but still under 0.1001 and does not count.
    for (int k = 0; k < kSpeedCategoryCount; ++k) {
      // Stored speeds are singles: a change of 0.1 mph must not count through their rounding.
      c.Speed[d][k] =
          std::fabs(double(v.SpeedValues[k][d]) - pa.ApproachWide.BandSpeed[k]) > kSameSpeedTolerance + 1e-4;
      const BandActionIndex now = v.BandParameterValues[k][d][BSThrough].Action;
      const BandActionIndex was = plan.BandParameter[k][d][BSThrough].Action;
      // Where no intersection lies upstream, a switch between two actions that are not BAStop is
      // ignored; a switch to or from BAStop still counts.
      c.BandAction[d][k] = now != was && (!first || now == BAStop || was == BAStop);
    }
    c.QueueLaneGroup[d] = v.QueueLaneGroup[d] != sa.ApproachWide.QueueLaneGroup;
    c.ThroughLanes[d] = v.NumOfLanes[d][Thru] != sa.LaneGroupData[Thru].NumOfLanes;
    c.DownstreamSaturation[d] = v.DownStreamCapacity[d] != sa.ApproachWide.DownStreamCapacity;
    c.ThroughVolume[d] = v.Volume[d][Thru] != pa.LaneGroupData[Thru].Volume;
  }
  return c;
}

// Without a route or node it returns flags that are all false, writes nothing and leaves
// deltaOffsetSec as it was.
TIntersectionChanges ApplyChanges(TIntersectionEditModel& model, double& deltaOffsetSec) {
  TDiagramRoute* route = model.Route();
  IntersectionLink* node = model.Node();
  TIntersectionChanges c;
  if (!route || !node) return c;
  const int diagramIndex = Diagrams().IndexOf(route);
  ArterialRecord& artery = route->ArterialParameters;
  TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  TIntersectTimingPlanRecord& plan = CurrentPlanOf(*node);

  // One Undo takes back the apply with every value it carried downstream.
  TUndoGroup step;
  // Added before anything is written. The operations for downstream values join the same group
  // later, each before its own walk overwrites the neighbours.
  step.Add(std::make_unique<TUndoEditIntersection>(diagramIndex, node));

  // The flags, the old timings and the old orientation are all taken here, ahead of SaveControls.
  // Moving any of them below it would compare the new values with themselves.
  c = ComputeIntersectionChanges(model);
  // The timings as they were: a node run by the same controller follows the
  // phases the edit changes.
  TIntersectionTimings before = TimingsOf(*node);
  const ArtOrientationIndex orientationBefore = GetOrientationOfRightAt(artery, st);

  bool rebuildNetwork = false;
  if (c.Distance) {
    // Positions on one line (always so while unplaced) came from the
    // distances: the network view places the artery again. An artery on its
    // own without a measured signal is laid out from its distances as a whole
    // (its neighbours' old spacing would otherwise squeeze the edited one in
    // between them); otherwise only the edited intersection moves.
    MakeIntersectionLinks();
    // Equal X means one vertical line, equal Y one horizontal line, and positions that are all
    // unplaced pass as equal too. An artery with a single intersection satisfies both tests.
    bool sameX = true, sameY = true, anchored = false;
    const float x = st.IntersectionWide.XNtwrk, y = st.IntersectionWide.YNtwrk;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      sameX &= n->IntersectionParameters->Static.IntersectionWide.XNtwrk == x;
      sameY &= n->IntersectionParameters->Static.IntersectionWide.YNtwrk == y;
      const IntersectionLink* linked = n->NextLinkedIntPtr[LTEverything];
      // A node whose link leads back to itself has no other instance and does not anchor the
      // artery.
      anchored = anchored || (linked && linked != n) || IntersectionEditHost().AverageGPSPosition(*route, n);
    }
    if (sameX || sameY) {
      if (anchored) {
        // Only the edited intersection is marked for placing again, so the linked or measured ones
        // keep their positions.
        st.IntersectionWide.XNtwrk = kUnplacedPosition;
      } else {
        // The undo of the layout is added before the loop overwrites the positions of the whole
        // artery.
        step.Add(downstreamUndoOf(TDownstreamUndoKind::Positions, diagramIndex, scDesignSpeed, DIRight, node));
        for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
          n->IntersectionParameters->Static.IntersectionWide.XNtwrk = kUnplacedPosition;
      }
      // The rebuild is put off until the new distance has been saved and the direction question
      // answered.
      rebuildNetwork = true;
    }
    route->DgmState |= kDgmStateLayoutChanged;
  }

  // From here on st and plan hold the new values; the old ones survive only in before,
  // orientationBefore and the change flags.
  model.SaveControls(st, plan);
  // The controller's other nodes take the plans Set V/C Splits gave them
  // with this one's, while it is still the plan edited.
  const std::vector<ControllerVCSplits::Member> controllerPlans = model.PendingControllerPlans(plan);

  // Is the forward direction set the wrong way round?
  {
    const ArtOrientationIndex now = GetOrientationOfRightAt(artery, st);
    // The first guess uses the artery alone: the intersection points exactly opposite to it. The
    // second condition matters only for an orientation that is its own opposite in the table,
    // which must not raise a doubt.
    bool doubt = now == OppositeOrientation[artery.ArterialWide.OrientationOfRight] &&
                 artery.ArterialWide.OrientationOfRight != now;
    QString reason = QStringLiteral("forward direction of the diagram");
    // With measured positions for this node and a neighbour, the geometry replaces the first guess
    // in either direction, so it can also clear a doubt.
    if (IsCompassOrientation(now) && IntersectionEditHost().AverageGPSPosition(*route, node)) {
      IntersectionLink* other = node->NextIntersect[0];
      double sign = 1;
      // The last intersection has no next one, so the previous one is used. It lies behind the
      // node, hence the reversed sign.
      if (!other) {
        other = node->NextIntersect[1];
        sign = -1;
      }
      if (other && IntersectionEditHost().AverageGPSPosition(*route, other)) {
        reason = QStringLiteral("geographic coordinates");
        // A degree of longitude shrinks with the cosine of the latitude, so the scaling makes dx
        // and dy comparable.
        const double dx = std::cos(node->AvgLatitude) * (other->AvgLongitude - node->AvgLongitude);
        const double dy = other->AvgLatitude - node->AvgLatitude;
        const double length = std::sqrt(dx * dx + dy * dy);
        double along = 0;
        switch (now) {
          case North:
            along = dy;
            break;
          case South:
            along = -dy;
            break;
          case East:
            along = dx;
            break;
          default:
            along = -dx;
            break;
        }
        // With North set and the next intersection at dx 0.0001, dy -0.0002, the length is about
        // 0.000224 and the cosine about -0.89, below -0.7, so the question is asked. Two
        // coinciding positions give no direction and so no doubt.
        doubt = length > 0 && along * sign / length <= kUnlikelyDirectionCosine;
      }
    }
    if (doubt &&
        askYesNo(Format(QStringLiteral("The forward direction from this intersection to the next is set to %s, but "
                                       "this seems unlikely based on the %s.\r\nIs this is a mistake?\r\nThat is, "
                                       "would you like to change the forward direction to %s instead?"),
                        {QString::fromLatin1(ArtOrientationNames[now]), reason,
                         QString::fromLatin1(ArtOrientationNames[OppositeOrientation[now]])}),
                 kForwardDirectionHelp)) {
      const ArtOrientationIndex opposite = OppositeOrientation[now];
      // A corrected direction that equals the artery's is stored as OrRight instead of a compass
      // value. With the artery at North and the intersection at South, Yes stores OrRight; with
      // the artery at East and the intersection at North, it stores South.
      st.IntersectionWide.LocalOrientationOfRight =
          opposite == artery.ArterialWide.OrientationOfRight ? OrRight : opposite;
    }
  }
  const ArtOrientationIndex orientationAfter = GetOrientationOfRightAt(artery, st);
  // Decided only after the question, so a correction that restores the old direction is no change
  // and leads to no downstream offer.
  c.Orientation = IsCompassOrientation(orientationAfter) && orientationAfter != orientationBefore;

  if (c.OneWay || c.ExclusiveDirection) route->PathShapeChanged();
  if (rebuildNetwork) NetworkViewServices().RebuildNetwork(true);
  if (c.Cycle) emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes);

  // The horizontal scale is adapted only when it is automatic and the intersection has a previous
  // one.
  if (c.Distance && route->DiagramStatic.AutoHScale && node->NextIntersect[1]) {
    ResetHScale(*route, route->CharacterFont, route->DiagramStatic);
    ResetFirstDistance(*route);
    SynchronizeTheScales(route);
  }

  // ID numbers downstream.
  if (c.ID && node->NextIntersect[0] &&
      node->NextIntersect[0]->IntersectionParameters->Static.IntersectionWide.IDNumber == 0) {
    // Within this block step is the ID increment and hides the undo group of the same name.
    int step = 0;
    const int32_t id = st.IntersectionWide.IDNumber;
    const QString question =
        Format(QStringLiteral("You have changed the ID number to %d.\r\nWould you like to set all unset ID numbers "
                              "further downstream to this new number incremented (or decremented) at each "
                              "intersection?"),
               {id});
    if (IntersectionEditHost().AskIDIncrement(question, step)) {
      int64_t running = id;
      bool warned = false;
      walkDownstream(node, 0, [&](IntersectionLink& n) {
        // The number advances at every intersection, also at one that keeps its own ID. With ID
        // 10, step 5 and downstream IDs 0, 40, 0, the result is 15, 40, 25.
        running += step;
        int32_t& nid = n.IntersectionParameters->Static.IntersectionWide.IDNumber;
        if (nid != 0) return;
        if (running < 1) {
          // With ID 20 and step -10 the next intersection gets 10 and the one after would get 0,
          // so it stays unset. The warning appears once, naming the first intersection left out.
          if (!warned)
            MessageDlg(Format(QStringLiteral("The ID number for %s and downstream intersections is being left at 0 "
                                             "because decrementing them would otherwise result in negative ID "
                                             "numbers."),
                              {n.IntersectionParameters->NameOfIntAndID()}),
                       mtWarning, btn(mbOK) | btn(mbHelp), kIDHelp);
          warned = true;
          return;
        }
        // The running number is 64 bits wide, so a long chain or a large step cannot overflow
        // before the cap is applied.
        nid = int32_t(std::min<int64_t>(running, kMaxIDNumber));
        SyncTightLinkedIntersects(route, &n);
      });
    }
  }

  // Called after the user has agreed and before the walk, so a refused offer leaves no operation
  // in the group.
  auto pushDownstream = [&](TDownstreamUndoKind kind, TSpeedCategoryIndex k, DirectionIndex d) {
    step.Add(downstreamUndoOf(kind, diagramIndex, k, d, node));
  };
  const ArtOrientationIndex o = orientationAfter;

  // Speeds downstream.
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    if (!node->NextIntersect[d]) continue;
    for (int k = 0; k < kSpeedCategoryCount; ++k) {
      if (!c.Speed[d][k]) continue;
      // The speed just saved, in mph. It is carried in that unit; the conversion to the user's
      // unit serves only the text of the question.
      const float mph = plan.ApproachData[d].ApproachWide.BandSpeed[k];
      const SpeedUnitIndex unit = model.Units().SpeedUnit;
      // Format counts its arguments from 0, so %1:s repeats the category name and the letter after
      // it makes the plural. Keep the order of the arguments when changing the text.
      if (!askYesNo(Format(QStringLiteral("You have changed the %sbound downstream %s to %.1f %s.\r\nWould you like "
                                          "to set all %1:ss further downstream to this new %1:s?"),
                           {heading(o, DirectionIndex(d)), QString::fromLatin1(SpeedCategoryNames[k]),
                            mph * SpeedFactorOf(unit), SpeedUnitAbbreviation(unit)}),
                    kSpeedHelp))
        continue;
      pushDownstream(TDownstreamUndoKind::Speed, TSpeedCategoryIndex(k), DirectionIndex(d));
      walkDownstream(node, d, [&](IntersectionLink& n) {
        CurrentPlanOf(n).ApproachData[d].ApproachWide.BandSpeed[k] = mph;
        SyncTightLinkedIntersects(route, &n);
      });
    }
  }
  // The design speed is notified as 0 and every other category as its index plus 7, so category 1
  // gives 8. One call covers both directions.
  if (c.Speed[DIRight][scDesignSpeed] || c.Speed[DILeft][scDesignSpeed]) route->NotifySpeedChanged(0);
  for (int k = 1; k < kSpeedCategoryCount; ++k)
    if (c.Speed[DIRight][k] || c.Speed[DILeft][k]) route->NotifySpeedChanged(k + 7);

  // Lanes and downstream saturation flows downstream.
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    if (!node->NextIntersect[d]) continue;
    const QString bound = heading(o, DirectionIndex(d));
    // The lane count comes before the saturation flow, because carrying lanes also sets the flow.
    // When both have changed, the flow question is not asked, even if the lane question is
    // declined.
    if (c.ThroughLanes[d]) {
      const uint16_t lanes = st.ApproachData[d].LaneGroupData[Thru].NumOfLanes;
      if (askYesNo(Format(QStringLiteral("You have changed the number of %sbound through lanes to %d.\r\nWould you "
                                         "like to set all through lanes further downstream to the new number?"),
                          {bound, int(lanes)}),
                   kLanesHelp)) {
        pushDownstream(TDownstreamUndoKind::Lanes, scDesignSpeed, DirectionIndex(d));
        walkDownstream(node, d, [&](IntersectionLink& n) {
          TApproachStaticRecord& a = n.IntersectionParameters->Static.ApproachData[d];
          a.LaneGroupData[Thru].NumOfLanes = lanes;
          // The flow comes from each intersection's own ideal rate: 1900 with 3 lanes gives 5700.
          // The product is formed in 64 bits and capped at 65535, the most the 16-bit field holds,
          // so 1900 with 40 lanes stores 65535 instead of wrapping.
          a.ApproachWide.DownStreamCapacity =
              uint16_t(std::min<int64_t>(int64_t(a.LaneGroupData[Thru].IdealSaturationFlow) * lanes, 65535));
          SyncTightLinkedIntersects(route, &n);
        });
      }
    } else if (c.DownstreamSaturation[d]) {
      const uint16_t flow = st.ApproachData[d].ApproachWide.DownStreamCapacity;
      if (askYesNo(Format(QStringLiteral("You have changed the %sbound downstream saturation flow to %d vph.\r\nWould "
                                         "you like to set all downstream saturation flows further downstream to the "
                                         "new number?"),
                          {bound, int(flow)}),
                   kVolumeHelp)) {
        pushDownstream(TDownstreamUndoKind::DownStreamCapacity, scDesignSpeed, DirectionIndex(d));
        walkDownstream(node, d, [&](IntersectionLink& n) {
          n.IntersectionParameters->Static.ApproachData[d].ApproachWide.DownStreamCapacity = flow;
          SyncTightLinkedIntersects(route, &n);
        });
      }
    }
  }

  // Through volumes downstream.
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    if (!node->NextIntersect[d] || !c.ThroughVolume[d]) continue;
    const uint16_t volume = plan.ApproachData[d].LaneGroupData[Thru].Volume;
    if (!askYesNo(Format(QStringLiteral("You have changed the %sbound through volume to %d.\r\nWould you like to set "
                                        "all through volumes further downstream to the new number?"),
                         {heading(o, DirectionIndex(d)), int(volume)}),
                  kVolumeHelp))
      continue;
    pushDownstream(TDownstreamUndoKind::Volumes, scDesignSpeed, DirectionIndex(d));
    walkDownstream(node, d, [&](IntersectionLink& n) {
      // Volumes belong to a timing plan, so only the current plan of each intersection is changed.
      CurrentPlanOf(n).ApproachData[d].LaneGroupData[Thru].Volume = volume;
      SyncTightLinkedIntersects(route, &n);
    });
  }

  // Band actions and queue lane groups downstream.
  bool bandActionChanged = false;
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    for (int k = 0; k < kSpeedCategoryCount; ++k)
      if (c.BandAction[d][k]) {
        // No question is asked at this point, unlike for the values above. The flag is kept for
        // the network view refresh at the end.
        PropagateThroughBandActionDownstream(route, node, TSpeedCategoryIndex(k), d);
        bandActionChanged = true;
      }
    if (c.QueueLaneGroup[d]) PropagateQueueLaneGroupDownstream(route, node, d);
  }

  // The forward direction downstream.
  if (c.Orientation) {
    const QString told = Format(QStringLiteral("You have changed the forward direction to %s.\r\n"),
                                {QString::fromLatin1(ArtOrientationNames[orientationAfter])});
    bool arteryTaken = false;
    // An artery without a compass direction is offered first. Once it has taken the direction, the
    // offer to set each intersection downstream is dropped.
    if (!IsCompassOrientation(artery.ArterialWide.OrientationOfRight) &&
        askYesNo(told + QStringLiteral("Would you like to set arterial forward direction, which is not yet specified, "
                                       "to match?"),
                 kForwardDirectionHelp)) {
      pushDownstream(TDownstreamUndoKind::Artery, scDesignSpeed, DIRight);
      artery.ArterialWide.OrientationOfRight = st.IntersectionWide.LocalOrientationOfRight;
      arteryTaken = true;
    }
    if (!arteryTaken && askYesNo(told + QStringLiteral("Would you like to set the forward direction at all "
                                                       "intersections further downstream to match?"),
                                 kForwardDirectionHelp)) {
      // The local value is copied as stored, not the resolved direction, so an intersection
      // holding OrRight passes on OrRight.
      const ArtOrientationIndex local = st.IntersectionWide.LocalOrientationOfRight;
      pushDownstream(TDownstreamUndoKind::Orientation, scDesignSpeed, DIRight);
      walkDownstream(node, 0, [&](IntersectionLink& n) {
        n.IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight = local;
        SyncTightLinkedIntersects(route, &n);
      });
    }
  }

  if (c.Lanes[DIRight] || c.Lanes[DILeft]) route->PathShapeChanged();
  route->RedrawDiagram();
  MakeIntersectionLinks();

  // The offset change reaches the linked instances first. The snapshot of the old timings is then
  // shifted by the same amount, so the controller step below does not take this shift for a
  // difference.
  if (deltaOffsetSec != 0) {
    IncLinkedOffsets(node, route, false, deltaOffsetSec);
    // The linked instances moved with it: against them, it stood so before.
    const size_t current = size_t(Doc().currentTimingPlanIndex());
    // A negative plan index becomes a huge number as size_t and fails this test as well.
    if (current < before.TimingPlan.size()) {
      TIntersectTimingPlanRecord& was = before.TimingPlan[current];
      const double cycle = GetLocalCycleLength(artery, before.Static, was, Doc().currentTimingPlan().CycleLength);
      // Offsets are stored as percent of the cycle: 6 seconds in a cycle of 120 add 5, so 30
      // becomes 35. A cycle of zero would divide by zero and is skipped.
      if (cycle > 0)
        was.IntersectionWide.Offset =
            NormalizedPercentField(float(double(was.IntersectionWide.Offset) + deltaOffsetSec * 100.0 / cycle));
    }
    // Cleared so that the next apply does not carry the same change again.
    deltaOffsetSec = 0;
  }
  SyncTightLinkedIntersects(route, node);
  // SyncControllerMembers runs only when KeepControllerRings returns false. Both need the timings
  // from before the edit.
  if (!KeepControllerRings(route, node, before)) SyncControllerMembers(route, node, before);
  // Written after the controller step so that these plans have the last word over it. A member
  // without a current plan is passed over.
  for (const ControllerVCSplits::Member& m : controllerPlans)
    if (TIntersectTimingPlanRecord* p = CurrentPlanOf(static_cast<const IntersectionLink*>(m.Node))) {
      *p = m.Plan;
      SyncTightLinkedIntersects(m.Route, m.Node);
    }
  emit ChangeNotifier().DiagramChanged(route, DiagramChange::Bands);
  if (c.DownstreamSaturationAny) CalculateMaximumCapacity();
  emit ChangeNotifier().IntersectionChanged(route, -1, IntersectionChange::Listed);

  bool anySpeed = false;
  for (int d = 0; d < kArterialDirectionCount; ++d)
    for (int k = 0; k < kSpeedCategoryCount; ++k) anySpeed |= c.Speed[d][k];
  // Changes confined to movement records, the queue lane group or the downstream saturation flow
  // do not cause a repaint here. Band actions count through bandActionChanged.
  if (c.ID || c.OneWay || c.ExclusiveDirection || c.Distance || c.Cycle || c.Offset || c.OffsetUnit || c.Reference ||
      c.ThroughLanes[DIRight] || c.ThroughLanes[DILeft] || c.ThroughVolume[DIRight] || c.ThroughVolume[DILeft] ||
      c.Splits || c.LeftPhase || c.SplitUnit || anySpeed || bandActionChanged)
    NetworkViewServices().InvalidateNetworkView();

  DocumentContext::instance().DocumentSaved = false;
  // Comes last because the answers above may have altered what was saved, such as the forward
  // direction.
  model.LoadIntersection();
  return c;
}
