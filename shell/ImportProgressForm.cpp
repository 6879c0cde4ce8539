/*
 * Shows one small progress window while an import keeps the main thread busy. The installed static
 * object receives the importer's Open, Show and Close calls and turns them into creating,
 * repainting and deleting the window that importProgress points to.
 */
#include "shell/ImportProgressForm.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "shell/CorvantaMainForm.h"
#include "triplog/TripLogXmlImport.h"

TImportProgressForm::TImportProgressForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ImportProgressForm"));
  setWindowTitle(QStringLiteral("Importing Trip Log"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Importing Trip Log.  Please wait..."), this));
  ProgressLabel = new QLabel(this);
  ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
  ProgressLabel->setMinimumWidth(260);
  layout->addWidget(ProgressLabel);
}

void TImportProgressForm::SetProgressText(const QString& text) {
  ProgressLabel->setText(text);
  // Painted now, without a pause: the import holds the event loop.
  if (isVisible()) repaint();
}

namespace {
// Becomes null by itself when the window is deleted, even by its owner, so Close then deletes
// nothing and the next Open makes a new window.
QPointer<TImportProgressForm> importProgress;
}

void TShellImportProgress::Open() {
  // Without a main window none is opened, and Show and Close then do nothing.
  if (!CorvantaMainForm || importProgress) return;
  importProgress = new TImportProgressForm(CorvantaMainForm);
  importProgress->show();
  importProgress->repaint();
}

void TShellImportProgress::Show(const QString& text) {
  if (importProgress) importProgress->SetProgressText(text);
}

void TShellImportProgress::Close() { delete importProgress.data(); }

void InstallImportProgressWindow() {
  static TShellImportProgress progress;
  SetTripLogImportProgress(&progress);
}
