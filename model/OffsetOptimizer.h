#pragma once
// The offset optimizer of one arterial diagram ("Half-cycle Multiples"): it
// aligns every intersection's centre of green with the band that leaves a
// constricting intersection, travelling at the band speeds of the weighted
// speed categories in both directions, optionally choosing lead/lag left
// turns, splits and the network cycle; and the fine tuning that moves single
// offsets by half seconds while the band score rises.
//
// A run changes the document in place, but keeps a copy of every record it
// may touch (every intersection of every diagram, the diagrams' arterial and
// plan records, the network plans): a cancelled or failed run puts them all
// back, so the document's bytes are exactly as before. Neither routine
// pushes an undo step: the command that starts a run pushes it first.
//
// What needs the program's windows (the cycle-length table, the yellow-trap
// notes, the wait cursor, progress with cancel) goes through
// OptimizerServices(); the diagrams' vertical scales after a cycle change go
// through DiagramScales().
#include <cstdint>
#include <utility>
#include <vector>

#include <QString>
#include <QStringList>

#include "appbase/IntersectionRecords.h"
#include "model/OptimizeUtils.h"
#include "model/ShellServices.h"

class TDiagramRoute;
struct IntersectionLink;

// ---------------------------------------------------------------------------
// What a run asks of the program

// The cycle-length table of a cycle search: record k holds the score of the
// whole artery optimized at MinCycleLength + k x Increment.
struct TCycleLengthTable {
  std::vector<TBandQuality> Scores;  // LastIndex + 1 records
  int LastIndex = -1;
  QString RightLabel;                // orientation name of the right-bound direction ("East")
  QString LeftLabel;                 // of the left-bound direction ("West")
  uint8_t Categories = 0;            // speed categories with a positive weight (bit n = category n)
  double PercentPerQualityUnit = 0;  // one unit of band quality as percent of the best possible
  double Increment = 1;              // seconds
  double MinCycleLength = 0;         // seconds
};

inline constexpr int32_t kYellowTrapNotesCode = 21022;
inline constexpr const char* kYellowTrapNotesLocation = "DoOptimization";
inline constexpr int kYellowTrapNotesHelpContext = 14;

class IOptimizerServices {
 public:
  virtual ~IOptimizerServices() = default;
  // Whether the member of that name is answered by a real implementation
  // rather than the null object's behaviour (the null object: none).
  virtual bool Implements(const char* /*Member*/) const { return false; }

  // Shows the table and returns the k of the chosen row; -1 when it is
  // closed without a choice (the null object): the run keeps the cycle it
  // started with.
  virtual int ChooseCycleLength(const TCycleLengthTable& /*Table*/) { return -1; }
  // Shows the yellow-trap notes as a warning list box. False when no main
  // window owns the box (the null object): the run then records the lines in
  // the error store (kYellowTrapNotesCode, location "DoOptimization").
  virtual bool ShowYellowTrapNotes(const QStringList& /*Lines*/) { return false; }
  // The hourglass while a run works (calls nest). The null object: nothing.
  virtual void SetWaitCursor(bool /*On*/) {}
  // Done of Total steps of the run; false asks the run to stop, which then
  // puts every record back. The null object: true (the run goes on).
  virtual bool Progress(int /*Done*/, int /*Total*/) { return true; }
};

// Installs an implementation (not owned); nullptr restores the null object.
void SetOptimizerServices(IOptimizerServices* services);
IOptimizerServices& OptimizerServices();
bool OptimizerServicesInstalled();
using ScopedOptimizerServices = ScopedServiceInstall<IOptimizerServices, &SetOptimizerServices, &OptimizerServices>;

// ---------------------------------------------------------------------------
// Options kept for the program run

// The step of the cycle-length search, seconds (the optimizer dialog stores
// it). A value that is not a positive finite number counts as 1.
float OptimizationCycleIncrement();
void SetOptimizationCycleIncrement(float seconds);

// ---------------------------------------------------------------------------
// Runs

enum class TOptimizationOutcome {
  Done,        // the diagram was optimized (or was already no worse than any result)
  Cancelled,   // stopped through Progress: every record is as before the run
  NothingToDo  // no such diagram, or a diagram without intersections
};

// Optimizes the diagram at a 0-based index with the options stored in it.
// The outcome is never worse than the start: when the whole artery, at the
// cycle it started with, scores below its starting score, the starting
// timings of every intersection are put back.
TOptimizationOutcome DoOptimization(int diagramIndex);

// Moves single offsets by half seconds while the band score rises; the
// caller pushes the undo step first.
TOptimizationOutcome FineTuneOffsets(TDiagramRoute* route);

// ---------------------------------------------------------------------------
// The steps, for the tests and the reference search. Sections run between two
// intersections of route in forward order (first before last) and include
// both ends. Every step works on the current timing plan.

// The intersection whose offset is held: StableOffsetInt when it names one,
// else the first offset-locked one, else the first linked to a perpendicular
// artery, else the first whose offset is 0, else the first. Writes its
// number to StableOffsetInt. Nil without intersections.
IntersectionLink* GetStableOffsetIntersect(TDiagramRoute* route);

// The intersection with the least arterial share of the cycle from `from` up
// to (not including) stopBefore (nil: to the artery's end); within half a
// percent the one with fewer phase options wins.
IntersectionLink* GetConstrictingIntersect(TDiagramRoute* route, IntersectionLink* from, IntersectionLink* stopBefore,
                                           TSpeedCategoryIndex category);

// Number of lead/lag combinations the locks leave the arterial left turns of
// node (and, at a section end where the right-bound band enters from the side
// street, the cross approaches').
int PhaseOptionsCount(TDiagramRoute* route, IntersectionLink* node, TSpeedCategoryIndex category, bool atSectionEnd);

// The enumeration of the lead/lag values of one arterial approach (DIRight or
// DILeft) of node: the first value, and the next (false when there is none).
void InitializeSequenceLoop(TDiagramRoute* route, IntersectionLink* node, DirectionIndex approach, bool atSectionEnd);
bool StepSequenceLoop(TDiagramRoute* route, IntersectionLink* node, DirectionIndex approach, bool atSectionEnd);

// Aligns every intersection of the section with the band centres leaving
// constriction, walking from it towards both ends.
void OptimizeSectionBandsToConstriction(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last,
                                        IntersectionLink* constriction);
// Tries every lead/lag pair the locks allow at constriction, aligning and
// scoring the section for each, and keeps the best pair.
void OptimizeConstrictingPhaseSequence(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last,
                                       IntersectionLink* constriction);
// Aligns the section to each of its intersections in turn and keeps the best.
void OptimizeTwoWayBandsInSection(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last);
// The whole artery, in the sections its options ask for.
void OptimizeTwoWayBands(TDiagramRoute* route);
// The 1-based first and last positions of each section OptimizeTwoWayBands
// optimizes, in its order.
std::vector<std::pair<int, int>> OptimizationSections(TDiagramRoute* route);
// With the split option: the splits for the diagram's optimal critical v/c
// ratio at every intersection of the section that has volumes, unless a
// fixed-seconds movement would receive a split.
void OptimizeScalableSplits(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last);

// One node of a controller as the split step shares its time: the plan
// written may be the document's or a copy (the intersection editor's).
struct ControllerNodeTimings {
  TDiagramRoute* Route = nullptr;
  IntersectionLink* Node = nullptr;
  const TIntersectStaticRecord* Static = nullptr;
  TIntersectTimingPlanRecord* Plan = nullptr;
  bool OffsetHeld = false;  // locked or free-running: the others move instead
};
enum class ControllerSplitsResult { NotRead, Applied, MinimumsDoNotFit, HeldOffsetsApart };
// The split step's phase-by-phase share over the nodes one controller runs
// together (the first node's local cycle): each phase's flow ratio is the
// highest share of the lanes that run it at any node, each phase keeps its
// ring and barrier as the nodes' times give them, every barrier lasts as
// long in each ring, the critical phases get green in proportion to their
// flow ratios after their lost times, and none falls below its minimum.
// Each node's offset follows its phases; a held one keeps its offset and the
// others move. Every plan is left as it was unless Applied.
ControllerSplitsResult SplitControllerByPhase(const std::vector<ControllerNodeTimings>& Nodes, double NetworkCycle);

// The current plan's network cycle, every diagram's non-fixed splits
// rescaled and every band width reset.
void SetCycleLength(double cycleLength);
// After a new cycle: vertical scales of the diagrams that follow the cycle,
// the scales synchronised, every clearance time checked.
void ApplyNewCycleLengthImplications();
