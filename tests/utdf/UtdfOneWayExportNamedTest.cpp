// The split step on one-way arteries, as a user runs it from the command
// line (dgmtool optimize --splits 0.9 --one-way on every diagram in turn),
// then the export: every controller the export warns of ("could not be
// written whole") the optimizer named first, with the faults of the plan it
// keeps, not only with those of the splits it refused. Over the shipped
// sample, one-way either way, and the sixteen corridors one-way. On the
// sample the export follows every diagram's run: a run on the crossing
// artery that leaves a shared signal breaking a rule names it then.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfToolRun.h"

namespace onewayexportnamed {

using utdftool::dgmtool;

struct OneWayRun {
  QString name;  // corridor file, or empty for the sample
  const char* way;
  // Exported after every diagram's run: each controller a run leaves the
  // export warning of anew, that run names.
  bool eachRun = false;
  bool ran = false;
  QString said;
  int warned = 0;
  QStringList notNamed;  // export warnings of controllers the optimizer did not name with their kept plan
};

std::set<int> idsIn(const QString& line) {
  std::set<int> out;
  static const QRegularExpression id(QStringLiteral("#(\\d+)"));
  for (auto m = id.globalMatch(line); m.hasNext();) out.insert(m.next().captured(1).toInt());
  return out;
}

// The controller lines the export warns of ("could not be written whole").
QStringList warnedLines(const QString& exported) {
  QStringList out;
  bool on = false;
  for (const QString& line : exported.split(QRegularExpression(QStringLiteral("\r?\n")))) {
    if (line.contains(QStringLiteral("could not be written whole"))) {
      on = true;
      continue;
    }
    if (on && line.startsWith(QLatin1Char('\t'))) out << line.trimmed();
    // The next section's heading ends it.
    else if (on && line.startsWith(QStringLiteral("The following"))) on = false;
  }
  return out;
}

// The nodes the optimizer named with what the plan they keep gives, or
// with what new splits would give.
std::set<int> namedIn(const QString& messages, bool refusedToo) {
  std::set<int> named;
  for (const QString& line : messages.split(QLatin1Char('\n')))
    if (line.contains(QStringLiteral("though its plan gives")) || line.contains(QStringLiteral("The plan it keeps gives")) ||
        (refusedToo && line.contains(QStringLiteral("its splits are kept"))))
      for (int id : idsIn(line)) named.insert(id);
  return named;
}

void runOne(OneWayRun& r, const QString& dir) {
  const QString dgm = dir + QStringLiteral("/c.Dgm"), out = dir + QStringLiteral("/c.csv");
  const bool opened = r.name.isEmpty() ? dgmtool({QStringLiteral("sample"), dgm}, &r.said)
                                        : dgmtool({QStringLiteral("import-utdf"), utdfcorridor::Path(r.name), dgm}, &r.said);
  if (!opened) return;
  QString messages;
  QStringList warnedBefore;
  if (r.eachRun) {
    QString exported;
    if (!dgmtool({QStringLiteral("utdf"), dgm, out}, &exported)) return;
    warnedBefore = warnedLines(exported);
  }
  for (int k = 1; k <= 64; ++k) {
    QString none;
    if (!dgmtool({QStringLiteral("bands"), dgm, QStringLiteral("--diagram"), QString::number(k)}, &none)) break;
    QString thisRun;
    if (!dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QString::number(k),
                  QStringLiteral("--splits"), QStringLiteral("0.9"), QStringLiteral("--one-way"),
                  QString::fromLatin1(r.way)},
                 &thisRun))
      return;
    messages += thisRun;
    if (!r.eachRun) continue;
    QString exported;
    if (!dgmtool({QStringLiteral("utdf"), dgm, out}, &exported)) return;
    const QStringList now = warnedLines(exported);
    const std::set<int> named = namedIn(thisRun, true);
    for (const QString& line : now) {
      if (warnedBefore.contains(line)) continue;
      bool isNamed = false;
      for (int id : idsIn(line)) isNamed = isNamed || named.count(id);
      if (!isNamed) r.notNamed << QStringLiteral("diagram %1's run: ").arg(k) + line;
    }
    warnedBefore = now;
  }
  QString exported;
  if (!dgmtool({QStringLiteral("utdf"), dgm, out}, &exported)) return;
  r.said += messages + exported;
  r.ran = true;
  const std::set<int> named = namedIn(messages, false);
  for (const QString& line : warnedLines(exported)) {
    ++r.warned;
    bool isNamed = false;
    for (int id : idsIn(line)) isNamed = isNamed || named.count(id);
    if (!isNamed) r.notNamed << line;
  }
}

}  // namespace onewayexportnamed

using namespace onewayexportnamed;

TEST(UtdfOneWayExportNamed, EveryControllerTheExportWarnsOfIsNamedWithThePlanItKeeps) {
  std::vector<OneWayRun> runs{{QString(), "right", true}, {QString(), "left", true}};
  for (const char* c : utdfcorridor::kCorridors) runs.push_back({QString::fromLatin1(c), "right"});
  for (const char* c : utdfcorridor::kLaterCorridors) runs.push_back({QString::fromLatin1(c), "right"});
  ASSERT_EQ(runs.size(), 18u);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k = next++; k < runs.size(); k = next++) {
      const QString folder = dir.filePath(QString::number(k));
      QDir().mkpath(folder);
      runOne(runs[k], folder);
    }
  };
  std::thread other(work);
  work();
  other.join();
  int warned = 0;
  for (const OneWayRun& r : runs) {
    SCOPED_TRACE((r.name.isEmpty() ? QStringLiteral("sample") : r.name).toStdString() + " one-way " + r.way);
    EXPECT_TRUE(r.ran) << r.said.toStdString();
    EXPECT_TRUE(r.notNamed.isEmpty()) << r.notNamed.join(QLatin1Char('\n')).toStdString() << "\nsaid:\n"
                                      << r.said.toStdString();
    warned += r.warned;
  }
  // The sample's Main Street one-way makes its crossing with Lakeshore Blvd
  // a controller the export warns of: the check is not empty.
  EXPECT_GT(warned, 0);
}
