// Trip logs on the diagram windows of the main window: the sample with
// recorded drives, where the "Before" drives of the PM plan wait at red and
// the "After" drives of the AM plan pass on green; the pop-up's hit test and
// the rectangle selection; the trip-log balloon.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cmath>

#include "appbase/StreamRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/PictureExport.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/ShellServices.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/VoDataModule.h"
#include "tests/model/LocalTimeZones.h"
#include "tests/shell/SampleTripsWindowFixture.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

// The diagram's picture with or without the trip logs.
QImage tripWindowPicture(TDiagramRoute& route, bool withTripLogs) {
  IDiagramLayerServices* saved = &DiagramLayerServices();
  TGeographyLayerServices withoutTripLogs;
  if (!withTripLogs) SetDiagramLayerServices(&withoutTripLogs);
  QImage image = RenderDiagramImage(route);
  SetDiagramLayerServices(saved);
  return image;
}

// Where a trip-log moment (seconds into the trip) at an intersection's
// column lies on the diagram.
int tripWindowY(const TDiagramRoute& route, double seconds) {
  const DrawingParameterRecord& p = route.DrawingParameter;
  const double maxWhole = p.MaxWholeCycleSeconds;
  double f = seconds / maxWhole + 0.0001;
  f -= std::floor(f);
  return p.TimeSpaceFrame.Bottom - int(std::lround(f * maxWhole * p.PixelPerSecond));
}

// Whether one of the pixels of the intersection's strip around x shows colour.
bool tripWindowStripShows(const QImage& image, int x, int y, QRgb colour) {
  for (int dx = -2; dx <= 2; ++dx)
    if (image.pixel(x + dx, y) == colour) return true;
  return false;
}

class TripLogDiagramWindow : public SampleTripsWindowFixtureOf<::testing::TestWithParam<const char*>>,
                             protected localzones::InZone {
 protected:
  TripLogDiagramWindow() : InZone(GetParam()) {}
  void SwitchPlan(int plan) {
    MainFormServices().SwitchToTimingPlan(plan, false);
    QApplication::processEvents();
    ASSERT_EQ(Doc().currentTimingPlanIndex(), plan);
  }
  // Where point i of log lies on the diagram; false when it does not map.
  bool MappedAt(TTripLog& log, int i, QPoint& at) const {
    log.SetSecondsFromCycleStartTime();
    TFullGPSCoordinates fix;
    log.GetFullGPSCoordinates(i, fix);
    fix.SecondsOffset = log.PointTime(i) * 86400 + GetDiagramTimeShift(log, *route);
    TGPSPositionMapping m;
    route->MapGPSCoordinates(route->FirstIntersect[0], fix, m);
    at = QPoint(m.MappedPoint.X, m.MappedPoint.Y);
    return m.ClosestIntersect != nullptr;
  }

};

// The "Before" drives of the PM plan stand at the stop lines while the
// strip of the signal ahead shows red; the "After" drives of the AM plan
// cross every signal while its strip shows green. The crossings come from
// the trip logs' own crossing times, placed by the diagram's time shift, and
// the trajectory is drawn through them.
TEST_P(TripLogDiagramWindow, BeforeDrivesWaitAtRedAndAfterDrivesPassOnGreen) {
  ASSERT_NO_FATAL_FAILURE(expectProcessFollowsTheZone());
  const QRgb red = ColorFromTColor(Preferences().DiagramColors[DARedTime]).rgb();
  const QRgb green = ColorFromTColor(Preferences().DiagramColors[DAGreenTime]).rgb();
  struct Case {
    int plan;
    TTripLogType type;
  };
  for (const Case& c : {Case{1, TLBefore}, Case{0, TLAfter}}) {
    SCOPED_TRACE(c.plan);
    ASSERT_NO_FATAL_FAILURE(SwitchPlan(c.plan));
    const QImage with = tripWindowPicture(*route, true);
    const QImage without = tripWindowPicture(*route, false);
    const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
    int logs = 0, stands = 0, crossings = 0;
    for (int k = 0; k < TripLogCollection().GetTripLogCount(); ++k) {
      TTripLog& log = *TripLogCollection().GetTripLog(k);
      if (log.Header.TripLogType != c.type) continue;
      ASSERT_TRUE(log.IsVisibleInTimingPlan(c.plan));
      ++logs;
      const QRgb colour = ColorFromTColor(log.GetColor()).rgb();
      log.SetSecondsFromCycleStartTime();
      const double shift = GetDiagramTimeShift(log, *route);
      // Where traces cross, the one drawn later shows.
      int mapped = 0, shown = 0;
      bool wasStanding = false;
      for (int i = 0; i < log.PointCount(); ++i) {
        if (!log.IsPointValid(i)) continue;
        QPoint at;
        if (MappedAt(log, i, at) && frame.contains(at)) {
          ++mapped;
          if (with.pixel(at) == colour) ++shown;
        }
        const bool standingNow = log.Points[size_t(i)].Speed < kStandingSpeedMps;
        if (standingNow && !wasStanding) {
          // A stand: half way through it, the strip of the signal it waits
          // at shows red at the moment the trip log's time puts there.
          int last = i;
          while (last + 1 < log.PointCount() && log.Points[size_t(last + 1)].Speed < kStandingSpeedMps) ++last;
          double lat = 0, lon = 0;
          log.GetGeographicCoordinates(i, lat, false, lon);
          const IntersectionLink* node = nullptr;
          for (const IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
            if (std::fabs(n->AvgLongitude - lon) < 2e-6) node = n;
          const double middle = (log.PointTime(i) + log.PointTime(last)) / 2 * 86400 + shift;
          const int y = tripWindowY(*route, middle);
          // A trip that begins standing may begin at any moment of the cycle.
          if (node && i > 0 && last > i && y > frame.top() && y < frame.bottom()) {
            ++stands;
            EXPECT_TRUE(tripWindowStripShows(without, node->Position, y, red))
                << "log " << k << " points " << i << "-" << last << " at " << node->Position << "," << y;
          }
        }
        wasStanding = standingNow;
      }
      EXPECT_GT(mapped, 20) << k;
      EXPECT_GE(shown * 10, mapped * 8) << k;
      for (const TIntersectionCrossing& x : log.CalculateIntersectionsEnRoute(route)) {
        const int next = log.ValidSucc(x.StartingIndex);
        if (next >= log.PointCount()) continue;
        const double t =
            (log.PointTime(x.StartingIndex) + x.FracDistance * (log.PointTime(next) - log.PointTime(x.StartingIndex))) *
                86400 +
            shift;
        const QPoint at(x.Intersection->Position, tripWindowY(*route, t));
        if (!frame.contains(at)) continue;
        ++crossings;
        if (c.type == TLAfter) {
          EXPECT_TRUE(tripWindowStripShows(without, at.x(), at.y(), green))
              << "log " << k << " crossing at " << at.x() << "," << at.y();
        }
      }
    }
    EXPECT_EQ(logs, 2);
    EXPECT_GT(crossings, 6);
    if (c.type == TLBefore)
      EXPECT_GE(stands, 3);
    else
      EXPECT_EQ(stands, 0);
  }
}

// A drive standing at a stop line is drawn there: the points of each stand
// map to the column of the intersection it waits at and the window's picture
// shows the trace at them. The drives carry their receiver's altitude.
TEST_P(TripLogDiagramWindow, StandingDrivesAreDrawnAtTheirStopLines) {
  ASSERT_NO_FATAL_FAILURE(SwitchPlan(1));
  const QImage with = tripWindowPicture(*route, true);
  const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
  // A stop line lies within about 60 ft of the intersection's centre.
  const int reach = int(std::lround(80 * route->DrawingParameter.PixelPerFoot)) + 1;
  int standing = 0, shown = 0;
  for (int k = 0; k < TripLogCollection().GetTripLogCount(); ++k) {
    TTripLog& log = *TripLogCollection().GetTripLog(k);
    if (log.Header.TripLogType != TLBefore) continue;
    const QRgb colour = ColorFromTColor(log.GetColor()).rgb();
    for (int i = 1; i < log.PointCount(); ++i) {
      if (!log.IsPointValid(i) || log.Points[size_t(i)].Speed >= kStandingSpeedMps) continue;
      double lat = 0, lon = 0;
      log.GetGeographicCoordinates(i, lat, false, lon);
      const IntersectionLink* node = nullptr;
      for (const IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
        if (std::fabs(n->AvgLongitude - lon) < 2e-6) node = n;
      if (!node) continue;
      ASSERT_NE(log.Header.ReferenceAltitude + double(log.Points[size_t(i)].RelativeAltitude), 0.0);
      QPoint at;
      ASSERT_TRUE(MappedAt(log, i, at)) << "log " << k << " point " << i;
      EXPECT_LE(std::abs(at.x() - node->Position), reach) << "log " << k << " point " << i;
      if (!frame.contains(at)) continue;
      ++standing;
      if (tripWindowStripShows(with, at.x(), at.y(), colour)) ++shown;
    }
  }
  EXPECT_GE(standing, 8);
  EXPECT_GE(shown * 10, standing * 9);
}

// A right click selects the nearest trip-log point for the pop-up; a point
// the window's picture shows under the mouse gets the balloon's texts.
TEST_P(TripLogDiagramWindow, RightClickAndBalloonFindThePointUnderTheMouse) {
  ASSERT_NO_FATAL_FAILURE(SwitchPlan(0));
  window->RedrawDiagram();
  QApplication::processEvents();
  TTripLogCollection& c = TripLogCollection();
  int k = -1;
  for (int i = 0; i < c.GetTripLogCount() && k < 0; ++i)
    if (c.GetTripLog(i)->IsVisibleInTimingPlan(0)) k = i;
  ASSERT_GE(k, 0);
  TTripLog& log = *c.GetTripLog(k);
  QPoint at;
  int index = -1;
  const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
  for (int i = log.PointCount() / 3; i < log.PointCount() && index < 0; ++i)
    if (log.IsPointValid(i) && MappedAt(log, i, at) && frame.contains(at)) index = i;
  ASSERT_GE(index, 0);

  ASSERT_TRUE(DiagramEditingShellInstalled());
  DiagramEditingShell().SelectTripLogPointAt(*window, at + QPoint(1, 1));
  EXPECT_EQ(c.SelectedTripLogIndex, k);
  EXPECT_TRUE(c.VeryCloseToSelectedTripLogPoint);
  QPoint found;
  EXPECT_EQ(GetClosestTripLogPoint(log, *route, at + QPoint(1, 1), found), c.SelectedTripLogPointIndex);

  ASSERT_TRUE(VoDataModuleHostInstalled());
  auto hint = [](IActiveView& view, QWidget* control, QPoint cursor, QString& header, QString& label, QRect& at) {
    return VoDataModuleHost().SelectTripLogPointHint(view, control, cursor, header, label, at);
  };
  QString header, label;
  QRect where;
  ASSERT_TRUE(hint(*window, window->PaintBox(), at, header, label, where));
  EXPECT_EQ(header, QStringLiteral("Trip Log \"%1\"").arg(log.GetDisplayName()));
  EXPECT_FALSE(label.isEmpty());
  EXPECT_TRUE(where.contains(at));
  // Far from every trace: no balloon.
  const QPoint far(frame.left() + 2, frame.top() + 2);
  bool nearAny = false;
  for (int i = 0; i < c.GetTripLogCount(); ++i) {
    QPoint d;
    if (GetClosestTripLogPoint(*c.GetTripLog(i), *route, far, d) >= 0 && d.manhattanLength() < 12) nearAny = true;
  }
  if (!nearAny) {
    EXPECT_FALSE(hint(*window, window->PaintBox(), far, header, label, where));
  }

  // A rectangle around the point highlights it, and only points inside.
  DiagramEditingShell().SelectTripLogPointsInRect(*route, QRect(at - QPoint(1, 1), QSize(3, 3)));
  ASSERT_FALSE(log.HighlightedPoints.empty());
  for (int32_t h : log.HighlightedPoints) {
    QPoint p;
    ASSERT_TRUE(MappedAt(log, h, p));
    EXPECT_LE(std::abs(p.x() - at.x()), 1);
    EXPECT_LE(std::abs(p.y() - at.y()), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Zones, TripLogDiagramWindow, ::testing::ValuesIn(localzones::kZones), localzones::zoneName);

}  // namespace

namespace {

// View > Cycle Timer shows the line of the current time on the diagram at
// its place in the displayed cycles, and hides it again.
TEST_P(TripLogDiagramWindow, CycleTimerCommandShowsTheLineOfTheCurrentTime) {
  ASSERT_NO_FATAL_FAILURE(expectProcessFollowsTheZone());
  form->CommandSet->UpdateActions();
  QAction* command = form->findChild<QAction*>(QStringLiteral("ViewCycleTimer"));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(), QStringLiteral("&Cycle Timer"));
  EXPECT_FALSE(command->isChecked());
  ASSERT_TRUE(VoDataModuleHostInstalled());
  // The data module's tick: every diagram window that shows.
  auto tick = [](const QDateTime& at) {
    int shown = 0;
    for (ICycleTimerWindow* w : VoDataModuleHost().DiagramWindows())
      if (w->IsShowingNotMinimized()) {
        w->UpdateCycleTimer(at);
        ++shown;
      }
    return shown;
  };
  const QDateTime utc(QDate(2026, 6, 15), QTime(17, 3, 20), Qt::UTC);
  ASSERT_GT(tick(utc), 0);
  EXPECT_TRUE(window->TimerLine()->isHidden());  // the command is off

  command->trigger();
  form->CommandSet->UpdateActions();
  EXPECT_TRUE(command->isChecked());
  EXPECT_NE(Preferences().DesktopParams.ShowCycleTimer, 0);
  tick(utc);
  ASSERT_FALSE(window->TimerLine()->isHidden());
  const DrawingParameterRecord& p = route->DrawingParameter;
  const TDateTime now = localzones::toDateTime(utc);
  double since = (now - route->FirstCycleTimeUTC()) * 86400;
  since -= std::floor(since / 86400) * 86400;
  // Within the displayed cycles; the cycle's last ten-thousandth reads as
  // the next cycle's start.
  double f = std::round(since / p.MaxWholeCycleSeconds * 1e4) / 1e4;
  f -= std::floor(f);
  const double t = f * p.MaxWholeCycleSeconds;
  EXPECT_NEAR(window->TimerLine()->y(), p.TimeSpaceFrame.Bottom - t * p.PixelPerSecond, 1.01);
  // A second later the line is a second higher.
  tick(utc.addSecs(1));
  const double step = p.PixelPerSecond;
  EXPECT_NEAR(window->TimerLine()->y(), p.TimeSpaceFrame.Bottom - (t + 1) * step, 1.01);

  command->trigger();
  EXPECT_EQ(Preferences().DesktopParams.ShowCycleTimer, 0);
  EXPECT_TRUE(window->TimerLine()->isHidden());
  EXPECT_TRUE(window->OffsetPanel()->isHidden());
}

}  // namespace

namespace {

// Every trip log as the document file stores it.
QByteArray tripWindowStoredTripLogs() {
  TMemoryStream stream;
  TripLogCollection().SaveInStream(stream, true);
  return stream.Memory();
}

// A trip-log file of two tracks opened into the document, then Edit > Undo:
// both go, and the trip logs are stored byte for byte as before.
TEST_P(TripLogDiagramWindow, UndoingAnImportOfTwoTracksTakesBothBack) {
  auto makeLog = [](const QString& name, double start) {
    auto log = std::make_unique<TTripLog>();
    log->Header.Name.set(name);
    log->Header.StartTime = start;
    log->Header.ReferenceLatitude = 0.79;
    log->Header.ReferenceLongitude = -2.14;
    log->Points.push_back({0.0f, 0.0f, 0.0f, 0.0f, 10.0f, 1.0f});
    log->Points.push_back({1.0f / 86400, 1e-6f, 0.0f, 0.0f, 10.0f, 1.0f});
    return log;
  };
  auto first = makeLog(QStringLiteral("Morning run"), 46188.5);
  auto second = makeLog(QStringLiteral("Evening run"), 46188.8);
  const QString file = dir.filePath(QStringLiteral("Two.CorvTrip"));
  TripLogCollection().SaveToTripLogFile(file, {first.get(), second.get()});

  const QByteArray before = tripWindowStoredTripLogs();
  const int undoBefore = DocumentUndoList().Count();
  ASSERT_TRUE(form->OpenDocumentFile(file)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 6);
  ASSERT_EQ(DocumentUndoList().Count(), undoBefore + 1);
  form->CommandSet->UpdateActions();
  QAction* undo = form->CommandSet->Action(QStringLiteral("EditUndo"));
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->text(), QStringLiteral("&Undo Import Trip Log"));
  undo->trigger();
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 4);
  EXPECT_EQ(tripWindowStoredTripLogs(), before);
}

}  // namespace
