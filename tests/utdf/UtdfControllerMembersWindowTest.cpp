// A diamond's second node whose through runs a phase, stops for the node's
// own left and runs again (l303's #43), opened with File > Open in the real
// window: the node keeps its own left and ramp, tied to its controller by
// its offset, and the warning shown names the phase the through was left
// out of, with the reason.
#include <gtest/gtest.h>

#include <QDialog>
#include <set>
#include <vector>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "shell/ScrollableWarning.h"
#include "tests/common/DialogAnswers.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/windows/SplitsSourceDlg.h"

namespace controllermemberswindow {

IntersectionLink* nodeWithID(int id) {
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* i = Diagrams().At(k)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight])
      if (i->IntersectionParameters->Static.IntersectionWide.IDNumber == id) return i;
  return nullptr;
}

class ControllerMembersWindow : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    answerWarningsAndSplits();
    ASSERT_NO_FATAL_FAILURE(start());
  }
};

}  // namespace controllermemberswindow

using namespace controllermemberswindow;

TEST_F(ControllerMembersWindow, OpeningADiamondWhoseThroughRunsAgainKeepsTheNodesOwnPhasesAndNamesTheOneLeftOut) {
  trigger("FileOpen", utdfcorridor::Path(QStringLiteral("l303-rephase.csv")), 1);
  const QString told = said();
  ASSERT_FALSE(Diagrams().IsEmpty()) << told.toStdString();
  EXPECT_EQ(told.count(QStringLiteral("stop while others run and run again")), 1) << told.toStdString();
  EXPECT_EQ(told.count(QStringLiteral("\tNode #43: phase 3 of the southeastbound through (which keeps phase 1); "
                                      "phase 2 of the northeastbound right turn (which keeps phase 4).")),
            1)
      << told.toStdString();
  IntersectionLink* controller = nodeWithID(39);
  IntersectionLink* member = nodeWithID(43);
  ASSERT_TRUE(controller && member);
  EXPECT_TRUE(IntersectsAreLinked(controller, member, LTOffsetOnly));
  EXPECT_FALSE(IntersectsAreLinked(controller, member, LTTimings));
  // The member's own left (2, which #39 runs no left in) and ramp (4, #39's
  // own left's phase), and the through that runs again keeping phase 1.
  std::multiset<std::vector<int>> lefts, throughs;
  for (const TApproachStaticRecord& a : member->IntersectionParameters->Static.ApproachData) {
    if (a.MovementData[LeftTurn].PhaseNumber) lefts.insert(MovementPhases(a.MovementData[LeftTurn]));
    if (a.MovementData[Through].PhaseNumber) throughs.insert(MovementPhases(a.MovementData[Through]));
  }
  EXPECT_EQ(lefts, (std::multiset<std::vector<int>>{{2}, {4}}));
  EXPECT_EQ(throughs, (std::multiset<std::vector<int>>{{1}, {1, 2, 3}, {4}}));
}
