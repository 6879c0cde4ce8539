/*
 * Checks the diagnostic log by writing real entries and comparing the bytes on disk. The fixture
 * gives each test a temporary current folder, a log run reset to its start and a clock that stands
 * still until the test moves it. The tests then call LogDebugStreamMsg and read the file back, for
 * layout, encoding, threads and a path that cannot be opened. A recording sink takes the place of
 * message boxes, so notices can be counted and no test waits for a user.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <set>
#include <thread>

#include "appbase/DebugLog.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"
#include "tests/common/TestSupport.h"

namespace {

class DebugLog : public ::testing::Test {
 protected:
  // The log settles its folder from the current one and keeps it for the run, so the switch to the
  // temporary folder has to come before the first entry.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    ResetDebugLogRun();
    clock.now = &now;
    setClock(&clock);
  }
  // The clock goes first because setClock was given the address of a member. The old folder is
  // restored before `dir` is destroyed, as some platforms refuse to delete a current folder.
  void TearDown() override {
    resetClock();
    ResetDebugLogRun();
    QDir::setCurrent(previousDir);
  }
  QString logPath() const { return QDir(dir.path()).filePath(QStringLiteral("DebugCorvanta.Log")); }

  QTemporaryDir dir;
  QString previousDir;
  QDateTime now{QDate(2024, 3, 5), QTime(14, 7, 9)};
  // Tells the test's `now`.
  struct NowClock : IClock {
    // Points at the fixture's `now`, so assigning a new time there shows in the next entry without
    // installing another clock.
    const QDateTime* now = nullptr;
    QDateTime Current() const override { return *now; }
  } clock;
  RecordingMessageSink rec;
  // Declared after `rec` so that it is destroyed first, while the sink it refers to still exists.
  ScopedMessageSink scope{&rec};
};

}  // namespace

// The byte order mark opens a new file only. Each run adds an empty line and a dated line, and a
// second run appends to the first. A line break inside a message gets no time stamp of its own.
TEST_F(DebugLog, FileLayoutOverTwoRuns) {
  LogDebugStreamMsg(QStringLiteral("A"));
  now = now.addSecs(1);
  LogDebugStreamMsg(QStringLiteral("B"));
  const QByteArray firstRun =
      "\xEF\xBB\xBF"
      "\r\nSession log started Tuesday, 5 March 2024, 14:07:09\r\n"
      "14:07:09: A\r\n"
      "14:07:10: B\r\n";
  EXPECT_EQ(testsupport::readFile(logPath()), firstRun);

  ResetDebugLogRun();  // the next start of the program
  now = QDateTime(QDate(2024, 3, 6), QTime(9, 0, 0));
  LogDebugStreamMsg(QStringLiteral("C\r\nsecond line"));
  EXPECT_EQ(testsupport::readFile(logPath()), firstRun +
                                                  "\r\nSession log started Wednesday, 6 March 2024, 09:00:00\r\n"
                                                  "09:00:00: C\r\nsecond line\r\n");
}

// A mark written here would land in the middle of the file, after "older".
TEST_F(DebugLog, ExistingFileGetsNoByteOrderMark) {
  QFile f(logPath());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("older\r\n");
  f.close();
  LogDebugStreamMsg(QStringLiteral("A"));
  EXPECT_EQ(testsupport::readFile(logPath()),
            QByteArray("older\r\n\r\nSession log started Tuesday, 5 March 2024, 14:07:09\r\n"
                       "14:07:09: A\r\n"));
}

TEST_F(DebugLog, NonAsciiMessageIsStoredAsUtf8) {
  LogDebugStreamMsg(QStringLiteral("Kreuzung S\u00FCd \u2192 Nord"));
  // The literal is split before "d" because a hex escape takes every hex digit that follows, so
  // \xBC and d would be read as one value.
  EXPECT_TRUE(
      testsupport::readFile(logPath()).endsWith("14:07:09: Kreuzung S\xC3\xBC"
                                                "d \xE2\x86\x92 Nord\r\n"));
}

TEST_F(DebugLog, NoticeOncePerRunBeforeTheFirstWrite) {
  class CheckingSink : public RecordingMessageSink {
   public:
    QString path;
    std::vector<bool> fileExisted;
    void notify(const MessageRequest& r) override {
      // Looked up at the moment of the notice; after the call the file exists and the order could
      // no longer be told.
      fileExisted.push_back(QFile::exists(path));
      RecordingMessageSink::notify(r);
    }
  } sink;
  sink.path = logPath();
  ScopedMessageSink s(&sink);

  LogDebugStreamMsg(QStringLiteral("A"));
  LogDebugStreamMsg(QStringLiteral("B"));
  ASSERT_EQ(sink.notified.size(), 1u);
  EXPECT_TRUE(sink.asked.empty());  // informs only, never waits for an answer
  EXPECT_FALSE(sink.fileExisted[0]);
  const MessageRequest& r = sink.notified[0];
  EXPECT_EQ(r.text, QStringLiteral("A diagnostic log is being created at\r\n\t\"") + logPath() +
                        QStringLiteral("\"\r\nPlease note this file path and send the file to Ferrowin when you've "
                                       "finished performing tests and the problem has occured."));
  EXPECT_EQ(r.type, mtInformation);
  EXPECT_EQ(r.buttons, btn(mbOK));
  EXPECT_EQ(r.title, applicationTitle());

  ResetDebugLogRun();
  LogDebugStreamMsg(QStringLiteral("C"));
  EXPECT_EQ(sink.notified.size(), 2u);
}

// The path is fixed by the first entry, so B joins A although the current folder has changed in
// between.
TEST_F(DebugLog, ChangingTheCurrentFolderDoesNotMoveTheLog) {
  LogDebugStreamMsg(QStringLiteral("A"));
  QTemporaryDir other;
  QDir::setCurrent(other.path());
  LogDebugStreamMsg(QStringLiteral("B"));
  EXPECT_EQ(DebugLogPath(), logPath());
  EXPECT_FALSE(QFile::exists(QDir(other.path()).filePath(QStringLiteral("DebugCorvanta.Log"))));
  EXPECT_TRUE(testsupport::readFile(logPath()).endsWith("14:07:09: A\r\n14:07:09: B\r\n"));
}

TEST_F(DebugLog, TwoThreadsWriteIntactLines) {
  resetClock();  // the real clock: the fake one is not meant to be shared
  constexpr int kEntries = 300;
  auto writer = [](char tag) {
    for (int i = 0; i < kEntries; ++i)
      LogDebugStreamMsg(QStringLiteral("%1-%2-%3").arg(QLatin1Char(tag)).arg(i).arg(QString(40, QLatin1Char(tag))));
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();

  const QByteArray bytes = testsupport::readFile(logPath());
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF\r\nSession log started "));
  // Skips the 3 bytes of the mark. Splitting at \n leaves \r at each line's end, which the pattern
  // below expects, and one empty piece after the last line. That makes 2 + 2 * 300 = 602 lines:
  // the empty one, the run line and the entries.
  QList<QByteArray> lines = bytes.mid(3).split('\n');
  ASSERT_EQ(lines.takeLast(), QByteArray());  // the file ends with a line end
  ASSERT_EQ(lines.size(), 2 + 2 * kEntries);
  const QRegularExpression entry(QStringLiteral("^.+: ([ab])-(\\d+)-([ab]{40})\r$"));
  std::set<QString> seen;
  for (int i = 2; i < lines.size(); ++i) {
    const QRegularExpressionMatch m = entry.match(QString::fromUtf8(lines[i]));
    ASSERT_TRUE(m.hasMatch()) << lines[i].constData();
    // Writes that ran into each other would mix the two letters within one tail.
    EXPECT_EQ(m.captured(3), QString(40, m.captured(1).at(0)));
    seen.insert(m.captured(1) + m.captured(2));
  }
  // 600 different tag and number pairs in 600 entry lines mean that none was lost or written
  // twice.
  EXPECT_EQ(seen.size(), 2u * kEntries);
  EXPECT_EQ(rec.notified.size(), 1u);
}

TEST_F(DebugLog, UnwritableLogIsReportedOnceAndNeverThrows) {
  // A folder in the log's place cannot be opened as a file, even by root.
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("DebugCorvanta.Log")));
  EXPECT_NO_THROW(LogDebugStreamMsg(QStringLiteral("A")));
  EXPECT_NO_THROW(LogDebugStreamMsg(QStringLiteral("B")));
  ASSERT_EQ(rec.notified.size(), 2u);  // where the log is, then that it cannot be written
  EXPECT_TRUE(rec.notified[1].text.startsWith(QStringLiteral("The diagnostic log \"") + logPath() +
                                              QStringLiteral("\" cannot be written")));
  EXPECT_TRUE(rec.asked.empty());

  // Once the obstacle is gone the run's entries start with their run line.
  ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("DebugCorvanta.Log")));
  // A and B are lost, but the run line was not used up by the failed attempts: it is written with
  // the first entry that reaches the file.
  LogDebugStreamMsg(QStringLiteral("C"));
  EXPECT_EQ(testsupport::readFile(logPath()),
            QByteArray("\xEF\xBB\xBF\r\nSession log started Tuesday, 5 March 2024, 14:07:09\r\n"
                       "14:07:09: C\r\n"));
  EXPECT_EQ(rec.notified.size(), 2u);
}
