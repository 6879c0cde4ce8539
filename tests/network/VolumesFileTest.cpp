// The volumes text file (written byte for byte, read back, refused when short
// or damaged with the plan unchanged), its side-to-approach mapping under
// every orientation and drive rule, the queue button codes and the lane
// arrows of the lanes picture.
#include <gtest/gtest.h>

#include <QBuffer>
#include <set>

#include "network/IntersectionEditModel.h"
#include "network/VolumesFile.h"

namespace {

// Feeds volume files from memory to the reader, compares the writer's output byte by byte, and
// checks the functions that place queue buttons and lane arrows. Plans are filled through
// SetVolumesFileGroups, text goes through a buffer in ReadVolumesFileBytes, and SameVolumes
// compares the outcome. The same orientation and drive rule must be given for writing and for
// reading, since together they decide which approach and which turn a number belongs to. Refused
// files are read into plans that already hold volumes, so a partial write would show.
struct VolumesFileSample {
  DirectionIndex d;
  int left, through, right;  // model groups LftTrn, Thru, RghtTrn
};

// The numbers are narrowed to 16 bits without a check, so callers have to stay within 0 to 65535.
void SetVolumesFileGroups(TIntersectTimingPlanRecord& plan, DirectionIndex d, int left, int through, int right) {
  plan.ApproachData[d].LaneGroupData[LftTrn].Volume = uint16_t(left);
  plan.ApproachData[d].LaneGroupData[Thru].Volume = uint16_t(through);
  plan.ApproachData[d].LaneGroupData[RghtTrn].Volume = uint16_t(right);
}

// Stands in for opening a file. The buffer works on a local copy that is declared before it and so
// outlives it, and the caller's bytes stay as they are.
bool ReadVolumesFileBytes(const QByteArray& bytes, ArtOrientationIndex forward, bool leftHand,
                          TIntersectTimingPlanRecord& plan, QString& error) {
  QByteArray data = bytes;
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  return ReadVolumesText(buffer, forward, leftHand, plan, error);
}

// Looks at the volumes alone, so two plans that differ in other fields still count as the same.
bool SameVolumes(const TIntersectTimingPlanRecord& a, const TIntersectTimingPlanRecord& b) {
  for (int d = 0; d < kDirectionCount; ++d)
    for (int g = 0; g < kLaneGroupCount; ++g)
      if (a.ApproachData[d].LaneGroupData[g].Volume != b.ApproachData[d].LaneGroupData[g].Volume) return false;
  return true;
}

TEST(VolumesFile, WrittenByteForByteAndReadBack) {
  // Forward heading North: the approach from the north travels south (DILeft),
  // from the east DIInto (westbound), from the south DIRight, from the west DIOutof.
  TIntersectTimingPlanRecord plan;
  SetVolumesFileGroups(plan, DILeft, 10, 200, 30);
  SetVolumesFileGroups(plan, DIInto, 1, 2, 3);
  SetVolumesFileGroups(plan, DIRight, 400, 1500, 65);
  SetVolumesFileGroups(plan, DIOutof, 0, 30000, 7);
  // The byte order mark is a literal of its own because a hex escape takes in all hex digits that
  // follow, and the A of Approach is one. The numbers are right-aligned under their headings,
  // ending in columns 14, 22 and 28, and lines end in CR LF.
  const QByteArray expected =
      "\xEF\xBB\xBF"
      "Approach  Left Through Right\r\n"
      "North       10     200    30\r\n"
      "East         1       2     3\r\n"
      "South      400    1500    65\r\n"
      "West         0   30000     7\r\n";
  EXPECT_EQ(WriteVolumesText(plan, North, false), expected);

  TIntersectTimingPlanRecord back;
  QString error;
  ASSERT_TRUE(ReadVolumesFileBytes(expected, North, false, back, error)) << error.toStdString();
  EXPECT_TRUE(SameVolumes(plan, back));
  // The same volumes written under left-hand drive swap the turn columns and
  // read back the same way.
  const QByteArray leftHand = WriteVolumesText(plan, North, true);
  // DILeft has 10 left and 30 right. Under left-hand drive the two change places in the file,
  // while the through column stays.
  EXPECT_TRUE(leftHand.contains("North       30     200    10\r\n"));
  TIntersectTimingPlanRecord backLeft;
  ASSERT_TRUE(ReadVolumesFileBytes(leftHand, North, true, backLeft, error));
  EXPECT_TRUE(SameVolumes(plan, backLeft));
}

TEST(VolumesFile, NorthLineLandsOnTheApproachTravellingSouth) {
  struct Case {
    ArtOrientationIndex forward;
    DirectionIndex southbound;
  };
  // DIRight travels in the forward direction. With forward North, southbound traffic is therefore
  // the reverse approach DILeft, and with forward South it is DIRight itself.
  const Case cases[] = {{North, DILeft}, {South, DIRight}, {East, DIOutof}, {West, DIInto}};
  for (const Case& c : cases)
    for (bool leftHand : {false, true}) {
      SCOPED_TRACE(testing::Message() << "forward " << int(c.forward) << " left-hand " << leftHand);
      EXPECT_EQ(ApproachFromSide(c.forward, North), c.southbound);
      TIntersectTimingPlanRecord plan;
      QString error;
      // The four lines use commas, spaces, tabs and a mix of them, with plain line feeds and no
      // byte order mark, so the reader must accept more forms than the writer produces.
      ASSERT_TRUE(
          ReadVolumesFileBytes("Approach Left Through Right\nNorth,10,200,30\nEast 0 0 0\nSouth\t0\t0\t0\n"
                               "West, 0, 0, 0\n",
                               c.forward, leftHand, plan, error))
          << error.toStdString();
      const auto& g = plan.ApproachData[c.southbound].LaneGroupData;
      EXPECT_EQ(g[Thru].Volume, 200);
      EXPECT_EQ(g[LftTrn].Volume, leftHand ? 30 : 10);
      EXPECT_EQ(g[RghtTrn].Volume, leftHand ? 10 : 30);
      int total = 0;
      for (const auto& a : plan.ApproachData)
        for (const auto& lg : a.LaneGroupData) total += lg.Volume;
      // The 240 is 10 + 200 + 30. A larger total would mean that the North line also reached
      // another approach or was counted twice.
      EXPECT_EQ(total, 240);
    }
  // Every side reaches a different approach under every orientation.
  for (ArtOrientationIndex forward : {North, South, East, West}) {
    std::set<int> reached;
    for (ArtOrientationIndex side : kVolumesFileSides) reached.insert(ApproachFromSide(forward, side));
    // Four sides and four different approaches mean that no two lines of a file can overwrite each
    // other.
    EXPECT_EQ(reached.size(), 4u);
  }
}

TEST(VolumesFile, NumbersCommentsAndRounding) {
  TIntersectTimingPlanRecord plan;
  QString error;
  // D and d are read as exponent marks, so 1.5D2 is 150 and 1.5d1 is 15. Lines starting with an
  // asterisk and blank lines are passed over, both before the heading and between the sides.
  ASSERT_TRUE(
      ReadVolumesFileBytes("* volumes counted on Tuesday\r\n\r\nApproach  Left Through Right\r\n"
                           "North 1.5D2 1.5d1 10.5\r\n* a comment between\r\n\r\n"
                           "East 11.5 0 30000\r\nSouth 0 0 0\r\nWest 0 0 0\r\n",
                           North, false, plan, error))
      << error.toStdString();
  const auto& north = plan.ApproachData[DILeft].LaneGroupData;
  EXPECT_EQ(north[LftTrn].Volume, 150);
  EXPECT_EQ(north[Thru].Volume, 15);
  EXPECT_EQ(north[RghtTrn].Volume, 10);  // halves to even
  const auto& east = plan.ApproachData[DIInto].LaneGroupData;
  // Together with the 10 above this settles the rounding: 11.5 becomes 12, which cutting off would
  // not give, and 10.5 becomes 10, which rounding halves up would not give.
  EXPECT_EQ(east[LftTrn].Volume, 12);
  EXPECT_EQ(east[Thru].Volume, 0);
  EXPECT_EQ(east[RghtTrn].Volume, 30000);  // the most a lane group holds
}

TEST(VolumesFile, ShortOrDamagedFileRefusedAndVolumesKept) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"Approach\r\nNorth 1 2 3\r\nEast 4 5 6\r\n",
       "The volumes file ends before the line for South.\r\nIt needs one line for each of North, East, South and "
       "West, in that order."},
      // Volumes outside 0 to 30,000 are refused, never cut down to fit.
      {"Approach\r\nNorth 1 2 3\r\nEast 4 99999999 6\r\nSouth 1 1 1\r\nWest 1 1 1\r\n",
       "The volume 99999999 in line \r\n\tEast 4 99999999 6\r\nis not between 0 and 30000 vehicles per hour.\r\n(line 3)"},
      {"Approach\r\nNorth 1 2 1e30\r\nEast 4 5 6\r\nSouth 1 1 1\r\nWest 1 1 1\r\n",
       "The volume 1e30 in line \r\n\tNorth 1 2 1e30\r\nis not between 0 and 30000 vehicles per hour.\r\n(line 2)"},
      {"Approach\r\nNorth 1 2 3\r\nEast 4 5 6\r\nSouth -5 1 1\r\nWest 1 1 1\r\n",
       "The volume -5 in line \r\n\tSouth -5 1 1\r\nis not between 0 and 30000 vehicles per hour.\r\n(line 4)"},
      {"Approach\r\nNorth 1 2 3\r\nEast 4 5 6\r\nSouth 1 1 1\r\nWest 1 1 30001\r\n",
       "The volume 30001 in line \r\n\tWest 1 1 30001\r\nis not between 0 and 30000 vehicles per hour.\r\n(line 5)"},
      {"Approach\r\nNorth 1 2 3\r\nEast 4 5\r\nSouth 1 1 1\r\nWest 1 1 1\r\n",
       "Column #4 does not exist in line \r\n\tEast 4 5\r\n(line 3)"},
      {"Approach\r\nNorth 1 x2 3\r\nEast 4 5 6\r\nSouth 1 1 1\r\nWest 1 1 1\r\n",
       "Invalid character \"x2\".\r\nCannot convert to number.\r\n(line 2)"},
      {"Approach\r\nNorth 1 2 3\r\nEast 4 5 6\r\nSouth 1 1 1\r\nWest 1 1 nan\r\n",
       "Invalid character \"nan\".\r\nCannot convert to number.\r\n(line 5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TIntersectTimingPlanRecord plan;
    // With forward North these two approaches belong to the South and North lines. If a good North
    // line were stored before a later line failed, the 17, 18, 19 would have turned into 1, 2, 3.
    SetVolumesFileGroups(plan, DIRight, 7, 8, 9);
    SetVolumesFileGroups(plan, DILeft, 17, 18, 19);
    const TIntersectTimingPlanRecord before = plan;
    QString error;
    EXPECT_FALSE(ReadVolumesFileBytes(c.text, North, false, plan, error));
    EXPECT_EQ(error, QString::fromLatin1(c.message));
    EXPECT_TRUE(SameVolumes(plan, before));
  }
  // A header alone changes nothing and is no failure.
  TIntersectTimingPlanRecord plan;
  SetVolumesFileGroups(plan, DIRight, 7, 8, 9);
  QString error;
  EXPECT_TRUE(ReadVolumesFileBytes("Approach  Left Through Right\r\n", North, false, plan, error));
  EXPECT_EQ(plan.ApproachData[DIRight].LaneGroupData[Thru].Volume, 8);
}

TEST(VolumesFile, OverlongLineIsBounded) {
  QByteArray text = "Approach\r\nNorth 1 2 3 ";
  // Three mebibytes of digits follow the last column needed. The reader must still return 3 for
  // that column and find the start of the East line, whose through volume is 5.
  text += QByteArray(3 * 1024 * 1024, '9');
  text += "\r\nEast 4 5 6\r\nSouth 1 1 1\r\nWest 1 1 1\r\n";
  TIntersectTimingPlanRecord plan;
  QString error;
  ASSERT_TRUE(ReadVolumesFileBytes(text, North, false, plan, error)) << error.toStdString();
  EXPECT_EQ(plan.ApproachData[DILeft].LaneGroupData[RghtTrn].Volume, 3);
  EXPECT_EQ(plan.ApproachData[DIInto].LaneGroupData[Thru].Volume, 5);
}

TEST(VolumesFile, TurningMovementCountRecognised) {
  // Upper and lower case are treated alike, and a line break at the end or a byte order mark in
  // front does no harm. The rest must match as a whole, so one extra letter is enough to fail.
  EXPECT_TRUE(IsTurningMovementCountLine(QStringLiteral("turning movement COUNT\r\n")));
  EXPECT_TRUE(IsTurningMovementCountLine(QString(QChar(0xFEFF)) + QStringLiteral("Turning Movement Count")));
  EXPECT_FALSE(IsTurningMovementCountLine(QStringLiteral("Approach  Left Through Right")));
  EXPECT_FALSE(IsTurningMovementCountLine(QStringLiteral("Turning Movement Counts")));
}

TEST(VolumesFile, QueueButtonCodesFollowTheDriveRule) {
  using Codes = std::array<int, 4>;
  // Changing the drive rule exchanges the first and third codes, and so does changing the
  // direction. Doing both brings back the first row, and the 0 and the 3 keep their places.
  EXPECT_EQ(QueueButtonCodes(DIRight, false), (Codes{1, 0, 2, 3}));
  EXPECT_EQ(QueueButtonCodes(DIRight, true), (Codes{2, 0, 1, 3}));
  EXPECT_EQ(QueueButtonCodes(DILeft, false), (Codes{2, 0, 1, 3}));
  EXPECT_EQ(QueueButtonCodes(DILeft, true), (Codes{1, 0, 2, 3}));
}

TEST(VolumesFile, SharedTurnLaneDrawsAnOverlappingArrow) {
  TIntersectionEditValues v;
  v.NumOfLanes[DIRight][Thru] = 2;
  v.NumOfLanes[DIRight][RghtTrn] = 1;
  v.NumOfLanes[DIRight][LftTrn] = 1;
  // A zero means that the approach is served; a value of 1 further down suppresses its arrows.
  const int served[kDirectionCount] = {0, 0, 0, 0};
  const auto plain = LaneArrowPlacements(v, served, false, 200, 200, 10, 10);
  ASSERT_EQ(plain.size(), 4u);
  // From the curb upwards: right turn (image 2), two through (0), left (1).
  const int images[] = {2, 0, 0, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(plain[i].Image, images[i]);
    EXPECT_EQ(plain[i].X, 0);
    // Four lanes of 10 pixels make a block of 40 centred in the height of 200, from 80 to 120. The
    // arrow tops run upwards from the curb: 110, 100, 90 and 80.
    EXPECT_EQ(plain[i].Y, (200 + 10 * 2) / 2 - i * 10);
  }
  v.Shared[DIRight][RghtTrn] = true;
  const auto shared = LaneArrowPlacements(v, served, false, 200, 200, 10, 10);
  // There are still four lanes; the fifth arrow is the extra right turn drawn on top of a through
  // lane.
  ASSERT_EQ(shared.size(), 5u);
  // The shared right-turn arrow sits on the first through lane.
  EXPECT_EQ(shared[1].Image, 2);
  EXPECT_EQ(shared[2].Image, 0);
  EXPECT_EQ(shared[1].Y, shared[2].Y);
  // Not served: no arrows.
  const int notServed[kDirectionCount] = {1, 0, 0, 0};
  EXPECT_TRUE(LaneArrowPlacements(v, notServed, false, 200, 200, 10, 10).empty());
  // The reverse approach starts at the right edge and goes downwards.
  TIntersectionEditValues r;
  r.NumOfLanes[DILeft][Thru] = 3;
  const auto reverse = LaneArrowPlacements(r, served, true, 200, 100, 10, 10);
  ASSERT_EQ(reverse.size(), 3u);
  // The arrow is 10 wide and ends at the right edge of 200. Three lanes make a block of 30 centred
  // in the height of 100, so the tops are 35, 45 and 55.
  EXPECT_EQ(reverse[0].X, 190);
  EXPECT_EQ(reverse[0].Y, 35);
  EXPECT_EQ(reverse[2].Y, 55);
}

}  // namespace
