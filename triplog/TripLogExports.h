#pragma once
// Trip logs leaving the program: tab- and comma-separated tables (with the
// signature line of a verified log), KML 2.2 placemarks coloured by speed,
// GPX 1.0 tracks, PointZ shapefiles with their dBASE table, the diagnostic
// points table and the stops as KML. Every writer streams to its device, so
// a long trip log never sits in memory as text.
//
// Numbers are written with "." whatever the user's locale; text files are
// UTF-8 with CR LF after every line (the diagnostic table with a byte-order
// mark). KML and GPX are written as QXmlStreamWriter writes them: names and
// descriptions escaped as it escapes them, characters XML 1.0 does not allow
// left out; the points are laid out past it, straight into a buffer.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "platform/DateTime.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"

class QIODevice;
class QXmlStreamWriter;

enum TTextFileIndex : uint8_t { TFTsvTable, TFCsvTable, TFGoogleKml, TFGpx };

inline constexpr const char* kGoogleKmlNamespace = "http://earth.google.com/kml/2.2";
inline constexpr const char* kOgcKmlNamespace = "http://www.opengis.net/kml/2.2";
inline constexpr const char* kGpx10Namespace = "http://www.topografix.com/GPX/1/0";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kKmlShadedDotIcon = "http://maps.google.com/mapfiles/kml/shapes/shaded_dot.png";
inline constexpr const char* kGpxCreator = "Corvanta - https://corvanta.example.org";

// A UTC date-time as "yyyy-mm-ddThh:nn:ss.zzzZ".
QString XmlUtcTimeText(TDateTime Utc);
// Degrees brought into [-180, 180] by steps of 360.
double WrapLongitudeDegrees(double Degrees);
// A heading reduced by 2 pi while above pi, in degrees.
double HeadingDegrees(double Radians);
// Text without the characters XML 1.0 does not allow (control characters
// other than tab, line feed and carriage return, unpaired surrogates,
// U+FFFE and U+FFFF).
QString XmlAllowedText(const QString& Text);
// A trip-log name as a KML folder name: file-name characters only, cut at
// its last ".".
QString KmlFolderName(const QString& Name);

// The pieces of KML and GPX documents, shared with the plot exports. The
// layout (line breaks and indents) is the one both exports have always had.
class TKmlGpxWriter {
 public:
  explicit TKmlGpxWriter(QIODevice& Device);
  ~TKmlGpxWriter();
  TKmlGpxWriter(const TKmlGpxWriter&) = delete;
  TKmlGpxWriter& operator=(const TKmlGpxWriter&) = delete;

  // ---- KML
  void BeginKml(const QString& DocumentName);
  // One icon style (dots) or line style per bin, bin 0 first.
  void IconStyles(const TTripLogColorBinArray& Bins, double IconScale);
  void LineStyles(const TTripLogColorBinArray& Bins);
  void BeginFolder(const QString& Name);
  // Texts many points share, already in the form AppendElementText gives
  // them (made once by their writer): when TextsWritten, NameText and
  // DescriptionText are written in place of Name and Description. The views
  // must live until the point is written.
  struct WrittenTexts {
    bool TextsWritten = false;
    QByteArrayView NameText, DescriptionText;
  };
  struct Placemark : WrittenTexts {
    QString Name;
    QString Description;
    TDateTime Begin = 0, End = 0;  // UTC
    bool HasSpeed = false;
    double Speed = 0;  // in SpeedUnit
    QString SpeedUnit;
    bool HasHeading = false;
    double Heading = 0;  // degrees
    int Bin = 0;
    bool Line = false;  // a LineString with "#Color%dLine", else a Point with "#Color%dDot"
    std::vector<std::pair<double, double>> Coordinates;  // longitude, latitude in degrees
  };
  void WritePlacemark(const Placemark& P);
  // Text already laid out as KML placemarks (the stops of a trip log).
  void WriteRawLines(const QStringList& Lines);
  void EndFolder();
  void EndKml();

  // ---- GPX
  void BeginGpx();
  void BeginTrack(const QString& Name, const QString& Comment);
  struct TrackPoint : WrittenTexts {
    double Latitude = 0, Longitude = 0;  // degrees
    double Elevation = 0;                // metres
    TDateTime Time = 0;                  // UTC
    double Course = 0;                   // degrees
    double Speed = 0;                    // m/s
    QString Name, Description;
  };
  void WriteTrackPoint(const TrackPoint& P);
  void EndTrack();
  void EndGpx();

  // The bytes an element's text is written as: XmlAllowedText(Text) in
  // UTF-8, with "<", ">", "&" and '"' as entities.
  static void AppendElementText(QByteArray& Out, QStringView Text);

  // ---- Either form: closes the folder or track, the KML or GPX document,
  // whichever was begun last.
  void EndGroup();
  void EndDocument();

  // False when the device refused a write.
  bool Ok() const;

 private:
  void text(const char* Whitespace);
  void element(const char* Name, const QString& Text);
  // Points are laid out here, as the writer would write them, and handed to
  // the device in large pieces; raw() is the buffer, flushRaw() empties it
  // before anything else is written.
  QByteArray& raw();
  void flushRaw();
  // A point's XML time at To; the byte after it. A point's end is mostly
  // the next one's begin, and points share their day: the text of the last
  // millisecond written is kept, and the date of its day.
  char* putTime(char* To, double Utc);
  struct TimeText {
    long long Ms = -1, Day = -1;
    char Text[24] = {};
  };
  TimeText lastTime_;
  QIODevice& device_;
  QXmlStreamWriter* w_;
  QByteArray raw_;
  bool inRaw_ = false;
  bool kml_ = false;
  bool rawOk_ = true;  // the writes made past the writer
};

// The values a point is written with.
struct TTripLogPointValues {
  double Seconds = 0;     // since StartTime
  double Longitude = 0;   // degrees, wrapped
  double Latitude = 0;    // degrees
  double AltitudeM = 0;   // metres
  double SpeedMps = 0;    // m/s as stored
  double HeadingDeg = 0;  // reduced
  double HeadingRaw = 0;  // degrees, unreduced
};
TTripLogPointValues TripLogPointValues(const TTripLog& Log, int Index);

// Writes the trip logs to Device as one document of Form: text tables one
// after another; KML and GPX completed with styles and envelope, named
// DocumentName (KML). Logs without enabled points give only their header
// lines, an empty folder or an empty track segment.
void WriteTripLogs(QIODevice& Device, const std::vector<TTripLog*>& Logs, TTextFileIndex Form,
                   const QString& DocumentName);
// The same as text (the clipboard).
QString TripLogsText(const std::vector<TTripLog*>& Logs, TTextFileIndex Form, const QString& DocumentName);
// The form a file name's extension asks for: ".CSV", ".kml", ".gpx", else TSV.
TTextFileIndex TextFileIndexOf(const QString& FileName);

// Writes one trip log under FileName in the form of its extension (a KML
// file name reduced to KML file-name characters); the name written.
// EWriteError (naming the file) when it cannot be written.
QString SaveTripLogToTableFile(TTripLog& Log, const QString& FileName);
// The PointZ shapefile set (.shp, .shx, .dbf) of the enabled points;
// EWriteError when a part cannot be created or written.
void SaveTripLogToShapeFile(TTripLog& Log, const QString& FileName);
// The diagnostic points table (UTF-8 with a byte-order mark) at FilePath,
// whose file name is made legal first; the path written. EWriteError.
QString PrintTripLogToFile(TTripLog& Log, const QString& FilePath);

// The stops of Logs as a KML document; Folder names the one folder.
void WriteStopsKml(QIODevice& Device, const std::vector<TTripLog*>& Logs, const QString& KmlFileName);
QString StopsKmlText(const std::vector<TTripLog*>& Logs, const QString& KmlFileName);
// Writes the stops file when FileName is a KML file name; false (nothing
// written) otherwise. EWriteError.
bool SaveStopsToFile(const std::vector<TTripLog*>& Logs, const QString& FileName);
