// Saving through the real main window: a save the writer refuses (Save, its
// key, Save As and the save question on closing) shows why and leaves the
// user's file where it was; a save that meets a lock asks "Confirm Overwrite"
// and follows the answer, also for a name chosen instead; a lock the
// user's own ended session left behind is taken over on opening, and offered
// for override as such when that session ends while the file is open. A
// file changed on disk since it was read is not overwritten unasked; a
// folder that takes no files says so once per save; a backup that cannot be
// made offers to save without one.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/FileLock.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ConfirmOverwriteDlg.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DocumentCommands.h"
#include "shell/StartupTrace.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"

namespace {

// Answers Save dialogs from a queue of names ("" = Cancel).
class QueueChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    const QString answer = answers.empty() ? QString() : answers.front();
    if (!answers.empty()) answers.pop_front();
    if (answer.isEmpty()) return false;
    r.FileName = answer;
    r.FilterIndex = r.Filters.size() > 1 ? kDiagramFileType : 1;
    return true;
  }
  std::deque<QString> answers;
  std::vector<FileDialogRequest> requests;
};

using testsupport::FileSizeLimit;

// What the "Confirm Overwrite" dialog showed, and the answer given to it.
struct OverrideAnswer {
  bool overwrite = false;
  bool tick = false;
  // Seen:
  int shown = 0;
  QString title, text;
  QStringList links;
  bool boxChecked = true;
  QString defaultLink;
};

// Answers the next "Confirm Overwrite" dialog as `answer` says, once it
// runs, for as long as the returned timer lives.
std::unique_ptr<QTimer> answerConfirmOverwrite(OverrideAnswer& answer) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(5);
  QTimer* t = timer.get();
  QObject::connect(t, &QTimer::timeout, t, [t, &answer] {
    auto* dialog = qobject_cast<TConfirmOverwriteDlg*>(QApplication::activeModalWidget());
    if (!dialog) return;
    t->stop();
    ++answer.shown;
    answer.title = dialog->windowTitle();
    answer.text = dialog->TextLabel->text();
    for (QCommandLinkButton* link : dialog->findChildren<QCommandLinkButton*>()) {
      answer.links << link->text();
      if (link->isDefault()) answer.defaultLink = link->text();
    }
    answer.boxChecked = dialog->TurnOffLockingBox->isChecked();
    if (answer.tick) QTest::mouseClick(dialog->TurnOffLockingBox, Qt::LeftButton);
    QTest::mouseClick(answer.overwrite ? dialog->OverwriteBtn : dialog->NewNameBtn, Qt::LeftButton);
  });
  timer->start();
  return timer;
}

// Answers the "Confirm Overwrite" dialogs that follow, one answer each in
// order, for as long as the returned timer lives.
std::unique_ptr<QTimer> answerConfirmOverwrites(std::vector<OverrideAnswer>& answers) {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(5);
  QTimer* t = timer.get();
  auto next = std::make_shared<size_t>(0);
  QObject::connect(t, &QTimer::timeout, t, [t, &answers, next] {
    auto* dialog = qobject_cast<TConfirmOverwriteDlg*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    if (*next >= answers.size()) {
      t->stop();
      return;
    }
    OverrideAnswer& answer = answers[(*next)++];
    ++answer.shown;
    answer.text = dialog->TextLabel->text();
    QTest::mouseClick(answer.overwrite ? dialog->OverwriteBtn : dialog->NewNameBtn, Qt::LeftButton);
  });
  timer->start();
  return timer;
}

// While it lives, the folder takes no new files from this process: its
// permissions say so, and a process running as root runs as nobody.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const QString& folder) : folder_(folder) {
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::ExeOther);
    if (geteuid() == 0) switched_ = seteuid(kNobody) == 0;
  }
  ~ReadOnlyFolder() {
    if (switched_) {
      EXPECT_EQ(seteuid(0), 0);
    }
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  QString folder_;
  bool switched_ = false;
};

std::vector<QString> askedTexts(const RecordingMessageSink& sink) {
  std::vector<QString> out;
  for (const MessageRequest& r : sink.asked) out.push_back(r.text);
  return out;
}

class Saving : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    ResetGlobalErrorStore();
    ResetPreferences();
    DocumentContext::instance().reset();
    Diagrams().reset();
    SetVoDataModuleHost(nullptr);
    FileDialogs() = {};
    SetFileChooser(&chooser);
    startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta")}, dir.path()));
    form = startup->MainForm.get();
    form->show();
    Preferences().DefaultParams.setBackupsOnOverwrite(true);
    Preferences().DefaultParams.BackupVersionCount = 3;
    Preferences().DefaultParams.setFileLocking(true);
  }
  void TearDown() override {
    startup.reset();
    SetFileChooser(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetPreferences();
  }

  QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
  QStringList entries() const {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
  }

  // Opens a copy of the sample as the document and changes it.
  QString openChangedSample(const QString& name = QStringLiteral("Main Street.Dgm")) {
    const QString file = path(name);
    QFile::remove(file);
    EXPECT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
    QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    chooser.answers = {file};
    form->FileActions->FileOpen->trigger();
    chooser.requests.clear();
    EXPECT_EQ(DocumentContext::instance().DocumentFileName, file);
    EXPECT_GT(Diagrams().Count(), 0);
    Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
        QStringLiteral("Renamed & 1st"));
    DocumentContext::instance().DocumentSaved = false;
    openMessages = askedTexts(rec);
    rec.asked.clear();
    return file;
  }

  static qint64 documentSize() {
    TMemoryStream stream;
    SaveDiagramInStream(nullptr, stream);
    return stream.Memory().size();
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  QueueChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  std::vector<QString> openMessages;  // shown while opening
};

}  // namespace

TEST_F(Saving, SaveTheWriterRefusesShowsWhyAndLeavesTheFileInPlace) {
  const QString file = openChangedSample();
  const QByteArray original = testsupport::readFile(file);
  // The document grows well past its file, so that the file (and its backup
  // copy) can still be written where the new content cannot.
  while (documentSize() < original.size() + 16 * 1024)
    ASSERT_NE(AddIntersectionLink(Diagrams().At(0), 1, false), nullptr);
  DocumentContext::instance().DocumentSaved = false;
  const QString otherName = path(QStringLiteral("Other.Dgm"));
  const QString existing = path(QStringLiteral("Existing.Dgm"));
  ASSERT_TRUE(testsupport::writeFile(existing, "an older diagram"));

  struct Case {
    const char* how;
    std::function<void()> run;
    QString target;  // the file the save writes
  };
  const Case cases[] = {
      {"Ctrl+S",
       [&] {
         form->activateWindow();
         QApplication::setActiveWindow(form);
         QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
       },
       file},
      {"File > Save", [&] { form->FileActions->FileSave->trigger(); }, file},
      {"Yes to the save question on closing",
       [&] {
         rec.answers = {mrYes};
         EXPECT_FALSE(form->close());
         EXPECT_TRUE(form->isVisible());
       },
       file},
      {"Save As under a new name",
       [&] {
         chooser.answers = {otherName};
         form->FileActions->FileSaveAs->trigger();
       },
       otherName},
      {"Save As over another file",
       [&] {
         chooser.answers = {existing};
         form->FileActions->FileSaveAs->trigger();
       },
       existing},
  };
  {
    FileSizeLimit limit(rlim_t(original.size() + 1024));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.how);
      rec.asked.clear();
      const QByteArray before = testsupport::readFile(c.target);
      c.run();
      const std::vector<QString> asked = askedTexts(rec);
      ASSERT_FALSE(asked.empty());
      const MessageRequest& shown = rec.asked.back();
      EXPECT_EQ(shown.type, mtError);
      EXPECT_TRUE(shown.text.startsWith(QStringLiteral("Cannot write file \"%1\"").arg(c.target)))
          << shown.text.toStdString();
      // The file is where it was, as it was; the document stays unsaved
      // under its own name and lock.
      EXPECT_EQ(testsupport::readFile(c.target), before);
      EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
      EXPECT_EQ(DocumentContext::instance().DocumentFileName, file);
      QString m, h;
      EXPECT_EQ(GetFileLockStatus(file, m, h), 1);
      EXPECT_EQ(Diagrams().Count(), 2);
    }
  }
  EXPECT_EQ(testsupport::readFile(file), original);
  EXPECT_FALSE(QFileInfo::exists(otherName));
  EXPECT_FALSE(QFileInfo::exists(otherName + QStringLiteral(".lock")));
  // No temporary file is left behind.
  EXPECT_EQ(entries(), QStringList({QStringLiteral("Existing.Dgm"), QStringLiteral("Main Street.Dgm"),
                                    QStringLiteral("Main Street.Dgm.lock"), QStringLiteral("~Backup~")}));
  EXPECT_EQ(testsupport::readFile(path(QStringLiteral("~Backup~/Main Street.Dgm"))), original);

  // With room again the same Save writes the file, and the backup keeps the
  // version the failed saves protected.
  rec.asked.clear();
  form->FileActions->FileSave->trigger();
  EXPECT_TRUE(rec.asked.empty()) << askedTexts(rec).front().toStdString();
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  EXPECT_GT(testsupport::readFile(file).size(), original.size());
  EXPECT_EQ(testsupport::readFile(path(QStringLiteral("~Backup~/Main Street.Dgm"))), original);
}

TEST_F(Saving, SaveOverAForeignLockAsksConfirmOverwrite) {
  const QString theirs = path(QStringLiteral("Main Street.Dgm"));
  const QString lock = theirs + QStringLiteral(".lock");
  const QByteArray aliceLock = "alice\r\nMonday, March 4, 2024, 9:15:00 AM\r\nWS-17\r\n123456\r\n";
  ASSERT_TRUE(testsupport::writeFile(lock, aliceLock));
  openChangedSample();
  const QByteArray original = testsupport::readFile(theirs);
  ASSERT_EQ(openMessages.size(), 1u);
  EXPECT_TRUE(openMessages[0].startsWith(QStringLiteral("File is open for read-only.  The file")));
  const QString expectedText = QStringLiteral("The file\n   \"") + theirs +
                               QStringLiteral(
                                   "\"\nwas locked by alice Monday, March 4, 2024, 9:15:00 AM on computer WS-17.\n"
                                   "Until that lock is released, you may view, but not overwrite, the file.\n"
                                   "Use File: Save As... to save your changes to a different file.");

  // "Overwrite the locked file", then Cancel in the confirmation: the Save
  // dialog follows; cancelling it saves nothing.
  OverrideAnswer first;
  first.overwrite = true;
  rec.answers = {mrCancel};
  const auto answering1 = answerConfirmOverwrite(first);
  form->FileActions->FileSave->trigger();
  ASSERT_EQ(first.shown, 1);
  EXPECT_EQ(first.title, QStringLiteral("Confirm Overwrite"));
  EXPECT_EQ(first.text, expectedText);
  EXPECT_EQ(first.links,
            QStringList({QStringLiteral("Save with a new file name..."), QStringLiteral("Overwrite the locked file")}));
  EXPECT_EQ(first.defaultLink, QStringLiteral("Save with a new file name..."));
  EXPECT_FALSE(first.boxChecked);
  ASSERT_EQ(rec.asked.size(), 1u) << askedTexts(rec).back().toStdString();
  EXPECT_EQ(rec.asked[0].title, QStringLiteral("Confirm Overwrite"));
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("Override the lock and save the file anyway, at the risk of "
                                              "overwriting someone else's changes?\rFile:\r\t") +
                                   theirs);
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].Title, QStringLiteral("Save Diagram Data File"));
  EXPECT_EQ(chooser.requests[0].Filters, QStringList{QStringLiteral("Diagram Files (*.Dgm)")});
  EXPECT_EQ(chooser.requests[0].FileName, QStringLiteral("Main Street.Dgm"));
  EXPECT_EQ(testsupport::readFile(theirs), original);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);

  // "Save with a new file name...": saved and locked under that name; the
  // locked file and its lock stay as they are.
  const QString mine = path(QStringLiteral("Mine.Dgm"));
  OverrideAnswer second;
  chooser.answers = {mine};
  rec.asked.clear();
  const auto answering2 = answerConfirmOverwrite(second);
  form->FileActions->FileSave->trigger();
  ASSERT_EQ(second.shown, 1);
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, mine);
  EXPECT_TRUE(IsDiagramFileV14Header(testsupport::readFile(mine)));
  EXPECT_EQ(testsupport::readFile(theirs), original);
  EXPECT_EQ(testsupport::readFile(lock), aliceLock);
  QString m, h;
  EXPECT_EQ(GetFileLockStatus(mine, m, h), 1);
  EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("[Mine.Dgm]"))) << form->windowTitle().toStdString();
}

TEST_F(Saving, OverwritingTheLockedFileAndTurningLockingOff) {
  const QString theirs = path(QStringLiteral("Main Street.Dgm"));
  const QByteArray aliceLock = "alice\r\nMonday\r\nWS-17\r\n123456\r\n";
  ASSERT_TRUE(testsupport::writeFile(theirs + QStringLiteral(".lock"), aliceLock));
  openChangedSample();
  const QByteArray original = testsupport::readFile(theirs);

  OverrideAnswer answer;
  answer.overwrite = true;
  answer.tick = true;
  rec.answers = {mrOk};
  const auto answering = answerConfirmOverwrite(answer);
  form->FileActions->FileSave->trigger();
  ASSERT_EQ(answer.shown, 1);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  EXPECT_NE(testsupport::readFile(theirs), original);
  EXPECT_EQ(testsupport::readFile(path(QStringLiteral("~Backup~/Main Street.Dgm"))), original);
  EXPECT_TRUE(chooser.requests.empty());
  // The box turned locking off, and the preferences were stored so.
  EXPECT_FALSE(Preferences().DefaultParams.FileLocking());
  PreferenceRecords stored;
  stored.SetToDefaults();
  stored.DefaultParams.setFileLocking(true);
  LoadConfiguration(stored);
  EXPECT_FALSE(stored.DefaultParams.FileLocking());
  // Someone else's lock is theirs to release.
  EXPECT_EQ(testsupport::readFile(theirs + QStringLiteral(".lock")), aliceLock);
}

namespace {

// The lines a session of this user on this computer writes into its lock,
// with the process id given.
QByteArray ownSessionLock(const QString& pid) {
  const QStringList lines = {FileLockUserName(),
                             QStringLiteral("Monday, March 4, 2024, 9:15:00 AM"),
                             FileLockComputerName(),
                             QStringLiteral("987654321"),
                             pid,
                             FileLockMachineId(),
                             FileLockBootId()};
  return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

}  // namespace

// After a crash the user's own lock stays beside the file. File Open takes
// it over, as the save does, so the file opens for editing; a lock of a
// process still running, of another user or of another machine keeps the
// file read-only, and no message sends the user to remove a file by hand.
TEST_F(Saving, OpeningTakesOverOnlyALockTheUsersEndedSessionLeftBehind) {
  const QString file = path(QStringLiteral("Main Street.Dgm"));
  const QString lock = file + QStringLiteral(".lock");
  struct Case {
    const char* what;
    QByteArray lock;
    bool takenOver;
  };
  // No process has an id above Linux's largest.
  const Case cases[] = {
      {"ended process of this machine", ownSessionLock(QStringLiteral("4194305")), true},
      {"running process of this machine", ownSessionLock(QString::number(getppid())), false},
      {"another machine of the same name",
       (QStringList{FileLockUserName(), QStringLiteral("Monday"), FileLockComputerName(), QStringLiteral("42"),
                    QStringLiteral("4194305"), QStringLiteral("another machine"), QStringLiteral("another boot")}
            .join(QStringLiteral("\r\n")) +
        QStringLiteral("\r\n"))
           .toUtf8(),
       false},
      {"another user", "alice\r\nMonday, March 4, 2024, 9:15:00 AM\r\nWS-17\r\n123456\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DocumentContext::instance().DocumentSaved = true;
    form->FileActions->FileClose->trigger();
    QFile::remove(lock);
    ASSERT_TRUE(testsupport::writeFile(lock, c.lock));
    ASSERT_EQ(openChangedSample(), file);
    const QByteArray original = testsupport::readFile(file);
    for (const QString& shown : openMessages) {
      EXPECT_FALSE(shown.contains(QStringLiteral("delete"), Qt::CaseInsensitive)) << shown.toStdString();
      EXPECT_FALSE(shown.contains(QStringLiteral(".lock"))) << shown.toStdString();
    }
    QString m, h;
    OverrideAnswer answer;
    const auto answering = answerConfirmOverwrite(answer);
    if (c.takenOver) {
      // Opened for editing, the lock now this session's; Save asks nothing.
      EXPECT_TRUE(openMessages.empty()) << openMessages.front().toStdString();
      EXPECT_EQ(GetFileLockStatus(file, m, h), 1);
      form->FileActions->FileSave->trigger();
      EXPECT_EQ(answer.shown, 0);
      EXPECT_TRUE(rec.asked.empty()) << askedTexts(rec).front().toStdString();
      EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
      EXPECT_NE(testsupport::readFile(file), original);
      // Closing the document releases the lock.
      form->FileActions->FileClose->trigger();
      EXPECT_FALSE(QFileInfo::exists(lock));
    } else {
      ASSERT_EQ(openMessages.size(), 1u);
      EXPECT_TRUE(openMessages[0].startsWith(QStringLiteral("File is open for read-only.  The file\r\t\"") + file))
          << openMessages[0].toStdString();
      EXPECT_TRUE(openMessages[0].contains(QStringLiteral("you may view, but not overwrite, the file.")));
      EXPECT_TRUE(openMessages[0].contains(
          QStringLiteral("\rTo override the lock, save the file and choose \"Overwrite the locked file\".")))
          << openMessages[0].toStdString();
      EXPECT_EQ(GetFileLockStatus(file, m, h), 2);
      EXPECT_EQ(testsupport::readFile(lock), c.lock);
      // The hint holds: Save offers the override (declined here).
      chooser.answers = {QString()};
      form->FileActions->FileSave->trigger();
      EXPECT_EQ(answer.shown, 1);
      EXPECT_EQ(testsupport::readFile(file), original);
      EXPECT_EQ(testsupport::readFile(lock), c.lock);
    }
  }
}

// A lock of a session still running when the file was opened keeps it
// read-only; once that session has ended without releasing it, the save
// says plainly whose lock it is and offers to override it, and once
// overridden the lock is this session's: later saves ask nothing.
TEST_F(Saving, LockLeftBehindByTheUsersEndedSessionIsOfferedForOverride) {
  const QString file = path(QStringLiteral("Main Street.Dgm"));
  const QString lock = file + QStringLiteral(".lock");
  QProcess holder;
  holder.start(QStringLiteral("sleep"), {QStringLiteral("60")});
  ASSERT_TRUE(holder.waitForStarted());
  ASSERT_TRUE(testsupport::writeFile(lock, ownSessionLock(QString::number(holder.processId()))));
  ASSERT_EQ(openChangedSample(), file);
  const QByteArray original = testsupport::readFile(file);
  ASSERT_EQ(openMessages.size(), 1u);
  EXPECT_TRUE(openMessages[0].startsWith(QStringLiteral("File is open for read-only.  The file\r\t\"") + file))
      << openMessages[0].toStdString();
  // The session ends (a crash) while this one has the file open.
  holder.kill();
  ASSERT_TRUE(holder.waitForFinished());

  OverrideAnswer answer;
  answer.overwrite = true;
  rec.answers = {mrOk};
  const auto answering = answerConfirmOverwrite(answer);
  form->FileActions->FileSave->trigger();
  ASSERT_EQ(answer.shown, 1);
  EXPECT_EQ(answer.text,
            QStringLiteral("The file\n   \"") + file + QStringLiteral("\"\nwas locked by you (") + FileLockUserName() +
                QStringLiteral(") Monday, March 4, 2024, 9:15:00 AM on this computer (") + FileLockComputerName() +
                QStringLiteral(") in a session that is no longer running.\nThat session ended without "
                               "releasing the lock; you may override the lock and save the file."));
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  EXPECT_NE(testsupport::readFile(file), original);
  QString m, h;
  EXPECT_EQ(GetFileLockStatus(file, m, h), 1);

  // The next save goes straight through.
  Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
      QStringLiteral("Renamed again"));
  DocumentContext::instance().DocumentSaved = false;
  rec.asked.clear();
  form->FileActions->FileSave->trigger();
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  // Closing the document releases the lock.
  form->FileActions->FileClose->trigger();
  EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST_F(Saving, LockPromptsLiveWithTheMainWindow) {
  EXPECT_NE(fileLockPrompts(), nullptr);
  startup.reset();
  EXPECT_EQ(fileLockPrompts(), nullptr);
}

// The Save dialog that follows "Save with a new file name..." proposes the
// locked file itself; choosing it must meet the same lock again, not
// overwrite the other user's file.
TEST_F(Saving, ANameChosenInsteadOfALockedFileMeetsItsLockToo) {
  const QString theirs = path(QStringLiteral("Main Street.Dgm"));
  const QString lock = theirs + QStringLiteral(".lock");
  const QByteArray aliceLock = "alice\r\nMonday\r\nWS-17\r\n123456\r\n";
  ASSERT_TRUE(testsupport::writeFile(lock, aliceLock));
  openChangedSample();
  const QByteArray original = testsupport::readFile(theirs);
  const QString mine = path(QStringLiteral("Mine.Dgm"));

  // The locked file again, then Cancel.
  {
    std::vector<OverrideAnswer> answers(2);
    chooser.answers = {theirs, QString()};
    const auto answering = answerConfirmOverwrites(answers);
    form->FileActions->FileSave->trigger();
    EXPECT_EQ(answers[0].shown, 1);
    EXPECT_EQ(answers[1].shown, 1);
    EXPECT_TRUE(answers[1].text.contains(QStringLiteral("was locked by alice Monday on computer WS-17.")))
        << answers[1].text.toStdString();
    EXPECT_EQ(chooser.requests.size(), 2u);
    EXPECT_EQ(testsupport::readFile(theirs), original);
    EXPECT_EQ(testsupport::readFile(lock), aliceLock);
    EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
    EXPECT_EQ(DocumentContext::instance().DocumentFileName, theirs);
  }
  // The locked file again, then a free name: saved there, the locked file
  // untouched.
  {
    std::vector<OverrideAnswer> answers(2);
    chooser.requests.clear();
    chooser.answers = {theirs, mine};
    rec.asked.clear();
    const auto answering = answerConfirmOverwrites(answers);
    form->FileActions->FileSave->trigger();
    EXPECT_EQ(answers[1].shown, 1);
    EXPECT_TRUE(rec.asked.empty()) << askedTexts(rec).front().toStdString();
    EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
    EXPECT_EQ(DocumentContext::instance().DocumentFileName, mine);
    EXPECT_TRUE(IsDiagramFileV14Header(testsupport::readFile(mine)));
    EXPECT_EQ(testsupport::readFile(theirs), original);
    EXPECT_EQ(testsupport::readFile(lock), aliceLock);
    QString m, h;
    EXPECT_EQ(GetFileLockStatus(mine, m, h), 1);
  }
}

TEST_F(Saving, AFileChangedOnDiskIsNotOverwrittenUnasked) {
  struct Case {
    const char* how;
    std::function<void(const QString& file)> change;
  };
  const Case cases[] = {
      {"replaced by another file",
       [](const QString& file) {
         const QString other = file + QStringLiteral(".new");
         ASSERT_TRUE(testsupport::writeFile(other, "someone else's diagram"));
         ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(file).constData()), 0);
       }},
      {"rewritten in place, same size",
       [](const QString& file) {
         QByteArray bytes = testsupport::readFile(file);
         bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x55);
         QFile f(file);
         ASSERT_TRUE(f.open(QIODevice::ReadWrite));
         ASSERT_EQ(f.write(bytes), bytes.size());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    QDir(path(QStringLiteral("~Backup~"))).removeRecursively();
    const QString file = openChangedSample();
    c.change(file);
    const QByteArray theirs = testsupport::readFile(file);

    // No: the file stays as the other program left it.
    rec.answers = {mrNo};
    form->FileActions->FileSave->trigger();
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_EQ(rec.asked[0].title, QStringLiteral("Confirm Overwrite"));
    EXPECT_TRUE(rec.asked[0].text.startsWith(QStringLiteral("The file\r\t\"%1\"\rhas been changed on disk").arg(file)))
        << rec.asked[0].text.toStdString();
    EXPECT_EQ(rec.asked[0].buttons, mbYesNo);
    EXPECT_EQ(testsupport::readFile(file), theirs);
    EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("~Backup~"))));

    // Yes: written, and their version is the backup.
    rec.asked.clear();
    rec.answers = {mrYes};
    form->FileActions->FileSave->trigger();
    EXPECT_EQ(rec.asked.size(), 1u);
    EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
    EXPECT_TRUE(IsDiagramFileV14Header(testsupport::readFile(file)));
    EXPECT_EQ(testsupport::readFile(path(QStringLiteral("~Backup~/Main Street.Dgm"))), theirs);

    // What this program wrote is not a change of someone else's.
    Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
        QStringLiteral("Renamed again"));
    DocumentContext::instance().DocumentSaved = false;
    rec.asked.clear();
    form->FileActions->FileSave->trigger();
    EXPECT_TRUE(rec.asked.empty()) << askedTexts(rec).front().toStdString();
    EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
    form->FileActions->FileClose->trigger();
  }
}

TEST_F(Saving, AFolderThatTakesNoFilesSaysSoOncePerSave) {
  const QString file = path(QStringLiteral("Main Street.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
  QFile(file).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
  const QByteArray original = testsupport::readFile(file);
  {
    ReadOnlyFolder readOnly(dir.path());
    chooser.answers = {file};
    form->FileActions->FileOpen->trigger();
    ASSERT_EQ(DocumentContext::instance().DocumentFileName, file);
    // Opening says once that the file cannot be locked.
    ASSERT_EQ(rec.asked.size(), 1u) << askedTexts(rec).back().toStdString();
    EXPECT_TRUE(rec.asked[0].text.contains(QStringLiteral("Cannot lock file with name")));
    Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
        QStringLiteral("Renamed"));
    DocumentContext::instance().DocumentSaved = false;

    for (int save = 0; save < 2; ++save) {
      SCOPED_TRACE(save);
      rec.asked.clear();
      form->FileActions->FileSave->trigger();
      ASSERT_EQ(rec.asked.size(), 1u) << askedTexts(rec).back().toStdString();
      EXPECT_EQ(rec.asked[0].type, mtError);
      EXPECT_TRUE(rec.asked[0].text.startsWith(
          QStringLiteral("Cannot save file:\r\t\"%1\"\rNo file can be created in the folder\r\t\"%2\"")
              .arg(file, dir.path())))
          << rec.asked[0].text.toStdString();
      EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
    }
  }
  EXPECT_EQ(testsupport::readFile(file), original);
  EXPECT_EQ(entries(), QStringList{QStringLiteral("Main Street.Dgm")});
}

TEST_F(Saving, ABackupFolderThatCannotBeMadeOffersToSaveWithoutABackup) {
  const QString file = openChangedSample();
  const QByteArray original = testsupport::readFile(file);
  // A plain file where the backup folder goes.
  ASSERT_TRUE(testsupport::writeFile(path(QStringLiteral("~Backup~")), "not a folder"));
  // With the system's reason.
  const QString question = QStringLiteral(
                               "Cannot create backup folder\n\t\"%1\"\nFile exists\n\nSave the file without a "
                               "backup of its old version?")
                               .arg(path(QStringLiteral("~Backup~")));

  // No: nothing saved, and nothing more said.
  rec.answers = {mrNo};
  form->FileActions->FileSave->trigger();
  ASSERT_EQ(rec.asked.size(), 1u) << askedTexts(rec).back().toStdString();
  EXPECT_EQ(rec.asked[0].text, question);
  EXPECT_EQ(rec.asked[0].buttons, mbYesNo);
  EXPECT_EQ(testsupport::readFile(file), original);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);

  // Yes: saved, without a backup.
  rec.asked.clear();
  rec.answers = {mrYes};
  form->FileActions->FileSave->trigger();
  ASSERT_EQ(rec.asked.size(), 1u) << askedTexts(rec).back().toStdString();
  EXPECT_EQ(rec.asked[0].text, question);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  EXPECT_NE(testsupport::readFile(file), original);
  EXPECT_TRUE(IsDiagramFileV14Header(testsupport::readFile(file)));
  EXPECT_EQ(testsupport::readFile(path(QStringLiteral("~Backup~"))), "not a folder");
}

// A document opened from a UTDF file, changed, then File > Save (Ctrl+S):
// written into that file it is saved, as a diagram file save leaves it:
// closing right after asks nothing; an Undo after the save marks it changed.
TEST_F(Saving, SaveIntoTheUtdfFileItWasOpenedFromLeavesItSaved) {
  openChangedSample();
  const QString utdf = path(QStringLiteral("Corridor.CSV"));
  chooser.answers = {utdf};
  form->FileActions->FileSaveAs->trigger();
  ASSERT_TRUE(QFile::exists(utdf)) << GetGlobalPlainErrorMsg().toStdString();
  DocumentContext::instance().DocumentSaved = true;
  chooser.answers = {utdf};
  form->FileActions->FileOpen->trigger();
  QApplication::processEvents();
  ASSERT_EQ(DocumentContext::instance().DocumentFileName, utdf);
  ASSERT_TRUE(DocumentContext::instance().DocumentSaved);
  ASSERT_GT(Diagrams().Count(), 0);

  form->Views.ViewDiagram(Diagrams().At(0), nullptr, false);
  QApplication::processEvents();
  form->DiagramPopup->FlipDiagramOrientation->trigger();
  ASSERT_FALSE(DocumentContext::instance().DocumentSaved);
  ResetGlobalErrorStore();
  form->FileActions->FileSave->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(GetGlobalPlainErrorMsg().isEmpty()) << GetGlobalPlainErrorMsg().toStdString();
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, utdf);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  const size_t asked = rec.asked.size();
  EXPECT_TRUE(form->OKToRemoveDiagram());
  EXPECT_EQ(rec.asked.size(), asked) << rec.asked.back().text.toStdString();

  // The flip, undone after the save, changes the document written.
  ASSERT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Orientation Flip"));
  form->findChild<QAction*>(QStringLiteral("EditUndo"))->trigger();
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
}
