// A set of files in different folders and on different file systems moves
// into place whole or not at all: when one file cannot be written, cannot
// take its place, or its move fails after others were made, every old file
// keeps its bytes and nothing of ours is left in any folder. Each case runs
// with the old files swapped out in one step and kept under a second name
// (the way of file systems that cannot swap).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include <sys/stat.h>

#include "platform/AtomicFile.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

QStringList ourTemporaries(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".corvanta-*")},
                                QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

dev_t deviceOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(0);
}

// A folder on another file system than the temporary folder's, when the
// machine has one (memory-backed /dev/shm).
QString otherFileSystem(const QTemporaryDir& here) {
  const QString shm = QStringLiteral("/dev/shm");
  if (!QFileInfo(shm).isDir() || !QFileInfo(shm).isWritable() || deviceOf(shm) == deviceOf(here.path())) return {};
  return shm;
}

class SwappingOrKeeping : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { AtomicFileSet::setSwapping(GetParam()); }
  void TearDown() override { AtomicFileSet::setSwapping(true); }
};

// A folder's set whose third file is a link into another file system: its
// move fails after the first file was replaced and the second created. The
// first gets its old bytes back, the second goes, and the message names the
// file at fault.
TEST_P(SwappingOrKeeping, AMoveThatFailsMidwayPutsTheMovedFilesBack) {
  QTemporaryDir dir;
  const QString other = otherFileSystem(dir);
  if (other.isEmpty()) GTEST_SKIP() << "no second file system to link into";
  QTemporaryDir away(other + QStringLiteral("/corvanta-test-XXXXXX"));
  ASSERT_TRUE(away.isValid());
  const QString a = dir.filePath(QStringLiteral("a.png")), b = dir.filePath(QStringLiteral("b.png"));
  const QString c = dir.filePath(QStringLiteral("c.png")), cTarget = away.filePath(QStringLiteral("c.png"));
  ASSERT_TRUE(writeFile(a, "old a"));
  ASSERT_TRUE(writeFile(cTarget, "old c"));
  ASSERT_TRUE(QFile::link(cTarget, c));

  AtomicFileSet set(dir.path());
  ASSERT_TRUE(set.isValid());
  for (const char* name : {"a.png", "b.png", "c.png"})
    ASSERT_TRUE(set.write(QString::fromLatin1(name), QByteArray("new ") + name));
  EXPECT_FALSE(set.commit());
  EXPECT_EQ(set.failedFile(), c);
  EXPECT_TRUE(set.errorString().contains(cTarget)) << set.errorString().toStdString();
  EXPECT_EQ(readFile(a), QByteArray("old a"));
  EXPECT_FALSE(QFileInfo::exists(b));
  EXPECT_EQ(readFile(cTarget), QByteArray("old c"));
  EXPECT_TRUE(QFileInfo(c).isSymLink());
  EXPECT_TRUE(ourTemporaries(dir.path()).isEmpty()) << ourTemporaries(dir.path()).join(u' ').toStdString();
  EXPECT_TRUE(ourTemporaries(away.path()).isEmpty()) << ourTemporaries(away.path()).join(u' ').toStdString();
}

struct Apart {
  QTemporaryDir dir;
  QString other;  // a second file system's folder, or one more here
  std::unique_ptr<QTemporaryDir> away;
  QStringList files;

  // Five files: two in one folder, one in a second, one on another file
  // system, one through a link; all but one already there.
  explicit Apart() {
    other = otherFileSystem(dir);
    away = std::make_unique<QTemporaryDir>(other.isEmpty() ? dir.filePath(QStringLiteral("away-XXXXXX"))
                                                           : other + QStringLiteral("/corvanta-test-XXXXXX"));
    QDir(dir.path()).mkpath(QStringLiteral("one"));
    QDir(dir.path()).mkpath(QStringLiteral("two"));
    files = {dir.filePath(QStringLiteral("one/Timing.CSV")), dir.filePath(QStringLiteral("one/Phasing.CSV")),
             dir.filePath(QStringLiteral("two/Lanes.CSV")), away->filePath(QStringLiteral("Layout.CSV")),
             dir.filePath(QStringLiteral("two/Volume.CSV"))};
    for (int i = 0; i < 4; ++i) writeFile(files[i], "old " + QFileInfo(files[i]).fileName().toUtf8());
    ::chmod(QFile::encodeName(files[1]).constData(), 0640);
  }
  QStringList folders() const {
    return {dir.filePath(QStringLiteral("one")), dir.filePath(QStringLiteral("two")), away->path()};
  }
  QStringList strays() const {
    QStringList out;
    for (const QString& f : folders()) out << ourTemporaries(f);
    return out;
  }
  // Every old file as it was (but `harmed`, which the case changed).
  void expectOld(int harmed = -1) const {
    for (int i = 0; i < 4; ++i)
      if (i != harmed)
        EXPECT_EQ(readFile(files[i]), "old " + QFileInfo(files[i]).fileName().toUtf8()) << files[i].toStdString();
    EXPECT_FALSE(QFileInfo::exists(files[4]));
    EXPECT_TRUE(strays().isEmpty()) << strays().join(u' ').toStdString();
  }
};

TEST_P(SwappingOrKeeping, FilesInSeveralFoldersAndFileSystemsMoveTogether) {
  Apart set;
  AtomicFileSet files;
  ASSERT_TRUE(files.isValid());
  for (const QString& f : set.files) ASSERT_TRUE(files.writeTo(f, "first " + f.toUtf8()));
  // A file written again takes the later content.
  for (const QString& f : set.files) ASSERT_TRUE(files.writeTo(f, "new " + f.toUtf8()));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(readFile(set.files[i]), "old " + QFileInfo(set.files[i]).fileName().toUtf8());
  ASSERT_TRUE(files.commit()) << files.errorString().toStdString();
  for (const QString& f : set.files) EXPECT_EQ(readFile(f), "new " + f.toUtf8());
  EXPECT_EQ(QFileInfo(set.files[1]).permissions() & QFile::ReadOther, QFile::Permissions());
  EXPECT_TRUE(set.strays().isEmpty()) << set.strays().join(u' ').toStdString();
}

// Each way a set of files apart can fail before anything moves.
TEST_P(SwappingOrKeeping, ASetApartThatCannotBeWrittenLeavesEveryOldFile) {
  struct Case {
    const char* how;
    int file;  // the one at fault
    std::function<void(Apart&)> harm;
  };
  const Case cases[] = {
      {"a folder where a file goes", 2,
       [](Apart& s) {
         QFile::remove(s.files[2]);
         QDir().mkpath(s.files[2]);
       }},
      {"a folder that is missing", 4, [](Apart& s) { s.files[4] = s.dir.filePath(QStringLiteral("gone/Volume.CSV")); }},
      {"a disk that fills", 3, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Apart set;
    if (c.harm) c.harm(set);
    AtomicFileSet files;
    bool written = true;
    {
      std::unique_ptr<testsupport::FileSizeLimit> limit;
      for (int i = 0; i < set.files.size() && written; ++i) {
        if (!c.harm && i == c.file) limit = std::make_unique<testsupport::FileSizeLimit>(8);
        written = files.writeTo(set.files[i], QByteArray(64, 'n'));
      }
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(files.commit());
    EXPECT_EQ(files.failedFile(), set.files[c.file]);
    EXPECT_FALSE(files.reason().isEmpty());
    if (c.file == 2) EXPECT_TRUE(QFileInfo(set.files[2]).isDir());
    set.expectOld(c.harm ? c.file : -1);
  }
}

INSTANTIATE_TEST_SUITE_P(AtomicFileSet, SwappingOrKeeping, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Swapping" : "KeepingASecondName"; });

}  // namespace
