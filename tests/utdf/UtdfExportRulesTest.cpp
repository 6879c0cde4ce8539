// The rules of the UTDF exchange that need no diagram: plan IDs, external
// node IDs, the network cycle length of the nodes, the common plans, the
// [Network] section, the stored file configuration, the averaged-counts text.
#include <gtest/gtest.h>

#include <cmath>

#include <QByteArray>
#include <cstring>

#include "appbase/ErrorMsgUtils.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/Registry.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfNodeFromDiagram.h"
#include "utdf/UtdfState.h"

namespace {

class UtdfExportRules : public ::testing::Test {
 protected:
  void SetUp() override { resetUtdfRulesWorld(); }
  void TearDown() override { resetUtdfRulesWorld(); }
  static void resetUtdfRulesWorld() {
    Diagrams().reset();
    DocumentContext::instance().reset();
    UtdfIntersections().Clear();
    ResetUtdfState();
    UtdfAvgLinkLength() = 0;
    ResetGlobalErrorStore();
  }
  static void planNames(std::initializer_list<const char*> names) {
    TNetworkTimingPlanRecord proto = Doc().NetworkTimingPlan.front();
    Doc().NetworkTimingPlan.clear();
    for (const char* n : names) {
      proto.TimingPlanName.set(QString::fromUtf8(n));
      Doc().NetworkTimingPlan.push_back(proto);
    }
  }
  static TUtdfIntersection* controllerWithPlans(int id, std::initializer_list<const char*> plans) {
    TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
    n->LayoutData.NodeType = SignalizedIntersection;
    n->ControllerID = id;
    n->FileTableLoaded |= TableBit(IsTimingsTableLoaded);
    for (const char* p : plans) {
      TUtdfTimingPlan plan;
      plan.PlanID = QString::fromLatin1(p);
      plan.CycleLength = 90;
      plan.Node[0] = id;
      n->TimingPlan.push_back(plan);
    }
    UtdfIntersections().PlansChanged();
    return n;
  }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

}  // namespace

TEST_F(UtdfExportRules, PlanIDsAreCutStrippedDefaultedAndAllDifferent) {
  struct Case {
    std::initializer_list<const char*> names;
    bool aligned;
    QStringList expected;
  };
  const Case cases[] = {
      {{"Timing Plan 1"}, true, {"ing Plan 1"}},
      {{"Timing Plan 1"}, false, {"Timing Plan 1"}},
      {{"", ""}, false, {"DEFAULTA", "DEFAULT"}},
      // Made unique against earlier names too: no two plans share an ID.
      {{"", "", ""}, false, {"DEFAULTA", "DEFAULTB", "DEFAULT"}},
      {{"AM, peak", " pm "}, false, {"AM; peak", "pm"}},
      {{"am", "AM"}, false, {"amA", "AM"}},
      // A cut ID is read back without outer blanks: it is written without them.
      {{"Morning Peak Plan"}, true, {"Peak Plan"}},
      {{"Weekday Timing Plan 1", "Weekend Timing Plan 1", "Timing Plan 2"},
       true,
       {"ing Plan 3", "ing Plan 1", "ing Plan 2"}},
      // A comma would be written as a semicolon: a changed last character is
      // never one.
      {{"PlanABCDE+", "planabcde+"}, false, {"PlanABCDE-", "planabcde+"}},
  };
  for (const Case& c : cases) {
    planNames(c.names);
    UtdfState().UtdfColumnAlignedExport = c.aligned;
    EXPECT_EQ(GetUTDFTimingPlanNames(), c.expected) << GetUTDFTimingPlanNames().join(QLatin1Char('|')).toStdString()
                                                    << " for " << c.expected.join(QLatin1Char('|')).toStdString();
  }
}

TEST_F(UtdfExportRules, ExternalNodeIDsFollowTheLargestOrFillAGap) {
  struct Case {
    std::vector<int32_t> ids;
    bool largestIsExternal;
    int32_t expected;
  };
  const Case cases[] = {
      {{5, 120, 17}, false, 820},
      {{5, 120, 820}, true, 821},
      {{9100, 9200, 9210}, false, 9101},
      {{9100, 9200, 9999}, true, 9201},
      // No gap at all: below the smallest when it is above 1, never 0 nor an ID in use.
      {{3, 4, 5, 9000, 9001}, false, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(NewExternalNodeID(c.ids, c.largestIsExternal), c.expected);
  std::vector<int32_t> consecutive;
  for (int32_t id = 2; id <= 9001; ++id) consecutive.push_back(id);
  EXPECT_EQ(NewExternalNodeID(consecutive, false), 1);
  consecutive.insert(consecutive.begin(), 1);
  EXPECT_EQ(NewExternalNodeID(consecutive, false), 9002);
}

TEST_F(UtdfExportRules, NetworkCycleLengthIsTheMostFrequentOrTheMeanOnATie) {
  EXPECT_DOUBLE_EQ(BestCycleLengthOf({80, 80, 90, 90, 100}), 90.0);
  EXPECT_DOUBLE_EQ(BestCycleLengthOf({80, 80, 90}), 80.0);
  EXPECT_DOUBLE_EQ(BestCycleLengthOf({0, -5}), 0.0);
  controllerWithPlans(1, {"AM"});
  UtdfState().UtdfNetworkCycleLength = 110;
  Doc().NetworkTimingPlan.front().TimingPlanName.set(QStringLiteral("AM"));
  PickBestNetworkCycleLength(0);
  EXPECT_FLOAT_EQ(Doc().NetworkTimingPlan.front().CycleLength, 110.0f);
  UtdfState().UtdfNetworkCycleLength = 0;
  PickBestNetworkCycleLength(0);
  EXPECT_FLOAT_EQ(Doc().NetworkTimingPlan.front().CycleLength, 90.0f);
}

TEST_F(UtdfExportRules, CommonPlansIgnoreCaseAndIncludeTheLastNode) {
  controllerWithPlans(1, {"AM", "PM"});
  controllerWithPlans(2, {"pm", "Midday"});
  BuildCommonTimingPlanIDList();
  EXPECT_EQ(UtdfState().UtdfCommonTimingPlanIDs, QStringList{QStringLiteral("PM")});

  // The only controller with timings is the last node of the list: sound.
  UtdfIntersections().Clear();
  TUtdfIntersection* bend = GetUTDFIntersectionWithID(3, true);
  bend->LayoutData.NodeType = Bend;
  controllerWithPlans(4, {"AM"});
  BuildCommonTimingPlanIDList();
  EXPECT_EQ(UtdfState().UtdfCommonTimingPlanIDs, QStringList{QStringLiteral("AM")});
}

TEST_F(UtdfExportRules, AverageLinkLengthWithoutLinksIsZero) {
  UtdfAvgLinkLength() = 123;
  GetAvgLinkLength();
  EXPECT_EQ(UtdfAvgLinkLength(), 0.0f);
}

TEST_F(UtdfExportRules, NetworkSectionSetsUnitsTimesAndCycle) {
  struct Case {
    QStringList lines;
    bool metric;
    float yellow;  // < 0: the default
    float cycle;
  };
  const float defaultYellow = DefaultUtdfYellowTime();
  const Case cases[] = {
      {{"[Nodes]", "Metric,1"}, false, -1, 0},
      {{"[Network]", "Network Settings", "RecordName,Data", "Metric,1", "YellowTime,3.5"}, true, 3.5f, 0},
      {{"[Network]", "Metric,1.0"}, false, -1, 0},
      {{"[Network]", "Metric, 1"}, true, -1, 0},
      {{" [network] ", "YellowTime,soon", "cycle length,95.0"}, false, -1, 95},
  };
  for (const Case& c : cases) {
    DetermineUnitsOfMeasure(c.lines);
    EXPECT_EQ(UtdfState().UtdfMetricUnits, c.metric) << c.lines.join(QLatin1Char('|')).toStdString();
    EXPECT_FLOAT_EQ(UtdfState().UtdfYellowTime, c.yellow < 0 ? defaultYellow : c.yellow);
    EXPECT_FLOAT_EQ(UtdfState().UtdfNetworkCycleLength, c.cycle);
  }
  QStringList written;
  UtdfState().UtdfMetricUnits = true;
  UtdfState().UtdfYellowTime = 4;
  UtdfState().UtdfAllRedTime = 1.5;
  WriteUnitsOfMeasure(written);
  EXPECT_EQ(written.mid(0, 6), (QStringList{"[Network]", "Network Settings", "RecordName,Data", "Metric,1",
                                            "YellowTime,4.0", "AllRedTime,1.5"}));
  EXPECT_EQ(WithoutTrailingCommas(QStringLiteral("[Lanes],,,")), QStringLiteral("[Lanes]"));
}

TEST_F(UtdfExportRules, FileConfigurationIsStoredAsItsBytes) {
  const TUTDFFileConfiguration defaults = ReadUTDFFileConfiguration();
  EXPECT_EQ(GetUTDFFileName(defaults.TimingsTableFileName), QStringLiteral("Timing.CSV"));
  EXPECT_EQ(GetUTDFFileName(defaults.VolumeTableFileName), QStringLiteral("Volume.CSV"));
  EXPECT_EQ(defaults.UseAutoSetFileNames, 1);

  TUTDFFileConfiguration c = defaults;
  SetUTDFFileName(c.LayoutTableFileName, QStringLiteral("/data/Main_Layout.CSV"));
  c.StiffenGrid = 1;
  WriteUTDFFileConfiguration(c);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
  const QByteArray stored = reg.ReadBinary(QString::fromLatin1(kUTDFFileNamesValue));
  ASSERT_EQ(stored.size(), 1302);
  EXPECT_EQ(QByteArray(stored.constData() + 780), QByteArray("/data/Main_Layout.CSV"));
  EXPECT_EQ(stored.at(780 + 21), '\0');
  EXPECT_EQ(QByteArray(stored.constData() + 0), QByteArray("Timing.CSV"));
  EXPECT_EQ(stored.at(1300), 1);
  EXPECT_EQ(stored.at(1301), 1);
  const TUTDFFileConfiguration back = ReadUTDFFileConfiguration();
  EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);

  // A shorter stored value leaves the rest at the defaults.
  TRegistry writer;
  ASSERT_TRUE(writer.OpenKey(kProgramKey, true));
  ASSERT_TRUE(writer.WriteBinaryData(QString::fromLatin1(kUTDFFileNamesValue), "Short.CSV", 10));
  const TUTDFFileConfiguration shorter = ReadUTDFFileConfiguration();
  EXPECT_EQ(GetUTDFFileName(shorter.TimingsTableFileName), QStringLiteral("Short.CSV"));
  EXPECT_EQ(GetUTDFFileName(shorter.LayoutTableFileName), QStringLiteral("Layout.CSV"));
  EXPECT_EQ(shorter.UseAutoSetFileNames, 1);
}

TEST_F(UtdfExportRules, AveragedCountsNameTheirTimesAndNumbers) {
  TUtdfIntersection* n = GetUTDFIntersectionWithID(1, true);
  n->LayoutData.NodeType = SignalizedIntersection;
  EXPECT_TRUE(VolumeTablesAveragedText().isEmpty());
  TUtdfVolumeData a, b;
  a.Date = b.Date = 45000;
  a.TimeMilitary = 700;
  b.TimeMilitary = 1630;
  n->VolumeData = {a, b};
  const QString text = VolumeTablesAveragedText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("2 sets of volume counts"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(" 7:00 and 16:30"))) << text.toStdString();
  TUtdfIntersection* m = GetUTDFIntersectionWithID(2, true);
  m->LayoutData.NodeType = SignalizedIntersection;
  m->VolumeData = {a, b, a};
  EXPECT_TRUE(VolumeTablesAveragedText().startsWith(QStringLiteral("From 2 to 3 sets")));
}

// The rings of the controllers as written, once every node's phases went to
// its controller: a ring longer than its cycle, a ring whose splits fall
// short of it (a barrier it runs nothing in counted as long as the longest
// ring there), and two phases of one ring at once (modulo the cycle, a
// phase across the cycle's start included) name
// the controller, once, with every fault and the other nodes it runs; rings
// that hold together, a node another controller runs and a controller
// already named say nothing. Rings that reach a barrier at different
// moments, codes that put a ring's phases in another order than their
// starts (barrier by barrier, position by position, round the cycle), a
// phase green beside a phase of another barrier (up to its written end),
// and a phase in a ring beyond the two a signal runs, are named too, even
// where the controller was named already; barriers each ring fits that
// together last longer than the cycle are named as its rings are.
TEST_F(UtdfExportRules, ControllersWhoseWrittenRingsDoNotHoldTogetherAreNamed) {
  struct Phase {
    int number, ring;
    float split, start;
    float rest = 0;  // its end written this much past its split (resting in green)
    int barrier = 1;
  };
  struct Case {
    const char* what;
    std::vector<Phase> phases;
    int32_t controller;  // the node's controller (its own ID: itself)
    std::vector<int32_t> others;
    const char* expected;  // the line, or "" for none
    // The line once the signal's own ring was named: its barriers only.
    const char* afterNamed = "";
  };
  const Case cases[] = {
      {"two rings that fit", {{1, 1, 40, 0}, {2, 1, 60, 40}, {5, 2, 30, 0}, {6, 2, 70, 30}}, 7, {}, ""},
      {"a ring of one phase across the cycle's start", {{2, 1, 100, 80}}, 7, {}, ""},
      {"phase 4 starts while phase 1 runs", {{2, 1, 20, 0}, {1, 1, 40, 20}, {3, 1, 25, 60}, {4, 1, 10, 45}}, 7, {},
       "\tNode #7: ring 1 runs 95.0 s of phases in a 100.0 s cycle; ring 1 runs phases 1 and 4 at once."},
      {"a phase across the start overlaps the first",
       {{1, 1, 30, 90}, {2, 1, 40, 10}, {3, 1, 30, 50}}, 7, {},
       "\tNode #7: ring 1 runs phases 1 and 2 at once."},
      {"two phases starting together", {{1, 2, 20, 0}, {2, 2, 20, 0}}, 7, {},
       "\tNode #7: ring 2 runs 40.0 s of phases in a 100.0 s cycle; ring 2 runs phases 1 and 2 at once."},
      {"a ring longer than the cycle, of a controller of two nodes",
       {{3, 1, 94, 69}, {5, 1, 45, 53}, {1, 2, 12, 0}}, 7, {9},
       "\tNode #7: ring 1 runs 139.0 s of phases in a 100.0 s cycle; ring 1 runs phases 3 and 5 at once; ring 2 runs "
       "12.0 s of phases in a 100.0 s cycle; barrier 1 lasts 139.0 s in ring 1 and 12.0 s in ring 2 (it runs #9 too).",
       "\tNode #7: barrier 1 lasts 139.0 s in ring 1 and 12.0 s in ring 2 (it runs #9 too)."},
      {"rings that reach the barrier at different moments, each within its cycle",
       {{1, 1, 40, 0}, {2, 1, 60, 40}, {5, 2, 30, 0}, {6, 2, 50, 30}}, 7, {},
       "\tNode #7: ring 2 runs 80.0 s of phases in a 100.0 s cycle; barrier 1 lasts 100.0 s in ring 1 and 80.0 s in "
       "ring 2.",
       "\tNode #7: barrier 1 lasts 100.0 s in ring 1 and 80.0 s in ring 2."},
      // A phase written resting in green up to the barrier: the rings meet
      // there, but a controller reading the splits runs ring 1 short.
      {"a ring whose splits fall short of the cycle, its last phase resting up to the barrier",
       {{1, 1, 40, 0}, {2, 1, 45, 40, 15}, {5, 2, 30, 0}, {6, 2, 70, 30}}, 7, {9},
       "\tNode #7: ring 1 runs 85.0 s of phases in a 100.0 s cycle (it runs #9 too)."},
      // A ring that runs nothing in a barrier waits through it.
      {"a ring running phases in one barrier only",
       {{2, 1, 60, 0}, {4, 1, 40, 60, 0, 2}, {6, 2, 60, 0}}, 7, {}, ""},
      {"a ring running phases in one barrier only, the splits short of the cycle",
       {{2, 1, 60, 0}, {4, 1, 30, 60, 10, 2}, {6, 2, 60, 0}}, 7, {},
       "\tNode #7: ring 1 runs 90.0 s of phases in a 100.0 s cycle; ring 2 runs 90.0 s of phases in a 100.0 s "
       "cycle."},
      {"a node another controller runs", {{1, 1, 60, 0}, {2, 1, 60, 30}}, 3, {}, ""},
      {"a ring whose codes run against its starts",
       {{1, 1, 40, 0}, {2, 1, 60, 40}, {5, 2, 30, 0}, {7, 2, 30, 30}, {6, 2, 40, 60}}, 7, {},
       "\tNode #7: the codes of ring 2 put phase 6 before phase 7, which starts first.",
       "\tNode #7: the codes of ring 2 put phase 6 before phase 7, which starts first."},
      {"a ring whose codes run round the cycle from a phase across its start",
       {{1, 1, 40, 70}, {2, 1, 30, 10}, {3, 1, 30, 40}, {5, 2, 100, 0}}, 7, {}, ""},
      // Barriers each run by one ring: each ring fits the cycle, but the
      // barriers last 70 + 50 s, and 2 is green beside 8 from 30 to 50 s.
      {"two barriers of one ring each, together longer than the cycle",
       {{2, 1, 70, 30}, {8, 2, 50, 0, 0, 2}}, 7, {},
       "\tNode #7: its barriers last 120.0 s in a 100.0 s cycle; phase 2 of barrier 1 is green for 20.0 s beside "
       "phase 8 of barrier 2.",
       "\tNode #7: phase 2 of barrier 1 is green for 20.0 s beside phase 8 of barrier 2."},
      // Ring 1 runs nothing in barrier 2; 2 written resting up to the
      // cycle's end, across 8 (60 to 100 s).
      {"a phase resting across a phase of another barrier",
       {{1, 1, 20, 0}, {2, 1, 40, 20, 40}, {5, 2, 20, 0}, {6, 2, 40, 20}, {8, 2, 40, 60, 0, 2}}, 7, {},
       "\tNode #7: phase 2 of barrier 1 is green for 40.0 s beside phase 8 of barrier 2; barrier 1 lasts 100.0 s in "
       "ring 1 and 60.0 s in ring 2.",
       "\tNode #7: phase 2 of barrier 1 is green for 40.0 s beside phase 8 of barrier 2; barrier 1 lasts 100.0 s in "
       "ring 1 and 60.0 s in ring 2."},
      {"a phase in a third ring, every ring reaching the barrier together",
       {{1, 1, 40, 0}, {2, 1, 60, 40}, {6, 2, 100, 0}, {4, 3, 100, 0}}, 7, {9},
       "\tNode #7: phase 4 is written in ring 3, a ring none of its nodes has (it runs #9 too).",
       "\tNode #7: phase 4 is written in ring 3, a ring none of its nodes has (it runs #9 too)."},
      {"phases in a third and a fourth ring",
       {{2, 1, 100, 0}, {6, 2, 100, 0}, {3, 3, 100, 0}, {7, 4, 100, 0}}, 7, {9},
       "\tNode #7: phase 3 is written in ring 3, a ring none of its nodes has; phase 7 is written in ring 4, a "
       "ring none of its nodes has (it runs #9 too).",
       "\tNode #7: phase 3 is written in ring 3, a ring none of its nodes has; phase 7 is written in ring 4, a "
       "ring none of its nodes has (it runs #9 too)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UtdfIntersections().Clear();
    TUtdfIntersection* n = GetUTDFIntersectionWithID(7, true);
    ASSERT_TRUE(n);
    n->LayoutData.NodeType = SignalizedIntersection;
    n->ControllerID = c.controller;
    n->TimingPlan.resize(size_t(Doc().currentTimingPlanIndex()) + 1);
    TUtdfTimingPlan& plan = n->TimingPlan[size_t(Doc().currentTimingPlanIndex())];
    plan.CycleLength = 100;
    plan.Node[0] = 7;
    for (size_t k = 0; k < c.others.size(); ++k) plan.Node[k + 1] = c.others[k];
    n->PhasingData.assign(8, TUtdfPhaseData{});
    plan.Split.assign(8, 0.0f);
    for (const Phase& p : c.phases) {
      TUtdfPhaseData& ph = n->PhasingData[size_t(p.number - 1)];
      ph.BarrierRingPosition[0] = uint8_t(p.barrier);
      ph.BarrierRingPosition[1] = uint8_t(p.ring);
      ph.BarrierRingPosition[2] = uint8_t(p.number);
      ph.PhaseStart = p.start;
      // Its end as the export writes it: a phase resting up to its barrier
      // ends later than its split.
      ph.PhaseEnd = std::fmod(p.start + p.split + p.rest, 100.0f);
      plan.Split[size_t(p.number - 1)] = p.split;
    }
    const QString expected = QString::fromLatin1(c.expected);
    EXPECT_EQ(ControllersNotWrittenWhole({}).join(QLatin1Char('\n')).toStdString(), expected.toStdString());
    // Named already (as a signal whose own ring runs over its cycle): not
    // again, but for its barriers.
    EXPECT_EQ(ControllersNotWrittenWhole({QStringLiteral("\tMain St (#7): ring 1 runs 120.0 s")})
                  .join(QLatin1Char('\n'))
                  .toStdString(),
              std::string(c.afterNamed));
  }
}
