#pragma once
// The Edit menu's commands on the network: cut, copy and paste of
// intersections and diagrams through the clipboard, linking two selected
// intersections (or every instance sharing an ID number), splitting an
// artery at its selected intersection; and the Optimize menu's dialogs that
// shift the offsets or lock the timings of chosen intersections.
//
// The commands act on the focus diagram (the active view's) and its one
// selected intersection; linking takes its "To" instance from the selected
// intersection of another diagram.
#include <QObject>

class ActiveViews;
class QAction;
class QWidget;
class TDiagramRoute;
struct IntersectionLink;

class EditActions : public QObject {
  Q_OBJECT
 public:
  // views: the main window's views, whose focus diagram the commands act on.
  EditActions(QWidget* window, const ActiveViews& views);

  QAction* EditCutDiagram;
  QAction* EditCutIntersection;
  QAction* EditCopyDiagram;
  QAction* EditCopyIntersection;
  QAction* EditPaste;
  QAction* EditLinkIntersections;
  QAction* EditLinkCommonIDs;
  QAction* EditSplitDiagram;

  // The focus diagram's one selected intersection; nullptr when none or more.
  IntersectionLink* FocusIntersection() const;
  // The selected intersection of another diagram than route, for linking.
  IntersectionLink* OtherSelectedIntersection(TDiagramRoute* route, TDiagramRoute*& other) const;

 private:
  // The diagram the document commands act on (nullptr: none).
  TDiagramRoute* focusDiagram() const;

  const ActiveViews& views_;
};

// "&Shift All Offsets...": the shift dialog over the whole network.
void ShiftAllOffsetsCommand(QWidget* window);
// "Lock/Unlock Timings...": the timing-lock dialog over the whole network.
void LockTimingsCommand(QWidget* window);
