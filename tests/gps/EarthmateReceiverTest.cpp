#include <gtest/gtest.h>

#include <QTest>
#include <array>
#include <cmath>

#include "GpsTestSupport.h"
#include "common/GpsDeviceSimulators.h"
#include "common/SerialLine.h"
#include "gps/EarthmateGPSReceiver.h"
#include "platform/Endian.h"
#include "platform/MessageSink.h"

using gpssim::EarthmateDevice;
using gpssim::EarthmateFix;

namespace {

void Feed(TEarthmateGPSReceiver& r, const QByteArray& bytes) {
  r.Port()->Deliver(bytes.constData(), int(bytes.size()));
}

// Identification and the device's announcement: the reader is then past
// the handshake (the answer itself needs an open port).
void Handshake(TEarthmateGPSReceiver& r) {
  Feed(r, EarthmateDevice::Message(1011, EarthmateDevice::ReceiverID()));
  Feed(r, "EARTHA\r\n");
}

struct Seen {
  std::vector<gpstest::Fix> fixes;
  int interrupted = 0, forced = 0, overruns = 0;
  TGPSStatus statusWhenForced = GSNotConnected;
  void Attach(TGPSReceiver& r) {
    QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived,
                     [this](TGPSReceiver* s) { fixes.push_back(gpstest::CurrentFix(*s)); });
    QObject::connect(&r, &TGPSReceiver::SignalInterrupted, [this](TGPSReceiver*) { ++interrupted; });
    QObject::connect(&r, &TGPSReceiver::MessageOverrun, [this](TGPSReceiver*) { ++overruns; });
    QObject::connect(&r, &TGPSReceiver::ForcedDisconnection, [this](TGPSReceiver* s) {
      ++forced;
      statusWhenForced = s->Status();
    });
  }
};

EarthmateFix MovingFix(int i) {
  EarthmateFix f;
  f.latitude = 79412000 + i * 157;  // about 45.5° in 1e-8 rad
  f.longitude = -213977000 + i * 223;
  f.height = 4512 + i;
  f.speed = 1234 + uint32_t(i);
  f.course = uint16_t(1571 + i);
  f.minute = uint16_t(i / 60);
  f.second = uint16_t(i % 60);
  return f;
}

}  // namespace

TEST(EarthmateWords, ChecksumMakesTheWordsSumToZero) {
  uint8_t header[10] = {};
  writeLE<uint16_t>(header, 0x81FF);
  writeLE<uint16_t>(header + 2, 1000);
  writeLE<uint16_t>(header + 4, 49);
  writeLE<uint16_t>(header + 6, 0);
  EXPECT_EQ(EarthmateChecksum(header, 4), 0x79E8);
  // The simulated device builds its headers from the protocol alone.
  const QByteArray message = EarthmateDevice::Message(1000, EarthmateDevice::Geodetic({}));
  EXPECT_EQ(message.size(), 10 + 100);
  EXPECT_EQ(readLE<uint16_t>(reinterpret_cast<const uint8_t*>(message.constData()) + 8), 0x79E8);
}

// A position record read field by field.
TEST(EarthmateReader, GeodeticPositionFields) {
  TEarthmateGPSReceiver r;
  Seen seen;
  seen.Attach(r);
  Handshake(r);
  EXPECT_EQ(r.Status(), GSSearchingForFix);
  EarthmateFix f;
  f.latitude = 79412000;
  f.longitude = -213977000;
  f.height = 4512;
  f.speed = 1234;
  f.course = 1571;
  f.hour = 7;
  f.minute = 30;
  f.second = 15;
  Feed(r, EarthmateDevice::Message(1000, EarthmateDevice::Geodetic(f)));
  ASSERT_EQ(seen.fixes.size(), 1u);
  const gpstest::Fix& got = seen.fixes[0];
  EXPECT_TRUE(got.valid);
  EXPECT_EQ(got.status, GSTracking);
  EXPECT_DOUBLE_EQ(got.latitude, 0.79412);
  EXPECT_DOUBLE_EQ(got.longitude, -2.13977);
  EXPECT_DOUBLE_EQ(got.altitude, 45.12);
  EXPECT_DOUBLE_EQ(got.speed, 12.34);
  EXPECT_DOUBLE_EQ(got.course, 1.571);
  EXPECT_EQ(DateTimeToUtc(got.utc), gpstest::Utc(2026, 6, 15, 7, 30, 15));
  double h = 0, v = 0, s = 0;
  EXPECT_TRUE(r.GetEstimatedPositionErrors(h, v, s));
  EXPECT_DOUBLE_EQ(h, 5.0);
  EXPECT_DOUBLE_EQ(v, 8.0);
  EXPECT_DOUBLE_EQ(s, 9.0);

  f.valid = false;
  f.second = 16;
  Feed(r, EarthmateDevice::Message(1000, EarthmateDevice::Geodetic(f)));
  ASSERT_EQ(seen.fixes.size(), 2u);
  EXPECT_FALSE(seen.fixes[1].valid);
  EXPECT_EQ(seen.fixes[1].status, GSSearchingForFix);
}

// Stray bytes before a message, odd or even in number, and damaged or
// unknown messages between good ones: every good message is read.
TEST(EarthmateReader, ResynchronisesAfterGarbageAndDropsDamagedMessages) {
  const struct {
    const char* what;
    QByteArray between;
    int dropped;
  } cases[] = {
      {"even garbage", QByteArray(14, '\x55'), 0},
      {"odd garbage", QByteArray(7, '\x55'), 0},
      {"odd garbage ending in the sync's first byte", QByteArray("\x11\xff\x22\xff", 4).left(3), 0},
      {"bad data checksum", EarthmateDevice::Message(1000, EarthmateDevice::Geodetic({}), true), 1},
      {"unknown message", EarthmateDevice::Message(1234, QByteArray(30, '\x81')), 0},
      {"bad header checksum", QByteArray::fromHex("ff81e80331000000e878"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEarthmateGPSReceiver r;
    Seen seen;
    seen.Attach(r);
    Handshake(r);
    QByteArray stream;
    for (int i = 0; i < 3; ++i)
      stream += c.between + EarthmateDevice::Message(1000, EarthmateDevice::Geodetic(MovingFix(i)));
    for (int piece : {2, int(stream.size())}) {
      seen.fixes.clear();
      for (qsizetype at = 0; at < stream.size(); at += piece) Feed(r, stream.mid(at, piece));
      ASSERT_EQ(seen.fixes.size(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(seen.fixes[size_t(i)].latitude, MovingFix(i).latitude * 1e-8) << i;
    }
    EXPECT_EQ(r.DroppedMessages(), 2 * 3 * c.dropped);
  }
}

// A word count that does not fit the record: skipped whole as an overrun,
// and the next message is read.
TEST(EarthmateReader, WordCountThatDoesNotFitItsRecord) {
  TEarthmateGPSReceiver r;
  Seen seen;
  seen.Attach(r);
  Handshake(r);
  Feed(r, EarthmateDevice::Message(1000, QByteArray(120, '\x81')));
  Feed(r, EarthmateDevice::Message(1000, EarthmateDevice::Geodetic(MovingFix(3))));
  EXPECT_EQ(seen.overruns, 1);
  ASSERT_EQ(seen.fixes.size(), 1u);
  EXPECT_DOUBLE_EQ(seen.fixes[0].speed, 12.37);
}

// Only a delivery starting with "EA" starts the echo; an echo that differs
// later ends the connection.
TEST(EarthmateReader, Handshake) {
  const struct {
    QByteArray echo;
    TGPSStatus status;
    bool forced;
  } cases[] = {
      {"EARTHA\r\n", GSSearchingForFix, false}, {"XXEARTHA\r\n", GSSearchingForFix, false},
      {"EARTHB\r\n", GSNotConnected, true},     {"EAXXXXXX", GSNotConnected, true},
      {"XXXXXXXX", GSPolling, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.echo.constData());
    TEarthmateGPSReceiver r;
    Seen seen;
    seen.Attach(r);
    Feed(r, EarthmateDevice::Message(1011, EarthmateDevice::ReceiverID()));
    EXPECT_EQ(r.Status(), GSPolling);
    Feed(r, c.echo);
    EXPECT_EQ(r.Status(), c.status);
    EXPECT_EQ(seen.forced, c.forced ? 1 : 0);
    if (c.forced) {
      EXPECT_EQ(seen.statusWhenForced, GSNotAnEarthmate);
    }
  }
}

// ---------------------------------------------------------------------------
// On a serial line, against the simulated device

namespace {

class EarthmateLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    receiver.SetDeviceName(line.Name());
    seen.Attach(receiver);
    for (int i = 0; i < 40; ++i) device.fixes.push_back(MovingFix(i));
  }
  void ExpectFixes(const std::vector<int>& indexes) {
    ASSERT_EQ(seen.fixes.size(), indexes.size());
    for (size_t k = 0; k < indexes.size(); ++k) {
      const EarthmateFix& f = device.fixes[size_t(indexes[k])];
      const gpstest::Fix& got = seen.fixes[k];
      EXPECT_DOUBLE_EQ(got.latitude, f.latitude * 1e-8) << k;
      EXPECT_DOUBLE_EQ(got.longitude, f.longitude * 1e-8) << k;
      EXPECT_DOUBLE_EQ(got.speed, f.speed * 0.01) << k;
      EXPECT_EQ(DateTimeToUtc(got.utc), gpstest::Utc(f.year, f.month, f.day, f.hour, f.minute, f.second)) << k;
    }
  }
  static std::vector<int> Range(int from, int to, int except = -1) {
    std::vector<int> out;
    for (int i = from; i < to; ++i)
      if (i != except) out.push_back(i);
    return out;
  }

  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  gpstest::FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  PseudoTerminalLine line;
  EarthmateDevice device{line};
  TEarthmateGPSReceiver receiver;
  Seen seen;
};

}  // namespace

// The device announces itself, the program answers, and every fix of the
// stream reaches the program, one damaged message on the line excepted.
TEST_F(EarthmateLine, StreamAfterTheHandshake) {
  device.damageFix = 17;
  device.garbageBeforeFix = 25;
  device.garbage = QByteArray("\x01\x02\x03", 3);
  receiver.Connect();
  ASSERT_EQ(receiver.Status(), GSPolling);
  device.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Finished(); }, 10000)) << device.sent;
  QTest::qWaitFor([&] { return seen.fixes.size() >= Range(0, 40, 17).size(); }, 5000);  // the last bytes read
  EXPECT_EQ(device.answers, 1);
  EXPECT_TRUE(receiver.WasEverInitialized());
  EXPECT_EQ(receiver.Status(), GSTracking);
  EXPECT_EQ(receiver.DroppedMessages(), 1);
  ExpectFixes(Range(0, 40, 17));
  EXPECT_EQ(seen.interrupted, 0);
  receiver.Disconnect();
  EXPECT_EQ(receiver.Status(), GSNotConnected);
  EXPECT_EQ(receiver.GetVisibleSatelliteCount(), 0);
}

// The device restarts while tracking: its announcement in the stream is
// found, the program answers again, and the interruption is told.
TEST_F(EarthmateLine, RestartWhileTrackingIsAnsweredAndToldAsAnInterruption) {
  device.restartBeforeFix = 20;
  receiver.Connect();
  device.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Finished(); }, 15000)) << device.sent;
  QTest::qWaitFor([&] { return seen.fixes.size() >= 40 && receiver.Status() == GSTracking; }, 5000);
  EXPECT_EQ(device.answers, 2);
  EXPECT_EQ(seen.interrupted, 1);
  ExpectFixes(Range(0, 40));
  EXPECT_EQ(receiver.Status(), GSTracking);
}

// A fix whose date is no date gives no time (the restart search finds no
// announcement and changes nothing); the next fix gives its time again.
TEST_F(EarthmateLine, DateThatIsNoDateGivesNoTime) {
  device.fixes.resize(3);
  device.fixes[1].month = 13;
  std::vector<bool> timed;
  QObject::connect(&receiver, &TGPSReceiver::GeodeticPositionReceived, [&](TGPSReceiver* s) {
    TDateTime utc = 0;
    timed.push_back(s->GetCurrentUTC(utc));
  });
  receiver.Connect();
  device.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.Finished(); }, 10000));
  QTest::qWaitFor([&] { return seen.fixes.size() >= 3; }, 5000);
  ASSERT_EQ(seen.fixes.size(), 3u);
  EXPECT_EQ(timed, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(seen.fixes[1].utc, 0);
  EXPECT_TRUE(seen.fixes[1].valid);
  EXPECT_EQ(device.answers, 1);
  TDateTime utc = 0;
  EXPECT_TRUE(receiver.GetCurrentUTC(utc));
  EXPECT_EQ(DateTimeToUtc(utc), gpstest::Utc(2026, 6, 15, 12, 0, 2));
}

// The visible satellites with the carrier-to-noise of the channel tracking
// each, and a channel's status flags.
TEST(EarthmateReader, SatellitesAndChannels) {
  TEarthmateGPSReceiver r;
  Handshake(r);
  QByteArray channels;
  gpssim::PutLE32(channels, 0);
  for (uint16_t w : {1, 1, 2400}) gpssim::PutLE16(channels, w);
  gpssim::PutLE32(channels, 0);
  gpssim::PutLE32(channels, 0);
  const uint16_t channelRows[12][3] = {{5, 12, 44}, {15, 7, 38}, {2, 30, 21}};  // flags, PRN, C/N0; the rest empty
  for (const auto& row : channelRows)
    for (uint16_t w : row) gpssim::PutLE16(channels, w);
  QByteArray visible;
  gpssim::PutLE32(visible, 0);
  for (uint16_t w : {1, 2, 2, 1, 1, 1, 4}) gpssim::PutLE16(visible, w);
  const int16_t satelliteRows[12][3] = {{7, 15708, 7854}, {12, -31416, 1000}, {30, 0, 0}, {9, 100, 200}};
  for (const auto& row : satelliteRows)
    for (int16_t w : row) gpssim::PutLE16(visible, uint16_t(w));
  Feed(r, EarthmateDevice::Message(1002, channels) + EarthmateDevice::Message(1003, visible));
  ASSERT_EQ(r.GetVisibleSatelliteCount(), 4);
  const struct {
    int index;
    bool ok;
    int prn;
    float azimuth, elevation;
    int snr;
  } cases[] = {{0, true, 7, 1.5708f, 0.7854f, 38}, {1, true, 12, -3.1416f, 0.1f, 44}, {2, true, 30, 0, 0, 21},
               {3, true, 9, 0.01f, 0.02f, -1},     {4, false, 0, 0, 0, -1},           {-1, false, 0, 0, 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    int prn = 0, snr = -1;
    float az = 0, el = 0;
    ASSERT_EQ(r.GetVisibleSatelliteData(c.index, prn, az, el, snr), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(prn, c.prn);
    EXPECT_NEAR(az, c.azimuth, 1e-6);
    EXPECT_NEAR(el, c.elevation, 1e-6);
    EXPECT_EQ(snr, c.snr);
  }
  bool nav = false, eph = false, valid = false, dgps = false;
  ASSERT_TRUE(r.GetChannelSummaryDataOfSatellite(7, nav, eph, valid, dgps));
  EXPECT_EQ((std::array{nav, eph, valid, dgps}), (std::array{true, true, true, true}));
  ASSERT_TRUE(r.GetChannelSummaryDataOfSatellite(12, nav, eph, valid, dgps));
  EXPECT_EQ((std::array{nav, eph, valid, dgps}), (std::array{true, false, true, false}));
  EXPECT_FALSE(r.GetChannelSummaryDataOfSatellite(9, nav, eph, valid, dgps));
}

// The port opened in the middle of an announcement: the next one begins an
// odd number of bytes into a word and is still taken for the echo.
TEST(EarthmateReader, EchoOutOfStepWithTheWords) {
  const struct {
    const char* what;
    QByteArray echo;
    TGPSStatus status;
  } cases[] = {
      {"one byte before", "\nEARTHA\r\n", GSSearchingForFix},
      {"three bytes before", "A\r\nEARTHA\r\n", GSSearchingForFix},
      {"'E' not followed by 'A'", "\nEXEARTHA\r\n", GSSearchingForFix},
      {"no announcement", "\nEXXXXXXXX", GSPolling},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TEarthmateGPSReceiver r;
    Seen seen;
    seen.Attach(r);
    Feed(r, EarthmateDevice::Message(1011, EarthmateDevice::ReceiverID()));
    for (char byte : c.echo) Feed(r, QByteArray(1, byte));
    EXPECT_EQ(r.Status(), c.status);
    EXPECT_EQ(seen.forced, 0);
    if (c.status != GSSearchingForFix) continue;
    // Back in step: the messages that follow are read.
    Feed(r, EarthmateDevice::Message(1000, EarthmateDevice::Geodetic(MovingFix(1))));
    ASSERT_EQ(seen.fixes.size(), 1u);
    EXPECT_DOUBLE_EQ(seen.fixes[0].speed, 12.35);
  }
}

// A device that was on before the program opened the line sends no
// identification: it announces itself over and over (here 14 times, deaf to
// answers while it starts up) and streams once answered.
TEST(EarthmateDeviceAlreadyOn, AnnouncementIsAnsweredAndTheStreamRead) {
  const struct {
    const char* what;
    QByteArray lead;
  } cases[] = {
      {"announcements in step with the words", {}},
      {"the tail of a missed announcement first", "THA\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingMessageSink sink;
    ScopedMessageSink sinkScope{&sink};
    gpstest::FakeClock clock;
    ScopedSystemClock clockScope{&clock};
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ok());
    EarthmateDevice device{line};
    device.identifies = false;
    device.announcementsBeforeListening = 14;
    device.announcementLead = c.lead;
    for (int i = 0; i < 10; ++i) device.fixes.push_back(MovingFix(i));
    TEarthmateGPSReceiver receiver;
    receiver.SetDeviceName(line.Name());
    Seen seen;
    seen.Attach(receiver);
    receiver.Connect();
    ASSERT_EQ(receiver.Status(), GSPolling);
    device.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.Finished(); }, 15000))
        << "announced " << device.announcements << " times, answered " << device.answers;
    QTest::qWaitFor([&] { return seen.fixes.size() >= 10 && receiver.Status() == GSTracking; }, 5000);
    EXPECT_GE(device.announcements, 14);
    EXPECT_EQ(device.answers, 1);
    EXPECT_TRUE(receiver.WasEverInitialized());
    EXPECT_EQ(receiver.Status(), GSTracking);
    ASSERT_EQ(seen.fixes.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(seen.fixes[size_t(i)].latitude, MovingFix(i).latitude * 1e-8) << i;
    EXPECT_EQ(seen.interrupted, 0);
    EXPECT_EQ(seen.forced, 0);
    EXPECT_TRUE(sink.asked.empty());
    receiver.Disconnect();
  }
}

// A device with the week-number rollover fault reports dates 1024 weeks
// early: the clock question offers the true difference, with No as its
// default; a date no rollover explains offers nothing.
TEST(EarthmateClock, RolloverDatesAndTheClockQuestion) {
  const struct {
    const char* what;
    QDateTime first;  // the first fix's date; the next ones follow a second apart
    bool asked;
  } cases[] = {
      {"one rollover, 90 s ahead", gpstest::Utc(2006, 10, 20, 12, 1, 30), true},
      {"30 Apr 2000", gpstest::Utc(2000, 4, 30, 12, 0, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingMessageSink sink;
    sink.answers = {mrYes};
    ScopedMessageSink sinkScope{&sink};
    gpstest::FakeClock clock;  // 2026-06-05 12:00:00
    ScopedSystemClock clockScope{&clock};
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ok());
    EarthmateDevice device{line};
    for (int i = 0; i < 3; ++i) {
      const QDateTime t = c.first.addSecs(i);
      EarthmateFix f = MovingFix(i);
      f.year = uint16_t(t.date().year());
      f.month = uint16_t(t.date().month());
      f.day = uint16_t(t.date().day());
      f.hour = uint16_t(t.time().hour());
      f.minute = uint16_t(t.time().minute());
      f.second = uint16_t(t.time().second());
      device.fixes.push_back(f);
    }
    TEarthmateGPSReceiver receiver;
    receiver.SetDeviceName(line.Name());
    receiver.SetOfferToUpdateSystemTime(true);
    receiver.Connect();
    device.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.Finished(); }, 10000));
    QTest::qWaitFor([&] { return receiver.Status() == GSTracking && sink.asked.size() >= (c.asked ? 1u : 0u); }, 5000);
    EXPECT_EQ(receiver.Status(), GSTracking);
    // Each fix of a rolled-over date is taken on by whole 1024 weeks.
    TDateTime utc = 0;
    ASSERT_TRUE(receiver.GetCurrentUTC(utc));
    EXPECT_EQ(DateTimeToUtc(utc).date(), c.asked ? QDate(2026, 6, 5) : QDate(2000, 4, 30));
    ASSERT_EQ(sink.asked.size(), c.asked ? 1u : 0u);
    if (!c.asked) {
      EXPECT_TRUE(clock.setTo.empty());
      continue;
    }
    EXPECT_EQ(sink.asked[0].title, QStringLiteral("Update System Time"));
    EXPECT_TRUE(sink.asked[0].text.contains(QLatin1String("The difference is 90.0 seconds.")))
        << sink.asked[0].text.toStdString();
    EXPECT_EQ(sink.asked[0].defaultButton, int(mbNo));
    ASSERT_EQ(clock.setTo.size(), 1u);
    EXPECT_EQ(clock.setTo[0], gpstest::Utc(2026, 6, 5, 12, 1, 30));
    receiver.Disconnect();
  }
}
