// The report window's details pages on screen: the run and running-total
// tables of real drives shown as rows of a view, row for row and value for
// value what the page's HTML holds, for sets of trip logs; the contents
// links of the head above them lead to the tables.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTreeView>
#include <memory>
#include <vector>

#include "analysis/ReportExpression.h"
#include "analysis/windows/ReportPrinting.h"
#include "analysis/windows/TravelTimeAndDelayForm.h"
#include "tests/common/PrintDialogAnswers.h"
#include "tests/common/TestSupport.h"
#include "tests/tools/ScriptedDrive.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

namespace {

enum class Line { TripCaption, TableCaption, Header, Values, Heading };

struct ExpectedLine {
  Line kind;
  QStringList texts;
};

QString tablesTestPlain(const QString& html) {
  QString text = html;
  static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
  text.remove(tag);
  return text.contains(u'&') ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The lines of a details page's tables as its HTML writes them, from the
// first trip's caption on: trip captions, table captions, header rows,
// value rows and the running totals' heading, each with its plain texts.
std::vector<ExpectedLine> tablesTestLinesOf(const QString& html) {
  std::vector<ExpectedLine> lines;
  const qsizetype from = html.indexOf(QStringLiteral("<a name=\"TripLog"));
  if (from < 0) return lines;
  static const QRegularExpression part(
      QStringLiteral("<span class=\"MainCaption\">(.*?)</span>|<caption>(.*?)</caption>|<tr>(.*?)</tr>|"
                     "<h4>(.*?)</h4>"),
      QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression headerCell(QStringLiteral("<th>(.*?)</th>"));
  static const QRegularExpression valueCell(QStringLiteral("</td><td[^>]*>"));
  auto it = part.globalMatch(html, from);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    if (m.capturedLength(1) > 0) {
      lines.push_back({Line::TripCaption, {tablesTestPlain(m.captured(1))}});
    } else if (m.capturedLength(2) > 0) {
      lines.push_back({Line::TableCaption, {tablesTestPlain(m.captured(2))}});
    } else if (m.capturedLength(4) > 0) {
      lines.push_back({Line::Heading, {tablesTestPlain(m.captured(4))}});
    } else {
      const QString row = m.captured(3);
      QStringList cells;
      if (row.startsWith(QStringLiteral("<th>"))) {
        auto c = headerCell.globalMatch(row);
        while (c.hasNext()) cells << tablesTestPlain(c.next().captured(1));
        lines.push_back({Line::Header, cells});
      } else {
        QString inner = row;
        inner.remove(0, int(QStringLiteral("<td>").size()));
        inner.chop(int(QStringLiteral("</td>").size()));
        for (const QString& cell : inner.split(valueCell)) cells << tablesTestPlain(cell);
        lines.push_back({Line::Values, cells});
      }
    }
  }
  return lines;
}

// A PDF with the moment it was written blanked out.
QByteArray tablesTestPdf(const QString& file) {
  static const QRegularExpression date(QStringLiteral("/CreationDate \\(D:[^)]*\\)"));
  return QString::fromLatin1(testsupport::readFile(file)).replace(date, QStringLiteral("/CreationDate ()")).toLatin1();
}

struct TablesCase {
  const char* what;
  int trips;
  bool everyTripStops;  // else every other trip drives through without a stop
  bool markupInNames;   // "&" and "<" in the names of signals and trips
};

class TravelTimeAndDelayTables : public ::testing::TestWithParam<TablesCase> {
 protected:
  void SetUp() override {
    ReportExpressions().Clear();
    ResetTTandDOptions();
    std::fill(std::begin(TTandDOptions().Record.Columns), std::end(TTandDOptions().Record.Columns), uint8_t(1));
  }
  void TearDown() override {
    TripLogCollection().Clear();
    samplenet::ClearDocument();
    ReportExpressions().Clear();
    ResetTTandDOptions();
  }

  // Four signals 1,000 ft apart; each drive goes east and back west,
  // waiting at the second signal when it stops; one more trip stands far
  // off the artery and has no runs.
  std::vector<TTripLog*> drives(const TablesCase& c) {
    artery.Build(4, 1000, 30, c.markupInNames ? QStringLiteral("Main & <1st>") : QStringLiteral("Test Avenue"));
    if (c.markupInNames)
      for (size_t k = 0; k < artery.Nodes.size(); ++k)
        artery.Nodes[k]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
            QStringLiteral("Oak & <Elm> %1").arg(k + 1));
    std::vector<TTripLog*> logs;
    for (int k = 0; k <= c.trips; ++k) {
      std::vector<ScriptedPhase> phases;
      const double fps = 40 + k % 7;
      if (k == c.trips) {
        phases = {{60, 0, 5000, 0}};
      } else if (c.everyTripStops || k % 2 == 0) {
        phases = {{30, fps}, {15 + k % 10, 0, 0, 0}, {60, fps}, {1, 1, 0, 24 * kScriptedFoot}, {90, -fps}};
      } else {
        phases = {{90, fps}, {1, 1, 0, 24 * kScriptedFoot}, {90, -fps}};
      }
      std::unique_ptr<TTripLog> log = artery.MakeLog(ScriptedSchedule(-250 - 10 * (k % 5), phases));
      log->Header.Name.set(c.markupInNames ? QStringLiteral("Drive & <%1>").arg(k + 1)
                                           : QStringLiteral("Drive %1").arg(k + 1));
      log->Header.TripLogType = TTripLogType(k % 3);
      log->Header.StartTime = 46188.25 + double(k) / 96;
      log->UseForCalculation = true;
      logs.push_back(log.get());
      TripLogCollection().InsertLog(TripLogCollection().GetTripLogCount(), std::move(log));
    }
    return logs;
  }

  ScriptedArtery artery;
  QTemporaryDir dir;
};

// Each details page shows its tables in a view and not as a laid-out
// document: the view's rows are the HTML's lines in order, captions across
// the row, each header label and value in its column.
TEST_P(TravelTimeAndDelayTables, DetailsPagesShowTheRowsAndValuesOfTheirHtml) {
  const TablesCase c = GetParam();
  const std::vector<TTripLog*> logs = drives(c);
  TTravelTimeAndDelayForm w(nullptr, logs, artery.Route);
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.resize(900, 600);
  w.show();
  QApplication::processEvents();
  for (int p : {int(RDRightDetails), int(RDLeftDetails)}) {
    SCOPED_TRACE(p);
    w.PageControl->setCurrentIndex(p);
    QApplication::processEvents();
    ASSERT_TRUE(w.PageLoaded(p));
    auto* view = qobject_cast<QTreeView*>(w.ScreenTables(p));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->isVisible());
    const QAbstractItemModel* model = view->model();
    ASSERT_NE(model, nullptr);
    const std::vector<ExpectedLine> expected = tablesTestLinesOf(w.Report().Document(p));
    // Every trip drives both ways: a caption and a table per trip at least.
    ASSERT_GE(expected.size(), size_t(4 * c.trips));
    ASSERT_EQ(model->rowCount(), int(expected.size()));
    int valueRows = 0;
    for (int r = 0; r < model->rowCount(); ++r) {
      SCOPED_TRACE(r);
      const ExpectedLine& line = expected[size_t(r)];
      const bool across = line.kind != Line::Header && line.kind != Line::Values;
      EXPECT_EQ(view->isFirstColumnSpanned(r, QModelIndex()), across);
      if (across) {
        EXPECT_EQ(model->index(r, 0).data().toString().toStdString(), line.texts.value(0).toStdString());
        continue;
      }
      valueRows += line.kind == Line::Values;
      ASSERT_LE(line.texts.size(), model->columnCount());
      for (int col = 0; col < model->columnCount(); ++col)
        ASSERT_EQ(model->index(r, col).data().toString().toStdString(), line.texts.value(col).toStdString()) << col;
    }
    EXPECT_GE(valueRows, 3 * c.trips);  // three links a run
    if (c.markupInNames) {
      EXPECT_TRUE(model->index(0, 0).data().toString().startsWith(QStringLiteral("Neither-type Trip Log \"Drive & <1>\"")));
      EXPECT_TRUE(model->index(3, 0).data().toString().startsWith(
          QStringLiteral("to Oak & <Elm> %1").arg(p == RDRightDetails ? 2 : 3)));
    }

    // The head shows the legend and the contents; a trip's contents link
    // brings its tables into sight, the last trip's too.
    QTextBrowser* head = w.ScreenHead(p);
    ASSERT_NE(head, nullptr);
    EXPECT_TRUE(head->toPlainText().contains(QStringLiteral("Legend:")));
    EXPECT_TRUE(head->toPlainText().contains(QStringLiteral("Contents:")));
    EXPECT_FALSE(head->toPlainText().contains(QStringLiteral("Entered artery")));
    const int lastTrip = TripLogCollection().GetTripLogIndex(logs[size_t(c.trips - 1)]);
    int captionRow = -1;
    for (int r = 0; r < model->rowCount() && captionRow < 0; ++r)
      if (expected[size_t(r)].kind == Line::TripCaption &&
          expected[size_t(r)].texts.value(0).contains(logs[size_t(c.trips - 1)]->Header.Name.get() + u'"'))
        captionRow = r;
    ASSERT_GE(captionRow, 0);
    const QModelIndex caption = model->index(captionRow, 0);
    if (c.trips > 50) EXPECT_FALSE(view->viewport()->rect().intersects(view->visualRect(caption)));
    emit head->anchorClicked(QUrl(QStringLiteral("#TripLog%1").arg(lastTrip)));
    QApplication::processEvents();
    EXPECT_TRUE(view->viewport()->rect().contains(view->visualRect(caption).topLeft()));

    // Printed, the page is what its whole HTML in a browser of its own prints.
    if (c.trips > 5) continue;
    const QString printed = dir.filePath(QStringLiteral("printed.pdf"));
    AnswerPrintDialogsWithoutRange([&](QWidget*, QPrinter& printer) {
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(printed);
      return true;
    });
    ASSERT_TRUE(w.PrintReport());
    TestDialogs().Off<QPrintDialog>();
    QTextBrowser browser;
    browser.setLineWrapMode(QTextEdit::NoWrap);
    browser.setHtml(w.Report().Document(p));
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(w.SaveFileName());
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString reference = dir.filePath(QStringLiteral("reference.pdf"));
    printer.setOutputFileName(reference);
    ASSERT_TRUE(PrintOrWriteFile(
        printer, [&](QPagedPaintDevice& device) { PrintReportDocument(*browser.document(), device); }, nullptr));
    const QByteArray pdf = tablesTestPdf(printed);
    ASSERT_GT(pdf.size(), 1000);
    EXPECT_EQ(pdf, tablesTestPdf(reference));
  }
}

// Built for the window, a report holds no details page's HTML; written when
// asked for, each page is the whole build's, byte for byte, with notes and
// formula columns whose texts need escaping.
TEST_P(TravelTimeAndDelayTables, DeferredDetailsPagesAreTheWholeBuildsHtml) {
  const TablesCase c = GetParam();
  const std::vector<TTripLog*> logs = drives(c);
  if (c.markupInNames)
    for (TTripLog* log : logs) log->Notes = QByteArray("Notes & <b>\"quoted\"</b> 'too'");
  const TTandDReportOptions options = CurrentTTandDReportOptions();
  const TDateTime now = 46188.5;
  const TTandDReportResult whole = BuildTTandDReport(*artery.Route, logs, options, now);
  const TTandDReportResult deferred = BuildTTandDReport(*artery.Route, logs, options, now, true);
  ASSERT_TRUE(deferred.DetailsDeferred);
  EXPECT_FALSE(whole.DetailsDeferred);
  for (int p = 0; p < kReportDocumentCount; ++p) {
    SCOPED_TRACE(p);
    const bool details = p == RDRightDetails || p == RDLeftDetails;
    EXPECT_EQ(deferred.Documents[size_t(p)].isEmpty(), details);
    ASSERT_FALSE(whole.Documents[size_t(p)].isEmpty());
    EXPECT_EQ(deferred.Document(p).toStdString(), whole.Documents[size_t(p)].toStdString());
    EXPECT_EQ(whole.Document(p), whole.Documents[size_t(p)]);
  }
  EXPECT_EQ(deferred.ScreenHeads, whole.ScreenHeads);
  EXPECT_TRUE(whole.Documents[RDRightDetails].contains(QStringLiteral("Cumulative Reports")));
}

INSTANTIATE_TEST_SUITE_P(
    TripLogSets, TravelTimeAndDelayTables,
    ::testing::Values(TablesCase{"one trip", 1, true, false},
                      TablesCase{"several trips, some without a stop", 5, false, false},
                      TablesCase{"names with markup", 3, false, true}, TablesCase{"a hundred trips", 100, false, false}),
    [](const ::testing::TestParamInfo<TablesCase>& info) {
      return std::string(info.param.what).find("hundred") != std::string::npos ? std::string("HundredTrips")
             : std::string(info.param.what).find("markup") != std::string::npos ? std::string("MarkupInNames")
             : info.param.trips == 1                                             ? std::string("OneTrip")
                                                                                  : std::string("SeveralTrips");
    });

}  // namespace
