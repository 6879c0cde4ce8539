#pragma once
// Brisklet's only window: a source and a target diagram file, the parameter
// items to copy, and Copy, which runs the transfer. Closing it ends the
// program.
#include <QDialog>
#include <functional>

#include "brisklet/TransferDgm.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

class TTransferDgmForm : public QDialog, public IUnmatchedReport {
  Q_OBJECT
 public:
  // Settings are read from Store (nullptr: the program-wide store).
  explicit TTransferDgmForm(QWidget* parent = nullptr, SettingsStore* Store = nullptr);

  QString MostRecentFile;
  TTransferGroupOffsets Offsets;

  QLabel* Label1 = nullptr;
  QLabel* FromFileLabel = nullptr;
  QLineEdit* FromFile = nullptr;
  QToolButton* FromFileBtn = nullptr;
  QLabel* ToFileLabel = nullptr;
  QLineEdit* ToFile = nullptr;
  QToolButton* ToFileBtn = nullptr;
  QLabel* SelectedParametersCheckListBoxLabel = nullptr;
  QListWidget* SelectedParametersCheckListBox = nullptr;
  QPushButton* CheckAllBtn = nullptr;
  QPushButton* ClearAllBtn = nullptr;
  QPushButton* DoTransferBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // The file dialog of a browse button, filled and given its title; the
  // file picked, "" when cancelled.
  void FromFileBtnClick(QToolButton* Sender);
  // Leaving a file edit: ".Dgm" for a name without extension.
  void FileNameEditExit(QLineEdit* Sender);
  void CheckAllBtnClick(bool Check);
  void UpdateCopyButton();
  // The transfer of the chosen items; the window stays open.
  void DoTransferBtnClick();
  // What the check list holds.
  TTransferChoice Choice() const;

  // Shows the unmatched report in a box whose list scrolls.
  void ShowUnmatched(const QString& Label, const QStringList& Lines) override;

 private:
  void parametersCheckListBoxCheck(QListWidgetItem* item);
  bool settingChecks_ = false;
};
