/*
 * Keeps the GPS view's trip list in step with the trip log collection and shows a note naming the
 * diagrams on which no trip log can appear. ShowGPSViewWithTripLogs fills the list when it creates
 * the view and connects it to the change notifier; from then on notices add, refresh, recolour or
 * delete rows. Rows hold plain pointers to their trip logs and own nothing, so a row must go when
 * its log does. Without a view the list lookup gives nullptr and the functions do nothing.
 */
#include "shell/GPSTripList.h"

#include <QBoxLayout>
#include <QLabel>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "appbase/ChangeNotifier.h"
#include "diagram/Canvas.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "shell/GPSTripListCommands.h"
#include "shell/GPSTripListEdits.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"

namespace {

// The trip log a row holds, and the number kept with a sub-item.
constexpr int kGPSTripListLogRole = Qt::UserRole;
// Set on the columns after the caption; an invalid value means the cell has no number.
constexpr int kGPSTripListKeyRole = Qt::UserRole + 1;

// A row sorts by its trip logs' keys, not by the texts shown.
class TripListRow : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Falls back to the base comparison when either row has no trip log yet, as happens between a
  // row's creation and its filling. A row outside a tree has no sort column, so column 0 is used.
  bool operator<(const QTreeWidgetItem& other) const override {
    const auto* a = static_cast<const TTripLog*>(data(0, kGPSTripListLogRole).value<void*>());
    const auto* b = static_cast<const TTripLog*>(other.data(0, kGPSTripListLogRole).value<void*>());
    if (!a || !b) return QTreeWidgetItem::operator<(other);
    return GPSTripListLess(treeWidget() ? treeWidget()->sortColumn() : 0, *a, *b);
  }
};

// Looked up at each use because the view can be closed at any time; callers must expect nullptr.
QTreeWidget* gpsTripList() { return TGPSStatusForm::Instance ? TGPSStatusForm::Instance->TripList : nullptr; }

// A row is written in its trip log's colour, so the list is the legend of
// the plots.
void paintGPSTripListRow(QTreeWidgetItem& item, const TTripLog& log) {
  const QBrush brush(ColorFromTColor(TColor(log.GetColor())));
  for (int i = 0; i < item.columnCount(); ++i) item.setForeground(i, brush);
}

// Serves both new and existing rows, so it has to overwrite whatever an earlier call left. The
// caption takes column 0, which shifts the other texts by one: Texts[0] goes to column 1 and
// Texts[2] to column 3. A negative key stores an invalid value, which clears a number kept from
// before.
void fillGPSTripListRow(QTreeWidgetItem& item, TTripLog& log) {
  const TTripLogListRow row = GPSViewRow(log);
  item.setData(0, kGPSTripListLogRole, QVariant::fromValue(static_cast<void*>(&log)));
  item.setText(0, row.Caption);
  item.setFlags(item.flags() | Qt::ItemIsUserCheckable);
  item.setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
  for (int i = 0; i < int(row.Texts.size()); ++i) {
    item.setText(i + 1, row.Texts[i]);
    if (row.Keys[size_t(i)] >= 0)
      item.setData(i + 1, kGPSTripListKeyRole, row.Keys[size_t(i)]);
    else
      item.setData(i + 1, kGPSTripListKeyRole, QVariant());
  }
  paintGPSTripListRow(item, log);
}

}  // namespace

// Finds the row by comparing addresses, so two trip logs with the same name are still told apart.
QTreeWidgetItem* GPSTripListRowOf(const TTripLog& Log) {
  QTreeWidget* list = gpsTripList();
  if (!list) return nullptr;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    if (item->data(0, kGPSTripListLogRole).value<void*>() == &Log) return item;
  }
  return nullptr;
}

void AddLogToGPSTripList(TTripLog& Log, bool VisibleInListView) {
  QTreeWidget* list = gpsTripList();
  if (!list) return;
  // Constructing the row with the list as parent already appends it and gives the list ownership.
  auto* item = new TripListRow(list);
  fillGPSTripListRow(*item, Log);
  if (VisibleInListView) list->scrollToItem(item);
}

void AddLogsToGPSTripList() {
  QTreeWidget* list = gpsTripList();
  if (!list) return;
  // Repainting is held back while the list is emptied and refilled, then requested once at the
  // end.
  list->setUpdatesEnabled(false);
  list->clear();
  TTripLogCollection& trips = TripLogCollection();
  for (int i = 0; i < trips.GetTripLogCount(); ++i)
    if (TTripLog* log = trips.GetTripLog(i)) AddLogToGPSTripList(*log, false);
  list->setUpdatesEnabled(true);
  list->viewport()->update();
}

// Walks neighbouring pairs along the chain from FirstIntersect[0]. With coordinates on the first
// and third intersections but not the second, no pair qualifies and the result is false;
// coordinates on the first two are enough for true. An empty chain or a single intersection also
// gives false.
bool DiagramCanShowTripLogs(const TDiagramRoute& Route) {
  auto placed = [](const IntersectionLink* n) { return n && !n->IntersectionParameters->GPSPosition.empty(); };
  for (const IntersectionLink* n = Route.FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (placed(n) && placed(n->NextIntersect[0])) return true;
  return false;
}

namespace {

constexpr const char* kTripListNoteName = "TripListNote";

// Says, under the list, which diagrams no trip log can show on and why:
// without it their trip logs, plots and reports are simply missing.
void updateTripListNote() {
  QTreeWidget* list = gpsTripList();
  QLabel* note = list && list->parentWidget() ? list->parentWidget()->findChild<QLabel*>(kTripListNoteName) : nullptr;
  if (!note) return;
  // Stays empty while there are no trip logs, so the note is hidden then even if diagrams lack
  // coordinates.
  QStringList lacking;
  if (TripLogCollection().GetTripLogCount() > 0)
    for (int d = 0; d < Diagrams().Count(); ++d)
      if (!DiagramCanShowTripLogs(*Diagrams().At(d))) lacking << QStringLiteral("\"%1\"").arg(Diagrams().At(d)->GetCaption());
  if (lacking.isEmpty()) {
    note->hide();
    note->clear();
    return;
  }
  note->setText(
      QStringLiteral("No trip log shows on %1: no two neighbouring intersections there have geographic "
                     "coordinates. Plots from Trip Logs and the TT & D Report need trip logs shown on the diagram. "
                     "Give the intersections their coordinates (Intersection Parameters, Coordinates...).")
          .arg(lacking.join(QStringLiteral(", "))));
  note->show();
}

// The list follows the collection's notices while the view exists.
void onTripLogChanged(TTripLog* log, TripLogChange what) {
  QTreeWidget* list = gpsTripList();
  if (!list) return;
  switch (what) {
    case TripLogChange::Added:
    case TripLogChange::AddedShown:
      if (log) AddLogToGPSTripList(*log, what == TripLogChange::AddedShown);
      break;
    // The duration and point count change with the points; the start time
    // changes the date, time and day. Both refresh the whole row.
    case TripLogChange::Row:
    case TripLogChange::StartTime:
      if (log)
        if (QTreeWidgetItem* item = GPSTripListRowOf(*log)) fillGPSTripListRow(*item, *log);
      break;
    // A new type or colour draws the trip log, and its row, anew.
    case TripLogChange::Series:
      if (log)
        if (QTreeWidgetItem* item = GPSTripListRowOf(*log)) paintGPSTripListRow(*item, *log);
      break;
    // A removal notice without a trip log empties the whole list. Otherwise deleting the item also
    // takes it out of the tree, and deleting nullptr is harmless when the log has no row.
    case TripLogChange::Removed:
      if (log)
        delete GPSTripListRowOf(*log);
      else
        list->clear();
      break;
    default:
      break;
  }
}

}  // namespace

TGPSStatusForm* ShowGPSViewWithTripLogs(bool PromptlyVisible, QWidget* Owner) {
  // Must be read before ShowGPSDlg, which can create the view. The set-up below then runs once per
  // view; repeating it would double the connections and add a second note.
  const bool created = !TGPSStatusForm::Instance;
  TGPSStatusForm* view = TGPSStatusForm::ShowGPSDlg(PromptlyVisible, Owner);
  if (created) {
    if (view->TripList) InstallGPSTripListCommands(*view->TripList);
    AddLogsToGPSTripList();
    // Using the view as context ends the connection when the view is destroyed. The rows are
    // updated before the note, which reads the collection's current count.
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::TripLogChanged, view,
                     [](TTripLog* log, TripLogChange what, const void*) {
                       onTripLogChanged(log, what);
                       updateTripListNote();
                     });
    if (QWidget* page = view->TripList ? view->TripList->parentWidget() : nullptr)
      if (auto* box = qobject_cast<QBoxLayout*>(page->layout())) {
        auto* note = new QLabel(page);
        note->setObjectName(QString::fromLatin1(kTripListNoteName));
        note->setWordWrap(true);
        note->hide();
        // Placed directly below the list. updateTripListNote finds the label by its object name
        // among the page's children, so name and parent both matter.
        box->insertWidget(box->indexOf(view->TripList) + 1, note);
      }
    // Coordinates come and go with the intersections and diagrams.
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::IntersectionChanged, view,
                     [](TDiagramRoute*, int, IntersectionChange) { updateTripListNote(); });
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, view,
                     [](TDiagramRoute*, DiagramChange what) {
                       // Other kinds of diagram change are skipped, as they do not alter which
                       // diagrams exist.
                       if (what == DiagramChange::Added || what == DiagramChange::Removed) updateTripListNote();
                     });
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, view,
                     [](DocumentChange) { updateTripListNote(); });
    // Sets the note's first state, since the trip logs already present at creation send no further
    // notice.
    updateTripListNote();
  }
  return view;
}
