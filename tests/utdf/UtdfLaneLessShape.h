#pragma once
// Signals 1 and 2 on Main Street whose lane groups without lanes hold a
// width (12 ft, as the other tool writes every group) and, at signal 1,
// pedestrians crossing the turns of First Avenue, which has no turn lanes:
// values the document keeps that no lane carries.
#include <QString>

#include "tests/utdf/UtdfShapeParts.h"

namespace lanelessshape {

inline QString Text() {
  using namespace utdfshape;
  QString t = Network("3.5") + TwoSignalNodes() + TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  t += LaneRow("Up Node", 1, {"", "13", "", "", "14", "", "", "11", "", "", "2", ""});
  t += LaneRow("Lanes", 1, {"", "1", "", "", "1", "", "", "2", "", "", "2", ""});
  t += LaneRow("Width", 1, {"12", "12", "12", "12", "12", "12", "12", "12", "12", "12", "12", "12"});
  t += LaneRow("Phase1", 1, {"", "4", "", "", "4", "", "", "2", "", "", "2", ""});
  t += LaneRow("Volume", 1, {"", "160", "", "", "150", "", "", "620", "", "", "580", ""});
  t += LaneRow("Peds", 1, {"5", "", "5", "", "", "", "", "", "", "", "", ""});
  t += SecondAvenueCrossingLanes();
  t += LaneRow("Width", 2, {"12", "12", "12", "12", "12", "12", "12", "12", "12", "12", "12", "12"});
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  t += Timeplan(1, 80, 0, 202) + Timeplan(2, 80, 20, 202);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D4\r\n");
  for (int id : {1, 2})
    t += PhasingRows(id, {2, 4}, {{2, QStringLiteral("111")}, {4, QStringLiteral("211")}}, {{2, 50}, {4, 30}},
                     {{2, id == 1 ? 0.0 : 20.0}, {4, id == 1 ? 50.0 : 70.0}}, 80);
  return t + QStringLiteral("\r\n");
}

}  // namespace lanelessshape
