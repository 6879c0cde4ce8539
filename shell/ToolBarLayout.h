#pragma once
// The main tool bar's buttons and their order, which the user may change:
// a list of item names, each a command's name, "|" for a separator,
// "TimingPlan" for the timing-plan chooser or "Zoom" for the zoom box with
// its label. It is kept as the string value "ToolBar" under the program's
// "Desktop" key, the names joined by ",".
#include <QDialog>
#include <QStringList>

class QListWidget;
class QPushButton;
class QToolBar;
class TMainCommands;

inline const QString kToolBarValue = QStringLiteral("ToolBar");
inline const QString kToolBarSeparator = QStringLiteral("|");
inline const QString kToolBarTimingPlan = QStringLiteral("TimingPlan");
inline const QString kToolBarZoom = QStringLiteral("Zoom");

// The designed tool bar.
QStringList DefaultToolBarLayout();
// Every item that may be placed on the tool bar (separators aside).
QStringList ToolBarItemsOffered();
// The stored layout, cleaned of unknown and repeated names; the designed one
// when none is stored or nothing of it is usable.
QStringList StoredToolBarLayout();
void StoreToolBarLayout(const QStringList& layout);
// The caption shown for an item in the customizing dialog.
QString ToolBarItemCaption(const QString& item);

// Show or hide the tool bar's buttons and change their order. OK applies and
// stores the layout; "&Reset" brings back the designed one.
class TToolBarCustomizeDlg : public QDialog {
  Q_OBJECT
 public:
  TToolBarCustomizeDlg(QWidget* parent, const QStringList& layout);
  // The shown items in order.
  QStringList Layout() const;

  QListWidget* Items = nullptr;
  QPushButton* UpBtn = nullptr;
  QPushButton* DownBtn = nullptr;
  QPushButton* ResetBtn = nullptr;

 private:
  void fill(const QStringList& layout);
  void move(int step);
};

inline constexpr int kToolBarCustomizeHelpContext = 79;
