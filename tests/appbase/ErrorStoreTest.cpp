/*
 * Checks the program-wide error store, which merges successive messages into one text, code, help
 * context, type and location until a single dialog shows them. A table of call sequences covers
 * the merging, with Call and apply choosing between the text and exception overloads of
 * SetGlobalErrorMsg. The remaining tests follow ShowGlobalErrorMessage: it asks through the
 * message sink, empties the store, and does nothing while the display flag is off. As the store is
 * global, the fixture resets it around each test, and a recording sink keeps the dialogs for
 * inspection.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "platform/Exceptions.h"
#include "platform/MessageSink.h"

namespace {

// One call into the store: a text message, or an exception with an optional
// help context of its own (-1: a plain std::exception).
struct Call {
  const char* msg;
  const char* location;
  int32_t code;
  // The help context passed as an argument, as opposed to `ownHelp`, which travels inside the
  // exception.
  int32_t help;
  TMsgDlgType type;
  bool exception = false;
  int ownHelp = -1;
};

Call text(const char* msg, const char* location, int32_t code, int32_t help, TMsgDlgType type) {
  return {msg, location, code, help, type};
}
// The empty location and mtError only fill the fields: apply passes neither for an exception, and
// the table expects the store to arrive at these values by itself.
Call exc(const char* msg, int ownHelp, int32_t code, int32_t help) {
  return {msg, "", code, help, mtError, true, ownHelp};
}

// ownHelp picks the exception class: -1 throws away the notion of an own context with a
// std::runtime_error, while 0 still builds an ECorvantaError, one that carries no context.
void apply(const Call& c) {
  if (!c.exception) {
    SetGlobalErrorMsg(QString::fromUtf8(c.msg), QString::fromUtf8(c.location), c.code, c.help, c.type);
  } else if (c.ownHelp < 0) {
    SetGlobalErrorMsg(std::runtime_error(c.msg), c.code, c.help);
  } else {
    SetGlobalErrorMsg(ECorvantaError(QString::fromUtf8(c.msg), c.ownHelp), c.code, c.help);
  }
}

class ErrorStore : public ::testing::Test {
 protected:
  // The reset also turns the display flag off, which ClearGlobalErrors does not do. Tests that
  // expect a dialog therefore switch it on themselves.
  void SetUp() override { ResetGlobalErrorStore(); }
  void TearDown() override { ResetGlobalErrorStore(); }
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};

}  // namespace

// Each non-empty message adds one line ending in \r\n. A specific code replaces the stored one,
// while 0 and 999999 leave a specific code alone: 10004 followed by 999999 stays 10004, but 0 into
// an empty store reads 999999. A help context other than 0 replaces the earlier one and 0 keeps
// it. Type and location come from the last call, even one with an empty message.
TEST_F(ErrorStore, MergeRules) {
  // The calls are made in order on a cleared store; the fields after them are the state expected
  // once the last one is done.
  struct Case {
    const char* name;
    std::vector<Call> calls;
    const char* plain;
    int32_t code;
    int32_t help;
    TMsgDlgType type;
    const char* location;
  } cases[] = {
      {"specific code replaces specific code, lines kept in order",
       {text("Not a diagram.", "ReadUnknownFile", 10003, 0, mtError),
        text("File not found.", "ImportNewUTDFFile", 10010, 0, mtError)},
       "Not a diagram.\r\nFile not found.\r\n",
       10010,
       0,
       mtError,
       "ImportNewUTDFFile"},
      {"999999 does not replace a specific code",
       {text("Old version.", "a", 10004, 0, mtError), text("Other.", "b", 999999, 0, mtError)},
       "Old version.\r\nOther.\r\n",
       10004,
       0,
       mtError,
       "b"},
      {"0 does not replace a specific code",
       {text("Old version.", "a", 10004, 0, mtError), text("Other.", "b", 0, 0, mtError)},
       "Old version.\r\nOther.\r\n",
       10004,
       0,
       mtError,
       "b"},
      {"first call with 0 yields 999999", {text("x", "", 0, 0, mtWarning)}, "x\r\n", 999999, 0, mtWarning, ""},
      {"999999 from a first 0 is replaced by a specific code",
       {text("x", "", 0, 0, mtError), text("y", "ReadUnknownFile", 10002, 0, mtError)},
       "x\r\ny\r\n",
       10002,
       0,
       mtError,
       "ReadUnknownFile"},
      {"a later 0 keeps the help context",
       {text("a", "", 15011, 147, mtError), text("b", "", 0, 0, mtError)},
       "a\r\nb\r\n",
       15011,
       147,
       mtError,
       ""},
      {"a later help context replaces an earlier one",
       {text("a", "", 1, 147, mtError), text("b", "", 0, 83, mtError)},
       "a\r\nb\r\n",
       1,
       83,
       mtError,
       ""},
      {"negative warning codes count as specific",
       {text("a", "", 0, 0, mtWarning), text("b", "CheckAllClearanceTimes", -21020, 0, mtWarning)},
       "a\r\nb\r\n",
       -21020,
       0,
       mtWarning,
       "CheckAllClearanceTimes"},
      {"empty message adds no line but changes the rest",
       {text("a", "first", 10003, 0, mtError), text("", "second", 10010, 147, mtInformation)},
       "a\r\n",
       10010,
       147,
       mtInformation,
       "second"},
      {"empty message alone", {text("", "loc", 0, 0, mtError)}, "", 999999, 0, mtError, "loc"},
      {"last type wins even over earlier errors",
       {text("a", "", 1, 0, mtError), text("b", "", 0, 0, mtError), text("c", "", 0, 0, mtWarning)},
       "a\r\nb\r\nc\r\n",
       1,
       0,
       mtWarning,
       ""},
      {"exception with own help context keeps it",
       {exc("broken", 83, 10002, 147)},
       "broken\r\n",
       10002,
       83,
       mtError,
       ""},
      {"exception without own help context takes the argument",
       {exc("broken", 0, 10002, 147)},
       "broken\r\n",
       10002,
       147,
       mtError,
       ""},
      {"plain exception takes the argument", {exc("broken", -1, 10001, 147)}, "broken\r\n", 10001, 147, mtError, ""},
      {"exception argument overrides an earlier help context",
       {text("a", "loc", 10003, 83, mtWarning), exc("b", -1, 0, 147)},
       "a\r\nb\r\n",
       10003,
       147,
       mtError,
       ""},
      {"exception without any help context keeps an earlier one",
       {text("a", "", 10003, 83, mtWarning), exc("b", -1, 0, 0)},
       "a\r\nb\r\n",
       10003,
       83,
       mtError,
       ""},
      {"non-ASCII text survives",
       {exc("Straße – “Ausfahrt”", -1, 0, 0)},
       "Straße – “Ausfahrt”\r\n",
       999999,
       0,
       mtError,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing leaves the type of the previous case in place. That does no harm here, since every
    // case makes at least one call and each call sets the type.
    ClearGlobalErrors();
    for (const Call& call : c.calls) apply(call);
    EXPECT_EQ(GetGlobalPlainErrorMsg().toStdString(), std::string(c.plain));
    EXPECT_EQ(GetGlobalErrorCode(), c.code);
    EXPECT_EQ(GetGlobalHelpContext(), c.help);
    EXPECT_EQ(GetGlobalMsgType(), c.type);
    EXPECT_EQ(GetGlobalErrorLocation().toStdString(), std::string(c.location));
    // The buttons are worked out from the expected help context instead of being listed: Help is
    // offered exactly when the context is not 0.
    const TMsgDlgButtons expectedButtons = c.help != 0 ? (btn(mbOK) | btn(mbHelp)) : btn(mbOK);
    EXPECT_EQ(GetGlobalMsgDlgButtons(), expectedButtons);
  }
}

TEST_F(ErrorStore, ClearKeepsTypeAndDisplayFlag) {
  SetDisplayErrorMsgDlg(true);
  SetGlobalErrorMsg(QStringLiteral("x"), QStringLiteral("loc"), 10003, 147, mtError);
  ClearGlobalErrors();
  EXPECT_EQ(GetGlobalPlainErrorMsg(), QString());
  // A cleared store reads 0, whereas a message recorded without a code reads 999999, so the two
  // states can be told apart.
  EXPECT_EQ(GetGlobalErrorCode(), 0);
  EXPECT_EQ(GetGlobalHelpContext(), 0);
  EXPECT_EQ(GetGlobalErrorLocation(), QString());
  EXPECT_EQ(GetGlobalMsgDlgButtons(), btn(mbOK));
  EXPECT_EQ(GetGlobalMsgType(), mtError);
  EXPECT_TRUE(GetDisplayErrorMsgDlg());
}

// Two messages end in one dialog: both lines of text, the later type mtWarning, and a Help button
// because the second call brought context 147.
TEST_F(ErrorStore, ShowsOneDialogThenEmpties) {
  setApplicationTitle(QStringLiteral("Corvanta"));
  SetDisplayErrorMsgDlg(true);
  SetGlobalErrorMsg(QStringLiteral("Not a diagram."), QStringLiteral("ReadUnknownFile"), 10003, 0, mtError);
  SetGlobalErrorMsg(QStringLiteral("File not found."), QString(), 10010, 147, mtWarning);
  ShowGlobalErrorMessage();
  ASSERT_EQ(rec.asked.size(), 1u);
  const MessageRequest& r = rec.asked[0];
  EXPECT_EQ(r.title, QStringLiteral("Corvanta"));
  EXPECT_EQ(r.text, QStringLiteral("Not a diagram.\r\nFile not found.\r\n"));
  EXPECT_EQ(r.type, mtWarning);
  EXPECT_EQ(r.buttons, btn(mbOK) | btn(mbHelp));
  EXPECT_EQ(r.helpContext, 147);
  // Showing must also clear the store, or the next command would display the old messages again.
  EXPECT_EQ(GetGlobalErrorCode(), 0);
  EXPECT_EQ(GetGlobalPlainErrorMsg(), QString());

  ShowGlobalErrorMessage();  // nothing left to show
  EXPECT_EQ(rec.asked.size(), 1u);
}

TEST_F(ErrorStore, ButtonsAreOkPlusHelpExactlyWhenAHelpContextIsStored) {
  SetDisplayErrorMsgDlg(true);
  // Showing empties the store between rounds, so 83 cannot carry over into the next one. The -1
  // makes sure that the test is for "not 0" and not for "above 0".
  for (int32_t help : {0, 83, -1}) {
    SetGlobalErrorMsg(QStringLiteral("x"), QString(), 10003, help, mtError);
    ShowGlobalErrorMessage();
  }
  ASSERT_EQ(rec.asked.size(), 3u);
  EXPECT_EQ(rec.asked[0].buttons, btn(mbOK));
  EXPECT_EQ(rec.asked[1].buttons, btn(mbOK) | btn(mbHelp));
  EXPECT_EQ(rec.asked[2].buttons, btn(mbOK) | btn(mbHelp));
}

TEST_F(ErrorStore, EmptyStoreShowsNothing) {
  // With the flag on, the emptiness of the store is the only thing left that can hold the dialog
  // back.
  SetDisplayErrorMsgDlg(true);
  ShowGlobalErrorMessage();
  EXPECT_TRUE(rec.asked.empty());
}

// The text alone does not decide whether there is something to show: a call with an empty message
// still counts as a recorded error.
TEST_F(ErrorStore, EmptyMessageAloneShowsADialogWithEmptyText) {
  SetDisplayErrorMsgDlg(true);
  SetGlobalErrorMsg(QString(), QStringLiteral("loc"), 0, 0, mtError);
  ShowGlobalErrorMessage();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QString());
}

// The display flag is off after the fixture's reset, so the first two attempts to show must
// neither ask nor clear. The messages go on merging meanwhile: code 10010 survives the later 0,
// and help context 83 replaces 0.
TEST_F(ErrorStore, DisplayOffKeepsEverythingUntilEnabled) {
  SetGlobalErrorMsg(QStringLiteral("during start-up"), QString(), 10010, 0, mtError);
  ShowGlobalErrorMessage();
  SetGlobalErrorMsg(QStringLiteral("later command"), QString(), 0, 83, mtWarning);
  ShowGlobalErrorMessage();
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_EQ(GetGlobalErrorCode(), 10010);

  SetDisplayErrorMsgDlg(true);
  ShowGlobalErrorMessage();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(rec.asked[0].text, QStringLiteral("during start-up\r\nlater command\r\n"));
  EXPECT_EQ(rec.asked[0].helpContext, 83);

  SetDisplayErrorMsgDlg(false);  // shut-down: nothing shown any more
  SetGlobalErrorMsg(QStringLiteral("closing"), QString(), 0, 0, mtError);
  ShowGlobalErrorMessage();
  EXPECT_EQ(rec.asked.size(), 1u);
}

// A message recorded while the dialog is open (its event loop runs timers)
// belongs to the next batch; it must not be cleared unseen.
TEST_F(ErrorStore, MessageRecordedWhileTheDialogIsOpenIsKept) {
  class RecordingWhileOpen : public RecordingMessageSink {
   public:
    int ask(const MessageRequest& r) override {
      // `asked` is still empty during the first dialog because the base class records the request
      // afterwards. Without this condition the second dialog would record yet another message.
      if (asked.empty()) SetGlobalErrorMsg(QStringLiteral("from a timer"), QString(), 10002, 0, mtError);
      return RecordingMessageSink::ask(r);
    }
  } sink;
  ScopedMessageSink s(&sink);
  SetDisplayErrorMsgDlg(true);
  SetGlobalErrorMsg(QStringLiteral("first"), QString(), 10003, 0, mtError);
  ShowGlobalErrorMessage();
  // Only the late message is left, so the first batch has to be taken out of the store before the
  // dialog opens, not cleared after it closes.
  EXPECT_EQ(GetGlobalPlainErrorMsg(), QStringLiteral("from a timer\r\n"));
  ShowGlobalErrorMessage();
  ASSERT_EQ(sink.asked.size(), 2u);
  // The request was recorded after the late message had arrived, so its text must not change with
  // the store.
  EXPECT_EQ(sink.asked[0].text, QStringLiteral("first\r\n"));
  EXPECT_EQ(sink.asked[1].text, QStringLiteral("from a timer\r\n"));
}
