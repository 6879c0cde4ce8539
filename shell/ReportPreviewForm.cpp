#include "shell/ReportPreviewForm.h"

#include <QPagedPaintDevice>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "analysis/windows/ReportPrinting.h"
#include "documents/FileDispatch.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"
#include "shell/DocumentCommands.h"
#include "shell/MainWindow.h"
#include "shell/PrintCommands.h"

TReportPreviewForm::TReportPreviewForm(QWidget* parent, TReport report) : QDialog(parent), report_(std::move(report)) {
  setObjectName(QStringLiteral("ReportPreviewForm"));
  setWindowTitle(report_.Name);
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Preview = new QPrintPreviewWidget(this);
  Preview->setObjectName(QStringLiteral("Preview"));
  connect(Preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) { report_.Print(*printer); });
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
  if (!RunPrintDialog(this, printer, 1, report_.PageCount())) return;
  QString error;
  if (!PrintOrWriteFile(
          printer, [&](QPagedPaintDevice& device) { report_.Print(device); }, &error))
    MessageDlg(error, mtError, btn(mbOK));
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
  if (!ExportReport(report_, name, &error)) MessageDlg(error, mtError, btn(mbOK));
}

TReportPreviewForm* PreviewReport(TReport report) {
  auto* form = new TReportPreviewForm(MainWindowWidget(), std::move(report));
  form->show();
  form->raise();
  return form;
}
