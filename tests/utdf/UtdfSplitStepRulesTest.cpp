// The optimizer's split step on every corridor, as a user runs it from the
// command line (dgmtool optimize --splits R on each diagram in turn, R 0.7,
// 0.9 and 1.1), four ways: as the file has it, with every diagram one-way
// (either way; made so and optimized without the split step first), and with
// two signals' offsets locked. The file is exported after each diagram's run
// and each run is counted on its own: every controller of the export after
// it keeps the rules a controller's plan keeps (checked on the exported
// files alone, against the export before that run), or the run's notes name
// it and it keeps its splits whole; locked and free-running offsets are kept
// at every controller, named or not. A controller the run leaves as it was
// keeps what it had (kept, or named by an earlier run).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfLeftOutLegShapes.h"
#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace splitsteprules {

using utdftool::dgmtool;

enum class Variant { AsFiled, OneWay, TwoLocked };

struct Outcome {
  QString corridor;
  bool ran = false;
  QString said;
  // Each diagram's run on its own, every controller counted after each.
  int runs = 0;
  int keptRuns = 0, namedRuns = 0, filedRuns = 0, brokenRuns = 0;
  // After the last run.
  int keep = 0, named = 0;
  QStringList broken;       // what controllers neither keeping the rules nor named and kept whole broke, by run
  QStringList namedBreaks;  // what the plans of named controllers break, as kept
  std::set<int> namedNodes;
  std::set<int> newPlans;  // controllers whose splits the step changed
};

// The diagrams of a file (the tool's bands answer for each), counted once
// per file.
int diagramCount(const QString& input, const QString& dgm) {
  static std::mutex guard;
  static std::map<QString, int> known;
  {
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto k = known.find(input); k != known.end()) return k->second;
  }
  int count = 0;
  for (QString none; count < 64 && dgmtool({QStringLiteral("bands"), dgm, QStringLiteral("--diagram"),
                                            QString::number(count + 1)},
                                           &none);)
    ++count;
  const std::lock_guard<std::mutex> lock(guard);
  known[input] = count;
  return count;
}

using Splits = std::map<int, double>;
Splits splitsOf(const corridorcheck::Table& t, int id) {
  Splits out;
  for (const planrules::Phase& p : planrules::PhasesOf(t, id)) out[p.number] = p.split;
  return out;
}
// The phases whose splits differ ("phase 6 40.0 -> 28.3 s").
QStringList splitChanges(const Splits& was, const Splits& now) {
  QStringList out;
  for (const auto& [p, t] : was) {
    const auto n = now.find(p);
    if (n == now.end())
      out << QStringLiteral("phase %1 %2 s -> none").arg(p).arg(t);
    else if (std::fabs(n->second - t) > planrules::kTolerance)
      out << QStringLiteral("phase %1 %2 -> %3 s").arg(p).arg(t).arg(n->second);
  }
  for (const auto& [p, t] : now)
    if (!was.count(p)) out << QStringLiteral("phase %1 none -> %2 s").arg(p).arg(t);
  return out;
}

// The rules the controller `id` breaks, and each phase its nodes' lanes run
// their movements in that the file gives it not ("#39 g: ..."): those
// movements are served by no phase.
QStringList rulesBroken(const corridorcheck::Table& t, int id, const std::set<int>& nodes,
                        const planrules::Context& context) {
  QStringList out = planrules::Breaks(t, id, nodes, context);
  for (int p : planrules::PhasesServedByNone(t, id, nodes))
    out << QStringLiteral("#%1 g: phase %2, which lanes of its nodes run in, is not written").arg(id).arg(p);
  return out;
}

// The file `input` (named `name`) through the step at `ratio`; a one-way
// run forbids the direction `forbidden` ("right" where none is given).
Outcome runFile(const QString& name, const QString& input, const QString& dir, Variant variant,
                const QString& forbidden = QString(), const QString& ratio = QStringLiteral("0.9")) {
  const QString oneWay = forbidden.isEmpty() ? QStringLiteral("right") : forbidden;
  Outcome o;
  o.corridor = name;
  const QString dgm = dir + QStringLiteral("/c.Dgm"), first = dir + QStringLiteral("/first.csv");
  if (!dgmtool({QStringLiteral("import-utdf"), input, dgm}, &o.said)) return o;
  const int diagrams = diagramCount(input, dgm);
  // A one-way diagram exports otherwise: the document is made one-way and
  // optimized without the split step before the runs.
  if (variant == Variant::OneWay)
    for (int k = 1; k <= diagrams; ++k)
      if (!dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QString::number(k),
                    QStringLiteral("--splits"), QStringLiteral("off"), QStringLiteral("--one-way"), oneWay},
                   &o.said))
        return o;
  QString firstSaid;
  if (!dgmtool({QStringLiteral("utdf"), dgm, first}, &firstSaid)) return o;
  o.said += firstSaid;
  const corridorcheck::Table filed = corridorcheck::Parse(utdftool::readText(first));
  planrules::Context context;
  context.freeRunning = planrules::FreeRunningNodes(filed);
  QStringList extra;
  if (variant == Variant::OneWay) extra << QStringLiteral("--one-way") << oneWay;
  if (variant == Variant::TwoLocked) {
    QStringList ids;
    for (const auto& [id, nodes] : planrules::ControllersOf(filed))
      if (ids.size() < 2) {
        ids << QString::number(id);
        context.locked.insert(id);
      }
    extra << QStringLiteral("--lock") << ids.join(QLatin1Char(','));
  }
  // Named: by the run's notes, kept whole; filed: left as the file has it
  // and named by the export's warning.
  enum class Verdict { Keeps, Named, Filed, Broken };
  // The nodes the export's warning names ("\tElm St (#12): ring 2 runs ...").
  const auto exportNames = [](const QString& said) {
    std::set<int> out;
    static const QRegularExpression named(QStringLiteral("\\(#(\\d+)\\):"));
    for (const QString& line : said.split(QLatin1Char('\n')))
      if (const QRegularExpressionMatch m = named.match(line); m.hasMatch()) out.insert(m.captured(1).toInt());
    return out;
  };
  const auto anyOf = [](const std::set<int>& nodes, const std::set<int>& named) {
    return std::any_of(nodes.begin(), nodes.end(), [&named](int n) { return named.count(n) > 0; });
  };
  std::map<int, Verdict> verdicts;  // as the run before left each controller
  corridorcheck::Table was = filed;
  {
    const std::set<int> told = exportNames(firstSaid);
    for (const auto& [id, nodes] : planrules::ControllersOf(filed))
      verdicts[id] = rulesBroken(filed, id, nodes, {}).isEmpty() ? Verdict::Keeps
                     : anyOf(nodes, told)                               ? Verdict::Filed
                                                                        : Verdict::Broken;
  }
  for (int k = 1; k <= diagrams; ++k) {
    QString messages, exportSaid;
    const QString after = dir + QStringLiteral("/after%1.csv").arg(k);
    if (!dgmtool(QStringList{QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QString::number(k),
                             QStringLiteral("--splits"), ratio} +
                     extra,
                 &messages))
      return o;
    o.said += messages;
    if (!dgmtool({QStringLiteral("utdf"), dgm, after}, &exportSaid)) return o;
    o.said += exportSaid;
    ++o.runs;
    const corridorcheck::Table now = corridorcheck::Parse(utdftool::readText(after));
    const std::set<int> named = planrules::NamedNodes(messages), told = exportNames(exportSaid);
    o.namedNodes.insert(named.begin(), named.end());
    context.before = &was;
    const QString run = QStringLiteral("%1, diagram %2: ").arg(name).arg(k);
    std::map<int, Verdict> next;
    for (const auto& [id, nodes] : planrules::ControllersOf(now)) {
      const QStringList breaks = rulesBroken(now, id, nodes, context);
      const QStringList changes = splitChanges(splitsOf(was, id), splitsOf(now, id));
      Verdict v = Verdict::Keeps;
      if (anyOf(nodes, named)) {
        // Named: the whole controller keeps its splits, and its held
        // offsets too.
        v = Verdict::Named;
        o.namedBreaks += breaks;
        if (!changes.isEmpty()) {
          v = Verdict::Broken;
          o.broken << run + QStringLiteral("#%1 is named as keeping its splits, yet: ").arg(id) +
                          changes.join(QStringLiteral(", "));
        }
        for (const QString& b : breaks)
          if (b.section(QLatin1Char(' '), 1, 1) == QLatin1String("e:")) {
            v = Verdict::Broken;
            o.broken << run + b;
          }
      } else if (!breaks.isEmpty()) {
        // Left as it was by this run: named by an earlier run and kept
        // whole, or as the file has it and named by the export.
        const QStringList before = rulesBroken(was, id, nodes, {});
        const bool asBefore = changes.isEmpty() && std::all_of(breaks.begin(), breaks.end(), [&before](const QString& b) {
                                return before.contains(b);
                              });
        const auto w = verdicts.find(id);
        const Verdict had = w == verdicts.end() ? Verdict::Broken : w->second;
        // A phase left unwritten is tolerated where the export names it
        // ("... (#39): phase 4 of ... is not written ...").
        const int controllerId = id;  // a structured binding older compilers will not capture
        const bool lossesNamed = std::all_of(breaks.begin(), breaks.end(), [&](const QString& b) {
          static const QRegularExpression lost(QStringLiteral("^#\\d+ g: phase (\\d+),"));
          const QRegularExpressionMatch m = lost.match(b);
          return !m.hasMatch() ||
                 QRegularExpression(QStringLiteral("\\(#%1\\):.*phase %2 of .*is not written").arg(controllerId).arg(m.captured(1)))
                     .match(exportSaid)
                     .hasMatch();
        });
        // A controller the step changed is written whole: one the export
        // names as written apart breaks the table.
        if (asBefore && lossesNamed && (had == Verdict::Named || (had == Verdict::Filed && anyOf(nodes, told)))) {
          v = had;
        } else {
          v = Verdict::Broken;
          for (const QString& b : breaks) o.broken << run + b;
        }
      }
      next[id] = v;
      ++(v == Verdict::Keeps   ? o.keptRuns
         : v == Verdict::Named ? o.namedRuns
         : v == Verdict::Filed ? o.filedRuns
                               : o.brokenRuns);
    }
    verdicts = std::move(next);
    was = now;
  }
  // The last export is the step's result.
  const QString last = dir + QStringLiteral("/after.csv");
  QFile::remove(last);
  if (diagrams > 0 && !QFile::copy(dir + QStringLiteral("/after%1.csv").arg(diagrams), last)) return o;
  o.ran = diagrams > 0;
  for (const auto& [id, v] : verdicts) {
    o.keep += v == Verdict::Keeps;
    o.named += v == Verdict::Named || v == Verdict::Filed;
    if (!splitChanges(splitsOf(filed, id), splitsOf(was, id)).isEmpty()) o.newPlans.insert(id);
  }
  return o;
}

struct TableRun {
  const char* label;
  Variant variant;
  const char* forbidden;
  const char* ratio;
};
inline void PrintTo(const TableRun& r, std::ostream* os) { *os << r.label << " at " << r.ratio; }

// The sixteen corridors, two at a time.
void runAll(const TableRun& table) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<QString> names;
  for (const char* c : utdfcorridor::kCorridors) names.push_back(QString::fromLatin1(c));
  for (const char* c : utdfcorridor::kLaterCorridors) names.push_back(QString::fromLatin1(c));
  ASSERT_EQ(names.size(), 16u);
  std::vector<Outcome> outcomes(names.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    for (size_t k = next++; k < names.size(); k = next++) {
      const QString folder = dir.filePath(QString::number(k));
      QDir().mkpath(folder);
      outcomes[k] = runFile(names[k], utdfcorridor::Path(names[k]), folder, table.variant,
                            QString::fromLatin1(table.forbidden), QString::fromLatin1(table.ratio));
    }
  };
  std::thread other(work);
  work();
  other.join();
  int runs = 0, kept = 0, named = 0, filed = 0, broken = 0;
  for (const Outcome& o : outcomes) {
    SCOPED_TRACE(o.corridor.toStdString());
    EXPECT_TRUE(o.ran) << o.said.toStdString();
    EXPECT_TRUE(o.broken.isEmpty()) << o.broken.join(QLatin1Char('\n')).toStdString() << "\nmessages:\n"
                                    << o.said.toStdString();
    runs += o.runs;
    kept += o.keptRuns;
    named += o.namedRuns;
    filed += o.filedRuns;
    broken += o.brokenRuns;
  }
  std::printf(
      "split step %s at %s over the sixteen corridors, %d runs (one per diagram), each controller counted after "
      "each run: %d keep every rule, %d are named and kept whole (%d by the step, %d as the file has them, named by "
      "the export), %d break one\n",
      table.label, table.ratio, runs, kept, named + filed, named, filed, broken);
  EXPECT_GT(kept, 0);
  EXPECT_EQ(broken, 0);
}

class UtdfSplitStepRulesTable : public ::testing::TestWithParam<TableRun> {};

TEST_P(UtdfSplitStepRulesTable, EachDiagramsRunLeavesEveryControllerKeepingTheRulesOrNamedAndWhole) {
  runAll(GetParam());
}

std::vector<TableRun> tableRuns() {
  std::vector<TableRun> out;
  for (const char* ratio : {"0.7", "0.9", "1.1"}) {
    out.push_back({"as filed", Variant::AsFiled, "", ratio});
    out.push_back({"one-way right", Variant::OneWay, "right", ratio});
    out.push_back({"one-way left", Variant::OneWay, "left", ratio});
    out.push_back({"with two signals locked", Variant::TwoLocked, "", ratio});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Corridors, UtdfSplitStepRulesTable, ::testing::ValuesIn(tableRuns()),
                         [](const ::testing::TestParamInfo<TableRun>& info) {
                           QString name = QString::fromLatin1(info.param.label) + QLatin1Char('_') +
                                          QString::fromLatin1(info.param.ratio);
                           name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
                           return name.toStdString();
                         });

}  // namespace splitsteprules

using namespace splitsteprules;

// Interchanges whose two nodes number their phases apart (one node runs a
// ring's phases, the other the other ring's): the step reads both nodes as
// the one controller they are and gives it a new plan keeping every rule,
// also where the bands then score a little lower than before the run (the
// offsets the run started from come back, the new splits stay).
struct InterchangeCase {
  const char* label;
  const char* corridor;      // one of the corridors, else
  QString (*shape)();        // a file of our own
  std::vector<std::pair<int, int>> interchanges;  // their two nodes, the first the controller's
};

TEST(UtdfSplitStepRules, InterchangesNumberedApartGetANewPlan) {
  const std::vector<InterchangeCase> cases = {
      {"phoenix-01", "phoenix-01.csv", nullptr, {{2, 3}, {9, 10}, {16, 17}}},
      {"two nodes numbered apart", nullptr, utdfsmall::InterchangeNumberedApart, {{1, 2}}},
  };
  for (const InterchangeCase& c : cases) {
    SCOPED_TRACE(c.label);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString input = c.corridor ? utdfcorridor::Path(c.corridor) : dir.filePath(QStringLiteral("Shape.csv"));
    if (!c.corridor) ASSERT_TRUE(utdftool::writeText(input, c.shape()));
    const Outcome o = runFile(QString::fromLatin1(c.label), input, dir.path(), Variant::AsFiled);
    ASSERT_TRUE(o.ran) << o.said.toStdString();
    EXPECT_TRUE(o.broken.isEmpty()) << o.broken.join(QLatin1Char('\n')).toStdString();
    for (const auto& [first, second] : c.interchanges) {
      EXPECT_FALSE(o.namedNodes.count(first) || o.namedNodes.count(second))
          << "#" << first << "/#" << second << " kept their splits:\n" << o.said.toStdString();
      EXPECT_TRUE(o.newPlans.count(first)) << "#" << first << "/#" << second << " got no new splits:\n"
                                           << o.said.toStdString();
    }
  }
}

// Interchanges of two nodes numbered apart whose file holds fewer barriers
// than the moments where the nodes change street: an export writes the
// file's barriers and rings back, before the step and after it, and the
// step keeps them.
TEST(UtdfSplitStepRules, InterchangesKeepTheFilesBarriers) {
  struct Case {
    const char* label;
    QString (*shape)();
  };
  const Case cases[] = {
      {"a barrier holding both streets", utdfsmall::InterchangeNumberedApart},
      {"a barrier where neither node changes street", utdfsmall::InterchangeBarrierWithinAStreet},
  };
  // Each phase's barrier and ring, and its place in the ring.
  const auto codes = [](const corridorcheck::Table& t) {
    std::map<int, std::tuple<int, int, int>> out;
    for (const planrules::Phase& p : planrules::PhasesOf(t, 1)) out[p.number] = {p.barrier, p.ring, p.position};
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = dir.filePath(QStringLiteral("Shape.csv"));
    ASSERT_TRUE(utdftool::writeText(input, c.shape()));
    const auto filed = codes(corridorcheck::Parse(c.shape()));
    ASSERT_EQ(filed.size(), 6u);
    const Outcome o = runFile(QString::fromLatin1(c.label), input, dir.path(), Variant::AsFiled);
    ASSERT_TRUE(o.ran) << o.said.toStdString();
    const QString first = utdftool::readText(dir.filePath(QStringLiteral("first.csv"))),
                  after = utdftool::readText(dir.filePath(QStringLiteral("after.csv")));
    EXPECT_EQ(codes(corridorcheck::Parse(first)), filed) << first.toStdString();
    EXPECT_EQ(codes(corridorcheck::Parse(after)), filed) << after.toStdString();
    EXPECT_TRUE(o.broken.isEmpty()) << o.broken.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(o.keep, 1) << o.said.toStdString();
    EXPECT_TRUE(o.newPlans.count(1)) << o.said.toStdString();
  }
}

// A junction's file through the step, each row on its own: the step does
// not name the junction's controller (controller), the export keeps every
// rule at each of the file's controllers (controllers), the left-out phases
// in their time and place, and (refitted) the controller's splits change.
struct ShapeRow {
  const char* label;
  QString file;
  Variant variant;
  const char* forbidden;  // for a one-way run
  int controller = 1;   // its ID as the export writes it
  int controllers = 2;
  bool refitted = false;  // the controller's splits are seen to change
  // The step may keep the controller's splits and name it instead; its
  // left-out phases are kept then too.
  bool mayBeNamed = false;
  int keptPhase = 0;  // a left-out leg's phase both exports write, with one split
};

void expectNewPlans(const std::vector<ShapeRow>& rows) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const ShapeRow& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_FALSE(row.file.isEmpty());
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = work + QStringLiteral("/in.csv");
    ASSERT_TRUE(utdftool::writeText(input, row.file));
    const Outcome o = runFile(QString::fromLatin1(row.label), input, work, row.variant,
                              QString::fromLatin1(row.forbidden));
    ASSERT_TRUE(o.ran) << o.said.toStdString();
    EXPECT_TRUE(o.broken.isEmpty()) << o.broken.join(QLatin1Char('\n')).toStdString();
    if (row.keptPhase) {
      // Where the file ran it: its ring and barrier, and the phase of its
      // ring that starts where it ends (the controller's rows are under
      // either signal's ID in the file).
      const corridorcheck::Table filed = corridorcheck::Parse(row.file);
      const auto find = [](const std::vector<planrules::Phase>& list, int p) {
        const auto at =
            std::find_if(list.begin(), list.end(), [p](const planrules::Phase& q) { return q.number == p; });
        return at == list.end() ? nullptr : &*at;
      };
      std::vector<planrules::Phase> inFile;
      int filedId = 0;
      for (int id : {1, 2})
        if (!filedId && find(planrules::PhasesOf(filed, id), row.keptPhase)) {
          inFile = planrules::PhasesOf(filed, id);
          filedId = id;
        }
      const planrules::Phase* was = find(inFile, row.keptPhase);
      ASSERT_TRUE(was) << "phase " << row.keptPhase << " is not in the file";
      const double cycle = corridorcheck::Cell(filed, "Timeplans", "Cycle Length", filedId, QStringLiteral("DATA"));
      const planrules::Phase* next = nullptr;
      for (const planrules::Phase& q : inFile)
        if (q.number != was->number && q.ring == was->ring &&
            corridorcheck::Circular(was->start + was->split, q.start, cycle) <= planrules::kTolerance)
          next = &q;
      ASSERT_TRUE(next) << "no phase of its ring follows phase " << row.keptPhase << " in the file";
      std::vector<double> splits;
      for (const char* name : {"/first.csv", "/after.csv"}) {
        SCOPED_TRACE(name);
        const std::vector<planrules::Phase> written = planrules::PhasesOf(
            corridorcheck::Parse(utdftool::readText(work + QLatin1String(name))), row.controller);
        const planrules::Phase *is = find(written, row.keptPhase), *isNext = find(written, next->number);
        if (!is) continue;
        splits.push_back(is->split);
        EXPECT_EQ(is->ring, was->ring);
        EXPECT_EQ(is->barrier, was->barrier);
        ASSERT_TRUE(isNext && is->hasStart && isNext->hasStart);
        EXPECT_LE(corridorcheck::Circular(is->start - isNext->start, was->start - next->start, cycle),
                  planrules::kTolerance)
            << "phase " << row.keptPhase << " starts at " << is->start << " s, phase " << next->number << " at "
            << isNext->start << " s";
      }
      EXPECT_EQ(splits.size(), 2u) << "phase " << row.keptPhase << " is not in both exports";
      if (splits.size() == 2) EXPECT_NEAR(splits[0], splits[1], planrules::kTolerance);
    }
    if (row.keptPhase) {
      // The nodes of one controller run each phase at one time, the
      // left-out leg's phase counted at the node that keeps it as at the
      // others: the step names no phase its nodes time apart.
      static const QRegularExpression apart(
          QStringLiteral("phase \\d+ runs ([0-9.]+ s from [0-9.]+ s, at |twice a cycle)"));
      EXPECT_FALSE(o.said.contains(apart)) << o.said.toStdString();
    }
    if (row.mayBeNamed && o.namedNodes.count(row.controller)) {
      EXPECT_EQ(o.keep + o.named, row.controllers) << o.said.toStdString();
      EXPECT_FALSE(o.newPlans.count(row.controller)) << o.said.toStdString();
      for (const QString& b : o.namedBreaks)
        EXPECT_NE(b.section(QLatin1Char(' '), 1, 1), QLatin1String("f:")) << b.toStdString();
      continue;
    }
    EXPECT_FALSE(o.namedNodes.count(row.controller)) << o.said.toStdString();
    EXPECT_EQ(o.keep, row.controllers) << o.said.toStdString();
    if (row.refitted) EXPECT_TRUE(o.newPlans.count(row.controller)) << o.said.toStdString();
  }
}

// Junctions whose left-out legs' phases hold a barrier of their own, as the
// file numbers it: six legs, Diagonal Road's phases (9, 10 after Main
// Street's 2; 11, 12 after its 6) between Main Street's barrier and First
// Avenue's, with Main Street one-way either way (the anchor of one of them
// then runs nothing); five legs, First Avenue southbound alone in 4 (ring 2
// idle there) and Diagonal Road's 3 after it and 7 before Main Street's
// lead left 5, both in barrier 3. The step gives node 1 a new plan, names
// nothing, and the export keeps every rule, the left-out phases in their
// time and place.
TEST(UtdfSplitStepRules, JunctionsWhoseLeftOutLegsHoldABarrierOfTheirOwnGetANewPlan) {
  const QString sixFile = leftoutlegshapes::ownBarrierSixLegs().file,
                fiveFile = leftoutlegshapes::ownBarrierFiveLegs().file;
  expectNewPlans({
      {"six legs, as filed", sixFile, Variant::AsFiled, ""},
      {"six legs, one-way right", sixFile, Variant::OneWay, "right"},
      {"six legs, one-way left", sixFile, Variant::OneWay, "left"},
      {"five legs, as filed", fiveFile, Variant::AsFiled, ""},
      {"five legs, one-way right", fiveFile, Variant::OneWay, "right"},
  });
}

// Five legs whose Diagonal Road runs its one approach inside a street's
// barrier: 12 after Main Street's westbound through 6, or 16 after First
// Avenue's northbound through 8; junction 1 on a controller of its own, on
// one that runs signal 2 too, or run by signal 2's (the export writes it
// under signal 1's ID, the smallest of its nodes). The step refits the
// controller, Diagonal Road's phase keeping its time right after its
// through.
TEST(UtdfSplitStepRules, JunctionsWhoseLeftOutLegRunsInAStreetsBarrierGetANewPlan) {
  using leftoutlegshapes::inCrossStreetFiveLegs;
  using leftoutlegshapes::inStreetFiveLegs;
  expectNewPlans({
      {"in the artery's barrier, as filed", inStreetFiveLegs().file, Variant::AsFiled, "", 1, 2, true},
      {"in the artery's barrier, both signals on junction 1's controller", inStreetFiveLegs(1).file,
       Variant::AsFiled, "", 1, 1, true},
      {"in the artery's barrier, both signals on signal 2's controller", inStreetFiveLegs(2).file, Variant::AsFiled,
       "", 1, 1, true},
      {"in the cross street's barrier, as filed", inCrossStreetFiveLegs().file, Variant::AsFiled, "", 1, 2, true},
      {"in the cross street's barrier, both signals on junction 1's controller", inCrossStreetFiveLegs(1).file,
       Variant::AsFiled, "", 1, 1, true},
      {"in the cross street's barrier, both signals on signal 2's controller", inCrossStreetFiveLegs(2).file,
       Variant::AsFiled, "", 1, 1, true},
  });
  // Main Street one-way eastbound: westbound's 6 runs no phase, yet
  // Diagonal Road's 12 keeps its time after it, before and after the step.
  // One-way westbound: 6 runs, 2 and 5 do not, and 12 still runs after 6
  // in Main Street's barrier, not beside First Avenue's 8.
  expectNewPlans({
      {"in the artery's barrier, one-way", inStreetFiveLegs().file, Variant::OneWay, "right", 1, 2, false, true, 12},
      {"in the artery's barrier, both signals on junction 1's controller, one-way", inStreetFiveLegs(1).file,
       Variant::OneWay, "right", 1, 1, false, true, 12},
      {"in the artery's barrier, both signals on signal 2's controller, one-way", inStreetFiveLegs(2).file,
       Variant::OneWay, "right", 1, 1, false, true, 12},
      {"in the artery's barrier, one-way westbound", inStreetFiveLegs().file, Variant::OneWay, "left", 1, 2, false,
       true, 12},
      {"in the artery's barrier, both signals on junction 1's controller, one-way westbound",
       inStreetFiveLegs(1).file, Variant::OneWay, "left", 1, 1, false, true, 12},
      {"in the artery's barrier, both signals on signal 2's controller, one-way westbound", inStreetFiveLegs(2).file,
       Variant::OneWay, "left", 1, 1, false, true, 12},
  });
}

namespace {

// Two nodes on one controller running one ring of a 90 s cycle on Main
// Street, the file's barriers at 0 and 40 s: Main Street's throughs at both
// nodes in 1 (40 s from 0); the first node's avenue in 2 (30 s from 40),
// where the second node's westbound through runs on with its left; then
// the second node's avenue in 3 (20 s from 70), where the first node's
// westbound through runs on with its left. With westbound forbidden the
// first node runs nothing of 3 itself, and the second node's own ring, its
// westbound gone, runs 3 right after 1.
QString OneWayMemberAvenueAfterForbiddenPhases() {
  utdfsmall::Signal c = utdfsmall::PlainSignal(1), m = utdfsmall::PlainSignal(2);
  c.phases = {{1, 111, 40, 0}, {2, 211, 30, 40}, {3, 212, 20, 70}};
  c.lanes = {{QStringLiteral("EBT"), {2, 1}},
             {QStringLiteral("WBT"), {2, 1}},
             {QStringLiteral("WBL"), {1, 3}},
             {QStringLiteral("SBT"), {1, 2}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 1}},
             {QStringLiteral("WBT"), {2, 1}},
             {QStringLiteral("WBL"), {1, 2}},
             {QStringLiteral("NBT"), {1, 3}}};
  QString t = utdfsmall::Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Reference Phase,1,2"), QStringLiteral("Reference Phase,1,1"));
  // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
  t.replace(QStringLiteral("\r\nVolume,1,"), QStringLiteral("\r\nPhase2,1,,,,,,,,,,,3,\r\nVolume,1,"));
  t.replace(QStringLiteral("\r\nVolume,2,"), QStringLiteral("\r\nPhase2,2,,,,,,,,,,,2,\r\nVolume,2,"));
  return t;
}

// The same controller whose first node runs Main Street in 1 and then its
// westbound left in 2 (30 s from 40) and on in 3 (20 s from 70); the second
// node's throughs run 1 and 2, its avenue 3. With westbound forbidden the
// first node writes 1 alone.
QString OneWayControllerWritingOnePhase() {
  utdfsmall::Signal c = utdfsmall::PlainSignal(1), m = utdfsmall::PlainSignal(2);
  c.phases = {{1, 111, 40, 0}, {2, 112, 30, 40}, {3, 211, 20, 70}};
  c.lanes = {{QStringLiteral("EBT"), {2, 1}}, {QStringLiteral("WBT"), {2, 1}}, {QStringLiteral("WBL"), {1, 2}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 1}}, {QStringLiteral("WBT"), {2, 1}}, {QStringLiteral("NBT"), {1, 3}}};
  QString t = utdfsmall::Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Reference Phase,1,2"), QStringLiteral("Reference Phase,1,1"));
  t.replace(QStringLiteral("\r\nVolume,1,"), QStringLiteral("\r\nPhase2,1,,,,,,,,,,3,,\r\nVolume,1,"));
  t.replace(QStringLiteral("\r\nVolume,2,"), QStringLiteral("\r\nPhase2,2,,,,,,,,2,,,2,\r\nVolume,2,"));
  return t;
}

struct OneWayMemberCase {
  const char* label;
  QString (*shape)();
  const char* forbidden;
};

}  // namespace

// A controller of two nodes on a one-way diagram whose own intersection
// runs a phase only by movements of the forbidden direction, which its
// member runs with lanes: the export writes the controller whole, the
// member's phase at the time and in the barrier the controller runs it,
// and does not name it as written apart; the file read back and written
// again keeps it.
TEST(UtdfSplitStepRules, AOneWayControllerIsWrittenWithItsMembersPhaseInItsOwnBarrier) {
  const std::vector<OneWayMemberCase> cases = {
      {"member's avenue after forbidden phases", OneWayMemberAvenueAfterForbiddenPhases, "right"},
      {"controller writing one phase", OneWayControllerWritingOnePhase, "right"},
  };
  for (const OneWayMemberCase& k : cases) {
    SCOPED_TRACE(k.label);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.csv")), dgm = dir.filePath(QStringLiteral("c.Dgm")),
                  out = dir.filePath(QStringLiteral("out.csv")), again = dir.filePath(QStringLiteral("again.Dgm")),
                  second = dir.filePath(QStringLiteral("second.csv"));
    ASSERT_TRUE(utdftool::writeText(in, k.shape()));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QStringLiteral("1"),
                         QStringLiteral("--splits"), QStringLiteral("off"), QStringLiteral("--one-way"),
                         QString::fromLatin1(k.forbidden)},
                        &said))
        << said.toStdString();
    QString exportSaid;
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, out}, &exportSaid)) << exportSaid.toStdString();
    const corridorcheck::Table filed = corridorcheck::Parse(k.shape());
    const corridorcheck::Table t = corridorcheck::Parse(utdftool::readText(out));
    const std::map<int, std::set<int>> controllers = planrules::ControllersOf(t);
    const auto c = controllers.find(1);
    ASSERT_NE(c, controllers.end());
    EXPECT_EQ(c->second, (std::set<int>{1, 2}));
    EXPECT_EQ(planrules::Breaks(t, 1, c->second, {}).join(QLatin1Char('\n')).toStdString(), "");
    // Every phase of the file, at its time, in its barrier and ring.
    std::map<int, planrules::Phase> written;
    for (const planrules::Phase& p : planrules::PhasesOf(t, 1)) written[p.number] = p;
    for (const planrules::Phase& p : planrules::PhasesOf(filed, 1)) {
      SCOPED_TRACE(p.number);
      const auto w = written.find(p.number);
      if (w == written.end()) {
        ADD_FAILURE() << "phase " << p.number << " is not written";
        continue;
      }
      EXPECT_NEAR(w->second.split, p.split, planrules::kTolerance);
      EXPECT_LE(corridorcheck::Circular(w->second.start, p.start, 90), planrules::kTolerance) << w->second.start;
      EXPECT_EQ(std::make_pair(w->second.barrier, w->second.ring), std::make_pair(p.barrier, p.ring));
    }
    // Not named as written apart.
    EXPECT_FALSE(exportSaid.contains(QStringLiteral("(it runs #2 too)"))) << exportSaid.toStdString();
    // Read back and written again: the same controller.
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), out, again}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), again, second}, &said)) << said.toStdString();
    const corridorcheck::Table u = corridorcheck::Parse(utdftool::readText(second));
    EXPECT_EQ(planrules::Breaks(u, 1, c->second, {}).join(QLatin1Char('\n')).toStdString(), "");
    std::map<int, double> before, after;
    for (const planrules::Phase& p : planrules::PhasesOf(t, 1)) before[p.number] = p.split;
    for (const planrules::Phase& p : planrules::PhasesOf(u, 1)) after[p.number] = p.split;
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [p, s] : before) EXPECT_NEAR(after[p], s, planrules::kTolerance) << "phase " << p;
  }
}

// A one-way corridor whose split step gives a member's phase (one its
// controller's own intersection runs only by movements of the forbidden
// direction) time its controller's rings leave it nowhere: every phase the
// lanes of a controller's nodes run in is written, or the export's warning
// names the controller and that phase.
TEST(UtdfSplitStepRules, APhaseTheExportCannotPlaceIsNamed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString dgm = dir.filePath(QStringLiteral("c.Dgm")), out = dir.filePath(QStringLiteral("out.csv"));
  QString said;
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), utdfcorridor::Path(QStringLiteral("l303-rephase.csv")), dgm},
                      &said))
      << said.toStdString();
  for (const char* splits : {"off", "0.9"})
    ASSERT_TRUE(dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QStringLiteral("1"),
                         QStringLiteral("--splits"), QString::fromLatin1(splits), QStringLiteral("--one-way"),
                         QStringLiteral("right")},
                        &said))
        << said.toStdString();
  QString exportSaid;
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, out}, &exportSaid)) << exportSaid.toStdString();
  const corridorcheck::Table t = corridorcheck::Parse(utdftool::readText(out));
  const std::map<int, std::set<int>> controllers = planrules::ControllersOf(t);
  ASSERT_TRUE(controllers.count(39));
  EXPECT_EQ(controllers.at(39), (std::set<int>{39, 43}));
  for (const auto& [id, nodes] : controllers)
    for (int p : planrules::PhasesServedByNone(t, id, nodes)) {
      const QRegularExpression named(QStringLiteral("\\(#%1\\):.*phase %2 of .*\\(#\\d+\\) is not written").arg(id).arg(p));
      EXPECT_TRUE(named.match(exportSaid).hasMatch())
          << "#" << id << " writes not phase " << p << " of its nodes' lanes, and the export says:\n"
          << exportSaid.toStdString();
    }
}

// The two-node controllers above through a split step on the one-way
// diagram: the step's one-way reading of the first node's ring leaves out
// the phase it runs only westbound, which is not the ring the controller
// runs, so the step keeps the controller's splits and names it; the export
// writes every phase of the file with its filed split, keeping every rule,
// and names no phase it leaves out.
TEST(UtdfSplitStepRules, AOneWayControllerWhoseNodeRunsAForbiddenPhaseIsWrittenWholeAfterTheSplitStep) {
  const std::vector<OneWayMemberCase> cases = {
      {"member's avenue after forbidden phases", OneWayMemberAvenueAfterForbiddenPhases, "right"},
      {"controller writing one phase", OneWayControllerWritingOnePhase, "right"},
  };
  for (const OneWayMemberCase& k : cases) {
    for (const char* target : {"0.7", "0.9"}) {
      SCOPED_TRACE(std::string(k.label) + ", splits " + target);
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const QString in = dir.filePath(QStringLiteral("in.csv")), dgm = dir.filePath(QStringLiteral("c.Dgm")),
                    out = dir.filePath(QStringLiteral("out.csv"));
      ASSERT_TRUE(utdftool::writeText(in, k.shape()));
      QString said;
      ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said)) << said.toStdString();
      ASSERT_TRUE(dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QStringLiteral("1"),
                           QStringLiteral("--splits"), QString::fromLatin1(target), QStringLiteral("--one-way"),
                           QString::fromLatin1(k.forbidden)},
                          &said))
          << said.toStdString();
      QString exportSaid;
      ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, out}, &exportSaid)) << exportSaid.toStdString();
      EXPECT_FALSE(exportSaid.contains(QStringLiteral("is not written"))) << exportSaid.toStdString();
      const corridorcheck::Table t = corridorcheck::Parse(utdftool::readText(out));
      const std::map<int, std::set<int>> controllers = planrules::ControllersOf(t);
      const auto c = controllers.find(1);
      ASSERT_NE(c, controllers.end());
      EXPECT_EQ(c->second, (std::set<int>{1, 2}));
      EXPECT_EQ(planrules::Breaks(t, 1, c->second, {}).join(QLatin1Char('\n')).toStdString(), "");
      static const QRegularExpression named(QStringLiteral("\\(#1\\): [^\n]*its splits are kept"));
      EXPECT_TRUE(named.match(said).hasMatch()) << said.toStdString();
      std::map<int, double> written;
      for (const planrules::Phase& p : planrules::PhasesOf(t, 1)) written[p.number] = p.split;
      for (const planrules::Phase& p : planrules::PhasesOf(corridorcheck::Parse(k.shape()), 1)) {
        const auto w = written.find(p.number);
        if (w == written.end())
          ADD_FAILURE() << "phase " << p.number << " is not written; the step said:\n" << said.toStdString();
        else
          EXPECT_NEAR(w->second, p.split, planrules::kTolerance) << "phase " << p.number;
      }
    }
  }
}
