/*
 * Sends modal dialogs, the file and colour ones included, through one shared runner pointer, or to
 * exec() when it is null.
 */
#include "platform/widgets/DialogRunner.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>

namespace {
IDialogRunner* installedRunner = nullptr;
}  // namespace

void SetDialogRunner(IDialogRunner* runner) { installedRunner = runner; }

IDialogRunner* InstalledDialogRunner() { return installedRunner; }

int ExecDialog(QDialog& dialog) { return installedRunner ? installedRunner->Run(dialog) : dialog.exec(); }

QString ExecFileDialog(QFileDialog& dialog) {
  if (ExecDialog(dialog) != QDialog::Accepted) return QString();
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : files.first();
}

bool ExecColorDialog(QWidget* parent, QColor& color) {
  QColorDialog dialog(color, parent);
  // color is written only after an accepted, valid choice, so a cancel leaves the caller's value
  // alone.
  if (ExecDialog(dialog) != QDialog::Accepted || !dialog.selectedColor().isValid()) return false;
  color = dialog.selectedColor();
  return true;
}
