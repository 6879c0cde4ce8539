#pragma once
// A diagram intersection filled from one UTDF node: everything that does not
// depend on a timing plan (SetData), the static data of one phase
// (SetPhaseData) and the timing plans (SetJustTimingPlanData). Every step is
// guarded by the tables that supplied data for the node, so a merge of
// selected tables changes only what those tables carry.
#include <QString>

#include "appbase/IntersectionRecords.h"
#include "utdf/UtdfIntersection.h"

class TDiagramRoute;
struct IntersectionLink;

// Distance: from the previous intersection of the diagram, feet.
// IntoExistingDiagram (a merge): the intersection keeps its own orientation,
// which holds the artery's bends, and the artery's link speeds are left to
// PlaceArteryLinkSpeeds.
void SetData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect, double Distance,
             bool WarnOnMissingTimingPlan, bool IntoExistingDiagram = false);
// The speed of the link by which traffic of direction d enters Intersect, as
// the node's lanes or links data give it; false when they give none.
bool NodeLinkSpeed(const TUtdfIntersection& Node, const TDiagramRoute& ArtFrame, const IntersectionLink& Intersect,
                   DirectionIndex d, float& Speed);
// The artery's speeds from the UTDF nodes of its existing intersections: a
// node's entering speed is the leaving speed of the intersection before it.
void PlaceArteryLinkSpeeds(TDiagramRoute& ArtFrame);
// PhaseNo: the position (0 to 3) in the lane group's phase list.
void SetPhaseData(TUtdfIntersection& Node, int PhaseNo, ApproachDirectionIndex MappedApproachDirection,
                  ApproachLaneGroupIndex MappedApproachLaneGroup, TMovementStaticRecord& MovementData);
// IntoExistingDiagram: a merge, which keeps the intersection's own offset
// reference where the data's names the same instant.
void SetJustTimingPlanData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect,
                           bool WarnOnMissingTimingPlan, bool IntoExistingDiagram = false);

// The index of the network timing plan the export writes with the ID Name,
// else of the last one named Name (letter case ignored both ways); when
// none, and for a blank Name, the current plan's index if
// UseCurrentIfMissing, else the number of plans.
int GetVORNATimingPlanWithName(const QString& Name, bool UseCurrentIfMissing);

// The compass orientation of the right-bound direction at the intersection;
// North for an artery without a compass orientation.
ArtOrientationIndex CompassOrientationOfRightAt(const TDiagramRoute& ArtFrame, const IntersectionLink& Intersect);

// Whether each lane group of the node runs its protected phases one after
// the other in every plan of the controller's rings (a movement of the
// diagram holds one phase, or up to three run in a row): a node whose lanes
// run more (a through stopped by a left between its phases) cannot keep
// movements of its own beside its controller's.
bool LanePhasesRunInARow(const TUtdfIntersection& Node, const TUtdfIntersection& Controller);

// A lane group of a node as a message names it ("eastbound left turn").
QString UtdfLaneGroupWords(size_t LaneGroup, size_t Direction);

// Lanes that run a phase, stop while others run and run again (a through in
// 1 and 3 with its own left in 2 between) hold no movement of the diagram:
// they keep the phases they run from their first on, and the later ones are
// dropped from their list where other lanes of the node, or of another node
// on its controller, run them (the controller keeps those phases, timed by
// those lanes). The line naming them for the
// import's message, empty when the node has none.
QString LeavePhasesRunAgainOut(TUtdfIntersection& Node);

// Lanes of a controller's own node that run more phases in a row than a
// movement of the diagram holds (a through running on beside the other
// node's phases at a diamond): a phase that no other lanes of the node run,
// but lanes of another node on the controller do, is that node's phase, and
// these lanes only run on beside it. Such phases leave the list; the
// controller keeps them, timed by the other node's lanes. (A node another
// node's plan runs takes that node's movements instead.) The line naming
// them for the import's message, empty when the node has none.
QString LeaveRunsBesideOtherNodesOut(TUtdfIntersection& Node);

// Turn lanes of an approach without through lanes, permitted in the
// approach's own phase and on across the barrier in a phase other lanes of
// the node, or of another node on its controller, run protected (a right
// turn overlapping the cross street's left): beside that phase they only
// turn, they do not run it, and a movement of the diagram running both would
// take that phase's time twice. The phases across the barrier leave their
// list; the controller keeps them, timed by those lanes. The line naming
// them for the import's message, empty when the node has none.
QString LeaveTurnOverlapsOut(TUtdfIntersection& Node);

inline constexpr int kUtdfMissingPlanCode = 15010;
// The third argument of the three formats below names the timing plan
// (" in timing plan \"AM\""), or is empty for a plan without an ID.
// A node whose file's own ring runs over its cycle: node ID, name, plan ID,
// the file's ring, the seconds its phases add up to there, the cycle.
inline constexpr const char* kUtdfRingsOffCycleFormat =
    "\r\nThe phases of node #%d \"%s\"%s add up to %.1f s in ring %d of the file, not to its "
    "cycle of %.1f s.\r\nTheir ring and barrier order cannot be shown in the diagram; check its splits.";
// A node whose phases the diagram cannot show within its cycle although the
// file's rings fit it: node ID, name, plan ID, the diagram's longer ring, the cycle.
inline constexpr const char* kUtdfRingsNotShownFormat =
    "\r\nThe phases of node #%d \"%s\"%s fit its cycle of %.1f s in the file, but not as the "
    "diagram shows them: %.1f s in a ring.\r\nCheck its phase sequence and splits.";
// A node whose phases shown in the diagram fill only part of its cycle: node
// ID, name, plan ID, seconds shown, the cycle.
inline constexpr const char* kUtdfRingsShortFormat =
    "\r\nThe phases of node #%d \"%s\"%s fill %.1f s of its cycle of %.1f s in the diagram; "
    "the rest of the cycle runs phases the diagram does not show (of legs left out, or of other nodes of its "
    "controller).";
// A count of a lane group larger than the document holds: what it counts,
// node ID, the file's value, the value kept.
inline constexpr const char* kUtdfValueNotHeldFormat =
    "\r\nThe %s of a lane group of node #%d (%.0f) is more than a diagram holds; %d was kept.";
// Two pedestrian phases of one street (phases with splits and no lanes):
// the first phase and its ring, the second and its ring, node ID, the
// phase not kept, the phase kept.
inline constexpr const char* kUtdfPedestrianPhaseNotKeptFormat =
    "\r\nPhase %d (ring %d) and phase %d (ring %d) of node #%d are both pedestrian phases of one street; a "
    "street of the diagram holds one, so phase %d was not kept (the export writes phase %d alone in its place).";
// A phase of a controller that no lane of its signals runs, where its plan
// lists a node that is no signal: the phase, the node ID, the listed node.
inline constexpr const char* kUtdfPhaseOfNodeThatIsNoSignalFormat =
    "\r\nPhase %d of node #%d serves none of its controller's signals, and its timing plan lists node #%d, which "
    "the file has as no signal; the phase is taken as that node's and left out (the export writes none of it).";
// A node whose cycle is no multiple or part of the network's: node ID, its
// cycle, the network's (seconds).
inline constexpr const char* kUtdfUncoordinatedCycleFormat =
    "\r\nNode #%d runs a cycle of %.1f s, none of the cycles that coordinate with the diagram's cycle of %.1f s "
    "(a quarter of it to four times it); it runs uncoordinated, with a cycle of its own.";
// A node whose file's offset lies outside its cycle: node ID, the offset and
// the cycle of the file, the offset taken (seconds).
inline constexpr const char* kUtdfOffsetOffCycleFormat =
    "\r\nThe offset of node #%d (%.1f s) is not within its cycle of %.1f s; it was taken as %.1f s.";
inline constexpr const char* kUtdfMissingPlanFormat =
    "Unable to set timing data for intersection #%d\r\nThere is no data for this intersection in Timing Plan \"%s\".";
// A later phase of a sequence whose pedestrian time the document cannot
// hold: "walk" or "flashing don't walk", phase, node ID, the time, the limit.
inline constexpr const char* kUtdfSequencePedestrianTimeFormat =
    "\r\nThe %s time of phase %d at node #%d (%.1f s) is longer than a phase run in sequence holds (%.1f s); "
    "it was not kept.";
inline constexpr const char* kUtdfPositionName = "From UTDF File";
