/*
 * Works out the figures shown for one lane group (caption, highest lane volume, adjustment
 * factors) and copies an edited lane group's inputs onto a chosen range of others. The highest
 * lane volume and the lane utilization factor are two forms of one value, converted each way from
 * the group volumes and lanes that GetLanesInGroups gives. Applying walks arteries, then
 * intersections, approaches and lane groups, and leaves the item-by-item decision to
 * applyToLaneGroup. A resolver decides which records stand for a target: writes to the document's
 * own records are followed by syncing, redrawing and the unsaved mark, while writes to a working
 * copy are only reported in the outcome.
 */
#include "network/LaneGroupParameters.h"

#include <cmath>
#include <cstring>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/SaturationFlow.h"
#include "model/VoVars.h"
#include "network/IntersectionEditModel.h"
#include "platform/Delphi.h"

// The set is a function-local static, so callers share one word and a write through the reference
// lasts until the program ends.
uint16_t& RememberedLaneGroupIncludeSet() {
  static uint16_t set = 0;
  return set;
}

// Without CheckedItemsOnly the first item already counts as included, so false means that checked
// items were asked for and no box is ticked.
bool TLaneGroupParameterScope::AnyIncluded() const {
  for (int i = 0; i < kLaneGroupParameterItemCount; ++i)
    if (Included(TLaneGroupParameterItem(i))) return true;
  return false;
}

QString LaneGroupParametersCaption(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                   DirectionIndex Direction, LaneGroupIndex LaneGroup, bool LeftHandDrive) {
  static constexpr const char* kNames[kLaneGroupCount] = {"Through", "Left turn", "Right turn"};
  if (Direction >= kDirectionCount || LaneGroup >= kLaneGroupCount)
    return QString::fromLatin1(kLaneGroupParametersCaption);
  // The model's left-turn group is the turn across opposing traffic.
  LaneGroupIndex named = LaneGroup;
  // Under left-hand drive the turn across opposing traffic is the right turn, so LftTrn is
  // captioned "Right turn" and RghtTrn "Left turn"; Thru keeps its name.
  if (LeftHandDrive && LaneGroup != Thru) named = LaneGroup == LftTrn ? RghtTrn : LftTrn;
  const ArtOrientationIndex heading = CompassTable[ValidOrientationOfRightAt(Arterial, Static)][Direction];
  return QString::fromLatin1(kLaneGroupParametersCaption) +
         Format(QStringLiteral(", %sbound %s"),
                {QString::fromLatin1(HeadingWords[heading]), QString::fromLatin1(kNames[named])});
}

int HighestLaneVolume(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                      DirectionIndex Direction, LaneGroupIndex LaneGroup) {
  LaneGroupValues volumes{}, lanes{};
  GetLanesInGroups(Static, Plan, Direction, volumes, lanes);
  const double factor = GetLaneUtilizationFactor(Plan, lanes, LaneGroup, Direction);
  // Written as !(factor > 0) so that a NaN factor also gives 0. Example: volume 900 on 2 lanes
  // with factor 0.95 gives 900 / 1.9 = 473.7, shown as 474.
  if (lanes[LaneGroup] <= 0 || !(factor > 0)) return 0;
  const double v = std::round(double(volumes[LaneGroup]) / (factor * lanes[LaneGroup]));
  // The range is tested before the cast because converting a double that does not fit an int is
  // undefined.
  return std::isfinite(v) && v < 2147483647.0 ? int(v) : 0;
}

// The inverse of HighestLaneVolume: 900 vehicles on 2 lanes with 500 in the fullest lane give 900
// / (2 x 500) = 0.9. Only the stored factor is written; DefaultLaneUtilization keeps its state.
void TakeHighestLaneVolume(const TIntersectStaticRecord& Static, TIntersectTimingPlanRecord& Plan,
                           DirectionIndex Direction, LaneGroupIndex LaneGroup, int HighestLaneVolume) {
  LaneGroupValues volumes{}, lanes{};
  GetLanesInGroups(Static, Plan, Direction, volumes, lanes);
  const int32_t volume = volumes[LaneGroup];
  // One lane cannot carry more than its whole group, so the lowest factor that can result is 1 /
  // lanes. A group without volume returns here too, since a positive entry exceeds 0.
  if (lanes[LaneGroup] <= 0 || HighestLaneVolume <= 0 || HighestLaneVolume > volume) return;
  Plan.ApproachData[Direction].LaneGroupData[LaneGroup].LaneUtilizationFactor =
      float(double(volume) / (double(lanes[LaneGroup]) * HighestLaneVolume));
}

// One GetLanesInGroups call supplies the lane counts that the bus, lane utilization and parking
// factors share; the volumes it also fills are not used here. Nothing is written to the records.
TLaneGroupFactors LaneGroupFactors(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                                   DirectionIndex Direction, LaneGroupIndex LaneGroup) {
  LaneGroupValues volumes{}, lanes{};
  GetLanesInGroups(Static, Plan, Direction, volumes, lanes);
  TLaneGroupFactors f;
  f.AverageWidth = GetLaneWidthFactor(Static, Direction, LaneGroup);
  f.HeavyVehicles = GetHeavyVehicleFactor(Plan, Direction, LaneGroup);
  f.Grade = GetGradeFactor(Static, Direction, LaneGroup);
  f.Buses = GetBusBlockageFactor(Plan, lanes, Direction, LaneGroup);
  f.CentralBusinessDistrict = GetAreaTypeFactor(Static, Direction, LaneGroup);
  f.LaneUtilization = GetLaneUtilizationFactor(Plan, lanes, LaneGroup, Direction);
  f.Parking = GetParkingLaneFactor(Static, Plan, lanes, LaneGroup, Direction);
  f.PeakHour = PeakHourFactorOf(Plan, Direction, LaneGroup);
  return f;
}

namespace {

// Copies one lane group's items into a target lane group (the records are
// packed: values, never references to their fields).
void applyToLaneGroup(const TLaneGroupParametersEdit& e, const TLaneGroupParameterScope& s, bool like,
                      TDiagramRoute* route, IntersectionLink* node, const TLaneGroupTargetRecords& r, DirectionIndex td,
                      LaneGroupIndex tg, bool& pathShapeChanged) {
  TLaneGroupStaticRecord& t = r.Static->ApproachData[td].LaneGroupData[tg];
  TLaneGroupTimingPlanRecord& tp = r.Plan->ApproachData[td].LaneGroupData[tg];
  const TLaneGroupStaticRecord& init = e.Initial;
  const TLaneGroupTimingPlanRecord& initPlan = e.InitialPlan;
  const TLaneGroupStaticRecord& now = e.Edited;
  const TLaneGroupTimingPlanRecord& nowPlan = e.EditedPlan;
  // Under the like rule a target takes the edit only while it still holds the value the edited
  // group had at the start. With heavy vehicles changed from 2 to 5, a target at 2 becomes 5 and
  // one at 4 stays. Equality is exact, with no tolerance.
  auto take = [&](TLaneGroupParameterItem item, bool equal) { return s.Included(item) && (!like || equal); };

  if (take(lgVolumeMultiplier, tp.VolumeMultiplier == initPlan.VolumeMultiplier))
    tp.VolumeMultiplier = nowPlan.VolumeMultiplier;
  if (take(lgPeakHourFactor, tp.PeakHourFactor == initPlan.PeakHourFactor)) tp.PeakHourFactor = nowPlan.PeakHourFactor;
  if (take(lgHeavyVehicles, tp.HeavyVehicles == initPlan.HeavyVehicles)) tp.HeavyVehicles = nowPlan.HeavyVehicles;
  if (take(lgConflictingPeds, tp.ConflictingPeds == initPlan.ConflictingPeds))
    tp.ConflictingPeds = nowPlan.ConflictingPeds;
  if (take(lgBuses, tp.Buses == initPlan.Buses)) tp.Buses = nowPlan.Buses;
  if (take(lgGrade, t.Grade == init.Grade)) t.Grade = now.Grade;
  // The width difference has to be measured before the assignment below overwrites the old width.
  if (take(lgAverageWidth, t.AverageWidth == init.AverageWidth)) {
    // The artery's lanes are drawn to scale on the network view.
    if (std::fabs(double(t.AverageWidth) - double(now.AverageWidth)) > 0.1 && td <= DILeft) pathShapeChanged = true;
    t.AverageWidth = now.AverageWidth;
  }
  // Parking lane and maneuvers form one item: both must match under the like rule, and both are
  // copied together.
  if (take(lgParkingLane, t.ParkingLane == init.ParkingLane && tp.ParkingManeuvers == initPlan.ParkingManeuvers)) {
    t.ParkingLane = now.ParkingLane;
    tp.ParkingManeuvers = nowPlan.ParkingManeuvers;
  }
  if (take(lgCentralBusinessDistrict, t.CentralBusinessDistrict == init.CentralBusinessDistrict))
    t.CentralBusinessDistrict = now.CentralBusinessDistrict;
  // The flag and its factor are compared as a pair, so a target with the same flag but another
  // factor is not like.
  if (take(lgDefaultLaneUtilization, tp.DefaultLaneUtilization == initPlan.DefaultLaneUtilization &&
                                         tp.LaneUtilizationFactor == initPlan.LaneUtilizationFactor)) {
    tp.DefaultLaneUtilization = nowPlan.DefaultLaneUtilization;
    // A factor belongs to its own lane group's lanes and volume: it goes
    // elsewhere only where it counts instead of the default.
    const bool edited = route == e.Route && node == e.Node && td == e.Direction && tg == e.LaneGroup;
    // With the default chosen, another lane group receives the flag but keeps its own stored
    // factor.
    if (!nowPlan.DefaultLaneUtilization || edited) tp.LaneUtilizationFactor = nowPlan.LaneUtilizationFactor;
  }
}

}  // namespace

TLaneGroupApplyOutcome ApplyLaneGroupParameters(const TLaneGroupParametersEdit& Edit,
                                                const TLaneGroupParameterScope& Scope,
                                                const TLaneGroupTargetResolver& Resolve) {
  TLaneGroupApplyOutcome out;
  if (!Edit.Route || !Edit.Node || Edit.Direction >= kDirectionCount || Edit.LaneGroup >= kLaneGroupCount) return out;
  const TLaneGroupTargetResolver resolve = Resolve ? Resolve : [](TDiagramRoute*, IntersectionLink* n) {
    return TLaneGroupTargetRecords{&n->IntersectionParameters->Static, &CurrentPlanOf(*n)};
  };
  // With nothing but the edited lane group in scope the like rule is off, so the edit goes in
  // whatever the records now hold.
  const bool like = Scope.LikeEnabled() && Scope.ApplyOnlyLike;
  const bool allIntersections = Scope.IntersectionScope == 1;
  std::vector<TDiagramRoute*> routes;
  if (allIntersections && Scope.ArteryScope == 1)
    for (int i = 0; i < Diagrams().Count(); ++i) routes.push_back(Diagrams().At(i));
  else
    routes.push_back(Edit.Route);
  const TLaneGroupTargetRecords edited = resolve(Edit.Route, Edit.Node);
  if (!edited.Static) return out;
  const ArtOrientationIndex editOrientation = GetOrientationOfRightAt(Edit.Route->ArterialParameters, *edited.Static);

  std::vector<DirectionIndex> approaches{Edit.Direction};
  if (Scope.ApproachScope == 1) approaches = {DIRight, DILeft, DIInto, DIOutof};
  std::vector<LaneGroupIndex> groups{Edit.LaneGroup};
  if (Scope.LaneGroupScope == 1) groups = {Thru, LftTrn, RghtTrn};

  bool documentWritten = false;
  for (TDiagramRoute* route : routes) {
    std::vector<IntersectionLink*> nodes;
    if (allIntersections) {
      // The step count ends the walk even if the chain of links loops back on itself.
      int steps = TotalIntersectionCount();
      for (IntersectionLink* n = route->FirstIntersect[0]; n && steps-- >= 0; n = n->NextIntersect[0])
        nodes.push_back(n);
    } else {
      nodes.push_back(Edit.Node);
    }
    bool pathShapeChanged = false;
    for (IntersectionLink* node : nodes) {
      // Tested before resolving, because the default resolver dereferences the parameters and asks
      // for the current plan.
      if (!node->IntersectionParameters || node->IntersectionParameters->TimingPlan.empty()) continue;
      const TLaneGroupTargetRecords r = resolve(route, node);
      if (!r.Static || !r.Plan) continue;
      // Address identity tells a document record from a working copy.
      const bool inDocument = r.Static == &node->IntersectionParameters->Static;
      // Whole-record copies taken before writing let the memcmp below detect a change in whichever
      // item it falls.
      const TIntersectStaticRecord beforeStatic = *r.Static;
      const TIntersectTimingPlanRecord beforePlan = *r.Plan;
      const ArtOrientationIndex targetOrientation = GetOrientationOfRightAt(route->ArterialParameters, *r.Static);
      // The same direction index can face another compass heading on another artery, so it is
      // translated when both orientations are compass ones; otherwise it is used as it stands.
      const bool translate =
          route != Edit.Route && IsCompassOrientation(editOrientation) && IsCompassOrientation(targetOrientation);
      bool shapeChanged = false;
      for (DirectionIndex d : approaches) {
        const DirectionIndex td = translate ? LinkedArteryDirection(d, targetOrientation, editOrientation) : d;
        for (LaneGroupIndex g : groups) applyToLaneGroup(Edit, Scope, like, route, node, r, td, g, shapeChanged);
      }
      // Listed even when no value changed; Changed tells that apart.
      out.Targets.emplace_back(route, node);
      if (std::memcmp(&beforeStatic, r.Static, sizeof beforeStatic) != 0 ||
          std::memcmp(&beforePlan, r.Plan, sizeof beforePlan) != 0)
        out.Changed = true;
      // A working copy stops here, so its width change neither reshapes the diagram nor marks the
      // document unsaved.
      if (!inDocument) continue;
      documentWritten = true;
      pathShapeChanged |= shapeChanged;
      out.InDocument.emplace_back(route, node);
      // Runs once the node's approaches and lane groups are all written, so linked instances get
      // the finished values.
      SyncTightLinkedIntersects(route, node);
    }
    // Comes before the redraw so that the new path shape is the one drawn.
    if (pathShapeChanged) route->PathShapeChanged();
    if (documentWritten) route->RedrawDiagram();
  }
  // With checked items only and no box ticked nothing was copied, so the saved state stays.
  if (documentWritten && Scope.AnyIncluded()) DocumentContext::instance().DocumentSaved = false;
  return out;
}
