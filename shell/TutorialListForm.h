#pragma once
// "Choose a Tutorial": the installed scripts as a folder tree with the
// chosen script's description.
#include <QDialog>

#include "shell/TutorialScripts.h"

class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TTutorialListForm : public QDialog {
  Q_OBJECT
 public:
  // Fills the tree from `list`; selects the script chosen last, else the first.
  TTutorialListForm(const TutorialScriptList& list, QWidget* owner = nullptr);

  // The selected script's file ("" for a folder or nothing); a file is also
  // remembered as the last one chosen.
  QString GetSelectedFile();

  // Waits for the script list (keeping the program responsive), shows the
  // dialog and gives the chosen script, or "".
  static QString ChooseTutorial(QWidget* owner);

  QTreeWidget* TutorialFileView = nullptr;
  QPlainTextEdit* DescriptionMemo = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

 private:
  void selectionChanged();
  const TutorialScriptList& list_;
};
