/*
 * Connects the trip-log collection, the GPS code, the diagram windows and the main form by filling
 * tables of callbacks, so that these parts reach each other without direct calls. Installing sets
 * the callbacks and uninstalling empties them again. Several callbacks hold a reference to the
 * main form, so they must be removed before the form is destroyed. Members of the form are tested
 * at each call, not at installation, and may therefore be absent for a while.
 */
#include "shell/TripLogSetup.h"

#include <QStatusBar>
#include <algorithm>
#include <vector>

#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSLiveTrack.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSTripList.h"
#include "shell/VoDataModule.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogTexts.h"

namespace {

// The receiver's events feed the collection; the collection's logging state
// drives the GPS commands, the lull timer and the point sound. The collection
// alone counts the recorded fixes for the automatic saves.
void installGPSRecording() {
  GPSSessionHooks& session = GPSSessionServices();
  session.LoggingTrips = [] { return TripLogCollection().LoggingTrips(); };
  session.SetLoggingTrips = [](bool on) { TripLogCollection().SetLoggingTrips(on); };
  TripLogRecordingHooks& recording = TripLogRecordingServices();
  recording.UpdateGPSPosition = [](TGPSReceiver& receiver) { TripLogCollection().UpdateGPSPosition(&receiver); };
  recording.StartTripLogDownload = [] { TripLogCollection().StartTripLogDownload(); };
  recording.InvalidateLastTripLog = [] {
    TTripLogCollection& trips = TripLogCollection();
    // With no logs the index is -1, so this counts on GetTripLog giving null for it.
    if (TTripLog* last = trips.GetTripLog(trips.GetTripLogCount() - 1)) last->InvalidateAffectedWindows(nullptr, false);
  };
  GPSLiveTrackServices().StraddlesIntersection = [](const TDiagramRoute&, IntersectionLink* node,
                                                    const TECRCoordinates& prev, const TECRCoordinates& start,
                                                    const TECRCoordinates& p, bool segmentOnly) {
    double dist = 0, segLen = 0, frac = 0;
    // The null test must come first because the node is dereferenced in the call. The three
    // measures are outputs that this caller has no use for; the yes or no is all that is passed
    // on.
    return node && StraddlesIntersection(prev, start, p, segmentOnly, dist, segLen, frac, *node);
  };
  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  hooks.StopLoggingLullTimer = [] { GPSReceiverEvents().TripLoggingLullTimer.stop(); };
  // The flag handed over is ignored; the action is refreshed without it.
  hooks.UpdateLoggingAction = [](bool) { UpdateTripLogAction(); };
  hooks.PlaySound = [](const QString& wave) { GPSSoundPlayer().Play(wave); };
}

void uninstallGPSRecording() {
  GPSSessionServices().LoggingTrips = nullptr;
  GPSSessionServices().SetLoggingTrips = nullptr;
  TripLogRecordingServices() = {};
  GPSLiveTrackServices().StraddlesIntersection = nullptr;
  // This table is shared with InstallTripLogShell, so the three callbacks set for recording are
  // cleared one by one instead of resetting the whole table.
  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  hooks.StopLoggingLullTimer = nullptr;
  hooks.UpdateLoggingAction = nullptr;
  hooks.PlaySound = nullptr;
}

}  // namespace

void InstallTripLogShell(TCorvantaMainForm& form) {
  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  // The callback owns the step it is given: without an undo list the step is simply destroyed.
  hooks.PushUndo = [&form](std::unique_ptr<TUndoOperation> op) {
    if (form.UndoList) form.UndoList->Add(std::move(op));
  };
  // Without a command set the answer is false, the same as for a save that failed.
  hooks.SaveDiagram = [&form] { return form.DocumentCommandSet && form.DocumentCommandSet->SaveDiagram(); };
  hooks.FileNew = [&form] {
    if (form.DocumentCommandSet) form.DocumentCommandSet->FileNewExecute();
  };
  // Over the selection panel until a save succeeds: while recording the
  // driver needs this more than the selection.
  hooks.ShowTripLogSaveProblem = [&form](const QString& text) {
    // An empty text means the problem is over. Any other text is shown without a time limit, so it
    // stays until it is cleared or replaced.
    if (text.isEmpty())
      form.statusBar()->clearMessage();
    else
      form.statusBar()->showMessage(text);
  };
  DiagramEditingHooks& editing = DiagramEditingServices();
  editing.DeleteSelectedTripLogPoint = [] { TripLogCollection().DeleteSelectedTripLogPoint(); };
  editing.SplitSelectedTripLog = [] { TripLogCollection().SplitSelectedTripLog(); };
  DiagramFormServices().AnyTripLogVisible = [](const TDiagramRoute& route) {
    // The plan is read at each call, so the answer follows a change of the current timing plan. A
    // route with no logs in its list gives false.
    const int plan = Doc().currentTimingPlanIndex();
    return std::any_of(route.VisibleTripLogs.begin(), route.VisibleTripLogs.end(),
                       [plan](const TTripLog* log) { return log->IsVisibleInTimingPlan(plan); });
  };
  VoDataModuleServices().PlayingBack = [] { return TripLogCollection().GetPlayingBackTrip(); };
  TripLogDesignSpeeds().OpenDiagrams = [&form] {
    // Built afresh at each call, so windows opened or closed since are accounted for. Views that
    // are not diagram windows, and diagram windows without a route, are left out.
    std::vector<TDiagramRoute*> routes;
    for (IActiveView* view : form.Views.GetTopControls())
      if (view && view->ViewKind() == TViewKind::DiagramWindow)
        if (TDiagramRoute* route = view->ViewDiagram()) routes.push_back(route);
    return routes;
  };
  installGPSRecording();
  InstallGPSTripList();
}

// Every callback set by InstallTripLogShell needs its counterpart here; one left behind could
// still be called with a reference to a form that is gone.
void UninstallTripLogShell() {
  TripLogCollectionHooks& hooks = TripLogCollectionServicesHooks();
  hooks.PushUndo = nullptr;
  hooks.SaveDiagram = nullptr;
  hooks.FileNew = nullptr;
  hooks.ShowTripLogSaveProblem = nullptr;
  DiagramEditingServices().DeleteSelectedTripLogPoint = nullptr;
  DiagramEditingServices().SplitSelectedTripLog = nullptr;
  DiagramFormServices().AnyTripLogVisible = nullptr;
  VoDataModuleServices().PlayingBack = nullptr;
  TripLogDesignSpeeds().OpenDiagrams = nullptr;
  UninstallGPSTripList();
  uninstallGPSRecording();
}
