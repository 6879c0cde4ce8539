#pragma once
// The "Network Parameters" dialog: the current timing plan's name, notes,
// cycle length and its lock, how cycles are displayed, scale
// synchronisation, the flow baseline of platoon-progression diagrams and the
// minimum intersection extent. Apply and OK apply the edits as one undoable
// network change each; a timing-plan switch while it is open applies the
// old plan's edits first and loads the new plan.
#include <QDialog>
#include <functional>

#include "documents/ViewInterfaces.h"
#include "network/NetworkParameters.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// The identifier of the dialog's stored position.
inline constexpr const char* kNetworkParametersIdent = "NetworkParameters";

class TNetworkDlg : public QDialog, public ITimingPlanSelector {
  Q_OBJECT
 public:
  explicit TNetworkDlg(QWidget* parent = nullptr);
  ~TNetworkDlg() override;

  // Loads every control from the current timing plan and the network.
  void SetNetwork();
  // The values the controls hold.
  TNetworkParameterValues ControlValues() const;
  // One undoable network change with the controls' values.
  void ApplyBtnClick();

  // ITimingPlanSelector
  bool CanChangeTimingPlan() override { return true; }
  void BeforeTimingPlanChange() override { ApplyBtnClick(); }
  void AfterTimingPlanChange() override { SetNetwork(); }

  QTabWidget* MainPageControl = nullptr;
  QLineEdit* TimingPlanID = nullptr;
  QLineEdit* Memo = nullptr;
  QGroupBox* CycleDisplayGroupBox = nullptr;
  QRadioButton* DisplayCyclesStartingNow = nullptr;
  QRadioButton* DisplayCyclesStartingTOD = nullptr;
  QComboBox* CycleTimeOfDay = nullptr;
  QCheckBox* ShowCycleTimeOfDay = nullptr;
  QGroupBox* LockCycleLength = nullptr;
  QDoubleSpinBox* CycleLength = nullptr;
  QPushButton* ViewCycleLengthConstraintsBtn = nullptr;
  QRadioButton* SaturationFlowBase[3] = {};
  QDoubleSpinBox* MinimumIntersectExtent = nullptr;
  QCheckBox* SyncVScales = nullptr;
  QCheckBox* SyncHScales = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* ApplyBtn = nullptr;
  QPushButton* PrevBtn = nullptr;
  QPushButton* NextBtn = nullptr;

  // The cycle length was typed in since the list of start times was filled.
  bool ItemHasChanged = false;

  // Closing keeps the window position for the next opening.
  void done(int result) override;

 private:
  void fillCycleStartTimes(bool keepSelection);
  void updateEnabling();
  double extentFactor_ = 1;  // vehicle-length unit per foot
};

// Runs a modal dialog; tests answer it without an event loop. Empty: exec().
std::function<int(QDialog&)>& NetworkDlgModalRunner();
// Creates the dialog owned by parent, loads it and shows it modally (OK
// applies); the main window's "&Network Parameters..." command. selectors
// registers the dialog with the main window's plan switch while it is open
// (true) and takes it off again (false).
void ShowNetworkParametersDialog(QWidget* parent,
                                 const std::function<void(ITimingPlanSelector*, bool)>& selectors = {});
