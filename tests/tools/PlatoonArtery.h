#pragma once
// The generated artery as a platoon-progression diagram with flows every
// cycle in both directions, some permitted left turns, right turns on red and
// local cycles of two thirds (the flow period grows along the walk): the
// platoon benchmark's network and the drawing tests' smaller one.
#include <cstdint>

#include "diagram/Scales.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "tests/tools/SampleNetwork.h"

namespace samplenet {

// queueLaneGroup: the lane group whose queue is drawn (0: the record's default).
inline TDiagramRoute* BuildPlatoonArtery(int signalCount, float widthInches, float heightInches,
                                         uint8_t queueLaneGroup = 0) {
  BuildGeneratedNetwork(1, signalCount, 1);
  TDiagramRoute* r = Diagrams().At(0);
  r->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  r->DiagramStatic.Width = widthInches;
  r->DiagramStatic.CenterDiagramOnPage = 0;
  r->CurrentPlanRecord().Height = heightInches;
  r->CurrentPlanRecord().VScale = 60;
  ResetHScale(*r, r->CharacterFont, r->DiagramStatic);
  ResetFirstDistance(*r);
  for (int d = 0; d < kDirectionCount; ++d) r->ArterialParameters.FlowVisibility[d].ShowFlow = AllCycles;
  r->ArterialParameters.ArterialWide.DispersionTime = 60;
  int i = 0;
  for (IntersectionLink* n = r->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
    TIntersectionParameters& p = *n->IntersectionParameters;
    if (i % 4 == 3) p.TimingPlan[0].IntersectionWide.AdjustedCycle = TwoThirdsCL;
    for (int d = 0; d < kDirectionCount; ++d) {
      auto& st = p.Static.ApproachData[d];
      st.LaneGroupData[RghtTrn].NumOfLanes = 1;
      st.ApproachWide.PermittedLeftTurn = uint8_t(i % 3 == 0);
      st.ApproachWide.RightTurnOnRed = uint8_t(i % 2 == 0);
      if (queueLaneGroup) st.ApproachWide.QueueLaneGroup = queueLaneGroup;
    }
  }
  return r;
}

}  // namespace samplenet
