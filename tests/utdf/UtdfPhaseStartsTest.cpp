// Phase starts of a combined UTDF file through `dgmtool import-utdf` and
// `dgmtool utdf`, twice: every controller keeps the file's cycle, offset,
// splits and phase starts. Each small file holds one shape that put phases
// elsewhere than the file says; the corridor rows are the published signals
// that showed it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace phasestarts {

using utdfcorridor::readText;
using utdfcorridor::writeText;

using utdftool::dgmtool;

// file -> import-utdf -> utdf -> import-utdf -> utdf; empty exports when the
// tool refused, with what it said.
struct Exports {
  QString first, second, said;
};

Exports twoTrips(const QString& input, const QString& dir) {
  Exports e;
  const QString in = dir + QStringLiteral("/in.csv"), a = dir + QStringLiteral("/a.Dgm"),
                b = dir + QStringLiteral("/b.Dgm"), first = dir + QStringLiteral("/first.csv"),
                second = dir + QStringLiteral("/second.csv");
  if (!writeText(in, input) || !dgmtool({QStringLiteral("import-utdf"), in, a}, &e.said) ||
      !dgmtool({QStringLiteral("utdf"), a, first}, &e.said) ||
      !dgmtool({QStringLiteral("import-utdf"), first, b}, &e.said) ||
      !dgmtool({QStringLiteral("utdf"), b, second}, &e.said))
    return e;
  e.first = readText(first);
  e.second = readText(second);
  return e;
}

// ---------------------------------------------------------------------------
// Two signals on Main Street (east-west), 1320 ft apart, each with four legs
// to external nodes; signal 1 has the shape under test, signal 2 a plain
// two-phase timing of the same cycle.

// Lane groups in the order of the Lanes table's columns below.
const QStringList kGroups{"NBL", "NBT", "NBR", "SBL", "SBT", "SBR", "EBL", "EBT", "EBR", "WBL", "WBT", "WBR"};

struct LaneGroup {
  const char* column;
  int lanes;
  int phase;      // protected, 0 none
  int permitted;  // 0 none, -1 free
  int volume;
};

struct PhaseRow {
  int phase;
  int brp;
  double maxGreen, yellow, allRed, start, end;
};

struct Signal {
  std::vector<LaneGroup> lanes;
  double cycle, offset;
  int referencedTo, referencePhase;
  std::vector<PhaseRow> phases;
};

QString number(double v) { return QString::number(v, 'f', 1); }

QString twoSignalFile(const Signal& shape) {
  const Signal plain{{{"NBT", 2, 8, 0, 300}, {"SBT", 2, 4, 0, 300}, {"EBT", 2, 2, 0, 700}, {"WBT", 2, 6, 0, 700}},
                     shape.cycle,
                     0,
                     0,
                     206,
                     {{2, 111, shape.cycle * 0.6 - 5, 4, 1, 0, shape.cycle * 0.6},
                      {4, 211, shape.cycle * 0.4 - 5, 4, 1, shape.cycle * 0.6, 0},
                      {6, 121, shape.cycle * 0.6 - 5, 4, 1, 0, shape.cycle * 0.6},
                      {8, 221, shape.cycle * 0.4 - 5, 4, 1, shape.cycle * 0.6, 0}}};
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,4.0\r\n"
      "allRedTime,1.0\r\n\r\n");
  t += utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral("[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,");
  t += kGroups.join(QLatin1Char(',')) + QStringLiteral("\r\n");
  const std::pair<int, const Signal*> signalsOfFile[] = {{1, &shape}, {2, &plain}};
  for (const auto& [id, s] : signalsOfFile) {
    const int up[4] = {id == 1 ? 13 : 15, id == 1 ? 14 : 16, id == 1 ? 11 : 1, id == 1 ? 2 : 12};
    QStringList upNode, lanes, phase, perm, volume;
    for (int k = 0; k < kGroups.size(); ++k) {
      const auto g = std::find_if(s->lanes.begin(), s->lanes.end(),
                                  [&](const LaneGroup& x) { return kGroups[k] == QLatin1String(x.column); });
      const bool has = g != s->lanes.end();
      upNode << QString::number(up[k / 3]);
      lanes << (has ? QString::number(g->lanes) : QStringLiteral("0"));
      phase << (has && g->phase ? QString::number(g->phase) : QString());
      perm << (has && g->permitted ? QString::number(g->permitted) : QString());
      volume << (has ? QString::number(g->volume) : QStringLiteral("0"));
    }
    const auto row = [&t, id = id](const char* record, const QStringList& cells) {
      t += QString::fromLatin1(record) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
           QStringLiteral("\r\n");
    };
    row("Up Node", upNode);
    row("Lanes", lanes);
    row("Phase1", phase);
    row("PermPhase1", perm);
    row("Volume", volume);
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (const auto& [id, s] : signalsOfFile)
    t += QStringLiteral(
             "Control Type,%1,3\r\nCycle Length,%1,%2\r\nLock Timings,%1,0\r\nReferenced To,%1,%3\r\n"
             "Reference Phase,%1,%4\r\nOffset,%1,%5\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
             .arg(id)
             .arg(number(s->cycle))
             .arg(s->referencedTo)
             .arg(s->referencePhase)
             .arg(number(s->offset));
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  for (const auto& [id, s] : signalsOfFile) {
    // Every BRP of the eight columns is written, as the other tool writes
    // them, for the phases the signal runs or not.
    QStringList brp{"111", "112", "211", "212", "121", "122", "221", "222"};
    QStringList green(8), yellow(8), allRed(8), start(8), end(8);
    for (const PhaseRow& p : s->phases) {
      const int k = p.phase - 1;
      brp[k] = QString::number(p.brp);
      green[k] = number(p.maxGreen);
      yellow[k] = number(p.yellow);
      allRed[k] = number(p.allRed);
      start[k] = number(p.start);
      end[k] = number(p.end);
    }
    const auto row = [&t, id = id](const char* record, const QStringList& cells) {
      t += QString::fromLatin1(record) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
           QStringLiteral("\r\n");
    };
    row("BRP", brp);
    row("MaxGreen", green);
    row("Yellow", yellow);
    row("AllRed", allRed);
    row("Start", start);
    row("End", end);
  }
  return t + QStringLiteral("\r\n");
}

// Both lefts leading, the longer left ending 8.9 s into the other's
// through; splits with tenths the diagram shows rounded to seconds, and the
// offset at the start of phase 2 (the first through to start, read as the
// second: the reference is then checked against the file's phase times).
Signal tenthsBothLeftsLeading() {
  return {{{"NBL", 1, 3, 0, 100},
           {"NBT", 2, 8, 0, 300},
           {"SBL", 1, 7, 0, 100},
           {"SBT", 2, 4, 0, 300},
           {"EBL", 1, 5, 0, 150},
           {"EBT", 2, 2, 0, 700},
           {"WBL", 1, 1, 0, 150},
           {"WBT", 2, 6, 0, 700}},
          138,
          0,
          0,
          2,
          {{1, 111, 10.6, 3, 8.6, 115.8, 0},
           {2, 112, 38.4, 3.6, 6.8, 0, 48.8},
           {3, 211, 27.5, 3, 8.5, 48.8, 87.8},
           {4, 212, 22, 3.9, 2.1, 87.8, 115.8},
           {5, 121, 19.5, 3, 8.6, 115.8, 8.9},
           {6, 122, 29.5, 3.6, 6.8, 8.9, 48.8},
           {7, 221, 27.5, 3, 8.5, 48.8, 87.8},
           {8, 222, 22, 3.9, 2.1, 87.8, 115.8}}};
}

// A T on one ring: eastbound through (2), the cross street's northbound
// through (3), then the westbound approach of two left-turn lanes (4) in the
// cross street's barrier; phase 1 runs nothing but keeps its place in the
// ring. The westbound lefts run right before the eastbound through.
Signal crossPhaseBetweenArteryPhases() {
  return {{{"NBT", 2, 3, 0, 280}, {"NBR", 1, 0, -1, 240}, {"EBT", 2, 2, 0, 1500}, {"EBR", 1, 0, -1, 990},
           {"WBL", 2, 4, 0, 600}},
          120,
          29,
          0,
          2,
          {{2, 112, 59.4, 4.3, 1.3, 29, 94}, {3, 211, 16.7, 4.3, 1, 94, 116}, {4, 212, 27.4, 4.3, 1.3, 116, 29}}};
}

// A street that holds the green all cycle (phases 4 and 8 of 56.6 s, from
// 0 to 0), no reference phase: an actuated signal of a two-leg street.
Signal greenThroughoutTheCycle() {
  return {{{"EBT", 3, 4, 0, 660}, {"WBT", 2, 8, 0, 580}},
          56.6,
          0,
          3,
          0,
          {{4, 212, 50, 4, 2.6, 0, 0}, {8, 222, 50, 4, 2.6, 0, 0}}};
}

QString corridorText(const char* name) {
  return readText(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors/") + QString::fromLatin1(name));
}

}  // namespace phasestarts

// Each row: a file, and the controllers that must keep the file's cycle,
// offset, every split and every phase start (0.1 s, modulo the cycle) in
// the first export and the second alike.
TEST(UtdfPhaseStarts, ControllersKeepTheFilesPhaseStartsThroughTwoTrips) {
  using namespace phasestarts;
  struct Row {
    const char* name;
    QString text;
    std::vector<int> controllers;
  };
  const Row rows[] = {
      {"tenths in the splits, both lefts leading", twoSignalFile(tenthsBothLeftsLeading()), {1, 2}},
      {"phoenix-i17-camelback #2", corridorText("phoenix-i17-camelback.csv"), {2}},
      {"a T whose cross phase runs between the artery's", twoSignalFile(crossPhaseBetweenArteryPhases()), {1, 2}},
      {"phoenix-ayres-glendale #20", corridorText("phoenix-ayres-glendale.csv"), {20}},
      {"a street green all cycle", twoSignalFile(greenThroughoutTheCycle()), {1, 2}},
      {"us60-mcdowell-l101-sat #6, which runs #79", corridorText("us60-mcdowell-l101-sat.csv"), {6}},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int k = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.text.isEmpty());
    const QString work = dir.filePath(QString::number(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const Exports e = twoTrips(row.text, work);
    ASSERT_FALSE(e.first.isEmpty() || e.second.isEmpty()) << e.said.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(row.text);
    // Phases the import names as left out with their legs need not be written.
    const corridorcheck::LeftOut leftOut = corridorcheck::LegsLeftOut(e.said);
    for (const QString* exported : {&e.first, &e.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*exported);
      for (int id : row.controllers) {
        const auto gone = leftOut.phases.find(id);
        const QStringList d = corridorcheck::TimingDifferences(in, out, id,
                                                               gone == leftOut.phases.end() ? std::set<int>{} : gone->second);
        EXPECT_TRUE(d.isEmpty()) << (exported == &e.first ? "first" : "second") << " export:\n  "
                                 << d.join(QStringLiteral("\n  ")).toStdString();
      }
    }
  }
}
