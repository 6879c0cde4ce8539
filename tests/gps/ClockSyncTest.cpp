#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QTimeEdit>

#include "GpsAppTestSupport.h"
#include "GpsTestSupport.h"
#include "appbase/ChangeNotifier.h"
#include "gps/ClockSynchronisation.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/CycleLengths.h"
#include "model/Diagrams.h"
#include "model/LocalTimeZones.h"
#include "model/MovementNames.h"
#include "model/VoVars.h"
#include "platform/Registry.h"
#include "tools/SampleNetwork.h"

using namespace gpsapp;

namespace {

TDateTime ClockUtcAt(int y, int mo, int d, int h, int mi, int s) {
  return UtcToDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()));
}

class ClockFakeReceiver : public FakeReceiver {
 public:
  void FixArrivedAt(const QDateTime& pcUtc) { FSystemTimeAtCurrentUTC = SystemTimeFromUtc(pcUtc); }
};

class ClockSync : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  GpsStateGuard guard;
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  gpstest::FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  void SetUp() override { samplenet::BuildSampleNetwork(); }
  void TearDown() override {
    delete TGPSStatusForm::Instance;
    samplenet::ClearDocument();
  }
  TNetworkTimingPlanRecord& Plan() { return Doc().currentTimingPlan(); }
};

}  // namespace

// Cycle 80 s, begin-through offset 30 %, a = 20 %, b = 10 %: p = 40 %, so a
// click at 12:00:00 is a cycle start 32 s before it.
TEST(ClockSyncArithmetic, WorkedExample) {
  const TDateTime t = CycleReferenceBefore(ClockUtcAt(2026, 6, 15, 12, 0, 0), 80, 30, 20, 10);
  EXPECT_EQ(DateTimeToUtc(t), QDateTime(QDate(2026, 6, 15), QTime(11, 59, 28), QTimeZone::utc()));
  // p is brought into [0, 100): 30 + 5 - 60 = -25 -> 75 % of 80 s = 60 s.
  EXPECT_EQ(DateTimeToUtc(CycleReferenceBefore(ClockUtcAt(2026, 6, 15, 12, 0, 0), 80, 30, 5, 60)),
            QDateTime(QDate(2026, 6, 15), QTime(11, 59, 0), QTimeZone::utc()));
  EXPECT_EQ(DefaultSynchDate(QDate(2026, 12, 13)), ClockUtcAt(2025, 1, 1, 0, 0, 0));
}

// GPS time carried forward to the click when a receiver tracks; else the PC clock.
TEST_F(ClockSync, ClickTimeUsesTrackingGpsTimeCarriedForward) {
  ClockFakeReceiver r;
  r.utc = ClockUtcAt(2026, 6, 15, 12, 0, 0);
  r.FixArrivedAt(QDateTime(QDate(2026, 6, 15), QTime(11, 59, 50), QTimeZone::utc()));  // PC 10 s slow
  clock.now = QDateTime(QDate(2026, 6, 15), QTime(11, 59, 52, 500), QTimeZone::utc());
  r.SetState(GSTracking);
  EXPECT_EQ(DateTimeToUtc(SynchronizationClickTime(&r)),
            QDateTime(QDate(2026, 6, 15), QTime(12, 0, 2, 500), QTimeZone::utc()));
  r.SetState(GSSearchingForFix);
  EXPECT_EQ(DateTimeToUtc(SynchronizationClickTime(&r)), clock.now);
  EXPECT_EQ(DateTimeToUtc(SynchronizationClickTime(nullptr)), clock.now);
  EXPECT_TRUE(clock.setTo.empty()) << "synchronising never sets the computer's clock";
}

// A receiver whose week number rolled over: its date taken back by 1024
// weeks gives the click; a date no rollover explains leaves the PC clock.
TEST_F(ClockSync, ClickTimeFromAReceiverWithRolledOverDates) {
  const QDateTime pcAtFix(QDate(2026, 6, 15), QTime(11, 59, 50), QTimeZone::utc());  // PC 10 s slow
  clock.now = QDateTime(QDate(2026, 6, 15), QTime(11, 59, 52, 500), QTimeZone::utc());
  const struct {
    const char* what;
    TDateTime receiver;
    QDateTime click;
  } cases[] = {
      {"one rollover", ClockUtcAt(2026, 6, 15, 12, 0, 0) - 7168,
       QDateTime(QDate(2026, 6, 15), QTime(12, 0, 2, 500), QTimeZone::utc())},
      {"two rollovers", ClockUtcAt(2026, 6, 15, 12, 0, 0) - 2 * 7168,
       QDateTime(QDate(2026, 6, 15), QTime(12, 0, 2, 500), QTimeZone::utc())},
      {"30 Apr 2000", ClockUtcAt(2000, 4, 30, 12, 0, 0), clock.now},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClockFakeReceiver r;
    r.utc = c.receiver;
    r.FixArrivedAt(pcAtFix);
    r.SetState(GSTracking);
    EXPECT_EQ(DateTimeToUtc(SynchronizationClickTime(&r)), c.click);
  }
}

// On the sample artery the click is worked back with the intersection's own
// offsets; the diagrams see the new cycle start.
TEST_F(ClockSync, ClickIsWorkedBackToTheZeroOffsetPoint) {
  TNetworkTimingPlanRecord& plan = Plan();
  plan.SynchedDiagram = 0;
  plan.SynchedIntersection = 1;
  plan.SynchedMovement = LeftTurn;
  plan.SynchedStartPhase = SPYellow;
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = IntersectPointer(0, 2);
  const TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  const TIntersectTimingPlanRecord& timing = *CurrentPlanOf(node);
  const ArtOrientationIndex right = GetOrientationOfRightAt(route->ArterialParameters, st);
  ASSERT_TRUE(IsCompassOrientation(right));
  plan.SynchedArtOrientation = OppositeOrientation[right];  // the left-bound direction
  double a = 0, b = 0;
  ASSERT_TRUE(
      GetMovementOffset(route->ArterialParameters, st, timing, plan.CycleLength, SPYellow, DILeft, LeftTurn, a));
  ASSERT_TRUE(GetMovementOffset(route->ArterialParameters, st, timing, plan.CycleLength, SPGreen, DIRight, Through, b));
  const double cycle = GetLocalCycleLength(route->ArterialParameters, st, timing, plan.CycleLength);
  const double begin = BeginThroughOffset(route->ArterialParameters, st, timing, plan.CycleLength, DIRight, true);

  const TDateTime click = ClockUtcAt(2026, 6, 15, 12, 0, 0);
  TDateTime stored = 0;
  Doc().DocumentSaved = true;
  ASSERT_TRUE(SynchronizeClocksAt(click, stored));
  EXPECT_DOUBLE_EQ(stored, CycleReferenceBefore(click, cycle, begin, a, b));
  EXPECT_LT(stored, click);
  EXPECT_GT(stored, click - cycle / 86400.0);
  EXPECT_DOUBLE_EQ(plan.SynchedDateTime, stored);
  EXPECT_FALSE(Doc().DocumentSaved);
  EXPECT_TRUE(sink.asked.empty());
}

// A movement the intersection does not run: the user is told and the click
// itself becomes the zero-offset point.
TEST_F(ClockSync, MissingMovementFallsBackToTheClick) {
  Plan().SynchedDiagram = 0;
  Plan().SynchedIntersection = 0;
  Plan().SynchedMovement = LagLeftTurn;
  Plan().SynchedArtOrientation = GetOrientationOfRightAt(Diagrams().At(0)->ArterialParameters,
                                                         IntersectPointer(0, 1)->IntersectionParameters->Static);
  const TDateTime click = ClockUtcAt(2026, 6, 15, 12, 0, 0);
  TDateTime stored = 0;
  ASSERT_TRUE(SynchronizeClocksAt(click, stored));
  EXPECT_EQ(stored, click);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("There is no "))) << qPrintable(sink.asked[0].text);
  EXPECT_TRUE(sink.asked[0].text.contains(Diagrams().At(0)->GetCaption()));
  EXPECT_EQ(sink.asked[0].helpContext, kClocksHelpContext);
}

// An artery without a compass orientation cannot be synchronised: nothing is stored.
TEST_F(ClockSync, ArteryWithoutCompassOrientationStoresNothing) {
  TDiagramRoute* route = Diagrams().At(0);
  route->ArterialParameters.ArterialWide.OrientationOfRight = OrRight;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    n->IntersectionParameters->Static.IntersectionWide.LocalOrientationOfRight = OrRight;
  Plan().SynchedDiagram = 0;
  Plan().SynchedDateTime = 0;
  TDateTime stored = 0;
  EXPECT_FALSE(SynchronizeClocksAt(ClockUtcAt(2026, 6, 15, 12, 0, 0), stored));
  EXPECT_EQ(Plan().SynchedDateTime, 0.0);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text,
            QStringLiteral("You must specify the arterial orientation (North, South, etc.) for %1 before you can "
                           "synchronize to the clock of a signal along that artery.")
                .arg(route->GetCaption()));
}

// Storing the page: plans still at the default target take the target, never the instant.
TEST_F(ClockSync, PlansAtTheDefaultTargetTakeTheTargetNotTheInstant) {
  ASSERT_GE(Doc().timingPlanCount(), 2);
  ASSERT_TRUE(IsSynchReferenceDefault(Doc().NetworkTimingPlan[1]));
  Doc().NetworkStatic.CurrentTimingPlan = 0;
  TSynchTarget target;
  target.Diagram = 1;
  target.Intersection = 2;
  target.StartPhase = SPGreen;
  target.Movement = LeftTurn;
  target.Orientation = East;
  const TDateTime instant = ClockUtcAt(2026, 6, 15, 11, 59, 28);
  StoreNetworkGPSParameters(target, instant);
  const TNetworkTimingPlanRecord& first = Doc().NetworkTimingPlan[0];
  const TNetworkTimingPlanRecord& second = Doc().NetworkTimingPlan[1];
  EXPECT_EQ(first.SynchedDateTime, instant);
  EXPECT_EQ(second.SynchedDiagram, 1);
  EXPECT_EQ(second.SynchedIntersection, 2);
  EXPECT_EQ(second.SynchedStartPhase, SPGreen);
  EXPECT_EQ(second.SynchedMovement, LeftTurn);
  EXPECT_EQ(second.SynchedArtOrientation, East);
  EXPECT_EQ(second.SynchedDateTime, 0.0);
}

// The Clocks page shows the plan's cycle start in local time, in every zone
// (11:59:28 UTC is 06:59:28 in New York in January), and lists the day's
// cycle starts.
TEST_F(ClockSync, PageShowsTheCycleStartInLocalTime) {
  const struct {
    const char* zone;
    QTime shown;
  } cases[] = {
      {"UTC", QTime(11, 59, 28)}, {"Europe/Berlin", QTime(12, 59, 28)}, {"America/New_York", QTime(6, 59, 28)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    localzones::ScopedTimeZone zone(c.zone);
    Plan().SynchedDateTime = ClockUtcAt(2026, 1, 15, 11, 59, 28);
    TGPSStatusForm form;
    EXPECT_EQ(form.SynchTime->time(), c.shown);
    EXPECT_EQ(form.SynchDate->date(), QDate(2026, 1, 15));
    EXPECT_EQ(form.DisplayedSynchDateTime, Plan().SynchedDateTime);
    EXPECT_EQ(form.CycleStartTimeListBox->count(), int(std::ceil(86400.0 / Plan().CycleLength)))
        << "one line per cycle of the day";
  }
}

// A diagram index beyond the list (the diagram was removed) resets to the first.
TEST_F(ClockSync, RemovedDiagramResetsTheChoiceToTheFirstArtery) {
  Plan().SynchedDiagram = 7;
  Plan().SynchedIntersection = 40;
  TGPSStatusForm form;
  EXPECT_EQ(Plan().SynchedDiagram, 0);
  EXPECT_EQ(Plan().SynchedIntersection, 0);
  EXPECT_EQ(form.SynchArtery->currentIndex(), 0);
  EXPECT_EQ(form.SynchArtery->count(), Diagrams().Count());
  EXPECT_EQ(form.SynchIntersection->currentIndex(), 0);
  EXPECT_TRUE(form.SynchronizeNowBtn->isEnabled());
}

// "Synchronize Now" through the page stores the instant and shows it.
TEST_F(ClockSync, SynchronizeNowButtonStoresAndShowsTheInstant) {
  clock.now = QDateTime(QDate(2026, 6, 15), QTime(12, 0, 0), QTimeZone::utc());
  TGPSStatusForm form;
  form.SynchIntersection->setCurrentIndex(1);
  form.SynchronizeNowBtn->click();
  EXPECT_NE(Plan().SynchedDateTime, 0.0);
  EXPECT_LE(Plan().SynchedDateTime, ClockUtcAt(2026, 6, 15, 12, 0, 0));
  EXPECT_EQ(Plan().SynchedIntersection, 1);
  EXPECT_EQ(form.DisplayedSynchDateTime, Plan().SynchedDateTime);
  EXPECT_EQ(form.SynchTime->time(), DateTimeToUtc(Plan().SynchedDateTime).time());
}

// A file opened while the page is shown: its diagrams are new objects, and
// one may be allocated where the shown one was freed. The page then shows
// and stores the opened plan's own artery, not the one the old selection
// points at. (The shown diagram moved to where the opened document has
// another stands in for such a reused address.)
TEST_F(ClockSync, OpenedDocumentShowsItsOwnArteryWhereAnAddressIsReused) {
  ASSERT_GE(Diagrams().Count(), 2);
  TGPSStatusForm form;
  ASSERT_EQ(form.SynchArtery->currentIndex(), 0);

  Diagrams().Move(0, 1);
  Plan().SynchedDiagram = 0;
  Plan().SynchedIntersection = 1;
  Plan().SynchedStartPhase = SPGreen;  // a target of its own, not the default
  emit ChangeNotifier().DocumentChanged(DocumentChange::Opened);
  EXPECT_EQ(form.SynchArtery->currentIndex(), 0);
  EXPECT_EQ(form.SynchArtery->currentText().toStdString(), Diagrams().At(0)->GetCaption().toStdString());
  EXPECT_EQ(form.SynchIntersection->currentIndex(), 1);

  // What a save stores (the writer asks the page first).
  form.GetNetworkGPSParameters(false);
  EXPECT_EQ(Plan().SynchedDiagram, 0);
  EXPECT_EQ(Plan().SynchedIntersection, 1);
  EXPECT_EQ(Plan().SynchedStartPhase, SPGreen);
}
