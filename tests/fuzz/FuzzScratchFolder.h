// A folder for the files a fuzz target reads back, one for the life of the
// run: kept in memory where the system offers /dev/shm, so the disk does
// not set the pace, and removed when libFuzzer ends the run with exit().
#pragma once

#include <unistd.h>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace fuzzing {

inline const QString& scratchFolder(const char* name) {
  static const QString folder = [name] {
    const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    const QString dir = base + QStringLiteral("/corvanta-fuzz-%1-%2").arg(QLatin1String(name)).arg(::getpid());
    QDir().mkpath(dir);
    static const QString made = dir;
    std::atexit([] { QDir(made).removeRecursively(); });
    return dir;
  }();
  return folder;
}

inline void writeScratchFile(const QString& path, const char* data, size_t size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  if (size > 0 && f.write(data, qint64(size)) != qint64(size)) std::abort();
}

// Splits the input into `count` parts: a part after the first begins after
// the next `separator`; missing parts are empty.
inline std::vector<std::pair<const char*, size_t>> splitInput(const uint8_t* data, size_t size, const char* separator,
                                                              int count) {
  std::vector<std::pair<const char*, size_t>> parts;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::string_view sep(separator);
  size_t from = 0;
  for (int i = 0; i < count; ++i) {
    if (from > all.size()) {
      parts.emplace_back(all.data() + all.size(), 0);
      continue;
    }
    const size_t at = i + 1 < count ? all.find(sep, from) : std::string_view::npos;
    const size_t end = at == std::string_view::npos ? all.size() : at;
    parts.emplace_back(all.data() + from, end - from);
    from = at == std::string_view::npos ? all.size() + 1 : at + sep.size();
  }
  return parts;
}

}  // namespace fuzzing
