// What the libraries below ask of the trip-log subsystem: the collection as
// the receiver's recorder, the intersection geometry of the live track, the
// trip-log file kind, the undo list, automatic saves and File New through
// the main window's commands, and the diagram windows' trip-log questions.
#include <QStatusBar>
#include <algorithm>
#include <vector>

#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSLiveTrack.h"
#include "gps/GPSReceiverEvents.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/SubsystemInstalls.h"
#include "shell/VoDataModule.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"

void InstallTripLog() {
  InstallGeographUtils();
  InstallTripLogCollection();
  InstallTripLogFiles();
  InstallTripLogDisplayTexts();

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
  hooks.PushUndo = [](std::unique_ptr<TUndoOperation> op) {
    if (CorvantaMainForm && CorvantaMainForm->UndoList) CorvantaMainForm->UndoList->Add(std::move(op));
  };
  hooks.SaveDiagram = [] {
    return CorvantaMainForm && CorvantaMainForm->DocumentCommandSet &&
           CorvantaMainForm->DocumentCommandSet->SaveDiagram();
  };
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

  DiagramEditingHooks& editing = DiagramEditingServices();
  editing.DeleteSelectedTripLogPoint = [] { TripLogCollection().DeleteSelectedTripLogPoint(); };
  editing.SplitSelectedTripLog = [] { TripLogCollection().SplitSelectedTripLog(); };
  DiagramFormServices().AnyTripLogVisible = [](const TDiagramRoute& route) {
    const int plan = Doc().currentTimingPlanIndex();
    return std::any_of(route.VisibleTripLogs.begin(), route.VisibleTripLogs.end(),
                       [plan](const TTripLog* log) { return log->IsVisibleInTimingPlan(plan); });
  };
  VoDataModuleServices().PlayingBack = [] { return TripLogCollection().GetPlayingBackTrip(); };
  TripLogDesignSpeeds().OpenDiagrams = [] {
    std::vector<TDiagramRoute*> routes;
    if (!CorvantaMainForm) return routes;
    for (IActiveView* view : CorvantaMainForm->Views.GetTopControls())
      if (view && view->ViewKind() == TViewKind::DiagramWindow)
        if (TDiagramRoute* route = view->ViewDiagram()) routes.push_back(route);
    return routes;
  };
}
