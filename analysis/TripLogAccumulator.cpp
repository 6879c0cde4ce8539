/*
 * Turns the runs of a trip-log report into running means, sums of squared deviations and, for
 * percentiles, value lists, one cell per direction and trip-log type. AccrueTripLogRun clears the
 * shared run values once and feeds each link to its node: point formulas, the cell and its run
 * count, the built-in quantities, and last the user columns that read them. For reading,
 * SetReportSource picks a cell, GetReportQuantity derives the statistic through stats, and the
 * text methods format it. Run values, counting flag and both-way partner are one state for all
 * accumulators, so runs have to be accrued one after another.
 */
#include "analysis/TripLogAccumulator.h"

#include <algorithm>
#include <cmath>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "analysis/VariableList.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/FormatFixed.h"
#include "platform/Units.h"

namespace {

// feet per second to miles per hour (3600 / 5280), as the report has always taken it.

struct AccumulatorShared {
  // Indexed by quantity number and filled with the current run only; a quantity with a running
  // total keeps that total at q + 1.
  std::vector<double> RunValues;
  bool Accumulating = false;
  TTripLogAccumulator* Auxiliary = nullptr;
  int Live = 0;
};
AccumulatorShared& shared() {
  static AccumulatorShared s;
  return s;
}

// Keeps direction and type within the fixed-size arrays. Whatever lies beyond has no cell, so
// callers drop the run or read nothing.
bool accruedCell(int direction, int type) {
  return direction >= 0 && direction < kAccruedDirectionCount && type >= 0 && type < kAccruedTripLogTypeCount;
}

// Point-to-point formulas are left out because their value is gathered in UserData point by point,
// not evaluated over one set of link values.
bool usesAveragesOf(const TReportExpression* e) {
  return e && !e->IsPointToPoint() && e->ColumnOptions.AverageCalculationType == ACExpressionOfAverages &&
         e->CompiledExpression;
}

// Twenty-one consecutive values stand for the 0th to the 100th percentile in steps of 5, so first
// + 3 is the 15th.
bool isPercentile(int s, int first) { return s >= first && s <= first + 20; }

}  // namespace

std::vector<double>& RunValues() { return shared().RunValues; }
bool& Accumulating() { return shared().Accumulating; }
TTripLogAccumulator* AuxiliaryAccumulator() { return shared().Auxiliary; }

struct TTripLogAccumulator::Stats {
  int N = 0;     // runs, both ways when asked
  int NOwn = 0;  // runs of the node's own cell
  double Mean = 0;
  double Variance = 0;
  // Stays empty unless the caller asked for the list and details are kept.
  std::vector<float> Sorted;
};

TTripLogAccumulator::TTripLogAccumulator(const TReportUnits& Units, uint32_t SummaryStatistics) : units_(Units) {
  const int count = ReportQuantityCount();
  // Each mean starts at 0, which update relies on: for the first run delta is then the value
  // itself.
  TripLogAccumulation.assign(size_t(count), TTripLogAccumulation{});
  if (SummaryStatistics & kPercentileStatisticBits) TripLogDetails.resize(size_t(count));
  // Every accumulator of a report shares the run values; the first one sizes them.
  if (shared().RunValues.empty()) shared().RunValues.assign(size_t(count), 0.0);
  ++shared().Live;
}

TTripLogAccumulator::~TTripLogAccumulator() {
  // The end of any accumulator drops the partner, whichever one it was, so both-way reading needs
  // IncludeAuxiliaryAccumulator again afterwards.
  shared().Auxiliary = nullptr;
  // The run values go with the last accumulator, not the first one freed:
  // the others may still be accruing.
  if (--shared().Live == 0) shared().RunValues.clear();
}

void TTripLogAccumulator::ResetForNewRun() {
  std::fill(shared().RunValues.begin(), shared().RunValues.end(), 0.0);
  for (const auto& e : ReportExpressions().ListOfExpressions())
    if (e->CompiledExpression) e->CompiledExpression->Reset();
}

void TTripLogAccumulator::IncludeAuxiliaryAccumulator(TTripLogAccumulator* AnAccumulator) {
  shared().Auxiliary = AnAccumulator;
}

// Has to come before the quantities of a link. It raises RunCount, and update divides by that
// count, so each quantity may be accrued once per call.
void TTripLogAccumulator::SetAccumulateForAverage(bool Accumulate, int32_t DgmRouteIndex, DirectionIndex Direction,
                                                  TTripLogType TripLogType, bool IsTripLogVerified,
                                                  double LocalRunStartingTime) {
  const bool counted = Accumulate && accruedCell(Direction, TripLogType);
  shared().Accumulating = counted;
  // The cell is recorded even when the run does not count; later accruals test it with accruedCell
  // before they index by it.
  MyRouteIndex = DgmRouteIndex;
  MyDirection = Direction;
  MyTripLogType = TripLogType;
  if (!counted) return;
  TTripLogRunProperties& p = Properties[Direction][TripLogType];
  ++p.RunCount;
  if (!IsTripLogVerified) ++p.UnverifiableCount;
  const double day = std::floor(LocalRunStartingTime);
  // The fraction is the time of day: 45000.75 gives 0.75, which is 18:00.
  const double timeOfDay = std::fabs(LocalRunStartingTime - std::trunc(LocalRunStartingTime));
  // The first run sets the ranges outright. Starting from the zero defaults, std::min would keep 0
  // as the earliest date and time for good.
  if (p.RunCount == 1) {
    p.FirstDate = p.LastDate = LocalRunStartingTime;
    p.EarliestTime = p.LatestTime = timeOfDay;
  }
  p.FirstDate = std::min(p.FirstDate, LocalRunStartingTime);
  p.LastDate = std::max(p.LastDate, LocalRunStartingTime);
  p.EarliestTime = std::min(p.EarliestTime, timeOfDay);
  p.LatestTime = std::max(p.LatestTime, timeOfDay);
  // Day 0 (1899-12-30) was a Saturday.
  const int weekday = int(std::fmod(std::fmod(day + 6, 7) + 7, 7));
  // Day 1 gives (1 + 6) mod 7 = 0, a Sunday, and day 0 gives 6. The outer fmod with + 7 brings the
  // negative remainder of an earlier day into 0 to 6.
  p.DaysOfWeek[size_t(weekday)] = true;
}

// Welford's method: mean and sum of squared deviations move with each value, so a deviation needs
// no list. RunCount already includes this run. For 10 and then 14, the first gives mean 10 and sum
// 0; the second has delta 4, adds 1 * 16 / 2 = 8 and moves the mean to 12. The variance is then 8
// / (2 - 1) = 8.
void TTripLogAccumulator::update(int q, double value, bool list) {
  const TTripLogRunProperties& p = Properties[MyDirection][MyTripLogType];
  const int n = p.RunCount;
  if (n < 1) return;
  auto& cellValues = TripLogAccumulation.at(size_t(q))[MyDirection][MyTripLogType];
  // Measured against the old mean, so the sum has to be raised before the mean is moved.
  const double delta = value - cellValues[CTMean];
  cellValues[CTCumulativeVariance] += double(n - 1) * delta * delta / n;
  cellValues[CTMean] += delta / n;
  if (list && !TripLogDetails.empty()) TripLogDetails.at(size_t(q))[MyDirection][MyTripLogType].push_back(float(value));
}

void TTripLogAccumulator::AccrueReportQuantity(double Value, int ReportQuantity, TReportExpression* ReportExpression,
                                               TVariableList* AvgVariableList) {
  std::vector<double>& run = shared().RunValues;
  const int q = ReportQuantity;
  // Stored even for a run that does not count, since user formulas and SMostRecentTripLog read it
  // from here.
  run.at(size_t(q)) = Value;
  const bool accumulating = shared().Accumulating && accruedCell(MyDirection, MyTripLogType);
  const bool ofAverages = usesAveragesOf(ReportExpression) && AvgVariableList;
  double g = 0;
  if (accumulating) {
    const int n = Properties[MyDirection][MyTripLogType].RunCount;
    if (ofAverages && n >= 1) {
      // The formula at the averages of all runs; the variance grows by what
      // the change of the mean implies of this run's value.
      g = ReportExpression->CompiledExpression->Evaluate(*AvgVariableList);
      auto& cellValues = TripLogAccumulation.at(size_t(q))[MyDirection][MyTripLogType];
      const double delta = g - cellValues[CTMean];
      // With x the run's value, the mean moves by delta = (x - mean) / n, so x - mean is n * delta
      // and the usual term (n - 1) / n * (x - mean)^2 becomes n * (n - 1) * delta^2. For n = 2 and
      // a mean going from 10 to 12 that is 2 * 1 * 4 = 8.
      cellValues[CTCumulativeVariance] += double(n) * double(n - 1) * delta * delta;
      cellValues[CTMean] = g;
      // The list gets the run's own value and not g, so percentiles of such a column are over
      // single runs while its average is the formula at the averages.
      if (!TripLogDetails.empty()) TripLogDetails.at(size_t(q))[MyDirection][MyTripLogType].push_back(float(Value));
    } else {
      update(q, Value, true);
    }
  }

  const bool builtIn = q < kBuiltInQuantityCount;
  const bool partner = builtIn ? HasCumulativePartner(q) : ReportExpression && ReportExpression->IsExplicit();
  if (!partner) return;
  double total = Value + run.at(size_t(q + 1));
  // Ratios cannot be summed, so the plain sum is replaced. The inputs are totals: 40 divides run
  // value 33 by 25, the totals of 32 and 24, which is why kLinkAccrualOrder puts those two before
  // 40. Quantity 48 uses 6 and 4.
  if (builtIn && (q == 48 || q == 40 || q == 42 || q == 44 || q == 46)) {
    // Running ratios: cumulative distance over cumulative time, in the speed unit.
    const int distance = q == 48 ? 6 : q - 7;
    const int time = q == 48 ? 4 : q - 15;
    // The distance is first brought back to feet. Half a mile in 60 seconds is 2640 feet or 44
    // feet per second, hence 30 mph before the speed unit is applied. While the time total is 0,
    // the ratio keeps its previous value.
    total = run[size_t(time)] > 0 ? kMphPerFootPerSecondEightDigits * run[size_t(distance)] /
                                        (run[size_t(time)] * units_.DistancePerFoot()) * units_.SpeedPerMph()
                                  : run[size_t(q + 1)];
  }
  // Reads the total of the preceding links, so it must come before the next line overwrites it.
  // For a column of averages the statistic grows by g, while the run's own total still grows by
  // Value.
  const double accrued = ofAverages && accumulating ? run[size_t(q + 1)] + g : total;
  run[size_t(q + 1)] = total;
  if (accumulating) {
    update(q + 1, accrued, false);
    // update was told to keep no list because the list takes the run's true total, which differs
    // from accrued for a column of averages.
    if (!TripLogDetails.empty()) TripLogDetails.at(size_t(q + 1))[MyDirection][MyTripLogType].push_back(float(total));
  }
}

void TTripLogAccumulator::CalculateUserDefinedInstantaneousQuantities(const std::vector<double>& InstantaneousValues,
                                                                      bool AddToExisting) {
  std::vector<double> values(
      InstantaneousValues.begin(),
      InstantaneousValues.begin() + std::min<ptrdiff_t>(ptrdiff_t(InstantaneousValues.size()), kPointVariableCount));
  // Absent point values become 0, so the results appended below start at index kPointVariableCount
  // whatever the input's length.
  values.resize(kPointVariableCount, 0.0);
  TDoubleArrayVariableList list(values);
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    if (!AddToExisting) e->UserData = 0;
    if (!e->CompiledExpression || !e->IsPointToPoint()) continue;
    const double result = e->CompiledExpression->Evaluate(list);
    values.push_back(result);  // later formulas see it
    // An explicit column takes two places: its value at this point and its sum including this
    // point.
    if (e->IsExplicit()) values.push_back(result + e->UserData);
    // For an instantaneous-only column the last point wins, otherwise the points are summed:
    // results 2, 3 and 4 leave 4 or 9.
    if (e->ColumnOptions.GPSPointToPointDisposition & kDispositionInstantaneousOnly)
      e->UserData = result;
    else
      e->UserData += result;
  }
}

void TTripLogAccumulator::AccrueUserDefinedQuantities() {
  TDoubleArrayVariableList runList(shared().RunValues);
  std::vector<double> means;
  TDoubleArrayVariableList averages(means);
  bool anyOfAverages = false;
  for (const auto& e : ReportExpressions().ListOfExpressions())
    anyOfAverages = anyOfAverages || usesAveragesOf(e.get());
  int q = kBuiltInQuantityCount;
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    // Every column keeps its numbers, compiled or not.
    const int number = q;
    // Advances before the compiled test because arrays and report address the columns by these
    // numbers; an explicit column at n moves the next one to n + 2.
    q += e->IsExplicit() ? 2 : 1;
    if (!e->CompiledExpression) continue;
    const double value = e->IsPointToPoint() ? e->UserData : e->CompiledExpression->Evaluate(runList);
    if (usesAveragesOf(e.get())) {
      // Refilled for each such column, because accruing the columns before it has changed their
      // means. Outside an accrued cell the averages are all 0.
      means.assign(TripLogAccumulation.size(), 0.0);
      if (accruedCell(MyDirection, MyTripLogType))
        for (size_t i = 0; i < TripLogAccumulation.size(); ++i)
          means[i] = TripLogAccumulation[i][MyDirection][MyTripLogType][CTMean];
    }
    AccrueReportQuantity(value, number, e.get(), anyOfAverages ? &averages : nullptr);
  }
}

void TTripLogAccumulator::SetReportSource(DirectionIndex Direction, TTripLogType TripLogType) {
  MyDirection = Direction;
  MyTripLogType = TripLogType;
}

// Null means that there is no such cell, which differs from a cell with RunCount 0.
const TTripLogRunProperties* TTripLogAccumulator::cell(int direction, int type) const {
  return accruedCell(direction, type) ? &Properties[size_t(direction)][size_t(type)] : nullptr;
}

bool TTripLogAccumulator::IsSummarized(DirectionIndex Direction, TTripLogTypeSet TripLogTypes) const {
  for (int t = 0; t < kAccruedTripLogTypeCount; ++t)
    if ((TripLogTypes & TripLogTypeBit(TTripLogType(t))) && cell(Direction, t) && cell(Direction, t)->RunCount > 0)
      return true;
  return false;
}

int TTripLogAccumulator::GetAccumulationCount() const {
  const TTripLogRunProperties* p = cell(MyDirection, MyTripLogType);
  return p ? p->RunCount : 0;
}

// Reads one cell and, both ways, pools it with the partner's cell of the opposite direction and
// same type. An unknown quantity or cell gives zeros; without a partner the own cell stands alone.
TTripLogAccumulator::Stats TTripLogAccumulator::stats(int q, int direction, int type, bool bothWay,
                                                      bool withList) const {
  Stats s;
  const TTripLogRunProperties* own = cell(direction, type);
  if (!own || q < 0 || q >= int(TripLogAccumulation.size())) return s;
  const auto& a = TripLogAccumulation[size_t(q)][size_t(direction)][size_t(type)];
  s.NOwn = s.N = own->RunCount;
  s.Mean = a[CTMean];
  double m2 = a[CTCumulativeVariance];
  if (withList && !TripLogDetails.empty()) s.Sorted = TripLogDetails[size_t(q)][size_t(direction)][size_t(type)];
  const TTripLogAccumulator* aux = shared().Auxiliary;
  const int other = OppositeDirection[direction];
  if (bothWay && aux && aux->cell(other, type) && q < int(aux->TripLogAccumulation.size())) {
    const int nB = aux->cell(other, type)->RunCount;
    const auto& b = aux->TripLogAccumulation[size_t(q)][size_t(other)][size_t(type)];
    const int n = s.NOwn + nB;
    // Has to be taken before s.Mean becomes the pooled mean.
    const double delta = s.Mean - b[CTMean];
    if (n > 0) s.Mean = (s.Mean * s.NOwn + b[CTMean] * nB) / n;
    // Pooled sample variance without the single values: both sums plus delta^2 * nA * nB / n, over
    // n - 1. Own runs 10 and 14 (mean 12, sum 8) and a partner run of 20 give (8 * 3 + 64 * 2 * 1)
    // / (3 * 2) = 25.33, the same as for 10, 14 and 20 in one cell.
    s.Variance = n > 1 ? ((m2 + b[CTCumulativeVariance]) * n + delta * delta * s.NOwn * nB) / (double(n) * (n - 1)) : 0;
    s.N = n;
    if (withList && !aux->TripLogDetails.empty()) {
      const auto& more = aux->TripLogDetails[size_t(q)][size_t(other)][size_t(type)];
      s.Sorted.insert(s.Sorted.end(), more.begin(), more.end());
    }
  } else {
    s.Variance = s.N > 1 ? m2 / (s.N - 1) : 0;
  }
  if (withList) std::sort(s.Sorted.begin(), s.Sorted.end());
  return s;
}

// The caller must have checked q. found tells a real mean of 0 from no runs at all, in which case
// statistic comes back unchanged.
double TTripLogAccumulator::staticValue(int q, int direction, double statistic, bool& found) const {
  found = true;
  for (TTripLogType t : {TLAfter, TLBefore}) {
    const TTripLogRunProperties* p = cell(direction, t);
    if (p && p->RunCount > 0) return TripLogAccumulation[size_t(q)][size_t(direction)][t][CTMean];
  }
  found = false;
  return statistic;
}

double TTripLogAccumulator::GetReportQuantity(int ReportQuantity, TTripLogStatisticType StatisticType,
                                              bool AddSecondaryAccumulator) const {
  const int q = ReportQuantity;
  const std::vector<double>& run = shared().RunValues;
  // The latest run comes from the shared values, so cell, counts and partner play no part.
  if (StatisticType == SMostRecentTripLog) return q >= 0 && q < int(run.size()) ? run[size_t(q)] : 0;
  if (q < 0 || q >= int(TripLogAccumulation.size())) return kNoReportData;
  const int dir = MyDirection;
  const int type = MyTripLogType;
  const TTripLogAccumulator* aux = shared().Auxiliary;
  const bool bothWay = AddSecondaryAccumulator && aux;
  const int s = StatisticType;

  auto percentileOf = [](const std::vector<float>& sorted, int k) {
    return sorted.empty() ? 0.0f : GetNthPercentileSingleValue(k, sorted);
  };
  auto percent = [](double difference, double divisor) {
    return divisor == 0 ? kNoReportData : difference * 100 / divisor;
  };

  double value = 0;
  if (s == SAverage) {
    value = stats(q, dir, type, bothWay, false).Mean;
  } else if (isPercentile(s, S0thPercentile)) {
    const Stats st = stats(q, dir, type, bothWay, true);
    value = percentileOf(st.Sorted, (s - S0thPercentile) * 5);
  } else if (s == SStandardDeviation) {
    value = std::sqrt(stats(q, dir, type, bothWay, false).Variance);
  } else if (s == SStandardError) {
    // Both ways the variance is that of the pooled runs, and so is the count.
    const Stats st = stats(q, dir, type, bothWay, false);
    value = st.N < 1 ? 0 : std::sqrt(st.Variance / st.N);
  } else {
    // Differences: after minus before.
    const bool inPercent = s >= SDifferenceAveragePercent;
    // Shifts a percent statistic onto its plain counterpart, so each difference is derived in one
    // place and divided at the end.
    const int d = inPercent ? s - (SDifferenceAveragePercent - SDifferenceAverage) : s;
    const bool withList = isPercentile(d, SDifference0thPercentile);
    const Stats before = stats(q, dir, TLBefore, bothWay, withList);
    const Stats after = stats(q, dir, TLAfter, bothWay, withList);
    const Stats ownBefore = stats(q, dir, TLBefore, false, false);
    const Stats ownAfter = stats(q, dir, TLAfter, false, false);
    if (d == SDifferenceAverage) {
      const TTripLogRunProperties* auxBefore = bothWay ? aux->cell(OppositeDirection[dir], TLBefore) : nullptr;
      const TTripLogRunProperties* auxAfter = bothWay ? aux->cell(OppositeDirection[dir], TLAfter) : nullptr;
      const bool auxBoth = auxBefore && auxAfter && auxBefore->RunCount > 0 && auxAfter->RunCount > 0;
      // Pooled means are compared only when the partner has runs of both types. Otherwise its runs
      // would weigh on one side alone, and a difference between the directions would pass for a
      // change over time.
      if (auxBoth)
        value = after.Mean - before.Mean;
      else
        value = ownBefore.N > 0 && ownAfter.N > 0 ? ownAfter.Mean - ownBefore.Mean : 0;
      if (inPercent) value = percent(value, std::fabs(bothWay ? before.Mean : ownBefore.Mean));
    } else if (withList) {
      const int k = (d - SDifference0thPercentile) * 5;
      if (before.Sorted.empty() || after.Sorted.empty()) {
        value = inPercent ? kNoReportData : 0;
      } else {
        const float b = percentileOf(before.Sorted, k);
        value = double(percentileOf(after.Sorted, k) - b);
        if (inPercent) value = percent(value, b);
      }
    } else if (d == SDifferenceStandardDeviation) {
      // Before and after count as independent samples, so their variances add: deviations of 3 and
      // 4 give 5.
      value = std::sqrt(before.Variance + after.Variance);
      if (inPercent) value = percent(value, std::fabs(before.Mean));
    } else if (d == SDifferenceStandardError) {
      const double termB = before.N > 0 ? before.Variance / before.N : 0;
      const double termA = after.N > 0 ? after.Variance / after.N : 0;
      value = std::sqrt(termB + termA);
      if (inPercent) value = percent(value, std::fabs(before.Mean));
    }
  }

  if (q < kBuiltInQuantityCount && IsStaticQuantity(q)) {
    // Node facts: the mean of the "after" runs, else of the "before" runs.
    bool found = false;
    // Overrides the statistic derived above, whichever was asked for; that one survives only when
    // neither type has runs.
    value = staticValue(q, dir, value, found);
    if (bothWay && (q == 70 || q == 71 || q == 72)) {
      // Both ways the volumes and capacities of the two directions add up;
      // the ratio is that of the sums.
      // Each direction's value: its "after" mean, else its "before" mean,
      // else the mean of the runs of the type shown; nothing without runs.
      auto directionValue = [type](const TTripLogAccumulator& acc, int quantity, int direction) {
        bool found = false;
        const double v = acc.staticValue(quantity, direction, 0, found);
        if (found) return v;
        const TTripLogRunProperties* p = acc.cell(direction, type);
        return p && p->RunCount > 0 ? acc.TripLogAccumulation[size_t(quantity)][size_t(direction)][size_t(type)][CTMean]
                                    : 0.0;
      };
      const int other = OppositeDirection[dir];
      auto sum = [&](int quantity) {
        return directionValue(*this, quantity, dir) + directionValue(*aux, quantity, other);
      };
      if (q == 72) {
        const double capacity = sum(71);
        if (capacity > 0) value = sum(70) / capacity;
      } else {
        value = sum(q);
      }
    }
  }
  return value;
}

QString TTripLogAccumulator::GetReportQuantityString(const QString& QuantityFormat, bool UseNDecimalPlaces,
                                                     int NDecimalPlaces, int ReportQuantity,
                                                     const TReportExpression* ReportExpression,
                                                     TTripLogStatisticType StatisticType,
                                                     bool AddSecondaryAccumulator) const {
  const bool percentRow = StatisticType == SDifferenceAveragePercent ||
                          StatisticType == SDifferenceStandardDeviationPercent ||
                          StatisticType == SDifferenceStandardErrorPercent;
  const uint8_t format = ReportExpression ? ReportExpression->ColumnOptions.ExpressionFormatOptions : 0;
  if (percentRow && (format & kFormatPercentChangeNotApplicable)) return QStringLiteral("N/A");
  const double value = GetReportQuantity(ReportQuantity, StatisticType, AddSecondaryAccumulator);
  if (value == kNoReportData) return QStringLiteral("N/D");
  // 1 becomes A, and 25.5 rounds up to 26, which is Z; the bounds keep the result within the
  // alphabet. Statistics from SStandardDeviation on keep the number format.
  if (StatisticType < SStandardDeviation && (format & kFormatResultAsLetter) && value >= 0.5 && value <= 25.5)
    return QString(QChar(char16_t(64 + int(std::floor(value + 0.5)))));
  QString text = UseNDecimalPlaces ? Format(QStringLiteral("%.*f"), {std::clamp(NDecimalPlaces, 0, 18), value})
                                   : Format(QuantityFormat, {value});
  const bool staticQuantity = ReportQuantity < kBuiltInQuantityCount && IsStaticQuantity(ReportQuantity);
  // A static quantity shows its mean in place of a change, so it gets no percent sign.
  if (percentRow && !staticQuantity) text += u'%';
  return text;
}

// There are no column options to consult, so N/A and letters do not occur here. The percent-sign
// rule has to stay the one of GetReportQuantityString.
void TTripLogAccumulator::AppendReportQuantity(QString& Out, int Decimals, int ReportQuantity,
                                               TTripLogStatisticType StatisticType,
                                               bool AddSecondaryAccumulator) const {
  const double value = GetReportQuantity(ReportQuantity, StatisticType, AddSecondaryAccumulator);
  if (value == kNoReportData) {
    Out += QLatin1String("N/D");
    return;
  }
  AppendFixed(Out, value, Decimals);
  const bool percentRow = StatisticType == SDifferenceAveragePercent ||
                          StatisticType == SDifferenceStandardDeviationPercent ||
                          StatisticType == SDifferenceStandardErrorPercent;
  if (percentRow && !(ReportQuantity < kBuiltInQuantityCount && IsStaticQuantity(ReportQuantity))) Out += u'%';
}

// ---------------------------------------------------------------------------
// Runs handed over by the trip-log analysis

const std::array<int, 46> kLinkAccrualOrder = {0,  1,  2,  12, 3,  5,  7,  10, 14, 16, 18, 20, 63, 65, 67, 22,
                                               9,  55, 56, 57, 58, 59, 60, 61, 62, 24, 26, 32, 34, 40, 42, 28,
                                               30, 36, 38, 44, 46, 48, 50, 51, 52, 53, 69, 70, 71, 72};

void AccrueLinkQuantities(const TTripLogLinkQuantities& Link) {
  if (!Link.Node) return;
  TTripLogAccumulator& node = *Link.Node;
  for (size_t i = 0; i < Link.PointValues.size(); ++i)
    node.CalculateUserDefinedInstantaneousQuantities(Link.PointValues[i], i > 0);
  node.SetAccumulateForAverage(Link.Accumulate, Link.RouteIndex, Link.Direction, Link.TripLogType, Link.Verified,
                               Link.LocalRunStartingTime);
  for (int q : kLinkAccrualOrder) node.AccrueReportQuantity(Link.Values[size_t(q)], q, nullptr, nullptr);
  node.AccrueUserDefinedQuantities();
}

void AccrueTripLogRun(const std::vector<TTripLogLinkQuantities>& Links) {
  if (Links.empty() || !Links.front().Node) return;
  // One call on one node is enough, because run values and formulas are shared. Calling it per
  // link would wipe the totals carried from node to node.
  Links.front().Node->ResetForNewRun();
  for (const TTripLogLinkQuantities& link : Links) AccrueLinkQuantities(link);
}
