// What the GPS view's trip list shows and writes, as other programs read it:
// rows in their trip logs' colours, a KML export named by its file with one
// time per placemark and descriptions that keep their lines, a GPX export
// whose root element is laid out one attribute to a line.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "shell/GPSTripListEdits.h"
#include "tests/shell/GPSMainWindowFixture.h"

namespace {

// The texts of the named elements as the file holds them, before any XML
// reader has made its line ends uniform.
QStringList rawTexts(const QByteArray& Xml, const char* Element) {
  // The tags are matched literally, so an element written with attributes is not found.
  const QByteArray open = QByteArray("<") + Element + ">", close = QByteArray("</") + Element + ">";
  QStringList out;
  for (qsizetype at = Xml.indexOf(open); at >= 0; at = Xml.indexOf(open, at)) {
    // Stepping past the opening tag first gives the start of the text and keeps the loop's next
    // search from finding the same tag again.
    at += open.size();
    const qsizetype end = Xml.indexOf(close, at);
    if (end < 0) break;
    // Only the quote entity is decoded. A text holding another one, such as an escaped ampersand,
    // would differ from what QXmlStreamReader returns and fail the comparisons below.
    out << QString::fromUtf8(Xml.mid(at, end - at)).replace(QLatin1String("&quot;"), QLatin1String("\""));
  }
  return out;
}

// Holds the sample to four trip logs before each test, because the tests address rows by number:
// row 0 for the type change, row 1 for the single exports.
class GPSTripListLookWindow : public GPSViewWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(GPSViewWindowTest::SetUp());
    ASSERT_EQ(list->topLevelItemCount(), 4);
  }
  // Exports the second trip log under the given file name; the file's bytes.
  QByteArray exportSecond(const QString& name) {
    // Rows count from zero, so this is the same trip log that the GPX test reads back as
    // GetTripLog(1).
    select({1});
    const QString path = dir.filePath(name);
    // The answer has to be queued before the command runs, since the export takes its file name
    // from the chooser.
    chooser.answers = {path};
    run("TripExport");
    QFile file(path);
    // A file that can't be opened gives empty bytes, which the callers assert against before they
    // parse.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
  }
  // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
  // the test as well.
  void expectRowColours() {
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      const QTreeWidgetItem* item = list->topLevelItem(r);
      const TTripLog* log = GPSTripListLogOf(item);
      ASSERT_TRUE(log);
      const QColor want = ColorFromTColor(TColor(log->GetColor()));
      for (int c = 0; c < item->columnCount(); ++c)
        EXPECT_EQ(item->foreground(c).color(), want) << "row " << r << " column " << c;
    }
  }
};

}  // namespace

TEST_F(GPSTripListLookWindow, RowsAreDrawnInTheirTripLogsColours) {
  ASSERT_NO_FATAL_FAILURE(expectRowColours());
  // The colour follows the type.
  const auto& colors = Preferences().DiagramColors;
  // With equal colours the checks below could pass even if the row were never recoloured.
  ASSERT_NE(colors[DATripLogNeither + TLBefore], colors[DATripLogNeither + TLAfter]);
  select({0});
  run("TripType1");
  EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), ColorFromTColor(TColor(colors[DATripLogNeither + TLBefore])));
  run("TripType2");
  EXPECT_EQ(list->topLevelItem(0)->foreground(0).color(), ColorFromTColor(TColor(colors[DATripLogNeither + TLAfter])));
  // Checks all rows again, so a type change that recoloured another row wrongly would also show.
  ASSERT_NO_FATAL_FAILURE(expectRowColours());
}

TEST_F(GPSTripListLookWindow, KmlExportIsNamedByItsFileWithOneTimePerPlacemarkAndLinesKept) {
  const QByteArray kml = exportSecond(QStringLiteral("drive.kml"));
  ASSERT_FALSE(kml.isEmpty());
  QXmlStreamReader r(kml);
  // Names of the elements open at this point, outermost first. It tells the document's own name
  // from the name of a placemark.
  QStringList path;
  QString documentName;
  int placemarks = 0, spans = 0, stamps = 0;
  QStringList descriptions;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement()) {
      const QString name = r.name().toString();
      if (name == QLatin1String("Placemark")) ++placemarks;
      if (name == QLatin1String("TimeSpan")) ++spans;
      if (name == QLatin1String("TimeStamp")) ++stamps;
      if (name == QLatin1String("name") && path.endsWith(QStringLiteral("Document"))) {
        // readElementText also consumes the end tag. The element must therefore not be pushed on
        // the path, or a later removeLast would drop the wrong entry.
        documentName = r.readElementText();
        continue;
      }
      if (name == QLatin1String("description")) {
        descriptions << r.readElementText();
        continue;
      }
      path << name;
    } else if (r.isEndElement()) {
      path.removeLast();
    }
  }
  // atEnd is also true after a parse error, so the counts mean something only once this has
  // passed.
  ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
  // Without a placemark the equal counts below would hold as 0 == 0.
  ASSERT_GT(placemarks, 0);
  EXPECT_EQ(documentName, QStringLiteral("drive.kml")) << "the folders of the disk stay out of the document";
  EXPECT_EQ(spans, placemarks);
  EXPECT_EQ(stamps, 0) << "a placemark holds one time: its span";
  ASSERT_EQ(descriptions.size(), placemarks);
  // An XML reader turns CR LF into LF. The raw texts equal the parsed ones only if the file itself
  // holds no carriage return there.
  EXPECT_EQ(rawTexts(kml, "description"), descriptions) << "line feeds, which every reader keeps as line ends";
  // Every description reads as the lines of the point's label, not run
  // together: the type, the period and start, the point.
  for (const QString& d : descriptions) {
    const QStringList lines = d.split(u'\n');
    ASSERT_GE(lines.size(), 3) << d.toStdString();
    EXPECT_TRUE(lines[lines.size() - 3].endsWith(QLatin1String("\" type"))) << d.toStdString();
    EXPECT_TRUE(lines[lines.size() - 2].contains(QLatin1String("-period, Started "))) << d.toStdString();
    EXPECT_TRUE(lines.last().startsWith(QLatin1String("Point #"))) << d.toStdString();
  }
}

TEST_F(GPSTripListLookWindow, GpxExportLaysOutItsRootElementAndKeepsDescriptionLines) {
  const QByteArray gpx = exportSecond(QStringLiteral("drive.gpx"));
  ASSERT_FALSE(gpx.isEmpty());
  // Compared as bytes, because a parser doesn't report the line breaks between attributes.
  EXPECT_TRUE(gpx.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<gpx version=\"1.0\" creator=\"Corvanta - https://corvanta.example.org\"\n"
                             "     xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
                             "     xmlns=\"http://www.topografix.com/GPX/1/0\"\n"
                             "     xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0\n"
                             "     http://www.topografix.com/GPX/1/0/gpx.xsd\">\n <trk>\n"))
      << gpx.left(400).toStdString();
  // Still a GPX 1.0 document whose points all read back.
  QXmlStreamReader r(gpx);
  int points = 0;
  bool rootSeen = false;
  QStringList descriptions;
  while (!r.atEnd()) {
    r.readNext();
    if (!r.isStartElement()) continue;
    if (r.name() == QLatin1String("gpx")) {
      rootSeen = true;
      // name() leaves out the namespace, so the default namespace is checked separately.
      EXPECT_EQ(r.namespaceUri(), QLatin1String("http://www.topografix.com/GPX/1/0"));
    }
    if (r.name() == QLatin1String("trkpt")) ++points;
    if (r.name() == QLatin1String("desc")) {
      const QString d = r.readElementText();
      descriptions << d;
      EXPECT_TRUE(d.split(u'\n').last().startsWith(QLatin1String("Point #"))) << d.toStdString();
    }
  }
  EXPECT_EQ(rawTexts(gpx, "desc"), descriptions);
  ASSERT_FALSE(r.hasError()) << r.errorString().toStdString();
  EXPECT_TRUE(rootSeen);
  // Only valid points are expected in the file, which may be fewer than the trip log holds.
  EXPECT_EQ(points, TripLogCollection().GetTripLog(1)->GetNumValidPoints());
  // trimmed drops the white space after the root's end tag, while the CR LF between the two
  // closing tags must match exactly.
  EXPECT_TRUE(gpx.trimmed().endsWith("</trk>\r\n</gpx>")) << gpx.right(40).toStdString();
}

TEST_F(GPSTripListLookWindow, StopsKmlDescriptionsBreakTheirLinesWithLineFeeds) {
  // This export runs with no row selected.
  select({});
  const QString path = dir.filePath(QStringLiteral("stops.kml"));
  chooser.answers = {path};
  run("TripExportStops");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Read raw, since a parser would hide the carriage returns this test looks for.
  const QStringList descriptions = rawTexts(file.readAll(), "description");
  // An empty list would let the loop pass without checking anything.
  ASSERT_FALSE(descriptions.isEmpty()) << "the sample's drives stop at signals";
  for (const QString& d : descriptions) {
    EXPECT_FALSE(d.contains(u'\r')) << d.toStdString();
    // The leading line feed requires the stop's duration to begin a line of its own, after the
    // first.
    EXPECT_TRUE(d.contains(QLatin1String("\nStopped for "))) << d.toStdString();
    // Three line feeds mean at least four lines.
    EXPECT_GE(d.count(u'\n'), 3) << d.toStdString();
  }
}
