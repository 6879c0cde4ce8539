// Phases the diagram cannot run where the file starts them. The diagram runs
// a street's phases one after the other within a barrier, and the time a
// node leaves to its controller's other nodes in one span, so a cross
// street's phase run between a street's two directions, or another node's
// phase run between one node's phases, moves. Through `dgmtool import-utdf`
// and `dgmtool utdf`: the import names every phase the export writes at
// another start, with the file's start and the one written, and names no
// other; shapes the diagram holds and the sample document's own export name
// nothing, nor does a diagram text file reopened in the window.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

#include "tests/documents/OldDiagramFixtures.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/DiagramTextFile.h"
#include "utdf/UtdfFiles.h"

namespace movedstarts {

using utdftool::dgmtool;

const QString kNamedHead = QStringLiteral("at other starts than the file's");

QString row(const char* record, int id, const QStringList& cells) {
  return QString::fromLatin1(record) + QStringLiteral(",%1,").arg(id) + cells.join(QLatin1Char(',')) +
         QStringLiteral("\r\n");
}

// A phase of a one-ring plan: number, start and split (seconds).
struct Phase {
  int number;
  double start, split;
};

// The phasing rows of `id`, phases 1 to 8, all in ring 1 in the order given,
// barrier 2 from phase `barrierFrom` on; 4 s yellow and 1 s all-red.
QString phasingRows(int id, const std::vector<Phase>& phases, int barrierFrom, double cycle) {
  QStringList brp(8), maxGreen(8), yellow(8), allRed(8), minSplit(8), start(8), end(8);
  int position[2] = {0, 0};
  bool second = false;
  for (const Phase& p : phases) {
    const int c = p.number - 1;
    second = second || p.number == barrierFrom;
    brp[c] = QString::number((second ? 211 : 111) + position[second]++);
    maxGreen[c] = QString::number(p.split - 5, 'f', 1);
    yellow[c] = QStringLiteral("4");
    allRed[c] = QStringLiteral("1");
    minSplit[c] = QStringLiteral("10");
    start[c] = QString::number(p.start, 'f', 1);
    end[c] = QString::number(std::fmod(p.start + p.split, cycle), 'f', 1);
  }
  return row("BRP", id, brp) + row("MaxGreen", id, maxGreen) + row("Yellow", id, yellow) + row("AllRed", id, allRed) +
         row("MinSplit", id, minSplit) + row("Start", id, start) + row("End", id, end);
}

// Signal 1 runs Main Street eastbound in 2, westbound in 6, First Avenue in
// 4; signal 2 runs Main Street eastbound in `east2`, westbound in `west2`,
// and Second Avenue in 8.
QString lanes(const char* east2, const char* west2) {
  QString t = QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n");
  //                          NBL  NBT   NBR  SBL  SBT   SBR  EBL  EBT   EBR  WBL  WBT   WBR  PED HOLD
  t += row("Up Node", 1, {"", "13", "", "", "14", "", "", "11", "", "", "2", "", "", ""});
  t += row("Lanes", 1, {"", "1", "", "", "1", "", "", "2", "", "", "2", "", "", ""});
  t += row("Shared", 1, {"", "0", "", "", "0", "", "", "0", "", "", "0", "", "", ""});
  t += row("Phase1", 1, {"", "4", "", "", "4", "", "", "2", "", "", "6", "", "", ""});
  t += row("Volume", 1, {"", "150", "", "", "140", "", "", "600", "", "", "520", "", "", ""});
  t += row("PHF", 1, {"", "0.92", "", "", "0.92", "", "", "0.92", "", "", "0.92", "", "", ""});
  t += row("Up Node", 2, {"", "15", "", "", "16", "", "", "1", "", "", "12", "", "", ""});
  t += row("Lanes", 2, {"", "1", "", "", "1", "", "", "2", "", "", "2", "", "", ""});
  t += row("Shared", 2, {"", "0", "", "", "0", "", "", "0", "", "", "0", "", "", ""});
  t += row("Phase1", 2, {"", "8", "", "", "8", "", "", east2, "", "", west2, "", "", ""});
  t += row("Volume", 2, {"", "130", "", "", "120", "", "", "610", "", "", "530", "", "", ""});
  t += row("PHF", 2, {"", "0.92", "", "", "0.92", "", "", "0.92", "", "", "0.92", "", "", ""});
  return t + QStringLiteral("\r\n");
}

QString head(const char* east2 = "2", const char* west2 = "2") {
  return utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks() + lanes(east2, west2) +
         QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n");
}

const QString kPhasesHead =
    QStringLiteral("\r\n[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");

// Each signal on its own controller (100 s): signal 1's phases as given,
// signal 2 runs Main Street in 2 (20-80) and Second Avenue in 8 (80-20).
QString ownControllers(const std::vector<Phase>& one, int barrierFrom) {
  QString t = head() + utdfshape::Timeplan(1, 100, 0, 2) + utdfshape::Timeplan(2, 100, 20, 2) + kPhasesHead;
  t += phasingRows(1, one, barrierFrom, 100);
  t += phasingRows(2, {{2, 20, 60}, {8, 80, 40}}, 8, 100);
  return t + QStringLiteral("\r\n");
}

// Controller #1 runs both signals in one ring of 100 s; signal 2 runs Main
// Street eastbound in `east2`, westbound in `west2`, Second Avenue in 8.
QString oneController(const std::vector<Phase>& phases, int barrierFrom, const char* east2 = "2",
                      const char* west2 = "2") {
  QString t = head(east2, west2) +
              QStringLiteral(
                  "Control Type,1,0\r\nCycle Length,1,100.0\r\nLock Timings,1,0\r\nReferenced To,1,0\r\n"
                  "Reference Phase,1,2\r\nOffset,1,0.0\r\nMaster,1,0\r\nYield,1,0\r\nNode 0,1,1\r\nNode 1,1,2\r\n"
                  "Node 2,1,0\r\n") +
              kPhasesHead;
  t += phasingRows(1, phases, barrierFrom, 100);
  return t + QStringLiteral("\r\n");
}

// The phase starts the first export writes elsewhere than the file.
QStringList startDifferences(const corridorcheck::Outcome& o) {
  static const QRegularExpression start(QStringLiteral("^#\\d+: phase \\d+ start [\\d.]+ written as [\\d.]+$"));
  QStringList out;
  for (const QString& f : o.faults)
    if (start.match(f).hasMatch()) out << f;
  return out;
}

struct Shape {
  const char* name;
  QString text;
};

// The shape through dgmtool twice, and the exports compared with it.
// Check with ASSERT_NO_FATAL_FAILURE.
void tripsOf(const QString& text, utdftool::Trips& t, corridorcheck::Outcome& o) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  t = utdftool::trips(text, dir.path());
  ASSERT_TRUE(t.ok) << t.said.toStdString();
  o = corridorcheck::Compare(text, t.first, t.second, t.said);
}

// One controller of two signals, one ring of 2 (0-30 s), 8 (30-55, Second
// Avenue at signal 2), 6 (55-75), 4 (75-100, First Avenue at signal 1):
// signal 2 running Main Street eastbound in 2 and westbound in 6 runs its
// cross street between a street's two directions; signal 1 runs the other
// node's phase 8 between its own. The import names each phase the export
// moves, with both starts, and no other; every other value is written as
// the file has it, and the second trip changes nothing.
TEST(UtdfMovedPhaseStarts, EveryPhaseTheExportMovesIsNamedWithBothStarts) {
  const std::vector<Phase> ring = {{2, 0, 30}, {8, 30, 25}, {6, 55, 20}, {4, 75, 25}};
  for (const Shape& k : {Shape{"a cross street between a street's two directions", oneController(ring, 4, "2", "6")},
                         Shape{"another node's phase between one node's phases", oneController(ring, 4)}}) {
    SCOPED_TRACE(k.name);
    utdftool::Trips t;
    corridorcheck::Outcome o;
    ASSERT_NO_FATAL_FAILURE(tripsOf(k.text, t, o));
    EXPECT_TRUE(o.stable);
    EXPECT_EQ(o.ringsFitting, o.rings);
    // The shape moves a phase; each difference from the file is a start the
    // import names, with the file's start and the one written.
    const QStringList moved = startDifferences(o);
    EXPECT_FALSE(moved.isEmpty()) << "no phase moved: the shape does not show the class";
    EXPECT_EQ(moved, o.faults);
    EXPECT_EQ(o.named, moved) << "messages:\n" << t.said.toStdString();
    // And names only those.
    const std::vector<corridorcheck::NamedStart> named = corridorcheck::NamedStarts(t.said);
    EXPECT_EQ(named.size(), size_t(moved.size())) << t.said.toStdString();
    for (const corridorcheck::NamedStart& n : named) EXPECT_EQ(n.node, 1);
  }
}

// Shapes the diagram runs as the file does, each signal on its own controller
// and both on one: the import names no phase start.
TEST(UtdfMovedPhaseStarts, PhasesTheDiagramRunsWhereTheFileStartsThemAreNotNamed) {
  for (const Shape& k :
       {Shape{"a street's directions one after the other, then the cross street",
              ownControllers({{2, 0, 35}, {6, 35, 30}, {4, 65, 35}}, 4)},
        Shape{"one node's phases, then the other node's",
              oneController({{2, 0, 30}, {6, 30, 20}, {4, 50, 25}, {8, 75, 25}}, 4)}}) {
    SCOPED_TRACE(k.name);
    utdftool::Trips t;
    corridorcheck::Outcome o;
    ASSERT_NO_FATAL_FAILURE(tripsOf(k.text, t, o));
    EXPECT_TRUE(startDifferences(o).isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString();
    EXPECT_FALSE(t.said.contains(kNamedHead)) << t.said.toStdString();
  }
}

// The sample document's export opened again: what it writes again is what
// it read, and nothing is named.
TEST(UtdfMovedPhaseStarts, TheSampleDocumentsOwnExportNamesNothing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString sample = QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm");
  const QString first = dir.filePath(QStringLiteral("first.csv")), second = dir.filePath(QStringLiteral("second.csv")),
                dgm = dir.filePath(QStringLiteral("again.Dgm"));
  QString said;
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), sample, first}, &said)) << said.toStdString();
  QString opened;
  ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), first, dgm}, &opened)) << opened.toStdString();
  ASSERT_TRUE(dgmtool({QStringLiteral("utdf"), dgm, second}, &said)) << said.toStdString();
  EXPECT_FALSE(opened.contains(kNamedHead)) << opened.toStdString();
  const QString a = utdftool::readText(first), b = utdftool::readText(second);
  const corridorcheck::Outcome o = corridorcheck::Compare(a, b, b, opened);
  EXPECT_TRUE(startDifferences(o).isEmpty()) << startDifferences(o).join(QStringLiteral("\n")).toStdString();
}

class UtdfMovedPhaseStartsWindow : public utdfwindow::StartedWindowTest {};

// A diagram text file holds no phase starts of its own: the UTDF file its
// save writes beside it is the document's export. Reopened in the window,
// it names no phase start, for the sample and for a document of the oldest
// stream layout (whose export opened as a UTDF file does move phases).
TEST_F(UtdfMovedPhaseStartsWindow, ADiagramTextFileReopenedNamesNoPhaseStart) {
  const QString old = dir.filePath(QStringLiteral("Old.Dgm"));
  {
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(oldfix::stream13(13));
  }
  for (const QString& source : {dir.filePath(QStringLiteral("Sample.Dgm")), old}) {
    SCOPED_TRACE(source.toStdString());
    ASSERT_TRUE(form->OpenDocumentFile(source)) << GetGlobalPlainErrorMsg().toStdString();
    const QString text = dir.filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".DgT"));
    QString why;
    ASSERT_TRUE(SaveDiagramInDiagramTextFile(text, false, &why)) << why.toStdString();
    said();
    ResetGlobalErrorStore();
    ASSERT_TRUE(form->OpenDocumentFile(text)) << GetGlobalPlainErrorMsg().toStdString();
    const QString told = said();
    EXPECT_FALSE(told.contains(kNamedHead)) << told.toStdString();
  }
}

// The shape whose node runs the cross street between a street's two
// directions, opened in the window and then merged into the document
// opened from it: the open and the merge each name the phases the export
// moves, with both starts.
TEST_F(UtdfMovedPhaseStartsWindow, TheOpenAndTheMergeNameTheMovedPhases) {
  const QString shape = dir.filePath(QStringLiteral("shape.csv"));
  ASSERT_TRUE(utdftool::writeText(
      shape, oneController({{2, 0, 30}, {8, 30, 25}, {6, 55, 20}, {4, 75, 25}}, 4, "2", "6")));
  said();
  ResetGlobalErrorStore();
  ASSERT_TRUE(form->OpenDocumentFile(shape)) << GetGlobalPlainErrorMsg().toStdString();
  const QString opened = said();
  const std::vector<corridorcheck::NamedStart> named = corridorcheck::NamedStarts(opened);
  ASSERT_FALSE(named.empty()) << opened.toStdString();
  ResetGlobalErrorStore();
  ASSERT_TRUE(ImportNewUTDFFile(shape, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  const QString merged = said();
  const std::vector<corridorcheck::NamedStart> again = corridorcheck::NamedStarts(merged);
  ASSERT_EQ(again.size(), named.size()) << merged.toStdString();
  for (size_t k = 0; k < named.size(); ++k) {
    EXPECT_EQ(again[k].node, named[k].node);
    EXPECT_EQ(again[k].phase, named[k].phase);
    EXPECT_NEAR(again[k].file, named[k].file, 0.05);
    EXPECT_NEAR(again[k].written, named[k].written, 0.05);
  }
  // The same file without its phase starts: the merge has no file's starts
  // to compare, whatever starts the reads before it left.
  QString withoutStarts;
  int left = 0;
  for (const QString& line : utdftool::readText(shape).split(QLatin1Char('\n'))) {
    if (line.startsWith(QStringLiteral("Start,")) || line.startsWith(QStringLiteral("End,")))
      ++left;
    else
      withoutStarts += line + QLatin1Char('\n');
  }
  ASSERT_EQ(left, 2);
  const QString bare = dir.filePath(QStringLiteral("no-starts.csv"));
  ASSERT_TRUE(utdftool::writeText(bare, withoutStarts));
  ResetGlobalErrorStore();
  ASSERT_TRUE(ImportNewUTDFFile(bare, false, true, 0)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  const QString mergedBare = said();
  EXPECT_TRUE(corridorcheck::NamedStarts(mergedBare).empty()) << mergedBare.toStdString();
}

}  // namespace movedstarts
