#pragma once
// The small progress box of printing (modal) and of GPS downloads: a bar
// and a Cancel button, centred on the screen, without title-bar buttons.
// One box is open at a time; Current() names it. Cancel stops a print job at
// its next sheet, or ends the receiver's download.
#include <QDialog>

class QProgressBar;
class TGPSReceiver;
class QPushButton;

class TProgressDlg : public QDialog {
  Q_OBJECT
 public:
  TProgressDlg(QWidget* owner, bool Printing, bool PrintReports);
  ~TProgressDlg() override;

  // The open box; nullptr when none.
  static TProgressDlg* Current();

  // Shows the box and paints it at once.
  void ShowNow();
  void SetMaximum(int maximum);
  void SetPosition(int position);
  // One step more, never past the maximum.
  void Advance();
  bool Cancelled() const { return cancelled_; }
  bool Printing() const { return printing_; }

  QProgressBar* ProgressBar = nullptr;
  QPushButton* CancelBtn = nullptr;

 signals:
  // Cancel was clicked, after the box marked itself cancelled: what stops
  // the work besides the mark connects here.
  void CancelClicked();

 protected:
  void reject() override;

 private:
  void CancelBtnClick();
  bool printing_ = false;
  bool printReports_ = false;
  bool cancelled_ = false;
  bool cursorSet_ = false;
  TProgressDlg* previous_ = nullptr;
};

// The progress of a receiver's download: the box is shown at the first record
// (captioned with the receiver's status text), its bar follows the announced
// and received record counts, and Cancel ends the download. Ending the
// download frees the box.
void ShowReceiverDownloadProgress(TGPSReceiver& Receiver);
void EndReceiverDownloadProgress();
