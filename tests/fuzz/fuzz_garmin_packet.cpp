// libFuzzer target: arbitrary bytes go through the Garmin packet reader as a
// serial line would deliver them, in each download mode the first byte
// picks. The reader must never write past a record, never crash or hang,
// keep its raw lines bounded, and give the same events however the bytes
// were cut.
// Run it with a memory limit: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QTimeZone>

#include "gps/GarminGPSReceiver.h"

namespace {

class FixedClock : public SystemClock {
 public:
  QDateTime CurrentUtc() const override { return QDateTime(QDate(2026, 6, 5), QTime(12, 0), QTimeZone::utc()); }
  bool SetUtc(const QDateTime&, QString&) override { return false; }
};

struct Seen {
  int kind;
  double lat, lon, alt, speed, course;
  bool valid, newTrack;
  TGPSWaypoint waypoint;
};

std::vector<Seen> feed(const uint8_t* data, size_t size, size_t piece, int mode) {
  GPSDownloadMode = mode;
  TGarminGPSReceiver r;
  std::vector<Seen> seen;
  auto record = [&seen](int kind, TGPSReceiver* s) {
    Seen f{};
    f.kind = kind;
    f.valid = s->GetCurrentPosition(f.lat, f.lon, f.alt);
    s->GetCurrentSpeed(f.speed, f.course);
    f.newTrack = s->GetIsNewTrackLog();
    s->GetCurrentWaypoint(f.waypoint);
    TDateTime utc = 0;
    s->GetCurrentUTC(utc);
    double h = 0, v = 0, sp = 0;
    s->GetEstimatedPositionErrors(h, v, sp);
    (void)s->GetTrackLogLabel();
    if (f.waypoint.Identification.size() > 308 || f.waypoint.Comment.size() > 308) std::abort();
    // A track point's position is a semicircle value: always within range.
    if (GPSDownloadMode == 1 && kind == 1 && f.valid && !(std::fabs(f.lat) <= M_PI && std::fabs(f.lon) <= M_PI))
      std::abort();
    seen.push_back(f);
  };
  QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [&](TGPSReceiver* s) { record(0, s); });
  QObject::connect(&r, &TGPSReceiver::TrackPointReceived, [&](TGPSReceiver* s) { record(1, s); });
  QObject::connect(&r, &TGPSReceiver::WayPointReceived, [&](TGPSReceiver* s) { record(2, s); });
  QObject::connect(&r, &TGPSReceiver::TrackHeaderReceived, [&](TGPSReceiver* s) { record(3, s); });
  QObject::connect(&r, &TGPSReceiver::ReceiverIDReceived, [&](TGPSReceiver* s) { record(4, s); });
  for (size_t at = 0; at < size; at += piece)
    r.Port()->Deliver(reinterpret_cast<const char*>(data) + at, int(std::min(piece, size - at)));
  const QStringList raw = r.GetRawDataStrings();
  if (raw.size() > r.SavedRawDataLines()) std::abort();
  for (const QString& line : raw)
    if (line.size() > 1024) std::abort();
  if (r.NumRecordsSoFar() > seen.size()) std::abort();
  GPSDownloadMode = 0;
  return seen;
}

bool same(const std::vector<Seen>& a, const std::vector<Seen>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Seen &p = a[i], &q = b[i];
    if (p.kind != q.kind || p.valid != q.valid || p.newTrack != q.newTrack) return false;
    for (auto m : {&Seen::lat, &Seen::lon, &Seen::alt, &Seen::speed, &Seen::course})
      if (std::memcmp(&(p.*m), &(q.*m), sizeof(double)) != 0) return false;
    if (p.waypoint.Identification != q.waypoint.Identification || p.waypoint.Comment != q.waypoint.Comment)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FixedClock clock;
  static const bool installed = [] {
    setSystemClock(&clock);
    return true;
  }();
  (void)installed;
  if (size < 1) return 0;
  const int mode = data[0] % 3;
  const size_t piece = 1 + (data[0] >> 2) % 7;
  ++data;
  --size;
  const std::vector<Seen> whole = feed(data, size, size ? size : 1, mode);
  const std::vector<Seen> cut = feed(data, size, piece, mode);
  if (!same(whole, cut)) std::abort();
  return 0;
}
