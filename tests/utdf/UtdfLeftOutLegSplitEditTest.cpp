// Split edits typed in the intersection editor of the real main window at a
// five-leg junction whose fifth leg the import left out: its phase 3 runs
// 25 s of the 100 s cycle after the cross street, in ring 1, with ring 2
// idle. Typed on each approach (with the leftover given to the arterial
// throughs or not), the export keeps phase 3 with its time and place and
// its ring code, runs no phase of one barrier beside a phase of another and
// no phase below its minimum split; OK says nothing about the splits' sum;
// one Undo gives back the saved file.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QString>
#include <cmath>
#include <map>
#include <vector>

#include "model/MovementSequences.h"
#include "tests/utdf/UtdfBarrierCheck.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfLeftOutLegShapes.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"

namespace leftoutlegsplitedit {

using leftoutlegshapes::Junction;

// The five-leg junction: 1 and 2, 5 and 6 on Main Street (45 s), 4 and 8 on
// First Avenue (30 s), 3 the left-out leg's own phase (25 s).
const Junction& fiveLegs() { return leftoutlegshapes::junctions()[1]; }

// A typed edit: the phase whose movement is typed, the seconds typed, the
// leftover option, and the splits the other phases then take (a phase not
// listed keeps the file's).
struct Case {
  const char* name;
  int phase;
  double typed;
  bool leftover;
  std::map<int, double> others;
};

// A 4 s cut of the artery's through in one ring leaves that ring idle up
// to the barrier the other ring holds; a left's change goes to its ring's
// through; an avenue through typed takes its unprotected opposite along, and
// the barrier moves in both rings, the artery's throughs taking or giving
// the difference.
const Case kCases[] = {
    {"nothing typed", 0, 0, false, {}},
    {"eastbound through (2) typed 4 s shorter", 2, 31, false, {}},
    {"westbound through (6) typed 3 s shorter", 6, 32, false, {}},
    {"westbound left (1) typed 3 s longer, leftover to the throughs", 1, 13, true, {{2, 32}}},
    {"eastbound left (5) typed 2 s longer, leftover to the throughs", 5, 12, true, {{6, 33}}},
    {"southbound through (4) typed 4 s shorter, leftover to the throughs", 4, 26, true, {{8, 26}, {2, 39}, {6, 39}}},
    {"northbound through (8) typed 4 s longer, leftover to the throughs", 8, 34, true, {{2, 31}, {6, 31}, {4, 34}}},
};

class LeftOutLegSplitEdit : public splitcommand::SplitCommandWindow, public ::testing::WithParamInterface<Case> {};

}  // namespace leftoutlegsplitedit

using namespace leftoutlegsplitedit;

TEST_P(LeftOutLegSplitEdit, TheLeftOutLegKeepsItsPhaseAndTheRingsMeetAtTheBarriers) {
  const Case& k = GetParam();
  const Junction& j = fiveLegs();
  const QString input = dir.filePath(QStringLiteral("Junction.csv"));
  ASSERT_TRUE(utdftool::writeText(input, leftoutlegshapes::junctionFile(j)));
  trigger("FileOpen", input, 1);
  ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
  before = dir.filePath(QStringLiteral("Before.Dgm"));
  trigger("FileSaveAs", before, 1);
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(1, &route);
  ASSERT_TRUE(node);
  DirectionIndex d = DIRight;
  MovementIndex m = Through;
  if (k.phase) ASSERT_TRUE(controllertimes::movementOf(*node, k.phase, &d, &m)) << k.phase;
  double was = 0;
  for (const leftoutlegshapes::Phase& p : j.phases)
    if (p.number == k.phase) was = p.split;

  acceptFindings = true;
  ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [&](TEditIntersectionDlg& dlg) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    dlg.LeftoverToThroughSplits->setChecked(k.leftover);
    if (!k.phase) return;
    QDoubleSpinBox* box = dlg.SplitEdit[d][m];
    box->setValue(box->value() * k.typed / was);  // seconds or percent, as shown
    emit box->editingFinished();
  }));
  const QString told = said();
  EXPECT_FALSE(told.contains(QStringLiteral("Splits' sum is not equal to the cycle length"))) << told.toStdString();

  const QString text = utdftool::readText(exportTo("Edited.CSV"));
  ASSERT_FALSE(text.isEmpty()) << said().toStdString();
  const corridorcheck::Table file = corridorcheck::Parse(leftoutlegshapes::junctionFile(j)),
                             out = corridorcheck::Parse(text);
  std::map<int, corridorcheck::PhaseTime> written;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(out, 1)) written[p.number] = p;
  QStringList faults;
  for (const leftoutlegshapes::Phase& p : j.phases) {
    const QString c = QStringLiteral("D%1").arg(p.number);
    const auto w = written.find(p.number);
    if (w == written.end()) {
      faults << QStringLiteral("phase %1 not written").arg(p.number);
      continue;
    }
    const double want = p.number == k.phase ? k.typed : k.others.count(p.number) ? k.others.at(p.number) : p.split;
    if (std::fabs(w->second.split - want) > 0.1)
      faults << QStringLiteral("phase %1 split %2, written %3").arg(p.number).arg(want).arg(w->second.split);
    if (w->second.split < corridorcheck::Cell(out, "Phases", "MinSplit", 1, c) - 0.05)
      faults << QStringLiteral("phase %1 below its minimum split").arg(p.number);
    if (corridorcheck::Cell(out, "Phases", "BRP", 1, c) != corridorcheck::Cell(file, "Phases", "BRP", 1, c))
      faults << QStringLiteral("phase %1 at ring position %2, written %3")
                    .arg(p.number)
                    .arg(corridorcheck::Cell(file, "Phases", "BRP", 1, c))
                    .arg(corridorcheck::Cell(out, "Phases", "BRP", 1, c));
  }
  // The left-out leg's phase where the file ran it: right at the end of the
  // avenue's barrier (both rings), whatever the avenue's rings ran.
  double avenueEnd = -1;
  for (int q : {4, 8})
    if (written.count(q)) {
      const double end = std::fmod(written[q].start + written[q].split, j.cycle);
      if (avenueEnd < 0 || corridorcheck::Circular(end, written[3].start, j.cycle) <
                               corridorcheck::Circular(avenueEnd, written[3].start, j.cycle))
        avenueEnd = end;
    }
  for (int q : {4, 8})
    if (written.count(q) && written.count(3)) {
      const double end = std::fmod(written[q].start + written[q].split, j.cycle);
      // Every avenue phase ends at or before phase 3's start.
      const double past = std::fmod(std::fmod(end - written[3].start, j.cycle) + j.cycle, j.cycle);
      if (past > 0.1 && past < j.cycle / 2) faults << QStringLiteral("phase %1 runs %2 s into phase 3").arg(q).arg(past);
    }
  if (!written.count(3) || corridorcheck::Circular(avenueEnd, written[3].start, j.cycle) > 0.1)
    faults << QStringLiteral("phase 3 does not start at the avenue's barrier (%1)").arg(avenueEnd);
  faults += corridorcheck::RingFaults(out, 1);
  faults += barriercheck::BarrierFaults(out, 1);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\n" << said().toStdString();
  expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(EachApproach, LeftOutLegSplitEdit, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });
