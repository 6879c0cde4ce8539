#include "UtdfTableKindsFixture.h"
#include "appbase/IntersectionRecords.h"
#include "model/DiagramRoute.h"
#include "utdf/UtdfTMCVolumeTable.h"

namespace {

using UtdfTMCVolumeTableTest = UtdfTableKindsTest;

// Two days of 15-minute counts at one intersection; north-bound through
// 25, 30 on the first day and 20, 28 on the second.
const char* const kCountFile =
    "Turning Movement Count\n"
    "Date: 3/15/2018\n"
    "15 Minute Counts\n"
    "IntID: 7\n"
    " Time  NBL  NBT  NBR  SBL  SBT  SBR\n"
    "===================================\n"
    "  700    2   25    3    1   20    2\n"
    "  715    3   30    4    2   22    1\n"
    "\n"
    "Turning Movement Count\n"
    "Date: 3/16/2018\n"
    "15 Minute Counts\n"
    " Time  NBL  NBT  NBR  SBL  SBT  SBR\n"
    "  700    1   20    2    0   18    3\n"
    "  715    4   28    1    1   19    2\n";

struct TmcIntersection {
  TDiagramRoute route;
  TIntersectStaticRecord stat;
  TIntersectTimingPlanRecord plan;

  explicit TmcIntersection(ArtOrientationIndex rightBound) {
    route.ArterialParameters.ArterialWide.OrientationOfRight = rightBound;
    for (auto& approach : plan.ApproachData)
      for (auto& group : approach.LaneGroupData) group.Volume = 999;
  }
  uint16_t volume(DirectionIndex d, LaneGroupIndex j) const { return plan.ApproachData[d].LaneGroupData[j].Volume; }
};

}  // namespace

TEST_F(UtdfTMCVolumeTableTest, TwoBlocksReadIntoOneNodeWhateverTheExtension) {
  TUtdfTMCVolumeTable t;
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("counts.CSV"), Crlf(kCountFile))));
  EXPECT_TRUE(t.FileIsColumnAligned);
  EXPECT_TRUE(UtdfIntersections().IsEmpty()) << "the counts stay in the table's own node";
  const TUtdfIntersection& n = *t.UtdfIntersection;
  EXPECT_EQ(n.IDNumber, 7);
  EXPECT_EQ(t.VolumeCountDuration, 15);
  EXPECT_EQ(t.HeaderLines, (QStringList{QStringLiteral("Date: 3/15/2018"), QStringLiteral("15 Minute Counts"),
                                        QStringLiteral("IntID: 7"), QStringLiteral("Date: 3/16/2018"),
                                        QStringLiteral("15 Minute Counts")}));
  ASSERT_EQ(n.VolumeData.size(), 4u);
  EXPECT_EQ(n.VolumeData[1].TimeMilitary, 715);
  EXPECT_EQ(n.VolumeData[1].Volume[ALThrough][ADNorth], 30);
  EXPECT_EQ(n.VolumeData[1].Volume[ALLeftTurn][ADNorth], 3);
  EXPECT_EQ(n.VolumeData[3].Volume[ALRightTurn][ADSouth], 2);
  EXPECT_EQ(n.VolumeData[0].Date, EncodeDate(2018, 3, 15));
  EXPECT_EQ(n.VolumeData[2].Date, EncodeDate(2018, 3, 16));
  EXPECT_TRUE(n.FileTableLoaded & TableBit(IsVolumeTableLoaded));
  // Reading again replaces the counts.
  ASSERT_TRUE(t.LoadFromFile(WriteFile(QStringLiteral("counts.CSV"), Crlf(kCountFile))));
  EXPECT_EQ(t.UtdfIntersection->VolumeData.size(), 4u);
}

TEST_F(UtdfTMCVolumeTableTest, ListHasLaneGroupsInTheirOrderDirectionTotalsAndOneCheckedRowPerPeriod) {
  TUtdfTMCVolumeTable t;
  ASSERT_TRUE(t.LoadFromCountLines(LinesOf(kCountFile), QStringLiteral("c.txt")));
  TUtdfCountsListView list;
  t.AddTMCsToListView(list);
  QStringList captions;
  for (const auto& c : list.Columns) captions << c.Caption;
  EXPECT_EQ(captions.join(u' '), QStringLiteral("Time NBT NBL NBR NB SBT SBL SBR SB Total"));
  EXPECT_EQ(list.Columns.front().Width, 60);
  EXPECT_EQ(list.Columns[1].Width, 40);
  EXPECT_EQ(list.Columns[1].MinWidth, 16);
  ASSERT_EQ(list.Items.size(), 4u);
  const TUtdfCountsListItem& row = list.Items[1];
  EXPECT_EQ(row.Caption, QStringLiteral("07:15"));
  EXPECT_EQ(row.DataKey, 715);
  EXPECT_EQ(row.Period, 1);
  EXPECT_TRUE(row.Checked);
  ASSERT_EQ(row.SubItems.size(), 9u);
  const int64_t expected[] = {30, 3, 4, 37, 22, 2, 1, 25, 62};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(row.SubItems[i].Value, expected[i]) << i;
    EXPECT_EQ(row.SubItems[i].Text, QString::number(expected[i])) << i;
  }
}

TEST_F(UtdfTMCVolumeTableTest, CheckedPeriodsAverageIntoHourlyVolumes) {
  TUtdfTMCVolumeTable t;
  ASSERT_TRUE(t.LoadFromCountLines(LinesOf(kCountFile), QStringLiteral("c.txt")));
  TUtdfCountsListView list;
  t.AddTMCsToListView(list);
  struct Case {
    std::vector<bool> checked;
    int northThrough, northLeft;  // -1: unchanged
  } cases[] = {
      {{true, true, true, true}, 103, 10},  // 103 vehicles in four quarters
      {{true, true, false, false}, 110, 10},
      // The second day's 07:00 unchecked while the first day's stays checked:
      // (25 + 30 + 28) * 60 / 45.
      {{true, true, false, true}, 111, 12},
      {{false, false, false, false}, -1, -1},
  };
  for (const Case& c : cases) {
    for (size_t i = 0; i < list.Items.size(); ++i) list.Items[i].Checked = c.checked[i];
    TmcIntersection x(North);
    ASSERT_TRUE(t.SetData(list, x.route, x.plan, x.stat));
    EXPECT_EQ(x.volume(DIRight, Thru), c.northThrough < 0 ? 999 : c.northThrough);
    EXPECT_EQ(x.volume(DIRight, LftTrn), c.northLeft < 0 ? 999 : c.northLeft);
    // East and west were not counted: 0 once a period is checked.
    EXPECT_EQ(x.volume(DIInto, Thru), c.northThrough < 0 ? 999 : 0);
    EXPECT_EQ(x.volume(DIOutof, RghtTrn), c.northThrough < 0 ? 999 : 0);
  }
}

TEST_F(UtdfTMCVolumeTableTest, NorthBoundCountsGoToTheApproachHeadingNorth) {
  TUtdfTMCVolumeTable t;
  ASSERT_TRUE(t.LoadFromCountLines(LinesOf(kCountFile), QStringLiteral("c.txt")));
  TUtdfCountsListView list;
  t.AddTMCsToListView(list);
  struct Case {
    ArtOrientationIndex rightBound;
    DirectionIndex north, south;
  } cases[] = {{North, DIRight, DILeft}, {South, DILeft, DIRight}, {East, DIInto, DIOutof}, {West, DIOutof, DIInto}};
  for (const Case& c : cases) {
    TmcIntersection x(c.rightBound);
    ASSERT_TRUE(t.SetData(list, x.route, x.plan, x.stat));
    EXPECT_EQ(x.volume(c.north, Thru), 103) << int(c.rightBound);
    EXPECT_EQ(x.volume(c.south, Thru), 79) << int(c.rightBound);  // (20 + 22 + 18 + 19) vehicles in an hour
  }
  // An intersection turned on its own keeps its turn.
  TmcIntersection turned(North);
  turned.stat.IntersectionWide.LocalOrientationOfRight = East;
  ASSERT_TRUE(t.SetData(list, turned.route, turned.plan, turned.stat));
  EXPECT_EQ(turned.volume(DIInto, Thru), 103);
  // An artery without a compass heading gives the file's directions no place.
  TmcIntersection relative(OrRight);
  EXPECT_FALSE(t.SetData(list, relative.route, relative.plan, relative.stat));
  EXPECT_EQ(relative.volume(DIRight, Thru), 999);
}

TEST_F(UtdfTMCVolumeTableTest, WithoutACountDurationNothingChanges) {
  TUtdfTMCVolumeTable t;
  ASSERT_TRUE(t.LoadFromCountLines(LinesOf(" Turning Movement Count\n Time  NBT\n  830   12\n"), QStringLiteral("c")));
  EXPECT_EQ(t.VolumeCountDuration, 0);
  TUtdfCountsListView list;
  t.AddTMCsToListView(list);
  ASSERT_EQ(list.Items.size(), 1u);
  EXPECT_EQ(list.Items[0].Caption, QStringLiteral("08:30"));
  TmcIntersection x(North);
  ASSERT_TRUE(t.SetData(list, x.route, x.plan, x.stat));
  EXPECT_EQ(x.volume(DIRight, Thru), 999);
}

TEST_F(UtdfTMCVolumeTableTest, TotalColumnTakesTheLastLabelLessItsLastCharacter) {
  TUtdfTMCVolumeTable t;
  ASSERT_TRUE(t.LoadFromCountLines(LinesOf("T\nDuration: 15\n Time  NBT NBL2  EBR\n  700    1    2    3\n"),
                                   QStringLiteral("c")));
  TUtdfCountsListView list;
  t.AddTMCsToListView(list);
  QStringList captions;
  for (const auto& c : list.Columns) captions << c.Caption;
  EXPECT_EQ(captions.join(u' '), QStringLiteral("Time NBT NBL2 NBL EBR EB Total"));
  EXPECT_EQ(list.Items.at(0).SubItems.back().Value, 6);
}

TEST_F(UtdfTMCVolumeTableTest, MissingAndDamagedFilesAreReported) {
  TUtdfTMCVolumeTable t;
  EXPECT_FALSE(t.LoadFromFile(dir.filePath(QStringLiteral("none.txt"))));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("Cannot find the UTDF file")));
  TUtdfCountsListView list;
  t.AddTMCsToListView(list);
  EXPECT_EQ(list.Columns.size(), 2u) << "Time and Total";
  EXPECT_TRUE(list.Items.empty());

  EXPECT_FALSE(t.LoadFromCountLines(LinesOf("T\n Time  NBT\n  700  1-2\n"), QStringLiteral("bad.txt")));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("line 3"))) << qPrintable(GetGlobalPlainErrorMsg());
  ResetGlobalErrorStore();
  EXPECT_FALSE(t.LoadFromCountLines(LinesOf("T\n  NBT  SBT\n   1    2\n"), QStringLiteral("notime.txt")));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("\"Time\""))) << qPrintable(GetGlobalPlainErrorMsg());
}

TEST_F(UtdfTMCVolumeTableTest, TooManyPeriodsMarkTheFileAsDamaged) {
  QStringList lines{QStringLiteral("T"), QStringLiteral(" Time  NBT")};
  for (qsizetype i = 0; i <= kMaxUtdfCountPeriods; ++i) lines << QStringLiteral("  700    1");
  TUtdfTMCVolumeTable t;
  EXPECT_FALSE(t.LoadFromCountLines(lines, QStringLiteral("many.txt")));
  EXPECT_EQ(t.UtdfIntersection->VolumeData.size(), size_t(kMaxUtdfCountPeriods));
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("count periods")));
}
