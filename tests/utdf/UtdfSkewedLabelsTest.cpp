// Signals whose streets run off the compass, with the approaches labelled
// inter-cardinally: signal 1 on Main Street between signalIds 2 and 3 (its
// east and west legs in the file), crossed by Oak Avenue (north and south
// legs) toward signalIds 4 and 5 or toward the street's ends. The file labels
// each leg by its street's compass direction; the legs themselves lie at
// the bearings of the table: near the 22.5 and 67.5 degree boundaries, two
// legs in one eighth, a street bending at the signal, a street doubling
// back so that both its legs lie on one side of the other street. The
// document's own export merged back changes no byte of the diagram file,
// and a second trip writes the first export's bytes where every leg lies
// within 45 degrees of its compass direction (elsewhere the first export
// labels the streets by their legs, and from the second on the trips are a
// fixed point).
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "tests/common/TestSupport.h"
#include "appbase/PreferenceRecords.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace skewedlabels {

struct SkewCase {
  const char* name;
  // Bearings of signal 1's legs, degrees clockwise from north, by the
  // compass direction the file gives them; a negative one: no leg.
  double east, west, north, south;
  bool crossSignals;  // Oak Avenue's legs lead to signalIds 4 and 5
  bool compassHolds;  // every leg within 45 degrees of its compass direction
};

const SkewCase kSkewCases[] = {
    {"square", 90, 270, 0, 180, true, true},
    {"turned 22 degrees", 112, 292, 22, 202, true, true},
    {"turned 23 degrees", 113, 293, 23, 203, true, true},
    {"turned 67 degrees", 157, 337, 67, 247, true, false},
    {"turned 68 degrees", 158, 338, 68, 248, true, false},
    {"east and north legs in one eighth", 50, 270, 40, 180, true, false},
    {"legs at 45 degree boundaries", 45, 240, 330, 150, true, true},
    {"cross street's legs within one eighth of Main Street's", 135, 300, 30, 120, true, false},
    {"Main Street bending at the signal", 75, 347, 22, 180, true, false},
    {"Main Street doubling back", 260, 293, 0, 180, true, false},
    {"Main Street doubling back, Oak Avenue's ends", 260, 293, 0, 180, false, false},
    {"a T", 90, 270, 0, -1, false, true},
};

enum SkewLeg { kEast, kWest, kNorth, kSouth };
constexpr char kSkewCompass[4] = {'E', 'W', 'N', 'S'};
constexpr SkewLeg kSkewOpposite[4] = {kWest, kEast, kSouth, kNorth};
// The column of a link that carries traffic into a node from its leg toward
// each compass direction: the traffic travels the other way.
constexpr int kSkewColumn[4] = {3, 2, 1, 0};  // NB, SB, EB, WB

struct SkewNode {
  int id = 0, type = 0;
  double x = 0, y = 0;
  std::map<int, int> legs;  // SkewLeg -> neighbour
  std::map<int, QString> names;
};

QString skewFile(const SkewCase& c) {
  std::map<int, SkewNode> nodes;
  const auto toward = [](double x, double y, double bearing, double d, double& ox, double& oy) {
    const double r = bearing * M_PI / 180.0;
    ox = x + d * std::sin(r);
    oy = y + d * std::cos(r);
  };
  const auto link = [&](int a, SkewLeg leg, int b, const QString& street) {
    nodes[a].legs[leg] = b;
    nodes[a].names[leg] = street;
    nodes[b].legs[kSkewOpposite[leg]] = a;
    nodes[b].names[kSkewOpposite[leg]] = street;
  };
  int nextEnd = 100;
  const auto end = [&](int n, SkewLeg leg, double bearing, const QString& street) {
    SkewNode e;
    e.id = nextEnd++;
    e.type = 1;
    toward(nodes[n].x, nodes[n].y, bearing, 600, e.x, e.y);
    nodes[e.id] = e;
    link(n, leg, e.id, street);
  };
  nodes[1] = SkewNode{1, 0, 5000, 5000, {}, {}};
  const double bearing[4] = {c.east, c.west, c.north, c.south};
  const int signal[4] = {2, 3, 4, 5};
  for (SkewLeg leg : {kEast, kWest, kNorth, kSouth}) {
    if (bearing[leg] < 0) continue;
    const bool main = leg == kEast || leg == kWest;
    const QString street = main ? QStringLiteral("Main Street") : QStringLiteral("Oak Avenue");
    if (!main && !c.crossSignals) {
      end(1, leg, bearing[leg], street);
      continue;
    }
    SkewNode s;
    s.id = signal[leg];
    toward(5000, 5000, bearing[leg], 1000, s.x, s.y);
    nodes[s.id] = s;
    link(1, leg, s.id, street);
    end(s.id, leg, bearing[leg], street);
    // Its own cross street, square to the leg.
    const QString own = QStringLiteral("%1 %2").arg(main ? QStringLiteral("Avenue") : QStringLiteral("Street")).arg(s.id);
    const SkewLeg side[2] = {main ? kNorth : kEast, main ? kSouth : kWest};
    end(s.id, side[0], bearing[leg] - (main ? 90 : -90), own);
    end(s.id, side[1], bearing[leg] + (main ? 90 : -90), own);
  }
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,4.0\r\n"
      "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside "
      "Radius,Roundabout Lanes,Circle Speed\r\n");
  for (const auto& [id, n] : nodes)
    t += QStringLiteral("%1,%2,%3,%4,0,,,,,,\r\n").arg(id).arg(n.type).arg(std::lround(n.x)).arg(std::lround(n.y));
  t += QStringLiteral("\r\n[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n");
  int speed = 25;
  for (const auto& [id, n] : nodes) {
    QStringList up(4), name(4), distance(4), speeds(4);
    for (const auto& [leg, other] : n.legs) {
      const int col = kSkewColumn[leg];
      const SkewNode& o = nodes[other];
      up[col] = QString::number(other);
      name[col] = n.names.at(leg);
      distance[col] = QString::number(std::lround(std::hypot(o.x - n.x, o.y - n.y)));
      // Every link its own speed, so that one written on another leg shows.
      speeds[col] = QString::number(speed);
      speed = speed == 55 ? 25 : speed + 5;
    }
    t += QStringLiteral("Up ID,%1,%2,,,,\r\nName,%1,%3,,,,\r\nDistance,%1,%4,,,,\r\nSpeed,%1,%5,,,,\r\n")
             .arg(id)
             .arg(up.join(u','), name.join(u','), distance.join(u','), speeds.join(u','));
  }
  t += QStringLiteral(
      "\r\n[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  // Throughs only: phase 2 eastbound, 6 westbound, 4 southbound, 8 northbound.
  constexpr int kPhaseOfColumn[4] = {8, 4, 2, 6};
  std::vector<int> signalIds;
  for (const auto& [id, n] : nodes)
    if (n.type == 0) signalIds.push_back(id);
  for (int id : signalIds) {
    const SkewNode& n = nodes[id];
    QStringList up(12), lanes(12), phase(12);
    for (const auto& [leg, other] : n.legs) {
      const int col = kSkewColumn[leg] * 3 + 1;
      up[col] = QString::number(other);
      lanes[col] = QStringLiteral("2");
      phase[col] = QString::number(kPhaseOfColumn[kSkewColumn[leg]]);
    }
    t += QStringLiteral("Up Node,%1,%2,,\r\nLanes,%1,%3,,\r\nPhase1,%1,%4,,\r\n")
             .arg(id)
             .arg(up.join(u','), lanes.join(u','), phase.join(u','));
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int id : signalIds)
    t += QStringLiteral(
             "Control Type,%1,0\r\nCycle Length,%1,100.0\r\nReferenced To,%1,0\r\nReference Phase,%1,2\r\n"
             "Offset,%1,%2.0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
             .arg(id)
             .arg(id * 17 % 100);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D4,D6,D8\r\n");
  for (int id : signalIds)
    t += QStringLiteral(
             "BRP,%1,111,211,121,221\r\nMinGreen,%1,4,4,4,4\r\nMaxGreen,%1,50,40,50,40\r\nYellow,%1,4,4,4,4\r\n"
             "AllRed,%1,1,1,1,1\r\nMinSplit,%1,10,10,10,10\r\nStart,%1,0,55,0,55\r\nEnd,%1,55,0,55,0\r\n")
             .arg(id);
  return t + QStringLiteral("\r\n");
}

// The row of an export that gives signal 1's neighbours under their labels.
QString skewLegsOfSignal1(const QString& file) {
  for (const QString& line : file.split(QStringLiteral("\r\n")))
    if (line.startsWith(QStringLiteral("Up ID,1,"))) return line;
  return {};
}

}  // namespace skewedlabels

// Each shape imported, exported and its export merged back through dgmtool
// with inter-cardinal labels; then the export imported and exported twice.
TEST(UtdfSkewedLabels, TheOwnExportMergesBackUnchangedAndTheTripsReachAFixedPoint) {
  using namespace skewedlabels;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList with = utdftool::LabelSettings(utdftool::Labels::InterCardinal, dir.path());
  int merged = 0, second = 0, k = 0;
  for (const SkewCase& c : kSkewCases) {
    SCOPED_TRACE(c.name);
    const QString work = dir.filePath(QString::number(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const utdftool::OwnExportMergeTrip t = utdftool::runOwnExportMergeTrip(work, skewFile(c), with);
    ASSERT_TRUE(t.imported) << t.said.toStdString();
    ASSERT_TRUE(t.exported) << t.said.toStdString();
    ASSERT_TRUE(t.copied) << t.said.toStdString();
    ASSERT_TRUE(t.mergedBack) << t.mergeSaid.toStdString();
    ASSERT_FALSE(t.kept.isEmpty());
    const QString first = utdftool::readText(t.first);
    EXPECT_TRUE(t.mergedBytes == t.kept) << "the merge of the document's own export changed the diagram file: "
                                         << testsupport::firstDifference(t.kept, t.mergedBytes)
                                         << "\nsignal 1's legs: " << skewLegsOfSignal1(first).toStdString();
    merged += t.mergedBytes == t.kept;
    ASSERT_TRUE(t.reimported) << t.secondSaid.toStdString();
    ASSERT_TRUE(t.reexported) << t.secondSaid.toStdString();
    const QString two = utdftool::readText(t.second);
    second += first == two;
    if (c.compassHolds)
      EXPECT_EQ(first.toStdString(), two.toStdString()) << "the second export differs";
    // From the second export on, the trips write the same bytes.
    QString said;
    const QString b2 = work + QStringLiteral("/c.Dgm"), third = work + QStringLiteral("/third.csv");
    ASSERT_TRUE(utdftool::dgmtool(QStringList{QStringLiteral("import-utdf"), t.second, b2} + with, &said) &&
                utdftool::dgmtool(QStringList{QStringLiteral("utdf"), b2, third} + with, &said))
        << said.toStdString();
    EXPECT_EQ(two.toStdString(), utdftool::readText(third).toStdString()) << "the third export differs";
  }
  std::printf("inter-cardinal labels: of %d skewed shapes, merges that changed no byte: %d, second exports the "
              "same as the first: %d\n",
              int(std::size(kSkewCases)), merged, second);
}

class UtdfSkewedLabelsWindow : public utdfwindow::OpenAndSaveWindowTest {};

namespace skewedlabels {

// The Save dialog's type of the combined UTDF file.
constexpr int kSkewCombinedFileType = kFileKinds[NewUTDFFile].SaveEntries[0].TypeIndex;

}  // namespace skewedlabels

// The same through the real window for the street bending at the signal and
// the street doubling back: each shape opened and saved (the save writes the
// document's export over it), saved as a diagram file and, reopened, as a
// combined file; the diagram file reopened and saved, then reopened,
// File > Merge from either export with every kind of data, and saved: the
// merged file is the plain one, byte for byte, and the merge says nothing.
TEST_F(UtdfSkewedLabelsWindow, FileMergeOfTheOwnExportChangesNoByte) {
  using namespace skewedlabels;
  Preferences().DefaultParams.setFlag(DefaultParamRecord::InterCardinalUTDF, true);
  int k = 0;
  for (const SkewCase& c : kSkewCases) {
    if (std::strcmp(c.name, "Main Street bending at the signal") != 0 &&
        std::strcmp(c.name, "Main Street doubling back") != 0)
      continue;
    SCOPED_TRACE(c.name);
    const QString base = dir.filePath(QStringLiteral("shape%1").arg(k++));
    const QString csv = base + QStringLiteral(".csv"), dgm = base + QStringLiteral(".Dgm");
    const QString own = base + QStringLiteral("-own.csv");
    ASSERT_TRUE(utdftool::writeText(csv, skewFile(c)));
    openAndSave(csv);
    trigger("FileSaveAs", dgm, kDiagramFileType);
    ASSERT_FALSE(testsupport::readFile(dgm).isEmpty()) << said().toStdString();
    trigger("FileOpen", dgm, 1);
    trigger("FileSaveAs", own, kSkewCombinedFileType);
    ASSERT_FALSE(utdftool::readText(own).isEmpty()) << said().toStdString();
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
  EXPECT_EQ(k, 2);
}
