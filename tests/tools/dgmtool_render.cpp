// dgmtool render FILE OUT [--diagram N] [--plan P] [--width W --height H] [--frames] [--volumes]
// Opens a diagram file the way File > Open does and draws diagram N
// (1-based, default 1) in timing plan P
// (1-based, default the file's current plan) into OUT by its extension (png,
// bmp, emf), through the same routine as the program's picture exports.
// --width/--height: picture size in pixels (the whole diagram is fitted).
// --frames outlines the page, graph and time-space frames and marks the
// intersection positions (png and bmp only), for looking at the layout.
// --volumes shows the volume labels beside the splits.
// Runs with its own GUI application (fonts need one) and the preferences'
// defaults, never the user's settings.
#include <cstdio>
#include <cstring>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/DiagramSetup.h"
#include "diagram/DrawDiagram.h"
#include "diagram/GreenBandDrawing.h"
#include "diagram/NamesAndTimeGrid.h"
#include "diagram/PictureExport.h"
#include "diagram/Scales.h"
#include "diagram/SignalStrips.h"
#include "documents/FileDispatch.h"
#include "platform/AtomicFile.h"
#include "documents/FileKinds.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ToolDocument.h"

namespace {

int usage() {
  std::fputs("usage: dgmtool render FILE OUT [--diagram N] [--plan P] [--width W --height H] [--frames] [--volumes]\n",
             stderr);
  return 1;
}

int refused(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  return 2;
}

void outlineFrames(QImage& img, const TDiagramRoute& route) {
  const DrawingParameterRecord& p = route.DrawingParameter;
  QPainter painter(&img);
  auto box = [&](const TRect& r, const QColor& c) {
    painter.setPen(QPen(c, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
  };
  box(p.PageFrame, Qt::magenta);
  box(p.GraphFrame, Qt::blue);
  box(p.TimeSpaceFrame, Qt::darkGreen);
  painter.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
  for (IntersectionLink* n = route.FirstIntersect[0]; n; n = n->NextIntersect[0])
    painter.drawLine(n->Position, p.TimeSpaceFrame.Top, n->Position, p.TimeSpaceFrame.Bottom);
  // One cycle of the time axis from the bottom.
  const int cycle = int(std::lround(p.PixelPerPercent * 100));
  painter.setPen(QPen(Qt::red, 1, Qt::DotLine));
  for (int y = p.TimeSpaceFrame.Bottom; cycle > 0 && y >= p.TimeSpaceFrame.Top; y -= cycle)
    painter.drawLine(p.TimeSpaceFrame.Left, y, p.TimeSpaceFrame.Right, y);
}

}  // namespace

int DgmtoolRender(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) return usage();
  const QString in = args[2], out = args[3];
  int diagram = 1, plan = 0;
  PictureSize size;
  bool frames = false;
  bool volumes = false;
  for (int i = 4; i < args.size(); ++i) {
    const QString& a = args[i];
    bool ok = true;
    if (a == QLatin1String("--frames"))
      frames = true;
    else if (a == QLatin1String("--volumes"))
      volumes = true;
    else if (i + 1 >= args.size())
      return usage();
    else if (a == QLatin1String("--diagram"))
      diagram = args[++i].toInt(&ok);
    else if (a == QLatin1String("--plan"))
      plan = args[++i].toInt(&ok);
    else if (a == QLatin1String("--width"))
      size.Width = args[++i].toInt(&ok);
    else if (a == QLatin1String("--height"))
      size.Height = args[++i].toInt(&ok);
    else
      return usage();
    if (!ok) return usage();
  }
  if ((size.Width > 0) != (size.Height > 0) || size.Width < 0 || size.Height < 0) return usage();
  const PictureKind kind = PictureKindOf(out);
  if (kind == PictureKind::Unknown) return refused(QStringLiteral("Not a picture file name: \"%1\"").arg(out));

  samplenet::ClearDocument();
  InstallDiagramDrawing();
  if (FileNameType(in, true) != DgmFile) return refused(QStringLiteral("Not a diagram file: \"%1\"").arg(in));
  // Opened as File > Open opens it (without its lock): the same steps after
  // the read, so the picture is the one the program shows.
  ToolPrepareAsProgram();
  if (!ReadUnknownFile(in, true, false)) return refused(GetGlobalPlainErrorMsg());
  if (volumes) Preferences().LayoutParams.setFlag(LayoutParamRecord::ShowVolumes, true);
  TDiagramRoute* route = Diagrams().At(diagram - 1);
  if (!route) return refused(QStringLiteral("No diagram %1 in \"%2\"").arg(diagram).arg(in));
  DocumentContext& doc = DocumentContext::instance();
  if (plan != 0) {
    if (plan < 1 || plan > doc.timingPlanCount()) return refused(QStringLiteral("No timing plan %1").arg(plan));
    doc.NetworkStatic.CurrentTimingPlan = plan - 1;
  }

  QString error;
  if (frames && kind != PictureKind::EnhancedMetafile) {
    QImage img = RenderDiagramImage(*route, size);
    if (img.isNull()) return refused(QStringLiteral("The diagram has no size to draw."));
    outlineFrames(img, *route);
    // Made whole in memory, then written as one checked file: a full disk
    // fails the command instead of leaving a cut picture.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString why;
    if (!img.save(&buffer, kind == PictureKind::PNG ? "PNG" : "BMP") || !WriteFileAtomically(out, bytes, &why))
      return refused(QStringLiteral("Cannot write \"%1\": %2").arg(out, why));
    return 0;
  }
  if (!SaveDiagramPicture(*route, out, kind, size, &error))
    return refused(error.contains(out) ? error : QStringLiteral("Cannot write \"%1\": %2").arg(out, error));
  return 0;
}
