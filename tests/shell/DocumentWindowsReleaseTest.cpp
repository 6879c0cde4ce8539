// File > Close, File > Open and File > New through the real main window with
// every kind of window open that shows the document's data: trip-log plots,
// the travel time and delay report, a trip log's point table, the playback
// palette while it plays, the network view, the GPS view and the outline.
// The windows of the old document let go of it before it is freed: the ones
// made for its diagrams and trip logs close, the program's own views stay and
// draw the new document.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <deque>

#include "analysis/windows/TravelTimeAndDelayForm.h"
#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotsForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "diagram/Canvas.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileKinds.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DocumentCommands.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLogDetailsTableForm.h"
#include "shell/TripLogPlayer.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

class ReleaseFileChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    if (answers.empty()) return false;
    r.FileName = answers.front();
    r.FilterIndex = 1;
    answers.pop_front();
    return true;
  }
  std::deque<QString> answers;
};

class DocumentWindowsRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetTTandDOptions();
    SetFileChooser(&chooser);
    TestDialogs().OnAny([](QDialog& d) {
      if (dynamic_cast<TScrollableWarning*>(&d)) return int(QDialog::Accepted);
      if (auto* trips = dynamic_cast<TTripSelectionForm*>(&d)) {
        // The plots' and the report's choice of trip logs: all of them.
        trips->CheckAllBtn->click();
        trips->OKBtn->click();
        return trips->result();
      }
      if (auto* count = dynamic_cast<TNumOfIntersectsDlg*>(&d)) {
        count->TheNumber->setValue(3);
        return int(QDialog::Accepted);
      }
      return int(QDialog::Rejected);
    });
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1600, 1000), startup, form, "SampleTrips.Dgm"));
    second = dir.filePath(QStringLiteral("SecondTrips.Dgm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/SampleTrips.Dgm"), second));
  }
  void TearDown() override {
    SetPlaybackTripLog(nullptr);
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) delete p;
    for (TTravelTimeAndDelayForm* r : std::vector<TTravelTimeAndDelayForm*>(OpenTTandDReports())) delete r;
    TripLogCollection().Clear();
    startup.reset();
    TestDialogs().OffAny();
    SetFileChooser(nullptr);
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetTTandDOptions();
  }

  QAction* action(const char* name) const { return form->CommandSet->Action(QString::fromLatin1(name)); }
  void run(const char* name) {
    form->CommandSet->UpdateActions();
    QAction* a = action(name);
    ASSERT_NE(a, nullptr) << name;
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
    QApplication::processEvents();
  }

  // Focuses the first diagram's window.
  void focusFirstDiagram() {
    route = Diagrams().At(0);
    ASSERT_NE(route, nullptr);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    MainFormServices().SwitchToTimingPlan(0, false);
    QApplication::processEvents();
    ASSERT_EQ(form->Views.GetFocusDiagram(true), route);
  }

  // Right-clicks a point of a trip log shown in the current plan that lies
  // inside the diagram's frame: the pop-up's trip-log items act on it.
  void pointUnderTheMouse() {
    TTripLogCollection& c = TripLogCollection();
    int k = -1;
    for (int i = 0; i < c.GetTripLogCount() && k < 0; ++i)
      if (c.GetTripLog(i)->IsVisibleInTimingPlan(0)) k = i;
    ASSERT_GE(k, 0);
    TTripLog& log = *c.GetTripLog(k);
    log.SetSecondsFromCycleStartTime();
    const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
    const double shift = GetDiagramTimeShift(log, *route);
    QPoint at;
    bool found = false;
    for (int i = log.PointCount() / 3; i < log.PointCount() && !found; ++i) {
      if (!log.IsPointValid(i)) continue;
      TFullGPSCoordinates fix;
      log.GetFullGPSCoordinates(i, fix);
      fix.SecondsOffset = log.PointTime(i) * 86400 + shift;
      TGPSPositionMapping m;
      route->MapGPSCoordinates(route->FirstIntersect[0], fix, m);
      at = QPoint(m.MappedPoint.X, m.MappedPoint.Y);
      found = m.ClosestIntersect && frame.contains(at);
    }
    ASSERT_TRUE(found);
    ASSERT_TRUE(DiagramEditingShellInstalled());
    DiagramEditingShell().SelectTripLogPointAt(*window, at);
    ASSERT_EQ(c.SelectedTripLogIndex, k);
    ASSERT_TRUE(c.VeryCloseToSelectedTripLogPoint);
  }
  QAction* tripLogItem(const char* name) {
    form->DiagramPopup->DiagramPopupMenuPopup();
    for (QAction* a : form->DiagramPopup->TripLogMenu->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  }

  // Opens every kind of window that shows the document's data.
  void openEveryWindow() {
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
    ASSERT_NO_FATAL_FAILURE(focusFirstDiagram());
    // The views of the program stay open from one document to the next.
    if (!TNetworkView::NetworkView) ASSERT_NO_FATAL_FAILURE(run("ViewNetwork"));
    if (!TGPSStatusForm::Instance) ASSERT_NO_FATAL_FAILURE(run("ViewGPS"));
    if (!TDiagramOutlineDlg::Outline) ASSERT_NO_FATAL_FAILURE(run("ViewOutline"));
    ASSERT_NO_FATAL_FAILURE(focusFirstDiagram());
    ASSERT_NO_FATAL_FAILURE(run("ViewPlots"));
    ASSERT_FALSE(OpenTripLogPlots().empty());
    ASSERT_NO_FATAL_FAILURE(focusFirstDiagram());
    ASSERT_NO_FATAL_FAILURE(run("ViewTTandDReport"));
    ASSERT_EQ(OpenTTandDReports().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(focusFirstDiagram());
    ASSERT_NO_FATAL_FAILURE(pointUnderTheMouse());
    QAction* details = tripLogItem("ViewTripLogDetailsAction");
    ASSERT_TRUE(details && details->isEnabled());
    details->trigger();
    QApplication::processEvents();
    ASSERT_EQ(TTripLogDetailsTableForm::OpenTables().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(pointUnderTheMouse());
    QAction* play = tripLogItem("ViewTripLogPlaybackAction");
    ASSERT_TRUE(play && play->isEnabled());
    play->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(TripLogCollection().GetPlayingBackTrip());
    ASSERT_TRUE(MoviePlaybackForm() && MoviePlaybackForm()->isVisible());
    for (TPlotForm* p : OpenTripLogPlots()) plots.push_back(p);
    report = OpenTTandDReports().front();
    table = TTripLogDetailsTableForm::OpenTables().front();
    Doc().DocumentSaved = true;  // nothing to ask about
  }

  // What must hold once the old document is gone.
  void expectReleased(const char* command) {
    SCOPED_TRACE(command);
    QApplication::processEvents();
    for (const QPointer<TPlotForm>& p : plots) EXPECT_TRUE(p.isNull() || !p->isVisible());
    EXPECT_TRUE(OpenTripLogPlots().empty());
    EXPECT_TRUE(report.isNull() || !report->isVisible());
    EXPECT_TRUE(OpenTTandDReports().empty());
    EXPECT_TRUE(table.isNull() || !table->isVisible());
    EXPECT_TRUE(TTripLogDetailsTableForm::OpenTables().empty());
    EXPECT_FALSE(TripLogCollection().GetPlayingBackTrip());
    EXPECT_FALSE(TripLogPlaybackTimer().Timer.isActive());
    EXPECT_FALSE(MoviePlaybackForm()->isVisible());
    // The program's own views stay and draw what is there now.
    for (QDockWidget* view : std::initializer_list<QDockWidget*>{TNetworkView::NetworkView, TGPSStatusForm::Instance,
                                                                 TDiagramOutlineDlg::Outline}) {
      ASSERT_NE(view, nullptr);
      EXPECT_TRUE(view->isVisible());
      EXPECT_FALSE(view->grab().isNull());
    }
    EXPECT_FALSE(form->grab().isNull());
    plots.clear();
  }

  QTemporaryDir dir;
  QString second;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  ReleaseFileChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
  std::vector<QPointer<TPlotForm>> plots;
  QPointer<TTravelTimeAndDelayForm> report;
  QPointer<TTripLogDetailsTableForm> table;
};

}  // namespace

TEST_F(DocumentWindowsRelease, FileCloseWithEveryWindowOpen) {
  ASSERT_NO_FATAL_FAILURE(openEveryWindow());
  ASSERT_NO_FATAL_FAILURE(run("FileClose"));
  EXPECT_EQ(Diagrams().Count(), 0);
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  EXPECT_EQ(Doc().DocumentFileName, kNoNameDiagramFile);
  expectReleased("File > Close");
}

TEST_F(DocumentWindowsRelease, FileOpenWithEveryWindowOpen) {
  ASSERT_NO_FATAL_FAILURE(openEveryWindow());
  chooser.answers = {second};
  ASSERT_NO_FATAL_FAILURE(run("FileOpen"));
  EXPECT_EQ(Doc().DocumentFileName, second) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 4);
  expectReleased("File > Open");
  // The new document's windows open as the old ones did.
  ASSERT_NO_FATAL_FAILURE(openEveryWindow());
}

TEST_F(DocumentWindowsRelease, FileNewWithEveryWindowOpen) {
  ASSERT_NO_FATAL_FAILURE(openEveryWindow());
  ASSERT_NO_FATAL_FAILURE(run("FileNew"));
  EXPECT_EQ(Diagrams().Count(), 1);
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  expectReleased("File > New");
}

// Edit > Cut of the diagram the windows were made for: its plots and its
// report close, and the point table of a trip log that stays names no node
// of the diagram that went.
TEST_F(DocumentWindowsRelease, CutDiagramLetsItsWindowsGo) {
  ASSERT_NO_FATAL_FAILURE(openEveryWindow());
  ASSERT_GE(Diagrams().Count(), 2);
  TDiagramRoute* cut = route;
  QStringList goneNames, keptNames;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters)
        (Diagrams().At(d) == cut ? goneNames : keptNames) << n->IntersectionParameters->NameOfIntAndID();
  int namedBefore = 0;
  for (int row = 0; row < table->Model->rowCount(); ++row)
    for (int column : {tpcPrevNode, tpcNextNode})
      if (goneNames.contains(table->Model->CellText(row, column))) ++namedBefore;
  ASSERT_GT(namedBefore, 0);  // the table showed the cut diagram's nodes

  ASSERT_NO_FATAL_FAILURE(focusFirstDiagram());
  ASSERT_EQ(form->Views.GetFocusDiagram(true), cut);
  ASSERT_NO_FATAL_FAILURE(run("EditCutDiagram"));
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().IndexOf(cut), -1);
  for (const QPointer<TPlotForm>& p : plots) EXPECT_TRUE(p.isNull() || !p->isVisible());
  EXPECT_TRUE(OpenTripLogPlots().empty());
  EXPECT_TRUE(report.isNull() || !report->isVisible());
  EXPECT_TRUE(OpenTTandDReports().empty());
  ASSERT_FALSE(table.isNull());
  EXPECT_TRUE(table->isVisible());
  // The table holds no diagram the document no longer has: its cells are
  // computed from them whenever they are painted.
  for (TDiagramRoute* shown : table->Model->ShownDiagrams()) EXPECT_GE(Diagrams().IndexOf(shown), 0);
  for (int row = 0; row < table->Model->rowCount(); ++row)
    for (int column : {tpcPrevNode, tpcNextNode}) {
      const QString node = table->Model->CellText(row, column);
      EXPECT_TRUE(!goneNames.contains(node) || keptNames.contains(node)) << row << " " << node.toStdString();
    }
  EXPECT_FALSE(table->grab().isNull());
  plots.clear();
}
