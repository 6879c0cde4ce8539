// Test tool for diagram files.
// Every subcommand reads files as the program's File > Open does, with the
// preferences of a fresh start, or of the settings file named with
// --settings FILE (tests/tools/ToolDocument.h).
//   dgmtool info FILE      prints "diagrams=N intersections=M plans=P"
//   dgmtool copy IN OUT    opens a file of any kind as File > Open does and writes it as Save As does (version 14)
//   dgmtool sample OUT     writes the sample network (two crossing arteries)
//   dgmtool render-network FILE OUT   paints the network view (dgmtool_network.cpp)
//   dgmtool record-trips IN OUT NMEA...  records drives as trip logs (dgmtool_trips.cpp)
//   dgmtool export-trips IN FORMAT OUT / import-trips IN OUT.Dgm  (dgmtool_exports.cpp)
//   dgmtool utdf IN.Dgm OUT.CSV  writes a diagram file's network as a combined UTDF file
//   dgmtool optimize IN OUT [--diagram N] [--plan P] [--splits R|off] [--one-way right|left] [--lock ID,...]   optimizes one diagram (dgmtool_optimize.cpp)
//   dgmtool bands FILE [--diagram N] [--plan P]         the band score and widths one diagram has
//   dgmtool optimize-reference   the optimizer's reference table
//   dgmtool print IN OUT.pdf   prints every diagram to PDF (dgmtool_print.cpp)
//   dgmtool report timings|tables IN OUT   writes a report (dgmtool_print.cpp)
//   dgmtool import-utdf IN OUT.Dgm   opens a combined UTDF file as File Open
//                          does (questions get their default answers) and
//                          writes the document as a diagram file
//   dgmtool merge-utdf IN.Dgm IN.CSV OUT.Dgm   File > Merge from a combined
//                          UTDF file with every kind of data, onto IN's
//                          document, written as a diagram file
//   dgmtool utdf-set / import-utdf-set / merge-utdf-set   the UTDF 2.1 table
//                          set as its dialog takes it (dgmtool_utdfset.cpp)
// Exit 0 on success, 2 on a refused file (the error store's text on stderr),
// 1 on a usage error.
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QGuiApplication>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/FileOldDiagram.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "network/Annotation.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ToolDocument.h"
#include "triplog/TripLogCollection.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfFiles.h"

namespace {

// The program's messages break their lines with carriage returns, which a
// terminal or a log takes for no break at all.
QString terminalText(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

int refused() {
  std::fputs(terminalText(GetGlobalPlainErrorMsg()).toLocal8Bit().constData(), stderr);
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
  QString why;
  if (!WriteFileAtomically(name, bytes, &why)) {
    SetGlobalErrorMsg(QStringLiteral("%1: %2").arg(name, why), QStringLiteral("dgmtool"), 10001, 0, mtError);
    return false;
  }
  return true;
}

int intersectionCount() {
  int n = 0;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* i = Diagrams().At(d)->FirstIntersect[0]; i; i = i->NextIntersect[0]) ++n;
  return n;
}

// Answers as the default sink does and keeps the errors, warnings and
// notes shown, so that a refusal reported through a message box reaches
// stderr too.
class ShownMessages : public MessageSink {
 public:
  explicit ShownMessages(MessageSink& answers) : answers_(answers) {}
  int ask(const MessageRequest& r) override {
    if (r.type == mtError || r.type == mtWarning || r.type == mtInformation) texts.append(r.text);
    return answers_.ask(r);
  }
  void notify(const MessageRequest& r) override {
    if (r.type == mtError || r.type == mtWarning || r.type == mtInformation) texts.append(r.text);
  }
  QStringList texts;

 private:
  MessageSink& answers_;
};

bool writeDocument(const QString& name) {
  QByteArray out;
  try {
    TMemoryStream stream;
    SaveDiagramInStream(nullptr, stream);
    out = stream.Memory();
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, 10001, 0);
    return false;
  }
  return writeFile(name, out);
}

// The File Open road for a combined UTDF file, without the main window: the
// same check before anything is cleared, the same read into the document.
int importUtdf(const QString& in, const QString& out) {
  ToolPrepareAsProgram();
  InstallUtdfExchange();
  ShownMessages shown(messageSink());
  setMessageSink(&shown);
  bool ok = true;
  if (KindOfFileToRead(in) != NewUTDFFile) {
    SetGlobalErrorMsg(QStringLiteral("Not a UTDF file:\r\t\"%1\"").arg(in), QStringLiteral("dgmtool"), 10002, 0,
                      mtError);
    ok = false;
  }
  if (ok) ok = UtdfServices().CheckNewUTDFFile(in) && ReadUnknownFile(in, true, false);
  if (ok && Diagrams().IsEmpty()) {
    SetGlobalErrorMsg(QStringLiteral("No diagram was made of \"%1\".").arg(in), QStringLiteral("dgmtool"), 10002, 0,
                      mtError);
    ok = false;
  }
  if (ok) ok = writeDocument(out);
  setMessageSink(nullptr);
  UninstallUtdfExchange();
  // What the program would show the user goes to stderr, whether the
  // document was made or not (a signal left out is told, not fatal).
  const QString stored = GetGlobalPlainErrorMsg();
  if (!stored.isEmpty()) shown.texts.append(stored);
  shown.texts.removeDuplicates();
  if (!shown.texts.isEmpty())
    std::fputs((shown.texts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
  return ok ? 0 : 2;
}

// File > Merge from a UTDF 2006 file, every kind of data chosen, onto the
// opened document; what the merge shows goes to stderr.
int mergeUtdf(const QString& in, const QString& csv, const QString& out) {
  QString error;
  if (!ToolOpenDocument(in, error)) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 2;
  }
  InstallUtdfExchange();
  ShownMessages shown(messageSink());
  setMessageSink(&shown);
  bool ok = UtdfServices().ImportNewUTDFFile(csv, false, true, 0);
  if (ok) ok = writeDocument(out);
  setMessageSink(nullptr);
  UninstallUtdfExchange();
  if (const QString stored = GetGlobalPlainErrorMsg(); !stored.isEmpty()) shown.texts.append(stored);
  shown.texts.removeDuplicates();
  if (!shown.texts.isEmpty())
    std::fputs((shown.texts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
  return ok ? 0 : 2;
}

}  // namespace

int DgmtoolRender(int argc, char** argv);         // dgmtool_render.cpp
int DgmtoolRenderNetwork(int argc, char** argv);  // dgmtool_network.cpp
int DgmtoolRecordTrips(int argc, char** argv);    // dgmtool_trips.cpp
int DgmtoolExports(int argc, char** argv);        // dgmtool_exports.cpp
int DgmtoolOptimize(int argc, char** argv);       // dgmtool_optimize.cpp
int DgmtoolPrint(int argc, char** argv);          // dgmtool_print.cpp
int DgmtoolReport(int argc, char** argv);         // dgmtool_print.cpp
int DgmtoolUtdfSet(const QStringList& args);      // dgmtool_utdfset.cpp

int main(int argc, char** argv) {
  if (!ToolTakeSettingsOption(argc, argv)) {
    std::fputs("usage: dgmtool SUBCOMMAND ... [--settings FILE]\n", stderr);
    return 1;
  }
  // Annotations are read, kept, written and drawn by every subcommand.
  InstallAnnotations();
  if (argc > 1 && std::strcmp(argv[1], "render") == 0) return DgmtoolRender(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "render-network") == 0) return DgmtoolRenderNetwork(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "record-trips") == 0) return DgmtoolRecordTrips(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "print") == 0) return DgmtoolPrint(argc, argv);
  if (argc > 1 && std::strcmp(argv[1], "report") == 0) return DgmtoolReport(argc, argv);
  if (argc > 1 && (std::strcmp(argv[1], "export-trips") == 0 || std::strcmp(argv[1], "import-trips") == 0))
    return DgmtoolExports(argc, argv);
  if (argc > 1 && (std::strcmp(argv[1], "optimize") == 0 || std::strcmp(argv[1], "bands") == 0 ||
                   std::strcmp(argv[1], "optimize-reference") == 0))
    return DgmtoolOptimize(argc, argv);
  // A document is read as the program reads it, drawing layers and all
  // (they measure text).
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Outputs are read by scripts: the platform's remark about a missing
  // runtime folder is no part of them.
  static const QtMessageHandler previousHandler = qInstallMessageHandler(nullptr);
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (previousHandler) previousHandler(type, context, text);
  });
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  samplenet::ClearDocument();
  QString error;
  auto refusedOpen = [&] {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 2;
  };
  if (args.size() == 3 && args[1] == QLatin1String("info")) {
    if (!ToolOpenDocument(args[2], error)) return refusedOpen();
    std::printf("diagrams=%d intersections=%d plans=%d\n", Diagrams().Count(), intersectionCount(),
                DocumentContext::instance().timingPlanCount());
    return 0;
  }
  if (args.size() == 4 && args[1] == QLatin1String("copy")) {
    // Written as the program's Save As writes the opened document.
    if (!ToolOpenDocument(args[2], error)) return refusedOpen();
    if (!writeDocument(args[3])) return refused();
    return 0;
  }
  if (args.size() == 4 && args[1] == QLatin1String("utdf")) {
    if (!ToolOpenDocument(args[2], error)) return refusedOpen();
    // Warnings of the export (a signal whose rings cannot be written as
    // they run) reach stderr as the program shows them.
    ShownMessages shown(messageSink());
    setMessageSink(&shown);
    const bool ok = ExportNewUTDFFile(args[3]);
    setMessageSink(nullptr);
    if (!ok) return refused();
    if (const QString stored = GetGlobalPlainErrorMsg(); !stored.isEmpty()) shown.texts.append(stored);
    if (!shown.texts.isEmpty())
      std::fputs((shown.texts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    return 0;
  }
  if (args.size() == 4 && args[1] == QLatin1String("import-utdf")) return importUtdf(args[2], args[3]);
  if (args.size() == 5 && args[1] == QLatin1String("merge-utdf")) return mergeUtdf(args[2], args[3], args[4]);
  if (args.size() > 1 && (args[1] == QLatin1String("utdf-set") || args[1] == QLatin1String("import-utdf-set") ||
                          args[1] == QLatin1String("merge-utdf-set")))
    return DgmtoolUtdfSet(args);
  if (args.size() == 3 && args[1] == QLatin1String("sample")) {
    ToolPrepareAsProgram();
    // Written as the program saves a document: the network record carries
    // the program's own minimum intersection extent (its preference's
    // default, never the user's), and the save names the active diagram.
    samplenet::BuildSampleNetwork();
    DocumentContext::instance().NetworkStatic.MinimumIntExtentFt = Preferences().DefaultParams.MinimumIntExtentFt;
    if (!writeDocument(args[2])) return refused();
    // Then opened and saved as the program's first save writes it: what an
    // open settles (scales, linked instances) is in the shipped file already.
    if (!ToolOpenDocument(args[2], error)) return refusedOpen();
    if (!writeDocument(args[2])) return refused();
    return 0;
  }
  std::fputs(
      "usage: dgmtool info FILE\n"
      "       dgmtool copy IN OUT\n"
      "       dgmtool sample OUT\n"
      "       dgmtool utdf IN.Dgm OUT.CSV\n"
      "       dgmtool import-utdf IN OUT.Dgm\n"
      "       dgmtool merge-utdf IN.Dgm IN.CSV OUT.Dgm\n"
      "       dgmtool utdf-set IN.Dgm BASE\n"
      "       dgmtool import-utdf-set BASE OUT.Dgm\n"
      "       dgmtool merge-utdf-set IN.Dgm BASE OUT.Dgm [TABLES]\n"
      "       dgmtool render FILE OUT [--diagram N] [--plan P] [--width W --height H] [--frames] [--volumes]\n"
      "       dgmtool render-network FILE OUT [--width W --height H] [--options BITS] [--approach N]\n"
      "       dgmtool record-trips IN OUT NMEA[:TYPE[:unverified]]...\n"
      "       dgmtool export-trips IN FORMAT OUT [--trip N]\n"
      "       dgmtool import-trips IN.(gpx|kml|txt) OUT.Dgm [--into BASE.Dgm]\n"
      "       dgmtool optimize IN OUT [--diagram N] [--plan P] [--splits R|off] [--one-way right|left] [--lock ID,...]\n"
      "       dgmtool bands FILE [--diagram N] [--plan P]\n"
      "       dgmtool optimize-reference [--seeds K] [--sample K]\n"
      "       dgmtool print IN OUT.pdf [--from F --to T] [--copies N] [--collate] [--header] [--scales] "
      "[--landscape]\n"
      "       dgmtool report timings|tables IN OUT [--plans P,Q] [--no-diagrams]\n",
      stderr);
  return 1;
}
