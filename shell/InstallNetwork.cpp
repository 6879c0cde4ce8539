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
#include "shell/NetworkViewHost.h"
#include "shell/OutlineSetup.h"
#include "shell/SmallDialogs.h"
#include "shell/SubsystemInstalls.h"
#include "utdf/UtdfConversions.h"

namespace {

void installNetworkViewWindow() {
  static TShellNetworkViewHost host;
  SetNetworkViewHost(&host);
  static TShellNetworkLayoutHost layout;
  SetNetworkLayoutHost(&layout);
}

}  // namespace

void InstallNetwork() {
  InstallNetworkViewServices();
  installNetworkViewWindow();
  InstallOutlineAndNetworkDialog();
  InstallIntersectionEditor();
}
