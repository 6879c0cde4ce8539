#pragma once
// Tracks in KML and GPX text as other programs write them, for the import
// tests: a desktop globe's gx:Track, a phone tracker's gx:MultiTrack between
// start and end markers that have a time but no position, a converter's
// folder of timed placemarks beside the path as a LineString, a logger's
// placemarks straight in the document, and GPX without a namespace.
// Header-only.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <vector>

struct TrackFix {
  double latitude = 0, longitude = 0, altitude = 0;  // degrees, metres
  QDateTime utc;
};

// N fixes along a street from Start, one every StepMs milliseconds.
inline std::vector<TrackFix> TrackDrive(int N, const QDateTime& Start, int StepMs, double Latitude = 45.5,
                                        double Longitude = -122.6) {
  std::vector<TrackFix> out;
  for (int i = 0; i < N; ++i) {
    TrackFix f;
    f.latitude = Latitude + i * 1.1e-4;
    f.longitude = Longitude + i * 0.7e-4;
    f.altitude = 30 + (i % 9) * 0.5;
    f.utc = Start.addMSecs(qint64(i) * StepMs);
    out.push_back(f);
  }
  return out;
}

// "2024-05-02T15:13:05Z", with milliseconds when the time has them.
inline QByteArray TrackTimeText(const QDateTime& T) {
  const QDateTime u = T.toUTC();
  return u.toString(u.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ") : QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
      .toLatin1();
}

inline QByteArray TrackNumber(double V, int Decimals) { return QByteArray::number(V, 'f', Decimals); }

// The gx:Track of a desktop globe: every when first, then every gx:coord
// ("lon lat alt" separated by blanks), then the per-point arrays.
inline QByteArray GxTrackElement(const std::vector<TrackFix>& Fixes, const char* Indent = "\t\t") {
  QByteArray t = QByteArray(Indent) + "<gx:Track>\n" + Indent + "\t<altitudeMode>absolute</altitudeMode>\n";
  for (const TrackFix& f : Fixes) t += QByteArray(Indent) + "\t<when>" + TrackTimeText(f.utc) + "</when>\n";
  for (const TrackFix& f : Fixes)
    t += QByteArray(Indent) + "\t<gx:coord>" + TrackNumber(f.longitude, 6) + " " + TrackNumber(f.latitude, 6) + " " +
         TrackNumber(f.altitude, 1) + "</gx:coord>\n";
  t += QByteArray(Indent) + "\t<ExtendedData>\n" + Indent + "\t\t<SchemaData schemaUrl=\"#schema\">\n" + Indent +
       "\t\t\t<gx:SimpleArrayData name=\"speed\">\n";
  for (size_t i = 0; i < Fixes.size(); ++i) t += QByteArray(Indent) + "\t\t\t\t<gx:value>12.5</gx:value>\n";
  t += QByteArray(Indent) + "\t\t\t</gx:SimpleArrayData>\n" + Indent + "\t\t</SchemaData>\n" + Indent +
       "\t</ExtendedData>\n" + Indent + "</gx:Track>\n";
  return t;
}

inline QByteArray KmlHead() {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
         "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n";
}

// A desktop globe's saved track: one placemark straight in the document.
inline QByteArray DesktopGlobeTrackKml(const QByteArray& Name, const std::vector<TrackFix>& Fixes) {
  return KmlHead() + "<Document>\n\t<name>" + Name +
         ".kml</name>\n"
         "\t<Style id=\"multiTrack_n\">\n\t\t<IconStyle><Icon><href>track-0.png</href></Icon></IconStyle>\n"
         "\t\t<LineStyle><color>99ffac59</color><width>6</width></LineStyle>\n\t</Style>\n"
         "\t<Placemark>\n\t\t<name>" +
         Name + "</name>\n\t\t<styleUrl>#multiTrack</styleUrl>\n" + GxTrackElement(Fixes) +
         "\t</Placemark>\n</Document>\n</kml>\n";
}

// A phone tracker's export: a start and an end marker with a time and no
// position around a placemark with a gx:MultiTrack, one gx:Track per part
// of the drive between pauses; with InFolder the three are in a Folder;
// with PlacedMarkers the markers carry the first and last fix's position,
// as other trackers write them.
inline QByteArray PhoneTrackerKml(const QByteArray& Name, const std::vector<std::vector<TrackFix>>& Parts,
                                  bool InFolder = false, bool PlacedMarkers = false) {
  const auto place = [PlacedMarkers](const TrackFix& f) {
    return PlacedMarkers ? "<Point><coordinates>" + TrackNumber(f.longitude, 6) + "," + TrackNumber(f.latitude, 6) +
                               "," + TrackNumber(f.altitude, 1) + "</coordinates></Point>\n"
                         : QByteArray();
  };
  QByteArray t = KmlHead() + "<Document>\n<open>1</open>\n<visibility>1</visibility>\n<name><![CDATA[" + Name +
                 "]]></name>\n<atom:author><atom:name><![CDATA[Created by a phone]]></atom:name></atom:author>\n"
                 "<Style id=\"track\"><LineStyle><color>7f0000ff</color><width>4</width></LineStyle></Style>\n"
                 "<Schema id=\"schema\"><gx:SimpleArrayField name=\"speed\" type=\"float\">"
                 "<displayName><![CDATA[Speed (km/h)]]></displayName></gx:SimpleArrayField></Schema>\n";
  if (InFolder) t += "<Folder>\n<name><![CDATA[" + Name + "]]></name>\n";
  t += "<Placemark>\n<name><![CDATA[" + Name +
       " (Start)]]></name>\n<description><![CDATA[]]></description>\n"
       "<TimeStamp><when>" +
       TrackTimeText(Parts.front().front().utc) + "</when></TimeStamp>\n<styleUrl>#start</styleUrl>\n" +
       place(Parts.front().front()) + "</Placemark>\n";
  t += "<Placemark id=\"tour\">\n<name><![CDATA[" + Name +
       "]]></name>\n<description><![CDATA[]]></description>\n<styleUrl>#track</styleUrl>\n"
       "<ExtendedData>\n<Data name=\"type\"><value><![CDATA[driving]]></value></Data>\n</ExtendedData>\n"
       "<gx:MultiTrack>\n<altitudeMode>absolute</altitudeMode>\n<gx:interpolate>1</gx:interpolate>\n";
  for (const auto& part : Parts) t += GxTrackElement(part, "");
  t += "</gx:MultiTrack>\n</Placemark>\n";
  t += "<Placemark>\n<name><![CDATA[" + Name +
       " (End)]]></name>\n<description><![CDATA[]]></description>\n"
       "<TimeStamp><when>" +
       TrackTimeText(Parts.back().back().utc) + "</when></TimeStamp>\n<styleUrl>#end</styleUrl>\n" +
       place(Parts.back().back()) + "</Placemark>\n";
  if (InFolder) t += "</Folder>\n";
  return t + "</Document>\n</kml>\n";
}

// A converter's KML of a track: folders of tracks, a folder of timed point
// placemarks per track and the path as a LineString without times, before
// or after the points.
inline QByteArray ConverterTrackKml(const QByteArray& Name, const std::vector<TrackFix>& Fixes, bool PathFirst) {
  QByteArray path = "      <Placemark>\n        <name>Path</name>\n        <styleUrl>#lineStyle</styleUrl>\n"
                    "        <LineString>\n          <tessellate>1</tessellate>\n          <coordinates>\n";
  for (const TrackFix& f : Fixes)
    path += "            " + TrackNumber(f.longitude, 6) + "," + TrackNumber(f.latitude, 6) + "," +
            TrackNumber(f.altitude, 2) + "\n";
  path += "          </coordinates>\n        </LineString>\n      </Placemark>\n";
  QByteArray points = "      <Folder>\n        <name>Points</name>\n";
  for (size_t i = 0; i < Fixes.size(); ++i) {
    const TrackFix& f = Fixes[i];
    points += "        <Placemark>\n          <name>" + Name + "-" + QByteArray::number(qulonglong(i)) +
              "</name>\n          <snippet/>\n          <description><![CDATA[<table><tr><td>Time: " +
              TrackTimeText(f.utc) +
              "</td></tr></table>]]></description>\n          <LookAt>\n            <longitude>" +
              TrackNumber(f.longitude, 6) + "</longitude>\n            <latitude>" + TrackNumber(f.latitude, 6) +
              "</latitude>\n            <tilt>66</tilt>\n          </LookAt>\n          <TimeStamp><when>" +
              TrackTimeText(f.utc) +
              "</when></TimeStamp>\n          <styleUrl>#track</styleUrl>\n          <Point>\n            "
              "<coordinates>" +
              TrackNumber(f.longitude, 6) + "," + TrackNumber(f.latitude, 6) + "," + TrackNumber(f.altitude, 2) +
              "</coordinates>\n          </Point>\n        </Placemark>\n";
  }
  points += "      </Folder>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n"
         "  <Document>\n    <name>Converted</name>\n    <open>1</open>\n"
         "  <Folder>\n    <name>Tracks</name>\n    <Folder>\n      <name>" +
         Name + "</name>\n      <Snippet/>\n" + (PathFirst ? path + points : points + path) +
         "    </Folder>\n  </Folder>\n  </Document>\n</kml>\n";
}

// A logger's KML: one timed placemark per fix straight in the document;
// with StartMarker a first placemark "Start" whose position has no time.
inline QByteArray LoggerPlacemarksKml(const std::vector<TrackFix>& Fixes, bool StartMarker) {
  QByteArray t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://earth.google.com/kml/2.2\">\n"
                 "<Document>\n<name>Log</name>\n";
  if (StartMarker)
    t += "<Placemark><name>Start</name><Point><coordinates>" + TrackNumber(Fixes.front().longitude - 0.01, 7) + "," +
         TrackNumber(Fixes.front().latitude - 0.01, 7) + "</coordinates></Point></Placemark>\n";
  for (const TrackFix& f : Fixes)
    t += "<Placemark><TimeStamp><when>" + TrackTimeText(f.utc) + "</when></TimeStamp><Point><coordinates>" +
         TrackNumber(f.longitude, 7) + "," + TrackNumber(f.latitude, 7) + "," + TrackNumber(f.altitude, 1) +
         "</coordinates></Point></Placemark>\n";
  return t + "</Document>\n</kml>\n";
}

// A GPX 1.1 track as a logger writes it; without Namespace its root has no
// xmlns, with FirstWithoutTime the first point (found before the clock) has
// no time.
inline QByteArray LoggerGpx(const QByteArray& Name, const std::vector<TrackFix>& Fixes, bool Namespace,
                            bool FirstWithoutTime) {
  QByteArray t = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<gpx version=\"1.1\" "
                 "creator=\"A data logger\"" +
                 QByteArray(Namespace ? " xmlns=\"http://www.topografix.com/GPX/1/1\"" : "") +
                 ">\n<metadata><name>" + Name + "</name></metadata>\n<trk>\n<name>" + Name + "</name>\n<trkseg>\n";
  for (size_t i = 0; i < Fixes.size(); ++i) {
    const TrackFix& f = Fixes[i];
    t += "<trkpt lat=\"" + TrackNumber(f.latitude, 7) + "\" lon=\"" + TrackNumber(f.longitude, 7) + "\"><ele>" +
         TrackNumber(f.altitude, 1) + "</ele>";
    if (!(FirstWithoutTime && i == 0)) t += "<time>" + TrackTimeText(f.utc) + "</time>";
    t += "<sat>7</sat></trkpt>\n";
  }
  return t + "</trkseg>\n</trk>\n</gpx>\n";
}
