#pragma once
// Which of the main window's commands are enabled in the current state: the
// document-wide commands, the commands that need a selected intersection,
// trip-log point editing and the copying of geographic coordinates. The
// rules are plain functions over a description of the state, so they are
// tested without windows; the main window gathers the state, runs them and
// applies the result to whatever actions are bound to the commands.
//
// Also here: the pop-up menu of an annotation being edited in place. The
// annotation is reached through IAnnotationPopupTarget, which the
// annotations implement when they exist.
#include <QColor>
#include <QList>
#include <QString>
#include <array>
#include <vector>

#include "appbase/NetworkRecords.h"

class IPageDividable;
class QAction;
class QMenu;
class QWidget;
class TApplicableTimingPlans;
class TDiagramRoute;

enum class TCommand : int {
  // Document-wide.
  Paste,
  Save,
  SaveAs,
  MergeDiagrams,
  MergeTimingPlans,
  MergeUTDF,
  Extract,
  Close,
  Print,
  ChooseTimingPlan,
  TimingsReport,
  NetworkParameters,
  DiagramParameters,
  ToggleDiagramType,
  CutDiagram,
  CopyDiagram,
  CopyTemplate,
  ApplyTemplate,
  OpenTemplate,
  SaveTemplate,
  OptimizeOffsets,  // "&Optimize Offsets, etc...."
  FineTune,
  PlanTransition,
  ShiftOffsets,
  LockTimings,
  TravelTimeReport,
  TripLogPlots,
  PreviousPage,
  NextPage,
  // A selected intersection.
  CopyIntersection,
  CutIntersection,
  IntersectionParameters,
  ViewCrossingArtery,   // "&View Crossing Artery"
  PhaseSequenceMenu,    // "&Phase Sequence"
  SideStreetPhaseMenu,  // "Si&de-Street Phase "
  CycleLengthMenu,      // "&Cycle Length"
  OffsetReferenceMenu,  // "Offs&et Reference"
  BandMenuForward,
  BandMenuReverse,
  QueueMenuForward,
  QueueMenuReverse,
  // Trip-log points.
  SplitTripLog,         // "&Split Trip Log at this Point"
  DisableTripLogPoint,  // "&Disable Point from Trip Log"
  // Geographic coordinates.
  CopyCoordinatesText,
  CopyCoordinatesKML,
  GeoCoordinatesMenu,  // "&Geographic Coordinates"
  CopyCoordinatesGPX,
  Count
};
inline constexpr int kCommandCount = int(TCommand::Count);

// The document-wide commands that follow "the document has diagrams" alone.
std::vector<TCommand> DiagramDependentCommands();

// What the clipboard holds (plain text and the three registered formats).
struct TClipboardFlags {
  bool Text = false;
  bool Diagram = false;
  bool Template = false;
  bool Intersection = false;
};

class TCommandStates {
 public:
  bool Enabled(TCommand c) const { return enabled_[size_t(c)]; }
  void Set(TCommand c, bool on) { enabled_[size_t(c)] = on; }
  // Status-bar panel 0: the selected intersections.
  QString StatusPanel0;

 private:
  std::array<bool, kCommandCount> enabled_{};
};

struct TDiagramButtonsInput {
  TClipboardFlags Clipboard;
  bool HasDiagrams = false;
  bool Insubstantial = true;  // InSubstantialDiagram
  bool FocusHasVisibleTripLogs = false;
  IPageDividable* ActivePages = nullptr;  // the active view, when it has pages
};

struct TIntersectionButtonsInput {
  bool Enable = false;
  TClipboardFlags Clipboard;
  bool HasDiagrams = false;
  TDiagramRoute* ActiveDiagram = nullptr;
};

// Paste of the document-wide rule and of the intersection rule.
bool DocumentPasteEnabled(const TClipboardFlags& c, bool hasDiagrams);
bool IntersectionPasteEnabled(const TClipboardFlags& c, bool hasDiagrams, bool Enable);

// The document-wide commands (without diagrams the intersection commands are
// computed first, disabled).
void ComputeDiagramButtons(const TDiagramButtonsInput& in, TCommandStates& out);
void ComputeIntersectionButtons(const TIntersectionButtonsInput& in, TCommandStates& out);
void ComputeTripLogEditingActions(bool hasSelectedTripLog, bool hasSelectedPoint, bool veryCloseToSelectedPoint,
                                  TCommandStates& out);
// The GPX copy command is left as it is.
void ComputeGeoCoordinatesCopying(bool Enable, TCommandStates& out);

// Status panel 0 for the selected intersections of a diagram.
QString SelectedIntersectionsText(bool Enable, bool hasDiagrams, const TDiagramRoute* activeDiagram);

// ---------------------------------------------------------------------------
// Annotation pop-up

// The colours of the hidden colour box: the 16 standard and 4 extended named
// colours, in the box's order.
struct TNamedColor {
  const char* Name;
  TColor Color;
};
const std::vector<TNamedColor>& AnnotationColors();

// The annotation a pop-up was opened for (implemented by the annotations).
class IAnnotationPopupTarget {
 public:
  virtual ~IAnnotationPopupTarget() = default;
  // The in-place editor is visible; it has selected text; it can paste, undo
  // and redo (only asked when it exists as a window).
  virtual bool Editing() const = 0;
  virtual bool HasSelectedText() const = 0;
  virtual bool EditorHasWindow() const = 0;
  virtual bool CanPaste() const = 0;
  virtual bool CanUndo() const = 0;
  virtual bool CanRedo() const = 0;
  virtual bool Transparent() const = 0;
  virtual TColor BackgroundColor() const = 0;
  // 0: visible in all plans, 1: in the selected plans.
  virtual int IsVisibleInPlan() const = 0;
  virtual const TApplicableTimingPlans* ApplicableTimingPlans() const = 0;
  // Handlers.
  virtual void VisibleInTimingPlanClick(int Tag) = 0;
  virtual void ATimingPlanClicked(int Plan) = 0;
  // Colour index into AnnotationColors(), -1 for transparent.
  virtual void EditBackgroundModeExecute(int ColorIndex) = 0;
  virtual void ApplyFontExecute() = 0;
};

// The menu and its items. Target is the pop-up's tag: the annotation it is
// opened for; every handler does nothing without one.
class TRichEditPopupMenu {
 public:
  explicit TRichEditPopupMenu(QWidget* parent);
  QMenu* Menu = nullptr;
  QAction *Undo = nullptr, *Redo = nullptr, *Cut = nullptr, *Copy = nullptr, *Paste = nullptr;
  QAction *DeleteAnnotation = nullptr, *Font = nullptr, *Help = nullptr;
  QMenu* BackgroundColor = nullptr;
  QAction* Transparent = nullptr;
  QMenu* VisibleInTimingPlan = nullptr;
  QAction *All = nullptr, *Selected = nullptr;
  QMenu* SelectedPlans = nullptr;
  IAnnotationPopupTarget* Target = nullptr;

  // Enables, checks and fills the items for Target (run when the menu opens).
  void RichEditPopupMenuPopup();
  // The colour items (after "&Transparent").
  QList<QAction*> ColorItems() const;
};
