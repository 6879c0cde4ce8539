// libFuzzer target: arbitrary bytes go through the NMEA sentence reader as a
// serial line would deliver them, once in one piece and once in pieces of a
// size the first byte picks, and then as replayed text lines. The reader must
// give the same fixes and counts whatever the pieces, keep its lists and raw
// lines bounded, and never crash or hang.
// Run it with a memory limit: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QByteArray>
#include <QStringList>
#include <QTimeZone>

#include "gps/NMEAStandardGPSReceiver.h"

namespace {

class NoonClock : public SystemClock {
 public:
  QDateTime CurrentUtc() const override { return QDateTime(QDate(2026, 6, 5), QTime(12, 0), QTimeZone::utc()); }
  bool SetUtc(const QDateTime&, QString&) override { return false; }
};

struct Seen {
  double lat, lon, alt, speed, course;
  TSystemTime utc;
  bool valid;
  int status;
};

struct Run {
  std::vector<Seen> fixes;
  int interrupted = 0;
  TNMEAStatistics stats;
};

void check(TNMEAStandardGPSReceiver& r) {
  if (r.GetVisibleSatelliteCount() > 99) std::abort();
  if (r.GetActiveSatellites().size() > 12) std::abort();
  const QStringList raw = r.GetRawDataStrings();
  if (raw.size() > r.SavedRawDataLines()) std::abort();
  for (const QString& line : raw)
    if (line.size() > TNMEAStandardGPSReceiver::kMaxSentenceLength) std::abort();
}

Run feed(const uint8_t* data, size_t size, size_t piece) {
  TNMEAStandardGPSReceiver r;
  Run run;
  QObject::connect(&r, &TGPSReceiver::GeodeticPositionReceived, [&run](TGPSReceiver* s) {
    Seen f{};
    f.valid = s->GetCurrentPosition(f.lat, f.lon, f.alt);
    s->GetCurrentSpeed(f.speed, f.course);
    s->GetCurrentSystemTime(f.utc);
    f.status = s->Status();
    // Whatever the bytes, a fix the program records lies within the ranges
    // of its fields.
    if (f.valid &&
        !(std::fabs(f.lat) <= M_PI / 2 && std::fabs(f.lon) <= M_PI && f.speed >= 0 && f.speed <= 1000 * 1852.0 / 3600 &&
          f.course >= 0 && f.course <= 2 * M_PI && f.utc.wHour < 24 && f.utc.wMinute < 60 && f.utc.wSecond < 60))
      std::abort();
    run.fixes.push_back(f);
  });
  QObject::connect(&r, &TGPSReceiver::SignalInterrupted, [&run](TGPSReceiver*) { ++run.interrupted; });
  for (size_t at = 0; at < size; at += piece)
    r.ReceiveBytes(reinterpret_cast<const char*>(data) + at, int(std::min(piece, size - at)));
  r.EndOfData();
  check(r);
  run.stats = r.Statistics();
  return run;
}

bool same(const Run& a, const Run& b) {
  if (a.fixes.size() != b.fixes.size() || a.interrupted != b.interrupted) return false;
  for (size_t i = 0; i < a.fixes.size(); ++i) {
    // NaN never equals itself: compare the bytes of what was reported.
    const Seen &p = a.fixes[i], &q = b.fixes[i];
    for (auto m : {&Seen::lat, &Seen::lon, &Seen::alt, &Seen::speed, &Seen::course})
      if (std::memcmp(&(p.*m), &(q.*m), sizeof(double)) != 0) return false;
    if (!(p.utc == q.utc) || p.valid != q.valid || p.status != q.status) return false;
  }
  const TNMEAStatistics &x = a.stats, &y = b.stats;
  return x.Sentences == y.Sentences && x.ChecksumErrors == y.ChecksumErrors && x.OtherSentences == y.OtherSentences &&
         x.ConversionErrors == y.ConversionErrors && x.RangeErrors == y.RangeErrors &&
         x.CutOffSentences == y.CutOffSentences && x.OverlongSentences == y.OverlongSentences &&
         x.GarbageBytes == y.GarbageBytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoonClock clock;
  static const bool installed = [] {
    setSystemClock(&clock);
    return true;
  }();
  (void)installed;
  if (size < 1) return 0;
  const size_t piece = 1 + data[0] % 7;
  ++data;
  --size;

  const Run whole = feed(data, size, size ? size : 1);
  const Run cut = feed(data, size, piece);
  if (!same(whole, cut)) std::abort();

  // The same bytes as the lines of a recorded file.
  TNMEAStandardGPSReceiver replay;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QStringList lines;
  for (const QByteArray& line : bytes.split('\n')) lines << QString::fromLatin1(line);
  replay.LoadFromStrings(lines);
  check(replay);
  return 0;
}
