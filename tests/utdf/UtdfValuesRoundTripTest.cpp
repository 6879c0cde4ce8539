// Values that other traffic tools write into a combined UTDF file, opened
// as File Open does, saved as a UTDF file, opened and saved again: right
// turn on red on an approach whose right turns share the through lane,
// half-second splits in a 70.5 s cycle written as 71 s, lane groups without
// lanes that carry their own factors, a node in the central business
// district whose flag stands on some lane groups only. The second file
// equals the first, and neither adds a value that the file read did not hold.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <map>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "documents/UtdfServices.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

namespace {

// Two signals of Main St, 1000 ft apart, each with its four external nodes.
// Phases 1, 2, 4 in ring 1 and 5, 6, 8 in ring 2 fill 70.5 s (12.5 + 31 +
// 27); the cycle is written "71", as a whole number. Northbound and
// southbound right turns share the through lane and may turn on red; the
// left and right lane groups without lanes carry factors of their own at
// node 1 and none at node 2.
// Node 1 is in the central business district, by its node flag and by the
// through lane groups' flags.
const char* const kOtherToolsFile =
    "[Network]\n"
    "Network Settings\n"
    "RecordName,Data\n"
    "Metric,0\n"
    "YellowTime,3.5\n"
    "AllRedTime,1.0\n"
    "\n"
    "[Nodes]\n"
    "Node Data\n"
    "INTID,TYPE,X,Y,Z,DESCRIPTION,CBD\n"
    "1,0,0,0,0,,1\n"
    "2,0,1000,0,0,,0\n"
    "3,1,-800,0,0,,0\n"
    "4,1,1800,0,0,,0\n"
    "5,1,0,800,0,,0\n"
    "6,1,0,-800,0,,0\n"
    "7,1,1000,800,0,,0\n"
    "8,1,1000,-800,0,,0\n"
    "\n"
    "[Links]\n"
    "Link Data\n"
    "RECORDNAME,INTID,NB,SB,EB,WB\n"
    "Up ID,1,6,5,3,2\n"
    "Lanes,1,1,1,2,2\n"
    "Name,1,First Ave,First Ave,Main St,Main St\n"
    "Distance,1,800,800,800,1000\n"
    "Speed,1,30,30,35,35\n"
    "Up ID,2,8,7,1,4\n"
    "Lanes,2,1,1,2,2\n"
    "Name,2,Second Ave,Second Ave,Main St,Main St\n"
    "Distance,2,800,800,1000,800\n"
    "Speed,2,30,30,35,35\n"
    "Up ID,3,,,,1\n"
    "Lanes,3,,,,2\n"
    "Name,3,,,,Main St\n"
    "Distance,3,,,,800\n"
    "Speed,3,,,,35\n"
    "Up ID,4,,,2,\n"
    "Lanes,4,,,2,\n"
    "Name,4,,,Main St,\n"
    "Distance,4,,,800,\n"
    "Speed,4,,,35,\n"
    "Up ID,5,,1,,\n"
    "Lanes,5,,1,,\n"
    "Name,5,,First Ave,,\n"
    "Distance,5,,800,,\n"
    "Speed,5,,30,,\n"
    "Up ID,6,1,,,\n"
    "Lanes,6,1,,,\n"
    "Name,6,First Ave,,,\n"
    "Distance,6,800,,,\n"
    "Speed,6,30,,,\n"
    "Up ID,7,,2,,\n"
    "Lanes,7,,1,,\n"
    "Name,7,,Second Ave,,\n"
    "Distance,7,,800,,\n"
    "Speed,7,,30,,\n"
    "Up ID,8,2,,,\n"
    "Lanes,8,1,,,\n"
    "Name,8,Second Ave,,,\n"
    "Distance,8,800,,,\n"
    "Speed,8,30,,,\n"
    "\n"
    "[Lanes]\n"
    "Lane Group Data\n"
    "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR\n"
    "Up Node,1,6,6,6,5,5,5,3,3,3,2,2,2\n"
    "Dest Node,1,5,5,5,6,6,6,2,2,2,3,3,3\n"
    "Lanes,1,0,1,0,0,1,0,1,2,0,1,2,0\n"
    "Shared,1,0,3,0,0,3,0,0,2,0,0,2,0\n"
    "Width,1,12,12,12,12,12,12,12,12,12,12,12,12\n"
    "Phase1,1,,4,,,8,,5,2,,1,6,\n"
    "PermPhase1,1,4,,4,8,,8,,,2,,,6\n"
    "IdealFlow,1,1900,1900,1900,1900,1900,1900,1900,1900,1900,1900,1900,1900\n"
    "Allow RTOR,1,0,0,1,0,0,1,0,0,1,0,0,1\n"
    "Volume,1,20,200,30,25,180,35,60,700,50,55,650,45\n"
    "PHF,1,0.92,0.92,0.92,0.92,0.92,0.92,0.92,0.92,0.92,0.92,0.92,0.92\n"
    "Growth,1,100,100,100,100,100,100,100,100,100,100,100,100\n"
    "HeavyVehicles,1,2,2,2,2,2,2,2,2,2,2,2,2\n"
    "CBD,1,0,1,0,0,1,0,0,1,0,0,1,0\n"
    "Up Node,2,8,8,8,7,7,7,1,1,1,4,4,4\n"
    "Dest Node,2,7,7,7,8,8,8,4,4,4,1,1,1\n"
    "Lanes,2,0,1,0,0,1,0,1,2,0,1,2,0\n"
    "Shared,2,0,3,0,0,3,0,0,2,0,0,2,0\n"
    "Width,2,12,12,12,12,12,12,12,12,12,12,12,12\n"
    "Phase1,2,,4,,,8,,5,2,,1,6,\n"
    "PermPhase1,2,4,,4,8,,8,,,2,,,6\n"
    "IdealFlow,2,,1800,,,1800,,1800,1800,,1800,1800,\n"
    "Allow RTOR,2,0,0,1,0,0,1,0,0,1,0,0,1\n"
    "Volume,2,20,200,30,25,180,35,60,700,50,55,650,45\n"
    "PHF,2,,0.9,,,0.9,,0.95,0.95,,0.95,0.95,\n"
    "Growth,2,,102,,,102,,102,102,,102,102,\n"
    "HeavyVehicles,2,,5,,,5,,3,3,,3,3,\n"
    "\n"
    "[Timeplans]\n"
    "Timing Plan Settings\n"
    "RECORDNAME,INTID,DATA\n"
    "Control Type,1,3\n"
    "Cycle Length,1,71\n"
    "Lock Timings,1,0\n"
    "Referenced To,1,0\n"
    "Reference Phase,1,2\n"
    "Offset,1,0\n"
    "Master,1,0\n"
    "Yield,1,0\n"
    "Node 0,1,1\n"
    "Node 1,1,0\n"
    "Control Type,2,3\n"
    "Cycle Length,2,71\n"
    "Lock Timings,2,0\n"
    "Referenced To,2,0\n"
    "Reference Phase,2,2\n"
    "Offset,2,10.5\n"
    "Master,2,0\n"
    "Yield,2,0\n"
    "Node 0,2,2\n"
    "Node 1,2,0\n"
    "\n"
    "[Phases]\n"
    "Phasing Data\n"
    "RECORDNAME,INTID,D1,D2,D4,D5,D6,D8\n"
    "BRP,1,111,112,211,121,122,221\n"
    "MinGreen,1,4,10,8,4,10,8\n"
    "MaxGreen,1,8,26.5,22.5,8,26.5,22.5\n"
    "Yellow,1,3.5,3.5,3.5,3.5,3.5,3.5\n"
    "AllRed,1,1,1,1,1,1,1\n"
    "Start,1,0,12.5,43.5,0,12.5,43.5\n"
    "End,1,12.5,43.5,70.5,12.5,43.5,70.5\n"
    "BRP,2,111,112,211,121,122,221\n"
    "MinGreen,2,4,10,8,4,10,8\n"
    "MaxGreen,2,8,26.5,22.5,8,26.5,22.5\n"
    "Yellow,2,3.5,3.5,3.5,3.5,3.5,3.5\n"
    "AllRed,2,1,1,1,1,1,1\n"
    "Start,2,10.5,23,54,10.5,23,54\n"
    "End,2,23,54,10.5,23,54,10.5\n"
    "\n";

using utdfcorridor::readText;

// The cells of a record line of a section, by the section's column labels;
// empty when the line is missing.
std::map<QString, QString> cellsOf(const QString& text, const QString& section, const QString& record, int id) {
  const QStringList lines = text.split(QStringLiteral("\r\n"));
  const qsizetype start = lines.indexOf(section);
  std::map<QString, QString> out;
  if (start < 0 || start + 2 >= lines.size()) return out;
  // Labels are compared in upper case, as the readers compare them.
  const QStringList labels = lines[start + 2].toUpper().split(u',');
  const qsizetype nameCol = labels.indexOf(QStringLiteral("RECORDNAME"));
  const qsizetype idCol = labels.indexOf(QStringLiteral("INTID"));
  for (qsizetype k = start + 3; k < lines.size() && !lines[k].isEmpty(); ++k) {
    const QStringList cells = lines[k].split(u',');
    if (cells.value(nameCol) != record || cells.value(idCol).toInt() != id) continue;
    for (qsizetype c = 0; c < labels.size(); ++c)
      if (c != nameCol && c != idCol) out[labels[c]] = cells.value(c);
    return out;
  }
  return out;
}

// What a lane group holds when a file gives nothing.
double defaultOf(const char* record) {
  const QLatin1String r(record);
  return r == QLatin1String("IdealFlow") ? 1900 : r == QLatin1String("Growth") ? 100 : r == QLatin1String("PHF") ? 1 : 0;
}

const IntersectionLink* intersectionWithID(int32_t id) {
  for (int k = 0; k < Diagrams().Count(); ++k)
    for (const IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
      if (p->IntersectionParameters->Static.IntersectionWide.IDNumber == id) return p;
  return nullptr;
}

// Keeps the warnings a conversion shows: the label, then the lines.
struct ShownWarnings : IUtdfConversionHost {
  QStringList* shown = nullptr;
  bool ShowWarnings(const QString& label, const QStringList& lines) override {
    shown->append(label);
    *shown += lines;
    return true;
  }
};

class UtdfValuesRoundTrip : public UtdfExchangeTest {
 protected:
  void SetUp() override {
    UtdfExchangeTest::SetUp();
    warnings.shown = &shown;
    SetUtdfConversionHost(&warnings);
  }
  // Opened as File Open opens a combined UTDF file.
  bool open(const QString& path) {
    Diagrams().reset();
    DocumentContext::instance().reset();
    return UtdfServices().CheckNewUTDFFile(path) && ReadUnknownFile(path, true, false) && !Diagrams().IsEmpty();
  }
  // Saved from the document alone, as a later session that opened the saved
  // document saves it: the UTDF data read before are gone.
  QString save(const QString& name) {
    UtdfServices().CleanUTDFData();
    const QString path = dir.filePath(name);
    if (!ExportNewUTDFFile(path)) return QString();
    return readText(path);
  }
  QString write(const QString& name, const char* text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(text).replace("\n", "\r\n"));
    return path;
  }
  int toldOfHalfSeconds() const {
    int n = 0;
    for (const QString& l : shown) n += l.contains(QStringLiteral("whole seconds")) ? 1 : 0;
    return n;
  }

  QTemporaryDir dir;
  QStringList shown;
  ShownWarnings warnings;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(UtdfValuesRoundTrip, SecondSaveEqualsTheFirst) {
  ASSERT_TRUE(open(write(QStringLiteral("In.csv"), kOtherToolsFile))) << GetGlobalPlainErrorMsg().toStdString();
  const QString first = save(QStringLiteral("First.csv"));
  ASSERT_FALSE(first.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_TRUE(open(dir.filePath(QStringLiteral("First.csv")))) << GetGlobalPlainErrorMsg().toStdString();
  const QString second = save(QStringLiteral("Second.csv"));
  EXPECT_EQ(second.toStdString(), first.toStdString());
}

// A control type byte no UTDF file has (a damaged or foreign diagram file)
// is written as pretimed, and the export says which signal and plan.
TEST_F(UtdfValuesRoundTrip, ControlTypeNoFileHasIsNamedWhenWritten) {
  ASSERT_TRUE(open(write(QStringLiteral("In.csv"), kOtherToolsFile))) << GetGlobalPlainErrorMsg().toStdString();
  const IntersectionLink* one = intersectionWithID(1);
  ASSERT_TRUE(one);
  auto& plans = one->IntersectionParameters->TimingPlan;
  ASSERT_FALSE(plans.empty());
  for (const uint8_t type : {uint8_t(3), uint8_t(7)}) {
    SCOPED_TRACE(int(type));
    for (auto& plan : plans) plan.IntersectionWide.ControlType = type;
    shown.clear();
    const QString text = save(QStringLiteral("Out%1.csv").arg(type));
    ASSERT_FALSE(text.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    const QString told = shown.join(u'\n');
    const QString cell =
        cellsOf(text, QStringLiteral("[Timeplans]"), QStringLiteral("Control Type"), 1)[QStringLiteral("DATA")];
    if (type == 3) {
      EXPECT_EQ(cell, QStringLiteral("3"));
      EXPECT_FALSE(told.contains(QStringLiteral("control type"))) << told.toStdString();
    } else {
      EXPECT_TRUE(cell.isEmpty() || cell == QStringLiteral("0")) << cell.toStdString();
      EXPECT_TRUE(told.contains(QStringLiteral("UTDF files do not have"))) << told.toStdString();
      EXPECT_EQ(told.count(QStringLiteral("control type 7 in plan")), 1) << told.toStdString();
      EXPECT_TRUE(told.contains(one->IntersectionParameters->NameOfIntAndID())) << told.toStdString();
    }
  }
}

TEST_F(UtdfValuesRoundTrip, RightTurnOnRedOnSharedThroughLanesIsKept) {
  ASSERT_TRUE(open(write(QStringLiteral("In.csv"), kOtherToolsFile))) << GetGlobalPlainErrorMsg().toStdString();
  for (int trip = 1; trip <= 2; ++trip) {
    SCOPED_TRACE(trip);
    for (int32_t id : {1, 2}) {
      const IntersectionLink* i = intersectionWithID(id);
      ASSERT_TRUE(i);
      int rtor = 0;
      for (int d = 0; d < kDirectionCount; ++d)
        rtor += i->IntersectionParameters->Static.ApproachData[d].ApproachWide.RightTurnOnRed ? 1 : 0;
      EXPECT_EQ(rtor, 4) << "#" << id;
    }
    const QString text = save(QStringLiteral("Out%1.csv").arg(trip));
    const auto allow = cellsOf(text, QStringLiteral("[Lanes]"), QStringLiteral("Allow RTOR"), 1);
    for (const char* g : {"NBR", "SBR", "EBR", "WBR"}) EXPECT_EQ(allow.at(QLatin1String(g)), QStringLiteral("1")) << g;
    ASSERT_TRUE(open(dir.filePath(QStringLiteral("Out%1.csv").arg(trip))));
  }
}

TEST_F(UtdfValuesRoundTrip, HalfSecondCycleKeepsItsPhaseTimesAndIsToldOnce) {
  ASSERT_TRUE(open(write(QStringLiteral("In.csv"), kOtherToolsFile))) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(toldOfHalfSeconds(), 1) << shown.join(u'\n').toStdString();
  EXPECT_TRUE(shown.join(u'\n').contains(QStringLiteral("Node #2: 71 s read as 70.5 s.")))
      << shown.join(u'\n').toStdString();
  for (int trip = 1; trip <= 2; ++trip) {
    SCOPED_TRACE(trip);
    EXPECT_FLOAT_EQ(Doc().NetworkTimingPlan[0].CycleLength, 70.5f);
    const QString text = save(QStringLiteral("Out%1.csv").arg(trip));
    for (int32_t id : {1, 2}) {
      // The cycle as it was read: written with its half second, as the
      // corridor tools themselves write it.
      EXPECT_EQ(cellsOf(text, QStringLiteral("[Timeplans]"), QStringLiteral("Cycle Length"), id)[QStringLiteral("DATA")],
                QStringLiteral("70.5"));
      const auto maxGreen = cellsOf(text, QStringLiteral("[Phases]"), QStringLiteral("MaxGreen"), id);
      EXPECT_EQ(maxGreen.at(QStringLiteral("D1")), QStringLiteral("8")) << "#" << id;
      EXPECT_EQ(maxGreen.at(QStringLiteral("D2")), QStringLiteral("26.5")) << "#" << id;
      EXPECT_EQ(maxGreen.at(QStringLiteral("D4")), QStringLiteral("22.5")) << "#" << id;
      EXPECT_EQ(maxGreen.at(QStringLiteral("D8")), QStringLiteral("22.5")) << "#" << id;
    }
    shown.clear();
    ASSERT_TRUE(open(dir.filePath(QStringLiteral("Out%1.csv").arg(trip))));
    // Nothing left to guess: our own file says 70.5.
    EXPECT_EQ(toldOfHalfSeconds(), 0) << shown.join(u'\n').toStdString();
  }
}

TEST_F(UtdfValuesRoundTrip, LaneGroupValuesAndTheBusinessDistrictAreWrittenAsRead) {
  const QString in = write(QStringLiteral("In.csv"), kOtherToolsFile);
  const QString input = readText(in);
  ASSERT_TRUE(open(in)) << GetGlobalPlainErrorMsg().toStdString();
  for (int trip = 1; trip <= 2; ++trip) {
    SCOPED_TRACE(trip);
    const QString text = save(QStringLiteral("Out%1.csv").arg(trip));
    for (int32_t id : {1, 2})
      for (const char* record : {"PHF", "HeavyVehicles", "IdealFlow", "Growth", "CBD"}) {
        const auto read = cellsOf(input, QStringLiteral("[Lanes]"), QLatin1String(record), id);
        const auto written = cellsOf(text, QStringLiteral("[Lanes]"), QLatin1String(record), id);
        for (const auto& [group, cell] : written) {
          const QString was = read.count(group) ? read.at(group) : QString();
          // Empty and zero are the same absent value.
          const bool absent = was.isEmpty() || was.toDouble() == 0;
          if (absent) {
            EXPECT_TRUE(cell.isEmpty() || cell.toDouble() == 0) << record << " #" << id << " " << group.toStdString();
          } else if (cell.isEmpty() && was.toDouble() == defaultOf(record)) {
            // The program's own default on a lane group without lanes: the
            // document cannot tell it from no value, and leaves it out.
            EXPECT_EQ(cellsOf(input, QStringLiteral("[Lanes]"), QStringLiteral("Lanes"), id).at(group).toInt(), 0)
                << record << " #" << id << " " << group.toStdString();
          } else {
            // A peak hour factor is written with one decimal.
            EXPECT_NEAR(cell.toDouble(), was.toDouble(), 0.05) << record << " #" << id << " " << group.toStdString();
          }
        }
      }
    const IntersectionLink* one = intersectionWithID(1);
    ASSERT_TRUE(one);
    int cbd = 0;
    for (const TApproachStaticRecord& a : one->IntersectionParameters->Static.ApproachData)
      for (const TLaneGroupStaticRecord& g : a.LaneGroupData) cbd += g.CentralBusinessDistrict ? 1 : 0;
    EXPECT_EQ(cbd, 4) << "the four through lane groups";
    ASSERT_TRUE(open(dir.filePath(QStringLiteral("Out%1.csv").arg(trip))));
  }
}

TEST_F(UtdfValuesRoundTrip, HalfSecondCycleOfTheSeparateTablesKeepsItsSplits) {
  ASSERT_TRUE(open(write(QStringLiteral("In.csv"), kOtherToolsFile))) << GetGlobalPlainErrorMsg().toStdString();
  UtdfServices().CleanUTDFData();
  const QString base = dir.filePath(QStringLiteral("Set.CSV"));
  TUTDFFileConfiguration names;
  ASSERT_TRUE(UtdfServices().ExportUTDFFiles(base, names)) << GetGlobalPlainErrorMsg().toStdString();
  const QString timing = readText(GetUTDFFileName(names.TimingsTableFileName));
  ASSERT_FALSE(timing.isEmpty()) << GetUTDFFileName(names.TimingsTableFileName).toStdString();
  // The cycle and the splits with their halves (aligned columns).
  EXPECT_TRUE(timing.contains(QStringLiteral(" 70.5 "))) << timing.toStdString();
  EXPECT_TRUE(timing.contains(QStringLiteral(" 12.5 "))) << timing.toStdString();

  Diagrams().reset();
  DocumentContext::instance().reset();
  UtdfServices().CleanUTDFData();
  shown.clear();
  ASSERT_TRUE(UtdfServices().ImportUTDFFiles(base, names)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_FLOAT_EQ(Doc().NetworkTimingPlan[0].CycleLength, 70.5f);
  EXPECT_EQ(toldOfHalfSeconds(), 0) << shown.join(u'\n').toStdString();
}

TEST_F(UtdfValuesRoundTrip, MergeOfAHalfSecondCycleKeepsIt) {
  const QString in = write(QStringLiteral("In.csv"), kOtherToolsFile);
  ASSERT_TRUE(open(in)) << GetGlobalPlainErrorMsg().toStdString();
  shown.clear();
  ASSERT_TRUE(UtdfServices().ImportNewUTDFFile(in, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_FLOAT_EQ(Doc().NetworkTimingPlan[0].CycleLength, 70.5f);
  EXPECT_EQ(toldOfHalfSeconds(), 1) << shown.join(u'\n').toStdString();
}
