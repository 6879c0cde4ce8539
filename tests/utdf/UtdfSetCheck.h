// A UTDF 2.1 table set as any program reads it, and what its Timing table's
// LD column must agree with: the BRP record and the phases the set times.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <map>
#include <set>
#include <vector>

#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"

namespace setcheck {

const char* const kTables[] = {"Layout", "Lanes", "Volume", "Timing", "Phasing"};
// The tables two exports of one document write alike; the Volume table is
// dated by the count window, which follows the clock unless the user sets it.
const char* const kComparedTables[] = {"Layout", "Lanes", "Timing", "Phasing"};

inline QByteArray readBytes(const QString& path) { return testsupport::readFile(path); }

// The compared tables in which the sets at two bases differ.
inline QStringList differingTables(const QString& one, const QString& two) {
  QStringList out;
  for (const char* kind : kComparedTables) {
    const QString k = QString::fromLatin1(kind) + QStringLiteral(".CSV");
    if (readBytes(one + k) != readBytes(two + k)) out << QString::fromLatin1(kind);
  }
  return out;
}

// A table of the set read as the combined file's sections are (title line,
// label line, rows), under the section name of its kind.
inline corridorcheck::Table readSet(const QString& base) {
  QString text;
  for (const char* kind : kTables)
    text += QStringLiteral("[%1]\r\n").arg(QString::fromLatin1(kind)) +
            QString::fromLatin1(readBytes(base + QString::fromLatin1(kind) + QStringLiteral(".CSV"))) +
            QStringLiteral("\r\n\r\n");
  return corridorcheck::Parse(text);
}

inline QString cellText(const corridorcheck::Table& t, const char* section, const char* record, int id,
                        const QString& column) {
  const std::map<QString, QString>* row =
      corridorcheck::Row(t, QString::fromLatin1(section), QString::fromLatin1(record), id);
  if (!row) return {};
  const auto c = row->find(column);
  return c == row->end() ? QString() : c->second;
}

// A phase list cell ("135", "+26", "-2"): one digit a phase.
inline std::set<int> phaseList(const QString& cell) {
  std::set<int> out;
  for (QChar ch : cell)
    if (ch.isDigit() && ch.digitValue() > 0) out.insert(ch.digitValue());
  return out;
}

inline std::vector<int> timedNodes(const corridorcheck::Table& t) {
  std::vector<int> out;
  const auto s = t.cells.find(QStringLiteral("Timing"));
  if (s == t.cells.end()) return out;
  const auto r = s->second.find(QStringLiteral("ROW"));
  if (r != s->second.end())
    for (const auto& [id, cols] : r->second) out.push_back(id);
  return out;
}

// The phases a controller times (a split in the Timing table).
inline std::set<int> timedPhases(const corridorcheck::Table& t, int id) {
  std::set<int> out;
  for (int p = 1; p <= 32; ++p)
    if (corridorcheck::Cell(t, "Timing", "ROW", id, QStringLiteral("S%1").arg(p)) > 0) out.insert(p);
  return out;
}

// The protected phase of a lane group of the controller's nodes ("NBL").
inline std::map<QString, int> groupPhases(const corridorcheck::Table& t, int id) {
  std::map<QString, int> out;
  const std::map<QString, QString>* row = corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("PHASE1"), id);
  if (!row) return out;
  for (const auto& [column, value] : *row)
    if (value.toInt() > 0) out[column] = value.toInt();
  return out;
}

// One signal's LD column against its BRP record and its phase list: each
// phase the BRP or LD names is timed and each timed phase has a ring
// position; where a left turn and the opposing through share a ring and a
// barrier, the one that comes first in the ring is in LD and the other is
// not named there for that pair.
inline QStringList leadLagFaults(const corridorcheck::Table& t, int id) {
  QStringList faults;
  const std::set<int> timed = timedPhases(t, id);
  std::map<int, int> brp;
  for (int p = 1; p <= 32; ++p) {
    const int b = int(corridorcheck::Cell(t, "Phasing", "BRP", id, QStringLiteral("D%1").arg(p)));
    if (b > 0) brp[p] = b;
  }
  for (int p : timed)
    if (!brp.count(p)) faults << QStringLiteral("#%1: phase %2 is timed but has no ring position").arg(id).arg(p);
  for (const auto& [p, b] : brp)
    if (!timed.count(p))
      faults << QStringLiteral("#%1: phase %2 has ring position %3 but no split").arg(id).arg(p).arg(b);
  const std::set<int> ld = phaseList(cellText(t, "Timing", "ROW", id, QStringLiteral("LD")));
  for (int p : ld)
    if (!timed.count(p)) faults << QStringLiteral("#%1: LD names phase %2, which is not timed").arg(id).arg(p);
  static const std::map<QString, QString> opposite{{"NB", "SB"}, {"SB", "NB"}, {"EB", "WB"}, {"WB", "EB"},
                                                   {"NE", "SW"}, {"SW", "NE"}, {"NW", "SE"}, {"SE", "NW"}};
  const std::map<QString, int> groups = groupPhases(t, id);
  for (const auto& [dir, opp] : opposite) {
    const auto l = groups.find(dir + QStringLiteral("L")), th = groups.find(opp + QStringLiteral("T"));
    if (l == groups.end() || th == groups.end()) continue;
    const int left = l->second, through = th->second;
    if (left == through || !brp.count(left) || !brp.count(through)) continue;
    const int a = brp[left], b = brp[through];
    if (a / 10 != b / 10) continue;  // other barrier or ring: neither leads the other
    const bool leftFirst = a < b;
    const int first = leftFirst ? left : through, second = leftFirst ? through : left;
    if (!ld.count(first) || ld.count(second))
      faults << QStringLiteral(
                    "#%1: %2 left (phase %3, BRP %4) and %5 through (phase %6, BRP %7): LD \"%8\" does not lead with "
                    "phase %9")
                    .arg(id)
                    .arg(dir)
                    .arg(left)
                    .arg(a)
                    .arg(opp)
                    .arg(through)
                    .arg(b)
                    .arg(cellText(t, "Timing", "ROW", id, QStringLiteral("LD")))
                    .arg(first);
  }
  return faults;
}

}  // namespace setcheck
