#pragma once
// "Intersection Parameters": the modal editor of one intersection of one
// diagram for the current timing plan. Its controls show the values of a
// TIntersectionEditModel; nothing reaches the intersection before Apply, OK,
// a move to a neighbour or a timing-plan switch, each after the values were
// checked (ValidateChanges). Cancel drops what was not applied.
//
// The controls are found by their object names, composed as the findings of
// the check name them ("ThroughSplitRight", "LeftPhaseInto", ...).
#include <QDateTime>
#include <QDialog>
#include <functional>

#include "documents/ViewInterfaces.h"
#include "model/MovementSequences.h"
#include "model/Splits.h"
#include "network/IntersectionEditModel.h"
#include "network/VolumesFile.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QToolButton;
class QAction;
class TDualRingImagePaintBox;
class TLanesPaintBox;
class QRadioButton;
struct TValidationOutcome;

inline constexpr const char* kEditIntersectionCaption = "Intersection Parameters";
// The editor's limits beside the model's: speeds in the unit shown, band
// offsets in percent of the cycle, band widths in seconds, names and notes in
// UTF-8 bytes.
inline constexpr double kMinSpeed = 0.1;
inline constexpr double kMaxSpeed = 100000;
inline constexpr double kMaxBandOffsetPercent = 99.99;
inline constexpr double kMaxBandWidthSeconds = 600;
inline constexpr int kMaxNameBytes = 63;
inline constexpr const char* kEditIntersectionWindowIdent = "IntersectionParameters";
// Set V/C Splits where the minimums of the movements do not fit the rings.
inline constexpr const char* kVCSplitsMinimumsDoNotFit =
    "The minimum splits do not fit the cycle; the splits are kept.";

// The values the editor's trip-log buttons take: the travel distance to the
// edited intersection, the speed of the link from it (or the speed that sets
// its colour), and the travel time from the upstream intersection.
// The coordinates dialog's results for moving on to the next and the
// previous intersection.
inline constexpr int kCoordinatesNextResult = 101;
inline constexpr int kCoordinatesPreviousResult = 102;

enum class TTripLogValueKind { Distance, Speed, LinkColorSpeed, TravelTime };

// What the editor needs of the main window: one interface the program
// installs at start-up. Until then the null object answers as stated; each
// Offers... says whether the program has the part the method after it opens.
class IEditIntersectionDlgHost {
 public:
  virtual ~IEditIntersectionDlgHost() = default;
  // The main window's timing-plan switcher asks the editor before a switch.
  // Null: the plan cannot be switched while the editor is open.
  virtual void RegisterSelector(ITimingPlanSelector* selector);
  virtual void UnregisterSelector(ITimingPlanSelector* selector);
  // The "&Cycle Timer" command is enabled and checked: the dual-ring picture
  // shows the present moment of the cycle. Null: the line stays hidden.
  virtual bool CycleTimerShown();
  // The start-up lost time chooser of the trip logs for an approach; true
  // with the seconds on OK. Null: the button says it is not available.
  virtual bool OffersStartUpLostTimeFromTripLogs();
  virtual bool StartUpLostTimeFromTripLogs(TDiagramRoute* route, IntersectionLink* node, DirectionIndex direction,
                                           double& seconds);
  // The count chooser of a turning-movement-count file: lists its counts and,
  // on OK, sets the working copy's volumes from the checked ones. Returns
  // false when the file cannot be read. Null: reading such a file says
  // turning-movement counts are not available and changes nothing.
  virtual bool OffersTurningMovementCounts();
  virtual bool ReadTurningMovementCountFile(QWidget* owner, const QString& fileName, TDiagramRoute* route,
                                            TPseudoStaticIntersectRecord& workingCopy);
  // "Lane Group Parameters" for one lane group of one approach; edits the
  // editor's working copy of node and returns its modal result
  // (QDialog::Accepted, Rejected, 101 next, 102 previous). Null: the
  // lane-group buttons are hidden.
  virtual bool OffersLaneGroupParameters();
  virtual int LaneGroupParameters(QWidget* owner, LaneGroupIndex laneGroup, DirectionIndex direction,
                                  TPseudoStaticIntersectRecord& workingCopy, IntersectionLink* node,
                                  TDiagramRoute* route);
  // "Intersection Geographic Coordinates" for node, shown modally with the
  // name the editor shows; stores the measurements on OK, next (101) and
  // previous (102) and returns that result; checkDistances: the dialog's
  // check box for advancing. Null: the button says it is not available.
  virtual bool OffersGPSPositions();
  virtual int GPSPositions(QWidget* owner, TDiagramRoute* route, IntersectionLink* node, const QString& name,
                           bool& checkDistances);
  // What the loaded trip logs measure of the link ending at node: the
  // distance (result), the speeds per direction and the start-up lost times.
  // Null: nothing (the trip-log buttons stay disabled).
  virtual bool TripLogAvailability(TDiagramRoute* route, IntersectionLink* node, bool speedAvailable[2],
                                   bool startUpLostTimeAvailable[2]);
  // The trip-log chooser of one value: the summary of the checked runs in
  // value (feet, mph or seconds); true on OK. Null: false.
  virtual bool ValueFromTripLogs(QWidget* owner, TTripLogValueKind kind, TDiagramRoute* route, IntersectionLink* node,
                                 DirectionIndex direction, double& value);
  // The colour of the speed bin a measured speed falls into, both speeds in
  // mph, the bins' bounds a percentage of the reference speed; false when
  // the speed is not above the first bin's bound (no colour). Null: the
  // link-colour buttons stay disabled.
  virtual bool OffersLinkColorOfSpeed();
  virtual bool LinkColorOfSpeed(double referenceMph, double measuredMph, TColor& color);
};
IEditIntersectionDlgHost& EditIntersectionDlgHost();
// nullptr puts the null object back.
void SetEditIntersectionDlgHost(IEditIntersectionDlgHost* host);
bool EditIntersectionDlgHostInstalled();

class TEditIntersectionDlg : public QDialog, public ITimingPlanSelector {
  Q_OBJECT
 public:
  explicit TEditIntersectionDlg(QWidget* owner = nullptr);
  ~TEditIntersectionDlg() override;

  // Sets up for the diagram and loads the intersection (busy cursor, no
  // repaint meanwhile; both restored also when loading fails).
  void SetIntersection(IntersectionLink* Intersect, TDiagramRoute* ArtFrame);
  IntersectionLink* GetIntersection() const { return Model.Node(); }
  TDiagramRoute* GetDiagram() const { return Model.Route(); }
  // The time of the cycle timer, shown in the dual-ring picture.
  void UpdateCycleTimer(const QDateTime& CycleTimeUTC);
  // The waypoint list renames the edited intersection.
  void SetNameText(const QString& name);
  // The lane arrows of the working copy for a picture of that size.
  std::vector<TLaneArrowPlacement> LaneArrows(int width, int height, int arrowWidth, int arrowHeight);

  // ITimingPlanSelector
  bool CanChangeTimingPlan() override;
  void BeforeTimingPlanChange() override;
  void AfterTimingPlanChange() override;

  // The buttons' actions, callable as a user's click.
  bool ApplyBtnClick();
  void GetNextIntClick(DirectionIndex direction);  // DIRight "Next", DILeft "Previous"
  // Reads every control into the model's values (pending edits included).
  void SaveControls();
  // Shows the model's values in every control.
  void LoadControls();
  // The units of measure changed: the labels and shown values follow them,
  // pending edits are kept.
  void UnitsOfMeasureChanged();

  // The timings page's reactions; each works on the working copy and
  // reloads the controls from it.
  void OffsetExit();
  // "Coordinates...": the measurements of the intersection, then (on the
  // dialog's next and previous) the neighbour's.
  void GPSPositionBtnClick();
  // "Get from Trip Logs...": the travel distance measured by the trip logs.
  void GetDistanceFromTripLogsBtnClick();
  // The "..." buttons of the speeds (colour false) and of the link colours
  // (colour true) in a band direction: the speed the trip logs measure on
  // the link to the neighbour in that direction becomes the design speed,
  // or picks the link's colour from the speed colour bins.
  void SpeedTripLogBtnClick(DirectionIndex direction, bool colour);
  // The offset's "..." of a band direction: the offset moves so that the
  // through band starts the measured travel time after the upstream
  // neighbour's.
  void OffsetTripLogBtnClick(DirectionIndex direction);
  // The offset edit, its unit box and its buttons only while unlocked.
  void LockedOffsetClick();
  // The averaged measured position, or "(not set)".
  void ShowCoordinates();
  // Offers the straight lines between measured positions as the travel
  // distances from the previous intersection (when the trip logs give none)
  // and to the next one, unless that warning is switched off. Always true:
  // a declined offer ends nothing.
  bool CheckStraightLineDistances();
  void OffsetForSideStreetClick();
  void AdjustedCycleClick();
  void SplitExit(DirectionIndex direction, MovementIndex movement);
  // Percent of the cycle neither street runs as the intersection holds it;
  // the same where it keeps phases of legs an import left out, else 0.
  double KeptIdleTime() const;
  double LeftOutLegsIdleTime() const;
  // Where the intersection's left-out legs' phases run, as it holds them.
  LeftOutLegsShare KeptLeftOutLegs() const;
  void PhaseTableEditExit(int entry);
  void LeftPhaseChange(DirectionIndex direction);
  void PedestrianPhaseChange(DirectionIndex direction);
  void PhaseSequenceLockChange(DirectionIndex direction);
  void SplitArrowBtnClick(DirectionIndex direction, MovementIndex movement);
  void RotatePhasesBtnClick(bool clockwise);
  void ReversePhaseClick(bool alongArtery);
  void CalculateHCMSplitsActionExecute();
  void UpdateOffsetReferenceNames();
  // The green bands page.
  void BandActionChange();
  // The lanes and volumes pages.
  void LanesExit(DirectionIndex direction, LaneGroupIndex laneGroup, bool sharedBox = false);
  void ThroughCapacityExit(DirectionIndex direction);
  void VolumeExit(DirectionIndex direction, LaneGroupIndex laneGroup);
  void ShowSatFlowClick();
  void SatFlowAdjustArrowBtnClick(DirectionIndex direction, LaneGroupIndex laneGroup);
  void LoadVolumesBtnClick();
  void SaveVolumesBtnClick();

  TIntersectionEditModel Model;
  double DeltaOffsetSec = 0;
  double OrigOffsetSec = 0;
  bool PhaseNumChanged = false;
  int SaveAdjustCycLen = 0;
  QDateTime NowCycleTimeUTC;
  // Display units: a stored percent divided by its factor is what an edit shows.
  double OffsetFactor = 1;
  double SplitFactor = 1;

  QTabWidget* PageControl = nullptr;
  // Name page
  QLineEdit* NameOfInt = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QDoubleSpinBox* Distance = nullptr;
  QLabel* DistanceUnitLabel = nullptr;
  QLabel* FromLabel = nullptr;
  QPushButton* DistanceTripLogBtn = nullptr;  // "Get from Trip Logs..."
  QLabel* Latitude = nullptr;
  QLabel* Longitude = nullptr;
  QPushButton* CoordinatesBtn = nullptr;  // "Coordinates..."
  QSpinBox* IDNumber = nullptr;
  QComboBox* OrientationOfRight = nullptr;
  QPushButton* PrevTimingPlanBtn = nullptr;
  QPushButton* NextTimingPlanBtn = nullptr;
  QComboBox* LocalOneWayDesignation = nullptr;
  QComboBox* ExclusiveDirection = nullptr;
  // Timings page
  QComboBox* AdjustedCycle = nullptr;
  QCheckBox* LockedAdjustedCycle = nullptr;
  QDoubleSpinBox* UserSpecifiedCycleLengthEdit = nullptr;
  QComboBox* TransitionMode = nullptr;
  QComboBox* OffsetReference = nullptr;
  QCheckBox* OffsetForSideStreet = nullptr;
  QComboBox* LocalOffsetUnits = nullptr;
  QComboBox* LocalSplitsUnits = nullptr;
  QCheckBox* LeftoverToThroughSplits = nullptr;
  QDoubleSpinBox* OffsetEdit = nullptr;
  QCheckBox* OffsetLockedBox = nullptr;
  QLabel* OffsetUnitLabel = nullptr;
  QPushButton* OffsetTripLogBtn[kArterialDirectionCount] = {};  // OffsetBtnRight, OffsetBtnLeft
  QGroupBox* SplitsGroup = nullptr;
  QDoubleSpinBox* SplitEdit[kDirectionCount][kMovementCount] = {};
  QToolButton* SplitArrowBtn[kDirectionCount][kMovementCount] = {};
  static constexpr int kPhaseTableSize = 13;
  QLabel* PhaseTableLabel[kPhaseTableSize] = {};
  QDoubleSpinBox* PhaseTableEdit[kPhaseTableSize] = {};
  SequenceOfMovements PhaseTableSequence;
  TDualRingImagePaintBox* DualRingImagePaintBox = nullptr;
  QAction* RotateClockwiseAction = nullptr;
  QAction* RotateCounterClockwiseAction = nullptr;
  QAction* SwapAlongArteryAction = nullptr;
  QAction* SwapAlongSideStreetAction = nullptr;
  QAction* CalculateHCMSplitsAction = nullptr;
  QComboBox* LeftPhaseComboBox[kDirectionCount] = {};
  QComboBox* PedPhaseComboBox[kDirectionCount] = {};
  QCheckBox* LeftTurnPermitted[kDirectionCount] = {};
  QCheckBox* RightTurnOnRed[kDirectionCount] = {};
  QComboBox* PhaseSeqLock[kArterialDirectionCount] = {};
  // Bands page
  QComboBox* SpeedCategory = nullptr;
  QDoubleSpinBox* SpeedEdit[kDirectionCount] = {};
  QLabel* SpeedLabel[kDirectionCount] = {};
  // Per band direction (DIRight, DILeft) and band source; the lagging left
  // turn has no action box, offset specifier or time pickers.
  QComboBox* BandAction[kArterialDirectionCount][kBandSourceCount] = {};
  QDoubleSpinBox* BandOffset[kArterialDirectionCount][kBandSourceCount] = {};
  QCheckBox* BandOffsetLocked[kArterialDirectionCount][kBandSourceCount] = {};
  QDoubleSpinBox* BandWidth[kArterialDirectionCount][kBandSourceCount] = {};
  QCheckBox* BandWidthLocked[kArterialDirectionCount][kBandSourceCount] = {};
  QComboBox* BandOffsetSpec[kArterialDirectionCount][kBandSourceCount] = {};
  QTimeEdit* BandTimeOfDay[kArterialDirectionCount][kBandSourceCount] = {};
  QTimeEdit* BandInterval[kArterialDirectionCount][kBandSourceCount] = {};
  QLabel* BandSourceLabel[kArterialDirectionCount][kBandSourceCount] = {};
  QPlainTextEdit* LinkedBandMemo[kArterialDirectionCount] = {};
  // Lanes page
  QSpinBox* NumLanesEdit[kDirectionCount][kLaneGroupCount] = {};
  QCheckBox* LanesShared[kDirectionCount][kLaneGroupCount] = {};  // turn groups
  QSpinBox* CapacityEdit[kDirectionCount][kLaneGroupCount] = {};
  QLabel* EffSatFlow[kDirectionCount][kLaneGroupCount] = {};
  QToolButton* SatFlowArrowBtn[kDirectionCount][kLaneGroupCount] = {};
  QSpinBox* DownStreamCapacityEdit[kArterialDirectionCount] = {};
  QGroupBox* ShowQueue[kArterialDirectionCount] = {};
  QRadioButton* QueueButton[kArterialDirectionCount][4] = {};
  QRadioButton* ShowSatFlowIdeal = nullptr;
  QRadioButton* ShowSatFlowActual = nullptr;
  TLanesPaintBox* LanesPaintBox = nullptr;
  // Volumes page
  QSpinBox* VolumeEdit[kDirectionCount][kLaneGroupCount] = {};
  QToolButton* VolumeArrowBtn[kDirectionCount][kLaneGroupCount] = {};
  QPushButton* LoadVolumesBtn = nullptr;
  QPushButton* SaveVolumesBtn = nullptr;
  // Link colour page, per band direction
  QGroupBox* ColorLinkBox[kArterialDirectionCount] = {};
  QComboBox* LinkColorBox[kArterialDirectionCount] = {};
  QPushButton* LinkColorTripLogBtn[kArterialDirectionCount] = {};  // "..."
  // Buttons
  QAction* GetNextIntersectAction[kArterialDirectionCount] = {};
  QPushButton* NextIntersectionBtn = nullptr;
  QPushButton* PrevIntersectionBtn = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* ApplyBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

  // Pages of the editor.
  static constexpr int kNamePage = 0;
  static constexpr int kTimingsPage = 1;
  static constexpr int kBandsPage = 2;
  static constexpr int kLanesPage = 3;
  static constexpr int kVolumesPage = 4;
  static constexpr int kLinkColorPage = 5;

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildNamePage();
  void buildTimingsPage();
  void buildBandsPage();
  void buildLanesPage();
  void buildVolumesPage();
  void buildLinkColorPage();
  void LoadLanesControls();
  void SaveLanesControls();
  void UpdateEffectiveSatFlows();
  bool volumesOrientation(ArtOrientationIndex& forward);
  void SetDiagram(TDiagramRoute* ArtFrame);
  void LoadIntersection(IntersectionLink* Intersect);
  void FillAdjustedCycleItems();
  void OrientationOfRightChange();
  void LocalOneWayDesignationChange();
  void AdjustedCycleChange();
  void NameOfIntChange();
  void UpdateTravelTimeLabels();
  void SpeedCategoryChange();
  void LoadBandControls();
  void SaveBandControls();
  void LoadSplits(const TPseudoStaticIntersectRecord& copy);
  void LoadPhaseTable();
  void UpdatePhaseEnabling();
  bool approachTimed(DirectionIndex d) const;
  // The link-colour buttons follow their speed button and colour group box.
  void UpdateLinkColorButtons();
  template <class F>
  void EditWorkingCopy(F&& change);
  bool askMovingPhases(bool& wholeRecords);
  bool validate(bool exiting);
  void focusFinding(const TValidationOutcome& outcome);
  void applyChanges();
  void finish();
  void MirrorForLeftHandDrive();

  bool DoEnablingOnly = false;
  bool SynchingPhaseSeqLock = false;
  bool LeftPhaseGuard[kDirectionCount] = {};
  // What the split and band edits showed when loaded: only an edit the user
  // changed writes its value back (a shown value is rounded).
  double shownSplit_[kDirectionCount][kMovementCount] = {};
  double shownPhaseTable_[kPhaseTableSize] = {};
  double shownOffset_ = 0;
  double shownBandOffset_[kArterialDirectionCount][kBandSourceCount] = {};
  double shownBandWidth_[kArterialDirectionCount][kBandSourceCount] = {};
  double shownSpeed_[kDirectionCount] = {};
  // A number box refused a value outside its range while it was read; the
  // box (TRangeSpinBox) says so here.
  friend class TRangeSpinBox;
  QDoubleSpinBox* rangeBox(const QString& what, QWidget* parent);
  bool rangeRefused_ = false;
  QWidget* refusedBox_ = nullptr;
  int SelSpeedCategory = 0;
  // What the loaded trip logs can give: the speed of the link to the
  // neighbour in a band direction, and that of the link from the upstream
  // neighbour (the offset's).
  bool tripSpeed_[kArterialDirectionCount] = {};
  bool tripUpstreamSpeed_[kArterialDirectionCount] = {};
  bool finished_ = false;
  // Set by every apply; an OK that finds the intersection as the controls
  // would write it then applies (and records) nothing more.
  bool applied_ = false;
  bool controlsHoldChanges();
  bool registered_ = false;
};

// The editor while it is open, else nullptr.
TEditIntersectionDlg* EditIntersectionDlg();

// Opens the editor on an intersection of a diagram, modally, owned by owner;
// the diagram window's and the network view's double click come here.
void ShowIntersectionEditor(TDiagramRoute& route, IntersectionLink& node, QWidget* owner = nullptr);
