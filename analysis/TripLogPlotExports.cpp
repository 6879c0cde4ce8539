/*
 * Turns the finished summaries of a plot into KML or GPX documents, tab-separated tables and point
 * shapefiles, and the whole plot with its runs into lines of text. Nothing is averaged here: the
 * model's tables, summaries and intersection positions must be filled first and are only read.
 * Positions are held as small offsets in radians, so each export adds the plot's reference
 * latitude and longitude before converting to degrees. The two Write functions send one group per
 * trip-log type to the caller's device and return false when no type qualifies. The two Save
 * functions gather their files in one atomic set, commit it at the end and throw when something
 * cannot be written.
 */
#include "analysis/TripLogPlotExports.h"

#include <shapefil.h>

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "appbase/StreamRecords.h"
#include "diagram/CurveGeometry.h"
#include "diagram/Scales.h"
#include "documents/FileKinds.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/AtomicFile.h"
#include "platform/GpsGeodesy.h"
#include "platform/Units.h"
#include "triplog/ShapefileSet.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"

namespace {

// Degrees per radian: multiply to write a position, divide to get back to radians before a cosine.
constexpr double kPlotExportDegrees = 180.0 / M_PI;
// 16 steps give 15 points inside a curved link; with its two ends the link has 17 vertices.
constexpr int kLinkCurveSteps = 16;

// Indexed by TSummaryKind, so the order must stay average, then median.
const char* const kSummaryWords[2] = {"Average", "Median"};

// Drops the characters that the chosen test refuses. The text is walked as UCS-4 so that a
// character stored as a surrogate pair is tested and kept as one, not as two halves.
QString fileNameCharsOnly(const QString& Text, bool Kml) {
  QString out;
  const QList<uint> ucs = Text.toUcs4();
  for (uint c : ucs)
    if (Kml ? IsValidKMLFileNameChar(char32_t(c)) : IsValidFileNameChar(char32_t(c)))
      out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
  return out;
}

// The document name takes the KML character test, while the group names from folderName take the
// plain file-name test.
QString documentName(const QString& FileName) {
  return fileNameCharsOnly(QFileInfo(FileName).completeBaseName(), true) + QStringLiteral(".kml");
}

// For "C:/x/Main.kml", kind "Link" and the median, this gives "Main Link Median " followed by the
// type's name. GPX tracks get the same names as KML folders.
QString folderName(const QString& FileName, const char* Kind, TSummaryKind Summary, int Type) {
  return fileNameCharsOnly(QFileInfo(FileName).completeBaseName() + QLatin1Char(' ') + QLatin1String(Kind) +
                               QLatin1Char(' ') + QLatin1String(kSummaryWords[Summary]) + QLatin1Char(' ') +
                               QLatin1String(kTripLogTypeNames[Type]),
                           false);
}

// Course from north, degrees: +-90 when the northward part is 0.
double courseDegrees(double North, double East) {
  // Two points at one place also end here and give 90. Otherwise the result lies between -180 and
  // 180: north 1 and east 1 give 45, north -1 and east -1 give -135.
  if (North == 0) return East < 0 ? -90 : 90;
  return std::atan2(East, North) * kPlotExportDegrees;
}

// Speeds come in as mph and are converted only for display; the percentage is taken from the mph
// values. 30 mph against a reference of 45 reads 66.7%, and a reference of 0 reads 0.0% instead of
// dividing by zero. TypeDescription follows the summary word directly, so it has to bring its own
// leading blank.
QString description(const TPlotModel& Plot, double Seconds, double SpeedMph, double ReferenceMph, TSummaryKind Summary,
                    const QString& TypeDescription) {
  const double f = Plot.Units.SpeedPerMph();
  const QString unit = SpeedUnitAbbreviation(Plot.Units.Speed);
  return QString::asprintf("%.0f seconds, %.1f ", Seconds, SpeedMph * f) + unit +
         QString::asprintf(", %.1f%% of design speed (%.1f ", ReferenceMph > 0 ? SpeedMph * 100 / ReferenceMph : 0,
                           ReferenceMph * f) +
         unit + QStringLiteral(")\r") + QLatin1String(kSummaryWords[Summary]) + TypeDescription;
}

// A type counts only when its line exists and at least one run went into it. The result is in
// ascending type order, and its size also decides whether file names need the type added.
std::vector<int> typesWith(const TPlotSeriesAverageSummary (&Summaries)[kPlotTypeCount], TSummaryKind Kind) {
  std::vector<int> out;
  for (int t = 0; t < kPlotTypeCount; ++t)
    if (Summaries[t].HasLine[Kind] && Summaries[t].AvgSeriesCount > 0) out.push_back(t);
  return out;
}

// A KML folder, or a GPX track with no comment.
void beginGroup(TKmlGpxWriter& W, bool Kml, const QString& Name) {
  // Either kind of group is closed by the same EndGroup call, so each caller must pair the two.
  if (Kml)
    W.BeginFolder(Name);
  else
    W.BeginTrack(Name, QString());
}

// A placemark coloured by its speed against the reference; where it stands
// is the caller's.
TKmlGpxWriter::Placemark speedPlacemark(const TPlotModel& Plot, const QString& Text, TDateTime Begin, TDateTime End,
                                        double SpeedMph, double ReferenceMph) {
  // The shown speed is in the plot's unit, but the colour bin is looked up with both speeds in
  // mph, so changing the display unit does not change the colours.
  TKmlGpxWriter::Placemark p;
  p.Description = Text;
  p.Begin = Begin;
  p.End = End;
  p.HasSpeed = true;
  p.Speed = SpeedMph * Plot.Units.SpeedPerMph();
  p.SpeedUnit = SpeedUnitAbbreviation(Plot.Units.Speed);
  p.Bin = GetTripLogSpeedColorBin(SpeedUnitIndex::mph, ReferenceMph, SpeedMph);
  return p;
}

// The bin bounds are percentages of the reference speed: a lowest bound of 20 with a reference of
// 45 mph gives 9 mph. Without bins the limit is 0, and the callers' strict comparison then still
// drops standing points.
double lowestBinMph(double ReferenceMph) {
  const auto& bins = TTandDOptions().SpeedColors;
  return ReferenceMph * (bins.empty() ? 0 : bins[0].LowerBinBound) / 100;
}

}  // namespace

// Adds Ext unless the name already has an extension. A leading DefaultFileName is left out of the
// test, so dots within the suggested name do not count: with the default "Main.St", the name
// "Main.St" gets the extension and "Main.St.txt" stays as it is.
QString AddDefaultExtension(const QString& FileName, const QString& Ext, const QString& DefaultFileName) {
  const QString name = QFileInfo(FileName).fileName();
  QString examined = name;
  if (!DefaultFileName.isEmpty() && name.startsWith(DefaultFileName, Qt::CaseInsensitive))
    examined = name.mid(DefaultFileName.size());
  // An extension follows the last "." and has no blank: "Main St. Plot" has none.
  const qsizetype dot = examined.lastIndexOf(QLatin1Char('.'));
  // A dot with nothing after it does not count as starting an extension either.
  const bool hasExtension = dot >= 0 && dot + 1 < examined.size() && !examined.mid(dot + 1).contains(QLatin1Char(' '));
  return hasExtension ? FileName : FileName + QLatin1Char('.') + Ext;
}

// Page counts from 0 but the name shows it from 1, padded with blanks to three places: page 0 of
// "Plot.kml" becomes "Plot p  1.kml".
QString PlotPageFileName(const QString& FileName, int Page) {
  const QString number = QString::asprintf(" p%3d", Page + 1);
  const QFileInfo info(FileName);
  // Only the last part of the path is searched, so a dot in a folder name is not taken for the
  // extension.
  const qsizetype dot = info.fileName().lastIndexOf(QLatin1Char('.'));
  if (dot < 0) return FileName + number;
  // Carries the dot's place over to the full path: "a.b/Plot.kml" has 12 characters, its file name
  // 8 with the dot at 4, so the number goes in at 12 - (8 - 4) = 8.
  const qsizetype at = FileName.size() - (info.fileName().size() - dot);
  return FileName.left(at) + number + FileName.mid(at);
}

// Writes one group per type with a point for each entry of the average table. Any Format other
// than TFGoogleKml is written as GPX.
bool WriteInstantaneousAverages(QIODevice& Device, const TPlotModel& Plot, TSummaryKind Summary,
                                const QString& FileName, TTextFileIndex Format) {
  const std::vector<int> types = typesWith(Plot.AverageSummary, Summary);
  // Leaves before the writer is made, so that no empty document is begun on the device.
  if (types.empty()) return false;
  const auto& table = Plot.AverageTable;
  const int count = int(table.size());
  TKmlGpxWriter w(Device);
  const bool kml = Format == TFGoogleKml;
  if (kml) {
    w.BeginKml(documentName(FileName));
    w.IconStyles(TTandDOptions().SpeedColors, TTandDOptions().KMLOptions.IconScale);
  } else {
    w.BeginGpx();
  }
  for (int t : types) {
    const TPlotSeriesAverageSummary& s = Plot.AverageSummary[t];
    const QString name = folderName(FileName, "Instantaneus", Summary, t);
    beginGroup(w, kml, name);
    // The offsets are floats and the reference a double. Adding them as doubles before the
    // conversion keeps the precision that a float holding the whole angle would lose.
    auto latDeg = [&](int k) {
      return (double(table[size_t(k)].RelLatitude) + Plot.RefAvgLatitude) * kPlotExportDegrees;
    };
    auto lonDeg = [&](int k) {
      return (double(table[size_t(k)].RelLongitude) + Plot.RefAvgLongitude) * kPlotExportDegrees;
    };
    for (int k = 0; k < count; ++k) {
      const TPlotSeriesAverageEntry& e = table[size_t(k)];
      const double speed = e.Speed[Summary][t], seconds = e.Time[Summary][t];
      double course = 0;
      if (count >= 2) {
        // The course at a point runs to the next point; the last point repeats the step before it.
        // With 5 points, k = 4 uses points 3 and 4. A single point keeps course 0.
        const int v = std::min(k, count - 2);
        // A degree of longitude shrinks with the cosine of the latitude, so the eastward part is
        // scaled before the two parts are compared.
        course = courseDegrees(latDeg(v + 1) - latDeg(v),
                               std::cos(latDeg(k) / kPlotExportDegrees) * (lonDeg(v + 1) - lonDeg(v)));
      }
      // Table times are seconds and TDateTime counts days, hence the division before the summary's
      // start is added. A point lasts until the next one begins; the last has no successor and
      // gets two seconds.
      const TDateTime begin = seconds / kSecondsPerDay + s.RefAvgStartTime;
      const TDateTime end = k + 1 < count ? table[size_t(k + 1)].Time[Summary][t] / kSecondsPerDay + s.RefAvgStartTime
                                          : begin + 2 / kSecondsPerDay;
      const QString text = description(Plot, seconds, speed, e.ReferenceSpeedMPH, Summary, s.AverageDescription);
      if (kml) {
        // Entries at or below the lowest colour bin get no placemark; written this way round, the
        // test also drops a speed that is not a number. GPX below keeps every point, so the two
        // formats can differ in their number of points.
        if (!(speed > lowestBinMph(e.ReferenceSpeedMPH))) continue;
        TKmlGpxWriter::Placemark p = speedPlacemark(Plot, text, begin, end, speed, e.ReferenceSpeedMPH);
        // Coordinate pairs are longitude first, as KML orders them.
        p.Coordinates.push_back({WrapLongitudeDegrees(lonDeg(k)), latDeg(k)});
        w.WritePlacemark(p);
      } else {
        TKmlGpxWriter::TrackPoint p;
        p.Latitude = latDeg(k);
        p.Longitude = WrapLongitudeDegrees(lonDeg(k));
        // GPX takes metres, and the speed below goes out in metres per second, whatever units the
        // plot displays. Only the description text follows the plot's units.
        p.Elevation = double(e.RelAltitude) + Plot.RefAvgAltitude;
        p.Time = begin;
        p.Course = course;
        p.Speed = speed * kMetresPerSecondPerMph;
        p.Description = text;
        w.WriteTrackPoint(p);
      }
    }
    w.EndGroup();
  }
  w.EndDocument();
  return true;
}

// The outline of the link from intersection P to P + 1 as longitude and latitude pairs in degrees:
// two vertices when straight, 17 when curved. The average table and IntersectPositions are read
// with the same index, so they must list the same intersections in the same order.
std::vector<std::pair<double, double>> LinkVertices(const TPlotModel& Plot, int P) {
  const auto& table = Plot.LinkAverageTable;
  std::vector<std::pair<double, double>> out;
  // A table of 4 entries has the links 0 to 2; any other P gives an empty list.
  if (P < 0 || P + 1 >= int(table.size())) return out;
  const TPlotSeriesAverageEntry &a = table[size_t(P)], &b = table[size_t(P + 1)];
  const double north = double(b.RelLatitude) - double(a.RelLatitude);
  const double cosRef = std::cos(Plot.RefLinkAvgLatitude);
  // Scaled by the cosine so that north and east are both angles of arc and can be combined into a
  // length and a direction.
  const double east = cosRef * (double(b.RelLongitude) - double(a.RelLongitude));
  double rn = 0, rm = 0;
  // Radii in feet turn angles into feet and feet into angles. The distance tolerance and the curve
  // offsets below are divided by lengths based on them, so all must be in feet.
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(Plot.RefLinkAvgLatitude, rn, rm);
  rn /= kMetresPerFoot;
  rm /= kMetresPerFoot;
  const IntersectionLink* from =
      P < int(Plot.IntersectPositions.size()) ? Plot.IntersectPositions[size_t(P)].ThisIntersect : nullptr;
  const IntersectionLink* to =
      P + 1 < int(Plot.IntersectPositions.size()) ? Plot.IntersectPositions[size_t(P + 1)].ThisIntersect : nullptr;
  // Towards the driving side by half the distance tolerance; two ends at one
  // place (no coordinates) have no sideways direction and stay put.
  double dLon = 0, dLat = 0;
  const double length = std::hypot(north * rm, east * rn);
  if (length > 0 && from) {
    // The link's own direction, turned a quarter and scaled by f, gives the shift. A tolerance of
    // 40 feet on a link of 1000 feet gives f = 40 / 2 / 1000 = 0.02. A northbound link moves east,
    // or west when LeftHandDrive is set.
    const double f = from->DistanceTolerance / 2 / length;
    const double side = DocumentContext::instance().LeftHandDrive ? -1 : 1;
    dLon = side * north * f;
    dLat = -side * east * f;
  }
  // Every vertex goes through here, so the ends and the curve between them are shifted alike.
  // Wrapping comes after the shift, since the shift itself can carry a longitude past 180 degrees.
  auto vertex = [&](double lonRad, double latRad) {
    return std::make_pair(WrapLongitudeDegrees((lonRad + dLon) * kPlotExportDegrees),
                          (latRad + dLat) * kPlotExportDegrees);
  };
  const double lonA = double(a.RelLongitude) + Plot.RefLinkAvgLongitude,
               latA = double(a.RelLatitude) + Plot.RefLinkAvgLatitude;
  const double lonB = double(b.RelLongitude) + Plot.RefLinkAvgLongitude,
               latB = double(b.RelLatitude) + Plot.RefLinkAvgLatitude;
  out.push_back(vertex(lonA, latA));
  // Must be 0 or 1, as it indexes LinkShape directly and as 1 - direction.
  const int direction = int(Plot.HonoredDirection());
  // Zeroed first: an end without its intersection then adds no offset and the link can still be
  // drawn straight.
  TLinkShapeRecord start{}, end{};
  // Each end supplies its own control point: the first intersection's shape in the direction of
  // travel and the second one's in the opposite direction, looking back along the link.
  if (from) start = from->IntersectionParameters->Static.IntersectionWide.LinkShape[direction];
  if (to) end = to->IntersectionParameters->Static.IntersectionWide.LinkShape[1 - direction];
  const bool curved =
      start.dXControlNtwrk != 0 || start.dYControlNtwrk != 0 || end.dXControlNtwrk != 0 || end.dYControlNtwrk != 0;
  // The curve points are divided by cosRef to return to longitude, so a reference at a pole is
  // drawn straight.
  if (curved && cosRef != 0) {
    // The curve is worked out with longitude times cosRef as X, so that both axes have the same
    // scale. The control offsets, in feet, become angles when divided by the radius of their axis.
    TBSpline spline;
    spline.AddVertex({cosRef * lonA, latA, 0});
    spline.AddVertex({cosRef * lonA + start.dXControlNtwrk / rn, latA + start.dYControlNtwrk / rm, 0});
    spline.AddVertex({cosRef * lonB + end.dXControlNtwrk / rn, latB + end.dYControlNtwrk / rm, 0});
    spline.AddVertex({cosRef * lonB, latB, 0});
    // Steps 1 to 15 only: both ends are pushed from their own positions, so neither appears twice.
    for (int i = 1; i < kLinkCurveSteps; ++i) {
      const TVertex v = spline.Value(double(i) / kLinkCurveSteps);
      out.push_back(vertex(v.X / cosRef, v.Y));
    }
  }
  out.push_back(vertex(lonB, latB));
  return out;
}

// Like the instantaneous export, but with one line per link in KML and a run of track points per
// link in GPX.
bool WriteLinkAverages(QIODevice& Device, const TPlotModel& Plot, TSummaryKind Summary, const QString& FileName,
                       TTextFileIndex Format) {
  const std::vector<int> types = typesWith(Plot.LinkAverageSummary, Summary);
  if (types.empty()) return false;
  const auto& table = Plot.LinkAverageTable;
  const int count = int(table.size());
  const bool kml = Format == TFGoogleKml;
  TKmlGpxWriter w(Device);
  if (kml) {
    w.BeginKml(documentName(FileName));
    w.LineStyles(TTandDOptions().SpeedColors);
  } else {
    w.BeginGpx();
  }
  for (int t : types) {
    const TPlotSeriesAverageSummary& s = Plot.LinkAverageSummary[t];
    const QString name = folderName(FileName, "Link", Summary, t);
    beginGroup(w, kml, name);
    // The entry at a link's first intersection holds the link's speed and reference, and the times
    // of both entries bound it. The last entry only closes the link before it, so n entries give n
    // - 1 links.
    for (int p = 0; p + 1 < count; ++p) {
      const TPlotSeriesAverageEntry &a = table[size_t(p)], &b = table[size_t(p + 1)];
      const double north = double(b.RelLatitude) - double(a.RelLatitude);
      const double east = std::cos(Plot.RefLinkAvgLatitude) * (double(b.RelLongitude) - double(a.RelLongitude));
      // One course for the whole link, from end to end; the points of a curved link all carry it.
      const double course = courseDegrees(north, east);
      const double speed = a.Speed[Summary][t], seconds = a.Time[Summary][t];
      const TDateTime begin = seconds / kSecondsPerDay + s.RefAvgStartTime;
      const TDateTime end = b.Time[Summary][t] / kSecondsPerDay + s.RefAvgStartTime;
      const QString text = description(Plot, seconds, speed, a.ReferenceSpeedMPH, Summary, s.AverageDescription);
      const auto vertices = LinkVertices(Plot, p);
      if (kml) {
        if (!(speed > lowestBinMph(a.ReferenceSpeedMPH))) continue;
        TKmlGpxWriter::Placemark pm = speedPlacemark(Plot, text, begin, end, speed, a.ReferenceSpeedMPH);
        pm.Line = true;
        pm.Coordinates = vertices;
        w.WritePlacemark(pm);
      } else {
        const int n = int(vertices.size());
        for (int i = 0; i < n; ++i) {
          TKmlGpxWriter::TrackPoint tp;
          tp.Longitude = vertices[size_t(i)].first;
          tp.Latitude = vertices[size_t(i)].second;
          tp.Elevation = 0;
          // The link's time is spread evenly over its vertices by number, not by distance: 17
          // vertices over 32 seconds are 2 seconds apart. The last vertex of a link and the first
          // of the next get the same time.
          tp.Time = begin + (n > 1 ? i * (end - begin) / (n - 1) : 0);
          tp.Course = course;
          tp.Speed = speed * kMetresPerSecondPerMph;
          tp.Description = text;
          w.WriteTrackPoint(tp);
        }
      }
    }
    w.EndGroup();
  }
  w.EndDocument();
  return true;
}

// Lists the runs first, then the instantaneous summaries that have a line, then the distance at
// which each intersection is crossed. The lines come back without a final line break, and an empty
// one closes each block.
QStringList BuildPlotTable(const TPlotModel& Plot) {
  QStringList lines;
  const double perFoot = Plot.Units.DistancePerFoot(), perMph = Plot.Units.SpeedPerMph();
  const int decimals = Plot.Units.DistanceDecimals();
  // One list item that holds two lines of text, so the size of the result is not the number of
  // lines. The three values must go into a single arg call: filled in one after another, a legend
  // containing "%2" would be taken for a placeholder.
  const QString header = QStringLiteral("\"%1\"\r\n\"Time (seconds)\"\t\"Distance (%2)\"\t\"Speed (%3)\"");
  auto row = [&](double seconds, double feet, double mph) {
    lines << QString::asprintf("%.1f\t%.*f\t%.1f", seconds, decimals, feet * perFoot, mph * perMph);
  };
  const TTripLog* previous = nullptr;
  for (const auto& run : Plot.SeriesList) {
    // The trip log's heading appears only when the log differs from the one of the run before.
    // Runs listed as A, A, B give two headings, while A, B, A would give three, so runs of one log
    // should stand together.
    if (run->TripLog && run->TripLog != previous)
      lines << QStringLiteral("Trip Log \"%1\"").arg(run->TripLog->GetDisplayName()) +
                   QStringLiteral(" started %1").arg(run->TripLog->GetStartingTimeString(false));
    previous = run->TripLog;
    lines << header.arg(Plot.RunLegend(*run), Plot.Units.DistanceName(), Plot.Units.SpeedName());
    for (const TPlotSeriesEntry& e : run->Table) row(e.Time, e.Distance, e.Speed);
    lines << QString();
  }
  for (int t = 0; t < kPlotTypeCount; ++t)
    for (int kind = 0; kind < 2; ++kind) {
      const TPlotSeriesAverageSummary& s = Plot.AverageSummary[t];
      if (!s.HasLine[kind]) continue;
      const QString type = QLatin1String(kTripLogTypeNames[t]);
      lines << QStringLiteral("\"Instantaneous Average over %1-type Trip Logs\"").arg(type);
      lines << header.arg(QLatin1String(kind == SKAverage ? "Average Instantaneous " : "Median Instantaneous ") + type,
                          Plot.Units.DistanceName(), Plot.Units.SpeedName());
      for (const TPlotSeriesAverageEntry& e : Plot.AverageTable) row(e.Time[kind][t], e.Distance, e.Speed[kind][t]);
      lines << QString();
    }
  for (const TIntersectionPositionEntry& p : Plot.IntersectPositions)
    if (p.ThisIntersect)
      lines << QString::asprintf("%.*f\t", decimals, p.CumulativeDistance * perFoot) + Plot.Units.DistanceName() +
                   QStringLiteral(" to cross\t\"%1\"").arg(p.ThisIntersect->IntersectionParameters->NameOfIntAndID());
  return lines;
}

namespace {

// FileName with " <type>" before its extension when several types are written.
QString typedFileName(const QString& FileName, int Type, bool Several) {
  if (!Several) return FileName;
  const QFileInfo info(FileName);
  const QString suffix = info.suffix();
  const QString type = QLatin1Char(' ') + QLatin1String(kTripLogTypeNames[Type]);
  if (suffix.isEmpty()) return FileName + type;
  // Cuts the suffix and its dot, then puts both back after the type: "Run.txt" loses 3 + 1 of its
  // 7 characters, leaving "Run".
  return FileName.left(FileName.size() - suffix.size() - 1) + type + QLatin1Char('.') + suffix;
}

// Does not return, so callers need no exit of their own after it. Thrown before the set is
// committed, it ends the save for all types, not only for the one that failed.
[[noreturn]] void plotFileRefused(const QString& FileName, const QString& Why) {
  throw EWriteError(QStringLiteral("\"%1\" could not be written: %2").arg(FileName, Why).toUtf8().constData());
}

}  // namespace

// Writes one table per type and returns the names used. A name in the result can differ from
// FileName, because the type is added when there are several.
QStringList SaveInstantaneousTables(const TPlotModel& Plot, TSummaryKind Summary, const QString& FileName,
                                    const QStringList& TitleLines) {
  const std::vector<int> types = typesWith(Plot.AverageSummary, Summary);
  QStringList written;
  const double perFoot = Plot.Units.DistancePerFoot(), perMph = Plot.Units.SpeedPerMph();
  // Every type's table one set: all new, or all as they were.
  AtomicFileSet set(QFileInfo(FileName).absolutePath());
  for (int t : types) {
    const QString name = typedFileName(FileName, t, types.size() > 1);
    QStringList lines;
    // value(0) gives an empty text when there are no title lines, and the loop over the further
    // lines then does nothing.
    lines << QLatin1Char('"') + TitleLines.value(0) + QLatin1Char('"');
    lines << QStringLiteral("* \"Instantaneous Average over %1-type Trip Logs\"")
                 .arg(QLatin1String(kTripLogTypeNames[t]));
    for (int i = 1; i < TitleLines.size(); ++i) lines << QStringLiteral("* ") + TitleLines[i];
    lines << QStringLiteral(
                 "\"Time (seconds)\"\t\"East Longitude (degrees)\"\t\"North Latitude (degrees)\"\t\"Altitude "
                 "(%1)\"\t\"Distance "
                 "(%1)\"\t\"Speed (%2)\"")
                 .arg(Plot.Units.DistanceName(), Plot.Units.SpeedName());
    // Stored altitudes are metres, so they pass through feet into the plot's distance unit: 100 m
    // is about 328.1 feet, then times perFoot. The header names this same unit for altitude and
    // distance.
    for (const TPlotSeriesAverageEntry& e : Plot.AverageTable)
      lines << QString::asprintf(
          "%.2f\t%.10f\t%.10f\t%.2f\t%.*f\t%.3f", double(e.Time[Summary][t]),
          WrapLongitudeDegrees((double(e.RelLongitude) + Plot.RefAvgLongitude) * kPlotExportDegrees),
          (double(e.RelLatitude) + Plot.RefAvgLatitude) * kPlotExportDegrees,
          (double(e.RelAltitude) + Plot.RefAvgAltitude) / kMetresPerFoot * perFoot, Plot.Units.DistanceDecimals(),
          double(e.Distance) * perFoot, double(e.Speed[Summary][t]) * perMph);
    lines << QString();
    // The set was opened on the folder, so it is given the bare file name.
    if (!set.write(QFileInfo(name).fileName(), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()))
      plotFileRefused(name, set.errorString());
    written << name;
  }
  // Commits once, after the loop: committing each type in turn would leave new files beside old
  // ones when a later type fails.
  if (!set.commit()) plotFileRefused(FileName, set.errorString());
  return written;
}

// Writes one point per table entry with its attributes, for either the link or the instantaneous
// summary. Both tables have the same entry type, so only the table and its reference position
// differ.
QStringList SaveSummaryShapefiles(const TPlotModel& Plot, bool Link, TSummaryKind Summary, const QString& FileName) {
  const std::vector<int> types = typesWith(Link ? Plot.LinkAverageSummary : Plot.AverageSummary, Summary);
  const auto& table = Link ? Plot.LinkAverageTable : Plot.AverageTable;
  const double refLat = Link ? Plot.RefLinkAvgLatitude : Plot.RefAvgLatitude;
  const double refLon = Link ? Plot.RefLinkAvgLongitude : Plot.RefAvgLongitude;
  const double perFoot = Plot.Units.DistancePerFoot(), perMph = Plot.Units.SpeedPerMph();
  // A dBASE field name holds ten characters, which leaves four for the unit here and three in the
  // distance field below.
  const QByteArray speedField = "Speed_" + SpeedUnitAbbreviation(Plot.Units.Speed).toLatin1();
  const QByteArray distanceField = "Dstnce_" + DistanceUnitName(10, Plot.Units.Distance).toLatin1();
  QStringList written;
  // Every type's files one set: all new, or all as they were.
  AtomicFileSet set(QFileInfo(FileName).absolutePath());
  for (int t : types) {
    const QString name = typedFileName(FileName, t, types.size() > 1);
    TShapefileSet files(set, name, SHPT_POINTZ);
    SHPHandle shp = files.Shapes();
    DBFHandle dbf = files.Table();
    // The distance is wider than the 8 places it once had, which refused
    // distances from 100000 feet (or metres) on.
    if (DBFAddField(dbf, "Time_sec", FTDouble, 16, 3) < 0 ||
        DBFAddField(dbf, speedField.constData(), FTDouble, 16, 3) < 0 ||
        DBFAddField(dbf, "DesgnSpeed", FTDouble, 16, 3) < 0 || DBFAddField(dbf, "%DsgnSpeed", FTDouble, 16, 3) < 0 ||
        DBFAddField(dbf, distanceField.constData(), FTDouble, 16, 2) < 0)
      plotFileRefused(name, files.Why(QStringLiteral("its fields could not be added")));
    int record = 0;
    for (const TPlotSeriesAverageEntry& e : table) {
      double x = (double(e.RelLongitude) + refLon) * kPlotExportDegrees;
      double y = (double(e.RelLatitude) + refLat) * kPlotExportDegrees;
      // The model keeps no reference altitude for links, so their stored value goes out as it is.
      // The instantaneous altitude is made absolute and converted to the plot's distance unit.
      double z =
          Link ? double(e.RelAltitude) : (double(e.RelAltitude) + Plot.RefAvgAltitude) / kMetresPerFoot * perFoot;
      SHPObject* shape = SHPCreateObject(SHPT_POINTZ, -1, 0, nullptr, nullptr, 1, &x, &y, &z, nullptr);
      // Shape number -1 appends, so shapes are numbered in table order from 0, in step with
      // record.
      const int id = shape ? SHPWriteObject(shp, -1, shape) : -1;
      // Freed before the result is tested, because the refusal below throws and would leak the
      // shape.
      if (shape) SHPDestroyObject(shape);
      if (id < 0) plotFileRefused(name, files.Why(QStringLiteral("a point could not be written")));
      const double speed = e.Speed[Summary][t], reference = e.ReferenceSpeedMPH;
      // The field numbers 0 to 4 follow the order in which the fields were added above; a field
      // put in between moves all later numbers. A write also fails when the value is too wide for
      // its field, and that stops the export instead of leaving a cut-off number.
      if (!DBFWriteDoubleAttribute(dbf, record, 0, e.Time[Summary][t]) ||
          !DBFWriteDoubleAttribute(dbf, record, 1, speed * perMph) ||
          !DBFWriteDoubleAttribute(dbf, record, 2, reference * perMph) ||
          !DBFWriteDoubleAttribute(dbf, record, 3, reference > 0 ? speed * 100 / reference : 0) ||
          !DBFWriteDoubleAttribute(dbf, record, 4, double(e.Distance) * perFoot))
        plotFileRefused(
            name, files.Why(QStringLiteral("the attributes of point %1 do not fit their fields").arg(record + 1)));
      // A shapefile ties shape n to table row n, so this may advance only after both have been
      // written.
      ++record;
    }
    // Each type's files are finished here, before the set as a whole is committed after the loop.
    files.Commit();
    written << name;
  }
  if (!set.commit()) plotFileRefused(FileName, set.errorString());
  return written;
}
