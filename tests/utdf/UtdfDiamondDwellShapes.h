#pragma once
// A diamond interchange on one controller whose rings leave part of a
// fractional cycle unused, as the trip and merge tests read it.
#include <QRegularExpression>
#include <QString>
#include <cmath>

#include "tests/utdf/UtdfSmallCorridor.h"

namespace utdfsmall {

// Node 1 of a diamond runs the controller: eastbound through on 2 (40 s),
// then the westbound left on 3 and the southbound on 4 (29.5 and 20.5 s) in
// ring 1; ring 2 runs node 2's eastbound left on 5 (19 s) and the westbound
// through on 6 (21 s) beside 2. Node 2's eastbound through runs 4 and then 2,
// across the end of ring 1. The greens fill 90 s; a longer cycle leaves time
// over, which the file gives 2 and 5.
inline QString DiamondLeavingTimeUnused(double cycle) {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.cycle = m.cycle = cycle;
  c.phases = {Phase{2, 111, 40, 71}, Phase{3, 211, 29.5, 21}, Phase{4, 212, 20.5, 50.5}, Phase{5, 121, 19, 71},
              Phase{6, 122, 21, 0}};
  c.lanes = {{QStringLiteral("SBL"), {1, 4}}, {QStringLiteral("SBT"), {2, 4}}, {QStringLiteral("EBT"), {3, 2}},
             {QStringLiteral("WBL"), {1, 3}}, {QStringLiteral("WBT"), {3, 3}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("NBT"), {1, 3}}, {QStringLiteral("EBL"), {1, 5}}, {QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {4, 6}}};
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Reference Phase,1,2\r\n"), QStringLiteral("Reference Phase,1,206\r\n"));
  // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
  t.replace(QStringLiteral("\r\nVolume,1,"), QStringLiteral("\r\nPhase2,1,,,,,,,,,,,6,\r\nVolume,1,"));
  t.replace(QStringLiteral("\r\nVolume,2,"), QStringLiteral("\r\nPhase2,2,,,,,,,,4,,,,\r\nVolume,2,"));
  t.replace(QRegularExpression(QStringLiteral("\r\nEnd,1,[^\r]*")), QStringLiteral("\r\nEnd,1,,21,50.5,71,0,21,,"));
  return t;
}

// The diamond with the time its rings leave unused where an export of it
// writes it: phase 4 rests in green up to 2 at the end of ring 1, so node
// 2's eastbound lanes stay green across that rest from 4 into 2.
inline QString DiamondRestingIntoItsThrough(double cycle) {
  QString t = DiamondLeavingTimeUnused(cycle);
  const auto at = [cycle](double v) { return number(std::fmod(v, cycle)); };
  t.replace(QRegularExpression(QStringLiteral("\r\nStart,1,[^\r]*")),
            QStringLiteral("\r\nStart,1,,71,%1,%2,71,90,,").arg(at(111), at(140.5)));
  t.replace(QRegularExpression(QStringLiteral("\r\nEnd,1,[^\r]*")),
            QStringLiteral("\r\nEnd,1,,%1,%2,71,90,%1,,").arg(at(111), at(140.5)));
  return t;
}

}  // namespace utdfsmall
