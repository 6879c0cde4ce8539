/*
 * Provides the two dialogs of the trip log filter: one edits the limits, the other lists the
 * points that failed them. The limits live in the shared options record in stored units, and a
 * scale factor turns them into the user's units for display. In the list dialog the check boxes
 * set Condemned in the form's own copy of the failed points, which the caller reads after OK. A
 * sorting proxy sits between that model and the view, so selected view rows are mapped back to
 * array rows before they are used.
 */
#include "shell/TripLogFilterForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "diagram/Scales.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "platform/widgets/DialogButtonRow.h"
#include "shell/ApplicationDataModule.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLogDialogs.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogDrawing.h"

namespace {

constexpr double kStandardGravity = 9.8066;  // m/s^2

SpeedUnitIndex filterSpeedUnit() { return ModelPreferences().Values().SpeedUnit; }
DistUnitIndex filterDistanceUnit() { return ModelPreferences().Values().DistanceUnit; }

// The bounds are given in shown units and divided by factor, because the edit keeps its value and
// limits in stored units. With a factor of 2, shown bounds of 1 and 100000 become 0.5 and 50000.
// The factor must not be zero.
TScaledNumberEdit* filterNumberEdit(QWidget* parent, double factor, int decimals, double minShown, double maxShown,
                                    const QString& hint) {
  auto* e = new TScaledNumberEdit(parent);
  e->ScaleFactor = factor;
  e->Decimals = decimals;
  e->MinValue = minShown / factor;
  e->MaxValue = maxShown / factor;
  e->setToolTip(hint);
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------
// The parameters

TFilterForm::TFilterForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Trip Log Filter Parameters"));
  setObjectName(QStringLiteral("FilterForm"));
  // Must come before the record is read below, so that the fields start from the loaded options.
  LoadTTandDOptions();
  const TTandDOptionsRecord& r = TTandDOptions().Record;
  const SpeedUnitIndex su = filterSpeedUnit();
  const DistUnitIndex du = filterDistanceUnit();
  const double speedFactor = SpeedFactorOf(su);
  const QString speedName = SpeedUnitAbbreviation(su);

  auto* layout = new QVBoxLayout(this);
  ExplanationLabel = new QLabel(
      QStringLiteral("The filter compares consecutive GPS readings, calculating distance, speed, and acceleration.  "
                     "It ignores points whose distance is less than a given value, otherwise, it marks as \"bad\" "
                     "those points whose acceleration or calculated-to-measured speed difference exceed given "
                     "values.\nOnce a point is marked \"bad\", subsequent comparisons may be to the last \"good\" "
                     "point.\nYou will get final approval before any points are removed."),
      this);
  ExplanationLabel->setWordWrap(true);
  layout->addWidget(ExplanationLabel);

  auto* form = new QFormLayout;
  // These bounds leave the distance practically unlimited, while the acceleration and speed limits
  // below must be at least 1 in the shown unit.
  MinDistance = filterNumberEdit(this, DistanceFactorOf(du), 5, -3.0e38, 3.0e38, QString());
  MinDistance->setObjectName(QStringLiteral("MinDistance"));
  MaxAcceleration = filterNumberEdit(this, speedFactor, 3, 1, 100000,
                                     QStringLiteral("Maximum acceleration calculated from Speed readings only"));
  MaxAcceleration->setObjectName(QStringLiteral("MaxAcceleration"));
  MaxAccelerationPosition =
      filterNumberEdit(this, speedFactor, 3, 1, 100000,
                       QStringLiteral("Maximum acceleration calculated from both Position and Speed readings"));
  MaxAccelerationPosition->setObjectName(QStringLiteral("MaxAccelerationPosition"));
  MaxSpeedDifference =
      filterNumberEdit(this, speedFactor, 3, 1, 100000,
                       QStringLiteral("Maximum difference between calculated speed and GPS-measured speed"));
  MaxSpeedDifference->setObjectName(QStringLiteral("MaxSpeedDifference"));
  MaxSpeedRatio = filterNumberEdit(this, 1, 4, 1.1, 10000, QString());
  // This edit gets no row in the form, so unless hidden it would appear in the dialog's top left
  // corner, over the other widgets.
  MaxSpeedRatio->setVisible(false);
  MinDistance->SetValue(r.DistanceTolerance);
  MaxAcceleration->SetValue(r.MaxAcceleration);
  MaxAccelerationPosition->SetValue(r.MaxAccelerationPosition);
  MaxSpeedDifference->SetValue(r.MaxSpeedDifference);
  MaxSpeedRatio->SetValue(r.SpeedRatio);
  auto withUnit = [this](QWidget* edit, const QString& unit) {
    auto* row = new QHBoxLayout;
    row->addWidget(edit);
    row->addWidget(new QLabel(unit, this));
    return row;
  };
  auto addRow = [&](const QString& caption, TScaledNumberEdit* edit, const QString& unit) {
    auto* label = new QLabel(caption, this);
    // The buddy makes the caption's & shortcut move the focus to the edit.
    label->setBuddy(edit);
    form->addRow(label, withUnit(edit, unit));
  };
  addRow(QStringLiteral("Minimum &Distance:"), MinDistance, DistanceUnitName(0, du));
  addRow(QStringLiteral("Maximum &Acceleration [speed only]:"), MaxAcceleration, speedName + QStringLiteral("/s"));
  // The single & marks the shortcut letter; the doubled one shows as a plain ampersand.
  addRow(QStringLiteral("Ma&ximum Acceleration [position && speed]:"), MaxAccelerationPosition,
         speedName + QStringLiteral("/s"));
  addRow(QStringLiteral("Maximum &Speed Difference:"), MaxSpeedDifference, speedName);
  layout->addLayout(form);
  // Dividing by metres per second per mph gives gravity in mph per second, the stored speed unit,
  // and speedFactor turns that into the shown unit. With a factor of 1, 9.8066 / 0.44704 shows as
  // 21.9.
  NoteLabel =
      new QLabel(QString::asprintf("(Note: 1 g = %.1f ", kStandardGravity / kMetresPerSecondPerMph * speedFactor) +
                     speedName + QStringLiteral("/s)"),
                 this);
  layout->addWidget(NoteLabel);

  auto* reference = new QGroupBox(QStringLiteral("Point of Reference"), this);
  auto* refLayout = new QVBoxLayout(reference);
  // Both buttons have the group box as parent, which makes them exclusive: checking one clears the
  // other. That is why accept needs to look at LastGoodPoint alone.
  PreviousPoint = new QRadioButton(QStringLiteral("&Previous Point"), reference);
  LastGoodPoint = new QRadioButton(QStringLiteral("&Last \"Good\" Point"), reference);
  refLayout->addWidget(PreviousPoint);
  refLayout->addWidget(LastGoodPoint);
  (r.ReferencePoint ? LastGoodPoint : PreviousPoint)->setChecked(true);
  layout->addWidget(reference);

  using R = TDialogButtonRole;
  layout->addLayout(DialogButtonRow(
      this,
      {{QStringLiteral("OK"), R::Accept}, {QStringLiteral("Cancel"), R::Reject}, {QStringLiteral("&Help"), R::Help}},
      kTripLogFilterHelpContext));
}

// Checks the four visible fields before storing any, so a bad entry leaves the options record
// untouched. The first invalid field is reported and focused, and the early return keeps the
// dialog open because QDialog::accept is not reached.
void TFilterForm::accept() {
  struct Field {
    TScaledNumberEdit* edit;
    const char* name;
  };
  for (const Field& f : {Field{MinDistance, "Minimum Distance"}, Field{MaxAcceleration, "Maximum Acceleration"},
                         Field{MaxAccelerationPosition, "Maximum Acceleration [position & speed]"},
                         Field{MaxSpeedDifference, "Maximum Speed Difference"}}) {
    if (f.edit->IsValidValue()) continue;
    MessageRequest request;
    request.title = windowTitle();
    // The limits are held in stored units, so they are multiplied by the scale factor again to
    // name the range in the unit the user types.
    request.text = QStringLiteral("%1 must be a number from %2 to %3.")
                       .arg(QString::fromLatin1(f.name),
                            TScaledNumberEdit::DisplayText(f.edit->MinValue * f.edit->ScaleFactor, f.edit->Decimals),
                            TScaledNumberEdit::DisplayText(f.edit->MaxValue * f.edit->ScaleFactor, f.edit->Decimals));
    request.type = mtError;
    request.buttons = mbOK;
    messageSink().notify(request);
    f.edit->setFocus();
    return;
  }
  TTandDOptionsRecord& r = TTandDOptions().Record;
  r.DistanceTolerance = float(MinDistance->Value());
  r.MaxAcceleration = float(MaxAcceleration->Value());
  r.MaxAccelerationPosition = float(MaxAccelerationPosition->Value());
  r.MaxSpeedDifference = float(MaxSpeedDifference->Value());
  r.ReferencePoint = LastGoodPoint->isChecked() ? 1 : 0;
  SaveTTandDOptions();
  QDialog::accept();
}

// ---------------------------------------------------------------------------
// The list of failed points

namespace {

// The values are the model's column numbers, so the captions in headerData must keep the same
// order. bpPoint must stay the column with the check box, since flags and setData test for it.
enum { bpPoint, bpTime, bpAccel, bpAccelBoth, bpSpeedDiff, bpDistance, kBadPointColumnCount };

}  // namespace

// Takes the caller's array by reference, so the array must outlive the model, and its size must
// not change without the model announcing it to the views.
TBadPointsModel::TBadPointsModel(TBadPointsArray& BadPoints, QObject* parent)
    : QAbstractTableModel(parent), bad_(BadPoints) {}

int TBadPointsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(bad_.size()); }
int TBadPointsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kBadPointColumnCount;
}

QVariant TBadPointsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(bad_.size())) return QVariant();
  const TBadPointRecord& b = bad_[size_t(index.row())];
  // Units are looked up at each call, so a repaint after a change of preference shows the new
  // unit.
  const SpeedUnitIndex su = filterSpeedUnit();
  const double sf = SpeedFactorOf(su);
  const QString speedName = SpeedUnitAbbreviation(su);
  if (role == Qt::CheckStateRole && index.column() == bpPoint) return b.Condemned ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case bpPoint:
        // Index counts from 0 and the user sees numbers from 1: index 0 shows as 1.
        return QString::number(b.Index + 1);
      case bpTime:
        // Shown without its sign, so -2.5 reads 2.5; the sort key below drops the sign too, to
        // keep the order in step with the text.
        return QString::asprintf("%.1f", std::fabs(double(b.RelativeTime)));
      case bpAccel:
        return QString::asprintf("%.2f ", b.Acceleration * sf) + speedName + QStringLiteral("/s");
      case bpAccelBoth:
        return QString::asprintf("%.2f ", b.AccelerationFromPos * sf) + speedName + QStringLiteral("/s");
      case bpSpeedDiff:
        return QString::asprintf("%.2f ", b.SpeedDifference * sf) + speedName;
      case bpDistance: {
        QString text;
        GetDistanceString(10, text, b.Distance);
        return text;
      }
      default:
        return QVariant();
    }
  }
  // Sort keys are plain numbers, because text would place "10.00" before "9.00". They stay in
  // stored units, as scaling by a positive factor does not change the order.
  if (role == SortRole) {
    switch (index.column()) {
      case bpPoint:
        return b.Index;
      case bpTime:
        return std::fabs(double(b.RelativeTime));
      case bpAccel:
        return double(b.Acceleration);
      case bpAccelBoth:
        return double(b.AccelerationFromPos);
      case bpSpeedDiff:
        return double(b.SpeedDifference);
      case bpDistance:
        return double(b.Distance);
      default:
        return QVariant();
    }
  }
  return QVariant();
}

QVariant TBadPointsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QVariant();
  static const char* const captions[kBadPointColumnCount] = {"Point #",       "Time (sec)",  "Accel. [speed only]",
                                                             "Accel. [both]", "Speed diff.", "Distance"};
  return section >= 0 && section < kBadPointColumnCount ? QString::fromLatin1(captions[section]) : QVariant();
}

Qt::ItemFlags TBadPointsModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == bpPoint) f |= Qt::ItemIsUserCheckable;
  return f;
}

// Accepts a check change in the first column and refuses everything else; an invalid index has
// column -1 and fails the same test. The value must be a Qt::CheckState: Qt::Checked is 2, so a
// bool true arrives as 1 and would clear the mark.
bool TBadPointsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != bpPoint || index.row() >= int(bad_.size())) return false;
  bad_[size_t(index.row())].Condemned = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

// Rows are positions in the array, not rows of the sorted view; those out of range are skipped.
void TBadPointsModel::SetChecked(const std::vector<int>& Rows, bool Checked) {
  for (int r : Rows)
    if (r >= 0 && r < int(bad_.size())) bad_[size_t(r)].Condemned = Checked;
  // One signal covers the whole check column instead of one per row. An empty array has no last
  // row to name, hence the test.
  if (!bad_.empty()) emit dataChanged(index(0, bpPoint), index(int(bad_.size()) - 1, bpPoint), {Qt::CheckStateRole});
}

TTripLogFilterForm::TTripLogFilterForm(QWidget* Owner, const TBadPointsArray& BadPoints, TTripLog& TripLog)
    : QDialog(Owner), log_(TripLog), bad_(BadPoints) {
  setObjectName(QStringLiteral("TripLogFilterForm"));
  setWindowTitle(QStringLiteral("Filter Points from \"%1\"").arg(log_.GetDisplayName()));
  // Every listed point starts out condemned, so OK without further changes asks for the removal of
  // them all.
  for (TBadPointRecord& b : bad_) b.Condemned = true;
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Remove points matching filter:"), this));
  Model = new TBadPointsModel(bad_, this);
  Sorted = new QSortFilterProxyModel(this);
  Sorted->setSourceModel(Model);
  Sorted->setSortRole(TBadPointsModel::SortRole);
  PointsList = new QTableView(this);
  PointsList->setObjectName(QStringLiteral("PointsList"));
  PointsList->setModel(Sorted);
  PointsList->setSelectionBehavior(QAbstractItemView::SelectRows);
  PointsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Stops text editing but not the check boxes, which the item delegate toggles from the mouse or
  // key event itself.
  PointsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PointsList->setSortingEnabled(true);
  // Enabling sorting applies the header's current indicator, so the ascending point order is set
  // after it.
  PointsList->sortByColumn(bpPoint, Qt::AscendingOrder);
  PointsList->verticalHeader()->hide();
  PointsList->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(PointsList, 1);
  using R = TDialogButtonRole;
  layout->addLayout(DialogButtonRow(
      this,
      {{QStringLiteral("&Check All"), R::Leading, &CheckAllButton, nullptr, [this] { CheckAll(); }},
       {QStringLiteral("&Uncheck All"), R::Leading, &UncheckAllButton, nullptr, [this] { UncheckAll(); }},
       {QStringLiteral("OK"), R::Accept},
       {QStringLiteral("Cancel"), R::Reject},
       {QStringLiteral("&Help"), R::Help}},
      kTripLogFilterHelpContext));
  // The view gets this selection model from setModel, so the connection has to follow that call,
  // and setting another model would lose it.
  connect(PointsList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TTripLogFilterForm::highlightSelection);
  std::vector<int> none;
  // Wide enough that every column, the last (Distance) too, shows whole.
  PointsList->resizeColumnsToContents();
  // Adds up the columns, the frame on both sides and the room for a vertical scroll bar, even if
  // none is showing.
  const int columns = PointsList->horizontalHeader()->length() + 2 * PointsList->frameWidth() +
                      PointsList->verticalScrollBar()->sizeHint().width();
  const QMargins margins = layout->contentsMargins();
  // At least 560 wide: columns of 400 with margins of 9 and 9 need 418 and get 560, while columns
  // of 600 get 618.
  resize(std::max(560, columns + margins.left() + margins.right()), 320);
  // Runs after resize, so that the computed size does not overwrite what this call applies to the
  // window.
  if (ApplicationDataModule)
    ApplicationDataModule->GetWindowPosition(QString::fromLatin1(kPointFilterListIdent), this, none);
}

TTripLogFilterForm::~TTripLogFilterForm() = default;

// OK, Cancel and closing the window all pass through done, so the position is saved here for each
// of them, while the window is still showing.
void TTripLogFilterForm::done(int result) {
  if (ApplicationDataModule)
    ApplicationDataModule->SaveWindowPosition(QString::fromLatin1(kPointFilterListIdent), this);
  QDialog::done(result);
}

// False for an empty list as well; FilterTripLogs then skips the removal although the dialog was
// accepted.
bool TTripLogFilterForm::HasItemsChecked() const {
  return std::any_of(bad_.begin(), bad_.end(), [](const TBadPointRecord& b) { return b.Condemned; });
}

// Returns array rows in ascending order, whatever the view's sorting. With three points sorted in
// descending order, the top view row 0 maps to array row 2.
std::vector<int> TTripLogFilterForm::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& r : PointsList->selectionModel()->selectedRows())
    rows.push_back(Sorted->mapToSource(r).row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A single selected row counts as no selection. Of ten points, three selected rows change three
// checks, but one selected row or none changes all ten.
void TTripLogFilterForm::setChecks(bool Checked) {
  std::vector<int> rows = selectedRows();
  if (rows.size() <= 1) {
    rows.clear();
    for (int r = 0; r < int(bad_.size()); ++r) rows.push_back(r);
  }
  Model->SetChecked(rows, Checked);
}

// Runs at each selection change and turns array rows into point indexes. These are sorted again
// because row order need not be index order; clearing the selection passes an empty list.
void TTripLogFilterForm::highlightSelection() {
  std::vector<int32_t> points;
  for (int r : selectedRows()) points.push_back(bad_[size_t(r)].Index);
  std::sort(points.begin(), points.end());
  HighlightSelectedTripLogPoints(log_, this, points);
}
