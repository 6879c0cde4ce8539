// Applying the network parameters without a window: what counts as a cycle
// change, the scaling by old / new, one undo step per apply, marking the
// document changed, and the list of cycle start times in three time zones.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include "documents/UndoList.h"

#include "model/CapacityRatio.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LocalTimeZones.h"
#include "network/NetworkParameters.h"
#include "network/windows/CycleLengthForm.h"
#include "network/windows/NetworkDlg.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/network/NetworkFixture.h"

namespace {

using namespace netfix;

constexpr const char* kNetworkParametersSpeedQuestion = "You have changed the cycle length.";

class NetworkParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    Doc().currentTimingPlan().CycleLength = 90;
    AddArtery(QStringLiteral("Main"), East, {100, 500, 500}, 1);
    Doc().DocumentSaved = true;
  }
  void TearDown() override { samplenet::ClearDocument(); }
  int speedQuestions() const {
    int n = 0;
    for (const MessageRequest& r : rec.asked)
      n += r.text.startsWith(QString::fromLatin1(kNetworkParametersSpeedQuestion)) ? 1 : 0;
    return n;
  }
  static float designSpeed(int p) {
    return Node(0, p)
        ->IntersectionParameters->TimingPlan[0]
        .ApproachData[DIRight]
        .ApproachWide.BandSpeed[scDesignSpeed];
  }
  DocumentUndoScope undoScope;
  TUndoList& undo = DocumentUndoList();
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};

}  // namespace

// 90.05 s is within 0.1 s of 90: no change, nothing asked, nothing scaled.
TEST_F(NetworkParametersTest, TinyCycleChangeIsNoChange) {
  TNetworkParameterValues v = NetworkParameterValues();
  v.CycleLength = 90.05;
  EXPECT_DOUBLE_EQ(ApplyNetworkParameters(v), 1.0);
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 90.0f);
  EXPECT_EQ(speedQuestions(), 0);
  EXPECT_EQ(undo.Count(), 1);
}

// 90 to 120 s: R = 0.75; with Yes to the speed question the design speeds
// become 0.75 of what they were; one undo gives everything back.
TEST_F(NetworkParametersTest, CycleChangeScalesByOldOverNew) {
  rec.fallback = mrYes;
  const float before = designSpeed(2);
  TNetworkParameterValues v = NetworkParameterValues();
  v.CycleLength = 120;
  EXPECT_DOUBLE_EQ(ApplyNetworkParameters(v), 0.75);
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 120.0f);
  EXPECT_EQ(speedQuestions(), 1);
  EXPECT_FLOAT_EQ(designSpeed(2), before * 0.75f);
  EXPECT_FALSE(Doc().DocumentSaved);
  ASSERT_EQ(undo.Count(), 1);  // no speed-scaling hook installed: the network change alone
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 90.0f);
  EXPECT_FLOAT_EQ(designSpeed(2), before);
}

// Two applies push two undo operations; each undo takes back one.
TEST_F(NetworkParametersTest, TwoAppliesGiveTwoUndos) {
  rec.fallback = mrNo;
  TNetworkParameterValues v = NetworkParameterValues();
  v.TimingPlanName = QStringLiteral("AM Peak");
  v.CycleLength = 120;
  ApplyNetworkParameters(v);
  v.TimingPlanName = QStringLiteral("PM Peak");
  v.Notes = QStringLiteral("weekdays");
  ApplyNetworkParameters(v);
  ASSERT_EQ(undo.Count(), 2);
  EXPECT_EQ(Doc().currentTimingPlan().TimingPlanName.get(), QStringLiteral("PM Peak"));
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_EQ(Doc().currentTimingPlan().TimingPlanName.get(), QStringLiteral("AM Peak"));
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 120.0f);
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 90.0f);
  EXPECT_EQ(undo.Count(), 0);
}

// Values stored as the dialog gives them: texts cut to 63 bytes on a
// character boundary, the cycle and extent kept within their limits, the
// options and the flow baseline.
TEST_F(NetworkParametersTest, StoresEveryValueWithinItsLimits) {
  rec.fallback = mrNo;
  TNetworkParameterValues v = NetworkParameterValues();
  v.TimingPlanName = QString(62, QLatin1Char('n')) + QStringLiteral("\u00fc");
  v.Notes = QStringLiteral("notes");
  v.CycleLength = 20000;
  v.CycleLengthLocked = true;
  v.ShowCycleTimeOfDay = true;
  v.DisplayNowCycle = true;
  v.FirstCycleDisplayed = 12;
  v.SyncVScales = true;
  v.SyncHScales = true;
  v.SaturationFlowBase = NetworkMaximumSatFlow;
  v.MinimumIntExtentFt = 0.01;
  ApplyNetworkParameters(v);
  const TNetworkTimingPlanRecord& plan = Doc().currentTimingPlan();
  EXPECT_EQ(plan.TimingPlanName.get(), QString(62, QLatin1Char('n')));
  EXPECT_FLOAT_EQ(plan.CycleLength, 10000.0f);
  EXPECT_TRUE(plan.hasCycleOption(coCycleLengthLocked));
  EXPECT_TRUE(plan.hasCycleOption(coShowCycleTimeOfDay));
  EXPECT_TRUE(plan.hasCycleOption(coDisplayNowCycle));
  EXPECT_EQ(plan.FirstCycleDisplayed, 12);
  EXPECT_EQ(plan.SyncVScales, 1);
  EXPECT_EQ(Doc().NetworkStatic.SyncHScales, 1);
  EXPECT_EQ(plan.SaturationFlowBase, NetworkMaximumSatFlow);
  EXPECT_FLOAT_EQ(Doc().NetworkStatic.MinimumIntExtentFt, 0.1f);
  const TNetworkParameterValues back = NetworkParameterValues();
  EXPECT_EQ(back.Notes, QStringLiteral("notes"));
  EXPECT_TRUE(back.CycleLengthLocked);
}

// An edit of a document whose first diagram has no intersections (or that
// has no diagram) marks it changed, so closing asks before it is lost; an
// apply that changes nothing there leaves it saved.
TEST_F(NetworkParametersTest, EditsWithoutIntersectionsMarkTheDocumentChanged) {
  samplenet::ClearDocument();
  for (bool withEmptyDiagram : {false, true}) {
    Diagrams().reset();
    if (withEmptyDiagram) samplenet::AddDiagram(QStringLiteral("Empty"), East);
    Doc().NetworkStatic.MinimumIntExtentFt = 60;
    Doc().DocumentSaved = true;
    ApplyNetworkParameters(NetworkParameterValues());
    EXPECT_TRUE(Doc().DocumentSaved) << withEmptyDiagram;
    TNetworkParameterValues v = NetworkParameterValues();
    v.Notes = withEmptyDiagram ? QStringLiteral("empty diagram") : QStringLiteral("no diagram");
    ApplyNetworkParameters(v);
    EXPECT_FALSE(Doc().DocumentSaved) << withEmptyDiagram;
  }
}

class NetworkParametersZoneTest : public ::testing::TestWithParam<const char*>, protected localzones::InZone {
 protected:
  NetworkParametersZoneTest() : localzones::InZone(GetParam()) {}
};

// A first displayed cycle outside the day with t=0 lines not labelled by
// time of day selects the cycle that holds the synchronisation time; a
// valid one is kept.
TEST_P(NetworkParametersZoneTest, FirstCycleOutsideTheDayTakesTheSynchronisedCycle) {
  TNetworkTimingPlanRecord plan;
  plan.CycleLength = 100;
  // 10:05:00 local on 15 July 2020, stored in UTC.
  const QDateTime local(QDate(2020, 7, 15), QTime(10, 5), Qt::LocalTime);
  plan.SynchedDateTime = localzones::toDateTime(local.toUTC());
  plan.FirstCycleDisplayed = 50000;
  plan.setCycleOption(coShowCycleTimeOfDay, false);
  const TCycleStartList list = CycleStartTimesForDialog(plan, 100);
  ASSERT_FALSE(list.Lines.isEmpty());
  EXPECT_EQ(list.SelectedIndex, list.ContainingIndex);
  ASSERT_GE(list.ContainingIndex, 0);
  ASSERT_LT(list.ContainingIndex, list.Lines.size());

  plan.FirstCycleDisplayed = 7;
  EXPECT_EQ(CycleStartTimesForDialog(plan, 100).SelectedIndex, 7);
  plan.FirstCycleDisplayed = 50000;
  plan.setCycleOption(coShowCycleTimeOfDay, true);
  EXPECT_EQ(CycleStartTimesForDialog(plan, 100).SelectedIndex, 50000);
}

INSTANTIATE_TEST_SUITE_P(Zones, NetworkParametersZoneTest, ::testing::ValuesIn(localzones::kZones));

// Cycle length constraints ------------------------------------------------

namespace {

void SetThroughVolumes(int diagram, int position, uint16_t volume) {
  for (TIntersectTimingPlanRecord& plan : Node(diagram, position)->IntersectionParameters->TimingPlan)
    for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
      plan.ApproachData[d].LaneGroupData[Thru].Volume = volume;
}

double CriticalCycleOf(int diagram, int position) {
  const TIntersectionParameters& p = *Node(diagram, position)->IntersectionParameters;
  MovementSplitTable splits{};
  return GetCycleLengthForCriticalVCRatio(Diagrams().At(diagram)->ArterialParameters, p.Static,
                                          p.TimingPlan[size_t(Doc().currentTimingPlanIndex())],
                                          Doc().currentTimingPlan().CycleLength, 1.0, splits);
}

}  // namespace

// The network minimum is the largest per-intersection value over every
// diagram; the hard one leaves the critical v/c cycle out; no intersection
// gives 0.
TEST_F(NetworkParametersTest, NetworkMinimumCycleLengths) {
  AddArtery(QStringLiteral("Cross"), North, {100, 400}, 10);
  SetThroughVolumes(1, 2, 800);  // a busy intersection on the second diagram
  const std::vector<CycleLengthConstraintRow> rows = GetCycleLengthConstraintRows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].Intersection, Node(0, 1)->IntersectionParameters->NameOfIntAndID());
  EXPECT_EQ(rows[4].Intersection, Node(1, 2)->IntersectionParameters->NameOfIntAndID());
  EXPECT_EQ(rows[4].Diagram, Diagrams().At(1)->GetCaption());
  const double critical = CriticalCycleOf(1, 2);
  double clearance = 0, fixed = 0, vc = 0;
  GetMinimumNetworkCycleLengths(clearance, fixed, vc);
  double hard = 0;
  for (const CycleLengthConstraintRow& r : rows) hard = std::max({hard, r.FromClearanceTimes, r.FromFixedSplits});
  ASSERT_GT(critical, hard) << "the fixture must make the soft constraint the larger";
  EXPECT_DOUBLE_EQ(vc, critical);
  EXPECT_DOUBLE_EQ(GetMinimumNetworkCycleLength(true), std::max(clearance, fixed));
  EXPECT_DOUBLE_EQ(GetMinimumNetworkCycleLength(true), hard);
  EXPECT_DOUBLE_EQ(GetMinimumNetworkCycleLength(false), critical);

  samplenet::ClearDocument();
  clearance = fixed = vc = -1;
  GetMinimumNetworkCycleLengths(clearance, fixed, vc);
  EXPECT_EQ(clearance, 0);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(vc, 0);
  EXPECT_EQ(GetMinimumNetworkCycleLength(false), 0);
}

TEST_F(NetworkParametersTest, ConstraintCellFormats) {
  EXPECT_EQ(FormatConstraintSeconds(42), QStringLiteral("42 s"));
  EXPECT_EQ(FormatConstraintSeconds(37.25), QStringLiteral("37.3 s"));
  EXPECT_EQ(FormatConstraintSeconds(0), QStringLiteral("0 s"));
  EXPECT_EQ(FormatCriticalRatioCycle(61.04), QStringLiteral("61 s"));
  EXPECT_EQ(FormatCriticalRatioCycle(0), QStringLiteral("(n/a)"));
  EXPECT_EQ(FormatCriticalRatioCycle(-1), QStringLiteral("(n/a)"));
}

// "View Constraints..." opens the list: one row per intersection, the minima
// shown first, an intersection without a critical cycle as "(n/a)" sorting
// by its stored value, and the form freeing itself on closing.
TEST_F(NetworkParametersTest, ViewConstraintsOpensTheConstraintsList) {
  SetThroughVolumes(0, 2, 60000);  // no cycle reaches v/c 1
  SetThroughVolumes(0, 3, 800);
  ASSERT_LT(CriticalCycleOf(0, 2), 0);
  ASSERT_GT(CriticalCycleOf(0, 3), 0);
  TNetworkDlg dialog;
  // Viewable whether the cycle is locked or not.
  for (bool locked : {true, false}) {
    dialog.LockCycleLength->setChecked(locked);
    EXPECT_TRUE(dialog.ViewCycleLengthConstraintsBtn->isEnabled()) << locked;
  }
  dialog.ViewCycleLengthConstraintsBtn->click();
  auto* form = dialog.findChild<TCycleLengthForm*>();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Cycle Length Constraints"));
  QTreeWidget* list = form->CycleLengthListView;
  ASSERT_EQ(list->topLevelItemCount(), 3);
  QHeaderView* header = list->header();
  EXPECT_EQ(header->logicalIndex(0), int(TCycleLengthForm::ciClearance));
  EXPECT_EQ(header->logicalIndex(3), int(TCycleLengthForm::ciIntersection));
  EXPECT_EQ(header->logicalIndex(4), int(TCycleLengthForm::ciDiagram));

  const QString naName = Node(0, 2)->IntersectionParameters->NameOfIntAndID();
  const QString busyName = Node(0, 3)->IntersectionParameters->NameOfIntAndID();
  auto rowOf = [&](const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (list->topLevelItem(i)->text(TCycleLengthForm::ciIntersection) == name) return i;
    return -1;
  };
  ASSERT_GE(rowOf(naName), 0);
  EXPECT_EQ(list->topLevelItem(rowOf(naName))->text(TCycleLengthForm::ciCriticalVC), QStringLiteral("(n/a)"));
  // Ascending by the critical cycle: "(n/a)" (stored -1) first, the busy one last.
  list->sortByColumn(TCycleLengthForm::ciCriticalVC, Qt::AscendingOrder);
  EXPECT_EQ(rowOf(naName), 0);
  EXPECT_EQ(rowOf(busyName), 2);
  list->sortByColumn(TCycleLengthForm::ciCriticalVC, Qt::DescendingOrder);
  EXPECT_EQ(rowOf(naName), 2);
  EXPECT_EQ(rowOf(busyName), 0);

  QPointer<TCycleLengthForm> guard(form);
  form->accept();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(guard.isNull());
}

// Without intersections the list is empty and keeps its designed column order.
TEST_F(NetworkParametersTest, ConstraintsListWithoutIntersections) {
  samplenet::ClearDocument();
  TCycleLengthForm form;
  EXPECT_EQ(form.CycleLengthListView->topLevelItemCount(), 0);
  EXPECT_EQ(form.CycleLengthListView->header()->logicalIndex(0), int(TCycleLengthForm::ciIntersection));
}

// Directional weights -------------------------------------------------------

TEST(DirectionalWeights, ForwardPercentageRule) {
  struct Case {
    double forward, reverse, expected;
  };
  for (const Case& c : {Case{0, 0, 50}, Case{0, 100, 0}, Case{100, 0, 100}, Case{37.5, 62.5, 37.5}})
    EXPECT_DOUBLE_EQ(ForwardPercentage(c.forward, c.reverse), c.expected) << c.forward << " " << c.reverse;
}

TEST(DirectionalWeights, SummaryOfTheCheckedRows) {
  const std::vector<double> shares{40, 10, 50, 30, 20};
  auto percentile = [](int p) { return p / 5 + 1; };                     // its summary item
  EXPECT_DOUBLE_EQ(SummarizeForwardWeight(shares, 0), 30);               // average
  EXPECT_DOUBLE_EQ(SummarizeForwardWeight(shares, percentile(50)), 30);  // median
  EXPECT_DOUBLE_EQ(SummarizeForwardWeight(shares, percentile(25)), 20);
  EXPECT_DOUBLE_EQ(SummarizeForwardWeight(shares, percentile(0)), 10);    // minimum
  EXPECT_DOUBLE_EQ(SummarizeForwardWeight(shares, percentile(100)), 50);  // maximum
  EXPECT_DOUBLE_EQ(SummarizeForwardWeight({70}, 0), 70);
  // Nothing checked: even weights, whatever the summary.
  for (int item : {0, percentile(5), percentile(100)}) EXPECT_DOUBLE_EQ(SummarizeForwardWeight({}, item), 50) << item;
  // Eleven rows at the 5th percentile: 10 x 1 / 20 = 0.5 rounds up to index 1.
  std::vector<double> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(i * 10);
  EXPECT_DOUBLE_EQ(SummarizeForwardWeight(eleven, percentile(5)), 10);
}
