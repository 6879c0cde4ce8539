// A corridor opened with File > Open keeps its file's nodes; the table set
// the real dialog writes from them places every neighbour where the file
// placed it, once, and a second export of the same document writes the same
// set (no leg taken over by a new external node, none added twice). The
// file's labels need not run straight: a node at a corner of two diagrams,
// or one whose side street leaves at a slant, is read with labels that turn.
#include <gtest/gtest.h>
#include "UtdfCorridorFixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <map>

#include "model/DocumentContext.h"
#include "shell/ScrollableWarning.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/utdf/UtdfSetCheck.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/UtdfFilesDlg.h"

// Named: the test programs are built as unity files.
namespace keptlegswindow {

using namespace setcheck;

// The combined file's link records name, per direction of travel, the node
// the traffic comes from: it lies on the opposite leg.
const std::pair<const char*, const char*> kUpstreamLeg[] = {{"NB", "SID"}, {"SB", "NID"}, {"EB", "WID"},
                                                            {"WB", "EID"}, {"NE", "SWID"}, {"SW", "NEID"},
                                                            {"SE", "NWID"}, {"NW", "SEID"}};
const char* const kLegColumns[] = {"NID", "SID", "EID", "WID", "NEID", "SWID", "SEID", "NWID"};

class UtdfKeptLegsWindow : public utdfwindow::SetDialogWindowTest {};

TEST_F(UtdfKeptLegsWindow, TheSetOfAnOpenedFilePlacesEachNeighbourWhereTheFileDidAndStaysSo) {
  int n = 0;
  for (const char* corridor : utdfcorridor::kCorridors) {
    SCOPED_TRACE(corridor);
    const QString work = dir.filePath(QStringLiteral("legs%1").arg(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString file = work + QStringLiteral("/corridor.csv");
    ASSERT_TRUE(QFile::copy(utdfcorridor::Path(corridor), file));
    trigger("FileOpen", file, 1);
    ASSERT_EQ(Doc().DocumentFileName.toStdString(), file.toStdString()) << said().toStdString();
    said();
    const corridorcheck::Table source = corridorcheck::Parse(QString::fromLatin1(readBytes(file)));

    const QString one = work + QStringLiteral("/One_"), two = work + QStringLiteral("/Two_");
    ASSERT_NO_FATAL_FAILURE(runSetDialog(one, &TUtdfFilesDlg::ExportBtn));
    ASSERT_NO_FATAL_FAILURE(runSetDialog(two, &TUtdfFilesDlg::ExportBtn));
    said();
    const corridorcheck::Table written = readSet(one);

    // Every signal of the file: each neighbour on its file's leg, on no other.
    int checked = 0;
    for (int id : source.nodes) {
      if (source.nodeType.at(id) != 0) continue;
      for (const auto& [travel, leg] : kUpstreamLeg) {
        const int up = cellText(source, "Links", "UP ID", id, QString::fromLatin1(travel)).toInt();
        if (up <= 0) continue;
        ++checked;
        for (const char* column : kLegColumns) {
          const int there = cellText(written, "Layout", "ROW", id, QString::fromLatin1(column)).toInt();
          if (QLatin1String(column) == QLatin1String(leg))
            EXPECT_EQ(there, up) << "node #" << id << " leg " << column;
          else
            EXPECT_NE(there, up) << "node #" << id << ": #" << up << " also on leg " << column;
        }
      }
    }
    EXPECT_GT(checked, 0);

    // Exported again, the same set.
    for (const char* kind : kComparedTables) {
      const QString k = QString::fromLatin1(kind) + QStringLiteral(".CSV");
      EXPECT_TRUE(readBytes(two + k) == readBytes(one + k)) << kind << " table written otherwise the second time";
    }
    Doc().DocumentSaved = true;
  }
}

}  // namespace keptlegswindow
