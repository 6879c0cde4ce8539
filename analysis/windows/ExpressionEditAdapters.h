#pragma once
// The selection and focus of the formula editors, for TRPNExpression's
// insertion: a single-line editor and the multi-line editor that highlights
// a formula's reserved words.
#include <QPointer>

#include "analysis/ExpressionEdit.h"

class QLineEdit;
class QListWidget;
class QPlainTextEdit;

class TExpressionCustomEdit : public TExpressionEdit {
 public:
  explicit TExpressionCustomEdit(QLineEdit* edit) : FCustomEdit(edit) {}
  int32_t GetSelStart() override;
  void SetSelStart(int32_t ASelStart) override;
  void SetSelLength(int32_t ASelLength) override;
  int32_t GetSelLength() override;
  QString GetSelText() override;
  void SetSelText(const QString& AValue) override;
  void SetFocus() override;

 private:
  QPointer<QLineEdit> FCustomEdit;
};

class TExpressionJvHLEditorEdit : public TExpressionEdit {
 public:
  explicit TExpressionJvHLEditorEdit(QPlainTextEdit* editor) : FJvHLEditor(editor) {}
  int32_t GetSelStart() override;
  void SetSelStart(int32_t ASelStart) override;
  void SetSelLength(int32_t ASelLength) override;
  int32_t GetSelLength() override;
  QString GetSelText() override;
  void SetSelText(const QString& AValue) override;
  void SetFocus() override;

 private:
  QPointer<QPlainTextEdit> FJvHLEditor;
};

// Inserts the item selected in the list into the editor; nothing happens
// when either is missing or no item is selected.
void InsertFunctionStr(QLineEdit* Target, QListWidget* Source);
void InsertFunctionStr(QPlainTextEdit* Target, QListWidget* Source);
