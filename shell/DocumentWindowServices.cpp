#include "shell/DocumentWindowServices.h"

#include <QTimer>
#include <QTreeWidget>

#include "diagram/windows/DiagramForm.h"
#include "documents/ViewInterfaces.h"
#include "model/Diagrams.h"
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

namespace {

void activateOutline() {
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  TCorvantaMainForm* form = CorvantaMainForm;
  if (!outline || !form) return;
  form->BringToFore(outline);
  // The keyboard with it: a diagram window that took the focus during the
  // change would otherwise stay the active view.
  outline->DiagramOutline->setFocus(Qt::OtherFocusReason);
  form->Views.ActiveDiagramChange(outline);
}

}  // namespace

void TShellUndoOperationWindows::ShowOutlineOnTop() {
  activateOutline();
  // Windows closed and opened by the undo hand the keyboard focus on once
  // their events are through.
  if (CorvantaMainForm) QTimer::singleShot(0, CorvantaMainForm, [] { activateOutline(); });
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

int TShellUndoOperationWindows::FocusDiagram() {
  return CorvantaMainForm ? CorvantaMainForm->GetFocusDiagram(true) : -1;
}

namespace {

void restoreFocusDiagram(TDiagramRoute* route) {
  TCorvantaMainForm* form = CorvantaMainForm;
  const int index = Diagrams().IndexOf(route);
  if (!form || index < 0 || form->GetFocusDiagram(true) == index) return;
  // The outline in front names the diagram of its selection.
  IActiveView* active = form->Views.GetActiveTopControl();
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  if (outline && active && active->ViewKind() == TViewKind::Outline)
    if (QTreeWidgetItem* node = outline->GetNodeWithData(route)) {
      outline->DiagramOutline->clearSelection();
      outline->DiagramOutline->setCurrentItem(node);
      node->setSelected(true);
      outline->DiagramOutlineChange(false);
      if (form->GetFocusDiagram(true) == index) return;
    }
  // Otherwise the diagram window, as it was: the view that has the keyboard
  // focus (a view reopened by the undo may have taken it) or, with none,
  // the diagram window last in front.
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  if (!window) return;
  form->Views.NotifyActiveFormList(window, afActivate);
  if (form->GetFocusDiagram(true) == index) return;
  form->BringToFore(window);
  window->FormActivate();
}

}  // namespace

void TShellUndoOperationWindows::RestoreFocusDiagram(int index) {
  if (index < 0 || index >= Diagrams().Count() || !CorvantaMainForm) return;
  TDiagramRoute* route = Diagrams().At(index);
  restoreFocusDiagram(route);
  // Windows closed and opened by the undo hand the keyboard focus on once
  // their events are through: looked at again then.
  QTimer::singleShot(0, CorvantaMainForm, [route] {
    if (Diagrams().IndexOf(route) >= 0) restoreFocusDiagram(route);
  });
}

void InstallDocumentWindowServices() {
  static TShellClipboardPaste paste;
  static TShellUndoOperationWindows undoWindows;
  SetClipboardPasteShell(&paste);
  SetUndoOperationServices(&undoWindows);
}
