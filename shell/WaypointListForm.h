#pragma once
// "Assign Geographic Coordinates": the central waypoint list, filled from a
// coordinate file, pasted text or a Garmin download, with the intersection
// each waypoint goes to. OK adds every assigned waypoint as a measurement of
// its intersection (or replaces the ones there), in one undo step that also
// takes back the names it gave unnamed intersections.
#include <QDialog>
#include <functional>

#include "appbase/IntersectionRecords.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QIODevice;
class QLabel;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDiagramRoute;
class TUndoList;
struct IntersectionLink;

inline constexpr const char* kAssignCoordinatesCaption = "Assign Geographic Coordinates";
inline constexpr const char* kNoDiagramForCoordinatesText =
    "To import geographic coordinates of intersections, you must first either create or open a diagram file.";
inline constexpr int kNoDiagramForCoordinatesHelp = 204;
inline constexpr const char* kUnassigned = "(unassigned)";

class TWaypointListForm : public QDialog {
  Q_OBJECT
 public:
  enum Column { ColWaypoint, ColLongitude, ColLatitude, ColComment, ColDiagram, ColIntersection, ColCount };

  // Opened for an intersection (its position dialog) or for none.
  explicit TWaypointListForm(QWidget* parent = nullptr, IntersectionLink* AutoApplyIntersect = nullptr,
                             TDiagramRoute* AutoApplyDiagram = nullptr);
  // Empties the central waypoint list.
  ~TWaypointListForm() override;

  // Each reads into the central list and, when it holds waypoints, shows
  // the window modally; true when the user pressed OK.
  bool ReadCoordinatesString(const QString& CoordString);
  bool ReadCoordinatesTextStream(QIODevice& CoordStream);
  // A file that cannot be opened is named in a warning and gives false.
  bool ReadCoordinatesTextFile(const QString& FileName);
  bool ReadCoordinatesShapeFile(const QString& FileName);
  // Fills the list from the central waypoint list (directly after a
  // download).
  void AddWaypointsToList();

  // The rows in list order, for the tests and the position dialog.
  QTreeWidgetItem* Row(int index) const;
  int RowCount() const;
  // Assigns the selected rows as choosing in the two lists does.
  void ChooseDiagram(int comboIndex);
  void ChooseIntersection(int comboIndex);

  // The intersection of the position dialog the window belongs to: the one
  // it was opened for, unless set otherwise (a download opens the window for
  // none). OK tells the dialog of each measurement it gives that
  // intersection or an instance with its ID (MeasurementForOwnIntersection),
  // so that the dialog keeps its list in step; Replace first tells it that
  // its list was cut (OwnIntersectionReplaced).
  IntersectionLink* PositionDialogIntersect = nullptr;
  // The undo list OK pushes to; nullptr: the main window's.
  TUndoList* UndoList = nullptr;

  QTreeWidget* WaypointList = nullptr;
  QGroupBox* AssociationGroupBox = nullptr;
  QComboBox* AssociatedDiagramList = nullptr;
  QComboBox* AssociatedIntersectionList = nullptr;
  QGroupBox* ReplaceExistingCoordinates = nullptr;
  QRadioButton* MergeCoordinates = nullptr;
  QRadioButton* ReplaceCoordinates = nullptr;
  QCheckBox* AssignIntersectNames = nullptr;
  QLabel* InstructionsPanel = nullptr;
  QLabel* ExtInstructionsPanel = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* HelpBtn = nullptr;

 signals:
  void OwnIntersectionReplaced();
  void MeasurementForOwnIntersection(const TGPSPositionMeasurement& m);

 protected:
  void done(int result) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool readStringList(const QStringList& Lines, const QString& FileName);
  bool showFilled();
  void fillIntersectionList(TDiagramRoute* route);
  void selectionChanged();
  void assignSelected(TDiagramRoute* route, IntersectionLink* node);
  void setRowAssignment(QTreeWidgetItem* item, TDiagramRoute* route, IntersectionLink* node);
  void updateOK();
  void fitFirstColumn();
  void applyAssignments();

  IntersectionLink* MyAutoApplyIntersect = nullptr;
  TDiagramRoute* MyAutoApplyDiagram = nullptr;
  QString CoordFileName;
  bool updating_ = false;
};
