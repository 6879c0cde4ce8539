// The GPS view's trip-list commands in the program: exporting a trip log as
// GPX and importing it back (one undo step), copying trip logs and pasting
// them (the trip logs themselves, and KML or GPX text), exporting the stops;
// a damaged text is refused and changes nothing.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>

#include "documents/ClipboardStream.h"
#include "tests/shell/GPSMainWindowFixture.h"

namespace {

// Runs the trip-list commands by name through the GPS view's window and checks what each leaves in
// the collection, the list rows, the clipboard or a written file. File dialogs get their answer
// from chooser.answers and messages collect in sink.asked, so a test sets or clears these before
// it calls run(). Tests that must end unchanged take StoredTripLogCollection() first and compare
// it after undo() or a refusal, which catches changed bytes that a count of trip logs would miss.
class GPSTripExportsWindow : public GPSViewWindowTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base SetUp returns only from that function; the wrapper stops here
    // too, before list is used.
    ASSERT_NO_FATAL_FAILURE(GPSViewWindowTest::SetUp());
    // The tests rely on this count: rows 0 to 3 are the sample's, so the first trip log added
    // lands at index 4.
    ASSERT_EQ(list->topLevelItemCount(), 4);
  }
};

}  // namespace

TEST_F(GPSTripExportsWindow, ExportAsGpxImportBackAndUndo) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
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
  // Only valid points are written, so the import below is compared with GetNumValidPoints() and
  // not with the PointCount() of the source.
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
  EXPECT_EQ(StoredTripLogCollection(), before);
}

TEST_F(GPSTripExportsWindow, CopyAndPasteTripLogsThenUndo) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  select({0, 2});
  run("TripCopyGPX");
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_TRUE(mime->hasFormat(kClipboardFormatTripLog));
  // The same copy also carries GPX text, one track for each of the two selected trip logs.
  EXPECT_EQ(mime->text().count(QStringLiteral("<trk>")), 2);

  run("TripPaste");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 6);
  // The trip logs themselves come back, signatures and all.
  EXPECT_EQ(StoredTripLogBytes(*TripLogCollection().GetTripLog(4)), before[0]);
  EXPECT_EQ(StoredTripLogBytes(*TripLogCollection().GetTripLog(5)), before[2]);
  // One undo takes back both pasted trip logs.
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);

  // Text alone (another program's copy) goes through the KML import.
  select({3});
  run("TripCopyKML");
  // The text is copied out first, because setText() replaces the clipboard's contents and the mime
  // data they came from.
  const QString kml = QGuiApplication::clipboard()->mimeData()->text();
  ASSERT_TRUE(kml.contains(QLatin1String("<kml xmlns=")));
  // Setting plain text drops the trip-log format, which leaves the paste only the KML to read.
  QGuiApplication::clipboard()->setText(kml);
  run("TripPaste");
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
  EXPECT_EQ(TripLogCollection().GetTripLog(4)->Header.TripLogSource, TLUnverifiedKmlFileImport);
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

TEST_F(GPSTripExportsWindow, DamagedTextIsRefusedWithItsPlaceAndChangesNothing) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  select({0});
  run("TripCopyGPX");
  const QString gpx = QGuiApplication::clipboard()->mimeData()->text();
  // Half the text ends before the closing tags, and being plain text it has no intact trip-log
  // format beside it.
  QGuiApplication::clipboard()->setText(gpx.left(gpx.size() / 2));
  sink.asked.clear();
  run("TripPaste");
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_EQ(sink.asked[0].type, mtError);
  // Only the start is compared, since the line number depends on where the cut falls.
  EXPECT_TRUE(sink.asked[0].text.startsWith(QLatin1String("\"the clipboard\" cannot be imported: line ")))
      << sink.asked[0].text.toStdString();
  EXPECT_EQ(StoredTripLogCollection(), before);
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
  // The stops export left one request here; without clearing, the count below would be 2.
  chooser.requests.clear();
  const QString trips = dir.filePath(QStringLiteral("two.CorvTrip"));
  chooser.answers = {trips};
  run("TripExport");
  EXPECT_EQ(chooser.requests.size(), 1u) << "no second name is asked for";
  const int count = TripLogCollection().GetTripLogCount();
  // Reading the file adds to the trip logs already held, so 4 become 6.
  ASSERT_TRUE(TripLogCollection().ReadFromTripLogFile(trips));
  EXPECT_EQ(TripLogCollection().GetTripLogCount(), count + 2);
}
