#pragma once
// The main window's bookkeeping of its views: which view is active, the
// diagram and intersection that commands act on, the zoom box on the tool
// bar, and switching, adding and deleting timing plans through every
// registered timing-plan selector. The main window owns one ActiveViews and
// one TimingPlanSwitcher and gives them what they need of itself through
// the host interfaces below; without one, "that part does not exist".
// No widget header: the rules here are tested without windows.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "documents/ViewInterfaces.h"

class TDiagramRoute;
struct IntersectionLink;
class TUndoOperation;

// ---------------------------------------------------------------------------
// Active views

// What the bookkeeping needs of the main window. The defaults answer for a
// window without the part in question.
class IActiveViewsHost {
 public:
  virtual ~IActiveViewsHost() = default;
  // The main window has an active control (true: not checked), and the view
  // holding it when that is a view (a docked view has the keyboard focus).
  virtual bool HasActiveControl() const { return true; }
  virtual IActiveView* ActiveControlView() const { return nullptr; }
  // False for a view parked behind another page of its tab group: visible
  // to the window system, yet not shown to the user.
  virtual bool IsViewInFront(const IActiveView* /*View*/) const { return true; }
  // Cancels the pending trip-log balloon hint of the central data module.
  virtual void CancelTripLogInfoPoint() {}
  // Views that list diagrams and intersections (each only while open).
  virtual void RebuildNetwork() {}
  virtual void RebuildOutline(bool /*PreserveNodeExpansions*/) {}
  virtual void RefreshGPSViewArteries(bool /*PreserveSelection*/) {}
  // ViewDiagram: raise and focus the diagram's window, freeze its drawing,
  // process pending events, and put it into the "intersection" selection state.
  virtual void BringToFore(TDiagramRoute& /*Route*/) {}
  virtual void FreezeDrawing(TDiagramRoute& /*Route*/, bool /*Frozen*/) {}
  virtual void ProcessPendingEvents() {}
  virtual void SetIntersectionSelectionState(TDiagramRoute& /*Route*/) {}
};

// The widget that shows the zoom box (the tool bar's drop-down list).
class IZoomBoxView {
 public:
  virtual ~IZoomBoxView() = default;
  virtual void ShowZoomBox(const ZoomBoxModel& Model) = 0;
};

class ActiveViews {
 public:
  ActiveViews() = default;
  ActiveViews(const ActiveViews&) = delete;
  ActiveViews& operator=(const ActiveViews&) = delete;

  // The main window's side (not owned); nullptr: a window without views.
  void SetHost(IActiveViewsHost* Host);
  IActiveViewsHost& Host() const;
  // The widget showing the zoom box (not owned); nullptr: none.
  void SetZoomBoxView(IZoomBoxView* View) { zoomBoxView_ = View; }

  // Open views in creation order; a view unregisters when it closes.
  void RegisterView(IActiveView* View);
  void UnregisterView(IActiveView* View);

  // The view is removed from the list and, when activated and visible, put
  // in front: most recently activated first, each view at most once.
  void NotifyActiveFormList(IActiveView* SenderForm, TActiveFormStatus Status);
  const std::vector<IActiveView*>& ActiveForms() const { return activeForms_; }

  // Every open view: diagram windows, trip-log plots, travel time and delay
  // reports, trip-log detail tables, network view, GPS view, outline.
  std::vector<IActiveView*> GetTopControls() const;
  IActiveView* GetActiveTopControl() const;

  // The diagram that diagram commands act on; nullptr only when there are no
  // diagrams, or when NilOK and the choice would be a guess among several.
  // Without a diagram, outline or network view active it is the diagram
  // whose window is in front (the one last activated, when several show;
  // the first shown, when none was activated since).
  TDiagramRoute* GetFocusDiagram(bool NilOK) const;
  IntersectionLink* GetFocusIntersection() const;

  // Every view calls this when it becomes active.
  void ActiveDiagramChange(IActiveView* NewForm);
  IActiveView* ActiveDiagramWindow() const { return activeDiagramWindow_; }
  TDiagramRoute* ActiveDiagram() const { return activeDiagram_; }
  // Forgets the active diagram and window when they show Route (nullptr:
  // whatever they show), e.g. before the diagram is freed.
  void ForgetActiveDiagram(TDiagramRoute* Route);

  void DiagramOrIntersectionsChange(bool DeletingOneItem, bool PreserveNodeExpansions);
  void ViewDiagram(TDiagramRoute* ArtFrame, IntersectionLink* Intersect, bool ViewAllDiagrams);

  ZoomBoxModel& ZoomBox() { return zoomBox_; }
  const ZoomBoxModel& ZoomBox() const { return zoomBox_; }
  // The user picked an entry of the zoom box.
  void ScaleBoxChange();
  // The zoom box's list opens: a choice from it is a free choice.
  void ScaleBoxDropDown();
  // The zoom box's index or enabled state changed: the bound widget shows it.
  void ZoomBoxChanged();

 private:
  // Visible, not minimized, and not parked behind another tab.
  bool isUsable(const IActiveView* View) const;
  TDiagramRoute* diagramInFront() const;

  IActiveViewsHost* host_ = nullptr;
  IZoomBoxView* zoomBoxView_ = nullptr;
  std::vector<IActiveView*> views_;
  std::vector<IActiveView*> activeForms_;
  IActiveView* activeDiagramWindow_ = nullptr;
  TDiagramRoute* activeDiagram_ = nullptr;
  ZoomBoxModel zoomBox_;
};

// ---------------------------------------------------------------------------
// Timing plans

// " [file]" and " - plan" after the original caption.
QString MainCaption(const QString& OriginalCaption, const QString& DocumentFileName, int PlanCount,
                    const QString& CurrentPlanName);
// The same over the open document.
QString MainCaption(const QString& OriginalCaption);

// "%s (%.0f sec)" of a plan's name and cycle length.
QString TimingPlanNameAndCycle(int Plan);

inline constexpr int kTimingPlanHelpContext = 241;

enum class TNewPlanVolumes { Cancel, Clear, Copy };

// The question before a plan is added (the dialog is the shell's widget code).
struct TAddTimingPlanQuestion {
  QString Title;    // "How to set the traffic volumes in the newly added timing plan?"
  QString Caption;  // "Initialize the traffic volumes"
  QString ClearChoice;
  QString CopyChoice;
  int HelpContext = kTimingPlanHelpContext;
};
TAddTimingPlanQuestion AddTimingPlanQuestion();
QString DeleteTimingPlanQuestion();

// One entry of the timing-plan pop-up menu.
struct TTimingPlanMenuEntry {
  enum Kind { Plan, Separator, AddPlan, DeletePlan } EntryKind = Plan;
  QString Caption;
  QString Hint;
  int Tag = 0;  // plan index of a Plan entry
  bool Checked = false;
};
std::vector<TTimingPlanMenuEntry> TimingPlanMenuEntries();

struct TimingPlanSwitchHost {
};

// Asks the add-plan question (the main window's dialog); without one the
// question counts as cancelled.
class ITimingPlanQuestions {
 public:
  virtual ~ITimingPlanQuestions() = default;
  virtual TNewPlanVolumes AskNewPlanVolumes(const TAddTimingPlanQuestion& /*Question*/) {
    return TNewPlanVolumes::Cancel;
  }
};

class TimingPlanSwitcher {
 public:
  explicit TimingPlanSwitcher(TimingPlanSwitchHost host = {});
  TimingPlanSwitcher(const TimingPlanSwitcher&) = delete;
  TimingPlanSwitcher& operator=(const TimingPlanSwitcher&) = delete;

  TimingPlanSwitchHost& Host() { return host_; }
  // The add-plan question's asker (not owned); nullptr: none.
  void SetQuestions(ITimingPlanQuestions* Questions) { questions_ = Questions; }
  ITimingPlanQuestions* Questions() const { return questions_; }

  // Asked in registration order; registering twice keeps the first place.
  void RegisterSelector(ITimingPlanSelector* Selector);
  void UnregisterSelector(ITimingPlanSelector* Selector);
  const std::vector<ITimingPlanSelector*>& Selectors() const { return selectors_; }

  // Nothing happens for a plan outside the plans or the current one, or when
  // a selector refuses. While the current index names no plan (a plan was
  // just deleted) the switch is forced: the selectors are not asked and an
  // index outside the plans is taken as the nearest plan. True when switched.
  bool SwitchToTimingPlan(int NewPlan, bool MakeUndoOperation);

  // The pop-up menu's plan items (tag = plan index), with undo.
  void TimingPlanClick(int Tag);
  bool CanSelectPreviousPlan() const;
  bool CanSelectNextPlan() const;
  void SelectPreviousPlan();
  void SelectNextPlan();

  // Duplicates the current plan (undoable), switches to the copy and, with
  // the clear choice, zeroes the copy's volumes. False when cancelled.
  bool AddTimingPlanClick();
  // After the confirmation, deletes the current plan (undoable) and switches
  // to the plan now at its index, or to the new last one. False when refused.
  bool DeleteTimingPlanClick();

 private:
  bool isRegistered(ITimingPlanSelector* Selector) const;
  void updateCaption();

  TimingPlanSwitchHost host_;
  ITimingPlanQuestions* questions_ = nullptr;
  std::vector<ITimingPlanSelector*> selectors_;
};

// Volume, conflicting pedestrians, parking manoeuvres and buses of every lane
// group of every intersection set to zero in Plan (other plans untouched).
void ClearTimingPlanVolumes(int Plan);

// ---------------------------------------------------------------------------
// Status bar

// Widths of the three status-bar panels after new cursor-position texts:
// panels 1 and 2 grow to what their text needs (never shrinking while their
// current width suffices) and return to their design width once that
// suffices again; panel 0 gives up or takes back the difference.
struct StatusPanelWidths {
  int Width[3] = {};
};
StatusPanelWidths PositionPanelWidths(const StatusPanelWidths& Current, int DesignWidth1, int DesignWidth2,
                                      int XTextWidth, int YTextWidth, int PanelBorder, int StatusBarHeight);
