// Trip logs in the program: recording in an empty document, the offer of a
// new file that keeps the recording, and the diagram window's point
// commands with their undo steps on the main window's Edit > Undo.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/Canvas.h"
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
#include "tests/common/DialogAnswers.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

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
    TestDialogs().OffAny();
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
  TestDialogs().OnAny([](QDialog& d) {
    if (auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d)) dlg->TheNumber->setValue(3);
    return int(QDialog::Accepted);
  });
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
// at the point under the mouse and disable it; Edit > Undo takes both back.
TEST_F(TripLogMainWindow, DiagramWindowSplitsAndDisablesThePointUnderTheMouse) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  form->BringToFore(window);
  window->FormActivate();
  window->PaintNow();
  TDiagramEditor* editor = DiagramEditorOf(*window);
  ASSERT_NE(editor, nullptr);

  TTripLogCollection& c = TripLogCollection();
  ASSERT_EQ(c.GetTripLogCount(), 4);
  TTripLog& log = *c.GetTripLog(0);
  const int count = log.PointCount();
  // Where an enabled point of the first trip log lies in the window.
  auto pointAt = [&](int from, int& index) {
    log.SetSecondsFromCycleStartTime();
    const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
    for (index = from; index < log.PointCount(); ++index) {
      if (!log.IsPointValid(index)) continue;
      TFullGPSCoordinates fix;
      log.GetFullGPSCoordinates(index, fix);
      fix.SecondsOffset = log.PointTime(index) * 86400 + GetDiagramTimeShift(log, *route);
      TGPSPositionMapping m;
      route->MapGPSCoordinates(route->FirstIntersect[0], fix, m);
      const QPoint at(m.MappedPoint.X, m.MappedPoint.Y);
      QPoint d;
      // A point no other trace lies nearer to.
      if (m.ClosestIntersect && frame.contains(at) && GetClosestTripLogPoint(log, *route, at, d) == index) {
        bool nearer = false;
        for (int k = 1; k < c.GetTripLogCount(); ++k) {
          QPoint e;
          if (GetClosestTripLogPoint(*c.GetTripLog(k), *route, at, e) >= 0 && e.manhattanLength() <= 2) nearer = true;
        }
        if (!nearer) return at;
      }
    }
    return QPoint();
  };
  int split = -1;
  const QPoint splitAt = pointAt(count / 3, split);
  ASSERT_LT(split, count);
  QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));

  rec.answers = {mrYes};
  editor->MousePress(Qt::RightButton, Qt::ControlModifier, splitAt);
  ASSERT_EQ(c.GetTripLogCount(), 5);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), split + 1);
  EXPECT_EQ(c.GetTripLog(1)->PointCount(), count - split);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Split Trip Log"));
  // Edit > Undo follows the undo list when the program is idle.
  ASSERT_NE(undo, nullptr);
  QElapsedTimer waited;
  waited.start();
  while (!undo->isEnabled() && waited.elapsed() < 5000) QTest::qWait(20);
  ASSERT_TRUE(undo->isEnabled());
  EXPECT_EQ(undo->text(), QStringLiteral("&Undo Split Trip Log"));
  undo->trigger();
  ASSERT_EQ(c.GetTripLogCount(), 4);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), count);

  int disable = -1;
  const QPoint disableAt = pointAt(split + 5, disable);
  ASSERT_LT(disable, count);
  rec.answers = {mrYes};
  editor->MousePress(Qt::RightButton, Qt::AltModifier, disableAt);
  EXPECT_FALSE(c.GetTripLog(0)->IsPointValid(disable));
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Toggle Trip Log Points"));
  DocumentUndoList().UndoLastOperation();
  EXPECT_TRUE(c.GetTripLog(0)->IsPointValid(disable));
}
