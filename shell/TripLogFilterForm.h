#pragma once
// The two dialogs of the spurious-point filter: the parameters (kept with
// the travel time and delay options) and, per trip log, the list of the
// points that failed, where the user condemns the ones to remove.
#include <QAbstractTableModel>
#include <QDialog>
#include <vector>

#include "triplog/TripLogFilter.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QSortFilterProxyModel;
class QTableView;
class TScaledNumberEdit;
class TTripLog;

inline constexpr const char* kPointFilterListIdent = "PointFilterList";

class TFilterForm : public QDialog {
  Q_OBJECT
 public:
  // Loads the options and shows them in the user's units.
  explicit TFilterForm(QWidget* parent = nullptr);

  TScaledNumberEdit* MinDistance = nullptr;
  TScaledNumberEdit* MaxAcceleration = nullptr;
  TScaledNumberEdit* MaxAccelerationPosition = nullptr;
  TScaledNumberEdit* MaxSpeedDifference = nullptr;
  TScaledNumberEdit* MaxSpeedRatio = nullptr;  // hidden; carried through unchanged
  QRadioButton* PreviousPoint = nullptr;
  QRadioButton* LastGoodPoint = nullptr;
  QLabel* NoteLabel = nullptr;
  QLabel* ExplanationLabel = nullptr;

  // OK: every field within its range is stored and the options are saved;
  // a field out of range is named and the dialog stays open.
  void accept() override;
};

// The failed points of one trip log as checkable rows; the row keeps its
// record's place in the array.
class TBadPointsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int SortRole = Qt::UserRole + 1;
  explicit TBadPointsModel(TBadPointsArray& BadPoints, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  // Sets the check of the given rows.
  void SetChecked(const std::vector<int>& Rows, bool Checked);

 private:
  TBadPointsArray& bad_;
};

class TTripLogFilterForm : public QDialog {
  Q_OBJECT
 public:
  // Every row starts checked.
  TTripLogFilterForm(QWidget* Owner, const TBadPointsArray& BadPoints, TTripLog& TripLog);
  ~TTripLogFilterForm() override;

  // Whether any row is checked (each record's Condemned follows its row).
  bool HasItemsChecked() const;
  const TBadPointsArray& BadPoints() const { return bad_; }
  // "&Check All" and "&Uncheck All": the selected rows when more than one
  // is selected, else every row.
  void CheckAll() { setChecks(true); }
  void UncheckAll() { setChecks(false); }

  QTableView* PointsList = nullptr;
  TBadPointsModel* Model = nullptr;
  QSortFilterProxyModel* Sorted = nullptr;
  QPushButton* CheckAllButton = nullptr;
  QPushButton* UncheckAllButton = nullptr;

 protected:
  void done(int result) override;

 private:
  std::vector<int> selectedRows() const;
  void setChecks(bool Checked);
  void highlightSelection();

  TTripLog& log_;
  TBadPointsArray bad_;
};
