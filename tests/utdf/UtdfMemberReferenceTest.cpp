// A controller running two signals whose offset the file refers to a phase
// that only the second signal's lanes run: the controller's own signal has
// no street in that phase, so it can hold the offset only as the place of
// its rings. Through `dgmtool import-utdf` and `dgmtool utdf` twice, the
// export writes the controller's offset against the phase the file named,
// with the file's value, and the second export is the first.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace memberreference {

using utdftool::trips;
using utdftool::Trips;

struct Reference {
  const char* name;
  int phase;         // the file's reference phase
  int referencedTo;  // 0: start of its green, 1: end of its green
  double offset;     // seconds
};

// Signals 1 and 2 on Main Street, one controller of two rings in 100 s run
// by signal 1. Signal 1 runs Main Street in 2 and First Avenue in 4, both in
// ring 1; signal 2 its westbound left in 5, Main Street in 6 and Second
// Avenue in 8, in ring 2. Barrier 1: 2 (15-75 s) beside 5 (15-30) and 6
// (30-75); barrier 2: 4 beside 8 (75-115). No lane of signal 1 runs 5, 6
// or 8.
QString shapeText(const Reference& r) {
  using utdfshape::LaneRow;
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  //                         NBL NBT   NBR SBL SBT   SBR EBL EBT   EBR WBL  WBT   WBR
  t += LaneRow("Up Node", 1, {"", "13", "", "", "14", "", "", "11", "", "", "2", ""});
  t += LaneRow("Lanes", 1, {"", "1", "", "", "1", "", "", "2", "", "", "2", ""});
  t += LaneRow("Shared", 1, {"", "0", "", "", "0", "", "", "0", "", "", "0", ""});
  t += LaneRow("Phase1", 1, {"", "4", "", "", "4", "", "", "2", "", "", "2", ""});
  t += LaneRow("Volume", 1, {"", "160", "", "", "150", "", "", "610", "", "", "580", ""});
  t += LaneRow("PHF", 1, {"", "0.92", "", "", "0.92", "", "", "0.92", "", "", "0.92", ""});
  t += LaneRow("Up Node", 2, {"", "15", "", "", "16", "", "", "1", "", "12", "12", ""});
  t += LaneRow("Lanes", 2, {"", "1", "", "", "1", "", "", "2", "", "1", "2", ""});
  t += LaneRow("Shared", 2, {"", "0", "", "", "0", "", "", "0", "", "0", "0", ""});
  t += LaneRow("Phase1", 2, {"", "8", "", "", "8", "", "", "6", "", "5", "6", ""});
  t += LaneRow("Volume", 2, {"", "140", "", "", "130", "", "", "560", "", "110", "500", ""});
  t += LaneRow("PHF", 2, {"", "0.92", "", "", "0.92", "", "", "0.92", "", "0.92", "0.92", ""});
  t += QStringLiteral(
           "\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\nControl Type,1,0\r\n"
           "Cycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,%1\r\nReference Phase,1,%2\r\n"
           "Offset,1,%3\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,2\r\nNode 2,1,0\r\n")
           .arg(r.referencedTo)
           .arg(r.phase)
           .arg(QString::number(r.offset, 'f', 1));
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  t += utdfshape::PhasingRows(1, {1, 2, 3, 4, 5, 6, 7, 8},
                              {{2, "111"}, {4, "211"}, {5, "121"}, {6, "122"}, {8, "221"}},
                              {{2, 60}, {4, 40}, {5, 15}, {6, 45}, {8, 40}},
                              {{2, 15}, {4, 75}, {5, 15}, {6, 30}, {8, 75}}, 100);
  return t + QStringLiteral("\r\n");
}

std::string timeplanCell(const corridorcheck::Table& t, const char* record) {
  bool present = false;
  const double v = corridorcheck::Cell(t, "Timeplans", record, 1, QStringLiteral("DATA"), &present);
  return present ? QString::number(v).toStdString() : std::string("(not written)");
}

// The start of phase 6's green, and the end of phase 8's (its yellow at
// 110 s less 100): both exports write the file's reference, reference
// point and offset, and every phase where the file runs it.
TEST(UtdfMemberReference, AReferencePhaseOnlyTheOtherSignalRunsIsWrittenAsTheFileGaveIt) {
  for (const Reference& r : {Reference{"start of the other signal's Main Street", 6, 0, 30.0},
                             Reference{"end of the other signal's cross street", 8, 1, 10.0}}) {
    SCOPED_TRACE(r.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = shapeText(r);
    const Trips t = trips(input, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Outcome o = corridorcheck::Compare(input, t.first, t.second, t.said);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString() << "\nmessages:\n"
                                    << t.said.toStdString();
    EXPECT_EQ(o.controllers, 1);
    EXPECT_EQ(o.controllersKept, 1);
    EXPECT_EQ(o.multiNode, 1);
    EXPECT_EQ(o.multiNodeKept, 1);
    for (const QString& text : {t.first, t.second}) {
      const corridorcheck::Table table = corridorcheck::Parse(text);
      EXPECT_EQ(timeplanCell(table, "Reference Phase"), std::to_string(r.phase));
      EXPECT_EQ(timeplanCell(table, "Referenced To"), std::to_string(r.referencedTo));
      EXPECT_EQ(timeplanCell(table, "Offset"), QString::number(r.offset).toStdString());
    }
  }
}

}  // namespace memberreference
