// Trip logs copied in the GPS view of one running program and pasted in the
// GPS view of another: two processes of this test program, each with its
// main window, share a private X display; the first owns the clipboard while
// the second pastes, compares and undoes.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTreeWidget>
#include <functional>

#include "appbase/StreamRecords.h"
#include "common/MainWindowTestSetup.h"
#include "documents/ClipboardStream.h"
#include "gps/GPSParameters.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "triplog/TripLogCollection.h"

namespace {

const char* const kTripFolderVariable = "CORVANTA_TRIP_CLIPBOARD_FOLDER";

QString tripFolder() { return QString::fromLocal8Bit(qgetenv(kTripFolderVariable)); }

bool tripWaitFor(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

QString tripPath(const QString& name) { return QDir(tripFolder()).filePath(name); }

QByteArray tripBytes(int index) {
  TMemoryStream stream;
  TripLogCollection().GetTripLog(index)->SaveInStream(stream);
  return stream.Memory();
}

// One program: the main window on a sample, its GPS view open.
class TripProgram {
 public:
  void Start(const char* sample) {
    ResetForMainWindowTest();
    ResetGPSParameters();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1024, 700), startup, form, sample));
    QAction* view = form->findChild<QAction*>(QStringLiteral("ViewGPS"));
    ASSERT_TRUE(view);
    view->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(TGPSStatusForm::Instance && TGPSStatusForm::Instance->TripList);
    list = TGPSStatusForm::Instance->TripList;
  }
  ~TripProgram() {
    TripLogCollection().Clear();
    startup.reset();
    ResetGPSParameters();
    DocumentContext::instance().reset();
  }
  void Run(const char* name) {
    QAction* action = list->findChild<QAction*>(QLatin1String(name));
    ASSERT_TRUE(action) << name;
    action->trigger();
    QApplication::processEvents();
  }
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  QTreeWidget* list = nullptr;
};

}  // namespace

// The two programs; run only by the test below (with the folder it gives).
TEST(TripClipboardChild, DISABLED_CopyingProgram) {
  ASSERT_FALSE(tripFolder().isEmpty());
  TripProgram program;
  ASSERT_NO_FATAL_FAILURE(program.Start("SampleTrips.Dgm"));
  ASSERT_GE(program.list->topLevelItemCount(), 3);
  program.list->clearSelection();
  program.list->topLevelItem(0)->setSelected(true);
  program.list->topLevelItem(2)->setSelected(true);
  ASSERT_NO_FATAL_FAILURE(program.Run("TripCopyGPX"));
  // What the other program is to receive, byte for byte.
  for (int i : {0, 2}) {
    QFile out(tripPath(QStringLiteral("copied-%1").arg(i)));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(tripBytes(i));
  }
  QFile(tripPath(QStringLiteral("copied"))).open(QIODevice::WriteOnly);
  // The owner of an X selection serves it while it runs.
  EXPECT_TRUE(tripWaitFor([] { return QFileInfo::exists(tripPath(QStringLiteral("pasted"))); }, 60000));
}

TEST(TripClipboardChild, DISABLED_PastingProgram) {
  ASSERT_FALSE(tripFolder().isEmpty());
  TripProgram program;
  ASSERT_NO_FATAL_FAILURE(program.Start("SampleTrips.Dgm"));
  ASSERT_TRUE(tripWaitFor([] { return TClipboardStream::ClipboardHasFormat(kClipboardFormatTripLog); }, 20000));
  TTripLogCollection& trips = TripLogCollection();
  const int count = trips.GetTripLogCount();
  std::vector<QByteArray> before;
  for (int i = 0; i < count; ++i) before.push_back(tripBytes(i));
  ASSERT_NO_FATAL_FAILURE(program.Run("TripPaste"));
  QFile(tripPath(QStringLiteral("pasted"))).open(QIODevice::WriteOnly);
  ASSERT_EQ(trips.GetTripLogCount(), count + 2);
  EXPECT_EQ(program.list->topLevelItemCount(), count + 2);
  int k = count;
  for (int i : {0, 2}) {
    QFile in(tripPath(QStringLiteral("copied-%1").arg(i)));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(tripBytes(k++), in.readAll()) << "the trip log as the other program holds it";
  }
  QAction* undo = program.form->findChild<QAction*>(QStringLiteral("EditUndo"));
  ASSERT_TRUE(undo && undo->isEnabled());
  undo->trigger();
  QApplication::processEvents();
  ASSERT_EQ(trips.GetTripLogCount(), count);
  for (int i = 0; i < count; ++i) EXPECT_EQ(tripBytes(i), before[size_t(i)]) << i;
  EXPECT_EQ(program.list->topLevelItemCount(), count);
}

TEST(TripLogsAcrossPrograms, CopiedInOneProgramPastedInAnotherAndUndone) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed: no X display to share";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A display number of our own, free of other test processes.
  int display = 0;
  QProcess server;
  for (int attempt = 0; attempt < 20 && display == 0; ++attempt) {
    const int candidate = 100 + int((QCoreApplication::applicationPid() + attempt * 41) % 800);
    if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(candidate))) continue;
    server.start(xvfb, {QStringLiteral(":%1").arg(candidate), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x800x24")});
    if (!server.waitForStarted(5000)) continue;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(candidate);
    if (tripWaitFor([&] { return QFileInfo::exists(socket) || server.state() == QProcess::NotRunning; }, 5000) &&
        server.state() == QProcess::Running)
      display = candidate;
  }
  ASSERT_NE(display, 0) << "no X display could be started";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QString::fromLatin1(kTripFolderVariable), dir.path());
  env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  if (env.contains(QStringLiteral("ASAN_OPTIONS")))
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
  auto child = [&](QProcess& p, const char* name) {
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"),
             QStringLiteral("--gtest_filter=TripClipboardChild.DISABLED_%1").arg(QString::fromLatin1(name))});
  };
  QProcess copying, pasting;
  child(copying, "CopyingProgram");
  const QString copied = QDir(dir.path()).filePath(QStringLiteral("copied"));
  const bool ready =
      tripWaitFor([&] { return QFileInfo::exists(copied) || copying.state() == QProcess::NotRunning; }, 60000) &&
      QFileInfo::exists(copied);
  if (ready) {
    child(pasting, "PastingProgram");
    pasting.waitForFinished(120000);
  }
  copying.waitForFinished(ready ? 60000 : 1000);
  server.terminate();
  server.waitForFinished(5000);
  ASSERT_TRUE(ready) << copying.readAll().toStdString();
  EXPECT_EQ(pasting.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(pasting.exitCode(), 0) << pasting.readAll().toStdString();
  EXPECT_EQ(copying.exitCode(), 0) << copying.readAll().toStdString();
}
