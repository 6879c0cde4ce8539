// The diagram subsystem in the program: the drawing layers and scales, and
// what the diagram windows and their editing ask of the main window. Each
// routine finds the main window when it runs and does what the empty slot
// would while there is none.
#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramSetup.h"
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSParameters.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "network/Annotation.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/DateTime.h"
#include "shell/ActiveViews.h"
#include "shell/AnnotationEditing.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/PrintCommands.h"
#include "shell/SubsystemInstalls.h"
#include "shell/VoDataModule.h"

namespace {

// A diagram window as the cycle timer walks it.
class DiagramCycleTimerWindow : public ICycleTimerWindow {
 public:
  explicit DiagramCycleTimerWindow(TDiagramForm* form) : form_(form) {}
  bool IsShowingNotMinimized() const override { return form_ && form_->isVisible() && !form_->isMinimized(); }
  void UpdateCycleTimer(const QDateTime& utc) override {
    if (!form_) return;
    const QDateTime u = utc.toUTC();
    const TDateTime t = EncodeDateTime(u.date().year(), u.date().month(), u.date().day(), u.time().hour(),
                                       u.time().minute(), u.time().second(), u.time().msec());
    const auto& on = VoDataModuleServices().TimerViewOn;
    form_->UpdateCycleTimer(t, on && on(), GPSConnection().ShowGPSOffsetText != 0);
  }
  void HideCycleTimerDisplays() override {
    if (form_) form_->HideCycleTimerDisplays();
  }

 private:
  QPointer<TDiagramForm> form_;
};

}  // namespace

void InstallDiagram() {
  static TDataModuleWindowPositions windowPositions;
  SetWindowPositions(&windowPositions);
  InstallDiagramDrawing();
  InstallPrinting();
  InstallAnnotations();
  InstallAnnotationEditing();

  VoDataModuleHooks& data = VoDataModuleServices();
  data.TimerViewOn = [] { return Preferences().DesktopParams.ShowCycleTimer != 0; };
  // Rebuilt on each walk: the pointers last until the next one.
  data.DiagramWindows = [] {
    static std::vector<std::unique_ptr<DiagramCycleTimerWindow>> windows;
    windows.clear();
    std::vector<ICycleTimerWindow*> list;
    for (TDiagramForm* form : DiagramFormList()) {
      windows.push_back(std::make_unique<DiagramCycleTimerWindow>(form));
      list.push_back(windows.back().get());
    }
    return list;
  };

  DiagramFormHooks& forms = DiagramFormServices();
  forms.IsActiveView = [](const TDiagramForm& f) {
    return CorvantaMainForm && CorvantaMainForm->Views.GetActiveTopControl() == static_cast<const IActiveView*>(&f);
  };
  forms.ZoomBoxIndex = []() -> std::optional<int> {
    if (!CorvantaMainForm) return std::nullopt;
    return CorvantaMainForm->Views.ZoomBox().ItemIndex;
  };
  forms.SetZoomBoxIndex = [](int index) {
    if (!CorvantaMainForm) return;
    ActiveViews& views = CorvantaMainForm->Views;
    views.ZoomBox().ItemIndex = index;
    if (views.Host().ZoomBoxChanged) views.Host().ZoomBoxChanged();
  };
  forms.ZoomBoxCount = [] {
    return CorvantaMainForm ? CorvantaMainForm->Views.ZoomBox().Count() : ZoomEntries().Count();
  };
  forms.CancelTripLogHint = [] {
    if (VoDataModule) VoDataModule->SetTripLogInfoPoint(nullptr, QPoint());
  };
  forms.TripLogHintShowing = [] { return VoDataModule && VoDataModule->TripLogBalloonShowing(); };
  forms.ShowDiagramParameters = [](TDiagramRoute& route) {
    if (!CorvantaMainForm) return;
    TCorvantaMainForm* f = CorvantaMainForm;
    ArterialDiagramDialogHooks hooks;
    hooks.Selectors = [f](ITimingPlanSelector* selector, bool registered) {
      if (registered)
        f->PlanSwitcher.RegisterSelector(selector);
      else
        f->PlanSwitcher.UnregisterSelector(selector);
    };
    hooks.Applied = [](TDiagramRoute&, const ArterialDiagramChanges& changes) {
      if (!CorvantaMainForm) return;
      CorvantaMainForm->EnableDiagramButtons();
      if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline) outline->RebuildOutline(true);
      if (TNetworkView* network = TNetworkView::NetworkView) {
        if (changes.Orientation)
          network->RebuildNetwork(true);
        else if (changes.OneWay[0] || changes.OneWay[1] || changes.BandSpeed)
          network->update();
      }
      if (TGPSStatusForm* gps = TGPSStatusForm::Instance) gps->update();
    };
    ShowArterialDiagramDialog(f, route, hooks);
  };

  DiagramEditingHooks& editing = DiagramEditingServices();
  editing.PushUndo = [](std::unique_ptr<TUndoOperation> op) {
    if (CorvantaMainForm && CorvantaMainForm->UndoList) CorvantaMainForm->UndoList->Add(std::move(op));
  };
  editing.ShowDiagramPopupMenu = [](TDiagramForm& window, QPoint screenPoint) {
    if (CorvantaMainForm && CorvantaMainForm->DiagramPopup) CorvantaMainForm->DiagramPopup->Popup(window, screenPoint);
  };
}
