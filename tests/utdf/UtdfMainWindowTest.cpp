// The combined UTDF file through the real main window: Save As writes the
// sample as UTDF, File Open makes a new document of it, a second export
// gives the same text, the timing survives within the columns' precision; a
// merge changes only the chosen tables; a damaged file changes nothing and
// says why.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <cmath>
#include <map>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/UtdfDataLine.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/UtdfText.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/UTDFMergedDataForm.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace {

// What the round trip must keep of one intersection's timing in one plan.
struct UtdfTimingFields {
  double Cycle = 0;
  float Offset = 0;
  float Splits[kDirectionCount][kMovementCount] = {};
  SequenceIndex Left[kDirectionCount] = {};
  uint16_t Phase[kDirectionCount][kMovementCount] = {};
};

// Timing of every intersection of the current plan by ID and direction of
// travel (the imported diagrams may run the other way).
std::map<int32_t, UtdfTimingFields> currentTimingByID() {
  std::map<int32_t, UtdfTimingFields> out;
  const int plan = Doc().currentTimingPlanIndex();
  for (int k = 0; k < Diagrams().Count(); ++k) {
    TDiagramRoute* route = Diagrams().At(k);
    for (IntersectionLink* p = route->FirstIntersect[0]; p; p = p->NextIntersect[DIRight]) {
      const TIntersectionParameters& params = *p->IntersectionParameters;
      const TIntersectTimingPlanRecord& tp = params.TimingPlan[size_t(plan)];
      UtdfTimingFields f;
      f.Cycle = GetLocalCycleLength(route->ArterialParameters, params.Static, tp,
                                    Doc().NetworkTimingPlan[size_t(plan)].CycleLength);
      f.Offset = tp.IntersectionWide.Offset;
      for (int d = 0; d < kDirectionCount; ++d) {
        f.Left[d] = tp.ApproachData[d].ApproachWide.LeftPhaseSeq;
        for (int m = 0; m < kMovementCount; ++m) {
          f.Splits[d][m] = tp.ApproachData[d].MovementData[m].Split;
          f.Phase[d][m] = params.Static.ApproachData[d].MovementData[m].PhaseNumber;
        }
      }
      out.emplace(params.Static.IntersectionWide.IDNumber, f);
    }
  }
  return out;
}

QStringList linesOf(const QString& file) {
  QStringList lines;
  QString error;
  EXPECT_TRUE(ReadUtdfTextFile(file, lines, error)) << error.toStdString();
  return lines;
}

void writeLines(const QString& file, const QStringList& lines) { ASSERT_TRUE(WriteUtdfTextFile(file, lines)); }

class UtdfMainWindow : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    TestDialogs().OnAny([this](QDialog& d) { return dialogAnswer ? dialogAnswer(d) : int(QDialog::Rejected); });
    ASSERT_NO_FATAL_FAILURE(start());
  }
  QString saveAsUtdf(const QString& name) {
    const QString file = dir.filePath(name);
    chooser.answers = {{file, 11}};
    action("FileSaveAs")->trigger();
    return file;
  }

  std::function<int(QDialog&)> dialogAnswer;
};

}  // namespace

TEST_F(UtdfMainWindow, SampleRoundTripsThroughTheCombinedFile) {
  const std::map<int32_t, UtdfTimingFields> before = currentTimingByID();
  const QString first = saveAsUtdf(QStringLiteral("Sample.CSV"));
  ASSERT_TRUE(QFile::exists(first)) << GetGlobalPlainErrorMsg().toStdString();
  const QStringList text1 = linesOf(first);
  ASSERT_GT(text1.size(), 10);
  EXPECT_EQ(text1.at(0), QStringLiteral("[Network]"));
  for (const char* section : {"[Nodes]", "[Links]", "[Lanes]", "[Timeplans]", "[Phases]"})
    EXPECT_TRUE(text1.contains(QString::fromLatin1(section))) << section;

  // Opened as a new document with File Open.
  chooser.answers = {{first, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(Doc().DocumentFileName, first) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_GE(Diagrams().Count(), 1);
  const std::map<int32_t, UtdfTimingFields> after = currentTimingByID();

  // The same text again.
  const QString second = saveAsUtdf(QStringLiteral("Again.CSV"));
  const QStringList text2 = linesOf(second);
  EXPECT_EQ(text2.join(QLatin1Char('\n')).toStdString(), text1.join(QLatin1Char('\n')).toStdString());

  // The timing, field by field, within a second of the written columns.
  for (const auto& [id, b] : before) {
    const auto it = after.find(id);
    ASSERT_NE(it, after.end()) << "intersection #" << id;
    const UtdfTimingFields& a = it->second;
    EXPECT_NEAR(a.Cycle, b.Cycle, 1.0) << "#" << id;
    const double offsetSeconds = std::fabs(a.Offset - b.Offset) * b.Cycle / 100.0;
    EXPECT_LE(std::min(offsetSeconds, b.Cycle - offsetSeconds), 1.0) << "#" << id;
    double sumA = 0, sumB = 0;
    for (int d = 0; d < kDirectionCount; ++d) {
      sumA += a.Splits[d][Through];
      sumB += b.Splits[d][Through];
    }
    EXPECT_NEAR(sumA * a.Cycle / 100.0, sumB * b.Cycle / 100.0, 4.0) << "#" << id;
  }
}

TEST_F(UtdfMainWindow, MergeOfTimingsChangesOnlyTheTimings) {
  const QString file = saveAsUtdf(QStringLiteral("Merge.CSV"));
  QStringList lines = linesOf(file);
  ASSERT_FALSE(lines.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  // Every offset moved by 5 s and every lane-group volume set to 999 in the file.
  bool inTimeplans = false, inLanes = false;
  for (QString& l : lines) {
    if (l.startsWith(QLatin1Char('['))) {
      inTimeplans = l == QStringLiteral("[Timeplans]");
      inLanes = l == QStringLiteral("[Lanes]");
      continue;
    }
    QStringList cells = l.split(QLatin1Char(','));
    if (inTimeplans && cells.size() >= 3 && cells[0] == QStringLiteral("Offset"))
      cells[2] = QString::number(cells[2].toDouble() + 5.0);
    if (inLanes && cells.size() >= 3 && cells[0] == QStringLiteral("Volume"))
      for (int k = 2; k < cells.size(); ++k)
        if (!cells[k].isEmpty()) cells[k] = QStringLiteral("999");
    l = cells.join(QLatin1Char(','));
  }
  writeLines(file, lines);

  const std::map<int32_t, UtdfTimingFields> before = currentTimingByID();
  std::vector<uint16_t> volumesBefore;
  const int plan = Doc().currentTimingPlanIndex();
  const auto volumes = [plan] {
    std::vector<uint16_t> v;
    for (int k = 0; k < Diagrams().Count(); ++k)
      for (IntersectionLink* p = Diagrams().At(k)->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
        for (const auto& a : p->IntersectionParameters->TimingPlan[size_t(plan)].ApproachData)
          for (const auto& g : a.LaneGroupData) v.push_back(g.Volume);
    return v;
  };
  volumesBefore = volumes();

  // Only "Timings Data" is left checked in "Merge Selected UTDF Data".
  dialogAnswer = [](QDialog& d) {
    auto* chooserForm = dynamic_cast<TUTDFMergedDataForm*>(&d);
    if (!chooserForm) return int(QDialog::Rejected);
    for (int k = 1; k < chooserForm->UtdfDataCheckListBox->count(); ++k)
      chooserForm->UtdfDataCheckListBox->item(k)->setCheckState(Qt::Unchecked);
    chooserForm->accept();
    return int(QDialog::Accepted);
  };
  chooser.answers = {{file, 1}};
  action("FileUTDFMerge")->trigger();
  QApplication::processEvents();

  EXPECT_EQ(volumes(), volumesBefore);
  const std::map<int32_t, UtdfTimingFields> after = currentTimingByID();
  int moved = 0;
  for (const auto& [id, b] : before) {
    const auto it = after.find(id);
    ASSERT_NE(it, after.end());
    const double shift = std::fmod((it->second.Offset - b.Offset) * b.Cycle / 100.0 + 2 * b.Cycle, b.Cycle);
    if (std::fabs(shift - 5.0) < 1.01) ++moved;
  }
  EXPECT_GT(moved, 0) << GetGlobalPlainErrorMsg().toStdString();
}

TEST_F(UtdfMainWindow, DamagedFileLeavesTheDocumentAndSaysWhy) {
  const QString file = saveAsUtdf(QStringLiteral("Damaged.CSV"));
  QStringList lines = linesOf(file);
  ASSERT_FALSE(lines.isEmpty());
  // A line far longer than any UTDF line, in the middle of the timings.
  const qsizetype at = lines.indexOf(QStringLiteral("[Timeplans]"));
  ASSERT_GE(at, 0);
  lines.insert(at + 4, QStringLiteral("Offset,") + QString(kMaxUtdfLineLength + 10, QLatin1Char('7')));
  writeLines(file, lines);

  const QByteArray documentBefore = [] {
    QStringList names;
    for (int k = 0; k < Diagrams().Count(); ++k) names << Diagrams().At(k)->GetCaption();
    return names.join(QLatin1Char('|')).toUtf8();
  }();
  const std::map<int32_t, UtdfTimingFields> timingBefore = currentTimingByID();
  dialogAnswer = [](QDialog& d) {
    if (auto* f = dynamic_cast<TUTDFMergedDataForm*>(&d)) {
      f->accept();
      return int(QDialog::Accepted);
    }
    return int(QDialog::Rejected);
  };
  Doc().DocumentSaved = true;  // as after a save: a refused merge must not change it
  ClearGlobalErrors();
  rec.asked.clear();
  chooser.answers = {{file, 1}};
  action("FileUTDFMerge")->trigger();
  QApplication::processEvents();

  QStringList names;
  for (int k = 0; k < Diagrams().Count(); ++k) names << Diagrams().At(k)->GetCaption();
  EXPECT_EQ(names.join(QLatin1Char('|')).toUtf8(), documentBefore);
  const std::map<int32_t, UtdfTimingFields> timingAfter = currentTimingByID();
  ASSERT_EQ(timingAfter.size(), timingBefore.size());
  for (const auto& [id, b] : timingBefore) EXPECT_EQ(timingAfter.at(id).Offset, b.Offset) << "#" << id;
  bool said = false;
  for (const auto& q : rec.asked)
    if (q.text.contains(QStringLiteral("Damaged.CSV"))) said = true;
  EXPECT_TRUE(said) << (rec.asked.empty() ? std::string("nothing shown") : rec.asked.back().text.toStdString())
                    << " / stored: " << GetGlobalPlainErrorMsg().toStdString();

  EXPECT_TRUE(Doc().DocumentSaved) << "a refused merge marked the document changed";

  // File Open of the same file keeps the open document too; with nothing
  // changed there is no save question before it.
  const QString documentName = Doc().DocumentFileName;
  rec.asked.clear();
  chooser.answers = {{file, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  names.clear();
  for (int k = 0; k < Diagrams().Count(); ++k) names << Diagrams().At(k)->GetCaption();
  EXPECT_EQ(names.join(QLatin1Char('|')).toUtf8(), documentBefore);
  EXPECT_EQ(Doc().DocumentFileName, documentName);
  ASSERT_EQ(rec.asked.size(), 1u) << rec.asked.front().text.toStdString();
  EXPECT_TRUE(rec.asked.back().text.contains(QStringLiteral("Damaged.CSV"))) << rec.asked.back().text.toStdString();
}

// Valid combined files that the import reads: one without a section (a
// missing section is not read), and one in UTF-16 with its byte-order mark.
TEST_F(UtdfMainWindow, FilesTheImportReadsOpenAsNewDocuments) {
  const QString exported = saveAsUtdf(QStringLiteral("Full.CSV"));
  const QStringList lines = linesOf(exported);
  ASSERT_FALSE(lines.isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  QStringList withoutPhases;
  bool skipping = false;
  for (const QString& l : lines) {
    if (l.startsWith(QLatin1Char('['))) skipping = l == QStringLiteral("[Phases]");
    if (!skipping) withoutPhases << l;
  }
  ASSERT_LT(withoutPhases.size(), lines.size());
  const QString missing = dir.filePath(QStringLiteral("NoPhases.CSV"));
  writeLines(missing, withoutPhases);
  const QString utf16 = dir.filePath(QStringLiteral("Wide.CSV"));
  {
    QFile f(utf16);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray bytes("\xFF\xFE");
    const QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    f.write(bytes);
  }
  for (const QString& file : {missing, utf16}) {
    SCOPED_TRACE(file.toStdString());
    Doc().DocumentSaved = true;
    rec.asked.clear();
    chooser.answers = {{file, 1}};
    action("FileOpen")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(Doc().DocumentFileName, file) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_GE(Diagrams().Count(), 1);
    // A file without [Phases] says so; the whole file in another encoding
    // says nothing.
    QString told;
    for (const auto& q : rec.asked) told += q.text;
    if (file == missing)
      EXPECT_TRUE(told.contains(QStringLiteral("no [Phases] section"))) << told.toStdString();
    else
      EXPECT_TRUE(told.isEmpty()) << "said: " << told.toStdString();
  }
}

TEST_F(UtdfMainWindow, OneSignalFileSaysSoAndKeepsTheDocument) {
  const QString file = dir.filePath(QStringLiteral("OneSignal.CSV"));
  writeLines(file,
             {QStringLiteral("[Nodes]"), QStringLiteral("Node Data"), QStringLiteral("INTID,TYPE,X,Y"),
              QStringLiteral("7,0,100,200"), QString(), QStringLiteral("[Timeplans]"), QStringLiteral("Timing Plans"),
              QStringLiteral("RECORDNAME,INTID,DATA"), QStringLiteral("Cycle Length,7,90")});
  QStringList captions;
  for (int k = 0; k < Diagrams().Count(); ++k) captions << Diagrams().At(k)->GetCaption();
  const std::map<int32_t, UtdfTimingFields> timingBefore = currentTimingByID();
  const QString documentName = Doc().DocumentFileName;
  Doc().DocumentSaved = true;
  rec.asked.clear();
  chooser.answers = {{file, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();

  QStringList after;
  for (int k = 0; k < Diagrams().Count(); ++k) after << Diagrams().At(k)->GetCaption();
  EXPECT_EQ(after, captions);
  EXPECT_EQ(currentTimingByID().size(), timingBefore.size());
  EXPECT_EQ(Doc().DocumentFileName, documentName);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked.front().text.contains(QStringLiteral("No artery can be made from a single signal")))
      << rec.asked.front().text.toStdString();
}

TEST_F(UtdfMainWindow, ExportRefusesAnIntersectionWithoutAValidID) {
  IntersectionLink* first = Diagrams().At(0)->FirstIntersect[0];
  ASSERT_NE(first, nullptr);
  first->IntersectionParameters->Static.IntersectionWide.IDNumber = 0;
  rec.asked.clear();
  const QString file = saveAsUtdf(QStringLiteral("NoID.CSV"));
  EXPECT_FALSE(QFile::exists(file));
  bool said = false;
  for (const auto& q : rec.asked)
    if (q.text.contains(QStringLiteral("does not have a valid ID number"))) said = true;
  EXPECT_TRUE(said);
}

TEST_F(UtdfMainWindow, CancelledSplitsSourceMergesNothing) {
  const QString file = saveAsUtdf(QStringLiteral("TwoGreens.CSV"));
  QStringList lines = linesOf(file);
  ASSERT_FALSE(lines.isEmpty());
  // An Actuated Effective Green record beside each Maximum Green one, and
  // every offset moved.
  QStringList out;
  for (const QString& l : lines) {
    QString line = l;
    if (line.startsWith(QStringLiteral("Offset,"))) {
      QStringList cells = line.split(QLatin1Char(','));
      if (cells.size() >= 3) cells[2] = QString::number(cells[2].toDouble() + 7.0);
      line = cells.join(QLatin1Char(','));
    }
    out << line;
    if (line.startsWith(QStringLiteral("MaxGreen,"))) out << QStringLiteral("ActGreen") + line.mid(8);
  }
  writeLines(file, out);
  const std::map<int32_t, UtdfTimingFields> before = currentTimingByID();
  bool asked = false;
  dialogAnswer = [&asked](QDialog& d) {
    if (auto* f = dynamic_cast<TUTDFMergedDataForm*>(&d)) {
      f->accept();
      return int(QDialog::Accepted);
    }
    if (dynamic_cast<TSplitsSourceDlg*>(&d)) asked = true;
    return int(QDialog::Rejected);
  };
  chooser.answers = {{file, 1}};
  action("FileUTDFMerge")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(asked);
  const std::map<int32_t, UtdfTimingFields> after = currentTimingByID();
  for (const auto& [id, b] : before) EXPECT_EQ(after.at(id).Offset, b.Offset) << "#" << id;
}

TEST_F(UtdfMainWindow, TableFileSetExportsAndImportsThroughItsDialog) {
  const std::map<int32_t, UtdfTimingFields> before = currentTimingByID();
  const QString base = dir.filePath(QStringLiteral("Net_"));
  int shown = 0;
  dialogAnswer = [&](QDialog& d) {
    auto* files = dynamic_cast<TUtdfFilesDlg*>(&d);
    if (!files) return int(QDialog::Rejected);
    ++shown;
    files->UseAutoSetFileNames->setChecked(true);
    files->FileEdit[3]->setText(base + QStringLiteral("Timing.CSV"));
    if (shown == 1)
      files->ExportBtn->click();
    else
      files->ImportBtn->click();
    files->accept();
    return int(QDialog::Accepted);
  };
  action("FileUTDFTransfer")->trigger();
  for (const char* kind : {"Timing", "Phasing", "Lanes", "Layout", "Volume"})
    EXPECT_TRUE(QFile::exists(base + QString::fromLatin1(kind) + QStringLiteral(".CSV"))) << kind;

  action("FileUTDFTransfer")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(shown, 2);
  const std::map<int32_t, UtdfTimingFields> after = currentTimingByID();
  for (const auto& [id, b] : before) {
    const auto it = after.find(id);
    ASSERT_NE(it, after.end()) << "intersection #" << id << ": " << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_NEAR(it->second.Cycle, b.Cycle, 1.0) << "#" << id;
  }
  // The names are kept for the next time.
  EXPECT_EQ(GetUTDFFileName(ReadUTDFFileConfiguration().LayoutTableFileName), base + QStringLiteral("Layout.CSV"));
}

// A file with both green sources asks for the splits source before the open
// document is cleared, once: Cancel keeps the document, a choice opens the file.
TEST_F(UtdfMainWindow, SplitsSourceIsAskedOnceBeforeFileOpenClearsTheDocument) {
  const QString file = saveAsUtdf(QStringLiteral("BothGreens.CSV"));
  QStringList out;
  for (const QString& l : linesOf(file)) {
    out << l;
    if (l.startsWith(QStringLiteral("MaxGreen,"))) out << QStringLiteral("ActGreen") + l.mid(8);
  }
  writeLines(file, out);
  QStringList captions;
  for (int k = 0; k < Diagrams().Count(); ++k) captions << Diagrams().At(k)->GetCaption();
  const QString documentName = Doc().DocumentFileName;
  int asked = 0;
  bool choose = false;
  dialogAnswer = [&](QDialog& d) {
    if (!dynamic_cast<TSplitsSourceDlg*>(&d)) return int(QDialog::Rejected);
    ++asked;
    if (!choose) return int(QDialog::Rejected);
    d.accept();
    return int(QDialog::Accepted);
  };
  Doc().DocumentSaved = true;
  chooser.answers = {{file, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(asked, 1);
  QStringList after;
  for (int k = 0; k < Diagrams().Count(); ++k) after << Diagrams().At(k)->GetCaption();
  EXPECT_EQ(after, captions) << "Cancel of the splits question cleared the open document";
  EXPECT_EQ(Doc().DocumentFileName, documentName);

  asked = 0;
  choose = true;
  Doc().DocumentSaved = true;
  chooser.answers = {{file, 1}};
  action("FileOpen")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Doc().DocumentFileName, file) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_GE(Diagrams().Count(), 1);
}

// The table set exported on a full disk: every table keeps its old bytes,
// and one message names the table that failed and the system's reason, not
// one message for each of the five.
TEST_F(UtdfMainWindow, TableFileSetOnAFullDiskSaysItOnce) {
  const QString base = dir.filePath(QStringLiteral("Full_"));
  const QStringList kinds = {QStringLiteral("Timing"), QStringLiteral("Phasing"), QStringLiteral("Lanes"),
                             QStringLiteral("Layout"), QStringLiteral("Volume")};
  for (const QString& kind : kinds) {
    QFile old(base + kind + QStringLiteral(".CSV"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old " + kind.toUtf8());
  }
  dialogAnswer = [&](QDialog& d) {
    auto* files = dynamic_cast<TUtdfFilesDlg*>(&d);
    if (!files) return int(QDialog::Accepted);  // overwrite: yes
    files->UseAutoSetFileNames->setChecked(true);
    files->FileEdit[3]->setText(base + QStringLiteral("Timing.CSV"));
    rec.asked.clear();
    {
      testsupport::FileSizeLimit limit(96);
      files->ExportBtn->click();
    }
    files->accept();
    return int(QDialog::Accepted);
  };
  rec.fallback = mrYesToAll;
  action("FileUTDFTransfer")->trigger();
  for (const QString& kind : kinds) {
    QFile now(base + kind + QStringLiteral(".CSV"));
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    EXPECT_EQ(now.readAll(), "old " + kind.toUtf8()) << kind.toStdString();
  }
  QStringList failures;
  for (const auto& a : rec.asked)
    if (a.text.contains(QStringLiteral("File too large"))) failures << a.text;
  EXPECT_EQ(failures.size(), 1) << failures.join(QStringLiteral("\n----\n")).toStdString();
  // The set stops at its first table that fails, and says that none of the
  // others was written either.
  if (!failures.isEmpty()) {
    EXPECT_TRUE(failures[0].contains(base + kinds[0] + QStringLiteral(".CSV"))) << failures[0].toStdString();
    EXPECT_TRUE(failures[0].contains(QStringLiteral("No UTDF file of the set was written")))
        << failures[0].toStdString();
  }
}
