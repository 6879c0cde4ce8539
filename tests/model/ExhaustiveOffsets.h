#pragma once
// The reference for the offset optimizer: the best whole-artery band score
// over every combination of offsets on a grid, one intersection held, scored
// by the optimizer's own GetBandWidthQuality under the band settings the
// optimizer computes with. What the optimizer reaches is judged against it.
//
// The exhaustive search costs (cycle / step)^(n - 1) scores; beyond four
// intersections a coarse grid keeps the best combinations and each is
// searched again on the fine grid within its coarse cell.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/OptimizeUtils.h"

namespace exhaustive {

inline std::vector<IntersectionLink*> Nodes(TDiagramRoute* route) {
  std::vector<IntersectionLink*> nodes;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) nodes.push_back(n);
  return nodes;
}

inline TIntersectTimingPlanRecord& CurrentPlan(IntersectionLink* n) {
  return n->IntersectionParameters->TimingPlan[size_t(DocumentContext::instance().currentTimingPlanIndex())];
}

inline double LocalCycle(TDiagramRoute* route, IntersectionLink* n) {
  return GetLocalCycleLength(route->ArterialParameters, n->IntersectionParameters->Static, CurrentPlan(n),
                             DocumentContext::instance().currentTimingPlan().CycleLength);
}

inline double OffsetSec(TDiagramRoute* route, IntersectionLink* n) {
  return double(CurrentPlan(n).IntersectionWide.Offset) * LocalCycle(route, n) / 100.0;
}

// Sets n's offset (seconds of its local cycle) and its band offsets as the
// optimizer leaves them after a move.
inline void SetOffsetSec(TDiagramRoute* route, IntersectionLink* n, double seconds) {
  const double cycle = LocalCycle(route, n);
  TIntersectTimingPlanRecord& plan = CurrentPlan(n);
  double percent = std::fmod(seconds / cycle * 100.0, 100.0);
  if (percent < 0) percent += 100.0;
  plan.IntersectionWide.Offset = float(percent);
  const float network = DocumentContext::instance().currentTimingPlan().CycleLength;
  for (DirectionIndex d : {DIRight, DILeft})
    ResetNewBandOff(route->ArterialParameters, n->IntersectionParameters->Static, plan, kAllSpeedCategories, d,
                    network);
}

// The whole artery's score under band settings already made temporary.
inline double ScoreNow(TDiagramRoute* route) {
  TBandQuality q;
  return GetBandWidthQuality(route, nullptr, nullptr, q);
}

// The score the optimizer maximises, of the artery as it stands: the whole
// artery, under the optimizer's band settings (put back afterwards).
inline double ArteryScore(TDiagramRoute* route) {
  TTemporaryThroughBandActions temporary(route);
  return ScoreNow(route);
}

struct Optimum {
  double Score = 0;
  std::vector<double> OffsetSec;  // forward order, seconds of each local cycle
  long long Scored = 0;           // scores computed
};

// Calls visit after setting each combination: intersection i (all but held)
// takes the offsets from[i] + k * step for k = 0 .. count[i] - 1. Odometer
// order, so that most steps move one intersection only.
inline void ForEachCombination(TDiagramRoute* route, const std::vector<IntersectionLink*>& nodes, size_t held,
                               const std::vector<double>& from, const std::vector<int>& count, double step,
                               const std::function<void()>& visit) {
  std::vector<int> k(nodes.size(), 0);
  for (size_t i = 0; i < nodes.size(); ++i)
    if (i != held) SetOffsetSec(route, nodes[i], from[i]);
  for (;;) {
    visit();
    size_t i = 0;
    for (; i < nodes.size(); ++i) {
      if (i == held) continue;
      if (++k[i] < count[i]) {
        SetOffsetSec(route, nodes[i], from[i] + k[i] * step);
        break;
      }
      k[i] = 0;
      SetOffsetSec(route, nodes[i], from[i]);
    }
    if (i == nodes.size()) return;
  }
}

// The current plan's records of every intersection, to put back exactly.
class SavedTimings {
 public:
  explicit SavedTimings(const std::vector<IntersectionLink*>& nodes) : nodes_(nodes) {
    for (IntersectionLink* n : nodes) plans_.push_back(CurrentPlan(n));
  }
  ~SavedTimings() {
    for (size_t i = 0; i < nodes_.size(); ++i) CurrentPlan(nodes_[i]) = plans_[i];
  }
  SavedTimings(const SavedTimings&) = delete;
  SavedTimings& operator=(const SavedTimings&) = delete;

 private:
  std::vector<IntersectionLink*> nodes_;
  std::vector<TIntersectTimingPlanRecord> plans_;
};

inline std::vector<double> CurrentOffsets(TDiagramRoute* route, const std::vector<IntersectionLink*>& nodes) {
  std::vector<double> offsets;
  for (IntersectionLink* n : nodes) offsets.push_back(OffsetSec(route, n));
  return offsets;
}

// Every offset of the artery but held's (0-based position) on the grid
// 0, step, 2 step, ... of its local cycle. The artery's timing records are
// put back exactly; the result carries the best offsets (the first
// found on equal scores).
inline Optimum Search(TDiagramRoute* route, size_t held, double step) {
  const std::vector<IntersectionLink*> nodes = Nodes(route);
  const std::vector<double> start = CurrentOffsets(route, nodes);
  Optimum best;
  best.Score = -HUGE_VAL;
  {
    SavedTimings saved(nodes);
    TTemporaryThroughBandActions temporary(route);
    std::vector<double> from(nodes.size(), 0.0);
    std::vector<int> count(nodes.size(), 1);
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i == held) from[i] = start[i];
      count[i] = i == held ? 1 : int(std::ceil(LocalCycle(route, nodes[i]) / step - 1e-9));
    }
    ForEachCombination(route, nodes, held, from, count, step, [&] {
      const double s = ScoreNow(route);
      ++best.Scored;
      if (s > best.Score) {
        best.Score = s;
        best.OffsetSec = CurrentOffsets(route, nodes);
      }
    });
  }
  return best;
}

// For longer arteries: the coarse grid first, keeping the best `keep`
// combinations; then each of them on the fine grid within half a coarse step
// either side. Every fine grid point lies that close to one coarse point, so
// the fine optimum is found whenever its coarse neighbour is kept.
inline Optimum CoarseThenFine(TDiagramRoute* route, size_t held, double coarse, double fine, size_t keep) {
  const std::vector<IntersectionLink*> nodes = Nodes(route);
  const std::vector<double> start = CurrentOffsets(route, nodes);
  Optimum best;
  best.Score = -HUGE_VAL;
  {
    SavedTimings saved(nodes);
    TTemporaryThroughBandActions temporary(route);
    std::vector<std::pair<double, std::vector<double>>> kept;  // best first
    std::vector<double> from(nodes.size(), 0.0);
    std::vector<int> count(nodes.size(), 1);
    for (size_t i = 0; i < nodes.size(); ++i) {
      if (i == held) from[i] = start[i];
      count[i] = i == held ? 1 : int(std::ceil(LocalCycle(route, nodes[i]) / coarse - 1e-9));
    }
    ForEachCombination(route, nodes, held, from, count, coarse, [&] {
      const double s = ScoreNow(route);
      ++best.Scored;
      if (kept.size() == keep && s <= kept.back().first) return;
      auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return s > e.first; });
      kept.insert(at, {s, CurrentOffsets(route, nodes)});
      if (kept.size() > keep) kept.pop_back();
    });
    const int half = int(std::lround(coarse / fine)) / 2;
    for (const auto& [score, offsets] : kept) {
      std::vector<double> around(offsets);
      std::vector<int> fineCount(nodes.size(), 1);
      for (size_t i = 0; i < nodes.size(); ++i)
        if (i != held) {
          around[i] = offsets[i] - half * fine;
          fineCount[i] = 2 * half + 1;
        }
      ForEachCombination(route, nodes, held, around, fineCount, fine, [&] {
        const double s = ScoreNow(route);
        ++best.Scored;
        if (s > best.Score) {
          best.Score = s;
          best.OffsetSec = CurrentOffsets(route, nodes);
        }
      });
    }
  }
  return best;
}

}  // namespace exhaustive
