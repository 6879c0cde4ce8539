// Two controllers of several nodes each stay two when their nodes come to
// share an offset link (the user links two signals of neighbouring diamonds
// to coordinate them): the import numbers each controller, the document
// keeps the number, and the export groups nodes by it, not by the link.
#include <gtest/gtest.h>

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

// One diamond whose controller (#1, 100 s) lists #2, while #2 also has a
// plan of its own naming itself first, in a 60 s cycle, with phase times of
// its own.
QString diamondWhoseMemberHasItsOwnPlan() {
  const Diamond d{1, 2, 11, 12, 13, 14, 0, 20, "Main Street", "Elm"};
  QString t = QString::fromLatin1(kNetworkSection);
  const char* heads[] = {
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout "
      "Lanes,Circle Speed\r\n",
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n",
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,"
      "HOLD\r\n",
      "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n",
      "[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n"};
  const char* sections[] = {"Nodes", "Links", "Lanes", "Timeplans", "Phases"};
  for (int k = 0; k < 5; ++k) {
    t += QString::fromLatin1(heads[k]) + filled(diamondSection(sections[k]), d);
    if (k == 3)
      t += QStringLiteral(
          "Control Type,2,0\r\nCycle Length,2,60.0\r\nLock Timings,2,0\r\nReferenced To,2,0\r\n"
          "Reference Phase,2,1\r\nOffset,2,0.0\r\nMaster,2,0\r\nYield,2,0\r\nNode 0,2,2\r\nNode 1,2,0\r\n");
    if (k == 4)
      t += QStringLiteral(
          "BRP,2,111,112,113,114\r\nMaxGreen,2,10,10,10,10\r\nYellow,2,4,4,4,4\r\nAllRed,2,1,1,1,1\r\n"
          "MinSplit,2,10,10,10,10\r\nStart,2,0,15,30,45\r\nEnd,2,15,30,45,0\r\n");
    t += QStringLiteral("\r\n");
  }
  return t;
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

// A node that another node's controller lists while its own plan names it
// first runs its own plan (one controller runs one cycle): the import says
// so, naming both nodes and both cycles; #2 is written with its own cycle
// and phases, #1's controller without #2, and a second trip changes
// nothing.
TEST_F(UtdfControllerNumbers, ANodeListedByAnotherControllerWithAPlanOfItsOwnIsNamed) {
  ASSERT_TRUE(dir.isValid());
  const QString text = diamondWhoseMemberHasItsOwnPlan();
  ASSERT_TRUE(writeAndOpen(QStringLiteral("own.csv"), text));
  EXPECT_TRUE(told.contains(QStringLiteral("Node #2: listed by #1 (cycle 100 s), its own plan's cycle 60 s")))
      << "told: " << told.toStdString();
  const corridorcheck::Table in = corridorcheck::Parse(text);
  const QString first = exported();
  const corridorcheck::Table out = corridorcheck::Parse(first);
  EXPECT_EQ(corridorcheck::Controllers(out), (std::vector<int>{1, 2}));
  EXPECT_TRUE(corridorcheck::MultiNodeControllers(out).empty());
  EXPECT_EQ(corridorcheck::Cell(out, "Timeplans", "Cycle Length", 2, QStringLiteral("DATA")), 60.0);
  EXPECT_EQ(corridorcheck::Cell(out, "Timeplans", "Cycle Length", 1, QStringLiteral("DATA")), 100.0);
  for (int id : {1, 2})
    EXPECT_TRUE(corridorcheck::RingFaults(out, id).isEmpty())
        << corridorcheck::RingFaults(out, id).join(QStringLiteral("\n")).toStdString();
  EXPECT_TRUE(corridorcheck::TimingDifferences(in, out, 2).isEmpty())
      << corridorcheck::TimingDifferences(in, out, 2).join(QStringLiteral("\n")).toStdString();
  // A second trip: the own export opened again says nothing of it.
  resetWorld();
  InstallUtdfExchange();
  ASSERT_TRUE(writeAndOpen(QStringLiteral("first.csv"), first));
  EXPECT_FALSE(told.contains(QStringLiteral("listed by"))) << told.toStdString();
  EXPECT_EQ(exported().toStdString(), first.toStdString());
}

}  // namespace controllernumbers
