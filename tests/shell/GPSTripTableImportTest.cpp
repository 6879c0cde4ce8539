// The GPS view's Import of a text table in the program: the import window
// opens on the chosen file, the user maps the columns through the caption
// menu, OK adds the trip log (bad cells named by line and column, their
// rows left out), and Undo restores the trip logs byte for byte.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>
#include <cmath>

#include "shell/ImportTripLogTxtForm.h"
#include "tests/shell/GPSMainWindowFixture.h"

namespace {

class GPSTripTableImport : public GPSViewWindowTest {
 protected:
  QString writeFile(const char* name, const QByteArray& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
  }
  // Maps the columns through the caption menu, as a user does, then OK.
  void mapAndAcceptWhenShown(std::vector<int> codes, QString* title) {
    QTimer::singleShot(0, [codes, title] {
      auto* w = qobject_cast<TImportTripLogTxtForm*>(QApplication::activeModalWidget());
      ASSERT_TRUE(w);
      *title = w->windowTitle();
      w->HeaderLineCount->setValue(1);
      w->DateFormat->setCurrentText(QStringLiteral("YYYY-MM-DD"));
      w->TimeFormat->setCurrentText(QStringLiteral("HH:MM:SS"));
      w->TripLogTimeZone->setCurrentIndex(0);
      for (size_t c = 0; c < codes.size(); ++c) {
        ASSERT_TRUE(w->OpenFieldMenu(int(c)));
        QAction* item = w->FieldMenuAction(codes[c]);
        ASSERT_TRUE(item) << codes[c];
        item->trigger();
      }
      w->accept();
    });
  }
};

}  // namespace

TEST_F(GPSTripTableImport, ImportOfACsvAddsATripLogAndUndoRemovesIt) {
  struct Case {
    const char* file;
    QByteArray text;
    int points;
    double lastSeconds, lastLat, lastLon;  // of the last point kept
    QString message;                       // the one message, empty when none
  } cases[] = {
      {"drive.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "2025-01-31,12:00:00,-122.50000,45.50000,10\n"
       "2025-01-31,12:00:01,-122.50010,45.50010,11\n"
       "2025-01-31,12:00:02,-122.50020,45.50020,12\n",
       3, 2, 45.5002, -122.5002, QString()},
      {"bad cell.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "2025-01-31,12:00:00,-122.50000,45.50000,10\n"
       "2025-01-31,12:00:01,-122.50010,,11\n"
       "2025-01-31,12:00:02,-122.50020,45.50020,12\n",
       2, 2, 45.5002, -122.5002,
       QStringLiteral("Cannot convert \"\" to a number on line 3, column 4 for the N. Latitude (deg).")},
      {"bad date.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "2025-01-31,12:00:00,-122.50000,45.50000,10\n"
       "2025-01-31,12:00:01,-122.50010,45.50010,11\n"
       "2025-02-30,12:00:02,-122.50020,45.50020,12\n",
       2, 1, 45.5001, -122.5001,
       QStringLiteral("Date cannot be set.\nCannot decode this Date using the selected format (YYYY-MM-DD):\n"
                      "   2025-02-30\non line 4, column 1.")},
      // Loggers that write the hemisphere as a letter after the degrees
      // (Columbus V-990 CSV: "LATITUDE N/S" "22.635233N"), east of Greenwich ...
      {"logger east.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "2025-01-31,12:00:00,11.5166670E,48.1173000N,10\n"
       "2025-01-31,12:00:01,11.5167670E,48.1174000N,11\n"
       "2025-01-31,12:00:02,11.5168670E,48.1175000N,12\n",
       3, 2, 48.1175, 11.516867, QString()},
      // ... west and south of it,
      {"logger west south.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "2025-01-31,12:00:00,70.6483000W,33.4489000S,10\n"
       "2025-01-31,12:00:01,70.6484000w,33.4490000s,11\n"
       "2025-01-31,12:00:02,70.6485000W,33.4491000S,12\n",
       3, 2, -33.4491, -70.6485, QString()},
      // ... or before it, with a blank;
      {"letters first.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "2025-01-31,12:00:00,W 122.50000,N 45.50000,10\n"
       "2025-01-31,12:00:01,W 122.50010,N 45.50010,11\n"
       "2025-01-31,12:00:02,W 122.50020,N 45.50020,12\n",
       3, 2, 45.5002, -122.5002, QString()},
      // a letter of the other axis, or one beside a minus sign, leaves the
      // sign in doubt: the row is refused with the table's message.
      {"crossed letters.csv",
       "Date,Time,Lon,Lat,Speed\n"
       "2025-01-31,12:00:00,122.50000W,45.50000N,10\n"
       "2025-01-31,12:00:01,122.50010W,45.50010E,11\n"
       "2025-01-31,12:00:02,-122.50020W,45.50020N,12\n"
       "2025-01-31,12:00:03,122.50030W,45.50030N,13\n",
       2, 3, 45.5003, -122.5003,
       QStringLiteral("Cannot convert \"45.50010E\" to a number on line 3, column 4 for the N. Latitude (deg).")},
  };
  for (const Case& c : cases) {
    sink.asked.clear();
    const std::vector<QByteArray> before = StoredTripLogCollection();
    const int count = TripLogCollection().GetTripLogCount();
    chooser.answers = {writeFile(c.file, c.text)};
    QString title;
    mapAndAcceptWhenShown({1, 2, 10, 24, 40}, &title);
    ASSERT_NO_FATAL_FAILURE(run("TripImport"));
    EXPECT_EQ(title, QStringLiteral("Import Trip Log: ") + QString::fromLatin1(c.file));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), count + 1) << c.file;
    EXPECT_EQ(list->topLevelItemCount(), count + 1);
    TTripLog& log = *TripLogCollection().GetTripLog(count);
    ASSERT_EQ(log.PointCount(), c.points) << c.file;
    EXPECT_NEAR((log.Header.StartTime - EncodeDateTime(2025, 1, 31, 12, 0, 0, 0)) * 86400, 0, 1e-4);
    double lat = 0, lon = 0;
    log.GetGeographicCoordinates(c.points - 1, lat, true, lon);
    EXPECT_NEAR(lat, c.lastLat, 1e-7) << c.file;
    EXPECT_NEAR(lon, c.lastLon, 1e-7) << c.file;
    EXPECT_NEAR(log.PointTime(c.points - 1) * 86400, c.lastSeconds, 1e-3) << c.file;
    EXPECT_NEAR(log.Points[0].Speed, 10 * 0.44704, 1e-5);
    if (c.message.isEmpty()) {
      EXPECT_TRUE(sink.asked.empty()) << sink.asked[0].text.toStdString();
    } else {
      ASSERT_EQ(sink.asked.size(), 1u) << c.file;
      EXPECT_EQ(sink.asked[0].text, c.message);
    }
    ASSERT_NO_FATAL_FAILURE(undo());
    EXPECT_EQ(StoredTripLogCollection(), before) << c.file;
    EXPECT_EQ(list->topLevelItemCount(), count);
  }
}
