#pragma once
// The "Arterial Timings Diagram Parameters" dialog: type, size, margins and
// scales of one diagram on the page, the artery-wide settings, the display
// settings of each direction with the layer order of the band categories,
// and the four text fonts. Each apply is one undo operation.
#include <QDialog>
#include <QDoubleSpinBox>

#include "diagram/ArterialDiagramParameters.h"
#include "documents/ViewInterfaces.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QWidget;

inline constexpr const char* kDiagramArterialParametersIdent = "DiagramArterialParameters";
inline constexpr int kArterialDiagramHelpContext = 7;

// A numeric edit showing a stored value times a unit factor. It keeps the
// stored value exactly until the user changes the shown one, so opening and
// closing the dialog never rounds a value. Its range is wide: the dialog's
// check reports values outside the limits instead of clamping them.
class TScaledEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  TScaledEdit(int decimals, QWidget* parent);
  void SetFactor(double factor);
  void SetStored(double stored);
  double Stored() const;

 private:
  double factor_ = 1;
  double stored_ = 0;
  double shown_ = 0;
};

// What the opener gives the dialog: the main window's plan switch and what
// follows an apply outside the diagram (outline, network view, command
// states). Without one the dialog is registered nowhere and an apply changes
// only the diagram and its window.
class IArterialDiagramDialogHost {
 public:
  virtual ~IArterialDiagramDialogHost() = default;
  // The dialog registers with the plan switch while it is open.
  virtual void RegisterSelector(ITimingPlanSelector& dialog, bool registered) = 0;
  virtual void Applied(TDiagramRoute& route, const ArterialDiagramChanges& changes) = 0;
};

class TArterialDiagramDlg : public QDialog, public ITimingPlanSelector {
  Q_OBJECT
 public:
  explicit TArterialDiagramDlg(QWidget* parent = nullptr);
  ~TArterialDiagramDlg() override;

  // Loads the dialog for a diagram of the document.
  void SetArtFrame(TDiagramRoute* route);
  // The values the controls hold.
  ArterialDiagramValues ControlValues();
  // Checks the values (a message for each one out of range) and the linked
  // arteries' orientation questions; false keeps the dialog open.
  bool ValidateChanges();
  // One undo operation, then the values into the diagram.
  void ApplyChanges();
  void ApplyBtnClick();

  // ITimingPlanSelector
  bool CanChangeTimingPlan() override { return ValidateChanges(); }
  void BeforeTimingPlanChange() override;
  void AfterTimingPlanChange() override { SetArtFrame(EditArtFrame); }

  void done(int result) override;

  TDiagramRoute* EditArtFrame = nullptr;
  int EditArtFrameIndex = -1;
  bool NoSideEffects = false;
  bool ItemHasChanged = false;

  QTabWidget* MainPageControl = nullptr;
  // Diagram
  QRadioButton* TypeOfDiagram[kDiagramTypeCount] = {};
  TScaledEdit* HeightEdit = nullptr;
  TScaledEdit* WidthEdit = nullptr;
  TScaledEdit* TopMargin = nullptr;
  TScaledEdit* LeftMargin = nullptr;
  QCheckBox* CenterDiagramOnPage = nullptr;
  TScaledEdit* VScale = nullptr;
  TScaledEdit* HScale = nullptr;
  QLabel* HScaleLabel = nullptr;
  QCheckBox* AutoHScale = nullptr;
  QComboBox* AutoVScale = nullptr;
  QCheckBox* BothRingsAllCycles = nullptr;
  QLabel* HeightLabel = nullptr;
  QLabel* WidthLabel = nullptr;
  QLabel* TopMarginLabel = nullptr;
  QLabel* LeftMarginLabel = nullptr;
  QLabel* VScaleLabel = nullptr;
  // Artery
  QLineEdit* NameOfDiagram = nullptr;
  QComboBox* OrientationOfRight = nullptr;
  QLabel* OrientationLabel = nullptr;
  TScaledEdit* FeetPerVehicle = nullptr;
  QLabel* FeetPerVehicleLabel = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QComboBox* OffsetReference = nullptr;
  QGroupBox* DispersionGroup = nullptr;
  TScaledEdit* DispersionFactor = nullptr;
  TScaledEdit* DispersionTime = nullptr;
  TScaledEdit* MinimumIntersectExtent = nullptr;
  QLabel* MinimumExtentLabel = nullptr;
  // Directional, [0] right, [1] left
  QCheckBox* OneWayCheckBox[2] = {};
  QComboBox* UseBandSpeedBox[2] = {};
  QLabel* UseBandSpeedLabel[2] = {};
  QComboBox* ShowFlowListBox[2] = {};
  QLabel* ShowFlowLabel1[2] = {};
  QLabel* ShowFlowLabel2[2] = {};
  QCheckBox* ShowClippedBand[2] = {};
  QTableWidget* BandLayerOrder[2] = {};
  // Fonts
  QRadioButton* FontRegion[kFontLocationCount] = {};
  QListWidget* FontNamesListBox = nullptr;
  QComboBox* FontSizeBox = nullptr;
  QToolButton* StyleBtn[4] = {};  // B, I, U, S
  QLabel* SampleFontLabel = nullptr;
  QWidget* TrueTypePaintBox = nullptr;
  // Buttons
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QPushButton* ApplyBtn = nullptr;
  QPushButton* PreviousTimingPlanBtn = nullptr;
  QPushButton* NextTimingPlanBtn = nullptr;

  IArterialDiagramDialogHost* Host = nullptr;
  FontRecord TextFont[kFontLocationCount] = {};
  int FCurrentFontLocation = FLDiagram;
  bool IsTrueType = true;

 private:
  void buildDiagramPage();
  void buildArteryPage();
  void buildDirectionalPage();
  void buildFontsPage();
  void loadPage(const ArterialDiagramValues& v);
  void updateStates();
  void oneWayClicked(int direction);
  void rescaleVertically();
  void rescaleHorizontally();
  void storeSampleFont();
  void showFontLocation(int location);
  void fillSizes();
  // The sample label in the colour table's text colour of the label, on the
  // diagram background.
  void showSampleColors(int location);
  void updateSample();
  void fillLayerGrid(int direction, const uint8_t (&rows)[kLayerCount]);

  ArterialDiagramUnits units_;
  // The Fonts page's controls were changed by the user since the sample was
  // last stored or loaded: only then is it stored (a family or size the list
  // snaps to would otherwise change an untouched font).
  bool sampleEdited_ = false;
  bool loadingFont_ = false;
};

// Loads the dialog for the diagram and shows it modally (OK applies); the
// host registers it with the plan switch while it is open.
void ShowArterialDiagramDialog(QWidget* parent, TDiagramRoute& route, IArterialDiagramDialogHost* host = nullptr);

// The last page shown, for the next opening in this run.
int& LastDiagramDialogPage();
