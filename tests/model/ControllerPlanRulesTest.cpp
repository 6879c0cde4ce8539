// The check of the rules a controller's plan keeps, over small signals of
// one or two nodes: each case changes the plan (and what it was before) and
// names the rules that must break, no more and no fewer.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "tests/model/ArteryFixture.h"
#include "tests/model/LeftOutPhases.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace controllerplanrules {

using Nodes = std::vector<ControllerNodeRecords>;

// One signal of 100 s: leading lefts on the artery (phases 1 and 5, 12 s),
// throughs 2 and 6 (40 s), the cross street's throughs 8 and 4 (48 s).
// Left turns have no pedestrian clearance; the throughs' minimum is their
// flashing don't walk and clearance (17.5 s).
ControllerNodeRecords signal(TDiagramRoute* r, const QString& name, int id, float offset) {
  // The distance argument comes from the last digit of the id, so 11, 12 and 13 get 600, 1200 and
  // 1800. The reference lets the steps below change the stored intersection before its records are
  // read.
  TIntersectionParameters& p = samplenet::AddIntersection(r, name, id, 600.0f * float(id % 10), 35, 30);
  // With 12 s for the lefts and 40 s for the artery's throughs, 48 s of the 100 s cycle remain for
  // the cross street.
  samplenet::SetPhasing(p, 0, offset, 40, 12);
  for (auto& a : p.Static.ApproachData)
    for (MovementIndex m : {LeftTurn, LagLeftTurn}) a.MovementData[m].FlashingDontWalkTime = 0;
  MakeIntersectionLinks();
  IntersectionLink* n = r->FirstIntersect[1];
  return RecordsOfNode(r, n);
}

// Shifts the phase numbers of one node so that two nodes built alike share none: with 20 added,
// phase 2 becomes 22. A number of 0 means the movement has no phase and must stay 0, or the shift
// would invent a phase 20. SequencePhaseNumber is not shifted, so a case that sets it has to
// number it itself.
void renumber(ControllerNodeRecords& n, int by) {
  for (auto& a : n.Static.ApproachData)
    for (auto& m : a.MovementData)
      if (m.PhaseNumber) m.PhaseNumber = uint16_t(m.PhaseNumber + by);
}

// Returns a reference into the node's own plan, so an assignment through it edits the records the
// check will see.
TMovementTimingPlanRecord& movement(ControllerNodeRecords& n, DirectionIndex d, MovementIndex m) {
  return n.Plan.ApproachData[d].MovementData[m];
}

// The left-out phases here keep 6 s at least.
TLeftOutPhaseRecord leftOut(int phase, int anchor, float split, int barrier = 0, int ring = 0, bool before = false) {
  return leftouttest::LeftOutPhase(phase, anchor, split, 6, barrier, ring, before);
}

// One row of the table. The change receives the plan before as well as after, since some rules
// judge the difference: a change made to both counts as how the signal already ran, a change made
// to the second alone as new.
struct Case {
  const char* label;
  int nodes;  // 1 or 2, the second numbered from 21 (renumbered) or alike
  bool renumbered;
  std::function<void(Nodes& before, Nodes& after)> change;
  // Letters of the rules that must break; an empty set means the plan must pass them all.
  std::set<char> breaks;
};

// Reduces the breaks to their letters, so a rule broken in both rings counts once and the table
// need not say how often each one breaks.
std::set<char> rulesOf(const std::vector<PlanRuleBreak>& breaks) {
  std::set<char> out;
  for (const PlanRuleBreak& b : breaks) out.insert(PlanRuleLetter(b.Rule));
  return out;
}

// One line for each break, used as the failure message, so that an unexpected letter comes with
// its reason.
std::string textOf(const std::vector<PlanRuleBreak>& breaks) {
  std::string out;
  for (const PlanRuleBreak& b : breaks)
    out += std::string(1, PlanRuleLetter(b.Rule)) + ": " + b.Text.toStdString() + "\n";
  return out;
}

// The signals are built in a document shared by the whole program, so it is emptied on both sides
// of each test; nodes left behind would otherwise turn up in the next one.
class ControllerPlanRules : public ::testing::Test {
 protected:
  void SetUp() override {
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
  }
  void TearDown() override { samplenet::ClearDocument(); }
};

}  // namespace controllerplanrules

using namespace controllerplanrules;

// Builds one or two signals for each row, applies the row's change to copies of their records and
// compares the letters found with those expected. Unless a row says otherwise, ring 1 runs 12 + 40
// + 48 s in phases 1, 2 and 4, and ring 2 the same in phases 5, 6 and 8.
TEST_F(ControllerPlanRules, EachCaseBreaksExactlyItsRules) {
  const Case cases[] = {
      {"a plan every controller can run", 1, false, [](Nodes&, Nodes&) {}, {}},
      {"ring 2's through 5 s short: the ring misses the cycle and its barrier comes early",
       1,
       false,
       [](Nodes&, Nodes& a) { movement(a[0], DILeft, Through).Split = 35; },
       {'a', 'b'}},
      {"both artery throughs 5 s short: both rings miss the cycle",
       1,
       false,
       [](Nodes&, Nodes& a) {
         // Each ring now runs 12 + 35 + 48 = 95 s, which breaks rule a. The first barrier lasts 47
         // s in both, so the rings still meet there and rule b holds.
         movement(a[0], DILeft, Through).Split = 35;
         movement(a[0], DIRight, Through).Split = 35;
       },
       {'a'}},
      {"a cross-street through below its minimum split",
       1,
       false,
       [](Nodes&, Nodes& a) { a[0].Static.ApproachData[DIInto].MovementData[Through].MinimumSplit = 50; },
       {'c'}},
      {"a through below its walk, flashing don't walk and clearance",
       1,
       false,
       [](Nodes&, Nodes& a) { a[0].Static.ApproachData[DIRight].MovementData[Through].WalkTime = 30; },
       {'c'}},
      {"a through running phases 2 and then 9, its walk on 2, which runs less than the walk, flashing don't walk "
       "and clearance though the through's whole split holds them",
       1,
       false,
       [](Nodes&, Nodes& a) {
         // Phase 2 runs the first 12 s of the 40 s split. The walk and flashing don't walk alone
         // need 7 + 10 = 17 s, so comparing the whole split with the minimum would miss this
         // break.
         TMovementStaticRecord& m = a[0].Static.ApproachData[DIRight].MovementData[Through];
         m.SequencePhaseNumber[0] = 9;
         m.WalkTime = 7;
         m.FlashingDontWalkTime = 10;
         movement(a[0], DIRight, Through).SequenceSplit[0] = 12;  // phase 9 runs the other 28 s
       },
       {'c'}},
      {"the same with 2 at its walk, flashing don't walk and clearance",
       1,
       false,
       [](Nodes&, Nodes& a) {
         TMovementStaticRecord& m = a[0].Static.ApproachData[DIRight].MovementData[Through];
         m.SequencePhaseNumber[0] = 9;
         m.WalkTime = 7;
         m.FlashingDontWalkTime = 10;
         // Phase 2 gets exactly what it needs, which pins the limit itself as allowed.
         movement(a[0], DIRight, Through).SequenceSplit[0] =
             float(17 + double(m.YellowTime) + double(m.AllRedTime));
       },
       {}},
      {"a locked offset moved",
       1,
       false,
       [](Nodes& b, Nodes& a) {
         // The lock is set in both plans so that the offset, moved from 0 to 30, is the only
         // difference. The next row moves it without the lock and must break nothing.
         b[0].Plan.IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
         a[0].Plan.IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
         a[0].Plan.IntersectionWide.Offset = 30;
       },
       {'e'}},
      {"an offset that is not locked moved",
       1,
       false,
       [](Nodes&, Nodes& a) { a[0].Plan.IntersectionWide.Offset = 30; },
       {}},
      {"two left-out legs' phases beside the cross street's throughs, kept",
       1,
       false,
       [](Nodes& b, Nodes& a) {
         // The throughs give up 10 s to the left-out phases, and 38 + 10 = 48 s keeps the barrier
         // and the cycle. Both plans get this, so rule f finds nothing shortened.
         for (Nodes* n : {&b, &a}) {
           movement((*n)[0], DIInto, Through).Split = 38;
           movement((*n)[0], DIOutof, Through).Split = 38;
           (*n)[0].LeftOut = {leftOut(20, 8, 10), leftOut(24, 4, 10)};
         }
       },
       {}},
      {"a left-out leg's phase shortened, the through beside it longer",
       1,
       false,
       [](Nodes& b, Nodes& a) {
         for (Nodes* n : {&b, &a}) {
           movement((*n)[0], DIInto, Through).Split = 38;
           movement((*n)[0], DIOutof, Through).Split = 38;
           (*n)[0].LeftOut = {leftOut(20, 8, 10), leftOut(24, 4, 10)};
         }
         // The 2 s taken from phase 20 go to the through beside it: 40 + 8 is still 48 s, and 8 s
         // is above the phase's 6 s minimum. That leaves rule f as the only one broken.
         movement(a[0], DIInto, Through).Split = 40;
         a[0].LeftOut[0].Split = 8;
       },
       {'f'}},
      {"two left-out legs' phases of different anchors sharing a barrier of their own, kept",
       1,
       false,
       [](Nodes& b, Nodes& a) {
         // 20 after the cross street's 4 (ring 1), 24 before the lead left 5
         // (ring 2): the file's barrier 3, between the cross street and the
         // artery.
         for (Nodes* n : {&b, &a}) {
           movement((*n)[0], DIInto, Through).Split = 38;
           movement((*n)[0], DIOutof, Through).Split = 38;
           (*n)[0].LeftOut = {leftOut(20, 4, 10, 2, 1), leftOut(24, 5, 10, 2, 2, true)};
         }
       },
       {}},
      {"the same, one of them then shorter and the cross street longer in its ring",
       1,
       false,
       [](Nodes& b, Nodes& a) {
         for (Nodes* n : {&b, &a}) {
           movement((*n)[0], DIInto, Through).Split = 38;
           movement((*n)[0], DIOutof, Through).Split = 38;
           (*n)[0].LeftOut = {leftOut(20, 4, 10, 2, 1), leftOut(24, 5, 10, 2, 2, true)};
         }
         // Ring 2 still fills the cycle, as 41 + 7 = 48 s, so rule a holds. The barriers no longer
         // match: 38 s against 41 s on the cross street, and 10 s against 7 s in the left-out
         // phases' own barrier.
         a[0].LeftOut[1].Split = 7;
         movement(a[0], DIInto, Through).Split = 41;
       },
       {'b', 'f'}},
      {"a left-out leg's phase after a phase that carries nothing, beside one of the same barrier of their own",
       1,
       false,
       [](Nodes& b, Nodes& a) {
         // One-way: the westbound through 6 and the left 1 across it run
         // nothing; 20 after 2 and 24 after 6 hold the file's barrier 2
         // before the cross street's.
         for (Nodes* n : {&b, &a}) {
           ControllerNodeRecords& x = (*n)[0];
           // Ring 1 runs 52 s in phase 2, and ring 2 runs them in phase 5 while phase 6 has 0 s.
           // Both then add 10 s of left-out phase and 38 s of cross street, making 100 s. Phase 24
           // must keep its place although its anchor, 6, takes no time.
           movement(x, DILeft, Through).Split = 0;
           movement(x, DILeft, LeftTurn).Split = 0;
           movement(x, DIRight, Through).Split = 52;
           movement(x, DIRight, LeftTurn).Split = 52;
           movement(x, DIInto, Through).Split = 38;
           movement(x, DIOutof, Through).Split = 38;
           // The flag is added with an or, so other placement bits of the approach are kept.
           x.Plan.ApproachData[DIInto].ApproachWide.RingTimePlacement |= kUnusedTimeBeforeStreet;
           x.LeftOut = {leftOut(20, 2, 10, 2, 1), leftOut(24, 6, 10, 2, 2)};
         }
       },
       {}},
      {"a left-out leg's phase with no room in its ring",
       1,
       false,
       [](Nodes&, Nodes& a) { a[0].LeftOut = {leftOut(20, 8, 10)}; },
       {'a', 'b', 'd'}},
      {"two nodes of other phase numbers timed alike", 2, true, [](Nodes&, Nodes&) {}, {}},
      {"the second node's artery runs into the first node's cross-street green",
       2,
       true,
       [](Nodes&, Nodes& a) {
         // The second node's artery now ends at 12 + 60 = 72 s, while the first node's cross
         // street starts at 52 s. The 20 s overlap breaks rule d though the nodes share no phase
         // number, and barriers ending at 52 and 72 s break rule b. Each ring still adds up to 100
         // s.
         for (DirectionIndex d : {DIRight, DILeft}) movement(a[1], d, Through).Split = 60;
         for (DirectionIndex d : {DIInto, DIOutof}) movement(a[1], d, Through).Split = 28;
       },
       {'b', 'd'}},
      {"the same, where it ran so before",
       2,
       true,
       [](Nodes& b, Nodes& a) {
         // The same overlap in both plans is not held against the new one, so neither b nor d is
         // reported.
         for (Nodes* n : {&b, &a}) {
           for (DirectionIndex d : {DIRight, DILeft}) movement((*n)[1], d, Through).Split = 60;
           for (DirectionIndex d : {DIInto, DIOutof}) movement((*n)[1], d, Through).Split = 28;
         }
       },
       {}},
      {"two nodes alike whose equal lead lefts no longer end together: ring 2's left shorter, its through longer",
       2,
       false,
       [](Nodes&, Nodes& a) {
         // Phase 5 now ends at 8 s and phase 1 at 12 s, but 8 + 44 = 52 s still reaches the
         // barrier. Both nodes change alike, so shared phases keep running at the same times.
         for (auto& n : a) {
           movement(n, DIRight, LeftTurn).Split = 8;
           movement(n, DILeft, Through).Split = 44;
         }
       },
       {}},
      {"two nodes running phase 2 at different times",
       2,
       false,
       [](Nodes&, Nodes& a) { a[1].Plan.IntersectionWide.Offset = 10; },
       {'d'}},
      {"a phase of the second node beside the first's phase of the same ring",
       2,
       false,
       [](Nodes&, Nodes& a) {
         // The second node's lead left runs as phase 31 where the first runs phase 1.
         a[1].Static.ApproachData[DILeft].MovementData[LeftTurn].PhaseNumber = 31;
       },
       {'d'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The fixture's setup runs once for the whole table, so each row has to start from an empty
    // document itself.
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"Test", 100.0f}});
    TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Rule Road"), East);
    Nodes before{signal(r, QStringLiteral("West Ramp"), 11, 0)};
    if (c.nodes == 2) before.push_back(signal(r, QStringLiteral("East Ramp"), 12, 0));
    // A row may ask for renumbering only when it has two nodes, since the second is indexed here
    // without a check.
    if (c.renumbered) renumber(before[1], 20);
    // Copied after the renumbering, so the two plans differ only by what the row's change does.
    Nodes after = before;
    c.change(before, after);
    // The views are taken once the change has been applied, so that they show it.
    std::vector<ControllerNodePlan> was, now;
    for (const auto& n : before) was.push_back(n.View());
    for (const auto& n : after) now.push_back(n.View());
    const std::vector<PlanRuleBreak> found = CheckControllerPlan(now, &was);
    // Comparing whole sets makes an extra break fail as surely as a missing one.
    EXPECT_EQ(rulesOf(found), c.breaks) << textOf(found);
    for (const PlanRuleBreak& b : found)
      EXPECT_TRUE(b.Text.contains(QStringLiteral("Ramp (#1"))) << b.Text.toStdString();
  }
}

// The texts name the node and the ring, barrier or phase, with the times.
TEST_F(ControllerPlanRules, TheTextsNameTheNodeAndThePhase) {
  TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Rule Road"), East);
  ControllerNodeRecords n = signal(r, QStringLiteral("Main St"), 44, 0);
  // Ring 2 drops to 12 + 35 + 48 = 95 s, and its first barrier to 12 + 35 = 47 s against 52 s in
  // ring 1.
  movement(n, DILeft, Through).Split = 35;
  n.Static.ApproachData[DIInto].MovementData[Through].MinimumSplit = 50;
  // No earlier plan is passed here: the rules under test need only the plan as it stands.
  const std::vector<PlanRuleBreak> found = CheckControllerPlan({n.View()});
  QStringList texts;
  for (const PlanRuleBreak& b : found) texts << b.Text;
  // Joined into one text so that the searches below do not depend on the order of the breaks.
  const QString all = texts.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(QStringLiteral("Main St (#44): ring 2 runs 95.0 s of phases in the 100.0 s cycle")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Main St (#44): barrier 1 lasts 52.0 s in ring 1 and 47.0 s in ring 2")))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("(Phase 8) runs 48.0 s, below its minimum of 50.0 s"))) << all.toStdString();
}

// Two movements of one node numbered with one phase and run at different
// times (the westbound lead left numbered with the eastbound through that
// follows it in its ring): the text says the phase runs twice a cycle and
// for which movements, and does not set the node against itself.
TEST_F(ControllerPlanRules, APhaseTwoMovementsOfOneNodeRunApartIsToldPlainly) {
  TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Rule Road"), East);
  ControllerNodeRecords n = signal(r, QStringLiteral("Main St"), 44, 0);
  // Read from the records rather than written as 2, so the expected text follows the numbering. A
  // 0 would mean no phase and make the case empty, hence the assertion.
  const int through = n.Static.ApproachData[DIRight].MovementData[Through].PhaseNumber;
  ASSERT_GT(through, 0);
  // The left runs from 0 to 12 s and the through from 12 to 52 s, so one number now stands for two
  // separate greens.
  n.Static.ApproachData[DILeft].MovementData[LeftTurn].PhaseNumber = uint16_t(through);
  const std::vector<PlanRuleBreak> found = CheckControllerPlan({n.View()});
  QStringList texts;
  for (const PlanRuleBreak& b : found) texts << b.Text;
  const QString all = texts.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(QStringLiteral("Main St (#44): phase %1 runs twice a cycle, ").arg(through)))
      << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("Eastbound")) && all.contains(QStringLiteral("Westbound")))
      << all.toStdString();
  // This wording would present the node as a second one in conflict with itself.
  EXPECT_FALSE(all.contains(QStringLiteral(", at Main St (#44)"))) << all.toStdString();
}

// On the document: the controller is the node and the nodes of its offset
// link recorded on the same controller; the snapshot gives e its "before".
TEST_F(ControllerPlanRules, TheDocumentsControllersAreCheckedAgainstTheirSnapshot) {
  TDiagramRoute* r = samplenet::AddDiagram(QStringLiteral("Rule Road"), East);
  // The returned records are not needed: this test works on the plans held in the document.
  signal(r, QStringLiteral("West Ramp"), 11, 0);
  signal(r, QStringLiteral("East Ramp"), 12, 0);
  signal(r, QStringLiteral("Far Away"), 13, 0);
  ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {1, 2}});
  MakeIntersectionLinks();
  // A shared controller needs both the offset link and the same member number. The third node has
  // no link and stays a controller of its own.
  for (int i = 1; i <= 2; ++i) arterytest::PlanAt(r, i).IntersectionWide.UtdfControllerMember = 1;
  // Locked before the snapshot is taken, so the later move is judged against a plan that already
  // had the lock.
  arterytest::PlanAt(r, 3).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
  const ControllerPlanSnapshot before = SnapshotControllers(r);
  // Three nodes are in the snapshot, while the check below gives two verdicts, one for each
  // controller.
  EXPECT_EQ(before.size(), 3u);
  std::vector<ControllerPlanVerdict> verdicts = CheckControllersOf(r, &before);
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].Nodes.size(), 2u);
  EXPECT_EQ(verdicts[0].Controller, QStringLiteral("West Ramp (#11)"));
  for (const auto& v : verdicts) EXPECT_TRUE(v.KeepsRules()) << v.Describe().toStdString();
  // Each move touches a different controller. The third node's offset is locked, so moving it
  // breaks e. The second node's is free, but it now runs the phases it shares with the first 40 s
  // apart, which breaks d.
  arterytest::PlanAt(r, 3).IntersectionWide.Offset = 40;
  arterytest::PlanAt(r, 2).IntersectionWide.Offset = 40;
  verdicts = CheckControllersOf(r, &before);
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(rulesOf(verdicts[0].Breaks), std::set<char>{'d'}) << verdicts[0].Describe().toStdString();
  EXPECT_EQ(rulesOf(verdicts[1].Breaks), std::set<char>{'e'}) << verdicts[1].Describe().toStdString();
  // Recorded on another controller: a node of its own.
  arterytest::PlanAt(r, 2).IntersectionWide.UtdfControllerMember = 2;
  // The offset link is still there, so the differing member number alone separates the two nodes.
  EXPECT_EQ(ControllerMembersOf(r, arterytest::NodeAt(r, 1)).size(), 1u);
}
