// Printing and the timings reports through the main window on the sample:
// File > Print to a PDF file with the progress box, Cancel in the box,
// the diagram chooser, View > Timings & Coordination Report and the Timing
// Plan Tables with their previews and exports, and Printer Setup.
#include <gtest/gtest.h>

#include "common/EveryIntersection.h"
#include "common/MainWindowTestSetup.h"

#include <sys/resource.h>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QAbstractTextDocumentLayout>
#include <QTreeWidget>
#include <cmath>
#include <set>

#include "network/Annotation.h"

#include "diagram/DiagramPrinting.h"
#include "diagram/Scales.h"
#include "diagram/windows/ChooseDgmDlg.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSReceiverEvents.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "network/windows/NetworkView.h"
#include "network/windows/SelIntersectsForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/PrintCommands.h"
#include "shell/ProgressDlg.h"
#include "shell/ReportPreviewForm.h"
#include "shell/TimingsTableIntersectsForm.h"
#include "tests/analysis/ReportPdfText.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/PrintDialogAnswers.h"
#include "tests/common/TestSupport.h"
#include "tests/shell/QueuedFileChooser.h"
#include "tests/shell/SaveFileDialogDriver.h"

namespace {

// A receiver in a download of a known number of records.
class DownloadingReceiver : public TGPSReceiver {
 public:
  // Connecting jumps straight to the downloading state, so a test needs no device to reach the
  // point where progress is shown.
  void Connect() override { SetStatus(GSDownloading); }
  void Disconnect() override { SetStatus(GSNotConnected); }
  bool DownloadRecordCounts(int& expected, int& received) const override {
    // The total is fixed at 10 and the test sets Received, so with Received at 4 the progress box
    // should stand at 4 of 10.
    expected = 10;
    received = Received;
    return true;
  }
  // Counts the calls instead of changing the status, so a test can tell one cancel from none or
  // from several.
  void EndDownload() override { ++Ended; }
  int Received = 0;
  int Ended = 0;
};

// Asks pdfinfo for the page count and reads the number behind "Pages:". A result of -1 means the
// count could not be had, either because the tool is absent or because its output has no such
// line, so callers check for a negative value before they compare.
int pdfPageCount(const QString& pdf) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
  if (tool.isEmpty()) return -1;
  QProcess p;
  p.start(tool, {pdf});
  p.waitForFinished(60000);
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
    if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
  return -1;
}


// Each test begins with the program's shared state reset, then calls StartOnSample to fill startup
// and form. Dialogs are answered by handlers the test registers beforehand, because they open
// inside the command being triggered and nobody is there to close them.
class PrintMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetAppPrinter();
  }
  // Undoes what a test may have left in process-wide state. The dialog handlers often hold
  // references to locals of the test body, which are gone by now, so none may stay registered for
  // the next test.
  void TearDown() override {
    // The previews are top-level windows that stay open after their command, so they are deleted
    // here while the program is still up. topLevelWidgets returns a list of its own, which
    // deleting a window does not disturb.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TReportPreviewForm*>(w)) delete preview;
    TestDialogs().Off<QPrintDialog>();
    TestDialogs().Off<QPageSetupDialog>();
    TestDialogs().Off<TChooseDgmDlg>();
    // exportChooser is a member of the fixture, so a pointer to it must not outlive the test.
    SetFileChooser(nullptr);
    TestDialogs().Off<TSelIntersectsForm>();
    ResetAppPrinter();
    // The program goes before the diagrams and the document are reset below, so its windows are
    // not left standing over data that has been taken away.
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // Runs a command as a menu click would. An ASSERT that fails here leaves only this helper, so
  // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void trigger(const char* name) {
    QAction* action = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_NE(action, nullptr) << name;
    // The enabled state is brought up to date first. Qt ignores trigger() on a disabled action, so
    // without the check below a disabled command would look like one that ran and did nothing.
    form->CommandSet->UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << name;
    action->trigger();
    // Delivers the events the command left queued, such as the first paint of a window it opened.
    QApplication::processEvents();
  }
  // The chooser ticks every diagram and accepts.
  void chooseAll() {
    TestDialogs().On<TChooseDgmDlg>([](TChooseDgmDlg& d) {
      d.SelectAllBtnClick();
      d.done(QDialog::Accepted);
      return int(QDialog::Accepted);
    });
  }
  // Finds the report previews among the top-level windows. Qt promises no order for that list, so
  // a test with two previews open has to tell them apart by pointer.
  std::vector<TReportPreviewForm*> previews() {
    std::vector<TReportPreviewForm*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* preview = dynamic_cast<TReportPreviewForm*>(w)) found.push_back(preview);
    return found;
  }

  // Members are destroyed in reverse order, so each scope object below goes before the store or
  // sink it points to. Keep settings ahead of settingsScope and rec ahead of sinkScope.
  QTemporaryDir dir;
  QueuedFileChooser exportChooser;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

TEST_F(PrintMainWindow, FilePrintToPdfShowsTheProgressAndCancelLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  chooseAll();
  // Every diagram is ticked by the chooser's handler, so the job should have as many sheets as all
  // the diagrams' pages together.
  int expectedPages = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) expectedPages += Diagrams().At(d)->GetPageCount();
  // Taken before printing and compared afterwards, so that paging a diagram for paper shows up as
  // a failure if it alters the records or the saved flag.
  const QByteArray before = intersectionRecordBytes();
  const bool savedBefore = DocumentContext::instance().DocumentSaved;

  const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
  // These start at -1, a value no check below accepts, so a handler or timer that did not run
  // fails the test.
  int shownMaximum = -1, dialogMax = -1, firstSheetPosition = -1;
  bool boxSeen = false;
  // The last argument is the highest page the dialog offers. Returning true stands for Print and
  // false for Cancel.
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int maxPage) {
    dialogMax = maxPage;
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setCopyCount(1);
    // Runs at the first sheet's turn of the event loop.
    QTimer::singleShot(0, [&] {
      // The timer is set before the job starts and fires when the job first lets events through.
      // If no box is up at that moment, the values stay at -1 and boxSeen stays false.
      if (TProgressDlg* box = TProgressDlg::Current()) {
        boxSeen = box->isVisible() && box->windowTitle() == QLatin1String("Printing Arterial Diagram(s)");
        shownMaximum = box->ProgressBar->maximum();
        firstSheetPosition = box->ProgressBar->value();
      }
    });
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  EXPECT_EQ(dialogMax, expectedPages);
  EXPECT_TRUE(boxSeen);
  // The bar counts finer steps than sheets, so its maximum has to lie above the page count.
  EXPECT_GT(shownMaximum, expectedPages);
  // The band and flow drawing advance the bar besides the sheet itself.
  EXPECT_GT(firstSheetPosition, 1);
  EXPECT_EQ(TProgressDlg::Current(), nullptr) << "the box is freed with the job";
  ASSERT_TRUE(QFile::exists(pdf));
  const int pages = pdfPageCount(pdf);
  // Without pdfinfo the count is -1 and only the file's existence is checked.
  if (pages >= 0) {
    EXPECT_EQ(pages, expectedPages);
  }
  EXPECT_EQ(intersectionRecordBytes(), before) << "printing pages the diagrams only on paper";
  EXPECT_EQ(DocumentContext::instance().DocumentSaved, savedBefore);

  // Cancel in the progress box stops the job and leaves no file.
  const QString cancelled = dir.filePath(QStringLiteral("cancelled.pdf"));
  // The click has to come from a timer: trigger() does not return until the job has ended, so a
  // click placed after it would be too late.
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(cancelled);
    printer.setPrintRange(QPrinter::AllPages);
    QTimer::singleShot(0, [] {
      if (TProgressDlg* box = TProgressDlg::Current()) box->CancelBtn->click();
    });
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  EXPECT_FALSE(QFile::exists(cancelled));
  // Looks for anything whose name begins like the target, so a partly written file with an added
  // suffix would be found too.
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("cancelled*")}, QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_EQ(intersectionRecordBytes(), before);

  // Cancelling the print dialog prints nothing.
  const QString never = dir.filePath(QStringLiteral("never.pdf"));
  // The file name is set before the refusal, so a job that ran all the same would leave a file
  // where the check looks.
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(never);
    return false;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  EXPECT_FALSE(QFile::exists(never));
}

TEST_F(PrintMainWindow, PageRangeOverTwoDiagrams) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  chooseAll();
  // Pages are numbered through from one diagram to the next. If the first diagram has 3 pages, its
  // last is page 3 and the second diagram's first is page 4, so the range 3 to 4 crosses the
  // border between them.
  const int first = Diagrams().At(0)->GetPageCount();
  const int second = Diagrams().At(1)->GetPageCount();
  const QString pdf = dir.filePath(QStringLiteral("range.pdf"));
  // From the first diagram's last page to the second's first.
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(first, first + 1);
    printer.setCopyCount(2);
    printer.setCollateCopies(true);
    return true;
  });
  // Page first + 1 exists only if the second diagram has a page at all.
  ASSERT_GE(second, 1);
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  const int pages = pdfPageCount(pdf);
  if (pages < 0) GTEST_SKIP() << "pdfinfo is not installed";
  EXPECT_EQ(pages, 4) << "two pages, two collated copies";
}

TEST_F(PrintMainWindow, ChooserPresetsTheFocusDiagramAndClearAllStops) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TDiagramRoute* focus = form->Views.GetFocusDiagram(true);
  ASSERT_NE(focus, nullptr);
  std::vector<bool> checks;
  bool printed = false;
  // The ticks are read before ClearAllBtnClick wipes them. The dialog is then accepted rather than
  // cancelled, so it is the empty choice, not a refusal, that has to stop the command.
  TestDialogs().On<TChooseDgmDlg>([&](TChooseDgmDlg& d) {
    for (int i = 0; i < d.IncludedDgmList->count(); ++i)
      checks.push_back(d.IncludedDgmList->item(i)->checkState() == Qt::Checked);
    d.ClearAllBtnClick();
    d.done(QDialog::Accepted);
    return int(QDialog::Accepted);
  });
  AnswerPrintDialogs([&](QWidget*, QPrinter&, int, int) {
    printed = true;
    return false;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  // Asserted before the loop because checks is indexed by diagram number. It is empty if the
  // chooser did not open.
  ASSERT_EQ(checks.size(), size_t(Diagrams().Count()));
  // Row i of the chooser stands for diagram i, and only the focus diagram's row may be ticked.
  for (int i = 0; i < Diagrams().Count(); ++i) EXPECT_EQ(checks[size_t(i)], Diagrams().At(i) == focus) << i;
  EXPECT_FALSE(printed) << "no diagram chosen: the command stops";
  // DgmState holds several flags, so the chosen bit is masked out. It must be clear on each
  // diagram after a command that stopped early.
  for (int i = 0; i < Diagrams().Count(); ++i) EXPECT_FALSE(Diagrams().At(i)->DgmState & kDgmStateChosen);
}

TEST_F(PrintMainWindow, TimingsReportPreviewAndExports) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  chooseAll();
  ASSERT_NO_FATAL_FAILURE(trigger("ViewReport"));
  std::vector<TReportPreviewForm*> shown = previews();
  ASSERT_EQ(shown.size(), 1u);
  TReportPreviewForm* preview = shown.front();
  EXPECT_EQ(preview->windowTitle(), QStringLiteral("Arterial Timings Diagram Report"));
  // The preview stays open beside the main window, which is why trigger() has returned and the
  // test can go on to press its buttons.
  EXPECT_FALSE(preview->isModal());
  // The number in the queued answer is 1 for all three files, so only the extension in the name
  // tells the export which format to write.
  for (const char* name : {"report.pdf", "report.csv", "report.html"}) {
    const QString out = dir.filePath(QString::fromLatin1(name));
    exportChooser.answers = {{out, 1}};
    SetFileChooser(&exportChooser);
    preview->ExportBtn->click();
    EXPECT_TRUE(QFile::exists(out)) << name;
  }
  // A file that cannot be opened gives an empty string, and the name checks below then fail
  // instead of passing unnoticed.
  const QString csv = [&] {
    QFile f(dir.filePath(QStringLiteral("report.csv")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }();
  const std::optional<QString> text = reportPdfText(dir.filePath(QStringLiteral("report.pdf")));
  // Follows each diagram's chain of intersections until the link is null, so every one has to
  // appear in the CSV. The PDF is searched as well when its text could be extracted.
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const QString name = n->IntersectionParameters->NameOfIntAndID();
      EXPECT_TRUE(csv.contains(name)) << name.toStdString();
      if (text) {
        EXPECT_TRUE(text->contains(name)) << name.toStdString();
      }
    }
  // A type the platform cannot write says so.
  exportChooser.answers = {{dir.filePath(QStringLiteral("report.xls")), 1}};
  SetFileChooser(&exportChooser);
  preview->ExportBtn->click();
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("report.xls"))));
  // back() on an empty vector is undefined, so the message must be known to exist before its text
  // is read.
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_TRUE(rec.asked.back().text.contains(QStringLiteral("cannot be written")));
}

// Exporting through the program's file dialog: a name typed without
// extension is written as the type chosen in the dialog.
TEST_F(PrintMainWindow, ReportExportWritesTheTypeChosenInTheDialog) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  chooseAll();
  ASSERT_NO_FATAL_FAILURE(trigger("ViewReport"));
  std::vector<TReportPreviewForm*> shown = previews();
  ASSERT_EQ(shown.size(), 1u);
  // With no chooser set, the export opens the program's own file dialog, which
  // SaveFileDialogDriver then operates.
  SetFileChooser(nullptr);
  struct Case {
    const char* filter;
    const char* written;
    const char* starts;
  };
  // The third value is what the file must begin with. CSV has no signature, and an empty prefix
  // matches any content, so that case rests on the size check. In the PNG prefix the hex escape
  // ends at P, which is no hex digit.
  for (const Case& c : {Case{"HTML file (*.html)", "report.html", "<html>"}, Case{"CSV file (*.csv)", "report.csv", ""},
                        Case{"PNG image (*.png)", "report.png", "\x89PNG"}}) {
    SCOPED_TRACE(c.filter);
    // A message from an earlier round must not count against this one.
    rec.asked.clear();
    SaveFileDialogDriver user{QString::fromLatin1(c.filter), dir.filePath(QStringLiteral("report"))};
    // Started before the click, because the dialog opens and is answered inside it. The returned
    // object is kept in a variable so that it lives until the round is over.
    const auto driving = user.start();
    shown.front()->ExportBtn->click();
    ASSERT_TRUE(user.answered);
    ASSERT_TRUE(user.asked.isEmpty()) << user.asked.toStdString();
    EXPECT_TRUE(rec.asked.empty()) << rec.asked.back().text.toStdString();
    const QByteArray bytes = testsupport::readFile(dir.filePath(QLatin1String(c.written)));
    EXPECT_GT(bytes.size(), 16);
    EXPECT_TRUE(bytes.startsWith(c.starts)) << bytes.left(40).toStdString();
  }
  // The name as typed, without an extension, must not have been written beside the three real
  // files.
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("report"))));
}

TEST_F(PrintMainWindow, TimingPlanTablesNeedAPlanAndShowTheirPreview) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  const int planBefore = DocumentContext::instance().currentTimingPlanIndex();
  // Starts as true, the value the test rejects, so a dialog that was not shown fails the check
  // after the command.
  bool okWithoutPlan = true;
  TestDialogs().On<TSelIntersectsForm>([&](TSelIntersectsForm& base) {
    // The handler is registered for the base form but the command opens the derived one. A cast to
    // a reference throws if another form turns up, so the test cannot go on with the wrong dialog.
    auto& f = dynamic_cast<TTimingsTableIntersectsForm&>(base);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Create Timing Plan Tables"));
    EXPECT_FALSE(f.ApplyBtn->isVisible());
    QTreeWidgetItem* root = f.NetworkCheckTreeView->topLevelItem(0);
    // The root of the network tree is ticked first, so that whether OK is enabled depends on the
    // plans alone. It must be off with no plan ticked and on again with all of them.
    root->setCheckState(0, Qt::Checked);
    for (int i = 0; i < f.TimingPlanCheckListBox->count(); ++i)
      f.TimingPlanCheckListBox->item(i)->setCheckState(Qt::Unchecked);
    okWithoutPlan = f.OKBtn->isEnabled();
    for (int i = 0; i < f.TimingPlanCheckListBox->count(); ++i)
      f.TimingPlanCheckListBox->item(i)->setCheckState(Qt::Checked);
    EXPECT_TRUE(f.OKBtn->isEnabled());
    f.done(QDialog::Accepted);
    return f.result();
  });
  ASSERT_NO_FATAL_FAILURE(trigger("ViewTimingPlanTableReportAction"));
  EXPECT_FALSE(okWithoutPlan);
  std::vector<TReportPreviewForm*> shown = previews();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.front()->windowTitle(), QStringLiteral("Timing Plan Tables with Signal Timings"));
  EXPECT_TRUE(shown.front()->Report().ToCsv().contains(QStringLiteral("PM Peak")));
  // The tables cover every ticked plan, and making them must leave the document on the plan it had
  // before.
  EXPECT_EQ(DocumentContext::instance().currentTimingPlanIndex(), planBefore);
}

TEST_F(PrintMainWindow, PrinterSetupPageSizeReachesTheCentringMargins) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  double w = 0, h = 0;
  PrinterPageInches(w, h);
  // Letter is 8.5 by 11 inches, so the width is the long side when the preferences ask for
  // landscape, which is orientation 1 here.
  const bool landscape = Preferences().LayoutParams.Orientation == 1;
  EXPECT_DOUBLE_EQ(w, landscape ? 11.0 : 8.5) << "no printer chosen: Letter";
  // Legal is 8.5 by 14 inches. Its width equals that of upright Letter, so the height of 14 is
  // what proves that the new size arrived.
  AnswerPageSetupDialogs([](QWidget*, QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::Legal));
    printer.setPageOrientation(QPageLayout::Portrait);
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrintSetup"));
  PrinterPageInches(w, h);
  EXPECT_NEAR(w, 8.5, 0.01);
  EXPECT_NEAR(h, 14.0, 0.01);
}

TEST_F(PrintMainWindow, NetworkViewPrintsItsImage) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_NO_FATAL_FAILURE(trigger("ViewNetwork"));
  auto* net = form->findChild<TNetworkView*>();
  ASSERT_NE(net, nullptr);
  // repaint() paints at once instead of queueing, so the view has drawn itself before the print
  // command needs it.
  net->PaintBox()->repaint();
  QApplication::processEvents();
  // The print command depends on which view is active. If the network view were not in front, the
  // test would be exercising the diagram path instead.
  ASSERT_EQ(dynamic_cast<TNetworkView*>(form->Views.GetActiveTopControl()), net);
  const QString pdf = dir.filePath(QStringLiteral("network.pdf"));
  bool chooserShown = false;
  // A chooser that did open would be noted and refused, so the test fails on the flag instead of
  // waiting for an answer.
  TestDialogs().On<TChooseDgmDlg>([&](TChooseDgmDlg&) {
    chooserShown = true;
    return int(QDialog::Rejected);
  });
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(pdf);
    printer.setCopyCount(2);
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  EXPECT_FALSE(chooserShown) << "the active network view prints itself";
  ASSERT_TRUE(QFile::exists(pdf));
  const int pages = pdfPageCount(pdf);
  if (pages >= 0) {
    EXPECT_EQ(pages, 2) << "one page per copy";
  }
}

// The print job (and the PDF's title) names the file as the file system
// spells it; in initial capitals it would name another file.
TEST_F(PrintMainWindow, PrintJobNamesTheFileAsSpelled) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  // The name is all lower case so that a spelling with initial capitals can be told from it. On a
  // file system that heeds case, the two are different files.
  const QString lower = dir.filePath(QStringLiteral("corridor plans.dgm"));
  ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("Sample.Dgm")), lower));
  ASSERT_TRUE(form->OpenDocumentFile(lower)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  chooseAll();
  const QString pdf = dir.filePath(QStringLiteral("job.pdf"));
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setCopyCount(1);
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  // The job name stays on the shared printer after the job, so it can be read here without any
  // outside tool. The PDF's own title is checked further down.
  EXPECT_TRUE(AppPrinter().docName().endsWith(QLatin1String(" - corridor plans.dgm")))
      << AppPrinter().docName().toStdString();
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
  if (tool.isEmpty()) GTEST_SKIP() << "pdfinfo is not installed";
  QProcess info;
  info.start(tool, {pdf});
  ASSERT_TRUE(info.waitForFinished(60000));
  const QString out = QString::fromUtf8(info.readAllStandardOutput());
  EXPECT_TRUE(out.contains(QLatin1String("corridor plans.dgm"))) << out.toStdString();
  EXPECT_FALSE(out.contains(QLatin1String("Corridor Plans"))) << out.toStdString();
}

// Printed to a file on a full disk: the diagrams, a report preview and the
// network view each keep the old file and say which file and why.
class PrintToAFullDisk : public PrintMainWindow {
 protected:
  void SetUp() override {
    // The base class goes first because it resets the printer and the program's state, which the
    // handler registered below builds on.
    PrintMainWindow::SetUp();
    AnswerPrintDialogs([this](QWidget*, QPrinter& printer, int, int) {
      printer.setOutputFileName(target);
      printer.setPrintRange(QPrinter::AllPages);
      return true;
    });
  }
  // Puts an old file in place, prints over it with the file size limited, and then expects the old
  // content, a message that names the file and the cause, and no temporary file left behind.
  void printOnAFullDisk(const QString& file, const std::function<void()>& print) {
    SCOPED_TRACE(file.toStdString());
    target = file;
    ASSERT_TRUE(testsupport::writeFile(file, "the old print"));
    rec.asked.clear();
    {
      // No file may grow past 64 bytes while this lives, which stands in for a full disk. The 13
      // bytes of the old print are written before it, and the block ends it before the checks, so
      // neither is affected.
      testsupport::FileSizeLimit limit(64);
      print();
    }
    EXPECT_EQ(testsupport::readFile(file), QByteArray("the old print"));
    ASSERT_FALSE(rec.asked.empty());
    const QString said = rec.asked.back().text;
    // "File too large" is the system's text for going over the size limit, so finding it shows
    // that the real cause reached the user.
    EXPECT_TRUE(said.contains(file) && said.contains(QStringLiteral("File too large"))) << said.toStdString();
    // The temporary files begin with a dot, so they are listed only with the Hidden flag.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".corvanta-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
  }
  QString target;
};

TEST_F(PrintToAFullDisk, DiagramsAndReportPreview) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  chooseAll();
  printOnAFullDisk(dir.filePath(QStringLiteral("diagrams.pdf")), [&] { trigger("FilePrint"); });
  ASSERT_NO_FATAL_FAILURE(trigger("ViewReport"));
  // front() in the next line needs a preview to be there.
  ASSERT_EQ(previews().size(), 1u);
  printOnAFullDisk(dir.filePath(QStringLiteral("report.pdf")), [&] { previews().front()->PrintBtn->click(); });
}

TEST_F(PrintToAFullDisk, NetworkView) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_NO_FATAL_FAILURE(trigger("ViewNetwork"));
  auto* net = form->findChild<TNetworkView*>();
  ASSERT_NE(net, nullptr);
  net->PaintBox()->repaint();
  QApplication::processEvents();
  ASSERT_EQ(dynamic_cast<TNetworkView*>(form->Views.GetActiveTopControl()), net);
  printOnAFullDisk(dir.filePath(QStringLiteral("network.pdf")), [&] { trigger("FilePrint"); });
}

TEST_F(PrintMainWindow, DownloadProgressFollowsTheReceiverAndCancelEndsIt) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  DownloadingReceiver receiver;
  receiver.Connect();
  IGPSReceiverEventHost& hooks = GPSReceiverEventHost();
  ASSERT_TRUE(GPSReceiverEventHostInstalled());
  // Two reports in a row must drive the same box, which ends at the later count of 4.
  for (int received : {1, 4}) {
    receiver.Received = received;
    hooks.ShowDownloadProgress(receiver);
  }
  TProgressDlg* box = TProgressDlg::Current();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), receiver.StatusString());
  EXPECT_EQ(box->ProgressBar->maximum(), 10);
  EXPECT_EQ(box->ProgressBar->value(), 4);
  box->CancelBtn->click();
  // The cancel must reach the receiver exactly once. This receiver only counts the call, so the
  // test itself then tells the host that the download is over, and the box must be gone after
  // that.
  EXPECT_EQ(receiver.Ended, 1);
  hooks.EndDownloadProgress();
  EXPECT_EQ(TProgressDlg::Current(), nullptr);
}

}  // namespace

namespace {

// Images a PDF holds (pdfimages -list) at least minWidth pixels wide; -1
// without the tool.
int pdfImageCount(const QString& pdf, int minWidth = 0) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfimages"));
  if (tool.isEmpty()) return -1;
  QProcess p;
  p.start(tool, {QStringLiteral("-list"), pdf});
  p.waitForFinished(60000);
  const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  int count = 0;
  for (qsizetype k = 2; k < lines.size(); ++k) {  // after two header lines; the fourth column is the width
    const QStringList cols = lines[k].simplified().split(QLatin1Char(' '));
    // A row such as "1 0 image 640 480" has its width in cols[3], so it counts for a minWidth of
    // 300 but not for one of 800. Shorter rows are passed over.
    if (cols.size() > 3 && cols[3].toInt() >= minWidth) ++count;
  }
  return count;
}

// The first page of a PDF at dpi (pdftoppm); null without the tool.
QImage pdfPageImage(const QString& pdf, int dpi, const QString& folder) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
  if (tool.isEmpty()) return QImage();
  QProcess p;
  // With -singlefile the tool adds no page number to the name, so the result is page.png whatever
  // the document's length.
  p.start(tool, {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                 QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), pdf,
                 folder + QStringLiteral("/page")});
  p.waitForFinished(60000);
  return QImage(folder + QStringLiteral("/page.png"));
}

// The highest resident memory of this process so far, in kilobytes on Linux. It does not fall when
// memory is freed, so a difference of two readings shows only growth beyond the earlier peak.
long peakResidentKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

// The timings report's pictures (the diagram with a note on it, the split
// bars) reach the PDF as lines and text: the PDF holds no picture of pixels
// as large as they are.
TEST_F(PrintMainWindow, ReportPicturesArePrintedAsVectorsWithSearchableText) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TDiagramRoute* route = Diagrams().At(0);
  const IntersectionLink* first = route->FirstIntersect[0];
  ASSERT_NE(first, nullptr);
  auto note = std::make_unique<TDiagramAnnotation>(first->IntersectionParameters->Static.IntersectionWide.Distance + 50,
                                                   40, route);
  // The box is measured in twips, 1440 to the inch, so the note is 3 inches wide and 1 inch high,
  // with room for its one line of text.
  note->AnnLocation.Width = 3 * 1440;
  note->AnnLocation.Height = 1440;
  note->SetRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 Bridge works ahead\\par}");
  // The route owns the note from here on. It has to be in the list before the report is made, or
  // the picture would be drawn without it.
  route->AnnotationList.push_back(std::move(note));
  chooseAll();
  ASSERT_NO_FATAL_FAILURE(trigger("ViewReport"));
  std::vector<TReportPreviewForm*> shown = previews();
  ASSERT_EQ(shown.size(), 1u);
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  exportChooser.answers = {{pdf, 1}};
  SetFileChooser(&exportChooser);
  shown.front()->ExportBtn->click();
  ASSERT_TRUE(QFile::exists(pdf));
  const std::optional<QString> text = reportPdfText(pdf);
  if (!text) GTEST_SKIP() << "pdftotext is not installed";
  // The note is drawn only inside the diagram's picture: found as text, the
  // picture reached the PDF as drawing, not pixels.
  // (A label of the diagram may come between its words in the extracted text.)
  EXPECT_TRUE(text->contains(QLatin1String("Bridge")) && text->contains(QLatin1String("works ahead")))
      << text->left(3000).toStdString();
  // The diagram's movement arrows and padlocks are small bitmaps of their
  // own; the diagram and the split bars are no pictures of pixels.
  const int images = pdfImageCount(pdf, 300);
  if (images >= 0) EXPECT_EQ(images, 0) << "pictures are drawn, not embedded as images";
}

// The network view at a zoom far above "To Fit" prints what the window
// shows, as vectors: the memory needed stays small, the page holds no image,
// and its labels are text, none of the part out of sight.
TEST_F(PrintMainWindow, NetworkViewAtHighZoomPrintsTheWindowAsVectors) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  ASSERT_NO_FATAL_FAILURE(trigger("ViewNetwork"));
  auto* net = form->findChild<TNetworkView*>();
  ASSERT_NE(net, nullptr);
  // Fitting to the window is switched off first, so that the factor set next decides the size.
  net->SetScaleToFit(false);
  net->SetScalingFactor(1200);
  QApplication::processEvents();
  net->PaintBox()->repaint();
  // The window is 1400 pixels wide, so a paint box of more than 4000 proves that most of the
  // network lies outside it.
  ASSERT_GT(net->PaintBox()->width(), 4000);
  // Scrolled to the first intersection.
  auto* scroll = qobject_cast<QScrollArea*>(net->PaintBox()->parentWidget()->parentWidget());
  // The paint box sits in the viewport and the viewport in the scroll area, hence the two parents.
  // Another nesting would give null here.
  ASSERT_NE(scroll, nullptr);
  {
    const auto& wide = Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide;
    const QPoint at = net->Geometry().FeetToPixels(wide.XNtwrk, wide.YNtwrk);
    // Puts the intersection in the middle of the viewport. The scroll bar clamps the value, so
    // near an edge of the network it ends up off centre but still in view.
    scroll->horizontalScrollBar()->setValue(at.x() - scroll->viewport()->width() / 2);
    scroll->verticalScrollBar()->setValue(at.y() - scroll->viewport()->height() / 2);
    QApplication::processEvents();
  }
  ASSERT_EQ(dynamic_cast<TNetworkView*>(form->Views.GetActiveTopControl()), net);
  // The intersections in sight and out of it.
  const QRect visible(-net->PaintBox()->pos(), net->PaintBox()->parentWidget()->size());
  QStringList inSight, outOfSight;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const auto& wide = n->IntersectionParameters->Static.IntersectionWide;
      const QPoint at = net->Geometry().FeetToPixels(wide.XNtwrk, wide.YNtwrk);
      // The view labels intersections by their numbers.
      const QString name = QStringLiteral("#%1").arg(wide.IDNumber);
      // Labels near the border may be cut or may reach into view, so those intersections are left
      // out of both lists. With x from 3000 to 4000 visible, one at 3500 is in sight, one at 2500
      // is out of it, and one at 2800 is not judged.
      if (visible.adjusted(100, 100, -100, -100).contains(at)) inSight << name;
      if (!visible.adjusted(-400, -400, 400, 400).contains(at)) outOfSight << name;
    }
  ASSERT_FALSE(inSight.isEmpty()) << "scroll so that an intersection is in sight";

  const QString pdf = dir.filePath(QStringLiteral("network.pdf"));
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(pdf);
    // At 1200 dpi a Letter page is 10200 by 13200 pixels, over 500 MB at four bytes each. A page
    // painted as one bitmap would therefore break the limit of 200 MB below.
    printer.setResolution(1200);
    return true;
  });
  const long before = peakResidentKb();
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  const long grownMb = (peakResidentKb() - before) / 1024;
  ASSERT_TRUE(QFile::exists(pdf));
  EXPECT_LT(grownMb, 200) << "peak memory grew by " << grownMb << " MB";
  const int images = pdfImageCount(pdf);
  if (images >= 0) EXPECT_EQ(images, 0);
  const std::optional<QString> text = reportPdfText(pdf);
  if (text) {
    // The labels are text on the page, those of the part out of sight are not.
    const QString flat = text->simplified();
    EXPECT_FALSE(flat.isEmpty());
    // Whole words are compared, because a plain search for #1 would also find #12.
    const QStringList words = flat.split(QLatin1Char(' '));
    for (const QString& name : outOfSight) EXPECT_FALSE(words.contains(name)) << name.toStdString();
    for (const QString& name : inSight) EXPECT_TRUE(words.contains(name)) << name.toStdString();
  }
  const QImage page = pdfPageImage(pdf, 50, dir.path());
  if (!page.isNull()) {
    std::set<QRgb> colours;
    // Every second pixel in each direction is enough here. An empty page would give a single
    // colour.
    for (int y = 0; y < page.height(); y += 2)
      for (int x = 0; x < page.width(); x += 2) colours.insert(page.pixel(x, y));
    EXPECT_GE(colours.size(), 3u) << "the page shows the network";
  }
}

namespace {

// The pages of a PDF the program wrote, by its page objects.
int pdfPageObjects(const QString& pdf) {
  QFile f(pdf);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QString text = QString::fromLatin1(f.readAll());
  // The lookahead turns away /Pages, the node that groups the pages, so "/Type /Page" counts and
  // "/Type /Pages" does not. Reading the file as Latin-1 gives one character per byte, so binary
  // streams cannot upset the search.
  return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
}

}  // namespace

// Pages 2 to 3 printed from one report preview: Print in another starts on
// all pages again, and printing as the dialog opens prints every page.
TEST_F(PrintMainWindow, ReportPrintStartsOnAllPagesAfterAnEarlierPageRange) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  QStringList notes;
  for (int i = 0; i < 30; ++i) notes << QStringLiteral("Note line %1").arg(i + 1);
  // Thirty lines of notes on each diagram make the report long enough to have pages both before
  // and after the range 2 to 3.
  for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->DiagramNotes = notes.join(QLatin1Char('\n'));
  chooseAll();
  ASSERT_NO_FATAL_FAILURE(trigger("ViewReport"));
  ASSERT_EQ(previews().size(), 1u);
  TReportPreviewForm* first = previews().front();
  const int pages = first->Report().PageCount();
  ASSERT_GE(pages, 4) << "the report crosses pages";

  const QString rangePdf = dir.filePath(QStringLiteral("pages2to3.pdf"));
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(rangePdf);
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    printer.setCopyCount(1);
    return true;
  });
  first->PrintBtn->click();
  QApplication::processEvents();
  ASSERT_EQ(pdfPageObjects(rangePdf), 2) << "the range printed";

  chooseAll();
  ASSERT_NO_FATAL_FAILURE(trigger("ViewReport"));
  TReportPreviewForm* second = nullptr;
  // The first preview is still open, so the new one is whichever is not first.
  for (TReportPreviewForm* p : previews())
    if (p != first) second = p;
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->Report().PageCount(), pages);
  const QString allPdf = dir.filePath(QStringLiteral("all.pdf"));
  // Selection is neither the expected value nor the range used earlier, so a handler that did not
  // run is told apart from both.
  QPrinter::PrintRange opened = QPrinter::Selection;
  int openedFrom = -1, openedTo = -1;
  // Reads the printer's settings before touching them, then sets nothing but the file name. What
  // is printed is therefore what the dialog would have offered on opening.
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    opened = printer.printRange();
    openedFrom = printer.fromPage();
    openedTo = printer.toPage();
    printer.setOutputFileName(allPdf);
    return true;
  });
  second->PrintBtn->click();
  QApplication::processEvents();
  EXPECT_EQ(int(opened), int(QPrinter::AllPages)) << "opened on pages " << openedFrom << " to " << openedTo;
  EXPECT_EQ(pdfPageObjects(allPdf), pages);
}

// A note on paper shows the lines the editor shows: its last line, whose
// letters stand whole in the box while the box cuts its descent (two lines
// at 16 pt italic in a box of its own text's height), is printed.
TEST_F(PrintMainWindow, PrintedNoteKeepsItsLastLine) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  TDiagramRoute* route = Diagrams().At(0);
  const IntersectionLink* first = route->FirstIntersect[0];
  ASSERT_NE(first, nullptr);
  auto owned = std::make_unique<TDiagramAnnotation>(first->IntersectionParameters->Static.IntersectionWide.Distance + 50,
                                                    40, route);
  // The list takes ownership in the next line, so a plain pointer is kept for changing the note
  // afterwards. It is good for as long as the route keeps the note.
  TDiagramAnnotation* note = owned.get();
  route->AnnotationList.push_back(std::move(owned));
  const QByteArray family = QApplication::font().family().toLatin1();
  // RTF gives font sizes in half points, so fs32 is 16 pt. Each \par ends a paragraph, which makes
  // Quarry a text block of its own.
  note->SetRtf("{\\rtf1\\ansi{\\fonttbl{\\f0 " + family + ";}}\\f0\\i\\fs32 Detour\\par Quarry\\par}");
  // The box ends half way down the second line's descent, in whole twips.
  QTextDocument& doc = note->Document();
  // The lines are measured at the width the note is laid out with. Another width could break them
  // elsewhere and put the cut in the wrong place.
  doc.setTextWidth(AnnotationLayoutWidth(note->AnnLocation.Width));
  const QTextBlock second = doc.begin().next();
  ASSERT_TRUE(second.isValid());
  // Called for its side effect: the document lays out text on demand, and asking for the block's
  // rectangle makes sure its lines exist before they are counted.
  doc.documentLayout()->blockBoundingRect(second);
  ASSERT_EQ(second.layout()->lineCount(), 1) << "the word fits the note's width";
  const QTextLine line = second.layout()->lineAt(0);
  const double top = second.layout()->position().y() + line.y();
  // With top 30, ascent 20 and descent 6, the baseline is at 50 and the line ends at 56, so the
  // cut falls at 53: the letters are whole above the baseline and half the descent is lost.
  const double cut = top + line.ascent() + line.descent() / 2;
  ASSERT_LT(cut, top + line.height());
  // Converts layout pixels to twips and rounds down. At 96 dpi, for example, a cut at 53 would
  // give 795 twips.
  note->AnnLocation.Height = int(std::floor(cut * 1440 / kAnnotationLayoutDpi));
  // Converts the height back to make sure the rounding did not move the edge above the baseline,
  // where the letters themselves would be cut.
  ASSERT_GT(note->AnnLocation.Height * kAnnotationLayoutDpi / 1440, top + line.ascent());

  chooseAll();
  const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setCopyCount(1);
    return true;
  });
  ASSERT_NO_FATAL_FAILURE(trigger("FilePrint"));
  ASSERT_TRUE(QFile::exists(pdf));
  const std::optional<QString> text = reportPdfText(pdf);
  if (!text) GTEST_SKIP() << "pdftotext is not installed";
  // The first line is checked too, so that a note missing altogether can be told from one that
  // lost only its last line.
  EXPECT_TRUE(text->contains(QLatin1String("Detour"))) << text->left(2000).toStdString();
  EXPECT_TRUE(text->contains(QLatin1String("Quarry"))) << "the note's last line is printed";
}
