// Jobs that let the event loop run while they work on the document (File >
// Print to a PDF file, Optimize > Optimize Offsets), started in the real
// main window on a document of many pages: while one runs, the user's
// File > New, Open and an edit (Edit > Undo) by key, the window's closing,
// and File > New, Close, Exit, Undo and an open reached from elsewhere
// neither change nor replace the document; the job ends with the document
// it started on and its whole result.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "common/EveryIntersection.h"
#include "common/MainWindowTestSetup.h"
#include "diagram/windows/ChooseDgmDlg.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/OptimizeForm.h"
#include "network/windows/VolumeRatiosForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/PrintCommands.h"
#include "shell/ProgressDlg.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/PrintDialogAnswers.h"

namespace {


class DocumentJobsMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetAppPrinter();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    // Many pages: each artery at a scale that spreads it over several.
    for (int d = 0; d < Diagrams().Count(); ++d) {
      Diagrams().At(d)->DiagramStatic.HScale = 40;
      Diagrams().At(d)->DgmState |= kDgmStateLayoutChanged;
    }
    // An edit to undo, so that Edit > Undo has something to change.
    Diagrams().At(1)->FlipOrientation(true);
    QApplication::processEvents();
    ASSERT_TRUE(action("EditUndo")->isEnabled());
  }
  void TearDown() override {
    TestDialogs().OffAny();
    TestDialogs().Off<QPrintDialog>();
    TestDialogs().Off<TChooseDgmDlg>();
    TestDialogs().Off<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>();
    ResetAppPrinter();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
  }
  QAction* action(const char* name) {
    form->CommandSet->UpdateActions();
    QAction* a = form->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_TRUE(a) << name;
    return a;
  }
  // What a user does while the job runs, each step followed by a look at
  // the document: the keys of New, Open, Close and Undo and the window's
  // close button, as the window system hands them to the main window; then
  // the same commands as another program or a menu reaches them.
  void interfere() {
    ++interfered;
    QWindow* window = form->windowHandle();
    ASSERT_TRUE(window);
    const int diagrams = Diagrams().Count();
    auto unchanged = [&](const char* what) {
      EXPECT_EQ(Diagrams().Count(), diagrams) << what;
      EXPECT_EQ(intersectionRecordBytes(), during) << what;
    };
    for (auto [key, what] : {std::pair{Qt::Key_N, "File > New"}, std::pair{Qt::Key_O, "File > Open"},
                             std::pair{Qt::Key_Z, "Edit > Undo"}}) {
      QTest::keyClick(window, key, Qt::ControlModifier);
      unchanged(what);
    }
    // The close button, as the desktop (or its session end) closes the window.
    form->close();
    unchanged("the close button");
    EXPECT_TRUE(form->isVisible()) << "the main window closed under the job";
    for (const char* name : {"FileNew", "FileClose", "FileExit", "EditUndo"}) {
      if (QAction* a = action(name)) a->trigger();
      unchanged(name);
    }
    EXPECT_FALSE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Other.Dgm"))));
    unchanged("a file opened from the desktop");
    EXPECT_TRUE(form->isVisible());
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  QByteArray during;
  int interfered = 0;
};

TEST_F(DocumentJobsMainWindow, PrintingKeepsTheDocumentItPrints) {
  TestDialogs().On<TChooseDgmDlg>([](TChooseDgmDlg& d) {
    d.SelectAllBtnClick();
    d.done(QDialog::Accepted);
    return int(QDialog::Accepted);
  });
  int pages = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) pages += Diagrams().At(d)->GetPageCount();
  ASSERT_GE(pages, 6);
  const int diagrams = Diagrams().Count();
  during = intersectionRecordBytes();
  const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setCopyCount(1);
    // At the first sheet's turn of the event loop.
    QTimer::singleShot(0, [this] {
      ASSERT_TRUE(TProgressDlg::Current());
      EXPECT_TRUE(TProgressDlg::Current()->isModal());
      interfere();
    });
    return true;
  });
  form->CommandSet->UpdateActions();
  action("FilePrint")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(interfered, 1);
  EXPECT_EQ(TProgressDlg::Current(), nullptr);
  EXPECT_EQ(Diagrams().Count(), diagrams);
  EXPECT_EQ(intersectionRecordBytes(), during);
  EXPECT_TRUE(QFile::exists(pdf));
  EXPECT_GT(QFileInfo(pdf).size(), 0);
  // Once the job is over the commands work again.
  EXPECT_TRUE(action("EditUndo")->isEnabled());
}

TEST_F(DocumentJobsMainWindow, TheOptimizerKeepsTheDocumentItOptimizes) {
  TestDialogs().On<TOptimizeForm, TVolumeRatiosForm, TChooseCycleLengthDlg>(
      [](QDialog&) { return int(QDialog::Accepted); });
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Accepted); });
  const int diagrams = Diagrams().Count();
  auto* watcher = new QTimer(form);
  QObject::connect(watcher, &QTimer::timeout, watcher, [this, watcher] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* p = qobject_cast<QProgressDialog*>(w);
          p && p->objectName() == QStringLiteral("OptimizerProgress") && p->isVisible()) {
        watcher->stop();
        during = intersectionRecordBytes();
        interfere();
        return;
      }
  });
  watcher->start(0);
  action("OptimizeOffsetsAction")->trigger();
  QApplication::processEvents();
  watcher->stop();
  EXPECT_EQ(interfered, 1) << "the run was over before the test could act in it";
  EXPECT_EQ(Diagrams().Count(), diagrams);
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
