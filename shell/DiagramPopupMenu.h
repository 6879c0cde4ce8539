#pragma once
// The diagram windows' pop-up menu: the selected intersections' cycle
// length, offset reference point, left-turn phase sequences, band actions
// and queue lane groups in the current timing plan, and the diagram's type
// and flow display, with the main window's commands that act on the clicked
// diagram. Every change pushes its undo operation first, then edits the
// model, then redraws.
//
// A click on a family's parent item is reachable only through its shortcut
// (menus deliver no click on a sub-menu's title): the shortcuts are actions
// of their own on the main window that step the value, shown beside the
// sub-menu titles. Ctrl+F and Ctrl+R step the band action on time-space and
// time-location diagrams and the queue lane group on platoon-progression
// diagrams, each through one action; Ctrl+T is the main window's "Toggle
// Diagram Type" command, which steps the type the same way.
#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>

#include "appbase/IntersectionRecords.h"
#include "diagram/windows/TripLogMenu.h"

class QAction;
class QMenu;
class TCorvantaMainForm;
class TDiagramForm;
class TDiagramRoute;
class TUndoOperation;
struct IntersectionLink;

class TDiagramPopupMenu : public QObject {
  Q_OBJECT
 public:
  explicit TDiagramPopupMenu(TCorvantaMainForm& form);
  ~TDiagramPopupMenu() override;

  QMenu* Menu = nullptr;
  QAction* ViewCrossingArtery = nullptr;
  // "Create &Annotation": a new annotation at the point of the right click.
  QAction* CreateAnnotation = nullptr;
  QAction* FlipDiagramOrientation = nullptr;
  // "Trip &Log": the main window's trip-log commands on the selected trip log.
  QMenu* TripLogMenu = nullptr;
  QMenu* TripLogCopyMenu = nullptr;
  QMenu* TypeMenu = nullptr;
  QAction* TypeItems[3] = {};
  QMenu* FlowMenu[2] = {};
  QAction* FlowItems[2][4] = {};
  QMenu* PhaseMenu[2] = {};  // [0] "&Phase Sequence" (approach 0), [1] "Si&de-Street Phase " (approach 2)
  QAction* PhaseItems[2][4] = {};
  QMenu* CycleMenu = nullptr;
  QAction* CycleItems[13] = {};
  QMenu* OffsetMenu = nullptr;
  QAction* OffsetItems[18] = {};
  QMenu* BandMenu[2] = {};
  QAction* BandItems[2][8] = {};
  QMenu* QueueMenu[2] = {};
  QAction* QueueItems[2][4] = {};
  // The parent items' shortcuts (main-window actions).
  QAction* PhaseSequenceKey = nullptr;       // Ctrl+P
  QAction* SideStreetPhaseKey = nullptr;     // Ctrl+D
  QAction* CycleLengthKey = nullptr;         // Ctrl+L
  QAction* OffsetReferenceKey = nullptr;     // Ctrl+E
  QAction* ForwardBandOrQueueKey = nullptr;  // Ctrl+F
  QAction* ReverseBandOrQueueKey = nullptr;  // Ctrl+R
  // A parent click steps the value (set at creation).
  bool EnableAutoSubMenuClicks = true;

  // Prepares the menu for window and shows it at screenPoint (not modal).
  void Popup(TDiagramForm& window, QPoint screenPoint);
  // Enables, checks and captions the items for the active diagram.
  void DiagramPopupMenuPopup();
  // The queue and other captions in the wording of the drive rule.
  void ApplyDriveRuleWording(bool leftHandDrive);
  // Caption of a queue item of direction k (for the downstream question).
  QString QueueItemCaption(int k, int index) const;

  // Handlers; tag < 0 is a click on the parent item.
  void CycleLengthClick(int tag);
  void OffsetReferenceClick(int tag);
  void PhaseSeqClick(int menu, int tag);
  void BandActionClick(int k, int tag);
  void QueueClick(int k, int tag);
  void ShowFlowClick(int k, int tag);
  void TypeOfDiagramClick(int tag);
  void IntersectingArteryClick();

 private:
  struct EditTarget;
  bool editTarget(EditTarget& t, bool needSelection) const;
  void beginEdit(EditTarget& t);
  void endEdit(EditTarget& t, bool restoreIntersectionState);
  void push(std::unique_ptr<TUndoOperation> op);
  void enablePhaseSeqPopupMenu(int menu, TDiagramRoute& route, IntersectionLink& first);
  void retranslate();

  TCorvantaMainForm& form_;
  bool leftHandDrive_ = false;
};

// Gives the pop-up the drive-rule wording of the loaded preferences; the
// downstream question reads its queue captions (TShellNetworkRepairHost).
void InstallDiagramPopupMenu(TDiagramPopupMenu& menu);
