// What the documents library (and the model's undo pushes) ask of the
// program: the undo list and its operations, the busy cursor and the diagram
// windows a read or an undo brings forward or refits.
// Each routine reaches the main window when it is called and answers as the
// empty slot would when there is none.
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <climits>

#include "appbase/ChangeNotifier.h"
#include "appbase/DebugLog.h"
#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/AgencyLogo.h"
#include "documents/FileDispatch.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "platform/RecentDocuments.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/StartupSteps.h"
#include "shell/SubsystemInstalls.h"
#include "shell/TemplateCommands.h"
#include "shell/UndoPushes.h"
#include "shell/UpdateCheck.h"

namespace {

// An undo put a diagram's scales back: its window fits itself again in
// scale-to-fit mode, else rebuilds its off-screen picture.
void refitDiagramWindow(TDiagramRoute* route, DiagramChange what) {
  if (what != DiagramChange::Scaling || !route) return;
  auto* window = dynamic_cast<TDiagramForm*>(route->DiagramForm());
  if (!window) return;
  // Refitting may itself say that the scales changed.
  static bool refitting = false;
  if (refitting) return;
  refitting = true;
  if (window->GetScaleToFit()) {
    window->SetScaleToFit(true);
    window->PaintBox()->update();
  } else {
    window->NewBitmap();
  }
  refitting = false;
}

}  // namespace

void InstallDocuments() {
  InstallTemplateCommands();
  StartupSteps().LoadHeaderFooterOptions = [] {
    try {
      LoadHeaderFooterOptions();
    } catch (const std::exception& e) {
      SetGlobalErrorMsg(e, kUnspecificErrorCode, 0);
    }
  };
  InstallUndoPushes();
  static QMetaObject::Connection refit;
  QObject::disconnect(refit);
  refit = QObject::connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, &ChangeNotifier(), refitDiagramWindow);

  FileDispatchHooks& files = FileDispatchServices();
  files.DoRoutineUpdateCheck = DoRoutineUpdateCheck;
  // The desktop's recent-documents list; a list that cannot be written is
  // the desktop's loss, not the document's.
  files.AddToRecentDocuments = [](const QString& name) {
    RecentDocumentEntry entry;
    entry.FileName = QFileInfo(name).absoluteFilePath();
    entry.MimeType = QStringLiteral("application/x-corvanta-diagram");
    entry.Application = QStringLiteral("Corvanta");
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    entry.Exec = (program.isEmpty() ? QStringLiteral("corvanta") : program) + QStringLiteral(" %u");
    QString error;
    if (!AddToRecentlyUsed(entry, &error) && LoggingStartup) LogDebugStreamMsg(error);
  };
  files.SetBusy = [](bool busy) {
    if (busy)
      QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
      QGuiApplication::restoreOverrideCursor();
  };
  files.BringDiagramToFront = [](TDiagramRoute& route) {
    if (CorvantaMainForm) CorvantaMainForm->BringToFore(TCorvantaMainForm::DiagramWindowOf(&route));
  };
  files.ResetWindowScaleFactor = [](TDiagramRoute& route) {
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route)) w->SetScaleFactor(false);
  };
  files.MaximizeSoleView = [](TDiagramRoute& route) {
    if (!CorvantaMainForm) return;
    // A closed view stays listed, hidden, until the main window goes.
    const std::vector<IActiveView*> views = CorvantaMainForm->Views.GetTopControls();
    if (std::count_if(views.begin(), views.end(), [](IActiveView* v) { return v->IsViewVisible(); }) != 1) return;
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(&route);
    if (!w) return;
    w->SetWindowState(wsMaximized);
    // A docked window already fills what the main window leaves to views.
    if (w->isFloating()) w->showMaximized();
  };
  files.DiagramWindowOriginLimit = [] {
    if (!CorvantaMainForm) return QPoint(INT_MAX, INT_MAX);
    const ScreenMetrics m = CurrentScreenMetrics();
    const QSize client = CorvantaMainForm->size();
    return QPoint(client.width() - m.SizingFrameWidth, client.height() - m.SizingFrameHeight - m.CaptionHeight);
  };
}
