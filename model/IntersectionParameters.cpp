/*
 * Builds the default data of a new intersection and answers two small queries on it. The
 * constructors form a chain: the one without preferences reads the global ones, the next adds plan
 * defaults, and the tagged one at the bottom fills the static record and sizes the plan list.
 * Static data has to be complete before any plan is defaulted, because the band offsets are worked
 * out from the static record and the plan together. Static record and plans derive their left-turn
 * choice from the same one-way rule and preference, which keeps lanes, phase sequence and splits
 * in agreement.
 */
#include "model/IntersectionParameters.h"

#include "model/GreenBands.h"
#include "model/VoVars.h"

// The one-way rule works on an axis, not on a single approach: the forbidden direction and the one
// opposite it both lose their left-turn phase. If DIRight is forbidden, DIRight and its opposite
// get None and the crossing approaches get preferred.
SequenceIndex DefaultLeftTurnSequence(DirectionIndex d, DirectionIndex oneWayForbiddenDirection,
                                      SequenceIndex preferred) {
  if (d == oneWayForbiddenDirection || OppositeDirection[d] == oneWayForbiddenDirection) return None;
  return preferred;
}

namespace {

// Preference bytes outside their type (a damaged store) fall back to the
// preferences' own defaults rather than leaking into new records.
SequenceIndex validSequence(SequenceIndex s) { return s < kSequenceCount ? s : Lead; }
BandActionIndex validBandAction(BandActionIndex a) { return a < kBandActionCount ? a : BATaper; }
// A damaged artery or diagram record may hold any byte here.
OffsetReferenceIndex validOffsetReference(OffsetReferenceIndex r) {
  return r < kOffsetReferenceCount ? r : BeginThrough;
}

}  // namespace

// The preferences are fetched once here and passed down by reference, so the static record and
// every plan are built from the same set of values.
TIntersectionParameters::TIntersectionParameters(std::span<const TNetworkTimingPlanRecord> networkTimingPlans,
                                                 const ArterialRecord& artRec,
                                                 std::span<const TDiagramTimingPlanRecord> dgmTimingPlan, int artNum,
                                                 int intersection)
    : TIntersectionParameters(networkTimingPlans, artRec, dgmTimingPlan, artNum, intersection,
                              ModelPreferences().Values()) {}

// The delegated constructor finishes before this body starts, so TimingPlan already has one record
// per network plan and Static is filled when the loop hands both to DefaultTimingPlan.
TIntersectionParameters::TIntersectionParameters(std::span<const TNetworkTimingPlanRecord> networkTimingPlans,
                                                 const ArterialRecord& artRec,
                                                 std::span<const TDiagramTimingPlanRecord> dgmTimingPlan, int artNum,
                                                 int intersection, const ModelPreferenceValues& prefs)
    : TIntersectionParameters(TDeferPlanDefaults{}, networkTimingPlans, artRec, dgmTimingPlan, artNum, intersection,
                              prefs) {
  // The diagram may hold fewer plans than the network. With three network plans and two diagram
  // plans, p = 2 passes null, and that plan takes its offset reference from the artery.
  for (size_t p = 0; p < networkTimingPlans.size(); ++p)
    DefaultTimingPlan(TimingPlan[p], Static, artRec, networkTimingPlans[p],
                      p < dgmTimingPlan.size() ? &dgmTimingPlan[p] : nullptr, prefs);
}

// Stops short of plan defaults: the plans are left as zero records, and a caller who picks this
// constructor has to run DefaultTimingPlan on each plan that needs them. The diagram plans are
// accepted only to keep the argument list alike.
TIntersectionParameters::TIntersectionParameters(TDeferPlanDefaults,
                                                 std::span<const TNetworkTimingPlanRecord> networkTimingPlans,
                                                 const ArterialRecord& artRec,
                                                 std::span<const TDiagramTimingPlanRecord> /*dgmTimingPlan*/,
                                                 int artNum, int intersection, const ModelPreferenceValues& prefs) {
  const TArterialWideRecord& art = artRec.ArterialWide;
  const SequenceIndex preferredSeq = validSequence(prefs.LeftPhaseSeq);

  // Left-turn default per approach by the one-way rule.
  SequenceIndex leftTurn[kDirectionCount];
  for (int d = 0; d < kDirectionCount; ++d)
    leftTurn[d] = DefaultLeftTurnSequence(static_cast<DirectionIndex>(d), art.OneWayForbiddenDirection, preferredSeq);

  // Intersection-wide static data.
  TIntersectionWideStaticRecord& wide = Static.IntersectionWide;
  wide.NameOfInt.set(QString::asprintf(kDefaultIntersectionNameFormat, intersection));
  wide.Notes.clear();
  wide.Distance = kDefaultDistance;
  wide.XNtwrk = kUnplacedPosition;
  wide.YNtwrk = kUnplacedPosition;
  // This copy comes from the artery, while a plan record prefers the reference of its diagram
  // plan, so the two can differ from the start.
  wide.StaticOffsetReference = validOffsetReference(art.StaticOffsetReference);
  // Zero stands for no ID; NameOfIntAndID appends the number only when it is above zero.
  wide.IDNumber = 0;
  wide.LocalOrientationOfRight = OrRight;

  // Unlinked: every ring's next member is the intersection itself.
  for (IntersectLinkRecord& link : Static.NextLinkedInt) {
    // Both numbers are 1-based and have to fit 16 bits. Intersection 4 of artery 2 stores 2 and 4
    // in every ring.
    link.NArtery = static_cast<uint16_t>(artNum);
    link.NIntersect = static_cast<uint16_t>(intersection);
  }

  for (int d = 0; d < kDirectionCount; ++d) {
    TApproachStaticRecord& appr = Static.ApproachData[d];
    const bool artery = d == DIRight || d == DILeft;
    // Downstream capacity and queue shown.
    appr.ApproachWide.DownStreamCapacity = artery ? kDefaultArteryDownStreamCapacity : 0;
    appr.ApproachWide.QueueLaneGroup = artery ? 3 : 0;
    // Movement times from the preferences.
    appr.ApproachWide.PermittedLeftTurn = 0;
    appr.ApproachWide.RightTurnOnRed = 0;
    for (int m = 0; m < kMovementCount; ++m) {
      TMovementStaticRecord& mv = appr.MovementData[m];
      mv.MinimumSplit = 0;
      mv.FlashingDontWalkTime = prefs.FlashingDontWalkTime;
      mv.YellowTime = prefs.YellowTime;
      mv.AllRedTime = prefs.AllRedTime;
      mv.StartUpLostTime = prefs.StartUpLostTime;
      mv.AdvanceWarningFlasherLagTime = prefs.AdvanceWarningFlasherLagTime;
      mv.GreenExtensionTime = prefs.GreenExtensionTime;
      mv.PhaseNumber = DefaultPhaseNumber[d][m];
      mv.WalkTime = 0;
    }
    // One through lane, and one left-turn lane where left turns are phased.
    for (int g = 0; g < kLaneGroupCount; ++g) {
      TLaneGroupStaticRecord& lg = appr.LaneGroupData[g];
      lg.IdealSaturationFlow = kDefaultSaturationFlow;
      // The None test has to match the one that sets LeftPhaseSeq and the splits in
      // DefaultTimingPlan; otherwise a plan could phase a left turn that has no lane. Lane groups
      // other than Thru and LftTrn start with no lane.
      lg.NumOfLanes = (g == Thru || (g == LftTrn && leftTurn[d] != None)) ? 1 : 0;
      lg.AverageWidth = kDefaultLaneWidth;
      lg.Grade = 0;
    }
  }

  // One plan record per network plan (zero here; see DefaultTimingPlan),
  // copied from one zero record: constructing each runs a memset per member.
  const TIntersectTimingPlanRecord zero;
  TimingPlan.assign(networkTimingPlans.size(), zero);
}

// Overwrites the whole plan. The Static parameter hides the member of that name, so the result
// depends on the record passed in. A null dgmPlan is allowed.
void TIntersectionParameters::DefaultTimingPlan(TIntersectTimingPlanRecord& plan, const TIntersectStaticRecord& Static,
                                                const ArterialRecord& artRec,
                                                const TNetworkTimingPlanRecord& networkPlan,
                                                const TDiagramTimingPlanRecord* dgmPlan,
                                                const ModelPreferenceValues& prefs) {
  const TArterialWideRecord& art = artRec.ArterialWide;
  const SequenceIndex preferredSeq = validSequence(prefs.LeftPhaseSeq);
  const BandActionIndex preferredAction = validBandAction(prefs.BandAction);
  SequenceIndex leftTurn[kDirectionCount];
  for (int d = 0; d < kDirectionCount; ++d)
    leftTurn[d] = DefaultLeftTurnSequence(static_cast<DirectionIndex>(d), art.OneWayForbiddenDirection, preferredSeq);
  const float postedLimit = DefaultPostedSpeedLimitMph(static_cast<int>(prefs.SpeedUnit));
  const float bicycle = DefaultBicycleSpeedMph();
  // Clearing comes first because the code below does not assign every field: splits of movements
  // other than Through and LeftTurn, and the locked values of through bands, keep what Clear
  // leaves.
  plan.Clear();
  const float cycle = networkPlan.CycleLength;

  plan.IntersectionWide.Offset = 0;
  plan.IntersectionWide.AdjustedCycle = Full;
  plan.IntersectionWide.OneWayDeniedDirection = DIInto;
  // A diagram that lacks the plan (not kept in step) gives the artery's reference.
  plan.IntersectionWide.OffsetReference =
      validOffsetReference(dgmPlan ? dgmPlan->OffsetReference : art.StaticOffsetReference);

  // The width depends on the cycle and the preferences alone, so one value serves the through
  // bands of every speed category and both arterial directions.
  const float throughWidth = DefaultThroughBandWidth(cycle, prefs.StartUpLostTime, prefs.YellowTime, prefs.AllRedTime,
                                                     prefs.GreenExtensionTime);
  for (int c = 0; c < kSpeedCategoryCount; ++c)
    for (int r = 0; r < kArterialDirectionCount; ++r)
      for (int s = 0; s < kBandSourceCount; ++s) {
        BandSourceRecord& band = plan.BandParameter[c][r][s];
        if (s == BSThrough) {
          band.Action = DefaultThroughBandAction(preferredAction, static_cast<TSpeedCategoryIndex>(c));
          band.BandWidth = throughWidth;
        } else {
          // Turning bands start stopped, with fixed offset and width, whatever the preferred band
          // action is; that preference reaches only the through bands.
          band.Action = BAStop;
          band.BandOffset = kDefaultTurningBandOffset;
          band.BandWidth = kDefaultTurningBandWidth;
          band.LockedOffset = 0;
          band.LockedWidth = 0;
        }
        band.Interval = kDefaultBandInterval;
        // The layer equals the speed category index, so both directions and all sources of one
        // category share a layer.
        band.DrawLayer = static_cast<uint8_t>(c);
      }

  for (int d = 0; d < kDirectionCount; ++d) {
    TApproachTimingPlanRecord& appr = plan.ApproachData[d];
    appr.ApproachWide.LeftPhaseSeq = leftTurn[d];
    appr.ApproachWide.PedPhaseSeq = None;
    appr.ApproachWide.PhaseSequenceLock = PL_AllCombosUnlocked;
    // The approach total is 50 either way: 25 + 25 with a phased left turn, or all 50 on Through
    // without one.
    if (leftTurn[d] != None) {
      appr.MovementData[Through].Split = 25;
      appr.MovementData[LeftTurn].Split = 25;
    } else {
      appr.MovementData[Through].Split = 50;
    }
    appr.ApproachWide.BandSpeed[scDesignSpeed] = kDefaultBandSpeed;
    appr.ApproachWide.BandSpeed[scPostedSpeedLimit] = postedLimit;
    appr.ApproachWide.BandSpeed[scBusSpeed] = kDefaultBandSpeed;
    appr.ApproachWide.BandSpeed[scLightRailSpeed] = kDefaultBandSpeed;
    appr.ApproachWide.BandSpeed[scBicycle] = bicycle;
    for (TLaneGroupTimingPlanRecord& lg : appr.LaneGroupData) {
      // With every volume at zero, HasVolumes returns false for a freshly defaulted plan. The
      // multipliers and factors start at 1, not 0, so that they leave a volume unchanged when it
      // is multiplied by them.
      lg.Volume = 0;
      lg.ConflictingPeds = 0;
      lg.VolumeMultiplier = 1;
      lg.PeakHourFactor = 1;
      lg.HeavyVehicles = 0;
      lg.ParkingManeuvers = 0;
      lg.LaneUtilizationFactor = 1;
      lg.Buses = 0;
      lg.DefaultLaneUtilization = 1;
    }
  }

  // The band offsets follow the rest of the plan: they start from its greens.
  ResetNewBandOff(artRec, Static, plan, kAllSpeedCategories, DIRight, cycle);
  ResetNewBandOff(artRec, Static, plan, kAllSpeedCategories, DILeft, cycle);
}

QString TIntersectionParameters::NameOfIntAndID() const {
  QString name = Static.IntersectionWide.NameOfInt.get();
  if (Static.IntersectionWide.IDNumber > 0)
    name += QString::asprintf(kIntersectionIDFormat, Static.IntersectionWide.IDNumber);
  return name;
}

// Stops at the first lane group of any approach whose volume is not zero.
bool TIntersectionParameters::HasVolumes(int timingPlanIndex) const {
  // An index outside the list counts as a plan without volumes: with three plans, -1 and 3 both
  // return false.
  if (timingPlanIndex < 0 || static_cast<size_t>(timingPlanIndex) >= TimingPlan.size()) return false;
  for (const TApproachTimingPlanRecord& appr : TimingPlan[timingPlanIndex].ApproachData)
    for (const TLaneGroupTimingPlanRecord& lg : appr.LaneGroupData)
      if (lg.Volume != 0) return true;
  return false;
}
