// Wayfarel with a receiver that stops sending: a spot marked within the
// alerted gap is dead-reckoned along the course, a later one is refused with
// a message instead of writing a guessed or old position; the status leaves
// "Tracking" once the gap has passed; a pulled cable shows as such.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "WayfarelTestSupport.h"
#include "common/SerialLine.h"
#include "gps/GPSReceiver.h"
#include "tests/common/DialogAnswers.h"
#include "tools/GpsDrive.h"
#include "wayfarel/windows/WayfarelForm.h"

using namespace wayfareltest;

namespace {

// The computer's clock, moved by the test.
class MovableClock : public SystemClock {
 public:
  QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc());
  QDateTime CurrentUtc() const override { return now; }
  bool SetUtc(const QDateTime&, QString& error) override {
    error = QStringLiteral("Operation not permitted");
    return false;
  }
};

const QString kSilentStatus = QStringLiteral("No valid GPS reports within the last 6 seconds");

class WayfarelSilentReceiver : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    setSerialPorts(&ports);
    form.show();
    file = dir.filePath(QStringLiteral("spots.Txt"));
    AnswerFileDialogs([this](QFileDialog&) { return file; });
    form.BrowseFileBtnClick();
    TestDialogs().Off<QFileDialog>();
    module.ConnectGPS();
    ASSERT_TRUE(module.Connected());
  }

  // One second of a car driving east at 20 m/s, sent as the clock shows it.
  void SendSecond() {
    DrivePoint p;
    p.utc = clock.now;
    p.latitude = 45.5 * kDeg;
    p.longitude = -122.6 * kDeg + sent * 20.0 / (6378137.0 * std::cos(p.latitude));
    p.speed = 20;
    p.heading = 90 * kDeg;
    // Five sentences a second, each a raw line once read.
    const int before = rawLines;
    ASSERT_TRUE(line.Write(DriveSentences({p})));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rawLines >= before + 5; }, 5000));
    ++sent;
    clock.now = clock.now.addSecs(1);
  }

  // Drives until the receiver tracks; the clock then stands one second after the last fix.
  void Drive(int secondsOfFixes) {
    QObject::connect(module.Receiver(), &TGPSReceiver::RawDataUpdated, [this] { ++rawLines; });
    for (int i = 0; i < secondsOfFixes; ++i) ASSERT_NO_FATAL_FAILURE(SendSecond());
    ASSERT_EQ(module.Receiver()->Status(), GSTracking);
    lastFixAt = clock.now.addSecs(-1);
  }

  QStringList Spots() const {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

  QStringList Warnings() const {
    QStringList out;
    for (const MessageRequest& m : state.sink.asked)
      if (m.type == mtWarning) out << m.text;
    return out;
  }

  WayfarelState state;
  MovableClock clock;
  ScopedSystemClock clockScope{&clock};
  QTemporaryDir dir;
  QString file;
  PseudoTerminalLine line;
  ListedPorts ports{{line.Name()}};
  TGSPModule module;
  TWayfarelForm form{module};
  int rawLines = 0, sent = 0;
  QDateTime lastFixAt;
};

TEST_F(WayfarelSilentReceiver, SpotsPastTheAlertedGapAreRefusedAndTheStatusSaysSo) {
  ASSERT_NO_FATAL_FAILURE(Drive(4));
  double lat = 0, lon = 0, alt = 0;
  ASSERT_TRUE(module.Receiver()->GetCurrentPosition(lat, lon, alt));

  // Three seconds into the silence, within the gap: the spot is carried
  // along the course, about 60 m east of the last fix.
  clock.now = lastFixAt.addSecs(3);
  form.RecordPointBtn->click();
  ASSERT_EQ(Spots().size(), 1);
  const QStringList first = Spots()[0].split(u',');
  ASSERT_EQ(first.size(), 2);
  EXPECT_NEAR(first[0].toDouble(), lat / kDeg, 1e-6);
  const double eastMetres = (first[1].toDouble() * kDeg - lon) * 6378137.0 * std::cos(lat);
  EXPECT_NEAR(eastMetres, 60, 2);
  EXPECT_TRUE(Warnings().isEmpty());
  EXPECT_EQ(form.GPSStatus->text(), QStringLiteral("Tracking"));

  // 10, 30 and 80 s after the last fix: no spot, a message each time, and
  // the status shows the silence.
  const int after[] = {10, 30, 80};
  for (int i = 0; i < 3; ++i) {
    clock.now = lastFixAt.addSecs(after[i]);
    form.RecordPointBtn->click();
    EXPECT_EQ(Spots().size(), 1) << after[i];
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.GPSStatus->text() == kSilentStatus; }, 3000))
        << qPrintable(form.GPSStatus->text());
    ASSERT_EQ(Warnings().size(), i + 1);
    const QString expected =
        QStringLiteral("No spot was marked: the GPS receiver has reported no valid position for %1 seconds.")
            .arg(after[i]) +
        QStringLiteral(
            "\r\nMake sure the data cable is securely connected to your computer and "
            "GPS receiver and the power to the GPS receiver is reliable.");
    EXPECT_EQ(Warnings().back(), expected) << qPrintable(Warnings().back());
  }
  EXPECT_TRUE(module.Connected());

  // Reports resume (after so long a gap the receiver takes the second one
  // as its fix): tracking again, and a spot is the new fix.
  ASSERT_NO_FATAL_FAILURE(SendSecond());
  ASSERT_NO_FATAL_FAILURE(SendSecond());
  ASSERT_NO_FATAL_FAILURE(SendSecond());
  EXPECT_EQ(form.GPSStatus->text(), QStringLiteral("Tracking"));
  clock.now = clock.now.addSecs(-1);
  ASSERT_TRUE(module.Receiver()->GetCurrentPosition(lat, lon, alt));
  form.RecordPointBtn->click();
  ASSERT_EQ(Spots().size(), 2);
  EXPECT_NEAR(Spots()[1].split(u',')[1].toDouble(), lon / kDeg, 1e-7);
  EXPECT_EQ(Warnings().size(), 3);
}

// The cable is pulled while tracking: the status and the connect button say
// the receiver is gone.
TEST_F(WayfarelSilentReceiver, APulledCableShowsNotConnected) {
  ASSERT_NO_FATAL_FAILURE(Drive(3));
  EXPECT_EQ(form.GPSStatus->text(), QStringLiteral("Tracking"));
  EXPECT_EQ(module.ToggleGPSConnection->text(), QStringLiteral("&Stop GPS Tracking"));
  line.CloseWriter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !module.Connected(); }, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return form.GPSStatus->text() == QStringLiteral("Not Connected"); }, 5000))
      << qPrintable(form.GPSStatus->text());
  EXPECT_EQ(module.ToggleGPSConnection->text(), QStringLiteral("&Start GPS Tracking"));
}

}  // namespace
