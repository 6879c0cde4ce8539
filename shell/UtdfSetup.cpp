#include "shell/UtdfSetup.h"

#include <QDialog>

#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "network/windows/EditIntersectionDlg.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/ScrollableWarning.h"
#include "shell/SmallDialogs.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfTMCVolumeTable.h"
#include "utdf/windows/SplitsSourceDlg.h"
#include "utdf/windows/TurningMovementCountForm.h"
#include "utdf/windows/UTDFMergedDataForm.h"
#include "utdf/windows/UtdfFilesDlg.h"
#include "utdf/windows/UtdfWindowHooks.h"

namespace {

int runUtdfModal(QDialog& dialog) {
  const auto& runner = SmallDialogModalRunner();
  return runner ? runner(dialog) : dialog.exec();
}

}  // namespace

void InstallUtdfWindows(TCorvantaMainForm& form) {
  UtdfWindowHooks& windows = UtdfWindowServices();
  windows.RestoreWindowPosition = [](QWidget& w, const QString& ident) {
    std::vector<int> none;
    if (ApplicationDataModule) ApplicationDataModule->GetWindowPosition(ident, &w, none);
  };
  windows.SaveWindowPosition = [](QWidget& w, const QString& ident) {
    if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, &w);
  };

  DocumentCommandServices().ChooseUTDFTables = [&form](const QString& fileName, int& tablesPrecluded) {
    TUTDFMergedDataForm chooser(&form, fileName);
    if (runUtdfModal(chooser) != QDialog::Accepted) return false;
    tablesPrecluded = chooser.FFileTablesPrecluded;
    return true;
  };

  EditIntersectionDlgServices().ReadTurningMovementCountFile =
      [](QWidget* owner, const QString& fileName, TDiagramRoute* route, TPseudoStaticIntersectRecord& workingCopy) {
        if (!route) return false;
        TUtdfTMCVolumeTable table;
        if (!table.LoadFromFile(fileName)) return false;
        TUtdfCountsListView counts;
        table.AddTMCsToListView(counts);
        TTurningMovementCountForm chooser(owner);
        chooser.FillCounts(counts);
        chooser.HeaderLabel->setText(table.HeaderLines.join(QLatin1Char('\n')));
        if (runUtdfModal(chooser) != QDialog::Accepted) return false;
        chooser.StoreChecks(counts);
        return table.SetData(counts, *route, workingCopy.IntersectTimingPlan, workingCopy.IntersectStatic);
      };

  UtdfConversionHooks& conversions = UtdfConversionServices();
  conversions.SetSplitsSource = [&form](uint8_t& source) {
    TSplitsSourceDlg dialog(&form);
    if (runUtdfModal(dialog) != QDialog::Accepted) return false;
    source = dialog.Chosen();
    return true;
  };
  conversions.DefaultDesktopDocking = [&form] { form.DefaultDesktopDocking(0, false); };
  conversions.UndoLastOperation = [&form] {
    if (form.UndoList) form.UndoList->UndoLastOperation();
  };
  conversions.ShowWarnings = [&form](const QString& label, const QStringList& lines) {
    TScrollableWarning box(&form);
    box.WarningLabel->setText(label);
    for (const QString& l : lines) box.AddLine(l);
    box.SetHelpContext(kUtdfHelpContext);
    runUtdfModal(box);
  };
}

void UninstallUtdfWindows() {
  UtdfWindowServices() = {};
  DocumentCommandServices().ChooseUTDFTables = nullptr;
  EditIntersectionDlgServices().ReadTurningMovementCountFile = nullptr;
  UtdfConversionHooks& conversions = UtdfConversionServices();
  conversions.SetSplitsSource = nullptr;
  conversions.DefaultDesktopDocking = nullptr;
  conversions.UndoLastOperation = nullptr;
  conversions.ShowWarnings = nullptr;
}

void UtdfFilesTransferExecute(TCorvantaMainForm& form) {
  TUtdfFilesDlg dialog(&form);
  runUtdfModal(dialog);
  form.EnableDiagramButtons();
}
