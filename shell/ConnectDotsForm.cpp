/*
 * Lets the user trace routes through dots grouped from the waypoint list and makes arterial
 * diagrams of them. One window at a time holds the dots, the routes as lists of dot indexes, and a
 * tree that mirrors them: route i is top-level item i and its entry k is child k, so every edit
 * changes both. The editing commands record undo operations, which call the same low-level edit
 * methods to go back. Files and pasted text end in DoConnectTheDots; for File Open, reading and
 * grouping come before the document is given up.
 */
#include "shell/NetworkViewHost.h"
#include "shell/ConnectDotsForm.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <set>

#include "documents/FileFormats.h"
#include "documents/UndoList.h"
#include "gps/WaypointList.h"
#include "model/DocumentContext.h"
#include "network/windows/NetworkView.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MainWindow.h"
#include "shell/VoDataModule.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/DotArteries.h"
#include "triplog/TripLogXmlImport.h"

namespace {

// Set at the end of the constructor and cleared as soon as the window closes, not when it is
// deleted. Qt deletes a window closed with WA_DeleteOnClose a little later, and until then it must
// no longer be found.
TConnectDotsForm* gConnectDotsForm = nullptr;

inline constexpr int kConnectDotsHelpContext = 288;

void pushUndo(std::unique_ptr<TUndoOperation> operation) {
  DocumentUndoList().Add(std::move(operation));
}

// ---------------------------------------------------------------------------
// Undo of route edits: each belongs to the window that made it (made while
// it is open) and finds its route there again; the window drops them when
// it closes.

class TUndoRouteOperation : public TUndoOperation {
 public:
  explicit TUndoRouteOperation(int route) : RouteNumber(route), Window(ConnectDotsForm()) {}
  // Finds the route again by its number and fills DotRoute and TreeNode; false when the window or
  // the route is gone. DotRoute points into the window's own list, so it holds only until the next
  // edit. Derived operations that need the route call this first.
  bool Execute() override {
    TConnectDotsForm* form = ownWindow();
    if (!form) return false;
    DotRoute = form->GetRoute(RouteNumber, &TreeNode);
    return DotRoute != nullptr;
  }
  const void* OwnerWindow() const override { return Window; }

 protected:
  // The stored pointer is only compared until it proves to be the open window, so a window already
  // deleted is not touched.
  TConnectDotsForm* ownWindow() const { return Window && ConnectDotsForm() == Window ? Window : nullptr; }
  int RouteNumber;
  TConnectDotsForm* const Window;
  const std::vector<int>* DotRoute = nullptr;
  QTreeWidgetItem* TreeNode = nullptr;
};

// The new route and its first dot are one step: AppendDotToRoute records only this operation for
// both, and position -1 takes the whole route out.
class TUndoCreateRoute : public TUndoRouteOperation {
 public:
  using TUndoRouteOperation::TUndoRouteOperation;
  bool Execute() override {
    if (!TUndoRouteOperation::Execute()) return false;
    ConnectDotsForm()->DeleteRouteOrDot(RouteNumber, -1);
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Create New Route"); }
};

class TUndoAddToRoute : public TUndoRouteOperation {
 public:
  // The position is the one AppendDotToRoute chose, 0 or the end, and not simply the last entry.
  TUndoAddToRoute(int route, int position) : TUndoRouteOperation(route), DotNumber(position) {}
  bool Execute() override {
    if (!TUndoRouteOperation::Execute()) return false;
    if (DotNumber < 0 || DotNumber >= int(DotRoute->size())) return false;
    TConnectDotsForm* form = ConnectDotsForm();
    // Read before the deletion, since DotRoute is the live list and the entry is gone afterwards.
    const int dot = (*DotRoute)[size_t(DotNumber)];
    form->DeleteRouteOrDot(RouteNumber, DotNumber);
    // The window's indexes are dot indexes: forget the dot taken out.
    if (form->DragFromDotIndex == dot) form->DragFromDotIndex = -1;
    if (form->SelectedDotIndex == dot) form->SelectedDotIndex = -1;
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Add Node to Route"); }

 private:
  int DotNumber;
};

class TUndoDeleteRoute : public TUndoRouteOperation {
 public:
  // Must be made while the route still exists: it copies the dots and captions that deleting
  // throws away.
  explicit TUndoDeleteRoute(int route) : TUndoRouteOperation(route) {
    QTreeWidgetItem* node = nullptr;
    if (TConnectDotsForm* form = ConnectDotsForm())
      if (const std::vector<int>* dots = form->GetRoute(route, &node)) {
        const TDotRoute saved = form->Routes()[size_t(route)];
        RouteName = saved.Caption;
        Dots = *dots;
        // The entries' captions too: a traced route names them after streets.
        NodeNames = saved.NodeCaptions;
      }
  }
  // Does not use the base lookup, because the route is not there. After deleting route 2 of three,
  // GetRoute(2) finds nothing, yet InsertRoute can put it back at 2.
  bool Execute() override {
    TConnectDotsForm* form = ownWindow();
    if (!form) return false;
    QTreeWidgetItem* node = form->InsertRoute(RouteNumber, Dots, NodeNames);
    // InsertRoute gives the route a default caption by its number, so the saved one has to be put
    // back.
    if (node && !RouteName.isEmpty()) node->setText(0, RouteName);
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Delete Route"); }

 private:
  QString RouteName;
  std::vector<int> Dots;
  QStringList NodeNames;
};

class TUndoDeleteRouteNode : public TUndoRouteOperation {
 public:
  TUndoDeleteRouteNode(int route, int node) : TUndoRouteOperation(route), NodeIndex(node) {
    QTreeWidgetItem* top = nullptr;
    if (TConnectDotsForm* form = ConnectDotsForm())
      if (const std::vector<int>* dots = form->GetRoute(route, &top); dots && node >= 0 && node < int(dots->size())) {
        // Stays -1 when the entry is not found, and Execute then refuses.
        DotNumber = (*dots)[size_t(node)];
        NodeName = top->child(node)->text(0);
      }
  }
  bool Execute() override {
    if (!TUndoRouteOperation::Execute() || DotNumber < 0) return false;
    ConnectDotsForm()->InsertDotIntoRoute(RouteNumber, NodeIndex, DotNumber, NodeName);
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Delete Node from Route"); }

 private:
  int NodeIndex;
  int DotNumber = -1;
  QString NodeName;
};

class TUndoMoveRouteNode : public TUndoRouteOperation {
 public:
  TUndoMoveRouteNode(int route, int node, int increment) : TUndoRouteOperation(route), NodeIndex(node) {
    // An entry out of range leaves DeltaIndex at 0, which makes undoing a step that changes
    // nothing and still succeeds.
    if (TConnectDotsForm* form = ConnectDotsForm())
      if (const std::vector<int>* dots = form->GetRoute(route); dots && node >= 0 && node < int(dots->size()))
        DeltaIndex = increment;
  }
  bool Execute() override {
    if (!TUndoRouteOperation::Execute()) return false;
    // Moving entry 2 down stores +1; undoing moves entry 3 by -1, which brings it to 2 again.
    if (DeltaIndex == 0) return true;
    // Back from where the move put it, one place the other way.
    return ConnectDotsForm()->MoveRouteNode(RouteNumber, NodeIndex + DeltaIndex, DeltaIndex > 0 ? -1 : 1);
  }
  QString GetMenuCaption() const override { return QStringLiteral("Move Node in Route"); }

 private:
  int NodeIndex;
  int DeltaIndex = 0;
};

}  // namespace

TConnectDotsForm* ConnectDotsForm() { return gConnectDotsForm; }

TConnectDotsForm::TConnectDotsForm(std::unique_ptr<TGroupedDots> grouped, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint), grouped_(std::move(grouped)) {
  setObjectName(QStringLiteral("ConnectDotsForm"));
  setWindowTitle(QString::fromLatin1(kConnectDotsCaption));
  // Closing also deletes the window, so a pointer to it must not be kept past close().
  setAttribute(Qt::WA_DeleteOnClose);
  setProperty("HelpContext", kConnectDotsHelpContext);  // for F1

  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName(QStringLiteral("InstructionsMemo"));
  memo->setReadOnly(true);
  memo->setPlainText(
      QStringLiteral("Click a node on the Network View to start a new artery or route.\n"
                     "Ctrl-Click nodes to extend the artery or route to those nodes.\n"
                     "When you've finished tracing all the arteries, click Create Arterial Diagrams."));
  QPalette yellow = memo->palette();
  yellow.setColor(QPalette::Base, QColor(255, 255, 192));
  memo->setPalette(yellow);
  memo->setMaximumHeight(72);

  RouteTreeView = new QTreeWidget(this);
  RouteTreeView->setObjectName(QStringLiteral("RouteTreeView"));
  RouteTreeView->setHeaderHidden(true);
  RouteTreeView->setContextMenuPolicy(Qt::ActionsContextMenu);

  EditDelete1 = new QAction(QStringLiteral("&Delete"), this);
  EditDelete1->setObjectName(QStringLiteral("EditDelete1"));
  EditDelete1->setStatusTip(QStringLiteral("Erases the selected artery or node"));
  EditDelete1->setToolTip(QStringLiteral("Delete"));
  EditDelete1->setShortcut(QKeySequence(Qt::Key_Delete));
  MoveUpAction = new QAction(QStringLiteral("Move &Up"), this);
  MoveUpAction->setObjectName(QStringLiteral("MoveUpAction"));
  MoveUpAction->setToolTip(QStringLiteral("Move the selected node up in the list"));
  MoveUpAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  MoveDownAction = new QAction(QStringLiteral("Move D&own"), this);
  MoveDownAction->setObjectName(QStringLiteral("MoveDownAction"));
  MoveDownAction->setToolTip(QStringLiteral("Move the selected node down in the list"));
  MoveDownAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  CreateArteriesAction = new QAction(QStringLiteral("Create Arterial Diagrams"), this);
  CreateArteriesAction->setObjectName(QStringLiteral("CreateArteriesAction"));
  CreateArteriesAction->setToolTip(QStringLiteral("Create arterial timings diagrams using the defined routes"));
  CreateArteriesAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  for (QAction* a : {EditDelete1, MoveUpAction, MoveDownAction}) {
    // Delete and the Ctrl+arrow keys work only while the tree or a child of it has the focus. The
    // action that creates the diagrams is added to the window itself, so its key works anywhere in
    // it.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    RouteTreeView->addAction(a);
  }
  CreateArteriesAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  addAction(CreateArteriesAction);

  AutoTraceRoutesBtn = new QPushButton(QStringLiteral("Automatically Trace Routes"), this);
  AutoTraceRoutesBtn->setObjectName(QStringLiteral("AutoTraceRoutesBtn"));
  AutoTraceRoutesBtn->setToolTip(
      QStringLiteral("Use the Street A and Street B names to automatically trace likely routes through the set of "
                     "dots."));
  AutoTraceRoutesBtn->setEnabled(false);
  CreateArteriesBtn = new QPushButton(CreateArteriesAction->text(), this);
  CreateArteriesBtn->setObjectName(QStringLiteral("CreateArteriesBtn"));
  CreateArteriesBtn->setToolTip(CreateArteriesAction->toolTip());
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {AutoTraceRoutesBtn, CreateArteriesBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(memo);
  layout->addWidget(RouteTreeView, 1);
  layout->addLayout(buttons);
  resize(520, 380);

  connect(EditDelete1, &QAction::triggered, this, &TConnectDotsForm::EditDeleteExecute);
  connect(MoveUpAction, &QAction::triggered, this, &TConnectDotsForm::MoveUpExecute);
  connect(MoveDownAction, &QAction::triggered, this, &TConnectDotsForm::MoveDownExecute);
  connect(CreateArteriesAction, &QAction::triggered, this, &TConnectDotsForm::CreateArteriesActionExecute);
  connect(CreateArteriesBtn, &QPushButton::clicked, CreateArteriesAction, &QAction::trigger);
  connect(AutoTraceRoutesBtn, &QPushButton::clicked, this, &TConnectDotsForm::AutoTraceRoutesBtnClick);
  connect(CancelBtn, &QPushButton::clicked, this, &QWidget::close);
  connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kConnectDotsHelpContext); });
  // Also fires while items are being removed, in the middle of an edit. updateActions reads
  // routes_ by the tree's index, so the edit methods must not leave the tree with more routes than
  // the list at that moment.
  connect(RouteTreeView, &QTreeWidget::currentItemChanged, this, [this] {
    updateActions();
    repaintNetworkView();
  });

  // Only the dots are moved out. grouped_ stays alive for its waypoints, which
  // CreateArteriesActionExecute hands on with the dots.
  ConnectableDots = std::move(grouped_->Dots);
  // Tracing works from street names, so the button is enabled when the grouping has a separator
  // index or at least one dot names a street.
  bool named = grouped_->SeparatorIndex >= 0;
  for (const auto& dot : ConnectableDots)
    named = named || !dot->GetStreetAName().isEmpty() || !dot->GetStreetBName().isEmpty();
  AutoTraceRoutesBtn->setEnabled(named);
  gConnectDotsForm = this;
  updateActions();
}

// Repeats the clean-up of closeEvent for a window destroyed without being closed, as when its
// owner is deleted. The comparison keeps a late deletion from clearing the pointer to a newer
// window.
TConnectDotsForm::~TConnectDotsForm() {
  if (gConnectDotsForm == this) gConnectDotsForm = nullptr;
  DocumentUndoList().RemoveOperationsOfWindow(this);
}

void TConnectDotsForm::closeEvent(QCloseEvent* event) {
  // Cleared before the network view is rebuilt below, so that anything asking for the window
  // during the rebuild gets null.
  if (gConnectDotsForm == this) gConnectDotsForm = nullptr;
  DocumentUndoList().RemoveOperationsOfWindow(this);
  QWidget::closeEvent(event);
  if (TNetworkView* view = TNetworkView::NetworkView) view->RebuildNetwork(true);
}

// ---------------------------------------------------------------------------
// Routes and the tree

int TConnectDotsForm::GetRouteCount() const { return int(routes_.size()); }

// The pointer leads into routes_ and is no longer valid once a route is inserted or removed. For
// an index out of range both the result and the node are null.
const std::vector<int>* TConnectDotsForm::GetRoute(int index, QTreeWidgetItem** node) const {
  if (node) *node = nullptr;
  if (index < 0 || index >= GetRouteCount()) return nullptr;
  if (node) *node = RouteTreeView->topLevelItem(index);
  return &routes_[size_t(index)];
}

QString TConnectDotsForm::GetDefaultNodeName(int dot, int intIndex) const {
  return ::GetDefaultNodeName(*ConnectableDots[size_t(dot)], intIndex);
}

// Records no undo, as do the other three edit methods below: the undo operations call them too,
// and the commands do the recording. The index is clamped, so a number past the end appends.
// Entries without a caption in the list get the default name, counted from 1.
QTreeWidgetItem* TConnectDotsForm::InsertRoute(int index, const std::vector<int>& route, const QStringList& captions) {
  index = std::clamp(index, 0, GetRouteCount());
  auto* top = new QTreeWidgetItem(QStringList{QString::asprintf(kDefaultRouteCaptionFormat, index + 1)});
  for (int k = 0; k < int(route.size()); ++k)
    top->addChild(new QTreeWidgetItem(
        QStringList{k < captions.size() ? captions[k] : GetDefaultNodeName(route[size_t(k)], k + 1)}));
  // Tree item and dot list go in at the same index; everything else relies on this pairing.
  RouteTreeView->insertTopLevelItem(index, top);
  routes_.insert(routes_.begin() + index, route);
  top->setExpanded(true);
  updateActions();
  repaintNetworkView();
  return top;
}

// A negative position removes the whole route, otherwise one entry. A route left without entries
// stays in the list.
void TConnectDotsForm::DeleteRouteOrDot(int index, int position) {
  QTreeWidgetItem* top = nullptr;
  if (!GetRoute(index, &top)) return;
  std::vector<int>& route = routes_[size_t(index)];
  if (position < 0) {
    // The tree item goes before the list entry. Removing the current item can make another one
    // current while the row is still there, and updateActions then looks it up in routes_. With
    // two routes, deleting the first can select the second at index 1, so the list must still have
    // two entries.
    delete RouteTreeView->takeTopLevelItem(index);
    routes_.erase(routes_.begin() + index);
  } else if (position < int(route.size())) {
    route.erase(route.begin() + position);
    delete top->takeChild(position);
  }
  updateActions();
  repaintNetworkView();
}

void TConnectDotsForm::InsertDotIntoRoute(int index, int position, int dot, const QString& caption) {
  QTreeWidgetItem* top = nullptr;
  if (!GetRoute(index, &top)) return;
  std::vector<int>& route = routes_[size_t(index)];
  // Clamped like the route index, so a position past the end appends.
  position = std::clamp(position, 0, int(route.size()));
  route.insert(route.begin() + position, dot);
  auto* entry = new QTreeWidgetItem(QStringList{caption.isEmpty() ? GetDefaultNodeName(dot, position + 1) : caption});
  top->insertChild(position, entry);
  top->setExpanded(true);
  // The new entry becomes current, so the route stays selected and the next dot appended goes to
  // the same one.
  RouteTreeView->setCurrentItem(entry);
  updateActions();
  repaintNetworkView();
}

// Meant for a step of 1 or -1: the list swaps two entries while the tree takes one out and puts it
// in again, and the two agree only for neighbours. With dots 5, 7, 9, moving position 1 by 1 gives
// 5, 9, 7 in both. False, with nothing changed, when either place is outside the route.
bool TConnectDotsForm::MoveRouteNode(int index, int position, int step) {
  QTreeWidgetItem* top = nullptr;
  if (!GetRoute(index, &top)) return false;
  std::vector<int>& route = routes_[size_t(index)];
  const int target = position + step;
  if (position < 0 || position >= int(route.size()) || target < 0 || target >= int(route.size())) return false;
  std::swap(route[size_t(position)], route[size_t(target)]);
  QTreeWidgetItem* moved = top->takeChild(position);
  top->insertChild(target, moved);
  RouteTreeView->setCurrentItem(moved);
  updateActions();
  repaintNetworkView();
  return true;
}

// A copy put together from both halves: dot indexes from routes_, captions from the tree, the only
// place that keeps them.
std::vector<TDotRoute> TConnectDotsForm::Routes() const {
  std::vector<TDotRoute> routes;
  for (int i = 0; i < GetRouteCount(); ++i) {
    const QTreeWidgetItem* top = RouteTreeView->topLevelItem(i);
    TDotRoute r;
    r.Caption = top->text(0);
    r.NodeList = routes_[size_t(i)];
    for (int k = 0; k < top->childCount(); ++k) r.NodeCaptions << top->child(k)->text(0);
    routes.push_back(std::move(r));
  }
  return routes;
}

// Turns the current tree item into route and entry numbers. Position -1 means the route's own
// line; false means that nothing is current, and then the outputs keep their values.
bool TConnectDotsForm::selection(int& route, int& position) const {
  const QTreeWidgetItem* item = RouteTreeView->currentItem();
  if (!item) return false;
  if (const QTreeWidgetItem* parent = item->parent()) {
    route = RouteTreeView->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(parent));
    position = parent->indexOfChild(const_cast<QTreeWidgetItem*>(item));
  } else {
    route = RouteTreeView->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
    position = -1;
  }
  return route >= 0;
}

bool TConnectDotsForm::IsRouteSelected(int index) const {
  int route = -1, position = -1;
  return selection(route, position) && route == index;
}

bool TConnectDotsForm::IsNodeSelected() const {
  int route = -1, position = -1;
  return selection(route, position) && position >= 0;
}

void TConnectDotsForm::updateActions() {
  int route = -1, position = -1;
  const bool selected = selection(route, position);
  // In a route of three, entry 0 cannot move up and entry 2 cannot move down. On the route's own
  // line the position is -1, which disables both moves.
  const int length = selected ? int(routes_[size_t(route)].size()) : 0;
  EditDelete1->setEnabled(selected);
  MoveUpAction->setEnabled(selected && position > 0);
  MoveDownAction->setEnabled(selected && position >= 0 && position < length - 1);
  CreateArteriesAction->setEnabled(RouteTreeView->topLevelItemCount() > 0);
  CreateArteriesBtn->setEnabled(CreateArteriesAction->isEnabled());
}

void TConnectDotsForm::repaintNetworkView() const {
  if (TNetworkView::NetworkView)
    if (QWidget* box = TNetworkView::NetworkView->PaintBox()) box->update();
}

// ---------------------------------------------------------------------------
// What the network view draws

void TConnectDotsForm::DotPosition(int dot, double& latitude, double& longitude) const {
  // Here and in the dot methods below the index is not checked; the caller must keep it from 0 to
  // the number of dots less one.
  ConnectableDots[size_t(dot)]->GetAverageGeographicPosition(latitude, longitude);
}

float TConnectDotsForm::DotRadiusFeet(int dot) const { return ConnectableDots[size_t(dot)]->GetRadiusFeet(); }

int TConnectDotsForm::DotNodeID(int dot) const { return ConnectableDots[size_t(dot)]->GetNodeID(); }

QPoint TConnectDotsForm::DotPixel(int dot) const { return ConnectableDots[size_t(dot)]->DotPoint; }

int TConnectDotsForm::DotPixelRadius(int dot) const { return ConnectableDots[size_t(dot)]->DotRadius; }

// Stores where the dot was drawn and how large, in the dot itself; DotPixel and DotPixelRadius
// return these values.
void TConnectDotsForm::SetDotPixel(int dot, QPoint p, int radius) {
  ConnectableDots[size_t(dot)]->DotPoint = p;
  ConnectableDots[size_t(dot)]->DotRadius = radius;
}

// A copy, unlike GetRoute, so the caller may keep it while the routes are edited; empty for an
// unknown route.
std::vector<int> TConnectDotsForm::RouteDots(int route) const {
  const std::vector<int>* dots = GetRoute(route);
  return dots ? *dots : std::vector<int>{};
}

// ---------------------------------------------------------------------------
// Editing

void TConnectDotsForm::AppendDotToRoute(bool IsNewRoute) {
  // The dot to add is the selected one; without a valid selection nothing happens.
  if (SelectedDotIndex < 0 || SelectedDotIndex >= int(ConnectableDots.size())) return;
  int index = -1, position = -1;
  // The very first dot starts a route even when the caller asked to extend one.
  const bool newRoute = IsNewRoute || GetRouteCount() == 0;
  if (newRoute) {
    index = GetRouteCount();
    InsertRoute(index, {});
  } else {
    // Extending needs a selected route; its own line or any of its entries will do.
    if (!selection(index, position)) return;
    const std::vector<int>& route = routes_[size_t(index)];
    const bool dragFromFirst = DraggingConnector && !route.empty() && route.front() == DragFromDotIndex;
    // A dot that is already the tail is not added again, which keeps repeated clicks from doubling
    // it. A drag that began at the route's first dot is let through.
    if (!dragFromFirst && !route.empty() && route.back() == SelectedDotIndex) return;
  }
  const std::vector<int>& route = routes_[size_t(index)];
  int at = int(route.size());
  // With two or more dots, the new one joins the nearer end: 300 from the first and 500 from the
  // last puts it in front. A tie goes to the tail, and a route of one dot is extended at the end.
  if (route.size() > 1) {
    const TConnectableDot& dot = *ConnectableDots[size_t(SelectedDotIndex)];
    if (DotDistance(dot, *ConnectableDots[size_t(route.front())]) <
        DotDistance(dot, *ConnectableDots[size_t(route.back())]))
      at = 0;
  }
  InsertDotIntoRoute(index, at, SelectedDotIndex, {});
  // Recorded with the position actually used. A new route needs no second operation for its dot,
  // since undoing the creation removes both.
  if (newRoute)
    pushUndo(std::make_unique<TUndoCreateRoute>(index));
  else
    pushUndo(std::make_unique<TUndoAddToRoute>(index, at));
}

// The dot from which the selected route would go on: the last one, or the first while a connector
// is being dragged from it. -1 when no route is selected or it is empty.
int TConnectDotsForm::GetSelectedTailDotIndex() const {
  int index = -1, position = -1;
  if (!selection(index, position)) return -1;
  const std::vector<int>& route = routes_[size_t(index)];
  if (route.empty()) return -1;
  if (DraggingConnector && route.front() == DragFromDotIndex) return route.front();
  return route.back();
}

// Leaves both texts as they came in unless the pointer is very close to the selected dot, and sets
// the header only when the dot has a hint.
void TConnectDotsForm::GetSelectedDotHint(QString& HintHeader, QString& HintText) const {
  if (SelectedDotIndex < 0 || SelectedDotIndex >= int(ConnectableDots.size()) || !VeryCloseToSelectedDotPoint) return;
  HintText = ConnectableDots[size_t(SelectedDotIndex)]->GetNodeHint();
  if (!HintText.isEmpty()) HintHeader = QString::fromLatin1(kConnectableNodeHintHeader);
}

void TConnectDotsForm::EditDeleteExecute() {
  int index = -1, position = -1;
  if (!selection(index, position)) return;
  // The undo operation is made before the deletion because its constructor copies what is about to
  // go.
  if (position < 0)
    pushUndo(std::make_unique<TUndoDeleteRoute>(index));
  else
    pushUndo(std::make_unique<TUndoDeleteRouteNode>(index, position));
  DeleteRouteOrDot(index, position);
  // Both are dot indexes the next click or drag would start from, so they are dropped together
  // with the deleted part.
  DragFromDotIndex = SelectedDotIndex = -1;
}

void TConnectDotsForm::MoveUpExecute() {
  int index = -1, position = -1;
  // The same limits as in MoveRouteNode, tested before recording, so no undo operation is left for
  // a move that did not happen.
  if (!selection(index, position) || position <= 0) return;
  pushUndo(std::make_unique<TUndoMoveRouteNode>(index, position, -1));
  MoveRouteNode(index, position, -1);
}

void TConnectDotsForm::MoveDownExecute() {
  int index = -1, position = -1;
  // Refuses the last entry: in a route of three, position 2 would move to 3, which is outside.
  if (!selection(index, position) || position < 0 || position + 1 >= int(routes_[size_t(index)].size())) return;
  pushUndo(std::make_unique<TUndoMoveRouteNode>(index, position, 1));
  MoveRouteNode(index, position, 1);
}

void TConnectDotsForm::AutoTraceRoutesBtnClick() {
  // Tracing again must not add the same streets twice (each would become
  // a second artery); a route the user already has, either way round, stays single.
  std::set<std::vector<int>> present(routes_.begin(), routes_.end());
  for (const TDotRoute& route : AutoTraceRoutes(ConnectableDots)) {
    // A street traced as 3, 5, 8 is passed over when 8, 5, 3 is already there.
    const std::vector<int> reversed(route.NodeList.rbegin(), route.NodeList.rend());
    if (present.count(route.NodeList) || present.count(reversed)) continue;
    // Added at the end, so the numbers of the existing routes, which undo operations hold, do not
    // shift.
    QTreeWidgetItem* top = InsertRoute(GetRouteCount(), route.NodeList, route.NodeCaptions);
    top->setText(0, route.Caption);
    // Noted at once, so that two equal routes within one tracing give a single entry.
    present.insert(route.NodeList);
  }
  repaintNetworkView();
}

void TConnectDotsForm::CreateArteriesActionExecute() {
  if (GetRouteCount() == 0) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Empties the document's whole undo list, not only the route edits of this window, before the
  // diagrams are made.
  DocumentUndoList().Clear();
  // Routes() brings the captions as they stand in the tree, so renamed and traced routes keep
  // their names.
  const std::vector<TDiagramRoute*> arteries =
      CreateArteriesFromDotRoutes(grouped_->Waypoints, ConnectableDots, Routes());
  if (!arteries.empty())
    if (auto* main = qobject_cast<TCorvantaMainForm*>(MainWindowWidget())) main->DefaultDesktopDocking(0, false);
  QApplication::restoreOverrideCursor();
  // Closes the window whether or not a diagram was made; the close also rebuilds the network view.
  close();
}

// ---------------------------------------------------------------------------
// Opening

namespace {

// Grouping's progress: nothing for the first moments, then a modal box with
// Cancel that keeps the program answering.
class GroupingProgressBox : public IDotGroupingProgress {
 public:
  GroupingProgressBox() { clock_.start(); }
  ~GroupingProgressBox() override {
    // The wait cursor is set only together with the box, so it is taken back only if there was a
    // box. Cursor overrides are stacked, and one restore too many would remove somebody else's.
    if (box_) QGuiApplication::restoreOverrideCursor();
    delete box_;
  }
  GroupingProgressBox(const GroupingProgressBox&) = delete;
  GroupingProgressBox& operator=(const GroupingProgressBox&) = delete;

  // False tells the grouping to stop. Until the delay has passed it only looks at the clock, so a
  // short grouping shows no box; after that it updates the box at most once per time slice.
  bool Step(int done, int total) override {
    if (cancelled_) return false;
    if (!box_) {
      if (clock_.elapsed() < TConnectDotsForm::ProgressDelayMs) return true;
      // The upper end is at least 1, because a range from 0 to 0 would turn the bar into a busy
      // indicator.
      box_ = new QProgressDialog(QStringLiteral("Grouping %1 positions into dots...").arg(total),
                                 QStringLiteral("Cancel"), 0, std::max(total, 1), MainWindowWidget());
      box_->setObjectName(QStringLiteral("ConnectDotsProgress"));
      box_->setWindowTitle(QString::fromLatin1(kConnectDotsCaption));
      box_->setWindowModality(Qt::ApplicationModal);
      // Without these two lines the box would hide and reset itself on reaching the total, while
      // this object still uses it.
      box_->setAutoClose(false);
      box_->setAutoReset(false);
      // The delay has been waited out above, so Qt's own waiting time is switched off.
      box_->setMinimumDuration(0);
      box_->show();
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (slice_.isValid() && slice_.elapsed() < kSliceMs) {
      return true;
    }
    slice_.start();
    box_->setValue(std::min(done, total));
    // Delivers a click on Cancel, so the box can only be asked afterwards. Other events run here
    // too, which is why the state is checked again after the grouping.
    QApplication::processEvents();
    cancelled_ = box_->wasCanceled();
    return !cancelled_;
  }

 private:
  // The box answers a few dozen times a second; more would slow the work.
  static constexpr qint64 kSliceMs = 30;
  // The grouping reads the document's trip logs while the box lets the
  // event loop run.
  TDocumentJobScope working_;
  QElapsedTimer clock_;
  QElapsedTimer slice_;
  QProgressDialog* box_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace

// The callers take a null result as nothing to connect, as after a cancelled grouping.
std::unique_ptr<TGroupedDots> TConnectDotsForm::GroupWaypointList() {
  GroupingProgressBox progress;
  return GroupDots(WaypointArray(), &progress);
}

bool TConnectDotsForm::DoConnectTheDots() {
  // Tested before the grouping, so that no time goes into dots that an open window would refuse.
  if (gConnectDotsForm || WaypointArray().empty()) return false;
  return DoConnectTheDots(GroupWaypointList());
}

bool TConnectDotsForm::DoConnectTheDots(std::unique_ptr<TGroupedDots> grouped) {
  // Tested again although the other overload has done so: the grouping runs the event loop, and
  // CoordinateFileOpening comes here directly with dots grouped earlier.
  if (gConnectDotsForm || !grouped || grouped->Dots.empty()) return false;
  QWidget* main = MainWindowWidget();
  auto* form = new TConnectDotsForm(std::move(grouped), main);
  if (form->ConnectableDots.size() == 2) {
    form->AutoTraceRoutesBtnClick();
    form->CreateArteriesActionExecute();
  } else {
    form->show();
  }
  // From here on form is not used: in the branch for two dots it may already be closed and waiting
  // to be deleted.
  if (auto* mainForm = qobject_cast<TCorvantaMainForm*>(main)) mainForm->ViewNetworkClick();
  if (TNetworkView* view = TNetworkView::NetworkView) {
    view->FitToView();
    if (QWidget* box = view->PaintBox()) box->update();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Reading coordinates

namespace {

void warn(const QString& text) { MessageDlg(text, mtWarning, btn(mbOK)); }

// A reader's refusal (damaged XML) is shown, and counts as nothing read.
template <class F>
bool guardedRead(F&& read) {
  // Catches std::exception and what derives from it; any other exception passes through to the
  // caller.
  try {
    return read();
  } catch (const std::exception& e) {
    warn(QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace

// Only fills the waypoint list and opens no window, so CanBecomeDocument can call it before the
// document is given up.
bool TConnectDotsForm::ReadCoordinatesTextFileOnly(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    warn(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
    return false;
  }
  // The pair stands first in the pattern, so "a\r\nb" gives two lines and not three with an empty
  // one between.
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  return guardedRead([&] { return ReadCoordinatesStringList(lines, fileName); });
}

bool TConnectDotsForm::ReadCoordinatesTextFile(const QString& fileName) {
  QFile probe(fileName);
  // Opened only to see whether it can be: a file that cannot stops here, before waypoints already
  // in the list would be connected in its place.
  if (!probe.open(QIODevice::ReadOnly)) {
    warn(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, probe.errorString()));
    return false;
  }
  probe.close();
  ReadCoordinatesTextFileOnly(fileName);
  return DoConnectTheDots();
}

bool TConnectDotsForm::ReadCoordinatesString(const QString& text) {
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
  if (!guardedRead([&] { return ReadCoordinatesStringList(lines, QString()); })) return false;
  // KML or GPX text without a waypoint (a trip log's track, say) is told
  // rather than passed over in silence.
  if (WaypointArray().empty() && !gConnectDotsForm && IsCoordinateXmlText(lines)) {
    // The buffer reads straight from these bytes, so they must be declared before it and outlive
    // it.
    QByteArray bytes = text.toUtf8();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Stays empty when the reading below throws; the warning is then given without anything found.
    TXmlTripLogImport held;
    try {
      held = ReadTripLogsFromXml(buffer, 1);
    } catch (const std::exception&) {
      // The waypoint reading took it; what it holds stays untold.
    }
    warn(NoDotsInXmlWarning(QStringLiteral("The text"), held));
    return false;
  }
  return DoConnectTheDots();
}

bool TConnectDotsForm::ReadCoordinatesShapeFile(const QString& fileName) {
  // Connects only after a successful read; a refused or damaged file ends here.
  return guardedRead([&] { return ::ReadCoordinatesShapeFile(fileName); }) && DoConnectTheDots();
}

namespace {

// File Open of the coordinate kinds: the points are read and grouped into
// dots before the open document is cleared, so a file that cannot be read,
// or an import dialog or grouping the user cancels, leaves it; the read
// then connects them.
class CoordinateFileOpening : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int) const override {
    return kind == CoordFile || kind == KmlFile || kind == GpxFile || kind == CsvFile || kind == TsvFile ||
           kind == ShapeFile;
  }
  bool CanBecomeDocument(const QString& fileName) override {
    // Whatever an earlier attempt left is dropped first, so a failed one cannot hand old dots to
    // the next ReadFile.
    readName_.clear();
    grouped_.reset();
    // Only the name is known here, so the suffix decides between the two readers; ReadFile goes by
    // the requested kind.
    const bool read = isShapeFile(fileName) ? guardedRead([&] { return ::ReadCoordinatesShapeFile(fileName); })
                                            : TConnectDotsForm::ReadCoordinatesTextFileOnly(fileName);
    if (!read || WaypointArray().empty()) return false;
    // With a window open nothing is connected: no dots to group.
    if (!ConnectDotsForm() && !(grouped_ = TConnectDotsForm::GroupWaypointList())) return false;
    // Set last, as the sign that everything before it succeeded; ReadFile compares it with the
    // name it is given.
    readName_ = fileName;
    return true;
  }
  bool ReadFile(const FileReadRequest& request) override {
    const bool readBefore = readName_ == request.FileName;
    // Good for one read only: opening the same file again reads it anew, since the dots are handed
    // over below.
    readName_.clear();
    // If a window was already open, grouped_ is null and this returns false, with the new points
    // left in the waypoint list.
    if (readBefore) return TConnectDotsForm::DoConnectTheDots(std::move(grouped_));
    return request.Kind == ShapeFile ? TConnectDotsForm::ReadCoordinatesShapeFile(request.FileName)
                                     : TConnectDotsForm::ReadCoordinatesTextFile(request.FileName);
  }

 private:
  // Compared without regard to case, so "ROADS.SHP" counts as well; the index file "shx" is taken
  // like the shape file itself.
  static bool isShapeFile(const QString& fileName) {
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.compare(QLatin1String("shp"), Qt::CaseInsensitive) == 0 ||
           suffix.compare(QLatin1String("shx"), Qt::CaseInsensitive) == 0;
  }
  QString readName_;
  std::unique_ptr<TGroupedDots> grouped_;
};

}  // namespace

// Both objects are static because they are handed out by reference and by pointer and must outlast
// this call.
void InstallConnectDots() {
  static CoordinateFileOpening opening;
  FileFormats().Register(opening);
  static TShellConnectDotsViewHost view;
  SetConnectDotsViewHost(&view);
}
