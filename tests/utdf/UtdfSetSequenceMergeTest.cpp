// A through whose lanes run three phases one after the other, listed in
// another order than they run: the export writes the sequence in the order
// it runs, from a phase that a turn of another approach also lists first.
// The document opened from the combined file, its UTDF 2.1 set exported with
// `dgmtool utdf-set` and merged onto its diagram file with `dgmtool
// merge-utdf-set`: the saved file is the same bytes as the one saved
// without the merge, and so is the set either exports.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfSetCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

// Named: the test programs are built as unity files.
namespace setsequencemerge {

using setcheck::differingTables;
using setcheck::readBytes;
using utdftool::dgmtool;

// Signal 1, one ring of 100 s: phase 2 (0-20 s) and 1 (20-60 s) in the first
// barrier, 4 (60-75 s) and 3 (75-100 s) in the second. Main Street
// westbound runs 2, 1 and 4, listed 1, 2, 4, its left turn 2; eastbound 1
// and 4; Cedar Lane's left turn 3, its right turn 2 and 3. Signal 2 is a
// plain crossing of 2 and 4.
QString shape() {
  namespace u = utdfshape;
  QString t = u::Network("4.0") + u::SideStreetNodesAndLinks();
  t += u::SideStreetLanes(u::LaneRow("Phase1", 1, {"3", "", "2", "", "", "", "", "1", "", "2", "1", ""}) +
                       u::LaneRow("Phase2", 1, {"", "", "3", "", "", "", "", "4", "", "", "2", ""}) +
                       u::LaneRow("Phase3", 1, {"", "", "", "", "", "", "", "", "", "", "4", ""}));
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
  t += u::Timeplan(1, 100, 0, 2) + u::Timeplan(2, 100, 20, 2);
  t += QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4\r\n");
  t += u::PhasingRows(1, {1, 2, 3, 4},
                   {{1, QStringLiteral("112")}, {2, QStringLiteral("111")}, {3, QStringLiteral("212")},
                    {4, QStringLiteral("211")}},
                   {{1, 40}, {2, 20}, {3, 25}, {4, 15}}, {{1, 20}, {2, 0}, {3, 75}, {4, 60}}, 100);
  t += u::PhasingRows(2, {1, 2, 3, 4}, {{2, QStringLiteral("111")}, {4, QStringLiteral("211")}}, {{2, 60}, {4, 40}},
                   {{2, 20}, {4, 80}}, 100);
  return t + QStringLiteral("\r\n");
}

TEST(UtdfSetSequenceMerge, AThroughsSequenceWrittenInTheOrderItRunsMergesBackUnchanged) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString in = dir.filePath(QStringLiteral("in.csv")), a = dir.filePath(QStringLiteral("a.Dgm")),
                plain = dir.filePath(QStringLiteral("plain.Dgm")), m = dir.filePath(QStringLiteral("m.Dgm"));
  const QString one = dir.filePath(QStringLiteral("one_")), merged = dir.filePath(QStringLiteral("merged_")),
                saved = dir.filePath(QStringLiteral("saved_"));
  ASSERT_TRUE(utdfcorridor::writeText(in, shape()));
  QString said;
  ASSERT_TRUE(dgmtool({QStringLiteral("copy"), in, a}, &said)) << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), in, one}, &said)) << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("copy"), a, plain}, &said)) << said.toStdString();
  // What the shape is for: the westbound through written 2, 1, 4, where the
  // northbound right turn lists 2 first as well.
  const corridorcheck::Table set = setcheck::readSet(one);
  const auto lanes = [&set](const char* record, const char* column) {
    return corridorcheck::Cell(set, "Lanes", record, 1, QString::fromLatin1(column));
  };
  ASSERT_EQ(lanes("PHASE1", "WBT"), 2);
  ASSERT_EQ(lanes("PHASE2", "WBT"), 1);
  ASSERT_EQ(lanes("PHASE3", "WBT"), 4);
  ASSERT_EQ(lanes("PHASE1", "NBR"), 2);

  said.clear();
  ASSERT_TRUE(dgmtool({QStringLiteral("merge-utdf-set"), a, one, m}, &said)) << said.toStdString();
  EXPECT_TRUE(readBytes(plain) == readBytes(m)) << "the merge of the document's own set changed the saved file";
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), plain, saved}, &said)) << said.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf-set"), m, merged}, &said)) << said.toStdString();
  EXPECT_EQ(differingTables(saved, merged).join(QLatin1Char(' ')).toStdString(), "")
      << "tables the set exported after the merge changed";
}

}  // namespace setsequencemerge
