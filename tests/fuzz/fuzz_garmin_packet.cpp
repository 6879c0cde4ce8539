// libFuzzer target: arbitrary bytes go through the Garmin packet reader as a
// serial line would deliver them, in each download mode the first byte
// picks. The reader must never write past a record, never crash or hang,
// keep its raw lines bounded, and give the same events however the bytes
// were cut.
// Run it with a memory limit: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cmath>
#include <vector>

#include "ReceiverFuzzing.h"
#include "gps/GarminGPSReceiver.h"

namespace {

using namespace receiver_fuzzing;

struct Seen : Fix {
  bool newTrack;
  TGPSWaypoint waypoint;
};

std::vector<Seen> feed(const uint8_t* data, size_t size, size_t piece, int mode) {
  GPSDownloadMode = mode;
  TGarminGPSReceiver r;
  std::vector<Seen> seen;
  auto record = [&seen](int kind, TGPSReceiver* s) {
    Seen f{};
    static_cast<Fix&>(f) = ReadFix(kind, s);
    f.newTrack = s->GetIsNewTrackLog();
    s->GetCurrentWaypoint(f.waypoint);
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
  DeliverInPieces(r, data, size, piece, 1024);
  if (r.NumRecordsSoFar() > seen.size()) std::abort();
  GPSDownloadMode = 0;
  return seen;
}

bool same(const std::vector<Seen>& a, const std::vector<Seen>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Seen &p = a[i], &q = b[i];
    if (!SameFix(p, q) || p.newTrack != q.newTrack) return false;
    if (p.waypoint.Identification != q.waypoint.Identification || p.waypoint.Comment != q.waypoint.Comment)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallFixedClock();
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
