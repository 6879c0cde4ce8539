// The optimizer's split step on every corridor, run from the command line
// as a user runs it (dgmtool optimize --splits, each diagram in turn): the
// combined file exported afterwards holds no ring longer than its cycle and
// no two phases of one ring overlapping, where the document's own first
// export had none. And through the real window: Optimize Offsets with
// "Optimize Splits for Critical V/C Ratio" at controllers of two nodes, the
// export's rings fit and keep every rule, and one Undo gives back the saved
// file.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"

namespace optimizersplitstep {

using utdftool::dgmtool;

// The ring faults of every controller of a combined file.
QStringList ringFaults(const QString& text, int* rings, int* fitting) {
  const corridorcheck::Table t = corridorcheck::Parse(text);
  QStringList faults;
  *rings = *fitting = 0;
  for (int id : corridorcheck::Controllers(t)) {
    int r = 0, f = 0;
    faults += corridorcheck::RingFaults(t, id, &r, &f);
    *rings += r;
    *fitting += f;
  }
  return faults;
}

class OptimizerSplitStepWindow : public splitcommand::SplitCommandWindow {};

}  // namespace optimizersplitstep

using namespace optimizersplitstep;

TEST(UtdfOptimizerSplitStep, EveryCorridorsRingsFitAfterTheSplitStep) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<const char*> corridors(std::begin(utdfcorridor::kCorridors), std::end(utdfcorridor::kCorridors));
  corridors.insert(corridors.end(), std::begin(utdfcorridor::kLaterCorridors), std::end(utdfcorridor::kLaterCorridors));
  int ringsAll = 0, fittingAll = 0;
  for (const char* name : corridors) {
    SCOPED_TRACE(name);
    QString said;
    const QString dgm = dir.filePath(QStringLiteral("Corridor.Dgm")), first = dir.filePath(QStringLiteral("First.CSV")),
                  optimized = dir.filePath(QStringLiteral("Optimized.CSV"));
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), utdfcorridor::Path(name), dgm}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, first}, &said)) << said.toStdString();
    // Each diagram in turn, while there is one.
    int diagrams = 0;
    for (int k = 1; k <= 64; ++k) {
      QString none;
      if (!dgmtool({QStringLiteral("bands"), dgm, QStringLiteral("--diagram"), QString::number(k)}, &none)) break;
      diagrams = k;
      ASSERT_TRUE(dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--diagram"), QString::number(k),
                           QStringLiteral("--splits"), QStringLiteral("0.9")},
                          &said))
          << said.toStdString();
    }
    ASSERT_GE(diagrams, 1);
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, optimized}, &said)) << said.toStdString();
    int rings = 0, fitting = 0, ringsBefore = 0, fittingBefore = 0;
    const QStringList before = ringFaults(utdfcorridor::readText(first), &ringsBefore, &fittingBefore);
    const QStringList after = ringFaults(utdfcorridor::readText(optimized), &rings, &fitting);
    // A fault the first export already has is the export's, not the step's.
    for (const QString& f : after) EXPECT_TRUE(before.contains(f)) << f.toStdString();
    EXPECT_GT(rings, 0);
    ringsAll += rings;
    fittingAll += fitting;
  }
  std::printf("rings that fit after the split step: %d of %d\n", fittingAll, ringsAll);
}

// Optimize Offsets with the splits optimized, at a controller of two nodes:
// cortaro's diamond (#1 and #2, phase 3 run by #1's westbound lanes and the
// ramp of #2), an interchange of our own whose nodes number their phases
// apart (its bands score a hair lower with the new splits), and two nodes
// whose avenues' phases gain the time Main Street's band had (its bands
// score far lower): where the run scores below its start, the start's
// offsets come back, the new splits stay. The controller gets new splits
// with rings that fit its cycle and keep every rule, no signal is named as
// keeping its splits, and one Undo gives back the saved file byte for byte.
static QString twoNodes() { return utdfsmall::TwoNodeController(); }

struct OptimizeCase {
  const char* name;
  const char* corridor;  // one of the corridors, else
  QString (*shape)();    // a file of our own
};

class OptimizerSplitStepCases : public OptimizerSplitStepWindow, public ::testing::WithParamInterface<OptimizeCase> {};

TEST_P(OptimizerSplitStepCases, TheControllerGetsSplitsThatKeepEveryRuleAndUndoRestoresTheFile) {
  const OptimizeCase& c = GetParam();
  if (c.corridor)
    ASSERT_NO_FATAL_FAILURE(openCorridor(c.corridor));
  else
    ASSERT_NO_FATAL_FAILURE(openShape(QStringLiteral("Shape.csv"), c.shape()));
  const QString first = exportTo("First.CSV");
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = controllertimes::nodeWithId(1, &route);
  ASSERT_TRUE(node);
  said();  // what the import told is not the optimizer's
  ASSERT_NO_FATAL_FAILURE(optimizeWithSplits(route, node));
  const QString told = said();
  EXPECT_FALSE(told.contains(QStringLiteral("splits are kept"))) << told.toStdString();

  const QString exported = exportTo("Optimized.CSV");
  const corridorcheck::Table was = corridorcheck::Parse(utdfcorridor::readText(first));
  const corridorcheck::Table out = corridorcheck::Parse(utdfcorridor::readText(exported));
  ASSERT_FALSE(corridorcheck::Phases(out, 1).empty()) << told.toStdString();
  bool moved = false;
  const std::vector<corridorcheck::PhaseTime> a = corridorcheck::Phases(was, 1), b = corridorcheck::Phases(out, 1);
  for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) moved = moved || std::fabs(a[k].split - b[k].split) > 0.1;
  EXPECT_TRUE(moved) << "the split step changed no phase of #1: " << told.toStdString();
  EXPECT_TRUE(corridorcheck::RingFaults(out, 1).isEmpty())
      << corridorcheck::RingFaults(out, 1).join(QLatin1Char('\n')).toStdString();
  planrules::Context context;
  context.before = &was;
  context.freeRunning = planrules::FreeRunningNodes(was);
  const auto controllers = planrules::ControllersOf(out);
  ASSERT_TRUE(controllers.count(1));
  const QStringList breaks = planrules::Breaks(out, 1, controllers.at(1), context);
  EXPECT_TRUE(breaks.isEmpty()) << breaks.join(QLatin1Char('\n')).toStdString();

  const QString after = dir.filePath(QStringLiteral("After.Dgm"));
  trigger("FileSaveAs", after, 1);
  EXPECT_NE(controllertimes::fileBytes(after), controllertimes::fileBytes(before));
  expectUndoRestoresTheFile();
}

INSTANTIATE_TEST_SUITE_P(Controllers, OptimizerSplitStepCases,
                         ::testing::Values(OptimizeCase{"CortaroDiamond", "cortaro-pm-peak.csv", nullptr},
                                           OptimizeCase{"InterchangeNumberedApart", nullptr,
                                                        utdfsmall::InterchangeNumberedApart},
                                           OptimizeCase{"TwoNodesBandsNarrow", nullptr, twoNodes}),
                         [](const ::testing::TestParamInfo<OptimizeCase>& i) { return std::string(i.param.name); });
