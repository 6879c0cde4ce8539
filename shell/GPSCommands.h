#pragma once
// The GPS parts of the main window: "&GPS View..." (F8), the tracking toggle
// "&Start GPS Tracking" (Ctrl+G) and "Start &Logging Trips" (Ctrl+J), and the
// slots through which the GPS receivers, their events and the GPS view reach
// the main window, the network and the diagram windows.
class QAction;
class TCorvantaMainForm;

struct GPSCommandActions {
  QAction* ViewGPS = nullptr;
  QAction* ToggleGPSConnection = nullptr;
  QAction* StartLoggingAction = nullptr;
};

// Creates the commands, which the command table places on the View menu and
// the tool bar, and installs the GPS slots that the main window fills.
GPSCommandActions InstallGPSCommands(TCorvantaMainForm& form);
// Whether trip logging can be switched now (the receiver tracks).
bool GPSTripLoggingAvailable();
// Empties those slots again and closes the receiver (the main window goes).
void UninstallGPSCommands();
