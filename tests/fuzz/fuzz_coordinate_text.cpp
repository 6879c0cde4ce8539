// libFuzzer target: arbitrary bytes as coordinate text, as a coordinate
// file's import, a paste and the waypoint list read it: KML placemarks and
// GPX waypoints directly, any other text as a table of positions (the
// import window's part is played by a preset the first byte picks). The
// waypoints read are then grouped into connectable dots and traced into
// routes, as the connect-dots window does. Nothing may crash, hang or hold
// memory out of proportion to the text.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <QRegularExpression>

#include "gps/ConnectableDots.h"
#include "gps/WaypointList.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/TripLogTextTable.h"

namespace {

class CoordinateSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

int preset = 0;

// The import window, confirmed at once with the chosen preset.
struct ConfirmingImport : ICoordinateImportDialogs {
  bool ImportCoordinatesText(const QStringList& lines, const QString&) override {
    TTripLogTextImportTable table(true);
    table.LoadFromStrings(lines);
    if (preset > 0) table.ApplyPresetConfiguration(1 + (preset - 1) % std::max<int>(1, table.PresetNames().size()));
    ReadCoordinatesTable(table, QString::fromLatin1(kImportedFromCoordinateFile));
    if (WaypointArray().size() > size_t(table.DataRowCount())) __builtin_trap();  // a waypoint is a row
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CoordinateSilentSink sink;
  static std::unique_ptr<SettingsStore> settings = [] {
    auto s = makeMemorySettingsStore();
    SettingsStore::setGlobal(s.get());  // never the user's settings
    setMessageSink(&sink);
    static ConfirmingImport confirming;
    SetCoordinateImportDialogs(&confirming);
    return s;
  }();
  if (size < 1) return 0;
  preset = data[0] % 8;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  ReadCoordinatesStringList(text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))), QString());

  const TGPSWaypointArray waypoints = WaypointArray();
  const int separator = -1;
  TConnectableDotList dots = GroupWaypointsIntoDots(waypoints, separator);
  size_t grouped = 0;
  for (const auto& dot : dots) grouped += dot->WaypointIndices.size();
  if (grouped != waypoints.size()) __builtin_trap();  // every point in one dot
  int chosen = ChooseStreetNameSeparator(dots);
  if (chosen < -1 || chosen >= kStreetNameSeparatorCount) __builtin_trap();
  const int& used = chosen;
  dots = GroupWaypointsIntoDots(waypoints, used);
  const std::vector<TDotRoute> routes = AutoTraceRoutes(dots);
  for (const TDotRoute& route : routes)
    for (int d : route.NodeList)
      if (d < 0 || d >= int(dots.size())) __builtin_trap();
  ComputeDotPassages(dots, routes);
  for (const auto& dot : dots) {
    dot->GetNodeName();
    dot->GetNodeHint();
    dot->GetMaximumExtent();
  }
  ClearWaypointArray();
  return 0;
}
