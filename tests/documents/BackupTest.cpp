/*
 * Runs MakeBackupFile and VersionBackupFilename on real files in a temporary folder and checks how
 * backup versions shift, when a save is refused and when the old backup is kept. A test writes
 * files with chosen contents and dates, queues the answers the message sink will give, calls
 * through backupNow, then compares the result, the returned name, the files on disk and the
 * recorded messages. The answers must be queued before the call that may ask. The preferences are
 * global to the program, so the fixture resets them before and after each test.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "appbase/PreferenceRecords.h"
#include "documents/Backup.h"
#include "platform/MessageSink.h"

namespace {

class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing is created yet: file and folder are just paths until write() makes them. The reset
    // comes before setVersions, so a test starts with three versions whatever the one before it
    // set.
    ASSERT_TRUE(dir_.isValid());
    ResetPreferences();
    setVersions(3);
    file = path("Plan.Dgm");
    folder = path("~Backup~");
  }
  void TearDown() override { ResetPreferences(); }

  // Switches backups on as well, so that a count of 0 tests the count and not the switch.
  static void setVersions(int n) {
    Preferences().DefaultParams.setBackupsOnOverwrite(true);
    Preferences().DefaultParams.BackupVersionCount = n;
  }
  QString path(const QString& relative) const { return dir_.filePath(relative); }
  // Spelled out by hand rather than taken from VersionBackupFilename, which is itself under test.
  // Version 0 keeps the plain name; version 2 is "~Backup~/Plan.Dgm.~2~".
  QString backup(int k) const {
    return folder + (k == 0 ? QStringLiteral("/Plan.Dgm") : QStringLiteral("/Plan.Dgm.~%1~").arg(k));
  }

  // Creates missing parent folders, so a nested path can be written directly. Without a date the
  // file gets the current time, which is later than t0. A failed ASSERT here leaves this helper
  // but not the calling test.
  static void write(const QString& p, const QByteArray& content, const QDateTime& modified = QDateTime()) {
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    // Flushed before the date is set: bytes still buffered would be written on closing and move
    // the modification time to now.
    f.flush();
    if (modified.isValid()) f.setFileTime(modified, QFileDevice::FileModificationTime);
  }
  // The marker tells a missing file from an empty one, which reads as "".
  static QByteArray read(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
  }

  // True means the save may go on, false that it is refused. backupName receives the path of
  // version 0 when that holds the file's content, and is emptied otherwise, so true with an empty
  // name means saving without a new backup.
  bool backupNow(QString& backupName, bool quiet = false, int zeroCheck = 0, int64_t minimum = 0) {
    return MakeBackupFile(file, backupName, quiet, zeroCheck, minimum);
  }

  QTemporaryDir dir_;
  QString file;
  QString folder;
  // Declared before scope, which takes its address: members are built in this order and destroyed
  // in reverse.
  RecordingMessageSink sink;
  ScopedMessageSink scope{&sink};
  // A fixed whole second in UTC, so comparing file dates depends neither on the clock nor on the
  // local time zone.
  const QDateTime t0 = QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
};


// The message names what could not be made, then the system's reason on a
// line of its own, then what follows.
void expectWithReason(const QString& text, const QString& head, const QString& tail) {
  EXPECT_TRUE(text.startsWith(head + QLatin1Char('\n'))) << text.toStdString();
  EXPECT_TRUE(text.endsWith(tail)) << text.toStdString();
  // Strictly longer than head, line break and tail together, so at least one character of reason
  // stands between them. Its wording comes from the system and is not compared.
  EXPECT_GT(text.size(), head.size() + 1 + tail.size()) << "no reason given: " << text.toStdString();
}

}  // namespace

TEST_F(BackupTest, VersionNames) {
  // Version -1 stands for the file itself; the rotation table below uses the same convention for
  // its keys.
  EXPECT_EQ(VersionBackupFilename(file, -1), file);
  EXPECT_EQ(VersionBackupFilename(file, 0), backup(0));
  EXPECT_EQ(VersionBackupFilename(file, 1), backup(1));
  EXPECT_EQ(VersionBackupFilename(file, 12), folder + QStringLiteral("/Plan.Dgm.~12~"));
}

TEST_F(BackupTest, RotationKeepsTheConfiguredVersions) {
  struct Case {
    int versions;
    bool backupMade;
    std::map<int, QByteArray> after;  // version (-1 the file itself) -> content
  };
  // With a count of n the versions 0 to n-1 take part. At 3, backup0 moves to 1, backup1 to 2 and
  // backup2 is dropped; at 4, backup2 survives as version 3. At 1 only version 0 is replaced, and
  // the higher versions already on disk are left alone.
  const Case cases[] = {
      {0, false, {{-1, "current"}, {0, "backup0"}, {1, "backup1"}, {2, "backup2"}}},
      // The file stays at its path until the caller's new content replaces it.
      {1, true, {{-1, "current"}, {0, "current"}, {1, "backup1"}, {2, "backup2"}}},
      {3, true, {{-1, "current"}, {0, "current"}, {1, "backup0"}, {2, "backup1"}, {3, "<absent>"}}},
      {4, true, {{-1, "current"}, {0, "current"}, {1, "backup0"}, {2, "backup1"}, {3, "backup2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.versions);
    // Each case starts from the same three backups, so a version 3 found afterwards can only come
    // from its own shift.
    QDir(folder).removeRecursively();
    // All three are dated before the file, otherwise the refusal for a newer backup would come
    // first.
    write(backup(0), "backup0", t0.addDays(-1));
    write(backup(1), "backup1", t0.addDays(-2));
    write(backup(2), "backup2", t0.addDays(-3));
    write(file, "current", t0);
    setVersions(c.versions);
    // A leftover value shows that the name is emptied when no backup is made, as with a count of
    // 0.
    QString name = QStringLiteral("stale");
    EXPECT_TRUE(backupNow(name));
    EXPECT_EQ(name, c.backupMade ? backup(0) : QString());
    for (const auto& [k, content] : c.after) EXPECT_EQ(read(k < 0 ? file : backup(k)), content) << "version " << k;
    // The copy carries the date of the content it holds.
    if (c.backupMade) {
      EXPECT_EQ(QFileInfo(backup(0)).lastModified(), t0);
    }
    EXPECT_TRUE(sink.asked.empty());
  }
}

TEST_F(BackupTest, FirstBackupMakesTheFolder) {
  // This creates the folder of the file but not the backup folder, which the call has to make
  // itself.
  write(file, "current", t0);
  QString name;
  EXPECT_TRUE(backupNow(name));
  EXPECT_EQ(name, backup(0));
  EXPECT_EQ(read(backup(0)), "current");
  EXPECT_EQ(read(file), "current");
}

// A save whose write failed leaves the file and a version 0 of the same
// content: the next attempt must not shift again, or every retry would push
// an older, different version out of the backups.
TEST_F(BackupTest, VersionZeroHoldingTheFileIsNotShiftedAgain) {
  write(backup(0), "backup0", t0.addDays(-1));
  write(backup(1), "backup1", t0.addDays(-2));
  write(file, "current", t0);
  QString name;
  ASSERT_TRUE(backupNow(name));
  // One needless shift would already push out backup1, and a second one backup0, since three
  // versions are kept.
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    name.clear();
    EXPECT_TRUE(backupNow(name));
    EXPECT_EQ(name, backup(0));
    EXPECT_EQ(read(file), "current");
    EXPECT_EQ(read(backup(0)), "current");
    EXPECT_EQ(read(backup(1)), "backup0");
    EXPECT_EQ(read(backup(2)), "backup1");
    // Its date is the file's, so no newer-backup refusal either.
    EXPECT_TRUE(sink.asked.empty());
  }
  // New content of the same length is new content: the versions shift.
  write(file, "changed", t0.addDays(1));
  // Both texts are 7 bytes long, so the size cannot reveal the change. The shift drops backup1,
  // and backup0 becomes the oldest version.
  EXPECT_TRUE(backupNow(name));
  EXPECT_EQ(read(backup(0)), "changed");
  EXPECT_EQ(read(backup(1)), "current");
  EXPECT_EQ(read(backup(2)), "backup0");
}

TEST_F(BackupTest, NothingToDo) {
  QString name = QStringLiteral("stale");
  // A missing file is a success, not a refusal: a first save has nothing to back up, and no empty
  // backup folder is left behind.
  EXPECT_TRUE(backupNow(name));  // no file yet
  EXPECT_TRUE(name.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder));

  write(file, "current", t0);
  // The count is still 3 here, so the switch alone must prevent the backup.
  Preferences().DefaultParams.setBackupsOnOverwrite(false);
  EXPECT_TRUE(backupNow(name));
  EXPECT_TRUE(name.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(read(file), "current");
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(BackupTest, NewerBackupRefusesTheSave) {
  struct Case {
    double days;
    const char* age;
  };
  // The age is given in the largest unit in which it exceeds 5, without its fraction. 1.5 days is
  // not above 5 but 36 hours is; 0.1 day is 2.4 hours, so it becomes 144 minutes; 0.003 day is
  // 259.2 seconds.
  const Case cases[] = {
      {5.2, "5 days"},      {4.0, "96 hours"},      {1.5, "36 hours"},
      {0.1, "144 minutes"}, {0.003, "259 seconds"},  // 4.32 minutes: not above 5
  };
  for (bool quiet : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.age);
      sink.asked.clear();
      sink.notified.clear();
      // The sizes appear in whole units of 1024 bytes, rounded down: 1500 is shown as 1KB, and
      // 3000, about 2.9, as 2KB.
      write(file, QByteArray(1500, 'f'), t0);
      write(backup(0), QByteArray(3000, 'b'), t0.addMSecs(qint64(c.days * 86400000)));
      sink.answers = {mrOk};
      QString name;
      EXPECT_FALSE(backupNow(name, quiet));
      EXPECT_TRUE(name.isEmpty());
      EXPECT_EQ(read(file), QByteArray(1500, 'f'));
      EXPECT_EQ(read(backup(0)), QByteArray(3000, 'b'));
      // A quiet call reports through notified and a normal one through asked; the other list must
      // stay empty.
      const auto& shown = quiet ? sink.notified : sink.asked;
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE((quiet ? sink.asked : sink.notified).empty());
      // Anchored at both ends, so the whole text is checked while the two dates stay open. The
      // path is escaped because it contains characters with a meaning in patterns, such as the
      // dot.
      const QRegularExpression expected(
          QStringLiteral("^Skipping backup file\\.\r\rThe backup file\r\t\"%1\"\ralready exists and has a newer date "
                         "\\(.+, 2KB\\) than the file to be saved \\(.+, 1KB, so the backup is %2 newer\\)!\r\r"
                         "If you previously opened the backup file by mistake, made some changes, and saved the "
                         "file, then rename the backup file to preserve those changes\\.\r\rThe file was not saved\\.$")
              .arg(QRegularExpression::escape(backup(0)), QString::fromUtf8(c.age)));
      EXPECT_TRUE(expected.match(shown[0].text).hasMatch()) << shown[0].text.toStdString();
      EXPECT_EQ(shown[0].type, mtInformation);
      // A refusal offers no choice: OK alone.
      EXPECT_EQ(shown[0].buttons, btn(mbOK));
    }
  }
}

TEST_F(BackupTest, SmallFileKeepsTheOldBackup) {
  const QString expected =
      QStringLiteral("Preserving the old backup file.\r\rThe file you're overwriting\r\t\"") + file +
      QStringLiteral(
          "\"\rmay be corrupt: it's only 100 bytes in length and smaller than the existing backup file\r\t\"") +
      backup(0) +
      QStringLiteral("\"\r\rKeeping the existing (older) backup file to avoid overwriting good data with bad data.");
  struct Case {
    int answer;
    bool quiet;
    bool result;
  };
  // OK goes on without a new backup and Cancel refuses the save. The quiet case queues Cancel and
  // still expects true, which shows that no answer is consulted there.
  const Case cases[] = {{mrOk, false, true}, {mrCancel, false, false}, {mrCancel, true, true}};
  for (const Case& c : cases) {
    sink.asked.clear();
    sink.notified.clear();
    // The file's 100 bytes are below the minimum of 200 and also fewer than the backup's 500, the
    // two conditions the message states.
    write(backup(0), QByteArray(500, 'b'), t0.addDays(-1));
    write(file, QByteArray(100, 'f'), t0);
    sink.answers = {c.answer};
    QString name;
    EXPECT_EQ(backupNow(name, c.quiet, 0, 200), c.result);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(read(backup(0)), QByteArray(500, 'b'));
    EXPECT_EQ(read(file), QByteArray(100, 'f'));  // overwritten in place by the caller, if at all
    const auto& shown = c.quiet ? sink.notified : sink.asked;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, expected);
    if (!c.quiet) {
      EXPECT_EQ(shown[0].buttons, mbOKCancel);
    }
  }
  // At the minimum size the file is sound: the backup is made.
  write(backup(0), QByteArray(500, 'b'), t0.addDays(-1));
  // Still smaller than the 500-byte backup, so it is the minimum that decides, and a size equal to
  // it passes.
  write(file, QByteArray(200, 'f'), t0);
  sink.asked.clear();
  QString name;
  EXPECT_TRUE(backupNow(name, false, 0, 200));
  EXPECT_EQ(name, backup(0));
  EXPECT_EQ(read(backup(1)), QByteArray(500, 'b'));
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(BackupTest, ZeroedFilesKeepTheOldBackup) {
  const QByteArray x1000(1000, 'x');
  struct Case {
    const char* what;
    QByteArray content;
    int64_t minimum;
    const char* reason;  // nullptr: a sound file
  };
  // The start is checked in words of 4 bytes up to the one holding byte 16, so bytes 0 to 19 must
  // all be zero: with 19 zeroes the last word ends in an x. The tail checked is 768 bytes at a
  // minimum of 0, so 500 trailing zeroes pass, and 1000 bytes at a minimum of 1000, where 999
  // zeroes pass.
  const Case cases[] = {
      {"20 zero bytes", QByteArray(20, '\0') + x1000, 0, "its first 16 bytes, at least, are all zeroes."},
      // Read in words: the word holding byte 16 is not all zero.
      {"19 zero bytes", QByteArray(19, '\0') + x1000, 0, nullptr},
      {"16 zero bytes", QByteArray(16, '\0') + x1000, 0, nullptr},
      {"only zeroes, shorter than the check", QByteArray(8, '\0'), 0, "its first 16 bytes, at least, are all zeroes."},
      {"fourth byte set", QByteArray(3, '\0') + "x" + QByteArray(500, '\0'), 0, nullptr},
      {"zeroed tail", QByteArray(3, '\0') + "x" + QByteArray(2000, '\0'), 0, "its last 768 bytes are all zeroes."},
      {"tail of the minimum size", x1000 + x1000 + QByteArray(1000, '\0'), 1000, "its last 1000 bytes are all zeroes."},
      {"tail one byte short", x1000 + x1000 + QByteArray(999, '\0'), 1000, nullptr},
      {"empty file", QByteArray(), 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QDir(folder).removeRecursively();
    sink.asked.clear();
    // With an empty backup the file can never be the smaller one, so the message for small files
    // stays out and the zero check alone decides.
    write(backup(0), "", t0.addDays(-1));
    write(file, c.content, t0);
    sink.answers = {mrOk};
    QString name;
    EXPECT_TRUE(backupNow(name, false, 16, c.minimum));
    if (c.reason) {
      EXPECT_TRUE(name.isEmpty());
      EXPECT_EQ(read(backup(0)), "");
      ASSERT_EQ(sink.asked.size(), 1u);
      EXPECT_EQ(sink.asked[0].text,
                QStringLiteral("Preserving the old backup file.\r\rThe file you're overwriting\r\t\"") + file +
                    QStringLiteral("\"\rmay be corrupt: ") + QString::fromUtf8(c.reason) +
                    QStringLiteral("\r\rKeeping the existing (older) backup file to avoid overwriting good data "
                                   "with bad data."));
    } else {
      EXPECT_EQ(name, backup(0));
      EXPECT_EQ(read(backup(0)), c.content);
      EXPECT_TRUE(sink.asked.empty());
    }
  }
  // Cancel refuses the save.
  QDir(folder).removeRecursively();
  write(backup(0), "", t0.addDays(-1));
  write(file, QByteArray(20, '\0') + x1000, t0);
  sink.answers = {mrCancel};
  QString name;
  EXPECT_FALSE(backupNow(name, false, 16, 0));
}

// A backup the file system refuses offers a choice that does what it says:
// No keeps the file (false), Yes saves without a backup (true, none made).
// While a receiver records nothing is asked and the file is kept.
TEST_F(BackupTest, FileSystemRefusalsOfferToSaveWithoutABackup) {
  const QString without = QStringLiteral("\n\nSave the file without a backup of its old version?");
  struct Case {
    const char* how;
    bool quiet;
    int answer;
    bool result;
  };
  // The quiet case queues Yes and still expects false: without a question nobody has agreed to
  // save without a backup.
  const Case cases[] = {
      {"No", false, mrNo, false},
      {"Yes", false, mrYes, true},
      {"quiet", true, mrYes, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // A plain file where the folder should be.
    QDir(folder).removeRecursively();
    // The path may hold a folder or a plain file, and each of the two calls removes one kind.
    QFile::remove(folder);
    setVersions(3);
    write(file, "current", t0);
    // A file in the folder's place makes its creation fail for every user, while permission bits
    // would not stop root.
    write(folder, "not a folder", t0);
    sink.asked.clear();
    sink.notified.clear();
    sink.answers = {c.answer};
    QString name = QStringLiteral("stale");
    EXPECT_EQ(backupNow(name, c.quiet), c.result);
    EXPECT_TRUE(name.isEmpty());
    const QString reason = QStringLiteral("Cannot create backup folder\n\t\"") + folder + QStringLiteral("\"");
    if (c.quiet) {
      EXPECT_TRUE(sink.asked.empty());
      ASSERT_EQ(sink.notified.size(), 1u);
      expectWithReason(sink.notified[0].text, reason, QStringLiteral("\r\rThe file was not saved."));
    } else {
      ASSERT_EQ(sink.asked.size(), 1u);
      expectWithReason(sink.asked[0].text, reason, without);
      EXPECT_EQ(sink.asked[0].buttons, mbYesNo);
    }
    EXPECT_EQ(read(file), "current");
    EXPECT_EQ(read(folder), "not a folder");

    // Version 0 that cannot be removed (a folder with content): shifting stops.
    QFile::remove(folder);
    // With a count of 1 there is no version 1 to rename version 0 to, so it has to be removed,
    // which fails for a folder that is not empty.
    setVersions(1);
    // write() makes parent folders, so the path of version 0 itself becomes a folder.
    write(backup(0) + QStringLiteral("/inside"), "x");
    write(file, "current");  // not older than the folder
    sink.asked.clear();
    sink.notified.clear();
    sink.answers = {c.answer};
    EXPECT_EQ(backupNow(name, c.quiet), c.result);
    EXPECT_TRUE(name.isEmpty());
    const QString fileReason = QStringLiteral("Cannot create backup file\n\t\"") + backup(0) + QStringLiteral("\"");
    if (c.quiet) {
      ASSERT_EQ(sink.notified.size(), 1u);
      expectWithReason(sink.notified[0].text, fileReason, QStringLiteral("\r\rThe file was not saved."));
    } else {
      ASSERT_EQ(sink.asked.size(), 1u);
      expectWithReason(sink.asked[0].text, fileReason, without);
    }
    EXPECT_EQ(read(file), "current");
    EXPECT_EQ(read(backup(0) + QStringLiteral("/inside")), "x");
  }
}

TEST_F(BackupTest, DamagedVersionCountIsBounded) {
  write(file, "current", t0);
  // The call must come back with an ordinary backup and not step through two billion version
  // names.
  Preferences().DefaultParams.BackupVersionCount = 2'000'000'000;
  QString name;
  EXPECT_TRUE(backupNow(name));
  EXPECT_EQ(read(backup(0)), "current");
  Preferences().DefaultParams.BackupVersionCount = -5;
  // New content with a later date, so the missing backup is due to the negative count, which acts
  // like 0, and not to version 0 already holding the file.
  write(file, "again", t0.addDays(1));
  EXPECT_TRUE(backupNow(name));
  EXPECT_TRUE(name.isEmpty());
  EXPECT_EQ(read(file), "again");
}

// A save killed while the file is being copied into the backups leaves no
// half copy and no temporary file there, only whole versions, each dated as
// the file was (a copy dated later would refuse the next save).
TEST_F(BackupTest, KilledBackupLeavesNoTemporaryFile) {
  setVersions(2);
  // Large enough for the copy to take a while, so that a kill can land in the middle of it.
  const QByteArray content(8 * 1024 * 1024, 'd');
  write(file, content);
  // The counter hides the function of the same name, hence the :: in the call below.
  for (int kill = 0; kill < 30; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      QString name;
      // The child never leaves this loop, so it cannot return into the test and run the fixture's
      // cleanup, which would delete the folder the parent still uses.
      for (;;) MakeBackupFile(file, name, true, 0, 0);
    }
    // Waits from 1 ms up to 21.3 ms (1000 + 700 * 29 microseconds), spreading the kills over
    // different moments.
    usleep(useconds_t(1000 + 700 * kill));
    ::kill(child, SIGKILL);
    // Waits until the child is gone, so that two of them never work in the same folder.
    waitpid(child, nullptr, 0);
  }
  QString name;
  // One undisturbed call follows the kills. It must succeed despite what they left, and the folder
  // is judged after it.
  ASSERT_TRUE(backupNow(name, true));
  // Hidden files are listed too, since a temporary file may have a name starting with a dot.
  const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  for (const QString& f : left) {
    EXPECT_TRUE(f == QStringLiteral("Plan.Dgm") || f == QStringLiteral("Plan.Dgm.~1~")) << f.toStdString();
    EXPECT_EQ(read(QDir(folder).filePath(f)).size(), content.size()) << f.toStdString();
  }
}
