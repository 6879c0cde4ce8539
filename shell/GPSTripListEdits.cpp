/*
 * Implements the edit side of the trip list: it builds the pop-up menu's entries and shortcuts,
 * applies them to the trip logs behind the selected rows, and refreshes ticks and enabled states.
 * Each row carries a pointer to its trip log, and the handlers read the selection when they are
 * triggered, so rows may change between menu openings. Changes go to the trip log first and to the
 * row's check box second; the resulting itemChanged signal then finds both equal and stops. Two
 * file-level variables, the row being renamed and the check-box click flag, link the signal
 * handlers.
 */
#include "shell/GPSTripListEdits.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCollator>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>

#include "appbase/ChangeNotifier.h"
#include "documents/ClipboardStream.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GarminGPSReceiver.h"
#include "gps/windows/GPSStatusForm.h"
#include "gps/GPSSession.h"
#include "model/ApplicableTimingPlans.h"
#include "model/DocumentContext.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSCommands.h"
#include "shell/TripLogDialogs.h"
#include "shell/TripLogPlayer.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogListEdits.h"
#include "triplog/TripLogTexts.h"

namespace {

constexpr int kTripListLogRole = Qt::UserRole;  // as the list's rows keep their trip log

// The row being renamed in place, while its editor is open.
QTreeWidgetItem* renamingRow = nullptr;
// The last click on a row toggled its check box (Properties waits for a
// plain click).
bool prevClickChecked = false;

// Searches from the top by pointer, not by name, so trip logs that share a name are still told
// apart. Gives null when no row holds the trip log.
QTreeWidgetItem* rowOf(const QTreeWidget& list, const TTripLog* log) {
  for (int i = 0; i < list.topLevelItemCount(); ++i)
    if (GPSTripListLogOf(list.topLevelItem(i)) == log) return list.topLevelItem(i);
  return nullptr;
}

// The row's check box shows the trip log's visibility in the current plan;
// setting it here is no click of the user's.
void showVisibility(const QTreeWidget& list, const TTripLog& log) {
  if (QTreeWidgetItem* row = rowOf(list, &log)) {
    const Qt::CheckState state =
        log.IsVisibleInTimingPlan(Doc().currentTimingPlanIndex()) ? Qt::Checked : Qt::Unchecked;
    // Setting the state emits itemChanged, which runs onRowChanged. The trip log must already hold
    // its new visibility by then: onRowChanged compares the two, finds them equal and returns.
    // With the row set first, the signal would be taken for a click and applied to the whole
    // selection.
    if (row->checkState(0) != state) row->setCheckState(0, state);
  }
}

// Call this after the trip log has been altered, since it marks the document unsaved and has the
// windows that show the trip log redrawn.
void changed(TTripLog& log) {
  Doc().DocumentSaved = false;
  log.InvalidateAffectedWindows(nullptr, true);
}

// With these arguments an empty selection gives an empty result, and a single selected row is
// enough. The order is that of the rows from the top.
std::vector<TTripLog*> selectedLogs(const QTreeWidget& list) { return GPSTripListAffectedLogs(list, false, true); }

// The first selected row's trip log, else the focused row's.
TTripLog* selectedOrFocused(const QTreeWidget& list) {
  const std::vector<TTripLog*> logs = selectedLogs(list);
  if (!logs.empty()) return logs.front();
  return GPSTripListLogOf(list.currentItem());
}

// Toggling works on each trip log by itself: with A visible and B hidden, -1 hides A and shows B.
// It does not bring a mixed selection to one common state.
void setVisibleInCurrentPlan(QTreeWidget& list, const std::vector<TTripLog*>& logs,
                             int how /* 1 on, 0 off, -1 toggle */) {
  const int plan = Doc().currentTimingPlanIndex();
  for (TTripLog* log : logs) {
    const bool was = log->IsVisibleInTimingPlan(plan);
    const bool now = how < 0 ? !was : how == 1;
    log->SetVisibleInTimingPlanSimply(plan, now);
    showVisibility(list, *log);
    // Only a real change is reported, so checking trip logs that are visible already does not get
    // them marked as changed here.
    if (now != was) changed(*log);
  }
}

// Receives itemChanged for user edits and for changes made by code, and has to tell them apart. A
// change to the row being renamed is the editor's new text; otherwise only a check box that
// disagrees with the trip log's visibility counts as a click.
void onRowChanged(QTreeWidget& list, QTreeWidgetItem* item, int column) {
  TTripLog* log = GPSTripListLogOf(item);
  if (!log || column != 0) return;
  if (item == renamingRow) {
    // Cleared before the text is put back, because setText emits itemChanged again. That second
    // pass must not be read as another rename; it falls through to the check-box comparison and
    // ends there.
    renamingRow = nullptr;
    const QString text = item->text(0);
    if (!RenameTripLog(*log, text)) item->setText(0, log->GetDisplayName());
    return;
  }
  const int plan = Doc().currentTimingPlanIndex();
  const bool checked = item->checkState(0) == Qt::Checked;
  if (checked == log->IsVisibleInTimingPlan(plan)) return;
  // Stays set until the next press on a row, so a double click on the check box does not also open
  // the properties.
  prevClickChecked = true;
  // A click on a row inside the selection gives every selected trip log the clicked row's new
  // state; a click on a row outside it affects that row alone.
  if (item->isSelected())
    setVisibleInCurrentPlan(list, selectedLogs(list), checked ? 1 : 0);
  else
    setVisibleInCurrentPlan(list, {log}, checked ? 1 : 0);
}

void startRename(QTreeWidget& list) {
  QTreeWidgetItem* row = nullptr;
  for (int i = 0; i < list.topLevelItemCount() && !row; ++i)
    if (list.topLevelItem(i)->isSelected()) row = list.topLevelItem(i);
  TTripLog* log = GPSTripListLogOf(row);
  if (!log) return;
  // The editor starts with the stored name, not the one shown.
  row->setFlags(row->flags() | Qt::ItemIsEditable);
  // The stored name is put in with signals blocked, and renamingRow is set only afterwards, so
  // this text is not taken for the user's input. Signals must be on again before the editor opens,
  // as its result arrives through itemChanged.
  QSignalBlocker quiet(&list);
  row->setText(0, log->Header.Name.get());
  quiet.unblock();
  renamingRow = row;
  list.editItem(row, 0);
}

void deleteSelected(QTreeWidget& list) {
  // While a name is being edited, renamingRow points at a row that a deletion could take away, so
  // the command does nothing until the editor closes.
  if (renamingRow) return;
  // The trip logs are collected before the first deletion, so the loop does not walk rows that may
  // vanish as it runs.
  const std::vector<TTripLog*> logs = selectedLogs(list);
  if (logs.empty()) return;
  MessageRequest request;
  request.text = QString::asprintf(kDeleteTripLogsQuestion, int(logs.size()));
  request.type = mtConfirmation;
  request.buttons = mbYesNo | btn(mbHelp);
  request.helpContext = kTripLogListHelpContext;
  if (messageSink().ask(request) == mrNo) return;
  for (TTripLog* log : logs) TripLogCollection().DeleteTripLogSimply(log, false, true);
}

// The selected trip logs onto the clipboard as the copy command puts them,
// then deleted with an undo step each.
void cutSelected(QTreeWidget& list, const std::function<void()>& copyAsKml) {
  const std::vector<TTripLog*> logs = selectedLogs(list);
  if (logs.empty()) return;
  copyAsKml();
  for (TTripLog* log : logs) TripLogCollection().DeleteTripLogSimply(log, false, true);
}

void joinSelected(QTreeWidget& list) {
  const std::vector<TTripLog*> logs = selectedLogs(list);
  if (logs.size() != 2) return;
  // The first argument is the trip log whose row stands higher in the list, whichever row was
  // clicked first. Sorting or dragging the rows can therefore swap the two.
  JoinTripLogsAsking(*logs[0], *logs[1]);
}

bool garminDownloadRunning() {
  TGPSReceiver* receiver = GPSReceiver();
  return receiver && receiver->Status() == GSDownloading;
}

// Only a Garmin receiver downloads its track logs: the one connected, or
// the one the command sets up when the Setup page chooses that type.
bool tripsDownloadable() {
  if (dynamic_cast<TGarminGPSReceiver*>(GPSReceiver())) return true;
  // When the status form is there, the type chosen in its combo box counts rather than the
  // connection's setting. The index is compared directly with GT_GarminProprietary, so the order
  // of the combo box entries must match the receiver type values.
  const TGPSStatusForm* view = TGPSStatusForm::Instance;
  const int type = view && view->GPSReceiverType ? view->GPSReceiverType->currentIndex()
                                                 : int(GPSConnection().GPSReceiverType);
  return type == GT_GarminProprietary;
}

void playback(QTreeWidget& list) {
  TTripLogCollection& trips = TripLogCollection();
  // One command both starts and stops. A running playback is ended first, whatever is selected;
  // starting a new one is refused while trips are being logged or a Garmin download is under way.
  if (trips.GetPlayingBackTrip()) {
    SetPlaybackTripLog(nullptr);
    return;
  }
  if (trips.LoggingTrips() || garminDownloadRunning()) return;
  if (TTripLog* log = selectedOrFocused(list)) SetPlaybackTripLog(log);
}

void saveTripLogs(QTreeWidget& list) {
  std::vector<TTripLog*> logs = selectedLogs(list);
  if (logs.empty())
    if (TTripLog* focused = GPSTripListLogOf(list.currentItem())) logs.push_back(focused);
  // The try block surrounds the whole loop: the first trip log that fails ends the command with
  // one message. Those before it have been handled, and those after it are not tried.
  try {
    for (TTripLog* log : logs) PrintTripLogToFile(*log, SaveTripLogFileName(*log));
  } catch (const std::exception& e) {
    MessageRequest request;
    request.text = QString::fromUtf8(e.what());
    request.type = mtError;
    messageSink().ask(request);
  }
}

// The action belongs to the menu but is also added to the list, which is what makes its shortcut
// work there. Its object name is the key by which UpdateGPSTripListCommands finds it among the
// list's descendants, so the menu must sit below the list in the object tree and the names must
// match.
QAction* action(QTreeWidget& list, QMenu& menu, const char* name, const QString& caption, const QString& hint) {
  auto* a = new QAction(caption, &menu);
  a->setObjectName(QLatin1String(name));
  a->setStatusTip(hint);
  menu.addAction(a);
  // The short cuts work while the list has the focus.
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  list.addAction(a);
  return a;
}

QMenu* submenu(QMenu& menu, const char* name, const QString& caption) {
  auto* sub = new QMenu(caption, &menu);
  sub->setObjectName(QLatin1String(name));
  menu.addMenu(sub);
  return sub;
}

// The "Visible in Timing Plan" > "&Selected" items and the cycle-start
// items, rebuilt for the selected trip logs each time the pop-up opens.
void rebuildPlanMenus(QTreeWidget& list) {
  QMenu* selected = list.findChild<QMenu*>(QStringLiteral("TripVisibleSelectedMenu"));
  QMenu* cycle = list.findChild<QMenu*>(QStringLiteral("TripCycleStartMenu"));
  const std::vector<TTripLog*> logs = selectedLogs(list);
  if (selected) {
    selected->clear();
    std::vector<const TApplicableTimingPlans*> sets;
    // These are pointers into the trip logs themselves, used only while the menu items are built
    // below.
    for (const TTripLog* log : logs) sets.push_back(&log->MyApplicableTimingPlans);
    QTreeWidget* l = &list;
    for (const TTimingPlanMenuItem& item : TApplicableTimingPlans::BuildSubMenuItems(
             QString(), QStringLiteral("The trip log(s) applies to, and is visible in, this timing plan"), &sets)) {
      QAction* a = selected->addAction(item.Caption);
      a->setObjectName(QStringLiteral("TripVisiblePlan%1").arg(item.Tag));
      a->setStatusTip(item.Hint);
      a->setCheckable(true);
      a->setChecked(item.Checked);
      const int plan = item.Tag;
      // The handler keeps the list and the plan number, not the trip logs, and asks for the
      // selection again when triggered. It therefore holds no trip log pointer that a deletion
      // could leave dangling.
      QObject::connect(a, &QAction::triggered, l, [l, plan](bool on) {
        for (TTripLog* log : selectedLogs(*l)) {
          // Picking a single plan also moves the trip log from the all or none setting to
          // TPSelected, the mode in which its own choice of plans is used.
          log->Header.IsVisibleInPlan = TPSelected;
          log->SetVisibleInTimingPlanSimply(plan, on);
          showVisibility(*l, *log);
          changed(*log);
        }
      });
    }
  }
  if (cycle) {
    cycle->clear();
    // Clearing the menu removes its actions but not the action group, which is a child of the
    // menu. Without this line each opening of the pop-up would leave one more group behind.
    qDeleteAll(cycle->findChildren<QActionGroup*>(QString(), Qt::FindDirectChildrenOnly));
    const int checkedItem = CommonCycleStartItem(logs);
    QTreeWidget* l = &list;
    auto* group = new QActionGroup(cycle);
    int n = 0;
    for (const TTimingPlanMenuItem& item : TApplicableTimingPlans::BuildSubMenuItems(
             QStringLiteral("As Originally Recorded"),
             QStringLiteral("Set the trip log(s) Signal Cycle Start Time to this timing plan's"), nullptr)) {
      QAction* a = cycle->addAction(item.Caption);
      a->setObjectName(QStringLiteral("TripCycleStart%1").arg(item.Tag));
      a->setStatusTip(item.Hint);
      a->setCheckable(true);
      a->setActionGroup(group);
      // The item to tick is given by its position in the menu, not by its plan tag, hence the
      // running count. The count must go up for every item, and a value that matches no position
      // leaves all unticked.
      a->setChecked(n++ == checkedItem);
      const int plan = item.Tag;
      QObject::connect(a, &QAction::triggered, l, [l, plan] { SetTripLogsCycleStart(selectedLogs(*l), plan); });
    }
  }
}

// Rows dragged within the list move before the row they are dropped on;
// only the list's order changes. A drop on a selected row is refused.
class TripListDropFilter : public QObject {
 public:
  explicit TripListDropFilter(QTreeWidget* list) : QObject(list), list_(list) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only moves and drops are handled here; other events, the drag's entry included, go on to the
    // view. A drag-move event is a kind of drop event in Qt, which makes the cast below valid for
    // both.
    if (event->type() != QEvent::DragMove && event->type() != QEvent::Drop) return QObject::eventFilter(watched, event);
    auto* drop = static_cast<QDropEvent*>(event);
    QTreeWidgetItem* target = list_->itemAt(drop->position().toPoint());
    const bool ours =
        drop->mimeData() && drop->mimeData()->hasFormat(QStringLiteral("application/x-qabstractitemmodeldatalist"));
    if (!ours || (target && target->isSelected())) {
      // Returning true keeps the event from the view even when it is refused; otherwise the view's
      // own drop handling would still run.
      drop->ignore();
      return true;
    }
    if (event->type() == QEvent::Drop) {
      MoveSelectedTripListRows(*list_, target);
      // Copy, not move: the dragging view would take the moved rows out.
      drop->setDropAction(Qt::CopyAction);
    }
    drop->accept();
    return true;
  }

 private:
  QTreeWidget* list_;
};

}  // namespace

// Moves the selected rows, kept in their order, to just before the given row, or to the end when
// it is null. For example, with rows A B C D E, B and E selected and C as the target, the result
// is A B E C D.
void MoveSelectedTripListRows(QTreeWidget& List, QTreeWidgetItem* Before) {
  if (Before && Before->isSelected()) return;
  std::vector<QTreeWidgetItem*> moving;
  for (int i = 0; i < List.topLevelItemCount(); ++i)
    if (List.topLevelItem(i)->isSelected()) moving.push_back(List.topLevelItem(i));
  if (moving.empty()) return;
  // Taking rows out and putting them back would otherwise send selection and current-row signals
  // for states that exist only halfway through the move.
  QSignalBlocker quiet(&List);
  for (QTreeWidgetItem* item : moving) List.takeTopLevelItem(List.indexOfTopLevelItem(item));
  // The position is looked up after the rows are taken out, because removals above the target
  // shift it. In the example C moves from index 2 to 1, and B and E go in at 1 and 2. The target
  // itself is not selected, so it is still in the list.
  int at = Before ? List.indexOfTopLevelItem(Before) : List.topLevelItemCount();
  for (QTreeWidgetItem* item : moving) {
    List.insertTopLevelItem(at++, item);
    // A row loses its selection when it is taken out, so it is selected again for the next command
    // or drag.
    item->setSelected(true);
  }
}

// A null item or a row with no stored pointer gives null, so callers can pass the current item
// without testing it first. The pointer is a plain one: the row does not own the trip log.
TTripLog* GPSTripListLogOf(const QTreeWidgetItem* Item) {
  return Item ? static_cast<TTripLog*>(Item->data(0, kTripListLogRole).value<void*>()) : nullptr;
}

// Decides which trip logs a command acts on, in row order. With five rows, Filter Points (true,
// true) takes all five when none is selected and just the one when one is. Check All (true, false)
// takes all five for none or one selected, and only the selected ones from two upwards. With false
// as the first flag, no selection gives an empty result.
std::vector<TTripLog*> GPSTripListAffectedLogs(const QTreeWidget& List, bool AllWhenNoneSelected,
                                               bool OneSelectedSuffices) {
  std::vector<TTripLog*> out;
  int selected = 0;
  for (int i = 0; i < List.topLevelItemCount(); ++i) selected += List.topLevelItem(i)->isSelected() ? 1 : 0;
  if (selected == 0 && !AllWhenNoneSelected) return out;
  // The threshold is 1 or 2 selected rows; below it the whole list is meant. A count of zero gets
  // this far only when the caller asked for all rows in that case.
  const bool all = selected < (OneSelectedSuffices ? 1 : 2);
  for (int i = 0; i < List.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = List.topLevelItem(i);
    if (all || item->isSelected())
      if (TTripLog* log = GPSTripListLogOf(item)) out.push_back(log);
  }
  return out;
}

QString SaveTripLogFileName(const TTripLog& Log) {
  const QString name = Doc().DocumentFileName;
  // A document that has no file name yet has no folder either, so the current directory is used.
  // Only the last part of the path goes through MakeLegalFileName, which leaves the folder's
  // separators alone.
  const QDir folder = name.isEmpty() ? QDir::current() : QFileInfo(name).absoluteDir();
  return folder.filePath(
      MakeLegalFileName(QStringLiteral("Trip Log ") + Log.Header.Name.get() + QStringLiteral(".Tbl")));
}

// A strict "less than" for one column, as sorting needs: equal values give false both ways, and so
// does an unknown column, which makes all rows count as equal there.
bool GPSTripListLess(int Column, const TTripLog& A, const TTripLog& B) {
  static const QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  const auto lastTime = [](const TTripLog& log) {
    // A trip log without points has no last point to ask for; it counts as 0.0.
    return log.Points.empty() ? 0.0 : log.PointTime(log.PointCount() - 1);
  };
  switch (Column) {
    case 0:
      return collator.compare(A.Header.Name.get(), B.Header.Name.get()) < 0;
    case 1:
      return A.Header.StartTime < B.Header.StartTime;
    case 2: {
      const auto timeOfDay = [](const TTripLog& log) {
        const TDateTime local = LocalStartTime(log);
        // The whole part of a date value is the day and the fraction the time, so this drops the
        // day. 45000.25 sorts before 44000.75, as 6:00 comes before 18:00, although its date is
        // later.
        return local - std::floor(local);
      };
      return timeOfDay(A) < timeOfDay(B);
    }
    case 3:
      return DayOfWeek(LocalStartTime(A)) < DayOfWeek(LocalStartTime(B));
    case 4:
      // Types are ordered by their names, without regard to case, and not by their numbers. The
      // cap keeps a type above TLATypical from reading past that entry in the name table.
      return QString::fromLatin1(kTripLogTypeNames[std::min<int>(A.Header.TripLogType, TLATypical)])
                 .compare(QString::fromLatin1(kTripLogTypeNames[std::min<int>(B.Header.TripLogType, TLATypical)]),
                          Qt::CaseInsensitive) < 0;
    case 5:
      return A.Header.TripLogPeriod < B.Header.TripLogPeriod;
    case 6:
      return lastTime(A) < lastTime(B);
    case 7:
      return A.PointCount() < B.PointCount();
    default:
      return false;
  }
}

// Call this once per list, since the signal connections made here would otherwise run twice. The
// copy commands must exist beforehand, because the KML action is looked up by name during this
// call. The order of the calls is the order of the menu.
void AddGPSTripListEditCommands(QTreeWidget& List, QMenu& Menu, QAction* ImportAction, QAction* ExportMenu,
                                QAction* CopyMenu, QAction* PasteAction) {
  QTreeWidget* list = &List;
  const GPSCommandActions gps = CurrentGPSCommands();
  if (gps.ToggleGPSConnection) Menu.addAction(gps.ToggleGPSConnection);
  if (gps.StartLoggingAction) Menu.addAction(gps.StartLoggingAction);
  QAction* download = action(List, Menu, "TripDownload", QStringLiteral("&Download Trips"),
                             QStringLiteral("Download prerecored trip logs from the GPS receiver"));
  QObject::connect(download, &QAction::triggered, list, [] { DownloadGarminTrips(); });
  QAction* play = action(List, Menu, "TripPlayback", QStringLiteral("&Playback Trip Log"),
                         QStringLiteral("Playback the currently selected trip log"));
  QObject::connect(play, &QAction::triggered, list, [list] { playback(*list); });
  Menu.addSeparator();

  QAction* rename = action(List, Menu, "TripRename", QStringLiteral("&Rename Trip"),
                           QStringLiteral("Change the name of the currently selected trip log"));
  QObject::connect(rename, &QAction::triggered, list, [list] { startRename(*list); });

  QMenu* type = submenu(Menu, "TripTypeMenu", QStringLiteral("Trip Log T&ype"));
  auto* typeGroup = new QActionGroup(type);
  const char* const typeCaptions[4] = {"&Neither", "&Before", "&After", "A&typical"};
  // The loop index is both the TTripLogType value and the number in the object name, by which the
  // update function later ticks the matching item. The captions must therefore stay in the order
  // of the type's values.
  for (int t = 0; t < 4; ++t) {
    QAction* a = type->addAction(QString::fromLatin1(typeCaptions[t]));
    a->setObjectName(QStringLiteral("TripType%1").arg(t));
    a->setCheckable(true);
    a->setActionGroup(typeGroup);
    QObject::connect(a, &QAction::triggered, list,
                     [list, t] { SetTripLogsType(selectedLogs(*list), TTripLogType(t)); });
  }
  QMenu* period = submenu(Menu, "TripPeriodMenu", QStringLiteral("Trip Log Per&iod"));
  auto* periodGroup = new QActionGroup(period);
  for (int p = 0; p < kTripLogPeriodCount; ++p) {
    // Builds the access key from character codes: 49 is '1' and 65 is 'A'. Period 0 gets '1',
    // period 8 gets '9' (8 + 49 = 57), and period 9 goes on with 'A' (9 + 56 = 65), since a
    // two-digit number cannot be an access key.
    const QChar key(p < 9 ? p + 49 : p + 56);
    QAction* a = period->addAction(QStringLiteral("&%1. %2").arg(key).arg(QLatin1String(kTripLogPeriodNames[p])));
    a->setObjectName(QStringLiteral("TripPeriod%1").arg(p));
    a->setCheckable(true);
    a->setActionGroup(periodGroup);
    QObject::connect(a, &QAction::triggered, list, [list, p] { SetTripLogsPeriod(selectedLogs(*list), p); });
  }
  // Left empty here; rebuildPlanMenus finds it by this name and fills it for the current
  // selection.
  submenu(Menu, "TripCycleStartMenu", QStringLiteral("Signal Cycle Start Time"));
  QAction* properties =
      action(List, Menu, "TripProperties", QStringLiteral("&Properties..."),
             QStringLiteral("View/Edit Properties|View/Edit the properties of the currently selected trip log."));
  properties->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Return));
  QObject::connect(properties, &QAction::triggered, list, [list] {
    if (TTripLog* log = selectedOrFocused(*list)) ShowTripLogProperties(*log);
  });
  Menu.addSeparator();

  QAction* details = action(
      List, Menu, "TripDetails", QStringLiteral("&View Details Table"),
      QStringLiteral("View/Edit Properties|View/Edit the individual points of the currently selected trip log."));
  QObject::connect(details, &QAction::triggered, list, [list] {
    for (TTripLog* log : selectedLogs(*list)) ShowTripLogDetails(*log);
  });
  QAction* colored = action(List, Menu, "TripSpeedPoints", QStringLiteral("Show Speed Color-coded &Points"),
                            QStringLiteral("Color-code the trip log points according to their speed bin"));
  colored->setCheckable(true);
  QObject::connect(colored, &QAction::triggered, list, [list](bool on) {
    for (TTripLog* log : selectedLogs(*list)) {
      // All selected trip logs get the same state. If only two of three are colored the item shows
      // unticked, so a click arrives here with true and colors all three. The other display
      // options are kept.
      if (on)
        log->Header.DisplayOptions |= DOSpeedColoredPoints;
      else
        log->Header.DisplayOptions &= uint8_t(~DOSpeedColoredPoints);
      changed(*log);
    }
  });
  QAction* filter = action(List, Menu, "TripFilter", QStringLiteral("&Filter Points..."),
                           QStringLiteral("Remove spurious GPS readings from selected trip log(s)"));
  QObject::connect(filter, &QAction::triggered, list,
                   [list] { FilterTripLogs(GPSTripListAffectedLogs(*list, true, true)); });
  Menu.addSeparator();

  Menu.addAction(ImportAction);
  Menu.addAction(ExportMenu);
  Menu.addSeparator();

  QMenu* visible = submenu(Menu, "TripVisibleMenu", QStringLiteral("Visible in Timing Plan"));
  visible->menuAction()->setStatusTip(
      QStringLiteral("Set the timing plans to which the trip log(s) applies and is visible "));
  for (const auto& [name, caption, tag] :
       {std::tuple{"TripVisibleAll", "&All", int(TPAll)}, std::tuple{"TripVisibleNone", "&None", int(TPNone)}}) {
    QAction* a = visible->addAction(QString::fromLatin1(caption));
    a->setObjectName(QLatin1String(name));
    a->setCheckable(true);
    // A plain copy, because a lambda cannot capture a structured binding before C++20.
    const int how = tag;
    QObject::connect(a, &QAction::triggered, list, [list, how] {
      for (TTripLog* log : selectedLogs(*list)) {
        log->Header.IsVisibleInPlan = TTripLogTimingPlanIndex(how);
        showVisibility(*list, *log);
        changed(*log);
      }
      list->viewport()->update();
    });
  }
  QMenu* visibleSelected = submenu(*visible, "TripVisibleSelectedMenu", QStringLiteral("&Selected"));
  // The submenu's own entry gets a name that differs from the menu's, so it can be found as an
  // action and ticked when the selected trip logs share the TPSelected setting.
  visibleSelected->menuAction()->setObjectName(QStringLiteral("TripVisibleSelected"));
  visibleSelected->menuAction()->setCheckable(true);

  QAction* checkAll = action(List, Menu, "TripCheckAll", QStringLiteral("&Check All"),
                             QStringLiteral("Check all trip selected logs (making them visible)"));
  QObject::connect(checkAll, &QAction::triggered, list,
                   [list] { setVisibleInCurrentPlan(*list, GPSTripListAffectedLogs(*list, true, false), 1); });
  QAction* uncheckAll = action(List, Menu, "TripUncheckAll", QStringLiteral("&Uncheck All"),
                               QStringLiteral("Uncheck all selected trip logs (making them invisible)"));
  QObject::connect(uncheckAll, &QAction::triggered, list,
                   [list] { setVisibleInCurrentPlan(*list, GPSTripListAffectedLogs(*list, true, false), 0); });
  QAction* toggleAll = action(List, Menu, "TripToggleAll", QStringLiteral("&Toggle All"),
                              QStringLiteral("Toggle the check boxes of all selected trip logs (hiding the visible "
                                             "ones and revealing the hidden ones)"));
  toggleAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  QObject::connect(toggleAll, &QAction::triggered, list,
                   [list] { setVisibleInCurrentPlan(*list, GPSTripListAffectedLogs(*list, true, false), -1); });
  Menu.addSeparator();

  QAction* cut =
      action(List, Menu, "TripCut", QStringLiteral("Cut"),
             QStringLiteral("Cut|Copy the currently selected trip log(s) to the clipboard then delete them."));
  cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
  QAction* copyKml = list->findChild<QAction*>(QStringLiteral("TripCopyKML"));
  QObject::connect(cut, &QAction::triggered, list, [list, copyKml] {
    cutSelected(*list, [copyKml] {
      if (copyKml) copyKml->trigger();
    });
  });
  Menu.addAction(CopyMenu);
  Menu.addAction(PasteAction);
  QAction* del = action(List, Menu, "TripDelete", QStringLiteral("&Delete"),
                        QStringLiteral("Delete|Delete the currently selected trip log(s)"));
  del->setShortcut(QKeySequence(Qt::Key_Delete));
  QObject::connect(del, &QAction::triggered, list, [list] { deleteSelected(*list); });
  QAction* deleteAll = action(List, Menu, "TripDeleteAll", QStringLiteral("Delete &All Trips"),
                              QStringLiteral("Delete All|Delete all trip logs"));
  QObject::connect(deleteAll, &QAction::triggered, list, [] { DeleteAllTripLogs(); });
  QAction* join = action(List, Menu, "TripJoin", QStringLiteral("&Join Trip Logs"),
                         QStringLiteral("Join Trip Logs|Join together the two currently selected trip logs."));
  QObject::connect(join, &QAction::triggered, list, [list] { joinSelected(*list); });

  // On no menu: the diagnostic points table of each selected trip log.
  auto* save = new QAction(QStringLiteral("Save Trip Log"), list);
  save->setObjectName(QStringLiteral("TripSaveTripLog"));
  save->setStatusTip(QStringLiteral("Save Trip Log in a text file"));
  list->addAction(save);
  QObject::connect(save, &QAction::triggered, list, [list] { saveTripLogs(*list); });

  // Check boxes and renaming in place.
  QObject::connect(list, &QTreeWidget::itemChanged, list,
                   [list](QTreeWidgetItem* item, int column) { onRowChanged(*list, item, column); });
  // Names are edited only through Rename (a double click shows the properties).
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QObject::connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, list, [list](QWidget*) {
    // Changing flags and text emits itemChanged for each row; blocked here, so none of it reaches
    // onRowChanged.
    QSignalBlocker quiet(list);
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* row = list->topLevelItem(i);
      // Rename made one row editable; clearing the flag on all rows saves having to know which one
      // it was.
      row->setFlags(row->flags() & ~Qt::ItemIsEditable);
    }
    // A cancelled edit shows the display name again.
    if (QTreeWidgetItem* row = renamingRow) {
      // The editor commits its text before it closes, so after an accepted edit renamingRow is
      // already null. It is still set here after a cancel, or when the text was left as it was and
      // no itemChanged came.
      renamingRow = nullptr;
      if (TTripLog* log = GPSTripListLogOf(row)) row->setText(0, log->GetDisplayName());
    }
  });
  QObject::connect(list, &QTreeWidget::itemPressed, list, [](QTreeWidgetItem*, int) { prevClickChecked = false; });
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, list, [properties](QTreeWidgetItem*, int) {
    if (!prevClickChecked) properties->trigger();
  });

  // Rows dragged to another place in the list.
  list->setDragEnabled(true);
  list->viewport()->setAcceptDrops(true);
  list->setDragDropMode(QAbstractItemView::DragDrop);
  list->setDropIndicatorShown(true);
  // The filter sits on the viewport because a scrolling view receives its drag and drop events
  // there. The list is its parent and deletes it.
  list->viewport()->installEventFilter(new TripListDropFilter(list));

  // Sorting by a column header; the list's order only.
  list->header()->setSectionsClickable(true);
  list->header()->setSortIndicatorShown(true);
  // Sorting happens only on a click. Automatic sorting is not switched on, so an order made by
  // dragging afterwards stays. The header turns its indicator before it sends this signal, so a
  // second click on a column reverses the order.
  QObject::connect(list->header(), &QHeaderView::sectionClicked, list,
                   [list](int column) { list->sortItems(column, list->header()->sortIndicatorOrder()); });
}

// Brings the menu in line with the present selection, clipboard and receiver; call it before the
// pop-up shows. Commands are looked up by object name and a missing one is passed over, so a
// misspelt name goes unnoticed.
void UpdateGPSTripListCommands(QTreeWidget& List) {
  const auto find = [&](const char* name) { return List.findChild<QAction*>(QLatin1String(name)); };
  const auto menu = [&](const char* name) { return List.findChild<QMenu*>(QLatin1String(name)); };
  const auto enable = [&](const char* name, bool on) {
    if (QAction* a = find(name)) a->setEnabled(on);
  };
  const std::vector<TTripLog*> logs = selectedLogs(List);
  const bool hasRows = List.topLevelItemCount() > 0;
  const bool any = !logs.empty();
  enable("TripCheckAll", hasRows);
  enable("TripUncheckAll", hasRows);
  enable("TripDeleteAll", hasRows);
  enable("TripExport", true);
  enable("TripDownload", tripsDownloadable());
  enable("TripJoin", logs.size() == 2);
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  enable("TripPaste", mime && (mime->hasFormat(kClipboardFormatTripLog) || mime->hasText()));
  const TTripLogCollection& trips = TripLogCollection();
  // While a trip is playing the command stays enabled whatever is selected, as it is then the way
  // to stop. To start, exactly one row must be selected.
  enable("TripPlayback",
         trips.GetPlayingBackTrip() || (logs.size() == 1 && !trips.LoggingTrips() && !garminDownloadRunning()));
  for (const char* name : {"TripCut", "TripRename", "TripProperties", "TripDetails", "TripSpeedPoints", "TripDelete"})
    enable(name, any);
  for (const char* name : {"TripCopyMenu", "TripTypeMenu", "TripPeriodMenu", "TripCycleStartMenu", "TripVisibleMenu"})
    if (QMenu* m = menu(name)) m->setEnabled(any);

  // Check marks: what every selected trip log shares.
  const auto common = [&](auto value) {
    int shared = -1;
    for (size_t i = 0; i < logs.size(); ++i) {
      const int v = value(*logs[i]);
      if (i == 0)
        shared = v;
      else if (v != shared)
        return -1;
    }
    return shared;
  };
  // An exclusive group keeps one item checked: it is loosened to check none.
  const auto checkOne = [&](const char* menuName, const QString& checkedName) {
    QMenu* m = menu(menuName);
    if (!m || m->actions().isEmpty()) return;
    QActionGroup* g = m->actions().front()->actionGroup();
    if (g) g->setExclusive(false);
    // setChecked does not emit triggered, the signal the handlers listen to, so refreshing the
    // ticks does not write anything to the trip logs.
    for (QAction* a : m->actions()) a->setChecked(a->objectName() == checkedName);
    if (g) g->setExclusive(true);
  };
  const int type = common([](const TTripLog& l) { return int(l.Header.TripLogType); });
  checkOne("TripTypeMenu", type < 0 ? QString() : QStringLiteral("TripType%1").arg(type));
  const int period = common([](const TTripLog& l) { return int(l.Header.TripLogPeriod); });
  checkOne("TripPeriodMenu", period < 0 ? QString() : QStringLiteral("TripPeriod%1").arg(period));
  const int visibility = common([](const TTripLog& l) { return int(l.Header.IsVisibleInPlan); });
  if (QAction* a = find("TripVisibleAll")) a->setChecked(visibility == TPAll);
  if (QAction* a = find("TripVisibleNone")) a->setChecked(visibility == TPNone);
  if (QAction* a = find("TripVisibleSelected")) a->setChecked(visibility == TPSelected);
  // The test for a selection is needed because all_of is true for an empty range, which would tick
  // the item with nothing selected.
  if (QAction* a = find("TripSpeedPoints"))
    a->setChecked(any && std::all_of(logs.begin(), logs.end(), [](const TTripLog* l) {
                    return (l->Header.DisplayOptions & DOSpeedColoredPoints) != 0;
                  }));
  rebuildPlanMenus(List);
}
