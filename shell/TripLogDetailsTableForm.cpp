/*
 * Shows the points of one trip log in a dockable table where they can be checked, highlighted,
 * split and copied. The points model reads the live log, a proxy sorts it, and the window turns
 * edits into undoable changes of the log. Selection and check marks are exchanged with other
 * windows through the change notifier; suspendSideEffects_ keeps incoming changes from being sent
 * out again, and closing_ stops the handlers once the window is going. View rows are proxy rows,
 * so they must be mapped to the source before they are used as point indexes.
 */
#include "shell/TripLogDetailsTableForm.h"

#include <array>

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "diagram/Scales.h"
#include "documents/UndoList.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"
#include "triplog/TripLogTexts.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

constexpr const char* kNoNode = "- -";
// Design widths of the columns after the point number; the table shares
// its width among them in these proportions.
constexpr std::array kTableDesignWidths{71, 70, 70, 75, 79, 83, 110, 85};
// The point number column has a fixed width of its own, hence one entry fewer than there are
// columns.
static_assert(kTableDesignWidths.size() == kTripLogPointColumnCount - 1, "one design width per column");
constexpr int kPointColumnWidth = 72;
// A stored column width outside these is not the user's.
constexpr int kMinStoredColumnWidth = 4;
constexpr int kMaxStoredColumnWidth = 4000;

// The list does not own the windows. Each adds itself at the end of its constructor and is taken
// out on closing, with the destructor as a last resort.
std::vector<TTripLogDetailsTableForm*>& openTables() {
  static std::vector<TTripLogDetailsTableForm*> tables;
  return tables;
}

// Only the address is compared and the sender is not dereferenced, so any kind of sender may be
// passed.
bool isPointTable(const void* sender) {
  const auto& tables = openTables();
  return std::find(tables.begin(), tables.end(), sender) != tables.end();
}

// The units are read at each call, so texts made after a change of preference use the new unit.
SpeedUnitIndex tableSpeedUnit() { return ModelPreferences().Values().SpeedUnit; }
DistUnitIndex tableDistanceUnit() { return ModelPreferences().Values().DistanceUnit; }

QString pointTableCaption(int column) {
  switch (column) {
    case tpcPoint:
      return QStringLiteral("Point #");
    case tpcTime:
      return QStringLiteral("Time (sec)");
    case tpcPrevNode:
      return QStringLiteral("Prev Node");
    case tpcNextNode:
      return QStringLiteral("Next Node");
    case tpcSpeed:
      return QStringLiteral("Speed (") + SpeedUnitAbbreviation(tableSpeedUnit()) + QLatin1Char(')');
    case tpcHeading:
      return QStringLiteral("Heading (deg)");
    case tpcDistance:
      return QStringLiteral("Distance (") + DistanceUnitName(0, tableDistanceUnit()) + QLatin1Char(')');
    case tpcLongitude:
      return QStringLiteral("Longitude");
    case tpcLatitude:
      return QStringLiteral("Latitude");
    default:
      return QString();
  }
}

// Values separated by commas; a value holding a blank, a comma or a quote
// is quoted, its quotes doubled.
QString pointTableCommaText(const QStringList& values) {
  // For example, Main "A" St becomes "Main ""A"" St", while 12.50 stays bare.
  QStringList out;
  for (const QString& v : values) {
    if (v.contains(QLatin1Char(' ')) || v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"'))) {
      QString q = v;
      q.replace(QLatin1String("\""), QLatin1String("\"\""));
      out << QLatin1Char('"') + q + QLatin1Char('"');
    } else {
      out << v;
    }
  }
  return out.join(QLatin1Char(','));
}

}  // namespace

// ---------------------------------------------------------------------------
// The rows

TTripLogPointsModel::TTripLogPointsModel(TTripLog& Log, std::vector<TDiagramRoute*> Diagrams, QObject* parent)
    : QAbstractTableModel(parent), log_(Log), diagrams_(std::move(Diagrams)), rows_(Log.PointCount()) {}

// The table is flat, so a valid parent has no rows. The count is the model's own copy, because
// views must be told before the number of rows changes; PointsChanged brings it up to date.
int TTripLogPointsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TTripLogPointsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kTripLogPointColumnCount;
}

// The neighbours are looked up when a row first needs them and then kept until nodes_ is cleared.
// The first diagram that finds an intersection on either side wins, which is why the order of the
// diagrams matters. Row must be within the model's rows.
const TTripLogPointsModel::Nodes& TTripLogPointsModel::nodesOf(int Row) const {
  if (nodes_.size() != size_t(rows_)) nodes_.assign(size_t(rows_), Nodes());
  Nodes& n = nodes_[size_t(Row)];
  if (n.Known) return n;
  // Set before the search, so a point that lies on none of the diagrams is not searched for again
  // at each repaint.
  n.Known = true;
  n.Prev = n.Next = QString::fromLatin1(kNoNode);
  for (TDiagramRoute* d : diagrams_) {
    IntersectionLink* down = nullptr;
    IntersectionLink* up = nullptr;
    log_.GetIntersectionsStraddlingPoint(d, Row, down, up);
    if (!down && !up) continue;
    // Each side is filled on its own: before the first intersection of a route the other name
    // stays "- -".
    if (up && up->IntersectionParameters) n.Prev = up->IntersectionParameters->NameOfIntAndID();
    if (down && down->IntersectionParameters) n.Next = down->IntersectionParameters->NameOfIntAndID();
    break;
  }
  return n;
}

QString TTripLogPointsModel::CellText(int Row, int Column) const {
  // The log can be shorter than rows_ between a change and the PointsChanged call that follows, so
  // both limits are tested.
  if (Row < 0 || Row >= rows_ || Row >= log_.PointCount()) return QString();
  const TTripLogPoint& p = log_.Points[size_t(Row)];
  switch (Column) {
    case tpcPoint:
      return QString::number(Row + 1);
    case tpcTime:
      // Point times are in days: 0.0001 of a day is 8.64 seconds and shows as 8.6.
      return QString::asprintf("%.1f", log_.PointTime(Row) * kSecondsPerDay);
    case tpcPrevNode:
      return nodesOf(Row).Prev;
    case tpcNextNode:
      return nodesOf(Row).Next;
    case tpcSpeed:
      // The stored speed is in metres per second; it is converted to mph first, since the unit
      // factor starts from there. For example, 10 m/s is about 22.37 mph.
      return QString::asprintf("%.2f", double(p.Speed) / kMetresPerSecondPerMph * SpeedFactorOf(tableSpeedUnit()));
    case tpcHeading:
      // Headings are stored in radians, so half of pi shows as 90.00.
      return QString::asprintf("%.2f", double(p.Heading) * 180 / M_PI);
    case tpcDistance:
      // The first point has no point before it to measure from.
      if (Row == 0) return QString::fromLatin1(kNoNode);
      return QString::asprintf(
          "%.2f", double(log_.GetMeasuredPointToPointDistance(Row)) * DistanceFactorOf(tableDistanceUnit()));
    case tpcLongitude:
    case tpcLatitude: {
      double lat = 0, lon = 0;
      log_.GetGeographicCoordinates(Row, lat, false, lon);
      QString latText, lonText;
      GpsGeodesy::GetPositionStr(lat, lon, latText, lonText);
      return Column == tpcLongitude ? lonText : latText;
    }
    default:
      return QString();
  }
}

QVariant TTripLogPointsModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  const int column = index.column();
  if (!index.isValid() || row >= log_.PointCount()) return QVariant();
  const bool enabled = log_.IsPointValid(row);
  switch (role) {
    case Qt::DisplayRole:
      return CellText(row, column);
    case Qt::CheckStateRole:
      if (column == tpcPoint) return enabled ? Qt::Checked : Qt::Unchecked;
      return QVariant();
    case Qt::FontRole:
      if (!enabled) {
        QFont f;
        f.setStrikeOut(true);
        return f;
      }
      return QVariant();
    case Qt::ForegroundRole:
      if (!enabled) return QColor(Qt::gray);
      return QVariant();
    // Sorting uses the raw values, because as text "10.0" would come before "9.0".
    case SortRole: {
      const TTripLogPoint& p = log_.Points[size_t(row)];
      switch (column) {
        case tpcPoint:
          return row;
        case tpcTime:
          return log_.PointTime(row);
        case tpcPrevNode:
        case tpcNextNode:
          // Node names have no number behind them, so they sort as the text shown.
          return CellText(row, column);
        case tpcSpeed:
          return double(p.Speed);
        case tpcHeading:
          return double(p.Heading);
        case tpcDistance:
          // The first point has no distance; -1 puts it below any measured one, zero included.
          return row == 0 ? -1.0 : double(log_.GetMeasuredPointToPointDistance(row));
        case tpcLongitude:
          return double(p.RelativeLongitude);
        case tpcLatitude:
          return double(p.RelativeLatitude);
        default:
          return QVariant();
      }
    }
    default:
      return QVariant();
  }
}

QVariant TTripLogPointsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return pointTableCaption(section);
  return QVariant();
}

// The view has edit triggers switched off, but a check box needs only this flag to be clickable.
Qt::ItemFlags TTripLogPointsModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.column() == tpcPoint) f |= Qt::ItemIsUserCheckable;
  return f;
}

// The log is not changed here. The request goes out as CheckEdited, so that the window can extend
// it to the selected rows and record an undo step; the new mark appears when PointsChanged
// follows.
bool TTripLogPointsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::CheckStateRole || index.column() != tpcPoint || index.row() >= log_.PointCount()) return false;
  emit CheckEdited(index.row(), value.toInt() == Qt::Checked);
  return true;
}

void TTripLogPointsModel::PointsChanged() {
  // A changed number of points needs a full reset, which also drops the view's selection;
  // otherwise dataChanged is enough and the selection stays.
  if (rows_ != log_.PointCount()) {
    beginResetModel();
    // The count and the cached nodes may change only between the begin and end calls, as the views
    // read them again right after.
    rows_ = log_.PointCount();
    nodes_.clear();
    endResetModel();
    return;
  }
  // The crossings follow the enabled points.
  nodes_.clear();
  // An empty table has no valid last index, so nothing is announced for it.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kTripLogPointColumnCount - 1));
}

// Only the node columns depend on the diagrams, so the rest of the table is not announced as
// changed.
void TTripLogPointsModel::SetDiagrams(std::vector<TDiagramRoute*> Diagrams) {
  diagrams_ = std::move(Diagrams);
  nodes_.clear();
  if (rows_ > 0) emit dataChanged(index(0, tpcPrevNode), index(rows_ - 1, tpcNextNode));
}

// ---------------------------------------------------------------------------
// The window

namespace {

// The diagram of the focused diagram window first, then those of the other
// open diagram windows in the main window's order. A diagram that is going
// is left out: its window may still be open when its removal is announced,
// and the table must not keep it once it is freed.
std::vector<TDiagramRoute*> tableDiagrams(const TDiagramRoute* going = nullptr) {
  std::vector<TDiagramRoute*> routes = OpenDiagramWindows().OpenDiagrams();
  // Also drops routes that still have a window but are no longer in the diagram list.
  std::erase_if(routes, [going](TDiagramRoute* r) { return r == going || Diagrams().IndexOf(r) < 0; });
  // The focused diagram goes first because nodesOf takes its names from the first diagram that
  // fits. It is moved only if it is still among the routes kept, so a diagram that is going does
  // not return by this way.
  const int focus = MainFormServices().GetFocusDiagram(true);
  if (focus >= 0 && focus < Diagrams().Count()) {
    TDiagramRoute* f = Diagrams().At(focus);
    const auto it = std::find(routes.begin(), routes.end(), f);
    if (it != routes.end()) {
      routes.erase(it);
      routes.insert(routes.begin(), f);
    }
  }
  return routes;
}

}  // namespace

// The log is held by reference, so the window must stop reading before the log is freed; the
// Removed notice below sees to that through CloseIfForTripLog.
TTripLogDetailsTableForm::TTripLogDetailsTableForm(QWidget* Owner, TTripLog& TripLog)
    : QDockWidget(Owner), log_(TripLog) {
  // Matched by the restore at the end of the constructor; a return added in between would leave
  // the wait cursor on.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  setObjectName(QString::fromLatin1(kTripLogDetailsTableIdent));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Points in \"%1\"").arg(log_.GetDisplayName()));

  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  auto* buttons = new QHBoxLayout;
  EnableAllButton = new QPushButton(QStringLiteral("&Enable All"), body);
  EnableAllButton->setToolTip(QStringLiteral("Check all selected points"));
  DisableAllButton = new QPushButton(QStringLiteral("&Disable All"), body);
  DisableAllButton->setToolTip(QStringLiteral("Uncheck all selected points"));
  SplitButton = new QPushButton(QStringLiteral("&Split Trip Log"), body);
  SplitButton->setToolTip(QStringLiteral("Split the trip log at the selected point making two trip logs"));
  SplitButton->setEnabled(false);
  CopyButton = new QPushButton(QStringLiteral("&Copy"), body);
  CopyButton->setToolTip(QStringLiteral("Copies the selected rows and puts them on the Clipboard"));
  for (QPushButton* b : {EnableAllButton, DisableAllButton, SplitButton, CopyButton}) buttons->addWidget(b);
  buttons->addStretch(1);
  layout->addLayout(buttons);

  Model = new TTripLogPointsModel(log_, tableDiagrams(), this);
  Sorted = new QSortFilterProxyModel(this);
  Sorted->setSourceModel(Model);
  Sorted->setSortRole(TTripLogPointsModel::SortRole);
  Sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
  PointsList = new QTableView(body);
  PointsList->setObjectName(QStringLiteral("PointsList"));
  PointsList->setModel(Sorted);
  PointsList->setSelectionBehavior(QAbstractItemView::SelectRows);
  PointsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  PointsList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PointsList->setSortingEnabled(true);
  // The table opens in the order of the log.
  PointsList->sortByColumn(tpcPoint, Qt::AscendingOrder);
  PointsList->verticalHeader()->hide();
  PointsList->verticalHeader()->setDefaultSectionSize(PointsList->fontMetrics().height() + 4);
  layout->addWidget(PointsList, 1);
  setWidget(body);
  // The viewport reports the resizes that matter for the columns, while the focus arrives at the
  // table itself, so both are watched.
  PointsList->viewport()->installEventFilter(this);
  PointsList->installEventFilter(this);

  connect(Model, &TTripLogPointsModel::CheckEdited, this, &TTripLogDetailsTableForm::checkEdited);
  // The selection model exists only once the view has its model, so this connection must come
  // after setModel.
  connect(PointsList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TTripLogDetailsTableForm::selectionChanged);
  connect(EnableAllButton, &QPushButton::clicked, this, &TTripLogDetailsTableForm::EnableAll);
  connect(DisableAllButton, &QPushButton::clicked, this, &TTripLogDetailsTableForm::DisableAll);
  connect(SplitButton, &QPushButton::clicked, this, &TTripLogDetailsTableForm::SplitTripLog);
  connect(CopyButton, &QPushButton::clicked, this, &TTripLogDetailsTableForm::Copy);
  auto* copyKey = new QShortcut(QKeySequence::Copy, this, this, &TTripLogDetailsTableForm::Copy);
  // The copy key works only while the focus is within this window, which leaves it free for the
  // other windows.
  copyKey->setContext(Qt::WidgetWithChildrenShortcut);

  connect(&ChangeNotifier(), &TChangeNotifier::TripLogChanged, this,
          [this](TTripLog* log, TripLogChange what, const void* sender) {
            if (closing_) return;
            // Tested before the log is compared, because CloseIfForTripLog also accepts a null
            // log, meaning every one.
            if (what == TripLogChange::Removed) {
              CloseIfForTripLog(log);
              return;
            }
            if (log != &log_) return;
            switch (what) {
              case TripLogChange::CheckedPoints:
                // A change sent by this window is already on show here.
                if (sender == this) return;
                // The rows are refreshed first, so that the highlight below is set on rows that
                // match the log.
                UpdateCheckedPoints();
                // A highlight made in another point table stays there.
                if (log_.HighlightedPoints != lastHighlight_ && !isPointTable(sender))
                  HighlightSelectedPoints(log_.HighlightedPoints);
                break;
              case TripLogChange::Row:
              case TripLogChange::Split:
                // The title carries the log's display name, which these changes can affect.
                setWindowTitle(QStringLiteral("Points in \"%1\"").arg(log_.GetDisplayName()));
                UpdateCheckedPoints();
                break;
              default:
                break;
            }
          });
  connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, this,
          [this](TDiagramRoute* changed, DiagramChange what) {
            if (closing_) return;  // its trip log may be gone already
            if (what == DiagramChange::Removed)
              Model->SetDiagrams(tableDiagrams(changed));
            else if (what == DiagramChange::Added || what == DiagramChange::Activated)
              Model->SetDiagrams(tableDiagrams());
          });

  std::vector<int> widths(kTripLogPointColumnCount, 0);
  if (ApplicationDataModule)
    ApplicationDataModule->GetWindowPosition(QString::fromLatin1(kTripLogDetailsTableIdent), this, widths, 704, 240);
  // There are three cases. All zeros means nothing was stored, and the designed widths are used
  // silently. All within the limits are taken over. A mixture such as 72, 0, 70 is refused as a
  // whole with a warning, since 0 is below the minimum.
  const bool noneStored = std::all_of(widths.begin(), widths.end(), [](int w) { return w == 0; });
  const bool allSound = std::all_of(widths.begin(), widths.end(),
                                    [](int w) { return w >= kMinStoredColumnWidth && w <= kMaxStoredColumnWidth; });
  if (allSound) {
    // A filled storedWidths_ also switches sizeColumns off, so later resizes leave the user's
    // widths alone.
    storedWidths_ = widths;
    for (int c = 0; c < kTripLogPointColumnCount; ++c) PointsList->setColumnWidth(c, storedWidths_[size_t(c)]);
  } else if (!noneStored) {
    MessageRequest r;
    r.text = QStringLiteral(
        "The stored column widths of the trip log point table are out of range; the designed "
        "widths are used.");
    r.type = mtWarning;
    messageSink().notify(r);
  }
  openTables().push_back(this);
  if (CorvantaMainForm) CorvantaMainForm->Views.RegisterView(this);
  sizeColumns();
  QApplication::restoreOverrideCursor();
}

// The window can be destroyed without a close event, for instance with its parent, so the list is
// cleared of it here too. Removing an entry that is already gone does nothing.
TTripLogDetailsTableForm::~TTripLogDetailsTableForm() {
  if (CorvantaMainForm) CorvantaMainForm->Views.UnregisterView(this);
  auto& tables = openTables();
  tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
}

const std::vector<TTripLogDetailsTableForm*>& TTripLogDetailsTableForm::OpenTables() { return openTables(); }

void TTripLogDetailsTableForm::closeEvent(QCloseEvent* event) {
  // When the trip log is going, closing_ is already set and the view has lost its model, so there
  // are no real column widths to save.
  if (!closing_ && ApplicationDataModule) {
    std::vector<int> widths;
    for (int c = 0; c < kTripLogPointColumnCount; ++c) widths.push_back(PointsList->columnWidth(c));
    ApplicationDataModule->SaveWindowPosition(QString::fromLatin1(kTripLogDetailsTableIdent), this, widths);
  }
  // From here on the notifier handlers return at once; the window itself still exists until Qt
  // deletes it.
  closing_ = true;
  auto& tables = openTables();
  tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
  emit ChangeNotifier().ViewActivated(this, false);
  QDockWidget::closeEvent(event);
}

// Events are only observed: the base class result is returned, so the table still handles its own
// resize and focus.
bool TTripLogDetailsTableForm::eventFilter(QObject* watched, QEvent* event) {
  if (PointsList && watched == PointsList->viewport() && event->type() == QEvent::Resize) sizeColumns();
  if (PointsList && watched == PointsList && event->type() == QEvent::FocusIn && !closing_)
    emit ChangeNotifier().ViewActivated(this, true);
  return QDockWidget::eventFilter(watched, event);
}

// The design widths add up to 643. With 1000 pixels of room the first of them, 71, becomes 71 *
// 1000 / 643 = 110; integer division drops the fractions, so the columns do not add up to more
// than the room.
void TTripLogDetailsTableForm::sizeColumns() {
  if (!storedWidths_.empty()) return;
  PointsList->setColumnWidth(tpcPoint, kPointColumnWidth);
  int designTotal = 0;
  for (int w : kTableDesignWidths) designTotal += w;
  // A visible scroll bar is already taken off the viewport's width. For a hidden one the space is
  // reserved, so that the columns still fit when it appears.
  const int scrollBar =
      PointsList->verticalScrollBar()->isVisible() ? 0 : PointsList->verticalScrollBar()->sizeHint().width();
  // In a narrow window the room stops shrinking at half the design total, 321, and the table
  // scrolls sideways instead.
  const int room = std::max(designTotal / 2, PointsList->viewport()->width() - kPointColumnWidth - scrollBar);
  for (int c = 1; c < kTripLogPointColumnCount; ++c)
    PointsList->setColumnWidth(c, kTableDesignWidths[c - 1] * room / designTotal);
}

// A null log closes the table whatever log it shows; otherwise only its own log does.
void TTripLogDetailsTableForm::CloseIfForTripLog(const TTripLog* TripLog) {
  if (closing_ || (TripLog && TripLog != &log_)) return;
  // The trip log is going: nothing may read it any more.
  closing_ = true;
  auto& tables = openTables();
  tables.erase(std::remove(tables.begin(), tables.end(), this), tables.end());
  // Deletion on close is deferred to the event loop, and a repaint before then would read the log
  // through the model; without a model the view has nothing to ask.
  PointsList->setModel(nullptr);
  close();
}

// While the flag is set, selectionChanged only updates the split button and checkEdited returns,
// so a refresh is not taken for an action of the user.
void TTripLogDetailsTableForm::UpdateCheckedPoints() {
  suspendSideEffects_ = true;
  Model->PointsChanged();
  suspendSideEffects_ = false;
}

void TTripLogDetailsTableForm::HighlightSelectedPoints(const std::vector<int32_t>& Points) {
  suspendSideEffects_ = true;
  // Remembered even when nothing gets selected, so the notifier handler does not apply the same
  // highlight twice.
  lastHighlight_ = Points;
  QItemSelectionModel* s = PointsList->selectionModel();
  s->clearSelection();
  // A highlight of fewer than two points just clears the selection: {7} selects nothing, {7, 8}
  // selects two rows.
  if (Points.size() >= 2) {
    QItemSelection rows;
    for (int32_t p : Points) {
      // The highlight may name points that this table does not have; they are skipped.
      if (p < 0 || p >= Model->rowCount()) continue;
      const QModelIndex at = Sorted->mapFromSource(Model->index(p, 0));
      rows.select(at, at);
    }
    // Only the first column's cells were collected; the Rows flag widens them to whole rows.
    s->select(rows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  SplitButton->setEnabled(s->selectedRows().size() == 1);
  suspendSideEffects_ = false;
}

// Gives point indexes in log order, whatever column the table is sorted by. checkEdited relies on
// the ascending order for its binary search.
std::vector<int> TTripLogDetailsTableForm::selectedPoints() const {
  std::vector<int> points;
  for (const QModelIndex& r : PointsList->selectionModel()->selectedRows())
    points.push_back(Sorted->mapToSource(r).row());
  std::sort(points.begin(), points.end());
  return points;
}

void TTripLogDetailsTableForm::selectionChanged() {
  const std::vector<int> selected = selectedPoints();
  // Done before the flag is tested, so the button is also right after a selection made by the
  // program.
  SplitButton->setEnabled(selected.size() == 1);
  if (suspendSideEffects_) return;
  std::vector<int32_t> enabled;
  for (int p : selected)
    if (log_.IsPointValid(p)) enabled.push_back(p);
  // Disabled points are not highlighted; if the selection holds no others, the highlight elsewhere
  // stays as it was.
  if (enabled.empty()) return;
  // Stored before the highlight is sent, so that a notice coming back finds the points already
  // known.
  lastHighlight_ = enabled;
  HighlightSelectedTripLogPoints(log_, this, enabled);
}

// A click on the check box of a selected row applies to the whole selection, and on another row to
// that row alone. With points 3, 4 and 5 selected, unchecking 4 disables all three, while
// unchecking 9 leaves them as they are.
void TTripLogDetailsTableForm::checkEdited(int Row, bool Checked) {
  if (suspendSideEffects_ || Checked == log_.IsPointValid(Row)) return;
  const std::vector<int> selected = selectedPoints();
  const bool rowSelected = std::binary_search(selected.begin(), selected.end(), Row);
  applyChecks(rowSelected ? selected : std::vector<int>{Row}, Checked);
}

// Without a selection the button acts on every point of the log.
void TTripLogDetailsTableForm::setChecks(bool Checked) {
  std::vector<int> rows = selectedPoints();
  if (rows.empty())
    for (int i = 0; i < log_.PointCount(); ++i) rows.push_back(i);
  applyChecks(rows, Checked);
}

void TTripLogDetailsTableForm::applyChecks(const std::vector<int>& Points, bool Checked) {
  bool changed = false;
  for (int p : Points) {
    if (p < 0 || p >= log_.PointCount() || log_.IsPointValid(p) == Checked) continue;
    // Made once, just before the first point really changes: the whole batch is one undo step, and
    // a batch that changes nothing adds none.
    if (!changed) DocumentUndoList().Add(std::make_unique<TUndoDisableTripLogPoints>(log_));
    changed = true;
    log_.SetIsPointValid(p, Checked);
  }
  UpdateCheckedPoints();
  // Points that already had the wanted state leave the document unmodified and the other windows
  // alone.
  if (!changed) return;
  Doc().DocumentSaved = false;
  log_.InvalidateAffectedWindows(this, true);
  log_.InvalidateAffectedTripLogPlots();
}

void TTripLogDetailsTableForm::SplitTripLog() {
  const std::vector<int> selected = selectedPoints();
  // The button is enabled only for one selected row, but the count is tested again because the
  // slot does not depend on the button.
  if (selected.size() != 1) return;
  TripLogCollection().SplitOffNewTripLog(log_, selected.front(), 0);
}

// The text starts with the log's start time and a line of captions, followed by one line for each
// row, each ended by CR and LF.
QString TTripLogDetailsTableForm::CopyText() const {
  QStringList captions;
  for (int c = 0; c < kTripLogPointColumnCount; ++c) captions << pointTableCaption(c);
  QString text = FormatDateTime(QStringLiteral("c"), log_.Header.StartTime).toLower() + QStringLiteral("\r\n") +
                 pointTableCommaText(captions) + QStringLiteral("\r\n");
  std::vector<int> rows;
  // These are rows of the sorted view, not point indexes, so the copy follows the order on the
  // screen.
  for (const QModelIndex& r : PointsList->selectionModel()->selectedRows()) rows.push_back(r.row());
  std::sort(rows.begin(), rows.end());
  // Without a selection the whole table is copied.
  if (rows.empty())
    for (int r = 0; r < Sorted->rowCount(); ++r) rows.push_back(r);
  for (int r : rows) {
    const int point = Sorted->mapToSource(Sorted->index(r, 0)).row();
    QStringList cells;
    for (int c = 1; c < kTripLogPointColumnCount; ++c) cells << Model->CellText(point, c);
    // The point number is digits only and needs no quoting. A first point outside all diagrams
    // starts 1,0.0,"- -","- -" when its time is zero, the node marks being quoted for their blank.
    text += Model->CellText(point, tpcPoint) + QLatin1Char(',') + pointTableCommaText(cells) + QStringLiteral("\r\n");
  }
  return text;
}

void TTripLogDetailsTableForm::Copy() { QApplication::clipboard()->setText(CopyText()); }
