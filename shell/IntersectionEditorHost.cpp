/*
 * Answers what the intersection editor and its validation ask of the rest of the program, mostly
 * by passing each question on to a dialog, a geography or trip-log routine, or the main window.
 * Neither host class adds a field of its own: the open editor is looked up through
 * EditIntersectionDlg() and the main window through CorvantaMainForm at the moment of each call.
 * Answers come back as return values, with details written into the caller's reference and array
 * arguments. Several methods therefore need a defined reply for the case that the editor or the
 * main window does not exist.
 */
#include "shell/IntersectionEditorHost.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "model/LinkIntersections.h"
#include "network/IntersectionValidation.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "network/windows/SatFlowAdjustFactDlg.h"
#include "shell/CorvantaMainForm.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLinkValueChoosers.h"
#include "shell/UtdfSetup.h"
#include "shell/VoDataModule.h"
#include "triplog/GeographUtils.h"

namespace {

// The editor's questions are owned by the editor while it is open.
QWidget* editorOrMainWindowOfHost() {
  // The result is null when neither window exists, so both callers test CorvantaMainForm before
  // they build a dialog on it.
  if (TEditIntersectionDlg* dlg = EditIntersectionDlg()) return dlg;
  return CorvantaMainForm;
}

}  // namespace

bool TShellIntersectionEditHost::AverageGPSPosition(const TDiagramRoute& route, IntersectionLink* node) {
  return GetAverageGPSPosition(route, node);
}

// The route is ignored; the text stays empty unless the geography routine writes a warning into
// it.
QString TShellIntersectionEditHost::CommonIDGeographicWarning(TDiagramRoute*, IntersectionLink* node) {
  QString text;
  GetWarningGeoseparatedIntersectionsWithCommonID(node, text);
  return text;
}

// Only the open editor can run this check, and only for the node it is editing. With no editor, or
// one on another node, the answer is true, so nothing holds the caller back. The exiting flag is
// not used.
bool TShellIntersectionEditHost::CheckStraightLineDistances(TDiagramRoute*, IntersectionLink* node, bool) {
  TEditIntersectionDlg* editor = EditIntersectionDlg();
  return editor && editor->GetIntersection() == node ? editor->CheckStraightLineDistances() : true;
}

bool TShellIntersectionEditHost::ShowFindings(const QStringList& lines, const QString& question, int helpContext) {
  if (!CorvantaMainForm) return AskFindingsThroughMessageSink(lines, question, helpContext);
  TMultiErrorMsgBox box(editorOrMainWindowOfHost());
  for (const QString& line : lines) box.AddLine(line);
  box.ConfirmationQueryLabel->setText(question);
  box.SetHelpContext(helpContext);
  // Back to the start, so that a long list opens on its first finding.
  box.StringList->moveCursor(QTextCursor::Start);
  // Only an explicit Yes counts as agreement; closing the box in another way gives false.
  return ExecDialog(box) == mrYes;
}

// signedStep is written only after the dialog is accepted, so on false the caller's value is
// unchanged. Without a main window nobody is asked and the answer is false.
bool TShellIntersectionEditHost::AskIDIncrement(const QString& text, int& signedStep) {
  if (!CorvantaMainForm) return false;
  TIDIncrForm dialog(editorOrMainWindowOfHost());
  dialog.MessageLabel->setText(text);
  if (ExecDialog(dialog) != QDialog::Accepted) return false;
  signedStep = dialog.SignedStep();
  return true;
}

// Without a main window there is no plan switcher, and the call does nothing; UnregisterSelector
// mirrors this.
void TShellEditIntersectionDlgHost::RegisterSelector(ITimingPlanSelector* s) {
  if (CorvantaMainForm) CorvantaMainForm->PlanSwitcher.RegisterSelector(s);
}

void TShellEditIntersectionDlgHost::UnregisterSelector(ITimingPlanSelector* s) {
  if (CorvantaMainForm) CorvantaMainForm->PlanSwitcher.UnregisterSelector(s);
}

bool TShellEditIntersectionDlgHost::CycleTimerShown() {
  return VoDataModuleHost().TimerViewOn();
}

bool TShellEditIntersectionDlgHost::StartUpLostTimeFromTripLogs(TDiagramRoute* route, IntersectionLink* node,
                                                                DirectionIndex direction, double& seconds) {
  return ChooseStartUpLostTime(route, node, direction, seconds);
}

bool TShellEditIntersectionDlgHost::ReadTurningMovementCountFile(QWidget* owner, const QString& fileName,
                                                                 TDiagramRoute* route,
                                                                 TPseudoStaticIntersectRecord& workingCopy) {
  return ReadTurningMovementCounts(owner, fileName, route, workingCopy);
}

int TShellEditIntersectionDlgHost::LaneGroupParameters(QWidget* owner, LaneGroupIndex laneGroup,
                                                       DirectionIndex direction,
                                                       TPseudoStaticIntersectRecord& workingCopy,
                                                       IntersectionLink* node, TDiagramRoute* route) {
  TSatFlowAdjustFactDlg dialog(owner, laneGroup, direction, workingCopy, node, route);
  return ExecDialog(dialog);
}

// The result is more than accepted or rejected: 101 asks for the next intersection and 102 for the
// previous one, so a caller must not treat it as a yes or no.
int TShellEditIntersectionDlgHost::GPSPositions(QWidget* owner, TDiagramRoute* route, IntersectionLink* node,
                                                const QString& name, bool& checkDistances) {
  return ShowIntersectGPSPositionForm(owner, route, node, name, checkDistances);
}

// Array parameters arrive as plain pointers and the [2] is not enforced, so the caller must supply
// room for two flags in each.
bool TShellEditIntersectionDlgHost::TripLogAvailability(TDiagramRoute* route, IntersectionLink* node,
                                                        bool speedAvailable[2], bool startUpLostTimeAvailable[2]) {
  return TripLinkAvailability(route, node, speedAvailable, startUpLostTimeAvailable);
}

bool TShellEditIntersectionDlgHost::ValueFromTripLogs(QWidget* owner, TTripLogValueKind kind, TDiagramRoute* route,
                                                      IntersectionLink* node, DirectionIndex direction,
                                                      double& value) {
  return ChooseTripLinkValue(owner, kind, route, node, direction, value);
}

bool TShellEditIntersectionDlgHost::LinkColorOfSpeed(double referenceMph, double measuredMph, TColor& color) {
  return TripLinkColorOfSpeed(referenceMph, measuredMph, color);
}
