#pragma once
// A small combined UTDF file written as the other tool writes it, built for
// the tests of damaged, incomplete and unusual files: signals on Main Street
// 1320 ft apart, each crossing an avenue, with external nodes at every open
// leg. Each signal runs phase 2 (eastbound through, 45 s), 6 (westbound,
// 45 s), 4 (southbound, 35 s) and 8 (northbound, 35 s) in a 90 s cycle,
// yellow 4 s and all-red 1 s; a test adds phases, lanes or rows of its own
// and may cut or rename any part.
#include <QString>
#include <QStringList>
#include <cmath>
#include <map>
#include <vector>

namespace utdfsmall {

// One phase of a signal: its number, BRP, split (s), start in the cycle,
// yellow and all-red.
struct Phase {
  int number;
  int brp;
  double split;
  double start;
  double yellow = 4;
  double allRed = 1;
};

struct Signal {
  int id;
  double cycle = 90;
  std::vector<Phase> phases;
  // Lane groups: column label ("EBT") to lanes and protected phase.
  std::map<QString, std::pair<int, int>> lanes;
  bool timed = true;      // has [Timeplans] and [Phases] rows
  bool southLeg = true;   // false: a T, the avenue ends at Main Street
};

inline std::vector<Phase> FourPhases() {
  return {{2, 112, 45, 0}, {4, 212, 35, 45}, {6, 122, 45, 0}, {8, 222, 35, 45}};
}

inline std::map<QString, std::pair<int, int>> FourApproaches() {
  return {{QStringLiteral("EBT"), {2, 2}},
          {QStringLiteral("WBT"), {2, 6}},
          {QStringLiteral("SBT"), {1, 4}},
          {QStringLiteral("NBT"), {1, 8}}};
}

inline Signal PlainSignal(int id) { return {id, 90, FourPhases(), FourApproaches(), true}; }

inline QString number(double v) { return QString::number(v, 'f', v == double(qint64(v)) ? 0 : 1); }

// The sections of the file, each ending with its empty line. Signals run
// west to east on Main Street from x = 1000; signal k's avenue is "Avenue k".
struct Corridor {
  std::vector<Signal> controllers;
  int phaseColumns = 8;

  QString network() const {
    return QStringLiteral(
        "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,4.0\r\n"
        "allRedTime,1.0\r\n\r\n");
  }
  // External node IDs: 100 + 10 k (north), + 1 (south); 90 west, 91 east.
  QString nodes() const {
    QString t = QStringLiteral("[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD\r\n");
    for (size_t k = 0; k < controllers.size(); ++k)
      t += QStringLiteral("%1,0,%2,1000,0,,0\r\n").arg(controllers[k].id).arg(1000 + 1320 * int(k));
    t += QStringLiteral("90,1,300,1000,0,,0\r\n91,1,%1,1000,0,,0\r\n").arg(1000 + 1320 * int(controllers.size()) - 620);
    for (size_t k = 0; k < controllers.size(); ++k) {
      t += QStringLiteral("%1,1,%2,1700,0,,0\r\n").arg(100 + 10 * int(k)).arg(1000 + 1320 * int(k));
      if (controllers[k].southLeg)
        t += QStringLiteral("%1,1,%2,300,0,,0\r\n").arg(101 + 10 * int(k)).arg(1000 + 1320 * int(k));
    }
    return t + QStringLiteral("\r\n");
  }
  QString links() const {
    QString t = QStringLiteral("[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB\r\n");
    const int n = int(controllers.size());
    for (int k = 0; k < n; ++k) {
      const int west = k == 0 ? 90 : controllers[size_t(k - 1)].id;
      const int east = k == n - 1 ? 91 : controllers[size_t(k + 1)].id;
      const QString avenue = QStringLiteral("Avenue %1").arg(k + 1);
      t += QStringLiteral("Up ID,%1,%2,%3,%4,%5\r\nName,%1,%6,%6,Main Street,Main Street\r\n"
                          "Distance,%1,700,700,%7,%8\r\nSpeed,%1,30,30,40,40\r\n")
               .arg(controllers[size_t(k)].id)
               .arg(controllers[size_t(k)].southLeg ? QString::number(101 + 10 * k) : QString())
               .arg(100 + 10 * k)
               .arg(west)
               .arg(east)
               .arg(avenue)
               .arg(k == 0 ? 700 : 1320)
               .arg(k == n - 1 ? 700 : 1320);
    }
    t += QStringLiteral("Up ID,90,,,,%1\r\nName,90,,,,Main Street\r\nDistance,90,,,,700\r\nSpeed,90,,,,40\r\n")
             .arg(controllers.front().id);
    t += QStringLiteral("Up ID,91,,,%1,\r\nName,91,,,Main Street,\r\nDistance,91,,,700,\r\nSpeed,91,,,40,\r\n")
             .arg(controllers.back().id);
    for (int k = 0; k < n; ++k) {
      t += QStringLiteral("Up ID,%1,,%2,,\r\nName,%1,,Avenue %3,,\r\nDistance,%1,,700,,\r\nSpeed,%1,,30,,\r\n")
               .arg(100 + 10 * k)
               .arg(controllers[size_t(k)].id)
               .arg(k + 1);
      if (controllers[size_t(k)].southLeg)
        t += QStringLiteral("Up ID,%1,%2,,,\r\nName,%1,Avenue %3,,,\r\nDistance,%1,700,,,\r\nSpeed,%1,30,,,\r\n")
                 .arg(101 + 10 * k)
                 .arg(controllers[size_t(k)].id)
                 .arg(k + 1);
    }
    return t + QStringLiteral("\r\n");
  }
  QString lanes() const {
    const QStringList columns{"NBL", "NBT", "NBR", "SBL", "SBT", "SBR", "EBL", "EBT", "EBR", "WBL", "WBT", "WBR"};
    QString t = QStringLiteral("[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,") + columns.join(QLatin1Char(',')) +
                QStringLiteral("\r\n");
    for (const Signal& s : controllers) {
      QStringList lanes{QStringLiteral("Lanes"), QString::number(s.id)}, phase{QStringLiteral("Phase1"),
                                                                               QString::number(s.id)},
          volume{QStringLiteral("Volume"), QString::number(s.id)};
      for (const QString& c : columns) {
        const auto it = s.lanes.find(c);
        lanes << (it == s.lanes.end() ? QString() : QString::number(it->second.first));
        phase << (it == s.lanes.end() || it->second.second == 0 ? QString() : QString::number(it->second.second));
        volume << (it == s.lanes.end() ? QString() : QString::number(c.endsWith(u'T') ? 600 : 90));
      }
      t += lanes.join(QLatin1Char(',')) + QStringLiteral("\r\n") + phase.join(QLatin1Char(',')) +
           QStringLiteral("\r\n") + volume.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    }
    return t + QStringLiteral("\r\n");
  }
  QString timeplans() const {
    QString t = QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
    for (const Signal& s : controllers) {
      if (!s.timed) continue;
      t += QStringLiteral(
               "Control Type,%1,0\r\nCycle Length,%1,%2\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\n"
               "Reference Phase,%1,2\r\nOffset,%1,0\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
               .arg(s.id)
               .arg(number(s.cycle));
    }
    return t + QStringLiteral("\r\n");
  }
  QString phases() const {
    QString t = QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID");
    for (int p = 1; p <= phaseColumns; ++p) t += QStringLiteral(",D%1").arg(p);
    t += QStringLiteral("\r\n");
    for (const Signal& s : controllers) {
      if (!s.timed) continue;
      const auto row = [&](const char* record, auto value) {
        QStringList cells{QString::fromLatin1(record), QString::number(s.id)};
        for (int p = 1; p <= phaseColumns; ++p) {
          QString v;
          for (const Phase& ph : s.phases)
            if (ph.number == p) v = value(ph);
          cells << v;
        }
        t += cells.join(QLatin1Char(',')) + QStringLiteral("\r\n");
      };
      row("BRP", [](const Phase& p) { return QString::number(p.brp); });
      row("MinGreen", [](const Phase&) { return QStringLiteral("4"); });
      row("MaxGreen", [](const Phase& p) { return number(p.split - p.yellow - p.allRed); });
      row("Yellow", [](const Phase& p) { return number(p.yellow); });
      row("AllRed", [](const Phase& p) { return number(p.allRed); });
      row("Start", [](const Phase& p) { return number(p.start); });
      row("End", [&](const Phase& p) {
        return number(std::fmod(p.start + p.split, s.cycle));
      });
    }
    return t + QStringLiteral("\r\n");
  }
  QString text() const { return network() + nodes() + links() + lanes() + timeplans() + phases(); }
};

inline Corridor TwoPlainSignals() { return Corridor{{PlainSignal(1), PlainSignal(2)}}; }

// Two signals on one controller (the second has no rows of its own; the
// first's plan names it as its Node 1): both run Main Street in 2 and 6 for
// 40 s of 90; the first's avenue then runs 4 and 8 (25 s), the second's
// avenue, phases of its own, 3 and 7 (25 s). The avenues carry 600 veh/h on
// one lane, Main Street 600 on two. BarelyFit: minimum splits that leave
// 1.5 s of the cycle to share.
// The two signals alone (ids 1 and 2), for corridors that add others; the
// text still has to name the second as the first's Node 1.
inline std::vector<Signal> TwoNodeControllerSignals() {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.phases = {{2, 112, 40, 0}, {6, 122, 40, 0}, {4, 211, 25, 40}, {8, 221, 25, 40}, {3, 212, 25, 65},
              {7, 222, 25, 65}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {2, 6}},
             {QStringLiteral("SBT"), {1, 3}},
             {QStringLiteral("NBT"), {1, 7}}};
  return {c, m};
}

inline QString TwoNodeController(bool barelyFit = false) {
  QString t = Corridor{TwoNodeControllerSignals()}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  if (barelyFit)
    t.replace(QStringLiteral("\r\nMinGreen,1,"),
              QStringLiteral("\r\nMinSplit,1,,39.5,24,24,,39.5,24,24\r\nMinGreen,1,"));
  return t;
}

// An interchange of two nodes on one controller that share no phase number:
// the first runs its avenue in 1 (20 s), eastbound Main Street in 2 and
// westbound in 4; the second its avenue in 5, westbound in 6 and eastbound
// in 8. Barriers: 1, 2, 5, 6 then 4, 8 (90 s cycle). One-lane and two-lane
// throughs give the two rings' parts different wants.
inline QString InterchangeNumberedApart() {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.phases = {{1, 111, 20, 0}, {2, 112, 35, 20}, {4, 211, 35, 55},
              {5, 121, 20, 0}, {6, 122, 35, 20}, {8, 221, 35, 55}};
  c.lanes = {{QStringLiteral("SBT"), {1, 1}}, {QStringLiteral("EBT"), {2, 2}}, {QStringLiteral("WBT"), {1, 4}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("NBT"), {1, 5}}, {QStringLiteral("WBT"), {1, 6}}, {QStringLiteral("EBT"), {2, 8}}};
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  return t;
}

// The same class, the file's barrier where neither node changes street:
// the first node runs eastbound Main Street in 1 (25 s), then its avenue
// southbound in 2 (35 s) and northbound in 3 (30 s); the second westbound
// in 5, its avenue northbound in 6 and southbound in 7. The file's barriers
// begin at 0 (1, 2 / 5, 6) and at 60 s (3 / 7); both nodes change street
// at 0 and 25 s.
inline QString InterchangeBarrierWithinAStreet() {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.phases = {{1, 111, 25, 0}, {2, 112, 35, 25}, {3, 211, 30, 60},
              {5, 121, 25, 0}, {6, 122, 35, 25}, {7, 221, 30, 60}};
  c.lanes = {{QStringLiteral("EBT"), {2, 1}}, {QStringLiteral("SBT"), {1, 2}}, {QStringLiteral("NBT"), {1, 3}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("WBT"), {2, 5}}, {QStringLiteral("NBT"), {1, 6}}, {QStringLiteral("SBT"), {1, 7}}};
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  return t;
}

// A T junction (no south leg) of a 45 s cycle: Main Street eastbound on 4
// and westbound on 8 (22.5 s each, from 22.5 s), the avenue's southbound
// through on 6 (22.5 s, from 0) beside its lead left on 1, whose green
// gives it a split of leftSplit s while its start and end hold it from 0
// to the barrier at 22.5 s: ring 1 has no second phase there, and the
// controller dwells in 1. Signal 2 runs the plain four phases in 90 s.
inline QString LeadLeftDwellingUpToItsBarrier(double leftSplit) {
  Signal s = PlainSignal(1);
  s.cycle = 45;
  s.southLeg = false;
  s.phases = {{1, 111, leftSplit, 0}, {6, 122, 22.5, 0}, {4, 212, 22.5, 22.5}, {8, 222, 22.5, 22.5}};
  s.lanes = {{QStringLiteral("SBL"), {1, 1}},
             {QStringLiteral("SBT"), {1, 6}},
             {QStringLiteral("EBT"), {1, 4}},
             {QStringLiteral("WBT"), {1, 8}}};
  QString t = Corridor{{s, PlainSignal(2)}}.text();
  // Phase 1 ends at the barrier, past its split.
  t.replace(QStringLiteral("\r\nEnd,1,%1,").arg(number(leftSplit)), QStringLiteral("\r\nEnd,1,22.5,"));
  return t;
}

// Two signals, each running one ring: Main Street's throughs in 2 (87 s)
// and then on in 3 (18 s), the avenue in 4 (45 s). The greens fill 150 s;
// a longer cycle leaves its extra time unused, which the controller dwells
// in 2 (2 ends where 3 starts, past its split), so the throughs run 2 and 3
// without a break. oneController: the first runs the second, whose
// throughs run 2 alone.
inline QString ThroughRestingIntoItsNextPhase(double cycle, bool oneController = false) {
  const double idle = cycle - 150;
  Signal s = PlainSignal(1);
  s.cycle = cycle;
  s.phases = {{2, 112, 87, 0}, {3, 211, 18, 87 + idle}, {4, 212, 45, 105 + idle}};
  s.lanes = {{QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {2, 2}},
             {QStringLiteral("SBT"), {1, 4}},
             {QStringLiteral("NBT"), {1, 4}}};
  Signal t = s;
  t.id = 2;
  t.timed = !oneController;
  QString text = Corridor{{s, t}}.text();
  if (oneController) text.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  for (int id : {1, 2}) {
    if (id == 2 && oneController) continue;
    // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
    text.replace(QStringLiteral("\r\nVolume,%1,").arg(id),
                 QStringLiteral("\r\nPhase2,%1,,,,,,,,3,,,3,\r\nVolume,%1,").arg(id));
    text.replace(QStringLiteral("\r\nEnd,%1,,87,").arg(id),
                 QStringLiteral("\r\nEnd,%1,,%2,").arg(id).arg(number(87 + idle)));
  }
  return text;
}

// A signal whose rings take the barriers in turn: ring 2 runs the first
// barrier alone, 5 (9.5 s) from 0 then 6 (23.5 s); ring 1 the second, the
// avenue's southbound on 3 (9.5 s) and northbound on 4 (22.5 s), then
// Main Street westbound on 7 and eastbound on 8 (22.5 s each). The greens
// fill 110 s; a longer cycle leaves its extra time unused, which the
// controller dwells in 8 (8 ends where 5 starts, past its split). Main
// Street's eastbound lanes run 8, 5 and 6 one after the other, across that
// dwell and the barrier; both streets' lefts turn permitted. Signal 2 runs
// the same cycle.
inline QString RingsTakingTheBarriersInTurn(double cycle) {
  Signal s = PlainSignal(1), t = PlainSignal(2);
  s.cycle = t.cycle = cycle;
  s.phases = {{5, 121, 9.5, 0}, {6, 122, 23.5, 9.5}, {3, 211, 9.5, 33},
              {4, 212, 22.5, 42.5}, {7, 213, 22.5, 65}, {8, 214, 22.5, 87.5}};
  s.lanes = {{QStringLiteral("NBT"), {2, 4}}, {QStringLiteral("SBT"), {2, 3}}, {QStringLiteral("EBL"), {1, 0}},
             {QStringLiteral("EBT"), {1, 0}}, {QStringLiteral("WBL"), {1, 0}}, {QStringLiteral("WBT"), {1, 7}}};
  t.phases = {{2, 112, 55, 0}, {4, 212, cycle - 55, 55}, {6, 122, 55, 0}, {8, 222, cycle - 55, 55}};
  QString text = Corridor{{s, t}}.text();
  // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
  text.replace(QStringLiteral("\r\nVolume,1,"),
               QStringLiteral("\r\nPermPhase1,1,,,,,,,5,5,,7,,\r\nPermPhase2,1,,,,,,,6,6,,,,\r\n"
                              "PermPhase3,1,,,,,,,8,8,,,,\r\nVolume,1,"));
  text.replace(QStringLiteral("\r\nEnd,1,,,42.5,65,9.5,33,87.5,%1\r\n").arg(number(std::fmod(110, cycle))),
               QStringLiteral("\r\nEnd,1,,,42.5,65,9.5,33,87.5,0\r\n"));
  return text;
}

// Two nodes on one controller running one ring of a 140.5 s cycle whose
// splits fill 140 s: 1 (24 s) from 33, 2 (51 s), 4 (17 s), 3 (48 s), which
// rests in green up to 1 over the half second left. The first node's Main
// Street runs 1, 2, 4 and its avenue 3; the second's (lanes of its own, so
// tied by its offset alone) Main Street runs 3, 1, 2 across that rest and
// its avenue 4.
inline QString MemberThroughAcrossTheRest() {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.cycle = 140.5;
  c.phases = {{1, 112, 24, 33}, {2, 111, 51, 57}, {3, 212, 48, 125}, {4, 211, 17, 108}};
  c.lanes = {{QStringLiteral("EBT"), {2, 1}},
             {QStringLiteral("WBT"), {2, 1}},
             {QStringLiteral("SBT"), {1, 3}},
             {QStringLiteral("NBT"), {1, 3}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 3}},
             {QStringLiteral("WBT"), {2, 3}},
             {QStringLiteral("SBT"), {1, 4}},
             {QStringLiteral("NBT"), {1, 4}}};
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Offset,1,0\r\n"), QStringLiteral("Offset,1,33\r\n"));
  // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
  t.replace(QStringLiteral("\r\nVolume,1,"),
            QStringLiteral("\r\nPhase2,1,,,,,,,,2,,,2,\r\nPhase3,1,,,,,,,,4,,,4,\r\nVolume,1,"));
  t.replace(QStringLiteral("\r\nVolume,2,"),
            QStringLiteral("\r\nPhase2,2,,,,,,,,1,,,1,\r\nPhase3,2,,,,,,,,2,,,2,\r\nVolume,2,"));
  // Phase 3 ends where 1 starts, past its split.
  t.replace(QStringLiteral("\r\nEnd,1,57,108,32.5,125,"), QStringLiteral("\r\nEnd,1,57,108,33,125,"));
  return t;
}

// Two nodes on one controller running one ring in a 110 s cycle, 7 s into
// it: the second node's westbound (phase 1, 12 s) and its avenue (2, 12 s),
// Main Street at both (3, 29 s), the first node's avenue (5, 45 s), then
// the second's eastbound on alone (4, 12 s); that eastbound runs 3, 5 and 4
// one after the other. The offset names phase 1, which only the second node
// runs, by its ReferencedTo point; the first node's own phases show where
// the controller's times stand only through their starts.
inline QString MemberNamesTheReference(int referencedTo, const QString& offset) {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.cycle = 110;
  c.phases = {{1, 111, 12, 7}, {2, 112, 12, 19}, {3, 211, 29, 31}, {4, 213, 12, 105}, {5, 212, 45, 60}};
  c.lanes = {{QStringLiteral("NBT"), {1, 5}}, {QStringLiteral("EBT"), {2, 3}}, {QStringLiteral("WBT"), {2, 3}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("NBT"), {1, 2}}, {QStringLiteral("SBT"), {1, 2}}, {QStringLiteral("EBL"), {2, 3}},
             {QStringLiteral("EBT"), {1, 3}}, {QStringLiteral("WBL"), {1, 1}}, {QStringLiteral("WBT"), {2, 1}}};
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Referenced To,1,0\r\nReference Phase,1,2\r\nOffset,1,0\r\n"),
            QStringLiteral("Referenced To,1,%1\r\nReference Phase,1,1\r\nOffset,1,%2\r\n").arg(referencedTo).arg(offset));
  // The eastbound's later phases.
  const QString first = QStringLiteral("Phase1,2,,2,,,2,,3,3,,1,1,\r\n");
  t.replace(first, first + QStringLiteral("Phase2,2,,,,,,,4,4,,,,\r\nPhase3,2,,,,,,,5,5,,,,\r\n"));
  return t;
}

// Two nodes on one controller in a 130 s cycle, the second with lanes of its
// own (tied by its offset alone). Barrier 1 from 101 s: ring 1 runs the
// first node's eastbound left on 1 (16 s) and both nodes' westbound through
// on 2 (56 s); ring 2 the first node's westbound left on 5 (32 s) and its
// eastbound through on 6 (40 s). Barrier 2 from 43 s: the second node's
// avenue on 4 and the first's on 8 (58 s each). The second node's eastbound
// lanes run 5 and then 6, so its westbound through idles 16 s first (while
// the first node's left runs). Without `eastOnSix` its eastbound lanes run 5
// alone and idle through 6. The offset names the start of 4 and 8 by
// Referenced To 3; `offset` may put it elsewhere than their start.
inline QString MemberIdlingBeforeItsThrough(const QString& offset, bool eastOnSix = true) {
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.cycle = m.cycle = 130;
  c.phases = {{1, 111, 16, 101}, {2, 112, 56, 117}, {4, 212, 58, 43},
              {5, 121, 32, 101}, {6, 122, 40, 3},   {8, 222, 58, 43}};
  c.lanes = {{QStringLiteral("EBL"), {1, 1}}, {QStringLiteral("EBT"), {2, 6}}, {QStringLiteral("WBL"), {1, 5}},
             {QStringLiteral("WBT"), {2, 2}}, {QStringLiteral("SBT"), {1, 8}}, {QStringLiteral("NBT"), {1, 8}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("EBT"), {2, 5}},
             {QStringLiteral("WBT"), {2, 2}},
             {QStringLiteral("SBT"), {1, 4}},
             {QStringLiteral("NBT"), {1, 4}}};
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Referenced To,1,0\r\nReference Phase,1,2\r\nOffset,1,0\r\n"),
            QStringLiteral("Referenced To,1,3\r\nReference Phase,1,408\r\nOffset,1,%1\r\n").arg(offset));
  // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
  if (eastOnSix)
    t.replace(QStringLiteral("\r\nVolume,2,"), QStringLiteral("\r\nPhase2,2,,,,,,,,6,,,,\r\nVolume,2,"));
  return t;
}

// A node of streets crossing as CrossingStreetsHead writes it: where it
// stands, its upstream nodes, its Lanes and Phase1 cells (NBL to HOLD), and
// the phase and cell of its offset.
struct CrossingNode {
  int id, x, y;
  const char* up;  // NB,SB,EB,WB
  const char* lanes;
  const char* phases;
  int referencePhase;
  QString offset;
};

// The lines of a file of such nodes, each on a controller of its own running
// a cycle of Cycle s (as written), up to the [Phases] section the shape
// writes itself: 1000 ft and 30 mph to each upstream node.
inline QStringList CrossingStreetsHead(const std::vector<CrossingNode>& nodes, const QString& cycle) {
  QStringList t{QStringLiteral("[Network]"), QStringLiteral("Network Settings"), QStringLiteral("RECORDNAME,DATA"),
                QStringLiteral("UTDFVERSION,8"), QStringLiteral("Metric,0"), QStringLiteral("yellowTime,3.5"),
                QStringLiteral("allRedTime,1.0"), QString(), QStringLiteral("[Nodes]"), QStringLiteral("Node Data"),
                QStringLiteral("INTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,"
                               "Circle Speed")};
  for (const auto& n : nodes) t << QStringLiteral("%1,0,%2,%3,0,,,,,,").arg(n.id).arg(n.x).arg(n.y);
  t << QString() << QStringLiteral("[Links]") << QStringLiteral("Link Data")
    << QStringLiteral("RECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW");
  for (const auto& n : nodes) {
    QStringList distance, speed;
    for (const QString& u : QString::fromLatin1(n.up).split(u',')) {
      distance << (u.isEmpty() ? QString() : QStringLiteral("1000"));
      speed << (u.isEmpty() ? QString() : QStringLiteral("30"));
    }
    t << QStringLiteral("Up ID,%1,%2,,,,").arg(n.id).arg(QLatin1String(n.up))
      << QStringLiteral("Distance,%1,%2,,,,").arg(n.id).arg(distance.join(u','))
      << QStringLiteral("Speed,%1,%2,,,,").arg(n.id).arg(speed.join(u','));
  }
  t << QString() << QStringLiteral("[Lanes]") << QStringLiteral("Lane Group Data")
    << QStringLiteral("RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD");
  for (const auto& n : nodes)
    t << QStringLiteral("Lanes,%1,%2").arg(n.id).arg(QLatin1String(n.lanes))
      << QStringLiteral("Phase1,%1,%2").arg(n.id).arg(QLatin1String(n.phases));
  t << QString() << QStringLiteral("[Timeplans]") << QStringLiteral("Timing Plan Settings")
    << QStringLiteral("RECORDNAME,INTID,DATA");
  for (const auto& n : nodes)
    t << QStringLiteral("Control Type,%1,0").arg(n.id) << QStringLiteral("Cycle Length,%1,%2").arg(n.id).arg(cycle)
      << QStringLiteral("Referenced To,%1,0").arg(n.id)
      << QStringLiteral("Reference Phase,%1,%2").arg(n.id).arg(n.referencePhase)
      << QStringLiteral("Offset,%1,%2").arg(n.id).arg(n.offset) << QStringLiteral("Node 0,%1,%1").arg(n.id)
      << QStringLiteral("Node 1,%1,0").arg(n.id);
  return t;
}

// Main Street runs north through signals 1, 2 and 3; Side Road runs east
// through 4, 2 and 5, so two crossing diagrams hold signal 2. Signal 2 runs
// Main Street's lefts and throughs in 1 and 2, 5 and 6 (15 s and 30 s) and
// Side Road in 4 and 8 (45 s) in a 90.5 s cycle: its rings leave half a
// second unused, which the file's starts give to 1 and 5 (2 and 6 start
// 15.5 s after them), so they tell neither of the places a diagram runs it
// (before or after a street). The offset names the start of 4 and 8, start
// seconds into the cycle. The others run their street's throughs the whole
// cycle.
inline QString CrossingArteriesLeavingHalfASecond(double start) {
  const double c = 90.5;
  const auto at = [&](double v) { return number(std::fmod(start + v, c)); };
  const QString zero = QStringLiteral("0");
  const std::vector<CrossingNode> nodes = {
      {1, 1000, 0, ",2,,", ",2,,,1,,,,,,,,,", ",2,,,6,,,,,,,,,", 206, zero},
      {2, 1000, 1000, "1,3,5,4", "1,2,,1,2,,,1,,,1,,,", "5,2,,1,6,,,4,,,8,,,", 408, at(45.5)},
      {3, 1000, 2000, "2,,,", ",1,,,2,,,,,,,,,", ",2,,,6,,,,,,,,,", 206, zero},
      {4, 0, 1000, ",,,2", ",,,,,,,2,,,1,,,", ",,,,,,,4,,,8,,,", 408, zero},
      {5, 2000, 1000, ",,2,", ",,,,,,,1,,,2,,,", ",,,,,,,4,,,8,,,", 408, zero}};
  QStringList t = CrossingStreetsHead(nodes, number(c));
  t << QString() << QStringLiteral("[Phases]") << QStringLiteral("Phasing Data")
    << QStringLiteral("RECORDNAME,INTID,D1,D2,D4,D5,D6,D8");
  for (const auto& n : nodes) {
    if (n.id == 2) {
      t << QStringLiteral("BRP,2,111,112,211,121,122,221") << QStringLiteral("MaxGreen,2,10.5,25.5,40.5,10.5,25.5,40.5")
        << QStringLiteral("Yellow,2,3.5,3.5,3.5,3.5,3.5,3.5") << QStringLiteral("AllRed,2,1,1,1,1,1,1")
        << QStringLiteral("Start,2,%1,%2,%3,%1,%2,%3").arg(at(0), at(15.5), at(45.5))
        << QStringLiteral("End,2,%1,%2,%3,%1,%2,%3").arg(at(15.5), at(45.5), at(0));
      continue;
    }
    const bool main = n.id == 1 || n.id == 3;
    const auto cells = [main](const QString& v) {
      return main ? QStringLiteral(",%1,,,%1,").arg(v) : QStringLiteral(",,%1,,,%1").arg(v);
    };
    t << QStringLiteral("BRP,%1,%2").arg(n.id).arg(main ? QStringLiteral(",111,,,121,") : QStringLiteral(",,111,,,121"))
      << QStringLiteral("MaxGreen,%1,%2").arg(n.id).arg(cells(number(c - 4.5)))
      << QStringLiteral("Yellow,%1,%2").arg(n.id).arg(cells(QStringLiteral("3.5")))
      << QStringLiteral("AllRed,%1,%2").arg(n.id).arg(cells(QStringLiteral("1")))
      << QStringLiteral("MinSplit,%1,%2").arg(n.id).arg(cells(number(c)))
      << QStringLiteral("Start,%1,%2").arg(n.id).arg(cells(QStringLiteral("0")))
      << QStringLiteral("End,%1,%2").arg(n.id).arg(cells(QStringLiteral("0")));
  }
  return t.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// Two nodes on one controller, each running one ring of a 130 s cycle: the
// second node's phases in ring 1, 1 (its avenue, 54 s), 2 (Main Street,
// 44 s), then 3 (12 s) and 4 (20 s); the first node's in ring 2, 5 (its
// avenue, 58 s), 6 (40 s), 7 (12 s) and 8 (20 s). The second barrier runs
// the same spans in both rings (3 beside 7, 4 beside 8), Main Street's
// throughs on across it; its westbound left is 8, the second node's
// eastbound left 4. The offset names the start of 4; every start is Shift
// seconds later than 95 s for 1 and 5.
inline QString EqualSpansInBothRingsOfABarrier(double shift) {
  const double cycle = 130;
  const auto at = [&](double v) { return std::fmod(v + shift, cycle); };
  Signal c = PlainSignal(1), m = PlainSignal(2);
  c.cycle = cycle;
  c.phases = {{1, 111, 54, at(95)}, {2, 112, 44, at(19)}, {3, 211, 12, at(63)}, {4, 212, 20, at(75)},
              {5, 121, 58, at(95)}, {6, 122, 40, at(23)}, {7, 221, 12, at(63)}, {8, 222, 20, at(75)}};
  c.lanes = {{QStringLiteral("SBT"), {2, 5}},
             {QStringLiteral("EBT"), {3, 6}},
             {QStringLiteral("WBL"), {2, 8}},
             {QStringLiteral("WBT"), {3, 6}}};
  m.timed = false;
  m.lanes = {{QStringLiteral("NBT"), {2, 1}},
             {QStringLiteral("EBL"), {1, 4}},
             {QStringLiteral("EBT"), {2, 2}},
             {QStringLiteral("WBT"), {3, 2}}};
  QString t = Corridor{{c, m}}.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2"));
  t.replace(QStringLiteral("Reference Phase,1,2\r\nOffset,1,0\r\n"),
            QStringLiteral("Reference Phase,1,4\r\nOffset,1,%1\r\n").arg(number(at(75))));
  // Columns NBL NBT NBR SBL SBT SBR EBL EBT EBR WBL WBT WBR.
  t.replace(QStringLiteral("\r\nVolume,1,"),
            QStringLiteral("\r\nPhase2,1,,,,,,,,7,,,7,\r\nPhase3,1,,,,,,,,,,,8,\r\nVolume,1,"));
  t.replace(QStringLiteral("\r\nVolume,2,"),
            QStringLiteral("\r\nPhase2,2,,,,,,,,3,,,3,\r\nPhase3,2,,,,,,,,4,,,,\r\nVolume,2,"));
  return t;
}

}  // namespace utdfsmall
