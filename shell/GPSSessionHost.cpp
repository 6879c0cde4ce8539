/*
 * Answers the GPS session's requests by forwarding them to the main window, the trip log playback,
 * the diagram windows and the voice module. It keeps no state of its own: windows and modules are
 * looked up per call, and where one may be absent a null check turns the request into false or no
 * action.
 */
#include "shell/GPSSessionHost.h"

#include <optional>

#include "diagram/windows/DiagramForm.h"
#include "network/windows/NetworkView.h"
#include "shell/CorvantaMainForm.h"
#include "shell/GPSCommands.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/TripLogPlayer.h"
#include "shell/VoDataModule.h"
#include "triplog/TripLogCollection.h"

bool TShellGPSSessionHost::MainWindowVisible() { return CorvantaMainForm && CorvantaMainForm->isVisible(); }

void TShellGPSSessionHost::SetMainGPSToggle(const QString& Caption, bool Connected) {
  SetGPSToggleCommand(Caption, Connected);
}

void TShellGPSSessionHost::SetMainTripLogAction(const QString& Caption, bool Enabled, bool Logging) {
  SetTripLoggingCommand(Caption, Enabled, Logging);
}

bool TShellGPSSessionHost::PlayingBack() { return TripLogCollection().GetPlayingBackTrip(); }

void TShellGPSSessionHost::StopPlayback() { SetPlaybackTripLog(nullptr); }

// Clears the position in two places: a null marker for the diagram forms, whose list may hold null
// entries, and an empty position for the network view if it exists.
void TShellGPSSessionHost::HideDiagramGPSOffsets() {
  for (TDiagramForm* form : DiagramFormList())
    if (form) form->SetGPSMarker(nullptr);
  if (TNetworkView* view = TNetworkView::NetworkView) view->UpdateGPSPosition(std::nullopt, 0);
}

void TShellGPSSessionHost::RefreshPositionsDialog() {
  if (TIntersectGPSPositionForm* form = TIntersectGPSPositionForm::Current()) form->UpdateGPSPosition();
}

bool TShellGPSSessionHost::SpeechEngineRegistered() { return VoDataModule && VoDataModule->IsSpeechEngineRegistered(); }

void TShellGPSSessionHost::EnableVoiceControl() {
  if (VoDataModule) VoDataModule->EnableVoiceControl();
}
