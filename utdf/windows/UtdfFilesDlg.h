#pragma once
// "Universal Traffic Data Format (UTDF 2.1) Files": the five table file
// names, the volume-count window and the export options; imports, merges and
// exports the set. The names and options are kept in the settings as
// "UTDFFileNames" when the dialog closes.
#include <QDialog>
#include <QString>
#include <functional>

#include "documents/UtdfServices.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class QToolButton;

class TUtdfFilesDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TUtdfFilesDlg(QWidget* owner = nullptr);

  // In screen order: Layout, Lanes, Volume, Timing, Phasing.
  static constexpr int kKinds = 5;
  QLineEdit* FileEdit[kKinds];
  QLabel* FileLabel[kKinds];
  QToolButton* FileBtn[kKinds];
  QDateEdit* VolumeFromDate;
  QTimeEdit* VolumeFromTime;
  QDateEdit* VolumeToDate;
  QTimeEdit* VolumeToTime;
  QCheckBox* UseAutoSetFileNames;
  QCheckBox* StiffenGrid;
  QPushButton* ImportBtn;
  QPushButton* MergeBtn;
  QPushButton* ExportBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  bool ModifyingNames = false;

  void FormCreate();
  void FormClose();
  void FileNameChange(QLineEdit* Edit);
  void FileNameEditExit(QLineEdit* Edit);
  void FileNameBtnClick(int Kind);
  void FilesOpenBtnClick(bool Merge);
  void FilesSaveBtnClick();
  // Merge, Export and the grid box are enabled while the document holds a diagram.
  void EnableButtons();
  // The five names and two options as the record keeps them.
  TUTDFFileConfiguration Configuration() const;
  void done(int r) override;

 private:
  void takeVolumeWindow();
};

inline constexpr const char* kUtdfFilesIdent = "UTDFFileNames";
