/*
 * Runs the UTDF dialogs modally and hands their outcome back to the caller. Each function builds
 * its dialog on the stack, waits for it to close and reads the choice from it before it is
 * destroyed. Results reach the caller's variables only after OK.
 */
#include "shell/UtdfSetup.h"

#include <QDialog>

#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfTMCVolumeTable.h"
#include "utdf/windows/TurningMovementCountForm.h"
#include "utdf/windows/UTDFMergedDataForm.h"
#include "utdf/windows/UtdfFilesDlg.h"

namespace {

int runUtdfModal(QDialog& dialog) { return ExecDialog(dialog); }

}  // namespace

bool ChooseUTDFTables(const QString& fileName, int& tablesPrecluded) {
  if (!CorvantaMainForm) return true;
  TUTDFMergedDataForm chooser(CorvantaMainForm, fileName);
  // Cancel leaves tablesPrecluded untouched, so the caller must test the return value before using
  // it.
  if (runUtdfModal(chooser) != QDialog::Accepted) return false;
  tablesPrecluded = chooser.FFileTablesPrecluded;
  return true;
}

bool ReadTurningMovementCounts(QWidget* owner, const QString& fileName, TDiagramRoute* route,
                               TPseudoStaticIntersectRecord& workingCopy) {
  if (!route) return false;
  TUtdfTMCVolumeTable table;
  if (!table.LoadFromFile(fileName)) return false;
  TUtdfCountsListView counts;
  table.AddTMCsToListView(counts);
  TTurningMovementCountForm chooser(owner);
  chooser.FillCounts(counts);
  chooser.HeaderLabel->setText(table.HeaderLines.join(QLatin1Char('\n')));
  // Nothing has been written to workingCopy up to here, so Cancel needs no undoing.
  if (runUtdfModal(chooser) != QDialog::Accepted) return false;
  // The ticks live in the form until this copies them into counts, which SetData then reads.
  chooser.StoreChecks(counts);
  return table.SetData(counts, *route, workingCopy.IntersectTimingPlan, workingCopy.IntersectStatic);
}

void UtdfFilesTransferExecute(TCorvantaMainForm& form) {
  TUtdfFilesDlg dialog(&form);
  runUtdfModal(dialog);
  // Refreshed however the dialog was closed, since its result is not looked at.
  form.EnableDiagramButtons();
}
