#include "shell/DocumentWindowServices.h"

#include "documents/ViewInterfaces.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "shell/ActiveViews.h"
#include "shell/ConnectDotsForm.h"
#include "shell/CorvantaMainForm.h"
#include "shell/TemplateCommands.h"
#include "shell/WaypointListForm.h"

bool TShellClipboardPaste::PasteTemplate(TStream& stream, TDiagramRoute* route) {
  PasteTemplateStream(stream, route);
  return true;
}

void TShellClipboardPaste::PasteText(const QString& text, bool insubstantialDocument) {
  if (insubstantialDocument) {
    TConnectDotsForm::ReadCoordinatesString(text);
    return;
  }
  TWaypointListForm window(CorvantaMainForm);
  window.ReadCoordinatesString(text);
}

void TShellUndoOperationWindows::ShowOutlineOnTop() {
  if (TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline; outline && CorvantaMainForm)
    CorvantaMainForm->BringToFore(outline);
}

bool TShellUndoOperationWindows::OutlineIsActiveView() {
  IActiveView* view = CorvantaMainForm ? CorvantaMainForm->Views.GetActiveTopControl() : nullptr;
  return view && view->ViewKind() == TViewKind::Outline;
}

QString TShellUndoOperationWindows::DockLayout() {
  return CorvantaMainForm ? CorvantaMainForm->DockLayoutText() : QString();
}

void TShellUndoOperationWindows::RestoreDiagramWindowPlaces(const QString& layout, const std::vector<int>& indexes) {
  if (CorvantaMainForm) CorvantaMainForm->RestoreDiagramWindowPlaces(layout, indexes);
}

void TShellUndoOperationWindows::ReopenNetworkView(const QString& layout) {
  if (CorvantaMainForm) CorvantaMainForm->ReopenNetworkView(layout);
}

void InstallDocumentWindowServices() {
  static TShellClipboardPaste paste;
  static TShellUndoOperationWindows undoWindows;
  SetClipboardPasteShell(&paste);
  SetUndoOperationServices(&undoWindows);
}
