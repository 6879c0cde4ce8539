#pragma once
// Computed green bands of one intersection: in memory only, rebuilt by every
// band computation, never stored.
#include <cstdint>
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
