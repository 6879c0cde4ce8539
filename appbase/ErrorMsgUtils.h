#pragma once
// The process-wide error store. Readers, writers and checks record what went
// wrong here; the end of the user's command shows the whole batch once.
// Main thread only.
#include <QString>
#include <cstdint>
#include <exception>

#include "platform/MessageSink.h"

// Code of a message without a specific one.
constexpr int32_t kUnspecificErrorCode = 999999;

// Empties lines, code, location and help context; keeps type and display flag.
void ClearGlobalErrors();

void SetGlobalErrorMsg(const QString& Msg, const QString& Location, int32_t ErrorCode, int32_t HelpContext,
                       TMsgDlgType MsgType);
// A caught exception: its message, type error, its own help context (an
// ECorvantaError's) before HelpContext.
void SetGlobalErrorMsg(const std::exception& E, int32_t ErrorCode, int32_t HelpContext);

// Every recorded line, each followed by CR LF.
QString GetGlobalPlainErrorMsg();
TMsgDlgType GetGlobalMsgType();
// OK, plus Help when a help context is stored.
TMsgDlgButtons GetGlobalMsgDlgButtons();
int32_t GetGlobalErrorCode();
int32_t GetGlobalHelpContext();
QString GetGlobalErrorLocation();

void SetDisplayErrorMsgDlg(bool Enable);
bool GetDisplayErrorMsgDlg();

// Shows the batch in one dialog through the message sink and empties the
// store; does nothing when the store is empty or display is off.
void ShowGlobalErrorMessage();

// Back to the state at program start (tests).
void ResetGlobalErrorStore();
