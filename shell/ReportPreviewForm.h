#pragma once
// The report preview: the pages of a report as they print, with Print and
// Export. It is not modal and frees itself when closed.
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <memory>

#include "diagram/ReportDocument.h"

class QPrintPreviewWidget;
class TProgressDlg;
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

// A report's printing, preview or PDF export in progress: once it has taken
// ReportProgressDelayMs, the progress box shows (over the other windows,
// which wait) and its Cancel stops the work at the next page.
class TReportPrintBox : public ReportPrintProgress {
 public:
  explicit TReportPrintBox(QWidget* owner);
  ~TReportPrintBox() override;

 protected:
  bool OnStep(int done, int total) override;

 private:
  QWidget* owner_;
  QElapsedTimer clock_;
  // A child of the owner: gone with it should the owner go first.
  QPointer<TProgressDlg> box_;
};
// How long a report's printing runs before its progress box shows (1 s;
// tests shorten it).
extern int ReportProgressDelayMs;
