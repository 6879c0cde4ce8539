#pragma once
// The rules of the intersection editor's timings page as functions over its
// working copy (the intersection's records with the editor's values saved
// into them): moving phases between approaches, rescaling for a new cycle
// choice, the split rules that follow an edited split, split phasing, the
// balancing of the displayed splits, splits from volume-to-capacity ratios
// and the dragging of phase boundaries in the dual-ring picture.
//
// Nothing here touches the intersection itself: the editor reloads its values
// from the working copy, and only applying writes the intersection, so Cancel
// leaves it as it was.
#include <QString>
#include <vector>
#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

#include "diagram/TimingBars.h"
#include "model/MovementSequences.h"
#include "model/Splits.h"

class TDiagramRoute;
struct IntersectionLink;

// ---------------------------------------------------------------------------
// Moving phases

inline constexpr const char* kMovingPhasesTitleSuffix = " Moving Phases.";
inline constexpr const char* kMovingPhasesQuestion =
    "Move the clearance and lost times along with the phase numbers?\r\n\r\nClick Yes to move the clearance and lost "
    "times along with the phase numbers.\r\nClick No to move just the phase numbers, leaving the clearance and lost "
    "times in place.";
inline constexpr int kMovingPhasesHelpContext = 14;

// Clockwise the movements of Right go to OutOf, OutOf to Left, Left to Into
// and Into to Right. WholeRecords moves the movement records of all four
// movements of each approach; otherwise only their phase numbers move.
void RotatePhases(TIntersectStaticRecord& Static, bool Clockwise, bool WholeRecords);
// Exchanges Right and Left (AlongArtery) or Into and OutOf.
void SwapPhases(TIntersectStaticRecord& Static, bool AlongArtery, bool WholeRecords);

// ---------------------------------------------------------------------------
// Offsets and cycle

// The begin-of-green offset of the working copy in seconds of its local cycle.
double ComputeOrigOffsetSec(const ArterialRecord& Arterial, const TPseudoStaticIntersectRecord& Copy,
                            double NetworkCycle);
// The band offsets (widths) of both band directions, every speed category,
// from the timings; locked ones stay.
void ResetBandOffsets(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double NetworkCycle);
void ResetBandWidths(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double NetworkCycle);
// Ratio by which the splits are rescaled when the cycle choice changes from
// Saved to Chosen: the multiplier of Saved over that of Chosen.
double CycleRescaleRatio(int SavedChoice, int ChosenChoice);
// After the cycle choice of the copy changed: scales its non-fixed splits by
// Ratio and resets the band widths. False when the fixed splits could not be
// kept (the splits then stay; the user was told).
bool RescaleForCycleChoice(const QString& DiagramCaption, const ArterialRecord& Arterial,
                           TPseudoStaticIntersectRecord& Copy, double Ratio, double NetworkCycle);

// ---------------------------------------------------------------------------
// Split rules

// No protected left-turn phase, and both or neither of the approach and its
// opposite have through or left-turn lanes (the opposite's count only while
// its through movement is served).
bool IsUnprotectedApproach(const ArterialRecord& Arterial, const TPseudoStaticIntersectRecord& Copy,
                           DirectionIndex Direction);
bool IsSplitPhased(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction);
// The cycle each ring leaves over goes to the through split of the ring's
// first approach, so that each ring adds up to 100 percent less KeptIdle:
// the time neither street runs as the intersection held it before the edit
// (the phases of legs an import left out) is not left over. With the streets
// one after the other the rings keep meeting at the barriers: each ring's
// arterial through fills its part of the artery up to the cross street's
// barrier (the longer ring's part of the cross street), and a ring's cross
// through fills its part of the cross street up to that barrier unless it is
// the edited movement (EditedDirection, EditedMovement). LeftOut: the
// left-out legs' phases that run within a street's barrier keep their time
// in their ring.
void GiveLeftoverToThroughSplits(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy,
                                 double KeptIdle = 0, int EditedDirection = -1, int EditedMovement = -1,
                                 const LeftOutLegsShare& LeftOut = {});
// Percent of the cycle that neither street runs (the longer ring of each
// street counted, with the left-out legs' phases LeftOut places in it); 0
// when the streets fill it.
double TimeNeitherStreetRuns(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                             const TIntersectTimingPlanRecord& Plan, const LeftOutLegsShare& LeftOut = {});
// The cross street's through splits take the cycle the artery leaves over
// (less the forward pedestrian split when it has its own phase), while both
// cross approaches are unprotected and Into has no pedestrian phase.
// KeptIdle: the time of legs left out, not the cross street's; LeftOut's
// phases within the artery's barrier lengthen it, those within the cross
// street's keep their time in their ring.
void UpdateSideStreetSplit(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double KeptIdle = 0,
                           const LeftOutLegsShare& LeftOut = {});
// What follows an edited split of Direction's Movement: the exclusive
// pedestrian split mirrored, unprotected opposite through splits kept equal
// (but for the time a left-out leg's phase runs beside one of them in their
// barrier, LeftOut), split-phased through and left kept equal, the leftover
// to the arterial through splits (LeftoverToThrough), the side-street split,
// band offsets and widths from the new timings.
void SplitExit(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction,
               MovementIndex Movement, bool LeftoverToThrough, double NetworkCycle, double KeptIdle = 0,
               const LeftOutLegsShare& LeftOut = {});

// ---------------------------------------------------------------------------
// Phase sequences

// Through and left turn of a split-phased approach run together: both splits
// take the larger (UseLarger) or Source's; the movement records (but start-up
// lost time and green extension) and the plan's split type and options are
// copied from Source (with UseLarger, the movement with the larger split).
void EqualizeSplitPhasedApproach(TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction, MovementIndex Source,
                                 bool UseLarger);
// A new left-turn sequence of Direction with its consequences: split phasing
// pairs the opposite approach ("Split-Lead" with "Split-Lag"), leaving it
// turns a split-phased opposite into "Lead" or "Lag"; then the side-street
// split and the band offsets follow.
void LeftPhaseChange(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction,
                     SequenceIndex Sequence, double NetworkCycle, double KeptIdle = 0,
                     const LeftOutLegsShare& LeftOut = {});
// Replaces every split for which the volume-to-capacity ratios give a
// positive one (critical ratio 1), fitted to the rings and barriers (the
// time of legs left out kept); resets band offsets and widths.
enum class VCSplitsOutcome { Set, NoneComputed, MinimumsDoNotFit, Kept };
// KeepParts: each ring's part of each street keeps its length (a node of
// a controller whose other nodes share its barriers). LeftOut: the left-out
// legs' phases within a street's barrier keep their time in their ring.
VCSplitsOutcome SetVCSplits(const ArterialRecord& Arterial, TPseudoStaticIntersectRecord& Copy, double NetworkCycle,
                            bool KeepParts = false, const LeftOutLegsShare& LeftOut = {});
// Set V/C Splits at the node the copy holds, over the controller it runs
// (the node, then the other nodes it runs together): where the controller
// has several nodes, or a movement runs several phases in sequence, the
// controller's phases share its time phase by phase as the optimizer's split
// step shares them, each phase one time at every node; the new plans keep
// every rule the controller kept, or nothing changes and Told says why.
// Elsewhere the movement fit of SetVCSplits. The copy's offset stays; other
// nodes' offsets follow their phases.
struct ControllerVCSplits {
  VCSplitsOutcome Outcome = VCSplitsOutcome::NoneComputed;
  QString Told;  // with Kept: the node and why its splits are kept
  // The other nodes' new plans, written with the copy's.
  struct Member {
    TDiagramRoute* Route = nullptr;
    IntersectionLink* Node = nullptr;
    TIntersectTimingPlanRecord Plan{};
  };
  std::vector<Member> Members;
};
ControllerVCSplits SetControllerVCSplits(TDiagramRoute* Route, IntersectionLink* Node,
                                         TPseudoStaticIntersectRecord& Copy, double NetworkCycle);
// Some lane group of the plan has a positive volume.
bool HasVolumes(const TIntersectTimingPlanRecord& Plan);

// ---------------------------------------------------------------------------
// Displayed splits

// Half a unit of the last displayed decimal, percent of the cycle.
double DisplayedSplitTolerance(int Decimals, bool SecondsUnit, double NetworkCycle);
// Displayed: the splits as the edits show them, percent. When the ring's
// displayed splits miss its exact sum by more than Tolerance, the first stage
// whose own miss comes closest takes up the difference. True when changed.
using TDisplayedSplits = float[kDirectionCount][kMovementCount];
bool BalanceRingSplit(const SequenceOfMovements& Ring, TDisplayedSplits& Displayed, double Tolerance);
// Both rings of the copy, ring 1 first.
void BalanceDisplayedSplits(const ArterialRecord& Arterial, const TPseudoStaticIntersectRecord& Copy,
                            TDisplayedSplits& Displayed, double Tolerance);

// ---------------------------------------------------------------------------
// Dragging a boundary of the dual-ring picture

struct TSplitDragState {
  TPseudoStaticIntersectRecord Work;  // drawn instead of the working copy while the drag lasts
  MovementHotSpotsRecord HotSpot;
  int BeginX = 0;
  float StartUnusedSubRingRedTime[kDirectionCount] = {};
};

// Least seconds a stage keeps while splits are dragged: its clearance unless
// clearance overrides are allowed, at least its minimum split unless
// minimum-split overrides are allowed.
double DragMinimumSeconds(const TPseudoStaticIntersectRecord& Copy, DirectionIndex Direction, MovementIndex Movement);
// Moves the grabbed boundary to pixel X of a picture Width pixels wide: the
// stages before it take the change in proportion to their splits, those after
// it give it up, within the limits their least times set (0.01 s to spare).
// True when splits changed.
bool DragSplitBoundary(const ArterialRecord& Arterial, double NetworkCycle, TSplitDragState& Drag, int X, int Width);
// Starting: notes the unused red that ends each approach's sub-ring. Ending:
// gives the change of each such red to the sub-ring's largest non-fixed stage
// while its clearance and minimum split still fit. True when splits changed.
bool TrackUnusedSubRingRed(const ArterialRecord& Arterial, double NetworkCycle, TSplitDragState& Drag, bool Starting);
