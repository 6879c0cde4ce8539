/*
 * Writes the measured positions of the document's intersections as a text table, KML, GPX or a
 * shapefile, and reads such data into the central waypoint list. All writers walk the document
 * through forEachPhysicalIntersection, and the text kinds become one list of lines that the
 * stream, file and Save As writers share. On reading, KML and GPX are handled directly, while
 * other text and shapefiles go to the installed dialogs, whose rows come in through
 * ReadCoordinatesTable. Angles are radians in the program and degrees in the files.
 */
#include "triplog/CoordinateFiles.h"

#include <shapefil.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <unordered_set>

#include "appbase/ServiceSlot.h"
#include "appbase/StreamRecords.h"
#include "documents/FileFormats.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "platform/ShortString.h"
#include "triplog/GeographUtils.h"
#include "triplog/ShapefileSet.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogImportTable.h"
#include "triplog/TripLogTexts.h"
#include "triplog/TripLogXmlImport.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / M_PI;
// Bytes in the NAME column. "Intersection#" takes 13 of them, which leaves 9 for the digits of the
// ID.
constexpr int kShapeNameWidth = 22;

// constinit makes the slot ready before any dynamic initialization runs, and so before the
// registration below uses it.
constinit TServiceSlot<ICoordinateImportDialogs> coordinateDialogs;

// The variable exists only so that the registration runs during static initialization; its value
// is not read.
[[maybe_unused]] const bool kCoordinateImportDialogsListed =
    coordinateDialogs.Register("ICoordinateImportDialogs", {"ImportCoordinatesText", "ImportCoordinatesShapeFile"});

// Callers rely on this never returning: after a failed open, write or commit they have no return
// of their own.
[[noreturn]] void cannotWrite(const QString& FileName, const QString& Why) {
  throw EWriteError(QStringLiteral("\"%1\" could not be written: %2").arg(FileName, Why).toUtf8().constData());
}

// The filter works on the raw text and the escaping comes last, so the filter never sees the
// entities that escaping adds.
QString xmlText(const QString& text) { return XmlEscaped(XmlAllowedText(text)); }

// A longitude brought into -pi..pi by steps of 2 pi.
double wrappedLongitude(double longitude) {
  // Infinity minus 2 pi is still infinity, so the loops below would never end for it. NaN also
  // comes back unchanged.
  if (!std::isfinite(longitude)) return longitude;
  // fmod first: stepping alone never ends where 2 pi is below the value's precision.
  if (std::fabs(longitude) > 2 * M_PI) longitude = std::fmod(longitude, 2 * M_PI);
  while (longitude > M_PI) longitude -= 2 * M_PI;
  while (longitude < -M_PI) longitude += 2 * M_PI;
  // In degrees, 550 becomes 190 through fmod and then -170 through one step. Exactly pi and -pi
  // stay as they are.
  return longitude;
}

// The members of node's ring of tightly linked instances, node first; a
// damaged ring ends the walk.
std::vector<IntersectionLink*> sameIntersection(IntersectionLink* node) {
  // An intersection without links has a null pointer here and gives a list of just itself.
  std::vector<IntersectionLink*> members{node};
  for (IntersectionLink* m = node->NextLinkedIntPtr[LTEverything]; m && m != node && members.size() < 100000;
       m = m->NextLinkedIntPtr[LTEverything]) {
    // A damaged ring can lead back to a member other than node; without this check it would go
    // round until the size limit.
    if (std::find(members.begin(), members.end(), m) != members.end()) break;
    members.push_back(m);
  }
  return members;
}

// Calls visit(route, node) once per physical intersection, diagrams in list
// order, each from its first intersection, after the averages are
// recomputed (the writers' order and the "written once" rule).
template <class Visit>
void forEachPhysicalIntersection(Visit&& visit) {
  MakeIntersectionLinks();
  std::unordered_set<const IntersectionLink*> written;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    for (IntersectionLink* node = route->FirstIntersect[0]; node; node = node->NextIntersect[0]) {
      // Done before the check for written nodes, so that instances skipped as already written get
      // their averages too.
      GetAverageGPSPosition(*route, node);
      if (written.count(node)) continue;
      visit(*route, *node);
      // Marking the whole ring means the visitor sees a shared intersection with the route of the
      // first diagram that holds it. One shared by diagrams 1 and 3 is visited with diagram 1's
      // route, and its instance in diagram 3 is passed over.
      for (IntersectionLink* m : sameIntersection(node)) written.insert(m);
    }
  }
}

// One measurement in the form the KML and GPX texts need, with names still unescaped.
struct Record {
  QString Label, Description;
  double Latitude = 0, Longitude = 0;  // radians, longitude wrapped
};

// An intersection with three measurements gives three records with the same description, one
// without measurements gives none.
std::vector<Record> records() {
  std::vector<Record> out;
  forEachPhysicalIntersection([&](const TDiagramRoute& route, const IntersectionLink& node) {
    for (const TGPSPositionMeasurement& m : node.IntersectionParameters->GPSPosition) {
      Record r;
      MeasurementLabelAndDescription(route, node, m, r.Label, r.Description);
      r.Latitude = m.Latitude;
      r.Longitude = wrappedLongitude(m.Longitude);
      out.push_back(std::move(r));
    }
  });
  return out;
}

// A description as one field of the comma-separated line: quoted when it
// holds a comma or a quotation mark, so a caption with commas comes back
// whole.
QString csvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"'))) return text;
  QString quoted = text;
  // Inner quotation marks are doubled before the outer ones are added, so that the outer ones stay
  // single: Oak "A", East becomes "Oak ""A"", East".
  quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The format must hold exactly one conversion for a double. QString::asprintf writes a decimal
// point whatever the locale, which the file formats need.
QString degrees(const char* format, double radians) { return QString::asprintf(format, radians * kDegreesPerRadian); }

QString kmlText(const std::vector<Record>& rs, const QString& kmlFileName) {
  QString placemarks;
  // The four values go into a single arg call, which fills all places in one pass, so a label that
  // happens to contain "%3" is left alone. KML wants the longitude before the latitude.
  for (const Record& r : rs)
    placemarks +=
        QStringLiteral(
            "<Placemark>\n  <name>%1</name>\n  <description>%2</description>\n  <Point>\n    "
            "<coordinates>%3,%4,0 </coordinates>\n  </Point>\n</Placemark>\n")
            .arg(xmlText(r.Label), xmlText(r.Description), degrees("%.8f", r.Longitude), degrees("%.8f", r.Latitude));
  // The folder carries the name of the open document, while the enclosing document element carries
  // that of the KML file.
  const QString folder = QStringLiteral("  <Folder> <name>%1</name>\n%2  </Folder>\n")
                             .arg(xmlText(QFileInfo(Doc().DocumentFileName).fileName()), placemarks);
  const QString document =
      QStringLiteral("<Document> <name>%1</name>\n%2</Document>\n").arg(xmlText(kmlFileName), folder);
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"%1\">\n%2</kml>")
      .arg(QLatin1String(kGoogleKmlNamespace), document);
}

QString gpxText(const std::vector<Record>& rs) {
  // Fills three places in the header: the default namespace and both halves of the schema
  // location.
  const QString ns = QLatin1String(kGpx10Namespace);
  QString text = QStringLiteral(
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\" creator=\"%1\"\n     "
                     "xmlns:xsi=\"%2\"\n     xmlns=\"%3\"\n     xsi:schemaLocation=\"%3\n     %3/gpx.xsd\">\n")
                     .arg(xmlText(QLatin1String(kGpxCreator)), QLatin1String(kXsiNamespace), ns);
  for (const Record& r : rs)
    text +=
        QStringLiteral(
            "  <wpt lat=\"%1\" lon=\"%2\">\n   <name>%3</name>\n   <desc>%4</desc>\n   <sym>Dot</sym>\n  </wpt>\n")
            .arg(degrees("%.8f", r.Latitude), degrees("%.8f", r.Longitude), xmlText(r.Label), xmlText(r.Description));
  // No newline follows the closing tag: the text is split at newlines later, and an ending one
  // would add an empty line.
  return text + QStringLiteral("</gpx>");
}

bool writeLines(QIODevice& device, const QStringList& lines) {
  for (const QString& line : lines) {
    const QByteArray bytes = line.toUtf8() + "\r\n";
    // A short write counts as a failure just as an error does. The comparison is in encoded bytes,
    // including the two of the line end.
    if (device.write(bytes) != bytes.size()) return false;
  }
  return true;
}

// Accepts an ID read from a placemark when an intersection has it, or when
// the document holds nothing yet.
bool acceptDocumentID(int& id) {
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  // Only whether the ID was found matters; the route and node are dropped.
  if (GetFirstIntersectWithIDNumber(id, route, node)) return true;
  return InSubstantialDiagram();
}

void showError(const QString& text) {
  MessageRequest request;
  request.text = text;
  request.type = mtError;
  messageSink().ask(request);
}

// Save As in the three text kinds, the KML named after the file.
class CoordinateTextFormat : public IFileFormat {
 public:
  bool Writes(FileTypeIndex kind, int) const override {
    return kind == CoordFile || kind == KmlFile || kind == GpxFile;
  }
  bool WriteFile(const FileWriteRequest& request, QIODevice& out) override {
    return writeLines(out, SaveCoordinatesInStringList(request.Kind, KmlDocumentName(request.FileName)));
  }
};

// Save As a shapefile: three files, written by Shapelib itself.
class CoordinateShapeFormat : public IFileFormat {
 public:
  bool Writes(FileTypeIndex kind, int) const override { return kind == ShapeFile; }
  bool WritesItsOwnFiles() const override { return true; }
  bool WriteFiles(const FileWriteRequest& request) override { return SaveCoordinatesInShapeFile(request.FileName); }
};

}  // namespace

// The base class is itself the null object: without installed dialogs the user gets a message, and
// the false is passed on by ReadCoordinatesStringList.
bool ICoordinateImportDialogs::ImportCoordinatesText(const QStringList&, const QString&) {
  ShowNotAvailable(QStringLiteral("Importing coordinates from a text table"));
  return false;
}

bool ICoordinateImportDialogs::ImportCoordinatesShapeFile(const QString&) {
  ShowNotAvailable(QStringLiteral("Importing coordinates from a shapefile"));
  return false;
}

ICoordinateImportDialogs& CoordinateImportDialogs() { return coordinateDialogs.Get(); }
void SetCoordinateImportDialogs(ICoordinateImportDialogs* dialogs) { coordinateDialogs.Set(dialogs); }
bool CoordinateImportDialogsInstalled() { return coordinateDialogs.Installed(); }

void MeasurementLabelAndDescription(const TDiagramRoute& Route, const IntersectionLink& Node,
                                    const TGPSPositionMeasurement& Measurement, QString& Label, QString& Description) {
  const TIntersectionParameters& p = *Node.IntersectionParameters;
  // Zero or a negative number counts as no ID and leads to the name-based label below.
  const int32_t id = p.Static.IntersectionWide.IDNumber;
  if (id > 0) {
    TDiagramRoute* crossRoute = nullptr;
    IntersectionLink* crossNode = nullptr;
    // With ID 12 on the diagram "Main St", crossing the linked artery "Oak St", the label is "#12"
    // and the description "Oak St | Main St". crossRoute is used only when the search succeeded.
    const QString cross = GetPerpendicularLinkedIntersection(&Route, &Node, crossRoute, 0, crossNode)
                              ? crossRoute->GetCaption()
                              : p.Static.IntersectionWide.NameOfInt.get();
    Label = QStringLiteral("#%1").arg(id);
    Description = cross + QStringLiteral(" | ") + Route.GetCaption();
    return;
  }
  Label = Measurement.Name.get();
  // Only the exact placeholder text is replaced; an empty measurement name stays an empty label.
  if (Label == QLatin1String(kNoLabelMeasurement)) Label = p.NameOfIntAndID();
  Description = p.NameOfIntAndID();
}

QString KmlDocumentName(const QString& FileName) {
  QString kept;
  // Works on whole code points, so a character stored as a surrogate pair is tested and kept as
  // one.
  const QList<uint> ucs = QFileInfo(FileName).fileName().toUcs4();
  for (uint c : ucs)
    if (IsValidKMLFileNameChar(char32_t(c))) kept += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
  // Only the last extension is replaced: "trip.v2.gpx" becomes "trip.v2.kml". A name without a dot
  // just gets the extension added.
  const qsizetype dot = kept.lastIndexOf(QLatin1Char('.'));
  return (dot >= 0 ? kept.left(dot) : kept) + QStringLiteral(".kml");
}

QStringList SaveCoordinatesInStringList(FileTypeIndex Kind, const QString& KmlFileName) {
  if (Diagrams().IsEmpty()) return {};
  CheckDuplicateIntersectIDs();
  const std::vector<Record> rs = records();
  if (Kind == KmlFile) return kmlText(rs, KmlFileName).split(QLatin1Char('\n'));
  if (Kind == GpxFile) return gpxText(rs).split(QLatin1Char('\n'));
  QStringList lines;
  // The table needs the ID number, which Record does not hold, so it walks the intersections
  // itself.
  forEachPhysicalIntersection([&](const TDiagramRoute& route, const IntersectionLink& node) {
    for (const TGPSPositionMeasurement& m : node.IntersectionParameters->GPSPosition) {
      QString label, description;
      MeasurementLabelAndDescription(route, node, m, label, description);
      // Latitude 0.5 and longitude -1.0 radians with ID 12 give "28.6478898,-57.2957795,ID:12,"
      // and then the description. The description is appended outside the format, so a percent
      // sign in it does no harm.
      lines << QString::asprintf("%.7f,%.7f,ID:%d,", m.Latitude * kDegreesPerRadian,
                                 wrappedLongitude(m.Longitude) * kDegreesPerRadian,
                                 int(node.IntersectionParameters->Static.IntersectionWide.IDNumber)) +
                   csvField(description);
    }
  });
  return lines;
}

bool SaveCoordinatesInTextStream(QIODevice& Device, FileTypeIndex Kind) {
  return writeLines(Device, SaveCoordinatesInStringList(Kind, KmlDocumentName(Doc().DocumentFileName)));
}

bool SaveCoordinatesInTextFile(const QString& FileName, FileTypeIndex Kind) {
  // The text is complete before the file is opened. Without a diagram the list is empty and an
  // empty file is still written, unlike the shapefile writer, which returns false. Every failure
  // from here on throws, so true is the only value returned.
  const QStringList lines = SaveCoordinatesInStringList(Kind, KmlDocumentName(FileName));
  AtomicFile file(FileName);
  if (!file.open(QIODevice::WriteOnly)) cannotWrite(FileName, file.errorString());
  if (!writeLines(file, lines)) {
    file.cancelWriting();
    cannotWrite(FileName, file.errorString());
  }
  if (!file.commit()) cannotWrite(FileName, file.errorString());
  return true;
}

bool SaveCoordinatesInShapeFile(const QString& FileName) {
  if (Diagrams().IsEmpty()) return false;
  TShapefileSet files(FileName, SHPT_MULTIPOINTZ, "UTF-8");
  SHPHandle shp = files.Shapes();
  DBFHandle dbf = files.Table();
  // The order of the calls fixes the field indices used below: NodeID is 0 and NAME is 1. Eleven
  // characters hold any 32-bit number with its sign.
  if (DBFAddField(dbf, "NodeID", FTInteger, 11, 0) < 0 || DBFAddField(dbf, "NAME", FTString, kShapeNameWidth, 0) < 0)
    cannotWrite(FileName, files.Why(QStringLiteral("its fields could not be added")));
  int record = 0;
  forEachPhysicalIntersection([&](const TDiagramRoute&, const IntersectionLink& node) {
    const auto& positions = node.IntersectionParameters->GPSPosition;
    // Leaving before anything is written keeps the shapes and the table rows in step, as record
    // has not advanced either.
    if (positions.empty()) return;
    std::vector<double> x, y, z;
    for (const TGPSPositionMeasurement& m : positions) {
      // x is the longitude, and it is not wrapped here as it is for the text kinds.
      x.push_back(m.Longitude * kDegreesPerRadian);
      y.push_back(m.Latitude * kDegreesPerRadian);
      z.push_back(m.Altitude);
    }
    SHPObject* shape = SHPCreateObject(SHPT_MULTIPOINTZ, -1, 0, nullptr, nullptr, int(x.size()), x.data(), y.data(),
                                       z.data(), nullptr);
    if (!shape) cannotWrite(FileName, files.Why(QStringLiteral("a point set could not be made")));
    // The -1 appends a new shape; the matching table row is the one counted by record.
    const int written = SHPWriteObject(shp, -1, shape);
    // Freed before the result is checked, because cannotWrite throws and the object would leak.
    SHPDestroyObject(shape);
    if (written < 0) cannotWrite(FileName, files.Why(QStringLiteral("a point set could not be written")));
    const int32_t id = node.IntersectionParameters->Static.IntersectionWide.IDNumber;
    // Cut to the field on a character boundary rather than by bytes.
    const QByteArray name = QStringLiteral("Intersection#%1").arg(id).toUtf8();
    const QByteArray fitted = name.left(shortstring::cutLength(name, kShapeNameWidth));
    if (!DBFWriteIntegerAttribute(dbf, record, 0, id) || !DBFWriteStringAttribute(dbf, record, 1, fitted.constData()))
      cannotWrite(FileName,
                  files.Why(QStringLiteral("the attributes of intersection %1 could not be written").arg(id)));
    ++record;
  });
  // Reached only when every shape and row went through, as cannotWrite leaves by exception.
  files.Commit();
  return true;
}

bool IsCoordinateXmlText(const QStringList& Lines) {
  if (Lines.isEmpty()) return false;
  // The search for a '>' starts with the second line, because the first may close no more than the
  // XML declaration, while the namespace stands in the root element after it.
  QString head = Lines.first();
  // Only the newly added line can bring the '>' (no rescan of the head).
  for (qsizetype i = 1; i < Lines.size(); ++i) {
    head += QLatin1Char('\n') + Lines[i];
    if (Lines[i].contains(QLatin1Char('>'))) break;
  }
  if (!head.contains(QLatin1String("<?xml version=\""))) return false;
  // The prefixes stop before the version part, so several KML versions and both GPX 1.0 and 1.1
  // are recognised.
  for (const char* prefix :
       {"http://earth.google.com/kml/", "http://www.opengis.net/kml/", "http://www.topografix.com/GPX/1/"})
    if (head.contains(QLatin1String(prefix))) return true;
  return false;
}

int ReadCoordinatesXml(const QString& Text) {
  // Cleared before parsing: when damaged text throws, the list is left empty rather than holding
  // the previous import.
  ClearWaypointArray();
  QByteArray bytes = Text.toUtf8();
  // The buffer works on bytes without copying it, so bytes must outlive the buffer.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  TXmlWaypointImport read = ReadWaypointsFromXml(buffer, acceptDocumentID);
  WaypointArray() = std::move(read.Waypoints);
  return int(WaypointArray().size());
}

bool ReadCoordinatesStringList(const QStringList& Lines, const QString& CoordFileName) {
  if (IsCoordinateXmlText(Lines)) {
    try {
      // The count is ignored, so sound XML without a single waypoint still counts as read.
      ReadCoordinatesXml(Lines.join(QLatin1Char('\n')));
    } catch (const EXmlImportError& e) {
      ClearWaypointArray();
      const QString source =
          CoordFileName.isEmpty() ? QStringLiteral("The text") : QStringLiteral("\"%1\"").arg(CoordFileName);
      showError(QStringLiteral("%1 cannot be imported: %2.").arg(source, QString::fromStdString(e.what())));
      return false;
    }
    return true;
  }
  return CoordinateImportDialogs().ImportCoordinatesText(Lines, CoordFileName);
}

bool ReadCoordinatesShapeFile(const QString& FileName) {
  return CoordinateImportDialogs().ImportCoordinatesShapeFile(FileName);
}

void ReadCoordinatesTable(TTripLogImportTable& Table, const QString& Identification) {
  ClearWaypointArray();
  Table.BeginDataLoop();
  while (Table.Next()) {
    float longitude = 0, latitude = 0;
    // A row lacking either coordinate gives no waypoint. While the table is still at its start,
    // such a row also resets the start line.
    if (!Table.GetLongitudeRad(longitude) || !Table.GetLatitudeRad(latitude)) {
      if (Table.IsAtStart()) Table.ResetStartLine();
      continue;
    }
    TGPSWaypoint w;
    // The sum is made in double. Near pi a float alone moves in steps of about 2.4e-7 radians,
    // some 1.5 m on the ground, while a small offset from the reference keeps far finer steps.
    w.Longitude = Table.GetReferenceLongitudeRad() + double(longitude);
    w.Latitude = Table.GetReferenceLatitudeRad() + double(latitude);
    // The first row sets the reference altitude: read the row before the
    // reference.
    float altitude = 0;
    const bool hasAltitude = Table.GetAltitudeMeters(altitude);
    // A row without an altitude gets the reference altitude itself.
    w.Altitude = Table.GetReferenceAltitudeM() + (hasAltitude ? double(altitude) : 0.0);
    const QString name = Table.GetNodeName();
    w.Identification = name.size() < 3 ? Identification : name;
    w.IDNumber = Table.GetNodeID();
    w.StreetA = Table.GetStreetAName();
    w.StreetB = Table.GetStreetBName();
    AppendWaypoint(w);
  }
}

void InstallCoordinateFiles() {
  // Static, so that the format objects live on after this call.
  static CoordinateTextFormat text;
  static CoordinateShapeFormat shape;
  FileFormats().Register(text);
  FileFormats().Register(shape);
}
