#pragma once
// The point table of one trip log: a dockable window listing every point
// with its time, the intersections around it on the open diagrams, speed,
// heading, step distance and position. Its check boxes enable and disable
// points (one undo step per change), its selection highlights points on the
// diagrams and plots, and it copies rows and splits the trip log. Cells are
// computed when shown, so a long trip log opens at once.
#include <QAbstractTableModel>
#include <QDockWidget>
#include <QString>
#include <vector>

#include "documents/ViewInterfaces.h"

class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class TDiagramRoute;
class TTripLog;

inline constexpr const char* kTripLogDetailsTableIdent = "TripLogDetailsTable";

enum TripLogPointColumn {
  tpcPoint,
  tpcTime,
  tpcPrevNode,
  tpcNextNode,
  tpcSpeed,
  tpcHeading,
  tpcDistance,
  tpcLongitude,
  tpcLatitude,
  kTripLogPointColumnCount
};

// One row per point, in array order; the first column carries the point's
// enabled state as its check. Editing a check does not change the point: it
// asks the window through CheckEdited.
class TTripLogPointsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The sort key of a cell (numbers as numbers, node names as text).
  static constexpr int SortRole = Qt::UserRole + 1;

  TTripLogPointsModel(TTripLog& Log, std::vector<TDiagramRoute*> Diagrams, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  // The cell text as shown.
  QString CellText(int Row, int Column) const;
  // The points' enabled states were changed elsewhere; a changed point count
  // rebuilds every row.
  void PointsChanged();
  void SetDiagrams(std::vector<TDiagramRoute*> Diagrams);
  // The diagrams whose nodes the crossing columns name, first searched first.
  const std::vector<TDiagramRoute*>& ShownDiagrams() const { return diagrams_; }

 signals:
  void CheckEdited(int Row, bool Checked);

 private:
  struct Nodes {
    bool Known = false;
    QString Prev, Next;
  };
  const Nodes& nodesOf(int Row) const;
  TTripLog& log_;
  std::vector<TDiagramRoute*> diagrams_;
  int rows_ = 0;
  mutable std::vector<Nodes> nodes_;
};

// Activating the window makes it the main window's active view.
class TTripLogDetailsTableForm : public QDockWidget, public IActiveView {
  Q_OBJECT
 public:
  TTripLogDetailsTableForm(QWidget* Owner, TTripLog& TripLog);
  ~TTripLogDetailsTableForm() override;

  // IActiveView
  TViewKind ViewKind() const override { return TViewKind::TripLogDetailTable; }
  bool IsViewVisible() const override { return isVisible(); }

  TTripLog& MyTripLog() const { return log_; }
  // Rows follow the points' enabled states.
  void UpdateCheckedPoints();
  // Rows follow a highlight made elsewhere: with two or more points, the
  // rows of those points are selected; else none is.
  void HighlightSelectedPoints(const std::vector<int32_t>& Points);
  // Closes the window when it shows TripLog (nullptr: any).
  void CloseIfForTripLog(const TTripLog* TripLog);

  // "&Enable All" and "&Disable All": the selected rows, or every row when
  // none is selected.
  void EnableAll() { setChecks(true); }
  void DisableAll() { setChecks(false); }
  // "&Split Trip Log" at the one selected row's point.
  void SplitTripLog();
  // The text "&Copy" puts on the clipboard: the selected rows, or all.
  QString CopyText() const;
  void Copy();

  QTableView* PointsList = nullptr;
  TTripLogPointsModel* Model = nullptr;
  QSortFilterProxyModel* Sorted = nullptr;
  QPushButton* EnableAllButton = nullptr;
  QPushButton* DisableAllButton = nullptr;
  QPushButton* SplitButton = nullptr;
  QPushButton* CopyButton = nullptr;

  // Every open point table.
  static const std::vector<TTripLogDetailsTableForm*>& OpenTables();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The list's width changed: the columns share it anew; the list took the
  // focus: this window is the active view.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The points of the selected rows, in point order.
  std::vector<int> selectedPoints() const;
  void checkEdited(int Row, bool Checked);
  void setChecks(bool Checked);
  // Gives each point of Points the state Checked, pushing one undo step
  // before the first change; tells the windows when any changed.
  void applyChecks(const std::vector<int>& Points, bool Checked);
  void selectionChanged();
  void sizeColumns();

  TTripLog& log_;
  // Column widths the user left last time; empty: the table shares its
  // width among the columns.
  std::vector<int> storedWidths_;
  // Set while the code itself changes checks or selection.
  bool suspendSideEffects_ = false;
  bool closing_ = false;
  std::vector<int32_t> lastHighlight_;
};
