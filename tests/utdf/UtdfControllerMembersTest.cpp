// Nodes a UTDF file puts on one controller (the two signals of a diamond
// interchange) each keep their own movements: the member's protected left
// that its controller's node lacks, lanes running phases in sequence on
// either node. The controller comes back with its phase numbers, splits and
// starts, through `dgmtool import-utdf` and `dgmtool utdf` twice.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "model/OffsetShifts.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfFiles.h"

namespace controllermembers {

using utdftool::readText;
using utdftool::trips;
using utdftool::Trips;
using utdftool::writeText;

// A diamond on an east-west street, one controller of one ring for both
// nodes, as the other tool writes it (only the controller has timings and
// phases; its plan names the second node). Phases 1 to 4 run 20, 40, 15 and
// 25 s of a 100 s cycle.
// - Node 1 (the controller's own node, ramp from the south): both throughs
//   in 1, the ramp's lanes in 2 then 3, the westbound through again with
//   its protected left in 4.
// - Node 2 (ramp from the north): a protected eastbound left in 2 (node 1
//   has none), the eastbound through in 1, 2 then 3, the westbound through
//   in 1, the ramp in 4.
// Both nodes' lanes run every phase: the file tells them apart only by the
// movements that run them.
QString diamond() {
  QString t = utdfshape::Network("4.0") + utdfshape::NodesHead() + QStringLiteral(
      "1,0,1000,1000,0,,,,,,\r\n2,0,1600,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,2300,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1600,1700,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,,11,2,,,,\r\nLanes,1,2,,2,3,,,,\r\nName,1,South Ramps,,Main Street,Main Street,,,,\r\n"
      "Distance,1,700,,700,600,,,,\r\nSpeed,1,35,,45,45,,,,\r\nTime,1,13.6,,10.6,9.1,,,,\r\n"
      "Up ID,2,,14,1,12,,,,\r\nLanes,2,,2,3,2,,,,\r\nName,2,,North Ramps,Main Street,Main Street,,,,\r\n"
      "Distance,2,,700,600,700,,,,\r\nSpeed,2,,35,45,45,,,,\r\nTime,2,,13.6,9.1,10.6,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,45,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,45,,,,,\r\n"
      "Up ID,13,,1,,,,,,\r\nName,13,,South Ramps,,,,,,\r\nDistance,13,,700,,,,,,\r\nSpeed,13,,35,,,,,,\r\n"
      "Up ID,14,2,,,,,,,\r\nName,14,North Ramps,,,,,,,\r\nDistance,14,700,,,,,,,\r\nSpeed,14,35,,,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  // Node 1: northbound ramp (left and right) in 2 then 3, EBT in 1, WBT in 1 and 4, WBL in 4.
  t += QStringLiteral("Up Node,1,13,,13,,,,,11,,2,2,,,\r\n");
  t += QStringLiteral("Lanes,1,1,,1,,,,,2,,1,2,,,\r\n");
  t += QStringLiteral("Shared,1,0,,0,,,,,0,,0,0,,,\r\n");
  t += QStringLiteral("Phase1,1,2,,2,,,,,1,,4,1,,,\r\n");
  t += QStringLiteral("Phase2,1,3,,3,,,,,,,,4,,,\r\n");
  t += QStringLiteral("Volume,1,240,,180,,,,,620,,130,540,,,\r\n");
  t += QStringLiteral("PHF,1,0.92,,0.92,,,,,0.92,,0.92,0.92,,,\r\n");
  // Node 2: southbound ramp in 4, EBL in 2, EBT in 1, 2 then 3, WBT in 1.
  t += QStringLiteral("Up Node,2,,,,14,,14,1,1,,,12,,,\r\n");
  t += QStringLiteral("Lanes,2,,,,1,,1,1,2,,,2,,,\r\n");
  t += QStringLiteral("Shared,2,,,,0,,0,0,0,,,0,,,\r\n");
  t += QStringLiteral("Phase1,2,,,,4,,4,2,1,,,1,,,\r\n");
  t += QStringLiteral("Phase2,2,,,,,,,,2,,,,,,\r\n");
  t += QStringLiteral("Phase3,2,,,,,,,,3,,,,,,\r\n");
  t += QStringLiteral("Volume,2,,,,210,,160,150,610,,,560,,,\r\n");
  t += QStringLiteral("PHF,2,,,,0.92,,0.92,0.92,0.92,,,0.92,,,\r\n\r\n");
  t += QStringLiteral(
      "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n"
      "Control Type,1,0\r\nCycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,0\r\nReference Phase,1,2\r\n"
      "Offset,1,20.0\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,2\r\nNode 2,1,0\r\n\r\n");
  t += QStringLiteral(
      "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n"
      "BRP,1,111,112,113,114\r\nMaxGreen,1,15,35,10,20\r\nYellow,1,4,4,4,4\r\nAllRed,1,1,1,1,1\r\n"
      "MinSplit,1,10,10,10,10\r\nStart,1,0,20,60,75\r\nEnd,1,20,60,75,0\r\n\r\n");
  return t;
}

// The phases a lane group column names, in order ("Phase1".."Phase4").
std::vector<int> lanePhases(const corridorcheck::Table& t, int id, const char* column) {
  std::vector<int> out;
  for (int k = 1; k <= 4; ++k) {
    const int p = int(corridorcheck::Cell(t, "Lanes", QStringLiteral("Phase%1").arg(k).toLatin1().constData(), id,
                                          QString::fromLatin1(column)));
    if (p > 0) out.push_back(p);
  }
  return out;
}

// The phases the import names for a node as gone or as carrying the time of
// those gone ("Node #39: phase 3 (its lanes run in phase 2).").
std::set<int> namedPhases(const QString& said, int id) {
  std::set<int> out;
  const QRegularExpression line(QStringLiteral("Node #%1: phases? ([0-9, ]+)(?: \\((?:its|their) lanes run in phases? "
                                               "([0-9, ]+)\\))?\\.")
                                    .arg(id));
  for (auto m = line.globalMatch(said); m.hasNext();) {
    const QRegularExpressionMatch h = m.next();
    for (int g : {1, 2})
      for (const QString& n : h.captured(g).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.insert(n.trimmed().toInt());
  }
  return out;
}

// Each phase of the file's controller with its split (0.1 s) and start
// (0.1 s, modulo the cycle) in an export, or named by the import.
QStringList phaseFaults(const corridorcheck::Table& in, const corridorcheck::Table& out, int controller,
                        const std::set<int>& named) {
  QStringList faults;
  const double cycle = corridorcheck::Cell(in, "Timeplans", "Cycle Length", controller, QStringLiteral("DATA"));
  const std::vector<corridorcheck::PhaseTime> a = corridorcheck::Phases(in, controller),
                                              b = corridorcheck::Phases(out, controller);
  for (const corridorcheck::PhaseTime& x : a) {
    if (x.split <= 0 || named.count(x.number)) continue;
    const auto y = std::find_if(b.begin(), b.end(), [&](const auto& v) { return v.number == x.number; });
    if (y == b.end()) {
      faults << QStringLiteral("#%1 phase %2 not written").arg(controller).arg(x.number);
      continue;
    }
    if (std::fabs(y->split - x.split) > 0.1 + 1e-6)
      faults << QStringLiteral("#%1 phase %2 split %3 written as %4")
                    .arg(controller)
                    .arg(x.number)
                    .arg(x.split)
                    .arg(y->split);
    if (corridorcheck::Circular(y->start, x.start, cycle) > 0.1 + 1e-6)
      faults << QStringLiteral("#%1 phase %2 start %3 written as %4")
                    .arg(controller)
                    .arg(x.number)
                    .arg(x.start)
                    .arg(y->start);
  }
  return faults;
}

// The tests stand in the namespace too: test sources are compiled in
// batches, and other files have helpers of these names.

// The member keeps its protected left in phase 2 and its through's phases
// 1, 2 and 3; the controller's node keeps its ramp in 2 then 3 (phase 2 is
// as long as the member's left, phase 3 has the rest) and its own left in
// 4; one controller is
// written with the file's phases, splits and starts, and the second export
// is the first.
TEST(UtdfControllerMembers, EachNodeOfAControllerKeepsItsOwnMovementsAndTheControllerItsTimings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = diamond();
  const Trips t = trips(input, dir.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  const corridorcheck::Table in = corridorcheck::Parse(input);
  for (const QString* text : {&t.first, &t.second}) {
    const corridorcheck::Table out = corridorcheck::Parse(*text);
    EXPECT_EQ(corridorcheck::Controllers(out), std::vector<int>{1});
    EXPECT_EQ(lanePhases(out, 2, "EBL"), std::vector<int>{2});
    EXPECT_EQ(lanePhases(out, 2, "EBT"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(lanePhases(out, 2, "WBT"), std::vector<int>{1});
    EXPECT_EQ(lanePhases(out, 1, "NBL"), (std::vector<int>{2, 3}));
    EXPECT_EQ(lanePhases(out, 1, "WBL"), std::vector<int>{4});
    const QStringList faults = phaseFaults(in, out, 1, {});
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString() << "\n" << t.said.toStdString();
    EXPECT_TRUE(corridorcheck::RingFaults(out, 1).isEmpty())
        << corridorcheck::RingFaults(out, 1).join(QStringLiteral("\n")).toStdString();
  }
  EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  const QString rest = corridorcheck::WithoutReferencesRenamed(t.said);
  EXPECT_FALSE(rest.contains(QStringLiteral("Node #1: phase"))) << t.said.toStdString();
  EXPECT_FALSE(rest.contains(QStringLiteral("Node #2: phase"))) << t.said.toStdString();
}

// The corridors' nodes that share a controller (diamond interchanges): each
// phase of the controller keeps its split and start in both exports, and the
// import names none of the two nodes' phases as left out of the node (the
// ramp's phases 2 then 3 at #39 and #18 are timed by the left the other node
// runs in 2; the phase #43's southeast through runs again is named apart, in
// the test below). (cortaro-pm-peak's controller runs nodes 1
// and 2 too, but its second ring idles before phase 5, which the diagram has no place for; the corridor table says so.)
TEST(UtdfControllerMembers, CorridorNodesOnOneControllerKeepEveryPhase) {
  struct Row {
    const char* file;
    int controller, member;
  };
  const Row rows[] = {
      {"l303-rephase.csv", 39, 43},
      {"us60-mcdowell-l101-sat.csv", 18, 19},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    const QString input = readText(utdfcorridor::Path(QString::fromLatin1(r.file)));
    ASSERT_FALSE(input.isEmpty());
    const QString work = dir.filePath(QString::fromLatin1(r.file).section(QLatin1Char('.'), 0, 0));
    ASSERT_TRUE(QDir().mkpath(work));
    const Trips t = trips(input, work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(input);
    EXPECT_TRUE(namedPhases(t.said, r.controller).empty()) << t.said.left(3000).toStdString();
    EXPECT_TRUE(namedPhases(t.said, r.member).empty()) << t.said.left(3000).toStdString();
    for (const QString* text : {&t.first, &t.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      EXPECT_EQ(corridorcheck::ControllerOf(out, r.member), r.controller);
      const QStringList faults = phaseFaults(in, out, r.controller, {});
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString() << "\n"
                                    << t.said.left(3000).toStdString();
    }
  }
}

// us60's #19, run by #18's controller, keeps its own protected westbound
// left (3 then 4, which #18 lacks) and its through in 2, 3 and 4 through the
// import, the export and the second export.
TEST(UtdfControllerMembers, TheMembersOwnProtectedLeftSurvivesBothExports) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Trips t = trips(readText(utdfcorridor::Path(QStringLiteral("us60-mcdowell-l101-sat.csv"))), dir.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  for (const QString* text : {&t.first, &t.second}) {
    const corridorcheck::Table out = corridorcheck::Parse(*text);
    EXPECT_EQ(lanePhases(out, 19, "WBL"), (std::vector<int>{3, 4}));
    EXPECT_EQ(lanePhases(out, 19, "WBT"), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(lanePhases(out, 19, "EBT"), std::vector<int>{2});
    EXPECT_EQ(lanePhases(out, 18, "EBT"), (std::vector<int>{2, 3}));
  }
}

// The diamond with the member's westbound through stopped for its own
// eastbound left in 2 and run again in 3 (1 and 3), as l303's #43 runs its
// southeast through; with EastboundEndsIn2 the member's eastbound through
// runs 1 then 2 only, and phase 3 is the controller's node's alone.
QString diamondThroughRunAgain(bool EastboundEndsIn2) {
  QString t = diamond();
  const QString row2 = QStringLiteral("Phase2,2,,,,,,,,2,,,,,,\r\n"),
                row3 = QStringLiteral("Phase3,2,,,,,,,,3,,,,,,\r\n");
  if (!t.contains(row2) || !t.contains(row3)) return {};
  t.replace(row2, QStringLiteral("Phase2,2,,,,,,,,2,,,3,,,\r\n"));
  if (EastboundEndsIn2) t.replace(row3, QString());
  return t;
}

// A member whose through runs a phase, stops for its own left and runs
// again: the node keeps its own left and ramp and the through's first phase
// through the import, the export and the second export; the phase run again
// is named with the reason; the controller keeps every phase's split and
// start, and the second export is the first.
TEST(UtdfControllerMembers, LanesThatRunAgainAfterAStopKeepTheirFirstPhaseAndTheMemberItsOwnMovements) {
  struct Row {
    const char* name;
    QString input;
    int controller, node;                           // the node whose lanes run again
    const char* runAgain;                           // their column in the file (1 and 3)
    std::map<std::string, std::vector<int>> lanes;  // the node's export columns: phases
    const char* named;
  };
  const QString diamond1 = [] {
    // The controller's own node's eastbound through runs 1 and again in 3
    // (its ramp in 2 between, which runs on in 3).
    QString t = diamond();
    const QString row = QStringLiteral("Phase2,1,3,,3,,,,,,,,4,,,\r\n");
    return t.contains(row) ? t.replace(row, QStringLiteral("Phase2,1,3,,3,,,,,3,,,4,,,\r\n")) : QString();
  }();
  const Row rows[] = {
      {"l303-rephase.csv",
       readText(utdfcorridor::Path(QStringLiteral("l303-rephase.csv"))),
       39,
       43,
       "SET",
       {{"WBL", {2}}, {"NBL", {4}}, {"EBT", {1}}, {"WBT", {1, 2, 3}}},
       "\tNode #43: phase 3 of the southeastbound through (which keeps phase 1); phase 2 of the northeastbound right "
       "turn (which keeps phase 4)."},
      {"diamond",
       diamondThroughRunAgain(false),
       1,
       2,
       "WBT",
       {{"EBL", {2}}, {"SBL", {4}}, {"EBT", {1, 2, 3}}, {"WBT", {1}}},
       "\tNode #2: phase 3 of the westbound through (which keeps phase 1)."},
      {"diamond, phase 3 at the controller's node only",
       diamondThroughRunAgain(true),
       1,
       2,
       "WBT",
       {{"EBL", {2}}, {"SBL", {4}}, {"EBT", {1, 2}}, {"WBT", {1}}},
       "\tNode #2: phase 3 of the westbound through (which keeps phase 1)."},
      {"diamond, the controller's own node",
       diamond1,
       1,
       1,
       "EBT",
       {{"NBL", {2, 3}}, {"EBT", {1}}, {"WBT", {4, 1}}, {"WBL", {4}}},
       "\tNode #1: phase 3 of the eastbound through (which keeps phase 1)."},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.input.isEmpty());
    const QString work = dir.filePath(QString::number(&r - rows));
    ASSERT_TRUE(QDir().mkpath(work));
    const Trips t = trips(r.input, work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_EQ(t.said.count(QString::fromLatin1(r.named)), 1) << t.said.toStdString();
    EXPECT_EQ(t.said.count(QStringLiteral("stop while others run and run again")), 1) << t.said.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(r.input);
    ASSERT_EQ(lanePhases(in, r.node, r.runAgain), (std::vector<int>{1, 3}));
    for (const QString* text : {&t.first, &t.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      EXPECT_EQ(corridorcheck::ControllerOf(out, r.node), r.controller);
      for (const auto& [column, phases] : r.lanes) EXPECT_EQ(lanePhases(out, r.node, column.c_str()), phases) << column;
      const QStringList faults = phaseFaults(in, out, r.controller, {});
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
      EXPECT_TRUE(corridorcheck::RingFaults(out, r.controller).isEmpty())
          << corridorcheck::RingFaults(out, r.controller).join(QStringLiteral("\n")).toStdString();
    }
    EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  }
}

class UtdfControllerMembersDocument : public UtdfExchangeTest {
 protected:
  bool open(const QString& text) {
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    return writeText(path, text) && ReadUnknownFile(path, true, false) && !Diagrams().IsEmpty();
  }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

// The two nodes are tied by their offsets, not made copies of each other:
// the member keeps its own left, and an offset shift of the controller's
// node moves the member's by as much.
TEST_F(UtdfControllerMembersDocument, TheMemberIsTiedToItsControllerByItsOffsetAndKeepsItsLeft) {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(open(diamond()));
  TDiagramRoute *r1 = nullptr, *r2 = nullptr;
  IntersectionLink* n1 = controllertimes::nodeWithId(1, &r1);
  IntersectionLink* n2 = controllertimes::nodeWithId(2, &r2);
  ASSERT_TRUE(n1 && n2);
  EXPECT_TRUE(IntersectsAreLinked(n1, n2, LTOffsetOnly));
  EXPECT_FALSE(IntersectsAreLinked(n1, n2, LTTimings));
  int lefts = 0;
  for (const TApproachStaticRecord& a : n2->IntersectionParameters->Static.ApproachData)
    lefts += a.MovementData[LeftTurn].PhaseNumber == 2;
  EXPECT_EQ(lefts, 1);
  const int plan = Doc().currentTimingPlanIndex();
  const double before1 = n1->IntersectionParameters->TimingPlan[size_t(plan)].IntersectionWide.Offset;
  const double before2 = n2->IntersectionParameters->TimingPlan[size_t(plan)].IntersectionWide.Offset;
  IncLinkedOffsets(n1, r1, true, 10.0);
  const double after1 = n1->IntersectionParameters->TimingPlan[size_t(plan)].IntersectionWide.Offset;
  const double after2 = n2->IntersectionParameters->TimingPlan[size_t(plan)].IntersectionWide.Offset;
  const auto moved = [](double a, double b) { return std::fmod(std::fmod(b - a, 100.0) + 100.0, 100.0); };
  EXPECT_NEAR(moved(before2, after2), moved(before1, after1), 0.01);
  EXPECT_NEAR(moved(before2, after2), 10.0, 0.01);  // 10 s of a 100 s cycle
}

// Which tie the import chooses: us60's #19 runs each lane group's phases
// in a row (one movement holds them) and keeps its own movements, tied by
// its offset; so does l303's #43, whose southeast through runs 1 and again
// in 3 (its left in 2 between): the through keeps phase 1, and phase 3 stays
// with the movements that run it on.
TEST_F(UtdfControllerMembersDocument, AMemberKeepsItsOwnMovementsTiedByItsOffset) {
  ASSERT_TRUE(dir.isValid());
  const struct {
    const char* file;
    int controller, member;
  } rows[] = {{"us60-mcdowell-l101-sat.csv", 18, 19}, {"l303-rephase.csv", 39, 43}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.file);
    ASSERT_TRUE(open(readText(utdfcorridor::Path(QString::fromLatin1(r.file)))));
    TDiagramRoute* route = nullptr;
    IntersectionLink* c = controllertimes::nodeWithId(r.controller, &route);
    IntersectionLink* m = controllertimes::nodeWithId(r.member, &route);
    ASSERT_TRUE(c && m);
    EXPECT_TRUE(IntersectsAreLinked(c, m, LTOffsetOnly));
    EXPECT_FALSE(IntersectsAreLinked(c, m, LTTimings));
  }
}

// l303's #43 as read: its through that runs 1 and again in 3 holds phase 1
// with phase 1's own 28 s (not the 43.8 s of 1 and 3, which would run it
// through its own left); the other through runs 1, 2 then 3, its own left
// 2 and its ramp's turns 4, each with the controller's times (140 s cycle); the left
// lags the through it opposes, which ends as it starts.
TEST_F(UtdfControllerMembersDocument, AThroughRunAgainKeepsItsFirstPhaseWithThatPhasesTime) {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(open(readText(utdfcorridor::Path(QStringLiteral("l303-rephase.csv")))));
  TDiagramRoute* route = nullptr;
  IntersectionLink* member = controllertimes::nodeWithId(43, &route);
  ASSERT_TRUE(member);
  const TIntersectionParameters& p = *member->IntersectionParameters;
  const TIntersectTimingPlanRecord& plan = p.TimingPlan[size_t(Doc().currentTimingPlanIndex())];
  std::multiset<std::pair<std::vector<int>, long>> held;  // phases, tenths of a second
  SequenceIndex leftSeq = None;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex k : {Through, LeftTurn}) {
      const TMovementStaticRecord& s = p.Static.ApproachData[d].MovementData[k];
      const double split = plan.ApproachData[d].MovementData[k].Split;
      if (s.PhaseNumber == 0 || !(split > 0)) continue;
      held.insert({MovementPhases(s), std::lround(split * 140.0 / 100.0 * 10.0)});
      if (k == LeftTurn && s.PhaseNumber == 2) leftSeq = plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
    }
  const std::multiset<std::pair<std::vector<int>, long>> expected{
      {{1}, 280}, {{1, 2, 3}, 1184}, {{2}, 746}, {{4}, 216}, {{4}, 216}};  // the ramp: its left, and its right
  EXPECT_EQ(held, expected);
  EXPECT_EQ(leftSeq, Lag);
}

// A member's export written with its controller's phases and merged back:
// the member's through (us60 #19's westbound), run in the controller's
// phases 2, 3 and 4 in a row, keeps that order with each phase's clearance
// and minimums, and its protected left in 3 then 4 stays. The member's
// rings as the export built them are no times the file holds.
TEST_F(UtdfControllerMembersDocument, AMembersSequenceMergesBackInTheOrderItsControllerRunsIt) {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(open(readText(utdfcorridor::Path(QStringLiteral("us60-mcdowell-l101-sat.csv")))));
  TDiagramRoute* route = nullptr;
  IntersectionLink* member = controllertimes::nodeWithId(19, &route);
  ASSERT_TRUE(member);
  // Every movement of the member: phase, sequence, and the times of each phase.
  const auto movements = [&] {
    std::vector<double> v;
    for (const TApproachStaticRecord& a : member->IntersectionParameters->Static.ApproachData)
      for (const TMovementStaticRecord& m : a.MovementData) {
        for (double x : {double(m.PhaseNumber), double(m.SequencePhaseNumber[0]), double(m.SequencePhaseNumber[1]),
                         double(m.YellowTime), double(m.AllRedTime), double(m.MinimumSplit), double(m.MinimumGreen)})
          v.push_back(x);
        for (const TSequencePhaseStaticRecord& q : m.SequencePhase)
          for (double x : {double(q.YellowTime), double(q.AllRedTime), double(q.MinimumSplit), double(q.MinimumGreen)})
            v.push_back(x);
      }
    return v;
  };
  const std::vector<double> before = movements();
  const auto runs = [&](int first, int second, int third) {
    for (const TApproachStaticRecord& a : member->IntersectionParameters->Static.ApproachData)
      for (const TMovementStaticRecord& m : a.MovementData)
        if (m.PhaseNumber == first && m.SequencePhaseNumber[0] == second && m.SequencePhaseNumber[1] == third)
          return true;
    return false;
  };
  ASSERT_TRUE(runs(2, 3, 4));
  ASSERT_TRUE(runs(3, 4, 0));
  const QString exported = dir.filePath(QStringLiteral("export.csv"));
  {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ASSERT_TRUE(ExportNewUTDFFile(exported));
    ASSERT_TRUE(ImportNewUTDFFile(exported, false, true, 0));
  }
  member = controllertimes::nodeWithId(19, &route);
  ASSERT_TRUE(member);
  EXPECT_TRUE(runs(2, 3, 4));
  EXPECT_TRUE(runs(3, 4, 0));
  EXPECT_EQ(movements(), before);
}

// The nodes the file put on one controller are written as that controller
// because the import recorded them so, whatever their times say: with the
// member's times no longer agreeing with its controller's (an edit at the
// member alone moved its offset by 3 s, so its phases 1 to 3 start 3 s
// late), the export still writes one controller running both nodes with
// the controller's times, and no second controller of the same phase
// numbers.
TEST_F(UtdfControllerMembersDocument, NodesRecordedOnOneControllerAreWrittenAsOneWhateverTheirTimes) {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(open(diamond()));
  TDiagramRoute *r1 = nullptr, *r2 = nullptr;
  IntersectionLink* n1 = controllertimes::nodeWithId(1, &r1);
  IntersectionLink* n2 = controllertimes::nodeWithId(2, &r2);
  ASSERT_TRUE(n1 && n2);
  const int plan = Doc().currentTimingPlanIndex();
  const auto exported = [] {
    ResetGlobalErrorStore();
    QStringList lines;
    EXPECT_TRUE(SaveNewUTDFToStrings(lines));
    return lines.join(QStringLiteral("\r\n"));
  };
  // As read: one controller, its rings whole, nothing said.
  {
    const corridorcheck::Table t = corridorcheck::Parse(exported());
    EXPECT_EQ(corridorcheck::MultiNodeControllers(t), (std::map<int, std::set<int>>{{1, {1, 2}}}));
    EXPECT_TRUE(corridorcheck::RingFaults(t, 1).isEmpty());
    EXPECT_FALSE(GetGlobalPlainErrorMsg().contains(QStringLiteral("(#1):")));
  }
  TIntersectionWideTimingPlanRecord& wide = n2->IntersectionParameters->TimingPlan[size_t(plan)].IntersectionWide;
  wide.Offset = NormalizedPercentField(wide.Offset + 3.0f);
  const QString text = exported();
  const QString said = GetGlobalPlainErrorMsg();
  const corridorcheck::Table t = corridorcheck::Parse(text);
  EXPECT_EQ(corridorcheck::Controllers(t), std::vector<int>{1});
  EXPECT_EQ(corridorcheck::MultiNodeControllers(t), (std::map<int, std::set<int>>{{1, {1, 2}}}));
  EXPECT_TRUE(corridorcheck::RingFaults(t, 1).isEmpty()) << said.toStdString();
  const corridorcheck::Table in = corridorcheck::Parse(diamond());
  EXPECT_TRUE(corridorcheck::TimingDifferences(in, t, 1).isEmpty())
      << corridorcheck::TimingDifferences(in, t, 1).join(QStringLiteral("\n")).toStdString();
}

}  // namespace controllermembers
