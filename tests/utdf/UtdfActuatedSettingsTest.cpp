// The actuated-controller settings an agency's UTDF file gives each phase
// ("VehExt" to "InhibitMax") and each controller ("Lock Timings", "Master",
// "Yield") come back as the file wrote them: through `dgmtool import-utdf`
// and `dgmtool utdf`, through a diagram file saved and reopened, through a
// second trip, and through File > Open and File > Save in the main window.
// Values a reader would take for others are reported, never changed.
#include "UtdfCorridorFixtures.h"
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <iostream>
#include <memory>
#include <set>

#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/NetworkEditing.h"
#include "shell/ScrollableWarning.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/windows/SplitsSourceDlg.h"

namespace utdfactuated {

using corridorcheck::Cell;
using corridorcheck::Num;
using corridorcheck::Table;
using utdfcorridor::readText;
using utdfcorridor::writeText;
using utdftool::dgmtool;

// The phase records the export writes back as read; "MaxGreen" is the
// split less its clearance, which the file's equals.
const char* const kPhaseRecords[] = {"VehExt", "TimeBeforeReduce", "TimeToReduce", "MinGap", "Recall",
                                     "PedCalls", "DualEntry",        "InhibitMax",   "MaxGreen"};
const char* const kControllerRecords[] = {"Lock Timings", "Master", "Yield"};

// Every cell of those records the file gives for a phase the export writes
// (its ring position written), as numbers: an empty cell is 0, as the table
// writes a 0. `given` counts the cells the file gives a value other than 0.
QStringList settingDifferences(const QString& corridor, const QString& file, const QString& out, int* given) {
  const Table in = corridorcheck::Parse(file), ex = corridorcheck::Parse(out);
  QStringList diffs;
  const QString data = QStringLiteral("DATA");
  for (int id : corridorcheck::Controllers(in)) {
    for (const char* r : kControllerRecords) {
      const double a = Cell(in, "Timeplans", r, id, data), b = Cell(ex, "Timeplans", r, id, data);
      if (a != 0) ++*given;
      if (a != b) diffs << QStringLiteral("#%1 %2: %3 written as %4").arg(id).arg(QLatin1String(r), Num(a), Num(b));
    }
    for (int p = 1; p <= 32; ++p) {
      const QString d = QStringLiteral("D%1").arg(p);
      bool written = false;
      Cell(ex, "Phases", "BRP", id, d, &written);
      if (!written) continue;
      for (const char* r : kPhaseRecords) {
        const double a = Cell(in, "Phases", r, id, d), b = Cell(ex, "Phases", r, id, d);
        if (a != 0) ++*given;
        if (std::fabs(a - b) > 0.05)
          diffs << QStringLiteral("#%1 %2 %3: %4 written as %5").arg(id).arg(QLatin1String(r), d, Num(a), Num(b));
      }
    }
  }
  return diffs;
}

QString dump(const QStringList& diffs) {
  return QString::number(diffs.size()) + QStringLiteral(" cells differ:\n  ") +
         diffs.mid(0, 12).join(QStringLiteral("\n  "));
}

}  // namespace utdfactuated

using namespace utdfactuated;

// Each corridor through import-utdf and utdf; the diagram file opened and
// saved again (dgmtool copy) exports the same text; the export of that
// export gives the file's settings again.
TEST(UtdfActuatedSettings, EveryCorridorWritesTheFilesSettingsBackCellByCell) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int given = 0;
  for (const char* name : utdfcorridor::kCorridors) {
    SCOPED_TRACE(name);
    const QString corridor = QString::fromLatin1(name);
    const QString file = readText(utdfcorridor::Path(name));
    ASSERT_FALSE(file.isEmpty());
    const QString at = dir.filePath(corridor.section(QLatin1Char('.'), 0, 0));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), utdfcorridor::Path(name), at + QStringLiteral(".Dgm")}, &said) &&
                dgmtool({QStringLiteral("utdf"), at + QStringLiteral(".Dgm"), at + QStringLiteral("-1.csv")}, &said) &&
                dgmtool({QStringLiteral("copy"), at + QStringLiteral(".Dgm"), at + QStringLiteral("-copy.Dgm")}, &said) &&
                dgmtool({QStringLiteral("utdf"), at + QStringLiteral("-copy.Dgm"), at + QStringLiteral("-c.csv")},
                        &said) &&
                dgmtool({QStringLiteral("import-utdf"), at + QStringLiteral("-1.csv"), at + QStringLiteral("-2.Dgm")},
                        &said) &&
                dgmtool({QStringLiteral("utdf"), at + QStringLiteral("-2.Dgm"), at + QStringLiteral("-2.csv")}, &said))
        << said.toStdString();
    const QString first = readText(at + QStringLiteral("-1.csv"));
    EXPECT_TRUE(readText(at + QStringLiteral("-c.csv")) == first) << "the reopened diagram file exports otherwise";
    const QStringList d1 = settingDifferences(corridor, file, first, &given);
    EXPECT_TRUE(d1.isEmpty()) << "first export: " << dump(d1).toStdString();
    int again = 0;
    const QStringList d2 = settingDifferences(corridor, file, readText(at + QStringLiteral("-2.csv")), &again);
    EXPECT_TRUE(d2.isEmpty()) << "second export: " << dump(d2).toStdString();
  }
  std::cout << "actuated settings the ten corridors give (not 0): " << given << std::endl;
  EXPECT_GT(given, 1500);  // the comparison reached the corridors' settings
}

// A file without the records writes none (what was not kept is not made
// up); one whose settings are 0 writes no line for them.
TEST(UtdfActuatedSettings, RecordsAFileLacksOrGivesAsZeroAreNotWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString source = readText(utdfcorridor::Path("camp-verde.csv"));
  QStringList without, zero;
  for (const QString& line : source.split(QStringLiteral("\n"))) {
    const QString record = line.section(QLatin1Char(','), 0, 0);
    bool setting = false;
    for (const char* r : kPhaseRecords)
      if (record == QLatin1String(r) && record != QLatin1String("MaxGreen")) setting = true;
    if (!setting) {
      without << line;
      zero << line;
      continue;
    }
    QStringList cells = line.split(QLatin1Char(','));
    for (int k = 2; k < cells.size(); ++k)
      if (!cells[k].isEmpty()) cells[k] = QStringLiteral("0");
    zero << cells.join(QLatin1Char(','));
  }
  for (const auto& [what, text] : {std::pair{"records left out", without.join(QStringLiteral("\n"))},
                                   std::pair{"records of zeros", zero.join(QStringLiteral("\n"))}}) {
    SCOPED_TRACE(what);
    const QString in = dir.filePath(QStringLiteral("in.csv")), dgm = dir.filePath(QStringLiteral("in.Dgm")),
                  out = dir.filePath(QStringLiteral("out.csv"));
    ASSERT_TRUE(writeText(in, text));
    QString said;
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said) &&
                dgmtool({QStringLiteral("utdf"), dgm, out}, &said))
        << said.toStdString();
    const QString written = readText(out);
    ASSERT_TRUE(written.contains(QStringLiteral("\nMaxGreen,3,")));
    for (const char* r : kPhaseRecords)
      if (QLatin1String(r) != QLatin1String("MaxGreen"))
        EXPECT_FALSE(written.contains(QStringLiteral("\n%1,").arg(QLatin1String(r)))) << r;
  }
}

// A value another reader would take for another one (a negative time, a
// flag other than 0 or 1, a negative controller byte) is reported with its
// line and column, and the file is not imported with a changed value.
TEST(UtdfActuatedSettings, ValuesOutOfRangeAreReportedNotChanged) {
  struct Case {
    const char* line;  // camp-verde's line for node 3
    const char* damaged;
    const char* message;
  };
  const Case cases[] = {
      {"VehExt,3,,3,,,,3,,3", "VehExt,3,,-3,,,,3,,3", "The vehicle extension -3 is negative."},
      {"MinGap,3,,3,,,,3,,3", "MinGap,3,,3,,,,-0.5,,3", "The minimum gap -0.5 is negative."},
      {"Recall,3,,3,,,,3,,3", "Recall,3,,3,,,,3,,-1", "The recall -1 is negative."},
      {"PedCalls,3,,0,,,,0,,0", "PedCalls,3,,0,,,,-2,,0", "The pedestrian calls -2 is negative."},
      {"DualEntry,3,,1,,,,1,,1", "DualEntry,3,,7,,,,1,,1", "The dual entry 7 is not one of 0 to 1."},
      {"InhibitMax,3,,1,,,,1,,1", "InhibitMax,3,,1,,,,-1,,1", "The inhibit max -1 is not one of 0 to 1."},
      {"Master,3,0", "Master,3,-1", "The master -1 is negative."},
      {"Lock Timings,3,0", "Lock Timings,3,-2", "The lock timings -2 is negative."},
      {"Yield,3,0", "Yield,3,-1", "The yield -1 is negative."},
      {"Control Type,3,0", "Control Type,3,-1", "The control type -1 is not one of 0 to 3."},
      {"Control Type,3,0", "Control Type,3,4", "The control type 4 is not one of 0 to 3."},
      {"Referenced To,3,0", "Referenced To,3,-3", "The reference point -3 is not one of 0 to 4."},
  };
  const QString source = readText(utdfcorridor::Path("camp-verde.csv"));
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damaged);
    const QString line = QStringLiteral("\n") + QLatin1String(c.line) + QStringLiteral("\n");
    ASSERT_EQ(source.count(line), 1);
    QString text = source;
    text.replace(line, QStringLiteral("\n") + QLatin1String(c.damaged) + QStringLiteral("\n"));
    const QString in = dir.filePath(QStringLiteral("case%1.csv").arg(++n));
    const QString dgm = dir.filePath(QStringLiteral("case%1.Dgm").arg(n));
    ASSERT_TRUE(writeText(in, text));
    QString said;
    EXPECT_FALSE(dgmtool({QStringLiteral("import-utdf"), in, dgm}, &said));
    EXPECT_TRUE(said.contains(QLatin1String(c.message))) << said.toStdString();
    const int at = int(text.left(text.indexOf(QLatin1String(c.damaged))).count(QStringLiteral("\n"))) + 1;
    EXPECT_TRUE(said.contains(QStringLiteral("line %1.").arg(at))) << said.toStdString();
    EXPECT_FALSE(QFile::exists(dgm)) << "imported with the value changed";
  }
}

namespace {

// The real main window, offscreen, as a user opens an agency's file, saves
// it, saves it as a diagram file and edits it.
class UtdfActuatedSettingsWindow : public utdfwindow::StartedWindowTest {
 protected:
};

}  // namespace

// For every corridor: File > Open of the agency's file and File > Save
// write the file's settings back; File > Save As a diagram file, File > Open
// of it and File > Save As the combined file write the same text; an edit
// of an intersection and a removal, each undone, give the saved diagram file
// back byte for byte.
TEST_F(UtdfActuatedSettingsWindow, FileSaveKeepsTheSettingsThroughADiagramFileAndUndo) {
  int k = 0, removed = 0;
  for (const char* name : utdfcorridor::kCorridors) {
    SCOPED_TRACE(name);
    const QString work = dir.filePath(QStringLiteral("w%1").arg(k++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString file = work + QStringLiteral("/corridor.csv");
    const QString input = readText(utdfcorridor::Path(name));
    ASSERT_TRUE(writeText(file, input));
    trigger("FileOpen", file, 1);
    ASSERT_EQ(Doc().DocumentFileName, file) << said().toStdString();
    // The agency's file holds more than the document: overwrite it.
    rec.answers = {mrNo};
    action("FileSave")->trigger();
    QApplication::processEvents();
    rec.answers.clear();
    const QString saved = readText(file);
    ASSERT_FALSE(saved == input) << "File Save wrote nothing: " << said().toStdString();
    int given = 0;
    const QStringList diffs = settingDifferences(QString::fromLatin1(name), input, saved, &given);
    EXPECT_TRUE(diffs.isEmpty()) << dump(diffs).toStdString();
    EXPECT_GT(given, 0);

    const QString dgm = work + QStringLiteral("/corridor.Dgm"), again = work + QStringLiteral("/again.csv");
    trigger("FileSaveAs", dgm, 1);
    const QByteArray diagram = testsupport::readFile(dgm);
    ASSERT_FALSE(diagram.isEmpty()) << said().toStdString();
    trigger("FileOpen", dgm, 1);
    ASSERT_EQ(Doc().DocumentFileName, dgm) << said().toStdString();
    trigger("FileSaveAs", again, 11);
    EXPECT_TRUE(readText(again) == saved) << "the reopened diagram file exports otherwise";

    // An edit of the first intersection's movements, undone.
    IntersectionLink* first = Diagrams().At(0)->FirstIntersect[0];
    ASSERT_NE(first, nullptr);
    DocumentUndoList().Add(std::make_unique<TUndoEditIntersection>(0, first));
    for (TApproachStaticRecord& a : first->IntersectionParameters->Static.ApproachData)
      for (TMovementStaticRecord& m : a.MovementData) {
        m.YellowTime += 0.5f;
        for (TActuatedPhaseStaticRecord& q : m.ActuatedPhase) q.Clear();
      }
    const QString edited = work + QStringLiteral("/edited.Dgm"), undone = work + QStringLiteral("/undone.Dgm");
    trigger("FileSaveAs", edited, 1);
    ASSERT_FALSE(testsupport::readFile(edited) == diagram) << "the edit changed nothing";
    action("EditUndo")->trigger();
    QApplication::processEvents();
    trigger("FileSaveAs", undone, 1);
    EXPECT_TRUE(testsupport::readFile(undone) == diagram) << "undo of the edit";

    // A signal removed from an artery of three or more and put back (a
    // corridor of two signals has none to remove).
    for (int d = 0; d < Diagrams().Count(); ++d) {
      IntersectionLink* second = Diagrams().At(d)->FirstIntersect[0]->NextIntersect[DIRight];
      if (!second || !second->NextIntersect[DIRight]) continue;
      ++removed;
      ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(d), second, true)) << said().toStdString();
      action("EditUndo")->trigger();
      QApplication::processEvents();
      trigger("FileSaveAs", undone, 1);
      EXPECT_TRUE(testsupport::readFile(undone) == diagram) << "undo of the removal";
      break;
    }
    said();
  }
  EXPECT_GE(removed, 8);
}

// File > Open of a file with a value out of range says so and opens nothing
// with the value changed.
TEST_F(UtdfActuatedSettingsWindow, FileOpenOfAValueOutOfRangeSaysSo) {
  QString text = readText(utdfcorridor::Path("camp-verde.csv"));
  ASSERT_EQ(text.count(QStringLiteral("\nDualEntry,3,,1,,,,1,,1\n")), 1);
  text.replace(QStringLiteral("\nDualEntry,3,,1,,,,1,,1\n"), QStringLiteral("\nDualEntry,3,,1,,,,7,,1\n"));
  const QString file = dir.filePath(QStringLiteral("damaged.csv"));
  ASSERT_TRUE(writeText(file, text));
  said();
  trigger("FileOpen", file, 1);
  const QString told = said();
  EXPECT_TRUE(told.contains(QStringLiteral("The dual entry 7 is not one of 0 to 1."))) << told.toStdString();
  EXPECT_NE(Doc().DocumentFileName, file);
}
