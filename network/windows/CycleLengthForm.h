#pragma once
// "Cycle Length Constraints": the shortest cycles every intersection of every
// diagram allows. Frees itself on closing.
#include <QDialog>

class QTreeWidget;

class TCycleLengthForm : public QDialog {
 public:
  explicit TCycleLengthForm(QWidget* parent = nullptr);
  void done(int result) override;

  QTreeWidget* CycleLengthListView = nullptr;

  enum Column { ciIntersection, ciClearance, ciFixedSplits, ciCriticalVC, ciDiagram, kColumnCount };
};

inline constexpr const char* kCycleLengthConstraintsIdent = "CycleLengthConstraints";

// Opens the form window-modal over Parent and returns at once.
TCycleLengthForm* ShowCycleLengthConstraints(QWidget* Parent);
