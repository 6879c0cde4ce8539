#pragma once
// A UTDF node filled from a diagram intersection for an export: names, legs,
// link lengths, speeds and curve points, positions, lane groups with their
// volumes, static phase data and barrier-ring positions, the controller and
// the external nodes at open artery ends (GetData); then one UTDF timing plan
// per timing plan of the document (GetJustTimingPlanData). An intersection
// linked across a crossing is visited once per artery; each visit adds what
// its artery owns.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "utdf/UtdfIntersection.h"

class TDiagramRoute;
struct IntersectionLink;

// Whether the approach's plan runs the movement, as the export writes its
// split: a through always, a left or a pedestrian movement by its sequence.
bool ApproachRunsMovement(const TApproachTimingPlanRecord& Approach, MovementIndex m);
// The phases the intersection's current plan runs with a split.
std::set<int> PhasesRunWithSplit(const IntersectionLink& i);

void GetData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect);
void GetJustTimingPlanData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect);

// How many phases of the movement's sequence (its phase number and those it
// runs next) have no split of their own in the plan: none kept with the
// movement and no movement of the intersection, or of another node of its
// controller, running it alone. Its split gives the time of one such phase;
// of more, the boundaries are lost.
int SequencePhasesTimedByNoOther(TDiagramRoute& ArtFrame, IntersectionLink& Intersect, int Plan,
                                 DirectionIndex Direction, MovementIndex Movement);

// A left turn with a phase of its own that the plan runs in no sequence, on
// an approach whose opposite approach has no lanes (that leg only takes
// traffic away, so nothing opposes the turn): the controller runs the phase
// beside the approach's through, in the other ring of the through's
// barrier, its green starting with the through's, for the left's own split.
// The phase as the export writes it in the current plan, on the left's
// lanes too; 0 where the rings do not hold it so (the lanes then run with
// their through).
int LeftPhaseWrittenBesideThrough(TDiagramRoute& ArtFrame, IntersectionLink& Intersect, DirectionIndex Direction);

// After every intersection was filled: the phases and splits of a node run
// by another node's controller go to that controller's records, which are
// the ones written; its rings follow the controller's own.
void MergePhasesIntoController(TUtdfIntersection& Node, const IntersectionLink& Intersect);

// After the controllers' rings are settled: a split left whose lanes name
// its through's phase as permitted only (its opposite left has no lanes to
// name one on) names it as protected again where the controller runs the
// two throughs in different rings (at times that are not apart, where it
// runs other nodes too), where reading it permitted would not find the
// split.
void NameSplitLeftsOfOtherRings(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, const IntersectionLink& Intersect);

// After every intersection was filled, before the controllers take their
// members' phases: the phases of legs an import left out of the
// intersection (kept with it), at a node whose controller runs no other
// node, go back into the node's rings with the times
// the file gave them, each right after or before the phase it ran beside,
// for its own split where its ring's time that no movement runs holds it
// (less, where that time is shorter; not at all where none is left or
// another phase runs there), in the barrier whose time holds it, else in a
// barrier of its own. A lane group of a direction no leg takes names it,
// without lanes.
void WritePhasesOfLegsLeftOut(TUtdfIntersection& Node, const IntersectionLink& Intersect);

// The same for a node whose controller runs other nodes too, once every
// node's phases went to its controller: the phases go into the controller's
// rings beside the phase they ran after (or before), in time those rings
// leave free; the node keeps naming them by its lane group.
void WriteControllerPhasesOfLegsLeftOut(TUtdfIntersection& Node, const IntersectionLink& Intersect);

// Once every node's phases went to its controller: a controller whose
// rings of the current plan do not reach every barrier at the same moment
// gets its phases placed in the barrier where their times put them, and a
// ring that idles before a barrier gives that time to the phase before it,
// where that makes the rings meet.
void HoldRingsToTheirBarriers();
// Where a controller's ring leaves part of the cycle unused right after a
// phase and lanes of a node it runs run that phase and then the ring's next
// one, the phase rests in green up to the next: its end is written there
// (RestUpToNextPhase), so that a reader keeps the lanes' run whole.
void WriteRestsAcrossUnusedTime();

// Once every node's phases went to its controller: each controller whose
// written rings of the current plan do not hold together (a ring longer than
// the cycle, barriers that together last longer than it, two phases of one
// ring at once, a phase of one barrier green beside one of another, a
// barrier its rings reach at different moments, or a phase in a ring beyond
// a signal's two), one line each naming the controller, its other nodes and
// every fault found. Of a controller whose name Told already holds only the
// barriers, the greens of different barriers and the rings beyond two are
// told.
QStringList ControllersNotWrittenWhole(const QStringList& Told);

// Each controller of the diagrams whose plan of the current timing plan
// breaks a rule a controller's plan keeps (CheckController: rings that fill
// the cycle and meet at the barriers, every phase at least its minimum,
// phases only in the controller's rings and barriers), one line with every
// break, each naming its node. Of a controller a node of which Told names
// already, the rings' and barriers' breaks are not told again.
QStringList ControllersBreakingPlanRules(const QStringList& Told);

// The node IDs that warning lines name ("Main St (#7): ..."), read once.
std::set<int32_t> NodesNamedIn(const QStringList& Lines);

// The instances one controller runs, Intersect among them, as the export
// puts them on one controller.
std::vector<IntersectionLink*> ControllerInstancesOf(IntersectionLink& Intersect, TDiagramRoute& ArtFrame);

// The barrier an export of the document as it stands writes each phase of
// the current plan in, at the controller that runs Intersect (its phases
// with a ring and a split).
using ControllerBarriersWritten = std::map<int, int> (*)(TDiagramRoute&, IntersectionLink&);

// Once an import or merge has set every intersection: a phase of a
// movement's sequence keeps the mark that it runs beyond a barrier
// (kSequencePhaseNextBarrier) only where the export's rings place it so by
// that mark alone, so that a file the export wrote reads back with the marks
// it was written from. A signal's own ring walk tells that where its
// controller runs no other node; elsewhere the controller's barriers do,
// which Written gives as the export writes them from all its nodes.
void SettleSequenceBarrierMarks(ControllerBarriersWritten Written);

// A controller's rings and barriers as a UTDF file gave them, where the
// phase times leave the choice open: held in the current plan's
// RingTimePlacement byte beside its other bits. kControllerRunsOneRing and
// kControllerRunsOneBarrier on DIRight: the file ran the controller in ring
// 1 alone (and in one barrier, the positions following the ring from its
// first phase); the ring walk gives each street a barrier and may put a
// street's phases in ring 2. kStreetInOtherRings on a street's first
// approach (DIRight for the artery, DIInto for the cross street): the file
// ran that street's phases in the rings the other way round than the ring
// walk places them (a street of one approach, a left beside its own
// through). The export writes the rings so only where no two phases of a
// ring then run at once.
inline constexpr uint8_t kControllerRunsOneRing = 1u << 4;
inline constexpr uint8_t kControllerRunsOneBarrier = 1u << 5;
inline constexpr uint8_t kStreetInOtherRings = 1u << 6;

// The ring codes of each signal's controller as the file gave them (barrier,
// ring and position of each phase with a split), by the signal's ID, taken
// as read, before the document is built; none where the file holds several
// plans. SeveralNodes: the controller runs other nodes too.
struct TFileRingCode {
  int Barrier = 0, Ring = 0, Position = 0;
};
struct TFileRingCodes {
  std::map<int, TFileRingCode> Phase;
  bool SeveralNodes = false;
};
std::map<int32_t, TFileRingCodes> FileRingCodesOfControllers();

// Once an import or merge has set every intersection (after
// SettleSequenceBarrierMarks): the bits above, for the current plan of each
// intersection in File, where they change what the export writes, so that
// it writes the controller's rings and barriers as the file did. Elsewhere
// the bits are cleared (a merge of the document's own export finds them as
// the open did). One ring and one barrier only at a controller of one
// node: the rings and barriers of several come from their walks and times.
void SettleFileRingSides(const std::map<int32_t, TFileRingCodes>& File);

// A file's phase starts of each controller whose [Phases] rows the file
// gives (Start and End of a phase with a split), with the controller's
// cycle; taken as read, before the document is built. None where the file
// holds several plans (its phase times are one plan's).
struct TFilePhaseStarts {
  double Cycle = 0;
  std::map<int, double> Start;  // phase -> seconds in the cycle
};
std::map<int32_t, TFilePhaseStarts> FilePhaseStartsOfControllers();

// Once an import or merge has set every intersection: each controller some
// of whose phases an export of the document writes at another start than
// the file's (0.1 s, modulo the cycle), one line each naming every such
// phase with both starts, and why: every phase by one time (the cycle
// counted from another point), or some among the others (the diagram runs a
// street's phases one after the other in a barrier, and the time a node
// leaves to its controller's other nodes in one span, so a phase the file
// runs between them moves). Order is the export's order of the
// intersections.
QStringList PhasesWrittenAtOtherStarts(const std::map<int32_t, TFilePhaseStarts>& File,
                                       const std::vector<std::pair<TDiagramRoute*, IntersectionLink*>>& Order);

// The offset reference one plan of a node names in the file just read: its
// reference phases and the event they are referenced to (a combined file's
// Referenced To, a timing table's style). Taken as read, before the
// document is built; none where the file holds several plans.
struct TFileReference {
  std::vector<int> Phases;  // nonzero, as listed
  std::set<int> Run;        // those the node's controller runs (a split in the file)
  uint8_t ReferencedTo = 0;
  uint8_t Style = 0;
  float Offset = 0;  // seconds
  // Where the file's own phase times put the event named (seconds in the
  // cycle; below 0 when they do not time it), and the phase timed.
  double EventAt = -1;
  int EventPhase = 0;
};
std::map<int32_t, TFileReference> FileReferencesOfNodes();

// Once an import or merge has set every intersection: each node whose
// reference point an export of the document names without a phase the file
// names it by and the node's controller runs, one line each with both forms
// and the reference point the diagram holds. The document keeps the point,
// not the file's way of naming it. Order is the export's order.
// Every other node whose export names its point by other phases, another
// event or at another offset than the file goes to Renamed, in the same form.
QStringList ReferencesNamedOtherwise(const std::map<int32_t, TFileReference>& File,
                                     const std::vector<std::pair<TDiagramRoute*, IntersectionLink*>>& Order,
                                     QStringList* Renamed = nullptr);

// The reference phases (listed as written), the event they are referenced
// to and the offset (seconds) an export writes for a plan's offset
// reference, named along the artery or, for a cross-street reference, along
// the cross street; nothing for a plan without a cycle. What a crossing
// artery's instance of the signal would name instead is not weighed.
TUtdfTimingPlan OffsetReferenceAsWritten(TDiagramRoute& ArtFrame, const TIntersectStaticRecord& st,
                                         const TIntersectTimingPlanRecord& plan, double networkCycle);

// Where the ring begins before the plan's offset reference event (percent),
// reckoned with the splits as held, not as the display rounds them: the
// frame an export writes the phases' starts in.
double ExactOffsetInRing(const ArterialRecord& arterial, const TIntersectStaticRecord& st,
                         const TIntersectTimingPlanRecord& plan, double networkCycle);

// Makes an external node beyond Node toward compass direction Orientation,
// unless a neighbour lies there already; nullptr then.
TUtdfIntersection* AddExternalNode(TUtdfIntersection& Node, ArtOrientationIndex Orientation);
// The ID of a new external node among the IDs in use (any order, no
// duplicates needed); LargestIsExternal: the node with the largest ID is an
// external node. Always an ID above 0 that is not in use.
int32_t NewExternalNodeID(std::vector<int32_t> IDs, bool LargestIsExternal);

// IDs in use kept sorted together with the gaps between neighbours, so that
// each new external node's ID costs log n instead of a sort of every ID.
class TUtdfIDSet {
 public:
  void Insert(int32_t ID);  // IDs of 0 or less are not in use
  int32_t Largest() const { return ids_.empty() ? 0 : *ids_.rbegin(); }
  // What NewExternalNodeID gives for the same IDs.
  int32_t NewExternalNodeID(bool LargestIsExternal) const;

 private:
  std::set<int32_t> ids_;
  std::set<std::pair<int32_t, int32_t>> gaps_;  // (minus the gap, its lower end): the first largest gap first
};

// While one lives, AddExternalNode takes the IDs in use (diagram
// intersections and UTDF nodes) once and keeps them up to date itself: for a
// walk that makes nodes only through AddExternalNode or with the IDs of
// diagram intersections, as the export does. Without one every call collects
// them afresh.
class UtdfExternalNodePass {
 public:
  UtdfExternalNodePass();
  ~UtdfExternalNodePass();
  UtdfExternalNodePass(const UtdfExternalNodePass&) = delete;
  UtdfExternalNodePass& operator=(const UtdfExternalNodePass&) = delete;
};

// The UTDF plan IDs of the document's timing plans, in plan order, all
// different (letter case ignored), as the Timing table writes them: at most
// 10 characters each while UtdfColumnAlignedExport holds. A merge matches a
// file's plan IDs against the same list.
QStringList GetUTDFTimingPlanNames();
QString GetUTDFTimingPlanNameFromVORNA(int Index);
// The node's plan standing for the document's plan Index: the one of the ID
// the export writes for it, else the one of its name as held; when neither,
// the first plan if ForceExisting, else the node's number of plans.
int GetUTDFTimingPlanOfVORNA(const TUtdfIntersection& Node, int Index, bool ForceExisting);

// Some timing plan gives the approach a left-turn sequence other than None.
bool HasProtectedTurningMovement(const IntersectionLink& Intersect, DirectionIndex Direction);
bool ReferencesInteriorPhaseAlongArtery(const IntersectionLink& Intersect);
bool ReferencesArteryPhase(const TUtdfIntersection& Node, const IntersectionLink& Intersect);

inline constexpr const char* kExternalNodeNameFormat = "External #%d";
