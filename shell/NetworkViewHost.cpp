/*
 * Answers the network view's, outline's and connect-dots overlay's requests by passing them to the
 * main window, the trip-log functions or the annotation functions. CorvantaMainForm is looked up
 * anew in each call that needs it, so these objects hold no state of their own and work before the
 * main window exists and after it is gone. Without it, most requests do nothing or return an empty
 * value, while questions get a fallback answer. Registered and Unregistered are a pair: what the
 * first adds to the window's lists, the second takes out.
 */
#include "shell/NetworkViewHost.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "model/LinkIntersections.h"
#include "network/IntersectionValidation.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/AnnotationEditing.h"
#include "shell/CommandTable.h"
#include "shell/ConnectDotsForm.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MainWindowHosts.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/NetworkTripLogs.h"
#include "shell/OptionsDlg.h"
#include "shell/SmallDialogs.h"
#include "shell/VoDataModule.h"
#include "triplog/TripLogCollection.h"

void TShellNetworkViewHost::Registered(TNetworkView& v) {
  if (!CorvantaMainForm) return;
  CorvantaMainForm->Views.RegisterView(&v);
  CorvantaMainForm->PlanSwitcher.RegisterSelector(&v);
}

// The view leaves both lists before the deactivation notice goes out. The active-diagram entry is
// cleared last, and only when it is this view, so another active window keeps its place.
void TShellNetworkViewHost::Unregistered(TNetworkView& v) {
  TCorvantaMainForm* f = CorvantaMainForm;
  if (!f) return;
  f->Views.UnregisterView(&v);
  f->PlanSwitcher.UnregisterSelector(&v);
  f->Views.NotifyActiveFormList(&v, afDeactivate);
  if (f->Views.ActiveDiagramWindow() == &v) f->Views.ForgetActiveDiagram(nullptr);
}

std::optional<int> TShellNetworkViewHost::ZoomBoxIndex() { return MainZoomBoxIndex(); }

void TShellNetworkViewHost::SetZoomBoxIndex(int index) { SetMainZoomBoxIndex(index); }

void TShellNetworkViewHost::BringToFore(QDockWidget& d) {
  if (CorvantaMainForm)
    CorvantaMainForm->BringToFore(&d);
  else
    d.show();
}

QRect TShellNetworkViewHost::MainClientRect() { return CorvantaMainForm ? CorvantaMainForm->rect() : QRect(); }

bool TShellNetworkViewHost::HasTripLogs() { return TripLogCollection().GetTripLogCount() > 0; }

// Does nothing for a route that has no diagram window, even when the main window is there.
void TShellNetworkViewHost::ViewDiagram(TDiagramRoute& route, IntersectionLink* node, bool viewAllDiagrams) {
  if (!TCorvantaMainForm::DiagramWindowOf(&route) || !CorvantaMainForm) return;
  CorvantaMainForm->Views.ViewDiagram(&route, node, viewAllDiagrams);
}

// The leading :: reaches the model's free function, which this method's own name would otherwise
// hide. The routes are passed in the opposite order to the nodes: node1, node2, route2, route1.
// The network view is repainted even without a main window.
void TShellNetworkViewHost::LinkIntersections(TDiagramRoute& route1, IntersectionLink& node1, TDiagramRoute& route2,
                                              IntersectionLink& node2) {
  ::LinkIntersections(&node1, &node2, &route2, &route1);
  if (CorvantaMainForm) CorvantaMainForm->EnableDiagramButtons();
  if (TNetworkView::NetworkView) TNetworkView::NetworkView->PaintBox()->update();
}

void TShellNetworkViewHost::ShowPreferencePage(int page) { ShowPreferencesDialog(CorvantaMainForm, page); }

// UpdateActions runs before the lookup, so the caller gets the action as that pass left it. A name
// that matches no child action gives null, as does a missing main window.
QAction* TShellNetworkViewHost::MainWindowAction(const QString& name) {
  if (!CorvantaMainForm) return nullptr;
  if (CorvantaMainForm->CommandSet) CorvantaMainForm->CommandSet->UpdateActions();
  return CorvantaMainForm->findChild<QAction*>(name);
}

void TShellNetworkViewHost::CreateAnnotation(TNetworkView& view, QPoint point) { CreateNetworkAnnotation(view, point); }

bool TShellNetworkViewHost::BeginAnnotationEditAt(TNetworkView& view, QPoint point) {
  return BeginNetworkAnnotationEditAt(view, point);
}

void TShellNetworkViewHost::EndAnnotationEdit(TNetworkView& view) { EndNetworkAnnotationEdit(view); }

// Both paths give only mrYes or mrNo; closing the box in any other way counts as mrNo.
int TShellNetworkViewHost::ConfirmWithList(const QString& question, const QStringList& lines, int helpContext) {
  if (!CorvantaMainForm) return AskFindingsThroughMessageSink(lines, question, helpContext) ? mrYes : mrNo;
  TMultiErrorMsgBox box(CorvantaMainForm);
  for (const QString& line : lines) box.AddLine(line);
  box.ConfirmationQueryLabel->setText(question);
  box.SetHelpContext(helpContext);
  // Adding lines can leave the cursor at the end; moving it back shows a long list from its first
  // line.
  box.StringList->moveCursor(QTextCursor::Start);
  return ExecDialog(box) == mrYes ? mrYes : mrNo;
}

TBalloonHintTargetType TShellNetworkViewHost::SelectTripLogPointAt(const NetworkViewGeometry& g, QPoint cursor,
                                                                   int& best, QPoint& at) {
  // DoubleClick keeps its default of 4 by 4, so a point is very close within 4 pixels and pretty
  // close within 16.
  return SelectNetworkTripLogPointAt(g, cursor, best, at);
}

void TShellNetworkViewHost::HighlightTripLogPointsInRect(const NetworkViewGeometry& g, QPoint press,
                                                         QPoint release) {
  HighlightNetworkTripLogPoints(g, press, release);
}

void TShellDiagramOutlineHost::Registered(TDiagramOutlineDlg& outline) {
  if (CorvantaMainForm) CorvantaMainForm->Views.RegisterView(&outline);
}

void TShellDiagramOutlineHost::Unregistered(TDiagramOutlineDlg& outline) {
  if (!CorvantaMainForm) return;
  CorvantaMainForm->Views.UnregisterView(&outline);
  CorvantaMainForm->Views.NotifyActiveFormList(&outline, afDeactivate);
}

// Without a main window the || stops early: the answer is true and distance keeps the value the
// caller put in.
bool TShellDiagramOutlineHost::AskNewIntersectionDistance(IntersectionLink* left, IntersectionLink* right,
                                                         float& distance) {
  return !CorvantaMainForm || TGetNumberDlg::GetNewIntersectionDistance(left, right, distance, CorvantaMainForm);
}

void TShellNetworkPaintLayers::DrawTripLogs(Canvas& canvas, const NetworkViewGeometry& g) {
  DrawNetworkTripLogs(canvas, g);
}

void TShellNetworkPaintLayers::DrawStops(Canvas& canvas, const NetworkViewGeometry& g) { DrawNetworkStops(canvas, g); }

// The optional is always filled here, so a caller must look at the rectangle itself to see whether
// it is empty.
std::optional<QRect> TShellNetworkPaintLayers::DrawLegends(Canvas& canvas, const QRect& visible) {
  return DrawNetworkLegends(canvas, visible);
}

IConnectDotsOverlay* TShellConnectDotsViewHost::OpenWindow() { return ConnectDotsForm(); }

void TShellConnectDotsViewHost::HintPoint(QWidget* control, QPoint point) {
  if (VoDataModule) VoDataModule->SetTripLogInfoPoint(control, point);
}

void TShellNetworkLayoutHost::ShowStatusText(const QString& text) {
  QLabel* panel = CorvantaMainForm ? CorvantaMainForm->StatusPanels[0] : nullptr;
  if (!panel) return;
  panel->setText(text);
  // repaint draws at once, where update would wait for the event loop, so the text shows even
  // while the caller is still busy.
  panel->repaint();
}
