// The import routines between the UTDF tables and the document: both green
// sources made into two timing plans, metric tables brought to the
// program's units, and the set of five table files read through the UTDF
// services into a new document (or refused, leaving everything as it was).
#include <gtest/gtest.h>

#include <malloc.h>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/UtdfServices.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfLayoutTable.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfTableNames.h"
#include "utdf/UtdfText.h"
#include "utdf/UtdfTimingsTable.h"
#include "tests/common/TestSupport.h"

namespace {

// Two signalized nodes 1000 ft apart on an east-west artery; phases 2 and 6
// run the artery, 4 and 8 the cross street; yellow 4 s, all-red 1 s, cycle
// 100 s. Maximum Green gives splits of 60 and 40 s, Actuated Effective Green
// 70 and 30 s.
const char* const kConversionRoutinesCombined =
    "[Network]\n"
    "Network Settings\n"
    "RecordName,Data\n"
    "Metric,0\n"
    "YellowTime,4.0\n"
    "AllRedTime,1.0\n"
    "\n"
    "[Nodes]\n"
    "Node Data\n"
    "IntID,Type,X,Y,Z,Description,CBD\n"
    "1,0,0,0,0,,0\n"
    "2,0,1000,0,0,,0\n"
    "\n"
    "[Links]\n"
    "Link Data\n"
    "RecordName,IntID,NB,SB,EB,WB\n"
    "Up ID,1,,,,2\n"
    "Up ID,2,,,1,\n"
    "Lanes,1,,,,1\n"
    "Lanes,2,,,1,\n"
    "Distance,1,,,,1000\n"
    "Distance,2,,,1000,\n"
    "\n"
    "[Lanes]\n"
    "Lane Group Data\n"
    "RecordName,IntID,NBT,SBT,EBT,WBT\n"
    "Lanes,1,1,1,1,1\n"
    "Phase1,1,4,8,2,6\n"
    "Lanes,2,1,1,1,1\n"
    "Phase1,2,4,8,2,6\n"
    "\n"
    "[Timeplans]\n"
    "Timing Plan Settings\n"
    "RecordName,IntID,Data\n"
    "Control Type,1,3\n"
    "Cycle Length,1,100\n"
    "Offset,1,0\n"
    "Reference Phase,1,2\n"
    "Control Type,2,3\n"
    "Cycle Length,2,100\n"
    "Offset,2,0\n"
    "Reference Phase,2,2\n"
    "\n"
    "[Phases]\n"
    "Phasing Data\n"
    "RecordName,IntID,D1,D2,D3,D4,D5,D6,D7,D8\n"
    "BRP,1,,111,,121,,211,,221\n"
    "MaxGreen,1,,55,,35,,55,,35\n"
    "Yellow,1,,4,,4,,4,,4\n"
    "AllRed,1,,1,,1,,1,,1\n"
    "ActGreen,1,,65,,25,,65,,25\n"
    "BRP,2,,111,,121,,211,,221\n"
    "MaxGreen,2,,55,,35,,55,,35\n"
    "Yellow,2,,4,,4,,4,,4\n"
    "AllRed,2,,1,,1,,1,,1\n"
    "ActGreen,2,,65,,25,,65,,25\n";

// The same two nodes as a set of separate table files. Node 1 has the plans
// AM and PM, node 2 PM and MIDDAY: PM (cycle 100 s, splits 60 and 40 s) is
// the one plan common to both. Lengths and speeds are filled in per unit
// system; the counts are of 15 minutes, 100 + 150 eastbound at node 1 and
// 80 + 120 westbound at node 2.
struct UtdfConversionRoutinesFileSet {
  const char* x2;        // node 2's X
  const char* distance;  // the link between the nodes
  const char* speed;     // on every leg
};
const UtdfConversionRoutinesFileSet kConversionRoutinesImperial{"1000", "1000", "50"};
// 304.8 m are 1000 ft; 80.4672 km/h are 50 mph.
const UtdfConversionRoutinesFileSet kConversionRoutinesMetric{"304.8", "304.8", "80.4672"};

QString conversionRoutinesLayout(const UtdfConversionRoutinesFileSet& s) {
  return QStringLiteral(
             "Layout Data\n"
             "IntID,Type,X,Y,IntName,Longitude,Latitude,NID,NName,SID,SName,EID,EName,WID,WName\n"
             "1,0,0,0,First Ave,,,,,,,2,Main St,,\n"
             "2,0,%1,0,Second Ave,,,,,,,,,1,Main St\n")
      .arg(QLatin1String(s.x2));
}

QString conversionRoutinesLanes(const UtdfConversionRoutinesFileSet& s) {
  return QStringLiteral(
             "Lane Group Data\n"
             "RecordName,IntID,NBT,SBT,EBT,WBT\n"
             "Lanes,1,1,1,1,1\n"
             "Phase1,1,4,8,2,6\n"
             "Speed,1,%2,%2,%2,%2\n"
             "Distance,1,,,,%1\n"
             "Lanes,2,1,1,1,1\n"
             "Phase1,2,4,8,2,6\n"
             "Speed,2,%2,%2,%2,%2\n"
             "Distance,2,,,%1,\n")
      .arg(QLatin1String(s.distance), QLatin1String(s.speed));
}

const char* const kConversionRoutinesTiming =
    "Timing Plans\n"
    "PlanID,IntID,S1,S2,S3,S4,S5,S6,S7,S8,CL,Off,LD,Ref,Clr\n"
    "AM,1,,54,,36,,54,,36,90,0,,2\n"
    "PM,1,,60,,40,,60,,40,100,0,,2\n"
    "PM,2,,60,,40,,60,,40,100,0,,2\n"
    "MIDDAY,2,,45,,35,,45,,35,80,0,,2\n";

const char* const kConversionRoutinesPhasing =
    "Phasing Data\n"
    "RecordName,IntID,D1,D2,D3,D4,D5,D6,D7,D8\n"
    "BRP,1,,111,,121,,211,,221\n"
    "MaxGreen,1,,55,,35,,55,,35\n"
    "Yellow,1,,4,,4,,4,,4\n"
    "AllRed,1,,1,,1,,1,,1\n"
    "BRP,2,,111,,121,,211,,221\n"
    "MaxGreen,2,,55,,35,,55,,35\n"
    "Yellow,2,,4,,4,,4,,4\n"
    "AllRed,2,,1,,1,,1,,1\n";

const char* const kConversionRoutinesVolume =
    "Turning Movement Count\n"
    "15 Minute Counts\n"
    "Date,Time,IntID,NBT,SBT,EBT,WBT\n"
    "3/15/2018,700,1,,,100,\n"
    "3/15/2018,715,1,,,150,\n"
    "3/15/2018,700,2,,,,80\n"
    "3/15/2018,715,2,,,,120\n";

// One intersection of the document as the tests look at it.
struct ConversionRoutinesStop {
  float Distance = 0;
  std::vector<float> ThroughSplits;  // per direction, in the plan asked for
  std::vector<int> ThroughVolumes;   // per direction
};

std::map<int32_t, ConversionRoutinesStop> conversionRoutinesStops(int plan) {
  std::map<int32_t, ConversionRoutinesStop> out;
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight]) {
      const TIntersectionParameters& params = *p->IntersectionParameters;
      ConversionRoutinesStop s;
      s.Distance = p == Diagrams().At(k)->FirstIntersect[0] ? 0 : params.Static.IntersectionWide.Distance;
      const TIntersectTimingPlanRecord& tp = params.TimingPlan.at(size_t(plan));
      for (int d = 0; d < kDirectionCount; ++d) {
        // Copied out first: the packed records' fields may lie unaligned.
        const float split = tp.ApproachData[d].MovementData[Through].Split;
        const int volume = tp.ApproachData[d].LaneGroupData[Thru].Volume;
        s.ThroughSplits.push_back(split);
        s.ThroughVolumes.push_back(volume);
      }
      std::sort(s.ThroughSplits.begin(), s.ThroughSplits.end());
      std::sort(s.ThroughVolumes.begin(), s.ThroughVolumes.end());
      out.emplace(params.Static.IntersectionWide.IDNumber, s);
    }
  return out;
}

// Answers "Choose a source for the Splits" as the user would, counting the questions.
struct SplitsSourceChooser : IUtdfConversionHost {
  int* asked = nullptr;
  uint8_t chosen = 0;
  bool SetSplitsSource(uint8_t& source) override {
    ++*asked;
    source = chosen;
    return true;
  }
};

class UtdfConversionRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    resetConversionRoutinesWorld();
    // The count dates of the fixture are month/day/year.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    SetUtdfServices(&UtdfExchange());
  }
  void TearDown() override {
    SetUtdfServices(nullptr);
    QLocale::setDefault(savedLocale);
    resetConversionRoutinesWorld();
  }
  static void resetConversionRoutinesWorld() {
    SetNetworkEditingHost(nullptr);
    SetUtdfConversionHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    UtdfIntersections().Clear();
    ResetUtdfState();
    UtdfAvgLinkLength() = 0;
    ResetGlobalErrorStore();
  }
  // The combined fixture imported as a new document, the splits source
  // chosen as the user would.
  bool importCombined(uint8_t chosenSource) {
    splitsChooser.asked = &splitsSourceAsked;
    splitsChooser.chosen = chosenSource;
    SetUtdfConversionHost(&splitsChooser);
    return ImportNewUTDFStrings(SplitUtdfLines(QString::fromLatin1(kConversionRoutinesCombined)), false, 0,
                                kUtdfMaximumGreen);
  }
  void writeFile(const QString& name, const QString& text) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toLatin1().replace("\n", "\r\n"));
  }
  void writeFileSet(const QString& base, const UtdfConversionRoutinesFileSet& s, const char* timing) {
    writeFile(base + QStringLiteral("_Layout.CSV"), conversionRoutinesLayout(s));
    writeFile(base + QStringLiteral("_Lanes.CSV"), conversionRoutinesLanes(s));
    writeFile(base + QStringLiteral("_Timing.CSV"), QString::fromLatin1(timing));
    writeFile(base + QStringLiteral("_Phasing.CSV"), QString::fromLatin1(kConversionRoutinesPhasing));
    writeFile(base + QStringLiteral("_Volume.CSV"), QString::fromLatin1(kConversionRoutinesVolume));
  }
  // The names as the UTDF dialog keeps them: relative to the folder of the
  // file the import is named by.
  static TUTDFFileConfiguration namesOf(const QString& base) {
    TUTDFFileConfiguration c;
    SetUTDFFileName(c.TimingsTableFileName, base + QStringLiteral("_Timing.CSV"));
    SetUTDFFileName(c.PhasingsTableFileName, base + QStringLiteral("_Phasing.CSV"));
    SetUTDFFileName(c.LanesTableFileName, base + QStringLiteral("_Lanes.CSV"));
    SetUTDFFileName(c.LayoutTableFileName, base + QStringLiteral("_Layout.CSV"));
    SetUTDFFileName(c.VolumeTableFileName, base + QStringLiteral("_Volume.CSV"));
    return c;
  }
  QStringList planNames() const {
    QStringList names;
    for (const TNetworkTimingPlanRecord& p : Doc().NetworkTimingPlan) names << p.TimingPlanName.get();
    return names;
  }
  bool asked(const QString& part) const {
    for (const MessageRequest& q : rec.asked)
      if (q.text.contains(part)) return true;
    return false;
  }

  int splitsSourceAsked = 0;
  SplitsSourceChooser splitsChooser;
  QLocale savedLocale;
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(UtdfConversionRoutines, BothGreenSourcesGiveAMaxGreenPlanAndACurrentActuatedPlan) {
  ASSERT_TRUE(importCombined(kUtdfBothGreens)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(splitsSourceAsked, 1) << "the file holds both green sources";
  // The file's plan has no ID: the names are the suffixes alone, trimmed.
  EXPECT_EQ(planNames(), (QStringList{QStringLiteral("Max Green"), QStringLiteral("Actuated Effective Green")}));
  EXPECT_EQ(Doc().currentTimingPlanIndex(), 1);
  EXPECT_EQ(UtdfState().UtdfSplitsSource, kUtdfActuatedEffectiveGreen);
  // Green + yellow 4 + all-red 1 of a 100 s cycle, in percent.
  const std::vector<float> maxGreen{40, 40, 60, 60}, actuated{30, 30, 70, 70};
  for (const auto& [plan, expected] : {std::pair{0, maxGreen}, std::pair{1, actuated}}) {
    const auto stops = conversionRoutinesStops(plan);
    ASSERT_EQ(stops.size(), 2u) << "plan " << plan;
    for (const auto& [id, s] : stops) {
      ASSERT_EQ(s.ThroughSplits.size(), expected.size());
      for (size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(s.ThroughSplits[k], expected[k], 0.01) << "plan " << plan << " node " << id;
    }
  }
}

TEST_F(UtdfConversionRoutines, ActualGreenPlanNamesAreCutTo63Characters) {
  ASSERT_TRUE(importCombined(kUtdfMaximumGreen)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Doc().timingPlanCount(), 1);
  const QString base = QStringLiteral("Weekday evening peak, coordinated along Main Street (rev 2)");
  ASSERT_EQ(base.size(), 59);
  Doc().NetworkTimingPlan[0].TimingPlanName.set(base);
  AddActualGreenTimingPlan();
  // 59 + 10 and 59 + 25 characters: both cut after the 63rd.
  EXPECT_EQ(planNames(), (QStringList{base + QStringLiteral(" Max"), base + QStringLiteral(" Act")}));
  EXPECT_EQ(Doc().currentTimingPlanIndex(), 1);
  // The copy took the actuated greens, the first plan kept the maximum ones.
  for (const auto& [plan, artery] : {std::pair{0, 60.0f}, std::pair{1, 70.0f}}) {
    const auto stops = conversionRoutinesStops(plan);
    ASSERT_EQ(stops.size(), 2u) << "plan " << plan;
    for (const auto& [id, s] : stops)
      EXPECT_NEAR(s.ThroughSplits.back(), artery, 0.01) << "plan " << plan << " node " << id;
  }
}

TEST_F(UtdfConversionRoutines, MetricLinkSpeedsOfSeparateFilesBecomeMilesPerHour) {
  struct Case {
    uint8_t flavor;
    bool metric;
    float factor;  // read speed / expected speed
  };
  const Case cases[] = {
      {kUtdfSeparateFiles, true, float(kKilometresPerMile)},
      {kUtdfSeparateFiles, false, 1},
      // The combined file's speeds were converted as they were read.
      {kUtdfCombinedFile, true, 1},
  };
  for (const Case& c : cases) {
    UtdfIntersections().Clear();
    UtdfState().UtdfFileFlavor = c.flavor;
    UtdfState().UtdfMetricUnits = c.metric;
    for (int id : {1, 2}) {
      TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
      for (size_t d = 0; d < n->LayoutData.LinkData.size(); ++d) n->LayoutData.LinkData[d].Speed = float(10 * (d + id));
      n->LayoutData.LinkData[ADWest].Speed = -3.0e38f;   // no value read
      n->LayoutData.LinkData[ADWest].Distance = 304.8f;  // lengths are not touched
    }
    AdjustUTDFDataUnitsOfMeasure();
    for (int id : {1, 2}) {
      const auto& links = GetUTDFIntersectionWithID(id, false)->LayoutData.LinkData;
      for (size_t d = 0; d < links.size(); ++d) {
        if (d == size_t(ADWest)) continue;
        EXPECT_NEAR(links[d].Speed, 10 * (d + id) / c.factor, 1e-4) << int(c.flavor) << c.metric << " leg " << d;
      }
      EXPECT_FALSE(UtdfValuePresent(links[ADWest].Speed)) << "an absent speed stays absent";
      EXPECT_FLOAT_EQ(links[ADWest].Distance, 304.8f);
    }
  }
}

TEST_F(UtdfConversionRoutines, FileSetInMetricOrImperialUnitsImportsAsTheSameDocument) {
  const std::pair<const char*, const UtdfConversionRoutinesFileSet*> sets[] = {{"Feet", &kConversionRoutinesImperial},
                                                                               {"Metres", &kConversionRoutinesMetric}};
  for (const auto& [base, set] : sets) {
    SCOPED_TRACE(base);
    resetConversionRoutinesWorld();
    rec.asked.clear();
    rec.answers = {mrYes};  // use the counts outside the volume window
    const QString name = QString::fromLatin1(base);
    writeFileSet(name, *set, kConversionRoutinesTiming);
    ASSERT_TRUE(UtdfServices().ImportUTDFFiles(dir.filePath(name + QStringLiteral(".CSV")), namesOf(name)))
        << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_EQ(UtdfState().UtdfMetricUnits, set == &kConversionRoutinesMetric);
    EXPECT_TRUE(asked(QStringLiteral("has no counts in the"))) << "the counts lie outside the volume window";
    EXPECT_TRUE(asked(QStringLiteral("2 sets of volume counts were used")));

    // The one common plan, with its cycle length.
    EXPECT_EQ(planNames(), QStringList{QStringLiteral("PM")});
    EXPECT_FLOAT_EQ(Doc().NetworkTimingPlan[0].CycleLength, 100);
    ASSERT_EQ(Diagrams().Count(), 1);
    const auto stops = conversionRoutinesStops(0);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_NEAR(stops.at(1).Distance + stops.at(2).Distance, 1000, 0.05) << "304.8 m are 1000 ft";
    for (const auto& [id, s] : stops) {
      EXPECT_EQ(s.ThroughSplits, (std::vector<float>{40, 40, 60, 60})) << "node " << id;
      // (100 + 150) and (80 + 120) vehicles in two quarter hours, per hour.
      EXPECT_EQ(s.ThroughVolumes.back(), id == 1 ? 500 : 400) << "node " << id;
    }
    // The nodes are kept for a later export, their link speeds in miles per hour.
    for (int id : {1, 2})
      for (ApproachDirectionIndex d : {ADNorth, ADSouth, ADEast, ADWest})
        EXPECT_NEAR(GetUTDFIntersectionWithID(id, false)->LayoutData.LinkData[d].Speed, 50, 0.001)
            << "node " << id << " leg " << int(d) << ": 80.4672 km/h are 50 mph";
  }
}

TEST_F(UtdfConversionRoutines, RefusedFileSetLeavesTheDocumentAndTheKeptNodes) {
  rec.answers = {mrYes};
  writeFileSet(QStringLiteral("Net"), kConversionRoutinesImperial, kConversionRoutinesTiming);
  ASSERT_TRUE(UtdfServices().ImportUTDFFiles(dir.filePath(QStringLiteral("Net.CSV")), namesOf(QStringLiteral("Net"))))
      << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 1);
  const auto before = conversionRoutinesStops(0);

  // No plan common to node 1 (AM only) and node 2 (PM only).
  writeFileSet(QStringLiteral("Apart"), kConversionRoutinesImperial,
               "Timing Plans\n"
               "PlanID,IntID,S1,S2,S3,S4,S5,S6,S7,S8,CL,Off,LD,Ref,Clr\n"
               "AM,1,,54,,36,,54,,36,90,0,,2\n"
               "PM,2,,60,,40,,60,,40,100,0,,2\n");
  // No Layout file at all.
  TUTDFFileConfiguration noLayout = namesOf(QStringLiteral("Net"));
  SetUTDFFileName(noLayout.LayoutTableFileName, QStringLiteral("Missing_Layout.CSV"));
  struct Case {
    const char* file;
    TUTDFFileConfiguration names;
    int code;
    const char* said;
  };
  const Case cases[] = {
      {"Apart.CSV", namesOf(QStringLiteral("Apart")), kUtdfNoCommonPlanCode, "no timing plans common"},
      {"Net.CSV", noLayout, kUtdfNoLayoutCode, "Missing_Layout.CSV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ResetGlobalErrorStore();
    rec.asked.clear();
    rec.answers = {mrYes};
    EXPECT_FALSE(UtdfServices().ImportUTDFFiles(dir.filePath(QString::fromLatin1(c.file)), c.names));
    EXPECT_EQ(GetGlobalErrorCode(), c.code);
    // Kept in the error store, since no dialog is shown here.
    EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QString::fromLatin1(c.said)))
        << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_EQ(planNames(), QStringList{QStringLiteral("PM")});
    const auto after = conversionRoutinesStops(0);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [id, s] : before) {
      EXPECT_EQ(after.at(id).ThroughSplits, s.ThroughSplits);
      EXPECT_EQ(after.at(id).ThroughVolumes, s.ThroughVolumes);
    }
    // The nodes of the first import are kept for a later merge or export.
    ASSERT_EQ(UtdfIntersections().Count(), 2);
    EXPECT_EQ(GetUTDFIntersectionWithID(1, false)->TimingPlan.size(), 2u);
    EXPECT_EQ(UtdfState().UtdfCommonTimingPlanIDs, QStringList{QStringLiteral("PM")});
  }
}

namespace {

// A network of many signals, none joined to another: each node has its own
// controller and timing plan.
QStringList unjoinedSignals(int count) {
  QStringList lines = {QStringLiteral("[Nodes]"), QStringLiteral("Node Data"), QStringLiteral("INTID,TYPE,X,Y")};
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("%1,0,%2,0").arg(i).arg(i * 10);
  lines << QString() << QStringLiteral("[Timeplans]") << QStringLiteral("Timing Plans")
        << QStringLiteral("RECORDNAME,INTID,DATA");
  for (int i = 1; i <= count; ++i) lines << QStringLiteral("Cycle Length,%1,100").arg(i);
  return lines;
}

// Processor time of the import: a machine busy with other work stretches
// wall time, and each size would be stretched differently.
double importSeconds(const QStringList& lines, bool& made) {
  const testsupport::CpuClock clock;
  made = ImportNewUTDFStrings(lines, false, 0, kUtdfMaximumGreen);
  return double(clock.elapsed()) / 1e3;
}

}  // namespace

// Reading is linear in the number of nodes (a lookup over all nodes per node
// took 46 s for 22,000), and a network that makes no artery is refused with
// a message, leaving the document as it was.
TEST_F(UtdfConversionRoutines, ManyUnjoinedSignalsAreReadInLinearTimeAndRefusedWithAMessage) {
  ASSERT_TRUE(importCombined(kUtdfMaximumGreen));
  const int diagrams = Diagrams().Count();
  ASSERT_GE(diagrams, 1);
  bool made = true;
  const QStringList small = unjoinedSignals(5'500), large = unjoinedSignals(22'000);
  importSeconds(large, made);  // the memory is claimed once, not while timing
  EXPECT_FALSE(made);
  double smallSeconds = 1e9, largeSeconds = 1e9;
  for (int k = 0; k < 2; ++k) {
    smallSeconds = std::min(smallSeconds, importSeconds(small, made));
    largeSeconds = std::min(largeSeconds, importSeconds(large, made));
  }
  EXPECT_FALSE(made);
  RecordProperty("processor_ms_5500", int(smallSeconds * 1e3));
  RecordProperty("processor_ms_22000", int(largeSeconds * 1e3));
  // Four times the nodes: a quadratic read takes sixteen times as long.
  EXPECT_LT(largeSeconds, 10 * std::max(smallSeconds, 0.02))
      << smallSeconds << " s for 5,500 nodes, " << largeSeconds << " s for 22,000";
  EXPECT_EQ(Diagrams().Count(), diagrams);
  EXPECT_TRUE(GetGlobalPlainErrorMsg().contains(QStringLiteral("No two of its signalized intersections are joined")))
      << GetGlobalPlainErrorMsg().toStdString();

  // The nodes read hold no lane memory they have no lanes for (22,000 nodes
  // took 554 MB).
  CleanUTDFData();
  const auto heap = [] {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const size_t before = heap();
  {
    UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
    TUtdfLayoutTable layout;
    TUtdfTimingsTable timings;
    ASSERT_TRUE(layout.LoadFromNewStringList(large, QStringLiteral("many.csv")));
    ASSERT_TRUE(timings.LoadFromNewStringList(large, QStringLiteral("many.csv")));
  }
  ASSERT_EQ(UtdfIntersections().Count(), 22'000);
  const size_t used = heap() - before;
  EXPECT_LT(used, size_t(64) << 20) << used / (1 << 20) << " MB for 22,000 nodes";
  CleanUTDFData();
}
