#pragma once
// Where the receiver's waypoint downloads go in the program: the open
// position dialog, else the connect-the-dots window; with the progress box
// meanwhile (installed by InstallGps).
#include "gps/GPSReceiverEvents.h"

class TShellGPSReceiverEventHost : public IGPSReceiverEventHost {
 public:
  bool AddWaypoint(TGPSReceiver& Receiver) override;
  bool FinishDownloadWayPoints() override;
  // Downloaded waypoints not taken by the position dialog become dots.
  void ConnectTheDots() override;
  void ShowDownloadProgress(TGPSReceiver& Receiver) override;
  void EndDownloadProgress() override;
};
