#include "shell/ReportPreviewForm.h"

#include <QApplication>
#include <algorithm>
#include <QPagedPaintDevice>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "analysis/windows/ReportPrinting.h"
#include "documents/FileDispatch.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"
#include "shell/DocumentCommands.h"
#include "shell/MainWindow.h"
#include "shell/PrintCommands.h"
#include "shell/ProgressDlg.h"

TReportPreviewForm::TReportPreviewForm(QWidget* parent, TReport report) : QDialog(parent), report_(std::move(report)) {
  setObjectName(QStringLiteral("ReportPreviewForm"));
  setWindowTitle(report_.Name);
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Preview = new QPrintPreviewWidget(this);
  Preview->setObjectName(QStringLiteral("Preview"));
  connect(Preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
    TReportPrintBox box(this);
    report_.Print(*printer);
    // A preview stopped half-way would offer pages it does not hold: it goes.
    if (box.Cancelled()) QTimer::singleShot(0, this, &QWidget::close);
  });
  layout->addWidget(Preview, 1);
  using R = TDialogButtonRole;
  layout->addLayout(DialogButtonRow(
      this, {{QStringLiteral("&Print..."), R::Leading, &PrintBtn, "PrintBtn", [this] { PrintBtnClick(); }},
             {QStringLiteral("&Export..."), R::Leading, &ExportBtn, "ExportBtn", [this] { ExportBtnClick(); }},
             {QStringLiteral("&Close"), R::Reject, &CloseBtn, "CloseBtn"}}));
  resize(800, 900);
}

void TReportPreviewForm::PrintBtnClick() {
  QPrinter& printer = AppPrinter();
  int pages = 0;
  {
    TReportPrintBox box(this);
    pages = report_.PageCount();
    if (box.Cancelled()) return;
  }
  // Each print starts on all pages: a range or selection left by another
  // print is not this one's.
  printer.setPrintRange(QPrinter::AllPages);
  printer.setFromTo(pages > 0 ? 1 : 0, std::max(pages, 0));
  if (!RunPrintDialog(this, printer, 1, pages, false)) return;
  int from = 0, to = 0;
  if (printer.printRange() == QPrinter::PageRange) {
    from = printer.fromPage();
    to = printer.toPage();
  }
  QString error;
  TReportPrintBox box(this);
  const bool printed = PrintOrWriteFile(
      printer,
      [&](QPagedPaintDevice& device) { report_.Print(device, from, to); },
      &error, &box);
  if (!printed && !box.Cancelled()) MessageDlg(error, mtError, btn(mbOK));
}

void TReportPreviewForm::ExportBtnClick() {
  // The program's file dialog: a name typed without extension gets the
  // chosen type's, so the type chosen is the type written.
  FileDialogRequest request;
  request.Save = true;
  request.Title = QStringLiteral("Export Report");
  for (const ReportExportType& t : ReportExportTypes()) request.Filters << QString::fromLatin1(t.Filter);
  request.DefaultSuffix = FilterExtension(request.Filters.value(0));
  if (!FileChooser().Run(request)) return;
  const QString name = request.FileName;
  if (name.isEmpty()) return;
  QString error;
  TReportPrintBox box(this);
  if (!ExportReport(report_, name, &error) && !box.Cancelled()) MessageDlg(error, mtError, btn(mbOK));
}

TReportPreviewForm* PreviewReport(TReport report) {
  auto* form = new TReportPreviewForm(MainWindowWidget(), std::move(report));
  form->show();
  form->raise();
  return form;
}

int ReportProgressDelayMs = 1000;

TReportPrintBox::TReportPrintBox(QWidget* owner) : owner_(owner) { clock_.start(); }

TReportPrintBox::~TReportPrintBox() { delete box_.data(); }

bool TReportPrintBox::OnStep(int done, int total) {
  if (!box_ && clock_.elapsed() >= ReportProgressDelayMs) {
    box_ = new TProgressDlg(owner_, false, true);
    // The windows behind wait: none of them may close the report or its
    // preview while it prints.
    box_->setWindowModality(Qt::ApplicationModal);
    box_->SetMaximum(total);
    box_->ShowNow();
  }
  // Before the delay there is no box; after it, a box gone with its owner stops the work.
  if (!box_) return clock_.elapsed() < ReportProgressDelayMs;
  box_->SetPosition(done);
  // Cancel can be clicked between pages.
  QApplication::processEvents();
  return box_ && !box_->Cancelled();
}
