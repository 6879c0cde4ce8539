// dgmtool print IN OUT.pdf [--from F --to T] [--copies N] [--collate] [--header] [--scales] [--landscape]
//   Opens a diagram file as File > Open does and prints every diagram to a
//   PDF file through the program's print loop; prints "sheets=N".
// dgmtool report timings|tables IN OUT [--plans 1,2] [--no-diagrams]
//   Writes the arterial timings report of every diagram, or the timing plan
//   tables of every intersection, as the report window exports it (by OUT's
//   extension: pdf, html, txt, csv, odt, png); prints "pages=N" for a PDF.
// Runs with its own GUI application (fonts need one) and the preferences'
// defaults, never the user's settings.
#include <cstdio>
#include <cstring>

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramPrinting.h"
#include "diagram/DiagramSetup.h"
#include "diagram/ReportDocument.h"
#include "diagram/TimingPlanTablesReport.h"
#include "diagram/TimingsReport.h"
#include "documents/FileDispatch.h"
#include "documents/FileKinds.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "tests/tools/SampleNetwork.h"
#include "tests/tools/ToolDocument.h"

namespace {

int usage(const char* text) {
  std::fputs(text, stderr);
  return 1;
}

int refused(const QString& message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  return 2;
}

constexpr const char* kPrintUsage =
    "usage: dgmtool print IN OUT.pdf [--from F --to T] [--copies N] [--collate] [--header] [--scales] "
    "[--landscape]\n";

constexpr const char* kReportUsage = "usage: dgmtool report timings|tables IN OUT [--plans P,Q] [--no-diagrams]\n";

// Opened as File > Open opens it, without its lock.
bool openDocument(const QString& in, QString& error) {
  samplenet::ClearDocument();
  InstallDiagramDrawing();
  if (FileNameType(in, true) != DgmFile) {
    error = QStringLiteral("Not a diagram file: \"%1\"").arg(in);
    return false;
  }
  ToolPrepareAsProgram();
  if (!ReadUnknownFile(in, true, false)) {
    error = GetGlobalPlainErrorMsg();
    return false;
  }
  // The name File > Open gives the document: headers and footers show it.
  DocumentContext::instance().DocumentFileName = QFileInfo(in).absoluteFilePath();
  return true;
}

}  // namespace

int DgmtoolPrint(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) return usage(kPrintUsage);
  PrintJobChoice choice;
  bool header = false, scales = false, landscape = false;
  for (int i = 4; i < args.size(); ++i) {
    const QString& a = args[i];
    bool ok = true;
    if (a == QLatin1String("--collate"))
      choice.Collate = true;
    else if (a == QLatin1String("--header"))
      header = true;
    else if (a == QLatin1String("--scales"))
      scales = true;
    else if (a == QLatin1String("--landscape"))
      landscape = true;
    else if (i + 1 >= args.size())
      return usage(kPrintUsage);
    else if (a == QLatin1String("--from")) {
      choice.Range = PrintRangeKind::PageRange;
      choice.FromPage = args[++i].toInt(&ok);
    } else if (a == QLatin1String("--to")) {
      choice.Range = PrintRangeKind::PageRange;
      choice.ToPage = args[++i].toInt(&ok);
    } else if (a == QLatin1String("--copies"))
      choice.Copies = args[++i].toInt(&ok);
    else
      return usage(kPrintUsage);
    if (!ok) return usage(kPrintUsage);
  }
  if (choice.Copies < 1) return refused(QStringLiteral("The number of copies must be at least 1."));
  QString error;
  if (!openDocument(args[2], error)) return refused(error);
  if (landscape) Preferences().LayoutParams.Orientation = 1;
  if (!PresetChosenDiagrams(nullptr)) return refused(QStringLiteral("The document has no diagram to print."));
  DiagramPrintJob job;
  std::vector<PrintDiagramEntry> entries;
  CollectPrintDiagrams(job.Routes, entries);
  const int maxPage = PrintMaximumPage(entries);
  if (choice.Range == PrintRangeKind::PageRange &&
      (choice.FromPage < 1 || choice.ToPage < choice.FromPage || choice.ToPage > maxPage))
    return refused(
        QStringLiteral("Pages %1 to %2 are not within 1 to %3.").arg(choice.FromPage).arg(choice.ToPage).arg(maxPage));
  job.Sheets = PlanPrintSheets(entries, choice);
  job.ShowHeader = header;
  job.ShowHorizontalScale = job.ShowVerticalScale = scales;
  job.Landscape = Preferences().LayoutParams.Orientation == 1;
  job.DocumentFileName = DocumentContext::instance().DocumentFileName;
  job.When = QDateTime::currentDateTime();
  const int printed = PrintDiagramsToPdf(args[3], job, &error);
  if (printed < 0) return refused(error);
  std::printf("sheets=%d\n", printed);
  return 0;
}

int DgmtoolReport(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) return usage(kReportUsage);
  const QString kind = args[2];
  if (kind != QLatin1String("timings") && kind != QLatin1String("tables")) return usage(kReportUsage);
  std::vector<int> plans;
  bool includeDiagrams = true;
  for (int i = 5; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--no-diagrams")) {
      includeDiagrams = false;
    } else if (args[i] == QLatin1String("--plans") && i + 1 < args.size()) {
      for (const QString& p : args[++i].split(QLatin1Char(','))) {
        bool ok = false;
        const int plan = p.toInt(&ok);
        if (!ok) return usage(kReportUsage);
        plans.push_back(plan - 1);
      }
    } else {
      return usage(kReportUsage);
    }
  }
  QString error;
  if (!openDocument(args[3], error)) return refused(error);
  DocumentContext& doc = DocumentContext::instance();
  for (int p : plans)
    if (p < 0 || p >= doc.timingPlanCount()) return refused(QStringLiteral("No timing plan %1").arg(p + 1));
  if (plans.empty()) plans.push_back(doc.currentTimingPlanIndex());
  TReport report;
  if (kind == QLatin1String("timings")) {
    if (!PresetChosenDiagrams(nullptr)) return refused(QStringLiteral("The document has no diagram to report."));
    BuildTimingsReport(report);
  } else {
    BuildTimingPlanTablesReport(report, plans, includeDiagrams);
  }
  if (!ExportReport(report, args[4], &error)) return refused(error);
  if (args[4].endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) std::printf("pages=%d\n", report.PageCount());
  return 0;
}
