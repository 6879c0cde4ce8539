// Main Street in split phases: each direction's left turns beside its own
// through in one phase, the two phases one after the other in a ring, the
// offset at the start of the leading one. The start of the artery's green
// and the start of its first through are then the same moment; however the
// file names it, through `dgmtool import-utdf` and `dgmtool utdf` twice the
// second export is the first and the offset stays at that moment.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace splitpairreference {

using utdfshape::LaneRow;
using utdfshape::Row;

struct Shape {
  const char* name;
  bool eastboundLeads;  // else westbound
  int referencePhase;   // 102: both phases of the pair
  int referencedTo;     // 0: start of green (the later phase's), 3: first green
  int startingPhase;    // the phase whose start the offset is
};

// Signal 1 crosses First Avenue in one ring of 100 s: the leading direction
// of Main Street in 1 (0-30 s), the other in 2 (30-70), First Avenue in 4
// (70-100), the offset the start of `startingPhase`. Signal 2 east of it runs Main Street in 2, Second
// Avenue in 4.
QString shapeText(const Shape& k) {
  const QString east = k.eastboundLeads ? QStringLiteral("1") : QStringLiteral("2");
  const QString west = k.eastboundLeads ? QStringLiteral("2") : QStringLiteral("1");
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  //                          NBL NBT   NBR SBL SBT   SBR EBL   EBT   EBR WBL   WBT   WBR
  t += LaneRow("Up Node", 1, {"", "13", "", "", "14", "", "11", "11", "", "2", "2", ""});
  t += LaneRow("Lanes", 1, {"", "1", "", "", "1", "", "1", "2", "", "1", "2", ""});
  t += LaneRow("Shared", 1, {"", "0", "", "", "0", "", "0", "0", "", "0", "0", ""});
  t += LaneRow("Phase1", 1, {"", "4", "", "", "4", "", east, east, "", west, west, ""});
  t += LaneRow("Volume", 1, {"", "160", "", "", "150", "", "90", "600", "", "80", "560", ""});
  t += LaneRow("PHF", 1, {"", "0.92", "", "", "0.92", "", "0.92", "0.92", "", "0.92", "0.92", ""});
  t += utdfshape::SecondAvenueCrossingLanes();
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  t += QStringLiteral(
           "Control Type,1,0\r\nCycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,%1\r\n"
           "Reference Phase,1,%2\r\nOffset,1,%3\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,0\r\n")
           .arg(k.referencedTo)
           .arg(k.referencePhase)
           .arg(k.startingPhase == 1 ? QStringLiteral("0.0") : QStringLiteral("30.0"));
  t += utdfshape::Timeplan(2, 100, 20, 2);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n");
  t += utdfshape::PhasingRows(1, {1, 2, 3, 4}, {{1, "111"}, {2, "112"}, {4, "211"}}, {{1, 30}, {2, 40}, {4, 30}},
                              {{1, 0}, {2, 30}, {4, 70}}, 100);
  t += utdfshape::PhasingRows(2, {1, 2, 3, 4}, {{2, "111"}, {4, "211"}}, {{2, 60}, {4, 40}}, {{2, 20}, {4, 80}}, 100);
  return t + QStringLiteral("\r\n");
}

double timeplanCell(const corridorcheck::Table& t, const char* record, bool* present) {
  return corridorcheck::Cell(t, "Timeplans", record, 1, QStringLiteral("DATA"), present);
}

TEST(UtdfSplitPairReference, TheStartOfTheLeadingPhaseIsNamedTheSameOnEveryTrip) {
  for (const Shape& k : {Shape{"westbound leads, both phases, start of green", false, 102, 0, 2},
                         Shape{"westbound leads, both phases, first green", false, 102, 3, 1},
                         Shape{"westbound leads, its phase alone", false, 1, 3, 1},
                         Shape{"westbound leads, the lagging phase alone", false, 2, 0, 2},
                         Shape{"eastbound leads, both phases, start of green", true, 102, 0, 2},
                         Shape{"eastbound leads, its phase alone", true, 1, 3, 1}}) {
    SCOPED_TRACE(k.name);
    const utdftool::Compared c = utdftool::tripsCompared(shapeText(k));
    const utdftool::Trips& t = c.trips;
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_TRUE(c.outcome.stable);
    // Both exports put the offset where the file has it.
    for (const QString& text : {t.first, t.second}) {
      const corridorcheck::Table table = corridorcheck::Parse(text);
      bool present = false;
      const double offset = timeplanCell(table, "Offset", &present);
      ASSERT_TRUE(present);
      const double start =
          corridorcheck::Cell(table, "Phases", "Start", 1, QStringLiteral("D%1").arg(k.startingPhase), &present);
      ASSERT_TRUE(present);
      EXPECT_NEAR(offset, start, 0.05);
    }
  }
}

}  // namespace splitpairreference
