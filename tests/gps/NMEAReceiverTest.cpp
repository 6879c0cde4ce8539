/*
 * Feeds NMEA sentences to a receiver as text lines, as raw bytes in pieces or from a file, and
 * compares the fixes, satellites and error counters with values worked out beforehand. Rmc builds
 * a sentence body, Sentence frames it, and an EventLog attached to the receiver collects what its
 * signals report. A valid sentence raises no event when the position was invalid before, so many
 * tests send one extra valid sentence first. One recorded drive and its list of fixes serve three
 * tests. Where leftover state would matter, a case builds its own receiver.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>

#include "GpsTestSupport.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "model/LocalTimeZones.h"
#include "platform/MessageSink.h"
#include "tests/common/TestSupport.h"

using namespace gpstest;

namespace {

// Gives the body without the '$' and the checksum. The arguments stand in the order of the fields,
// so a test that spoils the speed has to write out those before it. The default position is 45°30'
// N, 122°40' W.
QByteArray Rmc(const char* time, const char* date, const char* status = "A", const char* lat = "4530.0000",
               const char* lon = "12240.0000", const char* ew = "W", const char* knots = "10.0",
               const char* course = "90.0") {
  return QByteArray("GPRMC,") + time + "," + status + "," + lat + ",N," + lon + "," + ew + "," + knots + "," + course +
         "," + date + ",,,A";
}

// Members are constructed in the order they are declared: the clock and the sink must exist before
// the scopes that install them, and both scopes must be in place before the receiver is made.
class NmeaReceiver : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  TNMEAStandardGPSReceiver receiver;
  EventLog log;
  void SetUp() override { log.Attach(receiver); }

  // The line ends are cut off because LoadFromStrings takes whole lines. The receiver is not made
  // anew between calls within a test, so satellites and position carry over unless the new
  // sentences replace them.
  void Replay(const std::vector<QByteArray>& sentences) {
    QStringList lines;
    for (const QByteArray& s : sentences) lines << QString::fromLatin1(s).trimmed();
    receiver.LoadFromStrings(lines);
  }
  // An unset or impossible time gives an invalid QDateTime, which equals none of the expected
  // dates, so the comparison fails instead of passing by chance.
  QDateTime CurrentUtc() {
    TSystemTime t;
    receiver.GetCurrentSystemTime(t);
    TDateTime v = 0;
    if (!TrySystemTimeToDateTime(t, v)) return {};
    return DateTimeToUtc(v);
  }
};

// The recorded drive of the fixture: one line per entry, as a receiver or a
// hand-edited file gives them (indented, quoted, a wrong checksum, one fix
// written under two talkers, a sentence of a kind not read, a line that is no
// sentence, a repeated receiver time).
QList<QByteArray> FixtureDrive() {
  // Spoils a checksum by exchanging its last digit: '0' becomes '1' and anything else becomes '0',
  // so the result always differs from the right one.
  auto rmcAt = [](const char* time, const char* lat) { return Sentence(Rmc(time, "050626", "A", lat)).trimmed(); };
  QByteArray wrong = rmcAt("120002", "4530.0300");
  wrong[wrong.size() - 1] = wrong.endsWith('0') ? '1' : '0';
  return {
      Sentence("GPGGA,115958,4530.0000,N,12240.0000,W,1,07,1.0,30.5,M,-19.0,M,,").trimmed(),
      Sentence(Rmc("115958", "050626", "V", "", "")).trimmed(),
      rmcAt("115959", "4529.9900"),  // valid again: no event yet
      Sentence("GPGSA,A,3,04,05,09,12,,,,,,,,,2.5,1.3,2.1").trimmed(),
      Sentence("GPGSV,2,1,06,04,45,090,40,05,30,180,35,09,10,270,,12,60,045,42").trimmed(),
      Sentence("GPGSV,2,2,06,17,05,300,,22,15,200,30").trimmed(),
      "   " + rmcAt("120000", "4530.0000"),
      "\"" + rmcAt("120001", "4530.0100") + "\"",
      wrong,
      // The bad one changed nothing; the fix of 12:00:02 comes under the GN
      // talker and again under GP: it is given once.
      Sentence("GNRMC,120002,A,4530.0200,N,12240.0000,W,10.0,90.0,050626,,,A").trimmed(),
      Sentence(Rmc("120002", "050626", "A", "4530.0200"), true).trimmed(),
      Sentence("GPVTG,90.0,T,,M,10.0,N,18.5,K,A").trimmed(),
      rmcAt("120003", "4530.0300"),
      "this line is no sentence",
      Sentence("PGRME,15.0,M,45.0,M,25.0,M").trimmed(),
      rmcAt("120004", "4530.0400"),
      Sentence("GPGGA,120004,4530.0400,N,12240.0000,W,1,07,1.0,100.0,F,-19.0,M,,").trimmed(),
      rmcAt("120004", "4530.0400"),  // the same receiver time: stale
      rmcAt("120005", "4530.0500"),  // valid again: no event
      rmcAt("120006", "4530.0600"),
      rmcAt("120007", "4530.0700"),
  };
}

// One expected event. Longitude, speed and course are the same throughout the drive and are
// checked as constants.
struct ExpectedFix {
  int second;        // from 12:00
  double latMinute;  // minutes past 45°
  bool valid;
  TGPSStatus status;
};
// Second -2 is 11:59:58, whose invalid RMC has no position; the 30.00 comes from the GGA before
// it. 11:59:59 is missing because it only makes the position valid again. Second 4 appears twice,
// first as a fix and then as invalid when its time is repeated, and second 5 is missing for the
// same reason as 11:59:59.
const ExpectedFix kFixtureFixes[] = {
    {-2, 30.00, false, GSSearchingForFix}, {0, 30.00, true, GSTracking}, {1, 30.01, true, GSTracking},
    {2, 30.02, true, GSTracking},          {3, 30.03, true, GSTracking}, {4, 30.04, true, GSTracking},
    {4, 30.04, false, GSSearchingForFix},  {6, 30.06, true, GSTracking}, {7, 30.07, true, GSTracking},
};

void ExpectFixtureFixes(const std::vector<Fix>& fixes) {
  ASSERT_EQ(fixes.size(), std::size(kFixtureFixes));
  for (size_t i = 0; i < fixes.size(); ++i) {
    SCOPED_TRACE(i);
    const ExpectedFix& e = kFixtureFixes[i];
    EXPECT_EQ(DateTimeToUtc(fixes[i].utc), Utc(2026, 6, 5, 12).addSecs(e.second));
    EXPECT_NEAR(fixes[i].latitude, (45 + e.latMinute / 60) * kDeg, 1e-12);
    // West is negative, and the angles are in radians.
    EXPECT_NEAR(fixes[i].longitude, -(122 + 40.0 / 60) * kDeg, 1e-12);
    EXPECT_NEAR(fixes[i].speed, 10 * 1852.0 / 3600, 1e-12);
    EXPECT_NEAR(fixes[i].course, 90 * kDeg, 1e-12);
    EXPECT_EQ(fixes[i].valid, e.valid);
    EXPECT_EQ(fixes[i].status, e.status);
  }
}

}  // namespace

TEST_F(NmeaReceiver, ReplayedFixtureGivesItsFixesStatusesAndCounts) {
  QStringList lines;
  for (const QByteArray& l : FixtureDrive()) lines << QString::fromLatin1(l);
  // Starts as true and is combined with "and", so a single fix that arrives while the receiver is
  // not importing leaves it false for good.
  bool importingSeen = true;
  // In place of the event log's own position handler.
  QObject::disconnect(&receiver, &TGPSReceiver::GeodeticPositionReceived, nullptr, nullptr);
  // Without the disconnect above, the log's own handler would record each fix as well and the list
  // would be twice as long.
  QObject::connect(&receiver, &TGPSReceiver::GeodeticPositionReceived, [&](TGPSReceiver* r) {
    log.fixes.push_back(CurrentFix(*r));
    importingSeen = importingSeen && r->IsImporting();
  });
  receiver.LoadFromStrings(lines);
  ExpectFixtureFixes(log.fixes);
  EXPECT_TRUE(importingSeen);
  EXPECT_FALSE(receiver.IsImporting());

  // The drive has 21 entries, one of which is plain text. The sentence with the wrong checksum
  // still counts among the 20.
  const TNMEAStatistics& st = receiver.Statistics();
  EXPECT_EQ(st.Sentences, 20u);  // every line starting with '$', after blanks and quotes
  EXPECT_EQ(st.ChecksumErrors, 1u);
  EXPECT_EQ(st.OtherSentences, 1u);  // the VTG
  EXPECT_EQ(st.RepeatedFixes, 1u);   // the GP repeat of the GN fix
  EXPECT_EQ(st.ConversionErrors, 0u);
  EXPECT_EQ(log.interrupted, 0);
  // The drive holds two GSV sentences; its GSA adds nothing to this count.
  EXPECT_EQ(log.satellites, 2);
  EXPECT_EQ(log.channels, 2);
  // The altitude of the last $GPGGA in feet, the position errors, the satellites.
  double lat, lon, alt;
  receiver.GetCurrentPosition(lat, lon, alt);
  // 100.0 ft * 0.3048 = 30.48 m, which replaces the 30.5 m of the first GGA.
  EXPECT_NEAR(alt, 30.48, 1e-9);
  double h, v, s;
  EXPECT_TRUE(receiver.GetEstimatedPositionErrors(h, v, s));
  EXPECT_EQ(std::vector<double>({h, v, s}), std::vector<double>({15.0, 45.0, 25.0}));
  // Four satellites from the first GSV and two from the second. The eight empty fields of the GSA
  // must leave no entries in the active list below.
  EXPECT_EQ(receiver.GetVisibleSatelliteCount(), 6);
  EXPECT_EQ(receiver.GetActiveSatellites(), std::vector<int32_t>({4, 5, 9, 12}));
  EXPECT_EQ(receiver.GetFixQuality(), 1);
  EXPECT_EQ(receiver.GetSatellitesInUse(), 7);
  // The raw lines hold the newest sentences, the GN talker's among them.
  receiver.SetSavedRawDataLines(24);
  const QStringList raw = receiver.GetRawDataStrings();
  EXPECT_TRUE(raw.join('\n').contains(QLatin1String("$GNRMC,120002")));
}

// The serial line hands over pieces of any size; the fixes do not depend on them.
TEST_F(NmeaReceiver, SameBytesInPiecesOfAnySizeGiveIdenticalFixes) {
  QByteArray bytes;
  for (const QByteArray& l : FixtureDrive()) bytes += l + "\r\n";
  std::vector<std::vector<Fix>> runs;
  // 0 stands for random lengths. Pieces of one byte cut every sentence, checksum and line end at
  // every possible place.
  for (int piece : {1, 2, 3, 7, 0}) {
    SCOPED_TRACE(piece);
    TNMEAStandardGPSReceiver r;
    EventLog l;
    l.Attach(r);
    // The fixed seed repeats the same cuts in each run, so a failure can be reproduced.
    QRandomGenerator random(42);
    for (qsizetype at = 0; at < bytes.size();) {
      // bounded(40) gives 0 to 39, so a piece has 1 to 40 bytes and the loop always moves on.
      const int n = piece ? piece : 1 + int(random.bounded(40));
      const int take = int(std::min<qsizetype>(n, bytes.size() - at));
      r.ReceiveBytes(bytes.constData() + at, take);
      at += take;
    }
    ExpectFixtureFixes(l.fixes);
    runs.push_back(l.fixes);
    EXPECT_EQ(r.Statistics().ChecksumErrors, 1u);
    // A sentence that ends in the middle of a piece is only unfinished. Counting it as cut off
    // would make this number depend on the piece size.
    EXPECT_EQ(r.Statistics().CutOffSentences, 0u);
    // Indent, the quotes and the line that is no sentence are bytes outside sentences.
    EXPECT_EQ(r.Statistics().GarbageBytes, 3u + 1u + std::strlen("this line is no sentence"));
  }
  // ExpectFixtureFixes allows a small tolerance; here the runs must agree exactly.
  for (const auto& run : runs) EXPECT_EQ(run, runs.front());
}

// The port re-cuts what the driver hands over into the packet size the
// reader asked for, also when the size changes between pieces.
TEST(GpsComPort, DeliversFixedSizePiecesWhateverArrives) {
  // A receiver that keeps the pieces its port hands over.
  struct PieceReceiver : TGPSReceiver {
    std::vector<QByteArray> pieces;
    // Changes the size from inside the callback, while Deliver is still running. The port must use
    // the new size from the next piece on and not one it noted at the start.
    void PortPacket(const char* d, int n) override {
      pieces.emplace_back(d, n);
      if (pieces.size() == 3) Port()->SetPacketSize(3);
    }
  } receiver;
  TGPSComPort& port = *receiver.Port();
  std::vector<QByteArray>& pieces = receiver.pieces;
  port.SetPacketSize(2);
  const QByteArray data = "abcdefghijklmnopq";
  // Five bytes give "ab" and "cd", and "e" waits. The next byte completes "ef", the third piece,
  // which switches the size to 3. The last eleven give "ghi", "jkl" and "mno" and leave "pq".
  port.Deliver(data.constData(), 5);
  port.Deliver(data.constData() + 5, 1);
  port.Deliver(data.constData() + 6, 11);
  QByteArray joined;
  for (const QByteArray& p : pieces) joined += p;
  // The pieces joined together must be the start of the data, so nothing was lost, doubled or put
  // in another order.
  EXPECT_EQ(joined, data.left(joined.size()));
  ASSERT_GE(pieces.size(), 4u);
  for (size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].size(), i < 3 ? 2 : 3) << i;
  EXPECT_EQ(data.size() - joined.size(), 2);  // short of a piece: waits for more
}

TEST_F(NmeaReceiver, TimeCarriesIntoTheNextDayMonthAndYear) {
  struct Case {
    const char* time;
    const char* date;
    QDateTime expected;
  };
  // Times are rounded to the millisecond: 59.9994 stays at 999 ms, while 59.9996 becomes a full
  // second and carries through minute, hour and day. 2026 is no leap year, so 28 February goes to
  // 1 March. In 123126 the 31 can be no month, so the 12 is the month.
  const Case cases[] = {
      {"120000.5", "050626", Utc(2026, 6, 5, 12, 0, 0, 500)},
      {"235959.9994", "311226", Utc(2026, 12, 31, 23, 59, 59, 999)},
      {"235959.9996", "050626", Utc(2026, 6, 6)},
      {"235959.9996", "300626", Utc(2026, 7, 1)},
      {"235959.9996", "280226", Utc(2026, 3, 1)},
      {"235959.9996", "311226", Utc(2027, 1, 1)},
      {"235959.9996", "123126", Utc(2027, 1, 1)},  // month first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.time) + " " + c.date);
    // A new receiver for each case, so that an order of day and month found for one date does not
    // affect the next.
    TNMEAStandardGPSReceiver r;
    EventLog l;
    l.Attach(r);
    r.LoadFromStrings({QString::fromLatin1(Sentence(Rmc(c.time, c.date)))});
    TDateTime utc = 0;
    EXPECT_TRUE(r.GetCurrentUTC(utc));
    EXPECT_EQ(DateTimeToUtc(utc), c.expected);
    EXPECT_EQ(l.interrupted, 0);
  }
}

TEST_F(NmeaReceiver, DayAndMonthOrderIsDecidedOnceFromTheDateOrTheClock) {
  struct Case {
    QDateTime clockNow;
    std::vector<const char*> dates;
    // FB_True means that the month comes first, FB_False that the day does.
    TFuzzyBoolean decided;
    QDate last;
  };
  // A number above 12 settles the order by itself: 130626 must be day first, 061326 month first.
  // 050626 fits both ways, so the reading within a day of the clock wins: 5 June for a clock at 5
  // June, 6 May for one at 6 May. The last two rows show that the first date decides: 071226 is 12
  // July after 061326, but 7 December after 130626.
  const Case cases[] = {
      {Utc(2026, 6, 5), {"130626"}, FB_False, QDate(2026, 6, 13)},
      {Utc(2026, 6, 5), {"061326"}, FB_True, QDate(2026, 6, 13)},
      {Utc(2026, 6, 5, 12), {"050626"}, FB_False, QDate(2026, 6, 5)},
      {Utc(2026, 5, 6, 12), {"050626"}, FB_True, QDate(2026, 5, 6)},
      {Utc(2026, 9, 1), {"050626"}, FB_False, QDate(2026, 6, 5)},  // neither within a day: day first
      {Utc(2026, 6, 5), {"061326", "071226"}, FB_True, QDate(2026, 7, 12)},
      {Utc(2026, 6, 5), {"130626", "071226"}, FB_False, QDate(2026, 12, 7)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dates.front());
    // Has to be set before the replay, as the clock is consulted while the date is read. The same
    // ambiguous date gives another answer in the next case with the same receiver, so each load
    // decides afresh.
    clock.now = c.clockNow;
    std::vector<QByteArray> sentences;
    // Gives each date its own second, 120000 and then 120001, because a repeated receiver time
    // counts as stale. One digit is enough for up to ten dates.
    int second = 0;
    for (const char* d : c.dates)
      sentences.push_back(Sentence(Rmc((QByteArray("12000") + char('0' + second++)).constData(), d)));
    Replay(sentences);
    EXPECT_EQ(receiver.GetMonthDayReversed(), c.decided);
    EXPECT_EQ(CurrentUtc().date(), c.last);
  }
}

TEST_F(NmeaReceiver, LongitudeDegreeDigitsAreLearnedFromTheField) {
  struct Case {
    const char* field;
    const char* ew;
    int digits;
    double degrees;
  };
  // The last two digits before the point are whole minutes and the rest are degrees: 07912.3456
  // has three degree digits, 7912.3456 two, and both mean 79° 12.3456'. The cases share one
  // receiver, so the width must be learned again each time. A small "e" counts as east.
  const Case cases[] = {
      {"07912.3456", "W", 3, -(79 + 12.3456 / 60)},
      {"7912.3456", "W", 2, -(79 + 12.3456 / 60)},
      {"00512.5000", "E", 3, 5 + 12.5 / 60},
      {"17959.9999", "e", 3, 179 + 59.9999 / 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    Replay({Sentence(Rmc("120000", "050626", "A", "4530.0000", c.field, c.ew))});
    EXPECT_EQ(receiver.GetLongitudeDegreeDigits(), c.digits);
    double lat, lon, alt;
    receiver.GetCurrentPosition(lat, lon, alt);
    EXPECT_NEAR(lon, c.degrees * kDeg, 1e-12);
  }
}

TEST_F(NmeaReceiver, ChecksumsAreCheckedAndBadSentencesAreSkipped) {
  struct Case {
    QByteArray line;
    bool accepted;
  };
  // Its latitude is one degree-minute step away from the fixes before it, 45°31' instead of
  // 45°30', so the last fix shows whether the sentence was taken.
  const QByteArray good = Sentence(Rmc("120001", "050626", "A", "4531.0000")).trimmed();
  QByteArray wrongDigit = good;
  wrongDigit[wrongDigit.size() - 1] = wrongDigit.endsWith('0') ? '1' : '0';
  const Case cases[] = {
      {good, true},
      {Sentence(Rmc("120001", "050626", "A", "4531.0000"), true).trimmed(), true},  // lower-case hex
      {good.left(good.indexOf('*')), false},                                        // no '*'
      {wrongDigit, false},
      {good.left(good.indexOf('*') + 1), false},  // '*' without digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.constData());
    TNMEAStandardGPSReceiver r;
    EventLog l;
    l.Attach(r);
    // Two valid fixes, then the sentence under test one second later.
    r.LoadFromStrings({QString::fromLatin1(Sentence(Rmc("115959", "050626")).trimmed()),
                       QString::fromLatin1(Sentence(Rmc("120000", "050626")).trimmed()), QString::fromLatin1(c.line)});
    // Rejection must not be treated like a report without a fix: neither the valid flag nor the
    // status may change.
    EXPECT_TRUE(r.PositionIsValid()) << "a rejected sentence says nothing about the fix";
    EXPECT_EQ(r.Status(), GSTracking);
    // The first valid sentence gives no event and the second gives one, so a third that is
    // accepted makes two. A missing '*' and missing digits count as checksum errors just like a
    // wrong digit.
    ASSERT_EQ(l.fixes.size(), c.accepted ? 2u : 1u);
    EXPECT_NEAR(l.fixes.back().latitude, (45 + (c.accepted ? 31.0 : 30.0) / 60) * kDeg, 1e-12);
    EXPECT_EQ(r.Statistics().ChecksumErrors, c.accepted ? 0u : 1u);
  }
}

// A damaged sentence of any kind, between two valid $GPRMC, is counted and
// skipped: the position, time, speed and valid flag stay as the last valid
// sentence left them, and the next valid $GPRMC is recorded as usual.
// Checksums fail, fields are no numbers, numbers lie outside their field's
// range (a bad field anywhere in the sentence leaves the fields before it
// alone as well).
TEST_F(NmeaReceiver, DamagedSentencesOfEveryKindChangeNothing) {
  struct Case {
    const char* name;
    QByteArray damaged;
    // A pointer to the counter expected to rise, so one loop can check a different field of the
    // statistics for each case.
    uint64_t TNMEAStatistics::*counter;
  };
  // Trimming brings the last checksum digit to the end so that it can be exchanged. The line end
  // is put back because ReceiveBytes gets a byte stream and needs it to close the sentence.
  auto badSum = [](QByteArray s) {
    s = s.trimmed();
    s[s.size() - 1] = s.endsWith('0') ? '1' : '0';
    return s + "\r\n";
  };
  using S = TNMEAStatistics;
  // The damaged GGA sentences carry another position and altitude than the good ones, so a field
  // that slipped through would show. In "cut off" the '$' of the ZDA ends the unfinished RMC.
  // 4561.0000 has 61 minutes, and 18100.0000 is 181 degrees.
  const Case cases[] = {
      {"GGA checksum", badSum(Sentence("GPGGA,120001,4540.0000,N,12250.0000,W,1,07,1.0,99.0,M,-19.0,M,,")),
       &S::ChecksumErrors},
      {"RMC checksum", badSum(Sentence(Rmc("120001", "050626", "V"))), &S::ChecksumErrors},
      {"GSV checksum", badSum(Sentence("GPGSV,1,1,01,04,45,090,40")), &S::ChecksumErrors},
      {"cut off", "$GPRMC,120001,V,45" + Sentence("GPZDA,120001.00,05,06,2026,00,00"), &S::CutOffSentences},
      {"overlong", "$GPRMC," + QByteArray(600, '0') + "\r\n", &S::OverlongSentences},
      {"latitude no number", Sentence(Rmc("120001", "050626", "A", "45x0.0000")), &S::ConversionErrors},
      {"valid without a position", Sentence(Rmc("120001", "050626", "A", "")), &S::ConversionErrors},
      {"hour signed", Sentence(Rmc("-10001", "050626")), &S::ConversionErrors},
      {"latitude 100 degrees", Sentence(Rmc("120001", "050626", "A", "9959.9999")), &S::RangeErrors},
      {"latitude 61 minutes", Sentence(Rmc("120001", "050626", "A", "4561.0000")), &S::RangeErrors},
      {"longitude 6e7 degrees", Sentence(Rmc("120001", "050626", "A", "4530.0000", "60000000.0000")), &S::RangeErrors},
      {"longitude 181 degrees", Sentence(Rmc("120001", "050626", "A", "4530.0000", "18100.0000")), &S::RangeErrors},
      {"speed 1e308 knots", Sentence(Rmc("120001", "050626", "A", "4530.0000", "12240.0000", "W", "1e308")),
       &S::RangeErrors},
      {"negative speed", Sentence(Rmc("120001", "050626", "A", "4530.0000", "12240.0000", "W", "-5.0")),
       &S::RangeErrors},
      {"course 400", Sentence(Rmc("120001", "050626", "A", "4530.0000", "12240.0000", "W", "10.0", "400.0")),
       &S::RangeErrors},
      {"hour 65", Sentence(Rmc("650001", "050626")), &S::RangeErrors},
      {"second 60", Sentence(Rmc("120060", "050626")), &S::RangeErrors},
      {"date 31 February", Sentence(Rmc("120001", "310226")), &S::RangeErrors},
      {"GGA latitude 100 degrees", Sentence("GPGGA,120001,9959.9999,N,12250.0000,W,1,07,1.0,99.0,M,-19.0,M,,"),
       &S::RangeErrors},
      {"GGA altitude 1e9 m", Sentence("GPGGA,120001,4540.0000,N,12250.0000,W,1,07,1.0,1e9,M,-19.0,M,,"),
       &S::RangeErrors},
      {"GSV elevation 200", Sentence("GPGSV,1,1,01,04,200,090,40"), &S::RangeErrors},
      {"PGRME negative", Sentence("PGRME,-15.0,M,45.0,M,25.0,M"), &S::RangeErrors},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNMEAStandardGPSReceiver r;
    EventLog l;
    l.Attach(r);
    // Builds up everything a damaged sentence could change: altitude, one satellite, the position
    // errors and a valid fix. The first RMC only makes the position valid; the second gives the
    // one event expected below.
    QByteArray bytes = Sentence(Rmc("115959", "050626", "A", "4529.0000")) +
                       Sentence("GPGGA,120000,4530.0000,N,12240.0000,W,1,07,1.0,30.0,M,-19.0,M,,") +
                       Sentence("GPGSV,1,1,01,05,30,180,35") + Sentence("PGRME,15.0,M,45.0,M,25.0,M") +
                       Sentence(Rmc("120000", "050626")) + c.damaged;
    r.ReceiveBytes(bytes.constData(), int(bytes.size()));
    ASSERT_EQ(l.fixes.size(), 1u);
    const Fix before = l.fixes.back();
    EXPECT_EQ(r.Statistics().*c.counter, 1u);
    // Reads the receiver's state directly and not the log: a value could change without raising an
    // event.
    EXPECT_EQ(CurrentFix(r), before) << "the damaged sentence changed the fix";
    EXPECT_TRUE(r.PositionIsValid());
    EXPECT_EQ(r.Status(), GSTracking);
    EXPECT_EQ(r.GetVisibleSatelliteCount(), 1);
    double h = 0, v = 0, sph = 0;
    EXPECT_TRUE(r.GetEstimatedPositionErrors(h, v, sph));
    EXPECT_EQ(h, 15.0);
    // The next valid sentence gives its fix at once.
    bytes = Sentence(Rmc("120002", "050626", "A", "4532.0000"));
    r.ReceiveBytes(bytes.constData(), int(bytes.size()));
    // The next RMC gives an event at once, which shows that the damage did not make the position
    // invalid; otherwise this sentence would only have made it valid again.
    ASSERT_EQ(l.fixes.size(), 2u);
    EXPECT_TRUE(l.fixes.back().valid);
    EXPECT_EQ(l.fixes.back().status, GSTracking);
    EXPECT_NEAR(l.fixes.back().latitude, (45 + 32.0 / 60) * kDeg, 1e-12);
    EXPECT_EQ(l.interrupted, 0);
  }
}

// A receiver whose $GPGGA fails its checksum every second still records
// every $GPRMC after the first; one that reports no fix ($GPRMC status V)
// makes the position invalid, and the first valid one after it gives no event.
TEST_F(NmeaReceiver, GgaFailingEverySecondDoesNotSuppressTheFixes) {
  QStringList lines;
  for (int second = 0; second < 10; ++second) {
    const QByteArray time = QByteArray("1200") + QByteArray::number(second).rightJustified(2, '0');
    QByteArray gga = Sentence("GPGGA," + time + ",4530.0000,N,12240.0000,W,1,07,1.0,30.0,M,-19.0,M,,").trimmed();
    // Spoils the GGA alone; the RMC of the same second stays good.
    gga[gga.size() - 1] = gga.endsWith('0') ? '1' : '0';
    lines << QString::fromLatin1(gga)
          << QString::fromLatin1(Sentence(Rmc(time.constData(), "050626", second == 5 ? "V" : "A")).trimmed());
  }
  receiver.LoadFromStrings(lines);
  std::vector<std::pair<int, bool>> seen;
  for (const Fix& f : log.fixes) seen.emplace_back(DateTimeToUtc(f.utc).time().second(), f.valid);
  // Second 0 is missing as the first valid one, second 5 is reported as invalid, and second 6 is
  // missing because it follows that invalid one. The ten rejected GGA sentences leave no trace
  // here.
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{
                      {1, true}, {2, true}, {3, true}, {4, true}, {5, false}, {7, true}, {8, true}, {9, true}}));
  EXPECT_EQ(receiver.Statistics().ChecksumErrors, 10u);
}

TEST_F(NmeaReceiver, FirstValidFixAfterAnInvalidPeriodGivesNoEvent) {
  Replay({Sentence(Rmc("120000", "050626", "V")), Sentence(Rmc("120001", "050626")), Sentence(Rmc("120002", "050626")),
          Sentence(Rmc("120003", "050626", "V")), Sentence(Rmc("120004", "050626")),
          Sentence(Rmc("120005", "050626"))});
  std::vector<std::pair<int, bool>> seen;
  for (const Fix& f : log.fixes) seen.emplace_back(DateTimeToUtc(f.utc).time().second(), f.valid);
  // An invalid sentence raises an event even as the very first. Seconds 1 and 4 only make the
  // position valid, and seconds 2 and 5 are the first to be reported.
  EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}, {3, false}, {5, true}}));
}

// A time field that is no number damages the sentence: the flag keeps its
// value and no position event is raised.
TEST_F(NmeaReceiver, TimeFieldThatIsNoNumberKeepsTheValidFlag) {
  for (bool validBefore : {true, false}) {
    SCOPED_TRACE(validBefore);
    TNMEAStandardGPSReceiver r;
    int events = 0;
    QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [&](TGPSReceiver*) { ++events; });
    QStringList lines = {QString::fromLatin1(Sentence(Rmc("120000", "050626", validBefore ? "A" : "V")))};
    r.LoadFromStrings(lines);
    // The first sentence may have raised an event of its own, as status V does, so counting starts
    // again before the damaged one.
    events = 0;
    r.LoadFromStrings({QString::fromLatin1(Sentence(Rmc("12x001", "050626")))});
    EXPECT_EQ(r.PositionIsValid(), validBefore);
    EXPECT_EQ(events, 0);
    EXPECT_EQ(r.Statistics().ConversionErrors, 1u);
  }
}

TEST_F(NmeaReceiver, SatellitesInViewFillFourPerMessage) {
  // Satellite 3 has no signal strength and satellite 6 no elevation. The third message holds a
  // single satellite, so the receiver has to go by the fields present and not expect four.
  Replay({Sentence("GPGSV,3,1,09,01,10,100,30,02,20,110,31,03,30,120,,04,40,130,33"),
          Sentence("GPGSV,3,2,09,05,50,140,34,06,,150,35,07,70,160,36,08,80,170,37"),
          Sentence("GPGSV,3,3,09,09,85,180,38"), Sentence("GPGSA,A,3,01,02,05,09,,,,,,,,,2.5,1.3,2.1")});
  ASSERT_EQ(receiver.GetVisibleSatelliteCount(), 9);
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    int prn = -1, snr = -1;
    float az = -1, el = -1;
    ASSERT_TRUE(receiver.GetVisibleSatelliteData(i, prn, az, el, snr));
    EXPECT_EQ(prn, i + 1);
    EXPECT_NEAR(az, (100 + 10 * i) * kDeg, 1e-6);
    // An empty elevation reads as -90 degrees, a value no satellite in view can have, so it stays
    // distinct from 0 at the horizon. The last satellite was sent with 85, off the pattern of
    // tens.
    EXPECT_NEAR(el, i == 5 ? -M_PI / 2 : (i == 8 ? 85 : 10 * (i + 1)) * kDeg, 1e-6);
    EXPECT_EQ(snr, i == 2 ? 0 : 30 + i);
    // tracked and dgps start as true and ephemeris as false, so a call that leaves them untouched
    // fails the checks.
    bool used = false, ephemeris = false, tracked = true, dgps = true;
    EXPECT_TRUE(receiver.GetChannelSummaryDataOfSatellite(prn, used, ephemeris, tracked, dgps));
    EXPECT_EQ(used, prn == 1 || prn == 2 || prn == 5 || prn == 9);
    EXPECT_TRUE(ephemeris);
    EXPECT_EQ(tracked, i != 2);
    EXPECT_FALSE(dgps);
  }
  int prn;
  float az, el;
  int snr;
  // The indices run from 0 to 8, so 9 is refused. In the same way, satellite 33 below is in
  // neither list and has no summary.
  EXPECT_FALSE(receiver.GetVisibleSatelliteData(9, prn, az, el, snr));
  bool used = false, e, t, d;
  EXPECT_FALSE(receiver.GetChannelSummaryDataOfSatellite(33, used, e, t, d));
  EXPECT_EQ(log.satellites, 3);
}

TEST_F(NmeaReceiver, AltitudeAndPositionErrorsConvertFeetAndYards) {
  struct Case {
    const char* unit;
    double metres;
  };
  // A foot is 0.3048 m and a yard 0.9144 m, so 100 gives 30.48 and 91.44. The letter is accepted
  // in either case.
  for (const Case& c : {Case{"M", 100.0}, Case{"F", 30.48}, Case{"Y", 91.44}, Case{"f", 30.48}}) {
    SCOPED_TRACE(c.unit);
    // Each of the three position errors has its own unit field. The geoid height of -19.0 must not
    // enter the altitude: with unit M exactly 100.0 is expected.
    Replay({Sentence(Rmc("120000", "050626")),
            Sentence(QByteArray("GPGGA,120000,4530.0000,N,12240.0000,W,1,07,1.0,100.0,") + c.unit + ",-19.0,M,,"),
            Sentence(QByteArray("PGRME,100.0,") + c.unit + ",100.0," + c.unit + ",100.0," + c.unit)});
    double lat, lon, alt, h, v, s;
    receiver.GetCurrentPosition(lat, lon, alt);
    EXPECT_NEAR(alt, c.metres, 1e-9);
    receiver.GetEstimatedPositionErrors(h, v, s);
    EXPECT_NEAR(h, c.metres, 1e-9);
    EXPECT_NEAR(v, c.metres, 1e-9);
    EXPECT_NEAR(s, c.metres, 1e-9);
  }
}

// Whatever arrives, memory stays bounded, the reading ends in time, what
// was dropped is counted, and the next good sentence still gives its fix.
TEST_F(NmeaReceiver, HostileInputIsBoundedCountedAndRecoveredFrom) {
  struct Case {
    const char* name;
    QByteArray junk;
    uint64_t TNMEAStatistics::*counter;
    // The exact value the counter must reach. 0 states that the input must not be counted there at
    // all.
    uint64_t count;
  };
  // Eight megabytes without a line end. A receiver that kept the whole line would grow with it,
  // while this must count as a single overlong sentence.
  const QByteArray endless = "$GPRMC," + QByteArray(8 << 20, '9');
  // Satellites in view of 20 talker and signal pairs: no receiver sends more
  // than 16, the rest are refused.
  QByteArray sequences;
  // Sixteen GP sequences, signals 0 to F, use up all the places; the four GL ones after them are
  // refused, which gives the expected count of 4.
  for (int signal = 0; signal < 16; ++signal)
    sequences += Sentence("GPGSV,1,1,01,01,10,100,30," + QByteArray::number(signal, 16).toUpper());
  for (int signal = 0; signal < 4; ++signal)
    sequences += Sentence("GLGSV,1,1,01,65,10,100,30," + QByteArray::number(signal));
  const QByteArray garbage = QByteArray(4 << 20, '\x07');
  // The length 8 of the binary case is written out because the text has a zero byte in it, at
  // which a plain string would end. The cut-off case has no line end: the '$' of the good sentence
  // behind it closes it.
  const Case cases[] = {
      {"endless line", endless + "\r\n", &TNMEAStatistics::OverlongSentences, 1},
      {"garbage", garbage, &TNMEAStatistics::GarbageBytes, uint64_t(garbage.size())},
      {"cut off by a new sentence", "$GPRMC,1200", &TNMEAStatistics::CutOffSentences, 1},
      {"huge satellite count", Sentence("GPGSV,1,1,99999,01,10,100,30"), &TNMEAStatistics::RangeErrors, 1},
      {"huge message number", Sentence("GPGSV,1,999999999,04,01,10,100,30"), &TNMEAStatistics::ConversionErrors, 0},
      {"number beyond range", Sentence(Rmc("120000.9e300", "050626")), &TNMEAStatistics::RangeErrors, 1},
      {"binary", QByteArray("$\0\xff\xfe,*\r\n", 8), &TNMEAStatistics::ChecksumErrors, 1},
      {"satellite sequences", sequences, &TNMEAStatistics::RangeErrors, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TNMEAStandardGPSReceiver r;
    EventLog l;
    l.Attach(r);
    testsupport::CpuClock timer;
    timer.start();
    // Two good sentences follow: the first may only make the position valid, and the second then
    // gives the fix. They also show that the receiver finds its way back to a sentence start.
    const QByteArray bytes = c.junk + Sentence(Rmc("120000", "050626")) + Sentence(Rmc("120001", "050626"));
    // Blocks of 4096 bytes, the last one shorter, so the long inputs arrive over many calls and
    // the limits must hold across them.
    for (qsizetype at = 0; at < bytes.size(); at += 4096)
      r.ReceiveBytes(bytes.constData() + at, int(std::min<qsizetype>(4096, bytes.size() - at)));
    // The position of the case in the array makes the property name unique.
    RecordProperty("processor_ms_" + std::to_string(&c - cases), int(timer.elapsed()));
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(r.Statistics().*c.counter, c.count);
    // Must stop the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(l.fixes.empty());
    EXPECT_TRUE(l.fixes.back().valid);
    // The satellite count is a field of two digits, so 99 is the most a list may reach.
    EXPECT_LE(r.GetVisibleSatelliteCount(), 99);
    for (const QString& line : r.GetRawDataStrings())
      EXPECT_LE(line.size(), TNMEAStandardGPSReceiver::kMaxSentenceLength);
  }
}

TEST_F(NmeaReceiver, ReplayedFileIsReadInPiecesWithAnyLineEnds) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QByteArray separator;
    QByteArray prefix;
  };
  // The separators are those of different systems, and a lone CR has to end a line as well. The
  // huge first line has no '$' and no sentence in it but is still counted once as overlong, and
  // the drive after it must come through complete.
  for (const Case& c : {Case{"CR LF", "\r\n", ""}, Case{"CR", "\r", ""}, Case{"LF", "\n", ""},
                        Case{"after a huge line", "\n", QByteArray(3 << 20, 'x') + "\n"}}) {
    SCOPED_TRACE(c.name);
    QByteArray text = c.prefix;
    for (const QByteArray& l : FixtureDrive()) text += l + c.separator;
    const QString path = dir.filePath(QStringLiteral("drive.nmea"));
    QFile f(path);
    // The cases share one path, so the file is truncated; otherwise the end of a longer earlier
    // text could remain.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    TNMEAStandardGPSReceiver r;
    EventLog l;
    l.Attach(r);
    ASSERT_TRUE(r.LoadFromFile(path));
    ExpectFixtureFixes(l.fixes);
    EXPECT_EQ(r.Statistics().OverlongSentences, c.prefix.isEmpty() ? 0u : 1u);
  }
  QString error;
  // A missing file must give false and an error text naming the file, so that the user can be told
  // which one it was.
  EXPECT_FALSE(receiver.LoadFromFile(dir.filePath(QStringLiteral("missing.nmea")), &error));
  EXPECT_TRUE(error.contains(QLatin1String("missing.nmea")));
}

// The receiver's date is UTC and is compared with the clock's UTC, so the
// computer's zone does not change the decision: 6 May 12:00 lies 23 hours
// before the clock's 7 May 11:00 UTC, within the day that makes it win,
// although Berlin's wall clock already reads 13:00.
TEST(NmeaDayOrder, DecisionDoesNotDependOnTheLocalZone) {
  for (const char* zone : localzones::kZones) {
    SCOPED_TRACE(zone);
    // Set before the clock, the receiver and the date conversion are used, so the whole case runs
    // in this zone.
    localzones::ScopedTimeZone scope(zone);
    FakeClock clock;
    clock.now = Utc(2026, 5, 7, 11);
    ScopedSystemClock clockScope(&clock);
    TNMEAStandardGPSReceiver r;
    r.LoadFromStrings({QString::fromLatin1(Sentence(Rmc("120000", "050626")))});
    // The other reading, 5 June, lies 29 days after the clock, so only the month-first one is
    // within a day. A comparison in local time would move the 23 hours by the zone's offset and
    // could pass that limit.
    EXPECT_EQ(r.GetMonthDayReversed(), FB_True);
    TDateTime utc = 0;
    EXPECT_TRUE(r.GetCurrentUTC(utc));
    EXPECT_EQ(DateTimeToUtc(utc), Utc(2026, 5, 6, 12));
  }
}
