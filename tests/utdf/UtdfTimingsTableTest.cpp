/*
 * Checks how signal timing plans are read from and written to two text forms: a separate table
 * with one row per plan and node, and a combined section with one named record per line. A read
 * puts its values into the shared intersection list, and a write draws on that same list, so a
 * table object that has read nothing can still write the plans. Tests that loop over cases clear
 * the list first, so that nothing carries over. Tests that fill plans by hand call PlansChanged
 * before writing.
 */
#include <cstring>

#include "UtdfTableKindsFixture.h"
#include "utdf/UtdfLanesTable.h"
#include "utdf/UtdfLayoutTable.h"
#include "utdf/UtdfPhasingsTable.h"
#include "utdf/UtdfTimingsTable.h"
#include "utdf/UtdfVolumeTable.h"

namespace {

using UtdfTimingsTableTest = UtdfTableKindsTest;

// The Ref cells 26, -2, +2 and 2 cover the four reference styles. The PM row and the row of 102
// stop before Clr, and the row of 103 leaves S5 to S8 blank, so the byte comparison also covers
// missing cells at the end and in the middle of a row.
const char* const kTimingCsv =
    "Timing Plans\n"
    "PlanID,IntID,S1,S2,S3,S4,S5,S6,S7,S8,CL,Off,LD,Ref,Clr\n"
    "AM,101,20,35.5,15,29.5,20,35.5,15,29.5,100,12.5,15,26,4\n"
    "PM,101,25,30,15,30,25,30,15,30,100,0,1,-2\n"
    "AM,102,18,32,20,30,18,32,20,30,100,47,0,+2\n"
    "AM,103,30,20,30,20,,,,,100,40,0,2,3.5\n";

// Unlike the comma form, an empty last cell is padded with spaces here, as in the PM row. The two
// spare spaces before LD belong to that column's width.
const char* const kTimingDat =
    "Timing Plans\n"
    "PlanID     IntID   S1   S2   S3   S4   CL  Off      LD  Ref  Clr\n"
    "AM           201   30 20.5   30   20  100   10       0   -2    4\n"
    "PM           201   25   25   25   25  100 12.5      15   26     \n";

// The records stand in the order the writer uses. A node list shorter than eight ends with a 0
// record, so 101 with two entries has three Node lines. Node 103 has control type 0, written as a
// missing cell, and cycle length 0, which has no line at all.
const char* const kTimeplans =
    "[Timeplans]\n"
    "Timing Plan Settings\n"
    "RecordName,IntID,Data\n"
    "Control Type,101,3\n"
    "Cycle Length,101,100\n"
    "Lock Timings,101,1\n"
    "Referenced To,101,4\n"
    "Reference Phase,101,206\n"
    "Offset,101,12.5\n"
    "Master,101,0\n"
    "Yield,101,2\n"
    "Node 0,101,101\n"
    "Node 1,101,102\n"
    "Node 2,101,0\n"
    "Control Type,103\n"
    "Lock Timings,103,0\n"
    "Referenced To,103,0\n"
    "Reference Phase,103,6\n"
    "Offset,103,0\n"
    "Master,103,1\n"
    "Yield,103,0\n"
    "Node 0,103,0\n";

// Creates the node when it is missing. A missing plan is recorded as a failure but also added, so
// the returned reference is valid and the test can go on. The reference points into the node's
// vector, so resizing that vector or clearing the list ends its use.
TUtdfTimingPlan& planOf(int id, int index = 0) {
  TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
  if (int(n->TimingPlan.size()) <= index) {
    ADD_FAILURE() << "node " << id << " has no plan " << index;
    n->TimingPlan.resize(size_t(index + 1));
  }
  return n->TimingPlan[size_t(index)];
}

// Lets a braced list be compared inside EXPECT_EQ: the preprocessor would split bare braces at
// their commas, but the call's parentheses hold them together.
std::vector<float> splitsOf(std::initializer_list<float> s) { return std::vector<float>(s); }

}  // namespace

TEST_F(UtdfTimingsTableTest, SeparateCommaTableReadsIntoPlansAndWritesBackByteForByte) {
  TUtdfTimingsTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("Net_Timing.CSV"), Crlf(kTimingCsv))));
  ASSERT_EQ(UtdfIntersections().Count(), 3);
  ASSERT_EQ(Node(101).TimingPlan.size(), 2u);
  const TUtdfTimingPlan& am = planOf(101);
  EXPECT_EQ(am.PlanID, QStringLiteral("AM"));
  EXPECT_EQ(am.Split, splitsOf({20, 35.5, 15, 29.5, 20, 35.5, 15, 29.5}));
  EXPECT_FLOAT_EQ(am.CycleLength, 100);
  EXPECT_FLOAT_EQ(am.Offset, 12.5);
  // The digits of LD are separate phases: 15 gives 1 and 5 in the first two places, and the rest
  // stay 0.
  EXPECT_EQ(am.LeadingPhases, (TPackedByteArray{1, 5, 0, 0}));
  EXPECT_EQ(am.ReferencePhases, (TPackedByteArray{2, 6, 0, 0}));
  EXPECT_EQ(am.ReferenceStyle, BeginOfSecondPhase);
  EXPECT_FLOAT_EQ(am.ClearanceTime, 4);
  EXPECT_EQ(planOf(101, 1).PlanID, QStringLiteral("PM"));
  EXPECT_EQ(planOf(101, 1).ReferenceStyle, EndOfPhase);
  EXPECT_EQ(planOf(101, 1).ReferencePhases, (TPackedByteArray{2, 0, 0, 0}));
  // The PM row ends before the Clr column, and a cell that is not there reads as 0.
  EXPECT_FLOAT_EQ(planOf(101, 1).ClearanceTime, 0);
  EXPECT_EQ(planOf(102).ReferenceStyle, BeginOfFirstPhase);
  EXPECT_FLOAT_EQ(planOf(102).Offset, 47);
  EXPECT_EQ(planOf(103).ReferenceStyle, BeginOfPhase);
  EXPECT_EQ(planOf(103).Split, splitsOf({30, 20, 30, 20, 0, 0, 0, 0})) << "one entry per mapped split column";
  EXPECT_FLOAT_EQ(planOf(103).ClearanceTime, 3.5);
  // Equality, not a bit test: reading this table marks the node as loaded from the timings table
  // and from no other.
  EXPECT_EQ(Node(103).FileTableLoaded, TableBit(IsTimingsTableLoaded));

  EXPECT_EQ(SavedBytes(t, QStringLiteral("Out_Timing.CSV")), Crlf(kTimingCsv));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << qPrintable(GetGlobalPlainErrorMsg());
}

TEST_F(UtdfTimingsTableTest, SeparateAlignedTableMeasuresLeadingPhasesAndWritesBackByteForByte) {
  TUtdfTimingsTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("Net_Timing.Dat"), Crlf(kTimingDat))));
  EXPECT_TRUE(t.FileIsColumnAligned);
  // The width is counted from the end of the Off heading to the end of LD: six spaces and two
  // letters make 8.
  EXPECT_EQ(t.UTDFColumns[TUtdfTimingsTable::kLD].ColWidth, 8);
  ASSERT_EQ(Node(201).TimingPlan.size(), 2u);
  EXPECT_EQ(planOf(201).Split, splitsOf({30, 20.5, 30, 20}));
  EXPECT_EQ(planOf(201).ReferenceStyle, EndOfPhase);
  EXPECT_FLOAT_EQ(planOf(201, 1).Offset, 12.5);
  EXPECT_EQ(planOf(201, 1).LeadingPhases, (TPackedByteArray{1, 5, 0, 0}));
  EXPECT_EQ(planOf(201, 1).PlanID, QStringLiteral("PM")) << "an aligned plan ID comes trimmed";

  TUtdfTimingsTable fresh;  // a table that read nothing writes the same
  // The plans read by t are still in the shared list, but the column widths it measured are not in
  // this object, so the table's own defaults must produce the same layout.
  EXPECT_EQ(SavedBytes(fresh, QStringLiteral("Out_Timing.Dat")), Crlf(kTimingDat));
}

TEST_F(UtdfTimingsTableTest, CombinedSectionReadsIntoOnePlanPerNodeAndWritesBackByteForByte) {
  TUtdfTimingsTable t;
  ASSERT_TRUE(ReadSection(t, kTimeplans));
  ASSERT_EQ(Node(101).TimingPlan.size(), 1u);
  const TUtdfTimingPlan& p = planOf(101);
  EXPECT_TRUE(p.PlanID.isEmpty());
  EXPECT_TRUE(p.Split.empty());
  EXPECT_EQ(p.ControlType, ActdCoordinated);
  EXPECT_FLOAT_EQ(p.CycleLength, 100);
  EXPECT_EQ(p.LockTimings, 1);
  EXPECT_EQ(p.ReferencedTo, ref170);
  // 206 is read as 2 * 100 + 6, giving phases 2 and 6. The separate form writes the same pair as
  // 26.
  EXPECT_EQ(p.ReferencePhases, (TPackedByteArray{2, 6, 0, 0}));
  EXPECT_FLOAT_EQ(p.Offset, 12.5);
  EXPECT_EQ(p.Yield, 2);
  EXPECT_EQ(p.Node, (T8IntegerArray{101, 102, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(planOf(103).ControlType, Pretimed);
  EXPECT_EQ(planOf(103).ReferencePhases, (TPackedByteArray{6, 0, 0, 0}));
  EXPECT_EQ(planOf(103).Master, 1);
  EXPECT_EQ(GetUTDFIntersectionWithID(102, false), nullptr) << "listing a node makes none";

  EXPECT_EQ(SectionBytes(t), Crlf(kTimeplans));
}

TEST_F(UtdfTimingsTableTest, ReferenceCellSignGivesTheReferenceStyleAndComesBack) {
  // A minus gives EndOfPhase and a plus BeginOfFirstPhase. Without a sign, two digits give
  // BeginOfSecondPhase and one digit BeginOfPhase. With no phase, as for 0 or an empty cell, the
  // style is BeginOfFirstPhase, so both come back as +0 and not in their own spelling.
  struct Case {
    const char* cell;
    TPackedByteArray phases;
    OldReferenceStyleIndex style;
    const char* written;
  } cases[] = {
      {"-2", {2, 0, 0, 0}, EndOfPhase, "-2"},         {"+2", {2, 0, 0, 0}, BeginOfFirstPhase, "+2"},
      {"26", {2, 6, 0, 0}, BeginOfSecondPhase, "26"}, {"2", {2, 0, 0, 0}, BeginOfPhase, "2"},
      {"0", {0, 0, 0, 0}, BeginOfFirstPhase, "+0"},   {"", {0, 0, 0, 0}, BeginOfFirstPhase, "+0"},
  };
  for (const Case& c : cases) {
    UtdfIntersections().Clear();
    TUtdfTimingsTable t;
    UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
    // The columns are deliberately not in the writer's order: the reader goes by the headings,
    // while the row expected below starts with PlanID again.
    const QString text = QStringLiteral("T\r\nIntID,PlanID,CL,Ref,S1\r\n5,AM,90,%1,90\r\n").arg(QLatin1String(c.cell));
    ASSERT_TRUE(t.LoadFromLines(SplitUtdfLines(text), QStringLiteral("t.csv"))) << c.cell;
    EXPECT_EQ(planOf(5).ReferencePhases, c.phases) << c.cell;
    EXPECT_EQ(planOf(5).ReferenceStyle, c.style) << c.cell;
    QStringList out;
    // SaveTableToStringList is given no file name to take the form from, so the comma form is set
    // here.
    t.FileIsColumnAligned = false;
    t.SaveTableToStringList(out);
    // A title, a heading line and one plan row, so the row to compare is out[2].
    ASSERT_EQ(out.size(), 3);
    // Four phases by the node's default phase list: S2 to S4 stay blank.
    EXPECT_EQ(out[2], QStringLiteral("AM,5,90,,,,90,0,0,%1").arg(QLatin1String(c.written))) << c.cell;
  }
}

TEST_F(UtdfTimingsTableTest, ReferencePhaseRecordHoldsTwoPhasesAsHundreds) {
  // A value under 100 is one phase and goes in the first place: 6 gives {6, 0}, not {0, 6}. 100
  // gives phase 1 with remainder 0, so it is written back as 1.
  struct Case {
    const char* value;
    TPackedByteArray phases;
    const char* written;
  } cases[] = {
      {"206", {2, 6, 0, 0}, "206"}, {"6", {6, 0, 0, 0}, "6"}, {"100", {1, 0, 0, 0}, "1"}, {"", {0, 0, 0, 0}, "0"}};
  for (const Case& c : cases) {
    UtdfIntersections().Clear();
    TUtdfTimingsTable t;
    const QByteArray text = QByteArray("[Timeplans]\nRecordName,IntID,Data\nReference Phase,7,") + c.value + "\n";
    ASSERT_TRUE(ReadSection(t, text.constData())) << c.value;
    EXPECT_EQ(planOf(7).ReferencePhases, c.phases) << c.value;
    const std::string out = SectionBytes(t);
    // The line end is part of the searched text; without it, an expected 1 would also match a
    // written 100.
    EXPECT_NE(out.find(std::string("Reference Phase,7,") + c.written + "\r\n"), std::string::npos) << out;
  }
}

// "Node " and one character names one of the eight entries only by a digit 0 to 7.
TEST_F(UtdfTimingsTableTest, NodeRecordsOutsideTheEightEntriesAreIgnored) {
  TUtdfTimingsTable t;
  ASSERT_TRUE(ReadSection(t,
                          "[Timeplans]\nRecordName,IntID,Data\n"
                          "Node 7,4,77\nNode 8,4,88\nNode 9,4,99\nNode x,4,55\nNode /,4,44\nnode 1,4,11\n"
                          "Node 10,4,10\nNode ,4,3\nYield,4,1\n"));
  const TUtdfTimingPlan& p = planOf(4);
  // The slash is the character just before 0 and 8 is the one just after 7, so both edges of the
  // range are tried. The lower-case "node 1" still counts, which puts 11 in the second place.
  EXPECT_EQ(p.Node, (T8IntegerArray{0, 11, 0, 0, 0, 0, 0, 77}));
  // Yield comes after the ignored records, so this shows that they do not stop the reading.
  EXPECT_EQ(p.Yield, 1);
  EXPECT_FLOAT_EQ(p.CycleLength, 0);
  EXPECT_EQ(Node(4).TimingPlan.size(), 1u);
}

TEST_F(UtdfTimingsTableTest, CombinedWriterListsNodeEntriesUpToTheFirstEmptyOne) {
  // An empty list still writes one record, Node 0 with 0. {12, 14} writes two entries and the
  // closing 0, which makes 3. The 16 behind a gap is dropped, so that case also gives 3. A full
  // list has no room for a closing 0 and gives 8.
  struct Case {
    T8IntegerArray nodes;
    int records;
  } cases[] = {{{0, 0, 0, 0, 0, 0, 0, 0}, 1},
               {{12, 14, 0, 0, 0, 0, 0, 0}, 3},
               {{12, 14, 0, 16, 0, 0, 0, 0}, 3},
               {{1, 2, 3, 4, 5, 6, 7, 8}, 8}};
  for (const Case& c : cases) {
    UtdfIntersections().Clear();
    TUtdfIntersection* n = GetUTDFIntersectionWithID(12, true);
    n->TimingPlan.emplace_back();
    n->TimingPlan[0].Node = c.nodes;
    UtdfIntersections().PlansChanged();
    TUtdfTimingsTable t;
    const QString out = QString::fromStdString(SectionBytes(t));
    EXPECT_EQ(out.count(QStringLiteral("\r\nNode ")), c.records) << qPrintable(out);
    EXPECT_TRUE(out.contains(QStringLiteral("\r\nControl Type,12\r\n"))) << "control type 0 is an empty cell";
    EXPECT_FALSE(out.contains(QStringLiteral("Cycle Length"))) << "cycle length 0 writes no line";
  }
}

TEST_F(UtdfTimingsTableTest, CombinedWriterTakesTheCurrentPlanAndNeverReadsPastAShorterList) {
  TUtdfIntersection* two = GetUTDFIntersectionWithID(1, true);
  two->TimingPlan.resize(2);
  two->TimingPlan[0].CycleLength = 80;
  two->TimingPlan[1].CycleLength = 120;
  two->TimingPlan[0].Node[0] = two->TimingPlan[1].Node[0] = 1;
  TUtdfIntersection* one = GetUTDFIntersectionWithID(2, true);
  one->TimingPlan.resize(1);
  one->TimingPlan[0].CycleLength = 90;
  one->TimingPlan[0].Node[0] = 2;
  UtdfIntersections().PlansChanged();
  TUtdfTimingsTable t;
  // The index counts from 0, so 1 picks the plan with cycle length 120 on the first node and lies
  // past the end of the second node's single plan.
  Doc().NetworkStatic.CurrentTimingPlan = 1;
  QString out = QString::fromStdString(SectionBytes(t));
  EXPECT_TRUE(out.contains(QStringLiteral("Cycle Length,1,120\r\n"))) << qPrintable(out);
  EXPECT_FALSE(out.contains(QStringLiteral(",2,"))) << "a node without a plan at that index writes none";
  // 5 is past the end of both lists and -1 is below their start; in both cases no node writes any
  // record.
  Doc().NetworkStatic.CurrentTimingPlan = 5;
  out = QString::fromStdString(SectionBytes(t));
  EXPECT_FALSE(out.contains(QStringLiteral("Control Type"))) << qPrintable(out);
  Doc().NetworkStatic.CurrentTimingPlan = -1;
  EXPECT_FALSE(QString::fromStdString(SectionBytes(t)).contains(QStringLiteral("Control Type")));
}

TEST_F(UtdfTimingsTableTest, ControlledNodesWriteNoTimingsInEitherForm) {
  TUtdfIntersection* master = GetUTDFIntersectionWithID(1, true);
  master->TimingPlan.resize(1);
  master->TimingPlan[0].PlanID = QStringLiteral("am");
  master->TimingPlan[0].Node = {1, 2, 0, 0, 0, 0, 0, 0};
  master->TimingPlan[0].CycleLength = 90;
  master->TimingPlan[0].Split = {45, 45};
  TUtdfIntersection* slave = GetUTDFIntersectionWithID(2, true);
  // The second node holds a full copy of the plan, so it is left out because the first node lists
  // it, not because it has nothing to write.
  slave->TimingPlan = master->TimingPlan;
  slave->TimingPlan[0].Node = {};
  master->PhasingData.clear();
  slave->PhasingData.clear();
  UtdfIntersections().PlansChanged();
  TUtdfTimingsTable t;
  const QString combined = QString::fromStdString(SectionBytes(t));
  EXPECT_TRUE(combined.contains(QStringLiteral("Node 1,1,2")));
  // A record is name, node ID, value, so ",2," can only match node 2 as the owner. The first
  // node's own "Node 1,1,2" ends with the 2 and does not match.
  EXPECT_FALSE(combined.contains(QStringLiteral(",2,"))) << qPrintable(combined);
  const QString separate = QString::fromStdString(SavedBytes(t, QStringLiteral("c_Timing.CSV")));
  EXPECT_EQ(separate, QStringLiteral("Timing Plans\r\nPlanID,IntID,S1,S2,CL,Off,LD,Ref,Clr\r\nAM,1,45,45,90,0,0,0\r\n"))
      << "lower-case plan IDs are written in upper case";
}

TEST_F(UtdfTimingsTableTest, EachReadReplacesAllPlans) {
  TUtdfTimingsTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("a.csv"), Crlf(kTimingCsv))));
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("b.csv"), QByteArray("T\r\nIntID,PlanID,CL\r\n102,EV,60\r\n"))));
  // The second file does not mention 101: its plans go, but the node itself stays in the list.
  EXPECT_TRUE(Node(101).TimingPlan.empty());
  ASSERT_EQ(Node(102).TimingPlan.size(), 1u);
  EXPECT_EQ(planOf(102).PlanID, QStringLiteral("EV"));
  // Without split columns in the heading the list stays empty; it is not filled with zeros.
  EXPECT_TRUE(planOf(102).Split.empty());
  // The combined form also clears plans that came from a separate file, here the EV plan of 102.
  ASSERT_TRUE(ReadSection(t, "[Timeplans]\nRecordName,IntID,Data\nOffset,103,5\n"));
  EXPECT_TRUE(Node(102).TimingPlan.empty());
  EXPECT_FLOAT_EQ(planOf(103).Offset, 5);
}

TEST_F(UtdfTimingsTableTest, DefaultOrderWithNodesOfEightEightAndFourPhases) {
  for (int id : {1, 2, 3}) {
    TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
    n->PhasingData.clear();
    n->TimingPlan.resize(1);
    n->TimingPlan[0].PlanID = QStringLiteral("AM");
    n->TimingPlan[0].CycleLength = 100;
    n->TimingPlan[0].Split.assign(id == 3 ? 4 : 8, 12.5f);
  }
  TUtdfTimingsTable t;
  const QString out = QString::fromStdString(SavedBytes(t, QStringLiteral("p_Timing.csv")));
  const QStringList lines = out.split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 5);
  EXPECT_EQ(lines[1], QStringLiteral("PlanID,IntID,S1,S2,S3,S4,S5,S6,S7,S8,CL,Off,LD,Ref,Clr"));
  // The blanks for S5 to S8 keep CL under its heading, while the empty Clr at the end of the row
  // is left off.
  EXPECT_EQ(lines[4].toStdString(), "AM,3,12.5,12.5,12.5,12.5,,,,,100,0,0,0");
}

TEST_F(UtdfTimingsTableTest, EnumerationValuesOutsideTheirRangeAreReportedAsDamage) {
  for (const char* text : {"[Timeplans]\nRecordName,IntID,Data\nControl Type,1,4\nOffset,2,5\n",
                           "[Timeplans]\nRecordName,IntID,Data\nReferenced To,1,9\nOffset,2,5\n",
                           "[Timeplans]\nRecordName,IntID,Data\nReference Phase,1,-5\nOffset,2,5\n",
                           "[Timeplans]\nRecordName,IntID,Data\nReference Phase,1,99999\nOffset,2,5\n"}) {
    UtdfIntersections().Clear();
    ResetGlobalErrorStore();
    TUtdfTimingsTable t;
    EXPECT_FALSE(ReadSection(t, text)) << text;
    EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("line 3"))) << qPrintable(GetGlobalPlainErrorMsg());
    EXPECT_EQ(GetUTDFIntersectionWithID(2, false), nullptr) << "the reading stops at the damaged line";
  }
}

TEST_F(UtdfTimingsTableTest, EachTableTakesItsOwnNameOrItsDefaultAndStoresTheDefault) {
  TUtdfTimingsTable timings;
  TUtdfPhasingsTable phasings;
  TUtdfLanesTable lanes;
  TUtdfLayoutTable layout;
  TUtdfVolumeTable volume;
  struct Case {
    TUtdfBasicTable* table;
    // Points into names, so a name copied through it is seen by the next GetFileName, which is
    // handed the same names.
    char* slot;
    const char* suffix;
  };
  TUTDFFileConfiguration names;
  const Case cases[] = {{&timings, names.TimingsTableFileName, "_Timing"},
                        {&phasings, names.PhasingsTableFileName, "_Phasing"},
                        {&lanes, names.LanesTableFileName, "_Lanes"},
                        {&layout, names.LayoutTableFileName, "_Layout"},
                        {&volume, names.VolumeTableFileName, "_Volume"}};
  const QString base = dir.filePath(QStringLiteral("Net.csv"));
  for (const Case& c : cases) {
    const QString expected = dir.filePath(QStringLiteral("Net%1.Dat").arg(QLatin1String(c.suffix)));
    EXPECT_EQ(c.table->GetFileName(base, names), expected) << c.suffix;
    EXPECT_EQ(c.table->SetFileName(base, names), expected) << c.suffix;
    EXPECT_EQ(QString::fromUtf8(c.slot), expected) << c.suffix;
    std::strcpy(c.slot, "Own.CSV");
    EXPECT_EQ(c.table->GetFileName(base, names), QStringLiteral("Own.CSV")) << c.suffix;
  }
  // The last name looked up was Own.CSV, so this also shows that GetFileName returning a stored
  // name does not change the form.
  EXPECT_TRUE(timings.FileIsColumnAligned) << "the timings table takes the form of the name it made";
}

// A file of bare node IDs makes no more nodes than a data set may hold.
TEST_F(UtdfTimingsTableTest, TablesNamingTooManyNodesAreReportedAsDamage) {
  UtdfState().UtdfNodeLimit = 3;
  TUtdfTimingsTable t;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  EXPECT_FALSE(t.LoadFromLines(LinesOf("T\nIntID,PlanID\n1,A\n2,A\n1,B\n3,A\n4,A\n5,A\n"), QStringLiteral("n.csv")));
  EXPECT_EQ(UtdfIntersections().Count(), 3);
  EXPECT_EQ(Node(1).TimingPlan.size(), 2u);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("more than 3 nodes")))
      << qPrintable(GetGlobalPlainErrorMsg());
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("line 7")));
}
