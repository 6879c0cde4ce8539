#pragma once
// Seeded arteries for the optimizer's reference, its benchmark and the
// optimizer tests: one two-way diagram in a document of one timing plan, with
// distances, band speeds, the network cycle, left-turn phasing (leading,
// lagging or none per arterial approach), splits, directional weights and
// starting offsets drawn from the seed. The same seed builds the same bytes
// on every platform (the generator is our own, not a standard distribution).
#include <cstdint>

#include <QString>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "tests/tools/SampleNetwork.h"

namespace generatedartery {

// SplitMix64: small, fast and the same everywhere.
class SeededDraws {
 public:
  explicit SeededDraws(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // An integer in [lo, hi].
  int Between(int lo, int hi) { return lo + int(Next() % uint64_t(hi - lo + 1)); }
  template <class T, size_t N>
  const T& OneOf(const T (&values)[N]) {
    return values[Next() % N];
  }

 private:
  uint64_t state_;
};

struct ArteryShape {
  uint64_t Seed = 1;
  int Count = 3;  // intersections
  // Cycle lengths to draw from; the reference keeps them short so that its
  // exhaustive search stays affordable.
  int MinCycle = 60;
  int MaxCycle = 120;
};

inline const char* SequenceLetter(SequenceIndex s) { return s == Lead ? "L" : s == Lag ? "G" : "-"; }

// Clears the document and builds the artery of shape; returns its diagram
// (the only one). Every intersection runs the network cycle; offsets are in
// whole percent, band settings are the defaults the timings give.
inline TDiagramRoute* BuildArtery(const ArteryShape& shape) {
  SeededDraws rnd(shape.Seed ^ (uint64_t(shape.Count) << 40));  // another length, another artery
  samplenet::ClearDocument();
  const int cycle = 10 * rnd.Between(shape.MinCycle / 10, shape.MaxCycle / 10);
  samplenet::SetTimingPlans({{"Generated", float(cycle)}});
  TNetworkTimingPlanRecord& net = DocumentContext::instance().NetworkTimingPlan[0];
  net.MinCycleLength = float(cycle - 20);
  net.MaxCycleLength = float(cycle + 20);
  TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Generated %1").arg(shape.Seed), East);
  // The factors a new diagram gets from the program's defaults.
  TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
  wide.StartTimeTrimmedScoreFactor = -1.0f;
  wide.EndTimeTrimmedScoreFactor = 0.0f;
  wide.PartialBandsScoreFactor = 1.0f;
  wide.AsymmetryScoreFactor = -1.0f;
  wide.OptimizationOptions = 0;
  wide.OptimizationRange = OROptimizeEntireArtery;
  wide.StableOffsetInt = 0;

  // Directional weights of the design speed; one artery in three also
  // weighs a bus progression.
  static const float kRightShare[] = {0.5f, 0.5f, 0.6f, 0.7f, 0.4f, 0.3f};
  const float right = rnd.OneOf(kRightShare);
  const bool bus = rnd.Between(0, 2) == 0;
  TDiagramTimingPlanRecord& weights = route->DiagramTimingPlan[0];
  const float designShare = bus ? 0.8f : 1.0f;
  weights.ModalDirectionalBandWeight[scDesignSpeed][DIRight] = designShare * right;
  weights.ModalDirectionalBandWeight[scDesignSpeed][DILeft] = designShare * (1 - right);
  if (bus) {
    weights.ModalDirectionalBandWeight[scBusSpeed][DIRight] = 0.1f;
    weights.ModalDirectionalBandWeight[scBusSpeed][DILeft] = 0.1f;
  }

  static const int kSpeeds[] = {25, 30, 35, 35, 40, 45};
  const int speed = rnd.OneOf(kSpeeds);
  static const SequenceIndex kSequences[] = {Lead, Lead, Lag, None};
  for (int i = 1; i <= shape.Count; ++i) {
    const float distance = float(50 * rnd.Between(6, 50));  // 300 .. 2500 ft
    const int linkSpeed = speed + 5 * rnd.Between(-1, 1);
    TIntersectionParameters& p =
        samplenet::AddIntersection(route, QStringLiteral("G%1 #%2").arg(shape.Seed).arg(i),
                                   int32_t(shape.Seed % 1000) * 100 + i, distance, float(linkSpeed), float(linkSpeed));
    // The artery's phases take 45..65 % of the cycle, its left turns 8..15 %
    // where they have their own phase; the cross street runs the rest.
    const int arterial = rnd.Between(45, 65);
    const int left = rnd.Between(8, 15);
    samplenet::SetPhasing(p, 0, float(rnd.Between(0, 99)), float(arterial - left), float(left));
    TIntersectTimingPlanRecord& t = p.TimingPlan[0];
    t.IntersectionWide.OffsetReference = BeginGreen;
    for (DirectionIndex d : {DIRight, DILeft}) {
      TApproachTimingPlanRecord& a = t.ApproachData[d];
      const SequenceIndex s = rnd.OneOf(kSequences);
      a.ApproachWide.LeftPhaseSeq = s;
      a.ApproachWide.PhaseSequenceLock = PL_AllCombosUnlocked;
      if (s == None) {
        a.MovementData[LeftTurn].Split = 0;
        a.MovementData[Through].Split = float(arterial);
      }
    }
  }
  samplenet::ResetBandsFromTimings(route);
  DocumentContext::instance().NetworkStatic.CurrentTimingPlan = 0;
  DocumentContext::instance().IntersectionLinksChanged = true;
  return route;
}

// The phasing of the artery as one letter per approach and intersection
// ("L" leading, "G" lagging, "-" no left-turn phase), right-bound first.
inline QString PhasingText(TDiagramRoute* route) {
  QString text;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    const TIntersectTimingPlanRecord& t = n->IntersectionParameters->TimingPlan[0];
    if (!text.isEmpty()) text += QLatin1Char(' ');
    for (DirectionIndex d : {DIRight, DILeft})
      text += QLatin1String(SequenceLetter(t.ApproachData[d].ApproachWide.LeftPhaseSeq));
  }
  return text;
}

}  // namespace generatedartery
