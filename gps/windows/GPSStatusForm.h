#pragma once
// The GPS view: the one dockable window through which the user chooses and
// configures the receiver, starts and stops tracking and trip logging,
// watches the live position, heading, satellites and raw data, sets the
// marking, sound, recording and auto-save options and synchronises the
// signal clocks. At most one exists; the class routines of GPSSession work
// with or without it.
#include <QDockWidget>
#include <QWidget>
#include <functional>

#include "documents/ViewInterfaces.h"
#include "gps/GPSSession.h"
#include "platform/DateTime.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;

// The help topic of the view itself (F1 and the commands that show it).
inline constexpr int kGPSViewHelpContext = 196;

// A square paint box in the view: the heading arrow of the view's current
// course, or the sky plot of the receiver's satellites.
class GPSPaintBox : public QWidget {
 public:
  enum Drawing { Heading, Sky };
  GPSPaintBox(Drawing drawing, const double* course, QWidget* parent = nullptr)
      : QWidget(parent), drawing_(drawing), course_(course) {}

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Drawing drawing_;
  const double* course_;
};

class TGPSStatusForm : public QDockWidget, public IGPSView, public ITimingPlanSelector {
  Q_OBJECT
 public:
  // The one instance while open.
  static TGPSStatusForm* Instance;
  // Shows the window (created when absent); returns it.
  static TGPSStatusForm* ShowGPSDlg(bool PromptlyVisible, QWidget* owner);

  explicit TGPSStatusForm(QWidget* parent = nullptr);
  ~TGPSStatusForm() override;

  // IGPSView
  void ReadDataFromDlg() override;
  void UpdateGPSPosition() override;
  void UpdateChannelSummary() override;
  void UpdateGPSRawData() override;
  void ShowStatusText(const QString& Text) override;
  void SynchronizeTripLogLoggingActions(const QString& Caption, bool Enabled, bool Logging) override;
  void SetGPSToggleCaption(const QString& Caption, bool Connected) override;
  void SelectPortNumber(int PortNumber) override;
  void ShowDisconnected() override;
  void TakeSoundControls(SoundControls Which) override;

  // ITimingPlanSelector
  bool CanChangeTimingPlan() override { return true; }
  void BeforeTimingPlanChange() override { GetNetworkGPSParameters(false); }
  void AfterTimingPlanChange() override;

  void WriteDataToDlg();
  // The Clocks page.
  void UpdateArteries(bool AndNetworkGPS);
  void GetNetworkGPSParameters(bool CreateUndo);
  void UpdateCycleStartTimeListBox();
  // "Synchronize &Now" (also the speech command); works without the window.
  static void SynchronizeClocksNow();
  // The "Mic Level:" bar (0 to 100) when the window exists.
  static void UpdateMicrophoneLevel(int AudioLevel);
  // The voice check box follows the Desktop record's switch (after the tool
  // bar's toggle, or when listening could not start) without applying it again.
  static void UpdateVoiceRecognition();

  // What the tracking and logging commands run; the main window's commands
  // share them.
  static void ToggleGPSTracking();
  static void ToggleTripLogging();

  double CurrentCourse = 0;
  TDateTime DisplayedSynchDateTime = 0;
  bool SuspendSideEffects = false;

  // Controls, named as the window names them (tests reach them).
  QTabWidget* PageControl = nullptr;
  QTabWidget* OptionsPageControl = nullptr;
  QLabel* StatusLabel = nullptr;
  QLabel* LatitudeValue = nullptr;
  QLabel* LongitudeValue = nullptr;
  QLabel* HeightValue = nullptr;
  QLabel* SpeedValue = nullptr;
  QLabel* AccuracyLabel = nullptr;
  QLabel* AccuracyValue = nullptr;
  QLabel* DateTimeLabel = nullptr;
  GPSPaintBox* HeadingBox = nullptr;
  QPushButton* ConnectButton = nullptr;
  QPushButton* StartLoggingButton = nullptr;
  QPlainTextEdit* ChannelSummary = nullptr;
  GPSPaintBox* SkyPlot = nullptr;
  QLabel* GarminSatellitePanel = nullptr;
  QPlainTextEdit* RawDataMemo = nullptr;
  QTreeWidget* TripList = nullptr;
  QPushButton* DownloadTripsButton = nullptr;
  // Setup
  QComboBox* GPSReceiverType = nullptr;
  QComboBox* SerialPort = nullptr;
  QComboBox* BaudRate = nullptr;
  QComboBox* DataBits = nullptr;
  QComboBox* StopBits = nullptr;
  QComboBox* Parity = nullptr;
  QGroupBox* HardwareFlow = nullptr;
  QCheckBox* UseDTR = nullptr;
  QCheckBox* UseRTS = nullptr;
  QCheckBox* RequireDSR = nullptr;
  QCheckBox* RequireCTS = nullptr;
  QComboBox* SoftwareFlow = nullptr;
  QCheckBox* TurnDTROn = nullptr;
  // Options: GPS Tracking
  QCheckBox* MarkAllPositions = nullptr;
  QCheckBox* MarkAllTimes = nullptr;
  QCheckBox* ShowGPSOffsetText = nullptr;
  QComboBox* MarkerList = nullptr;
  QSpinBox* PenWidth = nullptr;
  QPushButton* PenColorBox = nullptr;
  QComboBox* PenStyleList = nullptr;
  QSpinBox* MarkerBallSize = nullptr;
  QComboBox* ScrollDiagram = nullptr;
  QComboBox* ScrollNetworkView = nullptr;
  QSpinBox* Interruption = nullptr;
  // Options: Trip Log Recording
  QCheckBox* SuspendPowerSaving = nullptr;
  QLineEdit* TripLogNamePatternEdit = nullptr;
  // Options: Sounds
  QCheckBox* MakeSoundsForBandExclusion = nullptr;
  QDoubleSpinBox* BandSeconds = nullptr;
  QCheckBox* MakeSoundsForTrackingStatus = nullptr;
  QCheckBox* MakeSoundsForTripLogPoint = nullptr;
  QCheckBox* MakeSoundsForIntersectionPosition = nullptr;
  QCheckBox* MakeSoundsForCrossing = nullptr;
  QCheckBox* JustFirstCrossing = nullptr;
  QCheckBox* GapSinceValidGPSReport = nullptr;
  QSpinBox* GapSeconds = nullptr;
  QLabel* GapSecondsLabel = nullptr;
  // Options: Voice Commands
  QGroupBox* VoiceRecognition = nullptr;
  QGroupBox* AcknowledgeCommands = nullptr;
  QButtonGroup* AcknowledgeButtons = nullptr;  // ids: the acknowledgement modes
  QProgressBar* MicLevel = nullptr;
  // Options: Auto Save
  QGroupBox* AutoSaveDgmWhenRecording = nullptr;
  QSpinBox* AutoSaveDgmFrequency = nullptr;
  QGroupBox* AutoSaveTripLogWhenRecording = nullptr;
  QSpinBox* AutoSaveTripLogFrequency = nullptr;
  // Clocks
  QComboBox* SynchArtery = nullptr;
  QComboBox* SynchDirection = nullptr;
  QComboBox* SynchIntersection = nullptr;
  QComboBox* SynchMovement = nullptr;
  QComboBox* SynchPhase = nullptr;
  QPushButton* SynchronizeNowBtn = nullptr;
  QLabel* SynchWarningPanel = nullptr;
  QDateEdit* SynchDate = nullptr;
  QTimeEdit* SynchTime = nullptr;
  QListWidget* CycleStartTimeListBox = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildPositionPage();
  QWidget* buildSatellitesPage();
  QWidget* buildClocksPage();
  QWidget* buildTripLogsPage();
  QWidget* buildOptionsPage();
  QWidget* buildSetupPage();
  QWidget* buildDiagnosticsPage();
  void receiverTypeChange();
  void markingChange();
  void enableSoundControls();
  void enableSetupControls();
  // The port the list shows or the user typed; the list showing a port.
  TPortChoice chosenPort() const;
  void showPort(int ComNumber, const QString& DevicePath);
  void synchArteryChange();
  void synchDateTimeChange();
  void showLocalSynchTime(TDateTime utc);
  uint32_t penColor_ = 0x008000;
  // The stored receiver type and sensor index while the type list has no
  // item for them (a sensor absent on this computer): kept, not replaced.
  int keptReceiverType_ = -1;
  int keptSensorIndex_ = 0;
  // The system's ports as listed (COM n is entry n - 1).
  QStringList numberedPorts_;
};
