// libFuzzer target: arbitrary bytes as the lock file beside a diagram file,
// read when the diagram is opened, saved and closed. "$USER", "$HOST",
// "$PID", "$MACHINE" and "$BOOT" in the input stand for this user, computer,
// process and machine, so that locks of this session and of ended ones are
// reached. The status is 0, 1 or 2 with a message for 2; a lock no session
// holds any more can be taken over, and a file without a lock can be locked.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>

#include "FuzzScratchFolder.h"
#include "appbase/PreferenceRecords.h"
#include "documents/FileLock.h"
#include "platform/MessageSink.h"

namespace {

class LockSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LockSilentSink sink;
  static const QString file = [] {
    setMessageSink(&sink);
    Preferences().DefaultParams.setFileLocking(true);
    return fuzzing::scratchFolder("lock") + QStringLiteral("/Street.Dgm");
  }();
  QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  bytes.replace("$USER", FileLockUserName().toUtf8());
  bytes.replace("$HOST", FileLockComputerName().toUtf8());
  bytes.replace("$PID", FileLockProcessId().toUtf8());
  bytes.replace("$MACHINE", FileLockMachineId().toUtf8());
  bytes.replace("$BOOT", FileLockBootId().toUtf8());
  bytes.replace("$TOKEN", FileLockInstanceToken().toUtf8());
  fuzzing::writeScratchFile(file + kLockSuffix, bytes.constData(), size_t(bytes.size()));

  QString message, hint;
  const int status = GetFileLockStatus(file, message, hint);
  if (status < 0 || status > 2 || (status == 2) == message.isEmpty() || (status == 2) == hint.isEmpty())
    std::abort();
  const bool leftBehind = FileLockLeftBehind(file);
  if (leftBehind && status != 2) std::abort();  // a lock left behind is no lock of ours
  if (status == 0) {
    LockFile(file, hint, message);
    if (GetFileLockStatus(file, message, hint) != 1) std::abort();  // locked now, by us
    UnlockFile(file);
    if (QFile::exists(file + kLockSuffix)) std::abort();
  } else if (leftBehind) {
    TakeOverLeftBehindLock(file);
    if (GetFileLockStatus(file, message, hint) != 1) std::abort();
  }
  QFile::remove(file + kLockSuffix);
  return 0;
}
