#pragma once
// The "Arterial Outline": a dock widget showing the network as a tree (one
// root per diagram, one child per intersection) beside the list of linked
// intersections. From the tree the user adds, deletes, duplicates, renames,
// copies, cuts, pastes and reorders diagrams and intersections, opens their
// windows and editors, and links two intersections by dragging one onto the
// other; from the list he finds and breaks links. Every change is undoable.
// There is at most one outline; others keep it current through
// RebuildOutline, UpdateItemName and DeleteItem.
#include <QDockWidget>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "documents/ViewInterfaces.h"
#include "network/IntersectionLinkRows.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class TDiagramOutlineDlg;

// What the outline needs of the main window: one interface the shell
// installs at start-up. Until then the null object answers as stated.
class IDiagramOutlineHost {
 public:
  virtual ~IDiagramOutlineHost() = default;
  // The main window's bookkeeping of views. Null: nothing.
  virtual void Registered(TDiagramOutlineDlg& outline);
  virtual void Unregistered(TDiagramOutlineDlg& outline);
  // Asks for the distance of a new intersection after left, before right
  // (feet); false when cancelled. Null: the middle of the gap (distance as
  // given, true).
  virtual bool AskNewIntersectionDistance(IntersectionLink* left, IntersectionLink* right, float& distance);
};
IDiagramOutlineHost& DiagramOutlineHost();
// nullptr puts the null object back.
void SetDiagramOutlineHost(IDiagramOutlineHost* host);
bool DiagramOutlineHostInstalled();

// The tree: drags stay inside it and end in the outline's drop rules. A
// click that takes the focus from the network view arrives while the view
// deactivates; the tree ignores it (no selection, drag or menu).
class TOutlineTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit TOutlineTree(TDiagramOutlineDlg& outline, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  TDiagramOutlineDlg& outline_;
};

// The identifier of the outline's stored position (its one extra value is
// the tree's width).
inline constexpr const char* kOutlineViewIdent = "OutlineView";

class TDiagramOutlineDlg : public QDockWidget, public IActiveView {
  Q_OBJECT
 public:
  // The outline, nullptr while it does not exist.
  static TDiagramOutlineDlg* Outline;
  // Brings the outline to the front, or creates it (visible when asked).
  static TDiagramOutlineDlg* ShowOutlineDlg(bool PromptlyVisible, QWidget* owner);

  explicit TDiagramOutlineDlg(QWidget* owner);
  ~TDiagramOutlineDlg() override;

  // IActiveView
  TViewKind ViewKind() const override { return TViewKind::Outline; }
  bool IsViewVisible() const override { return isVisible(); }
  TDiagramRoute* ViewDiagram() const override { return GetSelectedDiagram(); }
  IntersectionLink* SelectedIntersection() const override { return GetSelectedIntersect(); }

  // Rebuilds the tree and the links list, keeping the expanded diagrams
  // (when asked) and the selected item.
  void RebuildOutline(bool PreserveNodeExpansions);
  // Refreshes the text of the node carrying ItemData (a diagram or an
  // intersection) and the list rows naming it.
  void UpdateItemName(const void* ItemData);
  // Removes the node carrying ItemData; the links list is rebuilt.
  void DeleteItem(const void* ItemData);
  // The selected diagram (or the diagram of the selected intersection).
  TDiagramRoute* GetSelectedDiagram() const;
  IntersectionLink* GetSelectedIntersect() const;
  QTreeWidgetItem* GetNodeWithData(const void* Data) const;
  // An intersection clicked in another view: its node becomes the selection,
  // its diagram expanded to show it.
  void SelectIntersectionNode(const IntersectionLink* Node);
  // The document is going away: forget every node and row.
  void ClearOutline();

  // Selection rules and hints. The main window's intersection commands
  // follow the outline's selection only when the user changed it there
  // (a rebuild after a model change leaves the active view's commands alone).
  void DiagramOutlineChange(bool FromUser = true);

  // Commands of the tree.
  void EditActionExecute();
  void AddActionExecute();
  void DeleteActionExecute();
  void CutActionExecute();
  void CopyActionExecute();
  void PasteActionExecute();
  void DuplicateActionExecute();
  void ViewDiagramActionExecute();
  void MoveUpActionExecute();
  void MoveDownActionExecute();
  void FindLinkActionExecute();
  // The tree's pop-up menu, brought up to date: the main window's trip-log
  // plot and travel time report commands follow "View Diagram", its split
  // command follows "Collapse All", each enabled for the outline's selection.
  void DiagramOutlinePopup();
  // Renaming in the tree: the new text of the node carrying data.
  void DiagramOutlineEdited(QTreeWidgetItem* item, const QString& text);

  // Dragging: a diagram onto another diagram moves it; an intersection onto
  // another one links them.
  bool DropAccepted(QTreeWidgetItem* dragged, QTreeWidgetItem* target) const;
  void DiagramOutlineDragDrop(QTreeWidgetItem* dragged, QTreeWidgetItem* target);

  // The links list.
  void BuildIntersectionLinkArray();
  void FreeIntersectionLinkArray();
  void UpdateLinkRows(TDiagramRoute* Route, IntersectionLink* Intersect);
  void SelectLinksOfIntersection();
  void ShowLinksOf(IntersectionLink* Intersect);
  void SortLinks(int column, bool ascending);
  // Rows selected in the list, in list order.
  std::vector<TIntersectionLinkRow> SelectedLinkRows() const;
  void BreakLinkActionExecute();
  void EditLinkedIntersectionActionExecute();
  void EditLinkedDiagramActionExecute();
  void ViewLinkedDiagramActionExecute();
  void FindLinksToLinkActionExecute();

  static bool IsDiagramNode(const QTreeWidgetItem* item);
  static TDiagramRoute* DiagramOfNode(const QTreeWidgetItem* item);
  static IntersectionLink* IntersectionOfNode(const QTreeWidgetItem* item);

  QToolBar* ToolBar = nullptr;
  TOutlineTree* DiagramOutline = nullptr;
  QSplitter* Splitter = nullptr;
  QWidget* LinksPanel = nullptr;
  QTreeWidget* LinksListView = nullptr;
  QMenu* PopupMenu = nullptr;

  QAction* EditAction = nullptr;
  QAction* AddAction = nullptr;
  QAction* DeleteAction = nullptr;
  QAction* EditCutAction = nullptr;
  QAction* CopyAction = nullptr;
  QAction* PasteAction = nullptr;
  QAction* DuplicateAction = nullptr;
  QAction* ExpandAction = nullptr;
  QAction* CollapseAction = nullptr;
  QAction* ViewDiagramAction = nullptr;
  QAction* MoveUpAction = nullptr;
  QAction* MoveDownAction = nullptr;
  QAction* FindLinkAction = nullptr;
  QAction* HelpAction = nullptr;
  QAction* EditLinkedIntersectionAction = nullptr;
  QAction* EditLinkedDiagramAction = nullptr;
  QAction* ViewLinkedDiagramAction = nullptr;
  QAction* FindLinksToLinkAction = nullptr;
  QAction* BreakLinkAction = nullptr;
  QAction* LinksHelpAction = nullptr;

  std::vector<TIntersectionLinkRow> LinkRows;
  IntersectionLink* ShowLinksIntersect = nullptr;
  // The tree's width set when the window became too narrow for it; 0: none.
  int ConstrainedDiagramOutlineWidth = 0;
  // The tree's width, also before the window is first laid out.
  int DiagramOutlineWidth() const;
  void SetDiagramOutlineWidth(int width);
  // Keeps the links list visible when the window narrows and gives the tree
  // its share back when it widens again.
  void FormResize();
  int LinksSortColumn = kLinkRowsIdColumn;
  bool LinksSortAscending = true;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The Paste command follows the clipboard and the selected node.
  void updatePasteAction();

 private:
  QTreeWidgetItem* addDiagramNode(TDiagramRoute* route);
  QTreeWidgetItem* addIntersectionNode(QTreeWidgetItem* parent, int index, IntersectionLink* node);
  void fillLinksList();
  void linksSelectionChanged();
  void afterStructureChange();
  // After an edit of links or of an artery's intersections: the open network
  // view was rebuilt; unless every intersection has geographic coordinates
  // its extent is taken again over all sub-networks as they now lie.
  void arrangeNetworkAfterLinkEdit();
  QTreeWidgetItem* selectedNode() const;
  void selectNode(QTreeWidgetItem* item);

  QAction* reportItemsBefore_ = nullptr;  // the main window's report commands go before it
  QAction* splitItemBefore_ = nullptr;    // and its split command before this one
  QTimer changeTimer_;
  int pendingTreeWidth_ = 0;  // applied when the tree is first laid out
  // While the user has given the tree no width (none stored, none set, the
  // splitter not dragged), the links list gets the width its intersections'
  // names need and the tree the rest, at most its default width.
  bool treeWidthByDefault_ = false;
  int defaultTreeWidth_ = 0;
  void fitTreeToLinksList();
  int linksListNeed() const;
  bool changeFromLinksList_ = false;
  bool filling_ = false;
};
