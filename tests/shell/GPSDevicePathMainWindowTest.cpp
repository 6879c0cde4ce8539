// A receiver that the system's port list does not show (a pseudo-terminal,
// as a Bluetooth link or a udev name would be) chosen by typing its path on
// the GPS view's Setup page: tracking runs through it, the path is kept in
// the settings with the COM number left as it was, and the reopened view
// connects through it again.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <cstring>

#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"

namespace {

// The clock of the sample drive: no correction of the computer's clock is offered.
class DriveClock : public SystemClock {
 public:
  QDateTime CurrentUtc() const override { return QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc()); }
  bool SetUtc(const QDateTime&, QString& error) override {
    error = QStringLiteral("Operation not permitted");
    return false;
  }
};

class MainWindowGPSDevicePath : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_TRUE(line.Ok());
    ASSERT_NO_FATAL_FAILURE(SampleDriveSeconds(QStringLiteral(CORVANTA_GPSTOOL), dir.path(), seconds));
    GPSConnection().SetToDefaults();
    GPSConnection().PortNumber = 1;
    SaveGPSConnectionRecord();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  }
  void TearDown() override {
    ResetGPSSession();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetGPSParameters();
  }

  QAction* Command(const char* name) { return form->findChild<QAction*>(QLatin1String(name)); }
  TGPSStatusForm* OpenGPSView() {
    Command("ViewGPS")->trigger();
    QApplication::processEvents();
    return TGPSStatusForm::Instance;
  }
  // What the settings hold: the record's port number and the device path.
  void Stored(int& portNumber, QString& path) {
    TRegistry reg(settings.get());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
    const QByteArray record = reg.ReadBinary(QString::fromLatin1(kGPSConnectionValue));
    ASSERT_EQ(record.size(), qsizetype(sizeof(TGPSConnectionRecord)));
    uint16_t n = 0;
    std::memcpy(&n, record.constData() + offsetof(TGPSConnectionRecord, PortNumber), sizeof n);
    portNumber = n;
    path = reg.ReadString(QString::fromLatin1(kGPSDevicePathValue));
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  DriveClock clock;
  ScopedSystemClock clockScope{&clock};
  PseudoTerminalLine line;
  // The system knows one port, not the receiver's line.
  ListedSerialPorts ports{{QStringLiteral("/dev/ttyNONE0")}};
  ScopedSerialPorts portsScope{&ports};
  std::vector<QByteArray> seconds;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

TEST_F(MainWindowGPSDevicePath, TypedPathIsTrackedKeptAndUsedAgain) {
  TGPSStatusForm* gps = OpenGPSView();
  ASSERT_TRUE(gps);
  gps->PageControl->setCurrentIndex(5);  // "Setup"
  QComboBox* list = gps->SerialPort;
  EXPECT_EQ(list->currentText(), QStringLiteral("/dev/ttyNONE0"));
  EXPECT_EQ(list->findText(line.Name()), -1) << "the line is not listed";
  ASSERT_TRUE(list->lineEdit()) << "a path can be typed";
  list->lineEdit()->selectAll();
  QTest::keyClicks(list->lineEdit(), line.Name());
  QTest::keyClick(list->lineEdit(), Qt::Key_Tab);
  EXPECT_EQ(list->currentText(), line.Name());

  QAction* tracking = Command("ToggleGPSConnection");
  ASSERT_TRUE(tracking);
  tracking->trigger();
  EXPECT_TRUE(rec.asked.empty()) << (rec.asked.empty() ? "" : qPrintable(rec.asked[0].text));
  ASSERT_TRUE(GPSConnected());
  EXPECT_EQ(GPSReceiver()->Port()->OpenDeviceName(), line.Name());
  ASSERT_TRUE(line.Write(seconds[0]));  // the first report only shows the date order
  ASSERT_TRUE(line.Write(seconds[1]));
  ASSERT_TRUE(QTest::qWaitFor([] { return GPSReceiver()->Status() == GSTracking; }, 5000))
      << qPrintable(GPSReceiver()->StatusString());
  EXPECT_EQ(gps->StatusLabel->text(), QStringLiteral("Tracking"));
  EXPECT_EQ(list->currentText(), line.Name()) << "connecting keeps the path shown";
  EXPECT_EQ(GPSDevicePath(), line.Name());
  EXPECT_EQ(GPSConnection().PortNumber, 1);
  tracking->trigger();
  EXPECT_FALSE(GPSConnected());

  // Closing the view keeps the path beside the record; the record's COM
  // number, all that older readers know, is still port 1.
  gps->close();
  ASSERT_TRUE(QTest::qWaitFor([] { return !TGPSStatusForm::Instance; }, 2000));
  int portNumber = 0;
  QString path;
  ASSERT_NO_FATAL_FAILURE(Stored(portNumber, path));
  EXPECT_EQ(portNumber, 1);
  EXPECT_EQ(path, line.Name());

  // Next time the view shows the path and tracking runs through it again.
  ResetGPSSession();
  GPSConnection().SetToDefaults();
  GPSDevicePath().clear();
  gps = OpenGPSView();
  ASSERT_TRUE(gps);
  EXPECT_EQ(gps->SerialPort->currentText(), line.Name());
  tracking->trigger();
  ASSERT_TRUE(GPSConnected());
  EXPECT_EQ(GPSReceiver()->Port()->OpenDeviceName(), line.Name());
  const int before = int(GPSReceiver()->GetRawDataStrings().size());
  ASSERT_TRUE(line.Write(seconds[2]));
  ASSERT_TRUE(QTest::qWaitFor([&] { return int(GPSReceiver()->GetRawDataStrings().size()) > before; }, 5000));
  tracking->trigger();
  for (const MessageRequest& m : rec.asked) ADD_FAILURE() << qPrintable(m.text);
}
