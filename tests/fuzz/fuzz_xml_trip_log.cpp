// libFuzzer target: arbitrary bytes as KML or GPX text imported into trip
// logs, as the GPS view's import and a paste do. The import may refuse the
// text (with its line and column); it must not crash, hang or hold memory
// beyond the points it keeps.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QBuffer>

#include "platform/Registry.h"
#include "triplog/TripLogXmlImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<SettingsStore> settings = [] {
    auto s = makeMemorySettingsStore();
    SettingsStore::setGlobal(s.get());  // never the user's settings
    return s;
  }();
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  try {
    const TXmlTripLogImport read = ReadTripLogsFromXml(buffer, 1);
    for (const auto& log : read.Logs)
      if (!log || log->PointCount() == 0) __builtin_trap();  // only trip logs with points are kept
  } catch (const EXmlImportError&) {
  }
  return 0;
}
