#include "shell/OptimizeCommands.h"

#include <QDialog>
#include <QGuiApplication>

#include "diagram/windows/DiagramEditing.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/OffsetOptimizer.h"
#include "network/windows/OptimizeForm.h"
#include "network/windows/OptimizePlanTransitionForm.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MainWindow.h"
#include "shell/OptimizerProgress.h"

namespace {

// Every diagram and the network view drawn as the run left them.
void redrawAll(TCorvantaMainForm& Form) {
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    route->DgmState |= kDgmStateLayoutChanged;
    route->RedrawDiagram();
  }
  Form.update();
  Form.EnableDiagramButtons();
}

}  // namespace

void OptimizeOffsetsCommand(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(false);
  if (!route || !route->FirstIntersect[0]) return;
  int result = QDialog::Rejected;
  {
    TOptimizeForm dialog(&Form, route);
    result = RunOptimizeFormModal(dialog);
  }
  if (result != QDialog::Accepted) return;
  // The dialog pushed the step that records the diagram before the run.
  const TUndoOperation* step = DocumentUndoList().GetLastOperation();
  TOptimizationOutcome outcome = TOptimizationOutcome::NothingToDo;
  {
    TOptimizerProgress progress(&Form, QStringLiteral("Optimizing the offsets of %1...").arg(route->GetCaption()));
    outcome = DoOptimization(Diagrams().IndexOf(route));
  }
  // Stopped by the user: the options stored on closing go back with the step.
  if (outcome == TOptimizationOutcome::Cancelled && step && DocumentUndoList().GetLastOperation() == step)
    DocumentUndoList().UndoLastOperation();
  redrawAll(Form);
}

void FineTuneOffsetsCommand(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(false);
  if (!route || !route->FirstIntersect[0]) return;
  // The step records the timings before the run; it is kept only when the
  // run was not cancelled (a cancelled run leaves nothing to undo).
  auto undo = std::make_unique<TUndoFineTuneDgm>(Diagrams().IndexOf(route));
  TOptimizationOutcome outcome = TOptimizationOutcome::NothingToDo;
  {
    TOptimizerProgress progress(&Form, QStringLiteral("Fine tuning the offsets of %1...").arg(route->GetCaption()));
    outcome = FineTuneOffsets(route);
  }
  if (outcome == TOptimizationOutcome::Done) DocumentUndoList().Add(std::move(undo));
  redrawAll(Form);
}

void OptimizeTimingPlanTransitionCommand(TCorvantaMainForm& Form) {
  if (Diagrams().IsEmpty()) return;
  TOptimizePlanTransitionForm form(&Form);
  form.FormShow();
  ExecDialog(form);
  Form.EnableDiagramButtons();
}
