/*
 * Checks the rules, the stored settings and the tracking module without the real form. The
 * settings tests write raw records to a test registry, load them and compare bytes; the rules
 * tests feed tables of values to plain functions. The module tests use a fixture in which a fake
 * window holds the connection record and receives points, and a fake speech engine takes the place
 * of the real one. Recognised phrases are passed in by rule number, and the tests then look at the
 * connection, the mark action, sounds and messages.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cstring>

#include "WayfarelTestSupport.h"
#include "common/SerialLine.h"
#include "gps/EarthmateGPSReceiver.h"
#include "gps/GarminGPSReceiver.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "wayfarel/WayfarelRules.h"

using namespace wayfareltest;

namespace {

const QString kOlderKey = QStringLiteral("\\Software\\Corvanta Software\\Corvanta\\10.0");

// Creates the key if needed and writes the bytes as they are. A failed assertion returns from this
// helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void store(SettingsStore* settings, const QString& key, const char* name, const void* data, int size) {
  TRegistry reg(settings);
  ASSERT_TRUE(reg.OpenKey(key, true));
  ASSERT_TRUE(reg.WriteBinaryData(QString::fromLatin1(name), data, size));
}

TEST(WayfarelSettings, WithNothingStoredTheRecordHoldsWayfarelsDefaults) {
  WayfarelState state;
  GPSConnection().BaudRate = 1;  // whatever was there goes
  ReadWayfarelSettings();
  // The defaults as a field-by-field record; every other byte is zero.
  TGPSConnectionRecord expected;
  // The bytes are compared as a block, so padding and unnamed fields have to be zero before the
  // known values go in.
  std::memset(&expected, 0, sizeof expected);
  expected.PortNumber = 1;
  expected.BaudRate = 4800;
  expected.DataBits = 8;
  expected.StopBits = 1;
  // 2 + 8, the bits behind the UseRTS and RequireCTS boxes.
  expected.HwFlowControl = 10;
  expected.SecondsOfTolerance = 3.0f;
  expected.InterruptionTolerance = 7;
  expected.MakeSounds = 7;
  expected.TripLogRecordingOption = 1;
  expected.AutoSaveDgmFrequency = 15;
  expected.ShowGPSOffsetText = 1;
  expected.PenWidth = 1;
  expected.PenColor = 0x008000;
  expected.MarkerBallSize = 16;
  EXPECT_EQ(std::memcmp(&GPSConnection(), &expected, sizeof expected), 0);
}

TEST(WayfarelSettings, ReadsTheCurrentKeyOnlyWithoutRepairsAndKeepsTheNamePattern) {
  WayfarelState state;
  // An older release's record is not read.
  TGPSConnectionRecord older = GPSConnection();
  older.BaudRate = 38400;
  ASSERT_NO_FATAL_FAILURE(store(state.settings.get(), kOlderKey, kGPSConnectionValue, &older, sizeof older));
  ReadWayfarelSettings();
  // 4800 is the default; 38400 here would mean the older key had been read.
  EXPECT_EQ(GPSConnection().BaudRate, 4800);

  // The current record is taken as stored, small values included.
  TGPSConnectionRecord current;
  SetWayfarelConnectionDefaults(current);
  current.GPSReceiverType = GT_InternalLocationSensor;
  // Zero is kept here, where the default is 7; a read that corrected low values would fail the
  // comparison below.
  current.InterruptionTolerance = 0;
  current.AutoSaveDgmFrequency = 0;
  current.PortNumber = 4;
  ASSERT_NO_FATAL_FAILURE(store(state.settings.get(), kProgramKey, kGPSConnectionValue, &current, sizeof current));
  UnitsOfMeasureRecord units;
  units.SetToDefaults();
  units.SpeedUnit = uint8_t(SpeedUnitIndex::kph);
  units.DistanceUnit = uint8_t(DistUnitIndex::meter);
  ASSERT_NO_FATAL_FAILURE(store(state.settings.get(), kProgramKey, kUnitsOfMeasureValue, &units, sizeof units));
  {
    TRegistry reg(state.settings.get());
    ASSERT_TRUE(reg.OpenKey(kProgramKey, true));
    reg.WriteString(QString::fromLatin1(kTripLogNamePatternValue), QStringLiteral("Run &[Date]"));
  }
  ReadWayfarelSettings();
  EXPECT_EQ(std::memcmp(&GPSConnection(), &current, sizeof current), 0);
  EXPECT_EQ(Preferences().UnitsOfMeasure.SpeedUnit, uint8_t(SpeedUnitIndex::kph));
  EXPECT_EQ(Preferences().UnitsOfMeasure.DistanceUnit, uint8_t(DistUnitIndex::meter));

  // Saving on close writes back the pattern Corvanta uses, not a default.
  TGSPModule module;
  // No window is set on this module, so the record saved is the global one just loaded.
  ASSERT_TRUE(module.SaveGPSConnection(false));
  TRegistry reg(state.settings.get());
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
  EXPECT_EQ(reg.ReadString(QString::fromLatin1(kTripLogNamePatternValue)), QStringLiteral("Run &[Date]"));
  EXPECT_EQ(reg.ReadBinary(QString::fromLatin1(kGPSConnectionValue)),
            QByteArray(reinterpret_cast<const char*>(&current), sizeof current));
}

TEST(WayfarelRules, CoordinateLinesWrapTheLongitude) {
  struct Case {
    double lat, lon;  // degrees
    const char* line;
  } cases[] = {
      {45.5, -122.625, "45.5000000,-122.6250000"},  {45.5, 190, "45.5000000,-170.0000000"},
      {-33.5, -190, "-33.5000000,170.0000000"},     {0, 180, "0.0000000,180.0000000"},
      {12.3456789, 550, "12.3456789,-170.0000000"}, {-0.00000004, -0.00000006, "0.0000000,-0.0000001"},
  };
  // Whole turns are removed: 550 - 720 = -170 and -190 + 360 = 170, while 180 stays positive.
  // Seven decimals are kept, so -0.00000004 becomes zero without a minus sign and -0.00000006
  // becomes -0.0000001.
  for (const Case& c : cases)
    EXPECT_EQ(CoordinateLine(c.lat * kDeg, c.lon * kDeg), QString::fromLatin1(c.line)) << c.lat << " " << c.lon;
}

// A longitude of any size is brought back by whole turns, not stepped.
TEST(WayfarelRules, CoordinateLinesOfHugeLongitudesEnd) {
  // Doubles near 1e20 lie 16384 apart, so subtracting one turn of about 6.28 changes nothing and a
  // loop that steps down would not end.
  for (const double radians : {1e20, -1e20, 1e300}) {
    const QStringList parts = CoordinateLine(0.5, radians).split(QLatin1Char(','));
    ASSERT_EQ(parts.size(), 2) << radians;
    // std::remainder gives a value from -pi to pi, thus -180 to 180 degrees; the tolerance leaves
    // room for the rounding to seven decimals.
    EXPECT_NEAR(parts[1].toDouble(), std::remainder(radians, 2 * M_PI) * 180 / M_PI, 1e-6) << radians;
  }
}

TEST(WayfarelRules, VoiceRuleRangesAndReceiverTypeDefaults) {
  // The pairs sit at the edges of the number bands: 7 still calls for attention and 8 does not, 19
  // stops listening and 20 does not. Numbers between the bands fall to Other.
  const std::pair<int, TVoiceCommand> rules[] = {
      {0, TVoiceCommand::Other},          {1, TVoiceCommand::Attention},     {7, TVoiceCommand::Attention},
      {8, TVoiceCommand::Other},          {11, TVoiceCommand::StopListening}, {19, TVoiceCommand::StopListening},
      {20, TVoiceCommand::Other},         {31, TVoiceCommand::Connect},       {39, TVoiceCommand::Connect},
      {41, TVoiceCommand::Disconnect},    {49, TVoiceCommand::Disconnect},    {50, TVoiceCommand::Other},
      {70, TVoiceCommand::Other},         {71, TVoiceCommand::MarkSpot},      {99, TVoiceCommand::MarkSpot},
      {100, TVoiceCommand::Other},
  };
  for (auto [rule, command] : rules) EXPECT_EQ(VoiceCommandOfRule(rule), command) << rule;

  struct Defaults {
    uint8_t type;
    int32_t baud;
    uint8_t hw, sw, dtr;
  } defaults[] = {{GT_NMEACompatible, 4800, 10, 0, 0},
                  {GT_Earthmate, 9600, 0, 0, 1},
                  {GT_GarminProprietary, 9600, 2, 0, 1},
                  // A type the list does not offer keeps what it has.
                  {GT_InternalLocationSensor, 19200, 5, 3, 1}};
  for (const Defaults& d : defaults) {
    TGPSConnectionRecord r;
    SetWayfarelConnectionDefaults(r);
    r.GPSReceiverType = d.type;
    // The starting values 19200, 5 and 3 differ from the first three rows' results, so those rows
    // show the fields being written: Earthmate turns them into 9600, 0 and 0. DTROn starts at 1,
    // so only the NMEA row, which ends at 0, proves a change.
    r.BaudRate = 19200;
    r.HwFlowControl = 5;
    r.SwFlowControl = 3;
    r.DTROn = 1;
    ApplyReceiverTypeDefaults(r);
    EXPECT_EQ(r.BaudRate, d.baud) << int(d.type);
    EXPECT_EQ(r.HwFlowControl, d.hw) << int(d.type);
    EXPECT_EQ(r.SwFlowControl, d.sw) << int(d.type);
    EXPECT_EQ(r.DTROn, d.dtr) << int(d.type);
  }
}

TEST(WayfarelRules, SpeedInEachUnitWithTwoDecimals) {
  WayfarelState state;
  const std::pair<SpeedUnitIndex, const char*> cases[] = {
      {SpeedUnitIndex::fps, "44.00 feet/sec"},   {SpeedUnitIndex::yps, "14.67 yards/sec"},
      {SpeedUnitIndex::mph, "30.00 miles/hour"}, {SpeedUnitIndex::mps, "13.41 meters/sec"},
      {SpeedUnitIndex::kph, "48.28 km/hour"},
  };
  for (auto [unit, text] : cases) {
    // SpeedText takes no unit; it reads the global preference at the time of the call.
    Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(unit);
    // 13.4112 m/s is exactly 30 miles an hour, hence 44 feet or 14.67 yards a second; times 3.6 it
    // is 48.28 km an hour.
    EXPECT_EQ(SpeedText(13.4112), QString::fromLatin1(text));
  }
  Preferences().UnitsOfMeasure.SpeedUnit = uint8_t(SpeedUnitIndex::mph);
  EXPECT_EQ(SpeedText(0), QStringLiteral("0.00 miles/hour"));
}

// ---- the module

class WayfarelModule : public ::testing::Test {
 protected:
  WayfarelState state;
  FakeWindow window;
  FakeSpeech speech;
  // Members are destroyed in reverse order, so the module goes before the fakes it points to.
  TGSPModule module;
  void SetUp() override {
    SetWayfarelConnectionDefaults(window.record);
    module.SetWindow(&window);
    module.SetSpeech(&speech);
  }
  // Detaches the window so that the module's destruction does not call into it.
  void TearDown() override { module.SetWindow(nullptr); }
};

TEST_F(WayfarelModule, ReceiverClassFollowsTheTypeAndIsMadeAgainOnlyOnAChange) {
  struct Case {
    uint8_t type;
    const char* kind;
  } cases[] = {{GT_Earthmate, "Earthmate"},
               {GT_GarminProprietary, "Garmin"},
               {GT_NMEACompatible, "NMEA"},
               {GT_InternalLocationSensor, "NMEA"},
               {255, "NMEA"}};
  auto kindOf = [](TGPSReceiver* r) {
    if (dynamic_cast<TEarthmateGPSReceiver*>(r)) return "Earthmate";
    if (dynamic_cast<TGarminGPSReceiver*>(r)) return "Garmin";
    if (dynamic_cast<TNMEAStandardGPSReceiver*>(r)) return "NMEA";
    return "none";
  };
  TGPSReceiver* previous = nullptr;
  for (const Case& c : cases) {
    // SetupGPS takes the type from the window's record, so changing it there is enough to ask for
    // another receiver.
    window.record.GPSReceiverType = c.type;
    module.SetupGPS();
    ASSERT_TRUE(module.Receiver());
    EXPECT_STREQ(kindOf(module.Receiver()), c.kind) << int(c.type);
    // 7 is the default InterruptionTolerance, which shows the record's settings reach the
    // receiver.
    EXPECT_EQ(module.Receiver()->ToleratedInterruption(), 7);
    EXPECT_EQ(module.Receiver()->Status(), GSNotConnected);
    TGPSReceiver* made = module.Receiver();
    module.SetupGPS();
    EXPECT_EQ(module.Receiver(), made) << "the same type keeps its receiver";
    // The address check skips NMEA because the last three cases share one receiver and previous
    // may be that very object.
    if (previous && std::strcmp(c.kind, "NMEA") != 0) EXPECT_NE(made, previous);
    previous = made;
  }
  // NMEA, the location sensor and "none" all run the one NMEA receiver.
  EXPECT_EQ(module.Receiver()->Baud(), 4800);
  EXPECT_EQ(module.Receiver()->ComNumber(), 1);
}

TEST_F(WayfarelModule, VoiceCommandsActOnlyAfterTheAttentionPhrase) {
  PseudoTerminalLine line;
  ASSERT_TRUE(line.Ok());
  ListedPorts ports({line.Name()});
  setSerialPorts(&ports);
  QSignalSpy marks(module.EditAddMeasurement, &QAction::triggered);
  module.VoiceCommandsOn = true;
  module.EnableVoiceControl();
  ASSERT_TRUE(speech.listening);

  // Rules 71 and 31 would mark a spot and connect, but no attention phrase has come yet, so both
  // must be ignored.
  module.SpSharedRecoContextRecognition(71, QStringLiteral("Mark Spot"));
  module.SpSharedRecoContextRecognition(31, QStringLiteral("Start GPS"));
  EXPECT_EQ(marks.count(), 0);
  EXPECT_FALSE(module.Connected());

  module.SpSharedRecoContextRecognition(1, QStringLiteral("Listen to me"));
  EXPECT_TRUE(module.PayingAttentionToVoice);
  module.SpSharedRecoContextRecognition(31, QStringLiteral("Start GPS"));
  EXPECT_TRUE(module.Connected());
  EXPECT_EQ(module.ToggleGPSConnection->text(), kStopGPSTrackingCaption);
  // Here 80 marks a spot just as 71 would, being in the same range; 45 and 12 below likewise fall
  // inside theirs.
  module.SpSharedRecoContextRecognition(80, QStringLiteral("Mark Spot"));
  EXPECT_EQ(marks.count(), 1);
  module.SpSharedRecoContextRecognition(55, QStringLiteral("Save file"));  // acknowledged, nothing else
  EXPECT_EQ(marks.count(), 1);
  EXPECT_TRUE(module.Connected());
  module.SpSharedRecoContextRecognition(45, QStringLiteral("Stop GPS"));
  EXPECT_FALSE(module.Connected());
  EXPECT_EQ(module.ToggleGPSConnection->text(), kStartGPSTrackingCaption);
  module.SpSharedRecoContextRecognition(12, QStringLiteral("Stop listening"));
  EXPECT_FALSE(module.PayingAttentionToVoice);
  module.SpSharedRecoContextRecognition(71, QStringLiteral("Mark Spot"));
  EXPECT_EQ(marks.count(), 1);

  // Switching voice commands off stops listening and forgets the attention.
  module.SpSharedRecoContextRecognition(2, QStringLiteral("Wake up"));
  module.VoiceCommandsOn = false;
  module.EnableVoiceControl();
  EXPECT_FALSE(speech.listening);
  EXPECT_FALSE(module.PayingAttentionToVoice);
}

TEST_F(WayfarelModule, AcknowledgementsFollowTheChosenMode) {
  struct Case {
    int mode;
    QStringList sounds, spoken;
  } cases[] = {{AckSilently, {}, {}},
               {AckWithTone, {QStringLiteral("Play Acknowledged.Wav")}, {}},
               {AckByRepeating, {}, {QStringLiteral("Pay attention")}}};
  for (const Case& c : cases) {
    state.sounds.events.clear();
    speech.spoken.clear();
    module.PayingAttentionToVoice = false;
    module.AcknowledgeMode = c.mode;
    module.SpSharedRecoContextRecognition(3, QStringLiteral("Pay attention"));
    EXPECT_EQ(state.sounds.events, c.sounds) << c.mode;
    EXPECT_EQ(speech.spoken, c.spoken) << c.mode;
  }
  // An unattended phrase is not acknowledged at all.
  module.PayingAttentionToVoice = false;
  speech.spoken.clear();
  module.SpSharedRecoContextRecognition(71, QStringLiteral("Mark Spot"));
  EXPECT_TRUE(speech.spoken.isEmpty());
}

TEST_F(WayfarelModule, WithoutAnEngineOrAMicrophoneVoiceCommandsStayOff) {
  speech.available = false;
  module.VoiceCommandsOn = true;
  module.EnableVoiceControl();
  EXPECT_FALSE(module.VoiceCommandsOn);
  EXPECT_FALSE(speech.listening);
  // Asks a second time; the probe count of 1 shows that the failed search is remembered.
  module.VoiceCommandsOn = true;
  module.EnableVoiceControl();
  EXPECT_EQ(speech.probes, 1) << "the engine is looked for once per run";
  EXPECT_TRUE(state.sink.asked.empty() && state.sink.notified.empty());

  FakeSpeech noMicrophone;
  noMicrophone.failStart = true;
  // A new module is needed, as the first one has already made its search. The missing engine gave
  // no message, but a microphone that fails to start must give one.
  TGSPModule other;
  other.SetSpeech(&noMicrophone);
  other.VoiceCommandsOn = true;
  other.EnableVoiceControl();
  EXPECT_FALSE(other.VoiceCommandsOn);
  EXPECT_FALSE(state.sink.asked.empty() && state.sink.notified.empty()) << "the reason is shown";
}

TEST_F(WayfarelModule, StatusSoundsFollowTheTrackingBox) {
  window.trackingSounds = true;
  module.AlertStatusChange(GS_TrackingStarted);
  module.AlertStatusChange(GS_TrackingStopped);
  EXPECT_EQ(state.sounds.events,
            QStringList({QStringLiteral("Play TrackingStarted.Wav"), QStringLiteral("Play TrackingStopped.Wav")}));
  // The alert copies the box into this bit of the global record, set or cleared.
  EXPECT_TRUE(GPSConnection().MakeSounds & MS_TrackingStartedOrInterrupted);
  // With the box cleared nothing plays, and the sound still playing stops.
  window.trackingSounds = false;
  state.sounds.events.clear();
  module.AlertStatusChange(GS_TrackingStarted);
  module.AlertStatusChange(GS_TrackingStarted);
  // Two changes give a single Stop: after the first there is nothing left to silence.
  EXPECT_EQ(state.sounds.events, QStringList{QStringLiteral("Stop")});
  EXPECT_FALSE(GPSConnection().MakeSounds & MS_TrackingStartedOrInterrupted);
}

TEST_F(WayfarelModule, MarkSpotWithoutAFixConnectsAndRecordsNothing) {
  PseudoTerminalLine line;
  ASSERT_TRUE(line.Ok());
  ListedPorts ports({line.Name()});
  setSerialPorts(&ports);
  // Triggering the action while disconnected opens the connection; the line sends nothing, so
  // there is no position to record.
  module.EditAddMeasurement->trigger();
  EXPECT_TRUE(module.Connected());
  EXPECT_EQ(window.selectedPort, 1);
  EXPECT_TRUE(window.points.empty());
  EXPECT_FALSE(state.sounds.events.contains(QStringLiteral("Play GPSPointRecorded.Wav")));
  module.ToggleGPSConnection->trigger();
  EXPECT_FALSE(module.Connected());
  EXPECT_GE(window.cleared, 1);
}

}  // namespace
