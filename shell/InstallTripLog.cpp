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

  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  hooks.PushUndo = [](std::unique_ptr<TUndoOperation> op) {
    if (CorvantaMainForm && CorvantaMainForm->UndoList) CorvantaMainForm->UndoList->Add(std::move(op));
  };
  static TShellTripLogCollectionHost collectionHost;
  SetTripLogCollectionHost(&collectionHost);

  DiagramEditingHooks& editing = DiagramEditingServices();
  DiagramLayerServices().DrawEachTripLog = [](Canvas& canvas, TDiagramRoute& route) { DrawEachTripLog(canvas, route); };
  editing.ClearTripLogPointSelections = [] { TripLogCollection().ClearSelections(); };
  editing.SelectTripLogPointAt = [](TDiagramForm& window, QPoint point) {
    TDiagramRoute* route = window.Route();
    if (!route) return;
    // An intersection's column nearer than any point wins.
    int best = std::numeric_limits<int>::max();
    if (const IntersectionLink* node = window.GetIntersectAt(point.x(), point.y()))
      best = std::abs(point.x() - node->Position);
    QPoint at;
    SelectClosestTripLogPoint(*route, point, best, at);
  };
  editing.SelectTripLogPointsInRect = [](TDiagramRoute& route, const QRect& rect) {
    TTripLogCollection& c = TripLogCollection();
    for (int i = 0; i < c.GetTripLogCount(); ++i) SelectTripLogPointsInRect(*c.GetTripLog(i), route, rect);
  };
  editing.TripLogInfoPoint = [](QWidget* control, QPoint point) {
    if (VoDataModule) VoDataModule->SetTripLogInfoPoint(control, point);
  };
  TripLogBalloonServices().SelectTripLogPointHint = [](IActiveView& view, QWidget*, QPoint cursor, QString& header,
                                                       QString& label, QRect& at) {
    const TTripLogCollection& c = TripLogCollection();
    if (auto* plot = dynamic_cast<TPlotForm*>(&view)) {
      QPoint pos;
      if (!plot->SetSelectedTripLogPoint(cursor, pos)) return false;
      c.GetTripLog(c.SelectedTripLogIndex)->GetTripLogPointText(c.SelectedTripLogPointIndex, header, label);
      at = QRect(pos - QPoint(3, 3), QSize(7, 7));
      return !header.isEmpty();
    }
    if (auto* network = dynamic_cast<TNetworkView*>(&view))
      return NetworkTripLogPointHint(*network, cursor, header, label, at);
    auto* window = dynamic_cast<TDiagramForm*>(&view);
    TDiagramRoute* route = window ? window->Route() : nullptr;
    if (!route) return false;
    QPoint pos;
    if (!SelectClosestTripLogPoint(*route, cursor, std::numeric_limits<int>::max(), pos) ||
        !c.VeryCloseToSelectedTripLogPoint)
      return false;
    c.GetTripLog(c.SelectedTripLogIndex)->GetTripLogPointText(c.SelectedTripLogPointIndex, header, label);
    at = QRect(pos - QPoint(3, 3), QSize(7, 7));
    return !header.isEmpty();
  };
  editing.DeleteSelectedTripLogPoint = [] { TripLogCollection().DeleteSelectedTripLogPoint(); };
  editing.SplitSelectedTripLog = [] { TripLogCollection().SplitSelectedTripLog(); };
  DiagramFormServices().AnyTripLogVisible = [](const TDiagramRoute& route) {
    const int plan = Doc().currentTimingPlanIndex();
    return std::any_of(route.VisibleTripLogs.begin(), route.VisibleTripLogs.end(),
                       [plan](const TTripLog* log) { return log->IsVisibleInTimingPlan(plan); });
  };
  VoDataModuleServices().PlayingBack = [] { return TripLogCollection().GetPlayingBackTrip(); };
  static TShellOpenDiagramWindows diagramWindows;
  SetOpenDiagramWindows(&diagramWindows);
}
