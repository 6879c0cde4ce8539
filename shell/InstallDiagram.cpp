// The diagram subsystem in the program: the drawing layers and scales, and
// what the diagram windows and their editing ask of the main window. Each
// routine finds the main window when it runs and does what the empty slot
// would while there is none.
#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramSetup.h"
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ViewInterfaces.h"
#include "gps/GPSParameters.h"
#include "gps/GPSSession.h"
#include "gps/windows/GPSStatusForm.h"
#include "network/Annotation.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/DateTime.h"
#include "shell/ActiveViews.h"
#include "shell/AnnotationEditing.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DiagramWindowServices.h"
#include "shell/PrintCommands.h"
#include "shell/SubsystemInstalls.h"
#include "shell/VoDataModule.h"

void InstallDiagram() {
  static TDataModuleWindowPositions windowPositions;
  SetWindowPositions(&windowPositions);
  InstallDiagramDrawing();
  InstallPrinting();
  InstallAnnotations();
  InstallDiagramWindowServices();

}
