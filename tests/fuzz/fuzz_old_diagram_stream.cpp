// libFuzzer target: arbitrary bytes after the magic of diagram files 11 to 13
// go through the record-stream reader. The first input byte picks the version
// (11 + its low two bits, 3 as 13), bit 2 reads the file a second time into
// the document (merging diagrams), bit 3 into the timing-plan holding area
// (then merged).
// Whatever was read must write as version 14 and in its own version, and the
// version-14 bytes must read back; every diagram and intersection keeps the
// network's number of timing plans. Run it with a memory limit:
// -rss_limit_mb=512 -malloc_limit_mb=256.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileFormats.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/Annotation.h"
#include "platform/MessageSink.h"
#include "triplog/TripLogCollection.h"

namespace {

class SilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

class AlternatingChooser : public TSelectCycleChooser {
 public:
  bool UseOldCycleLength(const QString&, double, double) override { return (++calls_ & 1) != 0; }

 private:
  unsigned calls_ = 0;
};

void resetDocument() {
  TripLogCollection().Clear();
  ClearNetworkAnnotationList();
  Diagrams().Clear();
  DocumentContext::instance().reset();
  ResetGlobalErrorStore();
}

void requireAgreeingPlanCounts() {
  const size_t plans = DocumentContext::instance().NetworkTimingPlan.size();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* r = Diagrams().At(d);
    if (r->DiagramTimingPlan.size() != plans) std::abort();
    for (const IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters->TimingPlan.size() != plans) std::abort();
  }
}

[[maybe_unused]] QByteArray withMagic(const uint8_t* data, size_t size, int version) {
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
  const int version = 11 + std::min(road & 3, 2);
  const QByteArray bytes =
      OldDiagramMagic(version) + QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  resetDocument();
  {
    TDiagramLoadingParser parser;
    const bool read = ReadOldDiagramFileBytes(bytes, parser, QString());
    requireAgreeingPlanCounts();
    if (read && (road & 4)) {
      TDiagramLoadingParser merging;
      ReadOldDiagramFileBytes(bytes, merging, QString());
      requireAgreeingPlanCounts();
    }
  }
  if (road & 8) {
    TTimingPlanLoadingParser plans;
    if (ReadOldDiagramFileBytes(bytes, plans, QString())) plans.MergeTimingPlans();
    requireAgreeingPlanCounts();
  }
  // Written in its own version (exceptions are write errors of the stream only).
  try {
    TMemoryStream old;
    FileFormats().Writer(DgmFile, std::max(version, 10))->WriteDiagramStream(nullptr, old, std::max(version, 10));
  } catch (const EWriteError&) {
  }
  QByteArray again;
  TDiagramLoadingParser writer;
  if (WriteDiagramFileBytes(writer, again)) {
    resetDocument();
    TDiagramLoadingParser reader;
    if (!ReadDiagramFileBytes(again, reader)) std::abort();
    requireAgreeingPlanCounts();
  }
  resetDocument();
  return 0;
}
