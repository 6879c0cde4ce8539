// Values of a UTDF file outside the range the document holds: each is told
// where the import takes it otherwise, and what is stored lies within its
// range. Taken through `dgmtool import-utdf` and `dgmtool utdf`.
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

#include "UtdfCorridorFixtures.h"
#include "appbase/ErrorMsgUtils.h"
#include "shell/ScrollableWarning.h"
#include "tests/common/DialogAnswers.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/windows/SplitsSourceDlg.h"

namespace importranges {

// Two plain crossings on Main Street, Main Street in phase 2 and the
// avenues in phase 4, a barrier each, a 90 s cycle; signal 1's offset as
// given (text as the file holds it).
QString crossings(const QString& offset) {
  QString t = utdfshape::Network("4.0") + utdfshape::TwoSignalNodes() + utdfshape::TwoSignalLinks();
  t += QStringLiteral(
      "[Lanes]\r\nLane Group Data\r\nRECORDNAME,INTID,NBL,NBT,NBR,SBL,SBT,SBR,EBL,EBT,EBR,WBL,WBT,WBR,PED,HOLD\r\n"
      "Up Node,1,,13,,,14,,,11,,,2,,,\r\nLanes,1,,1,,,1,,,2,,,2,,,\r\nShared,1,,0,,,0,,,0,,,0,,,\r\n"
      "Phase1,1,,4,,,4,,,2,,,2,,,\r\nVolume,1,,150,,,140,,,600,,,520,,,\r\nPHF,1,,0.92,,,0.92,,,0.92,,,0.92,,,\r\n");
  t += utdfshape::SecondAvenueCrossingLanes() + QStringLiteral("\r\n");
  t += QStringLiteral("[Timeplans]\r\nTiming Plan Settings\r\nRECORDNAME,INTID,DATA\r\n") +
       utdfshape::Timeplan(1, 90, 0, 2).replace(QStringLiteral("Offset,1,0.0"), QStringLiteral("Offset,1,") + offset) +
       utdfshape::Timeplan(2, 90, 40, 2) + QStringLiteral("\r\n");
  const std::vector<int> columns = {1, 2, 3, 4, 5, 6, 7, 8};
  t += QStringLiteral("[Phases]\r\nPhasing Data\r\nRECORDNAME,INTID,D1,D2,D3,D4,D5,D6,D7,D8\r\n");
  for (int id : {1, 2})
    t += utdfshape::PhasingRows(id, columns, {{2, "111"}, {4, "211"}}, {{2, 55}, {4, 35}}, {{2, 0}, {4, 55}}, 90);
  return t + QStringLiteral("\r\n");
}

}  // namespace importranges

// An offset the file gives outside its cycle is folded into it and told.
// Each export writes an offset within the cycle.
TEST(UtdfImportRanges, OffsetsOutsideTheCycleAreFoldedIntoItAndTold) {
  struct Case {
    const char* offset;
    double written;  // seconds, as the export writes it
    bool told;
  };
  const Case cases[] = {{"90", 0, true}, {"125.5", 35.5, true}, {"-20", 70, true}, {"30", 30, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.offset);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(importranges::crossings(QString::fromLatin1(k.offset)), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    for (const QString& text : {t.first, t.second}) {
      bool present = false;
      const double written =
          corridorcheck::Cell(corridorcheck::Parse(text), "Timeplans", "Offset", 1, QStringLiteral("DATA"), &present);
      EXPECT_GE(written, 0);
      EXPECT_LT(written, 90);
      EXPECT_NEAR(written, k.written, 0.05);
    }
    const QString told = QStringLiteral("The offset of node #1 (%1 s) is not within its cycle of 90.0 s")
                             .arg(QString::number(QString::fromLatin1(k.offset).toDouble(), 'f', 1));
    EXPECT_EQ(t.said.count(told), k.told ? 1 : 0) << t.said.toStdString();
  }
}

// Counts of a lane group larger than the document holds are told, with the
// value kept and written.
TEST(UtdfImportRanges, CountsALaneGroupCannotHoldAreTold) {
  struct Case {
    const char* record;  // signal 1's row, its northbound through cell given
    const char* value;
    const char* told;  // what is named
    const char* kept;
  };
  const Case cases[] = {{"Lanes", "2000000000", "number of lanes", "65535"},
                        {"Volume", "70000", "volume", "65535"},
                        {"Lanes", "3", nullptr, "3"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.record) + " " + k.value);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString text = importranges::crossings(QStringLiteral("0"));
    const QString row = QString::fromLatin1(k.record) + QStringLiteral(",1,,");
    const qsizetype at = text.indexOf(row) + row.size();
    ASSERT_GT(at, row.size());
    text.replace(at, text.indexOf(QLatin1Char(','), at) - at, QString::fromLatin1(k.value));
    const utdftool::Trips t = utdftool::trips(text, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const QString told = QStringLiteral("of a lane group of node #1 (%1) is more than a diagram holds; %2 was kept.")
                             .arg(QString::fromLatin1(k.value), QString::fromLatin1(k.kept));
    EXPECT_EQ(t.said.count(told), k.told ? 1 : 0) << t.said.toStdString();
    if (k.told) EXPECT_TRUE(t.said.contains(QStringLiteral("The %1 ").arg(QString::fromLatin1(k.told)) + told));
    const double written =
        corridorcheck::Cell(corridorcheck::Parse(t.first), "Lanes", k.record, 1, QStringLiteral("NBT"));
    EXPECT_EQ(written, QString::fromLatin1(k.kept).toDouble());
  }
}

// A signal whose cycle is none that coordinates with the diagram's (a
// quarter of it to four times it) runs uncoordinated, and the import says so.
TEST(UtdfImportRanges, ASignalOfAnotherCycleIsToldItRunsUncoordinated) {
  struct Case {
    const char* cycle;  // signal 1's, on a 90 s network
    bool told;
  };
  for (const Case& k : {Case{"100.0", true}, Case{"110.0", true}, Case{"135.0", false}, Case{"90.0", false}}) {
    SCOPED_TRACE(k.cycle);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString text = importranges::crossings(QStringLiteral("0"));
    text.replace(QStringLiteral("Metric,0\r\n"), QStringLiteral("Metric,0\r\nCycle Length,90\r\n"));
    text.replace(QStringLiteral("Cycle Length,1,90.0"), QStringLiteral("Cycle Length,1,") + QLatin1String(k.cycle));
    // What the import of the file says (an export of it holds no network
    // cycle of its own).
    utdftool::Trips t;
    const QString in = dir.filePath(QStringLiteral("in.csv")), dgm = dir.filePath(QStringLiteral("in.Dgm"));
    ASSERT_TRUE(utdftool::writeText(in, text));
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dgm}, &t.said)) << t.said.toStdString();
    const QString told = QStringLiteral("Node #1 runs a cycle of %1 s, none of the cycles that coordinate with the "
                                        "diagram's cycle of 90.0 s")
                             .arg(QLatin1String(k.cycle));
    EXPECT_EQ(t.said.count(told), k.told ? 1 : 0) << t.said.toStdString();
    EXPECT_FALSE(t.said.contains(QStringLiteral("Node #2 runs a cycle"))) << t.said.toStdString();
  }
}

// The real window: the list of warnings a UTDF open shows opens at its
// first line, not scrolled to its end.
class UtdfImportRangesWindow : public utdfwindow::StartedWindowTest {};

TEST_F(UtdfImportRangesWindow, TheImportsWarningsOpenAtTheirFirstLine) {
  ShownWarning seen;
  watchWarningsAsShown(seen);
  // A corridor whose import tells of many signals: a list longer than the box.
  ASSERT_TRUE(form->OpenDocumentFile(utdfcorridor::Path("phoenix-i10.csv"))) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_GT(seen.scrollRange, 0) << "the corridor's warnings fit the box";
  EXPECT_EQ(seen.firstShown, 0);
  EXPECT_EQ(seen.scrolled, 0);
}

// A phase's maximum green beyond any cycle: the phase keeps the time its
// start and end give it, and the import says so. Each export writes the
// phase with that split.
TEST(UtdfImportRanges, AMaximumGreenBeyondAnyCycleKeepsThePhaseAndIsTold) {
  struct Case {
    const char* maxGreen;  // signal 1's phase 4
    bool told;
  };
  for (const Case& k : {Case{"800000000", true}, Case{"-40", true}, Case{"30.0", false}}) {
    SCOPED_TRACE(k.maxGreen);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString text = importranges::crossings(QStringLiteral("0"));
    const QString row = QStringLiteral("MaxGreen,1,,50.0,,30.0,");
    ASSERT_TRUE(text.contains(row));
    text.replace(row, QStringLiteral("MaxGreen,1,,50.0,,%1,").arg(QLatin1String(k.maxGreen)));
    const utdftool::Trips t = utdftool::trips(text, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    for (const QString& written : {t.first, t.second}) {
      const corridorcheck::Table table = corridorcheck::Parse(written);
      bool present = false;
      const double start = corridorcheck::Cell(table, "Phases", "Start", 1, QStringLiteral("D4"), &present);
      ASSERT_TRUE(present) << written.toStdString();
      const double end = corridorcheck::Cell(table, "Phases", "End", 1, QStringLiteral("D4"));
      EXPECT_NEAR(std::fmod(end - start + 90, 90), 35, 0.05);
    }
    const QString told =
        QStringLiteral("Node #1: phase 4's maximum green of %1 s is not within 0 to 3600 s; the phase keeps its "
                       "split of 35.0 s from its start and end")
            .arg(QString::number(QString::fromLatin1(k.maxGreen).toDouble(), 'g', 6));
    EXPECT_EQ(t.said.count(told), k.told ? 1 : 0) << t.said.toStdString();
  }
}

// A cell whose number characters something else splits ("8e8", "1e1")
// cannot be read whole: the import names the cell rather than reading the
// pieces joined (88, 11) as the value without a word.
TEST(UtdfImportRanges, ACellItCannotReadWholeIsTold) {
  struct Case {
    const char* row;      // as the shape writes it
    const char* written;  // the row with the cell that cannot be read whole
    const char* cell;
  };
  const Case cases[] = {{"MaxGreen,1,,50.0,,30.0,", "MaxGreen,1,,50.0,,8e8,", "8e8"},
                        {"Offset,1,0.0\r\n", "Offset,1,1e1\r\n", "1e1"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.cell);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString text = importranges::crossings(QStringLiteral("0.0"));
    ASSERT_TRUE(text.contains(QString::fromLatin1(k.row)));
    text.replace(QString::fromLatin1(k.row), QString::fromLatin1(k.written));
    const QString in = dir.path() + QStringLiteral("/in.csv");
    ASSERT_TRUE(utdftool::writeText(in, text));
    QString said;
    utdftool::dgmtool({QStringLiteral("import-utdf"), in, dir.path() + QStringLiteral("/a.Dgm")}, &said);
    EXPECT_EQ(said.count(QStringLiteral("Invalid character \"%1\"").arg(QLatin1String(k.cell))), 1)
        << said.toStdString();
  }
}

// A cell that holds text but no number ("nan", "inf", "x") is no value the
// file gives: the import names it with its line and column, as it names a
// cell it cannot read whole, instead of reading it as empty (a phase
// without its maximum green, an approach without lanes, a row of no node).
// A blank cell is what it says: no value, and no word.
TEST(UtdfImportRanges, ACellOfTextThatIsNoNumberIsTold) {
  struct Place {
    const char* row;     // as the shape writes it
    const char* before;  // the row's part up to the cell
    const char* column;  // its label and field
    int field;
  };
  const Place places[] = {{"MaxGreen,1,,50.0,,30.0,", "MaxGreen,1,,50.0,,", "D4", 6},
                          {"Lanes,1,,1,,,1,,,2,,,2,,,", "Lanes,1,,", "NBT", 4},
                          {"MaxGreen,1,,50.0,,30.0,", "MaxGreen,", "IntID", 2}};
  for (const Place& p : places)
    for (const char* cell : {"nan", "inf", "x", " ", ""}) {
      const bool blank = QString::fromLatin1(cell).trimmed().isEmpty();
      // A blank node ID leaves a row of no node: only the value cells.
      if (blank && p.field == 2) continue;
      SCOPED_TRACE(std::string(p.column) + " \"" + cell + "\"");
      QTemporaryDir dir;
      ASSERT_TRUE(dir.isValid());
      QString text = importranges::crossings(QStringLiteral("0.0"));
      const QString row = QString::fromLatin1(p.row);
      ASSERT_TRUE(text.contains(row));
      const QString before = QString::fromLatin1(p.before);
      // The cell's text stands where the row's value (or the ID) stood.
      const qsizetype end = row.indexOf(u',', before.size());
      const QString written = before + QString::fromLatin1(cell) + row.mid(end);
      const int line = int(text.left(text.indexOf(row)).count(QStringLiteral("\r\n"))) + 1;
      text.replace(text.indexOf(row), row.size(), written);
      const QString in = dir.path() + QStringLiteral("/in.csv");
      ASSERT_TRUE(utdftool::writeText(in, text));
      QString said;
      const bool imported =
          utdftool::dgmtool({QStringLiteral("import-utdf"), in, dir.path() + QStringLiteral("/a.Dgm")}, &said);
      const QString named = QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.\r\nColumn \"%2\" "
                                           "(field %3).\r\nUTDF file \"%4\", line %5.")
                                .arg(QLatin1String(cell), QLatin1String(p.column))
                                .arg(p.field)
                                .arg(in)
                                .arg(line);
      if (blank) {
        EXPECT_TRUE(imported) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("Invalid character"))) << said.toStdString();
      } else {
        EXPECT_FALSE(imported);
        EXPECT_EQ(said.count(named), 1) << said.toStdString();
      }
    }
}

// A file cut inside [Timeplans] leaves the signals after the cut without
// timing: the refusal gives that reason and names them, not streets that
// join no signals. Two crossings cut after the first one's plan, and a
// corridor of five signals cut after its first signal's plan.
TEST(UtdfCutFiles, ARefusalForTimingCutOffSaysSoAndNamesTheSignals) {
  const QString corridor = utdftool::readText(utdfcorridor::Path("camp-verde.csv"));
  struct Case {
    const char* shape;
    QString text;
    const char* cutBefore;  // the first line left out
    QStringList untimed;
  } cases[] = {
      {"two crossings", importranges::crossings(QStringLiteral("0.0")), "Control Type,2,0", {"Node #2"}},
      {"camp-verde", corridor, "Control Type,6,0", {"Node #6", "Node #13", "Node #17", "Node #20"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shape);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const qsizetype cut = k.text.indexOf(QString::fromLatin1(k.cutBefore));
    ASSERT_GT(cut, 0);
    const QString in = dir.path() + QStringLiteral("/cut.csv");
    ASSERT_TRUE(utdftool::writeText(in, k.text.left(cut)));
    QString said;
    EXPECT_FALSE(utdftool::dgmtool({QStringLiteral("import-utdf"), in, dir.path() + QStringLiteral("/a.Dgm")}, &said));
    EXPECT_FALSE(said.contains(QStringLiteral("are joined by a street"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("No artery can be made from the UTDF data of"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("gives only one of them timing"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("[Timeplans] or [Phases] rows are missing, or the file ends before them")))
        << said.toStdString();
    for (const QString& node : k.untimed) EXPECT_TRUE(said.contains(node)) << node.toStdString();
  }
}
