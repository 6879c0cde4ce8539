// Combined UTDF files as another traffic tool writes them: two signals on an
// east-west street, each artery left turn leading or lagging the opposing
// through on its own (lead-lag included), permitted lefts across. Phases
// as NEMA numbers them: ring 1 runs 1 (westbound left) and 2 (eastbound
// through), ring 2 runs 5 (eastbound left) and 6 (westbound through), the
// cross street 4 and 8 after the barrier (7 before 8 where the southbound
// approach has only turn lanes).
#pragma once

#include <QString>
#include <QStringList>
#include <cmath>
#include <iterator>

#include "tests/utdf/UtdfShapeParts.h"

namespace leadlagshapes {

struct LeadLag {
  const char* name;
  bool westLeftLags, eastLeftLags;
  // The first signal's southbound approach has a left-turn lane on phase 7,
  // leading the northbound through (8), a right-turn lane turning on red in
  // its own phase 4, and no through lane.
  bool southTurnsOnly = false;
  double cycle = 80, through = 38, left = 11;
};

inline QString File(const LeadLag& k) {
  QString t = utdfshape::Network("3.5") + utdfshape::TwoSignalNodes();
  t += utdfshape::TwoSignalLinks("2,2,3,3");
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int id : {1, 2}) {
    const int w = id == 1 ? 11 : 1, e = id == 1 ? 2 : 12, s = id == 1 ? 13 : 15, n = id == 1 ? 14 : 16;
    const auto row = [&](const char* rec, const QStringList& cells) {
      t += QString::fromLatin1(rec) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
           QStringLiteral(",,\r\n");
    };
    const QString S = QString::number(s), N = QString::number(n), W = QString::number(w), E = QString::number(e);
    const bool turns = k.southTurnsOnly && id == 1;
    // Southbound left, through, right.
    const auto sb = [turns](const QString& l, const QString& r, const QString& through) {
      return turns ? QStringList{l, "", r} : QStringList{"", through, ""};
    };
    row("Up Node", QStringList{"", S, ""} + sb(N, N, N) + QStringList{W, W, "", E, E, ""});
    row("Lanes", QStringList{"", "2", ""} + sb("1", "1", "2") + QStringList{"1", "2", "", "1", "2", ""});
    row("Shared", QStringList{"", "3", ""} + sb("0", "0", "3") + QStringList{"0", "2", "", "0", "2", ""});
    row("Phase1", QStringList{"", "8", ""} + sb("7", "", "4") + QStringList{"5", "2", "", "1", "6", ""});
    row("PermPhase1", QStringList{"", "", ""} + sb("", "4", "") + QStringList{"2", "", "", "6", "", ""});
    row("Allow RTOR", QStringList{"", "", ""} + sb("", "1", "") + QStringList{"", "", "", "", "", ""});
    row("Volume", QStringList{"", "310", ""} + sb("40", "120", "280") + QStringList{"95", "820", "", "110", "760", ""});
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  const double offset[2] = {0, std::fmod(21.5, k.cycle)};
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, k.cycle, offset[id - 1], 206);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D7,D8\r\n");
  const double cross = k.cycle - k.through - k.left;
  // Each ring starts its barrier at 0 (the offset), the cross street at
  // through + left.
  const double left1 = k.westLeftLags ? k.through : 0, thru2 = k.westLeftLags ? 0 : k.left;
  const double left5 = k.eastLeftLags ? k.through : 0, thru6 = k.eastLeftLags ? 0 : k.left;
  const double side = k.through + k.left;
  for (int id : {1, 2}) {
    const double o = offset[id - 1];
    const auto at = [&](double v) { return QString::number(std::fmod(v + o, k.cycle), 'f', 1); };
    const auto green = [](double split) { return QString::number(split - 4.5, 'f', 1); };
    const auto row = [&](const char* rec, const QStringList& cells) {
      t += QString::fromLatin1(rec) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
           QStringLiteral("\r\n");
    };
    // Phase 7 leads phase 8 in ring 2 of the cross street's barrier.
    const bool turns = k.southTurnsOnly && id == 1;
    const double l7 = turns ? 8.5 : 0;
    const auto seven = [turns](const QString& v) { return turns ? v : QString(); };
    row("BRP", {k.westLeftLags ? "112" : "111", k.westLeftLags ? "111" : "112", "211", k.eastLeftLags ? "122" : "121",
                k.eastLeftLags ? "121" : "122", seven("221"), turns ? "222" : "221"});
    row("MinGreen", {"4", "10", "6", "4", "10", seven("4"), "6"});
    row("MaxGreen", {green(k.left), green(k.through), green(cross), green(k.left), green(k.through), seven(green(l7)),
                     green(cross - l7)});
    row("Yellow", {"3.5", "3.5", "3.5", "3.5", "3.5", seven("3.5"), "3.5"});
    row("AllRed", {"1", "1", "1", "1", "1", seven("1"), "1"});
    row("Start", {at(left1), at(thru2), at(side), at(left5), at(thru6), seven(at(side)), at(side + l7)});
    row("End", {at(left1 + k.left), at(thru2 + k.through), at(side + cross), at(left5 + k.left), at(thru6 + k.through),
                seven(at(side + l7)), at(side + cross)});
  }
  t += QStringLiteral("\r\n");
  return t;
}

inline const LeadLag* Shapes(size_t* count) {
  static const LeadLag shapes[] = {
      {"leading lefts", false, false},
      {"lagging lefts", true, true},
      {"westbound left leading, eastbound left lagging", false, true},
      {"westbound left lagging, eastbound left leading", true, false},
      {"leading lefts, a southbound approach of a left and a right turning on red", false, false, true},
      {"lead-lag, a southbound approach of a left and a right turning on red", false, true, true},
  };
  *count = std::size(shapes);
  return shapes;
}

}  // namespace leadlagshapes
