/*
 * Checks the lane group table in both directions: UTDF text is read into the nodes' lane groups
 * and link data, and the stored values are written back out. Every test works on one shared node
 * list and shared UTDF state, and the file flavor and metric flag there steer what is read and
 * written. Some tests set node values directly, save the table and look for exact record lines;
 * others load lines and look at the fields. Where a round trip is checked from built values, the
 * node list is cleared between saving and loading, so that old values cannot pass for read ones.
 */
#include "UtdfTableKindsFixture.h"
#include "utdf/UtdfLanesTable.h"

namespace {

using UtdfLanesTableTest = UtdfTableKindsTest;

// Node 101 with through, left and right lane groups on four approaches (the
// right turns shared), node 102 run by 101's controller.
const char* const kLanesCsv =
    "Lane Group Data\n"
    "RecordName,IntID,NBT,NBL,NBR,SBT,SBL,SBR,EBT,EBL,EBR,WBT,WBL,WBR\n"
    "Lanes,101,2,1,,2,1,,1,,,1\n"
    "Shared,101,2,,,2,,,3,,,3\n"
    "Width,101,12,12,,12,12,,12,,,12\n"
    "Storage,101,,150,,,150\n"
    "Grade,101,,,,,,,2,,,-3\n"
    "Speed,101,30,30,,30,30,,25,,,25\n"
    "Phase1,101,2,5,2,6,1,6,4,4,4,8,8,8\n"
    "PermPhase1,101,,2\n"
    "DetectPhase1,101,2,5,,6,1,,4,,,8\n"
    "IdealFlow,101,1900,1900,1900,1900,1900,1900,1900,1900,1900,1900,1900,1900\n"
    "SatFlow,101,*3400,1700,,3400,1700,,1600,,,1600\n"
    "HeadwayFact,101,1.0\n"
    "Volume,101,500,100,50,450,80,40,200,30,20,210,25,15\n"
    "PHF,101,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9,0.9\n"
    "Parking,101,,,,0,,,2\n"
    "Distance,101,1000,1000,,800,800,,600,,,700\n"
    "TravelTime,101,22.7,22.7,22.7,18.2,18.2,18.2\n"
    "Lanes,102,1,,,1\n"
    "Controller,102,101,101,101,101,101,101,101,101,101,101,101,101\n";

// Creates the node if the list lacks it, so a test can assign to a lane group right after a Clear.
// The array is indexed by lane group first and direction second, the reverse of the argument
// order. A Clear drops the nodes, so fetch the reference again afterwards.
TUtdfLanesData& lanes(int id, ApproachDirectionIndex d, ApproachLaneGroupIndex g) {
  return GetUTDFIntersectionWithID(id, true)->LaneData[g][d];
}

}  // namespace

// Fixes the column order that the direction and lane group indexes are computed from. Two leading
// columns and 8 directions of 6 lane groups make 50. Column 10, for example, gives (10 - 2) / 6 =
// 1, south, and (10 - 2) % 6 = 2, right turn, which is SBR.
TEST_F(UtdfLanesTableTest, LaneGroupLabelsRunNorthToNorthWestThroughToUTurn) {
  TUtdfLanesTable t;
  ASSERT_EQ(t.UTDFColumns.size(), 50u);
  QStringList labels;
  for (size_t i = TUtdfLanesTable::kFirstLaneGroup; i < t.UTDFColumns.size(); ++i) {
    labels << t.UTDFColumns[i].ColLabel;
    EXPECT_TRUE(t.UTDFColumns[i].ValidDirectionAndLane);
    EXPECT_EQ(int(t.UTDFColumns[i].ApproachDirection), int(i - 2) / 6);
    EXPECT_EQ(int(t.UTDFColumns[i].ApproachLaneGroup), int(i - 2) % 6);
  }
  EXPECT_EQ(labels.join(u' '),
            QStringLiteral("NBT NBL NBR NBL2 NBR2 NBU SBT SBL SBR SBL2 SBR2 SBU EBT EBL EBR EBL2 EBR2 EBU "
                           "WBT WBL WBR WBL2 WBR2 WBU NET NEL NER NEL2 NER2 NEU SWT SWL SWR SWL2 SWR2 SWU "
                           "SET SEL SER SEL2 SER2 SEU NWT NWL NWR NWL2 NWR2 NWU"));
}

// The fixture mixes blank cells, rows cut short after their last value, a starred value and a
// second node, so the closing byte comparison covers how each of them is written as well as read.
TEST_F(UtdfLanesTableTest, SeparateTableReadsIntoLaneGroupsAndWritesBackByteForByte) {
  TUtdfLanesTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("Net_Lanes.csv"), Crlf(kLanesCsv))));
  EXPECT_FALSE(UtdfState().UtdfMetricUnits);
  EXPECT_EQ(lanes(101, ADNorth, ALThrough).Lanes, 2);
  EXPECT_EQ(lanes(101, ADEast, ALThrough).Shared, 3);
  EXPECT_FLOAT_EQ(lanes(101, ADSouth, ALLeftTurn).Storage, 150);
  EXPECT_FLOAT_EQ(lanes(101, ADNorth, ALRightTurn).Width, 0) << "a blank cell leaves the value";
  EXPECT_EQ(lanes(101, ADNorth, ALRightTurn).Phase[0], 2);
  EXPECT_EQ(lanes(101, ADNorth, ALLeftTurn).PermPhase[0], 2);
  // The star of *3400 is not part of the number: it sets 1 in OverrideParameters. The southbound
  // 3400 has no star and leaves 0 there, which lets the writer put the star back on the right
  // cell.
  EXPECT_EQ(lanes(101, ADNorth, ALThrough).SatFlow, 3400);
  EXPECT_EQ(lanes(101, ADNorth, ALThrough).OverrideParameters, 1);
  EXPECT_EQ(lanes(101, ADSouth, ALThrough).OverrideParameters, 0);
  EXPECT_FLOAT_EQ(lanes(101, ADWest, ALRightTurn).PHF, 0.9f);
  // Three different states: a blank cell is held as -1, while 0 is a value of its own and must not
  // be turned into a blank when written.
  EXPECT_EQ(lanes(101, ADNorth, ALThrough).Parking, -1);
  EXPECT_EQ(lanes(101, ADSouth, ALThrough).Parking, 0);
  EXPECT_EQ(lanes(101, ADEast, ALThrough).Parking, 2);
  // Grade, speed, distance and travel time belong to the link, so they land once per direction and
  // not in the lane groups.
  const auto& links = Node(101).LayoutData.LinkData;
  EXPECT_FLOAT_EQ(links[ADEast].Grade, 2);
  EXPECT_FLOAT_EQ(links[ADWest].Grade, -3);
  EXPECT_FLOAT_EQ(links[ADNorth].Speed, 30);
  EXPECT_FLOAT_EQ(links[ADSouth].Distance, 800);
  EXPECT_FLOAT_EQ(links[ADNorth].TravelTime, 22.7f);
  EXPECT_EQ(Node(102).ControllerID, 101);
  // An exact comparison: reading lanes marks the lanes table as loaded and no other table.
  EXPECT_EQ(Node(102).FileTableLoaded, TableBit(IsLanesTableLoaded));

  EXPECT_EQ(SavedBytes(t, QStringLiteral("Out_Lanes.csv")), Crlf(kLanesCsv));
}

TEST_F(UtdfLanesTableTest, WidthIsWrittenOnlyForLaneGroupsWithLanesAndInMetresWhenMetric) {
  lanes(1, ADNorth, ALThrough).Lanes = 1;
  lanes(1, ADNorth, ALLeftTurn).Width = 12;  // no lanes: no cell, no line by itself
  TUtdfLanesTable t;
  QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("w_Lanes.csv")));
  EXPECT_FALSE(out.contains(QStringLiteral("Width"))) << qPrintable(out);
  lanes(1, ADNorth, ALThrough).Width = 12;
  out = QString::fromStdString(SavedBytes(t, QStringLiteral("w_Lanes.csv")));
  EXPECT_TRUE(out.contains(QStringLiteral("\r\nWidth,1,12\r\n"))) << qPrintable(out);
  // The stored width stays in feet and is converted on writing: 12 x 0.3048 = 3.6576, written as
  // 3.7.
  UtdfState().UtdfMetricUnits = true;
  out = QString::fromStdString(SavedBytes(t, QStringLiteral("w_Lanes.csv")));
  EXPECT_TRUE(out.contains(QStringLiteral("\r\nWidth,1,3.7\r\n"))) << qPrintable(out);

  UtdfIntersections().Clear();
  // The flag is turned off again so that only the 3.7 in the text can turn it on.
  UtdfState().UtdfMetricUnits = false;
  ASSERT_TRUE(t.LoadFromLines(LinesOf("L\nRecordName,IntID,NBT\nWidth,1,3.7\n"), QStringLiteral("m.csv")));
  EXPECT_TRUE(UtdfState().UtdfMetricUnits) << "a decimal length marks a metric table";
  // The rounding of the written cell shows here: 3.7 / 0.3048 is 12.14, not the 12 the width
  // started from.
  EXPECT_NEAR(lanes(1, ADNorth, ALThrough).Width, 12.14, 0.01);
}

// One positive grade brings out the record for the whole node, negative grades included; with -1
// and -3 there is no record at all. A zero grade is left blank, so 0 and 4 give an empty NBT cell
// and 4 under SBT.
TEST_F(UtdfLanesTableTest, GradesAreWrittenOnThroughColumnsWhenOneIsPositive) {
  struct Case {
    float north, south;
    const char* line;
  } cases[] = {{2, -3, "Grade,1,2,,-3"}, {-1, -3, nullptr}, {0, 4, "Grade,1,,,4"}};
  for (const Case& c : cases) {
    UtdfIntersections().Clear();
    for (ApproachDirectionIndex d : {ADNorth, ADSouth}) {
      lanes(1, d, ALThrough).Lanes = 1;
      // The left-turn lanes put NBL and SBL into the table, which shows that the grade stays out
      // of them: in 2,,-3 the empty cell is NBL.
      lanes(1, d, ALLeftTurn).Lanes = 1;
    }
    Node(1).LayoutData.LinkData[ADNorth].Grade = c.north;
    Node(1).LayoutData.LinkData[ADSouth].Grade = c.south;
    TUtdfLanesTable t;
    const QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("g_Lanes.csv")));
    if (c.line)
      EXPECT_TRUE(out.contains(QStringLiteral("\r\n%1\r\n").arg(QLatin1String(c.line)))) << qPrintable(out);
    else
      EXPECT_FALSE(out.contains(QStringLiteral("Grade"))) << qPrintable(out);
  }
}

// The ending of the file name is what differs between the two passes: .Dat gives aligned columns
// and .csv gives commas.
TEST_F(UtdfLanesTableTest, ParkingAndStarredSaturationFlowsRoundTripInBothForms) {
  for (bool aligned : {false, true}) {
    UtdfIntersections().Clear();
    lanes(1, ADNorth, ALThrough) = {};
    lanes(1, ADNorth, ALThrough).Lanes = 2;
    lanes(1, ADNorth, ALThrough).Parking = -1;
    lanes(1, ADSouth, ALThrough).Lanes = 1;
    lanes(1, ADSouth, ALThrough).Parking = 0;
    lanes(1, ADEast, ALThrough).Lanes = 1;
    lanes(1, ADEast, ALThrough).Parking = 2;
    lanes(1, ADNorth, ALThrough).SatFlow = 1800;
    lanes(1, ADNorth, ALThrough).OverrideParameters = 1;
    TUtdfLanesTable t;
    const std::string bytes = SavedBytes(t, aligned ? QStringLiteral("p_Lanes.Dat") : QStringLiteral("p_Lanes.csv"));
    const QString out = QString::fromStdString(bytes);
    if (aligned) {
      // RecordName 17 wide, then IntID, NBT, SBT and EBT 5 wide each.
      EXPECT_TRUE(out.contains(QStringLiteral("\r\nParking              1         0    2\r\n"))) << qPrintable(out);
      // The star and four digits fill the five characters of the cell, so the value touches the ID
      // before it. The blank SBT and EBT cells stay as ten spaces, where the comma form drops
      // them.
      EXPECT_TRUE(out.contains(QStringLiteral("\r\nSatFlow              1*1800          \r\n"))) << qPrintable(out);
    } else {
      // The -1 is written as a blank and the 0 as 0, so reading back can tell the two apart.
      EXPECT_TRUE(out.contains(QStringLiteral("\r\nParking,1,,0,2\r\n"))) << qPrintable(out);
      EXPECT_TRUE(out.contains(QStringLiteral("\r\nSatFlow,1,*1800\r\n"))) << qPrintable(out);
    }
    UtdfIntersections().Clear();
    TUtdfLanesTable back;
    ASSERT_TRUE(
        back.LoadFromFile(WriteFile(aligned ? QStringLiteral("in_Lanes.Dat") : QStringLiteral("in_Lanes.csv"), bytes)));
    EXPECT_EQ(lanes(1, ADNorth, ALThrough).Parking, -1);
    EXPECT_EQ(lanes(1, ADSouth, ALThrough).Parking, 0);
    EXPECT_EQ(lanes(1, ADEast, ALThrough).Parking, 2);
    EXPECT_EQ(lanes(1, ADNorth, ALThrough).SatFlow, 1800);
    EXPECT_EQ(lanes(1, ADNorth, ALThrough).OverrideParameters, 1);
  }
}

// Sets three left and through groups against each other, differing in lanes, detector count and
// positions, to show which cells a detector record fills.
TEST_F(UtdfLanesTableTest, DetectorRecordsOnlyForLaneGroupsWithLanesAndEnoughDetectors) {
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  TUtdfLanesData& nt = lanes(1, ADNorth, ALThrough);
  nt.Lanes = 2;
  nt.numDetects = 3;
  nt.DetectPos = {0, 50, 300, 0, 0, 0};
  TUtdfLanesData& nl = lanes(1, ADNorth, ALLeftTurn);
  nl.Lanes = 1;
  nl.numDetects = 2;
  nl.DetectPos = {0, 40, 200, 0, 0, 0};  // a third position beyond its detector count
  TUtdfLanesData& sl = lanes(1, ADSouth, ALLeftTurn);
  sl.Lanes = 0;
  sl.Shared = 0;
  lanes(1, ADSouth, ALThrough).Lanes = 1;
  lanes(1, ADSouth, ALThrough).Shared = 1;  // makes the south left turn without lanes
  sl.DetectPos = {0, 0, 100, 0, 0, 0};
  sl.numDetects = 3;
  TUtdfLanesTable t;
  const QStringList lines = QString::fromStdString(SectionBytes(t)).split(QStringLiteral("\r\n"));
  EXPECT_EQ(lines[2], QStringLiteral("RecordName,IntID,NBT,NBL,SBT,SBL"));
  // The north left's 200 is in the row although that group counts two detectors. The south left's
  // 100 is not, although it counts three: that group has no lanes.
  EXPECT_TRUE(lines.contains(QStringLiteral("DetectPos3,1,300,200"))) << qPrintable(lines.join(u'|'));
  EXPECT_FALSE(lines.contains(QStringLiteral("DetectPos1,1"))) << "no lane group has a first position";
  EXPECT_TRUE(lines.contains(QStringLiteral("Allow RTOR,1"))) << "written for every node";
  // The counts follow another rule than the positions: the south left's 3 is written although the
  // group has no lanes, and the south through gets a 0.
  EXPECT_TRUE(lines.contains(QStringLiteral("numDetects,1,3,2,0,3")));
  EXPECT_EQ(lines.filter(QStringLiteral("DetectDelay1")).size(), 0);
}

// Several lane group cells can speak for one link. The first filled cell of the direction wins:
// the northbound speed is 48.3 from NBT, not the 35 of NBL.
TEST_F(UtdfLanesTableTest, LinkRecordsAreTakenFromTheFirstLaneGroupOfADirection) {
  TUtdfLanesTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromLines(LinesOf("L\nRecordName,IntID,NBT,NBL,SBL\nSpeed,1,48.3,35,20\n"
                                      "Distance,1,,900,*700\nController,1,,4,0\n"),
                              QStringLiteral("s.csv")));
  const auto& links = Node(1).LayoutData.LinkData;
  EXPECT_FLOAT_EQ(links[ADNorth].Speed, 48.3f) << "stored as read";
  EXPECT_FLOAT_EQ(links[ADSouth].Speed, 20);
  EXPECT_FLOAT_EQ(links[ADNorth].Distance, 900) << "a blank cell does not decide";
  // The star of *700 is kept on the lane group it was read from, as 16, a different bit from the 1
  // of a starred saturation flow.
  EXPECT_EQ(lanes(1, ADSouth, ALLeftTurn).OverrideParameters, 16);
  // The blank before the 4 and the 0 after it both leave the node with controller 4.
  EXPECT_EQ(Node(1).ControllerID, 4);
}

// Record numbers count from 1, and an entry exists for four phases and six detectors. A number
// outside that range, or a missing one, must neither write past the array nor fail the load.
TEST_F(UtdfLanesTableTest, NumberedRecordsBeyondTheirEntriesAreIgnored) {
  TUtdfLanesTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  // A copy, not a reference: a reference would follow the load and compare the lane group with
  // itself.
  const TUtdfLanesData before = lanes(1, ADNorth, ALThrough);
  ASSERT_TRUE(t.LoadFromLines(LinesOf("L\nRecordName,IntID,NBT\nPhase5,1,7\nPhase0,1,7\nDetectPos7,1,9\n"
                                      "DetectType9,1,9\nPermPhase,1,3\nDetectExtend6,1,5\nphase4,1,6\n"),
                              QStringLiteral("i.csv")));
  const TUtdfLanesData& after = lanes(1, ADNorth, ALThrough);
  // The lower-case phase4 is accepted and fills the last entry, while the 7 of Phase5 and Phase0
  // appears nowhere.
  EXPECT_EQ(after.Phase, (TPackedByteArray{0, 0, 0, 6}));
  EXPECT_EQ(after.PermPhase, before.PermPhase);
  EXPECT_EQ(after.DetectPos, before.DetectPos);
  EXPECT_EQ(after.DetectType, before.DetectType);
  // Number 6 is the last detector in range and lands at index 5.
  EXPECT_FLOAT_EQ(after.DetectExtend[5], 5);
}

// A separate table carries fewer records than a combined section, and columns just for the lane
// groups in use.
TEST_F(UtdfLanesTableTest, UnusedLaneGroupsAndCombinedRecordsStayOutOfSeparateTables) {
  lanes(1, ADNorth, ALThrough).Lanes = 1;
  lanes(1, ADNorth, ALThrough).Taper = 100;
  lanes(1, ADNorth, ALThrough).AllowRTOR = 1;
  lanes(1, ADNorth, ALThrough).Volume = 300;
  TUtdfLanesTable t;
  const QStringList lines =
      QString::fromStdString(SavedBytes(t, QStringLiteral("u_Lanes.csv"))).split(QStringLiteral("\r\n"));
  // The heading is the second line here; a combined section has its bracketed name before it,
  // which moves the heading to the third.
  EXPECT_EQ(lines[1], QStringLiteral("RecordName,IntID,NBT"));
  EXPECT_EQ(lines.filter(QStringLiteral("Taper")).size(), 0);
  // A turn on red allowed is carried by the separate table too: a set read
  // back keeps it and the phase the turn is permitted in.
  EXPECT_TRUE(lines.contains(QStringLiteral("Allow RTOR,1,1")));
  EXPECT_TRUE(lines.contains(QStringLiteral("Volume,1,300")));
  // With no turn on red allowed the record goes entirely, unlike in the combined section, where it
  // is written even when its cells are blank.
  lanes(1, ADNorth, ALThrough).AllowRTOR = 0;
  TUtdfLanesTable none;
  EXPECT_EQ(QString::fromStdString(SavedBytes(none, QStringLiteral("n_Lanes.csv"))).count(QStringLiteral("Allow RTOR")),
            0);
}
