// The per-trip file written automatically while logging: where it goes,
// that it holds the trip log as it is at each save, that a failed write
// leaves the last good file and is told once, and that a save costs the main
// thread the same at any length of the trip.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "gps/GPSParameters.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogAutoSave.h"
#include "triplog/TripLogCollection.h"

namespace {

constexpr double kAutoSaveSecond = 1.0 / 86400;

QByteArray autoSaveGroupOf(TTripLog& log) {
  TMemoryStream stream;
  log.SaveInStream(stream);
  return stream.Memory();
}

QByteArray autoSaveFileBytes(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A recorded trip log of n points, 10 m apart at one point a second.
std::unique_ptr<TTripLog> autoSaveLog(size_t n) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(QStringLiteral("Trip #1"));
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = 45.5 * M_PI / 180;
  log->Header.ReferenceLongitude = -122.6 * M_PI / 180;
  log->LoggingTripFileName = QStringLiteral("Trip #1 6_15_2026 12_00_00 PM");
  log->Points.resize(n);
  for (size_t i = 0; i < n; ++i)
    log->Points[i] = {float(double(i) * kAutoSaveSecond), 0, float(double(i) * 10 / 6367000.0), 30, 10, 0.25f};
  log->Initialize(false);
  log->DigitalSignatureStatus = DSValid;  // as recording leaves it
  return log;
}

// The next fix of a moving vehicle (10 m further) or, standing, at the last
// point's place.
TTripLogPoint autoSaveNextPoint(const TTripLog& log, bool standing) {
  TTripLogPoint p = log.Points.back();
  p.RelativeTime = std::fabs(p.RelativeTime) + float(kAutoSaveSecond);
  if (standing)
    p.Speed = 0;
  else
    p.RelativeLatitude += float(10 / 6367000.0);
  return p;
}

// Each case has the trip-log files installed, a document in a folder of its
// own, and a home (and so a documents folder) of its own.
class TripLogAutoSave : public ::testing::Test {
 protected:
  // The status line that tells of a per-trip file not being saved.
  struct StatusPanel : ITripLogCollectionHost {
    QStringList* status = nullptr;
    void ShowTripLogSaveProblem(const QString& text) override { *status << text; }
  } statusPanel;
  void SetUp() override {
    ASSERT_TRUE(dir.isValid() && home.isValid());
    oldHome = qgetenv("HOME");
    oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toLocal8Bit());
    InstallTripLogCollection();
    InstallTripLogFiles();
    SetTripLogFileSaver(&TTripLogAutoSaver::Instance());
    statusPanel.status = &status;
    SetTripLogCollectionHost(&statusPanel);
    Doc().DocumentFileName = dir.filePath(QStringLiteral("Main St.v2.Dgm"));
  }
  void TearDown() override {
    TripLogCollection().Clear();
    TTripLogAutoSaver::Instance().Flush();
    TTripLogAutoSaver::Instance().Forget();
    SetTripLogCollectionHost(nullptr);
    SetTripLogFileSaver(nullptr);
    Diagrams().Clear();
    DocumentContext::instance().reset();
    ResetGPSParameters();
    ResetGlobalErrorStore();
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
  }
  static void Save(TTripLog& log) { TTripLogAutoSaver::Instance().Save(log); }
  static void Written() { TTripLogAutoSaver::Instance().Flush(); }

  QTemporaryDir dir;
  QTemporaryDir home;
  QByteArray oldHome, oldConfig;
  RecordingMessageSink sink;
  ScopedMessageSink scopedSink{&sink};
  QStringList status;
};

}  // namespace

// Beside the document, named after it; without a document in the user's
// documents folder, never in the process's current folder, and the name
// begins with the trip log's own name.
TEST_F(TripLogAutoSave, ThePerTripFileLiesBesideTheDocumentElseInTheDocumentsFolder) {
  auto log = autoSaveLog(3);
  EXPECT_EQ(log->GetTripLogFileName(),
            dir.filePath(QStringLiteral("Main St.v2 Trip #1 6_15_2026 12_00_00 PM.CorvTrip")));

  QTemporaryDir current;
  const QString wasCurrent = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(current.path()));
  Doc().DocumentFileName.clear();
  const QString documents = home.filePath(QStringLiteral("Documents"));
  const QString expected = QDir(documents).filePath(QStringLiteral("Trip #1 6_15_2026 12_00_00 PM.CorvTrip"));
  EXPECT_EQ(log->GetTripLogFileName(), expected);
  Save(*log);
  Written();
  QDir::setCurrent(wasCurrent);
  EXPECT_EQ(autoSaveFileBytes(expected), autoSaveGroupOf(*log));
  EXPECT_TRUE(QDir(current.path()).isEmpty()) << "written into the current folder";
  EXPECT_TRUE(sink.notified.empty());
}

// Whatever changed between two saves (points appended, the last one
// overwritten by a standing vehicle, points disabled or removed, the header
// and notes), the file holds the trip log as it is, signed, after each save.
TEST_F(TripLogAutoSave, EachSaveWritesTheTripLogAsItIsNow) {
  auto log = autoSaveLog(40);
  const QString name = log->GetTripLogFileName();
  const std::vector<std::pair<const char*, std::function<void(TTripLog&)>>> changes = {
      {"first save", [](TTripLog&) {}},
      {"appended",
       [](TTripLog& l) {
         for (int i = 0; i < 15; ++i) l.AddPoint(autoSaveNextPoint(l, false));
       }},
      {"standing overwrites the last",
       [](TTripLog& l) {
         l.AddPoint(autoSaveNextPoint(l, true));
         l.AddPoint(autoSaveNextPoint(l, true));
         l.AddPoint(autoSaveNextPoint(l, true));
       }},
      {"a point early in the trip disabled, more appended",
       [](TTripLog& l) {
         l.SetIsPointValid(3, false);
         l.AddPoint(autoSaveNextPoint(l, false));
       }},
      {"nothing changed", [](TTripLog&) {}},
      {"the last points removed",
       [](TTripLog& l) {
         l.Points.resize(l.Points.size() - 5);
         l.NumPointsChanged();
       }},
      {"removed, then as many appended",
       [](TTripLog& l) {
         l.Points.resize(20);
         l.PointsChangedFrom(20);
         for (int i = 0; i < 30; ++i) l.AddPoint(autoSaveNextPoint(l, false));
       }},
      {"header and notes",
       [](TTripLog& l) {
         l.Header.TripLogType = TLAfter;
         l.Notes = "wet road";
         l.MyApplicableTimingPlans.SelectedTimingPlans = {1};
       }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change(*log);
    Save(*log);
    Written();
    const QByteArray bytes = autoSaveFileBytes(name);
    ASSERT_EQ(bytes, autoSaveGroupOf(*log));
    TMemoryStream stream(bytes);
    TTripLog read;
    read.ReadFromStream(stream, 14);
    EXPECT_EQ(read.DigitalSignatureStatus, DSValid);
  }
  EXPECT_TRUE(sink.notified.empty());
  EXPECT_TRUE(status.isEmpty());
}

// A write that fails part way (here: the file size limit of the process, as
// on a full disk) leaves the last good file whole, and nothing else behind.
TEST_F(TripLogAutoSave, AFailedWriteLeavesTheLastGoodFile) {
  auto log = autoSaveLog(100);
  const QString name = log->GetTripLogFileName();
  Save(*log);
  Written();
  const QByteArray good = autoSaveFileBytes(name);
  ASSERT_EQ(good, autoSaveGroupOf(*log));

  for (int i = 0; i < 5000; ++i) log->AddPoint(autoSaveNextPoint(*log, false));
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit small = was;
  small.rlim_cur = rlim_t(good.size() * 3);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Save(*log);
  Written();
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(autoSaveFileBytes(name), good);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(name).fileName()});
  EXPECT_EQ(sink.notified.size(), 1u);
}

// A save whose content fits in a write buffer fails there too: the last
// good file stays and the notice gives the file and the system's reason.
TEST_F(TripLogAutoSave, AFullDiskInsideTheWriteBufferLeavesTheLastGoodFile) {
  auto log = autoSaveLog(20);
  const QString name = log->GetTripLogFileName();
  Save(*log);
  Written();
  const QByteArray good = autoSaveFileBytes(name);
  ASSERT_EQ(good, autoSaveGroupOf(*log));
  for (int i = 0; i < 5; ++i) log->AddPoint(autoSaveNextPoint(*log, false));
  ASSERT_LT(autoSaveGroupOf(*log).size(), 16 * 1024);
  rlimit was{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit small = was;
  small.rlim_cur = rlim_t(good.size() + 8);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Save(*log);
  Written();
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(autoSaveFileBytes(name), good);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(name).fileName()});
  // The status shows the reason; the notice (given once while recording)
  // names the file too.
  ASSERT_FALSE(status.isEmpty());
  EXPECT_TRUE(status.last().contains(QStringLiteral("File too large"))) << status.last().toStdString();
  for (const MessageRequest& notice : sink.notified)
    EXPECT_TRUE(notice.text.contains(QFileInfo(name).fileName()) &&
                notice.text.contains(QStringLiteral("File too large")))
        << notice.text.toStdString();
}

// While logging, a per-trip file that cannot be written is told once, not
// at every save, and the status shows it until a save succeeds; the error
// text does not grow with every failed save.
TEST_F(TripLogAutoSave, AFailedSaveIsToldOnceAndShownUntilASaveSucceeds) {
  GPSConnection().SetToDefaults();
  GPSConnection().TripLogRecordingOption = 0;
  GPSConnection().MakeSounds = 0;
  GPSConnection().AutoSaveTripLogFrequency = 3;
  TTripLogCollection& c = TripLogCollection();
  TTripLogFix fix;
  fix.Latitude = 45.5 * M_PI / 180;
  fix.Longitude = -122.6 * M_PI / 180;
  fix.Speed = 10;
  fix.UTC = 46188.5;
  auto record = [&](int fixes) {
    for (int i = 0; i < fixes; ++i) {
      c.UpdateGPSPosition(fix);
      fix.UTC += kAutoSaveSecond;
      fix.Latitude += 10 / 6367000.0;
    }
  };
  c.SetLoggingTrips(true);
  record(1);
  TTripLog& log = *c.GetTripLog(0);
  const QString name = log.GetTripLogFileName();
  ASSERT_TRUE(QDir().mkpath(name));  // a folder where the file should be: every write fails

  record(30);
  Written();
  ASSERT_EQ(sink.notified.size(), 1u);
  const MessageRequest& told = sink.notified[0];
  EXPECT_EQ(told.type, mtWarning);
  EXPECT_TRUE(told.text.contains(name)) << qPrintable(told.text);
  EXPECT_TRUE(told.text.contains(QStringLiteral("\"Trip #1\""))) << qPrintable(told.text);
  EXPECT_TRUE(sink.asked.empty()) << "the driver is not stopped by a question";
  ASSERT_FALSE(status.isEmpty());
  EXPECT_TRUE(status.back().startsWith(QStringLiteral("Trip log \"Trip #1\" not saved: ")))
      << qPrintable(status.back());
  EXPECT_EQ(c.TripLogSaveProblem(), status.back());
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << qPrintable(GetGlobalPlainErrorMsg());

  // The way cleared, the next save succeeds and the status clears.
  ASSERT_TRUE(QDir(name).removeRecursively());
  record(2);  // the second is the 33rd fix, a save
  Written();
  EXPECT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(c.TripLogSaveProblem().isEmpty());
  EXPECT_EQ(status.back(), QString());
  EXPECT_EQ(autoSaveFileBytes(name), autoSaveGroupOf(log));
  c.SetLoggingTrips(false);
}

// A save hands the writer only what changed: at a million points it costs
// the main thread no more than at a thousand (before, each save signed and
// wrote the whole trip on the main thread, some 0.1 s at a million).
TEST_F(TripLogAutoSave, ASaveCostsTheMainThreadTheSameAtAnyLengthOfTrip) {
  auto mainThreadCost = [this](size_t points) {
    auto log = autoSaveLog(points);
    Save(*log);  // the first save hands over the whole trip, once
    Written();
    // The main thread's processor time: a machine busy with other work
    // stretches wall time, not this.
    auto threadNanoseconds = [] {
      timespec t{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    qint64 nanoseconds = 0;
    for (int save = 0; save < 20; ++save) {
      for (int i = 0; i < 15; ++i) log->AddPoint(autoSaveNextPoint(*log, false));
      const qint64 start = threadNanoseconds();
      Save(*log);
      nanoseconds += threadNanoseconds() - start;
    }
    Written();
    EXPECT_EQ(autoSaveFileBytes(log->GetTripLogFileName()), autoSaveGroupOf(*log));
    return nanoseconds / 20;
  };
  const qint64 small = mainThreadCost(1000);
  const qint64 large = mainThreadCost(1000000);
  RecordProperty("ns_per_save_1000", int(small));
  RecordProperty("ns_per_save_1000000", int(large));
  EXPECT_LT(large, 5'000'000) << "ns per save at a million points";
  EXPECT_LT(large, 20 * small + 1'000'000) << small << " ns per save at a thousand points";
}
