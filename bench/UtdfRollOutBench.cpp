// Cost of rolling arteries out of a UTDF layout: a street of n nodes (every
// third a signal) ending in a dead end, whose west end leads into a loop of
// n / 3 bends that returns to its own first bend; every node is asked for
// every compass direction, as a new document from UTDF data is made. The
// cost should grow about linearly with the number of nodes. Reports nodes
// per second ("items_per_second").
#include <benchmark/benchmark.h>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "utdf/UtdfArteries.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace {

TUtdfIntersection* benchNode(int id, float x, NodeTypeIndex type) {
  TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
  n->LayoutData.X = x;
  n->LayoutData.NodeType = type;
  n->FileTableLoaded = TableBit(IsLayoutTableLoaded);
  if (type == SignalizedIntersection) {
    n->TimingPlan.emplace_back();
    n->TimingPlan.back().PlanID = QStringLiteral("P1");
    n->TimingPlan.back().CycleLength = 100;
  }
  return n;
}

void benchLink(TUtdfIntersection* a, TUtdfIntersection* east) {
  a->LayoutData.LinkData[ADEast].ConnectingIntID = east->IDNumber;
  east->LayoutData.LinkData[ADWest].ConnectingIntID = a->IDNumber;
  east->LayoutData.LinkData[ADEast].Distance = 300;
  a->LayoutData.LinkData[ADWest].Distance = 300;
}

void buildLayout(int n) {
  Diagrams().reset();
  DocumentContext::instance().reset();
  UtdfIntersections().Clear();
  ResetUtdfState();
  const int loopCount = n / 4, streetCount = n - loopCount;
  TUtdfIntersection* prev = nullptr;
  TUtdfIntersection* first = nullptr;
  for (int i = 0; i < streetCount; ++i) {
    TUtdfIntersection* s = benchNode(i + 1, float(i) * 300, i % 3 == 0 ? SignalizedIntersection : Bend);
    if (prev) benchLink(prev, s);
    if (!first) first = s;
    prev = s;
  }
  TUtdfIntersection* loopFirst = nullptr;
  TUtdfIntersection* east = first;
  for (int i = 0; i < loopCount; ++i) {
    TUtdfIntersection* b = benchNode(100000 + i, -300.0f * float(i + 1), Bend);
    benchLink(b, east);
    if (!loopFirst) loopFirst = b;
    east = b;
  }
  if (east && loopFirst) east->LayoutData.LinkData[ADWest].ConnectingIntID = loopFirst->IDNumber;
}

void BM_RollOutLayout(benchmark::State& state) {
  const int n = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    buildLayout(n);
    state.ResumeTiming();
    for (const auto& node : UtdfIntersections())
      for (ArtOrientationIndex o : {North, South, East, West}) RollOutArteryAlong(*node, o);
    benchmark::DoNotOptimize(Diagrams().Count());
  }
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);  // nodes per second
  state.counters["nodes"] = n;
}
BENCHMARK(BM_RollOutLayout)->Arg(200)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
