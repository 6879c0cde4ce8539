#include <gtest/gtest.h>

#include <QTest>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "GpsTestSupport.h"
#include "common/GpsDeviceSimulators.h"
#include "common/SerialLine.h"
#include "common/TestSupport.h"
#include "gps/GarminGPSReceiver.h"
#include "platform/Endian.h"
#include "platform/MessageSink.h"

using gpssim::GarminDevice;
using gpssim::GarminPoint;
using gpssim::GarminTrack;
using gpssim::PutLE16;
using gpssim::PutLE32;

namespace {

constexpr double kGarminPi = 3.14159265358979323846;
// A latitude whose bytes are DLEs but the first.
const double kStuffedLatitude = std::bit_cast<double>(0x3F10101010101010ULL);

QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// The download mode is the program's one global: each test leaves it off.
struct DownloadModeGuard {
  ~DownloadModeGuard() { GPSDownloadMode = 0; }
};

// A D800 record.
QByteArray PVT(uint16_t fixType, double timeOfWeek, int16_t leap, int32_t days, double lat = 0.8, double lon = -2.1,
               float east = 3, float north = 4, float up = 0) {
  QByteArray d(64, '\0');
  uint8_t* p = reinterpret_cast<uint8_t*>(d.data());
  writeLE<float>(p, 100.0f);  // altitude above the ellipsoid
  writeLE<float>(p + 4, 8.0f);
  writeLE<float>(p + 8, 6.0f);
  writeLE<float>(p + 12, 4.0f);
  writeLE<uint16_t>(p + 16, fixType);
  writeLE<double>(p + 18, timeOfWeek);
  writeLE<double>(p + 26, lat);
  writeLE<double>(p + 34, lon);
  writeLE<float>(p + 42, east);
  writeLE<float>(p + 46, north);
  writeLE<float>(p + 50, up);
  writeLE<float>(p + 54, -20.0f);  // height of the ellipsoid above sea level
  writeLE<int16_t>(p + 58, leap);
  writeLE<int32_t>(p + 60, days);
  return d;
}

void Feed(TGarminGPSReceiver& r, const QByteArray& bytes) { r.Port()->Deliver(bytes.constData(), int(bytes.size())); }

struct Counts {
  int positions = 0, headers = 0, points = 0, waypoints = 0, ids = 0, overruns = 0;
  void Attach(TGPSReceiver& r) {
    QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [this](TGPSReceiver*) { ++positions; });
    QObject::connect(&r, &TGPSReceiver::TrackHeaderReceived, [this](TGPSReceiver*) { ++headers; });
    QObject::connect(&r, &TGPSReceiver::TrackPointReceived, [this](TGPSReceiver*) { ++points; });
    QObject::connect(&r, &TGPSReceiver::WayPointReceived, [this](TGPSReceiver*) { ++waypoints; });
    QObject::connect(&r, &TGPSReceiver::ReceiverIDReceived, [this](TGPSReceiver*) { ++ids; });
    QObject::connect(&r, &TGPSReceiver::MessageOverrun, [this](TGPSReceiver*) { ++overruns; });
  }
};

// What the program writes on the line, collected.
class HostBytes : public gpssim::LineReader {
 public:
  using LineReader::LineReader;

 protected:
  void Arrived() override {}
};

}  // namespace

// Bytes on the wire, stuffing included: a command, a DLE as data, a DLE as
// checksum and a DLE as size byte.
TEST(GarminPackets, EncodingDoublesEveryDataLinkEscape) {
  const struct {
    uint8_t id;
    QByteArray data;
    QByteArray wire;
  } cases[] = {
      {10, Hex("3100"), Hex("100a023100c31003")},    // start PVT data
      {6, Hex("1000"), Hex("100602101000e81003")},   // acknowledging ID 16
      {10, Hex("e400"), Hex("100a02e40010101003")},  // checksum 0x10
      {34, QByteArray(16, '\0'), Hex("10221010") + QByteArray(16, '\0') + Hex("ce1003")},
      {254, {}, Hex("10fe00021003")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire.toHex().constData());
    EXPECT_EQ(GarminPacket(c.id, c.data), c.wire);
    // The program's encoder and the simulated device's agree.
    EXPECT_EQ(GarminDevice::Frame(c.id, c.data), c.wire);
  }
}

// Fix types 0 and 1 are no fix; the time is the Garmin epoch plus the days
// and the time of week less the leap seconds; the getters combine the record.
TEST(GarminReader, PositionVelocityTimeRecord) {
  const struct {
    uint16_t fixType;
    double tow;
    int16_t leap;
    int32_t days;
    bool valid;
    TDateTime utc;
  } cases[] = {
      {0, 86400, 0, 0, false, GarminEpoch + 1},  {1, 86400, 0, 0, false, GarminEpoch + 1},
      {2, 86400, 0, 0, true, GarminEpoch + 1},   {3, 86418, 18, 9000, true, GarminEpoch + 9001},
      {5, 43200, 0, 7, true, GarminEpoch + 7.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixType);
    TGarminGPSReceiver r;
    Counts n;
    n.Attach(r);
    Feed(r, GarminDevice::Frame(51, PVT(c.fixType, c.tow, c.leap, c.days)));
    ASSERT_EQ(n.positions, 1);
    EXPECT_EQ(r.PositionIsValid(), c.valid);
    EXPECT_EQ(r.Status(), c.valid ? GSTracking : GSNotConnected);
    TSystemTime t;
    r.GetCurrentSystemTime(t);
    TDateTime utc = 0;
    ASSERT_TRUE(TrySystemTimeToDateTime(t, utc));
    EXPECT_NEAR(utc, c.utc, 1e-8);
    double lat = 0, lon = 0, alt = 0, speed = 0, course = 0, h = 0, v = 0, s = 0;
    EXPECT_EQ(r.GetCurrentPosition(lat, lon, alt), c.valid);
    EXPECT_DOUBLE_EQ(lat, 0.8);
    EXPECT_DOUBLE_EQ(lon, -2.1);
    EXPECT_DOUBLE_EQ(alt, 80.0);
    r.GetCurrentSpeed(speed, course);
    EXPECT_DOUBLE_EQ(speed, 5.0);
    EXPECT_NEAR(course, std::atan2(3.0, 4.0), 1e-12);
    r.GetEstimatedPositionErrors(h, v, s);
    EXPECT_DOUBLE_EQ(s, 4.0);
    EXPECT_DOUBLE_EQ(h, 3.0);
    EXPECT_DOUBLE_EQ(v, 2.0);
  }
}

// Whatever comes between packets, and however the line cuts the bytes, the
// good packets are read and the damaged ones give no event.
TEST(GarminReader, FindsPacketsAmongGarbageAndDropsDamagedOnes) {
  QByteArray stream;
  int good = 0;
  std::mt19937 random(62);
  for (int i = 0; i < 40; ++i) {
    // Latitudes whose bytes hold DLEs exercise the stuffing.
    const double lat = i % 3 == 0 ? kStuffedLatitude : 0.01 * i;
    const QByteArray packet = GarminDevice::Frame(51, PVT(3, 1000 + i, 0, 100, lat));
    switch (i % 5) {
      case 0:
        stream += packet;
        ++good;
        break;
      case 1:  // garbage with frame bytes in it, then a good packet
        stream += Hex("10031010ff1003");
        for (int k = 1 + int(random() % 5); k > 0; --k) stream += char(0x20 + random() % 0xD0);
        stream += packet;
        ++good;
        break;
      case 2:  // a wrong checksum
        stream += GarminDevice::Frame(51, PVT(3, 1000 + i, 0, 100, lat), true);
        break;
      case 3: {  // cut off inside the body; the next packet follows at once
        const QByteArray cut = GarminDevice::Frame(51, PVT(3, 2000, 0, 100, 0.5));
        stream += cut.left(cut.size() / 2);
        break;
      } break;
      default:
        stream += packet;
        ++good;
        break;
    }
  }
  for (int piece : {1, 3, 7, int(stream.size())}) {
    SCOPED_TRACE(piece);
    TGarminGPSReceiver r;
    std::vector<double> seen;
    QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [&seen](TGPSReceiver* s) {
      double lat = 0, lon = 0, alt = 0;
      s->GetCurrentPosition(lat, lon, alt);
      seen.push_back(lat);
    });
    for (qsizetype at = 0; at < stream.size(); at += piece) Feed(r, stream.mid(at, piece));
    EXPECT_EQ(int(seen.size()), good);
    EXPECT_GE(r.DroppedPackets(), 8);
    if (!seen.empty()) {
      EXPECT_DOUBLE_EQ(seen.front(), kStuffedLatitude);
    }
  }
}

// A size byte larger than the record (here 255 for a 64-byte PVT record and
// for a 25-byte track point) fills the record and nothing beyond it.
TEST(GarminReader, OversizedPacketsStayInTheirRecords) {
  DownloadModeGuard mode;
  TGarminGPSReceiver r;
  Counts n;
  n.Attach(r);
  QByteArray big = PVT(3, 86400, 0, 0) + QByteArray(191, '\x7f');
  Feed(r, GarminDevice::Frame(51, big));
  ASSERT_EQ(n.positions, 1);
  double lat = 0, lon = 0, alt = 0;
  EXPECT_TRUE(r.GetCurrentPosition(lat, lon, alt));
  EXPECT_DOUBLE_EQ(lat, 0.8);
  GPSDownloadMode = 1;
  QByteArray point = GarminDevice::D300({1 << 20, 2 << 20, 1000}, false) + QByteArray(242, '\x10');
  Feed(r, GarminDevice::Frame(34, point));
  ASSERT_EQ(n.points, 1);
  EXPECT_TRUE(r.GetCurrentPosition(lat, lon, alt));
  EXPECT_DOUBLE_EQ(lat, SemicirclesToRadians(1 << 20));
}

// Track-log getters: speed and course from the point before; equal times
// give no speed; the first point of a download stands.
TEST(GarminReader, TrackPointSpeedFromThePreviousPoint) {
  DownloadModeGuard mode;
  GPSDownloadMode = 1;
  TGarminGPSReceiver r;
  const double lat = 45.5 * kGarminPi / 180;
  const int32_t s0 = RadiansToSemicircles(lat);
  // 10 m north in semicircles (the earth-centred radius at 45.5° is about 6 367 km).
  TECRCoordinates xyz;
  TGPSReceiver::GetECRCoordinates(lat, 0, 0, xyz);
  const double radius = std::sqrt(xyz.x * xyz.x + xyz.y * xyz.y + xyz.z * xyz.z);
  const int32_t north10 = RadiansToSemicircles(10.0 / radius);
  const struct {
    GarminPoint point;
    bool valid;
    double speed, course;
  } steps[] = {
      {{s0, 0, 5000}, true, 0, 0},                // the first point
      {{s0 + north10, 0, 5001}, true, 10, 0},     // 10 m north in a second
      {{s0 + north10, 4000, 5001}, false, 0, 0},  // the same time again
      {{s0 + north10, 4000 + RadiansToSemicircles(20.0 / radius / std::cos(lat)), 5003}, true, 10, kGarminPi / 2},
      {{s0, 0, 0}, false, 0, 0},  // no time
  };
  Counts n;
  n.Attach(r);
  for (const auto& s : steps) {
    SCOPED_TRACE(s.point.time);
    Feed(r, GarminDevice::Frame(34, GarminDevice::D300(s.point, false)));
    double speed = -1, course = -1;
    EXPECT_EQ(r.GetCurrentSpeed(speed, course), s.valid);
    EXPECT_NEAR(speed, s.speed, 0.02);
    EXPECT_NEAR(course, s.course, 1e-3);
    TDateTime utc = 0;
    EXPECT_EQ(r.GetCurrentUTC(utc), s.point.time != 0);
    EXPECT_NEAR(utc, GarminEpoch + s.point.time / 86400.0, 1e-9);
  }
  EXPECT_EQ(n.points, 5);
}

// A record sent again because its acknowledgement came late is taken once;
// an equal record after another one is not a resend.
TEST(GarminReader, ResentRecordIsTakenOnce) {
  DownloadModeGuard mode;
  GPSDownloadMode = 1;
  TGarminGPSReceiver r;
  Counts n;
  n.Attach(r);
  const QByteArray a = GarminDevice::Frame(34, GarminDevice::D300({100, 200, 5000}, false));
  const QByteArray b = GarminDevice::Frame(34, GarminDevice::D300({100, 300, 5001}, false));
  const QByteArray header = GarminDevice::Frame(99, GarminDevice::D310("T"));
  Feed(r, header + a + a + b + b + b + header + header);
  EXPECT_EQ(n.points, 2);
  EXPECT_EQ(n.headers, 2);
  EXPECT_EQ(r.NumRecordsSoFar(), 4);
  Feed(r, a + header + a);
  EXPECT_EQ(n.points, 4);
  EXPECT_EQ(n.headers, 3);
}

// The device ends a download having sent fewer records than it announced:
// what arrived is kept and the user is told.
TEST(GarminReader, DownloadEndingShortOfItsRecordsIsReported) {
  DownloadModeGuard mode;
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  const struct {
    int announced, sent;
    bool told;
  } cases[] = {{3, 3, false}, {3, 2, true}, {0, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    sink.asked.clear();
    GPSDownloadMode = 1;
    TGarminGPSReceiver r;
    int ended = 0;
    QObject::connect(&r, &TGPSReceiver::TrackDownloadEnded, [&](TGPSReceiver*) { ++ended; });
    QByteArray count;
    PutLE16(count, uint16_t(c.announced));
    QByteArray stream = GarminDevice::Frame(27, count) + GarminDevice::Frame(99, GarminDevice::D310("T"));
    for (int i = 1; i < c.sent; ++i)
      stream += GarminDevice::Frame(34, GarminDevice::D300({100 * i, 200, uint32_t(5000 + i)}, false));
    Feed(r, stream + GarminDevice::Frame(12, QByteArray("\x06\x00", 2)));
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(GPSDownloadMode, 0);
    ASSERT_EQ(sink.asked.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(sink.asked[0].text, TGarminGPSReceiver::DownloadStoppedText(c.sent, c.announced));
    }
  }
}

// The new-track flag of a D300 point starts a trip log only while tracks
// are downloaded; outside a download no point ever does.
TEST(GarminReader, NewTrackFlagCountsOnlyInATrackDownload) {
  DownloadModeGuard mode;
  const struct {
    int mode;
    bool flag;
    bool first;
    bool expected;
  } cases[] = {
      {1, true, false, true},  {1, false, false, false}, {1, false, true, true},
      {0, true, false, false}, {2, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << c.flag << c.first);
    TGarminGPSReceiver r;
    GPSDownloadMode = 1;
    if (!c.first) Feed(r, GarminDevice::Frame(34, GarminDevice::D300({1000, 1000, 100}, false)));
    Feed(r, GarminDevice::Frame(34, GarminDevice::D300({1000, 2000, 101}, c.flag)));
    GPSDownloadMode = c.mode;
    EXPECT_EQ(r.GetIsNewTrackLog(), c.expected);
    EXPECT_EQ(r.TrackPointRecordType(), TR300);
  }
}

// Waypoints of three layouts, each announced by the protocol array after
// the waypoint transfer protocol.
TEST(GarminReader, WaypointLayouts) {
  const double lat = 0.7, lon = -1.9;
  auto base = [&](int size, int latAt, int lonAt) {
    QByteArray w(size, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(w.data());
    writeLE<int32_t>(p + latAt, RadiansToSemicircles(lat));
    writeLE<int32_t>(p + lonAt, RadiansToSemicircles(lon));
    return w;
  };
  QByteArray d100 = base(58, 6, 10);
  d100.replace(0, 6, "MAIN  ");
  d100.replace(18, 40, QByteArray("Main and First").leftJustified(40, ' '));
  QByteArray d108 = base(48, 24, 28);
  writeLE<float>(reinterpret_cast<uint8_t*>(d108.data()) + 32, 123.5f);
  d108 += QByteArray("OAK ST\0Oak at 5th\0", 18);
  // The altitude the device sends for "none".
  QByteArray d108NoAltitude = d108;
  writeLE<float>(reinterpret_cast<uint8_t*>(d108NoAltitude.data()) + 32, 1.0e25f);
  QByteArray d150 = base(115, 9, 13);
  writeLE<int16_t>(reinterpret_cast<uint8_t*>(d150.data()) + 17, -12);
  d150.replace(45, 30, QByteArray("Airfield").leftJustified(30, ' '));
  d150.replace(75, 40, QByteArray("Runway 09").leftJustified(40, ' '));
  const struct {
    uint16_t type;
    QByteArray record;
    QString ident, comment;
    double altitude;
  } cases[] = {
      {100, d100, QStringLiteral("MAIN"), QStringLiteral("Main and First"), 0},
      {108, d108, QStringLiteral("OAK ST"), QStringLiteral("Oak at 5th"), 123.5},
      {108, d108NoAltitude, QStringLiteral("OAK ST"), QStringLiteral("Oak at 5th"), 0},
      {150, d150, QStringLiteral("Airfield"), QStringLiteral("Runway 09"), -12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    TGarminGPSReceiver r;
    QByteArray protocols;
    for (auto [tag, n] : {std::pair{'P', 0}, {'A', 10}, {'A', 100}, {'D', int(c.type)}, {'A', 301}}) {
      protocols.append(tag);
      PutLE16(protocols, uint16_t(n));
    }
    Feed(r, GarminDevice::Frame(253, protocols));
    Feed(r, GarminDevice::Frame(35, c.record));
    TGPSWaypoint w;
    r.GetCurrentWaypoint(w);
    EXPECT_EQ(w.Identification, c.ident);
    EXPECT_EQ(w.Comment, c.comment);
    EXPECT_NEAR(w.Latitude, lat, 1e-8);
    EXPECT_NEAR(w.Longitude, lon, 1e-8);
    EXPECT_DOUBLE_EQ(w.Altitude, c.altitude);
  }
}

// ---------------------------------------------------------------------------
// On a serial line, against the simulated device

namespace {

class GarminLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(line.Ok());
    receiver.SetDeviceName(line.Name());
    counts.Attach(receiver);
    QObject::connect(&receiver, &TGPSReceiver::TrackPointReceived, [this](TGPSReceiver* s) {
      GarminPoint p;
      double lat = 0, lon = 0, alt = 0;
      s->GetCurrentPosition(lat, lon, alt);
      TDateTime utc = 0;
      s->GetCurrentUTC(utc);
      p.latitude = RadiansToSemicircles(lat);
      p.longitude = RadiansToSemicircles(lon);
      p.time = uint32_t(std::llround((utc - GarminEpoch) * 86400));
      if (s->GetIsNewTrackLog()) tracks.emplace_back();
      if (tracks.empty()) tracks.emplace_back();
      tracks.back().push_back(p);
      labels.push_back(s->GetTrackLogLabel());
    });
    QObject::connect(&receiver, &TGPSReceiver::TrackDownloadEnded, [this](TGPSReceiver*) { ++ended; });
  }
  void TearDown() override { GPSDownloadMode = 0; }

  static std::vector<GarminTrack> Drive(int trackCount, int points) {
    std::vector<GarminTrack> out;
    uint32_t t = 1'100'000'000;
    for (int k = 0; k < trackCount; ++k) {
      GarminTrack track;
      track.name = "TRACK " + QByteArray::number(k + 1);
      int32_t lat = RadiansToSemicircles(45.5 * kGarminPi / 180) + k * 50000;
      int32_t lon = RadiansToSemicircles(-122.6 * kGarminPi / 180);
      for (int i = 0; i < points; ++i) {
        // Some coordinates carry DLE bytes on the wire.
        track.points.push_back({lat + i * 1609 + (i % 4 == 0 ? 0x10 : 0), lon + i * 4112, t});
        t += 1 + i % 3;
      }
      t += 600;
      out.push_back(track);
    }
    return out;
  }

  void ExpectReceived(const std::vector<GarminTrack>& sent, size_t pointsSent) {
    size_t n = 0;
    for (size_t k = 0; k < sent.size() && n < pointsSent; ++k) {
      ASSERT_LT(k, tracks.size());
      for (size_t i = 0; i < sent[k].points.size() && n < pointsSent; ++i, ++n) {
        ASSERT_LT(i, tracks[k].size());
        EXPECT_EQ(tracks[k][i].latitude, sent[k].points[i].latitude) << k << " " << i;
        EXPECT_EQ(tracks[k][i].longitude, sent[k].points[i].longitude) << k << " " << i;
        EXPECT_EQ(tracks[k][i].time, sent[k].points[i].time) << k << " " << i;
      }
    }
    size_t received = 0;
    for (const auto& t : tracks) received += t.size();
    EXPECT_EQ(received, pointsSent);
  }

  DownloadModeGuard mode;
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  PseudoTerminalLine line;
  TGarminGPSReceiver receiver;
  Counts counts;
  std::vector<std::vector<GarminPoint>> tracks;
  std::vector<QByteArray> labels;
  int ended = 0;
};

}  // namespace

// The whole dialogue: product request, the track command, records each
// acknowledged, transfer complete, then the receiver stops and disconnects.
TEST_F(GarminLine, TrackDownloadDeliversEveryPoint) {
  GarminDevice device(line);
  device.tracks = Drive(2, 30);
  device.retryMs = 2000;  // every record goes once
  receiver.StartTrackLogDownload();
  ASSERT_EQ(GPSDownloadMode, 1);
  EXPECT_EQ(receiver.Status(), GSInitializing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 10000)) << device.recordsAcknowledged;
  EXPECT_EQ(device.productRequests, 1);
  ASSERT_GE(device.commands.size(), 1u);
  EXPECT_EQ(device.commands.front(), kGarminTransferTracks);
  EXPECT_EQ(device.recordsAcknowledged, 62);
  EXPECT_EQ(device.resent, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.commands.size() >= 2; }, 2000));
  EXPECT_TRUE(device.completeAcknowledged);
  EXPECT_EQ(device.commands.back(), kGarminStopPVT);
  EXPECT_EQ(counts.headers, 2);
  ExpectReceived(device.tracks, 60);
  EXPECT_EQ(labels.front(), "TRACK 1");
  EXPECT_EQ(labels.back(), "TRACK 2");
  EXPECT_EQ(receiver.Status(), GSNotConnected);
  EXPECT_EQ(GPSDownloadMode, 0);
  EXPECT_FALSE(receiver.Port()->IsOpen());
  EXPECT_TRUE(sink.asked.empty());
}

// A record damaged on the line is not acknowledged; the device sends it
// again and the download goes on with nothing lost or doubled.
TEST_F(GarminLine, DamagedRecordIsSentAgain) {
  const int damaged[] = {0, 1, 17, 30};  // the header, the first, a middle and the last point
  for (int record : damaged) {
    SCOPED_TRACE(record);
    tracks.clear();
    ended = 0;
    GarminDevice device(line);
    device.tracks = Drive(1, 30);
    device.damageRecord = record;
    // Resent before the host answers, a record is acknowledged twice, and the
    // second acknowledgement (naming only the packet kind) passes for the
    // next record's, so a damaged record would go unsent: resend only after
    // a silence no busy machine reaches.
    device.retryMs = int(testsupport::timeLimitMs(2000));
    // The host waits out the device's resend before taking it for silent.
    receiver.DownloadSilenceMs = int(testsupport::timeLimitMs(5000));
    receiver.StartTrackLogDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 60000));
    // Once for the damage; a slow acknowledgement may bring more resends,
    // which must not double a point.
    EXPECT_GE(device.resent, 1);
    EXPECT_EQ(receiver.DroppedPackets(), 1);
    ExpectReceived(device.tracks, 30);
    EXPECT_TRUE(sink.asked.empty());
  }
}

// A device that falls silent part way: the download ends with a message
// that says how far it came, and the points received so far stay.
TEST_F(GarminLine, SilentDeviceEndsTheDownloadWithAMessage) {
  GarminDevice device(line);
  device.tracks = Drive(2, 20);
  device.stopAfterRecords = 25;  // a header, 20 points, a header, 3 points
  // Long enough that a busy machine is not taken for the device falling silent.
  receiver.DownloadSilenceMs = int(testsupport::timeLimitMs(2000));
  receiver.StartTrackLogDownload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 60000));
  ExpectReceived(device.tracks, 23);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, TGarminGPSReceiver::DownloadStoppedText(25, 42));
  EXPECT_EQ(sink.asked[0].type, mtError);
  EXPECT_EQ(GPSDownloadMode, 0);
  EXPECT_EQ(receiver.Status(), GSNotConnected);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !receiver.Port()->IsOpen(); }, 2000));
}

// A receiver that never answers the product request: the download gives up.
TEST_F(GarminLine, DeviceThatNeverAnswers) {
  receiver.DownloadSilenceMs = 300;
  receiver.StartTrackLogDownload();
  EXPECT_EQ(receiver.Status(), GSInitializing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 5000));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, TGarminGPSReceiver::DownloadStoppedText(0, 0));
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("The GPS receiver did not answer")));
  EXPECT_TRUE(tracks.empty());
}

// The line drops mid-download (the device end closes).
TEST_F(GarminLine, DroppedLineEndsTheDownload) {
  auto device = std::make_unique<GarminDevice>(line);
  device->tracks = Drive(1, 40);
  device->stopAfterRecords = 11;
  receiver.DownloadSilenceMs = 60000;
  receiver.StartTrackLogDownload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device->recordsAcknowledged == 11; }, 5000));
  device.reset();
  line.CloseWriter();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended == 1; }, 5000));
  ExpectReceived(Drive(1, 40), 10);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("The download from the GPS receiver stopped")));
}

// Acknowledgements go for good packets only: a damaged track header gets
// none and raises no event.
TEST_F(GarminLine, NoAcknowledgementForADamagedPacket) {
  HostBytes host(line);
  receiver.DownloadSilenceMs = 60000;
  receiver.StartTrackLogDownload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return host.received == Hex("10fe00021003"); }, 2000))
      << host.received.toHex().constData();
  host.received.clear();
  line.Write(GarminDevice::Frame(99, GarminDevice::D310("T"), true));
  QTest::qWait(100);
  EXPECT_TRUE(host.received.isEmpty()) << host.received.toHex().constData();
  EXPECT_EQ(counts.headers, 0);
  line.Write(GarminDevice::Frame(99, GarminDevice::D310("T")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !host.received.isEmpty(); }, 2000));
  EXPECT_EQ(host.received, Hex("1006026300951003"));
  EXPECT_EQ(counts.headers, 1);
  EXPECT_EQ(receiver.Status(), GSDownloading);
}

// Waypoints go out through the receiver's waypoint events, each acknowledged.
TEST_F(GarminLine, WaypointDownload) {
  GarminDevice device(line);
  for (int i = 0; i < 4; ++i) {
    QByteArray w(48, '\0');
    writeLE<int32_t>(reinterpret_cast<uint8_t*>(w.data()) + 24, 1000 * i);
    writeLE<int32_t>(reinterpret_cast<uint8_t*>(w.data()) + 28, -2000 * i);
    w += "WP" + QByteArray::number(i) + '\0' + "comment" + '\0';
    device.waypoints.push_back(w);
  }
  std::vector<TGPSWaypoint> got;
  int finished = 0;
  QObject::connect(&receiver, &TGPSReceiver::WayPointReceived, [&](TGPSReceiver* s) {
    got.emplace_back();
    s->GetCurrentWaypoint(got.back());
  });
  QObject::connect(&receiver, &TGPSReceiver::WaypointDownloadEnded, [&](TGPSReceiver*) { ++finished; });
  receiver.StartWaypointDownload();
  ASSERT_EQ(GPSDownloadMode, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 5000));
  EXPECT_EQ(ended, 0);
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[size_t(i)].Identification, QStringLiteral("WP%1").arg(i));
    EXPECT_EQ(got[size_t(i)].Comment, QStringLiteral("comment"));
    EXPECT_DOUBLE_EQ(got[size_t(i)].Latitude, SemicirclesToRadians(1000 * i));
    EXPECT_DOUBLE_EQ(got[size_t(i)].Longitude, SemicirclesToRadians(-2000 * i));
  }
  EXPECT_EQ(device.recordsAcknowledged, 4);
  EXPECT_EQ(device.commands.front(), kGarminTransferWaypoints);
  EXPECT_EQ(receiver.Status(), GSNotConnected);
}

// Live tracking: the product request answered, PVT data asked for and read
// record by record; disconnecting stops the data.
TEST_F(GarminLine, LiveTrackingReadsEveryRecord) {
  GarminDevice device(line);
  for (int i = 0; i < 12; ++i)
    device.pvt.push_back(PVT(i < 2 ? 1 : 3, 3600 + i, 18, 9000, 0.79 + i * 1e-6, -2.14 + i * 2e-6));
  std::vector<TGPSStatus> statuses;
  QObject::connect(&receiver, &TGPSReceiver::ReceiverIDReceived,
                   [&](TGPSReceiver* s) { statuses.push_back(s->Status()); });
  std::vector<gpstest::Fix> fixes;
  QObject::connect(&receiver, &TGPSReceiver::GeodeticPositionReceived,
                   [&](TGPSReceiver* s) { fixes.push_back(gpstest::CurrentFix(*s)); });
  receiver.Connect();
  EXPECT_EQ(receiver.Status(), GSInitializing);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fixes.size() == 12; }, 10000)) << fixes.size();
  EXPECT_EQ(device.commands, std::vector<uint16_t>{kGarminStartPVT});
  EXPECT_EQ(receiver.ProductID(), 0x0123);
  EXPECT_EQ(receiver.ProductDescription(), "Simulated Garmin");
  for (size_t i = 0; i < fixes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fixes[i].valid, i >= 2);
    EXPECT_EQ(fixes[i].status, i >= 2 ? GSTracking : GSPolling);
    EXPECT_DOUBLE_EQ(fixes[i].latitude, 0.79 + double(i) * 1e-6);
    EXPECT_NEAR(fixes[i].utc, GarminEpoch + 9000 + (3600.0 + double(i) - 18) / 86400, 1e-9);
  }
  EXPECT_EQ(receiver.Status(), GSTracking);
  EXPECT_EQ(GPSDownloadMode, 0);
  receiver.Disconnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return device.commands.size() == 2; }, 2000));
  EXPECT_EQ(device.commands.back(), kGarminStopPVT);
  EXPECT_EQ(receiver.Status(), GSNotConnected);
  EXPECT_TRUE(sink.asked.empty());
}
