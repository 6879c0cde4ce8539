/*
 * Looks up the newest program version on the update server and offers the downloads page when it
 * is newer than the running one. DoRoutineUpdateCheck and the dialog's button both go through the
 * one TUpdateChecker: Start sends the request, and finish checks the answer, stores the date and
 * asks the user. Its state runs from Idle through Connecting and Finished back to Idle, and Start
 * refuses unless it is Idle. State changes are signalled, which keeps the dialog current. The
 * options and UpdateCheckRetryDelay are shared by both ways in.
 */
#include "shell/UpdateCheck.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSpinBox>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "appbase/DebugLog.h"
#include "platform/MessageSink.h"
#include "shell/AboutBox.h"
#include "shell/CorvantaMainForm.h"
#include "shell/VoDataModule.h"
#include "shell/WebPages.h"

// Points to the dialog while it is open; a QPointer turns null by itself when the form is
// destroyed.
QPointer<TVersionCheckForm> VersionCheckForm;

namespace {

// The version list is a few lines; anything much larger is not one.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

// In milliseconds. Start reads it for each request, so a change counts from the next look.
int& transferTimeout() {
  static int msecs = 15000;
  return msecs;
}

// Empty means no override; finish then compares against GetAppVersionStr.
QString& runningVersionOverride() {
  static QString version;
  return version;
}

void traceUpdateCheck(const char* text) {
  if (LoggingStartup) LogDebugStreamMsg(QString::fromLatin1(text));
}

// The address with path appended to the server's own path.
QUrl pageOf(const QUrl& address, const QString& page) {
  QUrl url = address;
  QString path = url.path();
  while (path.endsWith(u'/')) path.chop(1);
  url.setPath(path + page);
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

}  // namespace

TUpdateChecker& TUpdateChecker::instance() {
  // Never deleted, so references and connections to it hold until the program ends.
  static TUpdateChecker* checker = new TUpdateChecker();
  return *checker;
}

TUpdateChecker::TUpdateChecker(QObject* parent) : QObject(parent) {}

void TUpdateChecker::SetTransferTimeout(int msecs) { transferTimeout() = msecs; }

void TUpdateChecker::SetRunningVersion(const QString& version) { runningVersionOverride() = version; }

// Idle gives an empty text, which setState and showStatus take as a sign to leave the shown text
// alone. The Finished text is put together from its start, "S" or "Uns", and the common rest.
QString TUpdateChecker::StatusMessage() const {
  switch (state_) {
    case UpdateCheckState::Connecting:
      return QStringLiteral("Connecting to %1 to check for updates....").arg(address_.host());
    case UpdateCheckState::Finished:
      return (succeeded_ ? QStringLiteral("S") : QStringLiteral("Uns")) +
             QStringLiteral("uccessfully finished checking for updates.");
    case UpdateCheckState::Idle:
      break;
  }
  return {};
}

void TUpdateChecker::setState(UpdateCheckState state) {
  // Assigned before StatusMessage is called, which reads it. address_ and succeeded_ must be up to
  // date by then too.
  state_ = state;
  const QString message = StatusMessage();
  // Without a main form only the signal goes out. On the return to Idle the message is empty, so
  // the status bar keeps the outcome.
  if (!message.isEmpty() && CorvantaMainForm && CorvantaMainForm->StatusPanels[0])
    CorvantaMainForm->StatusPanels[0]->setText(
        message + QStringLiteral("  See \"Check for Updates\" in the Help menu for further options."));
  emit StateChanged();
}

bool TUpdateChecker::Start(const QUrl& address, bool reportIfUpToDate) {
  // A look under way is not disturbed; the caller learns from false that its own was not started.
  if (state_ != UpdateCheckState::Idle) return false;
  // Set before Connecting is announced, as the status text names the host. A tooLarge_ left over
  // from the last look would make finish refuse the new answer.
  address_ = address;
  reportIfUpToDate_ = reportIfUpToDate;
  succeeded_ = false;
  tooLarge_ = false;
  setState(UpdateCheckState::Connecting);
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(pageOf(address, QStringLiteral("/version.txt")));
  request.setTransferTimeout(transferTimeout());
  traceUpdateCheck("Requesting Version info.");
  QNetworkReply* reply = network_->get(request);
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    // Nothing is read before finish, so bytesAvailable is the total received so far. The flag is
    // set before abort because abort itself emits finished, and finish has to see it.
    if (reply->bytesAvailable() > kMaxAnswerBytes) {
      tooLarge_ = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    // Deleted later and not at once: the reply is still emitting this signal, and finish still
    // reads from it.
    reply->deleteLater();
    finish(reply);
  });
  return true;
}

void TUpdateChecker::finish(QNetworkReply* reply) {
  // Nothing in the answer is used before all of it has been checked.
  QString refused;
  VersionList list;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Tested first, since an aborted reply also reports an error, which would hide the size as the
  // cause.
  if (tooLarge_)
    refused = QStringLiteral("the answer is too large");
  else if (reply->error() != QNetworkReply::NoError)
    refused = reply->errorString();
  else if (status != 200)
    refused = QStringLiteral("the server answered with status %1").arg(status);
  else {
    const QByteArray body = reply->readAll();
    // The decoder object is used for its hasError, which is meaningful only after the decoding;
    // fromUtf8 would replace bad bytes without a word.
    QStringDecoder decode(QStringDecoder::Utf8);
    const QString text = decode(body);
    if (decode.hasError() || body.size() > kMaxAnswerBytes)
      refused = QStringLiteral("the answer is not text");
    else {
      list = ParseVersionList(text);
      refused = CheckVersionList(list);
    }
  }
  if (!refused.isEmpty()) {
    if (LoggingStartup) LogDebugStreamMsg(QStringLiteral("Version info refused: %1.").arg(refused));
    // The empty list carries the refusal on: succeeded_ becomes false below, and nothing is
    // compared or offered.
    list = {};
  } else {
    traceUpdateCheck("Got Version info.");
  }

  const QString current = runningVersionOverride().isEmpty() ? GetAppVersionStr() : runningVersionOverride();
  // Also the guarantee that Versions[0] exists where it is used below.
  succeeded_ = !list.Versions.isEmpty();
  if (succeeded_) {
    // Only a usable answer moves the date and resets the delay; after a failure both keep their
    // values.
    VersionCheckOpts().LastChecked = Now();
    UpdateCheckRetryDelay = 0;
    traceUpdateCheck("Calling SaveVersionCheckOptions.");
    SaveVersionCheckOptions();
  }
  // Comes after the date is stored, because the dialog refreshes its date label on this signal,
  // and before the message boxes, so the outcome can be shown behind them.
  setState(UpdateCheckState::Finished);

  if (succeeded_) {
    int position = 0;
    if (CompareVersionStr(list.Versions[0], current, position) <= 0) {
      // A routine look stays quiet here, while one started from the dialog gets an answer.
      if (reportIfUpToDate_)
        MessageDlg(QStringLiteral("Your current version of Corvanta (%1) is up to date.").arg(current), mtInformation,
                   btn(mbOK));
    } else {
      // A newer release in the current line (differing from the third
      // component on) is offered beside the newest one.
      int minorIndex = -1;
      // Stops at the first hit or at the running version itself. With 8.1.2 running and 9.0, 8.2,
      // 8.1.5, 8.1.2 listed, 8.2 differs at the second component and is passed over, and 8.1.5
      // differs at the third, so minorIndex becomes 2.
      for (int i = 1; i < list.Versions.size() && minorIndex <= 0; ++i) {
        const int c = CompareVersionStr(list.Versions[i], current, position);
        if (c == 0) break;
        if (c > 0 && position > 2) minorIndex = i;
      }
      offerUpdate(list, current, minorIndex);
    }
  }
  // Idle comes only after the offer is answered, so no second look can change address_ while
  // offerUpdate uses it. LookFinished follows it, so a listener may call Start again at once.
  setState(UpdateCheckState::Idle);
  emit LookFinished(succeeded_);
}

// Needs a version and a message at index 0, and at minorIndex when that is above 0; otherwise no
// minor update is mentioned. Empty messages add nothing to the text.
void TUpdateChecker::offerUpdate(const VersionList& list, const QString& current, int minorIndex) {
  QString extra;
  if (!list.Messages[0].isEmpty()) extra += u'\n' + list.Messages[0];
  if (minorIndex > 0) {
    extra += QStringLiteral("\n\nThere is also a free, minor update available to %1 in the Archives section.")
                 .arg(list.Versions[minorIndex]);
    if (!list.Messages[minorIndex].isEmpty()) extra += u'\n' + list.Messages[minorIndex];
    extra += u'\n';
  }
  MessageRequest request;
  request.title = QStringLiteral("Update Available");
  request.type = mtConfirmation;
  request.buttons = mbYesNo;
  // The four values go in with one arg call, so a percent sequence inside a server message is not
  // taken for a placeholder.
  request.text = QStringLiteral(
                     "Your current version of Corvanta is %1.\nVersion %2 is now available.\n%3\nWould you like to "
                     "browse the downloads page of %4 to get the update?")
                     .arg(current, list.Versions[0], extra, address_.host());
  if (messageSink().ask(request) == mrYes) OpenWebPage(pageOf(address_, QStringLiteral("/downloads.htm")));
}

void DoRoutineUpdateCheck() {
  traceUpdateCheck("Calling LoadVersionCheckOptions.");
  // Loaded first, because the options decide below whether a look is due.
  LoadVersionCheckOptions();
  traceUpdateCheck("Checking Version.");
  // Forces a look even when none is due, though not without a valid address.
  const bool debug = VoDataModule && VoDataModule->DebugStartUpHang;
  const QUrl address = UpdateServerAddress();
  // Without an update server nothing is looked up; the dialog tells how to set one.
  if (address.isValid() && (debug || IsRoutineCheckDue(VersionCheckOpts(), Now(), UpdateCheckRetryDelay))) {
    // Raised before the outcome is known: starting from 0, failures in a row leave it at one step,
    // two steps, three steps, until finish sets it back to 0 on success.
    UpdateCheckRetryDelay += kUpdateCheckRetryStep;
    traceUpdateCheck("Creating version checking request.");
    TUpdateChecker::instance().Start(address, false);
  }
  traceUpdateCheck("Finished Checking Version.");
}

TVersionCheckForm::TVersionCheckForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("VersionCheckForm"));
  setWindowTitle(QStringLiteral("Check for Available Updates"));
  auto* layout = new QVBoxLayout(this);
  auto* invite = new QLabel(
      QStringLiteral("You can check the update server for newer versions of Corvanta, now or at regular intervals."),
      this);
  invite->setWordWrap(true);
  layout->addWidget(invite);

  AutoCheckGroup = new QGroupBox(QStringLiteral("&Automatically alert me when an update is available"), this);
  AutoCheckGroup->setObjectName(QStringLiteral("AutoCheckGroup"));
  // Unticking a checkable group box disables the spin box inside it, yet accept still saves its
  // number.
  AutoCheckGroup->setCheckable(true);
  auto* row = new QHBoxLayout(AutoCheckGroup);
  auto* every = new QLabel(QStringLiteral("&Check every "), AutoCheckGroup);
  VersionCheckFreq = new QSpinBox(AutoCheckGroup);
  VersionCheckFreq->setObjectName(QStringLiteral("VersionCheckFreq"));
  // Set before the stored value is loaded, so the spin box pulls a number outside the range to the
  // nearest limit.
  VersionCheckFreq->setRange(kMinCheckFrequencyDays, kMaxCheckFrequencyDays);
  // Makes the label's shortcut move the focus to the spin box.
  every->setBuddy(VersionCheckFreq);
  row->addWidget(every);
  row->addWidget(VersionCheckFreq);
  row->addWidget(new QLabel(QStringLiteral("days"), AutoCheckGroup));
  row->addStretch();
  layout->addWidget(AutoCheckGroup);

  LastCheckedLabel = new QLabel(this);
  LastCheckedLabel->setObjectName(QStringLiteral("LastCheckedLabel"));
  layout->addWidget(LastCheckedLabel);

  auto* buttons = new QHBoxLayout;
  CheckNowButton = new QPushButton(QStringLiteral("Check &Now"), this);
  CheckNowButton->setObjectName(QStringLiteral("CheckNowButton"));
  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  buttons->addStretch();
  buttons->addWidget(CheckNowButton);
  buttons->addWidget(OKButton);
  layout->addLayout(buttons);

  StatusPanel = new QLabel(this);
  StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
  StatusPanel->setWordWrap(true);
  StatusPanel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  StatusPanel->setFrameShape(QFrame::StyledPanel);
  layout->addWidget(StatusPanel);

  connect(CheckNowButton, &QPushButton::clicked, this, &TVersionCheckForm::CheckNowButtonClick);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  // Qt drops this connection when the form is destroyed, so the dialog can be closed during a look
  // while the checker carries on.
  connect(&TUpdateChecker::instance(), &TUpdateChecker::StateChanged, this, &TVersionCheckForm::showStatus);

  LoadVersionCheckOptions();
  AutoCheckGroup->setChecked(VersionCheckOpts().AutoCheck);
  VersionCheckFreq->setValue(VersionCheckOpts().FrequencyDays);
  // Picks up a look that was started before the dialog opened and gives the button its first
  // state.
  showStatus();
}

TVersionCheckForm::~TVersionCheckForm() = default;

void TVersionCheckForm::showStatus() {
  const QString hint = UpdateServerHint();
  const TUpdateChecker& checker = TUpdateChecker::instance();
  // Finished is not enough to enable the button: Start returns false until the checker is Idle
  // again.
  CheckNowButton->setEnabled(hint.isEmpty() && checker.State() == UpdateCheckState::Idle);
  const QString message = checker.StatusMessage();
  // A hint goes before the status. With neither, the panel keeps its text, so the outcome stays
  // readable after the return to Idle.
  if (!hint.isEmpty())
    StatusPanel->setText(hint);
  else if (!message.isEmpty())
    StatusPanel->setText(message);
  UpdateLastChecked();
}

void TVersionCheckForm::UpdateLastChecked() {
  const TDateTime last = VersionCheckOpts().LastChecked;
  // Zero or less stands for no successful look yet; other values are shown in the system's own
  // date and time format.
  LastCheckedLabel->setText(QStringLiteral("Last checked: ") +
                            (last <= 0 ? QStringLiteral("Never.")
                                       : FormatDateTime(QStringLiteral("dddd ddddd tt"), last,
                                                        FormatSettings::fromLocale(QLocale::system()))));
}

void TVersionCheckForm::CheckNowButtonClick() {
  const QUrl address = UpdateServerAddress();
  // Nothing is sent without a valid address; showStatus brings the hint and the button up to date
  // instead.
  if (!address.isValid()) return showStatus();
  // Looks started by hand count towards the same delay as routine ones.
  UpdateCheckRetryDelay += kUpdateCheckRetryStep;
  TUpdateChecker::instance().Start(address, true);
}

// Changes are stored only on this path; cancelling the dialog leaves the options as they were.
// LastChecked is not touched here.
void TVersionCheckForm::accept() {
  VersionCheckOpts().AutoCheck = AutoCheckGroup->isChecked();
  VersionCheckOpts().FrequencyDays = VersionCheckFreq->value();
  SaveVersionCheckOptions();
  QDialog::accept();
}

void ShowVersionCheckForm(QWidget* parent) {
  // A call while the dialog is open returns at once. The form lives on the stack, so the pointer
  // is null again once this function has ended.
  if (VersionCheckForm) return;
  TVersionCheckForm form(parent);
  VersionCheckForm = &form;
  form.exec();
}
