// The combined file's tables lose their empty columns without splitting every
// line into fresh strings: the writer against the full computation (each
// line split into its fields, the empty columns removed, every field quoted
// and joined again), on tables of lines and on whole exports.
#include <gtest/gtest.h>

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
#include "utdf/UtdfTimingsTable.h"

namespace {

// The full computation, from the label line Lines[Label] to the end.
void dropEmptyColumnsInFull(QStringList& Lines, qsizetype Label) {
  std::vector<QStringList> rows;
  for (qsizetype i = Label + 1; i < Lines.size(); ++i) rows.push_back(SplitUtdfCommaLine(Lines.at(i)));
  QStringList labels = SplitUtdfCommaLine(Lines.at(Label));
  if (!rows.empty()) {
    qsizetype width = labels.size();
    for (const QStringList& r : rows) width = std::max(width, r.size());
    std::vector<bool> used(size_t(width), false);
    for (const QStringList& r : rows)
      for (qsizetype f = 0; f < r.size(); ++f)
        if (!r.at(f).trimmed().isEmpty()) used[size_t(f)] = true;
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
  for (size_t r = 0; r < rows.size(); ++r) Lines[Label + 1 + qsizetype(r)] = joinQuoted(rows[r]);
}

// A whole section writer in full: every line built, then pruned, then the
// trailing commas and the lines they leave empty gone.
void writeTableInFull(TUtdfBasicTable& t, QStringList& Lines) {
  for (int k = 0;; ++k) {
    const QString start = t.GetTableStartString(k);
    if (start.isEmpty()) break;
    if (!Lines.isEmpty()) Lines.append(QString());
    Lines.append(start);
    t.FileIsColumnAligned = false;
    t.MapUTDFColumnsFromDefault(k);
    Lines.append(t.GetHeader(k));
    const qsizetype label = Lines.size();
    Lines.append(t.GetColumnLabelLine());
    for (const auto& node : UtdfIntersections()) t.SaveToStringList(Lines, node.get(), k);
    dropEmptyColumnsInFull(Lines, label);
    for (qsizetype i = Lines.size() - 1; i >= label; --i) {
      while (Lines[i].endsWith(u',')) Lines[i].chop(1);
      if (Lines[i].isEmpty()) Lines.removeAt(i);
    }
  }
}

class UtdfCombinedWriter : public UtdfExchangeTest {};

}  // namespace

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
    resetWorld();
    n.build();
    QStringList written;
    ASSERT_TRUE(SaveNewUTDFToStrings(written)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_GT(UtdfIntersections().Count(), 0);

    // The same nodes and state, each table written in full.
    QStringList full;
    WriteUnitsOfMeasure(full);
    TUtdfLayoutTable layout;
    TUtdfLanesTable lanes;
    TUtdfTimingsTable timings;
    TUtdfPhasingsTable phasings;
    for (TUtdfBasicTable* t : std::initializer_list<TUtdfBasicTable*>{&layout, &lanes, &timings, &phasings})
      writeTableInFull(*t, full);
    ASSERT_EQ(written.size(), full.size());
    for (qsizetype i = 0; i < written.size(); ++i) ASSERT_EQ(written.at(i), full.at(i)) << "line " << i + 1;
  }
}
