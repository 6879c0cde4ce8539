// libFuzzer target: arbitrary bytes as the settings file. Whatever can be
// read of it must survive the next write: after one value is set, the file
// written reads back without a problem and holds every key and value the
// first read gave.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/MessageSink.h"
#include "platform/Registry.h"

namespace {

class SettingsSilentSink : public MessageSink {
 public:
  int ask(const MessageRequest&) override { return mrOk; }
  void notify(const MessageRequest&) override {}
};

using Snapshot = std::map<QString, RegValue>;

void collect(const SettingsStore& store, const QString& key, Snapshot& out) {
  for (const QString& name : store.valueNames(key))
    if (auto v = store.value(key, name)) out[(key + QLatin1Char('\\') + name).toCaseFolded()] = *v;
  for (const QString& child : store.subKeys(key)) {
    const QString path = key.isEmpty() ? child : key + QLatin1Char('\\') + child;
    out[path.toCaseFolded() + QLatin1Char('\\')] = RegValue{};  // the key itself
    collect(store, path, out);
  }
}

bool same(const RegValue& a, const RegValue& b) {
  return a.type == b.type && a.data == b.data && a.integer == b.integer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SettingsSilentSink sink;
  // One folder for the life of the run: each input replaces the file there.
  static const QString folder = [] {
    setMessageSink(&sink);
    // Each write syncs the file to disk: kept in memory when the system
    // offers a folder there, so the disk does not set the pace.
    const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    const QString dir = base + QStringLiteral("/corvanta-fuzz-settings-%1").arg(::getpid());
    QDir().mkpath(dir);
    static const QString made = dir;
    std::atexit([] { QDir(made).removeRecursively(); });  // libFuzzer ends the run with exit()
    return dir;
  }();
  const QString path = folder + QStringLiteral("/Corvanta.reg");
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
    QFile::remove(folder + QLatin1Char('/') + name);
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  Snapshot first;
  {
    auto store = makeFileSettingsStore(path);
    collect(*store, QString(), first);
    store->setValue(QStringLiteral("Fuzz"), QStringLiteral("Written"), RegValue{RegValueType::Integer, {}, 1});
  }
  auto again = makeFileSettingsStore(path);
  Snapshot second;
  collect(*again, QString(), second);
  if (!again->lastError().isEmpty()) std::abort();
  if (!again->value(QStringLiteral("Fuzz"), QStringLiteral("Written"))) std::abort();
  for (const auto& [name, value] : first) {
    if (name.startsWith(QLatin1String("fuzz\\"))) continue;
    auto it = second.find(name);
    if (it == second.end() || !same(it->second, value)) std::abort();
  }
  return 0;
}
