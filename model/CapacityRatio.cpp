#include "model/CapacityRatio.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/CycleLengths.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"

namespace {

// DIRight pairs with DIInto and DILeft with DIOutof in the rings.
constexpr DirectionIndex kCrossDirection[kDirectionCount] = {DIInto, DIOutof, DIRight, DILeft};

double lostTime(const TMovementStaticRecord& m) {
  return double(m.StartUpLostTime) + m.YellowTime + m.AllRedTime - m.GreenExtensionTime;
}

// The flow ratio of a through or left-turn step of a ring sequence: the
// largest volume over saturation flow among the lane groups the step's green
// serves, 0 when none has a saturation flow. A left turn's step is its
// protected phase: it discharges at the protected saturation flow, not at
// the blend with the permitted flow its lanes have over the whole cycle
// (that blend, low when the opposing throughs are heavy, would size the
// protected phase as if every left turn waited for gaps, and take the green
// the throughs need). A through step also serves the approach's right-turn
// lanes (their own or a through lane the right turns take over), and its
// left-turn lanes where no left-turn step of the approach runs: a turn
// group kept apart from the through group would otherwise load no phase,
// and its volume would never lengthen a green.
double stepFlowRatio(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                     const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, MovementIndex Movement,
                     bool LeftTurnsInThrough) {
  LaneGroupValues lanes, volumes, satFlows;
  GetLanesInGroups(Static, Plan, Direction, volumes, lanes);
  GetSatFlows(Timing, Static, Plan, Direction, satFlows, true, Movement == LeftTurn);
  auto ratio = [&](LaneGroupIndex g) {
    return satFlows[g] > 0 && volumes[g] > 0 ? double(volumes[g]) / satFlows[g] : 0.0;
  };
  if (Movement == LeftTurn) return ratio(LftTrn);
  double y = std::max(ratio(Thru), ratio(RghtTrn));
  if (LeftTurnsInThrough) y = std::max(y, ratio(LftTrn));
  return y;
}

// Whether a served left-turn step of Direction runs in any approach's ring.
bool hasLeftTurnStep(const CapacityTiming& Timing, DirectionIndex Direction) {
  for (const SequenceOfMovements& sequence : Timing.Sequence)
    for (const SequenceOfMovementsRecord& step : sequence)
      if (step.SpecialCase != SCUnusedRed && step.Direction == Direction &&
          (step.Movement == LeftTurn || step.Movement == LagLeftTurn) &&
          Timing.LaneGroups.Served(step.Direction, step.Movement))
        return true;
  return false;
}

double stepFlowRatio(const CapacityTiming& Timing, const TIntersectStaticRecord& Static,
                     const TIntersectTimingPlanRecord& Plan, const SequenceOfMovementsRecord& Step) {
  return stepFlowRatio(Timing.LaneGroups, Static, Plan, Step.Direction, Step.Movement,
                       Step.Movement == Through && !hasLeftTurnStep(Timing, Step.Direction));
}

}  // namespace

CapacityTiming GetCapacityTiming(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                 const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  CapacityTiming t;
  t.LaneGroups = GetLaneGroupTiming(Arterial, Static, Plan, NetworkCycle);
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
    GetSequenceOfMovements(Arterial, Static, Plan, d, t.Sequence[d]);
  t.CycleMultiplier = CycleMultiplierOf(Plan.IntersectionWide.AdjustedCycle);
  return t;
}

bool GetThroughVCRatio(const LaneGroupTiming& Timing, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, double& Capacity,
                       double& VCRatio) {
  Capacity = 0;
  VCRatio = 0;
  LaneGroupValues lanes, volumes, satFlows;
  GetLanesInGroups(Static, Plan, Direction, volumes, lanes);
  GetSatFlows(Timing, Static, Plan, Direction, satFlows, true, false);
  if (!Timing.Served(Direction, Through)) return false;
  const double C = std::max(1.0, Timing.LocalCycle);
  const double g = Plan.ApproachData[Direction].MovementData[Through].Split * C / 100 -
                   lostTime(Static.ApproachData[Direction].MovementData[Through]);
  const double capacity = satFlows[Thru] * g / C;
  if (!(capacity > 0) || !std::isfinite(capacity)) return false;
  Capacity = capacity;
  VCRatio = volumes[Thru] / capacity;
  return true;
}

bool GetThroughVCRatio(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle, DirectionIndex Direction,
                       double& Capacity, double& VCRatio) {
  return GetThroughVCRatio(GetLaneGroupTiming(Arterial, Static, Plan, NetworkCycle), Static, Plan, Direction, Capacity,
                           VCRatio);
}

float GetCycleLengthForCriticalVCRatio(const CapacityTiming& Timing, const TIntersectStaticRecord& Static,
                                       const TIntersectTimingPlanRecord& Plan, double TargetVC,
                                       MovementSplitTable& Splits) {
  const LaneGroupTiming& lt = Timing.LaneGroups;
  const double X = TargetVC;
  double v[kDirectionCount][kMovementCount];  // working values: effective green seconds, then percent
  double y[kDirectionCount][kMovementCount] = {};
  for (auto& row : v) std::fill(std::begin(row), std::end(row), -1.0);

  const double C = std::max(1.0, lt.LocalCycle);
  const double k = 100 / C;

  // Flow ratios, lost times and effective greens of each approach's ring.
  double Y[kDirectionCount] = {}, L[kDirectionCount] = {}, G[kDirectionCount] = {};
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
    if (!lt.Served(d, Through)) continue;
    for (const SequenceOfMovementsRecord& step : Timing.Sequence[d]) {
      if (step.SpecialCase == SCUnusedRed) continue;
      if (step.Direction >= kDirectionCount || step.Movement >= kMovementCount) continue;
      if (!lt.Served(step.Direction, step.Movement)) continue;
      const auto& times = Static.ApproachData[step.Direction].MovementData[step.Movement];
      if (step.Movement == Through || step.Movement == LeftTurn) {
        const double ratio = stepFlowRatio(Timing, Static, Plan, step);
        y[step.Direction][step.Movement] = ratio;
        Y[d] += ratio;
      }
      L[d] += lostTime(times);
      if (step.Movement != Pedestrian) G[d] += step.StageSplit * C / 100 - lostTime(times);
    }
  }

  bool critical[kDirectionCount] = {};
  const DirectionIndex arteryCritical = Y[DILeft] > Y[DIRight] ? DILeft : DIRight;
  const DirectionIndex crossCritical = Y[DIOutof] > Y[DIInto] ? DIOutof : DIInto;
  critical[arteryCritical] = critical[crossCritical] = true;
  const double Lsum = L[arteryCritical] + L[crossCritical];
  const double Ysum = Y[arteryCritical] + Y[crossCritical];
  const double Gsum = G[arteryCritical] + G[crossCritical];

  float result = -1;
  if (X > 0 && std::isfinite(X) && Ysum < 0.995 * X) {
    const double multiplier = Timing.CycleMultiplier > 0 ? Timing.CycleMultiplier : 1.0;
    result = float(Lsum / (1 - Ysum / X) / multiplier);
  }

  if (Ysum > 0) {
    // a. Effective greens in proportion to the flow ratios.
    for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
      const DirectionIndex o = OppositeDirection[d];
      double r;
      if (critical[d])
        r = Gsum / Ysum;
      else
        r = Y[d] > 0 ? (Gsum * Y[o] / Ysum + G[d] - G[o]) / Y[d] : 1.0;
      if (y[d][Through] + y[o][LeftTurn] > 0) {
        v[d][Through] = y[d][Through] * r;
        v[o][LeftTurn] = y[o][LeftTurn] * r;
      }
    }

    // b. Minimum greens; the ring of a raised movement gives up the difference.
    bool fixed[kDirectionCount][kMovementCount] = {};
    auto open = [&](int j, int u) { return v[j][u] > 0 && !fixed[j][u]; };
    for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
      for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian}) {
        const double value = v[d][m];
        if (!(value > 0)) continue;
        const auto& t = Static.ApproachData[d].MovementData[m];
        const double minimum =
            std::max({double(t.WalkTime) + t.FlashingDontWalkTime, double(t.AdvanceWarningFlasherLagTime),
                      double(t.MinimumSplit) - t.YellowTime - t.AllRedTime}) -
            t.StartUpLostTime + t.GreenExtensionTime;
        if (!(value < minimum)) continue;
        auto sameRing = [&](int j, int u) { return critical[j] == critical[d] ? u == m : u != m; };
        double S = -value;
        for (int j = 0; j < kDirectionCount; ++j)
          for (int u = 0; u < kMovementCount; ++u)
            if (sameRing(j, u) && open(j, u)) S += v[j][u];
        double A[kDirectionCount];
        for (int j = 0; j < kDirectionCount; ++j) {
          const int oj = OppositeDirection[j];
          A[j] = (open(j, Through) ? v[j][Through] : 0.0) + (open(oj, LeftTurn) ? v[oj][LeftTurn] : 0.0);
        }
        if (S > 0.01) {
          const double f = 1 - (minimum - value) / S;
          const DirectionIndex c = kCrossDirection[d];
          const DirectionIndex x = critical[c] == critical[d] ? c : OppositeDirection[c];
          const double aOpp = A[OppositeDirection[d]];
          // Nothing left open on the opposite side to scale against: those
          // values keep what they have instead of dividing by zero.
          const double grow = aOpp > 0 ? 1 + (1 - f) * A[x] / aOpp : 1.0;
          for (int j = 0; j < kDirectionCount; ++j)
            for (int u = 0; u < kMovementCount; ++u) {
              if (!open(j, u)) continue;
              if (sameRing(j, u))
                v[j][u] *= f;
              else if (j == d || j == c)
                v[j][u] *= grow;
              else
                v[j][u] *= f;
            }
        }
        v[d][m] = minimum;
        fixed[d][m] = true;
      }
    }

    // c. Effective green seconds to percent of the local cycle.
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        if (v[d][m] > 0) {
          const auto& t = Static.ApproachData[d].MovementData[m];
          v[d][m] = (v[d][m] + t.YellowTime + t.AllRedTime + t.StartUpLostTime - t.GreenExtensionTime) * k;
        }

    // d. A lead-plus-lag left turn shares its value by its current splits.
    for (int d = 0; d < kDirectionCount; ++d) {
      if (Plan.ApproachData[d].ApproachWide.LeftPhaseSeq != LeadPlusLag || v[d][LeftTurn] < 0) continue;
      const double lead = Plan.ApproachData[d].MovementData[LeftTurn].Split;
      const double lag = Plan.ApproachData[d].MovementData[LagLeftTurn].Split;
      const double total = v[d][LeftTurn];
      // Two empty splits give no proportion: halves.
      const double share = (lead + lag > 0) ? lead / (lead + lag) : 0.5;
      v[d][LeftTurn] = total * share;
      v[d][LagLeftTurn] = total - v[d][LeftTurn];
    }

    // e. Split phasing: a street's through and left turn run together.
    for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
      const SequenceIndex s = Plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
      if (critical[d] || (s != SplitLead && s != SplitLag)) continue;
      const DirectionIndex o = OppositeDirection[d];
      v[o][LeftTurn] = v[o][Through];
      v[d][Through] = v[d][LeftTurn];
    }
  }

  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) Splits[d][m] = float(v[d][m]);
  return result;
}

float GetCycleLengthForCriticalVCRatio(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                       const TIntersectTimingPlanRecord& Plan, double NetworkCycle, double TargetVC,
                                       MovementSplitTable& Splits) {
  return GetCycleLengthForCriticalVCRatio(GetCapacityTiming(Arterial, Static, Plan, NetworkCycle), Static, Plan,
                                          TargetVC, Splits);
}

MovementFlowRatios GetMovementFlowRatios(const CapacityTiming& Timing, const TIntersectStaticRecord& Static,
                                         const TIntersectTimingPlanRecord& Plan) {
  MovementFlowRatios y{};
  const LaneGroupTiming& lt = Timing.LaneGroups;
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
    if (!lt.Served(d, Through)) continue;
    for (const SequenceOfMovementsRecord& step : Timing.Sequence[d]) {
      if (step.SpecialCase == SCUnusedRed || step.Direction >= kDirectionCount || step.Movement >= kMovementCount)
        continue;
      if (!lt.Served(step.Direction, step.Movement) || (step.Movement != Through && step.Movement != LeftTurn))
        continue;
      const double ratio = stepFlowRatio(Timing, Static, Plan, step);
      if (std::isfinite(ratio) && ratio > 0) y[step.Direction][step.Movement] = ratio;
    }
  }
  return y;
}

double MovementLostTime(const TMovementStaticRecord& Movement) { return lostTime(Movement); }

double MovementMinimumSplit(const TMovementStaticRecord& m, double cycle) {
  if (!(cycle > 0)) return 0;
  const double clearance = double(m.YellowTime) + m.AllRedTime;
  const double seconds = std::max({double(m.WalkTime) + m.FlashingDontWalkTime + clearance,
                                   double(m.AdvanceWarningFlasherLagTime) + clearance, double(m.MinimumSplit)});
  return std::isfinite(seconds) ? std::max(0.0, seconds) * 100.0 / cycle : 0.0;
}

bool FitSplitsToRings(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                      const TIntersectTimingPlanRecord& Plan, double Cycle, const MovementSplitTable& Wanted,
                      MovementSplitTable& Fitted) {
  if (!std::isfinite(Cycle)) return false;
  return FitSplitsToRings(Arterial, Static, Plan, Cycle, Wanted, Fitted, RingSplitFit{});
}

bool FitSplitsToRings(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                      const TIntersectTimingPlanRecord& Plan, double Cycle, const MovementSplitTable& Wanted,
                      MovementSplitTable& Fitted, const RingSplitFit& Fit) {
  if (!(Cycle > 0)) return false;
  RingSequences rings;
  BuildRingSequences(Arterial, Static, Plan, rings);
  struct Slot {
    DirectionIndex d;
    MovementIndex m;
    double now, want, least;
    bool free;
  };
  std::vector<Slot> part[2][2];  // [ring][street: artery, cross]
  double used[2][2] = {};
  for (int k = 0; k < 2; ++k)
    for (const SequenceOfMovementsRecord& step : rings.Ring[k]) {
      if (step.SpecialCase == SCUnusedRed || step.Direction >= kDirectionCount || step.Movement >= kMovementCount)
        continue;
      const double now = std::isfinite(step.StageSplit) ? double(step.StageSplit) : 0.0;
      if (!(now > 0)) continue;
      const int street = step.Direction == DIRight || step.Direction == DILeft ? 0 : 1;
      const double w = Wanted[step.Direction][step.Movement];
      const bool free = step.Movement != Pedestrian && w > 0 && std::isfinite(w);
      const TMovementStaticRecord& ms = Static.ApproachData[step.Direction].MovementData[step.Movement];
      part[k][street].push_back(
          {step.Direction, step.Movement, now, free ? w : now, free ? Fit.LeastSplit(ms, Cycle) : now, free});
      used[k][street] += now;
    }
  // The left-out legs' phases in a street: fixed time in their ring's part.
  // A ring is told apart by the through its movements run beside (a left
  // turn beside the opposite through).
  int ringOf[2][2] = {{-1, -1}, {-1, -1}};  // [ring][street]: 0 DIRight's or DIInto's through's ring
  for (int k = 0; k < 2; ++k)
    for (const SequenceOfMovementsRecord& step : rings.Ring[k]) {
      if (step.SpecialCase == SCUnusedRed || step.Direction >= kDirectionCount || step.Movement == Pedestrian ||
          step.Movement >= kMovementCount)
        continue;
      const bool left = step.Movement == LeftTurn || step.Movement == LagLeftTurn;
      const DirectionIndex in = left ? OppositeDirection[step.Direction] : step.Direction;
      const int street = in == DIRight || in == DILeft ? 0 : 1;
      if (ringOf[k][street] < 0) ringOf[k][street] = in == DIRight || in == DIInto ? 0 : 1;
    }
  double kept[2][2] = {};
  for (int b = 0; b < 2; ++b) {
    for (int k = 0; k < 2; ++k)
      if (ringOf[k][b] < 0) ringOf[k][b] = ringOf[1 - k][b] >= 0 ? 1 - ringOf[1 - k][b] : k;
    for (int k = 0; k < 2; ++k) {
      const double t = Fit.LeftOutInStreet[b][ringOf[k][b]];
      kept[k][b] = std::isfinite(t) ? std::clamp(t, 0.0, 100.0) : 0.0;
      used[k][b] += kept[k][b];
    }
  }
  // The cycle the streets ran before: the idle time of neither street kept.
  const double total = std::min(100.0, std::max(used[0][0], used[1][0]) + std::max(used[0][1], used[1][1]));
  if (!(total > 0)) return false;
  double desired[2] = {}, least[2] = {};
  for (int b = 0; b < 2; ++b)
    for (int k = 0; k < 2; ++k) {
      double w = kept[k][b], l = kept[k][b];
      for (const Slot& s : part[k][b]) {
        w += s.want;
        l += s.least;
      }
      desired[b] = std::max(desired[b], w);
      least[b] = std::max(least[b], l);
    }
  constexpr double kSpare = 1e-6;
  if (least[0] + least[1] > total + kSpare || !(desired[0] + desired[1] > 0)) return false;
  // Each street's barrier in proportion to what its longer ring wants; one
  // below its minimums takes the difference from the other.
  double length[2];
  for (int b = 0; b < 2; ++b) length[b] = total * desired[b] / (desired[0] + desired[1]);
  for (int b = 0; b < 2; ++b)
    if (length[b] < least[b]) {
      length[b] = least[b];
      length[1 - b] = total - least[b];
    }
  MovementSplitTable out;
  for (auto& row : out) row.fill(-1.0f);
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 2; ++b) {
      const std::vector<Slot>& entries = part[k][b];
      double room = (Fit.KeepParts ? used[k][b] : length[b]) - kept[k][b], leastSum = 0;
      bool anyFree = false;
      for (const Slot& s : entries) {
        if (!s.free)
          room -= s.now;
        else {
          leastSum += s.least;
          anyFree = true;
        }
      }
      if (!anyFree && Fit.FixedPartsMayOverrun) continue;
      if (leastSum > room + kSpare) return false;
      // Proportions of the wanted splits; a movement below its minimum takes
      // it and the others share what is left, until none is below.
      std::vector<double> value(entries.size(), 0.0);
      std::vector<bool> pinned(entries.size(), false);
      for (size_t pass = 0; pass <= entries.size(); ++pass) {
        double share = 0, rest = room;
        for (size_t i = 0; i < entries.size(); ++i) {
          if (!entries[i].free) continue;
          if (pinned[i])
            rest -= entries[i].least;
          else
            share += entries[i].want;
        }
        bool raised = false;
        for (size_t i = 0; i < entries.size(); ++i) {
          if (!entries[i].free) continue;
          value[i] = pinned[i] ? entries[i].least : (share > 0 ? entries[i].want * rest / share : 0.0);
          if (!pinned[i] && value[i] < entries[i].least - kSpare) {
            pinned[i] = true;
            raised = true;
          }
        }
        if (!raised) break;
      }
      for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].free) {
          if (!(value[i] > 0) || !std::isfinite(value[i])) return false;
          out[entries[i].d][entries[i].m] = float(value[i]);
        }
    }
  Fitted = out;
  return true;
}
