#pragma once
// An editor's selection and focus, as the formula insertion needs them; the
// window library adapts its line and text editors to it.
#include <QString>
#include <cstdint>

class TExpressionEdit {
 public:
  virtual ~TExpressionEdit() = default;
  virtual int32_t GetSelStart() = 0;  // 0-based caret position
  virtual void SetSelStart(int32_t ASelStart) = 0;
  virtual void SetSelLength(int32_t ASelLength) = 0;
  virtual int32_t GetSelLength() = 0;
  virtual QString GetSelText() = 0;
  virtual void SetSelText(const QString& AValue) = 0;  // replaces the selection
  virtual void SetFocus() = 0;
};
