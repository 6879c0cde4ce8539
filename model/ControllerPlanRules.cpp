#include "model/ControllerPlanRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numeric>
#include <optional>
#include <set>

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LeftOutPhasePlaces.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"

char PlanRuleLetter(PlanRule Rule) { return char('a' + int(Rule)); }

int LeftPhaseBesideThrough(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                           DirectionIndex Direction) {
  if (Direction >= kDirectionCount) return 0;
  const TApproachStaticRecord& ap = Static.ApproachData[Direction];
  const int left = ap.MovementData[LeftTurn].PhaseNumber, through = ap.MovementData[Through].PhaseNumber;
  if (Plan.ApproachData[Direction].ApproachWide.LeftPhaseSeq != None || left <= 0 || left > 255 || through <= 0 ||
      left == through || !(Plan.ApproachData[Direction].MovementData[LeftTurn].Split > 0) ||
      MovementPhases(ap.MovementData[LeftTurn]).size() != 1)
    return 0;
  if (ap.LaneGroupData[LftTrn].NumOfLanes <= 0 || ap.LaneGroupData[Thru].NumOfLanes <= 0) return 0;
  // Nothing opposes it: the opposite approach has no lanes, or its lanes
  // run in the through's own phase alone (one phase for both throughs, as
  // at an interchange whose ramps do not face each other), so no opposing
  // through runs before or after the left.
  const DirectionIndex opposite = OppositeDirection[Direction];
  const TApproachStaticRecord& op = Static.ApproachData[opposite];
  bool opposed = false;
  for (const TLaneGroupStaticRecord& g : op.LaneGroupData) opposed = opposed || g.NumOfLanes > 0;
  if (opposed && op.LaneGroupData[LftTrn].NumOfLanes <= 0 &&
      Plan.ApproachData[opposite].ApproachWide.LeftPhaseSeq == None &&
      MovementPhases(op.MovementData[Through]) == std::vector<int>{through})
    opposed = false;
  if (opposed) return 0;
  for (DirectionIndex e : {DIRight, DILeft, DIInto, DIOutof})
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian}) {
      if (e == Direction && m == LeftTurn) continue;
      for (int p : MovementPhases(Static.ApproachData[e].MovementData[m]))
        if (p == left) return 0;
    }
  return left;
}

namespace {

constexpr double kCprTolerance = 0.1 + 1e-3;  // seconds; the stored splits are single precision

QString cprSeconds(double s) { return QString::number(s, 'f', 1); }

// Distance of two instants on a circle of length cycle.
double cprCircular(double a, double b, double cycle) {
  const double d = std::fabs(std::fmod(a - b, cycle));
  return std::min(d, cycle - d);
}

// Seconds two spans of a cycle run together.
double cprOverlap(double s1, double t1, double s2, double t2, double cycle) {
  double sum = 0;
  const double a = std::fmod(std::fmod(s2 - s1, cycle) + cycle, cycle);  // s2 from s1
  for (double shift : {a - cycle, a, a + cycle}) {
    const double lo = std::max(0.0, shift), hi = std::min(t1, shift + t2);
    if (hi > lo) sum += hi - lo;
  }
  return sum;
}

// One phase as a node runs it: seconds from the start of the master cycle.
struct CprEntry {
  int phase = 0;
  size_t node = 0;
  int ring = 0;    // of the node
  int street = 0;  // of the node: 0 artery, 1 cross street, 2 + b a left-out leg's barrier b of its own
  double start = 0, time = 0;
  bool leftOut = false;
  bool pedestrian = false;
  // The movement that runs it (direction -1: none of the node's own).
  int direction = -1;
  MovementIndex movement = Through;
  double clearance = 0;  // yellow and all-red the export writes for it, seconds
  // The minimum a phase of a sequence is written with (seconds): the first
  // carries its movement's, a later one the times a file gave it; 0 none.
  double least = 0;
};

struct CprNodeRead {
  double cycle = 0;
  double cell[2][2] = {};  // [ring][street] seconds
  // Barriers of left-out legs' phases alone (by the file's number): [ring] seconds.
  std::map<int, std::array<double, 2>> ownBarriers;
  bool runs[2] = {};
  std::vector<CprEntry> entries;
  // A left-out leg's phase: its time and where it runs (-1: nowhere), as
  // ring x 2 + street of its anchor, or 4 + ring + 2 x its own barrier.
  std::map<int, std::pair<int, double>> leftOutTimes;
  std::set<std::pair<int, int>> movements;  // (direction, movement) that run
  // A movement runs several phases one after the other: the node's two
  // rings then need not be the controller's (a single ring whose through
  // runs on across the barrier is one ring, not two).
  bool sequence = false;
};

double cprLeastOf(float walk, float flashing, float flasher, float yellow, float allRed, float minimumSplit);

// Whether a movement of the node runs phase first (its times then are the
// phase's).
bool cprRunsFirst(const TIntersectStaticRecord& st, int phase) {
  for (const TApproachStaticRecord& a : st.ApproachData)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn, Pedestrian})
      if (a.MovementData[m].PhaseNumber == phase) return true;
  return false;
}

CprNodeRead cprReadNode(const ControllerNodePlan& n, size_t index) {
  CprNodeRead out;
  const ArterialRecord& art = *n.Arterial;
  const TIntersectStaticRecord& st = *n.Static;
  const TIntersectTimingPlanRecord& plan = *n.Plan;
  const double c = GetLocalCycleLength(art, st, plan, n.NetworkCycle);
  out.cycle = c;
  if (!(c > 0) || !std::isfinite(c)) return out;
  const double k = c / 100.0;
  RingSequences rings;
  BuildRingSequences(art, st, plan, rings);
  const double ringStart =
      (double(plan.IntersectionWide.Offset) - GetExactOffsetInRing(art, st, plan, n.NetworkCycle)) * k;
  std::set<int> own;
  for (int r = 0; r < 2; ++r) {
    double at = 0;
    for (const SequenceOfMovementsRecord& step : rings.Ring[r]) {
      const double split = std::isfinite(step.StageSplit) ? double(step.StageSplit) * k : 0.0;
      if (!(split > 0)) continue;
      if (step.SpecialCase == SCUnusedRed || step.Direction >= kDirectionCount || step.Movement >= kMovementCount) {
        at += split;
        continue;
      }
      const int street = step.Direction == DIRight || step.Direction == DILeft ? 0 : 1;
      out.cell[r][street] += split;
      out.runs[r] = true;
      const TMovementStaticRecord& m = st.ApproachData[step.Direction].MovementData[step.Movement];
      const TMovementTimingPlanRecord& t = plan.ApproachData[step.Direction].MovementData[step.Movement];
      const std::vector<int> phases = MovementPhases(m);
      if (step.Movement != Pedestrian) out.movements.insert({int(step.Direction), int(step.Movement)});
      if (step.Movement != Pedestrian && phases.size() > 1) out.sequence = true;
      double in = 0;
      for (size_t j = 0; j < phases.size(); ++j) {
        const double time = j + 1 < phases.size() && j < 2 ? double(t.SequenceSplit[j]) * k : split - in;
        CprEntry e;
        e.phase = phases[j];
        e.node = index;
        e.ring = r;
        e.street = street;
        e.start = std::fmod(std::fmod(ringStart + at + in, c) + c, c);
        e.time = time;
        e.pedestrian = step.Movement == Pedestrian;
        e.direction = int(step.Direction);
        e.movement = step.Movement;
        e.clearance = double(m.YellowTime) + double(m.AllRedTime);
        // The first phase of a sequence is written with the movement's walk
        // and minimum split: a controller holds that phase alone to them.
        if (j == 0 && phases.size() > 1 && !e.pedestrian)
          e.least = cprLeastOf(m.WalkTime, m.FlashingDontWalkTime, m.AdvanceWarningFlasherLagTime, m.YellowTime,
                               m.AllRedTime, m.MinimumSplit);
        // A later phase of the sequence that no movement of the node runs
        // first is written with the times the file gave it, where kept.
        if (j >= 1 && j <= 2 && m.SequencePhase[j - 1].Kept && !cprRunsFirst(st, phases[j])) {
          const TSequencePhaseStaticRecord& q = m.SequencePhase[j - 1];
          e.clearance = double(q.YellowTime) + double(q.AllRedTime);
          const double walk = SequencePedestrianTime(q, kSequenceWalk),
                       flashing = SequencePedestrianTime(q, kSequenceDontWalk);
          e.least = cprLeastOf(float(std::max(walk, 0.0)), float(std::max(flashing, 0.0)), 0, q.YellowTime,
                               q.AllRedTime, q.MinimumSplit);
        }
        out.entries.push_back(e);
        if (!e.pedestrian) own.insert(e.phase);
        in += time;
      }
      at += split;
    }
  }
  // A movement that runs no phase here (the direction a one-way artery
  // forbids) still has its walk and minimum split written on its phase,
  // where another movement runs that phase.
  for (const MovementPhaseTimes& r : MovementPhaseTimesOf(st, plan)) {
    const SequenceIndex seq = plan.ApproachData[r.d].ApproachWide.LeftPhaseSeq;
    if ((r.m == LeftTurn && seq == None) || (r.m == LagLeftTurn && seq != LeadPlusLag) ||
        out.movements.count({int(r.d), int(r.m)}))
      continue;
    const TMovementStaticRecord& m = st.ApproachData[r.d].MovementData[r.m];
    const double least = cprLeastOf(m.WalkTime, m.FlashingDontWalkTime, m.AdvanceWarningFlasherLagTime, m.YellowTime,
                                    m.AllRedTime, m.MinimumSplit);
    for (CprEntry& e : out.entries)
      if (e.phase == r.phases.front() && !e.pedestrian) e.least = std::max(e.least, least);
  }
  // A left beside its own through runs in the other ring from the through's
  // start for its own split, as the export writes it, where that ring runs
  // nothing meanwhile: a controller reading the splits idles that ring up
  // to the barrier.
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
    const int left = LeftPhaseBesideThrough(st, plan, d);
    const int through = st.ApproachData[d].MovementData[Through].PhaseNumber;
    if (!left || own.count(left)) continue;
    const auto t = std::find_if(out.entries.begin(), out.entries.end(), [&](const CprEntry& e) {
      return e.phase == through && !e.pedestrian && !e.leftOut;
    });
    if (t == out.entries.end()) continue;
    const CprEntry beside = *t;
    const TMovementStaticRecord& m = st.ApproachData[d].MovementData[LeftTurn];
    const double split = double(plan.ApproachData[d].MovementData[LeftTurn].Split) * k;
    if (!(split > 0.05) || !std::isfinite(split) || split > beside.time + 0.05) continue;
    const int ring = 1 - beside.ring;
    const bool busy = std::any_of(out.entries.begin(), out.entries.end(), [&](const CprEntry& e) {
      return e.ring == ring && !e.pedestrian && e.time > 0.05 && cprOverlap(beside.start, split, e.start, e.time, c) > 0.05;
    });
    if (busy) continue;
    CprEntry e = beside;
    e.phase = left;
    e.direction = int(d);
    e.movement = LeftTurn;
    e.ring = ring;
    e.time = std::min(split, beside.time);
    e.clearance = double(m.YellowTime) + double(m.AllRedTime);
    e.least = 0;
    out.cell[ring][beside.street] += e.time;
    out.runs[ring] = true;
    out.movements.insert({int(d), int(LeftTurn)});
    out.entries.push_back(e);
    own.insert(left);
  }
  // A left-out leg's phase runs right after (or before) its anchor, in the
  // anchor's ring, and in its street unless the file put it in a barrier of
  // its own. One whose anchor runs nothing (a one-way artery's forbidden
  // direction) still runs in such a barrier: it starts (or ends) with a
  // phase placed there, in the ring the file numbers beside that phase's.
  if (n.LeftOut) {
    const auto ownBarrier = [](const TLeftOutPhaseRecord& k) {
      return k.Barrier >= 2 ? int(k.Barrier) : 0;
    };
    const auto place = [&](const TLeftOutPhaseRecord& kept, int ring, int street, double start, double time,
                           const CprEntry& like) {
      CprEntry e = like;
      e.phase = kept.PhaseNumber;
      e.direction = -1;
      e.ring = ring;
      e.start = std::fmod(std::fmod(start, c) + c, c);
      e.time = time;
      e.leftOut = true;
      e.pedestrian = false;
      e.least = 0;
      e.street = street;
      if (street < 2) {
        out.cell[ring][street] += time;
        out.leftOutTimes[kept.PhaseNumber] = {ring * 2 + street, time};
      } else {
        out.ownBarriers[street - 2][size_t(ring)] += time;
        out.leftOutTimes[kept.PhaseNumber] = {4 + ring + 2 * (street - 2), time};
      }
      out.entries.push_back(e);
    };
    // Each waits for its anchor, which may be another of them.
    std::vector<const TLeftOutPhaseRecord*> waiting;
    for (const TLeftOutPhaseRecord& kept : *n.LeftOut) {
      const int p = kept.PhaseNumber;
      if (p == 0 || own.count(p)) continue;
      out.leftOutTimes[p] = {-1, std::isfinite(kept.Split) ? double(kept.Split) * k : 0.0};
      waiting.push_back(&kept);
    }
    const auto byAnchor = [&](const TLeftOutPhaseRecord& kept) {
      const double time = out.leftOutTimes[kept.PhaseNumber].second;
      for (size_t i = 0; i < out.entries.size(); ++i) {
        const CprEntry a = out.entries[i];
        if (a.phase != kept.Anchor || a.pedestrian || a.node != index) continue;
        const double start = kept.Flags & kLeftOutPhaseBeforeAnchor ? a.start - time : a.start + a.time;
        const int b = ownBarrier(kept);
        place(kept, a.ring, b ? 2 + b : a.street, start, time, a);
        return true;
      }
      return false;
    };
    const auto bySibling = [&](const TLeftOutPhaseRecord& kept) {
      const int street = 2 + ownBarrier(kept);
      if (street == 2 || kept.Ring == 0) return false;
      const bool before = kept.Flags & kLeftOutPhaseBeforeAnchor;
      const double time = out.leftOutTimes[kept.PhaseNumber].second;
      std::optional<CprEntry> beside;
      int ring = -1;
      for (const CprEntry& e : out.entries) {
        if (!e.leftOut || e.street != street || e.node != index) continue;
        const auto sibling = std::find_if(n.LeftOut->begin(), n.LeftOut->end(),
                                          [&e](const TLeftOutPhaseRecord& r) { return r.PhaseNumber == e.phase; });
        if (sibling == n.LeftOut->end() || sibling->Ring == 0) continue;
        // One starting (or ending) the barrier as this one does.
        if (!beside || bool(sibling->Flags & kLeftOutPhaseBeforeAnchor) == before) {
          beside = e;
          ring = sibling->Ring == kept.Ring ? e.ring : 1 - e.ring;
        }
      }
      if (!beside) return false;
      place(kept, ring, street, before ? beside->start + beside->time - time : beside->start, time, *beside);
      return true;
    };
    PlaceLeftOutPhases(waiting, byAnchor, bySibling);
  }
  return out;
}

// The least time of a movement: its pedestrian or flasher clearance with
// yellow and all-red, and its minimum split (seconds).
double cprLeastOf(float walk, float flashing, float flasher, float yellow, float allRed, float minimumSplit) {
  const double clearance = double(yellow) + allRed;
  return std::max({double(walk) + flashing + clearance, double(flasher) + clearance, double(minimumSplit), 0.0});
}

// Where the nodes run each phase, as the controller's rings are read.
ControllerPhasePlaces cprPlaces(const std::vector<CprNodeRead>& nodes, const std::vector<ControllerNodePlan>& plans) {
  ControllerPhasePlaces out;
  for (const ControllerNodePlan& p : plans)
    if (p.FileBarriers) out.AddFileBarriers(*p.FileBarriers);
  for (const CprNodeRead& n : nodes)
    for (const CprEntry& e : n.entries)
      if (!e.pedestrian) out[e.phase].insert({e.node, e.ring, e.street});
  return out;
}

struct CprUnionFind {
  std::vector<size_t> up;
  explicit CprUnionFind(size_t n) : up(n) { std::iota(up.begin(), up.end(), size_t(0)); }
  size_t find(size_t x) {
    while (up[x] != x) x = up[x] = up[up[x]];
    return x;
  }
  void join(size_t a, size_t b) { up[find(a)] = find(b); }
};

}  // namespace

QStringList BarriersNotMet(const std::map<int, std::map<int, double>>& RingTimes) {
  QStringList out;
  for (const auto& [barrier, rings] : RingTimes) {
    int first = 0, far = 0;
    double firstTime = 0, farthest = 0;
    for (const auto& [ring, time] : rings) {
      if (!(time > 1e-6)) continue;
      if (first == 0) {
        first = ring, firstTime = time;
      } else if (std::fabs(time - firstTime) > farthest) {
        far = ring, farthest = std::fabs(time - firstTime);
      }
    }
    if (far == 0 || !(farthest > kCprTolerance)) continue;
    out << QStringLiteral("barrier %1 lasts %2 s in ring %3 and %4 s in ring %5")
               .arg(barrier)
               .arg(cprSeconds(firstTime))
               .arg(first)
               .arg(cprSeconds(rings.at(far)))
               .arg(far);
  }
  return out;
}

std::vector<PlanRuleBreak> CheckControllerPlan(const std::vector<ControllerNodePlan>& After,
                                               const std::vector<ControllerNodePlan>* Before) {
  std::vector<PlanRuleBreak> out;
  std::set<QString> said;
  const auto add = [&](PlanRule rule, const QString& text) {
    if (said.insert(text).second) out.push_back({rule, text});
  };
  std::vector<CprNodeRead> nodes;
  for (size_t i = 0; i < After.size(); ++i) {
    const ControllerNodePlan& n = After[i];
    if (!n.Arterial || !n.Static || !n.Plan) return out;
    nodes.push_back(cprReadNode(n, i));
  }
  if (nodes.empty()) return out;
  const double cycle = nodes.front().cycle;
  if (!(cycle > 0) || !std::isfinite(cycle)) return out;

  // a and b at each node: each ring's parts, the barrier as long as the
  // longest part of it. A node sharing phases with another node of its
  // controller runs only part of the controller's rings: its rings are
  // checked through the times below.
  std::map<int, std::set<size_t>> runAt;
  bool byTimes = false;  // the controller's rings are read from its phases' times
  for (const CprNodeRead& n : nodes)
    for (const CprEntry& e : n.entries)
      if (!e.pedestrian) runAt[e.phase].insert(e.node);
  // Nodes that keep the barriers a file gave their controller's phases run
  // only part of its rings (an interchange numbering its nodes apart), their
  // streets not its barriers.
  const ControllerPhasePlaces places = cprPlaces(nodes, After);
  bool filed = false;
  if (After.size() > 1 && !places.FileBarriers.empty() && !places.FileBarriersDisagree) {
    PhaseSpans spans;
    for (const CprNodeRead& n : nodes)
      for (const CprEntry& e : n.entries)
        if (!e.pedestrian && !spans.count(e.phase)) spans[e.phase] = {e.start * 100.0 / cycle, e.time * 100.0 / cycle};
    ControllerRings read;
    filed = ReadControllerRings(spans, kCprTolerance * 100.0 / cycle, read) && JoinFileBarriers(read, places);
  }
  for (size_t i = 0; i < nodes.size(); ++i) {
    const CprNodeRead& n = nodes[i];
    const QString& name = After[i].Name;
    if (std::fabs(n.cycle - cycle) > kCprTolerance) {
      add(PlanRule::RingFillsCycle, QStringLiteral("%1: runs a %2 s cycle, %3 runs %4 s")
                                        .arg(name, cprSeconds(n.cycle), After.front().Name, cprSeconds(cycle)));
      continue;
    }
    const bool shares = std::any_of(n.entries.begin(), n.entries.end(),
                                    [&runAt](const CprEntry& e) { return !e.pedestrian && runAt[e.phase].size() > 1; });
    if (shares || n.sequence || filed) {
      byTimes = true;
      continue;
    }
    double barrier[2];
    for (int s = 0; s < 2; ++s) barrier[s] = std::max(n.cell[0][s], n.cell[1][s]);
    for (int r = 0; r < 2; ++r) {
      if (!n.runs[r]) continue;
      // Time the ring runs no phase (the model's unused red) is time a
      // controller's ring cannot hold.
      double total = 0;
      for (int s = 0; s < 2; ++s) total += n.cell[r][s] > 1e-6 ? n.cell[r][s] : barrier[s];
      for (const auto& [b, times] : n.ownBarriers)
        total += times[size_t(r)] > 1e-6 ? times[size_t(r)] : std::max(times[0], times[1]);
      if (std::fabs(total - n.cycle) > kCprTolerance)
        add(PlanRule::RingFillsCycle, QStringLiteral("%1: ring %2 runs %3 s of phases in the %4 s cycle")
                                          .arg(name)
                                          .arg(r + 1)
                                          .arg(cprSeconds(total), cprSeconds(n.cycle)));
    }
    std::map<int, std::map<int, double>> ringTimes;
    for (int s = 0; s < 2; ++s) ringTimes[s + 1] = {{1, n.cell[0][s]}, {2, n.cell[1][s]}};
    for (const auto& [b, times] : n.ownBarriers)
      ringTimes[int(ringTimes.size()) + 1] = {{1, times[0]}, {2, times[1]}};
    for (const QString& text : BarriersNotMet(ringTimes))
      add(PlanRule::BarriersMeet, name + QStringLiteral(": ") + text);
  }

  // a and b where a node's rings are not the controller's (nodes sharing
  // phases, a movement running phases in sequence): the controller's rings
  // and barriers are read from the times its phases run, by phase number, as
  // the optimizer and an export read them. Between two barriers every ring
  // that runs there runs phases all the way; time no ring runs is time no
  // ring of a controller can hold.
  if (byTimes) {
    PhaseSpans spans;
    for (const CprNodeRead& n : nodes)
      for (const CprEntry& e : n.entries)
        if (!e.pedestrian && !spans.count(e.phase)) spans[e.phase] = {e.start * 100.0 / cycle, e.time * 100.0 / cycle};
    const auto phaseList = [](const std::vector<int>& phases) {
      QStringList out;
      for (int q : phases) out << QString::number(q);
      return out.join(QStringLiteral(", "));
    };
    ControllerRings rings;
    if (spans.empty()) {
      // nothing runs
    } else if (ReadControllerRings(spans, kCprTolerance * 100.0 / cycle, rings)) {
      // Two lead lefts of one street ending together are no barrier.
      JoinStreetSegments(rings, places);
    } else {
      add(PlanRule::BarriersMeet,
          QStringLiteral("%1: no moment of the cycle ends a phase in every ring: its rings reach no barrier together")
              .arg(After.front().Name));
    }
    if (!rings.Segments.empty()) {
      const double k = cycle / 100.0;
      double unused = 0;
      for (const ControllerRingSegment& seg : rings.Segments) {
        if (seg.Chains.empty()) {
          unused += seg.Length;
          continue;
        }
        const ControllerRingChain* longest = &seg.Chains.front();
        for (const ControllerRingChain& chain : seg.Chains)
          if (chain.End > longest->End) longest = &chain;
        for (const ControllerRingChain& chain : seg.Chains) {
          if (chain.Phases.empty()) continue;
          const double early = std::max(0.0, seg.Length - chain.End);
          double idle = early;
          for (double g : chain.Gap) idle += g;
          if (idle * k > kCprTolerance)
            add(PlanRule::RingFillsCycle,
                QStringLiteral("%1: the ring of phases %2 runs %3 s of phases between barriers %4 s apart")
                    .arg(After.front().Name, phaseList(chain.Phases), cprSeconds((seg.Length - idle) * k),
                         cprSeconds(seg.Length * k)));
          if (early * k > kCprTolerance && &chain != longest)
            add(PlanRule::BarriersMeet,
                QStringLiteral("%1: the ring of phases %2 reaches the barrier %3 s before the ring of phases %4")
                    .arg(After.front().Name, phaseList(chain.Phases), cprSeconds(early * k),
                         phaseList(longest->Phases)));
        }
      }
      if (unused * k > kCprTolerance)
        add(PlanRule::RingFillsCycle, QStringLiteral("%1: its rings run phases for %2 s of the %3 s cycle")
                                          .arg(After.front().Name, cprSeconds(cycle - unused * k), cprSeconds(cycle)));
    }
  }

  // c: every movement that runs, and every left-out leg's phase, at or above
  // its minimum.
  for (size_t i = 0; i < nodes.size(); ++i) {
    const ControllerNodePlan& n = After[i];
    const double k = nodes[i].cycle / 100.0;
    for (const auto& [d, m] : nodes[i].movements) {
      const TMovementStaticRecord& ms = n.Static->ApproachData[d].MovementData[m];
      const double split = double(n.Plan->ApproachData[d].MovementData[m].Split) * k;
      if (!(split > 0)) continue;
      const double least = cprLeastOf(ms.WalkTime, ms.FlashingDontWalkTime, ms.AdvanceWarningFlasherLagTime,
                                      ms.YellowTime, ms.AllRedTime, ms.MinimumSplit);
      if (split < least - kCprTolerance)
        add(PlanRule::MinimumsKept,
            QStringLiteral("%1: %2 runs %3 s, below its minimum of %4 s")
                .arg(n.Name,
                     FullMovementName(*n.Arterial, *n.Static, DirectionIndex(d), MovementIndex(m), ms.PhaseNumber != 0),
                     cprSeconds(split), cprSeconds(least)));
    }
    // Each phase holds at least its clearance: the longest yellow and
    // all-red any movement numbered with it has at any node of the
    // controller (whichever of them a controller's phase takes).
    for (const CprEntry& e : nodes[i].entries) {
      if (e.pedestrian || e.leftOut) continue;
      double clearance = e.clearance;
      for (const ControllerNodePlan& other : After)
        for (const auto& a : other.Static->ApproachData)
          for (MovementIndex m : {Through, LeftTurn, LagLeftTurn})
            if (a.MovementData[m].PhaseNumber == e.phase)
              clearance =
                  std::max(clearance, double(a.MovementData[m].YellowTime) + double(a.MovementData[m].AllRedTime));
      if (e.least > clearance && e.time < e.least - kCprTolerance)
        add(PlanRule::MinimumsKept, QStringLiteral("%1: phase %2 runs %3 s, below its minimum of %4 s")
                                        .arg(n.Name)
                                        .arg(e.phase)
                                        .arg(cprSeconds(e.time), cprSeconds(e.least)));
      else if (e.time < clearance - kCprTolerance)
        add(PlanRule::MinimumsKept, QStringLiteral("%1: phase %2 runs %3 s, below its yellow and all-red of %4 s")
                                        .arg(n.Name)
                                        .arg(e.phase)
                                        .arg(cprSeconds(e.time), cprSeconds(clearance)));
    }
    if (n.LeftOut)
      for (const TLeftOutPhaseRecord& kept : *n.LeftOut) {
        const auto t = nodes[i].leftOutTimes.find(kept.PhaseNumber);
        if (t == nodes[i].leftOutTimes.end()) continue;
        const double least = cprLeastOf(kept.WalkTime, kept.FlashingDontWalkTime, 0, kept.YellowTime, kept.AllRedTime,
                                        kept.MinimumSplit);
        if (t->second.second < least - kCprTolerance)
          add(PlanRule::MinimumsKept,
              QStringLiteral("%1: phase %2 of a leg left out runs %3 s, below its minimum of %4 s")
                  .arg(n.Name)
                  .arg(kept.PhaseNumber)
                  .arg(cprSeconds(t->second.second), cprSeconds(least)));
      }
  }

  // The controller's rings: each node's two, joined where nodes share a
  // phase number.
  CprUnionFind rings(nodes.size() * 2);
  std::map<int, std::vector<const CprEntry*>> byPhase;
  for (const CprNodeRead& n : nodes)
    for (const CprEntry& e : n.entries)
      if (!e.pedestrian) byPhase[e.phase].push_back(&e);
  for (const auto& [p, list] : byPhase)
    for (const CprEntry* e : list)
      if (e->node != list.front()->node)
        rings.join(e->node * 2 + size_t(e->ring), list.front()->node * 2 + size_t(list.front()->ring));

  // d: one phase number, one time; no two phases of one ring at once.
  for (const auto& [p, list] : byPhase)
    for (const CprEntry* e : list) {
      const CprEntry* f = list.front();
      if (std::fabs(e->time - f->time) > kCprTolerance || cprCircular(e->start, f->start, cycle) > kCprTolerance) {
        // Two movements of one node numbered with one phase and run apart:
        // a controller runs the phase once a cycle.
        if (e->node == f->node) {
          const ControllerNodePlan& n = After[e->node];
          const auto name = [&n](const CprEntry* x) {
            if (x->direction < 0) return QStringLiteral("leg left out");
            return FullMovementName(*n.Arterial, *n.Static, DirectionIndex(x->direction), x->movement, false);
          };
          add(PlanRule::OwnRingsOnly,
              QStringLiteral("%1: phase %2 runs twice a cycle, %3 s from %4 s for the %5 and %6 s from %7 s for the %8")
                  .arg(n.Name)
                  .arg(p)
                  .arg(cprSeconds(f->time), cprSeconds(f->start), name(f), cprSeconds(e->time), cprSeconds(e->start),
                       name(e)));
          break;
        }
        const size_t before = out.size();
        add(PlanRule::OwnRingsOnly, QStringLiteral("%1: phase %2 runs %3 s from %4 s, at %5 %6 s from %7 s")
                                        .arg(After[e->node].Name)
                                        .arg(p)
                                        .arg(cprSeconds(e->time), cprSeconds(e->start), After[f->node].Name,
                                             cprSeconds(f->time), cprSeconds(f->start)));
        if (out.size() > before) out.back().PhaseApartAtNodes = true;
        break;
      }
    }
  // The phases by number with where they run (first entry of each).
  std::vector<const CprEntry*> firsts;
  for (const auto& [p, list] : byPhase) firsts.push_back(list.front());
  // Overlaps before, by pair of phase numbers, for b across nodes.
  std::map<std::pair<int, int>, double> wasTogether;
  bool haveBefore = false;
  if (Before && Before->size() == After.size()) {
    haveBefore = true;
    std::map<int, const CprEntry*> was;
    std::vector<CprNodeRead> old;
    for (size_t i = 0; i < Before->size(); ++i) {
      const ControllerNodePlan& n = (*Before)[i];
      if (!n.Arterial || !n.Static || !n.Plan) {
        haveBefore = false;
        break;
      }
      old.push_back(cprReadNode(n, i));
    }
    if (haveBefore) {
      for (const CprNodeRead& n : old)
        for (const CprEntry& e : n.entries)
          if (!e.pedestrian) was.emplace(e.phase, &e);
      const double oldCycle = old.front().cycle;
      for (const auto& [p, a] : was)
        for (const auto& [q, b] : was)
          if (p < q && oldCycle > 0) wasTogether[{p, q}] = cprOverlap(a->start, a->time, b->start, b->time, oldCycle);
    }
  }
  for (size_t x = 0; x < firsts.size(); ++x)
    for (size_t y = x + 1; y < firsts.size(); ++y) {
      const CprEntry& a = *firsts[x];
      const CprEntry& b = *firsts[y];
      const double together = cprOverlap(a.start, a.time, b.start, b.time, cycle);
      if (!(together > kCprTolerance)) continue;
      // A phase movements run in both rings of the controller (a split
      // phase, or one numbering both approaches of a street) takes
      // whichever ring the other leaves free.
      const auto ringOf = [&](int phase) {
        std::set<size_t> in;
        for (const CprEntry* e : byPhase[phase]) in.insert(rings.find(e->node * 2 + size_t(e->ring)));
        return in.size() == 1 ? std::optional<size_t>(*in.begin()) : std::nullopt;
      };
      const std::optional<size_t> ra = ringOf(a.phase), rb = ringOf(b.phase);
      const bool sameRing = ra && rb && *ra == *rb;
      if (sameRing) {
        add(PlanRule::OwnRingsOnly, QStringLiteral("%1: phases %2 and %3 of one ring run together for %4 s")
                                        .arg(After[a.node].Name)
                                        .arg(a.phase)
                                        .arg(b.phase)
                                        .arg(cprSeconds(together)));
        continue;
      }
      // Different barriers: at one node its two streets; across nodes the
      // streets of the controller, where known.
      int sa = a.street, sb = b.street;
      const auto fa = places.FileBarriers.find(a.phase), fb = places.FileBarriers.find(b.phase);
      if (filed && fa != places.FileBarriers.end() && fb != places.FileBarriers.end()) {
        // The file's barriers are the controller's.
        sa = fa->second.first;
        sb = fb->second.first;
      } else if (a.node != b.node) {
        const int ka = After[a.node].Street, kb = After[b.node].Street;
        if (ka < 0 || kb < 0) continue;
        // A left-out leg's barrier of its own is its node's alone.
        sa = sa < 2 ? (sa + ka) % 2 : sa + 100 * int(a.node);
        sb = sb < 2 ? (sb + kb) % 2 : sb + 100 * int(b.node);
      }
      if (sa == sb) continue;
      if (haveBefore && a.node != b.node) {
        const auto w = wasTogether.find({std::min(a.phase, b.phase), std::max(a.phase, b.phase)});
        if (w != wasTogether.end() && w->second > kCprTolerance) continue;  // they ran so before
      }
      add(PlanRule::BarriersMeet,
          QStringLiteral("%1: phase %2 is green for %3 s beside phase %4 of the other barriers%5")
              .arg(After[a.node].Name)
              .arg(a.phase)
              .arg(cprSeconds(together))
              .arg(b.phase)
              .arg(a.node == b.node ? QString() : QStringLiteral(" at ") + After[b.node].Name));
    }

  if (!haveBefore) return out;
  // d, at a controller of several nodes: its barriers are where no phase of
  // any node runs across (an export reads them so), but for a moment where
  // the rings merely end phases of one street together (two lead lefts of
  // equal time): that is no barrier. Phases that ran in different barriers
  // still do.
  if (After.size() > 1) {
    std::vector<CprNodeRead> old;
    for (size_t i = 0; i < Before->size(); ++i) old.push_back(cprReadNode((*Before)[i], i));
    const auto barriersOf = [](const std::vector<CprNodeRead>& read, const std::vector<ControllerNodePlan>& plans,
                               std::map<int, int>& segment) {
      const double c = read.front().cycle;
      if (!(c > 0)) return false;
      PhaseSpans spans;
      for (const CprNodeRead& n : read)
        for (const CprEntry& e : n.entries)
          if (!e.pedestrian && !spans.count(e.phase)) spans[e.phase] = {e.start * 100.0 / c, e.time * 100.0 / c};
      ControllerRings rings;
      if (!ReadControllerRings(spans, kCprTolerance * 100.0 / c, rings)) return false;
      JoinStreetSegments(rings, cprPlaces(read, plans));
      for (size_t k = 0; k < rings.Segments.size(); ++k)
        for (const ControllerRingChain& chain : rings.Segments[k].Chains)
          for (int q : chain.Phases) segment[q] = int(k);
      return true;
    };
    std::map<int, int> was, now;
    if (barriersOf(old, *Before, was) && barriersOf(nodes, After, now))
      for (auto p = was.begin(); p != was.end(); ++p)
        for (auto q = std::next(p); q != was.end(); ++q)
          if (p->second != q->second && now.count(p->first) && now.count(q->first) && now[p->first] == now[q->first])
            add(PlanRule::OwnRingsOnly, QStringLiteral("%1: phases %2 and %3 of different barriers now run in one")
                                            .arg(After.front().Name)
                                            .arg(p->first)
                                            .arg(q->first));
  }
  // e and f: against the plan before.
  for (size_t i = 0; i < After.size(); ++i) {
    const ControllerNodePlan& was = (*Before)[i];
    const ControllerNodePlan& now = After[i];
    const TIntersectionWideTimingPlanRecord w = was.Plan->IntersectionWide;
    const TIntersectionWideTimingPlanRecord n = now.Plan->IntersectionWide;
    const bool locked = w.TimingOptions & kTimingOptionOffsetLocked;
    const int adjusted = w.AdjustedCycle;
    const bool free = adjusted == UncoordinatedSpecifiedCL || adjusted == UncoordinatedImpliedCL;
    if ((locked || free) &&
        (cprCircular(double(w.Offset), double(n.Offset), 100.0) * nodes[i].cycle / 100.0 > kCprTolerance ||
         w.OffsetReference != n.OffsetReference || w.OffsetForSideStreet != n.OffsetForSideStreet))
      add(PlanRule::HeldOffsetsKept,
          QStringLiteral("%1: its %2 offset moved from %3 % to %4 %")
              .arg(now.Name, locked ? QStringLiteral("locked") : QStringLiteral("free-running"))
              .arg(QString::number(double(w.Offset), 'f', 2), QString::number(double(n.Offset), 'f', 2)));
    const CprNodeRead old = cprReadNode(was, i);
    for (const auto& [p, t] : old.leftOutTimes) {
      const auto f = nodes[i].leftOutTimes.find(p);
      if (f == nodes[i].leftOutTimes.end()) {
        add(PlanRule::LeftOutPhasesKept, QStringLiteral("%1: phase %2 of a leg left out is gone").arg(now.Name).arg(p));
        continue;
      }
      // Its place is beside its anchor, in the anchor's ring and street.
      const auto where = [](int place) {
        if (place < 0) return QStringLiteral("nowhere");
        if (place >= 4)
          return QStringLiteral("ring %1 of a barrier of legs left out").arg((place - 4) % 2 + 1);
        return QStringLiteral("ring %1, barrier %2").arg(place / 2 + 1).arg(place % 2 + 1);
      };
      if (std::fabs(f->second.second - t.second) > kCprTolerance || f->second.first != t.first)
        add(PlanRule::LeftOutPhasesKept,
            QStringLiteral("%1: phase %2 of a leg left out moved from %3 s in %4 to %5 s in %6")
                .arg(now.Name)
                .arg(p)
                .arg(cprSeconds(t.second), where(t.first), cprSeconds(f->second.second), where(f->second.first)));
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Controllers of the document

namespace {

const TIntersectTimingPlanRecord* cprPlanNow(const IntersectionLink* node) {
  if (!node || !node->IntersectionParameters) return nullptr;
  return CurrentPlanOf(node);
}

int32_t cprIdOf(const IntersectionLink* node) { return node->IntersectionParameters->Static.IntersectionWide.IDNumber; }

}  // namespace

std::set<int> PhasesRunNow(const IntersectionLink& Node) {
  std::set<int> out;
  const TIntersectTimingPlanRecord* plan = cprPlanNow(&Node);
  if (!plan) return out;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      if (plan->ApproachData[d].MovementData[m].Split > 0)
        for (int p : MovementPhases(Node.IntersectionParameters->Static.ApproachData[d].MovementData[m])) out.insert(p);
  return out;
}

std::vector<ControllerMember> ControllerMembersOf(TDiagramRoute* Route, IntersectionLink* Node) {
  std::vector<ControllerMember> out;
  if (!Route || !Node || !cprPlanNow(Node)) return out;
  out.push_back({Route, Node});
  const uint8_t number = cprPlanNow(Node)->IntersectionWide.UtdfControllerMember;
  const std::set<int> runs = PhasesRunNow(*Node);
  const int limit = TotalIntersectionCount() + 1;
  const auto listed = [&out](const IntersectionLink* n) {
    return std::any_of(out.begin(), out.end(), [n](const ControllerMember& m) {
      return m.Node == n || (cprIdOf(m.Node) > 0 && cprIdOf(m.Node) == cprIdOf(n));
    });
  };
  // Intersections linked for their timings run on the controller whatever
  // their numbers.
  IntersectionLink* timed = Node->NextLinkedIntPtr[LTTimings];
  TDiagramRoute* timedRoute = Node->NextLinkedRoute[LTTimings];
  for (int steps = 0; timed && timed != Node && timedRoute && steps < limit; ++steps) {
    if (cprPlanNow(timed) && !listed(timed)) out.push_back({timedRoute, timed});
    TDiagramRoute* nextRoute = timed->NextLinkedRoute[LTTimings];
    timed = timed->NextLinkedIntPtr[LTTimings];
    timedRoute = nextRoute;
  }
  IntersectionLink* member = Node->NextLinkedIntPtr[LTOffsetOnly];
  TDiagramRoute* memberRoute = Node->NextLinkedRoute[LTOffsetOnly];
  for (int steps = 0; member && member != Node && memberRoute && steps < limit; ++steps) {
    const TIntersectTimingPlanRecord* plan = cprPlanNow(member);
    bool same = false;
    if (plan) {
      const uint8_t theirs = plan->IntersectionWide.UtdfControllerMember;
      if (number != 0 || theirs != 0) {
        same = number == theirs;
      } else {
        for (int p : PhasesRunNow(*member)) same = same || runs.count(p);
      }
    }
    if (same && !listed(member)) out.push_back({memberRoute, member});
    TDiagramRoute* nextRoute = member->NextLinkedRoute[LTOffsetOnly];
    member = member->NextLinkedIntPtr[LTOffsetOnly];
    memberRoute = nextRoute;
  }
  return out;
}

ControllerNodePlan ControllerNodeRecords::View() const {
  ControllerNodePlan v;
  v.Name = Name;
  v.Arterial = &Arterial;
  v.Static = &Static;
  v.Plan = &Plan;
  v.LeftOut = &LeftOut;
  v.FileBarriers = &FileBarriers;
  v.NetworkCycle = NetworkCycle;
  return v;
}

ControllerNodeRecords RecordsOfNode(const TDiagramRoute* Route, const IntersectionLink* Node) {
  ControllerNodeRecords r;
  const TIntersectTimingPlanRecord* plan = cprPlanNow(Node);
  if (!Route || !plan) return r;
  r.Name = Node->IntersectionParameters->NameOfIntAndID();
  r.Arterial = Route->ArterialParameters;
  r.Static = Node->IntersectionParameters->Static;
  r.Plan = *plan;
  r.LeftOut = Node->IntersectionParameters->LeftOutPhase;
  r.FileBarriers = Node->IntersectionParameters->FileBarrier;
  r.NetworkCycle = Doc().currentTimingPlan().CycleLength;
  return r;
}

ControllerPlanSnapshot SnapshotControllers(TDiagramRoute* Route) {
  ControllerPlanSnapshot out;
  if (!Route) return out;
  const int limit = TotalIntersectionCount() + 1;
  int guard = 0;
  for (IntersectionLink* n = Route->FirstIntersect[0]; n && guard < limit; n = n->NextIntersect[0], ++guard)
    for (const ControllerMember& m : ControllerMembersOf(Route, n))
      if (!out.count(m.Node)) out.emplace(m.Node, RecordsOfNode(m.Route, m.Node));
  return out;
}

QString ControllerPlanVerdict::Describe() const {
  QStringList texts;
  for (const PlanRuleBreak& b : Breaks) texts << b.Text;
  return texts.join(QStringLiteral("; "));
}

ControllerPlanVerdict CheckController(const std::vector<ControllerMember>& Nodes,
                                      const ControllerPlanSnapshot* Before) {
  return CheckControllerWith(Nodes, {}, Before);
}

ControllerPlanVerdict CheckControllerWith(const std::vector<ControllerMember>& Nodes,
                                          const ControllerPlanSnapshot& Instead, const ControllerPlanSnapshot* Before) {
  ControllerPlanVerdict v;
  v.Nodes = Nodes;
  if (Nodes.empty()) return v;
  v.Controller = Nodes.front().Node->IntersectionParameters->NameOfIntAndID();
  std::vector<ControllerNodeRecords> now, was;
  bool before = Before != nullptr;
  for (const ControllerMember& m : Nodes) {
    const auto i = Instead.find(m.Node);
    now.push_back(i != Instead.end() ? i->second : RecordsOfNode(m.Route, m.Node));
    if (before) {
      const auto f = Before->find(m.Node);
      before = f != Before->end();
      if (before) was.push_back(f->second);
    }
  }
  // A node on another diagram: its artery is the first node's where both
  // run along one compass axis, its cross street where they cross.
  const auto axis = [](const ControllerMember& m) {
    const ArtOrientationIndex o =
        GetOrientationOfRightAt(m.Route->ArterialParameters, m.Node->IntersectionParameters->Static);
    return o == North || o == South ? 0 : o == East || o == West ? 1 : -1;
  };
  const auto streetOf = [&](const ControllerMember& m) {
    if (m.Route == Nodes.front().Route) return 0;
    const int a = axis(Nodes.front()), b = axis(m);
    return a < 0 || b < 0 ? -1 : a == b ? 0 : 1;
  };
  const auto views = [&Nodes, &streetOf](const std::vector<ControllerNodeRecords>& records) {
    std::vector<ControllerNodePlan> out;
    for (size_t i = 0; i < records.size(); ++i) {
      out.push_back(records[i].View());
      out.back().Street = streetOf(Nodes[i]);
    }
    return out;
  };
  const std::vector<ControllerNodePlan> after = views(now);
  if (before) {
    const std::vector<ControllerNodePlan> old = views(was);
    v.Breaks = CheckControllerPlan(after, &old);
  } else {
    v.Breaks = CheckControllerPlan(after);
  }
  return v;
}

std::vector<ControllerPlanVerdict> CheckControllersOf(TDiagramRoute* Route, const ControllerPlanSnapshot* Before) {
  std::vector<ControllerPlanVerdict> out;
  if (!Route) return out;
  std::set<const IntersectionLink*> done;
  const int limit = TotalIntersectionCount() + 1;
  int guard = 0;
  for (IntersectionLink* n = Route->FirstIntersect[0]; n && guard < limit; n = n->NextIntersect[0], ++guard) {
    if (done.count(n) || !cprPlanNow(n)) continue;
    const std::vector<ControllerMember> members = ControllerMembersOf(Route, n);
    for (const ControllerMember& m : members) done.insert(m.Node);
    out.push_back(CheckController(members, Before));
  }
  return out;
}
