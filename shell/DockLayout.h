#pragma once
// The main window's docking layout as the text a diagram file keeps: where
// each lasting view (diagram windows, network view, outline, GPS view) is
// docked, in which tab group and at which tab, or where it floats, and
// whether it is shown. Passing windows (plots, reports, point tables) are
// not part of it, so opening and closing them leaves a saved file as it was.
#include <QDockWidget>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

// A lasting view and the name the layout gives it.
struct NamedDock {
  QString Name;
  QDockWidget* Dock = nullptr;
};

// One view's place as the text describes it.
struct DockPlace {
  QString Name;
  Qt::DockWidgetArea Area = Qt::NoDockWidgetArea;  // NoDockWidgetArea: floating
  int Group = 0;                                   // tab group within the area, in the order the area shows them
  int Tab = 0;                                     // place within the group
  bool Shown = true;
  // The page its tab group shows in front, as the user chose it by its tab.
  // The text marks it by tab numbers that skip one before it (older readers
  // take the numbers for the tab order alone).
  bool Front = false;
  // Floating: the window's geometry; docked: the group's rectangle in the
  // main window (its size is the panel's).
  QRect Geometry;
};

// The text for the given views; views that are closing are left out.
// chosenFronts: the pages the user brought to the front by their tabs, the
// latest last; of each tab group the latest one shown is marked to come back
// in front, unless a reader would show it in front anyway.
QString SaveDockLayoutText(const QMainWindow& main, const std::vector<NamedDock>& docks,
                           const std::vector<QDockWidget*>& chosenFronts = {});

enum class DockLayoutTextKind { Ours, Foreign, Damaged };
struct ParsedDockLayout {
  DockLayoutTextKind Kind = DockLayoutTextKind::Foreign;
  std::vector<DockPlace> Places;
};
// Reads a stored text. Only names in knownNames are accepted; any value out
// of range, a repeated name or place makes the text Damaged. A text that is
// not ours (an older program kept its own dock tree there) is Foreign.
ParsedDockLayout ParseDockLayoutText(const QString& text, const std::vector<QString>& knownNames);

// Places the views as the places say (views without a place stay where they
// are); each tab group shows its page marked Front, else its first page
// shown. Floating windows are pulled onto the screen. False when a view
// could not be put where its place says.
bool ApplyDockLayout(QMainWindow& main, const std::vector<DockPlace>& places, const std::vector<NamedDock>& docks,
                     const QRect& screen);

// The dock its tab group shows in front: the dock itself when it is docked
// alone; nullptr when it is not docked in main or hidden.
QDockWidget* DockInFront(const QMainWindow& main, QDockWidget* dock);

// Is the view on its way out (closed, to be deleted)?
bool DockIsClosing(const QDockWidget* dock);
