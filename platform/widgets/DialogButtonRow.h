#pragma once
// The row of push buttons at the foot of a dialog, laid out alike in every
// dialog: the dialog's own buttons (Previous, Next, Check All, ...) at the
// left, a stretch, then the closing ones (OK, Cancel, Apply, Help; or Yes,
// No, Help) at the right, or the whole row centred below a message. Each
// dialog gives its own captions, so it keeps its mnemonics.
#include <QHBoxLayout>
#include <QString>
#include <functional>
#include <initializer_list>
#include <utility>

class QDialog;
class QPushButton;

enum class TDialogButtonRole {
  Leading,  // left of the stretch
  Accept,   // the default button; closes the dialog accepted
  Reject,   // closes the dialog rejected
  Help,     // opens the row's help topic
  Action,   // beside the closing buttons, e.g. Apply
};

struct TDialogButton {
  // Written as {caption, role, store, name, clicked}, trailing ones left out.
  TDialogButton(QString caption, TDialogButtonRole role = TDialogButtonRole::Action, QPushButton** store = nullptr,
                const char* name = nullptr, std::function<void()> clicked = {})
      : Caption(std::move(caption)), Role(role), Store(store), Name(name), Clicked(std::move(clicked)) {}

  QString Caption;
  TDialogButtonRole Role;
  QPushButton** Store;  // where the dialog keeps the button
  const char* Name;     // object name
  // A click calls this instead of the role's response (Leading and Action
  // buttons have none of their own).
  std::function<void()> Clicked;
};

enum class TDialogButtonAlign { Right, Centre };

// Makes the buttons in the given order (the tab order too), Leading ones
// first, and returns the row for the caller to place: addLayout, a form's
// addRow or a panel's setLayout. The buttons belong to whatever widget the
// row ends up in.
QHBoxLayout* DialogButtonRow(QDialog* Dialog, std::initializer_list<TDialogButton> Buttons, int HelpContext = 0,
                             TDialogButtonAlign Align = TDialogButtonAlign::Right);
