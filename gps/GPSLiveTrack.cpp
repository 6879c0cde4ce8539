/*
 * Follows the receiver's position as it is updated, appending lines to a time log named after the
 * document and playing a sound when the track crosses a node of a route. UpdateGPSPosition drives
 * both: the log comes first, under its own conditions, then the new point and the two kept before
 * it are tested against the nodes of each diagram until one matches. The geometry test is a
 * service that has to be installed; without it the points still advance but no crossing is found.
 * ResetGPSPosition begins a new track.
 */
#include "gps/GPSLiveTrack.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "appbase/ServiceSlot.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"

namespace {

// constinit sets the slot up before any dynamic initialization, so the registration below can rely
// on it.
constinit TServiceSlot<IIntersectionGeometry> intersectionGeometry;

// Initialized for its side effect, the registration at program start; the value itself is not
// read.
[[maybe_unused]] const bool kIntersectionGeometryListed =
    intersectionGeometry.Register("IIntersectionGeometry", {"IntersectionPoint", "StraddlesIntersection"});

// Set at the first failed write and not cleared, so a log that cannot be written warns once and
// not at every fix.
bool liveTrackWriteFailureNoted = false;

// A straight line through space, not a path along the ground; the coordinates are in metres, the
// result in feet.
double liveTrackFeetBetween(const TECRCoordinates& a, const TECRCoordinates& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)) / kMetresPerFoot;
}

// The tab inside the format makes the date and the time two columns of the log.
QByteArray liveTrackTimeText(TDateTime value) {
  return FormatDateTime(QStringLiteral("ddddd\thh:nn:ss"), value).toLocal8Bit();
}

}  // namespace

IIntersectionGeometry& IntersectionGeometry() { return intersectionGeometry.Get(); }
void SetIntersectionGeometry(IIntersectionGeometry* geometry) { intersectionGeometry.Set(geometry); }
bool IntersectionGeometryInstalled() { return intersectionGeometry.Installed(); }

TGPSLiveTrack& GPSLiveTrack() {
  static TGPSLiveTrack track;
  return track;
}

// With the count at 0, the next fix only sets the starting point and tests no crossing.
void TGPSLiveTrack::ResetGPSPosition() {
  GPSPointCount = 0;
  PrevGPSStartPoint = TECRCoordinates{};
  GPSStartPoint = TECRCoordinates{};
  GPSCrossingIntersect = nullptr;
  DistanceFromPrevCrossing = 0;
}

void TGPSLiveTrack::UpdateGPSPosition(TGPSReceiver& Receiver) {
  UpdateTimeLogOfGPSPoints(Receiver);
  if (!(GPSConnection().MakeSounds & MS_NodeCrossed) || Diagrams().Count() < 1) return;
  double latitude = 0, longitude = 0, altitude = 0;
  if (!Receiver.GetCurrentPosition(latitude, longitude, altitude)) return;
  TECRCoordinates p{};
  // The height is passed as 0 so that changes in altitude do not count as distance travelled.
  GpsGeodesy::GetECRCoordinates(latitude, longitude, 0, p);
  // The count stops at 3. At the second fix only GPSStartPoint holds a real point; from the third
  // on PrevGPSStartPoint does too, and the test GPSPointCount <= 2 below tells the geometry which
  // case it has.
  if (GPSPointCount < 3) {
    ++GPSPointCount;
    if (GPSPointCount == 1) {
      GPSStartPoint = p;
      return;
    }
  }
  DistanceFromPrevCrossing += liveTrackFeetBetween(GPSStartPoint, p);
  IIntersectionGeometry& h = IntersectionGeometry();
  if (IntersectionGeometryInstalled()) {
    for (int d = 0; d < Diagrams().Count(); ++d) {
      TDiagramRoute* route = Diagrams().At(d);
      if (!route) continue;
      for (IntersectionLink* node = route->FirstIntersect[0]; node; node = node->NextIntersect[0]) {
        TECRCoordinates at{};
        if (!h.IntersectionPoint(*route, node, at)) continue;
        if (!h.StraddlesIntersection(*route, node, PrevGPSStartPoint, GPSStartPoint, p, GPSPointCount <= 2)) continue;
        // Fixes wandering about one node would sound again and again, so the last node stays
        // silent until the track has gone kCrossingForgetFeet since its last crossing. Silent
        // crossings also restart that distance. MS_EveryCrossing overrides the silence.
        if (DistanceFromPrevCrossing > kCrossingForgetFeet) GPSCrossingIntersect = nullptr;
        if ((GPSConnection().MakeSounds & MS_EveryCrossing) || node != GPSCrossingIntersect)
          GPSSoundPlayer().Play(QStringLiteral("NodeCrossed.Wav"));
        GPSCrossingIntersect = node;
        DistanceFromPrevCrossing = 0;
        // The search ends at the first match, so one fix sounds at most once. The points are
        // advanced here because the return skips the same step at the end.
        PrevGPSStartPoint = GPSStartPoint;
        GPSStartPoint = p;
        return;
      }
    }
  }
  PrevGPSStartPoint = GPSStartPoint;
  GPSStartPoint = p;
}

QString GPSTimeLogFileName(const QString& DocumentFileName) {
  if (DocumentFileName.isEmpty()) return QStringLiteral(".GPSLog.TSV");
  const QFileInfo info(DocumentFileName);
  const QString suffix = info.suffix();
  QString base = DocumentFileName;
  // The extra 1 is the dot. Only the last suffix goes: "trip.v2.abc" becomes "trip.v2.GPSLog.TSV".
  if (!suffix.isEmpty()) base.chop(suffix.size() + 1);
  return base + QStringLiteral(".GPSLog.TSV");
}

bool GPSTimeLogLine(TGPSReceiver& Receiver, const QDateTime& PcNow, QByteArray& Line) {
  double latitude = 0, longitude = 0, altitude = 0, speed = 0, course = 0;
  TDateTime utc = 0;
  // Position, time and speed must all be available; otherwise Line is left untouched and nothing
  // is logged.
  if (!Receiver.GetCurrentPosition(latitude, longitude, altitude) || !Receiver.GetCurrentUTC(utc) ||
      !Receiver.GetCurrentSpeed(speed, course))
    return false;
  double pcLocal = 0;
  const TDateTime pcUtc = UtcToDateTime(PcNow);
  // If the local time cannot be worked out, the computer's column falls back to UTC.
  if (!GpsGeodesy::GetLocalTimeFromUTC(pcUtc, pcLocal)) pcLocal = pcUtc;
  double gpsLocal = 0;
  const QByteArray gpsText = GpsGeodesy::GetLocalTimeFromUTC(utc, gpsLocal) ? liveTrackTimeText(gpsLocal)
                                                                            : QByteArray("(unavailable, not tracking)");
  // Angles arrive in radians: a latitude of 0.7 is written as 40.107046. Altitude is converted
  // from metres to feet.
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  Line = liveTrackTimeText(pcLocal) + '\t' + gpsText + '\t' + QByteArray::number(latitude * kDegrees, 'f', 6) + '\t' +
         QByteArray::number(longitude * kDegrees, 'f', 6) + '\t' +
         QByteArray::number(altitude / kMetresPerFoot, 'f', 1) + '\t' + QByteArray::number(speed / 0.44704, 'f', 1) +
         '\t' + QByteArray::number(course * kDegrees, 'f', 1);
  return true;
}

void TGPSLiveTrack::UpdateTimeLogOfGPSPoints(TGPSReceiver& Receiver) {
  if (Diagrams().Count() < 1 || !LoggingGPSPoints || Receiver.Status() == GSNotConnected) return;
  // Points played back are not logged, as they would be entered beside the computer's present
  // time.
  if (GPSSessionHost().PlayingBack()) return;
  QByteArray line;
  if (!GPSTimeLogLine(Receiver, systemClock().CurrentUtc(), line)) return;
  QFile file(GPSTimeLogFileName(DocumentContext::instance().DocumentFileName));
  // Asked before opening, because opening for append creates the file and the header belongs only
  // at the top of a new one.
  const bool existed = file.exists();
  bool ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
  if (ok && !existed) ok = file.write(QByteArray(kGPSTimeLogHeader) + "\r\n") > 0;
  // A short write counts as a failure; the 2 stands for the line end.
  if (ok) ok = file.write(line + "\r\n") == line.size() + 2;
  // Flushed here: closing does not say when the buffered line did not fit.
  if (ok) ok = file.flush();
  file.close();
  if (!ok && !liveTrackWriteFailureNoted) {
    liveTrackWriteFailureNoted = true;
    qWarning("The GPS time log %s cannot be written: %s", qPrintable(file.fileName()), qPrintable(file.errorString()));
  }
}
