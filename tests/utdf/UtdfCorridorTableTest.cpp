// Corridors as agencies publish them (written by another traffic tool), and
// small files of the shapes they hold, taken the two ways a user takes them:
// `dgmtool import-utdf` then `dgmtool utdf`, and File > Open then File >
// Save in the main window. Each file is exported, the export opened and
// exported again: the second export is the first's text; every controller
// keeps the file's cycle, offset, splits and phase starts; every signal its
// lanes, volumes and link speeds; no ring of an export is longer than its
// cycle or runs two phases at once; a signal left out is named in a message.
#include "UtdfCorridorFixtures.h"
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <iostream>

#include "appbase/ErrorMsgUtils.h"
#include "documents/Backup.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfLaneLessShape.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/UTDFMergedDataForm.h"

namespace {

using corridorcheck::Outcome;

using utdfcorridor::kCorridors;

// The rows of the whole table: every corridor. Legs of a junction with more
// than four that the diagram cannot hold are left out by the import and
// named in its message with the phases only they use; the table compares
// all else (and only the message's names narrow it).
const char* const kTableCorridors[] = {"camp-verde.csv",  "cortaro-pm-peak.csv",        "kingman.csv",
                                        "l303-rephase.csv", "lake-havasu.csv",            "parker.csv",
                                        "phoenix-ayres-glendale.csv", "phoenix-i10.csv", "phoenix-i17-camelback.csv",
                                        "us60-mcdowell-l101-sat.csv"};

using utdfcorridor::readText;
using utdfcorridor::writeText;

// A value of the file's network settings (-1 when it has none).
double networkValue(const QString& text, const char* key) { return corridorcheck::NetworkValue(text, key, -1); }

using utdftool::dgmtool;

// ---------------------------------------------------------------------------
// Small files of shapes the corridors hold, as the other tool writes them.

QString networkSection() { return utdfshape::Network("3.5"); }

struct Shape {
  const char* name;
  QString text;
};

// Two signals on an east-west street, lefts leading (or lagging) on the
// artery, permitted across; a cycle of its own (70.5 s), a peak hour factor
// to the hundredth and minimum greens of their own.
struct TwoSignals {
  const char* name;
  double cycle, through, left;  // splits; the cross street has the rest
  bool lagging;
  const char* phf;
  int outerSpeed = 40;  // mph of the links entering the signals from the ends of the street
  // The first signal's southbound approach has no through lanes: a left
  // leading on phase 7, right-turn lanes (right turns on red allowed)
  // permitted on the approach's own phase 4.
  bool southTurnsOnly = false;
};

Shape twoSignals(const TwoSignals& k) {
  QString t = networkSection() + utdfshape::TwoSignalNodes();
  t += QStringLiteral(
           "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
           "Up ID,1,13,14,11,2,,,,\r\nLanes,1,2,2,3,3,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main "
           "Street,,,,\r\n"
           "Distance,1,700,700,700,1320,,,,\r\nSpeed,1,30,30,%1,40,,,,\r\nTime,1,15.9,15.9,11.9,22.5,,,,\r\n"
           "Up ID,2,15,16,1,12,,,,\r\nLanes,2,2,2,3,3,,,,\r\nName,2,Second Avenue,Second Avenue,Main Street,Main "
           "Street,,,,\r\n"
           "Distance,2,700,700,1320,700,,,,\r\nSpeed,2,30,30,40,%1,,,,\r\nTime,2,15.9,15.9,22.5,11.9,,,,\r\n")
           .arg(k.outerSpeed);
  t += utdfshape::ExternalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int id : {1, 2}) {
    const int w = id == 1 ? 11 : 1, e = id == 1 ? 2 : 12, s = id == 1 ? 13 : 15, n = id == 1 ? 14 : 16;
    const auto row = [&](const QString& rec, const QStringList& cells) {
      t += rec + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) + QStringLiteral(",,\r\n");
    };
    const bool turnsOnly = k.southTurnsOnly && id == 1;
    // Southbound through and right: the through's cells go to the right.
    const auto south = [&](const QString& value) {
      return turnsOnly ? QStringList{QString(), value} : QStringList{value, QString()};
    };
    row(QStringLiteral("Up Node"), QStringList{"", QString::number(s), "", turnsOnly ? QString::number(n) : ""} +
                                       south(QString::number(n)) +
                                       QStringList{QString::number(w), QString::number(w), "", QString::number(e),
                                                   QString::number(e), ""});
    row(QStringLiteral("Lanes"), QStringList{"", "2", "", turnsOnly ? "1" : ""} + south("2") +
                                     QStringList{"1", "2", "", "1", "2", ""});
    row(QStringLiteral("Shared"), {"", "3", "", turnsOnly ? "0" : "", turnsOnly ? "" : "3", "", "0", "2", "", "0", "2", ""});
    row(QStringLiteral("Phase1"), {"", "8", "", turnsOnly ? "7" : "", turnsOnly ? "" : "4", "", "5", "2", "", "1", "6", ""});
    row(QStringLiteral("PermPhase1"), {"", "", "", "", "", turnsOnly ? "4" : "", "2", "", "", "6", "", ""});
    row(QStringLiteral("Allow RTOR"), {"", "", "", "", "", turnsOnly ? "1" : "", "", "", "", "", "", ""});
    row(QStringLiteral("Volume"), QStringList{"", "310", "", turnsOnly ? "40" : ""} + south("280") +
                                      QStringList{"95", "820", "", "110", "760", ""});
    const QString f = QString::fromLatin1(k.phf);
    row(QStringLiteral("PHF"), QStringList{"", f, "", turnsOnly ? f : ""} + south(f) + QStringList{f, f, "", f, f, ""});
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  const double offset[2] = {0, std::fmod(21.5, k.cycle)};
  for (int id : {1, 2}) t += utdfshape::Timeplan(id, k.cycle, offset[id - 1], 206);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D4,D5,D6,D7,D8\r\n");
  const double cross = k.cycle - k.through - k.left;
  // Starts in the cycle: the throughs begin at the offset.
  const double left = k.lagging ? k.through : k.cycle - k.left, thru = 0,
               side = k.lagging ? k.through + k.left : k.through;
  for (int id : {1, 2}) {
    const double o = offset[id - 1];
    const auto at = [&](double v) { return QString::number(std::fmod(v + o, k.cycle), 'f', 1); };
    const auto green = [](double split) { return QString::number(split - 4.5, 'f', 1); };
    // Phase 7: the southbound left, beside its own through (4) and ahead of
    // the northbound through (8), where the approach has one.
    const bool sbLeft = k.southTurnsOnly && id == 1;
    const double l7 = sbLeft ? 8.5 : 0;
    const auto row = [&](const char* rec, const QStringList& d1to6, const QString& d7, const QString& d8) {
      t += QString::fromLatin1(rec) + QStringLiteral(",%1,").arg(id) + d1to6.join(QLatin1Char(',')) +
           QLatin1Char(',') + (sbLeft ? d7 : QString()) + QLatin1Char(',') + d8 + QStringLiteral("\r\n");
    };
    const QString lead = QString::number(k.lagging ? 112 : 111), lag = QString::number(k.lagging ? 111 : 112);
    const QString lead2 = QString::number(k.lagging ? 122 : 121), lag2 = QString::number(k.lagging ? 121 : 122);
    row("BRP", {lead, lag, "211", lead2, lag2}, "221", sbLeft ? "222" : "221");
    row("MinGreen", {"4", "10", "6", "4", "10"}, "4", "6");
    row("MaxGreen", {green(k.left), green(k.through), green(cross), green(k.left), green(k.through)}, green(l7),
        green(cross - l7));
    row("Yellow", {"3.5", "3.5", "3.5", "3.5", "3.5"}, "3.5", "3.5");
    row("AllRed", {"1", "1", "1", "1", "1"}, "1", "1");
    row("MinSplit", {"8.5", "20", "20", "8.5", "20"}, "8.5", "20");
    row("Start", {at(left), at(thru), at(side), at(left), at(thru)}, at(side), at(side + l7));
    row("End", {at(left + k.left), at(thru + k.through), at(side + cross), at(left + k.left), at(thru + k.through)},
        at(side + l7), at(side + cross));
  }
  t += QStringLiteral("\r\n");
  return {k.name, t};
}

std::vector<Shape> ownShapes() {
  return {twoSignals({"two signals, leading lefts, 70.5 s, PHF 0.98", 70.5, 36.5, 10.5, false, "0.98"}),
          twoSignals({"two signals, lagging lefts, 90 s, PHF 0.85", 90, 44, 12.5, true, "0.85"}),
          // Speeds the other way round at each end of the street: 30 mph
          // entering from beyond it, 40 between the signals.
          twoSignals({"two signals, 30 mph entering the street's ends", 80, 40, 12, false, "0.92", 30}),
          twoSignals({"two signals, a southbound approach of a left and right-turn lanes on its own phase", 75, 38, 11, false,
                      "0.92", 40, true})};
}

struct Totals {
  int files = 0, stable = 0, controllers = 0, kept = 0, named = 0, rings = 0, fitting = 0, multiNode = 0, whole = 0,
      codes = 0, members = 0, membersNamed = 0, barrierControllers = 0, balanced = 0;
  void add(const Outcome& o) {
    ++files, stable += o.stable, controllers += o.controllers, kept += o.controllersKept, named += o.controllersNamed,
        rings += o.rings, fitting += o.ringsFitting, multiNode += o.multiNode, whole += o.multiNodeKept,
        codes += o.codesKept, members += o.membersWithRows, membersNamed += o.membersNamed,
        barrierControllers += o.barrierControllers, balanced += o.barriersBalanced;
  }
  std::string text() const {
    return std::to_string(stable) + "/" + std::to_string(files) + " files stable, " + std::to_string(kept) + "/" +
           std::to_string(controllers) + " controllers keep their timings (" + std::to_string(named) +
           " more have every difference named), " + std::to_string(whole) + "/" + std::to_string(multiNode) +
           " multi-node controllers written whole, " + std::to_string(fitting) + "/" + std::to_string(rings) +
           " rings fit, " + std::to_string(codes) + "/" + std::to_string(controllers) +
           " controllers keep their ring/barrier codes, " + std::to_string(membersNamed) + "/" +
           std::to_string(members) + " members with rows of their own held or named, " + std::to_string(balanced) +
           "/" + std::to_string(barrierControllers) + " exported controllers reach each barrier in every ring at once";
  }
};

void expectKept(const char* name, const Outcome& o, const QString& messages) {
  if (o.faults.isEmpty()) return;
  ADD_FAILURE() << name << ":\n  " << o.faults.join(QStringLiteral("\n  ")).toStdString()
                << "\nmessages: " << messages.left(2000).toStdString();
}

// file -> import-utdf -> utdf -> import-utdf -> utdf, in a folder of its
// own; what the tool said on each trip.
struct Trips {
  QString first, second, saidFirst, saidSecond, refused;
};

// with: arguments every run of the tool takes (the settings of a user).
Trips dgmtoolTrips(const QString& input, const QString& dir, const QStringList& with = {}) {
  const QString in = dir + QStringLiteral("/in.csv");
  const QString a = dir + QStringLiteral("/a.Dgm"), b = dir + QStringLiteral("/b.Dgm");
  const QString first = dir + QStringLiteral("/first.csv"), second = dir + QStringLiteral("/second.csv");
  Trips t;
  if (!writeText(in, input)) {
    t.refused = QStringLiteral("cannot write %1").arg(in);
    return t;
  }
  if (!dgmtool(QStringList{QStringLiteral("import-utdf"), in, a} + with, &t.saidFirst) ||
      !dgmtool(QStringList{QStringLiteral("utdf"), a, first} + with, &t.saidFirst)) {
    t.refused = QStringLiteral("first trip refused: ") + t.saidFirst;
    return t;
  }
  if (!dgmtool(QStringList{QStringLiteral("import-utdf"), first, b} + with, &t.saidSecond) ||
      !dgmtool(QStringList{QStringLiteral("utdf"), b, second} + with, &t.saidSecond)) {
    t.refused = QStringLiteral("second trip refused: ") + t.saidSecond;
    return t;
  }
  t.first = readText(first);
  t.second = readText(second);
  return t;
}

Outcome throughDgmtool(const QString& input, const QString& dir, QString* messages) {
  const Trips t = dgmtoolTrips(input, dir);
  *messages = t.saidFirst;
  if (!t.refused.isEmpty()) {
    Outcome o;
    o.faults << t.refused;
    return o;
  }
  return corridorcheck::Compare(input, t.first, t.second, t.saidFirst);
}

QString workFolder(const QTemporaryDir& dir, const char* name) {
  const QString work = dir.filePath(QString::fromLatin1(name).section(QLatin1Char('.'), 0, 0));
  QDir().mkpath(work);
  return work;
}

}  // namespace

TEST(UtdfCorridorTable, CorridorsAndShapesThroughDgmtoolKeepTheirTimingsAndExportTheSameTextTwice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Totals corridors, shapes;
  for (const char* name : kTableCorridors) {
    const QString input = readText(utdfcorridor::Path(name));
    ASSERT_FALSE(input.isEmpty()) << name;
    QString messages;
    const Outcome o = throughDgmtool(input, workFolder(dir, name), &messages);
    corridors.add(o);
    expectKept(name, o, messages);
  }
  for (const Shape& s : ownShapes()) {
    QString messages;
    const Outcome o = throughDgmtool(s.text, workFolder(dir, s.name), &messages);
    shapes.add(o);
    expectKept(s.name, o, messages);
  }
  std::cout << "corridors: " << corridors.text() << "\nshapes: " << shapes.text() << std::endl;
}

// Every controller of both exports of every corridor agrees with itself
// (ring positions in the order of the phase times, every timed phase named
// by a lane group), and each of its rings fits its cycle with no two of its
// phases at once, or the tool named the signal when it wrote it (a ring the
// document itself runs longer than its cycle).
TEST(UtdfCorridorTable, EveryCorridorExportAgreesWithItselfAndEachRingFitsItsCycleOrIsNamed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : kCorridors) {
    SCOPED_TRACE(name);
    const Trips t = dgmtoolTrips(readText(utdfcorridor::Path(name)), workFolder(dir, name));
    ASSERT_TRUE(t.refused.isEmpty()) << t.refused.toStdString();
    for (const auto& [text, said] : {std::pair{t.first, t.saidFirst}, std::pair{t.second, t.saidSecond}}) {
      const corridorcheck::Table table = corridorcheck::Parse(text);
      for (int id : corridorcheck::Controllers(table)) {
        const QStringList contradictions = corridorcheck::ConsistencyFaults(table, id);
        EXPECT_TRUE(contradictions.isEmpty()) << contradictions.join(QStringLiteral("\n")).toStdString();
        const QStringList faults = corridorcheck::RingFaults(table, id);
        if (faults.isEmpty()) continue;
        const QString named = QStringLiteral("(#%1): ring").arg(id);
        EXPECT_EQ(said.count(named), 1) << faults.join(QStringLiteral("\n")).toStdString()
                                        << "\nmessages: " << said.toStdString();
      }
    }
  }
}

// Every signal of every corridor whose legs all stand in the diagram keeps
// each approach's lanes and vehicles in the first export, U-turns and second
// right or left turns without lanes of their own included (counted with the
// turn of their side).
TEST(UtdfCorridorTable, EveryApproachOfASignalWithAllItsLegsKeepsItsLanesAndVehicles) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const char* name : kCorridors) {
    SCOPED_TRACE(name);
    const QString input = readText(utdfcorridor::Path(name));
    const Trips t = dgmtoolTrips(input, workFolder(dir, name));
    ASSERT_TRUE(t.refused.isEmpty()) << t.refused.toStdString();
    const corridorcheck::Table in = corridorcheck::Parse(input), out = corridorcheck::Parse(t.first);
    const corridorcheck::LeftOut leftOut = corridorcheck::LegsLeftOut(t.saidFirst);
    for (int id : in.nodes) {
      if (in.nodeType.at(id) != 0 || leftOut.directions.count(id) || !out.nodeType.count(id)) continue;
      const QStringList d = corridorcheck::ApproachDifferences(in, out, id);
      EXPECT_TRUE(d.isEmpty()) << d.join(QStringLiteral("\n")).toStdString();
    }
  }
}

// The table leaves out of its comparison exactly what the import's message
// names as left out with the legs of a junction: their approaches and the
// phases only they use, nothing of other nodes or other messages.
TEST(UtdfCorridorTable, LegsLeftOutAreReadFromTheImportMessageOnly) {
  const corridorcheck::LeftOut none = corridorcheck::LegsLeftOut(
      QStringLiteral("The phases of node #9 \"3rd Avenue\" fill 30.0 s of its cycle of 60.0 s; the west leg is short."));
  EXPECT_TRUE(none.directions.empty());
  EXPECT_TRUE(none.phases.empty());
  const corridorcheck::LeftOut named = corridorcheck::LegsLeftOut(QStringLiteral(
      "These signals have more legs than an intersection of a diagram holds; the two streets with the most lanes "
      "were kept, and these legs were left out with the phases only they use:\n"
      "\tNode #9: the west leg (I-10 HOV), with phase 2.\n"
      "\tNode #11: the east leg (I-10EB Ramp), the southwest leg.\n"
      "\tNode #4: the north leg (31st Ave), the south leg (31st Ave), with phases 4, 8.\n"));
  EXPECT_EQ(named.directions, (std::map<int, std::set<QString>>{{9, {"EB"}}, {11, {"WB", "NE"}}, {4, {"SB", "NB"}}}));
  EXPECT_EQ(named.phases, (std::map<int, std::set<int>>{{9, {2}}, {4, {4, 8}}}));
}

namespace {

// Signal 1 where Main Street (east to signal 2) crosses First Avenue (north
// to signal 3) and becomes Old Road to the west: two diagrams meet at 1, and
// the street the First Avenue diagram crosses there has one name on each side.
QString streetRenamedAtACrossing() {
  QString t = networkSection() +
              QStringLiteral("[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside "
                             "Radius,Roundabout Lanes,Circle Speed\r\n");
  const int nodes[][4] = {{1, 0, 1000, 1000},  {2, 0, 2320, 1000},  {3, 0, 1000, 2320},  {11, 1, 300, 1000},
                          {12, 1, 3020, 1000}, {13, 1, 1000, 300},  {15, 1, 2320, 300},  {16, 1, 2320, 1700},
                          {17, 1, 1000, 3020}, {18, 1, 300, 2320},  {19, 1, 1700, 2320}};
  for (const auto& n : nodes) t += QStringLiteral("%1,%2,%3,%4,0,,,,,,\r\n").arg(n[0]).arg(n[1]).arg(n[2]).arg(n[3]);
  // NB, SB, EB, WB: the link entering the node travelling that way.
  struct Links {
    int id;
    int up[4];
    const char* name[4];
  };
  const Links links[] = {
      {1, {13, 3, 11, 2}, {"First Avenue", "First Avenue", "Old Road", "Main Street"}},
      {2, {15, 16, 1, 12}, {"Second Avenue", "Second Avenue", "Main Street", "Main Street"}},
      {3, {1, 17, 18, 19}, {"First Avenue", "First Avenue", "North Road", "North Road"}},
      {11, {0, 0, 0, 1}, {"", "", "", "Old Road"}},
      {12, {0, 0, 2, 0}, {"", "", "Main Street", ""}},
      {13, {0, 1, 0, 0}, {"", "First Avenue", "", ""}},
      {15, {0, 2, 0, 0}, {"", "Second Avenue", "", ""}},
      {16, {2, 0, 0, 0}, {"Second Avenue", "", "", ""}},
      {17, {3, 0, 0, 0}, {"First Avenue", "", "", ""}},
      {18, {0, 0, 0, 3}, {"", "", "", "North Road"}},
      {19, {0, 0, 3, 0}, {"", "", "North Road", ""}}};
  t += QStringLiteral("\r\n[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n");
  for (const Links& l : links) {
    QStringList up, name, distance, speed;
    for (int k = 0; k < 4; ++k) {
      const bool leg = l.up[k] > 0;
      up << (leg ? QString::number(l.up[k]) : QString());
      name << QString::fromLatin1(l.name[k]);
      const bool between = leg && l.id <= 3 && l.up[k] <= 3;
      distance << (leg ? QString::number(between ? 1320 : 700) : QString());
      speed << (leg ? QStringLiteral("30") : QString());
    }
    for (const auto& [rec, cells] : {std::pair{"Up ID", up}, {"Name", name}, {"Distance", distance}, {"Speed", speed}})
      t += QString::fromLatin1(rec) + QStringLiteral(",%1,").arg(l.id) + cells.join(QLatin1Char(',')) +
           QStringLiteral(",,,,\r\n");
  }
  t += QStringLiteral(
      "\r\n[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int k = 0; k < 3; ++k) {
    const Links& l = links[k];
    t += QStringLiteral("Up Node,%1,,%2,,,%3,,,%4,,,%5,,,\r\n").arg(l.id).arg(l.up[0]).arg(l.up[1]).arg(l.up[2]).arg(l.up[3]);
    t += QStringLiteral("Lanes,%1,,2,,,2,,,2,,,2,,,\r\nShared,%1,,3,,,3,,,3,,,3,,,\r\nPhase1,%1,,4,,,4,,,2,,,2,,,\r\n"
                        "Volume,%1,,300,,,280,,,700,,,720,,,\r\n")
             .arg(l.id);
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : {1, 2, 3}) t += utdfshape::Timeplan(id, 80, 20 * (id - 1), 202);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D4\r\n");
  for (int id : {1, 2, 3}) {
    const int o = 20 * (id - 1);
    t += QStringLiteral("BRP,%1,111,211\r\nMaxGreen,%1,40.5,25.5\r\nYellow,%1,3.5,3.5\r\nAllRed,%1,1,1\r\n"
                        "MinSplit,%1,20,20\r\nStart,%1,%2,%3\r\nEnd,%1,%3,%2\r\n")
             .arg(id)
             .arg(o)
             .arg((o + 45) % 80);
  }
  return t + QStringLiteral("\r\n");
}

// A node's row of the [Links] section in an export, NB, SB, EB, WB.
QStringList linkRow(const QString& text, const char* record, int id) {
  const QString head = QStringLiteral("%1,%2,").arg(QLatin1String(record)).arg(id);
  for (QString line : text.split(QLatin1Char('\n')))
    if (line.remove(QLatin1Char('\r')).startsWith(head)) return line.mid(head.size()).split(QLatin1Char(',')).mid(0, 4);
  return {};
}

}  // namespace

// A street that changes its name where another diagram crosses it keeps
// each name on its own side on every trip: the crossing diagram's caption
// and the intersection's name were both read from those legs, and neither
// spreads to the other diagram's legs on the next trip; the external node
// made beyond the renamed side takes that side's name.
TEST(UtdfCorridorTable, AStreetRenamedWhereADiagramCrossesKeepsBothNamesOnEveryTrip) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Trips t = dgmtoolTrips(streetRenamedAtACrossing(), workFolder(dir, "renamed"));
  ASSERT_TRUE(t.refused.isEmpty()) << t.refused.toStdString();
  for (const QString* text : {&t.first, &t.second}) {
    SCOPED_TRACE(text == &t.first ? "first export" : "second export");
    const QStringList one = linkRow(*text, "Name", 1), two = linkRow(*text, "Name", 2);
    ASSERT_EQ(one.size(), 4);
    ASSERT_EQ(two.size(), 4);
    // The external node made west of signal 1 leads on Old Road: the link
    // from signal 1 into it travels westbound.
    const QStringList up = linkRow(*text, "Up ID", 1);
    ASSERT_EQ(up.size(), 4);
    const QStringList west = linkRow(*text, "Name", up[2].trimmed().toInt());
    ASSERT_EQ(west.size(), 4) << "no external node west of signal 1";
    EXPECT_EQ(west[3].trimmed().toStdString(), "Old Road");
    EXPECT_EQ(one[2].trimmed().toStdString(), "Old Road");
    EXPECT_EQ(one[3].trimmed().toStdString(), "Main Street");
    EXPECT_EQ(two[2].trimmed().toStdString(), "Main Street");
    EXPECT_EQ(two[3].trimmed().toStdString(), "Main Street");
    EXPECT_EQ(one[0].trimmed().toStdString(), "First Avenue");
  }
  EXPECT_TRUE(t.first == t.second) << "the second export differs";
}

// A diamond the file runs on one controller (nodes 1 and 2 both run phases
// 2 and 3) comes back as that controller: one timing plan for both nodes,
// the second node's own phases in the controller's second ring.
TEST(UtdfCorridorTable, DiamondOnOneControllerComesBackAsThatController) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Trips t = dgmtoolTrips(readText(utdfcorridor::Path("cortaro-pm-peak.csv")), workFolder(dir, "cortaro"));
  ASSERT_TRUE(t.refused.isEmpty()) << t.refused.toStdString();
  for (const QString& text : {t.first, t.second}) {
    const corridorcheck::Table table = corridorcheck::Parse(text);
    EXPECT_EQ(corridorcheck::Controllers(table), std::vector<int>{1});
    EXPECT_EQ(corridorcheck::Cell(table, "Timeplans", "Node 1", 1, QStringLiteral("DATA")), 2);
    std::map<int, int> brp;
    for (int p = 1; p <= 16; ++p) {
      const int v = int(corridorcheck::Cell(table, "Phases", "BRP", 1, QStringLiteral("D%1").arg(p)));
      if (v) brp[p] = v;
    }
    // The file's rings: 2 then 3 and 4 in ring 1; 5 then 6 in ring 2.
    const std::map<int, int> rings = [&] {
      std::map<int, int> r;
      for (const auto& [p, v] : brp) r[p] = v / 10 % 10;
      return r;
    }();
    EXPECT_EQ(rings, (std::map<int, int>{{2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}}));
    EXPECT_LT(brp[5] % 10, brp[6] % 10);
    EXPECT_TRUE(corridorcheck::RingFaults(table, 1).isEmpty());
    const std::vector<corridorcheck::PhaseTime> phases = corridorcheck::Phases(table, 1);
    std::map<int, double> split;
    for (const auto& p : phases) split[p.number] = p.split;
    EXPECT_NEAR(split[2], 40, 0.1);
    EXPECT_NEAR(split[3], 29.5, 0.1);
    EXPECT_NEAR(split[4], 20.5, 0.1);
  }
}

namespace {

// The real main window, offscreen, as a user opens and saves a UTDF file.
class UtdfCorridorWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// File Save of a document opened from a UTDF file writes what `dgmtool utdf`
// writes for the same document (yellow and all-red of the file, only the
// phases the signals run, the same node types), keeps a numbered backup of
// the agency's file, and leaves a document nobody edited unchanged.
TEST_F(UtdfCorridorWindow, FileSaveOfAnOpenedCorridorWritesWhatDgmtoolWritesAndKeepsABackup) {
  for (const char* name : {"camp-verde.csv", "cortaro-pm-peak.csv", "kingman.csv"}) {
    SCOPED_TRACE(name);
    const QString input = readText(utdfcorridor::Path(name));
    ASSERT_FALSE(input.isEmpty());
    const QString work = workFolder(dir, name);
    const QString file = work + QStringLiteral("/") + QString::fromLatin1(name);
    ASSERT_TRUE(writeText(file, input));

    const QString said = openAndSave(file);
    const QString saved = readText(file);
    ASSERT_FALSE(saved == input) << "File Save wrote nothing: " << said.toStdString();
    // The agency's file as it was, in the numbered backup beside it.
    EXPECT_TRUE(readText(VersionBackupFilename(file, 0)) == input);
    QString toolSaid;
    const QString dgm = work + QStringLiteral("/tool.Dgm"), csv = work + QStringLiteral("/tool.csv");
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), utdfcorridor::Path(name), dgm}, &toolSaid) &&
                dgmtool({QStringLiteral("utdf"), dgm, csv}, &toolSaid))
        << toolSaid.toStdString();
    EXPECT_TRUE(readText(csv) == saved)
        << "File Save and dgmtool utdf differ: "
        << corridorcheck::Compare(saved, readText(csv), saved, QString()).faults.value(0).toStdString();
    // The file's network yellow and all-red (3.5 s and 1 s), not the 0 s of
    // phases it lists without running them.
    for (const char* key : {"yellowTime", "allRedTime"})
      EXPECT_EQ(networkValue(saved, key), networkValue(input, key)) << key;
  }
}

// The table's rows through the main window: File > Open of the file, File >
// Save, File > Open of what was saved, File > Save again.
TEST_F(UtdfCorridorWindow, CorridorsAndShapesThroughFileOpenAndFileSaveKeepTheirTimings) {
  std::vector<std::pair<std::string, QString>> rows;
  for (const char* name : kTableCorridors) rows.emplace_back(name, readText(utdfcorridor::Path(name)));
  for (const Shape& shape : ownShapes()) rows.emplace_back(shape.name, shape.text);
  Totals totals;
  int k = 0;
  for (const auto& [name, input] : rows) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(input.isEmpty());
    const QString work = dir.filePath(QStringLiteral("row%1").arg(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString file = work + QStringLiteral("/corridor.csv");
    ASSERT_TRUE(writeText(file, input));
    const QString said = openAndSave(file);
    const QString first = readText(file);
    openAndSave(file);
    const Outcome o = corridorcheck::Compare(input, first, readText(file), said);
    totals.add(o);
    expectKept(name.c_str(), o, said);
  }
  std::cout << "main window: " << totals.text() << std::endl;
}

namespace {

// Every corridor of the folder, the later ones too.
std::vector<const char*> everyCorridor() {
  std::vector<const char*> all(std::begin(kCorridors), std::end(kCorridors));
  all.insert(all.end(), std::begin(utdfcorridor::kLaterCorridors), std::end(utdfcorridor::kLaterCorridors));
  return all;
}

bool among(const char* name, std::initializer_list<const char*> list) {
  return std::any_of(list.begin(), list.end(), [name](const char* n) { return std::strcmp(n, name) == 0; });
}

}  // namespace

// The whole table over every corridor of the folder (file -> first export ->
// second export through dgmtool), with its figures printed for a rerun after
// any change: files whose second export is the first, controllers whose
// cycle, splits, starts and offset survive, controllers of several nodes
// written as one controller of the same nodes, rings that fit their cycle
// without two phases at once, controllers whose rings, barriers and phase
// order (the BRP record) the export keeps. Each check holds for the corridors listed
// with it; a corridor joins a list when the rule holds for it. Whatever a
// corridor not yet listed still shows is printed, not failed.
TEST(UtdfCorridorTable, EveryCorridorOfTheFolderWithItsFiguresPrinted) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Totals totals;
  int leftOutTimed = 0, leftOutBack = 0;  // timed phases the import names with legs left out; as the file gave them
  for (const char* name : everyCorridor()) {
    SCOPED_TRACE(name);
    const QString input = readText(utdfcorridor::Path(name));
    ASSERT_FALSE(input.isEmpty());
    const Trips t = dgmtoolTrips(input, workFolder(dir, name));
    ASSERT_TRUE(t.refused.isEmpty()) << t.refused.toStdString();
    const Outcome o = corridorcheck::Compare(input, t.first, t.second, t.saidFirst);
    totals.add(o);
    {
      const corridorcheck::Table in = corridorcheck::Parse(input), first = corridorcheck::Parse(t.first);
      for (const auto& [node, phases] : corridorcheck::LegsLeftOut(t.saidFirst).phases) {
        const int id = corridorcheck::ControllerOf(in, node);
        std::map<int, corridorcheck::PhaseTime> written;
        for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(first, id)) written[p.number] = p;
        const double cycle = corridorcheck::Cell(in, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"));
        for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(in, id)) {
          if (!phases.count(p.number) || !(p.split > 0)) continue;
          ++leftOutTimed;
          const auto w = written.find(p.number);
          if (w != written.end() && std::fabs(w->second.split - p.split) <= 0.1 + 1e-6 &&
              corridorcheck::Circular(w->second.start, p.start, cycle) <= 0.1 + 1e-6)
            ++leftOutBack;
          else
            std::cout << "  (left out, not as the file gave it) #" << id << " phase " << p.number << std::endl;
        }
      }
    }
    std::cout << name << ": " << (o.stable ? "stable" : "second export differs") << ", " << o.controllersKept << "/"
              << o.controllers << " controllers keep their timings (" << o.controllersNamed
              << " more have every difference named), " << o.multiNodeKept << "/" << o.multiNode
              << " multi-node controllers whole, " << o.ringsFitting << "/" << o.rings << " rings fit, " << o.codesKept
              << "/" << o.controllers << " controllers keep their ring/barrier codes, " << o.barriersBalanced << "/"
              << o.barrierControllers << " exported controllers balance their barriers" << std::endl;
    // Every controller's rings reach each barrier at the same moment, in
    // both exports; one that does not is named by the export that writes it.
    EXPECT_TRUE(o.barrierFaults.isEmpty()) << o.barrierFaults.join(QStringLiteral("\n")).toStdString();
    for (const QString& f : o.barrierFaults) {
      std::cout << "  (barrier) " << f.toStdString() << std::endl;
      const int id = f.section(QLatin1Char(' '), 0, 0).mid(1).toInt();
      EXPECT_TRUE((t.saidFirst + t.saidSecond)
                      .contains(QRegularExpression(QStringLiteral("\\(#%1\\): [^\\n]*barrier \\d+ lasts").arg(id))))
          << f.toStdString() << " is not named";
    }
    // Rings, barriers and phase order as the file's BRP record has them.
    if (among(name, {"camp-verde.csv", "cortaro-pm-peak.csv", "grand-ave-bonus-md.csv", "kingman.csv", "parker.csv",
                     "phoenix-i10.csv", "phoenix-i17-camelback.csv", "us60-mcdowell-l101-sat.csv"}))
      EXPECT_TRUE(o.codeFaults.isEmpty()) << o.codeFaults.join(QStringLiteral("\n")).toStdString();
    else
      for (const QString& f : o.codeFaults) std::cout << "  (codes) " << f.toStdString() << std::endl;
    // Every controller of several nodes written whole, in both exports.
    EXPECT_TRUE(o.splitControllers.isEmpty()) << o.splitControllers.join(QStringLiteral("\n")).toStdString();
    // The import names a phase start only where the export writes another
    // start than the file's, with both starts.
    for (const corridorcheck::NamedStart& n : corridorcheck::NamedStarts(t.saidFirst))
      EXPECT_TRUE(std::any_of(o.named.begin(), o.named.end(), [&](const QString& f) {
        return f.startsWith(QStringLiteral("#%1: phase %2 start ").arg(n.node).arg(n.phase));
      })) << "#" << n.node << " phase " << n.phase << " is named, but the export writes it at the file's start";
    for (const QString& f : o.named) std::cout << "  (named) " << f.toStdString() << std::endl;
    // Corridors whose every difference from the file the import names.
    if (among(name, {"i19-ruby-midday-130.csv", "phoenix-01.csv"}))
      EXPECT_EQ(o.named, o.faults) << "messages: " << t.saidFirst.toStdString();
    if (!among(name, {"grand-ave-bonus-md.csv", "i19-ruby-am-110.csv", "i19-ruby-midday-130.csv", "payson.csv",
                      "phoenix-01.csv", "phoenix-glendale-kittelson.csv"}))
      continue;
    // Later corridors that hold every rule: stable, every controller's
    // timings kept, every ring whole.
    if (among(name, {"grand-ave-bonus-md.csv", "phoenix-glendale-kittelson.csv"})) {
      EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString();
      continue;
    }
    for (const QString& f : o.faults)
      if (!o.named.contains(f)) std::cout << "  (not yet held) " << f.toStdString() << std::endl;
  }
  std::cout << "every corridor: " << totals.text() << std::endl;
  std::cout << "phases of legs left out written as the file gave them: " << leftOutBack << "/" << leftOutTimed
            << std::endl;
  // Every timed phase of legs left out is written back as the file gave it.
  EXPECT_EQ(leftOutBack, leftOutTimed);
}

// Later corridors through the real window, File > Open then File > Save,
// twice: every controller of several nodes is written whole in both saved
// files, and a controller whose written ring runs longer than its cycle or
// two of its phases at once is named by the Save that wrote it.
TEST_F(UtdfCorridorWindow, LaterCorridorsThroughFileOpenAndFileSaveKeepTheirControllersWhole) {
  Totals totals;
  int k = 0;
  for (const char* name : {"grand-ave-bonus-md.csv", "i19-ruby-am-110.csv", "i19-ruby-midday-130.csv", "phoenix-01.csv"}) {
    SCOPED_TRACE(name);
    const QString input = readText(utdfcorridor::Path(name));
    ASSERT_FALSE(input.isEmpty());
    const QString work = dir.filePath(QStringLiteral("later%1").arg(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString file = work + QStringLiteral("/corridor.csv");
    ASSERT_TRUE(writeText(file, input));
    const QString said = openAndSave(file);
    const QString first = readText(file);
    const QString saidAgain = openAndSave(file);
    const QString second = readText(file);
    const Outcome o = corridorcheck::Compare(input, first, second, said);
    totals.add(o);
    EXPECT_TRUE(o.splitControllers.isEmpty()) << o.splitControllers.join(QStringLiteral("\n")).toStdString();
    for (const auto& [text, told] : {std::pair{first, said}, std::pair{second, saidAgain}}) {
      const corridorcheck::Table table = corridorcheck::Parse(text);
      for (int id : corridorcheck::Controllers(table))
        if (!corridorcheck::RingFaults(table, id).isEmpty())
          EXPECT_EQ(told.count(QStringLiteral("(#%1): ring").arg(id)), 1)
              << corridorcheck::RingFaults(table, id).join(QStringLiteral("\n")).toStdString()
              << "\nmessages: " << told.toStdString();
    }
  }
  std::cout << "main window, later corridors: " << totals.text() << std::endl;
}

namespace {

// The file opened and saved as a diagram file, its document exported as a
// combined file; the diagram file reopened and saved as it is, and reopened
// with the export merged back (every kind of data) and saved: true when
// the two saved files are the same bytes. What went wrong in refused.
bool dgmtoolMergeOfOwnExportChangesNothing(const QString& input, const QString& dir, QString* refused,
                                           const QStringList& with = {}) {
  const QString in = dir + QStringLiteral("/merge-in.csv"), dgm = dir + QStringLiteral("/merge.Dgm");
  const QString plain = dir + QStringLiteral("/plain.Dgm"), merged = dir + QStringLiteral("/merged.Dgm");
  const QString own = dir + QStringLiteral("/own.csv");
  QString said;
  if (!writeText(in, input) || !dgmtool(QStringList{QStringLiteral("import-utdf"), in, dgm} + with, &said) ||
      !dgmtool(QStringList{QStringLiteral("utdf"), dgm, own} + with, &said) ||
      !dgmtool(QStringList{QStringLiteral("copy"), dgm, plain} + with, &said) ||
      !dgmtool(QStringList{QStringLiteral("merge-utdf"), dgm, own, merged} + with, &said)) {
    *refused = said;
    return false;
  }
  const QByteArray a = testsupport::readFile(plain), b = testsupport::readFile(merged);
  if (a.isEmpty()) *refused = QStringLiteral("nothing saved");
  return !a.isEmpty() && a == b;
}

}  // namespace

namespace {

// The table below with either labelling of approaches.
class UtdfCorridorLabelsTable : public ::testing::TestWithParam<utdftool::Labels> {};

}  // namespace

// Every corridor of the folder and a shape of lane groups without lanes,
// with the approaches labelled either way: the second trip through dgmtool
// (import, export, import, export) writes the first export's bytes, and the
// document's own export merged onto its reopened diagram file changes no
// byte of the saved file. Figures printed.
TEST_P(UtdfCorridorLabelsTable, EverySecondTripIsAFixedPointAndAMergeOfTheOwnExportChangesNoByte) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList with = utdftool::LabelSettings(GetParam(), dir.path());
  std::vector<std::pair<std::string, QString>> rows;
  for (const char* name : everyCorridor()) rows.emplace_back(name, readText(utdfcorridor::Path(name)));
  rows.emplace_back("lane groups without lanes", lanelessshape::Text());
  int fixed = 0, kept = 0, k = 0;
  for (const auto& [name, input] : rows) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(input.isEmpty());
    const QString work = dir.filePath(QStringLiteral("fixed%1").arg(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const Trips t = dgmtoolTrips(input, work, with);
    ASSERT_TRUE(t.refused.isEmpty()) << t.refused.toStdString();
    const Outcome o = corridorcheck::Compare(input, t.first, t.second, t.saidFirst);
    EXPECT_TRUE(o.stable) << o.faults.value(0).toStdString();
    fixed += o.stable;
    QString refused;
    const bool unchanged = dgmtoolMergeOfOwnExportChangesNothing(input, work, &refused, with);
    EXPECT_TRUE(refused.isEmpty()) << refused.toStdString();
    EXPECT_TRUE(unchanged) << "the merge of the document's own export changed the saved diagram file";
    kept += unchanged;
  }
  std::cout << utdftool::LabelsName(GetParam()) << " labels: second trip a fixed point: " << fixed << "/"
            << rows.size() << " files; merge of the own export onto the reopened diagram file changes no byte: "
            << kept << "/" << rows.size() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Labels, UtdfCorridorLabelsTable,
                         ::testing::Values(utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal),
                         [](const auto& info) { return std::string(utdftool::LabelsName(info.param)); });

namespace {

class UtdfCorridorLabelsWindow : public utdfwindow::OpenAndSaveWindowTest,
                                 public ::testing::WithParamInterface<utdftool::Labels> {};

// The Save dialog's type of the combined UTDF file.
constexpr int kCombinedUtdfFileType = kFileKinds[NewUTDFFile].SaveEntries[0].TypeIndex;

}  // namespace

// The same through the real window, with the approaches labelled either
// way, for the shape of lane groups without lanes and the corridor of a
// diagonal artery. Each opened and saved (the save writes the document's
// export over it, labelled as the file was) and saved as a diagram file;
// that file reopened and saved, and reopened, File > Merge from the saved
// export with every kind of data, and saved. Then the reopened diagram file
// saved as a combined file (labelled anew from the diagram) and that merged
// onto it the same way. Each merged file is the plain one, byte for byte,
// and the merge says nothing.
TEST_P(UtdfCorridorLabelsWindow, FileMergeOfTheOwnExportOntoTheReopenedDiagramFileChangesNoByte) {
  Preferences().DefaultParams.setFlag(DefaultParamRecord::InterCardinalUTDF,
                                      GetParam() == utdftool::Labels::InterCardinal);
  const std::pair<const char*, QString> rows[] = {
      {"laneless", lanelessshape::Text()},
      {"grand-ave-bonus-md", readText(utdfcorridor::Path("grand-ave-bonus-md.csv"))}};
  for (const auto& [name, input] : rows) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(input.isEmpty());
    const QString base = dir.filePath(QString::fromLatin1(name));
    const QString csv = base + QStringLiteral(".csv"), dgm = base + QStringLiteral(".Dgm");
    const QString own = base + QStringLiteral("-own.csv");
    ASSERT_TRUE(writeText(csv, input));
    openAndSave(csv);
    ASSERT_FALSE(readText(csv) == input);
    trigger("FileSaveAs", dgm, kDiagramFileType);
    ASSERT_FALSE(testsupport::readFile(dgm).isEmpty()) << said().toStdString();
    trigger("FileOpen", dgm, 1);
    trigger("FileSaveAs", own, kCombinedUtdfFileType);
    ASSERT_FALSE(readText(own).isEmpty()) << said().toStdString();

    const QByteArray plain = reopenAndSave(dgm, csv, false);
    ASSERT_FALSE(plain.isEmpty());
    for (const QString& merged : {csv, own}) {
      SCOPED_TRACE(merged.toStdString());
      QString mergeSaid;
      const QByteArray saved = reopenAndSave(dgm, merged, true, &mergeSaid);
      EXPECT_TRUE(saved == plain) << "File > Merge of the document's own export changed the saved file: "
                                  << testsupport::firstDifference(plain, saved);
      EXPECT_EQ(mergeSaid.trimmed().toStdString(), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Labels, UtdfCorridorLabelsWindow,
                         ::testing::Values(utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal),
                         [](const auto& info) { return std::string(utdftool::LabelsName(info.param)); });
