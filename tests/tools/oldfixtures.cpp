// Writes the record-based diagram fixtures of tests/documents/OldDiagramFixtures.h
// into a folder, one file per layout (v13.Dgm ... v1.Dgm), for the command-line
// tests; with --seeds, as the fuzz targets' seed inputs instead (a first byte
// picking the road, then the file).
//
//   oldfixtures DIR
//   oldfixtures --seeds STREAM_DIR RECORDS_DIR
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdio>
#include <utility>
#include <vector>

#include "tests/documents/OldDiagramFixtures.h"

namespace {

std::vector<std::pair<QString, QByteArray>> fixtures() {
  using namespace oldfix;
  return {{"v13", stream13(13)}, {"v12", stream13(12)}, {"v11", stream13(11)}, {"v10", file10()}, {"v9", file9(0)},
          {"v8", file9(2)},      {"v7", file7(7)},      {"v5", file7(5)},      {"v4", file4(4)},  {"v1", file4(1)}};
}

bool write(const QString& name, const QByteArray& bytes) {
  QFile f(name);
  if (f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size()) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    for (const auto& [name, bytes] : fixtures())
      if (!write(QString::fromLocal8Bit(argv[1]) + QLatin1Char('/') + name + QStringLiteral(".Dgm"), bytes)) return 1;
    return 0;
  }
  if (argc == 4 && QByteArray(argv[1]) == "--seeds") {
    // Stream seeds: road byte (version 11 + low two bits), the file after its magic.
    for (const auto& [name, bytes] : fixtures()) {
      const int version = name.mid(1).toInt();
      const bool stream = version >= 11;
      const QString dir = QString::fromLocal8Bit(stream ? argv[2] : argv[3]);
      QDir().mkpath(dir);
      const char road = char(stream ? version - 11 : version);
      const QByteArray seed = QByteArray(1, road) + (stream ? bytes.mid(12) : bytes);
      if (!write(dir + QLatin1Char('/') + name, seed)) return 1;
    }
    return 0;
  }
  std::fputs("usage: oldfixtures DIR\n       oldfixtures --seeds STREAM_DIR RECORDS_DIR\n", stderr);
  return 2;
}
