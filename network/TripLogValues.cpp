/*
 * Three independent calculations without shared state, each falling back to a usable value or a
 * refusal when its input is not positive.
 */
#include "network/TripLogValues.h"

#include <algorithm>
#include <cmath>

#include "model/LinkedSync.h"

bool OfferStraightLineDistance(double straightFeet, double distanceFeet) {
  const double g = straightFeet, d = distanceFeet;
  if (!(g > 0)) return false;
  const bool stillDefault = std::fabs(d - kDefaultTravelDistance) <= 1;
  // The second test catches typed distances too: g = 1000 gives a limit of 950, g = 40 one of 37.
  return (std::fabs(d - g) > kStraightLineTolerance && stillDefault) || d < std::min(g - 3, 0.95 * g);
}

double LinkColorReferenceSpeed(bool usesPostedLimit, double postedLimit, double designSpeed) {
  const double speed = usesPostedLimit && postedLimit > 0.1 ? postedLimit : designSpeed;
  return speed > 0.1 ? speed : kFallbackReferenceSpeed;
}

float OffsetAfterTravelTime(float offsetPercent, double upstreamSec, double thisSec, double travelSec,
                            double localCycleSec) {
  if (!(localCycleSec > 0) || !std::isfinite(upstreamSec - thisSec + travelSec)) return offsetPercent;
  // An offset of 90 moved by 18 s in a 90 s cycle becomes 110, wrapped to 10.
  float value = float(offsetPercent + (upstreamSec - thisSec + travelSec) * 100 / localCycleSec);
  NormalizePercent(value);
  return value;
}
