/*
 * Checks what a trip-log plot's averages become when they leave the program: file names, GPX and
 * KML tracks, tab-separated tables and shapefiles. The fixture fills a TPlotModel by hand with
 * three intersections, so every expected value can be worked out from a few numbers. The track
 * tests write into memory and read the XML back through plotXml; the table and shapefile tests
 * save into a temporary folder and reopen the files. The last two tests make a save fail and check
 * that the old files survive. Preferences, options and the document are shared program state, so
 * they are reset both before and after each test.
 */
#include <gtest/gtest.h>
#include <shapefil.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <cmath>
#include <functional>

#include "analysis/TripLogPlot.h"
#include "analysis/TripLogPlotExports.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "tests/common/FileSizeLimit.h"
#include "tests/common/TestSupport.h"
#include "tests/tools/SampleNetwork.h"
#include "triplog/TandDOptions.h"

namespace {

// Degrees to radians: the plot holds its reference position in radians, while LinkVertices and the
// tables give degrees.
constexpr double kRad = M_PI / 180;

// Every element's texts by name, in document order; ill-formed XML fails.
QMap<QString, QStringList> plotXml(const QByteArray& bytes) {
  // Entries are added at end tags, so a list's size is the number of elements of that name, even
  // of those that hold only other elements.
  QMap<QString, QStringList> out;
  QXmlStreamReader r(bytes);
  QStringList names;
  QString chars;
  while (!r.atEnd()) {
    const auto token = r.readNext();
    if (token == QXmlStreamReader::StartElement) {
      names << r.name().toString();
      chars.clear();
    } else if (token == QXmlStreamReader::Characters) {
      // The reader may deliver one text in several pieces, so they are joined until the next tag.
      chars += r.text();
    } else if (token == QXmlStreamReader::EndElement) {
      out[names.takeLast()] << chars;
      // Without this a parent would take over its last child's text: in
      // <trkpt><ele>0.0</ele></trkpt>, ele gets "0.0" and trkpt an empty string.
      chars.clear();
    }
  }
  // A syntax error also ends the loop, so it shows up only here; the caller still gets what was
  // read before it.
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
  return out;
}

// Holds one northbound plot with averages of the Neither type only. Tests change single entries of
// it before they write.
class TripLogPlotExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetPreferences();
    ResetTTandDOptions();
    SetDefaultTripLogSpeedColors();
    samplenet::ClearDocument();
    samplenet::SetTimingPlans({{"AM", 100.0f}});
    diagram = samplenet::AddDiagram(QStringLiteral("Main Street"), East);
    samplenet::AddIntersection(diagram, QStringLiteral("Oak"), 1, 0, 30, 35);
    samplenet::AddIntersection(diagram, QStringLiteral("Elm"), 2, 1000, 30, 35);
    samplenet::AddIntersection(diagram, QStringLiteral("Ash"), 3, 1000, 40, 45);
    diagram->ResetAnalysisRange();
    plot = std::make_unique<TPlotModel>(diagram, DIRight);
    plot->Units.Speed = SpeedUnitIndex::mph;
    // Three intersections 0.0001 rad apart going north; 30, 10 and 40 mph.
    plot->RefLinkAvgLatitude = plot->RefAvgLatitude = 45 * kRad;
    // The link averages and the instantaneous averages have separate reference positions; both get
    // the same one here.
    plot->RefLinkAvgLongitude = plot->RefAvgLongitude = -122 * kRad;
    plot->RefAvgAltitude = 20;
    const float speeds[3] = {30, 10, 40};
    for (int i = 0; i < 3; ++i) {
      IntersectionLink* n =
          i == 0 ? diagram->FirstIntersect[0] : plot->IntersectPositions.back().ThisIntersect->NextIntersect[0];
      // LinkVertices shifts a link sideways by half of this tolerance, so 30 ft.
      n->DistanceTolerance = 60;
      plot->IntersectPositions.push_back({n, 2, float(i * 1000)});
      TPlotSeriesAverageEntry e;
      // Times are seconds after RefAvgStartTime: 0, 30 and 60.
      e.Time[SKAverage][TLNeither] = float(i * 30);
      // A link takes the speed of the entry at its start, so the two links run at 30 and 10 mph;
      // the 40 mph of the last entry belongs to no link.
      e.Speed[SKAverage][TLNeither] = speeds[i];
      e.Distance = float(i * 1000);
      // Against this reference the three speeds are 75, 25 and 100 percent.
      e.ReferenceSpeedMPH = 40;
      e.RelLatitude = float(i * 1e-4);
      // Added to RefAvgAltitude this gives heights of 20, 21 and 22 m.
      e.RelAltitude = float(i);
      plot->LinkAverageTable.push_back(e);
      plot->AverageTable.push_back(e);
    }
    for (auto* s : {&plot->LinkAverageSummary[TLNeither], &plot->AverageSummary[TLNeither]}) {
      // Only the average line exists. Asking for SKMedian must therefore write nothing.
      s->HasLine[SKAverage] = true;
      s->AvgSeriesCount = 2;
      s->RefAvgStartTime = EncodeDateTime(2018, 9, 1, 10, 0, 0, 0);
      s->AverageDescription = QStringLiteral(" of 2 runs");
    }
  }
  void TearDown() override {
    // The plot goes first because it was built on the diagram, which the next line deletes.
    plot.reset();
    Diagrams().reset();
    samplenet::ClearDocument();
    ResetTTandDOptions();
    ResetPreferences();
  }
  // Writes one track into memory and returns its bytes, or an empty array when the writer reports
  // that it wrote nothing. The name passed on ends in .gpx for every format, so the KML test also
  // shows that the extension is changed to fit.
  QByteArray write(bool link, TTextFileIndex format, TSummaryKind kind = SKAverage) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const QString name = QStringLiteral("/plots/Main St.gpx");
    const bool wrote = link ? WriteLinkAverages(buffer, *plot, kind, name, format)
                            : WriteInstantaneousAverages(buffer, *plot, kind, name, format);
    return wrote ? bytes : QByteArray();
  }
  TDiagramRoute* diagram = nullptr;
  std::unique_ptr<TPlotModel> plot;
};

// An extension already there is kept, in either case of letters, and TSV is added otherwise. Text
// after a dot that is part of the name, as in "Main St. Plot", does not count as an extension.
TEST_F(TripLogPlotExportsTest, FileNamesOfTheSaveCommands) {
  struct Case {
    const char* name;
    const char* defaultName;
    const char* result;
  } cases[] = {{"/d/Trip", "", "/d/Trip.TSV"},
               {"/d/Trip.tsv", "", "/d/Trip.tsv"},
               {"/d/Main St. Plot", "Main St", "/d/Main St. Plot.TSV"},
               {"/d/main st. Plot.txt", "Main St", "/d/main st. Plot.txt"},
               {"/d/Other. Plot", "Main St", "/d/Other. Plot.TSV"},
               {"/d/Main St.kml", "Main St", "/d/Main St.kml"}};
  for (const Case& c : cases)
    EXPECT_EQ(AddDefaultExtension(QLatin1String(c.name), QStringLiteral("TSV"), QLatin1String(c.defaultName)),
              QLatin1String(c.result))
        << c.name;
  // The page index counts from 0 and the name from 1, padded so that one-digit and two-digit pages
  // line up: index 0 gives "p  1", index 11 gives "p 12".
  EXPECT_EQ(PlotPageFileName(QStringLiteral("/d/P.png"), 0), QStringLiteral("/d/P p  1.png"));
  EXPECT_EQ(PlotPageFileName(QStringLiteral("/d/P.png"), 2), QStringLiteral("/d/P p  3.png"));
  // The dot in the folder name must not be taken for the start of an extension.
  EXPECT_EQ(PlotPageFileName(QStringLiteral("/d.x/P"), 11), QStringLiteral("/d.x/P p 12"));
}

TEST_F(TripLogPlotExportsTest, LinkGpxHasEveryLinkAtElevationZeroAndKmlOnlyFastLinks) {
  // The bound is a percentage of the reference speed: the first link, at 75, stays above it and
  // the second, at 25, falls below. GPX ignores it, KML drops the second link.
  TTandDOptions().SpeedColors[0].LowerBinBound = 50;  // 10 mph of 40 is below half
  const auto gpx = plotXml(write(true, TFGpx));
  EXPECT_EQ(gpx.value(QStringLiteral("trkpt")).size(), 4);  // two straight links, two ends each
  // Link tracks carry no heights, although the plot's reference altitude is 20 m.
  EXPECT_EQ(gpx.value(QStringLiteral("ele")), (QStringList{"0.0", "0.0", "0.0", "0.0"}));
  EXPECT_EQ(gpx.value(QStringLiteral("name")).front(), QStringLiteral("Main St Link Average Neither"));
  // Each link is written with both its ends, so Elm's time of 30 s appears twice.
  EXPECT_EQ(gpx.value(QStringLiteral("time")), (QStringList{"2018-09-01T10:00:00.000Z", "2018-09-01T10:00:30.000Z",
                                                            "2018-09-01T10:00:30.000Z", "2018-09-01T10:01:00.000Z"}));
  const QByteArray kml = write(true, TFGoogleKml);
  const auto k = plotXml(kml);
  EXPECT_EQ(k.value(QStringLiteral("Placemark")).size(), 1) << "the 10 mph link is below the lowest bin";
  // The number between the two parts is left open; the next two checks ask for the ending and for
  // a style definition of that form.
  EXPECT_TRUE(kml.contains("<styleUrl>#Color"));
  EXPECT_TRUE(kml.contains("Line</styleUrl>"));
  EXPECT_TRUE(kml.contains("<Style id=\"Color0Line\">"));
  EXPECT_EQ(k.value(QStringLiteral("name")).front(), QStringLiteral("Main St.kml"));
  // No median line: nothing is written.
  EXPECT_TRUE(write(true, TFGpx, SKMedian).isEmpty());
}

TEST_F(TripLogPlotExportsTest, LinksShiftTowardsTheDrivingSideAndCurveThroughTheirShape) {
  // Vertices are pairs of longitude and latitude in degrees.
  const auto right = LinkVertices(*plot, 0);
  ASSERT_EQ(right.size(), 2u);
  const double east = right[0].first - (-122.0);
  EXPECT_GT(east, 0) << "driving north on the right: shifted east";
  // Half the tolerance (30 ft) along the parallel, scaled by the cosine of
  // the latitude for a north-south link, as the summaries have always been
  // placed: about 21 ft at 45 degrees.
  EXPECT_NEAR(east * kRad * 6388838 * std::cos(45 * kRad) / 0.3048, 30 * std::cos(45 * kRad), 0.3);
  // The driving side is read from the shared document at each call, so it is put back right after
  // this one for the tests that follow.
  DocumentContext::instance().LeftHandDrive = true;
  const auto left = LinkVertices(*plot, 0);
  DocumentContext::instance().LeftHandDrive = false;
  EXPECT_NEAR(left[0].first - (-122.0), -east, 1e-12);

  // A control offset 200 ft east at the start of the second link bends it.
  plot->IntersectPositions[1]
      .ThisIntersect->IntersectionParameters->Static.IntersectionWide.LinkShape[DIRight]
      .dXControlNtwrk = 200.0f;
  // A straight link has two vertices, a bent one 17, which makes index 8 the middle.
  const auto curved = LinkVertices(*plot, 1);
  ASSERT_EQ(curved.size(), 17u);
  // At this latitude 1e-5 degrees of longitude is about 2.6 ft, far less than the bulge from a 200
  // ft control offset but well above rounding.
  EXPECT_GT(curved[8].first, curved[0].first + 1e-5) << "the middle bulges east";
  // The first link is still straight and adds 2 points to the 17 of the second.
  EXPECT_EQ(plotXml(write(true, TFGpx)).value(QStringLiteral("trkpt")).size(), 2 + 17);

  // Two ends at one place (no coordinates) stay unshifted rather than NaN.
  plot->LinkAverageTable[1].RelLatitude = plot->LinkAverageTable[0].RelLatitude;
  const auto same = LinkVertices(*plot, 0);
  EXPECT_TRUE(std::isfinite(same[0].first) && std::isfinite(same[0].second));
}

TEST_F(TripLogPlotExportsTest, InstantaneousPointsCarryCourseElevationAndDescription) {
  // The step from Elm to Ash now goes both north and east, while the one from Oak to Elm stays due
  // north.
  plot->AverageTable[2].RelLongitude = float(1e-4);  // the last step turns east
  const auto gpx = plotXml(write(false, TFGpx));
  EXPECT_EQ(gpx.value(QStringLiteral("trkpt")).size(), 3);
  EXPECT_EQ(gpx.value(QStringLiteral("ele")), (QStringList{"20.0", "21.0", "22.0"}));
  const QStringList course = gpx.value(QStringLiteral("course"));
  ASSERT_EQ(course.size(), 3);
  EXPECT_EQ(course[0], QStringLiteral("0.0"));  // due north
  EXPECT_GT(course[1].toDouble(), 0);           // north-east
  EXPECT_EQ(course[2], course[1]) << "the last point keeps the last step's course";
  // 30 mph times 0.44704 is 13.41 m/s, written with one decimal.
  EXPECT_EQ(gpx.value(QStringLiteral("speed")).front(), QStringLiteral("13.4"));  // 30 mph in m/s
  EXPECT_TRUE(gpx.value(QStringLiteral("desc"))
                  .front()
                  .startsWith(QStringLiteral("0 seconds, 30.0 mph, 75.0% of design speed (40.0 mph)")))
      << gpx.value(QStringLiteral("desc")).front().toStdString();
  EXPECT_TRUE(gpx.value(QStringLiteral("desc")).front().endsWith(QStringLiteral("Average of 2 runs")));
  EXPECT_EQ(gpx.value(QStringLiteral("name")).front(), QStringLiteral("Main St Instantaneus Average Neither"));
  const auto kml = plotXml(write(false, TFGoogleKml));
  // With the default colour bins even the 10 mph point, at 25 percent, gets its placemark.
  EXPECT_EQ(kml.value(QStringLiteral("Placemark")).size(), 3);
  // The last point lies 60 s after the start, at 10:01:00, and its time span is expected to end 2
  // s later.
  EXPECT_EQ(kml.value(QStringLiteral("end")).back(), QStringLiteral("2018-09-01T10:01:02.000Z"));
}

}  // namespace

namespace {

TEST_F(TripLogPlotExportsTest, SummaryTablesAndShapefilesOnePerType) {
  QTemporaryDir dir;
  // Only Neither has runs: no type name in the file name.
  QStringList files = SaveInstantaneousTables(*plot, SKAverage, dir.filePath(QStringLiteral("P.TSV")),
                                              {QStringLiteral("Main Street"), QStringLiteral("2 runs")});
  ASSERT_EQ(files, QStringList{dir.filePath(QStringLiteral("P.TSV"))});
  QFile f(files[0]);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // Table lines end in CR LF on every platform, so the file is opened without text mode and split
  // at both characters.
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
  ASSERT_GE(lines.size(), 8);
  EXPECT_EQ(lines[0], QStringLiteral("\"Main Street\""));
  EXPECT_EQ(lines[1], QStringLiteral("* \"Instantaneous Average over Neither-type Trip Logs\""));
  EXPECT_EQ(lines[2], QStringLiteral("* 2 runs"));
  // Longitude comes before latitude, and the 20 m altitude is given in feet: 20 / 0.3048 = 65.62.
  EXPECT_EQ(lines[4], QStringLiteral("0.00\t-122.0000000000\t45.0000000000\t65.62\t0.0\t30.000"));
  // With After as well: two tables, two shapefiles, named by type.
  plot->AverageSummary[TLAfter] = plot->AverageSummary[TLNeither];
  files = SaveInstantaneousTables(*plot, SKAverage, dir.filePath(QStringLiteral("P.TSV")), {QStringLiteral("T")});
  EXPECT_EQ(files,
            (QStringList{dir.filePath(QStringLiteral("P Neither.TSV")), dir.filePath(QStringLiteral("P After.TSV"))}));
  // The field must be wide enough for long arteries; the value is read back from record 2 below.
  plot->LinkAverageTable[2].Distance = 250000;  // beyond what an 8-place field held
  plot->LinkAverageSummary[TLAfter] = plot->LinkAverageSummary[TLNeither];
  files = SaveSummaryShapefiles(*plot, true, SKAverage, dir.filePath(QStringLiteral("L.shp")));
  ASSERT_EQ(files,
            (QStringList{dir.filePath(QStringLiteral("L Neither.shp")), dir.filePath(QStringLiteral("L After.shp"))}));
  SHPHandle shp = SHPOpen(QFile::encodeName(files[0]).constData(), "rb");
  ASSERT_NE(shp, nullptr);
  int count = 0, type = 0;
  SHPGetInfo(shp, &count, &type, nullptr, nullptr);
  // One point per entry of the table, so three for two links.
  EXPECT_EQ(count, 3);
  // Type 11 is PointZ in the shapefile format, a point with a height.
  EXPECT_EQ(type, 11);
  SHPClose(shp);
  // The library swaps the .shp ending for .dbf, so the same name opens the attribute table.
  DBFHandle dbf = DBFOpen(QFile::encodeName(files[0]).constData(), "rb");
  ASSERT_NE(dbf, nullptr);
  char name[12] = {};
  int width = 0, decimals = 0;
  EXPECT_EQ(DBFGetFieldInfo(dbf, 1, name, &width, &decimals), FTDouble);
  EXPECT_STREQ(name, "Speed_mph");
  EXPECT_EQ(DBFGetFieldInfo(dbf, 4, name, &width, &decimals), FTDouble);
  EXPECT_STREQ(name, "Dstnce_ft");
  // Arguments are record, then field: Ash's distance here, and Elm's percentage of the reference
  // speed in the next check.
  EXPECT_DOUBLE_EQ(DBFReadDoubleAttribute(dbf, 2, 4), 250000);
  EXPECT_NEAR(DBFReadDoubleAttribute(dbf, 1, 3), 25, 1e-9);  // 10 of 40 mph
  DBFClose(dbf);
}

}  // namespace

// On a full disk the plot's tables and shapefiles keep their old files, and
// the refusal names the file and the system's reason.
TEST_F(TripLogPlotExportsTest, AFullDiskKeepsTheOldTablesAndShapefiles) {
  QTemporaryDir dir;
  // Only the Neither type has averages, so the files are saved under exactly these names.
  const QString table = dir.filePath(QStringLiteral("P.TSV"));
  const QStringList shapes = {dir.filePath(QStringLiteral("L.shp")), dir.filePath(QStringLiteral("L.shx")),
                              dir.filePath(QStringLiteral("L.dbf"))};
  for (const QString& f : QStringList{table} + shapes) ASSERT_TRUE(testsupport::writeFile(f, "old"));
  // Returns the message of the exception that save throws, or an empty string if it succeeds,
  // which then fails the checks on the text.
  auto refusal = [](const std::function<void()>& save) {
    try {
      save();
    } catch (const std::exception& e) {
      return QString::fromUtf8(e.what());
    }
    return QString();
  };
  // Declared outside the block so that the limit is lifted before the files are read back and
  // results are printed.
  QString tableSaid, shapesSaid;
  {
    testsupport::FileSizeLimit limit(64);
    tableSaid = refusal([&] { SaveInstantaneousTables(*plot, SKAverage, table, {QStringLiteral("Main Street")}); });
    shapesSaid = refusal([&] { SaveSummaryShapefiles(*plot, true, SKAverage, shapes[0]); });
  }
  EXPECT_TRUE(tableSaid.contains(table) && tableSaid.contains(QStringLiteral("File too large")))
      << tableSaid.toStdString();
  EXPECT_TRUE(shapesSaid.contains(shapes[0]) && shapesSaid.contains(QStringLiteral("File too large")))
      << shapesSaid.toStdString();
  for (const QString& f : QStringList{table} + shapes)
    EXPECT_EQ(testsupport::readFile(f), QByteArray("old")) << f.toStdString();
  // The table and the three shapefile parts are all that may remain; hidden entries are counted so
  // that a leftover temporary file would show.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 4);
}

// The tables (and the shapefiles) of several trip-log types are one save:
// when the second type's file cannot take its place (a folder of its name),
// the first type's keeps its old bytes too.
TEST_F(TripLogPlotExportsTest, EveryTypesFilesAreSavedTogether) {
  // A second type with averages makes each save write one set of files per type.
  plot->AverageSummary[TLAfter] = plot->AverageSummary[TLNeither];
  plot->LinkAverageSummary[TLAfter] = plot->LinkAverageSummary[TLNeither];
  struct Case {
    const char* what;
    QStringList first;  // the Neither type's files
    QString blocked;    // the After type's file, a folder here
    // Takes the name without a type, as a user would give it; the save adds " Neither" and "
    // After" itself.
    std::function<void(const QString&)> save;
  };
  QTemporaryDir dir;
  const std::vector<Case> cases = {
      {"tables",
       {dir.filePath(QStringLiteral("P Neither.TSV"))},
       dir.filePath(QStringLiteral("P After.TSV")),
       [&](const QString& f) { SaveInstantaneousTables(*plot, SKAverage, f, {QStringLiteral("T")}); }},
      {"shapefiles",
       {dir.filePath(QStringLiteral("L Neither.shp")), dir.filePath(QStringLiteral("L Neither.shx")),
        dir.filePath(QStringLiteral("L Neither.dbf"))},
       dir.filePath(QStringLiteral("L After.dbf")),
       [&](const QString& f) { SaveSummaryShapefiles(*plot, true, SKAverage, f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const QString& f : c.first) ASSERT_TRUE(testsupport::writeFile(f, "old"));
    // A file cannot replace a folder, so the After type's save fails here. For the shapefiles only
    // the .dbf part is blocked, and that must still hold back all three Neither parts.
    ASSERT_TRUE(QDir().mkpath(c.blocked));
    QString said;
    try {
      // Turns "P Neither.TSV" back into "P.TSV".
      c.save(QString(c.first[0]).replace(QStringLiteral(" Neither"), QString()));
    } catch (const std::exception& e) {
      said = QString::fromUtf8(e.what());
    }
    EXPECT_FALSE(said.isEmpty());
    for (const QString& f : c.first) EXPECT_EQ(testsupport::readFile(f), QByteArray("old")) << f.toStdString();
    // The failed save must not have removed the folder to make room either.
    EXPECT_TRUE(QFileInfo(c.blocked).isDir());
  }
}
