#include "utdf/UtdfNodeFromDiagram.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "appbase/PreferenceRecords.h"
#include "model/ControllerPlanRules.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "utdf/UtdfArteries.h"
#include "utdf/UtdfDiagramIntersection.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfPhaseOrder.h"
#include "utdf/UtdfState.h"

namespace {

constexpr ArtOrientationIndex kNodeCompass[4] = {North, South, East, West};
constexpr DirectionIndex kAllDirections[kDirectionCount] = {DIRight, DILeft, DIInto, DIOutof};

ArtOrientationIndex orientationOf(ArtOrientationIndex ar, DirectionIndex d) { return OrientationOfDirection[ar][d]; }

bool interCardinal() { return Preferences().DefaultParams.flag(DefaultParamRecord::InterCardinalUTDF); }

ApproachDirectionIndex legToward(const TUtdfIntersection& n, ArtOrientationIndex o) { return ExportedLegToward(n, o); }
// The approach of the traffic travelling o into the node: the columns of its
// lanes, and the entry holding the name, length and curve of its link.
ApproachDirectionIndex entryOf(const TUtdfIntersection& n, ArtOrientationIndex o) { return MappedDirection(n, o); }

uint8_t phaseByte(int p) { return uint8_t(std::clamp(p, 0, 255)); }

// The order in which the external nodes a node's open legs lead to are
// added, and so numbered: compass order, or with inter-cardinal labels the
// order of the labels. A diagram read back from them may be drawn the other
// way round or a quarter turned, which moves a label to another compass
// direction; the labels themselves come from the geometry.
std::array<ArtOrientationIndex, 4> externalNodeOrder(const TUtdfIntersection& n) {
  std::array<ArtOrientationIndex, 4> order{kNodeCompass[0], kNodeCompass[1], kNodeCompass[2], kNodeCompass[3]};
  if (interCardinal())
    std::stable_sort(order.begin(), order.end(),
                     [&n](ArtOrientationIndex a, ArtOrientationIndex b) { return legToward(n, a) < legToward(n, b); });
  return order;
}

void putFirst(TPackedByteArray& list, int p) {
  list = TPackedByteArray{};
  list[0] = phaseByte(p);
}

int32_t roundedInt(double v) { return int32_t(std::clamp(std::floor(v + 0.5), -2.0e9, 2.0e9)); }

// A phase's actuated settings as a file gave them; none kept, none written.
void putActuatedSettings(TUtdfPhaseData& ph, const TActuatedPhaseStaticRecord& a) {
  if (!a.Kept) return;
  ph.VehicleExtension = a.VehicleExtension;
  ph.TimeBeforeReduce = a.TimeBeforeReduce;
  ph.TimeToReduce = a.TimeToReduce;
  ph.MinGap = a.MinGap;
  ph.Recall = a.Recall;
  ph.PedCalls = a.PedCalls;
  ph.DualEntry = a.DualEntry;
  ph.InhibitMax = a.InhibitMax;
}

// Every member of the intersection's ring of the kind, itself first, at most
// as many as there are intersections (a broken ring ends the walk).
std::vector<IntersectionLink*> ringOf(IntersectionLink& Intersect, LinkTensionIndex kind) {
  std::vector<IntersectionLink*> ring{&Intersect};
  IntersectionLink* p = Intersect.NextLinkedIntPtr[kind];
  while (p && p != &Intersect && ring.size() < 4096) {
    if (std::find(ring.begin(), ring.end(), p) != ring.end()) break;
    ring.push_back(p);
    p = p->NextLinkedIntPtr[kind];
  }
  return ring;
}

// The timings ring: instances linked for their timings (or for everything).
std::vector<IntersectionLink*> timingsRingOf(IntersectionLink& Intersect) {
  std::vector<IntersectionLink*> ring = ringOf(Intersect, LTTimings);
  for (IntersectionLink* p : ringOf(Intersect, LTEverything))
    if (std::find(ring.begin(), ring.end(), p) == ring.end()) ring.push_back(p);
  return ring;
}

const TIntersectTimingPlanRecord* planOf(const IntersectionLink& i, int plan) {
  const auto& plans = i.IntersectionParameters->TimingPlan;
  return plan >= 0 && plan < int(plans.size()) ? &plans[size_t(plan)] : nullptr;
}

double networkCycleOf(int plan) {
  const DocumentContext& d = Doc();
  return plan >= 0 && plan < d.timingPlanCount() ? d.NetworkTimingPlan[size_t(plan)].CycleLength : 0.0;
}

}  // namespace

bool ApproachRunsMovement(const TApproachTimingPlanRecord& Approach, MovementIndex m) {
  const SequenceIndex seq = Approach.ApproachWide.LeftPhaseSeq;
  return m == Through || (m == LeftTurn && seq != None) || (m == LagLeftTurn && seq == LeadPlusLag) ||
         (m == Pedestrian && Approach.ApproachWide.PedPhaseSeq != None);
}

std::set<int> PhasesRunWithSplit(const IntersectionLink& i) {
  std::set<int> out;
  const TIntersectTimingPlanRecord* plan = planOf(i, Doc().currentTimingPlanIndex());
  if (!plan) return out;
  const TIntersectStaticRecord& st = i.IntersectionParameters->Static;
  for (DirectionIndex d : kAllDirections)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian}) {
      const TApproachTimingPlanRecord& a = plan->ApproachData[d];
      if (!ApproachRunsMovement(a, m) || a.MovementData[m].Split <= 0) continue;
      for (int p : MovementPhases(st.ApproachData[d].MovementData[m]))
        if (p <= 255) out.insert(p);
    }
  return out;
}

// Where the ring begins before the offset's reference event, reckoned with
// the splits as held. The display rounds splits to its decimals; reckoned
// with those, a signal with half-second splits before its reference had
// every phase time written half a second late against its offset.
double ExactOffsetInRing(const ArterialRecord& arterial, const TIntersectStaticRecord& st,
                         const TIntersectTimingPlanRecord& plan, double networkCycle) {
  auto& decimals = Preferences().UnitsOfMeasure.SplitDecimalPlaces;
  const auto shown = decimals;
  decimals = 7;
  const double r = GetOffsetInRing(arterial, st, plan, networkCycle);
  decimals = shown;
  return r;
}

namespace {

// A time in [0, c); one that a tenth's rounding would write as the cycle
// itself (89.99 s of a 90 s cycle, "90") is the cycle's start.
double wrapped(double t, double c) {
  double r = std::fmod(t, c);
  if (r < 0) r += c;
  return c - r < 0.05 ? 0.0 : r;
}

// The time from the moment `at` of a cycle of c s to `start`, where a start
// up to a tenth of a second before the moment is at it: the phases of two
// rings that start together keep times that differ in their last digits,
// and the one a hair early does not start a cycle after the other.
double sinceMoment(double at, double start, double c) {
  double r = std::fmod(start - at, c);
  if (r < 0) r += c;
  return c - r <= 0.1 ? 0.0 : r;
}

// Whether two spans of the cycle, each from its start for its length, run at
// once (a tenth of a second of either is let pass).
bool spansOverlap(double s1, double l1, double s2, double l2, double cycle) {
  const auto from = [cycle](double a, double b) { return std::fmod(std::fmod(b - a, cycle) + cycle, cycle); };
  return from(s1, s2) < l1 - 0.1 || from(s2, s1) < l2 - 0.1;
}

// Seconds two spans of the cycle, each from its start for its length, run
// at once.
double greenTogether(double s1, double l1, double s2, double l2, double cycle) {
  double sum = 0;
  const double a = std::fmod(std::fmod(s2 - s1, cycle) + cycle, cycle);  // s2 from s1
  for (double shift : {a - cycle, a, a + cycle}) {
    const double lo = std::max(0.0, shift), hi = std::min(l1, shift + l2);
    if (hi > lo) sum += hi - lo;
  }
  return sum;
}

// How long a written phase is green: from its start to its end, which lies
// past its split where it rests up to the next phase, at least its split.
double writtenSpan(const TUtdfPhaseData& ph, double split, double cycle) {
  if (!UtdfValuePresent(ph.PhaseStart) || !UtdfValuePresent(ph.PhaseEnd)) return split;
  const double to = wrapped(double(ph.PhaseEnd) - ph.PhaseStart, cycle);
  return to > split ? to : split;
}

struct PhaseTimes {
  int ring = 0;  // 0, 1
  int barrier = 1, position = 1;
  double split = 0, start = 0;  // seconds; start in the cycle
  DirectionIndex direction = DIRight;
  MovementIndex movement = Through;
  // A phase timed by the rest of a movement's sequence: the ring whose walk
  // places it, and the phase of the sequence beside it whose ring and
  // barrier it shares (it runs right before or after that one).
  bool rest = false;
  int walkRing = 0, beside = 0;
};
struct RingTimes {
  std::map<int, PhaseTimes> phase;
  std::set<int> untimed;  // phases of movements' sequences nothing gives a split
};

// A step whose phase the export writes: a movement the plan runs, with time.
bool stepWritten(const TIntersectTimingPlanRecord& plan, const SequenceOfMovementsRecord& step) {
  const int p = step.PhaseNumber;
  return step.SpecialCase != SCUnusedRed && p > 0 && p <= 255 && step.Direction < kDirectionCount &&
         step.Movement < kMovementCount && ApproachRunsMovement(plan.ApproachData[step.Direction], step.Movement) &&
         step.StageSplit > 0;
}

// The phases of a written step's movement when it runs several in sequence;
// empty for a movement of one phase.
std::vector<int> stepSequence(const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                              const SequenceOfMovementsRecord& step) {
  if (!stepWritten(plan, step)) return {};
  std::vector<int> phases = MovementPhases(st.ApproachData[step.Direction].MovementData[step.Movement]);
  phases.erase(std::remove_if(phases.begin(), phases.end(), [](int p) { return p > 255; }), phases.end());
  if (phases.size() < 2) phases.clear();
  return phases;
}

// The phases the intersection's rings time by a movement that runs that
// phase alone.
std::set<int> phasesTimedAlone(const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                               const RingSequences& rings) {
  std::set<int> out;
  for (int k = 0; k < 2; ++k)
    for (const SequenceOfMovementsRecord& step : rings.Ring[k])
      if (stepWritten(plan, step) && stepSequence(st, plan, step).empty()) out.insert(step.PhaseNumber);
  return out;
}

// A movement running phases in sequence of which several are run alone by
// no other movement (a diamond's through that runs the other barrier's
// phase first, then its own): its last phase runs beside the other ring's
// movements of the same street up to the barrier, and takes their time
// (percent; their idle time not counted). 0 when that does not hold: the
// other ring runs no movement there, or a sequence, or is not the shorter.
double lastPhaseTimedByOtherRing(const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                                 const RingSequences& rings, int k, size_t s) {
  if (k < 0 || k > 1 || s >= rings.Ring[k].size()) return 0;
  const std::vector<int> phases = stepSequence(st, plan, rings.Ring[k][s]);
  if (phases.empty()) return 0;
  const auto secondPart = [&](int ring, size_t i) { return rings.BarrierIndex[ring] >= 0 && int(i) > rings.BarrierIndex[ring]; };
  const SequenceOfMovements& other = rings.Ring[1 - k];
  double sum = 0;
  for (size_t i = 0; i < other.size(); ++i) {
    if (secondPart(1 - k, i) != secondPart(k, s) || other[i].SpecialCase == SCUnusedRed) continue;
    if (!stepWritten(plan, other[i])) continue;
    if (!stepSequence(st, plan, other[i]).empty() ||
        std::find(phases.begin(), phases.end(), other[i].PhaseNumber) != phases.end())
      return 0;
    sum += double(other[i].StageSplit);
  }
  return sum < double(rings.Ring[k][s].StageSplit) ? sum : 0;
}

// Two phases of one ring at once.
bool ringRunsTwoAtOnce(const RingTimes& t, double c) {
  for (auto a = t.phase.begin(); a != t.phase.end(); ++a)
    for (auto b = std::next(a); b != t.phase.end(); ++b) {
      const PhaseTimes &x = a->second, &y = b->second;
      if (x.ring != y.ring || !(x.split > 0.05) || !(y.split > 0.05)) continue;
      if (wrapped(y.start - x.start, c) < x.split - 0.1 || wrapped(x.start - y.start, c) < y.split - 0.1) return true;
    }
  return false;
}

// The rings and barriers the file gave the controller where the times leave
// them open (the plan's bits, see kControllerRunsOneRing): every phase in
// ring 1, in one barrier; or a street's phases in the other rings. Each
// change only where no two phases of a ring then run at once; positions
// follow the starts from where the ring begins (ringStart), or in one
// barrier from the phase the ring runs first.
void keepFileRingSides(const TIntersectTimingPlanRecord& plan, RingTimes& out, double c, double ringStart) {
  const uint8_t first = plan.ApproachData[DIRight].ApproachWide.RingTimePlacement;
  const uint8_t cross = plan.ApproachData[DIInto].ApproachWide.RingTimePlacement;
  if (out.phase.empty() || !(c > 0)) return;
  const RingTimes was = out;
  std::set<std::pair<int, int>> regrouped;
  if (first & kControllerRunsOneRing) {
    for (auto& [p, t] : out.phase)
      if (t.ring != 0) regrouped.insert({0, t.barrier}), t.ring = 0;
  } else {
    for (auto& [p, t] : out.phase) {
      const bool artery = t.direction == DIRight || t.direction == DILeft;
      if (!((artery ? first : cross) & kStreetInOtherRings)) continue;
      regrouped.insert({t.ring, t.barrier});
      t.ring = 1 - t.ring;
      regrouped.insert({t.ring, t.barrier});
    }
  }
  if (ringRunsTwoAtOnce(out, c)) {
    out = was;
    return;
  }
  double origin = ringStart;
  if ((first & kControllerRunsOneRing) && (first & kControllerRunsOneBarrier)) {
    // The phase first in ring 1 as the walk runs it stays first.
    std::pair<int, int> at{255, 255};
    for (const auto& [p, t] : was.phase)
      if (t.ring == 0 && std::pair{t.barrier, t.position} < at) at = {t.barrier, t.position}, origin = t.start;
    for (auto& [p, t] : out.phase) t.barrier = 1;
    regrouped = {{0, 1}};
  }
  for (const auto& [ring, barrier] : regrouped) {
    std::vector<std::pair<double, int>> order;
    for (const auto& [p, t] : out.phase)
      if (t.ring == ring && t.barrier == barrier) order.push_back({wrapped(t.start - origin, c), p});
    std::sort(order.begin(), order.end());
    for (size_t k = 0; k < order.size(); ++k) out.phase[order[k].second].position = std::min(int(k) + 1, 255);
  }
}

// One split per phase, from the ring that runs it first: the split of its
// movement there (movements of one phase in a row are one span, as long as
// their splits together), as the document holds it, unrounded. Two movements
// sharing a phase with splits of their own made the phase as long as the
// last one named, and a ring timed with it ran past its cycle. Each ring's
// phases follow one another from where the ring begins; a phase both rings
// run is placed and timed in the first, the other ring only passes its own
// time there.
RingTimes ringTimes(const ArterialRecord& arterial, const TIntersectStaticRecord& st,
                    const TIntersectTimingPlanRecord& plan, double c, double networkCycle,
                    const std::map<int, double>& partners = {}) {
  RingTimes out;
  RingSequences rings;
  BuildRingSequences(arterial, st, plan, rings);
  const auto written = [&](const SequenceOfMovementsRecord& step) { return stepWritten(plan, step); };
  const auto sequenceOf = [&](const SequenceOfMovementsRecord& step) { return stepSequence(st, plan, step); };
  // Splits first: a phase's span is its first run of steps.
  for (int k = 0; k < 2; ++k) {
    int run = 0;
    bool counting = false;
    for (const SequenceOfMovementsRecord& step : rings.Ring[k]) {
      if (!written(step) || !sequenceOf(step).empty()) {
        run = 0;
        continue;
      }
      const int p = step.PhaseNumber;
      if (p != run) {
        run = p;
        counting = !out.phase.count(p);
        if (counting) {
          PhaseTimes& t = out.phase[p];
          t.ring = k;
          t.direction = step.Direction;
          t.movement = step.Movement;
        }
      }
      if (counting) out.phase[p].split += double(step.StageSplit) * c / 100.0;
    }
  }
  // A movement running phases in sequence spans them with its split: each
  // phase another movement runs alone has that one's split, each other phase
  // but the last the split the movement keeps for it, and the one phase left
  // has the rest (an edit of the movement's split changes that phase). Where
  // two or more phases have no split of either kind the boundary between
  // them is nowhere in the document: the first takes the rest and the others
  // are not written; nor is a phase left no time. Those are named.
  for (int k = 0; k < 2; ++k)
    for (size_t s = 0; s < rings.Ring[k].size(); ++s) {
      const SequenceOfMovementsRecord& step = rings.Ring[k][s];
      const std::vector<int> phases = sequenceOf(step);
      if (phases.empty()) continue;
      const TMovementTimingPlanRecord& mt = plan.ApproachData[step.Direction].MovementData[step.Movement];
      double rest = double(step.StageSplit) * c / 100.0;
      std::vector<int> open;
      // A phase another node of the controller runs alone has that one's
      // split here too (a diamond's ramp runs on in the phase of the other
      // node's left), placed in this movement's span.
      for (int q : phases) {
        const auto known = partners.find(q);
        if (out.phase.count(q) || known == partners.end()) continue;
        PhaseTimes& t = out.phase[q];
        t.ring = k;
        t.direction = step.Direction;
        t.movement = step.Movement;
        t.split = known->second;
        t.rest = true;
        t.walkRing = k;
      }
      for (int q : phases) {
        const auto t = out.phase.find(q);
        if (t != out.phase.end())
          rest -= t->second.split;
        else
          open.push_back(q);
      }
      if (open.empty()) continue;
      std::vector<std::pair<int, double>> timed;  // the open phases this step times, with their splits
      std::vector<int> left;                      // those that share the rest
      for (size_t j = 0; j < open.size(); ++j) {
        const size_t at = size_t(std::find(phases.begin(), phases.end(), open[j]) - phases.begin());
        const double kept = at < 2 && at + 1 < phases.size() ? double(mt.SequenceSplit[at]) * c / 100.0 : 0.0;
        if (j + 1 < open.size() && std::isfinite(kept) && kept > 0) {
          timed.push_back({open[j], kept});
          rest -= kept;
        } else {
          left.push_back(open[j]);
        }
      }
      // Several phases nothing else times: the last, as the other ring times it.
      if (const double beside = lastPhaseTimedByOtherRing(st, plan, rings, k, s) * c / 100.0;
          left.size() > 1 && left.back() == phases.back() && beside > 0.05 && beside < rest - 0.05) {
        timed.push_back({left.back(), beside});
        rest -= beside;
        left.pop_back();
      }
      if (rest < 0.05) {
        out.untimed.insert(open.begin(), open.end());
        continue;
      }
      timed.push_back({left.front(), rest});
      out.untimed.insert(left.begin() + 1, left.end());
      // The phases timed before this step (by movements running them alone).
      const auto timedElsewhere = [&](int q) {
        const auto t = out.phase.find(q);
        return t != out.phase.end() &&
               !(t->second.rest && t->second.direction == step.Direction && t->second.movement == step.Movement);
      };
      for (const auto& [q, split] : timed) {
        const size_t at = size_t(std::find(phases.begin(), phases.end(), q) - phases.begin());
        int beside = 0;
        if (at > 0 && timedElsewhere(phases[at - 1]))
          beside = phases[at - 1];
        else if (at + 1 < phases.size() && timedElsewhere(phases[at + 1]))
          beside = phases[at + 1];
        // In the ring of the phase beside it when that ring has room for it;
        // a through of a diamond runs on across the rings (its other ring
        // idles before it).
        int ring = k;
        if (beside) {
          const int besideRing = out.phase[beside].ring;
          double used = 0;
          for (const auto& [other, times] : out.phase)
            if (other != q && times.ring == besideRing) used += times.split;
          if (used + split <= c + 0.05) ring = besideRing;
        }
        PhaseTimes& t = out.phase[q];
        t.ring = ring;
        t.direction = step.Direction;
        t.movement = step.Movement;
        t.split = split;
        t.rest = true;
        t.walkRing = k;
        t.beside = beside;
      }
    }
  for (const auto& [p, t] : out.phase) out.untimed.erase(p);
  // Then the walk: starts, barriers and positions.
  const double ringStart = NormalizeOffsetPercent(100.0 + plan.IntersectionWide.Offset -
                                                  ExactOffsetInRing(arterial, st, plan, networkCycle)) *
                           c / 100.0;
  std::set<int> placed;
  for (int k = 0; k < 2; ++k) {
    const SequenceOfMovements& ring = rings.Ring[k];
    double at = ringStart;
    int position[2] = {0, 0};
    int run = 0;
    bool inSpan = false;  // the steps in a row are the span already timed
    for (size_t s = 0; s < ring.size(); ++s) {
      const SequenceOfMovementsRecord& step = ring[s];
      const int p = step.PhaseNumber;
      const std::vector<int> sequence = sequenceOf(step);
      if (!sequence.empty()) {
        // The phases of the sequence follow one another through its span;
        // those of other movements are placed where those run.
        run = 0;
        inSpan = false;
        double within = at;
        for (int q : sequence) {
          const auto owner = out.phase.find(q);
          if (owner == out.phase.end()) continue;
          PhaseTimes& t = owner->second;
          if (t.rest && t.walkRing == k && t.direction == step.Direction && t.movement == step.Movement &&
              placed.insert(q).second) {
            t.barrier = rings.BarrierIndex[k] >= 0 && int(s) > rings.BarrierIndex[k] ? 2 : 1;
            t.position = std::min(++position[t.barrier - 1], 255);
            t.start = wrapped(within, c);
          }
          within += t.split;
        }
        at += double(step.StageSplit) * c / 100.0;
        continue;
      }
      const bool isWritten = written(step);
      const bool continued = isWritten && p == run;
      run = isWritten ? p : 0;
      if (continued && inSpan) continue;
      inSpan = false;
      const auto owner = out.phase.find(p);
      if (!isWritten || continued || owner == out.phase.end() || owner->second.ring != k || !placed.insert(p).second) {
        // Idle time, or a phase another ring (or an earlier span) times.
        at += double(step.StageSplit) * c / 100.0;
        continue;
      }
      inSpan = true;
      PhaseTimes& t = owner->second;
      t.barrier = rings.BarrierIndex[k] >= 0 && int(s) > rings.BarrierIndex[k] ? 2 : 1;
      t.position = std::min(++position[t.barrier - 1], 255);
      t.start = wrapped(at, c);
      at += t.split;
    }
  }
  // A phase that is the rest of a sequence runs in the ring and barrier of
  // the phase beside it; the positions there follow the starts again.
  std::set<std::pair<int, int>> regrouped;
  for (auto& [p, t] : out.phase)
    if (t.rest && t.beside) {
      const PhaseTimes& b = out.phase[t.beside];
      t.barrier = b.barrier;
      regrouped.insert({t.ring, t.barrier});
    }
  // A protected left beside its own through where nothing opposes it: in
  // the other ring, from the through's start, for its own split (no longer
  // than the through's), where that ring runs nothing meanwhile.
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
    const int left = LeftPhaseBesideThrough(st, plan, d);
    const auto through = out.phase.find(st.ApproachData[d].MovementData[Through].PhaseNumber);
    if (!left || out.phase.count(left) || through == out.phase.end() || through->second.rest) continue;
    const PhaseTimes t = through->second;
    const double split = double(plan.ApproachData[d].MovementData[LeftTurn].Split) * c / 100.0;
    if (!(split > 0.05) || split > t.split + 0.05) continue;
    const int ring = 1 - t.ring;
    const bool busy = std::any_of(out.phase.begin(), out.phase.end(), [&](const auto& o) {
      return o.second.ring == ring && o.second.split > 0.05 &&
             (wrapped(o.second.start - t.start, c) < split - 0.05 || wrapped(t.start - o.second.start, c) < o.second.split - 0.05);
    });
    if (busy) continue;
    PhaseTimes& l = out.phase[left];
    l.ring = ring;
    l.barrier = t.barrier;
    l.split = std::min(split, t.split);
    l.start = t.start;
    l.direction = d;
    l.movement = LeftTurn;
    regrouped.insert({ring, t.barrier});
  }
  // A phase the controller runs beyond a barrier its lanes run on across is
  // written in the barrier after the one of the phase before it, where the
  // walk placed both in one: the barrier moves back to where that phase
  // starts. Only where the phase and those its lanes run after it end the
  // walk's barrier in their ring and the next barrier begins as they end,
  // so that each barrier's phases still follow one another, and only from
  // the walk's first barrier into its second (the positions follow the
  // starts from where the ring begins).
  const auto groupOf = [&](int ring, int barrier) {
    std::vector<std::pair<double, int>> order;
    for (const auto& [p, t] : out.phase)
      if (t.ring == ring && t.barrier == barrier) order.push_back({wrapped(t.start - ringStart, c), p});
    std::sort(order.begin(), order.end());
    return order;
  };
  for (int k = 0; k < 2; ++k)
    for (const SequenceOfMovementsRecord& step : rings.Ring[k]) {
      const std::vector<int> sequence = sequenceOf(step);
      const TMovementStaticRecord& ms = st.ApproachData[step.Direction].MovementData[step.Movement];
      for (size_t j = 1; j < sequence.size(); ++j) {
        const auto* at = std::find(std::begin(ms.SequencePhaseNumber), std::end(ms.SequencePhaseNumber),
                                   uint8_t(sequence[j]));
        const auto before = out.phase.find(sequence[j - 1]), phase = out.phase.find(sequence[j]);
        if (at == std::end(ms.SequencePhaseNumber) || before == out.phase.end() || phase == out.phase.end() ||
            !(ms.SequencePhase[at - std::begin(ms.SequencePhaseNumber)].Kept & kSequencePhaseNextBarrier) ||
            phase->second.barrier != before->second.barrier || phase->second.barrier != 1)
          continue;
        const int ring = phase->second.ring, barrier = phase->second.barrier;
        const std::vector<std::pair<double, int>> group = groupOf(ring, barrier), next = groupOf(ring, 3 - barrier);
        const auto from = std::find_if(group.begin(), group.end(), [&](const auto& g) { return g.second == sequence[j]; });
        // The phases moved are timed by this sequence alone: one that a
        // movement runs alone keeps the barrier of its street.
        const bool tail = from != group.end() && std::all_of(from, group.end(), [&](const auto& g) {
          return out.phase.at(g.second).rest &&
                 std::find(sequence.begin() + std::ptrdiff_t(j), sequence.end(), g.second) != sequence.end();
        });
        if (!tail) continue;
        const PhaseTimes& last = out.phase.at(group.back().second);
        const double end = wrapped(last.start + last.split, c);
        if (!next.empty() && std::fabs(wrapped(out.phase.at(next.front().second).start - end + c / 2, c) - c / 2) > 0.1)
          continue;
        for (auto g = from; g != group.end(); ++g) out.phase[g->second].barrier = 3 - barrier;
        regrouped.insert({ring, barrier});
        regrouped.insert({ring, 3 - barrier});
      }
    }
  for (const auto& [ring, barrier] : regrouped) {
    std::vector<std::pair<double, int>> order;
    for (const auto& [p, t] : out.phase)
      if (t.ring == ring && t.barrier == barrier) order.push_back({wrapped(t.start - ringStart, c), p});
    std::sort(order.begin(), order.end());
    for (size_t k = 0; k < order.size(); ++k) out.phase[order[k].second].position = std::min(int(k) + 1, 255);
  }
  keepFileRingSides(plan, out, c, ringStart);
  return out;
}

// The number of the controller that in the current plan runs the instance
// together with the instances of its offset link holding the same number;
// 0 for none.
uint8_t controllerNumber(const IntersectionLink& i) {
  const TIntersectTimingPlanRecord* plan = planOf(i, Doc().currentTimingPlanIndex());
  return plan ? plan->IntersectionWide.UtdfControllerMember : 0;
}

bool markedMember(const IntersectionLink& i) { return controllerNumber(i) != 0; }

// The instances run by one controller: those linked for their timings, and
// the instances of their offset links that hold the number of the same
// controller (the nodes a file put on one controller, each keeping its own
// movements), with every instance of each. What the import recorded (or the
// user set) decides, never whether times happen to agree.
std::vector<IntersectionLink*> markedControllerRingOf(IntersectionLink& Intersect) {
  std::vector<IntersectionLink*> ring = timingsRingOf(Intersect);
  const auto has = [&ring](IntersectionLink* p) { return std::find(ring.begin(), ring.end(), p) != ring.end(); };
  for (size_t k = 0; k < ring.size() && ring.size() < 4096; ++k) {
    const uint8_t number = controllerNumber(*ring[k]);
    if (number == 0) continue;
    for (IntersectionLink* p : ringOf(*ring[k], LTOffsetOnly))
      if (!has(p) && controllerNumber(*p) == number)
        for (IntersectionLink* q : timingsRingOf(*p))
          if (!has(q)) ring.push_back(q);
  }
  return ring;
}

// The instances run by one controller. Where the document marks no
// controller (documents written before it did): those linked for their
// timings, and those linked for their offsets alone in the same cycle that
// run phases of their own, or whose shared phase numbers start together
// (two signals of a diamond on one controller read from UTDF are linked so,
// and a diamond's two nodes often both run phases 2 and 3). Instances of one
// offset link that use the same phase numbers at other times are signals of
// their own, and so are those marked as another controller's.
std::vector<IntersectionLink*> controllerRingOf(IntersectionLink& Intersect, TDiagramRoute& ArtFrame) {
  for (IntersectionLink* p : timingsRingOf(Intersect))
    if (markedMember(*p)) return markedControllerRingOf(Intersect);
  std::vector<IntersectionLink*> ring = timingsRingOf(Intersect);
  std::set<int> used;
  for (IntersectionLink* p : ring) used.merge(PhasesRunWithSplit(*p));
  const int current = Doc().currentTimingPlanIndex();
  const TIntersectTimingPlanRecord* own = planOf(Intersect, current);
  if (!own || used.empty()) return ring;
  const double networkCycle = networkCycleOf(current);
  const double cycle =
      GetLocalCycleLength(ArtFrame.ArterialParameters, Intersect.IntersectionParameters->Static, *own, networkCycle);
  TDiagramRoute* route = Intersect.NextLinkedRoute[LTOffsetOnly];
  IntersectionLink* p = Intersect.NextLinkedIntPtr[LTOffsetOnly];
  const RingTimes ownTimes =
      ringTimes(ArtFrame.ArterialParameters, Intersect.IntersectionParameters->Static, *own, cycle, networkCycle);
  for (size_t walked = 0; p && p != &Intersect && route && walked < 4096; ++walked) {
    const TIntersectTimingPlanRecord* theirs = planOf(*p, current);
    std::set<int> phases = PhasesRunWithSplit(*p);
    const bool sameCycle =
        theirs && std::fabs(GetLocalCycleLength(route->ArterialParameters, p->IntersectionParameters->Static, *theirs,
                                                networkCycle) -
                            cycle) < 0.05;
    bool joins = sameCycle && !phases.empty() && !markedMember(*p) &&
                 std::find(ring.begin(), ring.end(), p) == ring.end();
    if (joins) {
      const RingTimes times =
          ringTimes(route->ArterialParameters, p->IntersectionParameters->Static, *theirs, cycle, networkCycle);
      bool shared = false, together = false;
      for (int q : phases) {
        if (!used.count(q)) continue;
        shared = true;
        const auto a = ownTimes.phase.find(q), b = times.phase.find(q);
        if (a != ownTimes.phase.end() && b != times.phase.end()) {
          const double d = std::fabs(std::fmod(a->second.start - b->second.start, cycle));
          together = together || std::min(d, cycle - d) <= 0.1;
        }
      }
      joins = !shared || together;
    }
    if (joins) {
      ring.push_back(p);
      used.merge(phases);
    }
    TDiagramRoute* nextRoute = p->NextLinkedRoute[LTOffsetOnly];
    p = p->NextLinkedIntPtr[LTOffsetOnly];
    route = nextRoute;
  }
  return ring;
}

// The diagram an instance stands on.
TDiagramRoute* routeOf(const IntersectionLink& i) {
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
      if (p == &i) return Diagrams().At(k);
  return nullptr;
}

// The splits (seconds) of the phases that the other nodes of the
// intersection's controller run alone in the plan: they tell where the
// phases of this node's sequences end.
std::map<int, double> partnerSplits(IntersectionLink& Intersect, TDiagramRoute& ArtFrame, int plan, double c,
                                    double networkCycle) {
  std::map<int, double> out;
  const int32_t id = Intersect.IntersectionParameters->Static.IntersectionWide.IDNumber;
  for (IntersectionLink* p : controllerRingOf(Intersect, ArtFrame)) {
    if (p == &Intersect || p->IntersectionParameters->Static.IntersectionWide.IDNumber == id) continue;
    const TDiagramRoute* route = routeOf(*p);
    const TIntersectTimingPlanRecord* theirs = planOf(*p, plan);
    if (!route || !theirs) continue;
    const RingTimes times =
        ringTimes(route->ArterialParameters, p->IntersectionParameters->Static, *theirs, c, networkCycle);
    for (const auto& [q, t] : times.phase)
      if (!t.rest && t.split > 0) out.emplace(q, t.split);
  }
  return out;
}

// A name as a street name: without commas, and empty for the placeholder
// an unnamed intersection gets ("Intersection #12").
QString streetNameOf(const QString& name) {
  static const QRegularExpression placeholder(
      QStringLiteral("^") +
      QRegularExpression::escape(QString::fromLatin1(kDefaultIntersectionNameFormat).section(QLatin1Char('%'), 0, 0)) +
      QStringLiteral("\\d+$"));
  const QString n = StripCommas(name);
  return placeholder.match(n.trimmed()).hasMatch() ? QString() : n;
}

bool servedMovement(const TDiagramRoute& route, const TIntersectStaticRecord& st,
                    const TIntersectTimingPlanRecord& plan, DirectionIndex d, MovementIndex m) {
  return GetMovementDesignation(route.ArterialParameters, st, plan, d, m) != kMovementNotServed;
}

void averageGeographicPosition(const TIntersectionParameters& params, double& lat, double& lon) {
  lat = lon = 0;
  if (params.GPSPosition.empty()) return;
  for (const TGPSPositionMeasurement& m : params.GPSPosition) {
    lat += m.Latitude;
    lon += m.Longitude;
  }
  lat /= double(params.GPSPosition.size());
  lon /= double(params.GPSPosition.size());
}

// Distances of the links into the node from its neighbours on the artery.
void linkDistances(TUtdfIntersection& Node, const TDiagramRoute& route, const IntersectionLink& i) {
  const ArtOrientationIndex ar = CompassOrientationOfRightAt(route, i);
  const auto signalizedOrUnknown = [](int32_t id) {
    const TUtdfIntersection* n = id > 0 ? UtdfIntersections().Find(id) : nullptr;
    return !n || n->LayoutData.NodeType == SignalizedIntersection;
  };
  if (const IntersectionLink* left = i.NextIntersect[DILeft]) {
    TUtdfLinkData& entry = Node.LayoutData.LinkData[entryOf(Node, orientationOf(ar, DIRight))];
    const int32_t neighbour = Node.LayoutData.LinkData[legToward(Node, orientationOf(ar, DILeft))].ConnectingIntID;
    if (signalizedOrUnknown(neighbour)) entry.Distance = i.IntersectionParameters->Static.IntersectionWide.Distance;
    (void)left;
  }
  if (const IntersectionLink* right = i.NextIntersect[DIRight]) {
    TUtdfLinkData& entry = Node.LayoutData.LinkData[entryOf(Node, orientationOf(ar, DILeft))];
    const int32_t neighbour = Node.LayoutData.LinkData[legToward(Node, orientationOf(ar, DIRight))].ConnectingIntID;
    if (signalizedOrUnknown(neighbour))
      entry.Distance = right->IntersectionParameters->Static.IntersectionWide.Distance;
  }
}

// Every ID of the diagram intersections and of the UTDF nodes.
std::vector<int32_t> idsInUse() {
  std::vector<int32_t> ids;
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
      ids.push_back(p->IntersectionParameters->Static.IntersectionWide.IDNumber);
  for (const auto& n : UtdfIntersections()) ids.push_back(n->IDNumber);
  return ids;
}

bool referenceInterior(OffsetReferenceIndex r, SequenceIndex s1, SequenceIndex s2) {
  const auto lags = [](SequenceIndex s) { return s == Lag || s == LeadPlusLag || s == SplitLag; };
  const auto leads = [](SequenceIndex s) { return s == Lead || s == LeadPlusLag || s == SplitLead; };
  switch (r) {
    case Begin2ndThrough:
    case End2ndThrough:
    case End2ndThroughWalk:
    case End2ndThroughYellow:
      return true;
    case EndThrough:
    case EndThroughWalk:
    case EndThroughYellow:
      return lags(s1) && lags(s2);
    case BeginThrough:
      return leads(s1) && leads(s2);
    default:
      return false;
  }
}

// The phase of the first movement of d's sequence (the second when the
// first is a pedestrian movement), or of its last non-pedestrian movement.
int sequencePhase(const TDiagramRoute& route, const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                  DirectionIndex d, bool last) {
  SequenceOfMovements s;
  GetSequenceOfMovements(route.ArterialParameters, st, plan, d, s);
  if (s.empty()) return st.ApproachData[d].MovementData[Through].PhaseNumber;
  if (!last) return s.size() > 1 && s[0].Movement == Pedestrian ? s[1].PhaseNumber : s[0].PhaseNumber;
  for (size_t k = s.size(); k-- > 0;)
    if (s[k].Movement != Pedestrian) return s[k].PhaseNumber;
  return s.back().PhaseNumber;
}

// The lane group a movement of compass direction o is written to: the
// mapped one, except that a hard turn without lanes that an import chose for
// want of lanes in the plain turn gives way to the plain turn again, so that
// an exported file read back and exported once more keeps its columns.
ApproachLaneGroupIndex exportLaneGroup(const TUtdfIntersection& n, ArtOrientationIndex o, LaneGroupIndex role) {
  const ApproachLaneGroupIndex g = MappedLaneGroup(n, o, role);
  const ApproachDirectionIndex x = MappedDirection(n, o);
  const ApproachLaneGroupIndex plain = g == ALHardRightTurn ? ALRightTurn : g == ALHardLeftTurn ? ALLeftTurn : g;
  if (plain == g || n.LaneData[g][x].Lanes > 0) return g;
  for (LaneGroupIndex other : {Thru, LftTrn, RghtTrn})
    if (other != role && MappedLaneGroup(n, o, other) == plain) return g;
  return plain;
}

// Some plan runs the approach's pedestrian movement. An axis holds its
// pedestrian phase on its first approach: the sequence is set on both of
// its approaches (as the editor and linked timings set it), but the other
// approach's movement is no phase; its number and times, written too, made
// a column no ring runs, or put default clearances over the phase's own.
bool pedestrianRuns(const IntersectionLink& Intersect, DirectionIndex d) {
  if (AxisPrimary[d] != d) return false;
  for (const TIntersectTimingPlanRecord& p : Intersect.IntersectionParameters->TimingPlan)
    if (p.ApproachData[d].ApproachWide.PedPhaseSeq != None) return true;
  return false;
}

// A reference point the file named by the start of a later phase of a
// through's sequence is named so again: that phase, the offset its start
// (the phases' starts are in the master cycle, as the offset). Whatever
// reference the plan holds, this names the same timing.
void nameReferenceInSequence(const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                             const RingTimes& times, TUtdfTimingPlan& up) {
  for (int d = 0; d < kDirectionCount; ++d) {
    const size_t k = (plan.ApproachData[d].ApproachWide.RingTimePlacement & kReferenceSequencePhaseMask) >>
                     kReferenceSequencePhaseShift;
    const std::vector<int> phases = MovementPhases(st.ApproachData[d].MovementData[Through]);
    if (k == 0 || k >= phases.size()) continue;
    const auto t = times.phase.find(phases[k]);
    if (t == times.phase.end() || t->second.split <= 0) continue;
    up.Offset = float(t->second.start);
    up.ReferencePhases = TPackedByteArray{};
    up.ReferencePhases[0] = phaseByte(phases[k]);
    up.ReferenceStyle = BeginOfPhase;
    up.ReferencedTo = refGreen;
    // A start of green has no clearance; one reckoned for the plan's end
    // reference before would be written beside it, and not read back.
    up.ClearanceTime = 0;
    return;
  }
}

// A left turning in its own through's phase, split from the opposite
// approach in every plan that protects it, and permitted there too, whose
// opposite left has no lanes and no volume to name a phase on: its lanes name
// the phase as permitted only, as such a pair is read (two lefts permitted
// in their throughs' phases, the throughs one after the other in a ring,
// are split phases, each left turning in its through's phase). Named as
// protected too, the left was read back as leading the opposite through,
// and the opposite left, which no lanes can name, lost its phase.
bool splitLeftNamedPermitted(const IntersectionLink& Intersect, const TIntersectTimingPlanRecord* cur,
                             DirectionIndex d) {
  const TIntersectStaticRecord& st = Intersect.IntersectionParameters->Static;
  const TApproachStaticRecord& ap = st.ApproachData[d];
  const DirectionIndex opp = OppositeDirection[d];
  const TApproachStaticRecord& op = st.ApproachData[opp];
  const int left = ap.MovementData[LeftTurn].PhaseNumber;
  if (!ap.ApproachWide.PermittedLeftTurn || left == 0 || left != ap.MovementData[Through].PhaseNumber ||
      ap.LaneGroupData[LftTrn].NumOfLanes <= 0)
    return false;
  if (op.LaneGroupData[LftTrn].NumOfLanes > 0 || op.LaneGroupData[LftTrn].Shared ||
      (cur && cur->ApproachData[opp].LaneGroupData[LftTrn].Volume > 0))
    return false;
  bool split = false;
  for (const TIntersectTimingPlanRecord& p : Intersect.IntersectionParameters->TimingPlan) {
    const SequenceIndex s = p.ApproachData[d].ApproachWide.LeftPhaseSeq;
    if (s == None) continue;
    if (s != SplitLead && s != SplitLag) return false;
    split = true;
  }
  return split;
}

}  // namespace

// ---------------------------------------------------------------------------

bool HasProtectedTurningMovement(const IntersectionLink& Intersect, DirectionIndex Direction) {
  for (const TIntersectTimingPlanRecord& p : Intersect.IntersectionParameters->TimingPlan)
    if (p.ApproachData[Direction].ApproachWide.LeftPhaseSeq != None) return true;
  return false;
}

int LeftPhaseWrittenBesideThrough(TDiagramRoute& ArtFrame, IntersectionLink& Intersect, DirectionIndex Direction) {
  const int current = Doc().currentTimingPlanIndex();
  const TIntersectTimingPlanRecord* plan = planOf(Intersect, current);
  if (!plan) return 0;
  const TIntersectStaticRecord& st = Intersect.IntersectionParameters->Static;
  const int left = LeftPhaseBesideThrough(st, *plan, Direction);
  if (!left) return 0;
  const ArterialRecord& arterial = ArtFrame.ArterialParameters;
  const double networkCycle = networkCycleOf(current);
  const double c = GetLocalCycleLength(arterial, st, *plan, networkCycle);
  if (!(c >= 1)) return 0;
  const RingTimes times =
      ringTimes(arterial, st, *plan, c, networkCycle, partnerSplits(Intersect, ArtFrame, current, c, networkCycle));
  const auto t = times.phase.find(left);
  return t != times.phase.end() && t->second.direction == Direction && t->second.movement == LeftTurn ? left : 0;
}

bool ReferencesInteriorPhaseAlongArtery(const IntersectionLink& Intersect) {
  for (const TIntersectTimingPlanRecord& p : Intersect.IntersectionParameters->TimingPlan) {
    const auto& w = p.IntersectionWide;
    if (!w.OffsetForSideStreet &&
        referenceInterior(w.OffsetReference, p.ApproachData[DIRight].ApproachWide.LeftPhaseSeq,
                          p.ApproachData[DILeft].ApproachWide.LeftPhaseSeq))
      return true;
  }
  return false;
}

bool ReferencesArteryPhase(const TUtdfIntersection& Node, const IntersectionLink& Intersect) {
  const TIntersectStaticRecord& st = Intersect.IntersectionParameters->Static;
  for (size_t i = 0; i < Node.TimingPlan.size(); ++i) {
    const TPackedByteArray& r = Node.TimingPlan[i].ReferencePhases;
    const TIntersectTimingPlanRecord* plan = planOf(Intersect, int(i));
    for (DirectionIndex d : {DIRight, DILeft}) {
      const auto& m = st.ApproachData[d].MovementData;
      if (m[Through].PhaseNumber > 0 && ByteArrayContains(phaseByte(m[Through].PhaseNumber), r)) return true;
      if (plan && plan->ApproachData[d].ApproachWide.LeftPhaseSeq != None && m[LeftTurn].PhaseNumber > 0 &&
          ByteArrayContains(phaseByte(m[LeftTurn].PhaseNumber), r))
        return true;
    }
  }
  return false;
}

QStringList GetUTDFTimingPlanNames() {
  const DocumentContext& d = Doc();
  const bool aligned = UtdfState().UtdfColumnAlignedExport;
  QStringList names;
  for (int i = 0; i < d.timingPlanCount(); ++i) {
    QString n = StripCommas(d.NetworkTimingPlan[size_t(i)].TimingPlanName.get()).trimmed();
    // The column-aligned reader trims the ID: a cut one is written so.
    if (n.size() > 10 && aligned) n = n.right(10).trimmed();
    if (n.isEmpty()) n = QStringLiteral("DEFAULT");
    names.append(n);
  }
  // A name equal to another (letter case ignored) is changed until it equals
  // no other name of the list, earlier or later: plan IDs are matched on
  // import, and two equal IDs would merge two plans into one.
  const auto clashes = [&names](int k) {
    for (int j = 0; j < names.size(); ++j)
      if (j != k && names[j].compare(names[k], Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  for (int k = 0; k < names.size(); ++k) {
    bool first = true;
    for (int guard = 0; clashes(k) && guard < 100000; ++guard) {
      QString& n = names[k];
      if (first && n.size() <= 9) {
        n += QLatin1Char('A');
      } else {
        // Never to a comma, which the comma writer turns into a semicolon.
        char16_t c = char16_t(n.back().unicode() + 1);
        if (c == u',') ++c;
        n.back() = QChar(c);
      }
      first = false;
    }
  }
  return names;
}

QString GetUTDFTimingPlanNameFromVORNA(int Index) {
  const QStringList names = GetUTDFTimingPlanNames();
  return Index >= 0 && Index < names.size() ? names[Index] : QString();
}

int GetUTDFTimingPlanOfVORNA(const TUtdfIntersection& Node, int Index, bool ForceExisting) {
  const int missing = int(Node.TimingPlan.size());
  if (Index < 0 || Index >= Doc().timingPlanCount()) return ForceExisting ? 0 : missing;
  const int written = Node.GetTimingPlanWithID(GetUTDFTimingPlanNameFromVORNA(Index), false);
  if (written < missing) return written;
  return Node.GetTimingPlanWithID(Doc().NetworkTimingPlan[size_t(Index)].TimingPlanName.get(), ForceExisting);
}

int32_t NewExternalNodeID(std::vector<int32_t> IDs, bool LargestIsExternal) {
  std::sort(IDs.begin(), IDs.end());
  IDs.erase(std::unique(IDs.begin(), IDs.end()), IDs.end());
  IDs.erase(std::remove_if(IDs.begin(), IDs.end(), [](int32_t id) { return id <= 0; }), IDs.end());
  if (IDs.empty()) return 700;
  const int32_t m = IDs.back();
  if (LargestIsExternal && m < 9999) return m + 1;
  if (m < 9000) return m + 700;
  // The first largest gap between neighbouring IDs.
  int32_t best = 0;
  size_t at = 0;
  for (size_t k = 1; k < IDs.size(); ++k)
    if (IDs[k] - IDs[k - 1] > best) {
      best = IDs[k] - IDs[k - 1];
      at = k - 1;
    }
  if (best >= 2) return IDs[at] + 1;
  // No gap: below the smallest ID when there is room, else past the largest.
  if (IDs.front() > 1) return IDs.front() - 1;
  return m < INT32_MAX ? m + 1 : 0;
}

void TUtdfIDSet::Insert(int32_t ID) {
  if (ID <= 0) return;
  const auto [at, added] = ids_.insert(ID);
  if (!added) return;
  const auto next = std::next(at);
  const bool hasLower = at != ids_.begin(), hasUpper = next != ids_.end();
  if (hasLower && hasUpper) gaps_.erase({-(*next - *std::prev(at)), *std::prev(at)});
  if (hasLower) gaps_.insert({-(ID - *std::prev(at)), *std::prev(at)});
  if (hasUpper) gaps_.insert({-(*next - ID), ID});
}

int32_t TUtdfIDSet::NewExternalNodeID(bool LargestIsExternal) const {
  if (ids_.empty()) return 700;
  const int32_t m = *ids_.rbegin();
  if (LargestIsExternal && m < 9999) return m + 1;
  if (m < 9000) return m + 700;
  if (!gaps_.empty() && -gaps_.begin()->first >= 2) return gaps_.begin()->second + 1;
  if (*ids_.begin() > 1) return *ids_.begin() - 1;
  return m < INT32_MAX ? m + 1 : 0;
}

namespace {
int externalNodePassDepth = 0;
// The IDs of the running pass; none until its first external node.
std::optional<TUtdfIDSet>& externalNodePassIDs() {
  static std::optional<TUtdfIDSet> ids;
  return ids;
}
}  // namespace

UtdfExternalNodePass::UtdfExternalNodePass() { ++externalNodePassDepth; }

UtdfExternalNodePass::~UtdfExternalNodePass() {
  if (--externalNodePassDepth == 0) externalNodePassIDs().reset();
}

TUtdfIntersection* AddExternalNode(TUtdfIntersection& Node, ArtOrientationIndex Orientation) {
  if (!IsCompassOrientation(Orientation) || NeighbourToward(Node, Orientation)) return nullptr;
  // The leg it would take already leads on (a node's legs as its file gave
  // them, under the labels read with them, or an external node an earlier
  // export made): overwritten, the node lost that neighbour and every later
  // export added another external node.
  if (Node.LayoutData.LinkData[legToward(Node, Orientation)].ConnectingIntID > 0) return nullptr;
  TUtdfIDSet fresh;
  TUtdfIDSet* ids = &fresh;
  if (externalNodePassDepth > 0) {
    std::optional<TUtdfIDSet>& kept = externalNodePassIDs();
    if (!kept) {
      kept.emplace();
      for (int32_t id : idsInUse()) kept->Insert(id);
    }
    ids = &*kept;
  } else {
    for (int32_t id : idsInUse()) fresh.Insert(id);
  }
  const TUtdfIntersection* top = UtdfIntersections().Find(ids->Largest());
  const int32_t id = ids->NewExternalNodeID(top && top->LayoutData.NodeType == ExternalNode);
  if (id <= 0) return nullptr;
  if (UtdfIntersections().Count() >= UtdfState().UtdfNodeLimit) {
    UtdfState().UtdfNodeLimitReached = true;
    return nullptr;
  }
  ids->Insert(id);
  TUtdfIntersection* ext = GetUTDFIntersectionWithID(id, true);
  if (!ext) return nullptr;
  ext->LayoutData.NodeType = ExternalNode;
  ext->LayoutData.Name = QString::asprintf(kExternalNodeNameFormat, id);
  ext->RectangularMapping = Node.RectangularMapping;
  ext->LayoutData.X = Node.LayoutData.X;
  ext->LayoutData.Y = Node.LayoutData.Y;
  ext->LayoutData.Longitude = Node.LayoutData.Longitude;
  ext->LayoutData.Latitude = Node.LayoutData.Latitude;
  const ApproachDirectionIndex outLeg = legToward(Node, Orientation);
  const ApproachDirectionIndex backLeg = legToward(*ext, OppositeOrientation[Orientation]);
  Node.LayoutData.LinkData[outLeg].ConnectingIntID = id;
  ext->LayoutData.LinkData[backLeg].ConnectingIntID = Node.IDNumber;
  // An entry's street name is that of the link travelling its own way into
  // the node, its neighbour that of the link the other way: the link between
  // the two nodes is named in the entries opposite their neighbours'. Copied
  // from the neighbour's entry, a street that changes its name at the node
  // gave the external node the name of the far side.
  ext->LayoutData.LinkData[OppositeApproachDirection[backLeg]].StreetName =
      Node.LayoutData.LinkData[OppositeApproachDirection[outLeg]].StreetName;
  ext->ExternalBaseOrientation = Orientation;
  Node.SaveExternalBaseOrientation = Orientation;
  return ext;
}

// ---------------------------------------------------------------------------

void GetData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect) {
  TIntersectionParameters& params = *Intersect.IntersectionParameters;
  const TIntersectStaticRecord& st = params.Static;
  const ArtOrientationIndex ar = CompassOrientationOfRightAt(ArtFrame, Intersect);
  const int current = Doc().currentTimingPlanIndex();
  const TIntersectTimingPlanRecord* cur = planOf(Intersect, current);
  TUtdfUnitState& state = UtdfState();
  TUtdfLayoutData& layout = Node.LayoutData;

  // The instance on the crossing artery, when the intersection has one.
  Node.CleanRingOfBRPs();
  TDiagramRoute* crossRoute = nullptr;
  IntersectionLink* cross = nullptr;
  if (!GetPerpendicularLinkedIntersection(&ArtFrame, &Intersect, crossRoute, 0, cross)) cross = nullptr;
  if (!crossRoute) cross = nullptr;
  layout.NodeType = SignalizedIntersection;

  // The node is named after both streets. Each leg is named by its street
  // only: the placeholder name of an unnamed intersection is no street (it
  // spread to the legs of its neighbours on every trip), and an
  // intersection named after the artery it lies on does not name the cross
  // street.
  const QString n = streetNameOf(st.IntersectionWide.NameOfInt.get());
  const QString c = streetNameOf(ArtFrame.GetCaption());
  const QString crossStreet = n.compare(c, Qt::CaseInsensitive) == 0 ? QString() : n;
  layout.LinkData[entryOf(Node, orientationOf(ar, DIInto))].StreetName = crossStreet;
  layout.LinkData[entryOf(Node, orientationOf(ar, DIOutof))].StreetName = crossStreet;
  // A cross street that changes its name at the first intersection of its
  // own diagram (the caption on one side, this intersection's name on the
  // other) keeps both there: the caption goes on the leg the import names
  // that diagram after, the name stays on the leg the import names the
  // intersection after. Written on both legs, the intersection's name became
  // the other diagram's caption on the next trip and spread to its legs.
  if (cross && cross == crossRoute->FirstIntersect[0] && !crossStreet.isEmpty()) {
    const QString crossCaption = streetNameOf(crossRoute->GetCaption());
    const ArtOrientationIndex crossAr = CompassOrientationOfRightAt(*crossRoute, *cross);
    const ApproachDirectionIndex captionLeg =
        OppositeApproachDirection[MappedDirection(Node, OrientationOfDirection[crossAr][DIRight])];
    const ApproachDirectionIndex nameLeg = OppositeApproachDirection[MappedDirection(Node, orientationOf(ar, DIInto))];
    const bool onThisStreet = captionLeg == legToward(Node, orientationOf(ar, DIInto)) ||
                              captionLeg == legToward(Node, orientationOf(ar, DIOutof));
    if (!crossCaption.isEmpty() && crossCaption.compare(crossStreet, Qt::CaseInsensitive) != 0 &&
        captionLeg != nameLeg && onThisStreet)
      layout.LinkData[captionLeg].StreetName = crossCaption;
  }
  // An unnamed intersection's node is unnamed too, and one named after its
  // artery is not named twice: " & Main St" or "Main St & Main St" read
  // back became the intersection's name and grew on every trip.
  const auto both = [&n](const QString& other) {
    if (n.trimmed().isEmpty()) return QString();
    if (other.trimmed().isEmpty() || other.trimmed().compare(n.trimmed(), Qt::CaseInsensitive) == 0) return n;
    return n + QStringLiteral(" & ") + other;
  };
  if (cross) {
    layout.Name = both(streetNameOf(cross->IntersectionParameters->Static.IntersectionWide.NameOfInt.get()));
  } else {
    layout.LinkData[entryOf(Node, orientationOf(ar, DIRight))].StreetName = c;
    layout.LinkData[entryOf(Node, orientationOf(ar, DILeft))].StreetName = c;
    layout.Name = both(c);
  }

  // Link lengths along this artery and along the crossing one.
  linkDistances(Node, ArtFrame, Intersect);
  if (cross) linkDistances(Node, *crossRoute, *cross);

  layout.X = st.IntersectionWide.XNtwrk;
  layout.Y = st.IntersectionWide.YNtwrk;
  averageGeographicPosition(params, layout.Latitude, layout.Longitude);
  Node.IDNumber = st.IntersectionWide.IDNumber;

  // The artery legs and their curve points come before the external nodes:
  // only then is it known which ends of the artery are open.
  for (DirectionIndex d : {DIRight, DILeft}) {
    const IntersectionLink* next = Intersect.NextIntersect[d];
    if (!next) continue;
    const int32_t id = next->IntersectionParameters->Static.IntersectionWide.IDNumber;
    TUtdfLinkData& leg = layout.LinkData[legToward(Node, orientationOf(ar, d))];
    // A chain of bends or unsignalized nodes toward the neighbour (from an
    // earlier import) is kept; otherwise the leg names the neighbour.
    const TUtdfIntersection* named = leg.ConnectingIntID > 0 ? UtdfIntersections().Find(leg.ConnectingIntID) : nullptr;
    const bool chain = named && named->IDNumber != id &&
                       (named->LayoutData.NodeType == Bend || named->LayoutData.NodeType == UnsignalizedIntersection);
    // A neighbour another leg already names (as the file placed it, where
    // the labels read with the file do not run straight) stays on that leg:
    // named twice, it stood on a diagonal leg as well.
    bool namedElsewhere = false;
    for (const TUtdfLinkData& other : layout.LinkData)
      namedElsewhere = namedElsewhere || (&other != &leg && other.ConnectingIntID == id);
    if (!chain && !namedElsewhere) leg.ConnectingIntID = id;
    const TLinkShapeRecord& shape = st.IntersectionWide.LinkShape[d];
    TUtdfLinkData& in = layout.LinkData[entryOf(Node, OrientationOfDirection[OppositeOrientation[ar]][d])];
    in.CurvePtX = shape.dXControlNtwrk != 0 ? float(layout.X + shape.dXControlNtwrk) : float(kUtdfNoValue);
    in.CurvePtY = shape.dYControlNtwrk != 0 ? float(layout.Y + shape.dYControlNtwrk) : float(kUtdfNoValue);
  }

  // An open end of the artery, and a side street that carries traffic but
  // has no diagram of its own, gets an external node to lead to.
  TNeighborTable neighbours{};
  GetNeighborIntersections(&ArtFrame, &Intersect, neighbours, true);
  const std::array<ArtOrientationIndex, 4> compass = externalNodeOrder(Node);
  // With inter-cardinal labels the open ends of a crossing diagram's street
  // are added here too, all in the order of their labels: which of the two
  // streets is the artery depends on how the diagrams are drawn, and
  // numbered street by street the same ends swapped numbers on a read
  // export.
  const ArtOrientationIndex crossAr =
      cross && interCardinal() ? CompassOrientationOfRightAt(*crossRoute, *cross) : OrRight;
  for (ArtOrientationIndex o : compass) {
    if (neighbours[size_t(CompassSlot(o))].Neighbor) continue;
    if (o == orientationOf(ar, DIRight) || o == orientationOf(ar, DILeft)) AddExternalNode(Node, o);
    else if (IsCompassOrientation(crossAr) &&
             (o == orientationOf(crossAr, DIRight) || o == orientationOf(crossAr, DILeft)))
      AddExternalNode(Node, o);
  }
  if (!cross && cur) {
    bool inS[kDirectionCount] = {};
    for (DirectionIndex d : {DIInto, DIOutof}) {
      for (int g = 0; g < kLaneGroupCount; ++g)
        if (cur->ApproachData[d].LaneGroupData[g].Volume > 0 || st.ApproachData[d].LaneGroupData[g].NumOfLanes > 0)
          inS[d] = true;
    }
    for (DirectionIndex d : {DIInto, DIOutof}) {
      const DirectionIndex o = OppositeDirection[d];
      if (cur->ApproachData[o].LaneGroupData[Thru].Volume > 0 || st.ApproachData[o].LaneGroupData[Thru].NumOfLanes > 0)
        if (inS[d]) inS[o] = true;
    }
    // In that order, not the diagram's: a diagram rolled out the other way
    // round numbers the same ends alike.
    for (ArtOrientationIndex toward : compass)
      for (DirectionIndex d : {DIInto, DIOutof}) {
        if (toward != orientationOf(ar, OppositeDirection[d])) continue;
        if (neighbours[size_t(CompassSlot(toward))].Neighbor) continue;
        const DirectionIndex turning = d == DIInto ? DILeft : DIRight;
        if (inS[d] || HasProtectedTurningMovement(Intersect, turning) ||
            st.ApproachData[turning].ApproachWide.PermittedLeftTurn)
          AddExternalNode(Node, toward);
      }
  }

  // Instances linked for their timings share one controller: the smallest ID among them.
  const std::vector<IntersectionLink*> ring = controllerRingOf(Intersect, ArtFrame);
  int32_t controller = Node.IDNumber;
  for (IntersectionLink* p : ring)
    controller = std::min(controller, p->IntersectionParameters->Static.IntersectionWide.IDNumber);
  Node.ControllerID = controller;
  UtdfIntersections().PlansChanged();

  // As many phase records as the highest phase number any plan uses.
  int phases = 0;
  for (const TIntersectTimingPlanRecord& plan : params.TimingPlan)
    for (DirectionIndex d : kAllDirections) {
      SequenceOfMovements s;
      GetSequenceOfMovements(ArtFrame.ArterialParameters, st, plan, d, s);
      for (const auto& e : s) {
        phases = std::max(phases, e.PhaseNumber);
        if (e.Direction < kDirectionCount && e.Movement < kMovementCount)
          for (int q : MovementPhases(st.ApproachData[e.Direction].MovementData[e.Movement]))
            phases = std::max(phases, q);
      }
      phases = std::max(phases, LeftPhaseBesideThrough(st, plan, d));
    }
  phases = std::min(phases, 255);
  Node.PhasingData.resize(size_t(phases));

  std::set<int> ownedPhases;  // phases whose movement runs them first
  // The times a movement holds for the phase it runs first.
  const auto putPhaseTimes = [&Node](const TMovementStaticRecord& ms, int p) {
    TUtdfPhaseData& ph = Node.PhasingData[size_t(p - 1)];
    ph.Walk = ms.WalkTime;
    ph.DontWalk = ms.FlashingDontWalkTime;
    ph.Yellow = ms.YellowTime;
    ph.AllRed = ms.AllRedTime;
    ph.MinSplit = ms.MinimumSplit;
    ph.MinGreen =
        ms.MinimumGreen > 0 ? ms.MinimumGreen : std::max(0.0f, ms.MinimumSplit - ms.YellowTime - ms.AllRedTime);
    putActuatedSettings(ph, ms.ActuatedPhase[0]);
  };
  for (DirectionIndex d : kAllDirections) {
    const ArtOrientationIndex o = orientationOf(ar, d);
    const ApproachDirectionIndex x = entryOf(Node, o);
    const ApproachLaneGroupIndex gt = exportLaneGroup(Node, o, Thru), gl = exportLaneGroup(Node, o, LftTrn),
                                 gr = exportLaneGroup(Node, o, RghtTrn);
    const bool legExists = layout.LinkData[OppositeApproachDirection[x]].ConnectingIntID > 0;
    const TApproachStaticRecord& ap = st.ApproachData[d];
    const DirectionIndex opp = OppositeDirection[d];
    const int ownThru = ap.MovementData[Through].PhaseNumber;
    const int oppThru = st.ApproachData[opp].MovementData[Through].PhaseNumber;
    const bool thruLanes = ap.LaneGroupData[Thru].NumOfLanes > 0;
    const bool thruServed = !cur || servedMovement(ArtFrame, st, *cur, d, Through);
    // An approach that only turns left runs its own phase on the left lanes.
    const bool leftOnly = !thruLanes && ap.LaneGroupData[LftTrn].NumOfLanes > 0 && ownThru != 0 &&
                          ap.MovementData[LeftTurn].PhaseNumber == ownThru;

    TUtdfLanesData& lt = Node.LaneData[gt][x];
    TUtdfLanesData& ll = Node.LaneData[gl][x];
    TUtdfLanesData& lr = Node.LaneData[gr][x];

    ll.PermPhase = TPackedByteArray{};
    if (ap.ApproachWide.PermittedLeftTurn && legExists)
      putFirst(ll.PermPhase, thruLanes ? (thruServed ? ownThru : oppThru) : oppThru);
    lr.PermPhase = TPackedByteArray{};
    // The flag carries right turn on red where the permitted phase cannot: a
    // right turn on the through lanes has no lanes of its own to write it on.
    lr.AllowRTOR = ap.ApproachWide.RightTurnOnRed && legExists ? 1 : 0;
    if (ap.ApproachWide.RightTurnOnRed && legExists) {
      static constexpr DirectionIndex kRightInto[kDirectionCount] = {DIOutof, DIInto, DIRight, DILeft};
      // A through timed without lanes of its own is the phase its right-turn
      // lanes run on (as they were read), not an overlap with the cross street.
      const bool rightOnThru =
          !thruLanes && thruServed && ownThru != 0 && ap.LaneGroupData[RghtTrn].NumOfLanes > 0;
      int p = (thruLanes && thruServed) || leftOnly || rightOnThru
                  ? ownThru
                  : st.ApproachData[kRightInto[d]].MovementData[Through].PhaseNumber;
      if (p == 0) p = ap.MovementData[LeftTurn].PhaseNumber;
      putFirst(lr.PermPhase, p);
    }

    lt.Phase = TPackedByteArray{};
    ll.Phase = TPackedByteArray{};
    bool usesLeadPlusLag = false;
    for (const TIntersectTimingPlanRecord& plan : params.TimingPlan)
      if (plan.ApproachData[d].ApproachWide.LeftPhaseSeq == LeadPlusLag) usesLeadPlusLag = true;
    // A movement running phases in sequence names each of them, in order.
    const auto putSequence = [](TPackedByteArray& list, const TMovementStaticRecord& m) {
      const std::vector<int> phases = MovementPhases(m);
      for (size_t k = 1; k < phases.size() && k < list.size(); ++k) list[k] = phaseByte(phases[k]);
    };
    // An exclusive pedestrian phase crosses no leg of its own: the import may
    // hold it on an approach the junction lacks (the stem side of a T). Its
    // phase keeps the times the movement holds; a missing leg writes no lanes.
    if (!legExists) {
      const TMovementStaticRecord& ms = ap.MovementData[Pedestrian];
      if (IsPhaseWithin(Node, ms.PhaseNumber) && pedestrianRuns(Intersect, d)) {
        putPhaseTimes(ms, ms.PhaseNumber);
        ownedPhases.insert(ms.PhaseNumber);
      }
    }
    if (legExists) {
      lt.Phase[0] = phaseByte(ownThru);
      putSequence(lt.Phase, ap.MovementData[Through]);
      const bool namedPermitted = ll.PermPhase[0] == phaseByte(ap.MovementData[LeftTurn].PhaseNumber) &&
                                  splitLeftNamedPermitted(Intersect, cur, d);
      if (HasProtectedTurningMovement(Intersect, d) && !namedPermitted) {
        ll.Phase[0] = phaseByte(ap.MovementData[LeftTurn].PhaseNumber);
        if (!usesLeadPlusLag) putSequence(ll.Phase, ap.MovementData[LeftTurn]);
      }
      if (usesLeadPlusLag) ll.Phase[1] = phaseByte(ap.MovementData[LagLeftTurn].PhaseNumber);
      // A through without lanes of its own (an off ramp of turn lanes) runs
      // the approach's left-turn lanes: its phase is theirs. Written on the
      // through's empty lane group alone, the phase was timed in the rings
      // but no lane group named it, and the next import dropped it.
      if (!thruLanes && ownThru > 0 && ll.Phase[0] == 0 && ap.LaneGroupData[LftTrn].NumOfLanes > 0 && thruServed) {
        ll.Phase[0] = phaseByte(ownThru);
        putSequence(ll.Phase, ap.MovementData[Through]);
      }
      // Left-turn lanes that turn in their through's phase, protected with it
      // rather than permitted, hold that phase too: without it the next
      // import takes them for lanes of no phase.
      if (thruLanes && ownThru > 0 && ll.Phase[0] == 0 && ap.LaneGroupData[LftTrn].NumOfLanes > 0 &&
          ap.MovementData[LeftTurn].PhaseNumber == ownThru && !ap.ApproachWide.PermittedLeftTurn) {
        ll.Phase[0] = phaseByte(ownThru);
        putSequence(ll.Phase, ap.MovementData[Through]);
      }
      // A protected left beside its own through where nothing opposes it
      // names its own phase where the rings hold it, else (named at import)
      // its through's: written with no phase, the lanes read back as lanes
      // no phase runs, and the left lost its split.
      bool leftWithThrough = false;
      if (thruLanes && ownThru > 0 && ll.Phase[0] == 0 && ap.LaneGroupData[LftTrn].NumOfLanes > 0 && cur &&
          LeftPhaseBesideThrough(st, *cur, d)) {
        const int left = LeftPhaseWrittenBesideThrough(ArtFrame, Intersect, d);
        ll.Phase[0] = phaseByte(left ? left : ownThru);
        leftWithThrough = !left;
      }
      // Left-turn lanes read protected in the opposing through's phase (at a
      // single-point interchange the ramps' lefts run beside the other
      // ramp's through) hold that phase, neither led nor permitted: written
      // with no phase, the next read took them for lanes no phase runs and
      // the left lost its split. The phase's times are the through's.
      const int left = ap.MovementData[LeftTurn].PhaseNumber;
      if (ll.Phase[0] == 0 && ap.LaneGroupData[LftTrn].NumOfLanes > 0 && left > 0 && left == oppThru &&
          !ap.ApproachWide.PermittedLeftTurn && IsPhaseWithin(Node, left) && cur &&
          cur->ApproachData[d].ApproachWide.LeftPhaseSeq == None && cur->ApproachData[d].MovementData[LeftTurn].Split > 0) {
        ll.Phase[0] = phaseByte(left);
        leftWithThrough = true;
      }
      for (TUtdfLanesData* l : {&lt, &ll})
        if (IsByteArrayEmpty(l->DetectPhase)) l->DetectPhase = l->Phase;

      for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian}) {
        const TMovementStaticRecord& ms = ap.MovementData[m];
        const int p = ms.PhaseNumber;
        if (!IsPhaseWithin(Node, p)) continue;
        if (m == LeftTurn && (ll.Phase[0] == 0 || leftWithThrough)) continue;
        if (m == LagLeftTurn && ll.Phase[1] == 0) continue;
        if (m == Pedestrian && !pedestrianRuns(Intersect, d)) continue;
        putPhaseTimes(ms, p);
        (m == Through || m == Pedestrian ? lt : ll).LostTimeAdjust = ms.StartUpLostTime - ms.GreenExtensionTime;
        ownedPhases.insert(p);
      }
      // The later phases of a sequence that no movement runs alone have the
      // times the file gave them, or else clear as the movement does (its
      // green is their green).
      for (MovementIndex m : {Through, LeftTurn}) {
        const TMovementStaticRecord& ms = ap.MovementData[m];
        const std::vector<int> phases = MovementPhases(ms);
        for (size_t k = 1; k < phases.size(); ++k) {
          if (!IsPhaseWithin(Node, phases[k]) || ownedPhases.count(phases[k])) continue;
          TUtdfPhaseData& ph = Node.PhasingData[size_t(phases[k] - 1)];
          const size_t at = size_t(std::find(std::begin(ms.SequencePhaseNumber), std::end(ms.SequencePhaseNumber),
                                             uint8_t(phases[k])) -
                                   std::begin(ms.SequencePhaseNumber));
          if (at < 2 && ms.SequencePhase[at].Kept) {
            const TSequencePhaseStaticRecord& q = ms.SequencePhase[at];
            ph.Yellow = q.YellowTime;
            ph.AllRed = q.AllRedTime;
            ph.MinSplit = q.MinimumSplit;
            ph.MinGreen =
                q.MinimumGreen > 0 ? q.MinimumGreen : std::max(0.0f, q.MinimumSplit - q.YellowTime - q.AllRedTime);
            if (const double w = SequencePedestrianTime(q, kSequenceWalk); w >= 0) ph.Walk = float(w);
            if (const double w = SequencePedestrianTime(q, kSequenceDontWalk); w >= 0) ph.DontWalk = float(w);
          } else {
            ph.Yellow = ms.YellowTime;
            ph.AllRed = ms.AllRedTime;
          }
          if (at < 2) putActuatedSettings(ph, ms.ActuatedPhase[at + 1]);
        }
      }

      const ApproachLaneGroupIndex groups[kLaneGroupCount] = {gt, gl, gr};
      for (int k = 0; k < kLaneGroupCount; ++k) {
        TUtdfLanesData& l = Node.LaneData[groups[k]][x];
        const TLaneGroupStaticRecord& s = ap.LaneGroupData[k];
        const TLaneGroupTimingPlanRecord* v = cur ? &cur->ApproachData[d].LaneGroupData[k] : nullptr;
        l.Lanes = thruServed ? s.NumOfLanes : 0;
        l.Volume = thruServed && v ? v->Volume : 0;
        // A lane group without lanes of its own holds these factors only where
        // they differ from the program's defaults: a default is no value read.
        const bool own = s.NumOfLanes > 0;
        l.IdealFlow = own || s.IdealSaturationFlow != kDefaultSaturationFlow ? s.IdealSaturationFlow : 0;
        l.Width = s.AverageWidth;
        l.CBD = s.CentralBusinessDistrict ? 1 : 0;
        if (s.CentralBusinessDistrict) layout.CBD = 1;
        if (v) {
          l.Peds = v->ConflictingPeds;
          l.Growth = own || v->VolumeMultiplier != 1 ? roundedInt(v->VolumeMultiplier * 100.0) : 0;
          l.PHF = own || v->PeakHourFactor != 1 ? v->PeakHourFactor : 0;
          l.HeavyVehicles = roundedInt(v->HeavyVehicles);
          l.BusStops = roundedInt(v->Buses);
          l.Parking = s.ParkingLane ? roundedInt(v->ParkingManeuvers) : -1;
        } else {
          l.Parking = s.ParkingLane ? 0 : -1;
        }
        layout.LinkData[x].Grade = ap.LaneGroupData[Thru].Grade;

        // Counted volumes: one record of the mean date and time.
        if (Node.VolumeData.size() <= 1 && v) {
          if (Node.VolumeData.empty()) Node.VolumeData.emplace_back();
          TUtdfVolumeData& rec = Node.VolumeData.front();
          rec.Volume[groups[k]][x] = thruServed ? roundedInt(v->Volume * v->VolumeMultiplier) : 0;
          const double from = state.UtdfVolumeFromDate, to = state.UtdfVolumeToDate;
          rec.Date = std::floor((std::floor(from) + std::floor(to)) / 2);
          const double t1 = from - std::floor(from), t2 = to - std::floor(to);
          const double t = std::fabs(t2 - t1) <= 60.0 / 1440.0 + 1e-9 ? t1 : (t1 + t2) / 2;
          const int minutes = int(std::floor(t * 1440.0 + 0.5)) % 1440;
          rec.TimeMilitary = (minutes / 60) * 100 + minutes % 60;
          state.UtdfCountDurationMinutes = 60;
        }
      }
      lt.Shared = (ap.LaneGroupData[LftTrn].Shared ? 1 : 0) + (ap.LaneGroupData[RghtTrn].Shared ? 2 : 0);
    }

    // Link speed: the design band speed of the traffic entering this way.
    // A side street that is another artery's gets it from that artery's
    // instance, which knows the intersection before this one.
    // Where the artery begins (no neighbour upstream) the crossing artery's
    // instance holds the link entering it from that side as one of its side
    // streets (at a bend); otherwise the end's band speed outward, which
    // leads nowhere in the diagram, holds the speed entering from that leg.
    if (cur && (!cross || d == DIRight || d == DILeft)) {
      float speed = cur->ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed];
      if (d == DIRight || d == DILeft) {
        if (const IntersectionLink* up = Intersect.NextIntersect[opp]) {
          if (const TIntersectTimingPlanRecord* upPlan = planOf(*up, current))
            speed = upPlan->ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed];
        } else if (cross) {
          const ArtOrientationIndex crossAr = CompassOrientationOfRightAt(*crossRoute, *cross);
          for (DirectionIndex c : {DIInto, DIOutof})
            if (orientationOf(crossAr, c) == o)
              if (const TIntersectTimingPlanRecord* crossPlan = planOf(*cross, current))
                speed = crossPlan->ApproachData[c].ApproachWide.BandSpeed[scDesignSpeed];
        } else if (Intersect.NextIntersect[d]) {
          speed = cur->ApproachData[opp].ApproachWide.BandSpeed[scDesignSpeed];
        }
      }
      layout.LinkData[x].Speed = speed;
    }
  }

  // The lane totals and common lane data were built from the lanes before.
  Node.ResetCaches();
  GetJustTimingPlanData(Node, ArtFrame, Intersect);
}

namespace {

// The phases an instance of a signal times on its diagram in a plan.
std::set<int> phasesTimedOn(TDiagramRoute& Route, IntersectionLink& Intersect, int Plan) {
  std::set<int> out;
  const TIntersectTimingPlanRecord* plan = planOf(Intersect, Plan);
  if (!plan) return out;
  const TIntersectStaticRecord& st = Intersect.IntersectionParameters->Static;
  const double networkCycle = networkCycleOf(Plan);
  const double c = GetLocalCycleLength(Route.ArterialParameters, st, *plan, networkCycle);
  if (!(c >= 1)) return out;
  const RingTimes times = ringTimes(Route.ArterialParameters, st, *plan, c, networkCycle,
                                    partnerSplits(Intersect, Route, Plan, c, networkCycle));
  for (const auto& entry : times.phase) out.insert(entry.first);
  return out;
}

// Whether this instance writes the node's offset and reference (as its
// artery references it), or leaves them to the crossing instance.
bool offsetWrittenOnArtery(const TUtdfIntersection& Node, IntersectionLink& Intersect, IntersectionLink* cross,
                           const TIntersectTimingPlanRecord& plan, int i) {
  const auto& wide = plan.IntersectionWide;
  if (!cross) return !wide.OffsetForSideStreet;
  const TIntersectTimingPlanRecord* cp = planOf(*cross, i);
  if (cp && cp->IntersectionWide.OffsetReference == wide.OffsetReference &&
      cp->IntersectionWide.OffsetForSideStreet != wide.OffsetForSideStreet)
    return !wide.OffsetForSideStreet;
  if (ReferencesInteriorPhaseAlongArtery(Intersect)) return true;
  if (ReferencesInteriorPhaseAlongArtery(*cross)) return false;
  if (ReferencesArteryPhase(Node, Intersect)) return true;
  if (ReferencesArteryPhase(Node, *cross)) return false;
  // Ring 1 of this plan (not of the first plan: plans may phase differently).
  DirectionIndex a = DIRight, b = DIInto;
  GetRing1Approaches(Intersect.IntersectionParameters->Static, plan, a, b);
  return a == DIRight || a == DILeft;
}

// The offset, its reference phases and the event they are referenced to,
// as the approach pair of d names the plan's reference point.
void writeOffsetReference(TDiagramRoute& ArtFrame, const TIntersectStaticRecord& st,
                          const TIntersectTimingPlanRecord& plan, double networkCycle, double c, DirectionIndex d,
                          const RingTimes& times, TUtdfTimingPlan& up) {
  const ArterialRecord& arterial = ArtFrame.ArterialParameters;
  const auto& wide = plan.IntersectionWide;
  const DirectionIndex o = OppositeDirection[d];
  const auto& md = st.ApproachData[d].MovementData;
  const auto& mo = st.ApproachData[o].MovementData;
  double offset = wide.Offset * c / 100.0;
  up.ReferencePhases = TPackedByteArray{};
  const auto throughs = [&] {
    up.ReferencePhases[0] = phaseByte(md[Through].PhaseNumber);
    up.ReferencePhases[1] = phaseByte(mo[Through].PhaseNumber);
  };
  const auto nextReference = [](OffsetReferenceIndex r) {
    return r == EndThrough ? End2ndThrough : r == EndThroughWalk ? End2ndThroughWalk : End2ndThroughYellow;
  };
  const OffsetReferenceIndex r = wide.OffsetReference;
  switch (r) {
    case BeginThrough:
    case Begin2ndThrough:
      throughs();
      up.ReferenceStyle = r == BeginThrough ? BeginOfFirstPhase : BeginOfSecondPhase;
      up.ReferencedTo = r == BeginThrough ? refFirstGreen : refGreen;
      break;
    case BeginGreen: {
      up.ReferencePhases[0] = phaseByte(sequencePhase(ArtFrame, st, plan, d, false));
      up.ReferencePhases[1] = phaseByte(sequencePhase(ArtFrame, st, plan, o, false));
      up.ReferenceStyle = BeginOfPhase;
      up.ReferencedTo = refFirstGreen;
      // A leading pedestrian phase opens the street's green: the offset is
      // its start, but the phases named are those after it, which begin its
      // split later. Written as held, a reader placed the rings by that much
      // earlier on the next trip.
      SequenceOfMovements s;
      GetSequenceOfMovements(arterial, st, plan, d, s);
      if (s.size() > 1 && s[0].Movement == Pedestrian) offset += double(s[0].StageSplit) * c / 100.0;
      break;
    }
    case EndGreen:
    case EndWalk:
    case EndYellow:
      up.ReferencePhases[0] = phaseByte(sequencePhase(ArtFrame, st, plan, d, true));
      up.ReferencePhases[1] = phaseByte(sequencePhase(ArtFrame, st, plan, o, true));
      up.ReferenceStyle = EndOfPhase;
      up.ReferencedTo = r == EndYellow ? refRed : refYellow;
      break;
    case EndThrough:
    case End2ndThrough:
    case EndThroughWalk:
    case End2ndThroughWalk:
    case EndThroughYellow:
    case End2ndThroughYellow:
      throughs();
      up.ReferenceStyle = EndOfPhase;
      up.ReferencedTo = (r == EndThroughWalk || r == End2ndThroughWalk)       ? ref170
                        : (r == EndThroughYellow || r == End2ndThroughYellow) ? refRed
                                                                              : refYellow;
      if (r == EndThrough || r == EndThroughWalk || r == EndThroughYellow) {
        TIntersectTimingPlanRecord other = plan;
        other.IntersectionWide.OffsetReference = nextReference(r);
        // Moved to the other event in the frame the phases' starts are
        // written in, the splits as held: reckoned from the begin-green
        // tables, with the display's rounded splits, the offset stood off
        // the written starts and a reader placed the rings anew.
        offset += (ExactOffsetInRing(arterial, st, other, networkCycle) -
                   ExactOffsetInRing(arterial, st, plan, networkCycle)) *
                  c / 100.0;
        offset = wrapped(offset, c);
      }
      break;
    default:
      break;  // left-turn references: no reference phases
  }
  up.Offset = float(wrapped(offset, c));
  if (up.ReferenceStyle == EndOfPhase) {
    double k = BeginGreenOffset(arterial, st, plan, networkCycle, d, true) -
               BeginGreenOffset(arterial, st, plan, networkCycle, d, false);
    k = std::fmod(k, 100.0);
    if (k < 0) k += 100.0;
    up.ClearanceTime = float(k * c / 100.0);
  }
  // Unserved reference phases are dropped.
  const TPackedByteArray written = up.ReferencePhases;
  for (DirectionIndex a : {d, o}) {
    const auto& ms = st.ApproachData[a].MovementData;
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      const int p = ms[m].PhaseNumber;
      if (p <= 0) continue;
      const LaneGroupIndex g = m == Through ? Thru : LftTrn;
      const bool noLanes = st.ApproachData[a].LaneGroupData[g].NumOfLanes == 0 &&
                           !(m != Through && st.ApproachData[a].LaneGroupData[LftTrn].Shared);
      const bool unserved =
          noLanes || !servedMovement(ArtFrame, st, plan, a, m) || plan.ApproachData[a].MovementData[m].Split <= 0;
      if (!unserved) continue;
      for (uint8_t& e : up.ReferencePhases)
        if (e == phaseByte(p)) e = 0;
    }
  }
  if (up.ReferencePhases[0] == 0) {
    for (size_t k = 0; k + 1 < up.ReferencePhases.size(); ++k) up.ReferencePhases[k] = up.ReferencePhases[k + 1];
    up.ReferencePhases.back() = 0;
  }
  if (up.ReferencePhases[0] == 0) up.ReferencePhases = written;
  nameReferenceInSequence(st, plan, times, up);
}

}  // namespace

TUtdfTimingPlan OffsetReferenceAsWritten(TDiagramRoute& ArtFrame, const TIntersectStaticRecord& st,
                                         const TIntersectTimingPlanRecord& plan, double networkCycle) {
  TUtdfTimingPlan up;
  const double c = GetLocalCycleLength(ArtFrame.ArterialParameters, st, plan, networkCycle);
  if (!(c >= 1)) return up;
  const RingTimes times = ringTimes(ArtFrame.ArterialParameters, st, plan, c, networkCycle);
  writeOffsetReference(ArtFrame, st, plan, networkCycle, c, plan.IntersectionWide.OffsetForSideStreet ? DIInto : DIRight,
                       times, up);
  NormalizePhaseList(up.ReferencePhases);
  return up;
}

void GetJustTimingPlanData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect) {
  TIntersectionParameters& params = *Intersect.IntersectionParameters;
  const TIntersectStaticRecord& st = params.Static;
  const ArterialRecord& arterial = ArtFrame.ArterialParameters;
  const int plans = Doc().timingPlanCount();
  const int current = Doc().currentTimingPlanIndex();
  TUtdfUnitState& state = UtdfState();
  const QStringList names = GetUTDFTimingPlanNames();

  TDiagramRoute* crossRoute = nullptr;
  IntersectionLink* cross = nullptr;
  if (!GetPerpendicularLinkedIntersection(&ArtFrame, &Intersect, crossRoute, 0, cross) || !crossRoute) cross = nullptr;

  if (int(Node.TimingPlan.size()) < plans) Node.TimingPlan.resize(size_t(plans));
  const std::vector<IntersectionLink*> ring = controllerRingOf(Intersect, ArtFrame);
  // Where another plan places a phase the current plan does not run.
  std::map<int, PhaseTimes> placedByOtherPlans;

  for (int i = 0; i < plans && i < int(params.TimingPlan.size()); ++i) {
    const TIntersectTimingPlanRecord& plan = params.TimingPlan[size_t(i)];
    const auto& wide = plan.IntersectionWide;
    TUtdfTimingPlan& up = Node.TimingPlan[size_t(i)];
    const double networkCycle = networkCycleOf(i);

    // Whether the offset is written as this artery references it, or left
    // to the crossing instance.
    const bool useArtery = offsetWrittenOnArtery(Node, Intersect, cross, plan, i);

    up.PlanID = i < names.size() ? names[i] : QStringLiteral("DEFAULT");
    // The byte was reserved before it held the control type: a value no
    // control type has is written as pretimed, and the user is told which.
    up.ControlType = wide.ControlType <= ActdCoordinated ? ControlTypeIndex(wide.ControlType) : Pretimed;
    if (wide.ControlType > ActdCoordinated) {
      const QString line = QStringLiteral("\t%1: control type %2 in plan \"%3\".")
                               .arg(params.NameOfIntAndID())
                               .arg(int(wide.ControlType))
                               .arg(up.PlanID);
      state.UtdfControlTypeWarnings.appendOnce(line);
    }
    up.LockTimings = wide.UtdfLockTimings;
    up.Master = wide.UtdfMaster;
    up.Yield = wide.UtdfYield;
    up.Node = T8IntegerArray{};
    up.Node[0] = Node.IDNumber;
    {
      size_t k = 1;
      std::set<int32_t> listed{Node.IDNumber};
      for (IntersectionLink* p : ring) {
        const int32_t id = p->IntersectionParameters->Static.IntersectionWide.IDNumber;
        if (k >= up.Node.size() || id <= 0 || !listed.insert(id).second) continue;
        up.Node[k++] = id;
      }
    }
    UtdfIntersections().PlansChanged();

    // The intersection's own cycle. Ring sums are no measure of it: the
    // rings of an imported node need not fill 100 % (a left-turn-only ramp
    // set to lead, permitted lefts sharing the through phase).
    const double c = GetLocalCycleLength(arterial, st, plan, networkCycle);
    const double cycle = c;
    up.CycleLength = float(cycle);
    if (cycle < 1) {
      Node.LayoutData.NodeType = Bend;
      break;
    }

    // Leading phases of every plan.
    const bool actuated = state.UtdfFileFlavor == kUtdfCombinedFile &&
                          state.UtdfSplitsSource == kUtdfActuatedEffectiveGreen &&
                          (state.UtdfGreenSourcesFound & (1u << kUtdfActuatedEffectiveGreen)) != 0;
    // A node kept from an earlier export or import is written anew.
    up.LeadingPhases = TPackedByteArray{};
    for (DirectionIndex d : kAllDirections) {
      const DirectionIndex opp = OppositeDirection[d];
      const SequenceIndex oppSeq = plan.ApproachData[opp].ApproachWide.LeftPhaseSeq;
      const SequenceIndex ownSeq = plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
      const auto& ms = st.ApproachData[d].MovementData;
      if (oppSeq == Lead || oppSeq == LeadPlusLag || oppSeq == SplitLead)
        up.LeadingPhases[d] = phaseByte(st.ApproachData[opp].MovementData[LeftTurn].PhaseNumber);
      else if ((ownSeq == Lag || ownSeq == SplitLag) && ms[LeftTurn].PhaseNumber != ms[Through].PhaseNumber)
        // A left run in its own through's phase lags nothing there.
        up.LeadingPhases[d] = phaseByte(ms[Through].PhaseNumber);
    }
    const RingTimes times =
        ringTimes(arterial, st, plan, c, networkCycle, partnerSplits(Intersect, ArtFrame, i, c, networkCycle));
    // Where the written rings order a left turn against the opposing
    // through (one barrier), LD says that order: the left leads when its
    // ring runs it first, the through when the left follows it, neither when
    // they run side by side in two rings. A reader takes the lead or lag from
    // the BRP record and checks LD against it; the turn's sequence alone
    // disagreed where the walk placed a phase otherwise (a diamond's shared
    // phases, a left beside its own through).
    for (DirectionIndex d : kAllDirections) {
      const DirectionIndex opp = OppositeDirection[d];
      if (plan.ApproachData[opp].ApproachWide.LeftPhaseSeq == None) continue;
      const int left = st.ApproachData[opp].MovementData[LeftTurn].PhaseNumber;
      const int through = st.ApproachData[d].MovementData[Through].PhaseNumber;
      const auto l = times.phase.find(left), t = times.phase.find(through);
      if (left == through || l == times.phase.end() || t == times.phase.end()) continue;
      if (l->second.barrier != t->second.barrier) continue;
      if (l->second.ring != t->second.ring)
        up.LeadingPhases[d] = 0;
      else
        up.LeadingPhases[d] = phaseByte(l->second.position < t->second.position ? left : through);
    }
    for (const auto& [p, t] : times.phase) {
      if (int(up.Split.size()) < p) up.Split.resize(size_t(p), 0.0f);
      up.Split[size_t(p - 1)] = float(t.split);
      if (i != current) placedByOtherPlans.emplace(p, t);
    }
    // Ring positions and phase times of the current plan.
    if (i == current) {
      // The phases' starts are counted in the frame of the written offset:
      // where the crossing instance writes it, the phases it times start as
      // it places them, whichever diagram the export walks last.
      const std::set<int> startsOfCross =
          useArtery || !cross || !crossRoute ? std::set<int>{} : phasesTimedOn(*crossRoute, *cross, i);
      for (const auto& [p, t] : times.phase) {
        if (!IsPhaseWithin(Node, p)) continue;
        const TMovementStaticRecord& ms = st.ApproachData[t.direction].MovementData[t.movement];
        TUtdfPhaseData& ph = Node.PhasingData[size_t(p - 1)];
        ph.BarrierRingPosition = TPackedByteArray{};
        ph.BarrierRingPosition[0] = uint8_t(t.barrier);
        ph.BarrierRingPosition[1] = uint8_t(t.ring + 1);
        ph.BarrierRingPosition[2] = uint8_t(t.position);
        if (!startsOfCross.count(p)) {
          ph.PhaseStart = float(t.start);
          ph.PhaseEnd = float(wrapped(t.start + t.split, c));
        }
        // A later phase of the movement's sequence clears with its own times
        // where the movement keeps them.
        double clearance = double(ms.YellowTime) + ms.AllRedTime;
        for (size_t k = 0; k < 2; ++k)
          if (t.rest && ms.PhaseNumber != p && ms.SequencePhaseNumber[k] == p && ms.SequencePhase[k].Kept)
            clearance = double(ms.SequencePhase[k].YellowTime) + ms.SequencePhase[k].AllRedTime;
        const double g = std::max(0.0, t.split - clearance);
        if (!actuated || ph.MaxGreen <= 0 || std::fabs(g - ph.ActGreen) > 0.1) ph.MaxGreen = float(g);
        if (actuated) ph.ActGreen = float(g);
      }
      // A ring the document runs longer than the cycle cannot be written
      // as it runs; the user is told once which signal and by how much.
      for (int k = 0; k < 2; ++k) {
        double sum = 0;
        for (const auto& [p, t] : times.phase)
          if (t.ring == k) sum += t.split;
        if (sum <= c + 0.1) continue;
        // Both instances of a signal on two arteries come here: it is named once.
        state.UtdfRingWarnings.appendOnceFor(QString::number(Node.IDNumber),
                                             QStringLiteral("\t%1:").arg(params.NameOfIntAndID()) +
                                                 QStringLiteral(" ring %1 runs %2 s of phases in a %3 s cycle.")
                                                     .arg(k + 1)
                                                     .arg(QString::number(sum, 'f', 1), QString::number(c, 'f', 1)));
      }
    }

    if (i == current && !times.untimed.empty()) {
      // Phases of a sequence whose boundaries the document does not hold.
      QStringList numbers;
      for (int p : times.untimed) numbers << QString::number(p);
      const QString line = QStringLiteral("\t%1: %2 %3.")
                               .arg(params.NameOfIntAndID(),
                                    numbers.size() == 1 ? QStringLiteral("phase") : QStringLiteral("phases"),
                                    numbers.join(QStringLiteral(", ")));
      state.UtdfSequenceWarnings.appendOnce(line);
    }

    if (useArtery || !cross) writeOffsetReference(ArtFrame, st, plan, networkCycle, c, useArtery ? DIRight : DIInto, times, up);

    NormalizePhaseList(up.LeadingPhases);
    NormalizePhaseList(up.ReferencePhases);
  }
  // A phase with times that only another plan runs (a pedestrian phase or a
  // protected left of the peak plans) takes its ring code from the first
  // plan that places it: written with times and code 0, its column named no
  // ring, and a reader took the times for a phase of none. The current plan
  // gives it no start, end or green.
  for (const auto& [p, t] : placedByOtherPlans) {
    if (!IsPhaseWithin(Node, p)) continue;
    TUtdfPhaseData& ph = Node.PhasingData[size_t(p - 1)];
    if (!IsByteArrayEmpty(ph.BarrierRingPosition)) continue;
    ph.BarrierRingPosition = TPackedByteArray{};
    ph.BarrierRingPosition[0] = uint8_t(std::clamp(t.barrier, 1, 255));
    ph.BarrierRingPosition[1] = uint8_t(t.ring + 1);
    ph.BarrierRingPosition[2] = uint8_t(std::clamp(t.position, 1, 255));
    ph.PhaseStart = ph.PhaseEnd = float(kUtdfNoValue);
    ph.MaxGreen = ph.ActGreen = 0;
  }
}

int SequencePhasesTimedByNoOther(TDiagramRoute& ArtFrame, IntersectionLink& Intersect, int Plan,
                                 DirectionIndex Direction, MovementIndex Movement) {
  const TIntersectTimingPlanRecord* plan = planOf(Intersect, Plan);
  if (!plan || Direction >= kDirectionCount || Movement >= kMovementCount) return 0;
  const TIntersectStaticRecord& st = Intersect.IntersectionParameters->Static;
  RingSequences rings;
  BuildRingSequences(ArtFrame.ArterialParameters, st, *plan, rings);
  std::set<int> alone = phasesTimedAlone(st, *plan, rings);
  // Another node of the controller running a phase alone times it too.
  const double networkCycle = networkCycleOf(Plan);
  for (const auto& [q, split] : partnerSplits(
           Intersect, ArtFrame, Plan,
           GetLocalCycleLength(ArtFrame.ArterialParameters, st, *plan, networkCycle), networkCycle))
    alone.insert(q);
  const std::vector<int> phases = MovementPhases(st.ApproachData[Direction].MovementData[Movement]);
  const TMovementTimingPlanRecord& mt = plan->ApproachData[Direction].MovementData[Movement];
  int count = 0;
  for (size_t k = 0; k < phases.size(); ++k)
    count += !alone.count(phases[k]) && !(k < 2 && k + 1 < phases.size() && mt.SequenceSplit[k] > 0);
  if (count > 1 && !alone.count(phases.back()))
    for (int k = 0; k < 2; ++k)
      for (size_t s = 0; s < rings.Ring[k].size(); ++s) {
        const SequenceOfMovementsRecord& step = rings.Ring[k][s];
        if (step.Direction == Direction && step.Movement == Movement && step.SpecialCase != SCUnusedRed &&
            lastPhaseTimedByOtherRing(st, *plan, rings, k, s) > 0)
          return count - 1;
      }
  return count;
}

namespace {

// The controller's plan of the current timing plan, when it has a cycle.
const TUtdfTimingPlan* currentPlanWithCycle(const TUtdfIntersection& c) {
  const int current = Doc().currentTimingPlanIndex();
  if (current < 0 || size_t(current) >= c.TimingPlan.size()) return nullptr;
  const TUtdfTimingPlan& plan = c.TimingPlan[size_t(current)];
  return plan.CycleLength > 0 ? &plan : nullptr;
}

// The barriers of a controller that runs several nodes, from its phase
// times: a barrier falls where every ring it uses starts or ends a phase
// and none runs across. Each node's walk puts its own street in barrier 1,
// and the streets of a diamond's two nodes differ (phase 3 is the western
// node's left turn but the eastern node's ramp): the controller's rings
// are what both run together. Barrier 1 stays the one of the phase first
// in ring 1, the others follow in the cycle; positions follow the starts.
// Left as the walks wrote them when the times give fewer than two barriers.
// A moment where the rings only happen to meet is no barrier: two lead
// lefts of equal time ending together, both rings going on with the same
// street's throughs (places: where the nodes run each phase, read as the
// controller's check reads them).
void settleControllerBarriers(TUtdfIntersection& c, const ControllerPhasePlaces& places) {
  const TUtdfTimingPlan* current = currentPlanWithCycle(c);
  if (!current) return;
  const TUtdfTimingPlan& plan = *current;
  const double cycle = plan.CycleLength;
  struct Timed {
    int phase, ring;
    double start, split;
  };
  std::vector<Timed> timed;
  std::set<int> rings;
  int first = 0;
  for (size_t k = 0; k < c.PhasingData.size() && k < plan.Split.size(); ++k) {
    const TUtdfPhaseData& ph = c.PhasingData[k];
    const int ring = ph.BarrierRingPosition[1];
    if (ring <= 0 || plan.Split[k] <= 0 || !UtdfValuePresent(ph.PhaseStart)) continue;
    timed.push_back({int(k + 1), ring, std::fmod(double(ph.PhaseStart), cycle), double(plan.Split[k])});
    rings.insert(ring);
    if (ph.BarrierRingPosition[0] == 1 && ph.BarrierRingPosition[1] == 1 && ph.BarrierRingPosition[2] == 1)
      first = int(k + 1);
  }
  if (rings.size() < 2 || !first) return;
  const auto from = [cycle](double a, double b) { return std::fmod(std::fmod(b - a, cycle) + cycle, cycle); };
  const auto near = [&](double a, double b) { const double d = from(a, b); return std::min(d, cycle - d) <= 0.1; };
  std::vector<double> barriers;
  for (const Timed& t : timed) {
    const double at = t.start;
    bool every = true;
    for (int r : rings) {
      bool edge = false, across = false;
      for (const Timed& u : timed) {
        if (u.ring != r) continue;
        edge = edge || near(u.start, at) || near(u.start + u.split, at);
        const double into = from(u.start, at);
        across = across || (into > 0.1 && into < u.split - 0.1);
      }
      every = every && edge && !across;
    }
    if (every && std::none_of(barriers.begin(), barriers.end(), [&](double b) { return near(b, at); }))
      barriers.push_back(at);
  }
  if (barriers.size() > 2) {
    PhaseSpans spans;
    for (const Timed& t : timed) spans[t.phase] = {t.start * 100.0 / cycle, t.split * 100.0 / cycle};
    const std::vector<double> kept = ControllerBarrierMoments(spans, 0.1 * 100.0 / cycle, places);
    if (kept.size() >= 2)
      barriers.erase(std::remove_if(barriers.begin(), barriers.end(),
                                    [&](double b) {
                                      return std::none_of(kept.begin(), kept.end(),
                                                          [&](double k) { return near(b, k * cycle / 100.0); });
                                    }),
                     barriers.end());
  }
  if (barriers.size() < 2 || barriers.size() > 4) return;
  // Barrier 1 begins at or before the phase first in ring 1.
  const double origin = std::fmod(double(c.PhasingData[size_t(first - 1)].PhaseStart), cycle);
  std::sort(barriers.begin(), barriers.end(), [&](double a, double b) { return from(origin, a) < from(origin, b); });
  std::rotate(barriers.begin(), barriers.end() - (near(barriers.front(), origin) ? 0 : 1), barriers.end());
  const auto barrierOf = [&](double start) {
    size_t b = 0;
    for (size_t k = 0; k < barriers.size(); ++k)
      if (from(barriers[0], barriers[k]) <= sinceMoment(barriers[0], start, cycle) + 0.1) b = k;
    return b;
  };
  std::map<std::pair<size_t, int>, std::vector<std::pair<double, int>>> groups;
  for (const Timed& t : timed) {
    const size_t b = barrierOf(t.start);
    groups[{b, t.ring}].push_back({sinceMoment(barriers[b], t.start, cycle), t.phase});
  }
  for (auto& [key, members] : groups) {
    std::sort(members.begin(), members.end());
    for (size_t k = 0; k < members.size(); ++k) {
      TPackedByteArray& brp = c.PhasingData[size_t(members[k].second - 1)].BarrierRingPosition;
      brp[0] = uint8_t(key.first + 1);
      brp[2] = uint8_t(std::min<size_t>(k + 1, 255));
    }
  }
}

// The barriers of a controller of one ring that runs several nodes. Each
// node's walk puts its own street in a barrier of its own, so the barrier
// and position codes of two walks say nothing of each other; a barrier of
// the controller falls where a barrier of either walk begins (`walks`: the
// start of each barrier, from the phases at position 1) and no phase runs
// across. Barrier 1 stays the one of the phase `first` (first in the
// controller's ring before the member joined), the others follow in the
// cycle; positions follow the starts. Left as the walks wrote them when the
// controller runs another ring.
void settleOneRingBarriers(TUtdfIntersection& c, const std::vector<double>& walks, int first) {
  const TUtdfTimingPlan* current = currentPlanWithCycle(c);
  if (!current) return;
  const TUtdfTimingPlan& plan = *current;
  const double cycle = plan.CycleLength;
  struct Timed {
    int phase;
    double start, split;
  };
  if (!IsPhaseWithin(c, first) || !UtdfValuePresent(c.PhasingData[size_t(first - 1)].PhaseStart)) return;
  std::vector<Timed> timed;
  for (size_t k = 0; k < c.PhasingData.size() && k < plan.Split.size(); ++k) {
    const TUtdfPhaseData& ph = c.PhasingData[k];
    const int ring = ph.BarrierRingPosition[1];
    if (ring > 1) return;
    if (ring <= 0 || plan.Split[k] <= 0 || !UtdfValuePresent(ph.PhaseStart)) continue;
    timed.push_back({int(k + 1), std::fmod(double(ph.PhaseStart), cycle), double(plan.Split[k])});
  }
  const auto from = [cycle](double a, double b) { return std::fmod(std::fmod(b - a, cycle) + cycle, cycle); };
  const auto near = [&](double a, double b) { const double d = from(a, b); return std::min(d, cycle - d) <= 0.1; };
  std::vector<double> barriers;
  for (const double at : walks) {
    const bool across = std::any_of(timed.begin(), timed.end(), [&](const Timed& u) {
      const double into = from(u.start, at);
      return into > 0.1 && into < u.split - 0.1;
    });
    const bool edge = std::any_of(timed.begin(), timed.end(), [&](const Timed& u) { return near(u.start, at); });
    if (edge && !across && std::none_of(barriers.begin(), barriers.end(), [&](double b) { return near(b, at); }))
      barriers.push_back(std::fmod(std::fmod(at, cycle) + cycle, cycle));
  }
  const double origin = std::fmod(double(c.PhasingData[size_t(first - 1)].PhaseStart), cycle);
  if (std::none_of(barriers.begin(), barriers.end(), [&](double b) { return near(b, origin); }))
    barriers.push_back(origin);
  if (barriers.size() > 9) return;
  std::sort(barriers.begin(), barriers.end(), [&](double a, double b) { return from(origin, a) < from(origin, b); });
  const auto barrierOf = [&](double start) {
    size_t b = 0;
    for (size_t k = 0; k < barriers.size(); ++k)
      if (from(barriers[0], barriers[k]) <= sinceMoment(barriers[0], start, cycle) + 0.1) b = k;
    return b;
  };
  std::map<size_t, std::vector<std::pair<double, int>>> groups;
  for (const Timed& t : timed) {
    const size_t b = barrierOf(t.start);
    groups[b].push_back({sinceMoment(barriers[b], t.start, cycle), t.phase});
  }
  for (auto& [b, members] : groups) {
    std::sort(members.begin(), members.end());
    for (size_t k = 0; k < members.size(); ++k) {
      TPackedByteArray& brp = c.PhasingData[size_t(members[k].second - 1)].BarrierRingPosition;
      brp[0] = uint8_t(b + 1);
      brp[2] = uint8_t(std::min<size_t>(k + 1, 255));
    }
  }
}

// No two phases of a controller keep one code: a member's phase keeps the
// position its own walk gave it, which a phase of the controller may hold
// in the same barrier and ring. There the barrier and ring's positions
// follow the starts, from the start of the phase `first` (else the
// earliest); a reader takes two phases of one code for one.
void separateSharedCodes(TUtdfIntersection& c, int first) {
  const TUtdfTimingPlan* current = currentPlanWithCycle(c);
  if (!current) return;
  const TUtdfTimingPlan& plan = *current;
  const double cycle = plan.CycleLength;
  std::map<std::pair<int, int>, std::vector<size_t>> groups;
  for (size_t k = 0; k < c.PhasingData.size() && k < plan.Split.size(); ++k) {
    const TUtdfPhaseData& ph = c.PhasingData[k];
    if (ph.BarrierRingPosition[0] <= 0 || ph.BarrierRingPosition[1] <= 0 || plan.Split[k] <= 0 ||
        !UtdfValuePresent(ph.PhaseStart))
      continue;
    groups[{ph.BarrierRingPosition[0], ph.BarrierRingPosition[1]}].push_back(k);
  }
  const bool anchored = IsPhaseWithin(c, first) && UtdfValuePresent(c.PhasingData[size_t(first - 1)].PhaseStart);
  for (auto& [code, members] : groups) {
    std::set<int> positions;
    for (size_t k : members) positions.insert(c.PhasingData[k].BarrierRingPosition[2]);
    if (positions.size() == members.size()) continue;
    double origin = anchored ? double(c.PhasingData[size_t(first - 1)].PhaseStart) : 0.0;
    if (!anchored) {
      origin = double(c.PhasingData[members.front()].PhaseStart);
      for (size_t k : members) origin = std::min(origin, double(c.PhasingData[k].PhaseStart));
    }
    std::vector<std::pair<double, size_t>> order;
    for (size_t k : members) order.push_back({wrapped(double(c.PhasingData[k].PhaseStart) - origin, cycle), k});
    std::sort(order.begin(), order.end());
    for (size_t i = 0; i < order.size(); ++i)
      c.PhasingData[order[i].second].BarrierRingPosition[2] = uint8_t(std::min<size_t>(i + 1, 255));
  }
}

// A controller running several nodes whose phases never run side by side:
// each node's walk gives a street's other direction a ring of its own, idle
// while the first runs (split phases), but the controller runs one phase at
// a time, as a ring of one. Written in two rings, the next import reads a
// node's split phases of different rings as a left leading its opposite
// through. Left as they are where phases of two rings overlap, or where
// the phases do not fit in the cycle one after the other.
void runPhasesOneAtATimeInOneRing(TUtdfIntersection& c) {
  const TUtdfTimingPlan* current = currentPlanWithCycle(c);
  if (!current) return;
  const TUtdfTimingPlan& plan = *current;
  const double cycle = plan.CycleLength;
  struct Timed {
    size_t k;
    double start, split;
  };
  std::vector<Timed> timed;
  bool otherRing = false;
  double total = 0;
  for (size_t k = 0; k < c.PhasingData.size(); ++k) {
    const TUtdfPhaseData& ph = c.PhasingData[k];
    const int ring = ph.BarrierRingPosition[1];
    if (ring <= 0) continue;
    // A phase of a ring without times or split says nothing of its place.
    if (k >= plan.Split.size() || plan.Split[k] <= 0 || !UtdfValuePresent(ph.PhaseStart)) return;
    otherRing = otherRing || ring > 1;
    timed.push_back({k, std::fmod(std::fmod(double(ph.PhaseStart), cycle) + cycle, cycle), double(plan.Split[k])});
    total += double(plan.Split[k]);
  }
  if (!otherRing || total > cycle + 0.1) return;
  for (size_t i = 0; i < timed.size(); ++i)
    for (size_t j = i + 1; j < timed.size(); ++j)
      if (spansOverlap(timed[i].start, timed[i].split, timed[j].start, timed[j].split, cycle)) return;
  for (const Timed& t : timed) c.PhasingData[t.k].BarrierRingPosition[1] = 1;
}

// Where the barriers of node n's walk begin: the starts of its phases at
// position 1 of a barrier, of those in `phases`.
void addWalkBarriers(const TUtdfIntersection& n, const std::set<int>& phases, std::vector<double>& out) {
  for (int p : phases)
    if (IsPhaseWithin(n, p)) {
      const TUtdfPhaseData& ph = n.PhasingData[size_t(p - 1)];
      if (ph.BarrierRingPosition[0] > 0 && ph.BarrierRingPosition[2] == 1 && UtdfValuePresent(ph.PhaseStart))
        out.push_back(ph.PhaseStart);
    }
}

// The file named the controller's reference point by a phase another of
// its nodes runs, which the controller's own intersection holds only as the
// rings' place: the member whose own reference names that phase gives the
// controller's offset and reference, in the same master cycle. Where the
// member's reference also names a phase of the controller's own lanes (its
// street's other through), the member's phase alone is named, at its own
// start or end of green: the file's reference again, read the same way on
// the next import.
void takeReferenceOfMember(TUtdfIntersection& c, const IntersectionLink* cLink, const std::set<int>& cPhases,
                           const TUtdfIntersection& member, const IntersectionLink& Intersect) {
  if (!cLink) return;
  const auto byAnother = [](const IntersectionLink& i, size_t plan) {
    const TIntersectTimingPlanRecord* p = planOf(i, int(plan));
    return p && (p->ApproachData[DIRight].ApproachWide.RingTimePlacement & kReferenceRunByAnotherNode);
  };
  const int current = Doc().currentTimingPlanIndex();
  for (size_t i = 0; i < member.TimingPlan.size() && i < c.TimingPlan.size(); ++i) {
    const TUtdfTimingPlan& from = member.TimingPlan[i];
    if (!byAnother(*cLink, i) || byAnother(Intersect, i)) continue;
    std::vector<int> named, own;
    for (const uint8_t p : from.ReferencePhases)
      if (p > 0) {
        named.push_back(p);
        if (member.LaneCountUsingPhaseHere(p - 1) > 0 && !cPhases.count(p)) own.push_back(p);
      }
    if (own.empty()) continue;
    TUtdfTimingPlan& to = c.TimingPlan[i];
    if (own.size() == named.size()) {
      to.Offset = from.Offset;
      to.ReferencePhases = from.ReferencePhases;
      to.ReferenceStyle = from.ReferenceStyle;
      to.ReferencedTo = from.ReferencedTo;
      to.ClearanceTime = from.ClearanceTime;
      continue;
    }
    // The phase's times are those of the current plan only.
    const int p = own.front();
    if (own.size() != 1 || int(i) != current || !IsPhaseWithin(member, p) || !(from.CycleLength > 0)) continue;
    const TUtdfPhaseData& ph = member.PhasingData[size_t(p - 1)];
    if (!UtdfValuePresent(ph.PhaseStart) || !UtdfValuePresent(ph.PhaseEnd)) continue;
    double at = 0;
    switch (from.ReferencedTo) {
      case refGreen:
      case refFirstGreen:
        at = ph.PhaseStart;
        to.ReferenceStyle = BeginOfPhase;
        to.ReferencedTo = refGreen;
        break;
      case refYellow:
        at = double(ph.PhaseEnd) - ph.Yellow - ph.AllRed;
        to.ReferenceStyle = EndOfPhase;
        to.ReferencedTo = refYellow;
        break;
      case refRed:
        at = double(ph.PhaseEnd) - ph.AllRed;
        to.ReferenceStyle = EndOfPhase;
        to.ReferencedTo = refRed;
        break;
      default:
        continue;  // the end of a walk: the member's phase has no time of it here
    }
    to.Offset = float(wrapped(at, from.CycleLength));
    to.ReferencePhases = TPackedByteArray{};
    to.ReferencePhases[0] = phaseByte(p);
    // Only an end of green has a clearance after it.
    to.ClearanceTime = to.ReferenceStyle == EndOfPhase ? from.ClearanceTime : 0.0f;
  }
}

// Whether no phase of a runs while one of b does, by the current plan's
// starts and splits of controller c; false where one has no time.
bool phasesApartInTime(const TUtdfIntersection& c, const std::vector<int>& a, const std::vector<int>& b) {
  const TUtdfTimingPlan* plan = currentPlanWithCycle(c);
  if (!plan || a.empty() || b.empty()) return false;
  const double cycle = plan->CycleLength;
  const auto span = [&](int q, double& start, double& split) {
    if (!IsPhaseWithin(c, q) || size_t(q) > plan->Split.size()) return false;
    start = c.PhasingData[size_t(q - 1)].PhaseStart;
    split = plan->Split[size_t(q - 1)];
    return UtdfValuePresent(float(start)) && split > 0 && split < cycle;
  };
  for (int p : a)
    for (int q : b) {
      double s1 = 0, l1 = 0, s2 = 0, l2 = 0;
      if (!span(p, s1, l1) || !span(q, s2, l2) || spansOverlap(s1, l1, s2, l2, cycle)) return false;
    }
  return true;
}

// The rings of an intersection's current plan as they run with both
// directions of its artery served: on a one-way artery the forbidden
// direction's phases still run, idle, where the controller runs them.
RingTimes ringsWithBothWaysServed(const IntersectionLink& i) {
  const int current = Doc().currentTimingPlanIndex();
  TDiagramRoute* route = routeOf(i);
  const TIntersectTimingPlanRecord* plan = planOf(i, current);
  if (!route || !plan) return {};
  const TIntersectStaticRecord& st = i.IntersectionParameters->Static;
  const double networkCycle = networkCycleOf(current);
  const double c = GetLocalCycleLength(route->ArterialParameters, st, *plan, networkCycle);
  if (!(c > 0)) return {};
  ArterialRecord bothWays = route->ArterialParameters;
  bothWays.ArterialWide.OneWayForbiddenDirection = DIInto;
  return ringTimes(bothWays, st, *plan, c, networkCycle);
}

}  // namespace

void NameSplitLeftsOfOtherRings(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, const IntersectionLink& Intersect) {
  const TUtdfIntersection* c = Node.ControllerID > 0 ? UtdfIntersections().Find(Node.ControllerID) : nullptr;
  const TUtdfIntersection& rings = c ? *c : Node;
  const TIntersectTimingPlanRecord* cur = planOf(Intersect, Doc().currentTimingPlanIndex());
  const TIntersectStaticRecord& st = Intersect.IntersectionParameters->Static;
  const ArtOrientationIndex ar = CompassOrientationOfRightAt(ArtFrame, Intersect);
  for (DirectionIndex d : kAllDirections) {
    const TApproachStaticRecord& ap = st.ApproachData[d];
    const int left = ap.MovementData[LeftTurn].PhaseNumber;
    const int other = st.ApproachData[OppositeDirection[d]].MovementData[Through].PhaseNumber;
    if (!splitLeftNamedPermitted(Intersect, cur, d)) continue;
    const ArtOrientationIndex o = orientationOf(ar, d);
    TUtdfLanesData& ll = Node.LaneData[exportLaneGroup(Node, o, LftTrn)][entryOf(Node, o)];
    if (ll.Phase[0] != 0 || ll.PermPhase[0] != phaseByte(left)) continue;
    if (IsPhaseWithin(rings, left) && IsPhaseWithin(rings, other) && BRPOf(rings, left)[1] == BRPOf(rings, other)[1])
      continue;
    // Throughs of two rings that never run at once, at a controller of
    // several nodes, are read as split phases too.
    bool several = c && c != &Node;
    for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(&Node))
      several = several || (other && other->IDNumber != Node.IDNumber && other->IsSignalizedIntersection());
    if (several && phasesApartInTime(rings, MovementPhases(ap.MovementData[Through]),
                                     MovementPhases(st.ApproachData[OppositeDirection[d]].MovementData[Through])))
      continue;
    const std::vector<int> phases = MovementPhases(ap.MovementData[LeftTurn]);
    for (size_t k = 0; k < phases.size() && k < ll.Phase.size(); ++k) ll.Phase[k] = phaseByte(phases[k]);
    if (IsByteArrayEmpty(ll.DetectPhase)) ll.DetectPhase = ll.Phase;
  }
}

void MergePhasesIntoController(TUtdfIntersection& Node, const IntersectionLink& Intersect) {
  if (Node.ControllerID == Node.IDNumber || Node.ControllerID <= 0) return;
  TUtdfIntersection* c = UtdfIntersections().Find(Node.ControllerID);
  if (!c || c == &Node) return;
  // Only phases the controller's own intersection does not run: a phase
  // both run is the controller's, as it wrote it.
  TDiagramRoute* cRoute = nullptr;
  IntersectionLink* cLink = nullptr;
  const std::set<int> controllers =
      GetFirstIntersectWithIDNumber(c->IDNumber, cRoute, cLink) && cLink ? PhasesRunWithSplit(*cLink) : std::set<int>{};
  takeReferenceOfMember(*c, cLink, controllers, Node, Intersect);
  const int current = Doc().currentTimingPlanIndex();
  const auto splitOf = [current](const TUtdfIntersection& n, int p) {
    if (current < 0 || size_t(current) >= n.TimingPlan.size()) return 0.0;
    const std::vector<float>& split = n.TimingPlan[size_t(current)].Split;
    return p >= 1 && size_t(p) <= split.size() ? double(split[size_t(p - 1)]) : 0.0;
  };
  // A phase the controller's intersection runs but did not write: its
  // movements are of the direction a one-way diagram forbids there. The
  // controller runs it still where its rings run it with both directions
  // served; this node's phase of that number is written there, not at the
  // time this node's own ring gives it (the forbidden movements left out,
  // its later phases run early).
  const RingTimes bothWays = cLink ? ringsWithBothWaysServed(*cLink) : RingTimes{};
  std::map<int, PhaseTimes> unwritten;
  std::set<int> phases;
  for (int p : PhasesRunWithSplit(Intersect)) {
    if (!controllers.count(p)) {
      phases.insert(p);
      continue;
    }
    const bool written = IsPhaseWithin(*c, p) && c->PhasingData[size_t(p - 1)].BarrierRingPosition[1] > 0 &&
                         splitOf(*c, p) > 0;
    const auto t = bothWays.phase.find(p);
    if (written || t == bothWays.phase.end() || !(t->second.split > 0) || !IsPhaseWithin(Node, p) ||
        Node.PhasingData[size_t(p - 1)].BarrierRingPosition[1] <= 0)
      continue;
    phases.insert(p);
    unwritten[p] = t->second;
  }
  if (phases.empty()) {
    // Nothing of this node joins, but the controller's own walk may have
    // given a street's other direction a ring of its own (a one-way
    // diagram's forbidden direction leaves that ring's first street idle).
    runPhasesOneAtATimeInOneRing(*c);
    separateSharedCodes(*c, 0);
    c->CleanRingOfBRPs();
    c->ResetCaches();
    return;
  }
  // The phases the controller has (its own, those of nodes merged before)
  // keep their rings. This node's phase keeps its ring where no phase of the
  // controller runs in that ring at the same time (a diamond's two nodes
  // share one ring structure); otherwise its rings follow the controller's.
  int ringsUsed = 0;
  for (size_t k = 0; k < c->PhasingData.size(); ++k)
    if (!phases.count(int(k + 1))) ringsUsed = std::max<int>(ringsUsed, c->PhasingData[k].BarrierRingPosition[1]);
  const double cycle =
      current >= 0 && size_t(current) < c->TimingPlan.size() ? double(c->TimingPlan[size_t(current)].CycleLength) : 0.0;
  const auto overlaps = [cycle](double s1, double l1, double s2, double l2) {
    return cycle > 0 && l1 > 0 && l2 > 0 && spansOverlap(s1, l1, s2, l2, cycle);
  };
  const auto ringFreeFor = [&](int ring, int p, double start, double split) {
    for (size_t k = 0; k < c->PhasingData.size(); ++k) {
      const TUtdfPhaseData& other = c->PhasingData[k];
      if (int(k + 1) == p || other.BarrierRingPosition[1] != ring) continue;
      if (overlaps(start, split, other.PhaseStart, splitOf(*c, int(k + 1)))) return false;
    }
    return true;
  };
  const auto ringFree = [&](int ring, int p, const TUtdfPhaseData& ph) {
    return ringFreeFor(ring, p, ph.PhaseStart, splitOf(Node, p));
  };
  // The barriers each walk began, and the phase first in the controller's
  // ring, before the member's phases join.
  std::vector<double> walks;
  int first = 0;
  {
    std::set<int> own;
    for (size_t k = 0; k < c->PhasingData.size(); ++k)
      if (!phases.count(int(k + 1))) {
        own.insert(int(k + 1));
        const TPackedByteArray& brp = c->PhasingData[k].BarrierRingPosition;
        if (brp[0] == 1 && brp[1] == 1 && brp[2] == 1) first = int(k + 1);
      }
    addWalkBarriers(*c, own, walks);
    addWalkBarriers(Node, PhasesRunWithSplit(Intersect), walks);
  }
  for (int p : phases) {
    if (!IsPhaseWithin(Node, p)) continue;
    if (const auto u = unwritten.find(p); u != unwritten.end()) {
      // In the ring the controller runs it in where that ring is free then,
      // else in another of its rings free then; nowhere where none is (the
      // controller's written phases leave it no time).
      const PhaseTimes& t = u->second;
      const int rings = std::max(ringsUsed, 1);
      int ring = t.ring + 1 <= rings && ringFreeFor(t.ring + 1, p, t.start, t.split) ? t.ring + 1 : 0;
      for (int r = 1; r <= rings && ring == 0; ++r)
        if (ringFreeFor(r, p, t.start, t.split)) ring = r;
      if (ring == 0) {
        // Its lanes are served by no phase of the file: the user is told.
        QStringList& lost = UtdfState().UtdfPhasesNotWritten[c->IDNumber];
        const QString fault = QStringLiteral("phase %1 of %2 is not written: no ring of the controller is free for it")
                                  .arg(p)
                                  .arg(Intersect.IntersectionParameters->NameOfIntAndID());
        if (!lost.contains(fault)) lost << fault;
        continue;
      }
      if (c->PhasingData.size() < size_t(p)) c->PhasingData.resize(size_t(p));
      TUtdfPhaseData ph = Node.PhasingData[size_t(p - 1)];
      ph.BarrierRingPosition = TPackedByteArray{};
      ph.BarrierRingPosition[0] = uint8_t(std::clamp(t.barrier, 1, 255));
      ph.BarrierRingPosition[1] = uint8_t(ring);
      ph.BarrierRingPosition[2] = uint8_t(std::clamp(t.position, 1, 255));
      ph.PhaseStart = float(t.start);
      ph.PhaseEnd = float(wrapped(t.start + t.split, cycle));
      const double green = std::max(0.0, t.split - ph.Yellow - ph.AllRed);
      if (ph.ActGreen > 0) ph.ActGreen = float(green);
      ph.MaxGreen = float(green);
      c->PhasingData[size_t(p - 1)] = ph;
      for (size_t i = 0; i < Node.TimingPlan.size() && i < c->TimingPlan.size(); ++i) {
        const std::vector<float>& from = Node.TimingPlan[i].Split;
        std::vector<float>& to = c->TimingPlan[i].Split;
        const double split = int(i) == current ? t.split : size_t(p) <= from.size() ? double(from[size_t(p - 1)]) : 0.0;
        if (!(split > 0)) continue;
        if (to.size() < size_t(p)) to.resize(size_t(p), 0.0f);
        to[size_t(p - 1)] = float(split);
      }
      continue;
    }
    if (c->PhasingData.size() < size_t(p)) c->PhasingData.resize(size_t(p));
    TUtdfPhaseData ph = Node.PhasingData[size_t(p - 1)];
    const int own = ph.BarrierRingPosition[1];
    int ring = own + ringsUsed;
    // A ring the controller has that runs nothing at the phase's time takes
    // it before a ring of its own, which no node of the controller has.
    for (int r = 1; r <= ringsUsed && own > 0 && !ringFree(own, p, ph); ++r)
      if (r != own && ringFree(r, p, ph)) {
        ring = r;
        break;
      }
    // Beyond the controller's rings, the ring this node's own ring maps to
    // where it is free, else the lowest free one: a phase the node's other
    // ring put there first (which ring of the node runs a street follows the
    // codes read) does not push it into a ring of its own.
    if (ring > ringsUsed && !ringFree(ring, p, ph))
      for (int r = ringsUsed + 1; r <= 4; ++r)
        if (ringFree(r, p, ph)) {
          ring = r;
          break;
        }
    if (own > 0 && !ringFree(own, p, ph) && ring <= 4)
      ph.BarrierRingPosition[1] = uint8_t(ring);
    else if (own > 1 && ringsUsed == 1 && ringFree(1, p, ph))
      // A controller of one ring: the member's walk gave the phase a ring
      // of its own, but it runs beside none of the ring's phases.
      ph.BarrierRingPosition[1] = 1;
    c->PhasingData[size_t(p - 1)] = ph;
    for (size_t i = 0; i < Node.TimingPlan.size() && i < c->TimingPlan.size(); ++i) {
      const std::vector<float>& from = Node.TimingPlan[i].Split;
      std::vector<float>& to = c->TimingPlan[i].Split;
      if (size_t(p) > from.size() || from[size_t(p - 1)] <= 0) continue;
      if (to.size() < size_t(p)) to.resize(size_t(p), 0.0f);
      to[size_t(p - 1)] = from[size_t(p - 1)];
    }
  }
  runPhasesOneAtATimeInOneRing(*c);
  // Where the controller's nodes run each phase: its own intersection and
  // every node it runs.
  std::vector<NodePhaseTimings> nodes;
  const auto addNode = [&nodes, current](const IntersectionLink* link) {
    TDiagramRoute* route = link ? routeOf(*link) : nullptr;
    const TIntersectTimingPlanRecord* plan = link ? planOf(*link, current) : nullptr;
    if (route && plan)
      nodes.push_back({&route->ArterialParameters, &link->IntersectionParameters->Static, plan,
                       &link->IntersectionParameters->FileBarrier});
  };
  addNode(cLink);
  for (const auto& member : UtdfIntersections()) {
    if (!member || member.get() == c || member->ControllerID != c->IDNumber) continue;
    TDiagramRoute* route = nullptr;
    IntersectionLink* link = nullptr;
    if (GetFirstIntersectWithIDNumber(member->IDNumber, route, link)) addNode(link);
  }
  settleControllerBarriers(*c, GetControllerPhasePlaces(nodes));
  settleOneRingBarriers(*c, walks, first);
  separateSharedCodes(*c, first);
  c->CleanRingOfBRPs();
  c->ResetCaches();
}

namespace {

// Phases put into a node's rings by their times (those of legs an import
// left out): each goes into the barrier whose time holds its start, after
// the phases of its ring that start before it; where no barrier's time holds
// it, into a new barrier of its own right after the barrier before it in the
// cycle (later barriers move up by one), unless the file ran it inside its
// anchor's barrier (inAnchorsBarrier) and it runs right after (or before)
// that barrier's phases in time no other barrier holds: a one-way artery's
// forbidden direction leaves the other ring idle there, and the barrier
// lasts up to the next one all the same. The other phases keep their codes.
void placeIntoBarriers(TUtdfIntersection& Node, const TUtdfTimingPlan& cur, const std::set<int>& added,
                       const std::set<int>& inAnchorsBarrier) {
  const double cycle = cur.CycleLength;
  const auto splitIn = [&cur](int p) {
    return p >= 1 && size_t(p) <= cur.Split.size() ? double(cur.Split[size_t(p - 1)]) : 0.0;
  };
  const auto brp = [&Node](int p) -> TPackedByteArray& { return Node.PhasingData[size_t(p - 1)].BarrierRingPosition; };
  const auto startOf = [&Node](int p) { return double(Node.PhasingData[size_t(p - 1)].PhaseStart); };
  const auto timed = [&](int p) {
    return brp(p)[1] > 0 && brp(p)[0] > 0 && splitIn(p) > 0 && UtdfValuePresent(startOf(p));
  };
  const int count = int(Node.PhasingData.size());
  // The cycle from the start of barrier 1.
  int first = 0;
  for (int p = 1; p <= count; ++p)
    if (!added.count(p) && timed(p) && brp(p)[0] == 1 && brp(p)[2] == 1 && (first == 0 || brp(p)[1] < brp(first)[1]))
      first = p;
  if (first == 0 || !(cycle > 0)) return;
  const double origin = startOf(first);
  const auto at = [&](int p) {
    const double t = std::fmod(std::fmod(startOf(p) - origin, cycle) + cycle, cycle);
    return cycle - t < 0.1 ? 0.0 : t;
  };
  // A controller of one ring: a barrier marks only where its streets
  // change, and the phase stays in the barrier of the phase it follows.
  std::set<int> rings;
  for (int p = 1; p <= count; ++p)
    if (!added.count(p) && timed(p)) rings.insert(brp(p)[1]);
  std::vector<int> order(added.begin(), added.end());
  std::sort(order.begin(), order.end(), [&](int a, int b) { return at(a) < at(b); });
  std::set<int> settled;
  const auto counted = [&](int q) { return !added.count(q) || settled.count(q); };
  for (const int p : order) {
    const double t = at(p);
    const int ring = brp(p)[1];
    std::map<int, std::pair<double, double>> spans;
    for (int q = 1; q <= count; ++q) {
      if (q == p || !timed(q) || !counted(q)) continue;
      const double lo = at(q), hi = lo + splitIn(q);
      const auto it = spans.find(brp(q)[0]);
      if (it == spans.end())
        spans[brp(q)[0]] = {lo, hi};
      else
        it->second = {std::min(it->second.first, lo), std::max(it->second.second, hi)};
    }
    int barrier = rings.size() == 1 ? brp(p)[0] : 0;
    for (const auto& [b, span] : spans)
      if (barrier == 0 && span.first - 0.1 <= t && t < span.second - 0.1) barrier = b;
    if (barrier == 0 && inAnchorsBarrier.count(p)) {
      const auto own = spans.find(brp(p)[0]);
      // Right after that barrier's phases, or (one run before its anchor)
      // right before them.
      bool clear = own != spans.end() &&
                   (own->second.second <= t + 0.1 || t + splitIn(p) <= own->second.first + 0.1);
      for (const auto& [b, span] : spans)
        if (b != brp(p)[0] && span.first < t + splitIn(p) - 0.1 && t < span.second - 0.1) clear = false;
      if (clear) barrier = brp(p)[0];
    }
    if (barrier > 0) {
      int position = 1;
      for (int q = 1; q <= count; ++q)
        if (q != p && timed(q) && counted(q) && brp(q)[0] == barrier && brp(q)[1] == ring && at(q) < t) ++position;
      for (int q = 1; q <= count; ++q)
        if (q != p && brp(q)[0] == barrier && brp(q)[1] == ring && brp(q)[2] >= position && counted(q))
          brp(q)[2] = uint8_t(std::min(brp(q)[2] + 1, 255));
      brp(p)[0] = uint8_t(barrier);
      brp(p)[2] = uint8_t(position);
    } else {
      int before = 0;
      for (const auto& [b, span] : spans)
        if (span.second <= t + 0.1) before = std::max(before, b);
      for (int q = 1; q <= count; ++q)
        if (q != p && brp(q)[0] > before && counted(q)) brp(q)[0] = uint8_t(std::min(brp(q)[0] + 1, 255));
      brp(p)[0] = uint8_t(before + 1);
      brp(p)[2] = 1;
    }
    settled.insert(p);
  }
}

// The lane group that names a phase of left-out legs in the export: a lane
// group of the first direction the node's mapping leaves out (no lanes, no
// vehicles written there) that names it already or has room for it
// (through first).
std::optional<std::pair<ApproachDirectionIndex, ApproachLaneGroupIndex>> laneGroupForLeftOutPhase(
    const TUtdfIntersection& Node, int p) {
  const auto free = [&Node](int x) {
    const auto d = ApproachDirectionIndex(x);
    for (ArtOrientationIndex o : {North, South, East, West}) {
      const ApproachDirectionIndex m = MappedDirection(Node, o);
      if (m == d || OppositeApproachDirection[m] == d) return false;
    }
    for (size_t g = 0; g < kApproachLaneGroupCount; ++g)
      if (Node.LaneData[g][d].Lanes > 0 || Node.LaneData[g][d].Volume > 0) return false;
    return true;
  };
  for (int x = 0; x < kApproachDirectionCount; ++x) {
    if (!free(x)) continue;
    for (int g = 0; g < kApproachLaneGroupCount; ++g) {
      const auto group = ApproachLaneGroupIndex((int(ALThrough) + g) % kApproachLaneGroupCount);
      const TPackedByteArray& named = Node.LaneData[group][ApproachDirectionIndex(x)].Phase;
      if (ByteArrayContains(uint8_t(p), named) || std::find(named.begin(), named.end(), 0) != named.end())
        return std::pair{ApproachDirectionIndex(x), group};
    }
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Whether the node's controller runs other nodes too (the node is its
// member, or runs members of its own). A node listed that is no signal
// runs none of its phases and does not count.
bool controllerRunsOtherNodes(const TUtdfIntersection& Node) {
  if (Node.ControllerID > 0 && Node.ControllerID != Node.IDNumber) return true;
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(&Node))
    if (other != &Node && other->IDNumber != Node.IDNumber && other->IsSignalizedIntersection()) return true;
  return false;
}

// The time and place of an anchor phase the export wrote none for.
struct AnchorTime {
  double start = 0, split = 0;  // seconds, in the frame of C's written phases
  std::array<uint8_t, 3> brp{};
};

// The anchors of Node's kept phases that C's rings hold no time for because
// the diagram does not serve their movements (the direction a one-way
// artery forbids). The controller runs them still, between the phases of
// their ring that the plan (both directions served) puts before and after
// them; those are written, and the kept phases keep their places there:
// one that ran right after its anchor ends where the next phase of the ring
// begins, one right before it starts where the phase before it ends. The
// anchor holds what time is left between.
std::map<int, AnchorTime> unwrittenAnchors(const TUtdfIntersection& C, const IntersectionLink& Intersect,
                                           const std::vector<TLeftOutPhaseRecord>& kept) {
  std::map<int, AnchorTime> out;
  const int current = Doc().currentTimingPlanIndex();
  TDiagramRoute* route = routeOf(Intersect);
  const TIntersectTimingPlanRecord* plan = planOf(Intersect, current);
  if (!route || !plan || current < 0 || size_t(current) >= C.TimingPlan.size() ||
      !route->ArterialParameters.ArterialWide.isOneWay())
    return out;
  const TUtdfTimingPlan& cur = C.TimingPlan[size_t(current)];
  const double cycle = cur.CycleLength;
  const TIntersectStaticRecord& st = Intersect.IntersectionParameters->Static;
  const double networkCycle = networkCycleOf(current);
  const double c = GetLocalCycleLength(route->ArterialParameters, st, *plan, networkCycle);
  if (!(cycle > 0) || std::fabs(c - cycle) > 0.05) return out;
  const auto splitOf = [&cur](int q) {
    return q >= 1 && size_t(q) <= cur.Split.size() ? double(cur.Split[size_t(q - 1)]) : 0.0;
  };
  const auto written = [&](int q) {
    if (!IsPhaseWithin(C, q) || !(splitOf(q) > 0)) return false;
    const TUtdfPhaseData& ph = C.PhasingData[size_t(q - 1)];
    return ph.BarrierRingPosition[1] > 0 && UtdfValuePresent(ph.PhaseStart);
  };
  ArterialRecord bothWays = route->ArterialParameters;
  bothWays.ArterialWide.OneWayForbiddenDirection = DIInto;
  const RingTimes times = ringTimes(bothWays, st, *plan, c, networkCycle);
  std::set<int> leftOut;
  for (const TLeftOutPhaseRecord& k : kept) leftOut.insert(k.PhaseNumber);
  const auto keptSplit = [cycle](const TLeftOutPhaseRecord& k) {
    return std::isfinite(k.Split) ? std::clamp(double(k.Split), 0.0, 100.0) * cycle / 100.0 : 0.0;
  };
  for (const TLeftOutPhaseRecord& k : kept) {
    const int a = k.Anchor;
    const auto t = times.phase.find(a);
    // One the file put in a barrier of left-out legs alone has its place there.
    if (k.Barrier >= 2 || a == 0 || leftOut.count(a) || out.count(a) || written(a) || t == times.phase.end() ||
        t->second.rest || !(t->second.split > 0))
      continue;
    const PhaseTimes& anchor = t->second;
    // The written phases of its ring nearest after and before it.
    int next = 0, previous = 0;
    double toNext = cycle, fromPrevious = cycle;
    for (const auto& [q, o] : times.phase) {
      if (q == a || o.ring != anchor.ring || leftOut.count(q) || !written(q)) continue;
      const double n = wrapped(o.start - (anchor.start + anchor.split), cycle);
      const double p = wrapped(anchor.start - (o.start + o.split), cycle);
      if (n < toNext) toNext = n, next = q;
      if (p < fromPrevious) fromPrevious = p, previous = q;
    }
    if (next == 0 || previous == 0) continue;
    const TUtdfPhaseData& n = C.PhasingData[size_t(next - 1)];
    const TUtdfPhaseData& p = C.PhasingData[size_t(previous - 1)];
    if (n.BarrierRingPosition[1] != p.BarrierRingPosition[1]) continue;
    double before = 0, after = 0;
    for (const TLeftOutPhaseRecord& o : kept)
      if (o.Anchor == a && o.Barrier < 2) (o.Flags & kLeftOutPhaseBeforeAnchor ? before : after) += keptSplit(o);
    const double from = double(p.PhaseStart) + splitOf(previous);
    const double gap = wrapped(double(n.PhaseStart) - from, cycle);
    AnchorTime at;
    at.start = wrapped(from + before, cycle);
    // No time left for the anchor: the kept phases still take their places,
    // and a ring they then overrun is the export's warning to give.
    at.split = std::max(gap - before - after, 0.01);
    if (gap - before - after < 0) at.start = wrapped(double(n.PhaseStart) - after - at.split, cycle);
    at.brp = {uint8_t(std::clamp(anchor.barrier, 1, 255)), n.BarrierRingPosition[1],
              uint8_t(std::clamp(anchor.position, 1, 255))};
    out[a] = at;
  }
  return out;
}

// The phases of Node's legs left out, into the rings of its controller C
// (Node itself when it runs no other node), in time C's rings leave free;
// own: the phases the movements of C's nodes run; unwritten: the anchors C
// holds no time for, with the time the plan gives them.
void writeLeftOutPhasesInto(TUtdfIntersection& Node, TUtdfIntersection& C, const std::set<int>& own,
                            const std::vector<TLeftOutPhaseRecord>& kept,
                            const std::map<int, AnchorTime>& unwritten) {
  const int current = Doc().currentTimingPlanIndex();
  if (current < 0 || size_t(current) >= C.TimingPlan.size()) return;
  std::set<int> leftOut;
  for (const TLeftOutPhaseRecord& k : kept)
    if (k.PhaseNumber != 0 && !own.count(k.PhaseNumber)) leftOut.insert(k.PhaseNumber);
  if (leftOut.empty()) return;
  // What an earlier visit of the intersection (on its other artery) wrote.
  for (const int p : leftOut) {
    if (IsPhaseWithin(C, p)) C.PhasingData[size_t(p - 1)] = TUtdfPhaseData{};
    for (TUtdfTimingPlan& plan : C.TimingPlan)
      if (size_t(p) <= plan.Split.size()) plan.Split[size_t(p - 1)] = 0.0f;
  }
  const TUtdfTimingPlan& cur = C.TimingPlan[size_t(current)];
  const double cycle = cur.CycleLength;
  if (!(cycle > 0)) return;
  const TUtdfUnitState& state = UtdfState();
  const bool actuated = state.UtdfFileFlavor == kUtdfCombinedFile &&
                        state.UtdfSplitsSource == kUtdfActuatedEffectiveGreen &&
                        (state.UtdfGreenSourcesFound & (1u << kUtdfActuatedEffectiveGreen)) != 0;
  const auto splitIn = [](const TUtdfTimingPlan& plan, int p) {
    return p >= 1 && size_t(p) <= plan.Split.size() ? double(plan.Split[size_t(p - 1)]) : 0.0;
  };
  std::set<int> placed;
  // Each plan: the phase's own split. It keeps its time whatever the
  // streets' phases do: a ring that no longer leaves it room is the
  // export's warning to give, not a phase cut short or dropped.
  const auto splitsOf = [&C](const TLeftOutPhaseRecord& k) {
    std::vector<float> split(C.TimingPlan.size(), 0.0f);
    for (size_t i = 0; i < C.TimingPlan.size(); ++i) {
      const TUtdfTimingPlan& plan = C.TimingPlan[i];
      if (!(plan.CycleLength > 0)) continue;
      const double s = std::min(double(k.Split) * plan.CycleLength / 100.0, double(plan.CycleLength));
      if (s >= 0.05) split[i] = float(s);
    }
    return split;
  };
  // Writes phase k.PhaseNumber from start with barrier, ring and position brp.
  const auto write = [&](const TLeftOutPhaseRecord& k, const std::vector<float>& split, double start,
                         const std::array<uint8_t, 3>& brp) {
    const int p = k.PhaseNumber;
    const double s = split[size_t(current)];
    const auto lanes = laneGroupForLeftOutPhase(Node, p);
    if (!lanes) return;
    if (C.PhasingData.size() < size_t(p)) C.PhasingData.resize(size_t(p));
    TUtdfPhaseData& ph = C.PhasingData[size_t(p - 1)];
    ph = TUtdfPhaseData{};
    for (size_t j = 0; j < brp.size(); ++j) ph.BarrierRingPosition[j] = brp[j];
    ph.PhaseStart = float(start);
    ph.PhaseEnd = float(wrapped(start + s, cycle));
    ph.Walk = k.WalkTime;
    ph.DontWalk = k.FlashingDontWalkTime;
    ph.Yellow = k.YellowTime;
    ph.AllRed = k.AllRedTime;
    ph.MinSplit = k.MinimumSplit;
    ph.MinGreen = k.MinimumGreen > 0 ? k.MinimumGreen : std::max(0.0f, k.MinimumSplit - k.YellowTime - k.AllRedTime);
    putActuatedSettings(ph, k.ActuatedPhase);
    const double g = std::max(0.0, s - k.YellowTime - k.AllRedTime);
    ph.MaxGreen = float(g);
    if (actuated) ph.ActGreen = float(g);
    for (size_t i = 0; i < C.TimingPlan.size(); ++i) {
      if (!(split[i] > 0)) continue;
      std::vector<float>& to = C.TimingPlan[i].Split;
      if (to.size() < size_t(p)) to.resize(size_t(p), 0.0f);
      to[size_t(p - 1)] = split[i];
    }
    // Its lane group names it, without lanes: a read of the export knows
    // it for a left-out leg's phase, not a pedestrian phase.
    const auto [x, lg] = *lanes;
    TPackedByteArray& named = Node.LaneData[lg][x].Phase;
    if (!ByteArrayContains(uint8_t(p), named))
      for (uint8_t& slot : named)
        if (slot == 0) {
          slot = uint8_t(p);
          break;
        }
    Node.LeftOutLegPhaseLanes |= uint64_t(1) << (int(lg) * kApproachDirectionCount + int(x));
    placed.insert(p);
  };
  // A phase kept after another kept phase waits for it.
  for (size_t pass = 0; pass < kept.size(); ++pass)
    for (const TLeftOutPhaseRecord& k : kept) {
      const int p = k.PhaseNumber, a = k.Anchor;
      const auto other = k.Barrier < 2 ? unwritten.find(a) : unwritten.end();
      if (!leftOut.count(p) || placed.count(p) || (!IsPhaseWithin(C, a) && other == unwritten.end()) || a == p)
        continue;
      if (leftOut.count(a) && !placed.count(a)) continue;
      TUtdfPhaseData anchor = IsPhaseWithin(C, a) ? C.PhasingData[size_t(a - 1)] : TUtdfPhaseData{};
      double anchorSplit = splitIn(cur, a);
      if ((anchor.BarrierRingPosition[1] <= 0 || !(anchorSplit > 0) || !UtdfValuePresent(anchor.PhaseStart)) &&
          other != unwritten.end()) {
        anchor = TUtdfPhaseData{};
        for (size_t j = 0; j < other->second.brp.size(); ++j) anchor.BarrierRingPosition[j] = other->second.brp[j];
        anchor.PhaseStart = float(other->second.start);
        anchorSplit = other->second.split;
      }
      const int ring = anchor.BarrierRingPosition[1];
      if (ring <= 0 || !(anchorSplit > 0) || !UtdfValuePresent(anchor.PhaseStart)) continue;
      const std::vector<float> split = splitsOf(k);
      const double s = split[size_t(current)];
      if (!(s > 0)) continue;
      const bool before = k.Flags & kLeftOutPhaseBeforeAnchor;
      // Its place: at the barrier its anchor's phases run up to (or from),
      // where the other ring may run longer than the anchor's ring; one the
      // file ran inside its anchor's barrier runs right beside its anchor,
      // before the other ring reaches that barrier.
      const bool inAnchorsBarrier = k.Barrier == 1;
      const double anchorEnd = double(anchor.PhaseStart) + anchorSplit;
      // A phase of the anchor's ring right beside it holds it inside the
      // barrier instead.
      double later = 0, earlier = 0;
      bool followed = false, preceded = false;
      const auto meet = [cycle](double x, double y) {
        const double d = std::fmod(std::fmod(x - y, cycle) + cycle, cycle);
        return std::min(d, cycle - d) <= 0.15;
      };
      struct Beside {
        int ring;
        double start, split;
      };
      std::vector<Beside> others;  // the other rings' phases of the anchor's barrier
      for (size_t q = 1; q <= C.PhasingData.size(); ++q) {
        const TUtdfPhaseData& o = C.PhasingData[q - 1];
        const double l = splitIn(cur, int(q));
        if (int(q) == p || int(q) == a || leftOut.count(int(q)) ||
            o.BarrierRingPosition[0] != anchor.BarrierRingPosition[0] || !(l > 0) || !UtdfValuePresent(o.PhaseStart))
          continue;
        if (o.BarrierRingPosition[1] == ring) {
          followed = followed || meet(o.PhaseStart, anchorEnd);
          preceded = preceded || meet(double(o.PhaseStart) + l, anchor.PhaseStart);
          continue;
        }
        others.push_back({o.BarrierRingPosition[1], double(o.PhaseStart), l});
      }
      // Only the phase that ends another ring's part of the barrier tells
      // where that ring leaves the barrier, and only the one that starts it
      // where that ring reaches it: in a barrier longer than half the cycle
      // an earlier phase of that ring would read as ending after the
      // anchor, a later one as starting before it.
      for (const Beside& o : others) {
        bool next = false, previous = false;
        for (const Beside& x : others) {
          if (&x == &o || x.ring != o.ring) continue;
          next = next || meet(x.start, o.start + o.split);
          previous = previous || meet(x.start + x.split, o.start);
        }
        const double fromEnd = std::fmod(std::fmod(o.start + o.split - anchorEnd, cycle) + cycle, cycle);
        const double toStart = std::fmod(std::fmod(double(anchor.PhaseStart) - o.start, cycle) + cycle, cycle);
        if (!next && fromEnd < cycle / 2) later = std::max(later, fromEnd);
        if (!previous && toStart < cycle / 2) earlier = std::max(earlier, toStart);
      }
      const double start = wrapped(before ? anchor.PhaseStart - (preceded || inAnchorsBarrier ? 0.0 : earlier) - s
                                          : anchorEnd + (followed || inAnchorsBarrier ? 0.0 : later),
                                   cycle);
      write(k, split, start,
            {anchor.BarrierRingPosition[0], uint8_t(ring),
             uint8_t(std::clamp(anchor.BarrierRingPosition[2] + (before ? 0 : 1), 1, 255))});
    }
  // One whose anchor runs nothing (the direction a one-way artery forbids)
  // and that the file put in a barrier of left-out legs alone runs there
  // still: it starts (or ends) with a phase written in that barrier, in the
  // ring the file numbers beside that phase's.
  const auto ownBarrier = [](const TLeftOutPhaseRecord& k) {
    return k.Barrier >= 2 ? int(k.Barrier) : 0;
  };
  for (const TLeftOutPhaseRecord& k : kept) {
    if (!leftOut.count(k.PhaseNumber) || placed.count(k.PhaseNumber) || !ownBarrier(k) || k.Ring == 0) continue;
    const bool before = k.Flags & kLeftOutPhaseBeforeAnchor;
    const TLeftOutPhaseRecord* beside = nullptr;
    for (const TLeftOutPhaseRecord& o : kept)
      if (placed.count(o.PhaseNumber) && ownBarrier(o) == ownBarrier(k) && o.Ring != 0 &&
          (!beside || bool(o.Flags & kLeftOutPhaseBeforeAnchor) == before))
        beside = &o;
    if (!beside) continue;
    const TUtdfPhaseData b = C.PhasingData[size_t(beside->PhaseNumber - 1)];
    const int bRing = b.BarrierRingPosition[1];
    if (bRing != 1 && bRing != 2) continue;
    const std::vector<float> split = splitsOf(k);
    const double s = split[size_t(current)];
    if (!(s > 0)) continue;
    const double start = wrapped(before ? double(b.PhaseStart) + splitIn(cur, beside->PhaseNumber) - s : b.PhaseStart, cycle);
    write(k, split, start,
          {b.BarrierRingPosition[0], uint8_t(beside->Ring == k.Ring ? bRing : 3 - bRing), b.BarrierRingPosition[2]});
  }
  if (placed.empty()) return;
  std::set<int> inAnchorsBarrier;
  for (const TLeftOutPhaseRecord& k : kept)
    if (placed.count(k.PhaseNumber) && k.Barrier < 2) inAnchorsBarrier.insert(k.PhaseNumber);
  placeIntoBarriers(C, cur, placed, inAnchorsBarrier);
  C.CleanRingOfBRPs();
  C.ResetCaches();
  Node.ResetCaches();
}

}  // namespace

void WritePhasesOfLegsLeftOut(TUtdfIntersection& Node, const IntersectionLink& Intersect) {
  const std::vector<TLeftOutPhaseRecord>& kept = Intersect.IntersectionParameters->LeftOutPhase;
  // A controller of several nodes takes them once its members' phases
  // joined its rings.
  if (kept.empty() || controllerRunsOtherNodes(Node)) return;
  // A number the intersection's movements run now is theirs.
  writeLeftOutPhasesInto(Node, Node, PhasesRunWithSplit(Intersect), kept, unwrittenAnchors(Node, Intersect, kept));
}

void WriteControllerPhasesOfLegsLeftOut(TUtdfIntersection& Node, const IntersectionLink& Intersect) {
  const std::vector<TLeftOutPhaseRecord>& kept = Intersect.IntersectionParameters->LeftOutPhase;
  if (kept.empty() || !controllerRunsOtherNodes(Node)) return;
  TUtdfIntersection* c = Node.GetControllingIntersection();
  if (!c) return;
  // A number a movement of any of the controller's nodes runs is theirs.
  std::set<int> own = PhasesRunWithSplit(Intersect);
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(c)) {
    TDiagramRoute* route = nullptr;
    IntersectionLink* link = nullptr;
    if (other != &Node && GetFirstIntersectWithIDNumber(other->IDNumber, route, link) && link)
      own.merge(PhasesRunWithSplit(*link));
  }
  writeLeftOutPhasesInto(Node, *c, own, kept, unwrittenAnchors(*c, Intersect, kept));
}

std::vector<IntersectionLink*> ControllerInstancesOf(IntersectionLink& Intersect, TDiagramRoute& ArtFrame) {
  return controllerRingOf(Intersect, ArtFrame);
}

void SettleSequenceBarrierMarks(ControllerBarriersWritten Written) {
  const int current = Doc().currentTimingPlanIndex();
  const double networkCycle = networkCycleOf(current);
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute& route = *Diagrams().At(d);
    for (IntersectionLink* i = route.FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectTimingPlanRecord* plan = planOf(*i, current);
      TIntersectStaticRecord& st = i->IntersectionParameters->Static;
      if (!plan) continue;
      // The marked phases, each with the phase its lanes run right before.
      struct Mark {
        uint8_t* kept;
        int before, phase;
      };
      std::vector<Mark> marks;
      for (DirectionIndex a : kAllDirections)
        for (int m = 0; m < kMovementCount; ++m) {
          TMovementStaticRecord& ms = st.ApproachData[a].MovementData[m];
          for (size_t k = 0; k < 2; ++k)
            if (ms.SequencePhase[k].Kept & kSequencePhaseNextBarrier)
              marks.push_back({&ms.SequencePhase[k].Kept, k == 0 ? int(ms.PhaseNumber) : int(ms.SequencePhaseNumber[k - 1]),
                               int(ms.SequencePhaseNumber[k])});
        }
      if (marks.empty()) continue;
      const double c = GetLocalCycleLength(route.ArterialParameters, st, *plan, networkCycle);
      if (!(c > 0)) continue;
      // A controller of several nodes writes the barriers of all their
      // phases together: one node's walk may place two phases in one
      // barrier that the controller writes apart whatever the mark says.
      bool several = false;
      if (Written)
        for (const IntersectionLink* p : controllerRingOf(*i, route))
          several =
              several || p->IntersectionParameters->Static.IntersectionWide.IDNumber != st.IntersectionWide.IDNumber;
      const std::map<int, double> partners =
          several ? std::map<int, double>{} : partnerSplits(*i, route, current, c, networkCycle);
      const auto barriers = [&]() {
        if (several) return Written(route, *i);
        std::map<int, int> out;
        for (const auto& [p, t] : ringTimes(route.ArterialParameters, st, *plan, c, networkCycle, partners).phase)
          out[p] = t.barrier;
        return out;
      };
      const std::map<int, int> with = barriers();
      for (const Mark& m : marks) *m.kept &= uint8_t(~kSequencePhaseNextBarrier);
      const std::map<int, int> without = barriers();
      const auto apart = [](const std::map<int, int>& t, int a, int b) {
        const auto x = t.find(a), y = t.find(b);
        return x != t.end() && y != t.end() && x->second != y->second;
      };
      for (const Mark& m : marks)
        if (!apart(without, m.before, m.phase) && apart(with, m.before, m.phase)) *m.kept |= kSequencePhaseNextBarrier;
    }
  }
}

namespace {

// Whether the last read gave the file's own controller timings of one plan
// to hold the export to: a diagram text file's UTDF file is the document's
// own export, not a file's own to hold.
bool fileTimingsToHold() {
  const TUtdfUnitState& state = UtdfState();
  return !state.UtdfReadForDiagramText && state.UtdfCommonTimingPlanIDs.size() <= 1;
}

// The index of that one plan at a node whose phasings this file gave, or -1.
int filePlanOf(const TUtdfIntersection& n) {
  if (!(n.FileTableLoaded & TableBit(IsPhasingsTableLoaded))) return -1;
  const QStringList& ids = UtdfState().UtdfCommonTimingPlanIDs;
  const int plan = ids.isEmpty() ? 0 : n.GetTimingPlanWithID(ids.front(), false);
  return plan >= 0 && size_t(plan) < n.TimingPlan.size() ? plan : -1;
}

}  // namespace

std::map<int32_t, TFileRingCodes> FileRingCodesOfControllers() {
  std::map<int32_t, TFileRingCodes> out;
  // A diagram text file's UTDF file holds the codes the document ran as
  // well: they are kept from it as from any file.
  if (UtdfState().UtdfCommonTimingPlanIDs.size() > 1) return out;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection()) continue;
    const TUtdfIntersection* c = n->GetControllingIntersection();
    const int plan = c ? filePlanOf(*c) : -1;
    if (plan < 0) continue;
    TFileRingCodes codes;
    codes.SeveralNodes = c != n.get();
    // A listed node the file has as no signal runs none of the phases.
    for (const int32_t id : c->TimingPlan[size_t(plan)].Node)
      if (id > 0 && id != c->IDNumber) {
        const TUtdfIntersection* listed = UtdfIntersections().Find(id);
        codes.SeveralNodes = codes.SeveralNodes || !listed || listed->IsSignalizedIntersection();
      }
    for (size_t k = 0; k < c->PhasingData.size(); ++k) {
      const TPackedByteArray& brp = c->PhasingData[k].BarrierRingPosition;
      bool skipped = false;
      if (brp[0] == 0 || brp[1] == 0 || !(c->GetSplit(plan, int(k), skipped) > 0)) continue;
      codes.Phase[int(k + 1)] = {brp[0], brp[1], brp[2]};
    }
    if (!codes.Phase.empty()) out[n->IDNumber] = std::move(codes);
  }
  return out;
}

void SettleFileRingSides(const std::map<int32_t, TFileRingCodes>& File) {
  if (File.empty()) return;
  const int current = Doc().currentTimingPlanIndex();
  const double networkCycle = networkCycleOf(current);
  const auto sameCodes = [](const RingTimes& a, const RingTimes& b) {
    return std::equal(a.phase.begin(), a.phase.end(), b.phase.begin(), b.phase.end(), [](const auto& x, const auto& y) {
      return x.first == y.first && x.second.ring == y.second.ring && x.second.barrier == y.second.barrier &&
             x.second.position == y.second.position;
    });
  };
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute& route = *Diagrams().At(d);
    for (IntersectionLink* i = route.FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      TIntersectStaticRecord& st = i->IntersectionParameters->Static;
      std::vector<TIntersectTimingPlanRecord>& plans = i->IntersectionParameters->TimingPlan;
      const auto file = File.find(st.IntersectionWide.IDNumber);
      if (file == File.end() || current < 0 || size_t(current) >= plans.size()) continue;
      const std::map<int, TFileRingCode>& codes = file->second.Phase;
      TIntersectTimingPlanRecord& plan = plans[size_t(current)];
      uint8_t& first = plan.ApproachData[DIRight].ApproachWide.RingTimePlacement;
      uint8_t& cross = plan.ApproachData[DIInto].ApproachWide.RingTimePlacement;
      first &= uint8_t(~(kControllerRunsOneRing | kControllerRunsOneBarrier | kStreetInOtherRings));
      cross &= uint8_t(~kStreetInOtherRings);
      const double c = GetLocalCycleLength(route.ArterialParameters, st, plan, networkCycle);
      if (!(c > 0)) continue;
      const std::map<int, double> partners = partnerSplits(*i, route, current, c, networkCycle);
      // The rings the walk gives, against the file's.
      const RingTimes walk = ringTimes(route.ArterialParameters, st, plan, c, networkCycle, partners);
      std::set<int> rings, barriers;
      for (const auto& [p, code] : codes) rings.insert(code.Ring), barriers.insert(code.Barrier);
      uint8_t firstBits = 0, crossBits = 0;
      if (rings == std::set<int>{1}) {
        // A controller of several nodes of one ring: each member's phases
        // join its ring where they fit, and its barriers come from the walks.
        if (!file->second.SeveralNodes)
          firstBits = barriers.size() == 1 ? kControllerRunsOneRing | kControllerRunsOneBarrier : kControllerRunsOneRing;
      } else {
        // Each street's phases, in the walk's ring or the other one. A node
        // run by another node's controller may run rings beyond those of the
        // controller's own lanes (the export writes a phase that runs beside
        // them there): the first of those is the node's first ring.
        int base = 0;
        if (file->second.SeveralNodes)
          if (const TUtdfIntersection* n = UtdfIntersections().Find(st.IntersectionWide.IDNumber))
            if (const TUtdfIntersection* ctl = n->GetControllingIntersection(); ctl && ctl != n)
              for (int q = 1; q <= int(ctl->PhasingData.size()) && q <= 255; ++q)
                if (ctl->LaneCountUsingPhaseHere(q - 1) > 0) base = std::max(base, int(BRPOf(*ctl, q)[1]));
        int agree[2] = {0, 0}, differ[2] = {0, 0};
        for (const auto& [p, t] : walk.phase) {
          const auto code = codes.find(p);
          if (code == codes.end() || !(t.split > 0.05)) continue;
          const int ring = code->second.Ring > base ? code->second.Ring - base : code->second.Ring;
          if (ring < 1 || ring > 2) continue;
          const int street = t.direction == DIRight || t.direction == DILeft ? 0 : 1;
          ++(ring - 1 == t.ring ? agree : differ)[street];
        }
        if (differ[0] > 0 && agree[0] == 0) firstBits |= kStreetInOtherRings;
        if (differ[1] > 0 && agree[1] == 0) crossBits |= kStreetInOtherRings;
      }
      if (!firstBits && !crossBits) continue;
      first |= firstBits;
      cross |= crossBits;
      // Only bits that change what the export writes are kept.
      if (sameCodes(walk, ringTimes(route.ArterialParameters, st, plan, c, networkCycle, partners))) {
        first &= uint8_t(~firstBits);
        cross &= uint8_t(~crossBits);
      }
    }
  }
}

namespace {

struct BarrierTimed {
  size_t k;  // phase index
  int barrier, ring, position;
  double start, split;
};

std::map<int, std::map<int, double>> barrierRingSeconds(const std::vector<BarrierTimed>& phases,
                                                        const std::map<size_t, double>& longer = {}) {
  std::map<int, std::map<int, double>> held;  // barrier -> ring -> seconds
  for (const BarrierTimed& t : phases) {
    const auto l = longer.find(t.k);
    held[t.barrier][t.ring] += t.split + (l == longer.end() ? 0.0 : l->second);
  }
  return held;
}

// The phases placed in the barriers that ring `ring` begins (each barrier
// where its phase of the lowest position there starts): each phase goes to
// the barrier whose time holds its start, positions follow the starts.
// Empty where the ring does not run in every barrier.
std::vector<BarrierTimed> placedByTimesOfRing(std::vector<BarrierTimed> phases, int ring, double cycle) {
  std::map<int, std::pair<int, double>> begins;  // barrier -> (position, start)
  std::set<int> barriers;
  for (const BarrierTimed& t : phases) {
    barriers.insert(t.barrier);
    if (t.ring != ring) continue;
    const auto b = begins.find(t.barrier);
    if (b == begins.end() || t.position < b->second.first) begins[t.barrier] = {t.position, t.start};
  }
  if (begins.size() != barriers.size()) return {};
  const double origin = begins.begin()->second.second;
  const auto from = [cycle](double a, double b) { return wrapped(b - a, cycle); };
  const auto barrierOf = [&](double start) {
    int best = 0;
    double at = -1;
    for (const auto& [barrier, begin] : begins) {
      const double d = from(origin, begin.second);
      if (d <= from(origin, start) + 0.1 && d > at) best = barrier, at = d;
    }
    return best;
  };
  std::map<std::pair<int, int>, std::vector<std::pair<double, size_t>>> groups;
  for (size_t j = 0; j < phases.size(); ++j) {
    BarrierTimed& t = phases[j];
    t.barrier = barrierOf(t.start);
    groups[{t.barrier, t.ring}].push_back({from(begins[t.barrier].second, t.start), j});
  }
  for (auto& [key, members] : groups) {
    std::sort(members.begin(), members.end());
    for (size_t n = 0; n < members.size(); ++n) phases[members[n].second].position = int(std::min<size_t>(n + 1, 255));
  }
  return phases;
}

// The time each phase rests in green after its split so that no ring of
// the phases as placed idles before a barrier: where a ring's phases of a
// barrier end before the barrier does (the walk gave the ring less time
// there than the other ring takes: a through beside a left its own
// approach runs, a movement whose split the diagram shortens), the phase
// before the idle time rests in green up to the next phase of its ring or
// the barrier, as a controller runs it. Barrier b begins where its rings'
// first phases start and ends where the next barrier in the cycle begins.
// Nothing where a ring's phases of a barrier do not begin with the barrier,
// run past its end or into one another.
std::optional<std::map<size_t, double>> restsUpToBarriers(std::vector<BarrierTimed> phases, double cycle) {
  constexpr double kTolerance = 0.1;
  const auto from = [cycle](double a, double b) { return wrapped(b - a, cycle); };
  std::map<int, std::map<int, std::vector<BarrierTimed>>> segments;  // barrier -> ring -> phases
  for (const BarrierTimed& t : phases) segments[t.barrier][t.ring].push_back(t);
  std::map<int, double> begins;
  for (auto& [barrier, rings] : segments) {
    std::optional<double> at;
    for (auto& [ring, list] : rings) {
      std::sort(list.begin(), list.end(),
                [](const BarrierTimed& a, const BarrierTimed& b) { return a.position < b.position; });
      const double first = list.front().start;
      if (at && std::min(from(*at, first), from(first, *at)) > kTolerance) return std::nullopt;
      if (!at) at = first;
    }
    begins[barrier] = *at;
  }
  std::map<size_t, double> longer;
  for (const auto& [barrier, rings] : segments) {
    const double begin = begins[barrier];
    double length = cycle;  // to the next barrier in the cycle
    for (const auto& [other, at] : begins)
      if (other != barrier && from(begin, at) > kTolerance) length = std::min(length, from(begin, at));
    for (const auto& [ring, list] : rings)
      for (size_t j = 0; j < list.size(); ++j) {
        const double into = from(begin, list[j].start);
        if (j > 0 && into < from(begin, list[j - 1].start)) return std::nullopt;  // positions against the times
        const double next = j + 1 < list.size() ? from(begin, list[j + 1].start) : length;
        const double idle = next - (into + list[j].split);
        if (idle < -kTolerance) return std::nullopt;  // into the next phase or past the barrier
        if (idle > kTolerance) longer[list[j].k] = idle;
      }
  }
  return longer;
}

// Whether a lane of a node the controller c runs is timed by phase p; a
// phase no lane runs is an exclusive pedestrian phase, every movement red.
bool lanesRunPhase(const TUtdfIntersection& c, int p) {
  if (c.LaneCountUsingPhaseHere(p - 1) > 0) return true;
  for (const TUtdfIntersection* n : UtdfIntersections().ControlledBy(&c))
    if (n != &c && n->LaneCountUsingPhaseHere(p - 1) > 0) return true;
  return false;
}

// Whether a rest in green (`longer`) runs while another ring's exclusive
// pedestrian phase does: a HOLD written as one phase leaves the other ring
// idle beside it, which is no time for a movement to rest in.
bool restBesidePedestrianPhase(const TUtdfIntersection& c, const std::vector<BarrierTimed>& placed,
                               const std::map<size_t, double>& longer, double cycle) {
  for (const auto& [k, idle] : longer) {
    const size_t phase = k;
    const auto a = std::find_if(placed.begin(), placed.end(), [phase](const BarrierTimed& t) { return t.k == phase; });
    if (a == placed.end()) continue;
    for (const BarrierTimed& b : placed)
      if (b.ring != a->ring && !lanesRunPhase(c, int(b.k) + 1) &&
          spansOverlap(a->start + a->split, idle, b.start, b.split, cycle))
        return true;
  }
  return false;
}

// One controller's written rings of the current plan made a plan a
// controller runs, where its rings do not reach every barrier together:
// first the phases as the walks placed them, then placed in the barrier
// where their times put them (a member's phase keeps the barrier its own
// node's walk gave it, which is not the controller's), as each ring begins
// the barriers; each with the rests up to the barriers. The first that
// meets every barrier is written; otherwise the rings stay as written (and
// the controller is named).
void holdRingsToTheirBarriers(TUtdfIntersection& c) {
  const int current = Doc().currentTimingPlanIndex();
  if (current < 0 || size_t(current) >= c.TimingPlan.size()) return;
  TUtdfTimingPlan& plan = c.TimingPlan[size_t(current)];
  const double cycle = plan.CycleLength;
  if (!(cycle >= 1)) return;
  std::vector<BarrierTimed> timed;
  std::set<int> rings;
  for (size_t k = 0; k < c.PhasingData.size() && k < plan.Split.size(); ++k) {
    const TUtdfPhaseData& ph = c.PhasingData[k];
    const int barrier = ph.BarrierRingPosition[0], ring = ph.BarrierRingPosition[1];
    const double split = plan.Split[k];
    if (ring <= 0 || !(split > 0)) continue;
    // A phase of a ring without a barrier or a time says nothing of where
    // the barriers fall.
    if (barrier <= 0 || !UtdfValuePresent(ph.PhaseStart)) return;
    timed.push_back({k, barrier, ring, ph.BarrierRingPosition[2], wrapped(ph.PhaseStart, cycle), split});
    rings.insert(ring);
  }
  if (timed.empty() || BarriersNotMet(barrierRingSeconds(timed)).isEmpty()) return;
  std::vector<std::vector<BarrierTimed>> candidates{timed};
  for (int ring : rings)
    if (std::vector<BarrierTimed> placed = placedByTimesOfRing(timed, ring, cycle); !placed.empty())
      candidates.push_back(std::move(placed));
  for (const std::vector<BarrierTimed>& candidate : candidates) {
    const std::optional<std::map<size_t, double>> longer = restsUpToBarriers(candidate, cycle);
    if (!longer || !BarriersNotMet(barrierRingSeconds(candidate, *longer)).isEmpty()) continue;
    if (restBesidePedestrianPhase(c, candidate, *longer, cycle)) continue;
    for (const BarrierTimed& t : candidate) {
      TPackedByteArray& brp = c.PhasingData[t.k].BarrierRingPosition;
      brp[0] = uint8_t(t.barrier);
      brp[2] = uint8_t(t.position);
    }
    // The phase rests in green up to the barrier: its end moves there; its
    // split and green stay as timed (a reader takes the split from them).
    for (const auto& [k, idle] : *longer) {
      TUtdfPhaseData& ph = c.PhasingData[k];
      ph.PhaseEnd = float(wrapped(double(ph.PhaseStart) + double(plan.Split[k]) + idle, cycle));
    }
    c.CleanRingOfBRPs();
    c.ResetCaches();
    return;
  }
}

}  // namespace

namespace {

// Lanes of a node controller c runs hold both phases.
bool lanesRunBoth(const TUtdfIntersection& c, int a, int b) {
  const auto holds = [a, b](const TUtdfIntersection& n) {
    for (int g = 0; g < kApproachLaneGroupCount; ++g)
      for (int d = 0; d < kApproachDirectionCount; ++d) {
        const TPackedByteArray& phases = n.LaneData.at(size_t(g), size_t(d)).Phase;
        if (ByteArrayContains(uint8_t(a), phases) && ByteArrayContains(uint8_t(b), phases)) return true;
      }
    return false;
  };
  if (holds(c)) return true;
  for (const TUtdfIntersection* n : UtdfIntersections().ControlledBy(&c))
    if (n != &c && holds(*n)) return true;
  return false;
}

void writeRestsAcrossUnusedTime(TUtdfIntersection& c) {
  const int current = Doc().currentTimingPlanIndex();
  if (current < 0 || size_t(current) >= c.TimingPlan.size()) return;
  const TUtdfTimingPlan& plan = c.TimingPlan[size_t(current)];
  const double cycle = plan.CycleLength;
  if (!(cycle >= 1)) return;
  constexpr double kTolerance = 0.1;
  const int count = int(std::min(c.PhasingData.size(), plan.Split.size()));
  const auto timed = [&](int p) {
    return BRPOf(c, p)[1] != 0 && plan.Split[size_t(p - 1)] > 0 && UtdfValuePresent(c.PhasingData[size_t(p - 1)].PhaseStart);
  };
  std::map<int, double> unused;  // ring -> seconds
  for (int p = 1; p <= count; ++p)
    if (BRPOf(c, p)[1] != 0) unused[BRPOf(c, p)[1]] += plan.Split[size_t(p - 1)];
  for (auto& [ring, sum] : unused) sum = cycle - sum;
  for (int a = 1; a <= count; ++a) {
    if (!timed(a) || unused[BRPOf(c, a)[1]] <= kTolerance) continue;
    TUtdfPhaseData& pa = c.PhasingData[size_t(a - 1)];
    const double end = double(pa.PhaseStart) + plan.Split[size_t(a - 1)];
    // The ring's next phase: the first to start after a's split ends.
    int next = 0;
    double gap = cycle;
    for (int b = 1; b <= count; ++b) {
      if (b == a || !timed(b) || BRPOf(c, b)[1] != BRPOf(c, a)[1]) continue;
      const double g = wrapped(double(c.PhasingData[size_t(b - 1)].PhaseStart) - end + kTolerance, cycle) - kTolerance;
      if (g < gap) gap = g, next = b;
    }
    if (next == 0 || gap <= kTolerance || gap > unused[BRPOf(c, a)[1]] + kTolerance || !lanesRunBoth(c, a, next))
      continue;
    // The rest is green for a: where another ring runs a phase of another
    // barrier meanwhile, the two would be green at once.
    const int barrier = BRPOf(c, a)[0];
    bool crosses = false;
    for (int b = 1; b <= count && !crosses; ++b) {
      if (b == a || !timed(b) || BRPOf(c, b)[0] == barrier) continue;
      const TUtdfPhaseData& pb = c.PhasingData[size_t(b - 1)];
      crosses = spansOverlap(end, gap, pb.PhaseStart, writtenSpan(pb, plan.Split[size_t(b - 1)], cycle), cycle);
    }
    if (crosses) continue;
    const float kept = pa.PhaseEnd;
    pa.PhaseEnd = c.PhasingData[size_t(next - 1)].PhaseStart;
    if (!(RestUpToNextPhase(c, current, a, next) > 0)) pa.PhaseEnd = kept;
  }
}

}  // namespace

void WriteRestsAcrossUnusedTime() {
  for (const auto& n : UtdfIntersections())
    if (n->IsSignalizedIntersection() && (n->ControllerID <= 0 || n->ControllerID == n->IDNumber))
      writeRestsAcrossUnusedTime(*n);
}

void HoldRingsToTheirBarriers() {
  for (const auto& n : UtdfIntersections())
    if (n->IsSignalizedIntersection() && (n->ControllerID <= 0 || n->ControllerID == n->IDNumber))
      holdRingsToTheirBarriers(*n);
}

std::set<int32_t> NodesNamedIn(const QStringList& Lines) {
  // Names read "Main St (#7): ...".
  std::set<int32_t> ids;
  const QString open = QStringLiteral(" (#");
  for (const QString& line : Lines)
    for (qsizetype at = line.indexOf(open); at >= 0; at = line.indexOf(open, at + 1)) {
      qsizetype k = at + open.size();
      int64_t id = 0;
      while (k < line.size() && line[k].isDigit() && id <= INT32_MAX) id = id * 10 + line[k++].digitValue();
      if (k > at + open.size() && id <= INT32_MAX && line.mid(k, 2) == QStringLiteral("):")) ids.insert(int32_t(id));
    }
  return ids;
}

QStringList ControllersNotWrittenWhole(const QStringList& Told) {
  QStringList lines;
  // Read once: asking every earlier line about every controller grows with
  // the square of a network that warns at each signal.
  const std::set<int32_t> told = NodesNamedIn(Told);
  const int current = Doc().currentTimingPlanIndex();
  TUtdfIntersectionList& nodes = UtdfIntersections();
  for (const auto& n : nodes) {
    if (!n->IsSignalizedIntersection() || (n->ControllerID > 0 && n->ControllerID != n->IDNumber)) continue;
    if (current < 0 || size_t(current) >= n->TimingPlan.size()) continue;
    const TUtdfTimingPlan& plan = n->TimingPlan[size_t(current)];
    const double cycle = plan.CycleLength;
    if (!(cycle >= 1)) continue;
    struct Timed {
      int phase;
      double start, split;
      double span;  // start to end: a phase resting in green up to its barrier runs past its split
    };
    std::map<int, std::vector<Timed>> rings;
    for (size_t k = 0; k < n->PhasingData.size() && k < plan.Split.size(); ++k) {
      const TUtdfPhaseData& ph = n->PhasingData[k];
      const int ring = ph.BarrierRingPosition[1];
      const double split = plan.Split[k];
      if (ring <= 0 || !(split > 0)) continue;
      const double start = UtdfValuePresent(ph.PhaseStart) ? wrapped(ph.PhaseStart, cycle) : 0.0;
      const double to = UtdfValuePresent(ph.PhaseStart) && UtdfValuePresent(ph.PhaseEnd)
                            ? wrapped(double(ph.PhaseEnd) - ph.PhaseStart, cycle)
                            : 0.0;
      rings[ring].push_back({int(k + 1), start, split, to > split ? to : split});
    }
    // Each barrier as long as the longest ring's splits there: a ring that
    // runs no phase in a barrier waits through it.
    std::map<int, std::map<int, double>> splitsIn;  // barrier -> ring -> seconds
    for (const auto& [ring, phases] : rings)
      for (const Timed& t : phases) splitsIn[n->PhasingData[size_t(t.phase - 1)].BarrierRingPosition[0]][ring] += t.split;
    QStringList faults;
    std::set<int> atOnce;  // rings running two phases at once
    for (const auto& [ring, phases] : rings) {
      double sum = 0;
      for (const Timed& t : phases) sum += t.split;
      // A ring whose splits leave part of the cycle over (a phase written to
      // rest in green past its split up to the barrier or the ring's next
      // phase) runs shorter at a controller that reads the splits.
      double filled = 0;
      for (const auto& [barrier, held] : splitsIn) {
        double longest = 0;
        for (const auto& [r, seconds] : held) longest = std::max(longest, seconds);
        const auto own = held.find(ring);
        filled += own != held.end() ? own->second : longest;
      }
      if (sum > cycle + 0.1)
        faults << QStringLiteral("ring %1 runs %2 s of phases in a %3 s cycle")
                      .arg(ring)
                      .arg(QString::number(sum, 'f', 1), QString::number(cycle, 'f', 1));
      else if (filled < cycle - 0.1)
        faults << QStringLiteral("ring %1 runs %2 s of phases in a %3 s cycle")
                      .arg(ring)
                      .arg(QString::number(filled, 'f', 1), QString::number(cycle, 'f', 1));
      // A phase that starts while another of its ring runs (modulo the cycle).
      const auto into = [cycle](const Timed& a, const Timed& b) {
        const double from = std::fmod(std::fmod(b.start - a.start, cycle) + cycle, cycle);
        return from < 0.1 || cycle - from < 0.1 || from < a.split - 0.1;
      };
      for (size_t i = 0; i < phases.size(); ++i)
        for (size_t j = i + 1; j < phases.size(); ++j)
          if (into(phases[i], phases[j]) || into(phases[j], phases[i])) {
            atOnce.insert(ring);
            faults << QStringLiteral("ring %1 runs phases %2 and %3 at once")
                          .arg(ring)
                          .arg(phases[i].phase)
                          .arg(phases[j].phase);
          }
    }
    // Each barrier lasts as long as its longest ring: barriers that each
    // ring fits but that together run past the cycle (one ring running one
    // barrier, the other ring the other) overlap one another.
    {
      double barriers = 0, longestRing = 0;
      for (const auto& [barrier, held] : splitsIn) {
        double longest = 0;
        for (const auto& [r, seconds] : held) longest = std::max(longest, seconds);
        barriers += longest;
      }
      for (const auto& [ring, phases] : rings) {
        double sum = 0;
        for (const Timed& t : phases) sum += t.split;
        longestRing = std::max(longestRing, sum);
      }
      if (barriers > cycle + 0.1 && longestRing <= cycle + 0.1)
        faults << QStringLiteral("its barriers last %1 s in a %2 s cycle")
                      .arg(QString::number(barriers, 'f', 1), QString::number(cycle, 'f', 1));
    }
    // What the ring warnings tell already is not told again; a barrier the
    // rings reach at different moments, phases of different barriers green
    // at once, and codes against the times, are told whatever else was.
    if (told.count(n->IDNumber)) faults.clear();
    // A phase of a node it runs that no ring of it could take is told
    // whatever else was: its lanes run in no phase of the file.
    if (const auto lost = UtdfState().UtdfPhasesNotWritten.find(n->IDNumber);
        lost != UtdfState().UtdfPhasesNotWritten.end())
      faults += lost->second;
    {
      // Conflicting greens: the longest time a phase of one barrier is
      // green (up to its written end) beside a phase of another.
      const Timed* first = nullptr;
      const Timed* second = nullptr;
      double most = 0.1;
      std::vector<const Timed*> all;
      for (const auto& [ring, phases] : rings)
        for (const Timed& t : phases) all.push_back(&t);
      const auto barrierOf = [&n](const Timed* t) {
        return int(n->PhasingData[size_t(t->phase - 1)].BarrierRingPosition[0]);
      };
      const auto startWritten = [&n](const Timed* t) {
        return UtdfValuePresent(n->PhasingData[size_t(t->phase - 1)].PhaseStart);
      };
      for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
          if (barrierOf(all[i]) == barrierOf(all[j]) || barrierOf(all[i]) <= 0 || barrierOf(all[j]) <= 0 ||
              !startWritten(all[i]) || !startWritten(all[j]))
            continue;
          const double together = greenTogether(all[i]->start, all[i]->span, all[j]->start, all[j]->span, cycle);
          if (together > most) most = together, first = all[i], second = all[j];
        }
      if (first)
        faults << QStringLiteral("phase %1 of barrier %2 is green for %3 s beside phase %4 of barrier %5")
                      .arg(first->phase)
                      .arg(barrierOf(first))
                      .arg(QString::number(most, 'f', 1))
                      .arg(second->phase)
                      .arg(barrierOf(second));
    }
    {
      // The rule the diagrams' plans keep, over the rings as written.
      std::map<int, std::map<int, double>> held;  // barrier -> ring -> seconds
      for (const auto& [ring, phases] : rings)
        for (const Timed& t : phases)
          if (const int barrier = n->PhasingData[size_t(t.phase - 1)].BarrierRingPosition[0]; barrier > 0)
            held[barrier][ring] += t.span;
      faults += BarriersNotMet(held);
    }
    // A ring runs its phases in the order of their codes, barrier by
    // barrier and position by position, round the cycle from the phase
    // coded first: a reader places them by the codes. Not told where two of
    // its phases run at once (told above) or a phase has no start.
    for (const auto& [ring, phases] : rings) {
      if (atOnce.count(ring) || phases.size() < 2) continue;
      std::vector<std::pair<std::pair<int, int>, const Timed*>> coded;
      bool placed = true;
      for (const Timed& t : phases) {
        const TUtdfPhaseData& ph = n->PhasingData[size_t(t.phase - 1)];
        placed = placed && UtdfValuePresent(ph.PhaseStart) && ph.BarrierRingPosition[0] > 0;
        coded.push_back({{ph.BarrierRingPosition[0], ph.BarrierRingPosition[2]}, &t});
      }
      if (!placed) continue;
      std::stable_sort(coded.begin(), coded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      const double origin = coded.front().second->start;
      for (size_t j = 1; j < coded.size(); ++j) {
        const Timed &a = *coded[j - 1].second, &b = *coded[j].second;
        if (sinceMoment(origin, b.start, cycle) + 0.1 < sinceMoment(origin, a.start, cycle)) {
          faults << QStringLiteral("the codes of ring %1 put phase %2 before phase %3, which starts first")
                        .arg(ring)
                        .arg(a.phase)
                        .arg(b.phase);
          break;
        }
      }
    }
    // A diagram's signal runs two rings: a phase the merge of a controller's
    // nodes put into a third or fourth ring (it ran beside the controller's
    // phases of its own ring) is in a ring none of its nodes has.
    for (const auto& [ring, phases] : rings)
      if (ring > 2)
        for (const Timed& t : phases)
          faults
              << QStringLiteral("phase %1 is written in ring %2, a ring none of its nodes has").arg(t.phase).arg(ring);
    if (faults.isEmpty()) continue;
    TDiagramRoute* route = nullptr;
    IntersectionLink* link = nullptr;
    QString name = GetFirstIntersectWithIDNumber(n->IDNumber, route, link) && link
                       ? link->IntersectionParameters->NameOfIntAndID()
                       : QStringLiteral("Node #%1").arg(n->IDNumber);
    // The other nodes it runs, as its plan names them.
    QStringList others;
    for (size_t k = 1; k < plan.Node.size(); ++k)
      if (plan.Node[k] > 0 && plan.Node[k] != n->IDNumber) others << QStringLiteral("#%1").arg(plan.Node[k]);
    lines.append(QStringLiteral("\t%1: %2%3.")
                     .arg(name, faults.join(QStringLiteral("; ")),
                          others.isEmpty() ? QString()
                                           : QStringLiteral(" (it runs %1 too)").arg(others.join(QStringLiteral(", ")))));
  }
  return lines;
}

QStringList ControllersBreakingPlanRules(const QStringList& Told) {
  QStringList lines;
  const std::set<int32_t> told = NodesNamedIn(Told);
  const auto idOfNode = [](const IntersectionLink* n) { return n->IntersectionParameters->Static.IntersectionWide.IDNumber; };
  std::set<const IntersectionLink*> checked;
  std::set<int32_t> named;
  DiagramList& list = Diagrams();
  const int limit = TotalIntersectionCount() + 1;
  for (int k = 0; k < list.Count(); ++k) {
    TDiagramRoute* route = list.At(k);
    int guard = 0;
    for (IntersectionLink* n = route->FirstIntersect[0]; n && guard < limit; n = n->NextIntersect[0], ++guard) {
      if (checked.count(n) || !n->IntersectionParameters || !CurrentPlanOf(n)) continue;
      const std::vector<ControllerMember> members = ControllerMembersOf(route, n);
      for (const ControllerMember& m : members) checked.insert(m.Node);
      // A controller read again from another diagram is named once.
      if (std::any_of(members.begin(), members.end(),
                      [&](const ControllerMember& m) { return named.count(idOfNode(m.Node)) != 0; }))
        continue;
      const ControllerPlanVerdict verdict = CheckController(members);
      const bool ringsTold = std::any_of(members.begin(), members.end(),
                                         [&](const ControllerMember& m) { return told.count(idOfNode(m.Node)) != 0; });
      QStringList texts;
      for (const PlanRuleBreak& b : verdict.Breaks)
        if (!ringsTold || (b.Rule != PlanRule::RingFillsCycle && b.Rule != PlanRule::BarriersMeet)) texts << b.Text;
      if (texts.isEmpty()) continue;
      for (const ControllerMember& m : members) named.insert(idOfNode(m.Node));
      lines << QStringLiteral("\t") + texts.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
  }
  return lines;
}

std::map<int32_t, TFilePhaseStarts> FilePhaseStartsOfControllers() {
  std::map<int32_t, TFilePhaseStarts> out;
  if (!fileTimingsToHold()) return out;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection() || n->GetControllingIntersection() != n.get() || !n->PhaseStartsRead) continue;
    const int plan = filePlanOf(*n);
    if (plan < 0) continue;
    const double cycle = n->TimingPlan[size_t(plan)].CycleLength;
    if (!(cycle > 0)) continue;
    TFilePhaseStarts starts;
    starts.Cycle = cycle;
    for (size_t k = 0; k < n->PhasingData.size(); ++k) {
      const TUtdfPhaseData& ph = n->PhasingData[k];
      // A phase that ends where it starts has no times of its own.
      if (!UtdfValuePresent(ph.PhaseStart) || !UtdfValuePresent(ph.PhaseEnd) || ph.PhaseStart == ph.PhaseEnd)
        continue;
      bool skipped = false;
      if (!(n->GetSplit(plan, int(k), skipped) > 0)) continue;
      starts.Start[int(k + 1)] = wrapped(ph.PhaseStart, cycle);
    }
    if (!starts.Start.empty()) out[n->IDNumber] = std::move(starts);
  }
  return out;
}

std::map<int32_t, TFileReference> FileReferencesOfNodes() {
  std::map<int32_t, TFileReference> out;
  if (!fileTimingsToHold()) return out;
  const QStringList& ids = UtdfState().UtdfCommonTimingPlanIDs;
  for (const auto& n : UtdfIntersections()) {
    if (!n->IsSignalizedIntersection() || !(n->FileTableLoaded & TableBit(IsTimingsTableLoaded))) continue;
    const int plan = ids.isEmpty() ? 0 : n->GetTimingPlanWithID(ids.front(), false);
    if (plan < 0 || size_t(plan) >= n->TimingPlan.size()) continue;
    const TUtdfTimingPlan& up = n->TimingPlan[size_t(plan)];
    TFileReference r;
    // The controller's phases give the splits of every node it runs.
    const TUtdfIntersection* c = n->GetControllingIntersection();
    const TUtdfIntersection& timed = c ? *c : *n;
    const int timedPlan = ids.isEmpty() ? 0 : timed.GetTimingPlanWithID(ids.front(), false);
    for (const uint8_t p : up.ReferencePhases) {
      if (p == 0) continue;
      r.Phases.push_back(p);
      bool skipped = false;
      if (timedPlan >= 0 && size_t(timedPlan) < timed.TimingPlan.size() && IsPhaseWithin(timed, p) &&
          timed.GetSplit(timedPlan, p - 1, skipped) > 0)
        r.Run.insert(p);
    }
    r.ReferencedTo = up.ReferencedTo;
    r.Style = up.ReferenceStyle;
    r.Offset = UtdfValuePresent(up.Offset) ? up.Offset : 0.0f;
    // The start or end of green the file names, where its phase rows time
    // it: a file whose offset stands elsewhere contradicts itself, and the
    // import keeps its phase times.
    const bool combined = UtdfState().UtdfFileFlavor == kUtdfCombinedFile;
    const double cycle = timedPlan >= 0 && size_t(timedPlan) < timed.TimingPlan.size()
                             ? double(timed.TimingPlan[size_t(timedPlan)].CycleLength)
                             : 0.0;
    if (combined && n->PhaseStartsRead && cycle > 0 && up.ReferencedTo != ref170)
      for (const int p : r.Phases) {
        if (!IsPhaseWithin(timed, p)) continue;
        const TUtdfPhaseData& ph = timed.PhasingData[size_t(p - 1)];
        if (!UtdfValuePresent(ph.PhaseStart) || !UtdfValuePresent(ph.PhaseEnd) || ph.PhaseStart == ph.PhaseEnd)
          continue;
        const double yellow = UtdfValuePresent(ph.Yellow) ? ph.Yellow : UtdfState().UtdfYellowTime;
        const double allRed = UtdfValuePresent(ph.AllRed) ? ph.AllRed : UtdfState().UtdfAllRedTime;
        const double at = up.ReferencedTo == refYellow ? ph.PhaseEnd - yellow - allRed
                          : up.ReferencedTo == refRed  ? ph.PhaseEnd - allRed
                                                       : double(ph.PhaseStart);
        double off = std::fmod(at - r.Offset, cycle);
        if (off < 0) off += cycle;
        const bool atOffset = std::min(off, cycle - off) < 0.05;
        if (r.EventAt < 0 || atOffset) {
          r.EventAt = wrapped(at, cycle);
          r.EventPhase = p;
        }
        if (atOffset) {
          r.EventAt = -1;  // the file's times agree with its offset
          break;
        }
      }
    out[n->IDNumber] = std::move(r);
  }
  return out;
}

QStringList ReferencesNamedOtherwise(const std::map<int32_t, TFileReference>& File,
                                     const std::vector<std::pair<TDiagramRoute*, IntersectionLink*>>& Order,
                                     QStringList* Renamed) {
  QStringList lines;
  if (File.empty()) return lines;
  const int current = Doc().currentTimingPlanIndex();
  if (current < 0 || current >= Doc().timingPlanCount()) return lines;
  const double networkCycle = networkCycleOf(current);
  const bool combined = UtdfState().UtdfFileFlavor == kUtdfCombinedFile;
  // As the export writes them: the instance that writes the offset, a later
  // one (on a crossing diagram) over an earlier one.
  struct Written {
    TUtdfTimingPlan plan;
    OffsetReferenceIndex held = BeginThrough;
    double cycle = 0;
    bool offsetKnown = true;
  };
  std::map<int32_t, Written> written;
  std::vector<int32_t> order;
  // Controllers whose file reference names a phase only another of their
  // nodes runs, and those nodes' own references as the export writes them.
  std::map<int32_t, const IntersectionLink*> byMember;
  std::vector<std::pair<const TUtdfIntersection*, Written>> members;
  for (const auto& [route, i] : Order) {
    const TIntersectStaticRecord& st = i->IntersectionParameters->Static;
    const int32_t id = st.IntersectionWide.IDNumber;
    const TIntersectTimingPlanRecord* plan = planOf(*i, current);
    const TUtdfIntersection* node = UtdfIntersections().Find(id);
    if (id <= 0 || !plan || !node) continue;
    // A node another node controls is written with its controller's timing.
    const TUtdfIntersection* controller = node->GetControllingIntersection();
    const bool member = controller && controller != node;
    if (!member && !File.count(id)) continue;
    // A reference the file names by another node's phase is written as
    // that node names it.
    const bool flagged = plan->ApproachData[DIRight].ApproachWide.RingTimePlacement & kReferenceRunByAnotherNode;
    if (member && flagged) continue;
    if (flagged) byMember[id] = i;
    const double c = GetLocalCycleLength(route->ArterialParameters, st, *plan, networkCycle);
    if (!(c > 0)) continue;
    TDiagramRoute* crossRoute = nullptr;
    IntersectionLink* cross = nullptr;
    if (!GetPerpendicularLinkedIntersection(route, i, crossRoute, 0, cross) || !crossRoute) cross = nullptr;
    const bool onArtery = offsetWrittenOnArtery(*node, *i, cross, *plan, current);
    if (!onArtery && cross) continue;
    const RingTimes times = ringTimes(route->ArterialParameters, st, *plan, c, networkCycle,
                                      partnerSplits(*i, *route, current, c, networkCycle));
    Written w;
    w.cycle = c;
    writeOffsetReference(*route, st, *plan, networkCycle, c, onArtery ? DIRight : DIInto, times, w.plan);
    NormalizePhaseList(w.plan.ReferencePhases);
    w.held = plan->IntersectionWide.OffsetReference;
    if (member) {
      members.emplace_back(node, w);
      continue;
    }
    if (!written.count(id)) order.push_back(id);
    written[id] = w;
  }
  // The export gives such a controller the reference of the member that
  // names a phase of its own (the last one in the export's order): all of
  // it where every phase named is the member's own, else that phase alone
  // at the same event, timed from the member's phase.
  for (const auto& [id, cLink] : byMember) {
    if (!written.count(id)) continue;
    const std::set<int> cPhases = PhasesRunWithSplit(*cLink);
    for (const auto& [m, mw] : members) {
      const TUtdfIntersection* mc = m->GetControllingIntersection();
      if (!mc || mc->IDNumber != id) continue;
      std::vector<int> named, own;
      for (const uint8_t p : mw.plan.ReferencePhases)
        if (p > 0) {
          named.push_back(p);
          if (m->LaneCountUsingPhaseHere(p - 1) > 0 && !cPhases.count(p)) own.push_back(p);
        }
      if (own.empty()) continue;
      Written& w = written[id];
      if (own.size() == named.size()) {
        w = mw;
        continue;
      }
      if (own.size() != 1) continue;
      const uint8_t to = mw.plan.ReferencedTo;
      if (to != refGreen && to != refFirstGreen && to != refYellow && to != refRed) continue;
      w = mw;
      w.plan.ReferencePhases = TPackedByteArray{};
      w.plan.ReferencePhases[0] = phaseByte(own.front());
      w.plan.ReferencedTo = to == refFirstGreen ? refGreen : ReferencedToStyleIndex(to);
      w.plan.ReferenceStyle = to == refGreen || to == refFirstGreen ? BeginOfPhase : EndOfPhase;
      w.offsetKnown = false;
    }
  }
  const auto phaseList = [](const std::vector<int>& phases) {
    QStringList out;
    for (int p : phases) out << QString::number(p);
    return out.join(QStringLiteral(", "));
  };
  const auto event = [combined](uint8_t referencedTo, uint8_t style) {
    return combined ? QStringLiteral("Referenced To %1").arg(referencedTo)
                    : QString::fromLatin1(style == EndOfPhase ? "the end of the phase" : "the start of the phase");
  };
  for (int32_t id : order) {
    const TFileReference& file = File.at(id);
    const Written& w = written.at(id);
    std::vector<int> phases;
    for (const uint8_t p : w.plan.ReferencePhases)
      if (p > 0) phases.push_back(p);
    // Naming the point by the other through of the street too, or by
    // another event of the same phases, names the same point; a phase the
    // file names and the controller runs that the export leaves out is a
    // point named otherwise.
    const std::set<int> kept(phases.begin(), phases.end());
    const bool dropsRun =
        !std::all_of(file.Run.begin(), file.Run.end(), [&kept](int p) { return kept.count(p) > 0; });
    // Otherwise the same phases and event, at the file's offset, are no
    // change; any other naming reads back as another Reference Phase or
    // Referenced To than the file's, which the user is told of too.
    TPackedByteArray fileList{};
    for (size_t k = 0; k < file.Phases.size() && k < fileList.size(); ++k) fileList[k] = uint8_t(file.Phases[k]);
    NormalizePhaseList(fileList);
    const bool sameEvent = combined ? file.ReferencedTo == w.plan.ReferencedTo
                                    : (file.Style == EndOfPhase) == (w.plan.ReferenceStyle == EndOfPhase);
    const double cycle = w.cycle;
    double moved = std::fmod(double(w.plan.Offset) - double(file.Offset), cycle);
    if (moved < 0) moved += cycle;
    const bool sameOffset = !w.offsetKnown || std::min(moved, cycle - moved) < 0.05;
    if (!dropsRun && (!Renamed || (fileList == w.plan.ReferencePhases && sameEvent && sameOffset))) continue;
    QString line = QStringLiteral("\tNode #%1: phases %2 (%3) in the file, written %4 (%5)")
                       .arg(id)
                       .arg(file.Phases.empty() ? QStringLiteral("none") : phaseList(file.Phases),
                            event(file.ReferencedTo, file.Style),
                            phases.empty() ? QStringLiteral("without phases") : phaseList(phases),
                            event(w.plan.ReferencedTo, w.plan.ReferenceStyle));
    if (!sameOffset)
      line += QStringLiteral(" at offset %1 s, the file's %2 s")
                  .arg(QString::number(double(w.plan.Offset), 'f', 1), QString::number(double(file.Offset), 'f', 1));
    // The file's own phase times put its named event elsewhere than its
    // offset: the diagram keeps the phase times and the offset, so the
    // event named is not the one held.
    if (file.EventAt >= 0)
      line += QStringLiteral("; the file's phase times put phase %1's %2 at %3 s, not at its offset %4 s")
                  .arg(file.EventPhase)
                  .arg(QLatin1String(file.ReferencedTo == refYellow ? "end of green"
                                     : file.ReferencedTo == refRed  ? "end of yellow"
                                                                    : "start of green"),
                       QString::number(file.EventAt, 'f', 1), QString::number(double(file.Offset), 'f', 1));
    line += QStringLiteral("; the diagram holds \"%1\".")
                .arg(QString::fromUtf8(OffsetReferenceLabels[w.held < kOffsetReferenceCount ? w.held : 0]));
    (dropsRun ? lines : *Renamed) << line;
  }
  return lines;
}

QStringList PhasesWrittenAtOtherStarts(const std::map<int32_t, TFilePhaseStarts>& File,
                                       const std::vector<std::pair<TDiagramRoute*, IntersectionLink*>>& Order) {
  QStringList lines;
  if (File.empty()) return lines;
  const int current = Doc().currentTimingPlanIndex();
  if (current < 0 || current >= Doc().timingPlanCount()) return lines;
  const double networkCycle = networkCycleOf(current);
  // Each node's phase starts as the export times them: a later instance of
  // the node (on a crossing diagram) writes over an earlier one.
  struct NodeStarts {
    double cycle = 0;
    std::map<int, double> start;
  };
  std::map<int32_t, NodeStarts> nodes;
  std::vector<int32_t> order;
  for (const auto& [route, i] : Order) {
    const TIntersectStaticRecord& st = i->IntersectionParameters->Static;
    const int32_t id = st.IntersectionWide.IDNumber;
    const TIntersectTimingPlanRecord* plan = planOf(*i, current);
    if (id <= 0 || !plan) continue;
    const double cycle = GetLocalCycleLength(route->ArterialParameters, st, *plan, networkCycle);
    if (!(cycle > 0)) continue;
    const RingTimes times = ringTimes(route->ArterialParameters, st, *plan, cycle, networkCycle,
                                      partnerSplits(*i, *route, current, cycle, networkCycle));
    NodeStarts& n = nodes[id];
    if (n.start.empty() && n.cycle == 0) order.push_back(id);
    n.cycle = cycle;
    for (const auto& [p, t] : times.phase)
      if (t.split > 0) n.start[p] = wrapped(t.start, cycle);
  }
  for (const auto& [id, file] : File) {
    const auto own = nodes.find(id);
    if (own == nodes.end()) continue;
    // Another cycle than the file's is told by the cycle's own message.
    if (std::fabs(own->second.cycle - file.Cycle) > 0.05) continue;
    // The controller's node writes the phases it runs; each other node of
    // the controller, in the export's order, the phases the controller's
    // node does not run.
    std::map<int, double> written = own->second.start;
    for (int32_t m : order) {
      if (m == id) continue;
      const TUtdfIntersection* n = UtdfIntersections().Find(m);
      const TUtdfIntersection* c = n ? n->GetControllingIntersection() : nullptr;
      if (!c || c->IDNumber != id) continue;
      for (const auto& [p, s] : nodes[m].start)
        if (!own->second.start.count(p)) written[p] = s;
    }
    QStringList parts;
    // Whether every phase compared moves by one time (the cycle counted
    // from another point), or some move among the others.
    std::vector<double> shifts;
    for (const auto& [p, start] : file.Start) {
      const auto w = written.find(p);
      if (w == written.end()) continue;  // not written at all: named where it is left out
      // As written: to the tenth.
      const double at = wrapped(std::round(w->second * 10.0) / 10.0, file.Cycle);
      const double shift = std::fmod(std::fmod(at - start, file.Cycle) + file.Cycle, file.Cycle);
      shifts.push_back(shift);
      const double off = std::min(shift, file.Cycle - shift);
      if (off <= 0.1 + 1e-6) continue;
      const QString a = QString::number(start, 'f', 1), b = QString::number(at, 'f', 1);
      parts << (parts.isEmpty() ? QStringLiteral("phase %1 starts at %2 s in the file and will be written at %3 s")
                                : QStringLiteral("phase %1 at %2 s, written at %3 s"))
                   .arg(p)
                   .arg(a, b);
    }
    if (parts.isEmpty()) continue;
    const double cycle = file.Cycle;  // a structured binding is not captured
    const bool together = std::all_of(shifts.begin(), shifts.end(), [&shifts, cycle](double d) {
      const double off = std::fabs(d - shifts.front());
      return std::min(off, cycle - off) <= 0.15;
    });
    lines << QStringLiteral("\tNode #%1: %2 (%3).")
                 .arg(id)
                 .arg(parts.join(QStringLiteral("; ")),
                      together ? QStringLiteral("every phase by the same time: the cycle is counted from another point")
                               : QStringLiteral("the diagram runs a street's phases one after the other in a barrier, "
                                                "and the time a node leaves to its controller's other nodes in one "
                                                "span"));
  }
  return lines;
}
