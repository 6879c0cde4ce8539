// Movement designations and ring sequences, checked against step lists
// worked out by hand for each phasing. A step is written "dir:mov#phase=split"
// with R L I O for the directions, T LT LLT P for the movements, U for an
// unused-red step and "*" after a dual left turn.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <QString>
#include <QStringList>

#include "model/MovementSequences.h"
#include "model/VoVars.h"

namespace {

// Holds the three records that the sequence functions read, with splits and phasing left at zero
// until a test sets them. The setters return the fixture itself, so a test can chain them and name
// only the values that matter to it.
struct MovementSequencesFixture {
  ArterialRecord art;
  TIntersectStaticRecord st;
  TIntersectTimingPlanRecord plan;

  MovementSequencesFixture() {
    // Zeroed records forbid and deny DIRight: make the artery two-way.
    art.ArterialWide.OneWayForbiddenDirection = DIInto;
    plan.IntersectionWide.OneWayDeniedDirection = DIInto;
    // The expected "#n" values rest on these defaults: the throughs of DIRight, DILeft, DIOutof
    // and DIInto run phases 2, 6, 4 and 8, the left turns of DIRight and DILeft phases 5 and 1.
    for (int d = 0; d < kDirectionCount; ++d)
      for (int m = 0; m < kMovementCount; ++m)
        st.ApproachData[d].MovementData[m].PhaseNumber = DefaultPhaseNumber[d][m];
  }
  MovementSequencesFixture& split(DirectionIndex d, MovementIndex m, float v) {
    plan.ApproachData[d].MovementData[m].Split = v;
    return *this;
  }
  // The phasing is stored with the approach that turns, but the step it produces shows up in the
  // ring of the opposite direction: a left turn set on DIRight is found in sequenceOf(f, DILeft).
  MovementSequencesFixture& left(DirectionIndex d, SequenceIndex s) {
    plan.ApproachData[d].ApproachWide.LeftPhaseSeq = s;
    return *this;
  }
  MovementSequencesFixture& ped(DirectionIndex d, SequenceIndex s) {
    plan.ApproachData[d].ApproachWide.PedPhaseSeq = s;
    return *this;
  }
  MovementSequencesFixture& phase(DirectionIndex d, MovementIndex m, uint16_t p) {
    st.ApproachData[d].MovementData[m].PhaseNumber = p;
    return *this;
  }
};

// Turns a sequence into one line of text, so that a failed comparison shows the whole ring at
// once. It also checks on the way that no step is left tagged. That check has to be an EXPECT: a
// fatal ASSERT does not compile in a function that returns a value.
QString describe(const SequenceOfMovements& seq) {
  static const char* dirs[] = {"R", "L", "I", "O"};
  static const char* movs[] = {"T", "LT", "LLT", "P"};
  QStringList parts;
  for (const SequenceOfMovementsRecord& s : seq) {
    EXPECT_FALSE(s.Tagged);
    QString text = QString::fromLatin1(dirs[s.Direction]) + ':' +
                   (s.SpecialCase == SCUnusedRed ? QStringLiteral("U") : QString::fromLatin1(movs[s.Movement]));
    if (s.SpecialCase == SCDualLeft) text += '*';
    // Five significant digits hide the rounding of float arithmetic: the difference between 50 and
    // 49.98f prints as 0.02 and can be compared as text.
    text += '#' + QString::number(s.PhaseNumber) + '=' + QString::number(s.StageSplit, 'g', 5);
    parts << text;
  }
  return parts.join(' ');
}

QString sequenceOf(const MovementSequencesFixture& f, DirectionIndex d) {
  SequenceOfMovements seq;
  GetSequenceOfMovements(f.art, f.st, f.plan, d, seq);
  return describe(seq);
}

}  // namespace

// ---------------------------------------------------------------------------
// Designations

TEST(MovementDesignation, Table) {
  // Expected values: 0 for a movement under signal control, 1 for one that is not served, 2 for
  // one that is green all cycle. The exclusive field is a bit set with one bit per direction,
  // while forbidden and denied each hold a single direction, where DIInto stands for a two-way
  // street.
  struct Case {
    const char* what;
    DirectionIndex forbidden;  // artery's one-way rule
    DirectionIndex denied;     // plan's one-way denial
    uint8_t exclusive;
    DirectionIndex d;
    MovementIndex m;
    int expected;
  };
  const uint8_t onlyRight = 1u << DIRight;
  const Case cases[] = {
      {"two-way through", DIInto, DIInto, 0, DIRight, Through, 0},
      {"two-way cross left", DIInto, DIInto, 0, DIOutof, LeftTurn, 0},
      {"forbidden direction", DILeft, DIInto, 0, DILeft, Through, 1},
      {"forbidden direction's left", DILeft, DIInto, 0, DILeft, LeftTurn, 1},
      {"forbidden direction's pedestrian", DILeft, DIInto, 0, DILeft, Pedestrian, 1},
      {"other direction of a one-way", DILeft, DIInto, 0, DIRight, Through, 0},
      {"denied in the plan", DIInto, DIRight, 0, DIRight, Through, 1},
      {"opposite of the exclusive direction: green all cycle", DIInto, DIInto, onlyRight, DILeft, Through, 2},
      {"its pedestrian keeps 2", DIInto, DIInto, onlyRight, DILeft, Pedestrian, 2},
      {"its left turn is controlled", DIInto, DIInto, onlyRight, DILeft, LeftTurn, 0},
      {"its lagging left turn is controlled", DIInto, DIInto, onlyRight, DILeft, LagLeftTurn, 0},
      {"exclusive direction's through", DIInto, DIInto, onlyRight, DIRight, Through, 0},
      {"exclusive direction's left turn is not served", DIInto, DIInto, onlyRight, DIRight, LeftTurn, 1},
      {"cross through under exclusive", DIInto, DIInto, onlyRight, DIInto, Through, 1},
      {"cross left under exclusive", DIInto, DIInto, onlyRight, DIOutof, LeftTurn, 1},
      {"cross lagging left under exclusive", DIInto, DIInto, onlyRight, DIOutof, LagLeftTurn, 1},
      {"cross pedestrian under exclusive", DIInto, DIInto, onlyRight, DIInto, Pedestrian, 0},
      {"an artery direction denied: no green-all-cycle", DIInto, DIRight, onlyRight, DILeft, Through, 0},
      {"... and its left turn is not served", DIInto, DIRight, onlyRight, DILeft, LeftTurn, 1},
      {"denied wins over exclusive", DIInto, DILeft, onlyRight, DILeft, Through, 1},
  };
  // Several rules can meet in one row, and the order among them is what the last rows pin down.
  // With DIRight exclusive, DILeft's through gets 2; once DIRight is denied as well it drops to 0,
  // and when DILeft itself is denied the answer is 1.
  for (const Case& c : cases) {
    MovementSequencesFixture f;
    f.art.ArterialWide.OneWayForbiddenDirection = c.forbidden;
    f.plan.IntersectionWide.OneWayDeniedDirection = c.denied;
    f.st.IntersectionWide.ExclusiveDirection = c.exclusive;
    EXPECT_EQ(GetMovementDesignation(f.art, f.st, f.plan, c.d, c.m), c.expected) << c.what;
  }
}

// Numbers outside the enums, such as a damaged record might hold, get the same answer as a
// movement that is not served, with no lookup past the four directions or movements.
TEST(MovementDesignation, ValuesOutsideTheTypesAreNotServed) {
  MovementSequencesFixture f;
  EXPECT_EQ(GetMovementDesignation(f.art, f.st, f.plan, DirectionIndex(7), Through), 1);
  EXPECT_EQ(GetMovementDesignation(f.art, f.st, f.plan, DIRight, MovementIndex(9)), 1);
}

// ---------------------------------------------------------------------------
// Sequences of one direction

TEST(SequenceOfMovements, NoLeftTurns) {
  MovementSequencesFixture f;
  // Opposite throughs have equal splits, so both rings of a street end together and no unused red
  // is added.
  f.split(DIRight, Through, 60).split(DILeft, Through, 60).split(DIInto, Through, 40).split(DIOutof, Through, 40);
  EXPECT_EQ(sequenceOf(f, DIRight), "R:T#2=60");
  EXPECT_EQ(sequenceOf(f, DIOutof), "O:T#4=40");
}

TEST(SequenceOfMovements, LeadingLeftsOnBothApproachesAreDual) {
  MovementSequencesFixture f;
  f.left(DIRight, Lead).left(DILeft, Lead);
  f.split(DIRight, Through, 40).split(DIRight, LeftTurn, 15).split(DILeft, Through, 40).split(DILeft, LeftTurn, 15);
  // DIRight's ring starts with the left turn of DILeft, phase 1, because that turn crosses
  // DIRight's through and must run before it. Both approaches have a leading left, which marks the
  // step as dual. Both rings last 15 + 40 = 55.
  EXPECT_EQ(sequenceOf(f, DIRight), "L:LT*#1=15 R:T#2=40");
  EXPECT_EQ(sequenceOf(f, DILeft), "R:LT*#5=15 L:T#6=40");
}

TEST(SequenceOfMovements, LaggingLeftOnOneApproach) {
  // Ring of DIRight: 40; ring of DILeft: 55 + 15 = 70. DIRight's ring idles 30.
  MovementSequencesFixture f;
  f.left(DIRight, Lag).split(DIRight, Through, 40).split(DIRight, LeftTurn, 15).split(DILeft, Through, 55);
  // DIRight's left turn runs in the other ring, after DILeft's through, and is not dual since
  // DILeft has no left-turn phasing. The shorter ring is filled up with an unused red of 70 - 40 =
  // 30, which carries phase 0.
  EXPECT_EQ(sequenceOf(f, DIRight), "R:T#2=40 R:U#0=30");
  EXPECT_EQ(sequenceOf(f, DILeft), "L:T#6=55 R:LT#5=15");
}

TEST(SequenceOfMovements, LaggingLeftsOnBothApproachesAreDual) {
  MovementSequencesFixture f;
  f.left(DIRight, Lag).left(DILeft, Lag);
  f.split(DIRight, Through, 40).split(DIRight, LeftTurn, 15).split(DILeft, Through, 40).split(DILeft, LeftTurn, 15);
  // Same splits as with leading lefts, but the dual step now follows the through.
  EXPECT_EQ(sequenceOf(f, DIRight), "R:T#2=40 L:LT*#1=15");
}

TEST(SequenceOfMovements, LeadPlusLag) {
  // The opposing left runs before (LeftTurn) and after (LagLeftTurn) the through.
  MovementSequencesFixture f;
  // The splits are chosen so that the rings match: 10 + 50 + 8 in DILeft's ring equals the 68 of
  // DIRight's through, and neither ring idles.
  f.left(DIRight, LeadPlusLag).split(DIRight, Through, 68).split(DIRight, LeftTurn, 10).split(DIRight, LagLeftTurn, 8);
  f.split(DILeft, Through, 50);
  EXPECT_EQ(sequenceOf(f, DILeft), "R:LT#5=10 L:T#6=50 R:LLT#13=8");
  EXPECT_EQ(sequenceOf(f, DIRight), "R:T#2=68");
  // Lead+Lag facing a leading left: the leading one is dual, the lagging one not.
  f.left(DILeft, Lead).split(DILeft, LeftTurn, 0);
  // DILeft's left turn has split 0 and so adds no step to DIRight's ring. The dual mark still
  // appears, because it follows from the phasing of the two approaches and not from the time they
  // get.
  EXPECT_EQ(sequenceOf(f, DILeft), "R:LT*#5=10 L:T#6=50 R:LLT#13=8");
  // ... facing Lead+Lag: both are dual.
  f.left(DILeft, LeadPlusLag);
  EXPECT_EQ(sequenceOf(f, DILeft), "R:LT*#5=10 L:T#6=50 R:LLT*#13=8");
}

TEST(SequenceOfMovements, SplitPhasing) {
  MovementSequencesFixture f;
  // Split phasing keeps the order that its name gives: with SplitLead the opposing left comes
  // before the through, with SplitLag after it. Both approaches of a street have the same phasing
  // here, so the left steps are dual.
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
    f.left(d, SplitLead).split(d, Through, 25).split(d, LeftTurn, 25);
  EXPECT_EQ(sequenceOf(f, DIRight), "L:LT*#1=25 R:T#2=25");
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof}) f.left(d, SplitLag);
  EXPECT_EQ(sequenceOf(f, DIInto), "I:T#8=25 O:LT*#7=25");
}

TEST(SequenceOfMovements, LeadingPedestrianComesFirst) {
  MovementSequencesFixture f;
  f.ped(DIRight, Lead).split(DIRight, Pedestrian, 20).split(DIRight, Through, 40).split(DILeft, Through, 40);
  // The pedestrian phase is set on DIRight, yet it heads DILeft's ring too, still written as R and
  // phase 10. Both rings come to 20 + 40 = 60.
  EXPECT_EQ(sequenceOf(f, DILeft), "R:P#10=20 L:T#6=40");
}

TEST(SequenceOfMovements, LaggingPedestrianStaysLastAfterTheUnusedRed) {
  // Ring of DIRight: 40 + 20 = 60; ring of DILeft: 40 + 10 (DIRight's leading
  // left) + 20 = 70. DIRight idles 10 before the pedestrian phase, in its phase.
  MovementSequencesFixture f;
  f.ped(DIRight, Lag).split(DIRight, Pedestrian, 20);
  f.left(DIRight, Lead).split(DIRight, LeftTurn, 10);
  f.split(DIRight, Through, 40).split(DILeft, Through, 40);
  // An unused red normally ends the ring with phase 0. Before a lagging pedestrian phase it is put
  // in front of it and takes its phase number, so that both rings reach the pedestrian step at the
  // same moment: 40 + 10 = 50 on either side.
  EXPECT_EQ(sequenceOf(f, DIRight), "R:T#2=40 R:U#10=10 R:P#10=20");
  EXPECT_EQ(sequenceOf(f, DILeft), "R:LT#5=10 L:T#6=40 R:P#10=20");
  // Split-lag pedestrian phasing counts as lagging too.
  f.ped(DIRight, SplitLag);
  EXPECT_EQ(sequenceOf(f, DIRight), "R:T#2=40 R:U#10=10 R:P#10=20");
}

TEST(SequenceOfMovements, UncontrolledThroughTakesTheWholeRing) {
  // The signal controls DIRight only: DILeft's through is green all cycle and
  // takes the 70 of DIRight's ring (60 + DILeft's leading left 10).
  MovementSequencesFixture f;
  f.st.IntersectionWide.ExclusiveDirection = 1u << DIRight;
  f.left(DILeft, Lead).split(DILeft, LeftTurn, 10).split(DIRight, Through, 60).split(DILeft, Through, 0);
  // DILeft's through has designation 2, so its stored split of 0 is ignored and the step gets the
  // length of the other ring. No left turn stands beside it, as DIRight's is not served under this
  // rule.
  EXPECT_EQ(sequenceOf(f, DILeft), "L:T#6=70");
  EXPECT_EQ(sequenceOf(f, DIRight), "L:LT#1=10 R:T#2=60");
}

TEST(SequenceOfMovements, OneWayDeniedDirectionIsASingleUnusedRed) {
  MovementSequencesFixture f;
  f.art.ArterialWide.OneWayForbiddenDirection = DILeft;
  f.left(DIRight, Lead).split(DIRight, LeftTurn, 0).split(DIRight, Through, 60).split(DILeft, Through, 30);
  // The 30 stored for DILeft's through must not count, since the direction is forbidden. Its ring
  // becomes one idle step as long as DIRight's 60, so the two rings still end together.
  EXPECT_EQ(sequenceOf(f, DILeft), "L:U#0=60");
}

TEST(SequenceOfMovements, UnusedRedNeedsMoreThanTheTolerance) {
  MovementSequencesFixture f;
  // The rings differ by about 0.01 here, which passes as rounding; with 49.98 below, the gap of
  // about 0.02 is large enough to become a step of its own.
  f.split(DIRight, Through, 50).split(DILeft, Through, 49.99f);
  EXPECT_EQ(sequenceOf(f, DILeft), "L:T#6=49.99");
  f.split(DILeft, Through, 49.98f);
  EXPECT_EQ(sequenceOf(f, DILeft), "L:T#6=49.98 L:U#0=0.02");
}

TEST(SequenceOfMovements, ZeroSplitStepsAreRemoved) {
  MovementSequencesFixture f;
  // Phasing without time: the pedestrian phase and the opposing left both belong in DIRight's
  // ring, and both have to vanish instead of appearing as steps of length 0.
  f.ped(DIRight, Lead).split(DIRight, Pedestrian, 0);
  f.left(DILeft, Lead).split(DILeft, LeftTurn, 0);
  f.split(DIRight, Through, 60).split(DILeft, Through, 60);
  EXPECT_EQ(sequenceOf(f, DIRight), "R:T#2=60");
}

TEST(SequenceOfMovements, DegenerateInputsGiveDefinedResults) {
  MovementSequencesFixture f;
  // Starts with three records, so an empty result proves that the function clears the caller's
  // list even for a direction it cannot handle.
  SequenceOfMovements seq(3);
  GetSequenceOfMovements(f.art, f.st, f.plan, DirectionIndex(5), seq);
  EXPECT_TRUE(seq.empty());
  GetSequenceOfMovements(f.art, f.st, f.plan, DIRight, seq);  // everything 0
  EXPECT_TRUE(seq.empty());
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // A NaN compares false with every number, so a test for zero length does not catch it. The step
  // is expected to stay in the list and carry the NaN on, and the infinite opposite split must not
  // cause trouble either.
  f.split(DIRight, Through, nan).split(DILeft, Through, inf);
  GetSequenceOfMovements(f.art, f.st, f.plan, DIRight, seq);
  ASSERT_FALSE(seq.empty());
  EXPECT_TRUE(std::isnan(seq[0].StageSplit));
}

// ---------------------------------------------------------------------------
// Rings

TEST(RingSequence, ConsecutivePhasingAppendsTheCrossStreet) {
  MovementSequencesFixture f;
  f.left(DIRight, Lead).left(DILeft, Lead);
  f.split(DIRight, Through, 40).split(DIRight, LeftTurn, 15).split(DILeft, Through, 40).split(DILeft, LeftTurn, 15);
  f.split(DIInto, Through, 45).split(DIOutof, Through, 45);
  SequenceOfMovements seq;
  // Starts at a value that no result here can have, so a barrier that the function fails to write
  // is noticed.
  int barrier = 99;
  // The set names one direction of each street, and the ring is the artery part followed by the
  // cross part. The barrier is the index of the last step before the street changes: steps 0 and 1
  // are the artery's and step 2 is the cross street's, so it is 1.
  GetRingSequenceOfMovements(f.art, f.st, f.plan, directionSet(DIRight, DIInto), seq, barrier);
  EXPECT_EQ(describe(seq), "L:LT*#1=15 R:T#2=40 I:T#8=45");
  EXPECT_EQ(barrier, 1);
  GetRingSequenceOfMovements(f.art, f.st, f.plan, directionSet(DILeft, DIOutof), seq, barrier);
  EXPECT_EQ(describe(seq), "R:LT*#5=15 L:T#6=40 O:T#4=45");
  EXPECT_EQ(barrier, 1);
  // Only DILeft given: the cross part is DIInto's.
  GetRingSequenceOfMovements(f.art, f.st, f.plan, 1u << DILeft, seq, barrier);
  // With no cross direction in the set the function picks DIInto and not DIOutof, which is why
  // phase 8 follows here and phase 4 in the ring before.
  EXPECT_EQ(describe(seq), "R:LT*#5=15 L:T#6=40 I:T#8=45");
}

TEST(RingSequence, BarrierOfOneStreetOnly) {
  MovementSequencesFixture f;
  f.split(DIInto, Through, 45).split(DIOutof, Through, 45);  // artery all 0: an empty artery part
  SequenceOfMovements seq;
  int barrier = 99;
  GetRingSequenceOfMovements(f.art, f.st, f.plan, directionSet(DIRight, DIInto), seq, barrier);
  EXPECT_EQ(describe(seq), "I:T#8=45");
  // With steps from a single street there is no change of street, so the barrier is -1. The same
  // holds below, where the cross street is the empty one.
  EXPECT_EQ(barrier, -1);
  MovementSequencesFixture g;
  g.split(DIRight, Through, 45).split(DILeft, Through, 45);  // cross street empty
  GetRingSequenceOfMovements(g.art, g.st, g.plan, directionSet(DIRight, DIInto), seq, barrier);
  EXPECT_EQ(describe(seq), "R:T#2=45");
  EXPECT_EQ(barrier, -1);
}

TEST(RingSequence, SplitPhasingMergesByPhaseNumber) {
  MovementSequencesFixture f;
  // Only split phasing on both streets makes the sequence non-consecutive. The steps of the two
  // streets are then ordered by phase number instead of artery first.
  for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
    f.left(d, SplitLead).split(d, Through, 25).split(d, LeftTurn, 25);
  SequenceOfMovements seq;
  int barrier = 99;
  // Cross street first by its phase numbers.
  f.phase(DILeft, LeftTurn, 3).phase(DIRight, Through, 4).phase(DIOutof, LeftTurn, 1).phase(DIInto, Through, 2);
  // The artery's steps now have phases 3 and 4, the cross street's 1 and 2, so the cross street
  // leads. The barrier is still the last step before the change, index 1, though it now ends the
  // cross street's part.
  GetRingSequenceOfMovements(f.art, f.st, f.plan, directionSet(DIRight, DIInto), seq, barrier);
  EXPECT_EQ(describe(seq), "O:LT*#1=25 I:T#2=25 L:LT*#3=25 R:T#4=25");
  EXPECT_EQ(barrier, 1);
  // Interleaved numbers: the first change of street marks the barrier.
  f.phase(DILeft, LeftTurn, 1).phase(DIRight, Through, 3).phase(DIOutof, LeftTurn, 2).phase(DIInto, Through, 4);
  // Phases 1 and 3 belong to the artery, 2 and 4 to the cross street, so the street changes after
  // each step. The first change follows step 0.
  GetRingSequenceOfMovements(f.art, f.st, f.plan, directionSet(DIRight, DIInto), seq, barrier);
  EXPECT_EQ(describe(seq), "L:LT*#1=25 O:LT*#2=25 R:T#3=25 I:T#4=25");
  EXPECT_EQ(barrier, 0);
  // Equal numbers: the artery step first.
  f.phase(DILeft, LeftTurn, 2).phase(DIRight, Through, 5).phase(DIOutof, LeftTurn, 2).phase(DIInto, Through, 6);
  GetRingSequenceOfMovements(f.art, f.st, f.plan, directionSet(DIRight, DIInto), seq, barrier);
  EXPECT_EQ(describe(seq), "L:LT*#2=25 O:LT*#2=25 R:T#5=25 I:T#6=25");
  // Split phasing on one street only is consecutive.
  f.left(DIInto, Lead).left(DIOutof, Lead);
  // The artery keeps its split phasing here, so it is the cross street alone that decides the
  // answer.
  EXPECT_FALSE(IsNonConsecutiveSequence(f.plan));
}

TEST(RingSequence, CompleteSequenceSortsAndMerges) {
  // Lagging left on DIRight: ring 1 is R:T 40, an unused red 30, I:T 30;
  // ring 2 is L:T 55, R:LT 15, O:T 30.
  MovementSequencesFixture f;
  f.left(DIRight, Lag).split(DIRight, Through, 40).split(DIRight, LeftTurn, 15).split(DILeft, Through, 55);
  f.split(DIInto, Through, 30).split(DIOutof, Through, 30);
  SequenceOfMovements seq;
  // Collects the steps of both rings in one list ordered by phase number, not by time. The unused
  // red has phase 0 and so comes first, although it runs after DIRight's through.
  GetCompleteSequence(f.art, seq, f.st, f.plan, false);
  EXPECT_EQ(describe(seq), "R:U#0=30 R:T#2=40 O:T#4=30 R:LT#5=15 L:T#6=55 I:T#8=30");
  // With the last argument set, steps that share a phase number become one, and the unused red is
  // left out.
  GetCompleteSequence(f.art, seq, f.st, f.plan, true);
  EXPECT_EQ(describe(seq), "R:T#2=40 O:T#4=30 R:LT#5=15 L:T#6=55 I:T#8=30");
  // One phase number on two steps: sorted by direction, the merge keeps the last.
  f.phase(DIInto, Through, 4);
  GetCompleteSequence(f.art, seq, f.st, f.plan, false);
  EXPECT_EQ(describe(seq), "R:U#0=30 R:T#2=40 I:T#4=30 O:T#4=30 R:LT#5=15 L:T#6=55");
  // DIInto's and DIOutof's throughs now share phase 4. The list has DIInto first, so DIOutof's
  // step is the one that remains.
  GetCompleteSequence(f.art, seq, f.st, f.plan, true);
  EXPECT_EQ(describe(seq), "R:T#2=40 O:T#4=30 R:LT#5=15 L:T#6=55");
}

TEST(RingSequence, CrossThroughWithoutSplitLeavesAnUnusedRed) {
  MovementSequencesFixture f;
  f.split(DIRight, Through, 50).split(DILeft, Through, 50).split(DIInto, Through, 50).split(DIOutof, Through, 50);
  f.phase(DIInto, Through, 0).split(DIInto, Through, 0);
  SequenceOfMovements seq;
  // The idle step leads the list because its phase 0 sorts ahead of 2, 4 and 6.
  GetCompleteSequence(f.art, seq, f.st, f.plan, false);
  // DIInto's through is gone (split 0); its ring idles as an unused red of 50 with phase 0.
  EXPECT_EQ(describe(seq), "I:U#0=50 R:T#2=50 O:T#4=50 L:T#6=50");
}

// ---------------------------------------------------------------------------
// Ring 1 and classification

TEST(Ring1Approach, Rules) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and must do
    // all their work through the fixture they receive.
    void (*setup)(MovementSequencesFixture&);
    DirectionIndex expected;
  };
  const Case cases[] = {
      {"lower through phase of its own", [](MovementSequencesFixture&) {}, DIRight},
      {"opposite is the exclusive direction",
       [](MovementSequencesFixture& f) { f.st.IntersectionWide.ExclusiveDirection = 1u << DILeft; }, DILeft},
      {"denied in the plan",
       [](MovementSequencesFixture& f) { f.plan.IntersectionWide.OneWayDeniedDirection = DIRight; }, DILeft},
      {"(a) opposite through phase lower",
       [](MovementSequencesFixture& f) { f.phase(DIRight, Through, 6).phase(DILeft, Through, 2); }, DILeft},
      {"(b) only the opposite ring has time",
       [](MovementSequencesFixture& f) { f.split(DIRight, Through, 0).split(DILeft, Through, 50); }, DILeft},
      {"(b) needs an opposite phase number",
       [](MovementSequencesFixture& f) {
         // Phase 0 means no number: it does not count as lower than DIRight's 2, and the time on
         // DILeft's side does not count either, so DIRight stays.
         f.split(DIRight, Through, 0).split(DILeft, Through, 50).phase(DILeft, Through, 0);
       },
       DIRight},
      {"(c) equal phases, only this approach has a left turn",
       [](MovementSequencesFixture& f) { f.phase(DILeft, Through, 2).left(DIRight, Lead); }, DILeft},
      {"(c) equal phases, both have left turns, this one's number higher",
       [](MovementSequencesFixture& f) { f.phase(DILeft, Through, 2).left(DIRight, Lead).left(DILeft, Lead); },
       DIRight},
      {"(c) equal phases, both have left turns, this one's number lower",
       [](MovementSequencesFixture& f) {
         // A left turn runs in the opposite ring, so the approach facing the lower left number is
         // chosen. With the default numbers DILeft's turn is phase 1 and runs beside DIRight's
         // through, giving DIRight; exchanging 1 and 5 gives DILeft.
         f.phase(DILeft, Through, 2)
             .left(DIRight, Lead)
             .left(DILeft, Lead)
             .phase(DIRight, LeftTurn, 1)
             .phase(DILeft, LeftTurn, 5);
       },
       DILeft},
  };
  for (const Case& c : cases) {
    MovementSequencesFixture f;
    // Gives both throughs time before the row's setup runs. With one of them at 0, rule (b) could
    // decide rows that are meant for another rule; rows about (b) overwrite the splits afterwards.
    f.split(DIRight, Through, 50).split(DILeft, Through, 50);
    c.setup(f);
    EXPECT_EQ(GetRing1Approach(f.st, f.plan, DIRight), c.expected) << c.what;
  }
}

// The cross street of a two-way plan (DIInto stored as the denied
// direction, which means none) is ordered by its phase numbers as the artery
// is, whichever of its approaches the diagram calls DIInto.
TEST(Ring1Approach, CrossStreetOfATwoWayPlanFollowsItsPhaseNumbers) {
  struct Case {
    const char* what;
    int into, outof;  // through phase numbers
    DirectionIndex denied, expected;
  };
  const Case cases[] = {
      {"DIOutof's through phase lower", 8, 4, DIInto, DIOutof},
      {"DIInto's through phase lower", 4, 8, DIInto, DIInto},
      {"DIInto's through phase lower, DIOutof stored", 4, 8, DIOutof, DIInto},
      {"no phase numbers: DIOutof", 0, 0, DIInto, DIOutof},
      {"one-way artery: the cross street as its numbers say", 4, 8, DIRight, DIInto},
  };
  for (const Case& c : cases) {
    // The splits stay 0 on both approaches, so time cannot decide and the through phase numbers
    // are compared alone. Equal numbers, as in the 0 and 0 row, give the opposite of the direction
    // asked for, DIOutof.
    MovementSequencesFixture f;
    f.phase(DIInto, Through, c.into).phase(DIOutof, Through, c.outof);
    f.plan.IntersectionWide.OneWayDeniedDirection = c.denied;
    EXPECT_EQ(GetRing1Approach(f.st, f.plan, DIInto), c.expected) << c.what;
  }
}

TEST(Ring1Approach, ApproachesExchangedWhenTheCrossStreetStartsTheCycle) {
  MovementSequencesFixture f;
  // Left without values on purpose of the call: the function has to set both.
  DirectionIndex first, second;
  GetRing1Approaches(f.st, f.plan, first, second);
  EXPECT_EQ(first, DIRight);   // phase 2 before DILeft's 6
  EXPECT_EQ(second, DIOutof);  // phase 4 before DIInto's 8, not before 2
  f.phase(DIOutof, Through, 1);
  // DIOutof's phase 1 now comes before DIRight's 2, so the cross approach moves to first and the
  // artery's to second; the choice within each street stays the same.
  GetRing1Approaches(f.st, f.plan, first, second);
  EXPECT_EQ(first, DIOutof);
  EXPECT_EQ(second, DIRight);
}

TEST(PhasingClasses, NonConsecutiveAndDualIndex) {
  struct Dual {
    SequenceIndex d, o;
    int expected;
  };
  // Result 1 stands for both leading, 2 for both lagging, 3 for one of each, and 0 when an
  // approach has no left-turn phasing. LeadPlusLag goes with whatever faces it, and with 1 when it
  // faces itself. SplitLead counts as leading and SplitLag as lagging.
  const Dual duals[] = {{Lead, Lead, 1},
                        {Lag, Lag, 2},
                        {Lead, Lag, 3},
                        {Lag, Lead, 3},
                        {LeadPlusLag, Lead, 1},
                        {LeadPlusLag, Lag, 2},
                        {LeadPlusLag, LeadPlusLag, 1},
                        {None, Lead, 0},
                        {None, None, 0},
                        {SplitLead, SplitLead, 1},
                        {SplitLag, Lead, 3}};
  for (const Dual& c : duals) {
    MovementSequencesFixture f;
    f.left(DIInto, c.d).left(DIOutof, c.o);
    EXPECT_EQ(GetDualSequenceIndex(f.plan, DIInto), c.expected) << int(c.d) << "/" << int(c.o);
  }
  struct NonConsecutive {
    SequenceIndex right, into;
    bool expected;
  };
  // Both streets must have split phasing, but it need not be of the same kind: SplitLag with
  // SplitLead is enough.
  const NonConsecutive ncs[] = {{SplitLead, SplitLead, true},
                                {SplitLag, SplitLead, true},
                                {SplitLead, Lead, false},
                                {Lead, SplitLag, false},
                                {None, None, false}};
  for (const NonConsecutive& c : ncs) {
    MovementSequencesFixture f;
    f.left(DIRight, c.right).left(DIInto, c.into);
    EXPECT_EQ(IsNonConsecutiveSequence(f.plan), c.expected) << int(c.right) << "/" << int(c.into);
  }
}

// ---------------------------------------------------------------------------
// Usage checks

TEST(MovementIsUsed, ByPhasingAndSplit) {
  MovementSequencesFixture f;
  f.split(DIRight, Through, 40);
  // An empty instance stands for an intersection without a crossing artery, so only this artery's
  // own records decide.
  const CrossingInstance none;
  EXPECT_TRUE(MovementIsUsed(none, f.art, f.st, f.plan, DIRight, Through));
  EXPECT_FALSE(MovementIsUsed(none, f.art, f.st, f.plan, DILeft, Through)) << "split 0";
  EXPECT_FALSE(MovementIsUsed(none, f.art, f.st, f.plan, DIRight, LeftTurn)) << "no left-turn phasing";
  f.left(DIRight, Lag);
  // The left turn's split is still 0 here: for a left turn the phasing is enough, whereas a
  // through needs time.
  EXPECT_TRUE(MovementIsUsed(none, f.art, f.st, f.plan, DIRight, LeftTurn));
  EXPECT_FALSE(MovementIsUsed(none, f.art, f.st, f.plan, DIRight, LagLeftTurn));
  f.left(DIRight, LeadPlusLag);
  EXPECT_TRUE(MovementIsUsed(none, f.art, f.st, f.plan, DIRight, LagLeftTurn));
  // Both approaches ask for a pedestrian phase, but it is one phase for the whole street and is
  // reported on DIRight alone.
  f.ped(DIRight, Lag).ped(DILeft, Lag);
  EXPECT_TRUE(MovementIsUsed(none, f.art, f.st, f.plan, DIRight, Pedestrian));
  EXPECT_FALSE(MovementIsUsed(none, f.art, f.st, f.plan, DILeft, Pedestrian)) << "kept on the main direction";
  f.art.ArterialWide.OneWayForbiddenDirection = DIRight;
  EXPECT_FALSE(MovementIsUsed(none, f.art, f.st, f.plan, DIRight, Through)) << "not served";
}

TEST(MovementIsUsed, ThroughNotServedOnTheCrossingInstance) {
  // This artery runs east (DIRight eastbound, DIInto northbound); the crossing
  // artery runs north (its DIRight northbound, DIOutof eastbound). The
  // crossing instance serves only its DIRight, so its cross-street throughs
  // (DIInto, DIOutof) are not served.
  MovementSequencesFixture f;
  f.art.ArterialWide.OrientationOfRight = East;
  f.split(DIRight, Through, 40).split(DIInto, Through, 40);
  MovementSequencesFixture x;
  x.art.ArterialWide.OrientationOfRight = North;
  x.st.IntersectionWide.ExclusiveDirection = 1u << DIRight;
  // Holds the addresses of x's records, so x has to outlive it. The two arteries name directions
  // differently, and a movement is matched by its compass heading.
  const CrossingInstance crossing{&x.art, &x.st, &x.plan};
  EXPECT_FALSE(MovementIsUsed(crossing, f.art, f.st, f.plan, DIRight, Through)) << "eastbound = its DIOutof";
  EXPECT_TRUE(MovementIsUsed(crossing, f.art, f.st, f.plan, DIInto, Through)) << "northbound = its DIRight";
  // Without compass orientations the crossing instance is not consulted.
  f.art.ArterialWide.OrientationOfRight = OrRight;
  // OrRight is a relative orientation and gives no heading to look up on the other artery. The
  // through is then judged by its own split of 40.
  EXPECT_TRUE(MovementIsUsed(crossing, f.art, f.st, f.plan, DIRight, Through));
  // The intersection's own orientation counts before the artery's.
  f.st.IntersectionWide.LocalOrientationOfRight = East;
  EXPECT_FALSE(MovementIsUsed(crossing, f.art, f.st, f.plan, DIRight, Through));
}

TEST(YellowTrap, Table) {
  // The left turn under test is DIRight's. It is a hazard when it lags, the opposing left turn is
  // permitted, and the allowing bit is set neither on the lagging movement nor on the opposing
  // through.
  struct Case {
    const char* what;
    SequenceIndex seq;
    bool permittedOpposite;
    uint8_t leftOptions, lagOptions, opposingThroughOptions;
    bool expected;
  };
  const uint8_t allow = kMovementOptionYellowTrapAllowed;
  const Case cases[] = {
      {"lagging left, permitted opposing left", Lag, true, 0, 0, 0, true},
      {"no permitted opposing left", Lag, false, 0, 0, 0, false},
      {"leading left", Lead, true, 0, 0, 0, false},
      {"the lagging left allows it", Lag, true, allow, 0, 0, false},
      {"the opposing through allows it", Lag, true, 0, 0, allow, false},
      {"other option bits do not allow it", Lag, true, 3, 0, 3, true},
      {"lead+lag: its LagLeftTurn decides", LeadPlusLag, true, allow, 0, 0, true},
      {"lead+lag allowed on LagLeftTurn", LeadPlusLag, true, 0, allow, 0, false},
  };
  for (const Case& c : cases) {
    MovementSequencesFixture f;
    f.left(DIRight, c.seq);
    f.st.ApproachData[DILeft].ApproachWide.PermittedLeftTurn = c.permittedOpposite;
    // The bit counts only on the movement that lags: LeftTurn under Lag, LagLeftTurn under
    // LeadPlusLag. Setting it on LeftTurn therefore does not help the "its LagLeftTurn decides"
    // row.
    f.plan.ApproachData[DIRight].MovementData[LeftTurn].MovementTimingOptions = c.leftOptions;
    f.plan.ApproachData[DIRight].MovementData[LagLeftTurn].MovementTimingOptions = c.lagOptions;
    f.plan.ApproachData[DILeft].MovementData[Through].MovementTimingOptions = c.opposingThroughOptions;
    EXPECT_EQ(IsYellowTrapHazard(f.st, f.plan, DIRight), c.expected) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Phase times of the running movements

namespace {

QStringList describe(const std::vector<MovementPhaseTimes>& runs) {
  static const char* dirs[] = {"R", "L", "I", "O"};
  static const char* movs[] = {"T", "LT", "LLT", "P"};
  QStringList out;
  for (const MovementPhaseTimes& r : runs) {
    QString text = QString::fromLatin1(dirs[r.d]) + ':' + QString::fromLatin1(movs[r.m]);
    EXPECT_EQ(r.phases.size(), r.times.size());
    // The size check above does not stop the function, so the loop is bounded by both lists and
    // cannot read past the shorter one.
    for (size_t j = 0; j < r.phases.size() && j < r.times.size(); ++j)
      text += ' ' + QString::number(r.phases[j]) + '=' + QString::number(r.times[j], 'g', 6);
    out << text;
  }
  return out;
}

}  // namespace

// The through running 2, 14 and 16 in sequence takes each phase's time in
// its sequence splits and their sum as its split; a movement running a phase
// the times do not hold keeps its split; one not running (split 0, or not a
// number) is neither listed nor changed. Every running left turn is listed,
// while the phase runs count one only with its sequence.
TEST(MovementPhaseTimes, RunPhasesAtGivesEachRunningMovementItsPhasesTimes) {
  MovementSequencesFixture f;
  f.st.ApproachData[DIRight].MovementData[Through].SequencePhaseNumber[0] = 14;
  f.st.ApproachData[DIRight].MovementData[Through].SequencePhaseNumber[1] = 16;
  f.split(DIRight, Through, 40).split(DIRight, LeftTurn, 8).left(DIRight, Lead);
  f.split(DILeft, Through, 30).split(DILeft, LeftTurn, 12).left(DILeft, None);
  f.split(DIInto, Through, 25);
  f.split(DIOutof, LeftTurn, std::numeric_limits<float>::quiet_NaN());
  // These are the times of the first and second phase, 2 and 14. The last phase has no entry and
  // gets what is left of the split: 40 - 10 - 10 = 20 for phase 16.
  f.plan.ApproachData[DIRight].MovementData[Through].SequenceSplit[0] = 10;
  f.plan.ApproachData[DIRight].MovementData[Through].SequenceSplit[1] = 10;
  EXPECT_EQ(describe(MovementPhaseTimesOf(f.st, f.plan)),
            (QStringList{"R:T 2=10 14=10 16=20", "R:LT 5=8", "L:T 6=30", "L:LT 1=12", "I:T 8=25"}));

  // Phase 8 is missing from the times, so DIInto's through keeps 25. Phases 4 and 7 are given, but
  // belong to movements of DIOutof that are not running.
  RunPhasesAt(f.st, f.plan, {{2, 11}, {14, 13}, {16, 17}, {5, 9}, {6, 35}, {1, 12.5}, {4, 30}, {7, 5}});
  EXPECT_EQ(describe(MovementPhaseTimesOf(f.st, f.plan)),
            (QStringList{"R:T 2=11 14=13 16=17", "R:LT 5=9", "L:T 6=35", "L:LT 1=12.5", "I:T 8=25"}));
  const TMovementTimingPlanRecord& through = f.plan.ApproachData[DIRight].MovementData[Through];
  // The new split is the sum 11 + 13 + 17 = 41. The 17 of phase 16 is held only as the remainder,
  // so split and sequence times must change together.
  EXPECT_EQ(through.Split, 41.0f);
  EXPECT_EQ(through.SequenceSplit[0], 11.0f);
  EXPECT_EQ(through.SequenceSplit[1], 13.0f);
  EXPECT_EQ(f.plan.ApproachData[DIOutof].MovementData[Through].Split, 0.0f) << "not running: not given phase 4";
  EXPECT_TRUE(std::isnan(f.plan.ApproachData[DIOutof].MovementData[LeftTurn].Split));

  QStringList runs;
  for (const auto& [q, list] : PhaseRunsOf(f.st, f.plan))
    for (const PhaseRun& r : list) runs << QStringLiteral("%1:%2").arg(q).arg(r.Time, 0, 'g', 6);
  // The order is that of the movements and not of the numbers, so the container must keep the
  // order in which phases are met. Phase 1 is absent because DILeft's phasing is None, although
  // its left turn has time.
  EXPECT_EQ(runs, (QStringList{"2:11", "14:13", "16:17", "5:9", "6:35", "8:25"})) << "no left turn without sequence";
}
