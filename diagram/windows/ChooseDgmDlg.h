#pragma once
// "Select Arterial Timings Diagrams for Printing": one check per diagram of
// the document, in document order, preset from and written back to each
// diagram's chosen flag (written when the dialog closes, also on Cancel: the
// opener presets the flags again before every use).
#include <QDialog>
#include <functional>

class QListWidget;
class QPushButton;

class TChooseDgmDlg : public QDialog {
 public:
  // helpContext: 80 when printing, 78 for the timings report.
  TChooseDgmDlg(QWidget* parent, int helpContext);

  void SelectAllBtnClick();
  void ClearAllBtnClick();

  QListWidget* IncludedDgmList = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* SelectAllBtn = nullptr;
  QPushButton* ClearAllBtn = nullptr;

  void done(int result) override;
};
