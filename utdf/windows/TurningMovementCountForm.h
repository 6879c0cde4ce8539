#pragma once
// "Select Turning Movement Count(s)": the count periods of a
// turning-movement-count file, one checked row each; the average of the
// checked ones becomes the intersection's volumes. Checking or unchecking one
// of several selected rows does the same to all of them; OK is enabled while
// some row is checked.
#include <QDialog>
#include <vector>

#include "utdf/UtdfTMCVolumeTable.h"

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TTurningMovementCountForm : public QDialog {
  Q_OBJECT
 public:
  explicit TTurningMovementCountForm(QWidget* owner = nullptr);
  ~TTurningMovementCountForm() override;

  QLabel* HeaderLabel;
  QTreeWidget* CountsListView;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  std::vector<int32_t> ListOfAffectedCounts;
  bool SuspendSideEffects = false;
  bool PrevClickChecked = false;

  // Fills the list view from the table's rows (each row keeps its period).
  void FillCounts(const TUtdfCountsListView& Counts);
  // The rows' check states back into Counts (matched by period).
  void StoreChecks(TUtdfCountsListView& Counts) const;

  void CountsListViewChange(QTreeWidgetItem* Item);
  void CountsListViewClick();
  void ApplyCheckToSelectedCounts(bool Value);
  void GatherAffectedCounts();
  void UpdateOKButton();
  void done(int r) override;
};

inline constexpr const char* kTurningMovementCountIdent = "TurningMovementCount";
