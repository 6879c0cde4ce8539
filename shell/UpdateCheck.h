#pragma once
// The look for a newer version on the update server: routinely (when the
// splash closes and after a document is read or saved) and on demand from
// the "Check for Available Updates" dialog. The request runs asynchronously
// on the main thread, so the state, the options and the settings are only
// ever touched there.
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

#include "shell/VersionCheck.h"

class QGroupBox;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QSpinBox;

enum class UpdateCheckState { Idle = 0, Connecting = 1, Finished = 2 };

class TUpdateChecker : public QObject {
  Q_OBJECT
 public:
  static TUpdateChecker& instance();

  UpdateCheckState State() const { return state_; }
  // Starts a look at address; false (and nothing sent) while another look
  // runs. With reportIfUpToDate the user is also told when nothing is newer.
  bool Start(const QUrl& address, bool reportIfUpToDate);
  // The status text of the current state ("" when idle).
  QString StatusMessage() const;
  // Whether the last finished look read a usable version list.
  bool LastLookSucceeded() const { return succeeded_; }

  // Time allowed without progress before the request is given up (ms).
  static void SetTransferTimeout(int msecs);
  // The running version; "" puts back the build's version.
  static void SetRunningVersion(const QString& version);

 signals:
  void StateChanged();
  void LookFinished(bool successful);

 private:
  explicit TUpdateChecker(QObject* parent = nullptr);
  void setState(UpdateCheckState state);
  void finish(QNetworkReply* reply);
  void offerUpdate(const VersionList& list, const QString& current, int minorIndex);

  QNetworkAccessManager* network_ = nullptr;
  UpdateCheckState state_ = UpdateCheckState::Idle;
  QUrl address_;
  bool reportIfUpToDate_ = false;
  bool succeeded_ = false;
  bool tooLarge_ = false;
};

// Starts a look when one is due (or always under "-DEBUG1"), provided an
// update server is set.
void DoRoutineUpdateCheck();

class TVersionCheckForm : public QDialog {
  Q_OBJECT
 public:
  explicit TVersionCheckForm(QWidget* parent = nullptr);
  ~TVersionCheckForm() override;
  void UpdateLastChecked();
  void accept() override;

  QGroupBox* AutoCheckGroup = nullptr;
  QSpinBox* VersionCheckFreq = nullptr;
  QLabel* LastCheckedLabel = nullptr;
  QPushButton* CheckNowButton = nullptr;
  QPushButton* OKButton = nullptr;
  QLabel* StatusPanel = nullptr;

 private:
  void showStatus();
  void CheckNowButtonClick();
};

// The open dialog, or none.
extern QPointer<TVersionCheckForm> VersionCheckForm;

// "Check for Updates...": opens the dialog modally unless it is open.
void ShowVersionCheckForm(QWidget* parent);
