#include "platform/MessageSink.h"

#include <QMutex>
#include <QMutexLocker>
#include <atomic>

namespace {

int modalResultOf(TMsgDlgBtn b) {
  switch (b) {
    case mbYes:
      return mrYes;
    case mbNo:
      return mrNo;
    case mbOK:
      return mrOk;
    case mbCancel:
      return mrCancel;
    case mbAbort:
      return mrAbort;
    case mbRetry:
      return mrRetry;
    case mbIgnore:
      return mrIgnore;
    case mbAll:
      return mrAll;
    case mbNoToAll:
      return mrNoToAll;
    case mbYesToAll:
      return mrYesToAll;
    case mbHelp:
      return mrHelp;
    case mbClose:
      return mrClose;
  }
  return mrNone;
}

// Used while no interactive sink is installed (tests, start-up, programs
// without a window): a question gets its default answer, a notice is dropped.
class DefaultMessageSink : public MessageSink {
 public:
  int ask(const MessageRequest& request) override {
    if (request.defaultButton >= mbYes && request.defaultButton <= mbClose &&
        (request.buttons & btn(static_cast<TMsgDlgBtn>(request.defaultButton))))
      return modalResultOf(static_cast<TMsgDlgBtn>(request.defaultButton));
    // Help never answers a question: it only opens a topic.
    for (int b = mbYes; b <= mbClose; ++b)
      if (b != mbHelp && (request.buttons & btn(static_cast<TMsgDlgBtn>(b))))
        return modalResultOf(static_cast<TMsgDlgBtn>(b));
    return mrOk;
  }
  void notify(const MessageRequest&) override {}
};

DefaultMessageSink& defaultSink() {
  static DefaultMessageSink sink;
  return sink;
}

// Notices may arrive from worker threads (the diagnostic log), so the
// installed pointer is atomic and the recorder's lists are guarded.
std::atomic<MessageSink*> installed{nullptr};
QMutex recorderMutex;

QMutex titleMutex;
QString& titleStorage() {
  static QString title = QStringLiteral("Corvanta");
  return title;
}

}  // namespace

MessageSink& messageSink() {
  MessageSink* s = installed.load();
  return s ? *s : defaultSink();
}

void setMessageSink(MessageSink* sink) { installed.store(sink); }

int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
  MessageRequest r;
  r.text = text;
  r.type = type;
  r.buttons = buttons;
  r.helpContext = helpContext;
  return messageSink().ask(r);
}

int RecordingMessageSink::ask(const MessageRequest& request) {
  QMutexLocker lock(&recorderMutex);
  asked.push_back(request);
  if (answers.empty()) return fallback;
  int a = answers.front();
  answers.pop_front();
  return a;
}

void RecordingMessageSink::notify(const MessageRequest& request) {
  QMutexLocker lock(&recorderMutex);
  notified.push_back(request);
}

ScopedMessageSink::ScopedMessageSink(MessageSink* sink) : previous_(installed.exchange(sink)) {}

ScopedMessageSink::~ScopedMessageSink() { installed.store(previous_); }

QString applicationTitle() {
  QMutexLocker lock(&titleMutex);
  return titleStorage();
}

void setApplicationTitle(const QString& title) {
  QMutexLocker lock(&titleMutex);
  titleStorage() = title;
}
