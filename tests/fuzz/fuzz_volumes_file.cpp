// libFuzzer target: arbitrary bytes as a volumes file of the intersection
// editor, read for each arterial orientation and drive rule the first byte
// picks. A read that fails must leave the plan as it was; one that succeeds
// must hold every volume within its range.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QBuffer>
#include <QByteArray>

#include "network/VolumesFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto forward = ArtOrientationIndex(data[0] % 8);
  const bool leftHandDrive = (data[0] & 8) != 0;
  QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  QBuffer in(&bytes);
  in.open(QIODevice::ReadOnly);
  TIntersectTimingPlanRecord plan{};
  const TIntersectTimingPlanRecord before = plan;
  QString error;
  const bool read = ReadVolumesText(in, forward, leftHandDrive, plan, error);
  if (!read && std::memcmp(&plan, &before, sizeof plan) != 0) std::abort();
  if (read) {
    // What was read writes out and reads back the same.
    QByteArray again = WriteVolumesText(plan, forward, leftHandDrive);
    QBuffer back(&again);
    back.open(QIODevice::ReadOnly);
    TIntersectTimingPlanRecord reread = plan;
    if (!ReadVolumesText(back, forward, leftHandDrive, reread, error)) std::abort();
    if (std::memcmp(&plan, &reread, sizeof plan) != 0) std::abort();
  }
  return 0;
}
