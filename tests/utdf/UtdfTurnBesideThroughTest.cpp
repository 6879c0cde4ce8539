// A protected left that runs beside its own through where no opposing
// through runs (a leg that only takes traffic away: a T of approaches), a
// short phase of its own in the other ring, its green starting with the
// through's. Through `dgmtool import-utdf` and `dgmtool utdf` twice, the
// left's phase keeps its split and start and its lanes name it; the document
// opened from its diagram file takes its own export back leaving the saved
// file as it was.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "model/Diagrams.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "utdf/UtdfFiles.h"

namespace leftbesidethrough {

struct Shape {
  const char* name;
  int left, through;     // the phases of the left and of its own through
  const char* column;    // the left's lane group ("SBL")
  QString lanesAndLinks;  // node 1's links and lane groups
  QString phases;         // node 1's phasing rows
  double cycle;
  int reference;  // node 1's reference phases (206: 2 and 6)
};

using utdfshape::LaneRow;
using utdfshape::Row;

// A lane group of signal 1: its column and its Up Node, Lanes, Shared,
// Phase1, PermPhase1 and Volume cells; its PHF is 0.92.
struct Group {
  const char* column;
  QStringList cells;
};

// Signal 1's lane rows: a record only where a group has a value for it.
QString laneRows(const std::vector<Group>& groups) {
  const QStringList columns{"NBL", "NBT", "NBR", "SBL", "SBT", "SBR", "EBL", "EBT", "EBR", "WBL", "WBT", "WBR"};
  const char* const records[] = {"Up Node", "Lanes", "Shared", "Phase1", "PermPhase1", "Volume", "PHF"};
  QString t;
  for (int r = 0; r < 7; ++r) {
    QStringList cells(columns.size());
    for (const Group& g : groups)
      cells[columns.indexOf(QLatin1String(g.column))] = r == 6 ? QStringLiteral("0.92") : g.cells.value(r);
    if (std::any_of(cells.begin(), cells.end(), [](const QString& c) { return !c.isEmpty(); }))
      t += LaneRow(records[r], 1, cells);
  }
  return t;
}

// A phase of signal 1: its number and its BRP, MinGreen, MaxGreen, Yellow,
// AllRed, MinSplit, Start and End cells.
struct Phase {
  int number;
  QStringList cells;
};

// Signal 1's phasing rows under the header D1..D8.
QString phaseRows(const std::vector<Phase>& phases) {
  const char* const records[] = {"BRP", "MinGreen", "MaxGreen", "Yellow", "AllRed", "MinSplit", "Start", "End"};
  QString t;
  for (int r = 0; r < 8; ++r) {
    QStringList cells(8);
    for (const Phase& p : phases) cells[p.number - 1] = p.cells.value(r);
    t += Row(records[r], 1, cells);
  }
  return t;
}

// Signal 1 on Main Street where First Avenue south of it only takes traffic
// away (southbound one way): the southbound approach turns left (east) in
// its own phase 7, 5 s of green in ring 2 from the start of the through's
// phase 4 (ring 1), and the eastbound and westbound throughs run 2 and 6.
// 90 s: 2 and 6 0-60 s, 4 60-90 s, 7 60-70 s, its End where the green and
// clearance end.
Shape crossStreet() {
  return {"a side street's left beside its through", 7, 4, "SBL",
          //         Up Node Lanes Shared Phase1 PermPhase1 Volume
          laneRows({{"SBL", {"14", "1", "0", "7", "", "60"}},
                    {"SBT", {"14", "1", "0", "4", "", "180"}},
                    {"SBR", {"14", "1", "0", "", "4", "90"}},
                    {"EBT", {"11", "2", "0", "2", "", "620"}},
                    {"EBR", {"11", "1", "0", "", "2", "110"}},
                    {"WBL", {"2", "1", "0", "", "6", "70"}},
                    {"WBT", {"2", "2", "0", "6", "", "540"}}}),
          //             BRP  MinGreen MaxGreen Yellow AllRed MinSplit Start End
          phaseRows({{2, {"111", "4", "55", "4", "1", "20", "0", "60"}},
                     {4, {"211", "4", "25", "4", "1", "20", "60", "0"}},
                     {6, {"121", "4", "55", "4", "1", "20", "0", "60"}},
                     {7, {"221", "5", "5", "4", "1", "10", "60", "70"}}}),
          90, 206};
}

// Signal 1 where Main Street west of it only takes traffic away (westbound
// one way): the westbound approach turns left (south) in its own phase 1,
// ring 1, 4 s of green from the start of its through's phase 6 (ring 2),
// the file giving its End at the barrier, as a controller resting in it
// reports; First Avenue runs 4 (southbound) and 8 (northbound) in the
// other barrier. 80 s: 1 and 6 from 0 s, 6 to 50 s, 4 and 8 50-80 s.
Shape artery() {
  return {"the artery's left beside its through", 1, 6, "WBL",
          //         Up Node Lanes Shared Phase1 PermPhase1 Volume
          laneRows({{"NBT", {"13", "1", "3", "8", "", "210"}},
                    {"SBT", {"14", "1", "3", "4", "", "190"}},
                    {"WBL", {"2", "1", "0", "1", "", "80"}},
                    {"WBT", {"2", "2", "0", "6", "", "560"}}}),
          //             BRP  MinGreen MaxGreen Yellow AllRed MinSplit Start End
          phaseRows({{1, {"111", "4", "4", "3.5", "1", "8.5", "0", "50"}},
                     {4, {"211", "4", "25", "4", "1", "20", "50", "0"}},
                     {6, {"121", "4", "45", "4", "1", "20", "0", "50"}},
                     {8, {"221", "4", "25", "4", "1", "20", "50", "0"}}}),
          80, 6};
}

// The whole file: signal 1 as the shape has it, signal 2 1320 ft east on
// Main Street crossing Second Avenue in 2 and 4, both on the shape's cycle.
QString shapeText(const Shape& s, bool westOneWay) {
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes();
  t += QStringLiteral("[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n");
  t += QStringLiteral("Up ID,1,13,14,11,2,,,,\r\n");
  t += westOneWay ? QStringLiteral("Lanes,1,1,1,0,3,,,,\r\n") : QStringLiteral("Lanes,1,0,3,3,3,,,,\r\n");
  t += QStringLiteral(
      "Name,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\nDistance,1,700,700,700,1320,,,,\r\n"
      "Speed,1,30,30,40,40,,,,\r\n"
      "Up ID,2,15,16,1,12,,,,\r\nLanes,2,1,1,2,2,,,,\r\n"
      "Name,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\nDistance,2,700,700,1320,700,,,,\r\n"
      "Speed,2,30,30,40,40,,,,\r\n");
  t += utdfshape::ExternalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  t += s.lanesAndLinks;
  t += utdfshape::SecondAvenueCrossingLanes("3");
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  t += utdfshape::Timeplan(1, s.cycle, 0, s.reference) + utdfshape::Timeplan(2, s.cycle, 20, 2);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  t += s.phases;
  const QString second = QString::number(20 + s.cycle * 0.6, 'f', 1);
  t += Row("BRP", 2, {"", "111", "", "211", "", "", "", ""});
  t += Row(
      "MaxGreen", 2,
      {"", QString::number(s.cycle * 0.6 - 5, 'f', 1), "", QString::number(s.cycle * 0.4 - 5, 'f', 1), "", "", "", ""});
  t += Row("MinGreen", 2, {"", "4", "", "4", "", "", "", ""});
  t += Row("Yellow", 2, {"", "4", "", "4", "", "", "", ""});
  t += Row("AllRed", 2, {"", "1", "", "1", "", "", "", ""});
  t += Row("MinSplit", 2, {"", "20", "", "20", "", "", "", ""});
  t += Row("Start", 2, {"", "20", "", second, "", "", "", ""});
  t += Row("End", 2, {"", second, "", "20", "", "", "", ""});
  return t + QStringLiteral("\r\n");
}

struct Case {
  Shape shape;
  bool westOneWay;
};

std::vector<Case> cases() { return {{crossStreet(), false}, {artery(), true}}; }

// File -> first export -> second export: every phase of both signals keeps
// its split and start, the rings fit, the left's lanes name its phase in
// both exports, and the second export is the first.
TEST(UtdfLeftBesideThrough, TheLeftsPhaseKeepsItsTimesAndItsLanesThroughTwoExports) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.shape.name);
    const utdftool::Compared c = utdftool::tripsCompared(shapeText(k.shape, k.westOneWay));
    const utdftool::Trips& t = c.trips;
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Outcome& o = c.outcome;
    EXPECT_EQ(o.controllersKept, 2);
    EXPECT_TRUE(o.stable);
    for (const QString* text : {&t.first, &t.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      EXPECT_EQ(int(corridorcheck::Cell(out, "Lanes", "Phase1", 1, QString::fromLatin1(k.shape.column))), k.shape.left);
      // The left starts with its through, in the other ring of its barrier.
      const auto brp = [&](int p) {
        return int(corridorcheck::Cell(out, "Phases", "BRP", 1, QStringLiteral("D%1").arg(p)));
      };
      EXPECT_EQ(brp(k.shape.left) / 100, brp(k.shape.through) / 100);
      EXPECT_NE(brp(k.shape.left) / 10 % 10, brp(k.shape.through) / 10 % 10);
    }
    // Kept whole, the phase is not among those the import names as left out.
    EXPECT_FALSE(t.said.contains(QStringLiteral("a protected left beside its own through"))) << t.said.toStdString();
  }
}

// A left the file starts 20 s into its through's phase (its green ending
// with the through's): the diagram holds no lag for a left nothing opposes,
// so the export writes it from the through's start, and the import says so.
TEST(UtdfLeftBesideThrough, ALeftTheFileStartsLaterIsNamedWithWhereItIsWritten) {
  Shape s = crossStreet();
  s.phases.replace(QStringLiteral("Start,1,,0,,60,,0,60,"), QStringLiteral("Start,1,,0,,60,,0,80,"));
  s.phases.replace(QStringLiteral("End,1,,60,,0,,60,70,"), QStringLiteral("End,1,,60,,0,,60,0,"));
  const QString input = shapeText(s, false);
  ASSERT_TRUE(input.contains(QStringLiteral("Start,1,,0,,60,,0,80,")));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const utdftool::Trips t = utdftool::trips(input, dir.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  EXPECT_TRUE(t.said.contains(QStringLiteral(
      "Node #1: phase 7 (a protected left beside its own through, with no opposing through, that the file starts "
      "20.0 s after phase 4: it is written from phase 4's start).")))
      << t.said.toStdString();
  const corridorcheck::Table out = corridorcheck::Parse(t.first);
  EXPECT_EQ(int(corridorcheck::Cell(out, "Lanes", "Phase1", 1, QStringLiteral("SBL"))), 7);
  EXPECT_EQ(corridorcheck::Cell(out, "Phases", "Start", 1, QStringLiteral("D7")), 60.0);
  EXPECT_EQ(t.first, t.second);
}

class UtdfLeftBesideThroughMerge : public UtdfExchangeTest {
 protected:
  static QByteArray savedDocument() {
    TMemoryStream stream;
    SaveDiagramInStream(nullptr, stream);
    return stream.Memory();
  }
  bool open(const QString& file) {
    resetWorld();
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    return ReadUnknownFile(file, true, false) && !Diagrams().IsEmpty();
  }
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

// Opened, saved as a diagram file and opened from it, exported as a
// combined file, that file merged back: the saved file is the same, byte
// for byte, and the merge says nothing.
TEST_F(UtdfLeftBesideThroughMerge, TheExportMergedBackIntoTheReopenedDocumentChangesNothing) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.shape.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shape = dir.filePath(QStringLiteral("t-junction.csv"));
    ASSERT_TRUE(utdftool::writeText(shape, shapeText(k.shape, k.westOneWay)));
    ASSERT_TRUE(open(shape));
    const QString saved = dir.filePath(QStringLiteral("t-junction.Dgm"));
    {
      QFile f(saved);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_TRUE(f.write(savedDocument()) > 0);
    }
    ASSERT_TRUE(open(saved));
    const QByteArray before = savedDocument();
    const QString exported = dir.filePath(QStringLiteral("export.csv"));
    ASSERT_TRUE(ExportNewUTDFFile(exported)) << GetGlobalPlainErrorMsg().toStdString();
    ResetGlobalErrorStore();
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ASSERT_TRUE(ImportNewUTDFFile(exported, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_TRUE(rec.asked.empty() && rec.notified.empty());
    EXPECT_TRUE(savedDocument() == before) << "the saved file changed";
  }
}

}  // namespace leftbesidethrough
