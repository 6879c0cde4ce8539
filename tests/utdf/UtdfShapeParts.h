#pragma once
// Sections the small UTDF files of the shape tests share, as the other tool
// writes them: the network settings, and signals 1 and 2 on Main Street
// (1320 ft apart) with the external nodes 11 to 16 of Main Street, First
// Avenue (through 1) and Second Avenue (through 2); two signals with a side
// street from the south on the first and one ring; and the links of a signal
// 1000 ft east of a wide junction; a diamond interchange of two signals and
// the timings of its one controller.
#include <QString>
#include <QStringList>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace utdfshape {

// The network settings with the yellow time given ("3.5").
inline QString Network(const char* yellow) {
  return QStringLiteral(
             "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,") +
         QLatin1String(yellow) +
         QStringLiteral(
             "\r\nallRedTime,1.0\r\nWalk,7.0\r\nDontWalk,11.0\r\nHV,0.02\r\nPHF,0.92\r\nDefWidth,12\r\nDefFlow,1900\r\n"
             "vehLength,25\r\n\r\n");
}

// The head of the node section, its rows to follow.
inline QString NodesHead() {
  return QStringLiteral(
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle "
      "Speed\r\n");
}

// The nodes: the two signals and the six external nodes.
inline QString TwoSignalNodes() {
  return NodesHead() + QStringLiteral(
      "1,0,1000,1000,0,,,,,,\r\n2,0,2320,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,3020,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n15,1,2320,300,0,,,,,,\r\n16,1,2320,1700,0,,,,,,\r\n\r\n");
}

// The links of the external nodes 11 to 16 into the signals, ending the
// section.
inline QString ExternalLinks() {
  return QStringLiteral(
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,40,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,40,,,,,\r\n"
      "Up ID,13,1,,,,,,,\r\nName,13,First Avenue,,,,,,,\r\nDistance,13,700,,,,,,,\r\nSpeed,13,30,,,,,,,\r\n"
      "Up ID,14,,1,,,,,,\r\nName,14,,First Avenue,,,,,,\r\nDistance,14,,700,,,,,,\r\nSpeed,14,,30,,,,,,\r\n"
      "Up ID,15,2,,,,,,,\r\nName,15,Second Avenue,,,,,,,\r\nDistance,15,700,,,,,,,\r\nSpeed,15,30,,,,,,,\r\n"
      "Up ID,16,,2,,,,,,\r\nName,16,,Second Avenue,,,,,,\r\nDistance,16,,700,,,,,,\r\nSpeed,16,,30,,,,,,\r\n\r\n");
}

// The timing plan of signal id on its own controller, referenced to the
// start of its reference phase (206: 2 and 6).
inline QString Timeplan(int id, double cycle, double offset, int referencePhase) {
  return QStringLiteral(
             "Control Type,%1,0\r\nCycle Length,%1,%2\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\n"
             "Reference Phase,%1,%4\r\nOffset,%1,%3\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
      .arg(id)
      .arg(QString::number(cycle, 'f', 1), QString::number(offset, 'f', 1))
      .arg(referencePhase);
}

// Their links, named: Main Street at 40 mph, the avenues at 30; each
// signal's links with the lane counts NB,SB,EB,WB given ("2,2,3,3"), none
// without.
inline QString TwoSignalLinks(const char* lanes = nullptr) {
  const auto lanesRow = [lanes](int id) {
    return lanes ? QStringLiteral("Lanes,%1,%2,,,,\r\n").arg(id).arg(QLatin1String(lanes)) : QString();
  };
  return QStringLiteral(
             "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\nUp ID,1,13,14,11,2,,,,\r\n") +
         lanesRow(1) +
         QStringLiteral(
             "Name,1,First Avenue,First Avenue,Main Street,Main Street,,,,\r\n"
             "Distance,1,700,700,700,1320,,,,\r\nSpeed,1,30,30,40,40,,,,\r\nUp ID,2,15,16,1,12,,,,\r\n") +
         lanesRow(2) +
         QStringLiteral(
             "Name,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
             "Distance,2,700,700,1320,700,,,,\r\nSpeed,2,30,30,40,40,,,,\r\n") +
         ExternalLinks();
}

// A row of a section: the record's name, the signal and its cells.
inline QString Row(const char* record, int id, const QStringList& cells) {
  return QString::fromLatin1(record) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
         QStringLiteral("\r\n");
}

// A row of the lane groups: the cells NBL to WBR, PED and HOLD left empty.
inline QString LaneRow(const char* record, int id, const QStringList& cells) {
  return Row(record, id, cells + QStringList{QString(), QString()});
}

// Signal 2's lane groups, a lane each way on Second Avenue in phase 4 and
// two on Main Street in 2, with their volumes; the section's rows go on.
// Second Avenue's lanes have the Shared value given.
inline QString SecondAvenueCrossingLanes(const char* avenueShared = "0") {
  return QStringLiteral(
             "Up Node,2,,15,,,16,,,1,,,12,,,\r\nLanes,2,,1,,,1,,,2,,,2,,,\r\nShared,2,,%1,,,%1,,,0,,,0,,,\r\n"
             "Phase1,2,,4,,,4,,,2,,,2,,,\r\nVolume,2,,150,,,140,,,600,,,520,,,\r\n"
             "PHF,2,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n")
      .arg(QLatin1String(avenueShared));
}

// Signal 1 with Cedar Lane in from the south and signal 2 crossing Elm
// Street, 1320 ft east on Main Street: the nodes and links with lane counts
// and travel times, up to the header of the lane groups.
inline QString SideStreetNodesAndLinks() {
  return QStringLiteral(
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle "
      "Speed\r\n"
      "1,0,1000,1000,0,,,,,,\r\n2,0,2320,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,3020,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n15,1,2320,300,0,,,,,,\r\n16,1,2320,1700,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,,11,2,,,,\r\nLanes,1,2,,2,2,,,,\r\nName,1,Cedar Lane,,Main Street,Main Street,,,,\r\n"
      "Distance,1,700,,700,1320,,,,\r\nSpeed,1,30,,40,40,,,,\r\nTime,1,15.9,,11.9,22.5,,,,\r\n"
      "Up ID,2,15,16,1,12,,,,\r\nLanes,2,1,1,2,2,,,,\r\nName,2,Elm Street,Elm Street,Main Street,Main Street,,,,\r\n"
      "Distance,2,700,700,1320,700,,,,\r\nSpeed,2,30,30,40,40,,,,\r\nTime,2,15.9,15.9,22.5,11.9,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,40,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,40,,,,,\r\n"
      "Up ID,13,,1,,,,,,\r\nName,13,,Cedar Lane,,,,,,\r\nDistance,13,,700,,,,,,\r\nSpeed,13,,30,,,,,,\r\n"
      "Up ID,15,,2,,,,,,\r\nName,15,,Elm Street,,,,,,\r\nDistance,15,,700,,,,,,\r\nSpeed,15,,30,,,,,,\r\n"
      "Up ID,16,2,,,,,,,\r\nName,16,Elm Street,,,,,,,\r\nDistance,16,700,,,,,,,\r\nSpeed,16,30,,,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
}

// The lane groups of the two signals of SideStreetNodesAndLinks(), ending
// the section; `phaseRows` are signal 1's Phase and PermPhase rows. Signal 2
// is a plain crossing of phases 2 and 4.
inline QString SideStreetLanes(const QString& phaseRows) {
  return QStringLiteral("Up Node,1,13,,13,,,,,11,,2,2,,,\r\nLanes,1,1,,1,,,,,2,,1,2,,,\r\n"
                        "Shared,1,,,,,,,,0,,0,0,,,\r\n") +
         phaseRows +
         QStringLiteral("Volume,1,120,,90,,,,,640,,70,710,,,\r\nPHF,1,0.92,,0.92,,,,,0.92,,0.92,0.92,,,\r\n"
                        "Up Node,2,,15,,,16,,,1,,,12,,,\r\nLanes,2,,1,,,1,,,2,,,2,,,\r\nShared,2,,3,,,3,,,3,,,3,,,\r\n"
                        "Phase1,2,,4,,,4,,,2,,,2,,,\r\nVolume,2,,210,,,190,,,700,,,720,,,\r\n"
                        "PHF,2,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n\r\n");
}

// The seven phasing rows of signal `id`, a cell per phase of `columns` (the
// header's D columns): for a phase `split` holds, its BRP, the split less 4 s
// yellow and 1 s all-red, a 10 s minimum split, its start in the cycle and
// its end; empty cells for the others.
inline QString PhasingRows(int id, const std::vector<int>& columns, const std::map<int, QString>& brp,
                           const std::map<int, double>& split, const std::map<int, double>& start, double cycle) {
  const auto inCycle = [cycle](double v) {
    return QString::number(std::fmod(std::fmod(v, cycle) + cycle, cycle), 'f', 1);
  };
  const char* names[7] = {"BRP", "MaxGreen", "Yellow", "AllRed", "MinSplit", "Start", "End"};
  QStringList rows[7];
  for (int p : columns) {
    const auto s = split.find(p);
    if (s == split.end()) {
      for (QStringList& row : rows) row << QString();
      continue;
    }
    rows[0] << brp.at(p);
    rows[1] << QString::number(s->second - 5, 'f', 1);
    rows[2] << QStringLiteral("4");
    rows[3] << QStringLiteral("1");
    rows[4] << QStringLiteral("10");
    rows[5] << inCycle(start.at(p));
    rows[6] << inCycle(start.at(p) + s->second);
  }
  QString t;
  for (int r = 0; r < 7; ++r) t += Row(names[r], id, rows[r]);
  return t;
}

// The phasing rows of a one-ring signal under the header D1..D`columns`:
// `phases` run in order with their `splits`, the offset is the start of
// phase 2; phase 4 is barrier 2, the others barrier 1.
inline QString RingPhasingRows(int id, const std::vector<int>& phases, const std::vector<double>& splits,
                               double cycle, double offset, int columns) {
  std::map<int, QString> brp;
  std::map<int, double> split, start;
  double at = offset;
  for (size_t i = 0; i < phases.size() && phases[i] != 2; ++i) at -= splits[i];
  int position = 0;
  for (size_t i = 0; i < phases.size(); ++i) {
    brp[phases[i]] = QString::number(phases[i] == 4 ? 211 : 111 + position++);
    split[phases[i]] = splits[i];
    start[phases[i]] = at;
    at += splits[i];
  }
  std::vector<int> all;
  for (int p = 1; p <= columns; ++p) all.push_back(p);
  return PhasingRows(id, all, brp, split, start, cycle);
}

// Of a junction at node 1 with signal 2 1000 ft east on Main Street crossing
// Second Avenue: signal 2's links and those of the external nodes 17, 18
// (Second Avenue), 11, 12 (Main Street), 13 and 14 (First Avenue), with lane
// counts. The links of the junction's further legs follow them.
inline QString SecondAvenueLinks() {
  return QStringLiteral(
      "Up ID,2,17,18,1,12,,,,\r\nLanes,2,1,1,4,2,,,,\r\n"
      "Name,2,Second Avenue,Second Avenue,Main Street,Main Street,,,,\r\n"
      "Distance,2,700,700,1000,700,,,,\r\nSpeed,2,30,30,40,40,,,,\r\n"
      "Up ID,17,,2,,,,,,\r\nLanes,17,,1,,,,,,\r\nName,17,,Second Avenue,,,,,,\r\nDistance,17,,700,,,,,,\r\n"
      "Speed,17,,30,,,,,,\r\n"
      "Up ID,18,2,,,,,,,\r\nLanes,18,1,,,,,,,\r\nName,18,Second Avenue,,,,,,,\r\nDistance,18,700,,,,,,,\r\n"
      "Speed,18,30,,,,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nLanes,11,,,,4,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\n"
      "Speed,11,,,,40,,,,\r\n"
      "Up ID,12,,,2,,,,,\r\nLanes,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\n"
      "Speed,12,,,40,,,,,\r\n"
      "Up ID,13,,1,,,,,,\r\nLanes,13,,2,,,,,,\r\nName,13,,First Avenue,,,,,,\r\nDistance,13,,700,,,,,,\r\n"
      "Speed,13,,30,,,,,,\r\n"
      "Up ID,14,1,,,,,,,\r\nLanes,14,2,,,,,,,\r\nName,14,First Avenue,,,,,,,\r\nDistance,14,700,,,,,,,\r\n"
      "Speed,14,30,,,,,,,\r\n");
}

// A diamond interchange on Mesa Road: the western signal 21 with a ramp
// from the north (phase 4), the eastern signal 22 with one from the south
// (phase 3), and the external nodes 31 to 36; its nodes, links and lanes.
// leadLefts: the western node's eastbound left runs phase 5 as the eastern
// node's does, and the eastern node's westbound left leads its eastbound
// through in phase 1.
inline QString DiamondNodesLinksLanes(bool leadLefts = false) {
  QString t = QStringLiteral(
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,Circle "
      "Speed\r\n"
      "21,0,4000,2000,0,,,,,,\r\n22,0,4600,2000,0,,,,,,\r\n31,1,3100,2000,0,,,,,,\r\n32,1,5500,2000,0,,,,,,\r\n"
      "33,1,4000,2600,0,,,,,,\r\n34,1,4000,1400,0,,,,,,\r\n35,1,4600,2600,0,,,,,,\r\n36,1,4600,1400,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB\r\n"
      "Up ID,21,34,33,31,22\r\nLanes,21,0,3,2,3\r\nName,21,Sand Ramp,Sand Ramp,Mesa Road,Mesa Road\r\n"
      "Distance,21,600,600,900,600\r\nSpeed,21,30,30,35,35\r\n"
      "Up ID,22,36,35,21,32\r\nLanes,22,3,0,3,2\r\nName,22,Rock Ramp,Rock Ramp,Mesa Road,Mesa Road\r\n"
      "Distance,22,600,600,600,900\r\nSpeed,22,30,30,35,35\r\n"
      "Up ID,31,,,,21\r\nName,31,,,,Mesa Road\r\nDistance,31,,,,900\r\nSpeed,31,,,,35\r\n"
      "Up ID,32,,,22,\r\nName,32,,,Mesa Road,\r\nDistance,32,,,900,\r\nSpeed,32,,,35,\r\n"
      "Up ID,33,,21,,\r\nName,33,,Sand Ramp,,\r\nDistance,33,,600,,\r\nSpeed,33,,30,,\r\n"
      "Up ID,34,21,,,\r\nName,34,Sand Ramp,,,\r\nDistance,34,600,,,\r\nSpeed,34,30,,,\r\n"
      "Up ID,35,,22,,\r\nName,35,,Rock Ramp,,\r\nDistance,35,,600,,\r\nSpeed,35,,30,,\r\n"
      "Up ID,36,22,,,\r\nName,36,Rock Ramp,,,\r\nDistance,36,600,,,\r\nSpeed,36,30,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      // The western node: the off-ramp from the north in 4, the eastbound
      // through in 2, the westbound left in 3 and its through in 3 and 6.
      "Up Node,21,,,,33,33,33,%1,31,31,22,22,,,\r\n"
      "Lanes,21,,,,1,1,1,%2,2,1,1,2,,,\r\n"
      "Shared,21,,,,0,0,,%3,0,,0,0,,,\r\n"
      "Phase1,21,,,,4,4,,%7,2,,3,3,,,\r\n"
      "Phase2,21,,,,,,,,,,,6,,,\r\n"
      "PermPhase1,21,,,,,,4,,,2,,,,,\r\n"
      "Volume,21,,,,210,90,240,%4,560,310,260,980,,,\r\n"
      "PHF,21,,,,0.92,0.92,0.92,%5,0.92,0.92,0.92,0.92,,,\r\n"
      // The eastern node: the off-ramp from the south in 3, the eastbound
      // left in 5, the eastbound through in 2 and 4, the westbound through in 6.
      "Up Node,22,36,36,36,,,,21,21,,%6,32,32,,\r\n"
      "Lanes,22,1,1,1,,,,1,2,,%2,2,1,,\r\n"
      "Shared,22,0,0,,,,,0,0,,%3,0,,,\r\n"
      "Phase1,22,,3,,,,,5,2,,%8,6,,,\r\n"
      "Phase2,22,,,,,,,,4,,,,,,\r\n"
      "PermPhase1,22,3,,3,,,,,,,,,6,,\r\n"
      "Volume,22,590,40,410,,,,230,600,,%4,640,250,,\r\n"
      "PHF,22,0.92,0.92,0.92,,,,0.92,0.92,,%5,0.92,0.92,,\r\n\r\n");
  const QString none;
  if (!leadLefts) return t.arg(none, none, none, none, none, none, none, none);
  return t.arg(QStringLiteral("31"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("150"),
               QStringLiteral("0.92"), QStringLiteral("32"), QStringLiteral("5"), QStringLiteral("1"));
}

// The timings of the diamond of DiamondNodesLinksLanes(), one controller
// of #21 and #22: barrier 1 holds 2 in ring 1 and 5, 6 in ring 2; barrier 2
// holds 3 and 4 in ring 1 and nothing in ring 2. With p1, the lead lefts
// of DiamondNodesLinksLanes(true): phase 1 leads phase 2 in ring 1
// (p1 + p2 = p5 + p6).
struct Diamond {
  double cycle, offset;  // the offset is the start of phase 6 (begin of 2 and 6 green)
  double p2, p3, p4, p5, p6;
  // Referenced to the end of the green of 2 and 6 (they end together, at
  // the barrier) instead of its begin.
  bool endOfGreen = false;
  double p1 = 0;
};

// Phase starts in the cycle: barrier 1 begins with 2 and 5, 6 ends with it.
inline std::map<int, double> startsOf(const Diamond& k) {
  const double b1 = k.offset - k.p5;
  const auto at = [&](double v) { return std::fmod(std::fmod(v, k.cycle) + k.cycle, k.cycle); };
  std::map<int, double> out{{2, at(b1 + k.p1)},
                            {5, at(b1)},
                            {6, at(k.offset)},
                            {3, at(b1 + k.p1 + k.p2)},
                            {4, at(b1 + k.p1 + k.p2 + k.p3)}};
  if (k.p1 > 0) out[1] = at(b1);
  return out;
}

inline QString diamondFile(const Diamond& k) {
  QString t = Network("4.0");
  t += DiamondNodesLinksLanes(k.p1 > 0);
  t += QStringLiteral(
           "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\nControl Type,21,0\r\nCycle Length,21,%1\r\n"
           "Lock Timings,21,0\r\nReferenced To,21,%3\r\nReference Phase,21,206\r\nOffset,21,%2\r\nMaster,21,0\r\n"
           "Yield,21,0\r\nNode 0,21,21\r\nNode 1,21,22\r\nNode 2,21,0\r\n\r\n")
           .arg(QString::number(k.cycle, 'f', 1),
                QString::number(k.endOfGreen ? std::fmod(k.offset + k.p6 - 5, k.cycle) : k.offset, 'f', 1),
                QString::number(k.endOfGreen ? 1 : 0));
  std::map<int, double> split{{2, k.p2}, {3, k.p3}, {4, k.p4}, {5, k.p5}, {6, k.p6}};
  std::map<int, QString> brp{{2, "111"}, {3, "211"}, {4, "212"}, {5, "121"}, {6, "122"}};
  std::vector<int> columns{2, 3, 4, 5, 6};
  if (k.p1 > 0) {
    split[1] = k.p1;
    brp[1] = QStringLiteral("111");
    brp[2] = QStringLiteral("112");
    columns.insert(columns.begin(), 1);
  }
  QString header;
  for (int q : columns) header += QStringLiteral(",D%1").arg(q);
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID") + header + QStringLiteral("\r\n");
  t += PhasingRows(21, columns, brp, split, startsOf(k), k.cycle);
  return t + QStringLiteral("\r\n");
}

}  // namespace utdfshape
