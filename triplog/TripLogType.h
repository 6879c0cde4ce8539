#pragma once
// The class of a trip-log run in a before/after study.
#include <cstdint>

enum TTripLogType : uint8_t { TLNeither, TLBefore, TLAfter, TLATypical };
inline constexpr int kTripLogTypeCount = 4;

// A set of trip-log types, one bit per type.
using TTripLogTypeSet = uint8_t;
constexpr TTripLogTypeSet TripLogTypeBit(TTripLogType type) { return TTripLogTypeSet(1u << type); }
