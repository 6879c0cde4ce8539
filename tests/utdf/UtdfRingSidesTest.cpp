// Two faults that made a corridor's export depend on how its diagram was
// rolled out rather than on the file: the cross street's ring and the
// numbers of its external nodes followed the diagram's direction, and an
// artery through running its left's phase and then its own was read as its
// own phase alone when a right turn of the side street overlapped the left.
#include "UtdfCorridorFixtures.h"
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "platform/MessageSink.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "utdf/UtdfFiles.h"

// Named: the test programs are built as unity files.
namespace ringsides {

using utdfcorridor::readText;
using utdfcorridor::writeText;

// Main Street east-west through signals 1 and 2, each crossed by a two-way
// street with leading lefts: eight phases in the usual rings, 3 and 4 in
// ring 1 (the northbound left, then the southbound through), 7 and 8 in
// ring 2.
QString eightPhaseCorridor() {
  QString t = utdfshape::Network("3.5") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int id : {1, 2}) {
    const int w = id == 1 ? 11 : 1, e = id == 1 ? 2 : 12, s = id == 1 ? 13 : 15, n = id == 1 ? 14 : 16;
    t += QStringLiteral("Up Node,%1,%2,%2,,%3,%3,,%4,%4,,%5,%5,,,\r\n").arg(id).arg(s).arg(n).arg(w).arg(e);
    t += QStringLiteral(
             "Lanes,%1,1,2,,1,2,,1,2,,1,2,,,\r\nShared,%1,0,3,,0,3,,0,3,,0,3,,,\r\n"
             "Phase1,%1,3,8,,7,4,,5,2,,1,6,,,\r\nPermPhase1,%1,8,,,4,,,2,,,6,,,,\r\n"
             "Volume,%1,60,300,,70,280,,90,800,,100,760,,,\r\n")
             .arg(id);
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, 100, id == 1 ? 0 : 24, 206);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  for (int id : {1, 2}) {
    // Ring 1: 1 (10 s), 2 (40 s), 3 (12 s), 4 (38 s); ring 2: 5, 6, 7, 8 alike.
    const double o = id == 1 ? 0 : 24;
    const auto at = [o](double v) { return QString::number(std::fmod(v + o + 90, 100.0), 'f', 1); };
    const double start[4] = {0, 10, 50, 62}, split[4] = {10, 40, 12, 38};
    QStringList brp, maxGreen, starts, ends;
    for (int ring : {0, 1})
      for (int k = 0; k < 4; ++k) {
        brp << QStringLiteral("%1%2%3").arg(k < 2 ? 1 : 2).arg(ring + 1).arg(k % 2 + 1);
        maxGreen << QString::number(split[k] - 4.5, 'f', 1);
        starts << at(start[k]);
        ends << at(start[k] + split[k]);
      }
    const auto row = [&](const char* rec, const QStringList& cells) {
      t += QString::fromLatin1(rec) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
           QStringLiteral("\r\n");
    };
    row("BRP", brp);
    row("MinGreen", QStringList(8, QStringLiteral("4")));
    row("MaxGreen", maxGreen);
    row("Yellow", QStringList(8, QStringLiteral("3.5")));
    row("AllRed", QStringList(8, QStringLiteral("1")));
    row("MinSplit", QStringList(8, QStringLiteral("9.5")));
    row("Start", starts);
    row("End", ends);
  }
  return t + QStringLiteral("\r\n");
}

// Signals 1 and 2 on Main Street, each a T with a street from the north: the
// eastbound left runs in phase 1 and the eastbound through in 1 and then 2
// (12 s + 84 s of 120 s), the westbound through in 2, the southbound
// approach in 4, its right turn overlapping the eastbound left in 1.
QString throughInTwoPhases() {
  QString t = utdfshape::Network("3.5");
  t += QStringLiteral(
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle "
      "Speed\r\n"
      "1,0,1000,1000,0,,,,,,\r\n2,0,2320,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,3020,1000,0,,,,,,\r\n"
      "14,1,1000,1700,0,,,,,,\r\n16,1,2320,1700,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,,14,11,2,,,,\r\nName,1,,First Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,1,,700,700,1320,,,,\r\nSpeed,1,,30,40,40,,,,\r\n"
      "Up ID,2,,16,1,12,,,,\r\nName,2,,Second Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,2,,700,1320,700,,,,\r\nSpeed,2,,30,40,40,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,40,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,40,,,,,\r\n"
      "Up ID,14,,1,,,,,,\r\nName,14,,First Avenue,,,,,,\r\nDistance,14,,700,,,,,,\r\nSpeed,14,,30,,,,,,\r\n"
      "Up ID,16,,2,,,,,,\r\nName,16,,Second Avenue,,,,,,\r\nDistance,16,,700,,,,,,\r\nSpeed,16,,30,,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int id : {1, 2}) {
    const int w = id == 1 ? 11 : 1, e = id == 1 ? 2 : 12, n = id == 1 ? 14 : 16;
    t += QStringLiteral("Up Node,%1,%2,,%2,%3,%3,,,%4,%4,,\r\n").arg(id).arg(n).arg(w).arg(e);
    t += QStringLiteral(
             "Lanes,%1,1,,1,1,2,,,3,0,,\r\nShared,%1,0,,,0,0,,,2,,,\r\n"
             "Phase1,%1,4,,4,1,1,,,2,,,\r\nPhase2,%1,,,1,,2,,,,,,\r\nPermPhase1,%1,,,,2,,,,,,,\r\n"
             "Allow RTOR,%1,,,1,,,,,,1,,\r\nVolume,%1,43,,36,69,2168,,,1129,52,,\r\n"
             "PHF,%1,0.98,,0.98,0.98,0.98,,,0.98,0.98,,\r\n")
             .arg(id);
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, 120, id == 1 ? 84 : 14, 2);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D4\r\n");
  for (int id : {1, 2}) {
    // Phase 2 starts at the offset: 1 at 12 s before it, 4 after its 84 s.
    const double o = id == 1 ? 84 : 14;
    const auto at = [o](double v) { return QString::number(std::fmod(v + o + 120, 120.0), 'f', 1); };
    t += QStringLiteral(
             "BRP,%1,111,112,211\r\nMinGreen,%1,4,15,8\r\nMaxGreen,%1,9,79,19.3\r\nYellow,%1,3,4,3.2\r\n"
             "AllRed,%1,0,1,1.5\r\nMinSplit,%1,12,24,23.7\r\nStart,%1,%2,%3,%4\r\nEnd,%1,%3,%4,%2\r\n")
             .arg(id)
             .arg(at(-12), at(0), at(84));
  }
  return t + QStringLiteral("\r\n");
}

using utdftool::dgmtool;

// The ring (1 or 2) an export puts a phase of a node in.
int ringOf(const corridorcheck::Table& t, int id, int phase) {
  return int(corridorcheck::Cell(t, "Phases", "BRP", id, QStringLiteral("D%1").arg(phase))) / 10 % 10;
}

class UtdfRingSides : public UtdfExchangeTest {
 protected:
  QString exportNow(const QString& file) {
    if (!ExportNewUTDFFile(file)) return QStringLiteral("refused: ") + GetGlobalPlainErrorMsg();
    return readText(file);
  }
};


// The same document with its diagram turned round (the user's flip of the
// artery) is the same network: its export is the same text, and the cross
// street's phases stay in the rings the file gave them.
TEST_F(UtdfRingSides, ADiagramTurnedRoundExportsTheSameFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = dir.filePath(QStringLiteral("corridor.csv"));
  ASSERT_TRUE(writeText(input, eightPhaseCorridor()));
  {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    ASSERT_TRUE(ReadUnknownFile(input, true, false)) << GetGlobalPlainErrorMsg().toStdString();
  }
  ASSERT_EQ(Diagrams().Count(), 1);
  const QString asRead = exportNow(dir.filePath(QStringLiteral("a.csv")));
  Diagrams().At(0)->FlipOrientation(false);
  const QString turned = exportNow(dir.filePath(QStringLiteral("b.csv")));
  EXPECT_EQ(turned.toStdString(), asRead.toStdString());
  for (const QString& text : {asRead, turned}) {
    const corridorcheck::Table t = corridorcheck::Parse(text);
    for (int id : {1, 2}) {
      SCOPED_TRACE(id);
      for (int p : {1, 2, 3, 4}) EXPECT_EQ(ringOf(t, id, p), 1) << "phase " << p;
      for (int p : {5, 6, 7, 8}) EXPECT_EQ(ringOf(t, id, p), 2) << "phase " << p;
    }
  }
}

// The eastbound through keeps both its phases (1 then 2, 96 s of 120) through
// `dgmtool import-utdf` and `dgmtool utdf`, twice, and every timing of the
// file survives; the overlap of the side street's right turn in phase 1 does
// not make phase 1 another movement's.
TEST(UtdfRingSidesTool, AThroughRunningItsLeftsPhaseThenItsOwnKeepsBoth) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = throughInTwoPhases();
  const QString in = dir.filePath(QStringLiteral("in.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                b = dir.filePath(QStringLiteral("b.Dgm")), first = dir.filePath(QStringLiteral("first.csv")),
                second = dir.filePath(QStringLiteral("second.csv"));
  ASSERT_TRUE(writeText(in, input));
  QString said, saidAgain;
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said) &&
              dgmtool({QStringLiteral("utdf"), a, first}, &said))
      << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), first, b}, &saidAgain) &&
              dgmtool({QStringLiteral("utdf"), b, second}, &saidAgain))
      << saidAgain.toStdString();
  for (const QString& text : {readText(first), readText(second)}) {
    const corridorcheck::Table t = corridorcheck::Parse(text);
    for (int id : {1, 2}) {
      SCOPED_TRACE(id);
      EXPECT_EQ(corridorcheck::Cell(t, "Lanes", "Phase1", id, QStringLiteral("EBT")), 1);
      EXPECT_EQ(corridorcheck::Cell(t, "Lanes", "Phase2", id, QStringLiteral("EBT")), 2);
      EXPECT_EQ(corridorcheck::Cell(t, "Lanes", "Phase1", id, QStringLiteral("EBL")), 1);
      EXPECT_EQ(corridorcheck::Cell(t, "Lanes", "Phase1", id, QStringLiteral("WBT")), 2);
    }
  }
  const corridorcheck::Outcome o = corridorcheck::Compare(input, readText(first), readText(second), said);
  EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString() << "\n" << said.toStdString();
}

}  // namespace ringsides
