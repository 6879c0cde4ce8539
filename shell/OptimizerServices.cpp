/*
 * Gives the optimizer its user interface: warning notes, the wait cursor, progress with
 * cancelling, and the choice of a cycle length. Each service copes with a missing window,
 * application or progress dialog by returning a value that lets the caller carry on without it.
 */
#include "shell/OptimizerServices.h"

#include <QGuiApplication>
#include <QTextCursor>
#include <cstring>

#include "network/windows/ChooseCycleLengthDlg.h"
#include "network/windows/OptimizeForm.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/OptimizerProgress.h"
#include "shell/SmallDialogs.h"

// Names are compared exactly, including case; a service added to the class must be added to this
// list too, or it is reported as absent.
bool TOptimizerServices::Implements(const char* Member) const {
  for (const char* m : {"ShowYellowTrapNotes", "SetWaitCursor", "Progress", "ChooseCycleLength"})
    if (std::strcmp(Member, m) == 0) return true;
  return false;
}

// The result tells whether the notes were shown, not how the user closed the box.
bool TOptimizerServices::ShowYellowTrapNotes(const QStringList& Lines) {
  if (!CorvantaMainForm) return false;
  TMultiErrorMsgBox box(CorvantaMainForm);
  box.SetHelpContext(kYellowTrapNotesHelpContext);
  for (const QString& line : Lines) box.AddLine(line);
  box.ChangeToWarning();
  ExecDialog(box);
  return true;
}

// Qt stacks override cursors, so every call with true needs one with false. Without a GUI
// application there is no cursor to set.
void TOptimizerServices::SetWaitCursor(bool On) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  if (On)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QGuiApplication::restoreOverrideCursor();
}

// With no progress dialog up the answer is true, so the run goes on; false means the user
// cancelled.
bool TOptimizerServices::Progress(int Done, int Total) {
  TOptimizerProgress* progress = TOptimizerProgress::Current();
  return progress ? progress->Step(Done, Total) : true;
}

// Returns -1 both when the dialog is not accepted and when there is no main window to show it on.
int TOptimizerServices::ChooseCycleLength(const TCycleLengthTable& Table) {
  if (!CorvantaMainForm) return -1;
  TChooseCycleLengthDlg dialog(CorvantaMainForm);
  dialog.SetData(Table.Scores, Table.LastIndex, Table.LeftLabel, Table.RightLabel, Table.Categories,
                 Table.PercentPerQualityUnit, Table.Increment, Table.MinCycleLength);
  if (RunOptimizeFormModal(dialog) != QDialog::Accepted) return -1;
  return dialog.SelectedCycleIndex();
}

TOptimizerServices& ProgramOptimizerServices() {
  static TOptimizerServices services;
  return services;
}
