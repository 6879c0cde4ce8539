// libFuzzer target: arbitrary bytes go through the Earthmate message reader
// (handshake text and binary messages) as a serial line would deliver them.
// The reader must never write past a record, never crash or hang, keep its
// raw text bounded, and give the same events however the bytes were cut.
// Run it with a memory limit: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cmath>
#include <vector>

#include "ReceiverFuzzing.h"
#include "gps/EarthmateGPSReceiver.h"

namespace {

using namespace receiver_fuzzing;

struct Seen : Fix {
  int status, satellites;
};

std::vector<Seen> feed(const uint8_t* data, size_t size, size_t piece) {
  TEarthmateGPSReceiver r;
  std::vector<Seen> seen;
  auto record = [&seen](int kind, TGPSReceiver* s) {
    Seen f{};
    static_cast<Fix&>(f) = ReadFix(kind, s);
    f.status = s->Status();
    f.satellites = s->GetVisibleSatelliteCount();
    if (f.satellites < 0 || f.satellites > 12) std::abort();
    for (int i = -1; i <= f.satellites; ++i) {
      int prn = 0, snr = 0;
      float az = 0, el = 0;
      if (s->GetVisibleSatelliteData(i, prn, az, el, snr) != (i >= 0 && i < f.satellites)) std::abort();
    }
    // Positions are 32-bit counts of 1e-8 rad: always within about ±21.5 rad.
    if (!(std::fabs(f.lat) < 22 && std::fabs(f.lon) < 22)) std::abort();
    seen.push_back(f);
  };
  QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [&](TGPSReceiver* s) { record(0, s); });
  QObject::connect(&r, &TGPSReceiver::ECEFPositionReceived, [&](TGPSReceiver* s) { record(1, s); });
  QObject::connect(&r, &TGPSReceiver::ReceiverIDReceived, [&](TGPSReceiver* s) { record(2, s); });
  QObject::connect(&r, &TGPSReceiver::VisibleSatellitesReceived, [&](TGPSReceiver* s) { record(3, s); });
  QObject::connect(&r, &TGPSReceiver::ChannelSummaryReceived, [&](TGPSReceiver* s) { record(4, s); });
  QObject::connect(&r, &TGPSReceiver::ForcedDisconnection, [&](TGPSReceiver* s) { record(5, s); });
  QObject::connect(&r, &TGPSReceiver::MessageOverrun, [&](TGPSReceiver* s) { record(6, s); });
  DeliverInPieces(r, data, size, piece, TEarthmateGPSReceiver::kMaxRawText);
  return seen;
}

bool same(const std::vector<Seen>& a, const std::vector<Seen>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const Seen &p = a[i], &q = b[i];
    if (!SameFix(p, q) || p.status != q.status || p.satellites != q.satellites) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallFixedClock();
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 9;
  ++data;
  --size;
  const std::vector<Seen> whole = feed(data, size, size ? size : 1);
  const std::vector<Seen> cut = feed(data, size, piece);
  if (!same(whole, cut)) std::abort();
  return 0;
}
