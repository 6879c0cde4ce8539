/*
 * Holds the calculations behind a list of named position measurements: averaging them, copying
 * them as raw records or KML, and plotting them on a flat plane in feet. The copy functions work
 * on the list alone, while TPositionPlotFrame keeps state between calls. Its calls build on each
 * other: SetReference fixes origin and scale factors, FitWindow derives the window in feet, FitBox
 * derives pixels from that window, and only then do ToPlot and FromPlot give meaningful results.
 */
#include "triplog/PositionMeasurements.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/GpsGeodesy.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogTexts.h"

namespace {

constexpr double kRadToDeg = 180.0 / std::numbers::pi;
constexpr double kMarginShare = 0.2;
constexpr double kSmallSpanFeet = 8;

// All three numbers enter the Earth-centred sum, where a single NaN would make the whole average
// NaN.
bool usable(const TGPSPositionMeasurement& m) {
  return std::isfinite(m.Latitude) && std::isfinite(m.Longitude) && std::isfinite(m.Altitude);
}

// KML wants longitude before latitude, in degrees. Eight decimals resolve about a millimetre. The
// three texts go into one arg call, so a "%1" inside a name is not taken for a placeholder.
QString placemark(const TGPSPositionMeasurement& m, const QString& description) {
  const QString coordinates =
      QString::asprintf("%.8f,%.8f,0 ", WrappedLongitude(m.Longitude) * kRadToDeg, m.Latitude * kRadToDeg);
  return QStringLiteral(
             "<Placemark>\n  <name>%1</name>\n  <description>%2</description>\n  <Point>\n"
             "    <coordinates>%3</coordinates>\n  </Point>\n</Placemark>")
      .arg(XmlEscaped(m.Name.get()), XmlEscaped(description), coordinates);
}

// The characters a file name may not hold on any desktop the files travel to.
QString withoutFileNameCharacters(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (c.unicode() >= 32 && !QStringLiteral("\\/:*?\"<>|").contains(c)) out += c;
  return out;
}

// Widens to the least span first and takes the margin from the result. For 0 to 4 with least 39,
// the centre 2 gives -17.5 to 21.5, and the margin 0.2 x 39 = 7.8 gives -25.3 to 29.3. With equal
// ends and least 0, the 8 foot floor still yields 1.6 on each side, so the span does not end up as
// 0.
void widen(float& low, float& high, double least) {
  const double span = double(high) - double(low);
  if (span < least) {
    const double centre = (double(high) + double(low)) / 2;
    low = float(centre - least / 2);
    high = float(centre + least / 2);
  }
  const double wide = double(high) - double(low);
  const double margin = kMarginShare * (wide > kSmallSpanFeet ? wide : kSmallSpanFeet);
  low = float(double(low) - margin);
  high = float(double(high) + margin);
}

}  // namespace

// Works like the averaging in GetAverageGPSPosition, but keeps the altitude and changes no
// intersection. Measurements with a number missing are skipped and do not count in the divisor.
TAveragePosition AverageOfMeasurements(const std::vector<TGPSPositionMeasurement>& Measurements) {
  TECRCoordinates sum;
  int count = 0;
  for (const TGPSPositionMeasurement& m : Measurements) {
    if (!usable(m)) continue;
    TECRCoordinates p;
    GpsGeodesy::GetECRCoordinates(m.Latitude, m.Longitude, m.Altitude, p);
    sum.x += p.x;
    sum.y += p.y;
    sum.z += p.z;
    ++count;
  }
  TAveragePosition avg;
  if (count == 0) return avg;
  const TECRCoordinates mean{sum.x / count, sum.y / count, sum.z / count};
  GpsGeodesy::GetLatLongAltCoordinates(mean, avg.Latitude, avg.Longitude, avg.Altitude);
  return avg;
}

double DisplacementFeet(const TGPSPositionMeasurement& Measurement, double AvgLatitude, double AvgLongitude) {
  TECRCoordinates p, q;
  GpsGeodesy::GetECRCoordinates(Measurement.Latitude, Measurement.Longitude, 0, p);
  GpsGeodesy::GetECRCoordinates(AvgLatitude, AvgLongitude, 0, q);
  return GetGPSDistance(p, q);
}

TGPSPositionMeasurement MakeMeasurement(const QString& Name, double Latitude, double Longitude, double Altitude) {
  TGPSPositionMeasurement m;
  m.Name.set(Name);
  m.Latitude = Latitude;
  m.Longitude = Longitude;
  m.Altitude = Altitude;
  return m;
}

// Copies the records byte for byte, so the memory layout of TGPSPositionMeasurement is the block's
// format: changing the struct changes what UnpackMeasurements can read. The size that precedes the
// block is not written here.
QByteArray PackMeasurements(const std::vector<TGPSPositionMeasurement>& Measurements) {
  QByteArray out;
  out.reserve(qsizetype(Measurements.size() * sizeof(TGPSPositionMeasurement)));
  for (const TGPSPositionMeasurement& m : Measurements)
    out.append(reinterpret_cast<const char*>(&m), qsizetype(sizeof m));
  return out;
}

std::vector<TGPSPositionMeasurement> UnpackMeasurements(const QByteArray& Data) {
  std::vector<TGPSPositionMeasurement> out;
  constexpr qsizetype size = qsizetype(sizeof(TGPSPositionMeasurement));
  for (qsizetype at = 0; at + size <= Data.size(); at += size) {
    TGPSPositionMeasurement m;
    // Copied rather than cast, since the position in the byte array need not be aligned for the
    // record's doubles.
    std::memcpy(&m, Data.constData() + at, size_t(size));
    // A damaged length byte must not reach past the name.
    if (m.Name.bytes[0] > 31) m.Name.bytes[0] = 31;
    out.push_back(m);
  }
  return out;
}

double WrappedLongitude(double Longitude) {
  if (!std::isfinite(Longitude)) return Longitude;
  const double turn = 2 * std::numbers::pi;
  // The strict comparisons leave exactly pi as it is; the formula would turn it into -pi. In
  // degrees, 190 gives floor(370 / 360) = 1 and becomes -170, while -190 gives floor(-10 / 360) =
  // -1 and becomes 170.
  if (Longitude > std::numbers::pi || Longitude < -std::numbers::pi)
    Longitude -= turn * std::floor((Longitude + std::numbers::pi) / turn);
  return Longitude;
}

QString MeasurementsKmlText(const std::vector<TGPSPositionMeasurement>& Measurements,
                            const QString& IntersectionNameAndID) {
  QString placemarks;
  for (const TGPSPositionMeasurement& m : Measurements) placemarks += placemark(m, IntersectionNameAndID) + '\n';
  QString body;
  // An empty list takes the other branch and yields a Document with an empty Folder.
  if (Measurements.size() == 1) {
    body = placemarks;
  } else {
    const QString folder = QStringLiteral("  <Folder> <name>%1</name>\n%2  </Folder>\n")
                               .arg(XmlEscaped(IntersectionNameAndID), placemarks);
    // Forbidden characters are removed before escaping, because escaping adds characters of its
    // own.
    const QString documentName = withoutFileNameCharacters(IntersectionNameAndID) + QStringLiteral(".kml");
    body = QStringLiteral("<Document> <name>%1</name>\n%2</Document>\n").arg(XmlEscaped(documentName), folder);
  }
  // The namespace of the trip-log and coordinate exports, so every KML the
  // program writes reads the same elsewhere.
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"%1\">\n")
             .arg(QLatin1String(kGoogleKmlNamespace)) +
         body + QStringLiteral("</kml>");
}

void TPositionPlotFrame::SetReference(double Latitude, double Longitude) {
  AvgLatitude = Latitude;
  AvgLongitude = Longitude;
  // Later calls move the origin but keep the scale factors, so the plot's scale does not shift as
  // the average changes. ForgetRadii makes the next call compute them afresh.
  if (HasRadii()) return;
  CosReferenceLatitude = std::cos(Latitude);
  double primeVertical = 0, meridian = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(Latitude, primeVertical, meridian);
  RadiusOfCurvatureInPrimeVertical = primeVertical / kMetresPerFoot;
  RadiusOfCurvatureInMeridian = meridian / kMetresPerFoot;
}

void TPositionPlotFrame::ForgetRadii() {
  RadiusOfCurvatureInPrimeVertical = 0;
  RadiusOfCurvatureInMeridian = 0;
  CosReferenceLatitude = 1;
}

// The cosine narrows east-west distances towards the poles: at latitude 60 degrees it halves them.
// The result is 0 until SetReference has supplied the radii.
double TPositionPlotFrame::LocalX(double Longitude) const {
  return (Longitude - AvgLongitude) * RadiusOfCurvatureInPrimeVertical * CosReferenceLatitude;
}

double TPositionPlotFrame::LocalY(double Latitude) const {
  return (Latitude - AvgLatitude) * RadiusOfCurvatureInMeridian;
}

void TPositionPlotFrame::FitWindow(const std::vector<TGPSPositionMeasurement>& Measurements, double ToleranceDiameter) {
  bool first = true;
  for (const TGPSPositionMeasurement& m : Measurements) {
    if (!usable(m)) continue;
    const float x = float(LocalX(m.Longitude)), y = float(LocalY(m.Latitude));
    if (first) {
      MinX = MaxX = x;
      MinY = MaxY = y;
      first = false;
    } else {
      MinX = std::min(MinX, x);
      MaxX = std::max(MaxX, x);
      MinY = std::min(MinY, y);
      MaxY = std::max(MaxY, y);
    }
  }
  // Without usable measurements the window is centred on the reference: a diameter of 78 gives -39
  // to 39, and the margin of 15.6 makes it -54.6 to 54.6.
  if (first) MinX = MaxX = MinY = MaxY = 0;
  widen(MinX, MaxX, ToleranceDiameter);
  widen(MinY, MaxY, ToleranceDiameter);
}

void TPositionPlotFrame::FitBox(int Width, int Height) {
  const double spanX = double(MaxX) - double(MinX), spanY = double(MaxY) - double(MinY);
  // The smaller ratio serves both axes, so the window fits entirely and feet look equal in both
  // directions. A window of 100 x 50 feet in a 400 x 400 box gives min(4, 8) = 4 pixels per foot,
  // XOff 0 and YOff (400 - 200) / 2 = 100. Scale 1 avoids dividing by an empty span.
  PixelsPerFoot = spanX > 0 && spanY > 0 ? std::min(Width / spanX, Height / spanY) : 1;
  XOff = (Width - int(std::lround(spanX * PixelsPerFoot))) / 2;
  YOff = (Height - int(std::lround(spanY * PixelsPerFoot))) / 2;
}

// Pixels grow downwards while y grows north, hence MaxY minus y. With that window starting at 0,0,
// a point 25 feet east and 40 north lands at x = 100 and y = 100 + 10 x 4 = 140.
QPoint TPositionPlotFrame::ToPlot(double Longitude, double Latitude) const {
  return {XOff + int(std::lround((LocalX(Longitude) - MinX) * PixelsPerFoot)),
          YOff + int(std::lround((MaxY - LocalY(Latitude)) * PixelsPerFoot))};
}

// Divides by the radii, the cosine and PixelsPerFoot, so SetReference and FitBox must have made
// them non-zero. At 4 pixels per foot, rounding to pixels costs at most 1/8 foot on each axis.
void TPositionPlotFrame::FromPlot(const QPoint& P, double& Longitude, double& Latitude) const {
  Longitude = ((P.x() - XOff) / PixelsPerFoot + MinX) / (RadiusOfCurvatureInPrimeVertical * CosReferenceLatitude) +
              AvgLongitude;
  Latitude = (MaxY - (P.y() - YOff) / PixelsPerFoot) / RadiusOfCurvatureInMeridian + AvgLatitude;
}
