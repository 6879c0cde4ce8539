// The travel time and delay report through the main window: the sample with
// recorded drives opened, "TT && D Report..." chosen, every trip checked in
// the dialog, the report read; its travel times, delays and stops per link
// are those of the simulated drives the trip logs were recorded from.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QClipboard>
#include <QScrollBar>
#include <QCheckBox>
#include <QComboBox>
#include <QStyleOptionComboBox>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QtCharts/QChart>
#include <QAction>
#include <QApplication>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>

#include "analysis/ReportQuantities.h"
#include "analysis/TripLogPlot.h"
#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotsForm.h"
#include "analysis/windows/TravelTimeAndDelayForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/analysis/ReportPdfText.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/PrintDialogAnswers.h"
#include "tests/tools/GpsDrive.h"
#include "tests/tools/ScriptedDrive.h"
#include "documents/FileDispatch.h"
#include "appbase/StreamRecords.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"

namespace {

// The sample's drives, as scripts/make-trip-sample.sh simulates them: start,
// timing plan (from 0), the speed on each link as a share of its band speed
// and the seconds the driver takes to move off after a green at each
// intersection.
struct TTandDSampleDrive {
  const char* start;
  int plan;
  std::vector<double> shares;
  std::vector<double> reaction;
};
const TTandDSampleDrive kTTandDSampleDrives[] = {
    {"2026-06-15T17:00:00Z", 1, {0.94, 1.06, 0.9, 1.03}, {1.5, 3, 2, 2.5}},
    {"2026-06-16T17:05:41Z", 1, {1.05, 0.92, 1.04, 0.97}, {3.5, 1, 3, 1.5}},
    {"2026-06-22T07:30:00Z", 0, {1.0, 0.95, 1.04, 0.97}, {2, 1.5, 3}},
    {"2026-06-23T07:35:17Z", 0, {0.9, 1.03, 0.92, 1.05}, {4, 2.5, 1}}};

// Per link of the first artery (into node k, k >= 1) of one simulated
// drive: seconds from passing node k - 1 to passing node k (a vehicle
// standing at a node passes it when it moves off), and whether it stood at
// red at node k.
struct TTandDSampleLink {
  double seconds = 0;
  bool stood = false;
};

std::vector<TTandDSampleLink> ttandDSampleLinks(const std::vector<DrivePoint>& points, const TDiagramRoute& route) {
  std::vector<double> at{0};  // feet along the artery
  for (const IntersectionLink* n = route.FirstIntersect[0]->NextIntersect[0]; n; n = n->NextIntersect[0])
    at.push_back(at.back() + n->IntersectionParameters->Static.IntersectionWide.Distance);
  double n = 0, m = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(points.front().latitude, n, m);
  const double feetPerRadian = n * std::cos(points.front().latitude) / 0.3048;
  std::vector<double> x, t;
  for (const DrivePoint& p : points) {
    x.push_back((p.longitude - points.front().longitude) * feetPerRadian);
    t.push_back(double(points.front().utc.msecsTo(p.utc)) / 1000);
  }
  std::vector<double> pass(at.size(), 0);
  std::vector<bool> stood(at.size(), false);
  for (size_t k = 0; k < at.size(); ++k) {
    for (size_t i = 0; i + 1 < x.size(); ++i) {
      if (std::fabs(x[i] - at[k]) < 0.01 && std::fabs(x[i + 1] - at[k]) < 0.01) stood[k] = true;
      if (x[i + 1] > at[k] + 0.01) {
        pass[k] = t[i] + std::clamp((at[k] - x[i]) / (x[i + 1] - x[i]), 0.0, 1.0) * (t[i + 1] - t[i]);
        break;
      }
    }
  }
  std::vector<TTandDSampleLink> links;
  for (size_t k = 1; k < at.size(); ++k) links.push_back({pass[k] - pass[k - 1], stood[k]});
  return links;
}

class TTandDReportMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetTTandDOptions();
  }
  void TearDown() override {
    for (TTravelTimeAndDelayForm* r : std::vector<TTravelTimeAndDelayForm*>(OpenTTandDReports())) delete r;
    TripLogCollection().Clear();
    startup.reset();
    TestDialogs().OffAny();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetTTandDOptions();
  }

  // The route's diagram window (null when it has none), brought to the
  // front and made the active one.
  TDiagramForm* activateDiagram(TDiagramRoute* route) {
    TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
    if (!window) return nullptr;
    form->BringToFore(window);
    window->FormActivate();
    QApplication::processEvents();
    return window;
  }

  // The report's selection dialog, when it shows, answered with every run.
  static void selectEveryRun() {
    TestDialogs().OnAny([](QDialog& d) {
      auto* dialog = dynamic_cast<TTripTravelTimeAndDelayForm*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      dialog->CheckAllBtn->click();
      dialog->OKBtn->click();
      return dialog->result();
    });
  }

  // An eight-signal corridor opened from its file, with two drives east
  // recorded from the fourth signal on (and, when asked, one west over the
  // whole corridor); its diagram in front.
  void openCorridorDrivenFromTheFourthSignal(bool alsoWestWhole = false) {
    ScriptedArtery artery;
    artery.Build(8, 1000, 30, QStringLiteral("Corridor Avenue"));
    const QString file = dir.filePath(QStringLiteral("Corridor.Dgm"));
    {
      TMemoryStream stream;
      SaveDiagramInStream(nullptr, stream);
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_EQ(f.write(stream.Memory()), stream.Memory().size());
    }
    samplenet::ClearDocument();
    ASSERT_NO_FATAL_FAILURE(StartEmpty(dir, QSize(1400, 900), startup, form));
    ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
    ASSERT_EQ(Diagrams().Count(), 1);
    TDiagramRoute* route = Diagrams().At(0);
    // Two drives east at 44 ft/s, from 200 ft before the fourth signal past the last.
    for (int k = 0; k < 2; ++k) {
      std::unique_ptr<TTripLog> log = artery.MakeLog(ScriptedSchedule(2800, {{125, 44}}));
      log->Header.Name.set(QStringLiteral("From the fourth %1").arg(k + 1));
      log->Header.StartTime += k;
      log->Initialize(false);
      TripLogCollection().InsertLog(TripLogCollection().GetTripLogCount(), std::move(log), true);
    }
    if (alsoWestWhole) {
      // From 200 ft past the last signal, west past the first.
      std::unique_ptr<TTripLog> log = artery.MakeLog(ScriptedSchedule(7200, {{170, -44}}));
      log->Header.Name.set(QStringLiteral("West whole"));
      log->Header.StartTime += 2;
      log->Initialize(false);
      TripLogCollection().InsertLog(TripLogCollection().GetTripLogCount(), std::move(log), true);
    }
    TDiagramForm* window = activateDiagram(route);
    ASSERT_NE(window, nullptr);
    // The trip logs sorted onto the diagram, as its drawing sorts them.
    for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i)
      TripLogCollection().GetTripLog(i)->ClassifyVisibilityOnDiagram(route);
    form->EnableDiagramButtons();
    form->CommandSet->UpdateActions();
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

// The cells of the statistic row of a type at a node of a summary page.
QStringList ttandDSampleRow(const QString& page, const QString& node, const QString& label) {
  const int block = int(page.indexOf(QStringLiteral("<p class=\"rptsect\">to ") + XmlEscaped(node)));
  if (block < 0) return {};
  const int row = int(page.indexOf(QStringLiteral(">") + label, block));
  const int end = int(page.indexOf(QStringLiteral("</tr>"), row));
  if (row < 0 || end < 0) return {};
  QStringList cells = page.mid(row, end - row).split(QStringLiteral("</td><td nowrap=\"nowrap\">"));
  cells.removeFirst();
  if (!cells.isEmpty()) cells.last().remove(QStringLiteral("</td>"));
  return cells;
}

}  // namespace

TEST_F(TTandDReportMainWindow, SampleDrivesReportedPerLink) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);

  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = activateDiagram(route);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(form->Views.GetFocusDiagram(true), route);
  form->CommandSet->UpdateActions();
  QAction* command = form->findChild<QAction*>(QStringLiteral("ViewTTandDReport"));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), QStringLiteral("TT && D Report..."));
  ASSERT_TRUE(command->isEnabled());

  int offered = -1;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* dialog = dynamic_cast<TTripTravelTimeAndDelayForm*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    offered = dialog->TripLogList->topLevelItemCount();
    dialog->EditUncheckAll->trigger();
    dialog->CheckAllBtn->click();
    dialog->OKBtn->click();
    return dialog->result();
  });
  command->trigger();
  ASSERT_EQ(offered, 4);
  ASSERT_EQ(OpenTTandDReports().size(), 1u);
  TTravelTimeAndDelayForm* report = OpenTTandDReports().front();
  EXPECT_NE(form->dockWidgetArea(report), Qt::NoDockWidgetArea);
  EXPECT_TRUE(form->tabifiedDockWidgets(window).contains(report));
  EXPECT_EQ(route->FirstAnalysisIntersect[0], route->FirstIntersect[0]);

  const QString& east = report->Report().Documents[RDRightSummary];
  EXPECT_TRUE(east.contains(QStringLiteral("2 Before-type runs,"))) << east.toStdString();
  EXPECT_TRUE(east.contains(QStringLiteral("2 After-type runs, 1 of unverifiable origin")));
  EXPECT_FALSE(east.contains(QStringLiteral("Before-type runs, 1 of unverifiable")));

  // The drives as simulated, link by link.
  std::vector<std::vector<TTandDSampleLink>> drives;
  for (const TTandDSampleDrive& d : kTTandDSampleDrives) {
    DriveOptions options;
    options.start = QDateTime::fromString(QString::fromLatin1(d.start), Qt::ISODate).toUTC();
    options.speedShares = d.shares;
    options.reactionSeconds = d.reaction;
    drives.push_back(ttandDSampleLinks(SimulateDrive(*route, d.plan, options), *route));
  }
  // The shown columns of a direction summary, in order: TT, Delay, Stops.
  const TTandDReportOptions options = CurrentTTandDReportOptions();
  std::vector<int> shown;
  for (int c = kTextColumnCount; c < kReportColumnCount; ++c)
    if (options.Columns[size_t(c)]) shown.push_back(c);
  auto cellOf = [&](const QStringList& cells, int column) {
    const auto it = std::find(shown.begin(), shown.end(), column);
    return it == shown.end() || int(it - shown.begin()) >= cells.size() ? QString() : cells[int(it - shown.begin())];
  };
  const int tt = kTextColumnCount + 3, delay = kTextColumnCount + 10, stops = kTextColumnCount + 53;
  int k = 0;
  for (IntersectionLink* n = route->FirstIntersect[0]->NextIntersect[0]; n; n = n->NextIntersect[0], ++k) {
    const QString name = n->IntersectionParameters->NameOfIntAndID();
    const double design = DownstreamLinkTravelTimeSeconds(route, n->NextIntersect[1], 0, scDesignSpeed);
    for (int type = 0; type < 2; ++type) {
      const QString label =
          type == 0 ? QStringLiteral("Average Before (n=2) ") : QStringLiteral("Average After (n=2) ");
      const QStringList cells = ttandDSampleRow(east, name, label);
      ASSERT_FALSE(cells.isEmpty()) << name.toStdString() << " " << label.toStdString();
      const TTandDSampleLink& a = drives[size_t(2 * type)][size_t(k)];
      const TTandDSampleLink& b = drives[size_t(2 * type + 1)][size_t(k)];
      const double expectedTT = (a.seconds + b.seconds) / 2;
      const double expectedStops = ((a.stood ? 1 : 0) + (b.stood ? 1 : 0)) / 2.0;
      EXPECT_NEAR(cellOf(cells, tt).toDouble(), expectedTT, 1.01) << name.toStdString() << " " << type;
      EXPECT_NEAR(cellOf(cells, delay).toDouble(), expectedTT - design, 1.51) << name.toStdString() << " " << type;
      EXPECT_NEAR(cellOf(cells, stops).toDouble(), expectedStops, 0.051) << name.toStdString() << " " << type;
      // The two drives of a type differ, as real drives do: so does the
      // spread of their travel times (the sample standard deviation).
      ASSERT_GT(std::fabs(a.seconds - b.seconds), 1.0) << name.toStdString() << " " << type;
      const QString deviationLabel =
          type == 0 ? QStringLiteral("Std Dev Before (n=2) ") : QStringLiteral("Std Dev After (n=2) ");
      const QStringList deviation = ttandDSampleRow(east, name, deviationLabel);
      ASSERT_FALSE(deviation.isEmpty()) << name.toStdString() << " " << type;
      EXPECT_GT(cellOf(deviation, tt).toDouble(), 0.5) << name.toStdString() << " " << type;
      EXPECT_NEAR(cellOf(deviation, tt).toDouble(), std::fabs(a.seconds - b.seconds) / std::sqrt(2.0), 1.51)
          << name.toStdString() << " " << type;
    }
  }
  EXPECT_GT(k, 2);

  // A point on a crossing's starting index belongs to the link that begins
  // there: that crossing is its downstream intersection.
  TTripLog* drive = TripLogCollection().GetTripLog(0);
  const TIntersectionCrossingList crossings = drive->CalculateIntersectionsEnRoute(route);
  ASSERT_GE(crossings.size(), 3u);
  IntersectionLink* downstream = nullptr;
  IntersectionLink* upstream = nullptr;
  drive->GetIntersectionsStraddlingPoint(route, crossings[1].StartingIndex, downstream, upstream);
  EXPECT_EQ(downstream, crossings[1].Intersection);
  EXPECT_EQ(upstream, crossings[0].Intersection);
  drive->GetIntersectionsStraddlingPoint(route, crossings[1].StartingIndex + 1, downstream, upstream);
  EXPECT_EQ(downstream, crossings[2].Intersection);
  EXPECT_EQ(upstream, crossings[1].Intersection);
  drive->GetIntersectionsStraddlingPoint(nullptr, 0, downstream, upstream);
  EXPECT_EQ(downstream, nullptr);
  EXPECT_EQ(upstream, nullptr);

  // Printed as PDF, the summary and the run-by-run details keep every column
  // (the details have some seventy) and the legend.
  const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
  AnswerPrintDialogsWithoutRange([&](QWidget*, QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  });
  for (int page : {int(RDRightSummary), int(RDRightDetails)}) {
    SCOPED_TRACE(page);
    report->PageControl->setCurrentIndex(page);
    ASSERT_TRUE(report->PrintReport());
    const std::optional<QString> text = reportPdfText(pdf);
    if (!text) GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh test installs poppler-utils)";
    EXPECT_TRUE(text->contains(QStringLiteral("Legend:")));
    EXPECT_GE(expectEveryColumnOnPaper(*report->ActiveBrowser()->document(), *text), 1);
  }
  TestDialogs().Off<QPrintDialog>();
}

// The selection dialog shows its subsection choice whole: the check box's
// text is not cut by the boxes beside it, and the From and To boxes show
// the longest intersection name whole (not "Lakeshore Blvd &").
TEST_F(TTandDReportMainWindow, SelectionDialogShowsTheSubsectionChoiceWhole) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = activateDiagram(route);
  ASSERT_NE(window, nullptr);
  form->CommandSet->UpdateActions();
  QAction* command = form->findChild<QAction*>(QStringLiteral("ViewTTandDReport"));
  ASSERT_TRUE(command && command->isEnabled());
  int needed = 0, given = 0;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* dialog = dynamic_cast<TTripTravelTimeAndDelayForm*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    dialog->show();
    QApplication::processEvents();
    QCheckBox* box = dialog->OverrideFirstAnalysisIntersect;
    needed = box->sizeHint().width();
    given = box->width();
    for (QComboBox* names : {dialog->FromIntersect, dialog->ToIntersect}) {
      QString longest;
      for (int i = 0; i < names->count(); ++i)
        if (names->itemText(i).size() > longest.size()) longest = names->itemText(i);
      QStyleOptionComboBox option;
      option.initFrom(names);
      option.editable = names->isEditable();
      option.frame = names->hasFrame();
      option.currentText = longest;
      const QRect field =
          names->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, names);
      EXPECT_GE(field.width(), names->fontMetrics().horizontalAdvance(longest))
          << names->objectName().toStdString() << ": \"" << longest.toStdString() << "\" is cut";
    }
    return int(QDialog::Rejected);
  });
  command->trigger();
  TestDialogs().OffAny();
  EXPECT_GT(needed, 0);
  EXPECT_GE(given, needed) << "the label \"Analyze a subsection of the artery\" is cut";
}

// An eight-signal corridor whose drives were recorded from the fourth
// signal on: Plots from Trip Logs and the report's summaries take only runs
// that start at the section's first signal, so they hold none; the empty
// plot and the Cumulative and Eastbound Summary pages say why and name the
// signal the runs start at, while Details lists the runs.
TEST_F(TTandDReportMainWindow, RunsStartingMidCorridorAreNamedWhereThePlotAndSummariesAreEmpty) {
  ASSERT_NO_FATAL_FAILURE(openCorridorDrivenFromTheFourthSignal());
  TDiagramRoute* route = Diagrams().At(0);
  form->EnableDiagramButtons();
  form->CommandSet->UpdateActions();
  const QString first = route->FirstIntersect[0]->IntersectionParameters->NameOfIntAndID();
  const QString fourth =
      route->FirstIntersect[0]->NextIntersect[0]->NextIntersect[0]->NextIntersect[0]->IntersectionParameters->NameOfIntAndID();
  ASSERT_EQ(fourth, QStringLiteral("Signal 4 (#14)"));
  const QString why = QStringLiteral("No Eastbound run starts at %1, the first intersection of the section: ").arg(first);
  const QString where = QStringLiteral("The Eastbound runs start at %1: choose the section from there").arg(fourth);

  // Plots from Trip Logs: one plot, no run in it, and the plot says why.
  QAction* plots = form->findChild<QAction*>(QStringLiteral("ViewPlots"));
  ASSERT_NE(plots, nullptr);
  ASSERT_TRUE(plots->isEnabled());
  int offered = -1;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* dialog = dynamic_cast<TTripTripPlotsForm*>(&d);
    if (!dialog) return int(QDialog::Rejected);
    offered = dialog->TripLogList->topLevelItemCount();
    dialog->CheckAllBtn->click();
    dialog->OKBtn->click();
    return dialog->result();
  });
  plots->trigger();
  QApplication::processEvents();
  TestDialogs().OffAny();
  ASSERT_EQ(offered, 2);
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  EXPECT_TRUE(plot->Model().SeriesList.empty());
  // The note over the plot area, in the chart that is shown, printed and copied.
  const QGraphicsTextItem* note = nullptr;
  for (QGraphicsItem* item : plot->Chart()->scene()->items())
    if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->objectName() == QLatin1String("EmptyPlotNote"))
      note = text;
  ASSERT_NE(note, nullptr) << "the empty plot says nothing";
  EXPECT_TRUE(note->isVisible());
  EXPECT_TRUE(plot->Chart()->plotArea().contains(note->mapToItem(plot->Chart(), note->boundingRect().topLeft())));
  EXPECT_TRUE(note->toPlainText().startsWith(why + QStringLiteral("the plot shows only runs that start there.")))
      << note->toPlainText().toStdString();
  EXPECT_TRUE(note->toPlainText().contains(where)) << note->toPlainText().toStdString();
  delete plot;

  // The report: Details has both runs; the summaries say why they are empty.
  QAction* command = form->findChild<QAction*>(QStringLiteral("ViewTTandDReport"));
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(command->isEnabled());
  selectEveryRun();
  command->trigger();
  QApplication::processEvents();
  TestDialogs().OffAny();
  ASSERT_EQ(OpenTTandDReports().size(), 1u);
  TTravelTimeAndDelayForm* report = OpenTTandDReports().front();
  const auto& docs = report->Report().Documents;
  // The details list both runs: each run's table and each trip log's
  // running totals, shown on screen.
  int runTables = 0;
  for (const TTandDScreenRow& row : report->Report().ScreenRows[0])
    if (row.Kind == TTandDScreenRow::TableCaption && row.Text.contains(QStringLiteral("from ") + fourth)) ++runTables;
  EXPECT_EQ(runTables, 4);
  for (int page : {int(RDSummary), int(RDRightSummary)}) {
    SCOPED_TRACE(page);
    EXPECT_FALSE(docs[size_t(page)].contains(QStringLiteral("Summary of runs")));
    EXPECT_TRUE(docs[size_t(page)].contains(XmlEscaped(why))) << docs[size_t(page)].toStdString();
    EXPECT_TRUE(docs[size_t(page)].contains(XmlEscaped(where))) << docs[size_t(page)].toStdString();
    // What the page shows.
    QTextBrowser* browser = report->Browser(page, 0);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->toPlainText().simplified().contains(where)) << browser->toPlainText().toStdString();
  }
  EXPECT_FALSE(docs[RDLeftSummary].contains(QStringLiteral("No Westbound run"))) << "no run drove west";
}

// The summary's note on runs that start past the section's first signal
// wraps within the pane it is shown in, while the westbound summary table
// beside it keeps its width and scrolls sideways; Copy gives the note whole,
// one paragraph.
TEST_F(TTandDReportMainWindow, TheSummaryNoteWrapsWithinThePaneAndTheTableScrollsSideways) {
  ASSERT_NO_FATAL_FAILURE(openCorridorDrivenFromTheFourthSignal(true));
  TDiagramRoute* route = Diagrams().At(0);
  const QString first = route->FirstIntersect[0]->IntersectionParameters->NameOfIntAndID();
  const QString fourth =
      route->FirstIntersect[0]->NextIntersect[0]->NextIntersect[0]->NextIntersect[0]->IntersectionParameters->NameOfIntAndID();
  const QString note =
      QStringLiteral("No Eastbound run starts at %1, the first intersection of the section: the summaries count only runs "
                     "that start there. The Eastbound runs start at %2: choose the section from there (\"Analyze a "
                     "subsection of the artery\" when making the Travel Time and Delay Report) to see them.")
          .arg(first, fourth);
  QAction* command = form->findChild<QAction*>(QStringLiteral("ViewTTandDReport"));
  ASSERT_TRUE(command && command->isEnabled());
  selectEveryRun();
  command->trigger();
  QApplication::processEvents();
  TestDialogs().OffAny();
  ASSERT_EQ(OpenTTandDReports().size(), 1u);
  TTravelTimeAndDelayForm* report = OpenTTandDReports().front();
  ASSERT_TRUE(report->Report().Documents[RDSummary].contains(QStringLiteral("No Westbound")) == false);
  ASSERT_TRUE(report->Report().Documents[RDSummary].contains(XmlEscaped(note)));
  // A narrow pane, as a report floated beside the diagram.
  report->setFloating(true);
  report->resize(480, 640);
  report->show();
  report->PageControl->setCurrentIndex(RDSummary);
  QApplication::processEvents();
  QTextBrowser* browser = report->Browser(RDSummary, 0);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(browser->isVisible());
  const int pane = browser->viewport()->width();
  QTextDocument* document = browser->document();
  bool found = false;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (!block.text().startsWith(QStringLiteral("No Eastbound run"))) continue;
    found = true;
    EXPECT_TRUE(block.text().startsWith(note)) << block.text().toStdString();
    const QRectF drawn = document->documentLayout()->blockBoundingRect(block);
    const QTextLayout* lines = block.layout();
    ASSERT_NE(lines, nullptr);
    EXPECT_GT(lines->lineCount(), 1);
    for (int l = 0; l < lines->lineCount(); ++l) {
      const QTextLine line = lines->lineAt(l);
      const qreal right = drawn.x() + line.x() + line.naturalTextWidth();
      EXPECT_LE(right, pane) << "line " << l + 1 << " of " << lines->lineCount() << " of the note ends " << right
                             << " px from the left of a pane " << pane << " px wide";
    }
  }
  EXPECT_TRUE(found) << "the summary shows no note";
  // The westbound summary table is wider than the pane: it scrolls sideways.
  QScrollBar* sideways = browser->horizontalScrollBar();
  EXPECT_GT(sideways->maximum(), 40) << "the summary table is cut to a pane " << pane << " px wide";
  sideways->setValue(40);
  EXPECT_EQ(sideways->value(), std::min(40, sideways->maximum()));
  EXPECT_EQ(report->Browser(RDSummary, 1)->horizontalScrollBar()->value(), sideways->value());
  // Copy: the whole page, the note unbroken.
  QApplication::clipboard()->clear();
  report->CopyBtn->click();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_TRUE(copied.contains(note)) << copied.toStdString();
  EXPECT_TRUE(copied.contains(QStringLiteral("Legend:")));
}

// The empty plot's advice holds: the section chosen with "Analyze a
// subsection of the artery" when making the report (from the fourth
// signal, where the drives start) holds for Plots from Trip Logs until it
// is changed there, and the plot then shows both runs; unticked in the
// report, the plot goes back to the whole artery (and is empty again). The
// diagram's own analysis range is the whole artery after each command, and
// printing the diagram keeps the choice.
TEST_F(TTandDReportMainWindow, SubsectionChosenForTheReportHoldsForThePlots) {
  ASSERT_NO_FATAL_FAILURE(openCorridorDrivenFromTheFourthSignal());
  TDiagramRoute* route = Diagrams().At(0);
  QAction* plots = form->findChild<QAction*>(QStringLiteral("ViewPlots"));
  QAction* command = form->findChild<QAction*>(QStringLiteral("ViewTTandDReport"));
  ASSERT_TRUE(plots && command && plots->isEnabled() && command->isEnabled());
  // The report with the subsection box as given: from the fourth signal to the last.
  auto makeReport = [&](bool subsection) {
    TestDialogs().OnAny([subsection](QDialog& d) {
      auto* dialog = dynamic_cast<TTripTravelTimeAndDelayForm*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      dialog->OverrideFirstAnalysisIntersect->setChecked(subsection);
      if (subsection) {
        dialog->FromIntersect->setCurrentIndex(3);
        dialog->ToIntersect->setCurrentIndex(dialog->ToIntersect->count() - 1);
      }
      dialog->CheckAllBtn->click();
      dialog->OKBtn->click();
      return dialog->result();
    });
    command->trigger();
    QApplication::processEvents();
    TestDialogs().OffAny();
  };
  // Plots from Trip Logs with every trip checked: the runs of its one plot.
  auto plottedRuns = [&]() -> int {
    TestDialogs().OnAny([](QDialog& d) {
      auto* dialog = dynamic_cast<TTripTripPlotsForm*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      dialog->CheckAllBtn->click();
      dialog->OKBtn->click();
      return dialog->result();
    });
    plots->trigger();
    QApplication::processEvents();
    TestDialogs().OffAny();
    if (OpenTripLogPlots().size() != 1u) return -1;
    TPlotForm* plot = OpenTripLogPlots().front();
    const int runs = int(plot->Model().SeriesList.size());
    // A trip log changed later is plotted again within the plot's section.
    if (runs > 0) {
      TTripLog* log = plot->Model().SeriesList.front()->TripLog;
      plot->UpdateSeriesForTripLog(log);
      EXPECT_EQ(int(plot->Model().SeriesList.size()), runs) << "a run lost when its trip log was plotted again";
    }
    delete plot;
    return runs;
  };
  ASSERT_EQ(plottedRuns(), 0) << "the drives start at the fourth signal, the artery at the first";

  makeReport(true);
  ASSERT_EQ(OpenTTandDReports().size(), 1u);
  EXPECT_TRUE(OpenTTandDReports().front()->Report().Documents[RDRightSummary].contains(QStringLiteral("Summary of runs")));
  delete OpenTTandDReports().front();
  EXPECT_EQ(route->FirstAnalysisIntersect[0], route->FirstIntersect[0]);
  EXPECT_EQ(route->FirstAnalysisIntersect[1], route->FirstIntersect[1]);
  EXPECT_EQ(plottedRuns(), 2) << "the section chosen for the report does not hold for the plot";
  EXPECT_EQ(route->FirstAnalysisIntersect[0], route->FirstIntersect[0]);

  // Printing the diagram keeps the choice.
  TDiagramForm* window = activateDiagram(route);
  ASSERT_NE(window, nullptr);
  const QString pdf = dir.filePath(QStringLiteral("diagram.pdf"));
  AnswerPrintDialogsWithoutRange([&](QWidget*, QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  });
  QAction* print = form->findChild<QAction*>(QStringLiteral("FilePrint"));
  ASSERT_NE(print, nullptr);
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(print->isEnabled());
  print->trigger();
  QApplication::processEvents();
  TestDialogs().Off<QPrintDialog>();
  EXPECT_TRUE(QFileInfo(pdf).size() > 0);
  EXPECT_EQ(plottedRuns(), 2) << "printing the diagram dropped the chosen section";

  makeReport(false);
  ASSERT_EQ(OpenTTandDReports().size(), 1u);
  delete OpenTTandDReports().front();
  EXPECT_EQ(plottedRuns(), 0) << "the section unticked in the report still holds for the plot";
}

// The report's Save starts where the user expects it, never in the folder
// the program was started from: first in the document's folder, then in the
// folder a report was last saved in.
TEST_F(TTandDReportMainWindow, SaveStartsInTheDocumentsFolderThenTheLastUsed) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
  TTravelTimeAndDelayForm::ForgetSaveFolder();
  TDiagramRoute* route = Diagrams().At(0);
  TDiagramForm* window = activateDiagram(route);
  ASSERT_NE(window, nullptr);
  form->CommandSet->UpdateActions();
  QAction* command = form->findChild<QAction*>(QStringLiteral("ViewTTandDReport"));
  ASSERT_TRUE(command && command->isEnabled());
  selectEveryRun();
  command->trigger();
  ASSERT_EQ(OpenTTandDReports().size(), 1u);
  TTravelTimeAndDelayForm* report = OpenTTandDReports().front();
  const QString documentFolder = QFileInfo(DocumentContext::instance().DocumentFileName).absolutePath();
  ASSERT_NE(QDir(documentFolder).canonicalPath(), QDir::current().canonicalPath());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("reports")));
  const QString chosen = dir.filePath(QStringLiteral("reports/drives.htm"));
  std::vector<QString> started;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* files = qobject_cast<QFileDialog*>(&d);
    if (!files) return int(QDialog::Rejected);
    started.push_back(QDir(files->directory().absolutePath()).canonicalPath());
    if (started.size() > 1) return int(QDialog::Rejected);
    files->selectFile(chosen);
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(report->SaveReport());
  EXPECT_TRUE(QFileInfo::exists(chosen));
  EXPECT_FALSE(report->SaveReport());
  TestDialogs().OffAny();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], QDir(documentFolder).canonicalPath());
  EXPECT_EQ(started[1], QDir(dir.filePath(QStringLiteral("reports"))).canonicalPath());
  TTravelTimeAndDelayForm::ForgetSaveFolder();
}
