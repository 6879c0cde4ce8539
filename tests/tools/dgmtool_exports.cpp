// dgmtool export-trips IN FORMAT OUT [--trip N]
//   writes the trip logs of the diagram or trip-log file IN (every one, or the
//   N-th from 1) as FORMAT: tsv, csv, kml, gpx (one file holding them all),
//   shp (one shapefile each; "OUT-stem N.shp" when there are several), stops
//   (the stops as KML) or tbl (the diagnostic points table of each).
// dgmtool import-trips IN OUT.Dgm [--into BASE.Dgm]
//   reads a GPX or KML file (or a text file holding what would be pasted:
//   GPX or KML text) into the trip logs of BASE (else of an empty document)
//   and writes the document as OUT. Prints "trips=N points=M"; the warnings
//   of the import (points passed over) go to stderr.
// Exit 0 on success, 2 on a refused file, 1 on a usage error.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileKinds.h"
#include "documents/LoadingParsers.h"
#include "model/DocumentContext.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "tests/tools/ToolDocument.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogXmlImport.h"

namespace {

int exportsRefused(const QString& why) {
  std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
  return 2;
}

// Writes the warnings shown while it lives to stderr, answering as the
// default sink does.
class WarningsToStderr : public MessageSink {
 public:
  WarningsToStderr() : answers_(messageSink()) { setMessageSink(this); }
  ~WarningsToStderr() override { setMessageSink(nullptr); }
  WarningsToStderr(const WarningsToStderr&) = delete;
  WarningsToStderr& operator=(const WarningsToStderr&) = delete;
  int ask(const MessageRequest& r) override {
    show(r);
    return answers_.ask(r);
  }
  void notify(const MessageRequest& r) override { show(r); }

 private:
  static void show(const MessageRequest& r) {
    if (r.type == mtError || r.type == mtWarning) std::fprintf(stderr, "%s\n", r.text.toLocal8Bit().constData());
  }
  MessageSink& answers_;
};

// Loads a diagram file or a trip-log file into the document; false with a
// message on stderr.
bool loadTrips(const QString& fileName, TDiagramLoadingParser& parser) {
  if (FileNameType(fileName, false) == TripLogFile) return TripLogCollection().ReadFromTripLogFile(fileName);
  QString error;
  if (!ToolOpenDocument(fileName, error)) {
    exportsRefused(error);
    return false;
  }
  return true;
}

QString numbered(const QString& out, int n, int count) {
  if (count == 1) return out;
  const QFileInfo info(out);
  return info.dir().filePath(QStringLiteral("%1 %2.%3").arg(info.completeBaseName()).arg(n).arg(info.suffix()));
}

int exportTrips(const QStringList& args) {
  if (args.size() != 5 && !(args.size() == 7 && args[5] == QLatin1String("--trip"))) {
    std::fputs("usage: dgmtool export-trips IN FORMAT OUT [--trip N]\n", stderr);
    return 1;
  }
  const QString format = args[3].toLower(), out = args[4];
  const QStringList formats = {"tsv", "csv", "kml", "gpx", "shp", "stops", "tbl"};
  if (!formats.contains(format)) return exportsRefused(QStringLiteral("unknown format ") + args[3]);
  TDiagramLoadingParser parser;
  if (!loadTrips(args[2], parser)) return 2;
  TTripLogCollection& trips = TripLogCollection();
  std::vector<TTripLog*> logs;
  if (args.size() == 7) {
    bool ok = false;
    const int n = args[6].toInt(&ok);
    if (!ok || !trips.GetTripLog(n - 1)) return exportsRefused(QStringLiteral("no trip log ") + args[6]);
    logs.push_back(trips.GetTripLog(n - 1));
  } else {
    for (int i = 0; i < trips.GetTripLogCount(); ++i) logs.push_back(trips.GetTripLog(i));
  }
  if (logs.empty()) return exportsRefused(args[2] + QStringLiteral(": no trip logs"));
  try {
    LoadTTandDOptions();
    if (format == QLatin1String("shp") || format == QLatin1String("tbl")) {
      for (size_t i = 0; i < logs.size(); ++i) {
        const QString name = numbered(out, int(i) + 1, int(logs.size()));
        if (format == QLatin1String("shp"))
          SaveTripLogToShapeFile(*logs[i], name);
        else
          PrintTripLogToFile(*logs[i], name);
      }
      return 0;
    }
    AtomicFile file(out);
    if (!file.open(QIODevice::WriteOnly)) return exportsRefused(out + QStringLiteral(": ") + file.errorString());
    if (format == QLatin1String("stops")) {
      WriteStopsKml(file, logs, out);
    } else {
      const TTextFileIndex form = format == QLatin1String("csv")   ? TFCsvTable
                                  : format == QLatin1String("kml") ? TFGoogleKml
                                  : format == QLatin1String("gpx") ? TFGpx
                                                                   : TFTsvTable;
      WriteTripLogs(file, logs, form, QFileInfo(out).absoluteFilePath());
    }
    if (!file.commit()) return exportsRefused(out + QStringLiteral(": ") + file.errorString());
  } catch (const std::exception& e) {
    return exportsRefused(QString::fromUtf8(e.what()));
  }
  return 0;
}

int importTrips(const QStringList& args) {
  if (args.size() != 4 && !(args.size() == 6 && args[4] == QLatin1String("--into"))) {
    std::fputs("usage: dgmtool import-trips IN.(gpx|kml|txt) OUT.Dgm [--into BASE.Dgm]\n", stderr);
    return 1;
  }
  TDiagramLoadingParser parser;
  if (args.size() == 6 && !loadTrips(args[5], parser)) return 2;
  int added = 0;
  {
    // What the program would show in its message boxes goes to stderr: the
    // points passed over, or what the text held when nothing came of it.
    WarningsToStderr warnings;
    try {
      added = ImportXmlTripLogFile(args[2]);
    } catch (const std::exception& e) {
      return exportsRefused(QString::fromUtf8(e.what()));
    }
  }
  if (added == 0) return 2;
  TTripLogCollection& trips = TripLogCollection();
  int points = 0;
  for (int i = trips.GetTripLogCount() - added; i < trips.GetTripLogCount(); ++i)
    points += trips.GetTripLog(i)->PointCount();
  QByteArray bytes;
  if (!WriteDiagramFileBytes(parser, bytes)) return exportsRefused(GetGlobalPlainErrorMsg());
  QString why;
  if (!WriteFileAtomically(args[3], bytes, &why)) return exportsRefused(args[3] + QStringLiteral(": ") + why);
  std::printf("trips=%d points=%d\n", added, points);
  return 0;
}

}  // namespace

int DgmtoolExports(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  InstallTripLogCollection();
  InstallTripLogFiles();
  if (args[1] == QLatin1String("export-trips")) return exportTrips(args);
  return importTrips(args);
}
