/*
 * Drives the GPS commands of the real main window with a fake receiver in place of a serial one,
 * so connecting and disconnecting can be checked without a port or any waiting.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "tests/common/GPSTestHosts.h"
#include "tests/shell/GPSMainWindowFixture.h"

namespace {

// A receiver that connects without a port.
class MainWindowFakeReceiver : public TGPSReceiver {
 public:
  void Connect() override { SetStatus(GSPolling); }
  void Disconnect() override { SetStatus(GSNotConnected); }
};

class GPSCommandsWindow : public GPSMainWindowTest {
 protected:
  // Replaces the fixture's default, the sample with recorded drives.
  GPSCommandsWindow() : GPSMainWindowTest("Sample.Dgm") {}
  void SetUp() override {
    // Set before the base fixture starts the main window, so the factory is in place before any
    // command can ask for a receiver.
    SetTestReceiverFactory([](const TGPSConnectionRecord&) { return std::make_unique<MainWindowFakeReceiver>(); });
    GPSMainWindowTest::SetUp();
  }
  void TearDown() override {
    GPSMainWindowTest::TearDown();
    // Cleared only after the base has destroyed the window, which could use the factory until
    // then.
    SetGPSReceiverFactory(nullptr);
  }
  // Null when the window has no action of that name, so callers check the result before using it.
  QAction* Action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
};

}  // namespace

// F8 shows the GPS view docked in the main window; Ctrl+G connects and
// disconnects the receiver, and the commands follow; "Start Logging Trips"
// stays disabled until the receiver tracks.
TEST_F(GPSCommandsWindow, ViewAndTrackingCommandsThroughTheMainWindow) {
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
  // The fake goes to GSPolling inside Connect(), so the state can be read without waiting; it
  // never reaches GSTracking, which keeps logging disabled below.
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
  // Covers the whole run: neither connecting nor disconnecting may have put a question to the
  // user.
  EXPECT_TRUE(sink.asked.empty());
}
