// "Lane Group Parameters" on the sample: the factors follow the edits, the
// enabling rules, OK, Next and Previous apply (the edited intersection's
// records are the editor's working copy), the scope and like-values rules of
// an apply, one undo step for an apply to all intersections, and the editor
// stepping through the lane groups keeping what was typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <cstring>

#include "EditorFixture.h"
#include "documents/UndoNetworkOperations.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/VoVars.h"
#include "network/LaneGroupParameters.h"
#include "network/VolumesFile.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/SatFlowAdjustFactDlg.h"
#include "tests/common/DialogAnswers.h"
#include "tests/documents/DocumentUndoScope.h"

using namespace editortest;

namespace {

class LaneGroupParametersTest : public EditorTest {
 public:
  void SetUp() override {
    EditorTest::SetUp();
    SetEditIntersectionDlgHost(nullptr);
    RememberedLaneGroupIncludeSet() = 0;
    route = Diagrams().At(0);
    node = IntersectPointer(0, 2);
    before = DocumentBytes();
  }
  void TearDown() override {
    SetEditIntersectionDlgHost(nullptr);
    TestDialogs().Off<TSatFlowAdjustFactDlg>();
    RememberedLaneGroupIncludeSet() = 0;
    DocumentContext::instance().LeftHandDrive = false;
    EditorTest::TearDown();
  }
  static TLaneGroupStaticRecord& GroupOf(IntersectionLink* n, DirectionIndex d, LaneGroupIndex g) {
    return n->IntersectionParameters->Static.ApproachData[d].LaneGroupData[g];
  }
  static TLaneGroupTimingPlanRecord& PlanGroupOf(IntersectionLink* n, DirectionIndex d, LaneGroupIndex g) {
    return CurrentPlanOf(*n).ApproachData[d].LaneGroupData[g];
  }
  // The editor's working copy of n as it opens.
  static TPseudoStaticIntersectRecord CopyOf(IntersectionLink* n) {
    TPseudoStaticIntersectRecord c;
    c.IntersectStatic = n->IntersectionParameters->Static;
    c.IntersectTimingPlan = CurrentPlanOf(*n);
    return c;
  }
  static TLaneGroupStaticRecord& GroupOf(TPseudoStaticIntersectRecord& c, DirectionIndex d, LaneGroupIndex g) {
    return c.IntersectStatic.ApproachData[d].LaneGroupData[g];
  }
  static TLaneGroupTimingPlanRecord& PlanGroupOf(TPseudoStaticIntersectRecord& c, DirectionIndex d, LaneGroupIndex g) {
    return c.IntersectTimingPlan.ApproachData[d].LaneGroupData[g];
  }
  // Sets a spin box as a user does: typed, then left.
  static void Type(QAbstractSpinBox* box, double value) {
    if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
      d->setValue(value);
    else
      static_cast<QSpinBox*>(box)->setValue(int(value));
    emit box->editingFinished();
  }
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  QByteArray before;
};

}  // namespace

// The caption names the approach's heading and the lane group, the turn
// names mirrored under left-hand drive; the factors follow the edits as they
// are left (10 % heavy vehicles: 100/110; a 4 % grade: 0.98).
TEST_F(LaneGroupParametersTest, FactorsFollowTheEditsAndTheCaptionNamesTheLaneGroup) {
  const ArtOrientationIndex heading =
      CompassTable[ValidOrientationOfRightAt(route->ArterialParameters, node->IntersectionParameters->Static)][DIRight];
  const QString bound = QString::fromLatin1(HeadingWords[heading]) + QStringLiteral("bound ");
  EXPECT_EQ(LaneGroupParametersCaption(route->ArterialParameters, node->IntersectionParameters->Static, DIRight, LftTrn,
                                       false),
            QStringLiteral("Lane Group Parameters, ") + bound + QStringLiteral("Left turn"));
  EXPECT_EQ(LaneGroupParametersCaption(route->ArterialParameters, node->IntersectionParameters->Static, DIRight, LftTrn,
                                       true),
            QStringLiteral("Lane Group Parameters, ") + bound + QStringLiteral("Right turn"));

  GroupOf(node, DIRight, Thru).AverageWidth = 12;
  GroupOf(node, DIRight, Thru).Grade = 0;
  PlanGroupOf(node, DIRight, Thru).HeavyVehicles = 0;
  before = DocumentBytes();
  TPseudoStaticIntersectRecord work = CopyOf(node);
  TSatFlowAdjustFactDlg dlg(nullptr, Thru, DIRight, work, node, route);
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Lane Group Parameters, ") + bound + QStringLiteral("Through"));
  EXPECT_EQ(dlg.AverageWidthFactor->text(), QStringLiteral("1.00"));
  EXPECT_EQ(dlg.AverageWidthUnit->text(), QStringLiteral("feet"));
  Type(dlg.HeavyVehiclesEdit, 10);
  EXPECT_EQ(dlg.HeavyVehiclesFactor->text(), QStringLiteral("0.91"));
  Type(dlg.GradeEdit, 4);
  EXPECT_EQ(dlg.GradeFactor->text(), QStringLiteral("0.98"));
  Type(dlg.AverageWidthEdit, 9);
  EXPECT_EQ(dlg.AverageWidthFactor->text(), QStringLiteral("0.90"));
  dlg.IsCentralBusinessDistrict->click();
  EXPECT_EQ(dlg.CentralBusinessDistrictFactor->text(), QStringLiteral("0.90"));
  // Nothing reached the intersection yet.
  EXPECT_EQ(DocumentBytes(), before);
}

// Highest lane volume and lane utilization: the factor a highest lane volume
// gives, left alone by a highest lane volume of 0 or above the group volume.
TEST_F(LaneGroupParametersTest, AHighestLaneVolumeSetsTheUtilizationOnlyWithinTheGroupVolume) {
  TIntersectStaticRecord st = node->IntersectionParameters->Static;
  TIntersectTimingPlanRecord plan = CurrentPlanOf(*node);
  for (int g = 0; g < kLaneGroupCount; ++g) {
    st.ApproachData[DIRight].LaneGroupData[g].Shared = 0;
    st.ApproachData[DIRight].LaneGroupData[g].NumOfLanes = g == Thru ? 2 : 1;
    plan.ApproachData[DIRight].LaneGroupData[g].VolumeMultiplier = 1;
    plan.ApproachData[DIRight].LaneGroupData[g].DefaultLaneUtilization = 0;
    plan.ApproachData[DIRight].LaneGroupData[g].LaneUtilizationFactor = 0.9f;
  }
  plan.ApproachData[DIRight].LaneGroupData[Thru].Volume = 600;
  EXPECT_EQ(HighestLaneVolume(st, plan, DIRight, Thru), 333);  // 600 / (0.9 x 2)
  struct Case {
    int highest;
    float factor;
  };
  for (const Case& c : {Case{400, 0.75f}, Case{300, 1.0f}, Case{700, 0.9f}, Case{0, 0.9f}, Case{601, 0.9f}}) {
    SCOPED_TRACE(c.highest);
    TIntersectTimingPlanRecord p = plan;
    TakeHighestLaneVolume(st, p, DIRight, Thru, c.highest);
    EXPECT_FLOAT_EQ(p.ApproachData[DIRight].LaneGroupData[Thru].LaneUtilizationFactor, c.factor);
  }
  st.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes = 0;
  EXPECT_EQ(HighestLaneVolume(st, plan, DIRight, Thru), 0);
}

// The enabling rules: highest lane volume only without default utilization,
// parking maneuvers only with parking, include boxes only for checked items,
// "along" only with all intersections, the like-values box only for a wider
// scope.
TEST_F(LaneGroupParametersTest, EnablingFollowsTheChoices) {
  PlanGroupOf(node, DIRight, Thru).DefaultLaneUtilization = 1;
  GroupOf(node, DIRight, Thru).ParkingLane = 0;
  TPseudoStaticIntersectRecord work = CopyOf(node);
  TSatFlowAdjustFactDlg dlg(nullptr, Thru, DIRight, work, node, route);
  EXPECT_FALSE(dlg.HighestLaneVolumeEdit->isEnabled());
  EXPECT_FALSE(dlg.ParkingManeuversEdit->isEnabled());
  EXPECT_FALSE(dlg.SaveCheckBox[lgGrade]->isEnabled());
  EXPECT_FALSE(dlg.ApplyArteries[1]->isEnabled());
  EXPECT_FALSE(dlg.ApplyOnlyLikeParameters->isEnabled());
  dlg.UseDefaultLaneUtilization->click();
  dlg.HasParkingLane->click();
  dlg.ApplyItems[1]->setChecked(true);
  EXPECT_TRUE(dlg.HighestLaneVolumeEdit->isEnabled());
  EXPECT_TRUE(dlg.ParkingManeuversEdit->isEnabled());
  EXPECT_TRUE(dlg.SaveCheckBox[lgGrade]->isEnabled());
  dlg.ApplyLaneGroups[1]->setChecked(true);
  EXPECT_TRUE(dlg.ApplyOnlyLikeParameters->isEnabled());
  dlg.ApplyLaneGroups[0]->setChecked(true);
  dlg.ApplyIntersections[1]->setChecked(true);
  EXPECT_TRUE(dlg.ApplyArteries[1]->isEnabled());
  EXPECT_TRUE(dlg.ApplyOnlyLikeParameters->isEnabled());
}

// OK, Next and Previous apply what was typed to the working copy, never to
// the intersection; Cancel applies nothing; the include boxes are remembered
// for the next time.
TEST_F(LaneGroupParametersTest, OKNextAndPreviousApplyToTheWorkingCopyAndCancelDoesNot) {
  const float grade = GroupOf(node, DILeft, LftTrn).Grade;
  ASSERT_NE(grade, 5);
  for (int result : {int(kLaneGroupParametersNext), int(kLaneGroupParametersPrevious), int(QDialog::Accepted),
                     int(QDialog::Rejected)}) {
    SCOPED_TRACE(result);
    TPseudoStaticIntersectRecord work = CopyOf(node);
    TSatFlowAdjustFactDlg dlg(nullptr, LftTrn, DILeft, work, node, route);
    Type(dlg.GradeEdit, 5);
    if (result == QDialog::Rejected)
      dlg.CancelBtn->click();
    else if (result == QDialog::Accepted)
      dlg.OKBtn->click();
    else
      (result == kLaneGroupParametersNext ? dlg.NextBtn : dlg.PreviousBtn)->click();
    EXPECT_EQ(dlg.result(), result);
    EXPECT_FLOAT_EQ(GroupOf(work, DILeft, LftTrn).Grade, result == QDialog::Rejected ? grade : 5.0f);
    EXPECT_EQ(DocumentBytes(), before);
  }
  TPseudoStaticIntersectRecord work = CopyOf(node);
  {
    TSatFlowAdjustFactDlg dlg(nullptr, LftTrn, DILeft, work, node, route);
    dlg.ApplyItems[1]->setChecked(true);
    dlg.SaveCheckBox[lgBuses]->setChecked(false);
    Type(dlg.GradeEdit, 5);
    Type(dlg.BusesEdit, 40);
    dlg.OKBtn->click();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
  }
  EXPECT_FLOAT_EQ(GroupOf(work, DILeft, LftTrn).Grade, 5);
  EXPECT_NE(PlanGroupOf(work, DILeft, LftTrn).Buses, 40);  // not included
  EXPECT_EQ(DocumentBytes(), before);
  TSatFlowAdjustFactDlg again(nullptr, Thru, DIRight, work, node, route);
  EXPECT_FALSE(again.SaveCheckBox[lgBuses]->isChecked());
  EXPECT_TRUE(again.SaveCheckBox[lgGrade]->isChecked());
}

// Applying to all intersections of the artery with only Grade checked changes
// nothing but grades, where a target's grade was the edited group's initial
// one when like values are asked for, and one undo step restores them.
TEST_F(LaneGroupParametersTest, CheckedGradeAppliedToAllIntersectionsAndUndoneInOneStep) {
  IntersectionLink* odd = IntersectPointer(0, 3);
  ASSERT_NE(odd, nullptr);
  struct Case {
    bool like;
    bool oddKeepsItsGrade;
  };
  for (const Case& c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.like);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      GroupOf(n, DIRight, Thru).Grade = 1;
    GroupOf(odd, DIRight, Thru).Grade = -2;
    const QByteArray start = DocumentBytes();
    std::vector<float> otherGrades;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      otherGrades.push_back(GroupOf(n, DILeft, Thru).Grade);
    // The steps the apply adds to the document's undo list.
    DocumentUndoSteps steps;
    TPseudoStaticIntersectRecord work = CopyOf(node);
    {
      TSatFlowAdjustFactDlg dlg(nullptr, Thru, DIRight, work, node, route);
      dlg.ApplyItems[1]->setChecked(true);
      for (QCheckBox* b : dlg.SaveCheckBox) b->setChecked(false);
      dlg.SaveCheckBox[lgGrade]->setChecked(true);
      dlg.ApplyIntersections[1]->setChecked(true);
      dlg.ApplyOnlyLikeParameters->setChecked(c.like);
      Type(dlg.GradeEdit, 3);
      Type(dlg.HeavyVehiclesEdit, 25);
      dlg.ApplyAndClose(QDialog::Accepted);
    }
    ASSERT_EQ(steps.size(), 1u);
    size_t i = 0;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
      // The edited intersection takes it in the working copy only.
      const float expected = n == node ? 1.0f : n == odd && c.oddKeepsItsGrade ? -2.0f : 3.0f;
      EXPECT_FLOAT_EQ(GroupOf(n, DIRight, Thru).Grade, expected);
      EXPECT_NE(PlanGroupOf(n, DIRight, Thru).HeavyVehicles, 25);
      // The other approaches keep theirs.
      EXPECT_FLOAT_EQ(GroupOf(n, DILeft, Thru).Grade, otherGrades[i]);
    }
    EXPECT_FLOAT_EQ(GroupOf(work, DIRight, Thru).Grade, 3);
    TUndoOperation* undo = steps[0];
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->Execute());
    EXPECT_EQ(DocumentBytes(), start);
  }
}

// Like values: a target whose peak hour factor differs from the edited
// group's initial one keeps its own; without like values it takes the edit.
// Default utilization goes everywhere, its factor only to the edited group.
TEST_F(LaneGroupParametersTest, LikeValuesAndTheUtilizationFactorOnlyOnTheEditedGroup) {
  IntersectionLink* other = IntersectPointer(0, 3);
  for (IntersectionLink* n : {node, other})
    for (int g = 0; g < kLaneGroupCount; ++g) {
      TLaneGroupTimingPlanRecord& p = PlanGroupOf(n, DIRight, LaneGroupIndex(g));
      p.PeakHourFactor = 0.9f;
      p.DefaultLaneUtilization = 1;
      p.LaneUtilizationFactor = 1;
    }
  PlanGroupOf(node, DIRight, LftTrn).PeakHourFactor = 0.8f;
  TLaneGroupParametersEdit e;
  e.Route = route;
  e.Node = node;
  e.Direction = DIRight;
  e.LaneGroup = Thru;
  e.Initial = GroupOf(node, DIRight, Thru);
  e.InitialPlan = PlanGroupOf(node, DIRight, Thru);
  e.Edited = e.Initial;
  e.EditedPlan = e.InitialPlan;
  e.EditedPlan.PeakHourFactor = 0.95f;
  e.EditedPlan.DefaultLaneUtilization = 0;
  e.EditedPlan.LaneUtilizationFactor = 0.8f;
  TLaneGroupParameterScope s;
  s.LaneGroupScope = 1;
  s.IntersectionScope = 1;
  s.ApplyOnlyLike = true;
  const TLaneGroupApplyOutcome out = ApplyLaneGroupParameters(e, s);
  EXPECT_TRUE(out.Changed);
  EXPECT_FLOAT_EQ(PlanGroupOf(node, DIRight, Thru).PeakHourFactor, 0.95f);
  EXPECT_FLOAT_EQ(PlanGroupOf(node, DIRight, LftTrn).PeakHourFactor, 0.8f);
  EXPECT_FLOAT_EQ(PlanGroupOf(other, DIRight, RghtTrn).PeakHourFactor, 0.95f);
  EXPECT_FLOAT_EQ(PlanGroupOf(node, DIRight, Thru).LaneUtilizationFactor, 0.8f);
  // Own utilization elsewhere: the edited factor goes where it now counts.
  EXPECT_EQ(PlanGroupOf(other, DIRight, LftTrn).DefaultLaneUtilization, 0);
  EXPECT_FLOAT_EQ(PlanGroupOf(other, DIRight, LftTrn).LaneUtilizationFactor, 0.8f);

  s.ApplyOnlyLike = false;
  e.EditedPlan.DefaultLaneUtilization = 1;
  e.EditedPlan.LaneUtilizationFactor = 0.7f;
  e.InitialPlan = PlanGroupOf(node, DIRight, Thru);
  ApplyLaneGroupParameters(e, s);
  EXPECT_FLOAT_EQ(PlanGroupOf(node, DIRight, LftTrn).PeakHourFactor, 0.95f);
  // Back to the default: only the edited group takes the factor.
  EXPECT_FLOAT_EQ(PlanGroupOf(node, DIRight, Thru).LaneUtilizationFactor, 0.7f);
  EXPECT_FLOAT_EQ(PlanGroupOf(other, DIRight, LftTrn).LaneUtilizationFactor, 0.8f);
  EXPECT_EQ(PlanGroupOf(other, DIRight, LftTrn).DefaultLaneUtilization, 1);
}

// The editor's lane-group buttons open the dialog once it exists and step
// through the lane groups in the drive-side order, from the last group of an
// approach to the first of the next (Right, OutOf, Left, Into) and back. Each
// step takes what was typed into the editor's working copy; the intersection
// gets it with the editor's apply, and Cancel of the editor drops it.
TEST_F(LaneGroupParametersTest, TheEditorStepsThroughTheLaneGroupsKeepingWhatWasTyped) {
  std::vector<std::pair<DirectionIndex, LaneGroupIndex>> opened;
  std::vector<int> results;
  float grade = 2;
  // The dialog of each step answers the next result, one more degree of
  // grade typed each time.
  struct Stepping : IEditIntersectionDlgHost {
    Stepping(LaneGroupParametersTest& test, std::vector<std::pair<DirectionIndex, LaneGroupIndex>>& o,
             std::vector<int>& r, float& g)
        : t(test), opened(o), results(r), grade(g) {}
    bool OffersLaneGroupParameters() override { return true; }
    int LaneGroupParameters(QWidget*, LaneGroupIndex g, DirectionIndex d, TPseudoStaticIntersectRecord& work,
                            IntersectionLink* n, TDiagramRoute* r) override {
      EXPECT_EQ(n, t.node);
      EXPECT_EQ(r, t.route);
      opened.emplace_back(d, g);
      const int result = results.empty() ? int(QDialog::Rejected) : results.front();
      if (!results.empty()) results.erase(results.begin());
      TSatFlowAdjustFactDlg dlg(nullptr, g, d, work, n, r);
      Type(dlg.GradeEdit, grade += 1);
      dlg.ApplyAndClose(result);
      return dlg.result();
    }
    LaneGroupParametersTest& t;
    std::vector<std::pair<DirectionIndex, LaneGroupIndex>>& opened;
    std::vector<int>& results;
    float& grade;
  } stepping{*this, opened, results, grade};
  SetEditIntersectionDlgHost(&stepping);
  const auto order = DriveSideLaneGroups(false);
  for (bool apply : {false, true}) {
    SCOPED_TRACE(apply);
    TEditIntersectionDlg dlg;
    dlg.SetIntersection(node, route);
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kLanesPage);
    dlg.show();
    QApplication::processEvents();
    ASSERT_TRUE(dlg.SatFlowArrowBtn[DIRight][order[2]]->isVisible());
    grade = 2;
    opened.clear();
    results = {kLaneGroupParametersNext, kLaneGroupParametersNext, kLaneGroupParametersPrevious};
    dlg.SatFlowArrowBtn[DIRight][order[2]]->click();
    const std::vector<std::pair<DirectionIndex, LaneGroupIndex>> expected = {
        {DIRight, order[2]}, {DIOutof, order[0]}, {DIOutof, order[1]}, {DIOutof, order[0]}};
    EXPECT_EQ(opened, expected);
    opened.clear();
    results = {kLaneGroupParametersPrevious};
    dlg.VolumeArrowBtn[DIRight][order[0]]->click();
    const std::vector<std::pair<DirectionIndex, LaneGroupIndex>> back = {{DIRight, order[0]}, {DIInto, order[2]}};
    EXPECT_EQ(opened, back);
    // Each dialog typed the next grade from 3 on; the last of each run was
    // cancelled (6 and 8 were not taken).
    EXPECT_EQ(DocumentBytes(), before);
    if (!apply) {
      dlg.reject();
      EXPECT_EQ(DocumentBytes(), before);
      continue;
    }
    rec.fallback = mrYes;  // apply over the sample's clearance findings
    ASSERT_TRUE(dlg.ApplyBtnClick());
    EXPECT_FLOAT_EQ(GroupOf(node, DIRight, order[2]).Grade, 3);
    EXPECT_FLOAT_EQ(GroupOf(node, DIOutof, order[0]).Grade, 4);
    EXPECT_FLOAT_EQ(GroupOf(node, DIOutof, order[1]).Grade, 5);
    EXPECT_FLOAT_EQ(GroupOf(node, DIRight, order[0]).Grade, 7);
    dlg.reject();
  }
}
