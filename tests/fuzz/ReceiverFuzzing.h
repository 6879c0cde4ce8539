#pragma once
// Shared by the binary receiver fuzz targets: a fixed clock, delivery of the
// bytes in pieces as a serial line would cut them, the bound on the raw text
// kept, and the comparison of what two deliveries reported.
#include <QTimeZone>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gps/GPSReceiver.h"

namespace receiver_fuzzing {

class FixedClock : public SystemClock {
 public:
  QDateTime CurrentUtc() const override { return QDateTime(QDate(2026, 6, 5), QTime(12, 0), QTimeZone::utc()); }
  bool SetUtc(const QDateTime&, QString&) override { return false; }
};

inline void InstallFixedClock() {
  static FixedClock clock;
  static const bool installed = [] {
    setSystemClock(&clock);
    return true;
  }();
  (void)installed;
}

// What every report carries; each target adds its own fields.
struct Fix {
  int kind;
  double lat, lon, alt, speed, course;
  bool valid;
};

inline Fix ReadFix(int kind, TGPSReceiver* s) {
  Fix f{};
  f.kind = kind;
  f.valid = s->GetCurrentPosition(f.lat, f.lon, f.alt);
  s->GetCurrentSpeed(f.speed, f.course);
  TDateTime utc = 0;
  s->GetCurrentUTC(utc);
  return f;
}

// Bitwise, so that a NaN from one delivery must be a NaN from the other.
inline bool SameFix(const Fix& p, const Fix& q) {
  if (p.kind != q.kind || p.valid != q.valid) return false;
  for (auto m : {&Fix::lat, &Fix::lon, &Fix::alt, &Fix::speed, &Fix::course})
    if (std::memcmp(&(p.*m), &(q.*m), sizeof(double)) != 0) return false;
  return true;
}

// Delivers the bytes in pieces of `piece`, then aborts when the raw text kept
// outgrows its bounds.
template <class Receiver>
void DeliverInPieces(Receiver& r, const uint8_t* data, size_t size, size_t piece, int maxLine) {
  for (size_t at = 0; at < size; at += piece)
    r.Port()->Deliver(reinterpret_cast<const char*>(data) + at, int(std::min(piece, size - at)));
  const QStringList raw = r.GetRawDataStrings();
  if (raw.size() > r.SavedRawDataLines()) std::abort();
  for (const QString& line : raw)
    if (line.size() > maxLine) std::abort();
}

}  // namespace receiver_fuzzing
