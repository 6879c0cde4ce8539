/*
 * Answers the UTDF conversions' questions with modal dialogs over the main window, checking for
 * that window first wherever one is needed, so a conversion can also run without it.
 */
#include "shell/UtdfConversionHost.h"

#include <QDialog>

#include "network/windows/NetworkView.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/CorvantaMainForm.h"
#include "shell/ScrollableWarning.h"
#include "utdf/UtdfBasicTable.h"
#include "utdf/windows/SplitsSourceDlg.h"

// Source is written only on OK; Cancel returns false and, like a missing main window, leaves the
// caller's value as it was.
bool TShellUtdfConversionHost::SetSplitsSource(uint8_t& Source) {
  if (!CorvantaMainForm) return true;
  TSplitsSourceDlg dialog(CorvantaMainForm);
  if (ExecDialog(dialog) != QDialog::Accepted) return false;
  Source = dialog.Chosen();
  return true;
}

void TShellUtdfConversionHost::DefaultDesktopDocking() {
  if (CorvantaMainForm) CorvantaMainForm->DefaultDesktopDocking(0, false);
}

// A UTDF export asked for a strictly rectangular grid.
bool TShellUtdfConversionHost::LayoutTheGrid() { return TNetworkView::LayoutTheGrid(true); }

bool TShellUtdfConversionHost::ShowWarnings(const QString& Label, const QStringList& Lines) {
  if (!CorvantaMainForm) return false;
  TScrollableWarning box(CorvantaMainForm);
  box.WarningLabel->setText(Label);
  for (const QString& l : Lines) box.AddLine(l);
  box.SetHelpContext(kUtdfHelpContext);
  // The dialog's result is ignored: true means the lines were shown, whichever way the box was
  // closed.
  ExecDialog(box);
  return true;
}
