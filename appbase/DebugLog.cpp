#include "appbase/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>

#include "platform/DateTime.h"
#include "platform/MessageSink.h"

bool LoggingStartup = false;
bool LoggingLinkedOffsets = false;
bool LoggingOffsetReferences = false;

namespace {

struct LogState {
  QString path;
  int entryCount = 0;
  bool failureReported = false;
};

// Guards the state and the file write; nothing that waits on another thread
// happens while it is held.
QMutex logMutex;

LogState& state() {
  static LogState s;
  return s;
}

// The user's long date and time formats, as "dddddd" and "tt" give them.
QString runStamp(TDateTime t) {
  return FormatDateTime(QStringLiteral("dddddd, tt"), t, FormatSettings::fromLocale(QLocale()));
}
QString entryStamp(TDateTime t) {
  return FormatDateTime(QStringLiteral("tt"), t, FormatSettings::fromLocale(QLocale()));
}

void notice(const QString& text) {
  MessageRequest r;
  r.title = applicationTitle();
  r.text = text;
  r.type = mtInformation;
  r.buttons = btn(mbOK);
  messageSink().notify(r);
}

}  // namespace

void LogDebugStreamMsg(const QString& Msg) {
  QString path;
  QString firstNoticePath;
  {
    QMutexLocker lock(&logMutex);
    LogState& s = state();
    if (s.path.isEmpty()) {
      s.path = QDir::current().absoluteFilePath(QString::fromLatin1(kDebugLogFileName));
      firstNoticePath = s.path;
    }
    path = s.path;
  }
  // Notices never block, so the first one may come from any thread; it is
  // given before the write and without holding the lock.
  if (!firstNoticePath.isEmpty())
    notice(QStringLiteral("A diagnostic log is being created at\r\n\t\"%1\"\r\nPlease note this file path and send "
                          "the file to Ferrowin when you've finished performing tests and the problem has occured.")
               .arg(QDir::toNativeSeparators(firstNoticePath)));

  QString failure;
  {
    QMutexLocker lock(&logMutex);
    LogState& s = state();
    QByteArray bytes;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
      QString entryTime, runTime;
      try {
        const TDateTime now = Now();
        entryTime = entryStamp(now);
        if (s.entryCount == 0) runTime = runStamp(now);
      } catch (const std::exception& e) {
        // A clock the formatter rejects must not cost the entry.
        entryTime = runTime = QString::fromUtf8(e.what());
      }
      if (file.size() == 0) bytes += QByteArray("\xEF\xBB\xBF", 3);
      if (s.entryCount == 0)
        bytes += (QStringLiteral("\r\nSession log started ") + runTime + QStringLiteral("\r\n")).toUtf8();
      bytes += (entryTime + QStringLiteral(": ") + Msg + QStringLiteral("\r\n")).toUtf8();
      const bool written = file.write(bytes) == bytes.size() && file.flush();
      file.close();
      if (written && file.error() == QFileDevice::NoError)
        ++s.entryCount;
      else
        failure = file.errorString();
    } else {
      failure = file.errorString();
    }
    if (!failure.isEmpty()) {
      // One report per run is enough; later entries fail silently.
      if (s.failureReported) failure.clear();
      s.failureReported = true;
    }
  }
  if (!failure.isEmpty())
    notice(
        QStringLiteral("The diagnostic log \"%1\" cannot be written: %2").arg(QDir::toNativeSeparators(path), failure));
}

QString DebugLogPath() {
  QMutexLocker lock(&logMutex);
  return state().path;
}

void ResetDebugLogRun() {
  QMutexLocker lock(&logMutex);
  LogState& s = state();
  s.path.clear();
  s.entryCount = 0;
  s.failureReported = false;
}
