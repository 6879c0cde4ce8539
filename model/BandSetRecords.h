#pragma once
// Computed green bands of one intersection: in memory only, rebuilt by every
// band computation, never stored.
#include <cstdint>
#include <memory>
#include <vector>

#include "appbase/IntersectionRecords.h"

enum BandTypeIndex : uint8_t {
  BTUserSpecified,     // bands as the user's actions and sources define them
  BTClippedEverywhere  // through bands only, clipped at every intersection
};
inline constexpr int kBandTypeCount = 2;

// One band.
struct TSubBandParmRecord {
  float WidthOfBand = 0;  // seconds
  float OffsetSec = 0;    // leading edge, seconds from the start of the master cycle
  float CycleLen = 0;     // period of repetition, seconds
  uint8_t SubBandCharacteristics = 0;
  BandSourceIndex SubBandSource = BSThrough;
  BandActionIndex SubBandAction = BAContinue;
};

struct BandSetParmRecord {
  float NextOffsetSec = 0;      // travel time on the downstream link at BandSpeed
  float BandSpeed = 0;          // mph
  float AccelLossTime[3] = {};  // BSLeftTurn, BSLagLeftTurn, BSRightTurn
  float AccelDistance[3] = {};
  std::vector<TSubBandParmRecord> BandParm;
  uint8_t NewBandCharacteristics = 0;
};

// The band sets of one band type, [speed category][arterial direction].
struct BandSetsOfType {
  BandSetParmRecord Set[kSpeedCategoryCount][kArterialDirectionCount];
};

// The band sets of one intersection node, indexed [band type][speed
// category][arterial direction]. A band type's sets are made when they are
// first computed or written: the nodes of a diagram never drawn hold none,
// and most hold no clipped-everywhere bands (20 records of 64 bytes per node
// would be a fifth of an opened document). Read through a const node, a
// band type never made gives sets without bands.
class BandSetStore {
 public:
  using Sets = BandSetParmRecord[kSpeedCategoryCount][kArterialDirectionCount];
  Sets& operator[](int bandType) {
    std::unique_ptr<BandSetsOfType>& sets = sets_[bandType];
    if (!sets) sets = std::make_unique<BandSetsOfType>();
    return sets->Set;
  }
  const Sets& operator[](int bandType) const {
    static const BandSetsOfType none;
    const std::unique_ptr<BandSetsOfType>& sets = sets_[bandType];
    return sets ? sets->Set : none.Set;
  }
  // Whether the sets of the band type were made.
  bool Holds(int bandType) const { return sets_[bandType] != nullptr; }

 private:
  std::unique_ptr<BandSetsOfType> sets_[kBandTypeCount];
};
