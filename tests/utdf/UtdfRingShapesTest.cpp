// Combined UTDF files as other traffic tools write them, one per ring shape
// (turn-only ramp approaches, one-way streets, a diamond on one controller,
// split phasing, lead/lag, permitted-only lefts), imported as a new document:
// every signal's rings add up to its cycle, each phase of the file keeps its
// split, the left turns lead or lag as the barrier-ring positions say, and
// each lane group of the file is exported once with its lanes and volume.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfDiagramIntersection.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfPhaseOrder.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"

namespace {

// One lane group of a node: its column label ("SBL"), lanes, protected and
// permitted phase, volume and the shared bits of a through lane group.
struct RingLaneGroup {
  const char* label;
  int lanes;
  int phase;
  int permPhase;
  int volume;
  int shared = 0;
};

// One phase of the controller: its number, BRP, maximum green and its place
// in the cycle (yellow 4 s, all-red 1 s).
struct RingPhase {
  int number;
  int brp;
  float maxGreen;
  float start;
};

struct RingNode {
  int id;
  float x, y;
  int upNB, upSB, upEB, upWB;  // upstream node of the link bringing that traffic in; 0 = none
  std::vector<RingLaneGroup> lanes;
  float cycle = 0;  // 0: run by another node's controller, no timing rows
  std::vector<RingPhase> phases;
  std::vector<int> controlled;  // the Node 0.. records of the controller
};

struct RingShape {
  const char* name;
  std::vector<RingNode> nodes;  // external nodes are added for every upstream ID not listed
  // Expected left-turn sequences, by node and compass direction of travel.
  std::vector<std::tuple<int, ArtOrientationIndex, SequenceIndex>> lefts;
};

constexpr const char* kLaneColumns[] = {"NBL",  "NBT", "NBR", "NBR2", "SBL", "SBT", "SBR",
                                        "SBR2", "EBL", "EBT", "EBR",  "WBL", "WBT", "WBR"};

QString cell(double v) { return v == 0 ? QString() : QString::number(v, 'f', v == std::floor(v) ? 0 : 1); }

// The combined file as Synchro-like tools write it: every lane-group column,
// timing rows for controllers only, phases D1 to D8.
QString combinedFile(const RingShape& shape) {
  QStringList out;
  out << "[Network]"
      << "Network Settings"
      << "RECORDNAME,DATA"
      << "UTDFVERSION,8"
      << "Metric,0"
      << "yellowTime,4.0"
      << "allRedTime,1.0"
      << "";
  std::set<int> known, externals;
  for (const RingNode& n : shape.nodes) known.insert(n.id);
  for (const RingNode& n : shape.nodes)
    for (int up : {n.upNB, n.upSB, n.upEB, n.upWB})
      if (up != 0 && !known.count(up)) externals.insert(up);
  out << "[Nodes]"
      << "Node Data"
      << "INTID,TYPE,X,Y,Z,DESCRIPTION,CBD";
  for (const RingNode& n : shape.nodes) out << QStringLiteral("%1,0,%2,%3,0,,0").arg(n.id).arg(n.x).arg(n.y);
  // External nodes 400 ft out on the leg that names them.
  std::map<int, std::pair<float, float>> externalAt;
  std::map<int, std::vector<std::pair<const char*, int>>> externalLinks;  // id -> (direction label, node)
  for (const RingNode& n : shape.nodes) {
    const std::pair<int, std::pair<float, float>> legs[] = {
        {n.upNB, {n.x, n.y - 400}}, {n.upSB, {n.x, n.y + 400}}, {n.upEB, {n.x - 400, n.y}}, {n.upWB, {n.x + 400, n.y}}};
    const char* away[] = {"SB", "NB", "WB", "EB"};
    for (int k = 0; k < 4; ++k)
      if (externals.count(legs[k].first)) {
        externalAt[legs[k].first] = legs[k].second;
        externalLinks[legs[k].first].push_back({away[k], n.id});
      }
  }
  for (const auto& [id, at] : externalAt) out << QStringLiteral("%1,1,%2,%3,0,,0").arg(id).arg(at.first).arg(at.second);
  out << ""
      << "[Links]"
      << "Link Data"
      << "RECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW";
  for (const RingNode& n : shape.nodes)
    out << QStringLiteral("Up ID,%1,%2,%3,%4,%5,,,,")
               .arg(n.id)
               .arg(n.upNB ? QString::number(n.upNB) : QString(), n.upSB ? QString::number(n.upSB) : QString(),
                    n.upEB ? QString::number(n.upEB) : QString(), n.upWB ? QString::number(n.upWB) : QString());
  for (const auto& [id, links] : externalLinks) {
    QStringList cells{QStringLiteral("Up ID"), QString::number(id), "", "", "", ""};
    const QStringList dirs{"NB", "SB", "EB", "WB"};
    for (const auto& [dir, node] : links) cells[2 + dirs.indexOf(QString::fromLatin1(dir))] = QString::number(node);
    out << cells.join(',') + ",,,,";
  }
  out << ""
      << "[Lanes]"
      << "Lane Group Data" << QStringLiteral("RECORDNAME,INTID,%1").arg([] {
           QStringList l;
           for (const char* c : kLaneColumns) l << QString::fromLatin1(c);
           return l.join(',');
         }());
  for (const RingNode& n : shape.nodes) {
    const auto row = [&](const char* record, auto value) {
      QStringList cells{QString::fromLatin1(record), QString::number(n.id)};
      for (const char* c : kLaneColumns) {
        QString v;
        for (const RingLaneGroup& g : n.lanes)
          if (QLatin1String(g.label) == QLatin1String(c)) v = value(g);
        cells << v;
      }
      out << cells.join(',');
    };
    row("Up Node", [&](const RingLaneGroup& g) {
      const int up = g.label[0] == 'N' ? n.upNB : g.label[0] == 'S' ? n.upSB : g.label[0] == 'E' ? n.upEB : n.upWB;
      return QString::number(up);
    });
    row("Lanes", [](const RingLaneGroup& g) { return QString::number(g.lanes); });
    row("Shared", [](const RingLaneGroup& g) { return QString::number(g.shared); });
    row("Phase1", [](const RingLaneGroup& g) { return cell(g.phase); });
    row("PermPhase1", [](const RingLaneGroup& g) { return cell(g.permPhase); });
    row("Volume", [](const RingLaneGroup& g) { return QString::number(g.volume); });
  }
  out << ""
      << "[Timeplans]"
      << "Timing Plan Settings"
      << "RECORDNAME,INTID,DATA";
  for (const RingNode& n : shape.nodes) {
    if (n.cycle == 0) continue;
    const QString id = QString::number(n.id);
    out << "Control Type," + id + ",3"
        << "Cycle Length," + id + "," + cell(n.cycle) << "Lock Timings," + id + ",0"
        << "Referenced To," + id + ",0"
        << "Reference Phase," + id + ",2"
        << "Offset," + id + ",0"
        << "Master," + id + ",0"
        << "Yield," + id + ",0";
    std::vector<int> run = n.controlled.empty() ? std::vector<int>{n.id} : n.controlled;
    for (size_t k = 0; k < run.size(); ++k) out << QStringLiteral("Node %1,%2,%3").arg(k).arg(n.id).arg(run[k]);
  }
  out << ""
      << "[Phases]"
      << "Phasing Data"
      << "RECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8";
  for (const RingNode& n : shape.nodes) {
    if (n.cycle == 0) continue;
    const auto row = [&](const char* record, auto value) {
      QStringList cells{QString::fromLatin1(record), QString::number(n.id)};
      for (int p = 1; p <= 8; ++p) {
        QString v;
        for (const RingPhase& ph : n.phases)
          if (ph.number == p) v = value(ph);
        cells << v;
      }
      out << cells.join(',');
    };
    row("BRP", [](const RingPhase& p) { return QString::number(p.brp); });
    row("MinGreen", [](const RingPhase&) { return QStringLiteral("4"); });
    row("MaxGreen", [](const RingPhase& p) { return cell(p.maxGreen); });
    row("Yellow", [](const RingPhase&) { return QStringLiteral("4"); });
    row("AllRed", [](const RingPhase&) { return QStringLiteral("1"); });
    row("Start", [](const RingPhase& p) { return QString::number(p.start, 'f', 1); });
    row("End",
        [&](const RingPhase& p) { return QString::number(std::fmod(p.start + p.maxGreen + 5, n.cycle), 'f', 1); });
  }
  return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// The splits of a file's phases in seconds, by node.
std::map<int, std::map<int, float>> fileSplits(const RingShape& shape) {
  std::map<int, std::map<int, float>> out;
  for (const RingNode& n : shape.nodes) {
    const RingNode* controller = &n;
    for (const RingNode& c : shape.nodes)
      for (int id : c.controlled)
        if (id == n.id) controller = &c;
    std::set<int> used;
    for (const RingLaneGroup& g : n.lanes) {
      if (g.phase) used.insert(g.phase);
      if (g.permPhase) used.insert(g.permPhase);
    }
    for (const RingPhase& p : controller->phases)
      if (used.count(p.number)) out[n.id][p.number] = p.maxGreen + 5;
  }
  return out;
}

// Ring shapes of real corridors. Phases: yellow 4, all-red 1; splits are
// maximum green + 5 s.
std::vector<RingShape> ringShapes() {
  std::vector<RingShape> shapes;
  // Permitted lefts from shared lanes: two phases.
  shapes.push_back({"permitted-only lefts, 90 s",
                    {{1,
                      0,
                      0,
                      91,
                      92,
                      93,
                      94,
                      {{"NBL", 0, 0, 4, 40},
                       {"NBT", 1, 4, 0, 200, 1},
                       {"SBL", 0, 0, 8, 30},
                       {"SBT", 1, 8, 0, 180, 1},
                       {"EBL", 0, 0, 2, 50},
                       {"EBT", 2, 2, 0, 700, 1},
                       {"WBL", 0, 0, 6, 60},
                       {"WBT", 2, 6, 0, 650, 1}},
                      90,
                      {{2, 111, 45, 0}, {4, 211, 35, 50}, {6, 121, 45, 0}, {8, 221, 35, 50}},
                      {}}},
                    {}});
  // Eight phases, leading lefts on both streets, 120 s.
  shapes.push_back({"leading lefts on both streets, 120 s",
                    {{1,
                      0,
                      0,
                      91,
                      92,
                      93,
                      94,
                      {{"NBL", 1, 3, 0, 90},
                       {"NBT", 2, 8, 0, 300},
                       {"SBL", 1, 7, 0, 80},
                       {"SBT", 2, 4, 0, 320},
                       {"EBL", 1, 5, 0, 120},
                       {"EBT", 2, 2, 0, 800},
                       {"WBL", 1, 1, 0, 110},
                       {"WBT", 2, 6, 0, 780}},
                      120,
                      {{1, 111, 10, 0},
                       {2, 112, 45, 15},
                       {3, 211, 10, 65},
                       {4, 212, 35, 80},
                       {5, 121, 10, 0},
                       {6, 122, 45, 15},
                       {7, 221, 10, 65},
                       {8, 222, 35, 80}},
                      {}}},
                    {{1, East, Lead}, {1, West, Lead}, {1, North, Lead}, {1, South, Lead}}});
  // Lead/lag on the artery: the westbound left leads, the eastbound one lags.
  shapes.push_back(
      {"lead/lag on the artery, 100 s",
       {{1,
         0,
         0,
         91,
         92,
         93,
         94,
         {{"NBT", 1, 4, 0, 200, 3},
          {"SBT", 1, 8, 0, 220, 3},
          {"NBL", 0, 0, 4, 30},
          {"SBL", 0, 0, 8, 30},
          {"EBL", 1, 5, 0, 100},
          {"EBT", 2, 2, 0, 800},
          {"WBL", 1, 1, 0, 90},
          {"WBT", 2, 6, 0, 760}},
         100,
         {{1, 111, 10, 0}, {2, 112, 50, 15}, {6, 121, 50, 0}, {5, 122, 10, 55}, {4, 211, 25, 70}, {8, 221, 25, 70}},
         {}}},
       {{1, West, Lead}, {1, East, Lag}}});
  // Split phasing on the cross street: northbound, then southbound, in ring 1.
  shapes.push_back(
      {"split phasing on the cross street, 110 s",
       {{1,
         0,
         0,
         91,
         92,
         93,
         94,
         {{"NBL", 1, 8, 0, 60},
          {"NBT", 1, 8, 0, 150},
          {"SBL", 1, 4, 0, 70},
          {"SBT", 1, 4, 0, 160},
          {"EBL", 1, 5, 0, 100},
          {"EBT", 2, 2, 0, 800},
          {"WBL", 1, 1, 0, 90},
          {"WBT", 2, 6, 0, 760}},
         110,
         {{1, 111, 10, 0}, {2, 112, 40, 15}, {5, 121, 10, 0}, {6, 122, 40, 15}, {8, 211, 20, 60}, {4, 212, 20, 85}},
         {}}},
       {}});
  // A ramp terminal: the southbound off-ramp has left and right lanes and
  // no through; the on-ramp leaves to the south (no northbound approach).
  shapes.push_back({"ramp terminal with a turn-only off-ramp, 100 s",
                    {{1,
                      0,
                      0,
                      0,
                      91,
                      93,
                      94,
                      {{"SBL", 1, 4, 0, 300},
                       {"SBR", 1, 4, 0, 200},
                       {"EBT", 2, 2, 0, 700},
                       {"EBR", 1, 0, 2, 150},
                       {"WBL", 1, 1, 0, 250},
                       {"WBT", 2, 6, 0, 600}},
                      100,
                      {{1, 111, 15, 0}, {2, 112, 40, 20}, {6, 121, 60, 0}, {4, 211, 30, 65}},
                      {}}},
                    {}});
  // A ramp terminal whose off-ramp has one lane group, a double left.
  shapes.push_back({"ramp terminal with a left-only off-ramp, 90 s",
                    {{1,
                      0,
                      0,
                      0,
                      91,
                      93,
                      94,
                      {{"SBL", 2, 4, 0, 600},
                       {"EBT", 2, 2, 0, 700},
                       {"EBR", 1, 0, 2, 150},
                       {"WBL", 1, 1, 0, 250},
                       {"WBT", 2, 6, 0, 600}},
                      90,
                      {{1, 111, 10, 0}, {2, 112, 40, 15}, {6, 121, 55, 0}, {4, 211, 25, 60}},
                      {}}},
                    {}});
  // A T: the westbound approach turns left only (the west leg is a
  // one-way street out); the northbound stem turns both ways.
  shapes.push_back({"left-only approach on the artery, 100 s",
                    {{1,
                      0,
                      0,
                      91,
                      0,
                      93,
                      94,
                      {{"NBL", 1, 4, 0, 200},
                       {"NBR", 1, 4, 0, 120},
                       {"EBT", 2, 2, 0, 700},
                       {"EBR", 1, 2, 0, 100},
                       {"WBL", 2, 6, 0, 600}},
                      100,
                      {{2, 111, 55, 0}, {6, 121, 55, 0}, {4, 211, 35, 60}},
                      {}}},
                    {}});
  // An off-ramp that turns left only, opposite a frontage road that runs
  // straight on at the same time.
  shapes.push_back({"left-only off-ramp opposite a frontage road, 100 s",
                    {{1,
                      0,
                      0,
                      92,
                      91,
                      93,
                      94,
                      {{"SBL", 2, 4, 0, 500},
                       {"NBT", 1, 8, 0, 150},
                       {"NBR", 1, 8, 0, 60},
                       {"EBT", 2, 2, 0, 700},
                       {"EBL", 1, 5, 0, 120},
                       {"WBT", 2, 6, 0, 650},
                       {"WBR", 1, 6, 0, 90}},
                      100,
                      {{5, 121, 10, 0}, {6, 122, 45, 15}, {2, 111, 60, 0}, {4, 211, 30, 65}, {8, 221, 30, 65}},
                      {}}},
                    {{1, East, Lead}}});
  // A turn-only off-ramp (left and right, no through) opposite a frontage
  // road whose through runs at the same time in the other ring: the ramp's
  // left leads nothing.
  shapes.push_back({"turn-only off-ramp opposite a frontage road, 100 s",
                    {{1,
                      0,
                      0,
                      92,
                      91,
                      93,
                      94,
                      {{"SBL", 1, 4, 0, 300},
                       {"SBR", 1, 4, 0, 200},
                       {"NBT", 1, 8, 0, 150},
                       {"NBR", 1, 8, 0, 60},
                       {"EBT", 2, 2, 0, 700},
                       {"EBL", 1, 5, 0, 120},
                       {"WBT", 2, 6, 0, 650},
                       {"WBR", 1, 6, 0, 90}},
                      100,
                      {{5, 121, 10, 0}, {6, 122, 45, 15}, {2, 111, 60, 0}, {4, 211, 30, 65}, {8, 221, 30, 65}},
                      {}}},
                    {{1, East, Lead}, {1, South, None}}});
  // The same with the ramp's right turn free (no phase).
  shapes.push_back({"off-ramp with a free right opposite a frontage road, 110 s",
                    {{1,
                      0,
                      0,
                      92,
                      91,
                      93,
                      94,
                      {{"SBL", 2, 4, 0, 450},
                       {"SBR", 1, 0, 0, 200},
                       {"NBT", 1, 8, 0, 150},
                       {"EBT", 2, 2, 0, 700},
                       {"WBT", 2, 6, 0, 650}},
                      110,
                      {{2, 111, 60, 0}, {6, 121, 60, 0}, {4, 211, 40, 65}, {8, 221, 40, 65}},
                      {}}},
                    {{1, South, None}}});
  // An off-ramp with a left turn and a free right turn.
  shapes.push_back({"off-ramp with a free right, 90 s",
                    {{1,
                      0,
                      0,
                      0,
                      91,
                      93,
                      94,
                      {{"SBL", 1, 4, 0, 300},
                       {"SBR", 1, 0, 0, 200},
                       {"EBT", 2, 2, 0, 700},
                       {"WBL", 1, 1, 0, 250},
                       {"WBT", 2, 6, 0, 600}},
                      90,
                      {{1, 111, 10, 0}, {2, 112, 40, 15}, {6, 121, 55, 0}, {4, 211, 25, 60}},
                      {}}},
                    {}});
  // One-way streets: a one-way westbound artery crossing a one-way
  // northbound street.
  shapes.push_back({"one-way streets, 80 s",
                    {{1,
                      0,
                      0,
                      91,
                      92,
                      93,
                      94,
                      {{"NBL", 1, 4, 0, 100}, {"NBT", 2, 4, 0, 400}, {"WBT", 3, 2, 0, 900}, {"WBR", 1, 2, 0, 120}},
                      80,
                      {{2, 111, 45, 0}, {4, 211, 25, 50}},
                      {}}},
                    {}});
  // A diamond on one controller: node 1 (west) runs node 2 (east). Ring 1
  // holds the westbound left at node 1 and the eastbound through; ring 2 the
  // eastbound left at node 2 and the westbound through; phase 4 is node 1's
  // off-ramp, 8 node 2's.
  shapes.push_back(
      {"diamond with two nodes on one controller, 120 s",
       {{1,
         0,
         0,
         0,
         91,
         93,
         2,
         {{"SBL", 1, 4, 0, 300},
          {"SBR", 1, 4, 0, 150},
          {"EBT", 2, 2, 0, 700},
          {"EBR", 1, 0, 2, 100},
          {"WBL", 1, 1, 0, 250},
          {"WBT", 2, 6, 0, 500}},
         120,
         {{1, 111, 15, 0}, {2, 112, 45, 20}, {5, 121, 15, 0}, {6, 122, 45, 20}, {4, 211, 45, 70}, {8, 221, 45, 70}},
         {1, 2}},
        {2,
         300,
         0,
         95,
         0,
         1,
         94,
         {{"NBL", 1, 8, 0, 280},
          {"NBR", 1, 8, 0, 140},
          {"WBT", 2, 6, 0, 650},
          {"WBR", 1, 0, 6, 90},
          {"EBL", 1, 5, 0, 260},
          {"EBT", 2, 2, 0, 520}},
         0,
         {},
         {}}},
       {}});
  // A junction whose artery is served one way after the other in one ring:
  // eastbound (2), then the side street (3), then the westbound lefts (4),
  // the only lanes of that approach. Westbound ends the cycle and eastbound
  // begins it: as split phases of the artery, westbound leads.
  shapes.push_back({"artery directions one after the other in one ring, 120 s",
                    {{1,
                      0,
                      0,
                      91,
                      92,
                      93,
                      94,
                      {{"NBT", 2, 3, 0, 200},
                       {"NBR", 1, 3, 0, 150},
                       {"EBT", 2, 2, 0, 700},
                       {"EBR", 1, 2, 0, 100},
                       {"WBL", 2, 4, 0, 500}},
                      120,
                      {{2, 112, 60, 0}, {3, 211, 17, 65}, {4, 212, 28, 87}},
                      {}}},
                    {{1, East, SplitLag}, {1, West, SplitLead}}});
  // Two off-ramps facing each other, lefts and a free-flowing hard right
  // each, both run by phase 3.
  const std::vector<RingLaneGroup> artery = {
      {"EBL", 1, 1, 0, 120}, {"EBT", 2, 6, 0, 800}, {"WBL", 1, 5, 0, 110}, {"WBT", 2, 2, 0, 760}};
  const std::vector<RingPhase> arteryPhases = {{1, 111, 15, 0}, {2, 112, 40, 20}, {5, 121, 20, 0}, {6, 122, 35, 25}};
  {
    RingNode n{1, 0, 0, 91, 92, 93, 94, artery, 105, arteryPhases, {}};
    n.lanes.push_back({"NBL", 2, 3, 0, 300});
    n.lanes.push_back({"NBR2", 1, 0, 3, 90});
    n.lanes.push_back({"SBL", 2, 3, 0, 280});
    n.lanes.push_back({"SBR2", 1, 0, 3, 80});
    n.phases.push_back({3, 211, 35, 65});
    shapes.push_back(
        {"turn-only ramps facing each other on one phase, 105 s", {n}, {{1, North, None}, {1, South, None}}});
  }
  // Two turn-only approaches facing each other (lefts and a hard right), run
  // side by side in two rings by permitted phases.
  {
    RingNode n{1, 0, 0, 91, 92, 93, 94, artery, 105, arteryPhases, {}};
    n.lanes.push_back({"NBL", 2, 0, 8, 300});
    n.lanes.push_back({"NBR2", 1, 0, 8, 90});
    n.lanes.push_back({"SBL", 2, 0, 4, 280});
    n.lanes.push_back({"SBR2", 1, 0, 4, 80});
    n.phases.push_back({4, 211, 35, 65});
    n.phases.push_back({8, 221, 35, 65});
    shapes.push_back(
        {"turn-only approaches facing each other side by side, 105 s", {n}, {{1, North, None}, {1, South, None}}});
  }
  // A grid of four eight-phase signals: two arteries each way.
  {
    RingShape grid{"grid of four signals with leading lefts, 120 s", {}, {}};
    const RingNode& model = shapes[1].nodes.front();
    const int at[4][2] = {{0, 0}, {1000, 0}, {0, 1000}, {1000, 1000}};
    // Upstream node of NB, SB, EB, WB traffic.
    const int up[4][4] = {{95, 3, 96, 2}, {97, 4, 1, 98}, {1, 99, 89, 4}, {2, 88, 3, 87}};
    for (int k = 0; k < 4; ++k) {
      RingNode n = model;
      n.id = k + 1;
      n.x = float(at[k][0]);
      n.y = float(at[k][1]);
      n.upNB = up[k][0], n.upSB = up[k][1], n.upEB = up[k][2], n.upWB = up[k][3];
      grid.nodes.push_back(n);
      for (ArtOrientationIndex o : {North, South, East, West}) grid.lefts.emplace_back(k + 1, o, Lead);
    }
    shapes.push_back(grid);
  }
  // A fractional cycle with half-second splits.
  shapes.push_back(
      {"fractional cycle with half-second splits, 70.5 s",
       {{1,
         0,
         0,
         91,
         92,
         93,
         94,
         {{"NBT", 1, 4, 0, 200, 3}, {"SBT", 1, 8, 0, 180, 3}, {"EBT", 2, 2, 0, 700, 3}, {"WBT", 2, 6, 0, 650, 3}},
         70.5,
         {{2, 111, 35.5, 0}, {4, 211, 25, 40.5}, {6, 121, 35.5, 0}, {8, 221, 25, 40.5}},
         {}}},
       {}});
  // A lone signal makes no artery: a plain two-phase signal 1000 ft east
  // joins it.
  for (RingShape& shape : shapes) {
    if (shape.nodes.size() != 1) continue;
    RingNode& first = shape.nodes.front();
    first.upWB = 10;
    shape.nodes.push_back(
        {10,
         first.x + 1000,
         first.y,
         81,
         82,
         1,
         84,
         {{"NBT", 1, 4, 0, 150, 3}, {"SBT", 1, 8, 0, 140, 3}, {"EBT", 2, 2, 0, 600, 3}, {"WBT", 2, 6, 0, 620, 3}},
         first.cycle,
         {{2, 111, first.cycle - 35, 0},
          {4, 211, 25, first.cycle - 30},
          {6, 121, first.cycle - 35, 0},
          {8, 221, 25, first.cycle - 30}},
         {}});
  }
  return shapes;
}

struct ImportedSignal {
  int id = 0;
  double cycle = 0;
  double majorSum = 0, minorSum = 0;                   // percent: longer rings, shorter rings of the two streets
  std::map<int, double> phaseSplits;                   // seconds, by phase number, from every movement naming one
  std::map<ArtOrientationIndex, SequenceIndex> lefts;  // by compass direction of travel
  QString caption;
};

std::vector<ImportedSignal> importedSignals() {
  std::vector<ImportedSignal> out;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    const double network = Doc().NetworkTimingPlan[0].CycleLength;
    for (IntersectionLink* i = route->FirstIntersect[0]; i; i = i->NextIntersect[DIRight]) {
      const TIntersectionParameters& p = *i->IntersectionParameters;
      const TIntersectTimingPlanRecord& t = p.TimingPlan[0];
      ImportedSignal s;
      s.id = p.Static.IntersectionWide.IDNumber;
      s.caption = route->GetCaption();
      s.cycle = GetLocalCycleLength(route->ArterialParameters, p.Static, t, network);
      double aMajor, aMinor, cMajor, cMinor;
      GetMajorMinorSplits(route->ArterialParameters, p.Static, t, DIRight, aMajor, aMinor);
      GetMajorMinorSplits(route->ArterialParameters, p.Static, t, DIInto, cMajor, cMinor);
      s.majorSum = aMajor + cMajor;
      s.minorSum = aMinor + cMinor;
      const ArtOrientationIndex ar = CompassOrientationOfRightAt(*route, *i);
      for (int d = 0; d < kDirectionCount; ++d) {
        const TApproachTimingPlanRecord& a = t.ApproachData[d];
        const SequenceIndex left = a.ApproachWide.LeftPhaseSeq;
        s.lefts[OrientationOfDirection[ar][d]] = left;
        for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
          if (m == LeftTurn && left == None) continue;
          if (m == LagLeftTurn && left != LeadPlusLag) continue;
          const int phase = p.Static.ApproachData[d].MovementData[m].PhaseNumber;
          const double split = double(a.MovementData[m].Split) * s.cycle / 100.0;
          if (phase > 0 && split > 0) s.phaseSplits[phase] = split;
        }
      }
      out.push_back(s);
    }
  }
  return out;
}

class UtdfRingShapes : public UtdfExchangeTest {
 protected:
  // Through the file, as File Open reads it.
  bool importShape(const RingShape& shape) {
    resetWorld();
    const QString name = dir.filePath(QStringLiteral("corridor.csv"));
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(combinedFile(shape).toLatin1());
    f.close();
    return ImportNewUTDFFile(name, false, false, 0);
  }

  QTemporaryDir dir;

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

}  // namespace

TEST_F(UtdfRingShapes, ImportedRingsAddUpToTheCycleAndKeepEveryPhase) {
  for (const RingShape& shape : ringShapes()) {
    SCOPED_TRACE(shape.name);
    ASSERT_TRUE(importShape(shape)) << GetGlobalPlainErrorMsg().toStdString();
    const std::vector<ImportedSignal> imported = importedSignals();
    const std::map<int, std::map<int, float>> expected = fileSplits(shape);
    std::set<int> seen;
    for (const ImportedSignal& s : imported) {
      SCOPED_TRACE(("#" + std::to_string(s.id) + " on " + s.caption.toStdString()));
      seen.insert(s.id);
      float cycle = 0;
      for (const RingNode& c : shape.nodes)
        if (c.id == s.id || std::count(c.controlled.begin(), c.controlled.end(), s.id))
          cycle = std::max(cycle, c.cycle);
      EXPECT_NEAR(s.cycle, cycle, 0.05);
      EXPECT_NEAR(s.majorSum * s.cycle / 100, s.cycle, 0.1) << "the longer rings do not fill the cycle";
      EXPECT_LE(s.minorSum * s.cycle / 100, s.cycle + 0.1) << "a ring runs longer than the cycle";
      for (const auto& [phase, split] : expected.at(s.id)) {
        ASSERT_TRUE(s.phaseSplits.count(phase)) << "phase " << phase << " lost";
        EXPECT_NEAR(s.phaseSplits.at(phase), split, 0.1) << "phase " << phase;
      }
    }
    for (const auto& [id, splits] : expected) {
      EXPECT_TRUE(seen.count(id)) << "#" << id << " not imported";
    }
    for (const auto& [id, o, seq] : shape.lefts)
      for (const ImportedSignal& s : imported) {
        if (s.id != id) continue;
        EXPECT_EQ(s.lefts.at(o), seq) << "#" << id << " " << CompassWord(o) << "bound left";
      }
  }
}

namespace {

// The Lanes and Volume records of one node in an exported combined file, by
// column label.
struct ExportedLaneGroup {
  int lanes = 0;
  int volume = 0;
};
std::map<QString, ExportedLaneGroup> exportedLaneGroups(const QStringList& file, int id) {
  std::map<QString, ExportedLaneGroup> out;
  QStringList header;
  bool inLanes = false;
  for (const QString& line : file) {
    if (line.startsWith('[')) {
      inLanes = line.trimmed() == QStringLiteral("[Lanes]");
      header.clear();
      continue;
    }
    if (!inLanes) continue;
    const QStringList cells = line.split(',');
    if (cells.value(0).compare(QStringLiteral("RECORDNAME"), Qt::CaseInsensitive) == 0) {
      header = cells;
      continue;
    }
    if (header.isEmpty() || cells.size() < 3 || cells[1].trimmed().toInt() != id) continue;
    const QString record = cells[0].trimmed();
    for (int c = 2; c < cells.size() && c < header.size(); ++c) {
      if (cells[c].trimmed().isEmpty()) continue;
      if (record == QStringLiteral("Lanes")) out[header[c].trimmed()].lanes = cells[c].trimmed().toInt();
      if (record == QStringLiteral("Volume")) out[header[c].trimmed()].volume = cells[c].trimmed().toInt();
    }
  }
  return out;
}

}  // namespace

TEST_F(UtdfRingShapes, EachLaneGroupIsExportedOnceWithItsLanesAndVolume) {
  for (const RingShape& shape : ringShapes()) {
    SCOPED_TRACE(shape.name);
    ASSERT_TRUE(importShape(shape)) << GetGlobalPlainErrorMsg().toStdString();
    // The document as it is saved and opened again: no UTDF data kept.
    CleanUTDFData();
    QStringList exported;
    ASSERT_TRUE(SaveNewUTDFToStrings(exported)) << GetGlobalPlainErrorMsg().toStdString();
    for (const RingNode& n : shape.nodes) {
      SCOPED_TRACE("#" + std::to_string(n.id));
      const std::map<QString, ExportedLaneGroup> out = exportedLaneGroups(exported, n.id);
      std::map<QString, int> volumeIn, volumeOut;  // by approach ("SB")
      for (const RingLaneGroup& g : n.lanes) volumeIn[QString::fromLatin1(g.label).left(2)] += g.volume;
      for (const auto& [label, g] : out) volumeOut[label.left(2)] += g.volume;
      for (const auto& [approach, v] : volumeIn) EXPECT_EQ(volumeOut[approach], v) << approach.toStdString();
      // A lone turn lane group becomes the approach's through, so it may come
      // back under the through's label, but once, with its lanes and volume.
      for (const RingLaneGroup& g : n.lanes) {
        if (g.lanes == 0) continue;
        const QString approach = QString::fromLatin1(g.label).left(2);
        int found = 0;
        for (const auto& [label, e] : out)
          if (label.left(2) == approach && e.lanes == g.lanes && e.volume == g.volume) ++found;
        const bool alone = std::count_if(n.lanes.begin(), n.lanes.end(), [&](const RingLaneGroup& h) {
                             return QString::fromLatin1(h.label).left(2) == approach;
                           }) == 1;
        if (!alone) {
          // A hard turn is the diagram's turn of its side: it may come back
          // under that turn's label (NBR2 as NBR), never under another side's.
          const QString label = QString::fromLatin1(g.label);
          const bool hard = label.endsWith(QLatin1Char('2'));
          EXPECT_TRUE(out.count(label) || (hard && out.count(label.chopped(1))))
              << g.label << " exported under another label";
        }
        EXPECT_EQ(found, 1) << g.label << " " << g.lanes << " lanes, " << g.volume << " veh/h";
      }
    }
  }
}

// A file whose own phases overfill the cycle cannot be shown as timed: the
// import goes on and names the node.
TEST_F(UtdfRingShapes, RingsThatCannotFitTheCycleAreToldOfByName) {
  RingShape shape = ringShapes().front();
  ASSERT_EQ(shape.nodes.front().id, 1);
  // Phases 2 and 6 get 10 s more in a 90 s cycle: 100 s in each ring.
  for (RingPhase& p : shape.nodes.front().phases)
    if (p.number == 2 || p.number == 6) p.maxGreen += 10;
  QStringList told;
  struct ToldWarnings : IUtdfConversionHost {
    QStringList* told = nullptr;
    bool ShowWarnings(const QString&, const QStringList& lines) override {
      *told += lines;
      return true;
    }
  } warnings;
  warnings.told = &told;
  const auto importTelling = [&warnings](const RingShape& s) {
    resetWorld();
    SetUtdfConversionHost(&warnings);
    return ImportNewUTDFStrings(SplitUtdfLines(combinedFile(s)), false, 0, kUtdfMaximumGreen);
  };
  ASSERT_TRUE(importTelling(shape)) << GetGlobalPlainErrorMsg().toStdString();
  const QString all = told.join(QLatin1Char('\n'));
  EXPECT_TRUE(all.contains(QStringLiteral("node #1 "))) << all.toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("100.0 s"))) << all.toStdString();
  EXPECT_FALSE(all.contains(QStringLiteral("node #10 "))) << "the sound signal is not named";
  EXPECT_EQ(all.count(QStringLiteral("node #1 ")), 1) << "told once";

  // The sound file tells nothing.
  told.clear();
  ASSERT_TRUE(importTelling(ringShapes().front()));
  // (Its signals name their offset reference points otherwise than an
  // export does, which is told apart.)
  EXPECT_TRUE(corridorcheck::WithoutReferencesRenamed(told).isEmpty()) << told.join(QLatin1Char('\n')).toStdString();
}
