// The split edits besides the editor's fields, at the nodes of a controller
// that runs two: the optimizer's split step (Optimize Offsets with splits for
// the critical v/c ratio) and a boundary dragged in the editor's dual-ring
// picture. Each node's new phase times reach the other in the phases both
// run, the export writes the controller with rings that fit, and one Undo
// gives back the saved file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "network/windows/EditIntersectionDlg.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"

namespace controllersplitcommands {

using controllertimes::fileBytes;
using controllertimes::phaseTimesOf;

class ControllerSplitCommands : public splitcommand::SplitCommandWindow {};

}  // namespace controllersplitcommands

using namespace controllersplitcommands;

// us60's #18 and #19 are one controller and time the phases they share alike
// as read. Optimize Offsets on their artery with the splits optimized for the
// critical v/c ratio gives each node's movements new splits from its
// volumes, #18 first, then #19: afterwards #18 runs each shared phase with
// the time #19 gives it, and the export's controller holds those times.
TEST_F(ControllerSplitCommands, TheOptimizersSplitStepKeepsTheControllersNodesInStep) {
  ASSERT_NO_FATAL_FAILURE(openCorridor("us60-mcdowell-l101-sat.csv"));
  const QString after = dir.filePath(QStringLiteral("After.Dgm"));
  TDiagramRoute *route = nullptr, *memberRoute = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(18, &route);
  IntersectionLink* member = controllertimes::nodeWithId(19, &memberRoute);
  ASSERT_TRUE(node && member);
  ASSERT_TRUE(IntersectsAreLinked(node, member, LTOffsetOnly));
  // The phases both run, each timed alike at both as read.
  const auto shared = [&] {
    std::map<int, std::pair<std::vector<double>, std::vector<double>>> out;
    const auto a = phaseTimesOf(*node), b = phaseTimesOf(*member);
    for (const auto& [q, times] : a)
      if (const auto o = b.find(q); o != b.end()) out[q] = {times, o->second};
    return out;
  };
  const auto wasShared = shared();
  ASSERT_GE(wasShared.size(), 2u);
  for (const auto& [q, times] : wasShared) {
    SCOPED_TRACE(q);
    for (const std::vector<double>* at : {&times.first, &times.second})
      for (double t : *at) ASSERT_NEAR(t, times.first.front(), 0.01);
  }

  ASSERT_NO_FATAL_FAILURE(optimizeWithSplits(route, node));

  // The step keeps the controller's barriers (each node's movements share
  // anew the parts of its rings), so the shared phases may keep their times;
  // whatever they take, both nodes give them one time.
  // #18 runs each shared phase with one time, and #19 gives the phase that
  // time too: the node the split step edited last carried its times over.
  for (const auto& [q, times] : shared()) {
    SCOPED_TRACE(q);
    // By value: a lambda may not capture a structured binding (clang).
    const double first = times.first.front();
    for (double t : times.first) EXPECT_NEAR(t, first, 0.01);
    EXPECT_TRUE(std::any_of(times.second.begin(), times.second.end(),
                            [first](double t) { return std::fabs(t - first) < 0.01; }))
        << "#19 does not run the phase as #18 does";
  }

  const QString exported = exportTo("Optimized.CSV");
  const QByteArray text = fileBytes(exported);
  ASSERT_FALSE(text.isEmpty()) << said().toStdString();
  const corridorcheck::Table out = corridorcheck::Parse(QString::fromLatin1(text));
  EXPECT_EQ(corridorcheck::ControllerOf(out, 19), 18);
  const double cycle = GetLocalCycleLength(route->ArterialParameters, node->IntersectionParameters->Static,
                                           *CurrentPlanOf(node), Doc().currentTimingPlan().CycleLength);
  std::map<int, double> splits;
  for (const corridorcheck::PhaseTime& ph : corridorcheck::Phases(out, 18)) splits[ph.number] = ph.split;
  for (const auto& [q, times] : shared()) EXPECT_NEAR(splits[q], times.first.front() * cycle / 100, 0.11) << q;
  EXPECT_TRUE(corridorcheck::RingFaults(out, 18).isEmpty())
      << corridorcheck::RingFaults(out, 18).join(QLatin1Char('\n')).toStdString();

  trigger("FileSaveAs", after, 1);
  EXPECT_NE(fileBytes(after), fileBytes(before));
  expectUndoRestoresTheFile();
}

// In #18's editor the barrier after the artery's throughs (phases 2 then 3)
// is dragged 15 pixels left (phase 3 stays above the minimum its kept file
// times give it): phase 3 loses time and the ramp's phase 4 takes it. After OK #19's movements give phases 3 and 4 the new times too, the
// export's controller holds them with rings that fit, and Undo restores the
// file.
TEST_F(ControllerSplitCommands, ADraggedSplitBoundaryAtTheControllersNodeReachesTheOtherNode) {
  ASSERT_NO_FATAL_FAILURE(openCorridor("us60-mcdowell-l101-sat.csv"));
  TDiagramRoute *route = nullptr, *memberRoute = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(18, &route);
  IntersectionLink* member = controllertimes::nodeWithId(19, &memberRoute);
  ASSERT_TRUE(node && member);
  const auto was = phaseTimesOf(*node);
  ASSERT_TRUE(was.count(3) && was.count(4));
  ASSERT_EQ(phaseTimesOf(*member)[3].size(), 2u);  // #19's through and left
  ASSERT_EQ(phaseTimesOf(*member)[4].size(), 2u);

  bool dragged = false;
  ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [&](TEditIntersectionDlg& dlg) {
    dragged = dragBoundary(
        dlg, [](const MovementHotSpotsRecord& s) { return s.Direction == DIRight && s.HotSpotType == HSBarrier; }, -15);
  }));
  ASSERT_TRUE(dragged);

  const auto now = phaseTimesOf(*node);
  const double four = now.at(4).front(), three = now.at(3).front();
  EXPECT_LT(three, was.at(3).front() - 0.5) << "the drag did not shorten phase 3";
  EXPECT_NEAR(four - was.at(4).front(), was.at(3).front() - three, 0.01);
  for (IntersectionLink* n : {node, member}) {
    SCOPED_TRACE(n == node ? "#18" : "#19");
    const auto times = phaseTimesOf(*n);
    for (double t : times.at(3)) EXPECT_NEAR(t, three, 0.01);
    for (double t : times.at(4)) EXPECT_NEAR(t, four, 0.01);
  }

  const QString exported = exportTo("Dragged.CSV");
  const QByteArray text = fileBytes(exported);
  ASSERT_FALSE(text.isEmpty()) << said().toStdString();
  const corridorcheck::Table out = corridorcheck::Parse(QString::fromLatin1(text));
  EXPECT_EQ(corridorcheck::ControllerOf(out, 19), 18);
  std::map<int, double> splits;
  for (const corridorcheck::PhaseTime& ph : corridorcheck::Phases(out, 18)) splits[ph.number] = ph.split;
  EXPECT_NEAR(splits[3], three * 150 / 100, 0.11);
  EXPECT_NEAR(splits[4], four * 150 / 100, 0.11);
  EXPECT_TRUE(corridorcheck::RingFaults(out, 18).isEmpty())
      << corridorcheck::RingFaults(out, 18).join(QLatin1Char('\n')).toStdString();

  expectUndoRestoresTheFile();
}
