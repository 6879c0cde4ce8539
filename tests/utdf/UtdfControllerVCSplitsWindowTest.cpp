// Set V/C Splits in the intersection editor, through the real main window,
// at a node of a controller that runs several nodes together (interchanges,
// a signal with a frontage node) and at a through running several phases in
// sequence: after OK the whole controller keeps every rule it kept (rings
// fill the cycle, meet at every barrier, no phase below its minimum, the
// left-out legs' phases kept), the OK names no plan the controller cannot
// run, a command that keeps the splits says so naming the signal, and one
// Undo gives back the saved file byte for byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QString>
#include <cstdio>
#include <string>

#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "network/IntersectionValidation.h"
#include "network/windows/EditIntersectionDlg.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"

namespace controllervcsplits {

struct Case {
  const char* name;
  const char* corridor;  // null: a shape of our own
  int signal;
  bool barelyFit = false;
  bool numberedApart = false;  // utdfsmall::InterchangeNumberedApart, else TwoNodeController(barelyFit)
  bool givesPlan = false;      // a plan keeping every rule exists: the command sets it
};
const Case kCases[] = {
    {"TwoNodesOwnCrossPhasesFirst", nullptr, 1},
    {"TwoNodesOwnCrossPhasesSecond", nullptr, 2},
    {"MinimumsBarelyFitFirst", nullptr, 1, true},
    {"MinimumsBarelyFitSecond", nullptr, 2, true},
    {"InterchangeNumberedApartFirst", nullptr, 1, false, true, true},
    {"InterchangeNumberedApartSecond", nullptr, 2, false, true, true},
    {"Phoenix01Node2", "phoenix-01.csv", 2, false, false, true},
    {"Phoenix01Node3", "phoenix-01.csv", 3, false, false, true},
    {"Phoenix01Node10", "phoenix-01.csv", 10, false, false, true},
    {"Phoenix01Node16", "phoenix-01.csv", 16, false, false, true},
    {"Phoenix01Node17", "phoenix-01.csv", 17, false, false, true},
    {"GrandAveNode39", "grand-ave-bonus-md.csv", 39},
    {"GrandAveNode43", "grand-ave-bonus-md.csv", 43},
    {"Phoenix01SequencedThrough9", "phoenix-01.csv", 9, false, false, true},
};

class ControllerVCSplitsCases : public splitcommand::SplitCommandWindow, public ::testing::WithParamInterface<Case> {};

TEST_P(ControllerVCSplitsCases, TheWholeControllerKeepsEveryRuleOrTheCommandSaysItKeepsTheSplits) {
  const Case& c = GetParam();
  if (c.corridor) {
    ASSERT_NO_FATAL_FAILURE(openCorridor(c.corridor));
  } else {
    ASSERT_NO_FATAL_FAILURE(openShape(QStringLiteral("TwoNodes.csv"), c.numberedApart
                                                                           ? utdfsmall::InterchangeNumberedApart()
                                                                           : utdfsmall::TwoNodeController(c.barelyFit)));
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(c.signal, &route);
  ASSERT_TRUE(node);
  const std::vector<ControllerMember> members = ControllerMembersOf(route, node);
  if (c.corridor && c.signal != 9) ASSERT_GT(members.size(), 1u) << "not a node of a controller of several";
  const ControllerPlanVerdict was = CheckController(members);
  const QString name = node->IntersectionParameters->NameOfIntAndID();
  said();  // what the import told is not the editor's
  ResetGlobalErrorStore();

  ASSERT_NO_FATAL_FAILURE(setVCSplits(route, node));
  const QString told = said();
  const QString after = dir.filePath(QStringLiteral("After.Dgm"));
  trigger("FileSaveAs", after, 1);
  const bool changed = controllertimes::fileBytes(after) != controllertimes::fileBytes(before);
  const ControllerPlanVerdict now = CheckController(ControllerMembersOf(route, node));
  QStringList added;
  for (const PlanRuleBreak& b : now.Breaks)
    if (std::none_of(was.Breaks.begin(), was.Breaks.end(),
                     [&b](const PlanRuleBreak& w) { return w.Rule == b.Rule && w.Text == b.Text; }))
      added << b.Text;
  std::printf("[ figures ] %s: %s, %s %s\n", c.name, added.isEmpty() ? "keeps every rule it kept" : "breaks a rule",
              changed ? "splits set" : "splits kept", changed ? "" : told.simplified().toStdString().c_str());

  EXPECT_FALSE(told.contains(QString::fromLatin1(kControllerCannotRunSplits))) << told.toStdString();
  EXPECT_TRUE(added.isEmpty()) << added.join(QStringLiteral("; ")).toStdString() << "\n" << told.toStdString();
  EXPECT_TRUE(changed || !c.givesPlan) << "a plan keeping every rule exists, yet: " << told.toStdString();
  // Nothing changed without a word: the command names the signal and why.
  if (!changed)
    EXPECT_TRUE(told.contains(name) && told.contains(QStringLiteral("splits are kept")))
        << "the splits stayed and nothing was said: " << told.toStdString();
  expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(Controllers, ControllerVCSplitsCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace controllervcsplits
