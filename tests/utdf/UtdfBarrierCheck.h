#pragma once
// Checks of an exported controller that read the file alone: each ring's
// phases take the whole cycle, and no phase of one barrier runs beside a
// phase of another (the rings meet at every barrier).
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"

namespace barriercheck {

inline int BarrierOf(const corridorcheck::Table& t, int id, int phase) {
  return int(corridorcheck::Cell(t, "Phases", "BRP", id, QStringLiteral("D%1").arg(phase))) / 100;
}

// Phases of different barriers (in different rings) that run at once.
inline QStringList BarrierFaults(const corridorcheck::Table& t, int id) {
  QStringList faults;
  const double cycle = corridorcheck::Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  if (!(cycle > 0)) return faults;
  const std::vector<corridorcheck::PhaseTime> phases = corridorcheck::Phases(t, id);
  const auto from = [cycle](double a, double b) { return std::fmod(std::fmod(b - a, cycle) + cycle, cycle); };
  for (const corridorcheck::PhaseTime& x : phases)
    for (const corridorcheck::PhaseTime& y : phases) {
      const int bx = BarrierOf(t, id, x.number), by = BarrierOf(t, id, y.number);
      if (x.number >= y.number || x.ring == y.ring || bx == by || !(x.split > 0) || !(y.split > 0)) continue;
      const double overlap = std::max(x.split - from(x.start, y.start), y.split - from(y.start, x.start));
      if (overlap > 0.1 + 1e-6)  // the file's times are tenths of a second
        faults << QStringLiteral("#%1: phases %2 (barrier %3) and %4 (barrier %5) run at once for %6 s")
                      .arg(id)
                      .arg(x.number)
                      .arg(bx)
                      .arg(y.number)
                      .arg(by)
                      .arg(overlap);
    }
  return faults;
}

// Rings whose phases do not add up to the cycle (0.1 s).
inline QStringList RingSumFaults(const corridorcheck::Table& t, int id) {
  QStringList faults;
  const double cycle = corridorcheck::Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  std::map<int, double> sum;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(t, id))
    if (p.split > 0) sum[p.ring] += p.split;
  for (const auto& [ring, s] : sum)
    if (std::fabs(s - cycle) > 0.1 + 1e-6)
      faults << QStringLiteral("#%1 ring %2: %3 s of phases in a %4 s cycle").arg(id).arg(ring).arg(s).arg(cycle);
  return faults;
}

}  // namespace barriercheck
