// Receivers of several satellite systems, as their makers' units write NMEA:
// the talker names the system (GN for a combined solution), the satellites
// used come in one GSA per system, and the satellites in view in one GSV
// sequence per system and, from NMEA 4.10 on, per signal band. Each device
// shape is sent through a pseudo-terminal to the receiver and replayed from a
// file: both give every fix, and each satellite once.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <functional>
#include <set>

#include "GpsTestSupport.h"
#include "common/SerialLine.h"
#include "gps/GPSDisplays.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "platform/MessageSink.h"

using namespace gpstest;

namespace {

// Numbers repeat between systems: 2 is a satellite in the GPS, the Galileo and the QZSS list. A
// bare prn therefore means nothing without its list, and the expected sets add an offset per
// system before they are compared.
struct Sat {
  int prn, elevation, azimuth, snr;  // snr -1: not tracked (empty field)
};

// Satellites as each system numbers them in its own talker's sentences.
const std::vector<Sat> kGps = {{2, 45, 110, 41},  {5, 62, 291, 44},  {6, 17, 52, 33},   {12, 80, 210, 46},
                               {13, 9, 172, -1},  {15, 35, 310, 38}, {18, 22, 75, 36},  {19, 5, 40, -1},
                               {24, 50, 250, 42}, {25, 28, 134, 39}, {29, 12, 320, 30}, {31, 40, 180, 40}};
// Two of the seven have no signal, so five can be used; with the eight GPS ones that makes the 13
// written in the GGA of the combined GPS and GLONASS devices.
const std::vector<Sat> kGlonass = {{65, 30, 50, 35},  {66, 55, 120, 40}, {72, 20, 300, 31}, {73, 65, 200, 43},
                                   {74, 10, 250, -1}, {81, 42, 80, 37},  {82, 15, 20, -1}};
const std::vector<Sat> kGalileo = {{2, 40, 60, 38},  {5, 25, 200, 34}, {9, 70, 150, 45},  {12, 33, 300, 36},
                                   {19, 11, 20, -1}, {24, 58, 90, 41}, {30, 20, 260, 33}, {33, 47, 340, 39}};
const std::vector<Sat> kBeiDou = {{6, 60, 100, 40}, {9, 35, 190, 37},  {11, 48, 280, 42},
                                  {12, 15, 10, -1}, {14, 22, 330, 34}, {16, 70, 130, 44},
                                  {23, 30, 60, 38}, {25, 10, 230, -1}, {28, 52, 160, 41}};
const std::vector<Sat> kQzss = {{2, 40, 170, 39}, {3, 75, 190, 42}, {4, 12, 150, 30}, {7, 20, 200, -1}};

// n must not exceed sats.size(), or the end iterator runs past the list. It gives the second band
// a subset of the first, so the set of satellites in view stays the same.
std::vector<Sat> First(const std::vector<Sat>& sats, size_t n) { return {sats.begin(), sats.begin() + long(n)}; }

// Pads but never cuts: 5 gives "05", while 110 would keep its three digits.
QByteArray Two(int v) { return QByteArray::number(v).rightJustified(2, '0'); }

// One GSV sequence: four satellites a sentence; signal -1: none written.
QByteArray Gsv(const char* talker, const std::vector<Sat>& sats, int signal = -1) {
  // Rounds up to whole sentences: 12 satellites give 3, 7 give 2 and 9 give 3. An empty list still
  // gives one sentence, with the count 00.
  const int total = std::max(1, int(sats.size() + 3) / 4);
  QByteArray out;
  for (int m = 0; m < total; ++m) {
    QByteArray body = QByteArray(talker) + "GSV," + QByteArray::number(total) + "," + QByteArray::number(m + 1) + "," +
                      Two(int(sats.size()));
    // Sentence m holds the entries 4m to 4m+3. The last one is not filled up with empty fields:
    // the third sentence for nine satellites carries a single one.
    for (size_t i = size_t(m) * 4; i < sats.size() && i < size_t(m) * 4 + 4; ++i) {
      const Sat& s = sats[i];
      // An untracked satellite keeps its last comma with nothing after it. Without that comma the
      // satellites behind it would shift by one field, and a signal ID could be read as a signal
      // strength.
      body += "," + Two(s.prn) + "," + Two(s.elevation) + "," + QByteArray::number(s.azimuth).rightJustified(3, '0') +
              "," + (s.snr < 0 ? QByteArray() : Two(s.snr));
    }
    // The signal ID is one hexadecimal digit, so 0xB is written as "B" and not as "11".
    if (signal >= 0) body += "," + QByteArray::number(signal, 16).toUpper();
    out += Sentence(body);
  }
  return out;
}

// GSA with the numbers used; systemId -1: written before NMEA 4.10 (none).
QByteArray Gsa(const char* talker, const std::vector<int>& prns, int systemId = -1) {
  QByteArray body = QByteArray(talker) + "GSA,A,3";
  // The twelve number fields are written whatever the count, the unused ones empty, so the
  // dilution values and the system ID keep their places. Numbers beyond the twelfth would be
  // dropped.
  for (int i = 0; i < 12; ++i) body += "," + (i < int(prns.size()) ? Two(prns[size_t(i)]) : QByteArray());
  body += ",1.6,0.9,1.3";
  if (systemId >= 0) body += "," + QByteArray::number(systemId);
  return Sentence(body);
}

// Munich, moving north by 0.01 minute a second.
QByteArray Latitude(int second) { return "4807." + QByteArray::number(380 + second * 10).rightJustified(4, '0'); }

// The tail starts after the date: empty magnetic variation and direction, then the mode. From NMEA
// 4.10 on a navigational status follows, which the newer devices pass as ",,,A,V". The date 050626
// is readable both ways round; the tests expect 5 June.
QByteArray Rmc(const char* talker, const QByteArray& time, int second, const char* tail = ",,,A") {
  return Sentence(QByteArray(talker) + "RMC," + time + ",A," + Latitude(second) + ",N,01131.0000,E,022.4,084.4,050626" +
                  tail);
}
// Takes its latitude from the same function as the RMC of that second, so the sentences of one
// epoch agree on the position. The altitude 545.4 is the one ExpectDevice looks for.
QByteArray Gga(const char* talker, const QByteArray& time, int second, int used) {
  return Sentence(QByteArray(talker) + "GGA," + time + "," + Latitude(second) + ",N,01131.0000,E,1," + Two(used) +
                  ",0.9,545.4,M,46.9,M,,");
}
QByteArray Vtg(const char* talker) { return Sentence(QByteArray(talker) + "VTG,084.4,T,,M,022.4,N,041.5,K,A"); }
QByteArray Gll(const char* talker, const QByteArray& time, int second) {
  return Sentence(QByteArray(talker) + "GLL," + Latitude(second) + ",N,01131.0000,E," + time + ",A,A");
}

// Takes the first n of the list and then leaves out the untracked ones, so the result can be
// shorter than n. Prns(kGps, 10) gives eight numbers: 13 and 19 have no signal, while 29 and 31
// are tracked but stay unused, which tests that the two flags are kept apart.
std::vector<int> Prns(const std::vector<Sat>& sats, size_t n) {
  std::vector<int> out;
  for (size_t i = 0; i < n && i < sats.size(); ++i)
    if (sats[i].snr >= 0) out.push_back(sats[i].prn);
  return out;
}

// The numbers one list of every system's satellites gives them: GLONASS
// 65-96, QZSS 193-202, Galileo 301-336, BeiDou 401-463 (NMEA 4.0's
// extended numbering).
std::set<int> Numbers(const std::vector<Sat>& sats, int offset) {
  // GLONASS already has its final numbers and takes offset 0; Galileo 2 becomes 302, BeiDou 6
  // becomes 406 and QZSS 2 becomes 194.
  std::set<int> out;
  for (const Sat& s : sats) out.insert(s.prn + offset);
  return out;
}
std::set<int> Numbers(const std::vector<int>& prns, int offset) {
  std::set<int> out;
  for (int p : prns) out.insert(p + offset);
  return out;
}
// Equal numbers would merge here without notice, so the offsets have to be added before the join:
// GPS 2 and Galileo 2 must arrive as 2 and 302.
std::set<int> Joined(std::initializer_list<std::set<int>> sets) {
  std::set<int> out;
  for (const auto& s : sets) out.insert(s.begin(), s.end());
  return out;
}

// The second must stay below 60, as nothing carries into the minute. With no decimals the point is
// left out too: "120003" against "120003.00".
QByteArray Hms(int second, int decimals) {
  QByteArray t = "1200" + Two(second);
  if (decimals > 0) t += "." + QByteArray(decimals, '0');
  return t;
}

// The epoch function depends on the second alone, so calling it again gives the same bytes; the
// live run and the recorded file rely on that. Both sets use the receiver's numbering and describe
// the state after the last second.
struct Device {
  const char* name;
  const char* shapedAfter;
  std::function<QByteArray(int second)> epoch;  // what it sends in one second
  std::set<int> visible;                        // every satellite in view, once
  std::set<int> used;
};

// The lambdas capture by value because they outlive this function, and with it the local lists of
// used satellites.
std::vector<Device> Devices() {
  const std::vector<int> gpsUsed = Prns(kGps, 10), gloUsed = Prns(kGlonass, 7), galUsed = Prns(kGalileo, 8),
                         bdsUsed = Prns(kBeiDou, 9), qzsUsed = Prns(kQzss, 4);
  const std::set<int> gps = Numbers(kGps, 0), glo = Numbers(kGlonass, 0), gal = Numbers(kGalileo, 300),
                      bds = Numbers(kBeiDou, 400), qzs = Numbers(kQzss, 192);
  std::vector<Device> d;
  // Neither GNGSA says which system it is for, so only the number ranges tell them apart: 65 and
  // up is GLONASS. The second GSA of an epoch has to add to the first and not replace it.
  d.push_back({"ublox-m8", "u-blox M8, NMEA 4.0, GPS and GLONASS: GN position, one GNGSA per system",
               [=](int s) {
                 const QByteArray t = Hms(s, 2);
                 return Rmc("GN", t, s) + Vtg("GN") + Gga("GN", t, s, 13) + Gsa("GN", gpsUsed) + Gsa("GN", gloUsed) +
                        Gsv("GP", kGps) + Gsv("GL", kGlonass) + Gll("GN", t, s);
               },
               Joined({gps, glo}), Joined({Numbers(gpsUsed, 0), Numbers(gloUsed, 0)})});
  // Here the ranges no longer help: GPS 2 and Galileo 2 both come under GNGSA, and the system ID
  // alone decides between 2 and 302. The sequences of the second band repeat satellites of the
  // first and must not lengthen the list.
  d.push_back({"ublox-f9", "u-blox F9, NMEA 4.11, four systems on two bands: system and signal IDs",
               [=](int s) {
                 const QByteArray t = Hms(s, 2);
                 return Rmc("GN", t, s, ",,,A,V") + Vtg("GN") + Gga("GN", t, s, 28) + Gsa("GN", gpsUsed, 1) +
                        Gsa("GN", gloUsed, 2) + Gsa("GN", galUsed, 3) + Gsa("GN", bdsUsed, 4) + Gsv("GP", kGps, 1) +
                        Gsv("GP", First(kGps, 8), 6) + Gsv("GL", kGlonass, 1) + Gsv("GL", First(kGlonass, 4), 3) +
                        Gsv("GA", kGalileo, 7) + Gsv("GA", First(kGalileo, 6), 2) + Gsv("GB", kBeiDou, 1) +
                        Gsv("GB", First(kBeiDou, 5), 0xB) + Gll("GN", t, s);
               },
               Joined({gps, glo, gal, bds}),
               Joined({Numbers(gpsUsed, 0), Numbers(gloUsed, 0), Numbers(galUsed, 300), Numbers(bdsUsed, 400)})});
  d.push_back({"sirf-v", "SiRFstarV, GPS and GLONASS: GGA first, one GNGSA per system, RMC last",
               [=](int s) {
                 const QByteArray t = Hms(s, 3);
                 return Gga("GN", t, s, 13) + Gsa("GN", gpsUsed) + Gsa("GN", gloUsed) + Gsv("GP", kGps) +
                        Gsv("GL", kGlonass) + Rmc("GN", t, s);
               },
               Joined({gps, glo}), Joined({Numbers(gpsUsed, 0), Numbers(gloUsed, 0)})});
  // The expected sets hold for the end of the run, when GLONASS is in use as well. The change of
  // talker between two seconds must not cost a fix.
  d.push_back({"mediatek", "MediaTek MT3333 (Quectel L76): GP while only GPS is used, GN once GLONASS joins",
               [=](int s) {
                 const QByteArray t = Hms(s, 3);
                 // GLONASS is already in view during these seconds but in no GSA, so it is visible
                 // and unused until second 3.
                 if (s < 3)
                   return Gga("GP", t, s, 8) + Gsa("GP", gpsUsed) + Gsv("GP", kGps) + Gsv("GL", kGlonass) +
                          Rmc("GP", t, s) + Vtg("GP");
                 return Gga("GN", t, s, 13) + Gsa("GP", gpsUsed) + Gsa("GL", gloUsed) + Gsv("GP", kGps) +
                        Gsv("GL", kGlonass) + Rmc("GN", t, s) + Vtg("GN");
               },
               Joined({gps, glo}), Joined({Numbers(gpsUsed, 0), Numbers(gloUsed, 0)})});
  // BD has to lead to the same 401-463 numbers as the GB talker of the F9. The ZDA and TXT
  // sentences at the end must raise none of the error counters checked later.
  d.push_back({"beidou-gps", "a BeiDou and GPS module (ATGM336H kind): BD talker for BeiDou, GN position",
               [=](int s) {
                 const QByteArray t = Hms(s, 3);
                 return Gga("GN", t, s, 14) + Gll("GN", t, s) + Gsa("GP", gpsUsed) + Gsa("BD", bdsUsed) +
                        Gsv("GP", kGps) + Gsv("BD", kBeiDou) + Rmc("GN", t, s) + Vtg("GN") +
                        Sentence("GNZDA," + t + ",05,06,2026,00,00") + Sentence("GPTXT,01,01,01,ANTENNA OK");
               },
               Joined({gps, bds}), Joined({Numbers(gpsUsed, 0), Numbers(bdsUsed, 400)})});
  d.push_back({"beidou-only", "a BeiDou-only unit: BD talker throughout",
               [=](int s) {
                 const QByteArray t = Hms(s, 3);
                 return Rmc("BD", t, s) + Gga("BD", t, s, 7) + Gsa("BD", bdsUsed) + Gsv("BD", kBeiDou);
               },
               bds, Numbers(bdsUsed, 400)});
  d.push_back({"glonass-only", "a GLONASS-only unit: GL talker throughout",
               [=](int s) {
                 const QByteArray t = Hms(s, 2);
                 return Rmc("GL", t, s) + Gga("GL", t, s, 5) + Gsa("GL", gloUsed) + Gsv("GL", kGlonass);
               },
               glo, Numbers(gloUsed, 0)});
  // QZSS is named by its talker GQ in the GSV and by system ID 5 in the GSA; both have to arrive
  // at the same number, 2 + 192 = 194.
  d.push_back({"galileo-qzss", "u-blox M10, NMEA 4.11, GPS, Galileo and QZSS (GQ talker)",
               [=](int s) {
                 const QByteArray t = Hms(s, 2);
                 return Rmc("GN", t, s, ",,,A,V") + Gga("GN", t, s, 19) + Gsa("GN", gpsUsed, 1) +
                        Gsa("GN", galUsed, 3) + Gsa("GN", qzsUsed, 5) + Gsv("GP", kGps, 1) + Gsv("GA", kGalileo, 7) +
                        Gsv("GQ", kQzss, 1);
               },
               Joined({gps, gal, qzs}), Joined({Numbers(gpsUsed, 0), Numbers(galUsed, 300), Numbers(qzsUsed, 192)})});
  d.push_back({"garmin-18x", "Garmin 18x, NMEA 2.0, GPS only with $PGRME",
               [=](int s) {
                 const QByteArray t = Hms(s, 0);
                 return Rmc("GP", t, s) + Gga("GP", t, s, 10) + Gsa("GP", gpsUsed) + Gsv("GP", kGps) +
                        Sentence("PGRME,4.1,M,6.2,M,7.4,M");
               },
               gps, Numbers(gpsUsed, 0)});
  return d;
}

// Must be greater than 3, or the MediaTek device never reaches the epochs in which GLONASS is
// used.
constexpr int kSeconds = 6;

// The set swallows duplicates, while count is the raw length of the receiver's list. Comparing
// both with the expectation shows a satellite that was listed twice.
std::set<int> VisibleNumbers(TNMEAStandardGPSReceiver& r, int& count) {
  std::set<int> out;
  count = r.GetVisibleSatelliteCount();
  for (int i = 0; i < count; ++i) {
    int prn = 0, snr = 0;
    float az = 0, el = 0;
    if (r.GetVisibleSatelliteData(i, prn, az, el, snr)) out.insert(prn);
  }
  return out;
}

// What one run of a device gives; compared with the expectation and
// between the live line and the replayed file.
void ExpectDevice(const Device& d, TNMEAStandardGPSReceiver& r, const EventLog& log) {
  // The first valid fix after connecting gives no event; every later one does.
  ASSERT_EQ(log.fixes.size(), size_t(kSeconds - 1));
  // Second 0 makes the position valid without an event, so fix i belongs to second i + 1.
  for (size_t i = 0; i < log.fixes.size(); ++i) {
    SCOPED_TRACE(i);
    const int second = int(i) + 1;
    EXPECT_TRUE(log.fixes[i].valid);
    EXPECT_EQ(DateTimeToUtc(log.fixes[i].utc), Utc(2026, 6, 5, 12, 0, second));
    // Second 1 sends 4807.0390, which is 48 degrees and 7.039 minutes. The receiver gives radians,
    // hence kDeg.
    EXPECT_NEAR(log.fixes[i].latitude, (48 + (7.038 + 0.001 * second) / 60) * kDeg, 1e-12);
    EXPECT_NEAR(log.fixes[i].longitude, (11 + 31.0 / 60) * kDeg, 1e-12);
    // Knots to metres per second: 22.4 * 1852 / 3600 is about 11.52.
    EXPECT_NEAR(log.fixes[i].speed, 22.4 * 1852 / 3600, 1e-9);
  }
  double lat, lon, alt;
  EXPECT_TRUE(r.GetCurrentPosition(lat, lon, alt));
  EXPECT_NEAR(alt, 545.4, 1e-9);
  int count = 0;
  EXPECT_EQ(VisibleNumbers(r, count), d.visible);
  EXPECT_EQ(count, int(d.visible.size())) << "each satellite once";
  const std::vector<int32_t>& active = r.GetActiveSatellites();
  EXPECT_EQ(std::set<int>(active.begin(), active.end()), d.used);
  EXPECT_EQ(active.size(), d.used.size());
  // The satellite list of the view: one line per satellite, the used ones marked.
  const QStringList lines = ChannelSummaryLines(r);
  // The summary has one line more than there are satellites.
  EXPECT_EQ(lines.size(), 1 + qsizetype(d.visible.size()));
  for (const int prn : d.visible) {
    bool used = false, eph = false, tracked = false, dgps = false;
    EXPECT_TRUE(r.GetChannelSummaryDataOfSatellite(prn, used, eph, tracked, dgps)) << prn;
    EXPECT_EQ(used, d.used.count(prn) == 1) << prn;
  }
  const TNMEAStatistics& st = r.Statistics();
  EXPECT_EQ(st.ChecksumErrors, 0u);
  EXPECT_EQ(st.ConversionErrors, 0u);
  EXPECT_EQ(st.RangeErrors, 0u);
}

}  // namespace

TEST(MultiConstellation, EveryDeviceShapeGivesItsFixesAndEachSatelliteOnceLiveAndReplayed) {
  // The clock and the sink are declared before the scopes that point to them, so they are
  // destroyed after them.
  FakeClock clock;
  ScopedSystemClock clockScope(&clock);
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope(&sink);
  QTemporaryDir dir;
  for (const Device& d : Devices()) {
    SCOPED_TRACE(std::string(d.name) + ": " + d.shapedAfter);
    QByteArray all;
    for (int s = 0; s < kSeconds; ++s) all += d.epoch(s);

    // Live, through a pseudo-terminal, a second at a time.
    PseudoTerminalLine line;
    ASSERT_TRUE(line.Ok());
    TNMEAStandardGPSReceiver live;
    EventLog liveLog;
    liveLog.Attach(live);
    live.SetDeviceName(line.Name());
    live.Connect();
    ASSERT_EQ(live.Status(), GSPolling);
    // The epochs are written without waiting in between, so one read may hold several of them or
    // end inside a sentence.
    for (int s = 0; s < kSeconds; ++s) ASSERT_TRUE(line.Write(d.epoch(s)));
    // The bytes arrive through the event loop, which qWaitFor keeps running. Each sentence has one
    // '$', so their count tells when all has been read; after five seconds the test gives up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.Statistics().Sentences >= uint64_t(all.count('$')); }, 5000))
        << live.Statistics().Sentences << " of " << all.count('$');
    EXPECT_EQ(live.Status(), GSTracking);
    ExpectDevice(d, live, liveLog);
    live.Disconnect();

    // The same bytes as a recorded file.
    const QString path = dir.filePath(QString::fromLatin1(d.name) + QStringLiteral(".nmea"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(all);
    // Closing writes out what is still buffered; the replay opens the file by its path and would
    // otherwise miss the end.
    f.close();
    TNMEAStandardGPSReceiver replay;
    EventLog replayLog;
    replayLog.Attach(replay);
    ASSERT_TRUE(replay.LoadFromFile(path));
    // LoadFromFile has raised all its events when it returns, so no waiting is needed here.
    ExpectDevice(d, replay, replayLog);
    ASSERT_EQ(replayLog.fixes.size(), liveLog.fixes.size());
    for (size_t i = 0; i < liveLog.fixes.size(); ++i) {
      // Compared exactly and not within a tolerance: the same bytes must go through the same
      // arithmetic, however they arrive.
      EXPECT_EQ(replayLog.fixes[i].utc, liveLog.fixes[i].utc);
      EXPECT_EQ(replayLog.fixes[i].latitude, liveLog.fixes[i].latitude);
    }
  }
  EXPECT_TRUE(sink.asked.empty());
}

// A dual-band receiver lists a satellite once per band: the list holds it
// once, with the stronger signal.
TEST(MultiConstellation, SatelliteSeenOnTwoBandsCountsOnceWithItsStrongerSignal) {
  TNMEAStandardGPSReceiver r;
  // GPS 13 has no signal on the first band and 25 on the second, GPS 5 has 30 and then 44. Galileo
  // 13 becomes 313 and must not merge with GPS 13.
  r.LoadFromStrings({QString::fromLatin1(Gsv("GP", {{13, 9, 172, -1}, {5, 62, 291, 30}}, 1)),
                     QString::fromLatin1(Gsv("GP", {{13, 9, 172, 25}, {5, 62, 291, 44}}, 6)),
                     QString::fromLatin1(Gsv("GA", {{13, 40, 60, 38}}, 7))});
  ASSERT_EQ(r.GetVisibleSatelliteCount(), 3);
  std::map<int, int> snr;
  for (int i = 0; i < 3; ++i) {
    int prn = 0, s = 0;
    float az = 0, el = 0;
    ASSERT_TRUE(r.GetVisibleSatelliteData(i, prn, az, el, s));
    snr[prn] = s;
  }
  EXPECT_EQ(snr, (std::map<int, int>{{5, 44}, {13, 25}, {313, 38}}));
  // tracked starts as false, so the value checked below can only come from the call.
  bool used, eph, tracked = false, dgps;
  ASSERT_TRUE(r.GetChannelSummaryDataOfSatellite(13, used, eph, tracked, dgps));
  EXPECT_TRUE(tracked) << "tracked on the second band";
  // A system that leaves the view sends an empty sequence.
  r.LoadFromStrings({QString::fromLatin1(Sentence("GAGSV,1,1,00,7"))});
  // Only the Galileo satellite goes. The two GPS ones came in an earlier LoadFromStrings call and
  // are still there, so a new load does not clear the satellites.
  EXPECT_EQ(r.GetVisibleSatelliteCount(), 2);
}
