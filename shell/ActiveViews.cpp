/*
 * Keeps track of the open views and works out which diagram and intersection a command is meant
 * for, then does the same kind of central work for timing plans. Views register, report their
 * activation through ActiveDiagramChange and unregister on closing; the activation order kept in
 * between decides the focus queries. Plan changes run through SwitchToTimingPlan, which asks the
 * selectors, records undo, changes the index and tells everyone in a fixed order. View and
 * selector pointers are not owned, so unregistering before destruction is what keeps the lists
 * valid. The free functions at the end build captions, questions and menu entries, clear volumes
 * and compute status-bar widths.
 */
#include "shell/ActiveViews.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "documents/UndoChangeTimingPlan.h"
#include "documents/UndoList.h"
#include "model/ApplicableTimingPlans.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {}  // namespace

// ---------------------------------------------------------------------------
// Active views

namespace {
// A shared host with the default answers lets Host() return a reference in every case, so callers
// need no null test.
IActiveViewsHost& noViewsHost() {
  static IActiveViewsHost none;
  return none;
}
}  // namespace

void ActiveViews::SetHost(IActiveViewsHost* Host) { host_ = Host; }

IActiveViewsHost& ActiveViews::Host() const { return host_ ? *host_ : noViewsHost(); }

void ActiveViews::ZoomBoxChanged() {
  if (zoomBoxView_) zoomBoxView_->ShowZoomBox(zoomBox_);
}

// A null view or a second registration is ignored. The order of this list decides the order within
// a kind in GetTopControls.
void ActiveViews::RegisterView(IActiveView* View) {
  if (View && std::find(views_.begin(), views_.end(), View) == views_.end()) views_.push_back(View);
}

// The view is removed from both lists and from the active window, since a pointer left in any of
// them would dangle. The active diagram goes with its window, keeping the two in step.
void ActiveViews::UnregisterView(IActiveView* View) {
  views_.erase(std::remove(views_.begin(), views_.end(), View), views_.end());
  activeForms_.erase(std::remove(activeForms_.begin(), activeForms_.end(), View), activeForms_.end());
  if (activeDiagramWindow_ == View) {
    activeDiagramWindow_ = nullptr;
    activeDiagram_ = nullptr;
  }
}

void ActiveViews::NotifyActiveFormList(IActiveView* SenderForm, TActiveFormStatus Status) {
  if (!SenderForm) return;
  // Removing first makes a repeated activation a move: with A, B, C listed, activating C gives C,
  // A, B. Any other status, or a view that is not visible, ends with the removal.
  activeForms_.erase(std::remove(activeForms_.begin(), activeForms_.end(), SenderForm), activeForms_.end());
  if (Status == afActivate && SenderForm->IsViewVisible()) activeForms_.insert(activeForms_.begin(), SenderForm);
}

// The outer loop runs over the kinds, so views are grouped in this fixed order and keep their
// registration order within a group. A view of a kind not listed here is left out.
std::vector<IActiveView*> ActiveViews::GetTopControls() const {
  static const TViewKind order[] = {
      TViewKind::DiagramWindow, TViewKind::TripLogPlot, TViewKind::TravelTimeReport, TViewKind::TripLogDetailTable,
      TViewKind::NetworkView,   TViewKind::GPSView,     TViewKind::Outline};
  std::vector<IActiveView*> top;
  for (TViewKind kind : order)
    for (IActiveView* view : views_)
      if (view->ViewKind() == kind) top.push_back(view);
  return top;
}

bool ActiveViews::isUsable(const IActiveView* View) const {
  return View->IsViewVisible() && !View->IsViewMinimized() && Host().IsViewInFront(View);
}

// The view with the keyboard wins if the user can see it; otherwise the most recently activated
// usable one does. If the main window has no active control the answer is null, even with views
// open.
IActiveView* ActiveViews::GetActiveTopControl() const {
  if (!Host().HasActiveControl()) return nullptr;
  // A tab click leaves the keyboard in the page it put behind: that page is
  // no longer the one the user works in.
  if (IActiveView* focused = Host().ActiveControlView(); focused && isUsable(focused)) return focused;
  for (IActiveView* view : activeForms_)
    if (isUsable(view)) return view;
  return nullptr;
}

// The active view decides if it is of a kind that shows diagrams. For other kinds, or with no
// active view, the diagram in front is taken and then the first in the document. NilOK therefore
// matters only when a diagram window, outline or network view names no diagram that is still in
// the document.
TDiagramRoute* ActiveViews::GetFocusDiagram(bool NilOK) const {
  DiagramList& diagrams = Diagrams();
  if (diagrams.IsEmpty()) return nullptr;
  // A view's diagram must still be in the document.
  auto inDocument = [&](TDiagramRoute* route) { return route && diagrams.IndexOf(route) >= 0 ? route : nullptr; };

  TDiagramRoute* result = nullptr;
  IActiveView* active = GetActiveTopControl();
  switch (active ? active->ViewKind() : TViewKind::Other) {
    case TViewKind::DiagramWindow:
    case TViewKind::Outline:
    case TViewKind::NetworkView:
      result = inDocument(active->ViewDiagram());
      break;
    default:
      result = diagramInFront();
      if (!result) result = diagrams.At(0);
      break;
  }
  if (result) return result;
  // With three diagrams the choice would be a guess and NilOK gives null; a single diagram is no
  // guess and is returned below.
  if (NilOK && diagrams.Count() != 1) return nullptr;
  if (TDiagramRoute* route = diagramInFront()) return route;
  return diagrams.At(0);
}

// Activation order comes first. The second pass covers windows that have not been activated yet
// and picks the lowest document index, not the earliest registered: windows showing diagrams 2 and
// 0 give diagram 0.
TDiagramRoute* ActiveViews::diagramInFront() const {
  DiagramList& diagrams = Diagrams();
  auto shown = [&](IActiveView* view) -> TDiagramRoute* {
    if (view->ViewKind() != TViewKind::DiagramWindow || !isUsable(view)) return nullptr;
    TDiagramRoute* route = view->ViewDiagram();
    return route && diagrams.IndexOf(route) >= 0 ? route : nullptr;
  };
  for (IActiveView* view : activeForms_)
    if (TDiagramRoute* route = shown(view)) return route;
  // None activated since (a document just opened): the first one shown.
  TDiagramRoute* first = nullptr;
  for (IActiveView* view : views_)
    if (TDiagramRoute* route = shown(view); route && (!first || diagrams.IndexOf(route) < diagrams.IndexOf(first)))
      first = route;
  return first;
}

// An intersection counts as focused in a diagram only when exactly one is selected; two selected
// give null.
IntersectionLink* ActiveViews::GetFocusIntersection() const {
  IActiveView* active = GetActiveTopControl();
  // Without an active view there is still one clear answer: a sole diagram with a single selected
  // intersection.
  if (!active) {
    DiagramList& diagrams = Diagrams();
    if (diagrams.Count() == 1 && diagrams.At(0)->SelectedIntersects.size() == 1)
      return diagrams.At(0)->SelectedIntersects.front();
    return nullptr;
  }
  switch (active->ViewKind()) {
    case TViewKind::DiagramWindow: {
      TDiagramRoute* route = active->ViewDiagram();
      // The selection list alone is not enough, because it can hold an intersection while the
      // window is not in the intersection selection state.
      if (route && active->IntersectionSelectionState() && route->SelectedIntersects.size() == 1)
        return route->SelectedIntersects.front();
      return nullptr;
    }
    case TViewKind::Outline:
      return active->SelectedIntersection();
    case TViewKind::NetworkView:
      return active->IntersectionSelectionState() ? active->SelectedIntersection() : nullptr;
    default:
      return nullptr;
  }
}

// The activation list is updated first, then the zoom box and the active diagram, and the buttons
// last, when the new state is in place. A hidden view changes neither active window nor zoom
// index, but the zoom box is disabled for it.
void ActiveViews::ActiveDiagramChange(IActiveView* NewForm) {
  if (!NewForm) return;
  Host().CancelTripLogInfoPoint();
  NotifyActiveFormList(NewForm, afActivate);

  const bool visible = NewForm->IsViewVisible();
  bool zoomable = false;
  bool intersectionSelected = false;
  if (visible) {
    // Being zoomable is a separate interface, not tied to a view kind, hence the cast.
    if (auto* zoom = dynamic_cast<IZoomable*>(NewForm)) {
      zoomable = true;
      zoomBox_.IsScaleBoxArbitraryChange = true;
      zoomBox_.ItemIndex = zoomBox_.GetZoomIndex(zoom->GetScaleToFit(), zoom->GetScalingFactor());
    }
    switch (NewForm->ViewKind()) {
      case TViewKind::DiagramWindow:
        activeDiagramWindow_ = NewForm;
        intersectionSelected = NewForm->IntersectionSelectionState();
        break;
      case TViewKind::NetworkView:
        activeDiagramWindow_ = nullptr;
        intersectionSelected = NewForm->IntersectionSelectionState();
        break;
      case TViewKind::Outline:
        activeDiagramWindow_ = nullptr;
        break;
      // Reports, plots and other kinds leave the active diagram window as it was, so the diagram
      // stays active while the user looks at them.
      default:
        break;
    }
  }
  TDiagramRoute* route = activeDiagramWindow_ ? activeDiagramWindow_->ViewDiagram() : nullptr;
  // The window may still point to a diagram that has left the document; that one must not become
  // the active diagram.
  activeDiagram_ = route && Diagrams().IndexOf(route) >= 0 ? route : nullptr;
  zoomBox_.Enabled = zoomable;
  ZoomBoxChanged();

  MainFormServices().EnableIntersectionButtons(intersectionSelected);
  MainFormServices().EnableDiagramButtons();
}

void ActiveViews::ForgetActiveDiagram(TDiagramRoute* Route) {
  // The window is asked as well, since activeDiagram_ can be null while the window still shows
  // Route.
  if (Route && activeDiagram_ != Route && !(activeDiagramWindow_ && activeDiagramWindow_->ViewDiagram() == Route))
    return;
  activeDiagramWindow_ = nullptr;
  activeDiagram_ = nullptr;
}

void ActiveViews::DiagramOrIntersectionsChange(bool DeletingOneItem, bool PreserveNodeExpansions) {
  Host().RebuildNetwork();
  if (!DeletingOneItem) Host().RebuildOutline(PreserveNodeExpansions);
  // The same flag that preserves node expansions in the outline serves here to preserve the
  // selection.
  Host().RefreshGPSViewArteries(PreserveNodeExpansions);
}

void ActiveViews::ViewDiagram(TDiagramRoute* ArtFrame, IntersectionLink* Intersect, bool ViewAllDiagrams) {
  if (!ArtFrame) return;
  // The ring followed below runs over these links, so they are rebuilt first if they are out of
  // date.
  if (Doc().IntersectionLinksChanged) MakeIntersectionLinks();
  Host().FreezeDrawing(*ArtFrame, true);
  if (ViewAllDiagrams && Intersect) {
    // Once round the "everything" ring; bounded by the number of
    // intersections in case a damaged ring never comes back.
    size_t bound = 1;
    for (int i = 0; i < Diagrams().Count(); ++i)
      for (IntersectionLink* n = Diagrams().At(i)->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++bound;
    TDiagramRoute* route = ArtFrame;
    IntersectionLink* node = Intersect;
    do {
      if (route) Host().BringToFore(*route);
      // The next route is stored with the current node, so it has to be read before node moves on.
      // The loop ends at a null link, back at the start, or at the bound: with 5 intersections a
      // sound ring closes after 5 steps, a damaged one is cut off after 6.
      TDiagramRoute* nextRoute = node->NextLinkedRoute[LTEverything];
      node = node->NextLinkedIntPtr[LTEverything];
      route = nextRoute;
    } while (node && node != Intersect && --bound > 0);
  } else {
    Host().BringToFore(*ArtFrame);
  }
  Host().FreezeDrawing(*ArtFrame, false);
  Host().ProcessPendingEvents();
  // Set after the pending events, so whatever they did to the selection is replaced. With no
  // intersection given the selection ends up empty and the selection state is not touched.
  ArtFrame->SelectedIntersects.clear();
  if (Intersect) {
    ArtFrame->SelectedIntersects.push_back(Intersect);
    Host().SetIntersectionSelectionState(*ArtFrame);
  }
}

void ActiveViews::ScaleBoxChange() {
  IActiveView* active = GetActiveTopControl();
  if (active && (active->ViewKind() == TViewKind::DiagramWindow || active->ViewKind() == TViewKind::NetworkView))
    active->SetScaleFactorFromMainWindow(zoomBox_.ItemIndex, zoomBox_.IsScaleBoxArbitraryChange);
  // Cleared even when no view took the scale. The next change counts as arbitrary only after the
  // list drops down again or a zoomable view is activated.
  zoomBox_.IsScaleBoxArbitraryChange = false;
}

void ActiveViews::ScaleBoxDropDown() { zoomBox_.IsScaleBoxArbitraryChange = true; }

// ---------------------------------------------------------------------------
// Caption and texts

QString MainCaption(const QString& OriginalCaption, const QString& DocumentFileName, int PlanCount,
                    const QString& CurrentPlanName) {
  QString caption = OriginalCaption;
  if (!DocumentFileName.isEmpty()) {
    // Stored names may come from Windows: either separator ends the folder.
    QString name = DocumentFileName;
    // lastIndexOf gives -1 for a missing separator, so the larger value is the last one of either
    // kind: in "C:\jobs/main.dat" it is 7, not 2, and the name is "main.dat".
    const qsizetype cut = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0) name = name.mid(cut + 1);
    caption += QStringLiteral(" [") + name + QStringLiteral("]");
  }
  // A single plan needs no telling apart. "App", that file and three plans with "AM" current give
  // "App [main.dat] - AM".
  if (PlanCount > 1) caption += QStringLiteral(" - ") + CurrentPlanName;
  return caption;
}

QString MainCaption(const QString& OriginalCaption) {
  const DocumentContext& d = Doc();
  return MainCaption(OriginalCaption, d.DocumentFileName, d.timingPlanCount(),
                     d.currentTimingPlan().TimingPlanName.get());
}

// An index outside the plans gives an empty text. The cycle length is converted to double because
// the format is a floating-point one: "AM (90 sec)".
QString TimingPlanNameAndCycle(int Plan) {
  const DocumentContext& d = Doc();
  if (Plan < 0 || Plan >= d.timingPlanCount()) return QString();
  const TNetworkTimingPlanRecord& rec = d.NetworkTimingPlan[size_t(Plan)];
  return Format(QStringLiteral("%s (%.0f sec)"), {rec.TimingPlanName.get(), double(rec.CycleLength)});
}

TAddTimingPlanQuestion AddTimingPlanQuestion() {
  TAddTimingPlanQuestion q;
  q.Title = QStringLiteral("How to set the traffic volumes in the newly added timing plan?");
  q.Caption = QStringLiteral("Initialize the traffic volumes");
  q.ClearChoice =
      QStringLiteral("Clear all traffic volumes.\nSet all traffic volumes in the newly added timing plan to zero.");
  // Plans are indexed from 0 but numbered from 1 for the user, so index 2 reads "#3".
  const int current = Doc().currentTimingPlanIndex();
  q.CopyChoice = Format(QStringLiteral("Copy the traffic volumes.\nDuplicate the traffic volumes from the current "
                                       "timing plan #%d, \"%s\"."),
                        {current + 1, TimingPlanNameAndCycle(current)});
  return q;
}

QString DeleteTimingPlanQuestion() {
  const int current = Doc().currentTimingPlanIndex();
  return Format(QStringLiteral("Are you sure you want to delete timing plan #%d, \"%s\"?"),
                {current + 1, TimingPlanNameAndCycle(current)});
}

std::vector<TTimingPlanMenuEntry> TimingPlanMenuEntries() {
  std::vector<TTimingPlanMenuEntry> entries;
  for (const TTimingPlanMenuItem& item :
       TApplicableTimingPlans::BuildSubMenuItems(QString(), QStringLiteral("Switch to this timing plan"), nullptr)) {
    TTimingPlanMenuEntry e;
    e.Caption = item.Caption;
    e.Hint = item.Hint;
    e.Tag = item.Tag;
    e.Checked = item.Checked;
    entries.push_back(e);
  }
  // Plans can be added or deleted from the menu only when there is a diagram. These entries carry
  // tag 0 like the first plan, so a reader must look at EntryKind before using the tag.
  if (!Diagrams().IsEmpty()) {
    entries.push_back({TTimingPlanMenuEntry::Separator, QString(), QString(), 0, false});
    entries.push_back({TTimingPlanMenuEntry::AddPlan, QStringLiteral("Add New Timing Plan"),
                       QStringLiteral("Create a new timing plan by duplicating the currently selected timing plan"), 0,
                       false});
    // The same limit as in DeleteTimingPlanClick: the last plan cannot be deleted.
    if (Doc().timingPlanCount() > 1)
      entries.push_back({TTimingPlanMenuEntry::DeletePlan, QStringLiteral("Delete Current Timing Plan..."),
                         QStringLiteral("Delete the currently selected timing plan"), 0, false});
  }
  return entries;
}

// ---------------------------------------------------------------------------
// Timing-plan switching

TimingPlanSwitcher::TimingPlanSwitcher(TimingPlanSwitchHost host) : host_(std::move(host)) {}

void TimingPlanSwitcher::RegisterSelector(ITimingPlanSelector* Selector) {
  if (Selector && !isRegistered(Selector)) selectors_.push_back(Selector);
}

void TimingPlanSwitcher::UnregisterSelector(ITimingPlanSelector* Selector) {
  selectors_.erase(std::remove(selectors_.begin(), selectors_.end(), Selector), selectors_.end());
}

bool TimingPlanSwitcher::isRegistered(ITimingPlanSelector* Selector) const {
  return std::find(selectors_.begin(), selectors_.end(), Selector) != selectors_.end();
}

void TimingPlanSwitcher::updateCaption() { MainFormServices().UpdateMainCaption(); }

bool TimingPlanSwitcher::SwitchToTimingPlan(int NewPlan, bool MakeUndoOperation) {
  DocumentContext& d = Doc();
  const int count = d.timingPlanCount();
  // A reference into the document: reading it before the assignment below gives the old plan,
  // afterwards the new one.
  int32_t& current = d.NetworkStatic.CurrentTimingPlan;
  // A current index naming no plan must not survive: every per-plan access
  // would read past the plans. Such a switch is forced.
  const bool forced = current < 0 || current >= count;
  if (forced) {
    // Needs at least one plan, or the upper limit would lie below the lower. With 3 plans a
    // request for 5 becomes 2.
    NewPlan = std::clamp(NewPlan, 0, count - 1);
  } else if (NewPlan < 0 || NewPlan >= count || NewPlan == current) {
    return false;
  }

  // A selector may close (and unregister) while others are told; each is
  // asked only while it is still registered.
  const std::vector<ITimingPlanSelector*> selectors = selectors_;
  // Everyone is asked before anything is changed, so a refusal leaves the index and the undo list
  // as they were.
  if (!forced)
    for (ITimingPlanSelector* s : selectors)
      if (isRegistered(s) && !s->CanChangeTimingPlan()) return false;

  // Recorded while current still holds the old index, which is what undo has to return to. A
  // forced switch has no valid old plan to record.
  if (MakeUndoOperation && !forced) DocumentUndoList().Add(std::make_unique<TUndoChangeTimingPlan>(current));
  // Told while the old plan is still current, so a selector can finish work that belongs to it.
  for (ITimingPlanSelector* s : selectors)
    if (isRegistered(s)) s->BeforeTimingPlanChange();
  d.DocumentSaved = false;
  current = NewPlan;
  for (ITimingPlanSelector* s : selectors)
    if (isRegistered(s)) s->AfterTimingPlanChange();
  updateCaption();
  // Sent last, so a receiver finds the index, the selectors and the caption already on the new
  // plan.
  emit ChangeNotifier().TimingPlanChanged(TimingPlanChange::Selected);
  return true;
}

void TimingPlanSwitcher::TimingPlanClick(int Tag) { SwitchToTimingPlan(Tag, true); }

bool TimingPlanSwitcher::CanSelectPreviousPlan() const { return Doc().NetworkStatic.CurrentTimingPlan > 0; }

bool TimingPlanSwitcher::CanSelectNextPlan() const {
  return Doc().NetworkStatic.CurrentTimingPlan < Doc().timingPlanCount() - 1;
}

void TimingPlanSwitcher::SelectPreviousPlan() {
  if (CanSelectPreviousPlan()) SwitchToTimingPlan(Doc().NetworkStatic.CurrentTimingPlan - 1, true);
}

void TimingPlanSwitcher::SelectNextPlan() {
  if (CanSelectNextPlan()) SwitchToTimingPlan(Doc().NetworkStatic.CurrentTimingPlan + 1, true);
}

bool TimingPlanSwitcher::AddTimingPlanClick() {
  // One plan more could not be saved (nor read back).
  if (Doc().timingPlanCount() >= kMaxTimingPlans) {
    MessageDlg(Format(QStringLiteral("The document already holds %d timing plans, the most a document can hold.\r"
                                     "Delete a timing plan before adding another."),
                      {kMaxTimingPlans}),
               mtInformation, btn(mbOK));
    return false;
  }
  // Asked before the duplication, so cancelling leaves the document unchanged.
  const TNewPlanVolumes choice =
      questions_ ? questions_->AskNewPlanVolumes(AddTimingPlanQuestion()) : TNewPlanVolumes::Cancel;
  if (choice == TNewPlanVolumes::Cancel) return false;
  // The copy becomes the last plan: with 3 plans before, its index is 3. The switch that follows
  // adds no undo operation of its own.
  DuplicateTimingPlan(true);
  const int newPlan = Doc().timingPlanCount() - 1;
  // A refused switch leaves the new plan appended but not current; its
  // volumes are still set as chosen.
  SwitchToTimingPlan(newPlan, false);
  // The copy choice needs no step here, because the duplicate already carries the volumes.
  if (choice == TNewPlanVolumes::Clear) ClearTimingPlanVolumes(newPlan);
  return true;
}

bool TimingPlanSwitcher::DeleteTimingPlanClick() {
  DocumentContext& d = Doc();
  // Keeping one plan also guarantees the switch below a valid range to clamp to.
  if (d.timingPlanCount() <= 1) return false;
  if (MessageDlg(DeleteTimingPlanQuestion(), mtConfirmation, mbYesNo | btn(mbHelp), kTimingPlanHelpContext) != mrYes)
    return false;
  const int old = d.currentTimingPlanIndex();
  DeleteTimingPlan(old, true);
  // Deleting plan 1 of 0 to 2 moves plan 2 to index 1. Without the -1, the switch to 1 would look
  // like no change and the selectors would not hear of the new plan.
  d.NetworkStatic.CurrentTimingPlan = -1;  // the following switch is never one to the same plan
  // Deleting the last plan has no successor at its index: old index 2 with 2 plans left gives
  // min(2, 1) = 1.
  SwitchToTimingPlan(std::min(old, d.timingPlanCount() - 1), false);
  return true;
}

void ClearTimingPlanVolumes(int Plan) {
  if (Plan < 0) return;
  DiagramList& diagrams = Diagrams();
  for (int i = 0; i < diagrams.Count(); ++i)
    for (IntersectionLink* n = diagrams.At(i)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // An intersection without parameters, or with fewer plans than the index needs, is skipped
      // rather than extended.
      if (!n->IntersectionParameters || size_t(Plan) >= n->IntersectionParameters->TimingPlan.size()) continue;
      TIntersectTimingPlanRecord& rec = n->IntersectionParameters->TimingPlan[size_t(Plan)];
      for (TApproachTimingPlanRecord& approach : rec.ApproachData)
        for (TLaneGroupTimingPlanRecord& group : approach.LaneGroupData) {
          group.Volume = 0;
          group.ConflictingPeds = 0;
          group.ParkingManeuvers = 0;
          group.Buses = 0;
        }
    }
}

// ---------------------------------------------------------------------------
// Status bar

StatusPanelWidths PositionPanelWidths(const StatusPanelWidths& Current, int DesignWidth1, int DesignWidth2,
                                      int XTextWidth, int YTextWidth, int PanelBorder, int StatusBarHeight) {
  StatusPanelWidths result = Current;
  // Entry 0 is a filler so that indices match the panels. Each text gets a border on both sides,
  // and panel 2 another four thirds of the bar height, rounded down: a height of 20 adds 26.
  const int need[3] = {0, XTextWidth + 2 * PanelBorder, YTextWidth + 2 * PanelBorder + 4 * StatusBarHeight / 3};
  const int design[3] = {0, DesignWidth1, DesignWidth2};
  int change = 0;
  for (int p = 1; p <= 2; ++p) {
    const int now = Current.Width[p];
    // With design width 100 and border 2, a text of 110 needs 114 and the panel grows to 114. A
    // text of 105 then needs 109 and it stays at 114, which avoids jitter; a text of 90 fits the
    // design again and it returns to 100.
    const int wanted = design[p] < need[p] ? std::max(now, need[p]) : design[p];
    result.Width[p] = wanted;
    change += wanted - now;
  }
  // The sum of the three widths stays the same: if panel 1 grows by 14, panel 0 goes from 400 to
  // 386.
  result.Width[0] = Current.Width[0] - change;
  return result;
}
