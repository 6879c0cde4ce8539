#pragma once
// The plain intersection several model and diagram tests start from, so that
// their hand-worked flows share one set of inputs.
#include "appbase/IntersectionRecords.h"

// Every approach: one 12 ft through lane of 1900 veh/h and no other lanes;
// volume multipliers, peak hour factors and lane utilization 1; every
// movement start-up lost time 2 s, yellow 3 s, all red 1 s and the given green
// extension; through splits of 50.
inline void SetOneThroughLaneApproaches(TIntersectStaticRecord& s, TIntersectTimingPlanRecord& p,
                                        float greenExtension) {
  for (int d = 0; d < kDirectionCount; ++d) {
    for (int g = 0; g < kLaneGroupCount; ++g) {
      auto& ls = s.ApproachData[d].LaneGroupData[g];
      ls.IdealSaturationFlow = 1900;
      ls.NumOfLanes = g == Thru ? 1 : 0;
      ls.AverageWidth = 12;
      auto& lp = p.ApproachData[d].LaneGroupData[g];
      lp.VolumeMultiplier = 1;
      lp.PeakHourFactor = 1;
      lp.DefaultLaneUtilization = 1;
    }
    for (int m = 0; m < kMovementCount; ++m) {
      auto& ms = s.ApproachData[d].MovementData[m];
      ms.StartUpLostTime = 2;
      ms.YellowTime = 3;
      ms.AllRedTime = 1;
      ms.GreenExtensionTime = greenExtension;
    }
    p.ApproachData[d].MovementData[Through].Split = 50;
  }
}
