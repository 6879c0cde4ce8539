// libFuzzer target: arbitrary bytes as a diagram text file. The text is
// parsed as File Open parses it before anything of the open document goes
// (no UTDF file is imported); it either gives options within their ranges
// or raises ECorvantaError naming the line.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "platform/Exceptions.h"
#include "utdf/DiagramTextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const TDiagramTextOptions o = ParseDiagramText(bytes, QStringLiteral("/nonexistent/fuzz.DgT"));
    if (o.SyncVScales < 0 || o.SyncVScales > 1 || o.SatFlowBase < 0 || o.SatFlowBase > 2) std::abort();
    if (o.DgmType < 0 || o.DgmType > 2 || o.AutoVScale < 0 || o.AutoVScale > 7) std::abort();
    if (o.MapColumns < 0 || o.MapColumns > 7) std::abort();
    for (int d = 0; d < 2; ++d)
      if (o.ShowFlowCycle[d] < 0 || o.ShowFlowCycle[d] > 3 || o.ShowClipBand[d] < 0 || o.ShowClipBand[d] > 1)
        std::abort();
  } catch (const ECorvantaError& e) {
    if (!e.message().contains(QStringLiteral(", line "))) std::abort();
  }
  return 0;
}
