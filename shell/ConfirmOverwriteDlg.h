#pragma once
// "Confirm Overwrite": what to do about a diagram file that someone else has
// locked, asked when a save meets the lock. Two command links (a new file
// name, the default, or overwriting the locked file), Help, and the check
// box that turns file-locking off. FileLockPromptDialogs puts this dialog and
// the Save dialog behind the lock questions of the save road; the main window
// installs it while it exists.
#include <QDialog>

#include "documents/FileLock.h"

class QCheckBox;
class QCommandLinkButton;
class QLabel;
class QPushButton;

class TConfirmOverwriteDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TConfirmOverwriteDlg(QWidget* Owner = nullptr);

  // The lock's message as the dialog shows it.
  void SetText(const QString& Text);
  void SetHelpContext(int Context) {
    helpContext_ = Context;
    setProperty("HelpContext", Context);  // for F1
  }
  // The choice on return; closing the dialog counts as a new name.
  FileLockPrompts::Choice Chosen() const { return chosen_; }

  QLabel* IconLabel;
  QLabel* CaptionLabel;
  QLabel* TextLabel;
  QCommandLinkButton* NewNameBtn;
  QCommandLinkButton* OverwriteBtn;
  QCheckBox* TurnOffLockingBox;
  QPushButton* HelpBtn;

 private:
  FileLockPrompts::Choice chosen_ = FileLockPrompts::SaveWithNewName;
  int helpContext_ = 0;
};

class FileLockPromptDialogs : public FileLockPrompts {
 public:
  // owner: the dialogs' parent (the main window).
  explicit FileLockPromptDialogs(QWidget* owner) : owner_(owner) {}
  Choice askOverride(const QString& text, int helpContext, bool& turnOffLocking) override;
  // Through the program's file chooser, so that it answers like every other
  // Save dialog.
  QString askSaveFileName(const QString& title, const QString& filter, const QString& defaultExtension,
                          const QString& folder, const QString& fileName) override;

 private:
  QWidget* owner_;
};
