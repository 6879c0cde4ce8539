/*
 * Asks which trip logs and directions to plot for the focused diagram, then opens one plot window,
 * or two when more than one direction is checked. The stored subsection is put on the route before
 * the first plot and taken off after the last, since the plots pick up the analysis range while
 * they are being made. Nothing opens without a diagram whose form is a dock widget, or when the
 * dialog is cancelled or leaves no log chosen.
 */
#include "shell/TripLogPlotCommand.h"

#include <QAction>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QStyle>

#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotsForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/NeighbourServices.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/SmallDialogs.h"

namespace {

QDockWidget* plotOwnerWindowOf(TDiagramRoute* route) { return dynamic_cast<QDockWidget*>(route->DiagramForm()); }

TPlotForm* createPlot(TCorvantaMainForm& form, QDockWidget* owner, TDiagramRoute* route, int direction,
                      const std::vector<TTripLog*>& logs) {
  auto* plot = new TPlotForm(&form, route, direction, logs);
  const QString ident = QString::fromLatin1(kTripPlotWindowIdent);
  if (ApplicationDataModule) {
    std::vector<int> none;
    ApplicationDataModule->GetWindowPosition(ident, plot, none, 700, 450);
  }
  // Both directions' windows load and save their position under the same ident.
  QObject::connect(plot, &TPlotForm::Closing, plot, [ident](TPlotForm* p) {
    if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, p);
  });
  if (Preferences().LayoutParams.flag(LayoutParamRecord::PlotNotInitiallyDocked)) {
    form.addDockWidget(Qt::RightDockWidgetArea, plot);
    plot->setFloating(true);
  } else {
    form.AddAsTabDockPage(owner, plot);
  }
  plot->show();
  plot->raise();
  return plot;
}

// The subsection last chosen with "Analyze a subsection of the artery" when
// making the travel time and delay report holds for the plots too, until it
// is changed there: it becomes the diagram's analysis range while the plots
// are made (each plot keeps it). Whether it was applied.
bool applyChosenSubsection(TDiagramRoute& route) {
  IntersectionLink* from = route.SaveFirstAnalysisIntersect[0];
  IntersectionLink* to = route.SaveFirstAnalysisIntersect[1];
  if (!(route.DgmState & kDgmStateAnalyzeSubsection) || !from || !to || from == to) return false;
  // Both on this artery, from left of to.
  bool fromSeen = false;
  // Ends the walk after 100000 nodes, should the links ever form a loop.
  int guard = 0;
  for (IntersectionLink* n = route.FirstIntersect[0]; n && guard < 100000; n = n->NextIntersect[0], ++guard) {
    // Marked before the test for the right end. On an artery A, B, C, D, from B to D gives the
    // range B to D, while from D to B meets B first and is refused.
    if (n == from) fromSeen = true;
    if (n == to) {
      if (!fromSeen) return false;
      route.FirstAnalysisIntersect[0] = from;
      route.FirstAnalysisIntersect[1] = to;
      return true;
    }
  }
  return false;
}

}  // namespace

bool CanShowTripLogPlots(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(true);
  return route && plotOwnerWindowOf(route);
}

void ShowTripLogPlots(TCorvantaMainForm& Form) {
  TDiagramRoute* route = Form.Views.GetFocusDiagram(true);
  QDockWidget* owner = route ? plotOwnerWindowOf(route) : nullptr;
  if (!owner) return;
  std::vector<TTripLog*> chosen;
  // Filled from the dialog before it goes out of scope, so the plots are made after it is gone.
  int directions = 0;
  {
    TTripTripPlotsForm dialog(owner, route);
    dialog.SetCaption(nullptr);
    const int result = ExecDialog(dialog);
    if (result != QDialog::Accepted || dialog.TripLogsSelectedCount() == 0) return;
    chosen = dialog.ChosenTripLogs();
    directions = dialog.CountDirectionsChecked();
  }
  const bool subsection = applyChosenSubsection(*route);
  TPlotForm* first = createPlot(Form, owner, route, 2, chosen);
  if (directions > 1) {
    // The second window takes the opposite of the direction the first one reports, so the first
    // must exist by now.
    const int other = first->Model().HonoredDirection() == DILeft ? DIRight : DILeft;
    TPlotForm* second = createPlot(Form, owner, route, other, chosen);
    if (second->isFloating()) {
      // Shifts the second window clear of the first one's title bar: with a frame of 1 and a
      // caption of 24 it moves 1 right and 25 down.
      const int frame = Form.style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
      const int caption = Form.style()->pixelMetric(QStyle::PM_TitleBarHeight);
      second->move(first->pos() + QPoint(frame, caption + frame));
    }
  }
  // A range that was not set here is left as it is.
  if (subsection) route->ResetAnalysisRange();
}

void InstallTripLogPlotServices() { SetPlotWindowServices(&TripLogPlotWindowServices()); }
