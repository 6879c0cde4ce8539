#include "model/LeftOutPhasePlaces.h"

#include <algorithm>

void PlaceLeftOutPhases(std::vector<const TLeftOutPhaseRecord*>& Waiting,
                        const std::function<bool(const TLeftOutPhaseRecord&)>& ByAnchor,
                        const std::function<bool(const TLeftOutPhaseRecord&)>& BySibling) {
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
