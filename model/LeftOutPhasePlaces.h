#pragma once
// The order in which the phases of legs an import left out take their
// places. The split sums and the controller's rules keep different places
// (a ring and street, a time in the cycle) but must place the same phases
// the same way, so both walk them through this one routine.
#include <algorithm>
#include <vector>

#include "appbase/IntersectionRecords.h"

// Places the waiting phases: each whose anchor has a place (another of them
// placed earlier in the same pass counts) through ByAnchor; only where a
// whole pass places none, the first that a placed phase of its own barrier
// places through BySibling; again while either places one. A callback says
// whether it placed the phase. Waiting keeps those never placed, in order.
template <class PlaceByAnchor, class PlaceBySibling>
void PlaceLeftOutPhases(std::vector<const TLeftOutPhaseRecord*>& Waiting, PlaceByAnchor&& ByAnchor,
                        PlaceBySibling&& BySibling) {
  for (bool progress = true; progress && !Waiting.empty();) {
    progress = false;
    for (auto w = Waiting.begin(); w != Waiting.end();)
      if (ByAnchor(**w)) {
        w = Waiting.erase(w);
        progress = true;
      } else {
        ++w;
      }
    if (progress) continue;
    // A sibling places one phase at a time: the one it places may be the
    // anchor of others, which then go by their anchors first.
    const auto placed =
        std::find_if(Waiting.begin(), Waiting.end(), [&](const TLeftOutPhaseRecord* k) { return BySibling(*k); });
    if (placed != Waiting.end()) {
      Waiting.erase(placed);
      progress = true;
    }
  }
}
