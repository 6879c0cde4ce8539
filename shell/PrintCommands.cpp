/*
 * Takes print and report commands from the main form to the printer, a PDF file or the report
 * preview. FilePrintClick picks the path by the active view: a plot prints itself, the network
 * view is recorded and played back onto one page, and otherwise the chosen diagrams go through
 * DoPrintDiagram. The paths that use the print dialog here share the one printer of AppPrinter, so
 * page settings carry over from one print to the next. Accepting a print or setup dialog sets
 * appPrinterChosen, after which TShellDiagramPrinter gives the diagram drawing the real page size.
 */
#include "shell/PrintCommands.h"

#include <QApplication>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "analysis/windows/ReportPrinting.h"
#include "analysis/windows/TripLogPlotForm.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramPrinting.h"
#include "diagram/GreenBandDrawing.h"
#include "diagram/PlatoonFlowDrawing.h"
#include "diagram/ReportDocument.h"
#include "diagram/Scales.h"
#include "diagram/TimingsReport.h"
#include "diagram/windows/ChooseDgmDlg.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "network/windows/NetworkView.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MainWindow.h"
#include "shell/ProgressDlg.h"
#include "shell/ReportPreviewForm.h"
#include "shell/TimingsTableIntersectsForm.h"

namespace {

// Set when a print or page setup dialog is accepted, even if no print follows, and cleared only by
// ResetAppPrinter.
bool appPrinterChosen = false;

// The file's name as the file system spells it: on Linux another case names
// another file.
QString printJobTitle() {
  return QApplication::applicationName() + QStringLiteral(" - ") +
         QFileInfo(DocumentContext::instance().DocumentFileName).fileName();
}

// Orientation 1 is landscape; every other stored value gives portrait.
void printOrientationFromPreferences(QPrinter& printer) {
  printer.setPageOrientation(Preferences().LayoutParams.Orientation == 1 ? QPageLayout::Landscape
                                                                         : QPageLayout::Portrait);
}

}  // namespace

// Created at the first call, because a QPrinter needs the QApplication to exist, and never
// deleted, so its destructor cannot run after the application is gone.
QPrinter& AppPrinter() {
  static QPrinter* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

bool AppPrinterChosen() { return appPrinterChosen; }

// Takes the default page from a fresh printer and clears what an earlier dialog may have left on
// the shared one: output file, copies and page range.
void ResetAppPrinter() {
  appPrinterChosen = false;
  QPrinter fresh(QPrinter::HighResolution);
  AppPrinter().setPageLayout(fresh.pageLayout());
  AppPrinter().setOutputFileName(QString());
  AppPrinter().setCopyCount(1);
  AppPrinter().setPrintRange(QPrinter::AllPages);
}

bool RunPrintDialog(QWidget* parent, QPrinter& printer, int minPage, int maxPage, bool offerSelection) {
  QPrintDialog dialog(&printer, parent);
  dialog.setProperty("HelpContext", kPrintHelpContext);  // for F1
  dialog.setMinMax(minPage, maxPage);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, offerSelection);
  dialog.setOption(QAbstractPrintDialog::PrintCollateCopies);
  dialog.setOption(QAbstractPrintDialog::PrintToFile);
  const bool accepted = ExecDialog(dialog) == QDialog::Accepted;
  // The page counts as chosen from here on, even when a copy count below one makes the function
  // return false.
  if (accepted) appPrinterChosen = true;
  return accepted && printer.copyCount() >= 1;
}

// The flags are preset before the chooser opens, and a lone diagram skips it. Accepting the
// chooser is not enough: with every diagram unticked the answer is still false.
bool ChooseDgmsForReport(TDiagramRoute* SelectedArtFrame, bool ForPrinting) {
  if (!PresetChosenDiagrams(SelectedArtFrame)) return false;
  if (Diagrams().Count() == 1) return true;
  TChooseDgmDlg dialog(MainWindowWidget(), ForPrinting ? kPrintHelpContext : kReportHelpContext);
  const int result = ExecDialog(dialog);
  if (result != QDialog::Accepted) return false;
  return AnyDiagramChosen();
}

bool DoPrintDiagram() {
  QPrinter& printer = AppPrinter();
  printOrientationFromPreferences(printer);
  DiagramPrintJob job;
  std::vector<PrintDiagramEntry> entries;
  CollectPrintDiagrams(job.Routes, entries);
  if (entries.empty()) return false;
  const int maxPage = PrintMaximumPage(entries);
  // The shared printer still holds the range of the previous print, so it is put back to all pages
  // before the dialog shows it.
  printer.setPrintRange(QPrinter::AllPages);
  // Proposes the pages from the first entry's current one to the end. CurrentPage 2 with maxPage 6
  // gives 3 to 6; CurrentPage 6 would give 7, which the minimum holds at 6 so that the range never
  // starts past its end.
  printer.setFromTo(std::min(entries.front().CurrentPage + 1, maxPage), maxPage);
  if (!RunPrintDialog(MainWindowWidget(), printer, 1, maxPage)) return false;

  PrintJobChoice choice;
  // A selection and the current page are treated alike; for all pages the choice keeps its default
  // range.
  switch (printer.printRange()) {
    case QPrinter::Selection:
    case QPrinter::CurrentPage:
      choice.Range = PrintRangeKind::Selection;
      break;
    case QPrinter::PageRange:
      choice.Range = PrintRangeKind::PageRange;
      choice.FromPage = printer.fromPage();
      choice.ToPage = printer.toPage();
      break;
    default:
      break;
  }
  // Read after the dialog, since that is where the user may pick a file instead of a device.
  const bool toFile = !printer.outputFileName().isEmpty();
  choice.Copies = printer.copyCount();
  choice.Collate = printer.collateCopies();
  // A file has no device that could repeat pages, so the sheet plan is told that the printer makes
  // no copies.
  choice.PrinterMakesCopies = !toFile && printer.supportsMultipleCopies();
  printer.setDocName(printJobTitle());

  const LayoutParamRecord& layout = Preferences().LayoutParams;
  job.Sheets = PlanPrintSheets(entries, choice);
  job.Selection = choice.Range == PrintRangeKind::Selection;
  job.ShowHeader = layout.ShowFileName != 0;
  job.ShowHorizontalScale = layout.flag(LayoutParamRecord::ShowHorizontalScale);
  job.ShowVerticalScale = layout.flag(LayoutParamRecord::ShowVerticalScale);
  job.Landscape = layout.Orientation == 1;
  job.DocumentFileName = DocumentContext::instance().DocumentFileName;
  job.When = QDateTime::currentDateTime();

  TDocumentJobScope working;
  TProgressDlg box(MainWindowWidget(), true, false);
  box.SetMaximum(PrintProgressMaximum(entries, choice));
  // Cancel aborts a real printer at once. With a file there is no device job to abort, and the
  // cancel is seen when SheetDone next returns false.
  if (!toFile) QObject::connect(&box, &TProgressDlg::CancelClicked, &box, [&printer] { printer.abort(); });
  box.ShowNow();
  // Links the job to the box: each finished sheet advances it, and the return value says whether
  // to go on. The job only borrows this local object.
  struct BoxProgress : IPrintSheetProgress {
    explicit BoxProgress(TProgressDlg& box) : box_(box) {}
    bool SheetDone() override {
      box_.Advance();
      // Cancel can be clicked between sheets.
      QApplication::processEvents();
      return !box_.Cancelled();
    }
    TProgressDlg& box_;
  } progress(box);
  job.Progress = &progress;
  if (toFile) {
    QString error;
    const int written =
        PrintDiagramsToPdf(printer.outputFileName(), job, &error, nullptr, printer.pageLayout().pageSize());
    // A negative result marks failure, with the reason in error; zero sheets is not reported here.
    if (written < 0) MessageDlg(error, mtError, btn(mbOK));
  } else if (PrintDiagramSheets(printer, job) == 0 && !box.Cancelled()) {
    MessageDlg(QStringLiteral("The printer \"%1\" could not start the job.").arg(printer.printerName()), mtError,
               btn(mbOK));
  }
  // SetPosition clamps to the maximum, so this last step cannot overrun a bar that is already
  // full.
  box.Advance();
  return true;
}

namespace {

// What the network view shows, on one page per copy, scaled to the page and
// drawn as vectors: the painting is recorded (at the screen's density, for
// which it is laid out) over the part of the surface in sight and played
// onto the printer, so neither the zoom nor the printer's density makes a
// picture of pixels.
void printNetworkView(TNetworkView& view) {
  if (Diagrams().IsEmpty()) return;
  const TNtwrkRect& extent = view.Geometry().Extent;
  if (!(extent.Width() > 0)) return;
  QWidget* surface = view.PaintBox();
  // The viewport placed at the scroll position and clipped to the surface. With a surface 2000
  // wide, a viewport 800 wide and a scroll of 1500, only the 500 from 1500 on remain. Without a
  // parent widget the surface's own size is used.
  const QRect visible =
      QRect(view.ScrollPosition(), surface->parentWidget() ? surface->parentWidget()->size() : surface->size())
          .intersected(surface->rect());
  if (visible.isEmpty()) return;
  QPrinter& printer = AppPrinter();
  // A network at least as tall as it is wide starts in portrait. This is set before the dialog, so
  // the dialog opens with it.
  printer.setPageOrientation(extent.MaxY - extent.MinY >= extent.Width() ? QPageLayout::Portrait
                                                                         : QPageLayout::Landscape);
  if (!RunPrintDialog(&view, printer, 1, 1)) return;
  printer.setDocName(printJobTitle());
  TReportDrawing drawing(surface->size(), std::max(1, surface->logicalDpiX()));
  {
    // The inner block ends the recorder before the drawing is played back; a QPainter must have
    // finished with its device by then.
    QPainter recorder(&drawing);
    view.PaintSurface(recorder, visible);
  }
  QString error;
  const bool printed = PrintOrWriteFile(
      printer,
      [&](QPagedPaintDevice& device) {
        QPainter painter;
        if (!painter.begin(&device)) return;
        const QRect page(QPoint(0, 0), QSize(device.width(), device.height()));
        // Fits the visible part to the page without distortion: 800 x 600 on a page of 4800 x 6600
        // device pixels becomes 4800 x 3600, placed at the top left.
        const QSize fitted = visible.size().scaled(page.size(), Qt::KeepAspectRatio);
        for (int copy = 0; copy < std::max(1, printer.copyCount()); ++copy) {
          if (printer.printerState() == QPrinter::Aborted) break;
          // The painter's begin has already opened the first page, so a new page here for copy 0
          // would leave a blank sheet in front.
          if (copy > 0) device.newPage();
          drawing.PaintInto(painter, QRectF(QPointF(0, 0), QSizeF(fitted)), QRectF(visible));
        }
        painter.end();
      },
      &error);
  if (!printed) MessageDlg(error, mtError, btn(mbOK));
}

}  // namespace

bool CanPrint(TCorvantaMainForm&) { return !InSubstantialDiagram(); }

// With no active view both casts give null, and the command falls through to printing diagrams.
void FilePrintClick(TCorvantaMainForm& Form) {
  IActiveView* active = Form.Views.GetActiveTopControl();
  if (auto* plot = dynamic_cast<TPlotForm*>(active)) {
    plot->PrintPlot();
    return;
  }
  if (auto* network = dynamic_cast<TNetworkView*>(active)) {
    printNetworkView(*network);
    return;
  }
  if (ChooseDgmsForReport(Form.Views.GetFocusDiagram(true), true)) DoPrintDiagram();
}

void FilePrintSetupClick(TCorvantaMainForm& Form) {
  QPrinter& printer = AppPrinter();
  QPageSetupDialog dialog(&printer, &Form);
  dialog.setProperty("HelpContext", kPrintHelpContext);  // for F1
  if (ExecDialog(dialog) == QDialog::Accepted) appPrinterChosen = true;
}

void ViewReportClick(TCorvantaMainForm& Form) {
  if (!ChooseDgmsForReport(Form.Views.GetFocusDiagram(true), false)) return;
  // The report is built inside the block and previewed after it, so the progress box and its wait
  // cursor are gone before the preview opens. While it exists the box is TProgressDlg::Current,
  // which AdvanceProgress moves on.
  TReport report;
  {
    TProgressDlg box(&Form, false, true);
    box.ShowNow();
    BuildTimingsReport(report);
  }
  PreviewReport(std::move(report));
}

void ViewTimingPlanTableReportClick(TCorvantaMainForm& Form) { ShowTimingsTableIntersectsForm(&Form); }

// Returns false and leaves both sizes untouched until a printer page has been chosen. The size is
// the full sheet including margins, turned by the orientation: landscape Letter gives 11 by 8.5.
bool TShellDiagramPrinter::PageSize(double& widthInches, double& heightInches) {
  if (!appPrinterChosen) return false;
  const QSizeF page = AppPrinter().pageLayout().fullRect(QPageLayout::Inch).size();
  widthInches = page.width();
  heightInches = page.height();
  return true;
}

// Does nothing when no progress box exists, so drawing outside a print or report can call it too.
void TShellDiagramPrinter::AdvanceProgress() {
  if (TProgressDlg* box = TProgressDlg::Current()) box->Advance();
}

// The services object is static, so the pointer handed over stays valid after this returns, and a
// repeated call installs the same object.
void InstallPrinting() {
  static TShellDiagramPrinter printer;
  SetDiagramPrinterServices(&printer);
}
