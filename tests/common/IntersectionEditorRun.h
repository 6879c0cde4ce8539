#pragma once
// The intersection editor opened as a user opens it in the real main window:
// the node selected in its diagram window and the window's Intersection
// command run, the test's work done inside it. For the test programs that
// link the shell.
#include <QDialog>

#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "network/windows/EditIntersectionDlg.h"
#include "shell/CorvantaMainForm.h"
#include "tests/common/DialogAnswers.h"

// `work(TEditIntersectionDlg&)` runs on the editor and returns how it closes
// (Rejected cancels). How many times the editor opened: 0 when the node's
// diagram has no window.
template <class Work>
int RunIntersectionEditor(TDiagramRoute* route, IntersectionLink* node, Work&& work) {
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  if (!window) return 0;
  int opened = 0;
  TestDialogs().On<TEditIntersectionDlg>([&](TEditIntersectionDlg& d) {
    ++opened;
    return work(d);
  });
  route->SelectedIntersects = {node};
  window->SetSelectionState(SSIntersection);
  window->Intersection1Click();
  TestDialogs().Off<TEditIntersectionDlg>();
  return opened;
}

// `edit(TEditIntersectionDlg&)` runs on the editor, then OK.
template <class Edit>
int EditIntersectionWithOk(TDiagramRoute* route, IntersectionLink* node, Edit&& edit) {
  return RunIntersectionEditor(route, node, [&](TEditIntersectionDlg& dlg) {
    edit(dlg);
    dlg.accept();
    return dlg.result();
  });
}
