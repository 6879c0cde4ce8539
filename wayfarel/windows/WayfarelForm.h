#pragma once
// Wayfarel's one window, "Collect GPS Coordinates": the coordinates file
// being written, the live position, the satellites, the options, the
// receiver set-up and the raw receiver data.
#include <QWidget>
#include <functional>

#include "wayfarel/GSPModule.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

class TWayfarelForm : public QWidget, public IWayfarelWindow {
  Q_OBJECT
 public:
  explicit TWayfarelForm(TGSPModule& Module, QWidget* parent = nullptr);
  ~TWayfarelForm() override;

  // IWayfarelWindow
  void ReadDataFromDlg() override;
  void SelectPort(int ComNumber) override;
  void ClearSatellites() override;
  void ShowStatus(const QString& Text) override;
  void UpdateGPSPosition() override;
  void UpdateChannelSummary() override;
  void UpdateGPSRawData() override;
  void AddPoint(double Latitude, double Longitude) override;
  bool TrackingSoundsChecked() const override;
  void ToggleActionChanged() override;
  void UpdateMicrophoneLevel(int Level) override;

  void WriteDataToDlg();
  void GPSReceiverTypeChange();
  void CoordFileNameExit();
  void BrowseFileBtnClick();

  // The last course reported while moving faster than 0.3 m/s (radians).
  double CurrentCourse = 0;

  QTabWidget* PageControl = nullptr;
  QLineEdit* CoordFileName = nullptr;
  QToolButton* BrowseFileBtn = nullptr;
  QPlainTextEdit* CoordinatesFileLines = nullptr;
  QLabel* GPSStatus = nullptr;
  QLabel* Latitude = nullptr;
  QLabel* Longitude = nullptr;
  QLabel* Altitude = nullptr;
  QLabel* Speed = nullptr;
  QLabel* HorizontalErrorLabel = nullptr;
  QLabel* HorizontalError = nullptr;
  QWidget* HeadingPaintBox = nullptr;
  QWidget* SatellitePaintBox = nullptr;
  QPlainTextEdit* ChannelSummary = nullptr;
  QLabel* NoSatellitesLabelPanel = nullptr;
  QCheckBox* EnableVoiceRecognition = nullptr;
  QProgressBar* MicLevel = nullptr;
  QGroupBox* AcknowledgeVoiceCommands = nullptr;
  QButtonGroup* AcknowledgeButtons = nullptr;
  QCheckBox* MakeSoundsForTrackingStatus = nullptr;
  QCheckBox* MakeCoordinateRecordedSounds = nullptr;
  QComboBox* GPSReceiverType = nullptr;
  QComboBox* GPSPort = nullptr;
  QComboBox* GPSBaudRate = nullptr;
  QComboBox* GPSDataBits = nullptr;
  QComboBox* GPSStopBits = nullptr;
  QComboBox* GPSParity = nullptr;
  QComboBox* GPSSoftwareFlow = nullptr;
  QGroupBox* HardwareFlow = nullptr;
  QCheckBox* UseDTR = nullptr;
  QCheckBox* UseRTS = nullptr;
  QCheckBox* RequireDSR = nullptr;
  QCheckBox* RequireCTS = nullptr;
  QCheckBox* GPSDTROn = nullptr;
  QPlainTextEdit* RawDataMemo = nullptr;
  QToolButton* ConnectBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QToolButton* RecordPointBtn = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildCoordinatesPage();
  QWidget* buildPositionPage();
  QWidget* buildSatellitesPage();
  QWidget* buildOptionsPage();
  QWidget* buildSetupPage();
  QWidget* buildDiagnosticsPage();
  bool writeCoordinates(const QString& FileName, const QStringList& Lines);
  // The port the list shows or the user typed; the list showing a port.
  TPortChoice chosenPort() const;
  void showPort(int ComNumber, const QString& DevicePath);

  TGSPModule& module_;
  QList<QWidget*> serialControls_;
  // The system's ports that have an item (COM n is entry n - 1).
  QStringList numberedPorts_;
  // The file whose lines the memo holds; spots are written only there.
  QString mergedFile_;
  // Spots marked but not yet written to any file.
  QStringList unsaved_;
  bool nameEdited_ = false;
};
