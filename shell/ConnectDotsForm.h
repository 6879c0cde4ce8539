#pragma once
// "Connect Dots to Create Arteries": the imported points as dots, the routes
// the user traces through them (one top entry per route, one child per dot)
// and the creation of one artery per route. One window at a time; the
// network view reaches it through ConnectDotsForm() to draw and click dots.
// Route edits are undoable on the main window's list until the arteries are
// created, which clears that list.
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "gps/ConnectableDots.h"
#include "network/ConnectDotsOverlay.h"

class QAction;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

inline constexpr const char* kConnectDotsCaption = "Connect Dots to Create Arteries";
inline constexpr const char* kConnectableNodeHintHeader = "Connectable Node";

class TConnectDotsForm : public QWidget, public IConnectDotsOverlay {
  Q_OBJECT
 public:
  // The window on dots already grouped (from a copy of the points: a later
  // read of the central list leaves them as they are).
  TConnectDotsForm(std::unique_ptr<TGroupedDots> grouped, QWidget* owner);
  ~TConnectDotsForm() override;

  // Opens the window for the central waypoint list: false, doing nothing,
  // when one is open, the list is empty or the user cancels the grouping.
  // Exactly two dots are traced and made into an artery at once. Shows the
  // network view.
  static bool DoConnectTheDots();
  // The same on dots grouped beforehand; false, doing nothing, for none.
  static bool DoConnectTheDots(std::unique_ptr<TGroupedDots> grouped);
  // Groups the central waypoint list; a grouping that takes longer than
  // ProgressDelayMs shows its progress in a box whose Cancel gives nullptr.
  static std::unique_ptr<TGroupedDots> GroupWaypointList();
  static inline int ProgressDelayMs = 1000;
  // Read points into the central waypoint list, then connect them: a text,
  // KML or GPX file (connected whatever the reading gave; a file that cannot
  // be opened is reported and gives false), pasted text and a shapefile
  // (connected only when read).
  static bool ReadCoordinatesTextFile(const QString& fileName);
  static bool ReadCoordinatesString(const QString& text);
  static bool ReadCoordinatesShapeFile(const QString& fileName);
  // Reads the text, KML or GPX file into the waypoint list without
  // connecting; false, with a warning shown, when it cannot be read.
  static bool ReadCoordinatesTextFileOnly(const QString& fileName);

  TConnectableDotList ConnectableDots;

  // IConnectDotsOverlay: the dots and routes the network view draws.
  int DotCount() const override { return int(ConnectableDots.size()); }
  void DotPosition(int dot, double& latitude, double& longitude) const override;
  float DotRadiusFeet(int dot) const override;
  int DotNodeID(int dot) const override;
  QPoint DotPixel(int dot) const override;
  int DotPixelRadius(int dot) const override;
  void SetDotPixel(int dot, QPoint p, int radius) override;
  int RouteCount() const override { return GetRouteCount(); }
  std::vector<int> RouteDots(int route) const override;
  // The selected dot to a new route (IsNewRoute, or no route yet) or to the
  // selected route: at its front when nearer the first dot than the last.
  void AppendDotToRoute(bool IsNewRoute) override;
  void GetSelectedDotHint(QString& HintHeader, QString& HintText) const override;
  // The dot the network view draws the connector from; -1 for none.
  int GetSelectedTailDotIndex() const override;

  int GetRouteCount() const;
  // The route at index; node gets its top entry (nullptr when there is none).
  const std::vector<int>* GetRoute(int index, QTreeWidgetItem** node = nullptr) const;
  // A route at index (clamped) captioned "Artery #n" with an entry per dot;
  // captions, when given, name the entries.
  QTreeWidgetItem* InsertRoute(int index, const std::vector<int>& route, const QStringList& captions = {});
  // Removes the dot at position of route index, or the whole route for -1.
  void DeleteRouteOrDot(int index, int position);
  // Inserts dot at position of route index with its entry captioned caption
  // (empty: the dot's default name), and selects the entry.
  void InsertDotIntoRoute(int index, int position, int dot, const QString& caption);
  // Swaps the entry at position of route index with its neighbour step (-1
  // or +1) away, in the route and the tree; the moved entry stays selected.
  bool MoveRouteNode(int index, int position, int step);
  QString GetDefaultNodeName(int dot, int intIndex) const;
  bool IsRouteSelected(int index) const override;
  bool IsNodeSelected() const;
  // Every route with its caption and its entries' captions.
  std::vector<TDotRoute> Routes() const;

  void AutoTraceRoutesBtnClick();
  void CreateArteriesActionExecute();
  void EditDeleteExecute();
  void MoveUpExecute();
  void MoveDownExecute();

  QTreeWidget* RouteTreeView = nullptr;
  QPushButton* AutoTraceRoutesBtn = nullptr;
  QPushButton* CreateArteriesBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QAction* EditDelete1 = nullptr;
  QAction* CreateArteriesAction = nullptr;
  QAction* MoveUpAction = nullptr;
  QAction* MoveDownAction = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The selected route's index and the selected entry's position in it (-1
  // for the route's own entry); false without a selection.
  bool selection(int& route, int& position) const;
  void updateActions();
  void repaintNetworkView() const;

  // The points and separator the dots read; its own dot list has been moved
  // to ConnectableDots.
  const std::unique_ptr<TGroupedDots> grouped_;
  std::vector<std::vector<int>> routes_;  // beside the tree's top entries
};

// The open window, nullptr when there is none.
TConnectDotsForm* ConnectDotsForm();

// File Open of coordinate files (text, CSV, TSV, KML, GPX, shapefiles)
// reaches the window.
void InstallConnectDots();
