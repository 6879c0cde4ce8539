#include "appbase/ErrorMsgUtils.h"

#include <QStringList>

#include "platform/Exceptions.h"

namespace {

struct ErrorStore {
  QStringList lines;
  int32_t code = 0;
  QString location;
  TMsgDlgType type = mtWarning;
  int32_t helpContext = 0;
  bool displayEnabled = false;
};

ErrorStore& store() {
  static ErrorStore s;
  return s;
}

}  // namespace

void ClearGlobalErrors() {
  ErrorStore& s = store();
  s.lines.clear();
  s.code = 0;
  s.location.clear();
  s.helpContext = 0;
}

void SetGlobalErrorMsg(const QString& Msg, const QString& Location, int32_t ErrorCode, int32_t HelpContext,
                       TMsgDlgType MsgType) {
  ErrorStore& s = store();
  if (!Msg.isEmpty()) s.lines.append(Msg);
  s.location = Location;
  // The first call decides the code; only a later specific code replaces it.
  if (s.code == 0 || (ErrorCode != 0 && ErrorCode != kUnspecificErrorCode)) s.code = ErrorCode;
  if (s.code == 0) s.code = kUnspecificErrorCode;
  if (HelpContext != 0 || s.helpContext == 0) s.helpContext = HelpContext;
  s.type = MsgType;
}

void SetGlobalErrorMsg(const std::exception& E, int32_t ErrorCode, int32_t HelpContext) {
  int32_t own = 0;
  if (const auto* ce = dynamic_cast<const ECorvantaError*>(&E)) own = ce->HelpContext;
  // C++ exceptions carry no stack trace; the location is never shown anyway.
  SetGlobalErrorMsg(QString::fromUtf8(E.what()), QString(), ErrorCode, own, mtError);
  if (HelpContext != 0 && own == 0) store().helpContext = HelpContext;
}

QString GetGlobalPlainErrorMsg() {
  QString text;
  for (const QString& line : store().lines) text += line + QLatin1String("\r\n");
  return text;
}

TMsgDlgType GetGlobalMsgType() { return store().type; }

TMsgDlgButtons GetGlobalMsgDlgButtons() { return store().helpContext != 0 ? (btn(mbOK) | btn(mbHelp)) : btn(mbOK); }

int32_t GetGlobalErrorCode() { return store().code; }
int32_t GetGlobalHelpContext() { return store().helpContext; }
QString GetGlobalErrorLocation() { return store().location; }

void SetDisplayErrorMsgDlg(bool Enable) { store().displayEnabled = Enable; }
bool GetDisplayErrorMsgDlg() { return store().displayEnabled; }

void ShowGlobalErrorMessage() {
  ErrorStore& s = store();
  if ((s.lines.isEmpty() && s.code == 0) || !s.displayEnabled) return;
  MessageRequest r;
  r.title = applicationTitle();
  r.text = GetGlobalPlainErrorMsg();
  r.type = s.type;
  r.buttons = GetGlobalMsgDlgButtons();
  r.helpContext = s.helpContext;
  // Emptied before the dialog runs its event loop: whatever is recorded while
  // it is open belongs to the next batch instead of being cleared unseen.
  ClearGlobalErrors();
  messageSink().ask(r);
}

void ResetGlobalErrorStore() {
  ClearGlobalErrors();
  store().type = mtWarning;
  store().displayEnabled = false;
}
