#include <gtest/gtest.h>

#include <QTest>

#include "GpsAppTestSupport.h"
#include "appbase/ChangeNotifier.h"
#include "tools/SampleNetwork.h"

using namespace gpsapp;

namespace {

// A GPS view that records which of its routines ran.
class RecordingView : public IGPSView {
 public:
  explicit RecordingView(std::function<void(const char*)> note) : note_(std::move(note)) {}
  void ReadDataFromDlg() override {}
  void UpdateGPSPosition() override { note_("view"); }
  void UpdateChannelSummary() override { note_("view.channels"); }
  void UpdateGPSRawData() override { note_("view.raw"); }
  void ShowStatusText(const QString&) override {}
  void SynchronizeTripLogLoggingActions(const QString&, bool, bool) override { note_("view.triplogaction"); }
  void SetGPSToggleCaption(const QString&, bool) override {}
  void SelectPortNumber(int) override {}
  void ShowDisconnected() override {}
  void TakeSoundControls(SoundControls) override {}

 private:
  std::function<void(const char*)> note_;
};

class ReceiverEvents : public ::testing::Test {
 protected:
  GpsStateGuard guard;
  VisibleMainWindowHost mainWindow;
  ReentrantSink sink;
  ScopedMessageSink sinkScope{&sink};
  RecordingSounds sounds;
  FakeReceiver receiver;
  std::vector<std::string> order;
  RecordingView view{[this](const char* what) { note(what); }};
  bool logging = false;
  FakeTripRecorder recorder{logging};
  std::vector<bool> setLogging;
  int recorded = 0;
  QObject windows;  // the context of the notice's connection

  // The live track's per-fix step ("vo") shows in its point count (with a
  // diagram open): it is noted before the next step that runs after it.
  void noteLiveTrack() {
    if (GPSLiveTrack().GPSPointCount == 0) return;
    order.push_back("vo");
    GPSLiveTrack().ResetGPSPosition();
  }
  void note(const char* what) {
    noteLiveTrack();
    order.push_back(what);
  }

  void SetUp() override {
    SetGPSSoundPlayer(&sounds);
    GPSReceiverEvents().Bind(receiver, false);
    receiver.SetState(GSTracking);
    SetGPSSessionHost(&mainWindow);
    recorder.onSetLogging = [this](bool on) {
      setLogging.push_back(on);
      logging = on;
    };
    // The windows that follow the drive hear of the fix on the notifier.
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::GPSChanged, &windows, [this](GPSChange what) {
      if (what != GPSChange::Position) return;
      note(GPSReceiverEvents().TripLoggingLullTimer.isActive() ? "windows(lull armed)" : "windows");
      TDateTime utc = 0;
      EXPECT_TRUE(receiver.GetCurrentUTC(utc));
      EXPECT_EQ(DateTimeToUtc(utc), DateTimeToUtc(receiver.utc));
    });
    recorder.onFix = [this](TGPSReceiver& r) {
      EXPECT_EQ(&r, &receiver);
      note("triplog");
      ++recorded;
    };
    SetGPSTripRecorder(&recorder);
    GPSLiveTrack().ResetGPSPosition();
  }
};

}  // namespace

// Every position event reaches its receivers in one fixed order; a replay
// (importing receiver) reaches only the recording.
TEST_F(ReceiverEvents, PositionFanOutRunsInItsFixedOrder) {
  struct Case {
    const char* name;
    bool viewOpen, importing, logging, lullOff;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"view open, not logging", true, false, false, false, {"view", "view.triplogaction", "triplog", "vo", "windows"}},
      {"view closed", false, false, false, false, {"triplog", "vo", "windows"}},
      {"logging with the lull timer",
       true,
       false,
       true,
       false,
       {"view", "view.triplogaction", "triplog", "vo", "windows(lull armed)"}},
      {"logging, the lull warning turned off",
       true,
       false,
       true,
       true,
       {"view", "view.triplogaction", "triplog", "vo", "windows"}},
      {"replayed text", true, true, true, false, {"triplog"}},
  };
  samplenet::BuildSampleNetwork();  // the live track steps only with a diagram open
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    order.clear();
    SetGPSView(c.viewOpen ? &view : nullptr);
    receiver.SetImporting(c.importing);
    logging = c.logging;
    GPSConnection().MakeSounds = c.lullOff ? uint8_t(15 | MS_NoLullAlert) : uint8_t(15);
    GPSReceiverEvents().TripLoggingLullTimer.start(100000);  // each event first stops it
    receiver.Fix();
    noteLiveTrack();
    EXPECT_EQ(order, c.expected);
    EXPECT_EQ(GPSReceiverEvents().TripLoggingLullTimer.isActive(), c.logging && !c.lullOff && !c.importing);
  }
  samplenet::ClearDocument();
  EXPECT_TRUE(sink.asked.empty());
}

// The lull timer is restarted by every fix, fires only after the gap, warns
// once and is armed again afterwards.
TEST_F(ReceiverEvents, LullTimerWarnsOnlyAfterTheGapAndRearms) {
  GPSReceiverEvents().LullMillisecondsPerSecond = 40;  // a "second" of 40 ms
  GPSConnection().AlertedGapInGPSReports = 3;          // 120 ms
  GPSConnection().MakeSounds = uint8_t(MS_TrackingStartedOrInterrupted);
  logging = true;
  for (int i = 0; i < 6; ++i) {
    receiver.Fix();
    QTest::qWait(40);
  }
  EXPECT_TRUE(sink.asked.empty()) << "fixes every 40 ms keep the 120 ms countdown from running out";
  int activeDuringDialog = -1;
  sink.whileOpen = [&] { activeDuringDialog = GPSReceiverEvents().TripLoggingLullTimer.isActive() ? 1 : 0; };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.asked.empty(); }, 2000));
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, kLullText + kCableAdvice);
  EXPECT_EQ(sink.asked[0].helpContext, 203);
  EXPECT_EQ(sink.asked[0].type, mtWarning);
  EXPECT_EQ(activeDuringDialog, 0) << "the timer is off while the warning is shown";
  EXPECT_TRUE(GPSReceiverEvents().TripLoggingLullTimer.isActive()) << "armed again after the warning";
  EXPECT_EQ(sounds.played, std::vector<QString>{QStringLiteral("TrackingLull.Wav")});
  EXPECT_TRUE(logging) << "a lull only warns; recording goes on";

  // Logging stopped: the timer stops and a late tick says nothing.
  SetLoggingTrips(false);
  EXPECT_FALSE(GPSReceiverEvents().TripLoggingLullTimer.isActive());
  receiver.Silence();
  EXPECT_EQ(sink.asked.size(), 1u);
}

// The lull warning as its option says: unticked (bit 32 set), a gap while
// logging warns of nothing, neither while it lasts nor when the reports
// resume; ticked, a gap is warned of once, while it lasts or, when the timer
// did not run out, when the receiver tells it on resuming.
TEST_F(ReceiverEvents, LullWarningFollowsItsOption) {
  GPSReceiverEvents().LullMillisecondsPerSecond = 20;
  GPSConnection().AlertedGapInGPSReports = 3;  // 60 ms
  logging = true;

  GPSConnection().MakeSounds = uint8_t(MS_TrackingStartedOrInterrupted | MS_NoLullAlert);
  receiver.Fix();
  EXPECT_FALSE(GPSReceiverEvents().TripLoggingLullTimer.isActive());
  QTest::qWait(200);
  receiver.Silence();  // as a receiver with an alert set before the option changed
  EXPECT_TRUE(sink.asked.empty()) << "the warning is turned off";
  EXPECT_TRUE(sounds.played.empty());

  GPSConnection().MakeSounds = uint8_t(MS_TrackingStartedOrInterrupted);
  receiver.Fix();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sink.asked.empty(); }, 2000));
  GPSReceiverEvents().TripLoggingLullTimer.stop();
  receiver.Silence();  // the reports resume after the gap already warned of
  receiver.Fix();
  EXPECT_EQ(sink.asked.size(), 1u) << "one warning per gap";
  receiver.Silence();  // a gap the timer did not see (reports came, none valid)
  EXPECT_EQ(sink.asked.size(), 2u);
  for (const MessageRequest& m : sink.asked) EXPECT_EQ(m.text, kLullText + kCableAdvice);
}

// A silence reported during the lull warning returns at once.
TEST_F(ReceiverEvents, SecondSilenceDuringTheWarningReturnsAtOnce) {
  logging = true;
  sink.whileOpen = [&] { receiver.Silence(); };
  receiver.Silence();
  EXPECT_EQ(sink.asked.size(), 1u);
}

// An interruption always stops the recording; it tells the user only while
// trips were being logged, and only once while the warning is open.
TEST_F(ReceiverEvents, InterruptionStopsLoggingAndWarnsOnceOnlyWhileLogging) {
  GPSConnection().MakeSounds = MS_TrackingStartedOrInterrupted;
  receiver.Interrupt();
  EXPECT_EQ(setLogging, std::vector<bool>{false});
  EXPECT_TRUE(sink.asked.empty()) << "an interruption while not logging is silent";
  EXPECT_TRUE(sounds.played.empty());

  logging = true;
  sink.whileOpen = [&] {
    logging = true;  // as if recording had been restarted meanwhile
    receiver.Interrupt();
  };
  receiver.Interrupt();
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, kStoppedRecordingText + kCableAdvice);
  EXPECT_EQ(sink.asked[0].helpContext, 203);
  EXPECT_EQ(sink.asked[0].buttons, btn(mbOK) | btn(mbHelp));
  EXPECT_EQ(setLogging, (std::vector<bool>{false, false, false})) << "the nested event still stops logging";
  EXPECT_FALSE(logging);
  EXPECT_EQ(sounds.played, std::vector<QString>{QStringLiteral("TrackingStopped.Wav")});
}

// The other events reach the open view only.
TEST_F(ReceiverEvents, SatelliteAndRawEventsReachTheOpenViewOnly) {
  receiver.Raw("$GPGSA");
  EXPECT_TRUE(order.empty());
  SetGPSView(&view);
  receiver.Raw("$GPGSA");
  GPSReceiverEvents().GPSReceiverChannelSummary(&receiver);
  GPSReceiverEvents().GPSReceiverVisibleSatellites(&receiver);
  EXPECT_EQ(order, (std::vector<std::string>{"view.raw", "view.channels", "view.channels"}));
}

// The trip-log collection alone counts the recorded fixes for its automatic
// saves: every position event hands the fix to the recording exactly once,
// logging or not, so no fix is counted twice or missed. Starting and stopping
// go through the collection; stopping also stops the lull timer.
TEST_F(ReceiverEvents, EveryFixReachesTheRecordingOnce) {
  GPSConnection().MakeSounds = uint8_t(15);
  receiver.Fix();
  EXPECT_EQ(recorded, 1) << "the collection itself ignores fixes while not logging";
  SetLoggingTrips(true);
  for (int fix = 0; fix < 12; ++fix) receiver.Fix();
  EXPECT_EQ(recorded, 13);
  EXPECT_TRUE(GPSReceiverEvents().TripLoggingLullTimer.isActive());
  SetLoggingTrips(false);
  EXPECT_FALSE(GPSReceiverEvents().TripLoggingLullTimer.isActive());
  EXPECT_EQ(setLogging, (std::vector<bool>{true, false}));
}

// A forced disconnection plays the tracking-stopped sound and disconnects.
TEST_F(ReceiverEvents, ForcedDisconnectStopsTrackingAndLogging) {
  GPSConnection().MakeSounds = MS_TrackingStartedOrInterrupted;
  logging = true;
  receiver.SetState(GSTracking);
  GPSReceiverEvents().GPSReceiverForcedDisconnect(&receiver);
  EXPECT_EQ(sounds.played.front(), QStringLiteral("TrackingStopped.Wav"));
  EXPECT_FALSE(logging);
}
