// libFuzzer target: arbitrary records of diagram files of version 10 and
// older go through the upgrade steps and the repairs. The first input byte
// picks the version (its value modulo 11), bit 7 reads the file a second time
// into the document (merging diagrams); the magic of that version is put over
// the first 12 bytes of the rest.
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

namespace {

using namespace fuzzing;

QByteArray withMagic(const uint8_t* data, size_t size, int version) {
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  const QByteArray magic = OldDiagramMagic(version);
  if (bytes.size() >= magic.size()) bytes.replace(0, magic.size(), magic);
  return bytes;
}

}  // namespace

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
  const int version = (road & 0x7F) % 11;
  const QByteArray bytes = withMagic(data + 1, size - 1, version);

  RunOldDiagramInput(bytes, version, (road & 0x80) != 0, (road & 8) != 0);
  return 0;
}
