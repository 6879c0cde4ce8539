#pragma once
// Copy in one running program, paste in another: two child processes of the
// calling test program share a private X display (Xvfb), the first owns the
// clipboard while the second pastes. The children are DISABLED_ cases of the
// same program, run one each by filter; they meet through marker files in a
// temporary folder the parent names in an environment variable. Header-only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

namespace twoprograms {

inline constexpr const char* kFolderVariable = "CORVANTA_TWO_PROGRAMS_FOLDER";

// The shared folder, in a child; empty in any other process.
inline QString Folder() { return QString::fromLocal8Bit(qgetenv(kFolderVariable)); }
inline QString Path(const QString& Name) { return QDir(Folder()).filePath(Name); }

// Handles events until Condition holds; false when Milliseconds pass first.
inline bool WaitFor(const std::function<bool()>& Condition, int Milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!Condition()) {
    if (timer.elapsed() > Milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

// The copying child marks "copied" once the clipboard holds its copy; the
// pasting child marks "pasted" once it has read it, which lets the copying
// one (the clipboard's owner, serving it while it runs) end.
inline void Mark(const QString& Name) { QFile(Path(Name)).open(QIODevice::WriteOnly); }
inline bool Marked(const QString& Name) { return QFileInfo::exists(Path(Name)); }

// In the copying child, once its copy is on the clipboard: marks "copied"
// and serves the clipboard until the other child has pasted (false when
// Milliseconds pass first).
inline bool ServeUntilPasted(int Milliseconds) {
  Mark(QStringLiteral("copied"));
  return WaitFor([] { return Marked(QStringLiteral("pasted")); }, Milliseconds);
}

// Runs Suite.DISABLED_<CopyingCase> until it marks "copied", then
// Suite.DISABLED_<PastingCase>; both are to end normally with 0. Skips when
// Xvfb is not installed. Check with ASSERT_NO_FATAL_FAILURE.
inline void CopyInOneProgramPasteInAnother(const char* Suite, const char* CopyingCase, const char* PastingCase) {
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
    if (WaitFor([&] { return QFileInfo::exists(socket) || server.state() == QProcess::NotRunning; }, 5000) &&
        server.state() == QProcess::Running)
      display = candidate;
  }
  ASSERT_NE(display, 0) << "no X display could be started";

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QString::fromLatin1(kFolderVariable), dir.path());
  // Each child runs its one case, whichever shard this process is.
  env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  // Under AddressSanitizer: the X keyboard library copies strings by length
  // past their end, which the strict string check reports in the children.
  if (env.contains(QStringLiteral("ASAN_OPTIONS")))
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":strict_string_checks=0"));
  auto child = [&](QProcess& p, const char* name) {
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_also_run_disabled_tests"),
             QStringLiteral("--gtest_filter=%1.DISABLED_%2").arg(QLatin1String(Suite), QLatin1String(name))});
  };
  QProcess copying, pasting;
  child(copying, CopyingCase);
  const QString copied = QDir(dir.path()).filePath(QStringLiteral("copied"));
  const bool ready =
      WaitFor([&] { return QFileInfo::exists(copied) || copying.state() == QProcess::NotRunning; }, 60000) &&
      QFileInfo::exists(copied);
  if (ready) {
    child(pasting, PastingCase);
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

}  // namespace twoprograms
