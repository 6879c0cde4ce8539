// A through that runs more phases in a row than a movement of the diagram
// holds, as the other tool writes it: two signals on one controller of one
// ring, where the westbound through of the signal whose plan runs the
// controller runs its own phase with the eastbound through and then on,
// across the barrier, beside the three phases the other signal's lanes run. Through `dgmtool import-utdf` and `dgmtool
// utdf` twice: every phase keeps its split and start, the ring fits its
// cycle without two phases at once, the second export is the first, and the
// phases the through no longer lists are named.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <string>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace throughrunningon {

using utdftool::Trips;

struct Shape {
  const char* name;
  const char* through;  // signal 1's westbound through: Phase1..Phase4
};

QString row(const char* record, int id, const QStringList& cells, const char* tail = ",,") {
  return QString::fromLatin1(record) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
         QString::fromLatin1(tail) + QStringLiteral("\r\n");
}

// The phases a signal's lane groups run, each a list as the file's Phase
// rows give it; the westbound left has a lane where it runs a phase.
struct SignalPhases {
  QString crossStreet, eastbound, westboundLeft, westbound;
};

// Signals 1 and 2 on Main Street, one controller of one ring in 100 s run by
// signal 1, the offset at the start of 6. Barrier 1: Main Street through
// signal 1 (6, 0-25), signal 2's eastbound through (2, 55-75), which runs
// on in 8 and 6, and First Avenue (8, 75-100). Barrier 2: signal 2's
// westbound approach (1, 25-37) and Second Avenue (4, 37-55). Signal 1's
// westbound through runs 6, 1, 4 and 2 without a stop, across the barrier
// and back: only 6 is its own, the others are signal 2's.
QString shapeText(const Shape& k) {
  const QString through = QString::fromLatin1(k.through);
  const SignalPhases runningOn{"8", "6", "", through}, other{"4", "2,8,6", "1", "1"};
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int id : {1, 2}) {
    const SignalPhases& s = id == 1 ? runningOn : other;
    const QString left = s.westboundLeft.isEmpty() ? QString() : QStringLiteral("1");
    //                                NBL  NBT                       NBR SBL SBT SBR EBL EBT       EBR WBL WBT WBR
    t += row("Up Node", id, {"", id == 1 ? "13" : "15", "", "", id == 1 ? "14" : "16", "", "", id == 1 ? "11" : "1",
                             "", left.isEmpty() ? "" : id == 1 ? "2" : "12", id == 1 ? "2" : "12", ""});
    t += row("Lanes", id, {"", "1", "", "", "1", "", "", "2", "", left, "2", ""});
    t += row("Shared", id, {"", "0", "", "", "0", "", "", "0", "", left.isEmpty() ? "" : "0", "0", ""});
    const QStringList cross = s.crossStreet.split(QLatin1Char(',')), east = s.eastbound.split(QLatin1Char(',')),
                      westLeft = s.westboundLeft.split(QLatin1Char(',')), west = s.westbound.split(QLatin1Char(','));
    for (int n = 0; n < 4; ++n) {
      const QStringList cells{"", cross.value(n), "", "", cross.value(n), "", "", east.value(n), "", westLeft.value(n),
                              west.value(n), ""};
      if (std::any_of(cells.begin(), cells.end(), [](const QString& c) { return !c.isEmpty(); }))
        t += row(QStringLiteral("Phase%1").arg(n + 1).toLatin1().constData(), id, cells);
    }
    t += row("Volume", id, {"", "180", "", "", "160", "", "", "620", "", left.isEmpty() ? "" : "120", "540", ""});
    t += row("PHF", id, {"", "0.92", "", "", "0.92", "", "", "0.92", "", left.isEmpty() ? "" : "0.92", "0.92", ""});
  }
  const int c = 1;
  t += QStringLiteral(
      "\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\nControl Type,1,0\r\nCycle Length,1,100.0\r\n"
      "Lock Timings,1,0\r\nReferenced To,1,0\r\nReference Phase,1,6\r\nOffset,1,0.0\r\nMaster,1,0\r\nYield,1,0\r\n"
      "Node 0,1,1\r\nNode 1,1,2\r\nNode 2,1,0\r\n");
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  //                         1       2      3    4      5    6      7    8
  t += row("BRP", c, {"211", "111", "", "212", "", "113", "", "112"}, "");
  t += row("MaxGreen", c, {"7", "15", "", "13", "", "20", "", "20"}, "");
  t += row("Yellow", c, {"4", "4", "", "4", "", "4", "", "4"}, "");
  t += row("AllRed", c, {"1", "1", "", "1", "", "1", "", "1"}, "");
  t += row("MinSplit", c, {"10", "10", "", "10", "", "10", "", "10"}, "");
  t += row("Start", c, {"25", "55", "", "37", "", "0", "", "75"}, "");
  t += row("End", c, {"37", "75", "", "55", "", "25", "", "0"}, "");
  return t + QStringLiteral("\r\n");
}

// The protected phases an export lists for a lane group ("2,8,6").
std::string lanePhases(const corridorcheck::Table& t, int id, const char* column) {
  QStringList out;
  for (const char* record : {"Phase1", "Phase2", "Phase3", "Phase4"}) {
    bool present = false;
    const double p = corridorcheck::Cell(t, "Lanes", record, id, QString::fromLatin1(column), &present);
    if (present) out << QString::number(p);
  }
  return out.join(QLatin1Char(',')).toStdString();
}

// In any listing order of the through's phases: the through keeps its own
// phase 6; phases 1, 2 and 4, which signal 2's lanes still run and time,
// leave its list with a message naming them.
TEST(UtdfThroughRunningOn, ThroughRunningFourPhasesAcrossTheBarrierBesideTheOtherSignalsKeepsTheRing) {
  for (const Shape& k : {Shape{"listed by number", "1,2,4,6"}, Shape{"listed as they run", "6,1,4,2"},
                         Shape{"listed from the barrier", "1,4,2,6"}}) {
    SCOPED_TRACE(k.name);
    const utdftool::Compared c = utdftool::tripsCompared(shapeText(k));
    const Trips& t = c.trips;
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Outcome& o = c.outcome;
    EXPECT_EQ(o.controllersKept, 1);
    EXPECT_EQ(o.multiNodeKept, 1);
    // Each signal's lanes keep the phases they run; the through running on
    // keeps its own.
    const int runningOn = 1, other = 2;
    for (const QString& text : {t.first, t.second}) {
      const corridorcheck::Table table = corridorcheck::Parse(text);
      EXPECT_EQ(lanePhases(table, runningOn, "NBT"), "8");
      EXPECT_EQ(lanePhases(table, runningOn, "SBT"), "8");
      EXPECT_EQ(lanePhases(table, runningOn, "EBT"), "6");
      EXPECT_EQ(lanePhases(table, runningOn, "WBT"), "6");
      EXPECT_EQ(lanePhases(table, other, "NBT"), "4");
      EXPECT_EQ(lanePhases(table, other, "EBT"), "2,8,6");
      EXPECT_EQ(lanePhases(table, other, "WBT"), "1");
      EXPECT_EQ(corridorcheck::Controllers(table).size(), 1u);
      for (int id : corridorcheck::Controllers(table))
        EXPECT_TRUE(corridorcheck::RingFaults(table, id).isEmpty())
            << corridorcheck::RingFaults(table, id).join(QStringLiteral("\n")).toStdString();
    }
    EXPECT_TRUE(t.said.contains(QStringLiteral("Node #1: phases 1, 2, 4 of the westbound through (which keeps phase 6)")))
        << t.said.toStdString();
  }
}

}  // namespace throughrunningon
