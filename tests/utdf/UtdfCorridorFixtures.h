#pragma once
// Where the corridor fixtures (public UTDF files of another traffic tool) are,
// and their text read and written as that tool writes it: Latin-1.
#include <QFile>
#include <QString>

namespace utdfcorridor {

inline QString Path(const QString& name) {
  return QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors/") + name;
}
inline QString Path(const char* name) { return Path(QString::fromLatin1(name)); }

// The whole file; empty when it cannot be read.
inline QString readText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

inline bool writeText(const QString& path, const QString& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toLatin1()) == text.toLatin1().size();
}

}  // namespace utdfcorridor
