#pragma once
// "Select cycle length": which cycle length a timing plan keeps when merged
// diagrams bring one of another length. The dialog, and the chooser that
// shows it to the loading parsers while a merge reads a file.
#include <QDialog>
#include <QString>

#include "documents/LoadingParsers.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TSelectCycleDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSelectCycleDlg(QWidget* parent = nullptr);

  QLabel* QueryLabel = nullptr;
  QGroupBox* CycleLengthRadioBtn = nullptr;  // "Use Cycle Length of"
  QRadioButton* CycleLengthItem[2] = {};     // existing diagram, merged or pasted diagram
  QPushButton* OKBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // The plan's name into the question, the two cycle lengths into the items.
  void SetData(const QString& TimingPlanName, double NewCycle, double OldCycle);
  // Item 0 ("... (existing diagram)") unless item 1 is chosen.
  bool UseOldCycleLength() const;
  int ItemIndex() const;
  void SetItemIndex(int index);
};

// Shows TSelectCycleDlg (modally, through ExecDialog) with the
// busy cursor lifted while it shows.
class TSelectCycleDlgChooser : public TSelectCycleChooser {
 public:
  bool UseOldCycleLength(const QString& timingPlanName, double newCycle, double oldCycle) override;
};

// The dialog answers the cycle question for the lifetime of the scope; the
// chooser installed before comes back afterwards.
class SelectCycleDlgScope {
 public:
  SelectCycleDlgScope();
  ~SelectCycleDlgScope();
  SelectCycleDlgScope(const SelectCycleDlgScope&) = delete;
  SelectCycleDlgScope& operator=(const SelectCycleDlgScope&) = delete;

 private:
  TSelectCycleDlgChooser chooser_;
  TSelectCycleChooser* previous_;
};
