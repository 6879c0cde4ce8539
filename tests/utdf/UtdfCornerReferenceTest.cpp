// The offset reference of a signal where the artery turns a corner: Main
// Street comes from #1 in the west to #2, and the artery leaves #2 south on
// Second Avenue to #3, so #2 runs the artery's two throughs (eastbound 2,
// northbound 8) one after the other, in two barriers or in one, in ring 1 or
// 2, each approach with or without a left-turn lane that turns permitted in
// its through's phase. However the file names #2's reference point (a phase
// the corner runs, or one it does not, at the start of its green, yellow or
// red), through dgmtool with the approaches labelled either way: the
// document's own export merged back changes no byte of the diagram file,
// imported and exported again it writes the same bytes, and each export's
// offset is the time its named event falls at in the phase times it writes.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>

#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfToolRun.h"

namespace cornerreference {

struct CornerShape {
  const char* name;
  int referencePhase;  // the cell as the file writes it
  int referencedTo;
  int offset;  // seconds
  int brp2 = 111, brp8 = 211;
  bool permittedLefts = false;  // a left-turn lane on each approach, turning permitted in its through's phase
};

// #1 and #3 run their streets in 2 and 6 (55 s) and 4 and 8 (35 s) of a
// 100 s cycle; #2 runs eastbound in 2 and northbound in 8.
QString cornerFile(const CornerShape& s) {
  QString t = QStringLiteral(
      "[Network]\r\nNetwork Settings\r\nRECORDNAME,DATA\r\nUTDFVERSION,8\r\nMetric,0\r\nyellowTime,4.0\r\n"
      "allRedTime,1.0\r\n\r\n"
      "[Nodes]\r\nNode Data\r\nINTID,TYPE,X,Y,Z,DESCRIPTION,CBD,Inside Radius,Outside Radius,Roundabout Lanes,"
      "Circle Speed\r\n"
      "1,0,1000,1000,0,,,,,,\r\n2,0,2320,1000,0,,,,,,\r\n3,0,2320,-320,0,,,,,,\r\n11,1,300,1000,0,,,,,,\r\n"
      "13,1,1000,300,0,,,,,,\r\n14,1,1000,1700,0,,,,,,\r\n31,1,1620,-320,0,,,,,,\r\n32,1,3020,-320,0,,,,,,\r\n"
      "33,1,2320,-1020,0,,,,,,\r\n\r\n"
      "[Links]\r\nLink Data\r\nRECORDNAME,INTID,NB,SB,EB,WB,NE,NW,SE,SW\r\n"
      "Up ID,1,13,14,11,2,,,,\r\nLanes,1,1,1,2,2,,,,\r\nName,1,First Avenue,First Avenue,Main Street,Main Street,,,,"
      "\r\nDistance,1,700,700,700,1320,,,,\r\nSpeed,1,30,30,40,40,,,,\r\n"
      "Up ID,2,3,,1,,,,,\r\nLanes,2,2,,2,,,,,\r\nName,2,Second Avenue,,Main Street,,,,,\r\n"
      "Distance,2,1320,,1320,,,,,\r\nSpeed,2,40,,40,,,,,\r\n"
      "Up ID,3,33,2,31,32,,,,\r\nLanes,3,2,2,1,1,,,,\r\n"
      "Name,3,Second Avenue,Second Avenue,Third Street,Third Street,,,,\r\nDistance,3,700,1320,700,700,,,,\r\n"
      "Speed,3,40,40,30,30,,,,\r\n"
      "Up ID,11,,,,1,,,,\r\nName,11,,,,Main Street,,,,\r\nDistance,11,,,,700,,,,\r\nSpeed,11,,,,40,,,,\r\n"
      "Up ID,13,,1,,,,,,\r\nName,13,,First Avenue,,,,,,\r\nDistance,13,,700,,,,,,\r\nSpeed,13,,30,,,,,,\r\n"
      "Up ID,14,1,,,,,,,\r\nName,14,First Avenue,,,,,,,\r\nDistance,14,700,,,,,,,\r\nSpeed,14,30,,,,,,,\r\n"
      "Up ID,31,,,,3,,,,\r\nName,31,,,,Third Street,,,,\r\nDistance,31,,,,700,,,,\r\nSpeed,31,,,,30,,,,\r\n"
      "Up ID,32,,,3,,,,,\r\nName,32,,,Third Street,,,,,\r\nDistance,32,,,700,,,,,\r\nSpeed,32,,,30,,,,,\r\n"
      "Up ID,33,3,,,,,,,\r\nName,33,Second Avenue,,,,,,,\r\nDistance,33,700,,,,,,,\r\nSpeed,33,40,,,,,,,\r\n\r\n"
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nPhase1,1,,8,,,4,,,2,,,6,,,\r\n"
      "Volume,1,,150,,,140,,,600,,,520,,,\r\n"
      "%1"
      "Up Node,3,,33,,,2,,,31,,,32,,,\r\nLanes,3,,2,,,2,,,1,,,1,,,\r\nPhase1,3,,2,,,6,,,4,,,8,,,\r\n"
      "Volume,3,,500,,,500,,,100,,,100,,,\r\n\r\n"
      "[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n")
          .arg(s.permittedLefts ? QStringLiteral(
                                      "Up Node,2,3,3,,,,,1,1,,,,,,\r\nLanes,2,1,2,,,,,1,2,,,,,,\r\n"
                                      "Phase1,2,,8,,,,,,2,,,,,,\r\nPermPhase1,2,8,,,,,,2,,,,,,,\r\n"
                                      "Volume,2,100,500,,,,,100,600,,,,,,\r\n")
                                : QStringLiteral(
                                      "Up Node,2,,3,,,,,,1,,,,,,\r\nLanes,2,,2,,,,,,2,,,,,,\r\n"
                                      "Phase1,2,,8,,,,,,2,,,,,,\r\nVolume,2,,500,,,,,,600,,,,,,\r\n"));
  const struct {
    int id, referencedTo, phase, offset;
  } plans[] = {{1, 0, 2, 0}, {2, s.referencedTo, s.referencePhase, s.offset}, {3, 0, 2, 70}};
  for (const auto& p : plans)
    t += QStringLiteral(
             "Control Type,%1,0\r\nCycle Length,%1,100\r\nReferenced To,%1,%2\r\nReference Phase,%1,%3\r\n"
             "Offset,%1,%4\r\nNode 0,%1,%1\r\nNode 1,%1,0\r\n")
             .arg(p.id)
             .arg(p.referencedTo)
             .arg(p.phase)
             .arg(p.offset);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D2,D4,D6,D8\r\n");
  for (int id : {1, 3})
    t += QStringLiteral(
             "BRP,%1,111,211,121,221\r\nMaxGreen,%1,55,35,55,35\r\nYellow,%1,4,4,4,4\r\nAllRed,%1,1,1,1,1\r\n"
             "Start,%1,0,60,0,60\r\nEnd,%1,60,0,60,0\r\n")
             .arg(id);
  t += QStringLiteral(
           "BRP,2,%1,,,%2\r\nMaxGreen,2,55,,,35\r\nYellow,2,4,,,4\r\nAllRed,2,1,,,1\r\nStart,2,0,,,60\r\n"
           "End,2,60,,,0\r\n\r\n")
           .arg(s.brp2)
           .arg(s.brp8);
  return t;
}

// The rows of node id in the section named, by record name.
std::map<QString, QStringList> rowsOf(const QString& file, const QString& section, int id) {
  std::map<QString, QStringList> out;
  bool inside = false;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) inside = line == section;
    const QStringList cells = line.split(u',');
    if (inside && cells.size() > 2 && cells[1] == QString::number(id)) out[cells[0]] = cells.mid(2);
  }
  return out;
}

// Where the written phase times put the event the corner's written offset
// names: empty when the offset is the time of that event of one of the
// phases named, else what is wrong.
QString writtenReferenceFault(const QString& file) {
  const auto plan = rowsOf(file, QStringLiteral("[Timeplans]"), 2);
  const auto phases = rowsOf(file, QStringLiteral("[Phases]"), 2);
  QStringList header;
  bool inPhases = false;
  for (const QString& line : file.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(u'[')) inPhases = line == QStringLiteral("[Phases]");
    if (inPhases && line.startsWith(QStringLiteral("RECORDNAME"), Qt::CaseInsensitive)) header = line.split(u',').mid(2);
  }
  if (!plan.count(QStringLiteral("Reference Phase")) || !plan.count(QStringLiteral("Offset")) ||
      !plan.count(QStringLiteral("Referenced To")) || !plan.count(QStringLiteral("Cycle Length")))
    return QStringLiteral("no offset reference written for #2");
  const int named = plan.at(QStringLiteral("Reference Phase")).value(0).toInt();
  const int to = plan.at(QStringLiteral("Referenced To")).value(0).toInt();
  const double offset = plan.at(QStringLiteral("Offset")).value(0).toDouble();
  const double cycle = plan.at(QStringLiteral("Cycle Length")).value(0).toDouble();
  if (to > 3 || cycle <= 0) return QStringLiteral("#2 referenced to %1 in a %2 s cycle").arg(to).arg(cycle);
  QStringList seen;
  for (const int p : named >= 100 ? QList<int>{named / 100, named % 100} : QList<int>{named}) {
    const qsizetype col = header.indexOf(QStringLiteral("D%1").arg(p));
    const auto cell = [&](const char* row) {
      const auto it = phases.find(QString::fromLatin1(row));
      return it == phases.end() || col < 0 ? std::nan("") : it->second.value(col).toDouble();
    };
    // 0 and 3: start of green; 1: start of yellow; 2: start of red.
    const double event = to == 0 || to == 3 ? cell("Start")
                         : to == 1          ? cell("End") - cell("Yellow") - cell("AllRed")
                                            : cell("End") - cell("AllRed");
    if (std::isnan(event)) {
      seen << QStringLiteral("phase %1 not timed").arg(p);
      continue;
    }
    const double off = std::fmod(std::fmod(event - offset, cycle) + cycle, cycle);
    if (std::min(off, cycle - off) < 0.15) return {};
    seen << QStringLiteral("phase %1's event at %2 s").arg(p).arg(std::fmod(event + cycle, cycle));
  }
  return QStringLiteral("#2's offset %1 s (Referenced To %2) is no event of its named phases: %3")
      .arg(offset)
      .arg(to)
      .arg(seen.join(QStringLiteral(", ")));
}

// The lines of two exports that differ, first against second.
QString linesApart(const QString& first, const QString& second) {
  const QStringList a = first.split(QStringLiteral("\r\n")), b = second.split(QStringLiteral("\r\n"));
  QStringList out;
  for (qsizetype k = 0; k < std::max(a.size(), b.size()); ++k)
    if (a.value(k) != b.value(k)) out << QStringLiteral("\n  \"%1\" became \"%2\"").arg(a.value(k), b.value(k));
  return out.join(QString());
}

const CornerShape kShapes[] = {
    {"a phase the corner does not run named at the start of its green", 6, 0, 40},
    {"a phase the corner does not run named at the start of its yellow", 6, 1, 40},
    {"a phase the corner does not run named at the start of its red", 6, 2, 40},
    {"a phase the corner does not run named at its first green", 6, 3, 40},
    {"a phase no signal runs named", 7, 0, 25},
    {"the eastbound through named at the start of its yellow", 2, 1, 40},
    {"the northbound through named at the start of its green", 8, 0, 40},
    {"both throughs named at the start of the first yellow", 208, 1, 40},
    {"a phase the corner does not run named, its throughs in one barrier", 6, 0, 40, 111, 112},
    {"the northbound through named at the start of its red, its throughs in one barrier", 8, 2, 40, 111, 112},
    {"permitted lefts, the throughs in ring 1 of two barriers", 2, 0, 40, 111, 211, true},
    {"permitted lefts, the throughs in ring 2 of two barriers", 8, 0, 40, 121, 221, true},
    {"permitted lefts, the throughs in one barrier", 2, 1, 40, 111, 112, true},
    {"permitted lefts, a phase the corner does not run named", 6, 0, 40, 111, 211, true},
};

TEST(UtdfCornerReference, ACornersReferenceMergesBackUnchangedAndASecondTripWritesTheSameBytes) {
  for (const utdftool::Labels labels : {utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal}) {
    for (const CornerShape& s : kShapes) {
      SCOPED_TRACE(std::string(s.name) + ", labels " + utdftool::LabelsName(labels));
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      const QStringList with = utdftool::LabelSettings(labels, dir.path());
      const utdftool::OwnExportMergeTrip t = utdftool::runOwnExportMergeTrip(dir.path(), cornerFile(s), with);
      ASSERT_TRUE(t.written);
      ASSERT_TRUE(t.imported) << t.said.toStdString();
      ASSERT_TRUE(t.exported) << t.said.toStdString();
      ASSERT_TRUE(t.copied) << t.said.toStdString();
      ASSERT_TRUE(t.mergedBack) << t.mergeSaid.toStdString();
      ASSERT_FALSE(t.kept.isEmpty());
      EXPECT_TRUE(t.mergedBytes == t.kept)
          << "the merge of the document's own export changed the diagram file: "
          << testsupport::firstDifference(t.kept, t.mergedBytes) << "\nthe merge said:\n"
          << t.mergeSaid.toStdString();
      ASSERT_TRUE(t.reimported) << t.secondSaid.toStdString();
      ASSERT_TRUE(t.reexported) << t.secondSaid.toStdString();
      const QString one = utdftool::readText(t.first), two = utdftool::readText(t.second);
      EXPECT_TRUE(one == two) << "the second export differs: " << linesApart(one, two).toStdString()
                              << "\nthe second trip said:\n"
                              << t.secondSaid.toStdString();
      for (const QString& written : {one, two}) {
        const QString fault = writtenReferenceFault(written);
        EXPECT_TRUE(fault.isEmpty()) << fault.toStdString() << "\nthe first trip said:\n" << t.said.toStdString();
      }
    }
  }
}

}  // namespace cornerreference
