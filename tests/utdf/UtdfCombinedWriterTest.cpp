// The combined file's tables lose their empty columns without splitting every
// line into fresh strings: the writer against the full computation (each
// line split into its fields, the empty columns removed, every field quoted
// and joined again), on tables of lines and on whole exports.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "model/LinkIntersections.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfDataLine.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfLanesTable.h"
#include "utdf/UtdfLayoutTable.h"
#include "utdf/UtdfPhasingsTable.h"
#include "utdf/UtdfText.h"
#include "utdf/UtdfTimingsTable.h"

namespace {

// The full computation, from the label line Lines[Label] to the end.
void dropEmptyColumnsInFull(QStringList& Lines, qsizetype Label) {
  std::vector<QStringList> rows;
  // The rows are split into copies before any line changes, and row r later goes back to line
  // Label + 1 + r, so the number of lines stays the same even where a row loses fields.
  for (qsizetype i = Label + 1; i < Lines.size(); ++i) rows.push_back(SplitUtdfCommaLine(Lines.at(i)));
  QStringList labels = SplitUtdfCommaLine(Lines.at(Label));
  // Without data lines no column is judged empty: the label "IntID,A,,B," keeps all its columns
  // and is only quoted and joined again.
  if (!rows.empty()) {
    qsizetype width = labels.size();
    // The widest line sets the width, label or data, so a value beyond the last label still marks
    // its column as used.
    for (const QStringList& r : rows) width = std::max(width, r.size());
    std::vector<bool> used(size_t(width), false);
    for (const QStringList& r : rows)
      for (qsizetype f = 0; f < r.size(); ++f)
        if (!r.at(f).trimmed().isEmpty()) used[size_t(f)] = true;
    // From right to left, so that removing a field leaves the indexes still to be visited valid.
    // For "IntID,A,B,C,D" over "1,,3, ," and "2,,5,  ,", columns 4, 3 and 1 go in that order,
    // which leaves "IntID,B", "1,3" and "2,5". Lines shorter than f have nothing to remove there.
    for (qsizetype f = width - 1; f >= 0; --f) {
      if (used[size_t(f)]) continue;
      if (f < labels.size()) labels.removeAt(f);
      for (QStringList& r : rows)
        if (f < r.size()) r.removeAt(f);
    }
  }
  const auto joinQuoted = [](const QStringList& fields) {
    QStringList quoted;
    for (const QString& f : fields) quoted.append(QuoteUtdfField(f));
    return quoted.join(u',');
  };
  Lines[Label] = joinQuoted(labels);
  // Each row is written back even if no column was dropped, so its quoting is the one
  // QuoteUtdfField gives and not the one it was read with.
  for (size_t r = 0; r < rows.size(); ++r) Lines[Label + 1 + qsizetype(r)] = joinQuoted(rows[r]);
}

// A whole section writer in full: every line built, then pruned, then the
// trailing commas and the lines they leave empty gone.
void writeTableInFull(TUtdfBasicTable& t, QStringList& Lines) {
  // A table may hold several sections, numbered from 0; the first empty start string ends them.
  for (int k = 0;; ++k) {
    const QString start = t.GetTableStartString(k);
    if (start.isEmpty()) break;
    if (!Lines.isEmpty()) Lines.append(QString());
    Lines.append(start);
    t.FileIsColumnAligned = false;
    // The columns are mapped for section k before its header, labels and rows are asked for, since
    // the same table object goes through all its sections in turn.
    t.MapUTDFColumnsFromDefault(k);
    Lines.append(t.GetHeader(k));
    // Taken just before the label line is appended, so it is that line's index; the start string
    // and header above it are neither pruned nor trimmed.
    const qsizetype label = Lines.size();
    Lines.append(t.GetColumnLabelLine());
    for (const auto& node : UtdfIntersections()) t.SaveToStringList(Lines, node.get(), k);
    dropEmptyColumnsInFull(Lines, label);
    // Trimming comes after the columns are dropped, since a column used in one row leaves the
    // others ending in a comma: "1,," becomes "1," and then "1". Going backwards keeps the indexes
    // valid when an emptied line is removed.
    for (qsizetype i = Lines.size() - 1; i >= label; --i) {
      while (Lines[i].endsWith(u',')) Lines[i].chop(1);
      if (Lines[i].isEmpty()) Lines.removeAt(i);
    }
  }
}

class UtdfCombinedWriter : public UtdfExchangeTest {};

}  // namespace

// Works on bare lines and needs no network, hence a plain TEST; its suite name differs from the
// fixture's because GoogleTest fails a suite that mixes TEST and TEST_F.
TEST(UtdfCombinedWriterLines, DropsTheColumnsTheFullComputationDrops) {
  struct Case {
    const char* name;
    QStringList lines;  // the label line first
  };
  const std::vector<Case> cases = {
      {"nothing to drop", {"IntID,A,B", "1,2,3", "2,4,5"}},
      {"empty and blank columns", {"IntID,A,B,C,D", "1,,3, ,", "2,,5,  ,"}},
      {"a column used in one line only", {"IntID,A,B", "1,,", "2,7,", "3,,"}},
      {"label longer than the data lines", {"IntID,A,B,C", "1,2", "2,3"}},
      {"data lines longer than the label", {"IntID,A", "1,2,,4", "2,3,,"}},
      {"no data lines", {"IntID,A,,B,"}},
      {"an empty data line", {"IntID,A,B", "1,,2", "", "3,,4"}},
      {"leading empty fields", {"PlanID,IntID,CL", ",1,", ",2,90"}},
      {"quoted fields with commas and quotes",
       {"IntID,NAME,,X", "4,\"Main, North\",,12", "5,\"Elm \"\"Old\"\" Rd\",,", "6,plain,,7"}},
      {"a quote inside a field and text after a closing quote",
       {"IntID,NAME,B", "1,Say \"hi\",", "2,\"Old\" Rd,", "3,\"unclosed,"}},
      {"a quoted label", {"IntID,\"A,B\",C", "1,,2"}},
      {"only the label is quoted", {"IntID,\"Q\"\"\",C", "1,5,", "2,6,"}},
      {"a blank quoted field", {"IntID,A,B", "1,\" \",2", "2,,3"}},
      {"tabs count as blank", {"IntID,A,B", "1,\t,2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // After lines of an earlier section, which stay as they are.
    QStringList fast = {"[Earlier]", "x,,y"};
    const qsizetype label = fast.size();
    fast += c.lines;
    // Copied before the writer runs, since both functions change their list in place. The label
    // sits at index 2 here, so a function that took it to be 0 would alter the earlier section and
    // fail the comparison.
    QStringList full = fast;
    DropUtdfColumnsWithoutValues(fast, label);
    dropEmptyColumnsInFull(full, label);
    EXPECT_EQ(fast, full);
  }
}

TEST_F(UtdfCombinedWriter, EveryTableWritesWhatTheFullComputationWrites) {
  struct Network {
    const char* name;
    void (*build)();
  };
  const std::vector<Network> networks = {
      {"the sample", [] { samplenet::BuildSampleNetwork(); }},
      {"generated arteries, two plans", [] { samplenet::BuildGeneratedNetwork(3, 6, 2); }},
      {"generated arteries linked by ID",
       [] {
         samplenet::BuildGeneratedNetwork(4, 5, 1);
         LinkIntersectionsWithCommonID();
       }},
      {"names with quotes, commas and blanks",
       [] {
         samplenet::BuildGeneratedNetwork(0, 0, 1);
         TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("\"Old\" Road, East"), East);
         const char* names[] = {"\"Quoted\" & 1st", "Elm, \"North\"", " ", "Main \"\"St\"\""};
         int32_t id = 1;
         for (const char* n : names) {
           TIntersectionParameters& p = samplenet::AddIntersection(route, QString::fromUtf8(n), id++, 700, 35, 35);
           samplenet::SetPhasing(p, 0, 10, 45, 12);
         }
       }},
  };
  for (const Network& n : networks) {
    SCOPED_TRACE(n.name);
    // Each network starts from an empty world, so nodes and plans of the one before do not carry
    // over.
    resetWorld();
    n.build();
    QStringList written;
    // The export comes first because the full computation below walks the node list as the export
    // leaves it.
    ASSERT_TRUE(SaveNewUTDFToStrings(written)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_GT(UtdfIntersections().Count(), 0);

    // The same nodes and state, each table written in full.
    QStringList full;
    // Units, layout, lanes, timings, phasings: the lines are compared by index, so the sections
    // have to come in the export's own order.
    WriteUnitsOfMeasure(full);
    TUtdfLayoutTable layout;
    TUtdfLanesTable lanes;
    TUtdfTimingsTable timings;
    TUtdfPhasingsTable phasings;
    for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&layout, &lanes, &timings, &phasings})
      writeTableInFull(*t, full);
    // Stops at unequal sizes, which also keeps full.at(i) in range below.
    ASSERT_EQ(written.size(), full.size());
    for (qsizetype i = 0; i < written.size(); ++i) ASSERT_EQ(written.at(i), full.at(i)) << "line " << i + 1;
  }
}

// The bytes of the file, in memory and on disk, against the lines of the
// full computation each encoded and ended, on networks of the shapes that
// meet the writer's short cuts: quotes and commas in names, columns without
// values, turn-only approaches, fractional cycles, several plans with the
// current one not the first, external nodes at the open ends.
TEST_F(UtdfCombinedWriter, TheFileIsTheFullComputationsLinesInWindows1252) {
  struct Network {
    const char* name;
    void (*build)();
  };
  const std::vector<Network> networks = {
      {"quotes, commas and signs outside the code page in names",
       [] {
         samplenet::BuildGeneratedNetwork(0, 0, 1);
         TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("\"Old\" Road, East \u20ac"), East);
         const char* names[] = {"\"Quoted\", 1st", "Caf\u00e9 \u4e2d", "Elm,,\"North\"\"\""};
         int32_t id = 10;
         for (const char* n : names) {
           TIntersectionParameters& p = samplenet::AddIntersection(route, QString::fromUtf8(n), id++, 650, 35, 35);
           samplenet::SetPhasing(p, 0, 5, 45, 12);
         }
       }},
      {"turn-only approaches and lane groups without lanes",
       [] {
         samplenet::BuildGeneratedNetwork(2, 4, 1);
         // Runs on across the diagrams, so the pattern does not restart at each: k = 0 changes
         // DIOutof and gives one right lane, k = 1 changes DIInto with none, k = 3 changes DIInto
         // with one.
         int k = 0;
         for (int a = 0; a < Diagrams().Count(); ++a)
           for (IntersectionLink* i = Diagrams().At(a)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight], ++k) {
             TApproachStaticRecord& into = i->IntersectionParameters->Static.ApproachData[k % 2 ? DIInto : DIOutof];
             into.LaneGroupData[Thru].NumOfLanes = 0;
             into.LaneGroupData[LftTrn].NumOfLanes = 2;
             into.LaneGroupData[RghtTrn].NumOfLanes = k % 3 == 0 ? 1 : 0;
           }
       }},
      {"fractional cycles, splits and offsets",
       [] {
         samplenet::BuildGeneratedNetwork(0, 0, 1);
         samplenet::SetTimingPlans({{"AM Peak", 92.5f}, {"PM, late", 117.3f}});
         TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Fraction Avenue"), North);
         // The third argument grows with the ID, from 13.3 to 66.5 in plan 0 and from 7.7 to 38.5
         // in plan 1, below the cycles of 92.5 and 117.3.
         for (int32_t id = 1; id <= 5; ++id) {
           TIntersectionParameters& p =
               samplenet::AddIntersection(route, QStringLiteral("F %1").arg(id), id, 512.5f + float(id), 35, 35);
           samplenet::SetPhasing(p, 0, 13.3f * float(id), 44.5f, 12.25f);
           samplenet::SetPhasing(p, 1, 7.7f * float(id), 41.1f, 13.9f);
         }
       }},
      {"several plans, the current one the last",
       [] {
         samplenet::BuildGeneratedNetwork(3, 4, 3);
         // Plans count from 0, so 2 is the last of the three; set after the build.
         DocumentContext::instance().NetworkStatic.CurrentTimingPlan = 2;
       }},
      {"crossing arteries linked by ID, with external nodes at their ends",
       [] {
         samplenet::BuildGeneratedNetwork(4, 5, 2);
         LinkIntersectionsWithCommonID();
       }},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Network& n : networks) {
    SCOPED_TRACE(n.name);
    resetWorld();
    n.build();
    QByteArray inMemory;
    QBuffer out(&inMemory);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(ExportNewUTDFFile(QStringLiteral("x.csv"), out)) << GetGlobalPlainErrorMsg().toStdString();
    out.close();
    int signalNodes = 0;
    // The comparison adds 0 or 1, so the check below asks for at least one node that is not a
    // signal.
    for (const auto& node : UtdfIntersections()) signalNodes += node->LayoutData.NodeType == SignalizedIntersection;
    EXPECT_GT(UtdfIntersections().Count(), signalNodes) << "external nodes";

    // The same nodes and state, each table written in full, each line encoded alone.
    QStringList full;
    WriteUnitsOfMeasure(full);
    TUtdfLayoutTable layout;
    TUtdfLanesTable lanes;
    TUtdfTimingsTable timings;
    TUtdfPhasingsTable phasings;
    for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&layout, &lanes, &timings, &phasings})
      writeTableInFull(*t, full);
    QByteArray expected;
    // The last line is ended with "\r\n" too.
    for (const QString& l : full) expected += EncodeWindows1252(l) + "\r\n";
    ASSERT_EQ(inMemory.size(), expected.size());
    EXPECT_EQ(inMemory, expected);

    // The distance from the first element is the network's index, giving 0.csv to 4.csv. This
    // needs n to be a reference into the vector; a copy would have an unrelated address.
    const QString name = dir.filePath(QStringLiteral("%1.csv").arg(&n - networks.data()));
    // A second export from the same state, held to the bytes computed before it, so exporting must
    // not change what the next export writes.
    ASSERT_TRUE(ExportNewUTDFFile(name)) << GetGlobalPlainErrorMsg().toStdString();
    QFile file(name);
    // Opened without the Text flag, which would turn "\r\n" into "\n" on reading.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
  }
}
