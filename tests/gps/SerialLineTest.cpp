/*
 * Drives an NMEA receiver over a pseudo-terminal, so that bytes written on one side arrive through
 * the receiver's port and come out as entries in an event log. The fixture connects the receiver
 * before a test body runs; the body then writes sentences and runs the Qt event loop until the log
 * or the status shows the result. One test follows a line up to its drop, the other replays
 * recorded text between live sentences.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "GpsTestSupport.h"
#include "common/SerialLine.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "platform/MessageSink.h"

using namespace gpstest;

namespace {

// The second is padded because the time field has a fixed width: 3 gives 120003. The date 050626
// is expected to read as 5 June 2026, day first.
QByteArray Rmc(int second, const char* lat) {
  return Sentence(QByteArray("GPRMC,1200") + QByteArray::number(second).rightJustified(2, '0') + ",A," + lat +
                  ",N,12240.0000,W,10.0,90.0,050626,,,A");
}

class SerialLine : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  PseudoTerminalLine line;
  TNMEAStandardGPSReceiver receiver;
  EventLog log;
  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    log.Attach(receiver);
    receiver.SetDeviceName(line.Name());
    receiver.Connect();
    ASSERT_TRUE(sink.asked.empty()) << qPrintable(sink.asked.front().text);
    ASSERT_EQ(receiver.Status(), GSPolling);
  }
};

}  // namespace

TEST_F(SerialLine, ConnectsReceivesFixesAndReportsTheDroppedLine) {
  // Sentences split at odd places across writes; then one cut off when the
  // writer goes away.
  QByteArray bytes = Sentence("GPGGA,120000,4530.0000,N,12240.0000,W,1,08,0.9,12.0,M,-19.0,M,,");
  // Second 1 carries 4530.0010, that is 45 degrees 30.001 minutes. The sentence for second 0 is
  // not logged as a fix, so five RMC sentences give four fixes and fixes[i] belongs to second i +
  // 1.
  for (int s = 0; s < 5; ++s) bytes += Rmc(s, (QByteArray("4530.00") + char('0' + s) + "0").constData());
  for (qsizetype at = 0; at < bytes.size(); at += 37) ASSERT_TRUE(line.Write(bytes.mid(at, 37)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.fixes.size() == 4; }, 5000));
  EXPECT_EQ(receiver.Status(), GSTracking);
  for (size_t i = 0; i < log.fixes.size(); ++i) {
    EXPECT_EQ(DateTimeToUtc(log.fixes[i].utc), Utc(2026, 6, 5, 12, 0, int(i) + 1));
    EXPECT_NEAR(log.fixes[i].latitude, (45 + (30.0 + 0.001 * double(i + 1)) / 60) * kDeg, 1e-12);
  }
  EXPECT_EQ(receiver.GetSatellitesInUse(), 8);

  ASSERT_TRUE(line.Write("$GPRMC,120005,A,4530.0"));
  QTest::qWait(50);
  line.CloseWriter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.interrupted > 0 && receiver.Status() == GSNotConnected; }, 5000));
  // A second interruption would need time to show up before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(log.interrupted, 1);
  EXPECT_FALSE(receiver.PositionIsValid());
  EXPECT_FALSE(receiver.Port()->IsOpen());
  EXPECT_EQ(log.fixes.size(), 4u);  // the cut sentence gives no fix
  EXPECT_EQ(receiver.Statistics().CutOffSentences, 1u);
  EXPECT_EQ(receiver.Statistics().Sentences, 6u);
  const QStringList raw = receiver.GetRawDataStrings();
  ASSERT_GE(raw.size(), 2);
  EXPECT_EQ(raw[raw.size() - 2], QStringLiteral("$GPRMC,120005,A,4530.0"));
  EXPECT_TRUE(raw.back().startsWith(QLatin1String("(line dropped")));
}

// Recorded text replayed while the receiver is connected leaves what the
// live data taught it (day order, fix, status) as it was.
TEST_F(SerialLine, ReplayWhileConnectedKeepsTheLiveState) {
  for (int s = 0; s < 3; ++s) ASSERT_TRUE(line.Write(Rmc(s, "4530.0000")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.fixes.size() == 2; }, 5000));
  const Fix live = CurrentFix(receiver);
  ASSERT_EQ(receiver.GetMonthDayReversed(), FB_False);

  // The date 061326 can only be month first, as there is no month 13, and the longitude 7912.0000
  // has two degree digits where the live one has three. A replay that kept what it read would fail
  // the checks below.
  receiver.LoadFromStrings(
      {QString::fromLatin1(Sentence("GPRMC,080000,A,1000.0000,S,7912.0000,E,1.0,10.0,061326,,,A")),
       QString::fromLatin1(Sentence("GPRMC,080001,A,1000.0000,S,7912.0000,E,1.0,10.0,061326,,,A"))});
  EXPECT_EQ(log.fixes.size(), 3u);  // the replayed fix was reported
  EXPECT_NEAR(log.fixes.back().latitude, -(10.0) * kDeg, 1e-12);
  EXPECT_EQ(CurrentFix(receiver), live);
  EXPECT_EQ(receiver.GetMonthDayReversed(), FB_False);
  EXPECT_EQ(receiver.GetLongitudeDegreeDigits(), 3);
  EXPECT_FALSE(receiver.IsImporting());

  ASSERT_TRUE(line.Write(Rmc(3, "4530.0000")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.fixes.size() == 4; }, 5000));
  EXPECT_TRUE(log.fixes.back().valid);
  EXPECT_EQ(log.interrupted, 0);
}
