/*
 * Edits the list of geographic measurements whose average places an intersection, in a table and
 * on a plot below it. Rows come from the receiver, manual entry, the clipboard, coordinate files
 * or a waypoint download, and each row carries its whole record. After a change to the rows,
 * updateAveragePosition must run: it renews the average, the displacements and the plot. The
 * plot's painting in turn stores where each row was drawn, which clicks and drags depend on. The
 * intersection is written when the dialog closes with OK, Next or Previous, and earlier when a
 * file or pasted text needs the current list.
 */
#include "shell/IntersectGPSPositionForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "appbase/HookSlots.h"
#include "diagram/Canvas.h"
#include "diagram/Scales.h"
#include "documents/ClipboardStream.h"
#include "documents/FileKinds.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "gps/WaypointList.h"
#include "gps/windows/GeographicPosForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/NeighbourServices.h"
#include "model/NetworkRepairs.h"
#include "network/NetworkPainting.h"
#include "network/windows/NetworkView.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/ProgressDlg.h"
#include "shell/WaypointListForm.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

// The dialog that the routine following the receiver's fixes updates, found through Current(). It
// is set once the widgets exist and cleared by the destructor.
TIntersectGPSPositionForm* currentForm = nullptr;

// The order must match the header labels. The columns also decide where the hidden values lie: the
// record on the description, the plotted point on the longitude, the sort values on the three
// columns after the description.
enum Column { ColDescription, ColLongitude, ColLatitude, ColDisplacement };
// Holds the bytes of a TGPSPositionMeasurement, copied in and out with memcpy, so that record must
// stay free of pointers and owned memory.
constexpr int kRecordRole = Qt::UserRole;
constexpr int kPlotPointRole = Qt::UserRole + 1;
constexpr int kSortRole = Qt::UserRole + 2;
constexpr int kCutHelpContext = 25;
// An odd size puts the centre on a pixel: 9 / 2 is 4 in integers, so the disc starts 4 pixels
// before the point and ends 4 after it.
constexpr int kDiscDiameter = 9;

// Rows sort by caption in the user's locale without case, the other
// columns by the values kept beside their texts. The angle and displacement
// texts are made when asked for (a row shown, a text copied) from the record
// and the displacement kept: formatting every row up front made a list of
// many measurements slow to fill.
class MeasurementItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // The displacement and angle texts would sort wrongly as strings, since "100" comes before "20";
  // the numbers kept under kSortRole are compared instead.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (c == ColDescription) return QString::localeAwareCompare(text(0).toLower(), other.text(0).toLower()) < 0;
    return data(c, kSortRole).toFloat() < other.data(c, kSortRole).toFloat();
  }
  // text() and the view both ask through this method, so the cut question and the table show the
  // same made-up texts. Other roles and the description go to the stored data.
  QVariant data(int column, int role) const override {
    if (role != Qt::DisplayRole || column == ColDescription) return QTreeWidgetItem::data(column, role);
    if (column == ColDisplacement) {
      const QVariant feet = QTreeWidgetItem::data(column, kSortRole);
      // A row has no displacement until updateAveragePosition has measured it against the average,
      // so the cell stays blank until then.
      if (!feet.isValid()) return QString();
      QString text;
      GetDistanceString(0, text, feet.toDouble());
      return text;
    }
    if (column != ColLongitude && column != ColLatitude) return QTreeWidgetItem::data(column, role);
    const QByteArray bytes = QTreeWidgetItem::data(ColDescription, kRecordRole).toByteArray();
    TGPSPositionMeasurement m;
    // The size is checked before the bytes are copied over the record; a row without a full record
    // shows no angle.
    if (bytes.size() != qsizetype(sizeof m)) return QString();
    std::memcpy(&m, bytes.constData(), sizeof m);
    return column == ColLongitude ? GpsGeodesy::AngleStr(m.Longitude, QLatin1Char('E'), QLatin1Char('W'))
                                  : GpsGeodesy::AngleStr(m.Latitude, QLatin1Char('N'), QLatin1Char('S'));
  }
};

}  // namespace

// ---------------------------------------------------------------------------
// Plot box

TGPSPositionPlot::TGPSPositionPlot(TIntersectGPSPositionForm& Form, QWidget* Parent) : QWidget(Parent), form_(Form) {
  setObjectName(QStringLiteral("PositionPlot"));
  setMinimumHeight(60);
  // Without tracking, move events arrive while a button is held, which is all that dragging needs.
  setMouseTracking(false);
}

void TGPSPositionPlot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  form_.paintPlot(p, rect());
}

void TGPSPositionPlot::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  // The hit test uses the points stored by the last painting, so a row that has not been painted
  // yet cannot be hit.
  const int row = form_.MeasurementAtPoint(e->position().toPoint());
  if (row < 0) return;
  QTreeWidget* list = form_.MeasurementList;
  // The old selection is cleared first so that exactly one row is selected, which EditSelected
  // requires when a double click follows.
  list->clearSelection();
  list->topLevelItem(row)->setSelected(true);
  list->setCurrentItem(list->topLevelItem(row));
  form_.EditIndex = row;
  // A plain click selects; Shift turns the press into a drag. The row stays where it is until the
  // release, and meanwhile DragPoint just feeds the dotted line in paintPlot.
  if (e->modifiers() & Qt::ShiftModifier) {
    form_.Dragging = true;
    form_.DragPoint = e->position().toPoint();
    setCursor(Qt::DragMoveCursor);
  }
  update();
}

void TGPSPositionPlot::mouseMoveEvent(QMouseEvent* e) {
  if (!form_.Dragging) return;
  form_.DragPoint = e->position().toPoint();
  update();
}

void TGPSPositionPlot::mouseReleaseEvent(QMouseEvent* e) {
  if (!form_.Dragging) return;
  form_.Dragging = false;
  unsetCursor();
  // Letting go outside the plot drops the drag and leaves the measurement unchanged. Escape does
  // the same through handleMeasurementKey, which also resets EditIndex.
  if (form_.EditIndex >= 0 && rect().contains(e->position().toPoint()))
    form_.MoveMeasurementTo(form_.EditIndex, e->position().toPoint());
  update();
}

void TGPSPositionPlot::mouseDoubleClickEvent(QMouseEvent* e) {
  // The first press of the double click has already selected the row under the mouse, so
  // EditSelected opens that one.
  if (form_.MeasurementAtPoint(e->position().toPoint()) >= 0) form_.EditSelected();
}

// ---------------------------------------------------------------------------
// Dialog

TIntersectGPSPositionForm* TIntersectGPSPositionForm::Current() { return currentForm; }

TIntersectGPSPositionForm::TIntersectGPSPositionForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName(QStringLiteral("IntersectGPSPositionForm"));
  setWindowTitle(QStringLiteral("Intersection Geographic Coordinates"));

  // Makes a command and attaches it to the dialog, so that its keys work even for commands that
  // are not on the tool bar. `run` is null where the handler returns a value or needs a condition;
  // such a command is connected separately.
  auto action = [this](const char* name, const QString& caption, const QString& hint, const QList<QKeySequence>& keys,
                       void (TIntersectGPSPositionForm::*run)()) {
    auto* a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(hint);
    a->setStatusTip(hint);
    a->setShortcuts(keys);
    // The keys act while the focus is in this dialog or one of its children, so another window can
    // use the same keys for its own commands.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
    if (run) connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    return a;
  };
  using K = QKeySequence;
  GetMeasurementAction =
      action("GetGPSMeasurementAction", QStringLiteral("&Get GPS Measurement"),
             QStringLiteral("Add current GPS position to list"), {K(QStringLiteral("Ctrl+A"))}, nullptr);
  connect(GetMeasurementAction, &QAction::triggered, this, [this] { GetGPSMeasurement(); });
  AddManuallyAction = action("AddManuallyAction", QStringLiteral("Add Position &Manually"),
                             QStringLiteral("Manually add geographic position to list"), {K(QStringLiteral("Ctrl+M"))},
                             &TIntersectGPSPositionForm::AddManually);
  EditManuallyAction = action("EditManuallyAction", QStringLiteral("Edit &Selected Position"),
                              QStringLiteral("Manually edit the selected geographic position"),
                              {K(QStringLiteral("Ctrl+S"))}, &TIntersectGPSPositionForm::EditSelected);
  ExtrapolateAction = action("ExtrapolateAction", QStringLiteral("&Extrapolate Coordinates"),
                             QStringLiteral("Calculate the geographic coordinates of other intersections from their "
                                            "X-Y coordinates using this one's geographic position as a reference"),
                             {}, &TIntersectGPSPositionForm::ExtrapolateCoordinates);
  DownloadAction = action("DownloadAction", QStringLiteral("&Download..."),
                          QStringLiteral("Download waypoints from the GPS receiver as interesection coordinates"),
                          {K(QStringLiteral("Ctrl+D"))}, nullptr);
  connect(DownloadAction, &QAction::triggered, this, [this] { DownloadWaypoints(); });
  DeleteAllAction = action("DeleteAllAction", QStringLiteral("Delete All &Measurements"),
                           QStringLiteral("Delete all measurements"), {}, &TIntersectGPSPositionForm::DeleteAll);
  ImportAction = action("ImportAction", QStringLiteral("&Import Coordinates..."),
                        QStringLiteral("Import the geographic coordinates for intersections from a file."),
                        {K(QStringLiteral("Ctrl+I"))}, &TIntersectGPSPositionForm::ImportCoordinates);
  ExportAction = action("ExportAction", QStringLiteral("&Export Coordinates..."),
                        QStringLiteral("Export the geographic coordinates for intersections to a file."),
                        {K(QStringLiteral("Ctrl+E"))}, &TIntersectGPSPositionForm::ExportCoordinates);
  CutAction = action("CutAction", QStringLiteral("&Cut"),
                     QStringLiteral("Copy the currently selected GPS position measurement to the clipboard and delete "
                                    "it from list"),
                     {K(QStringLiteral("Ctrl+X"))}, &TIntersectGPSPositionForm::CutSelected);
  CopyAction = action("CopyAction", QStringLiteral("&Copy"),
                      QStringLiteral("Copy the currently selected GPS position measurement to the clipboard"),
                      {K(QStringLiteral("Ctrl+C"))}, &TIntersectGPSPositionForm::CopySelected);
  PasteAction = action("PasteAction", QStringLiteral("&Paste"),
                       QStringLiteral("Paste the GPS position measurement from the clipboard"),
                       {K(QStringLiteral("Ctrl+V"))}, &TIntersectGPSPositionForm::PasteMeasurements);
  RenameAction = action("RenameAction", QStringLiteral("&Rename Measurement"),
                        QStringLiteral("Change the name of the currently selected measurement"), {},
                        &TIntersectGPSPositionForm::RenameSelected);
  NextAction =
      action("NextAction", QStringLiteral("&Next"), QStringLiteral("Accept Changes and Go to Next Intersection (PgDn)"),
             {K(Qt::Key_PageDown), K(QStringLiteral("Shift+Ctrl+F"))}, nullptr);
  // Closes the dialog with a code of its own. GetNextEditIntersect later turns that code into the
  // neighbour, where slot 0 is the next intersection and slot 1 the previous one.
  connect(NextAction, &QAction::triggered, this, [this] {
    if (myIntersect_ && myIntersect_->NextIntersect[0]) done(kNextIntersectionResult);
  });
  PreviousAction = action("PreviousAction", QStringLiteral("&Previous"),
                          QStringLiteral("Accept Changes and Go to Previous Intersection (PgUp)"),
                          {K(Qt::Key_PageUp), K(QStringLiteral("Shift+Ctrl+B"))}, nullptr);
  connect(PreviousAction, &QAction::triggered, this, [this] {
    if (myIntersect_ && myIntersect_->NextIntersect[1]) done(kPreviousIntersectionResult);
  });

  auto* outer = new QHBoxLayout(this);
  LookOutBar = new QToolBar(this);
  LookOutBar->setObjectName(QStringLiteral("LookOutBar"));
  LookOutBar->setOrientation(Qt::Vertical);
  LookOutBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  for (QAction* a : {GetMeasurementAction, AddManuallyAction, EditManuallyAction, ExtrapolateAction, DownloadAction,
                     DeleteAllAction, ImportAction, ExportAction})
    LookOutBar->addAction(a);
  outer->addWidget(LookOutBar);

  auto* right = new QVBoxLayout;
  outer->addLayout(right, 1);
  auto* locationRow = new QHBoxLayout;
  locationRow->addWidget(new QLabel(QStringLiteral("Current GPS Location:"), this));
  CurrentLocation = new QLabel(this);
  CurrentLocation->setObjectName(QStringLiteral("CurrentLocation"));
  locationRow->addWidget(CurrentLocation, 1);
  right->addLayout(locationRow);
  TableLabel = new QLabel(this);
  TableLabel->setObjectName(QStringLiteral("TableLabel"));
  right->addWidget(TableLabel);

  Splitter = new QSplitter(Qt::Vertical, this);
  MeasurementList = new QTreeWidget(Splitter);
  MeasurementList->setObjectName(QStringLiteral("MeasurementList"));
  MeasurementList->setRootIsDecorated(false);
  MeasurementList->setColumnCount(4);
  MeasurementList->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Longitude"),
                                    QStringLiteral("Latitude"), QStringLiteral("Displacement")});
  MeasurementList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows can be dragged into another order, and Measurements() reads them in the order shown, so
  // the new order is what gets stored.
  MeasurementList->setDragDropMode(QAbstractItemView::InternalMove);
  MeasurementList->setEditTriggers(QAbstractItemView::EditKeyPressed);
  MeasurementList->header()->setStretchLastSection(false);
  MeasurementList->header()->setSectionResizeMode(ColDescription, QHeaderView::Stretch);
  MeasurementList->header()->setSectionsClickable(true);
  MeasurementList->setContextMenuPolicy(Qt::CustomContextMenu);
  // A click on the column already sorted upward turns it downward; a click elsewhere starts
  // upward. With Longitude ascending, a second click there gives descending, then a click on
  // Latitude gives ascending.
  connect(MeasurementList->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    const Qt::SortOrder order =
        MeasurementList->sortColumn() == column && MeasurementList->header()->sortIndicatorOrder() == Qt::AscendingOrder
            ? Qt::DescendingOrder
            : Qt::AscendingOrder;
    MeasurementList->sortItems(column, order);
  });
  // The plot draws selected rows with a blue frame, so it is repainted along with the enabling of
  // the commands.
  connect(MeasurementList, &QTreeWidget::itemSelectionChanged, this, [this] {
    UpdateActions();
    Plot->update();
  });
  connect(MeasurementList, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
  connect(MeasurementList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == ColDescription) Plot->update();
  });
  connect(MeasurementList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    // The clipboard may have changed in another program since the last update, so Paste is judged
    // again just before the menu opens.
    UpdateActions();
    QMenu menu(this);
    for (QAction* a : {GetMeasurementAction, AddManuallyAction, EditManuallyAction, ExtrapolateAction, DownloadAction,
                       DeleteAllAction, ImportAction, ExportAction, CutAction, CopyAction, PasteAction, RenameAction})
      menu.addAction(a);
    menu.exec(MeasurementList->viewport()->mapToGlobal(at));
  });
  Plot = new TGPSPositionPlot(*this, Splitter);
  Splitter->addWidget(MeasurementList);
  Splitter->addWidget(Plot);
  Splitter->setStretchFactor(0, 1);
  Splitter->setStretchFactor(1, 1);
  right->addWidget(Splitter, 1);

  SanityCheckBox = new QCheckBox(QStringLiteral("Check Distances upon &Advancing to Next/Previous Intersection"), this);
  SanityCheckBox->setObjectName(QStringLiteral("SanityCheckBox"));
  right->addWidget(SanityCheckBox);
  using R = TDialogButtonRole;
  right->addLayout(DialogButtonRow(this,
                                   {{QStringLiteral("&OK"), R::Accept, &OKBtn, "OKBtn"},
                                    {QStringLiteral("&Cancel"), R::Reject, &CancelBtn, "CancelBtn"},
                                    {QStringLiteral("Help"), R::Help, &HelpBtn, "HelpBtn"}},
                                   kGPSPositionHelpContext));
  // Enter adds a measurement while tracking: no button takes it by default.
  OKBtn->setAutoDefault(false);
  OKBtn->setDefault(false);
  // A dialog makes its push buttons auto-default by itself, so Cancel and Help have to be switched
  // off too, not just OK.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  // Receives the extra numbers stored with the window position; done() stores one, the height of
  // the plot.
  std::vector<int> values;
  if (ApplicationDataModule) {
    ApplicationDataModule->GetWindowPosition(QString::fromLatin1(kGPSPositionWindowIdent), this, values, 488, 0);
    // The plot gets its stored height and the list the rest, but at least 60. At a dialog height
    // of 600 and a stored 200 the list gets 400; at a stored 580 it asks for 60 rather than 20.
    if (!values.empty() && values[0] > 0) Splitter->setSizes({std::max(60, height() - values[0]), values[0]});
  }
  // Extrapolation needs X-Y positions in the network and some intersection still without
  // coordinates. This is worked out on opening and again after an extrapolation, while the
  // presence of rows is checked separately.
  extrapolationPossible_ = NetworkPositionsInitialized() && !GPSPositionsAvailableEverywhere();
  GetGPSConnection(true);
  // The waypoint download speaks the Garmin protocol, so other receiver types do not offer it.
  DownloadAction->setEnabled(GPSConnection().GPSReceiverType == GT_GarminProprietary);
  SanityCheckBox->setChecked(GPSConnection().SanityCheckCoordinates != 0);
  // The filter sits on the application so that measurement keys are seen before the list or a
  // button uses them. The destructor must remove it.
  qApp->installEventFilter(this);
  // From here on fixes may reach the dialog through Current(), so the label and the plot they
  // update have to exist already.
  currentForm = this;
  UpdateGPSPosition();
  UpdateActions();
}

TIntersectGPSPositionForm::~TIntersectGPSPositionForm() {
  qApp->removeEventFilter(this);
  // The pointer is cleared just when it still means this dialog, so that one opened later keeps
  // its place.
  if (currentForm == this) currentForm = nullptr;
  // Waypoints of a download not yet assigned go with the dialog.
  delete downloadWindow_.data();
  ClearWaypointArray();
}

void TIntersectGPSPositionForm::done(int r) {
  // Moving the focus makes an open name editor commit its text, so that the rename is in the row
  // when GetPositions reads it.
  if (r == QDialog::Accepted) OKBtn->setFocus();
  // The check box and the window layout are kept whatever the result, Cancel included.
  GPSConnection().SanityCheckCoordinates = SanityCheckBox->isChecked() ? 1 : 0;
  if (ApplicationDataModule)
    ApplicationDataModule->SaveWindowPosition(QString::fromLatin1(kGPSPositionWindowIdent), this, {Plot->height()});
  QDialog::done(r);
}

void TIntersectGPSPositionForm::SetPositions(TDiagramRoute* EditDgm, IntersectionLink* EditIntersect) {
  myDiagram_ = EditDgm;
  myIntersect_ = EditIntersect;
  // Forgets the answer of an earlier showing; until the dialog closes again, GetNextEditIntersect
  // gives the intersection being edited.
  setResult(0);
  NextAction->setEnabled(EditIntersect && EditIntersect->NextIntersect[0]);
  PreviousAction->setEnabled(EditIntersect && EditIntersect->NextIntersect[1]);
  // While the flag is set, updateAveragePosition returns at once, so no average is taken of a
  // half-filled list. It is called once after the rows are in.
  disableExtentUpdate_ = true;
  MeasurementList->clear();
  if (EditIntersect && EditIntersect->IntersectionParameters)
    appendRows(EditIntersect->IntersectionParameters->GPSPosition);
  disableExtentUpdate_ = false;
  updateAveragePosition();
  UpdateActions();
}

void TIntersectGPSPositionForm::GetPositions(TDiagramRoute* EditDgm, IntersectionLink* EditIntersect) {
  if (!EditDgm || !EditIntersect || !EditIntersect->IntersectionParameters) return;
  // The undo step is made before the assignment, while the intersection still holds the old
  // measurements.
  DocumentUndoList().Add(
        std::make_unique<TUndoEditIntersectionGPSPosition>(Diagrams().IndexOf(EditDgm), EditIntersect));
  EditIntersect->IntersectionParameters->GPSPosition = Measurements();
  EditDgm->PathShapeChanged();
}

void TIntersectGPSPositionForm::SetLocationName(const QString& Name) {
  LocationName = Name;
  TableLabel->setText(Name + QStringLiteral(" is Located at the Average of these Measurements:"));
}

void TIntersectGPSPositionForm::UpdateGPSPosition() {
  TGPSReceiver* receiver = GPSReceiver();
  double lat = 0, lon = 0, alt = 0;
  // Three cases follow: no connection, a fresh fix whose position is shown, and a connected
  // receiver without a usable fix, whose status text is shown instead.
  if (!receiver || !GPSConnected()) {
    CurrentLocation->setText(QStringLiteral("Not Connected"));
  } else if (!receiver->FixIsStale() && receiver->GetCurrentPosition(lat, lon, alt)) {
    QString latText, lonText;
    GpsGeodesy::GetPositionStr(lat, lon, latText, lonText);
    CurrentLocation->setText(QStringLiteral("%1,  %2").arg(lonText, latText));
    // The last good position is kept when later fixes fail, so the plot goes on showing the red
    // disc there.
    CurGPSLatitude = lat;
    CurGPSLongitude = lon;
    Plot->update();
  } else {
    CurrentLocation->setText(receiver->StatusString());
  }
}

namespace {
constexpr Qt::ItemFlags kRowFlagsAdded = Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}  // namespace

QTreeWidgetItem* TIntersectGPSPositionForm::newRow(const TGPSPositionMeasurement& m) {
  auto* item = new MeasurementItem(MeasurementList);
  // Editing is needed for renaming and dragging for reordering. Dropping onto a row is switched
  // off because it would make a child row, and Measurements() reads top-level rows alone.
  item->setFlags((item->flags() | kRowFlagsAdded) & ~Qt::ItemIsDropEnabled);
  fillRow(item, m);
  return item;
}

void TIntersectGPSPositionForm::appendRows(const std::vector<TGPSPositionMeasurement>& ms) {
  // Filled before they join the list: a row filled in the list announces
  // every cell to the view, which made a long list take seconds.
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(ms.size()));
  for (const TGPSPositionMeasurement& m : ms) {
    auto* item = new MeasurementItem;
    item->setFlags((item->flags() | kRowFlagsAdded) & ~Qt::ItemIsDropEnabled);
    fillRow(item, m);
    items.push_back(item);
  }
  // The list takes ownership of the items here; until this call they belong to no one.
  MeasurementList->addTopLevelItems(items);
}

// The way in for a single new row, from the receiver, the manual dialog or the waypoint window: it
// renews the average and the commands, which newRow alone does not.
void TIntersectGPSPositionForm::AddMeasurement(const TGPSPositionMeasurement& GPSPositionMeasurement) {
  newRow(GPSPositionMeasurement);
  updateAveragePosition();
  UpdateActions();
}

void TIntersectGPSPositionForm::fillRow(QTreeWidgetItem* item, const TGPSPositionMeasurement& m) {
  // Keeps the widget from sending itemChanged for cells set by code. The model still tells the
  // view, so an edited row is redrawn.
  const QSignalBlocker block(MeasurementList);
  // The whole record is kept, not just the columns shown, so that values without a column, such as
  // the altitude, survive a trip through the list.
  item->setData(ColDescription, kRecordRole,
                QByteArray(reinterpret_cast<const char*>(&m), qsizetype(sizeof(TGPSPositionMeasurement))));
  item->setText(ColDescription, m.Name.get());
  // The angle texts follow the record (MeasurementItem).
  item->setData(ColLongitude, kSortRole, float(m.Longitude));
  item->setData(ColLatitude, kSortRole, float(m.Latitude));
  // The displacement depends on the average of all rows, so the old one is dropped and the caller
  // has to run updateAveragePosition.
  item->setData(ColDisplacement, kSortRole, QVariant());
}

// Rebuilds the record of a row from its stored bytes; if their size is wrong, the record keeps its
// initial values apart from the name.
TGPSPositionMeasurement TIntersectGPSPositionForm::rowRecord(const QTreeWidgetItem* item) const {
  TGPSPositionMeasurement m;
  const QByteArray bytes = item->data(ColDescription, kRecordRole).toByteArray();
  if (bytes.size() == qsizetype(sizeof m)) std::memcpy(&m, bytes.constData(), sizeof m);
  // The cell wins over the stored bytes, because renaming in place changes the text of the cell
  // and nothing else.
  m.Name.set(item->text(ColDescription));
  return m;
}

// Entry i belongs to row i. The average and the painting rely on this when they use a row number
// as an index.
std::vector<TGPSPositionMeasurement> TIntersectGPSPositionForm::Measurements() const {
  std::vector<TGPSPositionMeasurement> out;
  for (int i = 0; i < MeasurementList->topLevelItemCount(); ++i)
    out.push_back(rowRecord(MeasurementList->topLevelItem(i)));
  return out;
}

bool TIntersectGPSPositionForm::CheckDistancesWhenAdvancing() const { return SanityCheckBox->isChecked(); }

void TIntersectGPSPositionForm::updateAveragePosition() {
  if (disableExtentUpdate_) return;
  const std::vector<TGPSPositionMeasurement> ms = Measurements();
  Average = AverageOfMeasurements(ms);
  {
    // Every row changes: one repaint rather than a notice per cell, whose
    // search for the row in a freshly filled list of n rows costs n.
    const QSignalBlocker block(MeasurementList);
    // Blocking the widget alone would still let the model notify the view for every cell, so the
    // model is blocked as well. The view then knows nothing of the change, hence the explicit
    // viewport update below.
    const QSignalBlocker blockModel(MeasurementList->model());
    for (int i = 0; i < MeasurementList->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = MeasurementList->topLevelItem(i);
      // The text follows the value (MeasurementItem).
      item->setData(ColDisplacement, kSortRole, DisplacementFeet(ms[size_t(i)], Average.Latitude, Average.Longitude));
    }
  }
  MeasurementList->viewport()->update();
  ExtrapolateAction->setEnabled(extrapolationPossible_ && !ms.empty());
  Plot->update();
}

// Sets the enabling of the commands that depend on the rows, the selection or the clipboard. Next,
// Previous and Download are set elsewhere, when the intersection or the connection is known.
void TIntersectGPSPositionForm::UpdateActions() {
  const int selected = int(MeasurementList->selectedItems().size());
  const bool rows = MeasurementList->topLevelItemCount() > 0;
  CutAction->setEnabled(selected > 0);
  CopyAction->setEnabled(selected > 0);
  const QMimeData* clip = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
  // Either the dialog's own format or plain text will do; text is read as coordinates through the
  // waypoint window.
  PasteAction->setEnabled(clip && (clip->hasFormat(kClipboardFormatGPSPosition) || clip->hasText()));
  EditManuallyAction->setEnabled(selected == 1);
  DeleteAllAction->setEnabled(rows);
  RenameAction->setEnabled(selected > 0);
  ExtrapolateAction->setEnabled(extrapolationPossible_ && rows);
}

// ---------------------------------------------------------------------------
// Commands

bool TIntersectGPSPositionForm::GetGPSMeasurement() {
  // Tries to connect first; the receiver is fetched afterwards, since the attempt may have changed
  // it. The result is true just when a row was added.
  if (!GPSConnected()) ConnectGPS();
  TGPSReceiver* receiver = GPSReceiver();
  double lat = 0, lon = 0, alt = 0;
  if (!receiver || !GPSConnected()) return false;
  // Dead reckoning bridges a short gap for the display; past the alerted gap
  // the position is a guess or an old fix, never a measurement.
  if (receiver->FixIsStale()) {
    MessageDlg(StaleFixText(QStringLiteral("No measurement was added"), *receiver), mtWarning, btn(mbOK));
    return false;
  }
  // Within the allowed gap the position may be carried forward from the last fix, so a row can be
  // added between two fixes.
  if (!receiver->GetExtrapolatedPosition(lat, lon, alt)) return false;
  // The receivers report metres, which the list keeps.
  AddMeasurement(MakeMeasurement(QString::fromLatin1(kNoLabelMeasurementName), lat, lon, alt));
  // MakeSounds is a set of bits, and the sound plays if the one for this event is set.
  if (GPSConnection().MakeSounds & MS_IntersectionPosition)
    GPSSoundPlayer().Play(QStringLiteral("GPSPointRecorded.Wav"));
  return true;
}

void TIntersectGPSPositionForm::AddManually() {
  TGeographicPosForm dialog(this);
  dialog.setWindowTitle(QStringLiteral("Geographic Position of ") + LocationName);
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  AddMeasurement(dialog.GetGPSPositionMeasurement());
}

void TIntersectGPSPositionForm::EditSelected() {
  const QList<QTreeWidgetItem*> selected = MeasurementList->selectedItems();
  if (selected.size() != 1) return;
  TGeographicPosForm dialog(this);
  dialog.setWindowTitle(QStringLiteral("Geographic Position of ") + LocationName);
  // The dialog starts from rowRecord rather than from the stored bytes, so it shows a name changed
  // in place.
  dialog.SetGPSPositionMeasurement(rowRecord(selected.front()));
  if (ExecDialog(dialog) != QDialog::Accepted) return;
  fillRow(selected.front(), dialog.GetGPSPositionMeasurement());
  updateAveragePosition();
}

// Empties the list in the dialog; the intersection keeps its measurements until the list is
// written back by GetPositions or storeChangedPositions.
void TIntersectGPSPositionForm::DeleteAll() {
  MeasurementList->clear();
  updateAveragePosition();
  UpdateActions();
}

void TIntersectGPSPositionForm::CopySelected() {
  std::vector<TGPSPositionMeasurement> ms;
  // Walking the rows instead of selectedItems() puts the records on the clipboard in the order
  // shown, not in the order they were selected.
  for (int i = 0; i < MeasurementList->topLevelItemCount(); ++i)
    if (MeasurementList->topLevelItem(i)->isSelected()) ms.push_back(rowRecord(MeasurementList->topLevelItem(i)));
  if (ms.empty()) return;
  const QByteArray records = PackMeasurements(ms);
  TClipboardStream stream;
  stream.Write(records.constData(), records.size());
  auto mime = std::make_unique<QMimeData>();
  // The name comes from the intersection where there is one, otherwise from the caption given to
  // SetLocationName.
  const QString place = myIntersect_ && myIntersect_->IntersectionParameters
                            ? myIntersect_->IntersectionParameters->NameOfIntAndID()
                            : LocationName;
  // Two forms go out together: KML text that other programs can read, and the packed records,
  // which PasteMeasurements prefers because they restore the rows directly.
  mime->setText(MeasurementsKmlText(ms, place));
  mime->setData(kClipboardFormatGPSPosition, stream.ClipboardBlock());
  try {
    TClipboardStream::SetClipboardData(std::move(mime));
  } catch (const std::exception& e) {
    MessageDlg(QString::fromUtf8(e.what()), mtError, btn(mbOK));
  }
  // The clipboard now holds measurements, so Paste becomes available.
  UpdateActions();
}

void TIntersectGPSPositionForm::CutSelected() {
  QString text = QStringLiteral("Delete these measurements?");
  for (int i = 0; i < MeasurementList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = MeasurementList->topLevelItem(i);
    if (item->isSelected())
      text += QStringLiteral("\n\t\"%1\" (%2, %3)")
                  .arg(item->text(ColDescription), item->text(ColLongitude), item->text(ColLatitude));
  }
  if (MeasurementList->selectedItems().isEmpty()) return;
  if (MessageDlg(text, mtConfirmation, mbYesNo, kCutHelpContext) != mrYes) return;
  // The copy has to come before the removal, as it reads the selected rows.
  CopySelected();
  // Runs from the last row up because taking a row out moves those below it. With rows 1 and 2
  // selected, going down would take row 1, and old row 2, now at 1, would be skipped. A taken item
  // belongs to the caller, so it is deleted.
  for (int i = MeasurementList->topLevelItemCount() - 1; i >= 0; --i)
    if (MeasurementList->topLevelItem(i)->isSelected()) delete MeasurementList->takeTopLevelItem(i);
  updateAveragePosition();
  UpdateActions();
}

void TIntersectGPSPositionForm::PasteMeasurements() {
  if (TClipboardStream::ClipboardHasFormat(kClipboardFormatGPSPosition)) {
    TClipboardStream stream;
    // The format is there but its block cannot be read; the text on the same clipboard is not
    // tried instead.
    if (!stream.ReadFromClipboard(kClipboardFormatGPSPosition)) {
      MessageDlg(QStringLiteral("The position measurements on the clipboard are damaged."), mtError, btn(mbOK));
      return;
    }
    // Pasted rows go to the end of the list and replace nothing.
    appendRows(UnpackMeasurements(stream.Memory()));
    updateAveragePosition();
    UpdateActions();
    return;
  }
  const QMimeData* clip = QApplication::clipboard() ? QApplication::clipboard()->mimeData() : nullptr;
  if (!clip || !clip->hasText()) return;
  // The text is copied out before the waypoint window runs, since the clipboard's contents can
  // change while that window is open.
  const QString text = clip->text();
  assignCoordinates(CoordinateSource::Text, text);
}

void TIntersectGPSPositionForm::RenameSelected() {
  QTreeWidgetItem* item = MeasurementList->currentItem();
  // The current row can be one that is not selected, for example after Ctrl-clicking it off; the
  // first selected row is then renamed.
  if (!item || !item->isSelected()) {
    const QList<QTreeWidgetItem*> selected = MeasurementList->selectedItems();
    if (selected.isEmpty()) return;
    item = selected.front();
  }
  MeasurementList->editItem(item, ColDescription);
}

void TIntersectGPSPositionForm::ExtrapolateCoordinates() {
  if (!extrapolationPossible_ || MeasurementList->topLevelItemCount() == 0 || !myDiagram_ || !myIntersect_) return;
  ExtrapolateGeographicCoordinates(myDiagram_, myIntersect_, Average.Altitude, Average.Longitude, Average.Latitude);
  Doc().DocumentSaved = false;
  // Once all intersections have coordinates there is nothing left to extrapolate, so the command
  // switches itself off.
  extrapolationPossible_ = !GPSPositionsAvailableEverywhere();
  UpdateActions();
}

// ---------------------------------------------------------------------------
// Coordinate files

void TIntersectGPSPositionForm::storeChangedPositions() {
  if (!myDiagram_ || !myIntersect_ || !myIntersect_->IntersectionParameters) return;
  const std::vector<TGPSPositionMeasurement> list = Measurements();
  // Packed records are compared, so an unchanged list adds no undo step and does not mark the
  // document as changed.
  if (PackMeasurements(list) == PackMeasurements(myIntersect_->IntersectionParameters->GPSPosition)) return;
  // The other instances of this intersection take the list too, so that a
  // writer meeting one of them first writes what the dialog shows; the undo
  // step therefore covers every intersection.
  DocumentUndoList().Add(std::make_unique<TUndoEditGPSPositions>());
  // The walk below follows the LTEverything links, so they are brought up to date first.
  MakeIntersectionLinks();
  myIntersect_->IntersectionParameters->GPSPosition = list;
  myDiagram_->PathShapeChanged();
  TDiagramRoute* route = myIntersect_->NextLinkedRoute[LTEverything];
  IntersectionLink* member = myIntersect_->NextLinkedIntPtr[LTEverything];
  // The linked instances form a ring, and the walk ends on coming back to the start or at a
  // missing link. The bound ends it even if the ring never leads back.
  for (int bound = 0; route && member && member != myIntersect_ && bound < 100000; ++bound) {
    // Instances that already hold the same list are passed over, so their routes are not told of a
    // change. The route is the one that came with the link to this member.
    if (member->IntersectionParameters && member->IntersectionParameters->GPSPosition != list) {
      member->IntersectionParameters->GPSPosition = list;
      route->PathShapeChanged();
    }
    route = member->NextLinkedRoute[LTEverything];
    member = member->NextLinkedIntPtr[LTEverything];
  }
  Doc().DocumentSaved = false;
}

bool TIntersectGPSPositionForm::assignCoordinates(CoordinateSource source, const QString& textOrFile) {
  if (!myDiagram_ || !myIntersect_) return false;
  // The assignment adds to what the intersection holds: the list goes there
  // first, and comes back with the assigned waypoints.
  storeChangedPositions();
  bool read = false;
  {
    // The window and its rows go before the dialog shows the list again.
    TWaypointListForm window(this, myIntersect_, myDiagram_);
    switch (source) {
      case CoordinateSource::Text:
        read = window.ReadCoordinatesString(textOrFile);
        break;
      case CoordinateSource::TextFile:
        read = window.ReadCoordinatesTextFile(textOrFile);
        break;
      case CoordinateSource::ShapeFile:
        read = window.ReadCoordinatesShapeFile(textOrFile);
        break;
    }
  }
  // Without a successful read the rows stay as they are; the list was nevertheless stored in the
  // intersection above.
  if (!read) return false;
  // The window has put the waypoints into the intersection, not into this list, so the list is
  // filled again from there.
  SetPositions(myDiagram_, myIntersect_);
  return true;
}

namespace {

// Each coordinate file dialog starts where the other one last chose a file.
struct CoordinateFilePlace {
  QString Folder;
  QString Name;
};
// Import and export share this place for as long as the program runs, beyond the life of one
// dialog.
CoordinateFilePlace& coordinateFilePlace() {
  static CoordinateFilePlace place;
  return place;
}
void rememberCoordinateFile(const QString& FileName) {
  const QFileInfo info(FileName);
  coordinateFilePlace() = {info.absolutePath(), info.fileName()};
}
// Runs the dialog of Title and Filters from that place; the chosen file, or
// empty when cancelled.
QString chooseCoordinateFile(bool Save, const QString& Title, const QStringList& Filters) {
  FileDialogRequest request;
  request.Save = Save;
  request.Title = Title;
  request.Filters = Filters;
  request.DefaultSuffix = QStringLiteral("Txt");
  request.InitialDir = coordinateFilePlace().Folder;
  request.FileName = coordinateFilePlace().Name;
  // An empty name stands for a cancelled dialog, and both callers stop on it.
  return FileChooser().Run(request) ? request.FileName : QString();
}

}  // namespace

void TIntersectGPSPositionForm::ImportCoordinates() {
  if (!myDiagram_ || !myIntersect_) return;
  const QString file = chooseCoordinateFile(
      false, QStringLiteral("Import Coordinates from File"),
      {QStringLiteral("Typical Files (*.Txt *.gpx *.kml *.csv *.tsv *.shp *.shx)"),
       QStringLiteral("Coordinates Text Table (*.Txt)"), QStringLiteral("GPS Exchange Format (*.gpx)"),
       QStringLiteral("Google KML Files (*.kml)"), QStringLiteral("Tab Separated Variables (*.tsv)"),
       QStringLiteral("Comma Separated Variables (*.csv)"), QStringLiteral("Shape Files (*.shp *.shx)"),
       QStringLiteral("All Files (*)")});
  if (file.isEmpty()) return;
  // Lower case makes "ROADS.SHP" count as a shapefile too.
  const QString suffix = QFileInfo(file).suffix().toLower();
  // A shapefile is binary: it goes to the shapefile window directly rather
  // than to the text window first.
  const bool shape = suffix == QLatin1String("shp") || suffix == QLatin1String("shx");
  // The folder is remembered after a successful read, so a cancelled or failed import leaves the
  // earlier place in use.
  if (assignCoordinates(shape ? CoordinateSource::ShapeFile : CoordinateSource::TextFile, file))
    rememberCoordinateFile(file);
}

void TIntersectGPSPositionForm::ExportCoordinates() {
  if (!myDiagram_ || !myIntersect_) return;
  const QString file =
      chooseCoordinateFile(true, QStringLiteral("Export Coordinates to File"),
                           {QStringLiteral("Coordinates Text Tables (*.Txt)"),
                            QStringLiteral("GPS Exchange Format (*.gpx)"), QStringLiteral("Google KML Files (*.kml)"),
                            QStringLiteral("Shape Files (*.shp *.shx)"), QStringLiteral("All Files (*)")});
  if (file.isEmpty()) return;
  // Unlike the import, the place is remembered as soon as a file is chosen, even if writing it
  // then fails.
  rememberCoordinateFile(file);
  // The file holds what the dialog shows: its list is stored first, not
  // dropped.
  storeChangedPositions();
  const QString suffix = QFileInfo(file).suffix().toLower();
  try {
    // The suffix, not the chosen filter, decides the format. Names other than .txt, .kml and .gpx
    // go to the shapefile writer, .shp and .shx among them.
    if (suffix == QLatin1String("txt"))
      SaveCoordinatesInTextFile(file, CoordFile);
    else if (suffix == QLatin1String("kml"))
      SaveCoordinatesInTextFile(file, KmlFile);
    else if (suffix == QLatin1String("gpx"))
      SaveCoordinatesInTextFile(file, GpxFile);
    else
      SaveCoordinatesInShapeFile(file);
  } catch (const std::exception& e) {
    // The writers report failure by an exception, which is shown here and goes no further. The
    // list stored above stays stored.
    MessageDlg(QString::fromUtf8(e.what()), mtError, btn(mbOK));
  }
}

// ---------------------------------------------------------------------------
// Plot

double TIntersectGPSPositionForm::toleranceDiameter() const {
  // Gives the width in feet of the circle within which measurements are accepted: twice the
  // tolerance. Without an intersection or a valid timing plan it is 0, and the red circle shrinks
  // to a point.
  if (!myDiagram_ || !myIntersect_ || !myIntersect_->IntersectionParameters) return 0;
  const TIntersectionParameters& params = *myIntersect_->IntersectionParameters;
  const int plan = Doc().currentTimingPlanIndex();
  if (plan < 0 || size_t(plan) >= params.TimingPlan.size()) return 0;
  return 2 * GetDistanceTolerance(myDiagram_->ArterialParameters, params.Static, params.TimingPlan[size_t(plan)],
                                  GetMaximumExtent(Measurements()));
}

void TIntersectGPSPositionForm::paintPlot(QPainter& p, const QRect& box) {
  p.fillRect(box, ColorFromTColor(GetBackgroundColor()));
  const int rows = MeasurementList->topLevelItemCount();
  // Without measurements there is no average to centre on, so just the background is drawn and the
  // frame keeps its earlier state.
  if (rows == 0) return;
  // The frame is set up in this order before ToPlot is used: the average as reference, then the
  // ground to show, then the size of the box. The stored frame also serves MoveMeasurementTo after
  // painting.
  frame_.SetReference(Average.Latitude, Average.Longitude);
  const std::vector<TGPSPositionMeasurement> ms = Measurements();
  const double diameter = toleranceDiameter();
  // The tolerance circle counts in the fit, so it stays in view even when the measurements lie
  // close together.
  frame_.FitWindow(ms, diameter);
  frame_.FitBox(box.width(), box.height());
  p.setRenderHint(QPainter::Antialiasing, false);
  // The map is drawn first so that trips, measurements and circles lie on top of it.
  paintBackgroundMap(p, box);

  // Trip logs visible in the plan, clipped to a little more than the box so
  // that long drives far away cost nothing to draw.
  const QRect clip = box.adjusted(-box.width(), -box.height(), box.width(), box.height());
  const int plan = Doc().currentTimingPlanIndex();
  TTripLogCollection& trips = TripLogCollection();
  for (int t = 0; t < trips.GetTripLogCount(); ++t) {
    TTripLog* log = trips.GetTripLog(t);
    if (!log || !log->IsVisibleInTimingPlan(plan)) continue;
    p.setPen(QPen(ColorFromTColor(log->GetColor()), 1));
    // Collects neighbouring points inside the clip. A point outside ends the line, so no false
    // segment joins two visits. For inside, inside, outside, inside the first two are joined, and
    // the last alone draws nothing, as flush needs two points.
    QPolygon line;
    auto flush = [&] {
      if (line.size() > 1) p.drawPolyline(line);
      line.clear();
    };
    for (int i = 0; i < log->PointCount(); ++i) {
      // An invalid point is passed over without ending the line, so its neighbours are joined
      // directly.
      if (!log->IsPointValid(i)) continue;
      const TTripLogPoint& pt = log->Points[size_t(i)];
      // Trip points hold offsets from the log's reference position; the sum is the real longitude
      // and latitude.
      const QPoint at = frame_.ToPlot(log->Header.ReferenceLongitude + pt.RelativeLongitude,
                                      log->Header.ReferenceLatitude + pt.RelativeLatitude);
      if (!clip.contains(at)) {
        flush();
        continue;
      }
      line << at;
    }
    flush();
    p.setBrush(ColorFromTColor(log->GetColor()));
    for (int32_t i : log->HighlightedPoints) {
      if (!log->IsPointValid(i)) continue;
      const TTripLogPoint& pt = log->Points[size_t(i)];
      const QPoint at = frame_.ToPlot(log->Header.ReferenceLongitude + pt.RelativeLongitude,
                                      log->Header.ReferenceLatitude + pt.RelativeLatitude);
      p.fillRect(QRect(at.x() - 2, at.y() - 2, 4, 4), ColorFromTColor(log->GetColor()));
    }
  }

  // Where each row was drawn is kept for clicks only: no notice to the view.
  const QSignalBlocker blockModel(MeasurementList->model());
  for (int i = 0; i < rows; ++i) {
    QTreeWidgetItem* item = MeasurementList->topLevelItem(i);
    const QPoint at = frame_.ToPlot(ms[size_t(i)].Longitude, ms[size_t(i)].Latitude);
    // MeasurementAtPoint and the drag line read this point. It must be stored again at each
    // painting, because the frame moves and scales with the measurements.
    item->setData(ColLongitude, kPlotPointRole, at);
    if (item->isSelected()) {
      p.setPen(QPen(Qt::blue, 3));
      p.setBrush(Qt::NoBrush);
      // Both corners belong to a rectangle made from two points: from -5 to +5 is a frame 11
      // pixels wide, while an unselected row is a filled square of 5.
      p.drawRect(QRect(QPoint(at.x() - 5, at.y() - 5), QPoint(at.x() + 5, at.y() + 5)));
    } else {
      p.fillRect(QRect(QPoint(at.x() - 2, at.y() - 2), QPoint(at.x() + 2, at.y() + 2)), Qt::black);
    }
  }

  const QPoint origin = frame_.ToPlot(Average.Longitude, Average.Latitude);
  if (myDiagram_ && myIntersect_) {
    p.setPen(QPen(Qt::black, 1));
    for (IntersectionLink* n : {myIntersect_->NextIntersect[0], myIntersect_->NextIntersect[1]})
      if (n && GetAverageGPSPosition(*myDiagram_, n))
        p.drawLine(frame_.ToPlot(n->AvgLongitude, n->AvgLatitude), origin);
  }
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::green);
  p.drawEllipse(QRect(origin.x() - kDiscDiameter / 2, origin.y() - kDiscDiameter / 2, kDiscDiameter, kDiscDiameter));
  p.setPen(QPen(Qt::red, 1));
  p.setBrush(Qt::NoBrush);
  // Turns feet into pixels and halves the width: a circle of 100 feet at 0.5 pixels per foot gets
  // a radius of 25 pixels.
  const double r = diameter * frame_.PixelsPerFoot / 2;
  p.drawEllipse(QPointF(origin), r, r);
  // A zero in either coordinate counts as no position received yet, and the red disc is left out.
  if (CurGPSLatitude != 0 && CurGPSLongitude != 0) {
    const QPoint live = frame_.ToPlot(CurGPSLongitude, CurGPSLatitude);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::red);
    p.drawEllipse(QRect(live.x() - kDiscDiameter / 2, live.y() - kDiscDiameter / 2, kDiscDiameter, kDiscDiameter));
  }
  // The row number is checked against the rows now present, as the list may have become shorter
  // while the mouse was held.
  if (Dragging && EditIndex >= 0 && EditIndex < rows) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.drawLine(MeasurementList->topLevelItem(EditIndex)->data(ColLongitude, kPlotPointRole).toPoint(), DragPoint);
  }
}

void TIntersectGPSPositionForm::paintBackgroundMap(QPainter& p, const QRect& box) {
  TNetworkView* view = TNetworkView::NetworkView;
  // The map is left out unless the view exists, the map is wanted and has a place, and the frame
  // can convert. Its pixels per foot must be above 0 because the scale divides by them.
  const TNetworkStaticRecord& r = NetworkRecord();
  if (!view || r.HideBackgroundMap || !(r.BackgroundMapPixPerFt > 0) || !r.BackgroundMapLonLatSet || !frame_.HasRadii())
    return;
  const QImage& map = view->Map().Image();
  if (map.isNull()) return;
  // The map's top-left corner sits at its geographic place; its pixels are
  // scaled from the map's feet to the plot's.
  const double scale = frame_.PixelsPerFoot / r.BackgroundMapPixPerFt;
  const QRectF dest(QPointF(frame_.ToPlot(r.BackgroundMapLongitude, r.BackgroundMapLatitude)),
                    QSizeF(map.width() * scale, map.height() * scale));
  // Only the part inside the box is scaled: a close-up of a large map would
  // otherwise be enlarged whole.
  const QRectF shown = dest.intersected(QRectF(box));
  if (shown.isEmpty()) return;
  // Goes back from plot pixels to map pixels. With the scale at 0.25 and the map starting 50
  // pixels left of the box, the source starts at map pixel 200.
  const QRectF source((shown.left() - dest.left()) / scale, (shown.top() - dest.top()) / scale, shown.width() / scale,
                      shown.height() / scale);
  p.drawImage(shown, map, source);
}

// Gives the row drawn nearest to P, or -1 when none is close enough or P lies outside the plot.
int TIntersectGPSPositionForm::MeasurementAtPoint(const QPoint& P) const {
  if (!Plot->rect().contains(P)) return -1;
  // The reach is the style's window frame width but at least 4 pixels, so that small squares can
  // be hit with thin frames.
  const int reach = std::max(4, Plot->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth));
  int best = -1;
  long bestDistance = 0;
  for (int i = 0; i < MeasurementList->topLevelItemCount(); ++i) {
    const QVariant v = MeasurementList->topLevelItem(i)->data(ColLongitude, kPlotPointRole);
    if (!v.isValid()) continue;
    const QPoint d = v.toPoint() - P;
    const long distance = std::lround(std::hypot(double(d.x()), double(d.y())));
    // Nothing can be nearer than 0, so the search ends. Otherwise the strict comparison below lets
    // the upper of two equally distant rows win.
    if (distance == 0) return i;
    if (best < 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best >= 0 && bestDistance <= reach ? best : -1;
}

void TIntersectGPSPositionForm::MoveMeasurementTo(int Row, const QPoint& P) {
  // Until the frame has been set up it cannot turn a pixel into coordinates, so the move is
  // ignored.
  if (Row < 0 || Row >= MeasurementList->topLevelItemCount() || !frame_.HasRadii()) return;
  QTreeWidgetItem* item = MeasurementList->topLevelItem(Row);
  TGPSPositionMeasurement m = rowRecord(item);
  // Longitude and latitude alone are replaced; the name and the altitude stay. The frame used is
  // that of the last painting, the picture the user was dragging on.
  frame_.FromPlot(P, m.Longitude, m.Latitude);
  fillRow(item, m);
  // The average moves with the measurement, so the plot is centred and fitted anew, and the row
  // may appear somewhere other than where it was dropped.
  updateAveragePosition();
}

// ---------------------------------------------------------------------------
// Keys

bool TIntersectGPSPositionForm::editingInPlace() const {
  // The editor of a cell is a child of the list. Focus inside the list, but on neither the list
  // nor its viewport, therefore means that a name is being typed.
  QWidget* focus = QApplication::focusWidget();
  return focus && focus != MeasurementList && focus != MeasurementList->viewport() &&
         MeasurementList->isAncestorOf(focus);
}

// Returns true when the key has been used up. The event filter and keyPressEvent both ask here, so
// the two ways in treat a key alike.
bool TIntersectGPSPositionForm::handleMeasurementKey(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Escape:
      // Without a drag, Escape is left to the dialog, which closes on it.
      if (!Dragging) return false;
      Dragging = false;
      EditIndex = -1;
      Plot->unsetCursor();
      Plot->update();
      return true;
    case Qt::Key_Back:
    case Qt::Key_MediaPrevious:
      // trigger() does nothing on a disabled command, so the key has no effect at the first
      // intersection of the route.
      PreviousAction->trigger();
      return true;
    case Qt::Key_Forward:
    case Qt::Key_MediaNext:
      NextAction->trigger();
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Execute:
    case Qt::Key_Insert:
    case Qt::Key_Refresh:
    case Qt::Key_Stop:
    case Qt::Key_Search:
    case Qt::Key_HomePage:
    case Qt::Key_MediaStop:
    case Qt::Key_MediaTogglePlayPause: {
      // An edit in place takes its own Enter.
      if (editingInPlace()) return false;
      TGPSReceiver* receiver = GPSReceiver();
      // Unless the receiver is tracking, these keys keep their normal use, except that Enter is
      // then swallowed by keyPressEvent.
      if (!receiver || receiver->Status() != GSTracking) return false;
      // One press adds one measurement, however long the key is held.
      if (!e->isAutoRepeat()) GetGPSMeasurement();
      return true;
    }
    default:
      return false;
  }
}

bool TIntersectGPSPositionForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::KeyPress && isActiveWindow()) {
    // The filter sees the events of the whole application. The cast drops objects that are not
    // widgets, and the window test drops keys meant for other windows, such as the waypoint
    // window.
    auto* w = qobject_cast<QWidget*>(Watched);
    if (w && w->window() == this && handleMeasurementKey(static_cast<QKeyEvent*>(Event))) return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TIntersectGPSPositionForm::keyPressEvent(QKeyEvent* e) {
  if (handleMeasurementKey(e)) return;
  // Enter does not close the dialog: it adds measurements while tracking.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return;
  QDialog::keyPressEvent(e);
}

// After closing, gives the intersection to edit next: the neighbour asked for by Next or Previous,
// or the current one for other results or at the end of the route.
IntersectionLink* TIntersectGPSPositionForm::GetNextEditIntersect() const {
  if (!myIntersect_) return nullptr;
  IntersectionLink* neighbour = result() == kNextIntersectionResult       ? myIntersect_->NextIntersect[0]
                                : result() == kPreviousIntersectionResult ? myIntersect_->NextIntersect[1]
                                                                          : nullptr;
  return neighbour ? neighbour : myIntersect_;
}

ArtOrientationIndex TIntersectGPSPositionForm::ForwardOrientation() const {
  // Right is the answer when no intersection has been set yet.
  if (!myDiagram_ || !myIntersect_ || !myIntersect_->IntersectionParameters) return OrRight;
  return GetOrientationOfRightAt(myDiagram_->ArterialParameters, myIntersect_->IntersectionParameters->Static);
}

// ---------------------------------------------------------------------------
// Waypoint download

bool TIntersectGPSPositionForm::DownloadWaypoints() {
  // A window still open on the last download shows waypoints about to be
  // replaced.
  delete downloadWindow_.data();
  // The old waypoints go before the download starts, since AddWaypoint appends to the same array.
  ClearWaypointArray();
  // The result says whether the download began. The waypoints arrive later through AddWaypoint,
  // and FinishDownloadWayPoints shows them.
  const bool started = DownloadGarminWaypoints();
  UpdateGPSPosition();
  return started;
}

TWaypointListForm* TIntersectGPSPositionForm::DownloadedWaypointsWindow() const { return downloadWindow_.data(); }

void TIntersectGPSPositionForm::AddWaypoint(TGPSReceiver& Receiver) {
  TGPSWaypoint waypoint;
  Receiver.GetCurrentWaypoint(waypoint);
  WaypointArray().push_back(waypoint);
  ShowReceiverDownloadProgress(Receiver);
  // The status line follows the download, not only its start.
  UpdateGPSPosition();
}

void TIntersectGPSPositionForm::FinishDownloadWayPoints() {
  // The progress display is closed first, so it also goes away when nothing was received.
  EndReceiverDownloadProgress();
  UpdateGPSPosition();
  // A download that brought nothing has nothing to assign.
  if (WaypointArray().empty()) return;
  delete downloadWindow_.data();
  auto* window = new TWaypointListForm(this);
  // The window is shown without blocking the dialog and deletes itself when closed.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->PositionDialogIntersect = myIntersect_;
  // Waypoints for the intersection being edited go into this list, not straight into the
  // intersection, where closing with OK would overwrite them. The signals are connected before the
  // window gets its rows.
  connect(window, &TWaypointListForm::OwnIntersectionReplaced, this, [this] {
    MeasurementList->clear();
    updateAveragePosition();
  });
  connect(window, &TWaypointListForm::MeasurementForOwnIntersection, this,
          [this](const TGPSPositionMeasurement& m) { AddMeasurement(m); });
  window->AddWaypointsToList();
  downloadWindow_ = window;
  window->show();
}

// ---------------------------------------------------------------------------

int ShowIntersectGPSPositionForm(QWidget* Owner, TDiagramRoute* Route, IntersectionLink* Node, const QString& Name,
                                 bool& CheckDistances) {
  TIntersectGPSPositionForm dialog(Owner);
  dialog.SetPositions(Route, Node);
  dialog.SetLocationName(Name);
  const int result = ExecDialog(dialog);
  // The check box lives in the dialog, so it is read before the dialog goes out of scope, and also
  // after Cancel.
  CheckDistances = dialog.CheckDistancesWhenAdvancing();
  // Next and Previous accept the changes just as OK does. With other results GetPositions is not
  // called and the rows shown are dropped.
  if (result == QDialog::Accepted || result == kNextIntersectionResult || result == kPreviousIntersectionResult) {
    dialog.GetPositions(Route, Node);
    Doc().DocumentSaved = false;
  }
  return result;
}
