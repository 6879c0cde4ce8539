/*
 * Exercises the GPS status form, the receiver setup and tracking functions and the GPS display
 * helpers without any hardware. The fixture puts fakes behind the program's shared hooks:
 * settings, messages, sounds, receiver factory, trip recorder and main window. A test typically
 * edits the shared GPSConnection() record, lets the form or SetupGPS() take it up, drives the fake
 * receiver, and then looks at the controls, the record and what the fakes noted. Because that
 * record is shared, the order of filling the form, resetting the record and reading the form back
 * is what gives the round-trip checks their meaning. The last two tests need no fixture, since
 * they check drawing geometry and colours from plain arguments.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <cmath>
#include <cstring>

#include "GpsAppTestSupport.h"
#include "appbase/PreferenceRecords.h"
#include "common/SerialLine.h"
#include "gps/GPSComPort.h"
#include "gps/GPSDisplays.h"
#include "gps/windows/GPSStatusForm.h"
#include "platform/Registry.h"

using namespace gpsapp;

namespace {

constexpr double kViewPi = 3.14159265358979323846;

// The member order matters. C++ builds members from top to bottom and destroys them in reverse, so
// the store, the sink and the logging flag each stand above the member that is handed them and
// outlive it.
class GPSViewFixture : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  GpsStateGuard guard;
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  RecordingSounds sounds;
  int made = 0;
  // Not owned: the factory gives the receiver away and keeps only this address, so it is good just
  // as long as the program keeps that receiver.
  FakeReceiver* lastMade = nullptr;
  // Copied into a fake when the factory makes it. Set it before the call that creates the
  // receiver; a later change does not reach one that already exists.
  int fakeOpenedPort = 0;
  bool logging = false;
  FakeTripRecorder recorder{logging};
  VisibleMainWindowHost mainWindow;

  void SetUp() override {
    SetGPSSoundPlayer(&sounds);
    // Captures the fixture, so the count, the last receiver and the port can be followed from the
    // test body however deep in the program the creation happens.
    SetTestReceiverFactory([this](const TGPSConnectionRecord&) {
      ++made;
      auto r = std::make_unique<FakeReceiver>();
      r->openedPort = fakeOpenedPort;
      lastMade = r.get();
      return r;
    });
    SetGPSTripRecorder(&recorder);
    SetGPSSessionHost(&mainWindow);
  }
  // Runs before the fixture's members are destroyed, so the form goes while the settings, sinks
  // and main window it may use still exist. Where no form was made, deleting a null pointer does
  // nothing.
  void TearDown() override { delete TGPSStatusForm::Instance; }
};

// Compares the raw bytes, so a field without a control of its own counts too, and a float has to
// come back bit for bit.
bool ViewSameRecord(const TGPSConnectionRecord& a, const TGPSConnectionRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace

// The controls give back the record they were filled from, over the special
// mappings: the inverted sound bits, the marker item, the image styles.
TEST_F(GPSViewFixture, ControlsRoundTripTheRecord) {
  TGPSStatusForm form;
  struct Case {
    const char* name;
    // Edits the shared record in place, starting from the defaults, so a case names only what
    // differs from them.
    std::function<void(TGPSConnectionRecord&)> set;
  };
  const std::vector<Case> cases = {
      {"defaults", [](TGPSConnectionRecord&) {}},
      {"every sound bit", [](TGPSConnectionRecord& r) { r.MakeSounds = 63; }},
      {"no sound bit (both inverted bits clear)", [](TGPSConnectionRecord& r) { r.MakeSounds = 0; }},
      {"solid ball", [](TGPSConnectionRecord& r) { r.GPSMarker = GM_SolidBall; }},
      {"vehicle icon 2",
       [](TGPSConnectionRecord& r) {
         // The image style decides which list item is shown, yet the marker kind underneath must
         // survive the trip as well, because the whole record is compared.
         r.GPSMarker = GM_SolidBall;
         r.GPSImageStyle = GI_LargeImage;
       }},
      {"Garmin on port 7",
       [](TGPSConnectionRecord& r) {
         r.GPSReceiverType = GT_GarminProprietary;
         r.PortNumber = 7;
         r.BaudRate = 9600;
         r.HwFlowControl = 2;
         r.DTROn = 1;
       }},
      {"options",
       [](TGPSConnectionRecord& r) {
         // Three flags joined in one field: each has to be split out to its control and joined
         // again without disturbing the others.
         r.TripLogRecordingOption = TR_AutoSaveDiagram | TR_DisablePowerSaving | TR_NoTripLogAutoSave;
         r.AutoSaveDgmFrequency = 40;
         r.AutoSaveTripLogFrequency = 9;
         r.Parity = pEven;
         r.StopBits = 2;
         r.DataBits = 7;
         r.SwFlowControl = swfBoth;
         r.MakeBandSounds = 1;
         // 2.5 is exact in binary, so passing through a decimal spin box leaves no rounding for
         // the byte comparison to trip over.
         r.SecondsOfTolerance = 2.5f;
         r.PenWidth = 3;
         r.PenColor = 0x0000FF;
         r.PenStyle = 2;
         r.MarkerBallSize = 20;
         r.ScrollDiagram = GS_ScrollContinuously;
         r.ScrollNetworkView = GS_ScrollAsNeeded;
         r.InterruptionTolerance = 33;
         r.AlertedGapInGPSReports = 12;
         r.MarkAllPositions = 1;
         r.MarkAllTimes = 1;
         r.ShowGPSOffsetText = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GPSConnection().SetToDefaults();
    c.set(GPSConnection());
    // A copy, not a reference: the shared record is overwritten below before the comparison.
    const TGPSConnectionRecord expected = GPSConnection();
    form.WriteDataToDlg();
    // Wipes the record so that the values can come only from the controls. The reset alone would
    // already satisfy the "defaults" case, so the port is also set to a number that the form must
    // replace.
    GPSConnection().SetToDefaults();
    GPSConnection().PortNumber = 99;
    form.ReadDataFromDlg();
    EXPECT_TRUE(ViewSameRecord(GPSConnection(), expected));
  }
}

TEST_F(GPSViewFixture, SpecialMappingsOfTheControls) {
  TGPSStatusForm form;
  GPSConnection().MakeSounds = 0;
  form.WriteDataToDlg();
  EXPECT_TRUE(form.JustFirstCrossing->isChecked()) << "bit 16 clear: just once";
  EXPECT_TRUE(form.GapSinceValidGPSReport->isChecked()) << "bit 32 clear: the lull option is ticked";
  GPSConnection().GPSImageStyle = GI_SmallImage;
  form.WriteDataToDlg();
  EXPECT_EQ(form.MarkerList->currentIndex(), 2);
  EXPECT_FALSE(form.MarkerBallSize->isEnabled()) << "size only for the drawn markers";
  GPSConnection().GPSImageStyle = GI_HandDrawn;
  // A stored size of 2 is shown as 4, and reading the form then writes 4 to the record. A size
  // below 4 therefore does not survive the round trip, unlike the 20 used in the test above.
  GPSConnection().MarkerBallSize = 2;
  form.WriteDataToDlg();
  EXPECT_EQ(form.MarkerBallSize->value(), 4);
  form.ReadDataFromDlg();
  EXPECT_EQ(GPSConnection().MarkerBallSize, 4);
}

// A stored location-sensor type on a computer without that sensor is shown
// as no selection and stored back unchanged (not silently turned into Garmin).
TEST_F(GPSViewFixture, AbsentLocationSensorKeepsTheStoredType) {
  GPSConnection().GPSReceiverType = GT_InternalLocationSensor;
  GPSConnection().InternalLocationSensorIndex = 1;
  SaveGPSConnectionRecord();
  TGPSStatusForm form;
  form.WriteDataToDlg();
  EXPECT_EQ(form.GPSReceiverType->currentIndex(), -1);
  EXPECT_FALSE(form.SerialPort->isEnabled());
  // With no item selected, the controls cannot tell the type or the sensor number. After this
  // reset both can come only from what the form remembered when it was filled.
  GPSConnection().SetToDefaults();
  form.ReadDataFromDlg();
  EXPECT_EQ(GPSConnection().GPSReceiverType, GT_InternalLocationSensor);
  EXPECT_EQ(GPSConnection().InternalLocationSensorIndex, 1);
}

TEST_F(GPSViewFixture, PresentLocationSensorsFollowTheFixedTypes) {
  const uint32_t full = kSensorLatitude | kSensorLongitude | kSensorSpeed | kSensorTrueHeading;
  // Supplied as B, then A, but expected in the list as A, then B, so a sensor's number follows the
  // list and not the order of discovery.
  guard.sensors.sensors = {{QStringLiteral("Sensor B"), full, false}, {QStringLiteral("Sensor A"), full, false}};
  GPSConnection().GPSReceiverType = GT_InternalLocationSensor;
  // Past the end on purpose: with two sensors the selection falls on the last one, item 3 + 1 = 4.
  GPSConnection().InternalLocationSensorIndex = 7;
  SaveGPSConnectionRecord();
  // WriteDataToDlg is not called here, so the constructor itself has to fill the type list and
  // select the item; the record must be ready before this line.
  TGPSStatusForm form;
  EXPECT_EQ(form.GPSReceiverType->itemText(3), QStringLiteral("Sensor A"));
  EXPECT_EQ(form.GPSReceiverType->count(), 5);
  EXPECT_EQ(form.GPSReceiverType->currentIndex(), 4);
  // Items 0 to 2 are the fixed types, so item 3 is stored as sensor 3 - 3 = 0.
  form.GPSReceiverType->setCurrentIndex(3);
  form.ReadDataFromDlg();
  EXPECT_EQ(GPSConnection().GPSReceiverType, GT_InternalLocationSensor);
  EXPECT_EQ(GPSConnection().InternalLocationSensorIndex, 0);
}

// A type change applies that type's port settings and greys what it does not use.
TEST_F(GPSViewFixture, ReceiverTypeChangeAppliesItsPortSettings) {
  TGPSStatusForm form;
  // The type constant serves as the item number too. The serialEnabled column speaks for the baud
  // rate box; the port list stays enabled for all three types.
  const struct {
    int item;
    int baud;
    uint8_t hw, sw, dtr;
    bool serialEnabled, download;
  } cases[] = {{GT_Earthmate, 9600, 0, 0, 1, false, false},
               {GT_GarminProprietary, 9600, 2, 0, 1, true, true},
               {GT_NMEACompatible, 4800, 2 | 8, 0, 0, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    // The three types expect no software flow control, so a different choice is made first;
    // otherwise a type change that left the box alone would pass unnoticed.
    form.SoftwareFlow->setCurrentIndex(3);
    form.GPSReceiverType->setCurrentIndex(c.item);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test sends
    // the signal itself.
    emit form.GPSReceiverType->activated(c.item);
    form.ReadDataFromDlg();
    EXPECT_EQ(GPSConnection().BaudRate, c.baud);
    EXPECT_EQ(GPSConnection().HwFlowControl, c.hw);
    EXPECT_EQ(GPSConnection().SwFlowControl, c.sw);
    EXPECT_EQ(GPSConnection().DTROn, c.dtr);
    EXPECT_EQ(form.BaudRate->isEnabled(), c.serialEnabled);
    EXPECT_TRUE(form.SerialPort->isEnabled());
    EXPECT_EQ(form.DownloadTripsButton->isEnabled(), c.download);
  }
}

// The receiver is recreated only when the type changes; connecting stores
// the port actually opened; disconnecting while logging stops logging.
TEST_F(GPSViewFixture, SetupConnectAndDisconnect) {
  GPSConnection().PortNumber = 3;
  SaveGPSConnectionRecord();
  SetupGPS();
  ASSERT_EQ(made, 1);
  TGPSReceiver* first = GPSReceiver();
  EXPECT_TRUE(first->OfferToUpdateSystemTime());
  EXPECT_EQ(first->SecondsTolerance(), 5u);
  EXPECT_EQ(first->AlertedInterruption(), 6);
  EXPECT_TRUE(lastMade->Listened(&TGPSReceiver::GeodeticPositionReceived));
  EXPECT_FALSE(lastMade->Listened(&TGPSReceiver::TrackPointReceived)) << "download events only for Garmin";
  // Same type as before, so the existing receiver must be kept: the count stays at 1 and the
  // pointer is unchanged.
  SetupGPS();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(GPSReceiver(), first);

  TGPSStatusForm* form = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  form->GPSReceiverType->setCurrentIndex(GT_GarminProprietary);
  form->GapSinceValidGPSReport->setChecked(false);  // no lull warning: neither the receiver nor the timer
  // Differs from the stored port 3, to show that the port reported by the receiver wins over the
  // one asked for. It must precede the toggle, which creates the Garmin receiver.
  fakeOpenedPort = 5;
  // Takes up the form's unsaved choices. The changed type brings a second receiver, so the pointer
  // in first must not be used from here on.
  TGPSStatusForm::ToggleGPSTracking();
  EXPECT_EQ(made, 2);
  ASSERT_TRUE(lastMade);
  EXPECT_EQ(lastMade->connects, 1);
  EXPECT_EQ(lastMade->AlertedInterruption(), 0);
  EXPECT_TRUE(lastMade->Listened(&TGPSReceiver::TrackPointReceived));
  EXPECT_EQ(GPSConnection().PortNumber, 5);
  // List items count from 0 and ports from 1, so port 5 is item 4.
  EXPECT_EQ(form->SerialPort->currentIndex(), 4);
  EXPECT_EQ(form->ConnectButton->text(), kStopGPSTrackingCaption);
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Polling Device"));

  lastMade->SetState(GSTracking);
  UpdateTripLogAction();
  EXPECT_TRUE(mainWindow.tripEnabled);
  TGPSStatusForm::ToggleTripLogging();
  EXPECT_TRUE(logging);
  EXPECT_EQ(form->StartLoggingButton->text(), kStopLoggingTripsCaption);
  // The box as the user left it holds while logging: unticked, fixes arm no
  // lull timer; ticked again, the next fix arms it.
  lastMade->Fix();
  EXPECT_FALSE(GPSReceiverEvents().TripLoggingLullTimer.isActive());
  form->GapSinceValidGPSReport->setChecked(true);
  lastMade->Fix();
  EXPECT_TRUE(GPSReceiverEvents().TripLoggingLullTimer.isActive());
  // Stops the timer armed by the last fix, so that it cannot run out during the checks that
  // follow.
  GPSReceiverEvents().StopLullTimer();

  // The same call now disconnects, since tracking is on. Logging has to end with it, and the main
  // window and the form must both go back to their start captions.
  TGPSStatusForm::ToggleGPSTracking();
  EXPECT_FALSE(logging);
  EXPECT_EQ(mainWindow.tripCaption, kStartLoggingTripsCaption);
  EXPECT_FALSE(mainWindow.tripEnabled);
  EXPECT_FALSE(form->StartLoggingButton->isEnabled());
  EXPECT_EQ(form->ConnectButton->text(), kStartGPSTrackingCaption);
  EXPECT_FALSE(form->SynchWarningPanel->isHidden());
}

// The port list shows the ports of this computer first and marks the
// numbers past them; choosing one of those and starting tracking tells which
// port is missing and which exist (there is nobody to ask for another).
TEST_F(GPSViewFixture, PortThatDoesNotExistIsToldOf) {
  SetGPSReceiverFactory(nullptr);  // the NMEA receiver on its serial port
  ListedSerialPorts ports({QStringLiteral("/dev/ttyNONE0")});
  setSerialPorts(&ports);
  TGPSStatusForm* form = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  EXPECT_EQ(form->SerialPort->count(), 256);
  EXPECT_EQ(form->SerialPort->itemText(0), QStringLiteral("/dev/ttyNONE0"));
  // Item i stands for port i + 1, so item 2 is COM3. Only item 0 is backed by a listed port and
  // bears its device name.
  EXPECT_EQ(form->SerialPort->itemText(2), QStringLiteral("COM3 (not found)"));
  form->SerialPort->setCurrentIndex(2);
  TGPSStatusForm::ToggleGPSTracking();
  // Done before the first ASSERT, which would leave the function at once and keep the program
  // pointing at the local port list after its destruction.
  setSerialPorts(nullptr);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtError);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QLatin1String("Cannot connect to the GPS receiver.\n")));
  EXPECT_TRUE(sink.asked[0].text.contains(QLatin1String("COM3 does not exist"))) << sink.asked[0].text.toStdString();
  EXPECT_TRUE(sink.asked[0].text.contains(QLatin1String("/dev/ttyNONE0"))) << sink.asked[0].text.toStdString();
  EXPECT_EQ(form->StatusLabel->text(), QStringLiteral("Not Connected"));
  EXPECT_EQ(form->ConnectButton->text(), kStartGPSTrackingCaption);
  EXPECT_EQ(GPSConnection().PortNumber, 3) << "the choice is kept";
}

// Each sound plays only when its option is on; the tracking-started sound
// plays on entering tracking, not while it continues.
TEST_F(GPSViewFixture, SoundsFollowTheirOptions) {
  SetupGPS();
  // The cast holds because the fixture's factory makes nothing but FakeReceiver objects.
  auto* r = static_cast<FakeReceiver*>(GPSReceiver());
  GPSConnection().MakeSounds = MS_TrackingStartedOrInterrupted;
  r->SetState(GSTracking);
  UpdateGPSStatus();
  UpdateGPSStatus();
  EXPECT_EQ(sounds.played, std::vector<QString>{QStringLiteral("TrackingStarted.Wav")});
  r->SetState(GSSearchingForFix);
  UpdateGPSStatus();
  GPSConnection().MakeSounds = 0;
  r->SetState(GSTracking);
  UpdateGPSStatus();
  // Still the one sound from the start: neither falling back to searching with the option on, nor
  // tracking again with it off, has added another.
  EXPECT_EQ(sounds.played.size(), 1u);

  const struct {
    TAcceptanceBandIndex band;
    const char* wave;
  } bands[] = {{AB_TooLateArrival, "TooLateArrival.Wav"},
               {AB_LateArrival, "LateArrival.Wav"},
               {AB_EarlyArrival, "EarlyArrival.Wav"},
               {AB_TooEarlyArrival, "TooEarlyArrival.Wav"}};
  for (const auto& b : bands) {
    sounds.played.clear();
    GPSConnection().MakeBandSounds = 0;
    ShowAcceptanceBandStatus(b.band);
    EXPECT_TRUE(sounds.played.empty());
    GPSConnection().MakeBandSounds = 1;
    ShowAcceptanceBandStatus(b.band);
    EXPECT_EQ(sounds.played, std::vector<QString>{QString::fromLatin1(b.wave)});
  }
  // Counted as a difference, because the calls above may have stopped sounds too.
  const int stops = sounds.stops;
  ShowAcceptanceBandStatus(AB_Comfortable);
  EXPECT_EQ(sounds.stops, stops + 1) << "no sound to play stops the one started";
}

// The live displays of the Position, Satellites and Diagnostics pages.
TEST_F(GPSViewFixture, PositionPageShowsTheFixAndKeepsTheCourseWhileStanding) {
  SetupGPS();
  auto* r = static_cast<FakeReceiver*>(GPSReceiver());
  r->SetState(GSTracking);
  r->SetValid(true);
  Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::mph);
  TGPSStatusForm* form = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  // The receiver gives angles in radians and speed in metres per second: 10 m/s x 2.23694 is the
  // 22.37 miles/hour expected below. A negative longitude reads as west.
  r->latitude = 45.5 * kViewPi / 180;
  r->longitude = -122.6 * kViewPi / 180;
  r->speed = 10;
  r->course = 1.25;
  r->Fix();
  EXPECT_EQ(form->LatitudeValue->text().left(5), QStringLiteral("N 45°"));
  EXPECT_TRUE(form->LongitudeValue->text().startsWith(QStringLiteral("W 122°")));
  EXPECT_EQ(form->SpeedValue->text(), QStringLiteral("22.37 miles/hour"));
  EXPECT_DOUBLE_EQ(form->CurrentCourse, 1.25);
  EXPECT_TRUE(form->AccuracyLabel->isHidden()) << "no estimated errors: no accuracy";
  EXPECT_TRUE(form->SynchWarningPanel->isHidden());
  EXPECT_FALSE(form->DateTimeLabel->text().isEmpty());

  // Exactly on the limit, with a new course of 3.0 that must be ignored. The error estimates are
  // switched on in the same step to bring up the accuracy label.
  r->speed = 0.3;
  r->course = 3.0;
  r->haveErrors = true;
  r->Fix();
  EXPECT_DOUBLE_EQ(form->CurrentCourse, 1.25) << "0.3 m/s or less keeps the course";
  EXPECT_FALSE(form->AccuracyLabel->isHidden());

  r->havePosition = false;
  r->Fix();
  EXPECT_FALSE(form->SynchWarningPanel->isHidden());
  // Puts back the speed unit changed above, which lives in the shared preferences.
  ResetPreferences();
}

TEST_F(GPSViewFixture, SatelliteMemoAndRawDataFollowTheirPages) {
  SetupGPS();
  auto* r = static_cast<FakeReceiver*>(GPSReceiver());
  // The first flag decides whether a satellite is listed, so number 12 is left out of the memo.
  // The next four flags give the status letters: true, false, true, false reads N-T-.
  r->satellites = {{5, 0, 0, 41, true, true, false, true, false}, {12, 1, 1, 30, false}};
  TGPSStatusForm* form = TGPSStatusForm::ShowGPSDlg(true, nullptr);
  GPSReceiverEvents().GPSReceiverVisibleSatellites(r);
  EXPECT_EQ(form->ChannelSummary->toPlainText(), QStringLiteral("No. Stat. dB\n  5 N-T-  41"));

  form->PageControl->setCurrentIndex(0);
  form->RawDataMemo->setPlainText(QStringLiteral("untouched"));
  r->Raw("$GPRMC,1");
  EXPECT_EQ(form->RawDataMemo->toPlainText(), QStringLiteral("untouched")) << "Diagnostics page hidden";
  // Lines that arrive while the page is hidden are kept though not shown. The next line with the
  // page open brings both into the memo and replaces the text put there by hand.
  form->PageControl->setCurrentIndex(6);
  r->Raw("$GPRMC,2");
  EXPECT_EQ(form->RawDataMemo->toPlainText(), QStringLiteral("$GPRMC,1\n$GPRMC,2"));
}

// Screen y grows downwards, so course 0 points to y = 0. The barbs lie 32.5 pixels from the
// centre, 10 degrees to either side of the course: 32.5 x sin 10° = 5.6437 and 32.5 x cos 10° =
// 32.0063. The fifth point repeats the tip, which closes the head.
TEST(GPSDisplays, HeadingArrowOnAHundredPixelBox) {
  const QRectF box(0, 0, 100, 100);
  const struct {
    double course;
    QPointF tail, tip, barb1, barb2;
  } cases[] = {{0, {50, 100}, {50, 0}, {50 - 5.6437, 50 - 32.0063}, {50 + 5.6437, 50 - 32.0063}},
               {kViewPi / 2, {0, 50}, {100, 50}, {50 + 32.0063, 50 - 5.6437}, {50 + 32.0063, 50 + 5.6437}}};
  for (const auto& c : cases) {
    const QPolygonF p = HeadingArrowPolygon(box, c.course);
    ASSERT_EQ(p.size(), 5);
    for (const auto& [got, want] :
         {std::pair{p[0], c.tail}, {p[1], c.tip}, {p[2], c.barb1}, {p[3], c.barb2}, {p[4], c.tip}}) {
      EXPECT_NEAR(got.x(), want.x(), 1e-3);
      EXPECT_NEAR(got.y(), want.y(), 1e-3);
    }
  }
  QImage image(100, 100, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  PaintHeading(painter, box, 0);
  painter.end();
  // At course 0 the head reaches from the tip at y = 0 to the barbs at about y = 18, so y = 10 is
  // inside it. The second pixel lies 30 from the centre, within the disc's radius of 50 and clear
  // of the arrow. The black fill shows that both colours were really painted.
  EXPECT_EQ(image.pixelColor(50, 10), QColor(0x80, 0, 0)) << "the arrow's head";
  EXPECT_EQ(image.pixelColor(20, 50), QColor(Qt::white)) << "the disc beside it";
}

TEST(GPSDisplays, SkyPlotRadiusByElevation) {
  const double w = 200;
  // Straight overhead is the centre whatever the azimuth, hence the arbitrary 1.0.
  EXPECT_NEAR(SkyPlotOffset(w, 1.0, kViewPi / 2).manhattanLength(), 0, 1e-9);
  // The radius falls evenly with elevation: 45 degrees gives 50 on a 200 wide plot, half of the
  // horizon's 100. A cosine projection would give about 70.7.
  const QPointF inner = SkyPlotOffset(w, kViewPi / 2, kViewPi / 4);
  EXPECT_NEAR(inner.x(), w / 4, 1e-9) << "45 degrees on the inner circle, east to the right";
  EXPECT_NEAR(inner.y(), 0, 1e-9);
  const QPointF outer = SkyPlotOffset(w, 0, 0);
  EXPECT_NEAR(outer.y(), -w / 2, 1e-9) << "the horizon on the outer circle, north up";
  // The flags are weighed in order: a false first one gives gray whatever the rest say, then the
  // second gives green, the third yellow, and with neither of them the colour is red.
  EXPECT_EQ(SatelliteColour(true, true, true, true), QColor(Qt::green));
  EXPECT_EQ(SatelliteColour(true, false, true, true), QColor(Qt::yellow));
  EXPECT_EQ(SatelliteColour(true, false, false, true), QColor(Qt::red));
  EXPECT_EQ(SatelliteColour(false, true, true, true), QColor(Qt::gray));
  EXPECT_EQ(SatelliteMemoLine(7, true, false, true, false, 38), QStringLiteral("  7 N-T-  38"));
  EXPECT_EQ(MarkerBarInset(1, 16), 3);
}
