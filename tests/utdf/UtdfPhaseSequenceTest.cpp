// Lanes that run several phases one after the other (a through that runs on
// alone after the opposing through stops, a through that starts with its
// leading left and runs on with the opposing through, ramp lanes of a
// diamond), taken through `dgmtool import-utdf` and `dgmtool utdf` twice:
// each phase of such a sequence keeps its split and start and stays on its
// lanes, or the import names it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "documents/FileDispatch.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/MovementSequences.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "utdf/UtdfFiles.h"

namespace {

using utdfcorridor::readText;
using utdfcorridor::writeText;

using utdftool::dgmtool;

// file -> import-utdf -> utdf -> import-utdf -> utdf.
struct Trips {
  QString first, second, said;
  bool ok = false;
};

Trips trips(const QString& input, const QString& dir) {
  Trips t;
  const QString in = dir + QStringLiteral("/in.csv"), a = dir + QStringLiteral("/a.Dgm"),
                b = dir + QStringLiteral("/b.Dgm"), first = dir + QStringLiteral("/first.csv"),
                second = dir + QStringLiteral("/second.csv");
  QString again;
  t.ok = writeText(in, input) && dgmtool({QStringLiteral("import-utdf"), in, a}, &t.said) &&
         dgmtool({QStringLiteral("utdf"), a, first}, &t.said) &&
         dgmtool({QStringLiteral("import-utdf"), first, b}, &again) &&
         dgmtool({QStringLiteral("utdf"), b, second}, &again);
  t.first = readText(first);
  t.second = readText(second);
  if (!t.ok) t.said += again;
  return t;
}

// Two signals on an east-west street. The first has a side street from the
// south and one ring (phases 1 or 2, 3, 4 one after the other), as the other
// tool writes it: its westbound through lanes run `wbt`, its westbound left
// lanes `wbl` protected, or are permitted in phase 2. The second is a plain
// crossing of two phases.
struct TShape {
  const char* name;
  const char* wbt;  // "2,3": the Phase1 and Phase2 cells
  const char* wbl;  // protected phase of the westbound left, "" permitted
  std::vector<int> phases;
  std::vector<double> splits;
  double cycle, offset;
};

QString tShape(const TShape& k) {
  QString t = utdfshape::Network("4.0") + utdfshape::SideStreetNodesAndLinks();
  const QStringList wbt = QString::fromLatin1(k.wbt).split(QLatin1Char(','));
  const QString wbl = QString::fromLatin1(k.wbl);
  t += utdfshape::SideStreetLanes(
      QStringLiteral("Phase1,1,4,,4,,,,,2,,%1,%2,,,\r\n").arg(wbl, wbt[0]) +
      QStringLiteral("Phase2,1,,,,,,,,,,,%1,,,\r\n").arg(wbt.value(1)) +
      QStringLiteral("PermPhase1,1,,,,,,,,,,%1,,,,\r\n").arg(wbl.isEmpty() ? QStringLiteral("2") : QString()));
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (const auto& [id, offset] : {std::pair{1, k.offset}, std::pair{2, 40.0}})
    t += utdfshape::Timeplan(id, k.cycle, offset, 2);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n");
  t += utdfshape::RingPhasingRows(1, k.phases, k.splits, k.cycle, k.offset, 4);
  t += utdfshape::RingPhasingRows(2, {2, 4}, {k.cycle - 35, 35}, k.cycle, 40, 4);
  return t + QStringLiteral("\r\n");
}

// The phases a lane group column names, in order ("Phase1".."Phase4").
std::vector<int> lanePhases(const corridorcheck::Table& t, int id, const char* column, const char* kind = "Phase") {
  std::vector<int> out;
  for (int k = 1; k <= 4; ++k) {
    const int p = int(corridorcheck::Cell(t, "Lanes", QStringLiteral("%1%2").arg(QLatin1String(kind)).arg(k).toLatin1().constData(),
                                          id, QString::fromLatin1(column)));
    if (p > 0) out.push_back(p);
  }
  return out;
}

// The phases the import names for a node as gone, and those it names as
// running in their stead ("Node #45: phases 4, 7 (their lanes run in phase
// 3).").
std::set<int> namedPhases(const QString& said, int id) {
  std::set<int> out;
  const QRegularExpression line(QStringLiteral("Node #%1: phases? ([0-9, ]+)(?: \\((?:its|their) lanes run in phases? "
                                               "([0-9, ]+)\\))?\\.")
                                    .arg(id));
  for (auto m = line.globalMatch(said); m.hasNext();) {
    const QRegularExpressionMatch h = m.next();
    for (int g : {1, 2})
      for (const QString& n : h.captured(g).split(QLatin1Char(','), Qt::SkipEmptyParts)) out.insert(n.trimmed().toInt());
  }
  return out;
}

}  // namespace

// Own shapes: a through that runs on alone after the opposing through stops
// (its second phase run by nothing else: it has the rest of the through's
// split), and a through that starts with its leading left and runs on with
// the opposing through (both phases run alone by other movements). Each
// keeps the file's phases on its lanes, every split and start, through two
// exports that are the same text.
TEST(UtdfPhaseSequence, ShapesKeepEachPhaseOfASequenceOnItsLanesWithItsSplitAndStart) {
  const TShape shapes[] = {
      {"westbound through runs on alone after the eastbound through stops", "2,3", "", {2, 3, 4}, {47, 12.5, 30.5},
       90, 17},
      {"westbound through runs with its leading left, then with the eastbound through", "1,2", "1", {1, 2, 4},
       {11, 44.5, 34.5}, 90, 23.5},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int k = 0;
  for (const TShape& s : shapes) {
    SCOPED_TRACE(s.name);
    const QString work = dir.filePath(QString::number(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = tShape(s);
    const Trips t = trips(input, work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Outcome o = corridorcheck::Compare(input, t.first, t.second, t.said);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString() << "\n" << t.said.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(input);
    std::vector<int> sequence;
    for (const QString& n : QString::fromLatin1(s.wbt).split(QLatin1Char(','))) sequence.push_back(n.toInt());
    for (const QString* text : {&t.first, &t.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      EXPECT_EQ(lanePhases(out, 1, "WBT"), sequence);
      // Each phase of the sequence: the file's split, and its start modulo the cycle.
      const std::vector<corridorcheck::PhaseTime> a = corridorcheck::Phases(in, 1), b = corridorcheck::Phases(out, 1);
      for (int p : sequence) {
        const auto find = [p](const std::vector<corridorcheck::PhaseTime>& v) {
          return std::find_if(v.begin(), v.end(), [p](const corridorcheck::PhaseTime& x) { return x.number == p; });
        };
        const auto x = find(a), y = find(b);
        if (x == a.end() || y == b.end()) {
          ADD_FAILURE() << "phase " << p << " is not in the file or not written";
          continue;
        }
        EXPECT_NEAR(y->split, x->split, 0.1 + 1e-6) << "phase " << p;
        EXPECT_LE(corridorcheck::Circular(y->start, x->start, s.cycle), 0.1 + 1e-6) << "phase " << p;
      }
    }
    // (The point named otherwise than the export names it is told apart.)
    EXPECT_FALSE(corridorcheck::WithoutReferencesRenamed(t.said).contains(QStringLiteral("Node #1: phase")))
        << t.said.toStdString();
  }
}

// The corridors' lanes that run phases in sequence: each phase of the
// sequence is written with the file's split and start (modulo the cycle) by
// the controller that runs it, or the import names it as gone or as the
// phase that carries the time of those gone. None is mistimed without a word.
TEST(UtdfPhaseSequence, CorridorLanesRunningPhasesInSequenceKeepEachOrNameIt) {
  struct Row {
    const char* file;
    int node, controller;
    const char* column;
    const char* kind;  // "Phase" or "PermPhase"
  };
  const Row rows[] = {
      {"l303-rephase.csv", 39, 39, "NEL", "Phase"},       // ramp lanes: 2, then 3
      {"l303-rephase.csv", 39, 39, "NER", "Phase"},
      {"lake-havasu.csv", 45, 45, "WBL", "PermPhase"},    // permitted: 3, 4, 7
      {"lake-havasu.csv", 48, 48, "EBT", "PermPhase"},    // permitted: 5, 6, 8
      {"us60-mcdowell-l101-sat.csv", 18, 18, "EBT", "Phase"},  // 2, then 3
      {"us60-mcdowell-l101-sat.csv", 18, 18, "WBT", "Phase"},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::map<QString, Trips> done;
  for (const Row& r : rows) {
    const QString name = QString::fromLatin1(r.file);
    SCOPED_TRACE(r.file + std::string(" #") + std::to_string(r.node) + " " + r.column);
    const QString input = readText(utdfcorridor::Path(name));
    ASSERT_FALSE(input.isEmpty());
    if (!done.count(name)) {
      const QString work = dir.filePath(name.section(QLatin1Char('.'), 0, 0));
      ASSERT_TRUE(QDir().mkpath(work));
      done[name] = trips(input, work);
    }
    const Trips& t = done[name];
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(input);
    const std::vector<int> sequence = lanePhases(in, r.node, r.column, r.kind);
    ASSERT_GE(sequence.size(), 2u) << "the file's lanes run one phase";
    const double cycle = corridorcheck::Cell(in, "Timeplans", "Cycle Length", r.controller, QStringLiteral("DATA"));
    const std::set<int> named = namedPhases(t.said, r.node);
    const std::vector<corridorcheck::PhaseTime> a = corridorcheck::Phases(in, r.controller);
    for (const QString* text : {&t.first, &t.second}) {
      const std::vector<corridorcheck::PhaseTime> b = corridorcheck::Phases(corridorcheck::Parse(*text), r.controller);
      for (int p : sequence) {
        if (named.count(p)) continue;
        const auto x = std::find_if(a.begin(), a.end(), [p](const auto& v) { return v.number == p; });
        const auto y = std::find_if(b.begin(), b.end(), [p](const auto& v) { return v.number == p; });
        if (x == a.end() || y == b.end()) {
          ADD_FAILURE() << "phase " << p << " is neither in the file and the export nor named\n"
                        << t.said.toStdString();
          continue;
        }
        EXPECT_NEAR(y->split, x->split, 0.1 + 1e-6) << "phase " << p << "\n" << t.said.toStdString();
        EXPECT_LE(corridorcheck::Circular(y->start, x->start, cycle), 0.1 + 1e-6) << "phase " << p;
      }
    }
  }
}

namespace {

// The document opened from a file as File > Open opens it, edited, then
// written as File > Export writes UTDF: what the user then gets.
class UtdfPhaseSequenceEdit : public UtdfExchangeTest {
 protected:
  // Gives `seconds` more to every movement of signal `id` whose phases are
  // `phases` (less for a negative number), as the editor gives a split to a
  // movement and to those timed with it.
  int lengthen(int id, const std::vector<int>& phases, double seconds) {
    const int k = Doc().currentTimingPlanIndex();
    int changed = 0;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* i = Diagrams().At(d)->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
        TIntersectionParameters& p = *i->IntersectionParameters;
        if (p.Static.IntersectionWide.IDNumber != id) continue;
        TIntersectTimingPlanRecord& plan = p.TimingPlan[size_t(k)];
        const double cycle = GetLocalCycleLength(Diagrams().At(d)->ArterialParameters, p.Static, plan,
                                                 Doc().currentTimingPlan().CycleLength);
        for (int a = 0; a < kDirectionCount; ++a)
          for (MovementIndex m : {Through, LeftTurn}) {
            TMovementTimingPlanRecord& mt = plan.ApproachData[a].MovementData[m];
            if (MovementPhases(p.Static.ApproachData[a].MovementData[m]) != phases || mt.Split <= 0) continue;
            mt.Split = float(mt.Split + seconds * 100.0 / cycle);
            ++changed;
          }
      }
    return changed;
  }
  void move(int id, const std::vector<int>& from, const std::vector<int>& to, double seconds) {
    ASSERT_GT(lengthen(id, from, -seconds), 0);
    ASSERT_GT(lengthen(id, to, seconds), 0);
  }
  QString exported(QString* said) {
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    EXPECT_TRUE(ExportNewUTDFFile(path));
    for (const MessageRequest& m : rec.notified) *said += m.text + QLatin1Char('\n');
    for (const MessageRequest& m : rec.asked) *said += m.text + QLatin1Char('\n');
    *said += GetGlobalPlainErrorMsg();
    return readText(path);
  }
  bool open(const QString& text) {
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    RecordingMessageSink rec;
    ScopedMessageSink scope(&rec);
    return writeText(path, text) && ReadUnknownFile(path, true, false) && !Diagrams().IsEmpty();
  }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

const TShape kRunsOnAlone{"westbound through runs on alone after the eastbound through stops", "2,3", "", {2, 3, 4},
                          {47, 12.5, 30.5}, 90, 17};

}  // namespace

// An edit of the split of a movement that runs phases in sequence goes to
// the phase of the sequence no other movement runs: 5 s from the side
// street to the westbound through make phase 3 5 s longer; phase 2 keeps
// the eastbound through's split and every start follows.
TEST_F(UtdfPhaseSequenceEdit, ASplitEditOfTheSequenceGoesToThePhaseNoOtherMovementRuns) {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(open(tShape(kRunsOnAlone)));
  ASSERT_NO_FATAL_FAILURE(move(1, {4}, {2, 3}, 5));
  QString said;
  const corridorcheck::Table out = corridorcheck::Parse(exported(&said));
  std::map<int, corridorcheck::PhaseTime> byNumber;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(out, 1)) byNumber[p.number] = p;
  ASSERT_EQ(byNumber.size(), 3u) << said.toStdString();
  const std::map<int, std::pair<double, double>> expected{{2, {47, 17}}, {3, {17.5, 64}}, {4, {25.5, 81.5}}};
  for (const auto& [p, v] : expected) {
    EXPECT_NEAR(byNumber[p].split, v.first, 0.1 + 1e-6) << "phase " << p;
    EXPECT_LE(corridorcheck::Circular(byNumber[p].start, v.second, 90), 0.1 + 1e-6) << "phase " << p;
  }
  EXPECT_TRUE(corridorcheck::RingFaults(out, 1).isEmpty()) << corridorcheck::RingFaults(out, 1).join(QStringLiteral("\n")).toStdString();
}

// Shortened below the phase the eastbound through runs with it, the
// sequence leaves its other phase no time: that phase is not written, and
// the export names it.
TEST_F(UtdfPhaseSequenceEdit, ASequenceShortenedBelowItsOtherPhasesNamesThePhaseLeftNoTime) {
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(open(tShape(kRunsOnAlone)));
  ASSERT_NO_FATAL_FAILURE(move(1, {2, 3}, {4}, 14));
  QString said;
  const corridorcheck::Table out = corridorcheck::Parse(exported(&said));
  std::set<int> written;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(out, 1)) written.insert(p.number);
  EXPECT_EQ(written, (std::set<int>{2, 4})) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("these phases are not written:"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("(#1): phase 3."))) << said.toStdString();
}
