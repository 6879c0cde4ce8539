#pragma once
// The optimizer's progress while it runs from a command: a modal progress
// dialog whose Cancel stops the run, with the event loop kept turning between
// slices of work. While it is up the main window and its floating windows do
// not paint, so the user never watches the document being changed; when it
// closes they are drawn once, as the run left them.
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <vector>

#include "model/DocumentContext.h"

class QProgressDialog;
class QWidget;

class TOptimizerProgress {
 public:
  TOptimizerProgress(QWidget* window, const QString& label);
  ~TOptimizerProgress();
  TOptimizerProgress(const TOptimizerProgress&) = delete;
  TOptimizerProgress& operator=(const TOptimizerProgress&) = delete;

  // Shows done of total and lets the window respond; false once cancelled.
  bool Step(int done, int total);
  bool Cancelled() const { return cancelled_; }

  // The progress of the run under way; nullptr when none.
  static TOptimizerProgress* Current();

 private:
  // The run works on the document while its box lets the event loop run.
  TDocumentJobScope working_;
  QPointer<QWidget> window_;
  std::vector<QPointer<QWidget>> frozen_;
  QProgressDialog* dialog_ = nullptr;
  TOptimizerProgress* previous_ = nullptr;
  bool cancelled_ = false;
  QElapsedTimer sliceClock_;
};
