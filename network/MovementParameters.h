#pragma once
// "Phase & Movement Parameters" without its window: the edited movement's
// values, the scope the user chose, and applying them to the targets of that
// scope with the like-values rule, the phase-number filter and the
// clearance-time check.
//
// The edited intersection's records are the intersection editor's working
// copy, so that the editor's Cancel drops the change; the other
// intersections of a wider scope are written directly.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

#include "appbase/IntersectionRecords.h"
#include "model/Splits.h"

class TDiagramRoute;
struct IntersectionLink;

inline constexpr const char* kMovementParametersCaption = "Phase & Movement Parameters";
inline constexpr const char* kMovementParametersWindowIdent = "PhaseParameters";
inline constexpr int kMovementParametersHelpContext = 14;
inline constexpr int kMovementParametersNext = 101;
inline constexpr int kMovementParametersPrevious = 102;

// The include boxes, in the order of the remembered set's bits.
enum TMovementParameterItem : uint8_t {
  mpApplyOnlyLikeParameters,
  mpAllRed,
  mpYellow,
  mpPhaseNumber,
  mpFDW,
  mpStartUpLost,
  mpGreenExtension,
  mpMinimumSplit,
  mpWalk,
  mpAWF,
  mpSplitScalingRule,
  mpAllowMinSplitViolations,
  mpAllowClearanceViolations,
  mpAllowYellowTrapHazards
};
inline constexpr int kMovementParameterItemCount = 14;
inline constexpr uint16_t kIncludeSetFilled = 1u << 14;
// The include boxes' states kept while the program runs (empty at start).
uint16_t& RememberedIncludeSet();

inline constexpr const char* kApplyItemsItems[] = {"all items", "checked items"};
inline constexpr const char* kApplyMovementItems[] = {"this movement", "all movements",
                                                      "all movements with this phase number"};
inline constexpr const char* kApplyApproachItems[] = {"this approach", "this approach and its opposing approach",
                                                      "all approaches"};
inline constexpr const char* kApplyIntersectionItems[] = {"this intersection", "all intersections"};
inline constexpr const char* kApplyArteryItems[] = {"this artery", "all arteries"};
inline constexpr const char* kSplitTypeItems[kSplitFlexibilityCount] = {"Freely Scaled", "Fixed Seconds",
                                                                        "Fixed Percentage"};

struct TMovementParameterScope {
  bool CheckedItemsOnly = false;
  bool Include[kMovementParameterItemCount] = {};
  int MovementScope = 2;  // this movement, all movements, all movements with this phase number
  int ApproachScope = 0;  // this approach, and its opposing approach, all approaches
  int IntersectionScope = 0;
  int ArteryScope = 0;  // counts only with all intersections
  bool ApplyOnlyLike = true;

  // "Apply only where initial values are equal" means something.
  bool LikeEnabled() const;
  // An item takes part: "all items", or its box checked.
  bool Included(TMovementParameterItem item) const { return !CheckedItemsOnly || Include[item]; }
};

// The edited movement: its values at opening and as edited. A pedestrian
// movement keeps its flashing-don't-walk time in YellowTime (and 0 in
// FlashingDontWalkTime); Edited follows that.
struct TMovementParametersEdit {
  TDiagramRoute* Route = nullptr;
  IntersectionLink* Node = nullptr;
  DirectionIndex Direction = DIRight;
  MovementIndex Movement = Through;
  TMovementStaticRecord Initial;
  TMovementTimingPlanRecord InitialPlan;
  TMovementStaticRecord Edited;
  TMovementTimingPlanRecord EditedPlan;  // split type and options
  double NetworkCycle = 0;
};

// The records of an intersection the apply reads and writes.
struct TMovementTargetRecords {
  TIntersectStaticRecord* Static = nullptr;
  TIntersectTimingPlanRecord* Plan = nullptr;
};
using TMovementTargetResolver = std::function<TMovementTargetRecords(TDiagramRoute*, IntersectionLink*)>;

struct TMovementApplyOutcome {
  ScrollableWarningList Warnings;  // clearance increases that did not fit
  bool Changed = false;
  // Diagrams and intersections written other than the edited one.
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> Others;
};

// Applies the edit over the scope. Resolve gives the records of each target
// intersection (the edited one's working copy among them).
TMovementApplyOutcome ApplyMovementParameters(const TMovementParametersEdit& Edit, const TMovementParameterScope& Scope,
                                              const TMovementTargetResolver& Resolve);

// The other used movements of the edited intersection that share the edited
// movement's initial phase number and would get the new one ("Northbound
// Left-Turn (Phase 5)"), when the scope reaches them; empty otherwise.
QStringList PhaseNumberSharers(const TMovementParametersEdit& Edit, const TMovementParameterScope& Scope,
                               const TIntersectStaticRecord& Static, const TIntersectTimingPlanRecord& Plan);
// "A", "A and B", "A, B and C".
QString JoinedWithAnd(const QStringList& Items);
// The confirmation text for the new phase number.
QString PhaseNumberQuestion(int Number, const QStringList& Sharers, const QString& MovementScopeItem);
