#pragma once
// The interactive sink: questions are modal message boxes, notices are
// non-modal boxes that never block the caller. Callable from any thread;
// the boxes always live on the GUI thread.
#include "platform/MessageSink.h"

class QtMessageSink : public MessageSink {
 public:
  int ask(const MessageRequest& request) override;
  void notify(const MessageRequest& request) override;

  // Texts with more lines than this show their first lines and put the whole
  // text into the box's scrollable detail.
  static constexpr int kMaxShownLines = 40;
};
