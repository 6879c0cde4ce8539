#pragma once
// Two signals on Oak Street (north-south, 1320 ft apart) in a 130 s cycle,
// where the two artery left turns of a signal carry very different volumes
// and run, as the file gives them, for the same time in their two rings, so
// that both rings end their lefts at one moment: ring 1 runs 1 (southbound
// left) and 2 (northbound through), ring 2 runs 5 (northbound left) and 6
// (southbound through), Pine Road (signal 1) and Elm Road (signal 2) 4 and
// 8 after the barrier. At signal 1 the lefts lead the throughs and the
// reference (the start of 2 and 6) lies inside the barrier; at signal 2 they
// lag, so the lefts' common end is where the throughs begin the cycle.
#include <QString>
#include <QStringList>
#include <cmath>

#include "tests/utdf/UtdfShapeParts.h"

namespace unevenleftsshape {

struct Signal {
  int sbl, nbl, nbt, sbt, ebt, wbt;  // veh/h
  bool lag;                          // the lefts follow the throughs
};

constexpr double kCycle = 130;
constexpr Signal kSignals[2] = {{83, 217, 913, 760, 300, 260, false}, {64, 240, 880, 700, 240, 280, true}};
// The splits both signals run as the file gives them.
constexpr double kLeft = 20, kThrough = 60, kCross = kCycle - kLeft - kThrough;

inline QString File() {
  QString t = utdfshape::Network("4.0") + utdfshape::NodesHead();
  t += QStringLiteral(
      "1,0,1000,1000,0,,,,,,\r\n2,0,1000,2320,0,,,,,,\r\n11,1,1000,300,0,,,,,,\r\n12,1,1000,3020,0,,,,,,\r\n"
      "13,1,300,1000,0,,,,,,\r\n14,1,1700,1000,0,,,,,,\r\n15,1,300,2320,0,,,,,,\r\n16,1,1700,2320,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,11,2,13,14,,,,\r\nLanes,1,3,3,1,1,,,,\r\nName,1,Oak Street,Oak Street,Pine Road,Pine Road,,,,\r\n"
      "Distance,1,700,1320,700,700,,,,\r\nSpeed,1,40,40,30,30,,,,\r\n"
      "Up ID,2,1,12,15,16,,,,\r\nLanes,2,3,3,1,1,,,,\r\nName,2,Oak Street,Oak Street,Elm Road,Elm Road,,,,\r\n"
      "Distance,2,1320,700,700,700,,,,\r\nSpeed,2,40,40,30,30,,,,\r\n"
      "Up ID,11,,1,,,,,,\r\nName,11,,Oak Street,,,,,,\r\nDistance,11,,700,,,,,,\r\nSpeed,11,,40,,,,,,\r\n"
      "Up ID,12,2,,,,,,,\r\nName,12,Oak Street,,,,,,,\r\nDistance,12,700,,,,,,,\r\nSpeed,12,40,,,,,,,\r\n"
      "Up ID,13,,,,1,,,,\r\nName,13,,,,Pine Road,,,,\r\nDistance,13,,,,700,,,,\r\nSpeed,13,,,,30,,,,\r\n"
      "Up ID,14,,,1,,,,,\r\nName,14,,,Pine Road,,,,,\r\nDistance,14,,,700,,,,,\r\nSpeed,14,,,30,,,,,\r\n"
      "Up ID,15,,,,2,,,,\r\nName,15,,,,Elm Road,,,,\r\nDistance,15,,,,700,,,,\r\nSpeed,15,,,,30,,,,\r\n"
      "Up ID,16,,,2,,,,,\r\nName,16,,,Elm Road,,,,,\r\nDistance,16,,,700,,,,,\r\nSpeed,16,,,30,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int id : {1, 2}) {
    const Signal& v = kSignals[id - 1];
    const QString s = QString::number(id == 1 ? 11 : 1), n = QString::number(id == 1 ? 2 : 12),
                  w = QString::number(id == 1 ? 13 : 15), e = QString::number(id == 1 ? 14 : 16);
    const auto n2 = [](int x) { return QString::number(x); };
    t += utdfshape::LaneRow("Up Node", id, {s, s, "", n, n, "", "", w, "", "", e, ""});
    t += utdfshape::LaneRow("Lanes", id, {"1", "2", "", "1", "2", "", "", "1", "", "", "1", ""});
    t += utdfshape::LaneRow("Shared", id, {"0", "0", "", "0", "0", "", "", "3", "", "", "3", ""});
    t += utdfshape::LaneRow("Phase1", id, {"5", "2", "", "1", "6", "", "", "4", "", "", "8", ""});
    t += utdfshape::LaneRow("PermPhase1", id, {"2", "", "", "6", "", "", "", "", "", "", "", ""});
    t += utdfshape::LaneRow("Volume", id,
                            {n2(v.nbl), n2(v.nbt), "", n2(v.sbl), n2(v.sbt), "", "", n2(v.ebt), "", "", n2(v.wbt), ""});
    t += utdfshape::LaneRow("PHF", id, {"1", "1", "", "1", "1", "", "", "1", "", "", "1", ""});
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, kCycle, id == 1 ? 0 : 25, 206);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D8\r\n");
  for (int id : {1, 2}) {
    const bool lag = kSignals[id - 1].lag;
    // Offsets are the start of 2 and 6; each ring's barrier starts at b.
    const double o = id == 1 ? 0 : 25, b = lag ? 0 : -kLeft;
    const double left = lag ? b + kThrough : b, through = lag ? b : b + kLeft, cross = b + kLeft + kThrough;
    const auto at = [o](double x) {
      return QString::number(std::fmod(std::fmod(x + o, kCycle) + kCycle, kCycle), 'f', 1);
    };
    const auto green = [](double split) { return QString::number(split - 5, 'f', 1); };
    const QString l = lag ? QStringLiteral("112") : QStringLiteral("111"),
                  r = lag ? QStringLiteral("111") : QStringLiteral("112");
    const QString l2 = lag ? QStringLiteral("122") : QStringLiteral("121"),
                  r2 = lag ? QStringLiteral("121") : QStringLiteral("122");
    t += utdfshape::Row("BRP", id, {l, r, "211", l2, r2, "221"});
    t += utdfshape::Row("MinGreen", id, {"5", "12", "8", "5", "12", "8"});
    t += utdfshape::Row("MaxGreen", id,
                        {green(kLeft), green(kThrough), green(kCross), green(kLeft), green(kThrough), green(kCross)});
    t += utdfshape::Row("Yellow", id, {"4", "4", "4", "4", "4", "4"});
    t += utdfshape::Row("AllRed", id, {"1", "1", "1", "1", "1", "1"});
    t += utdfshape::Row("MinSplit", id, {"10", "20", "14", "10", "20", "14"});
    t += utdfshape::Row("Start", id, {at(left), at(through), at(cross), at(left), at(through), at(cross)});
    t += utdfshape::Row("End", id,
                        {at(left + kLeft), at(through + kThrough), at(cross + kCross), at(left + kLeft),
                         at(through + kThrough), at(cross + kCross)});
  }
  return t + QStringLiteral("\r\n");
}

}  // namespace unevenleftsshape
