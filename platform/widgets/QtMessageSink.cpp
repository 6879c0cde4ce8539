#include "platform/widgets/QtMessageSink.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include "platform/Help.h"
#include "platform/widgets/DialogOwner.h"

namespace {

struct ButtonMap {
  TMsgDlgBtn button;
  QMessageBox::StandardButton standard;
  int result;
};

constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbClose, QMessageBox::Close, mrClose},
    {mbHelp, QMessageBox::Help, mrHelp},
};

QMessageBox::Icon iconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning:
      return QMessageBox::Warning;
    case mtError:
      return QMessageBox::Critical;
    case mtInformation:
      return QMessageBox::Information;
    case mtConfirmation:
      return QMessageBox::Question;
    case mtCustom:
      return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

bool onGuiThread() { return QThread::currentThread() == qApp->thread(); }

// Fills a box from a request; returns the button that stands for mbAll, if any.
QPushButton* setUp(QMessageBox& box, const MessageRequest& r) {
  box.setWindowTitle(r.title.isEmpty() ? applicationTitle() : r.title);
  box.setIcon(iconOf(r.type));
  box.setTextFormat(Qt::PlainText);
  // F1 opens the page the Help button opens (the program's F1 looks for
  // this property on the focused control and its parents).
  if (r.helpContext > 0) box.setProperty("HelpContext", r.helpContext);

  QString text = r.text;
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QString detail = r.detail;
  detail.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  const QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.size() > QtMessageSink::kMaxShownLines) {
    // A plain box grows past the screen with a long batch; the detail scrolls.
    detail = detail.isEmpty() ? text : text + QLatin1Char('\n') + detail;
    text = lines.mid(0, QtMessageSink::kMaxShownLines).join(QLatin1Char('\n')) + QStringLiteral("\n...");
  }
  box.setText(text);
  if (!detail.isEmpty()) box.setDetailedText(detail);

  QPushButton* all = nullptr;
  for (const ButtonMap& m : kButtons)
    if (r.buttons & btn(m.button)) box.addButton(m.standard);
  if (r.buttons & btn(mbAll)) all = box.addButton(QObject::tr("&All"), QMessageBox::AcceptRole);
  if (r.buttons == 0) box.addButton(QMessageBox::Ok);

  if (r.defaultButton == mbAll && all) {
    box.setDefaultButton(all);
  } else {
    for (const ButtonMap& m : kButtons)
      if (m.button == r.defaultButton && (r.buttons & btn(m.button))) box.setDefaultButton(m.standard);
  }
  return all;
}

int askOnGuiThread(const MessageRequest& r) {
  // On the heap: a window that goes while the question waits takes the box
  // with it, and the question counts as cancelled.
  QPointer<QMessageBox> box = new QMessageBox(ActiveDialogOwner());
  QPushButton* all = setUp(*box, r);
  QAbstractButton* help = box->button(QMessageBox::Help);
  struct Release {
    QPointer<QMessageBox>& box;
    ~Release() { delete box.data(); }
  } release{box};
  for (;;) {
    box->exec();
    if (!box) return mrCancel;
    QAbstractButton* clicked = box->clickedButton();
    // Help opens the topic and leaves the question open.
    if (help && clicked == help) {
      ShowHelpContext(r.helpContext);
      continue;
    }
    if (!clicked) return mrCancel;
    if (clicked == all) return mrAll;
    const QMessageBox::StandardButton sb = box->standardButton(clicked);
    for (const ButtonMap& m : kButtons)
      if (m.standard == sb) return m.result;
    return mrCancel;
  }
}

void notifyOnGuiThread(const MessageRequest& r) {
  // No parent: a notice must outlive whatever window was active when it came.
  auto* box = new QMessageBox();
  setUp(*box, r);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Behind an open modal dialog a notice could be neither read nor closed
  // until the dialog closes: it comes over the dialog instead, still without
  // blocking the caller.
  box->setWindowModality(QApplication::activeModalWidget() ? Qt::ApplicationModal : Qt::NonModal);
  if (QAbstractButton* help = box->button(QMessageBox::Help)) {
    const int context = r.helpContext;
    QObject::connect(box, &QMessageBox::buttonClicked, box, [help, context](QAbstractButton* clicked) {
      if (clicked == help) ShowHelpContext(context);
    });
  }
  box->show();
}

}  // namespace

int QtMessageSink::ask(const MessageRequest& request) {
  if (!qApp) return mrCancel;
  if (onGuiThread()) return askOnGuiThread(request);
  int result = mrCancel;
  QMetaObject::invokeMethod(
      qApp, [&] { result = askOnGuiThread(request); }, Qt::BlockingQueuedConnection);
  return result;
}

void QtMessageSink::notify(const MessageRequest& request) {
  if (!qApp) return;
  if (onGuiThread()) {
    notifyOnGuiThread(request);
    return;
  }
  QMetaObject::invokeMethod(
      qApp, [request] { notifyOnGuiThread(request); }, Qt::QueuedConnection);
}
