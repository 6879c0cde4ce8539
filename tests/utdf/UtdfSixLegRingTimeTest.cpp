// Six-leg junctions that run three streets in turn: the import keeps the
// artery and the cross street with the most lanes and leaves the third
// street's legs out, and the time the third street runs stays where the
// file runs it. Where that is between the artery and the cross street, the
// cross street starts after it, in the diagram, the offset references and
// the export, through `dgmtool import-utdf` and `dgmtool utdf` twice; where
// it runs after the cross street, as before.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <vector>

#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace sixlegringtime {

using utdfcorridor::readText;
using utdfcorridor::writeText;

using utdftool::dgmtool;

// file -> import-utdf -> utdf -> import-utdf -> utdf in a folder of its own.
struct Trips {
  QString first, second, said, failed, firstDgm;
};

Trips trips(const QString& input, const QString& dir) {
  Trips t;
  const QString in = dir + QStringLiteral("/in.csv"), a = dir + QStringLiteral("/a.Dgm"),
                b = dir + QStringLiteral("/b.Dgm"), first = dir + QStringLiteral("/first.csv"),
                second = dir + QStringLiteral("/second.csv");
  QString again;
  if (!writeText(in, input)) {
    t.failed = QStringLiteral("cannot write ") + in;
    return t;
  }
  if (!dgmtool({QStringLiteral("import-utdf"), in, a}, &t.said) ||
      !dgmtool({QStringLiteral("utdf"), a, first}, &t.said) ||
      !dgmtool({QStringLiteral("import-utdf"), first, b}, &again) ||
      !dgmtool({QStringLiteral("utdf"), b, second}, &again)) {
    t.failed = t.said + again;
    return t;
  }
  t.first = readText(first);
  t.second = readText(second);
  t.firstDgm = a;
  return t;
}

// Signal 1: Main Street east-west (three through lanes and a left-turn
// lane each way, lefts leading), First Avenue north-south (two lanes), and
// Diagonal Road northeast-southwest (one lane). Its cycle runs Main Street,
// Diagonal Road, First Avenue when thirdBetween, else Main Street, First
// Avenue, Diagonal Road. Signal 2, 1000 ft east on Main Street, crosses
// Second Avenue with two phases.
struct SixLeg {
  const char* name;
  double cycle, offset;  // the offset is the start of phases 2 and 6
  double left, through, third, cross;
  bool thirdBetween;
};

// Phase starts in the cycle.
std::map<int, double> startsOf(const SixLeg& k) {
  const auto at = [&](double v) { return std::fmod(std::fmod(v, k.cycle) + k.cycle, k.cycle); };
  const double artery = k.offset - k.left, arteryEnd = k.offset + k.through;
  const double third = k.thirdBetween ? arteryEnd : arteryEnd + k.cross;
  const double cross = k.thirdBetween ? arteryEnd + k.third : arteryEnd;
  return {{1, at(artery)}, {5, at(artery)}, {2, at(k.offset)}, {6, at(k.offset)},
          {10, at(third)}, {12, at(third)}, {4, at(cross)},    {8, at(cross)}};
}

QString sixLegFile(const SixLeg& k) {
  QString t = utdfshape::Network("4.0");
  t += QStringLiteral(
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle "
      "Speed\r\n"
      "1,0,1000,1000,0,,,,,,\r\n2,0,2000,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,2700,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n15,1,1500,1500,0,,,,,,\r\n16,1,500,500,0,,,,,,\r\n"
      "17,1,2000,300,0,,,,,,\r\n18,1,2000,1700,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,16,,,15\r\nLanes,1,2,2,4,4,1,,,1\r\n"
      "Name,1,First Avenue,First Avenue,Main Street,Main Street,Diagonal Road,,,Diagonal Road\r\n"
      "Distance,1,700,700,700,1000,707,,,707\r\nSpeed,1,30,30,40,40,30,,,30\r\n");
  t += utdfshape::SecondAvenueLinks();
  t += QStringLiteral(
      "Up ID,15,,,,,1,,,\r\nLanes,15,,,,,1,,,\r\nName,15,,,,,Diagonal Road,,,\r\nDistance,15,,,,,707,,,\r\n"
      "Speed,15,,,,,30,,,\r\n"
      "Up ID,16,,,,,,,,1\r\nLanes,16,,,,,,,,1\r\nName,16,,,,,,,,Diagonal Road\r\nDistance,16,,,,,,,,707\r\n"
      "Speed,16,,,,,,,,30\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\n"
      "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,NEL,NET,NER,SWL,SWT,SWR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,11,11,,12,12,,,16,,,15,,,\r\n"
      "Lanes,1,,2,,,2,,1,3,,1,3,,,1,,,1,,,\r\n"
      "Shared,1,,0,,,0,,0,0,,0,0,,,0,,,0,,,\r\n"
      "Phase1,1,,8,,,4,,5,2,,1,6,,,10,,,12,,,\r\n"
      "Volume,1,,300,,,280,,90,800,,110,760,,,120,,,140,,,\r\n"
      "PHF,1,,0.92,,,0.92,,0.92,0.92,,0.92,0.92,,,0.92,,,0.92,,,\r\n"
      "Up Node,2,,17,,,18,,,1,,,12,,,,,,,,,\r\n"
      "Lanes,2,,1,,,1,,,2,,,2,,,,,,,,,\r\n"
      "Shared,2,,0,,,0,,,0,,,0,,,,,,,,,\r\n"
      "Phase1,2,,8,,,4,,,2,,,6,,,,,,,,,\r\n"
      "Volume,2,,150,,,170,,,820,,,780,,,,,,,,,\r\n"
      "PHF,2,,0.92,,,0.92,,,0.92,,,0.92,,,,,,,,,\r\n\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, k.cycle, k.offset, 206);
  t += QStringLiteral("\r\n");
  // Barrier 1 Main Street, barrier 2 Diagonal Road, barrier 3 First Avenue.
  const std::map<int, double> split{{1, k.left},   {2, k.through}, {5, k.left},   {6, k.through},
                                    {10, k.third}, {12, k.third},  {4, k.cross},  {8, k.cross}};
  const std::map<int, QString> brp{{1, "111"},  {2, "112"},  {5, "121"}, {6, "122"},
                                   {10, "211"}, {12, "221"}, {4, "311"}, {8, "321"}};
  const std::vector<int> columns = {1, 2, 4, 5, 6, 8, 10, 12};
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D8,D10,D12\r\n");
  t += utdfshape::PhasingRows(1, columns, brp, split, startsOf(k), k.cycle);
  // Signal 2: Main Street from the offset on, Second Avenue the last 30 s.
  const double main = k.cycle - 30, crossAt = k.offset + k.cycle - 30;
  t += utdfshape::PhasingRows(2, columns, {{2, "111"}, {4, "211"}, {6, "121"}, {8, "221"}},
                              {{2, main}, {4, 30}, {6, main}, {8, 30}},
                              {{2, k.offset}, {4, crossAt}, {6, k.offset}, {8, crossAt}}, k.cycle);
  return t + QStringLiteral("\r\n");
}

// The start of each of the given phases of a controller in the file and in
// an export, where they differ by more than 0.1 s (modulo the cycle).
QStringList startsOff(const corridorcheck::Table& file, const corridorcheck::Table& out, int id,
                      const std::vector<int>& phases) {
  QStringList off;
  const double cycle = corridorcheck::Cell(file, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
  std::map<int, corridorcheck::PhaseTime> written;
  for (const auto& p : corridorcheck::Phases(out, id)) written[p.number] = p;
  for (int p : phases) {
    bool has = false;
    const double want = corridorcheck::Cell(file, "Phases", "Start", id, QStringLiteral("D%1").arg(p), &has);
    if (!has) continue;
    const auto w = written.find(p);
    if (w == written.end() || !w->second.hasStart) {
      off << QStringLiteral("#%1 phase %2: not written").arg(id).arg(p);
      continue;
    }
    if (corridorcheck::Circular(want, w->second.start, cycle) > 0.1)
      off << QStringLiteral("#%1 phase %2: starts at %3, written at %4").arg(id).arg(p).arg(want).arg(w->second.start);
  }
  return off;
}

// The third street between the artery and the cross street (the shape that
// came out with the cross street early by the third street's time) and
// after the cross street (as before): every kept phase's split and start,
// the offset and the cycle as the file has them, both exports the same text,
// and the saved document opened and saved again byte for byte the same.
TEST(UtdfSixLegRingTime, TheThirdStreetsTimeStaysWhereTheFileRunsIt) {
  const SixLeg shapes[] = {
      {"third street between the artery and the cross street", 100, 12, 10, 35, 25, 30, true},
      {"third street between, 120 s, offset past the cross street", 120, 93.5, 12, 44.5, 31, 32.5, true},
      {"third street after the cross street", 100, 12, 10, 35, 25, 30, false},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const SixLeg& k : shapes) {
    SCOPED_TRACE(k.name);
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = sixLegFile(k);
    const Trips t = trips(input, work);
    ASSERT_TRUE(t.failed.isEmpty()) << t.failed.toStdString();
    // The import names Diagonal Road's legs and its phases as left out.
    ASSERT_TRUE(t.said.contains(QStringLiteral("Node #1: the northeast leg (Diagonal Road), the southwest leg "
                                               "(Diagonal Road), with phases 10, 12.")))
        << t.said.toStdString();
    const corridorcheck::Outcome o = corridorcheck::Compare(input, t.first, t.second, t.said);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString() << "\n"
                                    << t.said.toStdString();
    const corridorcheck::Table file = corridorcheck::Parse(input);
    for (const QString* text : {&t.first, &t.second}) {
      const QStringList off = startsOff(file, corridorcheck::Parse(*text), 1, {1, 2, 4, 5, 6, 8});
      EXPECT_TRUE(off.isEmpty()) << off.join(QStringLiteral("\n")).toStdString();
    }
    // Opened and saved, then opened and saved again: the same bytes, and the
    // export of the saved copy the same text.
    const QString b = work + QStringLiteral("/saved.Dgm"), c = work + QStringLiteral("/again.Dgm"),
                  csv = work + QStringLiteral("/saved.csv");
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("copy"), t.firstDgm, b}, &said) &&
                dgmtool({QStringLiteral("copy"), b, c}, &said) && dgmtool({QStringLiteral("utdf"), c, csv}, &said))
        << said.toStdString();
    const QByteArray saved = testsupport::readFile(b);
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_TRUE(saved == testsupport::readFile(c));
    EXPECT_TRUE(readText(csv) == t.first);
  }
}

// us60: nodes #1 and #6 run their third street (McDowell Rd, Indian School)
// between Grand Ave and the cross street; #2 and #4 run theirs after it.
// Every kept phase of the four starts where the file starts it, in both
// exports.
TEST(UtdfSixLegRingTime, Us60SixLegJunctionsKeepTheirPhaseStarts) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString input = readText(utdfcorridor::Path("us60-mcdowell-l101-sat.csv"));
  ASSERT_FALSE(input.isEmpty());
  const Trips t = trips(input, dir.path());
  ASSERT_TRUE(t.failed.isEmpty()) << t.failed.toStdString();
  const corridorcheck::Table file = corridorcheck::Parse(input);
  const corridorcheck::LeftOut leftOut = corridorcheck::LegsLeftOut(t.said);
  for (int id : {1, 6, 2, 4}) {
    SCOPED_TRACE("#" + std::to_string(id));
    std::vector<int> kept;
    for (const auto& p : corridorcheck::Phases(file, id))
      if (!leftOut.phases.count(id) || !leftOut.phases.at(id).count(p.number)) kept.push_back(p.number);
    ASSERT_GE(kept.size(), 4u);
    for (const QString* text : {&t.first, &t.second}) {
      const QStringList off = startsOff(file, corridorcheck::Parse(*text), id, kept);
      EXPECT_TRUE(off.isEmpty()) << off.join(QStringLiteral("\n")).toStdString();
    }
  }
}

}  // namespace sixlegringtime
