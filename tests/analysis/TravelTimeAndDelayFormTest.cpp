// The report window offscreen: its tabs and browsers, the list of open
// reports, the top browser following the main one sideways, Copy, Save (the
// saved file read back by a real browser, headless Chromium) and Print to
// PDF (its text read back with pdftotext).
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstring>

#include "analysis/windows/PositionMsgDlg.h"
#include "analysis/windows/ReportPrinting.h"
#include "analysis/windows/TravelTimeAndDelayForm.h"
#include "platform/MessageSink.h"
#include "tests/analysis/ReportPdfText.h"
#include "tests/analysis/TTandDReportFixture.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/PrintDialogAnswers.h"
#include "tests/common/TestSupport.h"
#include "triplog/TandDOptions.h"

namespace {

// A child process without the shard settings of this test program.
QProcessEnvironment reportWindowChildEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  return env;
}

// The rows of each table, in document order.
std::vector<int> reportWindowTableRows(const QString& html) {
  std::vector<int> rows;
  static const QRegularExpression table(QStringLiteral("<table\\b.*?</table>"),
                                        QRegularExpression::DotMatchesEverythingOption);
  auto it = table.globalMatch(html);
  while (it.hasNext()) rows.push_back(int(it.next().captured(0).count(QStringLiteral("<tr"))));
  return rows;
}

class TravelTimeAndDelayFormTest : public TTandDReportTest {
 protected:
  void TearDown() override {
    TestDialogs().Off<QFileDialog>();
    TestDialogs().Off<QPrintDialog>();
    TestDialogs().Off<TPositionMsgDlg>();
    TTandDReportTest::TearDown();
  }
  std::unique_ptr<TTravelTimeAndDelayForm> window() {
    addLog(TLBefore, "RL");
    addLog(TLAfter, "RL");
    auto w = std::make_unique<TTravelTimeAndDelayForm>(nullptr, chosen(), diagram);
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    return w;
  }
  QTemporaryDir dir;
};

// A PDF with the moment it was written blanked out.
QByteArray reportWindowPdfWithoutDate(const QString& file) {
  QByteArray pdf = testsupport::readFile(file);
  static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
  return QString::fromLatin1(pdf).replace(date, QStringLiteral("/CreationDate ()")).toLatin1();
}

// The report printed as each browser used to hold it: the page's HTML parsed
// into a browser of its own.
QByteArray reportWindowReferencePrint(const QString& html, const QString& docName, const QString& file) {
  QTextBrowser browser;
  browser.setLineWrapMode(QTextEdit::NoWrap);
  browser.setHtml(html);
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(docName);
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(file);
  QString error;
  EXPECT_TRUE(PrintOrWriteFile(
      printer, [&](QPagedPaintDevice& device) { PrintReportDocument(*browser.document(), device); }, &error))
      << error.toStdString();
  return reportWindowPdfWithoutDate(file);
}

// Stands in for the analysis with long run tables: rows of the trip log's
// own values, enough for a details page to be parsed in the background.
void reportWindowLongRuns(TTripLog& log, TDiagramRoute& d, std::array<QStringList, 2>& lines,
                          std::array<QStringList, 2>& cumulative) {
  reportTestRuns(log, d, lines, cumulative);
  const int trip = log.Header.Name.get().section(u' ', -1).toInt();
  for (int dir = 0; dir < 2; ++dir)
    if (!lines[size_t(dir)].isEmpty())
      for (int r = 0; r < 1500; ++r)
        lines[size_t(dir)] << QStringLiteral("\t<tr><td>to node %1 of trip %2</td><td nowrap=\"nowrap\">%3</td>"
                                             "<td nowrap=\"nowrap\">%4.%5</td></tr>")
                                  .arg(r)
                                  .arg(trip)
                                  .arg(r * 7 % 113 + trip)
                                  .arg(dir)
                                  .arg(r % 10);
}

}  // namespace

// Only the page shown is parsed when the window opens; each other page when
// it is first shown, once for both of its browsers.
TEST_F(TravelTimeAndDelayFormTest, APageIsParsedOnceWhenFirstShown) {
  auto w = window();
  EXPECT_TRUE(w->PageLoaded(RDSummary));
  for (int p = 1; p < kReportDocumentCount; ++p) EXPECT_FALSE(w->PageLoaded(p)) << p;
  w->PageControl->setCurrentIndex(RDRightDetails);
  EXPECT_TRUE(w->PageLoaded(RDRightDetails));
  EXPECT_FALSE(w->PageLoaded(RDLeftDetails));
  for (int p = 0; p < kReportDocumentCount; ++p) {
    QTextBrowser* main = w->Browser(p, 0);
    EXPECT_TRUE(w->PageLoaded(p)) << p;
    EXPECT_EQ(w->Browser(p, 1)->document(), main->document()) << p;
    EXPECT_TRUE(main->toPlainText().contains(QStringLiteral("Legend:"))) << p;
  }
  w->show();
  QApplication::processEvents();
  w.reset();  // the shared documents go with the window, once each
}

// What each page saves and prints, whichever page was shown before, is what
// the page's whole HTML printed from a browser of its own gives, byte for
// byte, for sets of trip logs of every type and direction.
TEST_F(TravelTimeAndDelayFormTest, EveryPageSavesAndPrintsAsItsWholeHtml) {
  struct Log {
    TTripLogType type;
    const char* directions;
  };
  const std::vector<std::vector<Log>> sets = {
      {{TLBefore, "R"}},
      {{TLNeither, "L"}, {TLAfter, "RL"}},
      {{TLBefore, "RL"}, {TLAfter, "RL"}, {TLBefore, "L"}, {TLNeither, "R"}, {TLAfter, "R"}},
  };
  for (size_t k = 0; k < sets.size(); ++k) {
    SCOPED_TRACE(k);
    logs.clear();
    diagram->VisibleTripLogs.clear();
    for (const Log& l : sets[k]) addLog(l.type, l.directions);
    TTravelTimeAndDelayForm w(nullptr, chosen(), diagram);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.resize(700, 500);
    w.show();
    QApplication::processEvents();
    const QString saved = dir.filePath(QStringLiteral("saved.htm"));
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    AnswerFileDialogs([&](QFileDialog&) { return saved; });
    AnswerPrintDialogsWithoutRange([&](QWidget*, QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(printed);
      return true;
    });
    // The last page first: the pages before it were never shown.
    for (int p = kReportDocumentCount - 1; p >= 0; --p) {
      SCOPED_TRACE(p);
      w.PageControl->setCurrentIndex(p);
      QApplication::processEvents();
      ASSERT_TRUE(w.SaveReport());
      EXPECT_EQ(testsupport::readFile(saved), w.Report().Document(p).toUtf8());
      ASSERT_TRUE(w.PrintReport());
      const QByteArray pdf = reportWindowPdfWithoutDate(printed);
      ASSERT_GT(pdf.size(), 1000);
      EXPECT_EQ(pdf, reportWindowReferencePrint(w.Report().Document(p), w.SaveFileName(),
                                                dir.filePath(QStringLiteral("reference.pdf"))));
    }
  }
}

// A page as large as the details of many trips is parsed on a thread of its
// own when its tab is first shown: the window goes on handling events, then
// shows what the page's whole HTML parsed in a browser of its own shows, row
// for row and value for value, for sets of trip logs. A command that needs
// the page meanwhile waits for it.
TEST_F(TravelTimeAndDelayFormTest, ALargePageIsParsedInTheBackgroundAndShownWhole) {
  static struct LongRuns : IReportTravelTimeRoutine {
    void ReportTravelTimeForDiagram(TTripLog& log, TDiagramRoute& d, std::array<QStringList, 2>& lines,
                                    std::array<QStringList, 2>& cumulative) override {
      reportWindowLongRuns(log, d, lines, cumulative);
    }
  } longRuns;
  SetReportTravelTimeRoutine(&longRuns);
  struct Log {
    TTripLogType type;
    const char* directions;
  };
  const std::vector<std::vector<Log>> sets = {
      {{TLBefore, "RL"}, {TLAfter, "RL"}},
      {{TLNeither, "RL"}, {TLAfter, "L"}, {TLBefore, "RL"}, {TLAfter, "R"}},
  };
  for (size_t k = 0; k < sets.size(); ++k) {
    SCOPED_TRACE(k);
    logs.clear();
    diagram->VisibleTripLogs.clear();
    for (const Log& l : sets[k]) addLog(l.type, l.directions);
    TTravelTimeAndDelayForm w(nullptr, chosen(), diagram);
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.resize(700, 500);
    w.show();
    QApplication::processEvents();
    for (int p : {int(RDRightDetails), int(RDLeftDetails)}) {
      SCOPED_TRACE(p);
      const QString html = w.Report().Document(p);
      ASSERT_GE(html.size(), kTTandDPageReadInBackgroundFrom);
      w.PageControl->setCurrentIndex(p);
      EXPECT_FALSE(w.PageLoaded(p));
      EXPECT_TRUE(w.PageBeingRead(p));
      if (p == RDRightDetails) {
        // Timers go on firing while the page is read.
        int ticks = 0;
        QTimer tick;
        tick.setInterval(2);
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start();
        QElapsedTimer clock;
        clock.start();
        while (!w.PageLoaded(p) && clock.elapsed() < 120000)
          QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        ASSERT_TRUE(w.PageLoaded(p));
        EXPECT_GT(ticks, 0);
      }
      QTextBrowser* main = w.Browser(p, 0);  // the left page: waits for it
      EXPECT_TRUE(w.PageLoaded(p));
      EXPECT_FALSE(w.PageBeingRead(p));
      EXPECT_EQ(w.Browser(p, 1)->document(), main->document());
      EXPECT_EQ(main->document()->thread(), QApplication::instance()->thread());
      EXPECT_EQ(main->document()->documentLayout()->thread(), QApplication::instance()->thread());
      QTextBrowser reference;
      ReadReportPage(*reference.document(), html);
      EXPECT_EQ(main->document()->toHtml(), reference.document()->toHtml());
      int driven = 0;
      for (const Log& l : sets[k]) driven += std::strchr(l.directions, p == RDRightDetails ? 'R' : 'L') ? 1 : 0;
      EXPECT_EQ(int(main->toPlainText().count(QStringLiteral("to node 1499 of trip "))), driven);
      const QString saved = dir.filePath(QStringLiteral("saved.htm"));
      AnswerFileDialogs([&](QFileDialog&) { return saved; });
      ASSERT_TRUE(w.SaveReport());
      EXPECT_EQ(testsupport::readFile(saved), html.toUtf8());
    }
    QApplication::processEvents();
  }
}

TEST_F(TravelTimeAndDelayFormTest, TabsBrowsersAndOpenReports) {
  auto w = window();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Travel Time & Delay Report for Main & 1st"));
  ASSERT_EQ(w->PageControl->count(), 5);
  EXPECT_EQ(w->PageControl->tabText(0), QStringLiteral("Cumulative Summary"));
  EXPECT_EQ(w->PageControl->tabText(1), QStringLiteral("Eastbound Summary"));
  EXPECT_EQ(w->PageControl->tabText(4), QStringLiteral("Westbound Details"));
  for (int p = 0; p < 5; ++p)
    for (int b = 0; b < 2; ++b)
      EXPECT_TRUE(
          w->Browser(p, b)->toPlainText().contains(QStringLiteral("Travel Time & Delay Report for Main & 1st")));
  EXPECT_TRUE(w->Browser(1, 0)->toPlainText().contains(QStringLiteral("Average Before (n=1)")));
  EXPECT_EQ(OpenTTandDReports().size(), 1u);
  EXPECT_EQ(OpenTTandDReports().front(), w.get());
  EXPECT_EQ(w->TopPanelHeights().size(), 6u);
  w.reset();
  EXPECT_TRUE(OpenTTandDReports().empty());
  for (IntersectionLink* n = diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
    EXPECT_FALSE(n->TripLogAccumulator);
}

TEST_F(TravelTimeAndDelayFormTest, TopBrowserFollowsSidewaysAndCopy) {
  auto w = window();
  w->resize(260, 500);
  w->show();
  w->PageControl->setCurrentIndex(3);
  QApplication::processEvents();
  QScrollBar* main = w->Browser(3, 0)->horizontalScrollBar();
  QScrollBar* top = w->Browser(3, 1)->horizontalScrollBar();
  ASSERT_GT(main->maximum(), 40) << "the details table is wider than the window";
  const int topVertical = w->Browser(3, 1)->verticalScrollBar()->value();
  main->setValue(40);
  EXPECT_EQ(top->value(), 40);
  EXPECT_EQ(w->Browser(3, 1)->verticalScrollBar()->value(), topVertical);

  QApplication::clipboard()->clear();
  w->EditCopyReport->trigger();
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QStringLiteral("Legend:")));
  EXPECT_FALSE(w->ActiveBrowser()->textCursor().hasSelection());
  QTextCursor c = w->ActiveBrowser()->textCursor();
  c.movePosition(QTextCursor::Start);
  c.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
  w->ActiveBrowser()->setTextCursor(c);
  w->CopyBtn->click();
  EXPECT_EQ(QApplication::clipboard()->text(), c.selectedText());
}

TEST_F(TravelTimeAndDelayFormTest, FormulaErrorIsShownAndTheWindowStands) {
  auto column = std::make_unique<TReportExpression>();
  column->ShortLabel = "Bad";
  column->Text = "(TT";
  column->ColumnOptions.BasicEnabled = 1;
  ReportExpressions().AddExpressionToList(std::move(column));
  QString shown;
  TestDialogs().On<TPositionMsgDlg>([&](TPositionMsgDlg& d) {
    shown = d.MsgLabel->text() + u'|' + d.LeftSideLabel->text() + d.RightSideLabel->text();
    return int(QDialog::Accepted);
  });
  auto w = window();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("|(TT")));
  EXPECT_EQ(OpenTTandDReports().size(), 1u);
  for (IntersectionLink* n = diagram->FirstIntersect[0]; n; n = n->NextIntersect[0])
    EXPECT_FALSE(n->TripLogAccumulator);
}

// An error while the formulas are evaluated says at which evaluation, in
// the position message dialog the user sees.
TEST_F(TravelTimeAndDelayFormTest, EvaluationErrorShowsThePointNumber) {
  auto column = std::make_unique<TReportExpression>();
  column->ShortLabel = "Late";
  column->Text = "Sqrt(1-Point#)";
  column->ColumnOptions.BasicEnabled = 1;
  ReportExpressions().AddExpressionToList(std::move(column));
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dlg) return;
    if (auto* msg = dlg->findChild<QLabel*>(QStringLiteral("MsgLabel"))) shown = msg->text();
    dlg->accept();
  });
  auto w = window();
  EXPECT_EQ(shown, QStringLiteral("Nonnegative expression expected.\nPoint #2"));
}

// On a full disk the saved and the printed report keep their old files, and
// the message names the file and the system's reason.
TEST_F(TravelTimeAndDelayFormTest, AFullDiskKeepsTheOldReportAndPrintFiles) {
  auto w = window();
  w->PageControl->setCurrentIndex(1);
  const QString file = dir.filePath(QStringLiteral("report.htm"));
  ASSERT_TRUE(testsupport::writeFile(file, "the old report"));
  AnswerFileDialogs([&](QFileDialog&) { return file; });
  RecordingMessageSink sink;
  ScopedMessageSink scope{&sink};
  bool saved = true;
  {
    testsupport::FileSizeLimit limit(64);
    saved = w->SaveReport();
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(testsupport::readFile(file), QByteArray("the old report"));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.contains(file) && sink.asked[0].text.contains(QStringLiteral("File too large")))
      << sink.asked[0].text.toStdString();

  // Printed to a file.
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  ASSERT_TRUE(testsupport::writeFile(pdf, "the old print"));
  AnswerPrintDialogsWithoutRange([&](QWidget*, QPrinter& printer) {
    printer.setOutputFileName(pdf);
    return true;
  });
  sink.asked.clear();
  {
    testsupport::FileSizeLimit limit(64);
    w->PrintReport();
  }
  EXPECT_EQ(testsupport::readFile(pdf), QByteArray("the old print"));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.contains(pdf) && sink.asked[0].text.contains(QStringLiteral("File too large")))
      << sink.asked[0].text.toStdString();
}

// The saved file as a user opens it: a real browser reads the title and
// every table with its rows.
TEST_F(TravelTimeAndDelayFormTest, SavedReportReadByARealBrowser) {
  auto w = window();
  w->PageControl->setCurrentIndex(1);
  QString suggested;
  const QString file = dir.filePath(QStringLiteral("report.htm"));
  AnswerFileDialogs([&](QFileDialog& d) {
    suggested = QFileInfo(d.selectedFiles().value(0)).fileName();
    return file;
  });
  ASSERT_TRUE(w->SaveReport());
  EXPECT_EQ(suggested, QStringLiteral("Travel Time & Delay Report for Main & 1st Eastbound Summary.htm"));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(saved.readAll());
  EXPECT_EQ(html, w->Report().Documents[RDRightSummary]);
  const std::vector<int> expected = reportWindowTableRows(html);
  ASSERT_EQ(expected.size(), 1u);
  ASSERT_GE(expected[0], 8);

  const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
  if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/setup.sh test installs it)";
  QTemporaryDir profile;
  QProcess browser;
  browser.setProcessEnvironment(reportWindowChildEnvironment());
  browser.start(chromium,
                {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                 QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                 QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                 QStringLiteral("--disable-sync"), QStringLiteral("--user-data-dir=") + profile.path(),
                 QStringLiteral("--dump-dom"), QUrl::fromLocalFile(file).toString()});
  ASSERT_TRUE(browser.waitForFinished(90000)) << "chromium did not finish";
  const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
  ASSERT_FALSE(dom.isEmpty()) << browser.readAllStandardError().toStdString();
  EXPECT_TRUE(dom.contains(QStringLiteral("<title>Travel Time &amp; Delay Report for Main &amp; 1st</title>")));
  EXPECT_EQ(reportWindowTableRows(dom), expected);
  EXPECT_TRUE(dom.contains(QStringLiteral("Average Before (n=1)")));
}

// Printing goes through the printer; as PDF it has pages with the title and
// every column of the report, the last one included, and the whole legend.
TEST_F(TravelTimeAndDelayFormTest, PrintedAsPdf) {
  // Every column shown, the options as they were afterwards.
  struct Restore {
    TTandDOptionsRecord saved = TTandDOptions().Record;
    ~Restore() { TTandDOptions().Record = saved; }
  } restore;
  std::fill(std::begin(TTandDOptions().Record.Columns), std::end(TTandDOptions().Record.Columns), uint8_t(1));
  auto w = window();
  w->PageControl->setCurrentIndex(1);
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  QPageLayout::Orientation orientation = QPageLayout::Portrait;
  AnswerPrintDialogsWithoutRange([&](QWidget*, QPrinter& printer) {
    orientation = printer.pageLayout().orientation();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  });
  ASSERT_TRUE(w->PrintReport());
  EXPECT_EQ(orientation, QPageLayout::Landscape);
  ASSERT_TRUE(QFile::exists(pdf));
  const std::optional<QString> text = reportPdfText(pdf);
  if (!text) GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh test installs poppler-utils)";
  EXPECT_TRUE(text->contains(QStringLiteral("Travel Time & Delay Report for Main & 1st"))) << text->toStdString();
  EXPECT_GE(text->count(u'\f'), 1);  // one form feed per page
  EXPECT_TRUE(text->contains(QStringLiteral("Legend:")));
  EXPECT_EQ(expectEveryColumnOnPaper(*w->ActiveBrowser()->document(), *text), 1) << text->toStdString();

  // On portrait paper too, by more bands of columns.
  AnswerPrintDialogsWithoutRange([&](QWidget*, QPrinter& printer) {
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  });
  ASSERT_TRUE(w->PrintReport());
  const std::optional<QString> portrait = reportPdfText(pdf);
  ASSERT_TRUE(portrait);
  EXPECT_EQ(expectEveryColumnOnPaper(*w->ActiveBrowser()->document(), *portrait), 1) << portrait->toStdString();
}
