// dgmtool render-network FILE OUT [--width W --height H] [--options BITS] [--approach N]
// Opens a diagram file the way File > Open does, lays the network out and
// paints the network view's picture into OUT (png or bmp) through the same
// routine as the view. Default size 1200 x 900. --options sets the view's
// display option word (decimal or 0x hex: cycle lengths 0x100, offsets
// 0x200, offset reference points 0x400) instead of the document's;
// --approach the item shown on the approaches (0 none, 1 lanes, 2 volumes,
// 3 phase numbers and splits, ... 23).
// A background map that cannot be shown is reported on stderr; the picture
// is drawn without it.
#include <cstdio>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/DiagramSetup.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "model/DocumentContext.h"
#include "network/NetworkPainting.h"
#include "platform/AtomicFile.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ToolDocument.h"
#include "triplog/GeographUtils.h"

namespace {

int usage() {
  std::fputs("usage: dgmtool render-network FILE OUT [--width W --height H] [--options BITS] [--approach N]\n", stderr);
  return 1;
}

int refused(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  return 2;
}

}  // namespace

int DgmtoolRenderNetwork(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) return usage();
  const QString in = args[2], out = args[3];
  int width = 1200, height = 900;
  int options = -1;
  int approach = -1;
  for (int i = 4; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return usage();
    const QString& a = args[i];
    bool ok = true;
    if (a == QLatin1String("--width"))
      width = args[++i].toInt(&ok);
    else if (a == QLatin1String("--height"))
      height = args[++i].toInt(&ok);
    else if (a == QLatin1String("--options"))
      options = args[++i].toInt(&ok, 0);
    else if (a == QLatin1String("--approach"))
      approach = args[++i].toInt(&ok);
    else
      return usage();
    if (!ok) return usage();
  }
  if (width <= 0 || height <= 0 || width > 20000 || height > 20000 || options > 0xFFFF ||
      approach >= kNetworkApproachDisplayOptionCount)
    return usage();
  const QByteArray format = out.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)   ? "PNG"
                            : out.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive) ? "BMP"
                                                                                       : "";
  if (format.isEmpty()) return refused(QStringLiteral("Not a png or bmp file name: \"%1\"").arg(out));

  samplenet::ClearDocument();
  InstallDiagramDrawing();
  InstallGeographUtils();
  if (FileNameType(in, true) != DgmFile) return refused(QStringLiteral("Not a diagram file: \"%1\"").arg(in));
  ToolPrepareAsProgram();
  if (!ReadUnknownFile(in, true, false)) return refused(GetGlobalPlainErrorMsg());
  if (options >= 0) DocumentContext::instance().NetworkStatic.NetworkDisplayOptions = uint16_t(options);
  if (approach >= 0)
    DocumentContext::instance().NetworkStatic.ApproachDisplayOption = TNetworkApproachDisplayOptions(approach);
  BackgroundMap map;
  const QImage image = RenderNetworkImage(QSize(width, height), &map);
  if (!map.LastError().isEmpty()) std::fprintf(stderr, "%s\n", map.LastError().toLocal8Bit().constData());
  // Made whole in memory, then written as one checked file: a full disk
  // fails the command instead of leaving a cut picture.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QString why;
  if (!image.save(&buffer, format.constData()) || !WriteFileAtomically(out, bytes, &why))
    return refused(QStringLiteral("Cannot write \"%1\": %2").arg(out, why));
  return 0;
}
