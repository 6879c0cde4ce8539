// The split step where it cannot share the cycle phase by phase and fits the
// movements' splits to the rings instead, run from the command line as a
// user runs it (import-utdf, optimize --splits R on each diagram, utdf). The
// shapes are junctions of six legs whose third street, Diagonal Road, the
// import leaves out and whose phases hold a barrier of their own between Main
// Street's and First Avenue's: the share phase by phase cannot keep those
// phases beside the phases they follow, or its plan breaks a rule, and the
// step falls back to the fit. Alone, and with the signal east of it on one
// controller (the fit then keeps each ring's part of each street, the
// controller's barriers). Every controller of the export keeps every rule, as
// the exported file alone tells, or is named; the junction's controller is
// not named and gets new splits, so what is checked is the fit's own plan.
// The export before the step keeps every rule too. Last, Diagonal Road's
// throughs right before a Main Street barrier longer than half the cycle.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/DiagramRoute.h"
#include "tests/utdf/UtdfBarrierCheck.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfLeftOutLegShapes.h"
#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"

namespace fallbacksplitfit {

using leftoutlegshapes::Phase;
using utdftool::dgmtool;

// Signal 1's lane groups as the six-leg file gives them, and with lefts far
// apart in each ring: the westbound left (1) busy beside a light eastbound
// through (2), the eastbound left (5) light beside a busy westbound through
// (6), so that the two rings want very different times for Main Street.
const QString kLanesVolume = QStringLiteral("Volume,1,,300,,,280,,90,800,,110,760,,40,150,,50,140,,,\r\n");
const QString kUnevenVolume = QStringLiteral("Volume,1,,300,,,280,,40,300,,400,950,,40,150,,50,140,,,\r\n");
// Main Street's lefts run with its throughs, permitted.
const QString kLeadLeftPhases = QStringLiteral("Phase1,1,,8,,,4,,5,2,,1,6,,9,10,,11,12,,,\r\n");
const QString kPermittedLeftPhases = QStringLiteral("Phase1,1,,8,,,4,,2,2,,6,6,,9,10,,11,12,,,\r\n");

// Main Street's phases 2 and 6 (52 s, permitted lefts) and First Avenue's 4
// and 8 (40 s) each with a walk and flashing don't walk that leave it half
// of `spare` seconds: the minimums fill the 92 s the two streets run but for
// `spare`. First Avenue's flow ratios ask for more than Main Street's
// minimums leave it: Main Street falls to its minimum.
QString barelyFitting(double spare) {
  leftoutlegshapes::Junction k = leftoutlegshapes::sixLegJunction(
      "minimums barely fit", 0, {{2, "111", 52, 0, 4.0, 1.5, 20, 10}, {6, "121", 52, 0, 4.0, 1.5, 20, 10}}, false);
  for (Phase& p : k.phases) {
    const bool mainStreet = p.number == 2 || p.number == 6, avenue = p.number == 4 || p.number == 8;
    if (!mainStreet && !avenue) continue;
    p.walk = 7;
    p.dontWalk = p.split - spare / 2 - p.walk - p.yellow - p.allRed;
  }
  QString t = leftoutlegshapes::junctionFile(k);
  t.replace(kLeadLeftPhases, kPermittedLeftPhases);
  return t;
}

// Main Street's lefts leading (1 before 2 in ring 1, 5 before 6 in ring 2),
// the lanes' volumes uneven. With spare >= 0 the throughs' walk and flashing
// don't walk leave the lefts' minimum split (9 s) only `spare` seconds more
// in their 52 s barrier (the lefts run half of it above their minimum, the
// throughs the other half above theirs); else the lefts run 12 s.
// sharedController: one controller runs signal 2 too (1: signal 1's, 2:
// signal 2's).
QString leadLefts(double spare, int sharedController = 0) {
  const double left = spare >= 0 ? 9 + spare / 2 : 12;
  std::vector<Phase> mainStreet = {{1, "111", left, 0, 3.5, 1.0, 9, 4},
                                   {2, "112", 52 - left, left, 4.0, 1.5, 20, 10},
                                   {5, "121", left, 0, 3.5, 1.0, 9, 4},
                                   {6, "122", 52 - left, left, 4.0, 1.5, 20, 10}};
  if (spare >= 0)
    for (Phase& p : mainStreet)
      if (p.number == 2 || p.number == 6) {
        p.walk = 7;
        p.dontWalk = 52 - 9 - spare - p.walk - p.yellow - p.allRed;
      }
  leftoutlegshapes::Junction k = leftoutlegshapes::sixLegJunction("lead lefts", left, mainStreet, false);
  k.sharedController = sharedController;
  QString t = leftoutlegshapes::junctionFile(k);
  t.replace(kLanesVolume, kUnevenVolume);
  return t;
}

// Main Street's lefts lagging (2 then 1 in ring 1, 6 then 5 in ring 2) in
// a barrier of `main` seconds of a 130 s cycle from 0 s, the lefts 12 s each
// or `ring1Left` and `ring2Left`; First Avenue's 4 and 8 after it, then
// Diagonal Road's lefts leading its throughs (9 then 10, 11 then 12) up to
// the end of the cycle: Diagonal Road's throughs run right before Main
// Street's throughs, their anchors, and a lagging left of the other ring
// starts more than half the cycle after them.
QString lagLefts(double main, double ring1Left, double ring2Left, int sharedController = 0) {
  const double avenue = 130 - main - 28;
  std::vector<Phase> phases = {{2, "111", main - ring1Left, 0, 4.0, 1.5, 20, 10},
                               {1, "112", ring1Left, main - ring1Left, 3.5, 1.0, 9, 4},
                               {6, "121", main - ring2Left, 0, 4.0, 1.5, 20, 10},
                               {5, "122", ring2Left, main - ring2Left, 3.5, 1.0, 9, 4},
                               {4, "211", avenue, main, 4.0, 1.0, 14, 8},
                               {8, "221", avenue, main, 4.0, 1.0, 14, 8},
                               {9, "311", 8, main + avenue, 3.0, 1.5, 7, 3},
                               {10, "312", 20, main + avenue + 8, 3.5, 2.0, 15, 9},
                               {11, "321", 10, main + avenue, 3.2, 1.2, 8, 4},
                               {12, "322", 18, main + avenue + 10, 4.1, 2.2, 16, 10}};
  leftoutlegshapes::Junction k{"lag lefts", true, 130, 0, phases, {9, 10, 11, 12}, 0, sharedController};
  QString t = leftoutlegshapes::junctionFile(k);
  t.replace(kLanesVolume, kUnevenVolume);
  return t;
}

struct Outcome {
  bool ran = false;
  QString said;
  QStringList broken;                 // rules broken by controllers not named
  QStringList brokenAsFiled;          // rules broken by the export before the step
  std::set<int> namedNodes;           // as the optimizer's messages name them
  std::set<int> newPlans;             // controllers whose phases' splits changed
  std::map<int, double> splitsAfter;  // controller 1's phases, exported after
};

// The file through import, the step at the target ratio on each diagram and
// export, in dir; the controllers of the export checked.
Outcome run(const QString& file, const QString& dir, const QString& ratio) {
  Outcome o;
  const QString input = dir + QStringLiteral("/in.csv"), dgm = dir + QStringLiteral("/c.Dgm"),
                first = dir + QStringLiteral("/first.csv"), after = dir + QStringLiteral("/after.csv");
  if (!utdftool::writeText(input, file) || !dgmtool({QStringLiteral("import-utdf"), input, dgm}, &o.said) ||
      !dgmtool({QStringLiteral("utdf"), dgm, first}, &o.said))
    return o;
  QString messages;
  for (int k = 1; k <= 16; ++k) {
    QString none;
    if (!dgmtool({QStringLiteral("bands"), dgm, QStringLiteral("--diagram"), QString::number(k)}, &none)) break;
    if (!dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QString::number(k),
                  QStringLiteral("--splits"), ratio},
                 &messages))
      return o;
  }
  o.said += messages;
  if (!dgmtool({QStringLiteral("utdf"), dgm, after}, &o.said)) return o;
  o.ran = true;
  const corridorcheck::Table was = corridorcheck::Parse(utdftool::readText(first));
  const corridorcheck::Table now = corridorcheck::Parse(utdftool::readText(after));
  for (const auto& [id, nodes] : planrules::ControllersOf(was)) {
    o.brokenAsFiled += planrules::Breaks(was, id, nodes, planrules::Context{});
    o.brokenAsFiled += barriercheck::BarrierFaults(was, id);
    o.brokenAsFiled += barriercheck::RingSumFaults(was, id);
  }
  planrules::Context context;
  context.before = &was;
  context.freeRunning = planrules::FreeRunningNodes(was);
  o.namedNodes = planrules::NamedNodes(messages);
  for (const auto& [id, nodes] : planrules::ControllersOf(now)) {
    for (const planrules::Phase& p : planrules::PhasesOf(now, id))
      for (const planrules::Phase& q : planrules::PhasesOf(was, id))
        if (p.number == q.number && std::fabs(p.split - q.split) > planrules::kTolerance) o.newPlans.insert(id);
    bool named = false;
    for (int n : nodes) named = named || o.namedNodes.count(n);
    if (named) continue;
    o.broken += planrules::Breaks(now, id, nodes, context);
    o.broken += barriercheck::BarrierFaults(now, id);
    o.broken += barriercheck::RingSumFaults(now, id);
  }
  for (const planrules::Phase& p : planrules::PhasesOf(now, 1)) o.splitsAfter[p.number] = p.split;
  return o;
}

struct Case {
  const char* label;
  QString file;
  // Phases at their minimum after the step (seconds), where the shape
  // pushes them there.
  std::map<int, double> atMinimum;
};

class FallbackSplitFitWindow : public splitcommand::SplitCommandWindow, public ::testing::WithParamInterface<int> {};

}  // namespace fallbacksplitfit

using namespace fallbacksplitfit;

TEST(UtdfFallbackSplitFit, TheFitKeepsMinimumsAndBarriersOrNamesTheController) {
  const std::vector<fallbacksplitfit::Case> cases = {
      {"minimums barely fit, 1 s to share", barelyFitting(1.0), {{2, 51.5}, {6, 51.5}}},
      {"minimums barely fit, 0.4 s to share", barelyFitting(0.4), {{2, 51.8}, {6, 51.8}}},
      // The busy westbound left takes ring 1's time from the light
      // eastbound through, down to its minimum split (20 s).
      {"lead lefts pulling the rings apart", leadLefts(-1), {{2, 20.0}}},
      // Main Street's barrier grows past half the cycle; the eastbound
      // through keeps its walk (41 s).
      {"lead lefts pulling the rings apart, the throughs' walks leaving the lefts 2 s", leadLefts(2), {{2, 41.0}}},
      {"one controller of both signals, signal 1's", leadLefts(-1, 1), {}},
      {"one controller of both signals, signal 2's", leadLefts(-1, 2), {}},
      // Each ring's 52 s of Main Street kept, the throughs at their walks.
      {"one controller of both signals, the throughs' walks leaving the lefts 0.4 s",
       leadLefts(0.4, 1),
       {{2, 42.6}, {6, 42.6}}},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const fallbacksplitfit::Case& c : cases)
    for (const char* ratio : {"0.9", "1.1", "0.7"}) {
      SCOPED_TRACE(std::string(c.label) + ", target ratio " + ratio);
      const QString work = dir.filePath(QString::number(n++));
      ASSERT_TRUE(QDir().mkpath(work));
      const Outcome o = run(c.file, work, QString::fromLatin1(ratio));
      ASSERT_TRUE(o.ran) << o.said.toStdString();
      EXPECT_TRUE(o.brokenAsFiled.isEmpty()) << o.brokenAsFiled.join(QLatin1Char('\n')).toStdString();
      EXPECT_TRUE(o.broken.isEmpty()) << o.broken.join(QLatin1Char('\n')).toStdString() << "\nmessages:\n"
                                      << o.said.toStdString();
      EXPECT_FALSE(o.namedNodes.count(1)) << o.said.toStdString();
      EXPECT_TRUE(o.newPlans.count(1)) << "the junction kept its splits:\n" << o.said.toStdString();
      for (const auto& [phase, seconds] : c.atMinimum) {
        ASSERT_TRUE(o.splitsAfter.count(phase)) << "phase " << phase;
        EXPECT_NEAR(o.splitsAfter.at(phase), seconds, planrules::kTolerance) << "phase " << phase;
      }
    }
}

// Diagonal Road's throughs right before Main Street's, whose barrier runs
// past half the cycle with lagging lefts: a left-out phase starts where the
// other ring reaches the barrier, as filed and after the step.
TEST(UtdfFallbackSplitFit, APhaseBeforeItsAnchorStartsWhereTheOtherRingReachesTheBarrier) {
  const std::vector<std::pair<const char*, QString>> cases = {
      {"lag lefts starting past half the cycle", lagLefts(80, 12, 12)},
      {"lag lefts, the rings apart", lagLefts(80, 14, 9)},
      {"lag lefts, one controller of both signals, signal 1's", lagLefts(80, 12, 12, 1)},
      {"lag lefts, one controller of both signals, signal 2's", lagLefts(80, 12, 12, 2)},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const auto& [label, file] : cases)
    for (const char* ratio : {"0.9", "1.1", "0.7"}) {
      SCOPED_TRACE(std::string(label) + ", target ratio " + ratio);
      const QString work = dir.filePath(QString::number(n++));
      ASSERT_TRUE(QDir().mkpath(work));
      const Outcome o = run(file, work, QString::fromLatin1(ratio));
      ASSERT_TRUE(o.ran) << o.said.toStdString();
      EXPECT_TRUE(o.brokenAsFiled.isEmpty()) << o.brokenAsFiled.join(QLatin1Char('\n')).toStdString();
      EXPECT_TRUE(o.broken.isEmpty()) << o.broken.join(QLatin1Char('\n')).toStdString() << "\nmessages:\n"
                                      << o.said.toStdString();
      EXPECT_TRUE(o.namedNodes.empty()) << o.said.toStdString();
    }
}

// Through the real window: Optimize Offsets with "Optimize Splits for
// Critical V/C Ratio" at the junction whose Main Street barrier grows past
// half the cycle, alone and on one controller with signal 2. The export keeps
// every rule, the junction is not named and gets new splits, and one Undo
// gives back the saved file.
TEST_P(FallbackSplitFitWindow, TheFitsPlanKeepsTheRulesAndUndoRestoresTheFile) {
  const int sharedController = GetParam();
  ASSERT_NO_FATAL_FAILURE(
      openShape(QStringLiteral("Junction.csv"), leadLefts(sharedController ? 0.4 : 2.0, sharedController)));
  const QString first = exportTo("First.CSV");
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(1, &route);
  ASSERT_TRUE(node);
  said();
  ASSERT_NO_FATAL_FAILURE(optimizeWithSplits(route, node));
  const QString told = said();
  EXPECT_FALSE(told.contains(QStringLiteral("splits are kept"))) << told.toStdString();

  const corridorcheck::Table was = corridorcheck::Parse(utdftool::readText(first));
  const corridorcheck::Table out = corridorcheck::Parse(utdftool::readText(exportTo("Optimized.CSV")));
  planrules::Context context;
  context.before = &was;
  const auto controllers = planrules::ControllersOf(out);
  ASSERT_TRUE(controllers.count(1));
  QStringList breaks = planrules::Breaks(out, 1, controllers.at(1), context);
  breaks += barriercheck::BarrierFaults(out, 1);
  breaks += barriercheck::RingSumFaults(out, 1);
  EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString() << "\n" << told.toStdString();
  bool moved = false;
  for (const planrules::Phase& p : planrules::PhasesOf(out, 1))
    for (const planrules::Phase& q : planrules::PhasesOf(was, 1))
      moved = moved || (p.number == q.number && std::fabs(p.split - q.split) > planrules::kTolerance);
  EXPECT_TRUE(moved) << "the junction got no new splits: " << told.toStdString();

  const QString after = dir.filePath(QStringLiteral("After.Dgm"));
  trigger("FileSaveAs", after, 1);
  EXPECT_NE(controllertimes::fileBytes(after), controllertimes::fileBytes(before));
  expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(AloneAndShared, FallbackSplitFitWindow, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param ? "OneControllerOfBothSignals" : "Alone");
                         });
