// Signals whose two exclusive pedestrian phases run at the same time, one in
// each ring (a HOLD), with clearances of their own: the diagram keeps one of
// them on a street, and the document's own export of it, merged back through
// `dgmtool merge-utdf` (and merge-utdf-set, and File > Merge in the window),
// changes no byte of the diagram file; a second trip writes the bytes of the
// first, the kept phase with its own clearance and split, and no other phase
// green (or resting in green) while it runs.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <vector>

#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace holdpair {

constexpr double kCycle = 103;

// One phase: its BRP code, split, start, and clearance.
struct HoldPhase {
  const char* brp;
  double split, start, yellow, allRed;
};

// A HOLD shape: signal 1's phases (Main Street in 2 and 6, First Avenue in
// 4 and 8, the pedestrian pair `pedestrians`, walk 7 s and flashing don't
// walk 11 s), the network's clearance 3 s and 0.5 s; signal 2 a plain
// crossing of Second Avenue.
struct HoldShape {
  const char* name;
  std::map<int, HoldPhase> phases;
  std::vector<int> pedestrians;
  int kept;                     // the pedestrian phase the import keeps
  const char* lanes = nullptr;  // signal 1's lane group rows; none: a plain crossing
};

QString phasingRows(int id, const std::map<int, HoldPhase>& phases, const std::vector<int>& pedestrians) {
  QStringList rows[9];
  const char* names[9] = {"BRP", "MinGreen", "MaxGreen", "Yellow", "AllRed", "Walk", "DontWalk", "Start", "End"};
  const auto n = [](double v) { return QString::number(v, 'f', v == double(qint64(v)) ? 0 : 1); };
  for (int p = 1; p <= 16; ++p) {
    const auto it = phases.find(p);
    if (it == phases.end()) {
      for (QStringList& r : rows) r << QString();
      continue;
    }
    const HoldPhase& h = it->second;
    const bool ped = std::find(pedestrians.begin(), pedestrians.end(), p) != pedestrians.end();
    rows[0] << QString::fromLatin1(h.brp);
    rows[1] << QStringLiteral("4");
    rows[2] << n(h.split - h.yellow - h.allRed);
    rows[3] << n(h.yellow);
    rows[4] << n(h.allRed);
    rows[5] << (ped ? QStringLiteral("7") : QString());
    rows[6] << (ped ? QStringLiteral("11") : QString());
    rows[7] << n(std::fmod(h.start, kCycle));
    rows[8] << n(std::fmod(h.start + h.split, kCycle));
  }
  QString t;
  for (int r = 0; r < 9; ++r) t += utdfshape::Row(names[r], id, rows[r]);
  return t;
}

QString text(const HoldShape& s) {
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,3.0\r\n"
      "allRedTime,0.5\r\nWalk,7.0\r\nDontWalk,11.0\r\nHV,0.02\r\nPHF,0.92\r\nDefWidth,12\r\nDefFlow,1900\r\n"
      "vehLength,25\r\n\r\n");
  t += utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  t += s.lanes ? QString::fromLatin1(s.lanes)
               : QStringLiteral(
                     "Up Node,1,,13,,,14,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nShared,1,,0,,,0,,,0,,,0,,,\r\n"
                     "Phase1,1,,8,,,4,,,2,,,6,,,\r\nVolume,1,,150,,,140,,,600,,,520,,,\r\n"
                     "PHF,1,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n");
  t += utdfshape::SecondAvenueCrossingLanes() + QStringLiteral("\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, kCycle, 0, 2) + utdfshape::Timeplan(2, kCycle, 40, 2) + QStringLiteral("\r\n");
  QStringList head;
  for (int p = 1; p <= 16; ++p) head << QStringLiteral("D%1").arg(p);
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,") + head.join(QLatin1Char(',')) +
       QStringLiteral("\r\n");
  t += phasingRows(1, s.phases, s.pedestrians);
  t += phasingRows(2, {{2, {"111", 63, 0, 3, 0.5}}, {4, {"211", 40, 63, 3, 0.5}}}, {});
  return t + QStringLiteral("\r\n");
}

// Main Street 0-36 s, the pair 36-63 s (a barrier of its own, clearing 7 s
// and 6 s), First Avenue 63-103 s.
const HoldShape kBetweenStreets{"a pair in a barrier of its own between the streets",
                                {{2, {"111", 36, 0, 3, 0.5}},
                                 {6, {"121", 36, 0, 3, 0.5}},
                                 {12, {"211", 27, 36, 7, 6}},
                                 {16, {"221", 27, 36, 7, 6}},
                                 {4, {"311", 40, 63, 3, 0.5}},
                                 {8, {"321", 40, 63, 3, 0.5}}},
                                {12, 16},
                                12};

// Signal 1 a T: First Avenue only from the south, its left in the
// protected phase 7 (permitted in 4) beside its through in 4, nothing
// opposing; no lane runs south.
constexpr const char* kTeeWithLeftLanes =
    "Up Node,1,13,13,,,,,,11,,,2,,,\r\nLanes,1,1,1,,,,,,2,,,2,,,\r\nShared,1,0,0,,,,,,0,,,0,,,\r\n"
    "Phase1,1,7,4,,,,,,2,,,6,,,\r\nPermPhase1,1,4,,,,,,,,,,,,,\r\nVolume,1,90,150,,,,,,600,,,520,,,\r\n"
    "PHF,1,0.92,0.92,,,,,,0.92,,,0.92,,,\r\n";

const HoldShape kShapes[] = {
    kBetweenStreets,
    // The T: the avenue's left and through run together after the pair,
    // the left in ring 1 or in ring 2.
    {"a pair between the streets at a T whose avenue's left runs beside its through",
     {{2, {"111", 36, 0, 3, 0.5}},
      {6, {"121", 36, 0, 3, 0.5}},
      {12, {"211", 27, 36, 7, 6}},
      {16, {"221", 27, 36, 7, 6}},
      {7, {"311", 40, 63, 3, 0.5}},
      {4, {"321", 40, 63, 3, 0.5}}},
     {12, 16},
     12,
     kTeeWithLeftLanes},
    {"a pair between the streets at a T whose avenue's left runs in ring 2",
     {{2, {"111", 36, 0, 3, 0.5}},
      {6, {"121", 36, 0, 3, 0.5}},
      {12, {"211", 27, 36, 7, 6}},
      {16, {"221", 27, 36, 7, 6}},
      {4, {"311", 40, 63, 3, 0.5}},
      {7, {"321", 40, 63, 3, 0.5}}},
     {12, 16},
     12,
     kTeeWithLeftLanes},
    {"a pair leading the cross street at a T whose avenue's left runs beside its through",
     {{2, {"111", 36, 0, 3, 0.5}},
      {6, {"121", 36, 0, 3, 0.5}},
      {12, {"211", 27, 36, 7, 6}},
      {16, {"221", 27, 36, 7, 6}},
      {7, {"212", 40, 63, 3, 0.5}},
      {4, {"222", 40, 63, 3, 0.5}}},
     {12, 16},
     12,
     kTeeWithLeftLanes},
    // The pair first in First Avenue's barrier, before 4 and 8.
    {"a pair leading the cross street in its barrier",
     {{2, {"111", 36, 0, 3, 0.5}},
      {6, {"121", 36, 0, 3, 0.5}},
      {12, {"211", 27, 36, 7, 6}},
      {16, {"221", 27, 36, 7, 6}},
      {4, {"212", 40, 63, 3, 0.5}},
      {8, {"222", 40, 63, 3, 0.5}}},
     {12, 16},
     12},
    // The pair first in Main Street's barrier, before 2 and 6: the offset
    // (0 s, where the pair starts) names the start of the street's green.
    {"a pair leading Main Street in its barrier",
     {{12, {"111", 27, 0, 7, 6}},
      {16, {"121", 27, 0, 7, 6}},
      {2, {"112", 36, 27, 3, 0.5}},
      {6, {"122", 36, 27, 3, 0.5}},
      {4, {"211", 40, 63, 3, 0.5}},
      {8, {"221", 40, 63, 3, 0.5}}},
     {12, 16},
     12},
    // The lower number in ring 2, with a longer Main Street.
    {"a pair numbered the other way round between the streets",
     {{2, {"111", 48, 0, 3, 0.5}},
      {6, {"121", 48, 0, 3, 0.5}},
      {13, {"221", 15, 48, 7, 6}},
      {14, {"211", 15, 48, 7, 6}},
      {4, {"311", 40, 63, 3, 0.5}},
      {8, {"321", 40, 63, 3, 0.5}}},
     {13, 14},
     13},
};

// The shape at a signal two diagrams cross: First Avenue runs on north
// from signal 1 to signal 3 (crossing Third Street), so the import draws it
// as a diagram of its own and links the two instances of signal 1, whose
// timings then hold the pedestrian sequence on both approaches of a street.
QString crossedText(const HoldShape& s) {
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,3.0\r\n"
      "allRedTime,0.5\r\nWalk,7.0\r\nDontWalk,11.0\r\n\r\n"
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD\r\n"
      "1,0,1000,1000,0,,\r\n2,0,2320,1000,0,,\r\n3,0,1000,2320,0,,\r\n11,1,300,1000,0,,\r\n12,1,3020,1000,0,,\r\n"
      "13,1,1000,300,0,,\r\n15,1,2320,300,0,,\r\n16,1,2320,1700,0,,\r\n17,1,300,2320,0,,\r\n18,1,1700,2320,0,,\r\n"
      "19,1,1000,3020,0,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB\r\n"
      "Up ID,1,13,3,11,2\r\nName,1,First Avenue,First Avenue,Main Street,Main Street\r\n"
      "Distance,1,700,1320,700,1320\r\nSpeed,1,30,30,40,40\r\n"
      "Up ID,2,15,16,1,12\r\nName,2,Second Avenue,Second Avenue,Main Street,Main Street\r\n"
      "Distance,2,700,700,1320,700\r\nSpeed,2,30,30,40,40\r\n"
      "Up ID,3,1,19,17,18\r\nName,3,First Avenue,First Avenue,Third Street,Third Street\r\n"
      "Distance,3,1320,700,700,700\r\nSpeed,3,30,30,30,30\r\n"
      "Up ID,11,,,,1\r\nName,11,,,,Main Street\r\nDistance,11,,,,700\r\nSpeed,11,,,,40\r\n"
      "Up ID,12,,,2,\r\nName,12,,,Main Street,\r\nDistance,12,,,700,\r\nSpeed,12,,,40,\r\n"
      "Up ID,13,1,,,\r\nName,13,First Avenue,,,\r\nDistance,13,700,,,\r\nSpeed,13,30,,,\r\n"
      "Up ID,15,2,,,\r\nName,15,Second Avenue,,,\r\nDistance,15,700,,,\r\nSpeed,15,30,,,\r\n"
      "Up ID,16,,2,,\r\nName,16,,Second Avenue,,\r\nDistance,16,,700,,\r\nSpeed,16,,30,,\r\n"
      "Up ID,17,,,,3\r\nName,17,,,,Third Street\r\nDistance,17,,,,700\r\nSpeed,17,,,,30\r\n"
      "Up ID,18,,,3,\r\nName,18,,,Third Street,\r\nDistance,18,,,700,\r\nSpeed,18,,,30,\r\n"
      "Up ID,19,,3,,\r\nName,19,,First Avenue,,\r\nDistance,19,,700,,\r\nSpeed,19,,30,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,3,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nShared,1,,0,,,0,,,0,,,0,,,\r\n"
      "Phase1,1,,8,,,4,,,2,,,6,,,\r\nVolume,1,,150,,,140,,,600,,,520,,,\r\n"
      "Up Node,2,,15,,,16,,,1,,,12,,,\r\nLanes,2,,1,,,1,,,2,,,2,,,\r\nShared,2,,0,,,0,,,0,,,0,,,\r\n"
      "Phase1,2,,4,,,4,,,2,,,2,,,\r\nVolume,2,,150,,,140,,,600,,,520,,,\r\n"
      "Up Node,3,,1,,,19,,,17,,,18,,,\r\nLanes,3,,1,,,1,,,1,,,1,,,\r\nShared,3,,0,,,0,,,0,,,0,,,\r\n"
      "Phase1,3,,2,,,2,,,4,,,4,,,\r\nVolume,3,,150,,,140,,,300,,,300,,,\r\n\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, kCycle, 0, 2) + utdfshape::Timeplan(2, kCycle, 40, 2) +
       utdfshape::Timeplan(3, kCycle, 20, 2) + QStringLiteral("\r\n");
  QStringList head;
  for (int p = 1; p <= 16; ++p) head << QStringLiteral("D%1").arg(p);
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,") + head.join(QLatin1Char(',')) +
       QStringLiteral("\r\n");
  t += phasingRows(1, s.phases, s.pedestrians);
  t += phasingRows(2, {{2, {"111", 63, 0, 3, 0.5}}, {4, {"211", 40, 63, 3, 0.5}}}, {});
  t += phasingRows(3, {{2, {"111", 53, 0, 3, 0.5}}, {4, {"211", 50, 53, 3, 0.5}}}, {});
  return t + QStringLiteral("\r\n");
}

// Pairs at the crossed signal. A pedestrian phase of an approach the import
// does not hold it on (the default 10 of Main Street's second approach, 12
// of First Avenue's) is none of the signal's.
const HoldShape kCrossedShapes[] = {
    {"a pair 12 and 16 between the streets",
     {{2, {"111", 36, 0, 3, 0.5}},
      {6, {"121", 36, 0, 3, 0.5}},
      {12, {"211", 27, 36, 7, 6}},
      {16, {"221", 27, 36, 7, 6}},
      {4, {"311", 40, 63, 3, 0.5}},
      {8, {"321", 40, 63, 3, 0.5}}},
     {12, 16},
     12},
    {"a pair 10 and 14 between the streets",
     {{2, {"111", 36, 0, 3, 0.5}},
      {6, {"121", 36, 0, 3, 0.5}},
      {10, {"211", 27, 36, 7, 6}},
      {14, {"221", 27, 36, 7, 6}},
      {4, {"311", 40, 63, 3, 0.5}},
      {8, {"321", 40, 63, 3, 0.5}}},
     {10, 14},
     10},
    {"a pair 10 and 12 leading the avenue in its barrier",
     {{2, {"111", 36, 0, 3, 0.5}},
      {6, {"121", 36, 0, 3, 0.5}},
      {10, {"211", 27, 36, 7, 6}},
      {12, {"221", 27, 36, 7, 6}},
      {4, {"212", 40, 63, 3, 0.5}},
      {8, {"222", 40, 63, 3, 0.5}}},
     {10, 12},
     10},
    {"a pair 12 and 10 numbered the other way round, Main Street 48 s",
     {{2, {"111", 48, 0, 3, 0.5}},
      {6, {"121", 48, 0, 3, 0.5}},
      {12, {"211", 15, 48, 7, 6}},
      {10, {"221", 15, 48, 7, 6}},
      {4, {"311", 40, 63, 3, 0.5}},
      {8, {"321", 40, 63, 3, 0.5}}},
     {10, 12},
     10},
};

// Phase columns of signal id that hold a value in any record of [Phases]
// but no ring code whose barrier, ring and position are each 1 to 9 (a
// reader takes a column of times without one for a phase of no ring).
QStringList columnsWithoutRingCode(const corridorcheck::Table& t, int id) {
  QStringList faults;
  const auto s = t.cells.find(QStringLiteral("Phases"));
  if (s == t.cells.end()) return faults;
  std::set<QString> columns;
  for (const auto& [record, nodes] : s->second)
    if (const auto n = nodes.find(id); n != nodes.end())
      for (const auto& [column, cell] : n->second)
        if (column.startsWith(u'D') && !cell.trimmed().isEmpty()) columns.insert(column);
  const auto* brp = corridorcheck::Row(t, QStringLiteral("Phases"), QStringLiteral("BRP"), id);
  for (const QString& column : columns) {
    const QString code = brp && brp->count(column) ? brp->at(column).trimmed() : QString();
    const bool valid = code.size() == 3 && code[0] >= u'1' && code[0] <= u'9' && code[1] >= u'1' &&
                       code[1] <= u'9' && code[2] >= u'1' && code[2] <= u'9';
    if (!valid) faults << QStringLiteral("column %1 holds times with BRP \"%2\"").arg(column, code);
  }
  return faults;
}

// The kept pedestrian phase as the written file gives it, against the
// file's: its split and clearance; what differs.
QStringList keptPhaseFaults(const QString& written, const HoldShape& s) {
  QStringList faults;
  const corridorcheck::Table t = corridorcheck::Parse(written);
  const QString d = QStringLiteral("D%1").arg(s.kept);
  const HoldPhase& h = s.phases.at(s.kept);
  bool present = false;
  const double yellow = corridorcheck::Cell(t, "Phases", "Yellow", 1, d, &present);
  const double allRed = corridorcheck::Cell(t, "Phases", "AllRed", 1, d);
  if (!present || std::fabs(yellow - h.yellow) > 0.05 || std::fabs(allRed - h.allRed) > 0.05)
    faults << QStringLiteral("phase %1 clears %2/%3 s, not %4/%5").arg(s.kept).arg(yellow).arg(allRed).arg(h.yellow).arg(
        h.allRed);
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(t, 1))
    if (p.number == s.kept && std::fabs(p.split - h.split) > 0.05)
      faults << QStringLiteral("phase %1 has a split of %2 s, not %3").arg(s.kept).arg(p.split).arg(h.split);
  // A phase column the file writes for signal 1 has its ring and barrier.
  if (const auto* brp = corridorcheck::Row(t, QStringLiteral("Phases"), QStringLiteral("BRP"), 1))
    for (const auto& [column, code] : *brp)
      if (column.startsWith(u'D') && (code.trimmed().isEmpty() || code.trimmed().toInt() <= 0))
        faults << QStringLiteral("column %1 is written with BRP \"%2\"").arg(column, code);
  faults += columnsWithoutRingCode(t, 1);
  // An exclusive pedestrian phase: no other phase of the signal is green or
  // rests in green while it runs.
  bool keptStarts = false;
  const double pedStart = corridorcheck::Cell(t, "Phases", "Start", 1, d, &keptStarts);
  const double cycle = corridorcheck::Cell(t, "Timeplans", "Cycle Length", 1, QStringLiteral("DATA"));
  if (!keptStarts || !(cycle > 0))
    faults << QStringLiteral("phase %1 or the cycle is written without a time").arg(s.kept);
  for (int p = 1; p <= 16 && keptStarts && cycle > 0; ++p) {
    if (std::find(s.pedestrians.begin(), s.pedestrians.end(), p) != s.pedestrians.end()) continue;
    const QString c = QStringLiteral("D%1").arg(p);
    bool starts = false, ends = false;
    const double start = corridorcheck::Cell(t, "Phases", "Start", 1, c, &starts);
    const double end = corridorcheck::Cell(t, "Phases", "End", 1, c, &ends);
    if (!starts || !ends) continue;
    const auto into = [cycle](double from, double at) { return std::fmod(std::fmod(at - from, cycle) + cycle, cycle); };
    const double length = into(start, end);
    if (into(start, pedStart) < length - 0.05 || into(pedStart, start) < h.split - 0.05)
      faults << QStringLiteral("phase %1 is green from %2 to %3 s, beside pedestrian phase %4 from %5 s")
                    .arg(p)
                    .arg(start)
                    .arg(end)
                    .arg(s.kept)
                    .arg(pedStart);
  }
  return faults;
}

}  // namespace holdpair

// Each shape through dgmtool, with the approaches labelled either way:
// imported, exported as a combined file and as a 2.1 table set, each merged
// back into the diagram file; the merged files are its plain copy, byte for
// byte. The export imported and exported again
// writes the same bytes, the kept pedestrian phase with its clearance and
// split each time, no other phase green beside it.
TEST(UtdfHoldPairMerge, TheOwnExportMergesBackUnchangedAndASecondTripWritesTheSameBytes) {
  using namespace holdpair;
  using utdftool::dgmtool;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const utdftool::Labels labels : {utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal}) {
    SCOPED_TRACE(utdftool::LabelsName(labels));
    const QStringList with = utdftool::LabelSettings(labels, dir.path());
    for (const HoldShape& s : kShapes) {
      SCOPED_TRACE(s.name);
      const QString work = dir.filePath(QString::fromLatin1(utdftool::LabelsName(labels)) + QLatin1Char('-') +
                                        QString::fromLatin1(s.name).replace(u' ', u'-'));
      ASSERT_TRUE(QDir().mkpath(work));
      const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                    b = work + QStringLiteral("/b.Dgm"), first = work + QStringLiteral("/first.csv"),
                    second = work + QStringLiteral("/second.csv"), set = work + QStringLiteral("/set"),
                    plain = work + QStringLiteral("/plain.Dgm");
      ASSERT_TRUE(utdftool::writeText(in, text(s)));
      QString said;
      ASSERT_TRUE(dgmtool(QStringList{QStringLiteral("import-utdf"), in, a} + with, &said)) << said.toStdString();
      ASSERT_TRUE(dgmtool(QStringList{QStringLiteral("utdf"), a, first} + with, &said)) << said.toStdString();
      ASSERT_TRUE(dgmtool(QStringList{QStringLiteral("utdf-set"), a, set} + with, &said)) << said.toStdString();
      ASSERT_TRUE(dgmtool(QStringList{QStringLiteral("copy"), a, plain} + with, &said)) << said.toStdString();
      const QByteArray kept = testsupport::readFile(plain);
      ASSERT_FALSE(kept.isEmpty());
      for (const char* command : {"merge-utdf", "merge-utdf-set"}) {
        SCOPED_TRACE(command);
        const QString merged = work + QStringLiteral("/") + QString::fromLatin1(command) + QStringLiteral(".Dgm");
        const bool combined = QLatin1String(command) == QLatin1String("merge-utdf");
        QString mergeSaid;
        ASSERT_TRUE(
            dgmtool(QStringList{QString::fromLatin1(command), a, combined ? first : set, merged} + with, &mergeSaid))
            << mergeSaid.toStdString();
        EXPECT_TRUE(testsupport::readFile(merged) == kept)
            << "the merge of the document's own export changed the diagram file: "
            << testsupport::firstDifference(kept, testsupport::readFile(merged)) << "\nthe merge said:\n"
            << mergeSaid.toStdString();
      }
      ASSERT_TRUE(dgmtool(QStringList{QStringLiteral("import-utdf"), first, b} + with, &said)) << said.toStdString();
      ASSERT_TRUE(dgmtool(QStringList{QStringLiteral("utdf"), b, second} + with, &said)) << said.toStdString();
      const QString one = utdftool::readText(first), two = utdftool::readText(second);
      EXPECT_EQ(one.toStdString(), two.toStdString()) << "the second export differs";
      for (const QString& written : {one, two}) {
        const QStringList faults = keptPhaseFaults(written, s);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
      }
    }
  }
}

class UtdfHoldPairMergeWindow : public utdfwindow::OpenAndSaveWindowTest {};

// Through the real window: the pair between the streets opened and saved
// (the save writes the document's export over the file) and saved as a
// diagram file; that file reopened and saved, and reopened, File > Merge
// from the export with every kind of data, and saved: the saved files are
// the same bytes.
TEST_F(UtdfHoldPairMergeWindow, FileMergeOfTheOwnExportChangesNoByte) {
  using namespace holdpair;
  const QString csv = dir.filePath(QStringLiteral("hold.csv")), dgm = dir.filePath(QStringLiteral("hold.Dgm"));
  ASSERT_TRUE(utdftool::writeText(csv, text(kBetweenStreets)));
  openAndSave(csv);
  ASSERT_FALSE(utdftool::readText(csv) == text(kBetweenStreets));
  expectMergeOfOwnExportChangesNoByte(dgm, csv);
}

// The pairs at a signal two diagrams cross, through dgmtool, with the
// approaches labelled either way: the export writes every phase column of
// the signal with a ring code, the kept pedestrian phase with its own
// clearance and split; the export merged back changes no byte of the
// diagram file; imported and exported again it writes the same bytes.
TEST(UtdfHoldPairMerge, APairAtASignalTwoDiagramsCrossKeepsItsColumnsClearancesAndBytes) {
  using namespace holdpair;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const utdftool::Labels labels : {utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal}) {
    SCOPED_TRACE(utdftool::LabelsName(labels));
    const QStringList with = utdftool::LabelSettings(labels, dir.path());
    for (const HoldShape& s : kCrossedShapes) {
      SCOPED_TRACE(s.name);
      const QString work = dir.filePath(QString::fromLatin1(utdftool::LabelsName(labels)) + QLatin1Char('-') +
                                        QString::fromLatin1(s.name).replace(u' ', u'-').remove(u','));
      ASSERT_TRUE(QDir().mkpath(work));
      const utdftool::OwnExportMergeTrip t = utdftool::runOwnExportMergeTrip(work, crossedText(s), with);
      ASSERT_TRUE(t.written);
      ASSERT_TRUE(t.imported) << t.said.toStdString();
      ASSERT_TRUE(t.exported) << t.said.toStdString();
      ASSERT_TRUE(t.copied) << t.said.toStdString();
      ASSERT_TRUE(t.mergedBack) << t.mergeSaid.toStdString();
      ASSERT_FALSE(t.kept.isEmpty());
      EXPECT_TRUE(t.mergedBytes == t.kept)
          << "the merge of the document's own export changed the diagram file: "
          << testsupport::firstDifference(t.kept, t.mergedBytes) << "\nthe merge said:\n"
          << t.mergeSaid.toStdString();
      ASSERT_TRUE(t.reimported) << (t.said + t.secondSaid).toStdString();
      ASSERT_TRUE(t.reexported) << (t.said + t.secondSaid).toStdString();
      const QString one = utdftool::readText(t.first), two = utdftool::readText(t.second);
      EXPECT_EQ(one.toStdString(), two.toStdString()) << "the second export differs";
      for (const QString& written : {one, two}) {
        const QStringList faults = keptPhaseFaults(written, s);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
      }
    }
  }
}

namespace holdpair {

// The set's Timing table with a second plan listed first, "PM": signal 1
// runs Main Street through the pair's time and no pedestrian phase; the
// file's own plan becomes "AM".
QString withPlanWithoutPair(const QString& timing, const HoldShape& s) {
  QStringList lines = timing.split(QStringLiteral("\r\n"));
  if (lines.size() < 3) return timing;
  const QStringList labels = lines[1].split(QLatin1Char(','));
  QStringList am, pm;
  for (int k = 2; k < lines.size(); ++k) {
    if (!lines[k].startsWith(QStringLiteral("DEFAULT,"))) continue;
    QStringList cells = lines[k].split(QLatin1Char(','));
    cells[0] = QStringLiteral("AM");
    am << cells.join(QLatin1Char(','));
    cells[0] = QStringLiteral("PM");
    if (cells.value(1) == QStringLiteral("1")) {
      const auto at = [&labels](int p) { return int(labels.indexOf(QStringLiteral("S%1").arg(p))); };
      const double pair = s.phases.at(s.kept).split;
      for (int p : {2, 6})
        if (at(p) > 0 && at(p) < cells.size()) cells[at(p)] = QString::number(cells[at(p)].toDouble() + pair);
      for (int p : s.pedestrians)
        if (at(p) > 0 && at(p) < cells.size()) cells[at(p)].clear();
    }
    pm << cells.join(QLatin1Char(','));
  }
  return QStringList{lines[0], lines[1]}.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") +
         (pm + am).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

}  // namespace holdpair

// A document of two plans, the pair running in the second plan only, the
// first current: the combined export and the table set write every phase
// column of the signal with a ring code (a column of the pair's times with
// code 0 named no ring); the set read back and written again writes the
// same tables, and both plans read back as they were.
TEST(UtdfHoldPairMerge, APairOnlyAnotherPlanRunsIsWrittenWithItsRingCode) {
  using namespace holdpair;
  using utdftool::dgmtool;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const HoldShape& s = kBetweenStreets;
  const QString in = dir.filePath(QStringLiteral("in.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                two = dir.filePath(QStringLiteral("two.Dgm")), back = dir.filePath(QStringLiteral("back.Dgm")),
                combined = dir.filePath(QStringLiteral("combined.csv")), made = dir.filePath(QStringLiteral("made")),
                first = dir.filePath(QStringLiteral("first")), second = dir.filePath(QStringLiteral("second"));
  ASSERT_TRUE(utdftool::writeText(in, text(s)));
  QString said;
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), a, made}, &said)) << said.toStdString();
  const QString timing = made + QStringLiteral("Timing.CSV");
  ASSERT_TRUE(utdftool::writeText(timing, withPlanWithoutPair(utdftool::readText(timing), s)));
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf-set"), made, two}, &said)) << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), two, combined}, &said)) << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), two, first}, &said)) << said.toStdString();
  const QString phasing = utdftool::readText(first + QStringLiteral("Phasing.CSV"));
  ASSERT_TRUE(utdftool::readText(first + QStringLiteral("Timing.CSV")).contains(QStringLiteral("\r\nAM,1,")))
      << "the set does not write the second plan";
  for (const auto& [name, written] :
       {std::pair{"the combined file", utdftool::readText(combined)},
        std::pair{"the set's Phasing table", QStringLiteral("[Phases]\r\n") + phasing}}) {
    SCOPED_TRACE(name);
    const QStringList faults = columnsWithoutRingCode(corridorcheck::Parse(written), 1);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  }
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf-set"), first, back}, &said)) << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), back, second}, &said)) << said.toStdString();
  for (const char* table : {"Phasing.CSV", "Timing.CSV"})
    EXPECT_EQ(utdftool::readText(first + QLatin1String(table)).toStdString(),
              utdftool::readText(second + QLatin1String(table)).toStdString())
        << table << " differs on the second trip";
  // Both plans of the document read back, as the timing tables show them.
  const QString before = dir.filePath(QStringLiteral("before.txt")), after = dir.filePath(QStringLiteral("after.txt"));
  ASSERT_TRUE(dgmtool({QStringLiteral("report"), QStringLiteral("tables"), two, before, QStringLiteral("--plans"),
                       QStringLiteral("1,2")},
                      &said))
      << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("report"), QStringLiteral("tables"), back, after, QStringLiteral("--plans"),
                       QStringLiteral("1,2")},
                      &said))
      << said.toStdString();
  const QString plans = utdftool::readText(before);
  EXPECT_TRUE(plans.contains(QStringLiteral(" %1s").arg(s.phases.at(s.kept).split)))
      << "the pair's split is in no plan of the document:\n"
      << plans.toStdString();
  EXPECT_EQ(plans.toStdString(), utdftool::readText(after).toStdString());
  // The pair keeps its own clearance in the set written.
  const corridorcheck::Table t = corridorcheck::Parse(QStringLiteral("[Phases]\r\n") + phasing);
  const QString d = QStringLiteral("D%1").arg(s.kept);
  EXPECT_EQ(corridorcheck::Cell(t, "Phases", "Yellow", 1, d), 7);
  EXPECT_EQ(corridorcheck::Cell(t, "Phases", "AllRed", 1, d), 6);
}
