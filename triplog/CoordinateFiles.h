#pragma once
// Geographic positions of intersections leaving and entering the program as
// coordinate files: a text table ("lat,lon,ID:n,description" in degrees),
// KML 2.2 placemarks, GPX 1.0 waypoints and MultiPointZ shapefiles. The
// writers take every intersection of the open document, one record per
// measurement, a shared intersection (one ring of tightly linked instances)
// once. The readers fill the central waypoint list (gps/WaypointList.h):
// KML and GPX directly, other text and shapefiles through the tabular
// import dialogs, which the shell installs in CoordinateImportServices().
#include <QString>
#include <QStringList>
#include <functional>

#include "appbase/HookSlots.h"
#include "appbase/IntersectionRecords.h"
#include "documents/FileKinds.h"
#include "gps/WaypointList.h"

class QIODevice;
class TDiagramRoute;
class TTripLogImportTable;
struct IntersectionLink;

// The name a measurement taken without a waypoint name carries.
inline constexpr const char* kNoLabelMeasurement = "(no label)";

// Label and description a measurement is written with: the measurement's
// name ("(no label)": the intersection's name with its ID) and the
// intersection's name with its ID; with a positive ID number instead "#n"
// and "cross name | this diagram's caption", the cross name being the
// caption of the perpendicular artery the intersection is linked to, or
// its own name.
void MeasurementLabelAndDescription(const TDiagramRoute& Route, const IntersectionLink& Node,
                                    const TGPSPositionMeasurement& Measurement, QString& Label, QString& Description);

// The name a KML document takes from the file it is saved as: the file name
// without folders, file-name characters other than '#' only, extension "kml".
QString KmlDocumentName(const QString& FileName);

// The coordinates of every intersection of the document as text lines: the
// KML document for KmlFile (named KmlFileName), the GPX document for
// GpxFile, the text table otherwise. Empty without a diagram.
QStringList SaveCoordinatesInStringList(FileTypeIndex Kind, const QString& KmlFileName);
// The same written to Device in UTF-8, lines ended by CR LF; the KML named
// after the open document. False when the device refused a write.
bool SaveCoordinatesInTextStream(QIODevice& Device, FileTypeIndex Kind);
// The same as a file (KML named after FileName); EWriteError when the file
// cannot be written.
bool SaveCoordinatesInTextFile(const QString& FileName, FileTypeIndex Kind);
// The MultiPointZ shapefile set (.shp, .shx, .dbf): one object per physical
// intersection with measurements, longitude as stored. False without a
// diagram; EWriteError when a part cannot be written.
bool SaveCoordinatesInShapeFile(const QString& FileName);

// Whether the text is KML or GPX of a namespace the readers know: the first
// line and as many more as it takes to reach a '>' after the first line
// hold the XML declaration's beginning and a known namespace prefix.
bool IsCoordinateXmlText(const QStringList& Lines);
// KML placemarks (every vertex of a point, line or polygon) and GPX
// waypoints of Text into the central waypoint list, which is cleared first.
// An "ID:" or "#" number in the name or description becomes the ID number
// when the document has an intersection with it (or holds nothing yet). The
// number of waypoints; EXmlImportError when the text is damaged.
int ReadCoordinatesXml(const QString& Text);

// Fills the central waypoint list from coordinate text: KML or GPX
// directly, anything else through the "Import Geographic Positions" dialog.
// True when waypoints were read from XML or the dialog was confirmed.
bool ReadCoordinatesStringList(const QStringList& Lines, const QString& CoordFileName);
// The same from a shapefile through its import dialog; true when confirmed.
bool ReadCoordinatesShapeFile(const QString& FileName);
// The rows of a confirmed coordinate import dialog into the central list
// (cleared first): every row with a longitude and a latitude, relative to
// the table's reference; a node name shorter than 3 characters gives way to
// Identification.
void ReadCoordinatesTable(TTripLogImportTable& Table, const QString& Identification);

// The dialogs the text and shapefile readers open, installed by the shell.
class ICoordinateImportDialogs {
 public:
  virtual ~ICoordinateImportDialogs() = default;
  // Shows the coordinate text import dialog on Lines; when confirmed, reads
  // its rows with ReadCoordinatesTable and gives true. Null: says the import
  // is not available and gives false.
  virtual bool ImportCoordinatesText(const QStringList& Lines, const QString& FileName);
  // The same for a shapefile.
  virtual bool ImportCoordinatesShapeFile(const QString& FileName);
};
ICoordinateImportDialogs& CoordinateImportDialogs();
// nullptr puts the null object back.
void SetCoordinateImportDialogs(ICoordinateImportDialogs* dialogs);
bool CoordinateImportDialogsInstalled();

// Registers the coordinate writers with the format registry (Save As in
// the text, KML, GPX and shapefile kinds).
void InstallCoordinateFiles();
