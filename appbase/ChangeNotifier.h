#pragma once
// The notices that something changed. A library that changes a thing says so
// here; the windows that show it connect to the signal they need (with
// themselves as the context object, so a closed window is disconnected). A
// notice asks nothing and expects no answer: a caller that needs an answer or
// an action from a higher library uses a service interface instead.
//
// Each signal names the thing that changed and carries what about it changed;
// a null pointer means "every one of them" (every diagram, every trip log).
#include <QObject>

class TDiagramRoute;
class TTripLog;
class IActiveView;
Q_DECLARE_OPAQUE_POINTER(TDiagramRoute*)
Q_DECLARE_OPAQUE_POINTER(TTripLog*)
Q_DECLARE_OPAQUE_POINTER(IActiveView*)

// What about the document changed.
enum class DocumentChange {
  Opened,           // a file was read into the document (or File New made an empty one)
  Closed,           // the document was cleared
  Saved,            // written under its name
  Modified,         // the unsaved mark was set or cleared
  FileNameChanged,  // the document's file name or the dialogs' file names changed
  UndoListChanged,  // steps were added or removed, or the list lost all of them
};

// What about a diagram (an artery) changed.
enum class DiagramChange {
  Added,
  Removed,
  IndexChanged,  // its place in the list of diagrams
  Scaling,       // its time and distance scales
  Bands,         // its green bands (a timing or a link changed them)
  Activated,     // its window became the active one
  Page,          // the page of it that is shown (a diagram wider than one page)
};

// What about intersections changed.
enum class IntersectionChange {
  Listed,           // intersections or diagrams were added, removed, renamed or relinked: views listing them rebuild
  ListedByOutline,  // the same, made where the outline shows it already: the other views rebuild
  Edited,           // its parameters changed
};

// What about the timing plan changed.
enum class TimingPlanChange {
  Selected,  // another plan became the current one
  Edited,    // the current plan's parameters changed
};

// What about a trip log changed.
enum class TripLogChange {
  Added,
  AddedShown,  // added, and its row is to be scrolled into view (an undo, a paste)
  Removed,     // log null: every trip log went (the collection was cleared)
  Split,       // its later points went into the trip log after it
  Row,         // what its row in a list shows (name, counts, times)
  StartTime,
  CheckedPoints,  // which of its points are checked
  Series,         // what plots draw of it
  Playback,       // what playback windows show of it
};

// What about a selection changed.
enum class SelectionChange {
  TripLogPoints,
  Intersections,
  ActiveView,
};

// What about the GPS receiver's state changed.
enum class GPSChange {
  Position,    // a new fix arrived
  Connection,  // connected, disconnected, lost
  Silence,     // no valid fix for the stale-fix time: the status says so
  Logging,     // trip logging started or stopped
  CycleTimes,  // the cycle start times shown beside the live position
};

class TChangeNotifier : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void DocumentChanged(DocumentChange what);
  // route null: every diagram.
  void DiagramChanged(TDiagramRoute* route, DiagramChange what);
  // A node (0-based along the diagram) of a diagram; node -1: every
  // intersection of the diagram; route null and node -1: of every diagram.
  void IntersectionChanged(TDiagramRoute* route, int node, IntersectionChange what);
  void TimingPlanChanged(TimingPlanChange what);
  // log null: every trip log. sender: the object that made the change (a
  // window skips a notice it sent itself), or null.
  void TripLogChanged(TTripLog* log, TripLogChange what, const void* sender);
  void SelectionChanged(SelectionChange what);
  void GPSChanged(GPSChange what);
  // A view became the active one (active), or closed or hid and is no longer
  // one the main window may fall back to (not active). Views that have no
  // diagram of their own (the network view) say so here.
  void ViewActivated(IActiveView* view, bool active);
};

// The program's one notifier.
TChangeNotifier& ChangeNotifier();
