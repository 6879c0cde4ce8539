// Set V/C Splits in the intersection editor, through the real main window,
// at signals whose through runs several phases one after the other while a
// street without volumes keeps its phases' time: after OK the controller's
// plan keeps every rule (each ring takes the cycle, the rings meet at the
// barriers, no phase below its minimum), and one Undo gives back the saved
// file byte for byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QString>
#include <string>

#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "network/IntersectionValidation.h"
#include "network/windows/EditIntersectionDlg.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfLeadingThroughShape.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"

namespace sequencedthroughsplits {

class SequencedThroughSplits : public splitcommand::SplitCommandWindow {};

}  // namespace sequencedthroughsplits

using namespace sequencedthroughsplits;

// Each signal as read, Set V/C Splits, OK: the controller keeps every rule
// it kept and no message says it cannot run the splits; one Undo gives back
// the saved file.
struct Case {
  const char* name;
  const char* corridor;  // null: utdfshape::LeadingThroughShape()
  int signal;
  // The rules hold as read; otherwise the command adds no break.
  bool readKeepsRules;
};
const Case kCases[] = {
    {"LeadingThroughAcrossTheBarrier", nullptr, 1, true},
    {"Phoenix01Diamond9", "phoenix-01.csv", 9, true},
};

class SequencedThroughCases : public SequencedThroughSplits, public ::testing::WithParamInterface<Case> {};

TEST_P(SequencedThroughCases, SetVCSplitsKeepsEveryRuleOfTheController) {
  const Case& c = GetParam();
  if (c.corridor) {
    ASSERT_NO_FATAL_FAILURE(openCorridor(c.corridor));
  } else {
    ASSERT_NO_FATAL_FAILURE(openShape(QStringLiteral("Leading.csv"), utdfshape::LeadingThroughShape()));
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(c.signal, &route);
  ASSERT_TRUE(node);
  const ControllerPlanVerdict was = CheckController(ControllerMembersOf(route, node));
  ASSERT_EQ(was.KeepsRules(), c.readKeepsRules) << was.Describe().toStdString();
  said();  // what the import told is not the editor's
  ResetGlobalErrorStore();
  ASSERT_NO_FATAL_FAILURE(setVCSplits(route, node));
  const QString told = said();
  EXPECT_FALSE(told.contains(QString::fromLatin1(kControllerCannotRunSplits))) << told.toStdString();
  // The phases share the time anew, or the command says it keeps the splits.
  const QString after = dir.filePath(QStringLiteral("After.Dgm"));
  trigger("FileSaveAs", after, 1);
  if (controllertimes::fileBytes(after) == controllertimes::fileBytes(before))
    EXPECT_TRUE(told.contains(node->IntersectionParameters->NameOfIntAndID()) &&
                told.contains(QStringLiteral("splits are kept")))
        << "the splits stayed and nothing was said: " << told.toStdString();
  const ControllerPlanVerdict now = CheckController(ControllerMembersOf(route, node));
  if (c.readKeepsRules)
    EXPECT_TRUE(now.KeepsRules()) << now.Describe().toStdString() << "\n" << told.toStdString();
  else
    EXPECT_EQ(now.Describe().toStdString(), was.Describe().toStdString()) << told.toStdString();
  expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(Signals, SequencedThroughCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
