#pragma once
// How an imported node's legs and lanes map onto the four approaches of a
// diagram intersection, and in which order its phases run: the left-turn
// sequence of a compass direction read from the barrier-ring positions and
// from the leading-phases column. Operations of TUtdfIntersection, written as
// free functions on the node.
#include <array>
#include <vector>

#include <QString>

#include "utdf/UtdfIntersection.h"

// Compass direction of travel o (North to West) of the node: its mapped UTDF
// direction of travel and lane groups.
inline ApproachDirectionIndex MappedDirection(const TUtdfIntersection& Node, ArtOrientationIndex o) {
  return Node.RectangularMapping[size_t(CompassSlot(o))].ApproachDirection;
}
inline ApproachLaneGroupIndex MappedLaneGroup(const TUtdfIntersection& Node, ArtOrientationIndex o, LaneGroupIndex g) {
  return Node.RectangularMapping[size_t(CompassSlot(o))].ApproachLaneGroup[g];
}
// The leg by which traffic travelling d arrives exists.
bool InboundLegExists(const TUtdfIntersection& Node, ApproachDirectionIndex d);
// "North", "South", "East", "West".
const char* CompassWord(ArtOrientationIndex o);
// The compass direction of a UTDF direction of travel (NE counts as North,
// SW as South, SE as East, NW as West).
ArtOrientationIndex CompassOfApproachDirection(ApproachDirectionIndex d);

// Estimates the node's RectangularMapping from its legs and lanes.
void MapOrientationsFromLayout(TUtdfIntersection& Node);
// The lane groups of the node's mapping, anew from its lanes (as
// MapOrientationsFromLayout maps them), for the directions the mapping holds.
void MapLaneGroupsOfMapping(TUtdfIntersection& Node);
// The legs (by the direction they lie toward) that the node's mapping does
// not hold: a node of more than four legs keeps two streets.
std::vector<ApproachDirectionIndex> LegsLeftOutOfMapping(const TUtdfIntersection& Node);
// One line naming the node's left-out legs, their streets and the phases
// only they use; empty when every leg is held.
QString DescribeLegsLeftOut(const TUtdfIntersection& Node);
// Turns Dir clockwise until it reaches an existing leg (with lanes when
// RequireLanes), then maps Index to it.
void RotateMappingToLeg(TUtdfIntersection& Node, ArtOrientationIndex Index, ApproachDirectionIndex& Dir,
                        ArtOrientationIndex Other, bool AtMostThree, bool RequireLanes);

// Negative when phase A comes before phase B in the cycle, positive after,
// 0 undecided. A and B are barrier-ring-position values.
int ComparePhaseOrder(TUtdfIntersection& Node, const TPackedByteArray& A, const TPackedByteArray& B);
// The phases of the list that run back to back in time, in order.
bool ChainPhasesInTime(const TUtdfIntersection& Node, const TPackedByteArray& Phases, TPackedByteArray& Chain,
                       float& StartTime, float& EndTime);
bool AreOpposingApproaches(TUtdfIntersection& Node, ApproachDirectionIndex A, ApproachDirectionIndex B);
// Barrier x 256 + ring of the lane group's first phase that has them; 0 when none.
int GetLaneGroupBarrierRing(TUtdfIntersection& Node, ApproachDirectionIndex Dir, ApproachLaneGroupIndex LaneGroup);
bool GetSplitPhasing(TUtdfIntersection& Node, ArtOrientationIndex o, int Plan, bool& First, TPackedByteArray& Phases);
// Whether the left turn of compass direction o leads and/or lags in UTDF plan
// Plan (an index into the node's plans; any other value means no plan).
// An ambiguity between the Phasings and the Timings is added once per node
// and direction to UtdfWarnings.
void GetLeftTurnSequence(TUtdfIntersection& Node, ArtOrientationIndex o, int Plan, bool& Leading, bool& Lagging);
// The start of each compass direction's first through phase; Found holds bit
// CompassSlot(o) for each direction that has one.
void GetPhaseStartsByOrientation(TUtdfIntersection& Node, std::array<float, 4>& Starts, uint8_t& Found);

// The phase p (1-based) is a phase of the node's phasing data.
inline bool IsPhaseWithin(const TUtdfIntersection& Node, int p) { return p > 0 && p <= int(Node.PhasingData.size()); }
inline const TPackedByteArray& BRPOf(const TUtdfIntersection& Node, int p) {
  return Node.PhasingData[size_t(p - 1)].BarrierRingPosition;
}

// Lanes that run on across a barrier (a through in 2, then 1, then 4, with
// 4 in the barrier after the one of 2 and 1) are one movement of the
// diagram, and the walk of its rings places the movement with its street,
// in one barrier. Where the controller runs a later phase of the sequence in
// the barrier after the one of the phase before it, that phase's
// TSequencePhaseStaticRecord holds this bit in its Kept byte beside the
// kept times (bit value 1), and the export writes it there again.
inline constexpr uint8_t kSequencePhaseNextBarrier = 2;

// The controller (Node) runs phase b in another barrier than phase a, the
// phase its lanes run right before it.
inline bool RunsAcrossBarrier(const TUtdfIntersection& Node, int a, int b) {
  if (!IsPhaseWithin(Node, a) || !IsPhaseWithin(Node, b)) return false;
  const uint8_t x = BRPOf(Node, a)[0], y = BRPOf(Node, b)[0];
  return x != 0 && y != 0 && x != y;
}

// The time phase a rests in green past its split up to phase b (1-based
// phases of plan Plan, seconds), where a's ring leaves part of the cycle
// unused and the controller dwells in a over it: a's end meets b's start,
// both of one ring, and the rest is no longer than the time the ring's
// splits leave of the cycle; or b opens the next barrier in another ring
// (rings that take the barriers in turn), and the rest is no longer than
// the time the barriers leave. 0 where that does not hold. The export writes
// such an end where lanes run a and then b; a reader takes b as running
// right after a.
double RestUpToNextPhase(const TUtdfIntersection& Node, int Plan, int a, int b);

inline constexpr const char* kUtdfPhaseAmbiguityFormat =
    "\r\nThe turning phase sequence is ambiguous on the %sbound approach at node #%d.\r\nThe BRP record in the "
    "Phasing file does not seem to agree with the LD (leading phases) column in the Timings file.";
