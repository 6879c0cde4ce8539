#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSounds.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/NeighbourServices.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/PowerSaving.h"
#include "tests/documents/DocumentUndoScope.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

// Times are counted in days, so a second is 1/86400 of one.
constexpr double kCollectionTestSecond = 1.0 / 86400;
constexpr double kCollectionTestLat0 = 45.5 * M_PI / 180;
constexpr double kCollectionTestLon0 = -122.6 * M_PI / 180;
// Ten metres north come to about 1.57e-6 radians; the figure is rounded, so distances are compared
// with a tolerance.
constexpr double kCollectionTestMetreOfLatitude = 1 / 6367000.0;  // about, radians

// A receiver whose fix the test sets.
class CollectionFakeReceiver : public TGPSReceiver {
 public:
  // Angles are in radians. The speed is in metres per second, which a question later shows as 32.8
  // f/s.
  double lat = kCollectionTestLat0, lon = kCollectionTestLon0, alt = 30, speed = 10, course = 0;
  // Whole days with the time of day as the fraction, so .5 is noon.
  TDateTime utc = 46188.5;
  // Each flag is the return value of one getter. The getters fill in their outputs even when the
  // flag is false, so a fix can be refused only on the returned value.
  bool positionOk = true, speedOk = true, timeOk = true;
  QByteArray label;
  // Tests that fill a log opened by StartTripLogDownload turn this on before Record; the points
  // then come in while LoggingTrips stays false.
  void SetImporting(bool on) { SetFlag(ImportingFlag, on); }
  bool GetCurrentPosition(double& Latitude, double& Longitude, double& Altitude) override {
    Latitude = lat;
    Longitude = lon;
    Altitude = alt;
    return positionOk;
  }
  bool GetCurrentSpeed(double& Speed, double& Course) override {
    Speed = speed;
    Course = course;
    return speedOk;
  }
  bool GetCurrentUTC(TDateTime& UTC) override {
    UTC = utc;
    return timeOk;
  }
  QByteArray GetTrackLogLabel() override { return label; }
  // The next fix: one second and `metres` further north.
  void Advance(double metres = 10) {
    // Longitude stays put, so the drive runs due north, in agreement with course 0.
    utc += kCollectionTestSecond;
    lat += metres * kCollectionTestMetreOfLatitude;
  }
};

// Suspend adds one and Resume takes one off, so a count back at 0 shows that the two were paired.
// With a single step, one whole suspension reads as 1.
class CountingPowerBackend : public IPowerSavingBackend {
 public:
  int suspended = 0;
  int StepCount() const override { return 1; }
  bool Suspend(int) override {
    ++suspended;
    return true;
  }
  void Resume(int) override { --suspended; }
  QString Description() const override { return QStringLiteral("counting"); }
};

class TripLogCollectionTest : public ::testing::Test {
 protected:
  // The main window's save command, counted and answered as the test says;
  // File New offered and counted once a test asks for it.
  struct MainWindowStandIn : ITripLogCollectionHost {
    TripLogCollectionTest* fixture = nullptr;
    // Null means that File New is not offered. FileNew uses the pointer unchecked and so relies on
    // OffersFileNew having been asked first.
    int* fileNews = nullptr;
    bool SaveDiagram() override {
      // Counted before the answer is given, so a refused save shows up in the count as well.
      ++fixture->diagramSaves;
      return fixture->diagramSaveSucceeds;
    }
    bool OffersFileNew() override { return fileNews != nullptr; }
    void FileNew() override { ++*fileNews; }
  } mainWindow;
  // The per-trip files, as the point counts they were handed at.
  struct CountingFileSaver : ITripLogFileSaver {
    // Storing the point count at each call shows both how many saves there were and after which
    // fix each one came.
    std::vector<int>* saves = nullptr;
    void SaveToTripLogFile(TTripLog& log) override { saves->push_back(log.PointCount()); }
  } tripFiles;
  void SetUp() override {
    // Several tests count on these defaults: a sound for each point and a trip file every 15
    // fixes.
    GPSConnection().SetToDefaults();
    // A fixed pattern makes names such as "Trip #4" predictable.
    TripLogNamePattern() = QStringLiteral("Trip #&[Index]");
    tripFiles.saves = &tripFileSaves;
    SetTripLogFileSaver(&tripFiles);
    SetGPSSoundPlayer(&soundPlayer);
    mainWindow.fixture = this;
    SetTripLogCollectionHost(&mainWindow);
    InstallTripLogCollection();
  }
  void TearDown() override {
    TripLogCollection().Clear();
    // The host, file saver and sound player are members of this fixture, so the global pointers to
    // them must be cleared before it is destroyed.
    SetTripLogCollectionHost(nullptr);
    SetTripLogFileSaver(nullptr);
    SetGPSSoundPlayer(nullptr);
    undo.Clear();
    Diagrams().Clear();
    DocumentContext::instance().reset();
    ResetGPSParameters();
  }
  // Records `fixes` fixes 10 m apart through the collection.
  void Record(int fixes) {
    // The fix is handed over before the receiver moves, so the first point lies at the receiver's
    // present values. Afterwards the receiver already stands at the next fix, and a second Record
    // carries on without repeating a time.
    for (int i = 0; i < fixes; ++i) {
      TripLogCollection().UpdateGPSPosition(&receiver);
      receiver.Advance();
    }
  }

  CollectionFakeReceiver receiver;
  RecordingMessageSink sink;
  // Must be declared after sink: members are destroyed in reverse order, so the redirection ends
  // while the sink still exists.
  ScopedMessageSink scopedSink{&sink};
  DocumentUndoScope undoScope;
  TUndoList& undo = DocumentUndoList();
  std::vector<int> tripFileSaves;
  QStringList sounds;
  // The point sound, as the GPS sound player is asked to play it.
  struct SoundList : IGPSSoundPlayer {
    // Refers to the fixture's sounds list, which is declared above soundPlayer and so is built
    // before it.
    QStringList& played;
    explicit SoundList(QStringList& played) : played(played) {}
    void Play(const QString& wave) override { played << wave; }
  } soundPlayer{sounds};
  int diagramSaves = 0;
  bool diagramSaveSucceeds = true;
};

}  // namespace

// The file name part is the name with "/" and ":" turned into "_", plus whichever of date and time
// the pattern leaves out. The afternoon hour shows the 12-hour form: 14:05:09 becomes 2:05:09 PM.
TEST_F(TripLogCollectionTest, NamesComeFromThePatternWithDateAndTimeInTheFileName) {
  const TDateTime now = EncodeDateTime(2026, 6, 15, 14, 5, 9, 0);
  const TTripLogNames fourth = MakeTripLogNames(QStringLiteral("Trip #&[Index]"), now, 4);
  EXPECT_EQ(fourth.Name, QStringLiteral("Trip #4"));
  EXPECT_EQ(fourth.FileNamePart, QStringLiteral("Trip #4 6_15_2026 2_05_09 PM"));

  // Any letter case; with both date and time in the pattern nothing is appended.
  const TTripLogNames mixed = MakeTripLogNames(QStringLiteral("&[day] &[date] at &[TIME] no. &[iNdEx]"), now, 12);
  EXPECT_EQ(mixed.Name, QStringLiteral("Mon 6/15/2026 at 2:05:09 PM no. 12"));
  EXPECT_EQ(mixed.FileNamePart, QStringLiteral("Mon 6_15_2026 at 2_05_09 PM no. 12"));
  // Only the date: the time is appended.
  EXPECT_EQ(MakeTripLogNames(QStringLiteral("Run &[DATE]"), now, 1).FileNamePart,
            QStringLiteral("Run 6_15_2026 2_05_09 PM"));
}

// Three older logs come first, so the recorded one has index 3 while its name counts from one,
// "Trip #4".
TEST_F(TripLogCollectionTest, LiveLoggingRecordsEveryFixIntoTheNewestTripLog) {
  TTripLogCollection& c = TripLogCollection();
  c.AppendNewLog().Header.StartTime = 46000;  // an older trip log
  c.AppendNewLog().Header.StartTime = 46001;
  c.AppendNewLog().Header.StartTime = 46002;
  // Has to be set before the first fix, since the log is expected to carry this value as its
  // RecordedStartCycleTime.
  Doc().currentTimingPlan().SynchedDateTime = 46188.25;
  const QDateTime local(QDate(2026, 6, 15), QTime(14, 5, 9));
  // Two clocks are at work: the name takes its date and time from this fixed local clock, while
  // StartTime is the receiver's UTC of the first fix, 46188.5.
  ScopedClock clock(local);

  // Not logging: fixes are ignored.
  c.UpdateGPSPosition(&receiver);
  EXPECT_EQ(c.GetTripLogCount(), 3);
  c.SetLoggingTrips(true);
  EXPECT_TRUE(c.LoggingTrips());
  ASSERT_EQ(c.GetTripLogCount(), 4);
  // The log is there as soon as logging starts and stays empty until a fix arrives.
  EXPECT_EQ(c.GetTripLog(3)->PointCount(), 0);
  Record(20);

  const TTripLog& log = *c.GetTripLog(3);
  EXPECT_EQ(log.Header.Name.get(), QStringLiteral("Trip #4"));
  EXPECT_EQ(log.LoggingTripFileName, QStringLiteral("Trip #4 6_15_2026 2_05_09 PM"));
  EXPECT_EQ(log.Header.StartTime, 46188.5);
  EXPECT_EQ(log.Header.RecordedStartCycleTime, 46188.25);
  EXPECT_EQ(log.Header.ReferenceLatitude, kCollectionTestLat0);
  EXPECT_EQ(log.Header.ReferenceLongitude, kCollectionTestLon0);
  EXPECT_EQ(log.Header.ReferenceAltitude, 30);
  EXPECT_EQ(log.Header.TripLogSource, TLRecorded);
  EXPECT_EQ(log.DigitalSignatureStatus, DSValid);
  EXPECT_TRUE(log.IsVisibleInTimingPlan(Doc().currentTimingPlanIndex()));
  ASSERT_EQ(log.PointCount(), 20);
  // Point times count from the log's StartTime, which is the first fix, so that point is at zero.
  EXPECT_EQ(log.Points[0].RelativeTime, 0.0f);
  // Twenty fixes have 19 gaps between them: 19 seconds here and 19 × 10 m = 190 m in the next
  // check.
  EXPECT_NEAR(log.PointTime(19), 19 * kCollectionTestSecond, 1e-9);
  EXPECT_NEAR(log.GetArcDistanceMeters(log.Points[0], log.Points[19]), 190, 1.0);
  EXPECT_EQ(log.Points[5].Speed, 10.0f);
  EXPECT_EQ(sounds.size(), 20);  // the default settings sound each point
  EXPECT_EQ(sounds.value(0), QStringLiteral("GPSPointRecorded.Wav"));
  // Recording leaves the document marked as having unsaved changes.
  EXPECT_FALSE(Doc().DocumentSaved);

  c.SetLoggingTrips(false);
  EXPECT_FALSE(c.LoggingTrips());
  EXPECT_EQ(c.GetTripLogCount(), 4);
  EXPECT_EQ(c.GetTripLog(3)->Points.capacity(), 20u);  // spare room freed
  c.UpdateGPSPosition(&receiver);
  EXPECT_EQ(c.GetTripLog(3)->PointCount(), 20);
}

// Starting to log adds an empty trip log at once. If no fix has filled it by the time logging
// stops, it is taken out again, and logs that were there before stay.
TEST_F(TripLogCollectionTest, StoppingBeforeTheFirstFixLeavesTheListAsItWas) {
  TTripLogCollection& c = TripLogCollection();
  c.SetLoggingTrips(true);
  c.SetLoggingTrips(false);
  EXPECT_EQ(c.GetTripLogCount(), 0);
  c.AppendNewLog().Header.StartTime = 46000;
  c.SetLoggingTrips(true);
  receiver.positionOk = false;  // a fix without a position is no fix
  Record(3);
  c.SetLoggingTrips(false);
  EXPECT_EQ(c.GetTripLogCount(), 1);
  EXPECT_EQ(c.GetTripLog(0)->Header.StartTime, 46000);
  // An index outside the list, on either side, gives null, so callers can test the result instead
  // of the range.
  EXPECT_EQ(c.GetTripLog(-1), nullptr);
  EXPECT_EQ(c.GetTripLog(1), nullptr);
  // The services interface must report the same list as the collection itself.
  EXPECT_EQ(TripLogCollectionServices().GetTripLogCount(), 1);
}

TEST_F(TripLogCollectionTest, AFixMissingSpeedOrTimeIsIgnored) {
  TTripLogCollection& c = TripLogCollection();
  c.SetLoggingTrips(true);
  // Each flag fails alone and is then restored, so a refusal can be put down to that one getter.
  for (bool* failing : {&receiver.speedOk, &receiver.timeOk, &receiver.positionOk}) {
    *failing = false;
    Record(1);
    *failing = true;
  }
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), 0);
  // A null receiver is ignored as well; the fix after it still goes in, so none of the refusals
  // ended the logging.
  TripLogCollection().UpdateGPSPosition(nullptr);
  Record(1);
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), 1);
}

TEST_F(TripLogCollectionTest, ThePerTripFileIsWrittenEveryFifteenFixesCountingTheFirst) {
  GPSConnection().MakeSounds = 0;
  TTripLogCollection& c = TripLogCollection();
  c.SetLoggingTrips(true);
  Record(31);
  // With 31 fixes the saves fall at points 15 and 30; the next would be due at 45. This is checked
  // before logging stops, so it covers only saves made while recording.
  EXPECT_EQ(tripFileSaves, (std::vector<int>{15, 30}));
  EXPECT_TRUE(sounds.isEmpty());
  EXPECT_EQ(diagramSaves, 0);  // the diagram file only when asked for
  c.SetLoggingTrips(false);

  GPSConnection().TripLogRecordingOption = TR_NoTripLogAutoSave;
  // Emptied so that the last check sees nothing left from the first trip.
  tripFileSaves.clear();
  c.SetLoggingTrips(true);
  Record(31);
  EXPECT_TRUE(tripFileSaves.empty());
}

// The diagram file is saved every AutoSaveDgmFrequency fixes; a save that
// was refused (no name given) is not asked again while the trip goes on.
TEST_F(TripLogCollectionTest, TheDiagramIsSavedAutomaticallyAndARefusalIsNotRepeated) {
  GPSConnection().TripLogRecordingOption = TR_AutoSaveDiagram;
  GPSConnection().AutoSaveDgmFrequency = 10;
  TTripLogCollection& c = TripLogCollection();
  c.SetLoggingTrips(true);
  Record(25);
  // Of 25 fixes the 10th and the 20th ask for a save; the next would be the 30th.
  EXPECT_EQ(diagramSaves, 2);
  c.SetLoggingTrips(false);

  diagramSaves = 0;
  diagramSaveSucceeds = false;
  c.SetLoggingTrips(true);
  Record(45);
  // 45 fixes would ask at 10, 20, 30 and 40. The refusal at 10 silences the other three, leaving
  // one call.
  EXPECT_EQ(diagramSaves, 1);
  c.SetLoggingTrips(false);
  c.SetLoggingTrips(true);  // a new start asks again
  Record(10);
  // The count runs on from 1: ten fixes into the new recording the host is asked once more,
  // although it still refuses.
  EXPECT_EQ(diagramSaves, 2);
}

TEST_F(TripLogCollectionTest, ReplayedNmeaRecordsUnsignedWithoutNameSoundOrSaves) {
  TTripLogCollection& c = TripLogCollection();
  c.StartTripLogDownload();
  // Set before the first fix, because the checks below want the source to come through the
  // recording unchanged.
  c.GetTripLog(0)->Header.TripLogSource = TLUnverifiedNmeaFileImport;
  receiver.SetImporting(true);
  // Forty fixes would pass the 15 and 30 marks of a live recording, so the empty save list below
  // means something.
  Record(40);
  receiver.SetImporting(false);
  const TTripLog& log = *c.GetTripLog(0);
  EXPECT_EQ(log.PointCount(), 40);
  EXPECT_TRUE(log.Header.Name.empty());
  EXPECT_EQ(log.Header.TripLogSource, TLUnverifiedNmeaFileImport);
  EXPECT_EQ(log.DigitalSignatureStatus, DSNotSigned);
  // An unverified import shows a prefix before its name; the name is empty here, so only the
  // prefix with its trailing space is left.
  EXPECT_EQ(log.GetDisplayName(), QStringLiteral("(imported) "));
  EXPECT_TRUE(sounds.isEmpty());
  EXPECT_TRUE(tripFileSaves.empty());
  EXPECT_FALSE(c.LoggingTrips());
}

TEST_F(TripLogCollectionTest, ATrackDownloadTakesTheReceiversLabel) {
  TTripLogCollection& c = TripLogCollection();
  c.StartTripLogDownload();
  // A global switch that puts the incoming fixes down to a track download; the test sets it back
  // itself once the points are in.
  GPSDownloadMode = 1;
  // Longer than the header's name can hold: of 70 characters the first 63 are kept.
  receiver.label = QByteArray(70, 'L');
  Record(3);
  GPSDownloadMode = 0;
  const TTripLog& log = *c.GetTripLog(0);
  EXPECT_EQ(log.Header.Name.get(), QString(63, QLatin1Char('L')));
  EXPECT_EQ(log.Header.TripLogSource, TLPrerecordedDownload);
  EXPECT_EQ(log.PointCount(), 3);
  // The receiver's own track is vouched for, as a recording is: its first save signs it.
  EXPECT_EQ(log.DigitalSignatureStatus, DSValid);
  EXPECT_TRUE(log.IsSourceVerified());
  EXPECT_EQ(log.GetDisplayName(), QString(63, QLatin1Char('L')));
  EXPECT_TRUE(sounds.isEmpty());
}

TEST_F(TripLogCollectionTest, LoggingInAnEmptyDocumentOffersANewFileOnce) {
  int fileNews = 0;
  // From here on the host offers File New, which the question depends on.
  mainWindow.fileNews = &fileNews;
  sink.answers = {mrYes};
  TripLogCollection().SetLoggingTrips(true);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].helpContext, 81);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("In order to save the trip log now recording")));
  EXPECT_EQ(fileNews, 1);
  // Answering yes to the new file does not break off the start of logging.
  EXPECT_TRUE(TripLogCollection().LoggingTrips());
  TripLogCollection().SetLoggingTrips(false);

  AddArterialFrameLink(false, false, false);  // a diagram to save into: no question
  TripLogCollection().SetLoggingTrips(true);
  // Still one question in all, so this second start asked nothing.
  EXPECT_EQ(sink.asked.size(), 1u);
}

TEST_F(TripLogCollectionTest, PowerSavingIsSuspendedOnlyWhenAskedFor) {
  CountingPowerBackend backend;
  // The backend is local to this test, so it must be taken out again before the function returns,
  // or the global pointer would be left dangling.
  SetPowerSavingBackend(&backend);
  TTripLogCollection& c = TripLogCollection();
  c.SetLoggingTrips(true);
  EXPECT_EQ(backend.suspended, 0);
  c.SetLoggingTrips(false);
  GPSConnection().TripLogRecordingOption = TR_DisablePowerSaving;
  c.SetLoggingTrips(true);
  EXPECT_EQ(backend.suspended, 1);
  c.SetLoggingTrips(false);
  // Stopping has to resume what starting suspended.
  EXPECT_EQ(backend.suspended, 0);
  SetPowerSavingBackend(nullptr);
}

TEST_F(TripLogCollectionTest, SplittingRebasesTimesAndUndoJoinsExactly) {
  TTripLogCollection& c = TripLogCollection();
  c.StartTripLogDownload();
  receiver.SetImporting(true);
  Record(10);
  receiver.SetImporting(false);
  TTripLog& log = *c.GetTripLog(0);
  log.Header.Name.set(QStringLiteral("Drive"));
  // Point 4 will be the split point, so a disabled point ends up first in the new log; point 7
  // checks that the state of a later point moves with it.
  log.SetIsPointValid(4, false);
  log.SetIsPointValid(7, false);
  // Kept apart from the log so that the undo can be compared with it byte for byte.
  const TTripLogPointArray before = log.Points;
  const TDateTime start = log.Header.StartTime;

  sink.answers = {mrNo};
  EXPECT_FALSE(c.SplitOffNewTripLog(log, 4, 0));
  EXPECT_EQ(c.GetTripLogCount(), 1);
  sink.answers = {mrYes};
  ASSERT_TRUE(c.SplitOffNewTripLog(log, 4, 0));
  EXPECT_TRUE(sink.asked.back().text.contains(QStringLiteral("Split the Trip Log \"Drive\" at this GPS reading?")));
  // A message shows its text as it is: one "&", as the user reads it.
  EXPECT_TRUE(sink.asked.back().text.contains(QStringLiteral("future Travel Time & Delay reports")));
  EXPECT_FALSE(sink.asked.back().text.contains(QStringLiteral("&&")));
  ASSERT_EQ(c.GetTripLogCount(), 2);
  const TTripLog& second = *c.GetTripLog(1);
  EXPECT_EQ(log.PointCount(), 5);  // 0..4: the split point in both
  // Points 4 to 9. With 5 in the first part that makes 11 from 10, since point 4 is counted twice.
  ASSERT_EQ(second.PointCount(), 6);
  EXPECT_NEAR(second.Header.StartTime, start + 4 * kCollectionTestSecond, 1e-9);
  EXPECT_EQ(second.Header.Name.get(), QStringLiteral("Drive"));
  EXPECT_FALSE(second.IsPointValid(0));  // was disabled
  // Rebasing would give this point time 0, yet a disabled point keeps the smallest normal float
  // instead. The fabs leaves the sign out of the comparison.
  EXPECT_EQ(std::fabs(second.Points[0].RelativeTime), std::numeric_limits<float>::min());
  // Old index 7 less the split index 4 gives 3.
  EXPECT_FALSE(second.IsPointValid(3));  // point 7
  // Starts at 1 because point 0 holds that tiny value. Times count from the new StartTime, also
  // for the disabled point 3.
  for (int i = 1; i < 6; ++i) EXPECT_NEAR(second.PointTime(i), i * kCollectionTestSecond, 1e-8);
  // Only times are rebased: new point 2 is old point 6 with its relative latitude unchanged.
  EXPECT_EQ(second.Points[2].RelativeLatitude, before[6].RelativeLatitude);

  // One step only: the split that was answered with no left none behind.
  ASSERT_EQ(undo.Count(), 1);
  EXPECT_EQ(undo.GetLastOperation()->GetMenuCaption(), QStringLiteral("Split Trip Log"));
  EXPECT_TRUE(undo.UndoLastOperation());
  ASSERT_EQ(c.GetTripLogCount(), 1);
  ASSERT_EQ(c.GetTripLog(0)->PointCount(), 10);
  // Compares bits, so undo must drop the doubled point and restore the times exactly, with no
  // rounding left from the rebasing.
  EXPECT_EQ(std::memcmp(c.GetTripLog(0)->Points.data(), before.data(), before.size() * sizeof(TTripLogPoint)), 0);

  // Pre-confirmed, the split point only in the new part, no undo.
  ASSERT_TRUE(c.SplitOffNewTripLog(*c.GetTripLog(0), 3, soPreConfirmedSplit | soSplitPointInTripLog2Only | soNoUndo));
  EXPECT_EQ(c.GetTripLog(0)->PointCount(), 3);
  // Points 3 to 9 moved and 0 to 2 stayed, so 7 + 3 = 10 and no point is shared.
  EXPECT_EQ(c.GetTripLog(1)->PointCount(), 7);
  EXPECT_EQ(undo.Count(), 0);
  // A split that would leave a part without points is refused.
  EXPECT_FALSE(c.SplitOffNewTripLog(*c.GetTripLog(0), 0, soPreConfirmedSplit | soSplitPointInTripLog2Only));
  // The log now ends at index 2, so index 3 is past its last point.
  EXPECT_FALSE(c.SplitOffNewTripLog(*c.GetTripLog(0), 3, soPreConfirmedSplit));
}

TEST_F(TripLogCollectionTest, DisablingAPointAsksAndCanBeUndone) {
  TTripLogCollection& c = TripLogCollection();
  c.StartTripLogDownload();
  receiver.SetImporting(true);
  Record(5);
  TTripLog& log = *c.GetTripLog(0);
  log.Header.Name.set(QStringLiteral("Morning"));
  // The selection is set by hand: the log, the point in it and the mark that the point is close
  // enough.
  c.SelectedTripLogIndex = 0;
  c.SelectedTripLogPointIndex = 2;
  c.VeryCloseToSelectedTripLogPoint = true;
  EXPECT_TRUE(c.CanDeleteSelectedTripLogPoint());

  sink.answers = {mrNo};
  EXPECT_FALSE(c.DeleteSelectedTripLogPoint());
  EXPECT_TRUE(log.IsPointValid(2));
  EXPECT_EQ(undo.Count(), 0);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].title, QStringLiteral("Confirm Deletion"));
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("Disable this GPS reading from the Trip Log \"Morning\"?")));
  // Index 2 is shown as number 3, two seconds after the first fix, with 10 m/s × 3.28 = 32.8 feet
  // per second.
  EXPECT_TRUE(sink.asked[0].text.contains(QStringLiteral("Point #3, at 2 seconds, 32.8 f/s")))
      << sink.asked[0].text.toStdString();
  EXPECT_EQ(sink.asked[0].helpContext, 200);

  sink.answers = {mrYes};
  EXPECT_TRUE(c.DeleteSelectedTripLogPoint());
  EXPECT_FALSE(log.IsPointValid(2));
  ASSERT_EQ(undo.Count(), 1);
  EXPECT_EQ(undo.GetLastOperation()->GetMenuCaption(), QStringLiteral("Toggle Trip Log Points"));
  // Points recorded after the step keep their state when it is undone.
  Record(2);
  // Changed directly on the log, so no undo step is added and the toggle above is still the last
  // operation.
  log.SetIsPointValid(6, false);
  EXPECT_TRUE(undo.UndoLastOperation());
  EXPECT_TRUE(log.IsPointValid(2));
  EXPECT_EQ(log.PointCount(), 7);
  // Undo gives back states only to the five points that existed at the time of the step; 5 and 6
  // stay as they are.
  EXPECT_FALSE(log.IsPointValid(6));

  // A trip log that lost points since cannot be given back its old states.
  sink.answers = {mrYes};
  EXPECT_TRUE(c.DeleteSelectedTripLogPoint());
  // Point 2 itself is still there, but the log is now shorter than when the step was made, so the
  // whole undo is refused and nothing changes.
  log.Points.resize(3);
  EXPECT_FALSE(undo.UndoLastOperation());
  EXPECT_FALSE(log.IsPointValid(2));
}

TEST_F(TripLogCollectionTest, HighlightedPointsAreToggledAfterOneQuestion) {
  TTripLogCollection& c = TripLogCollection();
  for (int k = 0; k < 2; ++k) {
    c.StartTripLogDownload();
    receiver.SetImporting(true);
    Record(6);
  }
  c.GetTripLog(0)->HighlightedPoints = {1, 2};
  c.GetTripLog(1)->HighlightedPoints = {4};
  // Two points in the first log and one in the second.
  EXPECT_EQ(c.HighlightedPointCount(), 3);

  sink.answers = {mrNo};
  EXPECT_FALSE(c.DeleteSelectedTripLogPoint());  // nothing selected: the highlighted points
  EXPECT_TRUE(sink.asked.back().text.contains(QStringLiteral("Disable 3 GPS readings from 2 Trip Logs?")));
  // Answering no keeps the highlighting, so the same points can be acted on afterwards.
  EXPECT_EQ(c.HighlightedPointCount(), 3);
  EXPECT_EQ(undo.Count(), 0);

  sink.answers = {mrYes};
  EXPECT_TRUE(c.DeleteSelectedTripLogPoint());
  EXPECT_EQ(c.GetTripLog(0)->GetNumValidPoints(), 4);
  EXPECT_FALSE(c.GetTripLog(1)->IsPointValid(4));
  EXPECT_EQ(c.HighlightedPointCount(), 0);
  // Each trip log that changed has its own undo step, though the user was asked once.
  EXPECT_EQ(undo.Count(), 2);

  // Enable only the highlighted ones.
  c.GetTripLog(0)->HighlightedPoints = {2, 5};
  sink.answers = {mrYes};
  // The last argument turns the action round: highlighted points are enabled and the rest of that
  // log disabled. Point 2, disabled above, comes back, while 0, 3 and 4 go off.
  EXPECT_TRUE(c.ActOnHighlightedTripLogPoints(QStringLiteral("Keep"), QStringLiteral("%d in %d"), true));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c.GetTripLog(0)->IsPointValid(i), i == 2 || i == 5) << i;
  EXPECT_FALSE(c.GetTripLog(1)->IsPointValid(4));  // had none highlighted
  // Trip logs hidden in the current plan take no part.
  c.GetTripLog(1)->HighlightedPoints = {0};
  c.GetTripLog(1)->Header.IsVisibleInPlan = TPNone;
  // Zero also shows that the first log's highlighting was cleared by the action before.
  EXPECT_EQ(c.HighlightedPointCount(), 0);
  EXPECT_FALSE(c.ActOnHighlightedTripLogPoints(QStringLiteral("x"), QStringLiteral("%d %d"), false));
}

TEST_F(TripLogCollectionTest, DeletingATripLogLetsTheDiagramsGoAndUndoBringsItBack) {
  TDiagramRoute* route = AddArterialFrameLink(false, false, false);
  TTripLogCollection& c = TripLogCollection();
  c.AppendNewLog().Header.StartTime = 46000;
  c.SetLoggingTrips(true);
  Record(3);
  TTripLog* recording = c.GetTripLog(1);
  // The route holds plain pointers to trip logs, so each deletion has to take its pointer out of
  // these lists.
  route->VisibleTripLogs = {c.GetTripLog(0), recording};
  route->InvisibleTripLogs = {};

  // Deleting the trip log being recorded stops the logging first.
  EXPECT_EQ(c.DeleteTripLogSimply(recording, false, true), nullptr);
  EXPECT_FALSE(c.LoggingTrips());
  EXPECT_EQ(c.GetTripLogCount(), 1);
  EXPECT_EQ(route->VisibleTripLogs, std::vector<TTripLog*>{c.GetTripLog(0)});
  ASSERT_EQ(undo.Count(), 1);
  EXPECT_TRUE(undo.UndoLastOperation());
  ASSERT_EQ(c.GetTripLogCount(), 2);
  // Undo brings back the very same object, not a copy, so pointers to it that were kept elsewhere
  // fit again.
  EXPECT_EQ(c.GetTripLog(1), recording);
  EXPECT_EQ(recording->PointCount(), 3);

  // A freed trip log leaves no pointer behind in the diagram's lists.
  route->InvisibleTripLogs = {recording};
  c.DeleteTripLogSimply(recording, true, false);
  EXPECT_TRUE(route->InvisibleTripLogs.empty());
  EXPECT_EQ(c.DeleteTripLogSimply(recording, true, false), nullptr);  // no longer listed
  // Leaves an entry keyed by the route in the log, so that the emptying below meets a log that
  // still refers to the diagram.
  c.GetTripLog(0)->DgmStartingIndex[route] = 5;
  RemoveArterialFrameList();  // the document is emptied: trip logs too
  EXPECT_EQ(c.GetTripLogCount(), 0);
}

TEST_F(TripLogCollectionTest, DeletedTimingPlansAreTakenOutOfTheTripLogsPlanSets) {
  TTripLogCollection& c = TripLogCollection();
  for (int k = 0; k < 2; ++k) {
    TTripLog& log = c.AppendNewLog();
    log.Header.IsVisibleInPlan = TPSelected;
    // The sets are {0, 2} for the first log and {1} for the second.
    log.MyApplicableTimingPlans.SelectedTimingPlans = k == 0 ? std::vector<int32_t>{0, 2} : std::vector<int32_t>{1};
  }
  const TPartPlanMembership membership = DocumentParts().IncludingPlan(2);
  const auto& parts = DocumentParts().Parts();
  // Including has one entry for each document part, in the order of Parts, so the trip logs' place
  // is looked up. If the part were missing, the index would equal the size, and the next check
  // stops before it is used.
  const size_t tripLogs = size_t(std::find(parts.begin(), parts.end(), &TripLogPart()) - parts.begin());
  ASSERT_LT(tripLogs, membership.Including.size());
  const std::vector<int> including = membership.Including[tripLogs][0];
  // Only the first log's set holds plan 2, so the list contains that log's index, 0.
  EXPECT_EQ(including, std::vector<int>{0});
  // Plan 0 goes and later plans move down one: {0, 2} becomes {1} and {1} becomes {0}.
  DocumentParts().DeletingTimingPlan(0);
  EXPECT_EQ(c.GetTripLog(0)->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{1}));
  EXPECT_EQ(c.GetTripLog(1)->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{0}));
  TPartPlanMembership restored = membership;
  // Names the logs that had plan 0. After the deletion their sets no longer show it, so restoring
  // needs this list.
  restored.Including[tripLogs][0] = {0};
  // Plans from 0 up move back by one, then plan 0 is added to the listed logs: {1} becomes {0, 2}
  // and {0} becomes {1}.
  DocumentParts().RestoringPlan(0, restored);
  EXPECT_EQ(c.GetTripLog(0)->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(c.GetTripLog(1)->MyApplicableTimingPlans.SelectedTimingPlans, (std::vector<int32_t>{1}));
}

// A day of 1 Hz logging is about 86,400 points; a million points must cost
// no more than their 24-byte records plus a small constant once recorded,
// and growing the log must not copy it at every point.
TEST_F(TripLogCollectionTest, AMillionPointsTakeTheirRecordsAndLittleMore) {
  GPSConnection().MakeSounds = 0;
  GPSConnection().TripLogRecordingOption = TR_NoTripLogAutoSave;
  TTripLogCollection& c = TripLogCollection();
  c.SetLoggingTrips(true);
  constexpr int kPoints = 1000000;
  int reallocations = 0;
  const TTripLogPoint* data = nullptr;
  for (int i = 0; i < kPoints; ++i) {
    c.UpdateGPSPosition(&receiver);
    // One metre a fix makes 1000 km, about 9 degrees of latitude. At the usual 10 m the drive
    // would run past the pole.
    receiver.Advance(1);
    const TTripLog& log = *c.GetTripLog(0);
    // A changed address means that the array was moved to a larger block; the first allocation
    // counts too.
    if (log.Points.data() != data) {
      data = log.Points.data();
      ++reallocations;
    }
  }
  // Doubling reaches a million in about 20 steps and growth by half in about 35, while growth by a
  // fixed small amount would go far over the limit.
  EXPECT_LT(reallocations, 64);
  // Stopping frees the spare capacity, so the memory has to be measured after this.
  c.SetLoggingTrips(false);
  const TTripLog& log = *c.GetTripLog(0);
  ASSERT_EQ(log.PointCount(), kPoints);
  // Counts capacity, not size, so room that was reserved but never used is charged as well.
  const size_t bytes = sizeof(TTripLog) + log.Points.capacity() * sizeof(TTripLogPoint) +
                       log.HighlightedPoints.capacity() * sizeof(int32_t) + size_t(log.Notes.capacity()) +
                       log.TripLogStops.capacity() * sizeof(void*) + log.DistanceAlongLink.capacity() * sizeof(double);
  EXPECT_LE(bytes, size_t(kPoints) * 24 + 4096);
}
