#pragma once
// The report preview: the pages of a report as they print, with Print and
// Export. It is not modal and frees itself when closed.
#include <QDialog>
#include <functional>

#include "diagram/ReportDocument.h"

class QPrintPreviewWidget;
class QPushButton;

class TReportPreviewForm : public QDialog {
 public:
  TReportPreviewForm(QWidget* parent, TReport report);

  const TReport& Report() const { return report_; }
  // Prints through the program's printer after its print dialog.
  void PrintBtnClick();
  // Asks for a file name and type and writes the report; a type that cannot
  // be written says so.
  void ExportBtnClick();

  QPrintPreviewWidget* Preview = nullptr;
  QPushButton* PrintBtn = nullptr;
  QPushButton* ExportBtn = nullptr;
  QPushButton* CloseBtn = nullptr;

 private:
  TReport report_;
};

// Shows a report in a new preview window.
TReportPreviewForm* PreviewReport(TReport report);
