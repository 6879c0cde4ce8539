// What the libraries below ask of the trip-log subsystem: the collection as
// the receiver's recorder, the intersection geometry of the live track, the
// trip-log file kind, the undo list, automatic saves and File New through
// the main window's commands, and the trip-log questions of the diagram windows
// and plots.
#include <QStatusBar>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "analysis/windows/TripLogPlotForm.h"
#include "diagram/DrawDiagram.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSLiveTrack.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/WaypointList.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "network/windows/NetworkView.h"
#include "shell/CoordinateImportDialogs.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSCommands.h"
#include "shell/ImportProgressForm.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/NetworkTripLogs.h"
#include "shell/OpenDiagramWindows.h"
#include "shell/SubsystemInstalls.h"
#include "shell/TripLogCollectionHost.h"
#include "shell/TripLogPlayer.h"
#include "shell/VoDataModule.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLogAutoSave.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"
#include "triplog/TripLogTexts.h"

void InstallTripLog() {
  InstallGeographUtils();
  InstallTripLogCollection();
  InstallTripLogFiles();
  // While logging, each trip log is also written to a file of its own.
  SetTripLogFileSaver(&TTripLogAutoSaver::Instance());
  InstallCoordinateFiles();
  InstallNetworkTripLogs();
  InstallImportProgressWindow();

  // Coordinate tables and shapefiles are read through the positions flavour
  // of the import windows; their rows become the waypoint list.
  static TShellCoordinateImportDialogs coordinates;
  SetCoordinateImportDialogs(&coordinates);

  // A fix goes from the receiver's handlers straight to the collection.
  SetGPSTripRecorder(&TripLogCollection());
  static TTripLogIntersectionGeometry geometry;
  SetIntersectionGeometry(&geometry);

  SetDiagramLayerServices(&TripLogLayerServices());
  static TShellTripLogCollectionHost collectionHost;
  SetTripLogCollectionHost(&collectionHost);
  static TShellOpenDiagramWindows diagramWindows;
  SetOpenDiagramWindows(&diagramWindows);
}
