#pragma once
// The bases the undo operations share: an operation on one diagram, on one
// intersection of it, on several of its intersections, and on the
// intersections of every diagram that a subclass selects. Each keeps
// positions (1-based diagram and intersection numbers) and resolves them
// again when it executes, since operations are undone strictly newest first.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "documents/UndoList.h"

class TDiagramRoute;
struct IntersectionLink;

// What the operations ask of the windows: one interface the shell installs
// at start-up. The null object means "no such window", and the step is
// skipped.
class IUndoOperationServices {
 public:
  virtual ~IUndoOperationServices() = default;
  // The arterial outline is shown on top again and made the active view
  // (after a change made while it was the active view).
  virtual void ShowOutlineOnTop();
  // Whether the arterial outline is the main window's active view.
  virtual bool OutlineIsActiveView();
  // The main window's docking layout, and the windows of the diagrams at
  // indexes put back where they stood in it: an undo that brings back a
  // diagram's window puts it where it stood.
  virtual QString DockLayout();
  virtual void RestoreDiagramWindowPlaces(const QString& layout, const std::vector<int>& indexes);
  // The network view, closed by the change being undone (a new diagram
  // closes it), opens again at its place in the layout when it had one.
  virtual void ReopenNetworkView(const QString& layout);
  // The diagram the commands act on (the one a save records as the focus),
  // -1 for none; and making the diagram at that index that one again.
  virtual int FocusDiagram();
  virtual void RestoreFocusDiagram(int index);
};
IUndoOperationServices& UndoOperationServices();
// nullptr puts the null object back.
void SetUndoOperationServices(IUndoOperationServices* services);
bool UndoOperationServicesInstalled();

// An operation on one diagram.
class TUndoDiagramOperation : public TUndoOperation {
 public:
  // Bound to no diagram (DiagramNumber 0) when DgmRteIndex is negative.
  explicit TUndoDiagramOperation(int DgmRteIndex);
  // Finds the diagram again; true when it exists. A found diagram is redrawn;
  // an existing one has its page layout marked for recomputation.
  bool Execute() override;
  // Says that the diagram's scales were put back
  // (DiagramChange::Scaling): its window refits or rebuilds its picture.
  void RefreshScaling();

  int32_t DiagramNumber = 0;  // index + 1; 0 = none
  TDiagramRoute* Diagram = nullptr;
};

// An operation on one intersection of a diagram.
class TUndoIntersectionOperation : public TUndoDiagramOperation {
 public:
  TUndoIntersectionOperation(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;

  int32_t IntersectionNumber = 0;  // 1-based along the artery
  IntersectionLink* Intersect = nullptr;
};

// An operation on several intersections of a diagram: the window's
// selection without the instances linked to a selected one, as the caller
// takes it.
class TUndoMultiIntersectionOperation : public TUndoDiagramOperation {
 public:
  TUndoMultiIntersectionOperation(int DgmRteIndex, const std::vector<IntersectionLink*>& Ints);
  // True when the diagram exists and at least one saved position still names
  // an intersection; Intersects holds those found, in saved order.
  bool Execute() override;

  std::vector<int32_t> IntersectionNumbers;
  std::vector<IntersectionLink*> Intersects;
};

// An operation over the intersections of all diagrams that IncludeThisIntersect
// picks. Subclasses call SelectIntersections at the end of their constructor
// (the picking is virtual).
class TUndoSelectedIntersectOperation : public TUndoOperation {
 public:
  // Restores every saved intersection in order; once one restore fails the
  // remaining ones are only redrawn. True with no diagrams.
  bool Execute() override;

  virtual bool IncludeThisIntersect(TDiagramRoute* ArtFrame, IntersectionLink* Intersect) = 0;
  // Saves one intersection; the base appends its key.
  virtual void SaveSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute* ArtFrame,
                                     IntersectionLink* Intersect);
  virtual bool UndoSelectedIntersect(IntersectLinkRecord IntersectLink, TDiagramRoute* ArtFrame,
                                     IntersectionLink* Intersect) = 0;

  // NArtery = diagram number, NIntersect = intersection number.
  std::vector<IntersectLinkRecord> SavedSelectedIntersections;

 protected:
  void SelectIntersections();
};

// The intersections without a network position, by diagram and position
// (counted as if except were not there). A network view rebuilt while an
// undo runs lays every unplaced intersection out into its record; Restore,
// called after the rebuild, gives them back unplaced.
class TUnplacedIntersections {
 public:
  explicit TUnplacedIntersections(const IntersectionLink* except = nullptr);
  void Restore() const;

 private:
  struct Kept {
    int32_t DiagramNumber;
    int32_t IntersectionNumber;
    float YNtwrk;
  };
  std::vector<Kept> kept_;
};

// What a change of the list of diagrams (a diagram added, deleted or moved)
// moves in the rest of the document: every intersection's network position
// (the view lays the network out again from another first artery, another
// order of sub-networks, another geographic reference), the background
// map's place, every diagram's scales (kept in step across diagrams),
// where the windows are docked and which diagram has the focus. Taken before the change; put back by its
// undo once the diagrams are as they were.
class TDocumentPlaces {
 public:
  TDocumentPlaces();
  // The network view, rebuilt by the undo, shows the positions put back;
  // with ReopenNetworkView, opened again first when the change closed it.
  void Restore(bool ReopenNetworkView = false) const;

 private:
  struct Scales {
    float HScale;
    float FirstDistance;
    bool HasFirst;
    std::vector<float> VScales;
  };
  std::vector<std::pair<float, float>> positions_;  // XNtwrk, YNtwrk, whole-network order
  float mapX_ = 0, mapY_ = 0;
  std::vector<Scales> scales_;  // by diagram
  QString dockLayout_;
  int focus_ = -1;  // the focus diagram's index
  // With no focus diagram: the outline was the active view (its selection
  // naming none), and is made that again.
  bool outlineActive_ = false;
};

// Walks every intersection of every diagram in list order, each artery from
// its first intersection: the order in which whole-network snapshots are
// saved and matched again.
void ForEachDocumentIntersection(const std::function<void(TDiagramRoute*, IntersectionLink*)>& visit);

// Every intersection's record of the current plan, in the order of
// ForEachDocumentIntersection (a node without parameters gives a blank one).
std::vector<TIntersectTimingPlanRecord> CurrentPlanRecords();

// A snapshot of every intersection's current-plan record, taken by a dialog
// before it changed anything on the way to the operation (the selection
// flags it writes first): the operation puts its own records back, then the
// snapshot restores the rest exactly.
class TCurrentPlanSnapshot {
 public:
  virtual ~TCurrentPlanSnapshot() = default;
  void KeepCurrentPlanRecords(std::vector<TIntersectTimingPlanRecord> Records);

 protected:
  // Nothing when no snapshot was given or the intersections no longer
  // number the same as when it was taken.
  void RestoreCurrentPlanRecords() const;

 private:
  std::vector<TIntersectTimingPlanRecord> records_;
  int plan_ = -1;
};
