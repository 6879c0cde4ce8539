// Two controllers of several nodes each stay two when their nodes come to
// share an offset link (the user links two signals of neighbouring diamonds
// to coordinate them): the import numbers each controller, the document
// keeps the number, and the export groups nodes by it, not by the link.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "appbase/StreamRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfFiles.h"

namespace controllernumbers {

// One diamond: signals A and B on one controller (A's plan lists B), the
// street's ends and the two ramps external nodes. Tokens stand for the IDs,
// the street's name and an east shift of the whole interchange.
QString diamondSection(const char* section) {
  const QString s = QString::fromLatin1(section);
  if (s == QLatin1String("Nodes"))
    return QStringLiteral("@A,0,@X1,1000,0,,,,,,\r\n@B,0,@X2,1000,0,,,,,,\r\n@E,1,@X0,1000,0,,,,,,\r\n"
                          "@W,1,@X3,1000,0,,,,,,\r\n@S,1,@X1,300,0,,,,,,\r\n@N,1,@X2,1700,0,,,,,,\r\n");
  if (s == QLatin1String("Links"))
    return QStringLiteral(
        "Up ID,@A,@S,,@E,@B,,,,\r\nLanes,@A,2,,2,3,,,,\r\nName,@A,@R South Ramps,,@M,@M,,,,\r\n"
        "Distance,@A,700,,700,600,,,,\r\nSpeed,@A,35,,45,45,,,,\r\n"
        "Up ID,@B,,@N,@A,@W,,,,\r\nLanes,@B,,2,3,2,,,,\r\nName,@B,,@R North Ramps,@M,@M,,,,\r\n"
        "Distance,@B,,700,600,700,,,,\r\nSpeed,@B,,35,45,45,,,,\r\n"
        "Up ID,@E,,,,@A,,,,\r\nName,@E,,,,@M,,,,\r\nDistance,@E,,,,700,,,,\r\nSpeed,@E,,,,45,,,,\r\n"
        "Up ID,@W,,,@B,,,,,\r\nName,@W,,,@M,,,,,\r\nDistance,@W,,,700,,,,,\r\nSpeed,@W,,,45,,,,,\r\n"
        "Up ID,@S,,@A,,,,,,\r\nName,@S,,@R South Ramps,,,,,,\r\nDistance,@S,,700,,,,,,\r\nSpeed,@S,,35,,,,,,\r\n"
        "Up ID,@N,@B,,,,,,,\r\nName,@N,@R North Ramps,,,,,,,\r\nDistance,@N,700,,,,,,,\r\nSpeed,@N,35,,,,,,,\r\n");
  if (s == QLatin1String("Lanes"))
    // A: northbound ramp in 2 then 3, EBT in 1, WBT in 1 and 4, WBL in 4.
    // B: southbound ramp in 4, EBL in 2, EBT in 1, 2 then 3, WBT in 1.
    return QStringLiteral(
        "Up Node,@A,@S,,@S,,,,,@E,,@B,@B,,,\r\nLanes,@A,1,,1,,,,,2,,1,2,,,\r\nShared,@A,0,,0,,,,,0,,0,0,,,\r\n"
        "Phase1,@A,2,,2,,,,,1,,4,1,,,\r\nPhase2,@A,3,,3,,,,,,,,4,,,\r\n"
        "Volume,@A,240,,180,,,,,620,,130,540,,,\r\nPHF,@A,0.92,,0.92,,,,,0.92,,0.92,0.92,,,\r\n"
        "Up Node,@B,,,,@N,,@N,@A,@A,,,@W,,,\r\nLanes,@B,,,,1,,1,1,2,,,2,,,\r\nShared,@B,,,,0,,0,0,0,,,0,,,\r\n"
        "Phase1,@B,,,,4,,4,2,1,,,1,,,\r\nPhase2,@B,,,,,,,,2,,,,,,\r\nPhase3,@B,,,,,,,,3,,,,,,\r\n"
        "Volume,@B,,,,210,,160,150,610,,,560,,,\r\nPHF,@B,,,,0.92,,0.92,0.92,0.92,,,0.92,,,\r\n");
  if (s == QLatin1String("Timeplans"))
    return QStringLiteral(
        "Control Type,@A,0\r\nCycle Length,@A,100.0\r\nLock Timings,@A,0\r\nReferenced To,@A,0\r\n"
        "Reference Phase,@A,2\r\nOffset,@A,@O\r\nMaster,@A,0\r\nYield,@A,0\r\nNode 0,@A,@A\r\nNode 1,@A,@B\r\n"
        "Node 2,@A,0\r\n");
  return QStringLiteral(
      "BRP,@A,111,112,113,114\r\nMaxGreen,@A,15,35,10,20\r\nYellow,@A,4,4,4,4\r\nAllRed,@A,1,1,1,1\r\n"
      "MinSplit,@A,10,10,10,10\r\nStart,@A,@P1,@P2,@P3,@P4\r\nEnd,@A,@P2,@P3,@P4,@P1\r\n");
}

struct Diamond {
  int a, b, east, west, south, north;
  double shift;  // feet east
  double offset;
  const char* street;
  const char* ramps;
};

QString filled(QString t, const Diamond& d) {
  const auto at = [&](double x) { return QString::number(x + d.shift); };
  const double start[4] = {d.offset, d.offset + 20, d.offset + 60, d.offset + 75};
  const auto wrapped = [](double s) { return QString::number(std::fmod(s, 100.0)); };
  // Longest tokens first.
  for (const auto& [token, value] :
       std::initializer_list<std::pair<const char*, QString>>{{"@X0", at(300)},
                                                              {"@X1", at(1000)},
                                                              {"@X2", at(1600)},
                                                              {"@X3", at(2300)},
                                                              {"@P1", wrapped(start[0])},
                                                              {"@P2", wrapped(start[1])},
                                                              {"@P3", wrapped(start[2])},
                                                              {"@P4", wrapped(start[3])},
                                                              {"@A", QString::number(d.a)},
                                                              {"@B", QString::number(d.b)},
                                                              {"@E", QString::number(d.east)},
                                                              {"@W", QString::number(d.west)},
                                                              {"@S", QString::number(d.south)},
                                                              {"@N", QString::number(d.north)},
                                                              {"@O", QString::number(d.offset, 'f', 1)},
                                                              {"@M", QString::fromLatin1(d.street)},
                                                              {"@R", QString::fromLatin1(d.ramps)}})
    t.replace(QLatin1String(token), value);
  return t;
}

constexpr const char* kNetworkSection =
    "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,4.0\r\n"
    "allRedTime,1.0\r\nWalk,7.0\r\nDontWalk,11.0\r\nHV,0.02\r\nPHF,0.92\r\nDefWidth,12\r\nDefFlow,1900\r\n"
    "vehLength,25\r\n\r\n";

// One diamond whose controller (#1, 100 s, phases 1-4 in one ring) lists
// #2, while #2 also carries timing rows of its own naming itself first:
// the Timeplans and Phases rows given (up to five phases).
QString diamondWhoseMemberHasRowsOfItsOwn(const QString& plan, const QString& phases) {
  const Diamond d{1, 2, 11, 12, 13, 14, 0, 20, "Main Street", "Elm"};
  QString t = QString::fromLatin1(kNetworkSection);
  const char* heads[] = {
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout "
      "Lanes,Circle Speed\r\n",
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n",
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,"
      "HOLD\r\n",
      "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n",
      "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5\r\n"};
  const char* sections[] = {"Nodes", "Links", "Lanes", "Timeplans", "Phases"};
  for (int k = 0; k < 5; ++k) {
    t += QString::fromLatin1(heads[k]) + filled(diamondSection(sections[k]), d);
    if (k == 3) t += plan;
    if (k == 4) t += phases;
    t += QStringLiteral("\r\n");
  }
  return t;
}

// #2's own plan: cycle, offset and the nodes it lists as given (itself
// alone unless told).
QString memberPlan(const char* cycle, const char* offset, const char* nodes = "Node 0,2,2\r\nNode 1,2,0\r\n") {
  return QStringLiteral(
             "Control Type,2,0\r\nCycle Length,2,%1\r\nLock Timings,2,0\r\nReferenced To,2,0\r\n"
             "Reference Phase,2,2\r\nOffset,2,%2\r\nMaster,2,0\r\nYield,2,0\r\n%3")
      .arg(QLatin1String(cycle), QLatin1String(offset), QLatin1String(nodes));
}

// Rows of #2 equal to its controller's: phases 1-4 in one ring at 20, 40,
// 80 and 95 s of 100 s, as #1 has them.
QString memberRowsAsTheController() {
  return QStringLiteral(
      "BRP,2,111,112,113,114\r\nMaxGreen,2,15,35,10,20\r\nYellow,2,4,4,4,4\r\nAllRed,2,1,1,1,1\r\n"
      "MinSplit,2,10,10,10,10\r\nStart,2,20,40,80,95\r\nEnd,2,40,80,95,20\r\n");
}

// Rows of #2 of its own numbering: phases 3 and 4 across a barrier, a phase
// 5 the controller does not run, and ring 1 running 100 s in a 60 s cycle.
QString memberRowsOfItsOwn() {
  return QStringLiteral(
      "BRP,2,111,112,211,212,221\r\nMaxGreen,2,30,30,10,10,10\r\nYellow,2,4,4,4,4,4\r\n"
      "AllRed,2,1,1,1,1,1\r\nMinSplit,2,10,10,10,10,10\r\nStart,2,0,35,10,25,40\r\nEnd,2,35,10,25,40,55\r\n");
}

// Two diamonds on two streets, each its own controller of two nodes.
QString twoDiamonds() {
  const Diamond first{1, 2, 11, 12, 13, 14, 0, 20, "Main Street", "Elm"};
  const Diamond second{21, 22, 31, 32, 33, 34, 5000, 35, "Oak Avenue", "Pine"};
  QString t = QString::fromLatin1(kNetworkSection);
  const struct {
    const char* section;
    const char* head;
  } sections[] = {
      {"Nodes",
       "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout "
       "Lanes,Circle Speed\r\n"},
      {"Links", "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"},
      {"Lanes",
       "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,"
       "HOLD\r\n"},
      {"Timeplans", "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n"},
      {"Phases", "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n"},
  };
  for (const auto& s : sections)
    t += QString::fromLatin1(s.head) + filled(diamondSection(s.section), first) +
         filled(diamondSection(s.section), second) + QStringLiteral("\r\n");
  return t;
}

class UtdfControllerNumbers : public UtdfExchangeTest {
 protected:
  bool openFile(const QString& path) { return openTelling(path, told); }
  bool writeAndOpen(const QString& name, const QString& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text.toLatin1()) == text.toLatin1().size() &&
           (f.close(), openFile(path));
  }
  static QString exported() {
    ResetGlobalErrorStore();
    QStringList lines;
    EXPECT_TRUE(SaveNewUTDFToStrings(lines));
    return lines.join(QStringLiteral("\r\n"));
  }
  QTemporaryDir dir;
  QString told;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

// #2 of the first diamond and #21 of the second, linked by their offsets
// after the import: both diamonds are still written as the file had them,
// each controller with its own nodes and timings, also from the document
// saved and opened again.
TEST_F(UtdfControllerNumbers, TwoControllersWhoseNodesShareAnOffsetLinkStayTwo) {
  ASSERT_TRUE(dir.isValid());
  const QString text = twoDiamonds();
  const corridorcheck::Table in = corridorcheck::Parse(text);
  const std::map<int, std::set<int>> controllers{{1, {1, 2}}, {21, {21, 22}}};
  ASSERT_EQ(corridorcheck::MultiNodeControllers(in), controllers);
  const QString path = dir.filePath(QStringLiteral("two.csv"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.toLatin1());
  }
  ASSERT_TRUE(openFile(path));
  TDiagramRoute *r2 = nullptr, *r21 = nullptr;
  IntersectionLink* n2 = controllertimes::nodeWithId(2, &r2);
  IntersectionLink* n21 = controllertimes::nodeWithId(21, &r21);
  ASSERT_TRUE(n2 && n21);
  ASSERT_NE(r2, r21);
  ASSERT_FALSE(IntersectsAreLinked(n2, n21, LTOffsetOnly));
  const auto check = [&](const char* when) {
    SCOPED_TRACE(when);
    const corridorcheck::Table out = corridorcheck::Parse(exported());
    EXPECT_EQ(corridorcheck::MultiNodeControllers(out), controllers);
    for (const auto& [id, nodes] : controllers) {
      EXPECT_TRUE(corridorcheck::RingFaults(out, id).isEmpty())
          << corridorcheck::RingFaults(out, id).join(QStringLiteral("\n")).toStdString();
      EXPECT_TRUE(corridorcheck::TimingDifferences(in, out, id).isEmpty())
          << corridorcheck::TimingDifferences(in, out, id).join(QStringLiteral("\n")).toStdString();
    }
  };
  check("as read");
  DoLinkIntersections(n2, n21, r2, LTOffsetOnly, r21);
  ASSERT_TRUE(IntersectsAreLinked(n2, n21, LTOffsetOnly));
  check("linked by their offsets");
  // The controllers' numbers are the document's: saved and opened again.
  TMemoryStream stream;
  SaveDiagramInStream(nullptr, stream);
  const QString saved = dir.filePath(QStringLiteral("two.dgm"));
  {
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(stream.Memory());
  }
  resetWorld();
  InstallUtdfExchange();
  ASSERT_TRUE(openFile(saved));
  check("saved and opened again");
}

// A node that another node's controller lists (Node 1) while it also has
// timing rows of its own naming itself first is run by that controller: the
// membership decides. Through dgmtool, file -> first export -> second
// export: one controller of both nodes with the controller's timings, the
// second export equal to the first, and the import names every value of
// the member's own rows that the controller does not run (its own, then
// the controller's); rows equal to the controller's are not named (also
// where the two plans list each other, or both list the controller first),
// and our own export read again says nothing of it.
TEST(UtdfListedMemberRows, AMemberWithRowsOfItsOwnIsWrittenWithItsControllerAndWhatDiffersIsNamed) {
  const struct {
    const char* shape;
    QString text;
    QString line;  // the import's line for #2, or empty where none
  } cases[] = {
      {"rows equal to the controller's", diamondWhoseMemberHasRowsOfItsOwn(memberPlan("100.0", "20.0"),
                                                                           memberRowsAsTheController()),
       QString()},
      {"rows equal to the controller's, each plan listing the other",
       diamondWhoseMemberHasRowsOfItsOwn(memberPlan("100.0", "20.0", "Node 0,2,2\r\nNode 1,2,1\r\nNode 2,2,0\r\n"),
                                         memberRowsAsTheController()),
       QString()},
      {"rows equal to the controller's, both plans listing the controller first",
       diamondWhoseMemberHasRowsOfItsOwn(memberPlan("100.0", "20.0", "Node 0,2,1\r\nNode 1,2,2\r\nNode 2,2,0\r\n"),
                                         memberRowsAsTheController()),
       QString()},
      {"rows of its own numbering, a ring longer than its cycle",
       diamondWhoseMemberHasRowsOfItsOwn(memberPlan("60.0", "0.0"), memberRowsOfItsOwn()),
       QStringLiteral(
           "Node #2, run by #1's controller: cycle 60.0 s, 100.0 s; offset 0.0 s, 20.0 s; phase 1 split 35.0 s, "
           "20.0 s, start 0.0 s, 20.0 s; phase 2 split 35.0 s, 40.0 s, start 35.0 s, 40.0 s; phase 3 barrier, ring "
           "and position 211, 113, start 10.0 s, 80.0 s; phase 4 split 15.0 s, 25.0 s, barrier, ring and position "
           "212, 114, start 25.0 s, 95.0 s; phase 5 (split 15.0 s), which the controller does not run (its own "
           "rows cannot run a controller of their own: ring 1 runs 100.0 s in its cycle of 60.0 s).")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const utdftool::Compared r = utdftool::tripsCompared(c.text);
    ASSERT_TRUE(r.trips.ok) << r.trips.said.toStdString();
    EXPECT_EQ(r.trips.second.toStdString(), r.trips.first.toStdString());
    for (const QString* text : {&r.trips.first, &r.trips.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      EXPECT_EQ(corridorcheck::Controllers(out), (std::vector<int>{1}));
      EXPECT_EQ(corridorcheck::MultiNodeControllers(out), (std::map<int, std::set<int>>{{1, {1, 2}}}));
    }
    const QString& said = r.trips.said;
    EXPECT_FALSE(said.contains(QStringLiteral("listed by"))) << said.toStdString();
    if (c.line.isEmpty()) {
      EXPECT_FALSE(said.contains(QStringLiteral("Node #2, run by"))) << said.toStdString();
    } else {
      // Named by the file's import only: the import of our own export says nothing.
      EXPECT_EQ(said.count(c.line), 1) << said.toStdString();
      EXPECT_EQ(said.count(QStringLiteral("Node #2, run by")), 1) << said.toStdString();
    }
  }
}

// A node the plans of two controllers list among the nodes they run (#2 of
// the first diamond, listed by #21 of the second diamond too): it runs on
// the controller of the node beside it (#1, its diamond's other signal),
// and the import says so, naming the controller written without it; both
// diamonds are written as they were, and both exports agree.
TEST(UtdfListedMemberRows, ANodeListedByTwoControllersIsNamedWithTheOneThatRunsIt) {
  QString text = twoDiamonds();
  const QString lists = QStringLiteral("Node 1,21,22\r\nNode 2,21,0\r\n");
  ASSERT_EQ(text.count(lists), 1);
  text.replace(lists, QStringLiteral("Node 1,21,22\r\nNode 2,21,2\r\nNode 3,21,0\r\n"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const utdftool::Trips t = utdftool::trips(text, dir.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  EXPECT_EQ(t.said.count(QStringLiteral("Node #2: run by #1's controller; #21's is written without it")), 1)
      << t.said.toStdString();
  EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  const corridorcheck::Table in = corridorcheck::Parse(text), out = corridorcheck::Parse(t.first);
  EXPECT_EQ(corridorcheck::MultiNodeControllers(out),
            (std::map<int, std::set<int>>{{1, {1, 2}}, {21, {21, 22}}}));
  for (int id : {1, 21})
    EXPECT_TRUE(corridorcheck::TimingDifferences(in, out, id).isEmpty())
        << corridorcheck::TimingDifferences(in, out, id).join(QStringLiteral("\n")).toStdString();
}

// The same through the real window: File > Open of the file whose member
// has rows of its own shows the line naming them; File > Save writes one
// controller of both nodes, as dgmtool writes it; opened and saved again,
// the file is the same and nothing is named. A merge of the file names the
// member's rows as the open does; a merge of the saved file names nothing.
class UtdfListedMemberWindow : public utdfwindow::StartedWindowTest {
 protected:
  QString openAndSave(const QString& file) {
    said();
    ResetGlobalErrorStore();
    trigger("FileOpen", file, 1);
    EXPECT_EQ(Doc().DocumentFileName.toStdString(), file.toStdString()) << GetGlobalPlainErrorMsg().toStdString();
    // The file is not one this program wrote: overwrite it.
    rec.answers = {mrNo};
    action("FileSave")->trigger();
    QApplication::processEvents();
    rec.answers.clear();
    return said();
  }
};

TEST_F(UtdfListedMemberWindow, FileOpenNamesTheMembersOwnRowsAndFileSaveWritesOneController) {
  const QString text = diamondWhoseMemberHasRowsOfItsOwn(memberPlan("60.0", "0.0"), memberRowsOfItsOwn());
  const QString file = dir.filePath(QStringLiteral("member.csv"));
  ASSERT_TRUE(utdftool::writeText(file, text));
  const QString told = openAndSave(file);
  EXPECT_EQ(told.count(QStringLiteral("Node #2, run by #1's controller: cycle 60.0 s, 100.0 s; offset 0.0 s, 20.0 s;")),
            1)
      << told.toStdString();
  EXPECT_TRUE(told.contains(QStringLiteral("ring 1 runs 100.0 s in its cycle of 60.0 s"))) << told.toStdString();
  const QString first = utdftool::readText(file);
  const corridorcheck::Table out = corridorcheck::Parse(first);
  EXPECT_EQ(corridorcheck::Controllers(out), (std::vector<int>{1}));
  EXPECT_EQ(corridorcheck::MultiNodeControllers(out), (std::map<int, std::set<int>>{{1, {1, 2}}}));
  EXPECT_TRUE(corridorcheck::TimingDifferences(corridorcheck::Parse(text), out, 1).isEmpty())
      << corridorcheck::TimingDifferences(corridorcheck::Parse(text), out, 1).join(QStringLiteral("\n")).toStdString();
  QTemporaryDir tool;
  ASSERT_TRUE(tool.isValid());
  const utdftool::Trips t = utdftool::trips(text, tool.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  EXPECT_EQ(first.toStdString(), t.first.toStdString());
  const QString toldAgain = openAndSave(file);
  EXPECT_FALSE(toldAgain.contains(QStringLiteral("run by #1's controller"))) << toldAgain.toStdString();
  EXPECT_EQ(utdftool::readText(file).toStdString(), first.toStdString());
  const QString original = dir.filePath(QStringLiteral("original.csv"));
  ASSERT_TRUE(utdftool::writeText(original, text));
  for (const QString& merged : {original, file}) {
    SCOPED_TRACE(merged.toStdString());
    said();
    ResetGlobalErrorStore();
    ASSERT_TRUE(ImportNewUTDFFile(merged, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
    const QString toldByMerge = said();
    // The merge names the node with the document's name for it.
    EXPECT_EQ(toldByMerge.count(QStringLiteral("Node #2 (Elm North Ramps & Main Street), run by #1's controller: "
                                               "cycle 60.0 s, 100.0 s;")),
              merged == original ? 1 : 0)
        << toldByMerge.toStdString();
  }
}

}  // namespace controllernumbers
