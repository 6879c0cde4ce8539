#pragma once
// Drives the program's own Save file dialog as a user would: waits for the
// folder to show, picks a file type, types a name over the one proposed and
// presses Save. A question that follows (the dialog's "already exists") is
// answered No and kept, and the dialog then cancelled.
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <memory>

struct SaveFileDialogDriver {
  QString filter;  // the type to pick
  QString name;    // what the user types
  // Seen:
  bool answered = false;
  QString asked;  // a question that followed, or why the dialog could not be driven

  // Runs while the returned timer lives.
  std::unique_ptr<QTimer> start() {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, ticks = 0]() mutable {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        asked = box->text();
        box->reject();
        return;
      }
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      if (!dialog || !dialog->isVisible()) return;
      if (!asked.isEmpty()) {
        dialog->reject();
        return;
      }
      if (answered || ++ticks < 20) return;
      answered = true;
      dialog->selectNameFilter(filter);
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      auto* files = dialog->findChild<QAbstractItemView*>(QStringLiteral("listView"));
      if (!edit || !buttons || !buttons->button(QDialogButtonBox::Save) || !files ||
          dialog->selectedNameFilter() != filter) {
        asked = QStringLiteral("the dialog has no such type, or no file name, list or Save button");
        dialog->reject();
        return;
      }
      files->clearSelection();
      edit->setText(name);
      // Pressed once this tick has returned, as the user's click.
      QMetaObject::invokeMethod(buttons->button(QDialogButtonBox::Save), &QPushButton::click, Qt::QueuedConnection);
    });
    timer->start();
    return timer;
  }
};
