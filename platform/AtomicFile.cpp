#include "platform/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Hidden temporaries of ours: the process id tells whether the save that
// made one can still be running.
const QString kStagePrefix = QStringLiteral(".corvanta-");
const QString kStageSuffix = QStringLiteral(".tmp");
// A temporary this old is left over even when its process id is in use again.
constexpr qint64 kStaleAfterSeconds = 24 * 60 * 60;

QString stagedNameIn(const QString& folder) {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  QString random;
  for (int i = 0; i < 8; ++i) random += QLatin1Char(kDigits[QRandomGenerator::global()->bounded(36)]);
  return QDir(folder).filePath(kStagePrefix + QString::number(::getpid()) + QLatin1Char('-') + random + kStageSuffix);
}

bool processIsGone(qint64 pid) {
  if (pid <= 0 || pid > 0x7FFFFFFF) return true;
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Removes what saves into `folder` left behind when their process ended
// before it could clean up.
void sweepStaleTemporaries(const QString& folder) {
  static const QRegularExpression pattern(QStringLiteral("^\\.corvanta-(\\d{1,10})-[0-9a-z]{8}\\.tmp$"));
  const QDir dir(folder);
  const QFileInfoList entries = dir.entryInfoList(
      {kStagePrefix + QLatin1Char('*') + kStageSuffix},
      QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System | QDir::NoSymLinks);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const QFileInfo& entry : entries) {
    const QRegularExpressionMatch m = pattern.match(entry.fileName());
    if (!m.hasMatch()) continue;
    const qint64 pid = m.captured(1).toLongLong();
    const bool old = entry.lastModified().toUTC().secsTo(now) > kStaleAfterSeconds;
    if (!old && (pid == ::getpid() || !processIsGone(pid))) continue;
    if (entry.isDir())
      QDir(entry.absoluteFilePath()).removeRecursively();
    else
      QFile::remove(entry.absoluteFilePath());
  }
}

// The file a save replaces: the target of a link rather than the link.
QString resolvedTarget(const QString& fileName) {
  QFileInfo info(fileName);
  for (int hops = 0; hops < 40 && info.isSymLink(); ++hops) info = QFileInfo(info.symLinkTarget());
  return info.absoluteFilePath();
}

// Writes all of [data, data + size) at fd's position; the errno of the
// failure otherwise (a write cut short is followed by one that says why).
int writeWhole(int fd, const char* data, qint64 size) {
  qint64 done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size_t(size - done));
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return n < 0 ? errno : ENOSPC;
    }
  }
  return 0;
}

void syncFolder(const QString& folder) {
  const int dfd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);  // best effort: the rename is done either way
  ::close(dfd);
}

}  // namespace

QString SystemErrorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

namespace {
// Large enough that a save of many small writes makes few system calls.
std::atomic<qint64> gBufferSize{256 * 1024};
}  // namespace

void AtomicFile::setBufferSize(qint64 bytes) { gBufferSize = std::max<qint64>(0, bytes); }

qint64 AtomicFile::bufferSize() { return gBufferSize; }

AtomicFile::AtomicFile(const QString& fileName) : fileName_(fileName) {}

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::fail(int error) {
  failed_ = true;
  setErrorString(SystemErrorText(error));
  return false;
}

bool AtomicFile::flushBuffer() {
  if (buffer_.isEmpty()) return !failed_;
  const int error = fd_ < 0 ? EBADF : writeWhole(fd_, buffer_.constData(), buffer_.size());
  buffer_.clear();
  if (error) return fail(error);
  return !failed_;
}

void AtomicFile::discard() {
  buffer_ = QByteArray();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!staged_.isEmpty()) ::unlink(QFile::encodeName(staged_).constData());
  staged_.clear();
  if (isOpen()) QIODevice::close();
}

bool AtomicFile::open(OpenMode mode) {
  discard();
  failed_ = false;
  unnamed_ = false;
  if (!(mode & WriteOnly)) return fail(EINVAL);
  target_ = resolvedTarget(fileName_);
  const QFileInfo info(target_);
  if (info.isDir()) return fail(EISDIR);
  const QString folder = info.absolutePath();
  const QByteArray folderName = QFile::encodeName(folder);
  struct stat old {};
  const bool exists = ::stat(QFile::encodeName(target_).constData(), &old) == 0;
  // A file the user may not write is not replaced behind their back.
  if (exists && ::access(QFile::encodeName(target_).constData(), W_OK) != 0) return fail(errno);
  sweepStaleTemporaries(folder);
#ifdef O_TMPFILE
  fd_ = ::open(folderName.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  unnamed_ = fd_ >= 0;
#endif
  if (fd_ < 0) {
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      const QString name = stagedNameIn(folder);
      fd_ = ::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
      if (fd_ >= 0)
        staged_ = name;
      else if (errno != EEXIST)
        break;
    }
    if (fd_ < 0) return fail(errno);
  }
  // The new file keeps the old one's permissions.
  if (exists) ::fchmod(fd_, old.st_mode & 07777);
  capacity_ = gBufferSize;
  if (capacity_ > 0) buffer_.reserve(capacity_);
  // QIODevice's own buffering stays off: ours is the one whose writes are
  // checked.
  return QIODevice::open(mode | WriteOnly | Unbuffered);
}

qint64 AtomicFile::writeData(const char* data, qint64 size) {
  if (fd_ < 0 || failed_) return -1;
  // A large piece goes out at once, after what the buffer holds: copying it
  // would only cost time.
  if (size >= capacity_ / 4) {
    if (!flushBuffer()) return -1;
    if (const int error = writeWhole(fd_, data, size)) {
      fail(error);
      return -1;
    }
    return size;
  }
  if (buffer_.size() + size > capacity_ && !flushBuffer()) return -1;
  buffer_.append(data, size);
  if (buffer_.size() == capacity_ && !flushBuffer()) return -1;
  return size;
}

qint64 AtomicFile::readData(char* data, qint64 maxSize) {
  if (fd_ < 0) return -1;
  if (!flushBuffer()) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, data, size_t(maxSize));
    if (n >= 0) return n;
    if (errno != EINTR) {
      setErrorString(SystemErrorText(errno));
      return -1;
    }
  }
}

qint64 AtomicFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
  // What the buffer holds ends at the current position.
  return buffer_.isEmpty() ? qint64(st.st_size) : std::max(qint64(st.st_size), pos());
}

bool AtomicFile::seek(qint64 pos) {
  if (fd_ < 0 || pos < 0) return false;
  if (!flushBuffer()) return false;
  if (::lseek(fd_, off_t(pos), SEEK_SET) < 0) {
    setErrorString(SystemErrorText(errno));
    return false;
  }
  return QIODevice::seek(pos);
}

void AtomicFile::close() { discard(); }

bool AtomicFile::setModificationTime(const QDateTime& when) {
  if (fd_ < 0 || !when.isValid()) return false;
  // A write after the dating would date the file anew.
  if (!flushBuffer()) return false;
  const qint64 ms = when.toMSecsSinceEpoch();
  timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time stays
  times[1].tv_sec = time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  times[1].tv_nsec = long(((ms % 1000) + 1000) % 1000) * 1000000L;
  if (::futimens(fd_, times) != 0) {
    setErrorString(SystemErrorText(errno));
    return false;
  }
  return true;
}

void AtomicFile::cancelWriting() { discard(); }

bool AtomicFile::commit() {
  if (fd_ < 0) {
    if (!failed_) setErrorString(SystemErrorText(EBADF));
    discard();
    return false;
  }
  if (!flushBuffer()) {
    discard();
    return false;
  }
  // A full disk or a quota may only show when the data reaches the disk.
  if (::fsync(fd_) != 0) {
    fail(errno);
    discard();
    return false;
  }
  const QString folder = QFileInfo(target_).absolutePath();
  if (unnamed_) {
    // The content gets a name of ours first: no call links over an existing
    // file, and a rename replaces it in one step.
    const QString name = stagedNameIn(folder);
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd_);
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, QFile::encodeName(name).constData(), AT_SYMLINK_FOLLOW) != 0 &&
        ::linkat(fd_, "", AT_FDCWD, QFile::encodeName(name).constData(), AT_EMPTY_PATH) != 0) {
      fail(errno);
      discard();
      return false;
    }
    staged_ = name;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    fail(errno);
    discard();
    return false;
  }
  if (::rename(QFile::encodeName(staged_).constData(), QFile::encodeName(target_).constData()) != 0) {
    fail(errno);
    discard();
    return false;
  }
  staged_.clear();
  syncFolder(folder);
  QIODevice::close();
  return true;
}

bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes, QString* why) {
  AtomicFile file(fileName);
  const bool ok = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
  if (!ok && why) *why = file.errorString();
  return ok;
}

// ---------------------------------------------------------------------------

namespace {

std::atomic<bool> gSwapping{true};

bool swapNames(const QString& a, const QString& b) {
  return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD, QFile::encodeName(b).constData(),
                     RENAME_EXCHANGE) == 0;
}

bool renameFile(const QString& from, const QString& to) {
  return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// How a file of a set took its place, and so how it is put back.
enum class Moved {
  Swapped,  // the old content now has the staged name
  Kept,     // the old content is also at `kept` (a second link or name)
  Created,  // there was no old file
};

struct Move {
  QString target;
  QString staged;
  QString kept;
  Moved how;
  bool stranded = false;  // a failed move could not put the old file back
};

// Moves staged into the place of target; 0, or the errno of the failure
// (nothing then moved).
int moveIntoPlace(const QString& staged, const QString& target, Move& move) {
  move = {target, staged, QString(), Moved::Created};
  struct stat st {};
  if (::lstat(QFile::encodeName(target).constData(), &st) != 0) {
    if (errno != ENOENT) return errno;
    return renameFile(staged, target) ? 0 : errno;
  }
  if (gSwapping) {
    if (swapNames(staged, target)) {
      move.how = Moved::Swapped;
      return 0;
    }
    // Other reasons are the target's: a rename would meet them too.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) return errno;
  }
  // A second link keeps the old file without the target ever missing; where
  // the file system has no links the old file is moved aside for a moment.
  const QString kept = stagedNameIn(QFileInfo(target).absolutePath());
  move.how = Moved::Kept;
  move.kept = kept;
  if (::link(QFile::encodeName(target).constData(), QFile::encodeName(kept).constData()) == 0) {
    if (renameFile(staged, target)) return 0;
    const int error = errno;
    ::unlink(QFile::encodeName(kept).constData());
    return error;
  }
  if (!renameFile(target, kept)) return errno;
  if (renameFile(staged, target)) return 0;
  const int error = errno;
  move.stranded = !renameFile(kept, target);
  return error;
}

// Puts the old file of a move back; false with errno set when it cannot.
bool undoMove(const Move& m) {
  switch (m.how) {
    case Moved::Swapped:
      return swapNames(m.staged, m.target);
    case Moved::Kept:
      return renameFile(m.kept, m.target);
    case Moved::Created:
      return ::unlink(QFile::encodeName(m.target).constData()) == 0;
  }
  return false;
}

// Where the old content of a finished move is, to be removed.
QString oldContentOf(const Move& m) {
  switch (m.how) {
    case Moved::Swapped:
      return m.staged;
    case Moved::Kept:
      return m.kept;
    case Moved::Created:
      break;
  }
  return QString();
}

}  // namespace

void AtomicFileSet::setSwapping(bool on) { gSwapping = on; }

AtomicFileSet::AtomicFileSet() : valid_(true) {}

AtomicFileSet::AtomicFileSet(const QString& folder) : folder_(QFileInfo(folder).absoluteFilePath()) {
  sweepStaleTemporaries(folder_);
  swept_ << folder_;
  for (int attempt = 0; attempt < 16 && stage_.isEmpty(); ++attempt) {
    const QString name = stagedNameIn(folder_);
    if (::mkdir(QFile::encodeName(name).constData(), 0777) == 0) {
      stage_ = name;
    } else if (errno != EEXIST) {
      fail(errno);
      failed_ = false;
      return;
    }
  }
  if (stage_.isEmpty()) {
    fail(EEXIST);
    failed_ = false;
    return;
  }
  valid_ = true;
}

AtomicFileSet::~AtomicFileSet() { discard(); }

bool AtomicFileSet::fail(int error, const QString& given, const QString& target) {
  failed_ = true;
  reason_ = SystemErrorText(error);
  failedFile_ = given;
  error_ = target.isEmpty() ? reason_ : QStringLiteral("%1 (%2)").arg(reason_, QDir::toNativeSeparators(target));
  return false;
}

QString AtomicFileSet::stagedPath(const QString& name) const { return QDir(stage_).filePath(name); }

bool AtomicFileSet::write(const QString& name, const QByteArray& bytes) {
  if (stage_.isEmpty() || failed_) return false;
  const int fd = ::open(QFile::encodeName(stagedPath(name)).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  int error = fd < 0 ? errno : writeWhole(fd, bytes.constData(), bytes.size());
  if (fd >= 0 && ::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (!error) return true;
  return fail(error, QDir(folder_).filePath(name));
}

bool AtomicFileSet::writeTo(const QString& fileName, const QByteArray& bytes) {
  if (!valid_ || failed_) return false;
  const QString target = resolvedTarget(fileName);
  for (auto it = apart_.begin(); it != apart_.end(); ++it) {
    if (it->target != target) continue;
    ::unlink(QFile::encodeName(it->staged).constData());
    apart_.erase(it);
    break;
  }
  const QByteArray targetName = QFile::encodeName(target);
  struct stat old {};
  const bool exists = ::stat(targetName.constData(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) return fail(EISDIR, fileName, target);
  // A file the user may not write is not replaced behind their back.
  if (exists && ::access(targetName.constData(), W_OK) != 0) return fail(errno, fileName, target);
  const QString folder = QFileInfo(target).absolutePath();
  if (!swept_.contains(folder)) {
    sweepStaleTemporaries(folder);
    swept_ << folder;
  }
  int fd = -1;
  QString staged;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    staged = stagedNameIn(folder);
    fd = ::open(QFile::encodeName(staged).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return fail(errno, fileName, target);
  if (exists) ::fchmod(fd, old.st_mode & 07777);
  int error = writeWhole(fd, bytes.constData(), bytes.size());
  if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
  if (error) {
    ::unlink(QFile::encodeName(staged).constData());
    return fail(error, fileName, target);
  }
  apart_.push_back({fileName, target, staged});
  return true;
}

void AtomicFileSet::discard() {
  auto kept = [&](const QString& path) {
    for (const QString& k : keep_)
      if (k == path || k.startsWith(path + QLatin1Char('/'))) return true;
    return false;
  };
  if (!stage_.isEmpty() && !kept(stage_)) QDir(stage_).removeRecursively();
  stage_.clear();
  for (const Entry& e : apart_)
    if (!kept(e.staged)) ::unlink(QFile::encodeName(e.staged).constData());
  apart_.clear();
}

bool AtomicFileSet::commit() {
  if (!valid_) {
    if (error_.isEmpty()) fail(EBADF);
    return false;
  }
  if (failed_) {
    discard();
    return false;
  }
  std::vector<Entry> entries;
  if (!stage_.isEmpty()) {
    for (const QString& name : QDir(stage_).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
      const QString given = QDir(folder_).filePath(name);
      entries.push_back({given, resolvedTarget(given), stagedPath(name)});
    }
  }
  entries.insert(entries.end(), apart_.begin(), apart_.end());
  auto failed = [&](int error, const Entry& e, bool named) {
    fail(error, e.given, named ? e.target : QString());
    discard();
    return false;
  };
  // Every target able to take its file before the first one moves.
  for (const Entry& e : entries) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(e.target);
    if (::stat(name.constData(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) return failed(EISDIR, e, true);
    if (::access(name.constData(), W_OK) != 0) return failed(errno, e, true);
  }
  // Every file whole on disk before the first one moves.
  for (const Entry& e : entries) {
    const int fd = ::open(QFile::encodeName(e.staged).constData(), O_RDONLY | O_CLOEXEC);
    const int error = fd < 0 ? errno : (::fsync(fd) != 0 ? errno : 0);
    if (fd >= 0) ::close(fd);
    if (error) return failed(error, e, false);
  }
  std::vector<Move> moves;
  moves.reserve(entries.size());
  for (const Entry& e : entries) {
    Move move;
    if (const int error = moveIntoPlace(e.staged, e.target, move)) {
      // The files moved before this one get their old content back.
      // One that cannot be put back keeps its old content where the move
      // left it, named in the message.
      QStringList mixed;
      for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
        if (undoMove(*m)) continue;
        const int why = errno;
        const QString old = oldContentOf(*m);
        keep_ << old;
        mixed << QStringLiteral("\"%1\" could not be put back (%2); its old content is in \"%3\"")
                     .arg(QDir::toNativeSeparators(m->target), SystemErrorText(why), QDir::toNativeSeparators(old));
      }
      if (move.stranded) {
        keep_ << move.kept;
        mixed << QStringLiteral("its old content is in \"%1\"").arg(QDir::toNativeSeparators(move.kept));
      }
      fail(error, e.given, e.target);
      if (!mixed.isEmpty()) error_ += QStringLiteral("; ") + mixed.join(QStringLiteral("; "));
      discard();
      return false;
    }
    moves.push_back(move);
  }
  QStringList folders;
  for (const Move& m : moves) {
    const QString old = oldContentOf(m);
    const bool staged = !stage_.isEmpty() && old.startsWith(stage_ + QLatin1Char('/'));  // goes with the stage
    if (!old.isEmpty() && !staged) ::unlink(QFile::encodeName(old).constData());
    const QString folder = QFileInfo(m.target).absolutePath();
    if (!folders.contains(folder)) folders << folder;
  }
  apart_.clear();
  discard();
  for (const QString& folder : folders) syncFolder(folder);
  return true;
}
