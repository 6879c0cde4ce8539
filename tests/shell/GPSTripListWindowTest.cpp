// The GPS view's trip list and the trip-log balloon hint in the program: the
// rows of the collection's trip logs when the view opens, a trip log added,
// grown, removed and the collection emptied while it is open; the balloon
// shown once per change of its texts over a diagram window.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QToolTip>
#include <map>
#include <string>

#include "appbase/PreferenceRecords.h"
#include "common/IntersectionEditorRun.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "platform/DateTime.h"
#include "shell/CommandTable.h"
#include "shell/GPSTripList.h"
#include "shell/IntersectGPSPositionForm.h"
#include "shell/ShellDataModuleHost.h"
#include "shell/VoDataModule.h"
#include "shell/WaypointListForm.h"
#include "tests/shell/GPSMainWindowFixture.h"
#include "triplog/TripLogTexts.h"

namespace {

// A trip log of Seconds + 1 points a second apart, started at noon UTC.
std::unique_ptr<TTripLog> gpsTripListLog(const QString& name, int seconds) {
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(name);
  log->Header.StartTime = 46188.5;
  log->Header.ReferenceLatitude = 45.5 * M_PI / 180;
  log->Header.ReferenceLongitude = -122.6 * M_PI / 180;
  log->Header.TripLogType = TLBefore;
  log->Header.TripLogPeriod = 2;  // "AM"
  log->Header.IsVisibleInPlan = TPAll;
  for (int i = 0; i <= seconds; ++i) {
    TTripLogPoint p{};
    p.RelativeTime = float(i / 86400.0);
    p.RelativeLatitude = float(i * 1e-6);
    p.Speed = 10;
    log->Points.push_back(p);
  }
  return log;
}

class GPSTripListWindow : public GPSMainWindowTest {
 protected:
  GPSTripListWindow() : GPSMainWindowTest("Sample.Dgm") {}
  void TearDown() override {
    SetVoDataModuleHost(&ShellDataModuleHost());
    QToolTip::hideText();
    GPSMainWindowTest::TearDown();
  }
  // Adds a trip log to the collection as a reader does: initialised
  // complete, then taken by the collection, which announces it.
  TTripLog& AddLog(const QString& name, int seconds, bool visible) {
    TTripLogCollection& trips = TripLogCollection();
    std::unique_ptr<TTripLog> made = gpsTripListLog(name, seconds);
    TTripLog& log = *made;
    log.Header.IsVisibleInPlan = visible ? TPAll : TPNone;
    log.Initialize(false);
    trips.InsertLog(trips.GetTripLogCount(), std::move(made), true);
    return log;
  }
  // The sample as saved without any geographic coordinates (bare), and
  // surveyed: every intersection with a measured position.
  void WriteBareAndSurveyed(QString& bare, QString& surveyed) {
    auto write = [](const QString& name) {
      TMemoryStream stream;
      SaveDiagramInStream(nullptr, stream);
      QFile f(name);
      return f.open(QIODevice::WriteOnly) && f.write(stream.Memory()) == stream.Memory().size();
    };
    bare = dir.filePath(QStringLiteral("Bare.Dgm"));
    surveyed = dir.filePath(QStringLiteral("Surveyed.Dgm"));
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        n->IntersectionParameters->GPSPosition.clear();
    ASSERT_TRUE(write(bare));
    for (int d = 0; d < Diagrams().Count(); ++d) {
      int k = 0;
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
        TGPSPositionMeasurement m{};
        m.Latitude = (45.50 + 0.05 * d + 0.0015 * ++k) * M_PI / 180;
        m.Longitude = (-122.60 + 0.03 * d + 0.0008 * k) * M_PI / 180;
        n->IntersectionParameters->GPSPosition.assign(1, m);
      }
    }
    ASSERT_TRUE(write(surveyed));
  }
};

}  // namespace

// The view opened after trip logs exist lists every one; rows follow the
// collection while it is open: an added trip log with its texts, a grown one
// with its new duration and point count, a removed one, an emptied list.
TEST_F(GPSTripListWindow, RowsFollowTheTripLogCollection) {
  TripLogCollection().Clear();
  TTripLog& first = AddLog(QStringLiteral("Morning drive"), 90, true);
  QTreeWidget* list = OpenGPSView();
  ASSERT_TRUE(list);
  ASSERT_EQ(list->topLevelItemCount(), 1) << "the view opened after the trip log was read lists it";
  QStringList headers;
  for (int c = 0; c < list->columnCount(); ++c) headers << list->headerItem()->text(c);
  EXPECT_EQ(headers, (QStringList{"Name", "Start Date", "Start Time", "Day", "Type", "Period", "Duration", "Size"}));

  QTreeWidgetItem* row = list->topLevelItem(0);
  EXPECT_EQ(row, GPSTripListRowOf(first));
  EXPECT_EQ(row->text(0), QStringLiteral("Morning drive"));
  EXPECT_EQ(row->checkState(0), Qt::Checked) << "visible in the current timing plan";
  EXPECT_FALSE(row->text(1).isEmpty()) << "start date";
  EXPECT_FALSE(row->text(2).isEmpty()) << "start time";
  EXPECT_FALSE(row->text(3).isEmpty()) << "day";
  EXPECT_EQ(row->data(3, Qt::UserRole + 1).toInt(), DayOfWeek(LocalStartTime(first)));
  EXPECT_EQ(row->text(4), QStringLiteral("Before"));
  EXPECT_EQ(row->text(5), QStringLiteral("AM"));
  EXPECT_EQ(row->data(5, Qt::UserRole + 1).toInt(), 2);
  EXPECT_EQ(row->text(6), QStringLiteral("0:01:30"));
  EXPECT_EQ(row->text(7), QStringLiteral("91"));

  TTripLog& second = AddLog(QStringLiteral("Evening drive"), 25 * 3600, false);
  ASSERT_EQ(list->topLevelItemCount(), 2);
  QTreeWidgetItem* added = GPSTripListRowOf(second);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->text(0), QStringLiteral("Evening drive"));
  EXPECT_EQ(added->checkState(0), Qt::Unchecked) << "visible in no timing plan";
  EXPECT_EQ(added->text(6), QStringLiteral("25:00:00"));

  TTripLogPoint more = first.Points.back();
  more.RelativeTime = float(120 / 86400.0);
  first.Points.push_back(more);
  first.NumPointsChanged();
  EXPECT_EQ(GPSTripListRowOf(first)->text(6), QStringLiteral("0:02:00"));
  EXPECT_EQ(GPSTripListRowOf(first)->text(7), QStringLiteral("92"));

  TripLogCollection().DeleteTripLogSimply(&second, true, false);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Morning drive"));

  TripLogCollection().Clear();
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

// Resting the mouse on a trip-log point of a diagram window shows its
// balloon once; resting there again shows nothing new until the texts
// change; moving off the views cancels the pending hint.
TEST_F(GPSTripListWindow, TripLogBalloonShowsOncePerChangeOfItsTexts) {
  TVoDataModule* data = startup->DataModule.get();
  ASSERT_TRUE(data);
  const QList<TDiagramForm*> windows = form->findChildren<TDiagramForm*>();
  ASSERT_FALSE(windows.isEmpty());
  TDiagramForm* window = windows.front();
  window->show();
  QApplication::processEvents();

  QString label = QStringLiteral("Point #3, at 2.0 seconds");
  int hitTests = 0;
  // The program's host with a hit test of the test's own.
  struct HintingHost : TShellDataModuleHost {
    std::function<bool(IActiveView&, QString&, QString&)> hit;
    bool SelectTripLogPointHint(IActiveView& view, QWidget*, QPoint, QString& header, QString& text, QRect&) override {
      return hit(view, header, text);
    }
  } host;
  host.hit = [&](IActiveView& view, QString& header, QString& text) {
    ++hitTests;
    EXPECT_EQ(view.ViewKind(), TViewKind::DiagramWindow);
    header = QStringLiteral("Trip Log \"Morning drive\"");
    text = label;
    return true;
  };
  SetVoDataModuleHost(&host);

  data->SetTripLogInfoPoint(window, QPoint(20, 20));
  EXPECT_TRUE(data->TripLogPointTimer.isActive());
  data->TripLogPointTimerTimer();
  EXPECT_FALSE(data->TripLogPointTimer.isActive());
  EXPECT_EQ(hitTests, 1);
  EXPECT_TRUE(data->TripLogBalloonShowing());
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Point #3")));
  EXPECT_EQ(data->TripLogHintHeader, QStringLiteral("Trip Log \"Morning drive\""));
  EXPECT_FALSE(data->TripLogTimerRunning);

  QToolTip::hideText();
  ASSERT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
  data->SetTripLogInfoPoint(window, QPoint(20, 20));
  data->TripLogPointTimerTimer();
  EXPECT_EQ(hitTests, 2);
  EXPECT_FALSE(QToolTip::isVisible()) << "the same texts are not shown twice";

  label = QStringLiteral("Point #4, at 3.0 seconds");
  data->SetTripLogInfoPoint(window, QPoint(22, 20));
  data->TripLogPointTimerTimer();
  EXPECT_TRUE(data->TripLogBalloonShowing());
  EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("Point #4")));

  // A tick after the timer stopped does nothing.
  data->TripLogPointTimerTimer();
  EXPECT_EQ(hitTests, 3);

  data->SetTripLogInfoPoint(nullptr, QPoint());
  EXPECT_FALSE(data->TripLogPointTimer.isActive());
  EXPECT_FALSE(data->TripLogBalloonShowing());

  // Balloons switched off: the hint is never armed past the cancel.
  Preferences().DesktopParams.setShowTripLogBalloons(false);
  data->SetTripLogInfoPoint(window, QPoint(20, 20));
  data->TripLogPointTimerTimer();
  EXPECT_EQ(hitTests, 3) << "no hit test while balloons are off";
  EXPECT_FALSE(data->TripLogBalloonShowing());
  Preferences().DesktopParams.setShowTripLogBalloons(true);

  // The control going away stops the timer and forgets it.
  data->SetTripLogInfoPoint(window, QPoint(20, 20));
  data->NotifyDestroyingTripLogInfoPointControl(window);
  EXPECT_FALSE(data->TripLogPointTimer.isActive());
  EXPECT_TRUE(data->TripLogPointControl.isNull());
}

// "Download Trips" on the trip list's pop-up downloads track logs from a
// Garmin receiver only: with the NMEA or Earthmate type chosen on the Setup
// page (no receiver of the program yet) it is grey as the pop-up opens, with
// Garmin's it is enabled.
TEST_F(GPSTripListWindow, DownloadTripsOnlyWhereTheReceiverDownloads) {
  QTreeWidget* list = OpenGPSView();
  ASSERT_TRUE(list);
  QComboBox* type = TGPSStatusForm::Instance->GPSReceiverType;
  auto* menu = list->findChild<QMenu*>(QStringLiteral("TripListMenu"));
  QAction* download = list->findChild<QAction*>(QStringLiteral("TripDownload"));
  ASSERT_TRUE(type && menu && download);
  for (int t : {int(GT_GarminProprietary), int(GT_NMEACompatible), int(GT_Earthmate), int(GT_GarminProprietary)}) {
    SCOPED_TRACE(type->itemText(t).toStdString());
    type->setCurrentIndex(t);
    emit list->customContextMenuRequested(QPoint(4, 4));
    QApplication::processEvents();
    EXPECT_EQ(download->isEnabled(), t == GT_GarminProprietary);
    menu->close();
    QApplication::processEvents();
  }
}

// Trip logs on a document whose intersections have no geographic
// coordinates show on no diagram, and Plots from Trip Logs and the TT & D
// Report stay grey: the trip list says so under its rows, naming the
// diagrams, and says nothing once the intersections have coordinates.
TEST_F(GPSTripListWindow, TripLogsOnADocumentWithoutCoordinatesSayWhyTheyShowNowhere) {
  QString bare, surveyed;
  ASSERT_NO_FATAL_FAILURE(WriteBareAndSurveyed(bare, surveyed));
  ASSERT_TRUE(form->OpenDocumentFile(bare)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  QTreeWidget* list = OpenGPSView();
  ASSERT_TRUE(list);
  auto* note = list->parentWidget()->findChild<QLabel*>(QStringLiteral("TripListNote"));
  ASSERT_TRUE(note);
  EXPECT_TRUE(note->isHidden()) << "no trip log yet: " << note->text().toStdString();

  AddLog(QStringLiteral("Drive"), 60, true);
  QApplication::processEvents();
  EXPECT_FALSE(note->isHidden());
  for (int d = 0; d < Diagrams().Count(); ++d)
    EXPECT_TRUE(note->text().contains(Diagrams().At(d)->GetCaption())) << note->text().toStdString();
  EXPECT_TRUE(note->text().contains(QStringLiteral("geographic coordinates"))) << note->text().toStdString();
  QAction* plots = form->findChild<QAction*>(QStringLiteral("ViewPlots"));
  ASSERT_TRUE(plots);
  EXPECT_FALSE(plots->isEnabled());

  // Surveyed: nothing to say.
  ASSERT_TRUE(form->OpenDocumentFile(surveyed)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  AddLog(QStringLiteral("Drive"), 60, true);
  QApplication::processEvents();
  EXPECT_TRUE(note->isHidden()) << note->text().toStdString();
}

// The same trip logs on the document without coordinates: Plots from Trip
// Logs and the TT & D Report are grey, and what the window shows for them
// (the status bar while the greyed menu item is pointed at, the tool tip)
// says why and names the diagram. Where the diagram has coordinates and is
// grey for want of trip logs along it, the commands' usual texts.
TEST_F(GPSTripListWindow, GreyedTripLogCommandsSayWhyInTheirOwnStatusText) {
  QString bare, surveyed;
  ASSERT_NO_FATAL_FAILURE(WriteBareAndSurveyed(bare, surveyed));
  const char* commands[] = {"ViewPlots", "ViewTTandDReport"};
  std::map<std::string, std::pair<QString, QString>> usual;  // status text, tool tip
  for (const char* name : commands) {
    QAction* a = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_TRUE(a) << name;
    usual[name] = {a->statusTip(), a->toolTip()};
    ASSERT_FALSE(a->statusTip().isEmpty()) << name;
  }
  QMenu* viewMenu = form->CommandSet->Menu(TMenuPlace::View);
  ASSERT_TRUE(viewMenu);
  // The status bar's text while the pointer rests on the command in the
  // open View menu.
  auto statusWhilePointedAt = [&](QAction* a) {
    viewMenu->popup(form->mapToGlobal(QPoint(10, 10)));
    QApplication::processEvents();
    QTest::mouseMove(viewMenu, viewMenu->actionGeometry(a).center());
    QApplication::processEvents();
    const QString shown = form->statusBar()->currentMessage();
    viewMenu->close();
    QApplication::processEvents();
    return shown;
  };

  for (const QString& document : {bare, surveyed}) {
    const bool lacking = document == bare;
    SCOPED_TRACE(lacking ? "without coordinates" : "surveyed");
    ASSERT_TRUE(form->OpenDocumentFile(document)) << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
    AddLog(QStringLiteral("Drive"), 60, true);
    TDiagramRoute* focus = Diagrams().At(0);
    form->Views.ViewDiagram(focus, nullptr, false);
    QApplication::processEvents();
    form->CommandSet->UpdateActions();
    for (const char* name : commands) {
      SCOPED_TRACE(name);
      QAction* a = form->CommandSet->Action(QString::fromLatin1(name));
      ASSERT_FALSE(a->isEnabled());
      if (lacking) {
        for (const QString& text : {a->statusTip(), a->toolTip()}) {
          EXPECT_TRUE(text.contains(QStringLiteral("geographic coordinates"))) << text.toStdString();
          EXPECT_TRUE(text.contains(focus->GetCaption())) << text.toStdString();
        }
        EXPECT_EQ(statusWhilePointedAt(a).toStdString(), a->statusTip().toStdString());
      } else {
        EXPECT_EQ(a->statusTip().toStdString(), usual[name].first.toStdString());
        EXPECT_EQ(a->toolTip().toStdString(), usual[name].second.toStdString());
      }
    }
    TripLogCollection().Clear();
  }
}

// Trip logs recorded on a document whose intersections have no coordinates
// yet show once coordinates arrive, however they arrive: Edit > Paste of
// GPX waypoints (Assign Geographic Coordinates from the main window), the
// same assignment from the intersection's Coordinates dialog with the
// editor cancelled, and the Undo of a paste, which hides them again. The
// trip list's note, Plots from Trip Logs and the TT & D Report follow each
// at once, without OK in the intersection editor or a reopen.
TEST_F(GPSTripListWindow, TripLogsShowAsSoonAsCoordinatesArriveEveryWay) {
  QString bare, surveyed;
  ASSERT_NO_FATAL_FAILURE(WriteBareAndSurveyed(bare, surveyed));
  // The surveyed places of the first diagram's first three intersections, as
  // GPX waypoints named by their IDs; a drive through them.
  ASSERT_TRUE(form->OpenDocumentFile(surveyed)) << GetGlobalPlainErrorMsg().toStdString();
  QApplication::processEvents();
  std::vector<std::pair<double, double>> places;  // degrees
  QString gpx = QStringLiteral("<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"survey\" "
                               "xmlns=\"http://www.topografix.com/GPX/1/1\">\n");
  for (IntersectionLink* n = Diagrams().At(0)->FirstIntersect[0]; n && places.size() < 3; n = n->NextIntersect[0]) {
    const TGPSPositionMeasurement& m = n->IntersectionParameters->GPSPosition.at(0);
    places.push_back({m.Latitude * 180 / M_PI, m.Longitude * 180 / M_PI});
    gpx += QStringLiteral("<wpt lat=\"%1\" lon=\"%2\"><name>#%3</name></wpt>\n")
               .arg(places.back().first, 0, 'f', 7)
               .arg(places.back().second, 0, 'f', 7)
               .arg(n->IntersectionParameters->Static.IntersectionWide.IDNumber);
  }
  gpx += QStringLiteral("</gpx>\n");
  ASSERT_EQ(places.size(), 3u);
  auto addDrive = [&] {
    auto log = std::make_unique<TTripLog>();
    log->Header.Name.set(QStringLiteral("Survey drive"));
    log->Header.StartTime = 46188.5;
    log->Header.ReferenceLatitude = places[0].first * M_PI / 180;
    log->Header.ReferenceLongitude = places[0].second * M_PI / 180;
    log->Header.IsVisibleInPlan = TPAll;
    for (int i = 0; i <= 100; ++i) {
      // From a quarter of the first link before the first place to a quarter
      // of the second link past the third.
      const double u = -0.25 + 2.5 * i / 100;
      const size_t k = u < 1 ? 0 : 1;
      const double f = u - double(k);
      TTripLogPoint p{};
      p.RelativeTime = float(i / 86400.0);
      p.RelativeLatitude =
          float(((places[k].first + f * (places[k + 1].first - places[k].first)) - places[0].first) * M_PI / 180);
      p.RelativeLongitude =
          float(((places[k].second + f * (places[k + 1].second - places[k].second)) - places[0].second) * M_PI / 180);
      p.Speed = 4.5;
      log->Points.push_back(p);
    }
    log->Initialize(false);
    TripLogCollection().InsertLog(TripLogCollection().GetTripLogCount(), std::move(log), true);
  };
  QTreeWidget* list = OpenGPSView();
  ASSERT_TRUE(list);
  auto* note = list->parentWidget()->findChild<QLabel*>(QStringLiteral("TripListNote"));
  ASSERT_TRUE(note);
  QAction* plots = form->CommandSet->Action(QStringLiteral("ViewPlots"));
  QAction* report = form->CommandSet->Action(QStringLiteral("ViewTTandDReport"));
  ASSERT_TRUE(plots && report);
  // Whether the trip log shows on the first diagram: the note does not
  // name it, and the commands that need shown trip logs are enabled there.
  auto expectShown = [&](bool shown, const char* when) {
    SCOPED_TRACE(when);
    QApplication::processEvents();
    form->CommandSet->UpdateActions();  // the commands' timer tick
    const QString named = QStringLiteral("\"%1\"").arg(Diagrams().At(0)->GetCaption());
    EXPECT_EQ(note->isHidden() || !note->text().contains(named), shown) << note->text().toStdString();
    EXPECT_EQ(plots->isEnabled(), shown);
    EXPECT_EQ(report->isEnabled(), shown);
  };
  auto openBare = [&] {
    TripLogCollection().Clear();
    ASSERT_TRUE(form->OpenDocumentFile(bare)) << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
    addDrive();
    form->Views.ViewDiagram(Diagrams().At(0), nullptr, false);
    QApplication::processEvents();
    form->CommandSet->UpdateActions();
    expectShown(false, "without coordinates");
  };
  // "Recalculate all distances?" after an assignment: no.
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Rejected); });
  // Assign Geographic Coordinates: every waypoint to its intersection by
  // its ID, OK.
  int assigned = 0;
  TestDialogs().On<TWaypointListForm>([&](TWaypointListForm& w) {
    ++assigned;
    EXPECT_EQ(w.RowCount(), 3);
    EXPECT_TRUE(w.OKBtn->isEnabled());
    w.OKBtn->click();
    return w.result();
  });

  // Edit > Paste of the waypoints, then its Undo.
  ASSERT_NO_FATAL_FAILURE(openBare());
  QApplication::clipboard()->setText(gpx);
  QAction* paste = form->findChild<QAction*>(QStringLiteral("EditPaste"));
  ASSERT_TRUE(paste);
  form->Commands.Set(TCommand::Paste, true);  // the clipboard's state, as the main window's check sets it
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(paste->isEnabled());
  paste->trigger();
  EXPECT_EQ(assigned, 1);
  expectShown(true, "Edit > Paste");
  undo();
  expectShown(false, "Undo of the paste");

  // The intersection's Coordinates dialog: Paste there assigns the
  // waypoints; the dialog's OK, the editor cancelled.
  ASSERT_NO_FATAL_FAILURE(openBare());
  TDiagramRoute* route = Diagrams().At(0);
  int positions = 0;
  TestDialogs().On<TIntersectGPSPositionForm>([&](TIntersectGPSPositionForm& f) {
    ++positions;
    QApplication::clipboard()->setText(gpx);
    f.UpdateActions();
    EXPECT_TRUE(f.PasteAction->isEnabled());
    f.PasteAction->trigger();
    return int(QDialog::Accepted);
  });
  const int editors = RunIntersectionEditor(route, route->FirstIntersect[0], [](TEditIntersectionDlg& e) {
    auto* button = e.findChild<QPushButton*>(QStringLiteral("CoordinatesBtn"));
    EXPECT_NE(button, nullptr);
    if (button) button->click();
    return int(QDialog::Rejected);
  });
  TestDialogs().Off<TIntersectGPSPositionForm>();
  EXPECT_EQ(editors, 1);
  EXPECT_EQ(positions, 1);
  EXPECT_EQ(assigned, 2);
  expectShown(true, "the Coordinates dialog, editor cancelled");
  TestDialogs().Off<TWaypointListForm>();
  TestDialogs().OffAny();
}
