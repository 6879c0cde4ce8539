/*
 * Checks how a diagram file is locked through a ".lock" file beside it: taking, refusing,
 * overriding and releasing the lock. Each test starts in its own temporary folder with locking
 * switched on, puts a lock there through LockFile or by writing its lines directly, and then
 * compares the status, the message, the hint and the bytes on disk. Status 0 means no lock, 1 a
 * lock of this running instance and 2 a lock held by another. A recording sink captures message
 * boxes and a scripted prompt object plays the user in the override dialog. The last test races
 * real processes for one lock.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include <unistd.h>

#include "appbase/PreferenceRecords.h"
#include "documents/FileLock.h"
#include "model/ShellServices.h"
#include "platform/DateTime.h"
#include "platform/MessageSink.h"

namespace {

class FileLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ResetPreferences();
    // Set after the reset, so the tests do not depend on what the default for locking is.
    Preferences().DefaultParams.setFileLocking(true);
    file = dir_.filePath(QStringLiteral("Plan.Dgm"));
    lock = file + QStringLiteral(".lock");
  }
  // Preferences() outlives the fixture, so a test that leaves locking off would otherwise pass
  // that on to the next one.
  void TearDown() override { ResetPreferences(); }

  // A failed ASSERT returns from this helper only and the calling test carries on. The QFile
  // destructor closes the file, so the content is on disk by the time the call returns.
  static void write(const QString& p, const QByteArray& content) {
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
  }
  // The "<absent>" marker keeps a file that cannot be opened apart from an empty one.
  static QByteArray read(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
  }
  int status() {
    // Both texts start out as "stale", so a test that expects them empty proves that
    // GetFileLockStatus cleared them.
    message = hint = QStringLiteral("stale");
    return GetFileLockStatus(file, message, hint);
  }

  QTemporaryDir dir_;
  QString file, lock, message, hint;
  RecordingMessageSink sink;
  // Declared after sink, so it is destroyed first and the sink is still alive while it is being
  // uninstalled.
  ScopedMessageSink scope{&sink};
};

// The four-line form: user, time, computer and instance token, each ended by CR LF.
const QByteArray kForeignLock = "alice\r\nMonday, March 4, 2024, 9:15:00 AM\r\nWS-17\r\n123456\r\n";

}  // namespace

// Follows one lock through its life: status 0, then 1 after LockFile, still 1 after a second
// LockFile, and the file gone after UnlockFile.
TEST_F(FileLockTest, NoLockThenOwnLock) {
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(message.isEmpty());
  EXPECT_TRUE(hint.isEmpty());

  // Pins the time, so that the year looked for in the second line does not depend on the day of
  // the run.
  ScopedClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
  LockFile(file, hint, message);
  EXPECT_TRUE(message.isEmpty());
  // Splitting at LF leaves the CR on each piece, hence the "\r" in the comparisons, and adds an
  // empty eighth piece after the last line end.
  const QList<QByteArray> lines = read(lock).split('\n');
  ASSERT_EQ(lines.size(), 8);  // the four lines, the process's three, each ended by CR LF
  EXPECT_EQ(lines[0], FileLockUserName().toUtf8() + "\r");
  EXPECT_TRUE(lines[1].contains("2024")) << lines[1].toStdString();
  EXPECT_EQ(lines[2], FileLockComputerName().toUtf8() + "\r");
  EXPECT_EQ(lines[3], FileLockInstanceToken().toUtf8() + "\r");
  EXPECT_EQ(lines[4], QByteArray::number(qint64(getpid())) + "\r");
  EXPECT_EQ(lines[5], FileLockMachineId().toUtf8() + "\r");
  EXPECT_EQ(lines[6], FileLockBootId().toUtf8() + "\r");
  EXPECT_TRUE(lines[7].isEmpty());
  EXPECT_FALSE(FileLockBootId().isEmpty());  // Linux always has one
  EXPECT_FALSE(FileLockUserName().isEmpty());
  bool decimal = false;
  // Only the flag matters here: it stays false if the token is not a whole number.
  FileLockInstanceToken().toULongLong(&decimal);
  EXPECT_TRUE(decimal);

  EXPECT_EQ(status(), 1);
  EXPECT_TRUE(message.isEmpty());
  LockFile(file, hint, message);  // own lock: nothing changes
  EXPECT_EQ(status(), 1);
  UnlockFile(file);
  EXPECT_FALSE(QFileInfo::exists(lock));
  EXPECT_TRUE(sink.asked.empty());
}

TEST_F(FileLockTest, ForeignLockWithItsMessage) {
  const QString expectedMessage = QStringLiteral("The file\r\t\"") + file +
                                  QStringLiteral(
                                      "\"\rwas locked by alice Monday, March 4, 2024, 9:15:00 AM on computer WS-17.\r"
                                      "Until that lock is released, you may view, but not overwrite, the file.\r"
                                      "Use File: Save As... to save your changes to a different file.");
  const QString expectedHint =
      QStringLiteral("\rTo override the lock, save the file and choose \"Overwrite the locked file\".");
  // CR LF, LF only, and no line end after the fourth line.
  for (const QByteArray& content :
       {kForeignLock, QByteArray(kForeignLock).replace("\r\n", "\n"), kForeignLock.chopped(2)}) {
    write(lock, content);
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(message, expectedMessage);
    EXPECT_EQ(hint, expectedHint);

    // Cleared so that the texts compared below must come from LockFile and not from the status
    // call before it.
    message = hint = QString();
    LockFile(file, hint, message);
    EXPECT_EQ(message, expectedMessage);
    EXPECT_EQ(hint, expectedHint);
    // Someone else's lock must survive both LockFile and UnlockFile byte for byte.
    EXPECT_EQ(read(lock), content);
    UnlockFile(file);
    EXPECT_EQ(read(lock), content);
  }
}

// User and computer match and only the token "42" differs, so matching names alone must not make a
// lock count as our own.
TEST_F(FileLockTest, SameUserAndComputerFromAnotherInstanceIsForeign) {
  write(lock,
        (QStringList{FileLockUserName(), QStringLiteral("then"), FileLockComputerName(), QStringLiteral("42")}.join(
             QStringLiteral("\r\n")))
            .toUtf8());
  EXPECT_EQ(status(), 2);
  EXPECT_TRUE(
      message.contains(QStringLiteral("was locked by ") + FileLockUserName() + QStringLiteral(" then on computer ")));
}

// After a crash the user's own lock must not read as someone else's: a
// lock of this user and computer whose session has ended is offered for
// override and says so; any doubt leaves it a lock that is held.
TEST_F(FileLockTest, LockLeftBehindByAnEndedSessionOfThisUser) {
  const QString me = FileLockUserName();
  const QString here = FileLockComputerName();
  const QString machine = FileLockMachineId();
  const QString boot = FileLockBootId();
  // Above the largest process id Linux hands out: no process has it.
  const QString ended = QStringLiteral("4194305");
  // The parent process stands in for another session that is still running.
  const QString running = QString::number(getppid());
  const QString own = QString::number(getpid());
  struct Case {
    const char* what;
    QStringList lines;
    bool leftBehind;
  };
  // Lines five to seven are process id, machine id and boot id. A different boot id outweighs a
  // process id that is in use now, because that id was handed out before the restart; this needs a
  // machine id to show that it is the same computer, hence !machine.isEmpty(). Our own process id
  // with the foreign token "42" means that the id has been reused since. With no machine id, an
  // equal boot id is enough to identify the computer.
  const Case cases[] = {
      {"ended process", {me, QStringLiteral("then"), here, QStringLiteral("42"), ended, machine, boot}, true},
      {"running process", {me, QStringLiteral("then"), here, QStringLiteral("42"), running, machine, boot}, false},
      {"before a restart",
       {me, QStringLiteral("then"), here, QStringLiteral("42"), running, machine,
        QStringLiteral("00000000-0000-0000-0000-000000000000")},
       !machine.isEmpty()},
      {"our id, earlier process", {me, QStringLiteral("then"), here, QStringLiteral("42"), own, machine, boot}, true},
      {"known only by the boot",
       {me, QStringLiteral("then"), here, QStringLiteral("42"), ended, QString(), boot},
       true},
      {"four-line form", {me, QStringLiteral("then"), here, QStringLiteral("42")}, false},
      {"another machine of this name",
       {me, QStringLiteral("then"), here, QStringLiteral("42"), ended, QStringLiteral("another machine"),
        QStringLiteral("another boot")},
       false},
      {"another user",
       {QStringLiteral("alice"), QStringLiteral("then"), here, QStringLiteral("42"), ended, machine, boot},
       false},
      {"another computer",
       {me, QStringLiteral("then"), QStringLiteral("WS-17"), QStringLiteral("42"), ended, machine, boot},
       false},
      {"no process id",
       {me, QStringLiteral("then"), here, QStringLiteral("42"), QStringLiteral("pid"), machine, boot},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(lock, (c.lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    // A lock left behind still has status 2; only FileLockLeftBehind and the message text tell it
    // from one that is held.
    EXPECT_EQ(status(), 2);
    EXPECT_EQ(FileLockLeftBehind(file), c.leftBehind);
    if (c.leftBehind) {
      EXPECT_EQ(message, QStringLiteral("The file\r\t\"") + file + QStringLiteral("\"\rwas locked by you (") + me +
                             QStringLiteral(") then on this computer (") + here +
                             QStringLiteral(") in a session that is no longer running.\rThat session ended without "
                                            "releasing the lock; you may override the lock and save the file."));
    } else {
      EXPECT_TRUE(message.contains(QStringLiteral("you may view, but not overwrite, the file.")))
          << message.toStdString();
    }
    EXPECT_EQ(hint, QStringLiteral("\rTo override the lock, save the file and choose \"Overwrite the locked file\"."));

    // Taking over: only a lock left behind becomes ours.
    const QByteArray before = read(lock);
    TakeOverLeftBehindLock(file);
    if (c.leftBehind) {
      // Status 1 shows that the lock now belongs to this instance, which is also why UnlockFile
      // may remove it.
      EXPECT_EQ(status(), 1);
      UnlockFile(file);
      EXPECT_FALSE(QFileInfo::exists(lock));
    } else {
      EXPECT_EQ(read(lock), before);
    }
  }
  // This instance's own lock is no left-behind one.
  LockFile(file, hint, message);
  EXPECT_FALSE(FileLockLeftBehind(file));
  UnlockFile(file);
}

// Three lines are one short of the smallest valid lock, so the file counts as no lock and LockFile
// may replace it.
TEST_F(FileLockTest, ShortLockFileIsNoLockAndIsOverwritten) {
  write(lock, "alice\r\nMonday\r\nWS-17\r\n");
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(message.isEmpty());
  LockFile(file, hint, message);
  EXPECT_TRUE(message.isEmpty());
  EXPECT_EQ(status(), 1);
}

TEST_F(FileLockTest, NothingWhenLockingIsOffOrTheNameIsBlank) {
  Preferences().DefaultParams.setFileLocking(false);
  LockFile(file, hint, message);
  EXPECT_FALSE(QFileInfo::exists(lock));
  Preferences().DefaultParams.setFileLocking(true);
  // The first path has an empty file name and the second one of two spaces. The lock is looked up
  // by its exact name because ".lock" is a hidden file on Linux, which the folder listing below
  // does not include.
  for (const QString& blank : {dir_.path() + QStringLiteral("/"), dir_.path() + QStringLiteral("/  ")}) {
    LockFile(blank, hint, message);
    EXPECT_FALSE(QFileInfo::exists(blank + QStringLiteral(".lock"))) << blank.toStdString();
  }
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);
}

TEST_F(FileLockTest, LockThatCannotBeWritten) {
  // The folder starts out empty, so at first no file counts as a sample.
  class Samples : public IMainFormServices {
   public:
    QString folder;
    QString GetSampleFolder() override { return folder; }
  } samples;
  ScopedMainFormServices services(&samples);
  // A directory cannot be opened for writing whatever rights the test runs with, so the failure
  // also occurs for root.
  QDir().mkdir(lock);  // a folder where the lock file goes
  LockFile(file, hint, message);
  EXPECT_TRUE(message.isEmpty());
  // ASSERT rather than EXPECT, since the lines below index the first entry.
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(
      sink.asked[0].text.endsWith(QStringLiteral("\nCannot lock file with name \n\"") + lock + QStringLiteral("\"")))
      << sink.asked[0].text.toStdString();
  EXPECT_GT(sink.asked[0].text.indexOf(QStringLiteral("\nCannot lock")), 0);  // the error text comes first
  EXPECT_EQ(sink.asked[0].type, mtWarning);
  EXPECT_EQ(sink.asked[0].buttons, btn(mbOK) | btn(mbHelp));
  EXPECT_EQ(sink.asked[0].helpContext, 77);

  // Told once: the saves that follow would only repeat it.
  sink.asked.clear();
  LockFile(file, hint, message);
  LockFile(file, hint, message);
  EXPECT_TRUE(message.isEmpty());
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_TRUE(QFileInfo(lock).isDir());

  // Samples are read-only by design: no complaint there, even the first time.
  const QString sample = dir_.filePath(QStringLiteral("Sample.Dgm"));
  QDir().mkdir(sample + kLockSuffix);
  samples.folder = dir_.path();
  LockFile(sample, hint, message);
  EXPECT_TRUE(sink.asked.empty());
  // The same call now complains, so the silence before came from the sample folder. It also shows
  // that the warning already given for Plan.Dgm does not use up the one for another file, and that
  // the silent attempt did not count as telling the user.
  samples.folder.clear();
  LockFile(sample, hint, message);
  EXPECT_EQ(sink.asked.size(), 1u);
}

namespace {

// The first three fields script the user's answers; the rest record what the code under test
// passed in.
class FakePrompts : public FileLockPrompts {
 public:
  Choice choice = SaveWithNewName;
  bool tick = false;  // the user ticks the check box
  QString chosenName;

  QString text;
  int helpContext = 0;
  // Starts as true, so finding it false proves that askOverride was called with the box unticked.
  bool boxStartedChecked = true;
  int saveDialogs = 0;
  QStringList saveArgs;

  // turnOffLocking works both ways: on entry it is the initial state of the check box, on return
  // the user's decision.
  Choice askOverride(const QString& t, int help, bool& turnOffLocking) override {
    text = t;
    helpContext = help;
    boxStartedChecked = turnOffLocking;
    if (tick) turnOffLocking = true;
    return choice;
  }
  QString askSaveFileName(const QString& title, const QString& filter, const QString& ext, const QString& folder,
                          const QString& name) override {
    ++saveDialogs;
    saveArgs = {title, filter, ext, folder, name};
    // An empty name stands for a cancelled save dialog.
    return chosenName;
  }
};

// Holds a plain pointer without owning it. Declare the prompts object before this one, so that it
// is uninstalled before it is destroyed.
struct ScopedPrompts {
  explicit ScopedPrompts(FileLockPrompts* p) { setFileLockPrompts(p); }
  ~ScopedPrompts() { setFileLockPrompts(nullptr); }
};

}  // namespace

TEST_F(FileLockTest, OverrideWithoutPromptsDeclines) {
  QString newName;
  EXPECT_FALSE(OverrideFileLock(QStringLiteral("locked"), file, newName));
  EXPECT_TRUE(newName.isEmpty());
}

TEST_F(FileLockTest, OverrideChoices) {
  write(lock, kForeignLock);
  // This call also fills message, which the loop below hands to OverrideFileLock.
  ASSERT_EQ(status(), 2);
  const QString confirmText = QStringLiteral(
                                  "Override the lock and save the file anyway, at the risk of overwriting someone "
                                  "else's changes?\rFile:\r\t") +
                              file;
  struct Case {
    FileLockPrompts::Choice choice;
    int confirmation;  // answer to the confirmation box, if asked
    QString chosenName;
    bool result;
    QString newName;
    bool confirmationAsked;
    bool saveDialog;
  };
  const QString other = dir_.filePath(QStringLiteral("Other.Dgm"));
  // A true result with an empty newName means saving over the locked file. Cancelling the
  // confirmation does not end the matter but leads on to the save dialog, whose name then decides:
  // "Other.Dgm" gives true, an empty name gives false. In the SaveWithNewName rows the mrOk is
  // never used, as no confirmation is asked.
  const Case cases[] = {
      {FileLockPrompts::OverwriteLocked, mrOk, QString(), true, QString(), true, false},
      {FileLockPrompts::OverwriteLocked, mrCancel, other, true, other, true, true},
      {FileLockPrompts::OverwriteLocked, mrCancel, QString(), false, QString(), true, true},
      {FileLockPrompts::SaveWithNewName, mrOk, other, true, other, false, true},
      {FileLockPrompts::SaveWithNewName, mrOk, QString(), false, QString(), false, true},
  };
  for (const Case& c : cases) {
    FakePrompts prompts;
    prompts.choice = c.choice;
    prompts.chosenName = c.chosenName;
    ScopedPrompts install(&prompts);
    sink.asked.clear();
    sink.answers = {c.confirmation};
    QString newName;
    EXPECT_EQ(OverrideFileLock(message, file, newName), c.result);
    EXPECT_EQ(newName, c.newName);
    EXPECT_FALSE(prompts.text.contains(QLatin1Char('\t')));
    // The dialog shows the lock message with each tab turned into three spaces; the rest of the
    // text must be unchanged.
    EXPECT_EQ(prompts.text, QString(message).replace(QLatin1Char('\t'), QStringLiteral("   ")));
    EXPECT_EQ(prompts.helpContext, 83);
    EXPECT_FALSE(prompts.boxStartedChecked);
    ASSERT_EQ(sink.asked.size(), c.confirmationAsked ? 1u : 0u);
    if (c.confirmationAsked) {
      EXPECT_EQ(sink.asked[0].title, QStringLiteral("Confirm Overwrite"));
      EXPECT_EQ(sink.asked[0].text, confirmText);
      EXPECT_EQ(sink.asked[0].type, mtConfirmation);
      EXPECT_EQ(sink.asked[0].buttons, mbOKCancel);
    }
    EXPECT_EQ(prompts.saveDialogs, c.saveDialog ? 1 : 0);
    if (c.saveDialog) {
      EXPECT_EQ(prompts.saveArgs,
                (QStringList{QStringLiteral("Save Diagram Data File"), QStringLiteral("Diagram Files (*.Dgm)"),
                             QStringLiteral("Dgm"), QFileInfo(file).absolutePath(), QStringLiteral("Plan.Dgm")}));
    }
    // Only a tick turns locking off.
    EXPECT_TRUE(Preferences().DefaultParams.FileLocking());
  }
}

// The prompt returns SaveWithNewName with an empty name, so the override itself is declined, yet
// the tick must still take effect.
TEST_F(FileLockTest, TickingTheBoxTurnsLockingOffAndStoresIt) {
  FakePrompts prompts;
  prompts.tick = true;
  ScopedPrompts install(&prompts);
  QString newName;
  EXPECT_FALSE(OverrideFileLock(QStringLiteral("locked"), file, newName));
  EXPECT_FALSE(Preferences().DefaultParams.FileLocking());
  PreferenceRecords stored;
  stored.SetToDefaults();
  // Set to on beforehand, so that the false found below can only come from the stored
  // configuration.
  stored.DefaultParams.setFileLocking(true);
  LoadConfiguration(stored);
  EXPECT_FALSE(stored.DefaultParams.FileLocking());
  // And no lock is taken afterwards.
  LockFile(file, hint, message);
  EXPECT_FALSE(QFileInfo::exists(lock));
}

// Copies of the program started together, each opening the same diagram
// file for editing: each finds no lock, and only one of them may then take
// it; the others are told who holds it. Several rounds of four copies, each
// copy held at the start line until all are ready.
TEST_F(FileLockTest, CopiesStartedTogetherTakeTheLockOnce) {
  const QString tool =
      QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../tools/locktool"));
  ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
  constexpr int kCopies = 4;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    QFile::remove(lock);
    // QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < kCopies; ++i) {
      copies.push_back(std::make_unique<QProcess>());
      copies.back()->start(tool, {file});
    }
    for (auto& c : copies) {
      ASSERT_TRUE(c->waitForStarted(10000));
      while (!c->canReadLine()) ASSERT_TRUE(c->waitForReadyRead(10000));
      ASSERT_EQ(c->readLine().trimmed(), QByteArray("ready"));
    }
    // End of input is the start signal. It is sent in a loop of its own, after every copy has
    // reported ready, so that they compete for the lock at nearly the same moment.
    for (auto& c : copies) c->closeWriteChannel();
    int held = 0;
    for (auto& c : copies) {
      ASSERT_TRUE(c->waitForFinished(10000));
      const QByteArray said = c->readAllStandardOutput().trimmed();
      EXPECT_TRUE(said == "held" || said == "refused") << said.constData();
      // The comparison adds 1 or 0. A total of 0 would mean that all were refused, 2 or more that
      // the lock was taken twice.
      held += said == "held";
    }
    EXPECT_EQ(held, 1);
    // The winner's lock outlives its process, which is why each round begins by removing the file.
    EXPECT_EQ(status(), 2);  // theirs, four lines and more
  }
}
