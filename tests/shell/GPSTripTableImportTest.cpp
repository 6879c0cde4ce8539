// The GPS view's Import of a text table in the program: the import window
// opens on the chosen file, the user maps the columns through the caption
// menu, OK adds the trip log (bad cells named by line and column, their
// rows left out), and Undo restores the trip logs byte for byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QMenu>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <deque>

#include "appbase/StreamRecords.h"
#include "common/MainWindowTestSetup.h"
#include "gps/GPSParameters.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/ImportTripLogTxtForm.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

class TableFileChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    if (answers.empty()) return false;
    r.FileName = answers.front();
    answers.pop_front();
    return true;
  }
  std::deque<QString> answers;
};

std::vector<QByteArray> tripBytesAfterTableImport() {
  std::vector<QByteArray> out;
  for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i) {
    TMemoryStream stream;
    TripLogCollection().GetTripLog(i)->SaveInStream(stream);
    out.push_back(stream.Memory());
  }
  return out;
}

class GPSTripTableImport : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  TableFileChooser chooser;
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  QTreeWidget* list = nullptr;
  void SetUp() override {
    ResetForMainWindowTest();
    ResetGPSParameters();
    SetFileChooser(&chooser);
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 800), startup, form, "SampleTrips.Dgm"));
    QAction* view = form->findChild<QAction*>(QStringLiteral("ViewGPS"));
    ASSERT_TRUE(view);
    view->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(TGPSStatusForm::Instance);
    list = TGPSStatusForm::Instance->TripList;
    ASSERT_TRUE(list);
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    TripLogCollection().Clear();
    startup.reset();
    ResetGPSParameters();
    DocumentContext::instance().reset();
  }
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
  void runImport() {
    QAction* action = list->findChild<QAction*>(QStringLiteral("TripImport"));
    ASSERT_TRUE(action);
    ASSERT_TRUE(action->isEnabled());
    action->trigger();
    QApplication::processEvents();
  }
  void undo() {
    QAction* undo = form->findChild<QAction*>(QStringLiteral("EditUndo"));
    ASSERT_TRUE(undo);
    ASSERT_TRUE(undo->isEnabled());
    undo->trigger();
    QApplication::processEvents();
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
  };
  for (const Case& c : cases) {
    sink.asked.clear();
    const std::vector<QByteArray> before = tripBytesAfterTableImport();
    const int count = TripLogCollection().GetTripLogCount();
    chooser.answers = {writeFile(c.file, c.text)};
    QString title;
    mapAndAcceptWhenShown({1, 2, 10, 24, 40}, &title);
    ASSERT_NO_FATAL_FAILURE(runImport());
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
    EXPECT_EQ(tripBytesAfterTableImport(), before) << c.file;
    EXPECT_EQ(list->topLevelItemCount(), count);
  }
}
