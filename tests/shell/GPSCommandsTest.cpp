#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "common/MainWindowTestSetup.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"

namespace {

// A receiver that connects without a port.
class MainWindowFakeReceiver : public TGPSReceiver {
 public:
  void Connect() override { SetStatus(GSPolling); }
  void Disconnect() override { SetStatus(GSNotConnected); }
};

class GPSCommandsWindow : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  void SetUp() override {
    ResetForMainWindowTest();
    ResetGPSParameters();
    SetGPSReceiverFactory([](const TGPSConnectionRecord&) { return std::make_unique<MainWindowFakeReceiver>(); });
  }
  void TearDown() override {
    startup.reset();
    SetGPSReceiverFactory(nullptr);
    ResetGPSParameters();
  }
  QAction* Action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
};

}  // namespace

// F8 shows the GPS view docked in the main window; Ctrl+G connects and
// disconnects the receiver, and the commands follow; "Start Logging Trips"
// stays disabled until the receiver tracks.
TEST_F(GPSCommandsWindow, ViewAndTrackingCommandsThroughTheMainWindow) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 800), startup, form));
  QAction* view = Action("ViewGPS");
  QAction* toggle = Action("ToggleGPSConnection");
  QAction* logging = Action("StartLoggingAction");
  ASSERT_TRUE(view && toggle && logging);
  EXPECT_EQ(view->shortcut(), QKeySequence(Qt::Key_F8));
  EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
  EXPECT_EQ(logging->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_J));
  EXPECT_FALSE(logging->isEnabled());

  view->trigger();
  QApplication::processEvents();
  TGPSStatusForm* gps = TGPSStatusForm::Instance;
  ASSERT_TRUE(gps);
  EXPECT_TRUE(gps->isVisible());
  EXPECT_NE(form->dockWidgetArea(gps), Qt::NoDockWidgetArea);
  EXPECT_EQ(gps->windowTitle(), QStringLiteral("GPS View"));
  EXPECT_EQ(gps->SynchArtery->count(), Diagrams().Count()) << "the Clocks page lists the document's arteries";

  toggle->trigger();
  ASSERT_TRUE(GPSConnected());
  EXPECT_EQ(toggle->text(), kStopGPSTrackingCaption);
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(gps->ConnectButton->text(), kStopGPSTrackingCaption);
  EXPECT_EQ(gps->StatusLabel->text(), QStringLiteral("Polling Device"));
  EXPECT_FALSE(logging->isEnabled()) << "not tracking yet";

  toggle->trigger();
  EXPECT_FALSE(GPSConnected());
  EXPECT_EQ(toggle->text(), kStartGPSTrackingCaption);
  EXPECT_EQ(gps->StatusLabel->text(), QStringLiteral("Not Connected"));
  EXPECT_TRUE(sink.asked.empty());
}
