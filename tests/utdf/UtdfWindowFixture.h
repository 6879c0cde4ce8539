#pragma once
// The real main window, offscreen on a copy of the sample, for the tests that
// take UTDF files through its commands: the UTDF state is emptied before the
// window starts and after it closes, messages are recorded, settings kept in
// memory and file dialogs answered from `chooser`. A test's SetUp calls this
// one, installs its dialog answers and then start().
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/ScrollableWarning.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"
#include "tests/shell/QueuedFileChooser.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/UTDFMergedDataForm.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace utdfwindow {

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetUtdfState();
    UtdfIntersections().Clear();
    SetFileChooser(&chooser);
  }
  // Check with ASSERT_NO_FATAL_FAILURE.
  void start() { ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form)); }
  void TearDown() override {
    startup.reset();
    // The program's hooks die with it; the window-free tests of this
    // program must not meet them.
    SetDiagramScales(nullptr);
    SetNetworkEditingHost(nullptr);
    TestDialogs().OffAny();
    SetFileChooser(nullptr);
    UtdfIntersections().Clear();
    ResetUtdfState();
    UtdfAvgLinkLength() = 0;
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetPreferences();
  }
  QAction* action(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  // The command, its file dialog answered with file and filter.
  void trigger(const char* command, const QString& file, int filter) {
    chooser.answers = {{file, filter}};
    action(command)->trigger();
    QApplication::processEvents();
  }
  // A list of warnings read as the user reads it (caption and lines) and
  // closed with OK.
  int readWarning(TScrollableWarning& warning) {
    shown +=
        warning.WarningLabel->text() + QLatin1Char('\n') + warning.Lines().join(QLatin1Char('\n')) + QLatin1Char('\n');
    warning.accept();
    return int(QDialog::Accepted);
  }
  // Warning lists are read and closed and the splits question takes its
  // default; any other dialog goes to `other` (rejected without one).
  void answerWarningsAndSplits() {
    answerWarningsAndSplits([](QDialog&) { return int(QDialog::Rejected); });
  }
  template <class F>
  void answerWarningsAndSplits(F other) {
    TestDialogs().OnAny([this, other](QDialog& d) {
      if (auto* warning = dynamic_cast<TScrollableWarning*>(&d)) return readWarning(*warning);
      if (dynamic_cast<TSplitsSourceDlg*>(&d)) {
        d.accept();
        return int(QDialog::Accepted);
      }
      return int(other(d));
    });
  }
  // A warning list as it opens on screen: its caption and lines, how far it
  // can scroll, the first line in view and how far it is scrolled.
  struct ShownWarning {
    int boxes = 0;
    QStringList lines;
    int scrollRange = 0, firstShown = -1, scrolled = -1;
  };
  // Warning lists are shown, taken into `seen` as they open and closed; the
  // splits question takes its default; any other dialog is rejected.
  void watchWarningsAsShown(ShownWarning& seen) {
    TestDialogs().OnAny([&seen](QDialog& d) {
      if (auto* warning = dynamic_cast<TScrollableWarning*>(&d)) {
        ++seen.boxes;
        d.show();
        QApplication::processEvents();
        QScrollBar* bar = warning->StringList->verticalScrollBar();
        seen.lines = QStringList{warning->WarningLabel->text()} + warning->Lines();
        seen.scrollRange = bar->maximum() - bar->minimum();
        seen.firstShown = warning->StringList->cursorForPosition(QPoint(2, 2)).blockNumber();
        seen.scrolled = bar->value() - bar->minimum();
        d.accept();
        return int(QDialog::Accepted);
      }
      if (dynamic_cast<TSplitsSourceDlg*>(&d)) {
        d.accept();
        return int(QDialog::Accepted);
      }
      return int(QDialog::Rejected);
    });
  }
  // What the user was told since the last call: questions, notices, warning
  // lists and the error store.
  QString said() {
    QString out;
    for (const auto* list : {&rec.asked, &rec.notified})
      for (const MessageRequest& m : *list) out += m.text + QLatin1Char('\n');
    out += shown + GetGlobalPlainErrorMsg();
    rec.asked.clear();
    rec.notified.clear();
    shown.clear();
    return out;
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  QueuedFileChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  QString shown;  // warning lists shown since the last said()
};

// The window started on the sample, warning lists read and the splits
// question answered; the sample is left without a question.
class StartedWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    answerWarningsAndSplits();
    ASSERT_NO_FATAL_FAILURE(start());
    Doc().DocumentSaved = true;
  }
};

// The started window as a user opens and saves a UTDF file.
class OpenAndSaveWindowTest : public StartedWindowTest {
 protected:
  // File > Open of the file, then File > Save; what was said on the way.
  QString openAndSave(const QString& file) {
    said();  // what came before is not this file's
    ResetGlobalErrorStore();
    trigger("FileOpen", file, 1);
    EXPECT_EQ(Doc().DocumentFileName.toStdString(), file.toStdString()) << GetGlobalPlainErrorMsg().toStdString();
    // Nothing was edited: closing now asks nothing.
    EXPECT_TRUE(Doc().DocumentSaved) << file.toStdString() << " is marked changed right after File Open";
    // The agency's file holds more than the document: overwrite it.
    rec.answers = {mrNo};
    action("FileSave")->trigger();
    QApplication::processEvents();
    rec.answers.clear();
    return said();
  }
  // File > Open of the diagram file dgm, with merge then File > Merge from
  // the UTDF file csv with every kind of data chosen, then File > Save; the
  // bytes saved. What the merge said goes to mergeSaid where given.
  QByteArray reopenAndSave(const QString& dgm, const QString& csv, bool merge, QString* mergeSaid = nullptr) {
    said();
    trigger("FileOpen", dgm, 1);
    EXPECT_EQ(Doc().DocumentFileName.toStdString(), dgm.toStdString()) << said().toStdString();
    if (merge) {
      int chosen = 0;
      answerWarningsAndSplits([&chosen](QDialog& d) {
        if (auto* f = dynamic_cast<TUTDFMergedDataForm*>(&d)) {
          ++chosen;
          f->accept();
          return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
      });
      trigger("FileUTDFMerge", csv, 1);
      answerWarningsAndSplits();
      EXPECT_EQ(chosen, 1);
      if (mergeSaid) *mergeSaid = said();
    }
    action("FileSave")->trigger();
    QApplication::processEvents();
    return testsupport::readFile(dgm);
  }
  // The open document saved as the diagram file dgm; that file reopened and
  // saved, then reopened, merged from its own UTDF export csv and saved: the
  // two saved files must be the same bytes.
  void expectMergeOfOwnExportChangesNoByte(const QString& dgm, const QString& csv) {
    trigger("FileSaveAs", dgm, kDiagramFileType);
    ASSERT_FALSE(testsupport::readFile(dgm).isEmpty()) << said().toStdString();
    const QByteArray plain = reopenAndSave(dgm, csv, false);
    ASSERT_FALSE(plain.isEmpty());
    EXPECT_TRUE(reopenAndSave(dgm, csv, true) == plain)
        << "File > Merge of the document's own export changed the saved file";
  }
};

// The UTDF 2.1 files dialog's kinds of file, in its screen order.
inline const char* const kSetScreenKinds[] = {"Layout", "Lanes", "Volume", "Timing", "Phasing"};

// The started window, the UTDF 2.1 files dialog answered by `setAnswer`
// where a test sets one.
class SetDialogWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    answerWarningsAndSplits([this](QDialog& d) {
      return setAnswer && dynamic_cast<TUtdfFilesDlg*>(&d) ? setAnswer(d) : int(QDialog::Rejected);
    });
    ASSERT_NO_FATAL_FAILURE(start());
    Doc().DocumentSaved = true;
  }
  // File > UTDF Transfer: the files of the set named by base typed (each
  // ending in extension), then one click in the dialog. Check with
  // ASSERT_NO_FATAL_FAILURE.
  void runSetDialog(const QString& base, QPushButton* TUtdfFilesDlg::*button,
                    const QString& extension = QStringLiteral(".CSV")) {
    int opened = 0;
    setAnswer = [&](QDialog& d) {
      auto& files = dynamic_cast<TUtdfFilesDlg&>(d);
      ++opened;
      files.UseAutoSetFileNames->setChecked(false);
      for (int k = 0; k < TUtdfFilesDlg::kKinds; ++k)
        files.FileEdit[k]->setText(base + QString::fromLatin1(kSetScreenKinds[k]) + extension);
      (files.*button)->click();
      files.accept();
      return int(QDialog::Accepted);
    };
    action("FileUTDFTransfer")->trigger();
    QApplication::processEvents();
    setAnswer = nullptr;
    ASSERT_EQ(opened, 1);
  }

  std::function<int(QDialog&)> setAnswer;
};

// Each artery of the document as the compass direction of its start and its
// intersection IDs in forward order (captions left out).
inline std::set<std::vector<int32_t>> arteries() {
  std::set<std::vector<int32_t>> out;
  for (int k = 0; k < Diagrams().Count(); ++k) {
    const TDiagramRoute* r = Diagrams().At(k);
    std::vector<int32_t> ids{int32_t(r->ArterialParameters.ArterialWide.OrientationOfRight)};
    for (IntersectionLink* p = r->FirstIntersect[0]; p; p = p->NextIntersect[DIRight])
      ids.push_back(p->IntersectionParameters->Static.IntersectionWide.IDNumber);
    out.insert(ids);
  }
  return out;
}

}  // namespace utdfwindow
