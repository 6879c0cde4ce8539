// Playing trip logs back through the main window: the diagram pop-up's "Trip
// &Log" commands, the "Trip Log Playback" palette and its timer, the marker
// moving on the diagram window and on the network view, and a movie of the
// playback read back by ffprobe.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <set>

#include "appbase/StreamRecords.h"
#include "diagram/Canvas.h"
#include "diagram/LiveOverlays.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "gps/GPSParameters.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/ShellServices.h"
#include "network/windows/NetworkView.h"
#include "platform/AviMovieSettings.h"
#include "platform/AviWriter.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/AVISettingsForm.h"
#include "shell/CommandTable.h"
#include "shell/DiagramGPSMarker.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/TripLogPlayer.h"
#include "tests/common/DialogAnswers.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogDrawing.h"

namespace {

QByteArray storedTripLogs() {
  TMemoryStream stream;
  TripLogCollection().SaveInStream(stream, true);
  return stream.Memory();
}

class TripLogPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ResetGPSParameters();
    GPSConnection().SetToDefaults();
    GPSConnection().ScrollDiagram = 0;
    GPSConnection().ScrollNetworkView = 0;
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1600, 1000), startup, form, "SampleTrips.Dgm"));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    form->BringToFore(window);
    window->FormActivate();
    MainFormServices().SwitchToTimingPlan(0, false);
    QApplication::processEvents();
    palette = MoviePlaybackForm();
    ASSERT_NE(palette, nullptr);
    TripLogPlaybackTimer().SetClock(&clock);
  }
  void TearDown() override {
    SetPlaybackTripLog(nullptr);
    TripLogPlaybackTimer().SetClock(nullptr);
    TestDialogs().Off<TAVISettingsForm>();
    TripLogCollection().Clear();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
    ResetGPSParameters();
  }

  // Where the fix lies on the diagram; false off the artery.
  bool Mapped(TFullGPSCoordinates fix, QPoint& at) const {
    TGPSPositionMapping m;
    route->MapGPSCoordinates(route->FirstIntersect[0], fix, m);
    at = QPoint(m.MappedPoint.X, m.MappedPoint.Y);
    return m.ClosestIntersect != nullptr;
  }

  // Right-clicks point i of trip log k on the diagram: the pop-up's trip-log
  // items then act on it.
  void PointAt(int k, QPoint& at) {
    TTripLogCollection& c = TripLogCollection();
    TTripLog& log = *c.GetTripLog(k);
    log.SetSecondsFromCycleStartTime();
    const QRect frame = ToQRect(route->DrawingParameter.TimeSpaceFrame);
    const double shift = GetDiagramTimeShift(log, *route);
    for (int i = log.PointCount() / 3; i < log.PointCount(); ++i) {
      if (!log.IsPointValid(i)) continue;
      TFullGPSCoordinates fix;
      log.GetFullGPSCoordinates(i, fix);
      fix.SecondsOffset = log.PointTime(i) * 86400 + shift;
      if (Mapped(fix, at) && frame.contains(at)) break;
    }
    ASSERT_TRUE(DiagramEditingShellInstalled());
    DiagramEditingShell().SelectTripLogPointAt(*window, at);
    ASSERT_EQ(c.SelectedTripLogIndex, k);
    ASSERT_TRUE(c.VeryCloseToSelectedTripLogPoint);
  }

  // The pop-up's "Trip &Log" item of that name, the menu brought up to date.
  QAction* TripLogItem(const char* name) {
    form->DiagramPopup->DiagramPopupMenuPopup();
    for (QAction* a : form->DiagramPopup->TripLogMenu->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  }

  int VisibleTripLog() const {
    const TTripLogCollection& c = TripLogCollection();
    for (int i = 0; i < c.GetTripLogCount(); ++i)
      if (c.GetTripLog(i)->IsVisibleInTimingPlan(0)) return i;
    return -1;
  }

  // One tick by hand. The views are brought up to date with the timer held,
  // so that it cannot tick by itself in between on a slow machine.
  void Tick() {
    TTripLogPlaybackTimer& t = TripLogPlaybackTimer();
    if (!t.Timer.isActive()) t.Timer.start();
    t.TripLogPlaybackTimerTimer();
    lastInterval = t.Timer.interval();
    lastActive = t.Timer.isActive();
    t.Timer.stop();
    QApplication::processEvents();
    if (lastActive) t.Timer.start(lastInterval);
  }
  int lastInterval = 0;
  bool lastActive = false;

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
  TMoviePlaybackForm* palette = nullptr;
  qint64 now = 1'000'000;
  // The playback timer's clock: the test's `now`.
  struct TestClock : IPlaybackClock {
    explicit TestClock(const qint64& ms) : now(ms) {}
    qint64 NowMs() override { return now; }
    const qint64& now;
  } clock{now};
};

// A trip log of N points one second apart (one gap of Gap seconds after
// point 10), appended to the document.
TTripLog& AppendEvenTrip(int n, double gap = 1) {
  TTripLog& log = TripLogCollection().AppendNewLog();
  log.Header.Name.set(QStringLiteral("Even"));
  log.Header.StartTime = 46188.5;
  log.Header.ReferenceLatitude = 0.79;
  log.Header.ReferenceLongitude = -2.14;
  double t = 0;
  for (int i = 0; i < n; ++i) {
    log.Points.push_back({float(t / 86400), float(i * 1e-6), 0.0f, 0.0f, 10.0f, 1.0f});
    t += i == 10 ? gap : 1;
  }
  log.NumPointsChanged();
  return log;
}

// The pop-up's playback command plays the trip log under the mouse: the
// palette shows its name, and each tick moves the marker on the diagram to
// where the playback position maps and the network view's marker with it.
// Stop ends it and takes both markers away.
TEST_F(TripLogPlayback, PopupPlaybackMovesTheMarkersAndStopEndsIt) {
  form->CommandSet->Action(QStringLiteral("ViewNetwork"))->trigger();
  QApplication::processEvents();
  TNetworkView* view = TNetworkView::NetworkView;
  ASSERT_NE(view, nullptr);
  const int k = VisibleTripLog();
  ASSERT_GE(k, 0);
  QPoint at;
  ASSERT_NO_FATAL_FAILURE(PointAt(k, at));
  TTripLogCollection& c = TripLogCollection();
  TTripLog& log = *c.GetTripLog(k);
  QAction* play = TripLogItem("ViewTripLogPlaybackAction");
  ASSERT_NE(play, nullptr);
  ASSERT_TRUE(play->isEnabled());
  EXPECT_EQ(play->text(), QStringLiteral("&Playback Trip Log"));
  play->trigger();
  ASSERT_EQ(c.PlaybackTripLog(), &log);
  EXPECT_TRUE(palette->isVisible());
  EXPECT_EQ(palette->windowTitle(), log.GetDisplayName());
  EXPECT_TRUE(TripLogPlaybackTimer().Timer.isActive());

  std::set<int> diagramXs;
  std::set<std::pair<int, int>> networkPoints;
  int compared = 0;
  for (int tick = 0; tick < 150; ++tick) {
    Tick();
    ASSERT_TRUE(c.GetPlayingBackTrip()) << tick;
    TFullGPSCoordinates fix;
    ASSERT_TRUE(c.GetFullGPSPlaybackCoordinates(fix));
    QPoint expected;
    const TDiagramForm::GPSMarker* m = window->CurrentGPSMarker();
    ASSERT_NE(m, nullptr) << tick;
    if (Mapped(fix, expected)) {
      // The marker stands where the playback position maps on the diagram.
      EXPECT_EQ(m->Marker, GPSMarkerRect(expected, GPSMarkerSize(GPSConnection().MarkerBallSize, 0), true)) << tick;
      diagramXs.insert(m->Marker.center().x());
      ++compared;
    }
    if (const std::optional<QPoint> p = view->GPSMarkerPixel()) networkPoints.insert({p->x(), p->y()});
    const double shown = log.PointTime(c.PlayBackTripLogPointIndex) - c.PlayBackSubStep * c.FPlayBackInterval;
    const int seconds = int(std::lround(shown * 86400)) % 86400;
    EXPECT_EQ(palette->ElapsedText, QStringLiteral("%1:%2:%3")
                                        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                        .arg(seconds % 60, 2, 10, QLatin1Char('0')));
  }
  EXPECT_GT(compared, 50);
  EXPECT_GT(diagramXs.size(), 20u);
  EXPECT_GT(networkPoints.size(), 20u);

  palette->StopAction->trigger();
  QApplication::processEvents();
  EXPECT_FALSE(c.GetPlayingBackTrip());
  EXPECT_FALSE(palette->isVisible());
  EXPECT_FALSE(TripLogPlaybackTimer().Timer.isActive());
  EXPECT_EQ(window->CurrentGPSMarker(), nullptr);
  EXPECT_FALSE(view->GPSMarkerPixel().has_value());
}

// The transport buttons: doubling and reversing, pausing and resuming, the
// skips taken by the next tick, and the timer catching up on a late tick.
TEST_F(TripLogPlayback, PaletteButtonsAndTheTimer) {
  TTripLog& log = AppendEvenTrip(120);
  TTripLogCollection& c = TripLogCollection();
  ASSERT_TRUE(SetPlaybackTripLog(&log));
  EXPECT_EQ(c.GetPlayBackInterval(), 1000);
  ASSERT_TRUE(palette->isVisible());

  struct Press {
    QAction* action;
    int step, jump;
    bool running;
  };
  const Press presses[] = {
      {palette->FastForwardAction, 2, 0, true},  {palette->FastForwardAction, 4, 0, true},
      {palette->FastForwardAction, 8, 0, true},  {palette->FastRewindAction, -8, 0, true},
      {palette->FastRewindAction, -16, 0, true}, {palette->PauseAction, 0, 0, false},
      {palette->FastForwardAction, 1, 0, true},  {palette->PauseAction, 0, 0, false},
      {palette->SkipAheadAction, 1, 16, true},   {palette->SkipAheadAction, 1, 32, true},
      {palette->PlayAction, 1, 0, true},         {palette->SkipBackAction, 1, -16, true},
  };
  for (size_t i = 0; i < std::size(presses); ++i) {
    presses[i].action->trigger();
    EXPECT_EQ(palette->StepSize, presses[i].step) << i;
    EXPECT_EQ(palette->JumpSize, presses[i].jump) << i;
    EXPECT_EQ(TripLogPlaybackTimer().Timer.isActive(), presses[i].running) << i;
  }

  // Skips: the next tick moves by the jump once, then by the step again.
  palette->PlayAction->trigger();
  Tick();  // the first point
  ASSERT_EQ(c.PlayBackTripLogPointIndex, 0);
  palette->SkipAheadAction->trigger();
  palette->SkipAheadAction->trigger();
  Tick();
  EXPECT_EQ(c.PlayBackTripLogPointIndex, 32);
  EXPECT_EQ(palette->JumpSize, 0);
  Tick();
  EXPECT_EQ(c.PlayBackTripLogPointIndex, 33);
  palette->SkipBackAction->trigger();
  Tick();
  EXPECT_EQ(c.PlayBackTripLogPointIndex, 33 - 17);

  // The timer: the next interval is the step's time less the lateness, and
  // at least 1 ms.
  struct Late {
    qint64 late;
    int interval;
  };
  for (const Late& l : {Late{0, 1000}, Late{300, 700}, Late{-200, 1200}, Late{999, 1}, Late{5000, 1}}) {
    TTripLogPlaybackTimer& t = TripLogPlaybackTimer();
    now = t.ExpectedEnterTime + l.late;
    Tick();
    EXPECT_EQ(lastInterval, l.interval) << l.late;
    EXPECT_TRUE(lastActive);
  }
  // A tick queued before a pause does nothing.
  palette->PauseAction->trigger();
  const int before = c.PlayBackTripLogPointIndex;
  TripLogPlaybackTimer().TripLogPlaybackTimerTimer();
  EXPECT_EQ(c.PlayBackTripLogPointIndex, before);

  // The end of the trip ends the playback, the timer and the palette.
  palette->PlayAction->trigger();
  for (int i = 0; i < 200 && c.GetPlayingBackTrip(); ++i) Tick();
  EXPECT_FALSE(c.GetPlayingBackTrip());
  EXPECT_FALSE(TripLogPlaybackTimer().Timer.isActive());
  EXPECT_FALSE(palette->isVisible());
}

// Deleting the trip log that plays ends the playback: the timer stops and
// the palette goes, and no later tick reaches the freed trip log.
TEST_F(TripLogPlayback, DeletingThePlayedTripLogEndsThePlayback) {
  TTripLog& log = AppendEvenTrip(30);
  ASSERT_TRUE(SetPlaybackTripLog(&log));
  Tick();
  TripLogCollection().DeleteTripLogSimply(&log, true, false);
  QApplication::processEvents();
  EXPECT_FALSE(TripLogCollection().GetPlayingBackTrip());
  EXPECT_FALSE(TripLogPlaybackTimer().Timer.isActive());
  EXPECT_FALSE(palette->isVisible());
  EXPECT_EQ(window->CurrentGPSMarker(), nullptr);
}

// Hide, Show Only and the speed-coded points of the pop-up, each undone to
// every trip log's stored bytes; a trip log shown in selected plans included.
TEST_F(TripLogPlayback, PopupTripLogChangesUndoToTheStoredBytes) {
  TTripLogCollection& c = TripLogCollection();
  const int k = VisibleTripLog();
  ASSERT_GE(k, 0);
  // One shows in chosen plans only, so hiding it changes its plan list.
  TTripLog& chosen = *c.GetTripLog(k);
  chosen.Header.IsVisibleInPlan = TPSelected;
  chosen.MyApplicableTimingPlans.SelectedTimingPlans = {0, 1};
  struct Case {
    const char* item;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"EditHideTripLogAction", [&] { EXPECT_FALSE(chosen.IsVisibleInTimingPlan(0)); }},
      {"EditShowOnlyTripLogAction",
       [&] {
         for (int i = 0; i < c.GetTripLogCount(); ++i)
           EXPECT_EQ(c.GetTripLog(i)->IsVisibleInTimingPlan(0), i == k) << i;
       }},
      {"EditShowTripLogPointsAction", [&] { EXPECT_NE(chosen.Header.DisplayOptions & DOSpeedColoredPoints, 0); }},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.item);
    QPoint at;
    ASSERT_NO_FATAL_FAILURE(PointAt(k, at));
    const QByteArray before = storedTripLogs();
    const int undoCount = DocumentUndoList().Count();
    Doc().DocumentSaved = true;
    QAction* a = TripLogItem(cs.item);
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    cs.check();
    EXPECT_FALSE(Doc().DocumentSaved);
    EXPECT_NE(storedTripLogs(), before);
    ASSERT_EQ(DocumentUndoList().Count(), undoCount + 1);
    form->CommandSet->UpdateActions();
    form->CommandSet->Action(QStringLiteral("EditUndo"))->trigger();
    EXPECT_EQ(storedTripLogs(), before);
  }
}

// The pop-up's items follow the right click: away from every trace the
// trip-log items are disabled.
TEST_F(TripLogPlayback, TripLogItemsNeedAPointUnderTheMouse) {
  TripLogCollection().ClearSelections();
  for (const char* name : kTripLogPopupCommands) {
    if (!name) continue;
    QAction* a = TripLogItem(name);
    ASSERT_NE(a, nullptr) << name;
    EXPECT_FALSE(a->isEnabled()) << name;
  }
  QPoint at;
  ASSERT_NO_FATAL_FAILURE(PointAt(VisibleTripLog(), at));
  for (const char* name : kTripLogPopupCommands)
    if (name) EXPECT_TRUE(TripLogItem(name)->isEnabled()) << name;
}

// ---------------------------------------------------------------------------
// Movies

bool HaveFfprobe() { return !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty(); }

struct MovieProbe {
  QString codec;
  int width = 0, height = 0, frames = 0;
  double frameMs = 0;
};

MovieProbe ProbeMovie(const QString& file) {
  QProcess p;
  p.start(QStringLiteral("ffprobe"),
          {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
           "stream=codec_name,width,height,nb_read_frames,r_frame_rate", "-of", "json", file});
  EXPECT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  const QJsonObject s =
      QJsonDocument::fromJson(p.readAllStandardOutput()).object()["streams"].toArray().at(0).toObject();
  MovieProbe m;
  m.codec = s["codec_name"].toString();
  m.width = s["width"].toInt();
  m.height = s["height"].toInt();
  m.frames = s["nb_read_frames"].toString().toInt();
  const QStringList rate = s["r_frame_rate"].toString().split(QLatin1Char('/'));
  if (rate.size() == 2 && rate[0].toDouble() > 0) m.frameMs = 1000.0 * rate[1].toDouble() / rate[0].toDouble();
  return m;
}

// How many frames a movie of log has: one before the first step, then one per
// position: each point, and the sub-steps of the interval between two.
int ExpectedMovieFrames(const TTripLog& log) {
  float smallest = 0;
  for (int i = 1; i < log.PointCount(); ++i) {
    const float d = std::fabs(log.Points[size_t(i)].RelativeTime) - std::fabs(log.Points[size_t(i - 1)].RelativeTime);
    if (d * 86400.0f > 0.05f && (smallest == 0 || d < smallest)) smallest = d;
  }
  const double interval = smallest > 0 ? smallest : 1.0;
  int frames = 1;
  double last = -1;
  for (int i = 0; i < log.PointCount(); ++i) {
    if (!log.IsPointValid(i)) continue;
    const double t = log.PointTime(i);
    if (last < 0) {
      frames += 1;
    } else if (t != last) {
      frames += std::max(1, int(std::lround((t - last) / interval)));
    } else {
      continue;
    }
    last = t;
  }
  return frames;
}

// A movie of the diagram window's drawing area at four times the speed of
// the trip, in Motion JPEG: every position is one frame of the area's size,
// each a quarter of the interval long. The settings dialog opened with the
// stored choices and stored the new ones.
TEST_F(TripLogPlayback, MovieOfThePlaybackOnTheDiagramWindow) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed: the movie cannot be read back";
  TTripLogCollection& c = TripLogCollection();
  TTripLog& log = *c.GetTripLog(VisibleTripLog());
  // A part of the drive keeps the movie short.
  log.Points.resize(80);
  log.NumPointsChanged();
  const int expectedFrames = ExpectedMovieFrames(log);
  const QString file = dir.filePath(QStringLiteral("trip.avi"));

  QString sourceText;
  int shown = 0;
  TestDialogs().On<TAVISettingsForm>([&](QWidget& w) {
    auto& d = static_cast<TAVISettingsForm&>(w);
    ++shown;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("AVI Video Settings"));
    const QString diagramText = QStringLiteral("Arterial Diagram \"%1\"").arg(route->GetCaption());
    const auto rows = d.SourceList->findItems(diagramText, Qt::MatchExactly);
    EXPECT_EQ(rows.size(), 1);
    if (rows.isEmpty()) return int(QDialog::Rejected);
    EXPECT_EQ(d.SourceList->item(0)->text(), QStringLiteral("Corvanta Main Window (and all visible windows)"));
    d.SourceList->setCurrentItem(rows[0]);
    d.CompressorList->setCurrentIndex(d.CompressorList->findText(QStringLiteral("MJPG"), Qt::MatchStartsWith));
    d.IncludeBorder->setChecked(false);
    d.MaximizeWindow->setChecked(false);
    d.SpeedList->setCurrentText(QStringLiteral("4 x"));
    sourceText = rows[0]->text();
    d.accept();
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(SaveTripLogToAviMovieFile(log, file));
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(c.GetPlayingBackTrip());
  ASSERT_FALSE(rec.asked.empty());
  EXPECT_EQ(rec.asked.back().text, QStringLiteral("Finished creating movie of Trip Log playback."));
  EXPECT_EQ(rec.asked.back().helpContext, 200);

  const MovieProbe m = ProbeMovie(file);
  EXPECT_EQ(m.codec, QStringLiteral("mjpeg"));
  const QSize area = window->ScrollBox()->viewport()->size();
  EXPECT_EQ(m.width, area.width());
  EXPECT_EQ(m.height, area.height());
  EXPECT_EQ(m.frames, expectedFrames);
  // The stored choices.
  const TAVIMovieCompressorSettings& s = AVIMovieSettings();
  EXPECT_EQ(AVICompressorCode(s), QStringLiteral("MJPG"));
  EXPECT_EQ(s.PlaybackSpeedNumerator, 4);
  EXPECT_EQ(s.PlaybackSpeedDenominator, 1);
  EXPECT_EQ(s.MovieOptions, 0);
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly(kProgramKey));
  EXPECT_EQ(reg.ReadBinary(QString::fromLatin1(kVideoCompressorOptionsValue)),
            QByteArray(reinterpret_cast<const char*>(&s), sizeof s));
  // A quarter of the trip's interval per frame.
  float smallest = 0;
  for (int i = 1; i < log.PointCount(); ++i) {
    const float d = std::fabs(log.Points[size_t(i)].RelativeTime) - std::fabs(log.Points[size_t(i - 1)].RelativeTime);
    if (d * 86400.0f > 0.05f && (smallest == 0 || d < smallest)) smallest = d;
  }
  EXPECT_NEAR(m.frameMs, std::round(double(smallest) * 86400000.0) / 4, 1.0);
}

// The trip log deleted while its movie is being made (the movie lets the
// program answer events between frames): the movie ends at that frame and
// is a complete file; the playback is over.
TEST_F(TripLogPlayback, DeletingTheTripLogEndsItsMovie) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed: the movie cannot be read back";
  TTripLog& log = AppendEvenTrip(40);
  const QString file = dir.filePath(QStringLiteral("cut.avi"));
  TestDialogs().On<TAVISettingsForm>([&](QWidget& w) {
    auto& d = static_cast<TAVISettingsForm&>(w);
    d.SourceList->setCurrentRow(0);  // the main window
    // Deleted once the recording answers events.
    QTimer::singleShot(0, form, [&log] { TripLogCollection().DeleteTripLogSimply(&log, false, true); });
    d.accept();
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(SaveTripLogToAviMovieFile(log, file));
  EXPECT_FALSE(TripLogCollection().GetPlayingBackTrip());
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 4);
  const MovieProbe m = ProbeMovie(file);
  EXPECT_GE(m.frames, 1);
  EXPECT_LT(m.frames, 5);
  EXPECT_EQ(m.width, form->width());
}

// File > New by key and from the menu, and a file opened from the desktop,
// while the movie is made (it paints the document between frames): the
// document stays, and the movie is whole.
TEST_F(TripLogPlayback, TheMovieKeepsTheDocumentItFilms) {
  if (!HaveFfprobe()) GTEST_SKIP() << "ffprobe is not installed: the movie cannot be read back";
  TTripLog& log = AppendEvenTrip(40);
  const int diagrams = Diagrams().Count(), logs = TripLogCollection().GetTripLogCount();
  const QString file = dir.filePath(QStringLiteral("kept.avi"));
  int tried = 0;
  TestDialogs().On<TAVISettingsForm>([&](QWidget& w) {
    auto& d = static_cast<TAVISettingsForm&>(w);
    d.SourceList->setCurrentRow(0);  // the main window
    QTimer::singleShot(0, form, [&] {
      ++tried;
      QTest::keyClick(form->windowHandle(), Qt::Key_N, Qt::ControlModifier);
      if (QAction* fileNew = form->findChild<QAction*>(QStringLiteral("FileNew"))) fileNew->trigger();
      EXPECT_FALSE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Other.Dgm"))));
      EXPECT_EQ(Diagrams().Count(), diagrams);
      EXPECT_EQ(TripLogCollection().GetTripLogCount(), logs);
    });
    d.accept();
    return int(QDialog::Accepted);
  });
  EXPECT_TRUE(SaveTripLogToAviMovieFile(log, file));
  EXPECT_EQ(tried, 1);
  EXPECT_EQ(Diagrams().Count(), diagrams);
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), logs);
  EXPECT_EQ(ProbeMovie(file).frames, ExpectedMovieFrames(log));
}

// No movie while a playback runs: the dialog is not shown and no file is made.
TEST_F(TripLogPlayback, NoMovieWhileAPlaybackRuns) {
  TTripLog& log = AppendEvenTrip(20);
  ASSERT_TRUE(SetPlaybackTripLog(&log));
  int shown = 0;
  TestDialogs().On<TAVISettingsForm>([&](QWidget&) {
    ++shown;
    return int(QDialog::Rejected);
  });
  const QString file = dir.filePath(QStringLiteral("none.avi"));
  EXPECT_FALSE(SaveTripLogToAviMovieFile(log, file));
  EXPECT_EQ(shown, 0);
  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(TripLogCollection().PlaybackTripLog(), &log);
}

// The settings dialog opens with the stored choices and its enabling rules.
TEST_F(TripLogPlayback, MovieSettingsDialogShowsTheStoredChoices) {
  TAVIMovieCompressorSettings& s = AVIMovieSettings();
  SetAVIMovieSettingsToDefaults(s);
  SetAVICompressorCode(s, QStringLiteral("MJPG"));
  s.CompressionQuality = 7000;
  s.CompressOnTheFly = 0;
  s.MovieOptions = moShowPlaybackPalette | moMaximizeWindow;
  s.PlaybackSpeedNumerator = 1;
  s.PlaybackSpeedDenominator = 4;
  ASSERT_TRUE(SaveAVICompressorSettings());
  SetAVIMovieSettingsToDefaults(s);  // the dialog reads the stored value

  AviWriter writer(dir.filePath(QStringLiteral("x.avi")));
  std::vector<TMovieSource> sources{{QStringLiteral("Main"), form, {}, true},
                                    {QStringLiteral("Diagram"), window, {}, false}};
  TAVISettingsForm d(form, writer, sources);
  EXPECT_TRUE(d.CompressorList->currentText().startsWith(QStringLiteral("MJPG")));
  EXPECT_EQ(writer.Compression(), QStringLiteral("MJPG"));
  EXPECT_EQ(d.QualityList->currentText(), QStringLiteral("Medium"));  // the first not above 7000
  EXPECT_EQ(writer.CompressionQuality(), 6000);
  EXPECT_FALSE(d.OnTheFly->isChecked());
  EXPECT_TRUE(d.ShowPlaybackStatus->isChecked());
  EXPECT_TRUE(d.MaximizeWindow->isChecked());
  EXPECT_FALSE(d.IncludeBorder->isChecked());
  EXPECT_EQ(d.SpeedList->currentText(), QStringLiteral("1/4 x (Slo Mo)"));
  EXPECT_EQ(d.SpeedList->count(), 31);
  EXPECT_EQ(d.SpeedList->itemText(15), QStringLiteral("16 x"));
  EXPECT_EQ(d.SpeedList->itemText(30), QStringLiteral("1/16 x (Slo Mo)"));

  // Enabling: maximize for a window other than the main one; the border only
  // while maximize is enabled and off.
  struct Row {
    int source;
    bool maximize;
    bool maximizeEnabled, borderEnabled;
  };
  for (const Row& r : {Row{0, false, false, false}, Row{1, true, true, false}, Row{1, false, true, true},
                       Row{0, true, false, false}}) {
    d.SourceList->setCurrentRow(r.source);
    d.MaximizeWindow->setChecked(r.maximize);
    EXPECT_EQ(d.MaximizeWindow->isEnabled(), r.maximizeEnabled) << r.source << r.maximize;
    EXPECT_EQ(d.IncludeBorder->isEnabled(), r.borderEnabled) << r.source << r.maximize;
  }
  // Uncompressed clears the code.
  d.CompressorList->setCurrentIndex(0);
  EXPECT_EQ(AVICompressorCode(s), QString());
  EXPECT_EQ(writer.Compression(), QString());
}

// The image markers face the way the vehicle goes and keep facing it while
// it stands; a marker of an image is as wide as the image.
TEST(GPSMarkerImage, FacesTheWayOfTravel) {
  struct Case {
    int previous;
    QLine line;
    int expected;
  };
  const Case cases[] = {
      {0, QLine(10, 20, 20, 10), 2},    // left to right
      {2, QLine(20, 20, 10, 10), 1},    // right to left
      {1, QLine(15, 20, 15, 10), 1},    // standing keeps it
      {2, QLine(600, 20, 600, 10), 2},  // standing keeps it, wherever
      {0, QLine(100, 20, 100, 10), 2},  // not yet known: left half faces right
      {0, QLine(700, 20, 700, 10), 1},  // right half faces left
  };
  for (const Case& c : cases) EXPECT_EQ(GPSMarkerImageIndex(c.previous, c.line, 1000), c.expected) << c.line.x1();
  EXPECT_EQ(GPSMarkerImageWidth(GI_HandDrawn), 0);
  EXPECT_EQ(GPSMarkerImageWidth(GI_SmallImage), 16);
  EXPECT_EQ(GPSMarkerImageWidth(GI_LargeImage), 32);
  const QImage right = GPSMarkerImage(32, 2), left = GPSMarkerImage(32, 1);
  ASSERT_EQ(right.size(), QSize(32, 32));
  EXPECT_EQ(left, right.mirrored(true, false));
  EXPECT_NE(left, right);
}

// During a playback with the large image marker the diagram shows the
// vehicle image, of its width, where the ellipse would be.
TEST_F(TripLogPlayback, ImageMarkerDuringPlayback) {
  GPSConnection().GPSImageStyle = GI_LargeImage;
  TTripLog& log = *TripLogCollection().GetTripLog(VisibleTripLog());
  ASSERT_TRUE(SetPlaybackTripLog(&log));
  const TDiagramForm::GPSMarker* m = nullptr;
  for (int i = 0; i < 200 && !(m && m->Marker.width() > 0); ++i) {
    Tick();
    m = window->CurrentGPSMarker();
  }
  ASSERT_NE(m, nullptr);
  ASSERT_GT(m->Marker.width(), 0);
  EXPECT_EQ(m->Marker.width(), 32);
  ASSERT_FALSE(m->Image.isNull());
  EXPECT_EQ(m->Image.size(), QSize(32, 32));
  EXPECT_TRUE(m->ImageIndex == 1 || m->ImageIndex == 2);
}

}  // namespace
