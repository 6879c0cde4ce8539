// The document holds an offset's reference point, not the phases a file
// names it by: where an export names it without a phase the file names it
// by, the import says so, node by node, and an import of the export itself
// says nothing.
// Through `dgmtool import-utdf` and `dgmtool utdf`, and File > Open in the
// real window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace referencenames {

// Two crossings on Main Street, eastbound in phase 2 and westbound in phase
// 6 (one barrier, one ring each), the avenues in 4 and 8 beyond the
// barrier, a 90 s cycle; signal 1 names its reference point as given,
// at the offset given.
QString crossings(const QString& phases, int referencedTo, double offset) {
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  const char* up[] = {"Up Node,1,,13,,,14,,,11,,,2,,,\r\n", "Up Node,2,,15,,,16,,,1,,,12,,,\r\n"};
  for (int id : {1, 2})
    t += QString::fromLatin1(up[id - 1]) +
         QStringLiteral("Lanes,%1,,1,,,1,,,2,,,2,,,\r\nShared,%1,,0,,,0,,,0,,,0,,,\r\n"
                        "Phase1,%1,,4,,,8,,,2,,,6,,,\r\nVolume,%1,,150,,,140,,,600,,,520,,,\r\n"
                        "PHF,%1,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n")
             .arg(id);
  t += QStringLiteral("\r\n[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, 90, offset, 0)
           .replace(QStringLiteral("Referenced To,1,0"), QStringLiteral("Referenced To,1,%1").arg(referencedTo))
           .replace(QStringLiteral("Reference Phase,1,0"), QStringLiteral("Reference Phase,1,") + phases) +
       utdfshape::Timeplan(2, 90, 40, 206) + QStringLiteral("\r\n");
  const std::vector<int> columns = {1, 2, 3, 4, 5, 6, 7, 8};
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  for (int id : {1, 2}) {
    const double at = id == 1 ? 0 : 40;
    t += utdfshape::PhasingRows(id, columns, {{2, "111"}, {6, "121"}, {4, "211"}, {8, "221"}},
                                {{2, 55}, {6, 55}, {4, 35}, {8, 35}},
                                {{2, at}, {6, at}, {4, at + 55}, {8, at + 55}}, 90);
  }
  return t + QStringLiteral("\r\n");
}

}  // namespace referencenames

TEST(UtdfReferenceNames, APhaseTheExportLeavesOutOfTheReferenceIsToldAtTheImport) {
  struct Case {
    const char* phases;
    int referencedTo;
    double offset;     // seconds
    const char* told;  // the line about node #1 where the export leaves out a phase the file names
    const char* renamed;  // the line where it names the point otherwise, every phase kept
  };
  const Case cases[] = {
      {"206", 3, 0, nullptr, nullptr},
      {"408", 3, 55, nullptr, nullptr},
      {"206", 0, 0, nullptr, nullptr},
      // One through named: the export names the street's other through
      // with it, the same point.
      {"2", 0, 0, nullptr,
       "\tNode #1: phases 2 (Referenced To 0) in the file, written 2, 6 (Referenced To 3); the diagram holds "
       "\"Start of first through movement\"."},
      {"6", 3, 0, nullptr,
       "\tNode #1: phases 6 (Referenced To 3) in the file, written 2, 6 (Referenced To 3); the diagram holds "
       "\"Start of first through movement\"."},
      // The end of Main Street's green, 5 s before the avenues' start.
      {"206", 1, 50, nullptr, nullptr},
      // The file's offset stands off the start of the green its phase
      // times give: the phase times are kept, and the point at the offset
      // is another event of them, the end of the avenues' green.
      {"2", 0, 85,
       "\tNode #1: phases 2 (Referenced To 0) in the file, written 4, 8 (Referenced To 1); the file's phase times put "
       "phase 2's start of green at 0.0 s, not at its offset 85.0 s; the diagram holds \"Start of last through "
       "movement yellow\".",
       nullptr},
      // The avenues' green starting at the offset is not where the file's
      // phase starts put it; Main Street's is, and names the point.
      {"408", 3, 0,
       "\tNode #1: phases 4, 8 (Referenced To 3) in the file, written 2, 6 (Referenced To 3); the file's phase times "
       "put phase 4's start of green at 55.0 s, not at its offset 0.0 s; the diagram holds \"Start of first through "
       "movement\".",
       nullptr},
      // An avenue's phase beside Main Street's: the point is Main Street's
      // green, and the avenue's phase is not written.
      {"204", 0, 0,
       "\tNode #1: phases 2, 4 (Referenced To 0) in the file, written 2, 6 (Referenced To 3); the diagram holds "
       "\"Start of first through movement\".",
       nullptr},
  };
  const QString dropped = QStringLiteral(
      "An export of the diagram names these nodes' offset reference points without phases the file names them by");
  const QString& renamed = corridorcheck::kReferencesRenamedHeading;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.phases << " referenced to " << k.referencedTo << " at " << k.offset);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t =
        utdftool::trips(referencenames::crossings(QString::fromLatin1(k.phases), k.referencedTo, k.offset), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    // Told once, at the file's import; the export's own naming reads back
    // as it is written.
    EXPECT_EQ(t.said.count(dropped), k.told ? 1 : 0) << t.said.toStdString();
    EXPECT_EQ(t.said.count(renamed), k.renamed ? 1 : 0) << t.said.toStdString();
    for (const char* line : {k.told, k.renamed})
      if (line) EXPECT_TRUE(t.said.contains(QString::fromLatin1(line))) << t.said.toStdString();
    EXPECT_FALSE(t.said.contains(QStringLiteral("Node #2: phases "))) << t.said.toStdString();
    EXPECT_EQ(t.first, t.second);
    // The point itself is kept: the first export's offset is the file's.
    bool present = false;
    const corridorcheck::Table first = corridorcheck::Parse(t.first);
    EXPECT_NEAR(corridorcheck::Cell(first, "Timeplans", "Offset", 1, QStringLiteral("DATA"), &present), k.offset, 0.05);
    // Where nothing is told, the export names the point as the file.
    if (!k.told && !k.renamed) {
      const corridorcheck::Table in =
          corridorcheck::Parse(referencenames::crossings(QString::fromLatin1(k.phases), k.referencedTo, k.offset));
      for (const char* record : {"Reference Phase", "Referenced To"})
        EXPECT_EQ(corridorcheck::Cell(first, "Timeplans", record, 1, QStringLiteral("DATA"), &present),
                  corridorcheck::Cell(in, "Timeplans", record, 1, QStringLiteral("DATA"), &present))
            << record;
    }
  }
}

namespace referencenames {

// A corridor of `count` plain crossings, each naming its offset by the
// phases and Referenced To given, at an offset of 0: Main Street's green
// starts there, the avenues' 45 s later.
QString corridor(int count, const char* phases, int referencedTo) {
  utdfsmall::Corridor c;
  for (int id = 1; id <= count; ++id) c.controllers.push_back(utdfsmall::PlainSignal(id));
  QString t = c.text();
  for (int id = 1; id <= count; ++id)
    t.replace(QStringLiteral("Referenced To,%1,0\r\nReference Phase,%1,2\r\n").arg(id),
              QStringLiteral("Referenced To,%1,%2\r\nReference Phase,%1,%3\r\n")
                  .arg(id)
                  .arg(referencedTo)
                  .arg(QLatin1String(phases)));
  return t;
}

}  // namespace referencenames

// The real window: File > Open of such a file shows the nodes in the
// import's warning list, which opens at its first line.
class UtdfReferenceNamesWindow : public utdfwindow::StartedWindowTest {};

TEST_F(UtdfReferenceNamesWindow, TheImportsWarningListNamesEachNodeAndOpensAtItsFirstLine) {
  struct Case {
    const char* phases;
    int referencedTo;
    bool told;
  };
  const int signalCount = 30;  // more lines than the box shows
  const QString heading = QStringLiteral(
      "An export of the diagram names these nodes' offset reference points without phases the file names them by "
      "(the diagram holds the point, not the phases that name it):");
  for (const Case& k : {Case{"408", 3, true}, Case{"206", 0, false}}) {
    SCOPED_TRACE(testing::Message() << k.phases << " referenced to " << k.referencedTo);
    ShownWarning seen;
    watchWarningsAsShown(seen);
    const QStringList& lines = seen.lines;
    const QString csv = dir.filePath(QStringLiteral("references-%1.csv").arg(QLatin1String(k.phases)));
    ASSERT_TRUE(utdftool::writeText(csv, referencenames::corridor(signalCount, k.phases, k.referencedTo)));
    trigger("FileOpen", csv, 1);
    ASSERT_EQ(Doc().DocumentFileName.toStdString(), csv.toStdString()) << said().toStdString();
    const QString all = lines.join(QLatin1Char('\n'));
    EXPECT_EQ(all.count(heading), k.told ? 1 : 0) << all.toStdString();
    for (int id = 1; id <= signalCount; ++id) {
      const QString node =
          QStringLiteral("\tNode #%1: phases 4, 8 (Referenced To 3) in the file, written 2, 6 (Referenced To 3); the "
                         "file's phase times put phase 4's start of green at 45.0 s, not at its offset 0.0 s; the "
                         "diagram holds \"Start of first through movement\".")
              .arg(id);
      EXPECT_EQ(lines.count(node), k.told ? 1 : 0) << id << "\n" << all.toStdString();
    }
    if (!k.told) continue;
    ASSERT_EQ(seen.boxes, 1);
    ASSERT_GT(seen.scrollRange, 0) << "the list fits the box";
    EXPECT_EQ(seen.firstShown, 0);
    EXPECT_EQ(seen.scrolled, 0);
  }
}

// File > Open of signals that name their point by one through at the start
// of its green: the export names it by both throughs at their first green,
// the same point, and the warning list says so for each node.
TEST_F(UtdfReferenceNamesWindow, ThePointNamedOtherwiseIsListedForEachNode) {
  const int signalCount = 3;
  ShownWarning seen;
  watchWarningsAsShown(seen);
  const QString csv = dir.filePath(QStringLiteral("renamed.csv"));
  ASSERT_TRUE(utdftool::writeText(csv, referencenames::corridor(signalCount, "2", 0)));
  trigger("FileOpen", csv, 1);
  ASSERT_EQ(Doc().DocumentFileName.toStdString(), csv.toStdString()) << said().toStdString();
  const QString all = seen.lines.join(QLatin1Char('\n'));
  ASSERT_EQ(seen.boxes, 1) << all.toStdString();
  EXPECT_EQ(all.count(corridorcheck::kReferencesRenamedHeading), 1) << all.toStdString();
  for (int id = 1; id <= signalCount; ++id)
    EXPECT_EQ(seen.lines.count(QStringLiteral("\tNode #%1: phases 2 (Referenced To 0) in the file, written 2, 6 "
                                              "(Referenced To 3); the diagram holds \"Start of first through "
                                              "movement\".")
                                   .arg(id)),
              1)
        << id << "\n"
        << all.toStdString();
}
