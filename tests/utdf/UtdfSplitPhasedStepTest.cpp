// Split-phased signals as agencies file them: a street's two approaches
// served one after the other in one ring, where one approach turns left in
// its through's phase and the other has no left turn at all (no left lane,
// a shared lane, turn-only lanes), on the side street or on the artery,
// beside protected artery lefts, and at a controller of two nodes. Each
// file keeps every rule a controller's plan keeps. The diagram reads each
// street's phases where the file runs them (an export of the imported
// file writes every phase at the file's start and split), and the split
// step (dgmtool optimize --splits at 0.7, 0.9 and 1.1) gives the plan new
// splits that keep the rules, naming nothing.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace {

using utdfsmall::Corridor;
using utdfsmall::Phase;
using utdfsmall::Signal;
using Lanes = std::map<QString, std::pair<int, int>>;

// Main Street: 2 eastbound and 6 westbound, 45 s from 0; or lead lefts
// (westbound 1, eastbound 5, 15 s) before 2 and 6 (30 s).
std::vector<Phase> splitArteryPhases(bool leadLefts) {
  if (leadLefts) return {{1, 111, 15, 0}, {2, 112, 30, 15}, {5, 121, 15, 0}, {6, 122, 30, 15}};
  return {{2, 112, 45, 0}, {6, 122, 45, 0}};
}
Lanes splitArteryLanes(bool leadLefts) {
  Lanes out{{QStringLiteral("EBT"), {2, 2}}, {QStringLiteral("WBT"), {2, 6}}};
  if (leadLefts) {
    out[QStringLiteral("EBL")] = {1, 5};
    out[QStringLiteral("WBL")] = {1, 1};
  }
  return out;
}

// The avenue split: `first` from 45 s, then `second` from 67.5 s (22.5 s
// each) in ring `ring` of barrier 2; northbound runs `first`, southbound
// `second`. Approach lanes: "LT" a left and a through lane, "sh" a left
// sharing the through lane, "T" a through lane alone, "LR" turn-only (left
// and right lanes), "L" a left lane alone, "pT" a left lane the file gives
// no phase (permitted) beside a through lane.
Lanes splitAvenueLanes(const char* north, const char* south, int first, int second) {
  Lanes out;
  const auto put = [&out](const QString& a, const QString& kind, int phase) {
    if (kind == QLatin1String("LT") || kind == QLatin1String("L") || kind == QLatin1String("LR"))
      out[a + QLatin1Char('L')] = {1, phase};
    if (kind == QLatin1String("sh")) out[a + QLatin1Char('L')] = {0, phase};
    if (kind == QLatin1String("pT")) out[a + QLatin1Char('L')] = {1, 0};
    if (kind == QLatin1String("LT") || kind == QLatin1String("sh") || kind == QLatin1String("T") ||
        kind == QLatin1String("pT"))
      out[a + QLatin1Char('T')] = {1, phase};
    if (kind == QLatin1String("LR")) out[a + QLatin1Char('R')] = {1, phase};
  };
  put(QStringLiteral("NB"), QString::fromLatin1(north), first);
  put(QStringLiteral("SB"), QString::fromLatin1(south), second);
  return out;
}

QString splitAvenue(const char* north, const char* south, int first = 4, int second = 8, int ring = 1,
                    bool leadLefts = false) {
  std::vector<Phase> phases = splitArteryPhases(leadLefts);
  phases.push_back({first, 200 + 10 * ring + 1, 22.5, 45});
  phases.push_back({second, 200 + 10 * ring + 2, 22.5, 67.5});
  Lanes lanes = splitArteryLanes(leadLefts);
  for (const auto& [column, lane] : splitAvenueLanes(north, south, first, second)) lanes[column] = lane;
  Signal a{1, 90, phases, lanes}, b{2, 90, phases, lanes};
  return Corridor{{a, b}}.text();
}

// Main Street split: eastbound left and through in 2 (22.5 s from 0), then
// westbound through alone in 6; the avenue runs 4 (southbound) beside 8
// (northbound), 45 s each.
QString splitArtery() {
  const std::vector<Phase> phases{{2, 111, 22.5, 0}, {6, 112, 22.5, 22.5}, {4, 211, 45, 45}, {8, 221, 45, 45}};
  const Lanes lanes{{QStringLiteral("EBL"), {1, 2}},
                    {QStringLiteral("EBT"), {2, 2}},
                    {QStringLiteral("WBT"), {2, 6}},
                    {QStringLiteral("SBT"), {1, 4}},
                    {QStringLiteral("NBT"), {1, 8}}};
  return Corridor{{Signal{1, 90, phases, lanes}, Signal{2, 90, phases, lanes}}}.text();
}

// Two nodes on one controller: Main Street in 2 and 6 (40 s); the first
// node's avenue split in ring 1, northbound left and through in 4 (25 s
// from 40), southbound through alone in 8 (25 s from 65); the second
// node's avenue in 7 (ring 2, 50 s from 40).
QString splitAtATwoNodeController() {
  Signal c{1, 90, {{2, 112, 40, 0}, {6, 122, 40, 0}, {4, 211, 25, 40}, {8, 212, 25, 65}, {7, 221, 50, 40}},
           Lanes{{QStringLiteral("EBT"), {2, 2}},
                 {QStringLiteral("WBT"), {2, 6}},
                 {QStringLiteral("NBL"), {1, 4}},
                 {QStringLiteral("NBT"), {1, 4}},
                 {QStringLiteral("SBT"), {1, 8}}}};
  Signal m{2, 90, {}, Lanes{{QStringLiteral("EBT"), {2, 2}},
                            {QStringLiteral("WBT"), {2, 6}},
                            {QStringLiteral("SBT"), {1, 7}},
                            {QStringLiteral("NBT"), {1, 7}}}};
  m.timed = false;
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  return t;
}

struct SplitPhasedRow {
  const char* label;
  QString file;
};

// Each phase's split and its start from the first phase's, by number.
std::map<int, std::pair<double, double>> splitPhasedTimes(const corridorcheck::Table& t, int id) {
  std::map<int, std::pair<double, double>> out;
  const std::vector<planrules::Phase> phases = planrules::PhasesOf(t, id);
  if (phases.empty()) return out;
  const double cycle = corridorcheck::Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  for (const planrules::Phase& p : phases)
    out[p.number] = {p.split, std::fmod(std::fmod(p.start - phases.front().start, cycle) + cycle, cycle)};
  return out;
}

}  // namespace

TEST(UtdfSplitPhasedStep, SplitPhasedPlansAreReadAsFiledAndGetNewSplitsKeepingEveryRule) {
  const std::vector<SplitPhasedRow> rows = {
      {"avenue: northbound left and through lanes in 4, then southbound through alone in 8",
       splitAvenue("LT", "T")},
      {"avenue: northbound through alone in 4, then southbound left and through lanes in 8",
       splitAvenue("T", "LT")},
      {"avenue: northbound through alone in 8, then southbound left and through lanes in 4",
       splitAvenue("T", "LT", 8, 4)},
      {"avenue: northbound left sharing its through lane in 4, then southbound through alone in 8",
       splitAvenue("sh", "T")},
      {"avenue: northbound through alone in 4, then southbound turn-only lanes in 8", splitAvenue("T", "LR")},
      {"avenue: northbound left lane alone in 4, then southbound left and through lanes in 8",
       splitAvenue("L", "LT")},
      {"avenue: northbound left sharing its through lane in 4, then southbound through beside a permitted left "
       "in 8",
       splitAvenue("sh", "pT")},
      {"avenue: phases 3 then 4, the second approach through alone", splitAvenue("LT", "T", 3, 4)},
      {"avenue: both approaches in ring 2", splitAvenue("LT", "T", 4, 8, 2)},
      {"avenue beside protected lead lefts on Main Street", splitAvenue("T", "LT", 8, 4, 1, true)},
      {"avenue: both approaches with left and through lanes", splitAvenue("LT", "LT")},
      {"avenue: both approaches with a through lane alone", splitAvenue("T", "T")},
      {"Main Street: eastbound left and through in 2, then westbound through alone in 6", splitArtery()},
      {"a controller of two nodes, the first node's avenue split", splitAtATwoNodeController()},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const SplitPhasedRow& row : rows) {
    SCOPED_TRACE(row.label);
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = work + QStringLiteral("/in.csv"), dgm = work + QStringLiteral("/c.Dgm"),
                  first = work + QStringLiteral("/first.csv");
    ASSERT_TRUE(utdftool::writeText(input, row.file));
    // The file's plan is one a controller runs.
    const corridorcheck::Table filed = corridorcheck::Parse(row.file);
    const std::map<int, std::set<int>> controllers = planrules::ControllersOf(filed);
    ASSERT_FALSE(controllers.empty());
    for (const auto& [id, nodes] : controllers)
      ASSERT_TRUE(planrules::Breaks(filed, id, nodes, {}).isEmpty())
          << "the shape itself: " << planrules::Breaks(filed, id, nodes, {}).join(QLatin1Char('\n')).toStdString();
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), input, dgm}, &said)) << said.toStdString();
    QString firstSaid;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, first}, &firstSaid)) << firstSaid.toStdString();
    const corridorcheck::Table written = corridorcheck::Parse(utdftool::readText(first));
    // Read as filed: each phase at the file's time.
    for (const auto& [id, nodes] : controllers) {
      EXPECT_EQ(splitPhasedTimes(written, id), splitPhasedTimes(filed, id))
          << "#" << id << " (split, start from the first phase) as written after the import\n"
          << firstSaid.toStdString();
      const QStringList breaks = planrules::Breaks(written, id, nodes, {});
      EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString() << "\n" << firstSaid.toStdString();
    }
    for (const char* ratio : {"0.7", "0.9", "1.1"}) {
      SCOPED_TRACE(ratio);
      const QString out = work + QStringLiteral("/o%1.Dgm").arg(QLatin1String(ratio)),
                    after = work + QStringLiteral("/after%1.csv").arg(QLatin1String(ratio));
      QString messages, exportSaid;
      ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("optimize"), dgm, out, QStringLiteral("--diagram"),
                                     QStringLiteral("1"), QStringLiteral("--splits"), QLatin1String(ratio)},
                                    &messages))
          << messages.toStdString();
      ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), out, after}, &exportSaid)) << exportSaid.toStdString();
      EXPECT_EQ(planrules::NamedNodes(messages), std::set<int>()) << messages.toStdString();
      EXPECT_FALSE(messages.contains(QStringLiteral("twice a cycle"))) << messages.toStdString();
      const corridorcheck::Table now = corridorcheck::Parse(utdftool::readText(after));
      planrules::Context context;
      context.before = &written;
      bool changed = false;
      for (const auto& [id, nodes] : controllers) {
        const QStringList breaks = planrules::Breaks(now, id, nodes, context);
        EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString() << "\n"
                                      << exportSaid.toStdString();
        for (const planrules::Phase& p : planrules::PhasesOf(now, id))
          for (const planrules::Phase& q : planrules::PhasesOf(written, id))
            changed = changed || (p.number == q.number && std::fabs(p.split - q.split) > planrules::kTolerance);
      }
      EXPECT_TRUE(changed) << "the step gave no new splits\n" << messages.toStdString();
    }
  }
}
