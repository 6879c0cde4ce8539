// Optimize Offsets with "Optimize Splits for Critical V/C Ratio" through the
// real main window at a diamond interchange of two nodes on one controller
// (a small file of our own), as the file has it and with both nodes'
// offsets locked: the controller keeps every rule of a plan it can run, or
// the notes after the run name it; locked offsets stay as stored; one Undo
// gives back the saved file.
#include <gtest/gtest.h>

#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"

namespace splitsteprulewindow {

// Heavy westbound traffic at the western node, a busy ramp at the eastern.
constexpr utdfshape::Diamond kDiamond{100, 30, 34, 18, 22, 12, 22};

class SplitStepRulesWindow : public splitcommand::SplitCommandWindow, public ::testing::WithParamInterface<bool> {};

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
