// A controller's rings and barriers where its phase times leave them open:
// a signal the other tool runs in one ring (in one barrier, or a barrier
// per street), and a street of one approach whose phases the file runs in
// ring 2. Taken through `dgmtool import-utdf` and `dgmtool utdf` twice, and
// through File > Open and File > Save twice, both exports write each
// phase's ring, barrier and position (the BRP row) as the file gave them,
// and every timing as the file's.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/DiagramTextFile.h"

// Named: the test programs are built as unity files.
namespace fileringcodes {

// Signal 1's phases: ring code, split and start of each.
struct Phase {
  int number;
  const char* code;
  double split, start;
};

struct Shape {
  const char* name;
  bool sideStreet;   // signal 1 a T with Cedar Lane from the south, else a crossing of First Avenue
  QString laneRows;  // signal 1's Phase and PermPhase rows
  std::vector<Phase> phases;
  double cycle;
};

// The Phases section of both signals: signal 1 as the shape gives it, signal
// 2 a plain crossing, Main Street in 2 and the avenue in 4, one ring with a
// barrier per street.
QString phasesSection(const Shape& k) {
  const std::vector<int> columns = {1, 2, 3, 4, 5, 6, 7, 8};
  std::map<int, QString> brp;
  std::map<int, double> split, start;
  for (const Phase& p : k.phases) {
    brp[p.number] = QString::fromLatin1(p.code);
    split[p.number] = p.split;
    start[p.number] = p.start;
  }
  return QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n") +
         utdfshape::PhasingRows(1, columns, brp, split, start, k.cycle) +
         utdfshape::PhasingRows(2, columns, {{2, "111"}, {4, "211"}}, {{2, k.cycle - 35}, {4, 35}}, {{2, 40}, {4, 5}},
                                k.cycle) +
         QStringLiteral("\r\n");
}

QString shapeFile(const Shape& k) {
  QString t = utdfshape::Network("4.0");
  double offset = 0;
  for (const Phase& p : k.phases)
    if (p.number == 2) offset = p.start;
  if (k.sideStreet) {
    t += utdfshape::SideStreetNodesAndLinks() + utdfshape::SideStreetLanes(k.laneRows);
  } else {
    t += utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
    t += QStringLiteral(
             "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
             "Up Node,1,13,13,,14,14,,11,11,,2,2,,,\r\nLanes,1,0,1,,0,1,,0,2,,1,2,,,\r\n"
             "Shared,1,,3,,,3,,,2,,,2,,,\r\n") +
         k.laneRows +
         QStringLiteral("Volume,1,,260,,,240,,,720,,90,680,,,\r\nPHF,1,,0.92,,,0.92,,,0.92,,0.92,0.92,,,\r\n") + utdfshape::SecondAvenueCrossingLanes("3") +
         QStringLiteral("\r\n");
  }
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, k.cycle, offset, 2) + utdfshape::Timeplan(2, k.cycle, 40, 2) + QStringLiteral("\r\n");
  return t + phasesSection(k);
}

// The BRP cells of a signal's phases in a written file.
std::map<int, QString> codesOf(const QString& text, int id, const std::vector<int>& phases) {
  std::map<int, QString> out;
  const corridorcheck::Table t = corridorcheck::Parse(text);
  const std::map<QString, QString>* row = corridorcheck::Row(t, QStringLiteral("Phases"), QStringLiteral("BRP"), id);
  for (int p : phases) out[p] = row && row->count(QStringLiteral("D%1").arg(p)) ? row->at(QStringLiteral("D%1").arg(p))
                                                                              : QStringLiteral("(none)");
  return out;
}

std::string text(const std::map<int, QString>& codes) {
  std::string s;
  for (const auto& [p, c] : codes) s += " " + std::to_string(p) + "=" + c.toStdString();
  return s;
}


std::vector<Shape> shapes() {
  const QString permittedLeft =
      QStringLiteral("Phase1,1,,4,,,4,,,2,,,2,,,\r\nPermPhase1,1,,,,,,,,,,2,,,,\r\n");
  return {
      // Main Street and First Avenue one after the other, in one barrier.
      {"two phases in one ring and one barrier", false, permittedLeft, {{2, "111", 55, 10}, {4, "112", 35, 65}}, 90},
      // A leading westbound left, then Main Street, then First Avenue.
      {"a leading left, a through and the avenue in one ring and one barrier", false,
       QStringLiteral("Phase1,1,,4,,,4,,,2,,1,2,,,\r\nPermPhase1,1,,,,,,,,,,2,,,,\r\n"),
       {{1, "111", 12, 0}, {2, "112", 48, 12}, {4, "113", 30, 60}},
       90},
      // Cedar Lane, the street of one approach, in ring 2 after Main Street.
      {"a side street of one approach run in ring 2", true,
       QStringLiteral("Phase1,1,8,,8,,,,,2,,,6,,,\r\nPermPhase1,1,,,,,,,,,,6,,,,\r\n"),
       {{2, "111", 45, 0}, {6, "121", 45, 0}, {8, "221", 35, 45}},
       80},
  };
}

std::vector<int> numbers(const Shape& k) {
  std::vector<int> out;
  for (const Phase& p : k.phases) out.push_back(p.number);
  return out;
}

}  // namespace fileringcodes

// The real main window, offscreen.
class UtdfFileRingCodesWindow : public utdfwindow::OpenAndSaveWindowTest {};

// Each shape keeps the file's codes in both exports, with every split,
// start and offset as the file's and the second export equal to the first.
TEST(UtdfFileRingCodes, ShapesWhoseTimesLeaveTheRingsOpenKeepTheFilesCodesThroughTwoExports) {
  using namespace fileringcodes;
  for (const Shape& k : shapes()) {
    SCOPED_TRACE(k.name);
    const QString input = shapeFile(k);
    const utdftool::Compared c = utdftool::tripsCompared(input);
    ASSERT_TRUE(c.trips.ok) << c.trips.said.toStdString();
    EXPECT_TRUE(c.outcome.stable);
    EXPECT_TRUE(c.outcome.codeFaults.isEmpty()) << c.outcome.codeFaults.join(QStringLiteral("\n")).toStdString();
    const std::map<int, QString> file = codesOf(input, 1, numbers(k));
    EXPECT_EQ(text(codesOf(c.trips.first, 1, numbers(k))), text(file)) << "first export";
    EXPECT_EQ(text(codesOf(c.trips.second, 1, numbers(k))), text(file)) << "second export";
    // The plain crossing beside it keeps its barrier per street.
    EXPECT_EQ(text(codesOf(c.trips.first, 2, {2, 4})), text(codesOf(input, 2, {2, 4})));
  }
}

// The same through File > Open and File > Save, twice: each saved file
// writes the file's codes and its timings.
TEST_F(UtdfFileRingCodesWindow, FileOpenAndFileSaveKeepTheFilesCodes) {
  using namespace fileringcodes;
  int n = 0;
  for (const Shape& k : shapes()) {
    SCOPED_TRACE(k.name);
    const QString input = shapeFile(k);
    const QString file = dir.filePath(QStringLiteral("shape%1.csv").arg(n++));
    ASSERT_TRUE(utdftool::writeText(file, input));
    const QString said = openAndSave(file);
    const QString first = utdftool::readText(file);
    openAndSave(file);
    const QString second = utdftool::readText(file);
    const corridorcheck::Outcome o = corridorcheck::Compare(input, first, second, said);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString();
    const std::map<int, QString> codes = codesOf(input, 1, numbers(k));
    EXPECT_EQ(text(codesOf(first, 1, numbers(k))), text(codes)) << "first save";
    EXPECT_EQ(text(codesOf(second, 1, numbers(k))), text(codes)) << "second save";
  }
}

// The file opened and saved as a diagram text file, that file opened and
// saved again: the UTDF file written beside it keeps the file's codes from
// the first trip on, as the document opened from the file had them.
TEST_F(UtdfFileRingCodesWindow, ADiagramTextFileKeepsTheFilesCodesFromItsFirstTrip) {
  using namespace fileringcodes;
  int n = 0;
  for (const Shape& k : shapes()) {
    SCOPED_TRACE(k.name);
    const QString input = shapeFile(k);
    const QString csv = dir.filePath(QStringLiteral("text%1.csv").arg(n));
    const QString dgt = dir.filePath(QStringLiteral("text%1.DgT").arg(n++));
    ASSERT_TRUE(utdftool::writeText(csv, input));
    said();
    ASSERT_TRUE(form->OpenDocumentFile(csv)) << GetGlobalPlainErrorMsg().toStdString();
    QString why;
    std::map<int, QString> trips[2];
    for (std::map<int, QString>& codes : trips) {
      ASSERT_TRUE(SaveDiagramInDiagramTextFile(dgt, false, &why)) << why.toStdString();
      // The text file's UTDF file is named after it.
      codes = codesOf(utdftool::readText(dir.filePath(QFileInfo(dgt).completeBaseName() + QStringLiteral(".CSV"))), 1,
                      numbers(k));
      said();
      ResetGlobalErrorStore();
      ASSERT_TRUE(form->OpenDocumentFile(dgt)) << GetGlobalPlainErrorMsg().toStdString();
    }
    const std::map<int, QString> file = codesOf(input, 1, numbers(k));
    EXPECT_EQ(text(trips[0]), text(file)) << "saved from the file";
    EXPECT_EQ(text(trips[1]), text(file)) << "saved from the text file";
  }
}
