// The GPS view's trip-list commands in the program: exporting a trip log as
// GPX and importing it back (one undo step), copying trip logs and pasting
// them (the trip logs themselves, and KML or GPX text), exporting the stops;
// a damaged text is refused and changes nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QTreeWidget>
#include <deque>

#include "appbase/StreamRecords.h"
#include "common/MainWindowTestSetup.h"
#include "documents/ClipboardStream.h"
#include "gps/GPSParameters.h"
#include "gps/windows/GPSStatusForm.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSTripListCommands.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"

namespace {

class AnswerChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    requests.push_back(r);
    if (answers.empty()) return false;
    r.FileName = answers.front();
    answers.pop_front();
    return true;
  }
  std::deque<QString> answers;
  std::vector<FileDialogRequest> requests;
};

QByteArray bytesOf(TTripLog& log) {
  TMemoryStream stream;
  log.SaveInStream(stream);
  return stream.Memory();
}

std::vector<QByteArray> collectionBytes() {
  std::vector<QByteArray> out;
  for (int i = 0; i < TripLogCollection().GetTripLogCount(); ++i)
    out.push_back(bytesOf(*TripLogCollection().GetTripLog(i)));
  return out;
}

class GPSTripExportsWindow : public ::testing::Test {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  AnswerChooser chooser;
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
    ASSERT_EQ(list->topLevelItemCount(), 4);
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    TripLogCollection().Clear();
    startup.reset();
    ResetGPSParameters();
    DocumentContext::instance().reset();
  }
  void run(const char* name) {
    QAction* action = list->findChild<QAction*>(QLatin1String(name));
    ASSERT_TRUE(action) << name;
    ASSERT_TRUE(action->isEnabled()) << name;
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
  void select(std::initializer_list<int> rows) {
    list->clearSelection();
    for (int r : rows) list->topLevelItem(r)->setSelected(true);
  }
};

}  // namespace

TEST_F(GPSTripExportsWindow, ExportAsGpxImportBackAndUndo) {
  const std::vector<QByteArray> before = collectionBytes();
  TTripLog* second = TripLogCollection().GetTripLog(1);
  select({1});
  const QString gpx = dir.filePath(QStringLiteral("drive.gpx"));
  chooser.answers = {gpx};
  run("TripExport");
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].Title, QStringLiteral("Export Trip Log"));
  EXPECT_EQ(chooser.requests[0].FileName, QStringLiteral("Trip Log ") + second->Header.Name.get());
  QFile file(gpx);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_EQ(text.count("<trk>"), 1);
  EXPECT_EQ(text.count("<trkpt "), second->GetNumValidPoints());

  chooser.answers = {gpx};
  run("TripImport");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5) << (sink.asked.empty() ? "" : sink.asked[0].text.toStdString());
  TTripLog* imported = TripLogCollection().GetTripLog(4);
  EXPECT_EQ(imported->Header.Name.get(), second->Header.Name.get());
  EXPECT_EQ(imported->PointCount(), second->GetNumValidPoints());
  EXPECT_EQ(imported->Header.TripLogSource, TLUnverifiedGpxFileImport);
  EXPECT_EQ(list->topLevelItemCount(), 5);

  undo();
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), 4);
  EXPECT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(collectionBytes(), before);
}

TEST_F(GPSTripExportsWindow, CopyAndPasteTripLogsThenUndo) {
  const std::vector<QByteArray> before = collectionBytes();
  select({0, 2});
  run("TripCopyGPX");
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasFormat(kClipboardFormatTripLog));
  EXPECT_EQ(mime->text().count(QStringLiteral("<trk>")), 2);

  run("TripPaste");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 6);
  // The trip logs themselves come back, signatures and all.
  EXPECT_EQ(bytesOf(*TripLogCollection().GetTripLog(4)), before[0]);
  EXPECT_EQ(bytesOf(*TripLogCollection().GetTripLog(5)), before[2]);
  undo();
  EXPECT_EQ(collectionBytes(), before);

  // Text alone (another program's copy) goes through the KML import.
  select({3});
  run("TripCopyKML");
  const QString kml = QGuiApplication::clipboard()->mimeData()->text();
  ASSERT_TRUE(kml.contains(QLatin1String("<kml xmlns=")));
  QGuiApplication::clipboard()->setText(kml);
  run("TripPaste");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
  EXPECT_EQ(TripLogCollection().GetTripLog(4)->Header.TripLogSource, TLUnverifiedKmlFileImport);
  undo();
  EXPECT_EQ(collectionBytes(), before);
}

TEST_F(GPSTripExportsWindow, DamagedTextIsRefusedWithItsPlaceAndChangesNothing) {
  const std::vector<QByteArray> before = collectionBytes();
  select({0});
  run("TripCopyGPX");
  const QString gpx = QGuiApplication::clipboard()->mimeData()->text();
  QGuiApplication::clipboard()->setText(gpx.left(gpx.size() / 2));
  sink.asked.clear();
  run("TripPaste");
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtError);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QLatin1String("\"the clipboard\" cannot be imported: line ")))
      << sink.asked[0].text.toStdString();
  EXPECT_EQ(collectionBytes(), before);
  EXPECT_EQ(list->topLevelItemCount(), 4);
}

TEST_F(GPSTripExportsWindow, ExportStopsAndTripLogFile) {
  select({});
  const QString stops = dir.filePath(QStringLiteral("stops.kml"));
  chooser.answers = {stops};
  run("TripExportStops");
  ASSERT_EQ(chooser.requests.size(), 1u);
  EXPECT_EQ(chooser.requests[0].Title, QStringLiteral("Export Trip Log Stops"));
  EXPECT_EQ(chooser.requests[0].FileName, QStringLiteral("Stops SampleTrips"));
  QFile file(stops);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray kml = file.readAll();
  EXPECT_TRUE(kml.contains("<Style id=\"Color0Dot\">"));
  EXPECT_GT(kml.count("<Placemark>"), 0) << "the sample's drives stop at signals";

  // A trip-log file takes every selected trip log at once.
  select({1, 3});
  chooser.requests.clear();
  const QString trips = dir.filePath(QStringLiteral("two.CorvTrip"));
  chooser.answers = {trips};
  run("TripExport");
  EXPECT_EQ(chooser.requests.size(), 1u) << "no second name is asked for";
  const int count = TripLogCollection().GetTripLogCount();
  ASSERT_TRUE(TripLogCollection().ReadFromTripLogFile(trips));
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), count + 2);
}
