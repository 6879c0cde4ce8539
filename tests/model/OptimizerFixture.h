#pragma once
// What the optimizer's tests share: a document of one 100 s timing plan
// with the default preferences, a spy on the notes the optimizer shows, two
// signals of one controller, and signals that run only throughs.
#include <gtest/gtest.h>

#include <QStringList>
#include <string>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetOptimizer.h"
#include "model/OptimizeUtils.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace optimizertest {

// Collects the notes the optimizer shows; answers nothing else.
class NotesSpy : public IOptimizerServices {
 public:
  bool Implements(const char* member) const override { return std::string(member) == "ShowYellowTrapNotes"; }
  bool ShowYellowTrapNotes(const QStringList& lines) override {
    notes += lines;
    return true;
  }
  QStringList notes;
};

// An empty document of one timing plan, "Test" at 100 s, the default
// preferences, no errors kept and a cycle increment of 1 s; left so again.
class OptimizerDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    ResetPreferences();
    ResetGlobalErrorStore();
    SetOptimizationCycleIncrement(1.0f);
  }
  void TearDown() override {
    samplenet::ClearDocument();
    ResetPreferences();
    ResetGlobalErrorStore();
    SetOptimizationCycleIncrement(1.0f);
  }
};

// Two signals 400 and 800 ft along a new eastbound diagram, numbered firstId
// and firstId + 1, each set up by shape (the signal, its index 0 or 1), then
// tied by their offset link as one controller's.
template <class Shape>
TDiagramRoute* TwoSignalController(const QString& title, const QString& first, const QString& second, int32_t firstId,
                                   Shape shape) {
  TDiagramRoute* r = samplenet::AddDiagram(title, East);
  for (int i = 0; i < 2; ++i)
    shape(samplenet::AddIntersection(r, i == 0 ? first : second, firstId + i, 400.0f * float(i + 1), 35, 30), i);
  ringtest::LinkRing(LTOffsetOnly, {{Diagrams().IndexOf(r) + 1, 1}, {Diagrams().IndexOf(r) + 1, 2}});
  MakeIntersectionLinks();
  return r;
}

// Every approach of the first plan runs its through alone at 50 % (no left
// phase) on two lanes, with the given through volumes and minimum splits
// (seconds); no left-turn traffic.
inline void SetThroughsOnly(TIntersectionParameters& p, uint16_t arteryVolume, uint16_t crossVolume,
                            float arteryMinimum, float crossMinimum) {
  TIntersectTimingPlanRecord& t = p.TimingPlan[0];
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
    const bool isArtery = d == DIRight || d == DILeft;
    t.ApproachData[d].ApproachWide.LeftPhaseSeq = None;
    t.ApproachData[d].MovementData[Through].Split = 50;
    t.ApproachData[d].MovementData[LeftTurn].Split = 0;
    t.ApproachData[d].LaneGroupData[Thru].Volume = isArtery ? arteryVolume : crossVolume;
    t.ApproachData[d].LaneGroupData[LftTrn].Volume = 0;
    p.Static.ApproachData[d].LaneGroupData[Thru].NumOfLanes = 2;
    p.Static.ApproachData[d].MovementData[Through].MinimumSplit = isArtery ? arteryMinimum : crossMinimum;
  }
}

}  // namespace optimizertest
