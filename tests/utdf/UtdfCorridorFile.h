#pragma once
// What a combined UTDF file itself says of its nodeSignals, read independently of
// the program's reader: which nodes are nodeSignals, their cycle and whether the
// rings of their controller fit that cycle (maximum green + yellow + all-red
// of every phase, ring by ring, from the BRP record).
#include <QFile>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace utdfcorridor {

struct Signal {
  double cycle = 0;
  bool ringsFit = true;
  double longestRing = 0;
};

struct File {
  std::map<int, Signal> nodeSignals;                // by node ID
  std::map<int, std::map<int, double>> phaseStart;  // by controller ID and phase: the "Start" record
  std::map<int, int> type;                          // node type by ID
};

inline File Read(const QString& path) {
  File out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
  QString section;
  std::map<int, double> cycle;
  std::map<int, std::vector<int>> runs;  // controller -> nodes it lists
  std::map<int, std::map<QString, QStringList>> phases;
  for (QString line : lines) {
    line = line.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      section = line;
      continue;
    }
    const QStringList c = line.split(QLatin1Char(','));
    if (c.size() < 2) continue;
    bool ok = false;
    if (section == QLatin1String("[Nodes]")) {
      const int id = c[0].toInt(&ok);
      if (ok) out.type[id] = c[1].toInt();
    } else if (section == QLatin1String("[Timeplans]") && c.size() >= 3) {
      const int id = c[1].toInt(&ok);
      if (!ok) continue;
      if (c[0] == QLatin1String("Cycle Length")) cycle[id] = c[2].toDouble();
      if (c[0].startsWith(QLatin1String("Node ")) && c[2].toInt() > 0) runs[id].push_back(c[2].toInt());
    } else if (section == QLatin1String("[Phases]")) {
      const int id = c[1].toInt(&ok);
      if (ok) phases[id][c[0]] = c.mid(2);
    }
  }
  for (const auto& [id, records] : phases) {
    const auto it = records.find(QStringLiteral("Start"));
    if (it == records.end()) continue;
    for (int k = 0; k < it->second.size(); ++k)
      if (!it->second[k].trimmed().isEmpty()) out.phaseStart[id][k + 1] = it->second[k].toDouble();
  }
  for (const auto& [id, type] : out.type) {
    if (type != 0) continue;
    int controller = id;
    if (!cycle.count(id))
      for (const auto& [c, list] : runs)
        for (int n : list)
          if (n == id) controller = c;
    Signal s;
    s.cycle = cycle.count(controller) ? cycle.at(controller) : 0;
    const auto& ph = phases[controller];
    const QStringList brp = ph.count(QStringLiteral("BRP")) ? ph.at(QStringLiteral("BRP")) : QStringList();
    const auto value = [&](const char* record, int k) {
      const auto it = ph.find(QString::fromLatin1(record));
      return it == ph.end() ? 0.0 : it->second.value(k).toDouble();
    };
    std::map<int, double> ring;
    for (int k = 0; k < brp.size(); ++k) {
      const QString b = brp[k].trimmed();
      const double green = value("MaxGreen", k);
      if (b.size() < 2 || green <= 0) continue;
      ring[b.at(1).digitValue()] += green + value("Yellow", k) + value("AllRed", k);
    }
    for (const auto& [r, sum] : ring) {
      s.longestRing = std::max(s.longestRing, sum);
      if (sum > s.cycle + 0.1) s.ringsFit = false;
    }
    out.nodeSignals[id] = s;
  }
  return out;
}

}  // namespace utdfcorridor
