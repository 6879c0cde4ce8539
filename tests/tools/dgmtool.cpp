// Test tool for diagram files.
//   dgmtool info FILE      prints "diagrams=N intersections=M plans=P"
//   dgmtool copy IN OUT    reads a diagram file and writes it as version 14
//   dgmtool sample OUT     writes the sample network (two crossing arteries)
//   dgmtool render-network FILE OUT   paints the network view (dgmtool_network.cpp)
//   dgmtool record-trips IN OUT NMEA...  records drives as trip logs (dgmtool_trips.cpp)
//   dgmtool utdf IN OUT    writes a diagram file's network as a combined UTDF file
// Exit 0 on success, 2 on a refused file (the error store's text on stderr),
// 1 on a usage error.
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/tools/SampleNetwork.h"
#include "utdf/UtdfFiles.h"

namespace {

int refused() {
  std::fputs(GetGlobalPlainErrorMsg().toLocal8Bit().constData(), stderr);
  return 2;
}

bool readFile(const QString& name, QByteArray& bytes) {
  QFile f(name);
  if (!f.exists()) {
    SetGlobalErrorMsg(QStringLiteral("File not found:\r\t\"%1\"").arg(name), QStringLiteral("dgmtool"), 10010, 0,
                      mtError);
    return false;
  }
  if (!f.open(QIODevice::ReadOnly)) {
    SetGlobalErrorMsg(f.errorString(), QStringLiteral("dgmtool"), 10002, 0, mtError);
    return false;
  }
  bytes = f.readAll();
  return true;
}

bool writeFile(const QString& name, const QByteArray& bytes) {
  QSaveFile f(name);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    SetGlobalErrorMsg(f.errorString(), QStringLiteral("dgmtool"), 10001, 0, mtError);
    return false;
  }
  return true;
}

bool load(const QString& name, TDiagramLoadingParser& parser) {
  QByteArray bytes;
  return readFile(name, bytes) && ReadDiagramFileBytes(bytes, parser, name);
}

int intersectionCount() {
  int n = 0;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* i = Diagrams().At(d)->FirstIntersect[0]; i; i = i->NextIntersect[0]) ++n;
  return n;
}

}  // namespace

int DgmtoolRender(int argc, char** argv);         // dgmtool_render.cpp
int DgmtoolRenderNetwork(int argc, char** argv);  // dgmtool_network.cpp
int DgmtoolRecordTrips(int argc, char** argv);    // dgmtool_trips.cpp

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "render") == 0) return DgmtoolRender(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "render-network") == 0) return DgmtoolRenderNetwork(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "record-trips") == 0) return DgmtoolRecordTrips(argc, argv);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  samplenet::ClearDocument();
  if (args.size() == 3 && args[1] == QLatin1String("info")) {
    TDiagramLoadingParser parser;
    if (!load(args[2], parser)) return refused();
    std::printf("diagrams=%d intersections=%d plans=%d\n", Diagrams().Count(), intersectionCount(),
                DocumentContext::instance().timingPlanCount());
    return 0;
  }
  if (args.size() == 4 && args[1] == QLatin1String("copy")) {
    TDiagramLoadingParser parser;  // written with the same parser: the layout text read is kept
    QByteArray out;
    if (!load(args[2], parser) || !WriteDiagramFileBytes(parser, out) || !writeFile(args[3], out)) return refused();
    return 0;
  }
  if (args.size() == 4 && args[1] == QLatin1String("utdf")) {
    TDiagramLoadingParser parser;
    if (!load(args[2], parser) || !ExportNewUTDFFile(args[3])) return refused();
    return 0;
  }
  if (args.size() == 3 && args[1] == QLatin1String("sample")) {
    // Written as the program saves a document: the network record carries
    // the program's own minimum intersection extent (its preference's
    // default, never the user's), and the save names the active diagram.
    ResetPreferences();
    samplenet::BuildSampleNetwork();
    DocumentContext::instance().NetworkStatic.MinimumIntExtentFt = Preferences().DefaultParams.MinimumIntExtentFt;
    QByteArray out;
    try {
      TMemoryStream stream;
      SaveDiagramInStream(nullptr, stream);
      out = stream.Memory();
    } catch (const std::exception& e) {
      SetGlobalErrorMsg(e, 10001, 0);
      return refused();
    }
    if (!writeFile(args[2], out)) return refused();
    return 0;
  }
  std::fputs("usage: dgmtool info FILE | dgmtool copy IN OUT | dgmtool sample OUT\n", stderr);
  return 1;
}
