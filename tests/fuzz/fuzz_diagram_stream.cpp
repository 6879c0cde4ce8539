// libFuzzer target: arbitrary bytes after a version-14 header go through the
// diagram reader, into the open document or into the timing-plan holding
// area (then merged); whatever was read is written again and read back.
// The first input byte picks the road; bit 2 also reads the bytes as trip-log
// groups (bit 3: as the record form of files 12 and 13). After every read the document's plan
// counts must agree (diagrams and intersections hold the network's plans).
// Run it with a memory limit, so that a few bytes claiming much memory are
// caught: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "appbase/ErrorMsgUtils.h"
#include "documents/AgencyLogo.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/Annotation.h"
#include "platform/MessageSink.h"
#include "triplog/TripLogCollection.h"

#include "FuzzDiagramDocument.h"

namespace {

using namespace fuzzing;

QByteArray withHeader(const uint8_t* data, size_t size) {
  TMemoryStream header;
  WriteDiagramFileHeader(header);
  return header.Memory() + QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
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
  const QByteArray bytes = withHeader(data + 1, size - 1);

  resetDocument();
  if (road & 4) {
    TMemoryStream trips(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));
    try {
      TripLogCollection().ReadFromStream(trips, (road & 8) ? 13 : kDiagramFileVersion, 0);
    } catch (const EReadError&) {
    }
    resetDocument();
  }
  if (road & 1) {
    // Merge into a document that already holds the stream once (merging road).
    TDiagramLoadingParser first;
    ReadDiagramFileBytes(bytes, first);
    TTimingPlanLoadingParser parser;
    if (ReadDiagramFileBytes(bytes, parser)) parser.MergeTimingPlans();
    requireAgreeingPlanCounts();
  } else {
    TDiagramLoadingParser parser;
    if (ReadDiagramFileBytes(bytes, parser) && (road & 2)) {
      TDiagramLoadingParser merging;  // a second read merges diagrams
      requireAgreeingPlanCounts();
      ReadDiagramFileBytes(bytes, merging);
    }
    requireAgreeingPlanCounts();
  }
  // What was read must write and read back.
  QByteArray again;
  TDiagramLoadingParser writer;
  if (WriteDiagramFileBytes(writer, again)) {
    resetDocument();
    TDiagramLoadingParser reader;
    ReadDiagramFileBytes(again, reader);
    requireAgreeingPlanCounts();
  }
  resetDocument();
  return 0;
}
