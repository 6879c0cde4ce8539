#pragma once
// The main window's command set as one table: each command's name, caption,
// shortcut, hint, image, place in the menus and on the tool bar, help
// context, enabling rule and routine. The menus and the tool bar are built
// from it, and one timer applies every enabling rule while the program runs.
//
// A command either has its routine here, or names the action its command
// set already made (the document and edit commands): that action keeps its
// routine, and the table places it, gives it its image and applies its
// enabling rule.
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class TCorvantaMainForm;

enum class TMenuPlace { None, File, Edit, View, Template, Optimize, Window, Help };
// Where a command's shortcut is live: anywhere in the main window, or only
// while a diagram window is the active view (the diagram pop-up's keys).
enum class TShortcutContext { MainWindow, DiagramWindow };

struct TCommandRow {
  QString Name;      // the action's object name
  QString Caption;   // "&" marks the accelerator
  QString Shortcut;  // portable key text; empty: none
  QString Hint;      // "tool tip|status-bar text"; empty: the caption
  QString Image;     // file name under ":/icons/"; empty: none
  TMenuPlace Menu = TMenuPlace::None;
  QString SubMenu;  // title of the sub-menu it sits in; empty: the menu itself
  bool SeparatorBefore = false;
  int ToolBarGroup = -1;  // tool-bar group (separated from the next); -1: not on the tool bar
  int HelpContext = 0;
  TShortcutContext Context = TShortcutContext::MainWindow;
  bool Checkable = false;
  std::function<bool(TCorvantaMainForm&)> Enabled;
  // The routine; empty when the command set's own action (Existing) carries it.
  std::function<void(TCorvantaMainForm&)> Execute;
  std::function<QAction*(TCorvantaMainForm&)> Existing;
  std::function<bool(TCorvantaMainForm&)> Checked;
  // The image while checked (a file under ":/icons/"); empty: Image either way.
  QString CheckedImage;
};

// Every command shown, in menu order within each menu.
const std::vector<TCommandRow>& CommandTable();
// The menus in menu-bar order with their titles.
QString MenuTitle(TMenuPlace menu);
// The tool tip and status-bar text of a hint.
QString HintToolTip(const TCommandRow& row);
QString HintStatusText(const TCommandRow& row);

class TMainCommands : public QObject {
  Q_OBJECT
 public:
  explicit TMainCommands(TCorvantaMainForm& form);

  // Makes or takes each row's action and fills the menu bar and the tool bar
  // (the stored layout; the main window's own widgets on it are found by
  // their names "TimingPlanButton", "ScaleLabel" and "ScaleBox").
  void Build(QMenuBar* menuBar, QToolBar* toolBar);
  // Puts the named items on the tool bar in this order (see ToolBarLayout.h).
  void ApplyToolBarLayout(const QStringList& layout);
  // The customizing dialog; OK applies and stores the layout.
  void CustomizeToolBar();
  // Applies every enabling rule and check mark (every 150 ms).
  void UpdateActions();
  // The action of a row; nullptr for an unknown name.
  QAction* Action(const QString& name) const;
  const std::vector<std::pair<const TCommandRow*, QAction*>>& Actions() const { return actions_; }
  QMenu* Menu(TMenuPlace place) const;
  // The "&Hints" switch applied to the tool bar.
  void ApplyShowHints();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool isInMainWindow(QObject* object) const;

  TCorvantaMainForm& form_;
  std::vector<std::pair<const TCommandRow*, QAction*>> actions_;
  std::vector<std::pair<TMenuPlace, QMenu*>> menus_;
  QToolBar* toolBar_ = nullptr;
  std::vector<std::pair<QString, QAction*>> toolBarWidgets_;
  QMenu* reportsMenu_ = nullptr;
  QSet<QObject*> toolBarButtons_;
  bool showHints_ = true;
};
