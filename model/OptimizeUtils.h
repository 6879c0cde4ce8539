#pragma once
// The scoring layer of the offset optimizer: the score of the green bands of
// a section of an artery, the weighted circular mean of several desired
// offset changes of one intersection, the band settings the optimizer
// computes bands under (so that the user's own band actions do not steer the
// search), and the small timing routines the search uses.
//
// Everything reads the current timing plan of the document; the band sets
// come from GetGreenBandSet.
#include <cstdint>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
struct IntersectionLink;

// ---------------------------------------------------------------------------
// Band quality

// The result of one scoring. The posted-speed-limit slot (index 1) is never
// scored: it carries the weighted sums over all categories, and
// TotalBandQuality[scPostedSpeedLimit] is the overall score.
struct TBandQuality {
  double DirectionalBandQuality[kArterialDirectionCount][kSpeedCategoryCount] = {};
  double TotalBandQuality[kSpeedCategoryCount] = {};
  void Clear() { *this = TBandQuality{}; }
};

// Score of the user-specified bands of route between sectionFirst and
// sectionLast (forward order; nil means that end of the artery). Every
// category but the posted speed limit counts with the weights of the
// diagram's current plan and the artery's score factors. 0, with quality
// untouched, when route is nil or has no intersection. Recomputes the band
// sets of the whole artery.
double GetBandWidthQuality(TDiagramRoute* route, IntersectionLink* sectionFirst, IntersectionLink* sectionLast,
                           TBandQuality& quality);

// ---------------------------------------------------------------------------
// Offset candidates

// One desired change of an intersection's offset with its weight.
class TOffsetCandidate {
 public:
  TOffsetCandidate() = default;
  TOffsetCandidate(double weight, double deltaSec) : DeltaOffsetSec(deltaSec), Weight(weight) {}
  static TOffsetCandidate Create(double weight, double deltaSec) { return TOffsetCandidate(weight, deltaSec); }

  // Both seconds fields into [0, localCycle) (closed form: any value ends;
  // a non-finite one stays non-finite).
  void Normalize(double localCycle);
  // The candidate unfolded one cycle further.
  void Inc(double localCycle) { DeltaOffsetSec += localCycle; }
  double WeightedOffsetSec() const { return Weight * DeltaOffsetSec; }

  double DeltaOffsetSec = 0;  // seconds
  double Weight = 0;
  double WeightedAvgDeltaOffsetSec = 0;
  double TotErrorWhenUnfolded = 0;
};

// The program's one candidate list; every user empties it before filling it.
std::vector<TOffsetCandidate>& OffsetCandidates();

// Weighted mean of the candidates' changes on a circle of localCycle
// seconds, in [0, localCycle): the circle is cut before each candidate in
// turn and the cut with the least total absolute deviation wins (the earliest
// on a tie). 0 for an empty list. Reorders and rewrites the list.
double GetWeightedAverageDeltaOffset(double localCycle);

// ---------------------------------------------------------------------------
// Timing helpers

// value taken round a cycle into (-cycle/2, cycle/2]. value itself when the
// cycle is not a positive finite number; NaN for a non-finite value.
double SmallestDifference(double cycle, double value);

// The category with the largest sum of the two directional weights in the
// route's current diagram plan; the lower category on a tie.
TSpeedCategoryIndex GetPrimarySpeedCategory(TDiagramRoute* route);

// Centre of the effective green that feeds the band of direction at
// intersect, seconds in its local cycle: of the through movement of that
// approach, or, at a section end whose band enters from the side street, of
// the turning movement that starts it. 0 without a current plan.
float CenterOfGreenSeconds(const ArterialRecord& artRec, const IntersectionLink* intersect,
                           TSpeedCategoryIndex category, bool atSectionEnd, DirectionIndex direction);

// CenterOfGreenSeconds of intersect for every speed category but the posted
// limit (whose entries are left as they are), in both arterial directions.
// The through movement's centre is the same for every category whose band
// does not enter from the side street, so it is computed once a direction:
// the alignment asks for it at every intersection it moves.
void CentresOfGreenSeconds(const ArterialRecord& artRec, const IntersectionLink* intersect,
                           const bool (&atSectionEnd)[kArterialDirectionCount],
                           double (&centres)[kSpeedCategoryCount][kArterialDirectionCount]);

// The band of (category, direction) enters the artery from the side street:
// its through source is stopped and a turning source starts (sources of the
// opposite direction under left-hand drive).
bool IsBandFromSideStreet(const TBandParameterArray& bands, TSpeedCategoryIndex category, DirectionIndex direction);

// ---------------------------------------------------------------------------
// Temporary band settings of an optimization

struct TSaveBandParams {
  float BandWidth = 0;  // seconds
  BandActionIndex Action = BAContinue;
  uint8_t LockedWidth = 0;  // the stored byte, so that a restore gives back the same bytes
};
// The through source of one intersection: [speed category][direction].
struct TThroughBandParams {
  TSaveBandParams Params[kSpeedCategoryCount][kArterialDirectionCount];
};
// One entry per intersection in forward order.
using TSaveThroughBandParams = std::vector<TThroughBandParams>;

// Saves every through source of the current plan and replaces it: stopped for
// the posted speed limit, started at the first intersection of each
// direction, tapered elsewhere, widths unlocked; then every unlocked band
// width of the artery takes its default.
void SetThroughBandAction(TDiagramRoute* route, TSaveThroughBandParams& saved);
// At the section end where each direction enters: a band the user let enter
// from the side street (through stopped, a turning source started) is kept so.
void SetForSideStTurningBandActions(TDiagramRoute* route, IntersectionLink* sectionFirst, IntersectionLink* sectionLast,
                                    const TSaveThroughBandParams& saved);
// Puts back actions and locks, and the widths that were locked (unlocked ones
// keep their defaults); then empties saved.
void RestoreThroughBandAction(TDiagramRoute* route, TSaveThroughBandParams& saved);

// Sets the optimizer's band settings for its lifetime and restores them when
// it ends, also when an error leaves the optimizer.
class TTemporaryThroughBandActions {
 public:
  explicit TTemporaryThroughBandActions(TDiagramRoute* route);
  ~TTemporaryThroughBandActions();
  TTemporaryThroughBandActions(const TTemporaryThroughBandActions&) = delete;
  TTemporaryThroughBandActions& operator=(const TTemporaryThroughBandActions&) = delete;

  const TSaveThroughBandParams& Saved() const { return saved_; }

 private:
  TDiagramRoute* route_;
  TSaveThroughBandParams saved_;
};
