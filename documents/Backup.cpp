#include "documents/Backup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "appbase/PreferenceRecords.h"
#include "platform/AtomicFile.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {

// The preferences allow 1 to 99 versions; a damaged record must not make the
// shifting loop run for ever.
constexpr int kMaxVersions = 99;
constexpr qint64 kMinimumTailCheck = 768;

const QString kNotSavedText = QStringLiteral("\r\rThe file was not saved.");

const QString kPreservingText = QStringLiteral(
    "Preserving the old backup file.\r\rThe file you're overwriting\r\t\"%s\"\rmay be corrupt: %s\r\r"
    "Keeping the existing (older) backup file to avoid overwriting good data with bad data.");

QString dateTimeText(const QDateTime& t) {
  return FormatDateTime(QStringLiteral("c"), QDateTimeToDateTime(t.toLocalTime()),
                        FormatSettings::fromLocale(QLocale()));
}

QString ageText(double days) {
  if (days > 4) return Format(QStringLiteral("%.0f days"), {days});
  if (days <= 0.2) {
    if (days * 1440 > 5) return Format(QStringLiteral("%.0f minutes"), {days * 1440});
    return Format(QStringLiteral("%.0f seconds"), {days * kSecondsPerDay});
  }
  return Format(QStringLiteral("%.0f hours"), {days * 24});
}

bool allZero(const char* data, qint64 n) {
  return std::all_of(data, data + n, [](char c) { return c == 0; });
}

// Whether the first words of the file, read up to the one that passes
// zeroCheckBytes, are zero. An empty file has no zeroed head.
bool headZeroed(QFile& file, int zeroCheckBytes) {
  bool lastZero = false;
  qint64 pos = 0;
  char word[4];
  for (;;) {
    const qint64 n = file.read(word, sizeof word);
    if (n <= 0) break;
    pos += n;
    lastZero = allZero(word, n);
    if (!lastZero || pos > zeroCheckBytes) break;
  }
  return lastZero;
}

bool tailZeroed(QFile& file, qint64 length) {
  if (!file.seek(file.size() - length)) return false;
  char buffer[64 * 1024];
  qint64 left = length;
  while (left > 0) {
    const qint64 n = file.read(buffer, std::min<qint64>(left, sizeof buffer));
    if (n <= 0) return false;
    if (!allZero(buffer, n)) return false;
    left -= n;
  }
  return true;
}

// The reason a file looks zeroed, or empty when it does not.
QString zeroedReason(const QString& fileName, int zeroCheckBytes, int64_t minimumSize) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  if (headZeroed(file, zeroCheckBytes))
    return Format(QStringLiteral("its first %d bytes, at least, are all zeroes."), {zeroCheckBytes});
  const qint64 tail = std::max<int64_t>(minimumSize, kMinimumTailCheck);
  if (file.size() - zeroCheckBytes >= tail && tailZeroed(file, tail))
    return Format(QStringLiteral("its last %d bytes are all zeroes."), {tail});
  return QString();
}

// Copies the file being overwritten into the backups. It stays at its own
// path, so a write that fails leaves it there; the copy keeps its date, which
// the newer-backup check compares.
bool copyKeepingDate(const QString& from, const QString& to, QString* why) {
  const QDateTime modified = QFileInfo(from).lastModified();
  // Whole or not at all, and nothing of it left behind by a kill.
  QFile in(from);
  AtomicFile out(to);
  auto fail = [why](const QIODevice& device) {
    if (why) *why = device.errorString();
    return false;
  };
  if (!in.open(QIODevice::ReadOnly)) return fail(in);
  if (!out.open(QIODevice::WriteOnly)) return fail(out);
  constexpr qint64 kChunk = 64 * 1024;
  for (;;) {
    const QByteArray block = in.read(kChunk);
    if (block.isEmpty()) break;
    if (out.write(block) != block.size()) return fail(out);
  }
  if (in.error() != QFileDevice::NoError) return fail(in);
  // Dated before it takes its name: a copy newer than the file would
  // refuse the next save.
  if (modified.isValid()) out.setModificationTime(modified);
  if (!out.commit()) return fail(out);
  QFile::setPermissions(to, in.permissions());
  return true;
}

// Moves version k to name, or copies it for k = -1 (the file itself).
bool placeVersion(const QString& current, const QString& name, int k, QString* why) {
  if (k < 0) return copyKeepingDate(current, name, why);
  QFile file(current);
  if (file.rename(name)) return true;
  if (why) *why = file.errorString();
  return false;
}

// Whether two files hold the same bytes.
bool sameContent(const QString& a, const QString& b) {
  QFile fa(a), fb(b);
  if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size()) return false;
  constexpr qint64 kChunk = 64 * 1024;
  for (;;) {
    const QByteArray x = fa.read(kChunk);
    const QByteArray y = fb.read(kChunk);
    if (x != y) return false;
    if (x.isEmpty()) return fa.atEnd() && fb.atEnd();
  }
}

}  // namespace

QString BackupFolder(const QString& FileName) {
  return QFileInfo(FileName).absolutePath() + QLatin1Char('/') + kBackupFolderName;
}

QString VersionBackupFilename(const QString& FileName, int k) {
  if (k < 0) return FileName;
  const QString base = BackupFolder(FileName) + QLatin1Char('/') + QFileInfo(FileName).fileName();
  return k == 0 ? base : base + QStringLiteral(".~%1~").arg(k);
}

bool DemoteFile(const QString& FileName, int k, int VersionCount, QString* why) {
  const QString current = VersionBackupFilename(FileName, k);
  const QString next = VersionBackupFilename(FileName, k + 1);
  auto removed = [why](const QString& name) {
    QFile file(name);
    if (!file.exists() || file.remove()) return true;
    if (why) *why = file.errorString();
    return false;
  };
  if (k < VersionCount - 2 && QFileInfo::exists(next)) {
    // Replace next by current, the old next becoming version k + 2.
    const QString after = VersionBackupFilename(FileName, k + 2);
    if (!removed(after) || !placeVersion(next, after, 0, why)) return false;
    return placeVersion(current, next, k, why);
  }
  if (!removed(next)) return false;
  // QFile::rename copies and deletes when the two lie on different volumes.
  return placeVersion(current, next, k, why);
}

bool ShowThisErrorMessage(bool Result, const QString& Message, bool Quiet) {
  MessageRequest request;
  request.text = Result ? Message : Message + kNotSavedText;
  request.type = mtInformation;
  if (Quiet) {
    // While a receiver records, nothing may block: inform and go on.
    request.buttons = btn(mbOK);
    messageSink().notify(request);
    return Result;
  }
  // A refusal offers no choice: OK alone, not an OK and a Cancel that both
  // skip the save.
  request.buttons = Result ? mbOKCancel : btn(mbOK);
  return messageSink().ask(request) == mrOk ? Result : false;
}

bool AskSaveWithoutBackup(const QString& Message, bool Quiet) {
  MessageRequest request;
  request.type = Quiet ? mtInformation : mtConfirmation;
  if (Quiet) {
    // Nobody can be asked while a receiver records: the old file is kept.
    request.text = Message + kNotSavedText;
    request.buttons = btn(mbOK);
    messageSink().notify(request);
    return false;
  }
  request.text = Message + QStringLiteral("\n\nSave the file without a backup of its old version?");
  request.buttons = mbYesNo;
  request.defaultButton = mbNo;
  return messageSink().ask(request) == mrYes;
}

bool MakeBackupFile(const QString& FileName, QString& BackupName, bool Quiet, int ZeroCheckBytes, int64_t MinimumSize) {
  BackupName.clear();
  const DefaultParamRecord& defaults = Preferences().DefaultParams;
  const int versions = std::clamp<int>(defaults.BackupVersionCount, 0, kMaxVersions);
  // With no versions to keep nothing is made, and the caller is told so.
  if (!defaults.BackupsOnOverwrite() || versions == 0) return true;
  const QFileInfo file(FileName);
  if (!file.isFile()) return true;

  const QString folder = BackupFolder(FileName);
  // A folder made here for a backup that is then not made goes again.
  const bool madeFolder = !QFileInfo(folder).isDir();
  if (madeFolder && ::mkdir(QFile::encodeName(folder).constData(), 0777) != 0)
    return AskSaveWithoutBackup(
        Format(QStringLiteral("Cannot create backup folder\n\t\"%s\"\n%s"), {folder, SystemErrorText(errno)}), Quiet);

  bool result = true;
  BackupName = VersionBackupFilename(FileName, 0);
  const QFileInfo backup(BackupName);
  if (backup.exists()) {
    const QDateTime fileTime = file.lastModified();
    const QDateTime backupTime = backup.lastModified();
    if (fileTime.isValid() && backupTime.isValid() && backupTime > fileTime) {
      const double days = fileTime.msecsTo(backupTime) / kMSecsPerDay;
      const QString text =
          Format(QStringLiteral("Skipping backup file.\r\rThe backup file\r\t\"%s\"\ralready exists and has a newer "
                                "date (%s, %dKB) than the file to be saved (%s, %dKB, so the backup is %s newer)!"),
                 {BackupName, dateTimeText(backupTime), backup.size() / 1024, dateTimeText(fileTime),
                  file.size() / 1024, ageText(days)}) +
          QStringLiteral(
              "\r\rIf you previously opened the backup file by mistake, made some changes, and saved the "
              "file, then rename the backup file to preserve those changes.");
      BackupName.clear();
      result = ShowThisErrorMessage(false, text, Quiet);
    }
    if (result && !BackupName.isEmpty() && file.size() < backup.size() && file.size() < MinimumSize) {
      const QString reason =
          Format(QStringLiteral("it's only %d bytes in length and smaller than the existing backup file\r\t\"%s\""),
                 {file.size(), BackupName});
      BackupName.clear();
      result = ShowThisErrorMessage(result, Format(kPreservingText, {FileName, reason}), Quiet);
    }
    if (result && !BackupName.isEmpty() && ZeroCheckBytes > 0) {
      const QString reason = zeroedReason(FileName, ZeroCheckBytes, MinimumSize);
      if (!reason.isEmpty()) {
        BackupName.clear();
        result = ShowThisErrorMessage(result, Format(kPreservingText, {FileName, reason}), Quiet);
      }
    }
  }

  // A backup that already holds exactly this content (an earlier save of it
  // failed) is kept as it is: shifting again would only push an older,
  // different version out of the backups.
  if (result && !BackupName.isEmpty() && !sameContent(FileName, BackupName)) {
    for (int k = versions - 2; k >= -1; --k) {
      if (!QFileInfo::exists(VersionBackupFilename(FileName, k))) continue;
      QString why;
      if (!DemoteFile(FileName, k, versions, &why)) {
        // The file itself is still in place: it may be saved over without
        // a backup, when the user says so.
        result = AskSaveWithoutBackup(
            Format(QStringLiteral("Cannot create backup file\n\t\"%s\"\n%s"), {BackupName, why}), Quiet);
        BackupName.clear();
        break;
      }
    }
  }
  if (!result) BackupName.clear();
  if (madeFolder && BackupName.isEmpty()) QDir().rmdir(folder);  // only when empty
  return result;
}
