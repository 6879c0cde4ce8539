/*
 * Carries one movement's edited timing values to the movements a scope selects, and words the
 * question asked about a changed phase number. ApplyMovementParameters expands the scope into
 * routes, intersections, approaches and movements, gets each intersection's records from the
 * resolver and hands each target to applyToMovement. That function writes the items which pass the
 * include and like-values tests and raises flags for what changed. The flags gather over one
 * intersection, so its green bands are reset after all its movements are written, and linked
 * intersections are synchronised after that.
 */
#include "network/MovementParameters.h"

#include <cstring>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

// The reference leads to one static word, so assigning to the result is what stores the set.
uint16_t& RememberedIncludeSet() {
  static uint16_t set = 0;
  return set;
}

// ArteryScope needs no test here, because it has an effect only when IntersectionScope is already
// nonzero. With all three at 0 the edited movement is the sole target.
bool TMovementParameterScope::LikeEnabled() const {
  return MovementScope != 0 || ApproachScope != 0 || IntersectionScope != 0;
}

namespace {

// The flashing-don't-walk time as a movement keeps it (the records are
// packed: values, never references to their fields).
float fdwOf(const TMovementStaticRecord& m, bool pedestrian) {
  return pedestrian ? m.YellowTime : m.FlashingDontWalkTime;
}
// Writes one field only. For a pedestrian the caller must also zero FlashingDontWalkTime, as
// applyToMovement does.
void setFdwOf(TMovementStaticRecord& m, bool pedestrian, float value) {
  if (pedestrian)
    m.YellowTime = value;
  else
    m.FlashingDontWalkTime = value;
}

// Gathered over all targets of one intersection; a flag once raised stays up until the next
// intersection starts with a fresh set.
struct MovementParamsIntersectionFlags {
  bool StartUp = false;
  bool GreenExtension = false;
  bool Clearance = false;
};

void applyToMovement(const TMovementParametersEdit& e, const TMovementParameterScope& s, bool like,
                     TDiagramRoute* route, IntersectionLink* node, const TMovementTargetRecords& r, DirectionIndex td,
                     MovementIndex tm, MovementParamsIntersectionFlags& flags, TMovementApplyOutcome& out) {
  TMovementStaticRecord& t = r.Static->ApproachData[td].MovementData[tm];
  TMovementTimingPlanRecord& tp = r.Plan->ApproachData[td].MovementData[tm];
  const TMovementStaticRecord& init = e.Initial;
  const TMovementStaticRecord& now = e.Edited;
  const bool editPed = e.Movement == Pedestrian;
  const bool targetPed = tm == Pedestrian;
  // Copies from before any write. They are compared with the records at the end to decide whether
  // this movement changed.
  const TMovementStaticRecord beforeStatic = t;
  const TMovementTimingPlanRecord beforePlan = tp;
  // The like-values test sets the target's present value against the edited movement's initial
  // one. With a minimum split edited from 20 to 25, a target at 20 becomes 25 and a target at 18
  // stays.
  auto take = [&](TMovementParameterItem item, bool equal) { return s.Included(item) && (!like || equal); };

  // A minimum green kept from a UTDF file belongs to the minimum split it
  // came with: a new minimum split drops it, and the minimum green written
  // from then on is the new minimum split less the clearance.
  if (take(mpMinimumSplit, t.MinimumSplit == init.MinimumSplit) && t.MinimumSplit != now.MinimumSplit) {
    t.MinimumSplit = now.MinimumSplit;
    t.MinimumGreen = 0;
  }
  // Each option is compared and copied by its own bit, so the target's other option bits survive.
  static constexpr std::pair<TMovementParameterItem, uint8_t> kOptionItems[] = {
      {mpAllowClearanceViolations, kMovementOptionClearanceOverrides},
      {mpAllowMinSplitViolations, kMovementOptionMinimumSplitOverrides},
      {mpAllowYellowTrapHazards, kMovementOptionYellowTrapAllowed}};
  for (const auto& [item, bit] : kOptionItems)
    if (take(item, (tp.MovementTimingOptions & bit) == (e.InitialPlan.MovementTimingOptions & bit)))
      SetFlag(tp.MovementTimingOptions, bit, (e.EditedPlan.MovementTimingOptions & bit) != 0);
  if (take(mpSplitScalingRule, tp.SplitFlexibility == e.InitialPlan.SplitFlexibility))
    tp.SplitFlexibility = e.EditedPlan.SplitFlexibility;

  // The clearance items that would change, and by how much in all.
  const bool yellowItem = !editPed && !targetPed && take(mpYellow, t.YellowTime == init.YellowTime);
  // All-red and the flasher lag have no second meaning on a pedestrian, so unlike the yellow they
  // are taken for either kind of movement.
  const bool allRedItem = take(mpAllRed, t.AllRedTime == init.AllRedTime);
  const bool awfItem = take(mpAWF, t.AdvanceWarningFlasherLagTime == init.AdvanceWarningFlasherLagTime);
  const bool samePedKind = editPed == targetPed;
  // Under the like-values rule a walk or flashing-don't-walk time passes only between movements of
  // the same kind. Without the rule it crosses kinds, and fdwOf and setFdwOf pick the right field
  // on each side.
  const bool walkItem = s.Included(mpWalk) && (!like || (samePedKind && t.WalkTime == init.WalkTime));
  const bool fdwItem = s.Included(mpFDW) && (!like || (samePedKind && fdwOf(t, targetPed) == fdwOf(init, editPed)));
  // The increase is measured from the target's own values, not from Initial, as the two can differ
  // without the like-values rule. Yellow going from 3 to 4 and all-red from 2 to 1.5 give 0.5.
  double delta = 0;
  if (yellowItem) delta += now.YellowTime - t.YellowTime;
  if (allRedItem) delta += now.AllRedTime - t.AllRedTime;
  if (awfItem) delta += now.AdvanceWarningFlasherLagTime - t.AdvanceWarningFlasherLagTime;
  // With the like-values rule a pedestrian's walk and flashing-don't-walk
  // compare unlike values, so only then are they left out of the increase.
  const bool pedTimesCount = !like || (!editPed && !targetPed);
  if (walkItem && pedTimesCount) delta += now.WalkTime - t.WalkTime;
  if (fdwItem && pedTimesCount) delta += fdwOf(now, editPed) - fdwOf(t, targetPed);
  bool fits = true;
  // The option bits were copied above, so an override granted or withdrawn by this same edit
  // already decides whether the check runs.
  if (delta > 0 && !(tp.MovementTimingOptions & kMovementOptionClearanceOverrides)) {
    // The clearance fields must still hold their old values here, since the increase is added to
    // the clearance computed from them. Any new minimum split and split type are already in the
    // records passed.
    fits = ClearanceTimeOK(route, node, *r.Static, e.NetworkCycle, *r.Plan, td, tm, MovementClearanceTime(t) + delta);
    if (!fits)
      out.Warnings.AddMovement(node->IntersectionParameters->NameOfIntAndID(), route->GetCaption(),
                               route->ArterialParameters, *r.Static, td, tm);
  }
  // Applied when the check passed or the value shrinks; a change of a
  // clearance marks the band widths for resetting.
  auto takeTime = [&](bool item, float present, float value) {
    // When the check fails, the items are judged singly. If yellow 3 to 5 and all-red 2 to 1 do
    // not fit, yellow stays 3 while all-red still drops to 1.
    if (!item || !(fits || value < present)) return false;
    if (present != value) flags.Clearance = true;
    return true;
  };
  if (takeTime(yellowItem, t.YellowTime, now.YellowTime)) t.YellowTime = now.YellowTime;
  if (takeTime(allRedItem, t.AllRedTime, now.AllRedTime)) t.AllRedTime = now.AllRedTime;
  if (takeTime(awfItem, t.AdvanceWarningFlasherLagTime, now.AdvanceWarningFlasherLagTime))
    t.AdvanceWarningFlasherLagTime = now.AdvanceWarningFlasherLagTime;
  if (takeTime(walkItem, t.WalkTime, now.WalkTime)) t.WalkTime = now.WalkTime;
  if (takeTime(fdwItem, fdwOf(t, targetPed), fdwOf(now, editPed))) setFdwOf(t, targetPed, fdwOf(now, editPed));
  // Keeps the pedestrian rule that this field is 0, even when the new time itself was refused.
  if (targetPed && fdwItem) t.FlashingDontWalkTime = 0;

  // Start-up lost time and green extension pass only between vehicle movements; a pedestrian on
  // either side leaves them alone.
  if (!editPed && !targetPed) {
    if (take(mpStartUpLost, t.StartUpLostTime == init.StartUpLostTime) && t.StartUpLostTime != now.StartUpLostTime) {
      t.StartUpLostTime = now.StartUpLostTime;
      flags.StartUp = true;
    }
    if (take(mpGreenExtension, t.GreenExtensionTime == init.GreenExtensionTime) &&
        t.GreenExtensionTime != now.GreenExtensionTime) {
      t.GreenExtensionTime = now.GreenExtensionTime;
      flags.GreenExtension = true;
    }
  }
  // The caller's phase-number filter tests each movement on its own number just before this call,
  // so the new number does not disturb the choice of later targets.
  if (take(mpPhaseNumber, t.PhaseNumber == init.PhaseNumber)) t.PhaseNumber = now.PhaseNumber;

  // A byte comparison, so values rewritten as they were do not count as a change.
  if (std::memcmp(&beforeStatic, &t, sizeof t) != 0 || std::memcmp(&beforePlan, &tp, sizeof tp) != 0)
    out.Changed = true;
}

}  // namespace

TMovementApplyOutcome ApplyMovementParameters(const TMovementParametersEdit& Edit, const TMovementParameterScope& Scope,
                                              const TMovementTargetResolver& Resolve) {
  TMovementApplyOutcome out;
  if (!Edit.Route || !Edit.Node || !Resolve) return out;
  // With a single target the rule is off, so the edit is written whatever the record holds by
  // then.
  const bool like = Scope.LikeEnabled() && Scope.ApplyOnlyLike;
  const bool allIntersections = Scope.IntersectionScope == 1;
  std::vector<TDiagramRoute*> routes;
  if (allIntersections && Scope.ArteryScope == 1)
    for (int i = 0; i < Diagrams().Count(); ++i) routes.push_back(Diagrams().At(i));
  else
    routes.push_back(Edit.Route);
  // Resolved before the loops because directions on other arteries are translated from the edited
  // intersection's orientation.
  const TMovementTargetRecords edited = Resolve(Edit.Route, Edit.Node);
  if (!edited.Static) return out;
  const ArtOrientationIndex editOrientation = GetOrientationOfRightAt(Edit.Route->ArterialParameters, *edited.Static);

  std::vector<DirectionIndex> approaches{Edit.Direction};
  if (Scope.ApproachScope == 1) approaches.push_back(OppositeDirection[Edit.Direction]);
  if (Scope.ApproachScope == 2) approaches = {DIRight, DILeft, DIInto, DIOutof};
  std::vector<MovementIndex> movements{Edit.Movement};
  // Scopes 1 and 2 both start from the full list; scope 2 is narrowed in the loop by each target's
  // phase number.
  if (Scope.MovementScope != 0) movements = {Through, LeftTurn, LagLeftTurn, Pedestrian};

  for (TDiagramRoute* route : routes) {
    std::vector<IntersectionLink*> nodes;
    if (allIntersections)
      for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) nodes.push_back(n);
    else
      nodes.push_back(Edit.Node);
    for (IntersectionLink* node : nodes) {
      const TMovementTargetRecords r = Resolve(route, node);
      if (!r.Static || !r.Plan) continue;
      const ArtOrientationIndex targetOrientation = GetOrientationOfRightAt(route->ArterialParameters, *r.Static);
      // Directions are relative to an artery, so on another route they are translated by compass.
      // If either orientation is not a compass one, the direction is used unchanged.
      const bool translate =
          route != Edit.Route && IsCompassOrientation(editOrientation) && IsCompassOrientation(targetOrientation);
      MovementParamsIntersectionFlags flags;
      const bool changedBefore = out.Changed;
      // Cleared so that it tells about this intersection alone; the earlier result is merged back
      // after the loops.
      out.Changed = false;
      for (DirectionIndex d : approaches) {
        const DirectionIndex td = translate ? LinkedArteryDirection(d, targetOrientation, editOrientation) : d;
        for (MovementIndex m : movements) {
          if (Scope.MovementScope == 2 &&
              r.Static->ApproachData[td].MovementData[m].PhaseNumber != Edit.Initial.PhaseNumber)
            continue;
          applyToMovement(Edit, Scope, like, route, node, r, td, m, flags, out);
        }
      }
      const float cycle = float(Edit.NetworkCycle);
      // A changed start-up time resets band offset and width, while green extension or clearance
      // resets only the width. Both directions are done, whichever approach was edited.
      for (DirectionIndex d : {DIRight, DILeft}) {
        if (flags.StartUp)
          ResetNewBandOff(route->ArterialParameters, *r.Static, *r.Plan, kAllSpeedCategories, d, cycle);
        if (flags.StartUp || flags.GreenExtension || flags.Clearance)
          ResetNewBandWidth(route->ArterialParameters, *r.Static, *r.Plan, kAllSpeedCategories, d, cycle);
      }
      // Comes after the band resets, so that the records are finished when the linked
      // intersections are synchronised.
      if (out.Changed && node != Edit.Node) {
        out.Others.emplace_back(route, node);
        SyncTightLinkedIntersects(route, node);
      }
      out.Changed |= changedBefore;
    }
  }
  return out;
}

QStringList PhaseNumberSharers(const TMovementParametersEdit& Edit, const TMovementParameterScope& Scope,
                               const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan) {
  QStringList list;
  if (!Edit.Route || !Scope.Included(mpPhaseNumber) || Scope.MovementScope == 0) return list;
  if (Edit.Edited.PhaseNumber == Edit.Initial.PhaseNumber) return list;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) {
      if (d == Edit.Direction && m == Edit.Movement) continue;
      if (Static.ApproachData[d].MovementData[m].PhaseNumber != Edit.Initial.PhaseNumber) continue;
      // A movement not in use can still carry the number, so it is dropped before the user is
      // asked about it.
      if (!MovementIsUsed(Edit.Route, Edit.Node, Static, Plan, DirectionIndex(d), MovementIndex(m))) continue;
      list << FullMovementName(Edit.Route->ArterialParameters, Static, DirectionIndex(d), MovementIndex(m), true);
    }
  return list;
}

QString JoinedWithAnd(const QStringList& Items) {
  // value(0) gives an empty string for an empty list, where indexing would be out of range.
  if (Items.size() <= 1) return Items.value(0);
  return QStringList(Items.mid(0, Items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
         Items.last();
}

QString PhaseNumberQuestion(int Number, const QStringList& Sharers, const QString& MovementScopeItem) {
  // The number and the joined names must stay in the order of %d and %s. The last argument comes
  // from the scope list itself, so the advice quotes the same wording the user can choose.
  return Format(QStringLiteral("You have changed the phase number to %d, and the applicability settings will apply "
                               "this change to %s, changing the phase number there as well.\n\nMake the change "
                               "anyway?"),
                {Number, JoinedWithAnd(Sharers)}) +
         Format(QStringLiteral("\n\nClick \"No\" if you want the new phase number to apply to just this movement, "
                               "then before clicking OK, change the applicability settings box from \"%s\" to "
                               "\"%s\"."),
                {MovementScopeItem, QString::fromLatin1(kApplyMovementItems[0])});
}
