#include "shell/GPSCommands.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

#include "appbase/ChangeNotifier.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "gps/GPSLiveTrack.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "gps/windows/GPSWavePlayer.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSTripList.h"
#include "shell/VoDataModule.h"
#include "triplog/GeographUtils.h"

namespace {

GPSWavePlayer* gpsCommandsWavePlayer = nullptr;
// Whether the session allows logging now: the command table's enabling rule
// reads it, so the timer that applies the rules keeps the session's answer.
bool gpsTripLoggingAvailable = false;

}  // namespace

GPSCommandActions InstallGPSCommands(TCorvantaMainForm& form) {
  GPSCommandActions a;
  a.ViewGPS = new QAction(QStringLiteral("&GPS View..."), &form);
  a.ViewGPS->setObjectName(QStringLiteral("ViewGPS"));
  a.ViewGPS->setShortcut(QKeySequence(Qt::Key_F8));
  a.ViewGPS->setToolTip(QStringLiteral("GPS View"));
  QObject::connect(a.ViewGPS, &QAction::triggered, &form, [&form] {
    TGPSStatusForm* view = ShowGPSViewWithTripLogs(true, &form);
    if (form.dockWidgetArea(view) == Qt::NoDockWidgetArea && !view->isFloating())
      form.addDockWidget(Qt::RightDockWidgetArea, view);
    form.BringToFore(view);
  });

  a.ToggleGPSConnection = new QAction(kStartGPSTrackingCaption, &form);
  a.ToggleGPSConnection->setObjectName(QStringLiteral("ToggleGPSConnection"));
  a.ToggleGPSConnection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
  a.ToggleGPSConnection->setCheckable(true);
  QObject::connect(a.ToggleGPSConnection, &QAction::triggered, &form, [] { TGPSStatusForm::ToggleGPSTracking(); });
  a.StartLoggingAction = new QAction(kStartLoggingTripsCaption, &form);
  a.StartLoggingAction->setObjectName(QStringLiteral("StartLoggingAction"));
  a.StartLoggingAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
  a.StartLoggingAction->setCheckable(true);
  a.StartLoggingAction->setEnabled(false);
  QObject::connect(a.StartLoggingAction, &QAction::triggered, &form, [] { TGPSStatusForm::ToggleTripLogging(); });
  // The command table places them on the tool bar.

  GPSSessionHooks& session = GPSSessionServices();
  session.MainWindowVisible = [&form] { return form.isVisible(); };
  session.SetMainGPSToggle = [toggle = a.ToggleGPSConnection](const QString& caption, bool connected) {
    toggle->setText(caption);
    toggle->setChecked(connected);
  };
  session.SetMainTripLogAction = [logging = a.StartLoggingAction](const QString& caption, bool enabled, bool on) {
    logging->setText(caption);
    gpsTripLoggingAvailable = enabled;
    logging->setEnabled(enabled);
    logging->setChecked(on);
  };

  InstallGPSReceiverEvents();
  GPSReceiverEventHooks& events = GPSReceiverEventServices();
  events.UpdateIntersectionEditorCycleTimer = [](const QDateTime& utc) {
    if (!VoDataModuleServices().IntersectionEditor) return;
    if (ICycleTimerWindow* editor = VoDataModuleServices().IntersectionEditor()) editor->UpdateCycleTimer(utc);
  };
  GPSLiveTrackServices().IntersectionPoint = [](const TDiagramRoute& route, IntersectionLink* node,
                                                TECRCoordinates& xyz) {
    return GetGPSCartesianCoordinates(route, node, xyz);
  };
  if (!gpsCommandsWavePlayer) gpsCommandsWavePlayer = new GPSWavePlayer(form.ExeFolder);
  SetGPSSoundPlayer(gpsCommandsWavePlayer);

  VoDataModuleServices().GPSActive = [] { return GPSConnected(); };
  DocumentCommandServices().DisconnectGPS = [] { DisconnectGPS(); };
  FileDispatchServices().GpsReceiverActive = [] { return GPSConnected(); };
  FileDispatchServices().StoreGpsViewState = [] {
    if (TGPSStatusForm::Instance) TGPSStatusForm::Instance->GetNetworkGPSParameters(false);
  };
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::GPSChanged, &form, [](GPSChange what) {
    if (what == GPSChange::CycleTimes && TGPSStatusForm::Instance)
      TGPSStatusForm::Instance->UpdateCycleStartTimeListBox();
  });
  DiagramFormServices().GPSTracking = [] { return GPSReceiver() && GPSReceiver()->Status() == GSTracking; };
  return a;
}

bool GPSTripLoggingAvailable() { return gpsTripLoggingAvailable; }

void UninstallGPSCommands() {
  gpsTripLoggingAvailable = false;
  if (TGPSStatusForm* view = TGPSStatusForm::Instance) {
    // The program ends with the view open: its settings are kept as on closing it.
    view->ReadDataFromDlg();
    SaveGPSConnectionRecord();
    delete view;
  }
  ResetGPSSession();
  GPSSessionHooks& session = GPSSessionServices();
  session.MainWindowVisible = nullptr;
  session.SetMainGPSToggle = nullptr;
  session.SetMainTripLogAction = nullptr;
  GPSReceiverEventServices().UpdateIntersectionEditorCycleTimer = nullptr;
  GPSLiveTrackServices().IntersectionPoint = nullptr;
  SetGPSSoundPlayer(nullptr);
  delete gpsCommandsWavePlayer;
  gpsCommandsWavePlayer = nullptr;
  VoDataModuleServices().GPSActive = nullptr;
  FileDispatchServices().GpsReceiverActive = nullptr;
  FileDispatchServices().StoreGpsViewState = nullptr;
}
