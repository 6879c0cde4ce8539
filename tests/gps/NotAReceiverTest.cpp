// A port that is no GPS receiver, or a receiver of another type than the one
// chosen: once the tolerated gap has passed with no report, the receiver
// says so, counting the bytes that came, and disconnects; a receiver that
// reports, with a fix or without, is left alone, and a gap of 0 waits for ever.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTest>
#include <functional>
#include <memory>

#include "GpsTestSupport.h"
#include "common/SerialLine.h"
#include "gps/GarminGPSReceiver.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "platform/MessageSink.h"

using namespace gpstest;

namespace {

// The fixed seed makes every run send the same bytes, so a failure can be repeated.
QByteArray RandomLineBytes(int n) {
  QRandomGenerator random(7);
  QByteArray out(n, '\0');
  for (char& c : out) c = char(random.bounded(256));
  return out;
}

// u-blox binary NAV-PVT frames, as a receiver set to UBX output only sends.
QByteArray UbxNavPvt(int frames) {
  QByteArray out;
  for (int f = 0; f < frames; ++f) {
    // Message class and ID, then the payload length, low byte first: 0x005c is the 92 bytes added
    // below. The explicit size 4 keeps the final zero byte, at which a plain C string would end.
    QByteArray frame("\x01\x07\x5c\x00", 4);
    frame += QByteArray(92, char(f));
    // Two running sums, each wrapping at 256, taken over class, ID, length and payload. The sync
    // bytes stay out of them, so they are put in front only afterwards.
    uint8_t a = 0, b = 0;
    for (char c : frame) {
      a = uint8_t(a + uint8_t(c));
      b = uint8_t(b + a);
    }
    out += QByteArray("\xb5\x62", 2) + frame + char(a) + char(b);
  }
  return out;
}

// One device on the line and what must come of it. A tolerated gap is in seconds, with 0 for no
// limit; type is the receiver name expected in the error text, so it matters only where fails is
// true.
struct AwkwardDevice {
  const char* what;
  std::function<TGPSReceiver*()> make;
  const char* type;
  QByteArray sends;
  int tolerated;
  bool fails;
};

}  // namespace

TEST(NotAReceiver, NoReportWithinTheToleratedGapIsToldAndDisconnects) {
  FakeClock clock;
  ScopedSystemClock clockScope(&clock);
  auto nmea = [] { return static_cast<TGPSReceiver*>(new TNMEAStandardGPSReceiver); };
  auto garmin = [] { return static_cast<TGPSReceiver*>(new TGarminGPSReceiver); };
  // Status V: well-formed reports without a fix. The same bytes must keep an NMEA receiver
  // connected and yet count as no report on a Garmin one.
  const QByteArray searching =
      Sentence("GPRMC,120000,V,,,,,,,050626,,,N") + Sentence("GPRMC,120001,V,,,,,,,050626,,,N");
  const AwkwardDevice devices[] = {
      {"random bytes", nmea, "NMEA 0183", RandomLineBytes(3000), 1, true},
      {"u-blox binary only", nmea, "NMEA 0183", UbxNavPvt(10), 1, true},
      {"text sentences only", nmea, "NMEA 0183",
       Sentence("GPTXT,01,01,02,ANTSTATUS=OK") + Sentence("PUBX,41,1,0007,0003,9600,0"), 1, true},
      {"silent", nmea, "NMEA 0183", QByteArray(), 1, true},
      {"NMEA on a Garmin port", garmin, "Garmin", searching, 1, true},
      {"searching for a fix", nmea, "NMEA 0183", searching, 1, false},
      {"random bytes, no limit", nmea, "NMEA 0183", RandomLineBytes(3000), 0, false},
  };
  for (const AwkwardDevice& d : devices) {
    SCOPED_TRACE(d.what);
    RecordingMessageSink sink;
    ScopedMessageSink sinkScope(&sink);
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ok());
    std::unique_ptr<TGPSReceiver> receiver(d.make());
    int forced = 0;
    // Connected before the port opens, so that no signal can be missed.
    QObject::connect(receiver.get(), &TGPSReceiver::ForcedDisconnection, [&](TGPSReceiver*) { ++forced; });
    receiver->SetToleratedInterruption(d.tolerated);
    receiver->SetDeviceName(line.Name());
    receiver->Connect();
    ASSERT_TRUE(receiver->Port()->IsOpen());
    ASSERT_TRUE(line.Write(d.sends));
    if (!d.fails) {
      // Longer than the 1 second gap, so a receiver that wrongly gave up would have done so by
      // now; qWait keeps the event loop running meanwhile.
      QTest::qWait(1800);
      EXPECT_TRUE(sink.asked.empty()) << qPrintable(sink.asked.front().text);
      EXPECT_EQ(forced, 0);
      EXPECT_TRUE(receiver->Port()->IsOpen());
      receiver->Disconnect();
      continue;
    }
    // Both waits end as soon as their condition holds. The message and the disconnection are
    // awaited separately, so neither has to be there at the moment the other is seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.asked.empty(); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver->Status() == GSNotConnected; }, 2000));
    EXPECT_EQ(forced, 1);
    EXPECT_FALSE(receiver->Port()->IsOpen());
    ASSERT_EQ(sink.asked.size(), 1u);
    EXPECT_EQ(sink.asked[0].type, mtError);
    // The count is of all bytes written: ten UBX frames of 2 + 4 + 92 + 2 bytes give "1000 bytes
    // came in". A silent line gets its own wording instead of a zero count.
    const QString said = QStringLiteral(
                             "Cannot connect to the GPS receiver.\nNo position came from \"%1\" in 1 seconds: it may "
                             "not be a %2 receiver, or it is not sending.\n")
                             .arg(line.Name(), QString::fromLatin1(d.type)) +
                         (d.sends.isEmpty() ? QStringLiteral("Nothing came in on the port.")
                                            : QStringLiteral("%1 bytes came in, none of them a report the receiver "
                                                             "could read.")
                                                  .arg(d.sends.size()));
    EXPECT_EQ(sink.asked[0].text, said);
    // The message must also stand among the raw data lines, not only reach the sink.
    EXPECT_TRUE(receiver->GetRawDataStrings().join(u'\n').contains(QLatin1String("No position came from")));
  }
}
