// Wayfarel and a receiver named by its device path: the path Corvanta
// stored beside the shared record is shown and connected through, listed
// receivers the system's port list leaves out can be chosen, and closing
// keeps the choice for Corvanta with the record's COM number unchanged.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <cstring>

#include "WayfarelTestSupport.h"
#include "common/SerialLine.h"
#include "gps/GPSReceiver.h"
#include "wayfarel/WayfarelRules.h"
#include "wayfarel/windows/WayfarelForm.h"

using namespace wayfareltest;

namespace {

void StoredPort(SettingsStore* store, int& portNumber, QString& path) {
  TRegistry reg(store);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
  const QByteArray record = reg.ReadBinary(QString::fromLatin1(kGPSConnectionValue));
  ASSERT_EQ(record.size(), qsizetype(sizeof(TGPSConnectionRecord)));
  uint16_t n = 0;
  std::memcpy(&n, record.constData() + offsetof(TGPSConnectionRecord, PortNumber), sizeof n);
  portNumber = n;
  path = reg.ReadString(QString::fromLatin1(kGPSDevicePathValue));
}

}  // namespace

TEST(WayfarelDevicePath, PathSharedWithCorvantaIsUsedAndKept) {
  WayfarelState state;
  PseudoTerminalLine line;
  ASSERT_TRUE(line.Ok());
  ListedPorts ports({QStringLiteral("/dev/ttyNONE0")}, {QStringLiteral("/dev/rfcomm0")});
  setSerialPorts(&ports);
  // Corvanta chose the line by its path; its record still names COM 2.
  ReadGPSConnectionRecord();
  GPSConnection().PortNumber = 2;
  GPSDevicePath() = line.Name();
  ASSERT_TRUE(SaveGPSConnectionRecord());
  ResetGPSParameters();

  TGSPModule module;
  TWayfarelForm form(module);
  EXPECT_EQ(GPSDevicePath(), line.Name());
  EXPECT_EQ(form.GPSPort->currentText(), line.Name());
  EXPECT_GE(form.GPSPort->findText(QStringLiteral("/dev/rfcomm0")), 32) << "listed after the COM ports";
  module.ToggleGPSConnectionExecute();
  EXPECT_TRUE(state.sink.asked.empty()) << (state.sink.asked.empty() ? "" : qPrintable(state.sink.asked[0].text));
  ASSERT_TRUE(module.Connected());
  EXPECT_EQ(module.Receiver()->Port()->OpenDeviceName(), line.Name());
  EXPECT_EQ(form.GPSPort->currentText(), line.Name()) << "connecting keeps the path shown";
  ASSERT_TRUE(line.Write("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1*39\r\n"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !module.Receiver()->GetRawDataStrings().isEmpty(); }, 5000));
  module.ToggleGPSConnectionExecute();
  EXPECT_FALSE(module.Connected());

  // A listed receiver, then a typed one; each stays beside COM 2.
  form.GPSPort->setCurrentIndex(form.GPSPort->findText(QStringLiteral("/dev/rfcomm0")));
  form.ReadDataFromDlg();
  EXPECT_EQ(GPSDevicePath(), QStringLiteral("/dev/rfcomm0"));
  ASSERT_TRUE(form.GPSPort->lineEdit());
  form.GPSPort->lineEdit()->setText(QStringLiteral("gps0"));
  form.close();
  int portNumber = 0;
  QString path;
  ASSERT_NO_FATAL_FAILURE(StoredPort(state.settings.get(), portNumber, path));
  EXPECT_EQ(portNumber, 2);
  EXPECT_EQ(path, QStringLiteral("/dev/gps0"));

  // "COM 1" chosen again is the port number, with no path.
  form.GPSPort->setCurrentIndex(0);
  form.close();
  ASSERT_NO_FATAL_FAILURE(StoredPort(state.settings.get(), portNumber, path));
  EXPECT_EQ(portNumber, 1);
  EXPECT_TRUE(path.isEmpty());
}
