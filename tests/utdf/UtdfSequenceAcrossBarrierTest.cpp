// Lanes that run several phases one after the other across a barrier keep
// each phase's own split and start through `dgmtool import-utdf` and
// `dgmtool utdf`, twice, whatever order the file lists those phases in.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace sequenceacrossbarrier {

using utdftool::readText;
using utdftool::trips;
using utdftool::Trips;
using utdftool::writeText;

// Signal #1 on an east-west street, one ring of four phases in a 100 s
// cycle: 2 (0-20 s) and 1 (20-60 s) in the first barrier, 4 (60-75 s) and
// 3 (75-100 s) in the second. The eastbound left runs alone in 2. The
// eastbound through runs 2, 1 and then 4 without a stop, across the barrier;
// the westbound through runs 1 then 4; the cross street runs 3. ebtList is
// the order the file lists the eastbound through's phases in. Signal #2
// east of it (the street in 2, its cross street in 4) makes the artery.
QString singleRing(const QString& ebtList) {
  const QStringList ebt = ebtList.split(u',');
  QString t = utdfshape::Network("4.0") + utdfshape::NodesHead() + QStringLiteral(
      "1,0,1000,1000,0,,,,,,\r\n2,0,1700,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,2400,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n15,1,1700,300,0,,,,,,\r\n16,1,1700,1700,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,,,,\r\nLanes,1,1,1,3,2,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,1,700,700,700,700,,,,\r\nSpeed,1,35,35,45,45,,,,\r\n"
      "Up ID,2,15,16,1,12,,,,\r\nLanes,2,1,1,2,2,,,,\r\n"
      "Name,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,2,700,700,700,700,,,,\r\nSpeed,2,35,35,45,45,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,45,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,45,,,,,\r\n"
      "Up ID,13,,1,,,,,,\r\nName,13,,First Avenue,,,,,,\r\nDistance,13,,700,,,,,,\r\nSpeed,13,,35,,,,,,\r\n"
      "Up ID,14,1,,,,,,,\r\nName,14,First Avenue,,,,,,,\r\nDistance,14,700,,,,,,,\r\nSpeed,14,35,,,,,,,\r\n"
      "Up ID,15,,2,,,,,,\r\nName,15,,Second Avenue,,,,,,\r\nDistance,15,,700,,,,,,\r\nSpeed,15,,35,,,,,,\r\n"
      "Up ID,16,2,,,,,,,\r\nName,16,Second Avenue,,,,,,,\r\nDistance,16,700,,,,,,,\r\nSpeed,16,35,,,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,11,11,,,2,,,\r\n"
      "Lanes,1,,1,,,1,,1,2,,,2,,,\r\n"
      "Shared,1,,0,,,0,,0,0,,,0,,,\r\n");
  t += QStringLiteral("Phase1,1,,3,,,3,,2,%1,,,1,,,\r\n").arg(ebt.value(0));
  t += QStringLiteral("Phase2,1,,,,,,,,%1,,,4,,,\r\n").arg(ebt.value(1));
  t += QStringLiteral("Phase3,1,,,,,,,,%1,,,,,,\r\n").arg(ebt.value(2));
  t += QStringLiteral(
      "Volume,1,,180,,,160,,120,620,,,540,,,\r\n"
      "PHF,1,,0.92,,,0.92,,0.92,0.92,,,0.92,,,\r\n");
  t += utdfshape::SecondAvenueCrossingLanes();
  t += QStringLiteral(
      "\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n"
      "Control Type,1,0\r\nCycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,0\r\nReference Phase,1,2\r\n"
      "Offset,1,0.0\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,0\r\n"
      "Control Type,2,0\r\nCycle Length,2,100.0\r\nLock Timings,2,0\r\nReferenced To,2,0\r\nReference Phase,2,2\r\n"
      "Offset,2,30.0\r\nMaster,2,0\r\nYield,2,0\r\nNode 0,2,2\r\nNode 1,2,0\r\n\r\n"
      "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n"
      "BRP,1,112,111,212,211\r\nMaxGreen,1,35,15,20,10\r\nYellow,1,4,4,4,4\r\nAllRed,1,1,1,1,1\r\n"
      "MinSplit,1,10,10,10,10\r\nStart,1,20,0,75,60\r\nEnd,1,60,20,0,75\r\n"
      "BRP,2,,111,,211\r\nMaxGreen,2,,55,,35\r\nYellow,2,,4,,4\r\nAllRed,2,,1,,1\r\n"
      "MinSplit,2,,10,,10\r\nStart,2,,30,,90\r\nEnd,2,,90,,30\r\n\r\n");
  return t;
}

// Each phase of the file with its split and start (0.1 s, modulo the cycle)
// in an export.
QStringList phaseFaults(const corridorcheck::Table& in, const corridorcheck::Table& out, int controller) {
  QStringList faults;
  const double cycle = corridorcheck::Cell(in, "Timeplans", "Cycle Length", controller, QStringLiteral("DATA"));
  const std::vector<corridorcheck::PhaseTime> a = corridorcheck::Phases(in, controller),
                                              b = corridorcheck::Phases(out, controller);
  for (const corridorcheck::PhaseTime& x : a) {
    const auto y = std::find_if(b.begin(), b.end(), [&](const auto& v) { return v.number == x.number; });
    if (y == b.end()) {
      faults << QStringLiteral("phase %1 not written").arg(x.number);
      continue;
    }
    if (std::fabs(y->split - x.split) > 0.1 + 1e-6)
      faults << QStringLiteral("phase %1 split %2 written as %3").arg(x.number).arg(x.split).arg(y->split);
    if (corridorcheck::Circular(y->start, x.start, cycle) > 0.1 + 1e-6)
      faults << QStringLiteral("phase %1 start %2 written as %3").arg(x.number).arg(x.start).arg(y->start);
  }
  return faults;
}

// The BRP codes of a controller's phases in an export, by phase.
std::map<int, int> ringCodes(const corridorcheck::Table& t, int controller) {
  std::map<int, int> out;
  for (int p = 1; p <= 4; ++p) {
    bool present = false;
    const int code = int(corridorcheck::Cell(t, "Phases", "BRP", controller, QStringLiteral("D%1").arg(p), &present));
    if (present) out[p] = code;
  }
  return out;
}

// Listed in the order they run, and in orders that are not: each phase
// keeps its split and start in both exports, the rings are whole, phase 4
// stays beyond the barrier the through runs on across (211, with 3 after it
// at 212), and the second export is the first.
TEST(UtdfSequenceAcrossBarrier, EachPhaseOfTheSequenceKeepsItsSplitAndStart) {
  for (const char* listed : {"2,1,4", "1,2,4", "4,1,2", "1,4,2"}) {
    SCOPED_TRACE(listed);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = singleRing(QString::fromLatin1(listed));
    const Trips t = trips(input, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(input);
    for (const QString* text : {&t.first, &t.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      ASSERT_EQ(corridorcheck::Controllers(out), (std::vector<int>{1, 2}));
      for (int id : {1, 2}) {
        const QStringList faults = phaseFaults(in, out, id);
        EXPECT_TRUE(faults.isEmpty()) << "#" << id << ": " << faults.join(QStringLiteral("\n")).toStdString() << "\n"
                                      << t.said.toStdString();
        EXPECT_TRUE(corridorcheck::RingFaults(out, id).isEmpty())
            << corridorcheck::RingFaults(out, id).join(QStringLiteral("\n")).toStdString();
      }
      EXPECT_EQ(ringCodes(out, 1), (std::map<int, int>{{1, 112}, {2, 111}, {3, 212}, {4, 211}}));
      EXPECT_EQ(ringCodes(out, 2), (std::map<int, int>{{2, 111}, {4, 211}}));
    }
    EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  }
}

}  // namespace sequenceacrossbarrier
