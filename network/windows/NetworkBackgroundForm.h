#pragma once
// "Network View Properties": the background colour and map of the network
// view ("Map Background") and what it shows at intersections, for trip logs
// and on the approaches ("Displayed Items"). Every Apply is undoable; OK
// applies once more and Cancel takes back every apply made in the dialog.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QSlider;
class QTabWidget;

// Check boxes of the option word, by bit: 0 override colour ... 11 IDs.
inline constexpr int kNetworkOptionChecks = 12;
// Lock-indicator check boxes, by bit of the lock byte.
inline constexpr int kLockIndicatorChecks = 6;

class TNetworkBackgroundForm : public QDialog {
  Q_OBJECT
 public:
  explicit TNetworkBackgroundForm(QWidget* owner);

  // 0 "Map Background", 1 "Displayed Items".
  void SetPage(int page);
  void ApplyBtnClick();
  // OK: applies once more; Cancel: undoes this dialog's applies.
  void done(int result) override;

  int ApplicationCount = 0;
  QTabWidget* Pages = nullptr;
  QLineEdit* ImageFileEdit = nullptr;
  QGroupBox* ShowMapGroup = nullptr;
  QSlider* TransparencyBar = nullptr;
  QComboBox* ColorBox = nullptr;
  QCheckBox* OptionChecks[kNetworkOptionChecks] = {};
  QCheckBox* LockChecks[kLockIndicatorChecks] = {};
  QComboBox* ApproachCombo = nullptr;
  QComboBox* CategoryCombo = nullptr;
  QLabel* CategoryLabel = nullptr;

 private:
  void FormCreate();
  void updateEnabling();
  void updateApproachVisibility();
  // A pick in the colour box; "Custom..." asks for the colour.
  void colorActivated(int index);
  int colorIndex_ = 0;  // the entry picked last, taken back when a custom choice is cancelled
};
