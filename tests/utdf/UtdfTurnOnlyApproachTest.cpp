// An approach of turn lanes alone, as the other tool writes it: the lanes
// run the approach's own phase and turn on, permitted, beside the protected
// phase of another approach's lanes on the other side of the barrier (a
// right-turn overlap). Through `dgmtool import-utdf` and `dgmtool utdf`
// twice: every phase keeps its split and start, the rings fit, the second
// export is the first, and the phase the turn lanes no longer list is named.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace turnonlyapproach {

using utdftool::Trips;

struct Shape {
  const char* name;
  const char* permitted;  // the northbound right turn's PermPhase1, PermPhase2
  bool turnOnRed;
};

using utdfshape::LaneRow;
using utdfshape::Row;

// Signal 1 on Main Street crosses First Avenue in two rings of 100 s, the
// offset at the start of 2 and 6: ring 1 runs the westbound left 1 (88-100),
// the eastbound through 2 (0-48), then across the barrier the northbound
// approach 4 (48-88); ring 2 the eastbound left 5, the westbound through 6
// and the southbound through 8 at the same times. The northbound approach
// has a right-turn lane only, permitted in its own 4 and then in 1 beside
// the westbound left. Signal 2 east of it runs Main Street in 2, Second
// Avenue in 4.
QString shapeText(const Shape& k) {
  const QStringList perm = QString::fromLatin1(k.permitted).split(QLatin1Char(','));
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  //                          NBL NBT   NBR    SBL  SBT    SBR   EBL    EBT   EBR  WBL   WBT   WBR
  t += LaneRow("Up Node", 1, {"", "", "13", "", "14", "", "11", "11", "", "2", "2", ""});
  t += LaneRow("Lanes", 1, {"", "", "1", "", "1", "", "1", "2", "", "1", "2", ""});
  t += LaneRow("Shared", 1, {"", "", "0", "", "0", "", "0", "0", "", "0", "0", ""});
  t += LaneRow("Phase1", 1, {"", "", "", "", "8", "", "5", "2", "", "1", "6", ""});
  t += LaneRow("PermPhase1", 1, {"", "", perm.value(0), "", "", "", "", "", "", "", "", ""});
  t += LaneRow("PermPhase2", 1, {"", "", perm.value(1), "", "", "", "", "", "", "", "", ""});
  t += LaneRow("Allow RTOR", 1, {"", "", k.turnOnRed ? "1" : "0", "", "", "", "", "", "", "", "", ""});
  t += LaneRow("Volume", 1, {"", "", "150", "", "200", "", "80", "600", "", "90", "550", ""});
  t += LaneRow("PHF", 1, {"", "", "0.92", "", "0.92", "", "0.92", "0.92", "", "0.92", "0.92", ""});
  t += utdfshape::SecondAvenueCrossingLanes();
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  t += utdfshape::Timeplan(1, 100, 0, 206) + utdfshape::Timeplan(2, 100, 20, 206);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  //                         1       2      3    4      5       6      7    8
  t += Row("BRP", 1, {"111", "112", "", "211", "121", "122", "", "221"});
  t += Row("MaxGreen", 1, {"7", "43", "", "35", "7", "43", "", "35"});
  t += Row("Yellow", 1, {"4", "4", "", "4", "4", "4", "", "4"});
  t += Row("AllRed", 1, {"1", "1", "", "1", "1", "1", "", "1"});
  t += Row("MinSplit", 1, {"10", "20", "", "20", "10", "20", "", "20"});
  t += Row("Start", 1, {"88", "0", "", "48", "88", "0", "", "48"});
  t += Row("End", 1, {"0", "48", "", "88", "0", "48", "", "88"});
  t += Row("BRP", 2, {"", "111", "", "211", "", "", "", ""});
  t += Row("MaxGreen", 2, {"", "55", "", "35", "", "", "", ""});
  t += Row("Yellow", 2, {"", "4", "", "4", "", "", "", ""});
  t += Row("AllRed", 2, {"", "1", "", "1", "", "", "", ""});
  t += Row("MinSplit", 2, {"", "20", "", "20", "", "", "", ""});
  t += Row("Start", 2, {"", "20", "", "80", "", "", "", ""});
  t += Row("End", 2, {"", "80", "", "20", "", "", "", ""});
  return t + QStringLiteral("\r\n");
}

// In either listing order, with right turns on red or without: the lanes
// keep their own phase 4, and phase 1, which the westbound left still runs
// and times, leaves their list with a message naming it.
TEST(UtdfTurnOnlyApproach, TurnLanesRunningOnBesideAnotherApproachsPhaseAcrossTheBarrierKeepTheRings) {
  for (const Shape& k : {Shape{"own phase listed first", "4,1", true}, Shape{"listed the other way", "1,4", true},
                         Shape{"no right turn on red", "4,1", false}}) {
    SCOPED_TRACE(k.name);
    const utdftool::Compared c = utdftool::tripsCompared(shapeText(k));
    const Trips& t = c.trips;
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_EQ(c.outcome.controllersKept, 2);
    EXPECT_TRUE(t.said.contains(QStringLiteral("Node #1: phase 1 of the northbound right turn (which keeps phase 4)")))
        << t.said.toStdString();
  }
}

}  // namespace turnonlyapproach
