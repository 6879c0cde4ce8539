// The trip-log dialogs through the real main window on the sample with
// recorded drives: the spurious-point filter (parameters, list, removal and
// undo) and the properties dialog (fields, cycle start choices, undo), in
// several time zones where local time is read.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <cstring>

#include "appbase/StreamRecords.h"
#include "diagram/Canvas.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/ShellServices.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLogDialogs.h"
#include "shell/TripLogFilterForm.h"
#include "shell/TripPropertiesForm.h"
#include "tests/common/DialogAnswers.h"
#include "tests/model/LocalTimeZones.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

class TripLogDialogs : public ::testing::TestWithParam<const char*>, protected localzones::InZone {
 protected:
  TripLogDialogs() : InZone(GetParam()) {}
  void SetUp() override {
    ResetForMainWindowTest();
    ResetTTandDOptions();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1600, 1000), startup, form, "SampleTrips.Dgm"));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    MainFormServices().SwitchToTimingPlan(0, false);
    QApplication::processEvents();
  }
  void TearDown() override {
    TestDialogs().OffAny();
    TripLogCollection().Clear();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetTTandDOptions();
  }
  QAction* action(const char* name) const { return form->CommandSet->Action(QString::fromLatin1(name)); }

  int VisibleTripLog() const {
    const TTripLogCollection& c = TripLogCollection();
    for (int i = 0; i < c.GetTripLogCount(); ++i)
      if (c.GetTripLog(i)->IsVisibleInTimingPlan(0)) return i;
    return -1;
  }

  // Right-clicks trip log k on the diagram, as the pop-up's items need.
  void PointAt(int k) {
    TTripLogCollection& c = TripLogCollection();
    TTripLog& log = *c.GetTripLog(k);
    log.SetSecondsFromCycleStartTime();
    const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
    const double shift = GetDiagramTimeShift(log, *route);
    for (int i = log.PointCount() / 3; i < log.PointCount(); ++i) {
      TFullGPSCoordinates fix;
      log.GetFullGPSCoordinates(i, fix);
      fix.SecondsOffset = log.PointTime(i) * 86400 + shift;
      TGPSPositionMapping m;
      route->MapGPSCoordinates(route->FirstIntersect[0], fix, m);
      const QPoint at(m.MappedPoint.X, m.MappedPoint.Y);
      if (!m.ClosestIntersect || !frame.contains(at)) continue;
      DiagramEditingShell().SelectTripLogPointAt(*window, at);
      ASSERT_EQ(c.SelectedTripLogIndex, k);
      return;
    }
    FAIL() << "no point of trip log " << k << " on the diagram";
  }
  QAction* TripLogItem(const char* name) {
    form->DiagramPopup->DiagramPopupMenuPopup();
    for (QAction* a : form->DiagramPopup->TripLogMenu->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  }

  // Moves Count points from the middle of a moving stretch of log 100 m
  // north; their indexes.
  std::vector<int> InjectJump(TTripLog& log, int Count) {
    for (int i = log.PointCount() / 2; i + Count + 2 < log.PointCount(); ++i) {
      bool moving = true;
      for (int j = i - 2; j < i + Count + 2; ++j) moving = moving && log.Points[size_t(j)].Speed > 5;
      if (!moving) continue;
      std::vector<int> out;
      for (int j = i; j < i + Count; ++j) {
        log.Points[size_t(j)].RelativeLatitude += float(100 / log.RadiusOfCurvatureInMeridian);
        out.push_back(j);
      }
      return out;
    }
    return {};
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
};

bool sameBytes(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

}  // namespace

// The parameters dialog shows the stored limits in the user's units and
// refuses a limit out of range with a message; after OK the list of a
// trip log with an injected run of jumps starts all checked, its Check and
// Uncheck All act on a selection of several rows or else on all, and the
// rows left checked are removed with one undo step that Edit > Undo takes
// back to identical points. The parameters are saved.
TEST_P(TripLogDialogs, FilterListsTheJumpsAndRemovesTheCheckedOnesInOneUndoStep) {
  TTripLog& log = *TripLogCollection().GetTripLog(VisibleTripLog());
  const std::vector<int> jumped = InjectJump(log, 3);
  ASSERT_EQ(jumped.size(), 3u);
  const TTripLogPointArray before = log.Points;
  const int undoBefore = DocumentUndoList().Count();

  const size_t toldBefore = rec.notified.size();
  int parameterRuns = 0, listRuns = 0;
  std::vector<int> listed;
  TestDialogs().OnAny([&](QDialog& d) -> int {
    if (auto* p = qobject_cast<TFilterForm*>(&d)) {
      ++parameterRuns;
      EXPECT_EQ(p->windowTitle(), QStringLiteral("Trip Log Filter Parameters"));
      EXPECT_EQ(p->NoteLabel->text(), QStringLiteral("(Note: 1 g = 21.9 mph/s)"));
      EXPECT_EQ(p->MaxAcceleration->text(), QStringLiteral("15"));
      EXPECT_EQ(p->MinDistance->text(), QStringLiteral("35"));
      EXPECT_TRUE(p->LastGoodPoint->isChecked());
      p->MaxAcceleration->setText(QStringLiteral("0.5"));
      p->accept();
      EXPECT_NE(p->result(), QDialog::Accepted);
      EXPECT_EQ(rec.notified.size(), toldBefore + 1);
      EXPECT_EQ(TTandDOptions().Record.MaxAcceleration, 15.0f);
      p->MaxAcceleration->setText(QStringLiteral("16.5"));
      p->accept();
      return p->result();
    }
    auto* list = qobject_cast<TTripLogFilterForm*>(&d);
    EXPECT_NE(list, nullptr);
    if (!list) return int(QDialog::Rejected);
    ++listRuns;
    EXPECT_EQ(list->windowTitle(), QStringLiteral("Filter Points from \"%1\"").arg(log.GetDisplayName()));
    for (const TBadPointRecord& b : list->BadPoints()) {
      listed.push_back(b.Index);
      EXPECT_TRUE(b.Condemned);
    }
    const int rows = int(list->BadPoints().size());
    // Two selected rows: only they change.
    QItemSelectionModel* s = list->PointsList->selectionModel();
    for (int r : {0, 1}) s->select(list->Sorted->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->UncheckAll();
    EXPECT_FALSE(list->BadPoints()[0].Condemned);
    EXPECT_FALSE(list->BadPoints()[1].Condemned);
    if (rows > 2) {
      EXPECT_TRUE(list->BadPoints()[2].Condemned);
    }
    // The selection highlights its points.
    EXPECT_EQ(log.HighlightedPoints.size(), 2u);
    // One selected row: every row.
    s->clearSelection();
    s->select(list->Sorted->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->CheckAll();
    EXPECT_TRUE(list->HasItemsChecked());
    for (const TBadPointRecord& b : list->BadPoints()) EXPECT_TRUE(b.Condemned);
    // The user keeps the first listed point.
    list->PointsList->model()->setData(list->Sorted->mapFromSource(list->Model->index(0, 0)), Qt::Unchecked,
                                       Qt::CheckStateRole);
    EXPECT_FALSE(list->BadPoints()[0].Condemned);
    // Shown, the list has room for its last column, Distance, whole.
    list->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(list));
    QHeaderView* header = list->PointsList->horizontalHeader();
    const int last = header->count() - 1;
    EXPECT_EQ(list->Model->headerData(last, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Distance"));
    EXPECT_LE(header->sectionViewportPosition(last) + header->sectionSize(last), list->PointsList->viewport()->width());
    list->accept();
    return list->result();
  });
  ASSERT_TRUE(FilterTripLogs({&log}));
  EXPECT_EQ(parameterRuns, 1);
  EXPECT_EQ(listRuns, 1);
  EXPECT_EQ(TTandDOptions().Record.MaxAcceleration, 16.5f);
  for (int j : jumped) EXPECT_NE(std::find(listed.begin(), listed.end(), j), listed.end()) << j;

  ASSERT_GE(listed.size(), 3u);
  EXPECT_EQ(log.PointCount(), int(before.size() - listed.size() + 1));
  EXPECT_TRUE(log.HighlightedPoints.empty());
  // The kept point is still there, at its time.
  bool keptThere = false;
  for (int i = 0; i < log.PointCount(); ++i)
    keptThere = keptThere || log.Points[size_t(i)].RelativeTime == before[size_t(listed[0])].RelativeTime;
  EXPECT_TRUE(keptThere);
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 1);

  action("EditUndo")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(log.Points.size(), before.size());
  EXPECT_TRUE(sameBytes(log.Points.data(), before.data(), before.size() * sizeof(TTripLogPoint)));

  // Saved: read back from the settings.
  ResetTTandDOptions();
  LoadTTandDOptions();
  EXPECT_EQ(TTandDOptions().Record.MaxAcceleration, 16.5f);

  // Cancelling the parameters runs nothing.
  TestDialogs().OnAny([&](QDialog& d) -> int {
    EXPECT_NE(qobject_cast<TFilterForm*>(&d), nullptr);
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(FilterTripLogs({&log}));
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore);
}

// The properties dialog from the diagram pop-up: a name of more than 63
// bytes is stored cut at a character boundary, type, period, time shift,
// colour override, coloured points and plans are stored, with one undo step
// that gives back the header, notes and plans byte for byte. A time shift
// out of range is refused with a message and stores nothing.
TEST_P(TripLogDialogs, PropertiesStoreTheFieldsWithOneUndoStep) {
  ASSERT_NO_FATAL_FAILURE(expectProcessFollowsTheZone());
  const int k = VisibleTripLog();
  ASSERT_NO_FATAL_FAILURE(PointAt(k));
  TTripLog& log = *TripLogCollection().GetTripLog(k);
  const TTripLogHeader header = log.Header;
  const QByteArray notes = log.Notes;
  const std::vector<int32_t> plans = log.MyApplicableTimingPlans.SelectedTimingPlans;
  const int undoBefore = DocumentUndoList().Count();
  const QString longName = QString(35, QChar(0x00E9));  // 70 bytes in UTF-8

  const size_t toldBefore = rec.notified.size();
  int runs = 0;
  TestDialogs().OnAny([&](QDialog& d) -> int {
    auto* p = qobject_cast<TTripPropertiesForm*>(&d);
    EXPECT_NE(p, nullptr);
    if (!p) return int(QDialog::Rejected);
    ++runs;
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Trip Log Properties"));
    EXPECT_EQ(p->NameEdit->text(), log.Header.Name.get());
    EXPECT_EQ(p->OriginLabel->text(), TripLogOriginText(log));
    p->TimeShift->setText(QStringLiteral("1200"));
    p->accept();
    EXPECT_NE(p->result(), QDialog::Accepted);
    EXPECT_EQ(rec.notified.size(), toldBefore + 1);
    EXPECT_EQ(DocumentUndoList().Count(), undoBefore);
    p->TimeShift->setText(QStringLiteral("-12.5"));
    p->NameEdit->setMaxLength(100);  // as if pasted past the edit's limit
    p->NameEdit->setText(longName);
    p->NotesEdit->setPlainText(QStringLiteral("Rain \u2614"));
    p->TypeGroup->button(TLATypical)->click();
    p->PeriodBox->setCurrentIndex(7);
    p->ColoredPoints->setChecked(true);
    p->OverrideColor->setChecked(true);
    p->SetChosenColor(0x00336699);
    p->VisibleGroup->button(TPSelected)->click();
    EXPECT_TRUE(p->PlanList->isEnabled());
    for (int i = 0; i < p->PlanList->count(); ++i)
      p->PlanList->item(i)->setCheckState(i == 1 ? Qt::Checked : Qt::Unchecked);
    p->accept();
    return p->result();
  });
  QAction* properties = TripLogItem("ViewTripLogPropertiesAction");
  ASSERT_NE(properties, nullptr);
  ASSERT_TRUE(properties->isEnabled());
  properties->trigger();
  QApplication::processEvents();
  ASSERT_EQ(runs, 1);
  EXPECT_EQ(log.Header.Name.get(), QString(31, QChar(0x00E9)));  // 62 bytes: no half character
  EXPECT_EQ(log.Notes, QStringLiteral("Rain \u2614").toUtf8());
  EXPECT_EQ(log.Header.TripLogType, TLATypical);
  EXPECT_EQ(log.Header.TripLogPeriod, 7);
  EXPECT_EQ(log.Header.TimeAdvance, -12.5f);
  EXPECT_EQ(log.Header.DisplayOptions, DOSpecialColor | DOSpeedColoredPoints);
  EXPECT_EQ(uint32_t(log.Header.SpecialColor), 0x00336699u);
  EXPECT_EQ(log.GetColor(), 0x00336699u);
  EXPECT_EQ(log.Header.IsVisibleInPlan, TPSelected);
  EXPECT_EQ(log.MyApplicableTimingPlans.SelectedTimingPlans, std::vector<int32_t>{1});
  EXPECT_FALSE(log.IsVisibleInTimingPlan(0));
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 1);

  action("EditUndo")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(sameBytes(&log.Header, &header, sizeof header));
  EXPECT_EQ(log.Notes, notes);
  EXPECT_EQ(log.MyApplicableTimingPlans.SelectedTimingPlans, plans);
}

// The cycle start list: "(not synched) (as recorded)" without a recorded
// start; a plan entry takes the plan's synchronised time; a custom time is
// the pickers' local time in UTC, and choosing "(as recorded)" after it
// turns the override off but keeps that time for the next "Custom time...".
TEST_P(TripLogDialogs, CycleStartChoicesKeepTheCustomTime) {
  ASSERT_NO_FATAL_FAILURE(expectProcessFollowsTheZone());
  TTripLog& log = *TripLogCollection().GetTripLog(VisibleTripLog());
  log.Header.RecordedStartCycleTime = 0;
  log.Header.OverrideStartCycleTime = 0;
  log.Header.EffStartCycleTime = 0;
  const int plans = Doc().timingPlanCount();
  ASSERT_GE(plans, 1);
  Doc().NetworkTimingPlan[0].SynchedDateTime = EncodeDateTime(2026, 3, 10, 13, 0, 0, 0);

  struct Step {
    int entry;  // -1: "Custom time..."
    QDateTime local;
  };
  const QDateTime custom(QDate(2026, 7, 4), QTime(8, 15, 30));
  std::vector<Step> steps = {{-1, custom}, {0, {}}, {1, {}}};
  size_t step = 0;
  TestDialogs().OnAny([&](QDialog& d) -> int {
    auto* p = qobject_cast<TTripPropertiesForm*>(&d);
    if (!p) return int(QDialog::Rejected);
    QComboBox* box = p->CycleStartBox;
    EXPECT_EQ(box->count(), plans + 2);
    EXPECT_EQ(box->itemText(0), QStringLiteral("(not synched) (as recorded)"));
    EXPECT_EQ(box->itemText(box->count() - 1), QStringLiteral("Custom time..."));
    EXPECT_TRUE(box->itemText(1).endsWith(QStringLiteral("- ") + Doc().NetworkTimingPlan[0].TimingPlanName.get() +
                                          QString::asprintf(" (%.0f sec)", Doc().NetworkTimingPlan[0].CycleLength)))
        << box->itemText(1).toStdString();
    if (step == 1) {
      // The custom time chosen before is selected and shown again.
      EXPECT_EQ(box->currentIndex(), box->count() - 1);
      EXPECT_EQ(QDateTime(p->CustomDate->date(), p->CustomTime->time()), custom);
    }
    const Step& s = steps[step++];
    box->setCurrentIndex(s.entry < 0 ? box->count() - 1 : s.entry);
    EXPECT_EQ(p->CustomDate->isEnabled(), s.entry < 0);
    if (s.entry < 0) {
      p->CustomDate->setDate(s.local.date());
      p->CustomTime->setTime(s.local.time());
    }
    p->accept();
    return p->result();
  });
  const TDateTime customUtc = localzones::toDateTime(custom.toUTC());
  ShowTripLogProperties(log);
  EXPECT_EQ(log.Header.OverrideStartCycleTime, 1);
  EXPECT_NEAR(log.Header.EffStartCycleTime, customUtc, 0.5 / 86400);
  ShowTripLogProperties(log);
  EXPECT_EQ(log.Header.OverrideStartCycleTime, 0);
  EXPECT_NEAR(log.Header.EffStartCycleTime, customUtc, 0.5 / 86400);
  ShowTripLogProperties(log);
  EXPECT_EQ(log.Header.OverrideStartCycleTime, 1);
  EXPECT_EQ(log.Header.EffStartCycleTime, Doc().NetworkTimingPlan[0].SynchedDateTime);
  EXPECT_EQ(step, 3u);
}

INSTANTIATE_TEST_SUITE_P(Zones, TripLogDialogs, ::testing::ValuesIn(localzones::kZones), localzones::zoneName);
