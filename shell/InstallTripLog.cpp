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
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSCommands.h"
#include "shell/ImportProgressForm.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/NetworkTripLogs.h"
#include "shell/SubsystemInstalls.h"
#include "shell/TripLogPlayer.h"
#include "shell/VoDataModule.h"
#include "triplog/CoordinateFiles.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"
#include "triplog/TripLogTexts.h"

void InstallTripLog() {
  InstallGeographUtils();
  InstallTripLogCollection();
  InstallTripLogFiles();
  InstallCoordinateFiles();
  InstallTripLogDisplayTexts();
  InstallNetworkTripLogs();
  InstallImportProgressWindow();

  // Coordinate tables and shapefiles are read through the positions flavour
  // of the import windows; their rows become the waypoint list.
  CoordinateImportHooks& coordinates = CoordinateImportServices();
  coordinates.ImportCoordinatesText = [](const QStringList& lines, const QString& fileName) {
    TImportTripLogTxtForm form(true, CorvantaMainForm);
    if (!fileName.isEmpty()) form.setWindowTitle(form.windowTitle() + QStringLiteral(" - ") + fileName);
    form.LoadFromStrings(lines);
    if (form.exec() != QDialog::Accepted) return false;
    ReadCoordinatesTable(form.Table(), QString::fromLatin1(kImportedFromCoordinateFile));
    return true;
  };
  coordinates.ImportCoordinatesShapeFile = [](const QString& fileName) {
    TImportTripLogShapeForm form(true, CorvantaMainForm);
    form.LoadFromFile(fileName);
    if (form.ShapeTable().ShapeFileName.isEmpty() || form.ShapeTable().DataRowCount() == 0) return false;
    if (form.exec() != QDialog::Accepted) return false;
    ReadCoordinatesTable(form.Table(), QString::fromLatin1(kImportedFromShapeFile));
    return true;
  };

  // A fix goes from the receiver's handlers straight to the collection.
  SetGPSTripRecorder(&TripLogCollection());
  GPSLiveTrackHooks& live = GPSLiveTrackServices();
  live.IntersectionPoint = [](const TDiagramRoute& route, IntersectionLink* node, TECRCoordinates& xyz) {
    return GetGPSCartesianCoordinates(route, node, xyz);
  };
  live.StraddlesIntersection = [](const TDiagramRoute&, IntersectionLink* node, const TECRCoordinates& prev,
                                  const TECRCoordinates& start, const TECRCoordinates& p, bool segmentOnly) {
    double dist = 0, segLen = 0, frac = 0;
    return node && StraddlesIntersection(prev, start, p, segmentOnly, dist, segLen, frac, *node);
  };

  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  hooks.SaveDiagram = [] {
    return CorvantaMainForm && CorvantaMainForm->DocumentCommandSet &&
           CorvantaMainForm->DocumentCommandSet->SaveDiagram();
  };
  hooks.AnimateLoggingIcon = [] { AnimateTripLoggingIcon(); };
  hooks.FileNew = [] {
    if (CorvantaMainForm && CorvantaMainForm->DocumentCommandSet)
      CorvantaMainForm->DocumentCommandSet->FileNewExecute();
  };
  // Over the selection panel until a save succeeds: while recording the
  // driver needs this more than the selection.
  hooks.ShowTripLogSaveProblem = [](const QString& text) {
    if (!CorvantaMainForm) return;
    if (text.isEmpty())
      CorvantaMainForm->statusBar()->clearMessage();
    else
      CorvantaMainForm->statusBar()->showMessage(text);
  };

  SetDiagramLayerServices(&TripLogLayerServices());
  GPSSessionServices().PlayingBack = [] { return TripLogCollection().GetPlayingBackTrip(); };
  GPSSessionServices().StopPlayback = [] { SetPlaybackTripLog(nullptr); };
  TripLogDesignSpeeds().OpenDiagrams = [] {
    std::vector<TDiagramRoute*> routes;
    if (!CorvantaMainForm) return routes;
    for (IActiveView* view : CorvantaMainForm->Views.GetTopControls())
      if (view && view->ViewKind() == TViewKind::DiagramWindow)
        if (TDiagramRoute* route = view->ViewDiagram()) routes.push_back(route);
    return routes;
  };
}
