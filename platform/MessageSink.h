#pragma once
// Questions and notices raised inside logic go through an injectable sink, so
// that logic links without widgets and tests can answer questions.
#include <QString>
#include <cstdint>
#include <deque>
#include <vector>

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};

// Set of TMsgDlgBtn, one bit each.
using TMsgDlgButtons = uint32_t;
constexpr TMsgDlgButtons btn(TMsgDlgBtn b) { return 1u << b; }
constexpr TMsgDlgButtons mbYesNo = btn(mbYes) | btn(mbNo);
constexpr TMsgDlgButtons mbYesNoCancel = btn(mbYes) | btn(mbNo) | btn(mbCancel);
constexpr TMsgDlgButtons mbOKCancel = btn(mbOK) | btn(mbCancel);

// Modal results, numbered as the dialogs return them.
enum TModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrClose = 8,
  mrHelp = 9,
  mrAll = 12,
  mrNoToAll = 13,
  mrYesToAll = 14
};

struct MessageRequest {
  QString title;  // empty: the application title
  QString text;
  QString detail;  // optional long text (scrollable)
  TMsgDlgType type = mtInformation;
  TMsgDlgButtons buttons = btn(mbOK);
  int helpContext = 0;
  int defaultButton = -1;  // a TMsgDlgBtn, or -1 for the dialog's choice
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // Modal question; returns a TModalResult.
  virtual int ask(const MessageRequest& request) = 0;
  // A notice that only informs: shown without blocking the caller.
  virtual void notify(const MessageRequest& request) = 0;
};

// The sink in use (the Qt one once installed by the program, else one that
// answers every question with its default and drops notices).
MessageSink& messageSink();
// Installs a sink (not owned); nullptr restores the default.
void setMessageSink(MessageSink* sink);

// Delphi-style shortcut: MessageDlg(text, type, buttons, helpContext).
int MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);

// Records every request; answers questions from a queue (then with `fallback`).
class RecordingMessageSink : public MessageSink {
 public:
  std::vector<MessageRequest> asked;
  std::vector<MessageRequest> notified;
  std::deque<int> answers;
  int fallback = mrOk;

  int ask(const MessageRequest& request) override;
  void notify(const MessageRequest& request) override;
};

// Installs a recorder for the lifetime of the object (tests).
class ScopedMessageSink {
 public:
  explicit ScopedMessageSink(MessageSink* sink);
  ~ScopedMessageSink();
  ScopedMessageSink(const ScopedMessageSink&) = delete;
  ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

 private:
  MessageSink* previous_;
};

// Title of message dialogs when the request has none.
QString applicationTitle();
void setApplicationTitle(const QString& title);
