#include "shell/OptimizerProgress.h"

#include <QApplication>
#include <QDockWidget>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>

namespace {

constexpr qint64 kSliceMs = 30;

TOptimizerProgress*& currentProgress() {
  static TOptimizerProgress* current = nullptr;
  return current;
}

}  // namespace

TOptimizerProgress::TOptimizerProgress(QWidget* window, const QString& label) : window_(window) {
  previous_ = currentProgress();
  currentProgress() = this;
  if (window) {
    // Updates off for the window and its floating docks (other windows are not
    // reached through their parent); the progress dialog is a window of its own.
    std::vector<QWidget*> windows{window};
    for (QDockWidget* dock : window->findChildren<QDockWidget*>())
      if (dock->isWindow()) windows.push_back(dock);
    for (QWidget* w : windows)
      if (w->updatesEnabled()) {
        w->setUpdatesEnabled(false);
        frozen_.emplace_back(w);
      }
  }
  dialog_ = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 100, window);
  dialog_->setObjectName(QStringLiteral("OptimizerProgress"));
  dialog_->setWindowTitle(QStringLiteral("Optimizing"));
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  dialog_->setMinimumDuration(0);
  dialog_->setValue(0);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

TOptimizerProgress::~TOptimizerProgress() {
  QGuiApplication::restoreOverrideCursor();
  delete dialog_;
  currentProgress() = previous_;
  for (const QPointer<QWidget>& w : frozen_)
    if (w) {
      w->setUpdatesEnabled(true);
      w->update();
      for (QWidget* child : w->findChildren<QWidget*>()) child->update();
    }
}

bool TOptimizerProgress::Step(int done, int total) {
  if (cancelled_) return false;
  // The window answers a few dozen times a second; more would slow the run.
  if (sliceClock_.isValid() && sliceClock_.elapsed() < kSliceMs) return true;
  sliceClock_.start();
  if (total > 0) {
    dialog_->setMaximum(total);
    dialog_->setValue(std::min(done, total));
  }
  QApplication::processEvents();
  if (dialog_->wasCanceled()) cancelled_ = true;
  return !cancelled_;
}

TOptimizerProgress* TOptimizerProgress::Current() { return currentProgress(); }
