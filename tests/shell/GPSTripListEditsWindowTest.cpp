// The GPS view's trip-list commands on the trip logs of the sample with
// recorded drives, through the real main window: rename in place, split and
// join, delete with its question, delete all, cut, type and period, the
// check commands, sorting, the diagnostic save and the NMEA import; each
// change undone to the bytes it started from.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "documents/ClipboardStream.h"
#include "shell/GPSTripListEdits.h"
#include "shell/SmallDialogs.h"
#include "shell/TripLogDetailsTableForm.h"
#include "shell/TripLogDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/GPSMainWindowFixture.h"
#include "tests/tools/GpsDrive.h"

namespace {

class GPSTripListEditsWindow : public GPSViewWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GPSViewWindowTest::SetUp());
    ASSERT_EQ(list->topLevelItemCount(), 4);
  }
  QAction* find(const char* name) { return list->findChild<QAction*>(QLatin1String(name)); }
  // Runs a command as the pop-up does: enabled for the list as it is now.
  void run(const char* name) {
    UpdateGPSTripListCommands(*list);
    GPSViewWindowTest::run(name);
  }
  int rowOfLog(const TTripLog* log) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      if (GPSTripListLogOf(list->topLevelItem(i)) == log) return i;
    return -1;
  }
};

}  // namespace

// Renaming in place starts from the stored name, keeps 63 bytes of a longer
// one and shows it in the row; undo gives back every byte.
TEST_F(GPSTripListEditsWindow, RenameInPlaceAndUndo) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  TTripLog* log = GPSTripListLogOf(list->topLevelItem(1));
  const QString stored = log->Header.Name.get();
  select({1});
  run("TripRename");
  auto* editor = list->findChild<QLineEdit*>();
  ASSERT_TRUE(editor) << "the row's name is edited in place";
  EXPECT_EQ(editor->text(), stored);
  editor->setText(QString(70, QLatin1Char('r')));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(log->Header.Name.get(), QString(63, QLatin1Char('r')));
  EXPECT_EQ(list->topLevelItem(rowOfLog(log))->text(0), log->GetDisplayName());
  undo();
  EXPECT_EQ(log->Header.Name.get(), stored);
  EXPECT_EQ(list->topLevelItem(rowOfLog(log))->text(0), log->GetDisplayName());
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// A trip log split in two (the split point going to the second part) and
// joined again through the list: a one-second gap joins without a question;
// each undo gives back the bytes before it.
TEST_F(GPSTripListEditsWindow, SplitJoinAndUndoEach) {
  const std::vector<QByteArray> original = StoredTripLogCollection();
  TTripLogCollection& trips = TripLogCollection();
  TTripLog* log = trips.GetTripLog(0);
  const int points = log->PointCount();
  ASSERT_GT(points, 40);
  ASSERT_TRUE(trips.SplitOffNewTripLog(*log, points / 2, soPreConfirmedSplit | soSplitPointInTripLog2Only));
  ASSERT_EQ(trips.GetTripLogCount(), 5);
  const std::vector<QByteArray> split = StoredTripLogCollection();
  ASSERT_EQ(list->topLevelItemCount(), 5);

  select({rowOfLog(trips.GetTripLog(0)), rowOfLog(trips.GetTripLog(1))});
  sink.asked.clear();
  run("TripJoin");
  EXPECT_TRUE(sink.asked.empty()) << sink.asked[0].text.toStdString();
  ASSERT_EQ(trips.GetTripLogCount(), 4);
  EXPECT_EQ(trips.GetTripLog(0)->PointCount(), points);
  EXPECT_EQ(list->topLevelItemCount(), 4);
  undo();
  EXPECT_EQ(StoredTripLogCollection(), split);
  undo();
  EXPECT_EQ(StoredTripLogCollection(), original);
}

// Two trip logs an hour apart are not joined, with the reason.
TEST_F(GPSTripListEditsWindow, JoinOfDistantDrivesIsRefused) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  select({0, 1});
  sink.asked.clear();
  run("TripJoin");
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtError);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QLatin1String("Joining these trip logs would likely be misleading.")) ||
              sink.asked[0].text.startsWith(QLatin1String("These trip logs cannot be joined")))
      << sink.asked[0].text.toStdString();
  EXPECT_EQ(StoredTripLogCollection(), before);
  select({0});
  UpdateGPSTripListCommands(*list);
  EXPECT_FALSE(find("TripJoin")->isEnabled()) << "exactly two selected";
}

// Delete asks once for all selected; No keeps them, Yes deletes them and
// Undo puts each back where it was. Delete All asks nothing and undoes.
TEST_F(GPSTripListEditsWindow, DeleteAndDeleteAllUndo) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  select({1, 3});
  sink.asked.clear();
  sink.answers = {mrNo};
  run("TripDelete");
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].text, QStringLiteral("Delete 2 selected trip logs?"));
  EXPECT_EQ(StoredTripLogCollection(), before);
  sink.answers = {mrYes};
  run("TripDelete");
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 2);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  undo();
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
  EXPECT_EQ(list->topLevelItemCount(), 4);

  sink.asked.clear();
  run("TripDeleteAll");
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 0);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
  EXPECT_EQ(list->topLevelItemCount(), 4);
}

// Cut puts the trip logs on the clipboard and deletes them; Paste brings
// them back as they were.
TEST_F(GPSTripListEditsWindow, CutThenPaste) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  select({2});
  run("TripCut");
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime && mime->hasFormat(kClipboardFormatTripLog));
  EXPECT_TRUE(mime->text().contains(QLatin1String("<kml")));
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 3);
  run("TripPaste");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
  std::vector<QByteArray> after = StoredTripLogCollection();
  EXPECT_EQ(after[3], before[2]);
  undo();
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// The check commands: one selected row counts as none (every row), three
// selected rows only those; a check box clicked on a selected row sets every
// selected trip log.
TEST_F(GPSTripListEditsWindow, CheckUncheckAndToggle) {
  const int plan = Doc().currentTimingPlanIndex();
  const auto visible = [&](int row) { return GPSTripListLogOf(list->topLevelItem(row))->IsVisibleInTimingPlan(plan); };
  select({0});
  run("TripUncheckAll");
  for (int r = 0; r < 4; ++r) {
    EXPECT_FALSE(visible(r)) << r;
    EXPECT_EQ(list->topLevelItem(r)->checkState(0), Qt::Unchecked) << r;
  }
  select({0, 1, 3});
  run("TripCheckAll");
  EXPECT_TRUE(visible(0));
  EXPECT_TRUE(visible(1));
  EXPECT_FALSE(visible(2)) << "not selected";
  EXPECT_TRUE(visible(3));
  select({});
  run("TripToggleAll");
  EXPECT_FALSE(visible(0));
  EXPECT_TRUE(visible(2));

  select({1, 2});
  list->topLevelItem(1)->setCheckState(0, Qt::Checked);
  EXPECT_TRUE(visible(1));
  EXPECT_TRUE(visible(2));
  list->topLevelItem(3)->setCheckState(0, Qt::Checked);  // not selected: that row alone
  EXPECT_TRUE(visible(3));
  EXPECT_FALSE(visible(0));
  EXPECT_FALSE(Doc().DocumentSaved);
}

// Type and period: the pop-up checks what all selected share, each change
// is one undo step.
TEST_F(GPSTripListEditsWindow, TypeAndPeriodWithTheirChecks) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  select({0});
  run("TripType1");  // Before
  select({1});
  run("TripType2");  // After
  select({0, 1});
  UpdateGPSTripListCommands(*list);
  for (int t = 0; t < 4; ++t) EXPECT_FALSE(find(QStringLiteral("TripType%1").arg(t).toLatin1())->isChecked()) << t;
  run("TripPeriod12");
  UpdateGPSTripListCommands(*list);
  EXPECT_TRUE(find("TripPeriod12")->isChecked());
  EXPECT_EQ(find("TripPeriod12")->text(), QStringLiteral("&D. Special event"));
  EXPECT_EQ(find("TripPeriod8")->text(), QStringLiteral("&9. Night"));
  EXPECT_EQ(list->topLevelItem(0)->text(5), QStringLiteral("Special event"));
  EXPECT_EQ(list->topLevelItem(1)->text(4), QStringLiteral("After"));
  undo();
  undo();
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
  EXPECT_EQ(list->topLevelItem(1)->text(4),
            QString::fromLatin1(kTripLogTypeNames[GPSTripListLogOf(list->topLevelItem(1))->Header.TripLogType]));
}

// Clicking the "Size" header orders the rows by point count; the collection
// keeps its order.
TEST_F(GPSTripListEditsWindow, SortingByColumns) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  list->header()->setSortIndicator(7, Qt::AscendingOrder);
  emit list->header()->sectionClicked(7);
  for (int r = 1; r < 4; ++r)
    EXPECT_LE(GPSTripListLogOf(list->topLevelItem(r - 1))->PointCount(),
              GPSTripListLogOf(list->topLevelItem(r))->PointCount());
  list->header()->setSortIndicator(0, Qt::DescendingOrder);
  emit list->header()->sectionClicked(0);
  for (int r = 1; r < 4; ++r)
    EXPECT_GE(GPSTripListLogOf(list->topLevelItem(r - 1))
                  ->Header.Name.get()
                  .compare(GPSTripListLogOf(list->topLevelItem(r))->Header.Name.get(), Qt::CaseInsensitive),
              0);
  EXPECT_EQ(StoredTripLogCollection(), before);

  // The keys themselves on two trip logs that differ in one thing each.
  TTripLog a, b;
  a.Header.Name.set(QStringLiteral("alpha"));
  b.Header.Name.set(QStringLiteral("Beta"));
  a.Header.TripLogPeriod = 9;
  b.Header.TripLogPeriod = 10;
  a.Header.TripLogType = TLNeither;  // "Neither" after "Before"
  b.Header.TripLogType = TLBefore;
  a.Points.push_back({float(-90 / 86400.0), 0, 0, 0, 0, 0});  // disabled: its time counts
  b.Points.push_back({float(60 / 86400.0), 0, 0, 0, 0, 0});
  EXPECT_TRUE(GPSTripListLess(0, a, b));
  EXPECT_TRUE(GPSTripListLess(5, a, b));
  EXPECT_TRUE(GPSTripListLess(4, b, a));
  EXPECT_TRUE(GPSTripListLess(6, b, a));
}

// "Save Trip Log" writes into the document's folder under a legal name,
// whatever the trip log is called.
TEST_F(GPSTripListEditsWindow, SaveTripLogUsesALegalNameInTheDocumentFolder) {
  TTripLog* log = GPSTripListLogOf(list->topLevelItem(0));
  log->Header.Name.set(QStringLiteral("a/b:c*?"));
  select({0});
  QAction* save = find("TripSaveTripLog");
  ASSERT_TRUE(save);
  save->trigger();
  const QStringList written = QDir(dir.path()).entryList({QStringLiteral("Trip Log *.Tbl")}, QDir::Files);
  ASSERT_EQ(written.size(), 1) << "in the document's folder";
  EXPECT_FALSE(written[0].contains(QLatin1Char('/')));
  EXPECT_FALSE(written[0].contains(QLatin1Char('*')));
  QFile f(QDir(dir.path()).filePath(written[0]));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_GT(f.readAll().count('\n'), log->GetNumValidPoints());
}

// Several files imported at once: each readable one adds its trip log, one
// that cannot be opened is told and the rest still come in; each import is
// its own undo step.
TEST_F(GPSTripListEditsWindow, SeveralFilesImportedPastOneThatCannotBeRead) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  const QString gpx = dir.filePath(QStringLiteral("second.gpx"));
  select({1});
  chooser.answers = {gpx};
  run("TripExport");
  const QString kml = dir.filePath(QStringLiteral("third.kml"));
  select({2});
  chooser.answers = {kml};
  run("TripExport");
  chooser.several = {gpx, dir.filePath(QStringLiteral("missing.gpx")), kml};
  sink.asked.clear();
  run("TripImport");
  EXPECT_TRUE(chooser.requests.back().MultipleFiles) << "the dialog takes several files";
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 6);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtWarning);
  EXPECT_TRUE(sink.asked[0].text.contains(QLatin1String("missing.gpx"))) << sink.asked[0].text.toStdString();
  EXPECT_EQ(TripLogCollection().GetTripLog(4)->Header.TripLogSource, TLUnverifiedGpxFileImport);
  EXPECT_EQ(TripLogCollection().GetTripLog(5)->Header.TripLogSource, TLUnverifiedKmlFileImport);
  undo();
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 5);
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// Visibility in timing plans, speed-coloured points and the cycle start
// through their menus: the menus check what the selected trip logs share;
// visibility pushes no undo step, the cycle start one.
TEST_F(GPSTripListEditsWindow, VisibilityColouredPointsAndCycleStartMenus) {
  ASSERT_GE(Doc().timingPlanCount(), 2);
  TTripLog* a = GPSTripListLogOf(list->topLevelItem(0));
  TTripLog* b = GPSTripListLogOf(list->topLevelItem(1));
  select({0, 1});
  run("TripVisibleNone");
  EXPECT_EQ(a->Header.IsVisibleInPlan, TPNone);
  EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
  UpdateGPSTripListCommands(*list);
  EXPECT_TRUE(find("TripVisibleNone")->isChecked());
  EXPECT_FALSE(find("TripVisibleAll")->isChecked());
  // A plan of the "Selected" submenu: shown in that plan only.
  const int other = Doc().currentTimingPlanIndex() == 0 ? 1 : 0;
  QAction* plan = find(QStringLiteral("TripVisiblePlan%1").arg(other).toLatin1());
  ASSERT_TRUE(plan);
  ASSERT_FALSE(plan->isChecked());
  plan->trigger();
  EXPECT_EQ(b->Header.IsVisibleInPlan, TPSelected);
  EXPECT_TRUE(b->IsVisibleInTimingPlan(other));
  EXPECT_FALSE(b->IsVisibleInTimingPlan(Doc().currentTimingPlanIndex()));
  UpdateGPSTripListCommands(*list);
  EXPECT_TRUE(find("TripVisibleSelected")->isChecked());
  EXPECT_TRUE(find(QStringLiteral("TripVisiblePlan%1").arg(other).toLatin1())->isChecked());

  run("TripSpeedPoints");
  EXPECT_TRUE(a->Header.DisplayOptions & DOSpeedColoredPoints);
  UpdateGPSTripListCommands(*list);
  EXPECT_TRUE(find("TripSpeedPoints")->isChecked());
  select({0, 2});
  UpdateGPSTripListCommands(*list);
  EXPECT_FALSE(find("TripSpeedPoints")->isChecked()) << "not all of them";

  Doc().NetworkTimingPlan[size_t(other)].SynchedDateTime = 46100.5;
  select({1});
  UpdateGPSTripListCommands(*list);
  EXPECT_TRUE(find("TripCycleStart-1")->isChecked()) << "as originally recorded";
  const std::vector<QByteArray> before = StoredTripLogCollection();
  run(QStringLiteral("TripCycleStart%1").arg(other).toLatin1());
  EXPECT_EQ(b->Header.OverrideStartCycleTime, 1);
  EXPECT_EQ(b->Header.EffStartCycleTime, 46100.5);
  UpdateGPSTripListCommands(*list);
  EXPECT_TRUE(find(QStringLiteral("TripCycleStart%1").arg(other).toLatin1())->isChecked());
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// An NMEA file is replayed into a trip log named after it whatever receiver
// type is chosen; a file with no positions leaves nothing and says so.
TEST_F(GPSTripListEditsWindow, NmeaImportWithAnotherReceiverType) {
  GPSConnection().GPSReceiverType = GT_GarminProprietary;
  const std::vector<QByteArray> before = StoredTripLogCollection();
  std::vector<DrivePoint> drive;
  for (int i = 0; i < 30; ++i) {
    DrivePoint p;
    p.utc = QDateTime(QDate(2026, 6, 15), QTime(12, 0, i), QTimeZone::utc());
    p.latitude = (45.5 + i * 1e-4) * M_PI / 180;
    p.longitude = -122.6 * M_PI / 180;
    p.speed = 11;
    drive.push_back(p);
  }
  const QString nmea = dir.filePath(QStringLiteral("Morning run.nmea"));
  QFile out(nmea);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(DriveSentences(drive));
  out.close();
  chooser.answers = {nmea};
  run("TripImport");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
  TTripLog* imported = TripLogCollection().GetTripLog(4);
  EXPECT_EQ(imported->Header.Name.get(), QStringLiteral("Morning run"));
  EXPECT_EQ(imported->Header.TripLogSource, TLUnverifiedNmeaFileImport);
  EXPECT_GE(imported->PointCount(), 20);
  const int importedPoints = imported->PointCount();
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);

  // The same drive as a u-blox M8 of GPS and GLONASS writes it: position and
  // satellites used under the GN talker, GLONASS satellites under GL.
  QByteArray ublox;
  for (QByteArray line : DriveSentences(drive).split('\n')) {
    line = line.trimmed();
    if (line.isEmpty()) continue;
    QByteArray body = line.mid(1, line.indexOf('*') - 1);
    if (!body.startsWith("GPGSV")) body.replace(0, 2, "GN");
    auto sum = [](const QByteArray& b) {
      unsigned x = 0;
      for (char c : b) x ^= uint8_t(c);
      return "$" + b + "*" + QByteArray::number(x, 16).rightJustified(2, '0').toUpper() + "\r\n";
    };
    ublox += sum(body);
    if (body.startsWith("GNGSA")) ublox += sum("GNGSA,A,3,65,66,72,,,,,,,,,,1.8,0.9,1.5");
    if (body.startsWith("GPGSV,2,2")) ublox += sum("GLGSV,1,1,03,65,30,050,35,66,55,120,40,72,20,300,31");
  }
  const QString m8 = dir.filePath(QStringLiteral("u-blox run.nmea"));
  QFile m8out(m8);
  ASSERT_TRUE(m8out.open(QIODevice::WriteOnly));
  m8out.write(ublox);
  m8out.close();
  chooser.answers = {m8};
  sink.asked.clear();
  run("TripImport");
  EXPECT_TRUE(sink.asked.empty()) << qPrintable(sink.asked.front().text);
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
  TTripLog* fromM8 = TripLogCollection().GetTripLog(4);
  EXPECT_EQ(fromM8->Header.Name.get(), QStringLiteral("u-blox run"));
  EXPECT_EQ(fromM8->PointCount(), importedPoints);
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);

  const QString empty = dir.filePath(QStringLiteral("nothing.nmea"));
  QFile none(empty);
  ASSERT_TRUE(none.open(QIODevice::WriteOnly));
  none.write("$GPTXT,01,01,02,hello*00\r\n");
  none.close();
  sink.asked.clear();
  chooser.answers = {empty};
  run("TripImport");
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtWarning);
  EXPECT_TRUE(sink.asked[0].text.contains(QLatin1String("no NMEA positions")));
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// Rows dropped on another row move before it, in order; a drop on a
// selected row is refused; the collection keeps its order.
TEST_F(GPSTripListEditsWindow, DraggedRowsMoveBeforeTheDropRow) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  std::vector<TTripLog*> logs;
  for (int r = 0; r < 4; ++r) logs.push_back(GPSTripListLogOf(list->topLevelItem(r)));
  select({0, 1});
  const auto dropOn = [&](int row) {
    QMimeData* mime = list->model()->mimeData(list->selectionModel()->selectedIndexes());
    const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QDropEvent drop(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);
    delete mime;
    return drop.isAccepted();
  };
  EXPECT_FALSE(dropOn(1)) << "on a selected row";
  EXPECT_EQ(GPSTripListLogOf(list->topLevelItem(0)), logs[0]);
  EXPECT_TRUE(dropOn(3));
  const std::vector<TTripLog*> expected = {logs[2], logs[0], logs[1], logs[3]};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(GPSTripListLogOf(list->topLevelItem(r)), expected[size_t(r)]) << r;
  EXPECT_TRUE(list->topLevelItem(1)->isSelected());
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// Properties, the point table and the filter reach their windows for the
// trip logs the list names: the properties of the first selected, one point
// table per selected trip log, the filter's parameters first.
TEST_F(GPSTripListEditsWindow, PropertiesDetailsAndFilterOpenTheirWindows) {
  QStringList shown;
  TestDialogs().OnAny([&](QDialog& dialog) {
    shown << dialog.windowTitle();
    return int(QDialog::Rejected);
  });
  select({2, 3});
  run("TripProperties");
  run("TripFilter");
  TestDialogs().OffAny();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0], QStringLiteral("Trip Log Properties"));
  EXPECT_EQ(shown[1], QStringLiteral("Trip Log Filter Parameters"));

  run("TripDetails");
  std::vector<const TTripLog*> tabled;
  for (TTripLogDetailsTableForm* table : TTripLogDetailsTableForm::OpenTables()) tabled.push_back(&table->MyTripLog());
  ASSERT_EQ(tabled.size(), 2u);
  EXPECT_EQ(tabled[0], GPSTripListLogOf(list->topLevelItem(2)));
  EXPECT_EQ(tabled[1], GPSTripListLogOf(list->topLevelItem(3)));
  ClosePointTables();
}

// Playback plays the one selected trip log and, run again, stops it; with
// two selected it is not offered.
TEST_F(GPSTripListEditsWindow, PlaybackStartsAndStops) {
  select({0, 1});
  UpdateGPSTripListCommands(*list);
  EXPECT_FALSE(find("TripPlayback")->isEnabled());
  select({1});
  run("TripPlayback");
  EXPECT_EQ(TripLogCollection().PlaybackTripLog(), GPSTripListLogOf(list->topLevelItem(1)));
  select({0, 1});
  run("TripPlayback");  // offered while it plays, to stop it
  EXPECT_FALSE(TripLogCollection().GetPlayingBackTrip());
}
