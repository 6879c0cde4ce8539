/*
 * Models traffic flow through signalised intersections in discrete time steps. Arrivals and the
 * signal's service per step (GetGoFlow) give departures (GetOutFlow), FlowDisperser smooths and
 * delays a flow over a link, and ShareAmongLaneGroups splits the result by lanes, so that
 * WalkQueue can follow the queue it builds. GetOutFlow and ZeroQueueTimeStep read arrivals and
 * service, so both must be filled first. Steps are numbered from 1 and wrap cyclically through
 * WrapStep, while arrays hold step n at index n - 1; periods are held between 1 and
 * kMaxFlowPeriod. Densities, colours and queue feet are derived from the same integer flows.
 */
#include "diagram/PlatoonFlows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/Units.h"

namespace {

bool isFiniteValue(double v) { return std::isfinite(v); }

// RoundFlow, inlined where every step of a period is rounded.
inline int32_t roundFlow(double v) {
  // NaN becomes 0 and values beyond the int32 range stop at its ends, because converting them
  // directly would have no defined result.
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  if (v <= lo) return std::numeric_limits<int32_t>::min();
  if (v >= hi) return std::numeric_limits<int32_t>::max();
#ifdef __SSE2__
  // Halves to even, as Round, without its checks (the range is held above):
  // the conversion rounds by the current mode, nearest-even as nearbyint
  // does, without a call for every flow value.
  return int32_t(_mm_cvtsd_si32(_mm_set_sd(v)));
#else
  return int32_t(std::nearbyint(v));
#endif
}

// Rows by direction: the approach whose left turn, and the one whose right
// turn, join that direction.
constexpr DirectionIndex kFeeding[kDirectionCount][2] = {{DIOutof, DIInto},   // DIRight
                                                         {DIInto, DIOutof},   // DILeft
                                                         {DIRight, DILeft},   // DIInto
                                                         {DILeft, DIRight}};  // DIOutof

bool isCrossApproach(DirectionIndex d) { return d == DIInto || d == DIOutof; }

// Time at the end of the split that discharges no traffic: yellow and all-red less the part of
// them drivers still use.
double clearanceOf(const TMovementStaticRecord& m) {
  const double c = double(m.YellowTime) + double(m.AllRedTime) - double(m.GreenExtensionTime);
  return isFiniteValue(c) ? c : 0.0;
}

double lostOf(const TMovementStaticRecord& m) { return isFiniteValue(m.StartUpLostTime) ? m.StartUpLostTime : 0.0; }

double splitOf(const TIntersectTimingPlanRecord& plan, DirectionIndex d, MovementIndex m) {
  const double s = plan.ApproachData[d].MovementData[m].Split;
  return isFiniteValue(s) ? s : 0.0;
}

// The interval of a movement of approach b from a green start (percent).
GreenInterval movementInterval(const FlowIntersection& x, DirectionIndex b, MovementIndex m, double start,
                               double splitReduction = 0) {
  // The start is a percentage of the local cycle, as the split is; a splitReduction takes time off
  // the end of the interval and leaves its start where it is.
  const TMovementStaticRecord& ms = x.Static->ApproachData[b].MovementData[m];
  return GreenIntervalSteps(x.Steps, start, lostOf(ms), splitOf(*x.Plan, b, m) - splitReduction, clearanceOf(ms),
                            x.LocalCycle);
}

// Arrivals at the adjusted volume of a lane group, its service and departures.
void modelFlow(const FlowIntersection& x, DirectionIndex b, LaneGroupIndex g, int period, bool keepTurns,
               FlowArray& flow) {
  // The approach is modelled alone, with the same arrivals in every step. GetGoFlow calls back
  // here for opposing traffic, but the chain ends: a right turn on red needs the opposing left,
  // that left needs its opposing through, and a through movement needs no other flow.
  const int32_t v = AdjustedVolume(*x.Plan, b, g);
  std::fill_n(flow.Arrivals.begin(), period, v);
  GetGoFlow(x, b, flow, period, keepTurns, g, nullptr);
  GetOutFlow(flow, period);
}

int clampPeriod(int period) { return std::clamp(period, 1, kMaxFlowPeriod); }

}  // namespace

int32_t RoundFlow(double v) { return roundFlow(v); }

int WrapStep(int64_t step, int period) {
  // With a period of 90, step 91 gives 1 and step 0 gives 90. The remainder of a negative number
  // is negative in C++, hence the added period.
  if (period < 1) return 1;
  int64_t r = (step - 1) % period;
  if (r < 0) r += period;
  return int(r) + 1;
}

int LocalStepCount(double localCycle, double networkCycle) {
  // Unusable cycles fall back to the network's step count. Otherwise the steps are in proportion
  // to the cycles, so that a step lasts about equally long at each intersection: a local cycle of
  // half the network's gets half the steps.
  if (!(networkCycle > 0) || !isFiniteValue(networkCycle) || !isFiniteValue(localCycle)) return kStepsPerNetworkCycle;
  const double m = localCycle * kStepsPerNetworkCycle / networkCycle;
  if (!isFiniteValue(m)) return kMaxFlowPeriod;
  if (m >= kMaxFlowPeriod) return kMaxFlowPeriod;
  return std::clamp<int>(int(Round(m)), 1, kMaxFlowPeriod);
}

int ExtendedFlowPeriod(int period, int m) {
  period = clampPeriod(period);
  m = clampPeriod(m);
  // The least common multiple lets both patterns repeat whole: 60 and 90 steps give 180 where the
  // limit allows it. When the limit cuts in, the last repetition may be incomplete.
  const int64_t l = std::lcm<int64_t>(period, m);
  return int(std::min<int64_t>(l, kMaxFlowPeriod));
}

void RepeatFlowSteps(FlowSteps& steps, int oldPeriod, int newPeriod) {
  oldPeriod = clampPeriod(oldPeriod);
  newPeriod = clampPeriod(newPeriod);
  // The first oldPeriod steps are the source and stay as they are; a new period that is no longer
  // changes nothing.
  for (int i = oldPeriod; i < newPeriod; ++i) steps[size_t(i)] = steps[size_t(i % oldPeriod)];
}

void RepeatFlowArray(FlowArray& flow, int oldPeriod, int newPeriod) {
  RepeatFlowSteps(flow.Arrivals, oldPeriod, newPeriod);
  RepeatFlowSteps(flow.Service, oldPeriod, newPeriod);
  RepeatFlowSteps(flow.Departures, oldPeriod, newPeriod);
}

// ---------------------------------------------------------------------------

GreenInterval GreenIntervalSteps(int m, double greenStartPercent, double startUpLostSec, double splitPercent,
                                 double clearanceSec, double localCycle) {
  GreenInterval iv;
  // Unusable input returns the interval as it was built, which AddGoFlow is to skip. For a traced
  // case take 100 steps, a 100 s cycle, start 10 %, lost time 2 s, split 30 % and clearance 4 s:
  // the start moves to 12 %, the first step is 13 and the last 38. Count is then 25, which stands
  // for 26 steps because the first one is not counted.
  if (m < 1 || !(splitPercent > 0) || !(localCycle > 0) || !isFiniteValue(greenStartPercent) ||
      !isFiniteValue(startUpLostSec) || !isFiniteValue(splitPercent) || !isFiniteValue(clearanceSec) ||
      !isFiniteValue(localCycle))
    return iv;
  double start = std::fmod(greenStartPercent + startUpLostSec * 100.0 / localCycle, 100.0);
  if (start < 0) start += 100.0;
  // Adding 100 to a tiny negative remainder can round to exactly 100, which is the start of the
  // cycle again.
  if (start >= 100.0) start = 0;
  const int64_t firstRaw = Round(m * start / 100.0) + 1;
  const double endSteps = ((start + splitPercent) / 100.0 - clearanceSec / localCycle) * m;
  // Bounds the value before it is rounded to an integer.
  if (!isFiniteValue(endSteps) || std::fabs(endSteps) > 1.0e9) return iv;
  const int64_t last = Round(endSteps);
  iv.Empty = false;
  iv.First = WrapStep(firstRaw, m);
  // A split beyond the cycle serves every step once.
  iv.Count = int(std::clamp<int64_t>(last - firstRaw, 0, m - 1));
  return iv;
}

void PermittedLeftCoefficients(int opposingThroughLanes, double opposingSpeedMph, double& a, double& c) {
  // The coefficients shape the curve in PermittedLeftService. Speed matters only from two opposing
  // through lanes up; an unknown speed arrives as 0 and so takes the slower row.
  if (opposingThroughLanes < 2) {
    a = 0.71;
    c = -0.0244;
  } else if (opposingSpeedMph < 40) {
    a = 1.22;
    c = -0.00066;
  } else {
    a = 0.83;
    c = -0.0101;
  }
}

int32_t PermittedLeftService(int32_t satFlow, int32_t opposingFlow, double a, double c) {
  // Service falls exponentially with the opposing flow. With a single opposing lane (a 0.71, c
  // -0.0244), 500 veh/h opposing reduce a saturation flow of 1800 to about 241; with no opposing
  // flow the exponent is 0 and the full 1800 remains.
  const double va = opposingFlow > 0 ? std::pow(double(opposingFlow), a) : 0.0;
  const int32_t s = RoundFlow(std::exp(c * va) * satFlow);
  return std::min(satFlow, s);
}

int32_t RightTurnOnRedService(int32_t satFlow, int32_t opposingLeftDepartures, int32_t mainDepartures) {
  // The conflicting departures take away 0.22 of their sum: 1500 against 200 lefts and 800 on the
  // main flow leaves 1280. The clamp keeps heavy conflicts from giving negative service.
  const int32_t s = satFlow - RoundFlow(0.22 * (double(opposingLeftDepartures) + double(mainDepartures)));
  return std::clamp(s, 0, std::max(0, satFlow));
}

void AddGoFlow(FlowSteps& service, int m, const GreenInterval& interval, int32_t satFlow,
               const PermittedLeftModel* permitted) {
  // Steps are overwritten, not summed, so where two intervals overlap the later call decides. The
  // loop includes interval.Count itself, and WrapStep carries a green that runs past the end of
  // the cycle to its beginning.
  if (interval.Empty || m < 1) return;
  m = clampPeriod(m);
  for (int k = 0; k <= interval.Count; ++k) {
    const size_t i = size_t(WrapStep(int64_t(interval.First) + k, m) - 1);
    service[i] = (permitted && permitted->OpposingDepartures)
                     ? PermittedLeftService(satFlow, (*permitted->OpposingDepartures)[i], permitted->A, permitted->C)
                     : satFlow;
  }
}

// ---------------------------------------------------------------------------

FlowIntersection MakeFlowIntersection(const ArterialRecord& arterial, const TIntersectStaticRecord& stat,
                                      const TIntersectTimingPlanRecord& plan, double networkCycle,
                                      double startOffsetSec, bool leftHandDrive) {
  // The result keeps pointers to the three records, so they must outlive it and stay where they
  // are.
  FlowIntersection x;
  x.Arterial = &arterial;
  x.Static = &stat;
  x.Plan = &plan;
  x.NetworkCycle = networkCycle;
  x.Timing = GetLaneGroupTiming(arterial, stat, plan, networkCycle);
  x.LocalCycle = x.Timing.LocalCycle;
  x.Steps = LocalStepCount(x.LocalCycle, networkCycle);
  x.StartOffsetPercent = isFiniteValue(startOffsetSec) ? startOffsetSec * 100.0 / x.LocalCycle : 0.0;
  x.LeftHandDrive = leftHandDrive;
  return x;
}

FlowIntersection MakeFlowIntersection(TDiagramRoute& route, IntersectionLink& node) {
  DocumentContext& doc = DocumentContext::instance();
  // A node without parameters, or a plan index outside its plans, gives a default-built
  // intersection; callers are expected to test valid() before following its pointers.
  if (!node.IntersectionParameters) return FlowIntersection{};
  const auto& plans = node.IntersectionParameters->TimingPlan;
  const int p = doc.currentTimingPlanIndex();
  if (p < 0 || size_t(p) >= plans.size()) return FlowIntersection{};
  return MakeFlowIntersection(route.ArterialParameters, node.IntersectionParameters->Static, plans[size_t(p)],
                              doc.currentTimingPlan().CycleLength, GetLocalCycleStartOffsetSec(&route, &node),
                              doc.LeftHandDrive);
}

void FeedingApproaches(DirectionIndex d, bool leftHandDrive, DirectionIndex& leftFrom, DirectionIndex& rightFrom) {
  // The opposite direction's row names the same two approaches with left and right exchanged,
  // which is what driving on the other side of the road does.
  const DirectionIndex row = leftHandDrive ? OppositeDirection[d & 3] : DirectionIndex(d & 3);
  leftFrom = kFeeding[row][0];
  rightFrom = kFeeding[row][1];
}

DirectionIndex JoinedDirection(DirectionIndex b, LaneGroupIndex laneGroup, bool leftHandDrive) {
  // Inverse of FeedingApproaches: traffic turning off b joins the direction opposite to the
  // approach whose turn would join b. A left from DIRight looks up DIOutof and so joins DIInto,
  // whose own row indeed names DIRight as its left feeder. Through traffic stays in b.
  if (laneGroup == Thru || laneGroup >= kLaneGroupCount) return DirectionIndex(b & 3);
  const DirectionIndex row = leftHandDrive ? OppositeDirection[b & 3] : DirectionIndex(b & 3);
  return OppositeDirection[kFeeding[row][laneGroup - 1]];
}

double FlowSpeedOf(const ArterialRecord& arterial, const TIntersectTimingPlanRecord& plan, DirectionIndex d) {
  const int cat = arterial.FlowVisibility[d & 3].FlowSpeedCategory == 1 ? scPostedSpeedLimit : scDesignSpeed;
  const double v = plan.ApproachData[d & 3].ApproachWide.BandSpeed[cat];
  // A speed of 0 stands for unknown or unusable; FlowDisperser then passes the flow on unchanged.
  return (isFiniteValue(v) && v > 0) ? v : 0.0;
}

int32_t AdjustedVolume(const TIntersectTimingPlanRecord& plan, DirectionIndex d, LaneGroupIndex g) {
  return std::max(0, RoundFlow(GroupVolume(plan, d, g)));
}

void GetGoFlow(const FlowIntersection& x, DirectionIndex b, FlowArray& flow, int period, bool keepTurnsInThrough,
               LaneGroupIndex laneGroup, const FlowSteps* mainDepartures) {
  period = clampPeriod(period);
  // Service starts at zero and green intervals are painted over it, so each early return without
  // painting means that the lane group is not served at all. Arrivals and departures are not
  // touched here.
  flow.Service.fill(0);
  if (!x.valid() || b >= kDirectionCount || laneGroup >= kLaneGroupCount) return;
  const TIntersectStaticRecord& st = *x.Static;
  const TIntersectTimingPlanRecord& plan = *x.Plan;
  LaneGroupValues sat{};
  GetSatFlows(x.Timing, st, plan, b, sat, keepTurnsInThrough, true);
  const int32_t s = std::max(0, sat[laneGroup]);

  // A through movement holding practically the whole cycle, or under no control, flows at
  // saturation in every step; an interval would cut out lost time and clearance that do not occur.
  if (laneGroup == Thru &&
      (splitOf(plan, b, Through) >= 99.9 || x.Timing.Designation[b][Through] == kMovementNotControlled)) {
    std::fill_n(flow.Service.begin(), period, s);
    return;
  }
  const DirectionIndex joined = JoinedDirection(b, laneGroup, x.LeftHandDrive);
  // A turn is served only if the direction it joins has a served through movement; for the through
  // group this tests b itself.
  if (x.Timing.Designation[joined][Through] == kMovementNotServed) return;

  const int m = x.Steps;
  const double sPct = x.StartOffsetPercent;
  const DirectionIndex o = OppositeDirection[b];
  const ArterialRecord& art = *x.Arterial;
  const double cycle = x.NetworkCycle;

  if (laneGroup == LftTrn) {
    const SequenceIndex seq = plan.ApproachData[b].ApproachWide.LeftPhaseSeq;
    // Start of the approach's left-turn green as a percentage of the local cycle, shifted by the
    // intersection's offset. The intervals below are placed relative to it.
    const double g =
        (isCrossApproach(b) ? NormalSideStGreenOffset(art, st, plan, cycle) : NormalGreenOffset(art, st, plan, cycle)) +
        sPct;
    if (SequenceLeads(seq)) AddGoFlow(flow.Service, m, movementInterval(x, b, LeftTurn, g), s);
    // Without a left-turn phase and with no opposing through traffic to yield to, lefts run during
    // their own approach's through green.
    if (seq == None && st.ApproachData[o].LaneGroupData[Thru].NumOfLanes == 0 && !(splitOf(plan, o, Through) > 0))
      AddGoFlow(flow.Service, m, movementInterval(x, b, Through, g), s);
    if (st.ApproachData[b].ApproachWide.PermittedLeftTurn) {
      const double lead = x.Timing.LargeLeadingLeft[b];
      const double lag = x.Timing.LargeLaggingLeft[b];
      // Permitted lefts filter through the opposing through movement, so that flow is modelled
      // first and its departures reduce the service step by step. With no opposing volume they run
      // at full saturation.
      if (AdjustedVolume(plan, o, Thru) > 0) {
        FlowArray opposing;
        modelFlow(x, o, Thru, period, keepTurnsInThrough, opposing);
        LaneGroupValues vols{}, lanes{};
        GetLanesInGroups(st, plan, o, vols, lanes);
        PermittedLeftModel model;
        model.OpposingDepartures = &opposing.Departures;
        PermittedLeftCoefficients(lanes[Thru], FlowSpeedOf(art, plan, o), model.A, model.C);
        // The permitted green is the opposing through interval, begun after the large leading left
        // and shortened by both leading and lagging parts. It is painted after the leading phase
        // and before the lagging one, so the lagging phase restores full service where they
        // overlap.
        AddGoFlow(flow.Service, m, movementInterval(x, o, Through, g + lead, lead + lag), s, &model);
      } else {
        AddGoFlow(flow.Service, m, movementInterval(x, o, Through, g + lead), s);
      }
    }
    if (SequenceLags(seq)) {
      const MovementIndex mv = seq == LeadPlusLag ? LagLeftTurn : LeftTurn;
      // The lagging green follows the opposing through split and, when the approach also leads,
      // its own leading split: from g = 0 with a left split of 15 % and an opposing through of 35
      // %, it starts at 50 %.
      const double gg = g + (seq == LeadPlusLag ? splitOf(plan, b, LeftTurn) : 0.0) + splitOf(plan, o, Through);
      AddGoFlow(flow.Service, m, movementInterval(x, b, mv, gg), s);
    }
  } else {
    double start = 0;
    if (isCrossApproach(b)) {
      start = NormalSideStGreenOffset(art, st, plan, cycle) + sPct;
      // A leading left of the opposing approach holds this through movement back by its split. On
      // the artery BeginThroughOffset supplies the start instead.
      if (x.Timing.Served(o, LeftTurn) && SequenceLeads(plan.ApproachData[o].ApproachWide.LeftPhaseSeq))
        start += splitOf(plan, o, LeftTurn);
    } else {
      start = BeginThroughOffset(art, st, plan, cycle, b, true) + sPct;
    }
    // With right turn on red the group is served throughout the period, not just on green, at a
    // rate lowered by the opposing lefts and the main flow in the same step. Without
    // mainDepartures that part counts as 0.
    if (laneGroup == RghtTrn && st.ApproachData[b].ApproachWide.RightTurnOnRed &&
        AdjustedVolume(plan, b, RghtTrn) > 0) {
      FlowArray opposingLeft;
      modelFlow(x, o, LftTrn, period, keepTurnsInThrough, opposingLeft);
      for (int i = 0; i < period; ++i)
        flow.Service[size_t(i)] = RightTurnOnRedService(s, opposingLeft.Departures[size_t(i)],
                                                        mainDepartures ? (*mainDepartures)[size_t(i)] : 0);
      return;
    }
    AddGoFlow(flow.Service, m, movementInterval(x, b, Through, start), s);
  }
  // Intervals were painted over one local cycle only; a longer period gets copies of it. The
  // returns above for constant and right-on-red service have already filled the period.
  if (period > m) RepeatFlowSteps(flow.Service, m, period);
}

// ---------------------------------------------------------------------------

int ZeroQueueTimeStep(const FlowArray& flow, int period, int64_t& residual, int64_t& maxQueue) {
  period = clampPeriod(period);
  // Finds the start of red after which the least queue is left a period later. Each candidate is
  // walked once around from empty. A period without a change from service to none has no candidate
  // and returns step 1 with zero queues.
  int best = -1;
  int64_t bestTotal = 0, bestMax = 0;
  for (int i = 1; i <= period; ++i) {
    const int prev = WrapStep(i - 1, period);
    if (!(flow.Service[size_t(i - 1)] <= 0 && flow.Service[size_t(prev - 1)] > 0)) continue;
    int64_t total = 0, run = 0, mx = 0;
    for (int j = 0; j < period; ++j) {
      const size_t k = size_t(WrapStep(int64_t(i) + j, period) - 1);
      // The balance restarts at zero whenever service catches up, since unused green cannot be
      // saved. The maximum counts arrivals since the queue was last empty, including those already
      // served. Arrivals of 10 in each of four steps against service 0, 0, 30, 30 give residual 0
      // and maximum 20.
      total += int64_t(flow.Arrivals[k]) - flow.Service[k];
      run += flow.Arrivals[k];
      if (total <= 0) total = run = 0;
      mx = std::max(mx, run);
    }
    if (best < 0 || total < bestTotal) {
      best = i;
      bestTotal = total;
      bestMax = mx;
    }
    // No candidate can leave less than nothing, so the first that clears is taken.
    if (total == 0) break;
  }
  if (best < 0) {
    residual = maxQueue = 0;
    return 1;
  }
  residual = bestTotal;
  maxQueue = bestMax;
  return best;
}

int GetOutFlow(FlowArray& flow, int period) {
  period = clampPeriod(period);
  int64_t q = 0, mx = 0;
  // Starting with the residual queue makes the walk begin as the previous period left it; from an
  // arbitrary step, vehicles waiting across the period's end would be missed.
  const int start = ZeroQueueTimeStep(flow, period, q, mx);
  for (int j = 0; j < period; ++j) {
    const size_t k = size_t(WrapStep(int64_t(start) + j, period) - 1);
    const int64_t a = flow.Arrivals[k], s = flow.Service[k];
    // Short service stores the difference in the queue; spare service releases it, but no more
    // than is waiting. Arrivals of 10 per step with service 0, 0, 30, 30 depart as 0, 0, 30, 10,
    // the same total of 40.
    if (s < a) {
      q += a - s;
      flow.Departures[k] = int32_t(s);
    } else {
      const int64_t d = std::min(s - a, q);
      q -= d;
      flow.Departures[k] = int32_t(a + d);
    }
  }
  return start;
}

// ---------------------------------------------------------------------------

double DispersionTravelSteps(const DispersionParameters& p, double distanceFt) {
  if (!(p.SpeedMph > 0) || !(p.NetworkCycle > 0) || !isFiniteValue(distanceFt) || distanceFt <= 0) return 0;
  // Eight tenths of the travel time, expressed in sixtieths of the network cycle: 440 ft at 30 mph
  // take 10 s, of which 8 s count, or 4 steps of a 120 s cycle.
  const double b = distanceFt * 0.8 * kMphPerFootPerSecond * 60.0 / (p.NetworkCycle * p.SpeedMph);
  // The cap keeps the later rounding to an integer step within range.
  return isFiniteValue(b) ? std::min(b, 1.0e12) : 0.0;
}

RobertsonInput PrepareRobertsonInput(const FlowSteps& in, int period) {
  RobertsonInput r;
  period = clampPeriod(period);
  r.Period = period;
  // The recursion starts where two neighbouring steps carry the least.
  int k = 1;
  int64_t best = std::numeric_limits<int64_t>::max();
  for (int i = 1; i <= period; ++i) {
    const size_t before = i == 1 ? size_t(period - 1) : size_t(i - 2);  // step i - 1, wrapped
    const int64_t sum = int64_t(in[size_t(i - 1)]) + in[before];
    // Equal sums move the start on to the later step, so a uniform flow starts at its last step.
    if (sum <= best) {
      best = sum;
      k = i;
    }
  }
  r.Start = k;
  size_t kk = size_t(k - 1);
  for (int j = 0; j < period; ++j) {
    // Storing the flow rotated to its start lets each pass read it straight through, without
    // wrapping.
    r.FromStart[size_t(j)] = in[kk];
    if (++kk == size_t(period)) kk = 0;
  }
  return r;
}

void RobertsonPass(const RobertsonInput& in, FlowSteps& out, double b, double F) {
  const int period = in.Period;
  if (!isFiniteValue(b) || b < 0) b = 0;
  if (!isFiniteValue(F)) F = 1;
  // The delay is applied by where the output is written: with start 5 and b = 4, the first value
  // goes to step 9. F does the smoothing; F = 1 leaves a pure shift.
  const int t0 = WrapStep(Round(double(in.Start) + b), period);
  // The recursion runs in its cyclic steady state: the value before the
  // first output is the one the recursion returns to after a whole period,
  // and only the stored outputs are rounded. Starting from F x in(k - 1) and
  // rounding every step instead loses volume on long links (a steady
  // 600 veh/h came out as 584 over 2000 ft).
  const double keep = 1.0 - F;
  const size_t n = size_t(period);
  const double* x = in.FromStart.data();
  double fromZero = 0.0;
  // The first round starts from zero only to find the steady starting value; nothing is stored
  // until the second round.
  for (size_t step = 0; step < n; ++step) fromZero = F * x[step] + keep * fromZero;
  // y_P = keep^P y_0 + fromZero; the steady state has y_P = y_0.
  const double closing = keep > 0 ? -std::expm1(period * std::log1p(-F)) : 1.0;
  // An F of 0 makes the divisor 0, so the division is skipped.
  double y = closing > 0 && isFiniteValue(closing) ? fromZero / closing : fromZero;
  if (!isFiniteValue(y)) y = 0.0;
  size_t tt = size_t(t0 - 1);
  for (size_t step = 0; step < n; ++step) {
    y = F * x[step] + keep * y;
    out[tt] = roundFlow(y);
    if (++tt == n) tt = 0;
  }
}

void RobertsonPass(const FlowSteps& in, FlowSteps& out, int period, double b, double F) {
  // in and out may be the same array: the input is copied first.
  RobertsonPass(PrepareRobertsonInput(in, period), out, b, F);
}

FlowDisperser::FlowDisperser(const FlowSteps& in, int period, const DispersionParameters& p)
    : period_(clampPeriod(period)), p_(p) {
  // Without a usable speed and cycle there is no travel time, and the flow is kept as it came for
  // Disperse to copy out.
  moving_ = p.SpeedMph > 0 && isFiniteValue(p.SpeedMph) && p.NetworkCycle > 0 && isFiniteValue(p.NetworkCycle);
  if (!moving_) {
    std::copy_n(in.begin(), period_, in_.begin());
    return;
  }
  alpha_ = (isFiniteValue(p.DispersionFactor) && p.DispersionFactor > 0) ? p.DispersionFactor : 0.0;
  const double dispTime = (isFiniteValue(p.DispersionTimeSec) && p.DispersionTimeSec > 0) ? p.DispersionTimeSec : 0.0;
  // Feet travelled during the dispersion time, beyond which platoons spread no further: 30 mph for
  // 20 s gives 880 ft.
  reach_ = p.SpeedMph * 5280.0 / 3600.0 * dispTime;
  prepared_ = PrepareRobertsonInput(in, period_);
}

void FlowDisperser::Disperse(double distanceFt, FlowSteps& out) const {
  if (!moving_) {
    std::copy_n(in_.begin(), period_, out.begin());
    return;
  }
  const double dist = (isFiniteValue(distanceFt) && distanceFt > 0) ? distanceFt : 0.0;
  // Longer travel gives a smaller factor and a flatter platoon: alpha 0.35 over 4 steps gives 1 /
  // 2.4, about 0.42. With alpha 0 the factor is 1 and the flow is only delayed.
  auto smoothing = [&](double b) { return 1.0 / (1.0 + alpha_ * b); };
  if (dist > 1.00001 * reach_) {
    // Dispersed over the reach, then only shifted: the first pass is the
    // same for every distance beyond it.
    if (!beyondReach_) {
      FlowSteps work;  // every step of the period is written before it is read
      const double b1 = DispersionTravelSteps(p_, reach_);
      RobertsonPass(prepared_, work, b1, smoothing(b1));
      beyondReach_ = std::make_unique<RobertsonInput>(PrepareRobertsonInput(work, period_));
    }
    RobertsonPass(*beyondReach_, out, DispersionTravelSteps(p_, dist - reach_), 1.0);
  } else {
    const double b = DispersionTravelSteps(p_, dist);
    RobertsonPass(prepared_, out, b, smoothing(b));
  }
}

void DisperseFlow(const FlowSteps& in, FlowSteps& out, int period, double distanceFt, const DispersionParameters& p) {
  FlowDisperser(in, period, p).Disperse(distanceFt, out);
}

// ---------------------------------------------------------------------------

int32_t DensityClassBound(int32_t w, int i) { return RoundFlow(double(i) * double(w) / 5.0); }

int DensityClass(int32_t flow, int32_t w) {
  // No traffic is never painted, whatever the basis.
  if (flow <= 0) return 0;
  if (w < 1) return 5;
  int c = 0;
  for (int i = 1; i <= 5; ++i)
    if (flow >= DensityClassBound(w, i)) c = i;
  return c;
}

double PositionInClass(double flow, int32_t w, int cls) {
  if (w < 1 || !isFiniteValue(flow)) return 1.0;
  cls = std::clamp(cls, 0, 5);
  const double lo = cls == 0 ? 0.0 : DensityClassBound(w, cls);
  // Class 5 is given an upper end at six fifths of w so that it too has a width. With w = 1000, a
  // flow of 500 in class 2 lies halfway, at 0.5; a class without width counts as full.
  const double hi = DensityClassBound(w, cls + 1);
  if (hi <= lo) return 1.0;
  return std::clamp((flow - lo) / (hi - lo), 0.0, 1.0);
}

int QueueDischargeClass(int32_t w, int32_t capacity) {
  if (w < 1) return 5;
  // Rounds in favour of the higher class, which is reached shortly before its bound: with w = 1000
  // a capacity of 760 gives 3 and 761 already 4, though DensityClass changes at 800. The 64-bit
  // arithmetic keeps five times the capacity from overflowing.
  const int64_t k = (int64_t(w) / 5 + 5 * int64_t(capacity) - 1) / int64_t(w);
  return int(std::clamp<int64_t>(k, 0, 5));
}

int32_t RedispersionThreshold(int32_t w) { return RoundFlow(double(w) / 25.0); }

TColor InterpolatedColor(TColor c1, TColor c2, double fraction) {
  if (!isFiniteValue(fraction)) fraction = 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  TColor r = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double a = (c1 >> shift) & 0xFF, b = (c2 >> shift) & 0xFF;
    // The fraction is the weight of c1, so 1 gives c1 and 0 gives c2: channels of 200 and 100 at
    // 0.25 give 125. Bits above the three colour channels are dropped.
    const int v = std::clamp(int(Round(fraction * a + (1.0 - fraction) * b)), 0, 255);
    r |= TColor(v) << shift;
  }
  return r;
}

// ---------------------------------------------------------------------------

int32_t QueueCountedRate(int32_t rate, double vehicleTime) {
  if (!(vehicleTime > 0) || !isFiniteValue(vehicleTime)) return rate;
  // Raises the rate by the share that the queue's own length adds: 600 with a vehicle time of
  // 0.0005 is divided by 0.7 and counts as 857, if the minimum divisor is lower. That minimum
  // prevents division by zero or a negative result at high rates.
  const double div = std::max(1.0 - double(rate) * vehicleTime, kMinQueueCountDivisor);
  return RoundFlow(rate / div);
}

QueueWalk WalkQueue(const QueueWalkInput& in) {
  QueueWalk walk;
  if (!in.Arrivals || !in.Service) return walk;
  const int period = clampPeriod(in.Period);
  const double qfpu = isFiniteValue(in.QueueFeetPerUnit) ? in.QueueFeetPerUnit : 0.0;
  // A copy, because redispersion below rewrites the arrivals while the caller's array must stay as
  // it is.
  FlowSteps arrivals = *in.Arrivals;
  const FlowSteps& service = *in.Service;
  walk.States.reserve(size_t(period));

  // A and S accumulate counted arrivals and service since the queue was last empty; their
  // difference is what still stands.
  int64_t A = 0, S = 0;
  bool standing = false;
  int dischargeStart = -1;
  double farthest = 0;
  const int start = WrapStep(in.StartStep, period);
  int32_t prevService = service[size_t(WrapStep(start - 1, period) - 1)];
  const double link = isFiniteValue(in.LinkLengthFt) ? std::max(0.0, in.LinkLengthFt) : 0.0;
  // The arrivals passed in count as dispersed over the full link, so they are used until the queue
  // has shortened the distance by a rounded foot.
  int64_t lastDistance = Round(link);
  std::unique_ptr<FlowDisperser> upstream;
  if (in.UpstreamFlow) upstream = std::make_unique<FlowDisperser>(*in.UpstreamFlow, period, in.Dispersion);

  for (int j = 0; j < period; ++j) {
    const int step = WrapStep(int64_t(start) + j, period);
    const size_t i = size_t(step - 1);
    const int32_t s = service[i];
    if (in.UpstreamFlow && j > 0) {
      const int32_t prevArrival = arrivals[size_t(WrapStep(step - 1, period) - 1)];
      if (prevArrival >= in.RedispersionThreshold) {
        // Traffic now meets the back of the queue, not the stop line, so the upstream flow is
        // dispersed anew over what is left: 1000 ft with 150 ft of queue gives 850. Small arrivals
        // and unchanged distances skip this costly pass.
        const double distance = std::max(0.0, link - double(A) * qfpu);
        const int64_t key = Round(distance);
        if (key != lastDistance) {
          upstream->Disperse(distance, arrivals);
          lastDistance = key;
        }
      }
    }
    // At the start of red the vehicles already served are taken off and the rest stand at the stop
    // line again: A = 500 and S = 300 become 200 and 0. A discharge that failed to clear the queue
    // is not recorded.
    if (s <= 0 && prevService > 0) {
      A = std::max<int64_t>(0, A - S);
      S = 0;
      dischargeStart = -1;
    }
    A += QueueCountedRate(arrivals[i], in.VehicleTime);
    S += QueueCountedRate(s, in.VehicleTime);
    QueueState state;
    state.Step = step;
    if (S < A) {
      standing = true;
      if (s > 0 && dischargeStart < 0) dischargeStart = j;
      state.Standing = true;
      // Distances run upstream from the stop line: arrivals push the back out, and service moves
      // the front towards it until they meet.
      state.BackFt = double(A) * qfpu;
      state.FrontFt = double(S) * qfpu;
      farthest = std::max(farthest, state.BackFt);
    } else {
      // Discharge times are offsets j from the start step, not step numbers. If the queue clears
      // in the very step service begins, start and end are the same. A queue still standing when
      // the walk ends adds no entry.
      if (standing) walk.Discharges.push_back({dischargeStart < 0 ? j : dischargeStart, j, farthest});
      standing = false;
      dischargeStart = -1;
      farthest = 0;
      A = S = 0;
    }
    walk.States.push_back(state);
    prevService = s;
  }
  return walk;
}

// ---------------------------------------------------------------------------

bool ScaleToApproachVolume(FlowArray& main, int period, double approachVolume) {
  period = clampPeriod(period);
  int64_t sum = 0;
  for (int i = 0; i < period; ++i) sum += main.Arrivals[size_t(i)];
  // Nothing arriving leaves no pattern to scale; main stays unchanged and the caller is told so.
  if (sum <= 0) return false;
  const double volume = isFiniteValue(approachVolume) ? std::max(0.0, approachVolume) : 0.0;
  // Makes the mean arrival equal to the volume while keeping the platoon shape: four steps
  // totalling 2000 average 500, so a volume of 600 gives a factor of 1.2. Departures take the same
  // factor to stay in proportion.
  const double factor = volume * period / double(sum);
  for (int i = 0; i < period; ++i) {
    main.Arrivals[size_t(i)] = RoundFlow(main.Arrivals[size_t(i)] * factor);
    main.Departures[size_t(i)] = RoundFlow(main.Departures[size_t(i)] * factor);
  }
  return true;
}

void ShareAmongLaneGroups(const FlowIntersection& y, DirectionIndex d, const FlowArray& main, int period,
                          LaneGroupFlows& groups) {
  period = clampPeriod(period);
  groups = LaneGroupFlows{};
  if (!y.valid()) return;
  LaneGroupValues volumes{};
  GetLanesInGroups(*y.Static, *y.Plan, d, volumes, groups.Lanes);
  int64_t total = 0;
  for (int g = 0; g < kLaneGroupCount; ++g) total += std::max(0, groups.Lanes[size_t(g)]);
  for (int g = 0; g < kLaneGroupCount; ++g) {
    const int lanes = std::max(0, groups.Lanes[size_t(g)]);
    // Lanes, not turning volumes, decide the share: two of four lanes receive half. Without lanes
    // each group gets zero flow. Groups are rounded separately, so their sum can differ slightly
    // from the main flow.
    const double share = total > 0 ? double(lanes) / double(total) : 0.0;
    FlowArray& f = groups.Flow[g];
    for (int i = 0; i < period; ++i) {
      f.Arrivals[size_t(i)] = RoundFlow(main.Arrivals[size_t(i)] * share);
      groups.Upstream[g][size_t(i)] = RoundFlow(main.Departures[size_t(i)] * share);
    }
    // The main departures are passed on for the right turn on red, which has to yield to them.
    GetGoFlow(y, d, f, period, true, LaneGroupIndex(g), &main.Departures);
  }
}

int QueuedLaneGroup(const LaneGroupFlows& groups, int period, int storedChoice) {
  // A stored choice within range wins without a look at lanes or queues.
  if (storedChoice >= 0 && storedChoice < kLaneGroupCount) return storedChoice;
  int best = -1;
  double bestPerLane = -1;
  for (int g = 0; g < kLaneGroupCount; ++g) {
    const int lanes = groups.Lanes[size_t(g)];
    if (lanes <= 0) continue;
    int64_t residual = 0, mx = 0;
    ZeroQueueTimeStep(groups.Flow[g], period, residual, mx);
    const double perLane = double(mx) / lanes;
    // Queues are compared per lane, since a long one over several lanes reaches less far back.
    // Starting from -1 lets a group without a queue be chosen, ties keep the earlier group, and -1
    // is returned when no group has lanes.
    if (perLane > bestPerLane) {
      bestPerLane = perLane;
      best = g;
    }
  }
  return best;
}
