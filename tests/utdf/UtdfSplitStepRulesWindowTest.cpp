// Optimize Offsets with "Optimize Splits for Critical V/C Ratio" through the
// real main window at a diamond interchange of two nodes on one controller
// (a small file of our own), as the file has it and with both nodes'
// offsets locked: the controller keeps every rule of a plan it can run, or
// the notes after the run name it; locked offsets stay as stored; one Undo
// gives back the saved file. And on an artery whose lefts carry very
// different volumes for one time in their two rings, leading at one signal
// and lagging at the other: the splits are those of the flow ratios, every
// rule holds, and one Undo gives back the saved file.
#include <gtest/gtest.h>

#include "model/CapacityRatio.h"
#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/utdf/UtdfBarrierCheck.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfUnevenLeftsShape.h"

namespace splitsteprulewindow {

// Heavy westbound traffic at the western node, a busy ramp at the eastern.
constexpr utdfshape::Diamond kDiamond{100, 30, 34, 18, 22, 12, 22};

class SplitStepRulesWindow : public splitcommand::SplitCommandWindow, public ::testing::WithParamInterface<bool> {};

class UnevenLeftsWindow : public splitcommand::SplitCommandWindow {};

class SequencedThroughWindow : public splitcommand::SplitCommandWindow {};

}  // namespace splitsteprulewindow

using namespace splitsteprulewindow;

TEST_P(SplitStepRulesWindow, TheDiamondsControllerKeepsTheRulesOrIsNamedAndUndoRestoresTheFile) {
  const bool locked = GetParam();
  const QString path = dir.filePath(QStringLiteral("Diamond.csv"));
  ASSERT_TRUE(utdfcorridor::writeText(path, utdfshape::diamondFile(kDiamond)));
  trigger("FileOpen", path, 1);
  ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
  TDiagramRoute* route = nullptr;
  IntersectionLink* west = controllertimes::nodeWithId(21, &route);
  TDiagramRoute* eastRoute = nullptr;
  IntersectionLink* east = controllertimes::nodeWithId(22, &eastRoute);
  ASSERT_TRUE(west && east);
  ASSERT_EQ(ControllerMembersOf(route, west).size(), 2u);
  if (locked)
    for (IntersectionLink* n : {west, east})
      CurrentPlanOf(n)->IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
  before = dir.filePath(QStringLiteral("Before.Dgm"));
  trigger("FileSaveAs", before, 1);
  ASSERT_FALSE(controllertimes::fileBytes(before).isEmpty()) << said().toStdString();
  said();
  const float offsetWest = CurrentPlanOf(west)->IntersectionWide.Offset;
  const float offsetEast = CurrentPlanOf(east)->IntersectionWide.Offset;
  const ControllerPlanSnapshot was = SnapshotControllers(route);

  ASSERT_NO_FATAL_FAILURE(optimizeWithSplits(route, west));
  const QString notes = said();
  if (locked) {
    EXPECT_EQ(CurrentPlanOf(west)->IntersectionWide.Offset, offsetWest);
    EXPECT_EQ(CurrentPlanOf(east)->IntersectionWide.Offset, offsetEast);
  }
  for (const ControllerPlanVerdict& v : CheckControllersOf(route, &was))
    EXPECT_TRUE(v.KeepsRules() || notes.contains(v.Controller + QStringLiteral(": its splits are kept")) ||
                notes.contains(v.Controller + QStringLiteral(": the minimum splits")))
        << v.Describe().toStdString() << "\nnotes:\n"
        << notes.toStdString();

  const QString after = dir.filePath(QStringLiteral("After.Dgm"));
  trigger("FileSaveAs", after, 1);
  EXPECT_NE(controllertimes::fileBytes(after), controllertimes::fileBytes(before)) << "the optimizer changed nothing";
  expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(AsFiledAndLocked, SplitStepRulesWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "BothLocked" : "AsFiled");
                         });

TEST_F(UnevenLeftsWindow, TheSplitsFollowTheFlowRatiosEveryRuleHoldsAndUndoRestoresTheFile) {
  const QString path = dir.filePath(QStringLiteral("Oak.csv"));
  ASSERT_TRUE(utdfcorridor::writeText(path, unevenleftsshape::File()));
  trigger("FileOpen", path, 1);
  ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
  TDiagramRoute* route = nullptr;
  IntersectionLink* first = controllertimes::nodeWithId(1, &route);
  TDiagramRoute* secondRoute = nullptr;
  IntersectionLink* second = controllertimes::nodeWithId(2, &secondRoute);
  ASSERT_TRUE(first && second && route == secondRoute);
  before = dir.filePath(QStringLiteral("Before.Dgm"));
  trigger("FileSaveAs", before, 1);
  ASSERT_FALSE(controllertimes::fileBytes(before).isEmpty()) << said().toStdString();
  said();
  const ControllerPlanSnapshot was = SnapshotControllers(route);
  // The splits of the flow ratios at each signal, movement by movement, as
  // the plan stands before the step (the cycle stays, so the target ratio
  // does not change them).
  const double net = Doc().currentTimingPlan().CycleLength;
  MovementSplitTable want[2];
  for (int i = 0; i < 2; ++i) {
    IntersectionLink* n = i == 0 ? first : second;
    GetCycleLengthForCriticalVCRatio(route->ArterialParameters, n->IntersectionParameters->Static, *CurrentPlanOf(n),
                                     net, route->CurrentPlanRecord().OptimalCriticalVCRatio, want[i]);
  }

  ASSERT_NO_FATAL_FAILURE(optimizeWithSplits(route, first));
  const QString notes = said();
  for (const ControllerPlanVerdict& v : CheckControllersOf(route, &was))
    EXPECT_TRUE(v.KeepsRules()) << v.Describe().toStdString() << "\nnotes:\n" << notes.toStdString();

  const corridorcheck::Table out = corridorcheck::Parse(utdftool::readText(exportTo("Optimized.CSV")));
  const struct {
    const char* name;
    int id;
    IntersectionLink* node;
  } cases[] = {{"signal 1, leading lefts", 1, first}, {"signal 2, lagging lefts", 2, second}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MovementSplitTable& w = want[c.id - 1];
    const TIntersectTimingPlanRecord& plan = *CurrentPlanOf(c.node);
    int computed = 0;
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        if (w[d][m] > 0) {
          ++computed;
          EXPECT_NEAR(plan.ApproachData[d].MovementData[m].Split * unevenleftsshape::kCycle / 100,
                      w[d][m] * unevenleftsshape::kCycle / 100, 0.1)
              << "direction " << d << " movement " << m << "\n"
              << notes.toStdString();
        }
    EXPECT_EQ(computed, 6);
    std::map<int, double> split;
    for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(out, c.id)) split[p.number] = p.split;
    ASSERT_TRUE(split.count(1) && split.count(2) && split.count(5) && split.count(6));
    // The few southbound lefts (1) take far less than the northbound
    // throughs they run beside (2), and less than the busier northbound
    // lefts (5) of the other ring.
    EXPECT_LT(split[1], split[2] / 3);
    EXPECT_LT(split[1], split[5]);
    QStringList faults = corridorcheck::RingFaults(out, c.id);
    faults += barriercheck::RingSumFaults(out, c.id);
    faults += barriercheck::BarrierFaults(out, c.id);
    for (const auto& [p, t] : split)
      if (t < corridorcheck::Cell(out, "Phases", "MinSplit", c.id, QStringLiteral("D%1").arg(p)) - 0.05)
        faults << QStringLiteral("phase %1 below its minimum split").arg(p);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  }
  expectUndoRestoresTheFile();
}

// Optimize Offsets with the split step on phoenix-01's 59th Ave (its fourth
// diagram), through the real main window: the interchange of nodes 28 and 29
// runs its eastbound through in phases 6 and then 7, the walk and minimum
// split written on 6. After the run the controller's every phase, as the
// export writes it, holds its minimum (the larger of its minimum split and
// walk, flashing don't walk, yellow and all-red), or the notes name it as
// keeping its splits; one Undo gives back the saved file.
TEST_F(SequencedThroughWindow, AnInterchangesSequencedThroughKeepsItsFirstPhasesMinimumOrIsNamed) {
  ASSERT_NO_FATAL_FAILURE(openCorridor("phoenix-01.csv"));
  ASSERT_GE(Diagrams().Count(), 4);
  TDiagramRoute* route = Diagrams().At(3);
  IntersectionLink* node = nullptr;
  for (IntersectionLink* n = route->FirstIntersect[0]; n && !node; n = n->NextIntersect[0])
    if (n->IntersectionParameters->Static.IntersectionWide.IDNumber == 28) node = n;
  ASSERT_TRUE(node) << "no node 28 on the fourth diagram";
  ASSERT_EQ(ControllerMembersOf(route, node).size(), 2u);
  const QString name = node->IntersectionParameters->NameOfIntAndID();
  const corridorcheck::Table filed = corridorcheck::Parse(utdftool::readText(exportTo("Filed.CSV")));
  said();

  ASSERT_NO_FATAL_FAILURE(optimizeWithSplits(route, node));
  const QString notes = said();
  const bool named = notes.contains(name + QStringLiteral(": its splits are kept")) ||
                     notes.contains(name + QStringLiteral(": the minimum splits")) ||
                     notes.contains(name + QStringLiteral(": a phase would take"));
  const corridorcheck::Table out = corridorcheck::Parse(utdftool::readText(exportTo("Optimized.CSV")));
  QStringList below;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(out, 28)) {
    const QString d = QStringLiteral("D%1").arg(p.number);
    const double least =
        std::max(corridorcheck::Cell(out, "Phases", "MinSplit", 28, d),
                 corridorcheck::Cell(out, "Phases", "Walk", 28, d) + corridorcheck::Cell(out, "Phases", "DontWalk", 28, d) +
                     corridorcheck::Cell(out, "Phases", "Yellow", 28, d) +
                     corridorcheck::Cell(out, "Phases", "AllRed", 28, d));
    if (p.split > 0 && p.split < least - 0.1)
      below << QStringLiteral("phase %1 runs %2 s, below its minimum of %3 s").arg(p.number).arg(p.split).arg(least);
  }
  EXPECT_TRUE(below.isEmpty() || named) << below.join(QStringLiteral("; ")).toStdString() << "\nnotes:\n"
                                        << notes.toStdString();
  // Named, the controller keeps its splits whole.
  if (named)
    for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(filed, 28))
      for (const corridorcheck::PhaseTime& q : corridorcheck::Phases(out, 28))
        if (p.number == q.number) EXPECT_NEAR(p.split, q.split, 0.1) << "phase " << p.number;
  expectUndoRestoresTheFile();
}
