#pragma once
// Generated grids of arteries for the benchmarks that measure growth with
// the document's size.
#include "tests/tools/SampleNetwork.h"

namespace gridnet {

struct GridSize {
  int rows, columns;
};

// The grid, unlinked: crossing (r, c) has ID r x columns + c + 1 on both arteries.
inline void BuildGrid(GridSize g) {
  samplenet::ClearDocument();
  auto& plans = DocumentContext::instance().NetworkTimingPlan;
  plans.clear();
  TNetworkTimingPlanRecord plan;
  SetNetworkTimingPlanToDefault(plan);
  plan.TimingPlanName.set(QStringLiteral("Plan 1"));
  plan.CycleLength = 90;
  plans.push_back(plan);
  for (int r = 0; r < g.rows; ++r) {
    TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Street %1").arg(r + 1), East);
    for (int c = 0; c < g.columns; ++c) {
      const int id = r * g.columns + c + 1;
      TIntersectionParameters& p = samplenet::AddIntersection(route, QStringLiteral("Signal %1").arg(id), id,
                                                              float(c == 0 ? 0 : 600 + (id * 37) % 900), 35, 35);
      samplenet::SetPhasing(p, 0, float((id * 13) % 100), 45, 12);
    }
  }
  for (int c = 0; c < g.columns; ++c) {
    TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Avenue %1").arg(c + 1), North);
    for (int r = 0; r < g.rows; ++r) {
      const int id = r * g.columns + c + 1;
      TIntersectionParameters& p = samplenet::AddIntersection(route, QStringLiteral("Signal %1").arg(id), id,
                                                              float(r == 0 ? 0 : 700 + (id * 53) % 900), 35, 35);
      samplenet::SetPhasing(p, 0, float((id * 29) % 100), 45, 12);
    }
  }
}

}  // namespace gridnet
