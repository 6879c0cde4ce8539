/*
 * Passes a receiver's waypoint events on to the shell's windows. The two waypoint methods look up
 * the position dialog at each call and return false when none is open, which tells the caller that
 * the event was not taken; the other methods forward unconditionally.
 */
#include "shell/GPSReceiverEventHost.h"

#include "shell/ConnectDotsForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/ProgressDlg.h"

bool TShellGPSReceiverEventHost::AddWaypoint(TGPSReceiver& Receiver) {
  TIntersectGPSPositionForm* form = TIntersectGPSPositionForm::Current();
  if (!form) return false;
  form->AddWaypoint(Receiver);
  return true;
}

bool TShellGPSReceiverEventHost::FinishDownloadWayPoints() {
  TIntersectGPSPositionForm* form = TIntersectGPSPositionForm::Current();
  if (!form) return false;
  form->FinishDownloadWayPoints();
  return true;
}

void TShellGPSReceiverEventHost::ConnectTheDots() { TConnectDotsForm::DoConnectTheDots(); }

void TShellGPSReceiverEventHost::ShowDownloadProgress(TGPSReceiver& Receiver) {
  ShowReceiverDownloadProgress(Receiver);
}

void TShellGPSReceiverEventHost::EndDownloadProgress() { EndReceiverDownloadProgress(); }
