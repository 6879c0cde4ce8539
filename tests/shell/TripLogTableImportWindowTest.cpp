// Trip logs from text tables and shapefiles through their import windows in
// the program: our own text export read back with the own preset (same
// points, verified source), a shapefile read with its field names mapped,
// a cancelled window that adds nothing, one undo step, pasted table text;
// shapefiles as GIS tools write them keeping their times and elevations;
// and the progress window of a KML or GPX import.
#include <gtest/gtest.h>
#include <shapefil.h>

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTimeZone>
#include <QTimer>
#include <cmath>
#include <functional>
#include <set>

#include "platform/GpsGeodesy.h"
#include "shell/ImportProgressForm.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"
#include "tests/shell/GPSMainWindowFixture.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogXmlImport.h"

namespace {

class TripLogTableImportWindow : public GPSMainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GPSMainWindowTest::SetUp());
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
  }
  // Runs Act on the import window once it is shown modally, then presses
  // OK (or Cancel).
  template <class Form>
  void whenShown(std::function<void(Form&)> Act, bool Ok = true) {
    QTimer::singleShot(0, [Act, Ok] {
      auto* window = qobject_cast<Form*>(QApplication::activeModalWidget());
      ASSERT_TRUE(window);
      Act(*window);
      if (Ok)
        window->accept();
      else
        window->reject();
    });
  }
};

}  // namespace

TEST_F(TripLogTableImportWindow, OwnTextExportReadsBackWithTheOwnPreset) {
  TTripLog& source = *TripLogCollection().GetTripLog(1);
  const QString tsv = SaveTripLogToTableFile(source, dir.filePath(QStringLiteral("drive.tsv")));
  const std::vector<QByteArray> before = StoredTripLogCollection();

  whenShown<TImportTripLogTxtForm>([](TImportTripLogTxtForm& w) {
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(": drive.tsv"))) << w.windowTitle().toStdString();
    // The window opens large enough for every caption of its format rows.
    for (const QLabel* label : w.findChildren<QLabel*>())
      if (label->isVisible() && !label->text().isEmpty())
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();
    EXPECT_EQ(w.SeparatorChar->currentIndex(), 1);  // by the extension
    w.PresetConfiguration->setCurrentIndex(1);      // "Corvanta"
    EXPECT_EQ(w.HeaderLineCount->value(), 4);
    EXPECT_EQ(w.TripLogTitleLine->value(), 1);
    EXPECT_EQ(w.TripLogStartDateTimeLine->value(), 2);
    EXPECT_TRUE(w.TripLogStartDateTimeLine->isEnabled());
    EXPECT_EQ(w.TripLogTimeZone->currentIndex(), 0);
    const std::vector<int>& m = w.Table().ColumnPointField;
    ASSERT_GE(m.size(), 6u);
    EXPECT_EQ(m[0], 5);
    EXPECT_EQ(m[1], 10);
    EXPECT_EQ(m[2], 24);
    EXPECT_EQ(m[5], 45);
  });
  ASSERT_EQ(ReadTripLogFromTableFile(tsv, form), 1) << (sink.asked.empty() ? "" : sink.asked[0].text.toStdString());
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
  TTripLog& imported = *TripLogCollection().GetTripLog(4);
  EXPECT_EQ(imported.Header.Name.get(), source.Header.Name.get());
  EXPECT_EQ(imported.PointCount(), source.GetNumValidPoints());
  const bool signedSource = source.IsSourceVerified();
  EXPECT_EQ(imported.Header.TripLogSource, signedSource ? TLVerifiedTableFileImport : TLUnverifiedTableFileImport);
  // The table holds seconds to 0.01 and degrees to 1e-10.
  EXPECT_NEAR(imported.Header.StartTime * 86400, source.Header.StartTime * 86400, 1.0);
  int k = 0;
  for (int i = 0; i < source.PointCount() && k < imported.PointCount(); ++i) {
    if (!source.IsPointValid(i)) continue;
    double lat0 = 0, lon0 = 0, lat1 = 0, lon1 = 0;
    source.GetGeographicCoordinates(i, lat0, true, lon0);
    imported.GetGeographicCoordinates(k, lat1, true, lon1);
    EXPECT_NEAR(lat1, lat0, 1e-7) << i;
    EXPECT_NEAR(lon1, lon0, 1e-7) << i;
    EXPECT_NEAR((imported.Header.StartTime + imported.PointTime(k)) * 86400,
                (source.Header.StartTime + source.PointTime(i)) * 86400, 0.02)
        << i;
    ++k;
  }

  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

TEST_F(TripLogTableImportWindow, CancelledOrRefusedImportsAddNothing) {
  const std::vector<QByteArray> before = StoredTripLogCollection();
  const QString csv = dir.filePath(QStringLiteral("fixes.csv"));
  QFile f(csv);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("2025-01-31T10:00:00Z,45.5,-122.5\n2025-01-31T10:00:01Z,45.5001,-122.5\n");
  f.close();
  whenShown<TImportTripLogTxtForm>([](TImportTripLogTxtForm&) {}, false);
  EXPECT_EQ(ReadTripLogFromTableFile(csv, form), 0);

  // OK without a latitude column is refused with the mapping message and
  // the window stays open.
  whenShown<TImportTripLogTxtForm>(
      [this](TImportTripLogTxtForm& w) {
        w.Table().ColumnPointField = {3, 0, 10};
        w.UpdateColumnCaptions();
        sink.asked.clear();
        w.accept();
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(sink.asked.size(), 1u);
        EXPECT_EQ(sink.asked[0].text, QStringLiteral("Cannot import trip log from file.\nOne column must be assigned "
                                                     "to the North or South Latitude."));
      },
      false);
  EXPECT_EQ(ReadTripLogFromTableFile(csv, form), 0);

  // A file that is not a shapefile: the message, and no window.
  sink.asked.clear();
  EXPECT_EQ(ReadTripLogFromShapeFile(csv, form), 0);
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.startsWith(QStringLiteral("Invalid shapefile.\nCannot read the file\n\t")));
  EXPECT_EQ(StoredTripLogCollection(), before);
}

TEST_F(TripLogTableImportWindow, ShapefileExportReadsBackWithItsFieldsMapped) {
  TTripLog& source = *TripLogCollection().GetTripLog(0);
  const QString shp = dir.filePath(QStringLiteral("points.shp"));
  SaveTripLogToShapeFile(source, shp);
  const std::vector<QByteArray> before = StoredTripLogCollection();
  whenShown<TImportTripLogShapeForm>([](TImportTripLogShapeForm& w) {
    const TTripLogShapeImportTable& t = w.ShapeTable();
    ASSERT_EQ(t.FieldNames.size(), 10);
    EXPECT_EQ(t.ColumnPointField[0], 3);  // DateTimUTC
    EXPECT_EQ(t.ColumnPointField[7], 10);
    EXPECT_EQ(t.ColumnPointField[8], 24);
    EXPECT_EQ(w.TripLogTimeZone->currentIndex(), 0);
    // The window never offers elapsed time.
    EXPECT_EQ(w.FieldMenuAction(5), nullptr);
  });
  ASSERT_EQ(ReadTripLogFromShapeFile(shp, form), 1) << (sink.asked.empty() ? "" : sink.asked[0].text.toStdString());
  TTripLog& imported = *TripLogCollection().GetTripLog(4);
  EXPECT_EQ(imported.Header.Name.get(), QStringLiteral("points"));
  EXPECT_EQ(imported.Header.TripLogSource, TLUnverifiedShapeFileImport);
  EXPECT_EQ(imported.PointCount(), source.GetNumValidPoints());
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

TEST_F(TripLogTableImportWindow, XmlImportShowsItsProgressWindowWhileReading) {
  QByteArray gpx =
      "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
  for (int i = 0; i < 250; ++i)
    gpx += QString::asprintf("<trkpt lat=\"45.%04d\" lon=\"-122.5\"><time>2025-01-31T10:%02d:%02dZ</time></trkpt>\n", i,
                             i / 60, i % 60)
               .toUtf8();
  gpx += "</trkseg></trk></gpx>\n";
  const QString file = dir.filePath(QStringLiteral("long.gpx"));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(gpx);
  f.close();

  // What the window shows each time the import reports.
  ASSERT_TRUE(TripLogImportProgressInstalled());
  ITripLogImportProgress* installed = &TripLogImportProgress();
  QStringList shown;
  struct WatchedProgress : TShellImportProgress {
    TCorvantaMainForm* form = nullptr;
    QStringList* shown = nullptr;
    void Show(const QString& text) override {
      TShellImportProgress::Show(text);
      auto* window = form->findChild<TImportProgressForm*>(QStringLiteral("ImportProgressForm"));
      ASSERT_TRUE(window);
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(window->windowTitle(), QStringLiteral("Importing Trip Log"));
      *shown << window->ProgressLabel->text();
    }
  } watched;
  watched.form = form;
  watched.shown = &shown;
  SetTripLogImportProgress(&watched);
  const int added = ImportXmlTripLogFile(file);
  SetTripLogImportProgress(installed);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(shown, (QStringList{"Reading document", "100 trip logs points imported", "200 trip logs points imported"}));
  QApplication::processEvents();
  EXPECT_EQ(form->findChild<TImportProgressForm*>(QStringLiteral("ImportProgressForm")), nullptr);
}

TEST_F(TripLogTableImportWindow, PastedTableTextOpensTheTextImportWindow) {
  QAction* view = form->findChild<QAction*>(QStringLiteral("ViewGPS"));
  ASSERT_TRUE(view);
  view->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(TGPSStatusForm::Instance);
  QTreeWidget* list = TGPSStatusForm::Instance->TripList;
  ASSERT_TRUE(list);
  QAction* paste = list->findChild<QAction*>(QStringLiteral("TripPaste"));
  ASSERT_TRUE(paste);
  const std::vector<QByteArray> before = StoredTripLogCollection();

  QGuiApplication::clipboard()->setText(
      QStringLiteral("Pasted drive\nWhen,Lat,Lon\n2025-01-31 10:00:00,45.5,-122.5\n2025-01-31 10:00:01,45.5001,-122.5\n"
                     "2025-01-31 10:00:02,45.5002,-122.5\n"));
  whenShown<TImportTripLogTxtForm>([](TImportTripLogTxtForm& w) {
    EXPECT_EQ(w.SeparatorChar->currentIndex(), 0);  // guessed
    w.HeaderLineCount->setValue(2);
    w.TripLogTitleLine->setValue(1);
    w.TripLogStartDateTimeLine->setValue(0);
    // Focus on a header line box shows its header row; leaving it clears that.
    auto selectedRows = [&w] {
      std::set<int> rows;
      for (const QModelIndex& i : w.HeaderGrid->selectionModel()->selectedIndexes()) rows.insert(i.row());
      return rows;
    };
    ASSERT_TRUE(w.HeaderGrid->selectionModel());
    QFocusEvent in(QEvent::FocusIn), out(QEvent::FocusOut);
    QApplication::sendEvent(w.TripLogTitleLine, &in);
    EXPECT_EQ(selectedRows(), std::set<int>{0});
    QApplication::sendEvent(w.TripLogTitleLine, &out);
    EXPECT_TRUE(selectedRows().empty());
    EXPECT_EQ(w.PresetConfiguration->currentIndex(), 0);
    w.Table().ColumnPointField = {3, 24, 10};
    ASSERT_TRUE(w.Table().SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
    ASSERT_TRUE(w.Table().SelectTimeFormat(QStringLiteral("HH:MM:SS")));
    EXPECT_EQ(w.Table().DataRowCount(), 3);
  });
  paste->trigger();
  QApplication::processEvents();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5) << (sink.asked.empty() ? "" : sink.asked[0].text.toStdString());
  TTripLog& pasted = *TripLogCollection().GetTripLog(4);
  EXPECT_EQ(pasted.Header.Name.get(), QStringLiteral("Pasted drive"));
  EXPECT_EQ(pasted.PointCount(), 3);
  EXPECT_EQ(list->topLevelItemCount(), 5);
  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}

// A latitude in degrees and minutes too long to split is refused with the
// table's warning: its row is skipped and the other rows come in.
TEST_F(TripLogTableImportWindow, OverlongPackedLatitudeIsRefusedWithTheTablesWarning) {
  QAction* view = form->findChild<QAction*>(QStringLiteral("ViewGPS"));
  ASSERT_TRUE(view);
  view->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(TGPSStatusForm::Instance);
  QAction* paste = TGPSStatusForm::Instance->TripList->findChild<QAction*>(QStringLiteral("TripPaste"));
  ASSERT_TRUE(paste);
  const QString overlong = QStringLiteral("123456789012345678901234.5");
  QGuiApplication::clipboard()->setText(
      QStringLiteral("Packed drive\nWhen,Lat,Lon\n2025-01-31 10:00:00,4530.000,-122.5\n"
                     "2025-01-31 10:00:01,%1,-122.5\n2025-01-31 10:00:02,4530.012,-122.5\n"
                     "2025-01-31 10:00:03,4530.018,-122.5\n")
          .arg(overlong));
  whenShown<TImportTripLogTxtForm>([](TImportTripLogTxtForm& w) {
    w.HeaderLineCount->setValue(2);
    w.TripLogTitleLine->setValue(1);
    w.TripLogStartDateTimeLine->setValue(0);
    w.Table().ColumnPointField = {3, 27, 10};  // N. Latitude (dddmm.mmmm)
    ASSERT_TRUE(w.Table().SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
    ASSERT_TRUE(w.Table().SelectTimeFormat(QStringLiteral("HH:MM:SS")));
  });
  paste->trigger();
  QApplication::processEvents();
  ASSERT_EQ(sink.asked.size(), 1u);
  EXPECT_TRUE(sink.asked[0].text.startsWith(
      QStringLiteral("The number \"%1\" on line 4, column 2 does not appear to be an angle giving N. Latitude "
                     "(dddmm.mmmm)")
          .arg(overlong)))
      << sink.asked[0].text.toStdString();
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), 5);
  const TTripLog& packed = *TripLogCollection().GetTripLog(4);
  ASSERT_EQ(packed.PointCount(), 3);
  EXPECT_NEAR(packed.Header.ReferenceLatitude + double(packed.Points[2].RelativeLatitude),
              (45.5 + 0.018 / 60) * M_PI / 180, 1e-7);
}

TEST_F(TripLogTableImportWindow, PositionsWindowOffersNodeFieldsAndNoTimes) {
  TImportTripLogTxtForm w(true, form);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Import Geographic Positions"));
  w.LoadFromString(QStringLiteral("45.5,-122.5,Main St (ID: 12)\n45.6,-122.4,Oak Ave #7\n"));
  EXPECT_FALSE(w.DateFormat->isVisibleTo(&w));
  EXPECT_FALSE(w.TripLogTimeZone->isVisibleTo(&w));
  EXPECT_FALSE(w.TripLogStartDateTimeLine->isVisibleTo(&w));
  EXPECT_TRUE(w.HeaderLineCount->isVisibleTo(&w));
  EXPECT_EQ(w.FieldMenuAction(3), nullptr);
  EXPECT_EQ(w.FieldMenuAction(40), nullptr);
  EXPECT_NE(w.FieldMenuAction(53), nullptr);
  w.PresetConfiguration->setCurrentIndex(1);
  const std::vector<int>& m = w.Table().ColumnPointField;
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ((std::vector<int>(m.begin(), m.begin() + 3)), (std::vector<int>{24, 10, 53}));
  TTripLogImportTable& t = w.Table();
  t.BeginDataLoop();
  ASSERT_TRUE(t.Next());
  float lat = 0, lon = 0;
  EXPECT_TRUE(t.GetLatitudeRad(lat));
  EXPECT_TRUE(t.GetLongitudeRad(lon));
  EXPECT_EQ(t.GetNodeID(), 12);
  EXPECT_EQ(t.GetNodeName(), QStringLiteral("Main St"));
  ASSERT_TRUE(t.Next());
  EXPECT_EQ(t.GetNodeID(), 7);
  EXPECT_NEAR(t.GetReferenceLatitudeRad(), 45.5 * M_PI / 180, 1e-12);
  EXPECT_FALSE(t.Next());
}

namespace {

// One attribute field of a point shapefile as GIS tools write them.
struct GisField {
  const char* name;
  DBFFieldType type;
  int width;
  int decimals;
};

// Writes a point shapefile (PointZ when Z holds a value per point, else
// 2-D Point) with one record per point, the way ogr2ogr, QGIS and ArcGIS
// lay out their tables: text fields, numbers with decimals, dBASE dates.
QString writeGisShapefile(const QString& Path, const std::vector<GisField>& Fields,
                          const std::vector<std::vector<QByteArray>>& Values, const std::vector<double>& Z) {
  const QByteArray p = Path.toUtf8();
  const bool threeD = !Z.empty();
  SHPHandle shp = SHPCreate(p.constData(), threeD ? SHPT_POINTZ : SHPT_POINT);
  DBFHandle dbf = DBFCreate(p.constData());
  EXPECT_TRUE(shp && dbf);
  // A dBASE date field ('D') holds YYYYMMDD text.
  for (const GisField& f : Fields)
    EXPECT_GE(f.type == FTDate ? DBFAddNativeFieldType(dbf, f.name, 'D', 8, 0)
                               : DBFAddField(dbf, f.name, f.type, f.width, f.decimals),
              0);
  for (size_t i = 0; i < Values.size(); ++i) {
    double x = -122.5 + 0.0001 * double(i), y = 45.5 + 0.0001 * double(i);
    double z = threeD ? Z[i] : 0;
    SHPObject* o = SHPCreateSimpleObject(threeD ? SHPT_POINTZ : SHPT_POINT, 1, &x, &y, threeD ? &z : nullptr);
    EXPECT_GE(SHPWriteObject(shp, -1, o), 0);
    SHPDestroyObject(o);
    for (size_t f = 0; f < Fields.size(); ++f) {
      const QByteArray& v = Values[i][f];
      if (Fields[f].type == FTDouble)
        DBFWriteDoubleAttribute(dbf, int(i), int(f), v.toDouble());
      else if (Fields[f].type == FTInteger)
        DBFWriteIntegerAttribute(dbf, int(i), int(f), v.toInt());
      else if (Fields[f].type == FTDate)
        DBFWriteAttributeDirectly(dbf, int(i), int(f), QByteArray(v).data());
      else
        DBFWriteStringAttribute(dbf, int(i), int(f), v.constData());
    }
  }
  DBFClose(dbf);
  SHPClose(shp);
  return Path;
}

}  // namespace

TEST_F(TripLogTableImportWindow, GisToolShapefilesKeepTheirTimesAndElevations) {
  struct Case {
    const char* what;
    std::vector<GisField> fields;
    std::vector<std::vector<QByteArray>> values;  // two points, 5 s apart
    std::vector<double> z;
    const char* dateFormat;  // the window's choice for the file's dates
  };
  const std::vector<Case> cases = {
      // ogr2ogr from a GPX track: "ele" in metres, the date-time as text
      // with the zone in hours, 2-D points.
      {"ogr2ogr",
       {{"track_fid", FTInteger, 10, 0}, {"ele", FTDouble, 24, 15}, {"time", FTString, 24, 0}},
       {{"0", "100.5", "2012/04/12 12:53:58+00"}, {"0", "102", "2012/04/12 12:54:03+00"}},
       {},
       "YYYY/MM/DD"},
      // QGIS from its GPX layer: "elevation" in metres, ISO 8601 with T and Z.
      {"QGIS",
       {{"name", FTString, 80, 0}, {"elevation", FTDouble, 23, 15}, {"time", FTString, 24, 0}},
       {{"a", "100.5", "2012-04-12T12:53:58Z"}, {"b", "102", "2012-04-12T12:54:03Z"}},
       {},
       "YYYY-MM-DD"},
      // ISO 8601 with an offset, zone "+02:00", and without T; fractions.
      {"ISO offset",
       {{"Elevation", FTDouble, 19, 3}, {"DateTime", FTString, 30, 0}},
       {{"100.5", "2012-04-12 14:53:58.000+02:00"}, {"102", "2012-04-12 14:54:03.000+02:00"}},
       {},
       "YYYY-MM-DD"},
      // ArcGIS: a dBASE date field and a time-of-day field; elevation in
      // feet by its name.
      {"ArcGIS",
       {{"UTC_DATE", FTDate, 8, 0}, {"UTC_TIME", FTString, 12, 0}, {"ELEV_FT", FTDouble, 19, 3}},
       {{"20120412", "12:53:58", QByteArray::number(100.5 / kMetresPerFoot, 'f', 6)},
        {"20120412", "12:54:03", QByteArray::number(102 / kMetresPerFoot, 'f', 6)}},
       {},
       "YYYYMMDD"},
      // ogr2ogr made 3-D: every z 0, the elevation (here in feet) a field.
      {"ogr2ogr XYZ",
       {{"elev_ft", FTDouble, 24, 15}, {"time", FTString, 80, 0}},
       {{QByteArray::number(100.5 / kMetresPerFoot, 'f', 9), "2012/04/12 12:53:58+00"},
        {QByteArray::number(102 / kMetresPerFoot, 'f', 9), "2012/04/12 12:54:03+00"}},
       {0, 0},
       "YYYY/MM/DD"},
      // PointZ with the elevation in z and a date-time without zone in a
      // field named for UTC.
      {"PointZ",
       {{"time_utc", FTString, 24, 0}},
       {{"2012-04-12T12:53:58"}, {"2012-04-12T12:54:03"}},
       {100.5, 102},
       "YYYY-MM-DD"},
  };
  const TDateTime start = EncodeDateTime(2012, 4, 12, 12, 53, 58, 0);
  int index = 4;
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each file as the first of its kind: no mapping stored by the last one.
    std::unique_ptr<SettingsStore> fresh = makeMemorySettingsStore();
    ScopedSettingsStore freshScope{fresh.get()};
    const QString shp = writeGisShapefile(dir.filePath(QStringLiteral("%1.shp").arg(++file)), c.fields, c.values, c.z);
    // Pressing OK; a refused mapping leaves the window open, which is then
    // cancelled so that the failure shows instead of a hang.
    QTimer::singleShot(0, [&c] {
      auto* window = qobject_cast<TImportTripLogShapeForm*>(QApplication::activeModalWidget());
      ASSERT_TRUE(window);
      EXPECT_EQ(window->DateFormat->currentText(), QLatin1String(c.dateFormat));
      window->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
      if (window->isVisible()) window->reject();
    });
    sink.asked.clear();
    const int read = ReadTripLogFromShapeFile(shp, form);
    EXPECT_TRUE(sink.asked.empty()) << sink.asked[0].text.toStdString();
    if (read != 1) {
      ADD_FAILURE() << "not imported";
      continue;
    }
    const TTripLog& log = *TripLogCollection().GetTripLog(index++);
    ASSERT_EQ(log.PointCount(), 2);
    EXPECT_NEAR((log.Header.StartTime - start) * 86400.0, 0, 0.01);
    EXPECT_NEAR(log.PointTime(1) * 86400.0, 5, 0.01);
    EXPECT_NEAR(log.Header.ReferenceAltitude + log.Points[0].RelativeAltitude, 100.5, 0.01);
    EXPECT_NEAR(log.Header.ReferenceAltitude + log.Points[1].RelativeAltitude, 102, 0.01);
  }
}

// A GPX track made into a shapefile by ogr2ogr (GDAL's GPX field set, speed
// in metres per second as GPX writes it): the speeds come in as written, and
// the window's header names every field of the table.
TEST_F(TripLogTableImportWindow, GpxConvertedByOgr2ogrKeepsItsSpeedsAndShowsEveryField) {
  const QString ogr2ogr = QStandardPaths::findExecutable(QStringLiteral("ogr2ogr"));
  ASSERT_FALSE(ogr2ogr.isEmpty()) << "gdal-bin is installed by scripts/setup.sh";
  const QString gpx = dir.filePath(QStringLiteral("drive.gpx"));
  {
    QFile f(gpx);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray text =
        "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\" creator=\"phone\" "
        "xmlns=\"http://www.topografix.com/GPX/1/0\">\n<trk><name>drive</name><trkseg>\n";
    for (int i = 0; i < 3; ++i)
      text += "<trkpt lat=\"" + QByteArray::number(45.5 + 0.0001 * i, 'f', 6) + "\" lon=\"-122.6\"><ele>" +
              QByteArray::number(30 + i) + "</ele><time>2012-04-12T12:54:0" + QByteArray::number(i * 2) +
              "Z</time><course>90</course><speed>" + QByteArray::number(12.5 + i) + "</speed></trkpt>\n";
    f.write(text + "</trkseg></trk></gpx>\n");
  }
  const QString out = dir.filePath(QStringLiteral("ogr"));
  QProcess tool;
  tool.start(ogr2ogr, {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-fieldTypeToString"),
                       QStringLiteral("DateTime"), out, gpx, QStringLiteral("track_points")});
  ASSERT_TRUE(tool.waitForFinished(60000));
  ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
  const QString shp = QDir(out).filePath(QStringLiteral("track_points.shp"));
  // The table's field names, read straight from its dBASE file.
  QStringList fields;
  {
    DBFHandle dbf = DBFOpen(shp.toUtf8().constData(), "rb");
    ASSERT_TRUE(dbf);
    for (int i = 0; i < DBFGetFieldCount(dbf); ++i) {
      char name[12] = {};
      DBFGetFieldInfo(dbf, i, name, nullptr, nullptr);
      fields << QString::fromLatin1(name);
    }
    DBFClose(dbf);
  }
  ASSERT_GT(fields.size(), 20) << "ogr2ogr's GPX field set";
  ASSERT_TRUE(fields.contains(QStringLiteral("speed")));
  QStringList shown;
  whenShown<TImportTripLogShapeForm>([&](TImportTripLogShapeForm& w) {
    QAbstractItemModel* header = w.HeaderGrid->model();
    for (int c = 0; c < header->columnCount(); ++c) shown << header->index(0, c).data().toString();
  });
  sink.asked.clear();
  ASSERT_EQ(ReadTripLogFromShapeFile(shp, form), 1);
  EXPECT_TRUE(sink.asked.empty()) << sink.asked[0].text.toStdString();
  const QStringList expected = QStringList{QStringLiteral("Fields:")} + fields +
                               QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
  EXPECT_EQ(shown.join(u'|').toStdString(), expected.join(u'|').toStdString());
  const TTripLog& log = *TripLogCollection().GetTripLog(4);
  ASSERT_EQ(log.PointCount(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(log.Points[size_t(i)].Speed, 12.5 + i, 1e-4) << i;
}

// A speed field's unit comes from its name; the bare "speed" of GPS exchange
// files is in metres per second, another name without a unit in mph.
TEST_F(TripLogTableImportWindow, SpeedFieldUnitsFollowTheirNames) {
  const struct {
    const char* name;
    double value;  // 12.5 m/s in the unit the name gives
  } cases[] = {
      {"speed", 12.5},       {"SPEED", 12.5},       {"speed_kmh", 45.0},
      {"speed_mph", 27.962}, {"speed_kts", 24.298}, {"gps_speed", 27.962},
  };
  int index = 4, file = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SettingsStore> fresh = makeMemorySettingsStore();
    ScopedSettingsStore freshScope{fresh.get()};
    const QString shp = writeGisShapefile(dir.filePath(QStringLiteral("speed%1.shp").arg(++file)),
                                          {{"time", FTString, 24, 0}, {c.name, FTDouble, 24, 15}},
                                          {{"2012/04/12 12:53:58+00", QByteArray::number(c.value)},
                                           {"2012/04/12 12:54:03+00", QByteArray::number(c.value)}},
                                          {});
    whenShown<TImportTripLogShapeForm>([](TImportTripLogShapeForm&) {});
    sink.asked.clear();
    ASSERT_EQ(ReadTripLogFromShapeFile(shp, form), 1);
    const TTripLog& log = *TripLogCollection().GetTripLog(index++);
    ASSERT_EQ(log.PointCount(), 2);
    EXPECT_NEAR(log.Points[0].Speed, 12.5, 1e-3);
  }
}

// A spreadsheet of a locale that writes the decimal comma saves its "CSV"
// with semicolons: the window opens on the semicolon, whatever the file's
// extension, and the decimal commas are read as such.
TEST_F(TripLogTableImportWindow, SemicolonTableOpensOnTheSemicolon) {
  const QByteArray text =
      "Zeit;Breite;L\xC3\xA4nge;H\xC3\xB6he\r\n"
      "2025-01-31T10:00:00Z;45,5;-122,5;31,5\r\n"
      "2025-01-31T10:00:01Z;45,5001;-122,5;31\r\n"
      "2025-01-31T10:00:02Z;45,5002;-122,5;30,5\r\n";
  for (const char* name : {"Fahrt.csv", "Fahrt.txt"}) {
    SCOPED_TRACE(name);
    const std::vector<QByteArray> before = StoredTripLogCollection();
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    int columns = 0;
    QString separator;
    whenShown<TImportTripLogTxtForm>([&](TImportTripLogTxtForm& w) {
      separator = w.SeparatorChar->currentText();
      w.HeaderLineCount->setValue(1);
      columns = w.TextTable().Text().FieldCount();
      w.Table().ColumnPointField = {3, 24, 10, 38};
      ASSERT_TRUE(w.Table().SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
      ASSERT_TRUE(w.Table().SelectTimeFormat(QStringLiteral("HH:MM:SS")));
    });
    EXPECT_EQ(ReadTripLogFromTableFile(path, form), 1);
    EXPECT_EQ(separator, QStringLiteral("; Semicolon"));
    EXPECT_EQ(columns, 4);
    for (const MessageRequest& m : sink.asked) ADD_FAILURE() << m.text.toStdString();
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), int(before.size()) + 1);
    const TTripLog& log = *TripLogCollection().GetTripLog(int(before.size()));
    ASSERT_EQ(log.PointCount(), 3);
    EXPECT_NEAR(log.Header.ReferenceLatitude + double(log.Points[2].RelativeLatitude), 45.5002 * M_PI / 180, 1e-8);
    EXPECT_NEAR(log.Header.ReferenceAltitude + double(log.Points[2].RelativeAltitude), 30.5, 1e-4);
    undo();
    EXPECT_EQ(StoredTripLogCollection(), before);
  }
}

// The window keeps its last mapping for the next file of its kind: a file
// whose columns carry other labels gets each code from the column of the
// same label, wherever it stands, and labels the last file did not have get
// none, rather than the codes of whatever stood at their places.
TEST_F(TripLogTableImportWindow, StoredMappingFollowsTheColumnLabels) {
  struct Step {
    const char* file;
    QByteArray text;
    std::vector<int> shown;  // the first codes the window opens with
  } steps[] = {
      {"first.txt", "When,Lat,Lon\n2025-01-31T10:00:00Z,45.5,-122.5\n2025-01-31T10:00:01Z,45.5001,-122.5\n", {}},
      {"second.txt", "Lon,When,Lat\n-122.5,2025-01-31T11:00:00Z,45.6\n-122.5,2025-01-31T11:00:01Z,45.6001\n",
       {ImportField::LongitudeDeg, ImportField::DateAndTimeOfDay, ImportField::LatitudeDeg}},
      {"third.txt", "x,y,t\n-122.5,45.6,2025-01-31T12:00:00Z\n-122.5,45.6001,2025-01-31T12:00:01Z\n", {0, 0, 0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.file);
    const QString path = dir.filePath(QLatin1String(step.file));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(step.text);
    f.close();
    std::vector<int> shown;
    const bool first = step.shown.empty();
    whenShown<TImportTripLogTxtForm>(
        [&](TImportTripLogTxtForm& w) {
          if (first) {
            w.HeaderLineCount->setValue(1);
            w.Table().ColumnPointField = {ImportField::DateAndTimeOfDay, ImportField::LatitudeDeg,
                                          ImportField::LongitudeDeg};
            ASSERT_TRUE(w.Table().SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
            ASSERT_TRUE(w.Table().SelectTimeFormat(QStringLiteral("HH:MM:SS")));
          }
          EXPECT_EQ(w.HeaderLineCount->value(), 1);
          shown = w.Table().ColumnPointField;
        },
        step.shown.empty() || step.shown[0] != 0);
    const int before = TripLogCollection().GetTripLogCount();
    ReadTripLogFromTableFile(path, form);
    for (const MessageRequest& m : sink.asked) ADD_FAILURE() << m.text.toStdString();
    sink.asked.clear();
    if (!first) {
      ASSERT_GE(shown.size(), step.shown.size());
      EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + long(step.shown.size())), step.shown);
      for (size_t i = step.shown.size(); i < shown.size(); ++i) EXPECT_EQ(shown[i], 0) << i;
    }
    if (first || step.shown[0] != 0) {
      ASSERT_EQ(TripLogCollection().GetTripLogCount(), before + 1);
      EXPECT_EQ(TripLogCollection().GetTripLog(before)->PointCount(), 2);
    } else {
      EXPECT_EQ(TripLogCollection().GetTripLogCount(), before);
    }
  }
}

// A table of a long drive without a pause (a logger left on for half a
// day, one row a second) comes in as trip logs that keep every row's time
// to the millisecond: a trip log's single times from its first point grow
// too coarse after some hours, so the table goes on in further trip logs of
// its name, as a track import does, and the warning says so. A pause of
// 121 s still starts a trip log there, one of exactly 120 s does not; no
// row is lost and one Undo takes every piece away.
TEST_F(TripLogTableImportWindow, LongTableWithoutPausesKeepsEveryTimeToTheMillisecond) {
  const QDateTime start(QDate(2025, 1, 31), QTime(0, 0), QTimeZone::utc());
  // An hour, a pause of exactly 120 s, eleven hours, a pause of 121 s, five minutes.
  std::vector<qint64> rowSeconds;
  for (int s = 0; s < 3600; ++s) rowSeconds.push_back(s);
  const size_t afterExactPause = rowSeconds.size();
  for (int s = 0; s < 11 * 3600; ++s) rowSeconds.push_back(3599 + 120 + s);
  const size_t afterLongPause = rowSeconds.size();
  for (int s = 0; s < 300; ++s) rowSeconds.push_back(rowSeconds[afterLongPause - 1] + 121 + s);
  QByteArray text = "Long drive\nWhen,Lat,Lon\n";
  for (size_t i = 0; i < rowSeconds.size(); ++i)
    text += start.addSecs(rowSeconds[i]).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + ',' +
            QByteArray::number(45.5 + 1e-5 * double(i % 40000 < 20000 ? i % 20000 : 20000 - i % 20000), 'f', 7) +
            ",-122.5\n";  // up and down a street, a metre a second
  const QString csv = dir.filePath(QStringLiteral("long.csv"));
  {
    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text), text.size());
  }
  const std::vector<QByteArray> before = StoredTripLogCollection();
  const int countBefore = TripLogCollection().GetTripLogCount();
  whenShown<TImportTripLogTxtForm>([](TImportTripLogTxtForm& w) {
    w.HeaderLineCount->setValue(2);
    w.TripLogTitleLine->setValue(1);
    w.TripLogStartDateTimeLine->setValue(0);
    w.Table().ColumnPointField = {3, 24, 10};
    ASSERT_TRUE(w.Table().SelectDateFormat(QStringLiteral("YYYY-MM-DD")));
    ASSERT_TRUE(w.Table().SelectTimeFormat(QStringLiteral("HH:MM:SS")));
  });
  sink.asked.clear();
  const int added = ReadTripLogFromTableFile(csv, form);
  ASSERT_GE(added, 3);
  ASSERT_EQ(TripLogCollection().GetTripLogCount(), countBefore + added);

  // Every row, in order, at its time; where each trip log starts.
  const double startDays = double(QDate(1899, 12, 30).daysTo(start.date()));  // a date-time in days
  size_t row = 0;
  int late = 0;
  double worstMs = 0;
  std::vector<size_t> firstRows;
  for (int k = countBefore; k < countBefore + added; ++k) {
    TTripLog& log = *TripLogCollection().GetTripLog(k);
    EXPECT_EQ(log.Header.Name.get(), QStringLiteral("Long drive")) << k;
    firstRows.push_back(row);
    for (int i = 0; i < log.PointCount() && row < rowSeconds.size(); ++i, ++row) {
      const double ms = (log.Header.StartTime + log.PointTime(i)) * 86400000.0 -
                        (startDays * 86400000.0 + double(rowSeconds[row]) * 1000);
      worstMs = std::max(worstMs, std::fabs(ms));
      if (std::fabs(ms) > 1) ++late;
    }
  }
  EXPECT_EQ(row, rowSeconds.size()) << "rows lost";
  EXPECT_EQ(late, 0) << "of " << rowSeconds.size() << " times, " << late << " more than 1 ms off (up to " << worstMs
                     << " ms)";
  EXPECT_TRUE(std::find(firstRows.begin(), firstRows.end(), afterLongPause) != firstRows.end())
      << "a pause of 121 s starts a trip log";
  EXPECT_TRUE(std::find(firstRows.begin(), firstRows.end(), afterExactPause) == firstRows.end())
      << "a pause of exactly 120 s does not";
  // A trip log holds its times to the millisecond for six hours (a quarter
  // of a day, where a single's step outgrows 2 ms), so the twelve hours
  // without a 121 s pause need three at most: no needless cuts.
  EXPECT_LE(added, 4);
  bool told = false;
  for (const MessageRequest& m : sink.asked)
    told = told || m.text.contains(QStringLiteral("more trip logs were started"));
  EXPECT_TRUE(told) << "the extra trip logs are not told of";

  undo();
  EXPECT_EQ(StoredTripLogCollection(), before);
}
