/*
 * Shows a tree of diagrams and their intersections beside a list of intersection links, and turns
 * the user's commands into changes of the model. Tree items hold model addresses as integers,
 * which DiagramOfNode and IntersectionOfNode check against the model before handing them out.
 * Structural commands change the model first and then rebuild tree and list through
 * afterStructureChange, so item pointers do not outlive them. Selection changes reach
 * DiagramOutlineChange through a short timer, and filling_ keeps the outline's own refilling from
 * starting it. Outline points to the current instance; commands compare it with this after calls
 * during which the view may have closed.
 */
#include "network/windows/DiagramOutlineDlg.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "appbase/ChangeNotifier.h"
#include "appbase/ServiceSlot.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "diagram/windows/WindowPositions.h"
#include "documents/ClipboardStream.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "network/NetworkLayout.h"
#include "network/OutlineEditing.h"
#include "network/windows/NetworkView.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/ProgramCursors.h"
#include "platform/widgets/ViewShortcuts.h"

void IDiagramOutlineHost::Registered(TDiagramOutlineDlg&) {}
void IDiagramOutlineHost::Unregistered(TDiagramOutlineDlg&) {}
// Without a host of its own making, the distance proposed by AddActionExecute is accepted
// unchanged.
bool IDiagramOutlineHost::AskNewIntersectionDistance(IntersectionLink*, IntersectionLink*, float&) { return true; }

namespace {
// constinit has the slot initialised at compile time, so it is ready before the registration
// below, which runs as a dynamic initialiser.
constinit TServiceSlot<IDiagramOutlineHost> g_diagramOutlineHost;
// The variable exists for the side effect of its initialiser; its value is not read.
[[maybe_unused]] const bool kDiagramOutlineHostListed =
    g_diagramOutlineHost.Register("IDiagramOutlineHost", {"Registered", "Unregistered", "AskNewIntersectionDistance"});
}  // namespace

IDiagramOutlineHost& DiagramOutlineHost() { return g_diagramOutlineHost.Get(); }
void SetDiagramOutlineHost(IDiagramOutlineHost* host) { g_diagramOutlineHost.Set(host); }
bool DiagramOutlineHostInstalled() { return g_diagramOutlineHost.Installed(); }

// Set by the constructor and cleared by the destructor, so a null value means that no outline
// exists.
TDiagramOutlineDlg* TDiagramOutlineDlg::Outline = nullptr;

namespace {

constexpr int kOutlineDataRole = Qt::UserRole;
constexpr int kOutlineIsDiagramRole = Qt::UserRole + 1;
// Shares its number with kOutlineDataRole without a clash, because the two are used on items of
// different widgets.
constexpr int kLinkRowRole = Qt::UserRole;
constexpr int kOutlineChangeDelayMs = 50;
constexpr int kOutlineMinTreeWidth = 32;
constexpr int kLinkImageSize = 16;
const char* const kOutlineDragMime = "application/x-corvanta-outline-node";

// Colours of the five link kinds: everything, timings, offsets only, and the
// two band kinds.
QColor linkKindColor(int kind) {
  static const QColor colors[kLinkTensionCount] = {QColor(0, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255),
                                                   QColor(192, 0, 0), QColor(192, 96, 0)};
  // A kind outside the table takes the colour at the nearer end instead of reading past it.
  return colors[std::clamp(kind, 0, kLinkTensionCount - 1)];
}

// The bracket of one row: kind x 3 + (0 first, 1 middle, 2 last).
QIcon linkRowIcon(int image) {
  // Each icon is drawn on first use and then kept. The index splits back into its parts by
  // division: image 7 is kind 7 / 3 = 2 and position 7 % 3 = 1, a middle row.
  static QIcon icons[kLinkTensionCount * 3];
  const int i = std::clamp(image, 0, kLinkTensionCount * 3 - 1);
  if (icons[i].isNull()) {
    QPixmap pm(kLinkImageSize, kLinkImageSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QPen(linkKindColor(i / 3), 2));
    const int x = kLinkImageSize / 2, right = kLinkImageSize - 2;
    // The first row's line starts at mid-height and the last row's ends there, while a middle
    // row's runs the full height. Stacked rows of one group thus join into a single bracket.
    const int top = i % 3 == 0 ? kLinkImageSize / 2 : 0;
    const int bottom = i % 3 == 2 ? kLinkImageSize / 2 : kLinkImageSize;
    p.drawLine(x, top, x, bottom);
    p.drawLine(x, kLinkImageSize / 2, right, kLinkImageSize / 2);
    icons[i] = QIcon(pm);
  }
  return icons[i];
}

// Yields null for a null route, for a diagram without a window and for a window of another type.
TDiagramForm* outlineWindowOf(TDiagramRoute* route) {
  return route ? dynamic_cast<TDiagramForm*>(route->DiagramForm()) : nullptr;
}

QIcon legendIcon(int kind) {
  QPixmap pm(24, 8);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(linkKindColor(kind), 3));
  p.drawLine(0, 4, 24, 4);
  return QIcon(pm);
}

// Edits an intersection label as its name alone; the edit ends in the
// outline's rename instead of the item's text.
class OutlineNameDelegate : public QStyledItemDelegate {
 public:
  OutlineNameDelegate(TDiagramOutlineDlg& outline, QObject* parent) : QStyledItemDelegate(parent), outline_(outline) {}
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    QTreeWidgetItem* item = outline_.DiagramOutline->itemFromIndex(index);
    // The intersection has to be tried first: DiagramOfNode also answers for an intersection item,
    // with the diagram of its parent, so the reverse order would load the diagram's caption.
    if (IntersectionLink* node = TDiagramOutlineDlg::IntersectionOfNode(item))
      line->setText(node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get());
    else if (TDiagramRoute* route = TDiagramOutlineDlg::DiagramOfNode(item))
      line->setText(route->GetCaption());
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line) return;
    // Nothing is written to the item model here. DiagramOutlineEdited renames the object and then
    // sets the label from it, so a refused name leaves the old label standing.
    outline_.DiagramOutlineEdited(outline_.DiagramOutline->itemFromIndex(index), line->text());
  }

 private:
  TDiagramOutlineDlg& outline_;
};

}  // namespace

// ---------------------------------------------------------------------------

TOutlineTree::TOutlineTree(TDiagramOutlineDlg& outline, QWidget* parent) : QTreeWidget(parent), outline_(outline) {
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  setAutoScroll(true);
}

void TOutlineTree::mousePressEvent(QMouseEvent* event) {
  // While the flag is set the press is swallowed and the selection stays as it is; accept() also
  // keeps the event from travelling on to the parent widget. Release and double click are held
  // back in the same way, so that no part of a click gets through.
  if (TNetworkView::ViewDeactivating) {
    event->accept();
    return;
  }
  QTreeWidget::mousePressEvent(event);
}

void TOutlineTree::mouseReleaseEvent(QMouseEvent* event) {
  if (TNetworkView::ViewDeactivating) {
    event->accept();
    return;
  }
  QTreeWidget::mouseReleaseEvent(event);
}

void TOutlineTree::mouseDoubleClickEvent(QMouseEvent* event) {
  if (TNetworkView::ViewDeactivating) {
    event->accept();
    return;
  }
  QTreeWidget::mouseDoubleClickEvent(event);
}

// Replaces the base class's drag, which would remove the dragged rows itself after a move. The
// result of exec is ignored, since the tree is rebuilt from the model instead. The item's address
// in the mime data marks the drag as the outline's own; the drop handlers take the dragged item
// from currentItem().
void TOutlineTree::startDrag(Qt::DropActions) {
  QTreeWidgetItem* item = currentItem();
  if (!item) return;
  auto* drag = new QDrag(this);
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kOutlineDragMime), QByteArray::number(quintptr(item)));
  // The drag takes ownership of the mime data.
  drag->setMimeData(mime);
  drag->setDragCursor(ProgramCursor(crDragLink).pixmap(), Qt::LinkAction);
  drag->exec(Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
}

void TOutlineTree::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags from the tree itself.
  if (event->source() == this && event->mimeData()->hasFormat(QString::fromLatin1(kOutlineDragMime)))
    event->acceptProposedAction();
  else
    event->ignore();
}

// Runs for each movement of the mouse during a drag, so DropAccepted is asked again and again. A
// diagram is offered as a move and an intersection as a link, which also decides the cursor shown.
void TOutlineTree::dragMoveEvent(QDragMoveEvent* event) {
  QTreeWidgetItem* dragged = event->source() == this ? currentItem() : nullptr;
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  // Over the upper or lower edge the tree scrolls by one node.
  const int y = event->position().toPoint().y();
  if (y < 8) verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
  if (y > viewport()->height() - 8) verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
  if (dragged && outline_.DropAccepted(dragged, target)) {
    event->setDropAction(TDiagramOutlineDlg::IsDiagramNode(dragged) ? Qt::MoveAction : Qt::LinkAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TOutlineTree::dropEvent(QDropEvent* event) {
  QTreeWidgetItem* dragged = event->source() == this ? currentItem() : nullptr;
  QTreeWidgetItem* target = itemAt(event->position().toPoint());
  // The model moves; the tree is rebuilt from it, never moved by the view.
  event->setDropAction(Qt::IgnoreAction);
  event->accept();
  // The acceptance is tested again because the target is looked up afresh at the drop position.
  // The call rebuilds the tree, so neither item may be touched after it.
  if (dragged && outline_.DropAccepted(dragged, target)) outline_.DiagramOutlineDragDrop(dragged, target);
}

// ---------------------------------------------------------------------------

TDiagramOutlineDlg* TDiagramOutlineDlg::ShowOutlineDlg(bool PromptlyVisible, QWidget* owner) {
  // Creates the outline on the first call and afterwards brings the existing one forward, whatever
  // PromptlyVisible says. A new outline that becomes visible is refilled by showEvent; one that
  // stays hidden gets no such event and is refilled here.
  TDiagramOutlineDlg* outline = Outline;
  if (!outline) {
    outline = new TDiagramOutlineDlg(owner);
    outline->setVisible(PromptlyVisible);
    if (!PromptlyVisible) outline->RebuildOutline(false);
  } else {
    NetworkViewHost().BringToFore(*outline);
  }
  return outline;
}

TDiagramOutlineDlg::TDiagramOutlineDlg(QWidget* owner) : QDockWidget(owner) {
  Outline = this;
  setObjectName(QStringLiteral("OutlineView"));
  setWindowTitle(QStringLiteral("Arterial Outline"));
  // Closing destroys the outline. This is why commands test Outline against this after running
  // dialogs or model calls, before they touch a member again.
  setAttribute(Qt::WA_DeleteOnClose);
  setProperty("HelpContext", kOutlineHelpContext);

  auto* body = new QWidget(this);
  auto* layout = new QHBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  ToolBar = new QToolBar(body);
  ToolBar->setOrientation(Qt::Vertical);
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(ToolBar);
  Splitter = new QSplitter(Qt::Horizontal, body);
  layout->addWidget(Splitter, 1);

  DiagramOutline = new TOutlineTree(*this, Splitter);
  DiagramOutline->setObjectName(QStringLiteral("DiagramOutline"));
  DiagramOutline->setHeaderHidden(true);
  DiagramOutline->setMinimumWidth(kOutlineMinTreeWidth);
  DiagramOutline->setMouseTracking(true);
  DiagramOutline->setSelectionBehavior(QAbstractItemView::SelectRows);
  DiagramOutline->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  DiagramOutline->setItemDelegate(new OutlineNameDelegate(*this, DiagramOutline));
  DiagramOutline->setContextMenuPolicy(Qt::CustomContextMenu);
  Splitter->addWidget(DiagramOutline);

  LinksPanel = new QWidget(Splitter);
  auto* linksLayout = new QVBoxLayout(LinksPanel);
  linksLayout->setContentsMargins(0, 0, 0, 0);
  auto* legend = new QGridLayout;
  legend->addWidget(new QLabel(QStringLiteral("  Intersection Links:"), LinksPanel), 0, 0, 1, 2);
  const char* const legendTexts[kLinkTensionCount] = {"= Everything", "= All Timings", "= Offsets Only",
                                                      "= Forward Bands", "= Reverse Bands"};
  // Legend order: everything, offsets only, all timings, forward, reverse.
  const int legendOrder[kLinkTensionCount] = {LTEverything, LTOffsetOnly, LTTimings, LTBandPrimaryRight,
                                              LTBandPrimaryLeft};
  for (int i = 0; i < kLinkTensionCount; ++i) {
    // Colour and text are both looked up by kind, and legendOrder alone decides the order on
    // screen. legendTexts therefore has to stay in the order of the kinds, not of the display.
    const int kind = legendOrder[i];
    auto* sample = new QLabel(LinksPanel);
    sample->setPixmap(legendIcon(kind).pixmap(24, 8));
    legend->addWidget(sample, 1 + i, 0);
    legend->addWidget(new QLabel(QString::fromLatin1(legendTexts[kind]), LinksPanel), 1 + i, 1);
  }
  legend->setColumnStretch(1, 1);
  linksLayout->addLayout(legend);
  LinksListView = new QTreeWidget(LinksPanel);
  LinksListView->setObjectName(QStringLiteral("LinksListView"));
  LinksListView->setRootIsDecorated(false);
  LinksListView->setColumnCount(2);
  LinksListView->setHeaderLabels({QStringLiteral("ID #"), QStringLiteral("Intersection, Arterial Timings Diagram")});
  LinksListView->header()->setMinimumSectionSize(40);
  LinksListView->setColumnWidth(0, 60);
  // The names are as wide as they are: a narrow panel scrolls them sideways
  // rather than cutting them to their first letters.
  LinksListView->header()->setStretchLastSection(false);
  LinksListView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  LinksListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  LinksListView->header()->setSectionsClickable(true);
  LinksListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  LinksListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  LinksListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The list builds its context menu from its own actions, added further down, so it needs no menu
  // object like the tree's.
  LinksListView->setContextMenuPolicy(Qt::ActionsContextMenu);
  linksLayout->addWidget(LinksListView, 1);
  Splitter->addWidget(LinksPanel);
  // The list may narrow to a strip; the tree gives way before it vanishes.
  LinksPanel->setMinimumWidth(kOutlineMinTreeWidth);
  setWidget(body);
  resize(520, 360);
  // The tree keeps its width; the links list takes what the window gains or loses.
  Splitter->setStretchFactor(0, 0);
  Splitter->setStretchFactor(1, 1);
  // The filter brings the splitter's resize events to eventFilter, where the tree's width is
  // settled.
  Splitter->installEventFilter(this);

  // Builds an action that belongs to the outline and calls the given member on it. The hint serves
  // as tool tip and status tip until a later line overrides the latter; a help number of 0 leaves
  // the HelpContext property unset.
  auto make = [this](const char* name, const char* caption, const char* hint, int help,
                     void (TDiagramOutlineDlg::*run)()) {
    auto* a = new QAction(QString::fromLatin1(caption), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(QString::fromLatin1(hint));
    a->setStatusTip(QString::fromLatin1(hint));
    if (help) a->setProperty("HelpContext", help);
    connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    return a;
  };
  EditAction =
      make("EditAction", "&Edit", "Edit Selected Arterial Diagram", 65, &TDiagramOutlineDlg::EditActionExecute);
  AddAction = make("AddAction", "&Add", "Add New Arterial Timings Diagram or Intersection", 66,
                   &TDiagramOutlineDlg::AddActionExecute);
  AddAction->setShortcut(QKeySequence(Qt::Key_Insert));
  DeleteAction =
      make("DeleteAction", "&Delete", "Delete Selected Arterial Diagram", 67, &TDiagramOutlineDlg::DeleteActionExecute);
  DeleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
  EditCutAction = make("EditCutAction", "Cu&t", "Cut", 0, &TDiagramOutlineDlg::CutActionExecute);
  EditCutAction->setStatusTip(QStringLiteral("Cuts the selection and puts it on the Clipboard"));
  EditCutAction->setShortcut(QKeySequence::Cut);
  CopyAction = make("CopyAction", "&Copy", "Copy", 0, &TDiagramOutlineDlg::CopyActionExecute);
  CopyAction->setStatusTip(QStringLiteral("Copy selection to clipboard"));
  CopyAction->setShortcut(QKeySequence::Copy);
  PasteAction = make("PasteAction", "&Paste", "Paste", 0, &TDiagramOutlineDlg::PasteActionExecute);
  PasteAction->setStatusTip(QStringLiteral("Paste item from clipboard"));
  PasteAction->setShortcut(QKeySequence::Paste);
  DuplicateAction = make("DuplicateAction", "D&uplicate", "Duplicate Arterial Timings Diagram",
                         kDuplicateDiagramHelpContext, &TDiagramOutlineDlg::DuplicateActionExecute);
  ExpandAction = new QAction(QStringLiteral("E&xpand All"), this);
  ExpandAction->setObjectName(QStringLiteral("ExpandAction"));
  ExpandAction->setToolTip(QStringLiteral("Expand All Arterial Timings Diagrams"));
  connect(ExpandAction, &QAction::triggered, DiagramOutline, &QTreeWidget::expandAll);
  CollapseAction = new QAction(QStringLiteral("C&ollapse All"), this);
  CollapseAction->setObjectName(QStringLiteral("CollapseAction"));
  CollapseAction->setToolTip(QStringLiteral("Collapse All Arterial Timings Diagrams"));
  connect(CollapseAction, &QAction::triggered, DiagramOutline, &QTreeWidget::collapseAll);
  ViewDiagramAction = make("ViewDiagramAction", "&View Diagram", "View the Selected Arterial Timings Diagram", 0,
                           &TDiagramOutlineDlg::ViewDiagramActionExecute);
  MoveUpAction = make("MoveUpAction", "Move &Up", "Move the currently selected item up in the list", 0,
                      &TDiagramOutlineDlg::MoveUpActionExecute);
  MoveDownAction = make("MoveDownAction", "Move Do&wn", "Move the currently selected item down in the list", 0,
                        &TDiagramOutlineDlg::MoveDownActionExecute);
  FindLinkAction = make("FindLinkAction", "&Find Links", "Find and show all links to this intersection",
                        kFindLinksHelpContext, &TDiagramOutlineDlg::FindLinkActionExecute);
  HelpAction = new QAction(QStringLiteral("&Help"), this);
  HelpAction->setObjectName(QStringLiteral("HelpAction"));
  HelpAction->setToolTip(QStringLiteral("Get Help on using the Arterial Outline View"));
  connect(HelpAction, &QAction::triggered, this, [] { ShowHelpContext(kOutlineHelpContext); });

  EditLinkedIntersectionAction =
      make("EditLinkedIntersectionAction", "Edit &Intersection", "Edit the linked Intersection", 65,
           &TDiagramOutlineDlg::EditLinkedIntersectionActionExecute);
  EditLinkedDiagramAction =
      make("EditLinkedDiagramAction", "Edit &Arterial Timings Diagram", "Edit the linked Arterial Timings Diagram", 65,
           &TDiagramOutlineDlg::EditLinkedDiagramActionExecute);
  ViewLinkedDiagramAction = make("ViewLinkedDiagramAction", "&View Diagram", "View the linked Arterial Timings Diagram",
                                 0, &TDiagramOutlineDlg::ViewLinkedDiagramActionExecute);
  FindLinksToLinkAction = make("FindLinksToLinkAction", "&Find Links", "Find and show all links to this intersection",
                               kFindLinksHelpContext, &TDiagramOutlineDlg::FindLinksToLinkActionExecute);
  BreakLinkAction = make("BreakLinkAction", "&Break Link", "Break Link to Intersection", kBreakLinkHelpContext,
                         &TDiagramOutlineDlg::BreakLinkActionExecute);
  LinksHelpAction = new QAction(QStringLiteral("&Help"), this);
  connect(LinksHelpAction, &QAction::triggered, this, [] { ShowHelpContext(kOutlineHelpContext); });

  for (QAction* a :
       {EditAction, AddAction, DeleteAction, CopyAction, PasteAction, DuplicateAction, FindLinkAction, BreakLinkAction,
        ViewDiagramAction, ExpandAction, CollapseAction, MoveUpAction, MoveDownAction, HelpAction})
    ToolBar->addAction(a);
  // The outline's keys belong to the outline: docked, it shares the main
  // window, whose own Delete and Ctrl+V must not reach in here or out.
  KeepShortcutsInView(*this, {AddAction, DeleteAction, EditCutAction, CopyAction, PasteAction});
  // Paste follows the clipboard at once, for its key as for its button.
  connect(QApplication::clipboard(), &QClipboard::dataChanged, this, [this] { updatePasteAction(); });

  auto* sep = [this] {
    auto* s = new QAction(this);
    s->setSeparator(true);
    return s;
  }();
  auto* sep2 = new QAction(this);
  sep2->setSeparator(true);
  LinksListView->addActions({EditLinkedIntersectionAction, EditLinkedDiagramAction, ViewLinkedDiagramAction, sep,
                             FindLinksToLinkAction, BreakLinkAction, sep2, LinksHelpAction});

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("DiagramOutlinePopup"));
  PopupMenu->addActions({EditAction, AddAction, DeleteAction, EditCutAction, CopyAction, PasteAction, DuplicateAction});
  PopupMenu->addSeparator();
  PopupMenu->addAction(FindLinkAction);
  PopupMenu->addSeparator();
  PopupMenu->addAction(ViewDiagramAction);
  // This separator and splitItemBefore_ are remembered as the places where DiagramOutlinePopup
  // inserts the main window's actions.
  reportItemsBefore_ = PopupMenu->addSeparator();
  PopupMenu->addActions({ExpandAction, CollapseAction});
  splitItemBefore_ = PopupMenu->addSeparator();
  PopupMenu->addActions({MoveUpAction, MoveDownAction});
  PopupMenu->addSeparator();
  PopupMenu->addAction(HelpAction);
  // The node under the pointer is selected first, so that the menu acts on what was clicked; a
  // click on empty space keeps the selection. DiagramOutlineChange is called directly because the
  // menu opens at once and would otherwise show the enabled states from before the timer ran.
  connect(DiagramOutline, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (TNetworkView::ViewDeactivating) return;
    if (QTreeWidgetItem* item = DiagramOutline->itemAt(pos)) selectNode(item);
    DiagramOutlineChange();
    DiagramOutlinePopup();
    PopupMenu->exec(DiagramOutline->viewport()->mapToGlobal(pos));
  });
  connect(DiagramOutline, &QTreeWidget::itemDoubleClicked, this, [this] { EditActionExecute(); });
  // One click can change both the current item and the selection. Each signal restarts the timer,
  // so DiagramOutlineChange runs once, 50 ms after the last of them.
  changeTimer_.setSingleShot(true);
  changeTimer_.setInterval(kOutlineChangeDelayMs);
  connect(&changeTimer_, &QTimer::timeout, this, [this] { DiagramOutlineChange(); });
  // A click on the item that is already current (the first diagram after
  // opening) changes only the selection.
  connect(DiagramOutline, &QTreeWidget::currentItemChanged, this, [this] {
    if (!filling_) changeTimer_.start();
  });
  connect(DiagramOutline, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (!filling_) changeTimer_.start();
  });
  connect(LinksListView, &QTreeWidget::itemSelectionChanged, this, [this] { linksSelectionChanged(); });
  // A click on the column already sorted by reverses the direction; another column starts
  // ascending.
  connect(LinksListView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { SortLinks(column, column == LinksSortColumn ? !LinksSortAscending : true); });
  // The host is told when the widgets and actions exist, but before the saved width is applied and
  // the tree is filled.
  DiagramOutlineHost().Registered(*this);

  // A missing or damaged tree width gives the tree half the window.
  std::vector<int> values{0};
  WindowPositions().Restore(*this, QString::fromLatin1(kOutlineViewIdent), values);
  const int treeWidth = values.empty() ? 0 : values.front();
  SetDiagramOutlineWidth(treeWidth >= kOutlineMinTreeWidth ? treeWidth : width() / 2);
  // This has to follow SetDiagramOutlineWidth, which clears treeWidthByDefault_. The width it
  // arrived at becomes the upper limit that fitTreeToLinksList gives the tree.
  if (treeWidth < kOutlineMinTreeWidth) {
    defaultTreeWidth_ = DiagramOutlineWidth();
    treeWidthByDefault_ = true;
  }
  // Dragging the handle ends the automatic fitting. QSplitter does not emit this signal for
  // setSizes, so the outline's own adjustments leave the flag alone.
  connect(Splitter, &QSplitter::splitterMoved, this, [this] { treeWidthByDefault_ = false; });
  RebuildOutline(false);
}

// Outline is cleared before the host is told, so a host that looks it up during Unregistered no
// longer finds this object. The comparison leaves a newer outline's pointer in place.
TDiagramOutlineDlg::~TDiagramOutlineDlg() {
  if (Outline == this) Outline = nullptr;
  LinkRows.clear();
  DiagramOutlineHost().Unregistered(*this);
}

// The model may have changed while the outline was hidden, so it is read afresh on showing, with
// the open branches kept open.
void TDiagramOutlineDlg::showEvent(QShowEvent* event) {
  QDockWidget::showEvent(event);
  RebuildOutline(true);
}

void TDiagramOutlineDlg::closeEvent(QCloseEvent* event) {
  // The position and tree width are saved before undocking, which would change the geometry.
  WindowPositions().Save(*this, QString::fromLatin1(kOutlineViewIdent), {DiagramOutlineWidth()});
  if (isFloating() == false) setFloating(true);
  QDockWidget::closeEvent(event);
}

// Settles the tree's width in one of two ways whenever the splitter is resized. A default width is
// fitted anew to the links list. A width chosen by the user or read from storage is applied if
// still pending, and FormResize then checks the proportions once the splitter is visible. The
// event goes on to the base class in both cases, so the splitter still does its own layout.
bool TDiagramOutlineDlg::eventFilter(QObject* watched, QEvent* event) {
  // Runs before the splitter spreads its new width over the tree and the list.
  if (watched == Splitter && event->type() == QEvent::Resize && treeWidthByDefault_) {
    if (Splitter->isVisible()) pendingTreeWidth_ = 0;
    fitTreeToLinksList();
  } else if (watched == Splitter && event->type() == QEvent::Resize) {
    if (pendingTreeWidth_ > 0) {
      // Laid out more than once while being shown: the width holds until
      // the window is on screen.
      const int tree = pendingTreeWidth_;
      if (Splitter->isVisible()) pendingTreeWidth_ = 0;
      // The list takes what the tree and the handle leave: a splitter of 600 with a handle of 5
      // and a tree of 200 gives the list 395. The lower limit of 0 covers a splitter narrower than
      // the tree.
      Splitter->setSizes({tree, std::max(0, Splitter->width() - Splitter->handleWidth() - tree)});
    }
    if (Splitter->isVisible()) FormResize();
  }
  return QDockWidget::eventFilter(watched, event);
}

int TDiagramOutlineDlg::DiagramOutlineWidth() const {
  // A width still waiting to be applied counts as the current one. An outline closed before it was
  // laid out thus saves the requested width and not a preliminary one.
  if (pendingTreeWidth_ > 0) return pendingTreeWidth_;
  const QList<int> sizes = Splitter->sizes();
  return sizes.isEmpty() ? 0 : sizes.front();
}

void TDiagramOutlineDlg::SetDiagramOutlineWidth(int width) {
  // Setting a width explicitly ends the automatic fitting. A caller that wants it to go on has to
  // set the flag again afterwards, as the constructor does.
  treeWidthByDefault_ = false;
  width = std::max(width, kOutlineMinTreeWidth);
  if (!Splitter->isVisible()) {
    // The splitter has no final size yet: sizes given now would be squeezed
    // into a preliminary one.
    pendingTreeWidth_ = width;
    return;
  }
  pendingTreeWidth_ = 0;
  Splitter->setSizes({width, std::max(0, Splitter->width() - Splitter->handleWidth() - width)});
}

// Gives the width at which the list shows its longest intersection name uncut; whatever else a
// row's text holds is not counted. With an ID column of 60, a name of 150, a margin of 3, a frame
// of 1 and no scroll bar the result is 60 + 150 + 6 + 2 = 218.
int TDiagramOutlineDlg::linksListNeed() const {
  int widest = 0;
  const QFontMetrics metrics = LinksListView->fontMetrics();
  for (const TIntersectionLinkRow& row : LinkRows)
    if (row.Intersection && row.Intersection->IntersectionParameters)
      widest = std::max(widest, metrics.horizontalAdvance(
                                    row.Intersection->IntersectionParameters->Static.IntersectionWide.NameOfInt.get()));
  // With no names to measure, the list asks for no more than its minimum width.
  if (widest == 0) return kOutlineMinTreeWidth;
  // A cell's text stands off its edges by the focus frame's margin.
  const int margin = LinksListView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, LinksListView) + 1;
  const QScrollBar* bar = LinksListView->verticalScrollBar();
  return LinksListView->header()->sectionSize(0) + widest + 2 * margin + 2 * LinksListView->frameWidth() +
         (bar->isVisible() ? bar->width() : 0);
}

// Gives the list what it needs and the tree the rest, between the minimum of 32 and the default
// width. With room for 595 and a default of 260, a need of 218 would leave 377, so the tree gets
// 260; a need of 400 leaves it 195. The inner max keeps the upper limit from falling below the
// lower one, which std::clamp does not allow.
void TDiagramOutlineDlg::fitTreeToLinksList() {
  const int room = Splitter->width() - Splitter->handleWidth();
  const int tree =
      std::clamp(room - linksListNeed(), kOutlineMinTreeWidth, std::max(kOutlineMinTreeWidth, defaultTreeWidth_));
  Splitter->setSizes({tree, std::max(0, room - tree)});
}

// Splits the room in half when the tree would leave the list less than its minimum, and does so
// again when the window has since grown. With the splitter at x = 40 and 300 wide, a handle of 4
// and a tree of 280, the body's 340 is less than 40 + 280 + 32, so the tree drops to 148. If it
// still has that width when the splitter passes 296, it is halved anew.
void TDiagramOutlineDlg::FormResize() {
  const QList<int> sizes = Splitter->sizes();
  if (sizes.size() < 2 || !widget()) return;
  const int tree = sizes.front();
  const int panel = Splitter->width();
  const bool tooNarrow = widget()->width() < Splitter->x() + tree + kOutlineMinTreeWidth;
  const bool widened = ConstrainedDiagramOutlineWidth > 0 && tree == ConstrainedDiagramOutlineWidth && panel > 2 * tree;
  if (!tooNarrow && !widened) return;
  const int half = std::max(kOutlineMinTreeWidth, (panel - Splitter->handleWidth()) / 2);
  Splitter->setSizes({half, std::max(0, panel - Splitter->handleWidth() - half)});
  // The width is read back from the splitter, which may have adjusted it to the widgets' minimum
  // sizes. The test for a widened window compares for equality and would miss a value that was
  // merely requested.
  if (tooNarrow) ConstrainedDiagramOutlineWidth = Splitter->sizes().value(0);
}

// ---------------------------------------------------------------------------
// Nodes

bool TDiagramOutlineDlg::IsDiagramNode(const QTreeWidgetItem* item) {
  return item && item->data(0, kOutlineIsDiagramRole).toBool();
}

// Answers for both kinds of node: an intersection item leads to its parent, which holds the
// diagram. The address is looked up in the document's list before it is returned, so an item whose
// diagram has gone gives null instead of a dangling pointer.
TDiagramRoute* TDiagramOutlineDlg::DiagramOfNode(const QTreeWidgetItem* item) {
  if (!item) return nullptr;
  if (!IsDiagramNode(item)) item = item->parent();
  if (!item) return nullptr;
  auto* route = reinterpret_cast<TDiagramRoute*>(item->data(0, kOutlineDataRole).value<quintptr>());
  return Diagrams().IndexOf(route) >= 0 ? route : nullptr;
}

IntersectionLink* TDiagramOutlineDlg::IntersectionOfNode(const QTreeWidgetItem* item) {
  if (!item || IsDiagramNode(item)) return nullptr;
  auto* node = reinterpret_cast<IntersectionLink*>(item->data(0, kOutlineDataRole).value<quintptr>());
  TDiagramRoute* route = DiagramOfNode(item);
  // The diagram is checked first, since its chain is what the intersection is looked for in. An
  // intersection that has left its diagram gives null.
  return route && IntersectNumber(route, node) > 0 ? node : nullptr;
}

// Adds a diagram with its intersections in chain order, from FirstIntersect[0] along
// NextIntersect[0]. MoveUpActionExecute and MoveDownActionExecute depend on this order: up in the
// tree is towards NextIntersect[1], down towards NextIntersect[0].
QTreeWidgetItem* TDiagramOutlineDlg::addDiagramNode(TDiagramRoute* route) {
  auto* item = new QTreeWidgetItem(DiagramOutline);
  item->setText(0, OutlineDiagramText(route));
  item->setData(0, kOutlineDataRole, QVariant::fromValue(quintptr(route)));
  item->setData(0, kOutlineIsDiagramRole, true);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  int index = 0;
  for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
    addIntersectionNode(item, index++, n);
  return item;
}

QTreeWidgetItem* TDiagramOutlineDlg::addIntersectionNode(QTreeWidgetItem* parent, int index, IntersectionLink* node) {
  // Created without a parent, because an item made with one is appended, while insertChild puts it
  // at the given index.
  auto* item = new QTreeWidgetItem;
  item->setText(0, OutlineIntersectionText(node));
  item->setData(0, kOutlineDataRole, QVariant::fromValue(quintptr(node)));
  item->setData(0, kOutlineIsDiagramRole, false);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  parent->insertChild(index, item);
  return item;
}

// Searches both levels of the tree and compares addresses without following them, so the object
// behind Data need not exist any more. Null finds nothing, which RebuildOutline uses when no node
// was selected.
QTreeWidgetItem* TDiagramOutlineDlg::GetNodeWithData(const void* Data) const {
  if (!Data) return nullptr;
  for (int i = 0; i < DiagramOutline->topLevelItemCount(); ++i) {
    QTreeWidgetItem* root = DiagramOutline->topLevelItem(i);
    if (root->data(0, kOutlineDataRole).value<quintptr>() == quintptr(Data)) return root;
    for (int c = 0; c < root->childCount(); ++c)
      if (root->child(c)->data(0, kOutlineDataRole).value<quintptr>() == quintptr(Data)) return root->child(c);
  }
  return nullptr;
}

// The commands go by the selection and not by the current item, because a tree can have a current
// item while nothing is selected.
QTreeWidgetItem* TDiagramOutlineDlg::selectedNode() const {
  const QList<QTreeWidgetItem*> selected = DiagramOutline->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

// Null leaves the tree without a selection. Outside of filling, the signals this raises start the
// change timer; callers that need the new state at once call DiagramOutlineChange themselves.
void TDiagramOutlineDlg::selectNode(QTreeWidgetItem* item) {
  DiagramOutline->clearSelection();
  if (!item) return;
  DiagramOutline->setCurrentItem(item);
  item->setSelected(true);
}

void TDiagramOutlineDlg::SelectIntersectionNode(const IntersectionLink* Node) {
  QTreeWidgetItem* item = GetNodeWithData(Node);
  if (!item) return;
  DiagramOutline->scrollToItem(item);
  selectNode(item);
}

TDiagramRoute* TDiagramOutlineDlg::GetSelectedDiagram() const { return DiagramOfNode(selectedNode()); }

IntersectionLink* TDiagramOutlineDlg::GetSelectedIntersect() const { return IntersectionOfNode(selectedNode()); }

// Replaces the whole tree by what the model now holds. Selection and open branches are remembered
// as model addresses, since clear() deletes the items. An object that has left the model is not
// found again, so its selection or open state lapses.
void TDiagramOutlineDlg::RebuildOutline(bool PreserveNodeExpansions) {
  QTreeWidgetItem* selected = selectedNode();
  const quintptr selectedData = selected ? selected->data(0, kOutlineDataRole).value<quintptr>() : 0;
  std::vector<quintptr> expanded;
  if (PreserveNodeExpansions)
    for (int i = 0; i < DiagramOutline->topLevelItemCount(); ++i) {
      QTreeWidgetItem* root = DiagramOutline->topLevelItem(i);
      if (root->isExpanded() && root->childCount() > 0)
        expanded.push_back(root->data(0, kOutlineDataRole).value<quintptr>());
    }

  // Keeps the signals raised by clearing, filling and reselecting from starting the change timer.
  filling_ = true;
  DiagramOutline->setUpdatesEnabled(false);
  DiagramOutline->clear();
  for (int d = 0; d < Diagrams().Count(); ++d) addDiagramNode(Diagrams().At(d));
  // Each remembered node is searched from the one found before it.
  int from = 0;
  const int roots = DiagramOutline->topLevelItemCount();
  for (quintptr data : expanded)
    for (int k = 0; k < roots; ++k) {
      // Wraps around the roots: from = 2 with five of them tries 2, 3, 4, 0, 1. As the order
      // seldom changes between rebuilds, a match is usually close. With no roots the loop does not
      // run, so the remainder is never taken by zero.
      const int i = (from + k) % roots;
      QTreeWidgetItem* root = DiagramOutline->topLevelItem(i);
      if (root->data(0, kOutlineDataRole).value<quintptr>() == data) {
        root->setExpanded(true);
        from = i;
        break;
      }
    }
  // A lone diagram is opened at each rebuild, even if the user had collapsed it.
  if (Diagrams().Count() == 1) DiagramOutline->expandAll();
  if (QTreeWidgetItem* again = GetNodeWithData(reinterpret_cast<const void*>(selectedData))) selectNode(again);
  DiagramOutline->setUpdatesEnabled(true);
  filling_ = false;
  // This comes after filling_ is reset, because the list's own filling sets the flag and leaves it
  // false; the two must not be nested. The update that follows passes false, so a rebuild neither
  // changes the diagram's selected intersections nor announces a selection.
  BuildIntersectionLinkArray();
  DiagramOutlineChange(false);
}

// Refreshes one label and the link rows that show it, without a rebuild, so items and selection
// stay as they are. The argument left null in UpdateLinkRows matches no row.
void TDiagramOutlineDlg::UpdateItemName(const void* ItemData) {
  QTreeWidgetItem* item = GetNodeWithData(ItemData);
  if (!item) return;
  if (IsDiagramNode(item)) {
    TDiagramRoute* route = DiagramOfNode(item);
    item->setText(0, OutlineDiagramText(route));
    UpdateLinkRows(route, nullptr);
  } else {
    IntersectionLink* node = IntersectionOfNode(item);
    item->setText(0, OutlineIntersectionText(node));
    UpdateLinkRows(nullptr, node);
  }
}

void TDiagramOutlineDlg::DeleteItem(const void* ItemData) {
  // Deleting an item takes it out of the tree together with its children, and deleting null does
  // nothing. The address serves only for the search, so the object itself may already be gone.
  delete GetNodeWithData(ItemData);
  Doc().IntersectionLinksChanged = true;
  BuildIntersectionLinkArray();
  DiagramOutlineChange(false);
}

void TDiagramOutlineDlg::ClearOutline() {
  filling_ = true;
  DiagramOutline->clear();
  filling_ = false;
  FreeIntersectionLinkArray();
  // Dropped together with the rows, because it points to an intersection of the document being
  // cleared and would otherwise be handed to the next sort.
  ShowLinksIntersect = nullptr;
}

// ---------------------------------------------------------------------------
// Selection

void TDiagramOutlineDlg::DiagramOutlineChange(bool FromUser) {
  // Brings actions, hints and the links list in line with the selected node. Everything is worked
  // out from scratch, so it can be called at any time, also with nothing selected. FromUser
  // separates a user's selection, which is passed on to the diagram and the main window, from a
  // refresh after a rebuild.
  QTreeWidgetItem* item = selectedNode();
  TDiagramRoute* route = DiagramOfNode(item);
  IntersectionLink* node = IntersectionOfNode(item);
  const bool hasItem = route != nullptr;
  // No selection counts as a diagram here, which decides the wording of the hints; the actions
  // themselves are still off through hasItem.
  const bool diagramSelected = !item || IsDiagramNode(item);
  const int count = route ? NumberOfIntersects(route->FirstIntersect[0]) : 0;
  const int index = Diagrams().IndexOf(route);

  EditAction->setEnabled(hasItem);
  EditCutAction->setEnabled(hasItem);
  CopyAction->setEnabled(hasItem);
  ViewDiagramAction->setEnabled(hasItem);
  // An intersection can be deleted only while its diagram has more than two: with three the action
  // is on, with two it is off. A diagram as a whole has no such limit.
  DeleteAction->setEnabled(hasItem && (diagramSelected || count > 2));
  DuplicateAction->setEnabled(hasItem && diagramSelected);
  if (node) {
    if (FromUser) route->SelectedIntersects = {node};
    MoveUpAction->setEnabled(node != route->FirstIntersect[0]);
    MoveDownAction->setEnabled(node != route->FirstIntersect[1]);
  } else {
    MoveUpAction->setEnabled(hasItem && index > 0);
    MoveDownAction->setEnabled(hasItem && index >= 0 && index < Diagrams().Count() - 1);
  }
  FindLinkAction->setEnabled(node != nullptr);

  const QString kindName = diagramSelected ? QStringLiteral("Arterial Diagram") : QStringLiteral("Intersection");
  for (auto [action, verb] : {std::pair{EditAction, "Edit"}, std::pair{DeleteAction, "Delete"}}) {
    const QString hint = QStringLiteral("%1 Selected %2").arg(QLatin1String(verb), kindName);
    action->setToolTip(hint);
    action->setStatusTip(hint);
  }
  // Must stay the same condition as in AddActionExecute, or the hint announces something other
  // than what the command does. A collapsed diagram asks for a new diagram, while an open or empty
  // one asks for an intersection.
  const bool addsDiagram = !item || (IsDiagramNode(item) && item->childCount() > 0 && !item->isExpanded());
  AddAction->setToolTip(addsDiagram ? QStringLiteral("Add New Arterial Diagram")
                                    : QStringLiteral("Add New Intersection after Selection"));

  updatePasteAction();

  // When the change started in the links list, marking rows again would replace the ones the user
  // has selected there.
  if (!changeFromLinksList_) SelectLinksOfIntersection();
  // Only while the outline is the view the user works in: a selection made
  // here must not take the intersection commands from the active diagram.
  if (!FromUser || !isAncestorOf(QApplication::focusWidget())) return;
  MainFormServices().EnableIntersectionButtons(node != nullptr);
  emit ChangeNotifier().SelectionChanged(SelectionChange::Intersections);
}

// Plain text can be pasted whatever is selected. A diagram needs the selection to be anything but
// an intersection, and an intersection needs a node whose diagram still exists. This also runs
// when the clipboard changes, so it reads the selection itself instead of relying on
// DiagramOutlineChange.
void TDiagramOutlineDlg::updatePasteAction() {
  QTreeWidgetItem* item = selectedNode();
  const bool hasItem = DiagramOfNode(item) != nullptr;
  const bool node = IntersectionOfNode(item) != nullptr;
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  const bool text = mime && mime->hasText();
  const bool diagramOnClipboard = mime && mime->hasFormat(kClipboardFormatDiagram);
  const bool intersectionOnClipboard = mime && mime->hasFormat(kClipboardFormatIntersection);
  PasteAction->setEnabled(text || (diagramOnClipboard && !node) || (intersectionOnClipboard && hasItem));
}

// Borrows actions of the main window by name and puts them before the separators kept for them. It
// runs each time the menu opens, so the test for actions already present keeps them from being
// inserted twice. A name the main window does not know is skipped.
void TDiagramOutlineDlg::DiagramOutlinePopup() {
  if (!NetworkViewHostInstalled()) return;
  auto find = [](const QString& name) { return NetworkViewHost().MainWindowAction(name); };
  const QList<QAction*> items = PopupMenu->actions();
  auto place = [&](const char* name, QAction* before) {
    QAction* a = find(QString::fromLatin1(name));
    if (a && !items.contains(a)) PopupMenu->insertAction(before, a);
  };
  place("ViewPlots", reportItemsBefore_);
  place("ViewTTandDReport", reportItemsBefore_);
  place("EditSplitDiagramAction", splitItemBefore_);
}

// ---------------------------------------------------------------------------
// Commands

void TDiagramOutlineDlg::afterStructureChange() {
  // The common ending of commands that change the structure. The flag and the signal come first,
  // then the outline's own rebuild. Outline is compared after the signal, because receivers run in
  // between. All item pointers the caller still holds are invalid afterwards.
  Doc().IntersectionLinksChanged = true;
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
  if (Outline == this) RebuildOutline(true);
}

void TDiagramOutlineDlg::arrangeNetworkAfterLinkEdit() {
  TNetworkView* view = TNetworkView::NetworkView;
  // There is nothing to arrange without an open network view or without diagrams, and a computed
  // layout is not wanted where GPS positions are available everywhere.
  if (!view || Diagrams().IsEmpty() || GPSPositionsAvailableEverywhere()) return;
  // The rebuild laid sub-networks apart, each widened on its own; the
  // extent is now the one rectangle around all of them.
  ArrangeSubNetworks(true);
  view->FitToView();
}

void TDiagramOutlineDlg::EditActionExecute() {
  TDiagramRoute* route = GetSelectedDiagram();
  if (!route) return;
  IntersectionLink* node = GetSelectedIntersect();
  TDiagramForm* window = outlineWindowOf(route);
  // Taken before ViewDiagram, which can change the window's state. Editing a diagram whose window
  // is hidden or minimised thus only brings the window up; the parameters open when it was already
  // visible or when there is no window.
  const bool wasVisible = window && window->isVisible() && !window->isMinimized();
  if (window)
    NetworkViewHost().ViewDiagram(*route, node, false);
  if (node) {
    if (DiagramFormServicesInstalled())
      DiagramFormServices().ShowIntersectionParameters(*route, *node);
    else
      ShowNotAvailable(QStringLiteral("The intersection editor"));
    // The tree follows the first intersection the diagram has selected once the editor has
    // returned, which need not be the one it was opened for.
    if (!route->SelectedIntersects.empty() && Outline == this)
      selectNode(GetNodeWithData(route->SelectedIntersects.front()));
  } else if (wasVisible || !window) {
    if (DiagramFormServicesInstalled())
      DiagramFormServices().ShowDiagramParameters(*route);
    else
      ShowNotAvailable(QStringLiteral("The diagram parameters dialog"));
  }
  if (Outline == this) DiagramOutlineChange();
}

void TDiagramOutlineDlg::AddActionExecute() {
  QTreeWidgetItem* item = selectedNode();
  // With nothing selected, or with a collapsed diagram that has intersections, the command adds a
  // diagram; otherwise it adds an intersection to the selected diagram.
  if (!item || (IsDiagramNode(item) && item->childCount() > 0 && !item->isExpanded())) {
    TDiagramRoute* route = AddArterialFrameLink(true, true, true);
    if (!route) return;
    RebuildOutline(true);
    if (QTreeWidgetItem* added = GetNodeWithData(route)) {
      added->setExpanded(true);
      selectNode(added);
    }
    Doc().IntersectionLinksChanged = true;
    // The network view is laid out afresh when it is opened again.
    if (TNetworkView::NetworkView) TNetworkView::NetworkView->close();
    DiagramOutlineChange();
    return;
  }
  TDiagramRoute* route = DiagramOfNode(item);
  if (!route) return;
  IntersectionLink* selected = IntersectionOfNode(item);
  // Positions count from 1. With the third intersection selected the new one becomes number 4;
  // with the diagram itself selected it becomes number 1.
  const int position = selected ? IntersectNumber(route, selected) + 1 : 1;
  const int count = NumberOfIntersects(route->FirstIntersect[0]);
  float distance = 0;
  // A distance is needed only between two existing intersections. With the third of five selected,
  // position 4 is not beyond the count of 5, so half the fourth one's distance is proposed, 200
  // for 400. At either end the distance stays 0. A position above 1 also means that selected is
  // not null.
  if (position > 1 && count >= position) {
    IntersectionLink* right = selected->NextIntersect[0];
    distance = right->IntersectionParameters->Static.IntersectionWide.Distance / 2;
    // The host may change the distance through the reference. A refusal leaves here before the
    // model has been touched.
    if (!DiagramOutlineHost().AskNewIntersectionDistance(selected, right, distance)) return;
  }
  IntersectionLink* node = AddOutlineIntersection(route, position, distance);
  if (!node) return;
  afterStructureChange();
  arrangeNetworkAfterLinkEdit();
  // The rebuild has replaced the items, so the new node is searched for by its address. Its parent
  // is opened so that the selection can be seen.
  if (QTreeWidgetItem* added = GetNodeWithData(node)) {
    if (added->parent()) added->parent()->setExpanded(true);
    selectNode(added);
  }
  DiagramOutlineChange();
}

void TDiagramOutlineDlg::DeleteActionExecute() {
  QTreeWidgetItem* item = selectedNode();
  TDiagramRoute* route = DiagramOfNode(item);
  if (!route) return;
  bool done = false;
  if (IntersectionLink* node = IntersectionOfNode(item))
    done = RemoveIntersectionLink(route, node, true);
  else
    done = RemoveArterialFrameLink(route, true);
  // A removal that did not take place leaves the tree as it is. The outline may also have closed
  // in the meantime, and its members must not be used then.
  if (!done || Outline != this) return;
  afterStructureChange();
}

void TDiagramOutlineDlg::CopyActionExecute() {
  TDiagramRoute* route = GetSelectedDiagram();
  if (!route) return;
  // The intersection is asked for first, because GetSelectedDiagram also returns a diagram when an
  // intersection is selected.
  if (IntersectionLink* node = GetSelectedIntersect())
    CopyIntersectionToClipboard(route, node);
  else
    CopyDiagramToClipboard(route);
  DiagramOutlineChange();
}

void TDiagramOutlineDlg::CutActionExecute() {
  // The copy has to come first, since deleting takes the object away. If the deletion does not go
  // through, the copy stays on the clipboard.
  CopyActionExecute();
  DeleteActionExecute();
}

void TDiagramOutlineDlg::PasteActionExecute() {
  // Either argument may be null, as a diagram or text can be pasted with nothing selected. The
  // outline is rebuilt whatever came of the paste.
  PasteFromClipboard(GetSelectedDiagram(), GetSelectedIntersect());
  if (Outline == this) afterStructureChange();
}

void TDiagramOutlineDlg::DuplicateActionExecute() {
  QTreeWidgetItem* item = selectedNode();
  // An intersection node is turned away here, although DiagramOfNode would find its diagram.
  TDiagramRoute* route = item && IsDiagramNode(item) ? DiagramOfNode(item) : nullptr;
  if (!route) {
    MessageDlg(QString::fromLatin1(kCannotDuplicateMessage), mtInformation, btn(mbOK) | btn(mbHelp),
               kDuplicateDiagramHelpContext);
    return;
  }
  // Yes links all duplicates, and the second question is then skipped with copyExternal left
  // false. After No it is asked only if the diagram has external links. An answer other than Yes
  // or No ends the command at either question, before anything has been duplicated.
  const int linkAll = MessageDlg(QString::fromLatin1(kLinkAllDuplicatesQuestion), mtConfirmation,
                                 mbYesNoCancel | btn(mbHelp), kDuplicateDiagramHelpContext);
  if (linkAll != mrYes && linkAll != mrNo) return;
  bool copyExternal = false;
  if (linkAll == mrNo && ArteryHasAnyExternalLinks(route)) {
    const int answer = MessageDlg(QString::fromLatin1(kCopyExternalLinksQuestion), mtConfirmation,
                                  mbYesNoCancel | btn(mbHelp), kDuplicateDiagramHelpContext);
    if (answer != mrYes && answer != mrNo) return;
    copyExternal = answer == mrYes;
  }
  TDiagramRoute* copy = DuplicateOutlineDiagram(route, linkAll == mrYes, copyExternal);
  if (!copy || Outline != this) return;
  afterStructureChange();
  if (QTreeWidgetItem* added = GetNodeWithData(copy)) {
    added->setExpanded(true);
    selectNode(added);
  }
  if (TNetworkView::NetworkView) TNetworkView::NetworkView->close();
  DiagramOutlineChange();
}

void TDiagramOutlineDlg::ViewDiagramActionExecute() {
  TDiagramRoute* route = GetSelectedDiagram();
  if (!route) return;
  // Every diagram holding an instance of the intersection comes forward too.
  NetworkViewHost().ViewDiagram(*route, GetSelectedIntersect(), true);
}

void TDiagramOutlineDlg::MoveUpActionExecute() {
  TDiagramRoute* route = GetSelectedDiagram();
  if (!route) return;
  if (IntersectionLink* node = GetSelectedIntersect()) {
    if (!node->NextIntersect[1]) return;
    // MoveIntersection is given the intersection that is to follow the moved one. In A B C D,
    // moving C up names B, its predecessor. Moving B down names D, the one after its successor,
    // and moving C down names null, which stands for the end of the chain.
    MoveIntersection(route, node, node->NextIntersect[1], true);
    // The moved intersection stays the diagram's selected one, so a repeated command goes on
    // moving the same one.
    route->SelectedIntersects = {node};
  } else {
    const int index = Diagrams().IndexOf(route);
    if (index <= 0) return;
    MoveDiagram(route, index - 1, true);
  }
  afterStructureChange();
}

void TDiagramOutlineDlg::MoveDownActionExecute() {
  TDiagramRoute* route = GetSelectedDiagram();
  if (!route) return;
  if (IntersectionLink* node = GetSelectedIntersect()) {
    IntersectionLink* next = node->NextIntersect[0];
    if (!next) return;
    MoveIntersection(route, node, next->NextIntersect[0], true);
    route->SelectedIntersects = {node};
  } else {
    const int index = Diagrams().IndexOf(route);
    if (index < 0 || index >= Diagrams().Count() - 1) return;
    MoveDiagram(route, index + 1, true);
  }
  afterStructureChange();
}

void TDiagramOutlineDlg::FindLinkActionExecute() { ShowLinksOf(GetSelectedIntersect()); }

void TDiagramOutlineDlg::DiagramOutlineEdited(QTreeWidgetItem* item, const QString& text) {
  TDiagramRoute* route = DiagramOfNode(item);
  if (!route) return;
  const int index = Diagrams().IndexOf(route);
  bool renamed = false;
  if (IntersectionLink* node = IntersectionOfNode(item)) {
    renamed = RenameOutlineIntersection(index, node, text);
    // The label is set from the model whether or not the rename succeeded, so a refused text
    // disappears from the tree. The link rows, the diagram and other listeners are updated only
    // after a real change.
    item->setText(0, OutlineIntersectionText(node));
    if (renamed) UpdateLinkRows(nullptr, node);
  } else {
    renamed = RenameOutlineDiagram(index, text);
    item->setText(0, OutlineDiagramText(route));
    if (renamed) UpdateLinkRows(route, nullptr);
  }
  if (!renamed) return;
  route->RedrawDiagram();
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::ListedByOutline);
}

// ---------------------------------------------------------------------------
// Dragging

bool TDiagramOutlineDlg::DropAccepted(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const {
  // Decides by the kinds of the two nodes: a diagram may go onto another diagram, an intersection
  // only onto a different intersection. It is asked while dragging, at the drop and once more
  // before the model changes, so all three follow the same rules.
  if (!dragged || !target || dragged == target) return false;
  if (IsDiagramNode(dragged)) return IsDiagramNode(target) && DiagramOfNode(dragged) != DiagramOfNode(target);
  if (IsDiagramNode(target)) return false;
  IntersectionLink* from = IntersectionOfNode(dragged);
  IntersectionLink* to = IntersectionOfNode(target);
  TDiagramRoute* fromRoute = DiagramOfNode(dragged);
  TDiagramRoute* toRoute = DiagramOfNode(target);
  if (!from || !to || from == to) return false;
  // Must run before the test for an existing link, which follows directly.
  MakeIntersectionLinks();
  // Two intersections not yet linked can be linked. For a pair already linked the drop is accepted
  // only if it can achieve more: joining the two arteries, or linking the bands of one direction.
  if (!IntersectsAreLinkedFast(from, to)) return true;
  return CanConcatenateArteries(from, to, fromRoute, toRoute) ||
         CanLinkBands(from, to, fromRoute, LTBandPrimaryRight, toRoute) ||
         CanLinkBands(from, to, fromRoute, LTBandPrimaryLeft, toRoute);
}

void TDiagramOutlineDlg::DiagramOutlineDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target) {
  if (!DropAccepted(dragged, target)) return;
  // The rebuild below frees the nodes.
  const bool linking = !IsDiagramNode(dragged);
  if (!linking) {
    // The dragged diagram takes the index the target has at this moment.
    MoveDiagram(DiagramOfNode(dragged), Diagrams().IndexOf(DiagramOfNode(target)), true);
  } else {
    // The target's diagram comes before the dragged one's here, the reverse of their order in the
    // tests of DropAccepted.
    LinkIntersections(IntersectionOfNode(dragged), IntersectionOfNode(target), DiagramOfNode(target),
                      DiagramOfNode(dragged));
  }
  if (Outline != this) return;
  afterStructureChange();
  if (linking) arrangeNetworkAfterLinkEdit();
}

// ---------------------------------------------------------------------------
// The links list

void TDiagramOutlineDlg::FreeIntersectionLinkArray() {
  // Rows and list items are emptied together, because an item is tied to its row only by its
  // position.
  LinkRows.clear();
  filling_ = true;
  LinksListView->clear();
  filling_ = false;
}

void TDiagramOutlineDlg::BuildIntersectionLinkArray() {
  FreeIntersectionLinkArray();
  // The :: picks the free function that collects the rows; without it the name would mean this
  // member. The rows are sorted before the list is filled, since item i has to show LinkRows[i].
  LinkRows = ::BuildIntersectionLinkArray();
  SortIntersectionLinkRows(LinkRows, LinksSortColumn, LinksSortAscending, ShowLinksIntersect);
  fillLinksList();
}

void TDiagramOutlineDlg::fillLinksList() {
  filling_ = true;
  LinksListView->setUpdatesEnabled(false);
  LinksListView->clear();
  for (size_t i = 0; i < LinkRows.size(); ++i) {
    auto* item = new QTreeWidgetItem(LinksListView);
    // The second column is left empty on purpose: UpdateLinkRows recognises a new item by that and
    // fills in its text.
    item->setText(0, QString::number(IntersectionLinkRowID(LinkRows[i])));
    item->setData(0, kLinkRowRole, int(i));
  }
  LinksListView->setUpdatesEnabled(true);
  filling_ = false;
  UpdateLinkRows(nullptr, nullptr);
}

void TDiagramOutlineDlg::UpdateLinkRows(TDiagramRoute* Route, IntersectionLink* Intersect) {
  for (int i = 0; i < LinksListView->topLevelItemCount() && size_t(i) < LinkRows.size(); ++i) {
    QTreeWidgetItem* item = LinksListView->topLevelItem(i);
    const TIntersectionLinkRow& row = LinkRows[size_t(i)];
    // The bracket depends on a row's neighbours in the list, so it is renewed for each row. The
    // text is set only for new rows and for those of the given diagram or intersection.
    item->setIcon(0, linkRowIcon(IntersectionLinkRowImage(LinkRows, size_t(i))));
    if (item->text(1).isEmpty() || (Route && row.Diagram == Route) || (Intersect && row.Intersection == Intersect)) {
      item->setText(0, QString::number(IntersectionLinkRowID(row)));
      item->setText(1, IntersectionLinkRowText(row));
    }
  }
  // New or changed names can alter the width the list needs, so a default tree width is fitted
  // again.
  if (treeWidthByDefault_ && Splitter->isVisible()) fitTreeToLinksList();
}

void TDiagramOutlineDlg::SortLinks(int column, bool ascending) {
  LinksSortColumn = column;
  LinksSortAscending = ascending;
  // The rows are sorted and the list filled from them anew. Letting the widget sort its items
  // would break the match between item and row number that the selection code relies on.
  SortIntersectionLinkRows(LinkRows, column, ascending, ShowLinksIntersect);
  fillLinksList();
}

void TDiagramOutlineDlg::SelectLinksOfIntersection() {
  IntersectionLink* node = GetSelectedIntersect();
  filling_ = true;
  LinksListView->clearSelection();
  // Marks the first row that shows the selected intersection and stops there; with no intersection
  // selected the loop does not run and the list stays unmarked.
  for (size_t i = 0; node && i < LinkRows.size(); ++i) {
    if (LinkRows[i].Intersection != node) continue;
    QTreeWidgetItem* item = LinksListView->topLevelItem(int(i));
    item->setSelected(true);
    size_t last = i;
    while (last + 1 < LinkRows.size() && LinkRows[last + 1].Group == LinkRows[i].Group) ++last;
    // The group reaches as far as neighbouring rows share its number: if rows 4 to 7 do and the
    // match is row 5, last is 7 and first is 4. Scrolling to the last and then to the first shows
    // as much of the group as fits, with its beginning in view.
    size_t first = i;
    while (first > 0 && LinkRows[first - 1].Group == LinkRows[i].Group) --first;
    LinksListView->scrollToItem(LinksListView->topLevelItem(int(last)));
    LinksListView->scrollToItem(LinksListView->topLevelItem(int(first)));
    break;
  }
  filling_ = false;
  // The signal handler returned early while filling_ was set, so the link actions are brought up
  // to date by hand now that it is false.
  linksSelectionChanged();
}

void TDiagramOutlineDlg::ShowLinksOf(IntersectionLink* Intersect) {
  if (LinkRows.empty() || !Intersect) return;
  // Remembered because later sorts and rebuilds pass it on. LinksSortColumn is not changed, so the
  // next rebuild returns to the column the user chose.
  ShowLinksIntersect = Intersect;
  SortIntersectionLinkRows(LinkRows, kLinkRowsShowIntersectColumn, true, Intersect);
  fillLinksList();
  LinksListView->clearSelection();
  // The intersection may have no row of its own. The first row then belongs to another one and
  // nothing is selected.
  if (LinkRows.front().Intersection == Intersect) {
    LinksListView->topLevelItem(0)->setSelected(true);
    LinksListView->scrollToItem(LinksListView->topLevelItem(0));
  }
}

// Returns copies in list order, so a caller can go on using them while the list is rebuilt. The
// diagrams and intersections they point to can still disappear, which is why several commands look
// the diagram up first.
std::vector<TIntersectionLinkRow> TDiagramOutlineDlg::SelectedLinkRows() const {
  std::vector<TIntersectionLinkRow> rows;
  for (int i = 0; i < LinksListView->topLevelItemCount() && size_t(i) < LinkRows.size(); ++i)
    if (LinksListView->topLevelItem(i)->isSelected()) rows.push_back(LinkRows[size_t(i)]);
  return rows;
}

void TDiagramOutlineDlg::linksSelectionChanged() {
  if (filling_) return;
  const bool any = !SelectedLinkRows().empty();
  for (QAction* a : {EditLinkedIntersectionAction, EditLinkedDiagramAction, ViewLinkedDiagramAction,
                     FindLinksToLinkAction, BreakLinkAction})
    a->setEnabled(any);
}

void TDiagramOutlineDlg::BreakLinkActionExecute() {
  const std::vector<TIntersectionLinkRow> rows = SelectedLinkRows();
  if (rows.empty()) return;
  if (MessageDlg(BreakLinkQuestionText(rows), mtConfirmation, mbYesNo | btn(mbHelp), kBreakLinkHelpContext) != mrYes)
    return;
  bool everything = false;
  // The call reports through everything whether the open network view has to be rebuilt as a
  // whole. The outline renews only its links list afterwards; the tree keeps its items.
  BreakIntersectionLinks(rows, everything);
  Doc().DocumentSaved = false;
  DiagramOutlineChange();
  Doc().IntersectionLinksChanged = true;
  BuildIntersectionLinkArray();
  if (everything && TNetworkView::NetworkView) TNetworkView::NetworkView->RebuildNetwork(true);
  emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::ListedByOutline);
  arrangeNetworkAfterLinkEdit();
}

void TDiagramOutlineDlg::EditLinkedIntersectionActionExecute() {
  const std::vector<TIntersectionLinkRow> rows = SelectedLinkRows();
  // The list may be older than the model, so the diagram is looked up before the row's pointers
  // are followed.
  if (rows.empty() || Diagrams().IndexOf(rows.front().Diagram) < 0) return;
  const TIntersectionLinkRow row = rows.front();
  row.Diagram->SelectedIntersects = {row.Intersection};
  // While this is set, DiagramOutlineChange does not mark rows in the links list, where the
  // command came from.
  changeFromLinksList_ = true;
  selectNode(GetNodeWithData(row.Intersection));
  DiagramOutlineChange();
  changeFromLinksList_ = false;
  // For a diagram without a window the command ends with the node selected in the tree.
  if (outlineWindowOf(row.Diagram)) {
    DiagramFormServices().ShowIntersectionParameters(*row.Diagram, *row.Intersection);
  }
}

void TDiagramOutlineDlg::EditLinkedDiagramActionExecute() {
  const std::vector<TIntersectionLinkRow> rows = SelectedLinkRows();
  if (rows.empty() || Diagrams().IndexOf(rows.front().Diagram) < 0) return;
  changeFromLinksList_ = true;
  selectNode(GetNodeWithData(rows.front().Diagram));
  DiagramOutlineChange();
  changeFromLinksList_ = false;
  if (DiagramFormServicesInstalled())
    DiagramFormServices().ShowDiagramParameters(*rows.front().Diagram);
  else
    ShowNotAvailable(QStringLiteral("The diagram parameters dialog"));
}

void TDiagramOutlineDlg::ViewLinkedDiagramActionExecute() {
  const std::vector<TIntersectionLinkRow> rows = SelectedLinkRows();
  // Goes through the rows backwards, so that the first selected one is viewed last and its diagram
  // ends up in front.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (Diagrams().IndexOf(it->Diagram) >= 0) NetworkViewHost().ViewDiagram(*it->Diagram, it->Intersection, true);
}

void TDiagramOutlineDlg::FindLinksToLinkActionExecute() {
  const std::vector<TIntersectionLinkRow> rows = SelectedLinkRows();
  if (!rows.empty()) ShowLinksOf(rows.front().Intersection);
}
