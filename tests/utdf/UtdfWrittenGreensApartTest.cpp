// A controller's phases of different barriers are never written green at
// once without a word: a phase the export lets rest in green over time its
// ring leaves unused stops where another ring opens another barrier, and a
// controller whose two barriers, each run by one ring, together last longer
// than the cycle is named.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <algorithm>
#include <map>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace conflictinggreens {

using utdfsmall::Phase;

// Signal 2 beside the one a test is about: Main Street in 2 and 6, the
// avenue in 4 and 8, 45 s each of 90.
inline utdfsmall::Signal Beside() {
  utdfsmall::Signal s = utdfsmall::PlainSignal(2);
  s.phases = {{2, 112, 45, 0}, {4, 212, 45, 45}, {6, 122, 45, 0}, {8, 222, 45, 45}};
  return s;
}

// One signal of a 100 s cycle whose eastbound through runs an advance: 1
// (20 s, beside the eastbound left on 5) and then 2 (40 s, beside the
// westbound through on 6). Ring 1 runs nothing in the second barrier, which
// ring 2 runs alone: the avenue on 8 from 60 s to the end of the cycle.
// The eastbound lanes run 1 and 2, and 1 again after ring 1's unused time.
inline QString AdvanceWithAnIdleRing() {
  utdfsmall::Signal s = utdfsmall::PlainSignal(1);
  s.cycle = 100;
  s.phases = {{1, 111, 20, 0}, {2, 112, 40, 20}, {5, 121, 20, 0}, {6, 122, 40, 20}, {8, 221, 40, 60}};
  s.lanes = {{QStringLiteral("EBL"), {1, 5}},
             {QStringLiteral("EBT"), {2, 1}},
             {QStringLiteral("WBT"), {2, 6}},
             {QStringLiteral("SBT"), {1, 8}},
             {QStringLiteral("NBT"), {1, 8}}};
  QString t = utdfsmall::Corridor{{s, Beside()}}.text();
  // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
  t.replace(QStringLiteral("\r\nVolume,1,"), QStringLiteral("\r\nPhase2,1,,,,,,,,2,,,,\r\nVolume,1,"));
  return t;
}

// One signal of a 70.5 s cycle whose rings take one barrier each: ring 1
// Main Street on 2 (66 s, from 4.5 s), ring 2 the avenue on 8 (28 s, from
// 0). Each ring fits the cycle; the barriers together last 94 s.
inline QString BarriersOfOneRingEach() {
  utdfsmall::Signal s = utdfsmall::PlainSignal(1);
  s.cycle = 70.5;
  s.phases = {{2, 111, 66, 4.5}, {8, 221, 28, 0}};
  s.lanes = {{QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {2, 2}},
             {QStringLiteral("SBT"), {1, 8}},
             {QStringLiteral("NBT"), {1, 8}}};
  return utdfsmall::Corridor{{s, Beside()}}.text();
}

}  // namespace conflictinggreens

using namespace conflictinggreens;

// The written green of each phase of a controller: from its start to its
// end (past its split where it rests), at least its split.
struct Green {
  int number = 0, barrier = 0;
  double start = 0, length = 0;
};

std::vector<Green> greensOf(const corridorcheck::Table& t, int id) {
  const double cycle = corridorcheck::Cell(t, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  std::vector<Green> out;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(t, id)) {
    const QString d = QStringLiteral("D%1").arg(p.number);
    bool hasEnd = false;
    const double end = corridorcheck::Cell(t, "Phases", "End", id, d, &hasEnd);
    if (!p.hasStart || !hasEnd || !(cycle > 0)) continue;
    const double to = std::fmod(std::fmod(end - p.start, cycle) + cycle, cycle);
    out.push_back({p.number, int(corridorcheck::Cell(t, "Phases", "BRP", id, d)) / 100, p.start,
                   std::max(to, p.split)});
  }
  return out;
}

// Seconds two greens of a cycle run at once.
double together(const Green& a, const Green& b, double cycle) {
  double sum = 0;
  const double s = std::fmod(std::fmod(b.start - a.start, cycle) + cycle, cycle);
  for (double shift : {s - cycle, s, s + cycle}) {
    const double lo = std::max(0.0, shift), hi = std::min(a.length, shift + b.length);
    if (hi > lo) sum += hi - lo;
  }
  return sum;
}

// The advance: the file runs no phase of one barrier beside one of the
// other. The export keeps every phase's split and start, and lets no phase
// rest over ring 1's unused time (60 to 100 s) while ring 2 runs 8 there.
TEST(UtdfConflictingGreens, APhaseRestingOverItsRingsUnusedTimeStopsWhereAnotherRingOpensTheOtherBarrier) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("advance.csv")), dgm = dir.filePath(QStringLiteral("advance.Dgm")),
                out = dir.filePath(QStringLiteral("out.csv"));
  ASSERT_TRUE(utdftool::writeText(in, AdvanceWithAnIdleRing()));
  QString said;
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said)) << said.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, out}, &said)) << said.toStdString();
  const corridorcheck::Table t = corridorcheck::Parse(utdftool::readText(out));
  const std::vector<Green> greens = greensOf(t, 1);
  std::map<int, std::pair<double, double>> written;  // phase -> split, start
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(t, 1)) written[p.number] = {p.split, p.start};
  const std::map<int, std::pair<double, double>> file{{1, {20, 0}}, {2, {40, 20}}, {5, {20, 0}}, {6, {40, 20}},
                                                       {8, {40, 60}}};
  for (const auto& [p, times] : file) {
    SCOPED_TRACE(testing::Message() << "phase " << p);
    ASSERT_TRUE(written.count(p)) << utdftool::readText(out).toStdString();
    EXPECT_NEAR(written[p].first, times.first, 0.05);
    EXPECT_NEAR(written[p].second, times.second, 0.05);
  }
  for (const Green& a : greens)
    for (const Green& b : greens)
      if (a.number < b.number && a.barrier != b.barrier)
        EXPECT_LE(together(a, b, 100), 0.1) << "phases " << a.number << " and " << b.number << " of barriers "
                                             << a.barrier << " and " << b.barrier << " are green together";
}

// Barriers of one ring each, 66 and 28 s: 2 runs from 4.5 to 70.5 s and 8
// from 0 to 28 s, green together for 23.5 s. The import names the node;
// the export names its controller too.
TEST(UtdfConflictingGreens, BarriersOfOneRingEachLongerThanTheCycleAreNamedByTheExport) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("apart.csv")), dgm = dir.filePath(QStringLiteral("apart.Dgm")),
                out = dir.filePath(QStringLiteral("out.csv"));
  ASSERT_TRUE(utdftool::writeText(in, BarriersOfOneRingEach()));
  QString imported, exported;
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &imported)) << imported.toStdString();
  ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, out}, &exported)) << exported.toStdString();
  EXPECT_TRUE(exported.contains(QStringLiteral("\tAvenue 1 (#1): its barriers last 94.0 s in a 70.5 s cycle; phase 2 "
                                               "of barrier 1 is green for 23.5 s beside phase 8 of barrier 2.")))
      << exported.toStdString();
}
