// libFuzzer target: arbitrary bytes as a delimited text table of a trip
// log, as the GPS view's import of a text file and a paste of table text
// read it: the lines prepared, the separator guessed, every preset applied,
// and the rows read into a trip log. It must not crash, hang or hold memory
// out of proportion to the text.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Registry.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogTableImport.h"
#include "triplog/TripLogTextTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<SettingsStore> settings = [] {
    auto s = makeMemorySettingsStore();
    SettingsStore::setGlobal(s.get());  // never the user's settings
    return s;
  }();
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const QStringList lines = ReadTableTextLines(bytes);
  // The first byte picks the preset, so that each is reached with every text.
  const int preset = size > 0 ? data[0] % 9 : 0;
  for (const bool positions : {false, true}) {
    TTripLogTextImportTable table(positions);
    table.LoadFromStrings(lines);
    table.ApplyPreset(preset);
    const int rows = table.DataRowCount();
    if (rows > table.LineCount()) __builtin_trap();  // a row is a line
    if (!positions) {
      TTripLog log;
      if (ReadFromTextTable(log, table, TLUnverifiedTableFileImport) && log.PointCount() > rows) __builtin_trap();
    }
  }
  return 0;
}
