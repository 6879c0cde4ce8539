/*
 * Fills a check tree from the current timing plan's exclusion bits, keeps linked instances in step
 * while the user toggles it, and writes the checks back as bits before the descendant's action
 * runs. The first showing calls FormShow; each later toggle passes through
 * networkCheckTreeViewToggled and spreadCheck, and ends by refreshing the diagram checks and the
 * buttons. Code that sets checks itself holds doingNestedToggle_, because Qt reports those changes
 * through the same signal as a click. The nodes and both maps hold plain pointers to diagrams and
 * intersections, so a tree is valid only while those objects live.
 */
#include "network/windows/SelIntersectsForm.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "diagram/windows/DiagramForm.h"
#include "diagram/windows/LeftHandDriveForms.h"
#include "diagram/windows/WindowPositions.h"
#include "documents/UndoList.h"
#include "documents/UndoOperations.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

// What a tree node stands for; the root has neither.
constexpr int kDiagramRole = Qt::UserRole;
constexpr int kIntersectionRole = Qt::UserRole + 1;

// Null for a node that carries no diagram pointer: an unset role gives an empty QVariant, which
// converts to nullptr. The toggle handler uses this, and its twin below, to tell the kinds of node
// apart.
TDiagramRoute* diagramOf(const QTreeWidgetItem* item) {
  return static_cast<TDiagramRoute*>(item->data(0, kDiagramRole).value<void*>());
}
IntersectionLink* intersectionOf(const QTreeWidgetItem* item) {
  return static_cast<IntersectionLink*>(item->data(0, kIntersectionRole).value<void*>());
}

// Visits per diagram, along the chain of index 0. The next pointer is read after the visit, so
// visit must leave the chain as it is.
template <class Visit>
void forEachSelectableIntersection(Visit&& visit) {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) visit(route, n);
  }
}

// Auto-tristate stays off: with it Qt would set the children of a clicked diagram and derive the
// parent's state by itself, bypassing the spread along the rings.
QTreeWidgetItem* newSelectionNode(QTreeWidgetItem* parent, const QString& text) {
  auto* item = new QTreeWidgetItem(parent, {text});
  item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsAutoTristate);
  item->setCheckState(0, Qt::Unchecked);
  return item;
}

}  // namespace

// Builds the controls but leaves the tree empty. Filling needs GetSelectionExclusionFlag, which is
// pure virtual and can't reach the descendant while this constructor runs.
TSelIntersectsForm::TSelIntersectsForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("SelIntersectsForm"));
  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  layout->addLayout(body);

  auto* treeColumn = new QVBoxLayout;
  NetworkTreeLabel = new QLabel(QStringLiteral("&Change the Offsets at these Intersections"), this);
  NetworkTreeLabel->setObjectName(QStringLiteral("NetworkTreeLabel"));
  NetworkCheckTreeView = new QTreeWidget(this);
  NetworkCheckTreeView->setObjectName(QStringLiteral("NetworkCheckTreeView"));
  NetworkCheckTreeView->setHeaderHidden(true);
  // Names are shown whole; a scroll bar takes over when they are wider.
  NetworkCheckTreeView->header()->setStretchLastSection(false);
  // -1 measures all rows, so a long name further down counts towards the column width too.
  NetworkCheckTreeView->header()->setResizeContentsPrecision(-1);
  NetworkCheckTreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  NetworkCheckTreeView->setMinimumSize(280, 260);
  NetworkTreeLabel->setBuddy(NetworkCheckTreeView);
  treeColumn->addWidget(NetworkTreeLabel);
  treeColumn->addWidget(NetworkCheckTreeView, 1);
  body->addLayout(treeColumn, 1);
  SidePanel = new QVBoxLayout;
  body->addLayout(SidePanel);

  layout->addLayout(DialogButtonRow(
      this, {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn, "OKBtn"},
             {QStringLiteral("Cancel"), TDialogButtonRole::Reject, &CancelBtn, "CancelBtn"},
             {QStringLiteral("&Apply"), TDialogButtonRole::Action, &ApplyBtn, "ApplyBtn", [this] { ApplyBtnClick(); }},
             {QStringLiteral("&Help"), TDialogButtonRole::Help, &HelpBtn, "HelpBtn",
              [this] { ShowHelpContext(HelpContext); }}}));
  // Nothing is checked in an empty tree; FormShow enables the buttons through UpdateButtons.
  OKBtn->setEnabled(false);
  ApplyBtn->setEnabled(false);
  if (DataModuleServices().ShowHints()) ApplyBtn->setToolTip(QStringLiteral("Apply the Changes Now"));

  connect(NetworkCheckTreeView, &QTreeWidget::itemChanged, this, &TSelIntersectsForm::networkCheckTreeViewToggled);
  AdjustFormForLeftHandDriveIfNeeded(this);
  WindowPositions().Restore(*this, QString::fromLatin1(kSelIntersectsFormIdent));
}

// Fills before the base class handles the event, and only once, so hiding and showing the dialog
// again keeps the user's checks.
void TSelIntersectsForm::showEvent(QShowEvent* event) {
  if (!filled_) FormShow();
  QDialog::showEvent(event);
}

void TSelIntersectsForm::FormShow() {
  filled_ = true;
  // Filling checks items; none of it is a user's toggle.
  doingNestedToggle_ = true;
  // Clearing the tree deletes its items, so the maps that point to them must be emptied along with
  // it.
  NetworkCheckTreeView->clear();
  intersectionItems_.clear();
  diagramItems_.clear();
  const TIntersectionExclusionFlags flag = GetSelectionExclusionFlag();

  QTreeWidgetItem* root = newSelectionNode(nullptr, QStringLiteral("Network"));
  NetworkCheckTreeView->addTopLevelItem(root);
  const bool single = Diagrams().Count() == 1;
  root->setExpanded(true);
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    QTreeWidgetItem* dgm = newSelectionNode(root, route->GetCaption());
    dgm->setData(0, kDiagramRole, QVariant::fromValue(static_cast<void*>(route)));
    diagramItems_[route] = dgm;
    // Starts true, so a diagram without intersections shows checked.
    bool all = true;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      QTreeWidgetItem* item = newSelectionNode(dgm, n->IntersectionParameters->NameOfIntAndID());
      item->setData(0, kIntersectionRole, QVariant::fromValue(static_cast<void*>(n)));
      intersectionItems_[n] = item;
      const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
      // A set bit means left out. With flag 2 the mask is 4: flags of 5 leave the box clear, flags
      // of 1 check it. An intersection without a current plan stays unchecked.
      const bool chosen = plan && !(plan->IntersectionWide.ExclusionFlags & (1u << flag));
      item->setCheckState(0, chosen ? Qt::Checked : Qt::Unchecked);
      all = all && chosen;
    }
    dgm->setCheckState(0, all ? Qt::Checked : Qt::Unchecked);
    auto* window = dynamic_cast<TDiagramForm*>(route->DiagramForm());
    // A lone diagram is opened whatever was stored; among several, one without a window is opened
    // too.
    dgm->setExpanded(single || !(window && window->ShiftOffsetCollapsed));
  }
  root->setCheckState(0, Qt::Checked);
  NetworkCheckTreeView->scrollToItem(root);
  doingNestedToggle_ = false;
  UpdateButtons();
}

// Qt has already changed the clicked item when this runs, so its state is simply read and carried
// to the linked instances. Toggling a diagram does this for each of its intersections.
void TSelIntersectsForm::networkCheckTreeViewToggled(QTreeWidgetItem* item, int column) {
  if (doingNestedToggle_ || column != 0 || !item) return;
  TDiagramRoute* route = diagramOf(item);
  IntersectionLink* node = intersectionOf(item);
  if (!route && !node) return;
  doingNestedToggle_ = true;
  // Marks left from an earlier toggle would make spreadCheck skip rings, so all instances are
  // cleared first.
  forEachSelectableIntersection([](TDiagramRoute*, IntersectionLink* n) { n->LinkSet = 0; });
  const Qt::CheckState state = item->checkState(0);
  const uint8_t rings = GetSelectionLinkTensionSet();
  // The link pointers are current for every spread below.
  MakeIntersectionLinks();
  if (node) {
    // The start is marked for all rings in advance; spreadCheck marks only what it reaches and
    // would otherwise enter the start again when a ring leads back to it.
    node->LinkSet = rings;
    spreadCheck(node, state);
  } else {
    // The marks are kept from one intersection to the next: the state is the same for all, so what
    // one spread reached needs no second walk.
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      n->LinkSet = rings;
      spreadCheck(n, state);
    }
  }
  updateDiagramChecks();
  doingNestedToggle_ = false;
  UpdateButtons();
}

// LinkSet marks the rings already walked from each instance, so every ring
// is walked once whatever path reaches it.
void TSelIntersectsForm::spreadCheck(IntersectionLink* node, Qt::CheckState state) {
  // An instance without a node is passed over here, but the spread still goes on through it.
  if (QTreeWidgetItem* item = ItemOf(node)) item->setCheckState(0, state);
  const uint8_t rings = GetSelectionLinkTensionSet();
  // Limits the walk along a ring that neither ends in null nor leads back to node, which would
  // otherwise loop forever.
  const int bound = TotalIntersectionCount();
  for (int r = 0; r < kLinkTensionCount; ++r) {
    if (!(rings & (1u << r))) continue;
    IntersectionLink* other = node->NextLinkedIntPtr[r];
    for (int steps = 0; other && other != node && steps < bound; ++steps) {
      if (!(other->LinkSet & (1u << r))) {
        other->LinkSet |= uint8_t(1u << r);
        // The recursion makes the spread transitive: if A shares one ring with B and B another
        // with C, checking A checks C as well.
        spreadCheck(other, state);
      }
      other = other->NextLinkedIntPtr[r];
    }
  }
}

// A diagram shows checked while all its intersections are.
void TSelIntersectsForm::updateDiagramChecks() {
  // Runs over all diagrams, since a spread can reach others than the clicked one. Callers hold
  // doingNestedToggle_, or each change here would count as a click.
  for (auto& [route, dgm] : diagramItems_) {
    bool all = true;
    for (int i = 0; i < dgm->childCount(); ++i) all = all && dgm->child(i)->checkState(0) == Qt::Checked;
    dgm->setCheckState(0, all ? Qt::Checked : Qt::Unchecked);
  }
}

// Looks at intersections alone; the root and an empty diagram can show checked with nothing
// chosen.
bool TSelIntersectsForm::AnyIntersectionChecked() const {
  for (const auto& [node, item] : intersectionItems_)
    if (item->checkState(0) == Qt::Checked) return true;
  return false;
}

void TSelIntersectsForm::UpdateButtons() {
  const bool any = AnyIntersectionChecked();
  OKBtn->setEnabled(any);
  ApplyBtn->setEnabled(any);
}

QTreeWidgetItem* TSelIntersectsForm::ItemOf(const IntersectionLink* node) const {
  auto it = intersectionItems_.find(node);
  return it == intersectionItems_.end() ? nullptr : it->second;
}

QTreeWidgetItem* TSelIntersectsForm::DiagramItemOf(const TDiagramRoute* route) const {
  auto it = diagramItems_.find(route);
  return it == diagramItems_.end() ? nullptr : it->second;
}

// Stores the choice in the plan first, because the action works on the written flags, and adjusts
// the undo step last, because the action creates it.
void TSelIntersectsForm::ApplyBtnClick() {
  const std::vector<TIntersectTimingPlanRecord> before = CurrentPlanRecords();
  const TIntersectionExclusionFlags flag = GetSelectionExclusionFlag();
  QTreeWidgetItem* root = NetworkCheckTreeView->topLevelItem(0);
  for (int d = 0; root && d < root->childCount(); ++d) {
    QTreeWidgetItem* dgm = root->child(d);
    if (auto* window = dynamic_cast<TDiagramForm*>(diagramOf(dgm)->DiagramForm()))
      window->ShiftOffsetCollapsed = !dgm->isExpanded();
    for (int i = 0; i < dgm->childCount(); ++i) {
      TIntersectTimingPlanRecord* plan = CurrentPlanOf(intersectionOf(dgm->child(i)));
      if (!plan) continue;
      uint8_t& flags = plan->IntersectionWide.ExclusionFlags;
      const uint8_t was = flags;
      if (dgm->child(i)->checkState(0) == Qt::Checked)
        flags &= uint8_t(~(1u << flag));
      else
        flags |= uint8_t(1u << flag);
      // Applying an unchanged choice leaves the document's saved state alone; the action may still
      // change it.
      if (flags != was) Doc().DocumentSaved = false;
    }
  }
  // A step the action pushed that keeps a snapshot of the current plan
  // receives the records as they were before Apply wrote the flags, so that
  // one undo puts back the selection too.
  TUndoOperation* newest = DocumentUndoList().GetLastOperation();
  OnApplyClick();
  // A different last operation shows that the action pushed a step. One that is no plan snapshot
  // is left as it is.
  TUndoOperation* pushed = DocumentUndoList().GetLastOperation();
  if (pushed && pushed != newest)
    if (auto* snapshot = dynamic_cast<TCurrentPlanSnapshot*>(pushed)) snapshot->KeepCurrentPlanRecords(before);
}

// Returning before QDialog::done keeps the dialog open. Cancel skips the writing but takes nothing
// back that an earlier Apply wrote.
void TSelIntersectsForm::done(int result) {
  if (result != QDialog::Rejected) {
    // Taking the focus away makes a spin box in the side panel accept text still being typed.
    OKBtn->setFocus();
    if (!AnyIntersectionChecked()) return;
    ApplyBtnClick();
  }
  WindowPositions().Save(*this, QString::fromLatin1(kSelIntersectsFormIdent));
  QDialog::done(result);
}
