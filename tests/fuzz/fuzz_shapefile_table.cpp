// libFuzzer target: arbitrary bytes as the three files of a point shapefile
// (.shp, .shx and the .dbf table, in that order, each after the next
// "\n--part--\n"), read as the shapefile import windows read them: as a
// trip log, and as geographic positions into the waypoint list. The read
// may refuse the files; it must not crash, hang or hold memory out of
// proportion to them.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzScratchFolder.h"
#include "gps/WaypointList.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogShapeTable.h"
#include "triplog/TripLogTableImport.h"

namespace {

class ShapeSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ShapeSilentSink sink;
  static std::unique_ptr<SettingsStore> settings = [] {
    auto s = makeMemorySettingsStore();
    SettingsStore::setGlobal(s.get());  // never the user's settings
    setMessageSink(&sink);
    return s;
  }();
  const QString base = fuzzing::scratchFolder("shapefile") + QStringLiteral("/points");
  const auto parts = fuzzing::splitInput(data, size, "\n--part--\n", 3);
  static const char* const extensions[] = {".shp", ".shx", ".dbf"};
  for (int i = 0; i < 3; ++i)
    fuzzing::writeScratchFile(base + QLatin1String(extensions[i]), parts[size_t(i)].first, parts[size_t(i)].second);

  for (const bool positions : {false, true}) {
    TTripLogShapeImportTable table(positions);
    QString error;
    if (!table.LoadFromFile(base + QStringLiteral(".shp"), error)) {
      if (error.isEmpty() || table.DataRowCount() != 0) __builtin_trap();  // refused: said so, no rows
      continue;
    }
    for (int preset = 0; preset <= int(table.PresetNames().size()); ++preset) {
      if (preset > 0) table.ApplyPresetConfiguration(preset);
      if (positions) {
        ReadCoordinatesTable(table, QString::fromLatin1(kImportedFromShapeFile));
        if (WaypointArray().size() > size_t(table.DataRowCount())) __builtin_trap();  // a waypoint is a row
        ClearWaypointArray();
      } else {
        TTripLog log;
        if (ReadFromTextTable(log, table, TLUnverifiedShapeFileImport) && log.PointCount() > table.DataRowCount())
          __builtin_trap();  // a point is a row
      }
    }
  }
  return 0;
}
