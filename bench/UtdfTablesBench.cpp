// Writing and reading back the UTDF tables of a generated network of 2,000
// nodes (a 40 x 50 grid, each node with four legs, twelve lane groups, eight
// phases, one timing plan and four counts): the five separate table files
// and the sections of the combined file, against a plain read of the same
// bytes from the files into memory.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "appbase/ErrorMsgUtils.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfLanesTable.h"
#include "utdf/UtdfLayoutTable.h"
#include "utdf/UtdfPhasingsTable.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"
#include "utdf/UtdfTimingsTable.h"
#include "utdf/UtdfVolumeTable.h"

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 50;

int idAt(int row, int col) { return row * kColumns + col + 1; }

void buildNetwork() {
  UtdfIntersections().Clear();
  ResetUtdfState();
  TUtdfUnitState& state = UtdfState();
  state.UtdfVolumeFromDate = EncodeDate(2018, 3, 15);
  state.UtdfVolumeToDate = EncodeDate(2018, 3, 16);
  state.UtdfCountDurationMinutes = 15;
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kColumns; ++c) {
      TUtdfIntersection* n = GetUTDFIntersectionWithID(idAt(r, c), true);
      TUtdfLayoutData& layout = n->LayoutData;
      layout.X = float(c * 600);
      layout.Y = float(r * 500);
      layout.Name = QStringLiteral("Avenue %1 & Street %2").arg(c).arg(r);
      const int neighbours[4] = {r + 1 < kRows ? idAt(r + 1, c) : 0, r > 0 ? idAt(r - 1, c) : 0,
                                 c + 1 < kColumns ? idAt(r, c + 1) : 0, c > 0 ? idAt(r, c - 1) : 0};
      for (int d = 0; d < 4; ++d) {
        TUtdfLinkData& link = layout.LinkData[size_t(d)];
        link.ConnectingIntID = neighbours[d];
        link.StreetName = d < 2 ? QStringLiteral("Avenue %1").arg(c) : QStringLiteral("Street %1").arg(r);
        link.LinkLanes = 2;
        link.Distance = d < 2 ? 500 : 600;
        link.Speed = 30;
        for (int g = 0; g < 3; ++g) {
          TUtdfLanesData& l = n->LaneData[size_t(g)][size_t(d)];
          l.Lanes = g == ALThrough ? 2 : g == ALLeftTurn ? 1 : 0;
          l.Shared = g == ALThrough ? 2 : 0;
          l.Width = 12;
          l.IdealFlow = 1900;
          l.SatFlow = g == ALThrough ? 3400 : 1700;
          l.Volume = 100 + 10 * g + d;
          l.PHF = 0.9f;
          l.Phase[0] = uint8_t(2 * d + (g == ALLeftTurn ? 1 : 2));
        }
      }
      n->PhasingData.assign(8, TUtdfPhaseData{});
      for (int p = 0; p < 8; ++p) {
        TUtdfPhaseData& ph = n->PhasingData[size_t(p)];
        ph.BarrierRingPosition = {uint8_t(p < 4 ? 1 : 2), uint8_t(p % 4 < 2 ? 1 : 2), uint8_t(p % 2 + 1), 0};
        ph.MinGreen = 4;
        ph.MaxGreen = p % 2 ? 35 : 12;
        ph.Yellow = 3.5f;
        ph.AllRed = 1;
      }
      TUtdfTimingPlan plan;
      plan.PlanID = QStringLiteral("AM");
      plan.CycleLength = 100;
      plan.Offset = float((r * 7 + c * 13) % 100);
      plan.Split = {15, 35, 15, 35, 15, 35, 15, 35};
      plan.ReferencePhases = {2, 6, 0, 0};
      plan.Node[0] = n->IDNumber;
      n->TimingPlan.push_back(plan);
      for (int q = 0; q < 4; ++q) {
        TUtdfVolumeData count;
        count.Date = EncodeDate(2018, 3, 15);
        count.TimeMilitary = 700 + 15 * q;
        for (int d = 0; d < 4; ++d)
          for (int g = 0; g < 3; ++g) count.Volume[size_t(g)][size_t(d)] = 20 + q + d + g;
        n->VolumeData.push_back(count);
      }
    }
  UtdfIntersections().PlansChanged();
}

class SilentBenchSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

struct Tables {
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfLayoutTable layout;
  TUtdfVolumeTable volume;
  std::vector<TUtdfBasicTable*> all() { return {&layout, &timings, &phasings, &lanes, &volume}; }
};

struct Fixture {
  QTemporaryDir dir;
  QStringList files;
  qint64 separateBytes = 0;
  QByteArray combined;
  SilentBenchSink sink;
  Fixture() {
    setMessageSink(&sink);
    SetDisplayErrorMsgDlg(false);
    buildNetwork();
    Tables t;
    t.volume.FormatSettings.ShortDateFormat = QStringLiteral("M/d/yyyy");
    t.volume.FormatSettings.DateSeparator = u'/';
    UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
    const char* names[] = {"Grid_Layout.CSV", "Grid_Timing.CSV", "Grid_Phasing.CSV", "Grid_Lanes.CSV",
                           "Grid_Volume.CSV"};
    int i = 0;
    for (TUtdfBasicTable* table : t.all()) {
      files << dir.filePath(QString::fromLatin1(names[i++]));
      bool warn = false;
      table->SaveToFile(files.back(), warn);
      separateBytes += QFile(files.back()).size();
    }
    combined = combinedBytes();
  }
  static QByteArray combinedBytes() {
    Tables t;
    UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
    QStringList lines;
    for (TUtdfBasicTable* table : t.all()) table->SaveTableToNewStringList(lines);
    QByteArray bytes;
    for (const QString& l : lines) bytes += EncodeWindows1252(l) + "\r\n";
    return bytes;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_UtdfWriteSeparateTables(benchmark::State& state) {
  Fixture& f = fixture();
  buildNetwork();
  Tables t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  for (auto _ : state) {
    int i = 0;
    for (TUtdfBasicTable* table : t.all()) {
      bool warn = false;
      benchmark::DoNotOptimize(table->SaveToFile(f.files[i++], warn));
    }
  }
  state.counters["file_bytes"] = double(f.separateBytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * f.separateBytes);
}

void BM_UtdfReadSeparateTables(benchmark::State& state) {
  Fixture& f = fixture();
  Tables t;
  t.volume.FormatSettings.ShortDateFormat = QStringLiteral("M/d/yyyy");
  t.volume.FormatSettings.DateSeparator = u'/';
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  for (auto _ : state) {
    UtdfIntersections().Clear();
    int i = 0;
    for (TUtdfBasicTable* table : t.all()) benchmark::DoNotOptimize(table->LoadFromFile(f.files[i++]));
  }
  if (UtdfIntersections().Count() != kRows * kColumns) state.SkipWithError("the nodes did not come back");
  state.counters["file_bytes"] = double(f.separateBytes);
  state.SetBytesProcessed(int64_t(state.iterations()) * f.separateBytes);
}

// One table at a time: Layout, Timings, Phasings, Lanes, Volume.
void BM_UtdfReadSeparateTable(benchmark::State& state) {
  Fixture& f = fixture();
  Tables t;
  t.volume.FormatSettings.ShortDateFormat = QStringLiteral("M/d/yyyy");
  t.volume.FormatSettings.DateSeparator = u'/';
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  const int i = int(state.range(0));
  TUtdfBasicTable* table = t.all()[size_t(i)];
  for (auto _ : state) benchmark::DoNotOptimize(table->LoadFromFile(f.files[i]));
  state.SetBytesProcessed(int64_t(state.iterations()) * QFile(f.files[i]).size());
}

// The floor the readers are measured against: the same files' bytes into memory.
void BM_UtdfPlainReadSeparateTables(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    for (const QString& name : f.files) {
      QFile file(name);
      if (file.open(QIODevice::ReadOnly)) benchmark::DoNotOptimize(file.readAll().size());
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * f.separateBytes);
}

// The same files read as text lines: decoded and split, nothing parsed.
void BM_UtdfPlainReadSeparateLines(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state)
    for (const QString& name : f.files) {
      QStringList lines;
      QString error;
      benchmark::DoNotOptimize(ReadUtdfTextFile(name, lines, error));
    }
  state.SetBytesProcessed(int64_t(state.iterations()) * f.separateBytes);
}

void BM_UtdfWriteCombinedSections(benchmark::State& state) {
  Fixture& f = fixture();
  buildNetwork();
  for (auto _ : state) benchmark::DoNotOptimize(Fixture::combinedBytes().size());
  state.SetBytesProcessed(int64_t(state.iterations()) * f.combined.size());
}

void BM_UtdfReadCombinedSections(benchmark::State& state) {
  Fixture& f = fixture();
  Tables t;
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  for (auto _ : state) {
    UtdfIntersections().Clear();
    const QStringList lines = SplitUtdfLines(DecodeUtdfText(f.combined));
    for (TUtdfBasicTable* table : t.all()) benchmark::DoNotOptimize(table->LoadFromNewStringList(lines));
  }
  if (UtdfIntersections().Count() != kRows * kColumns) state.SkipWithError("the nodes did not come back");
  state.counters["file_bytes"] = double(f.combined.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * f.combined.size());
}

}  // namespace

BENCHMARK(BM_UtdfWriteSeparateTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtdfReadSeparateTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtdfReadSeparateTable)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtdfPlainReadSeparateTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtdfPlainReadSeparateLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtdfWriteCombinedSections)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UtdfReadCombinedSections)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
