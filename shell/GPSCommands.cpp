#include "shell/GPSCommands.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QToolBar>

#include "gps/GPSParameters.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "shell/CorvantaMainForm.h"
#include "shell/GPSTripList.h"

namespace {

// The commands of the main window that has them (none after it closed).
QPointer<QAction> gpsToggleCommand;
QPointer<QAction> tripLoggingCommand;
// Whether the session allows logging now: the command table's enabling rule
// reads it, so the timer that applies the rules keeps the session's answer.
bool gpsTripLoggingAvailable = false;

// The logging command's image while it records: a red dot pulsing over
// the still image, one frame per recorded point.
constexpr int kLoggingFrameCount = 4;
QIcon loggingStill;
int loggingFrame = -1;

QIcon loggingFrameIcon(const QIcon& still, int frame) {
  constexpr int kSide = 32;
  QPixmap pixmap = still.isNull() ? QPixmap(kSide, kSide) : still.pixmap(kSide, kSide);
  if (still.isNull()) pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const double radius = 3 + 2 * frame;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(220, 0, 0, 255 - 40 * frame));
  painter.drawEllipse(QPointF(kSide - 8, kSide - 8), radius, radius);
  return QIcon(pixmap);
}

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

  gpsToggleCommand = a.ToggleGPSConnection;
  tripLoggingCommand = a.StartLoggingAction;
  return a;
}

void SetGPSToggleCommand(const QString& Caption, bool Connected) {
  if (!gpsToggleCommand) return;
  gpsToggleCommand->setText(Caption);
  gpsToggleCommand->setChecked(Connected);
}

void SetTripLoggingCommand(const QString& Caption, bool Enabled, bool Logging) {
  if (!tripLoggingCommand) return;
  tripLoggingCommand->setText(Caption);
  gpsTripLoggingAvailable = Enabled;
  tripLoggingCommand->setEnabled(Enabled);
  tripLoggingCommand->setChecked(Logging);
  // The still image comes back when the recording stops.
  if (!Logging && loggingFrame >= 0) {
    tripLoggingCommand->setIcon(loggingStill);
    loggingFrame = -1;
  }
}

void AnimateTripLoggingIcon() {
  if (!tripLoggingCommand) return;
  if (loggingFrame < 0) loggingStill = tripLoggingCommand->icon();
  loggingFrame = (loggingFrame + 1) % kLoggingFrameCount;
  tripLoggingCommand->setIcon(loggingFrameIcon(loggingStill, loggingFrame));
}

int TripLoggingIconFrame() { return loggingFrame; }

QIcon TripLoggingSetIcon(int IconSet, bool Recording) {
  const QIcon still(IconSet == 37 ? QStringLiteral(":/icons/trip-logging-older.svg")
                                  : QStringLiteral(":/icons/trip-logging.svg"));
  return Recording ? loggingFrameIcon(still, 1) : still;
}

void SetTripLoggingIconSet(int IconSet) {
  if (!tripLoggingCommand) return;
  loggingStill = TripLoggingSetIcon(IconSet, false);
  // While it records the frames keep running; they start from the new still.
  if (loggingFrame < 0) tripLoggingCommand->setIcon(loggingStill);
}

bool GPSTripLoggingAvailable() { return gpsTripLoggingAvailable; }

GPSCommandActions CurrentGPSCommands() {
  GPSCommandActions a;
  a.ToggleGPSConnection = gpsToggleCommand;
  a.StartLoggingAction = tripLoggingCommand;
  return a;
}

void UninstallGPSCommands() {
  gpsTripLoggingAvailable = false;
  if (TGPSStatusForm* view = TGPSStatusForm::Instance) {
    // The program ends with the view open: its settings are kept as on closing it.
    view->ReadDataFromDlg();
    SaveGPSConnectionRecord();
    delete view;
  }
  ResetGPSSession();
}
