// The network subsystem in the program: the network view, the arterial
// outline with the network parameters dialog, the intersection editor, and
// what the model and the documents ask of them. Nothing here holds the main
// window: each routine finds it when called and does nothing without it.
#include <QAction>
#include <QLabel>

#include <QPlainTextEdit>
#include <QTextCursor>
#include "appbase/ChangeNotifier.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/LinkIntersections.h"

#include "network/IntersectionValidation.h"
#include "network/NetworkLayout.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/AnnotationEditing.h"
#include "shell/CommandTable.h"
#include "shell/CorvantaMainForm.h"
#include "shell/IntersectionEditorSetup.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/OutlineSetup.h"
#include "shell/SmallDialogs.h"
#include "shell/SubsystemInstalls.h"
#include "utdf/UtdfConversions.h"

namespace {

void installNetworkViewWindow() {
  // Clicks that deactivate the network view are not edits of a diagram.
  DiagramEditingServices().DeactivatingView = [] { return TNetworkView::ViewDeactivating; };
  NetworkViewWindowHooks& net = NetworkViewWindowServices();
  net.Registered = [](TNetworkView& v) {
    if (!CorvantaMainForm) return;
    CorvantaMainForm->Views.RegisterView(&v);
    CorvantaMainForm->PlanSwitcher.RegisterSelector(&v);
  };
  net.Unregistered = [](TNetworkView& v) {
    TCorvantaMainForm* f = CorvantaMainForm;
    if (!f) return;
    f->Views.UnregisterView(&v);
    f->PlanSwitcher.UnregisterSelector(&v);
    f->Views.NotifyActiveFormList(&v, afDeactivate);
    if (f->Views.ActiveDiagramWindow() == &v) f->Views.ForgetActiveDiagram(nullptr);
  };
  net.ZoomBoxIndex = []() -> std::optional<int> {
    if (!CorvantaMainForm) return std::nullopt;
    return CorvantaMainForm->Views.ZoomBox().ItemIndex;
  };
  net.SetZoomBoxIndex = [](int index) {
    if (!CorvantaMainForm) return;
    ActiveViews& views = CorvantaMainForm->Views;
    views.ZoomBox().ItemIndex = index;
    if (views.Host().ZoomBoxChanged) views.Host().ZoomBoxChanged();
  };
  net.BringToFore = [](QDockWidget& d) {
    if (CorvantaMainForm)
      CorvantaMainForm->BringToFore(&d);
    else
      d.show();
  };
  net.MainClientRect = [] { return CorvantaMainForm ? CorvantaMainForm->rect() : QRect(); };
  net.UndoList = []() -> TUndoList* { return CorvantaMainForm ? CorvantaMainForm->UndoList.get() : nullptr; };
  net.ViewDiagram = [](TDiagramRoute& route, IntersectionLink* node, bool viewAllDiagrams) {
    if (!TCorvantaMainForm::DiagramWindowOf(&route) || !CorvantaMainForm) return;
    CorvantaMainForm->Views.ViewDiagram(&route, node, viewAllDiagrams);
  };
  net.MainWindowAction = [](const QString& name) -> QAction* {
    if (!CorvantaMainForm) return nullptr;
    if (CorvantaMainForm->CommandSet) CorvantaMainForm->CommandSet->UpdateActions();
    return CorvantaMainForm->findChild<QAction*>(name);
  };
  net.LinkIntersections = [](TDiagramRoute& route1, IntersectionLink& node1, TDiagramRoute& route2,
                             IntersectionLink& node2) {
    // The dropped intersection is linked onto the one it was dropped on, as
    // the Edit menu's command links the selected one to the other.
    LinkIntersections(&node1, &node2, &route2, &route1);
    if (CorvantaMainForm) CorvantaMainForm->EnableDiagramButtons();
    if (TNetworkView::NetworkView) TNetworkView::NetworkView->PaintBox()->update();
  };
  net.ConfirmWithList = [](const QString& question, const QStringList& lines, int helpContext) -> int {
    if (!CorvantaMainForm) return AskFindingsThroughMessageSink(lines, question, helpContext) ? mrYes : mrNo;
    TMultiErrorMsgBox box(CorvantaMainForm);
    for (const QString& line : lines) box.AddLine(line);
    box.ConfirmationQueryLabel->setText(question);
    box.SetHelpContext(helpContext);
    box.StringList->moveCursor(QTextCursor::Start);
    return ExecDialog(box) == mrYes ? mrYes : mrNo;
  };
  NetworkLayoutServices().ShowStatusText = [](const QString& text) {
    QLabel* panel = CorvantaMainForm ? CorvantaMainForm->StatusPanels[0] : nullptr;
    if (!panel) return;
    panel->setText(text);
    panel->repaint();
  };
}

}  // namespace

void InstallNetwork() {
  InstallNetworkViewServices();
  installNetworkViewWindow();
  InstallOutlineAndNetworkDialog();
  InstallIntersectionEditor();
  InstallNetworkAnnotationEditing();
}
