/*
 * Exercises timing-plan switching, the zoom box, the window caption, the status panels and the
 * tracking of open views through Google Test, with recording fakes in place of the user interface.
 * The fakes write short entries into a shared Log or into vectors, so a test can compare whole
 * call sequences instead of single results. ActiveViewsTest resets the global document and undo
 * list around each test and routes undo steps and caption updates into the log of the switcher
 * made last. AddPlanTest adds two intersections with known volumes on top of it, and ViewsTest
 * adds two diagrams and a fake host. Document state is global, so a test sets its plans before it
 * switches, and a view must be activated or focused before the queries can find it.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "documents/UndoChangeTimingPlan.h"
#include "documents/UndoList.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "shell/ActiveViews.h"
#include "shell/ActiveViewsWidgets.h"

#include <QLabel>
#include <QMenu>
#include "tools/SampleNetwork.h"

namespace {

using Log = std::vector<std::string>;

// Writes name.can, name.before@N and name.after@N, where N is the document's current plan at the
// moment of the call. The number shows on which side of the index change a call came. The log is
// held by reference and must outlive the selector.
class FakeSelector : public ITimingPlanSelector {
 public:
  FakeSelector(std::string name, Log& log, bool allow = true) : name_(std::move(name)), log_(log), allow_(allow) {}
  bool CanChangeTimingPlan() override {
    // Logged before the answer is returned, so a refusing selector leaves a trace too and a test
    // can see who was asked last.
    log_.push_back(name_ + ".can");
    return allow_;
  }
  void BeforeTimingPlanChange() override {
    log_.push_back(name_ + ".before@" + std::to_string(Doc().NetworkStatic.CurrentTimingPlan));
  }
  void AfterTimingPlanChange() override {
    log_.push_back(name_ + ".after@" + std::to_string(Doc().NetworkStatic.CurrentTimingPlan));
  }

 private:
  std::string name_;
  Log& log_;
  bool allow_;
};

// Answers the add-plan question with a planted choice and keeps the question.
class PlannedPlanAnswer : public ITimingPlanQuestions {
 public:
  explicit PlannedPlanAnswer(TNewPlanVolumes a) : answer(a) {}
  TNewPlanVolumes AskNewPlanVolumes(const TAddTimingPlanQuestion& q) override {
    // The question is copied whole, so its texts can be checked after the click handler has
    // returned.
    asked = q;
    return answer;
  }
  TNewPlanVolumes answer;
  TAddTimingPlanQuestion asked;
};

// The main window's side of the views, recording what they ask of it.
class RecordingViewsHost : public IActiveViewsHost {
 public:
  bool hasActiveControl = true;
  // Stands for the view that holds the focus; null means that no view has it, which makes the
  // queries fall back on the recent list or on the first diagram.
  IActiveView* focused = nullptr;
  int hintsCancelled = 0;
  std::vector<TDiagramRoute*> raised;
  std::vector<TDiagramRoute*> selectionState;
  Log freeze;
  Log rebuilt;
  bool HasActiveControl() const override { return hasActiveControl; }
  IActiveView* ActiveControlView() const override { return focused; }
  void CancelTripLogInfoPoint() override { ++hintsCancelled; }
  void RebuildNetwork() override { rebuilt.push_back("network"); }
  // A trailing plus sign in the entry stands for the keep argument being true, here and for the
  // GPS artery refresh, so one string records both the call and its flag.
  void RebuildOutline(bool keep) override { rebuilt.push_back(keep ? "outline+" : "outline"); }
  void RefreshGPSViewArteries(bool keep) override { rebuilt.push_back(keep ? "gps+" : "gps"); }
  void BringToFore(TDiagramRoute& r) override { raised.push_back(&r); }
  // The route is dropped, so the log proves the pairing and order of freeze and thaw but not which
  // diagram was frozen.
  void FreezeDrawing(TDiagramRoute&, bool f) override { freeze.push_back(f ? "freeze" : "thaw"); }
  void SetIntersectionSelectionState(TDiagramRoute& r) override { selectionState.push_back(&r); }
};

// Counts what the zoom box is told.
class CountingZoomBoxView : public IZoomBoxView {
 public:
  int shown = 0;
  void ShowZoomBox(const ZoomBoxModel&) override { ++shown; }
};

// Records what the undo operation asks of the main window.
class RecordingMainForm : public IMainFormServices {
 public:
  // Pairs of plan index and undo flag. The call is recorded and not carried out, so executing an
  // undo step leaves the document's current plan as it was.
  std::vector<std::pair<int, bool>> switches;
  int intersectionButtons = 0;
  bool lastIntersectionEnable = false;
  int diagramButtons = 0;
  void SwitchToTimingPlan(int plan, bool undo) override { switches.emplace_back(plan, undo); }
  void EnableIntersectionButtons(bool enable) override {
    ++intersectionButtons;
    lastIntersectionEnable = enable;
  }
  void EnableDiagramButtons() override { ++diagramButtons; }
  // Where caption updates are logged (none: not logged).
  Log* captionLog = nullptr;
  void UpdateMainCaption() override {
    // Logged into the same list as the selectors' calls, so its place after them can be checked.
    if (captionLog) captionLog->push_back("caption");
  }
};

// Watches the real undo list through the change notifier instead of replacing it, so the tests see
// the steps exactly when the switcher adds them. The watch state starts at zero for each test
// because Google Test builds a new fixture object every time.
class ActiveViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samplenet::ClearDocument();
    // Emptied before the watch is connected, so that the list matches the starting value 0 of
    // undoCount_ and the first added step counts as growth.
    DocumentUndoList().Clear();
    // Each plan-switch step added to the document's list goes into the log
    // when it comes (the model's own edits may add theirs too).
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &undoWatch_, [this](DocumentChange what) {
      if (what != DocumentChange::UndoListChanged) return;
      const int count = DocumentUndoList().Count();
      const TUndoOperation* last = DocumentUndoList().GetLastOperation();
      // Growth of the count tells an added step from a removal or a clear, which raise the same
      // notice. The exact type test leaves out steps added by model edits, such as those made
      // while a plan is added or deleted.
      if (count > undoCount_ && last && typeid(*last) == typeid(TUndoChangeTimingPlan)) {
        if (undoLog_) undoLog_->push_back("undo");
        // The pointer is borrowed from the undo list and nothing in the tests deletes it, so it
        // should be used only while the list still holds the step.
        pushed.push_back(DocumentUndoList().GetLastOperation());
      }
      // Updated on shrinking as well. After a list of 2 is cleared, a new step gives count 1; with
      // the old value 2 still stored, 1 > 2 would be false and the step would be missed.
      undoCount_ = count;
    });
  }
  void TearDown() override {
    // Disconnected before the list is cleared, because by now the test's local Log is gone and
    // undoLog_ may still point to it.
    QObject::disconnect(&ChangeNotifier(), nullptr, &undoWatch_, nullptr);
    DocumentUndoList().Clear();
    samplenet::ClearDocument();
    // Removes a host that a test may have installed, since this setting is global and would
    // otherwise carry over into the next test.
    SetNetworkEditingHost(nullptr);
  }

  // A switcher whose undo steps and caption updates go into the log.
  TimingPlanSwitcher makeSwitcher(Log& log) {
    // Only the address is kept, here and in mainForm, so the log must live as long as switches are
    // made. A second call redirects both entries to the new log, which the tests that loop over
    // cases rely on.
    undoLog_ = &log;
    // Left at its defaults: the caption entries arrive through mainForm and the undo entries
    // through the notifier watch, not through this host.
    TimingPlanSwitchHost host;
    mainForm.captionLog = &log;
    return TimingPlanSwitcher(std::move(host));
  }

  // The plan-switch steps added to the document's undo list, oldest first.
  std::vector<TUndoOperation*> pushed;
  QObject undoWatch_;
  Log* undoLog_ = nullptr;
  int undoCount_ = 0;
  RecordingMainForm mainForm;
  // Must stay declared after mainForm. Members are built in declaration order and destroyed in
  // reverse, so the form exists for the whole time its address is in use here.
  ScopedMainFormServices mainFormScope{&mainForm};
};

// ---------------------------------------------------------------------------
// Zoom box

TEST_F(ActiveViewsTest, ZoomBoxHoldsToFitAndTheFortySixPercentages) {
  const QStringList expected = {
      "To Fit", "20%",   "25%",   "30%",   "35%",   "40%",   "45%",   "50%",   "55%",   "65%",   "75%",   "85%",
      "100%",   "115%",  "130%",  "150%",  "175%",  "200%",  "230%",  "265%",  "305%",  "350%",  "400%",  "450%",
      "550%",   "600%",  "700%",  "800%",  "900%",  "1050%", "1200%", "1400%", "1600%", "1850%", "2100%", "2450%",
      "2800%",  "3000%", "3500%", "4000%", "5000%", "5500%", "6500%", "7500%", "8500%", "9500%", "11000%"};
  ZoomBoxModel box;
  EXPECT_EQ(box.Items(), expected);
  // One fit entry plus 46 percentages, which makes 46 the last valid index; the lookups in the
  // next test use it as their upper edge.
  EXPECT_EQ(box.Count(), 47);
}

TEST_F(ActiveViewsTest, ZoomIndexAndScaleFactorOfEntries) {
  ZoomBoxModel box;
  // With fit set the answer is entry 0 whatever the factor is. Without it the factor must equal a
  // listed percentage exactly: 100 is found at 12, while 123 lies between 115 and 130 and gives -1
  // instead of a nearest entry.
  EXPECT_EQ(box.GetZoomIndex(true, 123), 0);
  EXPECT_EQ(box.GetZoomIndex(true, 100), 0) << "fit wins over the factor";
  EXPECT_EQ(box.GetZoomIndex(false, 123), -1);
  EXPECT_EQ(box.GetZoomIndex(false, 100), 12);
  EXPECT_EQ(box.GetZoomIndex(false, 20), 1);
  EXPECT_EQ(box.GetZoomIndex(false, 11000), 46);
  EXPECT_EQ(box.GetZoomIndex(false, 0), -1) << "0 is not a percentage of the list";

  // Index 0 and indexes outside 0..46 all mean fit, and the factor then keeps the caller's value.
  // For index 47 the result is fit = true and factor still 77; for index 12 it is fit = false and
  // factor 100.
  struct Case {
    int index;
    bool fit;
    int factor;  // starts at 77
  } cases[] = {{0, true, 77}, {-1, true, 77}, {47, true, 77}, {1000, true, 77}, {12, false, 100}, {46, false, 11000}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that never writes the flag fails the
    // check.
    bool fit = !c.fit;
    int factor = 77;
    box.GetScaleFactor(c.index, fit, factor);
    EXPECT_EQ(fit, c.fit) << c.index;
    EXPECT_EQ(factor, c.factor) << c.index;
  }
}

// ---------------------------------------------------------------------------
// Timing-plan switching

TEST_F(ActiveViewsTest, SwitchAsksAllThenPushesUndoThenBeforeIndexAfterCaption) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}, {"Night", 80}});
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  FakeSelector a("A", log), b("B", log);
  switcher.RegisterSelector(&a);
  switcher.RegisterSelector(&b);
  switcher.RegisterSelector(&a);  // registering twice keeps one place
  // Preset to true so that the switch can be seen to clear it; the refusal test uses the same
  // preset to show that it stays set.
  Doc().DocumentSaved = true;

  EXPECT_TRUE(switcher.SwitchToTimingPlan(2, true));
  // The whole protocol in one line: questions first, since a refusal must come before anything
  // changes; then the undo step; then the before calls, which still see plan 0; then the after
  // calls, which see plan 2; the caption last. A appears once per round despite its two
  // registrations.
  EXPECT_EQ(log, (Log{"A.can", "B.can", "undo", "A.before@0", "B.before@0", "A.after@2", "B.after@2", "caption"}));
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 2);
  EXPECT_FALSE(Doc().DocumentSaved);

  // The undo operation remembers plan 0 and has the main window switch back
  // without a new undo operation.
  ASSERT_EQ(pushed.size(), 1u);
  auto* undo = dynamic_cast<TUndoChangeTimingPlan*>(pushed[0]);
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->SaveTimingPlan, 0);
  EXPECT_EQ(undo->GetMenuCaption(), "Switch Timing Plan");
  // Runs against the recording main form, so the request for plan 0 is noted but not carried out.
  // The document stays on plan 2, which is why the next round logs before@2.
  EXPECT_TRUE(undo->Execute());
  EXPECT_EQ(mainForm.switches, (std::vector<std::pair<int, bool>>{{0, false}}));

  // Without the undo flag nothing is pushed.
  log.clear();
  EXPECT_TRUE(switcher.SwitchToTimingPlan(1, false));
  EXPECT_EQ(log, (Log{"A.can", "B.can", "A.before@2", "B.before@2", "A.after@1", "B.after@1", "caption"}));
}

TEST_F(ActiveViewsTest, RefusedSwitchChangesNothing) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}});
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  FakeSelector a("A", log), refusing("R", log, false), c("C", log);
  switcher.RegisterSelector(&a);
  switcher.RegisterSelector(&refusing);
  switcher.RegisterSelector(&c);
  Doc().DocumentSaved = true;

  EXPECT_FALSE(switcher.SwitchToTimingPlan(1, true));
  // C is registered after R and is missing from the log, so asking stops at R. The absence of
  // before entries also shows that A, which had agreed, is not told about a change that never
  // happens.
  EXPECT_EQ(log, (Log{"A.can", "R.can"})) << "the first refusal ends the questions";
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 0);
  EXPECT_TRUE(Doc().DocumentSaved);
  EXPECT_TRUE(pushed.empty());
}

// A switch is told on the notifier once it is made, after the selectors and
// the caption; a refused switch or one to the current plan tells nothing.
TEST_F(ActiveViewsTest, AMadeSwitchIsNoticedAndARefusedOneIsNot) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}});
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  FakeSelector a("A", log);
  switcher.RegisterSelector(&a);
  QObject window;
  // Uses a local QObject as context, so the connection ends with it and the lambda cannot run
  // after the local log is gone.
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::TimingPlanChanged, &window, [&](TimingPlanChange what) {
    log.push_back((what == TimingPlanChange::Selected ? "selected@" : "other@") +
                  std::to_string(Doc().NetworkStatic.CurrentTimingPlan));
  });
  EXPECT_TRUE(switcher.SwitchToTimingPlan(1, false));
  EXPECT_EQ(log, (Log{"A.can", "A.before@0", "A.after@1", "caption", "selected@1"}));

  log.clear();
  // Plan 1 is already current, so this call returns before asking and leaves no entry. The two
  // entries checked below come from the later call for plan 0, which R refuses.
  EXPECT_FALSE(switcher.SwitchToTimingPlan(1, false));
  FakeSelector refusing("R", log, false);
  switcher.RegisterSelector(&refusing);
  EXPECT_FALSE(switcher.SwitchToTimingPlan(0, false));
  EXPECT_EQ(log, (Log{"A.can", "R.can"}));
}

TEST_F(ActiveViewsTest, SwitchToTheCurrentOrAMissingPlanDoesNothing) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}});
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  // With two plans the valid range is 0..1 and 1 is current. The other values lie just below, just
  // above and far above the range. They are rejected because the current index is valid; from an
  // invalid one the target is clamped instead.
  for (int plan : {1, -1, 2, 100}) {
    Log log;
    TimingPlanSwitcher switcher = makeSwitcher(log);
    FakeSelector a("A", log);
    switcher.RegisterSelector(&a);
    EXPECT_FALSE(switcher.SwitchToTimingPlan(plan, true)) << plan;
    EXPECT_TRUE(log.empty()) << plan;
    EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1) << plan;
  }
  EXPECT_TRUE(pushed.empty());
}

TEST_F(ActiveViewsTest, UnregisteredSelectorIsNotAskedAndOneClosingDuringTheSwitchIsNotCalledAgain) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}});
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  FakeSelector gone("G", log), b("B", log);
  // A selector that closes another while it is told about the change.
  class Closer : public FakeSelector {
   public:
    Closer(Log& log, TimingPlanSwitcher& s, ITimingPlanSelector* victim) : FakeSelector("X", log), s_(s), v_(victim) {}
    void BeforeTimingPlanChange() override {
      // The base call logs first, so X.before@0 is in the log before the victim is removed.
      FakeSelector::BeforeTimingPlanChange();
      s_.UnregisterSelector(v_);
    }
    TimingPlanSwitcher& s_;
    ITimingPlanSelector* v_;
  } closer(log, switcher, &b);
  switcher.RegisterSelector(&gone);
  switcher.RegisterSelector(&closer);
  switcher.RegisterSelector(&b);
  switcher.UnregisterSelector(&gone);
  EXPECT_TRUE(switcher.SwitchToTimingPlan(1, false));
  // B is still registered when the questions are asked, so B.can appears. X then removes it before
  // its turn in the before round, and it gets neither of the two later calls. The switcher
  // therefore has to cope with its list changing while it walks it, or it could call a view that
  // has already closed.
  EXPECT_EQ(log, (Log{"X.can", "B.can", "X.before@0", "X.after@1", "caption"}));
}

TEST_F(ActiveViewsTest, UndoOfASwitchToAPlanThatNoLongerExistsDoesNothing) {
  samplenet::SetTimingPlans({{"AM", 100}});
  // Plan 3 is out of range with a single plan. The step checks this itself, returns false and does
  // not call the main window.
  TUndoChangeTimingPlan undo(3);
  EXPECT_FALSE(undo.Execute());
  EXPECT_TRUE(mainForm.switches.empty());
}

TEST_F(ActiveViewsTest, PreviousAndNextPlan) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}, {"Night", 80}});
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  EXPECT_FALSE(switcher.CanSelectPreviousPlan());
  EXPECT_TRUE(switcher.CanSelectNextPlan());
  // At plan 0 there is nothing before it, so the call has no effect and does not wrap around to
  // the last plan. The same holds for the third call of SelectNextPlan at plan 2.
  switcher.SelectPreviousPlan();
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 0);
  switcher.SelectNextPlan();
  switcher.SelectNextPlan();
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 2);
  EXPECT_FALSE(switcher.CanSelectNextPlan());
  switcher.SelectNextPlan();
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 2);
  // The path is 0 to 1 to 2, which gives two steps; the calls made at either end add none.
  EXPECT_EQ(pushed.size(), 2u) << "Prev and Next are undoable";
}

TEST_F(ActiveViewsTest, DeletingThePlanSwitchesToThePlanNowAtItsIndexOrTheNewLast) {
  // The index is kept if it still exists and otherwise becomes the new last one. Deleting index 2
  // of 3 leaves indexes 0..1, so 1 is taken, which is PM; deleting index 1 keeps 1, which now
  // holds Night; deleting index 0 keeps 0, which now holds PM.
  struct Case {
    int current;
    int expectedIndex;
    const char* expectedName;
  } cases[] = {{2, 1, "PM"}, {1, 1, "Night"}, {0, 0, "PM"}};
  for (const Case& c : cases) {
    samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}, {"Night", 80}});
    Doc().NetworkStatic.CurrentTimingPlan = c.current;
    RecordingMessageSink sink;
    // The question is answered from this list, so the click runs without a dialog.
    sink.answers = {mrYes};
    ScopedMessageSink scope(&sink);
    Log log;
    TimingPlanSwitcher switcher = makeSwitcher(log);
    FakeSelector a("A", log);
    switcher.RegisterSelector(&a);

    EXPECT_TRUE(switcher.DeleteTimingPlanClick());
    ASSERT_EQ(Doc().timingPlanCount(), 2);
    EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, c.expectedIndex) << c.current;
    EXPECT_EQ(Doc().currentTimingPlan().TimingPlanName.get(), c.expectedName) << c.current;
    EXPECT_EQ(log.back(), "caption");
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].type, mtConfirmation);
    EXPECT_EQ(sink.asked[0].helpContext, 241);
    EXPECT_EQ(sink.asked[0].buttons, mbYesNo | btn(mbHelp));
  }
}

TEST_F(ActiveViewsTest, DeletePlanQuestionAndItsRefusal) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM Peak", 119.6f}});
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  RecordingMessageSink sink;
  sink.answers = {mrNo};
  ScopedMessageSink scope(&sink);
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  EXPECT_FALSE(switcher.DeleteTimingPlanClick());
  ASSERT_EQ(sink.asked.size(), 1u);
  // The number shown is the index plus one, so index 1 reads as #2. The cycle length is shown in
  // whole seconds: 119.6 becomes 120.
  EXPECT_EQ(sink.asked[0].text, "Are you sure you want to delete timing plan #2, \"PM Peak (120 sec)\"?");
  EXPECT_EQ(Doc().timingPlanCount(), 2);
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1);

  // The only plan is never offered for deletion.
  samplenet::SetTimingPlans({{"AM", 100}});
  Doc().NetworkStatic.CurrentTimingPlan = 0;
  EXPECT_FALSE(switcher.DeleteTimingPlanClick());
  // Still the one question from the first click: with a single plan the handler returns before it
  // asks, so the document cannot end up without a plan.
  EXPECT_EQ(sink.asked.size(), 1u);
}

TEST_F(ActiveViewsTest, DeletingAPlanLeavesAValidIndexEvenWhenAViewRefuses) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}, {"Night", 80}});
  Doc().NetworkStatic.CurrentTimingPlan = 2;
  RecordingMessageSink sink;
  sink.answers = {mrYes};
  ScopedMessageSink scope(&sink);
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  FakeSelector refusing("R", log, false);
  switcher.RegisterSelector(&refusing);

  EXPECT_TRUE(switcher.DeleteTimingPlanClick());
  // Index 2 is gone after the deletion and the last remaining plan has index 1. The refusing view
  // cannot hold this back, because staying would leave an index that names no plan.
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1);
  // The views still learn of the new plan; they are not asked.
  EXPECT_EQ(log, (Log{"R.before@-1", "R.after@1", "caption"}));
}

TEST_F(ActiveViewsTest, ForcedSwitchFromAnIndexNamingNoPlanTakesTheNearestPlan) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}});
  // The valid range is 0..1, so 5 is pulled down to 1 and -3 up to 0. Target 0 is taken as it is.
  // The current index is set to -1 again on each pass, since only an index that names no plan
  // leads to this path.
  for (auto [target, expected] : {std::pair{5, 1}, std::pair{-3, 0}, std::pair{0, 0}}) {
    Doc().NetworkStatic.CurrentTimingPlan = -1;
    Log log;
    TimingPlanSwitcher switcher = makeSwitcher(log);
    EXPECT_TRUE(switcher.SwitchToTimingPlan(target, true));
    EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, expected) << target;
  }
  EXPECT_TRUE(pushed.empty()) << "no undo operation back to a plan that does not exist";
}

// Provides one diagram with two intersections and non-zero values in every lane group of plan 0,
// so that copied and cleared values can be told apart. The plan has to be set before the
// intersections are added, because their data for plan 0 is filled in right after.
class AddPlanTest : public ActiveViewsTest {
 protected:
  void SetUp() override {
    ActiveViewsTest::SetUp();
    samplenet::SetTimingPlans({{"AM", 100}});
    TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Main"), East);
    for (int i = 0; i < 2; ++i) {
      TIntersectionParameters& p = samplenet::AddIntersection(route, QStringLiteral("X"), i + 1, 500, 35, 30);
      for (auto& approach : p.TimingPlan[0].ApproachData)
        for (auto& g : approach.LaneGroupData) {
          g.Volume = 400;
          g.ConflictingPeds = 30;
          g.ParkingManeuvers = 5;
          g.Buses = 2;
          // Set to a value other than the cleared ones, to show later that clearing leaves this
          // field alone.
          g.PeakHourFactor = 0.9f;
        }
    }
  }

  // Calls f on every lane group of every intersection in plan.
  template <class F>
  void eachGroup(int plan, F f) {
    // Walks the first diagram along its links of index 0 until the null at the end. The plan index
    // is not checked, so a caller must name a plan that the intersections already have.
    for (IntersectionLink* n = Diagrams().At(0)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (auto& approach : n->IntersectionParameters->TimingPlan[size_t(plan)].ApproachData)
        for (auto& g : approach.LaneGroupData) f(g);
  }
};

TEST_F(AddPlanTest, ClearChoiceZeroesTheNewPlansVolumesOnlyAndMakesItCurrent) {
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  PlannedPlanAnswer answer(TNewPlanVolumes::Clear);
  // Without a planted answer the choice between copying, clearing and cancelling would have no
  // source in the test.
  switcher.SetQuestions(&answer);
  EXPECT_TRUE(switcher.AddTimingPlanClick());
  const TAddTimingPlanQuestion& asked = answer.asked;
  EXPECT_EQ(
      asked.CopyChoice,
      "Copy the traffic volumes.\nDuplicate the traffic volumes from the current timing plan #1, \"AM (100 sec)\".");
  EXPECT_EQ(asked.HelpContext, 241);

  ASSERT_EQ(Doc().timingPlanCount(), 2);
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1);
  // The new plan is a copy of the current one, name included, and goes to the end of the list:
  // with one plan present it gets index 1 and becomes current.
  EXPECT_EQ(Doc().currentTimingPlan().TimingPlanName.get(), "Copy of AM");
  EXPECT_EQ(log.back(), "caption");
  int groups = 0;
  eachGroup(1, [&](const TLaneGroupTimingPlanRecord& g) {
    ++groups;
    EXPECT_EQ(g.Volume, 0);
    EXPECT_EQ(g.ConflictingPeds, 0);
    EXPECT_EQ(g.ParkingManeuvers, 0.0f);
    EXPECT_EQ(g.Buses, 0.0f);
    EXPECT_EQ(g.PeakHourFactor, 0.9f) << "only the four values are cleared";
  });
  // Two intersections with four approaches of three lane groups each, so 24. Counting matters
  // because the checks inside the lambda would pass unnoticed if the walk visited nothing.
  EXPECT_EQ(groups, 2 * 4 * 3);
  // The source plan must keep its values, which shows that the new plan has its own copy of the
  // data.
  eachGroup(0, [](const TLaneGroupTimingPlanRecord& g) {
    EXPECT_EQ(g.Volume, 400);
    EXPECT_EQ(g.ConflictingPeds, 30);
    EXPECT_EQ(g.ParkingManeuvers, 5.0f);
    EXPECT_EQ(g.Buses, 2.0f);
  });
  Doc().DocumentFileName = QStringLiteral("/data/Main St.Dgm");
  // This form takes the file name and the current plan from the document, so it also shows that
  // the added plan has become the current one.
  EXPECT_EQ(MainCaption(QStringLiteral("Corvanta")), "Corvanta [Main St.Dgm] - Copy of AM");
}

TEST_F(AddPlanTest, CopyKeepsVolumesCancelAddsNothingAndARefusedSwitchStillSetsTheNewPlan) {
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  PlannedPlanAnswer answer(TNewPlanVolumes::Cancel);
  switcher.SetQuestions(&answer);
  // Cancel is answered before anything is added, so the plan count stays at 1 and the later
  // numbers start from there.
  EXPECT_FALSE(switcher.AddTimingPlanClick());
  EXPECT_EQ(Doc().timingPlanCount(), 1);

  answer.answer = TNewPlanVolumes::Copy;
  EXPECT_TRUE(switcher.AddTimingPlanClick());
  eachGroup(1, [](const TLaneGroupTimingPlanRecord& g) { EXPECT_EQ(g.Volume, 400); });

  // A view refusing the switch: the plan is added but stays not current; the
  // clear choice still applies to it.
  FakeSelector refusing("R", log, false);
  switcher.RegisterSelector(&refusing);
  answer.answer = TNewPlanVolumes::Clear;
  EXPECT_TRUE(switcher.AddTimingPlanClick());
  EXPECT_EQ(Doc().timingPlanCount(), 3);
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1);
  // The new plan has index 2 while the current one is still 1. Clearing has to address the new
  // plan by its own index; clearing the current plan would wipe the 400 in plan 1, which the next
  // check rules out.
  eachGroup(2, [](const TLaneGroupTimingPlanRecord& g) { EXPECT_EQ(g.Volume, 0); });
  eachGroup(1, [](const TLaneGroupTimingPlanRecord& g) { EXPECT_EQ(g.Volume, 400); });
}

TEST_F(AddPlanTest, PopupMenuEntries) {
  using E = TTimingPlanMenuEntry;
  // Builds the entries anew on each call, so the same lambda can be used after the plans or
  // diagrams have changed.
  auto kinds = [] {
    std::vector<E::Kind> k;
    for (const E& e : TimingPlanMenuEntries()) k.push_back(e.EntryKind);
    return k;
  };
  EXPECT_EQ(kinds(), (std::vector<E::Kind>{E::Plan, E::Separator, E::AddPlan}));
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}});
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  const auto entries = TimingPlanMenuEntries();
  // The delete entry appears once there is a second plan, in line with the click handler, which
  // does not offer the only plan for deletion.
  EXPECT_EQ(kinds(), (std::vector<E::Kind>{E::Plan, E::Plan, E::Separator, E::AddPlan, E::DeletePlan}));
  EXPECT_FALSE(entries[0].Checked);
  EXPECT_TRUE(entries[1].Checked);
  // The tag is the index of the plan, counted from 0, and not the number shown to the user.
  EXPECT_EQ(entries[1].Tag, 1);
  EXPECT_EQ(entries[1].Hint, "Switch to this timing plan");
  EXPECT_EQ(entries[4].Caption, "Delete Current Timing Plan...");
  Diagrams().Clear();
  EXPECT_EQ(kinds(), (std::vector<E::Kind>{E::Plan, E::Plan})) << "no add or delete without diagrams";
}

// ---------------------------------------------------------------------------
// Caption and status bar

TEST_F(ActiveViewsTest, MainCaption) {
  // The path is cut after the last separator, and both slash styles are accepted whatever platform
  // runs the test. The plan name is added only when the plan count is above 1, so the third case
  // omits it. With an empty file name the brackets disappear as well.
  EXPECT_EQ(MainCaption("Corvanta", "/home/u/plans/Main St.Dgm", 2, "PM Peak"), "Corvanta [Main St.Dgm] - PM Peak");
  EXPECT_EQ(MainCaption("Corvanta", "C:\\Plans\\Main St.Dgm", 2, "PM Peak"), "Corvanta [Main St.Dgm] - PM Peak");
  EXPECT_EQ(MainCaption("Corvanta", "Main St.Dgm", 1, "PM Peak"), "Corvanta [Main St.Dgm]");
  EXPECT_EQ(MainCaption("Corvanta", "", 3, "AM"), "Corvanta - AM");
}

TEST_F(ActiveViewsTest, PositionPanelsGrowKeepAndReturnToTheirDesignWidth) {
  // Design 350 / 70 / 80, border 1, status bar 18 high: the Y panel needs
  // text + 2 + 24.
  const StatusPanelWidths design{{350, 70, 80}};
  // Short texts: both fit their design widths.
  StatusPanelWidths w = PositionPanelWidths(design, 70, 80, 40, 40, 1, 18);
  // X needs 40 + 2 = 42 and Y needs 40 + 26 = 66, which fit in 70 and 80.
  EXPECT_EQ(w.Width[0], 350);
  EXPECT_EQ(w.Width[1], 70);
  EXPECT_EQ(w.Width[2], 80);
  // X needs 90, Y needs 60 + 26 = 86: both grow, panel 0 gives up 20 + 6.
  w = PositionPanelWidths(design, 70, 80, 88, 60, 1, 18);
  EXPECT_EQ(w.Width[1], 90);
  EXPECT_EQ(w.Width[2], 86);
  // 350 - 20 - 6 = 324. The three widths add up to 500 before and after, so panel 0 absorbs every
  // change of the other two.
  EXPECT_EQ(w.Width[0], 324);
  // Slightly shorter texts that still need more than the design: no shrink.
  w = PositionPanelWidths(w, 70, 80, 80, 58, 1, 18);
  // X now needs 80 + 2 = 82 and Y needs 58 + 26 = 84. Both are still above 70 and 80, so the grown
  // widths stay, which keeps the panels from jittering as the position text changes length.
  EXPECT_EQ(w.Width[1], 90);
  EXPECT_EQ(w.Width[2], 86);
  EXPECT_EQ(w.Width[0], 324);
  // Design widths suffice again: back to them, panel 0 takes its room back.
  w = PositionPanelWidths(w, 70, 80, 20, 20, 1, 18);
  // The needs are 22 and 46, so both panels return to design width and panel 0 gets 20 + 6 back:
  // 324 + 26 = 350.
  EXPECT_EQ(w.Width[0], 350);
  EXPECT_EQ(w.Width[1], 70);
  EXPECT_EQ(w.Width[2], 80);
}

// ---------------------------------------------------------------------------
// Views, focus and the zoom box

class FakeView : public IActiveView {
 public:
  // The diagram may be left null, which stands for a view without a selection or a window whose
  // diagram is gone.
  FakeView(TViewKind kind, TDiagramRoute* diagram = nullptr) : kind(kind), diagram(diagram) {}
  TViewKind ViewKind() const override { return kind; }
  bool IsViewVisible() const override { return visible; }
  bool IsViewMinimized() const override { return minimized; }
  TDiagramRoute* ViewDiagram() const override { return diagram; }
  bool IntersectionSelectionState() const override { return intersectionState; }
  IntersectionLink* SelectedIntersection() const override { return selected; }
  void SetScaleFactorFromMainWindow(int index, bool arbitrary) override { zoomCalls.emplace_back(index, arbitrary); }

  TViewKind kind;
  TDiagramRoute* diagram;
  bool visible = true;
  bool minimized = false;
  bool intersectionState = false;
  IntersectionLink* selected = nullptr;
  std::vector<std::pair<int, bool>> zoomCalls;
};

// Adds the zoom interface to the fake, which a plain FakeView lacks, so a test can offer the zoom
// box a view it can read a factor from and one it cannot.
class ZoomableView : public FakeView, public IZoomable {
 public:
  using FakeView::FakeView;
  int GetScalingFactor() const override { return factor; }
  void SetScalingFactor(int v) override { factor = v; }
  bool GetScaleToFit() const override { return fit; }
  void SetScaleToFit(bool v) override { fit = v; }
  int factor = 100;
  bool fit = false;
};

// Diagram One holds A and B and diagram Two holds C and D, in that order. Several expectations
// depend on there being two diagrams, since some fallbacks apply only when a single one exists.
class ViewsTest : public ActiveViewsTest {
 protected:
  void SetUp() override {
    ActiveViewsTest::SetUp();
    d1 = samplenet::AddDiagram(QStringLiteral("One"), East);
    samplenet::AddIntersection(d1, QStringLiteral("A"), 1, 0, 35, 30);
    samplenet::AddIntersection(d1, QStringLiteral("B"), 2, 500, 35, 30);
    d2 = samplenet::AddDiagram(QStringLiteral("Two"), North);
    samplenet::AddIntersection(d2, QStringLiteral("C"), 3, 0, 35, 30);
    samplenet::AddIntersection(d2, QStringLiteral("D"), 4, 500, 35, 30);
    views.SetHost(&host);
  }
  TDiagramRoute* d1 = nullptr;
  TDiagramRoute* d2 = nullptr;
  RecordingViewsHost host;
  // These references are aliases for the host's fields, so an assignment in a test changes what
  // the host answers. They have to be declared after host, to which they are bound.
  bool& hasActiveControl = host.hasActiveControl;
  IActiveView*& focused = host.focused;
  ActiveViews views;
};

TEST_F(ViewsTest, ActiveFormsAreMostRecentFirstWithoutDuplicates) {
  FakeView a(TViewKind::DiagramWindow, d1), b(TViewKind::NetworkView), c(TViewKind::Outline);
  views.NotifyActiveFormList(&a, afActivate);
  views.NotifyActiveFormList(&b, afActivate);
  views.NotifyActiveFormList(&c, afActivate);
  views.NotifyActiveFormList(&a, afActivate);
  // Activating a again moves it to the front instead of adding it twice: a, b, c, a gives a, c, b.
  EXPECT_EQ(views.ActiveForms(), (std::vector<IActiveView*>{&a, &c, &b}));
  views.NotifyActiveFormList(&c, afDeactivate);
  EXPECT_EQ(views.ActiveForms(), (std::vector<IActiveView*>{&a, &b}));
  b.visible = false;  // a hidden view is only removed
  views.NotifyActiveFormList(&b, afActivate);
  EXPECT_EQ(views.ActiveForms(), (std::vector<IActiveView*>{&a}));
  // A null view is ignored and leaves the list as it was.
  views.NotifyActiveFormList(nullptr, afActivate);
  EXPECT_EQ(views.ActiveForms().size(), 1u);
}

TEST_F(ViewsTest, TopControlsInKindOrderAndTheActiveOne) {
  FakeView outline(TViewKind::Outline), net(TViewKind::NetworkView), w1(TViewKind::DiagramWindow, d1),
      plot(TViewKind::TripLogPlot), w2(TViewKind::DiagramWindow, d2), gps(TViewKind::GPSView),
      table(TViewKind::TripLogDetailTable), report(TViewKind::TravelTimeReport);
  for (IActiveView* v : std::vector<IActiveView*>{&outline, &net, &w1, &plot, &w2, &gps, &table, &report})
    views.RegisterView(v);
  // Sorted by kind, not by registration: outline was registered first and comes last. Within one
  // kind the order of registration holds, so w1 stays before w2.
  EXPECT_EQ(views.GetTopControls(),
            (std::vector<IActiveView*>{&w1, &w2, &plot, &report, &table, &net, &gps, &outline}));

  // No focused view: the most recent visible, non-minimized one.
  views.NotifyActiveFormList(&w1, afActivate);
  views.NotifyActiveFormList(&plot, afActivate);
  plot.minimized = true;
  // The plot was activated last but is minimized, so the search goes on to w1. A focused view, set
  // next, goes before the recent list.
  EXPECT_EQ(views.GetActiveTopControl(), &w1);
  focused = &net;
  EXPECT_EQ(views.GetActiveTopControl(), &net);
  hasActiveControl = false;
  // Without an active control the answer is null even though net is still set as focused, so this
  // check comes before the focus.
  EXPECT_EQ(views.GetActiveTopControl(), nullptr);

  views.UnregisterView(&w1);
  focused = nullptr;
  hasActiveControl = true;
  // Only the plot remains in the recent list, and it is minimized.
  EXPECT_EQ(views.GetActiveTopControl(), nullptr) << "a closed view leaves the list";
}

TEST_F(ViewsTest, FocusDiagramByActiveView) {
  FakeView w2(TViewKind::DiagramWindow, d2), netSel(TViewKind::NetworkView, d2), netNone(TViewKind::NetworkView),
      outline(TViewKind::Outline, d2), plot(TViewKind::TripLogPlot, d2), stale(TViewKind::DiagramWindow);
  // With nilOK a network view without a selection, or a window without a diagram, yields null, so
  // that the caller can see that nothing was chosen. Without it the first diagram stands in. A
  // view of an unrelated kind gives the first diagram even if it carries another one, as the plot
  // with d2 shows.
  struct Case {
    const char* name;
    IActiveView* active;
    bool nilOK;
    TDiagramRoute* expected;
  } cases[] = {
      {"diagram window", &w2, true, d2},
      {"network view with a selection", &netSel, true, d2},
      {"outline", &outline, true, d2},
      {"other view: the first diagram", &plot, true, d1},
      {"no view: the first diagram", nullptr, true, d1},
      {"network view without selection, NilOK, two diagrams", &netNone, true, nullptr},
      {"network view without selection: the first diagram", &netNone, false, d1},
      {"window whose diagram is gone, NilOK", &stale, true, nullptr},
  };
  for (const Case& c : cases) {
    focused = c.active;
    EXPECT_EQ(views.GetFocusDiagram(c.nilOK), c.expected) << c.name;
  }

  // Without a focused choice, the most recent diagram window is taken.
  focused = &netNone;
  FakeView w2b(TViewKind::DiagramWindow, d2);
  views.NotifyActiveFormList(&w2b, afActivate);
  // The focused network view has no selection, so the recent window's diagram d2 is preferred to
  // the first diagram d1.
  EXPECT_EQ(views.GetFocusDiagram(false), d2);
}

TEST_F(ViewsTest, FocusDiagramWithOneDiagramAndNoView) {
  // Removes the diagram at index 1, which is d2, and leaves One as the only diagram.
  Diagrams().Take(1);
  FakeView netNone(TViewKind::NetworkView);
  focused = &netNone;
  EXPECT_EQ(views.GetFocusDiagram(true), d1) << "one diagram is no guess";
  focused = nullptr;
  EXPECT_EQ(views.GetFocusDiagram(true), d1);
  Diagrams().Clear();
  // With no diagrams left there is nothing to fall back on, so null comes back even with nilOK
  // false; callers have to handle it in both modes.
  EXPECT_EQ(views.GetFocusDiagram(false), nullptr);
}

TEST_F(ViewsTest, FocusIntersectionByActiveView) {
  IntersectionLink* a = d1->FirstIntersect[0];
  IntersectionLink* b = a->NextIntersect[0];
  IntersectionLink* c = d2->FirstIntersect[0];
  FakeView window(TViewKind::DiagramWindow, d1), net(TViewKind::NetworkView), outline(TViewKind::Outline),
      plot(TViewKind::TripLogPlot);
  net.selected = c;
  outline.selected = c;

  // A diagram window takes its answer from the diagram's own selection list, and only while it is
  // in the intersection state and exactly one entry is selected.
  d1->SelectedIntersects = {a};
  focused = &window;
  EXPECT_EQ(views.GetFocusIntersection(), nullptr) << "window not in the intersection state";
  window.intersectionState = true;
  EXPECT_EQ(views.GetFocusIntersection(), a);
  d1->SelectedIntersects = {a, b};
  EXPECT_EQ(views.GetFocusIntersection(), nullptr) << "two selected";

  focused = &outline;
  // The outline's selection counts without the intersection state, whereas the network view must
  // be in that state before the same c is returned.
  EXPECT_EQ(views.GetFocusIntersection(), c);
  focused = &net;
  EXPECT_EQ(views.GetFocusIntersection(), nullptr);
  net.intersectionState = true;
  EXPECT_EQ(views.GetFocusIntersection(), c);
  focused = &plot;
  EXPECT_EQ(views.GetFocusIntersection(), nullptr);

  // No active view: only one diagram with one selected intersection counts.
  focused = nullptr;
  d1->SelectedIntersects = {a};
  EXPECT_EQ(views.GetFocusIntersection(), nullptr) << "two diagrams";
  Diagrams().Take(1);
  // With d2 gone, the single selected intersection of the only diagram is unambiguous.
  EXPECT_EQ(views.GetFocusIntersection(), a);
}

TEST_F(ViewsTest, ActiveDiagramChangeKeepsOrClearsTheActiveDiagramWindowAndSetsTheZoomBox) {
  CountingZoomBoxView zoomBox;
  views.SetZoomBoxView(&zoomBox);
  // References to the live counters, so the totals checked further down include the calls made in
  // between.
  const int& zoomChanges = zoomBox.shown;
  const int& hintsCancelled = host.hintsCancelled;
  ZoomableView window(TViewKind::DiagramWindow, d1), net(TViewKind::NetworkView);
  FakeView plot(TViewKind::TripLogPlot), outline(TViewKind::Outline);
  window.factor = 150;
  window.intersectionState = true;

  views.ActiveDiagramChange(&window);
  EXPECT_EQ(views.ActiveDiagramWindow(), &window);
  EXPECT_EQ(views.ActiveDiagram(), d1);
  EXPECT_EQ(views.ZoomBox().ItemIndex, 15) << "150 %";
  EXPECT_TRUE(views.ZoomBox().Enabled);
  EXPECT_TRUE(mainForm.lastIntersectionEnable);
  EXPECT_EQ(views.ActiveForms().front(), &window);

  views.ActiveDiagramChange(&plot);
  // The window and its diagram survive a move to the trip-log plot, while the network view and the
  // outline, activated later, clear them.
  EXPECT_EQ(views.ActiveDiagramWindow(), &window) << "the trip-log plot keeps it";
  EXPECT_EQ(views.ActiveDiagram(), d1);
  EXPECT_FALSE(views.ZoomBox().Enabled);
  EXPECT_FALSE(mainForm.lastIntersectionEnable);

  net.factor = 123;  // set with the mouse: no entry
  views.ActiveDiagramChange(&net);
  EXPECT_EQ(views.ActiveDiagramWindow(), nullptr);
  EXPECT_EQ(views.ActiveDiagram(), nullptr);
  EXPECT_EQ(views.ZoomBox().ItemIndex, -1);
  EXPECT_TRUE(views.ZoomBox().Enabled);

  views.ActiveDiagramChange(&window);
  views.ActiveDiagramChange(&outline);
  EXPECT_EQ(views.ActiveDiagramWindow(), nullptr);

  net.fit = true;
  views.ActiveDiagramChange(&net);
  EXPECT_EQ(views.ZoomBox().ItemIndex, 0);
  // Six activations so far: window, plot, net, window, outline, net. The zoom box, the hint and
  // both button groups are updated once for each, including those that leave the zoom box
  // disabled.
  EXPECT_EQ(zoomChanges, 6);
  EXPECT_EQ(hintsCancelled, 6);
  EXPECT_EQ(mainForm.intersectionButtons, 6);
  EXPECT_EQ(mainForm.diagramButtons, 6);

  // A hidden view is not listed and changes neither the window nor the zoom.
  views.ActiveDiagramChange(&window);
  ZoomableView hidden(TViewKind::NetworkView);
  hidden.visible = false;
  views.ActiveDiagramChange(&hidden);
  EXPECT_EQ(views.ActiveDiagramWindow(), &window);
  // The activation of the window just before had enabled the box, so it is the call for the hidden
  // view that disables it, although the active window stays.
  EXPECT_FALSE(views.ZoomBox().Enabled);
  EXPECT_EQ(views.ActiveForms().front(), &window);

  // Forgetting a diagram that is not the active one has no effect; forgetting d1 drops the window
  // along with it, so no pointer to the removed diagram is kept.
  views.ForgetActiveDiagram(d2);
  EXPECT_EQ(views.ActiveDiagram(), d1);
  views.ForgetActiveDiagram(d1);
  EXPECT_EQ(views.ActiveDiagramWindow(), nullptr);
  EXPECT_EQ(views.ActiveDiagram(), nullptr);
}

TEST_F(ViewsTest, ScaleBoxChangeReachesDiagramWindowsAndTheNetworkViewOnly) {
  ZoomableView window(TViewKind::DiagramWindow, d1), net(TViewKind::NetworkView);
  FakeView plot(TViewKind::TripLogPlot);
  views.ZoomBox().ItemIndex = 12;

  focused = &window;
  // Opening the list marks the next change as arbitrary. That change uses the mark up, so the
  // first call passes true and the second false, with the same index 12.
  views.ScaleBoxDropDown();
  views.ScaleBoxChange();  // a choice from the open list
  views.ScaleBoxChange();  // then a step of the closed box
  EXPECT_EQ(window.zoomCalls, (std::vector<std::pair<int, bool>>{{12, true}, {12, false}}));
  focused = &net;
  views.ScaleBoxChange();
  EXPECT_EQ(net.zoomCalls.size(), 1u);
  focused = &plot;
  views.ScaleBoxChange();
  EXPECT_TRUE(plot.zoomCalls.empty());
}

TEST_F(ViewsTest, ViewDiagramBringsEveryInstanceForwardAndSelectsTheIntersection) {
  // B of One and C of Two are the same intersection.
  IntersectionLink* b = d1->FirstIntersect[0]->NextIntersect[0];
  IntersectionLink* c = d2->FirstIntersect[0];
  // The record names the partner by diagram and intersection, counted from 1: B points to
  // intersection 1 of diagram 2, which is C, and C points back to intersection 2 of diagram 1,
  // which is B.
  b->Link(LTEverything) = MakeLinkRecord(2, 1);
  c->Link(LTEverything) = MakeLinkRecord(1, 2);
  // Raised because the links were written directly into the model.
  Doc().IntersectionLinksChanged = true;
  std::vector<TDiagramRoute*>& raised = host.raised;
  const std::vector<TDiagramRoute*>& selectionState = host.selectionState;
  const Log& freeze = host.freeze;
  d1->SelectedIntersects = {d1->FirstIntersect[0]};

  views.ViewDiagram(d1, b, true);
  // The requested diagram comes first and the one reached over the link follows. The selection
  // changes only in d1, where b replaces A, and the drawing is frozen and released once around it.
  EXPECT_EQ(raised, (std::vector<TDiagramRoute*>{d1, d2}));
  EXPECT_EQ(d1->SelectedIntersects, (std::vector<IntersectionLink*>{b}));
  EXPECT_EQ(selectionState, (std::vector<TDiagramRoute*>{d1}));
  EXPECT_EQ(freeze, (Log{"freeze", "thaw"}));

  raised.clear();
  views.ViewDiagram(d1, b, false);
  // With the last argument false the link is not followed, so d2 stays where it is.
  EXPECT_EQ(raised, (std::vector<TDiagramRoute*>{d1}));
  raised.clear();
  views.ViewDiagram(d2, nullptr, true);
  // Without an intersection there is no link to follow, so the flag makes no difference and
  // nothing gets selected.
  EXPECT_EQ(raised, (std::vector<TDiagramRoute*>{d2}));
  EXPECT_TRUE(d2->SelectedIntersects.empty());
}

TEST_F(ViewsTest, DiagramOrIntersectionsChangeRebuildsTheOpenViews) {
  const Log& log = host.rebuilt;
  views.DiagramOrIntersectionsChange(false, true);
  views.DiagramOrIntersectionsChange(true, false);
  // The first call gives three entries, with the second argument passed on as keep. The second
  // call, with (true, false), leaves out the outline and refreshes the GPS arteries without keep.
  EXPECT_EQ(log, (Log{"network", "outline+", "gps+", "network", "gps"}));
}

TEST_F(ViewsTest, ZoomBoxWidgetMirrorsTheModelAndPassesTheChoiceToTheView) {
  TZoomComboBox box;
  QLabel label;
  BindZoomBox(views, &box, &label);
  EXPECT_EQ(box.count(), 47);
  EXPECT_EQ(box.itemText(0), "To Fit");
  // The percentage is stored as item data, so it can be read without parsing the text: entry 12
  // gives 100.
  EXPECT_EQ(box.itemData(12).toInt(), 100);
  EXPECT_EQ(label.text(), "Zoom: ");
  // Disabled until a view that can be zoomed becomes active.
  EXPECT_FALSE(box.isEnabled());

  ZoomableView window(TViewKind::DiagramWindow, d1);
  window.factor = 150;
  views.ActiveDiagramChange(&window);
  EXPECT_EQ(box.currentIndex(), 15);
  EXPECT_TRUE(box.isEnabled());
  EXPECT_TRUE(label.isEnabled());

  focused = &window;
  // Qt emits this signal for a choice by the user and not when the index is set from code, so
  // mirroring the model into the widget does not come back as a zoom request.
  emit box.activated(12);
  EXPECT_EQ(window.zoomCalls, (std::vector<std::pair<int, bool>>{{12, true}}));
  // The mark has been used up by the choice, so a following step of the closed box would be passed
  // on as not arbitrary.
  EXPECT_FALSE(views.ZoomBox().IsScaleBoxArbitraryChange);
}

TEST_F(ViewsTest, TimingPlanMenuSwitchesWithUndo) {
  samplenet::SetTimingPlans({{"AM", 100}, {"PM", 120}});
  for (TDiagramRoute* r : {d1, d2})
    for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      n->IntersectionParameters->TimingPlan.resize(2);
  Log log;
  TimingPlanSwitcher switcher = makeSwitcher(log);
  QMenu menu;
  FillTimingPlanMenu(&menu, switcher);
  const QList<QAction*> actions = menu.actions();
  ASSERT_EQ(actions.size(), 5);  // two plans, separator, add, delete
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_TRUE(actions[2]->isSeparator());
  // The menu entry goes through the switcher with the undo flag set, which is why exactly one step
  // is found afterwards.
  actions[1]->trigger();
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 1);
  EXPECT_EQ(pushed.size(), 1u);
}

}  // namespace
