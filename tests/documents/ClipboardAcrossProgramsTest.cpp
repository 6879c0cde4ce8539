// An intersection or a diagram copied in one running program and pasted in
// another: two processes of this test program share a real X display (a
// private Xvfb), the first owns the clipboard while the second pastes.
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
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "documents/ClipboardStream.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/RingChecker.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/tools/SampleNetwork.h"

namespace {

const char* const kFolderVariable = "CORVANTA_CLIPBOARD_TEST_FOLDER";

QString folder() { return QString::fromLocal8Bit(qgetenv(kFolderVariable)); }

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > milliseconds) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(20);
  }
  return true;
}

void touch(const QString& name) {
  QFile f(QDir(folder()).filePath(name));
  f.open(QIODevice::WriteOnly);
}
bool exists(const QString& name) { return QFileInfo::exists(QDir(folder()).filePath(name)); }

void openSampleInChild() { LoadSampleDocument(); }

int mainStreetInChild() {
  for (int d = 0; d < Diagrams().Count(); ++d)
    if (Diagrams().At(d)->GetCaption().contains(QStringLiteral("Main"))) return d;
  return -1;
}

// Every intersection's group as the diagram file writes it.
std::vector<QByteArray> groupsInChild() {
  std::vector<QByteArray> out;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TDiagramLoadingParser parser;
      parser.SetCurrentDiagram(Diagrams().At(d), n);
      TMemoryStream stream;
      parser.SaveIntersectInStream(stream);
      out.push_back(stream.Memory());
    }
  return out;
}

}  // namespace

// The two programs; run only by the test below (with the folder it gives).
TEST(ClipboardChild, DISABLED_CopyingProgram) {
  ASSERT_FALSE(folder().isEmpty());
  samplenet::BuildSampleNetwork();
  ASSERT_TRUE(CopyIntersectionToClipboard(Diagrams().At(0), IntersectPointer(0, 2)));
  touch(QStringLiteral("copied"));
  // The owner of an X selection serves it while it runs.
  EXPECT_TRUE(waitFor([] { return exists(QStringLiteral("pasted")); }, 30000));
}

TEST(ClipboardChild, DISABLED_PastingProgram) {
  ASSERT_FALSE(folder().isEmpty());
  ASSERT_TRUE(waitFor([] { return TClipboardStream::ClipboardHasFormat(kClipboardFormatIntersection); }, 10000));
  samplenet::ClearDocument();
  TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Elsewhere"), East);
  for (int i = 1; i <= 2; ++i) samplenet::AddIntersection(route, QStringLiteral("Here %1").arg(i), i, 800, 30, 30);
  PasteFromClipboard(route, IntersectPointer(0, 1));
  touch(QStringLiteral("pasted"));
  ASSERT_TRUE(ringtest::RingsAreSound());
  ASSERT_NE(IntersectPointer(0, 3), nullptr);
  EXPECT_EQ(IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
            QStringLiteral("Lakeshore Blvd & Oak Street"));
}

// Main Street of the sample, pasted into another program's sample: the
// arteries there stay as they were and the pasted one is linked to none.
TEST(ClipboardChild, DISABLED_CopyingDiagramProgram) {
  ASSERT_FALSE(folder().isEmpty());
  openSampleInChild();
  const int main = mainStreetInChild();
  ASSERT_GE(main, 0);
  ASSERT_TRUE(CopyDiagramToClipboard(Diagrams().At(main)));
  touch(QStringLiteral("copied"));
  EXPECT_TRUE(waitFor([] { return exists(QStringLiteral("pasted")); }, 30000));
}

TEST(ClipboardChild, DISABLED_PastingDiagramProgram) {
  ASSERT_FALSE(folder().isEmpty());
  ASSERT_TRUE(waitFor([] { return TClipboardStream::ClipboardHasFormat(kClipboardFormatDiagram); }, 10000));
  openSampleInChild();
  const std::vector<QByteArray> before = groupsInChild();
  PasteFromClipboard(nullptr, nullptr);
  touch(QStringLiteral("pasted"));
  ASSERT_EQ(Diagrams().Count(), 3);
  MakeIntersectionLinks();
  std::vector<QByteArray> after = groupsInChild();
  after.resize(before.size());
  EXPECT_TRUE(after == before) << "the paste changed the arteries that were there";
  int p = 0;
  for (IntersectionLink* n = Diagrams().At(2)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    ++p;
    for (int k = 0; k < kLinkTensionCount; ++k) {
      EXPECT_EQ(n->Link(k).NArtery, 3) << p;
      EXPECT_EQ(n->Link(k).NIntersect, p) << p;
    }
  }
  EXPECT_EQ(p, 4);
  EXPECT_TRUE(ringtest::RingsAreSound());
}

namespace {

// Runs the copying child, then the pasting one, on a private X display.
void copyInOneProgramPasteInAnother(const char* copyingCase, const char* pastingCase) {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed: no X display to share";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A display number of our own, free of other test processes.
  int display = 0;
  QProcess server;
  for (int attempt = 0; attempt < 20 && display == 0; ++attempt) {
    const int candidate = 200 + int((QCoreApplication::applicationPid() + attempt * 37) % 700);
    if (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(candidate))) continue;
    server.start(xvfb, {QStringLiteral(":%1").arg(candidate), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                        QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
    if (!server.waitForStarted(5000)) continue;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(candidate);
    if (waitFor([&] { return QFileInfo::exists(socket) || server.state() == QProcess::NotRunning; }, 5000) &&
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
             QStringLiteral("--gtest_filter=ClipboardChild.DISABLED_%1").arg(QString::fromLatin1(name))});
  };
  QProcess copying, pasting;
  child(copying, copyingCase);
  const QString copied = QDir(dir.path()).filePath(QStringLiteral("copied"));
  const bool ready =
      waitFor([&] { return QFileInfo::exists(copied) || copying.state() == QProcess::NotRunning; }, 30000) &&
      QFileInfo::exists(copied);
  if (ready) {
    child(pasting, pastingCase);
    pasting.waitForFinished(60000);
  }
  copying.waitForFinished(ready ? 30000 : 1000);
  server.terminate();
  server.waitForFinished(5000);
  ASSERT_TRUE(ready) << copying.readAll().toStdString();
  EXPECT_EQ(pasting.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(pasting.exitCode(), 0) << pasting.readAll().toStdString();
  EXPECT_EQ(copying.exitCode(), 0) << copying.readAll().toStdString();
}

}  // namespace

TEST(ClipboardAcrossPrograms, IntersectionCopiedInOneProgramIsPastedInAnother) {
  copyInOneProgramPasteInAnother("CopyingProgram", "PastingProgram");
}

TEST(ClipboardAcrossPrograms, DiagramCopiedInOneProgramIsPastedInAnother) {
  copyInOneProgramPasteInAnother("CopyingDiagramProgram", "PastingDiagramProgram");
}
