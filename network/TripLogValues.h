#pragma once
// The editor's values measured instead of typed: when the straight-line
// distance between measured positions is offered as a travel distance, the
// reference speed of a link colour, and an offset moved by a measured travel
// time.

// Feet a typed distance may differ from the straight line before the default
// distance is offered a replacement.
inline constexpr double kStraightLineTolerance = 20;
// The distance of a new intersection, in feet.
inline constexpr double kDefaultTravelDistance = 500;
// The reference speed when neither the posted limit nor the design speed is
// usable, mph.
inline constexpr double kFallbackReferenceSpeed = 45;
inline constexpr const char* kStraightLineQuestion =
    "Based on the geographic coordinates, the \"straight line\" distance from this intersection to %s is %s instead "
    "of %s.\r\nWould you like to set the travel distance to this?";
inline constexpr int kStraightLineHelp = 25;

// Whether the straight line g (feet) is offered for the travel distance d:
// g > 0 and either d is still the default (within a foot) and differs from g
// by more than the tolerance, or d is shorter than min(g - 3, 0.95 g).
bool OfferStraightLineDistance(double straightFeet, double distanceFeet);

// The posted limit when the direction's flows use it and it is above 0.1,
// else the design speed; the fallback when that is 0.1 or less.
double LinkColorReferenceSpeed(bool usesPostedLimit, double postedLimit, double designSpeed);

// The offset (percent) after a measured travel time: moved by
// (U - V + T) x 100 / local cycle and brought into [0, 100). U and V are the
// upstream and this intersection's begin-of-through-band offsets, T the
// travel time, all seconds.
float OffsetAfterTravelTime(float offsetPercent, double upstreamSec, double thisSec, double travelSec,
                            double localCycleSec);
