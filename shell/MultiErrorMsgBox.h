#pragma once
// The question box with a long, scrollable list of the items it concerns;
// it can be turned into a warning. Filled and then shown modally (the answer
// is Yes or No) or, without a main window, moved into the global error store.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QFrame;

inline constexpr const char* kDefaultConfirmationQuery = "Apply changes anyway?";

class TMultiErrorMsgBox : public QDialog {
  Q_OBJECT
 public:
  explicit TMultiErrorMsgBox(QWidget* Owner = nullptr);

  QPlainTextEdit* StringList;
  QFrame* BottomPanel;
  QLabel* ConfirmationQueryLabel;
  QPushButton* YesBtn;
  QPushButton* NoBtn;
  QPushButton* HelpBtn;

  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int Context) {
    helpContext_ = Context;
    setProperty("HelpContext", Context);  // for F1
  }
  void AddLine(const QString& Line);

  // The question becomes a warning (captioned so): Yes becomes OK, No and the
  // question go.
  void ChangeToWarning();
  bool IsWarning() const { return isWarning_; }
  // Without a main window: the list with Code, as an error (a warning after
  // ChangeToWarning).
  void SetGlobalErrorMsg(const QString& Location, int Code);

  // Label and bottom panel heights as designed (one line of question text).
  int OneLineLabelHeight = 0;
  int OneLinePanelHeight = 0;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int helpContext_ = 0;
  bool isWarning_ = false;
};
