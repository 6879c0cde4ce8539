// libFuzzer target: arbitrary bytes as a UTDF table, read through the data
// lines, the table frame and the table kinds (timings, phasings, lanes,
// layout, volumes, turning-movement counts), written back and read again.
// The first input byte picks the form: a comma table file, a column-aligned
// table file or the sections of a combined file. Run it with a memory limit, so that a few
// bytes claiming much memory are caught: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <QByteArray>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/IntersectionRecords.h"
#include "model/DiagramRoute.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfLanesTable.h"
#include "utdf/UtdfLayoutTable.h"
#include "utdf/UtdfPhasingsTable.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTMCVolumeTable.h"
#include "utdf/UtdfTestTables.h"
#include "utdf/UtdfText.h"
#include "utdf/UtdfTimingsTable.h"
#include "utdf/UtdfVolumeTable.h"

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

// The table kinds in the order an import reads them.
struct KindTables {
  TUtdfLayoutTable layout;
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfVolumeTable volume;
  TTestPlanTable plans;
  TTestNodeTable nodes;
  KindTables() {
    volume.FormatSettings.ShortDateFormat = QStringLiteral("M/d/yyyy");
    volume.FormatSettings.DateSeparator = u'/';
  }
  std::vector<TUtdfBasicTable*> all() { return {&layout, &timings, &phasings, &lanes, &volume, &plans, &nodes}; }
};

void readAll(const QStringList& lines, uint8_t road) {
  KindTables t;
  if (road % 3 == 2) {
    UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
    for (TUtdfBasicTable* table : t.all()) table->LoadFromNewStringList(lines, QStringLiteral("fuzz.csv"));
  } else {
    UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
    for (TUtdfBasicTable* table : t.all()) {
      table->FileIsColumnAligned = road % 3 == 1;
      table->LoadFromLines(lines, QStringLiteral("fuzz"));
    }
  }
  requireIndexedNodes();
  // Every node's lists stay within what the tables can make.
  for (const auto& n : UtdfIntersections())
    if (n->PhasingData.size() > 32) std::abort();
}

// The same bytes as a turning-movement-count file, listed and averaged.
void readCounts(const QStringList& lines) {
  TUtdfTMCVolumeTable counts;
  counts.LoadFromCountLines(lines, QStringLiteral("fuzz.txt"));
  TUtdfCountsListView list;
  counts.AddTMCsToListView(list);
  if (list.Items.size() != counts.UtdfIntersection->VolumeData.size()) std::abort();
  static TDiagramRoute route;
  route.ArterialParameters.ArterialWide.OrientationOfRight = North;
  TIntersectStaticRecord stat;
  TIntersectTimingPlanRecord plan;
  counts.SetData(list, route, plan, stat);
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
  readCounts(lines);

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
  KindTables out;
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  for (TUtdfBasicTable* table : out.all()) table->SaveTableToNewStringList(again);
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  QStringList separate;
  for (TUtdfBasicTable* table : out.all()) {
    table->FileIsColumnAligned = road & 4;
    table->SaveTableToStringList(separate);
    separate.append(QString());
  }
  UtdfIntersections().Clear();
  readAll(again, 2);
  UtdfIntersections().Clear();
  readAll(separate, (road & 4) ? 1 : 0);
  UtdfIntersections().Clear();
  ResetGlobalErrorStore();
  return 0;
}
