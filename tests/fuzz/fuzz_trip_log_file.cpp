// libFuzzer target: arbitrary bytes as a trip-log file read into the trip
// log collection, as File Open does. The read may refuse the file; it must
// not crash, hang or claim memory out of proportion to the file.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QDir>
#include <QFile>

#include "appbase/ErrorMsgUtils.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

class TripLogSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TripLogSilentSink sink;
  static std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  static const QString path = [] {
    setMessageSink(&sink);
    SettingsStore::setGlobal(settings.get());  // never the user's settings
    InstallTripLogCollection();
    InstallTripLogFiles();
    const QString dir = QDir::tempPath() + QStringLiteral("/corvanta-fuzz-triplog-%1").arg(::getpid());
    QDir().mkpath(dir);
    static const QString made = dir;
    std::atexit([] { QDir(made).removeRecursively(); });  // libFuzzer ends the run with exit()
    return dir + QStringLiteral("/trip.CorvTrip");
  }();
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  TTripLogCollection& trips = TripLogCollection();
  try {
    trips.ReadFromTripLogFile(path);
  } catch (const std::exception&) {
  }
  trips.Clear();
  ResetGlobalErrorStore();
  return 0;
}
