#pragma once
// The order in which the phases of legs an import left out take their
// places. The split sums and the controller's rules keep different places
// (a ring and street, a time in the cycle) but must place the same phases
// the same way, so both walk them through this one routine.
#include <functional>
#include <vector>

#include "appbase/IntersectionRecords.h"

// Places the waiting phases: each whose anchor has a place (another of them
// placed earlier in the same pass counts) through ByAnchor; only where a
// whole pass places none, the first that a placed phase of its own barrier
// places through BySibling; again while either places one. A callback says
// whether it placed the phase. Waiting keeps those never placed, in order.
void PlaceLeftOutPhases(std::vector<const TLeftOutPhaseRecord*>& Waiting,
                        const std::function<bool(const TLeftOutPhaseRecord&)>& ByAnchor,
                        const std::function<bool(const TLeftOutPhaseRecord&)>& BySibling);
