// One trip log's runs along a diagram for the travel time and delay report:
// runs and their directions, accrual into the nodes' accumulators, the
// link quantities worked out from scripted drives, and the HTML lines.
#include <gtest/gtest.h>

#include <memory>

#include "analysis/ReportExpression.h"
#include "analysis/TripLogAccumulator.h"
#include "analysis/TripTravelTimeReport.h"
#include "model/IntersectionLink.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "tests/model/LocalTimeZones.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr double kReportTestFps = 44;  // 30 mph
constexpr double kReportTestSpacing = 1000;
constexpr int kReportTT = 3, kReportCTT = 4, kReportTL = 5, kReportDL = 7, kReportDSL = 9, kReportDelay = 10,
              kReportET = 12, kReportStopD = 22, kReportAS = 48, kReportStops = 53, kReportTBL = 55, kReportBQL = 56,
              kReportTBT = 57, kReportBQT = 58, kReportTBS = 59, kReportBQS = 60, kReportTBMxS = 61, kReportCLN = 69,
              kReportNID = 0;

class TripTravelTimeReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ReportExpressions().Clear();
    ResetTTandDOptions();
    artery.Build(4, kReportTestSpacing, 30);
    for (IntersectionLink* node : artery.Nodes)
      node->TripLogAccumulator = std::make_unique<TTripLogAccumulator>(units, 1);
  }
  void TearDown() override {
    for (IntersectionLink* node : artery.Nodes) node->TripLogAccumulator.reset();
    logs.clear();
    TripLogCollection().Clear();
    samplenet::ClearDocument();
    ReportExpressions().Clear();
    ResetTTandDOptions();
  }
  TTripLog& Log(double startX, const std::vector<ScriptedPhase>& phases) {
    logs.push_back(artery.MakeLog(ScriptedSchedule(startX, phases)));
    return *logs.back();
  }
  TTripLogAccumulator& Acc(int k) { return *NodeAccumulator(artery.Nodes[size_t(k)]); }
  int NodeOf(const IntersectionLink* n) const {
    return int(std::find(artery.Nodes.begin(), artery.Nodes.end(), n) - artery.Nodes.begin());
  }

  ScriptedArtery artery;
  TReportUnits units;
  // The table routines: a header naming its type, and row cells holding
  // the node's travel time of the most recent run and its running total.
  struct LabelledTable : TTandDReportTable {
    QString TableHeader(TReportType type, bool nodeCrossTime) const override {
      return QStringLiteral("<HEADER %1 %2>").arg(int(type)).arg(nodeCrossTime);
    }
    QString RowCells(const TTripLogAccumulator& node, const QString& time, const TIntersectStaticRecord&,
                     TReportType type, bool) const override {
      return QStringLiteral("</td><td>%1</td><td>%2</td><td>%3</td><td>%4")
          .arg(time)
          .arg(int(type))
          .arg(node.GetReportQuantity(kReportTT, SMostRecentTripLog, false), 0, 'f', 2)
          .arg(node.GetReportQuantity(kReportCTT, SMostRecentTripLog, false), 0, 'f', 2);
    }
  } table;
  std::vector<std::unique_ptr<TTripLog>> logs;
  TDirectionalStringsArray lines, cumulative;
};

int ReportTestCount(const QStringList& lines, const QString& part) {
  int n = 0;
  for (const QString& l : lines) n += l.count(part);
  return n;
}

}  // namespace

// Right-bound along the whole artery and back left-bound: two runs, each in
// its direction's lists, both counted; one running-total row per run
// holding the totals at its last node.
TEST_F(TripTravelTimeReport, ThereAndBackGivesOneRunPerDirection) {
  // East from -210 to 3290 (79 s + 18 ft), then back west to -230.
  TTripLog& log = Log(-210, {{79, kReportTestFps}, {1, 24, 0, 24 * kScriptedFoot}, {80, -kReportTestFps}});
  const std::vector<TTripRun> runs = GetTripRunsForDiagram(log, *artery.Route, units);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Direction, DIRight);
  EXPECT_EQ(runs[1].Direction, DILeft);
  for (const TTripRun& run : runs) {
    EXPECT_TRUE(run.Accumulate);
    ASSERT_EQ(run.Links.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const TTripRunLink& link = run.Links[i];
      const double* q = link.Link.Values.data();
      // 1000 ft at 44 ft/s; the design time is the same: no delay.
      EXPECT_NEAR(q[kReportTT], kReportTestSpacing / kReportTestFps, 0.02);
      EXPECT_NEAR(q[kReportTL], kReportTestSpacing, 0.5);
      EXPECT_EQ(q[kReportDL], kReportTestSpacing);
      EXPECT_NEAR(q[kReportET], 0.68181818 * 1000 / 30, 1e-9);
      EXPECT_NEAR(q[kReportDelay], 0, 0.02);
      EXPECT_NEAR(q[kReportAS], 30, 0.05);
      EXPECT_EQ(q[kReportStops], 0);
      EXPECT_EQ(q[kReportCLN], double(i + 1));
      EXPECT_EQ(q[kReportNID], 11 + NodeOf(link.To));
      // Without a blockage the whole link is unimpeded.
      EXPECT_EQ(q[kReportTBL], q[kReportTL]);
      EXPECT_EQ(q[kReportBQL], 0);
      EXPECT_EQ(q[kReportTBT], q[kReportTT]);
      EXPECT_EQ(q[kReportBQS], 0);
    }
  }
  EXPECT_EQ(NodeOf(runs[1].Links.front().From), 3);
  EXPECT_EQ(NodeOf(runs[1].Links.back().To), 0);

  ReportTravelTimeForDiagram(log, *artery.Route, 7, lines, cumulative, table, units);
  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(ReportTestCount(lines[size_t(d)], QStringLiteral("\t<tr><td>to ")), 3);
    EXPECT_EQ(ReportTestCount(lines[size_t(d)], QStringLiteral("<a href=\"#TripLog7\">")), 1);
    EXPECT_EQ(ReportTestCount(lines[size_t(d)], QStringLiteral("<HEADER 2 1>")), 1);       // details
    EXPECT_EQ(ReportTestCount(cumulative[size_t(d)], QStringLiteral("<HEADER 0 1>")), 1);  // overall
    EXPECT_EQ(ReportTestCount(cumulative[size_t(d)], QStringLiteral("\t<tr><td>to ")), 1);
  }
  EXPECT_TRUE(lines[0].join(QString()).contains(QStringLiteral("traveling Eastbound from Signal 1")));
  EXPECT_TRUE(lines[1].join(QString()).contains(QStringLiteral("traveling Westbound from Signal 4")));
  // The running-total row is that of the run's last node, with the run's
  // total travel time (3 x 1000 / 44 s).
  const QString total = cumulative[0].last();
  EXPECT_TRUE(total.startsWith(QStringLiteral("\t<tr><td>to Signal 4")));
  EXPECT_TRUE(total.contains(QStringLiteral("<td>68.18</td>")) || total.contains(QStringLiteral("<td>68.19</td>")) ||
              total.contains(QStringLiteral("<td>68.17</td>")))
      << total.toStdString();
  // Every accumulator counted its run.
  Acc(1).SetReportSource(DIRight, TLNeither);
  EXPECT_EQ(Acc(1).GetAccumulationCount(), 1);
  Acc(1).SetReportSource(DILeft, TLNeither);
  EXPECT_EQ(Acc(1).GetAccumulationCount(), 1);
  // The anchors of the running-total tables differ from the details'.
  EXPECT_TRUE(cumulative[0].join(QString()).contains(QStringLiteral("name=\"cumTripLog7T\"")));
  EXPECT_TRUE(lines[0].join(QString()).contains(QStringLiteral("name=\"TripLog7T\"")));
}

// A run that enters at the third signal is listed but not counted.
TEST_F(TripTravelTimeReport, RunEnteringPartWayIsListedNotCounted) {
  TTripLog& log = Log(1790, {{40, kReportTestFps}});
  const std::vector<TTripRun> runs = GetTripRunsForDiagram(log, *artery.Route, units);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(runs[0].Accumulate);
  ReportTravelTimeForDiagram(log, *artery.Route, 1, lines, cumulative, table, units);
  EXPECT_EQ(ReportTestCount(lines[0], QStringLiteral("\t<tr><td>to Signal 4")), 1);
  Acc(3).SetReportSource(DIRight, TLNeither);
  EXPECT_EQ(Acc(3).GetAccumulationCount(), 0);
}

// A U-turn between two signals starts a new run in the other direction at
// the crossing where it is detected; on a one-way artery the forbidden
// direction is left out.
TEST_F(TripTravelTimeReport, UTurnStartsANewRunAndOneWayDropsIt) {
  // East past the second signal to 1490, back west past the first.
  const std::vector<ScriptedPhase> phases = {
      {38, kReportTestFps}, {1, 28, 0, 28 * kScriptedFoot}, {40, -kReportTestFps}};
  TTripLog& log = Log(-210, phases);
  std::vector<TTripRun> runs = GetTripRunsForDiagram(log, *artery.Route, units);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].Direction, DILeft);
  EXPECT_EQ(runs[1].RunStart, 3);    // the crossing after the U-turn's crossing
  EXPECT_FALSE(runs[1].Accumulate);  // it started at the second signal

  artery.Route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DILeft;
  log.ForgetIntersectionsEnRoute(artery.Route);
  runs = GetTripRunsForDiagram(log, *artery.Route, units);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Direction, DIRight);
  ReportTravelTimeForDiagram(log, *artery.Route, 1, lines, cumulative, table, units);
  EXPECT_TRUE(lines[1].isEmpty());
  EXPECT_TRUE(cumulative[1].isEmpty());
}

// The quantities of a link with a wait at a red light 5 ft before its end:
// the stop is the first blockage, 995 ft from the upstream signal.
TEST_F(TripTravelTimeReport, BlockedLinkQuantitiesFollowTheDrive) {
  const double v = 17.0 * kScriptedFoot;
  TTripLog& log = Log(-210, {{27, kReportTestFps}, {1, 17.0, 0, v}, {30, 0}, {60, kReportTestFps}});
  const std::vector<TTripRun> runs = GetTripRunsForDiagram(log, *artery.Route, units);
  ASSERT_EQ(runs.size(), 1u);
  const double* q = runs[0].Links[0].Link.Values.data();
  const double departure = 210 / kReportTestFps, arrival = 58 + 5 / kReportTestFps;
  const double stopTime = 28 + (5 * kScriptedMph - v) / (0 - v), resumeTime = 58.5;
  const double TT = arrival - departure;
  EXPECT_NEAR(q[kReportTT], TT, 0.01);
  EXPECT_NEAR(q[kReportDelay], TT - 0.68181818 * 1000 / 30, 0.01);
  EXPECT_NEAR(q[kReportStopD], resumeTime - stopTime, 0.01);
  EXPECT_EQ(q[kReportStops], 1);
  EXPECT_NEAR(q[kReportTBL], 995, 0.5);
  EXPECT_NEAR(q[kReportBQL], 5, 0.5);
  const double TBT = stopTime - departure;
  EXPECT_NEAR(q[kReportTBT], TBT, 0.01);
  EXPECT_NEAR(q[kReportBQT], TT - TBT, 0.01);
  EXPECT_NEAR(q[kReportTBS], 0.68181818 * 995 / TBT, 0.05);
  EXPECT_NEAR(q[kReportBQS], 0.68181818 * 5 / (TT - TBT), 0.01);
  EXPECT_NEAR(q[kReportTBMxS], 30, 0.01);
  // 96 % of the design speed is met at the first point walked after the
  // one that ends the crossing's segment: sample 6, at 54 ft.
  EXPECT_NEAR(q[kReportDSL], (6 * kReportTestFps - 210), 0.5);
}

// Inserted texts are escaped; a trip with no crossings writes nothing.
TEST_F(TripTravelTimeReport, InsertedTextsAreEscaped) {
  artery.Nodes[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
      QStringLiteral("<b onclick='x()'>A&B</b>"));
  TTripLog& log = Log(-210, {{90, kReportTestFps}});
  log.Header.Name.set(QStringLiteral("Trip \"one\" <i>"));
  ReportTravelTimeForDiagram(log, *artery.Route, 3, lines, cumulative, table, units);
  const QString all = lines[0].join(QString());
  EXPECT_FALSE(all.contains(QStringLiteral("<b onclick")));
  EXPECT_FALSE(all.contains(QStringLiteral("<i>")));
  EXPECT_TRUE(all.contains(QStringLiteral("&lt;b onclick=&#x27;x()&#x27;&gt;A&amp;B&lt;/b&gt;")) ||
              all.contains(QStringLiteral("&lt;b onclick='x()'&gt;A&amp;B&lt;/b&gt;")));
  EXPECT_TRUE(all.contains(QStringLiteral("Trip &quot;one&quot; &lt;i&gt;")));

  TDirectionalStringsArray none, noneCumulative;
  TTripLog& away = Log(5000, {{20, kReportTestFps}});
  ReportTravelTimeForDiagram(away, *artery.Route, 4, none, noneCumulative, table, units);
  EXPECT_TRUE(none[0].isEmpty() && none[1].isEmpty() && noneCumulative[0].isEmpty());
}

// The running-total anchors: quoted "TripLog<n>" and "TripLog<n>T" get the
// prefix, nothing else does.
TEST(TripTravelTimeAnchors, QuotedAnchorsGetTheCumulativePrefix) {
  QStringList lines = {QStringLiteral("<a name=\"TripLog12\" onclick='ToggleVisible(\"TripLog12T\");'>"),
                       QStringLiteral("<a href=\"#TripLog12\">TripLog12</a> \"TripLog12X\""),
                       QStringLiteral("<table name=\"cumTripLog3T\">")};
  PrefixCumulativeAnchors(lines);
  EXPECT_EQ(lines[0], QStringLiteral("<a name=\"cumTripLog12\" onclick='ToggleVisible(\"cumTripLog12T\");'>"));
  EXPECT_EQ(lines[1], QStringLiteral("<a href=\"#TripLog12\">TripLog12</a> \"TripLog12X\""));
  EXPECT_EQ(lines[2], QStringLiteral("<table name=\"cumTripLog3T\">"));
}

// The runs' local starting times follow the zone, across a change of the
// daylight-saving offset within one trip (New York, 8 March 2026, 07:00 UTC).
TEST_F(TripTravelTimeReport, RunStartingTimesAreLocalAcrossAnOffsetChange) {
  for (const char* id : localzones::kZones) {
    SCOPED_TRACE(id);
    localzones::ScopedTimeZone zone(id);
    TTripLog& log = Log(-210, {{79, kReportTestFps}, {1, 24, 0, 24 * kScriptedFoot}, {80, -kReportTestFps}});
    log.Header.StartTime = EncodeDateTime(2026, 3, 8, 6, 59, 50, 0);
    const std::vector<TTripRun> runs = GetTripRunsForDiagram(log, *artery.Route, units);
    ASSERT_EQ(runs.size(), 2u);
    for (const TTripRun& run : runs) {
      const double utc = log.Header.StartTime + run.Links.front().DepartureTime;
      double local = 0;
      ASSERT_TRUE(GpsGeodesy::GetLocalTimeFromUTC(utc, local));
      EXPECT_NEAR(run.LocalRunStartingTime, local, 1e-8);
    }
    // The first run leaves before 07:00 UTC, the second after it.
    EXPECT_LT(log.Header.StartTime + runs[0].Links.front().DepartureTime, EncodeDateTime(2026, 3, 8, 7, 0, 0, 0));
    EXPECT_GT(log.Header.StartTime + runs[1].Links.front().DepartureTime, EncodeDateTime(2026, 3, 8, 7, 0, 0, 0));
  }
}
