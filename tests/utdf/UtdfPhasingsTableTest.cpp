/*
 * Checks how phasing rows become the phase entries of each node and how those entries are written
 * again as a separate file or as a section of the combined one. Tests either load CSV text and
 * inspect the nodes, or build phases directly and look at the lines that come out. Network
 * defaults and the loaded nodes are shared state, so defaults have to be in place before phases
 * are built or written. Much of the checking concerns when a zero is written, when a cell stays
 * blank and when a line or column disappears.
 */
#include "UtdfTableKindsFixture.h"
#include "utdf/UtdfPhasingsTable.h"

namespace {

using UtdfPhasingsTableTest = UtdfTableKindsTest;

// Network defaults of the fixture: yellow 4, all-red 1.
const char* const kPhasingCsv =
    "Phasing Data\n"
    "RecordName,IntID,D1,D2,D3,D4,D5,D6,D7,D8\n"
    "BRP,101,111,112,121,122,211,212,221,222\n"
    "MinGreen,101,4,10,4,10,4,10,4,10\n"
    "MaxGreen,101,15,40.5,15,40,15,40,15,40\n"
    "Yellow,101,3.5,4,3.5,4,3.5,4,3.5,4\n"
    "AllRed,101,1,1,1,1,1,1,1,1\n"
    "Start,101,0,20,45,60,0,20,45,60\n"
    "End,101,20,45,60,100,20,45,60,100\n"
    "ActGreen,101,11,36.5,11,36,11,36,11,36\n"
    "BRP,102,111,112,211,212,0,0,0,0\n"
    "MinGreen,102,5,,5\n"
    "Yellow,102,4,0,4,4,0,0,0,0\n"
    "AllRed,102,0,0,0,0,0,0,0,0\n"
    "DualEntry,102,,1,,1\n";

// Replaces the node's phases with one per yellow given. All-red is copied from the network default
// at the time of the call, so a test that changes the default must do so first; the other fields
// keep the values of a new TUtdfPhaseData.
void makePhases(int id, std::initializer_list<float> yellows) {
  TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
  n->PhasingData.clear();
  for (float y : yellows) {
    TUtdfPhaseData ph;
    ph.Yellow = y;
    ph.AllRed = UtdfState().UtdfAllRedTime;
    n->PhasingData.push_back(ph);
  }
}

}  // namespace

TEST_F(UtdfPhasingsTableTest, SeparateTableReadsIntoPhasesAndWritesBackByteForByte) {
  TUtdfPhasingsTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("Net_Phasing.csv"), Crlf(kPhasingCsv))));
  ASSERT_EQ(Node(101).PhasingData.size(), 8u);
  ASSERT_EQ(Node(102).PhasingData.size(), 8u);
  const TUtdfPhaseData& p2 = Node(101).PhasingData[1];
  // The BRP number is split into its decimal digits: 112 becomes 1, 1, 2, and the fourth byte
  // stays 0.
  EXPECT_EQ(p2.BarrierRingPosition, (TPackedByteArray{1, 1, 2, 0}));
  EXPECT_FLOAT_EQ(p2.MinGreen, 10);
  EXPECT_FLOAT_EQ(p2.MaxGreen, 40.5);
  EXPECT_FLOAT_EQ(p2.Yellow, 4);
  EXPECT_FLOAT_EQ(p2.PhaseStart, 20);
  EXPECT_FLOAT_EQ(p2.PhaseEnd, 45);
  EXPECT_FLOAT_EQ(p2.ActGreen, 36.5);
  EXPECT_EQ(Node(102).PhasingData[3].DualEntry, 1);
  // The file gives an explicit 0 here, which must win over the network default of 4.
  EXPECT_FLOAT_EQ(Node(102).PhasingData[1].Yellow, 0);
  EXPECT_EQ(Node(101).GetRingOfBRPs(1).size(), 4u) << "ring lists are built from the new values";
  // Maximum green counts as 1 and actuated green as 2; this file has both records, hence 3.
  EXPECT_EQ(UtdfState().UtdfGreenSourcesFound, 3);
  EXPECT_EQ(Node(102).FileTableLoaded, TableBit(IsPhasingsTableLoaded));

  // Node 102's phases 5 to 8 hold nothing but zeros: phases it does not
  // have, written without cells.
  QString written = QString::fromLatin1(kPhasingCsv);
  // Only the last four zeros are cut. The AllRed line keeps 0,0,0,0 for phases 1 to 4, which are
  // real because they have ring positions.
  for (const char* line : {"BRP,102,111,112,211,212", "Yellow,102,4,0,4,4", "AllRed,102,0,0,0,0"})
    written.replace(QLatin1String(line) + QStringLiteral(",0,0,0,0"), QLatin1String(line));
  EXPECT_EQ(SavedBytes(t, QStringLiteral("Out_Phasing.csv")), Crlf(written.toLatin1().constData()));
  // The combined section has the same lines.
  const std::string section = SectionBytes(t);
  EXPECT_EQ(section, "[Phases]\r\n" + Crlf(written.toLatin1().constData()));
}

// The Yellow line is left out only when the default and all the phases are zero. With a default of
// 3.5 a zero phase is written as 0, while with a default of 0 it becomes a blank cell, and blanks
// at the end of the line are dropped: 3, 0, 3, 0 gives "3,,3".
TEST_F(UtdfPhasingsTableTest, YellowLineAndCellsFollowTheNetworkDefault) {
  struct Case {
    float networkDefault;
    std::initializer_list<float> yellows;
    const char* line;  // nullptr: no Yellow line
  } cases[] = {
      {4.0f, {4, 4, 4, 4}, "Yellow,1,4,4,4,4"},
      {0.0f, {0, 0, 0, 0}, nullptr},
      {3.5f, {3.5, 0, 3.5, 3.5}, "Yellow,1,3.5,0,3.5,3.5"},
      {0.0f, {3, 0, 3, 0}, "Yellow,1,3,,3"},
  };
  for (const Case& c : cases) {
    // Nodes of the previous case would otherwise add their own lines to the output.
    UtdfIntersections().Clear();
    UtdfState().UtdfYellowTime = c.networkDefault;
    makePhases(1, c.yellows);
    TUtdfPhasingsTable t;
    const QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("y_Phasing.csv")));
    // The line breaks on both sides make this a match of the whole line, so an extra cell or
    // trailing comma fails too.
    if (c.line)
      EXPECT_TRUE(out.contains(QStringLiteral("\r\n%1\r\n").arg(QLatin1String(c.line)))) << qPrintable(out);
    else
      EXPECT_FALSE(out.contains(QStringLiteral("Yellow"))) << qPrintable(out);
  }
}

// The same unset value is treated differently by record: Start fills the phases around the 30 with
// zeros, while MinGreen leaves phase 1 blank and ends its line after the 8.
TEST_F(UtdfPhasingsTableTest, StartWritesZerosWhereMinimumGreenLeavesThemEmpty) {
  makePhases(1, {4, 4, 4});
  TUtdfIntersection& n = Node(1);
  n.PhasingData[1].PhaseStart = 30;
  n.PhasingData[1].MinGreen = 8;
  n.PhasingData[0].BarrierRingPosition = {0, 0, 0, 0};  // "000" alone asks for no BRP line
  TUtdfPhasingsTable t;
  const QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("s_Phasing.csv")));
  EXPECT_TRUE(out.contains(QStringLiteral("\r\nStart,1,0,30,0\r\n"))) << qPrintable(out);
  EXPECT_TRUE(out.contains(QStringLiteral("\r\nMinGreen,1,,8\r\n"))) << qPrintable(out);
  EXPECT_FALSE(out.contains(QStringLiteral("BRP")));
}

TEST_F(UtdfPhasingsTableTest, MappedColumnsMakePhasesAndBlankCellsKeepValues) {
  TUtdfPhasingsTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  // The eight mapped columns decide the number of phases, not the cells in a row: node 5 gives one
  // value and still gets eight entries.
  ASSERT_TRUE(t.LoadFromLines(LinesOf("P\nRecordName,IntID,D1,D2,D3,D4,D5,D6,D7,D8\nMaxGreen,5,20\n"
                                      "Walk,6,7\nUnknown,9,3\n"),
                              QStringLiteral("p.csv")));
  EXPECT_EQ(Node(5).PhasingData.size(), 8u);
  EXPECT_EQ(Node(6).PhasingData.size(), 8u);
  EXPECT_EQ(Node(9).PhasingData.size(), 4u) << "a line of no record makes no phases";
  EXPECT_EQ(Node(9).FileTableLoaded, TableBit(IsPhasingsTableLoaded)) << "but counts as phasing data";
  EXPECT_EQ(UtdfState().UtdfGreenSourcesFound, 1) << "maximum greens only";
  // Read on top: blank cells and records the new table lacks keep their values.
  ASSERT_TRUE(
      t.LoadFromLines(LinesOf("P\nRecordName,IntID,D1,D2\nMaxGreen,5,,25\nDualEntry,5,,\n"), QStringLiteral("q.csv")));
  // The blank D1 cell leaves the 20 from the first load, and D2 takes the new 25. The narrower
  // header does not shrink the eight phases.
  EXPECT_FLOAT_EQ(Node(5).PhasingData[0].MaxGreen, 20);
  EXPECT_FLOAT_EQ(Node(5).PhasingData[1].MaxGreen, 25);
  EXPECT_EQ(Node(5).PhasingData.size(), 8u);
  // The ActGreen row has no cells, yet its presence adds 2 to the 1 kept from the earlier loads.
  // Green sources accumulate from one load to the next.
  ASSERT_TRUE(t.LoadFromLines(LinesOf("P\nRecordName,IntID,D1\nActGreen,5\n"), QStringLiteral("r.csv")));
  EXPECT_EQ(UtdfState().UtdfGreenSourcesFound, 3);
}

TEST_F(UtdfPhasingsTableTest, SectionOfEightAndFourPhaseNodesHasEightColumns) {
  makePhases(1, {4, 4, 4, 4, 4, 4, 4, 4});
  makePhases(2, {3, 3, 3, 3});
  TUtdfPhasingsTable t;
  const QStringList lines = QString::fromStdString(SectionBytes(t)).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 5);
  // Index 2 is the column header, after the section name and the title line. The widest node sets
  // the columns; node 2 simply ends its line after four cells.
  EXPECT_EQ(lines[2], QStringLiteral("RecordName,IntID,D1,D2,D3,D4,D5,D6,D7,D8"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Yellow,2,3,3,3,3"))) << qPrintable(lines.join(u'|'));
  EXPECT_TRUE(lines.contains(QStringLiteral("Yellow,1,4,4,4,4,4,4,4,4")));
}

TEST_F(UtdfPhasingsTableTest, ControlledNodesWriteNoPhases) {
  makePhases(1, {3, 3});
  makePhases(2, {3, 3});
  // Node 2 now runs under the controller of node 1, so its phases must not be written, though it
  // still holds them.
  Node(2).ControllerID = 1;
  TUtdfPhasingsTable t;
  const QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("c_Phasing.csv")));
  EXPECT_TRUE(out.contains(QStringLiteral("Yellow,1,")));
  // No phase value here is 2, so ",2," could only come from a row of node 2.
  EXPECT_FALSE(out.contains(QStringLiteral(",2,"))) << qPrintable(out);
}

TEST_F(UtdfPhasingsTableTest, PhasesTheSignalDoesNotHaveGetNoCells) {
  // Phases 2, 4, 6 and 8 only: 1, 3, 5 and 7 are entries without a value.
  UtdfState().UtdfYellowTime = 3.5f;
  UtdfState().UtdfAllRedTime = 0.5f;
  makePhases(1, {0, 4, 0, 4, 0, 4, 0, 4});
  TUtdfIntersection& n = Node(1);
  const int brp[] = {0, 111, 0, 211, 0, 121, 0, 221};
  for (int k = 0; k < 8; ++k) {
    TUtdfPhaseData& ph = n.PhasingData[size_t(k)];
    if (brp[k] == 0) {
      // makePhases gave this entry the default all-red of 0.5. Cleared, the entry holds nothing
      // but zeros and counts as a phase the signal lacks.
      ph.AllRed = 0;
      continue;
    }
    ph.BarrierRingPosition = {uint8_t(brp[k] / 100), uint8_t(brp[k] / 10 % 10), uint8_t(brp[k] % 10), 0};
    // Phases 2 and 4 run from 10 to 50, phases 6 and 8 from 50 past the end of the cycle to 10, so
    // an end smaller than its start must be written unchanged.
    ph.PhaseStart = k < 4 ? 10 : 50;
    ph.PhaseEnd = k < 4 ? 50 : 10;
  }
  // A real phase of zero values apart from its ring position keeps its zeros.
  makePhases(2, {4, 0});
  // The ring position alone marks this phase as real, so its zero yellow and all-red are written
  // as 0 instead of being dropped.
  Node(2).PhasingData[1].BarrierRingPosition = {1, 1, 2, 0};
  Node(2).PhasingData[1].AllRed = 0;
  TUtdfPhasingsTable t;
  const QStringList lines = QString::fromStdString(SectionBytes(t)).split(QStringLiteral("\r\n"));
  const QString all = lines.join(u'|');
  // No line has a cell for phases 3, 5 or 7, so the section has no column for them.
  EXPECT_TRUE(lines.contains(QStringLiteral("RecordName,IntID,D1,D2,D4,D6,D8"))) << qPrintable(all);
  // Column D1 survives because node 2 has a phase there, which leaves node 1 a blank first cell.
  // The cells follow the remaining columns, so 211, the position of phase 4, comes third.
  EXPECT_TRUE(lines.contains(QStringLiteral("BRP,1,,111,211,121,221"))) << qPrintable(all);
  EXPECT_TRUE(lines.contains(QStringLiteral("Yellow,1,,4,4,4,4"))) << qPrintable(all);
  EXPECT_TRUE(lines.contains(QStringLiteral("AllRed,1,,0.5,0.5,0.5,0.5"))) << qPrintable(all);
  EXPECT_TRUE(lines.contains(QStringLiteral("Start,1,,10,10,50,50"))) << qPrintable(all);
  EXPECT_TRUE(lines.contains(QStringLiteral("End,1,,50,50,10,10"))) << qPrintable(all);
  EXPECT_TRUE(lines.contains(QStringLiteral("Yellow,2,4,0"))) << qPrintable(all);
  EXPECT_TRUE(lines.contains(QStringLiteral("AllRed,2,0.5,0"))) << qPrintable(all);
}
