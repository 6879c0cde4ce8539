/*
 * Holds the update options in memory and in the settings, reads and judges a published version
 * list, and decides which server address may be used. The options pass through a fixed 16-byte
 * record in both directions, so packing and unpacking must agree on every offset. A list is parsed
 * leniently first and then judged by CheckVersionList, which should pass before its versions are
 * compared. Refusals are returned as text, with an empty string meaning accepted.
 */
#include "shell/VersionCheck.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QtEndian>
#include <cstring>
#include <limits>

#include "platform/Registry.h"

namespace {

VersionCheckOptions gOptions;

// Messages longer than this are no release note of ours.
constexpr int kMaxMessageLength = 2000;

}  // namespace

double UpdateCheckRetryDelay = 0;

VersionCheckOptions& VersionCheckOpts() { return gOptions; }

// Bytes 1 to 3 keep the zero fill. The numbers are written little-endian by hand, so the record
// does not depend on the machine or on the struct's padding.
QByteArray PackVersionCheckOptions(const VersionCheckOptions& options) {
  QByteArray bytes(kVersionCheckOptionsSize, '\0');
  bytes[0] = options.AutoCheck ? 1 : 0;
  qToLittleEndian<qint32>(options.FrequencyDays, bytes.data() + 4);
  qToLittleEndian<double>(options.LastChecked, bytes.data() + 8);
  return bytes;
}

VersionCheckOptions UnpackVersionCheckOptions(const QByteArray& bytes) {
  VersionCheckOptions options;
  if (bytes.size() > kVersionCheckOptionsSize) return options;
  // The given bytes are laid over a packed set of defaults, so a short record is completed by
  // them: 8 bytes supply AutoCheck and FrequencyDays, while LastChecked stays 0.
  QByteArray full = PackVersionCheckOptions(options);
  std::memcpy(full.data(), bytes.constData(), size_t(bytes.size()));
  options.AutoCheck = full[0] != 0;
  options.FrequencyDays = qFromLittleEndian<qint32>(full.constData() + 4);
  options.LastChecked = qFromLittleEndian<double>(full.constData() + 8);
  return options;
}

void LoadVersionCheckOptions() {
  // A nonzero LastChecked means the options in memory are already in use, and reading again would
  // overwrite them.
  if (gOptions.LastChecked != 0) return;
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(kProgramKey)) return;
  const QString name = QStringLiteral("VersionCheckOptions");
  if (reg.GetDataType(name) == RegValueType::Binary && reg.GetDataSize(name) <= kVersionCheckOptionsSize)
    gOptions = UnpackVersionCheckOptions(reg.ReadBinary(name));
  reg.CloseKey();
}

void SaveVersionCheckOptions() {
  TRegistry reg;
  if (!reg.OpenKey(kProgramKey, true)) return;
  const QByteArray bytes = PackVersionCheckOptions(gOptions);
  reg.WriteBinaryData(QStringLiteral("VersionCheckOptions"), bytes.constData(), int(bytes.size()));
  reg.CloseKey();
}

bool IsVersionStr(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^\\d+(\\.\\d+)*$"));
  if (!pattern.match(text).hasMatch()) return false;
  // The pattern already refuses "", "1..2" and "1.2."; this loop catches components too big for an
  // int, such as "3000000000".
  for (const QString& part : text.split(u'.')) {
    bool ok = false;
    part.toInt(&ok);
    if (!ok) return false;
  }
  return true;
}

// The sign tells which side is newer: "1.10" against "1.9" gives 1 with Position 2, since
// components compare as numbers and not as text. Strings that differ only in trailing zeros, such
// as "7" and "7.0", give 0 but leave Position at the last component compared, here 2.
int CompareVersionStr(const QString& Lhs, const QString& Rhs, int& Position) {
  Position = 0;
  if (Lhs == Rhs) return 0;
  const QStringList lhs = Lhs.trimmed().split(u'.');
  const QStringList rhs = Rhs.trimmed().split(u'.');
  const qsizetype count = std::max(lhs.size(), rhs.size());
  for (qsizetype i = 0; i < count; ++i) {
    Position = int(i) + 1;
    bool okL = true, okR = true;
    const qint64 l = i < lhs.size() ? lhs[i].trimmed().toInt(&okL) : 0;
    const qint64 r = i < rhs.size() ? rhs[i].trimmed().toInt(&okR) : 0;
    if (!okL || !okR) return 0;
    // The difference is taken in 64 bits and clamped, because two ints of opposite sign can lie
    // further apart than an int can hold.
    if (l != r) return int(std::clamp<qint64>(l - r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  }
  return 0;
}

VersionList ParseVersionList(const QString& text) {
  QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  // A text ending in a line break has no empty line after it.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  // Comments go before the grouping, or one between entries would shift the groups of four. Going
  // backwards keeps the indexes still to be visited valid after a removal.
  for (qsizetype i = lines.size() - 1; i >= 0; --i)
    if (lines[i].startsWith(u';')) lines.removeAt(i);
  VersionList list;
  for (qsizetype i = 0; i < lines.size(); i += 4) {
    const QString version = lines[i].trimmed();
    if (version.isEmpty()) continue;
    list.Versions << version;
    QString message = i + 3 < lines.size() ? lines[i + 3] : QString();
    message.replace(QStringLiteral(". "), QStringLiteral(".\n"));
    list.Messages << message.trimmed();
  }
  return list;
}

// Returns the first objection found. Line breaks are allowed in messages because ParseVersionList
// puts one after each sentence.
QString CheckVersionList(const VersionList& list) {
  if (list.Versions.isEmpty()) return QStringLiteral("the answer lists no version");
  for (const QString& version : list.Versions)
    if (!IsVersionStr(version)) return QStringLiteral("\"%1\" is not a version number").arg(version.left(40));
  for (const QString& message : list.Messages) {
    if (message.size() > kMaxMessageLength) return QStringLiteral("a message is too long");
    for (QChar c : message)
      if (c.category() == QChar::Other_Control && c != u'\n' && c != u'\t')
        return QStringLiteral("a message holds control characters");
  }
  return {};
}

bool IsRoutineCheckDue(const VersionCheckOptions& options, TDateTime now, double retryDelay) {
  // A stored frequency of 0 or less counts as one day. With 15 days and a retry delay of 2/720, a
  // look is due once more than 15 days and 4 minutes have passed.
  const int frequency = options.FrequencyDays < 2 ? 1 : options.FrequencyDays;
  return options.AutoCheck && (now - options.LastChecked - retryDelay) > frequency;
}

QString ReadUpdateServerSetting() {
  TRegistry reg;
  if (!reg.OpenKeyReadOnly(kProgramKey)) return {};
  return reg.ReadString(QString::fromLatin1(kUpdateServerValueName)).trimmed();
}

// url is filled in even when the address is refused, so callers must go by the returned text.
QString CheckUpdateServerAddress(const QString& text, QUrl& url) {
  url = QUrl(text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return QStringLiteral("\"%1\" is not a web address").arg(text);
  if (url.scheme() == QStringLiteral("https")) return {};
  if (url.scheme() == QStringLiteral("http")) {
    const QHostAddress host(url.host());
    if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || host.isLoopback()) return {};
    return QStringLiteral("\"%1\" is not a secure (https) address").arg(text);
  }
  return QStringLiteral("\"%1\" is not an https address").arg(text);
}

QUrl UpdateServerAddress() {
  const QString text = ReadUpdateServerSetting();
  QUrl url;
  // The order matters: the check on the right also fills url, which is returned only when that
  // check finds no objection.
  if (text.isEmpty() || !CheckUpdateServerAddress(text, url).isEmpty()) return {};
  return url;
}

QString UpdateServerHint() {
  const QString text = ReadUpdateServerSetting();
  QUrl url;
  const QString refused = text.isEmpty() ? QString() : CheckUpdateServerAddress(text, url);
  const QString how =
      QStringLiteral(
          "To check for updates, write the update server's address (such as "
          "https://updates.example.com) as the text value \"%1\" of the key \"%2\" in the settings "
          "file %3.")
          .arg(QString::fromLatin1(kUpdateServerValueName), kProgramKey, SettingsStore::defaultFilePath());
  if (text.isEmpty()) return QStringLiteral("No update server is set. ") + how;
  if (!refused.isEmpty()) return QStringLiteral("The update server is refused: %1. ").arg(refused) + how;
  return {};
}
