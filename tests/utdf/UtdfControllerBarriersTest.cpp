// The rings an export writes for a controller reach every barrier at the
// same moment: a ring whose phases of a barrier end before the barrier rests
// in its last phase up to it, and a phase a walk placed in another barrier
// than its times put it in is written in the barrier of its times. And a
// merge of a controller's own export does not tell again that a node's rings
// run phases only its controller's other node shows.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "model/DocumentContext.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"
#include "utdf/UtdfNodeFromDiagram.h"

namespace controllerbarriers {

using utdfsmall::Corridor;
using utdfsmall::Phase;
using utdfsmall::PlainSignal;
using utdfsmall::Signal;

// Signal 1: the westbound left (phase 1, 15 s) leads beside its own
// through (phase 6, from 0 to 50 s), the eastbound through (2) follows the
// left; the avenue runs 4 and 8 for 40 s; a 90 s cycle. Phase 6's maximum
// green is its own 35 s (as the other tool writes a phase that rests in
// green up to the barrier), its start and end span the barrier's 50 s.
QString leftBesideItsThrough() {
  Signal s = PlainSignal(1);
  s.phases = {{1, 111, 15, 0}, {2, 112, 35, 15}, {4, 212, 40, 50}, {6, 122, 50, 0}, {8, 222, 40, 50}};
  s.lanes[QStringLiteral("WBL")] = {1, 1};
  QString t = Corridor{{s, PlainSignal(2)}}.text();
  // Phase 6's maximum green as its own split gives it, its end at the barrier.
  const QString row = QStringLiteral("MaxGreen,1,10,30,,35,,45,,35\r\n");
  EXPECT_TRUE(t.contains(row)) << t.toStdString();
  t.replace(row, QStringLiteral("MaxGreen,1,10,30,,35,,30,,35\r\n"));
  return t;
}

// The time from a phase's start to its end in an export.
double span(const corridorcheck::Table& t, int id, int phase) {
  const QString d = QStringLiteral("D%1").arg(phase);
  const double start = corridorcheck::Cell(t, "Phases", "Start", id, d);
  const double end = corridorcheck::Cell(t, "Phases", "End", id, d);
  const double cycle = corridorcheck::Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  return std::fmod(std::fmod(end - start, cycle) + cycle, cycle);
}

// The through runs up to the barrier in both exports, as the file runs it,
// its ring meets the other at both barriers, and the export names nothing.
TEST(UtdfControllerBarriers, AThroughBesideItsOwnLeadingLeftRestsUpToTheBarrier) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const utdftool::Trips t = utdftool::trips(leftBesideItsThrough(), dir.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  for (const QString* text : {&t.first, &t.second}) {
    const corridorcheck::Table out = corridorcheck::Parse(*text);
    EXPECT_NEAR(span(out, 1, 6), 50, 0.05) << text->toStdString();
    EXPECT_NEAR(span(out, 1, 2), 35, 0.05);
    EXPECT_NEAR(corridorcheck::Cell(out, "Phases", "Start", 1, QStringLiteral("D6")), 0, 0.05);
    EXPECT_TRUE(corridorcheck::BarrierFaults(out, 1).isEmpty())
        << corridorcheck::BarrierFaults(out, 1).join(QStringLiteral("\n")).toStdString();
  }
  EXPECT_FALSE(t.said.contains(QStringLiteral("lasts"))) << t.said.toStdString();
  EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
}

class UtdfControllerBarriersNodes : public UtdfExchangeTest {};

// A controller of two nodes as the walks leave it: the controller's own
// node runs 2 then 4 in ring 1 and 6 then 8 in ring 2, a 160 s cycle,
// barriers at 0 and 80 s; its member's phase 5 (0 to 40 s, before 6) kept
// the barrier 2 of the member's own walk, ahead of 8 (so barrier 2 holds
// 120 s in ring 2 against 80 s in ring 1). Phase 5 is written in barrier 1
// before 6, 8 first in barrier 2 again; each case of codes gives the same.
TEST_F(UtdfControllerBarriersNodes, AMembersPhaseGoesToTheBarrierItsTimesPutItIn) {
  struct Case {
    const char* name;
    int five, six, eight;  // BRP codes as walked
  };
  const Case cases[] = {{"member's phase ahead of 8", 222, 121, 223},
                        {"member's phase after 8", 223, 121, 222},
                        {"codes already as the times give them", 121, 122, 221}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    UtdfIntersections().Clear();
    ASSERT_GE(Doc().currentTimingPlanIndex(), 0);
    auto n = std::make_unique<TUtdfIntersection>(1);
    n->LayoutData.NodeType = SignalizedIntersection;
    n->ControllerID = 1;
    n->PhasingData.resize(8);
    n->TimingPlan.resize(size_t(Doc().currentTimingPlanIndex()) + 1);
    TUtdfTimingPlan& plan = n->TimingPlan[size_t(Doc().currentTimingPlanIndex())];
    plan.CycleLength = 160;
    plan.Split.assign(8, 0.0f);
    const auto put = [&](int p, int brp, double start, double split) {
      TUtdfPhaseData& ph = n->PhasingData[size_t(p - 1)];
      ph.BarrierRingPosition = TPackedByteArray{};
      ph.BarrierRingPosition[0] = uint8_t(brp / 100);
      ph.BarrierRingPosition[1] = uint8_t(brp / 10 % 10);
      ph.BarrierRingPosition[2] = uint8_t(brp % 10);
      ph.PhaseStart = float(start);
      ph.PhaseEnd = float(std::fmod(start + split, 160.0));
      plan.Split[size_t(p - 1)] = float(split);
    };
    put(2, 111, 0, 80);
    put(4, 211, 80, 80);
    put(5, k.five, 0, 40);
    put(6, k.six, 40, 40);
    put(8, k.eight, 80, 80);
    TUtdfIntersection* node = UtdfIntersections().Add(std::move(n));
    HoldRingsToTheirBarriers();
    const auto brp = [&](int p) {
      const TPackedByteArray& b = node->PhasingData[size_t(p - 1)].BarrierRingPosition;
      return b[0] * 100 + b[1] * 10 + b[2];
    };
    EXPECT_EQ(brp(2), 111);
    EXPECT_EQ(brp(4), 211);
    EXPECT_EQ(brp(5), 121);
    EXPECT_EQ(brp(6), 122);
    EXPECT_EQ(brp(8), 221);
    // The times stay.
    EXPECT_FLOAT_EQ(plan.Split[4], 40);
    EXPECT_FLOAT_EQ(node->PhasingData[4].PhaseEnd, 40);
    EXPECT_TRUE(ControllersNotWrittenWhole({}).isEmpty()) << ControllersNotWrittenWhole({}).join(QStringLiteral("\n")).toStdString();
  }
}

// Two signals on one controller (the second has no rows of its own; the
// first's plan names it): both run Main Street in 2 and 6 for 40 s of 90;
// the controller's own avenue then runs 4 and 8 (25 s), the second's avenue
// 3 and 7 (25 s). Each diagram shows 65 s of its node's rings: the import
// says so once for each; the merge of the export back into the document
// says nothing of it again (the other node's phases fill the rest, drawn at
// that node).
TEST(UtdfControllerBarriers, AMergeOfTheOwnExportDoesNotTellAgainOfRingsTheOtherNodeFills) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.path() + QStringLiteral("/in.csv"), a = dir.path() + QStringLiteral("/a.Dgm"),
                first = dir.path() + QStringLiteral("/first.csv"), b = dir.path() + QStringLiteral("/b.Dgm");
  ASSERT_TRUE(utdftool::writeText(in, utdfsmall::TwoNodeController()));
  QString imported, exported, merged;
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &imported)) << imported.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), a, first}, &exported)) << exported.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("merge-utdf"), a, first, b}, &merged)) << merged.toStdString();
  for (int id : {1, 2})
    EXPECT_EQ(imported.count(QStringLiteral("The phases of node #%1 \"").arg(id)), 1) << imported.toStdString();
  EXPECT_FALSE(merged.contains(QStringLiteral(" of its cycle of "))) << merged.toStdString();
}

// Three signals on one controller, a cycle of 90 s plus two avenue splits:
// the first runs Main Street's leading lefts 1 and 5, throughs 2 and 6, then
// its avenue's lefts 3 and 7 and throughs 4 and 8 (15, 30, 15, 30 s); the
// second runs Main Street's throughs and its avenue in 10; the third Main
// Street's lefts and throughs and its avenue in 9. Each member's walk puts
// its avenue just before its Main Street phases: 10 over the lefts, in a
// ring of its own that meets the others at one barrier only, and 9 after 4
// in ring 1, where its own walk numbers it as the controller numbers 3.
QString threeNodeController(double avenue) {
  const double cycle = 90 + 2 * avenue;
  Signal c = PlainSignal(1), second = PlainSignal(2), third = PlainSignal(3);
  c.cycle = cycle;
  c.phases = {
      {1, 111, 15, 0},  {2, 112, 30, 15}, {3, 211, 15, 45}, {4, 212, 30, 60},     {5, 121, 15, 0},
      {6, 122, 30, 15}, {7, 221, 15, 45}, {8, 222, 30, 60}, {9, 311, avenue, 90}, {10, 312, avenue, 90 + avenue}};
  c.lanes = {{QStringLiteral("NBL"), {1, 3}}, {QStringLiteral("NBT"), {1, 8}}, {QStringLiteral("SBL"), {1, 7}},
             {QStringLiteral("SBT"), {1, 4}}, {QStringLiteral("EBL"), {1, 5}}, {QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBL"), {1, 1}}, {QStringLiteral("WBT"), {2, 6}}};
  second.timed = third.timed = false;
  second.lanes = {{QStringLiteral("NBT"), {1, 10}},
                  {QStringLiteral("SBT"), {1, 10}},
                  {QStringLiteral("EBT"), {2, 2}},
                  {QStringLiteral("WBT"), {2, 6}}};
  third.lanes = {{QStringLiteral("NBT"), {1, 9}}, {QStringLiteral("SBT"), {1, 9}}, {QStringLiteral("EBL"), {1, 5}},
                 {QStringLiteral("EBT"), {2, 2}}, {QStringLiteral("WBL"), {1, 1}}, {QStringLiteral("WBT"), {2, 6}}};
  Corridor k{{c, second, third}};
  k.phaseColumns = 10;
  QString t = k.text();
  t.replace(QStringLiteral("Node 1,1,0\r\n"), QStringLiteral("Node 1,1,2\r\nNode 2,1,3\r\n"));
  return t;
}

// Every phase of the controller keeps a ring code of its own in both
// exports (a reader takes two phases of one code for one), and the second
// trip writes the same bytes.
TEST(UtdfControllerBarriers, NoTwoPhasesOfAControllerShareARingCode) {
  for (const double avenue : {20.0, 25.0}) {
    SCOPED_TRACE(avenue);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(threeNodeController(avenue), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    for (const QString* text : {&t.first, &t.second}) {
      const std::map<int, corridorcheck::RingCode> codes = corridorcheck::RingCodes(corridorcheck::Parse(*text), 1);
      EXPECT_EQ(codes.size(), 10u) << text->toStdString();
      std::map<std::tuple<int, int, int>, int> holder;
      for (const auto& [phase, code] : codes) {
        const auto [at, added] = holder.insert({{code.barrier, code.ring, code.position}, phase});
        EXPECT_TRUE(added) << "phases " << at->second << " and " << phase << " share code " << code.barrier << code.ring
                           << code.position;
      }
    }
    EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  }
}

// Two signals on one controller that share phases 2 and 5: the controller's
// own node runs 1 and 2 then 4 in ring 1, 5 and 6 then 8 in ring 2 (a 130 s
// cycle, its offset elsewhere than its reference phase's start); its member
// runs 2, 5 and its own northbound left. In 4, the file times it where the
// controller runs 4, and the member's walk does too: it leaves its unused
// time before its cross street, by the order of the file's phases, not by
// the offset it holds before it is set against its controller's. In a
// phase 3 of its own, which the file codes in ring 1 beside 1 and 2 and
// times with 1, the member's walk times 3 after its street, beside the
// controller's 4 and 8, so the export writes it in a third ring. And the
// controller of TwoNodeController, whose member's phases fit the
// controller's rings. Every phase the export writes in a ring beyond a
// signal's two is named on the export's warning, and nothing else is told
// of rings.
TEST(UtdfControllerBarriers, APhaseWrittenInARingNoneOfTheNodesHasIsNamed) {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.cycle = m.cycle = 130;
  c.phases = {{1, 111, 16, 101}, {2, 112, 56, 117}, {4, 211, 58, 43},
              {5, 121, 32, 101}, {6, 122, 40, 3},   {8, 221, 58, 43}};
  c.lanes = {{QStringLiteral("SBT"), {3, 8}},
             {QStringLiteral("EBL"), {1, 1}},
             {QStringLiteral("EBT"), {1, 6}},
             {QStringLiteral("WBL"), {1, 5}},
             {QStringLiteral("WBT"), {3, 2}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("NBL"), {3, 4}}, {QStringLiteral("EBT"), {1, 5}}, {QStringLiteral("WBT"), {2, 2}}};
  QString fitting = Corridor{{c, m}}.text();
  fitting.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  c.phases.push_back({3, 113, 16, 101});
  m.lanes[QStringLiteral("NBL")] = {3, 3};
  QString beside = Corridor{{c, m}}.text();
  beside.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  struct Case {
    const char* what;
    QString file;
    size_t inOtherRings;  // phases the export writes beyond rings 1 and 2
  };
  const Case cases[] = {{"a member's phase beside the controller's of its ring", beside, 1},
                        {"a member's phase timed where the controller runs it", fitting, 0},
                        {"a member's phases that fit the controller's rings", utdfsmall::TwoNodeController(), 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.path() + QStringLiteral("/in.csv"), a = dir.path() + QStringLiteral("/a.Dgm"),
                  out = dir.path() + QStringLiteral("/out.csv");
    ASSERT_TRUE(utdftool::writeText(in, k.file));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    QString warned;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), a, out}, &warned)) << warned.toStdString();
    const corridorcheck::Table written = corridorcheck::Parse(utdftool::readText(out));
    size_t inOtherRings = 0;
    for (const auto& [phase, code] : corridorcheck::RingCodes(written, 1)) {
      if (code.ring <= 2) continue;
      ++inOtherRings;
      EXPECT_TRUE(warned.contains(QStringLiteral("could not be written whole"))) << warned.toStdString();
      // The controller's own line names the phase and its ring.
      const QString told =
          QStringLiteral("phase %1 is written in ring %2, a ring none of its nodes has").arg(phase).arg(code.ring);
      bool named = false;
      for (const QString& line : warned.split(QLatin1Char('\n')))
        named = named ||
                (line.startsWith(QLatin1Char('\t')) && line.contains(QStringLiteral("(#1): ")) && line.contains(told));
      EXPECT_TRUE(named) << told.toStdString() << "\n" << warned.toStdString();
    }
    EXPECT_EQ(inOtherRings, k.inOtherRings) << utdftool::readText(out).toStdString();
    if (k.inOtherRings == 0) EXPECT_FALSE(warned.contains(QStringLiteral("a ring none of its nodes has")));
  }
}

}  // namespace controllerbarriers
