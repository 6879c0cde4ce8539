// libFuzzer target: arbitrary bytes as a combined UTDF file made into a new
// document (and, by the first byte, merged into it again, with some tables
// precluded and another source for the splits); whatever was made is written
// as UTDF again and that text imported once more. A file that cannot be used
// must leave the document's plan counts agreeing, as any read must. The
// exchange is installed as the program installs it, so that the import takes
// the program's road, the orientation mapping of the layout included.
// Run it with a memory limit: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QStringList>

#include "appbase/ErrorMsgUtils.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfText.h"

namespace {

class UtdfImportSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

void resetImportDocument() {
  Diagrams().Clear();
  DocumentContext::instance().reset();
  ResetGlobalErrorStore();
}

void requireImportPlanCounts() {
  const size_t plans = DocumentContext::instance().NetworkTimingPlan.size();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    const TDiagramRoute* r = Diagrams().At(d);
    if (r->DiagramTimingPlan.size() != plans) std::abort();
    for (const IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters->TimingPlan.size() != plans) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static UtdfImportSilentSink sink;
  static const bool installed = [] {
    setMessageSink(&sink);
    InstallUtdfExchange();
    if (!UtdfServicesInstalled()) std::abort();
    return true;
  }();
  (void)installed;
  if (size < 1) return 0;
  const uint8_t road = data[0];
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QStringList lines = SplitUtdfLines(DecodeUtdfText(bytes));
  const uint8_t splitsSource = uint8_t((road >> 1) % 3);
  const TFileTableLoadedSet precluded = TFileTableLoadedSet((road >> 3) & 0x1F);

  resetImportDocument();
  const bool made = ImportNewUTDFStrings(lines, false, TFileTableLoadedSet(), splitsSource);
  requireImportPlanCounts();
  if (made && (road & 1)) {
    ImportNewUTDFStrings(lines, true, precluded, splitsSource);
    requireImportPlanCounts();
  }
  if (made) {
    QStringList again;
    if (SaveNewUTDFToStrings(again)) {
      resetImportDocument();
      ImportNewUTDFStrings(again, false, TFileTableLoadedSet(), splitsSource);
      requireImportPlanCounts();
    }
  }
  resetImportDocument();
  return 0;
}
