#pragma once
// A simulated test drive and its NMEA sentences, and the decoding of NMEA
// text into fixes: what gpstool does, shared with the tests and benchmarks.
#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QTimeZone>
#include <cstdio>
#include <string>
#include <vector>

class TDiagramRoute;
struct TNMEAStatistics;

struct DrivePoint {
  QDateTime utc;
  double latitude = 0;   // radians
  double longitude = 0;  // radians
  double speed = 0;      // metres per second
  double heading = 0;    // radians clockwise from north
};

struct DriveOptions {
  // Cycle time 0 of the timing plan; a day above 12 keeps the date unambiguous.
  QDateTime start = QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc());
  double latitude = 45.5;     // degrees, where the first intersection stands
  double longitude = -122.6;  // the artery runs east from there
  int leadSeconds = 5;        // reported before the drive starts to move
  // Where the drive waits for a green: this many feet before the
  // intersection (0: on it).
  double stopLineFeet = 0;
  // Each link's speed as a share of its band speed, link by link from the
  // first (the last share holds for the links after it); empty: the band
  // speeds. Real drivers keep no two links alike.
  std::vector<double> speedShares;
  // A drive that stood at an intersection moves off this many seconds after
  // its green, intersection by intersection from the first (the last value
  // holds for the ones after it); empty: at the green.
  std::vector<double> reactionSeconds;
};

// Drives the artery of route in its right-bound direction at the design band
// speed of each link, standing at an intersection while its right-bound
// through movement is not green in timing plan `plan` (stopping and starting
// at once). One point per second; empty with a reason when the artery has
// fewer than two intersections.
std::vector<DrivePoint> SimulateDrive(const TDiagramRoute& route, int plan, const DriveOptions& options,
                                      QString* error = nullptr);

// What a receiver sends each second: GGA, RMC, GSA and two GSV sentences.
QByteArray DriveSentences(const std::vector<DrivePoint>& points);

struct DecodedFix {
  QDateTime utc;
  double latitude = 0, longitude = 0;  // degrees
  double speed = 0;                    // metres per second
  double heading = 0;                  // degrees
  int satellites = -1, quality = -1;
};
// Every valid $GPRMC of the text, with the fix quality and satellites of the
// $GPGGA before it. False when the device cannot be read.
bool DecodeNmea(QIODevice& device, std::vector<DecodedFix>& fixes);
// The fixes the receiver raises as position events when it replays the text,
// as the program records them (the first valid $GPRMC after an invalid one
// or after the start raises none; damaged sentences are skipped).
// `statistics`: what the receiver met. False when the device cannot be read.
bool RecordedNmeaFixes(QIODevice& device, std::vector<DecodedFix>& fixes, TNMEAStatistics* statistics = nullptr);
// "2026-06-15T12:00:00.000Z,45.5000000,-122.6000000,13.411,90.00,8,1"
QByteArray FormatFix(const DecodedFix& fix);
// The same line and a line feed, appended without a QString on the way:
// the decoder writes hundreds of thousands of them.
void AppendFixLine(std::string& out, const DecodedFix& fix);
// Replays the text as RecordedNmeaFixes and writes each fix's line to out in
// one block once the text is read; count: the fixes written.
bool WriteRecordedNmeaFixes(QIODevice& device, std::FILE* out, size_t& count, TNMEAStatistics* statistics = nullptr);
