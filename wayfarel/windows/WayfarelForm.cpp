#include "wayfarel/windows/WayfarelForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

#include "diagram/Scales.h"
#include "gps/GPSComPort.h"
#include "gps/GPSDisplays.h"
#include "gps/GPSParameters.h"
#include "platform/AtomicFile.h"
#include "platform/GpsGeodesy.h"
#include "platform/Help.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "wayfarel/WayfarelRules.h"

namespace {

constexpr int kWayfarelHelpContext = 0;
constexpr int kDiagnosticsPage = 5;
constexpr int kPortCount = 32;
const int kBaudRates[] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                          19200, 38400, 56000, 57600, 115200, 128000, 256000};

// A square picture centred in the box: the heading and the sky plot.
class PaintBox : public QWidget {
 public:
  PaintBox(const char* name, QWidget* parent) : QWidget(parent) {
    setObjectName(QString::fromLatin1(name));
    setMinimumSize(120, 120);
  }

 protected:
  virtual void paintSquare(QPainter& p, const QRectF& square) = 0;
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const double side = std::min(width(), height()) - 1;
    paintSquare(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side));
  }
};

// The heading arrow of the form's current course.
class HeadingBox : public PaintBox {
 public:
  HeadingBox(const double& course, QWidget* parent) : PaintBox("HeadingPaintBox", parent), course_(course) {}

 protected:
  void paintSquare(QPainter& p, const QRectF& square) override { PaintHeading(p, square, course_); }

 private:
  const double& course_;
};

// The satellites the connected receiver sees.
class SkyBox : public PaintBox {
 public:
  SkyBox(TGSPModule& module, QWidget* parent) : PaintBox("SatellitePaintBox", parent), module_(module) {}

 protected:
  void paintSquare(QPainter& p, const QRectF& square) override {
    if (module_.Connected()) PaintSkyPlot(p, square, module_.Receiver(), true);
  }

 private:
  TGSPModule& module_;
};

template <class T>
T* named(T* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Selects the item whose number is value; a value not in the list leaves
// the selection as it was.
void selectNumber(QComboBox* box, int value) {
  const int i = box->findData(value);
  if (i >= 0) box->setCurrentIndex(i);
}

int selectedNumber(const QComboBox* box, int fallback) {
  return box->currentIndex() >= 0 ? box->currentData().toInt() : fallback;
}

QIcon toggleIcon(int image) {
  return QIcon(image == 11 ? QStringLiteral(":/wayfarel/gps-stop.svg") : QStringLiteral(":/wayfarel/gps-start.svg"));
}

// Keys that mark a spot: printable text and Enter. Navigation, modifiers and
// shortcuts such as Ctrl+C keep their usual meaning.
bool marksSpot(const QKeyEvent* key) {
  if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) return true;
  const QString text = key->text();
  return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

TWayfarelForm::TWayfarelForm(TGSPModule& module, QWidget* parent) : QWidget(parent), module_(module) {
  setObjectName(QStringLiteral("WayfarelForm"));
  setWindowTitle(QStringLiteral("Collect GPS Coordinates"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  PageControl = named(new QTabWidget(this), "PageControl");
  PageControl->addTab(buildCoordinatesPage(), QStringLiteral("Coordinates File"));
  PageControl->addTab(buildPositionPage(), QStringLiteral("Position"));
  PageControl->addTab(buildSatellitesPage(), QStringLiteral("Satellites"));
  PageControl->addTab(buildOptionsPage(), QStringLiteral("Options"));
  PageControl->addTab(buildSetupPage(), QStringLiteral("Setup"));
  PageControl->addTab(buildDiagnosticsPage(), QStringLiteral("Diagnostics"));
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == kDiagnosticsPage) UpdateGPSRawData();
  });

  ConnectBtn = named(new QToolButton(this), "ConnectBtn");
  ConnectBtn->setDefaultAction(module_.ToggleGPSConnection);
  ConnectBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  RecordPointBtn = named(new QToolButton(this), "RecordPointBtn");
  RecordPointBtn->setDefaultAction(module_.EditAddMeasurement);
  RecordPointBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
  RecordPointBtn->installEventFilter(this);
  HelpBtn = named(new QPushButton(QStringLiteral("&Help"), this), "HelpBtn");
  connect(HelpBtn, &QPushButton::clicked, this, [] { ShowHelpContext(kWayfarelHelpContext); });
  addAction(module_.EditAddMeasurement);  // Insert works on every page

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ConnectBtn);
  buttons->addStretch();
  buttons->addWidget(RecordPointBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PageControl);
  layout->addLayout(buttons);

  PageControl->setCurrentIndex(0);
  module_.SetWindow(nullptr);
  module_.GetGPSConnection(false);
  WriteDataToDlg();
  module_.SetWindow(this);
  module_.UpdateGPSStatus();
  module_.UpdateGPSToggleAction();
  resize(560, 420);
}

TWayfarelForm::~TWayfarelForm() {
  if (module_.Window() == this) module_.SetWindow(nullptr);
}

QWidget* TWayfarelForm::buildCoordinatesPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* label = new QLabel(QStringLiteral("Save (or Append) GPS Coordinates to File:"), page);
  CoordFileName = named(new QLineEdit(page), "CoordFileName");
  CoordFileName->setMaxLength(260);
  label->setBuddy(CoordFileName);
  BrowseFileBtn = named(new QToolButton(page), "BrowseFileBtn");
  BrowseFileBtn->setText(QStringLiteral("..."));
  CoordinatesFileLines = named(new QPlainTextEdit(page), "CoordinatesFileLines");
  CoordinatesFileLines->setReadOnly(true);
  CoordinatesFileLines->installEventFilter(this);
  auto* row = new QHBoxLayout;
  row->addWidget(CoordFileName);
  row->addWidget(BrowseFileBtn);
  layout->addWidget(label);
  layout->addLayout(row);
  layout->addWidget(CoordinatesFileLines);
  connect(CoordFileName, &QLineEdit::textEdited, this, [this] { nameEdited_ = true; });
  connect(CoordFileName, &QLineEdit::editingFinished, this, [this] { CoordFileNameExit(); });
  connect(BrowseFileBtn, &QToolButton::clicked, this, [this] { BrowseFileBtnClick(); });
  return page;
}

QWidget* TWayfarelForm::buildPositionPage() {
  auto* page = new QWidget;
  auto* form = new QFormLayout;
  GPSStatus = named(new QLabel(page), "GPSStatus");
  Latitude = named(new QLabel(page), "Latitude");
  Longitude = named(new QLabel(page), "Longitude");
  Altitude = named(new QLabel(page), "Altitude");
  Speed = named(new QLabel(page), "Speed");
  HorizontalErrorLabel = named(new QLabel(QStringLiteral("Accuracy:"), page), "HorizontalErrorLabel");
  HorizontalError = named(new QLabel(page), "HorizontalError");
  form->addRow(QStringLiteral("Status:"), GPSStatus);
  form->addRow(QStringLiteral("Latitude:"), Latitude);
  form->addRow(QStringLiteral("Longitude:"), Longitude);
  form->addRow(QStringLiteral("Altitude:"), Altitude);
  form->addRow(QStringLiteral("Speed:"), Speed);
  form->addRow(HorizontalErrorLabel, HorizontalError);
  HorizontalErrorLabel->hide();
  HorizontalError->hide();
  HeadingPaintBox = new HeadingBox(CurrentCourse, page);
  auto* layout = new QHBoxLayout(page);
  layout->addLayout(form, 1);
  layout->addWidget(HeadingPaintBox);
  return page;
}

QWidget* TWayfarelForm::buildSatellitesPage() {
  auto* page = new QWidget;
  SatellitePaintBox = new SkyBox(module_, page);
  ChannelSummary = named(new QPlainTextEdit(page), "ChannelSummary");
  ChannelSummary->setReadOnly(true);
  ChannelSummary->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  NoSatellitesLabelPanel =
      named(new QLabel(QStringLiteral("Satellite information is not available in the Garmin Proprietary mode."), page),
            "NoSatellitesLabelPanel");
  NoSatellitesLabelPanel->setWordWrap(true);
  NoSatellitesLabelPanel->hide();
  auto* row = new QHBoxLayout;
  row->addWidget(SatellitePaintBox, 1);
  row->addWidget(ChannelSummary, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(NoSatellitesLabelPanel);
  layout->addLayout(row);
  return page;
}

QWidget* TWayfarelForm::buildOptionsPage() {
  auto* page = new QWidget;
  EnableVoiceRecognition =
      named(new QCheckBox(QStringLiteral("&Use voice command recognition"), page), "EnableVoiceRecognition");
  MicLevel = named(new QProgressBar(page), "MicLevel");
  MicLevel->setRange(0, 100);
  MicLevel->setTextVisible(false);
  AcknowledgeVoiceCommands =
      named(new QGroupBox(QStringLiteral("Acknowledge recognized commands"), page), "AcknowledgeVoiceCommands");
  AcknowledgeButtons = new QButtonGroup(this);
  auto* ackLayout = new QVBoxLayout(AcknowledgeVoiceCommands);
  const QString captions[] = {QStringLiteral("&Silently"), QStringLiteral("&With a Tone"),
                              QStringLiteral("By &Repeating the Command")};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(captions[i], AcknowledgeVoiceCommands);
    AcknowledgeButtons->addButton(b, i);
    ackLayout->addWidget(b);
  }
  auto* sounds = new QGroupBox(QStringLiteral("Make sounds when"), page);
  MakeSoundsForTrackingStatus =
      named(new QCheckBox(QStringLiteral("&Tracking starts"), sounds), "MakeSoundsForTrackingStatus");
  MakeCoordinateRecordedSounds = named(new QCheckBox(QStringLiteral("A&n intersection coordinate is recorded"), sounds),
                                       "MakeCoordinateRecordedSounds");
  auto* soundLayout = new QVBoxLayout(sounds);
  soundLayout->addWidget(MakeSoundsForTrackingStatus);
  soundLayout->addWidget(MakeCoordinateRecordedSounds);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(EnableVoiceRecognition);
  layout->addWidget(MicLevel);
  layout->addWidget(AcknowledgeVoiceCommands);
  layout->addWidget(sounds);
  layout->addStretch();
  connect(EnableVoiceRecognition, &QCheckBox::clicked, this, [this](bool on) {
    module_.VoiceCommandsOn = on;
    module_.EnableVoiceControl();
    // The module turns voice commands back off when they cannot start.
    EnableVoiceRecognition->setChecked(module_.VoiceCommandsOn);
  });
  connect(AcknowledgeButtons, &QButtonGroup::idClicked, this, [this](int id) { module_.AcknowledgeMode = id; });
  return page;
}

QWidget* TWayfarelForm::buildSetupPage() {
  auto* page = new QWidget;
  GPSReceiverType = named(new QComboBox(page), "GPSReceiverType");
  GPSReceiverType->addItems({QStringLiteral("NMEA 0183 Standard Compatible"), QStringLiteral("DeLorme Earthmate"),
                             QStringLiteral("Garmin in Proprietary Mode")});
  GPSPort = named(new QComboBox(page), "GPSPort");
  GPSPort->setEditable(true);
  GPSPort->setInsertPolicy(QComboBox::NoInsert);
  GPSPort->completer()->setCaseSensitivity(Qt::CaseSensitive);
  // COM n is the n-th serial port of this computer; its device is shown.
  // The receivers the system's list leaves out follow by path; any other
  // path may be typed.
  numberedPorts_ = TGPSComPort::AvailablePorts().mid(0, kPortCount);
  for (int n = 1; n <= kPortCount; ++n) {
    QString text = n < 10 ? QStringLiteral("COM %1").arg(n) : QStringLiteral("COM%1").arg(n);
    if (n <= numberedPorts_.size()) text += QStringLiteral("  ") + numberedPorts_.at(n - 1);
    GPSPort->addItem(text, n);
  }
  for (const QString& path : serialPorts().OtherDevices())
    if (!numberedPorts_.contains(path)) GPSPort->addItem(path, path);
  GPSBaudRate = named(new QComboBox(page), "GPSBaudRate");
  for (int b : kBaudRates) GPSBaudRate->addItem(QString::number(b), b);
  GPSDataBits = named(new QComboBox(page), "GPSDataBits");
  for (int b : {5, 6, 7, 8}) GPSDataBits->addItem(QString::number(b), b);
  GPSStopBits = named(new QComboBox(page), "GPSStopBits");
  for (int b : {1, 2}) GPSStopBits->addItem(QString::number(b), b);
  GPSParity = named(new QComboBox(page), "GPSParity");
  GPSParity->addItems({QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"),
                       QStringLiteral("Space")});
  GPSSoftwareFlow = named(new QComboBox(page), "GPSSoftwareFlow");
  GPSSoftwareFlow->addItems(
      {QStringLiteral("None"), QStringLiteral("Receive"), QStringLiteral("Transmit"), QStringLiteral("Both")});
  HardwareFlow = named(new QGroupBox(QStringLiteral("&Hardware Flow Control"), page), "HardwareFlow");
  UseDTR = named(new QCheckBox(QStringLiteral("Use DTR"), HardwareFlow), "UseDTR");
  UseRTS = named(new QCheckBox(QStringLiteral("Use RTS"), HardwareFlow), "UseRTS");
  RequireDSR = named(new QCheckBox(QStringLiteral("Require DSR"), HardwareFlow), "RequireDSR");
  RequireCTS = named(new QCheckBox(QStringLiteral("Require CTS"), HardwareFlow), "RequireCTS");
  auto* hw = new QGridLayout(HardwareFlow);
  hw->addWidget(UseDTR, 0, 0);
  hw->addWidget(UseRTS, 0, 1);
  hw->addWidget(RequireDSR, 1, 0);
  hw->addWidget(RequireCTS, 1, 1);
  GPSDTROn = named(new QCheckBox(QStringLiteral("&Turn DTR On"), page), "GPSDTROn");

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Receiver &type:"), GPSReceiverType);
  form->addRow(QStringLiteral("&Port:"), GPSPort);
  auto add = [&](const QString& caption, QWidget* w) {
    auto* label = new QLabel(caption, page);
    label->setBuddy(w);
    form->addRow(label, w);
    serialControls_ << label << w;
  };
  add(QStringLiteral("&Baud rate:"), GPSBaudRate);
  add(QStringLiteral("&Data bits:"), GPSDataBits);
  add(QStringLiteral("&Stop bits:"), GPSStopBits);
  add(QStringLiteral("P&arity:"), GPSParity);
  add(QStringLiteral("So&ftware flow:"), GPSSoftwareFlow);
  serialControls_ << HardwareFlow << GPSDTROn;
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(form);
  layout->addWidget(HardwareFlow);
  layout->addWidget(GPSDTROn);
  layout->addStretch();
  connect(GPSReceiverType, &QComboBox::activated, this, [this] { GPSReceiverTypeChange(); });
  return page;
}

QWidget* TWayfarelForm::buildDiagnosticsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("Raw Data on Connected Serial Port:"), page));
  RawDataMemo = named(new QPlainTextEdit(page), "RawDataMemo");
  RawDataMemo->setReadOnly(true);
  RawDataMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  RawDataMemo->installEventFilter(this);
  layout->addWidget(RawDataMemo);
  return page;
}

// ---- the record and the controls

void TWayfarelForm::ReadDataFromDlg() {
  TGPSConnectionRecord& r = GPSConnection();
  const int type = GPSReceiverType->currentIndex();
  r.GPSReceiverType = type < 0 ? 255 : uint8_t(type);
  const TPortChoice port = chosenPort();
  GPSDevicePath() = port.DevicePath;
  // A path leaves the COM number as it was, for readers that know only that.
  if (port.DevicePath.isEmpty()) r.PortNumber = port.ComNumber;
  r.BaudRate = selectedNumber(GPSBaudRate, 4800);
  r.DataBits = uint16_t(selectedNumber(GPSDataBits, 8));
  r.StopBits = uint16_t(selectedNumber(GPSStopBits, 1));
  r.Parity = uint8_t(std::max(0, GPSParity->currentIndex()));
  r.SwFlowControl = uint8_t(std::max(0, GPSSoftwareFlow->currentIndex()));
  r.HwFlowControl = uint8_t((UseDTR->isChecked() ? 1 : 0) | (UseRTS->isChecked() ? 2 : 0) |
                            (RequireDSR->isChecked() ? 4 : 0) | (RequireCTS->isChecked() ? 8 : 0));
  r.DTROn = GPSDTROn->isChecked() ? 1 : 0;
  auto bit = [&r](uint8_t mask, bool on) { r.MakeSounds = on ? (r.MakeSounds | mask) : (r.MakeSounds & ~mask); };
  bit(MS_TrackingStartedOrInterrupted, MakeSoundsForTrackingStatus->isChecked());
  bit(MS_IntersectionPosition, MakeCoordinateRecordedSounds->isChecked());
  module_.VoiceCommandsOn = EnableVoiceRecognition->isChecked();
  module_.AcknowledgeMode = std::max(0, AcknowledgeButtons->checkedId());
}

void TWayfarelForm::WriteDataToDlg() {
  const TGPSConnectionRecord& r = GPSConnection();
  GPSReceiverType->setCurrentIndex(r.GPSReceiverType < kWayfarelReceiverTypes ? r.GPSReceiverType : -1);
  showPort(r.PortNumber, GPSDevicePath());
  selectNumber(GPSBaudRate, r.BaudRate);
  selectNumber(GPSDataBits, r.DataBits);
  selectNumber(GPSStopBits, r.StopBits);
  if (r.Parity < GPSParity->count()) GPSParity->setCurrentIndex(r.Parity);
  if (r.SwFlowControl < GPSSoftwareFlow->count()) GPSSoftwareFlow->setCurrentIndex(r.SwFlowControl);
  UseDTR->setChecked(r.HwFlowControl & 1);
  UseRTS->setChecked(r.HwFlowControl & 2);
  RequireDSR->setChecked(r.HwFlowControl & 4);
  RequireCTS->setChecked(r.HwFlowControl & 8);
  GPSDTROn->setChecked(r.DTROn != 0);
  MakeSoundsForTrackingStatus->setChecked(r.MakeSounds & MS_TrackingStartedOrInterrupted);
  MakeCoordinateRecordedSounds->setChecked(r.MakeSounds & MS_IntersectionPosition);
  EnableVoiceRecognition->setChecked(module_.VoiceCommandsOn);
  if (QAbstractButton* b = AcknowledgeButtons->button(module_.AcknowledgeMode)) b->setChecked(true);
  NoSatellitesLabelPanel->setVisible(r.GPSReceiverType == GT_GarminProprietary);
  const bool serial = r.GPSReceiverType != GT_Earthmate;
  for (QWidget* w : serialControls_) w->setEnabled(serial);
}

void TWayfarelForm::GPSReceiverTypeChange() {
  ReadDataFromDlg();
  ApplyReceiverTypeDefaults(GPSConnection());
  WriteDataToDlg();
}

void TWayfarelForm::SelectPort(int comNumber) {
  if (comNumber >= 1 && comNumber <= kPortCount) GPSPort->setCurrentIndex(comNumber - 1);
}

TPortChoice TWayfarelForm::chosenPort() const {
  const QString text = GPSPort->currentText();
  const int item = GPSPort->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (item < 0) return PortChoiceFromText(text, numberedPorts_);
  TPortChoice choice;
  const QVariant data = GPSPort->itemData(item);
  if (data.typeId() == QMetaType::Int)
    choice.ComNumber = uint16_t(data.toInt());
  else
    choice.DevicePath = data.toString();
  return choice;
}

void TWayfarelForm::showPort(int comNumber, const QString& devicePath) {
  if (devicePath.isEmpty()) {
    // A number the list does not hold leaves the selection as it is.
    if (comNumber >= 1 && comNumber <= kPortCount) GPSPort->setCurrentIndex(comNumber - 1);
    return;
  }
  int item = GPSPort->findData(devicePath);
  if (item < 0) {
    GPSPort->addItem(devicePath, devicePath);
    item = GPSPort->count() - 1;
  }
  GPSPort->setCurrentIndex(item);
}

void TWayfarelForm::ClearSatellites() {
  ChannelSummary->clear();
  SatellitePaintBox->update();
}

void TWayfarelForm::ShowStatus(const QString& text) { GPSStatus->setText(text); }

bool TWayfarelForm::TrackingSoundsChecked() const { return MakeSoundsForTrackingStatus->isChecked(); }

void TWayfarelForm::ToggleActionChanged() {
  module_.ToggleGPSConnection->setIcon(toggleIcon(module_.ToggleGPSConnection->data().toInt()));
}

void TWayfarelForm::UpdateMicrophoneLevel(int level) { MicLevel->setValue(std::clamp(level, 0, 100)); }

// ---- live data

void TWayfarelForm::UpdateGPSPosition() {
  TGPSReceiver* g = module_.Receiver();
  if (!g) return;
  module_.UpdateGPSStatus();
  TGPSConnectionRecord& r = GPSConnection();
  r.MakeSounds = MakeCoordinateRecordedSounds->isChecked() ? (r.MakeSounds | MS_IntersectionPosition)
                                                           : (r.MakeSounds & ~MS_IntersectionPosition);
  double latitude = 0, longitude = 0, altitude = 0;
  if (!g->GetCurrentPosition(latitude, longitude, altitude)) return;
  QString latText, lonText;
  GpsGeodesy::GetPositionStr(latitude, longitude, latText, lonText);
  Latitude->setText(latText);
  Longitude->setText(lonText);
  QString text;
  GetDistanceString(0, text, altitude / 0.3048);
  Altitude->setText(text);
  double speed = 0, course = 0;
  if (g->GetCurrentSpeed(speed, course)) {
    if (speed > 0.3) CurrentCourse = course;
    Speed->setText(SpeedText(speed));
  }
  double horizontal = 0, vertical = 0, spherical = 0;
  const bool errors = g->GetEstimatedPositionErrors(horizontal, vertical, spherical);
  if (errors) {
    GetDistanceString(0, text, horizontal / 0.3048);
    HorizontalError->setText(text);
  }
  HorizontalError->setVisible(errors);
  HorizontalErrorLabel->setVisible(errors);
  HeadingPaintBox->update();
}

void TWayfarelForm::UpdateChannelSummary() {
  TGPSReceiver* g = module_.Receiver();
  ChannelSummary->setPlainText(g ? ChannelSummaryLines(*g).join(u'\n') : QString());
  ChannelSummary->moveCursor(QTextCursor::Start);
  if (ChannelSummary->hasFocus()) ChannelSummary->clearFocus();
  SatellitePaintBox->update();
}

void TWayfarelForm::UpdateGPSRawData() {
  if (PageControl->currentIndex() != kDiagnosticsPage) return;
  TGPSReceiver* g = module_.Receiver();
  RawDataMemo->setPlainText(g ? g->GetRawDataStrings().join(u'\n') : QString());
}

// ---- the coordinates file

bool TWayfarelForm::writeCoordinates(const QString& fileName, const QStringList& lines) {
  QString text;
  for (const QString& line : lines) text += line + QLatin1Char('\n');
  QString why;
  if (WriteFileAtomically(fileName, text.toUtf8(), &why)) return true;
  MessageDlg(QStringLiteral("Cannot write the coordinates file\n\t%1\n%2\nThe spots are kept and written with the next "
                            "one.")
                 .arg(QDir::toNativeSeparators(fileName), why),
             mtError, btn(mbOK), 0);
  return false;
}

void TWayfarelForm::AddPoint(double latitude, double longitude) {
  const QString line = CoordinateLine(latitude, longitude);
  CoordinatesFileLines->appendPlainText(line);
  unsaved_ << line;
  if (mergedFile_.isEmpty()) return;
  if (writeCoordinates(mergedFile_, CoordinatesFileLines->toPlainText().split(u'\n', Qt::SkipEmptyParts)))
    unsaved_.clear();
}

// The named file's lines followed by the spots not yet written anywhere: a
// spot already in the previous file is not copied into the next one, and
// returning to a file does not repeat its lines.
void TWayfarelForm::CoordFileNameExit() {
  if (!nameEdited_) return;
  nameEdited_ = false;
  const QString name = CoordFileName->text().trimmed();
  if (name.isEmpty()) {
    mergedFile_.clear();
    return;
  }
  QStringList lines;
  QFile existing(name);
  if (existing.exists()) {
    if (!existing.open(QIODevice::ReadOnly | QIODevice::Text)) {
      MessageDlg(QStringLiteral("Cannot read the coordinates file\n\t%1\n%2")
                     .arg(QDir::toNativeSeparators(name), existing.errorString()),
                 mtError, btn(mbOK), 0);
      mergedFile_.clear();
      return;
    }
    for (const QString& line : QString::fromUtf8(existing.readAll()).split(u'\n'))
      if (!line.trimmed().isEmpty()) lines << line.trimmed();
  }
  lines << unsaved_;
  if (!unsaved_.isEmpty()) {
    if (!writeCoordinates(name, lines)) {
      mergedFile_.clear();
      return;
    }
    unsaved_.clear();
  }
  mergedFile_ = name;
  CoordinatesFileLines->setPlainText(lines.join(u'\n'));
}

void TWayfarelForm::BrowseFileBtnClick() {
  QFileDialog dialog(this, QStringLiteral("Save GPS Coordinates in File"), CoordFileName->text(),
                     QStringLiteral("Coordinates File (*.Txt);;All Files (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(QStringLiteral("Txt"));
  const QString chosen = ExecFileDialog(dialog);
  if (chosen.isEmpty()) return;
  CoordFileName->setText(chosen);
  nameEdited_ = true;
  CoordFileNameExit();
}

// ---- keys and closing

bool TWayfarelForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if (watched == RecordPointBtn) {
    if (key->key() == Qt::Key_Space || !marksSpot(key)) return false;  // Space presses the button itself
    module_.EditAddMeasurement->trigger();
    return true;
  }
  if (watched == CoordinatesFileLines || watched == RawDataMemo) {
    if (!module_.Connected() || !marksSpot(key)) return false;
    module_.EditAddMeasurement->trigger();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TWayfarelForm::closeEvent(QCloseEvent* event) {
  CoordFileNameExit();
  module_.SaveGPSConnection(true);
  event->accept();
}
