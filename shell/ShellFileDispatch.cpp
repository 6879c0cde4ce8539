/*
 * Carries out what opening and saving a document need from the desktop: the busy cursor, window
 * placement, the recent-documents entry and the view state gathered for the record. Calls that
 * concern one diagram look up its window from the route first. The two store methods work in the
 * other direction and read the views back.
 */
#include "shell/ShellFileDispatch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <climits>
#include <vector>

#include "appbase/DebugLog.h"
#include "diagram/windows/DiagramForm.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "network/windows/NetworkView.h"
#include "platform/RecentDocuments.h"
#include "shell/ApplicationDataModule.h"
#include "shell/ArrangementAsRead.h"
#include "shell/CorvantaMainForm.h"
#include "shell/UpdateCheck.h"

void TShellFileDispatch::SetBusy(bool busy) {
  // Qt keeps override cursors on a stack, so each SetBusy(true) needs its own SetBusy(false);
  // after two nested calls the wait cursor stays until the second restore.
  if (busy)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

void TShellFileDispatch::BringDiagramToFront(TDiagramRoute& route) {
  if (CorvantaMainForm) CorvantaMainForm->BringToFore(TCorvantaMainForm::DiagramWindowOf(&route));
}

void TShellFileDispatch::ResetWindowScaleFactor(TDiagramRoute& route) {
  if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route)) w->SetScaleFactor(false);
}

void TShellFileDispatch::MaximizeSoleView(TDiagramRoute& route) {
  if (!CorvantaMainForm) return;
  // A closed view stays listed, hidden, until the main window goes.
  const std::vector<IActiveView*> views = CorvantaMainForm->Views.GetTopControls();
  // Two visible views, or none, leave the layout as it is.
  if (std::count_if(views.begin(), views.end(), [](IActiveView* v) { return v->IsViewVisible(); }) != 1) return;
  TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route);
  if (!w) return;
  w->SetWindowState(wsMaximized);
  // A docked window already fills what the main window leaves to views.
  if (w->isFloating()) w->showMaximized();
}

QPoint TShellFileDispatch::DiagramWindowOriginLimit() {
  // Without a main window the origin is not limited.
  if (!CorvantaMainForm) return QPoint(INT_MAX, INT_MAX);
  const ScreenMetrics m = CurrentScreenMetrics();
  const QSize client = CorvantaMainForm->size();
  // A main window of 1000 by 800 with a frame of 4 and a caption of 20 gives (996, 776).
  return QPoint(client.width() - m.SizingFrameWidth, client.height() - m.SizingFrameHeight - m.CaptionHeight);
}

void TShellFileDispatch::AddToRecentDocuments(const QString& fileName) {
  RecentDocumentEntry entry;
  entry.FileName = QFileInfo(fileName).absoluteFilePath();
  entry.MimeType = QStringLiteral("application/x-corvanta-diagram");
  entry.Application = QStringLiteral("Corvanta");
  const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  // %u is the desktop's placeholder for the document's URL; the bare command name is used when the
  // program's path is not known.
  entry.Exec = (program.isEmpty() ? QStringLiteral("corvanta") : program) + QStringLiteral(" %u");
  QString error;
  if (!AddToRecentlyUsed(entry, &error) && LoggingStartup) LogDebugStreamMsg(error);
}

// The leading :: picks the free function; without it the method would call itself without end.
void TShellFileDispatch::DoRoutineUpdateCheck() { ::DoRoutineUpdateCheck(); }

bool TShellFileDispatch::GpsReceiverActive() { return GPSConnected(); }

void TShellFileDispatch::StoreNetworkViewState(TNetworkStaticRecord& rec) {
  TNetworkView::GetNetworkViewPosition(rec);
  // Docked, its bounds follow the main window's size: unrearranged, the
  // document keeps the ones it had.
  TRect kept;
  // Comes after the position call so that the kept bounds replace whatever that call put in the
  // record.
  if (NetworkViewBoundsAsRead(kept)) rec.NetworkViewBounds = kept;
}

void TShellFileDispatch::StoreGpsViewState() {
  if (TGPSStatusForm::Instance) TGPSStatusForm::Instance->GetNetworkGPSParameters(false);
}
