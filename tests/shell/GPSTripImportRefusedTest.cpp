// Imports the program refuses, with the GPS view open: a GPX download cut
// off in its second track, a GPX whose second track holds a wrongly closed
// element, and a CSV table the chosen format does not fit. Each is
// told, adds nothing, and leaves the view's list row for row the
// collection's (no row of a trip log that was never kept); sorting the
// rows, which reads every row's trip log, finds each one alive.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSpinBox>
#include <QFile>
#include <QTimer>
#include <functional>
#include <set>

#include "common/TrackFileShapes.h"
#include "shell/GPSTripList.h"
#include "shell/ImportTripLogTxtForm.h"
#include "tests/shell/GPSMainWindowFixture.h"

namespace {

const QDateTime kMorning(QDate(2024, 5, 2), QTime(7, 40, 0), QTimeZone::utc());

// Two tracks of one day as a handheld downloads them in one file.
QByteArray twoTrackGpx() {
  QByteArray first = LoggerGpx("Out", TrackDrive(40, kMorning, 2000), true, false);
  const QByteArray second = LoggerGpx("Back", TrackDrive(40, kMorning.addSecs(3600), 2000, 45.51), true, false);
  // The first file's track, then the second's, under the one root.
  const qsizetype end = first.lastIndexOf("</trk>") + 6;
  const qsizetype from = second.indexOf("<trk>");
  const qsizetype to = second.lastIndexOf("</trk>") + 6;
  return first.left(end) + "\n" + second.mid(from, to - from) + "\n</gpx>\n";
}

class GPSTripImportRefused : public GPSViewWindowTest {
 protected:
  QString write(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  // Every row names a trip log the collection holds, and each one once.
  void expectListIsTheCollection() {
    // Sorting compares the rows' trip logs: a freed one is read here (the
    // sanitizers name it).
    for (int c = 0; c < list->columnCount(); ++c) list->sortItems(c, Qt::AscendingOrder);
    const TTripLogCollection& trips = TripLogCollection();
    ASSERT_EQ(list->topLevelItemCount(), trips.GetTripLogCount());
    std::set<const TTripLog*> held;
    for (int i = 0; i < trips.GetTripLogCount(); ++i) held.insert(trips.GetTripLog(i));
    std::set<const TTripLog*> shown;
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      const auto* log = static_cast<const TTripLog*>(list->topLevelItem(r)->data(0, Qt::UserRole).value<void*>());
      EXPECT_TRUE(held.count(log)) << "row " << r << " holds a trip log the collection does not";
      shown.insert(log);
    }
    EXPECT_EQ(shown, held);
  }
};

TEST_F(GPSTripImportRefused, RefusedImportLeavesNoRowOfAFreedTripLog) {
  const QByteArray whole = twoTrackGpx();
  const qsizetype secondTrack = whole.indexOf("<name>Back</name>");
  ASSERT_GT(secondTrack, 0);
  QByteArray badElevation = whole;
  const qsizetype ele = badElevation.indexOf("<ele>", secondTrack + whole.size() / 8 - whole.size() / 16);
  ASSERT_GT(ele, secondTrack);
  const qsizetype eleEnd = badElevation.indexOf("</ele>", ele);
  // Damaged text refuses the file (a value out of range or no number costs
  // only its point).
  badElevation.replace(eleEnd, 6, "</el>");

  struct Case {
    const char* file;
    QByteArray text;
    QString message;                              // the start of the one message
    std::function<void(TImportTripLogTxtForm&)> window;  // the import window's answers, for a table
  } cases[] = {
      {"Download.gpx", whole.left(secondTrack + (whole.size() - secondTrack) / 2),
       QStringLiteral("\"%1\" cannot be imported: "), {}},
      {"Elevations.gpx", badElevation, QStringLiteral("\"%1\" cannot be imported: "), {}},
      // A phone's table of day-first dates read with the year-first format
      // the window was set to: no row has a date that can be read.
      {"Phone.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "31/01/2025,12:00:00,-122.50000,45.50000,10\n"
       "31/01/2025,12:00:01,-122.50010,45.50010,11\n"
       "31/01/2025,12:00:02,-122.50020,45.50020,12\n",
       QString(),
       [](TImportTripLogTxtForm& w) {
         w.HeaderLineCount->setValue(1);
         w.DateFormat->setCurrentText(QStringLiteral("YYYY-MM-DD"));
         w.TimeFormat->setCurrentText(QStringLiteral("HH:MM:SS"));
         w.TripLogTimeZone->setCurrentIndex(0);
         const int codes[] = {1, 2, 10, 24, 40};  // date, time, longitude, latitude, speed
         for (int c = 0; c < 5; ++c) {
           ASSERT_TRUE(w.OpenFieldMenu(c));
           QAction* item = w.FieldMenuAction(codes[c]);
           ASSERT_TRUE(item) << codes[c];
           item->trigger();
         }
       }},
  };
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
  ASSERT_NO_FATAL_FAILURE(expectListIsTheCollection());
  const std::vector<QByteArray> before = StoredTripLogCollection();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    sink.asked.clear();
    const QString path = write(QLatin1String(c.file), c.text);
    chooser.answers = {path};
    bool windowShown = false;
    if (c.window)
      QTimer::singleShot(0, [&c, &windowShown] {
        auto* w = qobject_cast<TImportTripLogTxtForm*>(QApplication::activeModalWidget());
        ASSERT_TRUE(w);
        windowShown = true;
        c.window(*w);
        w->accept();
        // Refused by the window itself: it stays open, and nothing is read.
        if (w->isVisible()) {
          ADD_FAILURE() << "the import window refused OK";
          w->reject();
        }
      });
    ASSERT_NO_FATAL_FAILURE(run("TripImport"));
    EXPECT_EQ(windowShown, bool(c.window));
    ASSERT_FALSE(sink.asked.empty()) << "the refusal is told";
    if (!c.message.isEmpty())
      EXPECT_TRUE(sink.asked.back().text.startsWith(c.message.arg(path))) << sink.asked.back().text.toStdString();
    EXPECT_EQ(StoredTripLogCollection(), before);
    ASSERT_NO_FATAL_FAILURE(expectListIsTheCollection());
  }
}

}  // namespace
