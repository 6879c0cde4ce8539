/*
 * Computes the green bands of an artery: the time windows in which vehicles at band speed pass its
 * intersections. GetGreenBandSet runs one BandSetComputation for a direction, band type and speed
 * category, and the result is left in each node's BandSetParm. The forward pass follows the
 * direction of travel, starting, copying or clipping bands by each intersection's action; if a
 * clip let something through, a backward pass then cuts the upstream bands to match. Band links to
 * other arteries start nested computations, tracked in activeSets(). The remaining functions
 * supply travel times and default band widths and offsets.
 */
#include "model/GreenBands.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"

namespace {

// Acceleration of turning vehicles up to band speed.
constexpr double kAccelA1 = 4.0;
constexpr double kAccelA2 = 0.8;
constexpr double kSpeedTolerance = 0.05;  // mph
constexpr double kMergeTolerance = 0.1;   // s
constexpr float kNoBandWidth = 0.0005f;   // s: a width that shows as 0.000
constexpr double kCutTolerance = 0.05;    // s
constexpr double kCycleFractionTolerance = 1e-4;

// Shared by all computations, so the notice appears once until ResetUncoordinatedCyclesWarning
// clears it.
bool uncoordinatedWarningShown = false;

// Declared ahead because the computation calls it, while its body stands further down beside its
// public wrapper.
bool findBandPrimary(TDiagramRoute* route, IntersectionLink* node, int direction, int limit, IntersectionLink*& primary,
                     TDiagramRoute*& primaryRoute);

bool isClipAction(int a) { return a == BAClip || a == BAClipOrStart || a == BAClipAndStart; }
// BATaperStart is in this group but not among the clip actions: it may start a band of its own,
// yet it does not cause upstream bands to be cut.
bool startsWhenNoneThrough(int a) { return a == BATaperStart || a == BAClipOrStart || a == BAClipAndStart; }

// In the default floating-point rounding mode a tie goes to the even neighbour: 2.5 gives 2 and
// 3.5 gives 4.
double roundHalfEven(double v) { return std::nearbyint(v); }

double currentNetworkCycle() { return DocumentContext::instance().currentTimingPlan().CycleLength; }

bool showOneBandOnly() { return Preferences().LayoutParams.flag(LayoutParamRecord::ShowOneBandOnly); }

bool leftHandDrive() { return DocumentContext::instance().LeftHandDrive; }

// A BandActionIndex byte from a record; a damaged value passes bands on.
int actionOf(const BandSourceRecord& entry) { return entry.Action < kBandActionCount ? entry.Action : BAContinue; }

// Moves a time back by whole periods until time + extra <= 0 (closed form:
// a damaged period or offset never loops).
float movedBackByPeriods(float offset, double extra, float period) {
  if (!(period > 0) || !std::isfinite(period) || !std::isfinite(offset) || !std::isfinite(extra)) return offset;
  const double excess = double(offset) + extra;
  if (excess <= 0) return offset;
  // Example: offset 50, extra 30, period 60. The excess is 80, which takes two periods, so the
  // result is -70 and the band's far edge lies at -40, less than one period before 0.
  float result = float(double(offset) - std::ceil(excess / period) * period);
  // Float rounding may leave the edge a hair above 0.
  for (int i = 0; i < 2 && double(result) + extra > 0; ++i) result -= period;
  return result;
}

// Least common period of a set of bands and a starting period, in quanta.
// A period shorter than half a quantum makes the common period 0: undefined,
// so no band is replicated to it.
double commonPeriod(double start, const std::vector<TSubBandParmRecord>& bands, double quantum, bool& capped) {
  double m = start;
  for (const TSubBandParmRecord& b : bands) {
    if (m > kMaxBandPeriodSec) break;
    // Periods are turned into whole quanta so that an integer least common multiple can be taken.
    // With a quantum of 10 s, 60 s and 80 s become 6 and 8, their gcd is 2, and 6 / 2 * 8 = 24
    // quanta make 240 s.
    const double a = roundHalfEven(m / quantum);
    // A damaged period (not a number) leaves the common period as it is.
    const double c = std::isfinite(b.CycleLen) ? roundHalfEven(double(b.CycleLen) / quantum) : 1.0;
    // Tested before the conversion to int64_t, which is undefined for a value out of range. Such a
    // period counts as past the limit and is capped below.
    if (a >= 1e15 || c >= 1e15) {
      m = kMaxBandPeriodSec + 1;
      break;
    }
    const int64_t ai = a > 0 ? int64_t(a) : 0, ci = c > 0 ? int64_t(c) : 0;
    const int64_t g = std::gcd(ai, ci);
    const double l = g == 0 ? 0.0 : double(ai / g) * double(ci);
    m = l * quantum;
  }
  // The flag is only ever set here and not cleared, so one capped period anywhere in a computation
  // is enough to raise the notice at its end.
  if (m > kMaxBandPeriodSec) {
    m = kMaxBandPeriodSec;
    capped = true;
  }
  return m;
}

// Every band with a shorter period takes period m, with copies appended so
// that the pattern still repeats every old period.
void replicateToPeriod(std::vector<TSubBandParmRecord>& bands, double m) {
  // Goes down by index because copies are appended: they are not visited again, and growth of the
  // vector would invalidate an iterator or a reference. For the same reason the band is copied by
  // value before the inner loop.
  for (size_t i = bands.size(); i-- > 0;) {
    const double old = bands[i].CycleLen;
    if (!(old < m) || !(old > 0)) continue;
    bands[i].CycleLen = float(m);
    // A band of period 60 taken to 240 gives n = 4: the original stays and copies follow at +60,
    // +120 and +180 s. Without them the band would appear once in 240 s instead of four times.
    const int64_t n = int64_t(roundHalfEven(m / old));
    const TSubBandParmRecord original = bands[i];
    for (int64_t k = 1; k < n; ++k) {
      TSubBandParmRecord copy = original;
      copy.OffsetSec = float(double(original.OffsetSec) + double(k) * old);
      bands.push_back(copy);
    }
  }
}

// Smallest non-negative whole number of periods p to add to t so that
// t + n p >= limit (closed form of "add p while t < limit").
double raisedToAtLeast(double t, double limit, double p) {
  if (!(t < limit) || !(p > 0) || !std::isfinite(t) || !std::isfinite(p)) return t;
  // Example: t = -50, limit 60, p = 60 needs ceil(110 / 60) = 2 periods and gives 70. The next
  // line adds one more period if rounding left the result just short of the limit.
  double r = t + std::ceil((limit - t) / p) * p;
  if (r < limit) r += p;
  return r;
}

// One computation of one band set.
class BandSetComputation {
 public:
  BandSetComputation(TDiagramRoute* route, int d, BandTypeIndex t, TSpeedCategoryIndex c, double& startTrim,
                     double& endTrim, int depth)
      : route_(route), d_(d), t_(t), c_(c), startTrim_(startTrim), endTrim_(endTrim), depth_(depth) {}

  void run();

 private:
  // Bands are written straight into the node's record, so a later node reads its predecessor's
  // finished result from there.
  BandSetParmRecord& rec(IntersectionLink* node) { return node->BandSetParm[t_][c_][d_]; }
  void addNewBand(IntersectionLink* x, const TIntersectTimingPlanRecord& plan, BandSourceIndex s, double c,
                  double localStart);
  void clip(IntersectionLink* x, IntersectionLink* u, const TIntersectTimingPlanRecord& plan, int a, double c,
            double localStart);
  void backwardPass(const std::vector<IntersectionLink*>& order,
                    const std::vector<std::vector<TSubBandParmRecord>>& saved);
  int actionAt(const IntersectionLink* node) const;

  TDiagramRoute* route_;
  int d_;
  BandTypeIndex t_;
  TSpeedCategoryIndex c_;
  double& startTrim_;
  double& endTrim_;
  int depth_;
  double networkCycle_ = 0;
  // Unit in which periods are compared, in seconds. run() sets it before commonPeriod divides by
  // it, and it must stay positive.
  double quantum_ = 1;
  // Set by clip() when a clipping action left at least one band. Without it run() skips the
  // backward pass.
  bool clipMark_ = false;
  bool uncoordinated_ = false;
  // The clock values below are worked out at most once per computation, when the first band with a
  // time-of-day offset needs them.
  bool clockReady_ = false;
  double clockCycle_ = 0;
  double firstCycleTime_ = 0;
};

// Subordinate computations in progress, to stop band links that form a
// cycle across arteries.
struct ActiveSet {
  TDiagramRoute* route;
  int d;
  int t;
  int c;
};
// One stack for the whole program. Guards must nest strictly, because leaving one removes the
// newest entry, whichever it is.
std::vector<ActiveSet>& activeSets() {
  static std::vector<ActiveSet> sets;
  return sets;
}
bool isActive(TDiagramRoute* route, int d, int t, int c) {
  for (const ActiveSet& a : activeSets())
    if (a.route == route && a.d == d && a.t == t && a.c == c) return true;
  return false;
}
struct ActiveGuard {
  ActiveGuard(TDiagramRoute* route, int d, int t, int c) { activeSets().push_back({route, d, t, c}); }
  ~ActiveGuard() { activeSets().pop_back(); }
};
// Limits the recursion from artery to artery, in addition to the test for a set already in
// progress.
constexpr int kMaxBandLinkDepth = 64;

int BandSetComputation::actionAt(const IntersectionLink* node) const {
  // This band type overrides the stored actions. A node without a current plan passes bands on
  // unchanged.
  if (t_ == BTClippedEverywhere) return BAClip;
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  return plan ? actionOf(plan->BandParameter[c_][d_][BSThrough]) : BAContinue;
}

void BandSetComputation::addNewBand(IntersectionLink* x, const TIntersectTimingPlanRecord& plan, BandSourceIndex s,
                                    double c, double localStart) {
  // In left-hand drive the turning sources take their parameters from the opposite direction's
  // entries; the through source does not change sides.
  const int paramDir = (s != BSThrough && leftHandDrive()) ? OppositeDirection[d_] : d_;
  const BandSourceRecord& entry = plan.BandParameter[c_][paramDir][s];
  TSubBandParmRecord band;
  band.WidthOfBand = entry.BandWidth;
  // BandOffset is a percentage of the local cycle. An offset of 25 with an 80 s cycle and a local
  // start of 10 s gives 20 + 10 = 30 s.
  band.OffsetSec = float(double(entry.BandOffset) * c / 100.0 + localStart);
  band.CycleLen = float(c);
  band.SubBandCharacteristics = kSubBandBeginsHere;
  band.SubBandSource = s;
  band.SubBandAction = BAStart;

  if (actionOf(entry) == BAStart && (c_ == scBusSpeed || c_ == scLightRailSpeed) &&
      entry.BandOffsetType != boSpecifiedOffset && entry.BandOffsetType < kBandOffsetTypeCount) {
    if (!clockReady_) {
      clockCycle_ = double(GetLeastCommonNetworkCycleLength(networkCycle_));
      firstCycleTime_ = route_->GetFirstCycleTimes().FirstDisplayedCycleTimeLocalSec;
      clockReady_ = true;
    }
    if (clockCycle_ > 0 && std::isfinite(entry.TimeOfDay)) {
      // TimeOfDay is a fraction of a day; what counts is its position within the common clock
      // cycle. If it falls 100 s after the first displayed cycle and the clock cycle is 80 s, r is
      // 1.25 and the offset is 0.25 * 80 = 20 s. Rounding to four decimals keeps a value a hair
      // below a whole cycle from turning into an offset of almost a full cycle.
      const double r =
          std::round((double(entry.TimeOfDay) * kSecondsPerDay - firstCycleTime_) / clockCycle_ * 1e4) / 1e4;
      band.OffsetSec = float((r - std::trunc(r)) * clockCycle_);
    }
    // A period from a damaged or mistyped interval (zero, negative, below a
    // second, not a number) would never let the band be moved back or
    // replicated; such a band repeats with the signal cycle instead.
    const double period = double(entry.Interval) * kSecondsPerDay;
    band.CycleLen = float(std::isfinite(period) && period >= 1.0 ? std::min(period, kMaxBandPeriodSec) : c);

    if (entry.BandOffsetType == boEffGreenAfterTimeOfDay) {
      MovementIndex m;
      DirectionIndex app;
      GetApproachDirectionAndMovementForBandSource(plan, DirectionIndex(d_), s, m, app);
      // The helper above names the approach as for right-hand drive, so a turning source is
      // switched to the other side here.
      if (s != BSThrough && leftHandDrive()) app = OppositeDirection[app];
      const TMovementStaticRecord& mv = x->IntersectionParameters->Static.ApproachData[app].MovementData[m];
      const double g = double(plan.ApproachData[app].MovementData[m].Split) * c / 100.0 - mv.YellowTime -
                       mv.AllRedTime + mv.GreenExtensionTime;
      // The reference time is moved back by the green length g plus 0.02 s, so a green that began
      // shortly before the requested time and is still running then also lies after the reference.
      const TDateTime after = double(entry.TimeOfDay) - (g + 0.02) / kSecondsPerDay;
      double s0 = GetMovementTimeOfDaySec(route_, x->IntersectionParameters->Static, plan,
                                          DocumentContext::instance().currentTimingPlanIndex(), after, 0, app, m);
      s0 += mv.StartUpLostTime;
      if (std::isfinite(s0)) {
        // Takes off whole days until the time is at most one day: 10 s past midnight of the next
        // day becomes 10. The result replaces the band's offset only when it is later.
        if (s0 > kSecondsPerDay) s0 -= std::ceil((s0 - kSecondsPerDay) / kSecondsPerDay) * kSecondsPerDay;
        if (s0 > band.OffsetSec) band.OffsetSec = float(s0);
      }
    }
  }
  rec(x).BandParm.push_back(band);
}

void BandSetComputation::clip(IntersectionLink* x, IntersectionLink* u, const TIntersectTimingPlanRecord& plan, int a,
                              double c, double localStart) {
  BandSetParmRecord& ur = rec(u);
  BandSetParmRecord& xr = rec(x);
  const TIntersectStaticRecord& st = x->IntersectionParameters->Static;
  const ArterialRecord& art = route_->ArterialParameters;
  const DirectionIndex d = DirectionIndex(d_);

  // Common period, then the arriving bands replicated to it.
  const double m = commonPeriod(c, ur.BandParm, quantum_, uncoordinated_);
  // Changes the upstream node's record itself, not a copy. The arriving bands and this node's
  // pieces then cover the same period, and the backward pass later works on the replicated
  // upstream bands.
  replicateToPeriod(ur.BandParm, m);

  const TMovementStaticRecord& thru = st.ApproachData[d].MovementData[Through];
  const double split = plan.ApproachData[d].MovementData[Through].Split;
  const double beginBand = BeginThroughBandOffsetSec(art, st, plan, networkCycle_, d) + localStart;
  // Effective green in seconds. With c = 100, split 40, lost time 2, yellow 4, all-red 1 and
  // extension 2 it is 40 - 2 - 4 - 1 + 2 = 35.
  const double greenLength =
      c * split / 100.0 - thru.StartUpLostTime - thru.YellowTime - thru.AllRedTime + thru.GreenExtensionTime;
  const bool oneBand = showOneBandOnly();

  for (const TSubBandParmRecord& b : ur.BandParm) {
    // Arrival window and the green window of X that ends after it starts.
    const double p = std::max(c, double(b.CycleLen));
    // Arrival time here is the upstream offset plus the upstream node's travel time. Stored bands
    // were moved back to end by time 0, so the arrival is brought forward again by whole periods
    // before it is compared with the green.
    double s = double(b.OffsetSec) + ur.NextOffsetSec;
    if (!oneBand) s = raisedToAtLeast(s, p, p);
    const double e = s + b.WidthOfBand;
    if (!std::isfinite(s) || !std::isfinite(e)) continue;
    double gb = beginBand;
    double ge = beginBand + greenLength;
    if (!std::isfinite(gb) || !std::isfinite(ge)) continue;
    if (ge > s) {
      // Steps the green back by whole cycles until it ends no later than the arrival starts, so
      // that a green already running at arrival is met by the loop. With green 30 to 70, c = 100
      // and arrival at 60, it goes back to -70 to -30, and the second piece is 30 to 70 again. The
      // inner test repeats the step if rounding left the end too late.
      const double n = std::ceil((ge - s) / c);
      gb -= n * c;
      ge -= n * c;
      if (ge > s) {
        gb -= c;
        ge -= c;
      }
    }
    // One piece per green window the arrival overlaps (at most one per
    // cycle of the band's period, whatever its width).
    const int64_t maxPieces = int64_t(p / c) + 3;
    for (int64_t piece = 0; gb < e && piece < maxPieces; ++piece, gb += c, ge += c) {
      TSubBandParmRecord nb;
      nb.SubBandCharacteristics = 0;
      nb.SubBandSource = b.SubBandSource;
      nb.SubBandAction = BandActionIndex(a);
      nb.CycleLen = float(p);
      // Trims are fractions of the period p. An arrival from 100 to 130 against a green from 110
      // to 125 with p = 100 leaves a piece at 110 of width 15, a start trim of 0.10 and an end
      // trim of 0.05.
      double startTrim = 0, endTrim = 0;
      double start = s;
      if (s < gb) {
        start = gb;
        if (gb - s > 0 && gb - s < c) startTrim = (gb - s) / p;
      }
      const double end = std::min(ge, e);
      if (e > ge && e - ge > 0 && e - ge < c) endTrim = (e - ge) / p;
      nb.OffsetSec = float(start);
      nb.WidthOfBand = float(end - start);

      // A width no display shows (what is left of an arrival that ends
      // where the green begins, by rounding) is no band.
      if (nb.WidthOfBand <= kNoBandWidth) nb.WidthOfBand = 0;
      if (!xr.BandParm.empty() && nb.WidthOfBand > 0) {
        TSubBandParmRecord& prev = xr.BandParm.back();
        const double newEnd = double(nb.OffsetSec) + nb.WidthOfBand;
        // Joins the piece to the last stored band when they touch. If the piece ends where that
        // band starts, the band takes over the earlier start: 70 to 80 and 60 to 70 become 60 to
        // 80. If it begins where the band ends, only the width grows. The width is not added when
        // the sum would reach the full period.
        if (std::fabs(MinimumCyclicDifference(newEnd, prev.OffsetSec, nb.CycleLen)) <= kMergeTolerance) {
          if (double(prev.WidthOfBand) + nb.WidthOfBand < prev.CycleLen) prev.WidthOfBand += nb.WidthOfBand;
          prev.OffsetSec = nb.OffsetSec;
          nb.WidthOfBand = 0;
        } else if (std::fabs(MinimumCyclicDifference(double(prev.OffsetSec) + prev.WidthOfBand, nb.OffsetSec,
                                                     prev.CycleLen)) <= kMergeTolerance) {
          if (double(prev.WidthOfBand) + nb.WidthOfBand < prev.CycleLen) prev.WidthOfBand += nb.WidthOfBand;
          nb.WidthOfBand = 0;
        }
      }
      // A piece merged above has width 0 by now, so it is not stored twice and its trims do not
      // enter the totals.
      if (nb.WidthOfBand > 0) {
        xr.BandParm.push_back(nb);
        startTrim_ += startTrim;
        endTrim_ += endTrim;
      }
    }
  }

  // A clip that let something through is carried back upstream.
  if (!xr.BandParm.empty() && isClipAction(a)) clipMark_ = true;

  // Nothing got through: a band of the whole effective green starts here.
  if (startsWhenNoneThrough(a) && xr.BandParm.empty()) {
    // The flag tells the backward pass that this band did not come from upstream, so the bands of
    // the node before are left uncut.
    xr.NewBandCharacteristics |= kNewBandStartedForNoneThrough;
    TSubBandParmRecord nb;
    nb.SubBandCharacteristics = kSubBandBeginsHere;
    nb.SubBandSource = BSThrough;
    nb.SubBandAction = BandActionIndex(a);
    nb.CycleLen = float(c);
    nb.WidthOfBand =
        float(c * split / 100.0 - (thru.StartUpLostTime + thru.YellowTime + thru.AllRedTime - thru.GreenExtensionTime));
    // The lost time is converted to a percentage of the local cycle before it is added: 2 s of an
    // 80 s cycle is 2.5. The sum is normalized as a percentage and only then turned into seconds.
    const double begin =
        NormalizedPercent(BeginThroughOffset(art, st, plan, networkCycle_, d, true) + 100.0 * thru.StartUpLostTime / c);
    nb.OffsetSec = float(begin * c / 100.0 + localStart);
    xr.BandParm.push_back(nb);
  }
}

void BandSetComputation::backwardPass(const std::vector<IntersectionLink*>& order,
                                      const std::vector<std::vector<TSubBandParmRecord>>& saved) {
  // Runs from the last but one node to the first, so a cut made far downstream is already in the
  // downstream set when the next node up is compared with it. The order must hold at least one
  // node.
  for (size_t i = order.size() - 1; i-- > 0;) {
    IntersectionLink* x = order[i];
    IntersectionLink* dn = order[i + 1];
    BandSetParmRecord& xr = rec(x);
    BandSetParmRecord& dr = rec(dn);
    const int a = actionAt(dn);
    const bool clipsBack = isClipAction(a) && !(dr.NewBandCharacteristics & kNewBandStartedForNoneThrough);

    // Upstream bands take the common period of the downstream ones.
    if (!xr.BandParm.empty() && !dr.BandParm.empty() && clipsBack) {
      // Starting from a quarter of the network cycle lets short downstream periods stay short.
      // With a 120 s cycle, a 10 s quantum and downstream bands of 60 s, the common period of 30
      // and 60 is 60, where a start at 120 would give 120.
      const double m = commonPeriod(networkCycle_ * 0.25, dr.BandParm, quantum_, uncoordinated_);
      replicateToPeriod(xr.BandParm, m);
    }
    if (!clipsBack) continue;

    // Each upstream band survives as the part that gets through
    // downstream (bands that begin downstream do not cut it).
    const std::vector<TSubBandParmRecord>& down = a == BAClipAndStart ? saved[i + 1] : dr.BandParm;
    std::vector<TSubBandParmRecord> survivors;
    for (const TSubBandParmRecord& bx : xr.BandParm)
      for (const TSubBandParmRecord& y : down) {
        if (y.SubBandCharacteristics & kSubBandBeginsHere) continue;
        // The small allowance, 0.0001 of the period, keeps a downstream band that starts a
        // rounding error before the upstream one from being pushed a whole period later and
        // missed.
        const double k0 = double(bx.OffsetSec) - double(y.CycleLen) * kCycleFractionTolerance;
        // Projects the downstream band back by the travel time and finds its first repetition from
        // k0 on. For an upstream band 20 to 50, a downstream offset of 5, width 10, period 80 and
        // travel time 60, s goes from -135 to 25. The part 25 to 35 survives, marked as cut at
        // both ends.
        double s = double(y.OffsetSec) - xr.NextOffsetSec - double(y.CycleLen);
        s = raisedToAtLeast(s, k0, y.CycleLen);
        if (!std::isfinite(s)) continue;
        const double xEnd = double(bx.OffsetSec) + bx.WidthOfBand;
        if (s < xEnd) {
          TSubBandParmRecord copy = bx;
          copy.OffsetSec = float(s);
          copy.WidthOfBand = y.WidthOfBand;
          if (double(bx.OffsetSec) + kCutTolerance < s) copy.SubBandCharacteristics |= kSubBandLeadCut;
          if (s + y.WidthOfBand < xEnd - kCutTolerance) copy.SubBandCharacteristics |= kSubBandTrailCut;
          survivors.push_back(copy);
        }
      }
    // An upstream band may yield several survivors or none. If no downstream band continues an
    // arrival, the upstream set becomes empty.
    xr.BandParm = std::move(survivors);
  }
}

void BandSetComputation::run() {
  startTrim_ = 0;
  endTrim_ = 0;
  // The totals are zeroed before this test, so an invalid direction or an empty artery returns
  // zeros and leaves the records untouched.
  if (!route_ || d_ < 0 || d_ >= kArterialDirectionCount || !route_->FirstIntersect[d_]) return;
  networkCycle_ = currentNetworkCycle();
  const double lcc = double(GetLeastCommonArterialCycleLength(route_, networkCycle_));
  // A twelfth of the arterial common cycle, so a 120 s cycle is counted in steps of 10 s. The
  // fallback keeps the quantum positive.
  quantum_ = lcc > 0 ? lcc / 12.0 : 1.0 / 12.0;

  const ArterialRecord& art = route_->ArterialParameters;
  const DirectionIndex d = DirectionIndex(d_);
  const bool lhd = leftHandDrive();
  const bool oneBand = showOneBandOnly();

  // Nodes in the order of travel; a damaged chain that runs in a circle ends
  // where the circle closes (the second pointer moves at half speed).
  std::vector<IntersectionLink*> order;
  IntersectionLink* slow = route_->FirstIntersect[d_];
  for (IntersectionLink* n = route_->FirstIntersect[d_]; n; n = n->NextIntersect[d_]) {
    order.push_back(n);
    if (order.size() % 2 == 0) slow = slow->NextIntersect[d_];
    if (n->NextIntersect[d_] == slow) break;
  }
  // findBandPrimary follows the link pointers without refreshing them, so they are rebuilt before
  // the loop. The limit below ends a walk around a ring that never returns to its starting node.
  MakeIntersectionLinks();
  const int ringLimit = TotalIntersectionCount() + 1;
  std::vector<std::vector<TSubBandParmRecord>> saved(order.size());

  bool first = true;
  for (size_t i = 0; i < order.size(); ++i, first = false) {
    IntersectionLink* x = order[i];
    IntersectionLink* u = i > 0 ? order[i - 1] : nullptr;
    BandSetParmRecord& xr = rec(x);
    // Fresh record.
    xr = BandSetParmRecord();
    const TIntersectTimingPlanRecord* planPtr = CurrentPlanOf(x);
    if (!planPtr) continue;
    const TIntersectTimingPlanRecord& plan = *planPtr;
    const TIntersectStaticRecord& st = x->IntersectionParameters->Static;
    const int designation = GetMovementDesignation(art, st, plan, d, Through);
    const double localStart = GetLocalCycleStartOffsetSec(route_, x);

    // Acceleration of the turning sources to band speed.
    const float v = plan.ApproachData[d].ApproachWide.BandSpeed[c_];
    DirectionIndex srcApp = LeftTurnSourceDirection[d];
    if (lhd) srcApp = OppositeDirection[srcApp];
    // The three turning sources in the order of the AccelLossTime and AccelDistance entries: left,
    // lagging left, then the through movement of the opposite side-street approach, which serves
    // as the right-turn source.
    const struct {
      DirectionIndex app;
      MovementIndex mov;
    } turning[3] = {{srcApp, LeftTurn}, {srcApp, LagLeftTurn}, {OppositeDirection[srcApp], Through}};
    const double throughLost = st.ApproachData[d].MovementData[Through].StartUpLostTime;
    for (int k = 0; k < 3; ++k) {
      const double loss = std::max(
          0.0, double(st.ApproachData[turning[k].app].MovementData[turning[k].mov].StartUpLostTime) - throughLost);
      xr.AccelLossTime[k] = float(loss);
      // Only lost time beyond that of the through movement counts. The test keeps the divisor
      // positive: pi * 0.49 = 1.54 is above 0.8, so loss is divided by pi - 1.6 = 1.54. With tau =
      // 1 and a band speed of 30 mph the distance is (19.2 + 30) * 1.6 * 5280 / 3600, about 115
      // feet.
      const double tau = std::numbers::pi * 0.49 > kAccelA2 ? loss / (std::numbers::pi - 2 * kAccelA2) : 0.0;
      xr.AccelDistance[k] = float((tau * kAccelA1 * (kAccelA2 + 4) + v) * (2 * kAccelA2 * tau) * 5280.0 / 3600.0);
    }

    // A through movement not served carries no band.
    if (designation == kMovementNotServed) continue;

    // Action and local cycle.
    const int a = actionAt(x);
    const double c = GetLocalCycleLength(art, st, plan, networkCycle_);
    const bool uHasBand = u && !rec(u).BandParm.empty();

    // A band continued from another artery through a band link.
    IntersectionLink* primary = nullptr;
    TDiagramRoute* primaryRoute = nullptr;
    bool copiedFromPrimary = false;
    if (findBandPrimary(route_, x, d_, ringLimit, primary, primaryRoute)) {
      const ArtOrientationIndex S =
          GetOrientationOfRightAt(primaryRoute->ArterialParameters, primary->IntersectionParameters->Static);
      const ArtOrientationIndex T = GetOrientationOfRightAt(art, st);
      const int e = LinkedArteryDirection(d_, S, T);
      // LinkedArteryDirection may return a value that is no direction of the artery, so it is
      // checked before it is used as an index.
      if (e < kArterialDirectionCount && depth_ < kMaxBandLinkDepth && !isActive(primaryRoute, e, t_, c_)) {
        // The nested run gets totals of its own, so trims on the other artery are not added to
        // those reported for this one. It does rewrite the band records of that artery for
        // direction e.
        double ownStart = 0, ownEnd = 0;
        BandSetComputation sub(primaryRoute, e, t_, c_, ownStart, ownEnd, depth_ + 1);
        {
          ActiveGuard guard(primaryRoute, e, t_, c_);
          sub.run();
        }
        for (TSubBandParmRecord b : primary->BandSetParm[t_][c_][e].BandParm) {
          // Marked as beginning here, so the backward pass does not use these bands to cut the
          // ones upstream of this node.
          b.SubBandCharacteristics = kSubBandBeginsHere;
          xr.BandParm.push_back(b);
        }
        xr.NextOffsetSec = DownstreamLinkTravelTimeSeconds(route_, x, d_, c_);
        xr.BandSpeed = v;
        xr.NewBandCharacteristics = xr.BandParm.empty() ? 0 : kNewBandSetHere;
        copiedFromPrimary = true;
      }
      // A band link that leads back into a computation in progress ends here:
      // this intersection computes its own bands.
    }

    if (copiedFromPrimary) {
      // The primary's bands stand as they are.
    } else if (first) {
      // Bands start at the first intersection.
      const int lastSource = t_ == BTUserSpecified ? BSRightTurn : BSThrough;
      for (int s = BSThrough; s <= lastSource; ++s) {
        const int paramDir = (s != BSThrough && lhd) ? OppositeDirection[d] : d;
        const int sa = actionOf(plan.BandParameter[c_][paramDir][s]);
        bool start;
        // The clipped-everywhere type starts a band whatever the entry says. Design speed starts
        // one unless the entry says stop, and the other categories need an explicit start.
        if (t_ == BTClippedEverywhere)
          start = true;
        else if (c_ == scDesignSpeed)
          start = sa != BAStop;
        else
          start = sa == BAStart;
        if (start) addNewBand(x, plan, BandSourceIndex(s), c, localStart);
      }
      xr.NextOffsetSec = DownstreamLinkTravelTimeSeconds(route_, x, d_, c_);
      xr.BandSpeed = v;
      xr.NewBandCharacteristics = xr.BandParm.empty() ? 0 : kNewBandSetHere;
    } else {
      // A downstream intersection.
      const BandSetParmRecord& ur = rec(u);
      xr.NextOffsetSec = DownstreamLinkTravelTimeSeconds(route_, x, d_, c_);
      xr.BandSpeed = v;
      xr.NewBandCharacteristics = kNewBandSetHere;
      // The flag marks a change of band speed. At a speed within 0.05 mph of the upstream one it
      // is taken off again, though the cases below may set it for bands that start here.
      if (std::fabs(double(v) - ur.BandSpeed) <= kSpeedTolerance) xr.NewBandCharacteristics &= ~kNewBandSetHere;
      const double split = plan.ApproachData[d].MovementData[Through].Split;
      auto copyArriving = [&](BandActionIndex action, bool keepSources) {
        for (TSubBandParmRecord b : ur.BandParm) {
          // Arrival time is the upstream offset plus the travel time of the link just crossed.
          // Clearing the characteristics makes the copy a continued band, which the backward pass
          // may use for cutting.
          b.OffsetSec = float(double(b.OffsetSec) + ur.NextOffsetSec);
          b.SubBandCharacteristics = 0;
          if (!keepSources) b.SubBandSource = BSThrough;
          b.SubBandAction = action;
          xr.BandParm.push_back(b);
        }
      };
      switch (a) {
        case BAStart:
          // Arriving bands are not copied in this case: they end here and a fresh through band
          // replaces them.
          addNewBand(x, plan, BSThrough, c, localStart);
          if (!uHasBand) xr.NewBandCharacteristics |= kNewBandSetHere;
          break;
        case BAStop:
          break;
        case BATaper:
        case BATaperStart:
        case BAClip:
        case BAClipOrStart:
        case BAClipAndStart:
          // A through movement that is not controlled, or whose split reaches the threshold, cuts
          // nothing. The arrivals are then copied whole but still carry the clipping action.
          if (split < kUnclippedThroughSplit && designation != kMovementNotControlled)
            clip(x, u, plan, a, c, localStart);
          else
            copyArriving(BandActionIndex(a), true);
          break;
        default:
          copyArriving(BAContinue, false);
          break;
      }
      if (t_ == BTUserSpecified) {
        // Turning traffic joins in addition to whatever the through action left, so these bands
        // stand beside the copied or clipped ones.
        for (int s = BSLeftTurn; s <= BSRightTurn; ++s) {
          const int paramDir = lhd ? OppositeDirection[d] : d;
          if (actionOf(plan.BandParameter[c_][paramDir][s]) != BAStart) continue;
          addNewBand(x, plan, BandSourceIndex(s), c, localStart);
          if (!uHasBand) xr.NewBandCharacteristics |= kNewBandSetHere;
        }
      }
      // Without a band there is nothing to mark, so the flag set above for a change of speed is
      // withdrawn.
      if (xr.BandParm.empty()) xr.NewBandCharacteristics &= ~kNewBandSetHere;
    }

    // Clip and start: the clipped set is kept for the backward pass and a
    // new through band starts.
    if (a == BAClipAndStart) {
      saved[i] = std::move(xr.BandParm);
      // The moved-from vector has no guaranteed content, so it is cleared before the new band is
      // added; back() below then refers to that band.
      xr.BandParm.clear();
      addNewBand(x, plan, BSThrough, c, localStart);
      xr.BandParm.back().SubBandAction = BAClipAndStart;
      if (!uHasBand) xr.NewBandCharacteristics |= kNewBandSetHere;
      if (!oneBand)
        for (TSubBandParmRecord& b : saved[i])
          b.OffsetSec = movedBackByPeriods(b.OffsetSec, double(xr.NextOffsetSec) + b.WidthOfBand, b.CycleLen);
    }
    // Each band ends at or before time 0 at the next intersection.
    if (!oneBand)
      for (TSubBandParmRecord& b : xr.BandParm)
        b.OffsetSec = movedBackByPeriods(b.OffsetSec, double(xr.NextOffsetSec) + b.WidthOfBand, b.CycleLen);
  }

  // Clips carried back upstream.
  if (clipMark_ && art.ArterialWide.OneWayForbiddenDirection != d && order.size() > 1) backwardPass(order, saved);

  // Once per document, a notice that the pattern does not repeat in a day.
  // It only informs and this runs inside drawing and scoring, so it never
  // blocks.
  if (uncoordinated_ && !uncoordinatedWarningShown) {
    // Set before the notice goes out, so a computation started while it is being handled does not
    // send a second one.
    uncoordinatedWarningShown = true;
    MessageRequest request;
    request.text = QString::fromUtf8(kUncoordinatedCyclesWarning);
    request.type = mtWarning;
    request.buttons = btn(mbOK) | btn(mbHelp);
    request.helpContext = kUncoordinatedCyclesHelpContext;
    messageSink().notify(request);
  }
}

}  // namespace

void ResetUncoordinatedCyclesWarning() { uncoordinatedWarningShown = false; }
bool UncoordinatedCyclesWarningShown() { return uncoordinatedWarningShown; }

void GetGreenBandSet(TDiagramRoute* route, int direction, BandTypeIndex bandType, TSpeedCategoryIndex category,
                     double& startTrimTotal, double& endTrimTotal) {
  startTrimTotal = 0;
  endTrimTotal = 0;
  if (bandType >= kBandTypeCount || category >= kSpeedCategoryCount) return;
  // Registers the requested set too, so a band link that leads back to it from another artery is
  // recognized and not computed again inside itself.
  ActiveGuard guard(route, direction, bandType, category);
  BandSetComputation(route, direction, bandType, category, startTrimTotal, endTrimTotal, 0).run();
}

// Rebuilds the link pointers first, which the nested search leaves to its caller, and therefore
// suits callers outside a computation.
bool IsSubordinateBandIntersect(TDiagramRoute* route, IntersectionLink* node, int direction, IntersectionLink*& primary,
                                TDiagramRoute*& primaryRoute) {
  MakeIntersectionLinks();
  return findBandPrimary(route, node, direction, TotalIntersectionCount() + 1, primary, primaryRoute);
}

namespace {

bool findBandPrimary(TDiagramRoute* route, IntersectionLink* node, int direction, int limit, IntersectionLink*& primary,
                     TDiagramRoute*& primaryRoute) {
  primary = nullptr;
  primaryRoute = nullptr;
  if (!route || !node || !node->IntersectionParameters || direction < 0 || direction > DILeft) return false;
  const ArtOrientationIndex T =
      GetOrientationOfRightAt(route->ArterialParameters, node->IntersectionParameters->Static);
  for (LinkTensionIndex kind : {LTBandPrimaryRight, LTBandPrimaryLeft}) {
    const DirectionIndex wanted = kind == LTBandPrimaryRight ? DIRight : DILeft;
    // Each ring is walked from the node itself. The primary is the first member that is not marked
    // as subordinate and whose direction e matches the ring being followed; if that is the node
    // itself, it has no other primary and the result is false.
    IntersectionLink* inst = node;
    TDiagramRoute* instRoute = route;
    for (int steps = 0; inst && instRoute && steps < limit; ++steps) {
      if (inst->IntersectionParameters) {
        const TIntersectStaticRecord& st = inst->IntersectionParameters->Static;
        const ArtOrientationIndex S = GetOrientationOfRightAt(instRoute->ArterialParameters, st);
        const DirectionIndex e = LinkedArteryDirection(direction, S, T);
        if (!st.ApproachData[e].ApproachWide.SubordinatelyLinkedBand && e == wanted) {
          if (inst == node) return false;
          primary = inst;
          primaryRoute = instRoute;
          return true;
        }
      }
      // The next route must be read before inst moves on, since both pointers belong to the
      // current member.
      TDiagramRoute* nextRoute = inst->NextLinkedRoute[kind];
      inst = inst->NextLinkedIntPtr[kind];
      instRoute = nextRoute;
      if (inst == node) break;
    }
  }
  return false;
}

}  // namespace

float DownstreamLinkTravelTimeSeconds(const TDiagramRoute* route, const IntersectionLink* node, int direction,
                                      TSpeedCategoryIndex category) {
  if (!route || !node || direction < 0 || direction >= kArterialDirectionCount || category >= kSpeedCategoryCount)
    return 0;
  const IntersectionLink* next = node->NextIntersect[direction];
  // The first intersection of the opposite direction is the last one in this direction, so no link
  // follows it and the travel time is 0.
  if (node == route->FirstIntersect[OppositeDirection[direction]] || !next) return 0;
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return 0;
  const double v = plan->ApproachData[direction].ApproachWide.BandSpeed[category];
  if (!(v > 0)) return 0;
  // A link's distance is stored with the intersection at its right end: travelling right that is
  // the next node, travelling left it is the node itself.
  const IntersectionLink* holder = direction == DIRight ? next : node;
  if (!holder->IntersectionParameters) return 0;
  return float(kBandTravelTimeFactor * holder->IntersectionParameters->Static.IntersectionWide.Distance / v);
}

void GetApproachDirectionAndMovementForBandSource(const TIntersectTimingPlanRecord& plan, DirectionIndex direction,
                                                  BandSourceIndex source, MovementIndex& movement,
                                                  DirectionIndex& approach) {
  // The mask keeps a damaged direction inside the four-entry range of the table.
  const DirectionIndex a = LeftTurnSourceDirection[direction & 3];
  const SequenceIndex seq = plan.ApproachData[a].ApproachWide.LeftPhaseSeq;
  switch (source) {
    case BSLeftTurn:
      approach = a;
      // Without a left-turn phase the turning vehicles leave with the through movement of their
      // approach. Likewise a lagging left exists only with the LeadPlusLag sequence.
      movement = seq != None ? LeftTurn : Through;
      break;
    case BSLagLeftTurn:
      approach = a;
      movement = seq == LeadPlusLag ? LagLeftTurn : Through;
      break;
    case BSRightTurn:
      approach = OppositeDirection[a];
      movement = Through;
      break;
    default:
      approach = DirectionIndex(direction & 3);
      movement = Through;
      break;
  }
}

float GetDefaultBandWidth(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                          const TIntersectTimingPlanRecord& plan, MovementIndex movement, DirectionIndex approach,
                          float networkCycleLength) {
  const int designation = GetMovementDesignation(artRec, intStatic, plan, approach, movement);
  if (designation == kMovementNotServed) return 0;
  const double c = GetLocalCycleLength(artRec, intStatic, plan, networkCycleLength);
  // An uncontrolled movement can flow during the whole cycle, so its band is as wide as the cycle.
  if (designation == kMovementNotControlled) return float(c);
  const double split = plan.ApproachData[approach].MovementData[movement].Split;
  double width = split * c / 100.0;
  // Below the threshold the lost times come off. A split of 40 in a 90 s cycle gives 36 s, and
  // lost time 2, yellow 4, all-red 1 and extension 2 leave 31 s. A split at or above the threshold
  // keeps its full share, and a negative result becomes 0.
  if (split < kUnclippedThroughSplit) {
    const TMovementStaticRecord& mv = intStatic.ApproachData[approach].MovementData[movement];
    width -= double(mv.StartUpLostTime) + mv.YellowTime + mv.AllRedTime - mv.GreenExtensionTime;
  }
  return width > 0 ? float(width) : 0.0f;
}

void ResetNewBandWidth(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                       TIntersectTimingPlanRecord& plan, uint8_t speedCategories, DirectionIndex direction,
                       float networkCycleLength) {
  if (direction > DILeft) return;
  const DirectionIndex a = LeftTurnSourceDirection[direction];
  const SequenceIndex seq = plan.ApproachData[a].ApproachWide.LeftPhaseSeq;
  auto width = [&](MovementIndex m, DirectionIndex app) {
    return GetDefaultBandWidth(artRec, intStatic, plan, m, app, networkCycleLength);
  };
  // Widths do not depend on the speed category, so they are computed once and written to each
  // selected one. The order must follow BandSourceIndex: through, left, lagging left, right.
  const float widths[kBandSourceCount] = {width(Through, direction), width(seq != None ? LeftTurn : Through, a),
                                          seq == LeadPlusLag ? width(LagLeftTurn, a) : 0.0f,
                                          width(Through, OppositeDirection[a])};
  for (int c = 0; c < kSpeedCategoryCount; ++c) {
    // Bit c of the mask selects category c, so a mask of 5 resets categories 0 and 2.
    if (!(speedCategories & (1u << c))) continue;
    for (int s = 0; s < kBandSourceCount; ++s) {
      BandSourceRecord& entry = plan.BandParameter[c][direction][s];
      if (!entry.LockedWidth) entry.BandWidth = widths[s];
    }
  }
}

void ResetNewBandOff(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic,
                     TIntersectTimingPlanRecord& plan, uint8_t speedCategories, DirectionIndex direction,
                     float networkCycleLength) {
  if (direction > DILeft) return;
  const double c = GetLocalCycleLength(artRec, intStatic, plan, networkCycleLength);
  // Converts seconds to percent of the local cycle: with c = 80, k is 1.25 and a lost time of 2 s
  // adds 2.5. Offsets in this function are percentages throughout.
  const double k = 100.0 / c;
  const DirectionIndex a = LeftTurnSourceDirection[direction];
  const DirectionIndex b = OppositeDirection[a];
  auto su = [&](DirectionIndex app, MovementIndex m) {
    return double(intStatic.ApproachData[app].MovementData[m].StartUpLostTime);
  };
  auto forEachEntry = [&](auto&& f) {
    for (int cat = 0; cat < kSpeedCategoryCount; ++cat) {
      if (!(speedCategories & (1u << cat))) continue;
      for (int s = 0; s < kBandSourceCount; ++s) f(plan.BandParameter[cat][direction][s], BandSourceIndex(s));
    }
  };

  // The through band starts with its movement's effective green.
  const double through =
      BeginThroughOffset(artRec, intStatic, plan, networkCycleLength, direction, true) + k * su(direction, Through);
  forEachEntry([&](BandSourceRecord& e, BandSourceIndex s) {
    if (s == BSThrough && !e.LockedOffset) e.BandOffset = float(through);
  });

  if (IsNonConsecutiveSequence(plan)) {
    // Split phasing on both streets: each source from its movement's place
    // in the ring.
    const double ringOffset = GetOffsetInRingForNonSequentialPhase(artRec, intStatic, plan, networkCycleLength) -
                              plan.IntersectionWide.Offset;
    double value[kBandSourceCount];
    bool found[kBandSourceCount];
    for (int s = 0; s < kBandSourceCount; ++s) {
      MovementIndex m;
      DirectionIndex app;
      GetApproachDirectionAndMovementForBandSource(plan, direction, BandSourceIndex(s), m, app);
      double offset = 0;
      found[s] = GetMovementOffset(artRec, intStatic, plan, networkCycleLength, 0, app, m, offset);
      value[s] = NormalizedPercent(offset + k * su(app, m) - ringOffset);
    }
    forEachEntry([&](BandSourceRecord& e, BandSourceIndex s) {
      // The through entry is included, so a value found here replaces the one set above. Sources
      // whose movement is not found keep their previous offset.
      if (!e.LockedOffset && found[s]) e.BandOffset = float(value[s]);
    });
  } else {
    // Otherwise the turning sources count from the start of the cross-street phase.
    const double g = NormalSideStGreenOffset(artRec, intStatic, plan, networkCycleLength);
    const SequenceIndex seq = plan.ApproachData[a].ApproachWide.LeftPhaseSeq;
    const bool leftServed = GetMovementDesignation(artRec, intStatic, plan, a, LeftTurn) != kMovementNotServed;
    const double throughSplitB = plan.ApproachData[b].MovementData[Through].Split;
    // A left turn without its own phase starts with the through movement, so that movement's lost
    // time applies instead.
    double left = leftServed && seq != None ? g + k * su(a, LeftTurn) : g + k * su(a, Through);
    // A lagging left waits for the opposing through split. With g = 50, a split of 20 and 2 s lost
    // in an 80 s cycle it starts at 50 + 20 + 2.5 = 72.5.
    if (seq == Lag || seq == SplitLag) left += throughSplitB;
    double lag = 0;
    if (leftServed && seq == LeadPlusLag) lag = g + throughSplitB + k * su(a, LagLeftTurn);
    double right = g + k * su(b, Through);
    // The right-turn source uses the through movement of approach b, which is held until a leading
    // left turn of approach a has ended.
    if (leftServed && (seq == Lead || seq == LeadPlusLag || seq == SplitLead))
      right += plan.ApproachData[a].MovementData[LeftTurn].Split;
    const double values[kBandSourceCount] = {0, left, lag, right};
    forEachEntry([&](BandSourceRecord& e, BandSourceIndex s) {
      if (s != BSThrough && !e.LockedOffset) e.BandOffset = float(values[s]);
    });
  }
  // Every selected offset of the direction within [0, 100).
  // Through a copy: the packed record's field may be misaligned.
  forEachEntry([&](BandSourceRecord& e, BandSourceIndex) {
    float offset = e.BandOffset;
    // Locked offsets are normalized as well; the lock only protects them from being recalculated.
    NormalizePercent(offset);
    e.BandOffset = offset;
  });
}

QString BandSourceName(BandSourceIndex source) {
  static const char* const names[kBandSourceCount] = {"Through", "Left", "Lag Left", "Right"};
  // An index outside the table gives an empty name. Otherwise the suffix turns "Lag Left" into
  // "Lag Left-Turn", while "Through" stays as it is.
  if (source >= kBandSourceCount) return QString();
  QString name = QString::fromLatin1(names[source]);
  if (source != BSThrough) name += QStringLiteral("-Turn");
  return LeftHandDriveString(name, false);
}
