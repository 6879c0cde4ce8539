// Cost of the band sets of one artery: both directions, two speed categories,
// for arteries of 10, 50 and 200 intersections. Bands start every tenth
// intersection and are continued, tapered and clipped in between (so the
// clipping, replication and the backward pass run); the cost should grow
// about linearly with the number of intersections.
#include <benchmark/benchmark.h>

#include <memory>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"

namespace {

TDiagramRoute* buildArtery(int n) {
  Diagrams().reset();
  DocumentContext& doc = DocumentContext::instance();
  doc.reset();
  doc.NetworkTimingPlan[0].CycleLength = 90;
  auto owned = std::make_unique<TDiagramRoute>();
  TDiagramRoute* route = owned.get();
  route->ArterialParameters.ArterialWide.OrientationOfRight = East;
  route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DIInto;
  Diagrams().Add(std::move(owned));

  ModelPreferenceValues prefs;
  prefs.StartUpLostTime = 2;
  prefs.YellowTime = 3.5f;
  prefs.AllRedTime = 1;
  prefs.GreenExtensionTime = 2;
  prefs.LeftPhaseSeq = Lead;
  prefs.BandAction = BAContinue;
  prefs.SpeedUnit = SpeedUnitIndex::mph;

  IntersectionLink* prev = nullptr;
  for (int i = 1; i <= n; ++i) {
    auto params = std::make_unique<TIntersectionParameters>(doc.NetworkTimingPlan, route->ArterialParameters,
                                                            route->DiagramTimingPlan, 1, i, prefs);
    params->Static.IntersectionWide.Distance = 600.0f + float((i * 137) % 900);
    TIntersectTimingPlanRecord& plan = params->TimingPlan[0];
    plan.IntersectionWide.Offset = float((i * 37) % 100);
    // Every third intersection at two thirds of the cycle: a common period
    // of 180 s, so bands are replicated too.
    if (i % 3 == 0) plan.IntersectionWide.AdjustedCycle = TwoThirdsCL;
    for (int c : {scDesignSpeed, scPostedSpeedLimit})
      for (int d = 0; d < kArterialDirectionCount; ++d) {
        BandSourceRecord& e = plan.BandParameter[c][d][BSThrough];
        const bool firstInDirection = d == DIRight ? i == 1 : i == n;
        e.Action = firstInDirection || i % 10 == 0 ? BAStart : i % 4 == 0 ? BAClip : i % 2 == 0 ? BATaper : BAContinue;
        e.BandWidth = 30;
      }
    auto* node = new IntersectionLink(std::move(params));
    node->NextIntersect[1] = prev;
    if (prev)
      prev->NextIntersect[0] = node;
    else
      route->FirstIntersect[0] = node;
    route->FirstIntersect[1] = node;
    prev = node;
  }
  doc.IntersectionLinksChanged = true;
  return route;
}

void BM_GreenBandSetOfOneArtery(benchmark::State& state) {
  TDiagramRoute* route = buildArtery(int(state.range(0)));
  double startTrim = 0, endTrim = 0;
  for (auto _ : state) {
    for (int d = 0; d < kArterialDirectionCount; ++d)
      for (TSpeedCategoryIndex c : {scDesignSpeed, scPostedSpeedLimit})
        GetGreenBandSet(route, d, BTUserSpecified, c, startTrim, endTrim);
    benchmark::DoNotOptimize(startTrim);
    benchmark::DoNotOptimize(endTrim);
  }
  size_t bands = 0;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    for (int d = 0; d < kArterialDirectionCount; ++d)
      bands += n->BandSetParm[BTUserSpecified][scPostedSpeedLimit][d].BandParm.size();
  state.SetComplexityN(state.range(0));
  state.counters["bands"] = double(bands);
  state.counters["per_intersection"] = benchmark::Counter(
      double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  Diagrams().reset();
}
BENCHMARK(BM_GreenBandSetOfOneArtery)->Arg(10)->Arg(50)->Arg(200)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
