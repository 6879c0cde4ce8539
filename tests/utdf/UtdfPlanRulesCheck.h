// The rules every controller of an exported combined UTDF file keeps, read
// from the files alone (the program's own check is not asked): each ring's
// phases fill the cycle, each barrier is reached by every ring running
// phases there at one moment, no phase is green beside one of another
// barrier and each ring's codes follow its phases' starts, every phase at
// least its minimum, phases only in the rings and barriers the controller
// had, locked and free-running offsets kept, and the phases of legs left
// out kept in time and place. The last three compare
// with an export of the same document made before the change.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"

namespace planrules {

using corridorcheck::Cell;
using corridorcheck::Table;

constexpr double kTolerance = 0.1 + 1e-6;

struct Phase {
  int number = 0;
  int barrier = 0, ring = 0, position = 0;
  double split = 0, start = 0;
  bool hasStart = false;
  double least = 0;  // the larger of MinSplit and Walk + DontWalk + Yellow + AllRed
};

inline std::vector<int> PhaseColumns(const Table& t, int id) {
  std::vector<int> out;
  const std::map<QString, QString>* row = corridorcheck::Row(t, QStringLiteral("Phases"), QStringLiteral("BRP"), id);
  if (!row) return out;
  for (const auto& [column, cell] : *row)
    if (column.startsWith(QLatin1Char('D')) && !cell.isEmpty()) {
      bool ok = false;
      const int p = column.mid(1).toInt(&ok);
      if (ok && p > 0) out.push_back(p);
    }
  std::sort(out.begin(), out.end());
  return out;
}

// The phases the controller runs (a split above 0), with their codes.
inline std::vector<Phase> PhasesOf(const Table& t, int id) {
  std::vector<Phase> out;
  const std::map<QString, QString>* brp = corridorcheck::Row(t, QStringLiteral("Phases"), QStringLiteral("BRP"), id);
  for (int p : PhaseColumns(t, id)) {
    const QString d = QStringLiteral("D%1").arg(p);
    Phase ph;
    ph.number = p;
    const double yellow = Cell(t, "Phases", "Yellow", id, d), allRed = Cell(t, "Phases", "AllRed", id, d);
    const double green = Cell(t, "Phases", "MaxGreen", id, d);
    ph.split = green + yellow + allRed;
    // A phase without green, or placed in no ring, does not run.
    if (!(green > 0)) continue;
    const QString code = brp->at(d);
    if (code.size() >= 3) {
      ph.barrier = code.at(0).digitValue();
      ph.ring = code.at(1).digitValue();
      ph.position = code.mid(2).toInt();
    }
    if (ph.barrier <= 0 || ph.ring <= 0) continue;
    ph.start = Cell(t, "Phases", "Start", id, d, &ph.hasStart);
    ph.least = std::max(Cell(t, "Phases", "MinSplit", id, d),
                        Cell(t, "Phases", "Walk", id, d) + Cell(t, "Phases", "DontWalk", id, d) + yellow + allRed);
    out.push_back(ph);
  }
  return out;
}

// Controllers: the nodes with a timing plan that no other node's plan
// lists as its member; each with the nodes it runs.
inline std::map<int, std::set<int>> ControllersOf(const Table& t) {
  std::map<int, std::set<int>> out;
  for (int id : corridorcheck::Controllers(t)) {
    if (corridorcheck::ListingController(t, id) != 0) continue;
    if (!(Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA")) > 0)) continue;
    std::set<int> nodes{id};
    for (int k = 0; k < 8; ++k) {
      const int n = int(
          Cell(t, "Timeplans", QStringLiteral("Node %1").arg(k).toLatin1().constData(), id, QStringLiteral("DATA")));
      if (n > 0) nodes.insert(n);
    }
    out[id] = nodes;
  }
  return out;
}

inline double Together(const Phase& a, const Phase& b, double cycle) {
  double sum = 0;
  const double s = std::fmod(std::fmod(b.start - a.start, cycle) + cycle, cycle);
  for (double shift : {s - cycle, s, s + cycle}) {
    const double lo = std::max(0.0, shift), hi = std::min(a.split, shift + b.split);
    if (hi > lo) sum += hi - lo;
  }
  return sum;
}

// The phases of legs left out: named by lane groups only where those have
// neither lanes nor vehicles.
inline std::set<int> LeftOutPhases(const Table& t, const std::set<int>& nodes) {
  std::set<int> named, withLanes;
  for (int n : nodes) {
    const std::map<QString, QString>* lanes =
        corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Lanes"), n);
    const std::map<QString, QString>* volume =
        corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Volume"), n);
    for (int k = 1; k <= 4; ++k) {
      const std::map<QString, QString>* phases =
          corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Phase%1").arg(k), n);
      if (!phases) continue;
      for (const auto& entry : *phases) {
        const QString& column = entry.first;
        bool ok = false;
        const int p = entry.second.toInt(&ok);
        if (!ok || p <= 0) continue;
        const auto has = [&column](const std::map<QString, QString>* row) {
          if (!row) return false;
          const auto c = row->find(column);
          return c != row->end() && c->second.toDouble() > 0;
        };
        (has(lanes) || has(volume) ? withLanes : named).insert(p);
      }
    }
  }
  std::set<int> out;
  for (int p : named)
    if (!withLanes.count(p)) out.insert(p);
  return out;
}

// The phases lane groups of the controller's nodes run their movements in
// (with lanes or vehicles) that the controller runs not: those movements
// are served by no phase of the file.
inline std::set<int> PhasesServedByNone(const Table& t, int id, const std::set<int>& nodes) {
  std::set<int> named;
  for (int n : nodes) {
    const std::map<QString, QString>* lanes =
        corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Lanes"), n);
    const std::map<QString, QString>* volume =
        corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Volume"), n);
    const auto has = [](const std::map<QString, QString>* row, const QString& column) {
      if (!row) return false;
      const auto c = row->find(column);
      return c != row->end() && c->second.toDouble() > 0;
    };
    for (int k = 1; k <= 4; ++k) {
      const std::map<QString, QString>* phases =
          corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Phase%1").arg(k), n);
      if (!phases) continue;
      for (const auto& [column, cell] : *phases) {
        bool ok = false;
        const int p = cell.toInt(&ok);
        if (ok && p > 0 && (has(lanes, column) || has(volume, column))) named.insert(p);
      }
    }
  }
  for (const Phase& p : PhasesOf(t, id)) named.erase(p.number);
  return named;
}

// What the check of one controller needs besides the file: the export
// before the change (null: e, f and the rings it had are not checked) and
// the nodes whose offsets were locked.
struct Context {
  const Table* before = nullptr;
  std::set<int> locked;
  std::set<int> freeRunning;  // nodes of controllers on a cycle of their own
};

// The nodes of the controllers that run a cycle of their own: one that is
// no multiple an import reads (a half, a third, twice, ...) of the cycle
// most controllers of the file run.
inline std::set<int> FreeRunningNodes(const Table& t) {
  std::map<double, int> count;
  const std::map<int, std::set<int>> controllers = ControllersOf(t);
  for (const auto& [id, nodes] : controllers)
    ++count[std::round(Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA")) * 10) / 10];
  double network = 0;
  int most = 0;
  for (const auto& [cycle, n] : count)
    if (n > most) {
      most = n;
      network = cycle;
    }
  std::set<int> out;
  if (!(network > 0)) return out;
  static constexpr double kMultiples[] = {1.0, 0.5, 2.0, 2.0 / 3.0, 1.5, 1.0 / 3.0, 3.0, 0.75, 4.0 / 3.0, 0.25, 4.0};
  for (const auto& [id, nodes] : controllers) {
    const double cycle = Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
    const bool multiple = std::any_of(std::begin(kMultiples), std::end(kMultiples),
                                      [&](double m) { return std::fabs(m * network - cycle) <= 0.05; });
    if (!multiple) out.insert(nodes.begin(), nodes.end());
  }
  return out;
}

// The rules the controller `id` breaks, one line each ("#12 a: ...").
inline QStringList Breaks(const Table& t, int id, const std::set<int>& nodes, const Context& context) {
  QStringList out;
  const auto say = [&](char rule, const QString& text) {
    out << QStringLiteral("#%1 %2: %3").arg(id).arg(QLatin1Char(rule)).arg(text);
  };
  const double cycle = Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  const std::vector<Phase> phases = PhasesOf(t, id);
  std::map<int, std::map<int, double>> cell;   // ring -> barrier -> seconds
  std::map<int, std::map<int, double>> first;  // ring -> barrier -> start of its first phase
  std::map<int, double> barrier;
  for (const Phase& p : phases) {
    cell[p.ring][p.barrier] += p.split;
    barrier[p.barrier] = std::max(barrier[p.barrier], cell[p.ring][p.barrier]);
  }
  for (const Phase& p : phases) {
    int lowest = 1 << 30;
    for (const Phase& q : phases)
      if (q.ring == p.ring && q.barrier == p.barrier) lowest = std::min(lowest, q.position);
    if (p.position == lowest && p.hasStart) first[p.ring][p.barrier] = p.start;
  }
  // a
  for (const auto& [ring, cells] : cell) {
    double total = 0;
    for (const auto& [b, length] : barrier) total += cells.count(b) ? cells.at(b) : length;
    if (std::fabs(total - cycle) > kTolerance)
      say('a', QStringLiteral("ring %1 runs %2 s in a %3 s cycle").arg(ring).arg(total).arg(cycle));
  }
  // b: lengths and moments
  for (const auto& [b, length] : barrier) {
    std::vector<std::pair<int, double>> starts;
    for (const auto& [ring, cells] : cell) {
      if (!cells.count(b)) continue;
      if (std::fabs(cells.at(b) - length) > kTolerance)
        say('b', QStringLiteral("barrier %1 lasts %2 s in ring %3, %4 s in another")
                     .arg(b)
                     .arg(cells.at(b))
                     .arg(ring)
                     .arg(length));
      if (first[ring].count(b)) starts.push_back({ring, first[ring][b]});
    }
    for (const auto& [ring, start] : starts)
      if (corridorcheck::Circular(start, starts.front().second, cycle) > kTolerance)
        say('b', QStringLiteral("ring %1 reaches barrier %2 at %3 s, ring %4 at %5 s")
                     .arg(ring)
                     .arg(b)
                     .arg(start)
                     .arg(starts.front().first)
                     .arg(starts.front().second));
  }
  // b: a ring runs its phases in the order of their codes (barrier, then
  // position), round the cycle from the phase coded first; not asked of a
  // ring that runs two phases at once (d).
  std::map<int, std::vector<const Phase*>> byRing;
  for (const Phase& p : phases) byRing[p.ring].push_back(&p);
  for (auto& [ring, list] : byRing) {
    bool apart = cycle > 0 && list.size() > 1;
    for (size_t i = 0; apart && i < list.size(); ++i) {
      apart = list[i]->hasStart;
      for (size_t j = i + 1; apart && j < list.size(); ++j)
        apart = !(list[j]->hasStart && Together(*list[i], *list[j], cycle) > kTolerance);
    }
    if (!apart) continue;
    std::stable_sort(list.begin(), list.end(), [](const Phase* a, const Phase* b) {
      return std::pair{a->barrier, a->position} < std::pair{b->barrier, b->position};
    });
    // From the first phase's start; one a tenth early is at it.
    const double first = list.front()->start;
    const auto since = [first, cycle](const Phase* p) {
      const double d = std::fmod(std::fmod(p->start - first, cycle) + cycle, cycle);
      return cycle - d <= kTolerance ? 0.0 : d;
    };
    for (size_t j = 1; j < list.size(); ++j)
      if (since(list[j]) + kTolerance < since(list[j - 1])) {
        say('b', QStringLiteral("the codes of ring %1 put phase %2 before phase %3, which starts first")
                     .arg(ring)
                     .arg(list[j - 1]->number)
                     .arg(list[j]->number));
        break;
      }
  }
  for (size_t i = 0; i < phases.size(); ++i)
    for (size_t j = i + 1; j < phases.size(); ++j) {
      const Phase &x = phases[i], &y = phases[j];
      if (!x.hasStart || !y.hasStart || !(cycle > 0)) continue;
      const double together = Together(x, y, cycle);
      if (!(together > kTolerance)) continue;
      if (x.barrier != y.barrier)
        say('b', QStringLiteral("phases %1 and %2 of barriers %3 and %4 run together for %5 s")
                     .arg(x.number)
                     .arg(y.number)
                     .arg(x.barrier)
                     .arg(y.barrier)
                     .arg(together));
      else if (x.ring == y.ring)
        say('d', QStringLiteral("phases %1 and %2 of ring %3 run together for %4 s")
                     .arg(x.number)
                     .arg(y.number)
                     .arg(x.ring)
                     .arg(together));
    }
  // c
  for (const Phase& p : phases)
    if (p.split < p.least - kTolerance)
      say('c', QStringLiteral("phase %1 runs %2 s, below its minimum of %3 s").arg(p.number).arg(p.split).arg(p.least));
  if (!context.before) return out;
  const Table& was = *context.before;
  // d: the rings and barriers the controller had.
  std::map<int, std::pair<int, int>> had;
  std::set<int> rings;
  for (const Phase& p : PhasesOf(was, id)) {
    had[p.number] = {p.barrier, p.ring};
    rings.insert(p.ring);
  }
  for (const Phase& p : phases) {
    if (!rings.count(p.ring))
      say('d', QStringLiteral("phase %1 runs in ring %2, a ring the controller had not").arg(p.number).arg(p.ring));
    const auto h = had.find(p.number);
    if (h != had.end() && h->second != std::pair{p.barrier, p.ring})
      say('d', QStringLiteral("phase %1 moved from barrier %2 ring %3 to barrier %4 ring %5")
                   .arg(p.number)
                   .arg(h->second.first)
                   .arg(h->second.second)
                   .arg(p.barrier)
                   .arg(p.ring));
  }
  // e: locked and free-running nodes keep their offsets.
  for (int n : nodes) {
    if (!context.locked.count(n) && !context.freeRunning.count(n)) continue;
    const double a = Cell(was, "Timeplans", "Offset", n, QStringLiteral("DATA")),
                 b = Cell(t, "Timeplans", "Offset", n, QStringLiteral("DATA"));
    if (corridorcheck::Circular(a, b, cycle) > kTolerance)
      say('e', QStringLiteral("the offset of %1 #%2 moved from %3 to %4 s")
                   .arg(context.locked.count(n) ? QStringLiteral("locked") : QStringLiteral("free-running"))
                   .arg(n)
                   .arg(a)
                   .arg(b));
  }
  // f: the phases of legs left out keep their time and place.
  const std::vector<Phase> old = PhasesOf(was, id);
  for (int p : LeftOutPhases(was, nodes)) {
    const auto o = std::find_if(old.begin(), old.end(), [p](const Phase& q) { return q.number == p; });
    if (o == old.end()) continue;
    const auto n = std::find_if(phases.begin(), phases.end(), [p](const Phase& q) { return q.number == p; });
    if (n == phases.end()) {
      say('f', QStringLiteral("phase %1 of a leg left out is gone").arg(p));
      continue;
    }
    // Its place: its ring and barrier, and the phase of its ring it runs
    // right after (or right before).
    const auto neighbour = [](const std::vector<Phase>& list, const Phase& p, double c) {
      for (const Phase& q : list)
        if (q.number != p.number && q.ring == p.ring && q.hasStart && p.hasStart &&
            corridorcheck::Circular(q.start + q.split, p.start, c) <= kTolerance)
          return q.number;
      for (const Phase& q : list)
        if (q.number != p.number && q.ring == p.ring && q.hasStart && p.hasStart &&
            corridorcheck::Circular(p.start + p.split, q.start, c) <= kTolerance)
          return -q.number;
      return 0;
    };
    const double oldCycle = Cell(was, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
    // One that ran beside no phase of its ring (idle time on either side,
    // as a one-way artery's forbidden direction leaves it) is held by its
    // ring and barrier alone.
    const int wasBeside = neighbour(old, *o, oldCycle);
    if (std::fabs(n->split - o->split) > kTolerance || n->ring != o->ring || n->barrier != o->barrier ||
        (wasBeside != 0 && neighbour(phases, *n, cycle) != wasBeside))
      say('f', QStringLiteral("phase %1 of a leg left out moved from %2 s at %3%4 to %5 s at %6%7")
                   .arg(p)
                   .arg(o->split)
                   .arg(o->barrier)
                   .arg(o->ring)
                   .arg(n->split)
                   .arg(n->barrier)
                   .arg(n->ring));
  }
  return out;
}

// The node IDs the optimizer's messages name ("Elm St (#12): ...").
inline std::set<int> NamedNodes(const QString& messages) {
  std::set<int> out;
  static const QRegularExpression named(QStringLiteral("\\(#(\\d+)\\):"));
  for (const QString& line : messages.split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = named.match(line);
    if (m.hasMatch() && line.contains(QStringLiteral("its splits are kept"))) out.insert(m.captured(1).toInt());
  }
  return out;
}

}  // namespace planrules
