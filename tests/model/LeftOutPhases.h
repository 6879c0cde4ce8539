#pragma once
// The phase of a leg an import left out, kept beside its anchor, as the
// split and plan-rule tests build it.
#include <cstdint>

#include "appbase/IntersectionRecords.h"

namespace leftouttest {

// Barrier: 0 unknown (an older file), 1 its anchor's, 2 and up one of the
// left-out legs alone (ring 1 or 2 there). Clearance 4 s yellow, 1 s all red.
inline TLeftOutPhaseRecord LeftOutPhase(int phase, int anchor, float split, float minimumSplit, int barrier = 0,
                                        int ring = 0, bool before = false) {
  TLeftOutPhaseRecord k{};
  k.PhaseNumber = uint8_t(phase);
  k.Anchor = uint8_t(anchor);
  k.Flags = before ? kLeftOutPhaseBeforeAnchor : 0;
  k.Barrier = uint8_t(barrier);
  k.Ring = uint8_t(ring);
  k.Split = split;
  k.YellowTime = 4;
  k.AllRedTime = 1;
  k.MinimumSplit = minimumSplit;
  return k;
}

}  // namespace leftouttest
