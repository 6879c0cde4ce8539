// Lanes of permitted phases alone that run several phases, as the other tool
// writes them: a street whose lanes run three phases one after the other
// across the start of the cycle, the offset at the start of the last; lanes
// of a side street that run two phases in one ring and a third beside the
// first (or the last) of them in the other. Taken through `dgmtool
// import-utdf` and `dgmtool utdf` twice: every phase keeps its split and
// start, the offset and its reference phase stay the file's, the second
// export is the first's text, and no phase is left out.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace permittedsequence {

using utdfcorridor::readText;
using utdfcorridor::writeText;

// Signal 1 crosses First Avenue in one ring of 100 s: 5 (0-10), 6 (10-30),
// 3 (30-40), 4 (40-60), 7 (60-80), 8 (80-100); Main Street's eastbound
// through runs 4, westbound 3, First Avenue's northbound 7, and its
// southbound lanes are permitted in `southList` (8, 5 and 6 as they run),
// or the other way round (`mainStreet`).
// The offset is the start of `referencePhase`.
// Signal 2 crosses Second Avenue in two rings of 65 s: Main Street's lefts 1
// and 5 lead its throughs 2 and 6; Second Avenue's southbound lanes are
// permitted in 3, 4 and 7, its northbound through runs 8. With the left
// leading, 7 runs beside 3 and 8 after 7; lagging, 8 runs beside 3 and 7
// after 8, beside 4.
struct Shape {
  const char* name;
  const char* southList;  // "5,6,8": PermPhase1 to 3 of First Avenue's southbound lanes
  int referencePhase;
  bool secondLags;
  // The reference is a later phase of the southbound sequence, which the
  // export names alone as the file does; the first is the through's own
  // phase, named with the opposite through's as every through reference.
  bool laterPhase;
  // The permitted lanes are Main Street's eastbound ones instead, its
  // westbound through runs 7, First Avenue runs 4 northbound, 3 southbound.
  bool mainStreet = false;
  const char* walk6 = "7";  // the walk time of phase 6
};

using utdfshape::LaneRow;
using utdfshape::Row;

QString shapeText(const Shape& k) {
  QString t = utdfshape::Network("3.5") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  const QStringList south = QString::fromLatin1(k.southList).split(QLatin1Char(','));
  //                                 NBL  NBT  NBR  SBL  SBT  SBR  EBL  EBT  EBR  WBL  WBT  WBR
  t += LaneRow("Up Node", 1, {"13", "13", "", "14", "14", "", "11", "11", "", "2", "2", ""});
  t += LaneRow("Lanes", 1, {"1", "1", "", "1", "1", "", "1", "2", "", "1", "2", ""});
  t += LaneRow("Shared", 1, {"0", "0", "", "0", "0", "", "0", "0", "", "0", "0", ""});
  if (k.mainStreet) {
    t += LaneRow("Phase1", 1, {"", "4", "", "", "3", "", "", "", "", "", "7", ""});
    t += LaneRow("PermPhase1", 1, {"4", "", "", "3", "", "", south[0], south[0], "", "7", "", ""});
    t += LaneRow("PermPhase2", 1, {"", "", "", "", "", "", south[1], south[1], "", "", "", ""});
    t += LaneRow("PermPhase3", 1, {"", "", "", "", "", "", south[2], south[2], "", "", "", ""});
  } else {
    t += LaneRow("Phase1", 1, {"", "7", "", "", "", "", "", "4", "", "", "3", ""});
    t += LaneRow("PermPhase1", 1, {"7", "", "", south[0], south[0], "", "4", "", "", "3", "", ""});
    t += LaneRow("PermPhase2", 1, {"", "", "", south[1], south[1], "", "", "", "", "", "", ""});
    t += LaneRow("PermPhase3", 1, {"", "", "", south[2], south[2], "", "", "", "", "", "", ""});
  }
  t += LaneRow("Volume", 1, {"40", "200", "", "30", "180", "", "60", "600", "", "50", "620", ""});
  t += LaneRow("PHF", 1, {"0.92", "0.92", "", "0.92", "0.92", "", "0.92", "0.92", "", "0.92", "0.92", ""});
  t += LaneRow("Up Node", 2, {"15", "15", "15", "16", "16", "", "1", "1", "", "12", "12", ""});
  t += LaneRow("Lanes", 2, {"1", "1", "1", "1", "1", "", "1", "2", "", "1", "2", ""});
  t += LaneRow("Shared", 2, {"0", "0", "", "0", "0", "", "0", "0", "", "0", "0", ""});
  t += LaneRow("Phase1", 2, {"", "8", "", "", "", "", "1", "2", "", "5", "6", ""});
  t += LaneRow("PermPhase1", 2, {"8", "", "8", "3", "3", "", "", "", "", "", "", ""});
  t += LaneRow("PermPhase2", 2, {"", "", "", "4", "4", "", "", "", "", "", "", ""});
  t += LaneRow("PermPhase3", 2, {"", "", "", "7", "7", "", "", "", "", "", "", ""});
  t += LaneRow("Volume", 2, {"40", "220", "30", "60", "150", "", "90", "640", "", "80", "610", ""});
  t += LaneRow("PHF", 2, {"0.92", "0.92", "0.92", "0.92", "0.92", "", "0.92", "0.92", "", "0.92", "0.92", ""});
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  // Signal 1's phase starts in the master cycle: the offset is where its
  // reference phase starts.
  const std::vector<double> start1 = {0, 0, 30, 40, 0, 10, 60, 80}, split1 = {0, 0, 10, 20, 10, 20, 20, 20};
  t += utdfshape::Timeplan(1, 100, start1[size_t(k.referencePhase - 1)], k.referencePhase);
  t += utdfshape::Timeplan(2, 65, 9.5, 206);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  const auto rows = [&](int id, const QStringList& brp, const std::vector<double>& start,
                        const std::vector<double>& split, double cycle, const QStringList& walk,
                        const QStringList& dontWalk) {
    QStringList maxGreen, yellow, allRed, minSplit, starts, ends;
    for (size_t p = 0; p < split.size(); ++p) {
      const bool runs = split[p] > 0;
      maxGreen << (runs ? QString::number(split[p] - 4.5, 'f', 1) : QString());
      yellow << (runs ? QStringLiteral("3.5") : QString());
      allRed << (runs ? QStringLiteral("1") : QString());
      minSplit << (runs ? QStringLiteral("9.5") : QString());
      starts << (runs ? QString::number(start[p], 'f', 1) : QString());
      ends << (runs ? QString::number(std::fmod(start[p] + split[p], cycle), 'f', 1) : QString());
    }
    t += Row("BRP", id, brp) + Row("MaxGreen", id, maxGreen) + Row("Yellow", id, yellow) + Row("AllRed", id, allRed) +
         Row("Walk", id, walk) + Row("DontWalk", id, dontWalk) + Row("MinSplit", id, minSplit) +
         Row("Start", id, starts) + Row("End", id, ends);
  };
  rows(1, {"", "", "211", "212", "121", "122", "213", "214"}, start1, split1, 100,
       {"", "", "", "", "", QString::fromLatin1(k.walk6), "", "7"}, {"", "", "", "", "", "11.5", "", "11"});
  if (k.secondLags)
    rows(2, {"111", "112", "211", "212", "121", "122", "222", "221"}, {0, 9.5, 33, 42.5, 0, 9.5, 42.5, 33},
         {9.5, 23.5, 9.5, 22.5, 9.5, 23.5, 22.5, 9.5}, 65, {"", "7", "", "", "", "7", "", ""},
         {"", "11", "", "", "", "11", "", ""});
  else
    rows(2, {"111", "112", "211", "212", "121", "122", "221", "222"}, {0, 9.5, 33, 42.5, 0, 9.5, 33, 42.5},
         {9.5, 23.5, 9.5, 22.5, 9.5, 23.5, 9.5, 22.5}, 65, {"", "7", "", "7", "", "7", "", ""},
         {"", "11", "", "11", "", "11", "", ""});
  return t + QStringLiteral("\r\n");
}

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
  t.ok = writeText(in, input) && utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &t.said) &&
         utdftool::dgmtool({QStringLiteral("utdf"), a, first}, &t.said) &&
         utdftool::dgmtool({QStringLiteral("import-utdf"), first, b}, &again) &&
         utdftool::dgmtool({QStringLiteral("utdf"), b, second}, &again);
  t.first = readText(first);
  t.second = readText(second);
  if (!t.ok) t.said += again;
  return t;
}

const Shape kShapes[] = {
    {"listed 5, 6, 8, the offset at the start of 6, the left beside 3 leading", "5,6,8", 6, false, true},
    {"listed 8, 5, 6 as they run, the offset at the start of 5, the left beside 4 lagging", "8,5,6", 5, true, true},
    {"listed 6, 8, 5, the offset at the start of 8 (the first run)", "6,8,5", 8, false, false},
    {"Main Street's eastbound lanes listed 5, 6, 8, the offset at the start of 6", "5,6,8", 6, false, true, true},
};

TEST(UtdfPermittedSequence, EveryPhaseOffsetAndReferenceKeptOverTwoTrips) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int k = 0;
  for (const Shape& s : kShapes) {
    SCOPED_TRACE(s.name);
    const QString input = shapeText(s);
    const QString work = dir.filePath(QStringLiteral("shape%1").arg(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const Trips t = trips(input, work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // Cycle, offset, every split and start of both signals; the second
    // export the first's text; every ring fits.
    const corridorcheck::Outcome o = corridorcheck::Compare(input, t.first, t.second, t.said);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString();
    EXPECT_EQ(o.controllers, 2);
    EXPECT_EQ(o.controllersKept, 2);
    // Nothing left out, nothing told of rings.
    EXPECT_FALSE(t.said.contains(QStringLiteral("left out"))) << t.said.toStdString();
    EXPECT_FALSE(t.said.contains(QStringLiteral("ring"))) << t.said.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(input);
    for (const QString* text : {&t.first, &t.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      // The reference point named as the file names it.
      for (const char* record : {"Reference Phase", "Referenced To", "Offset"})
        for (int id : {1, 2})
          if (id == 2 || s.laterPhase || QLatin1String(record) == QLatin1String("Offset"))
            EXPECT_EQ(corridorcheck::Cell(out, "Timeplans", record, id, QStringLiteral("DATA")),
                      corridorcheck::Cell(in, "Timeplans", record, id, QStringLiteral("DATA")))
                << record << " #" << id;
      // The pedestrian times of the phases run after another in sequence.
      for (const char* record : {"Walk", "DontWalk"})
        for (int p : {6, 8}) {
          const QString d = QStringLiteral("D%1").arg(p);
          EXPECT_EQ(corridorcheck::Cell(out, "Phases", record, 1, d), corridorcheck::Cell(in, "Phases", record, 1, d))
              << record << " " << d.toStdString();
        }
    }
  }
}

// A walk time longer than a phase run in sequence holds is told, with the
// signal and the phase, and the rest of the signal is kept.
TEST(UtdfPermittedSequence, AWalkTooLongForASequencePhaseIsTold) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Shape s = kShapes[0];
  s.walk6 = "500";
  const QString input = shapeText(s);
  const Trips t = trips(input, dir.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  EXPECT_TRUE(t.said.contains(
      QStringLiteral("The walk time of phase 6 at node #1 (500.0 s) is longer than a phase run in sequence holds")))
      << t.said.toStdString();
  const corridorcheck::Table out = corridorcheck::Parse(t.first);
  bool present = false;
  corridorcheck::Cell(out, "Phases", "Walk", 1, QStringLiteral("D6"), &present);
  EXPECT_FALSE(present);
  EXPECT_EQ(corridorcheck::Cell(out, "Phases", "DontWalk", 1, QStringLiteral("D6")), 11.5);
  const corridorcheck::Outcome o = corridorcheck::Compare(input, t.first, t.second, t.said);
  EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString();
}

}  // namespace permittedsequence
