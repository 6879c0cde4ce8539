#pragma once
// The program runs its modal dialogs through ExecDialog. A test harness
// installs one runner that answers dialogs in place of a user; without one
// the dialog runs its own event loop.
class QColor;
class QDialog;
class QFileDialog;
class QString;
class QWidget;

class IDialogRunner {
 public:
  virtual ~IDialogRunner() = default;
  // Runs dialog modally and returns its result code.
  virtual int Run(QDialog& dialog) = 0;
};

// Installs runner (not owned); nullptr restores QDialog::exec.
void SetDialogRunner(IDialogRunner* runner);
// The installed runner, or nullptr.
IDialogRunner* InstalledDialogRunner();

// Runs dialog through the installed runner, or exec() when none is.
int ExecDialog(QDialog& dialog);
// A file dialog run so: the chosen file, "" when cancelled.
QString ExecFileDialog(QFileDialog& dialog);
// A colour dialog starting at color, run so; false when cancelled.
bool ExecColorDialog(QWidget* parent, QColor& color);
