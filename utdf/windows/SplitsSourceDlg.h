#pragma once
// "Choose a source for the Splits": which green time of a UTDF file holding
// both Actuated Effective Green and Maximum Green times becomes the splits.
#include <QDialog>
#include <cstdint>

class QRadioButton;

class TSplitsSourceDlg : public QDialog {
  Q_OBJECT
 public:
  explicit TSplitsSourceDlg(QWidget* owner = nullptr);
  QRadioButton* Source[3];
  // 0 Maximum Green, 1 Actuated Effective Green, 2 both (two timing plans).
  uint8_t Chosen() const;
};
