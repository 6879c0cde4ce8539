#pragma once
// Junctions of more legs than an intersection holds, as another tool writes
// them: node 1 where Main Street (east-west) crosses First Avenue (north-
// south) and Diagonal Road comes in from the southwest (and, with six legs,
// goes on toward the northeast), signal 2 1000 ft east on Main Street
// crossing Second Avenue. The import keeps the two streets and leaves
// Diagonal Road out; the phases only its lanes run are the ones it keeps
// apart.
#include <QString>
#include <QStringList>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

#include "tests/utdf/UtdfShapeParts.h"

namespace leftoutlegshapes {

// One phase of signal 1 as the file gives it; a negative walk, don't walk,
// vehicle extension or recall is a cell left empty.
struct Phase {
  int number;
  const char* brp;
  double split, start, yellow, allRed, minSplit, minGreen;
  double walk = -1, dontWalk = -1, vehicleExtension = -1, recall = -1;
};

struct Junction {
  const char* name;
  bool sixLegs;
  double cycle, offset;  // the offset is the start of phases 2 and 6
  std::vector<Phase> phases;
  std::vector<int> leftOut;  // the phases Diagonal Road's lanes alone run
  int pedestrian = 0;        // an exclusive pedestrian phase (no lanes), 0 = none
  // One controller runs both signals (a diamond): 1 = signal 1's, its plan
  // listing signal 2; 2 = signal 2's, listing signal 1; the signal it runs
  // has no timing rows of its own, the controller's rows are signal 1's
  // phases. 0 = each signal on a controller of its own.
  int sharedController = 0;
  int controllerId() const { return sharedController == 2 ? 2 : 1; }
};

// The records of the [Phases] rows the shapes write, in order.
inline const char* const kPhaseRecords[] = {"BRP",    "MinGreen", "MaxGreen", "VehExt",   "Yellow", "AllRed",
                                            "Recall", "Walk",     "DontWalk", "MinSplit", "Start",  "End"};

inline QString junctionFile(const Junction& k) {
  QString t = utdfshape::Network("4.0") + utdfshape::NodesHead();
  t += QStringLiteral(
      "1,0,1000,1000,0,,,,,,\r\n2,0,2000,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,2700,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n15,1,1500,1500,0,,,,,,\r\n17,1,2000,300,0,,,,,,\r\n"
      "18,1,2000,1700,0,,,,,,\r\n");
  if (k.sixLegs) t += QStringLiteral("16,1,500,500,0,,,,,,\r\n");
  t += QStringLiteral("\r\n[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n");
  t += k.sixLegs ? QStringLiteral(
                       "Up ID,1,13,14,11,2,16,,,15\r\nLanes,1,2,2,4,4,2,,,2\r\n"
                       "Name,1,First Avenue,First Avenue,Main Street,Main Street,Diagonal Road,,,Diagonal Road\r\n"
                       "Distance,1,700,700,700,1000,707,,,707\r\nSpeed,1,30,30,40,40,30,,,30\r\n")
                 : QStringLiteral(
                       "Up ID,1,13,14,11,2,,,,15\r\nLanes,1,2,2,4,4,,,,2\r\n"
                       "Name,1,First Avenue,First Avenue,Main Street,Main Street,,,,Diagonal Road\r\n"
                       "Distance,1,700,700,700,1000,,,,707\r\nSpeed,1,30,30,40,40,,,,30\r\n");
  t += utdfshape::SecondAvenueLinks();
  t += QStringLiteral(
      "Up ID,15,,,,,1,,,\r\nLanes,15,,,,,2,,,\r\nName,15,,,,,Diagonal Road,,,\r\nDistance,15,,,,,707,,,\r\n"
      "Speed,15,,,,,30,,,\r\n");
  if (k.sixLegs)
    t += QStringLiteral(
        "Up ID,16,,,,,,,,1\r\nLanes,16,,,,,,,,2\r\nName,16,,,,,,,,Diagonal Road\r\nDistance,16,,,,,,,,707\r\n"
        "Speed,16,,,,,,,,30\r\n");
  t += QStringLiteral(
      "\r\n[Lanes]\r\nLane Group Data\r\n"
      "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,NEL,NET,NER,SWL,SWT,SWR,PED,HOLD\r\n");
  // Six legs: Diagonal Road's lefts lead its throughs, 9 then 10 in ring 1
  // and 11 then 12 in ring 2. Five legs: its one approach runs 3 in ring 1
  // alone, its right turn with First Avenue's southbound through (4).
  t += k.sixLegs ? QStringLiteral(
                       "Up Node,1,,13,,,14,,11,11,,2,2,,16,16,,15,15,,,\r\n"
                       "Lanes,1,,2,,,2,,1,3,,1,3,,1,1,,1,1,,,\r\n"
                       "Phase1,1,,8,,,4,,5,2,,1,6,,9,10,,11,12,,,\r\n"
                       "Volume,1,,300,,,280,,90,800,,110,760,,40,150,,50,140,,,\r\n")
                 : QStringLiteral(
                       "Up Node,1,,13,,,14,,11,11,,2,2,,,,,,15,15,,\r\n"
                       "Lanes,1,,2,,,2,,1,3,,1,3,,,,,,1,1,,\r\n"
                       "Phase1,1,,8,,,4,,5,2,,1,6,,,,,,3,4,,\r\n"
                       "Volume,1,,300,,,280,,90,800,,110,760,,,,,,150,60,,\r\n");
  // On one controller signal 2 runs Main Street's lefts as signal 1 does:
  // every phase but those of signal 1's left-out legs.
  t += k.sharedController == 0
           ? QStringLiteral(
                 "Up Node,2,,17,,,18,,,1,,,12,,,,,,,,,\r\nLanes,2,,1,,,1,,,2,,,2,,,,,,,,,\r\n"
                 "Phase1,2,,8,,,4,,,2,,,6,,,,,,,,,\r\nVolume,2,,150,,,170,,,820,,,780,,,,,,,,,\r\n\r\n")
           : QStringLiteral(
                 "Up Node,2,,17,,,18,,1,1,,12,12,,,,,,,,,\r\nLanes,2,,1,,,1,,1,2,,1,2,,,,,,,,,\r\n"
                 "Phase1,2,,8,,,4,,5,2,,1,6,,,,,,,,,\r\nVolume,2,,150,,,170,,60,820,,70,780,,,,,,,,,\r\n\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2}) {
    QString plan = utdfshape::Timeplan(id, k.cycle, k.offset, 206);
    if (k.sharedController == 0)
      t += plan;
    else if (id == k.controllerId())
      t += plan.replace(QStringLiteral("Node 1,%1,0").arg(id), QStringLiteral("Node 1,%1,%2").arg(id).arg(3 - id));
  }
  QStringList head;
  for (const Phase& p : k.phases) head << QStringLiteral("D%1").arg(p.number);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,") + head.join(QLatin1Char(',')) +
       QStringLiteral("\r\n");
  const auto inCycle = [&](double v) {
    return QString::number(std::fmod(std::fmod(v, k.cycle) + k.cycle, k.cycle), 'f', 1);
  };
  const auto given = [](double v) { return v < 0 ? QString() : QString::number(v, 'f', 1); };
  constexpr int kRows = int(std::size(kPhaseRecords));
  QStringList rows[kRows];
  for (const Phase& p : k.phases) {
    rows[0] << QString::fromLatin1(p.brp);
    rows[1] << QString::number(p.minGreen, 'f', 1);
    rows[2] << QString::number(p.split - p.yellow - p.allRed, 'f', 1);
    rows[3] << given(p.vehicleExtension);
    rows[4] << QString::number(p.yellow, 'f', 1);
    rows[5] << QString::number(p.allRed, 'f', 1);
    rows[6] << given(p.recall);
    rows[7] << given(p.walk);
    rows[8] << given(p.dontWalk);
    rows[9] << QString::number(p.minSplit, 'f', 1);
    rows[10] << inCycle(p.start);
    rows[11] << inCycle(p.start + p.split);
  }
  for (int r = 0; r < kRows; ++r) t += utdfshape::Row(kPhaseRecords[r], k.controllerId(), rows[r]);
  if (k.sharedController != 0) return t + QStringLiteral("\r\n");
  // Signal 2 under the same columns: Main Street from the offset on, Second
  // Avenue the last 30 s.
  QStringList two[kRows];
  for (const Phase& p : k.phases) {
    const bool main = p.number == 2 || p.number == 6, cross = p.number == 4 || p.number == 8;
    const double split = main ? k.cycle - 30 : 30, start = main ? k.offset : k.offset + k.cycle - 30;
    const bool runs = main || cross;
    const auto cell = [runs](const QString& v) { return runs ? v : QString(); };
    two[0] << cell(QString::fromLatin1(main ? (p.number == 2 ? "111" : "121") : (p.number == 4 ? "211" : "221")));
    two[1] << cell(QStringLiteral("5.0"));
    two[2] << cell(QString::number(split - 5, 'f', 1));
    two[3] << QString();
    two[4] << cell(QStringLiteral("4.0"));
    two[5] << cell(QStringLiteral("1.0"));
    two[6] << QString();
    two[7] << QString();
    two[8] << QString();
    two[9] << cell(QStringLiteral("10.0"));
    two[10] << cell(inCycle(start));
    two[11] << cell(inCycle(start + split));
  }
  for (int r = 0; r < kRows; ++r) t += utdfshape::Row(kPhaseRecords[r], 2, two[r]);
  return t + QStringLiteral("\r\n");
}

// Six legs on a 120 s cycle: Main Street's phases (given) in the first 52 s,
// then Diagonal Road's lefts leading its throughs, 9 then 10 in ring 1 and
// 11 then 12 in ring 2, then First Avenue's 4 and 8 from 80 s. Diagonal
// Road's phases carry walk times and actuated settings or leave those cells
// empty.
inline Junction sixLegJunction(const char* name, double offset, std::vector<Phase> mainStreet,
                               bool diagonalWalkAndActuated) {
  std::vector<Phase> diagonal = {{9, "211", 8, 52, 3.0, 1.5, 7, 3, -1, -1, 2.0, 0},
                                 {10, "212", 20, 60, 3.5, 2.0, 15, 9, 6, 9, 2.5, 2},
                                 {11, "221", 10, 52, 3.2, 1.2, 8, 4, -1, -1, 1.5, 1},
                                 {12, "222", 18, 62, 4.1, 2.2, 16, 10, 5, 8, 3.5, 0}};
  if (!diagonalWalkAndActuated)
    for (Phase& p : diagonal) p.walk = p.dontWalk = p.vehicleExtension = p.recall = -1;
  std::vector<Phase> phases = std::move(mainStreet);
  phases.insert(phases.end(), diagonal.begin(), diagonal.end());
  phases.push_back({4, "311", 40, 80, 4.0, 1.0, 18, 8});
  phases.push_back({8, "321", 40, 80, 4.0, 1.0, 18, 8});
  return Junction{name, true, 120, offset, phases, {9, 10, 11, 12}};
}

// Six legs, Diagonal Road between Main Street and First Avenue, with walk
// times and actuated settings on its phases; five legs, Diagonal Road after
// First Avenue with ring 2 idle meanwhile; five legs again, with an
// exclusive pedestrian phase numbered above 16 and given no walk times in a
// barrier of its own at the end of the cycle; five legs with one controller
// for both signals, signal 1's and then signal 2's.
inline const std::vector<Junction>& junctions() {
  // The five-leg junction's phases, alone and on a controller shared with
  // the signal east of it.
  static const std::vector<Phase> fiveLegPhases = {{1, "111", 10, 0, 3.5, 1.0, 9, 4},
                                                   {2, "112", 35, 10, 4.0, 1.5, 20, 10},
                                                   {5, "121", 10, 0, 3.5, 1.0, 9, 4},
                                                   {6, "122", 35, 10, 4.0, 1.5, 20, 10},
                                                   {4, "211", 30, 45, 4.0, 1.0, 18, 8},
                                                   {8, "221", 30, 45, 4.0, 1.0, 18, 8},
                                                   {3, "311", 25, 75, 3.3, 1.7, 12, 6, 6, 10, 2.0, 0}};
  static const std::vector<Junction> all = {
      sixLegJunction("six legs, the third street's lefts leading between the two streets", 12,
                     {{1, "111", 12, 0, 3.5, 1.0, 9, 4},
                      {2, "112", 40, 12, 4.0, 1.5, 20, 10, 7, 12, 3.0, 3},
                      {5, "121", 12, 0, 3.5, 1.0, 9, 4},
                      {6, "122", 40, 12, 4.0, 1.5, 20, 10, 7, 12, 3.0, 3}},
                     true),
      {"five legs, the fifth leg's own phase after the cross street, its right turn with the cross street",
       false,
       100,
       10,
       fiveLegPhases,
       {3}},
      {"five legs and an exclusive pedestrian phase without walk times",
       false,
       120,
       10,
       {{1, "111", 10, 0, 3.5, 1.0, 9, 4},
        {2, "112", 35, 10, 4.0, 1.5, 20, 10},
        {5, "121", 10, 0, 3.5, 1.0, 9, 4},
        {6, "122", 35, 10, 4.0, 1.5, 20, 10},
        {4, "211", 30, 45, 4.0, 1.0, 18, 8},
        {8, "221", 30, 45, 4.0, 1.0, 18, 8},
        {3, "311", 25, 75, 3.3, 1.7, 12, 6},
        {18, "411", 20, 100, 2.0, 2.0, 20, 16}},
       {3},
       18},
      {"five legs on a controller that runs the signal east of it too, the fifth leg's own phase after the cross "
       "street",
       false,
       100,
       10,
       fiveLegPhases,
       {3},
       0,
       1},
      {"five legs run by the controller of the signal east of it, the fifth leg's own phase after the cross street",
       false,
       100,
       10,
       fiveLegPhases,
       {3},
       0,
       2},
  };
  return all;
}

// A junction and the file that gives it.
struct Shaped {
  Junction junction;
  QString file;  // empty where the shape's rows were not found to change
};

// Left-out legs whose phases hold a barrier of their own, as the file
// numbers it. Six legs: Main Street's lefts run with its throughs (2 and 6,
// permitted); Diagonal Road's lefts lead its throughs, 9 then 10 in ring 1
// and 11 then 12 in ring 2, after 2 and 6, before First Avenue's barrier.
inline Shaped ownBarrierSixLegs() {
  Shaped k{sixLegJunction("six legs, the third street's phases between the two streets", 0,
                          {{2, "111", 52, 0, 4.0, 1.5, 20, 10}, {6, "121", 52, 0, 4.0, 1.5, 20, 10}}, false),
           {}};
  QString file = junctionFile(k.junction);
  const QString phasesWere = QStringLiteral("Phase1,1,,8,,,4,,5,2,,1,6,,9,10,,11,12,,,\r\n");
  if (file.contains(phasesWere))
    k.file = file.replace(phasesWere, QStringLiteral("Phase1,1,,8,,,4,,2,2,,6,6,,9,10,,11,12,,,\r\n"));
  return k;
}

// Five legs on a 100 s cycle, the offset 10 s: node 1's Up Node, Lanes,
// Phase1 and Volume rows are Lanes, the shape's own, in place of those the
// junction's file gives its five legs.
inline Shaped fiveLegsOfLanes(const char* name, std::vector<Phase> phases, std::vector<int> leftOut,
                              const QString& lanes, int sharedController = 0) {
  Shaped k{{name, false, 100, 10, std::move(phases), std::move(leftOut), 0, sharedController}, {}};
  QString file = junctionFile(k.junction);
  const QString lanesWere = QStringLiteral(
      "Up Node,1,,13,,,14,,11,11,,2,2,,,,,,15,15,,\r\nLanes,1,,2,,,2,,1,3,,1,3,,,,,,1,1,,\r\n"
      "Phase1,1,,8,,,4,,5,2,,1,6,,,,,,3,4,,\r\nVolume,1,,300,,,280,,90,800,,110,760,,,,,,150,60,,\r\n");
  if (file.contains(lanesWere)) k.file = file.replace(lanesWere, lanes);
  return k;
}

// Five legs: First Avenue southbound alone in 4 (ring 2 idle there), then
// Diagonal Road's through 3 after it and its left 7 before Main Street's
// lead left 5, both in barrier 3 (311, 321). First Avenue has no northbound
// lanes; Diagonal Road's left runs 7, its through 3.
inline Shaped ownBarrierFiveLegs() {
  return fiveLegsOfLanes(
      "five legs, a barrier of the fifth leg's phases after the cross street's one approach",
      {{1, "111", 10, 0, 3.5, 1.0, 9, 4},
       {2, "112", 35, 10, 4.0, 1.5, 20, 10},
       {5, "121", 10, 0, 3.5, 1.0, 9, 4},
       {6, "122", 35, 10, 4.0, 1.5, 20, 10},
       {4, "211", 30, 45, 4.0, 1.0, 18, 8},
       {3, "311", 25, 75, 3.3, 1.7, 12, 6},
       {7, "321", 25, 75, 3.3, 1.7, 12, 6}},
      {3, 7},
      QStringLiteral("Up Node,1,,,,,14,,11,11,,2,2,,,,,15,15,,,\r\nLanes,1,,,,,2,,1,3,,1,3,,,,,1,1,,,\r\n"
                     "Phase1,1,,,,,4,,5,2,,1,6,,,,,7,3,,,\r\n"
                     "Volume,1,,,,,280,,90,800,,110,760,,,,,120,150,,,\r\n"));
}

// Five legs whose Diagonal Road runs its one approach (its through alone,
// in `fifthLegPhase`) inside a street's barrier: the file's phases given,
// on a controller of its own or shared with the signal east of it
// (Junction::sharedController).
inline Shaped fifthLegInAStreet(const char* name, std::vector<Phase> phases, int fifthLegPhase, int sharedController) {
  return fiveLegsOfLanes(
      name, std::move(phases), {fifthLegPhase},
      QStringLiteral("Up Node,1,,13,,,14,,11,11,,2,2,,,,,,15,,,\r\nLanes,1,,2,,,2,,1,3,,1,3,,,,,,1,,,\r\n"
                     "Phase1,1,,8,,,4,,5,2,,1,6,,,,,,%1,,,\r\n"
                     "Volume,1,,300,,,280,,90,800,,110,760,,,,,,150,,,\r\n")
          .arg(fifthLegPhase),
      sharedController);
}

// Five legs, Diagonal Road's one approach (phase 12) in Main Street's
// barrier after westbound's through 6 in ring 2, both rings meeting First
// Avenue's barrier at 50 s.
inline Shaped inStreetFiveLegs(int sharedController = 0) {
  return fifthLegInAStreet(
      sharedController == 0   ? "five legs, the fifth leg's phase after the artery's through in the artery's barrier"
      : sharedController == 1 ? "five legs on a controller that runs the signal east of it too, the fifth leg's phase "
                                "after the artery's through"
                              : "five legs run by the controller of the signal east of it, the fifth leg's phase "
                                "after the artery's through",
      {{1, "111", 10, 0, 3.5, 1.0, 9, 4},
       {2, "112", 40, 10, 4.0, 1.5, 20, 10},
       {5, "121", 10, 0, 3.5, 1.0, 9, 4},
       {6, "122", 25, 10, 4.0, 1.5, 20, 10},
       {12, "123", 15, 35, 3.3, 1.7, 12, 6},
       {4, "211", 50, 50, 4.0, 1.0, 18, 8},
       {8, "221", 50, 50, 4.0, 1.0, 18, 8}},
      12, sharedController);
}

// Five legs, Diagonal Road's one approach (phase 16) in First Avenue's
// barrier after northbound's through 8 in ring 2, both rings meeting Main
// Street's barrier at the end of the cycle.
inline Shaped inCrossStreetFiveLegs(int sharedController = 0) {
  return fifthLegInAStreet(
      sharedController == 0   ? "five legs, the fifth leg's phase after the cross street's through in its barrier"
      : sharedController == 1 ? "five legs on a controller that runs the signal east of it too, the fifth leg's phase "
                                "after the cross street's through"
                              : "five legs run by the controller of the signal east of it, the fifth leg's phase "
                                "after the cross street's through",
      {{1, "111", 10, 0, 3.5, 1.0, 9, 4},
       {2, "112", 40, 10, 4.0, 1.5, 20, 10},
       {5, "121", 10, 0, 3.5, 1.0, 9, 4},
       {6, "122", 40, 10, 4.0, 1.5, 20, 10},
       {4, "211", 50, 50, 4.0, 1.0, 18, 8},
       {8, "221", 35, 50, 4.0, 1.0, 18, 8},
       {16, "222", 15, 85, 3.3, 1.7, 12, 6}},
      16, sharedController);
}

}  // namespace leftoutlegshapes
