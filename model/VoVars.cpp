/*
 * Computes starting speeds, band width and band action from arguments and constants alone, keeping
 * no state between calls.
 */
#include "model/VoVars.h"

#include <cmath>

namespace {
// The default posted limit is the largest multiple of 5 (user's unit) not above this.
constexpr double kPostedLimitCeilingMph = 29.476;
}  // namespace

float DefaultBicycleSpeedMph() { return static_cast<float>((16.0 / 1.609344 + 10.0) / 2.0); }

float DefaultPostedSpeedLimitMph(int speedUnit) {
  const double f = (speedUnit >= 0 && speedUnit < kSpeedUnitCount) ? SpeedUnitFactor[speedUnit] : 1.0;
  // With km/h the ceiling is about 47.4, which truncates to 45 and is returned as roughly 27.96
  // mph.
  return static_cast<float>(std::trunc(kPostedLimitCeilingMph * f / 5.0) * 5.0 / f);
}

float DefaultThroughBandWidth(float cycleLength, float startUpLostTime, float yellowTime, float allRedTime,
                              float greenExtensionTime) {
  const double w =
      static_cast<double>(cycleLength) * 0.25 - startUpLostTime - yellowTime - allRedTime + greenExtensionTime;
  // A NaN width also fails this comparison and becomes 0.
  return w > 0.0 ? static_cast<float>(w) : 0.0f;
}

BandActionIndex DefaultThroughBandAction(BandActionIndex preferred, TSpeedCategoryIndex category) {
  if (category != scDesignSpeed) {
    if (preferred == BATaperStart) return BATaper;
    if (preferred == BAClipOrStart) return BAClip;
  }
  // Design speed keeps its start variants; actions without one pass through unchanged for every
  // category.
  return preferred;
}
