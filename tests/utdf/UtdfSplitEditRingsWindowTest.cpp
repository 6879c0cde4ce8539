// Split edits in the intersection editor, through the real main window, at
// a node whose controller runs a phase at several movements: a diamond
// interchange whose western node runs phase 3 with its westbound left alone
// and with its westbound through after phase 6 (cortaro's #1, and a diamond
// of our own). The export keeps the controller's rings and barriers, and
// one Undo gives back the saved file. And a junction whose legs the import
// left out (us60's #1): an edit there moves only what the user moved.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QString>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "model/DocumentContext.h"
#include "model/MovementSequences.h"
#include "network/IntersectionTimings.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"

namespace spliteditrings {

using controllertimes::nodeWithId;
using controllertimes::phaseTimesOf;

// The movement of the node that runs exactly these phases, in this order.
bool movementRunning(const IntersectionLink& n, const std::vector<int>& phases, DirectionIndex* d, MovementIndex* m) {
  for (int k = 0; k < kDirectionCount; ++k)
    for (MovementIndex mv : {Through, LeftTurn, LagLeftTurn})
      if (MovementPhases(n.IntersectionParameters->Static.ApproachData[k].MovementData[mv]) == phases &&
          CurrentPlanOf(&n)->ApproachData[k].MovementData[mv].Split > 0) {
        *d = DirectionIndex(k);
        *m = mv;
        return true;
      }
  return false;
}

// A value typed into the box and the field left, as a user does.
void typeInto(QDoubleSpinBox* box, double value) {
  box->setValue(value);
  emit box->editingFinished();
}

// The node's running movements with their phases and splits, for messages.
std::string describe(const IntersectionLink& n) {
  std::string out;
  for (int k = 0; k < kDirectionCount; ++k)
    for (MovementIndex mv : {Through, LeftTurn, LagLeftTurn}) {
      const auto& t = CurrentPlanOf(&n)->ApproachData[k].MovementData[mv];
      if (!(t.Split > 0)) continue;
      out += " " + std::to_string(k) + "/" + std::to_string(int(mv)) + ":";
      for (int q : MovementPhases(n.IntersectionParameters->Static.ApproachData[k].MovementData[mv]))
        out += std::to_string(q) + ",";
      out += "=" + std::to_string(t.Split) + "(" + std::to_string(t.SequenceSplit[0]) + ")";
    }
  return out;
}

std::map<int, double> exportedSplits(const corridorcheck::Table& t, int id) {
  std::map<int, double> out;
  for (const corridorcheck::PhaseTime& ph : corridorcheck::Phases(t, id)) out[ph.number] = ph.split;
  return out;
}

std::string listed(const std::map<int, double>& splits) {
  std::string out;
  for (const auto& [q, s] : splits) out += " " + std::to_string(q) + ":" + std::to_string(s);
  return out;
}

enum class Edit { LeftSplitTyped, PhaseTableTyped, BoundaryDragged };

// A diamond of one controller: the file, the western node's ID, the cycle
// and phase 3's time as read, and the time typed for it.
struct DiamondCase {
  const char* name;
  int node;
  double cycle, three, typed;
};

// Ours: a 100 s cycle, barrier 1 of 45 s (phase 2; 5 and 6 of 15 and 30 s),
// barrier 2 of 55 s (phase 3 of 30 s, then 4), minimum splits of 10 s.
const utdfshape::Diamond kOwnDiamond{100, 20, 45, 30, 25, 15, 30};

const DiamondCase kDiamonds[] = {{"cortaro-pm-peak.csv", 1, 90, 29.5, 25}, {"own diamond", 21, 100, 30, 24}};

class DiamondSplitEdit : public splitcommand::SplitCommandWindow,
                         public ::testing::WithParamInterface<std::tuple<DiamondCase, Edit>> {
 protected:
  // The case's file: the corridor, or ours written into the test's folder.
  QString fileOf(const DiamondCase& k) {
    if (QString::fromLatin1(k.name).endsWith(QStringLiteral(".csv"))) return utdfcorridor::Path(k.name);
    const QString path = dir.filePath(QStringLiteral("Diamond.csv"));
    EXPECT_TRUE(utdfcorridor::writeText(path, utdfshape::diamondFile(kOwnDiamond)));
    return path;
  }
};

class LeftOutLegsEdit : public splitcommand::SplitCommandWindow {};

}  // namespace spliteditrings

using namespace spliteditrings;

// The western node's phase 3 (its left alone, its through after phase 6)
// shortened in its editor: the left's split typed, the phase's time typed in
// the phase table, or the boundary between 3 and 4 dragged in the dual-ring
// picture. Phase 3 takes one time at both its movements and at the other
// node; the export writes every phase at the ring and barrier the file gave
// it, with rings that fit. What the edit freed goes where the editor's rules
// put it, and barrier 1 stays as long in both rings: typed (the leftover
// going to the arterial throughs), phase 2 and, beside it in the other ring,
// phase 6 take it; dragged (the picture's boundary after the artery), phase
// 4 takes it and what phase 2 gave. Phase 5 keeps the file's split, and Undo
// gives back the file.
TEST_P(DiamondSplitEdit, PhaseThreeShortenedKeepsTheControllersRingsAndBarriers) {
  // Named copies, not a structured binding: the editor run below captures them.
  const auto k = std::get<0>(GetParam());
  const auto how = std::get<1>(GetParam());
  const QString path = fileOf(k);
  trigger("FileOpen", path, 1);
  ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
  before = dir.filePath(QStringLiteral("Before.Dgm"));
  trigger("FileSaveAs", before, 1);
  const corridorcheck::Table file = corridorcheck::Parse(utdfcorridor::readText(path));
  const std::map<int, double> read = exportedSplits(file, k.node);
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nodeWithId(k.node, &route);
  ASSERT_TRUE(node);
  const double second = 100.0 / k.cycle;
  DirectionIndex leftD = DIRight, thruD = DIRight;
  MovementIndex leftM = Through, thruM = Through;
  ASSERT_TRUE(movementRunning(*node, {3}, &leftD, &leftM)) << describe(*node);
  ASSERT_TRUE(movementRunning(*node, {6, 3}, &thruD, &thruM)) << describe(*node);
  const auto read3 = phaseTimesOf(*node);
  for (double t : read3.at(3)) ASSERT_NEAR(t, k.three * second, 0.01) << describe(*node);

  // cortaro's phase 4 runs below its minimum split as read: the editor's
  // checks ask, and the user applies the edit all the same.
  acceptFindings = true;
  bool done = false;
  ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [&](TEditIntersectionDlg& dlg) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    dlg.show();
    QApplication::processEvents();
    if (how == Edit::LeftSplitTyped) {
      QDoubleSpinBox* box = dlg.SplitEdit[leftD][leftM];
      typeInto(box, box->value() * k.typed / k.three);  // seconds or percent, as shown
      done = true;
    } else if (how == Edit::PhaseTableTyped) {
      for (size_t e = 0; e < dlg.PhaseTableSequence.size() && !done; ++e)
        if (dlg.PhaseTableSequence[e].PhaseNumber == 3 && dlg.PhaseTableEdit[e]) {
          QDoubleSpinBox* box = dlg.PhaseTableEdit[e];
          typeInto(box, box->value() * k.typed / k.three);
          done = true;
        }
    } else {
      // The end of the left's stage: the boundary between 3 and 4.
      done = dragBoundary(
          dlg,
          [&](const MovementHotSpotsRecord& s) {
            return s.Direction == leftD && s.Movement == leftM && s.HotSpotType != HSPedestrianBoundary;
          },
          -25);
    }
  }));
  ASSERT_TRUE(done);

  const auto now = phaseTimesOf(*node);
  ASSERT_EQ(now.at(3).size(), 2u);
  const double three = now.at(3).front();
  EXPECT_NEAR(now.at(3).back(), three, 0.01) << "phase 3 takes two times:" << describe(*node);
  if (how == Edit::BoundaryDragged)
    EXPECT_LT(three, (k.three - 1) * second) << "the drag did not shorten phase 3";
  else
    EXPECT_NEAR(three, k.typed * second, 0.1 * second) << said().toStdString();
  const double freed = k.three - three / second;

  const corridorcheck::Table out = corridorcheck::Parse(utdfcorridor::readText(exportTo("Edited.CSV")));
  const std::map<int, double> splits = exportedSplits(out, k.node);
  ASSERT_EQ(splits.size(), read.size()) << said().toStdString() << listed(splits);
  for (const auto& [q, s] : read) {
    const QString d = QStringLiteral("D%1").arg(q);
    EXPECT_EQ(corridorcheck::Cell(out, "Phases", "BRP", k.node, d), corridorcheck::Cell(file, "Phases", "BRP", k.node, d))
        << "phase " << q;
  }
  const auto change = [&](int q) { return splits.at(q) - read.at(q); };
  EXPECT_NEAR(change(3), -freed, 0.11) << listed(splits);
  EXPECT_NEAR(change(5), 0, 0.11) << listed(splits);
  EXPECT_NEAR(change(2), change(6), 0.15) << "barrier 1 lasts as long in both rings:" << listed(splits);
  EXPECT_NEAR(change(2) + change(3) + change(4), 0, 0.15) << "the cycle is not filled as before:" << listed(splits);
  if (how == Edit::BoundaryDragged)
    EXPECT_GT(change(4), 0.5) << listed(splits);
  else
    EXPECT_NEAR(change(4), 0, 0.11) << listed(splits);
  EXPECT_TRUE(corridorcheck::RingFaults(out, k.node).isEmpty())
      << corridorcheck::RingFaults(out, k.node).join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(corridorcheck::ConsistencyFaults(out, k.node).isEmpty())
      << corridorcheck::ConsistencyFaults(out, k.node).join(QLatin1Char('\n')).toStdString();
  expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(TypedAndDragged, DiamondSplitEdit,
                         ::testing::Combine(::testing::ValuesIn(kDiamonds),
                                            ::testing::Values(Edit::LeftSplitTyped, Edit::PhaseTableTyped,
                                                              Edit::BoundaryDragged)));

// us60's #1 keeps two of its three streets; the legs left out run phases 10
// and 12 for 33 s of its 150 s cycle, between the artery and the cross
// street. With "give leftover cycle time to the arterial through splits" on,
// the artery's left in phase 5 typed 3 s shorter in #1's editor gives those
// 3 s to phase 6, its ring's through, and nothing else moves: the left-out
// legs keep their 33 s (phases 2 and 6 do not take them), and the export
// writes every other phase as before the edit, at the same ring positions.
TEST_F(LeftOutLegsEdit, ALeftTypedShorterGivesItsTimeOnlyToItsRingsThrough) {
  ASSERT_NO_FATAL_FAILURE(openCorridor("us60-mcdowell-l101-sat.csv"));
  const corridorcheck::Table first = corridorcheck::Parse(utdfcorridor::readText(exportTo("First.CSV")));
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nodeWithId(1, &route);
  ASSERT_TRUE(node);
  const std::map<int, double> was = exportedSplits(first, 1);
  ASSERT_TRUE(was.count(5) && was.count(6)) << listed(was) << describe(*node);
  const auto idle = [&] {
    return TimeNeitherStreetRuns(route->ArterialParameters, node->IntersectionParameters->Static, *CurrentPlanOf(node));
  };
  const double second = 100.0 / 150;
  ASSERT_NEAR(idle(), 33 * second, 0.01);  // phases 10 and 12
  DirectionIndex d = DIRight;
  MovementIndex m = Through;
  ASSERT_TRUE(movementRunning(*node, {5}, &d, &m)) << describe(*node);

  acceptFindings = true;
  bool leftover = false;
  ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [&](TEditIntersectionDlg& dlg) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    dlg.LeftoverToThroughSplits->setChecked(true);
    leftover = dlg.LeftoverToThroughSplits->isChecked();
    QDoubleSpinBox* box = dlg.SplitEdit[d][m];
    typeInto(box, box->value() * (was.at(5) - 3) / was.at(5));
  }));
  ASSERT_TRUE(leftover);
  EXPECT_NEAR(idle(), 33 * second, 0.01) << describe(*node);

  const corridorcheck::Table out = corridorcheck::Parse(utdfcorridor::readText(exportTo("Edited.CSV")));
  const std::map<int, double> now = exportedSplits(out, 1);
  ASSERT_EQ(now.size(), was.size()) << said().toStdString() << listed(now);
  for (const auto& [q, s] : was) {
    SCOPED_TRACE(q);
    EXPECT_NEAR(now.at(q), s + (q == 5 ? -3 : q == 6 ? 3 : 0), 0.11) << listed(now);
    const QString c = QStringLiteral("D%1").arg(q);
    EXPECT_EQ(corridorcheck::Cell(out, "Phases", "BRP", 1, c), corridorcheck::Cell(first, "Phases", "BRP", 1, c));
  }
  EXPECT_TRUE(corridorcheck::RingFaults(out, 1).isEmpty())
      << corridorcheck::RingFaults(out, 1).join(QLatin1Char('\n')).toStdString();
  expectUndoRestoresTheFile();
}
