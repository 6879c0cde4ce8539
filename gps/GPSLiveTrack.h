#pragma once
// What the central data module does with each live fix: the optional GPS
// time log ("-LOGGPS": one line per fix in "<document>.GPSLog.TSV") and the
// crossing detection that plays "NodeCrossed.Wav" when the drive passes an
// intersection of a diagram.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "platform/GpsGeodesy.h"

class TDiagramRoute;
class TGPSReceiver;
struct IntersectionLink;

// The intersection geometry of the trip logs. The null object: no
// intersection has a position, nothing is ever passed.
class IIntersectionGeometry {
 public:
  virtual ~IIntersectionGeometry() = default;
  // The earth-centred point of the intersection's averaged position at
  // altitude 0; false when it has no usable position.
  virtual bool IntersectionPoint(const TDiagramRoute& /*Route*/, IntersectionLink* /*Node*/, TECRCoordinates& /*XYZ*/) {
    return false;
  }
  // Whether the path Prev -> Start -> P passes the intersection (only the
  // segment Start -> P when SegmentOnly).
  virtual bool StraddlesIntersection(const TDiagramRoute& /*Route*/, IntersectionLink* /*Node*/,
                                     const TECRCoordinates& /*Prev*/, const TECRCoordinates& /*Start*/,
                                     const TECRCoordinates& /*P*/, bool /*SegmentOnly*/) {
    return false;
  }
};
IIntersectionGeometry& IntersectionGeometry();
// nullptr puts the null object back.
void SetIntersectionGeometry(IIntersectionGeometry* geometry);
bool IntersectionGeometryInstalled();

// Beyond this many feet from the last crossing the same intersection sounds again.
inline constexpr double kCrossingForgetFeet = 100.0;

class TGPSLiveTrack {
 public:
  TECRCoordinates PrevGPSStartPoint{};
  TECRCoordinates GPSStartPoint{};
  int GPSPointCount = 0;
  IntersectionLink* GPSCrossingIntersect = nullptr;
  double DistanceFromPrevCrossing = 0;  // feet
  bool LoggingGPSPoints = false;        // "-LOGGPS"

  void ResetGPSPosition();
  // Per fix: the time log, then the crossing detection.
  void UpdateGPSPosition(TGPSReceiver& Receiver);
  // Write failures lose that line only: the log is a diagnostic aid and the
  // fix itself is recorded elsewhere. The first failure of a run is noted in
  // the diagnostic output so a missing log does not go unexplained.
  void UpdateTimeLogOfGPSPoints(TGPSReceiver& Receiver);
};
TGPSLiveTrack& GPSLiveTrack();

// "<document path without extension>.GPSLog.TSV"; ".GPSLog.TSV" without a document.
QString GPSTimeLogFileName(const QString& DocumentFileName);
inline constexpr const char* kGPSTimeLogHeader =
    "System Date\tTime\tGPS Date\tTime\tLatitude (deg)\tLongitude (deg)\tAltitude (ft)\tSpeed (mph)\tHeading (deg)";
// One line of the log (without line end); false when the receiver gives no
// position, UTC or speed.
bool GPSTimeLogLine(TGPSReceiver& Receiver, const QDateTime& PcNow, QByteArray& Line);
