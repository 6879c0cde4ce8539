/*
 * Checks, reports, rescales and balances the splits of intersections, which are held as
 * percentages of the cycle length. The sums are built per street and ring: a through, the opposite
 * left turns and the street's pedestrian phase, plus the time of legs left out of the diagram. The
 * checks turn percentages into seconds with the local cycle length and compare them with a
 * tolerance tied to the displayed decimals. Rescaling and balancing change a plan record, while
 * the network walks apply the checks and the rescaling to the diagrams of the open document.
 */
#include "model/Splits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/ServiceSlot.h"
#include "model/ControllerPlanRules.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LeftOutPhasePlaces.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

const char* const kClearanceExceedsSplitText =
    "With the new cycle length, the clearance time (Walk + Flashing Don't Walk + Yellow + All Red) for the "
    "following movements exceeds the split.\r\nYou should increase the splits (or, if appropriate, reduce the "
    "clearance times) to avoid unpredictable results.";
const char* const kSplitBelowMinimumText =
    "With the new cycle length, the split for the following movements is less than the minimum split.\r\nYou "
    "should increase the split (or, if appropriate, reduce the minimum split).";

namespace {

// Indexed by direction, this pairs the approaches whose sub-rings are added to make one ring:
// DIRight with DIInto and DILeft with DIOutof. ResetNonFixedSplits tests the same pairs by name,
// so the two must stay in step.
constexpr DirectionIndex kCrossDirection[kDirectionCount] = {DIInto, DIOutof, DIRight, DILeft};
constexpr DirectionIndex kAllDirections[kDirectionCount] = {DIRight, DILeft, DIInto, DIOutof};

// 6 x 10^-(decimals + 1): a sum that displays as the target passes.
double displayTolerance(int decimals) { return 6.0 * std::pow(10.0, -(decimals + 1)); }

const TApproachWideTimingPlanRecord& approachOf(const TIntersectTimingPlanRecord& plan, DirectionIndex d) {
  return plan.ApproachData[d].ApproachWide;
}

float splitOf(const TIntersectTimingPlanRecord& plan, DirectionIndex d, MovementIndex m) {
  return plan.ApproachData[d].MovementData[m].Split;
}

// The ring sum of d's through, the opposite's left turns and the street's
// pedestrian phase, leaving out movements that are not served.
double ringSum(const ArterialRecord& art, const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
               DirectionIndex d, QString* phases) {
  // The left turns come from the opposite approach because they run in the ring of the through
  // they turn across. The pedestrian phase is read from the street's primary direction, so both
  // rings of a street count the same pedestrian split.
  const DirectionIndex o = OppositeDirection[d];
  const DirectionIndex p = AxisPrimary[d];
  double sum = 0;
  // When phases is given, the numbers are appended with a leading space, as in " #2 + #5", so that
  // the text can follow a colon or another list directly.
  auto add = [&](DirectionIndex x, MovementIndex m) {
    if (GetMovementDesignation(art, st, plan, x, m) == kMovementNotServed) return;
    if (phases) {
      if (sum != 0) *phases += QStringLiteral(" +");
      *phases += QStringLiteral(" #") + QString::number(st.ApproachData[x].MovementData[m].PhaseNumber);
    }
    sum += splitOf(plan, x, m);
  };
  add(d, Through);
  if (GetMovementDesignation(art, st, plan, o, LeftTurn) != kMovementNotServed) {
    const SequenceIndex left = approachOf(plan, o).LeftPhaseSeq;
    // LeadPlusLag passes both tests and adds two lefts: a through of 40, a leading left of 10 and
    // a lagging left of 8 give 58.
    if (SequencePresent(left)) add(o, LeftTurn);
    if (left == LeadPlusLag) add(o, LagLeftTurn);
  }
  if (SequencePresent(approachOf(plan, p).PedPhaseSeq)) add(p, Pedestrian);
  return sum;
}

// The phases of legs left out that the controller of the document's
// intersection whose static record is st runs: those the intersection keeps
// and those the other nodes of its controller keep (one controller, one set
// of rings). st may be the intersection's own record or a copy of it (the
// records a check or an edit holds apart). Empty where no intersection of
// the document has that record.
std::vector<TLeftOutPhaseRecord> leftOutRunWith(const TIntersectStaticRecord& st) {
  TDiagramRoute* route = nullptr;
  IntersectionLink* found = nullptr;
  bool any = false;  // some intersection keeps phases of legs left out
  DiagramList& list = Diagrams();
  for (int i = 0; i < list.Count(); ++i) {
    // The bound ends the walk on a damaged chain that loops back on itself.
    constexpr int kMaxChain = 1 << 20;
    int n = 0;
    for (IntersectionLink* node = list.At(i)->FirstIntersect[0]; node && n < kMaxChain;
         node = node->NextIntersect[0], ++n) {
      const TIntersectionParameters* p = node->IntersectionParameters.get();
      if (!p) continue;
      any = any || !p->LeftOutPhase.empty();
      // The record's own address is decisive, so the search stops there. A copy is only a
      // provisional match: the walk goes on in case the real record comes later, and the first
      // equal copy is kept. The cheap ID test comes before the comparison of the whole record, and
      // a copy that differs in a single byte matches nothing.
      const bool own = &p->Static == &st;
      if (own || (!found && p->Static.IntersectionWide.IDNumber == st.IntersectionWide.IDNumber &&
                  std::memcmp(&p->Static, &st, sizeof st) == 0)) {
        found = node;
        route = list.At(i);
        if (own) break;
      }
    }
    if (found && &found->IntersectionParameters->Static == &st) break;
  }
  std::vector<TLeftOutPhaseRecord> out;
  if (!found || !any) return out;
  out = found->IntersectionParameters->LeftOutPhase;
  // The phases of the found node are already in the result, so it is passed over here; otherwise
  // its splits would count twice.
  for (const ControllerMember& m : ControllerMembersOf(route, found))
    if (m.Node != found && m.Node->IntersectionParameters)
      for (const TLeftOutPhaseRecord& k : m.Node->IntersectionParameters->LeftOutPhase) out.push_back(k);
  return out;
}

// Where the artery serves one direction only, the phases of left-out legs
// that run inside a street's barrier (after or before a phase of that
// street in its ring) are phases of that ring like its own: the barrier
// lasts as long as its longer ring with them. Both ways the ring beside
// them is the longer and holds the barrier already, and the other ring's
// idle time is theirs; a forbidden direction takes that ring's time away,
// so they must count. Percent, [street][ring] as LeftOutLegsShare::InStreet.
bool oneWayLeftOutInStreet(const ArterialRecord& art, const TIntersectStaticRecord& st,
                           const TIntersectTimingPlanRecord& plan, LeftOutLegsShare& share) {
  if (GetMovementDesignation(art, st, plan, DIRight, Through) != kMovementNotServed &&
      GetMovementDesignation(art, st, plan, DILeft, Through) != kMovementNotServed)
    return false;
  const std::vector<TLeftOutPhaseRecord> kept = leftOutRunWith(st);
  // The share is written only on the path that returns true, so a caller must test the result
  // before reading it.
  if (kept.empty()) return false;
  share = LeftOutLegsTimes(st, plan, kept);
  return true;
}

// Sums the ring of d and the opposite ring of the same street and hands them back as the longer
// and the shorter. The phase texts are gathered only when majorPhases is given, so the two text
// pointers are passed together or both left null.
void majorMinor(const ArterialRecord& art, const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                DirectionIndex d, double& major, double& minor, QString* majorPhases, QString* minorPhases) {
  if (d >= kDirectionCount) d = DIRight;
  QString own, other;
  double sumOwn = ringSum(art, st, plan, d, majorPhases ? &own : nullptr);
  double sumOther = ringSum(art, st, plan, OppositeDirection[d], majorPhases ? &other : nullptr);
  if (LeftOutLegsShare kept; oneWayLeftOutInStreet(art, st, plan, kept)) {
    // Translates d into the indexes of InStreet. For DILeft this is street 0 and ring 1, so the
    // opposite ring takes its share from InStreet[0][0].
    const int street = d == DIRight || d == DILeft ? 0 : 1;
    const int ring = d == DIRight || d == DIInto ? 0 : 1;
    sumOwn += kept.InStreet[street][ring];
    sumOther += kept.InStreet[street][1 - ring];
    if (majorPhases) {
      own += kept.InStreetPhases[street][ring];
      other += kept.InStreetPhases[street][1 - ring];
    }
  }
  // A tie leaves d's own ring as the major one: with 50 and 50 the phases of d are listed as the
  // longer ring.
  const bool ownMajor = !(sumOwn < sumOther);
  major = ownMajor ? sumOwn : sumOther;
  minor = ownMajor ? sumOther : sumOwn;
  if (majorPhases) *majorPhases = ownMajor ? own : other;
  if (minorPhases) *minorPhases = ownMajor ? other : own;
}

// Movements that exist on an approach, whatever their split.
bool movementExists(const TIntersectTimingPlanRecord& plan, DirectionIndex d, MovementIndex m) {
  const TApproachWideTimingPlanRecord& appr = approachOf(plan, d);
  switch (m) {
    case Through:
      return true;
    case LeftTurn:
      return SequencePresent(appr.LeftPhaseSeq);
    case LagLeftTurn:
      return appr.LeftPhaseSeq == LeadPlusLag;
    case Pedestrian:
      // The pedestrian phase of a street is kept with its primary direction only, so asking for it
      // on DILeft or DIOutof gives false.
      return (d == DIRight || d == DIInto) && SequencePresent(appr.PedPhaseSeq);
  }
  return false;
}

struct SubRingMember {
  DirectionIndex Direction;
  MovementIndex Movement;
};

// The existing movements of d's sub-ring; returns their number (at most 4).
int subRing(const TIntersectTimingPlanRecord& plan, DirectionIndex d, SubRingMember (&out)[4]) {
  // Members are chosen by phase sequence alone, not by movement designation as in ringSum, so a
  // through is a member even when its split is zero. The pedestrian phase is a member of both
  // sub-rings of its street, and code that writes splits through this list must take care not to
  // change it twice.
  const DirectionIndex o = OppositeDirection[d];
  const SubRingMember candidates[4] = {{d, Through}, {o, LeftTurn}, {o, LagLeftTurn}, {AxisPrimary[d], Pedestrian}};
  int n = 0;
  for (const SubRingMember& c : candidates)
    if (movementExists(plan, c.Direction, c.Movement)) out[n++] = c;
  return n;
}

// x rounded half to even to `decimals` places; false when x cannot be
// rounded (not finite, or beyond the integer range at that scale).
bool roundToDecimals(double x, int decimals, double& result) {
  // The limit of 9.0e15 lies just under 2^53, up to which a double holds each integer exactly.
  // With one decimal, 12.34 scales to 123.4, rounds to 123 and comes back as 12.3. On failure the
  // result is left as it was.
  const double scale = std::pow(10.0, decimals);
  const double scaled = x * scale;
  if (!std::isfinite(scaled) || std::fabs(scaled) > 9.0e15) return false;
  result = double(Round(scaled)) / scale;
  return true;
}

QString intersectionName(const TIntersectStaticRecord& st) { return st.IntersectionWide.NameOfInt.get(); }

class NullScrollableWarning : public IScrollableWarning {};
constinit TServiceSlot<IScrollableWarning, NullScrollableWarning> gScrollableWarning;

// Calls f(node, parameters) for each intersection of route along its chain;
// a damaged chain that loops ends the walk.
template <class F>
void forEachIntersection(const TDiagramRoute* route, F f) {
  // A null route visits nothing, and a node without parameters is stepped over without ending the
  // walk. A return inside f therefore skips just that one intersection.
  if (!route) return;
  constexpr int kMaxChain = 1 << 20;
  int n = 0;
  for (IntersectionLink* node = route->FirstIntersect[0]; node && n < kMaxChain; node = node->NextIntersect[0], ++n)
    if (node->IntersectionParameters) f(node, *node->IntersectionParameters);
}

}  // namespace

// ---------------------------------------------------------------------------

CycFracUnitIndex GetLocalSplitUnit(const TIntersectStaticRecord& Static) {
  // The intersection's override wins over the preference when its flag is set. A stored value
  // other than seconds is read as percent, so callers need to handle only these two units.
  const TIntersectionWideStaticRecord& wide = Static.IntersectionWide;
  const uint8_t unit = (wide.IntersectionOverrides & kOverrideSplitUnit) ? uint8_t(wide.OverridingSplitUnit)
                                                                         : Preferences().UnitsOfMeasure.SplitUnit;
  return unit == seconds ? seconds : percent;
}

// The cap of seven places matches the upper limit that BalanceRingSplit clamps to.
int SplitDecimalPlaces() { return std::min<int>(Preferences().UnitsOfMeasure.SplitDecimalPlaces, 7); }

// Gives the percentage of the cycle that the artery leaves for the side street. It does not use
// ringSum, because here a through that is not controlled stands for the full 100 and the
// pedestrian phase is left out.
double SideStSplit(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                   const TIntersectTimingPlanRecord& Plan) {
  auto arterySum = [&](DirectionIndex d) -> double {
    if (GetMovementDesignation(Arterial, Static, Plan, d, Through) == kMovementNotControlled) return 100;
    const DirectionIndex o = OppositeDirection[d];
    double s = splitOf(Plan, d, Through);
    if (GetMovementDesignation(Arterial, Static, Plan, o, LeftTurn) != kMovementNotServed) {
      const SequenceIndex left = approachOf(Plan, o).LeftPhaseSeq;
      if (SequencePresent(left)) s += splitOf(Plan, o, LeftTurn);
      if (left == LeadPlusLag) s += splitOf(Plan, o, LagLeftTurn);
    }
    return s;
  };
  const double a = arterySum(DIRight);
  const double b = arterySum(DILeft);
  // With such a sequence both artery sums are taken off the cycle when they fit in it together: 30
  // and 25 leave 45. If they do not fit, the choice of a single direction below applies.
  if (IsNonConsecutiveSequence(Plan) && a + b <= 100) return 100 - (a + b);
  double chosen;
  // The longer direction normally sets the artery's time, so 55 and 60 leave 40. A direction at
  // exactly 100, the value of an uncontrolled through, gives way to a shorter one: 100 and 60 also
  // leave 40. With both at 100 nothing is left.
  if (a >= b)
    chosen = a != 100 ? a : b;
  else if (b < 100)
    chosen = b;
  else
    chosen = a != 100 ? a : b;
  return 100 - chosen;
}

void GetMajorMinorSplits(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, double& MajorSplit,
                         double& MinorSplit, QString& MajorPhases, QString& MinorPhases) {
  majorMinor(Arterial, Static, Plan, Direction, MajorSplit, MinorSplit, &MajorPhases, &MinorPhases);
}

void GetMajorMinorSplits(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, double& MajorSplit,
                         double& MinorSplit) {
  majorMinor(Arterial, Static, Plan, Direction, MajorSplit, MinorSplit, nullptr, nullptr);
}

// Works in three stages: it indexes the phases that running movements already use, gives each kept
// phase a street and ring through its anchor or a sibling in its barrier, and then adds up the
// splits by place. Time inside a street goes to InStreet per ring, and time that neither street
// holds goes to Apart. Phases that cannot be placed are counted by following their anchors at the
// end.
LeftOutLegsShare LeftOutLegsTimes(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                                  const std::vector<TLeftOutPhaseRecord>& LeftOut) {
  LeftOutLegsShare out;
  if (LeftOut.empty()) return out;
  DirectionIndex first = DIRight, firstCross = DIInto;
  GetRing1Approaches(Static, Plan, first, firstCross);
  // Where a phase runs: its street (0, 1; 2 + b a barrier b of the left-out
  // legs alone), its ring as the street counts it (0: DIRight's or DIInto's
  // through's) and the controller's ring (0: ring 1's approaches').
  struct Place {
    int street = 0, ring = 0, controllerRing = 0;
  };
  std::map<int, Place> placed;
  // The ring of each phase a running movement of the intersection runs, as
  // phases of older files are counted.
  std::map<int, int> ringOf;
  for (DirectionIndex d : kAllDirections)
    for (int m = 0; m < kMovementCount; ++m) {
      // A movement without a positive split does not run, so its phases neither anchor others nor
      // hide a kept phase with the same number.
      if (!movementExists(Plan, d, MovementIndex(m)) || !(splitOf(Plan, d, MovementIndex(m)) > 0)) continue;
      // A left turn runs in the ring of the through it turns across.
      const DirectionIndex in = m == LeftTurn || m == LagLeftTurn ? OppositeDirection[d] : d;
      const int ring = in == DIRight || in == DIInto ? 0 : 1;
      // The two ring numbers can differ. If ring 1's approach on the artery is DILeft, its through
      // has ring 1 as the street counts it but controllerRing 0.
      const Place place{d == DIRight || d == DILeft ? 0 : 1, ring, in == first || in == firstCross ? 0 : 1};
      for (int p : MovementPhases(Static.ApproachData[d].MovementData[m])) {
        // The first movement found for a phase decides its ring, since emplace does not overwrite.
        // A pedestrian phase gets a ring but no place, so a phase anchored to it alone is left to
        // the count by anchors at the end.
        ringOf.emplace(p, ring);
        if (m != Pedestrian) placed.emplace(p, place);
      }
    }
  // A stored split that is not finite counts as 0, and others are held within 0 to 100, so one bad
  // record cannot spoil the sums.
  const auto splitOfKept = [](const TLeftOutPhaseRecord& k) {
    return std::isfinite(k.Split) ? std::clamp(double(k.Split), 0.0, 100.0) : 0.0;
  };
  // Each phase whose barrier is known waits for its anchor (which may be
  // another of them) or, in a barrier of their own, for a phase of that
  // barrier whose ring the file numbers beside its own.
  std::vector<const TLeftOutPhaseRecord*> waiting, unplaced;
  for (const TLeftOutPhaseRecord& k : LeftOut) {
    // A phase number of zero cannot be looked up, and a phase that a running movement uses already
    // has its time in that movement's split. Both are left out so that no time is counted twice.
    if (k.PhaseNumber == 0 || ringOf.count(k.PhaseNumber)) continue;
    (k.Barrier == 0 ? unplaced : waiting).push_back(&k);
  }
  // The phase takes over its anchor's place. A barrier of 2 or more moves it out of the two
  // streets while keeping the ring: barrier 2 becomes street 4. The result is false as long as the
  // anchor has no place, which is also what happens when anchors point at each other.
  const auto byAnchor = [&](const TLeftOutPhaseRecord& k) {
    const auto anchor = placed.find(k.Anchor);
    if (anchor == placed.end()) return false;
    Place p = anchor->second;
    if (k.Barrier >= 2) p.street = 2 + k.Barrier;
    placed[k.PhaseNumber] = p;
    return true;
  };
  // Used for a barrier of the left-out legs alone, when the phase has a known ring. A sibling must
  // be placed already and must not be a phase of a running movement. The first candidate serves as
  // a fallback, and one on the same side of its anchor replaces it.
  const auto bySibling = [&](const TLeftOutPhaseRecord& k) {
    if (k.Barrier < 2 || k.Ring == 0) return false;
    const bool before = k.Flags & kLeftOutPhaseBeforeAnchor;
    const TLeftOutPhaseRecord* beside = nullptr;
    for (const TLeftOutPhaseRecord& s : LeftOut) {
      if (&s == &k || s.Barrier != k.Barrier || s.Ring == 0 || !placed.count(s.PhaseNumber) ||
          ringOf.count(s.PhaseNumber))
        continue;
      // One starting (or ending) the barrier as this one does.
      if (!beside || bool(s.Flags & kLeftOutPhaseBeforeAnchor) == before) beside = &s;
    }
    if (!beside) return false;
    Place p = placed[beside->PhaseNumber];
    // Different ring numbers in the records mean opposite controller rings, so 0 becomes 1 and 1
    // becomes 0. The street ring needs no change, because only controllerRing is read for places
    // outside the two streets.
    if (beside->Ring != k.Ring) p.controllerRing = 1 - p.controllerRing;
    placed[k.PhaseNumber] = p;
    return true;
  };
  PlaceLeftOutPhases(waiting, byAnchor, bySibling);
  // Phases that found neither an anchor nor a sibling join those without a known barrier, so their
  // time still reaches the total.
  unplaced.insert(unplaced.end(), waiting.begin(), waiting.end());

  // Barriers of their own: [ring of the controller] percent and phases.
  std::map<int, std::array<double, 2>> own;
  std::map<int, std::array<QString, 2>> ownPhases;
  for (const TLeftOutPhaseRecord& k : LeftOut) {
    const auto p = placed.find(k.PhaseNumber);
    if (k.PhaseNumber == 0 || ringOf.count(k.PhaseNumber) || p == placed.end()) continue;
    const QString listed = QStringLiteral(" + #") + QString::number(k.PhaseNumber);
    const Place& at = p->second;
    if (at.street < 2) {
      out.InStreet[at.street][at.ring] += splitOfKept(k);
      out.InStreetPhases[at.street][at.ring] += listed;
    } else {
      own[at.street][size_t(at.controllerRing)] += splitOfKept(k);
      ownPhases[at.street][size_t(at.controllerRing)] += listed;
    }
  }
  // The two rings of a barrier run side by side, so the barrier lasts as long as its longer ring,
  // and separate barriers add up. Rings of 12 and 18 contribute 18, and a second barrier of 10
  // makes Apart 28. Only the phases of the longer ring are listed.
  for (const auto& [b, rings] : own) {
    const size_t longer = rings[1] > rings[0] ? 1 : 0;
    out.Apart += rings[longer];
    out.ApartPhases += ownPhases[b][longer];
  }

  // The others as older files' phases: the ring of the phase each runs next
  // to, followed through the others kept; ring 2 holds those whose ring is
  // not found.
  if (unplaced.empty()) return out;
  std::map<int, int> anchorOf;
  for (const TLeftOutPhaseRecord& k : LeftOut)
    if (k.PhaseNumber != 0) anchorOf.emplace(k.PhaseNumber, k.Anchor);
  double sum[3] = {};
  QString listed[3];
  // If phase 9 is anchored to 10 and 10 to 2, and a running movement uses 2, then 9 takes the ring
  // of 2. The step limit ends the search when anchors form a loop, and such a phase stays in group
  // 2.
  for (const TLeftOutPhaseRecord* k : unplaced) {
    int at = k->Anchor, ring = 2;
    for (size_t step = 0; step <= LeftOut.size(); ++step) {
      if (const auto r = ringOf.find(at); r != ringOf.end()) {
        ring = r->second;
        break;
      }
      const auto next = anchorOf.find(at);
      if (next == anchorOf.end()) break;
      at = next->second;
    }
    sum[ring] += splitOfKept(*k);
    listed[ring] += QStringLiteral(" + #") + QString::number(k->PhaseNumber);
  }
  // The three groups are taken to run at the same time, so only the longest one lengthens the
  // cycle: 10, 15 and 0 add 15.
  const int longest = int(std::max_element(std::begin(sum), std::end(sum)) - std::begin(sum));
  out.Apart += sum[longest];
  out.ApartPhases += listed[longest];
  return out;
}

std::array<double, 2> StreetRingSplits(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                       const TIntersectTimingPlanRecord& Plan, int Street,
                                       const LeftOutLegsShare& LeftOut) {
  // A Street other than 0 means the cross street. Element 0 of the result belongs to the ring of
  // DIRight or DIInto, the order in which InStreet is indexed. The Apart time is not included, so
  // a caller that needs the whole cycle must add it.
  const int s = Street == 0 ? 0 : 1;
  const DirectionIndex d = s == 0 ? DIRight : DIInto;
  return {ringSum(Arterial, Static, Plan, d, nullptr) + LeftOut.InStreet[s][0],
          ringSum(Arterial, Static, Plan, OppositeDirection[d], nullptr) + LeftOut.InStreet[s][1]};
}

bool SplitsAddUpOK(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                   const TIntersectTimingPlanRecord& Plan, double NetworkCycle, QString& Message) {
  // The empty list means that no time of left-out legs is counted.
  return SplitsAddUpOK(Arterial, Static, Plan, NetworkCycle, {}, Message);
}

bool SplitsAddUpOK(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                   const TIntersectTimingPlanRecord& Plan, double NetworkCycle,
                   const std::vector<TLeftOutPhaseRecord>& LeftOut, QString& Message) {
  Message.clear();
  // A plan with an implied cycle passes at once and leaves the message empty.
  if (Plan.IntersectionWide.AdjustedCycle == UncoordinatedImpliedCL) return true;

  const int decimals = SplitDecimalPlaces();
  const double cycle = GetLocalCycleLength(Arterial, Static, Plan, NetworkCycle, false);
  double tolerance = displayTolerance(decimals);
  // The sums are percentages, so a tolerance in seconds must be converted. With one decimal it is
  // 0.06 s, which at a cycle of 120 s is 0.05 percent.
  if (GetLocalSplitUnit(Static) == seconds) tolerance = tolerance * 100 / cycle;

  // The legs left out run in their anchor's street and ring, or in time
  // neither street holds: each ring's phases and theirs take the cycle
  // together.
  const LeftOutLegsShare leftOut = LeftOutLegsTimes(Static, Plan, LeftOut);
  // Unlike majorMinor, this adds the left-out time whether or not the artery is one-way, and takes
  // it from the caller's list. Index 0 is the ring of d only because the calls below pass DIRight
  // and DIInto.
  const auto street = [&](int s, DirectionIndex d, double& major, double& minor, QString& majorPhases,
                          QString& minorPhases) {
    QString own, other;
    const double sumOwn = ringSum(Arterial, Static, Plan, d, &own) + leftOut.InStreet[s][0];
    const double sumOther = ringSum(Arterial, Static, Plan, OppositeDirection[d], &other) + leftOut.InStreet[s][1];
    own += leftOut.InStreetPhases[s][0];
    other += leftOut.InStreetPhases[s][1];
    const bool ownMajor = !(sumOwn < sumOther);
    major = ownMajor ? sumOwn : sumOther;
    minor = ownMajor ? sumOther : sumOwn;
    majorPhases = ownMajor ? own : other;
    minorPhases = ownMajor ? other : own;
  };
  double arteryMajor, arteryMinor, crossMajor, crossMinor;
  QString arteryMajorPhases, arteryMinorPhases, crossMajorPhases, crossMinorPhases;
  street(0, DIRight, arteryMajor, arteryMinor, arteryMajorPhases, arteryMinorPhases);
  street(1, DIInto, crossMajor, crossMinor, crossMajorPhases, crossMinorPhases);
  // Both rings spend the time that neither street holds. Putting it on the cross street's two sums
  // means that each total tested below contains it exactly once, including the mixed total for a
  // T-intersection.
  crossMajor += leftOut.Apart;
  crossMinor += leftOut.Apart;
  crossMajorPhases += leftOut.ApartPhases;
  crossMinorPhases += leftOut.ApartPhases;

  // The text is added whether or not the check passes, so a caller must go by the returned value
  // and not by an empty message. With one decimal, a sum of 95 at a cycle of 120 s reads "114.0
  // seconds (95.0%)".
  auto describe = [&](const char* which, const QString& arteryPhases, const QString& crossPhases, double sum) {
    Message += QStringLiteral("\r\nPhases of ") + QString::fromLatin1(which) + QStringLiteral(" ring:") + arteryPhases +
               QStringLiteral(" +") + crossPhases +
               Format(QStringLiteral(" = %.*f seconds (%.*f%%)"), {decimals, sum * cycle / 100, decimals, sum});
  };

  const bool majorOK = std::fabs(arteryMajor + crossMajor - 100) <= tolerance;
  bool ok = majorOK;
  describe("longer", arteryMajorPhases, crossMajorPhases, arteryMajor + crossMajor);
  // The shorter ring is tested and described only when the preference asks for it; otherwise the
  // longer ring alone decides.
  if (Preferences().DesktopParams.BothRingsSumToCycleLength != 0) {
    ok = ok && std::fabs(arteryMinor + crossMinor - 100) <= tolerance;
    describe("shorter", arteryMinorPhases, crossMinorPhases, arteryMinor + crossMinor);
  }

  if (!ok)
    for (DirectionIndex d : {DIInto, DIOutof}) {
      // A T-intersection stem: no through lanes, no through split, a left turn.
      const bool stem = Static.ApproachData[d].LaneGroupData[Thru].NumOfLanes == 0 && splitOf(Plan, d, Through) <= 0 &&
                        SequencePresent(approachOf(Plan, d).LeftPhaseSeq);
      // The stem's street has no opposing movements to fill its shorter ring, so the artery's
      // shorter ring is completed by the longer cross sum. With 60 and 60 on the artery and 40 and
      // 0 on the cross street, the shorter sums give only 60, but 60 + 40 passes. The longer ring
      // must still add up by itself.
      if (stem) ok = majorOK && std::fabs(arteryMinor + crossMajor - 100) <= tolerance;
    }
  return ok;
}

// Walk plus flashing don't walk overlaps the flasher lag, so only the larger counts, and then
// yellow and all red follow. Walk 7, flashing 11, lag 5, yellow 4 and all red 1 give 18 + 5 = 23
// seconds.
double MovementClearanceTime(const TMovementStaticRecord& Movement) {
  return std::max(double(Movement.WalkTime) + Movement.FlashingDontWalkTime,
                  double(Movement.AdvanceWarningFlasherLagTime)) +
         Movement.YellowTime + Movement.AllRedTime;
}

// Compares a needed time in seconds with the movement's split, and passes when there is nothing to
// check: no time needed, an index out of range or a movement not in use. CheckAllClearanceTimes
// also passes minimum splits through it. At a cycle of 90 s a split of 20 percent gives 18 s, so
// with no decimals the tolerance of 0.6 lets 18.5 pass and 19 fail.
bool ClearanceTimeOK(const CrossingInstance& Crossing, const ArterialRecord& Arterial,
                     const TIntersectStaticRecord& Static, double NetworkCycle, const TIntersectTimingPlanRecord& Plan,
                     DirectionIndex Direction, MovementIndex Movement, double ClearanceTime) {
  if (ClearanceTime <= 0) return true;
  if (Direction >= kDirectionCount || Movement >= kMovementCount) return true;
  if (!MovementIsUsed(Crossing, Arterial, Static, Plan, Direction, Movement)) return true;
  const double cycle = GetLocalCycleLength(Arterial, Static, Plan, NetworkCycle, false);
  return ClearanceTime <= cycle * splitOf(Plan, Direction, Movement) / 100 + displayTolerance(SplitDecimalPlaces());
}

bool ClearanceTimeOK(const TDiagramRoute* Route, const IntersectionLink* Link, const TIntersectStaticRecord& Static,
                     double NetworkCycle, const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                     MovementIndex Movement, double ClearanceTime) {
  // The route is dereferenced below, so a null one passes here without a check.
  if (ClearanceTime <= 0 || !Route) return true;
  return ClearanceTimeOK(GetCrossingInstance(Route, Link), Route->ArterialParameters, Static, NetworkCycle, Plan,
                         Direction, Movement, ClearanceTime);
}

// ---------------------------------------------------------------------------
// Scrollable warning

void SetScrollableWarning(IScrollableWarning* box) { gScrollableWarning.Set(box); }
IScrollableWarning& ScrollableWarning() { return gScrollableWarning.Get(); }
bool ScrollableWarningInstalled() { return gScrollableWarning.Installed(); }
[[maybe_unused]] static const bool kScrollableWarningListed =
    gScrollableWarning.Register("IScrollableWarning", {"ShowModal"});

void ScrollableWarningList::AddMovement(const QString& IntersectionName, const QString& DiagramCaption,
                                        const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                        DirectionIndex Direction, MovementIndex Movement) {
  const QString heading = Format(QStringLiteral("\"%s\" of \"%s\""), {IntersectionName, DiagramCaption});
  // A heading is written when either the record or the text changes. Two intersections with the
  // same name thus get separate headings, and so does one record listed under another diagram. The
  // record's address is only compared, never followed.
  if (lastStatic_ != &Static || heading != lastHeading_) lines_ << heading;
  lastStatic_ = &Static;
  lastHeading_ = heading;
  lines_ << QStringLiteral("\t") + FullMovementName(Arterial, Static, Direction, Movement, true);
}

void ScrollableWarningList::Clear() {
  lines_.clear();
  // The remembered heading must go with the lines; otherwise the next movement of the same
  // intersection would be listed without one.
  lastHeading_.clear();
  lastStatic_ = nullptr;
}

void ScrollableWarningList::Show(const QString& Label, const QString& Location, int32_t Code, int HelpContext) const {
  // When the box reports that it did not show the list, the same content goes to the global error
  // store: first the label under the unspecific code, then each line with the caller's location
  // and code.
  if (ScrollableWarning().ShowModal(Label, lines_, HelpContext)) return;
  SetGlobalErrorMsg(Label, QString(), kUnspecificErrorCode, HelpContext, mtWarning);
  for (const QString& line : lines_) SetGlobalErrorMsg(line, Location, Code, HelpContext, mtWarning);
}

// ---------------------------------------------------------------------------
// Network walks

void CheckAllClearanceTimes() {
  const DocumentContext& doc = DocumentContext::instance();
  const int planIndex = doc.currentTimingPlanIndex();
  const double networkCycle = doc.currentTimingPlan().CycleLength;

  // pass 0: clearance times, pass 1: minimum splits.
  for (int pass = 0; pass < 2; ++pass) {
    // Each pass has its own option bit, so a movement exempted from the clearance check is still
    // held to its minimum split, and the other way round.
    const uint8_t exemption = pass == 0 ? kMovementOptionClearanceOverrides : kMovementOptionMinimumSplitOverrides;
    ScrollableWarningList list;
    for (int dgm = 0; dgm < Diagrams().Count(); ++dgm) {
      const TDiagramRoute* route = Diagrams().At(dgm);
      if (!route) continue;
      const QString caption = route->GetCaption();
      forEachIntersection(route, [&](IntersectionLink* node, const TIntersectionParameters& ip) {
        // An intersection without a record for the current plan is skipped, and the walk goes on
        // with the next one.
        if (planIndex < 0 || size_t(planIndex) >= ip.TimingPlan.size()) return;
        const TIntersectTimingPlanRecord& plan = ip.TimingPlan[planIndex];
        const CrossingInstance crossing = GetCrossingInstance(route, node);
        for (DirectionIndex d : kAllDirections)
          for (int mi = 0; mi < kMovementCount; ++mi) {
            const MovementIndex m = static_cast<MovementIndex>(mi);
            if (plan.ApproachData[d].MovementData[m].MovementTimingOptions & exemption) continue;
            const TMovementStaticRecord& mov = ip.Static.ApproachData[d].MovementData[m];
            const double needed = pass == 0 ? MovementClearanceTime(mov) : double(mov.MinimumSplit);
            if (!ClearanceTimeOK(crossing, route->ArterialParameters, ip.Static, networkCycle, plan, d, m, needed))
              list.AddMovement(intersectionName(ip.Static), caption, route->ArterialParameters, ip.Static, d, m);
          }
      });
    }
    // The list spans all diagrams, so the user gets at most one warning per pass.
    if (!list.IsEmpty())
      list.Show(QString::fromLatin1(pass == 0 ? kClearanceExceedsSplitText : kSplitBelowMinimumText),
                QStringLiteral("CheckAllClearanceTimes"),
                pass == 0 ? kClearanceExceedsSplitCode : kSplitBelowMinimumCode, kClearanceListHelpContext);
  }
}

// ---------------------------------------------------------------------------
// Rescaling

void GetSplitsScalingRules(const TIntersectTimingPlanRecord& Plan, DirectionSet Directions, uint8_t& Rules) {
  // Adds one bit to Rules for each flexibility found and never clears it, so the caller must start
  // from zero. Values outside the known range are ignored.
  for (DirectionIndex d : kAllDirections) {
    if (!(Directions & (1u << d))) continue;
    for (int mi = 0; mi < kMovementCount; ++mi) {
      const MovementIndex m = static_cast<MovementIndex>(mi);
      if (!movementExists(Plan, d, m)) continue;
      const uint8_t flex = Plan.ApproachData[d].MovementData[m].SplitFlexibility;
      if (flex < kSplitFlexibilityCount) Rules |= setBit(flex);
    }
  }
}

double TotalSplitInSubRing(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                           TSplitFlexibilityIndex Flexibility) {
  if (Direction >= kDirectionCount) return 0;
  // With an implied cycle every movement counts as fixed in seconds, whatever its own setting, so
  // asking for SFFixedSeconds returns the whole sub-ring.
  const bool implied = Plan.IntersectionWide.AdjustedCycle == UncoordinatedImpliedCL;
  SubRingMember members[4];
  const int n = subRing(Plan, Direction, members);
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    const TMovementTimingPlanRecord& mov = Plan.ApproachData[members[i].Direction].MovementData[members[i].Movement];
    if (mov.SplitFlexibility == Flexibility || (implied && Flexibility == SFFixedSeconds)) sum += mov.Split;
  }
  return sum;
}

// Adjusts the percentages after a change of cycle length, with Ratio being the old cycle over the
// new. From 100 s to 120 s, a fixed split of 12 percent becomes 10 percent and keeps its 12
// seconds. The scaled splits then take up the difference. The result tells whether a split was
// changed.
bool ResetNonFixedSplits(const QString& DiagramCaption, const TIntersectStaticRecord& Static,
                         TIntersectTimingPlanRecord& Plan, double Ratio) {
  if (!std::isfinite(Ratio) || Ratio <= 0) return false;
  if (std::fabs(Ratio - 1) <= 1e-5) return false;
  const AdjustCycLenIndex adjusted = Plan.IntersectionWide.AdjustedCycle;
  if (adjusted == UncoordinatedSpecifiedCL) return false;
  uint8_t rules = 0;
  GetSplitsScalingRules(Plan, 0x0F, rules);
  // If all movements follow one rule, no split can yield time to another, so the plan keeps its
  // percentages.
  if (std::popcount(unsigned(rules)) <= 1) return false;
  const bool implied = adjusted == UncoordinatedImpliedCL;

  double scaled[kDirectionCount], held[kDirectionCount];
  for (DirectionIndex j : kAllDirections) {
    scaled[j] = TotalSplitInSubRing(Plan, j, SFScaledWithExcess);
    held[j] = TotalSplitInSubRing(Plan, j, SFFixedSeconds);
  }
  // A street with nothing to scale in one direction holds both directions;
  // the scaled splits it holds keep their seconds, so they count as held.
  for (DirectionIndex a : {DIRight, DIInto}) {
    const DirectionIndex b = OppositeDirection[a];
    if (scaled[a] == 0 || scaled[b] == 0) {
      held[a] += scaled[a];
      held[b] += scaled[b];
      scaled[a] = scaled[b] = 0;
    }
  }
  // Each ring needs something to scale, or the held splits could not be made up for. This also
  // keeps the divisions below from having a zero denominator.
  if (!(scaled[DIRight] + scaled[DIInto] > 0) || !(scaled[DILeft] + scaled[DIOutof] > 0)) return false;

  // The share of the larger street in a ring's scaled time, from 0.5 to 1: scaled sums of 30 and
  // 10 give 0.75.
  auto dominance = [&](DirectionIndex x) {
    const DirectionIndex c = kCrossDirection[x];
    return std::max(scaled[x], scaled[c]) / (scaled[x] + scaled[c]);
  };
  double factor[kDirectionCount] = {1, 1, 1, 1};
  bool fits = true;
  for (DirectionIndex j : kAllDirections) {
    if (!(scaled[j] > 0)) continue;
    // Opposite directions take their factor from the ring with the more uneven division, so that
    // both sides of a street scale alike. At a tie each uses its own ring.
    const DirectionIndex u = dominance(j) >= dominance(OppositeDirection[j]) ? j : OppositeDirection[j];
    const DirectionIndex cu = kCrossDirection[u];
    // The factor makes the chosen ring fill the cycle again. With 20 percent held, 80 scaled and a
    // cycle going from 100 to 120 s, it is 1 + (1/6) × 20/80, about 1.0417: the scaled part
    // becomes 83.33 and the held part 16.67.
    factor[j] = 1 + (1 - Ratio) * (held[u] + held[cu]) / (scaled[u] + scaled[cu]);
    // Zero or less means that the held splits alone fill or exceed the new cycle. If the cycle is
    // halved, 50 percent held becomes 100 and the factor of the other 50 is 0. The plan has not
    // been touched yet, so refusing leaves it whole.
    if (!(factor[j] > 0)) fits = false;
  }
  if (!fits) {
    MessageDlg(Format(QStringLiteral("Cannot hold splits fixed.\r\nThe sum of the fixed splits at\n  \"%s\"\nof\n  "
                                     "\"%s\"\nexceeds the new cycle length."),
                      {intersectionName(Static), DiagramCaption}),
               mtWarning, btn(mbOK) | btn(mbHelp), kCannotHoldSplitsFixedHelpContext);
    return false;
  }

  bool changed = false;
  for (DirectionIndex j : kAllDirections) {
    SubRingMember members[4];
    const int n = subRing(Plan, j, members);
    for (int i = 0; i < n; ++i) {
      // The pedestrian phase belongs to both sub-rings of its street; it is
      // scaled once, with its own (main) direction.
      if (members[i].Movement == Pedestrian && j != AxisPrimary[j]) continue;
      TMovementTimingPlanRecord& mov = Plan.ApproachData[members[i].Direction].MovementData[members[i].Movement];
      // Held time is multiplied by Ratio to keep its seconds; this includes scaled splits in a
      // street that was held above. Other scaled splits take their direction's factor, and a
      // movement with any other rule keeps its percentage.
      double by = 1;
      if (implied || mov.SplitFlexibility == SFFixedSeconds ||
          (mov.SplitFlexibility == SFScaledWithExcess && !(scaled[j] > 0)))
        by = Ratio;
      else if (mov.SplitFlexibility == SFScaledWithExcess)
        by = factor[j];
      if (by != 1) {
        ScaleMovementSplit(mov, by);
        changed = true;
      }
    }
  }
  return changed;
}

bool ResetNonFixedSplits(const TDiagramRoute* Route, const TIntersectStaticRecord& Static,
                         TIntersectTimingPlanRecord& Plan, double Ratio) {
  return ResetNonFixedSplits(Route ? Route->GetCaption() : QString(), Static, Plan, Ratio);
}

void ScaleNonFixedSplits(int FirstDiagram, int LastDiagram, int PlanIndex, double Ratio) {
  // A ratio of exactly 1 returns before the walk, so nothing is redrawn.
  if (Ratio == 1 || PlanIndex < 0) return;
  // The diagram range is cut to the existing ones, and an empty range does nothing.
  const int first = std::max(FirstDiagram, 0);
  const int last = std::min(LastDiagram, Diagrams().Count() - 1);
  for (int dgm = first; dgm <= last; ++dgm) {
    TDiagramRoute* route = Diagrams().At(dgm);
    if (!route) continue;
    forEachIntersection(route, [&](IntersectionLink*, TIntersectionParameters& ip) {
      if (size_t(PlanIndex) < ip.TimingPlan.size())
        ResetNonFixedSplits(route, ip.Static, ip.TimingPlan[PlanIndex], Ratio);
    });
    // Each diagram visited is redrawn once after its whole chain, even if none of its splits
    // changed.
    route->RedrawDiagram();
  }
}

// ---------------------------------------------------------------------------
// Balancing

bool BalanceRingSplit(SequenceOfMovements& Sequence, int Decimals, double CycleLength) {
  // Rounds the stages of one ring to displayable seconds and lets a single stage absorb the miss.
  // The sequence is written only after every rounding has succeeded, so a false result leaves it
  // unchanged.
  if (Sequence.empty()) return false;
  if (!std::isfinite(CycleLength) || CycleLength <= 0) return false;
  const int decimals = std::clamp(Decimals, 0, 7);
  const size_t n = Sequence.size();
  std::vector<double> raw(n), rounded(n);
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    raw[i] = double(Sequence[i].StageSplit) * CycleLength / 100;
    if (!roundToDecimals(raw[i], decimals, rounded[i])) return false;
    sum += rounded[i];
  }
  // Half a rounding unit: a ring that displays as the cycle is left alone.
  if (std::fabs(sum - CycleLength) <= 0.5 * std::pow(10.0, -decimals) + 1e-9) return false;

  const double miss = sum - CycleLength;
  // The stage whose own rounding error is nearest to the miss takes the correction. At a cycle of
  // 100 s with no decimals, 40.4, 30.3 and 29.3 round to 40, 30 and 29, a miss of -1. The first
  // has the largest error downwards, so it becomes 41.4 and rounds to 41.
  size_t best = 0;
  for (size_t i = 1; i < n; ++i)
    if (std::fabs(rounded[i] - raw[i] - miss) < std::fabs(rounded[best] - raw[best] - miss)) best = i;
  raw[best] += CycleLength - sum;
  if (!roundToDecimals(raw[best], decimals, rounded[best])) return false;
  for (size_t i = 0; i < n; ++i) Sequence[i].StageSplit = static_cast<float>(rounded[i] * 100 / CycleLength);
  return true;
}

bool GetBalancedSplits(const ArterialRecord& Arterial, int Decimals, const TIntersectStaticRecord& Static,
                       double NetworkCycle, const TIntersectTimingPlanRecord& Plan,
                       TIntersectTimingPlanRecord& BalancedPlan) {
  // The copy comes first so that the caller gets a complete plan even when the result is false.
  BalancedPlan = Plan;
  const double cycle = GetLocalCycleLength(Arterial, Static, Plan, NetworkCycle, false);
  DirectionIndex first, second;
  GetRing1Approaches(Static, Plan, first, second);
  const DirectionSet rings[2] = {directionSet(first, second),
                                 directionSet(OppositeDirection[first], OppositeDirection[second])};
  bool changed = false;
  SequenceOfMovements ring;
  for (DirectionSet dirs : rings) {
    int barrier = -1;
    GetRingSequenceOfMovements(Arterial, Static, Plan, dirs, ring, barrier);
    // Both rings are read from the original plan, so the outcome for one does not affect the input
    // of the other. A ring that already fits or cannot be rounded keeps its splits.
    if (!BalanceRingSplit(ring, Decimals, cycle)) continue;
    changed = true;
    // An unused red counts in the ring's sum but has no split of its own to write back.
    for (const SequenceOfMovementsRecord& s : ring)
      if (s.SpecialCase != SCUnusedRed)
        BalancedPlan.ApproachData[s.Direction].MovementData[s.Movement].Split = s.StageSplit;
  }
  return changed;
}
