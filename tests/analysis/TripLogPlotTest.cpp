// The trip-log plot without a chart: intersection positions and the
// distance warning, fitting runs onto the positions, the instantaneous and
// link averages and medians of three runs worked by hand, reference speed
// lines, paging, legends and run styles; and the make-plots dialog's check
// list of what the plot shows.
#include <gtest/gtest.h>

#include <QListWidget>
#include <cmath>
#include <memory>

#include "analysis/TripLogPlot.h"
#include "analysis/windows/TripPlotsForm.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "tests/model/LocalTimeZones.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"

namespace {

constexpr double kFeetPerRadianLat = 6367000.0 / 0.3048;  // near enough for placing test points
constexpr double kMphPerFps = 3600.0 / 5280.0;

struct Pt {
  double distance;  // ft
  double speed;     // mph
  double seconds;
};

// A plot whose runs have one design speed (m/s) everywhere, 0 unless set.
class FixedDesignSpeedModel : public TPlotModel {
 public:
  using TPlotModel::TPlotModel;
  double DesignSpeedMPS(TTripLog&, int) override { return speed; }
  double speed = 0;
};

class TripLogPlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPreferences();
    ResetTTandDOptions();
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", 100.0f}});
    diagram = samplenet::AddDiagram(QStringLiteral("Main Street"), East);
    samplenet::AddIntersection(diagram, QStringLiteral("Oak"), 1, 0, 30, 35);
    samplenet::AddIntersection(diagram, QStringLiteral("Elm"), 2, 1000, 30, 35);
    samplenet::AddIntersection(diagram, QStringLiteral("Ash"), 3, 1000, 40, 45);
    diagram->ResetAnalysisRange();
    for (IntersectionLink* n = diagram->FirstIntersect[0]; n; n = n->NextIntersect[0]) nodes.push_back(n);
  }
  void TearDown() override {
    Diagrams().reset();
    samplenet::ClearDocument();
    ResetTTandDOptions();
    ResetPreferences();
  }

  TTripLog& newLog(const char* name, TTripLogType type, double start) {
    logs.push_back(std::make_unique<TTripLog>());
    TTripLog& log = *logs.back();
    log.Header.Name.set(QString::fromLatin1(name));
    log.Header.TripLogType = type;
    log.Header.StartTime = start;
    log.Header.ReferenceLatitude = 0.7;
    log.Header.ReferenceLongitude = -1.3;
    log.Header.TripLogSource = TLRecorded;
    return log;
  }

  // A run of log along the artery: one trip-log point per entry, northward
  // by its distance, crossing the intersections at the given seconds.
  int addRun(TPlotModel& m, TTripLog& log, int runNumber, const std::vector<Pt>& pts,
             const std::vector<std::pair<int, double>>& crossings) {
    const int first = log.PointCount();
    for (const Pt& p : pts) {
      TTripLogPoint q{};
      q.RelativeTime = float(p.seconds / 86400);
      q.RelativeLatitude = float(p.distance / kFeetPerRadianLat);
      q.Speed = float(p.speed * 0.44704);
      log.Points.push_back(q);
    }
    const int s = m.GetSeriesIndex(&log, runNumber, 0);
    for (size_t i = 0; i < pts.size(); ++i)
      m.AppendToSeries(s, {first + int(i), float(pts[i].seconds), float(pts[i].distance), float(pts[i].speed)});
    for (const auto& [node, seconds] : crossings) {
      double d = 0;
      for (const Pt& p : pts)
        if (std::fabs(p.seconds - seconds) < 1e-9) d = p.distance;
      if (node > 0 && d == 0) {
        // Between two entries: the distance where the run's time says.
        for (size_t i = 1; i < pts.size(); ++i)
          if (pts[i].seconds > seconds) {
            const double f = (seconds - pts[i - 1].seconds) / (pts[i].seconds - pts[i - 1].seconds);
            d = pts[i - 1].distance + f * (pts[i].distance - pts[i - 1].distance);
            break;
          }
      }
      m.AddCumDistanceToSeries(s, nodes[size_t(node)], seconds / 86400, d);
    }
    return s;
  }

  // The three runs worked by hand: two Before-type runs to the last
  // intersection, one After-type run that ends 800 ft short of it.
  void addHandRuns(TPlotModel& m) {
    addRun(m, newLog("Drive A", TLBefore, 46000.25), 1, {{0, 30, 0}, {1000, 20, 30}, {2000, 40, 50}},
           {{0, 0}, {1, 30}, {2, 50}});
    addRun(m, newLog("Drive B", TLBefore, 46001.5), 1, {{0, 20, 0}, {1000, 40, 25}, {2000, 30, 50}},
           {{0, 0}, {1, 25}, {2, 50}});
    addRun(m, newLog("Drive C", TLAfter, 46002.25), 1, {{0, 10, 0}, {600, 30, 20}, {1200, 30, 40}},
           {{0, 0}, {1, 100.0 / 3}});
  }

  TDiagramRoute* diagram = nullptr;
  std::vector<IntersectionLink*> nodes;
  std::vector<std::unique_ptr<TTripLog>> logs;
};

const TPlotSeriesAverageEntry* entryAt(const std::vector<TPlotSeriesAverageEntry>& table, double x) {
  for (const auto& e : table)
    if (std::fabs(e.Distance - x) < 1e-3) return &e;
  return nullptr;
}

}  // namespace

TEST_F(TripLogPlotTest, InstantaneousAveragesAndMediansOfThreeRunsWorkedByHand) {
  FixedDesignSpeedModel m(diagram, DIRight);
  m.IncludedSpeeds = (1u << ShowAverageInstantaneousSpeed) | (1u << ShowMedianInstantaneousSpeed);
  addHandRuns(m);
  m.Rebuild();
  // Twice the longest run's entries: six samples, 400 ft apart up to where
  // the second-longest run ends (2000 ft).
  EXPECT_EQ(m.NTableAvgPoints, 6);
  ASSERT_EQ(m.AverageTable.size(), 6u);
  struct Case {
    double x;
    double beforeAvgSpeed, beforeMedSpeed, beforeAvgTime, beforeMedTime;
    double afterSpeed, afterTime;  // one run: average and median alike; 0 past its end
  };
  // At 400 ft: A 30→20 and B 20→40 at 0.4 of their first link, C 2/3 of
  // the way to its second point. At 1600 ft C has ended.
  const Case cases[] = {
      {0, 25, 30, 0, 0, 10, 0},
      {400, 27, 28, 11, 12, 10 + 20.0 * 2 / 3, 40.0 / 3},
      {800, 29, 36, 22, 24, 30, 80.0 / 3},
      {1200, 31, 38, 32, 34, 30, 40},
      {1600, 33, 34, 41, 42, 0, 0},
      {2000, 35, 40, 50, 50, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const TPlotSeriesAverageEntry* e = entryAt(m.AverageTable, c.x);
    ASSERT_NE(e, nullptr);
    EXPECT_NEAR(e->Speed[SKAverage][TLBefore], c.beforeAvgSpeed, 1e-4);
    EXPECT_NEAR(e->Speed[SKMedian][TLBefore], c.beforeMedSpeed, 1e-4);
    EXPECT_NEAR(e->Time[SKAverage][TLBefore], c.beforeAvgTime, 1e-4);
    EXPECT_NEAR(e->Time[SKMedian][TLBefore], c.beforeMedTime, 1e-4);
    EXPECT_NEAR(e->Speed[SKAverage][TLAfter], c.afterSpeed, 1e-4);
    EXPECT_NEAR(e->Speed[SKMedian][TLAfter], c.afterSpeed, 1e-4);
    EXPECT_NEAR(e->Time[SKAverage][TLAfter], c.afterTime, 1e-4);
    // No Neither-type run: its columns stay zero.
    EXPECT_EQ(e->Speed[SKAverage][TLNeither], 0);
    EXPECT_EQ(e->Time[SKMedian][TLNeither], 0);
    EXPECT_EQ(e->ReferenceSpeedMPH, 45);
  }
  EXPECT_EQ(m.AverageSummary[TLBefore].AvgSeriesCount, 2);
  EXPECT_EQ(m.AverageSummary[TLAfter].AvgSeriesCount, 1);
  EXPECT_EQ(m.AverageSummary[TLNeither].AvgSeriesCount, 0);
  // Lines of the types with runs only; two types each: titles name the type.
  EXPECT_FALSE(m.AverageSummary[TLNeither].HasLine[SKAverage]);
  ASSERT_TRUE(m.AverageSummary[TLBefore].HasLine[SKMedian]);
  EXPECT_EQ(m.AverageSummary[TLBefore].Title[SKAverage], QStringLiteral("Average Instantaneous Speed Before"));
  EXPECT_EQ(m.AverageSummary[TLAfter].Title[SKMedian], QStringLiteral("Median Instantaneous Speed After"));
  // The After line stops where its run ends.
  ASSERT_EQ(m.AverageSummary[TLAfter].Points[SKAverage].size(), 4u);
  EXPECT_DOUBLE_EQ(m.AverageSummary[TLAfter].Points[SKAverage].back().x(), 1200);
  ASSERT_EQ(m.AverageSummary[TLBefore].Points[SKMedian].size(), 6u);
  EXPECT_NEAR(m.AverageSummary[TLBefore].Points[SKMedian][3].y(), 38, 1e-4);

  // In a time plot the lines carry the times, the table stays the same.
  m.TimePlot = true;
  m.CreateAverageSeries();
  EXPECT_NEAR(m.AverageSummary[TLBefore].Points[SKAverage][3].y(), 32, 1e-4);
  EXPECT_EQ(m.AverageSummary[TLBefore].Title[SKAverage], QStringLiteral("Average Instantaneous Time Before"));
}

TEST_F(TripLogPlotTest, InstantaneousSummariesNeedTwoRunsAndTheChoice) {
  FixedDesignSpeedModel m(diagram, DIRight);
  addRun(m, newLog("Alone", TLNeither, 46000), 1, {{0, 30, 0}, {1000, 30, 22.7}}, {{0, 0}, {1, 22.7}});
  m.IncludedSpeeds = (1u << ShowAverageInstantaneousSpeed) | (1u << ShowAverageLinkSpeed);
  m.Rebuild();
  EXPECT_TRUE(m.AverageTable.empty());
  EXPECT_FALSE(m.AverageSummary[TLNeither].HasLine[SKAverage]);
  // One run is enough for a link average.
  EXPECT_TRUE(m.LinkAverageSummary[TLNeither].HasLine[SKAverage]);
  EXPECT_EQ(m.LinkAverageSummary[TLNeither].Title[SKAverage], QStringLiteral("Average Link Speed"));

  addRun(m, newLog("Second", TLNeither, 46000), 1, {{0, 20, 0}, {1000, 20, 34}}, {{0, 0}, {1, 34}});
  m.IncludedSpeeds = 1u << ShowMedianLinkSpeed;
  m.Rebuild();
  EXPECT_TRUE(m.AverageTable.empty());
}

TEST_F(TripLogPlotTest, StandingVehicleCountsItsStopInTheTimes) {
  FixedDesignSpeedModel m(diagram, DIRight);
  m.IncludedSpeeds = 1u << ShowAverageInstantaneousSpeed;
  // Run 1 stands at 0 ft for 10 s, then moves; run 2 is longer, so the
  // samples end at run 1's end (300 ft), 60 ft apart.
  addRun(m, newLog("Standing", TLNeither, 46000), 1, {{0, 0, 0}, {0, 0, 10}, {300, 30, 20}}, {{0, 0}});
  addRun(m, newLog("Moving", TLBefore, 46000), 1, {{0, 30, 0}, {300, 30, 7}, {600, 30, 14}}, {{0, 0}});
  m.Rebuild();
  ASSERT_EQ(m.AverageTable.size(), 6u);
  EXPECT_NEAR(m.AverageTable.back().Distance, 300, 1e-3);
  // At the start: the first standing entry; after it, from the end of the stop.
  const TPlotSeriesAverageEntry* start = entryAt(m.AverageTable, 0);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->Time[SKAverage][TLNeither], 0);
  const TPlotSeriesAverageEntry* e = entryAt(m.AverageTable, 120);
  ASSERT_NE(e, nullptr);
  EXPECT_NEAR(e->Speed[SKAverage][TLNeither], 12, 1e-4);
  EXPECT_NEAR(e->Time[SKAverage][TLNeither], 14, 1e-4);
  EXPECT_NEAR(e->Time[SKAverage][TLBefore], 2.8, 1e-4);
}

TEST_F(TripLogPlotTest, AveragedPositionOfSymmetricPointsIsTheirMidpoint) {
  FixedDesignSpeedModel m(diagram, DIRight);
  m.IncludedSpeeds = 1u << ShowAverageInstantaneousSpeed;
  m.speed = 20.0;
  TTripLog& a = newLog("North", TLNeither, 46000);
  TTripLog& b = newLog("South", TLNeither, 46000);
  addRun(m, a, 1, {{0, 30, 0}, {100, 30, 3}}, {{0, 0}});
  addRun(m, b, 1, {{0, 30, 0}, {100, 30, 3}}, {{0, 0}});
  // Move the first points 0.001 rad north and south of the reference.
  a.Points[0].RelativeLatitude = 0.001f;
  b.Points[0].RelativeLatitude = -0.001f;
  m.Rebuild();
  ASSERT_FALSE(m.AverageTable.empty());
  // The chord's midpoint lies a little below the ellipsoid: its latitude is
  // the reference's to well within a millionth of the offset either side.
  EXPECT_NEAR(m.RefAvgLatitude, 0.7, 1e-8);
  EXPECT_NEAR(m.RefAvgLongitude, -1.3, 1e-12);
  EXPECT_EQ(m.AverageTable[0].RelLatitude, 0);
  // The reference speed follows the design speed at the points (m/s to mph).
  EXPECT_NEAR(m.AverageTable[0].ReferenceSpeedMPH, 20 / 0.44704, 1e-3);
}

TEST_F(TripLogPlotTest, LinkAveragesOfThreeRunsWorkedByHand) {
  TPlotModel m(diagram, DIRight);
  m.IncludedSpeeds = (1u << ShowAverageLinkSpeed) | (1u << ShowMedianLinkSpeed);
  addHandRuns(m);
  m.Rebuild();
  ASSERT_EQ(m.LinkAverageTable.size(), 3u);
  // Link Oak-Elm: A 1000 ft in 30 s, B in 25 s, C in 33 1/3 s; Elm-Ash: A in
  // 20 s, B in 25 s, C never reached Ash.
  const double a1 = 1000 / 30.0 * kMphPerFps, b1 = 1000 / 25.0 * kMphPerFps, c1 = 30 * kMphPerFps;
  const double a2 = 1000 / 20.0 * kMphPerFps, b2 = 1000 / 25.0 * kMphPerFps;
  const auto& t = m.LinkAverageTable;
  EXPECT_NEAR(t[0].Speed[SKAverage][TLBefore], (a1 + b1) / 2, 1e-4);
  EXPECT_NEAR(t[0].Speed[SKMedian][TLBefore], b1, 1e-4);
  EXPECT_NEAR(t[1].Speed[SKAverage][TLBefore], (a2 + b2) / 2, 1e-4);
  EXPECT_NEAR(t[1].Speed[SKMedian][TLBefore], a2, 1e-4);
  EXPECT_NEAR(t[0].Speed[SKAverage][TLAfter], c1, 1e-4);
  EXPECT_EQ(t[1].Speed[SKAverage][TLAfter], 0);  // not covered
  // Times at the links' ends: averages 27.5 and 50 s, medians 30 and 50 s;
  // the uncovered link carries the After run's end time on.
  EXPECT_EQ(t[0].Time[SKAverage][TLBefore], 0);
  EXPECT_NEAR(t[1].Time[SKAverage][TLBefore], 27.5, 1e-3);
  EXPECT_NEAR(t[1].Time[SKMedian][TLBefore], 30, 1e-3);
  EXPECT_NEAR(t[2].Time[SKAverage][TLBefore], 50, 1e-3);
  EXPECT_NEAR(t[1].Time[SKAverage][TLAfter], 100.0 / 3, 1e-3);
  EXPECT_EQ(t[2].Time[SKAverage][TLAfter], 0);
  // Design speeds of the approaches in the plot's direction.
  EXPECT_EQ(t[0].ReferenceSpeedMPH, 30);
  EXPECT_EQ(t[2].ReferenceSpeedMPH, 40);
  // Runs are counted, not links.
  EXPECT_EQ(m.LinkAverageSummary[TLBefore].AvgSeriesCount, 2);
  EXPECT_EQ(m.LinkAverageSummary[TLAfter].AvgSeriesCount, 1);
  // The lines: two points per covered link.
  const auto& before = m.LinkAverageSummary[TLBefore].Points[SKAverage];
  ASSERT_EQ(before.size(), 4u);
  EXPECT_DOUBLE_EQ(before[1].x(), 1000);
  EXPECT_NEAR(before[1].y(), (a1 + b1) / 2, 1e-4);
  EXPECT_EQ(m.LinkAverageSummary[TLAfter].Points[SKMedian].size(), 2u);
  EXPECT_EQ(m.LinkAverageSummary[TLBefore].Title[SKMedian], QStringLiteral("Median Link Speed Before"));
}

TEST_F(TripLogPlotTest, LinkAverageSkipsARunThatMissedTheLinksStart) {
  TPlotModel m(diagram, DIRight);
  m.IncludedSpeeds = 1u << ShowAverageLinkSpeed;
  // Crossed Oak and Ash but not Elm: it says nothing of either link alone.
  const int s = addRun(m, newLog("Gap", TLNeither, 46000), 1, {{0, 30, 0}, {2000, 30, 45}}, {{0, 0}, {2, 45}});
  ASSERT_EQ(m.SeriesList[size_t(s)]->CumulativeToThisNode[1].CumDistance, 0);
  m.Rebuild();
  EXPECT_EQ(m.LinkAverageTable[1].Speed[SKAverage][TLNeither], 0);
  EXPECT_FALSE(m.LinkAverageSummary[TLNeither].HasLine[SKAverage]);
}

TEST(TripLogPlotMedian, PicksByRoundedMiddleIndex) {
  const struct {
    std::vector<double> values;
    double median;
  } cases[] = {{{}, 0}, {{7}, 7}, {{1, 2}, 2}, {{1, 2, 3}, 2}, {{1, 2, 3, 4}, 3}, {{1, 2, 3, 4, 5}, 3}};
  for (const auto& c : cases) EXPECT_EQ(MedianOfSorted(c.values), c.median) << c.values.size();
}

class TripLogPlotZones : public TripLogPlotTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TripLogPlotZones, AverageStartAveragesDaysAndTimesOfDaySeparately) {
  const TimeZoneRules rules{QTimeZone(QByteArray(GetParam()))};
  const ScopedLocalTimeRules scope(&rules);
  TPlotModel m(diagram, DIRight);
  m.IncludedSpeeds = 1u << ShowAverageLinkSpeed;
  // Local starts 2026-06-15 17:00 and 2026-06-18 08:00: the average day is
  // the 16th (the 16.5th truncated), the average time of day 12:30.
  const double s1 = EncodeDateTime(2026, 6, 15, 17, 0, 0, 0), s2 = EncodeDateTime(2026, 6, 18, 8, 0, 0, 0);
  addRun(m, newLog("One", TLBefore, GpsGeodesy::GetUTCFromLocalTime(s1)), 1, {{0, 30, 0}, {1000, 30, 22}},
         {{0, 0}, {1, 22}});
  addRun(m, newLog("Two", TLBefore, GpsGeodesy::GetUTCFromLocalTime(s2)), 1, {{0, 30, 0}, {1000, 30, 24}},
         {{0, 0}, {1, 24}});
  m.Rebuild();
  const TPlotSeriesAverageSummary& s = m.LinkAverageSummary[TLBefore];
  const double expectedLocal = EncodeDateTime(2026, 6, 16, 12, 30, 0, 0);
  EXPECT_NEAR(s.RefAvgStartTime, GpsGeodesy::GetUTCFromLocalTime(expectedLocal), 1e-6);
  const QString expected = QStringLiteral(" of 2 Eastbound, \"Before\"-type runs started ") +
                           FormatDateTime(QStringLiteral("dddd ddddd tt"), expectedLocal) +
                           QStringLiteral(" (average date, average time of day):") +
                           QStringLiteral("\r   Trip Log \"One\", Other-period, started ") +
                           FormatDateTime(QStringLiteral("dddd ddddd tt"), s1) + QStringLiteral(" ") +
                           QStringLiteral("\r   Trip Log \"Two\", Other-period, started ") +
                           FormatDateTime(QStringLiteral("dddd ddddd tt"), s2) + QStringLiteral(" ");
  EXPECT_EQ(s.AverageDescription, expected);
}

INSTANTIATE_TEST_SUITE_P(Zones, TripLogPlotZones, ::testing::ValuesIn(localzones::kZones));

TEST_F(TripLogPlotTest, PositionsAreMeansOfPositiveDistancesAndLargeDifferencesAreReported) {
  const struct {
    double mean;
    double off;  // two runs this far either side of the mean
    bool reported;
  } cases[] = {{600, 60, true}, {600, 40, false}, {600, 50, false}, {2000, 150, false}, {2000, 160, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mean + c.off / 1000);
    logs.clear();
    TPlotModel m(diagram, DIRight);
    for (double d : {c.mean - c.off, c.mean, c.mean + c.off}) {
      TTripLog& log = newLog("Run", TLNeither, 46000);
      const int s = m.GetSeriesIndex(&log, 1, 0);
      m.AddCumDistanceToSeries(s, nodes[0], 0, 0);
      m.AddCumDistanceToSeries(s, nodes[1], 0.0003, d);
    }
    const QString lines = m.BuildIntersectPositions();
    EXPECT_EQ(!lines.isEmpty(), c.reported) << lines.toStdString();
    EXPECT_NEAR(m.IntersectPositions[1].CumulativeDistance, c.mean, 1e-3);
    EXPECT_EQ(m.IntersectPositions[1].CumulativeCount, 3);
    // Nobody reached Ash; Oak counts as reached.
    EXPECT_EQ(m.IntersectPositions[2].CumulativeCount, 0);
    EXPECT_EQ(m.IntersectPositions[2].CumulativeDistance, 0);
    EXPECT_EQ(m.IntersectPositions[0].CumulativeCount, 1);
  }
}

TEST_F(TripLogPlotTest, DistanceWarningTextNamesTheLinkAndEveryStrayRun) {
  TPlotModel m(diagram, DIRight);
  const double distances[] = {540, 600, 660};
  const char* names[] = {"Short", "Middle", "Long"};
  for (int i = 0; i < 3; ++i) {
    TTripLog& log = newLog(names[i], TLNeither, 46000);
    const int s = m.GetSeriesIndex(&log, 1, 0);
    m.AddCumDistanceToSeries(s, nodes[1], 0.0003, distances[i]);
  }
  EXPECT_EQ(m.BuildIntersectPositions(),
            QStringLiteral("\r\nOak (#1) to Elm (#2)\r\nAverage over all trip logs: 600.0 feet"
                           "\tTrip log \"Short\": 540.0 feet\n\r\tTrip log \"Long\": 660.0 feet\n\r"));
}

TEST_F(TripLogPlotTest, RunIsStretchedPiecewiseOntoThePositions) {
  TPlotModel m(diagram, DIRight);
  TTripLog& log = newLog("Fit", TLNeither, 46000);
  const int s = m.GetSeriesIndex(&log, 1, 0);
  for (double d : {0.0, 250.0, 500.0, 800.0, 1100.0, 1300.0}) m.AppendToSeries(s, {0, 0, float(d), 0});
  m.AddCumDistanceToSeries(s, nodes[0], 0, 0);
  m.AddCumDistanceToSeries(s, nodes[1], 0.0001, 500);
  m.AddCumDistanceToSeries(s, nodes[2], 0.0002, 1100);
  m.IntersectPositions[1].CumulativeDistance = 520;
  m.IntersectPositions[2].CumulativeDistance = 1000;
  TPlotSeries& run = *m.SeriesList[size_t(s)];
  m.FitRunToIntersectPositions(run);
  // 0-500 onto 0-520, 500-1100 onto 520-1000; past the last crossing the
  // last mapping goes on.
  const double expected[] = {0, 260, 520, 760, 1000, 1160};
  ASSERT_EQ(run.Table.size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(run.Table[i].Distance, expected[i], 1e-3) << i;
  // Fitted again (a refresh of another trip log), it is not stretched twice;
  // onto moved positions it is fitted from the distances driven.
  m.FitRunToIntersectPositions(run);
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(run.Table[i].Distance, expected[i], 1e-3) << i;
  m.IntersectPositions[1].CumulativeDistance = 500;
  m.IntersectPositions[2].CumulativeDistance = 1100;
  m.FitRunToIntersectPositions(run);
  const double driven[] = {0, 250, 500, 800, 1100, 1300};
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(run.Table[i].Distance, driven[i], 1e-3) << i;
}

TEST_F(TripLogPlotTest, CrossingSlotsCountInTheOrderOfTravel) {
  for (int dir : {int(DIRight), int(DILeft)}) {
    SCOPED_TRACE(dir);
    TPlotModel m(diagram, dir);
    TTripLog& log = newLog("Slots", TLNeither, 46000);
    const int s = m.GetSeriesIndex(&log, 1, 0);
    m.AddCumDistanceToSeries(s, nodes[0], 0.001, 11);
    m.AddCumDistanceToSeries(s, nodes[2], 0.003, 33);
    const auto& cum = m.SeriesList[size_t(s)]->CumulativeToThisNode;
    ASSERT_EQ(cum.size(), 3u);
    // Left-bound travel meets Ash first.
    EXPECT_EQ(cum[0].CumDistance, dir == DIRight ? 11 : 33);
    EXPECT_EQ(cum[2].CumDistance, dir == DIRight ? 33 : 11);
    EXPECT_EQ(m.IntersectPositions[0].ThisIntersect, dir == DIRight ? nodes[0] : nodes[2]);
  }
}

TEST_F(TripLogPlotTest, DeletedIntersectionLeavesPositionsAndEveryRun) {
  TPlotModel m(diagram, DIRight);
  addHandRuns(m);
  m.Rebuild();
  m.DeleteIntersect(nodes[1]);
  ASSERT_EQ(m.IntersectPositions.size(), 2u);
  EXPECT_EQ(m.IntersectPositions[1].ThisIntersect, nodes[2]);
  EXPECT_NEAR(m.IntersectPositions[1].CumulativeDistance, 2000, 1e-3);
  for (const auto& r : m.SeriesList) EXPECT_EQ(r->CumulativeToThisNode.size(), 2u);
  EXPECT_NEAR(m.SeriesList[0]->CumulativeToThisNode[1].CumDistance, 2000, 1e-3);
}

TEST(TripLogPlotPaging, PageWidthCountAndCurrentPage) {
  const struct {
    double m, M, step, last;
    double width;
    int count, current;
  } cases[] = {
      {0, 1000, 200, 2000, 1000, 2, 0},
      {0, 1000, 200, 1000, 1000, 1, 0},  // the last intersection on the first
                                         // page's end
      {0, 1000, 200, 3000, 1000, 3, 0},
      {0, 1000, 200, 2500, 1000, 3, 0},
      {1000, 2000, 200, 2500, 1000, 3, 1},
      {2000, 3000, 200, 2500, 1000, 3, 2},
      {0, 2500, 500, 2500, 2500, 1, 0},  // zoomed to the whole artery
      {0, 1100, 200, 2000, 1200, 2, 0},  // the width is a whole number of steps
      {0, 1000, 0, 2000, 0, 1, 0},
  };
  for (const auto& c : cases) {
    const TPlotPageLayout p = GetPlotPageLayout(c.m, c.M, c.step, c.last);
    EXPECT_DOUBLE_EQ(p.PageWidth, c.width) << c.m << " " << c.last;
    EXPECT_EQ(p.PageCount, c.count) << c.m << " " << c.last;
    EXPECT_EQ(p.CurrentPage, c.current) << c.m << " " << c.last;
  }
}

TEST(TripLogPlotHitTest, NearestOfThePointAndItsNeighbours) {
  const std::vector<QPointF> pts{{0, 0}, {10, 0}, {20, 0}, {30, 0}};
  EXPECT_EQ(NearestOfNeighbours(pts, 1, {2, 1}), 0);
  EXPECT_EQ(NearestOfNeighbours(pts, 1, {11, 5}), 1);
  EXPECT_EQ(NearestOfNeighbours(pts, 1, {40, 0}), 2);  // point 3 is not a neighbour
  EXPECT_EQ(NearestOfNeighbours(pts, 3, {40, 0}), 3);
  EXPECT_EQ(NearestOfNeighbours(pts, 0, {-5, 0}), 0);
}

TEST(TripLogPlotRuns, IndividualRunsHiddenOnlyWithAveragesOnlyAndASummary) {
  const struct {
    uint16_t set;
    bool shown;
  } cases[] = {{0, true},
               {1u << ShowAverageSpeedsOnly, true},
               {(1u << ShowAverageSpeedsOnly) | (1u << ShowDesignSpeed), true},
               {(1u << ShowAverageSpeedsOnly) | (1u << ShowMedianLinkSpeed), false},
               {(1u << ShowAverageSpeedsOnly) | (1u << ShowAverageInstantaneousSpeed), false},
               {1u << ShowAverageLinkSpeed, true}};
  for (const auto& c : cases) EXPECT_EQ(ShowsIndividualRuns(c.set), c.shown) << c.set;
}

TEST_F(TripLogPlotTest, LegendsAndRunStyles) {
  TPlotModel m(diagram, DIRight);
  TTripLog& twice = newLog("Twice", TLBefore, 46000);
  TTripLog& once = newLog("Once", TLBefore, 46000);
  TTripLog& after = newLog("Later", TLAfter, 46000);
  addRun(m, twice, 1, {{0, 30, 0}}, {});
  addRun(m, twice, 3, {{0, 30, 0}}, {});
  addRun(m, once, 1, {{0, 30, 0}}, {});
  addRun(m, after, 2, {{0, 30, 0}}, {});
  m.LayoutPlotFlags = 0;
  m.SetLegendNeedsRunNumbers();
  EXPECT_EQ(m.RunLegend(*m.SeriesList[0]), QStringLiteral("Twice Run 1"));
  EXPECT_EQ(m.RunLegend(*m.SeriesList[1]), QStringLiteral("Twice Run 3"));
  EXPECT_EQ(m.RunLegend(*m.SeriesList[2]), QStringLiteral("Once"));
  m.LayoutPlotFlags = LayoutParamRecord::ShowRunNumbersAlways;
  EXPECT_EQ(m.RunLegend(*m.SeriesList[2]), QStringLiteral("Once Run 1"));
  EXPECT_EQ(TPlotModel::GetDateTimeString(false, false, 46000.5), QString());
  EXPECT_EQ(TPlotModel::GetDateTimeString(true, false, 46000.5),
            QStringLiteral(" started ") + FormatDateTime(QStringLiteral("t"), 46000.5));
  EXPECT_EQ(TPlotModel::GetDateTimeString(false, true, 46000.5),
            QStringLiteral(" started ") + FormatDateTime(QStringLiteral("ddddd"), 46000.5));
  EXPECT_EQ(TPlotModel::GetDateTimeString(true, true, 46000.5),
            QStringLiteral(" started ") + FormatDateTime(QStringLiteral("t ddddd"), 46000.5));

  // Mode 0: eleven colours, then the next pen style.
  m.LayoutPlotFlags = 0;
  m.ColorPolicy = 0;
  EXPECT_EQ(m.RunStyle(0).Color, 0x0000FFu);
  EXPECT_EQ(m.RunStyle(3).Color, 0x00FF00u);
  EXPECT_EQ(m.RunStyle(3).PenStyle, 0);
  for (int i = 0; i < 10; ++i) addRun(m, once, 10 + i, {{0, 30, 0}}, {});
  EXPECT_EQ(m.RunStyle(12).Color, 0x008000u);
  EXPECT_EQ(m.RunStyle(12).PenStyle, 1);
  // Mode 1: the type's colour, styles counting the runs of that type before.
  m.ColorPolicy = 1;
  m.TypeColors[TLBefore] = 0x123456;
  m.TypeColors[TLAfter] = 0x654321;
  EXPECT_EQ(m.RunStyle(2).Color, 0x123456u);
  EXPECT_EQ(m.RunStyle(2).PenStyle, 2);
  EXPECT_EQ(m.RunStyle(3).Color, 0x654321u);
  EXPECT_EQ(m.RunStyle(3).PenStyle, 0);
  m.LayoutPlotFlags = LayoutParamRecord::NoDistinguishablePenStyle;
  EXPECT_FALSE(m.RunStyle(2).StyleSet);
  EXPECT_EQ(m.RunStyle(2).PenStyle, 0);
}

TEST_F(TripLogPlotTest, ReferenceSpeedLinesFollowTheBandSpeeds) {
  TPlotModel m(diagram, DIRight);
  addHandRuns(m);
  m.IncludedSpeeds =
      (1u << ShowDesignSpeed) | (1u << ShowBusSpeed) | (1u << ShowBicycle) | (1u << ShowStopSpeedThresholds);
  m.Rebuild();
  ASSERT_EQ(m.SpeedCategoryLines.size(), 3u);
  EXPECT_EQ(m.SpeedCategoryLines[0].Title, QStringLiteral("Diagram Design Speed"));
  EXPECT_EQ(m.SpeedCategoryLines[1].Title, QStringLiteral("Bus Speed"));
  EXPECT_EQ(m.SpeedCategoryLines[1].PenStyle, 1);
  EXPECT_EQ(m.SpeedCategoryLines[2].PenStyle, 2);
  const std::vector<QPointF> design{{0, 30}, {1000, 30}, {1000, 30}, {2000, 30}};
  EXPECT_EQ(m.SpeedCategoryLines[0].Points, design);
  ASSERT_EQ(m.ThresholdLines.size(), 2u);
  EXPECT_EQ(m.ThresholdLines[0].Title, QStringLiteral("Lower Threshold for Stop: 5 mph"));
  EXPECT_EQ(m.ThresholdLines[1].Title, QStringLiteral("Upper Threshold for Stop: 15 mph"));
  EXPECT_EQ(m.ThresholdLines[1].Points.back(), QPointF(2000, 15));

  // In a time plot the design line integrates the link times; no thresholds.
  m.TimePlot = true;
  m.AddSpeedCategorySeries();
  m.AddThresholdSeries();
  EXPECT_EQ(m.SpeedCategoryLines[0].Title, QStringLiteral("Diagram Design Time"));
  EXPECT_EQ(m.SpeedCategoryLines[2].Title, QStringLiteral("Bicycle Time"));
  const auto& pts = m.SpeedCategoryLines[0].Points;
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_NEAR(pts[1].y(), 1000 / (30 * 5280.0 / 3600), 1e-9);
  // Elm's own band speed holds from Elm to Ash.
  EXPECT_NEAR(pts[3].y(), 2 * 1000 / (30 * 5280.0 / 3600), 1e-9);
  EXPECT_TRUE(m.ThresholdLines.empty());
  EXPECT_FALSE(m.DiagramSpeedChanged(ShowPostedSpeed));
}

// ---------------------------------------------------------------------------
// The make-plots dialog's check list

TEST_F(TripLogPlotTest, IncludedSpeedsRoundTripThroughTheCheckItems) {
  for (int s = 0; s < kIncludedSpeedsCount; ++s) {
    SCOPED_TRACE(s);
    // With one summary on, so that the average-only item is enabled.
    const uint16_t set = uint16_t((1u << s) | (1u << ShowMedianLinkSpeed));
    TTandDOptions().Record.IncludedSpeeds = set;
    TTripTripPlotsForm dialog(nullptr, nullptr);
    for (int i = 0; i < kIncludedSpeedsCount; ++i) {
      const bool on = i == kIncludedSpeedItem[s] || i == kIncludedSpeedItem[ShowMedianLinkSpeed];
      EXPECT_EQ(dialog.IncludedSpeedsOnPlot->item(i)->checkState() == Qt::Checked, on) << i;
    }
    TTandDOptions().Record.IncludedSpeeds = 0;
    dialog.FormClose();
    EXPECT_EQ(TTandDOptions().Record.IncludedSpeeds, set);
  }
  TTripTripPlotsForm dialog(nullptr, nullptr);
  EXPECT_EQ(dialog.IncludedSpeedsOnPlot->item(kIncludedSpeedItem[ShowDesignSpeed])->text(),
            QStringLiteral("Show the Design Speed from the Arterial Timings Diagram"));
  EXPECT_EQ(dialog.IncludedSpeedsOnPlot->item(kIncludedSpeedItem[ShowBicycle])->text(),
            QStringLiteral("Show the Bicycle Speed from the Arterial Timings Diagram"));
  EXPECT_EQ(dialog.IncludedSpeedsOnPlot->item(10)->text(),
            QStringLiteral("Show the Threshold Speeds for the Definition of a \"Stop\" (5.0, 15.0 mph)"));
}

TEST_F(TripLogPlotTest, SpeedsInTheCheckItemsFollowTheSpeedUnit) {
  Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::kph);
  TTandDOptions().Record.BelowSpeed[0] = 10;
  TTandDOptions().Record.BelowSpeed[1] = 20;
  TTripTripPlotsForm dialog(nullptr, nullptr);
  EXPECT_EQ(dialog.IncludedSpeedsOnPlot->item(11)->text(),
            QStringLiteral("Show the Speeds for Reporting Time Spent Below (16.1, 32.2 kph)"));
}

TEST_F(TripLogPlotTest, AveragesOnlyItemOfferedWhileASummaryIsChecked) {
  TTandDOptions().Record.IncludedSpeeds = (1u << ShowAverageSpeedsOnly) | (1u << ShowAverageLinkSpeed);
  TTripTripPlotsForm dialog(nullptr, nullptr);
  QListWidgetItem* only = dialog.IncludedSpeedsOnPlot->item(4);
  EXPECT_TRUE(only->flags() & Qt::ItemIsEnabled);
  dialog.IncludedSpeedsOnPlot->item(2)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(only->flags() & Qt::ItemIsEnabled);
  EXPECT_EQ(only->checkState(), Qt::Checked);  // kept, and stored
  dialog.IncludedSpeedsOnPlot->item(1)->setCheckState(Qt::Checked);
  EXPECT_TRUE(only->flags() & Qt::ItemIsEnabled);
  dialog.IncludedSpeedsOnPlot->item(1)->setCheckState(Qt::Unchecked);
  dialog.FormClose();
  EXPECT_EQ(TTandDOptions().Record.IncludedSpeeds, 1u << ShowAverageSpeedsOnly);
}

TEST(TripLogPlotDirections, PlotsNeededForTheCheckedDirections) {
  const struct {
    std::vector<int> directions;
    int plots;
  } cases[] = {{{}, 0}, {{0}, 1}, {{1, 1}, 1}, {{0, 1}, 2}, {{2}, 2}, {{0, 0, 2}, 2}, {{1, 0, 1}, 2}};
  for (const auto& c : cases) EXPECT_EQ(CountDirections(c.directions), c.plots) << c.directions.size();
}
