#pragma once
// The GPS parts of the main window: "&GPS View..." (F8), the tracking toggle
// "&Start GPS Tracking" (Ctrl+G) and "Start &Logging Trips" (Ctrl+J), and the
// slots through which the GPS receivers, their events and the GPS view reach
// the main window, the network and the diagram windows.
class QAction;
class QMenu;
class TCorvantaMainForm;

struct GPSCommandActions {
  QAction* ViewGPS = nullptr;
  QAction* ToggleGPSConnection = nullptr;
  QAction* StartLoggingAction = nullptr;
};

// Creates the commands on the View menu (when given) and the tool bar and installs the
// GPS slots that the main window fills.
GPSCommandActions InstallGPSCommands(TCorvantaMainForm& form, QMenu* viewMenu);
// Empties those slots again and closes the receiver (the main window goes).
void UninstallGPSCommands();
