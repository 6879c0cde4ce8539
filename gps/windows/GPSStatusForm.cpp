/*
 * Builds and runs the dockable GPS window. WriteDataToDlg fills the controls from the shared
 * connection record, and ReadDataFromDlg takes them back when the window closes or the receiver
 * type changes; some controls also write their fields at once, which SuspendSideEffects holds off
 * while code fills them. Readings flow from GPSReceiver() into the labels, the sky plot and the
 * raw text. The Clocks page works on the document's current timing plan instead, and its lists
 * carry raw pointers to diagrams and nodes, so they have to be refilled when those change.
 */
#include "gps/windows/GPSStatusForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextCursor>
#include <QTimeEdit>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/LeftHandDriveForms.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "gps/ClockSynchronisation.h"
#include "gps/GPSComPort.h"
#include "gps/GPSDisplays.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/LocationSensorGPSReceiver.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"
#include "platform/GpsGeodesy.h"
#include "platform/PowerSaving.h"
#include "platform/Units.h"

namespace {

// The main page and options page shown when the window last closed.
int rememberedMainPage = 0;
int rememberedOptionsPage = 0;
// The Clocks page's date while a plan has no synchronisation time.
TDateTime defaultSynchDate = 0;

// The position in this list is stored as the record's receiver type and compared with
// GT_GarminProprietary and GT_Earthmate, so the order must not change on its own.
const char* const kReceiverTypeItems[] = {"NMEA 0183 Standard Compatible", "DeLorme Earthmate",
                                          "Garmin in Proprietary Mode"};
// Must equal the number of items above. Items from here on are this computer's location sensors:
// item 4 is sensor 1.
constexpr int kFixedReceiverTypes = 3;

// Reads the number a list shows. Quotes at either end are stripped until none is left, then the
// spaces inside them, so "9600" in quotes gives 9600. No selection, or text that is no integer,
// gives the fallback.
int integerFromDropList(QComboBox* box, int fallback) {
  if (box->currentIndex() < 0) return fallback;
  QString text = box->currentText().trimmed();
  while (text.startsWith(u'"') || text.startsWith(u'\'')) text.remove(0, 1);
  while (text.endsWith(u'"') || text.endsWith(u'\'')) text.chop(1);
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : fallback;
}

// Selects the item by its text, not its position. A value that is not listed leaves the selection
// as it was.
void setIntegerInDropList(QComboBox* box, int value) {
  for (int i = 0; i < box->count(); ++i)
    if (box->itemText(i).trimmed() == QString::number(value)) {
      box->setCurrentIndex(i);
      return;
    }
}

// Callers add this step before they touch the timing plan, so that the change belongs to it.
void pushGPSNetworkUndo() { DocumentUndoList().Add(std::make_unique<TUndoNetworkOperation>()); }

// Sets or clears the given bit and leaves the others alone: bits 5 with bit 4 off gives 1. The
// casts are needed because the operators work in int.
void setBit(uint8_t& bits, uint8_t bit, bool on) { bits = on ? uint8_t(bits | bit) : uint8_t(bits & ~bit); }

// The first item added becomes the current one, so a list made with items starts at 0 and one made
// with none starts at -1. As callers connect their slots later, this first selection reaches no
// handler.
QComboBox* gpsFormCombo(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  for (const char* item : items) box->addItem(QString::fromUtf8(item));
  return box;
}

QCheckBox* gpsFormCheck(QWidget* parent, const char* name, const QString& text) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

// The range also applies to values set by code: a stored gap of 0 seconds is shown as 2 in a box
// that starts at 2, and 2 is what a later reading of the box returns.
QSpinBox* gpsFormSpin(QWidget* parent, const char* name, int low, int high) {
  auto* box = new QSpinBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setRange(low, high);
  return box;
}

QLabel* gpsFormLabel(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

// Indexed by the SpeedUnit preference; entry 2, miles per hour, is also the one used for a value
// out of range.
const QString kSpeedUnitNames[] = {QStringLiteral("feet/sec"), QStringLiteral("yards/sec"),
                                   QStringLiteral("miles/hour"), QStringLiteral("meters/sec"),
                                   QStringLiteral("km/hour")};

}  // namespace

void GPSPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The largest centred square that fits, one pixel short so that the outline stays inside the
  // widget. In a box of 200 by 121 the side is 120 and the square starts at x 40, y 0.5.
  const double side = std::min(width(), height()) - 1;
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  // The course is read through a pointer at paint time, so whoever owns the value changes it and
  // asks for a repaint. Without a pointer the heading is drawn as 0.
  if (drawing_ == Heading)
    PaintHeading(painter, box, course_ ? *course_ : 0);
  else
    PaintSkyPlot(painter, box, GPSReceiver());
}

// Set by the constructor and cleared by the destructor. Static methods that may run while there is
// no window have to test it first.
TGPSStatusForm* TGPSStatusForm::Instance = nullptr;

// Makes the window, or brings the existing one to the front. PromptlyVisible counts for a new
// window alone; an existing one is shown in either case. The toggle actions are updated after the
// constructor has registered the form as the GPS view.
TGPSStatusForm* TGPSStatusForm::ShowGPSDlg(bool PromptlyVisible, QWidget* owner) {
  if (Instance) {
    Instance->show();
    Instance->raise();
    return Instance;
  }
  auto* form = new TGPSStatusForm(owner);
  form->setVisible(PromptlyVisible);
  UpdateGPSToggleAction();
  UpdateTripLogAction();
  return form;
}

// The order of the steps matters: the pages are built, their wording is adjusted, the device lists
// are filled, the stored settings are shown, and the form is registered as the view when all of
// that is done.
TGPSStatusForm::TGPSStatusForm(QWidget* parent) : QDockWidget(parent) {
  Instance = this;
  setObjectName(QStringLiteral("GPSReceiverView"));
  setWindowTitle(QStringLiteral("GPS View"));
  setProperty("HelpContext", kGPSViewHelpContext);  // for F1
  // A closed window is destroyed and the next opening builds a new one, which is why the last
  // pages shown are remembered outside the class.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumSize(421, 410);
  // Worked out once while the program runs; 0 stands for not yet set.
  if (defaultSynchDate == 0) defaultSynchDate = DefaultSynchDate(QDate::currentDate());

  PageControl = new QTabWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  // Each page scrolls, so the view docks beside the diagrams without taking
  // the width of its widest page.
  auto scrolled = [](QWidget* page) {
    // The scroll area takes ownership of the page, and the tab widget takes ownership of the area.
    auto* area = new QScrollArea;
    area->setWidget(page);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
  };
  PageControl->setUsesScrollButtons(true);
  // The order of the tabs counts: Diagnostics has to stay at index 6, which is tested by the slot
  // below and by UpdateGPSRawData, and the remembered main page is an index too.
  PageControl->addTab(scrolled(buildPositionPage()), QStringLiteral("Position"));
  PageControl->addTab(scrolled(buildSatellitesPage()), QStringLiteral("Satellites"));
  PageControl->addTab(scrolled(buildClocksPage()), QStringLiteral("Clocks"));
  PageControl->addTab(scrolled(buildTripLogsPage()), QStringLiteral("Trip Logs"));
  PageControl->addTab(scrolled(buildOptionsPage()), QStringLiteral("Options"));
  PageControl->addTab(scrolled(buildSetupPage()), QStringLiteral("Setup"));
  PageControl->addTab(scrolled(buildDiagnosticsPage()), QStringLiteral("Diagnostics"));
  setWidget(PageControl);
  // Before the receivers, ports and arteries are listed: those are names, not our wording.
  AdjustFormForLeftHandDriveIfNeeded(this);
  // UpdateGPSRawData skips its work while another page is in front, so the text has to be brought
  // up to date when the user turns to this one.
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == 6) UpdateGPSRawData();
  });

  // Added straight after the fixed types, so that the item index less kFixedReceiverTypes is the
  // sensor's index.
  for (const QString& name : TLocationSensorGPSReceiver::GetLocationSensorStringList()) GPSReceiverType->addItem(name);
  // The ports of this computer first (COM n is the n-th, shown by its
  // path), then the receivers the system's list leaves out (by path only),
  // then the numbers past the ports (kept for a receiver plugged in later),
  // which say that no such port exists now. Any other path may be typed.
  numberedPorts_ = TGPSComPort::AvailablePorts().mid(0, 256);
  // The item data tells the two kinds of entry apart: an int is a COM number, a string is a device
  // path. chosenPort and showPort rely on it. With two ports, items 0 and 1 carry 1 and 2.
  for (int n = 1; n <= numberedPorts_.size(); ++n) SerialPort->addItem(numberedPorts_.at(n - 1), n);
  for (const QString& path : serialPorts().OtherDevices())
    if (!numberedPorts_.contains(path)) SerialPort->addItem(path, path);
  // Continues the numbering where the ports end: with three ports, COM4 to COM256 are added here.
  for (int n = int(numberedPorts_.size()) + 1; n <= 256; ++n)
    SerialPort->addItem(QStringLiteral("COM%1 (not found)").arg(n), n);

  GetGPSConnection(false);
  // Needs the receiver and port lists filled above, because it looks up the stored sensor and port
  // among their items.
  WriteDataToDlg();
  UpdateArteries(true);
  // The clock page shows the synchronisation reference of the document read
  // (a save stores what it shows).
  connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, this, [this](DocumentChange what) {
    if (what != DocumentChange::Opened) return;
    // The lists still carry the previous document's diagrams and nodes, freed
    // by now; one of the new diagrams may sit at a freed one's address, so
    // the old selection is not looked for among them.
    SynchIntersection->clear();
    SynchArtery->clear();
    UpdateArteries(true);
  });
  // Comes after the slot for page changes is connected, so that reopening on the Diagnostics page
  // fills its text.
  PageControl->setCurrentIndex(rememberedMainPage);
  OptionsPageControl->setCurrentIndex(rememberedOptionsPage);
  // Registered late, because calls that come through the view write into controls that must exist
  // by then.
  SetGPSView(this);
  // A receiver may have been connected before the window was opened, so its present state is shown
  // without waiting for the next event.
  if (TGPSReceiver* g = GPSReceiver()) ShowStatusText(g->StatusString());
  SynchWarningPanel->setVisible(!(GPSReceiver() && GPSReceiver()->PositionIsValid()));
}

// Both are tested first, so that a form that is no longer the registered one does not clear
// another's entry. This also covers a form destroyed without closeEvent, which otherwise clears
// the view itself.
TGPSStatusForm::~TGPSStatusForm() {
  if (GPSView() == this) SetGPSView(nullptr);
  if (Instance == this) Instance = nullptr;
}

// Settings go from the controls to the record before the record is saved; the other way round, the
// last edits would be lost. The Clocks page is stored without an undo step, since closing the
// window is no edit. The view is cleared before the base class handles the event, so that readings
// stop going to a window about to be deleted.
void TGPSStatusForm::closeEvent(QCloseEvent* event) {
  rememberedMainPage = PageControl->currentIndex();
  rememberedOptionsPage = OptionsPageControl->currentIndex();
  GetNetworkGPSParameters(false);
  ReadDataFromDlg();
  SaveGPSConnectionRecord();
  SetGPSView(nullptr);
  QDockWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Pages

QWidget* TGPSStatusForm::buildPositionPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  StatusLabel = gpsFormLabel(page, "StatusLabel", GPSStatusString(GSNotConnected));
  QFont bold = StatusLabel->font();
  bold.setBold(true);
  StatusLabel->setFont(bold);
  grid->addWidget(StatusLabel, 0, 0, 1, 2);
  // Adds a caption and its value label in one grid row. The label pointer is taken by reference,
  // so that the call sets the class member UpdateGPSPosition later writes to.
  auto row = [&](int r, const char* caption, QLabel*& value, const char* name) {
    grid->addWidget(new QLabel(QString::fromLatin1(caption), page), r, 0);
    value = gpsFormLabel(page, name);
    grid->addWidget(value, r, 1);
  };
  row(1, "Latitude:", LatitudeValue, "LatitudeValue");
  row(2, "Longitude:", LongitudeValue, "LongitudeValue");
  row(3, "Height:", HeightValue, "HeightValue");
  row(4, "Speed:", SpeedValue, "SpeedValue");
  AccuracyLabel = gpsFormLabel(page, "AccuracyLabel", QStringLiteral("Accuracy:"));
  AccuracyValue = gpsFormLabel(page, "AccuracyValue");
  grid->addWidget(AccuracyLabel, 5, 0);
  grid->addWidget(AccuracyValue, 5, 1);
  // Hidden until a receiver gives error estimates; UpdateGPSPosition shows or hides the pair at
  // every position.
  AccuracyLabel->hide();
  AccuracyValue->hide();
  DateTimeLabel = gpsFormLabel(page, "DateTimeLabel");
  grid->addWidget(DateTimeLabel, 6, 0, 1, 2);
  // The box keeps the address of CurrentCourse, so UpdateGPSPosition only has to change the member
  // and ask for a repaint. The member must live as long as the box.
  HeadingBox = new GPSPaintBox(GPSPaintBox::Heading, &CurrentCourse, page);
  HeadingBox->setObjectName(QStringLiteral("HeadingBox"));
  HeadingBox->setMinimumSize(120, 120);
  grid->addWidget(HeadingBox, 1, 2, 6, 1);
  auto* buttons = new QHBoxLayout;
  ConnectButton = new QPushButton(kStartGPSTrackingCaption, page);
  ConnectButton->setObjectName(QStringLiteral("ConnectButton"));
  connect(ConnectButton, &QPushButton::clicked, this, [] { ToggleGPSTracking(); });
  StartLoggingButton = new QPushButton(kStartLoggingTripsCaption, page);
  StartLoggingButton->setObjectName(QStringLiteral("StartLoggingButton"));
  // Stays disabled until SynchronizeTripLogLoggingActions says otherwise.
  StartLoggingButton->setEnabled(false);
  connect(StartLoggingButton, &QPushButton::clicked, this, [] { ToggleTripLogging(); });
  buttons->addWidget(ConnectButton);
  buttons->addWidget(StartLoggingButton);
  buttons->addStretch();
  grid->addLayout(buttons, 7, 0, 1, 3);
  grid->setRowStretch(8, 1);
  grid->setColumnStretch(3, 1);  // the heading arrow stays beside the values
  return page;
}

QWidget* TGPSStatusForm::buildSatellitesPage() {
  auto* page = new QWidget;
  auto* layout = new QGridLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("Satellite Status"), page), 0, 0);
  ChannelSummary = new QPlainTextEdit(page);
  ChannelSummary->setObjectName(QStringLiteral("ChannelSummary"));
  ChannelSummary->setReadOnly(true);
  // A fixed-width font keeps the columns of the summary lines in line.
  ChannelSummary->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
  ChannelSummary->setMaximumWidth(160);
  layout->addWidget(ChannelSummary, 1, 0);
  // The sky plot gets its data from the current receiver when it paints, so it needs no course
  // pointer.
  SkyPlot = new GPSPaintBox(GPSPaintBox::Sky, nullptr, page);
  SkyPlot->setObjectName(QStringLiteral("SkyPlot"));
  SkyPlot->setMinimumSize(180, 180);
  layout->addWidget(SkyPlot, 0, 1, 2, 1);
  // Whether this note is seen is decided by enableSetupControls, which follows the receiver type
  // chosen on the Setup page.
  GarminSatellitePanel = gpsFormLabel(page, "GarminSatellitePanel",
                                      QStringLiteral("Satellite information is not available in the Garmin "
                                                     "Proprietary mode."));
  GarminSatellitePanel->setWordWrap(true);
  layout->addWidget(GarminSatellitePanel, 2, 0, 1, 2);
  return page;
}

QWidget* TGPSStatusForm::buildClocksPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* a = new QGroupBox(QStringLiteral("Option (a):  I already know the Signal Cycle Start Time:"), page);
  auto* ah = new QHBoxLayout(a);
  SynchDate = new QDateEdit(a);
  SynchDate->setObjectName(QStringLiteral("SynchDate"));
  SynchDate->setCalendarPopup(true);
  SynchTime = new QTimeEdit(a);
  SynchTime->setObjectName(QStringLiteral("SynchTime"));
  SynchTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  ah->addWidget(SynchDate);
  ah->addWidget(SynchTime);
  v->addWidget(a);
  // Only what the user types is a change; filling the page is not.
  connect(SynchDate, &QDateEdit::editingFinished, this, [this] { synchDateTimeChange(); });
  connect(SynchTime, &QTimeEdit::editingFinished, this, [this] { synchDateTimeChange(); });

  auto* b = new QGroupBox(page);
  auto* form = new QFormLayout(b);
  auto* intro = new QLabel(
      QStringLiteral("Option (b):  I don't yet know the Signal Cycle Start Time.\nTo syncrhonize the clocks in the GPS "
                     "satellites and the traffic signals, I will click the button along the &Artery"),
      b);
  intro->setWordWrap(true);
  form->addRow(intro);
  // Left empty here: UpdateArteries lists the diagrams, and synchArteryChange lists the nodes of
  // the chosen one below.
  SynchArtery = gpsFormCombo(b, "SynchArtery", {});
  intro->setBuddy(SynchArtery);  // its "&Artery" names the list below
  form->addRow(SynchArtery);
  // The item index plus 4 is the orientation stored in the timing plan: Northbound is 4 and
  // Westbound is 7. The order must stay so.
  SynchDirection = gpsFormCombo(b, "SynchDirection", {"Northbound", "Southbound", "Eastbound", "Westbound"});
  form->addRow(QStringLiteral("&for the"), SynchDirection);
  SynchIntersection = gpsFormCombo(b, "SynchIntersection", {});
  form->addRow(QStringLiteral("at the &Intersection"), SynchIntersection);
  // The index is stored as the movement, as the index of the phase list below is stored as the
  // start phase; neither list may be reordered.
  SynchMovement = gpsFormCombo(b, "SynchMovement", {"Through", "First Left-Turn", "Second Left-Turn", "Pedestrian"});
  form->addRow(SynchMovement);
  SynchPhase = gpsFormCombo(b, "SynchPhase", {"Green", "Flashing Don't Walk", "Yellow", "Red  (recommended)"});
  form->addRow(QStringLiteral("at the &start of"), SynchPhase);
  SynchronizeNowBtn = new QPushButton(QStringLiteral("Synchronize &Now"), b);
  SynchronizeNowBtn->setObjectName(QStringLiteral("SynchronizeNowBtn"));
  SynchronizeNowBtn->setEnabled(false);
  form->addRow(SynchronizeNowBtn);
  v->addWidget(b);
  // This signal comes from a choice by the user, not from setCurrentIndex, so code that selects an
  // artery has to call synchArteryChange itself.
  connect(SynchArtery, &QComboBox::activated, this, [this] { synchArteryChange(); });
  connect(SynchIntersection, &QComboBox::activated, this, [this] {
    SynchronizeNowBtn->setEnabled(SynchArtery->currentIndex() >= 0 && SynchIntersection->currentIndex() >= 0);
  });
  connect(SynchronizeNowBtn, &QPushButton::clicked, this, [] { SynchronizeClocksNow(); });

  SynchWarningPanel = gpsFormLabel(
      page, "SynchWarningPanel",
      QStringLiteral("It is recommended that you wait to click the Synchronize Now button until after the GPS receiver "
                     "is connected and tracking, unless you're sure the computer's clock is accurate."));
  SynchWarningPanel->setWordWrap(true);
  v->addWidget(SynchWarningPanel);
  CycleStartTimeListBox = new QListWidget(page);
  CycleStartTimeListBox->setObjectName(QStringLiteral("CycleStartTimeListBox"));
  // The rows are for reading: a click leaves none selected and moves the focus to the time box,
  // where the start time is typed.
  connect(CycleStartTimeListBox, &QListWidget::itemClicked, this, [this] {
    CycleStartTimeListBox->clearSelection();
    SynchTime->setFocus();
  });
  v->addWidget(CycleStartTimeListBox, 1);
  return page;
}

QWidget* TGPSStatusForm::buildTripLogsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  TripList = new QTreeWidget(page);
  TripList->setObjectName(QStringLiteral("TripList"));
  TripList->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Start Date"), QStringLiteral("Start Time"),
                             QStringLiteral("Day"), QStringLiteral("Type"), QStringLiteral("Period"),
                             QStringLiteral("Duration"), QStringLiteral("Size")});
  {
    static const int widths[] = {99, 70, 70, 40, 48, 56, 54, 36};
    // One width for each of the eight header labels above; a new column needs both.
    for (int i = 0; i < 8; ++i) TripList->setColumnWidth(i, widths[i]);
    TripList->headerItem()->setTextAlignment(7, Qt::AlignRight | Qt::AlignVCenter);
  }
  v->addWidget(TripList, 1);
  auto* h = new QHBoxLayout;
  DownloadTripsButton = new QPushButton(QStringLiteral("&Download Trips"), page);
  DownloadTripsButton->setObjectName(QStringLiteral("DownloadTripsButton"));
  connect(DownloadTripsButton, &QPushButton::clicked, this, [] { DownloadGarminTrips(); });
  h->addWidget(DownloadTripsButton);
  h->addStretch();
  v->addLayout(h);
  return page;
}

QWidget* TGPSStatusForm::buildOptionsPage() {
  OptionsPageControl = new QTabWidget;
  OptionsPageControl->setObjectName(QStringLiteral("OptionsPageControl"));

  auto* tracking = new QWidget;
  auto* tf = new QFormLayout(tracking);
  MarkAllPositions = gpsFormCheck(tracking, "MarkAllPositions",
                                  QStringLiteral("Mark \"&now\" at all positions with a horizontal line"));
  MarkAllTimes =
      gpsFormCheck(tracking, "MarkAllTimes", QStringLiteral("Mark \"&here\" at all times with a vertical line"));
  ShowGPSOffsetText = gpsFormCheck(tracking, "ShowGPSOffsetText", QStringLiteral("&Show the current cycle time"));
  tf->addRow(MarkAllPositions);
  tf->addRow(MarkAllTimes);
  tf->addRow(ShowGPSOffsetText);
  // The index decides two fields of the record: items 0 and 1 are the drawn circle and ball, items
  // 2 and 3 are the two image styles.
  MarkerList = gpsFormCombo(tracking, "MarkerList",
                            {"Circle & Speed Slope Bar", "Solid Ball", "Vehicle Icon 1", "Vehicle Icon 2"});
  tf->addRow(QStringLiteral("&Current GPS Position as"), MarkerList);
  PenWidth = gpsFormSpin(tracking, "PenWidth", 0, 9999);
  tf->addRow(QStringLiteral("Line &thickness (pixels)"), PenWidth);
  PenColorBox = new QPushButton(tracking);
  PenColorBox->setObjectName(QStringLiteral("PenColorBox"));
  tf->addRow(QStringLiteral("Colour"), PenColorBox);
  PenStyleList = gpsFormCombo(tracking, "PenStyleList", {"Solid", "Dash", "Dot", "Dash Dot", "Dash Dot Dot"});
  tf->addRow(QStringLiteral("Line style"), PenStyleList);
  MarkerBallSize = gpsFormSpin(tracking, "MarkerBallSize", 4, 9999);
  tf->addRow(QStringLiteral("Si&ze (pixels)"), MarkerBallSize);
  ScrollDiagram = gpsFormCombo(
      tracking, "ScrollDiagram",
      {"Don't scroll the diagram", "Scroll the diagram only as needed", "Scroll the diagram continuously"});
  ScrollNetworkView = gpsFormCombo(tracking, "ScrollNetworkView",
                                   {"Don't scroll the Network View", "Scroll the Network View only as needed",
                                    "Scroll the Network View continuously"});
  tf->addRow(ScrollDiagram);
  tf->addRow(ScrollNetworkView);
  Interruption = gpsFormSpin(tracking, "Interruption", 1, 100000);
  tf->addRow(QStringLiteral("&Tolerate interruptions from the GPS data stream of up to"), Interruption);
  OptionsPageControl->addTab(tracking, QStringLiteral("GPS Tracking"));
  // These slots also fire when code changes a control, and markingChange copies the whole group
  // into the record. WriteDataToDlg therefore sets SuspendSideEffects while it fills them.
  for (QCheckBox* c : {MarkAllPositions, MarkAllTimes, ShowGPSOffsetText})
    connect(c, &QCheckBox::toggled, this, [this] { markingChange(); });
  for (QComboBox* c : {MarkerList, PenStyleList})
    connect(c, &QComboBox::currentIndexChanged, this, [this] { markingChange(); });
  for (QSpinBox* s : {PenWidth, MarkerBallSize}) connect(s, &QSpinBox::valueChanged, this, [this] { markingChange(); });
  connect(PenColorBox, &QPushButton::clicked, this, [this] {
    // Red is in the lowest byte and blue in the third, so 0x0000FF is pure red; QColor takes the
    // three parts one by one.
    const QColor chosen = QColorDialog::getColor(
        QColor(int(penColor_ & 0xFF), int((penColor_ >> 8) & 0xFF), int((penColor_ >> 16) & 0xFF)), this);
    // A cancelled dialog returns an invalid colour, and the old one stays.
    if (!chosen.isValid()) return;
    penColor_ = uint32_t(chosen.red()) | (uint32_t(chosen.green()) << 8) | (uint32_t(chosen.blue()) << 16);
    markingChange();
  });
  connect(ScrollDiagram, &QComboBox::currentIndexChanged, this, [this](int i) {
    // An index of -1, meaning nothing selected, must not get through: as a uint8_t it would become
    // 255.
    if (!SuspendSideEffects && i >= 0) GPSConnection().ScrollDiagram = uint8_t(i);
  });
  connect(ScrollNetworkView, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!SuspendSideEffects && i >= 0) GPSConnection().ScrollNetworkView = uint8_t(i);
  });
  connect(Interruption, &QSpinBox::valueChanged, this, [this](int value) {
    // A live receiver takes the new tolerance at once (not only at its next set-up).
    if (SuspendSideEffects) return;
    if (TGPSReceiver* g = GPSReceiver(); g && g->Status() != GSNotConnected)
      g->SetToleratedInterruption(value < 2 ? 1 : value);
  });

  auto* recording = new QWidget;
  auto* rf = new QFormLayout(recording);
  SuspendPowerSaving = gpsFormCheck(recording, "SuspendPowerSaving",
                                    QStringLiteral("&Disable Power-Saving and, if possible, the Screen Saver"));
  rf->addRow(SuspendPowerSaving);
  TripLogNamePatternEdit = new QLineEdit(recording);
  TripLogNamePatternEdit->setObjectName(QStringLiteral("TripLogNamePatternEdit"));
  rf->addRow(QStringLiteral("&Pattern for Trip Log Labels"), TripLogNamePatternEdit);
  rf->addRow(new QLabel(QStringLiteral("&[Index],  &[Date],  &[Day],  &[Time]"), recording));
  OptionsPageControl->addTab(recording, QStringLiteral("Trip Log Recording"));

  auto* sounds = new QWidget;
  auto* sg = new QGridLayout(sounds);
  MakeSoundsForBandExclusion =
      gpsFormCheck(sounds, "MakeSoundsForBandExclusion", QStringLiteral("I'm going to arrive &within"));
  BandSeconds = new QDoubleSpinBox(sounds);
  BandSeconds->setObjectName(QStringLiteral("BandSeconds"));
  BandSeconds->setDecimals(3);
  BandSeconds->setRange(0.01, 100);
  sg->addWidget(MakeSoundsForBandExclusion, 0, 0);
  sg->addWidget(BandSeconds, 0, 1);
  sg->addWidget(new QLabel(QStringLiteral("seconds of a red-to-green transition"), sounds), 0, 2);
  MakeSoundsForTrackingStatus = gpsFormCheck(sounds, "MakeSoundsForTrackingStatus",
                                             QStringLiteral("&Tracking starts or trip log recording is interrupted"));
  MakeSoundsForTripLogPoint =
      gpsFormCheck(sounds, "MakeSoundsForTripLogPoint", QStringLiteral("&A trip log point is recorded"));
  MakeSoundsForIntersectionPosition = gpsFormCheck(sounds, "MakeSoundsForIntersectionPosition",
                                                   QStringLiteral("A&n intersection position is recorded"));
  MakeSoundsForCrossing =
      gpsFormCheck(sounds, "MakeSoundsForCrossing", QStringLiteral("I &cross the center of an intersection"));
  JustFirstCrossing =
      gpsFormCheck(sounds, "JustFirstCrossing",
                   QStringLiteral("&Sound just once per intersection even if GPS noise suggests multiple possible "
                                  "crossings there and the first one is probably a false alarm."));
  GapSinceValidGPSReport =
      gpsFormCheck(sounds, "GapSinceValidGPSReport", QStringLiteral("&No valid GPS reports within the last"));
  GapSeconds = gpsFormSpin(sounds, "GapSeconds", 2, 1000);
  GapSecondsLabel = gpsFormLabel(sounds, "GapSecondsLabel", QStringLiteral("seconds"));
  // Row 0 holds the band controls. The loop puts its five boxes in rows 1 to 5 and leaves r at 6
  // for the gap controls, with the stretch in row 7.
  int r = 1;
  for (QCheckBox* c : {MakeSoundsForTrackingStatus, MakeSoundsForTripLogPoint, MakeSoundsForIntersectionPosition,
                       MakeSoundsForCrossing, JustFirstCrossing})
    sg->addWidget(c, r++, 0, 1, 3);
  sg->addWidget(GapSinceValidGPSReport, r, 0);
  sg->addWidget(GapSeconds, r, 1);
  sg->addWidget(GapSecondsLabel, r, 2);
  sg->setRowStretch(r + 1, 1);
  // Each of these three boxes governs other controls. WriteDataToDlg calls enableSoundControls
  // itself as well, because a box set to the state it already has sends no signal.
  for (QCheckBox* c : {MakeSoundsForBandExclusion, MakeSoundsForCrossing, GapSinceValidGPSReport})
    connect(c, &QCheckBox::toggled, this, [this] { enableSoundControls(); });
  OptionsPageControl->addTab(sounds, QStringLiteral("Sounds"));

  auto* voice = new QWidget;
  auto* vv = new QVBoxLayout(voice);
  VoiceRecognition = new QGroupBox(QStringLiteral("&Use voice command recognition"), voice);
  VoiceRecognition->setObjectName(QStringLiteral("VoiceRecognition"));
  // Unchecking a checkable group box disables what is inside it, so the acknowledgement choices
  // need no code of their own for that. The same holds for the two groups on the Auto Save page.
  VoiceRecognition->setCheckable(true);
  auto* vf = new QFormLayout(VoiceRecognition);
  AcknowledgeCommands = new QGroupBox(QStringLiteral("Acknowledge recognized commands"), VoiceRecognition);
  AcknowledgeCommands->setObjectName(QStringLiteral("AcknowledgeCommands"));
  AcknowledgeButtons = new QButtonGroup(this);
  auto* ackLayout = new QVBoxLayout(AcknowledgeCommands);
  const QString ackCaptions[] = {QStringLiteral("&Silently"), QStringLiteral("&With a Tone"),
                                 QStringLiteral("By &Repeating the Command")};
  for (int i = 0; i < 3; ++i) {
    auto* b = new QRadioButton(ackCaptions[i], AcknowledgeCommands);
    // The button's id is the stored acknowledgement mode, 0 to 2 in the order of the captions.
    AcknowledgeButtons->addButton(b, i);
    ackLayout->addWidget(b);
  }
  vf->addRow(AcknowledgeCommands);
  MicLevel = new QProgressBar(VoiceRecognition);
  MicLevel->setObjectName(QStringLiteral("MicLevel"));
  MicLevel->setRange(0, 100);
  MicLevel->setValue(0);
  MicLevel->setTextVisible(false);
  vf->addRow(QStringLiteral("Mic Level:"), MicLevel);
  // Without a speech engine the group can't be switched, yet its check mark still shows the
  // preference and is read back unchanged.
  VoiceRecognition->setEnabled(GPSSessionHost().SpeechEngineRegistered());
  // Both switches take effect at once, as the tool bar's toggle does.
  connect(VoiceRecognition, &QGroupBox::toggled, this, [](bool on) {
    // Stored before the session host is told, as the call passes no value.
    Preferences().DesktopParams.EnableVoiceRecognition = on ? 1 : 0;
    GPSSessionHost().EnableVoiceControl();
  });
  connect(AcknowledgeButtons, &QButtonGroup::idToggled, this, [](int id, bool checked) {
    // A change of choice sends two signals, one for the button that goes off and one for the
    // button that goes on. From mode 0 to 2 these are (0, false) and (2, true), and the second
    // alone is stored.
    if (checked) Preferences().DesktopParams.AcknowledgeVoiceCommands = uint8_t(id);
  });
  vv->addWidget(VoiceRecognition);
  vv->addStretch();
  OptionsPageControl->addTab(voice, QStringLiteral("Voice Commands"));

  auto* autosave = new QWidget;
  auto* av = new QVBoxLayout(autosave);
  AutoSaveDgmWhenRecording =
      new QGroupBox(QStringLiteral("&Automatically save the &Diagram Data File while recording trip logs"), autosave);
  AutoSaveDgmWhenRecording->setObjectName(QStringLiteral("AutoSaveDgmWhenRecording"));
  AutoSaveDgmWhenRecording->setCheckable(true);
  auto* ad = new QFormLayout(AutoSaveDgmWhenRecording);
  AutoSaveDgmFrequency = gpsFormSpin(AutoSaveDgmWhenRecording, "AutoSaveDgmFrequency", 1, 1000000);
  ad->addRow(QStringLiteral("every this many readings"), AutoSaveDgmFrequency);
  AutoSaveTripLogWhenRecording = new QGroupBox(
      QStringLiteral("&Automatically save just the Trip Log to its own file while recording it"), autosave);
  AutoSaveTripLogWhenRecording->setObjectName(QStringLiteral("AutoSaveTripLogWhenRecording"));
  AutoSaveTripLogWhenRecording->setCheckable(true);
  auto* at = new QFormLayout(AutoSaveTripLogWhenRecording);
  AutoSaveTripLogFrequency = gpsFormSpin(AutoSaveTripLogWhenRecording, "AutoSaveTripLogFrequency", 1, 1000000);
  at->addRow(QStringLiteral("every this many readings"), AutoSaveTripLogFrequency);
  av->addWidget(AutoSaveDgmWhenRecording);
  av->addWidget(AutoSaveTripLogWhenRecording);
  av->addStretch();
  OptionsPageControl->addTab(autosave, QStringLiteral("Auto Save"));
  // The inner tab widget is itself the page; the caller wraps it in a scroll area as it does the
  // others.
  return OptionsPageControl;
}

QWidget* TGPSStatusForm::buildSetupPage() {
  auto* page = new QWidget;
  auto* f = new QFormLayout(page);
  GPSReceiverType = new QComboBox(page);
  GPSReceiverType->setObjectName(QStringLiteral("GPSReceiverType"));
  // The constructor adds the sensors of this computer after these.
  for (const char* item : kReceiverTypeItems) GPSReceiverType->addItem(QString::fromLatin1(item));
  f->addRow(QStringLiteral("&GPS Receiver Type:"), GPSReceiverType);
  SerialPort = gpsFormCombo(page, "SerialPort", {});
  // Editable so that any device path can be typed. This has to come before the completer is used
  // below, since the box gets its completer when it becomes editable.
  SerialPort->setEditable(true);
  // Pressing Enter does not add the typed text to the list. A typed path gets an item of its own
  // in showPort instead.
  SerialPort->setInsertPolicy(QComboBox::NoInsert);
  SerialPort->completer()->setCaseSensitivity(Qt::CaseSensitive);  // as device names are
  f->addRow(QStringLiteral("Serial &Port:"), SerialPort);
  // Baud rate, data bits and stop bits are stored as the number shown, so items may be added in
  // any order.
  BaudRate =
      gpsFormCombo(page, "BaudRate", {"300", "1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"});
  f->addRow(QStringLiteral("&Baud Rate:"), BaudRate);
  DataBits = gpsFormCombo(page, "DataBits", {"5", "6", "7", "8"});
  f->addRow(QStringLiteral("&Data Bits:"), DataBits);
  StopBits = gpsFormCombo(page, "StopBits", {"1", "2"});
  f->addRow(QStringLiteral("&Stop Bits:"), StopBits);
  // Parity is stored by item index, unlike the three lists above, and so is the software flow
  // control below. Their order must stay as it is.
  Parity = gpsFormCombo(page, "Parity", {"None", "Odd", "Even", "Mark", "Space"});
  f->addRow(QStringLiteral("P&arity:"), Parity);
  HardwareFlow = new QGroupBox(QStringLiteral("Hardware Flow Control"), page);
  HardwareFlow->setObjectName(QStringLiteral("HardwareFlow"));
  auto* hv = new QHBoxLayout(HardwareFlow);
  UseDTR = gpsFormCheck(HardwareFlow, "UseDTR", QStringLiteral("&Use DTR"));
  UseRTS = gpsFormCheck(HardwareFlow, "UseRTS", QStringLiteral("Us&e RTS"));
  RequireDSR = gpsFormCheck(HardwareFlow, "RequireDSR", QStringLiteral("&Require DSR"));
  RequireCTS = gpsFormCheck(HardwareFlow, "RequireCTS", QStringLiteral("Require &CTS"));
  for (QCheckBox* c : {UseDTR, UseRTS, RequireDSR, RequireCTS}) hv->addWidget(c);
  f->addRow(HardwareFlow);
  SoftwareFlow = gpsFormCombo(page, "SoftwareFlow", {"None", "Receive", "Transmit", "Both"});
  f->addRow(QStringLiteral("&Software Flow Control"), SoftwareFlow);
  TurnDTROn = gpsFormCheck(page, "TurnDTROn", QStringLiteral("&Turn DTR On"));
  f->addRow(TurnDTROn);
  // Fires for a choice by the user alone, so WriteDataToDlg, which receiverTypeChange calls, can
  // set the item without starting the handler again.
  connect(GPSReceiverType, &QComboBox::activated, this, [this] { receiverTypeChange(); });
  return page;
}

QWidget* TGPSStatusForm::buildDiagnosticsPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addWidget(new QLabel(QStringLiteral("Raw Data on Connected Serial Port:"), page));
  RawDataMemo = new QPlainTextEdit(page);
  RawDataMemo->setObjectName(QStringLiteral("RawDataMemo"));
  RawDataMemo->setReadOnly(true);
  RawDataMemo->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
  v->addWidget(RawDataMemo, 1);
  return page;
}

// ---------------------------------------------------------------------------
// Controls and the record

void TGPSStatusForm::ReadDataFromDlg() {
  // A reference to the shared record: each assignment below takes effect at once, with no step
  // that applies or cancels the whole.
  TGPSConnectionRecord& r = GPSConnection();
  const int type = GPSReceiverType->currentIndex();
  // Nothing is selected because the stored sensor type has no item on this computer. The values
  // that WriteDataToDlg set aside go back into the record unchanged.
  if (type < 0 && keptReceiverType_ >= 0) {
    r.GPSReceiverType = uint8_t(keptReceiverType_);
    r.InternalLocationSensorIndex = keptSensorIndex_;
  } else if (type >= kFixedReceiverTypes) {
    r.GPSReceiverType = GT_InternalLocationSensor;
    // Item 5 is sensor 2, as the first three items are the fixed types.
    r.InternalLocationSensorIndex = type - kFixedReceiverTypes;
  } else {
    // With nothing selected and nothing kept, -1 becomes 0, the NMEA type.
    r.GPSReceiverType = uint8_t(std::max(0, type));
    r.InternalLocationSensorIndex = 0;
  }
  const TPortChoice port = chosenPort();
  // Set to empty for a numbered port, which is how showPort later knows to go by the number.
  GPSDevicePath() = port.DevicePath;
  // A path leaves the COM number as it was, for readers that know only that.
  if (port.DevicePath.isEmpty()) r.PortNumber = port.ComNumber;
  // The fallbacks of this line and the next two give 4800 baud with 8 data bits and 1 stop bit.
  r.BaudRate = integerFromDropList(BaudRate, 4800);
  r.DataBits = uint16_t(integerFromDropList(DataBits, 8));
  r.StopBits = uint16_t(integerFromDropList(StopBits, 1));
  r.Parity = uint8_t(std::max(0, Parity->currentIndex()));
  // One bit for each box: DTR 1, RTS 2, DSR 4, CTS 8. DTR together with CTS is stored as 9.
  // WriteDataToDlg tests the same bits.
  r.HwFlowControl = uint8_t((UseDTR->isChecked() ? 1 : 0) | (UseRTS->isChecked() ? 2 : 0) |
                            (RequireDSR->isChecked() ? 4 : 0) | (RequireCTS->isChecked() ? 8 : 0));
  r.SwFlowControl = uint8_t(std::max(0, SoftwareFlow->currentIndex()));
  r.DTROn = TurnDTROn->isChecked() ? 1 : 0;
  r.MakeBandSounds = MakeSoundsForBandExclusion->isChecked() ? 1 : 0;
  r.SecondsOfTolerance = float(BandSeconds->value());
  // Rebuilt from zero, so a sound bit that has no line below does not survive the reading.
  r.MakeSounds = 0;
  setBit(r.MakeSounds, MS_TrackingStartedOrInterrupted, MakeSoundsForTrackingStatus->isChecked());
  setBit(r.MakeSounds, MS_TripLogPoint, MakeSoundsForTripLogPoint->isChecked());
  setBit(r.MakeSounds, MS_IntersectionPosition, MakeSoundsForIntersectionPosition->isChecked());
  setBit(r.MakeSounds, MS_NodeCrossed, MakeSoundsForCrossing->isChecked());
  // This bit and the lull bit below are stored the opposite way round to their boxes: a record
  // with zero in both shows the two boxes checked.
  setBit(r.MakeSounds, MS_EveryCrossing, !JustFirstCrossing->isChecked());
  setBit(r.MakeSounds, MS_NoLullAlert, !GapSinceValidGPSReport->isChecked());
  r.AlertedGapInGPSReports = GapSeconds->value();
  r.MarkAllPositions = MarkAllPositions->isChecked() ? 1 : 0;
  r.MarkAllTimes = MarkAllTimes->isChecked() ? 1 : 0;
  r.ShowGPSOffsetText = ShowGPSOffsetText->isChecked() ? 1 : 0;
  const int marker = MarkerList->currentIndex();
  // Both vehicle icons are stored as a solid ball with an image style. WriteDataToDlg therefore
  // looks at the image style first and at the marker only when the style is hand drawn.
  r.GPSMarker = marker <= 0 ? GM_CircleBar : GM_SolidBall;
  r.GPSImageStyle = marker == 2 ? GI_SmallImage : marker == 3 ? GI_LargeImage : GI_HandDrawn;
  r.PenWidth = PenWidth->value();
  // The colour is kept in a member because the button only displays it.
  r.PenColor = penColor_;
  r.PenStyle = uint8_t(std::max(0, PenStyleList->currentIndex()));
  r.MarkerBallSize = MarkerBallSize->value() < 5 ? 4 : MarkerBallSize->value();
  r.ScrollDiagram = uint8_t(std::max(0, ScrollDiagram->currentIndex()));
  r.ScrollNetworkView = uint8_t(std::max(0, ScrollNetworkView->currentIndex()));
  r.InterruptionTolerance = Interruption->value();
  // Rebuilt from zero like the sounds. The last of the three bits is inverted: it is set when the
  // trip log is not to be saved automatically.
  r.TripLogRecordingOption = 0;
  setBit(r.TripLogRecordingOption, TR_DisablePowerSaving, SuspendPowerSaving->isChecked());
  setBit(r.TripLogRecordingOption, TR_AutoSaveDiagram, AutoSaveDgmWhenRecording->isChecked());
  setBit(r.TripLogRecordingOption, TR_NoTripLogAutoSave, !AutoSaveTripLogWhenRecording->isChecked());
  r.AutoSaveDgmFrequency = AutoSaveDgmFrequency->value();
  r.AutoSaveTripLogFrequency = AutoSaveTripLogFrequency->value();
  TripLogNamePattern() = TripLogNamePatternEdit->text();
  Preferences().DesktopParams.EnableVoiceRecognition = VoiceRecognition->isChecked() ? 1 : 0;
  // checkedId is -1 when no button is chosen, which is stored as mode 0.
  Preferences().DesktopParams.AcknowledgeVoiceCommands = uint8_t(std::max(0, AcknowledgeButtons->checkedId()));
}

// Shows the record in the controls. Some signals must be held off meanwhile, and the calls that
// enable or disable controls come after the values they depend on.
void TGPSStatusForm::WriteDataToDlg() {
  const TGPSConnectionRecord& r = GPSConnection();
  // Cleared first, so that a value kept from an earlier call can't override a receiver that is
  // selected now.
  keptReceiverType_ = -1;
  if (r.GPSReceiverType < GT_InternalLocationSensor) {
    GPSReceiverType->setCurrentIndex(r.GPSReceiverType);
  } else {
    // Sensor 1 is item 4. The test that follows also turns away a negative index and a sensor this
    // computer does not have.
    const int item = kFixedReceiverTypes + r.InternalLocationSensorIndex;
    if (r.InternalLocationSensorIndex >= 0 && item < GPSReceiverType->count()) {
      GPSReceiverType->setCurrentIndex(item);
    } else if (GPSReceiverType->count() > kFixedReceiverTypes) {
      // The stored sensor is not listed but others are, so the last one is selected. As an item is
      // then selected, the next reading stores that sensor.
      GPSReceiverType->setCurrentIndex(GPSReceiverType->count() - 1);
    } else {
      // No sensor on this computer: nothing is selected and the stored type
      // is kept, so opening the view does not change the saved receiver.
      GPSReceiverType->setCurrentIndex(-1);
      keptReceiverType_ = r.GPSReceiverType;
      keptSensorIndex_ = r.InternalLocationSensorIndex;
    }
  }
  showPort(r.PortNumber, GPSDevicePath());
  setIntegerInDropList(BaudRate, r.BaudRate);
  setIntegerInDropList(DataBits, r.DataBits);
  setIntegerInDropList(StopBits, r.StopBits);
  // A stored value past the end of the list shows the first item: parity 7 appears as None. The
  // flow control, pen style and scroll lists are guarded in the same way.
  Parity->setCurrentIndex(r.Parity < 5 ? r.Parity : 0);
  UseDTR->setChecked(r.HwFlowControl & 1);
  UseRTS->setChecked(r.HwFlowControl & 2);
  RequireDSR->setChecked(r.HwFlowControl & 4);
  RequireCTS->setChecked(r.HwFlowControl & 8);
  SoftwareFlow->setCurrentIndex(r.SwFlowControl < 4 ? r.SwFlowControl : 0);
  TurnDTROn->setChecked(r.DTROn != 0);

  MakeSoundsForBandExclusion->setChecked(r.MakeBandSounds != 0);
  BandSeconds->setValue(r.SecondsOfTolerance);
  MakeSoundsForTrackingStatus->setChecked(r.MakeSounds & MS_TrackingStartedOrInterrupted);
  MakeSoundsForTripLogPoint->setChecked(r.MakeSounds & MS_TripLogPoint);
  MakeSoundsForIntersectionPosition->setChecked(r.MakeSounds & MS_IntersectionPosition);
  MakeSoundsForCrossing->setChecked(r.MakeSounds & MS_NodeCrossed);
  JustFirstCrossing->setChecked(!(r.MakeSounds & MS_EveryCrossing));
  GapSinceValidGPSReport->setChecked(!(r.MakeSounds & MS_NoLullAlert));
  GapSeconds->setValue(r.AlertedGapInGPSReports);
  enableSoundControls();

  // Without this the first box that changes would call markingChange, which writes all the marking
  // controls into the very record being read here. Fields not yet shown would be overwritten with
  // what the controls held before.
  SuspendSideEffects = true;
  MarkAllPositions->setChecked(r.MarkAllPositions != 0);
  MarkAllTimes->setChecked(r.MarkAllTimes != 0);
  ShowGPSOffsetText->setChecked(r.ShowGPSOffsetText != 0);
  // Image style 1 is "Vehicle Icon 1" (item 2), style 2 "Vehicle Icon 2"
  // (item 3): the item the reading maps back to the same style.
  MarkerList->setCurrentIndex(r.GPSImageStyle != GI_HandDrawn && r.GPSImageStyle <= GI_LargeImage
                                  ? r.GPSImageStyle + 1
                                  : (r.GPSMarker == GM_SolidBall ? 1 : 0));
  PenWidth->setValue(r.PenWidth);
  penColor_ = r.PenColor;
  // The record has red in the lowest byte while a style sheet wants it first, so 0x0000FF becomes
  // #ff0000. Each part is padded to two hex digits.
  PenColorBox->setStyleSheet(QStringLiteral("background-color: #%1%2%3")
                                 .arg(penColor_ & 0xFF, 2, 16, QLatin1Char('0'))
                                 .arg((penColor_ >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                                 .arg((penColor_ >> 16) & 0xFF, 2, 16, QLatin1Char('0')));
  PenStyleList->setCurrentIndex(r.PenStyle < 5 ? r.PenStyle : 0);
  MarkerBallSize->setValue(r.MarkerBallSize < 5 ? 4 : r.MarkerBallSize);
  // A size applies to the circle and the ball, items 0 and 1, not to the vehicle icons. Set here
  // as well, since selecting the item already shown sends no signal.
  MarkerBallSize->setEnabled(MarkerList->currentIndex() <= 1);
  ScrollDiagram->setCurrentIndex(r.ScrollDiagram < 3 ? r.ScrollDiagram : 0);
  ScrollNetworkView->setCurrentIndex(r.ScrollNetworkView < 3 ? r.ScrollNetworkView : 0);
  Interruption->setValue(r.InterruptionTolerance);
  SuspendSideEffects = false;

  SuspendPowerSaving->setChecked(r.TripLogRecordingOption & TR_DisablePowerSaving);
  TripLogNamePatternEdit->setText(TripLogNamePattern());
  AutoSaveDgmWhenRecording->setChecked(r.TripLogRecordingOption & TR_AutoSaveDiagram);
  AutoSaveDgmFrequency->setValue(r.AutoSaveDgmFrequency);
  AutoSaveTripLogWhenRecording->setChecked(!(r.TripLogRecordingOption & TR_NoTripLogAutoSave));
  AutoSaveTripLogFrequency->setValue(r.AutoSaveTripLogFrequency);
  {
    // Showing the switches is not switching them.
    const QSignalBlocker voice(VoiceRecognition), acknowledge(AcknowledgeButtons);
    VoiceRecognition->setChecked(Preferences().DesktopParams.EnableVoiceRecognition != 0);
    const int mode = Preferences().DesktopParams.AcknowledgeVoiceCommands;
    // A stored mode above 2 has no button, so it is shown as mode 0.
    AcknowledgeButtons->button(mode < 3 ? mode : 0)->setChecked(true);
  }
  // Last, because it goes by the receiver item selected and the type kept above.
  enableSetupControls();
}

// Matches the controls to the receiver chosen in the list, which need not be the one connected.
void TGPSStatusForm::enableSetupControls() {
  const int type = GPSReceiverType->currentIndex();
  const bool garmin = type == GT_GarminProprietary;
  // With no item selected, the kept type decides, so a sensor missing from this computer still
  // greys out the port settings.
  const bool sensor = type >= kFixedReceiverTypes || (type < 0 && keptReceiverType_ == GT_InternalLocationSensor);
  const bool earthmate = type == GT_Earthmate;
  DownloadTripsButton->setEnabled(garmin);
  GarminSatellitePanel->setVisible(garmin);
  // A sensor uses no serial port. The Earthmate keeps the choice of port, but its line settings
  // can't be edited.
  SerialPort->setEnabled(!sensor);
  for (QWidget* w :
       std::initializer_list<QWidget*>{BaudRate, DataBits, StopBits, Parity, HardwareFlow, SoftwareFlow, TurnDTROn})
    w->setEnabled(!sensor && !earthmate);
}

// Greys out the controls whose check box is off. Their values stay and are still read into the
// record.
void TGPSStatusForm::enableSoundControls() {
  BandSeconds->setEnabled(MakeSoundsForBandExclusion->isChecked());
  JustFirstCrossing->setEnabled(MakeSoundsForCrossing->isChecked());
  const bool gap = GapSinceValidGPSReport->isChecked() && GapSinceValidGPSReport->isEnabled();
  GapSeconds->setEnabled(gap);
  GapSecondsLabel->setEnabled(gap);
}

// Goes through the record: all controls are read, the defaults of the new type are applied, and
// the result is shown. Without the reading first, edits made elsewhere in the window would be
// replaced by the older values when the controls are filled again.
void TGPSStatusForm::receiverTypeChange() {
  ReadDataFromDlg();
  ApplyReceiverTypeDefaults(GPSConnection());
  WriteDataToDlg();
}

void TGPSStatusForm::markingChange() {
  // Done before the test below, so that the size box follows the marker also while WriteDataToDlg
  // fills the page.
  MarkerBallSize->setEnabled(MarkerList->currentIndex() <= 1);
  if (SuspendSideEffects) return;
  // From here the fields are taken as in ReadDataFromDlg; a change to the mapping of marker, pen
  // or size has to be made in both places.
  TGPSConnectionRecord& r = GPSConnection();
  r.MarkAllPositions = MarkAllPositions->isChecked() ? 1 : 0;
  r.MarkAllTimes = MarkAllTimes->isChecked() ? 1 : 0;
  r.ShowGPSOffsetText = ShowGPSOffsetText->isChecked() ? 1 : 0;
  const int marker = MarkerList->currentIndex();
  r.GPSMarker = marker <= 0 ? GM_CircleBar : GM_SolidBall;
  r.GPSImageStyle = marker == 2 ? GI_SmallImage : marker == 3 ? GI_LargeImage : GI_HandDrawn;
  r.PenWidth = PenWidth->value();
  r.PenColor = penColor_;
  r.PenStyle = uint8_t(std::max(0, PenStyleList->currentIndex()));
  r.MarkerBallSize = MarkerBallSize->value() < 5 ? 4 : MarkerBallSize->value();
}

// Copies one group of sound settings into the record and leaves the rest alone, for use while the
// window is open and its other edits have not been read. The lull bit is inverted, as in
// ReadDataFromDlg.
void TGPSStatusForm::TakeSoundControls(SoundControls Which) {
  TGPSConnectionRecord& r = GPSConnection();
  switch (Which) {
    case TrackingStatusSound:
      setBit(r.MakeSounds, MS_TrackingStartedOrInterrupted, MakeSoundsForTrackingStatus->isChecked());
      break;
    case LullSound:
      setBit(r.MakeSounds, MS_NoLullAlert, !GapSinceValidGPSReport->isChecked());
      break;
    case BandSound:
      r.MakeBandSounds = MakeSoundsForBandExclusion->isChecked() ? 1 : 0;
      r.SecondsOfTolerance = float(BandSeconds->value());
      break;
  }
}

// ---------------------------------------------------------------------------
// Live displays

void TGPSStatusForm::UpdateGPSPosition() {
  TGPSReceiver* g = GPSReceiver();
  // While recorded data is imported, the receiver's readings are not those of the present
  // position, so nothing here may show them.
  if (!g || g->IsImporting()) return;
  UpdateGPSStatus();
  TGPSConnectionRecord& r = GPSConnection();
  // Live recording works with what the window shows.
  uint8_t options = 0;
  // Put together in a local value and stored in one go, so that the record does not pass through a
  // state with its options cleared.
  setBit(options, TR_DisablePowerSaving, SuspendPowerSaving->isChecked());
  setBit(options, TR_AutoSaveDiagram, AutoSaveDgmWhenRecording->isChecked());
  setBit(options, TR_NoTripLogAutoSave, !AutoSaveTripLogWhenRecording->isChecked());
  r.TripLogRecordingOption = options;
  r.AutoSaveDgmFrequency = AutoSaveDgmFrequency->value();
  r.AutoSaveTripLogFrequency = AutoSaveTripLogFrequency->value();
  TripLogNamePattern() = TripLogNamePatternEdit->text();
  // The bits are changed one by one and the tracking bit is left alone; that one is taken by
  // TakeSoundControls or ReadDataFromDlg.
  setBit(r.MakeSounds, MS_TripLogPoint, MakeSoundsForTripLogPoint->isChecked());
  setBit(r.MakeSounds, MS_IntersectionPosition, MakeSoundsForIntersectionPosition->isChecked());
  setBit(r.MakeSounds, MS_NodeCrossed, MakeSoundsForCrossing->isChecked());
  setBit(r.MakeSounds, MS_EveryCrossing, !JustFirstCrossing->isChecked());
  setBit(r.MakeSounds, MS_NoLullAlert, !GapSinceValidGPSReport->isChecked());
  // The window's choice applies only while trips are being logged; tracking alone does not keep
  // the computer awake through this line.
  if ((options & TR_DisablePowerSaving) && LoggingTrips()) DisablePowerSaving();

  double latitude = 0, longitude = 0, altitude = 0;
  // Without a position the method ends here. The labels keep the last values shown, and the Clocks
  // page again advises waiting before synchronising.
  if (!g->GetCurrentPosition(latitude, longitude, altitude)) {
    SynchWarningPanel->show();
    return;
  }
  SynchWarningPanel->hide();
  QString latText, longText;
  GpsGeodesy::GetPositionStr(latitude, longitude, latText, longText);
  LatitudeValue->setText(latText);
  LongitudeValue->setText(longText);
  QString text;
  // The receiver gives metres and the text routine is passed feet: 30.48 m goes in as 100. The
  // accuracy below is converted in the same way.
  GetDistanceString(10, text, altitude / kMetresPerFoot);
  HeightValue->setText(text);
  double speed = 0, course = 0;
  if (g->GetCurrentSpeed(speed, course)) {
    // At a near standstill the reported course wanders, so up to 0.3 m/s the arrow keeps the last
    // course that came with real movement.
    if (speed > 0.3) CurrentCourse = course;
    const int unit = Preferences().UnitsOfMeasure.SpeedUnit < 5 ? Preferences().UnitsOfMeasure.SpeedUnit : 2;
    // The speed goes through miles per hour, to which the factor of the chosen unit is applied: 10
    // m/s is about 22.4 mph.
    const double mph = speed / kMetresPerSecondPerMph;
    SpeedValue->setText(
        Format(QStringLiteral("%4f %s"), {mph * SpeedFactorOf(SpeedUnitIndex(unit)), kSpeedUnitNames[unit]}));
  }
  double horizontal = 0, vertical = 0, spherical = 0;
  const bool errors = g->GetEstimatedPositionErrors(horizontal, vertical, spherical);
  // A receiver may give estimates at one time and not at another, so the pair is switched at each
  // update and an old figure does not stay in view.
  AccuracyLabel->setVisible(errors);
  AccuracyValue->setVisible(errors);
  if (errors) {
    GetDistanceString(10, text, horizontal / kMetresPerFoot);
    AccuracyValue->setText(text);
  }
  TDateTime utc = 0;
  if (g->GetCurrentUTC(utc)) {
    double local = utc;
    // When the conversion fails, the time is shown in UTC; local is set again because the call may
    // have written to it.
    if (!GpsGeodesy::GetLocalTimeFromUTC(utc, local)) local = utc;
    DateTimeLabel->setText(FormatDateTime(QStringLiteral("dddd ddddd tt"), local));
  }
  // Asked for on every position, after CurrentCourse has been settled above.
  HeadingBox->update();
}

void TGPSStatusForm::UpdateChannelSummary() {
  TGPSReceiver* g = GPSReceiver();
  if (!g || g->IsImporting()) return;
  ChannelSummary->setPlainText(ChannelSummaryLines(*g).join(u'\n'));
  // The summary is replaced as a whole each time, so the view is put back to its first line.
  ChannelSummary->moveCursor(QTextCursor::Start);
  ChannelSummary->clearFocus();
  SkyPlot->update();
}

void TGPSStatusForm::UpdateGPSRawData() {
  TGPSReceiver* g = GPSReceiver();
  // Joining and laying out the raw lines is wasted while the page is hidden; the tab's slot
  // catches up when it is opened.
  if (!g || g->IsImporting() || PageControl->currentIndex() != 6) return;
  RawDataMemo->setPlainText(g->GetRawDataStrings().join(u'\n'));
}

void TGPSStatusForm::ShowStatusText(const QString& Text) { StatusLabel->setText(Text); }

// The unnamed last argument, like that of SetGPSToggleCaption below, has no use here: the button
// shows its state through the caption.
void TGPSStatusForm::SynchronizeTripLogLoggingActions(const QString& Caption, bool Enabled, bool) {
  StartLoggingButton->setText(Caption);
  StartLoggingButton->setEnabled(Enabled);
}

void TGPSStatusForm::SetGPSToggleCaption(const QString& Caption, bool) { ConnectButton->setText(Caption); }

// Selects a numbered port. A number below 1 or one without an item, such as 300, leaves the
// present choice alone.
void TGPSStatusForm::SelectPortNumber(int PortNumber) {
  const int item = PortNumber >= 1 ? SerialPort->findData(PortNumber) : -1;
  if (item >= 0) SerialPort->setCurrentIndex(item);
}

TPortChoice TGPSStatusForm::chosenPort() const {
  const QString text = SerialPort->currentText();
  // Goes by the text, not by the current index, because typing into the box does not move the
  // index. The comparison is exact and respects case, as device names do.
  const int item = SerialPort->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Text that matches no item is worked out by PortChoiceFromText, which gets the ports in the
  // order in which they were numbered.
  if (item < 0) return PortChoiceFromText(text, numberedPorts_);
  TPortChoice choice;
  const QVariant data = SerialPort->itemData(item);
  // An int is a COM number, and the path then stays empty. Otherwise the item stands for a path,
  // and the number is left at its default, which ReadDataFromDlg does not store.
  if (data.typeId() == QMetaType::Int)
    choice.ComNumber = uint16_t(data.toInt());
  else
    choice.DevicePath = data.toString();
  return choice;
}

// Shows a stored choice. A path goes before the number, since the record may still hold the number
// of an earlier choice.
void TGPSStatusForm::showPort(int ComNumber, const QString& DevicePath) {
  if (DevicePath.isEmpty()) {
    // A number below 1, or one that is not listed, leaves no item selected.
    SerialPort->setCurrentIndex(ComNumber >= 1 ? SerialPort->findData(ComNumber) : -1);
    return;
  }
  int item = SerialPort->findData(DevicePath);
  if (item < 0) {
    // A path typed earlier joins the paths listed after the numbered ports.
    item = int(numberedPorts_.size());
    while (item < SerialPort->count() && SerialPort->itemData(item).typeId() != QMetaType::Int) ++item;
    // With two numbered ports and one other path, the search starts at item 2, passes the path and
    // stops at item 3, the first COM entry marked as not found. The new path goes in there and the
    // entries after it move down.
    SerialPort->insertItem(item, DevicePath, DevicePath);
  }
  SerialPort->setCurrentIndex(item);
}

// Clears what belongs to a live connection. The position labels are left, so the last known
// position can still be read.
void TGPSStatusForm::ShowDisconnected() {
  ChannelSummary->clear();
  // The receiver let its satellites go: the sky plot shows none either.
  SkyPlot->update();
  SynchWarningPanel->show();
}

void TGPSStatusForm::ToggleGPSTracking() {
  if (GPSConnected())
    DisconnectGPS();
  else
    ConnectGPS();
}

// Changes the logging state first and then brings the action and the window into line. The final
// call also takes the recording options from the window into the record, so that they apply from
// the start and not from the next position.
void TGPSStatusForm::ToggleTripLogging() {
  if (!GPSTripRecorderInstalled()) {
    ShowNotAvailable(QStringLiteral("Recording trip logs"));
    return;
  }
  SetLoggingTrips(!LoggingTrips());
  UpdateTripLogAction();
  if (Instance) Instance->UpdateGPSPosition();
}

// ---------------------------------------------------------------------------
// Clocks page

void TGPSStatusForm::AfterTimingPlanChange() {
  UpdateArteries(true);
  UpdateCycleStartTimeListBox();
}

void TGPSStatusForm::showLocalSynchTime(TDateTime utc) {
  double local = 0;
  // If the time can't be converted, both boxes keep what they showed.
  if (!GpsGeodesy::GetLocalTimeFromUTC(utc, local)) return;
  const QDateTime shown = DateTimeToUtc(local);  // the local wall clock, carried in a UTC value
  // Setting the boxes from code does not send editingFinished, so this is not taken for an edit
  // and marks no change in the document.
  SynchDate->setDate(shown.date());
  SynchTime->setTime(shown.time());
}

// Refills the artery list and, through synchArteryChange, the intersection list. With
// AndNetworkGPS it first shows the plan's synchronisation settings as well; without it, the phase,
// movement, direction and time on the page stay as they are.
void TGPSStatusForm::UpdateArteries(bool AndNetworkGPS) {
  const DocumentContext& doc = Doc();
  const TNetworkTimingPlanRecord& plan = doc.currentTimingPlan();
  if (AndNetworkGPS) {
    // A stored phase out of range shows Red, the recommended item 3; an unknown movement shows
    // Through.
    SynchPhase->setCurrentIndex(plan.SynchedStartPhase < 4 ? plan.SynchedStartPhase : 3);
    SynchMovement->setCurrentIndex(plan.SynchedMovement < 4 ? plan.SynchedMovement : 0);
    // Orientations 4 to 7 become items 0 to 3, so 6 shows Eastbound. Anything else shows
    // Northbound.
    SynchDirection->setCurrentIndex(IsCompassOrientation(plan.SynchedArtOrientation) ? plan.SynchedArtOrientation - 4
                                                                                     : 0);
    if (plan.SynchedDateTime != 0) {
      showLocalSynchTime(plan.SynchedDateTime);
      // The exact UTC value is kept beside the boxes, which show whole seconds of local time.
      // GetNetworkGPSParameters stores this value and does not read the boxes.
      DisplayedSynchDateTime = plan.SynchedDateTime;
    } else {
      // Shown as a suggestion only: a save keeps the document without one.
      DisplayedSynchDateTime = 0;
      const QDateTime shown = DateTimeToUtc(defaultSynchDate);
      SynchDate->setDate(shown.date());
      SynchTime->setTime(QTime(0, 0));
    }
    // Comes after the time box is set, because the list starts from the time shown there.
    UpdateCycleStartTimeListBox();
  }
  // Compared with the new entries by address and not dereferenced, as the diagram may have been
  // deleted since the list was filled.
  TDiagramRoute* remembered = nullptr;
  if (SynchArtery->currentIndex() >= 0)
    remembered = static_cast<TDiagramRoute*>(SynchArtery->currentData().value<void*>());
  SynchArtery->clear();
  SynchIntersection->clear();
  // Off until synchArteryChange finds both an artery and an intersection selected; without
  // diagrams it stays off.
  SynchronizeNowBtn->setEnabled(false);
  if (Diagrams().Count() > 0) {
    int rememberedIndex = -1;
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TDiagramRoute* route = Diagrams().At(d);
      // The item holds a plain pointer and does not keep the diagram alive. Whoever removes
      // diagrams has to have the list filled again before it is used.
      SynchArtery->addItem(route->GetCaption(), QVariant::fromValue<void*>(route));
      if (route == remembered) rememberedIndex = d;
    }
    TNetworkTimingPlanRecord& current = Doc().currentTimingPlan();
    // An index beyond the present diagrams is corrected in the plan itself, not just on the page:
    // with 2 diagrams a stored 5 becomes 0.
    if (current.SynchedDiagram >= SynchArtery->count()) current.SynchedDiagram = 0;
    SynchArtery->setCurrentIndex(std::max<int>(current.SynchedDiagram, rememberedIndex));
    // Called by hand, as setCurrentIndex does not send the signal that a choice by the user does.
    synchArteryChange();
  }
}

// Lists the intersections of the selected artery. When UpdateArteries calls it, the list is
// already empty and no earlier node is remembered; when the user picks an artery, the node shown
// before is looked for in the new list.
void TGPSStatusForm::synchArteryChange() {
  IntersectionLink* remembered = nullptr;
  if (SynchIntersection->currentIndex() >= 0)
    remembered = static_cast<IntersectionLink*>(SynchIntersection->currentData().value<void*>());
  SynchIntersection->clear();
  if (SynchArtery->currentIndex() < 0) return;
  auto* route = static_cast<TDiagramRoute*>(SynchArtery->currentData().value<void*>());
  int rememberedIndex = -1, i = 0;
  // Follows the chain of links in direction 0. The counter moves with the node, so it equals the
  // item's row, which is what the plan stores. A null route leaves the list empty.
  for (IntersectionLink* node = route ? route->FirstIntersect[0] : nullptr; node; node = node->NextIntersect[0], ++i) {
    // A node without parameters still gets an item, with no name; leaving it out would shift the
    // index of those after it.
    SynchIntersection->addItem(
        node->IntersectionParameters ? node->IntersectionParameters->NameOfIntAndID() : QString(),
        QVariant::fromValue<void*>(node));
    if (node == remembered) rememberedIndex = i;
  }
  TNetworkTimingPlanRecord& plan = Doc().currentTimingPlan();
  // For an artery without nodes the count is 0, so the stored index becomes 0. Selecting row 0 of
  // an empty list leaves -1, and the button below is disabled.
  if (plan.SynchedIntersection >= SynchIntersection->count()) plan.SynchedIntersection = 0;
  SynchIntersection->setCurrentIndex(std::max<int>(plan.SynchedIntersection, rememberedIndex));
  SynchronizeNowBtn->setEnabled(SynchArtery->currentIndex() >= 0 && SynchIntersection->currentIndex() >= 0);
}

// Stores the choices of the Clocks page in the current timing plan. CreateUndo is true for a click
// on the synchronise button and false when the window closes.
void TGPSStatusForm::GetNetworkGPSParameters(bool CreateUndo) {
  const int current = Doc().NetworkStatic.CurrentTimingPlan;
  // Without a valid current plan there is nowhere to store to, so no undo step is added either.
  if (current < 0 || current >= Doc().timingPlanCount()) return;
  if (CreateUndo) pushGPSNetworkUndo();
  TSynchTarget target;
  target.StartPhase = StartPhaseIndex(std::max(0, SynchPhase->currentIndex()));
  target.Movement = MovementIndex(std::max(0, SynchMovement->currentIndex()));
  // The reverse of the display in UpdateArteries: item 3, Westbound, is stored as 7.
  target.Orientation = ArtOrientationIndex(std::max(0, SynchDirection->currentIndex()) + 4);
  // These two are passed on as they are and can be -1 when a list is empty, unlike the three
  // above, which fall back to their first item.
  target.Intersection = SynchIntersection->currentIndex();
  target.Diagram = SynchArtery->currentIndex();
  StoreNetworkGPSParameters(target, DisplayedSynchDateTime);
}

// Takes a date or time the user entered as the new synchronisation moment of the plan.
void TGPSStatusForm::synchDateTimeChange() {
  // The local wall clock is put into a UTC value so that Qt shifts nothing; GetUTCFromLocalTime
  // makes the one conversion. Building the time from its parts drops milliseconds.
  const QDateTime wall(SynchDate->date(),
                       QTime(SynchTime->time().hour(), SynchTime->time().minute(), SynchTime->time().second()),
                       QTimeZone::utc());
  const TDateTime utc = GpsGeodesy::GetUTCFromLocalTime(UtcToDateTime(wall));
  // Added before the plan changes, so that the step holds the former time.
  pushGPSNetworkUndo();
  Doc().currentTimingPlan().SynchedDateTime = utc;
  // Kept equal to the plan; otherwise the next GetNetworkGPSParameters would put the former time
  // back.
  DisplayedSynchDateTime = utc;
  UpdateCycleStartTimeListBox();
  Doc().DocumentSaved = false;
  for (int d = 0; d < Diagrams().Count(); ++d)
    if (TDiagramRoute* route = Diagrams().At(d)) route->RedrawDiagram();
}

// Lists cycle start times from the time in the box and the plan's cycle length, and scrolls to the
// row that belongs to the present time of day.
void TGPSStatusForm::UpdateCycleStartTimeListBox() {
  const TNetworkTimingPlanRecord& plan = Doc().currentTimingPlan();
  const QTime t = SynchTime->time();
  TDateTime clock = 0;
  // The time becomes a fraction of a day: 06:00:00 is 0.25.
  TryEncodeTime(t.hour(), t.minute(), t.second(), 0, clock);
  double nowLocal = 0;
  const TDateTime nowUtc = UtcToDateTime(systemClock().CurrentUtc());
  // When the local time can't be found, the list is placed by UTC.
  if (!GpsGeodesy::GetLocalTimeFromUTC(nowUtc, nowLocal)) nowLocal = nowUtc;
  QStringList lines;
  int index = 0;
  // Taking off the whole days leaves the time of day, in the same unit as clock: 45000.75 becomes
  // 0.75, which is 18:00.
  ListCycleStartTimes(lines, index, clock, plan.CycleLength, nowLocal - std::floor(nowLocal));
  CycleStartTimeListBox->clear();
  CycleStartTimeListBox->addItems(lines);
  // The row is tested because the list may be empty or have no row for the present time; it then
  // stays at the top.
  if (index >= 0 && index < CycleStartTimeListBox->count())
    CycleStartTimeListBox->scrollToItem(CycleStartTimeListBox->item(index), QAbstractItemView::PositionAtTop);
}

// May be called with no window open, and then does nothing. Levels outside the bar's range are cut
// to it, so 120 shows as 100.
void TGPSStatusForm::UpdateMicrophoneLevel(int AudioLevel) {
  if (Instance) Instance->MicLevel->setValue(std::clamp(AudioLevel, 0, 100));
}

void TGPSStatusForm::UpdateVoiceRecognition() {
  if (!Instance) return;
  // The group's slot would store the preference again and call EnableVoiceControl; showing a
  // switch made elsewhere must do neither.
  const QSignalBlocker blocker(Instance->VoiceRecognition);
  Instance->VoiceRecognition->setChecked(Preferences().DesktopParams.EnableVoiceRecognition != 0);
}

// Sets the cycle reference to the moment of the click, on the intersection and phase chosen on the
// page. It can also run without the window, and then uses what the plan already holds.
void TGPSStatusForm::SynchronizeClocksNow() {
  // Taken before anything else, since the time spent on the undo step and on storing the choices
  // would otherwise make the reference late.
  const TDateTime t = SynchronizationClickTime(GPSReceiver());
  // Stores the choices, with an undo step, before SynchronizeClocksAt runs, so that it finds the
  // target the user sees on the page.
  if (Instance) Instance->GetNetworkGPSParameters(true);
  TDateTime stored = 0;
  // On failure the time boxes and the displayed moment stay as they were.
  if (!SynchronizeClocksAt(t, stored)) return;
  if (Instance) {
    double local = 0;
    if (GpsGeodesy::GetLocalTimeFromUTC(stored, local)) {
      // The value that was stored is shown, which need not equal the moment of the click, and it
      // is kept so that closing the window stores the same one again.
      Instance->DisplayedSynchDateTime = stored;
      Instance->showLocalSynchTime(stored);
      Instance->UpdateCycleStartTimeListBox();
    }
  }
}
