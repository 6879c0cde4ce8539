#pragma once
// The button row of the dialogs that step through an intersection's
// movements or lane groups: Previous and Next accept the changes first.
#include <QString>

class QBoxLayout;
class QDialog;
class QPushButton;

struct TStepDialogButtons {
  QPushButton* Previous = nullptr;
  QPushButton* Next = nullptr;
  QPushButton* OK = nullptr;
  QPushButton* Cancel = nullptr;
  QPushButton* Help = nullptr;
};

// Adds the row to Layout; Item names what is stepped through in the hints
// ("Accept Changes and Go to Next <Item>").
TStepDialogButtons AddStepDialogButtons(QDialog* Dialog, QBoxLayout* Layout, const QString& PreviousCaption,
                                        const QString& NextCaption, const QString& Item);
