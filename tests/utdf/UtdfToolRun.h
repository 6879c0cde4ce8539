#pragma once
// The command-line tool run as a user runs it, for the tests that take a file
// through import-utdf and utdf.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "appbase/PreferenceRecords.h"
#include "platform/Registry.h"
#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"

namespace utdftool {

// One run of dgmtool; false with what it said when it failed or hung.
inline bool dgmtool(const QStringList& args, QString* said) {
  QProcess tool;
  tool.start(QStringLiteral(CORVANTA_DGMTOOL), args);
  if (!tool.waitForFinished(120000)) {
    *said += QStringLiteral("dgmtool %1 did not finish\n").arg(args.join(QLatin1Char(' ')));
    tool.kill();
    tool.waitForFinished();
    return false;
  }
  *said += QString::fromLocal8Bit(tool.readAllStandardError());
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// How the export labels a node's approaches: N, S, E and W only (the
// default), or inter-cardinally where the streets run diagonally.
enum class Labels { Cardinal, InterCardinal };

inline const char* LabelsName(Labels l) { return l == Labels::Cardinal ? "Cardinal" : "InterCardinal"; }

// The settings of a user who labels approaches inter-cardinally, written to path.
inline bool WriteInterCardinalSettings(const QString& path) {
  PreferenceRecords p = Preferences();
  p.DefaultParams.setFlag(DefaultParamRecord::InterCardinalUTDF, true);
  std::unique_ptr<SettingsStore> store = makeFileSettingsStore(path);
  return SaveConfiguration(p, store.get());
}

// The arguments that run dgmtool with the labels l: none for the default;
// for inter-cardinal labels a settings file written into dir (where it
// cannot be written, arguments dgmtool refuses).
inline QStringList LabelSettings(Labels l, const QString& dir) {
  if (l == Labels::Cardinal) return {};
  const QString path = dir + QStringLiteral("/intercardinal.reg");
  if (!WriteInterCardinalSettings(path)) return {QStringLiteral("--settings")};
  return {QStringLiteral("--settings"), path};
}

inline QString readText(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(f.readAll());
}

inline bool writeText(const QString& path, const QString& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toLatin1()) == text.toLatin1().size();
}

// A file's first and second export, and what the tool said on the way.
struct Trips {
  QString first, second, said;
  bool ok = false;
};

// file -> import-utdf -> utdf -> import-utdf -> utdf, in dir.
inline Trips trips(const QString& input, const QString& dir) {
  Trips t;
  const QString in = dir + QStringLiteral("/in.csv"), a = dir + QStringLiteral("/a.Dgm"),
                b = dir + QStringLiteral("/b.Dgm"), first = dir + QStringLiteral("/first.csv"),
                second = dir + QStringLiteral("/second.csv");
  t.ok = writeText(in, input) && dgmtool({QStringLiteral("import-utdf"), in, a}, &t.said) &&
         dgmtool({QStringLiteral("utdf"), a, first}, &t.said) &&
         dgmtool({QStringLiteral("import-utdf"), first, b}, &t.said) &&
         dgmtool({QStringLiteral("utdf"), b, second}, &t.said);
  t.first = readText(first);
  t.second = readText(second);
  return t;
}

// A file's trip through dgmtool with its own export merged back: the files
// in work, what each stage said, how far it got, and the diagram file's
// plain copy beside the merged one.
struct OwnExportMergeTrip {
  QString in, a, b, first, second, plain, merged;
  // import-utdf, utdf and copy; merge-utdf; the second import-utdf and utdf.
  QString said, mergeSaid, secondSaid;
  // Each step that succeeded; the run stops at the first that fails.
  bool written = false, imported = false, exported = false, copied = false, mergedBack = false,
       reimported = false, reexported = false;
  QByteArray kept, mergedBytes;
};

// input written to work/in.csv; import-utdf in a.Dgm, utdf a.Dgm first.csv,
// copy a.Dgm plain.Dgm, merge-utdf a.Dgm first.csv merged.Dgm; then
// import-utdf first.csv b.Dgm, utdf b.Dgm second.csv; every run with the
// arguments with.
inline OwnExportMergeTrip runOwnExportMergeTrip(const QString& work, const QString& input, const QStringList& with) {
  OwnExportMergeTrip t;
  t.in = work + QStringLiteral("/in.csv");
  t.a = work + QStringLiteral("/a.Dgm");
  t.b = work + QStringLiteral("/b.Dgm");
  t.first = work + QStringLiteral("/first.csv");
  t.second = work + QStringLiteral("/second.csv");
  t.plain = work + QStringLiteral("/plain.Dgm");
  t.merged = work + QStringLiteral("/merged.Dgm");
  if (!(t.written = writeText(t.in, input))) return t;
  if (!(t.imported = dgmtool(QStringList{QStringLiteral("import-utdf"), t.in, t.a} + with, &t.said))) return t;
  if (!(t.exported = dgmtool(QStringList{QStringLiteral("utdf"), t.a, t.first} + with, &t.said))) return t;
  if (!(t.copied = dgmtool(QStringList{QStringLiteral("copy"), t.a, t.plain} + with, &t.said))) return t;
  if (!(t.mergedBack = dgmtool(QStringList{QStringLiteral("merge-utdf"), t.a, t.first, t.merged} + with, &t.mergeSaid)))
    return t;
  t.kept = testsupport::readFile(t.plain);
  t.mergedBytes = testsupport::readFile(t.merged);
  if (!(t.reimported = dgmtool(QStringList{QStringLiteral("import-utdf"), t.first, t.b} + with, &t.secondSaid)))
    return t;
  t.reexported = dgmtool(QStringList{QStringLiteral("utdf"), t.b, t.second} + with, &t.secondSaid);
  return t;
}

// The trips of a file in a folder of their own, and both exports compared
// with the file.
struct Compared {
  Trips trips;
  corridorcheck::Outcome outcome;
};

// Any fault the comparison finds fails the calling test, with what the tool
// said; where the tool failed, trips.ok is false and nothing is compared.
inline Compared tripsCompared(const QString& input) {
  Compared c;
  QTemporaryDir dir;
  if (!dir.isValid()) {
    c.trips.said = QStringLiteral("no temporary folder\n");
    return c;
  }
  c.trips = trips(input, dir.path());
  if (!c.trips.ok) return c;
  c.outcome = corridorcheck::Compare(input, c.trips.first, c.trips.second, c.trips.said);
  EXPECT_TRUE(c.outcome.faults.isEmpty())
      << c.outcome.faults.join(QStringLiteral("\n")).toStdString() << "\nmessages:\n"
      << c.trips.said.toStdString();
  return c;
}

}  // namespace utdftool
