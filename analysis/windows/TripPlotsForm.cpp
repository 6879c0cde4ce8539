/*
 * Runs the dialog that picks trip logs for plotting and the extra speeds drawn with them. The
 * constructor puts a check list of speeds under the trip list of TTripSelectionForm, fills it from
 * the shared travel time and delay options, and then loads the rows and calls FormCreate. Two
 * orders are in play: an item's position in the check list and a speed's bit number in the stored
 * set; kIncludedSpeedItem turns the second into the first. FormClose packs the check marks back
 * into the options and saves them.
 */
#include "analysis/windows/TripPlotsForm.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>
#include <algorithm>
#include <set>

#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

namespace {

// These texts stand in list order, not in TIncludedSpeedsIndex order. The constructor picks items
// 10 and 11 by number and includeAverageSpeedClick items 0 to 3, so moving a text means changing
// those places and kIncludedSpeedItem too.
const char* const kIncludedSpeedTexts[kIncludedSpeedsCount] = {
    "Show the Average Instantaneous Speed",
    "Show the Median Instantaneous Speed",
    "Show the Average Link Speed",
    "Show the Median Link Speed",
    "Show the Averages & Medians Only, not the individual Runs from Trip Logs",
    "Show the Design Speed from the Arterial Timings Diagram",
    "Show the Posted Speed Limit from the Arterial Timings Diagram",
    "Show the Bus Speed from the Arterial Timings Diagram",
    "Show the Light Rail Speed from the Arterial Timings Diagram",
    "Show the Bicycle Speed from the Arterial Timings Diagram",
    "Show the Threshold Speeds for the Definition of a \"Stop\" (5 10 mph)",
    "Show the Speeds for Reporting Time Spent Below (15 30 mph)"};

// The item's text with what stands in parentheses replaced by the two speeds.
QString withPlotSpeeds(const QString& text, double first, double second) {
  const SpeedUnitIndex unit = SpeedUnitIndex(Preferences().UnitsOfMeasure.SpeedUnit);
  const double f = SpeedFactorOf(unit);
  // The parentheses themselves stay: with factor 1, speeds 5 and 10 and the unit "mph", "(5 10
  // mph)" becomes "(5.0, 10.0 mph)". A text without such a pair comes back unchanged.
  const int open = int(text.lastIndexOf(QLatin1Char('(')));
  const int close = int(text.lastIndexOf(QLatin1Char(')')));
  if (open < 0 || close < open) return text;
  return text.left(open + 1) +
         Format(QStringLiteral("%.1f, %.1f %s"), {first * f, second * f, SpeedUnitAbbreviation(unit)}) +
         text.mid(close);
}

}  // namespace

// A 2 settles the answer at once; otherwise the set drops repeats, so 0, 0, 1 gives 2, while 1, 1
// gives 1 and an empty list gives 0.
int CountDirections(const std::vector<int>& Directions) {
  std::set<int> seen;
  for (int d : Directions) {
    if (d == 2) return 2;
    seen.insert(d);
  }
  return int(seen.size());
}

TTripTripPlotsForm::TTripTripPlotsForm(QWidget* Owner, TDiagramRoute* Diagram)
    : TTripSelectionForm(Owner), MyDiagramForm(Diagram) {
  setWindowTitle(QStringLiteral("Make Trip Log Plots"));
  TableLabel->setText(QStringLiteral("Trip Log Plots for x"));
  TripLogList->headerItem()->setText(6, QStringLiteral("Runs"));
  TripLogList->headerItem()->setText(7, QStringLiteral("Travel Direction"));
  HelpContext = kMakeTripPlotsHelpContext;
  CurrentValuePanel->hide();

  IncludedSpeedsOnPlot = new QListWidget(this);
  IncludedSpeedsOnPlot->setToolTip(QStringLiteral("Include the selected Speeds on the Plot"));
  const TTandDOptionsRecord& options = TTandDOptions().Record;
  for (int i = 0; i < kIncludedSpeedsCount; ++i) {
    QString text = QString::fromLatin1(kIncludedSpeedTexts[i]);
    if (i == 10) text = withPlotSpeeds(text, options.StopSpeed, options.ResumeSpeed);
    if (i == 11) text = withPlotSpeeds(text, options.BelowSpeed[0], options.BelowSpeed[1]);
    auto* item = new QListWidgetItem(text, IncludedSpeedsOnPlot);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  }
  // This loop runs by speed, not by item, so the items must all exist already. The signal is
  // connected only afterwards, which is why includeAverageSpeedClick is called by hand below.
  for (int s = 0; s < kIncludedSpeedsCount; ++s)
    IncludedSpeedsOnPlot->item(kIncludedSpeedItem[s])
        ->setCheckState(IncludesSpeed(options.IncludedSpeeds, TIncludedSpeedsIndex(s)) ? Qt::Checked : Qt::Unchecked);
  IncludedSpeedsOnPlot->setFixedHeight(IncludedSpeedsOnPlot->sizeHintForRow(0) * kIncludedSpeedsCount + 6);
  static_cast<QVBoxLayout*>(layout())->insertWidget(1, IncludedSpeedsOnPlot);
  connect(IncludedSpeedsOnPlot, &QListWidget::itemChanged, this,
          [this](QListWidgetItem*) { includeAverageSpeedClick(); });
  includeAverageSpeedClick();

  // The rows go in before FormCreate, whose UpdateSummary enables OK from the number of checked
  // rows.
  SetRows(TravelTimeAndDelayRowsOn(Diagram));
  FormCreate();
  // A stored size from the plain trip list leaves no room for the check list.
  setMinimumHeight(minimumSizeHint().height());
  if (height() < sizeHint().height()) resize(width(), sizeHint().height());
}

QString TTripTripPlotsForm::GetTargetName(IntersectionLink*) {
  return MyDiagramForm ? MyDiagramForm->GetCaption() : TTripSelectionForm::GetTargetName(nullptr);
}

void TTripTripPlotsForm::includeAverageSpeedClick() {
  bool anySummary = false;
  for (int i = 0; i < 4; ++i) anySummary = anySummary || IncludedSpeedsOnPlot->item(i)->checkState() == Qt::Checked;
  QListWidgetItem* only = IncludedSpeedsOnPlot->item(kIncludedSpeedItem[ShowAverageSpeedsOnly]);
  const Qt::ItemFlags flags = anySummary ? only->flags() | Qt::ItemIsEnabled : only->flags() & ~Qt::ItemIsEnabled;
  if (flags != only->flags()) {
    // setFlags emits itemChanged, which would call this method again. The item keeps its check
    // mark while disabled, and CheckedIncludedSpeeds still counts it.
    const QSignalBlocker block(IncludedSpeedsOnPlot);
    only->setFlags(flags);
  }
}

uint16_t TTripTripPlotsForm::CheckedIncludedSpeeds() const {
  uint16_t set = 0;
  // Bit s stands for speed s, wherever its item is listed: with only item 0 checked, s is 1 and
  // the set is 2.
  for (int s = 0; s < kIncludedSpeedsCount; ++s)
    if (IncludedSpeedsOnPlot->item(kIncludedSpeedItem[s])->checkState() == Qt::Checked) set |= uint16_t(1u << s);
  return set;
}

void TTripTripPlotsForm::FormClose() {
  // The base class ignores a second close, but this line does not; repeating it just stores the
  // same check marks again.
  TTandDOptions().Record.IncludedSpeeds = CheckedIncludedSpeeds();
  TTripSelectionForm::FormClose();
  SaveTTandDOptions();
}

int TTripTripPlotsForm::CountDirectionsChecked() const {
  std::vector<int> directions;
  for (int i = 0; i < TripLogList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = TripLogList->topLevelItem(i);
    if (item->checkState(0) != Qt::Checked) continue;
    const int row = RowOfItem(item);
    // The direction is the last of a row's keys, so a row without keys cannot be counted.
    if (row < 0 || row >= int(Rows().size()) || Rows()[size_t(row)].Keys.empty()) continue;
    directions.push_back(Rows()[size_t(row)].Keys.back());
  }
  return CountDirections(directions);
}

std::vector<TTripLog*> TTripTripPlotsForm::ChosenTripLogs() const {
  std::vector<TTripLog*> logs;
  for (int i = 0; i < TripLogList->topLevelItemCount(); ++i) {
    const int row = RowOfItem(TripLogList->topLevelItem(i));
    if (row >= 0 && row < int(Rows().size()) && Rows()[size_t(row)].Log) logs.push_back(Rows()[size_t(row)].Log);
  }
  return logs;
}
