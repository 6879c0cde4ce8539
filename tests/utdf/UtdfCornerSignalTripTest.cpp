// A signal where the artery turns a corner: Cross Street comes up from #3 in
// the south to #1 and Main Street leaves #1 east to #2, so #1 has two legs
// that are not opposite. Read, the corner is straightened onto one street;
// its other two approaches must still be the ones the street leaves, or the
// westbound approach was read into two slots, its lanes and phase written
// twice, and every trip doubled a ring (115, 235, 475 s of green). Through
// dgmtool: import, export, import, export write the same bytes, and each
// phase of the corner keeps the lanes the file gives it.
#include <gtest/gtest.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/utdf/UtdfToolRun.h"

// Named: the test programs are built as unity files.
namespace cornersignaltrip {

// Lengths in feet, written in the file's units.
struct Units {
  bool metric;
  double x0, y0;  // where the corner stands, feet
  QString length(double feet) const {
    return metric ? QString::number(feet * 0.3048, 'f', 1) : QString::number(qRound64(feet));
  }
};

// The three signals; leftOutLanes: #1 also has lanes (and phases 2 and 8)
// on its north and west approaches, which no link reaches.
QString shape(const Units& u, bool leftOutLanes) {
  const QString crlf = QStringLiteral("\r\n");
  QString t = QStringLiteral(
                  "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,%1\r\n"
                  "yellowTime,4.0\r\nallRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,"
                  "Inside Radius,Outside Radius,Roundabout Lanes,Circle Speed\r\n")
                  .arg(u.metric ? 1 : 0);
  const struct {
    int id;
    double dx, dy;
  } nodes[] = {{1, 0, 0}, {2, 1200, 0}, {3, 0, -1200}};
  for (const auto& n : nodes)
    t += QStringLiteral("%1,0,%2,%3,0,,,,,,").arg(n.id).arg(u.length(u.x0 + n.dx), u.length(u.y0 + n.dy)) + crlf;
  const QString d = u.length(1200), s = u.metric ? QStringLiteral("64") : QStringLiteral("40");
  t += QStringLiteral("\r\n[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n");
  t += QStringLiteral("Up ID,1,3,,,2,,,,\r\nName,1,Cross Street,,,Main Street,,,,\r\n") +
       QStringLiteral("Distance,1,%1,,,%1,,,,\r\nSpeed,1,%2,,,%2,,,,\r\n").arg(d, s);
  t += QStringLiteral("Up ID,2,,,1,,,,,\r\nName,2,,,Main Street,,,,,\r\n") +
       QStringLiteral("Distance,2,,,%1,,,,,\r\nSpeed,2,,,%2,,,,,\r\n").arg(d, s);
  t += QStringLiteral("Up ID,3,,1,,,,,,\r\nName,3,,Cross Street,,,,,,\r\n") +
       QStringLiteral("Distance,3,,%1,,,,,,\r\nSpeed,3,,%2,,,,,,\r\n").arg(d, s);
  t += QStringLiteral(
      "\r\n[Lanes]\r\nLane Group Data\r\n"
      "RECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  for (int n : {1, 2, 3}) {
    const bool corner = n == 1 && !leftOutLanes;
    t += corner
             ? QStringLiteral("Lanes,1,,1,,,,,,,,,2,,,\r\nPhase1,1,,4,,,,,,,,,6,,,\r\nVolume,1,,150,,,,,,,,,520,,,\r\n")
             : QStringLiteral(
                   "Lanes,%1,,1,,,1,,,2,,,2,,,\r\nPhase1,%1,,4,,,8,,,2,,,6,,,\r\n"
                   "Volume,%1,,150,,,140,,,600,,,520,,,\r\n")
                   .arg(n);
  }
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (int n : {1, 2, 3})
    t += QStringLiteral(
             "Control Type,%1,0\r\nCycle Length,%1,100\r\nReferenced To,%1,0\r\nReference Phase,%1,%2\r\n"
             "Offset,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
             .arg(n)
             .arg(n == 1 && !leftOutLanes ? 6 : 2);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D4,D6,D8\r\n");
  for (int n : {1, 2, 3}) {
    if (n == 1 && !leftOutLanes) {
      t += QStringLiteral(
          "BRP,1,,211,121,\r\nMaxGreen,1,,35,55,\r\nYellow,1,,4,4,\r\nAllRed,1,,1,1,\r\n"
          "MinSplit,1,,10,10,\r\nStart,1,,60,0,\r\nEnd,1,,0,60,\r\n");
      continue;
    }
    t += QStringLiteral(
             "BRP,%1,111,211,121,221\r\nMaxGreen,%1,55,35,55,35\r\nYellow,%1,4,4,4,4\r\n"
             "AllRed,%1,1,1,1,1\r\nMinSplit,%1,10,10,10,10\r\nStart,%1,0,60,0,60\r\nEnd,%1,60,0,60,0\r\n")
             .arg(n);
  }
  return t + crlf;
}

// The lanes of each phase of node id, summed over the [Lanes] table's
// lane groups (by its header, which the file and the export word apart).
QMap<int, int> lanesByPhase(const QString& file, int id) {
  QMap<int, int> out;
  QStringList header, lanes, phases;
  bool inLanes = false;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) inLanes = line == QStringLiteral("[Lanes]");
    if (!inLanes) continue;
    const QStringList cells = line.split(u',');
    if (cells.value(0).compare(QStringLiteral("RECORDNAME"), Qt::CaseInsensitive) == 0) header = cells;
    if (cells.size() < 2 || cells[1] != QString::number(id)) continue;
    if (cells[0] == QStringLiteral("Lanes")) lanes = cells;
    if (cells[0] == QStringLiteral("Phase1")) phases = cells;
  }
  for (int k = 2; k < header.size() && k < lanes.size() && k < phases.size(); ++k) {
    if (header[k] == QStringLiteral("PED") || header[k] == QStringLiteral("HOLD")) continue;
    if (!lanes[k].isEmpty() && !phases[k].isEmpty() && lanes[k].toInt() > 0) out[phases[k].toInt()] += lanes[k].toInt();
  }
  return out;
}

QString described(const QMap<int, int>& m) {
  QStringList parts;
  for (auto it = m.cbegin(); it != m.cend(); ++it)
    parts << QStringLiteral("phase %1: %2").arg(it.key()).arg(it.value());
  return parts.join(QStringLiteral(", "));
}

TEST(UtdfCornerSignalTrip, CornerKeepsItsApproachesAndASecondTripWritesTheSameBytes) {
  const struct {
    const char* name;
    Units units;
    bool leftOutLanes;
  } cases[] = {
      {"feet, lanes on the two legs", {false, 1000, 1000}, false},
      {"feet, lanes on the legs left out too", {false, 1000, 1000}, true},
      {"metres, south-west of the origin", {true, -300000, -43666}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = shape(c.units, c.leftOutLanes);
    const utdftool::Trips t = utdftool::trips(input, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // What the shape is for: the corner's phases and lanes are in the file.
    const QMap<int, int> read = lanesByPhase(input, 1);
    ASSERT_FALSE(read.isEmpty());
    EXPECT_EQ(described(lanesByPhase(t.first, 1)).toStdString(), described(read).toStdString())
        << t.first.toStdString();
    EXPECT_TRUE(t.second == t.first) << "first export:\n"
                                     << t.first.toStdString() << "\nsecond export:\n"
                                     << t.second.toStdString() << "\nmessages:\n"
                                     << t.said.toStdString();
  }
}

}  // namespace cornersignaltrip
