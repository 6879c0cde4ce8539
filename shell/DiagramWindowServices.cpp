/*
 * Connects the diagram windows to the rest of the shell: dialogs, preferences, zoom box, trip
 * logs, annotations, GPS state and the pop-up menu. InstallDiagramWindowServices registers two
 * service objects, one for queries and dialogs and one for editing, and the windows' requests are
 * passed on from there to the main form, the data module or the trip-log collection. The objects
 * hold no data of their own. Many calls test the global they need first, so that a request made
 * without a main form or data module does nothing or gets a neutral answer.
 */
#include "shell/DiagramWindowServices.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "diagram/windows/ArterialDiagramDlg.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/NetworkView.h"
#include "shell/ActiveViews.h"
#include "shell/AnnotationEditing.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MainWindowHosts.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/OptionsDlg.h"
#include "shell/OutlineSetup.h"
#include "shell/VoDataModule.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

// The diagram dialog registers with the main window's plan switch; an apply
// reaches the command states, the outline, the network view and the GPS view.
class MainWindowArterialDialogHost : public IArterialDiagramDialogHost {
 public:
  explicit MainWindowArterialDialogHost(TCorvantaMainForm& form) : form_(form) {}
  // The switcher is handed the dialog's address, so a registration has to be matched by a call
  // with false before the dialog is destroyed.
  void RegisterSelector(ITimingPlanSelector& dialog, bool registered) override {
    if (registered)
      form_.PlanSwitcher.RegisterSelector(&dialog);
    else
      form_.PlanSwitcher.UnregisterSelector(&dialog);
  }
  void Applied(TDiagramRoute&, const ArterialDiagramChanges& changes) override {
    if (!CorvantaMainForm) return;
    CorvantaMainForm->EnableDiagramButtons();
    if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) outline->RebuildOutline(true);
    if (TNetworkView* network = TNetworkView::NetworkView) {
      // A changed orientation needs the network rebuilt; one-way or band speed changes only need a
      // repaint, and other changes leave the network view alone.
      if (changes.Orientation)
        network->RebuildNetwork(true);
      else if (changes.OneWay[0] || changes.OneWay[1] || changes.BandSpeed)
        network->update();
    }
    if (TGPSStatusForm* gps = TGPSStatusForm::Instance) gps->update();
  }

 private:
  TCorvantaMainForm& form_;
};

}  // namespace

bool TShellDiagramForms::IsActiveView(const TDiagramForm& form) {
  // The cast yields the address of the form's IActiveView part, which can differ from the address
  // of the form itself, so that the comparison is between pointers of the same kind.
  return CorvantaMainForm && CorvantaMainForm->Views.GetActiveTopControl() == static_cast<const IActiveView*>(&form);
}

std::optional<int> TShellDiagramForms::ZoomBoxIndex() { return MainZoomBoxIndex(); }

void TShellDiagramForms::SetZoomBoxIndex(int index) { SetMainZoomBoxIndex(index); }

int TShellDiagramForms::ZoomBoxCount() {
  // Without a main form there is no zoom box to ask, so the count comes from the list of zoom
  // entries.
  return CorvantaMainForm ? CorvantaMainForm->Views.ZoomBox().Count() : ZoomEntries().Count();
}

bool TShellDiagramForms::TripLogHintShowing() { return VoDataModule && VoDataModule->TripLogBalloonShowing(); }

void TShellDiagramForms::CancelTripLogHint() {
  // A null control with a default point stands for no hint position.
  if (VoDataModule) VoDataModule->SetTripLogInfoPoint(nullptr, QPoint());
}

// Having no receiver counts as not tracking.
bool TShellDiagramForms::GPSTracking() { return GPSReceiver() && GPSReceiver()->Status() == GSTracking; }

bool TShellDiagramForms::AnyTripLogVisible(const TDiagramRoute& route) {
  const int plan = Doc().currentTimingPlanIndex();
  // The plan index is read once and applied to every log; a route without visible logs gives
  // false.
  return std::any_of(route.VisibleTripLogs.begin(), route.VisibleTripLogs.end(),
                     [plan](const TTripLog* log) { return log->IsVisibleInTimingPlan(plan); });
}

void TShellDiagramForms::ShowDiagramParameters(TDiagramRoute& route) {
  if (!CorvantaMainForm) return;
  // The host lives on the stack and is gone when this method returns, so the dialog must not use
  // its pointer after ShowArterialDiagramDialog has returned.
  MainWindowArterialDialogHost host(*CorvantaMainForm);
  ShowArterialDiagramDialog(CorvantaMainForm, route, &host);
}

void TShellDiagramForms::ShowIntersectionParameters(TDiagramRoute& route, IntersectionLink& node) {
  if (CorvantaMainForm) ShowIntersectionEditor(route, node, CorvantaMainForm);
}

void TShellDiagramForms::ShowPreferencePage(int page) { ShowPreferencesDialog(CorvantaMainForm, page); }

void TShellDiagramForms::CreateAnnotation(TDiagramRoute& route, double seconds, double feet) {
  CreateDiagramAnnotation(route, seconds, feet);
}

void TShellDiagramForms::BeginAnnotationEdit(TDiagramRoute& route) { BeginDiagramAnnotationEdit(route); }

void TShellDiagramForms::EndAnnotationEdit(TDiagramRoute& route) { EndDiagramAnnotationEdit(route); }

void TShellDiagramEditing::NetworkParameters() {
  if (CorvantaMainForm) ViewNetworkParametersClick(*CorvantaMainForm);
}

void TShellDiagramEditing::ShowDiagramPopupMenu(TDiagramForm& window, QPoint screenPoint) {
  // The menu is not modal, so control can return to the window while the menu is still open.
  if (CorvantaMainForm && CorvantaMainForm->DiagramPopup) CorvantaMainForm->DiagramPopup->Popup(window, screenPoint);
}

// Clicks that deactivate the network view are not edits of a diagram.
bool TShellDiagramEditing::DeactivatingView() { return TNetworkView::ViewDeactivating; }

void TShellDiagramEditing::ClearTripLogPointSelections() { TripLogCollection().ClearSelections(); }

void TShellDiagramEditing::SelectTripLogPointAt(TDiagramForm& window, QPoint point) {
  TDiagramRoute* route = window.Route();
  if (!route) return;
  // The starting distance is the largest int when no intersection lies under the click. Otherwise
  // it is the horizontal distance to that intersection: a click at x 206 with Position 200 starts
  // at 6. The vertical distance plays no part in it.
  int best = std::numeric_limits<int>::max();
  if (const IntersectionLink* node = window.GetIntersectAt(point.x(), point.y()))
    best = std::abs(point.x() - node->Position);
  // Required as an argument, but the point is not used afterwards.
  QPoint at;
  SelectClosestTripLogPoint(*route, point, best, at);
}

void TShellDiagramEditing::DeleteSelectedTripLogPoint() { TripLogCollection().DeleteSelectedTripLogPoint(); }

void TShellDiagramEditing::SplitSelectedTripLog() { TripLogCollection().SplitSelectedTripLog(); }

void TShellDiagramEditing::SelectTripLogPointsInRect(TDiagramRoute& route, const QRect& rect) {
  TTripLogCollection& c = TripLogCollection();
  // Goes through the whole collection, not just the route's visible logs, and clears no earlier
  // selection itself. The leading :: is needed to reach the free function, because the plain name
  // would find this two-argument method and fail to compile.
  for (int i = 0; i < c.GetTripLogCount(); ++i) ::SelectTripLogPointsInRect(*c.GetTripLog(i), route, rect);
}

void TShellDiagramEditing::TripLogInfoPoint(QWidget* control, QPoint point) {
  if (VoDataModule) VoDataModule->SetTripLogInfoPoint(control, point);
}

bool TShellDiagramEditing::AnnotationAt(TDiagramRoute& route, QPoint point) {
  return PickDiagramAnnotationAt(route, point);
}

void InstallDiagramWindowServices() {
  // Static objects keep the registered addresses valid after this function returns, and a second
  // call registers the same two objects again.
  static TShellDiagramForms forms;
  static TShellDiagramEditing editing;
  SetDiagramFormServices(&forms);
  SetDiagramEditingShell(&editing);
}
