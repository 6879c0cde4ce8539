// Wayfarel on a live drive: the sample's simulated drive goes through a
// pseudo-terminal into the receiver, the user marks spots, and the file
// holds the positions the receiver reported at those moments.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "WayfarelTestSupport.h"
#include "common/SerialLine.h"
#include "gps/GPSReceiver.h"
#include "gps/WaypointList.h"
#include "tests/common/DialogAnswers.h"
#include "tools/GpsDrive.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/TripLogTextTable.h"
#include "wayfarel/windows/WayfarelForm.h"

using namespace wayfareltest;

namespace {

class StillClock : public SystemClock {
 public:
  QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc());
  QDateTime CurrentUtc() const override { return now; }
  bool SetUtc(const QDateTime& utc, QString&) override {
    now = utc;
    return true;
  }
};

TEST(WayfarelDrive, MarkedSpotsAreTheReportedPositions) {
  WayfarelState state;
  StillClock clock;
  ScopedSystemClock clockScope(&clock);
  QTemporaryDir dir;
  PseudoTerminalLine line;
  ASSERT_TRUE(line.Ok());
  std::vector<QByteArray> seconds;
  ASSERT_NO_FATAL_FAILURE(SampleDriveSeconds(QStringLiteral(CORVANTA_GPSTOOL), dir.path(), seconds));
  ListedPorts ports({line.Name()});
  setSerialPorts(&ports);

  TGSPModule module;
  TWayfarelForm form(module);
  form.show();
  const QString file = dir.filePath(QStringLiteral("spots.Txt"));
  AnswerFileDialogs([&](QFileDialog&) { return file; });
  form.BrowseFileBtnClick();
  TestDialogs().Off<QFileDialog>();

  // Mark Spot before any fix connects and records nothing.
  form.RecordPointBtn->click();
  ASSERT_TRUE(module.Connected());
  EXPECT_FALSE(QFile::exists(file));

  // Spots marked after these seconds of the drive.
  const std::vector<size_t> marked = {3, 20, 41, 60};
  ASSERT_LT(marked.back(), seconds.size());
  int positions = 0;
  QObject::connect(module.Receiver(), &TGPSReceiver::GeodeticPositionReceived, [&] { ++positions; });
  QByteArray sent;
  std::vector<QByteArray> sentAtMark;
  size_t next = 0;
  for (size_t at : marked) {
    for (; next <= at; ++next) {
      ASSERT_TRUE(line.Write(seconds[next]));
      sent += seconds[next];
      const int before = positions;
      ASSERT_TRUE(QTest::qWaitFor([&] { return positions > before || next == 0; }, 5000)) << next;
    }
    form.RecordPointBtn->click();
    sentAtMark.push_back(sent);
  }
  EXPECT_EQ(form.GPSStatus->text(), QStringLiteral("Tracking"));
  EXPECT_TRUE(form.Latitude->text().startsWith(QStringLiteral("N 45"))) << qPrintable(form.Latitude->text());
  EXPECT_FALSE(form.Speed->text().isEmpty());
  EXPECT_TRUE(form.ChannelSummary->toPlainText().startsWith(QStringLiteral("No. Stat. dB")));

  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), int(marked.size()));
  for (size_t i = 0; i < marked.size(); ++i) {
    // The last fix of what had been sent when the spot was marked.
    QBuffer buffer(&sentAtMark[i]);
    buffer.open(QIODevice::ReadOnly);
    std::vector<DecodedFix> fixes;
    ASSERT_TRUE(DecodeNmea(buffer, fixes));
    ASSERT_FALSE(fixes.empty());
    const QStringList parts = lines[int(i)].split(u',');
    ASSERT_EQ(parts.size(), 2) << qPrintable(lines[int(i)]);
    EXPECT_NEAR(parts[0].toDouble(), fixes.back().latitude, 1e-7) << i;
    EXPECT_NEAR(parts[1].toDouble(), fixes.back().longitude, 1e-7) << i;
  }

  // Corvanta's coordinate import, with the preset of its own coordinate
  // table, reads the spots back at the reported positions.
  TTripLogTextImportTable table(true);
  QString error;
  ASSERT_TRUE(table.LoadFromFile(file, error)) << error.toStdString();
  table.SetHeaderLineCount(0);
  ASSERT_GE(table.ApplyPresetConfiguration(1), 2);
  ReadCoordinatesTable(table, QString::fromLatin1(kImportedFromCoordinateFile));
  ASSERT_EQ(WaypointArray().size(), marked.size());
  for (size_t i = 0; i < marked.size(); ++i) {
    const QStringList parts = lines[int(i)].split(u',');
    EXPECT_NEAR(WaypointArray()[i].Latitude / kDeg, parts[0].toDouble(), 1e-7) << i;
    EXPECT_NEAR(WaypointArray()[i].Longitude / kDeg, parts[1].toDouble(), 1e-7) << i;
    EXPECT_EQ(WaypointArray()[i].Identification, QString::fromLatin1(kImportedFromCoordinateFile));
  }
  ClearWaypointArray();

  form.ConnectBtn->click();
  EXPECT_FALSE(module.Connected());
}

}  // namespace
