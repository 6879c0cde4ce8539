// Every save path that streams into the atomic file, at the size where its
// writes add up: a trip log of 1,000,000 points exported in each form the
// program offers (text tables, KML, GPX, the stops, the diagnostic table).
// Each export runs three ways in one run: through the atomic file with its
// write buffer (as the program saves), through the atomic file handing every
// write to the system (as saves went before, --unbuffered rows), and the same
// writer into one plain buffered file (the yardstick). The file size is a
// counter; repetitions give the minimum and median. Set TMPDIR to measure on
// another file system (/dev/shm leaves the disk out).
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <cmath>
#include <memory>

#include <unistd.h>

#include "platform/AtomicFile.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogExports.h"

namespace {

constexpr int kPoints = 1000000;

TTripLog& benchTripLog() {
  static std::unique_ptr<TTripLog> log = [] {
    auto l = std::make_unique<TTripLog>();
    l->Header.Name.set(QStringLiteral("Bench"));
    l->Header.StartTime = 46188.5;
    l->Header.ReferenceLatitude = 45.5 * M_PI / 180;
    l->Header.ReferenceLongitude = -122.6 * M_PI / 180;
    l->Points.resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      TTripLogPoint& p = l->Points[size_t(i)];
      p.RelativeTime = float(i) / 86400;
      p.RelativeLongitude = float(i) * 3e-9f;
      p.RelativeLatitude = float(i % 5000) * 1e-9f;
      p.RelativeAltitude = 30;
      // Stops every few minutes, so that the stops file has some.
      p.Speed = (i % 600) < 40 ? 0.0f : 13.4f;
      p.Heading = 1.5f;
    }
    l->Initialize(false);
    return l;
  }();
  return *log;
}

enum Mode { Buffered, Unbuffered, PlainStream, PlainStreamSynced };

enum Kind { TsvTable, CsvTable, Kml, Gpx, StopsKml, DiagnosticTable };

const char* extensionOf(Kind kind) {
  switch (kind) {
    case TsvTable:
      return "txt";
    case CsvTable:
      return "CSV";
    case Kml:
      return "kml";
    case Gpx:
      return "gpx";
    case StopsKml:
      return "kml";
    case DiagnosticTable:
      return "txt";
  }
  return "";
}

// Writes one export of the trip log to name; the name written.
QString save(Kind kind, Mode mode, const QString& name) {
  TTripLog& log = benchTripLog();
  if (mode == PlainStream) {
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly)) return {};
    switch (kind) {
      case TsvTable:
        WriteTripLogs(file, {&log}, TFTsvTable, QStringLiteral("bench.txt"));
        break;
      case CsvTable:
        WriteTripLogs(file, {&log}, TFCsvTable, QStringLiteral("bench.CSV"));
        break;
      case Kml:
        WriteTripLogs(file, {&log}, TFGoogleKml, QStringLiteral("bench.kml"));
        break;
      case Gpx:
        WriteTripLogs(file, {&log}, TFGpx, QStringLiteral("bench.gpx"));
        break;
      case StopsKml:
        WriteStopsKml(file, {&log}, QStringLiteral("bench.kml"));
        break;
      case DiagnosticTable:
        return {};  // written only through its own save
    }
    return file.flush() ? name : QString();
  }
  switch (kind) {
    case StopsKml:
      return SaveStopsToFile({&log}, name) ? name : QString();
    case DiagnosticTable:
      return PrintTripLogToFile(log, name);
    default:
      return SaveTripLogToTableFile(log, name);
  }
}

void BM_Export(benchmark::State& state, Kind kind, Mode mode) {
  if (mode == PlainStream && kind == DiagnosticTable) {
    state.SkipWithError("no writer of its own to a device");
    return;
  }
  benchTripLog();
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("bench.") + QLatin1String(extensionOf(kind)));
  const qint64 previous = AtomicFile::bufferSize();
  AtomicFile::setBufferSize(mode == Unbuffered ? 0 : previous);
  QString written;
  for (auto _ : state) {
    written = save(kind, mode, name);
    if (written.isEmpty()) state.SkipWithError("the export was not written");
  }
  AtomicFile::setBufferSize(previous);
  state.counters["file_bytes"] = double(QFile(written).size());
}

// clang-format off
#define EXPORT_ROWS(kind)                                                                              \
  BENCHMARK_CAPTURE(BM_Export, kind/buffered, kind, Buffered)->Unit(benchmark::kMillisecond);        \
  BENCHMARK_CAPTURE(BM_Export, kind/plain_stream, kind, PlainStream)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Export, kind/unbuffered, kind, Unbuffered)->Unit(benchmark::kMillisecond)

EXPORT_ROWS(TsvTable);
EXPORT_ROWS(CsvTable);
EXPORT_ROWS(Kml);
EXPORT_ROWS(Gpx);
EXPORT_ROWS(StopsKml);
BENCHMARK_CAPTURE(BM_Export, DiagnosticTable/buffered, DiagnosticTable, Buffered)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Export, DiagnosticTable/unbuffered, DiagnosticTable, Unbuffered)->Unit(benchmark::kMillisecond);
// clang-format on

// The other ways saves use the atomic file, at 100 MB: the whole content in
// one write (diagram files, UTDF, settings, the trip-log file), a copy in
// 64 KB pieces (the backup copy), and a PDF of 400 pages of text (prints and
// reports to a file), each against the same writes into one plain file, as
// it is and made whole on disk as the atomic file's commit does.
constexpr qint64 kBulkBytes = 100 * 1024 * 1024;

const QByteArray& bulkBytes() {
  static const QByteArray bulk(kBulkBytes, 'd');
  return bulk;
}

void writeInto(QIODevice& out, int kind) {
  const QByteArray& bulk = bulkBytes();
  if (kind == 0) {
    out.write(bulk);
  } else if (kind == 1) {
    for (qint64 at = 0; at < kBulkBytes; at += 64 * 1024) out.write(bulk.constData() + at, 64 * 1024);
  } else {
    QPdfWriter pdf(&out);
    QPainter painter(&pdf);
    for (int page = 0; page < 400; ++page) {
      if (page > 0) pdf.newPage();
      for (int line = 0; line < 60; ++line)
        painter.drawText(200, 200 + line * 150,
                         QStringLiteral("Page %1 line %2: 12.5 s offset, 90 s cycle").arg(page).arg(line));
    }
  }
}

void BM_OtherSave(benchmark::State& state, int kind, Mode mode) {
  bulkBytes();  // made before the clock runs
  QTemporaryDir dir;
  const QString name = dir.filePath(QStringLiteral("bulk.out"));
  const qint64 previous = AtomicFile::bufferSize();
  AtomicFile::setBufferSize(mode == Unbuffered ? 0 : previous);
  for (auto _ : state) {
    bool ok = false;
    if (mode == PlainStream || mode == PlainStreamSynced) {
      QFile file(name);
      ok = file.open(QIODevice::WriteOnly);
      if (ok) writeInto(file, kind);
      ok = ok && file.flush();
      // As the atomic file makes its content whole on disk before commit.
      if (ok && mode == PlainStreamSynced) ok = ::fsync(file.handle()) == 0;
    } else {
      AtomicFile file(name);
      ok = file.open(QIODevice::WriteOnly);
      if (ok) writeInto(file, kind);
      ok = ok && file.commit();
    }
    if (!ok) state.SkipWithError("not written");
  }
  AtomicFile::setBufferSize(previous);
  state.counters["file_bytes"] = double(QFile(name).size());
}

// clang-format off
#define OTHER_ROWS(label, kind)                                                                                 \
  BENCHMARK_CAPTURE(BM_OtherSave, label/buffered, kind, Buffered)->Unit(benchmark::kMillisecond);             \
  BENCHMARK_CAPTURE(BM_OtherSave, label/plain_stream, kind, PlainStream)->Unit(benchmark::kMillisecond);      \
  BENCHMARK_CAPTURE(BM_OtherSave, label/plain_stream_synced, kind, PlainStreamSynced)                          \
      ->Unit(benchmark::kMillisecond);                                                                          \
  BENCHMARK_CAPTURE(BM_OtherSave, label/unbuffered, kind, Unbuffered)->Unit(benchmark::kMillisecond)

OTHER_ROWS(OneWrite, 0);
OTHER_ROWS(Copy64K, 1);
OTHER_ROWS(Pdf400Pages, 2);
// clang-format on

// Sets of files saved together (the UTDF 2.1 tables, a shapefile, a
// report's pages), the old files in place: as one set in one folder, the old
// files swapped out (as the program saves) or kept under a second name (as
// on file systems that cannot swap); as one set of files in three folders;
// and one file after another (each atomic alone) as the yardstick.
// Arguments: files, KB each.
enum SetWay { InOneFolder, Keeping, Apart, OneByOne };

void BM_FileSet(benchmark::State& state, SetWay way) {
  const int files = int(state.range(0));
  const QByteArray bytes(state.range(1) * 1024, 's');
  QTemporaryDir dir;
  QStringList names;
  for (int i = 0; i < files; ++i) {
    const QString folder = way == Apart ? QStringLiteral("f%1/").arg(i % 3) : QString();
    if (!folder.isEmpty()) QDir(dir.path()).mkpath(folder);
    names << folder + QStringLiteral("file%1.dat").arg(i);
    if (!WriteFileAtomically(dir.filePath(names.back()), "old")) state.SkipWithError("no old file");
  }
  AtomicFileSet::setSwapping(way != Keeping);
  for (auto _ : state) {
    bool ok = true;
    if (way == OneByOne) {
      for (const QString& name : names) ok = ok && WriteFileAtomically(dir.filePath(name), bytes);
    } else if (way == Apart) {
      AtomicFileSet set;
      for (const QString& name : names) ok = ok && set.writeTo(dir.filePath(name), bytes);
      ok = ok && set.commit();
    } else {
      AtomicFileSet set(dir.path());
      for (const QString& name : names) ok = ok && set.write(name, bytes);
      ok = ok && set.commit();
    }
    if (!ok) state.SkipWithError("not written");
  }
  AtomicFileSet::setSwapping(true);
  state.counters["file_bytes"] = double(files) * double(bytes.size());  // the whole set
}

// clang-format off
#define SET_ROWS(label, way)                                                                        \
  BENCHMARK_CAPTURE(BM_FileSet, label, way)->Args({5, 20})->Args({3, 2000})->Args({60, 150})       \
      ->Unit(benchmark::kMillisecond)

SET_ROWS(set, InOneFolder);
SET_ROWS(set_keeping, Keeping);
SET_ROWS(apart, Apart);
SET_ROWS(one_by_one, OneByOne);
// clang-format on

}  // namespace

int main(int argc, char** argv) {
  // The PDF rows lay out text.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
