// A single-point interchange between two plain signals on Main St: its ramps
// come in from the south and the north, each ramp's left protected in its
// own phase (4 and 8, run together) beside the other ramp's through, as an
// agency's file times them. The document's own export of it, merged back
// (dgmtool, combined file and table set, and File > Merge in the window),
// changes no byte; a second trip writes the first export's bytes. So too
// where the ramps do not face each other (90 or 135 degrees apart) or come
// in from one side of Main St, with the approaches labelled either way.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace {

struct InterchangeCase {
  const char* name;
  // Node 2's rows of [Lanes] after its Up Node row's cells, and its phasing
  // rows: BRP, Start, End.
  const char* upNode;
  const char* lanes;
  const char* permitted;  // a PermPhase1 row's cells, or nullptr
  const char* brp;
  const char* start;
  const char* end;
};

// Node 2's lane groups NBL..WBR: the ramp from the south (21) turns left in
// 4 and goes through in 8, the one from the north (22) turns left in 8 and
// goes through in 4; Main St's lefts run protected in 1 and 5.
const InterchangeCase kInterchangeCases[] = {
    {"lefts leading, ramps without right turns", "21,21,,22,22,,1,1,,3,3,", "2,1,,2,1,,1,2,,1,2,", nullptr,
     "111,112,,211,121,122,,221", "15,30,,75,15,30,,75", "30,75,,15,30,75,,15"},
    {"lefts lagging and permitted too, ramps with right turns of no phase", "21,21,21,22,22,22,1,1,,3,3,",
     "2,1,1,2,1,1,1,2,,1,2,", ",,,,,,2,,,6,,", "112,111,,211,122,121,,221", "75,30,,90,75,30,,90",
     "90,75,,30,90,75,,30"},
};

QString interchangeLaneCells(const QString& cells) { return cells + QStringLiteral(",,,,,,,,,,,,,,"); }

QString interchangeFile(const InterchangeCase& k) {
  const QString lanes = interchangeLaneCells(QLatin1String(k.lanes));
  QString groups = QStringLiteral("Up Node,2,%1\r\nLanes,2,%2\r\nPhase1,2,%3\r\n")
                       .arg(interchangeLaneCells(QLatin1String(k.upNode)), lanes,
                            interchangeLaneCells(QStringLiteral("4,8,,8,4,,5,2,,1,6,")));
  if (k.permitted)
    groups += QStringLiteral("PermPhase1,2,%1\r\n").arg(interchangeLaneCells(QLatin1String(k.permitted)));
  const auto plainSignal = [](int id) {
    return QStringLiteral("Up Node,%1,,%2,,,%3,,,%4,,,%5,,,,,,,,,,,,,,,\r\nLanes,%1,,1,,,1,,,2,,,2,,,,,,,,,,,,,,,\r\n"
                          "Phase1,%1,,8,,,4,,,2,,,6,,,,,,,,,,,,,,,\r\n")
        .arg(id)
        .arg(id == 1 ? 14 : 16)
        .arg(id == 1 ? 13 : 15)
        .arg(id == 1 ? 11 : 2)
        .arg(id == 1 ? 2 : 12);
  };
  const auto plan = [](int id, int offset) {
    return QStringLiteral(
               "Control Type,%1,3\r\nCycle Length,%1,100.0\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\n"
               "Reference Phase,%1,206\r\nOffset,%1,%2\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
        .arg(id)
        .arg(offset);
  };
  const auto plainPhases = [](int id) {
    return QStringLiteral(
               "BRP,%1,,111,,211,,121,,221\r\nMaxGreen,%1,,55.5,,35.5,,55.5,,35.5\r\nYellow,%1,,3.5,,3.5,,3.5,,3.5\r\n"
               "AllRed,%1,,1,,1,,1,,1\r\nMinSplit,%1,,10,,10,,10,,10\r\nStart,%1,,10,,70,,10,,70\r\n"
               "End,%1,,70,,10,,70,,10\r\n")
        .arg(id);
  };
  const QString lanesSum = k.permitted ? QStringLiteral("4,4,3,3") : QStringLiteral("3,3,3,3");
  return QStringLiteral(
             "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,3.5\r\n"
             "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z\r\n1,0,0,0,0\r\n2,0,1500,0,0\r\n"
             "3,0,3000,0,0\r\n11,1,-800,0,0\r\n12,1,3800,0,0\r\n13,1,0,700,0\r\n14,1,0,-700,0\r\n15,1,3000,700,0\r\n"
             "16,1,3000,-700,0\r\n21,1,1500,-600,0\r\n22,1,1500,600,0\r\n\r\n"
             "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB\r\n"
             "Up ID,1,14,13,11,2\r\nName,1,First Ave,First Ave,Main St,Main St\r\nDistance,1,700,700,800,1500\r\n"
             "Speed,1,30,30,40,40\r\n"
             "Up ID,2,21,22,1,3\r\nLanes,2,%1\r\nName,2,I-9 NB Ramp,I-9 SB Ramp,Main St,Main St\r\n"
             "Distance,2,600,600,1500,1500\r\nSpeed,2,35,35,40,40\r\n"
             "Up ID,3,16,15,2,12\r\nName,3,Third Ave,Third Ave,Main St,Main St\r\nDistance,3,700,700,1500,800\r\n"
             "Speed,3,30,30,40,40\r\n"
             "Up ID,11,,,,1\r\nName,11,,,,Main St\r\nUp ID,12,,,3,\r\nName,12,,,Main St,\r\n"
             "Up ID,13,1,,,\r\nName,13,First Ave,,,\r\nUp ID,14,,1,,\r\nName,14,,First Ave,,\r\n"
             "Up ID,15,3,,,\r\nName,15,Third Ave,,,\r\nUp ID,16,,3,,\r\nName,16,,Third Ave,,\r\n"
             "Up ID,21,,2,,\r\nName,21,,I-9 NB Ramp,,\r\nUp ID,22,2,,,\r\nName,22,I-9 SB Ramp,,,\r\n\r\n"
             "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,"
             "NEL,NET,NER,NWL,NWT,NWR,SEL,SET,SER,SWL,SWT,SWR,PED,HOLD\r\n")
             .arg(lanesSum) +
         plainSignal(1) + groups + plainSignal(3) +
         QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") + plan(1, 10) +
         plan(2, 30) + plan(3, 10) +
         QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n") +
         plainPhases(1) +
         QStringLiteral("BRP,2,%1\r\nMaxGreen,2,10.5,40.5,,35.5,10.5,40.5,,35.5\r\nYellow,2,3.5,3.5,,3.5,3.5,3.5,,3.5\r\n"
                        "AllRed,2,1,1,,1,1,1,,1\r\nMinSplit,2,10,10,,10,10,10,,10\r\nStart,2,%2\r\nEnd,2,%3\r\n")
             .arg(QLatin1String(k.brp), QLatin1String(k.start), QLatin1String(k.end)) +
         plainPhases(3) + QStringLiteral("\r\n");
}

// The phase an export writes first for a lane group of node 2, "" for none.
QString interchangeLanePhase(const QString& exported, const char* group) {
  const corridorcheck::Table t = corridorcheck::Parse(exported);
  const auto* row = corridorcheck::Row(t, QStringLiteral("Lanes"), QStringLiteral("Phase1"), 2);
  if (!row) return QStringLiteral("(no Phase1 row)");
  const auto cell = row->find(QString::fromLatin1(group));
  return cell == row->end() ? QString() : cell->second;
}

}  // namespace

// Each ramp's left-turn lanes keep the phase the file gave them in the
// export (written without it, the next read took them for lanes no phase
// runs and the merge cut each ramp left's 40 s to its minimum); the export
// merged back through dgmtool as a combined file and as a table set gives
// the diagram file's bytes; a second trip writes the first export's bytes.
TEST(UtdfInterchangeLefts, RampLeftsBesideTheOtherRampsThroughMergeBackUnchanged) {
  for (const InterchangeCase& k : kInterchangeCases) {
    SCOPED_TRACE(k.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("interchange.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                  first = dir.filePath(QStringLiteral("first.csv")), set = dir.filePath(QStringLiteral("set")),
                  plain = dir.filePath(QStringLiteral("plain.Dgm"));
    ASSERT_TRUE(utdftool::writeText(in, interchangeFile(k)));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, a}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf"), a, first}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("utdf-set"), a, set}, &said)) << said.toStdString();
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
    const QString exported = utdftool::readText(first);
    EXPECT_EQ(interchangeLanePhase(exported, "NBL").toStdString(), "4");
    EXPECT_EQ(interchangeLanePhase(exported, "SBL").toStdString(), "8");
    const QByteArray kept = testsupport::readFile(plain);
    ASSERT_FALSE(kept.isEmpty());
    for (const char* command : {"merge-utdf", "merge-utdf-set"}) {
      SCOPED_TRACE(command);
      const QString merged = dir.filePath(QString::fromLatin1(command) + QStringLiteral(".Dgm"));
      const bool combined = QLatin1String(command) == QLatin1String("merge-utdf");
      ASSERT_TRUE(utdftool::dgmtool({QString::fromLatin1(command), a, combined ? first : set, merged}, &said))
          << said.toStdString();
      const QByteArray after = testsupport::readFile(merged);
      EXPECT_TRUE(after == kept) << "the merge of the document's own export changed the diagram file: "
                                 << testsupport::firstDifference(kept, after);
    }
    QTemporaryDir tripDir;
    ASSERT_TRUE(tripDir.isValid());
    const utdftool::Trips t = utdftool::trips(interchangeFile(k), tripDir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  }
}

// Single-point interchanges whose ramps do not face each other: one ramp
// comes in from the north side of Main St and one from the south, 90 or 135
// degrees apart (the ramps follow a freeway that crosses at a slant, or one
// ramp is bent), or both from one side, 45 or 90 degrees apart (the freeway
// runs beside Main St). As before, ramp A turns left in 4 and runs its
// through (if any) in 8, ramp B turns left in 8 and runs its through in 4;
// their right turns run in no phase. Read, one ramp's lanes may run the
// other's through phase, and a left runs beside both throughs in the other
// ring.
namespace rampplaces {

// Where a ramp comes in from: the offset of its end node from the
// interchange (feet), the column of the traffic it brings in and of the
// traffic going out to it.
struct Place {
  const char* name;
  int dx, dy;
  const char* inbound;
  const char* outbound;
};
constexpr Place kN{"N", 0, 600, "SB", "NB"}, kS{"S", 0, -600, "NB", "SB"}, kNE{"NE", 424, 424, "SW", "NE"},
    kNW{"NW", -424, 424, "SE", "NW"}, kSE{"SE", 424, -424, "NW", "SE"}, kSW{"SW", -424, -424, "NE", "SW"};

// The ramps' lanes: two left-turn lanes and a right-turn lane, with or
// without a through lane between them.
enum class RampLanes { TurnsOnly, WithThrough };
// Main St's lefts in 1 and 5: protected leading, or lagging and also
// permitted beside the opposing through; or Main St without left-turn lanes.
enum class ArteryLefts { Leading, LaggingAndPermitted, None };

struct RampShape {
  Place a, b;
  RampLanes lanes;
  ArteryLefts lefts;
  // The whole network turned a quarter clockwise: Main St runs north to
  // south, and the ramps come in from its east or west side.
  bool turned = false;
};

// A compass label (N, NE, ...) a quarter turn clockwise.
QString quarterTurned(const QString& label) {
  static const QStringList order{"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  const qsizetype at = order.indexOf(label);
  return at < 0 ? label : order[(at + 2) % order.size()];
}

QString shapeName(const RampShape& s) {
  const auto place = [&s](const Place& p) {
    return s.turned ? quarterTurned(QLatin1String(p.name)) : QString::fromLatin1(p.name);
  };
  return QStringLiteral("ramps %1 and %2, %3, artery lefts %4%5")
      .arg(place(s.a), place(s.b),
           s.lanes == RampLanes::TurnsOnly ? QStringLiteral("turn lanes only") : QStringLiteral("with a through lane"),
           s.lefts == ArteryLefts::Leading ? QStringLiteral("leading")
           : s.lefts == ArteryLefts::None  ? QStringLiteral("none")
                                           : QStringLiteral("lagging and permitted"),
           s.turned ? QStringLiteral(", Main St running north-south") : QString());
}

// Every pair of ramp places on either side of Main St that do not face each
// other, and pairs on one side of it, with each kind of ramp lanes and
// artery lefts.
std::vector<RampShape> rampShapes() {
  const std::pair<Place, Place> pairs[] = {{kS, kNE},  {kS, kNW},  {kN, kSE},  {kN, kSW}, {kNE, kSE},
                                           {kNW, kSW}, {kSE, kSW}, {kNE, kNW}, {kS, kSE}, {kN, kNW}};
  std::vector<RampShape> out;
  for (const auto& [a, b] : pairs)
    for (RampLanes lanes : {RampLanes::TurnsOnly, RampLanes::WithThrough})
      for (ArteryLefts lefts : {ArteryLefts::Leading, ArteryLefts::LaggingAndPermitted})
        out.push_back({a, b, lanes, lefts});
  // Ramps from one side of Main St running north-south: from its west side
  // and (the north side turned) its east side.
  for (const auto& [a, b] : {std::pair{kSE, kSW}, std::pair{kNE, kNW}, std::pair{kS, kSE}})
    for (RampLanes lanes : {RampLanes::TurnsOnly, RampLanes::WithThrough})
      out.push_back({a, b, lanes, ArteryLefts::Leading, true});
  // Main St without lefts, ramps from one side.
  for (const auto& [a, b] : {std::pair{kSE, kSW}, std::pair{kN, kNW}})
    for (RampLanes lanes : {RampLanes::TurnsOnly, RampLanes::WithThrough})
      out.push_back({a, b, lanes, ArteryLefts::None});
  return out;
}

const QStringList& travelColumns() {
  static const QStringList c{"NB", "SB", "EB", "WB", "NE", "NW", "SE", "SW"};
  return c;
}

// A row of the [Links] table: a cell per travel column.
QString linkRow(const char* record, int id, const std::map<QString, QString>& cells) {
  QStringList row{QLatin1String(record), QString::number(id)};
  for (const QString& c : travelColumns()) row << (cells.count(c) ? cells.at(c) : QString());
  return row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// A row of the [Lanes] table: a cell per lane group, then PED and HOLD.
QString laneRow(const char* record, int id, const std::map<QString, QString>& cells) {
  QStringList row{QLatin1String(record), QString::number(id)};
  for (const QString& c : travelColumns())
    for (const char* m : {"L", "T", "R"}) {
      const auto cell = cells.find(c + QLatin1String(m));
      row << (cell == cells.end() ? QString() : cell->second);
    }
  row << QString() << QString();
  return row.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

// A file of the rampFile form turned a quarter clockwise: every node's
// place, and every cell of the [Links] and [Lanes] tables moved to the
// column of its direction turned.
QString quarterTurnedFile(const QString& file) {
  QStringList out;
  QString section;
  std::vector<QString> columns;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    QStringList cells = line.split(QLatin1Char(','));
    if (line.startsWith(QLatin1Char('['))) {
      section = line;
      columns.clear();
    } else if (section == QLatin1String("[Nodes]") && cells.size() >= 5 && cells[0].toInt() > 0) {
      const QString x = cells[2], y = cells[3];
      cells[2] = y;
      cells[3] = QString::number(-x.toInt());
    } else if ((section == QLatin1String("[Links]") || section == QLatin1String("[Lanes]")) &&
               cells.value(0).compare(QLatin1String("RECORDNAME"), Qt::CaseInsensitive) == 0) {
      columns.assign(cells.begin(), cells.end());
    } else if (!columns.empty() && cells.size() == qsizetype(columns.size())) {
      QStringList turned = cells;
      for (qsizetype k = 2; k < cells.size(); ++k) {
        // NBL: traffic travelling toward N (NB), lane group L; NEL toward
        // NE. PED and HOLD stay.
        const QString& c = columns[size_t(k)];
        const QString travel = c.left(2), group = c.mid(2);
        const bool bound = travel.endsWith(QLatin1Char('B'));
        QString to = quarterTurned(bound ? travel.left(1) : travel);
        if (bound) to += QLatin1Char('B');
        const auto at = std::find(columns.begin(), columns.end(), to + group);
        if (at != columns.end()) turned[at - columns.begin()] = cells[k];
      }
      cells = turned;
    }
    out << cells.join(QLatin1Char(','));
  }
  return out.join(QStringLiteral("\r\n"));
}

QString eastWestRampFile(const RampShape& s);

QString rampFile(const RampShape& s) { return s.turned ? quarterTurnedFile(eastWestRampFile(s)) : eastWestRampFile(s); }

QString eastWestRampFile(const RampShape& s) {
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,3.5\r\n"
      "allRedTime,1.0\r\n\r\n[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z\r\n1,0,0,0,0\r\n2,0,1500,0,0\r\n"
      "3,0,3000,0,0\r\n11,1,-800,0,0\r\n12,1,3800,0,0\r\n13,1,0,700,0\r\n14,1,0,-700,0\r\n15,1,3000,700,0\r\n"
      "16,1,3000,-700,0\r\n");
  t += QStringLiteral("21,1,%1,%2,0\r\n22,1,%3,%4,0\r\n")
           .arg(1500 + s.a.dx)
           .arg(s.a.dy)
           .arg(1500 + s.b.dx)
           .arg(s.b.dy);
  t += QStringLiteral("\r\n[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n");
  using Cells = std::map<QString, QString>;
  const auto plainLinks = [&](int id, int south, int north, int west, int east, const char* street) {
    const QString cross = QLatin1String(street), main = QStringLiteral("Main St");
    t += linkRow("Up ID", id, {{"NB", QString::number(south)}, {"SB", QString::number(north)},
                               {"EB", QString::number(west)}, {"WB", QString::number(east)}});
    t += linkRow("Name", id, {{"NB", cross}, {"SB", cross}, {"EB", main}, {"WB", main}});
    t += linkRow("Distance", id, {{"NB", "700"}, {"SB", "700"}, {"EB", id == 1 ? "800" : "1500"},
                                  {"WB", id == 1 ? "1500" : "800"}});
    t += linkRow("Speed", id, {{"NB", "30"}, {"SB", "30"}, {"EB", "40"}, {"WB", "40"}});
  };
  plainLinks(1, 14, 13, 11, 2, "First Ave");
  const QString a = QLatin1String(s.a.inbound), b = QLatin1String(s.b.inbound);
  t += linkRow("Up ID", 2, {{"EB", "1"}, {"WB", "3"}, {a, "21"}, {b, "22"}});
  t += linkRow("Name", 2, {{"EB", "Main St"}, {"WB", "Main St"}, {a, "I-9 Ramp A"}, {b, "I-9 Ramp B"}});
  t += linkRow("Distance", 2, {{"EB", "1500"}, {"WB", "1500"}, {a, "600"}, {b, "600"}});
  t += linkRow("Speed", 2, {{"EB", "40"}, {"WB", "40"}, {a, "35"}, {b, "35"}});
  plainLinks(3, 16, 15, 2, 12, "Third Ave");
  t += linkRow("Up ID", 11, {{"WB", "1"}}) + linkRow("Name", 11, {{"WB", "Main St"}});
  t += linkRow("Up ID", 12, {{"EB", "3"}}) + linkRow("Name", 12, {{"EB", "Main St"}});
  t += linkRow("Up ID", 13, {{"NB", "1"}}) + linkRow("Name", 13, {{"NB", "First Ave"}});
  t += linkRow("Up ID", 14, {{"SB", "1"}}) + linkRow("Name", 14, {{"SB", "First Ave"}});
  t += linkRow("Up ID", 15, {{"NB", "3"}}) + linkRow("Name", 15, {{"NB", "Third Ave"}});
  t += linkRow("Up ID", 16, {{"SB", "3"}}) + linkRow("Name", 16, {{"SB", "Third Ave"}});
  t += linkRow("Up ID", 21, {{QLatin1String(s.a.outbound), "2"}}) +
       linkRow("Name", 21, {{QLatin1String(s.a.outbound), "I-9 Ramp A"}});
  t += linkRow("Up ID", 22, {{QLatin1String(s.b.outbound), "2"}}) +
       linkRow("Name", 22, {{QLatin1String(s.b.outbound), "I-9 Ramp B"}});
  t += QStringLiteral("\r\n[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID");
  for (const QString& c : travelColumns())
    for (const char* m : {"L", "T", "R"}) t += QLatin1Char(',') + c + QLatin1String(m);
  t += QStringLiteral(",PED,HOLD\r\n");
  const auto plainLanes = [&](int id, int south, int north, int west, int east) {
    t += laneRow("Up Node", id, {{"NBT", QString::number(south)}, {"SBT", QString::number(north)},
                                 {"EBT", QString::number(west)}, {"WBT", QString::number(east)}});
    t += laneRow("Lanes", id, {{"NBT", "1"}, {"SBT", "1"}, {"EBT", "2"}, {"WBT", "2"}});
    t += laneRow("Phase1", id, {{"NBT", "8"}, {"SBT", "4"}, {"EBT", "2"}, {"WBT", "6"}});
  };
  plainLanes(1, 14, 13, 11, 2);
  Cells up{{"EBL", "1"}, {"EBT", "1"}, {"WBL", "3"}, {"WBT", "3"}},
      lanes{{"EBL", "1"}, {"EBT", "2"}, {"WBL", "1"}, {"WBT", "2"}},
      phase{{"EBL", "5"}, {"EBT", "2"}, {"WBL", "1"}, {"WBT", "6"}}, permitted{{"EBL", "2"}, {"WBL", "6"}};
  if (s.lefts == ArteryLefts::None)
    for (Cells* row : {&up, &lanes, &phase}) row->erase(QStringLiteral("EBL")), row->erase(QStringLiteral("WBL"));
  const auto ramp = [&](const QString& column, const char* upNode, const char* left, const char* through) {
    for (const char* m : {"L", "T", "R"}) {
      if (*m == 'T' && s.lanes == RampLanes::TurnsOnly) continue;
      up[column + QLatin1String(m)] = QLatin1String(upNode);
      lanes[column + QLatin1String(m)] = *m == 'L' ? QStringLiteral("2") : QStringLiteral("1");
    }
    phase[column + QLatin1Char('L')] = QLatin1String(left);
    if (s.lanes == RampLanes::WithThrough) phase[column + QLatin1Char('T')] = QLatin1String(through);
  };
  ramp(a, "21", "4", "8");
  ramp(b, "22", "8", "4");
  t += laneRow("Up Node", 2, up) + laneRow("Lanes", 2, lanes) + laneRow("Phase1", 2, phase);
  if (s.lefts == ArteryLefts::LaggingAndPermitted) t += laneRow("PermPhase1", 2, permitted);
  plainLanes(3, 16, 15, 2, 12);
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  for (const auto& [id, offset] : {std::pair{1, 10}, std::pair{2, 30}, std::pair{3, 10}})
    t += QStringLiteral(
             "Control Type,%1,3\r\nCycle Length,%1,100.0\r\nLock Timings,%1,0\r\nReferenced To,%1,0\r\n"
             "Reference Phase,%1,206\r\nOffset,%1,%2\r\nMaster,%1,0\r\nYield,%1,0\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
             .arg(id)
             .arg(offset);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  const auto plainPhases = [&](int id) {
    t += QStringLiteral(
             "BRP,%1,,111,,211,,121,,221\r\nMaxGreen,%1,,55.5,,35.5,,55.5,,35.5\r\nYellow,%1,,3.5,,3.5,,3.5,,3.5\r\n"
             "AllRed,%1,,1,,1,,1,,1\r\nMinSplit,%1,,10,,10,,10,,10\r\nStart,%1,,10,,70,,10,,70\r\n"
             "End,%1,,70,,10,,70,,10\r\n")
             .arg(id);
  };
  plainPhases(1);
  // Node 2's phasing rows: BRP, MaxGreen, Yellow, AllRed, MinSplit, Start,
  // End; Main St's throughs run 45 s beside its lefts' 15 s, or 60 s alone.
  struct Phasing {
    const char* rows[7];
  };
  static const Phasing leading{{"111,112,,211,121,122,,221", "10.5,40.5,,35.5,10.5,40.5,,35.5",
                                "3.5,3.5,,3.5,3.5,3.5,,3.5", "1,1,,1,1,1,,1", "10,10,,10,10,10,,10",
                                "15,30,,75,15,30,,75", "30,75,,15,30,75,,15"}},
      lagging{{"112,111,,211,122,121,,221", "10.5,40.5,,35.5,10.5,40.5,,35.5", "3.5,3.5,,3.5,3.5,3.5,,3.5",
               "1,1,,1,1,1,,1", "10,10,,10,10,10,,10", "75,30,,90,75,30,,90", "90,75,,30,90,75,,30"}},
      none{{",111,,211,,121,,221", ",55.5,,35.5,,55.5,,35.5", ",3.5,,3.5,,3.5,,3.5", ",1,,1,,1,,1",
            ",10,,10,,10,,10", ",15,,75,,15,,75", ",75,,15,,75,,15"}};
  const Phasing& ph = s.lefts == ArteryLefts::Leading ? leading : s.lefts == ArteryLefts::None ? none : lagging;
  const char* const records[] = {"BRP", "MaxGreen", "Yellow", "AllRed", "MinSplit", "Start", "End"};
  for (int k = 0; k < 7; ++k)
    t += QStringLiteral("%1,2,%2\r\n").arg(QLatin1String(records[k]), QLatin1String(ph.rows[k]));
  plainPhases(3);
  return t + QStringLiteral("\r\n");
}

// The phases the file times at the interchange (node 2) that a written
// file drops, writes without a ring code, or times while no lane group
// names them.
QStringList interchangePhaseFaults(const QString& file, const QString& written) {
  const corridorcheck::Table in = corridorcheck::Parse(file), out = corridorcheck::Parse(written);
  const auto* timed = corridorcheck::Row(in, QStringLiteral("Phases"), QStringLiteral("MaxGreen"), 2);
  if (!timed) return {QStringLiteral("the file times no phase at node 2")};
  std::set<QString> named;
  for (const char* record : {"Phase1", "Phase2", "PermPhase1", "PermPhase2"})
    if (const auto* row = corridorcheck::Row(out, QStringLiteral("Lanes"), QLatin1String(record), 2))
      for (const auto& [column, cell] : *row)
        if (!cell.trimmed().isEmpty()) named.insert(QLatin1Char('D') + cell.trimmed());
  const auto* brp = corridorcheck::Row(out, QStringLiteral("Phases"), QStringLiteral("BRP"), 2);
  const auto* green = corridorcheck::Row(out, QStringLiteral("Phases"), QStringLiteral("MaxGreen"), 2);
  QStringList faults;
  for (const auto& [column, cell] : *timed) {
    if (!column.startsWith(u'D') || cell.trimmed().isEmpty()) continue;
    const QString code = brp && brp->count(column) ? brp->at(column).trimmed() : QString();
    if (!green || !green->count(column) || green->at(column).trimmed().isEmpty())
      faults << QStringLiteral("phase %1 is not timed").arg(column.mid(1));
    if (code.size() != 3 || code.toInt() < 111)
      faults << QStringLiteral("phase %1 is written with BRP \"%2\"").arg(column.mid(1), code);
    if (!named.count(column)) faults << QStringLiteral("no lane group runs phase %1").arg(column.mid(1));
  }
  return faults;
}

// What `dgmtool info` prints for a diagram file ("diagrams=N
// intersections=M plans=P"); empty when it fails.
QString diagramFileInfo(const QString& dgm) {
  QProcess info;
  info.start(QStringLiteral(CORVANTA_DGMTOOL), {QStringLiteral("info"), dgm});
  if (!info.waitForFinished(120000) || info.exitCode() != 0) return {};
  return QString::fromLocal8Bit(info.readAllStandardOutput()).trimmed();
}

// The lines of what the tool said that name a node's rings not filling its
// cycle, read or written.
QStringList ringMessages(const QString& said) {
  QStringList out;
  for (const QString& line : said.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
    if ((line.contains(QStringLiteral("add up to")) && line.contains(QStringLiteral(" in ring "))) ||
        line.contains(QStringLiteral("fit its cycle")) ||
        line.contains(QStringLiteral("run a ring longer than their cycle")) ||
        line.contains(QStringLiteral("could not be written whole")))
      out << line;
  return out;
}

}  // namespace rampplaces

namespace {

class UtdfInterchangeLeftsWindow : public utdfwindow::OpenAndSaveWindowTest {};

}  // namespace

// The same through the real main window: opened and saved (the export
// written over the file), saved as a diagram file; that file reopened and
// saved, and reopened, File > Merge from the export with every kind of data,
// saved: the same bytes.
TEST_F(UtdfInterchangeLeftsWindow, FileMergeOfTheOwnExportChangesNoByte) {
  int n = 0;
  for (const InterchangeCase& k : kInterchangeCases) {
    SCOPED_TRACE(k.name);
    const QString csv = dir.filePath(QStringLiteral("interchange-%1.csv").arg(n)),
                  dgm = dir.filePath(QStringLiteral("interchange-%1.Dgm").arg(n));
    ++n;
    ASSERT_TRUE(utdftool::writeText(csv, interchangeFile(k)));
    openAndSave(csv);
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
  // Ramps that do not face each other: a left beside both throughs; ramps
  // from one side of Main St.
  using namespace rampplaces;
  for (const RampShape& apart : {RampShape{kS, kNE, RampLanes::TurnsOnly, ArteryLefts::Leading},
                                 RampShape{kSE, kSW, RampLanes::TurnsOnly, ArteryLefts::Leading}}) {
    SCOPED_TRACE(shapeName(apart).toStdString());
    const QString csv = dir.filePath(QStringLiteral("interchange-apart-%1.csv").arg(n)),
                  dgm = dir.filePath(QStringLiteral("interchange-apart-%1.Dgm").arg(n));
    ++n;
    ASSERT_TRUE(utdftool::writeText(csv, rampFile(apart)));
    openAndSave(csv);
    expectMergeOfOwnExportChangesNoByte(dgm, csv);
  }
}


namespace {

class UtdfInterchangeRampPlaces : public ::testing::TestWithParam<utdftool::Labels> {};

}  // namespace

// Each shape through dgmtool with the approaches labelled as the parameter
// says: imported, exported, the export merged back into the diagram file:
// the merged file is its plain copy, byte for byte (a left beside both
// throughs written with no ring code and its lanes with no phase was read
// back as lanes no phase runs, and its split fell to its minimum). The
// export imported and exported again writes the same bytes; each export
// times every phase the file runs at the interchange, with a ring code and
// lanes that run it.
TEST_P(UtdfInterchangeRampPlaces, TheOwnExportMergesBackUnchangedAndASecondTripWritesTheSameBytes) {
  using namespace rampplaces;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QStringList with = utdftool::LabelSettings(GetParam(), dir.path());
  const std::vector<RampShape> shapes = rampShapes();
  QStringList changed, unstable;
  int n = 0;
  for (const RampShape& s : shapes) {
    const QString name = shapeName(s);
    SCOPED_TRACE(name.toStdString());
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const utdftool::OwnExportMergeTrip t = utdftool::runOwnExportMergeTrip(work, rampFile(s), with);
    ASSERT_TRUE(t.written);
    ASSERT_TRUE(t.imported) << t.said.toStdString();
    ASSERT_TRUE(t.exported) << t.said.toStdString();
    ASSERT_TRUE(t.copied) << t.said.toStdString();
    // Main St through the interchange is one diagram of the three signals;
    // the interchange's rings fill its cycle, read and written.
    EXPECT_EQ(diagramFileInfo(t.a).toStdString(), "diagrams=1 intersections=3 plans=1");
    EXPECT_TRUE(ringMessages(t.said).isEmpty()) << t.said.toStdString();
    ASSERT_TRUE(t.mergedBack) << t.mergeSaid.toStdString();
    ASSERT_FALSE(t.kept.isEmpty());
    if (t.mergedBytes != t.kept) changed << name;
    EXPECT_TRUE(t.mergedBytes == t.kept) << "the merge of the document's own export changed the diagram file: "
                                         << testsupport::firstDifference(t.kept, t.mergedBytes) << "\nthe merge said:\n"
                                         << t.mergeSaid.toStdString();
    ASSERT_TRUE(t.reimported) << (t.said + t.secondSaid).toStdString();
    ASSERT_TRUE(t.reexported) << (t.said + t.secondSaid).toStdString();
    const QString one = utdftool::readText(t.first), two = utdftool::readText(t.second);
    if (one != two) unstable << name;
    EXPECT_EQ(one.toStdString(), two.toStdString()) << "the second export differs";
    for (const QString& written : {one, two}) {
      const QStringList faults = interchangePhaseFaults(rampFile(s), written);
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
  }
  std::printf("%s labels: of %lld interchange shapes, merges that changed the diagram: %lld, second exports that "
              "differ: %lld\n",
              utdftool::LabelsName(GetParam()), qint64(shapes.size()), qint64(changed.size()),
              qint64(unstable.size()));
}

INSTANTIATE_TEST_SUITE_P(Labels, UtdfInterchangeRampPlaces,
                         ::testing::Values(utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal),
                         [](const ::testing::TestParamInfo<utdftool::Labels>& p) {
                           return std::string(utdftool::LabelsName(p.param));
                         });
