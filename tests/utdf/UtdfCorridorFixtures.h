#pragma once
// Where the corridor fixtures (public UTDF files of another traffic tool) are.
#include <QString>

namespace utdfcorridor {

inline QString Path(const QString& name) {
  return QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors/") + name;
}
inline QString Path(const char* name) { return Path(QString::fromLatin1(name)); }

}  // namespace utdfcorridor
