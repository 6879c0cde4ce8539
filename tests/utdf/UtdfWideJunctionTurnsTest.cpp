// A junction of five legs whose approach turns toward both a leg the import
// leaves out and a kept leg: the kept approach keeps every lane and vehicle
// of the file through `dgmtool import-utdf` and `dgmtool utdf` twice, the
// turn toward the kept leg (a lane of its own) folded into the turn of its
// side along with the one toward the leg left out (from the through lanes).
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace widejunctionturns {

using utdfcorridor::readText;
using utdfcorridor::writeText;

using utdftool::dgmtool;

// Signal 1: Main Street east-west, First Avenue north-south and Diagonal
// Road in from the southeast (one lane, running with the northbound
// through). Eastbound: a left-turn lane, three through lanes from which 8
// vehicles bear right onto Diagonal Road, and a right-turn lane of its own
// (7 vehicles) onto First Avenue southbound. Signal 2, 1000 ft east on Main
// Street, crosses Second Avenue.
QString fiveLegFile() {
  QString t = utdfshape::Network("4.0");
  t += QStringLiteral(
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle "
      "Speed\r\n"
      "1,0,1000,1000,0,,,,,,\r\n2,0,2000,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,2700,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n16,1,1500,500,0,,,,,,\r\n"
      "17,1,2000,300,0,,,,,,\r\n18,1,2000,1700,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,,16,,\r\nLanes,1,2,2,5,4,,1,,\r\n"
      "Name,1,First Avenue,First Avenue,Main Street,Main Street,,Diagonal Road,,\r\n"
      "Distance,1,700,700,700,1000,,707,,\r\nSpeed,1,30,30,40,40,,30,,\r\n");
  t += utdfshape::SecondAvenueLinks();
  t += QStringLiteral(
      "Up ID,16,,,,,,,1,\r\nLanes,16,,,,,,,1,\r\nName,16,,,,,,,Diagonal Road,\r\nDistance,16,,,,,,,707,\r\n"
      "Speed,16,,,,,,,30,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\n"
      "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,EBR2,WBL,WBT,WBR,NWL,NWT,NWR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,11,11,11,11,2,2,,16,,,,\r\n"
      "Dest Node,1,,14,,,13,,14,2,16,13,13,11,,11,,,,\r\n"
      "Lanes,1,,2,,,2,,1,3,0,1,1,3,,1,,,,\r\n"
      "Shared,1,,0,,,0,,0,2,,0,0,0,,0,,,,\r\n"
      "Phase1,1,,8,,,4,,5,2,2,2,1,6,,8,,,,\r\n"
      "Volume,1,,300,,,280,,90,800,8,7,110,760,,60,,,,\r\n"
      "PHF,1,,0.92,,,0.92,,0.92,0.92,0.92,0.92,0.92,0.92,,0.92,,,,\r\n"
      "Up Node,2,,17,,,18,,,1,,,,12,,,,,,\r\n"
      "Lanes,2,,1,,,1,,,2,,,,2,,,,,,\r\n"
      "Shared,2,,0,,,0,,,0,,,,0,,,,,,\r\n"
      "Phase1,2,,8,,,4,,,2,,,,6,,,,,,\r\n"
      "Volume,2,,150,,,170,,,820,,,,780,,,,,,\r\n"
      "PHF,2,,0.92,,,0.92,,,0.92,,,,0.92,,,,,,\r\n\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, 100, 10, 206);
  t += QStringLiteral(
      "\r\n"
      "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D8\r\n"
      "BRP,1,111,112,211,121,122,221\r\nMaxGreen,1,5.0,45.0,35.0,5.0,45.0,35.0\r\nYellow,1,4,4,4,4,4,4\r\n"
      "AllRed,1,1,1,1,1,1,1\r\nMinSplit,1,10,10,10,10,10,10\r\nStart,1,0.0,10.0,60.0,0.0,10.0,60.0\r\n"
      "End,1,10.0,60.0,0.0,10.0,60.0,0.0\r\n"
      "BRP,2,,111,211,,121,221\r\nMaxGreen,2,,65.0,25.0,,65.0,25.0\r\nYellow,2,,4,4,,4,4\r\n"
      "AllRed,2,,1,1,,1,1\r\nMinSplit,2,,10,10,,10,10\r\nStart,2,,10.0,80.0,,10.0,80.0\r\n"
      "End,2,,80.0,10.0,,80.0,10.0\r\n\r\n");
  return t;
}

TEST(UtdfWideJunctionTurns, AKeptApproachKeepsItsTurnsTowardAKeptLegAndALegLeftOut) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = fiveLegFile(), in = dir.filePath(QStringLiteral("in.csv")),
                a = dir.filePath(QStringLiteral("a.Dgm")), b = dir.filePath(QStringLiteral("b.Dgm")),
                first = dir.filePath(QStringLiteral("first.csv")), second = dir.filePath(QStringLiteral("second.csv"));
  ASSERT_TRUE(writeText(in, input));
  QString said, again;
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said) &&
              dgmtool({QStringLiteral("utdf"), a, first}, &said))
      << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), first, b}, &again) &&
              dgmtool({QStringLiteral("utdf"), b, second}, &again))
      << again.toStdString();
  // Only Diagonal Road's leg is left out; its phase runs First Avenue too.
  ASSERT_TRUE(said.contains(QStringLiteral("Node #1: the southeast leg (Diagonal Road)."))) << said.toStdString();
  const corridorcheck::Outcome o = corridorcheck::Compare(input, readText(first), readText(second), said);
  EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString() << "\n" << said.toStdString();
  EXPECT_TRUE(o.stable);
}

}  // namespace widejunctionturns
