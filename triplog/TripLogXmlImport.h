#pragma once
// Trip logs coming in from KML 2.2 and GPX 1.x text: files chosen by the
// user, text pasted from the clipboard, `dgmtool import-trips`. The text is
// read as a stream fed in chunks (UTF-8 text, nearly every file, by expat;
// text in another encoding by QXmlStreamReader; both give the same trip
// logs), so memory grows with the points kept, not with the file; a token larger than kXmlImportTokenLimit
// (one attribute, one start tag) is refused rather than buffered.
//
// KML: a Document, or a Folder once the current trip log has points, starts
// a trip log "Imported #n"; a name element renames it while it has at most
// one point; every Placemark with a position, in a Folder or not, adds one
// point from its first coordinates, its time (TimeSpan begin or TimeStamp
// when) and its ExtendedData speed and heading. A placemark with a time but
// no position beside no kept fix of its trip log (a track's start and end
// markers), and a LineString or Polygon without a time, are markers and
// paths rather than fixes and add no point. A placemark holding a gx:Track
// (or a gx:MultiTrack of them) is a trip log of its own, named after the
// placemark, its i-th when paired with its i-th gx:coord. GPX: one trip log
// per trk, every trkseg into it; a trkpt needs lat and lon. A root without a
// namespace is read as its name says, as other readers do. Points before the
// first one with a time cannot be placed in time: they are set aside and
// counted as points without time.
//
// A point whose position cannot be read, that has no time, is dated outside
// 1950 to 2149, whose time is out of order with the rest of its track, or
// whose elevation, speed, course or heading is no number or lies outside what
// a receiver reports is skipped alone and counted for the warning after the
// import: a trkpt, a placemark or a gx:coord alike. A track whose later
// times a trip log's single times would no longer tell apart (drives months
// apart) goes on in further trip logs of its name, so no point is lost.
//
// Damaged text (cut short, wrongly nested, a malformed value, an oversized
// token) is refused with its line and column, and nothing is added.
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

#include "gps/GPSReceiver.h"
#include "platform/DateTime.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogTimeOrder.h"

class QIODevice;

inline constexpr qint64 kXmlImportTokenLimit = 4 * 1024 * 1024;

// Damaged KML or GPX text; the message names the line and the column.
class EXmlImportError : public std::runtime_error {
 public:
  EXmlImportError(const QString& Message, qint64 Line, qint64 Column)
      : std::runtime_error(Message.toStdString()), Line(Line), Column(Column) {}
  qint64 Line;
  qint64 Column;
};

struct TXmlTripLogImport {
  // Whether the text had a kml root of the Google or OGC KML namespace or a
  // gpx root of the GPX 1.x namespace; text of another kind adds nothing.
  bool Recognised = false;
  std::vector<std::unique_ptr<TTripLog>> Logs;
  int PointsImported = 0;  // over every trip log read, removed ones and skipped points included
  // The points passed over: without time, out of time order, dated where no
  // document keeps them, without a readable position. Each costs only itself.
  TImportSkips Skips;

  // What the text held, to tell what it was when no trip log came of it.
  QString Root, RootNamespace;  // the root element's name and namespace URI
  int Tracks = 0;               // GPX trk and KML gx:Track elements
  int TrackPoints = 0;          // their points with a position
  int TimedTrackPoints = 0;     // of which with a time that could be read
  int UntimedPlacemarks = 0;    // KML placemarks with a position but no time
  int UntimedPaths = 0;         // KML LineStrings and Polygons without a time
  int UnplacedPlacemarks = 0;   // KML placemarks with a time but no position
  int Waypoints = 0;            // GPX wpt
  int Routes = 0, RoutePoints = 0;
};

// Reads Device to its end. FirstNumber: the number "Imported #n" of the first
// trip log started (the collection's count plus one). Progress, when given,
// is told the points read every 100 points. EXmlImportError when damaged.
TXmlTripLogImport ReadTripLogsFromXml(QIODevice& Device, int FirstNumber,
                                      const std::function<void(int points)>& Progress = {});

struct TXmlWaypointImport {
  // As for trip logs: a kml or gpx root of a known namespace.
  bool Recognised = false;
  TGPSWaypointArray Waypoints;
};

// Waypoints of KML placemarks (one per coordinate tuple of a Point,
// LineString or Polygon, altitudes ignored) and of GPX wpt elements (lat and
// lon; one without them is skipped), named after the placemark's or wpt's
// name, "Imported from Coordinate File" when it has none, its description as
// the comment. An ID number after "ID:" or "#" in the name, else in the
// description, is cut out and taken when AcceptID agrees (it may replace
// the number); the vertices of one placemark share the first one's ID.
// EXmlImportError when damaged.
TXmlWaypointImport ReadWaypointsFromXml(QIODevice& Device, const std::function<bool(int& id)>& AcceptID);

// The warning shown after an import when points had no usable time.
QString InvalidTimesWarning(int PointsImported, int InvalidTimes);

// The warning shown when KML or GPX text gave no trip log: what it held
// instead. SourceName names the file (or the clipboard).
QString NoTripLogInXmlWarning(const QString& SourceName, const TXmlTripLogImport& Read);

// The warning shown when KML or GPX text read for its points made no dots to
// connect: what it held instead. SourceName names the text ("The text").
QString NoDotsInXmlWarning(const QString& SourceName, const TXmlTripLogImport& Read);

// The window an import of KML or GPX text shows while it reads ("Importing
// Trip Log"), made by the windows. Null: the import runs without one.
class ITripLogImportProgress {
 public:
  virtual ~ITripLogImportProgress() = default;
  // Opens the window; the import closes it when it ends, also on a failure.
  virtual void Open() {}
  // Shows a line of progress at once.
  virtual void Show(const QString& /*text*/) {}
  virtual void Close() {}
};
ITripLogImportProgress& TripLogImportProgress();
// nullptr puts the null object back.
void SetTripLogImportProgress(ITripLogImportProgress* progress);
bool TripLogImportProgressInstalled();

// The progress line of an import, every 100 points.
QString ImportedPointsProgressText(int Points);

// Reads KML or GPX text from Device and appends its trip logs to the
// collection with one undo step (none when nothing was added), then warns
// about the points passed over, or, when nothing was added, tells what the
// text held instead, with the points passed over for a bad date, order or
// position. SourceName names the file (or the clipboard)
// in the error. EReadError with the line and column when the text is
// damaged: the collection is left as it was. The trip logs added.
int ImportXmlTripLogs(QIODevice& Device, const QString& SourceName);
// The same for a file.
int ImportXmlTripLogFile(const QString& FileName);

// ---- number and date helpers of the text imports
// From StartingPos (0-based) skips to a character that may start a number (a
// digit, a sign or "."), takes it and the digits and "." after it, and
// converts them (no exponent); StartingPos moves past the text taken. False
// when no number could be read.
bool GetNumberFromString(const QString& Line, int& StartingPos, double& Number);
// An XML date-time ("2018-09-01T10:00:00", an optional fraction, "Z" or an
// offset "+hh:mm"/"-hh:mm") as UTC; 0 when it cannot be read.
TDateTime GetDateTimeFromString(const QString& Line);
