// libFuzzer target: arbitrary bytes as a UTDF table, read through the data
// lines and the table frame, written back and read again. The first input
// byte picks the form: a comma table file, a column-aligned table file or
// the sections of a combined file. Run it with a memory limit, so that a few
// bytes claiming much memory are caught: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "appbase/ErrorMsgUtils.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTestTables.h"
#include "utdf/UtdfText.h"

namespace {

class SilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

// Every node read has a positive ID and is found again by it.
void requireIndexedNodes() {
  for (const auto& n : UtdfIntersections()) {
    if (n->IDNumber <= 0) std::abort();
    if (GetUTDFIntersectionWithID(n->IDNumber, false) != n.get()) std::abort();
  }
}

void readAll(const QStringList& lines, uint8_t road) {
  TTestPlanTable plans;
  TTestNodeTable nodes;
  if (road % 3 == 2) {
    UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
    nodes.LoadFromNewStringList(lines, QStringLiteral("fuzz.csv"));
    plans.LoadFromNewStringList(lines, QStringLiteral("fuzz.csv"));
  } else {
    UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
    plans.FileIsColumnAligned = road % 3 == 1;
    plans.LoadFromLines(lines, QStringLiteral("fuzz"));
    nodes.FileIsColumnAligned = road % 3 == 1;
    nodes.LoadFromLines(lines, QStringLiteral("fuzz"));
  }
  requireIndexedNodes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentSink sink;
  static const bool installed = [] {
    setMessageSink(&sink);
    SetDisplayErrorMsgDlg(false);
    return true;
  }();
  (void)installed;
  if (size < 1) return 0;
  const uint8_t road = data[0];
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  const QStringList lines = SplitUtdfLines(DecodeUtdfText(bytes));

  UtdfIntersections().Clear();
  ResetUtdfState();
  ResetGlobalErrorStore();
  readAll(lines, road);

  // The node queries hold on whatever was read.
  for (const auto& n : UtdfIntersections()) {
    bool skipped = false;
    for (int p = 0; p < int(n->TimingPlan.size()) && p < 4; ++p) {
      n->GetSumOfSplits(p);
      for (int ph = 0; ph < n->GetPhaseCount(p) && ph < 8; ++ph) n->GetSplit(p, ph, skipped);
    }
    n->GetGrandTotalLanes();
    n->HasLaneGroup(ADNorth, ALLeftTurn);
    n->GetLaneGroupPhases(ADSouth, ALLeftTurn, false);
    n->IsSignalizedIntersection();
  }

  // Dates of any text.
  if (!lines.isEmpty()) {
    TTestPlanTable t;
    TDateTime date = 0;
    bool shown = true;
    t.GetDateFromLabel(lines.first().left(64), date, shown, 0);
  }

  // What was read writes back and reads again.
  QStringList again;
  TTestPlanTable plans;
  TTestNodeTable nodes;
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  nodes.SaveTableToNewStringList(again);
  plans.SaveTableToNewStringList(again);
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  QStringList separate;
  plans.FileIsColumnAligned = road & 4;
  plans.SaveTableToStringList(separate);
  UtdfIntersections().Clear();
  readAll(again, 2);
  UtdfIntersections().Clear();
  readAll(separate, (road & 4) ? 1 : 0);
  UtdfIntersections().Clear();
  ResetGlobalErrorStore();
  return 0;
}
