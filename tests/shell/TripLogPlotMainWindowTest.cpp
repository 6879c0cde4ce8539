// Trip-log plots through the main window: the sample with recorded drives
// opened, View > "&Plots from Trip Logs..." chosen, every trip checked; the
// plot docks beside the diagram, its link travel times are those the travel
// time and delay report measures, its link averages those of the report's
// runs, and it follows the trip logs: a disabled point refreshes the run, a
// deleted trip log leaves the plot. The diagram's speed changes, the main
// window's page commands, the style dialog with Edit > Undo and the
// diagram's removal reach the plot too. The mouse over the chart shows its
// position in the main window's panels and, after the hint's pause, the
// balloon of the run point under it.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <cmath>
#include <map>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGraphicsLayout>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QWheelEvent>
#include <QXmlStreamReader>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <QTreeWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <QtEndian>
#include <algorithm>
#include <deque>
#include <iostream>
#include <set>

#include "analysis/ReportQuantities.h"
#include "analysis/TripLogPlot.h"
#include "analysis/TripTravelTimeReport.h"
#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotStyleForm.h"
#include "analysis/windows/TripPlotsForm.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "shell/VoDataModule.h"
#include "tests/analysis/ReportPdfText.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/PrintDialogAnswers.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"
#include "tests/shell/PlotFileAnswers.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

namespace {

class TripLogPlotMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetTTandDOptions();
  }
  void TearDown() override {
    QToolTip::hideText();
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) delete p;
    TripLogCollection().Clear();
    startup.reset();
    TestDialogs().OffAny();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetTTandDOptions();
  }

  // Opens the sample and focuses its first diagram's window.
  void openSample() {
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    QApplication::processEvents();
    ASSERT_EQ(form->Views.GetFocusDiagram(true), route);
    form->CommandSet->UpdateActions();
  }

  // View > Plots with every trip checked and the given check items.
  void makePlots(const std::vector<TIncludedSpeedsIndex>& speeds) {
    QAction* command = form->findChild<QAction*>(QStringLiteral("ViewPlots"));
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), QStringLiteral("&Plots from Trip Logs..."));
    ASSERT_TRUE(command->isEnabled());
    TestDialogs().OnAny([&](QDialog& d) {
      if (auto* warning = dynamic_cast<TScrollableWarning*>(&d)) {
        warningLabel = warning->WarningLabel->text();
        warningHelp = warning->HelpContext();
        warnings << warning->Lines().join(QLatin1Char('\n'));
        return int(QDialog::Accepted);
      }
      auto* dialog = dynamic_cast<TTripTripPlotsForm*>(&d);
      if (!dialog) return int(QDialog::Rejected);
      offered = dialog->TripLogList->topLevelItemCount();
      return PlotEveryTripWith(*dialog, speeds);
    });
    command->trigger();
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
  int offered = -1;
  QStringList warnings;
  QString warningLabel;
  int warningHelp = 0;
};

}  // namespace

TEST_F(TripLogPlotMainWindow, SamplePlotMatchesTheReportAndFollowsTheTripLogs) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageLinkSpeed, ShowMedianLinkSpeed, ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(offered, 4);
  // The sample's drives all go one way: one plot, docked beside the diagram.
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  EXPECT_TRUE(plot->isVisible());
  EXPECT_TRUE(form->tabifiedDockWidgets(window).contains(plot));
  EXPECT_EQ(TTandDOptions().Record.IncludedSpeeds,
            (1u << ShowAverageLinkSpeed) | (1u << ShowMedianLinkSpeed) | (1u << ShowAverageInstantaneousSpeed));
  const TPlotModel& m = plot->Model();
  ASSERT_EQ(m.SeriesList.size(), 4u);
  EXPECT_EQ(m.HonoredDirection(), DIRight);
  EXPECT_EQ(plot->RunLines().size(), 4u);
  EXPECT_EQ(plot->LeftAxis()->titleText(), QStringLiteral("Speed (miles/hour)"));
  EXPECT_EQ(plot->BottomAxis()->titleText(), QStringLiteral("Distance (feet)"));
  EXPECT_TRUE(plot->Chart()->title().startsWith(route->GetCaption()));

  // Every run's link travel times are those the report measures, link by
  // link, and its link distances the report's travelled lengths.
  const TReportUnits units = CurrentReportUnits();
  ASSERT_EQ(units.Distance, DistUnitIndex::foot);
  std::vector<std::vector<double>> reportSpeeds[3];  // [type][link] mph per run
  size_t k = 0;
  std::map<const TTripLog*, size_t> runsOf;
  for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i) {
    TTripLog* log = TripLogCollection().GetTripLog(i);
    for (const TTripRun& run : GetTripRunsForDiagram(*log, *route, units)) {
      if (!run.Accumulate || run.Direction != DIRight) continue;
      SCOPED_TRACE(log->GetDisplayName().toStdString());
      // The plot lists the trip logs as the dialog did; the runs of one
      // trip log in the order driven.
      std::vector<const TPlotSeries*> ofLog;
      for (const auto& r : m.SeriesList)
        if (r->TripLog == log) ofLog.push_back(r.get());
      ASSERT_LT(runsOf[log], ofLog.size());
      const TPlotSeries& series = *ofLog[runsOf[log]++];
      ++k;
      ASSERT_EQ(series.CumulativeToThisNode.size(), run.Links.size() + 1);
      std::vector<double> speeds;
      for (size_t l = 0; l < run.Links.size(); ++l) {
        const TDistanceTime& a = series.CumulativeToThisNode[l];
        const TDistanceTime& b = series.CumulativeToThisNode[l + 1];
        const double tt = run.Links[l].Link.Values[3];
        const double tl = run.Links[l].Link.Values[5];
        EXPECT_GT(tt, 10) << l;
        EXPECT_NEAR((double(b.CumTime) - a.CumTime) * 86400, tt, 0.01) << l;
        EXPECT_NEAR(double(b.CumDistance) - a.CumDistance, tl, 0.1) << l;
        speeds.push_back(tl / tt * 3600 / 5280);
      }
      reportSpeeds[std::min<int>(log->Header.TripLogType, 2)].push_back(speeds);
    }
  }
  EXPECT_EQ(k, m.SeriesList.size());

  // The link averages and medians of the two Before and the two After runs,
  // from the report's lengths and times.
  for (int t : {int(TLBefore), int(TLAfter)}) {
    SCOPED_TRACE(t);
    const auto& runs = reportSpeeds[t];
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(m.LinkAverageSummary[t].AvgSeriesCount, 2);
    for (size_t l = 0; l < runs[0].size(); ++l) {
      EXPECT_NEAR(m.LinkAverageTable[l].Speed[SKAverage][t], (runs[0][l] + runs[1][l]) / 2, 0.01) << l;
      EXPECT_NEAR(m.LinkAverageTable[l].Speed[SKMedian][t], std::max(runs[0][l], runs[1][l]), 0.01) << l;
    }
  }
  EXPECT_EQ(m.LinkAverageSummary[TLNeither].AvgSeriesCount, 0);
  // Instantaneous averages of the four runs exist per type.
  EXPECT_EQ(m.AverageSummary[TLBefore].AvgSeriesCount, 2);
  EXPECT_FALSE(m.AverageTable.empty());

  // The chart holds a line per run, then the summaries, all in the legend.
  QStringList titles;
  for (QAbstractSeries* s : plot->Chart()->series()) titles << s->name();
  EXPECT_TRUE(titles.contains(QStringLiteral("Average Link Speed Before"))) << titles.join(", ").toStdString();
  EXPECT_TRUE(titles.contains(QStringLiteral("Median Link Speed After")));
  EXPECT_TRUE(titles.contains(QStringLiteral("Average Instantaneous Speed Before")));
  EXPECT_EQ(titles.size(), 4 + 4 + 2);

  // "Set Arterial Link Color" by the Before runs' average link speeds: each
  // link in its speed bin's colour on the network view, one undo step that
  // gives every intersection its records back.
  auto planBytes = [] {
    QByteArray b;
    for (int i = 0; i < Diagrams().Count(); ++i)
      for (IntersectionLink* n = Diagrams().At(i)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        if (const TIntersectTimingPlanRecord* p = CurrentPlanOf(n))
          b.append(reinterpret_cast<const char*>(p), sizeof *p);
    const uint16_t options = DocumentContext::instance().NetworkStatic.NetworkDisplayOptions;
    b.append(reinterpret_cast<const char*>(&options), sizeof options);
    return b;
  };
  const QByteArray plansBefore = planBytes();
  emit plot->PopupMenu->aboutToShow();
  EXPECT_FALSE(plot->LinkColorActions[0][TLNeither]->isEnabled());
  ASSERT_TRUE(plot->LinkColorActions[0][TLBefore]->isEnabled());
  plot->LinkColorActions[0][TLBefore]->trigger();
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Link Display Color"));
  EXPECT_TRUE(DocumentContext::instance().NetworkStatic.NetworkDisplayOptions & 2);
  const TTripLogColorBinArray& bins = TTandDOptions().SpeedColors;
  int colored = 0;
  for (size_t p = 0; p + 1 < m.IntersectPositions.size(); ++p) {
    const double r = m.LinkAverageTable[p].ReferenceSpeedMPH, v = m.LinkAverageTable[p].Speed[SKAverage][TLBefore];
    const TLinkStyleRecord& style = CurrentPlanOf(m.IntersectPositions[p].ThisIntersect)->LinkDisplayStyle[DIRight];
    if (!(v > r * bins.front().LowerBinBound / 100)) continue;
    ++colored;
    EXPECT_EQ(style.LinkColor, bins[size_t(GetTripLogSpeedColorBin(SpeedUnitIndex::mph, r, v))].IconColor) << p;
    EXPECT_EQ(style.LinkLineStyle & 1, 1) << p;
  }
  EXPECT_GT(colored, 1);
  DocumentUndoList().UndoLastOperation();
  EXPECT_EQ(planBytes(), plansBefore);

  // Alt + right click on a run line disables the point there: the run
  // loses exactly that point.
  {
    // The refresh plots the trip log's runs afresh: they are looked up again.
    TTripLog* log = m.SeriesList.back()->TripLog;
    const int runNumber = m.SeriesList.back()->RunNumber;
    auto runOf = [&]() -> const TPlotSeries& {
      for (const auto& r : m.SeriesList)
        if (r->TripLog == log && r->RunNumber == runNumber) return *r;
      return *m.SeriesList.front();
    };
    const size_t count = runOf().Table.size();
    const size_t at = count / 3;
    const int pointIndex = runOf().Table[at].PointIndex;
    QLineSeries* line = plot->RunLines().back();
    const QPointF scene = plot->Chart()->mapToPosition(line->at(int(at)), line);
    const QPoint pixel = plot->ChartView()->mapFromScene(scene);
    rec.answers = {mrYes};
    QTest::mouseClick(plot->ChartView()->viewport(), Qt::RightButton, Qt::AltModifier, pixel);
    ASSERT_FALSE(log->IsPointValid(pointIndex));
    const TPlotSeries& run = runOf();
    ASSERT_EQ(run.TripLog, log);
    ASSERT_EQ(run.Table.size(), count - 1);
    for (const TPlotSeriesEntry& e : run.Table) EXPECT_NE(e.PointIndex, pointIndex);
    EXPECT_EQ(run.Table[at].PointIndex, log->ValidSucc(pointIndex));
    EXPECT_EQ(plot->RunLines().back()->count(), int(count - 1));
    DocumentUndoList().UndoLastOperation();
    EXPECT_EQ(runOf().Table.size(), count);
  }

  // A point disabled in the diagram window refreshes the run.
  TTripLog* first = m.SeriesList[0]->TripLog;
  const size_t before = m.SeriesList[0]->Table.size();
  const int point = m.SeriesList[0]->Table[before / 2].PointIndex;
  TTripLogCollection& c = TripLogCollection();
  c.SelectedTripLogIndex = c.GetTripLogIndex(first);
  c.SelectedTripLogPointIndex = point;
  c.VeryCloseToSelectedTripLogPoint = true;
  rec.answers = {mrYes};
  ASSERT_TRUE(c.DeleteSelectedTripLogPoint());
  ASSERT_FALSE(first->IsPointValid(point));
  ASSERT_EQ(m.SeriesList[0]->TripLog, first);
  EXPECT_EQ(m.SeriesList[0]->Table.size(), before - 1);
  EXPECT_EQ(plot->RunLines().front()->count(), int(before - 1));

  // A trip log deleted from the collection leaves the plot and its chart.
  TTripLog* gone = TripLogCollection().GetTripLog(1);
  ASSERT_TRUE(plot->IsUsingTripLog(gone));
  TripLogCollection().DeleteTripLogSimply(gone, false, true);
  QApplication::processEvents();
  EXPECT_FALSE(plot->IsUsingTripLog(gone));
  EXPECT_EQ(m.SeriesList.size(), 3u);
  EXPECT_EQ(plot->RunLines().size(), 3u);
  for (QAbstractSeries* s : plot->Chart()->series())
    EXPECT_FALSE(s->name().startsWith(gone->GetDisplayName() + QLatin1Char(' ')) ||
                 s->name() == gone->GetDisplayName());
  EXPECT_EQ(m.LinkAverageSummary[gone->Header.TripLogType].AvgSeriesCount, 1);

  // The plot type switches in place; closing keeps it for the next plot.
  plot->TimeVsDistance->trigger();
  EXPECT_EQ(plot->LeftAxis()->titleText(), QStringLiteral("Time (seconds)"));
  EXPECT_TRUE(m.TimePlot);
  const TPlotSeriesEntry& last = m.SeriesList[0]->Table.back();
  EXPECT_DOUBLE_EQ(plot->RunLines().front()->points().back().y(), double(last.Time));
  plot->close();
  QApplication::processEvents();
  EXPECT_TRUE(OpenTripLogPlots().empty());
  EXPECT_EQ(TTandDOptions().Record.PlotType, 1);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST_F(TripLogPlotMainWindow, SpeedChangesPagesStylesAndDiagramDeletionReachThePlot) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowDesignSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  const TPlotModel& m = plot->Model();
  ASSERT_EQ(m.SpeedCategoryLines.size(), 1u);
  const double before = m.SpeedCategoryLines[0].Points.front().y();
  IntersectionLink* firstNode = route->FirstIntersect[0];
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(firstNode);
  ASSERT_NE(plan, nullptr);
  plan->ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] = float(before + 7);
  route->NotifySpeedChanged(0);
  EXPECT_DOUBLE_EQ(plot->Model().SpeedCategoryLines[0].Points.front().y(), before + 7);

  // Zoomed in to a quarter of the artery, the main window's page commands
  // page the focused plot along the distance axis.
  plot->BottomAxis()->setRange(0, 2000);
  plot->BottomAxis()->setTickCount(5);
  plot->ChartView()->setFocus();
  QApplication::processEvents();
  form->CommandSet->UpdateActions();
  EXPECT_EQ(plot->GetPageCount(), int(std::ceil(m.IntersectPositions.back().CumulativeDistance / 2000)));
  ASSERT_GT(plot->GetPageCount(), 1);
  QAction* next = form->findChild<QAction*>(QStringLiteral("EditNextPageAction"));
  ASSERT_NE(next, nullptr);
  ASSERT_TRUE(next->isEnabled());
  next->trigger();
  EXPECT_EQ(plot->GetPage(), 1);
  EXPECT_DOUBLE_EQ(plot->BottomAxis()->min(), 2000);
  EXPECT_DOUBLE_EQ(plot->BottomAxis()->max(), 4000);

  // Printed, one sheet per page along the artery; the axis comes back.
  {
    const QString pdf = dir.filePath(QStringLiteral("plot.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    plot->PrintTo(printer, 0, plot->GetPageCount() - 1);
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count(QByteArrayLiteral("/Type /Page\n")) + bytes.count(QByteArrayLiteral("/Type /Page\r")) +
                  bytes.count(QByteArrayLiteral("/Type /Page ")) + bytes.count(QByteArrayLiteral("/Type /Page/")),
              plot->GetPageCount());
    EXPECT_DOUBLE_EQ(plot->BottomAxis()->min(), 2000);
  }

  // Copied as a picture and as SVG.
  QApplication::clipboard()->clear();
  plot->EditCopyPlot->trigger();
  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(copied->hasImage());
  EXPECT_FALSE(qvariant_cast<QImage>(copied->imageData()).isNull());
  EXPECT_TRUE(copied->data(QStringLiteral("image/svg+xml")).contains("<svg"));

  // "P&roperties..." of the plot's pop-up: a longer left tick and no
  // legend, one step that Edit > Undo takes back.
  QAction* properties = nullptr;
  for (QAction* a : plot->PopupMenu->actions())
    if (a->text() == QStringLiteral("P&roperties...")) properties = a;
  ASSERT_NE(properties, nullptr);
  const QByteArray pensBefore(reinterpret_cast<const char*>(route->TripLogPlotPenStyle),
                              sizeof route->TripLogPlotPenStyle);
  const QByteArray fontsBefore(reinterpret_cast<const char*>(route->TripPlotCharFont), sizeof route->TripPlotCharFont);
  bool shown = false;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* style = dynamic_cast<TTripPlotStyleForm*>(&d);
    if (!style) return int(QDialog::Rejected);
    shown = true;
    style->PenLength[TPLeftAxisTicks]->setValue(12);
    style->ShowLegend->setChecked(false);
    style->OKBtn->click();
    return style->result();
  });
  properties->trigger();
  ASSERT_TRUE(shown);
  EXPECT_EQ(route->TripLogPlotPenStyle[0][TPLeftAxisTicks].Length, 12);
  EXPECT_FALSE(plot->LegendVisible());
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Trip Plot Change"));
  DocumentUndoList().UndoLastOperation();
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(route->TripLogPlotPenStyle), sizeof route->TripLogPlotPenStyle),
            pensBefore);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(route->TripPlotCharFont), sizeof route->TripPlotCharFont),
            fontsBefore);

  PlotWindowServices().CloseIfUsingDiagram(route);
  QApplication::processEvents();
  EXPECT_TRUE(OpenTripLogPlots().empty());
}

TEST_F(TripLogPlotMainWindow, RunFarOffTheMeanDistanceIsReportedWhenThePlotOpens) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  // One drive has three readings 400 ft off to the north on its second
  // link, as noisy readings would be: that link is some 700 ft longer.
  TTripLog* noisy = TripLogCollection().GetTripLog(0);
  const TIntersectionCrossingList crossings = noisy->CalculateIntersectionsEnRoute(route);
  ASSERT_GE(crossings.size(), 3u);
  const int from = crossings[1].StartingIndex + 3;
  ASSERT_LT(from + 3, crossings[2].StartingIndex);
  for (int i = from; i < from + 3; ++i) noisy->Points[size_t(i)].RelativeLatitude += float(400 * 0.3048 / 6367000.0);
  noisy->ForgetIntersectionsEnRoute(nullptr);
  ASSERT_NO_FATAL_FAILURE(makePlots({}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  ASSERT_EQ(warnings.size(), 1);
  EXPECT_TRUE(warningLabel.startsWith(QStringLiteral(
      "There's a large difference between the travel distance for an individual trip log and the average of the "
      "travel distances for all trip logs between the following intersections.")))
      << warningLabel.toStdString();
  EXPECT_EQ(warningHelp, kTripPlotDistanceWarningHelpContext);
  const QString& lines = warnings.front();
  EXPECT_TRUE(lines.contains(QStringLiteral("Average over all trip logs: "))) << lines.toStdString();
  EXPECT_TRUE(lines.contains(QStringLiteral("Trip log \"") + noisy->GetDisplayName() + QStringLiteral("\": ")))
      << lines.toStdString();
  // Only the noisy drive is named.
  for (int i = 1; i < TripLogCollection().GetTripLogCount(); ++i)
    EXPECT_FALSE(lines.contains(QStringLiteral("\"") + TripLogCollection().GetTripLog(i)->GetDisplayName() +
                                QStringLiteral("\":")))
        << i;
}

TEST_F(TripLogPlotMainWindow, DriveThereAndBackGivesAPlotPerDirection) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  // A fifth drive: the first one's readings, then the same way back.
  const TTripLog& there = *TripLogCollection().GetTripLog(0);
  auto both = std::make_unique<TTripLog>();
  both->Header = there.Header;
  both->Header.Name.set(QStringLiteral("There and back"));
  both->Points = there.Points;
  const float turn = there.Points.back().RelativeTime;
  for (int i = there.PointCount() - 1; i >= 0; --i) {
    TTripLogPoint p = there.Points[size_t(i)];
    p.RelativeTime = turn + (turn - p.RelativeTime) + float(1.0 / 86400);
    p.Heading = float(p.Heading + M_PI);
    both->Points.push_back(p);
  }
  both->Initialize(false);
  TTripLog* log = both.get();
  TripLogCollection().InsertLog(TripLogCollection().GetTripLogCount(), std::move(both));
  ASSERT_NO_FATAL_FAILURE(makePlots({}));
  ASSERT_EQ(offered, 5);
  ASSERT_EQ(OpenTripLogPlots().size(), 2u);
  const TPlotForm* east = OpenTripLogPlots()[0];
  const TPlotForm* west = OpenTripLogPlots()[1];
  EXPECT_EQ(east->Model().HonoredDirection(), DIRight);
  EXPECT_EQ(west->Model().HonoredDirection(), DILeft);
  EXPECT_EQ(east->Model().SeriesList.size(), 5u);
  // Only the drive back goes west: its second pass along the artery.
  ASSERT_EQ(west->Model().SeriesList.size(), 1u);
  EXPECT_EQ(west->Model().SeriesList[0]->TripLog, log);
  EXPECT_EQ(west->Model().SeriesList[0]->RunNumber, 2);
  EXPECT_TRUE(form->tabifiedDockWidgets(window).contains(const_cast<TPlotForm*>(west)));
  // Westbound, the first intersection driven past is the eastern end, and
  // the positions grow towards the western one.
  const auto& positions = west->Model().IntersectPositions;
  ASSERT_GE(positions.size(), 3u);
  EXPECT_EQ(positions.front().ThisIntersect, route->FirstIntersect[1]);
  EXPECT_EQ(positions.back().ThisIntersect, route->FirstIntersect[0]);
  EXPECT_NEAR(positions.back().CumulativeDistance, east->Model().IntersectPositions.back().CumulativeDistance, 1.0);
}

namespace {

double DistanceToSegment(QPointF p, QPointF a, QPointF b) {
  const QPointF ab = b - a;
  const double len2 = QPointF::dotProduct(ab, ab);
  const double f = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0) : 0.0;
  const QPointF d = a + f * ab - p;
  return std::sqrt(QPointF::dotProduct(d, d));
}

void MoveMouse(QWidget* viewport, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
}

}  // namespace

TEST_F(TripLogPlotMainWindow, MouseOverTheChartShowsPositionAndTheBalloonOfTheRunPoint) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  QApplication::processEvents();
  ASSERT_NE(VoDataModule, nullptr);
  TVoDataModule& hint = *VoDataModule;
  ASSERT_TRUE(Preferences().DesktopParams.ShowTripLogBalloons());
  QChart* chart = plot->Chart();
  QWidget* viewport = plot->ChartView()->viewport();
  const auto& lines = plot->RunLines();
  ASSERT_EQ(lines.size(), plot->Model().SeriesList.size());
  ASSERT_GE(lines.size(), 2u);

  // A point of a run that no other part of any run line comes near, so that
  // only it can be meant; the runs' points lie close together, so the
  // distance axis is zoomed in around each candidate as a user would.
  int run = -1, entry = -1;
  QPoint pixel;
  for (int k = int(lines.size()) - 1; k >= 0 && run < 0; --k) {
    QLineSeries* line = lines[size_t(k)];
    for (int j = 1; j + 1 < line->count() && run < 0; j += 7) {
      const double dx =
          std::max(std::abs(line->at(j + 1).x() - line->at(j).x()), std::abs(line->at(j).x() - line->at(j - 1).x()));
      if (dx <= 0) continue;
      plot->BottomAxis()->setRange(line->at(j).x() - 6 * dx, line->at(j).x() + 6 * dx);
      const QPointF at = chart->mapToPosition(line->at(j), line);
      if (!chart->plotArea().adjusted(10, 10, -10, -10).contains(at)) continue;
      bool alone = true;
      for (size_t o = 0; o < lines.size() && alone; ++o) {
        QLineSeries* other = lines[o];
        for (int i = 0; i + 1 < other->count() && alone; ++i) {
          if (int(o) == k && (i == j || i + 1 == j)) continue;
          alone = DistanceToSegment(at, chart->mapToPosition(other->at(i), other),
                                    chart->mapToPosition(other->at(i + 1), other)) > 6;
        }
      }
      if (!alone) continue;
      // Beside its own neighbours it is the nearest point.
      const QPointF prev = chart->mapToPosition(line->at(j - 1), line);
      const QPointF next = chart->mapToPosition(line->at(j + 1), line);
      if (QLineF(at, prev).length() < 3 || QLineF(at, next).length() < 3) continue;
      run = k;
      entry = j;
      pixel = plot->ChartView()->mapFromScene(at);
    }
  }
  ASSERT_GE(run, 0) << "no isolated run point on the sample plot " << chart->plotArea().width() << "x"
                    << chart->plotArea().height();
  const TPlotSeries& series = *plot->Model().SeriesList[size_t(run)];
  const QPointF value = lines[size_t(run)]->at(entry);

  // The mouse rests on the point: the panels show where it is, the balloon
  // tells of the point.
  const QPoint off = pixel;
  MoveMouse(viewport, off);
  const QString xText = form->StatusPanels[1]->text(), yText = form->StatusPanels[2]->text();
  ASSERT_TRUE(xText.startsWith(plot->BottomAxis()->titleText() + QStringLiteral(": "))) << xText.toStdString();
  ASSERT_TRUE(yText.startsWith(plot->LeftAxis()->titleText() + QStringLiteral(":"))) << yText.toStdString();
  EXPECT_TRUE(xText.endsWith(QLatin1Char(' ')) && !xText.endsWith(QStringLiteral("  ")));
  EXPECT_TRUE(yText.endsWith(QStringLiteral("  ")));
  const QString xNumber = xText.mid(plot->BottomAxis()->titleText().size() + 2).chopped(1);
  const QString yNumber = yText.mid(plot->LeftAxis()->titleText().size() + 1).chopped(2);
  EXPECT_EQ(xNumber.size(), 10) << "the value is right-aligned in ten places";
  EXPECT_EQ(yNumber.size(), 10);
  const int decimals = plot->Model().Units.DistanceDecimals();
  EXPECT_EQ(xNumber.trimmed().section(QLatin1Char('.'), 1).size(), decimals);
  EXPECT_EQ(yNumber.trimmed().section(QLatin1Char('.'), 1).size(), 1);
  // Within two pixels' worth of the point.
  const QPointF perPixel =
      chart->mapToValue(chart->plotArea().topLeft() + QPointF(2, 2)) - chart->mapToValue(chart->plotArea().topLeft());
  EXPECT_NEAR(xNumber.toDouble(), value.x(), std::abs(perPixel.x()) + std::pow(10.0, -decimals));
  EXPECT_NEAR(yNumber.toDouble(), value.y(), std::abs(perPixel.y()) + 0.1);

  ASSERT_TRUE(hint.TripLogPointTimer.isActive()) << "the point went to the hint";
  TTripLogCollection& c = TripLogCollection();
  c.SelectedTripLogIndex = -1;
  hint.TripLogPointTimerTimer();
  ASSERT_EQ(c.SelectedTripLogIndex, c.GetTripLogIndex(series.TripLog));
  EXPECT_EQ(c.SelectedTripLogPointIndex, series.Table[size_t(entry)].PointIndex);
  EXPECT_TRUE(c.VeryCloseToSelectedTripLogPoint);
  EXPECT_TRUE(c.PrettyCloseToSelectedTripLogPoint);
  QString header, label;
  series.TripLog->GetTripLogPointText(series.Table[size_t(entry)].PointIndex, header, label);
  ASSERT_FALSE(header.isEmpty());
  EXPECT_TRUE(hint.TripLogBalloonShowing());
  EXPECT_EQ(hint.TripLogHintHeader, header);
  EXPECT_EQ(hint.TripLogHintPointLabel, label);
  EXPECT_TRUE(QToolTip::text().contains(header.toHtmlEscaped())) << QToolTip::text().toStdString();

  // Outside the chart's plot area the panels clear and the balloon goes.
  MoveMouse(viewport, QPoint(2, 2));
  EXPECT_TRUE(form->StatusPanels[1]->text().isEmpty());
  EXPECT_TRUE(form->StatusPanels[2]->text().isEmpty());
  ASSERT_TRUE(hint.TripLogPointTimer.isActive());
  hint.TripLogPointTimerTimer();
  EXPECT_TRUE(hint.TripLogHintHeader.isEmpty());
  EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));

  // With only the averages shown there are no runs to point at.
  plot->Model().IncludedSpeeds = (1u << ShowAverageSpeedsOnly) | (1u << ShowAverageLinkSpeed);
  QPoint unused;
  EXPECT_FALSE(plot->SetSelectedTripLogPoint(off, unused));
  plot->Model().IncludedSpeeds = 0;
  EXPECT_TRUE(plot->SetSelectedTripLogPoint(off, unused));
  EXPECT_EQ(unused, pixel);

  // Closing the plot while the hint waits: the hint forgets it, and its tick
  // finds nothing to show.
  MoveMouse(viewport, off);
  ASSERT_TRUE(hint.TripLogPointTimer.isActive());
  plot->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(OpenTripLogPlots().empty());
  EXPECT_FALSE(hint.TripLogPointTimer.isActive());
  QApplication::processEvents();
  EXPECT_EQ(hint.TripLogPointControl.data(), nullptr);
  hint.TripLogPointTimerTimer();
  EXPECT_FALSE(hint.TripLogBalloonShowing());
}

// The summaries copied from the plot's pop-up menu as GPX and KML: a track
// per type with a point per table entry (links: two ends each), placemarks
// only where the speed is above the lowest colour bin.
TEST_F(TripLogPlotMainWindow, SummariesCopyAsGpxAndKml) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageLinkSpeed, ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  const TPlotModel& m = plot->Model();
  ASSERT_GE(m.LinkAverageTable.size(), 2u);
  QApplication::clipboard()->clear();
  emit plot->PopupMenu->aboutToShow();
  QAction* medians = plot->findChild<QAction*>(QStringLiteral("EditCopyLinkMedianGPX"));
  ASSERT_NE(medians, nullptr);
  EXPECT_FALSE(medians->parentWidget()->isEnabled()) << "no median line was asked for";

  int types = 0;
  for (const auto& s : m.LinkAverageSummary) types += s.HasLine[SKAverage] && s.AvgSeriesCount > 0;
  ASSERT_GT(types, 0);
  QAction* linkGpx = plot->findChild<QAction*>(QStringLiteral("EditCopyLinkAverageGPX"));
  ASSERT_NE(linkGpx, nullptr);
  ASSERT_TRUE(linkGpx->parentWidget()->isEnabled());
  linkGpx->trigger();
  const QString gpx = QApplication::clipboard()->text();
  EXPECT_EQ(gpx.count(QStringLiteral("<trk>")), types);
  const int links = int(m.LinkAverageTable.size()) - 1;
  EXPECT_GE(gpx.count(QStringLiteral("<trkpt ")), 2 * links * types);
  EXPECT_EQ(gpx.count(QStringLiteral("<ele>0.0</ele>")), gpx.count(QStringLiteral("<trkpt ")));

  QAction* pointsKml = plot->findChild<QAction*>(QStringLiteral("EditCopyInstaneousAverageKML"));
  ASSERT_NE(pointsKml, nullptr);
  pointsKml->trigger();
  const QString kml = QApplication::clipboard()->text();
  EXPECT_TRUE(kml.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml")));
  EXPECT_TRUE(kml.contains(QLatin1String("Instantaneus Average")));
  EXPECT_GT(kml.count(QStringLiteral("<Placemark>")), 0);
  EXPECT_LE(kml.count(QStringLiteral("<Placemark>")), int(m.AverageTable.size()) * kPlotTypeCount);
}

// "&Copy Plot" carries the plot's text table beside the pictures: a block
// per run with its points, the summary's block, the intersections' places.
TEST_F(TripLogPlotMainWindow, CopyPlotCarriesTheTextTable) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  const TPlotModel& m = plot->Model();
  plot->EditCopyPlot->trigger();
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->hasImage());
  const QStringList lines = mime->text().split(QStringLiteral("\r\n"));
  EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Trip Log \".*\" started "))).size(), 4);
  int summaries = 0;
  for (const auto& s : m.AverageSummary) summaries += s.HasLine[SKAverage] + s.HasLine[SKMedian];
  ASSERT_GT(summaries, 0);
  EXPECT_EQ(lines.count(QStringLiteral("\"Time (seconds)\"\t\"Distance (feet)\"\t\"Speed (miles/hour)\"")),
            int(m.SeriesList.size()) + summaries);
  EXPECT_EQ(lines
                .filter(QRegularExpression(QStringLiteral("^\"Instantaneous Average over (Neither|Before|After)-type "
                                                          "Trip Logs\"$")))
                .size(),
            summaries);
  size_t points = 0;
  for (const auto& run : m.SeriesList) points += run->Table.size();
  EXPECT_EQ(
      size_t(lines.filter(QRegularExpression(QStringLiteral("^-?[0-9]+\\.[0-9]\t-?[0-9]+\\.[0-9]\t-?[0-9]+\\.[0-9]$")))
                 .size()),
      points + m.AverageTable.size() * size_t(summaries));
  const QStringList crossings = lines.filter(QStringLiteral("\tfeet to cross\t\""));
  ASSERT_EQ(crossings.size(), int(m.IntersectPositions.size()));
  EXPECT_TRUE(crossings.front().startsWith(QStringLiteral("0.0\tfeet to cross\t\"")));
}

// The summary save commands: the dialog's filter decides the kind, the
// default extension is added, one file holds every type for KML and GPX.
TEST_F(TripLogPlotMainWindow, SummarySavesWriteTheChosenKind) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageLinkSpeed, ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  std::vector<TPlotFileRequest> asked;
  std::deque<std::pair<QString, int>> answers;
  AnswerPlotFileDialogs([&](TPlotFileRequest& r) {
    asked.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front().first;
    r.FilterIndex = answers.front().second;
    answers.pop_front();
    return true;
  });
  emit plot->PopupMenu->aboutToShow();
  QAction* linkSave = plot->findChild<QAction*>(QStringLiteral("FileSaveLinkAverageAs"));
  QAction* medianSave = plot->findChild<QAction*>(QStringLiteral("FileSaveLinkMedianAs"));
  QAction* pointSave = plot->findChild<QAction*>(QStringLiteral("FileSaveAverageAs"));
  ASSERT_TRUE(linkSave && medianSave && pointSave);
  EXPECT_FALSE(medianSave->isEnabled());
  ASSERT_TRUE(linkSave->isEnabled());

  answers = {{dir.filePath(QStringLiteral("links")), 2}, {dir.filePath(QStringLiteral("points")), 1}};
  linkSave->trigger();
  pointSave->trigger();
  StopAnsweringPlotFileDialogs();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Title, QStringLiteral("Save Link Average"));
  EXPECT_EQ(asked[0].Filters.size(), 3);
  EXPECT_EQ(asked[1].Filters.front(), QStringLiteral("Tabbed Table File (*.TSV)"));
  EXPECT_EQ(asked[0].FileName, dir.filePath(QStringLiteral("SampleTrips")));
  QFile kml(dir.filePath(QStringLiteral("links.kml")));
  ASSERT_TRUE(kml.open(QIODevice::ReadOnly));
  EXPECT_TRUE(kml.readAll().contains("<LineString>"));
  int tables = 0;
  for (const auto& s : plot->Model().AverageSummary) tables += s.HasLine[SKAverage] && s.AvgSeriesCount > 0;
  const QStringList written = QDir(dir.path()).entryList({QStringLiteral("points*.TSV")});
  EXPECT_EQ(written.size(), tables) << written.join(',').toStdString();
}

// "&Save Plot..." as text and PNG, "Save &All Plot Pages..." one PNG a page
// named " p  n" before the extension, the current page kept.
TEST_F(TripLogPlotMainWindow, SavePlotAndAllPages) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  std::deque<std::pair<QString, int>> answers = {{dir.filePath(QStringLiteral("Trip")), 1},
                                                 {dir.filePath(QStringLiteral("Chart")), 4},
                                                 {dir.filePath(QStringLiteral("P.png")), 3}};
  AnswerPlotFileDialogs([&](TPlotFileRequest& r) {
    if (answers.empty()) return false;
    r.FileName = answers.front().first;
    r.FilterIndex = answers.front().second;
    answers.pop_front();
    return true;
  });
  plot->findChild<QAction*>(QStringLiteral("FileSaveAs1"))->trigger();
  plot->findChild<QAction*>(QStringLiteral("FileSaveAs1"))->trigger();
  plot->SetPage(0, true);
  const int pages = plot->GetPageCount();
  plot->findChild<QAction*>(QStringLiteral("FileSaveAllAs"))->trigger();
  StopAnsweringPlotFileDialogs();
  QFile text(dir.filePath(QStringLiteral("Trip.TSV")));
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  EXPECT_TRUE(text.readAll().startsWith("Trip Log \""));
  const QImage chart(dir.filePath(QStringLiteral("Chart.png")));
  EXPECT_EQ(chart.size(), plot->PlotImage().size());
  ASSERT_GE(pages, 1);
  for (int n = 1; n <= pages; ++n)
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QString::asprintf("P p%3d.png", n)))) << n;
  EXPECT_FALSE(QFileInfo::exists(dir.filePath(QString::asprintf("P p%3d.png", pages + 1))));
  EXPECT_EQ(plot->GetPage(), 0);
}

// On a full disk every save of the plot window keeps the old file and says
// which file and why.
TEST_F(TripLogPlotMainWindow, FullDiskSavesKeepTheOldFiles) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageLinkSpeed, ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  emit plot->PopupMenu->aboutToShow();
  struct Case {
    const char* action;
    QString file;  // as chosen, with its extension
    int filter;
  };
  const Case cases[] = {
      {"FileSaveAs1", dir.filePath(QStringLiteral("Plot.TSV")), 1},
      {"FileSaveAs1", dir.filePath(QStringLiteral("Plot.bmp")), 2},
      {"FileSaveAs1", dir.filePath(QStringLiteral("Plot.EMF")), 3},
      {"FileSaveAs1", dir.filePath(QStringLiteral("Plot.png")), 4},
      {"FileSaveLinkAverageAs", dir.filePath(QStringLiteral("Links.kml")), 2},
  };
  RecordingMessageSink sink;
  ScopedMessageSink scope{&sink};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.toStdString());
    ASSERT_TRUE(testsupport::writeFile(c.file, "old"));
    AnswerPlotFileDialogs([&](TPlotFileRequest& r) {
      r.FileName = c.file;
      r.FilterIndex = c.filter;
      return true;
    });
    sink.asked.clear();
    {
      testsupport::FileSizeLimit limit(64);
      plot->findChild<QAction*>(QString::fromLatin1(c.action))->trigger();
    }
    StopAnsweringPlotFileDialogs();
    EXPECT_EQ(testsupport::readFile(c.file), QByteArray("old"));
    ASSERT_EQ(sink.asked.size(), 1u);
    const QString said = sink.asked[0].text;
    EXPECT_TRUE(said.contains(QFileInfo(c.file).completeBaseName()) && said.contains(QStringLiteral("File too large")))
        << said.toStdString();
  }
  // Printed to a file.
  const QString pdf = dir.filePath(QStringLiteral("Plot.pdf"));
  ASSERT_TRUE(testsupport::writeFile(pdf, "old"));
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFileName(pdf);
  sink.asked.clear();
  {
    testsupport::FileSizeLimit limit(64);
    plot->PrintTo(printer, 0, plot->GetPageCount() - 1);
  }
  EXPECT_EQ(testsupport::readFile(pdf), QByteArray("old"));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.contains(pdf) && sink.asked[0].text.contains(QStringLiteral("File too large")))
      << sink.asked[0].text.toStdString();
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".corvanta-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// The plot saved as an enhanced metafile, alone and page by page: each file
// is an EMF (header record, " EMF" signature) framed at the plot's size.
TEST_F(TripLogPlotMainWindow, SavePlotAsMetafile) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  std::deque<std::pair<QString, int>> answers = {{dir.filePath(QStringLiteral("Chart")), 3},
                                                 {dir.filePath(QStringLiteral("Pages")), 2}};
  AnswerPlotFileDialogs([&](TPlotFileRequest& r) {
    if (answers.empty()) return false;
    r.FileName = answers.front().first;
    r.FilterIndex = answers.front().second;
    answers.pop_front();
    return true;
  });
  plot->findChild<QAction*>(QStringLiteral("FileSaveAs1"))->trigger();
  plot->SetPage(0, true);
  const int pages = plot->GetPageCount();
  plot->findChild<QAction*>(QStringLiteral("FileSaveAllAs"))->trigger();
  StopAnsweringPlotFileDialogs();
  const QSize size = plot->PlotImage().size();
  QStringList files = {dir.filePath(QStringLiteral("Chart.EMF"))};
  for (int n = 1; n <= pages; ++n) files << dir.filePath(QString::asprintf("Pages p%3d.EMF", n));
  for (const QString& name : files) {
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray emf = f.readAll();
    ASSERT_GT(emf.size(), 88);
    const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(emf.constData() + at); };
    const auto i32 = [&](int at) { return qFromLittleEndian<qint32>(emf.constData() + at); };
    EXPECT_EQ(u32(0), 1u) << "a header record first";
    EXPECT_EQ(emf.mid(40, 4), QByteArray(" EMF"));
    EXPECT_EQ(u32(48), quint32(emf.size())) << "the header counts every byte";
    EXPECT_EQ(i32(16) - i32(8) + 1, size.width()) << "bounds, pixels";
    EXPECT_GT(emf.size(), size.width() * size.height() * 4) << "the picture is in it";
  }
}

// Save All Pages is one save: when a later page's file cannot take its place
// (a folder of its name), the first page keeps its old bytes too, and one
// message says so.
TEST_F(TripLogPlotMainWindow, AllPagesAreSavedTogether) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowAverageLinkSpeed, ShowAverageInstantaneousSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  // Zoomed in to a part of the artery: a page for each part.
  plot->BottomAxis()->setRange(0, 2000);
  QApplication::processEvents();
  ASSERT_GE(plot->GetPageCount(), 2);
  const QString first = dir.filePath(QString::asprintf("P p%3d.png", 1));
  const QString last = dir.filePath(QString::asprintf("P p%3d.png", plot->GetPageCount()));
  ASSERT_TRUE(testsupport::writeFile(first, "old"));
  ASSERT_TRUE(QDir().mkpath(last));
  AnswerPlotFileDialogs([&](TPlotFileRequest& r) {
    r.FileName = dir.filePath(QStringLiteral("P.png"));
    r.FilterIndex = 3;
    return true;
  });
  RecordingMessageSink sink;
  ScopedMessageSink scope{&sink};
  plot->findChild<QAction*>(QStringLiteral("FileSaveAllAs"))->trigger();
  StopAnsweringPlotFileDialogs();
  EXPECT_EQ(testsupport::readFile(first), QByteArray("old"));
  EXPECT_TRUE(QFileInfo(last).isDir());
  EXPECT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".corvanta-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

namespace {

bool IsTickRed(QRgb c) { return qRed(c) > 190 && qGreen(c) < 90 && qBlue(c) < 90; }

// The red tick marks beside one axis of the plot as drawn: the longest
// run of red pixels across the axis and the thickness of each mark along it.
struct TickMarks {
  int longest = 0;
  std::vector<int> thickness;
};

TickMarks RedTicks(const TPlotForm& plot, bool bottom) {
  QChartView* view = plot.ChartView();
  const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRectF area = plot.Chart()->plotArea();
  const QPoint low = view->mapFromScene(plot.Chart()->mapToScene(area.bottomLeft()));
  const QPoint high = view->mapFromScene(plot.Chart()->mapToScene(area.topRight()));
  // Along the axis: columns (bottom) or rows (left); across it, the 60
  // pixels outside the plot area's edge (the runs inside may be red).
  // A mark at either end of the axis reaches past the plot area by half its thickness.
  const int from = bottom ? low.x() - 12 : high.y() - 12, to = bottom ? high.x() + 12 : low.y() + 12;
  TickMarks marks;
  std::vector<int> across;
  for (int along = from; along <= to; ++along) {
    int red = 0;
    for (int out = 1; out <= 60; ++out) {
      const QPoint p = bottom ? QPoint(along, low.y() + out) : QPoint(low.x() - out, along);
      if (image.rect().contains(p)) red += IsTickRed(image.pixel(p));
    }
    across.push_back(red);
    marks.longest = std::max(marks.longest, red);
  }
  // Marks: runs of lines along the axis that are red over half the longest.
  int run = 0;
  for (int red : across) {
    if (marks.longest > 0 && red * 2 >= marks.longest) {
      ++run;
    } else if (run > 0) {
      marks.thickness.push_back(run);
      run = 0;
    }
  }
  if (run > 0) marks.thickness.push_back(run);
  return marks;
}

}  // namespace

// "Trip Log Plot Style" sets the ticks of both axes: drawn in their colour,
// as thick and as long as set (the chart has no tick pen or length of its
// own).
TEST_F(TripLogPlotMainWindow, TickThicknessAndLengthReachThePlot) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(makePlots({}));
  ASSERT_FALSE(OpenTripLogPlots().empty());
  TPlotForm* plot = OpenTripLogPlots().front();
  plot->show();
  plot->raise();
  QApplication::processEvents();
  QAction* properties = nullptr;
  for (QAction* a : plot->PopupMenu->actions())
    if (a->text() == QStringLiteral("P&roperties...")) properties = a;
  ASSERT_NE(properties, nullptr);
  struct Case {
    int width, length;
  };
  for (const Case c : {Case{6, 24}, Case{2, 10}, Case{4, 40}}) {
    SCOPED_TRACE(c.width);
    SCOPED_TRACE(c.length);
    bool shown = false;
    TestDialogs().OnAny([&](QDialog& d) {
      auto* style = dynamic_cast<TTripPlotStyleForm*>(&d);
      if (!style) return int(QDialog::Rejected);
      shown = true;
      for (TripPlotPenLocationIndex i : {TPBottomAxisTicks, TPLeftAxisTicks}) {
        style->PenWidth[i]->setValue(c.width);
        style->PenLength[i]->setValue(c.length);
        style->PenColor[i]->setProperty("color", QColor(Qt::red));
        style->Show[i]->setChecked(true);
      }
      style->OKBtn->click();
      return style->result();
    });
    properties->trigger();
    TestDialogs().OffAny();
    ASSERT_TRUE(shown);
    QApplication::processEvents();
    for (bool bottom : {true, false}) {
      SCOPED_TRACE(bottom ? "bottom axis" : "left axis");
      const TickMarks marks = RedTicks(*plot, bottom);
      EXPECT_GE(marks.longest, c.length - 2);
      EXPECT_LE(marks.longest, c.length + 1);
      ASSERT_GE(marks.thickness.size(), 2u) << "a mark at each labelled value";
      for (int t : marks.thickness) {
        EXPECT_GE(t, c.width - 1);
        EXPECT_LE(t, c.width + 1);
      }
    }
  }
}

namespace {

// The part of the legend the view shows, in the scene: the legend clipped
// by whatever holds it.
QRectF VisibleLegendBox(const QLegend& legend) {
  QRectF box = legend.sceneBoundingRect();
  for (const QGraphicsItem* up = legend.parentItem(); up; up = up->parentItem())
    if (up->flags() & QGraphicsItem::ItemClipsChildrenToShape) box &= up->sceneBoundingRect();
  return box;
}

// The scroll bar shown beside the legend (not the view's own), or null.
QScrollBar* LegendBar(const TPlotForm& plot) {
  QChartView* view = plot.ChartView();
  for (QScrollBar* bar : view->findChildren<QScrollBar*>())
    if (bar != view->horizontalScrollBar() && bar != view->verticalScrollBar() && bar->isVisible() &&
        bar->orientation() == Qt::Vertical)
      return bar;
  return nullptr;
}

// A turn of the mouse wheel (Notches, negative: towards the user) over a
// point of the chart view.
void WheelAt(QChartView* view, QPoint at, int notches) {
  QWheelEvent wheel(QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  QApplication::processEvents();
}

// What is wrong with a plot's legend as drawn: an entry cut short or
// hidden, cut off by the legend's or the view's edge, on the plot area or
// on another entry. An entry wholly outside the part of the legend shown
// is "outside"; one partly inside it is cut. Measured from the legend's
// drawn items and from the pixels of the view, in whatever font the system
// gives.
QStringList LegendFaults(const TPlotForm& plot) {
  QStringList faults;
  QLegend* legend = plot.Chart()->legend();
  QChartView* view = plot.ChartView();
  const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRectF box = VisibleLegendBox(*legend);
  const QRectF shown = view->mapToScene(view->viewport()->rect()).boundingRect();
  const QRectF plotArea = plot.Chart()->mapRectToScene(plot.Chart()->plotArea());
  // The drawn labels with their entries' boxes.
  std::map<QString, std::pair<QRectF, QRectF>> drawn;
  std::vector<QGraphicsItem*> items;
  for (QGraphicsItem* child : legend->childItems()) items.push_back(child);
  for (size_t i = 0; i < items.size(); ++i) {
    for (QGraphicsItem* child : items[i]->childItems()) items.push_back(child);
    if (auto* t = dynamic_cast<QGraphicsTextItem*>(items[i]); t && t->isVisible() && t->parentItem())
      drawn[t->toPlainText()] = {t->sceneBoundingRect(), t->parentItem()->sceneBoundingRect()};
  }
  std::vector<std::pair<QString, QRectF>> entries;
  for (QLegendMarker* m : legend->markers()) {
    if (!m->isVisible()) continue;
    // Each entry shows its line's name as it is, whatever characters it holds.
    const QString name = m->series() ? m->series()->name() : m->label();
    const auto it = drawn.find(name);
    if (it == drawn.end()) {
      faults << QStringLiteral("\"%1\" is not drawn whole").arg(name);
      continue;
    }
    const auto [text, entry] = it->second;
    auto where = [](const QRectF& r) {
      return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    if (!box.adjusted(-1, -1, 1, 1).contains(text) || !shown.contains(text)) {
      const bool cut = text.intersects(box.adjusted(1, 1, -1, -1)) && text.intersects(shown);
      faults << QStringLiteral("\"%1\" at %2 %3 the legend's %4 or the view's %5")
                    .arg(name, where(text), cut ? QStringLiteral("cut by the edge of") : QStringLiteral("outside"),
                         where(box), where(shown));
      continue;
    }
    if (text.intersects(plotArea)) faults << QStringLiteral("\"%1\" lies on the plot area").arg(name);
    for (const auto& [other, at] : entries)
      if (entry.adjusted(1, 1, -1, -1).intersects(at)) faults << QStringLiteral("\"%1\" lies on \"%2\"").arg(name, other);
    entries.emplace_back(name, entry);
    // The label's ink reaches its right quarter and its lower half: a
    // label cut at either edge loses one.
    const QRect r = view->mapFromScene(text).boundingRect().intersected(image.rect());
    int right = 0, lower = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        if (qGray(image.pixel(x, y)) < 128) {
          right += x >= r.left() + r.width() * 3 / 4;
          lower += y >= r.center().y();
        }
    if (right == 0 || lower == 0)
      faults << QStringLiteral("\"%1\" is cut: no ink in its %2").arg(name, right == 0 ? "right end" : "lower half");
  }
  return faults;
}

// Six more drives beside the sample's four: copies of them, named apart.
void AddSixDrives() {
  for (int k = 0; k < 6; ++k) {
    const TTripLog& from = *TripLogCollection().GetTripLog(k % 4);
    auto copy = std::make_unique<TTripLog>();
    copy->Header = from.Header;
    copy->Header.Name.set(QStringLiteral("Drive %1").arg(k + 5));
    copy->Points = from.Points;
    copy->Initialize(false);
    TripLogCollection().InsertLog(TripLogCollection().GetTripLogCount(), std::move(copy));
  }
}

// The names of the legend's shown entries, as their lines are named.
QStringList LegendEntryNames(const TPlotForm& plot) {
  QStringList names;
  for (QLegendMarker* m : plot.Chart()->legend()->markers())
    if (m->isVisible()) names << (m->series() ? m->series()->name() : m->label());
  return names;
}

}  // namespace

// Ten trip logs on one plot: every entry of the legend, the runs' and the
// reference lines', is drawn whole and apart from the plot, in the window
// as started and in smaller main windows.
TEST_F(TripLogPlotMainWindow, LegendOfTenTripLogsShowsEveryEntryWhole) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  AddSixDrives();
  const std::vector<TIncludedSpeedsIndex> designOnly{ShowDesignSpeed};
  const std::vector<TIncludedSpeedsIndex> manyLines{ShowDesignSpeed,        ShowPostedSpeed,
                                                    ShowBusSpeed,           ShowAverageInstantaneousSpeed,
                                                    ShowMedianLinkSpeed,    ShowStopSpeedThresholds,
                                                    ShowTimeBelowSpeedThresholds};
  for (const auto* speeds : {&designOnly, &manyLines}) {
    SCOPED_TRACE(speeds->size());
    for (TPlotForm* p : std::vector<TPlotForm*>(OpenTripLogPlots())) delete p;
    form->resize(QSize(1400, 900));
    form->BringToFore(window);
    window->FormActivate();
    QApplication::processEvents();
    form->CommandSet->UpdateActions();
    ASSERT_NO_FATAL_FAILURE(makePlots(*speeds));
    ASSERT_EQ(offered, 10);
    ASSERT_EQ(OpenTripLogPlots().size(), 1u);
    TPlotForm* plot = OpenTripLogPlots().front();
    plot->show();
    plot->raise();
    QApplication::processEvents();
    ASSERT_EQ(plot->Model().SeriesList.size(), 10u);
    int inLegend = 0;
    bool design = false;
    for (QLegendMarker* m : plot->Chart()->legend()->markers()) {
      inLegend += m->isVisible();
      design |= m->isVisible() && m->label() == QStringLiteral("Diagram Design Speed");
    }
    EXPECT_TRUE(design);
    EXPECT_GE(inLegend, speeds->size() == 1 ? 11 : 18);
    // Nineteen entries need two columns below 1400 x 900. At 900 x 560 the
    // eleven entries cannot all be shown whole at once without taking more
    // than half the plot's height: the legend scrolls there.
    struct Case {
      QSize Size;
      bool Whole;
    };
    const std::vector<Case> sizes =
        speeds->size() == 1
            ? std::vector<Case>{{QSize(1400, 900), true}, {QSize(1100, 700), true}, {QSize(900, 560), false}}
            : std::vector<Case>{{QSize(1600, 1000), true}, {QSize(1400, 900), true}};
    for (const auto& [size, whole] : sizes) {
      SCOPED_TRACE(size.width());
      form->resize(size);
      QApplication::processEvents();
      // The plot keeps at least half the chart's width and half the height
      // it has without the legend, the legend beside it or below it.
      plot->SetLegendVisible(false);
      QApplication::processEvents();
      const QRectF bare = plot->Chart()->plotArea();
      plot->SetLegendVisible(true);
      QApplication::processEvents();
      const QRectF area = plot->Chart()->plotArea();
      // What is shown is the layout the chart's margins give: laid out
      // afresh, the plot area stays where it is.
      plot->Chart()->layout()->invalidate();
      plot->Chart()->layout()->activate();
      const QRectF fresh = plot->Chart()->plotArea();
      EXPECT_TRUE(fresh == area) << "the plot area shown is stale: " << area.width() << "x" << area.height()
                                 << ", laid out afresh " << fresh.width() << "x" << fresh.height();
      QApplication::processEvents();
      const QRectF legendBox = plot->Chart()->mapRectFromScene(VisibleLegendBox(*plot->Chart()->legend()));
      const bool beside = legendBox.left() >= area.right();
      const QStringList faults = LegendFaults(*plot);
      QScrollBar* bar = LegendBar(*plot);
      // With a narrow enough font every entry fits at once even here; with
      // a wide enough one the entries need more than half the plot's height
      // in any columns that fit across, and the legend scrolls. Laid out
      // whole, its rows then reach past that half.
      const bool tooWide = bar && plot->Chart()->legend()->geometry().height() > bare.height() / 2;
      if ((whole && !tooWide) || (!bar && faults.isEmpty())) {
        EXPECT_TRUE(faults.isEmpty()) << "plot " << plot->ChartView()->width() << "x" << plot->ChartView()->height()
                                      << "\n"
                                      << faults.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(bar, nullptr) << "a legend that fits does not scroll";
      } else {
        // The legend scrolls: the wheel over it or the bar beside it bring
        // each entry into view, drawn whole inside the part shown; at no
        // point is an entry cut, on the plot or on another.
        ASSERT_NE(bar, nullptr) << "no scroll bar beside the legend; faults:\n"
                                << faults.join(QLatin1Char('\n')).toStdString();
        EXPECT_LT(bar->minimum(), bar->maximum());
        const QRectF barBox = plot->ChartView()->mapToScene(bar->geometry()).boundingRect();
        EXPECT_FALSE(barBox.intersects(plot->Chart()->mapRectToScene(area))) << "the scroll bar lies on the plot";
        EXPECT_TRUE(plot->ChartView()->viewport()->rect().contains(bar->geometry()));
        const QPoint over = plot->ChartView()->mapFromScene(VisibleLegendBox(*plot->Chart()->legend()).center());
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QApplication::processEvents();
        const QStringList names = LegendEntryNames(*plot);
        std::set<QString> seen;
        for (int turn = 0; turn <= names.size(); ++turn) {
          const QStringList now = LegendFaults(*plot);
          for (const QString& fault : now)
            EXPECT_TRUE(fault.contains(QStringLiteral(" outside the legend's "))) << fault.toStdString();
          for (const QString& name : names) {
            const QString quoted = QStringLiteral("\"%1\"").arg(name);
            if (std::none_of(now.begin(), now.end(), [&](const QString& f) { return f.startsWith(quoted); }))
              seen.insert(name);
          }
          if (bar->value() == bar->maximum()) break;
          const int before = bar->value();
          WheelAt(plot->ChartView(), over, -1);
          ASSERT_GT(bar->value(), before) << "the wheel over the legend does not scroll it";
        }
        for (const QString& name : names)
          EXPECT_TRUE(seen.count(name)) << "\"" << name.toStdString() << "\" is never shown whole";
        // Back up with the wheel, and by the bar.
        const int bottom = bar->value();
        WheelAt(plot->ChartView(), over, 1);
        EXPECT_LT(bar->value(), bottom);
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QApplication::processEvents();
        const QStringList top = LegendFaults(*plot);
        EXPECT_TRUE(std::none_of(top.begin(), top.end(), [&](const QString& f) {
          return f.startsWith(QStringLiteral("\"%1\"").arg(names.front()));
        })) << top.join(QLatin1Char('\n')).toStdString();
      }
      EXPECT_GE(area.width(), bare.width() / 2 - 1);
      EXPECT_GE(area.height(), bare.height() / 2 - 1);
      EXPECT_TRUE(beside || legendBox.top() >= area.bottom()) << "the legend lies on the plot";
      // Where there is room the legend stays beside the plot.
      if (size == QSize(1400, 900) && speeds->size() == 1) {
        EXPECT_TRUE(beside);
      }
      std::cout << "[ figures  ] " << speeds->size() << " lines, window " << size.width() << "x" << size.height()
                << ": view " << plot->ChartView()->width() << "x" << plot->ChartView()->height() << ", plot area "
                << area.width() << "x" << area.height() << " (" << bare.width() << "x" << bare.height()
                << " without legend), legend " << (beside ? "beside" : "below") << " " << legendBox.width() << "x"
                << legendBox.height() << "\n";
    }
    // Without its legend ("Show &Legend" off) the plot takes the legend's
    // room back; shown again, the legend is whole again.
    form->resize(sizes.front().Size);
    QApplication::processEvents();
    QAction* properties = nullptr;
    for (QAction* a : plot->PopupMenu->actions())
      if (a->text() == QStringLiteral("P&roperties...")) properties = a;
    ASSERT_NE(properties, nullptr);
    const QRectF legendAt = plot->Chart()->legend()->geometry();
    const bool legendBeside = legendAt.left() >= plot->Chart()->plotArea().right();
    for (const bool show : {false, true}) {
      TestDialogs().OnAny([&](QDialog& d) {
        auto* style = dynamic_cast<TTripPlotStyleForm*>(&d);
        if (!style) return int(QDialog::Rejected);
        style->ShowLegend->setChecked(show);
        style->OKBtn->click();
        return style->result();
      });
      properties->trigger();
      TestDialogs().OffAny();
      QApplication::processEvents();
      ASSERT_EQ(plot->LegendVisible(), show);
      if (!show) {
        if (legendBeside) {
          EXPECT_GT(plot->Chart()->plotArea().right(), legendAt.left());
        } else {
          EXPECT_GT(plot->Chart()->plotArea().bottom(), legendAt.top());
        }
      } else {
        const QStringList faults = LegendFaults(*plot);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
      }
    }
  }
}

namespace {

// The texts an SVG picture draws, each with where it starts (its
// position through the transforms of the groups around it), and the
// picture's view box.
std::vector<std::pair<QString, QPointF>> SvgTexts(const QByteArray& svg, QRectF& viewBox) {
  std::vector<std::pair<QString, QPointF>> texts;
  QXmlStreamReader xml(svg);
  std::vector<QTransform> stack{QTransform()};
  auto matrix = [](QStringView attr) {
    // "matrix(a,b,c,d,e,f)"
    const QString inside = attr.toString().section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
    const QStringList n = inside.split(QRegularExpression(QStringLiteral("[ ,]+")), Qt::SkipEmptyParts);
    if (n.size() != 6) return QTransform();
    return QTransform(n[0].toDouble(), n[1].toDouble(), n[2].toDouble(), n[3].toDouble(), n[4].toDouble(),
                      n[5].toDouble());
  };
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const auto attrs = xml.attributes();
      if (xml.name() == QLatin1String("svg")) {
        const QStringList v = attrs.value(QLatin1String("viewBox")).toString().split(QLatin1Char(' '));
        if (v.size() == 4) viewBox = QRectF(v[0].toDouble(), v[1].toDouble(), v[2].toDouble(), v[3].toDouble());
      }
      QTransform t = stack.back();
      if (attrs.hasAttribute(QLatin1String("transform"))) t = matrix(attrs.value(QLatin1String("transform"))) * t;
      if (xml.name() == QLatin1String("text")) {
        const QPointF at = t.map(QPointF(attrs.value(QLatin1String("x")).toDouble(), attrs.value(QLatin1String("y")).toDouble()));
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        texts.emplace_back(text, at);
        continue;
      }
      stack.push_back(t);
    } else if (xml.isEndElement() && stack.size() > 1) {
      stack.pop_back();
    }
  }
  return texts;
}

}  // namespace

// Where the legend scrolls on screen, printed pages and copied pictures
// show every entry whole; the plot on screen stays as it was, scrolled
// where the user left it.
TEST_F(TripLogPlotMainWindow, ScrollingLegendIsWholeOnPaperAndInPictures) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  AddSixDrives();
  form->resize(QSize(1400, 900));
  form->BringToFore(window);
  window->FormActivate();
  QApplication::processEvents();
  form->CommandSet->UpdateActions();
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowDesignSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  plot->show();
  plot->raise();
  // The smallest main window, or smaller where the font lets every entry
  // fit there.
  for (const QSize size : {QSize(900, 560), QSize(800, 500), QSize(700, 450), QSize(600, 400)}) {
    form->resize(size);
    QApplication::processEvents();
    if (LegendBar(*plot)) break;
  }
  const QStringList names = LegendEntryNames(*plot);
  ASSERT_GE(names.size(), 11);
  // Scrolled a row down.
  QScrollBar* bar = LegendBar(*plot);
  EXPECT_NE(bar, nullptr);
  if (bar) bar->setValue(bar->minimum() + 1);
  QApplication::processEvents();
  const int scrolled = bar ? bar->value() : 0;
  const QImage shown = plot->ChartView()->viewport()->grab().toImage();

  // Printed ("&Print..." of the plot's pop-up) to a PDF file.
  const QString pdf = dir.filePath(QStringLiteral("legend.pdf"));
  AnswerPrintDialogs([&](QWidget*, QPrinter& printer, int, int) {
    printer.setOutputFileName(pdf);
    printer.setPrintRange(QPrinter::AllPages);
    return true;
  });
  plot->PrintAction->trigger();
  TestDialogs().Off<QPrintDialog>();
  ASSERT_TRUE(QFile::exists(pdf));
  // Copied ("&Copy Plot").
  QApplication::clipboard()->clear();
  plot->EditCopyPlot->trigger();
  QApplication::processEvents();

  // The plot on screen is as it was.
  EXPECT_EQ(LegendBar(*plot), bar);
  if (bar) EXPECT_EQ(bar->value(), scrolled);
  EXPECT_TRUE(plot->ChartView()->viewport()->grab().toImage() == shown) << "the plot on screen changed";

  const QMimeData* copied = QApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  const QImage picture = qvariant_cast<QImage>(copied->imageData());
  EXPECT_GE(picture.width(), plot->ChartView()->width());
  EXPECT_GE(picture.height(), plot->ChartView()->height());
  // Each entry's label lies in the picture from its start to its end (the
  // picture is drawn at the screen's scale: the label as long as on screen).
  std::map<QString, double> lengths;
  for (QGraphicsItem* item : plot->ChartView()->scene()->items())
    if (auto* t = dynamic_cast<QGraphicsTextItem*>(item); t && plot->Chart()->legend()->isAncestorOf(t))
      lengths[t->toPlainText()] = t->boundingRect().width() - 2 * t->document()->documentMargin();
  QRectF viewBox;
  const auto texts = SvgTexts(copied->data(QStringLiteral("image/svg+xml")), viewBox);
  ASSERT_FALSE(viewBox.isEmpty());
  for (const QString& name : names) {
    ASSERT_TRUE(lengths.count(name)) << name.toStdString();
    const bool inside = std::any_of(texts.begin(), texts.end(), [&](const auto& t) {
      return t.first == name && viewBox.contains(t.second) && viewBox.contains(t.second + QPointF(lengths[name], 0));
    });
    EXPECT_TRUE(inside) << "\"" << name.toStdString() << "\" is not whole in the copied picture";
  }

  const std::optional<QString> text = reportPdfText(pdf);
  if (!text) GTEST_SKIP() << "pdftotext is not installed (scripts/setup.sh test installs poppler-utils)";
  const QString flat = text->simplified();
  for (const QString& name : names)
    EXPECT_TRUE(flat.contains(name.simplified())) << "\"" << name.toStdString() << "\" is not on paper\n"
                                                  << text->toStdString();
}

// Trip-log names come from files other programs wrote (track names, text
// imports): the legend and the title draw them as they are, whatever
// markup, entities or runs of spaces they hold, and lay them out whole.
TEST_F(TripLogPlotMainWindow, LegendAndTitleDrawTripLogNamesAsWritten) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  const QStringList names = {QStringLiteral("Run <3> & \"A&amp;B\" 5<6"),
                             QStringLiteral("<b>Main</b>  St  <br>north "),
                             QStringLiteral("  x &lt; y &#65; <i>"),
                             QStringLiteral("Smith & Sons  \"Fleet\" &amp;")};
  for (int k = 0; k < int(names.size()); ++k) TripLogCollection().GetTripLog(k)->Header.Name.set(names[k]);
  LayoutParamRecord& layout = Preferences().LayoutParams;
  layout.TripLogPlotFlags |= LayoutParamRecord::ShowTripLogsInTitle;
  layout.MaxTripLogInPlotTitle = std::max<int>(layout.MaxTripLogInPlotTitle, 4);
  ASSERT_NO_FATAL_FAILURE(makePlots({ShowDesignSpeed}));
  ASSERT_EQ(OpenTripLogPlots().size(), 1u);
  TPlotForm* plot = OpenTripLogPlots().front();
  plot->show();
  plot->raise();
  QApplication::processEvents();
  ASSERT_GE(plot->Model().SeriesList.size(), 4u);
  // Every text the chart draws, as the reader sees it.
  QStringList legendTexts, chartTexts;
  for (QGraphicsItem* item : plot->ChartView()->scene()->items()) {
    auto* t = dynamic_cast<QGraphicsTextItem*>(item);
    if (!t || !t->isVisible()) continue;
    (plot->Chart()->legend()->isAncestorOf(t) ? legendTexts : chartTexts) << t->toPlainText();
  }
  for (int k = 0; k < int(names.size()); ++k) {
    // Shown with "(imported) " before it where the source is not verified.
    const QString name = TripLogCollection().GetTripLog(k)->GetDisplayName();
    SCOPED_TRACE(name.toStdString());
    ASSERT_TRUE(name.endsWith(names[k]));
    // Each of its runs' entries is drawn as the model words it, name first.
    int runs = 0;
    for (const auto& run : plot->Model().SeriesList) {
      if (run->TripLog != TripLogCollection().GetTripLog(k)) continue;
      ++runs;
      const QString entry = plot->Model().RunLegend(*run);
      EXPECT_TRUE(entry.startsWith(name)) << entry.toStdString();
      EXPECT_TRUE(legendTexts.contains(entry))
          << entry.toStdString() << "\nlegend: " << legendTexts.join(QStringLiteral(" | ")).toStdString();
    }
    EXPECT_GE(runs, 1);
    EXPECT_TRUE(plot->PlotTitle().contains(QStringLiteral("Trip Log \"%1\"").arg(name)));
  }
  EXPECT_TRUE(chartTexts.contains(plot->PlotTitle()))
      << "title " << plot->PlotTitle().toStdString() << "\ndrawn: " << chartTexts.join(QStringLiteral(" | ")).toStdString();
  const QStringList faults = LegendFaults(*plot);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
  // In a small window the entries are cut short; each one's tooltip, read
  // as the tooltip reads it, gives the whole entry.
  form->resize(QSize(600, 400));
  QApplication::processEvents();
  QStringList tips;
  for (QGraphicsItem* item : plot->ChartView()->scene()->items()) {
    if (!plot->Chart()->legend()->isAncestorOf(item) || item->toolTip().isEmpty()) continue;
    const QString tip = item->toolTip();
    QString shown = Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
    tips << shown.replace(QChar(QChar::Nbsp), QLatin1Char(' '));
  }
  for (const auto& run : plot->Model().SeriesList) {
    const QString entry = plot->Model().RunLegend(*run);
    EXPECT_TRUE(tips.contains(entry)) << entry.toStdString() << "\ntooltips: " << tips.join(QStringLiteral(" | ")).toStdString();
  }
}
