#pragma once
// A sample intersection's working copy set up as an eight-phase dual ring:
// leading left turns on both streets, clearances of 4 s yellow and 1 s all
// red, minimum splits of 8 s and no overrides.
#include "EditorFixture.h"
#include "model/CycleLengths.h"
#include "model/MovementSequences.h"
#include "model/VoVars.h"

namespace editortest {

struct RingSetup {
  DirectionIndex Direction;
  MovementIndex Movement;
  uint16_t Phase;
  float Split;
};

// Phase numbers as a traffic engineer gives them: 2 and 6 the artery's
// throughs with 5 and 1 their opposing left turns, 4 and 8 the cross
// street's with 7 and 3.
inline constexpr RingSetup kEightPhase[] = {
    {DILeft, LeftTurn, 1, 12},  {DIRight, Through, 2, 38}, {DIOutof, LeftTurn, 3, 10}, {DIInto, Through, 4, 40},
    {DIRight, LeftTurn, 5, 14}, {DILeft, Through, 6, 36},  {DIInto, LeftTurn, 7, 11},  {DIOutof, Through, 8, 39},
};

inline void MakeEightPhase(TPseudoStaticIntersectRecord& c) {
  TIntersectStaticRecord& st = c.IntersectStatic;
  TIntersectTimingPlanRecord& p = c.IntersectTimingPlan;
  st.IntersectionWide.ExclusiveDirection = 0;
  p.IntersectionWide.OneWayDeniedDirection = DIInto;  // two-way
  p.IntersectionWide.AdjustedCycle = Full;
  for (int d = 0; d < kDirectionCount; ++d) {
    p.ApproachData[d].ApproachWide.LeftPhaseSeq = Lead;
    p.ApproachData[d].ApproachWide.PedPhaseSeq = None;
    st.ApproachData[d].LaneGroupData[Thru].NumOfLanes = 2;
    st.ApproachData[d].LaneGroupData[LftTrn].NumOfLanes = 1;
    for (int m = 0; m < kMovementCount; ++m) {
      TMovementStaticRecord& ms = st.ApproachData[d].MovementData[m];
      ms.PhaseNumber = 0;
      ms.YellowTime = 4;
      ms.AllRedTime = 1;
      ms.WalkTime = 0;
      ms.FlashingDontWalkTime = 0;
      ms.AdvanceWarningFlasherLagTime = 0;
      ms.MinimumSplit = 8;
      TMovementTimingPlanRecord& mp = p.ApproachData[d].MovementData[m];
      mp.Split = 0;
      mp.SplitFlexibility = SFScaledWithExcess;
      mp.MovementTimingOptions = 0;
    }
  }
  for (const RingSetup& r : kEightPhase) {
    st.ApproachData[r.Direction].MovementData[r.Movement].PhaseNumber = r.Phase;
    p.ApproachData[r.Direction].MovementData[r.Movement].Split = r.Split;
  }
}

// The splits of ring 1 or 2 as the editor forms them.
inline double RingSum(const ArterialRecord& a, const TPseudoStaticIntersectRecord& c, int ring) {
  DirectionIndex first = DIRight, second = DIInto;
  GetRing1Approaches(c.IntersectStatic, c.IntersectTimingPlan, first, second);
  if (ring == 2) {
    first = OppositeDirection[first];
    second = OppositeDirection[second];
  }
  SequenceOfMovements seq;
  int barrier = -1;
  GetRingSequenceOfMovements(a, c.IntersectStatic, c.IntersectTimingPlan, directionSet(first, second), seq, barrier);
  double s = 0;
  for (const auto& r : seq)
    if (r.SpecialCase != SCUnusedRed) s += r.StageSplit;
  return s;
}

}  // namespace editortest
