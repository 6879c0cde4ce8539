// libFuzzer target: arbitrary bytes as the settings file. Whatever can be
// read of it must survive the next write: after one value is set, the file
// written reads back without a problem and holds every key and value the
// first read gave. The seeds hold keys nested as deep as keys may and
// deeper, so that the runs start from deep nesting.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include <QCryptographicHash>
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

// By a digest of the folded path: deep keys have long paths, and one per
// level would hold memory out of proportion to the file.
using Snapshot = std::map<QByteArray, RegValue>;

QByteArray id(const QString& path) {
  return QCryptographicHash::hash(path.toCaseFolded().toUtf8(), QCryptographicHash::Sha256);
}

// Every key and value under the root, walked with a list of its own: keys
// may nest as deep as the store allows.
void collect(const SettingsStore& store, Snapshot& out) {
  std::vector<QString> pending{QString()};
  while (!pending.empty()) {
    const QString key = std::move(pending.back());
    pending.pop_back();
    for (const QString& name : store.valueNames(key))
      if (auto v = store.value(key, name)) out[id(key + QLatin1Char('\\') + name)] = *v;
    for (const QString& child : store.subKeys(key)) {
      const QString path = key.isEmpty() ? child : key + QLatin1Char('\\') + child;
      out[id(path + QLatin1Char('\\'))] = RegValue{};  // the key itself
      pending.push_back(path);
    }
  }
}

bool same(const RegValue& a, const RegValue& b) {
  return a.type == b.type && a.data == b.data && a.integer == b.integer;
}

}  // namespace

// Each input makes and frees a few MB (the file read twice, written, copied
// aside), so the sanitizer's default quarantine of freed memory (256 MB)
// alone brought the run near its memory limit within seconds, whatever the
// input. A smaller one still holds everything freed during an input.
// ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=64"; }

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
    collect(*store, first);
    store->setValue(QStringLiteral("Fuzz"), QStringLiteral("Written"), RegValue{RegValueType::Integer, {}, 1});
  }
  auto again = makeFileSettingsStore(path);
  Snapshot second;
  collect(*again, second);
  if (!again->lastError().isEmpty()) std::abort();
  if (!again->value(QStringLiteral("Fuzz"), QStringLiteral("Written"))) std::abort();
  const QByteArray written = id(QStringLiteral("Fuzz\\Written"));
  for (const auto& [name, value] : first) {
    if (name == written) continue;
    auto it = second.find(name);
    if (it == second.end() || !same(it->second, value)) std::abort();
  }
  return 0;
}
