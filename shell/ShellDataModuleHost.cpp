/*
 * Answers the data modules' questions about the running program from the preferences, the GPS
 * session, the trip log collection and the open windows, and passes their requests on to the main
 * window and the tutorial objects. Diagram windows reach the cycle timer through small adapters:
 * DiagramWindows() wraps the listed forms, and the timer works through the pointers it gets back.
 * The hint lookup selects a trip log point first and then reads that point's text through the
 * collection's selected indexes, so the order matters.
 */
#include "shell/ShellDataModuleHost.h"

#include <QPointer>
#include <limits>
#include <memory>

#include "analysis/windows/TripLogPlotForm.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSParameters.h"
#include "gps/GPSSession.h"
#include "network/windows/NetworkView.h"
#include "platform/DateTime.h"
#include "shell/CorvantaMainForm.h"
#include "shell/IntersectionEditorSetup.h"
#include "shell/NetworkTripLogs.h"
#include "shell/TutorialBridge.h"
#include "shell/TutorialScripts.h"
#include "shell/VoiceControl.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

// A diagram window as the cycle timer walks it.
class DiagramCycleTimerWindow : public ICycleTimerWindow {
 public:
  explicit DiagramCycleTimerWindow(TDiagramForm* form) : form_(form) {}
  bool IsShowingNotMinimized() const override { return form_ && form_->isVisible() && !form_->isMinimized(); }
  void UpdateCycleTimer(const QDateTime& utc) override {
    if (!form_) return;
    // The fields are split from the UTC reading, so 14:30 on a clock two hours ahead of UTC goes
    // to the form as 12:30.
    const QDateTime u = utc.toUTC();
    const TDateTime t = EncodeDateTime(u.date().year(), u.date().month(), u.date().day(), u.time().hour(),
                                       u.time().minute(), u.time().second(), u.time().msec());
    form_->UpdateCycleTimer(t, VoDataModuleHost().TimerViewOn(), GPSConnection().ShowGPSOffsetText != 0);
  }
  void HideCycleTimerDisplays() override {
    if (form_) form_->HideCycleTimerDisplays();
  }

 private:
  // Becomes null by itself when the form is deleted, which is why each method tests it before use.
  QPointer<TDiagramForm> form_;
};

}  // namespace

bool TShellDataModuleHost::TimerViewOn() { return Preferences().DesktopParams.ShowCycleTimer != 0; }

bool TShellDataModuleHost::GPSActive() { return GPSConnected(); }

bool TShellDataModuleHost::PlayingBack() { return TripLogCollection().GetPlayingBackTrip(); }

std::vector<ICycleTimerWindow*> TShellDataModuleHost::DiagramWindows() {
  static std::vector<std::unique_ptr<DiagramCycleTimerWindow>> windows;
  windows.clear();
  std::vector<ICycleTimerWindow*> list;
  for (TDiagramForm* form : DiagramFormList()) {
    // Each adapter has its own heap block, so the raw pointers in the list stay good while the
    // vector grows.
    windows.push_back(std::make_unique<DiagramCycleTimerWindow>(form));
    list.push_back(windows.back().get());
  }
  return list;
}

ICycleTimerWindow* TShellDataModuleHost::IntersectionEditor() { return EditorCycleTimerWindow(); }

bool TShellDataModuleHost::FileOpenExecute(const QString& fileName) {
  if (CorvantaMainForm) CorvantaMainForm->OpenDocumentFile(fileName);
  return true;
}

bool TShellDataModuleHost::SpeechEngineProbe() { return TVoiceControl::EngineAvailable(); }

bool TShellDataModuleHost::SelectTripLogPointHint(IActiveView& view, QWidget*, QPoint cursor, QString& header,
                                                  QString& label, QRect& at) {
  const TTripLogCollection& c = TripLogCollection();
  if (auto* plot = dynamic_cast<TPlotForm*>(&view)) {
    QPoint pos;
    if (!plot->SetSelectedTripLogPoint(cursor, pos)) return false;
    c.GetTripLog(c.SelectedTripLogIndex)->GetTripLogPointText(c.SelectedTripLogPointIndex, header, label);
    // Centres a 7 by 7 box on the point: for pos (100, 50) it runs from (97, 47) to (103, 53).
    at = QRect(pos - QPoint(3, 3), QSize(7, 7));
    return !header.isEmpty();
  }
  if (auto* network = dynamic_cast<TNetworkView*>(&view))
    return NetworkTripLogPointHint(*network, cursor, header, label, at);
  auto* window = dynamic_cast<TDiagramForm*>(&view);
  TDiagramRoute* route = window ? window->Route() : nullptr;
  if (!route) return false;
  QPoint pos;
  // The closeness flag is read only after a successful search, as || works from left to right; a
  // point that was found but is not very close gives no hint.
  if (!SelectClosestTripLogPoint(*route, cursor, std::numeric_limits<int>::max(), pos) ||
      !c.VeryCloseToSelectedTripLogPoint)
    return false;
  c.GetTripLog(c.SelectedTripLogIndex)->GetTripLogPointText(c.SelectedTripLogPointIndex, header, label);
  at = QRect(pos - QPoint(3, 3), QSize(7, 7));
  return !header.isEmpty();
}

TShellDataModuleHost& ShellDataModuleHost() {
  // Built on the first call and kept until the program exits, so the address StartCorvanta
  // registers stays valid.
  static TShellDataModuleHost host;
  return host;
}

void TShellApplicationHost::StartTutorialScriptListThread() {
  TutorialScripts::instance().StartScan(TutorialScriptFolder());
}

void TShellApplicationHost::CloseTutorialProgram() {
  if (TTutorialBridge* bridge = TutorialBridge()) bridge->CloseTutorialProgram();
}

TShellApplicationHost& ShellApplicationHost() {
  static TShellApplicationHost host;
  return host;
}
