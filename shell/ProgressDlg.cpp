/*
 * Shows a progress bar with a Cancel button for printing, report building and receiver downloads.
 * Each box makes itself the current one when constructed and hands back to its predecessor when
 * destroyed, so code deep in the drawing can advance it without being passed a pointer. Cancel
 * only records the wish and emits a signal; the running work has to stop itself, and the box stays
 * open until its owner removes it. Downloads share a single box, created on the first progress
 * report.
 */
#include "shell/ProgressDlg.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "gps/GPSReceiver.h"
#include "shell/MainWindow.h"

namespace {
TProgressDlg* currentProgressDlg = nullptr;
}  // namespace

TProgressDlg* TProgressDlg::Current() { return currentProgressDlg; }

TProgressDlg::TProgressDlg(QWidget* owner, bool Printing, bool PrintReports)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      printing_(Printing),
      printReports_(PrintReports) {
  setObjectName(QStringLiteral("ProgressDlg"));
  setWindowTitle(printReports_ ? QStringLiteral("Preparing Arterial Diagram Report")
                               : QStringLiteral("Printing Arterial Diagram(s)"));
  // A print job works on the document while the box lets the event loop
  // run between sheets: nothing else in the program may be used meanwhile.
  // A receiver's download changes no document, and its box leaves the
  // program usable.
  setWindowModality(Printing || PrintReports ? Qt::ApplicationModal : Qt::NonModal);
  auto* layout = new QVBoxLayout(this);
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setRange(0, 100);
  ProgressBar->setValue(0);
  ProgressBar->setMinimumWidth(280);
  layout->addWidget(ProgressBar);
  auto* row = new QHBoxLayout;
  row->addStretch();
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  row->addWidget(CancelBtn);
  row->addStretch();
  layout->addLayout(row);
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  // Comes after the layout is filled, so that the size hint covers the bar and the button.
  setFixedSize(sizeHint());
  previous_ = currentProgressDlg;
  currentProgressDlg = this;
}

// Only the current box hands back to its predecessor. Override cursors stack, so one is removed
// only if ShowNow added it.
TProgressDlg::~TProgressDlg() {
  if (currentProgressDlg == this) currentProgressDlg = previous_;
  if (cursorSet_) QApplication::restoreOverrideCursor();
}

void TProgressDlg::ShowNow() {
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  // The flag keeps a second call from stacking another cursor that the destructor would not
  // remove.
  if (!cursorSet_) QApplication::setOverrideCursor(Qt::WaitCursor);
  cursorSet_ = true;
  // Paints at once, since the work that follows may not return to the event loop.
  repaint();
}

// At least 1, because a QProgressBar whose range is 0 to 0 shows a busy indicator instead of
// progress.
void TProgressDlg::SetMaximum(int maximum) { ProgressBar->setMaximum(std::max(1, maximum)); }
void TProgressDlg::SetPosition(int position) { ProgressBar->setValue(std::clamp(position, 0, ProgressBar->maximum())); }
void TProgressDlg::Advance() { SetPosition(ProgressBar->value() + 1); }

// Escape arrives here and counts as Cancel; the base class is not called, so the box does not
// close.
void TProgressDlg::reject() { CancelBtnClick(); }

void TProgressDlg::CancelBtnClick() {
  cancelled_ = true;
  CancelBtn->setEnabled(false);
  emit CancelClicked();
}

namespace {
// The QPointer turns null by itself when the box is closed or its owner deletes it, and the next
// report then creates a new one.
QPointer<TProgressDlg>& receiverDownloadBox() {
  static QPointer<TProgressDlg> box;
  return box;
}
}  // namespace

void ShowReceiverDownloadProgress(TGPSReceiver& Receiver) {
  QPointer<TProgressDlg>& box = receiverDownloadBox();
  if (!box) {
    // Over a modal dialog that started the download, the box belongs to it:
    // a box of the main window would be blocked, its Cancel unreachable.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = MainWindowWidget();
    if (!owner) return;
    box = new TProgressDlg(owner, false, false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    TGPSReceiver* receiver = &Receiver;
    // The box is the connection's context, so the link ends with it; the receiver must outlive the
    // box.
    QObject::connect(box, &TProgressDlg::CancelClicked, box, [receiver] { receiver->EndDownload(); });
    box->ShowNow();
  }
  box->setWindowTitle(Receiver.StatusString());
  int expected = 0, received = 0;
  if (Receiver.DownloadRecordCounts(expected, received)) {
    // The maximum goes first because SetPosition clamps to it: 150 of 200 would stop at 100 under
    // the initial range.
    box->SetMaximum(expected);
    box->SetPosition(received);
  }
}

void EndReceiverDownloadProgress() {
  if (QPointer<TProgressDlg>& box = receiverDownloadBox()) {
    // Deleted directly rather than closed, so the box and its wait cursor are gone on return;
    // without a box nothing happens.
    delete box.data();
    box = nullptr;
  }
}
