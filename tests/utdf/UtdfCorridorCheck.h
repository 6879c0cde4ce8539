// What a combined UTDF file must keep on its way through the program: the
// file as another tool wrote it, read as any program reads it (section,
// record, node, column label), against what the program exported of it.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace corridorcheck {

// The import's list of offset reference points an export names otherwise
// than the file (other phases, event or offset for the same point), left
// out of what it said: for the tests of other messages on files whose
// signals name their point otherwise than the export does.
inline const QString kReferencesRenamedHeading = QStringLiteral(
    "An export of the diagram names these nodes' offset reference points by other phases, another event or another "
    "offset than the file");

inline QStringList WithoutReferencesRenamed(const QStringList& lines) {
  QStringList out;
  bool inList = false;
  for (const QString& line : lines) {
    if (line.startsWith(kReferencesRenamedHeading)) {
      inList = true;
      continue;
    }
    if (inList && line.startsWith(QLatin1Char('\t'))) continue;
    inList = false;
    out << line;
  }
  return out;
}

inline QString WithoutReferencesRenamed(const QString& said) {
  const QString eol = said.contains(QStringLiteral("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  return WithoutReferencesRenamed(said.split(eol)).join(eol);
}

struct Table {
  // section -> record -> node -> column -> cell
  std::map<QString, std::map<QString, std::map<int, std::map<QString, QString>>>> cells;
  std::vector<int> nodes;  // in the order of the node table
  std::map<int, int> nodeType;
};

inline Table Parse(const QString& text) {
  Table t;
  QString section;
  QStringList labels;
  int state = 0;  // 0: section line, 1: title, 2: labels, 3: data
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n")))) {
    if (line.trimmed().isEmpty()) {
      state = 0;
      continue;
    }
    if (line.startsWith(QLatin1Char('['))) {
      section = line.section(QLatin1Char(']'), 0, 0).mid(1);
      state = 1;
      continue;
    }
    if (state == 1) {
      state = 2;
      continue;
    }
    const QStringList cells = line.split(QLatin1Char(','));
    if (state == 2) {
      labels.clear();
      for (const QString& c : cells) labels << c.trimmed().toUpper();
      state = 3;
      continue;
    }
    const int rec = int(labels.indexOf(QStringLiteral("RECORDNAME")));
    const int idc = int(labels.indexOf(QStringLiteral("INTID")));
    if (idc < 0 || idc >= cells.size()) continue;
    bool isId = false;
    const int id = cells[idc].trimmed().toInt(&isId);
    if (!isId) continue;
    const QString record = rec >= 0 && rec < cells.size() ? cells[rec].trimmed().toUpper() : QStringLiteral("ROW");
    if (section == QStringLiteral("Nodes")) {
      const int type = int(labels.indexOf(QStringLiteral("TYPE")));
      t.nodes.push_back(id);
      t.nodeType[id] = type >= 0 && type < cells.size() ? cells[type].trimmed().toInt() : -1;
    }
    for (int k = 0; k < cells.size() && k < labels.size(); ++k)
      if (k != rec && k != idc) t.cells[section][record][id][labels[k]] = cells[k].trimmed();
  }
  return t;
}

// A node's cells of one record of a section, by column; null when absent.
inline const std::map<QString, QString>* Row(const Table& t, const QString& section, const QString& record, int id) {
  const auto s = t.cells.find(section);
  if (s == t.cells.end()) return nullptr;
  const auto r = s->second.find(record.toUpper());
  if (r == s->second.end()) return nullptr;
  const auto n = r->second.find(id);
  return n == r->second.end() ? nullptr : &n->second;
}

// The cell as a number; present tells whether it holds anything.
inline double Cell(const Table& t, const char* section, const char* record, int id, const QString& column,
                   bool* present = nullptr) {
  if (present) *present = false;
  const std::map<QString, QString>* row = Row(t, QString::fromLatin1(section), QString::fromLatin1(record), id);
  if (!row) return 0;
  const auto c = row->find(column);
  if (c == row->end() || c->second.isEmpty()) return 0;
  if (present) *present = true;
  QString v = c->second;
  v.remove(QLatin1Char('*'));
  return v.toDouble();
}

inline double Circular(double a, double b, double cycle) {
  if (cycle <= 0) return std::fabs(a - b);
  const double d = std::fabs(std::fmod(a - b, cycle));
  return std::min(d, cycle - d);
}

// The controllers of a file: the nodes its timing plans are written for.
inline std::vector<int> Controllers(const Table& t) {
  std::vector<int> out;
  const auto s = t.cells.find(QStringLiteral("Timeplans"));
  if (s == t.cells.end()) return out;
  const auto r = s->second.find(QStringLiteral("CYCLE LENGTH"));
  if (r == s->second.end()) return out;
  for (const auto& [id, cols] : r->second) out.push_back(id);
  return out;
}

struct PhaseTime {
  int number = 0;
  int ring = 0;
  double split = 0;  // MaxGreen + Yellow + AllRed
  double start = 0;
  bool hasStart = false;
};

// The phases a controller runs: those with a green written.
inline std::vector<PhaseTime> Phases(const Table& t, int id) {
  std::vector<PhaseTime> out;
  for (int p = 1; p <= 16; ++p) {
    const QString d = QStringLiteral("D%1").arg(p);
    bool present = false;
    const double green = Cell(t, "Phases", "MaxGreen", id, d, &present);
    if (!present) continue;
    PhaseTime ph;
    ph.number = p;
    ph.split = green + Cell(t, "Phases", "Yellow", id, d) + Cell(t, "Phases", "AllRed", id, d);
    ph.ring = int(Cell(t, "Phases", "BRP", id, d)) / 10 % 10;
    ph.start = Cell(t, "Phases", "Start", id, d, &ph.hasStart);
    out.push_back(ph);
  }
  return out;
}

inline QString Num(double v) { return QString::number(v, 'g', 8); }

// A value of the file's network settings, by its key in any case; `missing`
// when the file has none.
inline double NetworkValue(const QString& text, const char* key, double missing) {
  bool inNetwork = false;
  for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n")))) {
    if (line.startsWith(QLatin1Char('['))) inNetwork = line.startsWith(QStringLiteral("[Network]"));
    const QStringList cells = line.split(QLatin1Char(','));
    if (inNetwork && cells.size() >= 2 && cells[0].trimmed().compare(QLatin1String(key), Qt::CaseInsensitive) == 0)
      return cells[1].toDouble();
  }
  return missing;
}

// The controller whose timing plan names the node ("Node k"), or 0.
inline int ControllerOf(const Table& t, int node) {
  for (int id : Controllers(t))
    for (int k = 0; k < 8; ++k)
      if (int(Cell(t, "Timeplans", QStringLiteral("Node %1").arg(k).toLatin1().constData(), id,
                    QStringLiteral("DATA"))) == node)
        return id;
  return 0;
}

// The nodes each controller of a file runs ("Node 0", "Node 1", ...), for
// the controllers that run more than one.
inline std::map<int, std::set<int>> MultiNodeControllers(const Table& t) {
  std::map<int, std::set<int>> out;
  for (int id : Controllers(t)) {
    std::set<int> nodes;
    for (int k = 0; k < 8; ++k) {
      const int n =
          int(Cell(t, "Timeplans", QStringLiteral("Node %1").arg(k).toLatin1().constData(), id, QStringLiteral("DATA")));
      if (n > 0) nodes.insert(n);
    }
    if (nodes.size() > 1) out[id] = nodes;
  }
  return out;
}

// The controller whose plan lists the node among the other nodes it runs
// ("Node 1" and on), or 0. A node so listed is that controller's member,
// whatever rows of its own the file gives it.
inline int ListingController(const Table& t, int node) {
  for (int id : Controllers(t))
    for (int k = 1; k < 8; ++k)
      if (id != node && int(Cell(t, "Timeplans", QStringLiteral("Node %1").arg(k).toLatin1().constData(), id,
                                 QStringLiteral("DATA"))) == node)
        return id;
  return 0;
}

// Whether a member's own rows give other timings than its controller's:
// cycle, offset, and each phase's split, ring and start.
inline bool MemberRowsDiffer(const Table& t, int member, int controller) {
  for (const char* record : {"Cycle Length", "Offset"})
    if (std::fabs(Cell(t, "Timeplans", record, member, QStringLiteral("DATA")) -
                  Cell(t, "Timeplans", record, controller, QStringLiteral("DATA"))) > 0.05)
      return true;
  const std::vector<PhaseTime> a = Phases(t, member), b = Phases(t, controller);
  if (a.size() != b.size()) return true;
  for (size_t k = 0; k < a.size(); ++k)
    if (a[k].number != b[k].number || a[k].ring != b[k].ring || std::fabs(a[k].split - b[k].split) > 0.05 ||
        a[k].hasStart != b[k].hasStart || std::fabs(a[k].start - b[k].start) > 0.05)
      return true;
  return false;
}

// Legs of junctions with more than four legs that the import left out, as
// its message names them ("Node #9: the west leg (I-10 HOV), with phase
// 2."): the travel directions entering from those legs, and the phases only
// they use. Only what the message names is left out of the comparison.
struct LeftOut {
  std::map<int, std::set<QString>> directions;  // node -> "EB", "SW", ...
  std::map<int, std::set<int>> phases;          // node -> phase numbers
};

inline LeftOut LegsLeftOut(const QString& messages) {
  static const std::map<QString, QString> entering{
      {"north", "SB"}, {"south", "NB"},     {"east", "WB"},      {"west", "EB"},
      {"northeast", "SW"}, {"southwest", "NE"}, {"southeast", "NW"}, {"northwest", "SE"}};
  LeftOut out;
  static const QRegularExpression line(QStringLiteral("^\\s*Node #(\\d+): (.*\\bleg\\b.*)$"),
                                       QRegularExpression::MultilineOption);
  static const QRegularExpression leg(QStringLiteral("\\bthe (north|south|east|west|northeast|southwest|southeast|northwest) leg\\b"));
  static const QRegularExpression phases(QStringLiteral("with phases? ([0-9, ]+)"));
  for (auto m = line.globalMatch(messages); m.hasNext();) {
    const QRegularExpressionMatch node = m.next();
    const int id = node.captured(1).toInt();
    const QString text = node.captured(2);
    for (auto l = leg.globalMatch(text); l.hasNext();) out.directions[id].insert(entering.at(l.next().captured(1)));
    const QRegularExpressionMatch p = phases.match(text);
    if (p.hasMatch())
      for (const QString& n : p.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.phases[id].insert(n.trimmed().toInt());
  }
  return out;
}

// What a controller of the file keeps in the export: cycle, offset, every
// phase's split and start; no phase the file does not run. A phase the
// import named as left out with its legs need not be written.
inline QStringList TimingDifferences(const Table& in, const Table& out, int id, const std::set<int>& leftOut = {}) {
  QStringList diffs;
  bool present = false;
  const double cin = Cell(in, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  const double cout = Cell(out, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"), &present);
  if (!present) return {QStringLiteral("#%1: no timing plan written").arg(id)};
  if (std::fabs(cin - cout) > 0.1 + 1e-6)
    diffs << QStringLiteral("#%1: cycle %2 written as %3").arg(id).arg(cin).arg(cout);
  const double oin = Cell(in, "Timeplans", "Offset", id, QStringLiteral("DATA"));
  const double oout = Cell(out, "Timeplans", "Offset", id, QStringLiteral("DATA"));
  if (Circular(oin, oout, cin) > 0.1 + 1e-6)
    diffs << QStringLiteral("#%1: offset %2 written as %3").arg(id).arg(oin).arg(oout);
  const std::vector<PhaseTime> a = Phases(in, id), b = Phases(out, id);
  std::map<int, PhaseTime> written;
  for (const PhaseTime& p : b) written[p.number] = p;
  for (const PhaseTime& p : a) {
    const auto w = written.find(p.number);
    if (w == written.end()) {
      if (leftOut.count(p.number)) continue;
      diffs << QStringLiteral("#%1: phase %2 not written").arg(id).arg(p.number);
      continue;
    }
    if (std::fabs(p.split - w->second.split) > 0.1 + 1e-6)
      diffs << QStringLiteral("#%1: phase %2 split %3 written as %4")
                   .arg(id)
                   .arg(p.number)
                   .arg(Num(p.split), Num(w->second.split));
    if (p.hasStart && Circular(p.start, w->second.start, cin) > 0.1 + 1e-6)
      diffs << QStringLiteral("#%1: phase %2 start %3 written as %4")
                   .arg(id)
                   .arg(p.number)
                   .arg(Num(p.start), Num(w->second.start));
    written.erase(w);
  }
  for (const auto& [p, w] : written)
    diffs << QStringLiteral("#%1: phase %2 written, which the file does not run").arg(id).arg(p);
  return diffs;
}

// A controller's ring and barrier structure as its BRP record gives it, for
// the phases with a split: barrier, ring and position of each ("111", or
// "1110" for a tenth position).
struct RingCode {
  int barrier = 0, ring = 0, position = 0;
};

inline std::map<int, RingCode> RingCodes(const Table& t, int id) {
  std::map<int, RingCode> out;
  const std::map<QString, QString>* brp = Row(t, QStringLiteral("Phases"), QStringLiteral("BRP"), id);
  if (!brp) return out;
  for (const PhaseTime& p : Phases(t, id)) {
    const auto c = brp->find(QStringLiteral("D%1").arg(p.number));
    if (!(p.split > 0) || c == brp->end() || c->second.size() < 3) continue;
    bool ok = false;
    const int position = c->second.mid(2).toInt(&ok);
    const int barrier = c->second.at(0).digitValue(), ring = c->second.at(1).digitValue();
    if (ok && barrier > 0 && ring > 0) out[p.number] = {barrier, ring, position};
  }
  return out;
}

// The ring and barrier structure of a controller of the file against the
// export's, for the phases both write: each phase's ring, which phases share
// a barrier, and the order of the phases of one ring and barrier. Barrier
// numbers count as a grouping (a file may number them from either street)
// and positions as an order (a file leaves the positions of phases it does
// not run).
inline QStringList RingCodeDifferences(const Table& in, const Table& out, int id) {
  QStringList diffs;
  const std::map<int, RingCode> a = RingCodes(in, id), b = RingCodes(out, id);
  std::vector<int> both;
  for (const auto& [p, code] : a)
    if (b.count(p)) both.push_back(p);
  const auto text = [](const RingCode& c) { return QStringLiteral("%1%2%3").arg(c.barrier).arg(c.ring).arg(c.position); };
  for (int p : both)
    if (a.at(p).ring != b.at(p).ring)
      diffs << QStringLiteral("#%1: phase %2 at %3 written at %4").arg(id).arg(p).arg(text(a.at(p)), text(b.at(p)));
  for (size_t i = 0; i < both.size(); ++i)
    for (size_t j = i + 1; j < both.size(); ++j) {
      const int p = both[i], q = both[j];
      const RingCode &ap = a.at(p), &aq = a.at(q), &bp = b.at(p), &bq = b.at(q);
      const bool sameIn = ap.barrier == aq.barrier, sameOut = bp.barrier == bq.barrier;
      const bool order = sameIn && sameOut && ap.ring == aq.ring && bp.ring == bq.ring &&
                         (ap.position < aq.position) != (bp.position < bq.position);
      if (sameIn != sameOut || order)
        diffs << QStringLiteral("#%1: phases %2 and %3 at %4 and %5 written at %6 and %7")
                     .arg(id)
                     .arg(p)
                     .arg(q)
                     .arg(text(ap), text(aq), text(bp), text(bq));
    }
  return diffs;
}

// Each ring of an exported controller: no longer than the cycle, no two of
// its phases at once.
inline QStringList RingFaults(const Table& t, int id, int* rings = nullptr, int* fitting = nullptr) {
  QStringList faults;
  if (fitting) *fitting = 0;
  const double cycle = Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  std::map<int, std::vector<PhaseTime>> byRing;
  std::map<int, int> position;  // BRP -> phase
  for (const PhaseTime& p : Phases(t, id)) {
    if (p.split > 0) byRing[p.ring].push_back(p);
    const int brp = int(Cell(t, "Phases", "BRP", id, QStringLiteral("D%1").arg(p.number)));
    if (brp > 0 && !position.emplace(brp, p.number).second)
      faults << QStringLiteral("#%1: phases %2 and %3 both at ring position %4")
                    .arg(id)
                    .arg(position[brp])
                    .arg(p.number)
                    .arg(brp);
  }
  if (rings) *rings = int(byRing.size());
  for (const auto& [ring, phases] : byRing) {
    const qsizetype before = faults.size();
    double sum = 0;
    for (const PhaseTime& p : phases) sum += p.split;
    if (sum > cycle + 0.1 + 1e-6)
      faults
          << QStringLiteral("#%1 ring %2: %3 s of phases in a %4 s cycle").arg(id).arg(ring).arg(Num(sum), Num(cycle));
    for (size_t i = 0; i < phases.size(); ++i)
      for (size_t j = i + 1; j < phases.size(); ++j) {
        const PhaseTime &x = phases[i], &y = phases[j];
        // y's start within x's time, or x's within y's (modulo the cycle).
        const auto inside = [cycle](const PhaseTime& a, const PhaseTime& b) {
          const double from = std::fmod(std::fmod(b.start - a.start, cycle) + cycle, cycle);
          return from > 0.1 + 1e-6 && from < a.split - 0.1 - 1e-6;
        };
        if (cycle > 0 && (inside(x, y) || inside(y, x) || Circular(x.start, y.start, cycle) <= 0.1))
          faults
              << QStringLiteral("#%1 ring %2: phases %3 and %4 overlap").arg(id).arg(ring).arg(x.number).arg(y.number);
      }
    if (fitting && faults.size() == before) ++*fitting;
  }
  return faults;
}

// Every ring of a controller reaches each barrier at the same moment: in
// each barrier, the rings that run phases there hold the same time (to the
// tenth of a second, beside the tenths each phase is written to). A phase
// runs from its start to its end where both are written (a coordinated
// phase rests in green beyond its maximum green up to the barrier), else
// for its maximum green, yellow and all-red.
inline QStringList BarrierFaults(const Table& t, int id) {
  std::map<int, std::map<int, double>> held;  // barrier -> ring -> seconds
  std::map<int, int> phases;                  // barrier -> phases counted
  const std::map<int, RingCode> codes = RingCodes(t, id);
  const double cycle = Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  for (const PhaseTime& p : Phases(t, id)) {
    const auto c = codes.find(p.number);
    if (c == codes.end()) continue;
    bool ends = false;
    const double end = Cell(t, "Phases", "End", id, QStringLiteral("D%1").arg(p.number), &ends);
    const double span = cycle > 0 ? std::fmod(std::fmod(end - p.start, cycle) + cycle, cycle) : 0;
    held[c->second.barrier][c->second.ring] += p.hasStart && ends && span > 0.05 ? span : p.split;
    ++phases[c->second.barrier];
  }
  QStringList faults;
  for (const auto& [barrier, rings] : held) {
    if (rings.size() < 2) continue;
    double least = 1e300, most = -1e300;
    int shortRing = 0, longRing = 0;
    for (const auto& [ring, v] : rings) {
      if (v < least) least = v, shortRing = ring;
      if (v > most) most = v, longRing = ring;
    }
    if (most - least > 0.1 + 0.05 * phases[barrier] + 1e-6)
      faults << QStringLiteral("#%1 barrier %2: %3 s in ring %4 against %5 s in ring %6")
                    .arg(id)
                    .arg(barrier)
                    .arg(Num(most))
                    .arg(longRing)
                    .arg(Num(least))
                    .arg(shortRing);
  }
  return faults;
}

// An exported controller agrees with itself: in each ring and barrier the
// phases' positions follow their starts, and each phase with a split is
// named by some lane group of the nodes it runs ("Phase1".."Phase4").
inline QStringList ConsistencyFaults(const Table& t, int id) {
  QStringList faults;
  const double cycle = Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  std::map<int, std::vector<std::pair<int, PhaseTime>>> byBarrierRing;  // barrier*10+ring -> (position, phase)
  for (const PhaseTime& p : Phases(t, id)) {
    const int brp = int(Cell(t, "Phases", "BRP", id, QStringLiteral("D%1").arg(p.number)));
    if (p.split > 0 && brp > 0) byBarrierRing[brp / 10].push_back({brp % 10, p});
  }
  for (auto& [key, phases] : byBarrierRing) {
    std::sort(phases.begin(), phases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k + 1 < phases.size(); ++k) {
      const PhaseTime &a = phases[k].second, &b = phases[k + 1].second;
      if (cycle > 0 && Circular(std::fmod(a.start + a.split, cycle), b.start, cycle) > 0.1 + 1e-6)
        faults << QStringLiteral("#%1: phase %2 at position %3 does not follow phase %4")
                      .arg(id)
                      .arg(b.number)
                      .arg(key * 10 + phases[k + 1].first)
                      .arg(a.number);
    }
  }
  // The nodes the controller runs: itself and its "Node k" entries.
  std::set<int> nodes{id};
  for (int k = 1; k < 8; ++k) {
    const int n =
        int(Cell(t, "Timeplans", QStringLiteral("Node %1").arg(k).toLatin1().constData(), id, QStringLiteral("DATA")));
    if (n > 0) nodes.insert(n);
  }
  std::set<int> named;
  const auto sec = t.cells.find(QStringLiteral("Lanes"));
  if (sec != t.cells.end())
    for (const auto& [record, byNode] : sec->second) {
      if (!record.startsWith(QStringLiteral("PHASE")) && !record.startsWith(QStringLiteral("PERMPHASE"))) continue;
      for (int n : nodes) {
        const auto row = byNode.find(n);
        if (row == byNode.end()) continue;
        for (const auto& [column, value] : row->second)
          if (value.toInt() > 0) named.insert(value.toInt());
      }
    }
  for (const PhaseTime& p : Phases(t, id))
    if (p.split > 0 && !named.count(p.number))
      faults << QStringLiteral("#%1: phase %2 is timed but no lane group names it").arg(id).arg(p.number);
  return faults;
}

inline const QStringList& DirectionNames() {
  static const QStringList names{"NB", "SB", "EB", "WB", "NE", "NW", "SE", "SW"};
  return names;
}

// Lanes, volume and link speed of each approach of a signal, and the peak
// hour factors of its lane groups. Approaches are matched by what they
// carry, not by label: a diagonal leg of the file ("NE") may be written with
// a cardinal label under the strictly cardinal preference, and a lane group
// may change its label (a turn-only approach's left held as its through),
// but no approach may lose or gain lanes, volume or speed.
struct ApproachTotals {
  double lanes = 0, volume = 0, speed = 0;
  bool operator<(const ApproachTotals& o) const {
    return std::tie(lanes, volume, speed) < std::tie(o.lanes, o.volume, o.speed);
  }
  bool operator==(const ApproachTotals& o) const { return !(*this < o) && !(o < *this); }
};

// A lane group column of an approach: its direction and one of U, L2, L,
// T, R, R2 (a second left or right turn and a U-turn carry vehicles too).
inline bool LaneGroupOf(const QString& column, const QString& dir) {
  static const QStringList groups{"U", "L2", "L", "T", "R", "R2"};
  return column.startsWith(dir) && groups.contains(column.mid(dir.size()));
}

inline std::vector<ApproachTotals> Approaches(const Table& t, int id, std::set<QString>* phf,
                                              const std::set<QString>& leftOut = {}) {
  std::vector<ApproachTotals> out;
  const auto sec = t.cells.find(QStringLiteral("Lanes"));
  const auto row = [&](const char* record) -> const std::map<QString, QString>* {
    if (sec == t.cells.end()) return nullptr;
    const auto r = sec->second.find(QString::fromLatin1(record));
    if (r == sec->second.end()) return nullptr;
    const auto n = r->second.find(id);
    return n == r->second.end() ? nullptr : &n->second;
  };
  const std::map<QString, QString>* lanes = row("LANES");
  const std::map<QString, QString>* volume = row("VOLUME");
  const std::map<QString, QString>* factors = row("PHF");
  for (const QString& dir : DirectionNames()) {
    if (leftOut.count(dir)) continue;
    ApproachTotals a;
    for (const auto* r : {lanes, volume})
      if (r)
        for (const auto& [column, value] : *r)
          if (LaneGroupOf(column, dir)) (r == lanes ? a.lanes : a.volume) += value.toDouble();
    if (a.lanes <= 0 && a.volume <= 0) continue;
    a.speed = std::round(Cell(t, "Links", "Speed", id, dir));
    out.push_back(a);
    if (factors && lanes)
      for (const auto& [column, value] : *factors) {
        const auto l = lanes->find(column);
        if (LaneGroupOf(column, dir) && !value.isEmpty() && l != lanes->end() &&
            l->second.toDouble() > 0)
          phf->insert(QString::number(value.toDouble(), 'f', 2));
      }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The file's approaches, but for those entering from legs the import named
// as left out, against the export's.
inline QStringList ApproachDifferences(const Table& in, const Table& out, int id,
                                       const std::set<QString>& leftOut = {}) {
  QStringList diffs;
  std::set<QString> phfIn, phfOut;
  const std::vector<ApproachTotals> a = Approaches(in, id, &phfIn, leftOut), b = Approaches(out, id, &phfOut);
  const auto text = [](const std::vector<ApproachTotals>& v) {
    QStringList t;
    for (const ApproachTotals& x : v)
      t << QStringLiteral("%1 lanes %2 veh %3 mph").arg(x.lanes).arg(x.volume).arg(x.speed);
    return t.join(QStringLiteral("; "));
  };
  if (a != b) diffs << QStringLiteral("#%1: approaches %2 written as %3").arg(id).arg(text(a), text(b));
  if (phfIn != phfOut)
    diffs << QStringLiteral("#%1: PHF %2 written as %3")
                 .arg(id)
                 .arg(QStringList(phfIn.begin(), phfIn.end()).join(QLatin1Char(' ')),
                      QStringList(phfOut.begin(), phfOut.end()).join(QLatin1Char(' ')));
  return diffs;
}

// The phases an import named as written at another start than the file's
// ("Node #3: phase 4 starts at 50.4 s in the file and will be written at
// 29.4 s; phase 5 at 29.4 s, written at 55.4 s."): node, phase, the file's
// start and the start written.
struct NamedStart {
  int node = 0, phase = 0;
  double file = 0, written = 0;
};

inline std::vector<NamedStart> NamedStarts(const QString& messages) {
  std::vector<NamedStart> out;
  static const QRegularExpression line(QStringLiteral("^\\s*Node #(\\d+): (phase \\d+ starts at .*)$"),
                                       QRegularExpression::MultilineOption);
  static const QRegularExpression part(QStringLiteral(
      "phase (\\d+) (?:starts )?at ([\\d.]+) s(?: in the file and will be written at|, written at) ([\\d.]+) s"));
  for (auto m = line.globalMatch(messages); m.hasNext();) {
    const QRegularExpressionMatch node = m.next();
    for (auto p = part.globalMatch(node.captured(2)); p.hasNext();) {
      const QRegularExpressionMatch q = p.next();
      out.push_back({node.captured(1).toInt(), q.captured(1).toInt(), q.captured(2).toDouble(), q.captured(3).toDouble()});
    }
  }
  return out;
}

// A difference of TimingDifferences that the messages name: a phase start
// named with both starts at that node.
inline bool DifferenceNamed(const QString& difference, const std::vector<NamedStart>& named) {
  static const QRegularExpression start(QStringLiteral("^#(\\d+): phase (\\d+) start ([\\d.]+) written as ([\\d.]+)$"));
  const QRegularExpressionMatch m = start.match(difference);
  if (!m.hasMatch()) return false;
  return std::any_of(named.begin(), named.end(), [&](const NamedStart& n) {
    return n.node == m.captured(1).toInt() && n.phase == m.captured(2).toInt() &&
           std::fabs(n.file - m.captured(3).toDouble()) < 0.05 && std::fabs(n.written - m.captured(4).toDouble()) < 0.05;
  });
}

// A message names the node by its ID.
inline bool Named(const QString& messages, int id) {
  return messages.contains(QRegularExpression(QStringLiteral("(#|ID |\\bnode )%1\\b").arg(id)));
}

// The whole table of one file: its first and second export and what the
// user was told. The counts feed the summary over many files.
struct Outcome {
  bool stable = false;
  int controllers = 0, controllersKept = 0;
  int rings = 0, ringsFitting = 0;
  // Controllers of the file that run several nodes, and those both exports
  // write as one controller of the same nodes; the others are named in
  // splitControllers (not among the faults: the table's rows hold it as
  // they come to).
  int multiNode = 0, multiNodeKept = 0;
  QStringList splitControllers;
  // Nodes another controller's plan lists that carry timing rows of their
  // own: run by that controller, not counted as controllers; those whose
  // rows differ from the controller's named in the messages.
  int membersWithRows = 0, membersNamed = 0;
  // Controllers whose rings, barriers and phase order (the BRP record) the
  // first export keeps; the differences of the others.
  int codesKept = 0;
  QStringList codeFaults;
  QStringList faults;
  // Controllers of both exports, those whose rings reach each barrier at the
  // same moment, and the faults of the others.
  int barrierControllers = 0, barriersBalanced = 0;
  QStringList barrierFaults;
  // Of the faults, the timing differences the messages name; controllers
  // whose every timing difference is named.
  QStringList named;
  int controllersNamed = 0;
};

inline Outcome Compare(const QString& input, const QString& first, const QString& second, const QString& messages) {
  Outcome o;
  o.stable = first == second;
  if (!o.stable) {
    const QStringList a = first.split(QStringLiteral("\r\n")), b = second.split(QStringLiteral("\r\n"));
    QString shown;
    int n = 0;
    for (qsizetype k = 0; k < std::max(a.size(), b.size()) && n < 6; ++k) {
      const QString x = k < a.size() ? a[k] : QStringLiteral("(none)"),
                    y = k < b.size() ? b[k] : QStringLiteral("(none)");
      if (x == y) continue;
      shown += QStringLiteral("\n    line %1: %2\n       then: %3").arg(k + 1).arg(x, y);
      ++n;
    }
    o.faults << QStringLiteral("the second export differs from the first:") + shown;
  }
  const Table in = Parse(input), out = Parse(first), again = Parse(second);
  const LeftOut leftOut = LegsLeftOut(messages);
  const std::vector<NamedStart> namedStarts = NamedStarts(messages);
  std::set<int> signalIds;
  for (int id : in.nodes)
    if (in.nodeType.at(id) == 0) signalIds.insert(id);
  std::set<int> missing;
  for (int id : signalIds) {
    const auto t = out.nodeType.find(id);
    if (t != out.nodeType.end() && t->second == 0) continue;
    missing.insert(id);
    if (!Named(messages, id))
      o.faults << QStringLiteral("signal #%1 is not in the export, and no message names it").arg(id);
  }
  for (int id : Controllers(in)) {
    if (missing.count(id)) continue;
    if (const int c = ListingController(in, id)) {
      ++o.membersWithRows;
      const bool named = messages.contains(QStringLiteral("Node #%1, run by #%2's controller: ").arg(id).arg(c)) ||
                         messages.contains(QRegularExpression(QStringLiteral("Node #%1 \\([^)]*\\), run by #%2's controller: ").arg(id).arg(c)));
      if (named || !MemberRowsDiffer(in, id, c))
        ++o.membersNamed;
      else
        o.faults << QStringLiteral("#%1: rows of its own that #%2's controller does not run, not named").arg(id).arg(c);
      continue;
    }
    ++o.controllers;
    // Phases left out with the legs of any node the controller runs.
    std::set<int> phasesLeftOut;
    for (const auto& [node, phases] : leftOut.phases)
      if (node == id || ControllerOf(in, node) == id) phasesLeftOut.insert(phases.begin(), phases.end());
    const QStringList d = TimingDifferences(in, out, id, phasesLeftOut);
    if (d.isEmpty()) ++o.controllersKept;
    o.faults += d;
    int named = 0;
    for (const QString& f : d)
      if (DifferenceNamed(f, namedStarts)) o.named << f, ++named;
    if (!d.isEmpty() && named == d.size()) ++o.controllersNamed;
    const QStringList codes = RingCodeDifferences(in, out, id);
    if (codes.isEmpty()) ++o.codesKept;
    o.codeFaults += codes;
  }
  for (int id : signalIds) {
    if (missing.count(id)) continue;
    const auto dropped = leftOut.directions.find(id);
    o.faults += ApproachDifferences(in, out, id, dropped == leftOut.directions.end() ? std::set<QString>{} : dropped->second);
    // Where the file put the signal, within a foot.
    bool has = false;
    const double xi = Cell(in, "Nodes", "ROW", id, QStringLiteral("X")),
                 yi = Cell(in, "Nodes", "ROW", id, QStringLiteral("Y"));
    const double xo = Cell(out, "Nodes", "ROW", id, QStringLiteral("X"), &has);
    const double yo = Cell(out, "Nodes", "ROW", id, QStringLiteral("Y"));
    if (!has || std::hypot(xi - xo, yi - yo) > 1.0)
      o.faults << QStringLiteral("#%1: placed at %2, %3 written at %4, %5").arg(id).arg(xi).arg(yi).arg(xo).arg(yo);
  }
  for (const auto& [id, nodes] : MultiNodeControllers(in)) {
    ++o.multiNode;
    QStringList written;
    bool whole = true;
    for (const Table* t : {&out, &again}) {
      bool found = false;
      for (const auto& [c, theirs] : MultiNodeControllers(*t)) found = found || theirs == nodes;
      whole = whole && found;
      // Which controllers the nodes went to in that export.
      QStringList parts;
      for (int n : nodes) {
        const int c = ControllerOf(*t, n);
        parts << QStringLiteral("#%1 on %2").arg(n).arg(c ? QStringLiteral("#%1").arg(c) : QStringLiteral("its own"));
      }
      if (!found) written << parts.join(QStringLiteral(", "));
    }
    if (whole)
      ++o.multiNodeKept;
    else
      o.splitControllers << QStringLiteral("controller #%1 is not written whole: %2").arg(id).arg(written.join(QStringLiteral("; then ")));
  }
  for (const Table* t : {&out, &again})
    for (int id : Controllers(*t)) {
      o.faults += ConsistencyFaults(*t, id);
      int rings = 0, fitting = 0;
      o.faults += RingFaults(*t, id, &rings, &fitting);
      o.rings += rings;
      o.ringsFitting += fitting;
      const QStringList barriers = BarrierFaults(*t, id);
      ++o.barrierControllers;
      if (barriers.isEmpty()) ++o.barriersBalanced;
      o.barrierFaults += barriers;
    }
  o.barrierFaults.removeDuplicates();
  o.faults.removeDuplicates();
  return o;
}

}  // namespace corridorcheck
