// The measurements of an intersection's position: the average through
// Earth-centred coordinates, displacements, the clipboard records, the KML
// text of a copy and the plot's local plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/GpsGeodesy.h"
#include "triplog/PositionMeasurements.h"

namespace {

constexpr double kMeasurementRadPerDeg = std::numbers::pi / 180;

// Moves (lat, lon) by east and north feet on the ellipsoid's local plane.
void measurementOffsetFeet(double lat, double lon, double east, double north, double& outLat, double& outLon) {
  double n = 0, m = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(lat, n, m);
  outLat = lat + north * kMetresPerFoot / m;
  outLon = lon + east * kMetresPerFoot / (n * std::cos(lat));
}

}  // namespace

// Points placed symmetrically about a centre average back to it; a single
// point is its own average with displacement 0; the average of points at
// different heights is not the mean of their latitudes when they lie far
// apart (it goes through the Earth's inside).
TEST(PositionAverage, AveragesThroughEarthCentredCoordinates) {
  const double lat = 45.5 * kMeasurementRadPerDeg, lon = -122.6 * kMeasurementRadPerDeg;
  std::vector<TGPSPositionMeasurement> ms;
  for (auto [e, n] : {std::pair{30.0, 0.0}, {-30.0, 0.0}, {0.0, 40.0}, {0.0, -40.0}}) {
    double a = 0, b = 0;
    measurementOffsetFeet(lat, lon, e, n, a, b);
    ms.push_back(MakeMeasurement(QStringLiteral("p"), a, b, 50));
  }
  const TAveragePosition avg = AverageOfMeasurements(ms);
  EXPECT_NEAR(avg.Latitude, lat, 1e-9);
  EXPECT_NEAR(avg.Longitude, lon, 1e-9);
  EXPECT_NEAR(avg.Altitude, 50, 0.01);
  EXPECT_NEAR(DisplacementFeet(ms[0], avg.Latitude, avg.Longitude), 30, 0.01);
  EXPECT_NEAR(DisplacementFeet(ms[2], avg.Latitude, avg.Longitude), 40, 0.01);

  const std::vector<TGPSPositionMeasurement> one = {MakeMeasurement(QStringLiteral("x"), lat, lon, 12)};
  const TAveragePosition self = AverageOfMeasurements(one);
  EXPECT_NEAR(self.Latitude, lat, 1e-12);
  EXPECT_NEAR(self.Longitude, lon, 1e-12);
  EXPECT_NEAR(DisplacementFeet(one[0], self.Latitude, self.Longitude), 0, 1e-6);

  // Two points a quarter turn of longitude apart: their chord's midpoint
  // lies kilometres below the surface.
  const std::vector<TGPSPositionMeasurement> far = {
      MakeMeasurement(QStringLiteral("a"), 0, 0, 0),
      MakeMeasurement(QStringLiteral("b"), 0, 90 * kMeasurementRadPerDeg, 0)};
  const TAveragePosition inside = AverageOfMeasurements(far);
  EXPECT_NEAR(inside.Longitude, 45 * kMeasurementRadPerDeg, 1e-9);
  EXPECT_LT(inside.Altitude, -1e6);

  const TAveragePosition none = AverageOfMeasurements({});
  EXPECT_EQ(none.Latitude, 0);
  EXPECT_EQ(none.Longitude, 0);
}

// The record is 56 bytes: the name's length and UTF-8 bytes, then latitude,
// longitude and altitude as little-endian doubles.
TEST(PositionRecord, ByteLayoutAndNameCut) {
  const TGPSPositionMeasurement m = MakeMeasurement(QStringLiteral("AB"), 0.5, -1.5, 100.25);
  const QByteArray bytes = PackMeasurements({m});
  ASSERT_EQ(bytes.size(), 56);
  EXPECT_EQ(uint8_t(bytes[0]), 2);
  EXPECT_EQ(bytes.mid(1, 2), QByteArray("AB"));
  double v[3];
  std::memcpy(v, bytes.constData() + 32, sizeof v);
  EXPECT_EQ(v[0], 0.5);
  EXPECT_EQ(v[1], -1.5);
  EXPECT_EQ(v[2], 100.25);

  struct Case {
    QString name;
    int bytes;
    QString kept;
  };
  const QString forty = QString(40, QLatin1Char('n'));
  // Two-byte characters: 15 fit in 30 bytes, the 16th would need 32.
  const QString accents = QString(20, QChar(0xE9));
  for (const Case& c : {Case{forty, 31, forty.left(31)}, Case{accents, 30, accents.left(15)},
                        Case{QStringLiteral("short"), 5, QStringLiteral("short")}}) {
    const TGPSPositionMeasurement r = MakeMeasurement(c.name, 0, 0, 0);
    EXPECT_EQ(r.Name.length(), c.bytes) << c.name.toStdString();
    EXPECT_EQ(r.Name.get(), c.kept);
  }
}

// A clipboard block takes every whole record and ignores a shorter tail.
TEST(PositionRecord, UnpackTakesWholeRecords) {
  std::vector<TGPSPositionMeasurement> ms;
  for (int i = 0; i < 3; ++i) ms.push_back(MakeMeasurement(QString::number(i), 0.1 * i, -0.2 * i, i));
  const QByteArray block = PackMeasurements(ms);
  struct Case {
    qsizetype size;
    size_t records;
  };
  for (const Case& c : {Case{0, 0}, Case{55, 0}, Case{56, 1}, Case{111, 1}, Case{168, 3}, Case{170, 3}}) {
    QByteArray data = block;
    data.append(QByteArray(8, '\x7f'));
    data.truncate(c.size);
    const auto back = UnpackMeasurements(data);
    ASSERT_EQ(back.size(), c.records) << c.size;
    for (size_t i = 0; i < back.size(); ++i) {
      EXPECT_EQ(back[i].Name.get(), ms[i].Name.get());
      EXPECT_EQ(back[i].Latitude, ms[i].Latitude);
      EXPECT_EQ(back[i].Longitude, ms[i].Longitude);
    }
  }
  // A damaged length byte is held to the name's room.
  QByteArray damaged = block.left(56);
  damaged[0] = char(200);
  EXPECT_EQ(UnpackMeasurements(damaged).front().Name.length(), 31);
}

// One copied measurement: a bare kml element with one placemark whose
// coordinates have eight decimals and a trailing blank; two: a Document with
// a Folder named after the intersection, and the document's name without the
// characters a file name may not hold. Longitudes beyond pi are wrapped.
TEST(PositionCopy, KmlTextOfOneAndOfSeveral) {
  const TGPSPositionMeasurement a = MakeMeasurement(QStringLiteral("A"), 0.5, -1.5, 0);
  const QString one = MeasurementsKmlText({a}, QStringLiteral("Main & 1st #103"));
  EXPECT_TRUE(one.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"")))
      << one.toStdString();
  EXPECT_TRUE(one.contains(QStringLiteral("<coordinates>-85.94366927,28.64788976,0 </coordinates>")))
      << one.toStdString();
  EXPECT_TRUE(one.contains(QStringLiteral("<description>Main &amp; 1st #103</description>")));
  EXPECT_FALSE(one.contains(QStringLiteral("<Document>")));
  EXPECT_EQ(one.count(QStringLiteral("<Placemark>")), 1);

  const TGPSPositionMeasurement b = MakeMeasurement(QStringLiteral("B<"), 0.5, 3.5, 0);
  const QString two = MeasurementsKmlText({a, b}, QStringLiteral("A/B: \"x\" #7"));
  EXPECT_EQ(two.count(QStringLiteral("<Placemark>")), 2);
  EXPECT_TRUE(two.contains(
      QStringLiteral("<Document> <name>AB x #7.kml</name>\n  <Folder> <name>A/B: &quot;x&quot; #7</name>")))
      << two.toStdString();
  EXPECT_TRUE(two.contains(QStringLiteral("<name>B&lt;</name>")));
  const QString wrapped = QString::asprintf("%.8f,", (3.5 - 2 * std::numbers::pi) * 180 / std::numbers::pi);
  EXPECT_TRUE(two.contains(QStringLiteral("<coordinates>") + wrapped)) << two.toStdString();
  EXPECT_TRUE(two.endsWith(QStringLiteral("</Document>\n</kml>")));
}

TEST(PositionCopy, LongitudeWrapsByWholeTurns) {
  const double pi = std::numbers::pi;
  struct Case {
    double in, out;
  };
  for (const Case& c : {Case{0.25, 0.25}, Case{-pi, -pi}, Case{pi, pi}, Case{3.5, 3.5 - 2 * pi},
                        Case{-3.5, -3.5 + 2 * pi}, Case{7 * pi + 0.1, -pi + 0.1}})
    EXPECT_NEAR(WrappedLongitude(c.in), c.out, 1e-12) << c.in;
}

// The plot window: one measurement spans the tolerance diameter plus 20 %
// each side, a span below 8 ft takes 8 ft margins; the mapping to pixels
// and back lands on the same place, and 10 px at 2 px/ft are 5 ft east.
TEST(PositionPlot, WindowMappingAndDrag) {
  const double lat = 45.5 * kMeasurementRadPerDeg, lon = -122.6 * kMeasurementRadPerDeg;
  const std::vector<TGPSPositionMeasurement> one = {MakeMeasurement(QStringLiteral("x"), lat, lon, 0)};
  TPositionPlotFrame f;
  f.SetReference(lat, lon);
  ASSERT_TRUE(f.HasRadii());
  f.FitWindow(one, 60);
  EXPECT_NEAR(f.MinX, -30 - 12, 1e-3);
  EXPECT_NEAR(f.MaxX, 30 + 12, 1e-3);
  EXPECT_NEAR(f.MaxY - f.MinY, 60 * 1.4, 1e-3);
  f.FitWindow(one, 5);
  EXPECT_NEAR(f.MaxX - f.MinX, 5 + 2 * 1.6, 1e-3);

  // A box of 168 x 200 px over a window of 84 ft: 2 px/ft, centred
  // vertically.
  f.FitWindow(one, 60);
  f.FitBox(168, 200);
  EXPECT_NEAR(f.PixelsPerFoot, 2, 1e-9);
  EXPECT_EQ(f.XOff, 0);
  EXPECT_EQ(f.YOff, (200 - 168) / 2);
  const QPoint at = f.ToPlot(lon, lat);
  EXPECT_EQ(at, QPoint(84, 16 + 84));
  double lon2 = 0, lat2 = 0;
  f.FromPlot(at + QPoint(10, 0), lon2, lat2);
  EXPECT_NEAR(lat2, lat, 1e-12);
  EXPECT_NEAR((lon2 - lon) * f.RadiusOfCurvatureInPrimeVertical * std::cos(lat), 5, 1e-6);

  // Radii stay those of the first reference.
  const double radius = f.RadiusOfCurvatureInMeridian;
  f.SetReference(0, 0);
  EXPECT_EQ(f.RadiusOfCurvatureInMeridian, radius);
  f.ForgetRadii();
  f.SetReference(0, 0);
  EXPECT_NE(f.RadiusOfCurvatureInMeridian, radius);
}
