#pragma once
// File > Print and Printer Setup, the Timings & Coordination Report and the
// Timing Plan Tables: choosing the diagrams, the print dialog, the print job
// with its progress box, the report previews, and printing the network view.
#include <QString>
#include <functional>

#include "diagram/Scales.h"

class QPrinter;
class QWidget;
class TCorvantaMainForm;
class TDiagramRoute;

inline constexpr int kPrintHelpContext = 80;
inline constexpr int kReportHelpContext = 78;
inline constexpr int kPrinterSetupHelpContext = 87;

// The program's printer: Printer Setup chooses its page, every print uses it.
QPrinter& AppPrinter();
// Whether Printer Setup or a print has chosen a printer page yet.
bool AppPrinterChosen();
// Back to no printer chosen, with the printer's default page (tests).
void ResetAppPrinter();

// The print dialog with the page numbers min..max (ExecDialog); false when
// cancelled or no copies are asked for. Selection is offered only to a print
// that has one.
bool RunPrintDialog(QWidget* parent, QPrinter& printer, int minPage, int maxPage, bool offerSelection = true);

// Presets the chosen flags (the named diagram, or all), shows the chooser
// unless the document has one diagram, and answers whether at least one
// diagram is chosen. False for a document with nothing to print.
bool ChooseDgmsForReport(TDiagramRoute* SelectedArtFrame, bool ForPrinting);
// Prints the chosen diagrams after the print dialog; false when a dialog was
// cancelled.
bool DoPrintDiagram();

void FilePrintClick(TCorvantaMainForm& Form);
void FilePrintSetupClick(TCorvantaMainForm& Form);
void ViewReportClick(TCorvantaMainForm& Form);
void ViewTimingPlanTableReportClick(TCorvantaMainForm& Form);
bool CanPrint(TCorvantaMainForm& Form);

// The printer page size and the drawing's progress steps.
// The printer's page and the progress dialog, as the drawing meets them.
class TShellDiagramPrinter : public IDiagramPrinterServices {
 public:
  bool PageSize(double& widthInches, double& heightInches) override;
  void AdvanceProgress() override;
};
void InstallPrinting();
