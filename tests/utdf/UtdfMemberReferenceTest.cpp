// A controller running two signals whose offset the file refers to a phase
// that only the second signal's lanes run: the controller's own signal has
// no street in that phase, so it can hold the offset only as the place of
// its rings. Through `dgmtool import-utdf` and `dgmtool utdf` twice, the
// export writes the controller's offset against the phase the file named,
// with the file's value, and the second export is the first.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfSetCheck.h"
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

// Offsets that stand off the start of green the file's own phase times
// give the phase named (Main Street's phase 2 starts at 15 s, the other
// signal's 6 at 30 s): the import keeps the phase times and the offset, and
// names the point at the offset by the event of those times there, the end
// of the avenues' green (phases 4 and 8) at 10 s. The message says where the file's times
// put the event it named, and the second import, of the export, says nothing.
TEST(UtdfMemberReference, AnOffsetOffTheNamedStartOfGreenIsToldWithWhereThePhaseTimesPutIt) {
  struct Case {
    Reference r;
    const char* line;
  };
  const Case cases[] = {
      {{"the controller's Main Street", 2, 0, 10.0},
       "\tNode #1: phases 2 (Referenced To 0) in the file, written 4 (Referenced To 1); the file's phase times put "
       "phase 2's start of green at 15.0 s, not at its offset 10.0 s; the diagram holds \"Start of last through "
       "movement yellow\"."},
      {{"the other signal's Main Street", 6, 0, 10.0},
       "\tNode #1: phases 6 (Referenced To 0) in the file, written 8 (Referenced To 1); the file's phase times put "
       "phase 6's start of green at 30.0 s, not at its offset 10.0 s; the diagram holds \"Start of last through "
       "movement yellow\"."},
      {{"the other signal's first green", 6, 3, 10.0},
       "\tNode #1: phases 6 (Referenced To 3) in the file, written 8 (Referenced To 1); the file's phase times put "
       "phase 6's start of green at 30.0 s, not at its offset 10.0 s; the diagram holds \"Start of last through "
       "movement yellow\"."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.r.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Trips t = trips(shapeText(k.r), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_EQ(t.said.count(QStringLiteral("\tNode #1: phases ")), 1) << t.said.toStdString();
    EXPECT_TRUE(t.said.contains(QString::fromLatin1(k.line))) << t.said.toStdString();
    // The point told of is where the export puts it: the end of the
    // avenues' green, 10 s, and every phase at the file's time.
    const corridorcheck::Table table = corridorcheck::Parse(t.first);
    EXPECT_EQ(timeplanCell(table, "Offset"), "10");
    bool present = false;
    for (const auto& [phase, start] : std::map<int, double>{{2, 15}, {4, 75}, {5, 15}, {6, 30}, {8, 75}})
      EXPECT_NEAR(corridorcheck::Cell(table, "Phases", "Start", 1, QStringLiteral("D%1").arg(phase), &present), start,
                  0.05)
          << "phase " << phase;
    EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  }
}

// A diamond on Main Street run by one controller of 100 s at signal 1:
// ring 1 runs 1 (0-25 s), 2 (25-55), 3 (55-65), 4 (65-100), ring 2 5, 6, 7,
// 8 in the same spans. Signal 2 (east) runs its northbound ramp in 1, Main
// Street westbound in 2 and 3, eastbound in 2, 3 and 4 and its eastbound
// left in 4; signal 1 (west) runs its southbound ramp in 5, Main Street
// eastbound in 6 and 7, westbound in 6, 7 and 8 and its westbound left in
// 8. The file's reference is phase 4, which only signal 2 runs, at
// `referencedTo` with the offset given.
QString diamondText(int referencedTo, double offset) {
  using utdfshape::LaneRow;
  using utdfshape::Row;
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  //                            NBL NBT  NBR SBL   SBT   SBR   EBL  EBT     EBR    WBL    WBT    WBR
  t += LaneRow("Up Node", 1, {"", "", "", "14", "14", "14", "", "11", "11", "2", "2", ""});
  t += LaneRow("Lanes", 1, {"", "", "", "1", "2", "1", "", "3", "1", "1", "3", ""});
  t += LaneRow("Shared", 1, {"", "", "", "0", "3", "", "", "0", "", "0", "0", ""});
  t += LaneRow("Phase1", 1, {"", "", "", "", "5", "", "", "6", "", "8", "6", ""});
  t += LaneRow("Phase2", 1, {"", "", "", "", "", "", "", "7", "", "", "7", ""});
  t += LaneRow("Phase3", 1, {"", "", "", "", "", "", "", "", "", "", "8", ""});
  t += LaneRow("PermPhase1", 1, {"", "", "", "5", "", "5", "", "", "6", "6", "", ""});
  t += LaneRow("PermPhase2", 1, {"", "", "", "", "", "", "", "", "7", "7", "", ""});
  t += LaneRow("PermPhase3", 1, {"", "", "", "", "", "", "", "", "", "8", "", ""});
  t += LaneRow("Volume", 1, {"", "", "", "390", "140", "260", "", "1020", "140", "110", "460", ""});
  t += LaneRow("Up Node", 2, {"15", "15", "15", "", "", "", "1", "1", "", "", "12", "12"});
  t += LaneRow("Lanes", 2, {"1", "2", "1", "", "", "", "2", "2", "", "", "4", "2"});
  t += LaneRow("Shared", 2, {"0", "3", "", "", "", "", "0", "0", "", "", "0", ""});
  t += LaneRow("Phase1", 2, {"", "1", "", "", "", "", "4", "2", "", "", "2", ""});
  t += LaneRow("Phase2", 2, {"", "", "", "", "", "", "", "3", "", "", "3", ""});
  t += LaneRow("Phase3", 2, {"", "", "", "", "", "", "", "4", "", "", "", ""});
  t += LaneRow("PermPhase1", 2, {"1", "", "1", "", "", "", "", "", "", "", "", "2"});
  t += LaneRow("PermPhase2", 2, {"", "", "", "", "", "", "", "", "", "", "", "3"});
  t += LaneRow("Volume", 2, {"100", "270", "220", "", "", "", "300", "1070", "", "", "490", "260"});
  t += QStringLiteral(
           "\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\nControl Type,1,3\r\n"
           "Cycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,%1\r\nReference Phase,1,4\r\n"
           "Offset,1,%2\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,2\r\nNode 2,1,0\r\n")
           .arg(referencedTo)
           .arg(QString::number(offset, 'f', 1));
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  t += Row("BRP", 1, {"111", "112", "211", "212", "121", "122", "221", "222"});
  t += Row("MaxGreen", 1, {"19", "25", "5", "30", "19", "25", "5", "30"});
  t += Row("Yellow", 1, {"4", "4", "4", "4", "4", "4", "4", "4"});
  t += Row("AllRed", 1, {"2", "1", "1", "1", "2", "1", "1", "1"});
  t += Row("MinSplit", 1, {"10", "10", "10", "10", "10", "10", "10", "10"});
  t += Row("Start", 1, {"0", "25", "55", "65", "0", "25", "55", "65"});
  t += Row("End", 1, {"25", "55", "65", "0", "25", "55", "65", "0"});
  return t + QStringLiteral("\r\n");
}

// The diamond through `dgmtool import-utdf`, `utdf-set`, `import-utdf-set`
// and `utdf-set` again: the second set is the first's bytes, and a
// clearance time (Clr) stands only beside an end-of-green reference ("-"),
// the only one it belongs to; the next read keeps it nowhere else.
TEST(UtdfMemberReference, TheSetOfAReferenceInTheOtherSignalsSequenceIsAFixedPoint) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int k = 0;
  for (const int referencedTo : {0, 3})
    for (const double offset : {65.0, 0.0, 10.0}) {
      SCOPED_TRACE("referenced to " + std::to_string(referencedTo) + ", offset " + std::to_string(offset));
      const QString work = dir.filePath(QStringLiteral("case%1").arg(k++));
      ASSERT_TRUE(QDir().mkpath(work));
      const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                    b = work + QStringLiteral("/b.Dgm"), one = work + QStringLiteral("/one"),
                    two = work + QStringLiteral("/two");
      QString said;
      ASSERT_TRUE(utdftool::writeText(in, diamondText(referencedTo, offset)));
      ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &said) &&
                  utdftool::dgmtool({QStringLiteral("utdf-set"), a, one}, &said) &&
                  utdftool::dgmtool({QStringLiteral("import-utdf-set"), one, b}, &said) &&
                  utdftool::dgmtool({QStringLiteral("utdf-set"), b, two}, &said))
          << said.toStdString();
      EXPECT_EQ(setcheck::differingTables(one, two).join(QStringLiteral(", ")).toStdString(), "");
      for (const QString& set : {one, two}) {
        const corridorcheck::Table t = setcheck::readSet(set);
        const QString ref = setcheck::cellText(t, "Timing", "ROW", 1, QStringLiteral("REF"));
        const QString clr = setcheck::cellText(t, "Timing", "ROW", 1, QStringLiteral("CLR"));
        EXPECT_FALSE(ref.isEmpty());
        if (!ref.startsWith(QLatin1Char('-'))) EXPECT_EQ(clr.toStdString(), "") << "Ref \"" << ref.toStdString() << "\"";
      }
    }
}

}  // namespace memberreference
