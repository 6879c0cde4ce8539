// libFuzzer target: arbitrary bytes after the magic of diagram files 11 to 13
// go through the record-stream reader. The first input byte picks the version
// (11 + its low two bits, 3 as 13), bit 2 reads the file a second time into
// the document (merging diagrams), bit 3 into the timing-plan holding area
// (then merged).
// Whatever was read must write as version 14 and in its own version, and the
// version-14 bytes must read back; every diagram and intersection keeps the
// network's number of timing plans. Run it with a memory limit:
// -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "documents/FileOldDiagram.h"
#include "network/Annotation.h"

#include "OldDiagramFuzzing.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentSink sink;
  static AlternatingChooser chooser;
  static const bool installed = [] {
    setMessageSink(&sink);
    SetSelectCycleChooser(&chooser);
    InstallTripLogCollection();
    InstallTripLogFiles();
    InstallAnnotations();
    return true;
  }();
  (void)installed;
  if (size < 1) return 0;
  const uint8_t road = data[0];
  const int version = 11 + std::min(road & 3, 2);
  const QByteArray bytes =
      OldDiagramMagic(version) + QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  RunOldDiagramInput(bytes, version, (road & 4) != 0, (road & 8) != 0);
  return 0;
}
