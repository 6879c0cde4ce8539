// Left-hand-drive wording and movement names.
#include <gtest/gtest.h>

#include <QString>

#include "model/DocumentContext.h"
#include "model/MovementNames.h"

namespace {

// Sets the document's drive rule for one test and restores right-hand drive.
class DriveRule {
 public:
  // Writes to the shared DocumentContext instance, which the name functions read when no rule is
  // passed. The destructor stores false and not an earlier value, so two guards must not overlap:
  // the end of the inner one would switch the outer scope back too.
  explicit DriveRule(bool leftHand) { DocumentContext::instance().LeftHandDrive = leftHand; }
  ~DriveRule() { DocumentContext::instance().LeftHandDrive = false; }
};

}  // namespace

// The rule is the third argument, false here, so the document's setting plays no part. Both swap
// values run because a request to exchange sides must have no effect under right-hand drive.
TEST(LeftHandDriveString, RightHandDriveChangesNothing) {
  for (const char* text : {"Left-Turn Lanes", "right-turn bay", "L T R", "RTOR", "RT&OR", "Left side"})
    for (bool swap : {false, true})
      EXPECT_EQ(LeftHandDriveString(QString::fromLatin1(text), swap, false), QString::fromLatin1(text)) << text;
}

// A bare side changes only with swap, the turn words and upper-case abbreviations without it. The
// exchange must work in one go: in "Left-Turn and Right-Turn volumes", replacing one turn first
// and then the other would turn the new words back.
TEST(LeftHandDriveString, LeftHandDriveTable) {
  struct Case {
    const char* text;
    bool swap;
    const char* expected;
  };
  const Case cases[] = {
      {"Left-Turn Lanes", false, "Right-Turn Lanes"},
      {"left-turn lanes", false, "right-turn lanes"},
      {"Right-Turn Lanes", false, "Left-Turn Lanes"},
      {"right-turn bay", false, "left-turn bay"},
      {"LEFT-TURN", false, "RIGHT-TURN"},
      {"Protected Left-Turn, left-turn bay", false, "Protected Right-Turn, right-turn bay"},
      {"RTOR", false, "LTOR"},
      {"RT&OR allowed", false, "LT&OR allowed"},
      {"Lanes L T R", false, "Lanes R T L"},
      {"rtor", false, "rtor"},  // the abbreviations are case-sensitive
      {"Left", false, "Left"},  // sides only when the caller asks
      {"Left", true, "Right"},
      {"Right side", true, "Left side"},
      {"left lane", true, "right lane"},
      {"LEFT lane", true, "RIGHT lane"},
      {"Rightbound", true, "Leftbound"},
      {"Left-Turn on the Left", true, "Right-Turn on the Right"},
      // Both turns (or both sides) named: each becomes the other.
      {"Left-Turn and Right-Turn volumes", false, "Right-Turn and Left-Turn volumes"},
      {"Right-Turn on the Left", true, "Left-Turn on the Right"},
      {"Left and Right", true, "Right and Left"},
      // Words that merely contain a side keep their spelling.
      {"Wright Street", true, "Wright Street"},
      {"Copyright", true, "Copyright"},
      {"", true, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LeftHandDriveString(QString::fromLatin1(c.text), c.swap, true), QString::fromLatin1(c.expected))
        << c.text << (c.swap ? " (swap)" : "");
}

// Without a third argument the rule comes from DocumentContext. The guard stands between two
// identical calls, so the first relies on the flag being false beforehand.
TEST(LeftHandDriveString, FollowsTheDocumentsDriveRule) {
  EXPECT_EQ(LeftHandDriveString(QStringLiteral("RTOR"), false), QStringLiteral("RTOR"));
  DriveRule lhd(true);
  EXPECT_EQ(LeftHandDriveString(QStringLiteral("RTOR"), false), QStringLiteral("LTOR"));
}

TEST(MovementNames, ShortNames) {
  // Both arrays are indexed by MovementIndex, so their order must stay that of the enum. The side
  // is exchanged inside "LagLeft-Turn" too, although it does not start a word there.
  const char* rightHand[] = {"Through", "Left-Turn", "LagLeft-Turn", "Pedestrian"};
  const char* leftHand[] = {"Through", "Right-Turn", "LagRight-Turn", "Pedestrian"};
  for (int m = 0; m < kMovementCount; ++m)
    EXPECT_EQ(ShortMovementName(MovementIndex(m)), QString::fromLatin1(rightHand[m]));
  EXPECT_EQ(ShortMovementName(MovementIndex(4)), QString());
  DriveRule lhd(true);
  for (int m = 0; m < kMovementCount; ++m)
    EXPECT_EQ(ShortMovementName(MovementIndex(m)), QString::fromLatin1(leftHand[m]));
}

TEST(MovementNames, FullNamesFollowTheCompassTable) {
  // Heading words by the orientation of the right-bound direction (rows) and
  // the approach (DIRight, DILeft, DIInto, DIOutof).
  const char* headings[kArtOrientationCount][kDirectionCount] = {
      {"Right", "Left", "Into", "OutOf"}, {"Left", "Right", "OutOf", "Into"}, {"Into", "OutOf", "Left", "Right"},
      {"OutOf", "Into", "Right", "Left"}, {"North", "South", "West", "East"}, {"South", "North", "East", "West"},
      {"East", "West", "North", "South"}, {"West", "East", "South", "North"}};
  for (int o = 0; o < kArtOrientationCount; ++o)
    for (int d = 0; d < kDirectionCount; ++d) {
      // Fresh records in each round leave the intersection's own orientation unset, so the
      // artery's value picks the row. For o = 4 and d = DIInto that gives "Westbound Through".
      ArterialRecord art;
      TIntersectStaticRecord st;
      art.ArterialWide.OrientationOfRight = ArtOrientationIndex(o);
      EXPECT_EQ(FullMovementName(art, st, DirectionIndex(d), Through, false),
                QString::fromLatin1(headings[o][d]) + QStringLiteral("bound Through"))
          << o << "/" << d;
    }
}

TEST(MovementNames, FullNameWithPhaseAndLocalOrientation) {
  ArterialRecord art;
  TIntersectStaticRecord st;
  art.ArterialWide.OrientationOfRight = North;
  st.ApproachData[DIRight].MovementData[LeftTurn].PhaseNumber = 5;
  EXPECT_EQ(FullMovementName(art, st, DIRight, LeftTurn, true), QStringLiteral("Northbound Left-Turn (Phase 5)"));
  // The intersection's own orientation comes before the artery's.
  st.IntersectionWide.LocalOrientationOfRight = East;
  // With the intersection's right-bound direction at East, DIInto heads north; the artery's North
  // would have made it "Westbound". The phase is 0 because only DIRight's left turn was given a
  // number.
  EXPECT_EQ(FullMovementName(art, st, DIInto, Pedestrian, true), QStringLiteral("Northbound Pedestrian (Phase 0)"));
  // A damaged orientation byte reads as the relative one.
  st.IntersectionWide.LocalOrientationOfRight = ArtOrientationIndex(200);
  // The value 200 does not fall back on the artery's North, which would give "Southbound".
  EXPECT_EQ(FullMovementName(art, st, DILeft, Through, false), QStringLiteral("Leftbound Through"));
  DriveRule lhd(true);
  st.IntersectionWide.LocalOrientationOfRight = OrRight;
  // OrRight on the intersection leaves the choice to the artery, hence North again. Left-hand
  // drive changes the turn's name but not the heading.
  EXPECT_EQ(FullMovementName(art, st, DIRight, LeftTurn, true), QStringLiteral("Northbound Right-Turn (Phase 5)"));
}
