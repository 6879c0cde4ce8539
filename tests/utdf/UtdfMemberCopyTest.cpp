// A diamond's second node whose lanes no movement of the diagram can hold
// beside its controller's (a through that runs again in a phase no other
// lanes run, a through in four phases in a row) runs its controller's node's
// movements: every phase of its own lanes those movements lack on the lane
// group's approach is named, with the lane group and the reason, through
// `dgmtool import-utdf` and through File > Open in the real window.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <vector>

#include "shell/ScrollableWarning.h"
#include "tests/common/DialogAnswers.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/windows/SplitsSourceDlg.h"

namespace membercopy {

constexpr const char* kHeading = "run that node's movements";

// A diamond on Main Street, both nodes on node 1's controller of one ring:
// phases 1 to 4 of 20, 40, 15 and 25 s. node1Phases are the Phase rows of
// node 1 (ramp from the south: NBL, NBR; EBT; WBL, WBT), node2Phases those
// of node 2 (ramp from the north: SBL, SBR; EBL, EBT; WBT).
QString diamond(const QString& node1Phases, const QString& node2Phases) {
  return QStringLiteral(
             "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,4.0\r\n"
             "allRedTime,1.0\r\nWalk,7.0\r\nDontWalk,11.0\r\nHV,0.02\r\nPHF,0.92\r\nDefWidth,12\r\nDefFlow,1900\r\n"
             "vehLength,25\r\n\r\n"
             "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout "
             "Lanes,Circle Speed\r\n"
             "1,0,1000,1000,0,,,,,,\r\n2,0,1600,1000,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n12,1,2300,1000,0,,,,,,\r\n"
             "13,1,1000,300,0,,,,,,\r\n14,1,1600,1700,0,,,,,,\r\n\r\n"
             "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
             "Up ID,1,13,,11,2,,,,\r\nLanes,1,2,,2,3,,,,\r\nName,1,South Ramps,,Main Street,Main Street,,,,\r\n"
             "Distance,1,700,,700,600,,,,\r\nSpeed,1,35,,45,45,,,,\r\nTime,1,13.6,,10.6,9.1,,,,\r\n"
             "Up ID,2,,14,1,12,,,,\r\nLanes,2,,2,3,2,,,,\r\nName,2,,North Ramps,Main Street,Main Street,,,,\r\n"
             "Distance,2,,700,600,700,,,,\r\nSpeed,2,,35,45,45,,,,\r\nTime,2,,13.6,9.1,10.6,,,,\r\n"
             "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,45,,,,\r\n"
             "Up ID,12,,,2,,,,,\r\nName,12,,,Main Street,,,,,\r\nDistance,12,,,700,,,,,\r\nSpeed,12,,,45,,,,,\r\n"
             "Up ID,13,,1,,,,,,\r\nName,13,,South Ramps,,,,,,\r\nDistance,13,,700,,,,,,\r\nSpeed,13,,35,,,,,,\r\n"
             "Up ID,14,2,,,,,,,\r\nName,14,North Ramps,,,,,,,\r\nDistance,14,700,,,,,,,\r\nSpeed,14,35,,,,,,,\r\n\r\n"
             "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,"
             "HOLD\r\n"
             "Up Node,1,13,,13,,,,,11,,2,2,,,\r\nLanes,1,1,,1,,,,,2,,1,2,,,\r\nShared,1,0,,0,,,,,0,,0,0,,,\r\n") +
         node1Phases +
         QStringLiteral(
             "Volume,1,240,,180,,,,,620,,130,540,,,\r\nPHF,1,0.92,,0.92,,,,,0.92,,0.92,0.92,,,\r\n"
             "Up Node,2,,,,14,,14,1,1,,,12,,,\r\nLanes,2,,,,1,,1,1,2,,,2,,,\r\nShared,2,,,,0,,0,0,0,,,0,,,\r\n") +
         node2Phases +
         QStringLiteral(
             "Volume,2,,,,210,,160,150,610,,,560,,,\r\nPHF,2,,,,0.92,,0.92,0.92,0.92,,,0.92,,,\r\n\r\n"
             "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n"
             "Control Type,1,0\r\nCycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,0\r\n"
             "Reference Phase,1,2\r\nOffset,1,20.0\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,2\r\n"
             "Node 2,1,0\r\n\r\n"
             "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n"
             "BRP,1,111,112,113,114\r\nMaxGreen,1,15,35,10,20\r\nYellow,1,4,4,4,4\r\nAllRed,1,1,1,1,1\r\n"
             "MinSplit,1,10,10,10,10\r\nStart,1,0,20,60,75\r\nEnd,1,20,60,75,0\r\n\r\n");
}

struct Shape {
  const char* name;
  QString input;
  const char* named;  // the line naming node 2's phases
};

std::vector<Shape> shapes() {
  return {
      // The member's westbound through runs 1 and again in 3, which no other
      // lanes run (the controller's ramp right only permitted in it).
      {"through run again in a phase of its own",
       diamond(QStringLiteral("Phase1,1,2,,2,,,,,1,,4,1,,,\r\nPermPhase1,1,,,3,,,,,,,,,,,\r\n"
                              "Phase2,1,,,,,,,,,,,4,,,\r\n"),
               QStringLiteral("Phase1,2,,,,4,,4,2,1,,,1,,,\r\nPhase2,2,,,,,,,,2,,,3,,,\r\n")),
       "\tNode #2 (runs the movements of node #1): phase 4 of the southbound left turn; phase 4 of the southbound "
       "right turn; phase 2 of the eastbound through; phase 2 of the eastbound left turn; phase 3 of the westbound "
       "through."},
      // The member's eastbound through runs all four phases in a row.
      {"through in four phases in a row",
       diamond(QStringLiteral("Phase1,1,2,,2,,,,,1,,4,1,,,\r\nPhase2,1,3,,3,,,,,,,,4,,,\r\n"),
               QStringLiteral("Phase1,2,,,,4,,4,2,1,,,1,,,\r\nPhase2,2,,,,,,,,2,,,,,,\r\nPhase3,2,,,,,,,,3,,,,,,\r\n"
                              "Phase4,2,,,,,,,,4,,,,,,\r\n")),
       "\tNode #2 (runs the movements of node #1): phase 4 of the southbound left turn; phase 4 of the southbound "
       "right turn; phases 2, 3, 4 of the eastbound through; phase 2 of the eastbound left turn."},
  };
}

// The phases of a lane group in a file's Lanes table (protected and permitted).
std::set<int> laneGroupPhases(const corridorcheck::Table& t, int id, const char* column) {
  std::set<int> out;
  for (const char* record : {"Phase1", "Phase2", "Phase3", "Phase4", "PermPhase1", "PermPhase2"}) {
    const int p = int(corridorcheck::Cell(t, "Lanes", record, id, QString::fromLatin1(column)));
    if (p > 0) out.insert(p);
  }
  return out;
}

// The phases a line names, by lane group ("phases 2, 3 of the eastbound
// through; phase 4 of ...").
std::map<QString, std::set<int>> namedByLaneGroup(const QString& line) {
  std::map<QString, std::set<int>> out;
  const QRegularExpression part(QStringLiteral("phases? ([0-9, ]+) of the ([a-zA-Z -]+?)(?:;|\\.$)"));
  for (auto m = part.globalMatch(line); m.hasNext();) {
    const QRegularExpressionMatch h = m.next();
    for (const QString& n : h.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
      out[h.captured(2)].insert(n.trimmed().toInt());
  }
  return out;
}

bool writeFile(const QString& path, const QString& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toLatin1()) == text.toLatin1().size();
}

QString readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

TEST(UtdfMemberCopy, EveryPhaseOfTheMembersOwnLanesItsControllersMovementsLackIsNamed) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::vector<Shape> all = shapes();
  for (size_t k = 0; k < all.size(); ++k) {
    const Shape& s = all[k];
    SCOPED_TRACE(s.name);
    const QString in = dir.filePath(QStringLiteral("in%1.csv").arg(k)),
                  dgm = dir.filePath(QStringLiteral("in%1.Dgm").arg(k)),
                  out = dir.filePath(QStringLiteral("out%1.csv").arg(k));
    ASSERT_TRUE(writeFile(in, s.input));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said)) << said.toStdString();
    EXPECT_EQ(said.count(QLatin1String(kHeading)), 1) << said.toStdString();
    EXPECT_EQ(said.count(QString::fromLatin1(s.named)), 1) << said.toStdString();
    // What the export writes for each of the member's lane groups holds
    // every phase of the file's but those named for it.
    QString exportSaid;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), dgm, out}, &exportSaid)) << exportSaid.toStdString();
    const corridorcheck::Table file = corridorcheck::Parse(s.input), written = corridorcheck::Parse(readFile(out));
    const struct {
      const char* column;
      const char* words;
    } groups[] = {{"SBL", "southbound left turn"},
                  {"SBR", "southbound right turn"},
                  {"EBL", "eastbound left turn"},
                  {"EBT", "eastbound through"},
                  {"WBT", "westbound through"}};
    const std::map<QString, std::set<int>> named = namedByLaneGroup(QString::fromLatin1(s.named));
    for (const auto& g : groups) {
      const std::set<int> kept = laneGroupPhases(written, 2, g.column);
      const auto n = named.find(QString::fromLatin1(g.words));
      for (int p : laneGroupPhases(file, 2, g.column))
        EXPECT_TRUE(kept.count(p) || (n != named.end() && n->second.count(p)))
            << g.column << " phase " << p << " neither written nor named";
    }
  }
}

class UtdfMemberCopyWindow : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    answerWarningsAndSplits();
    ASSERT_NO_FATAL_FAILURE(start());
  }
};

TEST_F(UtdfMemberCopyWindow, OpeningTheDiamondNamesThePhasesTheMemberLeavesOut) {
  const Shape s = shapes().back();
  const QString file = dir.filePath(QStringLiteral("diamond.csv"));
  ASSERT_TRUE(writeFile(file, s.input));
  trigger("FileOpen", file, 1);
  const QString told = said();
  ASSERT_FALSE(Diagrams().IsEmpty()) << told.toStdString();
  EXPECT_EQ(told.count(QLatin1String(kHeading)), 1) << told.toStdString();
  EXPECT_EQ(told.count(QString::fromLatin1(s.named)), 1) << told.toStdString();
}

}  // namespace membercopy
