/*
 * Drives the receiver base class without a serial port: a scripted subclass supplies position,
 * speed and time, and the tests look at the status, the events and the messages that follow. Each
 * report carries two times, the receiver's own UTC and the computer's clock at arrival, and most
 * of the checks turn on the difference between them or on the gap since the previous report. The
 * system clock, the message sink and the list of ports are replaced for the length of a scope, so
 * no test touches the real ones. The question about correcting the clock is queued, so it appears
 * only after the event queue has run.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>

#include "GpsTestSupport.h"
#include "appbase/ChangeNotifier.h"
#include "gps/GPSReceiver.h"
#include "platform/MessageSink.h"

using namespace gpstest;

namespace {

// A receiver whose fixes the test sets directly.
class ScriptedReceiver : public TGPSReceiver {
 public:
  double lat = 45 * kDeg, lon = -122 * kDeg, alt = 50, speed = 0, course = 0;
  TSystemTime time;

  // One position report at `utc`, valid or not, taken when the PC clock said `pc`.
  void Report(const QDateTime& utc, bool valid, const QDateTime& pc) {
    time = SystemTimeFromUtc(utc);
    FSystemTimeAtCurrentUTC = SystemTimeFromUtc(pc);
    SetFlag(PositionValidFlag, valid);
    DoGeodeticPosition();
  }
  void SetImporting(bool on) { SetFlag(ImportingFlag, on); }
  void AddRaw(const QByteArray& line) { AddRawDataLine(line); }
  void SetTaken(const QDateTime& pc) { FSystemTimeAtCurrentUTC = SystemTimeFromUtc(pc); }
  // What the receiver's once-a-second look at its fix does.
  void LookAtFix() { WatchForSilence(); }
  void StartTrackDownload() { DoTrackHeader(); }

  // Fills the outputs even when the fix is invalid; only the return value tells whether they may
  // be used. The speed override works the same way.
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override {
    Latitude = lat;
    Longitude = lon;
    Altitude = alt;
    return PositionIsValid();
  }
  bool GetCurrentSpeed(double& Speed, double& Course) override {
    Speed = speed;
    Course = course;
    return PositionIsValid();
  }
  // The conversion comes first, so a time that converts is still handed out when the position is
  // invalid, though the result is then false.
  bool GetCurrentUTC(TDateTime& UTC) override { return TrySystemTimeToDateTime(time, UTC) && PositionIsValid(); }
  void GetCurrentSystemTime(TSystemTime& SystemTime) override { SystemTime = time; }
};

// Members are destroyed in reverse order, so the fake clock and the sink must be declared before
// the scopes that point to them.
class GpsReceiverBase : public ::testing::Test {
 protected:
  FakeClock clock;
  ScopedSystemClock clockScope{&clock};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  ScriptedReceiver receiver;
  EventLog log;
  void SetUp() override { log.Attach(receiver); }
  // Runs the queued calls (the clock-correction question).
  static void Drain() { QCoreApplication::processEvents(); }
};

}  // namespace

TEST_F(GpsReceiverBase, DefaultsAndStatusTexts) {
  EXPECT_EQ(receiver.ComNumber(), 1);
  EXPECT_EQ(receiver.Baud(), 4800);
  EXPECT_EQ(receiver.DataBits(), 8);
  EXPECT_EQ(receiver.StopBits(), 1);
  EXPECT_FALSE(receiver.EnableDTROnOpen());  // the constructor turns DTR off
  EXPECT_EQ(receiver.SecondsTolerance(), 5u);
  EXPECT_EQ(receiver.ToleratedInterruption(), 20);
  EXPECT_EQ(receiver.AlertedInterruption(), 6);
  EXPECT_EQ(receiver.SavedRawDataLines(), 24);
  EXPECT_EQ(receiver.Status(), GSNotConnected);
  EXPECT_EQ(receiver.Port()->BufferFull, 3686);
  EXPECT_EQ(receiver.Port()->BufferResume, 409);
  const QStringList texts = {"Not Connected",
                             "Polling Device",
                             "Initializing",
                             "Not an Earthmate GPS",
                             "GPS data not Garmin proprietary",
                             "Searching for Fix",
                             "Tracking",
                             "Downloading Logs"};
  // The status value is used as the index into the texts, so the list has to follow the order of
  // the enum from GSNotConnected to GSDownloading.
  for (int s = GSNotConnected; s <= GSDownloading; ++s) EXPECT_EQ(GPSStatusString(TGPSStatus(s)), texts[s]);
  // Negative settings become 0, the value that turns the interruption or silence check off.
  receiver.SetToleratedInterruption(-5);
  receiver.SetAlertedInterruption(-1);
  EXPECT_EQ(receiver.ToleratedInterruption(), 0);
  EXPECT_EQ(receiver.AlertedInterruption(), 0);
}

TEST_F(GpsReceiverBase, ClockCorrectionIsOfferedOnlyBeyondTheTolerance) {
  struct Case {
    const char* name;
    int offsetMs;  // receiver time minus PC time
    bool importing;
    bool offer;
    bool offered;
  };
  // The difference is rounded to whole seconds before it is compared with the tolerance of 5, and
  // it must be greater: 5400 ms rounds to 5 and passes, 5600 ms rounds to 6 and brings the
  // question. The sign does not matter.
  const Case cases[] = {
      {"exactly the tolerance", 5000, false, true, false}, {"rounds to the tolerance", 5400, false, true, false},
      {"one second more", 6000, false, true, true},        {"behind by more", -6000, false, true, true},
      {"rounds above", 5600, false, true, true},           {"importing", 600000, true, true, false},
      {"not asked to offer", 600000, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new receiver for each case, because the check is made once per connection and a used one
    // would stay silent.
    ScriptedReceiver r;
    r.SetOfferToUpdateSystemTime(c.offer);
    r.SetImporting(c.importing);
    sink.asked.clear();
    const QDateTime utc = Utc(2026, 6, 5, 12);
    // The PC time is the receiver's time minus the offset, so an offset of -6000 puts the PC at
    // 12:00:06 and the receiver 6 seconds behind it.
    r.Report(utc, true, utc.addMSecs(-c.offsetMs));
    Drain();
    ASSERT_EQ(sink.asked.size(), c.offered ? 1u : 0u);
    if (c.offered) {
      EXPECT_EQ(sink.asked[0].title, QStringLiteral("Update System Time"));
      EXPECT_TRUE(
          sink.asked[0].text.startsWith(QLatin1String("Your computer system's clock is off.\n\r\tSystem time: ")));
      EXPECT_TRUE(sink.asked[0].text.contains(
          QStringLiteral("The difference is %1 seconds.").arg(c.offsetMs / 1000.0, 0, 'f', 1)));
      EXPECT_EQ(sink.asked[0].buttons, mbYesNo);
    }
    // One check per connection: a second report asks nothing.
    r.Report(utc.addSecs(1), true, utc.addSecs(1).addMSecs(-c.offsetMs));
    Drain();
    EXPECT_EQ(sink.asked.size(), c.offered ? 1u : 0u);
  }
}

TEST_F(GpsReceiverBase, ClockIsSetOnlyOnYesAndAFailureIsReported) {
  struct Case {
    int answer;
    bool allowSet;
    size_t setCalls;
    size_t messages;
  };
  // The messages count the question itself. A refusal to set the clock adds an error message after
  // it, so the last case has one attempt and two messages.
  for (const Case& c : {Case{mrNo, true, 0, 1}, Case{mrYes, true, 1, 1}, Case{mrYes, false, 1, 2}}) {
    SCOPED_TRACE(c.answer * 10 + c.allowSet);
    clock.setTo.clear();
    clock.allowSet = c.allowSet;
    clock.now = Utc(2026, 6, 5, 12);
    sink.asked.clear();
    sink.answers = {c.answer};
    // The difference is passed in days, hence the division by 86400. It is added to the clock's
    // current time, so 12:00:00 becomes 12:01:30.
    TGPSReceiver::ShowClockCorrectionPrompt(90.0 / 86400);  // the receiver is 90 s ahead
    ASSERT_EQ(clock.setTo.size(), c.setCalls);
    if (c.setCalls) {
      EXPECT_EQ(clock.setTo[0], Utc(2026, 6, 5, 12, 1, 30));
    }
    ASSERT_EQ(sink.asked.size(), c.messages);
    if (c.messages == 2) {
      EXPECT_EQ(sink.asked[1].type, mtError);
      EXPECT_TRUE(sink.asked[1].text.contains(QLatin1String("Operation not permitted")));
    }
  }
}

// Receiver dates far from the computer's clock: a week-number rollover
// (1024 weeks early, once or twice) is taken back before the clock is
// judged; any other date that far off offers nothing.
TEST_F(GpsReceiverBase, DatesFarFromTheClockAreCorrectedForTheWeekRolloverOrIgnored) {
  const QDateTime pc = Utc(2026, 6, 5, 12);
  struct Case {
    const char* name;
    QDateTime pcAtFix;
    QDateTime receiver;
    bool offered;
    double differenceSeconds;
  };
  // One rollover is 1024 * 7 = 7168 days. Added to 30 April 2000 it gives 15 December 2019: one
  // day behind a clock at 16 December 2019, so -86400 seconds are offered, but more than six years
  // away from one in June 2026, so nothing is. Without a rollover, 40 days off is still offered
  // and 366 days is not.
  const Case cases[] = {
      {"one rollover, 90 s ahead", pc, pc.addDays(-7168).addSecs(90), true, 90},
      {"two rollovers, 30 s behind", pc, pc.addDays(-2 * 7168).addSecs(-30), true, -30},
      {"40 days behind, no rollover", pc, pc.addDays(-40), true, -40 * 86400.0},
      {"a rollover that lands 7 years off", pc, Utc(2000, 4, 30, 12), false, 0},
      {"a rollover within a day", Utc(2019, 12, 16, 12), Utc(2000, 4, 30, 12), true, -86400},
      {"a year and a day behind", pc, pc.addDays(-366), false, 0},
      {"two years ahead", pc, pc.addDays(730), false, 0},
      {"before GPS time began", pc, pc.addDays(-4 * 7168).addSecs(60), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReceiver r;
    r.SetOfferToUpdateSystemTime(true);
    sink.asked.clear();
    r.Report(c.receiver, true, c.pcAtFix);
    Drain();
    ASSERT_EQ(sink.asked.size(), c.offered ? 1u : 0u);
    if (!c.offered) continue;
    EXPECT_TRUE(sink.asked[0].text.contains(
        QStringLiteral("The difference is %1 seconds.").arg(c.differenceSeconds, 0, 'f', 1)))
        << sink.asked[0].text.toStdString();
    // The question can propose a large change, so No is the preselected button.
    EXPECT_EQ(sink.asked[0].defaultButton, int(mbNo));
  }
}

// The question's default answer leaves the clock alone.
TEST_F(GpsReceiverBase, ClockQuestionDefaultsToNo) {
  ScopedMessageSink defaults{nullptr};  // answers every question with its default
  clock.setTo.clear();
  TGPSReceiver::ShowClockCorrectionPrompt(90.0 / 86400);
  EXPECT_TRUE(clock.setTo.empty());
}

TEST_F(GpsReceiverBase, SameReceiverTimeTwiceIsAStaleFix) {
  const QDateTime t = Utc(2026, 6, 5, 12);
  receiver.Report(t, true, t);
  EXPECT_EQ(receiver.Status(), GSTracking);
  // The PC clock has moved on a second and the report claims to be valid, but the receiver's time
  // has not changed. The base class withdraws the valid flag and still sends the fix event, now
  // marked invalid. The next new time restores tracking.
  receiver.Report(t, true, t.addSecs(1));
  EXPECT_FALSE(receiver.PositionIsValid());
  EXPECT_EQ(receiver.Status(), GSSearchingForFix);
  ASSERT_EQ(log.fixes.size(), 2u);
  EXPECT_FALSE(log.fixes[1].valid);
  receiver.Report(t.addSecs(1), true, t.addSecs(1));
  EXPECT_EQ(receiver.Status(), GSTracking);
}

// Gaps between reports against the two thresholds.
TEST_F(GpsReceiverBase, InterruptionAndSilenceFollowTheGapBetweenReports) {
  struct Case {
    const char* name;
    int tolerated, alerted;
    int gapSeconds;  // 0: only one report (the first after connecting)
    int interrupted, silence;
    bool lastSeenKept;
  };
  // Both thresholds must be exceeded, not just reached: a gap of exactly 20 is no interruption,
  // yet it is above 6 and so counts as silence. An interruption takes the place of the silence
  // event, so a gap of 30 gives only the first.
  const Case cases[] = {
      {"first report", 20, 6, 0, 0, 0, true},
      {"small gap", 20, 6, 3, 0, 0, true},
      {"above alerted", 20, 6, 10, 0, 1, true},
      {"above both", 20, 6, 30, 1, 0, false},
      {"tolerated 0 never interrupts", 0, 6, 3600, 0, 1, true},
      {"alerted 0 never alerts", 20, 0, 10, 0, 0, true},
      {"both 0", 0, 0, 3600, 0, 0, true},
      {"exactly tolerated", 20, 6, 20, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReceiver r;
    EventLog l;
    l.Attach(r);
    r.SetToleratedInterruption(c.tolerated);
    r.SetAlertedInterruption(c.alerted);
    const QDateTime t = Utc(2026, 6, 5, 12);
    r.Report(t, true, t);
    if (c.gapSeconds) r.Report(t.addSecs(c.gapSeconds), true, t.addSecs(c.gapSeconds));
    EXPECT_EQ(l.interrupted, c.interrupted);
    EXPECT_EQ(l.silence, c.silence);
    // An interruption also clears the time last seen; a mere silence keeps it.
    EXPECT_EQ(r.LastSeenUTC() != 0, c.lastSeenKept);
    EXPECT_EQ(l.fixes.size(), c.gapSeconds ? 2u : 1u);
    if (c.interrupted) {
      // The report that ends the long gap is itself treated as invalid, although it was sent as
      // valid and still raises its fix event.
      EXPECT_FALSE(r.PositionIsValid());
    }
  }
}

TEST_F(GpsReceiverBase, RawLinesKeepTheNewestWithoutLineEnds) {
  for (int i = 0; i < 30; ++i) receiver.AddRaw(QByteArray("$LINE,") + QByteArray::number(i) + "\r\n");
  const QStringList raw = receiver.GetRawDataStrings();
  ASSERT_EQ(raw.size(), 24);
  EXPECT_EQ(raw.front(), QStringLiteral("$LINE,6"));
  EXPECT_EQ(raw.back(), QStringLiteral("$LINE,29"));
  EXPECT_EQ(log.raw, 30);
  // A count below 1 keeps one line rather than none.
  for (int n : {0, -3}) {
    receiver.SetSavedRawDataLines(n);
    EXPECT_EQ(receiver.SavedRawDataLines(), 1);
    // All the line-end characters at the end are removed, not just one pair.
    receiver.AddRaw("$LAST\n\r\n");
    EXPECT_EQ(receiver.GetRawDataStrings(), QStringList{QStringLiteral("$LAST")});
  }
}

TEST_F(GpsReceiverBase, ExtrapolationMovesOnlyRecentFixesOfAMovingVehicle) {
  struct Case {
    const char* name;
    double speed;
    int ageMs;
    bool moves;
  };
  const Case cases[] = {
      {"standing", 1.0, 10000, false},
      {"moving", 20.0, 10000, true},
      {"old fix", 20.0, 60000, false},  // 1,200 m: beyond 1.57e-4 of the radius
      {"taken in the future", 20.0, -1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver.speed = c.speed;
    receiver.course = 0;  // north
    const QDateTime taken = Utc(2026, 6, 5, 12);
    // The index in the table moves the receiver's time on by a second per case. With the same time
    // twice, the second report would be taken as a stale fix and there would be no valid position
    // to extrapolate.
    receiver.Report(taken.addSecs(int(&c - cases)), true, taken);
    clock.now = taken.addMSecs(c.ageMs);
    double lat = 0, lon = 0, alt = 0;
    EXPECT_TRUE(receiver.GetExtrapolatedPosition(lat, lon, alt));
    // The course is due north, so only the latitude may change.
    EXPECT_DOUBLE_EQ(lon, receiver.lon);
    if (!c.moves) {
      EXPECT_DOUBLE_EQ(lat, receiver.lat);
      continue;
    }
    // The distance is measured in earth-centred coordinates, which avoids converting angles to
    // metres: 20 m/s for 10 seconds must come out as 200 m, give or take 1 m.
    TECRCoordinates a, b;
    GpsGeodesy::GetECRCoordinates(receiver.lat, receiver.lon, alt, a);
    GpsGeodesy::GetECRCoordinates(lat, lon, alt, b);
    const double moved = std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
    EXPECT_NEAR(moved, c.speed * c.ageMs / 1000.0, 1.0);
    EXPECT_GT(lat, receiver.lat);
  }
  // Without a valid fix there is nothing to extrapolate from, and the call returns false.
  receiver.Report(Utc(2026, 6, 5, 13), false, Utc(2026, 6, 5, 13));
  double lat, lon, alt;
  EXPECT_FALSE(receiver.GetExtrapolatedPosition(lat, lon, alt));
}

// A fix is stale once more than the stale-fix seconds have passed on the
// computer's clock since it arrived; never without a limit, while importing,
// without a valid fix, or when the clock was set back.
TEST_F(GpsReceiverBase, AFixIsStaleOnlyPastTheGap) {
  struct Case {
    const char* name;
    int limit;
    int ageMs;
    bool valid, importing, stale;
  };
  // The limit has to be passed: an age of 6000 ms is still fresh and 6001 ms is stale. A clock set
  // back gives a negative age, which can never pass it.
  const Case cases[] = {
      {"within the gap", 6, 5999, true, false, false},   {"exactly the gap", 6, 6000, true, false, false},
      {"just past the gap", 6, 6001, true, false, true}, {"long silent", 6, 80000, true, false, true},
      {"no limit", 0, 80000, true, false, false},        {"importing", 6, 80000, true, true, false},
      {"no valid fix", 6, 80000, false, false, false},   {"clock set back", 6, -80000, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    receiver.SetStaleFixSeconds(c.limit);
    // Each case gets its own receiver time, as a repeated one would make the fix invalid.
    const QDateTime taken = Utc(2026, 6, 5, 12).addSecs(int(&c - cases));
    receiver.Report(taken, c.valid, taken);
    receiver.SetImporting(c.importing);
    clock.now = taken.addMSecs(c.ageMs);
    EXPECT_EQ(receiver.FixIsStale(), c.stale);
    // The age does not go below 0 when the clock was set back, and -1 stands for no valid fix, so
    // callers can tell the two apart.
    EXPECT_EQ(receiver.SecondsSinceFix(), c.valid ? std::max(0.0, c.ageMs / 1000.0) : -1.0);
    // The receiver is shared by all the cases, so the flag must be off again before the next
    // report.
    receiver.SetImporting(false);
  }
}

// A stale fix ends "Tracking" with a status that says the reports stopped,
// once, until the next valid fix; a download keeps its own status.
TEST_F(GpsReceiverBase, AStaleFixEndsTrackingButNotADownload) {
  int noticed = 0;
  QObject::connect(&ChangeNotifier(), &TChangeNotifier::GPSChanged, &receiver, [&](GPSChange what) {
    if (what == GPSChange::Silence) ++noticed;
  });
  const QDateTime taken = Utc(2026, 6, 5, 12);
  receiver.Report(taken, true, taken);
  receiver.Report(taken.addSecs(1), true, taken.addSecs(1));
  ASSERT_EQ(receiver.Status(), GSTracking);
  // The last fix arrived at second 1, so at second 7 it is exactly 6 seconds old and still counts.
  // At second 8 it is 7 seconds old and tracking ends.
  clock.now = taken.addSecs(7);
  receiver.LookAtFix();
  EXPECT_EQ(receiver.StatusString(), QStringLiteral("Tracking"));
  clock.now = taken.addSecs(8);
  receiver.LookAtFix();
  // The second look finds the same stale fix and must not send another notice.
  receiver.LookAtFix();
  EXPECT_EQ(receiver.Status(), GSSearchingForFix);
  EXPECT_EQ(receiver.StatusString(), QStringLiteral("No valid GPS reports within the last 6 seconds"));
  EXPECT_EQ(noticed, 1);

  receiver.Report(taken.addSecs(8), true, taken.addSecs(8));
  EXPECT_EQ(receiver.StatusString(), QStringLiteral("Tracking"));
  receiver.StartTrackDownload();
  // The fix is now 72 seconds old, far past the limit, but the download status must survive the
  // look and no notice is sent.
  clock.now = taken.addSecs(80);
  receiver.LookAtFix();
  EXPECT_EQ(receiver.StatusString(), QStringLiteral("Downloading Logs"));
  EXPECT_EQ(noticed, 1);
}

TEST_F(GpsReceiverBase, ConnectMapsPortErrorsToMessages) {
  struct Case {
    const char* name;
    uint16_t comNumber;
    QString device;
    bool chooser;
    QString chosen;
    QString message;  // "" for none
  };
  QTemporaryDir dir;
  // A name inside a fresh temporary directory, where nothing creates it, so opening it fails on
  // every machine.
  const QString missing = dir.filePath(QStringLiteral("ttyGONE"));
  const QString noSuchPort =
      QStringLiteral("Cannot connect to the GPS receiver.\nNo COM port selected, or no such COM port found.");
  // Port 0 means the user has to choose. A number that does not exist is reported if nobody can be
  // asked; otherwise it is retried as port 0. Choosing nothing then ends quietly, while the same
  // answer to a port that was 0 from the start brings the message.
  const Case cases[] = {
      {"port 0, nobody to ask", 0, "", false, "", noSuchPort},
      {"port 0, user chose none", 0, "", true, "", noSuchPort},
      {"bad number, nobody to ask", 999, "", false, "", "COM999 does not exist"},
      {"bad number, retried with port 0, user chose none", 999, "", true, "", ""},
      {"bad number, retried, chosen port fails", 999, "", true, missing, "Make sure"},
      {"device refused", 1, missing, false, "", "Make sure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedReceiver r;
    r.SetComNumber(c.comNumber);
    r.SetDeviceName(c.device);
    // The system's ports, and a user who answers when there is one.
    struct Chooser : SerialPorts {
      const Case& c;
      int asked = 0;
      explicit Chooser(const Case& c) : c(c) {}
      bool CanChoose() const override { return c.chooser; }
      QString Choose() override {
        ++asked;
        return c.chosen;
      }
    } chooser(c);
    ScopedSerialPorts portsScope(&chooser);
    const int& asked = chooser.asked;
    sink.asked.clear();
    r.Connect();
    EXPECT_EQ(r.Status(), GSNotConnected);
    EXPECT_FALSE(r.Port()->IsOpen());
    if (c.message.isEmpty()) {
      EXPECT_TRUE(sink.asked.empty());
    } else {
      // One failed connection gives one message, also when a retry lies in between.
      ASSERT_EQ(sink.asked.size(), 1u);
      EXPECT_EQ(sink.asked[0].type, mtError);
      EXPECT_TRUE(sink.asked[0].text.startsWith(QLatin1String("Cannot connect to the GPS receiver.\n")));
      EXPECT_TRUE(sink.asked[0].text.contains(c.message));
    }
    if (c.comNumber == 999) {
      EXPECT_EQ(r.ComNumber(), c.chooser ? 0 : 999) << "the choice is kept when nobody is asked";
      // The user is asked once, so a failing choice does not start another round.
      EXPECT_EQ(asked, c.chooser ? 1 : 0);
    }
    if (!c.device.isEmpty()) {
      // When a device could not be opened, the advice comes last, after the reason for the
      // failure.
      EXPECT_TRUE(sink.asked[0].text.endsWith(QLatin1String("\nMake sure you have the correct COM port selected.")));
    }
  }
}
