// What the libraries below ask of the GPS subsystem: the main window's GPS
// commands, the wave sounds, the intersection editor's cycle timer, and the
// answers about the receiver that the document, the files, the diagram
// windows and the cycle timer need; pasted coordinates.
#include <memory>

#include "appbase/ChangeNotifier.h"
#include "appbase/HookSlots.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "documents/NetworkClipboard.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "gps/wave/GPSWavePlayer.h"
#include "gps/windows/GPSStatusForm.h"
#include "shell/ConnectDotsForm.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramGPSMarker.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSCommands.h"
#include "shell/GPSReceiverEventHost.h"
#include "shell/GPSSessionHost.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/ProgressDlg.h"
#include "shell/SubsystemInstalls.h"
#include "shell/TripLogPlayer.h"
#include "shell/VoDataModule.h"
#include "shell/VoiceControl.h"
#include "shell/WaypointListForm.h"

namespace {

// The wave files lie in the main window's program folder; without a main
// window nothing plays. The player (a multimedia object) goes with the
// window, before the application.
class ProgramSoundPlayer : public IGPSSoundPlayer {
 public:
  void Play(const QString& WaveFile) override {
    if (GPSWavePlayer* p = player()) p->Play(WaveFile);
  }
  void Stop() override {
    if (GPSWavePlayer* p = player()) p->Stop();
  }

 private:
  GPSWavePlayer* player() {
    if (!CorvantaMainForm) return nullptr;
    if (!player_ || form_ != CorvantaMainForm) {
      form_ = CorvantaMainForm;
      player_ = std::make_unique<GPSWavePlayer>(CorvantaMainForm->ExeFolder);
      QObject::connect(CorvantaMainForm, &QObject::destroyed, [this, form = form_] {
        if (form_ != form) return;
        form_ = nullptr;
        player_.reset();
      });
    }
    return player_.get();
  }
  const void* form_ = nullptr;
  std::unique_ptr<GPSWavePlayer> player_;
};

// The windows that follow the drive, after each fix: the position dialog,
// the network view, the intersection editor's cycle timer at the receiver's
// UTC and the marker on the topmost diagram window.
void followTheDrive() {
  if (TIntersectGPSPositionForm* form = TIntersectGPSPositionForm::Current()) form->UpdateGPSPosition();
  UpdateNetworkViewGPSMarker();
  TDateTime utc = 0;
  if (ICycleTimerWindow* editor = VoDataModuleHost().IntersectionEditor())
    if (GPSReceiver() && GPSReceiver()->GetCurrentUTC(utc)) editor->UpdateCycleTimer(DateTimeToUtc(utc));
  RedrawRecordedTripLog();
  UpdateTopDiagramGPSMarker();
}

}  // namespace

void InstallGps() {
  static TShellGPSSessionHost session;
  SetGPSSessionHost(&session);

  static TShellGPSReceiverEventHost receiverEvents;
  SetGPSReceiverEventHost(&receiverEvents);
  InstallConnectDots();
  static ProgramSoundPlayer sounds;
  SetGPSSoundPlayer(&sounds);

  static QMetaObject::Connection gpsNotices;
  QObject::disconnect(gpsNotices);
  gpsNotices = QObject::connect(&ChangeNotifier(), &TChangeNotifier::GPSChanged, [](GPSChange what) {
    if (what == GPSChange::CycleTimes && TGPSStatusForm::Instance)
      TGPSStatusForm::Instance->UpdateCycleStartTimeListBox();
    if (what == GPSChange::Position) followTheDrive();
  });
}
