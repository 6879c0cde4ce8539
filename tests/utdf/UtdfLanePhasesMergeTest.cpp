// The lane phases of a combined file read over nodes an export left: a
// turn counted without lanes of its own keeps its phase in the written file,
// and the phases of a node's lane groups are the file's once it gives the
// node lanes, whatever the node held before.
#include "UtdfTableKindsFixture.h"
#include "utdf/UtdfLanesTable.h"

namespace {

using UtdfLanePhasesMerge = UtdfTableKindsTest;

TUtdfLanesData& nodeLanes(int id, ApproachDirectionIndex d, ApproachLaneGroupIndex g) {
  return GetUTDFIntersectionWithID(id, true)->LaneData[g][d];
}

}  // namespace

// Northbound: two through lanes in phase 2; the left turns, counted (40 an
// hour) but without a lane of their own, are permitted in phase 2, and no
// lane group with lanes has a permitted phase. Node 2 has a northbound left
// lane, so the table has the column.
TEST_F(UtdfLanePhasesMerge, APermittedPhaseOfATurnWithoutLanesIsWritten) {
  nodeLanes(1, ADNorth, ALThrough).Lanes = 2;
  nodeLanes(1, ADNorth, ALThrough).Volume = 600;
  nodeLanes(1, ADNorth, ALThrough).Phase[0] = 2;
  nodeLanes(1, ADNorth, ALLeftTurn).Volume = 40;
  nodeLanes(1, ADNorth, ALLeftTurn).PermPhase[0] = 2;
  nodeLanes(1, ADSouth, ALThrough).Lanes = 2;
  nodeLanes(1, ADSouth, ALThrough).Phase[0] = 6;
  nodeLanes(2, ADNorth, ALLeftTurn).Lanes = 1;
  nodeLanes(2, ADNorth, ALLeftTurn).Phase[0] = 5;
  TUtdfLanesTable t;
  const QStringList lines = QString::fromStdString(SectionBytes(t)).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines[2], QStringLiteral("RecordName,IntID,NBT,NBL,SBT")) << qPrintable(lines.join(u'\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("PermPhase1,1,,2"))) << qPrintable(lines.join(u'\n'));
  EXPECT_TRUE(lines.contains(QStringLiteral("Volume,1,600,40"))) << qPrintable(lines.join(u'\n'));

  // Read back into a fresh node list, the turn runs in its phase again.
  UtdfIntersections().Clear();
  ASSERT_TRUE(ReadSection(t, qPrintable(lines.join(u'\n'))));
  EXPECT_EQ(nodeLanes(1, ADNorth, ALLeftTurn).PermPhase[0], 2);
  EXPECT_EQ(nodeLanes(2, ADNorth, ALLeftTurn).PermPhase[0], 0);
}

// Node 1 as an export left it: left-turn groups without lanes holding phases
// the writer leaves out (a protected 5, a permitted 2 and 6 on the left and
// right), node 2 with its own. The file gives node 1 lanes and phases of its
// own and says nothing of node 2.
TEST_F(UtdfLanePhasesMerge, AFileThatGivesANodeLanesGivesItsPhases) {
  nodeLanes(1, ADNorth, ALThrough).Lanes = 1;
  nodeLanes(1, ADNorth, ALThrough).Phase[0] = 2;
  nodeLanes(1, ADNorth, ALLeftTurn).Phase[0] = 5;
  nodeLanes(1, ADNorth, ALLeftTurn).DetectPhase[0] = 5;
  nodeLanes(1, ADNorth, ALLeftTurn).PermPhase[0] = 2;
  nodeLanes(1, ADSouth, ALRightTurn).PermPhase[0] = 6;
  nodeLanes(1, ADSouth, ALRightTurn).Width = 11;
  nodeLanes(2, ADEast, ALThrough).Lanes = 2;
  nodeLanes(2, ADEast, ALThrough).Phase[0] = 4;
  nodeLanes(2, ADEast, ALLeftTurn).PermPhase[0] = 4;
  for (const auto& n : UtdfIntersections()) n->InitMerge();

  TUtdfLanesTable t;
  ASSERT_TRUE(ReadSection(t,
                          "[Lanes]\n"
                          "Lane Group Data\n"
                          "RecordName,IntID,NBT,NBL,SBT\n"
                          "Lanes,1,1,,1\n"
                          "Phase1,1,2,,6\n"));
  EXPECT_EQ(nodeLanes(1, ADNorth, ALThrough).Phase[0], 2);
  EXPECT_EQ(nodeLanes(1, ADSouth, ALThrough).Phase[0], 6);
  for (auto [d, g] : {std::pair{ADNorth, ALLeftTurn}, std::pair{ADSouth, ALRightTurn}}) {
    const TUtdfLanesData& l = nodeLanes(1, d, g);
    EXPECT_TRUE(IsByteArrayEmpty(l.Phase) && IsByteArrayEmpty(l.PermPhase) && IsByteArrayEmpty(l.DetectPhase))
        << "direction " << int(d) << ", lane group " << int(g) << ": " << int(l.Phase[0]) << " " << int(l.PermPhase[0])
        << " " << int(l.DetectPhase[0]);
  }
  // What a blank cell leaves, and every lane group of the node the file does not name.
  EXPECT_FLOAT_EQ(nodeLanes(1, ADSouth, ALRightTurn).Width, 11);
  EXPECT_EQ(nodeLanes(2, ADEast, ALThrough).Phase[0], 4);
  EXPECT_EQ(nodeLanes(2, ADEast, ALLeftTurn).PermPhase[0], 4);
}
