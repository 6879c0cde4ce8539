#pragma once
// The "Network Parameters" dialog: the current timing plan's name, notes,
// cycle length and its lock, how cycles are displayed, scale
// synchronisation, the flow baseline of platoon-progression diagrams and the
// minimum intersection extent, and the document's header and footer logos
// (a private copy, given to the document on apply). Apply and OK apply the edits as one undoable
// network change each; a timing-plan switch while it is open applies the
// old plan's edits first and loads the new plan.
#include <QDialog>
#include <functional>

#include "documents/AgencyLogo.h"
#include "documents/ViewInterfaces.h"
#include "network/NetworkParameters.h"
#include "network/windows/AgencyLogoPage.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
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
  // One undoable network change with the controls' values; false (nothing
  // applied) after a message about a value out of range.
  bool ApplyBtnClick();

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
  // Header/Footer Logos
  QPushButton* LogoPagePosition[kAnchorPointCount] = {};
  QLabel* LogoImage = nullptr;
  // The check box at the head of the group; checked, it disables the rest.
  QGroupBox* UseDefaultLogoCheckGroupBox = nullptr;
  QCheckBox* UseDefaultLogo = nullptr;
  QGroupBox* LogoSizeBox = nullptr;
  QDoubleSpinBox* HeightEdit = nullptr;
  QDoubleSpinBox* WidthEdit = nullptr;
  QCheckBox* KeepRatioCheckBox = nullptr;
  QPushButton* ResetSizeBtn = nullptr;
  QPushButton* BrowseFileBtn = nullptr;
  QPushButton* ClearBtn = nullptr;
  QCheckBox* LogoVisible = nullptr;
  QCheckBox* StoreAsReference = nullptr;
  // The page's controls above are those of LogoPage.
  class TAgencyLogoPage* LogoPage = nullptr;
  // The dialog's copy of the document's logos.
  TNetworkAgencyLogoHeadersAndFooters MyNetworkAgencyLogoSet;
  // Shows the copy's logo at an anchor after storing the edits of the one
  // shown so far.
  void SelectLogoPosition(int anchor);
  void StoreSelectedLogo();
  void ShowSelectedLogo();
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
  void buildLogoPage();
  void updateEnabling();
  double extentFactor_ = 1;  // vehicle-length unit per foot
};

// Creates the dialog owned by parent, loads it and shows it modally (OK
// applies); the main window's "&Network Parameters..." command. selectors
// registers the dialog with the main window's plan switch while it is open
// (true) and takes it off again (false).
void ShowNetworkParametersDialog(QWidget* parent,
                                 const std::function<void(ITimingPlanSelector*, bool)>& selectors = {});
