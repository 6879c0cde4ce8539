/*
 * Compares the through volumes per lane of a diagram's two directions at each intersection and
 * condenses the checked rows into one forward weighting. The constructor reads the current timing
 * plan once and stores the numbers in the rows; after that a change of check or summary type works
 * from the rows alone. showCurrentValue displays what GetSummarizedForwardWeight returns. The code
 * here writes nothing to the diagram.
 */
#include "network/windows/VolumeRatiosForm.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "diagram/windows/LeftHandDriveForms.h"
#include "diagram/windows/WindowPositions.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/SaturationFlow.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/Delphi.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

// Holds the unrounded number behind a cell, as the cell's text keeps one decimal at most.
constexpr int kValueRole = Qt::UserRole;

// A function-local static, so the choice lasts from one form to the next while the program runs.
int& rememberedSummary() {
  static int summary = 0;  // "Average"
  return summary;
}

QString percentileName(int n) {
  if (n == 0) return QStringLiteral("Minimum");
  if (n == 50) return QStringLiteral("Median");
  if (n == 100) return QStringLiteral("Maximum");
  return QStringLiteral("%1th Percentile").arg(n);
}

// Through volume per lane of one approach; 0 without a through lane.
double throughVolumePerLane(const TIntersectionParameters& p, int plan, DirectionIndex d) {
  // An index outside the plans counts as no volume instead of reading past the vector.
  if (plan < 0 || plan >= int(p.TimingPlan.size())) return 0;
  LaneGroupValues volumes{};
  LaneGroupValues lanes{};
  GetLanesInGroups(p.Static, p.TimingPlan[size_t(plan)], d, volumes, lanes);
  // Dividing as double keeps the fraction: 901 vehicles on 2 lanes give 450.5.
  return lanes[Thru] > 0 ? double(volumes[Thru]) / lanes[Thru] : 0.0;
}

}  // namespace

TVolumeRatiosForm::TVolumeRatiosForm(QWidget* parent, TDiagramRoute* diagram) : QDialog(parent), MyArtFrame(diagram) {
  setObjectName(QStringLiteral("VolumeRatiosForm"));
  setWindowTitle(QStringLiteral("Arterial Through Volume Ratios"));
  auto* layout = new QVBoxLayout(this);

  // "FB" and "RB" name the directions by the first letter of their orientation.
  int right = diagram ? diagram->ArterialParameters.ArterialWide.OrientationOfRight : OrRight;
  // The value indexes the name and opposite tables below, so one out of range falls back to
  // OrRight.
  if (right < 0 || right >= kArtOrientationCount) right = OrRight;
  const QString fb = QString::fromLatin1(ArtOrientationNames[right]).left(1) + QLatin1Char('B');
  const QString rb = QString::fromLatin1(ArtOrientationNames[OppositeOrientation[right]]).left(1) + QLatin1Char('B');
  // If the name of the right orientation begins with N, "FBT Vol." becomes "NBT Vol.".
  auto relabel = [&](const char* text) {
    return QString::fromLatin1(text).replace(QLatin1String("FB"), fb).replace(QLatin1String("RB"), rb);
  };

  VolumesRatioListView = new QTreeWidget(this);
  VolumesRatioListView->setObjectName(QStringLiteral("VolumesRatioListView"));
  VolumesRatioListView->setRootIsDecorated(false);
  VolumesRatioListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  VolumesRatioListView->setHeaderLabels({QStringLiteral("Node Index"), QStringLiteral("ID#"),
                                         QStringLiteral("Intersection"), relabel("FBT Vol. (vphpl)"),
                                         relabel("RBT Vol. (vphpl)"), relabel("FB (%)"), relabel("RB (%)")});
  layout->addWidget(VolumesRatioListView);

  auto* summaryRow = new QHBoxLayout;
  CurrentValueLabel = new QLabel(relabel(" FB : RB weighting (%):"), this);
  CurrentValue = new QLabel(this);
  CurrentValue->setObjectName(QStringLiteral("CurrentValue"));
  SummaryType = new QComboBox(this);
  SummaryType->setObjectName(QStringLiteral("SummaryType"));
  SummaryType->addItem(QStringLiteral("Average"));
  // The order matters, as the index itself is passed to SummarizeForwardWeight: 0 is the average,
  // 1 the minimum, 11 the median and 21 the maximum.
  for (int n = 0; n <= 100; n += 5) SummaryType->addItem(percentileName(n));
  SummaryType->setCurrentIndex(std::clamp(rememberedSummary(), 0, SummaryType->count() - 1));
  summaryRow->addWidget(CurrentValueLabel);
  summaryRow->addWidget(CurrentValue);
  summaryRow->addStretch();
  summaryRow->addWidget(SummaryType);
  layout->addLayout(summaryRow);
  layout->addLayout(DialogButtonRow(this, {{QStringLiteral("OK"), TDialogButtonRole::Accept},
                                           {QStringLiteral("Cancel"), TDialogButtonRole::Reject}}));
  if (DataModuleServices().ShowHints())
    VolumesRatioListView->setToolTip(QStringLiteral("Check the intersections whose volumes set the weighting"));

  AdjustFormForLeftHandDriveIfNeeded(this);
  const int plan = DocumentContext::instance().currentTimingPlanIndex();
  int position = 0;
  // Ends the loop even if the chain should run in a circle.
  const int bound = TotalIntersectionCount() + 1;
  for (IntersectionLink* n = diagram ? diagram->FirstIntersect[0] : nullptr; n && position < bound;
       n = n->NextIntersect[0]) {
    // Counted before the skip below, so an intersection without parameters leaves a gap in the
    // numbering.
    ++position;
    if (!n->IntersectionParameters) continue;
    const TIntersectionParameters& p = *n->IntersectionParameters;
    const double a = throughVolumePerLane(p, plan, DIRight);
    const double b = throughVolumePerLane(p, plan, DILeft);
    const double sum = a + b;
    // Volumes of 600 and 400 give 60 and 40. With no through volume either way both shares are 0,
    // which avoids dividing by zero.
    const double fa = sum > 0 ? a * 100 / sum : 0;
    const double fr = sum > 0 ? b * 100 / sum : 0;
    auto* item = new QTreeWidgetItem(VolumesRatioListView);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Rows start unchecked, so none counts until the user picks it.
    item->setCheckState(ciNodeIndex, Qt::Unchecked);
    item->setText(ciNodeIndex, QString::number(position));
    item->setText(ciID, QString::number(p.Static.IntersectionWide.IDNumber));
    item->setText(ciIntersection, p.Static.IntersectionWide.NameOfInt.get());
    const double values[] = {a, b, fa, fr};
    // Relies on the four columns being consecutive and in the order of values.
    for (int c = ciForwardVolume; c <= ciReverse; ++c) {
      item->setText(c, FormatFloat(QStringLiteral("####0.#"), values[c - ciForwardVolume]));
      item->setData(c, kValueRole, values[c - ciForwardVolume]);
      item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    }
  }
  VolumesRatioListView->header()->setResizeContentsPrecision(-1);
  for (int c = 0; c < kColumnCount; ++c) VolumesRatioListView->resizeColumnToContents(c);
  // Wide enough to show every column whole, as far as the screen allows.
  int wanted = VolumesRatioListView->header()->length() + 2 * VolumesRatioListView->frameWidth() +
               VolumesRatioListView->verticalScrollBar()->sizeHint().width();
  VolumesRatioListView->setMinimumWidth(wanted);
  if (const QScreen* screen = this->screen()) {
    // Whatever the form needs beyond the screen is taken off the list. With a list of 1400 in a
    // form of 1450 on a screen 1366 wide, the excess is 84 and the list gets 1316.
    const int excess = minimumSizeHint().width() - screen->availableGeometry().width();
    if (excess > 0) VolumesRatioListView->setMinimumWidth(std::max(0, wanted - excess));
  }

  // Connected after the rows are filled, so that filling does not set off the handlers; the first
  // value is therefore shown by hand below.
  connect(SummaryType, &QComboBox::currentIndexChanged, this, [this] { showCurrentValue(); });
  connect(VolumesRatioListView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (column == ciNodeIndex) rowCheckChanged(item);
  });
  showCurrentValue();
  resize(sizeHint().expandedTo(QSize(560, 320)));
  WindowPositions().Restore(*this, QString::fromLatin1(kDirectionalVolumeRatiosIdent));
}

// Carries the new state to the selected rows, or to all rows when none is selected. Each
// setCheckState signals again, so spreading_ blocks re-entry and the value is worked out once at
// the end.
void TVolumeRatiosForm::rowCheckChanged(QTreeWidgetItem* item) {
  if (spreading_) return;
  spreading_ = true;
  const Qt::CheckState state = item->checkState(ciNodeIndex);
  const QList<QTreeWidgetItem*> selected = VolumesRatioListView->selectedItems();
  for (int i = 0; i < VolumesRatioListView->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = VolumesRatioListView->topLevelItem(i);
    if (selected.isEmpty() || selected.contains(row)) row->setCheckState(ciNodeIndex, state);
  }
  spreading_ = false;
  showCurrentValue();
}

// Each checked row contributes one percentage, so the summary can't tell a busy intersection from
// a quiet one. With nothing checked an empty list is passed on.
double TVolumeRatiosForm::GetSummarizedForwardWeight() const {
  std::vector<double> checked;
  for (int i = 0; i < VolumesRatioListView->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = VolumesRatioListView->topLevelItem(i);
    if (row->checkState(ciNodeIndex) != Qt::Checked) continue;
    checked.push_back(ForwardPercentage(row->data(ForwardWeightColumn, kValueRole).toDouble(),
                                        row->data(ciReverse, kValueRole).toDouble()));
  }
  return SummarizeForwardWeight(std::move(checked), SummaryType->currentIndex());
}

void TVolumeRatiosForm::showCurrentValue() {
  const double forward = GetSummarizedForwardWeight();
  // The second figure is the complement of the first: 62.5 shows as "62.5 : 37.5".
  CurrentValue->setText(QString::asprintf("%.1f : %.1f", forward, 100 - forward));
}

// Position and summary type are remembered on Cancel too.
void TVolumeRatiosForm::done(int result) {
  WindowPositions().Save(*this, QString::fromLatin1(kDirectionalVolumeRatiosIdent));
  rememberedSummary() = SummaryType->currentIndex();
  QDialog::done(result);
}
