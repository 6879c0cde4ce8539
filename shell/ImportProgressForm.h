#pragma once
// The small window an import of KML or GPX text shows while it reads: a
// fixed line and the progress line below it, painted at once on each change
// (the import runs on the main thread and does not return to the event loop
// until it ends).
#include <QDialog>

#include "triplog/TripLogXmlImport.h"

class QLabel;
class QWidget;

class TImportProgressForm : public QDialog {
 public:
  explicit TImportProgressForm(QWidget* owner);
  void SetProgressText(const QString& text);
  QLabel* ProgressLabel = nullptr;
};

// The import's progress as the program shows it: the window is owned by the
// main window for the length of one import.
class TShellImportProgress : public ITripLogImportProgress {
 public:
  void Open() override;
  void Show(const QString& text) override;
  void Close() override;
};

// Installs the import's progress window.
void InstallImportProgressWindow();
