/*
 * Works out how long the cycle of an intersection, an artery or the whole network is, when cycles
 * start on the clock, and how local settings follow a change of the network cycle. Functions that
 * take records or plain numbers do the arithmetic; those that walk the diagrams collect the nodes'
 * records of one timing plan and hand them to the former. Local cycles come from a multiplier of
 * the network cycle and the ring split sums, and feed the least common cycles, which in turn feed
 * the clock times. The unit factors are shared globals that describe the intersection last set up,
 * so set them up again before converting for another one.
 */
#include "model/CycleLengths.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <QLocale>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/StreamRecords.h"
#include "model/CapacityRatio.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/ModelUndoRecorder.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"

// These three hold 1.0 until SetUpCycLenUnitConversionFactors runs and then keep the values of the
// last intersection passed to it. Multiply a split or offset in the intersection's own unit by
// them.
double SplitUnitToPercent = 1.0;
double OffsetUnitToPercent = 1.0;
double OffsetUnitToSeconds = 1.0;

namespace {

// Ratios of two cycles come from divisions and seldom hit a multiplier to the last bit, so they
// are matched within this distance instead of with ==.
constexpr double kMultiplierTolerance = 1e-5;
constexpr int kHelpScaleCycles = 26;
constexpr int kHelpScaleSpeeds = 94;

// Round half to even that never throws: NaN gives 0, values beyond the
// 64-bit range saturate.
int64_t roundSaturated(double x) {
  // NaN has to be tested first: it fails both comparisons below and would reach Round.
  if (std::isnan(x)) return 0;
  // 9.2e18 lies just under 2^63, so whatever passes both bounds fits the 64-bit result.
  if (x >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return Round(x);
}

// Fraction toward zero, 0 for non-finite values.
double fracOf(double x) {
  // The sign stays: -1.25 gives -0.25, so a time before its reference yields a negative fraction.
  if (!std::isfinite(x)) return 0;
  return x - std::trunc(x);
}

// Euclid's method; when b is 0 the answer is a. lcmSaturated passes positive values only, so the
// result can be divided by.
int64_t gcd64(int64_t a, int64_t b) {
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Least common multiple of non-negative a and b; 0 when either is 0; any
// value above `limit` comes back as limit + 1 (and stays there).
int64_t lcmSaturated(int64_t a, int64_t b, int64_t limit) {
  if (a <= 0 || b <= 0) return 0;
  // Both values are cut to limit + 1 and the division comes before the multiplication, so the test
  // on q finds an overflow before q * b is formed. With a = 1440 and b = 1080 the divisor is 360,
  // q is 4 and the result 4320.
  a = std::min(a, limit + 1);
  b = std::min(b, limit + 1);
  const int64_t q = a / gcd64(a, b);
  if (q > (limit + 1) / b) return limit + 1;
  return std::min(q * b, limit + 1);
}

const TNetworkTimingPlanRecord& planRecord(int planIndex) {
  const auto& ctx = DocumentContext::instance();
  // An index outside the document's plans falls back to the current plan, so callers get a usable
  // record in either case.
  if (planIndex < 0 || planIndex >= ctx.timingPlanCount()) return ctx.currentTimingPlan();
  return ctx.NetworkTimingPlan[planIndex];
}

}  // namespace

// ---------------------------------------------------------------------------

double CycleMultiplierOf(int adjustedCycle) {
  // Settings outside the table count as the full network cycle.
  if (adjustedCycle < 0 || adjustedCycle >= kAdjustCycLenCount) return 1.0;
  return CycleMultiplier[adjustedCycle];
}

// Relies on the enumerators from Full to QuadrupleCL standing in one unbroken run; a non-harmonic
// setting put between them would pass as harmonic.
bool IsHarmonicCycle(int adjustedCycle) { return adjustedCycle >= Full && adjustedCycle <= QuadrupleCL; }

// ---------------------------------------------------------------------------

namespace {

// The local cycle before any split sums: the harmonic of the network cycle
// (or the user's own cycle), at least 1 s.
double baseLocalCycle(const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  const auto& wide = Plan.IntersectionWide;
  double L = CycleMultiplierOf(wide.AdjustedCycle) * NetworkCycle;
  // The user's own cycle counts only under this setting and above 0.9 s; otherwise the
  // multiplier's product stands.
  if (wide.AdjustedCycle == UncoordinatedSpecifiedCL && wide.UserSpecifiedCycleLength > 0.9f)
    L = wide.UserSpecifiedCycleLength;
  if (!(L >= 1.0)) L = 1.0;  // also NaN
  return L;
}

}  // namespace

double GetLocalCycleLength(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                           const TIntersectTimingPlanRecord& Plan, double NetworkCycle, bool FromSplits) {
  const double L = baseLocalCycle(Plan, NetworkCycle);
  // Without the split sums an implied cycle has no length to report, so 100 stands in for it: on
  // that base a split in percent and in seconds is the same number.
  if (!FromSplits) return Plan.IntersectionWide.AdjustedCycle == UncoordinatedImpliedCL ? 100.0 : L;

  const bool secondsUnit = GetLocalSplitUnit(Static) == seconds;
  const int decimals = SplitDecimalPlaces();
  double sums[2] = {0, 0};
  RingSequences rings;
  BuildRingSequences(Arterial, Static, Plan, rings);
  for (int r = 0; r < 2; ++r)
    for (const auto& step : rings.Ring[r]) {
      // Rounding each split before adding makes the cycle the sum of the rounded splits, not L
      // itself. With no decimals and L = 100, three splits of 33.33 % count 33 s each and the
      // cycle comes to 99 s.
      if (secondsUnit)
        sums[r] += RoundToDecimals(step.StageSplit * L / 100.0, decimals);
      else
        sums[r] += RoundToDecimals(step.StageSplit, decimals);
    }
  // The ring with the longer sum sets the cycle. In percent the sum is a share of L, so 100 % of
  // 120 s gives 120 s; in seconds it is the cycle already.
  const double longer = std::max(sums[0], sums[1]);
  double result = secondsUnit ? longer : L * longer / 100.0;
  if (!(result >= 1.0)) result = 1.0;
  return result;
}

// Adds up the least time of the steps in each ring, takes the longer ring and divides by the cycle
// multiplier, so the result is a network cycle: a node at half the network cycle whose longer ring
// needs 45 s asks for 90 s. FixedMinimum is the same sum with splits fixed in seconds held at
// their present length.
double GetMinimumCycleLength(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                             const TIntersectTimingPlanRecord& Plan, double& FixedMinimum) {
  const double C =
      GetLocalCycleLength(Arterial, Static, Plan, DocumentContext::instance().currentTimingPlan().CycleLength);
  const int decimals = SplitDecimalPlaces();
  RingSequences rings;
  BuildRingSequences(Arterial, Static, Plan, rings);
  double minimumSum[2] = {0, 0};
  double fixedSum[2] = {0, 0};
  for (int r = 0; r < 2; ++r)
    for (const auto& step : rings.Ring[r]) {
      // Unused red serves no movement, so it needs no time of its own and may shrink to nothing.
      if (step.SpecialCase == SCUnusedRed) continue;
      const auto& mov = Static.ApproachData[step.Direction].MovementData[step.Movement];
      const auto& movPlan = Plan.ApproachData[step.Direction].MovementData[step.Movement];
      double M = 0;
      // With this option set the clearance times are left out and M stays 0, leaving the minimum
      // split alone to decide.
      if (!(movPlan.MovementTimingOptions & kMovementOptionClearanceOverrides)) {
        // The walk and flashing don't walk share their time with the warning flasher lag, so the
        // larger of the two counts. Walk 7, flashing 15, lag 5, yellow 4 and all-red 1 give 27 s.
        M = std::max<double>(double(mov.WalkTime) + mov.FlashingDontWalkTime, mov.AdvanceWarningFlasherLagTime) +
            mov.YellowTime + mov.AllRedTime;
        if (!(M >= 0)) M = 0;
      }
      if (!(movPlan.MovementTimingOptions & kMovementOptionMinimumSplitOverrides))
        M = std::max<double>(M, mov.MinimumSplit);
      // Added before the fixed split can raise M, so this sum holds bare minimums and the fixed
      // sum of a ring is never below it.
      minimumSum[r] += M;
      // Splits are stored in percent of the local cycle: 25 % of C = 120 s holds 30 s, even where
      // the minimum is only 20 s.
      if (movPlan.SplitFlexibility == SFFixedSeconds)
        M = std::max(M, RoundToDecimals(double(movPlan.Split) * C / 100.0, decimals));
      fixedSum[r] += M;
    }
  const double multiplier = CycleMultiplierOf(Plan.IntersectionWide.AdjustedCycle);
  // Passed back without the floor of 1 s that the returned value gets below.
  FixedMinimum = std::max(fixedSum[0], fixedSum[1]) / multiplier;
  double result = std::max(minimumSum[0], minimumSum[1]) / multiplier;
  if (!(result >= 1.0)) result = 1.0;
  return result;
}

// PlanIndex only picks the network cycle; the splits and units come from the records passed in.
// For a local cycle of 80 s, offsets in seconds get 100 / 80 = 1.25 percent per second, and
// offsets in percent get 0.8 s per percent. Splits have a unit of their own, which may differ from
// the offsets'.
void SetUpCycLenUnitConversionFactors(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                      const TIntersectTimingPlanRecord& Plan, int PlanIndex) {
  double x = GetLocalCycleLength(Arterial, Static, Plan, planRecord(PlanIndex).CycleLength);
  // The negated test also catches NaN, and the next line infinity, so the divisions below have a
  // finite divisor of at least 1.
  if (!(x >= 1.0)) x = 1.0;
  if (!std::isfinite(x)) x = 1.0;
  if (GetLocalOffsetUnit(Static) == seconds) {
    OffsetUnitToPercent = 100.0 / x;
    OffsetUnitToSeconds = 1.0;
  } else {
    OffsetUnitToPercent = 1.0;
    OffsetUnitToSeconds = x / 100.0;
  }
  SplitUnitToPercent = GetLocalSplitUnit(Static) == seconds ? 100.0 / x : 1.0;
}

// ---------------------------------------------------------------------------
// Least common cycles

int64_t LeastCommonArterialCycleLength(double NetworkCycle, std::span<const LocalCycleOfIntersection> Intersections) {
  const int64_t rounded = roundSaturated(NetworkCycle);
  // The network cycle is taken to the nearest whole second, and one that rounds to 0 or less has
  // no common cycle. The cap on the next line also keeps the product with 12 inside 64 bits.
  if (rounded <= 0) return 0;
  if (rounded >= kMaxLeastCommonCycle) return kMaxLeastCommonCycle;
  // Twelfths of a second make halves, thirds and quarters of whole seconds exact.
  const int64_t limit = kMaxLeastCommonCycle * 12 + 11;
  // The limit above is the largest count of twelfths that still divides down to
  // kMaxLeastCommonCycle. A saturated value is one twelfth more and is cut back by the min at the
  // end.
  int64_t r = rounded * 12;
  for (const auto& i : Intersections) {
    const int a = i.AdjustedCycle;
    // Cycles that fit a whole number of times into the network cycle cannot lengthen the common
    // one, so they are skipped.
    if (a == Full || a == Half || a == OneThirdCL || a == OneFourthCL) continue;
    // Cut to 9.0e18 before rounding, so an infinite cycle saturates; NaN counts as 0, which makes
    // the whole result 0. For example, network 120 s and local 90 s are 1440 and 1080 twelfths,
    // with 4320 in common, which is 360 s.
    const int64_t twelfths = std::isnan(i.LocalCycle) ? 0 : roundSaturated(std::min(i.LocalCycle * 12.0, 9.0e18));
    r = lcmSaturated(r, std::max<int64_t>(twelfths, 0), limit);
  }
  return std::min(r / 12, kMaxLeastCommonCycle);
}

int64_t LeastCommonNetworkCycleLength(double NetworkCycle, std::span<const int64_t> ArterialCycles) {
  int64_t r = roundSaturated(NetworkCycle);
  if (r <= 0) return 0;
  // One above the cap marks "too long" through the loop and is cut back at the end. An artery
  // whose common cycle is 0 turns the result to 0.
  r = std::min(r, kMaxLeastCommonCycle + 1);
  for (int64_t a : ArterialCycles) r = lcmSaturated(r, std::max<int64_t>(a, 0), kMaxLeastCommonCycle);
  return std::min(r, kMaxLeastCommonCycle);
}

// ---------------------------------------------------------------------------
// Times of day

double SecondsFromCycleStartTime(TDateTime Time) {
  const auto& plan = DocumentContext::instance().currentTimingPlan();
  double localTime = 0, localSynch = 0;
  if (!GpsGeodesy::GetLocalTimeFromUTC(Time, localTime)) return 0;
  if (!GpsGeodesy::GetLocalTimeFromUTC(plan.SynchedDateTime, localSynch)) return 0;
  // Only the times of day are compared, not the dates, so the result is negative when Time falls
  // earlier in its day than the synchronisation does in its own.
  return (fracOf(localTime) - fracOf(localSynch)) * kSecondsPerDay;
}

bool GetShowingCycleStartTimeOfDay() {
  const auto& plan = DocumentContext::instance().currentTimingPlan();
  if (!plan.hasCycleOption(coShowCycleTimeOfDay)) return false;
  const int32_t first = plan.FirstCycleDisplayed;  // the raw value: out of range means "not shown"
  // coDisplayNowCycle makes up for a first cycle out of range, but not for a missing
  // coShowCycleTimeOfDay, which is tested first.
  return (first >= 0 && first <= 43199) || plan.hasCycleOption(coDisplayNowCycle);
}

// Tells how far the local cycle running at the first displayed time began before it, as a negative
// number. With a local cycle of 90 s and a first displayed time 120 s after the master start, 120
// / 90 leaves a third of a cycle, so the result is -30. Shifts under 0.1 s count as none.
double LocalCycleStartOffsetSec(int AdjustedCycle, double LocalCycle, double FirstDisplayedCycleTimeLocalSec,
                                double MasterCycleStartTimeOfDayLocalSec) {
  if (AdjustedCycle == Full || AdjustedCycle == Half) return 0;
  if (!std::isfinite(LocalCycle) || LocalCycle <= 0) return 0;
  const double d = fracOf((FirstDisplayedCycleTimeLocalSec - MasterCycleStartTimeOfDayLocalSec) / LocalCycle);
  const double shift = LocalCycle * d;
  if (std::fabs(shift) < 0.1) return 0;
  return -shift;
}

// Finds the next time at or after TimeSec when the event comes round. With a common cycle of 120 s
// starting at midnight, TimeSec 1000, a local cycle of 60 s and the event at 25 %, B is 1080 and
// r0 is 15 + 1080 - 60 = 1035. That is the answer, as 975 would be too early.
double MovementTimeOfDaySec(double CommonCycle, TDateTime SynchLocal, double TimeSec, double LocalCycle,
                            double EventPercent) {
  const double N = CommonCycle;
  const double L = LocalCycle;
  const double t = TimeSec;
  if (!std::isfinite(t)) return t;
  // Phase of the common cycle in the day and its first start at or after t.
  double s = 0;
  double B = t;
  if (std::isfinite(N) && N > 0) {
    double synch = std::isfinite(SynchLocal) ? SynchLocal : 0;
    if (fracOf(synch) > 0.96) synch -= 1;
    // Rounding the number of cycles to 4 places lets 719.99999 count as 720, with fraction 0;
    // unrounded, the start would land almost a whole cycle late. A reference 300 s into the day
    // with N = 120 gives 2.5 cycles, so s is 60.
    s = N * fracOf(RoundToDecimals(fracOf(synch) * kSecondsPerDay / N, 4));
    B = N * std::ceil((t - s) / N) + s;
  }
  // Without a usable local cycle or event the start of the common cycle is the answer, or TimeSec
  // itself where there is no common cycle either.
  if (!std::isfinite(L) || L <= 0 || !std::isfinite(EventPercent)) return B;
  const double r0 = EventPercent / 100.0 * L + B - L;
  // The first r0 + j L (j whole) at or after t, in closed form; the two
  // bounded corrections absorb rounding of the division.
  double r = r0 + L * std::ceil((t - r0) / L);
  for (int i = 0; i < 2 && r < t; ++i) r += L;
  for (int i = 0; i < 2 && r - L >= t; ++i) r -= L;
  return r;
}

// Lists the cycle starts of one day, first to last, and sets Index to the last one before
// LocateTime. CycleStartIndexAt computes the same Index without the lines, so a change to the
// start times here has to be made there too.
void ListCycleStartTimes(QStringList& Strings, int& Index, TDateTime SynchTime, double CycleLength,
                         TDateTime LocateTime, int64_t CommonCycle, bool SynchTimeSet) {
  Strings.clear();
  Index = 0;
  if (!std::isfinite(CycleLength) || !(CycleLength > 0.1)) return;
  const double C = CycleLength;
  const int64_t roundedCycle = roundSaturated(C);
  // Number of cycles in a common cycle: 360 s over 120 s gives 3. A common cycle of 0 gives K = 1,
  // and then no line is marked.
  int64_t K = roundedCycle > 0 ? CommonCycle / roundedCycle : 1;
  if (K < 1) K = 1;
  const double synch = std::isfinite(SynchTime) ? SynchTime : 0;
  double m = 0;
  // First cycle start of the day in seconds after midnight; it stays 0 where no synchronisation
  // time is set.
  if (SynchTimeSet) m = C * fracOf(RoundToDecimals(fracOf(synch) * kSecondsPerDay / C, 4));
  const double common = C * double(K);
  // Line, counted within a common cycle, on which the common cycle starts. With C = 120, K = 3 and
  // a reference at 00:05:00, m is 60 and (300 - 60) / 360 of 3 gives v = 2: the third line, at 300
  // s.
  const int64_t v = roundSaturated(double(K) * fracOf(RoundToDecimals(synch * kSecondsPerDay - m, 1) / common));
  const double locate = fracOf(std::isfinite(LocateTime) ? LocateTime : 0);
  const FormatSettings settings = FormatSettings::fromLocale(QLocale());
  // At most 86400 / 0.1 lines.
  const int64_t count = int64_t(std::ceil((kSecondsPerDay - m) / C));
  for (int64_t n = 0; n < count; ++n) {
    const double dayFraction = (m + double(n) * C) / kSecondsPerDay;
    // The count is rounded up, so this stops a start that falls on or past midnight.
    if (dayFraction >= 1.0) break;
    QString line = FormatDateTime(QStringLiteral("tt"), dayFraction, settings);
    if (K > 1) {
      // The distance is taken without sign because marked lines repeat every K lines both before
      // and after v.
      const int64_t diff = n >= v ? n - v : v - n;
      if (diff % K == 0) line += QStringLiteral(" (t=0)");
    }
    // Strings does not hold this line yet, so its size is the line's index. Later starts overwrite
    // Index as long as they are before LocateTime; if none is, it stays 0.
    if (dayFraction < locate) Index = int(Strings.size());
    Strings.append(line);
  }
}

void ListCycleStartTimes(QStringList& Strings, int& Index, TDateTime SynchTime, double CycleLength,
                         TDateTime LocateTime) {
  // Times of 1 or less count as not set, and the list then starts at midnight.
  const bool synchSet = DocumentContext::instance().currentTimingPlan().SynchedDateTime > 1;
  const int64_t common =
      std::isfinite(CycleLength) && CycleLength > 0.1 ? GetLeastCommonNetworkCycleLength(CycleLength) : 0;
  ListCycleStartTimes(Strings, Index, SynchTime, CycleLength, LocateTime, common, synchSet);
}

// ---------------------------------------------------------------------------
// Rescaling

int ScaledAdjustedCycle(int OldAdjustedCycle, double Ratio, bool AllDiagrams) {
  // Ratio is the old network cycle over the new one, so multiplying by it keeps the local cycle.
  // Going from 60 s to 120 s gives 0.5, and a node at Full moves to Half and stays at 60 s.
  if (!std::isfinite(Ratio) || Ratio <= 0) return OldAdjustedCycle;
  const float target = float(Ratio * CycleMultiplierOf(OldAdjustedCycle));
  int nearest = 0;
  double best = std::fabs(CycleMultiplier[0] - double(target));
  for (int i = 1; i < kAdjustCycLenCount; ++i) {
    const double dist = std::fabs(CycleMultiplier[i] - double(target));
    if (dist < best) {
      best = dist;
      nearest = i;
    }
  }
  const bool exact = best <= kMultiplierTolerance;
  // Over the whole network a non-harmonic setting changes only when it lands exactly on a
  // multiplier; harmonic ones, and a change to some diagrams only, take the nearest even if it is
  // not exact. On a tie the lower index wins, as only a smaller distance replaces it.
  if (IsHarmonicCycle(OldAdjustedCycle) || !AllDiagrams || exact) return nearest;
  return OldAdjustedCycle;
}

namespace {
bool isMultiplier(double value) {
  for (double m : CycleMultiplier)
    if (std::fabs(m - value) <= kMultiplierTolerance) return true;
  return false;
}
}  // namespace

// The offer makes sense only if each harmonic setting in use, times Ratio, is again a multiplier;
// one that is not ends the search. At least one node must also run something other than Full, as
// the message needs its multiplier for an example.
bool ShouldOfferToScaleAdjustedCycles(std::span<const int> AdjustedCycles, double Ratio, double& ExampleMultiplier) {
  ExampleMultiplier = 0;
  if (!std::isfinite(Ratio) || std::fabs(Ratio - 1.0) <= kMultiplierTolerance) return false;
  bool haveExample = false;
  bool seen[kAdjustCycLenCount] = {};
  for (int a : AdjustedCycles) {
    if (!IsHarmonicCycle(a)) continue;
    if (!seen[a]) {
      seen[a] = true;
      if (!isMultiplier(Ratio * CycleMultiplier[a])) return false;
    }
    if (a != Full) {
      ExampleMultiplier = CycleMultiplier[a];
      haveExample = true;
    }
  }
  if (!haveExample) return false;
  // The ratio has to be a multiplier itself, even where no node runs Full, because the message
  // promises the network cycle's own value too.
  return isMultiplier(Ratio);
}

bool AskToPreserveLocalCycles(double OldCycle, double NewCycle, double ExampleMultiplier) {
  const double W = OldCycle, N = NewCycle, E = ExampleMultiplier;
  // With 60 s changed to 120 s and an example multiplier of 0.5, this reads 60s → 120s and 30s →
  // 60s, and the other choice 60s → 60s and 30s → 30s.
  const QString scale = Format(QStringLiteral("Scale the local cycle lengths\nPreserve their current, harmonic "
                                              "relationships to the network-wide cycle length, so %.0fs → %.0fs, "
                                              "%.0fs → %.0fs, etc."),
                               {W, N, W * E, N * E});
  const QString preserve =
      Format(QStringLiteral("Preserve the local cycle lengths\nMake compensating adjustments in the local, harmonic "
                            "relationships to the network-wide cycle length, preserving the local cycle lengths, so "
                            "%0:.0fs → %0:.0fs, %1:.0fs → %1:.0fs, etc."),
             {W, W * E});
  // Two command links: the first (default) answers Yes, the second No.
  MessageRequest request;
  request.title = QStringLiteral("Scale or Preserve the Local Cycle Lengths");
  request.text = QStringLiteral(
      "You have changed the network-wide cycle length.\r\nWould you like to make a compensating change to all local "
      "cycle lengths to preserve their current values?");
  request.detail = scale + QStringLiteral("\n\n") + preserve;
  request.type = mtInformation;
  request.buttons = btn(mbYes) | btn(mbNo);
  request.defaultButton = mbYes;
  request.helpContext = kHelpScaleCycles;
  // True means preserve, the second choice. Any answer other than No leaves the multipliers alone,
  // so the harmonic local cycles scale with the network cycle.
  return messageSink().ask(request) == mrNo;
}

void ScaleDesignSpeeds(TIntersectTimingPlanRecord& Plan, double Ratio, bool LinkedToPerpendicular) {
  if (!std::isfinite(Ratio)) return;
  for (int d = 0; d < kDirectionCount; ++d) {
    // These two directions change only where the caller says the node is linked to a perpendicular
    // artery.
    if ((d == DIInto || d == DIOutof) && !LinkedToPerpendicular) continue;
    TApproachWideTimingPlanRecord& a = Plan.ApproachData[d].ApproachWide;  // no reference to its unaligned fields
    a.BandSpeed[scDesignSpeed] = float(double(a.BandSpeed[scDesignSpeed]) * Ratio);
  }
}

namespace {

// Both ends belong to the range; NaN and infinity are outside it.
bool inRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

QString secondsText(double v) {
  return std::isfinite(v) ? QString::number(v, 'g', 9) : QStringLiteral("not a finite number");
}

}  // namespace

// Gives the text of the first problem found, or an empty string when there is none.
QString NetworkCycleValuesProblem(const TNetworkTimingPlanRecord& Plan) {
  const QString name = Plan.TimingPlanName.get();
  if (!inRange(Plan.CycleLength, kMinCycleLengthSeconds, kMaxCycleLengthSeconds))
    return QStringLiteral("the cycle length of timing plan \"%1\" (%2) is not between %3 and %4 seconds")
        .arg(name, secondsText(Plan.CycleLength))
        .arg(kMinCycleLengthSeconds)
        .arg(kMaxCycleLengthSeconds);
  const float bounds[2] = {Plan.MinCycleLength, Plan.MaxCycleLength};
  // A bound of 0 or less counts as not given. The test is written as a negation so that NaN goes
  // on to the range check and is reported.
  for (float b : bounds)
    if (!(b <= 0) && !inRange(b, kMinOptimizeCycleSeconds, kMaxOptimizeCycleSeconds))
      return QStringLiteral("the cycle length range of timing plan \"%1\" (%2) is not between %3 and %4 seconds")
          .arg(name, secondsText(b))
          .arg(kMinOptimizeCycleSeconds)
          .arg(kMaxOptimizeCycleSeconds);
  return QString();
}

QString UserCycleLengthProblem(float UserSpecifiedCycleLength) {
  const double v = UserSpecifiedCycleLength;
  // NaN fails both tests and so ends up in the message below.
  if (v <= kUserCycleLengthNotGiven || inRange(v, kMinCycleLengthSeconds, kMaxCycleLengthSeconds)) return QString();
  return QStringLiteral("an intersection's own cycle length (%1) is not between %2 and %3 seconds")
      .arg(secondsText(v))
      .arg(kMinCycleLengthSeconds)
      .arg(kMaxCycleLengthSeconds);
}

namespace {
[[noreturn]] void refuseDamaged(const QString& why) {
  throw EReadError((QStringLiteral("Damaged file: ") + why).toUtf8().constData());
}
}  // namespace

// Turns the text of the matching check into an EReadError, so reading stops at the bad value. An
// empty text lets the read go on.
void CheckNetworkCycleValuesRead(const TNetworkTimingPlanRecord& Plan) {
  if (const QString why = NetworkCycleValuesProblem(Plan); !why.isEmpty()) refuseDamaged(why);
}

void CheckUserCycleLengthRead(float UserSpecifiedCycleLength) {
  if (const QString why = UserCycleLengthProblem(UserSpecifiedCycleLength); !why.isEmpty()) refuseDamaged(why);
}

// Signed difference by the shorter way round the cycle. For 10 and 110 in a cycle of 120, h is
// -100 and the alternative 20, so 20 comes back. At exactly half a cycle h keeps its sign. Without
// a usable cycle it is the plain difference.
double MinimumCyclicDifference(double T1, double T2, double CycleLength) {
  if (!std::isfinite(CycleLength) || CycleLength == 0) return T1 - T2;
  const double g = fracOf((T1 - T2) / CycleLength);
  const double h = CycleLength * g;
  const double alternative = h <= 0 ? CycleLength + h : h - CycleLength;
  return std::fabs(alternative) < std::fabs(h) ? alternative : h;
}

// ---------------------------------------------------------------------------
// Walks over the document's diagrams

namespace {

// Every node of a route, bounded by the document's node count so that a
// damaged chain cannot loop.
template <class F>
void forEachIntersection(const TDiagramRoute* route, F&& f) {
  // Nodes without parameters are passed over but still count toward the bound.
  if (!route) return;
  const int bound = TotalIntersectionCount() + 1;
  int n = 0;
  for (IntersectionLink* node = route->FirstIntersect[0]; node && n < bound; node = node->NextIntersect[0], ++n)
    if (node->IntersectionParameters) f(node, *node->IntersectionParameters);
}

const TIntersectTimingPlanRecord* planOf(const TIntersectionParameters& p, int planIndex) {
  // Null when the node has no such plan; the walks then leave that node out.
  if (planIndex < 0 || planIndex >= int(p.TimingPlan.size())) return nullptr;
  return &p.TimingPlan[size_t(planIndex)];
}

}  // namespace

// The multipliers and splits are those of the current plan, but the network cycle is the caller's,
// so a cycle not stored in the plan can be tried. A route without nodes gives the rounded network
// cycle, which leaves a network-wide result unchanged.
int64_t GetLeastCommonArterialCycleLength(const TDiagramRoute* Route, double NetworkCycle) {
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  std::vector<LocalCycleOfIntersection> cycles;
  forEachIntersection(Route, [&](IntersectionLink*, const TIntersectionParameters& p) {
    if (const auto* rec = planOf(p, plan))
      cycles.push_back({rec->IntersectionWide.AdjustedCycle,
                        GetLocalCycleLength(Route->ArterialParameters, p.Static, *rec, NetworkCycle)});
  });
  return LeastCommonArterialCycleLength(NetworkCycle, cycles);
}

int64_t GetLeastCommonNetworkCycleLength(double NetworkCycle) {
  std::vector<int64_t> arterial;
  for (int d = 0; d < Diagrams().Count(); ++d)
    arterial.push_back(GetLeastCommonArterialCycleLength(Diagrams().At(d), NetworkCycle));
  return LeastCommonNetworkCycleLength(NetworkCycle, arterial);
}

double GetMaxCycleLength() {
  const auto& ctx = DocumentContext::instance();
  const int plan = ctx.currentTimingPlanIndex();
  const double networkCycle = ctx.currentTimingPlan().CycleLength;
  // Stays 0 when no node has the current plan.
  double longest = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* route = Diagrams().At(d);
    forEachIntersection(route, [&](IntersectionLink*, const TIntersectionParameters& p) {
      if (const auto* rec = planOf(p, plan))
        longest = std::max(longest, GetLocalCycleLength(route->ArterialParameters, p.Static, *rec, networkCycle));
    });
  }
  return longest;
}

double GetLocalCycleStartOffsetSec(TDiagramRoute* Route, IntersectionLink* Link) {
  if (!Route || !Link || !Link->IntersectionParameters) return 0;
  const auto& ctx = DocumentContext::instance();
  const auto* rec = planOf(*Link->IntersectionParameters, ctx.currentTimingPlanIndex());
  if (!rec) return 0;
  const int adjusted = rec->IntersectionWide.AdjustedCycle;
  // Same answer as LocalCycleStartOffsetSec gives for these settings, reached before the split
  // sums and the first cycle times are worked out.
  if (adjusted == Full || adjusted == Half) return 0;
  const double L = GetLocalCycleLength(Route->ArterialParameters, Link->IntersectionParameters->Static, *rec,
                                       ctx.currentTimingPlan().CycleLength);
  const TFirstCycleTimes times = Route->GetFirstCycleTimes();
  return LocalCycleStartOffsetSec(adjusted, L, times.FirstDisplayedCycleTimeLocalSec,
                                  times.MasterCycleStartTimeOfDayLocalSec);
}

double GetMovementTimeOfDaySec(const TDiagramRoute* Route, const TIntersectStaticRecord& Static,
                               const TIntersectTimingPlanRecord& Plan, int PlanIndex, TDateTime Time, int EventType,
                               DirectionIndex Direction, MovementIndex Movement) {
  const auto& netPlan = planRecord(PlanIndex);
  const double networkCycle = netPlan.CycleLength;
  const double N = double(GetLeastCommonNetworkCycleLength(networkCycle));
  // A synchronisation time that cannot be made local counts as unset.
  double synchLocal = 0;
  if (netPlan.SynchedDateTime != 0 && !GpsGeodesy::GetLocalTimeFromUTC(netPlan.SynchedDateTime, synchLocal))
    synchLocal = 0;
  const ArterialRecord arterial = Route ? Route->ArterialParameters : ArterialRecord();
  const double L = GetLocalCycleLength(arterial, Static, Plan, networkCycle);
  // The event where the phase times put it: splits shown rounded would move
  // whatever follows a half-second split by half a second.
  double p = 0;
  // Where the movement has no such event, the intersection's offset serves in its place.
  if (!GetExactMovementOffset(arterial, Static, Plan, networkCycle, EventType, Direction, Movement, p))
    p = Plan.IntersectionWide.Offset;
  // Moves the event by the gap between the stored offset and the exact one, so that it keeps its
  // distance from the offset point. With a stored offset of 25, an exact one of 24.6 and the event
  // at 60, p becomes 60.4 percent.
  p += Plan.IntersectionWide.Offset - GetExactOffsetInRing(arterial, Static, Plan, networkCycle);
  return MovementTimeOfDaySec(N, synchLocal, fracOf(Time) * kSecondsPerDay, L, p);
}

int CycleStartIndexAt(TDateTime SynchTime, double CycleLength, TDateTime LocateTime, bool SynchTimeSet) {
  if (!std::isfinite(CycleLength) || !(CycleLength > 0.1)) return 0;
  const double C = CycleLength;
  const double synch = std::isfinite(SynchTime) ? SynchTime : 0;
  // Same formula and rounding as in ListCycleStartTimes; if the two differ, the index points at
  // another line than the time located.
  const double m = SynchTimeSet ? C * fracOf(RoundToDecimals(fracOf(synch) * kSecondsPerDay / C, 4)) : 0;
  const double locate = fracOf(std::isfinite(LocateTime) ? LocateTime : 0) * kSecondsPerDay;
  const int64_t count = int64_t(std::ceil((kSecondsPerDay - m) / C));
  if (locate <= m || count <= 0) return 0;
  // A start equal to locate does not count, hence the ceil less one. With m = 60, C = 120 and
  // locate = 300, 240 / 120 gives 2 and n = 1, the start at 180 s. The two loops below correct a
  // division that rounded to the wrong side.
  int64_t n = int64_t(std::ceil((locate - m) / C)) - 1;  // last start strictly before locate
  while (n > 0 && m + double(n) * C >= locate) --n;
  while (n + 1 < count && m + double(n + 1) * C < locate) ++n;
  return int(std::clamp<int64_t>(n, 0, count - 1));
}

void ScaleAdjustedCycles(int FirstDiagram, int LastDiagram, int PlanIndex, double Ratio, bool IgnoreLocks) {
  const int count = Diagrams().Count();
  if (count == 0) return;
  const int first = std::max(FirstDiagram, 0);
  const int last = std::min(LastDiagram, count - 1);
  // A range covering all diagrams makes ScaledAdjustedCycle keep non-harmonic settings that have
  // no exact match.
  const bool allDiagrams = first == 0 && last == count - 1;
  bool changed = false;
  for (int d = first; d <= last; ++d)
    forEachIntersection(Diagrams().At(d), [&](IntersectionLink*, TIntersectionParameters& p) {
      if (PlanIndex < 0 || PlanIndex >= int(p.TimingPlan.size())) return;
      auto& wide = p.TimingPlan[size_t(PlanIndex)].IntersectionWide;
      const int scaled = ScaledAdjustedCycle(wide.AdjustedCycle, Ratio, allDiagrams);
      if (scaled == wide.AdjustedCycle) return;
      // Locked nodes keep their multiplier, so their local cycle does change with the network
      // cycle.
      if (!IgnoreLocks && (wide.TimingOptions & kTimingOptionCycleLengthLocked)) return;
      wide.AdjustedCycle = AdjustCycLenIndex(scaled);
      changed = true;
    });
  if (changed) DocumentContext::instance().DocumentSaved = false;
  // Redraws only when the range stops short of the last diagram; a range that reaches it changes
  // the records without a redraw here.
  if (changed && last != count - 1)
    for (int d = first; d <= last; ++d) Diagrams().At(d)->RedrawDiagram();
}

bool OfferToScaleAdjustedCycles(int PlanIndex, double Ratio) {
  std::vector<int> used;
  for (int d = 0; d < Diagrams().Count(); ++d)
    forEachIntersection(Diagrams().At(d), [&](IntersectionLink*, const TIntersectionParameters& p) {
      if (const auto* rec = planOf(p, PlanIndex)) used.push_back(rec->IntersectionWide.AdjustedCycle);
    });
  double example = 0;
  if (!ShouldOfferToScaleAdjustedCycles(used, Ratio, example)) return false;
  // The current plan must already hold the new cycle, since the old one is worked back from it:
  // with Ratio 0.5 and N = 120 the message shows 60 s as the old value.
  const double N = DocumentContext::instance().currentTimingPlan().CycleLength;
  if (!AskToPreserveLocalCycles(Ratio * N, N, example)) return false;
  ScaleAdjustedCycles(0, Diagrams().Count() - 1, PlanIndex, Ratio, false);
  // True says that the user chose to preserve, even if locks kept some nodes as they were.
  return true;
}

void OfferToScaleSpeeds(int FirstDiagram, int LastDiagram, int PlanIndex, double Ratio) {
  if (Ratio == 1.0 || !std::isfinite(Ratio)) return;
  const int count = Diagrams().Count();
  const int first = std::max(FirstDiagram, 0);
  const int last = std::min(LastDiagram, count - 1);
  MessageRequest request;
  request.text = QStringLiteral(
      "You have changed the cycle length.\r\nWould you like to change all speeds proportionately to preserve "
      "coordination?");
  request.type = mtConfirmation;
  request.buttons = btn(mbYes) | btn(mbNo) | btn(mbHelp);
  request.defaultButton = mbNo;
  request.helpContext = kHelpScaleSpeeds;
  if (messageSink().ask(request) == mrYes) {
    // Must come before the loop, which overwrites the speeds.
    ModelUndoRecorder().BeforeEdit(ModelEdit::ScaleSpeeds{FirstDiagram, LastDiagram, PlanIndex, Ratio});
    for (int d = first; d <= last; ++d) {
      TDiagramRoute* route = Diagrams().At(d);
      forEachIntersection(route, [&](IntersectionLink* node, TIntersectionParameters& p) {
        if (PlanIndex < 0 || PlanIndex >= int(p.TimingPlan.size())) return;
        ScaleDesignSpeeds(p.TimingPlan[size_t(PlanIndex)], Ratio, LinkedToPerpendicularArtery(route, node));
      });
    }
    DocumentContext::instance().DocumentSaved = false;
  }
  // The diagrams are redrawn whatever the answer; only a ratio of exactly 1 or a non-finite one
  // leaves earlier.
  for (int d = first; d <= last; ++d) Diagrams().At(d)->RedrawDiagram();
}

std::vector<CycleLengthConstraintRow> GetCycleLengthConstraintRows() {
  std::vector<CycleLengthConstraintRow> rows;
  const auto& ctx = DocumentContext::instance();
  const int plan = ctx.currentTimingPlanIndex();
  const double networkCycle = ctx.currentTimingPlan().CycleLength;
  // Bounded by the node count so that a damaged chain cannot loop.
  const int bound = TotalIntersectionCount() + 1;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* route = Diagrams().At(d);
    if (!route) continue;
    int n = 0;
    for (IntersectionLink* node = route->FirstIntersect[0]; node && n < bound; node = node->NextIntersect[0], ++n) {
      const TIntersectionParameters* p = node->IntersectionParameters.get();
      // The loop header still steps both node and n here, so a node left out cannot stall the
      // walk.
      if (!p || plan < 0 || plan >= int(p->TimingPlan.size())) continue;
      const TIntersectTimingPlanRecord& rec = p->TimingPlan[size_t(plan)];
      CycleLengthConstraintRow row;
      row.Intersection = p->NameOfIntAndID();
      double fixed = 0;
      row.FromClearanceTimes = GetMinimumCycleLength(route->ArterialParameters, p->Static, rec, fixed);
      row.FromFixedSplits = fixed;
      MovementSplitTable splits{};
      // Only the cycle length goes into the row; the table of splits filled along the way is
      // dropped.
      row.FromCriticalVCRatio =
          GetCycleLengthForCriticalVCRatio(route->ArterialParameters, p->Static, rec, networkCycle, 1.0, splits);
      row.Diagram = route->GetCaption();
      rows.push_back(row);
    }
  }
  return rows;
}

void GetMinimumNetworkCycleLengths(double& FromClearanceTimes, double& FromFixedSplits, double& FromCriticalVCRatio) {
  // Each limit is the largest of its column, so the three may come from different intersections;
  // with no rows they stay 0.
  FromClearanceTimes = FromFixedSplits = FromCriticalVCRatio = 0;
  for (const CycleLengthConstraintRow& row : GetCycleLengthConstraintRows()) {
    FromClearanceTimes = std::max(FromClearanceTimes, row.FromClearanceTimes);
    FromFixedSplits = std::max(FromFixedSplits, row.FromFixedSplits);
    FromCriticalVCRatio = std::max(FromCriticalVCRatio, row.FromCriticalVCRatio);
  }
}

double GetMinimumNetworkCycleLength(bool HardOnly) {
  double clearance = 0, fixed = 0, critical = 0;
  GetMinimumNetworkCycleLengths(clearance, fixed, critical);
  // Clearance times and fixed splits always bind, while the critical ratio counts only when
  // HardOnly is false.
  const double hard = std::max(clearance, fixed);
  return HardOnly ? hard : std::max(hard, critical);
}

QString FormatConstraintSeconds(double Seconds) { return FormatFloat(QStringLiteral("###0.# s"), Seconds); }

QString FormatCriticalRatioCycle(double Seconds) {
  return Seconds > 0 ? FormatConstraintSeconds(Seconds) : QStringLiteral("(n/a)");
}

// When just one weight is zero the other takes all, 100 or 0. With both non-zero Forward is
// returned as it is, so it must already be a percentage.
double ForwardPercentage(double Forward, double Reverse) {
  if (Forward == 0 && Reverse == 0) return 50;
  if (Forward == 0) return 0;
  if (Reverse == 0) return 100;
  return Forward;
}

// An index of 0, or one out of range, gives the mean. The others pick from the sorted values,
// evenly spread: index 1 the smallest and the last index the largest. The vector is a copy, so
// sorting leaves the caller's order alone. An empty list gives an even 50.
double SummarizeForwardWeight(std::vector<double> CheckedForward, int SummaryIndex) {
  if (CheckedForward.empty()) return 50;
  const int count = int(CheckedForward.size());
  if (SummaryIndex <= 0 || SummaryIndex >= kForwardWeightSummaryCount) {
    double sum = 0;
    for (double v : CheckedForward) sum += v;
    return sum / count;
  }
  std::sort(CheckedForward.begin(), CheckedForward.end());
  // MulDiv rounds halves away from zero, as the index always has.
  const int index = MulDiv(count - 1, SummaryIndex - 1, kForwardWeightSummaryCount - 2);
  return CheckedForward[size_t(std::clamp(index, 0, count - 1))];
}
