// dgmtool record-trips IN OUT NMEA[:TYPE[:unverified]]...
// Records each NMEA text (from "gpstool drive") as the program records a
// receiver's fixes while logging, into a copy of the diagram file IN written
// as OUT. TYPE is Neither, Before or After; "unverified" marks the trip log
// as imported from an NMEA file, whose origin cannot be verified. The trip
// logs are named "Drive N" and ticked for calculations. The intersections of
// the first artery get the positions the simulated drive passes them at, as
// a survey of that road would give them. Nothing else is written: the
// per-trip files of live logging are not made. IN is taken as its bytes
// are, not as File > Open would leave it: this makes the trip sample from the
// sample, and the trip sample keeps the sample's records as they are.
#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "gps/GPSParameters.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "platform/GpsGeodesy.h"
#include "tests/tools/GpsDrive.h"
#include "triplog/TripLogCollection.h"

namespace {

int tripsRefused(const QString& why) {
  std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
  return 2;
}

TDateTime utcDateTime(const QDateTime& utc) {
  const QDateTime t = utc.toUTC();
  return EncodeDateTime(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                        t.time().second(), t.time().msec());
}

// Each node of the artery where the drive of DriveOptions passes it: the
// artery runs east from the drive's start, the nodes at their distances.
void surveyArtery(TDiagramRoute& route) {
  const DriveOptions drive;
  const double latitude = drive.latitude * M_PI / 180;
  double n = 0, m = 0;
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(latitude, n, m);
  const double parallelRadius = n * std::cos(latitude);
  double feet = 0;
  for (IntersectionLink* node = route.FirstIntersect[0]; node; node = node->NextIntersect[0]) {
    if (node != route.FirstIntersect[0])
      feet += std::max(0.0, double(node->IntersectionParameters->Static.IntersectionWide.Distance));
    TGPSPositionMeasurement survey{};
    survey.Name.set(QStringLiteral("Drive survey"));
    survey.Latitude = latitude;
    survey.Longitude = drive.longitude * M_PI / 180 + feet * 0.3048 / parallelRadius;
    survey.Altitude = 30;
    node->IntersectionParameters->GPSPosition = {survey};
  }
}

}  // namespace

int DgmtoolRecordTrips(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 5) {
    std::fputs("usage: dgmtool record-trips IN OUT NMEA[:TYPE[:unverified]]...\n", stderr);
    return 1;
  }
  InstallTripLogCollection();
  InstallTripLogFiles();
  GPSConnection().TripLogRecordingOption |= TR_NoTripLogAutoSave;
  QFile in(args[2]);
  if (!in.open(QIODevice::ReadOnly)) return tripsRefused(args[2] + QStringLiteral(": ") + in.errorString());
  TDiagramLoadingParser parser;
  if (!ReadDiagramFileBytes(in.readAll(), parser, args[2])) return tripsRefused(GetGlobalPlainErrorMsg());
  if (Diagrams().Count() < 1) return tripsRefused(args[2] + QStringLiteral(": no diagram"));
  surveyArtery(*Diagrams().At(0));
  TTripLogCollection& trips = TripLogCollection();
  for (int i = 4; i < args.size(); ++i) {
    const QStringList spec = args[i].split(u':');
    QFile nmea(spec[0]);
    std::vector<DecodedFix> fixes;
    if (!nmea.open(QIODevice::ReadOnly) || !DecodeNmea(nmea, fixes) || fixes.empty())
      return tripsRefused(spec[0] + QStringLiteral(": no fixes"));
    TTripLogType type = TLNeither;
    if (spec.size() > 1) {
      const int t =
          QStringList{QStringLiteral("Neither"), QStringLiteral("Before"), QStringLiteral("After")}.indexOf(spec[1]);
      if (t < 0) return tripsRefused(args[i] + QStringLiteral(": unknown type"));
      type = TTripLogType(t);
    }
    trips.SetLoggingTrips(true);
    for (const DecodedFix& f : fixes) {
      TTripLogFix fix;
      fix.Latitude = f.latitude * M_PI / 180;
      fix.Longitude = f.longitude * M_PI / 180;
      fix.Altitude = 30;
      fix.Speed = f.speed;
      fix.Course = f.heading * M_PI / 180;
      fix.UTC = utcDateTime(f.utc);
      trips.UpdateGPSPosition(fix);
    }
    trips.SetLoggingTrips(false);
    TTripLog* log = trips.GetTripLog(trips.GetTripLogCount() - 1);
    if (!log || log->PointCount() < 2) return tripsRefused(spec[0] + QStringLiteral(": nothing recorded"));
    log->Header.Name.set(QStringLiteral("Drive %1").arg(i - 3));
    log->Header.TripLogType = type;
    if (spec.size() > 2 && spec[2] == QLatin1String("unverified"))
      log->Header.TripLogSource = TLUnverifiedNmeaFileImport;
    log->UseForCalculation = true;
  }
  QByteArray out;
  if (!WriteDiagramFileBytes(parser, out)) return tripsRefused(GetGlobalPlainErrorMsg());
  QSaveFile file(args[3]);
  if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
    return tripsRefused(args[3] + QStringLiteral(": ") + file.errorString());
  return 0;
}
