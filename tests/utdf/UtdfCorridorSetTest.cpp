// The ten corridors and shapes of artery left turns (leading, lagging,
// lead-lag, beside a turn-only approach) through the UTDF 2.1 table set, as
// `dgmtool` takes it with the set's dialog: the combined file is
// opened, its document exported as a set, the set imported and exported
// again, and the set merged back onto the document it came from. Every
// controller of an export agrees with itself (the LD column says what the
// BRP order says, and both name only phases it runs), the second trip keeps
// every phase, and a merge of the unchanged set changes nothing.
#include "UtdfCorridorFixtures.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfLeadLagShapes.h"
#include "tests/utdf/UtdfSetCheck.h"
#include "tests/utdf/UtdfToolRun.h"

// Named: the test programs are built as unity files beside the corridor table.
namespace corridorset {

using namespace setcheck;

using utdfcorridor::kCorridors;

// The corridors held to each check (a corridor left out of one is counted
// and named): every one now keeps every phase over its second set trip, has
// a second set export equal to the first (but for the Volume table's count
// date) and merges its set back onto its document unchanged.
const auto& kPhasesKept = kCorridors;
const auto& kSetStable = kCorridors;
const auto& kMergedUnchanged = kCorridors;

bool listed(const char* name, const char* const* list, size_t n) {
  return std::any_of(list, list + n, [name](const char* c) { return QLatin1String(c) == QLatin1String(name); });
}

using utdftool::dgmtool;

// The phases each controller times and each lane group runs.
std::map<int, std::pair<std::set<int>, std::set<int>>> phasesKept(const corridorcheck::Table& t) {
  std::map<int, std::pair<std::set<int>, std::set<int>>> out;
  for (int id : timedNodes(t)) out[id].first = timedPhases(t, id);
  const auto s = t.cells.find(QStringLiteral("Lanes"));
  if (s != t.cells.end())
    for (const auto& [record, byNode] : s->second) {
      if (!record.startsWith(QStringLiteral("PHASE")) && !record.startsWith(QStringLiteral("PERMPHASE"))) continue;
      for (const auto& [id, cols] : byNode)
        for (const auto& [column, value] : cols)
          if (value.toInt() > 0) out[id].second.insert(value.toInt());
    }
  return out;
}

QString listText(const std::set<int>& s) {
  QStringList l;
  for (int p : s) l << QString::number(p);
  return l.join(QLatin1Char(' '));
}

struct SetTrip {
  QString refused, saidImport, saidMerge;
  corridorcheck::Table first, second, afterMerge;
  bool mergeKeepsDocument = false, mergeKeepsSet = false;
  QStringList setDifferences;  // tables whose second export differs
};

SetTrip setTrip(const QString& input, const QString& dir) {
  SetTrip t;
  const QString in = dir + QStringLiteral("/in.csv"), a = dir + QStringLiteral("/a.Dgm"),
                b = dir + QStringLiteral("/b.Dgm"), m = dir + QStringLiteral("/m.Dgm");
  const QString one = dir + QStringLiteral("/one_"), two = dir + QStringLiteral("/two_"),
                merged = dir + QStringLiteral("/merged_");
  QFile f(in);
  if (!f.open(QIODevice::WriteOnly) || f.write(input.toLatin1()) != input.toLatin1().size()) {
    t.refused = QStringLiteral("cannot write ") + in;
    return t;
  }
  f.close();
  QString said;
  if (!dgmtool({QStringLiteral("import-utdf"), in, a}, &said) ||
      !dgmtool({QStringLiteral("utdf-set"), a, one}, &said) ||
      !dgmtool({QStringLiteral("import-utdf-set"), one, b}, &t.saidImport) ||
      !dgmtool({QStringLiteral("utdf-set"), b, two}, &said) ||
      !dgmtool({QStringLiteral("merge-utdf-set"), a, one, m}, &t.saidMerge) ||
      !dgmtool({QStringLiteral("utdf-set"), m, merged}, &said)) {
    t.refused = QStringLiteral("refused: ") + said + t.saidImport + t.saidMerge;
    return t;
  }
  t.first = readSet(one);
  t.second = readSet(two);
  t.afterMerge = readSet(merged);
  t.mergeKeepsDocument = readBytes(a) == readBytes(m);
  t.mergeKeepsSet = true;
  for (const char* kind : kComparedTables) {
    const QString k = QString::fromLatin1(kind) + QStringLiteral(".CSV");
    if (readBytes(one + k) != readBytes(two + k)) t.setDifferences << QString::fromLatin1(kind);
    if (readBytes(one + k) != readBytes(merged + k)) t.mergeKeepsSet = false;
  }
  return t;
}

QString workFolder(const QTemporaryDir& dir, const QString& name) {
  const QString work = dir.filePath(name.section(QLatin1Char('.'), 0, 0));
  QDir().mkpath(work);
  return work;
}

using utdfcorridor::readText;

// The ten corridors and the lead-lag shapes, each with whether it is held to
// keeping every phase and to merging back unchanged (every shape is).
struct Row {
  std::string name;
  QString text;
  bool phasesKept, mergesUnchanged, stableTwice;
};

std::vector<Row> rows() {
  std::vector<Row> out;
  for (const char* name : kCorridors)
    out.push_back({name, readText(utdfcorridor::Path(name)), listed(name, kPhasesKept, std::size(kPhasesKept)),
                   listed(name, kMergedUnchanged, std::size(kMergedUnchanged)),
                   listed(name, kSetStable, std::size(kSetStable))});
  size_t n = 0;
  const leadlagshapes::LeadLag* shapes = leadlagshapes::Shapes(&n);
  for (size_t k = 0; k < n; ++k) out.push_back({shapes[k].name, leadlagshapes::File(shapes[k]), true, true, true});
  return out;
}

// The LD column of every controller of both set exports says what its BRP
// record says, the import of our own set finds nothing ambiguous in them,
// and the second trip times and runs every phase the first did.
TEST(UtdfCorridorSet, LeadLagColumnAgreesWithTheRingsAndASecondTripKeepsEveryPhase) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int stable = 0;
  int k = 0;
  const std::vector<Row> all = rows();
  for (const Row& row : all) {
    const char* name = row.name.c_str();
    SCOPED_TRACE(name);
    const SetTrip t = setTrip(row.text, workFolder(dir, QStringLiteral("row%1").arg(k++)));
    ASSERT_TRUE(t.refused.isEmpty()) << t.refused.toStdString();
    for (const corridorcheck::Table* table : {&t.first, &t.second})
      for (int id : timedNodes(*table)) {
        const QStringList f = leadLagFaults(*table, id);
        EXPECT_TRUE(f.isEmpty()) << f.join(QStringLiteral("\n")).toStdString();
      }
    EXPECT_FALSE(t.saidImport.contains(QStringLiteral("does not seem to agree"))) << t.saidImport.toStdString();
    const auto kept = phasesKept(t.first), again = phasesKept(t.second);
    const bool held = row.phasesKept;
    for (const auto& [id, phases] : kept) {
      const auto a = again.find(id);
      const std::set<int> timed2 = a == again.end() ? std::set<int>{} : a->second.first;
      const std::set<int> run2 = a == again.end() ? std::set<int>{} : a->second.second;
      if (!held) {
        if (timed2 != phases.first || run2 != phases.second)
          std::cout << name << " #" << id << ": phases " << listText(phases.first).toStdString() << " (run "
                    << listText(phases.second).toStdString() << ") come back as " << listText(timed2).toStdString()
                    << " (run " << listText(run2).toStdString() << ")" << std::endl;
        continue;
      }
      EXPECT_EQ(listText(timed2).toStdString(), listText(phases.first).toStdString())
          << "#" << id << ": phases timed on the second trip";
      EXPECT_EQ(listText(run2).toStdString(), listText(phases.second).toStdString())
          << "#" << id << ": phases lane groups run on the second trip";
    }
    stable += t.setDifferences.isEmpty();
    if (row.stableTwice)
      EXPECT_TRUE(t.setDifferences.isEmpty())
          << "the second set export differs in " << t.setDifferences.join(QLatin1Char(' ')).toStdString();
    if (!t.setDifferences.isEmpty())
      std::cout << name << ": second set export differs in " << t.setDifferences.join(QLatin1Char(' ')).toStdString()
                << std::endl;
  }
  std::cout << "set exports stable over two trips: " << stable << "/" << all.size() << std::endl;
}

// A merge of the set a document exported, back onto that document, changes
// nothing: the saved document and the set exported after it.
TEST(UtdfCorridorSet, MergeOfTheExportedSetChangesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QStringList unchanged, changed;
  int k = 0;
  const std::vector<Row> all = rows();
  for (const Row& row : all) {
    const char* name = row.name.c_str();
    const SetTrip t = setTrip(row.text, workFolder(dir, QStringLiteral("row%1").arg(k++)));
    ASSERT_TRUE(t.refused.isEmpty()) << name << ": " << t.refused.toStdString();
    const bool kept = t.mergeKeepsDocument && t.mergeKeepsSet;
    (kept ? unchanged : changed) << QString::fromStdString(row.name);
    if (row.mergesUnchanged) {
      EXPECT_TRUE(t.mergeKeepsDocument) << name << ": the saved document changed";
      EXPECT_TRUE(t.mergeKeepsSet) << name << ": the set exported after the merge changed";
    }
    EXPECT_FALSE(t.saidMerge.contains(QStringLiteral("does not seem to agree")))
        << name << ": " << t.saidMerge.toStdString();
    // What an export of the document would warn of is not the merge's to say.
    for (const char* exportWord : {"have no lanes but their phases", "will disable the protected turning phases"})
      EXPECT_FALSE(t.saidMerge.contains(QLatin1String(exportWord))) << name << ": " << t.saidMerge.toStdString();
  }
  std::cout << "merged back unchanged: " << unchanged.size() << "/" << all.size() << " ("
            << unchanged.join(QStringLiteral(", ")).toStdString()
            << "); changed: " << changed.join(QStringLiteral(", ")).toStdString() << std::endl;
}

}  // namespace corridorset
