#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"

using testsupport::FileSizeLimit;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Hidden temporaries of ours in `folder`.
QStringList leftOvers(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".corvanta-*")},
                                QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The id of a process that has ended.
pid_t endedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

bool unnamedFilesWork(const QString& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  return false;
#endif
}

}  // namespace

// A write that fits in a small buffer but not under the limit: the old file
// stays, and the reason is the system's.
TEST(AtomicFileTest, WriteBeyondTheLimitKeepsTheOldFile) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("plan.txt"));
  ASSERT_TRUE(writeFile(target, "the previous content"));
  QString why;
  bool saved = true;
  {
    FileSizeLimit limit(64);
    saved = WriteFileAtomically(target, QByteArray(1000, 'x'), &why);
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(why, QStringLiteral("File too large"));
  EXPECT_EQ(readFile(target), QByteArray("the previous content"));
  EXPECT_TRUE(leftOvers(dir.path()).isEmpty()) << leftOvers(dir.path()).join(u' ').toStdString();
}

// A write the system cuts short fails the file: a later write that would
// fit does not make it whole, and commit refuses with the system's reason.
// Whether the failure shows at the write (one larger than the buffer) or
// only when the buffer goes out at commit, the old file stays.
TEST(AtomicFileTest, FailedWriteMakesCommitRefuse) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("plan.txt"));
  ASSERT_TRUE(writeFile(target, "old"));
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    {
      FileSizeLimit limit(16);
      EXPECT_EQ(file.write(QByteArray(AtomicFile::bufferSize() + 40, 'a')), -1);
    }
    EXPECT_EQ(file.write("b"), -1);
    EXPECT_TRUE(file.failed());
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorString(), QStringLiteral("File too large"));
    EXPECT_EQ(readFile(target), QByteArray("old"));
  }
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    FileSizeLimit limit(16);
    EXPECT_EQ(file.write(QByteArray(40, 'a')), 40);  // taken by the buffer
    EXPECT_FALSE(file.commit());
    EXPECT_TRUE(file.failed());
    EXPECT_EQ(file.errorString(), QStringLiteral("File too large"));
    EXPECT_EQ(readFile(target), QByteArray("old"));
  }
  EXPECT_TRUE(leftOvers(dir.path()).isEmpty());
}

// Many small writes reach the system in few large pieces (counted by the
// system), and what they wrote is the file, also around seeks, reads and
// the dating of the file.
TEST(AtomicFileTest, SmallWritesAreGatheredAndCommittedWhole) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("track.gpx"));
  QByteArray expected;
  AtomicFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  auto systemWrites = [] {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly)) return qint64(-1);
    for (const QByteArray& line : io.readAll().split('\n'))
      if (line.startsWith("syscw:")) return line.mid(6).trimmed().toLongLong();
    return qint64(-1);
  };
  const qint64 before = systemWrites();
  for (int i = 0; i < 100000; ++i) {
    const QByteArray piece = "<trkpt n=\"" + QByteArray::number(i) + "\"/>\n";
    ASSERT_EQ(file.write(piece), piece.size());
    expected += piece;
  }
  const qint64 calls = systemWrites() - before;
  if (before >= 0) EXPECT_LT(calls, 100) << calls << " system writes for 100000 small ones";
  EXPECT_EQ(file.size(), expected.size());
  // Patched in place and read back before the rest is written.
  ASSERT_TRUE(file.seek(0));
  ASSERT_EQ(file.write("<TRKPT"), 6);
  expected.replace(0, 6, "<TRKPT");
  ASSERT_TRUE(file.seek(0));
  EXPECT_EQ(file.read(6), QByteArray("<TRKPT"));
  ASSERT_TRUE(file.seek(expected.size()));
  ASSERT_EQ(file.write("end\n"), 4);
  expected += "end\n";
  const QDateTime when(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
  ASSERT_TRUE(file.setModificationTime(when));
  ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
  EXPECT_EQ(readFile(target), expected);
  EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), when);
}

TEST(AtomicFileTest, CommitReplacesTheFileKeepingItsPermissions) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("plan.txt"));
  ASSERT_TRUE(writeFile(target, "old"));
  ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
  AtomicFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  EXPECT_EQ(file.write("new content, patched"), 20);
  ASSERT_TRUE(file.seek(0));
  EXPECT_EQ(file.write("NEW"), 3);
  EXPECT_EQ(file.size(), 20);
  // Nothing replaced, nothing named beside it where the system allows.
  EXPECT_EQ(readFile(target), QByteArray("old"));
  if (unnamedFilesWork(dir.path())) EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(target), QByteArray("NEW content, patched"));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(leftOvers(dir.path()).isEmpty());
}

TEST(AtomicFileTest, AbandonedSaveLeavesNothing) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("new.txt"));
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("never committed");
  }
  EXPECT_FALSE(QFileInfo::exists(target));
  EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST(AtomicFileTest, RefusesWhatCannotBeWritten) {
  QTemporaryDir dir;
  QString why;
  EXPECT_FALSE(WriteFileAtomically(dir.filePath(QStringLiteral("missing/plan.txt")), "x", &why));
  EXPECT_EQ(why, QStringLiteral("No such file or directory"));
  EXPECT_FALSE(WriteFileAtomically(dir.path(), "x", &why));
  EXPECT_EQ(why, QStringLiteral("Is a directory"));
}

TEST(AtomicFileTest, LinkIsFollowed) {
  QTemporaryDir dir;
  const QString real = dir.filePath(QStringLiteral("real.txt"));
  const QString link = dir.filePath(QStringLiteral("link.txt"));
  ASSERT_TRUE(writeFile(real, "old"));
  ASSERT_TRUE(QFile::link(real, link));
  ASSERT_TRUE(WriteFileAtomically(link, "new"));
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(readFile(real), QByteArray("new"));
}

// Temporaries of a process that ended mid-save go with the next save into
// the folder; those of a save still running stay.
TEST(AtomicFileTest, NextSaveSweepsStaleTemporaries) {
  QTemporaryDir dir;
  const QString stale = dir.filePath(QStringLiteral(".corvanta-%1-abcdefgh.tmp").arg(endedProcess()));
  const QString staleSet = dir.filePath(QStringLiteral(".corvanta-%1-ijklmnop.tmp").arg(endedProcess()));
  const QString running = dir.filePath(QStringLiteral(".corvanta-%1-qrstuvwx.tmp").arg(::getppid()));
  const QString usersOwn = dir.filePath(QStringLiteral(".corvanta-notes.tmp"));
  ASSERT_TRUE(writeFile(stale, "half"));
  ASSERT_TRUE(QDir().mkpath(staleSet));
  ASSERT_TRUE(writeFile(staleSet + QStringLiteral("/a.shp"), "half"));
  ASSERT_TRUE(writeFile(running, "in progress"));
  ASSERT_TRUE(writeFile(usersOwn, "the user's"));
  ASSERT_TRUE(WriteFileAtomically(dir.filePath(QStringLiteral("plan.txt")), "new"));
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_FALSE(QFileInfo::exists(staleSet));
  EXPECT_TRUE(QFileInfo::exists(running));
  EXPECT_TRUE(QFileInfo::exists(usersOwn));
}

// A save killed at any moment leaves either the old or the new file, whole,
// and nothing of it stays once the next save has run.
TEST(AtomicFileTest, KilledSavesLeaveAWholeFile) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("plan.bin"));
  const QByteArray first(300 * 1024, 'a'), second(200 * 1024, 'b');
  ASSERT_TRUE(writeFile(target, first));
  for (int kill = 0; kill < 20; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) WriteFileAtomically(target, i % 2 ? first : second);
    }
    usleep(useconds_t(QRandomGenerator::global()->bounded(2000, 20000)));
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const QByteArray now = readFile(target);
    EXPECT_TRUE(now == first || now == second) << "kill " << kill << ": " << now.size() << " bytes";
  }
  ASSERT_TRUE(WriteFileAtomically(target, "done"));
  EXPECT_TRUE(leftOvers(dir.path()).isEmpty()) << leftOvers(dir.path()).join(u' ').toStdString();
}

TEST(AtomicFileSetTest, FilesMoveIntoPlaceTogetherOnCommit) {
  QTemporaryDir dir;
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("route.shp")), "old shapes"));
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("route.dbf")), "old table"));
  {
    AtomicFileSet set(dir.path());
    ASSERT_TRUE(set.isValid());
    ASSERT_TRUE(writeFile(set.stagedPath(QStringLiteral("route.shp")), "new shapes"));
    ASSERT_TRUE(writeFile(set.stagedPath(QStringLiteral("route.dbf")), "new table"));
    EXPECT_EQ(readFile(dir.filePath(QStringLiteral("route.shp"))), QByteArray("old shapes"));
    ASSERT_TRUE(set.commit()) << set.errorString().toStdString();
  }
  EXPECT_EQ(readFile(dir.filePath(QStringLiteral("route.shp"))), QByteArray("new shapes"));
  EXPECT_EQ(readFile(dir.filePath(QStringLiteral("route.dbf"))), QByteArray("new table"));
  EXPECT_TRUE(leftOvers(dir.path()).isEmpty());
  {
    AtomicFileSet abandoned(dir.path());
    ASSERT_TRUE(writeFile(abandoned.stagedPath(QStringLiteral("route.shp")), "never"));
  }
  EXPECT_EQ(readFile(dir.filePath(QStringLiteral("route.shp"))), QByteArray("new shapes"));
  EXPECT_TRUE(leftOvers(dir.path()).isEmpty());
}

// A file dated before commit appears with that date: there is no moment in
// which it exists with the time of the save.
TEST(AtomicFileTest, DateIsSetBeforeTheFileAppears) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("copy.bin"));
  const QDateTime when(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::UTC);
  AtomicFile file(target);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write("copy"), 4);
  ASSERT_TRUE(file.setModificationTime(when));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(QFileInfo(target).lastModified().toUTC(), when);
}

// A set whose last file cannot take its place (a folder of that name) moves
// none: the files before it keep their old bytes too.
TEST(AtomicFileSetTest, NothingMovesWhenOneTargetCannotTakeItsFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("a.png")), "old a"));
  ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("b.png")), "old b"));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("c.png")));
  AtomicFileSet set(dir.path());
  ASSERT_TRUE(set.isValid());
  for (const char* name : {"a.png", "b.png", "c.png"})
    ASSERT_TRUE(set.write(QString::fromLatin1(name), QByteArray("new ") + name));
  EXPECT_FALSE(set.commit());
  EXPECT_TRUE(set.errorString().contains(QStringLiteral("c.png"))) << set.errorString().toStdString();
  EXPECT_EQ(readFile(dir.filePath(QStringLiteral("a.png"))), QByteArray("old a"));
  EXPECT_EQ(readFile(dir.filePath(QStringLiteral("b.png"))), QByteArray("old b"));
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("c.png"))).isDir());
  EXPECT_TRUE(leftOvers(dir.path()).isEmpty());
}
