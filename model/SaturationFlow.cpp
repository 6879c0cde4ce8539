/*
 * Turns an approach's lanes, volumes and signal timing into saturation flows for its through, left
 * and right lane groups. GetSatFlows first settles which group owns each shared lane, on this
 * approach and the opposing one, then multiplies the ideal flow per lane by the lanes and the
 * factors. The left-turn factor also needs the timing snapshot, and it can report that a shared
 * lane works as a left-turn lane, which triggers a second computation with reassigned lanes. Last,
 * turn flow carried in the through group may be split off again. The lane-dependent factors expect
 * lanes and volumes as GetLanesInGroups leaves them.
 */
#include "model/SaturationFlow.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/CycleLengths.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

namespace {

// LeadPlusLag counts as both leading and lagging, so the two tests are not opposites; None is
// neither.
bool isLeading(SequenceIndex s) { return s == Lead || s == LeadPlusLag || s == SplitLead; }
bool isLagging(SequenceIndex s) { return s == Lag || s == LeadPlusLag || s == SplitLag; }

const TLaneGroupStaticRecord& groupStatic(const TIntersectStaticRecord& s, DirectionIndex d, LaneGroupIndex g) {
  return s.ApproachData[d].LaneGroupData[g];
}
const TLaneGroupTimingPlanRecord& groupPlan(const TIntersectTimingPlanRecord& p, DirectionIndex d, LaneGroupIndex g) {
  return p.ApproachData[d].LaneGroupData[g];
}
const TMovementStaticRecord& movementStatic(const TIntersectStaticRecord& s, DirectionIndex d, MovementIndex m) {
  return s.ApproachData[d].MovementData[m];
}

int totalLanes(const LaneGroupValues& lanes) { return lanes[Thru] + lanes[LftTrn] + lanes[RghtTrn]; }

// Lost time of a movement: start-up + yellow + all red - green extension.
double lostTime(const TMovementStaticRecord& m) {
  return double(m.StartUpLostTime) + m.YellowTime + m.AllRedTime - m.GreenExtensionTime;
}

// Parking maneuvers and buses of the through group: a turn group whose lanes
// joined it brings its own when the through group has none; the through
// group's own effect is ignored while both turn groups keep their lanes.
struct CurbEffect {
  // Kept apart from the amount because a parking lane with no maneuvers still lowers the capacity
  // in GetParkingLaneFactor.
  bool present = false;
  double amount = 0;
};

CurbEffect throughParking(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                          const LaneGroupValues& Lanes, DirectionIndex d) {
  CurbEffect e;
  if (groupStatic(Static, d, Thru).ParkingLane) {
    if (Lanes[LftTrn] > 0 && Lanes[RghtTrn] > 0) return e;
    e.present = true;
    e.amount = groupPlan(Plan, d, Thru).ParkingManeuvers;
    return e;
  }
  // A turn group with 0 lanes has been merged, so its curb effect moves with it. If both turns
  // were merged, their maneuvers add up.
  for (LaneGroupIndex g : {LftTrn, RghtTrn})
    if (Lanes[g] == 0 && groupStatic(Static, d, g).ParkingLane) {
      e.present = true;
      e.amount += groupPlan(Plan, d, g).ParkingManeuvers;
    }
  return e;
}

double busesOf(const TIntersectTimingPlanRecord& Plan, DirectionIndex d, LaneGroupIndex g) {
  const double b = groupPlan(Plan, d, g).Buses;
  return std::isfinite(b) && b > 0 ? b : 0.0;
}

double throughBuses(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Lanes, DirectionIndex d) {
  const double own = busesOf(Plan, d, Thru);
  // The through group's own buses take precedence over those of merged turn groups; the two are
  // not added together.
  if (own > 0) return (Lanes[LftTrn] > 0 && Lanes[RghtTrn] > 0) ? 0.0 : own;
  double merged = 0;
  for (LaneGroupIndex g : {LftTrn, RghtTrn})
    if (Lanes[g] == 0) merged += busesOf(Plan, d, g);
  return merged;
}

// g, gf and gq after the protected-plus-permitted adjustment: a left turn
// whose permitted part follows its protected phase loses no start-up time.
void adjustTimesForPermittedPlusProtected(const TIntersectTimingPlanRecord& Plan, DirectionIndex d, double Gs,
                                          double tL, double& g, double& gf, double& gq) {
  const DirectionIndex o = OppositeDirection[d];
  const SequenceIndex own = Plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
  const SequenceIndex opp = Plan.ApproachData[o].ApproachWide.LeftPhaseSeq;
  const bool applies =
      (isLeading(own) && opp == None) || (isLeading(own) && isLagging(opp)) ||
      (isLeading(own) && isLeading(opp) &&
       Plan.ApproachData[d].MovementData[LeftTurn].Split > Plan.ApproachData[o].MovementData[LeftTurn].Split);
  if (!applies) return;
  // Gs differs from g only by the start-up lost time and the green extension. The helpers that
  // produce gf and gq end by subtracting tL, so adding it here takes that back, and the clamp
  // holds both within the new g. The inner max keeps the upper bound from falling below 0, which
  // std::clamp requires.
  g = Gs;
  gf = std::clamp(gf + tL, 0.0, std::max(0.0, g));
  gq = std::clamp(gq + tL, 0.0, std::max(0.0, g));
}

}  // namespace

LaneGroupTiming GetLaneGroupTiming(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                   const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  LaneGroupTiming t;
  const double c = GetLocalCycleLength(Arterial, Static, Plan, NetworkCycle, false);
  // Later formulas divide by the cycle, so a NaN, infinite or sub-second result becomes 1 second.
  t.LocalCycle = (std::isfinite(c) && c >= 1) ? c : 1.0;
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian})
      t.Designation[d][m] = GetMovementDesignation(Arterial, Static, Plan, d, m);
    // Only the major sum is kept; the minor one is a required output argument that is dropped.
    double minor = 0;
    GetMajorMinorSplits(Arterial, Static, Plan, d, t.MajorSplit[d], minor);
    t.LargeLeadingLeft[d] = LargeLeadingLeft(Arterial, Static, Plan, NetworkCycle, d);
    // The permitted part's green: the protected left-turn splits themselves,
    // without the through clearances the offset tables add.
    t.LargeLaggingLeft[d] = LargeLaggingLeft(Arterial, Static, Plan, NetworkCycle, d, false);
  }
  return t;
}

int32_t RoundLaneGroupValue(double v) {
  // The range is tested before the cast because converting an out-of-range double to an integer is
  // undefined behavior in C++. In range, 2.5 becomes 2 and 3.5 becomes 4.
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  if (v <= lo) return std::numeric_limits<int32_t>::min();
  if (v >= hi) return std::numeric_limits<int32_t>::max();
  return int32_t(Round(v));
}

double GroupVolume(const TIntersectTimingPlanRecord& Plan, DirectionIndex d, LaneGroupIndex g) {
  const auto& p = groupPlan(Plan, d, g);
  const double v = double(p.Volume) * double(p.VolumeMultiplier);
  return std::isfinite(v) ? v : 0.0;
}

void GetLanesInGroups(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                      DirectionIndex Direction, LaneGroupValues& Volumes, LaneGroupValues& Lanes) {
  const DirectionIndex d = Direction;
  for (LaneGroupIndex g : {Thru, LftTrn, RghtTrn}) {
    Lanes[g] = groupStatic(Static, d, g).NumOfLanes;
    Volumes[g] = RoundLaneGroupValue(GroupVolume(Plan, d, g));
  }

  // A shared right-turn lane goes with the movement that loads it more.
  if (groupStatic(Static, d, RghtTrn).Shared && Lanes[Thru] + Lanes[RghtTrn] > 1) {
    // The more-than-one-lane test above keeps this divisor at 1 or more. With two through lanes
    // and no right lane, volumes of 800 and 300 compare as 800/1 against 300/1, so both lanes stay
    // with the through group. With 900 right turns the else branch gives one of the lanes to the
    // right group.
    const double thruPerLane = GroupVolume(Plan, d, Thru) / (Lanes[Thru] + Lanes[RghtTrn] - 1);
    const double rightPerLane = GroupVolume(Plan, d, RghtTrn) / (Lanes[RghtTrn] + 1);
    if (thruPerLane > rightPerLane) {
      // With no through lane to join, the right-turn lanes go to the left group, provided that
      // group has lanes.
      const LaneGroupIndex into = (Lanes[Thru] == 0 && Lanes[LftTrn] > 0) ? LftTrn : Thru;
      Lanes[into] += Lanes[RghtTrn];
      Lanes[RghtTrn] = 0;
    } else if (Lanes[Thru] > 0) {
      // Without a through lane there is none to hand over (a count of -1
      // lanes would follow).
      Lanes[Thru] -= 1;
      Lanes[RghtTrn] += 1;
    }
  }

  // Unlike the right turn, a shared left lane is merged without comparing volumes. The lane counts
  // tested here already include the right-turn step, so the order of the two blocks matters.
  if (groupStatic(Static, d, LftTrn).Shared && Lanes[Thru] + Lanes[LftTrn] > 1) {
    const LaneGroupIndex into = (Lanes[Thru] == 0 && Lanes[RghtTrn] > 0) ? RghtTrn : Thru;
    Lanes[into] += Lanes[LftTrn];
    Lanes[LftTrn] = 0;
  }

  // Volumes follow lanes: a group left without lanes hands over its whole volume and ends at 0.
  // GetProportionTurns later recognizes merged turns by this gap between the raw and the assigned
  // volume.
  auto give = [&](LaneGroupIndex from, LaneGroupIndex to) {
    Volumes[to] += Volumes[from];
    Volumes[from] = 0;
  };
  // With through lanes present, each laneless turn group joins the through group. Without them, a
  // laneless turn group joins the other turn group, while the through volume stays where it is.
  if (Lanes[Thru] > 0) {
    for (LaneGroupIndex g : {LftTrn, RghtTrn})
      if (Lanes[g] == 0) give(g, Thru);
  } else if (Lanes[RghtTrn] == 0) {
    give(RghtTrn, LftTrn);
  } else if (Lanes[LftTrn] == 0) {
    give(LftTrn, RghtTrn);
  }
}

// ---------------------------------------------------------------------------
// Factors

double GetLaneWidthFactor(const TIntersectStaticRecord& Static, DirectionIndex Direction, LaneGroupIndex LaneGroup) {
  const double w = groupStatic(Static, Direction, LaneGroup).AverageWidth;
  // A width of 12 is neutral and 10 gives 1 - 2/30 = 0.933. Widths under 8, NaN and infinity leave
  // the flow unadjusted.
  return (w >= 8 && std::isfinite(w)) ? 1 + (w - 12) / 30 : 1.0;
}

double GetHeavyVehicleFactor(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                             LaneGroupIndex LaneGroup) {
  const double hv = groupPlan(Plan, Direction, LaneGroup).HeavyVehicles;
  // 10 percent heavy vehicles gives 100/110 = 0.909. A value outside 0 to 100, or NaN, counts as
  // no adjustment.
  return (hv >= 0 && hv <= 100) ? 100 / (100 + hv) : 1.0;
}

double GetGradeFactor(const TIntersectStaticRecord& Static, DirectionIndex Direction, LaneGroupIndex LaneGroup) {
  const double g = groupStatic(Static, Direction, LaneGroup).Grade;
  // A grade of 4 gives 0.98 and -6 gives 1.03; outside -6 to 10 the factor is dropped rather than
  // held at the limit.
  return (g >= -6 && g <= 10) ? 1 - g / 200 : 1.0;
}

double GetAreaTypeFactor(const TIntersectStaticRecord& Static, DirectionIndex Direction, LaneGroupIndex LaneGroup) {
  return groupStatic(Static, Direction, LaneGroup).CentralBusinessDistrict ? 0.9 : 1.0;
}

double GetParkingLaneFactor(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                            const LaneGroupValues& Lanes, LaneGroupIndex LaneGroup, DirectionIndex Direction) {
  const double n = Lanes[LaneGroup];
  if (n <= 0) return 1.0;
  CurbEffect parking;
  if (LaneGroup == Thru) {
    parking = throughParking(Static, Plan, Lanes, Direction);
  } else if (groupStatic(Static, Direction, LaneGroup).ParkingLane) {
    parking.present = true;
    parking.amount = groupPlan(Plan, Direction, LaneGroup).ParkingManeuvers;
  }
  if (!parking.present) return 1.0;
  const double nm = parking.amount;
  // More than 180 maneuvers, a negative count or NaN switches the adjustment off instead of being
  // capped.
  if (!(nm >= 0 && nm <= 180)) return 1.0;
  // Two lanes with 20 maneuvers give (2 - 0.1 - 0.1) / 2 = 0.9. One lane with 180 would reach 0,
  // so the floor of 0.05 keeps some flow.
  return std::max(0.05, (n - 0.1 - 18 * nm / 3600) / n);
}

double GetBusBlockageFactor(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Lanes,
                            DirectionIndex Direction, LaneGroupIndex LaneGroup) {
  const double n = Lanes[LaneGroup];
  if (n <= 0) return 1.0;
  // Merged turn buses are summed before the cap. At 250 buses the loss is exactly one lane, so a
  // single-lane group lands on the 0.05 floor; two lanes with 50 buses give (2 - 0.2) / 2 = 0.9.
  const double nb =
      std::min(250.0, LaneGroup == Thru ? throughBuses(Plan, Lanes, Direction) : busesOf(Plan, Direction, LaneGroup));
  return std::max(0.05, (n - 14.4 * nb / 3600) / n);
}

double GetLaneUtilizationFactor(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Lanes,
                                LaneGroupIndex LaneGroup, DirectionIndex Direction) {
  const auto& p = groupPlan(Plan, Direction, LaneGroup);
  const double stored = p.LaneUtilizationFactor;
  if (!p.DefaultLaneUtilization && std::isfinite(stored) && stored > 0) return stored;
  const int n = Lanes[LaneGroup];
  // The defaults depend on the lanes after shared lanes were assigned, so merging a turn lane into
  // the through group can change its default, for example from 0.95 at two lanes to 0.91 at three.
  switch (LaneGroup) {
    case Thru:
      return n == 2 ? 0.95 : n > 2 ? 0.91 : 1.0;
    case LftTrn:
      return n >= 2 ? 0.97 : 1.0;
    case RghtTrn:
      return n >= 2 ? 0.88 : 1.0;
  }
  return 1.0;
}

double PeakHourFactorOf(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupIndex LaneGroup) {
  const double f = groupPlan(Plan, Direction, LaneGroup).PeakHourFactor;
  return (std::isfinite(f) && f > 0) ? f : 1.0;
}

double GetProportionTurns(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Volumes, bool SingleLane,
                          LaneGroupIndex TurnGroup, LaneGroupIndex LaneGroup, DirectionIndex Direction) {
  // Without through volume, or for a separate turn group on a multi-lane approach, the answer is
  // all or nothing: a group consists entirely of its own turn and holds none of the other. This
  // also keeps the division below from having a zero divisor.
  if (Volumes[Thru] == 0 || (!SingleLane && LaneGroup != Thru)) return LaneGroup == TurnGroup ? 1.0 : 0.0;
  // A merged turn has an assigned volume of 0, so its raw volume remains in the numerator: 100
  // left turns merged with 400 through vehicles give 100/500 = 0.2. A turn that kept its lanes
  // leaves only the rounding difference.
  return (GroupVolume(Plan, Direction, TurnGroup) - Volumes[TurnGroup]) / Volumes[Thru];
}

double GetRightTurnFactor(const TIntersectTimingPlanRecord& Plan, const LaneGroupValues& Lanes,
                          const LaneGroupValues& Volumes, LaneGroupIndex LaneGroup, DirectionIndex Direction) {
  const bool singleLane = totalLanes(Lanes) == 1;
  const double p = GetProportionTurns(Plan, Volumes, singleLane, RghtTrn, LaneGroup, Direction);
  // The cap bounds the pedestrian term at 1700/2100, about 0.81. A pure right-turn group at that
  // cap would get about 0.04 and is raised to 0.05; without pedestrians it gets 0.85.
  const double vp = std::min<double>(1700, groupPlan(Plan, Direction, RghtTrn).ConflictingPeds);
  double f;
  if (!singleLane)
    f = 1 - p * (vp / 2100 + 0.15);
  else
    f = p != 0 ? 0.9 - p * (vp / 2100 + 0.135) : 1.0;
  return std::max(0.05, f);
}

double GetThruCarEquivalents(bool ExclusiveLane, double OpposingVolume) {
  static constexpr double kVolume[] = {1, 200, 400, 600, 800, 1000};
  static constexpr double kTable[2][6] = {{1.4, 1.7, 2.1, 2.5, 3.1, 3.7}, {1.3, 1.6, 1.9, 2.3, 2.8, 3.3}};
  const int row = ExclusiveLane ? 1 : 0;
  const double v = std::isfinite(OpposingVolume) ? OpposingVolume : 0.0;
  // Linear interpolation between table columns: 300 opposing vehicles on the shared row lie
  // halfway between 200 and 400, giving 1.7 + 0.5 * 0.4 = 1.9. Volumes under 1 extend the first
  // segment slightly downward, so 0 gives just under 1.4.
  if (v <= 1000) {
    int seg = 1;  // end of the segment: the first breakpoint v does not exceed
    while (seg < 5 && v > kVolume[seg]) ++seg;
    const double t = (v - kVolume[seg - 1]) / (kVolume[seg] - kVolume[seg - 1]);
    return kTable[row][seg - 1] + t * (kTable[row][seg] - kTable[row][seg - 1]);
  }
  const double c = ExclusiveLane ? 2.5 : 4.5;
  // 1900 / (v e^(-4.5 v / 3600)) in logarithms: it grows exponentially and
  // its denominator underflows to 0 at very large volumes.
  const double logE = std::log(1 - std::exp(-v * c / 3600)) + std::log(1900 / v) + 4.5 * v / 3600;
  // The comparison is made on the logarithm, so std::exp runs only when its result lies below the
  // cap and cannot overflow.
  double e = logE < std::log(kMaxThruCarEquivalents) ? std::exp(logE) : kMaxThruCarEquivalents;
  return ExclusiveLane ? e - 1 : e;
}

double GetPermittedLTFactor(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                            const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupIndex LaneGroup,
                            const LaneGroupValues& Lanes, const LaneGroupValues& Volumes,
                            const LaneGroupValues& OpposingLanes, const LaneGroupValues& OpposingVolumes,
                            double ProportionLeft, bool Sharing, bool& DeFactoLeftLane) {
  (void)Volumes;
  const DirectionIndex d = Direction;
  const DirectionIndex o = OppositeDirection[d];
  const int N = Lanes[LaneGroup];
  if (N <= 0) return 1.0;
  const double C = std::max(1.0, Timing.LocalCycle);
  const double P = ProportionLeft;

  // Left turns per cycle and the opposing flow.
  const double LTC = GroupVolume(Plan, d, LftTrn) * C / 3600 / PeakHourFactorOf(Plan, d, LftTrn);
  const double vo = Timing.Served(o, Through)
                        ? GroupVolume(Plan, o, Thru) / GetLaneUtilizationFactor(Plan, OpposingLanes, Thru, o)
                        : 0.0;
  // Opposing volume per lane and cycle. The lane test prevents a division by zero when the
  // opposing approach has no through lanes.
  const double volc =
      OpposingLanes[Thru] > 0 ? vo * C / 3600 / (OpposingLanes[Thru] * PeakHourFactorOf(Plan, o, Thru)) : 0.0;

  // Green of the street.
  const DirectionIndex axis = AxisPrimary[d];
  // Percent of the cycle left to the street once its large protected left turns, and any
  // pedestrian phase of the axis, are taken out. It becomes seconds below: 50 percent of 90
  // seconds is 45, less the lost time.
  double G = Timing.MajorSplit[d] - Timing.LargeLeadingLeft[d] - Timing.LargeLaggingLeft[d];
  if (Plan.ApproachData[axis].ApproachWide.PedPhaseSeq != None)
    G -= Plan.ApproachData[axis].MovementData[Pedestrian].Split;
  const auto& thruTimes = movementStatic(Static, d, Through);
  const double tL = lostTime(thruTimes);
  double g = G * C / 100 - tL;
  // Written as a negated test so that NaN also leaves here. Later formulas divide by g, and with
  // no permitted green the factor stays neutral.
  if (!(g > 0)) return 1.0;
  const double Gs = G * C / 100 - thruTimes.YellowTime - thruTimes.AllRedTime;

  // Opposing green and its queue ratio.
  const double go = Plan.ApproachData[o].MovementData[Through].Split * C / 100 - tL;
  // 40 seconds of opposing green in a 100-second cycle give 1 - 0.48 = 0.52. The ratio reaches 0
  // once that green covers five sixths of the cycle.
  const double qro = std::max(0.0, 1 - 1.2 * go / C);

  const bool multiLane = totalLanes(Lanes) > 1;
  const bool opposingMultiLane = totalLanes(OpposingLanes) > 1;
  const bool exclusive = !Sharing;

  // Green usable before a left turn holds up the shared lane. It shrinks exponentially with the
  // left turns per cycle; with none, it is Gs - tL, limited to g. The inner max avoids raising a
  // negative number to a fractional power, which would give NaN.
  auto gfFrom = [&](double a, double b) {
    return std::max(0.0, std::min(g, Gs * std::exp(-a * std::pow(std::max(0.0, LTC), b)) - tL));
  };
  auto gqMultiLane = [&]() {
    double r = go > 0 ? (1 - qro) * volc / go : 1.0;
    // Holding r at 0.49 keeps the divisor 0.5 - r at 0.01 or more. With volc 6, qro 0.5 and go 40,
    // r is 0.075 and the queue needs 3 / 0.425 = 7.06 seconds before tL is subtracted.
    r = std::min(r, 0.49);
    return std::max(0.0, std::min(g, volc * qro / (0.5 - r) - tL));
  };
  auto gqSingleLane = [&]() {
    return std::max(0.0, std::min(g, 4.943 * std::pow(volc, 0.762) * std::pow(qro, 1.061) - tL));
  };
  auto proportionLeftInLanes = [&](double gu, double gf, double EL1) {
    // Concentrates the group's left turns in the shared lane, so the share grows with N; for N = 1
    // it stays P. With N 2, g 30, gu 15, gf 5 and EL1 2.5 the multiplier is 1 + 30/15.24 = 2.97,
    // so P 0.1 becomes 0.297.
    return P * (1 + (N - 1) * g / (4.24 + gu / EL1 + gf));
  };
  // EL2: through-car equivalent of the opposing left turns that block the
  // lane while the opposing queue clears.
  auto opposingLeftEquivalent = [&](double gd) {
    const bool opposingSingle = totalLanes(OpposingLanes) == 1;
    const double PLo = GetProportionTurns(Plan, OpposingVolumes, opposingSingle, LftTrn, Thru, o);
    double EL2;
    // The formula tends to 0.5 * gd as PLo approaches 0, so the other branch supplies that limit
    // without dividing by a tiny number. With PLo 0.2 and gd 10 the result is (1 - 0.8^5) / 0.2 =
    // 3.36.
    if (PLo > 1e-6)
      // A share above 1 (rounded through volume below the turns') would give
      // a negative base to a fractional power.
      EL2 = (1 - std::pow(std::max(0.0, 1 - PLo), 0.5 * gd)) / PLo;
    else
      EL2 = 0.5 * gd;
    return std::max(1.0, EL2);
  };

  double gf, gq;
  // Exclusive left lanes take this branch whatever the lane counts; the remaining branches handle
  // shared lanes only.
  if ((multiLane && opposingMultiLane) || exclusive) {
    gf = exclusive ? 0.0 : gfFrom(0.882, 0.717);
    gq = gqMultiLane();
    // Must follow gf and gq and precede gu, because it may change all three inputs of gu. It can
    // also replace g with a Gs that is not positive, hence the repeated test.
    adjustTimesForPermittedPlusProtected(Plan, d, Gs, tL, g, gf, gq);
    if (!(g > 0)) return 1.0;
    // Both gq and gf are held between 0 and g, so gu cannot be negative.
    const double gu = g - std::max(gq, gf);
    const double EL1 = GetThruCarEquivalents(exclusive, vo);
    const double PL = exclusive ? 1.0 : proportionLeftInLanes(gu, gf, EL1);
    // gf counts in full, gu is reduced by the left-turn equivalent, and any green between gf and
    // gq counts as nothing. With g 30, gf 5, gu 15, EL1 2.5 and PL 0.3 this is (15/1.45 + 5) / 30
    // = 0.51.
    const double fm = (gu / ((EL1 - 1) * PL + 1) + gf) / g;
    if (Sharing && PL >= 1 && Lanes[Thru] >= 2) DeFactoLeftLane = true;
    // For shared lanes, fm describes only the lane with the left turns; the other N - 1 lanes
    // count 0.91 each. Two lanes with fm 0.51 average 0.71.
    return exclusive ? fm : (0.91 * (N - 1) + fm) / N;
  }
  if (!multiLane && !opposingMultiLane) {
    gf = gfFrom(0.860, 0.629);
    gq = gqSingleLane();
    adjustTimesForPermittedPlusProtected(Plan, d, Gs, tL, g, gf, gq);
    if (!(g > 0)) return 1.0;
    const double gu = g - std::max(gq, gf);
    const double EL1 = GetThruCarEquivalents(false, vo);
    // The part of the opposing queue time that lies beyond gf. gf, gd and gu add up to g, so with
    // no left turns the factor is exactly 1.
    const double gd = std::max(0.0, gq - gf);
    const double EL2 = opposingLeftEquivalent(gd);
    return (gf + gd / (1 + (EL2 - 1) * P) + gu / (1 + (EL1 - 1) * P)) / g;
  }
  if (!multiLane) {  // single-lane approach, multi-lane opposing approach
    gf = gfFrom(0.860, 0.629);
    gq = gqMultiLane();
    adjustTimesForPermittedPlusProtected(Plan, d, Gs, tL, g, gf, gq);
    if (!(g > 0)) return 1.0;
    const double gu = g - std::max(gq, gf);
    const double EL1 = GetThruCarEquivalents(false, vo);
    const double PL = proportionLeftInLanes(gu, gf, EL1);
    if (PL >= 1 && Lanes[Thru] >= 2) DeFactoLeftLane = true;
    return (gu / ((EL1 - 1) * PL + 1) + gf) / g;
  }
  // Multi-lane approach, single-lane opposing approach.
  gf = gfFrom(0.882, 0.717);
  gq = gqSingleLane();
  adjustTimesForPermittedPlusProtected(Plan, d, Gs, tL, g, gf, gq);
  if (!(g > 0)) return 1.0;
  const double gu = g - std::max(gq, gf);
  const double EL1 = GetThruCarEquivalents(false, vo);
  const double gd = std::max(0.0, gq - gf);
  const double EL2 = opposingLeftEquivalent(gd);
  const double PL = proportionLeftInLanes(gu, gf, EL1);
  const double fm = (gf + gd / (1 + (EL2 - 1) * PL) + gu / (1 + (EL1 - 1) * PL)) / g;
  return N == 2 ? fm : (0.91 * (N - 1) + fm) / N;
}

double GetLeftTurnFactor(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupIndex LaneGroup,
                         const LaneGroupValues& Lanes, const LaneGroupValues& Volumes,
                         const LaneGroupValues& OpposingLanes, const LaneGroupValues& OpposingVolumes,
                         bool TreatLeftAsProtected, bool& DeFactoLeftLane) {
  const DirectionIndex d = Direction;
  const DirectionIndex o = OppositeDirection[d];
  const bool singleLane = totalLanes(Lanes) == 1;
  // Being marked as shared is not enough: GetLanesInGroups must also have moved the left lanes
  // away, leaving this group with 0.
  const bool sharing = groupStatic(Static, d, LftTrn).Shared && Lanes[LftTrn] == 0;
  if (LaneGroup == RghtTrn && !singleLane) return 1.0;
  if (LaneGroup != LftTrn && !sharing) return 1.0;
  if (!(GroupVolume(Plan, d, LftTrn) > 0)) return 1.0;

  const double P = GetProportionTurns(Plan, Volumes, singleLane, LftTrn, LaneGroup, d);
  const SequenceIndex seq = Plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
  const bool permitted = Static.ApproachData[d].ApproachWide.PermittedLeftTurn != 0;
  // TreatLeftAsProtected wins over any sequence, since protectedOnly is tested first in both
  // halves below.
  const bool protectedOnly = (seq != None && !permitted) || TreatLeftAsProtected;
  const bool protectedPlusPermitted = seq != None && permitted;
  const bool permittedOnly = seq == None && permitted;

  if (sharing) {
    if (protectedOnly) return 1 / (1 + 0.05 * P);
    if (protectedPlusPermitted) {
      const double vo = GroupVolume(Plan, o, Thru) / GetLaneUtilizationFactor(Plan, OpposingLanes, Thru, o);
      // Up to 1220 the term 1400 - vo stays at 180 or more, so the fraction is well defined;
      // beyond that the factor no longer depends on vo. With vo 600 and P 0.2 it is 800 / (800 +
      // 496 * 0.2) = 0.89.
      if (vo <= 1220) return (1400 - vo) / ((1400 - vo) + (235 + 0.435 * vo) * P);
      return 1 / (1 + 4.525 * P);
    }
    if (permittedOnly)
      return GetPermittedLTFactor(Timing, Static, Plan, d, LaneGroup, Lanes, Volumes, OpposingLanes, OpposingVolumes, P,
                                  true, DeFactoLeftLane);
    return 1.0;
  }

  // Exclusive left-turn lanes (only the left-turn group gets here).
  if (protectedOnly) return 0.95;
  if (permittedOnly)
    return GetPermittedLTFactor(Timing, Static, Plan, d, LaneGroup, Lanes, Volumes, OpposingLanes, OpposingVolumes, P,
                                false, DeFactoLeftLane);
  if (!protectedPlusPermitted) return 1.0;
  const double Fp = GetPermittedLTFactor(Timing, Static, Plan, d, LaneGroup, Lanes, Volumes, OpposingLanes,
                                         OpposingVolumes, P, false, DeFactoLeftLane);
  const double C = std::max(1.0, Timing.LocalCycle);
  auto seconds = [&](DirectionIndex a, MovementIndex m) {
    return Plan.ApproachData[a].MovementData[m].Split * C / 100 - movementStatic(Static, a, m).AllRedTime;
  };
  const double To = seconds(o, Through);
  double Tp = 0;
  // Only leading phases add protected time. For a purely lagging sequence Tp stays 0 and the
  // average below reduces to Fp.
  if (isLeading(seq)) {
    Tp = seconds(d, LeftTurn);
    if (seq == LeadPlusLag) Tp += seconds(d, LagLeftTurn);
  }
  // Average weighted by time: 15 protected seconds, 30 opposing through seconds and Fp 0.5 give
  // (14.25 + 15) / 45 = 0.65.
  if (Tp + To > 0) return (0.95 * Tp + To * Fp) / (Tp + To);
  return Fp;
}

// ---------------------------------------------------------------------------
// Saturation flows

namespace {

bool computeSatFlows(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                     const TIntersectTimingPlanRecord& Plan, DirectionIndex d, const LaneGroupValues& Lanes,
                     const LaneGroupValues& Volumes, const LaneGroupValues& OppLanes, const LaneGroupValues& OppVolumes,
                     bool TreatLeftAsProtected, LaneGroupValues& SatFlows) {
  // One flag is shared by all three groups. The factor functions only ever set it to true, so a
  // later group cannot erase an earlier report.
  bool deFacto = false;
  for (LaneGroupIndex g : {Thru, LftTrn, RghtTrn}) {
    const double leftFactor = GetLeftTurnFactor(Timing, Static, Plan, d, g, Lanes, Volumes, OppLanes, OppVolumes,
                                                TreatLeftAsProtected, deFacto);
    // The cast makes the whole product floating point, so rounding happens once, at the end. A
    // group with 0 lanes gets a flow of 0.
    const double flow = double(groupStatic(Static, d, g).IdealSaturationFlow) * Lanes[g] *
                        GetLaneWidthFactor(Static, d, g) * GetHeavyVehicleFactor(Plan, d, g) *
                        GetGradeFactor(Static, d, g) * GetParkingLaneFactor(Static, Plan, Lanes, g, d) *
                        GetBusBlockageFactor(Plan, Lanes, d, g) * GetAreaTypeFactor(Static, d, g) *
                        GetLaneUtilizationFactor(Plan, Lanes, g, d) * GetRightTurnFactor(Plan, Lanes, Volumes, g, d) *
                        leftFactor;
    SatFlows[g] = RoundLaneGroupValue(flow);
  }
  return deFacto;
}

}  // namespace

void GetSatFlows(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                 const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                 LaneGroupValues& SatFlows, bool KeepTurnFlowsInThrough, bool TreatLeftAsProtected) {
  // Takes the timing snapshot once and forwards. A caller that needs several approaches can build
  // the snapshot itself and use the other overload.
  GetSatFlows(GetLaneGroupTiming(Arterial, Static, Plan, NetworkCycle), Static, Plan, Direction, SatFlows,
              KeepTurnFlowsInThrough, TreatLeftAsProtected);
}

void GetSatFlows(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                 const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, LaneGroupValues& SatFlows,
                 bool KeepTurnFlowsInThrough, bool TreatLeftAsProtected) {
  const DirectionIndex d = Direction;
  const DirectionIndex o = OppositeDirection[d];
  SatFlows = {0, 0, 0};
  LaneGroupValues lanes, volumes, oppLanes, oppVolumes;
  // Volumes come before lanes in this call, the reverse of the factor functions. Both have the
  // same type, so the compiler will not catch a swap.
  GetLanesInGroups(Static, Plan, d, volumes, lanes);
  GetLanesInGroups(Static, Plan, o, oppVolumes, oppLanes);
  if (!Timing.Served(d, Through)) return;

  // One rerun is enough: afterwards the left group has lanes of its own, is no longer treated as
  // sharing, and cannot raise the flag again.
  if (computeSatFlows(Timing, Static, Plan, d, lanes, volumes, oppLanes, oppVolumes, TreatLeftAsProtected, SatFlows)) {
    // The shared lane carries so many left turns that it works as a left-turn
    // lane: give the left-turn group that lane (and its own volume) and rerun.
    const int leftLanes = groupStatic(Static, d, LftTrn).NumOfLanes + 1;
    const int32_t leftVolume = RoundLaneGroupValue(GroupVolume(Plan, d, LftTrn));
    lanes[LftTrn] = leftLanes;
    // The left lanes merged earlier are part of this count, so they leave together with the shared
    // lane. One left lane merged into two through lanes makes 3, which becomes 2 left and 1
    // through.
    lanes[Thru] = std::max(0, lanes[Thru] - leftLanes);
    volumes[LftTrn] = leftVolume;
    volumes[Thru] = std::max(0, volumes[Thru] - leftVolume);
    computeSatFlows(Timing, Static, Plan, d, lanes, volumes, oppLanes, oppVolumes, TreatLeftAsProtected, SatFlows);
  }

  if (KeepTurnFlowsInThrough || volumes[Thru] == 0) return;
  // Saved before the loop so that both turns take their share of the full through flow, not of
  // what the first turn left over.
  const int32_t thruFlow = SatFlows[Thru];
  for (LaneGroupIndex g : {LftTrn, RghtTrn}) {
    // Splits the through flow by volume: with flow 1800 and 100 left turns among 500 vehicles, 360
    // moves to the left group and 1440 stays. The sum over the groups is unchanged. A turn that
    // kept its lanes contributes only its rounding difference, and negative results are skipped.
    const int32_t h = RoundLaneGroupValue((GroupVolume(Plan, d, g) - volumes[g]) * thruFlow / volumes[Thru]);
    if (h > 0) {
      SatFlows[Thru] -= h;
      SatFlows[g] += h;
    }
  }
}
