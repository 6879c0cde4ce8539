/*
 * Lists the waypoints held in the central waypoint array, lets the user tie each row to an
 * intersection of a diagram, and on OK writes them into the document as measurements. Each reader
 * fills the array, builds the rows and runs the window modally. A row keeps its waypoint's index
 * and raw pointers to its diagram and intersection. The two combo boxes rewrite those pointers for
 * the selected rows, and OK reads them back row by row. While updating_ is set, the selection and
 * combo handlers return at once, so filling the widgets does not change assignments.
 */
#include "shell/WaypointListForm.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>
#include <set>
#include <unordered_map>

#include "documents/UndoNetworkOperations.h"
#include "documents/UndoOperations.h"
#include "gps/WaypointList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/NeighbourServices.h"
#include "model/VoVars.h"
#include "platform/GpsGeodesy.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ApplicationDataModule.h"
#include "shell/SmallDialogs.h"
#include "shell/UndoPushes.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/GeographUtils.h"

namespace {

// Key under which the window position is both saved and restored; the two calls must use the same
// one.
const char* const kWindowIdent = "GPSWaypointList";
const char* const kInstructions =
    "Select imported/downloaded coordinates to assign them to an intersection below.  Use Ctrl & Shift keys to select "
    "multiple coordinates and assign them en masse.";
// Each role belongs to one column: the diagram pointer sits on ColDiagram and the intersection
// pointer on ColIntersection. Read from another column, the value is missing and comes back as a
// null pointer.
constexpr int kRouteRole = Qt::UserRole;
constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kValueRole = Qt::UserRole + 2;  // the waypoint index (first column) or the angle

QString latitudeText(double latitude) { return GpsGeodesy::AngleStr(latitude, QLatin1Char('N'), QLatin1Char('S')); }
QString longitudeText(double longitude) { return GpsGeodesy::AngleStr(longitude, QLatin1Char('E'), QLatin1Char('W')); }

// Angles sort by value, texts by the locale without case.
class WaypointItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // The column comes from the tree's current sort column, or 0 for an item outside a tree.
  // Longitude -87.5 therefore sorts before 12.0, however the two are written as text.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (column == TWaypointListForm::ColLongitude || column == TWaypointListForm::ColLatitude)
      return data(column, kValueRole).toFloat() < other.data(column, kValueRole).toFloat();
    return text(column).toLower().localeAwareCompare(other.text(column).toLower()) < 0;
  }
};

// The measurements of every intersection and the names the assignment may
// give: both come back on Undo.
class TUndoAssignGeographicCoordinates : public TUndoEditGPSPositions {
 public:
  // Copies the names when it is constructed, so it must be made before the first name is changed.
  TUndoAssignGeographicCoordinates() {
    ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
      names_.push_back(n->IntersectionParameters->Static.IntersectionWide.NameOfInt);
    });
  }
  // Names are matched to intersections by their position in the walk, not by pointer. The walk
  // must therefore visit the intersections in the same order as at construction; those beyond the
  // copied count keep their names. The outline is rebuilt last, when names and measurements are
  // both back.
  bool Execute() override {
    size_t i = 0;
    ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
      if (i < names_.size()) n->IntersectionParameters->Static.IntersectionWide.NameOfInt = names_[i];
      ++i;
    });
    const bool ok = TUndoEditGPSPositions::Execute();
    OutlineServices().RebuildOutline(true);
    return ok;
  }

 private:
  std::vector<NameString> names_;
};

// Decides whether the choice between merging and replacing is shown at all.
bool anyIntersectionHasMeasurements() {
  bool any = false;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    if (!n->IntersectionParameters->GPSPosition.empty()) any = true;
  });
  return any;
}

// ID 0 means unnumbered, so two intersections that both give 0 are not thereby the same one. The
// node must not be null.
int32_t idOf(const IntersectionLink* node) { return node->IntersectionParameters->Static.IntersectionWide.IDNumber; }

// The pointer travels through the item data as a quintptr, the same type setRowAssignment stores;
// an unassigned row gives nullptr. The row does not own the diagram.
TDiagramRoute* routeOf(const QTreeWidgetItem* item) {
  return reinterpret_cast<TDiagramRoute*>(item->data(TWaypointListForm::ColDiagram, kRouteRole).value<quintptr>());
}
IntersectionLink* nodeOf(const QTreeWidgetItem* item) {
  return reinterpret_cast<IntersectionLink*>(
      item->data(TWaypointListForm::ColIntersection, kNodeRole).value<quintptr>());
}

}  // namespace

// Builds the widgets and fills the diagram list once, from the diagrams present now. The rows come
// later, from AddWaypointsToList. PositionDialogIntersect starts as the intersection the window
// was opened for but can be changed separately from MyAutoApplyIntersect, which steers only the
// automatic assignment.
TWaypointListForm::TWaypointListForm(QWidget* parent, IntersectionLink* AutoApplyIntersect,
                                     TDiagramRoute* AutoApplyDiagram)
    : QDialog(parent),
      PositionDialogIntersect(AutoApplyIntersect),
      MyAutoApplyIntersect(AutoApplyIntersect),
      MyAutoApplyDiagram(AutoApplyDiagram) {
  setObjectName(QStringLiteral("WaypointListForm"));
  setWindowTitle(QString::fromLatin1(kAssignCoordinatesCaption));
  auto* layout = new QVBoxLayout(this);
  InstructionsPanel = new QLabel(QString::fromLatin1(kInstructions), this);
  InstructionsPanel->setWordWrap(true);
  layout->addWidget(InstructionsPanel);

  WaypointList = new QTreeWidget(this);
  WaypointList->setObjectName(QStringLiteral("WaypointList"));
  WaypointList->setColumnCount(ColCount);
  WaypointList->setHeaderLabels({QStringLiteral("Waypoint"), QStringLiteral("Longitude"), QStringLiteral("Latitude"),
                                 QStringLiteral("Comment"), QStringLiteral("Diagram"), QStringLiteral("Intersection")});
  WaypointList->setRootIsDecorated(false);
  WaypointList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  WaypointList->setSelectionBehavior(QAbstractItemView::SelectRows);
  WaypointList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With automatic sorting on, assigning a row could move it, since that changes the text of two
  // sortable columns. Rows keep their place until a header is clicked.
  WaypointList->setSortingEnabled(false);
  WaypointList->header()->setSectionsClickable(true);
  WaypointList->header()->setStretchLastSection(false);
  // A scroll area's mouse presses and the size of its visible area are delivered to the viewport,
  // so the filter goes there and not on the list itself.
  WaypointList->viewport()->installEventFilter(this);
  connect(WaypointList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    const Qt::SortOrder order =
        WaypointList->sortColumn() == column && WaypointList->header()->sortIndicatorOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    WaypointList->sortItems(column, order);
    WaypointList->header()->setSortIndicator(column, order);
  });
  connect(WaypointList, &QTreeWidget::itemSelectionChanged, this, &TWaypointListForm::selectionChanged);
  layout->addWidget(WaypointList, 1);

  ExtInstructionsPanel = new QLabel(QString::fromLatin1(kInstructions), this);
  ExtInstructionsPanel->setWordWrap(true);
  // Holds the same text as InstructionsPanel. AddWaypointsToList shows this one in place of the
  // other until the next mouse press in the list.
  ExtInstructionsPanel->setVisible(false);
  layout->addWidget(ExtInstructionsPanel);

  AssociationGroupBox = new QGroupBox(QStringLiteral("Associate Selected Waypoint(s) with"), this);
  auto* form = new QFormLayout(AssociationGroupBox);
  AssociatedDiagramList = new QComboBox(AssociationGroupBox);
  AssociatedDiagramList->setObjectName(QStringLiteral("AssociatedDiagramList"));
  AssociatedIntersectionList = new QComboBox(AssociationGroupBox);
  AssociatedIntersectionList->setObjectName(QStringLiteral("AssociatedIntersectionList"));
  auto* diagramLabel = new QLabel(QStringLiteral("&Arterial Timings Diagram:"), AssociationGroupBox);
  diagramLabel->setBuddy(AssociatedDiagramList);
  auto* intersectionLabel = new QLabel(QStringLiteral("&Intersection:"), AssociationGroupBox);
  intersectionLabel->setBuddy(AssociatedIntersectionList);
  form->addRow(diagramLabel, AssociatedDiagramList);
  form->addRow(intersectionLabel, AssociatedIntersectionList);
  layout->addWidget(AssociationGroupBox);
  // activated comes only from a choice by the user, not from setCurrentIndex, so filling the lists
  // from code does not start an assignment.
  connect(AssociatedDiagramList, &QComboBox::activated, this, &TWaypointListForm::ChooseDiagram);
  connect(AssociatedIntersectionList, &QComboBox::activated, this, &TWaypointListForm::ChooseIntersection);

  ReplaceExistingCoordinates =
      new QGroupBox(QStringLiteral("For intersections that already have geographic coordinates, "), this);
  auto* replaceLayout = new QVBoxLayout(ReplaceExistingCoordinates);
  MergeCoordinates = new QRadioButton(QStringLiteral("&Merge these new coordinates with the existing ones."),
                                      ReplaceExistingCoordinates);
  ReplaceCoordinates = new QRadioButton(QStringLiteral("&Replace the existing coordinates with these new ones."),
                                        ReplaceExistingCoordinates);
  // This default also counts when the group is hidden, because applyAssignments reads the buttons
  // either way.
  MergeCoordinates->setChecked(true);
  replaceLayout->addWidget(MergeCoordinates);
  replaceLayout->addWidget(ReplaceCoordinates);
  layout->addWidget(ReplaceExistingCoordinates);

  AssignIntersectNames = new QCheckBox(QStringLiteral("&Set Names of Unnamed Intersections from Waypoints"), this);
  AssignIntersectNames->setChecked(true);
  layout->addWidget(AssignIntersectNames);

  auto* buttons = new QDialogButtonBox(this);
  OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  CancelBtn = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
  HelpBtn = buttons->addButton(QStringLiteral("&Help"), QDialogButtonBox::HelpRole);
  // The assignments are applied while the rows and the central waypoint array still exist; the
  // destructor empties both.
  connect(OKBtn, &QPushButton::clicked, this, [this] {
    applyAssignments();
    accept();
  });
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kNoDiagramForCoordinatesHelp); });
  setProperty("HelpContext", kNoDiagramForCoordinatesHelp);  // for F1
  layout->addWidget(buttons);

  // This size stands when there is no data module to ask for a saved position.
  resize(720, 480);
  if (ApplicationDataModule) {
    std::vector<int> none;
    ApplicationDataModule->GetWindowPosition(QString::fromLatin1(kWindowIdent), this, none);
  }
  // Entry 0 is the unassigned one, so the diagram at index d sits at combo index d + 1. With two
  // diagrams the entries run 0 to 2, and 2 stands for Diagrams().At(1). selectionChanged and the
  // two Choose methods rely on this shift.
  AssociatedDiagramList->addItem(QString::fromLatin1(kUnassigned));
  for (int d = 0; d < Diagrams().Count(); ++d) AssociatedDiagramList->addItem(Diagrams().At(d)->GetCaption());
  ReplaceExistingCoordinates->setVisible(anyIntersectionHasMeasurements());
  fillIntersectionList(nullptr);
  AssociationGroupBox->setEnabled(false);
  OKBtn->setEnabled(false);
}

// The waypoint array is shared by the program, so destroying this window also takes the waypoints
// from any other user of the array.
TWaypointListForm::~TWaypointListForm() {
  WaypointList->clear();
  ClearWaypointArray();
}

// accept and reject both end here, so the position is saved after Cancel as well as after OK.
void TWaypointListForm::done(int result) {
  if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(QString::fromLatin1(kWindowIdent), this);
  QDialog::done(result);
}

void TWaypointListForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  fitFirstColumn();
}

void TWaypointListForm::fitFirstColumn() {
  // The first column takes what the others leave.
  int others = 0;
  // Hidden columns take no room and are left out. With a viewport of 700 and 500 used by the
  // others, the first column gets 200; with 480 of 500 used it gets the minimum of 60, and the
  // list is then wider than its viewport.
  for (int c = 1; c < ColCount; ++c)
    if (!WaypointList->isColumnHidden(c)) others += WaypointList->columnWidth(c);
  WaypointList->setColumnWidth(ColWaypoint, std::max(60, WaypointList->viewport()->width() - others));
}

// Only watches: the event is passed on to the base class, so clicks still select rows.
bool TWaypointListForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) ExtInstructionsPanel->setVisible(false);
  // The list gets its size after the window has had its own (when it is
  // first shown), so the first column is fitted when the list is resized.
  if (event->type() == QEvent::Resize && watched == WaypointList->viewport()) fitFirstColumn();
  return QDialog::eventFilter(watched, event);
}

QTreeWidgetItem* TWaypointListForm::Row(int index) const { return WaypointList->topLevelItem(index); }
int TWaypointListForm::RowCount() const { return WaypointList->topLevelItemCount(); }

// ---------------------------------------------------------------------------
// Reading

bool TWaypointListForm::readStringList(const QStringList& Lines, const QString& FileName) {
  // Without a diagram there is nothing to assign to, so the error is shown before anything is read
  // and the waypoint array stays as it was.
  if (Diagrams().IsEmpty()) {
    MessageRequest request;
    request.text = QString::fromLatin1(kNoDiagramForCoordinatesText);
    request.type = mtError;
    request.buttons = btn(mbOK) | btn(mbHelp);
    request.helpContext = kNoDiagramForCoordinatesHelp;
    messageSink().ask(request);
    return false;
  }
  // Checked before reading, because rows are matched to the first intersection found with a
  // waypoint's ID number.
  CheckDuplicateIntersectIDs();
  CoordFileName = FileName;
  // A failed read and one that yields no waypoints both end without showing the window.
  if (!ReadCoordinatesStringList(Lines, FileName) || WaypointArray().empty()) return false;
  return showFilled();
}

// The rows must be in place before the modal call, which returns only when the window closes.
bool TWaypointListForm::showFilled() {
  AddWaypointsToList();
  const int result = ExecDialog(*this);
  return result == QDialog::Accepted;
}

// The two-character line end is tried first, so "a\r\nb" gives two lines and not three with an
// empty one between. Pasted text has no file name, so an empty one is passed.
bool TWaypointListForm::ReadCoordinatesString(const QString& CoordString) {
  return readStringList(CoordString.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))), QString());
}

bool TWaypointListForm::ReadCoordinatesTextStream(QIODevice& CoordStream) {
  return ReadCoordinatesString(QString::fromUtf8(CoordStream.readAll()));
}

bool TWaypointListForm::ReadCoordinatesTextFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly)) {
    MessageRequest request;
    request.text = QStringLiteral("\"%1\" could not be opened: %2").arg(FileName, file.errorString());
    request.type = mtWarning;
    messageSink().ask(request);
    return false;
  }
  QString text = QString::fromUtf8(file.readAll());
  // A byte order mark left in front would become part of the first line and could spoil its
  // reading.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return readStringList(text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))), FileName);
}

bool TWaypointListForm::ReadCoordinatesShapeFile(const QString& FileName) {
  // readStringList is called here only for its error message: with no diagrams it returns false
  // before it looks at the lines.
  if (Diagrams().IsEmpty()) return readStringList({}, FileName);
  CheckDuplicateIntersectIDs();
  CoordFileName = FileName;
  // The leading :: picks the free function. Without it the name would mean this method, which
  // would call itself without end.
  if (!::ReadCoordinatesShapeFile(FileName) || WaypointArray().empty()) return false;
  return showFilled();
}

// ---------------------------------------------------------------------------
// The list

void TWaypointListForm::AddWaypointsToList() {
  // Rebuilds all rows from the central array, which drops any assignment made in the window
  // before.
  TGPSWaypointArray& waypoints = WaypointArray();
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  // When no waypoint carries the ID of a known intersection, the unnumbered ones take the ID of
  // the intersection the window was opened for. Opened for ID 12 with waypoint IDs 0, 0 and 7: if
  // no intersection has ID 7, the zeros become 12 and the 7 stays; if one has it, nothing changes.
  // The IDs are written into the central array itself.
  if (MyAutoApplyIntersect) {
    bool matched = false;
    for (const TGPSWaypoint& w : waypoints)
      if (w.IDNumber > 0 && GetFirstIntersectWithIDNumber(w.IDNumber, route, node)) matched = true;
    if (!matched)
      for (TGPSWaypoint& w : waypoints)
        if (w.IDNumber == 0) w.IDNumber = idOf(MyAutoApplyIntersect);
  }
  updating_ = true;
  WaypointList->clear();
  bool anyComment = false;
  for (size_t i = 0; i < waypoints.size(); ++i) {
    const TGPSWaypoint& w = waypoints[i];
    auto* item = new WaypointItem(WaypointList);
    item->setText(ColWaypoint, w.Identification);
    // The index ties the row to its waypoint, whatever place sorting later gives the row.
    item->setData(ColWaypoint, kValueRole, int(i));
    item->setText(ColLongitude, longitudeText(w.Longitude));
    item->setData(ColLongitude, kValueRole, float(w.Longitude));
    item->setText(ColLatitude, latitudeText(w.Latitude));
    item->setData(ColLatitude, kValueRole, float(w.Latitude));
    item->setText(ColComment, w.Comment);
    anyComment = anyComment || !w.Comment.isEmpty();
    route = nullptr;
    node = nullptr;
    if (w.IDNumber > 0) GetFirstIntersectWithIDNumber(w.IDNumber, route, node);
    // Covers an intersection that is itself unnumbered and so cannot be found by ID. Up to four
    // waypoints in all go to it directly; with five or more, the unnumbered ones stay unassigned.
    if (!node && waypoints.size() < 5 && MyAutoApplyIntersect && w.IDNumber == 0 && idOf(MyAutoApplyIntersect) == 0) {
      route = MyAutoApplyDiagram;
      node = MyAutoApplyIntersect;
    }
    setRowAssignment(item, route, node);
  }
  WaypointList->setColumnHidden(ColComment, !anyComment);
  // The first column is fitted after the others have their widths and the comment column is shown
  // or hidden, since it takes what they leave.
  for (int c = 0; c < ColCount; ++c) WaypointList->resizeColumnToContents(c);
  fitFirstColumn();
  ExtInstructionsPanel->setVisible(true);
  InstructionsPanel->setVisible(false);
  AssociatedDiagramList->setCurrentIndex(-1);
  AssociatedIntersectionList->setCurrentIndex(-1);
  AssociationGroupBox->setEnabled(false);
  updating_ = false;
  updateOK();
}

// Pointers and texts are written together here, so what a row shows and what OK will use stay in
// step. A diagram without an intersection is allowed, but such a row is skipped on OK.
void TWaypointListForm::setRowAssignment(QTreeWidgetItem* item, TDiagramRoute* route, IntersectionLink* node) {
  item->setData(ColDiagram, kRouteRole, QVariant::fromValue(quintptr(route)));
  item->setData(ColIntersection, kNodeRole, QVariant::fromValue(quintptr(node)));
  item->setText(ColDiagram, route ? route->GetCaption() : QString::fromLatin1(kUnassigned));
  item->setText(ColIntersection,
                node ? node->IntersectionParameters->NameOfIntAndID() : QString::fromLatin1(kUnassigned));
}

// Entry 0 is again the unassigned one, and the intersections follow in chain order from 1.
// IntersectNumber and IntersectPointer are used with these same numbers.
void TWaypointListForm::fillIntersectionList(TDiagramRoute* route) {
  AssociatedIntersectionList->clear();
  AssociatedIntersectionList->addItem(QString::fromLatin1(kUnassigned));
  if (!route) return;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    QString text = n->IntersectionParameters->NameOfIntAndID() + QStringLiteral(" (");
    // The averages are read from the node only after this call has reported a position.
    if (GetAverageGPSPosition(*route, n))
      text += longitudeText(n->AvgLongitude) + QStringLiteral(", ") + latitudeText(n->AvgLatitude) + QLatin1Char(')');
    else
      text += QStringLiteral("no coordinates)");
    AssociatedIntersectionList->addItem(text);
  }
}

// Shows in the combo boxes what the selected rows have in common, comparing each with the first.
// Rows on the third diagram but at different intersections give diagram index 3 and a blank
// intersection (-1); rows on different diagrams leave both blank.
void TWaypointListForm::selectionChanged() {
  if (updating_) return;
  const QList<QTreeWidgetItem*> selected = WaypointList->selectedItems();
  AssociationGroupBox->setEnabled(!selected.isEmpty());
  if (selected.isEmpty()) return;
  TDiagramRoute* route = routeOf(selected.first());
  IntersectionLink* node = nodeOf(selected.first());
  bool sameRoute = true, sameNode = true;
  for (const QTreeWidgetItem* item : selected) {
    sameRoute = sameRoute && routeOf(item) == route;
    sameNode = sameNode && nodeOf(item) == node;
  }
  updating_ = true;
  if (sameRoute) {
    AssociatedDiagramList->setCurrentIndex(route ? Diagrams().IndexOf(route) + 1 : 0);
    fillIntersectionList(route);
    AssociatedIntersectionList->setCurrentIndex(sameNode ? (node ? IntersectNumber(route, node) : 0) : -1);
  } else {
    AssociatedDiagramList->setCurrentIndex(-1);
    fillIntersectionList(nullptr);
    AssociatedIntersectionList->setCurrentIndex(-1);
  }
  updating_ = false;
}

// Choosing a diagram also clears the intersection of the selected rows, since the old one belonged
// to the earlier choice. OK can become disabled until an intersection is chosen.
void TWaypointListForm::ChooseDiagram(int comboIndex) {
  if (updating_) return;
  TDiagramRoute* route = comboIndex > 0 ? Diagrams().At(comboIndex - 1) : nullptr;
  updating_ = true;
  // Needed when the method is called directly and not by the combo box, which has already moved
  // its own index.
  AssociatedDiagramList->setCurrentIndex(comboIndex);
  fillIntersectionList(route);
  AssociatedIntersectionList->setCurrentIndex(0);
  updating_ = false;
  assignSelected(route, nullptr);
}

// The diagram is taken from the other combo box, so ChooseDiagram or a selection must have set it
// first. Index 0 keeps the diagram and removes only the intersection.
void TWaypointListForm::ChooseIntersection(int comboIndex) {
  if (updating_) return;
  const int diagram = AssociatedDiagramList->currentIndex() - 1;
  TDiagramRoute* route = Diagrams().At(diagram);
  IntersectionLink* node = route && comboIndex > 0 ? IntersectPointer(diagram, comboIndex) : nullptr;
  updating_ = true;
  AssociatedIntersectionList->setCurrentIndex(comboIndex);
  updating_ = false;
  assignSelected(route, node);
}

void TWaypointListForm::assignSelected(TDiagramRoute* route, IntersectionLink* node) {
  for (QTreeWidgetItem* item : WaypointList->selectedItems()) setRowAssignment(item, route, node);
  updateOK();
}

// One row with both a diagram and an intersection is enough for OK; the search stops at the first.
void TWaypointListForm::updateOK() {
  bool any = false;
  for (int i = 0; i < RowCount() && !any; ++i) any = routeOf(Row(i)) && nodeOf(Row(i));
  OKBtn->setEnabled(any);
}

// ---------------------------------------------------------------------------
// OK

void TWaypointListForm::applyAssignments() {
  // The list lengths are noted before anything changes, so that Replace can later tell an
  // untouched list from one already added to.
  std::map<const IntersectionLink*, size_t> remembered;
  ForEachDocumentIntersection(
      [&](TDiagramRoute*, IntersectionLink* n) { remembered[n] = n->IntersectionParameters->GPSPosition.size(); });
  const bool replace = ReplaceCoordinates->isChecked();
  // The part of the default name before its first percent sign; a format of "Node %d" would give
  // "Node ". Any name that begins with it counts as unnamed below.
  const QString unnamedPrefix = QString::fromLatin1(kDefaultIntersectionNameFormat).section(QLatin1Char('%'), 0, 0);
  const TGPSWaypointArray& waypoints = WaypointArray();
  // The instances of one intersection (its ring of tightly linked copies)
  // take their waypoints on the first instance assigned, which hands its
  // list to the others once at the end: handing it on after every waypoint
  // copied the growing list each time.
  MakeIntersectionLinks();
  // receiverOf leads from every instance met so far to the one that collects for its ring;
  // receivers lists each collector once, in order of first use. The links must be up to date
  // before this, as the walk below follows them.
  std::unordered_map<const IntersectionLink*, std::pair<TDiagramRoute*, IntersectionLink*>> receiverOf;
  std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> receivers;
  // For a ring of A, B and C whose first row is assigned to B, B collects, and C and A are entered
  // as leading to B. A later row assigned to A then adds to B's list.
  auto receiverFor = [&](TDiagramRoute* route, IntersectionLink* node) {
    if (auto it = receiverOf.find(node); it != receiverOf.end()) return it->second;
    const std::pair<TDiagramRoute*, IntersectionLink*> own{route, node};
    receiverOf[node] = own;
    receivers.push_back(own);
    // A damaged ring ends the walk.
    const int limit = TotalIntersectionCount() + 1;
    IntersectionLink* m = node->NextLinkedIntPtr[LTEverything];
    // The walk also stops at an instance that already has a collector, so an earlier entry is not
    // overwritten.
    for (int steps = 0; m && m != node && steps < limit && !receiverOf.count(m); ++steps) {
      receiverOf[m] = own;
      m = m->NextLinkedIntPtr[LTEverything];
    }
    return own;
  };
  // An intersection gets its first waypoint in place of its measurements
  // (Replace) and every further one added, even when it held exactly one
  // measurement before.
  std::set<const IntersectionLink*> taken;
  bool pushed = false;
  for (int i = 0; i < RowCount(); ++i) {
    QTreeWidgetItem* item = Row(i);
    TDiagramRoute* assignedRoute = routeOf(item);
    IntersectionLink* assignedNode = nodeOf(item);
    const int index = item->data(ColWaypoint, kValueRole).toInt();
    // Rows without a complete assignment are passed over, as are those whose diagram is no longer
    // in the document or whose waypoint index is out of range.
    if (!assignedRoute || !assignedNode || Diagrams().IndexOf(assignedRoute) < 0 || index < 0 ||
        index >= int(waypoints.size()))
      continue;
    // The undo step is added at the first usable row, before any measurement or name changes,
    // because it copies the old state when made. With no usable row none is added.
    if (!pushed) {
      TUndoList* undo = UndoList ? UndoList : &DocumentUndoList();
      undo->Add(std::make_unique<TUndoAssignGeographicCoordinates>());
      pushed = true;
    }
    IntersectionLink* node = receiverFor(assignedRoute, assignedNode).second;
    const TGPSWaypoint& w = waypoints[size_t(index)];
    // The braces zero the fields that are not set below.
    TGPSPositionMeasurement m{};
    m.Name.set(w.Identification);
    m.Latitude = w.Latitude;
    m.Longitude = w.Longitude;
    m.Altitude = w.Altitude;
    auto& list = node->IntersectionParameters->GPSPosition;
    // True at most once for each collector. With Replace and one old measurement, the first of two
    // waypoints finds length 1 as remembered and overwrites the list; the second also finds length
    // 1 but is already in taken, so it is added and the list ends with two.
    const bool replaced = replace && !taken.count(node) && list.size() == remembered[node];
    if (replaced)
      list.assign(1, m);
    else
      list.push_back(m);
    taken.insert(node);
    // The name goes to the instance chosen: names are not shared by a ring.
    auto& wide = assignedNode->IntersectionParameters->Static.IntersectionWide;
    // Once a waypoint has given a name that no longer begins with the default prefix, later
    // waypoints for the same instance leave it alone.
    if (AssignIntersectNames->isChecked() && (!m.Name.empty() || !w.Comment.isEmpty()) &&
        wide.NameOfInt.get().startsWith(unnamedPrefix)) {
      const QString name = IntersectionNameFromWaypoint(m.Name.get(), w.Comment);
      // An empty result keeps the default name.
      if (!name.isEmpty()) wide.NameOfInt.set(name);
    }
    // Unnumbered intersections share ID 0 without being one intersection.
    const bool own = PositionDialogIntersect && (assignedNode == PositionDialogIntersect ||
                                                 (wide.IDNumber > 0 && wide.IDNumber == idOf(PositionDialogIntersect)));
    if (own) {
      // The order matters to a dialog that mirrors the list: it must drop its old entries before
      // it gets the new one. The second signal goes out for each matching row, the first only for
      // a row that replaced the list.
      if (replaced) emit OwnIntersectionReplaced();
      emit MeasurementForOwnIntersection(m);
    }
  }
  // Nothing was assigned, so the document is not marked as changed and nothing is rebuilt.
  if (!pushed) return;
  std::set<TDiagramRoute*> changedRoutes;
  for (const auto& [route, node] : receivers) {
    // insert reports true only for a route not met before, so a route with several collectors is
    // told once.
    if (changedRoutes.insert(route).second) route->PathShapeChanged();
    // Runs after the last row, so each collector hands on its finished list.
    SyncTightLinkedIntersects(route, node);
  }
  Doc().DocumentSaved = false;
  // Uses the same undo list as the assignment and comes after the lists are handed on, so the
  // offer is made with the final coordinates in place. The two rebuilds follow it and so show its
  // outcome too.
  OfferToResetAllDistances(this, UndoList ? UndoList : &DocumentUndoList());
  NetworkViewServices().RebuildNetwork(true);
  OutlineServices().RebuildOutline(true);
}
