/*
 * Opens the windows that work on a trip log and carries a filter run from its parameters to the
 * removal of points. The parameter dialog leaves its limits in the shared options record, which is
 * read after OK. The points that fail go to a list dialog, and the marks left there decide what is
 * removed. Showing details or properties does nothing while there is no main window.
 */
#include "shell/TripLogDialogs.h"

#include <QString>

#include "platform/widgets/DialogRunner.h"
#include "shell/CorvantaMainForm.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLogDetailsTableForm.h"
#include "shell/TripLogFilterForm.h"
#include "shell/TripPropertiesForm.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLogCollection.h"

void ShowTripLogDetails(TTripLog& TripLog) {
  if (!CorvantaMainForm) return;
  for (TTripLogDetailsTableForm* table : TTripLogDetailsTableForm::OpenTables())
    if (&table->MyTripLog() == &TripLog) {
      table->show();
      CorvantaMainForm->BringToFore(table);
      return;
    }
  auto* table = new TTripLogDetailsTableForm(CorvantaMainForm, TripLog);
  CorvantaMainForm->addDockWidget(Qt::BottomDockWidgetArea, table);
  table->show();
  table->raise();
}

namespace {

int runTripDialog(QDialog& dialog) { return ExecDialog(dialog); }

}  // namespace

bool ShowTripLogProperties(TTripLog& TripLog) {
  if (!CorvantaMainForm) return false;
  TTripPropertiesForm dialog(CorvantaMainForm, TripLog);
  runTripDialog(dialog);
  return dialog.Applied();
}

bool FilterTripLogs(const std::vector<TTripLog*>& TripLogs) {
  if (TripLogs.empty()) return false;
  {
    TFilterForm parameters(CorvantaMainForm);
    if (runTripDialog(parameters) != QDialog::Accepted) return false;
  }
  const TPointFilterLimits limits = PointFilterLimitsOf(TTandDOptions().Record);
  bool removed = false;
  for (TTripLog* log : TripLogs) {
    // An earlier list's removal may have taken a trip log away.
    if (!log || TripLogCollection().GetTripLogIndex(log) < 0) continue;
    const TBadPointsArray bad = FindSpuriousPoints(*log, limits);
    if (bad.empty()) continue;
    TTripLogFilterForm list(CorvantaMainForm, bad, *log);
    // The removal call stands left of || so that it still runs when an earlier trip log has
    // already set removed.
    if (runTripDialog(list) == QDialog::Accepted && list.HasItemsChecked())
      removed = RemoveCondemnedPoints(*log, list.BadPoints()) || removed;
  }
  return removed;
}

void ClosePointTables() {
  // Copied so that the loop stays valid if closing a table changes the open list.
  const std::vector<TTripLogDetailsTableForm*> tables = TTripLogDetailsTableForm::OpenTables();
  for (TTripLogDetailsTableForm* table : tables) table->CloseIfForTripLog(nullptr);
}
