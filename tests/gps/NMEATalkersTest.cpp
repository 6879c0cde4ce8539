// Sentences under talkers other than the satellite systems', as gpsd reads
// them: a fix is a fix whoever sends it (an integrated navigation system,
// a chart plotter, an instrument bus), while a proprietary sentence is its
// maker's whatever letters follow its "P". And the field after the three
// dilutions of a GSA is the system ID of NMEA 4.10 only where it is one.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "GpsTestSupport.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "platform/MessageSink.h"

namespace {

QByteArray TalkerRmc(const QByteArray& name, int second) {
  return gpstest::Sentence(name + ",1200" + QByteArray::number(second).rightJustified(2, '0') +
                           ".00,A,4737.1234,N,12224.5678,W,18.0,002.0,150626,,,A");
}
QByteArray TalkerGga(const QByteArray& name, int second) {
  return gpstest::Sentence(name + ",1200" + QByteArray::number(second).rightJustified(2, '0') +
                           ".00,4737.1234,N,12224.5678,W,1,09,0.9,2.1,M,-17.8,M,,");
}

}  // namespace

TEST(NMEATalkers, PositionSentencesOfAnyTalkerGiveFixesAndProprietaryOnesNone) {
  gpstest::FakeClock clock;
  clock.now = gpstest::Utc(2026, 6, 15, 12, 0, 3);
  ScopedSystemClock clockScope(&clock);
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope(&sink);
  struct Case {
    const char* rmc;
    const char* gga;
    int fixes;  // of 6 seconds: the first valid one gives none
  } cases[] = {
      {"GPRMC", "GPGGA", 5},  // a GPS unit
      {"INRMC", "INGGA", 5},  // an integrated navigation system
      {"ECRMC", "ECGGA", 5},  // an ECDIS chart system
      {"IIRMC", "IIGGA", 5},  // an integrated instrument bus
      {"GNRMC", "GNGGA", 5},
      {"inrmc", "ingga", 5},  // names in lower case, as some loggers write them
      // Proprietary sentences whose maker's letters happen to end as a
      // sentence type: no fix, no position.
      {"PGRMC", "PGGGA", 0},
      {"PXRMC", "PXGGA", 0},
      // No talker: a digit, or the name cut short.
      {"1NRMC", "1NGGA", 0},
      {"RMC", "GGA", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rmc);
    QByteArray bytes;
    for (int s = 0; s < 6; ++s) bytes += TalkerGga(c.gga, s) + TalkerRmc(c.rmc, s);
    // Live, a few bytes at a time, and replayed: alike.
    for (const bool live : {true, false}) {
      TNMEAStandardGPSReceiver r;
      gpstest::EventLog log;
      log.Attach(r);
      if (live) {
        for (qsizetype at = 0; at < bytes.size(); at += 7)
          r.ReceiveBytes(bytes.constData() + at, int(std::min<qsizetype>(7, bytes.size() - at)));
      } else {
        r.LoadFromStrings(QString::fromLatin1(bytes).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts));
      }
      ASSERT_EQ(int(log.fixes.size()), c.fixes) << (live ? "live" : "replayed");
      double lat = 0, lon = 0, alt = 0;
      EXPECT_EQ(r.GetCurrentPosition(lat, lon, alt), c.fixes > 0);
      if (c.fixes == 0) {
        EXPECT_EQ(lat, 0);
        EXPECT_EQ(r.Statistics().OtherSentences, 12u) << "kept as raw lines only";
        continue;
      }
      EXPECT_NEAR(lat, (47 + 37.1234 / 60) * gpstest::kDeg, 1e-12);
      EXPECT_NEAR(lon, -(122 + 24.5678 / 60) * gpstest::kDeg, 1e-12);
      EXPECT_NEAR(alt, 2.1, 1e-12);
      EXPECT_EQ(DateTimeToUtc(log.fixes.back().utc), gpstest::Utc(2026, 6, 15, 12, 0, 5));
    }
  }
  EXPECT_TRUE(sink.asked.empty());
}

// What follows VDOP in a GSA: NMEA 4.10's system ID (1-6) says whose
// satellites are listed; anything else there (SiRF's own field, a blank, a
// number that names no system) leaves that to the talker and costs nothing.
TEST(NMEATalkers, GsaFieldAfterTheDilutionsIsTheSystemIdOnlyWhereItIsOne) {
  struct Case {
    const char* talker;
    const char* after;  // nullptr: no field after VDOP
    int offset;         // the numbers the satellites get
  } cases[] = {
      {"GP", nullptr, 0}, {"GP", "1.3", 0},  {"GP", "0.8", 0},  {"GP", "", 0},   {"GP", "A", 0},
      {"GP", "0", 0},     {"GP", "7", 0},    {"GP", "15", 0},   {"GP", "-1", 0}, {"GP", "1e1", 0},
      {"GN", "1", 0},     {"GN", "01", 0},   {"GN", "2", 64},   {"GN", "3", 300}, {"GN", "4", 400},
      {"GN", "5", 192},   {"GN", "6", 0},    {"GL", "2.0", 64}, {"GA", "x", 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.talker) + " " + (c.after ? c.after : "(none)"));
    QByteArray body = QByteArray(c.talker) + "GSA,A,3,03,06,07,09,,,,,,,,,2.0,1.1,1.7";
    if (c.after) body += QByteArray(",") + c.after;
    TNMEAStandardGPSReceiver r;
    r.LoadFromStrings({QString::fromLatin1(gpstest::Sentence(body).trimmed())});
    EXPECT_EQ(r.Statistics().ConversionErrors + r.Statistics().RangeErrors, 0u);
    const std::vector<int32_t>& used = r.GetActiveSatellites();
    EXPECT_EQ(std::set<int>(used.begin(), used.end()),
              (std::set<int>{3 + c.offset, 6 + c.offset, 7 + c.offset, 9 + c.offset}));
  }
}
