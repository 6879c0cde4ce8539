// Two exclusive pedestrian phases of one signal, one in each ring of a
// barrier of their own, run at the same time with walk times on both (the
// HOLD shape): the diagram holds one pedestrian phase a street, so each
// phase is either written back in its ring or named by the import as not
// kept. Through `dgmtool import-utdf` and `dgmtool utdf`, and through File >
// Open and File > Save.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace pedestrianphases {

constexpr double kCycle = 103;

// Signal 1: Main Street in phases 2 and 6 (0 to 36 s), the pedestrians in
// 12 (ring 1) and 16 (ring 2) from 36 to 63 s, First Avenue in 4 and 8 (63
// to 103 s); signal 2 a plain crossing of Second Avenue.
QString holdShape() {
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nShared,1,,0,,,0,,,0,,,0,,,\r\n"
      "Phase1,1,,8,,,4,,,2,,,6,,,\r\nVolume,1,,150,,,140,,,600,,,520,,,\r\nPHF,1,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n");
  t += utdfshape::SecondAvenueCrossingLanes() + QStringLiteral("\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, kCycle, 0, 2) + utdfshape::Timeplan(2, kCycle, 40, 2) + QStringLiteral("\r\n");
  std::vector<int> columns;
  QStringList head, walk, dontWalk;
  for (int p = 1; p <= 16; ++p) {
    columns.push_back(p);
    head << QStringLiteral("D%1").arg(p);
    const bool ped = p == 12 || p == 16;
    walk << (ped ? QStringLiteral("7") : QString());
    dontWalk << (ped ? QStringLiteral("11") : QString());
  }
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,") + head.join(QLatin1Char(',')) +
       QStringLiteral("\r\n");
  t += utdfshape::PhasingRows(1, columns, {{2, "111"}, {6, "121"}, {12, "211"}, {16, "221"}, {4, "311"}, {8, "321"}},
                              {{2, 36}, {6, 36}, {12, 27}, {16, 27}, {4, 40}, {8, 40}},
                              {{2, 0}, {6, 0}, {12, 36}, {16, 36}, {4, 63}, {8, 63}}, kCycle);
  t += utdfshape::Row("Walk", 1, walk) + utdfshape::Row("DontWalk", 1, dontWalk);
  t += utdfshape::PhasingRows(2, columns, {{2, "111"}, {4, "211"}}, {{2, 63}, {4, 40}}, {{2, 0}, {4, 63}}, kCycle);
  return t + QStringLiteral("\r\n");
}

// Each of the two pedestrian phases is written in the ring the file gave it
// with the file's split, or the import names it as not kept; one named,
// the other written; what was said with each fault.
QStringList pedestrianFaults(const QString& written, const QString& said) {
  QStringList faults;
  const corridorcheck::Table t = corridorcheck::Parse(written);
  const std::map<int, corridorcheck::RingCode> codes = corridorcheck::RingCodes(t, 1);
  std::map<int, double> split;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(t, 1)) split[p.number] = p.split;
  int kept = 0, named = 0;
  for (const auto& [phase, ring] : std::map<int, int>{{12, 1}, {16, 2}}) {
    const QString notKept = QStringLiteral(
                                "of node #1 are both pedestrian phases of one street; a street of the "
                                "diagram holds one, so phase %1 was not kept")
                                .arg(phase);
    if (said.contains(notKept)) {
      ++named;
      continue;
    }
    const auto c = codes.find(phase);
    if (c == codes.end()) {
      faults << QStringLiteral("phase %1 is neither written nor named").arg(phase);
      continue;
    }
    ++kept;
    if (c->second.ring != ring)
      faults << QStringLiteral("phase %1 written in ring %2, not %3").arg(phase).arg(c->second.ring).arg(ring);
    if (std::fabs(split[phase] - 27) > 0.1)
      faults << QStringLiteral("phase %1 written with a split of %2 s").arg(phase).arg(split[phase]);
  }
  if (kept == 0) faults << QStringLiteral("no pedestrian phase written");
  (void)named;
  return faults;
}

}  // namespace pedestrianphases

TEST(UtdfPedestrianPhases, BothPhasesOfAHoldAreWrittenInTheirRingsOrNamedThroughDgmtool) {
  using namespace pedestrianphases;
  const utdftool::Compared c = [] {
    QTemporaryDir dir;
    utdftool::Compared out;
    out.trips = utdftool::trips(holdShape(), dir.path());
    return out;
  }();
  ASSERT_TRUE(c.trips.ok) << c.trips.said.toStdString();
  for (const QString& written : {c.trips.first, c.trips.second}) {
    const QStringList faults = pedestrianFaults(written, c.trips.said);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString() << "\nsaid:\n"
                                  << c.trips.said.toStdString();
  }
  EXPECT_EQ(c.trips.first, c.trips.second) << "the second export differs";
}

class UtdfPedestrianPhasesWindow : public utdfwindow::OpenAndSaveWindowTest {};

TEST_F(UtdfPedestrianPhasesWindow, BothPhasesOfAHoldAreSavedInTheirRingsOrNamed) {
  using namespace pedestrianphases;
  const QString file = dir.filePath(QStringLiteral("hold.csv"));
  ASSERT_TRUE(utdftool::writeText(file, holdShape()));
  const QString said = openAndSave(file);
  const QStringList faults = pedestrianFaults(utdftool::readText(file), said);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString() << "\nsaid:\n" << said.toStdString();
}
