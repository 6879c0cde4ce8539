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
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"

namespace sequencedthroughsplits {

// Signal #1 on Main Street (east-west), one ring of four phases in a 100 s
// cycle: 1 (0-15 s, the eastbound left alone) and 2 (15-60 s, the westbound
// through) in the first barrier, 3 (60-75 s) and 4 (75-100 s, First Avenue)
// in the second. The eastbound through runs 1, 2 and 3 without a stop,
// across the barrier. First Avenue carries no traffic. Signal #2 east of it
// (Main Street in 2, Second Avenue in 4) makes the artery.
QString leadingThroughShape() {
  QString t = utdfshape::Network("4.0") + utdfshape::NodesHead() + QStringLiteral(
      "1,0,1000,1000,0,,,,,,\r\n2,0,1800,1000,0,,,,,,\r\n11,1,200,1000,0,,,,,,\r\n12,1,2600,1000,0,,,,,,\r\n"
      "13,1,1000,200,0,,,,,,\r\n14,1,1000,1800,0,,,,,,\r\n15,1,1800,200,0,,,,,,\r\n16,1,1800,1800,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,,,,\r\nLanes,1,1,1,3,2,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,1,800,800,800,800,,,,\r\nSpeed,1,30,30,40,40,,,,\r\n"
      "Up ID,2,15,16,1,12,,,,\r\nLanes,2,1,1,2,2,,,,\r\n"
      "Name,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,2,800,800,800,800,,,,\r\nSpeed,2,30,30,40,40,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,800,,,,\r\nSpeed,11,,,,40,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,800,,,,,\r\nSpeed,12,,,40,,,,,\r\n"
      "Up ID,13,,1,,,,,,\r\nName,13,,First Avenue,,,,,,\r\nDistance,13,,800,,,,,,\r\nSpeed,13,,30,,,,,,\r\n"
      "Up ID,14,1,,,,,,,\r\nName,14,First Avenue,,,,,,,\r\nDistance,14,800,,,,,,,\r\nSpeed,14,30,,,,,,,\r\n"
      "Up ID,15,,2,,,,,,\r\nName,15,,Second Avenue,,,,,,\r\nDistance,15,,800,,,,,,\r\nSpeed,15,,30,,,,,,\r\n"
      "Up ID,16,2,,,,,,,\r\nName,16,Second Avenue,,,,,,,\r\nDistance,16,800,,,,,,,\r\nSpeed,16,30,,,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,11,11,,,2,,,\r\n"
      "Lanes,1,,1,,,1,,1,2,,,2,,,\r\n"
      "Shared,1,,0,,,0,,0,0,,,0,,,\r\n"
      "Phase1,1,,4,,,4,,1,1,,,2,,,\r\n"
      "Phase2,1,,,,,,,,2,,,,,,\r\n"
      "Phase3,1,,,,,,,,3,,,,,,\r\n"
      "Volume,1,,0,,,0,,240,760,,,430,,,\r\n"
      "PHF,1,,1,,,1,,1,1,,,1,,,\r\n");
  t += utdfshape::SecondAvenueCrossingLanes();
  t += QStringLiteral(
      "\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n"
      "Control Type,1,0\r\nCycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,0\r\nReference Phase,1,2\r\n"
      "Offset,1,15.0\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,0\r\n"
      "Control Type,2,0\r\nCycle Length,2,100.0\r\nLock Timings,2,0\r\nReferenced To,2,0\r\nReference Phase,2,2\r\n"
      "Offset,2,40.0\r\nMaster,2,0\r\nYield,2,0\r\nNode 0,2,2\r\nNode 1,2,0\r\n\r\n"
      "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n"
      "BRP,1,111,112,211,212\r\nMaxGreen,1,10,40,10,20\r\nYellow,1,4,4,4,4\r\nAllRed,1,1,1,1,1\r\n"
      "MinSplit,1,10,12,10,12\r\nStart,1,0,15,60,75\r\nEnd,1,15,60,75,0\r\n"
      "BRP,2,,111,,211\r\nMaxGreen,2,,55,,35\r\nYellow,2,,4,,4\r\nAllRed,2,,1,,1\r\n"
      "MinSplit,2,,10,,10\r\nStart,2,,40,,0\r\nEnd,2,,0,,40\r\n\r\n");
  return t;
}


class SequencedThroughSplits : public splitcommand::SplitCommandWindow {
 protected:
  // Set V/C Splits on the node's timings page, then OK; the findings are
  // answered Yes.
  void setVCSplits(TDiagramRoute* route, IntersectionLink* node) {
    acceptFindings = true;
    ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [](TEditIntersectionDlg& dlg) {
      dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
      auto* set = dlg.findChild<QAction*>(QStringLiteral("CalculateHCMSplitsAction"));
      ASSERT_TRUE(set && set->isEnabled());
      set->trigger();
    }));
  }
};

}  // namespace sequencedthroughsplits

using namespace sequencedthroughsplits;

// Each signal as read, Set V/C Splits, OK: the controller keeps every rule
// it kept and no message says it cannot run the splits; one Undo gives back
// the saved file.
struct Case {
  const char* name;
  const char* corridor;  // null: leadingThroughShape()
  int signal;
  // The rules hold as read; otherwise (the check counts the one ring of a
  // through crossing the barrier as two) the command adds no break.
  bool readKeepsRules;
};
const Case kCases[] = {
    {"LeadingThroughAcrossTheBarrier", nullptr, 1, false},
    {"Phoenix01Diamond9", "phoenix-01.csv", 9, true},
};

class SequencedThroughCases : public SequencedThroughSplits, public ::testing::WithParamInterface<Case> {};

TEST_P(SequencedThroughCases, SetVCSplitsKeepsEveryRuleOfTheController) {
  const Case& c = GetParam();
  if (c.corridor) {
    ASSERT_NO_FATAL_FAILURE(openCorridor(c.corridor));
  } else {
    const QString input = dir.filePath(QStringLiteral("Leading.csv"));
    ASSERT_TRUE(utdftool::writeText(input, leadingThroughShape()));
    trigger("FileOpen", input, 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
    before = dir.filePath(QStringLiteral("Before.Dgm"));
    trigger("FileSaveAs", before, 1);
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
