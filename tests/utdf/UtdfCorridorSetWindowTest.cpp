// Corridors through the real main window's UTDF 2.1 dialog: a corridor
// opened with File > Open is exported as a table set, and the set merged back
// onto the document that wrote it; the whole saved document and the set
// exported after the merge are what they were, and the merge says nothing of
// signals it did not touch. A set imported anew finds its LD column in
// agreement with its BRP record.
#include <gtest/gtest.h>
#include "UtdfCorridorFixtures.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <utility>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/utdf/UtdfSetCheck.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/UtdfFilesDlg.h"

// Named: the test programs are built as unity files.
namespace corridorsetwindow {

using namespace setcheck;

using utdfwindow::kSetScreenKinds;

class UtdfCorridorSetWindow : public utdfwindow::SetDialogWindowTest {
 protected:
  QByteArray saveAs(const QString& file) {
    trigger("FileSaveAs", file, kDiagramFileType);
    return readBytes(file);
  }
  void open(const QString& file, int filter) { trigger("FileOpen", file, filter); }
};

struct MergeRow {
  const char* corridor;
  // Held: the saved document after the merge is the one before it, and the
  // set exported after the merge is the first; the other rows are checked
  // for their messages and LD only.
  bool documentKept, setKept;
};

// Open, export the set, merge it back: the saved document and the re-export
// are unchanged (where the row holds it), the merge names no signal; the set
// imported anew finds nothing ambiguous, and its LD agrees with its BRP.
TEST_F(UtdfCorridorSetWindow, MergeOfTheExportedSetChangesNothingAndItsLeadLagAgrees) {
  // Every row held, lake-havasu, phoenix-i10 and us60-mcdowell-l101-sat
  // too: their documents keep the file's nodes, whose labels turn at #45,
  // #9 and #5 (a corner of two diagrams, a leg at a slant); the set is
  // written with each neighbour on its file's leg and no external node over
  // a leg the node has, and a left permitted in the phase of the group
  // those labels take for its through is read as no left of its own.
  const MergeRow rows[] = {{"camp-verde.csv", true, true},
                           {"cortaro-pm-peak.csv", true, true},
                           {"kingman.csv", true, true},
                           {"l303-rephase.csv", true, true},
                           {"lake-havasu.csv", true, true},
                           {"parker.csv", true, true},
                           {"phoenix-ayres-glendale.csv", true, true},
                           {"phoenix-i10.csv", true, true},
                           {"phoenix-i17-camelback.csv", true, true},
                           {"us60-mcdowell-l101-sat.csv", true, true}};
  int n = 0;
  QStringList unchanged, changed;
  for (const MergeRow& row : rows) {
    SCOPED_TRACE(row.corridor);
    const QString work = dir.filePath(QStringLiteral("row%1").arg(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString file = work + QStringLiteral("/corridor.csv");
    ASSERT_TRUE(QFile::copy(utdfcorridor::Path(row.corridor), file));
    open(file, 1);
    ASSERT_EQ(Doc().DocumentFileName.toStdString(), file.toStdString()) << said().toStdString();
    const QByteArray before = saveAs(work + QStringLiteral("/Before.Dgm"));
    ASSERT_FALSE(before.isEmpty()) << said().toStdString();
    said();

    const QString one = work + QStringLiteral("/One_");
    runSetDialog(one, &TUtdfFilesDlg::ExportBtn);
    const corridorcheck::Table exported = readSet(one);
    ASSERT_FALSE(timedNodes(exported).empty()) << said().toStdString();
    for (int id : timedNodes(exported)) {
      const QStringList f = leadLagFaults(exported, id);
      EXPECT_TRUE(f.isEmpty()) << f.join(QStringLiteral("\n")).toStdString();
    }
    said();

    runSetDialog(one, &TUtdfFilesDlg::MergeBtn);
    const QString merged = said();
    EXPECT_FALSE(merged.contains(QStringLiteral("Unable to set timing data"))) << merged.toStdString();
    EXPECT_FALSE(merged.contains(QStringLiteral("does not seem to agree"))) << merged.toStdString();
    // What an export of the document would warn of is not the merge's to say.
    for (const char* exportWord : {"have no lanes but their phases", "will disable the protected turning phases"})
      EXPECT_FALSE(merged.contains(QLatin1String(exportWord))) << merged.toStdString();
    const QByteArray after = saveAs(work + QStringLiteral("/After.Dgm"));
    const QString two = work + QStringLiteral("/Two_");
    runSetDialog(two, &TUtdfFilesDlg::ExportBtn);
    bool setKept = true;
    for (const char* kind : kComparedTables) {
      const QString k = QString::fromLatin1(kind) + QStringLiteral(".CSV");
      setKept = setKept && readBytes(two + k) == readBytes(one + k);
    }
    (after == before && setKept ? unchanged : changed) << QString::fromLatin1(row.corridor);
    if (row.documentKept) EXPECT_TRUE(after == before) << "the saved document changed";
    if (row.setKept) {
      for (const char* kind : kComparedTables) {
        const QString k = QString::fromLatin1(kind) + QStringLiteral(".CSV");
        EXPECT_EQ(readBytes(two + k).toStdString(), readBytes(one + k).toStdString()) << kind;
      }
    }
    said();

    // The set as a new document: nothing ambiguous in what we wrote.
    runSetDialog(one, &TUtdfFilesDlg::ImportBtn);
    const QString imported = said();
    EXPECT_GE(Diagrams().Count(), 1) << imported.toStdString();
    EXPECT_FALSE(imported.contains(QStringLiteral("does not seem to agree"))) << imported.toStdString();
    Doc().DocumentSaved = true;
  }
  std::printf("sets merged back through the dialog unchanged: %lld/%lld (%s); changed: %s\n", qint64(unchanged.size()),
              qint64(std::size(rows)), qPrintable(unchanged.join(QStringLiteral(", "))),
              qPrintable(changed.join(QStringLiteral(", "))));
}

}  // namespace corridorsetwindow

namespace corridorsetwindow {

// A Timing table of the set without one signal's line, merged alone: the
// merge tells nothing of the signal it did not touch, neither with the merge
// nor with the next command, and changes nothing of the rest.
TEST_F(UtdfCorridorSetWindow, PartialMergeOfACorridorTellsOnlyOfWhatItTouches) {
  for (const char* corridor : {"camp-verde.csv", "kingman.csv"}) {
    SCOPED_TRACE(corridor);
    const QString work = dir.filePath(QString::fromLatin1(corridor).section(QLatin1Char('.'), 0, 0));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString file = work + QStringLiteral("/corridor.csv");
    ASSERT_TRUE(QFile::copy(utdfcorridor::Path(corridor), file));
    open(file, 1);
    ASSERT_EQ(Doc().DocumentFileName.toStdString(), file.toStdString()) << said().toStdString();
    const QString one = work + QStringLiteral("/One_");
    runSetDialog(one, &TUtdfFilesDlg::ExportBtn);
    const QByteArray before = saveAs(work + QStringLiteral("/Before.Dgm"));
    said();
    // The last signal of the Timing table is left out of a copy of the set.
    const QString part = work + QStringLiteral("/Part_");
    for (const char* kind : kTables)
      ASSERT_TRUE(QFile::copy(one + QString::fromLatin1(kind) + QStringLiteral(".CSV"),
                              part + QString::fromLatin1(kind) + QStringLiteral(".CSV")));
    QList<QByteArray> lines = readBytes(one + QStringLiteral("Timing.CSV")).split('\n');
    while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
    ASSERT_GT(lines.size(), 3);
    const int left = lines.back().split(',').value(1).trimmed().toInt();
    ASSERT_GT(left, 0);
    lines.removeLast();
    {
      QFile f(part + QStringLiteral("Timing.CSV"));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(lines.join('\n') + '\n');
    }
    const QString merged = [&] {
      int opened = 0;
      setAnswer = [&](QDialog& d) {
        auto& files = dynamic_cast<TUtdfFilesDlg&>(d);
        ++opened;
        files.UseAutoSetFileNames->setChecked(false);
        for (int k = 0; k < TUtdfFilesDlg::kKinds; ++k)
          files.FileEdit[k]->setText(QString::fromLatin1(kSetScreenKinds[k]) == QLatin1String("Timing")
                                         ? part + QStringLiteral("Timing.CSV")
                                         : QString());
        files.MergeBtn->click();
        files.accept();
        return int(QDialog::Accepted);
      };
      action("FileUTDFTransfer")->trigger();
      QApplication::processEvents();
      setAnswer = nullptr;
      EXPECT_EQ(opened, 1);
      return said();
    }();
    const QString id = QStringLiteral("#%1").arg(left);
    EXPECT_FALSE(merged.contains(QRegularExpression(id + QStringLiteral("\\b")))) << merged.toStdString();
    EXPECT_FALSE(merged.contains(QStringLiteral("Unable to set timing data"))) << merged.toStdString();
    // The next command shows nothing the merge left behind.
    const QByteArray after = saveAs(work + QStringLiteral("/After.Dgm"));
    const QString next = said();
    EXPECT_FALSE(next.contains(QStringLiteral("Unable to set timing data"))) << next.toStdString();
    EXPECT_FALSE(after.isEmpty());
    EXPECT_TRUE(after == before) << "the merge of the set's own timings changed the document";
  }
}

}  // namespace corridorsetwindow

namespace corridorsetwindow {

// Lanes and vehicles of every node (its lane groups summed), as a table's
// Lanes and Volume rows give them. The two forms may label a node's
// approaches otherwise (the set keeps the file's diagonal legs).
std::map<int, std::pair<double, double>> nodeTotals(const corridorcheck::Table& t) {
  static const QStringList directions{QStringLiteral("NB"), QStringLiteral("SB"), QStringLiteral("EB"),
                                      QStringLiteral("WB"), QStringLiteral("NE"), QStringLiteral("NW"),
                                      QStringLiteral("SE"), QStringLiteral("SW")};
  std::map<int, std::pair<double, double>> out;
  const auto s = t.cells.find(QStringLiteral("Lanes"));
  if (s == t.cells.end()) return out;
  for (const char* record : {"LANES", "VOLUME"}) {
    const auto r = s->second.find(QString::fromLatin1(record));
    if (r == s->second.end()) continue;
    for (const auto& [id, cols] : r->second)
      for (const auto& [column, value] : cols)
        if (column.size() >= 3 && directions.contains(column.left(2)))
          (QLatin1String(record) == QLatin1String("LANES") ? out[id].first : out[id].second) += value.toDouble();
  }
  return out;
}

// A corridor opened with File > Open and exported with the UTDF 2.1 dialog:
// every signal has the lanes and vehicles the combined file written from
// the same document gives it. The document keeps the file's nodes, and a
// lane group no movement of the document is written to (a second right
// turn, the approach of a leg left out) was written beside the movement its
// lanes and vehicles had been added to.
TEST_F(UtdfCorridorSetWindow, ASetOfAnOpenedFileHasTheLanesOfItsCombinedFile) {
  for (const char* corridor : utdfcorridor::kCorridors) {
    SCOPED_TRACE(corridor);
    const QString work = dir.filePath(QString::fromLatin1(corridor).section(QLatin1Char('.'), 0, 0));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString file = work + QStringLiteral("/corridor.csv");
    ASSERT_TRUE(QFile::copy(utdfcorridor::Path(corridor), file));
    open(file, 1);
    ASSERT_EQ(Doc().DocumentFileName.toStdString(), file.toStdString()) << said().toStdString();
    said();
    const QString one = work + QStringLiteral("/One_");
    runSetDialog(one, &TUtdfFilesDlg::ExportBtn);
    const QString combined = work + QStringLiteral("/Combined.csv");
    ASSERT_TRUE(ExportNewUTDFFile(combined)) << said().toStdString();
    const auto inSet = nodeTotals(readSet(one));
    const auto inCombined = nodeTotals(corridorcheck::Parse(QString::fromLatin1(readBytes(combined))));
    ASSERT_FALSE(inCombined.empty());
    QStringList differ;
    for (const auto& [id, combinedTotals] : inCombined) {
      const auto s = inSet.find(id);
      const std::pair<double, double> setTotals = s == inSet.end() ? std::pair<double, double>{0, 0} : s->second;
      if (setTotals != combinedTotals)
        differ << QStringLiteral("#%1: %2 lanes, %3 vehicles in the set; %4 and %5 in the combined file")
                      .arg(id)
                      .arg(setTotals.first)
                      .arg(setTotals.second)
                      .arg(combinedTotals.first)
                      .arg(combinedTotals.second);
    }
    EXPECT_EQ(differ.join(QLatin1Char('\n')).toStdString(), "");
    Doc().DocumentSaved = true;
  }
}

}  // namespace corridorsetwindow
