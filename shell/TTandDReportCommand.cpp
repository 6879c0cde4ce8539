/*
 * Turns the focused diagram and the user's choice of trip logs into a report window. The
 * availability check and the command resolve the route and its window alike; the dialog then
 * yields the logs and perhaps a section, which is stored in the route before the report is built
 * on it.
 */
#include "shell/TTandDReportCommand.h"

#include <QCheckBox>
#include <QDialog>
#include <QDockWidget>

#include "analysis/TTandDReport.h"
#include "analysis/windows/TravelTimeAndDelayForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "model/DiagramRoute.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/SmallDialogs.h"

namespace {

// Null both when the route has no form and when its form is not a dock widget.
QDockWidget* diagramWindowOf(TDiagramRoute* route) { return dynamic_cast<QDockWidget*>(route->DiagramForm()); }

}  // namespace

bool CanShowTTandDReport(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(true);
  return route && diagramWindowOf(route);
}

void ShowTTandDReport(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(true);
  QDockWidget* owner = route ? diagramWindowOf(route) : nullptr;
  if (!owner) return;
  std::vector<TTripLog*> chosen;
  IntersectionLink* from = nullptr;
  IntersectionLink* to = nullptr;
  {
    // The dialog lives only in this block; what the report needs is copied out before it goes.
    TTripTravelTimeAndDelayForm dialog(owner, route);
    dialog.SetCaption(nullptr);
    const int result = ExecDialog(dialog);
    if (result != QDialog::Accepted || dialog.TripLogsSelectedCount() == 0) return;
    chosen = dialog.ChosenTripLogs();
    if (dialog.OverrideFirstAnalysisIntersect->isChecked()) {
      from = dialog.FromNode();
      to = dialog.ToNode();
    }
  }
  // With one end missing, the route keeps the section it had.
  if (from && to) {
    route->FirstAnalysisIntersect[0] = from;
    route->FirstAnalysisIntersect[1] = to;
  }
  auto* report = new TTravelTimeAndDelayForm(&Form, chosen, route);
  route->ResetAnalysisRange();
  const QString ident = QString::fromLatin1(kTTandDReportWindowIdent);
  if (ApplicationDataModule) {
    std::vector<int> heights(6, 0);
    ApplicationDataModule->GetWindowPosition(ident, report, heights, 700, 500);
    report->SetTopPanelHeights(heights);
  }
  // The identifier is captured by value because the connection outlives this function.
  QObject::connect(report, &TTravelTimeAndDelayForm::Closing, report, [ident](TTravelTimeAndDelayForm* r) {
    if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, r, r->TopPanelHeights());
  });
  // Bit 0 set floats the report; otherwise it becomes a tab page beside the diagram.
  if (CurrentTTandDReportOptions().ReportFlags & 1) {
    Form.addDockWidget(Qt::RightDockWidgetArea, report);
    report->setFloating(true);
  } else {
    Form.AddAsTabDockPage(owner, report);
  }
  report->show();
  report->raise();
}
