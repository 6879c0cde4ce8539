// Trip logs in the program: recording in an empty document, the offer of a
// new file that keeps the recording, and the diagram window's point
// commands with their undo steps on the main window's Edit > Undo.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "gps/GPSParameters.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "triplog/TripLogCollection.h"

namespace {

// Fixes of a vehicle driving north at 10 m/s, one a second.
class MainWindowTripFixes {
 public:
  TTripLogFix fix;
  MainWindowTripFixes() {
    fix.Latitude = 45.5 * M_PI / 180;
    fix.Longitude = -122.6 * M_PI / 180;
    fix.Altitude = 30;
    fix.Speed = 10;
    fix.UTC = 46188.5;
  }
  void Fixes(int n) {
    for (int i = 0; i < n; ++i) {
      TripLogCollection().UpdateGPSPosition(fix);
      fix.UTC += 1.0 / 86400;
      fix.Latitude += 10 / 6367000.0;
    }
  }
};

class TripLogMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    GPSConnection().SetToDefaults();
    GPSConnection().MakeSounds = 0;
  }
  void TearDown() override {
    TripLogCollection().Clear();
    startup.reset();
    SmallDialogModalRunner() = nullptr;
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetGPSParameters();
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  MainWindowTripFixes receiver;
};

}  // namespace

// Logging in a document without diagrams offers a new file; File New then
// makes a diagram to save into and keeps the trip log being recorded and the
// logging itself.
TEST_F(TripLogMainWindow, ANewFileOfferedWhileLoggingKeepsTheRecording) {
  startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir.path()));
  form = startup->MainForm.get();
  form->show();
  ASSERT_EQ(Diagrams().Count(), 0);
  SmallDialogModalRunner() = [](QDialog& d) {
    if (auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d)) dlg->TheNumber->setValue(3);
    return int(QDialog::Accepted);
  };
  TTripLogCollection& c = TripLogCollection();
  rec.answers = {mrYes};
  c.SetLoggingTrips(true);
  receiver.Fixes(3);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].helpContext, 81);
  EXPECT_EQ(Diagrams().Count(), 1);
  EXPECT_TRUE(c.LoggingTrips());
  ASSERT_EQ(c.GetTripLogCount(), 1);
  receiver.Fixes(5);
  c.SetLoggingTrips(false);
  ASSERT_EQ(c.GetTripLogCount(), 1);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), 8);
  EXPECT_EQ(c.GetTripLog(0)->Header.Name.get(), QStringLiteral("Trip #1"));

  // File New again, in a document that now has a diagram, empties it: the
  // trip logs go with it (after the question about the unsaved changes).
  rec.answers = {mrNo};
  form->findChild<QAction*>(QStringLiteral("FileNew"))->trigger();
  EXPECT_EQ(c.GetTripLogCount(), 0);
}

// Ctrl and Alt with the right button in a diagram window split the trip log
// at the selected point and disable it; Edit > Undo takes both back.
TEST_F(TripLogMainWindow, DiagramWindowSplitsAndDisablesTheSelectedPoint) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  TDiagramForm* window = nullptr;
  for (TDiagramForm* w : DiagramFormList())
    if (w->isVisible()) window = w;
  ASSERT_NE(window, nullptr);
  window->FormActivate();
  window->PaintNow();
  TDiagramEditor* editor = DiagramEditorOf(*window);
  ASSERT_NE(editor, nullptr);

  TTripLogCollection& c = TripLogCollection();
  c.StartTripLogDownload();
  receiver.fix.Importing = true;
  receiver.Fixes(10);
  receiver.fix.Importing = false;
  ASSERT_EQ(c.GetTripLog(0)->PointCount(), 10);
  QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));
  const QPoint inside = window->PaintBox()->rect().center();

  c.SelectedTripLogIndex = 0;
  c.SelectedTripLogPointIndex = 6;
  c.VeryCloseToSelectedTripLogPoint = true;
  rec.answers = {mrYes};
  editor->MousePress(Qt::RightButton, Qt::ControlModifier, inside);
  ASSERT_EQ(c.GetTripLogCount(), 2);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), 7);
  EXPECT_EQ(c.GetTripLog(1)->PointCount(), 4);
  EXPECT_EQ(form->UndoList->MenuCaption(), QStringLiteral("&Undo Split Trip Log"));
  // Edit > Undo follows the undo list when the program is idle.
  ASSERT_NE(undo, nullptr);
  QElapsedTimer waited;
  waited.start();
  while (!undo->isEnabled() && waited.elapsed() < 5000) QTest::qWait(20);
  ASSERT_TRUE(undo->isEnabled());
  EXPECT_EQ(undo->text(), QStringLiteral("&Undo Split Trip Log"));
  undo->trigger();
  ASSERT_EQ(c.GetTripLogCount(), 1);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), 10);

  c.SelectedTripLogIndex = 0;
  c.SelectedTripLogPointIndex = 3;
  c.VeryCloseToSelectedTripLogPoint = true;
  rec.answers = {mrYes};
  editor->MousePress(Qt::RightButton, Qt::AltModifier, inside);
  EXPECT_FALSE(c.GetTripLog(0)->IsPointValid(3));
  EXPECT_EQ(form->UndoList->MenuCaption(), QStringLiteral("&Undo Toggle Trip Log Points"));
  form->UndoList->UndoLastOperation();
  EXPECT_TRUE(c.GetTripLog(0)->IsPointValid(3));
}
