/*
 * Answers the requests of the views, the timing-plan switch and the document commands by passing
 * them to the main window, its diagram windows or program-wide services. A diagram window is
 * looked up from its route at the time of the call, and the lookup may yield null. The two free
 * functions at the end reach the main window through the global pointer instead of form_, so they
 * test it first.
 */
#include "shell/MainWindowHosts.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDockWidget>
#include <QPoint>

#include "diagram/windows/DiagramForm.h"
#include "gps/GPSSession.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/NeighbourServices.h"
#include "shell/ActiveViewsWidgets.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DockLayout.h"
#include "shell/UtdfSetup.h"
#include "shell/VoDataModule.h"

// ---------------------------------------------------------------------------
// Views

bool TMainWindowHosts::HasActiveControl() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return false;
  // isAncestorOf only finds widgets within the same window, so focus in a floating dock needs the
  // second test below, by the dock's parent.
  if (form_.isAncestorOf(focus)) return true;
  // A floating dock is a window of its own, yet one of this window's views.
  auto* dock = qobject_cast<QDockWidget*>(focus->window());
  return dock && dock->isFloating() && dock->parentWidget() == &form_;
}

IActiveView* TMainWindowHosts::ActiveControlView() const { return form_.focusedView(); }

bool TMainWindowHosts::IsViewInFront(const IActiveView* View) const {
  auto* dock = dynamic_cast<QDockWidget*>(const_cast<IActiveView*>(View));
  // A view that is no dock, floats or belongs to another window counts as in front, since no tab
  // of this window can cover it.
  if (!dock || dock->isFloating() || dock->parentWidget() != &form_) return true;
  QDockWidget* front = DockInFront(form_, dock);
  return !front || front == dock;
}

void TMainWindowHosts::CancelTripLogInfoPoint() {
  if (VoDataModule) VoDataModule->SetTripLogInfoPoint(nullptr, QPoint());
}

void TMainWindowHosts::RebuildNetwork() { NetworkViewServices().RebuildNetwork(true); }

void TMainWindowHosts::RebuildOutline(bool PreserveNodeExpansions) {
  OutlineServices().RebuildOutline(PreserveNodeExpansions);
}

void TMainWindowHosts::BringToFore(TDiagramRoute& Route) {
  form_.BringToFore(TCorvantaMainForm::DiagramWindowOf(&Route));
}

void TMainWindowHosts::FreezeDrawing(TDiagramRoute& Route, bool Frozen) {
  if (Frozen) {
    Route.DgmState |= kDgmStateNoPaint;
  } else {
    // Clears only the no-paint bit and keeps the other state bits; the update then queues a
    // repaint that shows what changed while the drawing was frozen.
    Route.DgmState &= uint8_t(~kDgmStateNoPaint);
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&Route)) w->PaintBox()->update();
  }
}

void TMainWindowHosts::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void TMainWindowHosts::SetIntersectionSelectionState(TDiagramRoute& Route) {
  if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&Route)) w->SetSelectionState(SSIntersection);
}

// ---------------------------------------------------------------------------
// Timing plans

TNewPlanVolumes TMainWindowHosts::AskNewPlanVolumes(const TAddTimingPlanQuestion& Question) {
  return ::AskNewPlanVolumes(&form_, Question);
}

// ---------------------------------------------------------------------------
// Document commands

void TMainWindowHosts::ActiveDiagramChange() {
  // The first window shown: not one parked behind another tab.
  for (int i = 0; i < Diagrams().Count(); ++i)
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(i));
        w && w->isVisible() && IsViewInFront(w)) {
      // The loop ends at the first match in the order of Diagrams(), so at most one window is
      // reported.
      form_.Views.ActiveDiagramChange(w);
      break;
    }
}

void TMainWindowHosts::DockNewDiagram(TDiagramRoute& route, bool rightPanel) {
  TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route);
  if (!w) return;
  form_.DockNewDiagramWindow(w, rightPanel ? Qt::RightDockWidgetArea : Qt::BottomDockWidgetArea);
}

bool TMainWindowHosts::ChooseUTDFTables(const QString& fileName, int& tablesPrecluded) {
  return ::ChooseUTDFTables(fileName, tablesPrecluded);
}

void TMainWindowHosts::RestoreOriginalCaption() { form_.setWindowTitle(form_.OriginalCaption); }

void TMainWindowHosts::DisconnectGPS() { ::DisconnectGPS(); }

int TMainWindowHosts::ClientHeight() const { return form_.height(); }

std::optional<int> MainZoomBoxIndex() {
  if (!CorvantaMainForm) return std::nullopt;
  return CorvantaMainForm->Views.ZoomBox().ItemIndex;
}

void SetMainZoomBoxIndex(int index) {
  if (!CorvantaMainForm) return;
  ActiveViews& views = CorvantaMainForm->Views;
  // The index is stored before ZoomBoxChanged runs, so that the change is handled with the new
  // choice.
  views.ZoomBox().ItemIndex = index;
  views.ZoomBoxChanged();
}
