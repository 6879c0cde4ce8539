// The point table of a trip log through the real main window on the sample
// with recorded drives: opened from the diagram pop-up, it lists the points;
// its check boxes disable points on the diagram with one undo step each;
// its selection and the diagram's highlight follow each other; it copies
// rows as comma text and closes with its trip log.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QImage>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <cstring>

#include "appbase/StreamRecords.h"
#include "diagram/Canvas.h"
#include "diagram/PictureExport.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/ClipboardStream.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/TripLogDetailsTableForm.h"
#include "tests/shell/SampleTripsWindowFixture.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

class TripLogPointTable : public SampleTripsWindowFixtureOf<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleTripsWindowFixtureOf::SetUp());
    MainFormServices().SwitchToTimingPlan(0, false);
    QApplication::processEvents();
  }

  // The first trip log shown in the current plan.
  int VisibleTripLog() const {
    const TTripLogCollection& c = TripLogCollection();
    for (int i = 0; i < c.GetTripLogCount(); ++i)
      if (c.GetTripLog(i)->IsVisibleInTimingPlan(0)) return i;
    return -1;
  }

  // Right-clicks a point of trip log k that lies inside the diagram's frame;
  // Point receives its index.
  void PointAt(int k, int& Point) {
    TTripLogCollection& c = TripLogCollection();
    TTripLog& log = *c.GetTripLog(k);
    log.SetSecondsFromCycleStartTime();
    const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
    const double shift = GetDiagramTimeShift(log, *route);
    QPoint at;
    Point = -1;
    for (int i = log.PointCount() / 3; i < log.PointCount() && Point < 0; ++i) {
      if (!log.IsPointValid(i)) continue;
      TFullGPSCoordinates fix;
      log.GetFullGPSCoordinates(i, fix);
      fix.SecondsOffset = log.PointTime(i) * 86400 + shift;
      TGPSPositionMapping m;
      route->MapGPSCoordinates(route->FirstIntersect[0], fix, m);
      at = QPoint(m.MappedPoint.X, m.MappedPoint.Y);
      if (m.ClosestIntersect && frame.contains(at)) Point = i;
    }
    ASSERT_GE(Point, 0);
    ASSERT_TRUE(DiagramEditingShellInstalled());
    DiagramEditingShell().SelectTripLogPointAt(*window, at);
    ASSERT_EQ(c.SelectedTripLogIndex, k);
    Point = c.SelectedTripLogPointIndex;
  }

  // The pop-up's "Trip &Log" item of that name, the menu brought up to date.
  QAction* TripLogItem(const char* name) {
    form->DiagramPopup->DiagramPopupMenuPopup();
    for (QAction* a : form->DiagramPopup->TripLogMenu->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    for (QAction* a : form->DiagramPopup->TripLogCopyMenu->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  }

  // Opens the point table of trip log k from the diagram pop-up.
  void OpenTable(int k, int& Point) {
    ASSERT_NO_FATAL_FAILURE(PointAt(k, Point));
    QAction* details = TripLogItem("ViewTripLogDetailsAction");
    ASSERT_NE(details, nullptr);
    ASSERT_TRUE(details->isEnabled());
    EXPECT_EQ(details->text(), QStringLiteral("&View Details Table"));
    details->trigger();
    QApplication::processEvents();
    ASSERT_EQ(TTripLogDetailsTableForm::OpenTables().size(), 1u);
    table = TTripLogDetailsTableForm::OpenTables().front();
    ASSERT_EQ(&table->MyTripLog(), TripLogCollection().GetTripLog(k));
  }

  QModelIndex RowIndex(int point, int column = tpcPoint) const {
    return table->Sorted->mapFromSource(table->Model->index(point, column));
  }
  void SelectRows(std::initializer_list<int> points) {
    QItemSelectionModel* s = table->PointsList->selectionModel();
    s->clearSelection();
    for (int p : points) s->select(RowIndex(p), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // What the view does when the user clicks a row's check box.
  void ClickCheck(int point, bool checked) {
    table->PointsList->model()->setData(RowIndex(point), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    QApplication::processEvents();
  }

  TTripLogDetailsTableForm* table = nullptr;
};

bool samePoints(const TTripLogPointArray& a, const TTripLogPointArray& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(TTripLogPoint)) == 0;
}

}  // namespace

// The table lists every point of the trip log with its time and the
// intersections around it; unchecking one unselected row disables exactly
// that point, takes it off the diagram and pushes one undo step; Edit >
// Undo gives every point back byte for byte, the check and the picture.
TEST_F(TripLogPointTable, UncheckingARowDisablesThePointOnTheDiagramAndUndoRestoresIt) {
  const int k = VisibleTripLog();
  ASSERT_GE(k, 0);
  int point = -1;
  ASSERT_NO_FATAL_FAILURE(OpenTable(k, point));
  TTripLog& log = *TripLogCollection().GetTripLog(k);
  EXPECT_EQ(table->windowTitle(), QStringLiteral("Points in \"%1\"").arg(log.GetDisplayName()));
  ASSERT_EQ(table->Model->rowCount(), log.PointCount());
  int withNodes = 0;
  for (int i = 0; i < log.PointCount(); ++i) {
    ASSERT_EQ(table->Model->CellText(i, tpcPoint), QString::number(i + 1));
    ASSERT_EQ(table->Model->CellText(i, tpcTime), QString::asprintf("%.1f", log.PointTime(i) * 86400));
    if (table->Model->CellText(i, tpcPrevNode) != QLatin1String("- -") &&
        table->Model->CellText(i, tpcNextNode) != QLatin1String("- -"))
      ++withNodes;
  }
  // The drive runs along the artery: most points lie between two of its intersections.
  EXPECT_GT(withNodes, log.PointCount() / 2);
  EXPECT_EQ(table->Model->CellText(0, tpcDistance), QStringLiteral("- -"));

  const TTripLogPointArray before = log.Points;
  const QImage pictureBefore = RenderDiagramImage(*route);
  const int undoBefore = DocumentUndoList().Count();
  SelectRows({point - 3, point - 2});  // another row's selection does not widen the change
  ClickCheck(point, false);
  EXPECT_FALSE(log.IsPointValid(point));
  for (int i = 0; i < log.PointCount(); ++i)
    if (i != point) EXPECT_EQ(log.IsPointValid(i), IsTimeEnabled(before[size_t(i)].RelativeTime)) << i;
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 1);
  EXPECT_EQ(table->Model->data(table->Model->index(point, tpcPoint), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  EXPECT_TRUE(table->Model->data(table->Model->index(point, tpcTime), Qt::FontRole).value<QFont>().strikeOut());
  EXPECT_NE(RenderDiagramImage(*route), pictureBefore);

  action("EditUndo")->trigger();
  QApplication::processEvents();
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore);
  EXPECT_TRUE(samePoints(log.Points, before));
  EXPECT_EQ(table->Model->data(table->Model->index(point, tpcPoint), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(RenderDiagramImage(*route), pictureBefore);

  // The list taking the focus makes the table the active view.
  QFocusEvent focus(QEvent::FocusIn);
  QApplication::sendEvent(table->PointsList, &focus);
  ASSERT_FALSE(form->Views.ActiveForms().empty());
  EXPECT_EQ(form->Views.ActiveForms().front(), static_cast<IActiveView*>(table));

  // Opening it again brings the same window forward.
  TripLogItem("ViewTripLogDetailsAction")->trigger();
  EXPECT_EQ(TTripLogDetailsTableForm::OpenTables().size(), 1u);
}

// A check changed on a selected row goes to every selected row; Disable All
// and Enable All act on the selection, or on every row without one; each
// change is one undo step.
TEST_F(TripLogPointTable, ChecksGoToTheSelectionOrToEveryRow) {
  const int k = VisibleTripLog();
  int point = -1;
  ASSERT_NO_FATAL_FAILURE(OpenTable(k, point));
  TTripLog& log = *TripLogCollection().GetTripLog(k);
  const TTripLogPointArray before = log.Points;
  const int undoBefore = DocumentUndoList().Count();
  auto disabled = [&] {
    std::vector<int> out;
    for (int i = 0; i < log.PointCount(); ++i)
      if (!log.IsPointValid(i)) out.push_back(i);
    return out;
  };
  ASSERT_TRUE(disabled().empty());

  SelectRows({point, point + 2, point + 4});
  ClickCheck(point + 2, false);
  EXPECT_EQ(disabled(), (std::vector<int>{point, point + 2, point + 4}));

  SelectRows({point + 2, point + 3});
  table->EnableAll();
  EXPECT_EQ(disabled(), (std::vector<int>{point, point + 4}));

  table->PointsList->selectionModel()->clearSelection();
  table->DisableAll();
  EXPECT_EQ(int(disabled().size()), log.PointCount());
  table->EnableAll();
  EXPECT_TRUE(disabled().empty());
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 4);
  // Enabling what is enabled pushes nothing.
  table->EnableAll();
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 4);

  for (int n = 0; n < 4; ++n) action("EditUndo")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(samePoints(log.Points, before));
}

// Selecting rows highlights their enabled points; a highlight made on the
// diagram selects the rows of its points (one point alone selects none);
// Split is offered for exactly one selected row.
TEST_F(TripLogPointTable, SelectionAndHighlightFollowEachOther) {
  const int k = VisibleTripLog();
  int point = -1;
  ASSERT_NO_FATAL_FAILURE(OpenTable(k, point));
  TTripLog& log = *TripLogCollection().GetTripLog(k);
  log.SetIsPointValid(point + 1, false);

  SelectRows({point + 2, point, point + 1});
  EXPECT_EQ(log.HighlightedPoints, (std::vector<int32_t>{point, point + 2}));
  EXPECT_FALSE(table->SplitButton->isEnabled());
  SelectRows({point});
  EXPECT_TRUE(table->SplitButton->isEnabled());

  HighlightSelectedTripLogPoints(log, route, {point + 3, point + 5});
  QApplication::processEvents();
  std::vector<int> rows;
  for (const QModelIndex& r : table->PointsList->selectionModel()->selectedRows())
    rows.push_back(table->Sorted->mapToSource(r).row());
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<int>{point + 3, point + 5}));
  HighlightSelectedTripLogPoints(log, route, {point + 3});
  QApplication::processEvents();
  EXPECT_TRUE(table->PointsList->selectionModel()->selectedRows().isEmpty());
}

// Copy without a selection copies every row: the start time in lower case,
// the captions and one line per point, values with blanks, commas or quotes
// quoted, each line ended by CR LF; with a selection only its rows.
TEST_F(TripLogPointTable, CopyPutsCommaTextOfTheRowsOnTheClipboard) {
  const int k = VisibleTripLog();
  int point = -1;
  ASSERT_NO_FATAL_FAILURE(OpenTable(k, point));
  TTripLog& log = *TripLogCollection().GetTripLog(k);
  table->PointsList->selectionModel()->clearSelection();
  table->Copy();
  const QString all = QApplication::clipboard()->text();
  ASSERT_TRUE(all.endsWith(QStringLiteral("\r\n")));
  const QStringList lines = all.chopped(2).split(QStringLiteral("\r\n"));
  ASSERT_EQ(lines.size(), log.PointCount() + 2);
  EXPECT_EQ(lines[0], lines[0].toLower());
  EXPECT_FALSE(lines[0].isEmpty());
  EXPECT_EQ(lines[1], QStringLiteral("\"Point #\",\"Time (sec)\",\"Prev Node\",\"Next Node\",\"Speed (mph)\","
                                     "\"Heading (deg)\",\"Distance (feet)\",Longitude,Latitude"));
  // Point 1: no step distance; its position in degrees and minutes, quoted.
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("1,0.0,"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral(",\"- -\",\"W 1"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("'\""))) << lines[2].toStdString();

  SelectRows({point + 1, point});
  table->Copy();
  const QStringList some = QApplication::clipboard()->text().chopped(2).split(QStringLiteral("\r\n"));
  ASSERT_EQ(some.size(), 4);
  EXPECT_EQ(some[2], lines[point + 2]);
  EXPECT_EQ(some[3], lines[point + 3]);
}

// Without a diagram to place the points, the node columns show "- -"; a
// table closes with its trip log, and Split through the table splits it.
TEST_F(TripLogPointTable, NodesNeedADiagramAndTheTableGoesWithItsTripLog) {
  TTripLog& log = *TripLogCollection().GetTripLog(VisibleTripLog());
  TTripLogPointsModel alone(log, {});
  for (int i = 0; i < log.PointCount(); i += 7) {
    EXPECT_EQ(alone.CellText(i, tpcPrevNode), QStringLiteral("- -"));
    EXPECT_EQ(alone.CellText(i, tpcNextNode), QStringLiteral("- -"));
  }

  int point = -1;
  ASSERT_NO_FATAL_FAILURE(OpenTable(VisibleTripLog(), point));
  const int count = TripLogCollection().GetTripLogCount();
  const int points = log.PointCount();
  rec.answers.push_back(mrYes);
  SelectRows({point});
  table->SplitTripLog();
  QApplication::processEvents();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), count + 1);
  EXPECT_EQ(table->Model->rowCount(), log.PointCount());
  EXPECT_LT(log.PointCount(), points);

  QPointer<TTripLogDetailsTableForm> watched(table);
  TripLogCollection().DeleteTripLogSimply(&log, true, false);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(TTripLogDetailsTableForm::OpenTables().empty());
  EXPECT_TRUE(watched.isNull());
  for (IActiveView* view : form->Views.GetTopControls()) EXPECT_NE(view->ViewKind(), TViewKind::TripLogDetailTable);
}

// The pop-up's "&Copy" sub-menu puts the pointed trip log on the clipboard
// as KML or GPX text beside the trip log itself, or its stops as KML.
TEST_F(TripLogPointTable, PopupCopyItemsPutThePointedTripLogOnTheClipboard) {
  const int k = VisibleTripLog();
  int point = -1;
  ASSERT_NO_FATAL_FAILURE(PointAt(k, point));
  struct Case {
    const char* action;
    const char* root;
    bool withTripLog;
  };
  for (const Case& c :
       {Case{"EditCopyTripLogAsKMLAction", "<kml", true}, Case{"EditCopyTripLogAsGPXAction", "<gpx", true},
        Case{"EditCopyTripLogStopsAsKMLAction", "<kml", false}}) {
    SCOPED_TRACE(c.action);
    QApplication::clipboard()->clear();
    QAction* a = TripLogItem(c.action);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->text().contains(QLatin1String(c.root))) << mime->text().left(200).toStdString();
    EXPECT_EQ(mime->hasFormat(kClipboardFormatTripLog), c.withTripLog);
  }
  // The trip log's name is in its KML.
  TripLogItem("EditCopyTripLogAsKMLAction")->trigger();
  EXPECT_TRUE(
      QApplication::clipboard()->text().contains(TripLogCollection().GetTripLog(k)->Header.Name.get().toHtmlEscaped()));
}

// Sorting by a column orders the rows by the column's value (numbers as
// numbers, not as their texts; node names without regard to case), and by
// point number again in array order.
TEST_F(TripLogPointTable, SortingByAColumnOrdersTheRowsByItsValue) {
  const int k = VisibleTripLog();
  int point = -1;
  ASSERT_NO_FATAL_FAILURE(OpenTable(k, point));
  const TTripLog& log = *TripLogCollection().GetTripLog(k);
  struct Case {
    int column;
    double (*key)(const TTripLog&, int);
  };
  const Case cases[] = {
      {tpcTime, [](const TTripLog& l, int p) { return l.PointTime(p); }},
      {tpcSpeed, [](const TTripLog& l, int p) { return double(l.Points[size_t(p)].Speed); }},
      {tpcDistance,
       [](const TTripLog& l, int p) { return p == 0 ? -1.0 : double(l.GetMeasuredPointToPointDistance(p)); }},
      {tpcLongitude, [](const TTripLog& l, int p) { return double(l.Points[size_t(p)].RelativeLongitude); }},
      {tpcLatitude, [](const TTripLog& l, int p) { return double(l.Points[size_t(p)].RelativeLatitude); }},
      {tpcPoint, [](const TTripLog&, int p) { return double(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    table->PointsList->sortByColumn(c.column, Qt::AscendingOrder);
    ASSERT_EQ(table->Sorted->rowCount(), log.PointCount());
    for (int r = 1; r < table->Sorted->rowCount(); ++r) {
      const int a = table->Sorted->mapToSource(table->Sorted->index(r - 1, 0)).row();
      const int b = table->Sorted->mapToSource(table->Sorted->index(r, 0)).row();
      ASSERT_LE(c.key(log, a), c.key(log, b)) << "rows " << r - 1 << " and " << r;
    }
  }
  table->PointsList->sortByColumn(tpcNextNode, Qt::AscendingOrder);
  for (int r = 1; r < table->Sorted->rowCount(); ++r) {
    const QString a = table->Sorted->index(r - 1, tpcNextNode).data().toString();
    const QString b = table->Sorted->index(r, tpcNextNode).data().toString();
    ASSERT_LE(QString::compare(a, b, Qt::CaseInsensitive), 0) << a.toStdString() << " / " << b.toStdString();
  }
}
