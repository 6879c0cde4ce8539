// Signals whose two exclusive pedestrian phases run at the same time, one in
// each ring (a HOLD), with clearances of their own: the diagram keeps one of
// them on a street, and the document's own export of it, merged back through
// `dgmtool merge-utdf` (and merge-utdf-set, and File > Merge in the window),
// changes no byte of the diagram file; a second trip writes the bytes of the
// first, the kept phase with its own clearance and split.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <map>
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
  int kept;  // the pedestrian phase the import keeps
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
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nShared,1,,0,,,0,,,0,,,0,,,\r\n"
      "Phase1,1,,8,,,4,,,2,,,6,,,\r\nVolume,1,,150,,,140,,,600,,,520,,,\r\nPHF,1,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n");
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

const HoldShape kShapes[] = {
    kBetweenStreets,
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
  return faults;
}

}  // namespace holdpair

// Each shape through dgmtool: imported, exported as a combined file and as a
// 2.1 table set, each merged back into the diagram file; the merged files
// are its plain copy, byte for byte. The export imported and exported again
// writes the same bytes, the kept pedestrian phase with its clearance and
// split each time.
TEST(UtdfHoldPairMerge, TheOwnExportMergesBackUnchangedAndASecondTripWritesTheSameBytes) {
  using namespace holdpair;
  using utdftool::dgmtool;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const HoldShape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const QString work = dir.filePath(QString::fromLatin1(s.name).replace(u' ', u'-'));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                  b = work + QStringLiteral("/b.Dgm"), first = work + QStringLiteral("/first.csv"),
                  second = work + QStringLiteral("/second.csv"), set = work + QStringLiteral("/set"),
                  plain = work + QStringLiteral("/plain.Dgm");
    ASSERT_TRUE(utdftool::writeText(in, text(s)));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), a, first}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), a, set}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    for (const char* command : {"merge-utdf", "merge-utdf-set"}) {
      SCOPED_TRACE(command);
      const QString merged = work + QStringLiteral("/") + QString::fromLatin1(command) + QStringLiteral(".Dgm");
      const bool combined = QLatin1String(command) == QLatin1String("merge-utdf");
      QString mergeSaid;
      ASSERT_TRUE(dgmtool({QString::fromLatin1(command), a, combined ? first : set, merged}, &mergeSaid))
          << mergeSaid.toStdString();
      EXPECT_TRUE(testsupport::readFile(merged) == kept)
          << "the merge of the document's own export changed the diagram file: "
          << testsupport::firstDifference(kept, testsupport::readFile(merged)) << "\nthe merge said:\n"
          << mergeSaid.toStdString();
    }
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), first, b}, &said)) << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), b, second}, &said)) << said.toStdString();
    const QString one = utdftool::readText(first), two = utdftool::readText(second);
    EXPECT_EQ(one.toStdString(), two.toStdString()) << "the second export differs";
    for (const QString& written : {one, two}) {
      const QStringList faults = keptPhaseFaults(written, s);
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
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
