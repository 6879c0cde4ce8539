/*
 * Lets TRPNExpression insert function text into a Qt editor by presenting a QLineEdit or a
 * QPlainTextEdit through the TExpressionEdit interface. An InsertFunctionStr overload wraps the
 * editor in a local adapter, and insertSelected passes that adapter and the list's item text on.
 * The adapters keep no selection of their own: each call reads or changes the editor's present
 * one. The QPointer turns null when the editor is destroyed, after which getters give 0 or an
 * empty string and setters do nothing.
 */
#include "analysis/windows/ExpressionEditAdapters.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "analysis/RPNExpression.h"

int32_t TExpressionCustomEdit::GetSelStart() {
  if (!FCustomEdit) return 0;
  // QLineEdit reports a selection start of -1 when nothing is selected, so the caret position
  // stands in for it.
  return FCustomEdit->hasSelectedText() ? FCustomEdit->selectionStart() : FCustomEdit->cursorPosition();
}

void TExpressionCustomEdit::SetSelStart(int32_t ASelStart) {
  if (FCustomEdit) FCustomEdit->setCursorPosition(ASelStart);
}

void TExpressionCustomEdit::SetSelLength(int32_t ASelLength) {
  if (FCustomEdit) FCustomEdit->setSelection(GetSelStart(), ASelLength);
}

int32_t TExpressionCustomEdit::GetSelLength() { return FCustomEdit ? int32_t(FCustomEdit->selectedText().size()) : 0; }

QString TExpressionCustomEdit::GetSelText() { return FCustomEdit ? FCustomEdit->selectedText() : QString(); }

void TExpressionCustomEdit::SetSelText(const QString& AValue) {
  if (FCustomEdit) FCustomEdit->insert(AValue);
}

void TExpressionCustomEdit::SetFocus() {
  if (FCustomEdit) FCustomEdit->setFocus();
}

int32_t TExpressionJvHLEditorEdit::GetSelStart() {
  return FJvHLEditor ? int32_t(FJvHLEditor->textCursor().selectionStart()) : 0;
}

void TExpressionJvHLEditorEdit::SetSelStart(int32_t ASelStart) {
  if (!FJvHLEditor) return;
  QTextCursor cursor = FJvHLEditor->textCursor();
  cursor.setPosition(ASelStart);
  FJvHLEditor->setTextCursor(cursor);
}

void TExpressionJvHLEditorEdit::SetSelLength(int32_t ASelLength) {
  if (!FJvHLEditor) return;
  QTextCursor cursor = FJvHLEditor->textCursor();
  // The selection is rebuilt from its left end: the first setPosition drops the old anchor, the
  // second drags the caret. Start 3 and length 4 select positions 3 to 7.
  const int start = cursor.selectionStart();
  cursor.setPosition(start);
  cursor.setPosition(start + ASelLength, QTextCursor::KeepAnchor);
  FJvHLEditor->setTextCursor(cursor);
}

int32_t TExpressionJvHLEditorEdit::GetSelLength() {
  if (!FJvHLEditor) return 0;
  const QTextCursor cursor = FJvHLEditor->textCursor();
  return int32_t(cursor.selectionEnd() - cursor.selectionStart());
}

QString TExpressionJvHLEditorEdit::GetSelText() {
  if (!FJvHLEditor) return QString();
  // Line breaks inside a selection come back as U+2029; the formula text has them as "\n".
  return FJvHLEditor->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n');
}

void TExpressionJvHLEditorEdit::SetSelText(const QString& AValue) {
  if (!FJvHLEditor) return;
  QTextCursor cursor = FJvHLEditor->textCursor();
  // insertText replaces the selection, if there is one. textCursor() returned a copy, so it must
  // be set back for the caret to follow the new text.
  cursor.insertText(AValue);
  FJvHLEditor->setTextCursor(cursor);
}

void TExpressionJvHLEditorEdit::SetFocus() {
  if (FJvHLEditor) FJvHLEditor->setFocus();
}

namespace {

void insertSelected(TExpressionEdit& target, QListWidget* source) {
  // A list can have a current item that is not selected, so both are tested.
  if (!source || !source->currentItem() || !source->currentItem()->isSelected()) return;
  const QString item = source->currentItem()->text();
  TRPNExpression::InsertFunctionStr(&target, &item);
}

}  // namespace

void InsertFunctionStr(QLineEdit* Target, QListWidget* Source) {
  if (!Target) return;
  TExpressionCustomEdit edit(Target);
  insertSelected(edit, Source);
}

void InsertFunctionStr(QPlainTextEdit* Target, QListWidget* Source) {
  if (!Target) return;
  TExpressionJvHLEditorEdit edit(Target);
  insertSelected(edit, Source);
}
