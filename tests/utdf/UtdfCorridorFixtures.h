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

// Every corridor of the folder.
inline constexpr const char* kCorridors[] = {
    "camp-verde.csv",
    "cortaro-pm-peak.csv",
    "kingman.csv",
    "l303-rephase.csv",
    "lake-havasu.csv",
    "parker.csv",
    "phoenix-ayres-glendale.csv",
    "phoenix-i10.csv",
    "phoenix-i17-camelback.csv",
    "us60-mcdowell-l101-sat.csv",
};

// Corridors added later; each check joins them into kCorridors once it holds.
inline constexpr const char* kLaterCorridors[] = {
    "grand-ave-bonus-md.csv",
    "i19-ruby-am-110.csv",
    "i19-ruby-midday-130.csv",
    "payson.csv",
    "phoenix-01.csv",
    "phoenix-glendale-kittelson.csv",
};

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
