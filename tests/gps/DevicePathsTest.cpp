// Receivers named by their device path: the paths the port lists offer
// beside the numbered ports, a path the user types, and the path kept in
// the settings beside the connection record, whose bytes stay as they were.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include "GpsAppTestSupport.h"
#include "common/SerialLine.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"
#include "gps/windows/GPSStatusForm.h"
#include "platform/Registry.h"

using namespace gpsapp;

namespace {

struct PortTextCase {
  const char* text;
  int comNumber;
  const char* devicePath;
};

QByteArray RecordBytes() {
  return QByteArray(reinterpret_cast<const char*>(&GPSConnection()), qsizetype(sizeof(TGPSConnectionRecord)));
}

}  // namespace

TEST(DevicePaths, PortTextIsAComNumberOrADevicePath) {
  const QStringList numbered = {QStringLiteral("/dev/ttyS0"), QStringLiteral("/dev/ttyUSB0")};
  const PortTextCase cases[] = {
      {"", 0, ""},
      {"   ", 0, ""},
      {"COM3", 3, ""},
      {"com 12", 12, ""},
      {"COM 1", 1, ""},
      {"/dev/ttyUSB0", 2, ""},  // a numbered port keeps its number
      {"ttyUSB0", 2, ""},
      {"/dev/rfcomm0", 0, "/dev/rfcomm0"},
      {"rfcomm0", 0, "/dev/rfcomm0"},
      {"  /dev/gps0 ", 0, "/dev/gps0"},
      {"/dev/pts/7", 0, "/dev/pts/7"},
      {"/dev/serial/by-id/usb-u-blox_GNSS-if00", 0, "/dev/serial/by-id/usb-u-blox_GNSS-if00"},
      {"COM99999", 0, "/dev/COM99999"},  // past any port number: only a name
  };
  for (const PortTextCase& c : cases) {
    const TPortChoice choice = PortChoiceFromText(QString::fromLatin1(c.text), numbered);
    EXPECT_EQ(choice.ComNumber, c.comNumber) << c.text;
    EXPECT_EQ(choice.DevicePath, QString::fromLatin1(c.devicePath)) << c.text;
  }
}

// Bluetooth serial links and udev's GPS links are found in the device
// folder; other devices are not.
TEST(DevicePaths, ReceiverDevicesAreFoundByName) {
  QTemporaryDir dev;
  ASSERT_TRUE(dev.isValid());
  for (const char* name : {"rfcomm0", "rfcomm1", "ttyS0", "gpsd.sock.d"}) {
    QFile f(dev.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  ASSERT_TRUE(QDir(dev.path()).mkdir(QStringLiteral("gps1")));  // a folder is no device
  ASSERT_TRUE(QFile::link(dev.filePath(QStringLiteral("ttyS0")), dev.filePath(QStringLiteral("gps0"))));
  EXPECT_EQ(ReceiverDevicesIn(dev.path()),
            QStringList({dev.filePath(QStringLiteral("gps0")), dev.filePath(QStringLiteral("rfcomm0")),
                         dev.filePath(QStringLiteral("rfcomm1"))}));
  EXPECT_TRUE(ReceiverDevicesIn(dev.filePath(QStringLiteral("missing"))).isEmpty());
}

// The path goes into a settings value of its own: the record's 72 bytes are
// the same with or without it, and a record saved without a path reads back
// with none.
TEST(DevicePaths, PathIsStoredBesideTheRecord) {
  GpsStateGuard guard;
  std::unique_ptr<SettingsStore> store = makeMemorySettingsStore();
  ReadGPSConnectionRecord(store.get());
  GPSConnection().PortNumber = 3;
  GPSDevicePath() = QStringLiteral("/dev/rfcomm0");
  ASSERT_TRUE(SaveGPSConnectionRecord(store.get()));
  const QByteArray saved = RecordBytes();
  {
    TRegistry reg(store.get());
    ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
    EXPECT_EQ(reg.ReadBinary(QString::fromLatin1(kGPSConnectionValue)), saved);
    EXPECT_EQ(reg.ReadString(QString::fromLatin1(kGPSDevicePathValue)), QStringLiteral("/dev/rfcomm0"));
  }
  ResetGPSParameters();
  ReadGPSConnectionRecord(store.get());
  EXPECT_EQ(RecordBytes(), saved);
  EXPECT_EQ(GPSConnection().PortNumber, 3);
  EXPECT_EQ(GPSDevicePath(), QStringLiteral("/dev/rfcomm0"));

  GPSDevicePath().clear();
  ASSERT_TRUE(SaveGPSConnectionRecord(store.get()));
  GPSDevicePath() = QStringLiteral("/dev/stale");
  ReadGPSConnectionRecord(store.get());
  EXPECT_TRUE(GPSDevicePath().isEmpty());
  // Settings written before paths existed hold no such value at all.
  {
    TRegistry reg(store.get());
    ASSERT_TRUE(reg.OpenKey(kProgramKey, false));
    reg.DeleteValue(QString::fromLatin1(kGPSDevicePathValue));
  }
  GPSDevicePath() = QStringLiteral("/dev/stale");
  ReadGPSConnectionRecord(store.get());
  EXPECT_TRUE(GPSDevicePath().isEmpty());
  EXPECT_EQ(GPSConnection().PortNumber, 3);
}

// The view's port list: the numbered ports by path, then the receivers the
// system's list leaves out, then the numbers past the ports. A listed or
// typed path is kept beside the record's COM number, which stays as it was.
TEST(DevicePaths, ViewListsAndKeepsDevicePaths) {
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  GpsStateGuard guard;
  ListedSerialPorts ports({QStringLiteral("/dev/ttyS0")},
                          {QStringLiteral("/dev/gps0"), QStringLiteral("/dev/rfcomm0")});
  ScopedSerialPorts portsScope(&ports);
  GPSConnection().PortNumber = 1;
  SaveGPSConnectionRecord();
  TGPSStatusForm* form = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  ASSERT_TRUE(form);
  QComboBox* list = form->SerialPort;
  ASSERT_EQ(list->count(), 1 + 2 + 255);
  EXPECT_EQ(list->itemText(0), QStringLiteral("/dev/ttyS0"));
  EXPECT_EQ(list->itemText(1), QStringLiteral("/dev/gps0"));
  EXPECT_EQ(list->itemText(2), QStringLiteral("/dev/rfcomm0"));
  EXPECT_EQ(list->itemText(3), QStringLiteral("COM2 (not found)"));
  EXPECT_EQ(list->currentText(), QStringLiteral("/dev/ttyS0"));

  list->setCurrentIndex(2);
  form->ReadDataFromDlg();
  EXPECT_EQ(GPSDevicePath(), QStringLiteral("/dev/rfcomm0"));
  EXPECT_EQ(GPSConnection().PortNumber, 1) << "the COM number stays for readers that know only that";
  SetupGPS();
  ASSERT_TRUE(GPSReceiver());
  EXPECT_EQ(GPSReceiver()->DeviceName(), QStringLiteral("/dev/rfcomm0"));

  // A path typed into the box.
  ASSERT_TRUE(list->isEditable());
  list->lineEdit()->setText(QStringLiteral("/dev/pts/77"));
  form->ReadDataFromDlg();
  EXPECT_EQ(GPSDevicePath(), QStringLiteral("/dev/pts/77"));
  EXPECT_EQ(GPSConnection().PortNumber, 1);
  SetupGPS();
  EXPECT_EQ(GPSReceiver()->DeviceName(), QStringLiteral("/dev/pts/77"));
  // Shown again when the view fills its controls from the settings.
  list->setCurrentIndex(0);
  form->WriteDataToDlg();
  EXPECT_EQ(list->currentText(), QStringLiteral("/dev/pts/77"));
  EXPECT_EQ(list->itemText(3), QStringLiteral("/dev/pts/77")) << "after the listed paths";
  EXPECT_EQ(list->itemText(4), QStringLiteral("COM2 (not found)"));

  // A numbered port, listed or typed, is its COM number again, with no path.
  list->lineEdit()->setText(QStringLiteral("/dev/ttyS0"));
  form->ReadDataFromDlg();
  EXPECT_TRUE(GPSDevicePath().isEmpty());
  EXPECT_EQ(GPSConnection().PortNumber, 1);
  SetupGPS();
  EXPECT_TRUE(GPSReceiver()->DeviceName().isEmpty());
  list->setCurrentIndex(list->findText(QStringLiteral("COM5 (not found)")));
  form->ReadDataFromDlg();
  EXPECT_EQ(GPSConnection().PortNumber, 5);
  EXPECT_TRUE(GPSDevicePath().isEmpty());
  delete TGPSStatusForm::Instance;
}

// A configuration file's GPS section names its port by number: reading it
// makes that the port, dropping a device path, and stores both.
TEST(DevicePaths, ConfigurationSectionEndsADevicePath) {
  GpsStateGuard guard;
  std::unique_ptr<SettingsStore> store = makeMemorySettingsStore();
  ReadGPSConnectionRecord(store.get());
  GPSDevicePath() = QStringLiteral("/dev/rfcomm0");
  ASSERT_TRUE(SaveGPSConnectionRecord(store.get()));
  TGPSConnectionRecord section;
  section.SetToDefaults();
  section.PortNumber = 4;
  ReadGPSConnectionSection(QByteArray(reinterpret_cast<const char*>(&section), qsizetype(sizeof section)), store.get());
  EXPECT_TRUE(GPSDevicePath().isEmpty());
  GPSDevicePath() = QStringLiteral("/dev/stale");
  ReadGPSConnectionRecord(store.get());
  EXPECT_EQ(GPSConnection().PortNumber, 4);
  EXPECT_TRUE(GPSDevicePath().isEmpty());
}
