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
#include "shell/DocumentWindowServices.h"
#include "shell/ShellFileDispatch.h"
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
  InstallDocumentWindowServices();
  InstallUndoPushes();
  static QMetaObject::Connection refit;
  QObject::disconnect(refit);
  refit = QObject::connect(&ChangeNotifier(), &TChangeNotifier::DiagramChanged, &ChangeNotifier(), refitDiagramWindow);

  static TShellFileDispatch fileDispatch;
  SetFileDispatchShell(&fileDispatch);
}
