/*
 * Exercises the UTDF table readers and writers end to end: small texts are written to a temporary
 * directory or passed as line lists, loaded through test tables, and checked in the global
 * intersection list. Other tests fill that list by hand, save it and compare the exact text. The
 * file flavour, the metric flag, the intersection list and the error store are globals shared with
 * the code under test, so the fixture resets them before a test and a test picks its flavour
 * before it loads or saves. Message boxes go to a recording sink that supplies scripted answers.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "UtdfTestTables.h"
#include "appbase/ErrorMsgUtils.h"
#include "platform/MessageSink.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"

namespace {

// Base of the tests here. It owns the scratch directory and the message sink for one test;
// GoogleTest builds a new instance per test, so files and recorded messages do not carry over,
// while the globals do and need SetUp.
class UtdfTables : public ::testing::Test {
 protected:
  // Nodes, UTDF state and recorded errors live outside the fixture, so leftovers of an earlier
  // test would change node counts, unit conversion and the checks for an empty error message.
  void SetUp() override {
    UtdfIntersections().Clear();
    ResetUtdfState();
    ResetGlobalErrorStore();
    // Tests that count shown messages rely on display being switched on, whatever an earlier test
    // left behind.
    SetDisplayErrorMsgDlg(true);
  }
  // Later suites in the same program see the same global list, so it is not left filled.
  void TearDown() override { UtdfIntersections().Clear(); }

  // Creates or truncates the named file in the scratch directory and returns its full path. The
  // bytes go out unchanged, so line ends and code page are those of the caller. The file is closed
  // when f goes out of scope, before the caller opens the path. A failed open is an EXPECT because
  // a function with a return value cannot use ASSERT.
  QString write(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  }
  // Looks up without creating the node (the false argument), and gives null for an unknown node or
  // a plan index past the end. The pointer goes into the node's plan vector: clearing the list or
  // adding a plan makes it invalid, so tests fetch it anew for each check.
  static TUtdfTimingPlan* planOf(int id, int index = 0) {
    TUtdfIntersection* n = GetUTDFIntersectionWithID(id, false);
    return n && int(n->TimingPlan.size()) > index ? &n->TimingPlan[size_t(index)] : nullptr;
  }

  // Removed with its contents when the fixture is destroyed.
  QTemporaryDir dir;
  // Must stay declared before scopedSink, which takes its address: members are built in this order
  // and destroyed in reverse, so the sink outlives its registration.
  RecordingMessageSink sink;
  ScopedMessageSink scopedSink{&sink};
};

}  // namespace

// Labels match without regard to case but with their blanks: in "IntID, PlanID,CL" the second
// label starts with a space and stays unmapped, yet still takes up field 2, so CL is 3. In
// "CL,IntID,Foo,CL" the later CL gives 4. A comma inside quotes does not split a label.
TEST_F(UtdfTables, CommaLabelsMapExactlyAndTheLastDuplicateWins) {
  TTestPlanTable t;
  struct Case {
    const char* labels;
    int intID, planID, cl;
  } cases[] = {
      {"IntID,PlanID,CL", 1, 2, 3},
      {"IntID, PlanID,CL", 1, 0, 3},
      {"intid,PLANID,cl", 1, 2, 3},
      {"CL,IntID,Foo,CL", 2, 0, 4},
      {"", 0, 0, 0},
      {"\"IntID\",\"Plan,ID\"", 1, 0, 0},
  };
  // One table serves all cases, so numbers left over from the previous label line would show up as
  // failures, above all in the case with no labels.
  for (const Case& c : cases) {
    t.UTDFColumns[TTestPlanTable::kOffset].ColNumber = 9;  // every number is cleared first
    t.MapUTDFColumnsFromLabels(QString::fromLatin1(c.labels));
    EXPECT_EQ(t.UTDFColumns[TTestPlanTable::kIntID].ColNumber, c.intID) << c.labels;
    EXPECT_EQ(t.UTDFColumns[TTestPlanTable::kPlanID].ColNumber, c.planID) << c.labels;
    EXPECT_EQ(t.UTDFColumns[TTestPlanTable::kCL].ColNumber, c.cl) << c.labels;
    EXPECT_EQ(t.UTDFColumns[TTestPlanTable::kOffset].ColNumber, 0) << c.labels;
  }
}

// A column runs from the end of the one before to one character past its own label, or to the end
// of the line if that comes first. "  IntID" ends at 7, so the width is 8 and PlanID starts at 9;
// PlanID ends at 15, so CL starts at 17. CL ends at 21, the line's end, giving width 5; with
// trailing blanks the extra character exists and the width is 6.
TEST_F(UtdfTables, AlignedLabelsGiveConsecutiveColumnsAsWideAsTheirExtents) {
  struct Case {
    const char* labels;
    int clWidth;
    const char* data;  // as long as the label line
  } cases[] = {{"  IntID  PlanID    CL", 5, "     101      AM   90"},
               {"  IntID  PlanID    CL   ", 6, "     101      AM   90   "}};
  for (const Case& c : cases) {
    TTestPlanTable t;
    t.FileIsColumnAligned = true;
    for (auto& col : t.UTDFColumns) col.ColWidth = 0;  // measured from the label line
    t.MapUTDFColumnsFromLabels(QString::fromLatin1(c.labels));
    const auto& cols = t.UTDFColumns;
    EXPECT_EQ(cols[TTestPlanTable::kIntID].ColNumber, 1) << c.labels;
    EXPECT_EQ(cols[TTestPlanTable::kIntID].ColWidth, 8) << c.labels;
    EXPECT_EQ(cols[TTestPlanTable::kPlanID].ColNumber, 9) << c.labels;
    EXPECT_EQ(cols[TTestPlanTable::kPlanID].ColWidth, 8) << c.labels;
    EXPECT_EQ(cols[TTestPlanTable::kCL].ColNumber, 17) << c.labels;
    EXPECT_EQ(cols[TTestPlanTable::kCL].ColWidth, c.clWidth) << c.labels;
    EXPECT_EQ(cols[TTestPlanTable::kOffset].ColNumber, 0) << c.labels;

    // A data line exactly as long as the label line has its last value.
    TUtdfDataLineString line;
    // The values end at characters 8, 16 and 21, so 90 occupies the last two characters of the
    // first case. A width counted one short would read 9.
    line.SetAsString(QString::fromLatin1(c.data));
    bool decimal = false, overridden = false;
    EXPECT_EQ(line.GetNumberFromColumn(cols[TTestPlanTable::kIntID], decimal, overridden), 101) << c.labels;
    EXPECT_EQ(line.GetColumnText(cols[TTestPlanTable::kPlanID]), QStringLiteral("AM")) << c.labels;
    EXPECT_EQ(line.GetNumberFromColumn(cols[TTestPlanTable::kCL], decimal, overridden), 90) << c.labels;
  }
}

// The node ID is the first record but is written second: record 0 gets number 2 and record 1 gets
// number 1, the rest follow in order. A negative width turns into its absolute value here, -6 into
// 6.
TEST_F(UtdfTables, DefaultOrderPutsTheSecondColumnFirst) {
  TTestPlanTable t;
  t.UTDFColumns[TTestPlanTable::kCL].ColWidth = -6;  // measured when reading, written with its size
  t.MapUTDFColumnsFromDefault(0);
  const int expected[] = {2, 1, 3, 4, 5, 6};
  for (size_t i = 0; i < t.UTDFColumns.size(); ++i) EXPECT_EQ(t.UTDFColumns[i].ColNumber, expected[i]) << i;
  EXPECT_EQ(t.UTDFColumns[TTestPlanTable::kCL].ColWidth, 6);
}

// One text covers the layout a hand-edited file may have: a note between title and labels, an
// underline row, a line without a node ID, several blank lines, a second table with its columns in
// another order, and a last line without a line end.
TEST_F(UtdfTables, SeparateFileWithTitleHeaderUnderlineAndTwoTables) {
  const QByteArray text =
      "Timing Plans Data\r\n"
      "Note: made by hand\r\n"
      "IntID,PlanID,CL,OFFSET,LEAD\r\n"
      "=====,======,==,======,====\r\n"
      "1,AM,90,10,26\r\n"
      "2,AM,100.5,*4,\r\n"
      ",AM,80,0\r\n"
      "\r\n"
      "\r\n"
      "Timing Plans Data\r\n"
      "IntID,CL,PlanID\r\n"
      "3,120,PM\r\n"
      "=\r\n"
      "=\r\n"
      "1,60,PM";
  // Both extensions must take the comma path; the column-aligned form is chosen for .dat names.
  for (const char* name : {"Net_Timing.csv", "Net_Timing.txt"}) {
    // Both passes read the same node IDs, so nodes left from the first would let the second pass
    // succeed without reading anything.
    UtdfIntersections().Clear();
    TTestPlanTable t;
    ASSERT_TRUE(t.LoadFromFile(write(QString::fromLatin1(name), text))) << name;
    EXPECT_FALSE(t.FileIsColumnAligned);
    // The line ",AM,80,0" has no node ID and the spare "=" line has no usable one, so neither adds
    // a node to 1, 2 and 3.
    EXPECT_EQ(UtdfIntersections().Count(), 3) << name;
    // The checks below dereference these pointers, so the test must stop here if one is null.
    ASSERT_TRUE(planOf(1) && planOf(2) && planOf(3) && planOf(1, 1));
    EXPECT_EQ(planOf(1)->PlanID, QStringLiteral("AM"));
    EXPECT_FLOAT_EQ(planOf(1)->CycleLength, 90);
    EXPECT_FLOAT_EQ(planOf(1)->Offset, 10);
    // A phase list is packed one character per phase: "26" is phases 2 and 6, and unused places
    // stay 0.
    EXPECT_EQ(planOf(1)->LeadingPhases, (TPackedByteArray{2, 6, 0, 0}));
    EXPECT_FLOAT_EQ(planOf(2)->CycleLength, 100.5);
    // The asterisk in "*4" marks the offset as overridden, which is kept as the plan's timing
    // lock.
    EXPECT_EQ(planOf(2)->LockTimings, 1);
    EXPECT_EQ(planOf(3)->PlanID, QStringLiteral("PM"));
    EXPECT_FLOAT_EQ(planOf(3)->CycleLength, 120);
    // Node 1 appears in both tables with different plan IDs, AM and PM, so the later line adds a
    // second plan instead of replacing the first.
    EXPECT_FLOAT_EQ(planOf(1, 1)->CycleLength, 60) << "the second of two underlines is a data line";
    EXPECT_EQ(GetUTDFIntersectionWithID(1, false)->FileTableLoaded, TableBit(IsTimingsTableLoaded));
  }
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());
}

// Column extents come from the label line here: PlanID covers characters 1 to 7, IntID 8 to 15 and
// CL 16 to 20, so "75.5" at 17 to 20 falls in CL. Two lines for node 7 with different plan IDs
// give two plans on one node.
TEST_F(UtdfTables, DatFilesInAnyCaseAreColumnAligned) {
  const QByteArray text =
      "Timing Plans Data\n"
      "PlanID   IntID    CL\n"
      "AM           7  75.5\n"
      "PM           7    80\n";
  TTestPlanTable t;
  ASSERT_TRUE(t.LoadFromFile(write(QStringLiteral("Grid_Timing.dat"), text)));
  EXPECT_TRUE(t.FileIsColumnAligned);
  ASSERT_TRUE(planOf(7, 1));
  EXPECT_FLOAT_EQ(planOf(7)->CycleLength, 75.5);
  EXPECT_EQ(planOf(7, 1)->PlanID, QStringLiteral("PM"));
}

TEST_F(UtdfTables, MissingFilesAreReportedAndSkipped) {
  TTestPlanTable t;
  // No file name means there is nothing to import and counts as success, in contrast to a name
  // whose file does not exist.
  EXPECT_TRUE(t.LoadFromFile(QString())) << "an empty name reads nothing";
  EXPECT_TRUE(sink.asked.empty());
  const QString missing = dir.filePath(QStringLiteral("none.CSV"));
  EXPECT_FALSE(t.LoadFromFile(missing));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QStringLiteral("Cannot find the UTDF file\r\n\t\"%1\"\r\nSkipping file.").arg(missing));
  EXPECT_EQ(sink.asked[0].helpContext, kUtdfHelpContext);
  EXPECT_TRUE(UtdfIntersections().IsEmpty());
}

// A damaged line names its file, line and column; what came before it stays
// read, nothing after it is read.
TEST_F(UtdfTables, DamagedLinesAreReportedWithFileLineAndColumn) {
  struct Case {
    QByteArray text;
    const char* expected;
    int nodes;  // a line's node is made before its cells are read
  } cases[] = {
      {"Title\nIntID,PlanID,CL\n1,AM,90\n2,AM,9-0\n3,AM,90\n",
       "Invalid character \"9-0\".\r\nCannot convert to number.", 2},
      {"Title\nIntID,PlanID,CL\n1,AM,90\n2-3,AM,90\n", "Invalid character \"2-3\"", 1},
      {"Title\nIntID,PlanID,CL\n1,AM,90\n99999999999,AM,90\n", "The node ID 99999999999 is too large.", 1},
      {"Title\nIntID,PlanID,CL\n1,AM,90\n555555555555555555555555,AM,90\n", "is too large.", 1},
      {"Title\nIntID,PlanID,CL,MASTER\n1,AM,90,2\n5,AM,90,256\n", "at most 255", 2},
      {"Title\nIntID,PlanID,CL\n1,AM,90\n4,AM," + QByteArray(40000, '9') + "\n", "longer than 32768 characters", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Count and message are compared per case, so nodes and errors of the previous case have to go
    // first.
    UtdfIntersections().Clear();
    ResetGlobalErrorStore();
    const QString file = write(QStringLiteral("damaged%1.csv").arg(++n), c.text);
    TTestPlanTable t;
    EXPECT_FALSE(t.LoadFromFile(file)) << c.expected;
    const QString msg = GetGlobalPlainErrorMsg();
    EXPECT_TRUE(msg.contains(QString::fromLatin1(c.expected))) << qPrintable(msg);
    EXPECT_TRUE(msg.contains(QStringLiteral("UTDF file \"%1\", line 4.").arg(file))) << qPrintable(msg);
    EXPECT_EQ(GetGlobalErrorCode(), kUtdfDamagedFileCode);
    EXPECT_EQ(UtdfIntersections().Count(), c.nodes) << c.expected;
    EXPECT_EQ(GetUTDFIntersectionWithID(3, false), nullptr) << "nothing after the damaged line is read";
  }
  // The column is named by its label and field.
  UtdfIntersections().Clear();
  ResetGlobalErrorStore();
  // CL is the third label, so the message gives field 3; field numbers count from 1.
  TTestPlanTable t;
  t.LoadFromFile(write(QStringLiteral("col.csv"), "T\nIntID,PlanID,CL\n1,AM,1.2.3\n"));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("Column \"CL\" (field 3)")))
      << qPrintable(GetGlobalPlainErrorMsg());
}

// The missing column costs just the table it belongs to: reading resumes after the blank line and
// node 2 arrives. The load still returns true, with a warning rather than an error.
TEST_F(UtdfTables, ALabelLineWithoutTheNodeIDColumnSkipsTheTableWithAWarning) {
  TTestPlanTable t;
  const QString file =
      write(QStringLiteral("noid.csv"), "Title\nNode,PlanID,CL\n1,AM,90\n\nTitle\nIntID,PlanID,CL\n2,PM,80\n");
  EXPECT_TRUE(t.LoadFromFile(file));
  EXPECT_EQ(UtdfIntersections().Count(), 1);
  EXPECT_TRUE(planOf(2));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("has no \"IntID\" column")));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("line 2.")));
  EXPECT_EQ(GetGlobalMsgType(), mtWarning);
}

// Both tables receive the same lines and pick out their own sections by name, so neither the order
// of sections nor the order of loading matters. The node table takes [Nodes] and also [Links],
// here placed before it; [TIMEPLANS] is found in spite of its capitals.
TEST_F(UtdfTables, CombinedFileSectionsFoundAnywhereInAnyCase) {
  const QStringList lines = {
      QStringLiteral("[Network]"),
      QStringLiteral("Network Settings"),
      QStringLiteral("RecordName,Data"),
      QStringLiteral("Metric,0"),
      QString(),
      QStringLiteral("[Links]"),
      QStringLiteral("Node Data 2"),
      QStringLiteral("IntID,STREET"),
      QStringLiteral("1,\"Main St, North\""),
      QStringLiteral("2,Oak Ave"),
      QString(),
      QStringLiteral("[Foo]"),
      QStringLiteral("IntID,PlanID,CL"),
      QStringLiteral("9,XX,1"),
      QString(),
      QStringLiteral("[TIMEPLANS]"),
      QStringLiteral("Timing Plan Settings"),
      QStringLiteral("PlanID,IntID,CL,OFFSET"),
      QStringLiteral("=,=,=,="),
      QStringLiteral("AM,1,90,5"),
      QStringLiteral("AM,2,90,40"),
      QString(),
      QStringLiteral("[Nodes]"),
      QStringLiteral("Node Data"),
      QStringLiteral("INTID,NAME,X"),
      QStringLiteral("1,First & Main,100"),
      QStringLiteral("2,Second,200.5"),
      QStringLiteral("3,Third"),
  };
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  TTestPlanTable plans;
  TTestNodeTable nodes;
  ASSERT_TRUE(nodes.LoadFromNewStringList(lines, QStringLiteral("net.csv")));
  ASSERT_TRUE(plans.LoadFromNewStringList(lines, QStringLiteral("net.csv")));
  EXPECT_EQ(UtdfIntersections().Count(), 3) << "the unknown section is not read";
  EXPECT_EQ(GetUTDFIntersectionWithID(9, false), nullptr);
  const TUtdfIntersection* one = GetUTDFIntersectionWithID(1, false);
  EXPECT_EQ(one->LayoutData.Name, QStringLiteral("First & Main"));
  EXPECT_EQ(one->LayoutData.LinkData[ADNorth].StreetName, QStringLiteral("Main St, North"));
  // 200.5 in the same section would turn a separate table file metric, and 100 would then come out
  // as about 328.
  EXPECT_FLOAT_EQ(one->LayoutData.X, 100) << "the combined file never switches metric units on";
  EXPECT_FLOAT_EQ(GetUTDFIntersectionWithID(2, false)->LayoutData.X, 200.5);
  EXPECT_EQ(one->FileTableLoaded,
            TableBit(IsNodesTableLoaded) | TableBit(IsLinksTableLoaded) | TableBit(IsTimingsTableLoaded));
  ASSERT_TRUE(planOf(2));
  EXPECT_FLOAT_EQ(planOf(2)->Offset, 40);
  // The loaded bits are kept per node: node 3 has a line in [Nodes] alone, so it carries one bit
  // although the other sections were read.
  EXPECT_EQ(GetUTDFIntersectionWithID(3, false)->FileTableLoaded, TableBit(IsNodesTableLoaded));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());

  // A damaged section line is reported with its line in the file.
  QStringList damaged = lines;
  damaged[20] = QStringLiteral("AM,2,abc-,40");
  UtdfIntersections().Clear();
  EXPECT_FALSE(plans.LoadFromNewStringList(damaged, QStringLiteral("net.csv")));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("UTDF file \"net.csv\", line 21.")))
      << qPrintable(GetGlobalPlainErrorMsg());
  EXPECT_TRUE(plans.LoadFromNewStringList({}, QString()));
}

// Each case puts one number in column 2 behind an existing cell. Comma cells end in a comma;
// aligned cells are padded on the left to width 6. An override asterisk is dropped when the digits
// fill the width, as with 123456, while high precision takes ten characters regardless of the
// width.
TEST_F(UtdfTables, NumbersWrittenByTheirFlagsAndDecimals) {
  struct Case {
    bool aligned;
    TUtdfFormatFlagSet flags;
    TDecimalPointIndex decimals;
    double factor;
    double num;
    const char* cell;
  } cases[] = {
      {false, 0, DPSometimes, 0, 12.04, "12,"},
      {false, 0, DPSometimes, 0, 12.5, "12.5,"},
      {false, 0, DPSometimes, 0, -3.5, "-3.5,"},
      {false, 0, DPSometimes, 0, -3.04, "-3,"},
      // The form follows the rounded value: what prints as a whole number has no tenth.
      {false, 0, DPSometimes, 0, 25.97, "26,"},
      {false, 0, DPSometimes, 0, double(58.99998f), "59,"},
      {false, 0, DPSometimes, 0, 59.04, "59,"},
      {false, 0, DPSometimes, 0, -3.96, "-4,"},
      {false, 0, DPSometimes, 0, -0.02, "0,"},
      {false, 0, DPSometimes, 0, 70.46, "70.5,"},
      {true, 0, DPSometimes, 0, 25.97, "    26"},
      {false, 0, DPNever, 0, 12.5, "13,"},  // halves away from zero
      {false, 0, DPNever, 0, 13.5, "14,"},
      {false, 0, DPAlways, 0, 12, "12.0,"},
      // Factors read to the hundredth keep it; a tenth keeps its form.
      {false, 0, DPHundredths, 0, double(0.98f), "0.98,"},
      {false, 0, DPHundredths, 0, double(0.92f), "0.92,"},
      {false, 0, DPHundredths, 0, double(0.9f), "0.9,"},
      {false, 0, DPHundredths, 0, 1, "1.0,"},
      {false, FormatFlag(FFHighPrecision), DPNever, 0, 1.25, "1.250000000,"},
      {true, FormatFlag(FFHighPrecision), DPNever, 0, 1.25, "1.25000000"},
      {true, FormatFlag(FFHighPrecision), DPNever, 0, -1.25, "-1.2500000"},
      {false, FormatFlag(FFSuppressZeroes), DPAlways, 0, 0, ","},
      {true, FormatFlag(FFSuppressZeroes), DPAlways, 0, 0, "      "},
      {false, FormatFlag(FFSuppressZeroes), DPAlways, 0, 2, "2.0,"},
      {true, 0, DPNever, 0, 42, "    42"},
      {true, FormatFlag(FFOverridden), DPNever, 0, 42, "   *42"},
      {true, FormatFlag(FFOverridden), DPNever, 0, 123456, "123456"},
      {false, FormatFlag(FFOverridden), DPNever, 0, 42, "*42,"},
      {false, 0, DPNever, 0, kUtdfNoValue, ""},
      {false, 0, DPAlways, 0.3048, 100, "30.5,"},
  };
  // Needed for the last case: with metric units on, 100 times the factor 0.3048 is 30.48, written
  // as 30.5. A factor of 0 leaves the number unconverted, so the other cases are not affected.
  UtdfState().UtdfMetricUnits = true;
  for (const Case& c : cases) {
    TTestPlanTable t;
    t.FileIsColumnAligned = c.aligned;
    TUTDFColumnRecord col;
    col.ColNumber = 2;
    col.ColWidth = 6;
    QStringList cells = {QStringLiteral("a")};
    t.PutNumberInStringList(cells, col, c.factor, c.flags, c.decimals, c.num);
    // An empty expectation means no cell is added at all. That differs from a suppressed zero,
    // which still writes its comma or blanks and so keeps later columns in place.
    if (*c.cell == 0) {
      EXPECT_EQ(cells.size(), 1) << c.num;
      continue;
    }
    ASSERT_EQ(cells.size(), 2) << c.num;
    EXPECT_EQ(cells[0], QStringLiteral("a"));
    EXPECT_EQ(cells[1], QString::fromLatin1(c.cell)) << c.num << (c.aligned ? " aligned" : " comma");
  }
}

// Phase lists take one character per phase, with letters from 10 upwards: 10 is A and 34 is Y.
// Trailing zeros are dropped but inner ones stay, since they hold a position: {1, 0, 2, 0} becomes
// 102. An empty list is written as 0.
TEST_F(UtdfTables, TextsPhaseListsAndColumnScopes) {
  TTestPlanTable t;
  TUTDFColumnRecord col;
  col.ColNumber = 1;
  col.ColWidth = 5;
  struct Case {
    bool aligned;
    int number;
    TSignIndex sign;
    TPackedByteArray bytes;
    const char* cell;
  } lists[] = {
      {false, 1, SINoSign, {2, 6, 0, 0}, "26,"},    {false, 1, SINoSign, {0, 0, 0, 0}, "0,"},
      {false, 1, SINegative, {1, 4, 0, 0}, "-14,"}, {false, 1, SIPositive, {0, 0, 0, 0}, "+0,"},
      {false, 1, SINoSign, {1, 0, 2, 0}, "102,"},   {false, 1, SINoSign, {10, 34, 0, 0}, "AY,"},
      {true, 2, SINoSign, {2, 6, 0, 0}, "   26"},
  };
  for (const Case& c : lists) {
    t.FileIsColumnAligned = c.aligned;
    col.ColNumber = c.number;
    QStringList cells;
    t.PutByteArrayInStringList(cells, col, c.sign, c.bytes);
    EXPECT_EQ(cells.last(), QString::fromLatin1(c.cell));
    // What is written reads back as it was.
    TUtdfDataLineStringList line;
    // Just the last cell is handed over, without its padding, so it is read as column 1 even where
    // it was written as column 2.
    line.SetAsString(cells.last().trimmed());
    TPackedByteArray back{};
    TSignIndex sign = SINoSign;
    TUTDFColumnRecord first;
    first.ColNumber = 1;
    line.GetByteArrayFromColumn(first, back, sign);
    EXPECT_EQ(back, c.bytes) << c.cell;
  }
  // Texts: comma cells end in a comma; aligned ones are right-aligned except in column 1.
  t.FileIsColumnAligned = true;
  QStringList cells;
  col.ColNumber = 1;
  t.PutStringInStringList(cells, col, QStringLiteral("AM"));
  // Jumping from column 1 to 3 must fill the gap: the column number decides the position in the
  // list, and column 2 becomes an empty entry.
  col.ColNumber = 3;
  t.PutStringInStringList(cells, col, QStringLiteral("PM"));
  EXPECT_EQ(cells, (QStringList{"AM   ", "", "   PM"}));
  t.FileIsColumnAligned = false;
  t.PutStringInStringList(cells, col, QStringLiteral("X"));
  EXPECT_EQ(cells[2], QStringLiteral("X,"));
  // Scopes follow the flavour.
  TUTDFColumnRecord only2006 = col, only21 = col;
  only2006.ColumnScope = CSUtdf2006Only;
  only21.ColumnScope = CSUtdf2_1Only;
  // A column whose scope belongs to the other flavour adds nothing to the list, not even an empty
  // cell. The 2006 scope goes with the combined file, the 2.1 scope with separate files.
  for (uint8_t flavor : {kUtdfSeparateFiles, kUtdfCombinedFile}) {
    UtdfState().UtdfFileFlavor = flavor;
    QStringList c1, c2;
    t.PutStringInStringList(c1, only2006, QStringLiteral("x"));
    t.PutStringInStringList(c2, only21, QStringLiteral("x"));
    EXPECT_EQ(c1.isEmpty(), flavor == kUtdfSeparateFiles);
    EXPECT_EQ(c2.isEmpty(), flavor == kUtdfCombinedFile);
  }
}

namespace {

// Two nodes with one AM plan each, shared by the writer tests. The cycle length is left at 0 in
// both, which gives the writers an empty column, and the lead phases and the master value are set
// on node 1 alone, which gives them partly filled ones.
void twoNodes() {
  TUtdfIntersection* a = GetUTDFIntersectionWithID(1, true);
  a->TimingPlan.emplace_back();
  a->TimingPlan[0].PlanID = QStringLiteral("AM");
  a->TimingPlan[0].Offset = 5;
  a->TimingPlan[0].LeadingPhases = {1, 2, 0, 0};
  a->TimingPlan[0].Master = 1;
  TUtdfIntersection* b = GetUTDFIntersectionWithID(2, true);
  b->TimingPlan.emplace_back();
  b->TimingPlan[0].PlanID = QStringLiteral("AM");
  b->TimingPlan[0].Offset = 7.5;
}

}  // namespace

// CL has no value in either plan, so the combined writer leaves it out, label included. LEAD and
// MASTER stay because node 1 fills them. The separate writer keeps CL as an empty cell,
// "AM,1,,5.0,12", and has no MASTER column. Commas at the end of a line are trimmed.
TEST_F(UtdfTables, CombinedWriterPrunesEmptyColumnsSeparateWriterKeepsThem) {
  twoNodes();
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  TTestPlanTable t;
  // A list that already has content gets a blank line before the new section; the empty list
  // further down does not.
  QStringList combined = {QStringLiteral("[Network]")};
  t.SaveTableToNewStringList(combined);
  EXPECT_EQ(combined, (QStringList{"[Network]", "", "[Timeplans]", "Timing Plan Settings",
                                   "PlanID,IntID,OFFSET,LEAD,MASTER", "AM,1,5.0,12,1", "AM,2,7.5,0"}));

  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  QStringList separate;
  t.SaveTableToStringList(separate);
  EXPECT_EQ(separate,
            (QStringList{"Timing Plan Settings", "PlanID,IntID,CL,OFFSET,LEAD", "AM,1,,5.0,12", "AM,2,,7.5,0"}));

  // A section without data lines keeps its columns.
  UtdfIntersections().Clear();
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  QStringList empty;
  t.SaveTableToNewStringList(empty);
  EXPECT_EQ(empty, (QStringList{"[Timeplans]", "Timing Plan Settings", "PlanID,IntID,CL,OFFSET,LEAD,MASTER"}));
}

// The two texts are treated differently: the comma in the node name is replaced by a semicolon, so
// the name comes back changed, while the street name is quoted with its inner quotes doubled and
// comes back exactly.
TEST_F(UtdfTables, CombinedWriterQuotesAndReadsBackBothSections) {
  TUtdfIntersection* a = GetUTDFIntersectionWithID(4, true);
  a->LayoutData.Name = QStringLiteral("Main, North");
  a->LayoutData.X = 1234.5f;
  a->LayoutData.LinkData[ADNorth].StreetName = QStringLiteral("Elm \"Old\" Rd");
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  TTestNodeTable t;
  QStringList lines;
  t.SaveTableToNewStringList(lines);
  EXPECT_EQ(lines, (QStringList{"[Nodes]", "Node Data", "IntID,NAME,X", "4,Main; North,1234.5", "", "[Links]",
                                "Node Data 2", "IntID,STREET", "4,\"Elm \"\"Old\"\" Rd\""}));
  UtdfIntersections().Clear();
  ASSERT_TRUE(t.LoadFromNewStringList(lines));
  const TUtdfIntersection* back = GetUTDFIntersectionWithID(4, false);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->LayoutData.Name, QStringLiteral("Main; North"));
  EXPECT_FLOAT_EQ(back->LayoutData.X, 1234.5f);
  EXPECT_EQ(back->LayoutData.LinkData[ADNorth].StreetName, QStringLiteral("Elm \"Old\" Rd"));
}

// The .Dat name selects the aligned form. The timing lock of node 1 is written as an asterisk
// before its offset, "*5.0", and must return as a lock. The cycle length of node 2 is 0, is
// written as blanks and reads back as 0.
TEST_F(UtdfTables, AlignedFilesWrittenAndReadBack) {
  twoNodes();
  GetUTDFIntersectionWithID(1, false)->TimingPlan[0].CycleLength = 96.5;
  GetUTDFIntersectionWithID(1, false)->TimingPlan[0].LockTimings = 1;
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  TTestPlanTable t;
  bool warn = true;
  const QString file = dir.filePath(QStringLiteral("Net_Timing.Dat"));
  ASSERT_TRUE(t.SaveToFile(file, warn));
  EXPECT_TRUE(t.FileIsColumnAligned);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Compared byte for byte, so the CR LF line ends and the padding are part of the expected
  // result.
  EXPECT_EQ(f.readAll().toStdString(), std::string("Timing Plan Settings\r\n"
                                                   "PlanID   IntID    CL  OFFSET  LEAD\r\n"
                                                   "AM           1  96.5    *5.0    12\r\n"
                                                   "AM           2           7.5     0\r\n"));
  UtdfIntersections().Clear();
  // A new table object, so the columns have to be measured from the file's label line and cannot
  // be left over from writing.
  TTestPlanTable reader;
  ASSERT_TRUE(reader.LoadFromFile(file));
  ASSERT_TRUE(planOf(1) && planOf(2));
  EXPECT_FLOAT_EQ(planOf(1)->CycleLength, 96.5);
  EXPECT_FLOAT_EQ(planOf(1)->Offset, 5);
  EXPECT_EQ(planOf(1)->LockTimings, 1);
  EXPECT_EQ(planOf(1)->LeadingPhases, (TPackedByteArray{1, 2, 0, 0}));
  EXPECT_FLOAT_EQ(planOf(2)->Offset, 7.5);
  EXPECT_FLOAT_EQ(planOf(2)->CycleLength, 0);
}

// Each case scripts the answers for five existing files. In the third, yes, no and yes-to-all
// answer three questions: file 2 keeps its content, and files 4 and 5 are overwritten without
// being asked about.
TEST_F(UtdfTables, OverwriteQuestionYesToAllAndNo) {
  twoNodes();
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  struct Case {
    std::deque<int> answers;
    size_t questions;
    std::vector<bool> overwritten;
  } cases[] = {
      {{mrYesToAll}, 1, {true, true, true, true, true}},
      {{mrNo, mrYes, mrYes, mrYes, mrYes}, 5, {false, true, true, true, true}},
      {{mrYes, mrNo, mrYesToAll}, 3, {true, false, true, true, true}},
  };
  int run = 0;
  for (const Case& c : cases) {
    ++run;
    sink.asked.clear();
    sink.answers = c.answers;
    QStringList files;
    // The run number in the name gives every case its own files, all starting as "old"; any other
    // content afterwards means the file was overwritten.
    for (int i = 0; i < 5; ++i) files << write(QStringLiteral("run%1_%2.CSV").arg(run).arg(i), "old");
    TTestPlanTable t;
    // The table and this flag both live through the five saves, so that a yes-to-all given for one
    // file still holds for the next.
    bool warn = true;
    for (const QString& file : files) t.SaveToFile(file, warn);
    EXPECT_EQ(sink.asked.size(), c.questions) << run;
    ASSERT_FALSE(sink.asked.empty());
    EXPECT_EQ(sink.asked[0].text,
              QStringLiteral("The UTDF file\r\n\t\"%1\"\r\nalready exists.\r\nOverwrite existing file?").arg(files[0]));
    EXPECT_EQ(sink.asked[0].buttons, btn(mbYes) | btn(mbNo) | btn(mbYesToAll) | btn(mbHelp));
    EXPECT_EQ(sink.asked[0].helpContext, kUtdfHelpContext);
    for (int i = 0; i < 5; ++i) {
      QFile f(files[i]);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_EQ(f.readAll() != "old", bool(c.overwritten[size_t(i)])) << run << "/" << i;
    }
  }
  // No question without the warning, nor for a new file.
  sink.asked.clear();
  TTestPlanTable t;
  bool warn = false;
  EXPECT_TRUE(t.SaveToFile(write(QStringLiteral("quiet.CSV"), "old"), warn));
  warn = true;
  EXPECT_TRUE(t.SaveToFile(dir.filePath(QStringLiteral("new.CSV")), warn));
  EXPECT_TRUE(sink.asked.empty());
  // Saving without a name fails, whereas loading without a name succeeds.
  EXPECT_FALSE(t.SaveToFile(QString(), warn));
}

// The format sets the order of day, month and year, but "2018-03-15" is read year first under
// M/d/yyyy too. Slashes and hyphens separate, dots do not. Dates that do not exist, such as 2/30,
// and texts with four parts give the default.
TEST_F(UtdfTables, DatesReadAgainstTheShortDateFormat) {
  // The fixed clock makes "3/15" resolve to 2026 on whatever day the test runs.
  ScopedClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0)));
  struct Case {
    const char* format;
    const char* text;
    int year, month, day;  // 0: the default
  } cases[] = {
      {"M/d/yyyy", "3/15/2018", 2018, 3, 15}, {"M/d/yyyy", "2018-03-15", 2018, 3, 15},
      {"M/d/yyyy", "3/15/18", 2018, 3, 15},   {"M/d/yyyy", "3-15-80", 1980, 3, 15},
      {"d/M/yyyy", "15/3/2018", 2018, 3, 15}, {"yyyy/M/d", "2018/3/15", 2018, 3, 15},
      {"M/d/yyyy", "15.03.2018", 0, 0, 0},    {"M/d/yyyy", "garbage", 0, 0, 0},
      {"M/d/yyyy", "2/30/2018", 0, 0, 0},     {"M/d/yyyy", "1/2/3/4", 0, 0, 0},
      {"M/d/yyyy", "3/15", 2026, 3, 15},      {"M/d/yyyy", "123456789/1/1", 0, 0, 0},
  };
  const TDateTime fallback = EncodeDate(2000, 1, 1);
  for (const Case& c : cases) {
    TTestPlanTable t;
    t.FormatSettings.ShortDateFormat = QString::fromLatin1(c.format);
    t.FormatSettings.DateSeparator = u'/';
    TDateTime date = 0;
    bool shown = false;
    ResetGlobalErrorStore();
    t.GetDateFromLabel(QString::fromLatin1(c.text), date, shown, fallback);
    if (c.year == 0) {
      EXPECT_EQ(date, fallback) << c.text;
      EXPECT_TRUE(shown) << c.text;
    } else {
      EXPECT_EQ(date, EncodeDate(c.year, c.month, c.day)) << c.text;
      EXPECT_FALSE(shown) << c.text;
    }
  }
  // One message per table: every bad date is recorded, the first is shown.
  sink.asked.clear();
  sink.notified.clear();
  ResetGlobalErrorStore();
  SetDisplayErrorMsgDlg(true);
  TTestPlanTable t;
  TDateTime date = 0;
  // Passed on from one call to the next: the first bad date sets it, and the second is then
  // recorded without being shown.
  bool shown = false;
  t.GetDateFromLabel(QStringLiteral("bad"), date, shown, fallback);
  t.GetDateFromLabel(QStringLiteral("worse"), date, shown, fallback);
  // The sum is checked because a message can reach the sink as a question or as a notice.
  EXPECT_EQ(sink.asked.size() + sink.notified.size(), 1u);
  EXPECT_EQ(GetGlobalErrorCode(), kUtdfDateErrorCode);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("'worse' is not a valid date")));
}

// With neither file present the .Dat name is proposed; with one present, that one. When both exist
// the .Dat is chosen unless it is older than the .CSV.
TEST_F(UtdfTables, DefaultFileNamesByExistenceAndAge) {
  TTestPlanTable t;
  const QString base = dir.filePath(QStringLiteral("Main.csv"));
  const QString csv = dir.filePath(QStringLiteral("Main_Timing.CSV"));
  const QString dat = dir.filePath(QStringLiteral("Main_Timing.Dat"));
  EXPECT_EQ(t.ChooseUtdfFileName(base), dat);
  write(QStringLiteral("Main_Timing.CSV"), "x");
  EXPECT_EQ(t.ChooseUtdfFileName(base), csv);
  write(QStringLiteral("Main_Timing.Dat"), "x");
  // Read once, so that both files can be given exactly the same time for the tie.
  const QDateTime now = QDateTime::currentDateTime();
  // The file must be open for its time to be set. A failed ASSERT leaves just this lambda, not the
  // test.
  auto touch = [](const QString& path, const QDateTime& when) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
  };
  touch(csv, now);
  touch(dat, now.addSecs(-60));
  EXPECT_EQ(t.ChooseUtdfFileName(base), csv) << "an older .Dat loses";
  touch(dat, now);
  EXPECT_EQ(t.ChooseUtdfFileName(base), dat) << "a .Dat as new wins";
  TUTDFFileConfiguration names;
  EXPECT_EQ(t.SetFileName(base, names), dat);
  EXPECT_EQ(GetUTDFFileName(names.TimingsTableFileName), dat);
  // A stored name takes precedence: the different base path has no effect once SetFileName has
  // filled the configuration.
  EXPECT_EQ(t.GetFileName(QStringLiteral("/elsewhere/Other.csv"), names), dat);
}

// A lane label loses a B in third place when another letter follows: NEBT becomes NET and even
// XYBZ becomes XYZ, while EBB ends with its B and stays. Labels of three letters or fewer are
// unchanged.
TEST_F(UtdfTables, SmallHelpers) {
  struct Label {
    const char* in;
    const char* out;
  } labels[] = {{"NEBT", "NET"}, {"NBT", "NBT"}, {"SWBL", "SWL"}, {"NB", "NB"}, {"EBB", "EBB"}, {"XYBZ", "XYZ"}};
  for (const Label& l : labels) {
    QString s = QString::fromLatin1(l.in);
    AdjustLaneLabel(s);
    EXPECT_EQ(s, QString::fromLatin1(l.out)) << l.in;
  }
  // Positions count from 1, and blanks before the number are skipped: position 7 is the space
  // before 15. A letter at the start, or a position past the end, gives 0.
  EXPECT_EQ(GetIntegerStartingAtPos(QStringLiteral("Count: 15 min"), 7), 15);
  EXPECT_EQ(GetIntegerStartingAtPos(QStringLiteral("Count: 15 min"), 1), 0);
  EXPECT_EQ(GetIntegerStartingAtPos(QStringLiteral("x  42"), 2), 42);
  EXPECT_EQ(GetIntegerStartingAtPos(QStringLiteral("7"), 9), 0);
  // Too large a number is capped at the largest 32-bit int instead of wrapping around.
  EXPECT_EQ(GetIntegerStartingAtPos(QStringLiteral("99999999999999"), 1), 2147483647);

  QStringList lines = {"", "x", "", " ", "y"};
  // The cursor into the lines, moved on by each call. A line holding a space is not blank to this
  // function, and the text is emptied when the lines run out.
  qsizetype i = 0;
  QString line;
  QStringList seen;
  while (GetNextNonBlankLine(lines, i, line)) seen << line;
  EXPECT_EQ(seen, (QStringList{"x", " ", "y"}));
  EXPECT_TRUE(line.isEmpty());

  EXPECT_EQ(GetMaximumNumberOfPhases(), 0);
  TUtdfIntersection* n = GetUTDFIntersectionWithID(1, true);
  // A node without any timing plan still counts for four phases; a longer split list raises the
  // maximum to its size.
  EXPECT_EQ(GetMaximumNumberOfPhases(), 4);
  n->TimingPlan.emplace_back();
  n->TimingPlan[0].Split.resize(9);
  EXPECT_EQ(GetMaximumNumberOfPhases(), 9);
}

// A lane group's column survives if some node has lanes or a counted volume for it. Northbound
// through is kept by its 2 lanes and westbound right by its volume of 12 alone; the other two lose
// their column number.
TEST_F(UtdfTables, ColumnsOfUnusedLaneGroupsAreNotWritten) {
  TTestPlanTable t;
  auto addLaneColumn = [&t](ApproachDirectionIndex d, ApproachLaneGroupIndex g) {
    TUTDFColumnRecord c;
    c.ColLabel = QString::fromLatin1(UtdfDirectionLabels[d]) + QString::number(int(g));
    c.ValidDirectionAndLane = true;
    c.ApproachDirection = d;
    c.ApproachLaneGroup = g;
    t.UTDFColumns.push_back(c);
    // Gives an index and not a reference, because the next push_back may move the records.
    return int(t.UTDFColumns.size()) - 1;
  };
  const int nt = addLaneColumn(ADNorth, ALThrough);
  const int nl = addLaneColumn(ADNorth, ALLeftTurn);
  const int et = addLaneColumn(ADEast, ALThrough);
  const int wr = addLaneColumn(ADWest, ALRightTurn);
  // Run after the columns are added, since suppression shows as a number falling back to 0 and
  // they need one first.
  t.MapUTDFColumnsFromDefault(0);
  EXPECT_EQ(t.GetUTDFColumnWith(ADNorth, ALLeftTurn), nl);
  // A lane group without a column gives the size of the column list, so callers must compare with
  // it before indexing.
  EXPECT_EQ(t.GetUTDFColumnWith(ADSouth, ALLeftTurn), int(t.UTDFColumns.size()));
  TUtdfIntersection* n = GetUTDFIntersectionWithID(1, true);
  n->LaneData[ALThrough][ADNorth].Lanes = 2;
  n->VolumeData.emplace_back();
  n->VolumeData[0].Volume[ALRightTurn][ADWest] = 12;
  t.SuppressUTDFColumnsWithNoLaneGroups();
  EXPECT_GT(t.UTDFColumns[size_t(nt)].ColNumber, 0);
  EXPECT_EQ(t.UTDFColumns[size_t(nl)].ColNumber, 0);
  EXPECT_EQ(t.UTDFColumns[size_t(et)].ColNumber, 0);
  EXPECT_GT(t.UTDFColumns[size_t(wr)].ColNumber, 0) << "counted volume";
  // Columns not tied to a direction and lane are left alone, whatever the nodes contain.
  EXPECT_EQ(t.UTDFColumns[0].ColNumber, 2) << "the node ID stays";
}

// Without a byte order mark the bytes are taken as Windows-1252, where the euro sign is 0x80; a
// character it lacks is written as a question mark.
TEST_F(UtdfTables, TextFilesInTheWindowsCodePageOrByByteOrderMark) {
  const QString text = QStringLiteral("Caf\u00e9 \u20ac \u201cq\u201d");
  const QByteArray bytes = EncodeWindows1252(text);
  EXPECT_EQ(bytes, QByteArray("Caf\xE9 \x80 \x93q\x94"));
  EXPECT_EQ(DecodeWindows1252(bytes), text);
  EXPECT_EQ(EncodeWindows1252(QStringLiteral("\u4e2d")), QByteArray("?"));
  EXPECT_EQ(DecodeUtdfText("\xEF\xBB\xBF" + text.toUtf8()), text);
  QByteArray utf16("\xFF\xFE", 2);
  // Low byte first, to agree with the FF FE mark put in front.
  for (QChar c : text) utf16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
  EXPECT_EQ(DecodeUtdfText(utf16), text);
  // CR LF, a lone LF and a lone CR each end one line, so "d\r\n\r\ne" holds one empty line. A
  // break at the very end adds no empty line.
  EXPECT_EQ(SplitUtdfLines(QStringLiteral("a\r\nb\nc\rd\r\n\r\ne")), (QStringList{"a", "b", "c", "d", "", "e"}));
  EXPECT_EQ(SplitUtdfLines(QStringLiteral("a\n")), (QStringList{"a"}));
  QStringList lines;
  QString error;
  EXPECT_FALSE(ReadUtdfTextFile(dir.filePath(QStringLiteral("none")), lines, error));
  EXPECT_FALSE(error.isEmpty());
}

// Known names match in any case and with trailing commas, and blanks around a heading are ignored.
// "[", "[]" and brackets inside other text are not headings. The result holds list indexes, 6 and
// 8, while the messages give file lines, 7 and 9.
TEST_F(UtdfTables, UnknownSectionsOfACombinedFileAreNamed) {
  const QStringList lines = {"[Network]", "Metric,0", "",   "[Timeplans],,",  "x", "", "[Foo]", "[nodes]",
                             " [Bar] ",   "[",        "[]", "Not [a] section"};
  const std::vector<qsizetype> unknown = ReportUnknownUtdfSections(
      lines, {QStringLiteral("[Network]"), QStringLiteral("[Timeplans]"), QStringLiteral("[Nodes]")},
      QStringLiteral("net.csv"));
  EXPECT_EQ(unknown, (std::vector<qsizetype>{6, 8}));
  const QString msg = GetGlobalPlainErrorMsg();
  EXPECT_TRUE(msg.contains(QStringLiteral("The section [Foo] is not read.\r\nUTDF file \"net.csv\", line 7.")))
      << qPrintable(msg);
  EXPECT_TRUE(msg.contains(QStringLiteral("The section [Bar] is not read.\r\nUTDF file \"net.csv\", line 9.")));
  EXPECT_EQ(GetGlobalMsgType(), mtWarning);
}

// Separate table files: a decimal distance anywhere makes the whole table
// (and, scanned first, the whole import) metric.
TEST_F(UtdfTables, MetricUnitsApplyToTheWholeTable) {
  // Set by hand because a decimal distance switches to metric for separate files, not for the
  // combined one.
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  const QString feet = write(QStringLiteral("feet.csv"), "Nodes\nIntID,NAME,X\n1,A,30\n2,B,40\n");
  const QString metres = write(QStringLiteral("metres.csv"), "Nodes\nIntID,NAME,X\n3,C,30\n4,D,30.5\n5,E,40\n");
  TTestNodeTable t;
  ASSERT_TRUE(t.LoadFromFile(feet));
  EXPECT_FALSE(UtdfState().UtdfMetricUnits);
  EXPECT_FLOAT_EQ(GetUTDFIntersectionWithID(1, false)->LayoutData.X, 30);
  ASSERT_TRUE(t.LoadFromFile(metres));
  EXPECT_TRUE(UtdfState().UtdfMetricUnits);
  // Node 3 has a whole number and stands before the 30.5 that reveals the units, yet it is
  // converted: 30 / 0.3048 is about 98.43 feet. The table is therefore scanned before its lines
  // are stored.
  EXPECT_FLOAT_EQ(GetUTDFIntersectionWithID(3, false)->LayoutData.X, float(30 / 0.3048));
  EXPECT_FLOAT_EQ(GetUTDFIntersectionWithID(4, false)->LayoutData.X, float(30.5 / 0.3048));
  EXPECT_FLOAT_EQ(GetUTDFIntersectionWithID(5, false)->LayoutData.X, float(40 / 0.3048));
  EXPECT_EQ(UtdfIntersections().Count(), 5) << "the scan creates no nodes";

  // Scanning every file first converts the earlier file too.
  UtdfIntersections().Clear();
  // The metric flag set by the loads above has to be cleared, or the scan of the feet file would
  // start with it on. The flavour is set again after the reset.
  ResetUtdfState();
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  EXPECT_FALSE(t.ScanFileForMetricUnits(feet));
  EXPECT_TRUE(t.ScanFileForMetricUnits(metres));
  EXPECT_TRUE(UtdfIntersections().IsEmpty());
  // The same file gave 30 above. Now the flag from the scan is already on, so its whole numbers
  // are taken as metres.
  ASSERT_TRUE(t.LoadFromFile(feet));
  EXPECT_FLOAT_EQ(GetUTDFIntersectionWithID(1, false)->LayoutData.X, float(30 / 0.3048));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty());
}
