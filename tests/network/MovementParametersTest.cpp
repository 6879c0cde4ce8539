// Applying the movement parameters: the scopes, the like-values rule, the
// phase-number filter, the pedestrian convention and the clearance check.
#include <gtest/gtest.h>

#include "TimingsFixture.h"
#include "model/MovementNames.h"
#include "network/MovementParameters.h"

using namespace editortest;

namespace {

// The tests work on a working copy set to eight phases, never on the document. A test adjusts the
// copy, takes an edit from it with EditOf, changes the Edited side, applies it and reads the copy
// again through Mov.
class MovementParamsTest : public EditorTest {
 public:
  // The eight-phase values are laid over the copy after it is made. The tests count on them: the
  // DIRight through movement has phase 2, yellow 4 and all-red 1.
  void SetUp() override {
    EditorTest::SetUp();
    Edit(1, 2);
    copy = model.MakeWorkingCopy();
    MakeEightPhase(copy);
  }
  // Initial and Edited start out equal, so whatever a test then changes in Edited is the user's
  // edit. The records are copied by value: changes to the working copy have to come before this
  // call, or be repeated in the edit by hand.
  TMovementParametersEdit EditOf(DirectionIndex d, MovementIndex m) {
    TMovementParametersEdit e;
    e.Route = model.Route();
    e.Node = model.Node();
    e.Direction = d;
    e.Movement = m;
    e.Initial = e.Edited = copy.IntersectStatic.ApproachData[d].MovementData[m];
    e.InitialPlan = e.EditedPlan = copy.IntersectTimingPlan.ApproachData[d].MovementData[m];
    e.NetworkCycle = model.NetworkCycleLength();
    return e;
  }
  // The edited intersection is the copy; nothing else is in reach.
  TMovementApplyOutcome Apply(const TMovementParametersEdit& e, const TMovementParameterScope& s) {
    // The callback turns a node into the records to write to. For the edited node these point into
    // the copy, so results appear there at once; any other node gets empty records and is left
    // out.
    return ApplyMovementParameters(e, s, [this](TDiagramRoute*, IntersectionLink* n) {
      return n == model.Node() ? TMovementTargetRecords{&copy.IntersectStatic, &copy.IntersectTimingPlan}
                               : TMovementTargetRecords{};
    });
  }
  // Returns a reference into the copy, used both to prepare values and to check results.
  TMovementStaticRecord& Mov(DirectionIndex d, MovementIndex m) {
    return copy.IntersectStatic.ApproachData[d].MovementData[m];
  }
  TPseudoStaticIntersectRecord copy;
};

}  // namespace

TEST_F(MovementParamsTest, ThePhaseNumberFilterNeverReachesAnotherPhaseWhateverLikeSays) {
  Mov(DILeft, Through).PhaseNumber = 2;  // shares phase 2 with the forward through
  for (bool like : {true, false}) {
    SCOPED_TRACE(like ? "like" : "not like");
    // Starts each round from the base values, as the first round has already raised all-red to 2.
    // The shared phase number has to be set again after it.
    MakeEightPhase(copy);
    Mov(DILeft, Through).PhaseNumber = 2;
    TMovementParametersEdit e = EditOf(DIRight, Through);
    e.Edited.AllRedTime = 2;
    TMovementParameterScope s;
    // Movement scope 2 is "all movements with this phase number". With the wide approach scope,
    // the number is all that holds the change back.
    s.MovementScope = 2;
    s.ApproachScope = 2;
    s.ApplyOnlyLike = like;
    const TMovementApplyOutcome out = Apply(e, s);
    EXPECT_TRUE(out.Changed);
    EXPECT_FLOAT_EQ(Mov(DIRight, Through).AllRedTime, 2);
    EXPECT_FLOAT_EQ(Mov(DILeft, Through).AllRedTime, 2);
    // Every movement outside phase 2 must still have the base all-red of 1, in both rounds.
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        if (Mov(DirectionIndex(d), MovementIndex(m)).PhaseNumber != 2) {
          EXPECT_FLOAT_EQ(Mov(DirectionIndex(d), MovementIndex(m)).AllRedTime, 1) << d << "/" << m;
        }
  }
}

TEST_F(MovementParamsTest, WithLikeATargetWhoseValueDifferedKeepsIt) {
  // The edit opens with a yellow of 4, so this target differs from it by half a second and is not
  // a like value. The opposing left turn still has 4 and is one.
  Mov(DILeft, Through).YellowTime = 3.5f;
  TMovementParametersEdit e = EditOf(DIRight, Through);
  e.Edited.YellowTime = 4.5f;
  TMovementParameterScope s;
  // Movement scope 1 takes in the other movements of an approach whatever their phase, which is
  // why the left turns are expected to change too.
  s.MovementScope = 1;
  s.ApproachScope = 1;  // this approach and its opposing approach
  Apply(e, s);
  EXPECT_FLOAT_EQ(Mov(DIRight, Through).YellowTime, 4.5f);
  EXPECT_FLOAT_EQ(Mov(DIRight, LeftTurn).YellowTime, 4.5f);
  EXPECT_FLOAT_EQ(Mov(DILeft, Through).YellowTime, 3.5f);   // differed at opening
  EXPECT_FLOAT_EQ(Mov(DILeft, LeftTurn).YellowTime, 4.5f);  // the opposing approach is in reach
  EXPECT_FLOAT_EQ(Mov(DIInto, Through).YellowTime, 4);      // other approaches are not
  // Without like the differing one takes it too.
  s.ApplyOnlyLike = false;
  // The same edit is applied again. The rule alone is now off, so the 3.5 that was kept before
  // gives way to 4.5.
  Apply(e, s);
  EXPECT_FLOAT_EQ(Mov(DILeft, Through).YellowTime, 4.5f);
}

TEST_F(MovementParamsTest, CheckedItemsLeaveTheUncheckedOnesAlone) {
  TMovementParametersEdit e = EditOf(DIRight, Through);
  // Four values are changed and only one is ticked. They include a phase number and a setting from
  // the timing plan, so the tick marks are tested on both records.
  e.Edited.YellowTime = 4.5f;
  e.Edited.MinimumSplit = 12;
  e.Edited.PhaseNumber = 9;
  e.EditedPlan.SplitFlexibility = SFFixedPercentage;
  TMovementParameterScope s;
  s.MovementScope = 0;
  s.CheckedItemsOnly = true;
  s.Include[mpMinimumSplit] = true;
  Apply(e, s);
  // Only the ticked item has its new value; yellow, phase and flexibility still have the ones from
  // before.
  EXPECT_FLOAT_EQ(Mov(DIRight, Through).MinimumSplit, 12);
  EXPECT_FLOAT_EQ(Mov(DIRight, Through).YellowTime, 4);
  EXPECT_EQ(Mov(DIRight, Through).PhaseNumber, 2);
  EXPECT_EQ(copy.IntersectTimingPlan.ApproachData[DIRight].MovementData[Through].SplitFlexibility, SFScaledWithExcess);
}

TEST_F(MovementParamsTest, PedestrianFlashingDontWalkLivesInYellowTime) {
  copy.IntersectTimingPlan.ApproachData[DIRight].ApproachWide.PedPhaseSeq = Lead;
  Mov(DIRight, Pedestrian).PhaseNumber = 12;
  Mov(DIRight, Pedestrian).YellowTime = 11;
  Mov(DIRight, Pedestrian).FlashingDontWalkTime = 0;
  // The opposing pedestrian movement has the same phase and the same 11 seconds, so it passes both
  // the phase filter and the like-values rule.
  Mov(DILeft, Pedestrian).PhaseNumber = 12;
  Mov(DILeft, Pedestrian).YellowTime = 11;
  TMovementParametersEdit e = EditOf(DIRight, Pedestrian);
  e.Edited.YellowTime = 14;  // the FDW edit
  e.Edited.FlashingDontWalkTime = 0;
  TMovementParameterScope s;
  s.MovementScope = 2;
  s.ApproachScope = 1;
  s.CheckedItemsOnly = true;
  // For a pedestrian movement this item covers the value held in YellowTime. FlashingDontWalkTime
  // stays 0 throughout.
  s.Include[mpFDW] = true;
  // When only checked items apply, the like-values rule is ticked as an item of its own.
  s.Include[mpApplyOnlyLikeParameters] = true;
  Apply(e, s);
  EXPECT_FLOAT_EQ(Mov(DIRight, Pedestrian).YellowTime, 14);
  EXPECT_FLOAT_EQ(Mov(DIRight, Pedestrian).FlashingDontWalkTime, 0);
  EXPECT_FLOAT_EQ(Mov(DILeft, Pedestrian).YellowTime, 14);
}

TEST_F(MovementParamsTest, RaisingAllRedBeyondTheSplitIsRefusedAndListedLoweringAlwaysApplies) {
  // The limits below are taken as shares of the cycle, so the test holds for whatever length the
  // sample has.
  const double C = GetLocalCycleLength(model.Route()->ArterialParameters, copy.IntersectStatic,
                                       copy.IntersectTimingPlan, model.NetworkCycleLength());
  TMovementParametersEdit e = EditOf(DIRight, Through);
  e.Edited.AllRedTime = float(0.5 * C);  // far more than 38 % of the cycle can hold with yellow
  TMovementParameterScope s;
  s.MovementScope = 0;
  TMovementApplyOutcome out = Apply(e, s);
  // The refused value is dropped as a whole: all-red stays at 1 and is not cut down to what would
  // fit.
  EXPECT_FLOAT_EQ(Mov(DIRight, Through).AllRedTime, 1);
  ASSERT_FALSE(out.Warnings.IsEmpty());
  // The warning has to name the movement in full, so the user can tell which one was left out.
  EXPECT_TRUE(
      out.Warnings.Lines()
          .join(QStringLiteral("\n"))
          .contains(FullMovementName(model.Route()->ArterialParameters, copy.IntersectStatic, DIRight, Through, true)));
  // Allowed clearance overrides skip the check.
  e.EditedPlan.MovementTimingOptions = kMovementOptionClearanceOverrides;
  out = Apply(e, s);
  EXPECT_FLOAT_EQ(Mov(DIRight, Through).AllRedTime, float(0.5 * C));
  EXPECT_TRUE(out.Warnings.IsEmpty());

  // The override has just put half a cycle of all-red into the copy; this brings back the base
  // values before the opposite case.
  MakeEightPhase(copy);
  e = EditOf(DIRight, Through);
  e.Edited.AllRedTime = 0.5f;
  Mov(DIRight, Through).YellowTime = float(0.38 * C);  // already too long: lowering still applies
  // The yellow was changed after the edit was taken. Both sides get the new value, so that it does
  // not count as an edit and the apply does not put the old yellow back.
  e.Initial.YellowTime = e.Edited.YellowTime = Mov(DIRight, Through).YellowTime;
  // Yellow alone already fills 38 % of the cycle, so even with all-red at 0.5 the clearance is too
  // long. The change is accepted because it goes down from 1.
  out = Apply(e, s);
  EXPECT_FLOAT_EQ(Mov(DIRight, Through).AllRedTime, 0.5f);
}

// Outside the like-values mode a raised walk or flashing-don't-walk time is a
// clearance increase for pedestrian movements as for the others: raised far
// past what the cycle holds it is refused and listed; a small rise applies.
TEST_F(MovementParamsTest, ARaisedPedestrianWalkOrFdwPassesTheSplitCheck) {
  const double C = GetLocalCycleLength(model.Route()->ArterialParameters, copy.IntersectStatic,
                                       copy.IntersectTimingPlan, model.NetworkCycleLength());
  // Each case raises one of the two times and leaves the other. The small rises need 8 + 11 or 7 +
  // 12, 19 seconds either way, while 90 % of the cycle cannot fit in the split.
  struct Case {
    const char* name;
    bool walk;       // else the flashing-don't-walk time
    double seconds;  // the new value
    bool applied;
  } cases[] = {{"walk past the cycle", true, 0.9 * C, false},
               {"flashing-don't-walk past the cycle", false, 0.9 * C, false},
               {"walk a little longer", true, 8, true},
               {"flashing-don't-walk a little longer", false, 12, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // An applied case would otherwise leave its longer time to the next one.
    MakeEightPhase(copy);
    copy.IntersectTimingPlan.ApproachData[DIRight].ApproachWide.PedPhaseSeq = Lead;
    copy.IntersectTimingPlan.ApproachData[DIRight].MovementData[Pedestrian].Split = 40;  // room for 8 + 12 s
    Mov(DIRight, Pedestrian).PhaseNumber = 12;
    Mov(DIRight, Pedestrian).WalkTime = 7;
    Mov(DIRight, Pedestrian).YellowTime = 11;  // its flashing-don't-walk time
    Mov(DIRight, Pedestrian).FlashingDontWalkTime = 0;
    TMovementParametersEdit e = EditOf(DIRight, Pedestrian);
    (k.walk ? e.Edited.WalkTime : e.Edited.YellowTime) = float(k.seconds);
    TMovementParameterScope s;
    s.MovementScope = 0;  // this movement only: every item, no like-values rule
    const TMovementApplyOutcome out = Apply(e, s);
    const float now = k.walk ? Mov(DIRight, Pedestrian).WalkTime : Mov(DIRight, Pedestrian).YellowTime;
    // A refused rise leaves the starting value, 7 for walk and 11 for flashing don't walk.
    EXPECT_FLOAT_EQ(now, k.applied ? float(k.seconds) : (k.walk ? 7.0f : 11.0f));
    // A warning appears exactly when the value was refused.
    EXPECT_EQ(out.Warnings.IsEmpty(), k.applied);
  }
}

TEST_F(MovementParamsTest, ThePhaseNumberQuestionListsTheOtherMovementsOfThatPhase) {
  // With these two, three through movements share phase 2, counting the edited one.
  Mov(DILeft, Through).PhaseNumber = 2;
  Mov(DIInto, Through).PhaseNumber = 2;
  TMovementParametersEdit e = EditOf(DIRight, Through);
  TMovementParameterScope s;
  EXPECT_TRUE(PhaseNumberSharers(e, s, copy.IntersectStatic, copy.IntersectTimingPlan).isEmpty());  // unchanged
  e.Edited.PhaseNumber = 9;
  const QStringList sharers = PhaseNumberSharers(e, s, copy.IntersectStatic, copy.IntersectTimingPlan);
  // The edited movement is not listed among its own sharers, so two of the three remain.
  ASSERT_EQ(sharers.size(), 2);
  // With the narrowest scope the new number reaches no other movement, so there is nothing to ask
  // about.
  s.MovementScope = 0;
  EXPECT_TRUE(PhaseNumberSharers(e, s, copy.IntersectStatic, copy.IntersectTimingPlan).isEmpty());
  // The third argument is the label of the current scope; the question ends by proposing to go
  // from that label to "this movement".
  const QString q = PhaseNumberQuestion(9, sharers, QString::fromLatin1(kApplyMovementItems[2]));
  EXPECT_TRUE(q.startsWith(QStringLiteral("You have changed the phase number to 9, and the applicability settings "
                                          "will apply this change to ") +
                           sharers[0] + QStringLiteral(" and ") + sharers[1]));
  EXPECT_TRUE(q.endsWith(QStringLiteral("from \"all movements with this phase number\" to \"this movement\".")));
  // Commas separate all but the last pair, which has "and" without a comma; a single name stands
  // alone.
  EXPECT_EQ(JoinedWithAnd({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}),
            QStringLiteral("A, B and C"));
  EXPECT_EQ(JoinedWithAnd({QStringLiteral("A")}), QStringLiteral("A"));
}

TEST(MovementParamsScope, LikeMeansSomethingOnlyBeyondTheNarrowestScope) {
  TMovementParameterScope s;
  // With the movement scope at 0, widening either the approach or the intersection scope is enough
  // to bring other targets in, and only then is there something to compare.
  s.MovementScope = 0;
  EXPECT_FALSE(s.LikeEnabled());
  s.ApproachScope = 1;
  EXPECT_TRUE(s.LikeEnabled());
  // Resets the approach scope, so the intersection scope is tested by itself.
  s = {};
  s.MovementScope = 0;
  s.IntersectionScope = 1;
  EXPECT_TRUE(s.LikeEnabled());
  s.CheckedItemsOnly = true;
  // In checked-items mode an item counts only once its own flag is set.
  EXPECT_FALSE(s.Included(mpYellow));
  s.Include[mpYellow] = true;
  EXPECT_TRUE(s.Included(mpYellow));
}

// A minimum green kept from a UTDF file goes with the minimum split it came
// with: changing that split drops it (the export then writes the new split
// less the clearance); other edits and an unchanged split keep it.
TEST_F(MovementParamsTest, AMinimumGreenFromAFileIsDroppedOnlyWithANewMinimumSplit) {
  // The expected green of 0 means that none is kept; 5 is the value from before the edit.
  struct Case {
    const char* what;
    float minimumSplit, yellow;
    float greenAfter;
  };
  const Case cases[] = {{"a new minimum split", 30.0f, 4.0f, 0.0f},
                        {"the same minimum split entered again", 22.5f, 4.0f, 5.0f},
                        {"another yellow", 22.5f, 4.5f, 5.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeEightPhase(copy);
    // Set before EditOf, so that the edit opens with 22.5. Entering 22.5 again is then no change,
    // while 30 is one.
    Mov(DIRight, Through).MinimumSplit = 22.5f;
    Mov(DIRight, Through).MinimumGreen = 5.0f;
    TMovementParametersEdit e = EditOf(DIRight, Through);
    e.Edited.MinimumSplit = c.minimumSplit;
    // 4 is the base yellow, so only the last case really edits it. That case shows that applying
    // as such does not drop the green.
    e.Edited.YellowTime = c.yellow;
    TMovementParameterScope s;
    s.MovementScope = 0;
    Apply(e, s);
    EXPECT_FLOAT_EQ(Mov(DIRight, Through).MinimumSplit, c.minimumSplit);
    EXPECT_FLOAT_EQ(Mov(DIRight, Through).YellowTime, c.yellow);
    EXPECT_FLOAT_EQ(Mov(DIRight, Through).MinimumGreen, c.greenAfter);
  }
}
