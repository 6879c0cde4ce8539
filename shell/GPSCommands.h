#pragma once
// The GPS parts of the main window: "&GPS View..." (F8), the tracking toggle
// "&Start GPS Tracking" (Ctrl+G) and "Start &Logging Trips" (Ctrl+J). The
// GPS session reaches them through the slots InstallGps fills.
#include <QIcon>

class QAction;
class QString;
class TCorvantaMainForm;

struct GPSCommandActions {
  QAction* ViewGPS = nullptr;
  QAction* ToggleGPSConnection = nullptr;
  QAction* StartLoggingAction = nullptr;
};

// Creates the commands, which the command table places on the View menu and
// the tool bar.
GPSCommandActions InstallGPSCommands(TCorvantaMainForm& form);
// The tracking toggle's caption and check mark; nothing without a main window.
void SetGPSToggleCommand(const QString& Caption, bool Connected);
// The logging command's caption, enabled state and check mark.
void SetTripLoggingCommand(const QString& Caption, bool Enabled, bool Logging);
// Steps the logging command's image to its next frame while it records
// (each recorded point); the still image returns when logging stops.
void AnimateTripLoggingIcon();
// The frame shown, -1 for the still image.
int TripLoggingIconFrame();
// The pictures of a logging icon set (`TripLogToolbarIcon`: 59 the default
// set, 37 the older one): its still image, or a frame of it recording.
QIcon TripLoggingSetIcon(int IconSet, bool Recording);
// Makes the logging command show that set.
void SetTripLoggingIconSet(int IconSet);
// Whether trip logging can be switched now (the receiver tracks).
bool GPSTripLoggingAvailable();
// The commands of the main window that has them (nullptr members without one).
GPSCommandActions CurrentGPSCommands();
// Closes the GPS view and the receiver (the main window goes).
void UninstallGPSCommands();
