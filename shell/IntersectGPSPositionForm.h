#pragma once
// "Intersection Geographic Coordinates": the list of named position
// measurements of one intersection with its average, and a small map around
// it with the neighbouring intersections, the visible trip logs and the live
// GPS position. The intersection editor opens it modally; OK, "&Next" (101)
// and "&Previous" (102) store the list back with an undo step.
#include <QDialog>
#include <QPointer>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "triplog/PositionMeasurements.h"

class QAction;
class QCheckBox;
class QLabel;
class QPushButton;
class QSplitter;
class QToolBar;
class TDiagramRoute;
class TGPSReceiver;
class TWaypointListForm;
struct IntersectionLink;
class TIntersectGPSPositionForm;
class TWaypointListForm;

inline constexpr int kNextIntersectionResult = 101;
inline constexpr int kPreviousIntersectionResult = 102;
inline constexpr int kGPSPositionHelpContext = 204;
inline constexpr const char* kGPSPositionWindowIdent = "IntersectionGPSPosition";
inline constexpr const char* kNoLabelMeasurementName = "(no label)";

// The plot below the list.
class TGPSPositionPlot : public QWidget {
 public:
  explicit TGPSPositionPlot(TIntersectGPSPositionForm& Form, QWidget* Parent);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  TIntersectGPSPositionForm& form_;
};

class TIntersectGPSPositionForm : public QDialog {
 public:
  explicit TIntersectGPSPositionForm(QWidget* Owner = nullptr);
  ~TIntersectGPSPositionForm() override;

  // The open dialog, for the receiver events; nullptr when none is open.
  static TIntersectGPSPositionForm* Current();

  // Takes the intersection's measurements into the list (and the neighbours
  // into the enabling of "&Next" and "&Previous").
  void SetPositions(TDiagramRoute* EditDgm, IntersectionLink* EditIntersect);
  // Stores the list into the intersection with an undo step.
  void GetPositions(TDiagramRoute* EditDgm, IntersectionLink* EditIntersect);
  void SetLocationName(const QString& Name);
  // The current-location line and the live position on the plot.
  void UpdateGPSPosition();
  void AddMeasurement(const TGPSPositionMeasurement& GPSPositionMeasurement);
  // The rows in list order, each named by its caption.
  std::vector<TGPSPositionMeasurement> Measurements() const;
  bool CheckDistancesWhenAdvancing() const;
  // The node the dialog moves on to: the next one after "&Next", the
  // previous one after "&Previous", else the node it edits.
  IntersectionLink* GetNextEditIntersect() const;
  // The compass orientation of the edited node's artery in its right-bound
  // (forward) direction; OrRight when neither the node nor the artery has one.
  ArtOrientationIndex ForwardOrientation() const;

  // The commands, callable as a user's choice.
  bool GetGPSMeasurement();
  void AddManually();
  void EditSelected();
  void DeleteAll();
  void CutSelected();
  void CopySelected();
  void PasteMeasurements();
  void RenameSelected();
  void ExtrapolateCoordinates();
  // A coordinate file through the assignment window for this intersection;
  // the list is stored first and reloaded when the assignment is taken.
  void ImportCoordinates();
  // Stores the list, then writes every intersection's coordinates: text,
  // KML or GPX by the file's extension, a shapefile for any other name.
  void ExportCoordinates();
  void UpdateActions();

  // "&Download...": the Garmin receiver's waypoints into the central
  // waypoint list. Each arriving waypoint goes through AddWaypoint; the end
  // of the download opens "Assign Geographic Coordinates" on them, modeless
  // over this dialog. False when no download started.
  bool DownloadWaypoints();
  void AddWaypoint(TGPSReceiver& Receiver);
  void FinishDownloadWayPoints();
  // The assignment window of the last download while it is open.
  TWaypointListForm* DownloadedWaypointsWindow() const;

  // Plot: what the box shows, and the drag of a measurement.
  const TPositionPlotFrame& Frame() const { return frame_; }
  int MeasurementAtPoint(const QPoint& P) const;
  // Sets row's position to the plot point P (altitude kept).
  void MoveMeasurementTo(int Row, const QPoint& P);

  TAveragePosition Average;
  double CurGPSLatitude = 0;
  double CurGPSLongitude = 0;
  QString LocationName;
  int EditIndex = -1;
  QPoint DragPoint;
  bool Dragging = false;

  QToolBar* LookOutBar = nullptr;
  QLabel* CurrentLocation = nullptr;
  QLabel* TableLabel = nullptr;
  QTreeWidget* MeasurementList = nullptr;
  TGPSPositionPlot* Plot = nullptr;
  QSplitter* Splitter = nullptr;
  QCheckBox* SanityCheckBox = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;
  QAction* GetMeasurementAction = nullptr;
  QAction* AddManuallyAction = nullptr;
  QAction* EditManuallyAction = nullptr;
  QAction* ExtrapolateAction = nullptr;
  QAction* DownloadAction = nullptr;
  QAction* DeleteAllAction = nullptr;
  QAction* ImportAction = nullptr;
  QAction* ExportAction = nullptr;
  QAction* CutAction = nullptr;
  QAction* CopyAction = nullptr;
  QAction* PasteAction = nullptr;
  QAction* RenameAction = nullptr;
  QAction* NextAction = nullptr;
  QAction* PreviousAction = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void done(int r) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  friend class TGPSPositionPlot;
  QTreeWidgetItem* newRow(const TGPSPositionMeasurement& m);
  // Appends a row per measurement in one insertion, without updating the
  // average or the commands (the caller does, once).
  void appendRows(const std::vector<TGPSPositionMeasurement>& ms);
  void fillRow(QTreeWidgetItem* item, const TGPSPositionMeasurement& m);
  TGPSPositionMeasurement rowRecord(const QTreeWidgetItem* item) const;
  void updateAveragePosition();
  void paintPlot(QPainter& p, const QRect& box);
  double toleranceDiameter() const;
  void paintBackgroundMap(QPainter& p, const QRect& box);
  // Stores the list into the intersection unless it holds the same already
  // (no empty undo step).
  void storeChangedPositions();
  // Coordinates read by the assignment window opened for this intersection,
  // from pasted text or a file; the list is stored before and reloaded after
  // an accepted assignment. False when nothing was read.
  enum class CoordinateSource { Text, TextFile, ShapeFile };
  bool assignCoordinates(CoordinateSource source, const QString& textOrFile);
  bool handleMeasurementKey(QKeyEvent* e);
  // A caption is being edited in place (it takes its own keys).
  bool editingInPlace() const;

  TDiagramRoute* myDiagram_ = nullptr;
  IntersectionLink* myIntersect_ = nullptr;
  QPointer<TWaypointListForm> downloadWindow_;
  bool disableExtentUpdate_ = false;
  bool extrapolationPossible_ = false;
  TPositionPlotFrame frame_;
};

// Opens the dialog modally for node (owner: the editor) with the name the
// editor shows; stores the list on OK, Next and Previous. Returns the modal
// result; checkDistances tells whether the straight-line distances are to
// be checked on advancing.
int ShowIntersectGPSPositionForm(QWidget* Owner, TDiagramRoute* Route, IntersectionLink* Node, const QString& Name,
                                 bool& CheckDistances);
