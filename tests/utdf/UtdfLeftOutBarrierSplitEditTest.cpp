// Split edits in the intersection editor of the real main window at
// junctions whose left-out legs' phases hold a barrier of their own (six
// legs: Diagonal Road's four phases between Main Street's barrier and First
// Avenue's; five legs: Diagonal Road's 3 and 7 after First Avenue's one
// approach), or run in a street's barrier (five legs: Diagonal Road's 12
// after Main Street's westbound through, or its 16 after First Avenue's
// northbound through; junction 1 on a controller of its own or on one that
// runs signal 2 too). Opened from the file and saved, a split typed
// on each approach (with the leftover to the throughs or not), nothing
// typed, or Set V/C Splits, then OK: the controller keeps every rule its one
// check reads, or the editor named the intersection before applying (where
// the leftover or the V/C splits have room for the left-out legs' phase,
// none is broken and nothing named); OK says nothing about the splits' sum
// where every ring fills the cycle; the typed split stays; one Undo gives
// back the whole saved file.
#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QString>
#include <QStringList>
#include <cmath>
#include <set>
#include <vector>

#include "model/ControllerPlanRules.h"
#include "model/MovementSequences.h"
#include "network/IntersectionValidation.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfLeftOutLegShapes.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"

namespace leftoutbarriersplitedit {

using leftoutlegshapes::Shaped;

enum class EditCommand { Nothing, Type, VCSplits };
// InStreet and InCrossStreet: junction 1 on a controller of its own;
// ...Shared: on one that runs signal 2 too.
enum class Shape { FiveLegs, SixLegs, InStreet, InCrossStreet, InStreetShared, InCrossStreetShared };

struct BarrierEditCase {
  const char* name;
  Shape shape;
  EditCommand command;
  int phase = 0;     // the phase whose movement is typed
  double typed = 0;  // seconds
  bool leftover = false;
  // The plan the editor computes (leftover, V/C splits) is one the
  // controller runs as it stands: no rule broken at all.
  bool runnable = false;
};

const BarrierEditCase kBarrierEditCases[] = {
    {"six legs, nothing typed", Shape::SixLegs, EditCommand::Nothing},
    {"six legs, eastbound through (2) typed 4 s shorter", Shape::SixLegs, EditCommand::Type, 2, 48},
    {"six legs, westbound through (6) typed 3 s shorter, leftover to the throughs", Shape::SixLegs, EditCommand::Type,
     6, 49, true},
    {"six legs, First Avenue through (4) typed 4 s shorter, leftover to the throughs", Shape::SixLegs,
     EditCommand::Type, 4, 36, true},
    {"six legs, First Avenue through (8) typed 4 s longer, leftover to the throughs", Shape::SixLegs, EditCommand::Type,
     8, 44, true},
    {"six legs, Set V/C Splits", Shape::SixLegs, EditCommand::VCSplits},
    {"five legs, nothing typed", Shape::FiveLegs, EditCommand::Nothing},
    {"five legs, eastbound through (2) typed 4 s shorter", Shape::FiveLegs, EditCommand::Type, 2, 31},
    {"five legs, westbound left (1) typed 3 s longer, leftover to the throughs", Shape::FiveLegs, EditCommand::Type, 1,
     13, true},
    {"five legs, eastbound left (5) typed 2 s longer, leftover to the throughs", Shape::FiveLegs, EditCommand::Type, 5,
     12, true},
    {"five legs, First Avenue through (4) typed 4 s shorter, leftover to the throughs", Shape::FiveLegs,
     EditCommand::Type, 4, 26, true},
    {"five legs, Set V/C Splits", Shape::FiveLegs, EditCommand::VCSplits},
    {"fifth leg in the artery's barrier, nothing typed", Shape::InStreet, EditCommand::Nothing},
    {"fifth leg in the artery's barrier, eastbound through (2) typed 4 s shorter", Shape::InStreet, EditCommand::Type,
     2, 36},
    {"fifth leg in the artery's barrier, westbound left (1) typed 3 s longer, leftover to the throughs",
     Shape::InStreet, EditCommand::Type, 1, 13, true, true},
    {"fifth leg in the artery's barrier, eastbound left (5) typed 2 s longer, leftover to the throughs",
     Shape::InStreet, EditCommand::Type, 5, 12, true, true},
    {"fifth leg in the artery's barrier, First Avenue through (4) typed 4 s shorter, leftover to the throughs",
     Shape::InStreet, EditCommand::Type, 4, 46, true, true},
    {"fifth leg in the artery's barrier, Set V/C Splits", Shape::InStreet, EditCommand::VCSplits, 0, 0, false, true},
    {"fifth leg in the cross street's barrier, nothing typed", Shape::InCrossStreet, EditCommand::Nothing},
    {"fifth leg in the cross street's barrier, eastbound through (2) typed 4 s shorter", Shape::InCrossStreet,
     EditCommand::Type, 2, 36},
    {"fifth leg in the cross street's barrier, westbound through (6) typed 3 s longer, leftover to the throughs",
     Shape::InCrossStreet, EditCommand::Type, 6, 43, true},
    {"fifth leg in the cross street's barrier, westbound left (1) typed 3 s longer, leftover to the throughs",
     Shape::InCrossStreet, EditCommand::Type, 1, 13, true, true},
    {"fifth leg in the cross street's barrier, eastbound left (5) typed 2 s longer, leftover to the throughs",
     Shape::InCrossStreet, EditCommand::Type, 5, 12, true, true},
    {"fifth leg in the cross street's barrier, southbound through (4) typed 4 s shorter, leftover to the throughs",
     Shape::InCrossStreet, EditCommand::Type, 4, 46, true, true},
    {"fifth leg in the cross street's barrier, northbound through (8) typed 4 s shorter, leftover to the throughs",
     Shape::InCrossStreet, EditCommand::Type, 8, 31, true, true},
    {"fifth leg in the cross street's barrier, northbound through (8) typed 5 s longer", Shape::InCrossStreet,
     EditCommand::Type, 8, 40},
    {"fifth leg in the cross street's barrier, Set V/C Splits", Shape::InCrossStreet, EditCommand::VCSplits, 0, 0,
     false, true},
    {"one controller for both signals, fifth leg in the artery's barrier, nothing typed", Shape::InStreetShared,
     EditCommand::Nothing},
    {"one controller for both signals, fifth leg in the artery's barrier, Set V/C Splits", Shape::InStreetShared,
     EditCommand::VCSplits, 0, 0, false, true},
    {"one controller for both signals, fifth leg in the cross street's barrier, nothing typed",
     Shape::InCrossStreetShared, EditCommand::Nothing},
    {"one controller for both signals, fifth leg in the cross street's barrier, Set V/C Splits",
     Shape::InCrossStreetShared, EditCommand::VCSplits, 0, 0, false, true},
};

Shaped barrierEditShape(Shape s) {
  switch (s) {
    case Shape::SixLegs:
      return leftoutlegshapes::ownBarrierSixLegs();
    case Shape::FiveLegs:
      return leftoutlegshapes::ownBarrierFiveLegs();
    case Shape::InStreet:
      return leftoutlegshapes::inStreetFiveLegs();
    case Shape::InCrossStreet:
      return leftoutlegshapes::inCrossStreetFiveLegs();
    case Shape::InStreetShared:
      return leftoutlegshapes::inStreetFiveLegs(1);
    case Shape::InCrossStreetShared:
      return leftoutlegshapes::inCrossStreetFiveLegs(1);
  }
  return {};
}

// The texts of the rules the route's controllers break, with the letter.
std::set<QString> barrierEditBreaks(const std::vector<ControllerPlanVerdict>& verdicts, bool* ringShort = nullptr) {
  std::set<QString> out;
  for (const ControllerPlanVerdict& v : verdicts)
    for (const PlanRuleBreak& b : v.Breaks) {
      out.insert(QString(QLatin1Char(PlanRuleLetter(b.Rule))) + QStringLiteral(": ") + b.Text);
      if (ringShort && b.Rule == PlanRule::RingFillsCycle) *ringShort = true;
    }
  return out;
}

class LeftOutBarrierSplitEdit : public splitcommand::SplitCommandWindow,
                                public ::testing::WithParamInterface<BarrierEditCase> {};

}  // namespace leftoutbarriersplitedit

using namespace leftoutbarriersplitedit;

TEST_P(LeftOutBarrierSplitEdit, TheControllerKeepsEveryRuleOrTheEditorNamesIt) {
  const BarrierEditCase& k = GetParam();
  const Shaped shape = barrierEditShape(k.shape);
  ASSERT_FALSE(shape.file.isEmpty());
  ASSERT_NO_FATAL_FAILURE(openShape(QStringLiteral("Junction.csv"), shape.file));
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(1, &route);
  ASSERT_TRUE(node && route);
  ASSERT_FALSE(node->IntersectionParameters->LeftOutPhase.empty());
  const QString name = node->IntersectionParameters->NameOfIntAndID();
  DirectionIndex d = DIRight;
  MovementIndex m = Through;
  if (k.command == EditCommand::Type) ASSERT_TRUE(controllertimes::movementOf(*node, k.phase, &d, &m)) << k.phase;
  const double cycle = shape.junction.cycle;

  const ControllerPlanSnapshot stock = SnapshotControllers(route);
  const std::set<QString> was = barrierEditBreaks(CheckControllersOf(route));
  const int undo0 = DocumentUndoList().Count();
  acceptFindings = true;
  if (k.command == EditCommand::VCSplits) {
    ASSERT_NO_FATAL_FAILURE(setVCSplits(route, node));
  } else {
    ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [&](TEditIntersectionDlg& dlg) {
      dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
      dlg.LeftoverToThroughSplits->setChecked(k.leftover);
      if (k.command != EditCommand::Type) return;
      QDoubleSpinBox* box = dlg.SplitEdit[d][m];
      const double seconds = cycle * CurrentPlanOf(node)->ApproachData[d].MovementData[m].Split / 100;
      box->setValue(box->value() * k.typed / seconds);  // seconds or percent, as shown
      emit box->editingFinished();
    }));
  }
  const QString told = said();

  bool ringShort = false;
  std::set<QString> now = barrierEditBreaks(CheckControllersOf(route, &stock), &ringShort);
  QStringList added;
  for (const QString& b : now)
    if (!was.count(b)) added << b;
  const bool named = told.contains(QString::fromLatin1(kControllerCannotRunSplits)) && told.contains(name);
  const bool kept = told.contains(name + QStringLiteral(": ")) && told.contains(QStringLiteral("splits are kept"));
  EXPECT_TRUE(added.isEmpty() || named || kept) << added.join(QLatin1Char('\n')).toStdString() << "\ntold:\n"
                                                << told.toStdString();
  if (k.runnable) {
    EXPECT_TRUE(added.isEmpty()) << added.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(told.contains(QString::fromLatin1(kControllerCannotRunSplits))) << told.toStdString();
  }
  if (k.command == EditCommand::Nothing) {
    EXPECT_TRUE(added.isEmpty()) << added.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(told.contains(QString::fromLatin1(kControllerCannotRunSplits))) << told.toStdString();
  }
  if (!ringShort)
    EXPECT_FALSE(told.contains(QStringLiteral("Splits' sum is not equal to the cycle length"))) << told.toStdString();
  if (k.command == EditCommand::Type) {
    const double seconds = cycle * CurrentPlanOf(node)->ApproachData[d].MovementData[m].Split / 100;
    EXPECT_NEAR(seconds, k.typed, 0.05) << told.toStdString();
  }
  if (DocumentUndoList().Count() > undo0) expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(EachApproach, LeftOutBarrierSplitEdit, ::testing::ValuesIn(kBarrierEditCases),
                         [](const ::testing::TestParamInfo<BarrierEditCase>& info) {
                           return "BarrierEditCase" + std::to_string(info.index);
                         });
