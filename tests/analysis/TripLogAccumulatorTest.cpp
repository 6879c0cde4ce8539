// The report quantities and the per-node statistics, against values worked
// out by hand on a few runs.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "analysis/ReportQuantities.h"
#include "analysis/TripLogAccumulator.h"

namespace {

// These are quantity numbers, the index into a link's Values and the first argument of
// GetReportQuantity. The report's column table runs two ahead: quantity 0 is column 2 (NID) and
// quantity 72 is column 74 (TVCR). A running total sits one after its quantity, as 4 after 3.
constexpr int kAccTT = 3, kAccCTT = 4, kAccTL = 5, kAccCTL = 6, kAccBS1T = 24, kAccBS1L = 32, kAccBS1S = 40,
              kAccCBS1S = 41, kAccAS = 48, kAccCAS = 49, kAccNID = 0, kAccTV = 70, kAccTC = 71, kAccTVCR = 72;

// User columns are numbered from 73, right after the built-in quantities, in the order they are
// added here; an explicitly accumulated one takes a second number for its running total. The tests
// add their columns before they build an accumulator, whose array then has room for them.
TReportExpression* addAccumulatorColumn(const QString& label, const QString& formula,
                                        uint8_t accumulation = ATDontAccumulate, uint8_t domain = edNodeToNode) {
  auto e = std::make_unique<TReportExpression>();
  e->ShortLabel = label.toUtf8();
  e->Text = formula.toUtf8();
  e->ColumnOptions.AccumulationType = accumulation;
  e->ColumnOptions.ExpressionDomainType = domain;
  // The plain pointer is taken before the move, because the list owns the expression afterwards
  // and e is empty. Callers may use it while the list still holds the column.
  TReportExpression* raw = e.get();
  ReportExpressions().AddExpressionToList(std::move(e));
  return raw;
}

// One single-link run into a node: the link's measured quantities.
void accrueSingleLinkRun(TTripLogAccumulator& node, DirectionIndex direction, TTripLogType type,
                         std::initializer_list<std::pair<int, double>> values, double start = 0) {
  // Accumulate has to be set here, since a link without it is listed but not summarised.
  // Quantities that the caller does not name keep their default.
  TTripLogLinkQuantities link;
  link.Node = &node;
  link.Accumulate = true;
  link.Direction = direction;
  link.TripLogType = type;
  link.LocalRunStartingTime = start;
  for (const auto& [q, v] : values) link.Values[size_t(q)] = v;
  // With one link in the run nothing comes before it, so each running total equals the link's own
  // value.
  AccrueTripLogRun({link});
}

// The list of report expressions is shared by the whole process, so it is emptied on both sides of
// a test. A column left behind would take number 73 and shift those of the next test.
class AccumulatorTest : public ::testing::Test {
 protected:
  void SetUp() override { ReportExpressions().Clear(); }
  void TearDown() override {
    // Compiled forms are released while the list still holds the expressions that own them; after
    // Clear there would be none left to go through.
    ReportExpressions().FreeCompiledExpressions();
    ReportExpressions().Clear();
  }
  // Default units: the tests rely on them meaning feet and miles per hour.
  TReportUnits feet;
};

}  // namespace

// Two numberings meet in this test: the label and summary checks take column numbers, while the
// partner and static checks take quantity numbers, which are two lower.
TEST(ReportQuantities, ColumnTableSetsAndNames) {
  EXPECT_EQ(GetTTandDReportColumnLabel(0), "NCT");
  EXPECT_EQ(GetTTandDReportColumnLabel(2), "NID");
  EXPECT_EQ(GetTTandDReportColumnLabel(14), "ET");
  EXPECT_EQ(GetTTandDReportColumnLabel(74), "TVCR");
  // The 73 quantities and the two columns before them fill 0 to 74, so 75 is the first number past
  // the end and gives an empty label.
  EXPECT_EQ(GetTTandDReportColumnLabel(75), "");
  int partners = 0;
  for (int q = 0; q < kBuiltInQuantityCount; ++q) {
    // The partner of quantity q is quantity q + 1, which is column q + 3; hence the offset in the
    // label check below.
    if (!HasCumulativePartner(q)) continue;
    ++partners;
    // The running total is always the "C" column after its quantity.
    EXPECT_TRUE(QString::fromLatin1(ReportColumns[size_t(q + 3)].Label).startsWith(u'C')) << q;
  }
  EXPECT_EQ(partners, 27);
  // Quantity 49 is itself a running total (CAS), so it has no further partner.
  EXPECT_TRUE(HasCumulativePartner(53) && HasCumulativePartner(67) && !HasCumulativePartner(49));
  // Static quantities describe the place rather than the run, such as the node's NID or its volume
  // and capacity; the statistic rows show their mean instead of a spread.
  for (int q : {0, 1, 2, 69, 70, 71, 72}) EXPECT_TRUE(IsStaticQuantity(q));
  EXPECT_FALSE(IsStaticQuantity(3));
  // These are column numbers, as 74 lies beyond the last quantity. Column 6 is the running total
  // CTT and is shown, while column 5, the single link's TT, is not.
  EXPECT_TRUE(ShownInOverallSummary(6) && ShownInOverallSummary(3) && ShownInOverallSummary(74));
  EXPECT_FALSE(ShownInOverallSummary(5) || ShownInOverallSummary(2) || ShownInOverallSummary(0));
  EXPECT_EQ(GetNthPercentileStr(0), "Minimum");
  EXPECT_EQ(GetNthPercentileStr(50), "Median");
  EXPECT_EQ(GetNthPercentileStr(100), "Maximum");
  EXPECT_EQ(GetNthPercentileStr(85), "85th Percentile");

  QStringList points;
  // The point-to-point columns have a list of their own, apart from the column table used above.
  GetGPSPointToPointColumnDescriptions(points);
  ASSERT_EQ(points.size(), 8);
  EXPECT_EQ(points[0], " DT : Time elapsed from previous GPS location (s)");
  EXPECT_TRUE(points[7].startsWith(" FH : Final heading"));
}

// The table's descriptions are completed with the unit and the speed limits in the report's own
// units: 10 mph times 1.609 appears as 16.1 kph.
TEST(ReportQuantities, DescriptionsAndDecimalsFollowTheCodes) {
  TReportUnits miles;
  miles.Distance = DistUnitIndex::mile;
  TReportUnits metric;
  metric.Distance = DistUnitIndex::kmeter;
  metric.Speed = SpeedUnitIndex::kph;
  TReportUnits feet;
  struct Case {
    int column;
    const TReportUnits* units;
    const char* description;
    int decimals;
    // Only the stop count in column 55 differs between the two: a single run has a whole number of
    // stops, but an average of runs needs a decimal.
    int statisticDecimals;
  };
  // Decimals follow the unit as well as the column. Feet are shown whole, while miles and
  // kilometres get four places, since 0.0001 mile is about half a foot.
  const Case cases[] = {
      {7, &miles, "Travel Distance from previous Node (miles)", 4, 4},
      {7, &feet, "Travel Distance from previous Node (feet)", 0, 0},
      {55, &feet, "Number of Stops in Travel from previous Node", 0, 1},
      {34, &feet, "Distance Traveled Below Speed #1 (10 mph) while traveling from previous Node (feet)", 0, 0},
      {34, &miles, "Distance Traveled Below Speed #1 (10 mph) while traveling from previous Node (miles)", 4, 4},
      {38, &metric, "Distance Traveled Below Speed #2 (48.3 kph) while traveling from previous Node (kilometers)", 4,
       4},
      {42, &metric,
       "Average Speed Traveled while Below Speed #1 (16.1 kph) while traveling from previous Node (km/hour) = "
       "BS1L/BS1T",
       1, 1},
      {50, &feet, "Actual Average Speed from previous Node (miles/hour) = TL/TT", 1, 1},
      {74, &feet, "Through Volume/Capacity Ratio", 3, 3},
      {0, &feet, "Node Crossing Time", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    EXPECT_EQ(InsertTTandDReportColumnDescriptionExtraText(
                  c.column, QString::fromLatin1(ReportColumns[size_t(c.column)].Description), *c.units),
              QString::fromLatin1(c.description));
    // The last argument chooses between the decimals for one run's value and those for a statistic
    // row.
    EXPECT_EQ(ReportColumnDecimals(c.column, *c.units, false), c.decimals);
    EXPECT_EQ(ReportColumnDecimals(c.column, *c.units, true), c.statisticDecimals);
  }
  EXPECT_EQ(ReportColumnFormat(55, feet, true), "%.1f");
}

// A percentile is an element of the ascending list and is not interpolated. Its index is (n - 1)
// times the percentage over 100, rounded to nearest with halves going up, so the median of these
// four values is 30 and not 25.
TEST(ReportQuantities, PercentilesTakeTheNearestIndex) {
  const std::vector<float> four = {10, 20, 30, 40};
  EXPECT_EQ(GetNthPercentileSingleValue(50, four), 30);  // MulDiv(3, 50, 100) = 2
  EXPECT_EQ(GetNthPercentileSingleValue(25, four), 20);  // 0.75 -> 1
  EXPECT_EQ(GetNthPercentileSingleValue(0, four), 10);
  EXPECT_EQ(GetNthPercentileSingleValue(100, four), 40);
  EXPECT_EQ(GetNthPercentileDoubleValue(50, {1.5, 2.5, 3.5}), 2.5);
  // An empty list has no index to take, since n - 1 is -1, and gives 0.
  EXPECT_EQ(GetNthPercentileSingleValue(50, {}), 0);
}

TEST_F(AccumulatorTest, MeanVarianceDeviationAndErrorOfThreeRuns) {
  // The second argument is a bit mask of the statistics wanted. With 0 no per-run lists are kept,
  // so mean, deviation and error have to come from running sums alone.
  TTripLogAccumulator node(feet, 0);
  EXPECT_EQ(int(node.TripLogAccumulation.size()), 73);
  EXPECT_TRUE(node.TripLogDetails.empty());
  accrueSingleLinkRun(node, DIRight, TLNeither, {{kAccTT, 30}}, 46000.25);  // a Tuesday, 06:00
  // The source picks which direction and trip-log type the later queries read. The tests set it
  // after the last run has been accrued and before they read a statistic.
  node.SetReportSource(DIRight, TLNeither);
  // One run: no spread.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SAverage, false), 30);
  // With one run n - 1 is 0; the deviation is reported as 0 instead of dividing by it.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SStandardDeviation, false), 0);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SStandardError, false), 0);

  accrueSingleLinkRun(node, DIRight, TLNeither, {{kAccTT, 40}}, 46002.5);  // Thursday, 12:00
  // This run is accrued last but has the earliest date and the latest time of day (18:00), so the
  // first and last dates cannot simply follow the order of accrual.
  accrueSingleLinkRun(node, DIRight, TLNeither, {{kAccTT, 50}}, 45999.75);
  node.SetReportSource(DIRight, TLNeither);
  EXPECT_EQ(node.GetAccumulationCount(), 3);
  // Mean 40; squared deviations 100 + 0 + 100 over n - 1 = 2 give 100.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SAverage, false), 40);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SStandardDeviation, false), 10);
  EXPECT_NEAR(node.GetReportQuantity(kAccTT, SStandardError, false), std::sqrt(100.0 / 3), 1e-12);
  // Most recent means last accrued, not latest by date: 50 belongs to the run of the earliest day.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SMostRecentTripLog, false), 50);
  // Single-link runs: the running total is the link's own value.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccCTT, SAverage, false), 40);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccCTT, SStandardDeviation, false), 10);
  // No lists were kept: percentiles are 0.
  EXPECT_EQ(node.GetReportQuantity(kAccTT, TTripLogStatisticType(S0thPercentile + 10), false), 0);

  // Dates and times of day are tracked apart, so the latest time, 0.75, comes from the earliest
  // date. The weekday array starts on Sunday: 45999 leaves 2 when divided by 7, two days after
  // Saturday, which is Monday and index 1.
  const TTripLogRunProperties& p = node.Properties[DIRight][TLNeither];
  EXPECT_EQ(p.RunCount, 3);
  EXPECT_EQ(p.UnverifiableCount, 0);
  EXPECT_DOUBLE_EQ(p.FirstDate, 45999.75);
  EXPECT_DOUBLE_EQ(p.LastDate, 46002.5);
  EXPECT_DOUBLE_EQ(p.EarliestTime, 0.25);
  EXPECT_DOUBLE_EQ(p.LatestTime, 0.75);
  // 45999 was a Monday, 46000 a Tuesday, 46002 a Thursday (day 0 a Saturday).
  EXPECT_EQ(p.DaysOfWeek, (std::array<bool, 7>{false, true, true, false, true, false, false}));
  EXPECT_TRUE(node.IsSummarized(DIRight, TripLogTypeBit(TLNeither)));
  // The second argument is a mask of types, and none of the types in it has a run here.
  EXPECT_FALSE(node.IsSummarized(DIRight, TripLogTypeBit(TLBefore) | TripLogTypeBit(TLAfter)));
  EXPECT_FALSE(node.IsSummarized(DILeft, TripLogTypeBit(TLNeither)));
}

TEST_F(AccumulatorTest, AtypicalAndPartwayRunsAreNotCounted) {
  TTripLogAccumulator node(feet, 0);
  // This link does have Accumulate set, so it is the atypical type alone that keeps 99 out of the
  // sums.
  accrueSingleLinkRun(node, DIRight, TLATypical, {{kAccTT, 99}});
  TTripLogLinkQuantities partway;
  partway.Node = &node;
  partway.Values[kAccTT] = 77;
  AccrueTripLogRun({partway});  // Accumulate false: listed, not summarised
  node.SetReportSource(DIRight, TLNeither);
  EXPECT_EQ(node.GetAccumulationCount(), 0);
  // No runs give an average of 0, not a division by zero.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SAverage, false), 0);
  // The most recent value is stored for every accrued link, even one that is not summarised.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SMostRecentTripLog, false), 77);
}

// One run over three links, given in driving order, since each link's running total builds on the
// link before it. The pass is repeated in metres and kph to show that the speed ratios do not
// depend on the report's units.
TEST_F(AccumulatorTest, RunningTotalsAndSpeedRatiosAlongOneRun) {
  TReportUnits metric;
  metric.Distance = DistUnitIndex::meter;
  metric.Speed = SpeedUnitIndex::kph;
  for (const TReportUnits* units : {&feet, &metric}) {
    SCOPED_TRACE(units == &feet ? "feet" : "metric");
    TTripLogAccumulator a(*units, 0), b(*units, 0), c(*units, 0);
    std::vector<TTripLogLinkQuantities> run(3);
    TTripLogAccumulator* nodes[] = {&a, &b, &c};
    const double tt[] = {30, 40, 50};
    const double tlFeet[] = {1000, 2000, 600};
    // The middle link has no time below the limit, so its own ratio would be 0 / 0; the running
    // ratio must still work there.
    const double bs1t[] = {20, 0, 10}, bs1lFeet[] = {200, 0, 50};
    for (int i = 0; i < 3; ++i) {
      run[size_t(i)].Node = nodes[i];
      run[size_t(i)].Accumulate = true;
      run[size_t(i)].Values[kAccTT] = tt[i];
      // Lengths are handed over already in report units, so the accumulator has to turn them back
      // into feet before it applies the mph factor.
      run[size_t(i)].Values[kAccTL] = tlFeet[i] * units->DistancePerFoot();
      run[size_t(i)].Values[kAccBS1T] = bs1t[i];
      run[size_t(i)].Values[kAccBS1L] = bs1lFeet[i] * units->DistancePerFoot();
      run[size_t(i)].Values[kAccAS] = 12345;  // the link's own speed: only its running ratio is checked
      run[size_t(i)].Values[kAccBS1S] = 1;
    }
    AccrueTripLogRun(run);
    // The third node holds the whole run, 30 + 40 + 50 = 120 s, and the second holds only what was
    // driven up to it, 70 s.
    c.SetReportSource(DIRight, TLNeither);
    EXPECT_DOUBLE_EQ(c.GetReportQuantity(kAccCTT, SMostRecentTripLog, false), 120);
    EXPECT_DOUBLE_EQ(c.GetReportQuantity(kAccCTT, SAverage, false), 120);
    EXPECT_NEAR(c.GetReportQuantity(kAccCTL, SAverage, false), 3600 * units->DistancePerFoot(), 1e-9);
    b.SetReportSource(DIRight, TLNeither);
    EXPECT_DOUBLE_EQ(b.GetReportQuantity(kAccCTT, SAverage, false), 70);
    // CAS = 0.68181818 x CTL (ft) / CTT (s), in the speed unit.
    const double cas = 0.68181818 * 3600 / 120 * units->SpeedPerMph();
    // 3600 ft in 120 s is 30 ft/s, or 20.45 mph. It is the ratio of the totals, so the link speed
    // of 12345 planted above must not show up in it.
    EXPECT_NEAR(c.GetReportQuantity(kAccCAS, SAverage, false), cas, 1e-9);
    // CBS1S: cumulative distance below over cumulative time below (250 ft in 30 s).
    EXPECT_NEAR(c.GetReportQuantity(kAccCBS1S, SAverage, false), 0.68181818 * 250 / 30 * units->SpeedPerMph(), 1e-9);
    // The second link adds neither time nor distance below the limit, so the ratio stays that of
    // the first link, 10 ft/s or 6.82 mph.
    EXPECT_NEAR(b.GetReportQuantity(kAccCBS1S, SAverage, false), 0.68181818 * 200 / 20 * units->SpeedPerMph(), 1e-9);
  }
}

TEST_F(AccumulatorTest, PercentilesBothWayPoolingAndMergedLists) {
  // Bit 14 asks for a percentile, which makes the accumulators keep the list of run values; the
  // median and the other percentiles are read from those lists.
  TTripLogAccumulator right(feet, 1u << 14), left(feet, 1u << 14);
  ASSERT_FALSE(right.TripLogDetails.empty());
  for (double tt : {30.0, 40.0, 50.0}) accrueSingleLinkRun(right, DIRight, TLNeither, {{kAccTT, tt}});
  for (double tt : {20.0, 60.0}) accrueSingleLinkRun(left, DILeft, TLNeither, {{kAccTT, tt}});
  right.SetReportSource(DIRight, TLNeither);
  // The other direction is attached here, but it only counts in queries whose last argument is
  // true. The two checks that pass false still see 30, 40, 50 alone.
  right.IncludeAuxiliaryAccumulator(&left);
  // Percentile statistics follow one another in steps of 5 %, so 10 steps after the 0th is the
  // median and 15 steps is the 75th.
  const auto median = TTripLogStatisticType(S0thPercentile + 10);
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTT, median, false), 40);
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTT, S100thPercentile, false), 50);
  // Both ways: 30, 40, 50, 20, 60; mean 40, squared deviations 1000 over 4.
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTT, SAverage, true), 40);
  EXPECT_NEAR(right.GetReportQuantity(kAccTT, SStandardDeviation, true), std::sqrt(250.0), 1e-12);
  EXPECT_NEAR(right.GetReportQuantity(kAccTT, SStandardError, true), std::sqrt(250.0 / 5), 1e-12);
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTT, S0thPercentile, true), 20);
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTT, median, true), 40);
  // The merged list has to be sorted across both directions: 20, 30, 40, 50, 60. The 75th
  // percentile is at index 4 x 0.75 = 3, which is 50.
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTT, TTripLogStatisticType(S0thPercentile + 15), true), 50);

  // The pooling formula against a direct computation on uneven data.
  TTripLogAccumulator p(feet, 0), q(feet, 0);
  // Unequal counts and means (7.1875 over four runs, about 10.17 over three) make the distance
  // between the two means matter. Adding up the two variances alone would come out too small.
  const std::vector<double> one = {3.5, 9, 14.25, 2}, two = {7, 1.5, 22};
  for (double v : one) accrueSingleLinkRun(p, DIRight, TLBefore, {{kAccTT, v}});
  for (double v : two) accrueSingleLinkRun(q, DILeft, TLBefore, {{kAccTT, v}});
  std::vector<double> all = one;
  all.insert(all.end(), two.begin(), two.end());
  double mean = 0, m2 = 0;
  for (double v : all) mean += v / all.size();
  // The squares need the finished mean, hence a second loop.
  for (double v : all) m2 += (v - mean) * (v - mean);
  p.SetReportSource(DIRight, TLBefore);
  p.IncludeAuxiliaryAccumulator(&q);
  EXPECT_NEAR(p.GetReportQuantity(kAccTT, SAverage, true), mean, 1e-12);
  EXPECT_NEAR(p.GetReportQuantity(kAccTT, SStandardDeviation, true), std::sqrt(m2 / (all.size() - 1)), 1e-12);
}

// Differences are "after" minus "before" and are read from both of those types, even though the
// report source is set to neither.
TEST_F(AccumulatorTest, BeforeAndAfterDifferences) {
  TTripLogAccumulator node(feet, 1u << 14);
  for (double tt : {30.0, 50.0}) accrueSingleLinkRun(node, DIRight, TLBefore, {{kAccTT, tt}, {kAccNID, 7}});
  for (double tt : {20.0, 40.0}) accrueSingleLinkRun(node, DIRight, TLAfter, {{kAccTT, tt}, {kAccNID, 7}});
  node.SetReportSource(DIRight, TLNeither);
  const auto medianDiff = TTripLogStatisticType(SDifference0thPercentile + 10);
  const auto medianDiffPercent = TTripLogStatisticType(SDifference0thPercentilePercent + 10);
  // After 30 on average, before 40: -10, or -25 % of the before mean.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SDifferenceAverage, false), -10);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SDifferenceAveragePercent, false), -25);
  // Both variances 200.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SDifferenceStandardDeviation, false), 20);
  // The error combines both sides, 200 / 2 + 200 / 2 = 200 under the root, whereas the deviation
  // above takes the root of 200 + 200.
  EXPECT_NEAR(node.GetReportQuantity(kAccTT, SDifferenceStandardError, false), std::sqrt(200.0), 1e-12);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, SDifferenceStandardDeviationPercent, false), 50);
  // Medians: before [30, 50] -> 50, after [20, 40] -> 40.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, medianDiff, false), -10);
  // A percentile's percent form divides by the "before" percentile, not by the mean: -10 / 50 is
  // -20 %.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccTT, medianDiffPercent, false), -20);
  // A static quantity shows the "after" mean in every statistic row.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccNID, SDifferenceAverage, false), 7);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(kAccNID, SStandardDeviation, false), 7);

  // The percent sign is added to a built-in quantity's average row, but not to a static quantity
  // and not to the percentile percent rows.
  EXPECT_EQ(node.GetReportQuantityString("%.1f", false, 0, kAccTT, nullptr, SDifferenceAveragePercent, false),
            "-25.0%");
  EXPECT_EQ(node.GetReportQuantityString("%.0f", false, 0, kAccNID, nullptr, SDifferenceAveragePercent, false), "7");
  EXPECT_EQ(node.GetReportQuantityString("%.1f", false, 0, kAccTT, nullptr, medianDiffPercent, false), "-20.0");

  // One trip-log type only: differences 0, percent forms no data.
  TTripLogAccumulator only(feet, 1u << 14);
  accrueSingleLinkRun(only, DIRight, TLNeither, {{kAccTT, 30}});
  only.SetReportSource(DIRight, TLNeither);
  EXPECT_EQ(only.GetReportQuantity(kAccTT, SDifferenceAverage, false), 0);
  EXPECT_EQ(only.GetReportQuantity(kAccTT, medianDiff, false), 0);
  // Without a "before" value there is nothing to divide by, so the percent forms return a marker
  // value, which the text routine turns into N/D.
  EXPECT_EQ(only.GetReportQuantity(kAccTT, SDifferenceAveragePercent, false), kNoReportData);
  EXPECT_EQ(only.GetReportQuantityString("%.0f", false, 0, kAccTT, nullptr, SDifferenceAveragePercent, false), "N/D");
  EXPECT_EQ(only.GetReportQuantityString("%.0f", false, 0, kAccTT, nullptr, SDifferenceStandardErrorPercent, false),
            "N/D");
}

// Both ways, volumes and capacities are the sum of each direction's average, because the two flows
// share the road; other quantities are pooled over the runs.
TEST_F(AccumulatorTest, BothWayVolumesAndCapacitiesAddUp) {
  TTripLogAccumulator right(feet, 0), left(feet, 0);
  accrueSingleLinkRun(right, DIRight, TLNeither, {{kAccTV, 600}, {kAccTC, 1200}, {kAccTVCR, 0.5}, {kAccNID, 4}});
  accrueSingleLinkRun(left, DILeft, TLNeither, {{kAccTV, 900}, {kAccTC, 1800}, {kAccTVCR, 0.5}, {kAccNID, 4}});
  // The second left run brings the left average volume to (900 + 300) / 2 = 600, a different
  // number of runs from the right side.
  accrueSingleLinkRun(left, DILeft, TLNeither, {{kAccTV, 300}, {kAccTC, 1800}, {kAccTVCR, 1.0 / 6}, {kAccNID, 4}});
  right.SetReportSource(DIRight, TLNeither);
  right.IncludeAuxiliaryAccumulator(&left);
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTV, SAverage, false), 600);
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTV, SAverage, true), 600 + 600);
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTC, SAverage, true), 1200 + 1800);
  // The ratio is formed anew from the summed volume and capacity, 1200 / 3000 = 0.4, and is not an
  // average of the directions' own ratios.
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccTVCR, SAverage, true), 1200.0 / 3000);
  // The node's number is the same in both directions and must not be added up to 8.
  EXPECT_DOUBLE_EQ(right.GetReportQuantity(kAccNID, SAverage, true), 4);
}

TEST_F(AccumulatorTest, QuantityTextsLettersAndNotApplicable) {
  TReportExpression* letter = addAccumulatorColumn("Grade", "TT");
  letter->ColumnOptions.ExpressionFormatOptions = kFormatResultAsLetter;
  TTripLogAccumulator node(feet, 0);
  ASSERT_EQ(int(node.TripLogAccumulation.size()), 74);
  struct Case {
    double value;
    const char* text;
  };
  // The value is rounded to a whole number, with 1 as A: 2.6 becomes 3, or C. Outside the letters
  // the number itself is printed with the column's two decimals, and the "%.1f" is not used.
  for (const Case& c : {Case{1.4, "A"}, Case{0.4, "0.40"}, Case{25.6, "25.60"}, Case{25.5, "Z"}, Case{2.6, "C"}}) {
    // The most recent values live in one array shared by all accumulators, so a number written
    // here comes back through a node that has no runs.
    RunValues()[73] = c.value;
    EXPECT_EQ(node.GetReportQuantityString("%.1f", true, 2, 73, letter, SMostRecentTripLog, false), c.text);
  }
  // The column over two runs: a letter for the average, none in a deviation row.
  ReportExpressions().CompileExpressions();
  // Formulas are evaluated while a run is accrued, so the columns have to be compiled before the
  // first run.
  accrueSingleLinkRun(node, DIRight, TLBefore, {{kAccTT, 1}});
  accrueSingleLinkRun(node, DIRight, TLBefore, {{kAccTT, 3}});
  node.SetReportSource(DIRight, TLBefore);
  EXPECT_EQ(node.GetReportQuantityString("%.1f", true, 2, 73, letter, SAverage, false), "B");
  // The values 1 and 3 have a deviation of 1.41. It would round to a valid letter, but a spread is
  // not a grade and stays a number.
  EXPECT_EQ(node.GetReportQuantityString("%.1f", true, 2, 73, letter, SStandardDeviation, false), "1.41");
  EXPECT_EQ(node.GetReportQuantityString("%.1f", false, 0, kAccTT, nullptr, SAverage, false), "2.0");
  // User columns always get "%"; bit 0 shows "N/A" in the three percent rows.
  accrueSingleLinkRun(node, DIRight, TLAfter, {{kAccTT, 3}});
  node.SetReportSource(DIRight, TLNeither);
  // The average goes from 2 before to 3 after, a change of 1 or 50 %.
  EXPECT_EQ(node.GetReportQuantityString("%.1f", false, 0, kAccTT, nullptr, SDifferenceAveragePercent, false), "50.0%");
  letter->ColumnOptions.ExpressionFormatOptions = kFormatPercentChangeNotApplicable;
  for (auto s : {SDifferenceAveragePercent, SDifferenceStandardDeviationPercent, SDifferenceStandardErrorPercent})
    EXPECT_EQ(node.GetReportQuantityString("%.1f", true, 1, 73, letter, s, false), "N/A");
  EXPECT_EQ(node.GetReportQuantityString("%.1f", true, 1, 73, letter, SDifferenceAverage, false), "1.0");
  letter->ColumnOptions.ExpressionFormatOptions = 0;
  EXPECT_EQ(node.GetReportQuantityString("%.1f", true, 1, 73, letter, SDifferenceAveragePercent, false), "50.0%");
}

TEST_F(AccumulatorTest, FormulaColumnsOverAccumulatedRuns) {
  TReportExpression* speed = addAccumulatorColumn("Spd", "TL/TT");  // the average of the per-run results
  // This column takes two numbers, 74 for itself and 75 for its running total, which is why three
  // entries are added for two formulas.
  TReportExpression* ofAverages = addAccumulatorColumn("SpdAvg", "TL/TT", ATAccumulateExplicitly);
  ofAverages->ColumnOptions.AverageCalculationType = ACExpressionOfAverages;
  ReportExpressions().CompileExpressions();
  TTripLogAccumulator node(feet, 0);
  ASSERT_EQ(int(node.TripLogAccumulation.size()), 73 + 3);
  const double tt[] = {30, 40, 50}, tl[] = {300, 400, 600};
  for (int i = 0; i < 3; ++i) accrueSingleLinkRun(node, DIRight, TLNeither, {{kAccTT, tt[i]}, {kAccTL, tl[i]}});
  node.SetReportSource(DIRight, TLNeither);
  // Per run 10, 10, 12.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(73, SMostRecentTripLog, false), 12);
  EXPECT_NEAR(node.GetReportQuantity(73, SAverage, false), 32.0 / 3, 1e-12);
  // The three results lie 2/3, 2/3 and 4/3 from their mean; the squares add up to 24/9 and are
  // divided by n - 1 = 2.
  EXPECT_NEAR(node.GetReportQuantity(73, SStandardDeviation, false), std::sqrt((4.0 / 9 * 2 + 16.0 / 9) / 2), 1e-12);
  // At the averages: 1300 / 120 after three runs; the mean moved 10, 10, 10.8333, and
  // the variance grew by n (n - 1) (change)^2 = 6 x 0.8333^2 over n - 1 = 2.
  const double g = 1300.0 / 120;
  EXPECT_NEAR(node.GetReportQuantity(74, SAverage, false), g, 1e-12);
  EXPECT_NEAR(node.GetReportQuantity(74, SStandardDeviation, false), std::sqrt(6 * (g - 10) * (g - 10) / 2), 1e-12);
  // Its explicit running total: the run's own total, and for the statistics
  // the previous total (0 on single-link runs) plus the formula at the averages.
  EXPECT_NEAR(node.GetReportQuantity(75, SMostRecentTripLog, false), 12, 1e-12);
  // The running total is averaged over what each run added, 10, 10 and 10.8333, so it differs from
  // column 74's own average of 10.8333.
  EXPECT_NEAR(node.GetReportQuantity(75, SAverage, false), (10 + 10 + g) / 3, 1e-12);
  EXPECT_TRUE(speed->CompiledExpression);
}

TEST_F(AccumulatorTest, LaterColumnsKeepTheirNumbersAfterAnUncompiledExplicitColumn) {
  TReportExpression* first = addAccumulatorColumn("First", "TT", ATAccumulateExplicitly);
  TReportExpression* second = addAccumulatorColumn("Second", "TT*2");
  ReportExpressions().CompileExpressions();
  // This has to follow CompileExpressions, which would otherwise build the form again.
  first->CompiledExpression.reset();  // as if it had not compiled
  TTripLogAccumulator node(feet, 0);
  ASSERT_EQ(int(node.TripLogAccumulation.size()), 73 + 3);
  accrueSingleLinkRun(node, DIRight, TLNeither, {{kAccTT, 21}});
  node.SetReportSource(DIRight, TLNeither);
  // The first column keeps 73 and 74 although it has no compiled form, so the second is still 75
  // and gives 21 x 2. Were the numbers closed up, it would be read from the wrong place.
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(75, SMostRecentTripLog, false), 42);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(75, SAverage, false), 42);
  EXPECT_DOUBLE_EQ(node.GetReportQuantity(73, SAverage, false), 0);
  EXPECT_TRUE(second->CompiledExpression);
}

TEST_F(AccumulatorTest, PointFormulasSeeEarlierResultsAndKeepTheLastOrTheSum) {
  TReportExpression* p1 = addAccumulatorColumn("P1", "DT*2", ATAccumulateExplicitly, edPointToPoint);
  // P2 uses P1 and its running total CP1, so P1 has to come earlier in the list for its result at
  // the same point to be ready.
  TReportExpression* p2 = addAccumulatorColumn("P2", "P1+CP1+FS", ATDontAccumulate, edPointToPoint);
  // Keeps the value of the last point as the link's value; P1, without this setting, adds up its
  // points.
  p2->ColumnOptions.GPSPointToPointDisposition = kDispositionInstantaneousOnly;
  // A node-to-node formula sees the finished point results of the link: 8 + 14.25 = 22.25.
  TReportExpression* node = addAccumulatorColumn("N", "P1+P2");
  ReportExpressions().CompileExpressions();
  TTripLogAccumulator acc(feet, 0);
  TTripLogLinkQuantities link;
  link.Node = &acc;
  link.Accumulate = true;
  link.PointValues = {{1, 0, 0, 0.5}, {3, 0, 0, 0.25}};
  AccrueTripLogRun({link});
  // First point: P1 = 2 (sum 2), CP1 = 2 + 0, P2 = 2 + 2 + 0.5.
  // Second point: P1 = 6 (sum 8), CP1 = 6 + 2, P2 = 6 + 8 + 0.25 (the last value).
  EXPECT_DOUBLE_EQ(p1->UserData, 8);
  EXPECT_DOUBLE_EQ(p2->UserData, 14.25);
  acc.SetReportSource(DIRight, TLNeither);
  EXPECT_DOUBLE_EQ(acc.GetReportQuantity(73, SAverage, false), 8);
  EXPECT_DOUBLE_EQ(acc.GetReportQuantity(74, SAverage, false), 8);  // the running total of one link
  EXPECT_DOUBLE_EQ(acc.GetReportQuantity(75, SAverage, false), 14.25);
  EXPECT_DOUBLE_EQ(acc.GetReportQuantity(76, SAverage, false), 22.25);
  EXPECT_TRUE(node->CompiledExpression);

  // A new pass starts the sums again.
  acc.CalculateUserDefinedInstantaneousQuantities({5, 0, 0, 0}, false);
  // 5 x 2 = 10; without the fresh start the earlier sum of 8 would make it 18.
  EXPECT_DOUBLE_EQ(p1->UserData, 10);
}

// The report's cells append a built-in quantity's text without a format to
// parse; it must be the text the general routine gives, in every statistic
// row, both ways, for values that round, halve, go negative or lack data.
TEST_F(AccumulatorTest, AppendedQuantityTextsMatchTheFormattedOnes) {
  // Bits 4 to 24 are 21 bits, one for each 5 % step from 0 to 100, so the lists are kept and the
  // percentile rows hold real values.
  const uint32_t everyStatistic = (0x1FFFFFu << 4) | 3u;
  struct Case {
    const char* name;
    double scale;             // quantity q gets scale * (q + 1) (+ the run's offset)
    bool afterRuns;           // "after" runs beside the "before" ones (else no differences)
  };
  // Each scale aims at one formatting risk: 2.5 is a tie at no decimals, -0.004 rounds to a
  // negative zero at two, and the case without "after" runs reaches the N/D texts.
  const Case cases[] = {{"eighths", 0.125, true},  {"small negatives", -0.004, true}, {"halves", 2.5, true},
                        {"large", 1234567.891, true}, {"thousandths", 0.005, false},   {"whole", 3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTripLogAccumulator node(feet, everyStatistic), other(feet, everyStatistic);
    auto run = [&](TTripLogAccumulator& acc, DirectionIndex d, TTripLogType type, double offset) {
      TTripLogLinkQuantities link;
      link.Node = &acc;
      link.Accumulate = true;
      link.Direction = d;
      link.TripLogType = type;
      // Every quantity gets a different value, so a text taken from a neighbouring quantity would
      // show up as a mismatch.
      for (int q = 0; q < kBuiltInQuantityCount; ++q) link.Values[size_t(q)] = c.scale * (q + 1) + offset;
      AccrueTripLogRun({link});
    };
    run(node, DIRight, TLBefore, 0);
    run(node, DIRight, TLBefore, c.scale / 3);
    run(other, DILeft, TLBefore, -c.scale);
    if (c.afterRuns) {
      run(node, DIRight, TLAfter, c.scale / 7);
      run(other, DILeft, TLAfter, 1.5);
    }
    for (TTripLogType source : {TLBefore, TLAfter, TLNeither}) {
      node.SetReportSource(DIRight, source);
      for (bool bothWays : {false, true}) {
        node.IncludeAuxiliaryAccumulator(bothWays ? &other : nullptr);
        for (int s = 0; s < kStatisticTypeCount; ++s)
          for (int q = 0; q < kBuiltInQuantityCount; ++q)
            for (int decimals : {0, 1, 2, 4}) {
              const auto statistic = TTripLogStatisticType(s);
              // Only the %1 is replaced, so 2 decimals give "%.2f".
              const QString format = QStringLiteral("%.%1f").arg(decimals);
              // The text already present must survive, which shows that the routine appends and
              // does not overwrite.
              QString out = QStringLiteral("x,");
              node.AppendReportQuantity(out, decimals, q, statistic, bothWays);
              // The assertion ends the test at the first mismatch, as one fault could otherwise
              // repeat through thousands of combinations.
              ASSERT_EQ(out, QStringLiteral("x,") +
                                 node.GetReportQuantityString(format, false, 0, q, nullptr, statistic, bothWays))
                  << "source " << source << " both ways " << bothWays << " statistic " << s << " quantity " << q
                  << " decimals " << decimals;
            }
      }
      // The partner is detached before the next source is set, so that each source starts with one
      // direction only.
      node.IncludeAuxiliaryAccumulator(nullptr);
    }
  }
}
