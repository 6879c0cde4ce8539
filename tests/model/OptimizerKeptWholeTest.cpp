// A controller the split step names as keeping its splits keeps them at
// every node: no node of it, nor any node its steps reach, leaves the run
// with other timings than it found.
#include <gtest/gtest.h>

#include <QStringList>
#include <cstring>
#include <string>
#include <vector>

#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/OffsetOptimizer.h"
#include "model/OptimizeUtils.h"
#include "tests/model/ArteryFixture.h"
#include "tests/model/OptimizerFixture.h"
#include "tests/tools/SampleNetwork.h"

namespace optimizerkeptwhole {

using optimizertest::NotesSpy;

class OptimizerKeptWhole : public optimizertest::OptimizerDocumentTest {};

// An interchange on one controller (recorded so), the eastern node's phases
// numbered as the western one's plus 20, its rings running `shift` percent
// of the cycle later: around each barrier a phase of one node's artery is
// green beside one of the other node's cross street, as the plan was found.
// Each node's artery and cross street carry their own through volumes.
struct ApartShape {
  float shift;
  uint16_t artery[2], cross[2];
};

TDiagramRoute* keptWholeInterchange(const ApartShape& s) {
  return optimizertest::TwoSignalController(
      QStringLiteral("Interchange Road"), QStringLiteral("West Ramp"), QStringLiteral("East Ramp"), 51,
      [&s](TIntersectionParameters& p, int i) {
        samplenet::SetPhasing(p, 0, i == 0 ? 10.0f : 10.0f + s.shift, 40, 12);
        TIntersectTimingPlanRecord& t = p.TimingPlan[0];
        t.IntersectionWide.UtdfControllerMember = 1;
        for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) {
          const bool isArtery = d == DIRight || d == DILeft;
          t.ApproachData[d].LaneGroupData[Thru].Volume = isArtery ? s.artery[i] : s.cross[i];
          for (auto& m : p.Static.ApproachData[d].MovementData) {
            if (m.PhaseNumber && i == 1) m.PhaseNumber = uint16_t(m.PhaseNumber + 20);
            m.FlashingDontWalkTime = 0;
          }
          p.Static.ApproachData[d].MovementData[Through].MinimumSplit = 15;
        }
      });
}

// Every timing plan of the node, byte for byte.
std::vector<TIntersectTimingPlanRecord> keptWholePlans(IntersectionLink* n) {
  return n->IntersectionParameters->TimingPlan;
}

bool keptWholeSame(const std::vector<TIntersectTimingPlanRecord>& a, const std::vector<TIntersectTimingPlanRecord>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TIntersectTimingPlanRecord)) == 0;
}

}  // namespace optimizerkeptwhole

using namespace optimizerkeptwhole;

// The plan found breaks rule b across the two nodes (phases of different
// barriers green together), which a step may keep as it was: each node's
// step gives it new splits within the barriers it found, so each step keeps
// every rule the plan kept. After the run the controller is named, its
// plan breaking a rule: named as keeping its splits, it must keep them at
// both nodes, the partner given new splits by its own step included.
TEST_F(OptimizerKeptWhole, AControllerNamedAsKeptKeepsEveryNodeAsFound) {
  for (const ApartShape& shape : {
           ApartShape{3, {1100, 300}, {150, 650}},   // the eastern rings later
           ApartShape{-3, {1100, 300}, {150, 650}},  // the eastern rings earlier
           ApartShape{3, {300, 1100}, {650, 150}},   // the other node busier
       }) {
    SCOPED_TRACE(testing::Message() << "shift " << shape.shift << " artery " << shape.artery[0] << "/"
                                    << shape.artery[1]);
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = keptWholeInterchange(shape);
    IntersectionLink* west = arterytest::NodeAt(r, 1);
    IntersectionLink* east = arterytest::NodeAt(r, 2);
    ASSERT_TRUE(west && east);
    ASSERT_EQ(ControllerMembersOf(r, west).size(), 2u);
    const std::vector<ControllerPlanVerdict> found = CheckControllersOf(r);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_FALSE(found.front().KeepsRules());
    ASSERT_TRUE(found.front().Describe().contains(QStringLiteral("of the other barriers at East Ramp (#52)")))
        << found.front().Describe().toStdString();

    r->ArterialParameters.ArterialWide.OptimizationOptions = 2;  // splits only
    r->CurrentPlanRecord().OptimalCriticalVCRatio = 0.9f;
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    samplenet::ResetBandsFromTimings(r);
    const std::vector<TIntersectTimingPlanRecord> westWas = keptWholePlans(west), eastWas = keptWholePlans(east);
    NotesSpy spy;
    {
      ScopedOptimizerServices install(&spy);
      EXPECT_EQ(DoOptimization(Diagrams().IndexOf(r)), TOptimizationOutcome::Done);
    }
    const std::string notes = spy.notes.join(QLatin1Char('\n')).toStdString();
    // Named, as keeping its splits, for what the plan it keeps gives.
    ASSERT_EQ(spy.notes.size(), 1) << notes;
    EXPECT_TRUE(spy.notes.front().startsWith(QStringLiteral("West Ramp (#51): its splits are kept")))
        << notes;
    EXPECT_TRUE(spy.notes.front().contains(QStringLiteral("of the other barriers at East Ramp (#52)"))) << notes;
    // Kept whole: both nodes as found.
    EXPECT_TRUE(keptWholeSame(keptWholePlans(west), westWas)) << "West Ramp (#51) changed; notes:\n" << notes;
    EXPECT_TRUE(keptWholeSame(keptWholePlans(east), eastWas)) << "East Ramp (#52) changed; notes:\n" << notes;
    EXPECT_EQ(CheckControllersOf(r).front().Describe(), found.front().Describe());
  }
}
