/*
 * Checks how node positions, types, names and legs pass between UTDF text and the node list, in
 * the separate comma and aligned files and in the combined Nodes and Links sections. Fixture texts
 * are read, the fields are compared, and the same table object then writes the nodes back for a
 * byte comparison. A separate file names the node lying in each direction, while a combined
 * section names the node each link comes from, so both paths must end in the same connections.
 * Whether coordinates are written depends on a preference, which the tests comparing written
 * output set beforehand.
 */
#include "UtdfTableKindsFixture.h"
#include "appbase/PreferenceRecords.h"
#include "utdf/UtdfLayoutTable.h"

namespace {

using UtdfLayoutTableTest = UtdfTableKindsTest;

// A cross of four streets' nodes round 101: 102 north, 103 south, 104 east.
const char* const kLayoutCsv =
    "Layout Data\n"
    "IntID,Type,X,Y,IntName,Longitude,Latitude,NID,NName,SID,SName,EID,EName,WID,WName,NEID,NEName,SWID,SWName,"
    "SEID,SEName,NWID,NWName\n"
    "101,0,1000,2000,Main & 1st,,,102,Main St,103,Main St,104,First Ave,,First Ave\n"
    "102,1,1000,3000,,,,,,101,Main St\n"
    "103,1,1000,1000,,,,101,Main St\n"
    "104,3,2000,2000,Side,,,,,,,,,101,First Ave\n";

// Fixed widths: 6 for the ID, 5 for the type, 10 for each position and coordinate and 5 for each
// leg. The trailing blanks belong to the rows, since the written file is compared byte for byte;
// an editor that strips them breaks the test.
const char* const kLayoutDat =
    "Layout Data\n"
    "IntID  Type         X         Y Longitude  Latitude  NID  SID  EID  WID NEID SWID SEID NWID\n"
    "   101    0      1000      2000                      102  103  104                         \n"
    "   102    1      1000      3000                           101                              \n";

// The columns are directions of travel, not sides of the node. Northbound traffic enters 101 from
// the south, so its Up ID is 103, where the separate table has 103 under SID.
const char* const kNodesAndLinks =
    "[Nodes]\n"
    "Node Data\n"
    "IntID,Type,X,Y,Z,Description,CBD\n"
    "101,0,1000,2000,0,Main & 1st,1\n"
    "102,1,1000,3000,0,,0\n"
    "103,1,1000,1000,0,,0\n"
    "104,1,2000,2000,5,,0\n"
    "\n"
    "[Links]\n"
    "Link Data\n"
    "RecordName,IntID,NB,SB,EB,WB\n"
    "Up ID,101,103,102,,104\n"
    "Lanes,101,2,2,,1\n"
    "Name,101,Main St,Main St, ,First Ave\n"
    "Distance,101,*1000,*1000,,*1000\n"
    "Speed,101,30,30,,25\n"
    "Median,101,12, , , \n"
    "Curve Pt X,101,500\n"
    "Curve Pt Y,101,2500\n"
    "Up ID,102,101\n"
    "Up ID,103,,101\n"
    "Up ID,104,,,101\n";

// The preference outlives a single table object, so a test that compares written coordinates or
// headings has to set it first and not rely on what an earlier test left.
void setCorvantaInUtdf(bool on) { Preferences().DefaultParams.setFlag(DefaultParamRecord::CorvantaInUTDF, on); }

}  // namespace

// With the preference off, the Longitude and Latitude headings stay in the separate file and their
// cells are blank.
TEST_F(UtdfLayoutTableTest, SeparateCommaTableReadsNodesAndLegsAndWritesBackByteForByte) {
  setCorvantaInUtdf(false);
  TUtdfLayoutTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("Net_Layout.csv"), Crlf(kLayoutCsv))));
  ASSERT_EQ(UtdfIntersections().Count(), 4);
  const TUtdfLayoutData& a = Node(101).LayoutData;
  EXPECT_EQ(a.NodeType, SignalizedIntersection);
  EXPECT_FLOAT_EQ(a.X, 1000);
  EXPECT_FLOAT_EQ(a.Y, 2000);
  EXPECT_EQ(a.Name, QStringLiteral("Main & 1st"));
  EXPECT_EQ(a.LinkData[ADNorth].ConnectingIntID, 102);
  EXPECT_EQ(a.LinkData[ADEast].StreetName, QStringLiteral("First Ave"));
  // A leg may have a street name and no node: the name is kept and the ID stays 0, and the writer
  // has to give back both.
  EXPECT_EQ(a.LinkData[ADWest].ConnectingIntID, 0);
  EXPECT_EQ(a.LinkData[ADWest].StreetName, QStringLiteral("First Ave"));
  EXPECT_EQ(Node(104).LayoutData.NodeType, UnsignalizedIntersection);
  EXPECT_EQ(Node(104).LayoutData.LinkData[ADWest].ConnectingIntID, 101);
  // One separate layout file stands for both tables, so it sets the layout and the nodes bit.
  EXPECT_EQ(Node(102).FileTableLoaded, TableBit(IsLayoutTableLoaded) | TableBit(IsNodesTableLoaded));

  EXPECT_EQ(SavedBytes(t, QStringLiteral("Out_Layout.csv")), Crlf(kLayoutCsv));
}

// Aligned rows pad their ID with blanks: they are recognised by the trimmed
// first column, not only by a bare ID before a comma.
TEST_F(UtdfLayoutTableTest, AlignedTableReadsItsNodeRowsAndWritesNoNames) {
  setCorvantaInUtdf(false);
  TUtdfLayoutTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("Net_Layout.Dat"), Crlf(kLayoutDat))));
  // Nodes 103 and 104 appear just as legs of 101. Being named there does not create them; a row of
  // their own would.
  ASSERT_EQ(UtdfIntersections().Count(), 2);
  EXPECT_EQ(Node(102).LayoutData.NodeType, ExternalNode);
  EXPECT_FLOAT_EQ(Node(102).LayoutData.Y, 3000);
  EXPECT_EQ(Node(101).LayoutData.LinkData[ADEast].ConnectingIntID, 104);
  EXPECT_TRUE(Node(101).FileTableLoaded & TableBit(IsNodesTableLoaded));
  Node(101).LayoutData.Name = QStringLiteral("Main & 1st");  // never written aligned
  EXPECT_EQ(SavedBytes(t, QStringLiteral("Out_Layout.Dat")), Crlf(kLayoutDat));
}

// Besides the round trip, this covers cells that mean no value: blanks, single blanks, and columns
// or records that are not in the text.
TEST_F(UtdfLayoutTableTest, CombinedSectionsReadNodesAndLinkRecordsAndWriteBackByteForByte) {
  setCorvantaInUtdf(false);
  TUtdfLayoutTable t;
  ASSERT_TRUE(ReadSection(t, kNodesAndLinks));
  ASSERT_EQ(UtdfIntersections().Count(), 4);
  const TUtdfLayoutData& a = Node(101).LayoutData;
  EXPECT_EQ(a.Description, QStringLiteral("Main & 1st"));
  EXPECT_EQ(a.CBD, 1);
  EXPECT_FLOAT_EQ(Node(104).LayoutData.Z, 5);
  EXPECT_FALSE(UtdfValuePresent(a.Longitude)) << "no coordinate column: no value";
  // The upstream ID is stored under the direction of travel, and the connection under the opposite
  // leg. The 103 in the NB column therefore gives UpIntID at north and ConnectingIntID at south.
  EXPECT_EQ(a.LinkData[ADNorth].UpIntID, 103);
  EXPECT_EQ(a.LinkData[ADSouth].ConnectingIntID, 103) << "the upstream node of the north-bound link lies south";
  EXPECT_EQ(a.LinkData[ADNorth].ConnectingIntID, 102);
  EXPECT_EQ(a.LinkData[ADEast].ConnectingIntID, 104);
  EXPECT_EQ(a.LinkData[ADWest].LinkLanes, 1);
  EXPECT_EQ(a.LinkData[ADEast].StreetName, QString()) << "a single blank is no name";
  EXPECT_FLOAT_EQ(a.LinkData[ADSouth].Distance, 1000);
  EXPECT_FLOAT_EQ(a.LinkData[ADWest].Speed, 25);
  EXPECT_FLOAT_EQ(a.LinkData[ADNorth].Median, 12);
  EXPECT_FLOAT_EQ(a.LinkData[ADNorth].CurvePtY, 2500);
  // The curve point rows end after the NB cell, so the other directions must read as having no
  // value and not as a point at 0.
  EXPECT_FALSE(UtdfValuePresent(a.LinkData[ADSouth].CurvePtX));
  EXPECT_TRUE(Node(101).FileTableLoaded & TableBit(IsLinksTableLoaded));
  // Node 102 has nothing but an Up ID record, and that alone does not mark its link data as
  // loaded.
  EXPECT_FALSE(Node(102).FileTableLoaded & TableBit(IsLinksTableLoaded));

  EXPECT_EQ(SectionBytes(t), Crlf(kNodesAndLinks));
}

TEST_F(UtdfLayoutTableTest, NameRecordHasASingleBlankForEveryNamelessLink) {
  TUtdfLayoutTable t;
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  TUtdfIntersection* n = GetUTDFIntersectionWithID(9, true);
  // Index 1 selects the links part of the table. The columns have to be mapped before a single
  // node is saved on its own.
  t.MapUTDFColumnsFromDefault(1);
  QStringList lines;
  t.SaveToStringList(lines, n, 1);
  EXPECT_TRUE(lines.filter(QStringLiteral("Name")).isEmpty()) << "no names, no line";
  n->LayoutData.LinkData[ADEast].StreetName = QStringLiteral("Elm, Upper");
  // Saving appends to the list, so the lines of the earlier call have to go first.
  lines.clear();
  t.SaveToStringList(lines, n, 1);
  ASSERT_EQ(lines.size(), 1);
  // The comma inside the name is written as a semicolon, as it would otherwise split the cell. The
  // other seven directions each hold one blank, and the row ends with a comma.
  EXPECT_EQ(lines[0], QStringLiteral("Name,9, , ,Elm; Upper, , , , , ,"));
}

// The same two coordinates are written three ways: combined, aligned and comma-separated.
TEST_F(UtdfLayoutTableTest, CoordinatesWithThePreferenceInEightOrNineDecimals) {
  TUtdfIntersection* n = GetUTDFIntersectionWithID(1, true);
  n->LayoutData.Longitude = -1.3962634;
  n->LayoutData.Latitude = 0.6981317;
  TUtdfLayoutTable t;
  setCorvantaInUtdf(false);
  QStringList lines = QString::fromStdString(SectionBytes(t)).split(QStringLiteral("\r\n"));
  // With the preference off the combined section drops the coordinate columns altogether, not just
  // their values.
  EXPECT_EQ(lines[2], QStringLiteral("IntID,Type,X,Y,Z,CBD")) << "no description: its column goes";
  setCorvantaInUtdf(true);
  lines = QString::fromStdString(SectionBytes(t)).split(QStringLiteral("\r\n"));
  EXPECT_EQ(lines[2], QStringLiteral("IntID,Type,X,Y,Z,CBD,Longitude,Latitude"));
  EXPECT_EQ(lines[3], QStringLiteral("1,0,0,0,0,0,-1.396263400,0.698131700"));
  const QString dat = QString::fromStdString(SavedBytes(t, QStringLiteral("c_Layout.Dat")));
  // Each value fills its ten characters, so the two touch. The minus sign costs the longitude a
  // decimal: -1.3962634 has seven, 0.69813170 has eight.
  EXPECT_TRUE(dat.contains(QStringLiteral("-1.39626340.69813170"))) << qPrintable(dat);
  const QString csv = QString::fromStdString(SavedBytes(t, QStringLiteral("c_Layout.csv")));
  EXPECT_TRUE(csv.contains(QStringLiteral("1,0,0,0,,-1.396263400,0.698131700"))) << qPrintable(csv);

  // A separate table this program wrote gives its coordinates back.
  n->LayoutData.Longitude = n->LayoutData.Latitude = 0;
  // The stored coordinates were set to 0 just before, so the latitude compared below can only come
  // from the file.
  TUtdfLayoutTable back;
  ASSERT_TRUE(back.LoadFromFile(WriteFile(QStringLiteral("in_Layout.csv"), csv.toLatin1())));
  EXPECT_DOUBLE_EQ(n->LayoutData.Latitude, 0.6981317);
  // Turned off again so that the preference does not reach tests that run later.
  setCorvantaInUtdf(false);
}

// Link data may already hold speeds when the Links section is read. A section without a Speed
// record must leave them alone, and one with it replaces them.
TEST_F(UtdfLayoutTableTest, LinkSpeedsReplaceTheLanesSpeedsOnlyWhereGiven) {
  TUtdfIntersection* n = GetUTDFIntersectionWithID(3, true);
  n->LayoutData.LinkData[ADNorth].Speed = 48.3f;  // as the Lanes section left it
  TUtdfLayoutTable t;
  UtdfState().UtdfMetricUnits = true;
  ASSERT_TRUE(ReadSection(t, "[Links]\nRecordName,IntID,NB,SB\nLanes,3,2,2\n"));
  EXPECT_FLOAT_EQ(n->LayoutData.LinkData[ADNorth].Speed, 48.3f);
  ASSERT_TRUE(ReadSection(t, "[Links]\nRecordName,IntID,NB,SB\nSpeed,3,50,60\n"));
  // 50 / 1.609344 = 31.07. The 48.3 above was left unconverted because no Speed record touched it.
  EXPECT_NEAR(n->LayoutData.LinkData[ADNorth].Speed, 31.07, 0.01) << "km/h into mph";
  EXPECT_TRUE(n->FileTableLoaded & TableBit(IsLinksTableLoaded));
}

// Type 4 has no node type of its own here and becomes the same as type 3; the position is still
// read. The headings are in capitals, so their case must not matter.
TEST_F(UtdfLayoutTableTest, RoundaboutsAreReadAsUnsignalisedNodes) {
  TUtdfLayoutTable t;
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  ASSERT_TRUE(ReadSection(t, "[Nodes]\nINTID,TYPE,X,Y\n1,0,0,0\n2,4,600,0\n3,3,1200,0\n"))
      << qPrintable(GetGlobalPlainErrorMsg());
  EXPECT_EQ(Node(1).LayoutData.NodeType, SignalizedIntersection);
  EXPECT_EQ(Node(2).LayoutData.NodeType, UnsignalizedIntersection);
  EXPECT_FLOAT_EQ(Node(2).LayoutData.X, 600.0f);
  EXPECT_EQ(Node(3).LayoutData.NodeType, UnsignalizedIntersection);
}

// Type 7 fails the load at its row. Node 1, read before it, stays in the list as a bend, and node
// 3 after it is never created, so a failed load can leave some nodes behind.
TEST_F(UtdfLayoutTableTest, NodeTypesOutsideTheKnownKindsAreReportedAsDamage) {
  TUtdfLayoutTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  EXPECT_FALSE(t.LoadFromLines(LinesOf("L\nIntID,Type,X,Y\n1,2,0,0\n2,7,0,0\n3,0,0,0\n"), QStringLiteral("t.csv")));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("The node type 7 is not one of 0 to 4.")))
      << qPrintable(GetGlobalPlainErrorMsg());
  EXPECT_EQ(Node(1).LayoutData.NodeType, Bend);
  EXPECT_EQ(GetUTDFIntersectionWithID(3, false), nullptr);
}
