// The IDs of the external nodes an export makes, kept in one sorted set
// while it runs, against the rule applied to every ID afresh; and the most
// nodes one export may write: no more than the import reads back.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <random>
#include <vector>

#include "tests/tools/SampleNetwork.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfNodeFromDiagram.h"
#include "utdf/UtdfText.h"

namespace {

class UtdfExportNodes : public UtdfExchangeTest {};

// Diagram arteries whose intersections carry the given IDs, one artery per row.
void exportArteriesWithIDs(const std::vector<std::vector<int32_t>>& rows) {
  samplenet::BuildGeneratedNetwork(0, 0, 1);
  for (size_t r = 0; r < rows.size(); ++r) {
    TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Artery %1").arg(r + 1), r % 2 ? North : East);
    for (int32_t id : rows[r]) {
      TIntersectionParameters& p =
          samplenet::AddIntersection(route, QStringLiteral("Signal %1").arg(id), id, 800, 35, 35);
      samplenet::SetPhasing(p, 0, 20, 45, 12);
    }
  }
}

}  // namespace

TEST_F(UtdfExportNodes, TheKeptIDSetGivesWhatTheRuleGivesForEveryID) {
  struct Case {
    const char* name;
    std::vector<int32_t> ids;  // inserted in this order
  };
  std::vector<Case> cases = {
      {"below 9000", {5, 120, 17, 820, 3}},
      {"above 9000 with gaps", {9100, 9200, 9210, 9999, 9150, 9175}},
      {"equal gaps: the first wins", {9000, 9010, 9020, 9030, 9005}},
      {"no gap, room below", {3, 4, 5, 9000, 9001, 6, 7, 8}},
      {"no room anywhere below", {1, 2, 3, 9001, 9002}},
      {"zero, negative and repeated IDs", {0, -4, 9500, 9500, 9001, 0, 9002}},
  };
  // Random sets the way an export grows them: the rule's own IDs added one by one.
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    Case c{"random", {}};
    for (int k = 0; k < 300; ++k) c.ids.push_back(int32_t(random() % (seed == 1 ? 8000 : 12000)) + 1);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool largestIsExternal : {false, true}) {
      TUtdfIDSet kept;
      std::vector<int32_t> all;
      auto check = [&] {
        EXPECT_EQ(kept.NewExternalNodeID(largestIsExternal), NewExternalNodeID(all, largestIsExternal))
            << all.size() << " IDs";
      };
      check();
      for (int32_t id : c.ids) {
        kept.Insert(id);
        all.push_back(id);
        check();
      }
      // Then IDs the rule itself gives, as an export's external nodes take them.
      for (int k = 0; k < 50; ++k) {
        const int32_t next = NewExternalNodeID(all, largestIsExternal);
        kept.Insert(next);
        all.push_back(next);
        check();
      }
    }
  }
}

TEST_F(UtdfExportNodes, ExternalNodesGetTheSameIDsWithTheKeptSetAsWithoutIt) {
  const std::vector<std::vector<std::vector<int32_t>>> networks = {
      {{1, 2, 3, 4}, {10, 11, 12}},
      {{9100, 9200, 9300}, {9150, 9990, 9400, 9301}},
      {{1, 2, 3}, {9998, 9999, 10000}},
  };
  for (size_t k = 0; k < networks.size(); ++k) {
    SCOPED_TRACE(k);
    std::vector<int32_t> made[2];
    for (int withPass = 0; withPass < 2; ++withPass) {
      resetWorld();
      exportArteriesWithIDs(networks[k]);
      // A node read earlier and kept: its ID counts as in use.
      GetUTDFIntersectionWithID(9050, true)->LayoutData.NodeType = SignalizedIntersection;
      std::vector<TUtdfIntersection*> nodes;
      for (const auto& row : networks[k])
        for (int32_t id : row) nodes.push_back(GetUTDFIntersectionWithID(id, true));
      std::optional<UtdfExternalNodePass> pass;
      if (withPass) pass.emplace();
      for (TUtdfIntersection* n : nodes)
        for (ArtOrientationIndex o : {North, South, East, West})
          if (TUtdfIntersection* ext = AddExternalNode(*n, o)) made[withPass].push_back(ext->IDNumber);
    }
    EXPECT_EQ(made[1], made[0]);
    EXPECT_EQ(made[0].size(), 4 * (networks[k][0].size() + networks[k][1].size()));
  }
}

TEST_F(UtdfExportNodes, AnExportNeedingMoreNodesThanTheImportReadsWritesNothing) {
  exportArteriesWithIDs({{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}});
  QStringList lines;
  ASSERT_TRUE(SaveNewUTDFToStrings(lines)) << GetGlobalPlainErrorMsg().toStdString();
  const int needed = UtdfIntersections().Count();
  ASSERT_GT(needed, 15);  // external nodes at the open ends

  // The limit met exactly: written, and read back whole.
  CleanUTDFData();
  UtdfState().UtdfNodeLimit = needed;
  lines.clear();
  ASSERT_TRUE(SaveNewUTDFToStrings(lines)) << GetGlobalPlainErrorMsg().toStdString();
  CleanUTDFData();
  samplenet::ClearDocument();
  ResetGlobalErrorStore();
  ASSERT_TRUE(ImportNewUTDFStrings(lines, false, 0, kUtdfMaximumGreen)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(UtdfIntersections().Count(), needed);

  // One node short: too few for the external nodes, then for the signals themselves.
  for (int limit : {needed - 1, 10}) {
    SCOPED_TRACE(limit);
    exportArteriesWithIDs({{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}});
    CleanUTDFData();
    ResetGlobalErrorStore();
    UtdfState().UtdfNodeLimit = limit;
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("Network.csv"));
    EXPECT_FALSE(ExportNewUTDFFile(name));
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("more than %1 UTDF nodes").arg(limit)))
        << GetGlobalPlainErrorMsg().toStdString();
    lines.clear();
    EXPECT_FALSE(SaveNewUTDFToStrings(lines));
    EXPECT_TRUE(lines.isEmpty());
  }
}
