#pragma once
// The named position measurements of one intersection as the coordinates
// dialog works on them: their average through Earth-centred coordinates, each
// one's displacement from it, the clipboard block and KML text of a copy, and
// the local plane in feet the dialog plots them on. Angles in radians.
#include <QByteArray>
#include <QPoint>
#include <QString>
#include <vector>

#include "appbase/IntersectionRecords.h"

// Altitudes of measurements are metres, whoever wrote them: the receivers
// report metres, the entry dialog stores metres and the averaging takes
// metres.
struct TAveragePosition {
  double Latitude = 0;
  double Longitude = 0;
  double Altitude = 0;
};

// The mean of the measurements' Earth-centred points turned back into
// latitude, longitude and altitude; all 0 without measurements.
TAveragePosition AverageOfMeasurements(const std::vector<TGPSPositionMeasurement>& Measurements);

// The straight-line distance in feet between the measurement and the average,
// both taken at altitude 0.
double DisplacementFeet(const TGPSPositionMeasurement& Measurement, double AvgLatitude, double AvgLongitude);

// A measurement with its name cut to the record's 31 bytes on a character
// boundary.
TGPSPositionMeasurement MakeMeasurement(const QString& Name, double Latitude, double Longitude, double Altitude);

// The records back to back, as the clipboard block of "VORNA GPS Position"
// carries them after its size.
QByteArray PackMeasurements(const std::vector<TGPSPositionMeasurement>& Measurements);
// Every whole record of Data; a shorter tail is ignored.
std::vector<TGPSPositionMeasurement> UnpackMeasurements(const QByteArray& Data);

// Longitude brought into [-pi, pi] by whole turns.
double WrappedLongitude(double Longitude);

// The KML text of copied measurements: one placemark in a bare kml element,
// or several in a Document holding one Folder named after the intersection.
// IntersectionNameAndID as NameOfIntAndID gives it.
QString MeasurementsKmlText(const std::vector<TGPSPositionMeasurement>& Measurements,
                            const QString& IntersectionNameAndID);

// The local plane around the average: x east and y north in feet, with the
// radii of the reference latitude fixed once (SetReference), the plot window
// (FitWindow) and its placement in a paint box (FitBox).
class TPositionPlotFrame {
 public:
  // Takes the reference and, unless already known, the WGS84 radii there.
  void SetReference(double AvgLatitude, double AvgLongitude);
  // The radii are known (the reference was set once).
  bool HasRadii() const { return RadiusOfCurvatureInMeridian > 0; }
  void ForgetRadii();

  double LocalX(double Longitude) const;
  double LocalY(double Latitude) const;

  // The smallest rectangle holding every measurement, each axis widened about
  // its centre to at least ToleranceDiameter feet, then moved out each side by
  // 20 % of its span (of 8 feet for a span not above 8).
  void FitWindow(const std::vector<TGPSPositionMeasurement>& Measurements, double ToleranceDiameter);
  // Pixels per foot and the centring offsets for a box of Width x Height.
  void FitBox(int Width, int Height);

  QPoint ToPlot(double Longitude, double Latitude) const;
  // The inverse of ToPlot (up to the rounding to pixels).
  void FromPlot(const QPoint& P, double& Longitude, double& Latitude) const;

  double AvgLatitude = 0;
  double AvgLongitude = 0;
  double CosReferenceLatitude = 1;
  double RadiusOfCurvatureInPrimeVertical = 0;  // feet
  double RadiusOfCurvatureInMeridian = 0;       // feet
  float MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
  double PixelsPerFoot = 1;
  int XOff = 0;
  int YOff = 0;
};
