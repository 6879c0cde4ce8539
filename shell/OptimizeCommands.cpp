#include "shell/OptimizeCommands.h"

#include <QDialog>
#include <QGuiApplication>

#include "diagram/windows/DiagramEditing.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "network/windows/OptimizeForm.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MainWindow.h"

void OptimizeOffsetsCommand(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(false);
  if (!route || !route->FirstIntersect[0]) return;
  int result = QDialog::Rejected;
  {
    TOptimizeForm dialog(&Form, route);
    result = RunOptimizeFormModal(dialog);
  }
  if (result != QDialog::Accepted) return;
  // MERGE-PENDING run
  Form.EnableDiagramButtons();
}

void FineTuneOffsetsCommand(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(false);
  if (!route || !route->FirstIntersect[0]) return;
  // MERGE-PENDING fine tune
  Form.EnableDiagramButtons();
}

void OptimizeTimingPlanTransitionCommand(TCorvantaMainForm& Form) {
  if (Diagrams().IsEmpty()) return;
  // MERGE-PENDING transition form
  Form.EnableDiagramButtons();
}
