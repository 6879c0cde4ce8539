#include "documents/FileLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "appbase/PreferenceRecords.h"
#include "documents/FileKinds.h"
#include "model/ShellServices.h"
#include "platform/AtomicFile.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {

// A lock file is four short lines; anything beyond this is not read.
constexpr qint64 kMaxLockFileBytes = 64 * 1024;
constexpr int kLockWriteHelp = 77;
constexpr int kOverrideHelp = 83;

FileLockPrompts* installedPrompts = nullptr;

// Lines as a string list loads them: CR LF, LF or CR end a line, and a line
// end at the very end adds no empty line.
QStringList splitLines(const QString& text) {
  QStringList lines;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
      lines.append(current);
      current.clear();
      if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    } else {
      current.append(c);
    }
  }
  if (!current.isEmpty()) lines.append(current);
  return lines;
}

// Lock lines (0-based) beyond the four every reader knows.
constexpr int kProcessLine = 4;
constexpr int kMachineLine = 5;
constexpr int kBootLine = 6;

// Whether the process of a lock's lines can be seen, here, to have ended.
// The lock must name this user and computer and, through its boot id or
// machine id, this very machine; then it has ended when the machine has
// restarted since, or when no process has its id now. A lock lacking any of
// this, or naming another machine of the same name, might still be held.
bool holderEnded(const QStringList& lines) {
  if (lines.size() <= kProcessLine) return false;
  if (lines[0] != FileLockUserName() || lines[2] != FileLockComputerName()) return false;
  const QString boot = FileLockBootId();
  const QString machine = FileLockMachineId();
  const QString lockBoot = lines.value(kBootLine);
  const QString lockMachine = lines.value(kMachineLine);
  const bool sameBoot = !boot.isEmpty() && lockBoot == boot;
  if (!sameBoot && (machine.isEmpty() || lockMachine != machine)) return false;
  bool ok = false;
  const qlonglong pid = lines[kProcessLine].toLongLong(&ok);
  if (!ok || pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  if (!sameBoot && !boot.isEmpty() && !lockBoot.isEmpty()) return true;  // restarted since
  // Our own id under another token: an earlier process had it.
  if (pid == qlonglong(getpid())) return true;
  return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QStringList readLockLines(const QString& fileName) {
  QFile file(fileName + kLockSuffix);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return splitLines(QString::fromUtf8(file.read(kMaxLockFileBytes)));
}

int writeAll(int fd, const QByteArray& bytes) {
  qint64 done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (n > 0)
      done += n;
    else if (n < 0 && errno == EINTR)
      continue;
    else
      return n < 0 ? errno : ENOSPC;
  }
  return 0;
}

// Creates the lock file with its whole content, only when no file has its
// name: 0, EEXIST when one has, else the system's error. Two programs started
// together both find no lock; only one of them may then make one. Where the
// system allows, the content is written unnamed and linked to the lock's name
// whole, so that no reader ever finds a lock of fewer lines being written.
int createLockFile(const QString& lockName, const QByteArray& content) {
  const QByteArray path = QFile::encodeName(lockName);
#ifdef O_TMPFILE
  const QByteArray folder = QFile::encodeName(QFileInfo(lockName).absolutePath());
  if (const int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666); fd >= 0) {
    int error = writeAll(fd, content);
    if (!error) {
      const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
      if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) != 0) error = errno;
    }
    ::close(fd);
    // Without /proc the unnamed file cannot be named: written in place below.
    if (error != ENOENT) return error;
  }
#endif
  const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int error = writeAll(fd, content);
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (error) ::unlink(path.constData());  // ours, and not whole
  return error;
}

// A lock file of fewer than four lines is no lock and gives way to ours. It
// is moved aside first, so that of two programs replacing it only one does;
// what was moved proves to be a whole lock after all (taken meanwhile) is
// put back.
void removeShortLock(const QString& lockName) {
  const QString aside = lockName + QStringLiteral(".%1-%2").arg(getpid()).arg(QRandomGenerator::global()->generate());
  if (::rename(QFile::encodeName(lockName).constData(), QFile::encodeName(aside).constData()) != 0) return;
  QFile moved(aside);
  const bool whole =
      moved.open(QIODevice::ReadOnly) && splitLines(QString::fromUtf8(moved.read(kMaxLockFileBytes))).size() >= 4;
  moved.close();
  if (whole) ::link(QFile::encodeName(aside).constData(), QFile::encodeName(lockName).constData());
  ::unlink(QFile::encodeName(aside).constData());
}

bool insideFolder(const QString& fileName, const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString file = QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
  const QString root = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  return file.startsWith(root + QLatin1Char('/'));
}

}  // namespace

QString FileLockInstanceToken() {
  // Random rather than the process id: a crashed instance's stale lock must
  // not be taken for this instance's own when the id is reused.
  static const QString token = QString::number(QRandomGenerator::system()->generate64() >> 1);
  return token;
}

QString FileLockUserName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
    return QString::fromLocal8Bit(pw->pw_name);
  const QString user = qEnvironmentVariable("USER");
  return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
}

QString FileLockComputerName() { return QSysInfo::machineHostName(); }

QString FileLockProcessId() { return QString::number(getpid()); }

QString FileLockMachineId() { return QString::fromLatin1(QSysInfo::machineUniqueId()).trimmed(); }

QString FileLockBootId() { return QString::fromLatin1(QSysInfo::bootUniqueId()).trimmed(); }

int GetFileLockStatus(const QString& FileName, QString& Message, QString& OverrideHint) {
  Message.clear();
  OverrideHint.clear();
  const QStringList lines = readLockLines(FileName);
  if (lines.size() < 4) return 0;
  if (lines[0] == FileLockUserName() && lines[2] == FileLockComputerName() && lines[3] == FileLockInstanceToken())
    return 1;
  if (holderEnded(lines))
    Message = Format(QStringLiteral("The file\r\t\"%s\"\rwas locked by you (%s) %s on this computer (%s) in a "
                                    "session that is no longer running.\rThat session ended without releasing the "
                                    "lock; you may override the lock and save the file."),
                     {FileName, lines[0], lines[1], lines[2]});
  else
    Message = Format(QStringLiteral("The file\r\t\"%s\"\rwas locked by %s %s on computer %s.\rUntil that lock is "
                                    "released, you may view, but not overwrite, the file.\rUse File: Save As... to "
                                    "save your changes to a different file."),
                     {FileName, lines[0], lines[1], lines[2]});
  // The override is one the save offers: no file needs removing by hand.
  OverrideHint = QStringLiteral("\rTo override the lock, save the file and choose \"Overwrite the locked file\".");
  return 2;
}

void LockFile(const QString& FileName, QString& OverrideHint, QString& Message) {
  Message.clear();
  if (!Preferences().DefaultParams.FileLocking()) return;
  if (QFileInfo(FileName).fileName().trimmed().isEmpty()) return;
  if (GetFileLockStatus(FileName, Message, OverrideHint) != 0) return;

  const QString lockName = FileName + kLockSuffix;
  const QString taken = FormatDateTime(QStringLiteral("dddddd, tt"), Now(), FormatSettings::fromLocale(QLocale()));
  const QByteArray content = (QStringList{FileLockUserName(), taken, FileLockComputerName(), FileLockInstanceToken(),
                                          FileLockProcessId(), FileLockMachineId(), FileLockBootId()}
                                  .join(QStringLiteral("\r\n")) +
                              QStringLiteral("\r\n"))
                                 .toUtf8();
  int failure = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    failure = createLockFile(lockName, content);
    if (failure != EEXIST) break;
    struct stat st {};
    if (::lstat(QFile::encodeName(lockName).constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
      failure = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
      break;
    }
    // Taken first by another program (or this one): whole, it is theirs.
    if (GetFileLockStatus(FileName, Message, OverrideHint) != 0) return;
    // A lock being written in place this moment (where it cannot appear
    // whole) is given time to be whole.
    if (attempt == 0 && std::llabs(qint64(::time(nullptr)) - qint64(st.st_mtime)) < 2) {
      ::usleep(50000);
      continue;
    }
    removeShortLock(lockName);
  }
  if (failure == 0) return;
  const QString error = SystemErrorText(failure);
  if (insideFolder(FileName, MainFormServices().GetSampleFolder())) return;
  // Said once per file: every later save would only repeat it.
  static QSet<QString> warned;
  if (warned.contains(lockName)) return;
  warned.insert(lockName);
  MessageRequest request;
  request.text =
      error + QStringLiteral("\nCannot lock file with name \n") + QLatin1Char('"') + lockName + QLatin1Char('"');
  request.type = mtWarning;
  request.buttons = btn(mbOK) | btn(mbHelp);
  request.helpContext = kLockWriteHelp;
  messageSink().ask(request);
}

void UnlockFile(const QString& FileName) {
  QString message, hint;
  if (GetFileLockStatus(FileName, message, hint) == 1) QFile::remove(FileName + kLockSuffix);
}

bool FileLockLeftBehind(const QString& FileName) {
  const QStringList lines = readLockLines(FileName);
  if (lines.size() < 4 || lines[3] == FileLockInstanceToken()) return false;
  return holderEnded(lines);
}

void TakeOverLeftBehindLock(const QString& FileName) {
  if (!FileLockLeftBehind(FileName)) return;
  QFile::remove(FileName + kLockSuffix);
  QString hint, message;
  LockFile(FileName, hint, message);
}

void setFileLockPrompts(FileLockPrompts* prompts) { installedPrompts = prompts; }

FileLockPrompts* fileLockPrompts() { return installedPrompts; }

bool OverrideFileLock(const QString& Message, const QString& FileName, QString& NewFileName) {
  FileLockPrompts* prompts = fileLockPrompts();
  if (!prompts) return false;
  QString text = Message;
  text.replace(QLatin1Char('\t'), QStringLiteral("   "));
  // The check box starts clear: only a user who ticks it turns locking off,
  // not one who merely picks a new file name.
  bool turnOffLocking = false;
  const FileLockPrompts::Choice choice = prompts->askOverride(text, kOverrideHelp, turnOffLocking);
  if (turnOffLocking) {
    Preferences().DefaultParams.setFileLocking(false);
    SaveConfiguration();
  }
  if (choice == FileLockPrompts::OverwriteLocked) {
    MessageRequest request;
    request.title = QStringLiteral("Confirm Overwrite");
    request.text = QStringLiteral(
                       "Override the lock and save the file anyway, at the risk of overwriting someone "
                       "else's changes?\rFile:\r\t") +
                   FileName;
    request.type = mtConfirmation;
    request.buttons = mbOKCancel;
    if (messageSink().ask(request) == mrOk) return true;
  }
  const QFileInfo info(FileName);
  const QString chosen =
      prompts->askSaveFileName(QStringLiteral("Save Diagram Data File"), QStringLiteral("Diagram Files (*.Dgm)"),
                               kDiagramExtension, info.absolutePath(), info.fileName());
  if (chosen.isEmpty()) return false;
  NewFileName = chosen;
  return true;
}
