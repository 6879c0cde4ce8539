#pragma once
// Splits: the side-street split, the ring sums with their phase lists, the
// split-sum and clearance checks, rescaling by split flexibility after a cycle
// change and balancing a ring after its splits were rounded.
//
// A split is percent of the intersection's local cycle. The sub-ring of a
// direction d is d's Through, the left turns of d's opposite and the
// pedestrian movement of d's street; DIRight pairs with DIInto and DILeft with
// DIOutof to make the two rings.
#include <array>
#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "model/IntersectionParameters.h"
#include "model/MovementSequences.h"

// The intersection's own split unit when it overrides the preferences, else
// the split unit of the units of measure.
CycFracUnitIndex GetLocalSplitUnit(const TIntersectStaticRecord& Static);

// Split decimals of the units of measure (a damaged byte is clamped to 0..7).
int SplitDecimalPlaces();

// Percent of the cycle left to the cross street.
double SideStSplit(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                   const TIntersectTimingPlanRecord& Plan);

// The ring sums of Direction's street (Direction's ring and its opposite's),
// the larger as MajorSplit (Direction's ring on a tie), with their phase lists
// (" #2 + #5 + #10").
void GetMajorMinorSplits(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, double& MajorSplit,
                         double& MinorSplit, QString& MajorPhases, QString& MinorPhases);
// The sums alone (no texts built: the sequences call this for every ring).
void GetMajorMinorSplits(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction, double& MajorSplit,
                         double& MinorSplit);

// The longer rings of the two streets add up to the cycle (and the shorter
// ones too when the desktop preference asks for both rings). Message gets the
// phase lists with their sums, whatever the outcome.
bool SplitsAddUpOK(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                   const TIntersectTimingPlanRecord& Plan, double NetworkCycle, QString& Message);
// The same at an intersection that keeps the phases of legs an import left
// out (LeftOut): their time is part of the cycle its rings run.
bool SplitsAddUpOK(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                   const TIntersectTimingPlanRecord& Plan, double NetworkCycle,
                   const std::vector<TLeftOutPhaseRecord>& LeftOut, QString& Message);

// Where the phases of legs an import left out take the cycle (percent), as
// the record places each: in its anchor's street and ring, or in a barrier
// of the left-out legs alone (its ring there from its anchor, or from the
// ring the file numbers beside another of that barrier). A phase an older
// file gave no barrier, or one that cannot be placed, counts as before: the
// ring of the phase it runs next to (followed through the others kept), the
// longer such ring apart from both streets.
struct LeftOutLegsShare {
  // [street: 0 artery, 1 cross street][ring: 0 that of DIRight's (DIInto's)
  // through, 1 the other]: phases running in that street's barrier.
  double InStreet[2][2] = {};
  QString InStreetPhases[2][2];  // " + #12"
  // Barriers the streets run nothing in, each its longer ring.
  double Apart = 0;
  QString ApartPhases;
};
LeftOutLegsShare LeftOutLegsTimes(const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan,
                                  const std::vector<TLeftOutPhaseRecord>& LeftOut);
// Each ring's part of a street (Street 0 the artery, 1 the cross street;
// [0] the ring of DIRight's or DIInto's through, [1] the other), percent,
// with the phases of left-out legs LeftOut places in that street.
std::array<double, 2> StreetRingSplits(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                                       const TIntersectTimingPlanRecord& Plan, int Street,
                                       const LeftOutLegsShare& LeftOut);

// The clearance time (seconds) fits the movement's split, or the movement is
// not used. Crossing is the instance on a crossing artery, if any.
bool ClearanceTimeOK(const CrossingInstance& Crossing, const ArterialRecord& Arterial,
                     const TIntersectStaticRecord& Static, double NetworkCycle, const TIntersectTimingPlanRecord& Plan,
                     DirectionIndex Direction, MovementIndex Movement, double ClearanceTime);

// The same for an intersection of a diagram of the document.
bool ClearanceTimeOK(const TDiagramRoute* Route, const IntersectionLink* Link, const TIntersectStaticRecord& Static,
                     double NetworkCycle, const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                     MovementIndex Movement, double ClearanceTime);

// Walk + flashing don't walk (or the advance warning flasher lag, the larger)
// plus yellow and all red, seconds.
double MovementClearanceTime(const TMovementStaticRecord& Movement);

// ---------------------------------------------------------------------------
// Seam to the scrollable warning box of the shell.

class IScrollableWarning {
 public:
  virtual ~IScrollableWarning() = default;
  // Shows Label above the scrollable Lines in the modal box (caption
  // "Warning", Help with HelpContext). False when there is no main window to
  // own the box: the caller then records the content in the error store.
  virtual bool ShowModal(const QString& /*Label*/, const QStringList& /*Lines*/, int /*HelpContext*/) { return false; }
};
void SetScrollableWarning(IScrollableWarning* box);  // nullptr: the null box
IScrollableWarning& ScrollableWarning();
bool ScrollableWarningInstalled();  // not the null box

// Lines of the box: each intersection's heading once, then a tab and the full
// movement name with its phase number for each listed movement.
class ScrollableWarningList {
 public:
  void AddMovement(const QString& IntersectionName, const QString& DiagramCaption, const ArterialRecord& Arterial,
                   const TIntersectStaticRecord& Static, DirectionIndex Direction, MovementIndex Movement);
  const QStringList& Lines() const { return lines_; }
  bool IsEmpty() const { return lines_.isEmpty(); }
  void Clear();
  // Shows the box; without a main window hands Label (code 999999) and the
  // lines (Location, Code, as a warning) to the global error store.
  void Show(const QString& Label, const QString& Location, int32_t Code, int HelpContext) const;

 private:
  QStringList lines_;
  QString lastHeading_;
  const TIntersectStaticRecord* lastStatic_ = nullptr;
};

// Texts and codes of the two lists of CheckAllClearanceTimes.
extern const char* const kClearanceExceedsSplitText;
extern const char* const kSplitBelowMinimumText;
inline constexpr int32_t kClearanceExceedsSplitCode = 21020;
inline constexpr int32_t kSplitBelowMinimumCode = 21021;

// After a cycle change: lists, over every intersection of every diagram of
// the document in the current plan, the movements whose clearance time, then those whose
// minimum split, no longer fits the split (movements allowing the override
// are left out).
void CheckAllClearanceTimes();

// ---------------------------------------------------------------------------
// Rescaling by split flexibility

// Set of TSplitFlexibilityIndex values (bit n = value n) used by the
// movements that exist on the approaches in Directions.
void GetSplitsScalingRules(const TIntersectTimingPlanRecord& Plan, DirectionSet Directions, uint8_t& Rules);

// Sum of the splits of Direction's sub-ring with the given flexibility; in an
// UncoordinatedImpliedCL plan every existing movement counts as fixed seconds.
double TotalSplitInSubRing(const TIntersectTimingPlanRecord& Plan, DirectionIndex Direction,
                           TSplitFlexibilityIndex Flexibility);

inline constexpr int kCannotHoldSplitsFixedHelpContext = 91;
// The page of the list of movements whose clearance or minimum split does not fit.
inline constexpr int kClearanceListHelpContext = 14;

// After the local cycle changed by Ratio (old / new): fixed-seconds splits keep
// their seconds, fixed percentages stay and the scaled splits take up the
// change. When the fixed splits no longer fit, says so (naming the
// intersection and the diagram) and changes nothing. True when splits changed.
bool ResetNonFixedSplits(const QString& DiagramCaption, const TIntersectStaticRecord& Static,
                         TIntersectTimingPlanRecord& Plan, double Ratio);
bool ResetNonFixedSplits(const TDiagramRoute* Route, const TIntersectStaticRecord& Static,
                         TIntersectTimingPlanRecord& Plan, double Ratio);

// ResetNonFixedSplits for every intersection of the document's diagrams
// FirstDiagram to LastDiagram (0-based) in plan PlanIndex; each diagram is redrawn. No undo.
void ScaleNonFixedSplits(int FirstDiagram, int LastDiagram, int PlanIndex, double Ratio);

// ---------------------------------------------------------------------------
// Balancing after rounding

// Rounds each step to Decimals of a second of CycleLength; when the ring then
// misses the cycle by more than half a rounding unit, the step whose rounding
// error comes closest to the miss takes it up. The steps' splits become the
// rounded seconds in percent. True when the ring was changed.
bool BalanceRingSplit(SequenceOfMovements& Sequence, int Decimals, double CycleLength);

// BalancedPlan = Plan with both rings balanced in the local cycle; true when
// any ring changed.
bool GetBalancedSplits(const ArterialRecord& Arterial, int Decimals, const TIntersectStaticRecord& Static,
                       double NetworkCycle, const TIntersectTimingPlanRecord& Plan,
                       TIntersectTimingPlanRecord& BalancedPlan);
