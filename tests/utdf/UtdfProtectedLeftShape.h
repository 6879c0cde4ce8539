#pragma once
// Two signals on Main Street (east-west) in a 130 s cycle, each artery left
// turn leading the opposing through in its own protected phase and turning
// permitted in that through's phase after it, as another traffic tool
// writes them: ring 1 runs 1 (westbound left) and 2 (eastbound through),
// ring 2 runs 5 (eastbound left) and 6 (westbound through), the avenue 4 and
// 8 after the barrier. Signal 1 carries few westbound lefts (83 veh/h)
// against a heavy eastbound through (913 veh/h on two lanes) and more
// eastbound lefts (217 veh/h).
#include <QString>
#include <QStringList>
#include <cmath>

#include "tests/utdf/UtdfShapeParts.h"

namespace protectedleftshape {

struct Volumes {
  int ebl, ebt, wbl, wbt, nbt, sbt;
};

constexpr double kCycle = 130;
constexpr Volumes kSignal1{217, 913, 83, 790, 320, 290};
constexpr Volumes kSignal2{120, 840, 110, 760, 250, 230};
// The splits both signals run before any computation: the lefts 20 s, the
// throughs 60 s, the avenue 50 s.
constexpr double kLeft = 20, kThrough = 60;

inline QString File() {
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes();
  t += utdfshape::TwoSignalLinks("2,2,3,3");
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int id : {1, 2}) {
    const Volumes& v = id == 1 ? kSignal1 : kSignal2;
    const QString w = QString::number(id == 1 ? 11 : 1), e = QString::number(id == 1 ? 2 : 12),
                  s = QString::number(id == 1 ? 13 : 15), n = QString::number(id == 1 ? 14 : 16);
    const auto n2 = [](int x) { return QString::number(x); };
    t += utdfshape::LaneRow("Up Node", id, {"", s, "", "", n, "", w, w, "", e, e, ""});
    t += utdfshape::LaneRow("Lanes", id, {"", "2", "", "", "2", "", "1", "2", "", "1", "2", ""});
    t += utdfshape::LaneRow("Shared", id, {"", "3", "", "", "3", "", "0", "0", "", "0", "0", ""});
    t += utdfshape::LaneRow("Phase1", id, {"", "8", "", "", "4", "", "5", "2", "", "1", "6", ""});
    t += utdfshape::LaneRow("PermPhase1", id, {"", "", "", "", "", "", "2", "", "", "6", "", ""});
    t += utdfshape::LaneRow("Volume", id,
                            {"", n2(v.nbt), "", "", n2(v.sbt), "", n2(v.ebl), n2(v.ebt), "", n2(v.wbl), n2(v.wbt), ""});
    t += utdfshape::LaneRow("PHF", id, {"", "1", "", "", "1", "", "1", "1", "", "1", "1", ""});
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, kCycle, id == 1 ? 0 : 20, 206);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D8\r\n");
  const double side = kLeft + kThrough, cross = kCycle - side;
  for (int id : {1, 2}) {
    const double o = id == 1 ? 0 : 20;
    const auto at = [o](double x) { return QString::number(std::fmod(x + o, kCycle), 'f', 1); };
    const auto green = [](double split) { return QString::number(split - 5, 'f', 1); };
    t += utdfshape::Row("BRP", id, {"111", "112", "211", "121", "122", "221"});
    t += utdfshape::Row("MinGreen", id, {"4", "10", "6", "4", "10", "6"});
    t += utdfshape::Row("MaxGreen", id,
                        {green(kLeft), green(kThrough), green(cross), green(kLeft), green(kThrough), green(cross)});
    t += utdfshape::Row("Yellow", id, {"4", "4", "4", "4", "4", "4"});
    t += utdfshape::Row("AllRed", id, {"1", "1", "1", "1", "1", "1"});
    t += utdfshape::Row("MinSplit", id, {"9", "15", "11", "9", "15", "11"});
    t += utdfshape::Row("Start", id, {at(0), at(kLeft), at(side), at(0), at(kLeft), at(side)});
    t += utdfshape::Row("End", id,
                        {at(kLeft), at(side), at(kCycle), at(kLeft), at(side), at(kCycle)});
  }
  return t + QStringLiteral("\r\n");
}

}  // namespace protectedleftshape
