#pragma once
// The rules a plan the program computes keeps at every controller (all the
// nodes one controller runs together), so that a controller can run it:
//   a. each ring's phases add up to the cycle;
//   b. at every barrier each ring that runs phases there reaches it at the
//      same moment: no phase of one barrier is green beside one of another;
//   c. every phase at or above its minimum (the larger of the minimum split
//      and walk + flashing don't walk + yellow + all-red);
//   d. phases only in the rings and barriers the controller has: no two
//      phases of one ring at once, one phase number one time, and at a
//      controller of several nodes phases of different barriers (read from
//      the times, as an export reads them) kept apart;
//   e. offset-locked and free-running nodes keep their offsets;
//   f. the phases of legs an import left out keep their time and place.
// e and f compare with the plan before a change; without it they hold.
//
// A node's rings are its two ring sequences (BuildRingSequences); its
// barriers are the two streets, the artery's and the cross street's. A
// left-out leg's phase joins the ring and street of the phase it runs
// beside. Nodes of one controller share a ring where they share a phase
// number. Times are checked to 0.1 s.
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <QString>
#include <QStringList>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
struct IntersectionLink;

enum class PlanRule : uint8_t {
  RingFillsCycle,     // a
  BarriersMeet,       // b
  MinimumsKept,       // c
  OwnRingsOnly,       // d
  HeldOffsetsKept,    // e
  LeftOutPhasesKept,  // f
};
inline constexpr int kPlanRuleCount = 6;
// "a" to "f".
char PlanRuleLetter(PlanRule Rule);

// The phase of a protected left that runs beside its own through with
// nothing opposing it: a phase of its own, no other movement's, that the
// plan runs in no sequence, with lanes of its own beside the through's, the
// opposite approach having no lanes at all, or no left-turn lanes and a
// through that runs in this through's phase alone (the left runs beside
// both throughs). A controller runs it in the other ring of the through's
// barrier, from the through's start, for the left's own split. 0 where that
// does not hold.
int LeftPhaseBesideThrough(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                           DirectionIndex Direction);

struct PlanRuleBreak {
  PlanRule Rule = PlanRule::RingFillsCycle;
  QString Text;  // names the node and the phase or ring ("Elm St (#12): phase 2 runs 27.7 s, below ...")
  // d: two nodes run one phase number at different times (no splits give
  // the phase one time while the nodes' phases stay where they are).
  bool PhaseApartAtNodes = false;
};

// Rule b over the time each ring runs phases in each barrier (seconds;
// barriers and rings numbered from 1), the one test of it for the model's
// plans and for the rings a UTDF export writes: one text for each barrier
// whose rings that run phases there do not reach its end together, naming
// the first of those rings and the one farthest from it ("barrier 2 lasts
// 80.0 s in ring 1 and 120.0 s in ring 2").
QStringList BarriersNotMet(const std::map<int, std::map<int, double>>& RingTimes);

// One node of a controller as the check reads it (nothing owned).
struct ControllerNodePlan {
  QString Name;  // name and ID
  const ArterialRecord* Arterial = nullptr;
  const TIntersectStaticRecord* Static = nullptr;
  const TIntersectTimingPlanRecord* Plan = nullptr;
  const std::vector<TLeftOutPhaseRecord>* LeftOut = nullptr;  // may be null
  // The barrier and ring an import read for each phase (may be null).
  const std::vector<TPhaseBarrierRecord>* FileBarriers = nullptr;
  double NetworkCycle = 0;                                    // seconds
  // The controller's street this node's artery is: 0 the first node's
  // artery, 1 its cross street, -1 not known (barriers then not compared
  // with other nodes').
  int Street = 0;
};

// The rules over one controller's nodes. Before, when given, holds the same
// nodes in the same order as they were; without it e and f are not checked
// and any two phases of different barriers green together break b (with it,
// only those that did not already run so).
std::vector<PlanRuleBreak> CheckControllerPlan(const std::vector<ControllerNodePlan>& After,
                                               const std::vector<ControllerNodePlan>* Before = nullptr);

// ---------------------------------------------------------------------------
// Controllers of the document

struct ControllerMember {
  TDiagramRoute* Route = nullptr;
  IntersectionLink* Node = nullptr;
};

// The phase numbers the node's movements with a split run in the current
// plan.
std::set<int> PhasesRunNow(const IntersectionLink& Node);

// The nodes node's controller runs in the current plan: node, the
// intersections linked with it for their timings, then the other
// intersections of its offset link that the document records on the same
// controller (UtdfControllerMember), or, where none is recorded, that run a
// phase number node runs. One instance per intersection.
std::vector<ControllerMember> ControllerMembersOf(TDiagramRoute* Route, IntersectionLink* Node);

// A node's records of the current plan, kept for a later comparison.
struct ControllerNodeRecords {
  QString Name;
  ArterialRecord Arterial{};
  TIntersectStaticRecord Static{};
  TIntersectTimingPlanRecord Plan{};
  std::vector<TLeftOutPhaseRecord> LeftOut;
  std::vector<TPhaseBarrierRecord> FileBarriers;
  double NetworkCycle = 0;
  ControllerNodePlan View() const;
};
ControllerNodeRecords RecordsOfNode(const TDiagramRoute* Route, const IntersectionLink* Node);
// Every node of the route's controllers, as it is now.
using ControllerPlanSnapshot = std::map<const IntersectionLink*, ControllerNodeRecords>;
ControllerPlanSnapshot SnapshotControllers(TDiagramRoute* Route);

struct ControllerPlanVerdict {
  QString Controller;  // name and ID of its first node
  std::vector<ControllerMember> Nodes;
  std::vector<PlanRuleBreak> Breaks;
  bool KeepsRules() const { return Breaks.empty(); }
  // "Elm St (#12): ring 2 runs 135.7 s of phases in the 145.0 s cycle; ..."
  QString Describe() const;
};
// One controller, now, against Before where it holds its nodes.
ControllerPlanVerdict CheckController(const std::vector<ControllerMember>& Nodes,
                                      const ControllerPlanSnapshot* Before = nullptr);
// The same with some nodes' records other than the document's (Instead:
// a plan being edited).
ControllerPlanVerdict CheckControllerWith(const std::vector<ControllerMember>& Nodes,
                                          const ControllerPlanSnapshot& Instead,
                                          const ControllerPlanSnapshot* Before = nullptr);
// Every controller with a node on the route, each once, in artery order.
std::vector<ControllerPlanVerdict> CheckControllersOf(TDiagramRoute* Route,
                                                      const ControllerPlanSnapshot* Before = nullptr);
