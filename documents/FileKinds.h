#pragma once
// Kinds of the files the program opens and saves: one table row per kind
// (kFileKinds), the kind decided from the name and the first bytes, and file
// names made from user text.
#include <array>
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

enum FileTypeIndex : uint8_t {
  DgmFile,
  TplFile,
  EnhMetafile,
  BmpFile,
  PNGFile,
  CoordFile,
  ShapeFile,
  KmlFile,
  GpxFile,
  CsvFile,
  TsvFile,
  NmeaFile,
  DgTFile,
  NewUTDFFile,
  AviMovieFile,
  ConfigFile,
  TripLogFile,
  UserReportColumnFile,
  OtherFile
};
inline constexpr int kFileTypeCount = OtherFile + 1;

// Default extension of diagram files (a name given without one gets ".Dgm").
inline const QString kDiagramExtension = QStringLiteral("Dgm");
// The name of a document that has none yet (any case).
inline const QString kNoNameDiagramFile = QStringLiteral("NoName.Dgm");

// First line of a diagram text file.
inline constexpr const char* kDiagramTextHeader = "Halvetor Diagram Text File ver.";

// How a read of a kind meets the document.
enum class FileReadTarget : uint8_t {
  // Diagrams and intersections, as the document or merged into it; the road
  // finishes the document afterwards (undo list, link repairs, plans of
  // merged diagrams).
  Document,
  // The same, but read as the document it starts from the default network
  // record and the preferred logos, and it brings its own UTDF data (text
  // forms that build a network).
  NewNetwork,
  // Settings of the open document (configuration, report columns, trip
  // logs): read into it, never replacing it; nothing is finished afterwards.
  OpenDocument,
};

// How the kind of a file about to be read is decided.
enum class FileKindSniff : uint8_t {
  None,              // never read: a file of the kind is "unrecognized" when opened
  Header,            // by its first bytes (RecogniseFileKind), whatever its name
  NameAfterContent,  // by its name, once no header claimed the file
  NameOnly,          // by its name alone; the content is not looked at
};

// Whether the first bytes of a file (head, at least 12 of them) or, reading
// on, the stream show a file of kind; sets version where the kind has one.
// False for every kind not decided by its header (Sniff other than Header).
bool RecogniseFileKind(FileTypeIndex kind, const QByteArray& head, QIODevice& stream, uint16_t& version);

// One entry of the Save dialog's file types: its 1-based place in the dialog
// and its text. A kind's entries come in its writer order (diagram files:
// the versions of kDiagramVersions).
struct SaveDialogEntry {
  int TypeIndex = 0;  // 0: no entry
  const char* DisplayName = nullptr;
};

// What the program knows of one kind of file. The open and save road, the
// file dialogs and the format registry read it from here. A new kind is an
// enumerator (before OtherFile), its row below in the enumerators' order, its
// case in RecogniseFileKind, and a format that reads or writes it registered
// in FileFormats().
struct FileKindRow {
  FileTypeIndex Kind;
  const char* Name;  // the kind's name in the start-up check of formats
  // Extensions (case ignored); the first names the kind in the Save dialog.
  std::array<const char*, 2> Extensions;
  const char* DisplayName;  // in messages: "Opening a %1 is not available ..."
  // The Open dialog's entry and its 1-based place there (0: not offered);
  // kinds of one entry share it.
  const char* OpenFilter;
  int OpenFilterPlace;
  std::array<SaveDialogEntry, 5> SaveEntries;
  FileKindSniff Sniff;
  // Backup check before a save: a smaller file is suspect, and so is one
  // whose first ZeroCheckBytes are all zero. A writer that knows its own
  // smallest sound file overrides MinimumSize.
  int64_t MinimumSize;
  int ZeroCheckBytes;
  FileReadTarget ReadTarget;
  // File Open (Save As) reads (writes) the kind through a registered format:
  // without one it is refused as "not available in this version". Diagram
  // files are read and written by version instead.
  bool Opened;
  bool Saved;
  // Shown after a successful read (%1: the file), with its help context.
  const char* ReadNotice;
  int ReadNoticeHelpContext;
};

// clang-format off
inline constexpr FileKindRow kFileKinds[kFileTypeCount] = {
    {DgmFile, "DgmFile", {"Dgm"}, "diagram file", "Diagram files (*.Dgm)", 1,
     {{{2, "Diagram Files (*.Dgm)"}, {5, "VORNA 6.0 Diagram Files (*.Dgm)"}, {6, "VORNA 5.0 Diagram Files (*.Dgm)"},
       {7, "VORNA 4.0 Diagram Files (*.Dgm)"}, {8, "VORNA 3.0 Diagram Files (*.Dgm)"}}},
     FileKindSniff::Header, 1, 16, FileReadTarget::Document, false, false, nullptr, 0},
    {TplFile, "TplFile", {"Tpl"}, "diagram template", nullptr, 0, {},
     FileKindSniff::Header, 1, 0, FileReadTarget::Document, false, false, nullptr, 0},
    {EnhMetafile, "EnhMetafile", {"EMF"}, "enhanced metafile picture", nullptr, 0, {{{3, "Picture Files (*.EMF)"}}},
     FileKindSniff::None, 255, 0, FileReadTarget::Document, false, true, nullptr, 0},
    {BmpFile, "BmpFile", {"Bmp"}, "bitmap picture", nullptr, 0, {{{1, "Bitmap Files (*.Bmp)"}}},
     FileKindSniff::None, 255, 0, FileReadTarget::Document, false, true, nullptr, 0},
    {PNGFile, "PNGFile", {"PNG"}, "PNG picture", nullptr, 0, {{{4, "Portable Network Graphics Files (*.PNG)"}}},
     FileKindSniff::None, 255, 0, FileReadTarget::Document, false, true, nullptr, 0},
    {CoordFile, "CoordFile", {"Txt"}, "coordinates text table",
     "Coordinates in Text Table files (*.csv; *.tsv; *.txt)", 5, {{{12, "Coordinates Text Tables (*.Txt)"}}},
     FileKindSniff::NameAfterContent, 1, 0, FileReadTarget::Document, true, true, nullptr, 0},
    {ShapeFile, "ShapeFile", {"Shp", "Shx"}, "shapefile", "Coordinates in Shape Files (*.shp; *.shx)", 8,
     {{{15, "Shape Files (*.shp; *.shx)"}}},
     FileKindSniff::NameAfterContent, 255, 0, FileReadTarget::Document, true, true, nullptr, 0},
    {KmlFile, "KmlFile", {"kml"}, "KML file", "Coordinates in KML Files (*.kml)", 7,
     {{{14, "Google KML Files (*.kml)"}}},
     FileKindSniff::NameAfterContent, 89, 0, FileReadTarget::Document, true, true, nullptr, 0},
    {GpxFile, "GpxFile", {"gpx"}, "GPX file", "Coordinates in GPX Files (*.gpx)", 6,
     {{{13, "GPS Exchange Format (*.gpx)"}}},
     FileKindSniff::NameAfterContent, 89, 0, FileReadTarget::Document, true, true, nullptr, 0},
    {CsvFile, "CsvFile", {"CSV"}, "CSV coordinates file", "Coordinates in Text Table files (*.csv; *.tsv; *.txt)", 5,
     {}, FileKindSniff::NameAfterContent, 1, 0, FileReadTarget::Document, true, false, nullptr, 0},
    {TsvFile, "TsvFile", {"TSV"}, "TSV coordinates file", "Coordinates in Text Table files (*.csv; *.tsv; *.txt)", 5,
     {}, FileKindSniff::NameAfterContent, 1, 0, FileReadTarget::Document, true, false, nullptr, 0},
    {NmeaFile, "NmeaFile", {"NMEA"}, "NMEA file", nullptr, 0, {},
     FileKindSniff::None, 1, 0, FileReadTarget::Document, false, false, nullptr, 0},
    {DgTFile, "DgTFile", {"DgT"}, "diagram text file", "Diagram text files (*.DgT)", 3,
     {{{9, "Diagram text files (*.DgT)"}, {10, "Diagram text files 7.0 (*.DgT)"}}},
     FileKindSniff::Header, 1, 32, FileReadTarget::NewNetwork, true, true, nullptr, 0},
    // "CSV" names a UTDF file where the caller says so (FileNameType).
    {NewUTDFFile, "NewUTDFFile", {"CSV"}, "UTDF 2006 file", "UTDF 2006 files (*.CSV)", 4,
     {{{11, "UTDF 2006 files (*.CSV)"}}},
     FileKindSniff::Header, 136, 0, FileReadTarget::NewNetwork, true, true, nullptr, 0},
    {AviMovieFile, "AviMovieFile", {"AVI"}, "AVI movie", nullptr, 0, {},
     FileKindSniff::None, 1, 0, FileReadTarget::Document, false, false, nullptr, 0},
    {ConfigFile, "ConfigFile", {"CorvCfg", "VornaCfg"}, "configuration file", nullptr, 0, {},
     FileKindSniff::NameOnly, 1, 0, FileReadTarget::OpenDocument, true, false, nullptr, 0},
    {TripLogFile, "TripLogFile", {"CorvTrip", "VornaTrip"}, "trip log", "Corvanta Trip Log (*.CorvTrip;*.VornaTrip)", 2,
     {}, FileKindSniff::NameOnly, 1, 0, FileReadTarget::OpenDocument, true, false, nullptr, 0},
    {UserReportColumnFile, "UserReportColumnFile", {"URC"}, "user-defined report columns",
     "User-defined TT&D Report Columns (*.URC)", 9, {},
     FileKindSniff::NameOnly, 1, 0, FileReadTarget::OpenDocument, true, false,
     "Merged user-defined T T and D report columns from file:\r\t\"%1\"", 195},
    {OtherFile, "OtherFile", {}, "file", nullptr, 0, {},
     FileKindSniff::None, 1, 0, FileReadTarget::Document, false, false, nullptr, 0},
};
// clang-format on

constexpr const FileKindRow& FileKind(FileTypeIndex kind) {
  return kFileKinds[kind < kFileTypeCount ? kind : OtherFile];
}
static_assert(
    [] {
      for (int k = 0; k < kFileTypeCount; ++k)
        if (kFileKinds[k].Kind != k) return false;
      return true;
    }(),
    "kFileKinds holds one row per kind, in the enumerators' order");

// A kind read as the document (else read into the open one).
constexpr bool ReplacesDocument(FileTypeIndex kind) {
  return FileKind(kind).ReadTarget != FileReadTarget::OpenDocument;
}

namespace filekinds_detail {
template <bool FileKindRow::*Flag>
constexpr int countKinds() {
  int n = 0;
  for (const FileKindRow& r : kFileKinds) n += r.*Flag;
  return n;
}
template <bool FileKindRow::*Flag>
constexpr auto kindsWith() {
  std::array<FileTypeIndex, countKinds<Flag>()> out{};
  int i = 0;
  for (const FileKindRow& r : kFileKinds)
    if (r.*Flag) out[i++] = r.Kind;
  return out;
}
}  // namespace filekinds_detail

// The kinds File Open reads (Save As writes) through a registered format.
inline constexpr auto kOpenedFileKinds = filekinds_detail::kindsWith<&FileKindRow::Opened>();
inline constexpr auto kSavedFileKinds = filekinds_detail::kindsWith<&FileKindRow::Saved>();
constexpr bool IsOpenedFileKind(FileTypeIndex kind) { return FileKind(kind).Opened; }
constexpr bool IsSavedFileKind(FileTypeIndex kind) { return FileKind(kind).Saved; }

// The kind by extension (case ignored); "CSV" is NewUTDFFile when CsvIsUtdf.
FileTypeIndex FileNameType(const QString& FileName, bool CsvIsUtdf);

// The kind from the first bytes of Stream, with the extension of FileName
// deciding between the coordinate kinds. VersionNum is set for diagram and
// template files. Reads a bounded part of the stream: a file whose first UTDF
// section line does not come within the first 64 KiB is not taken for UTDF.
// A combined UTDF file is recognised as its import reads it: any one of its
// section lines (a section may be missing), in the encoding of its byte-order
// mark (UTF-8, UTF-16), trailing commas ignored.
// A diagram header whose version digits are no number throws EConvertError.
// The stream position afterwards is unspecified.
void DetermineFileType(QIODevice& Stream, const QString& FileName, uint16_t& VersionNum, FileTypeIndex& FileType);

// More than half of the non-empty lines (leading blanks and surrounding
// quotes removed) start as a sentence does: "$", two capitals (the talker,
// or "P" and a maker's letter) and two more capitals or digits.
bool IsNmeaDataType(const QStringList& Lines);
// The same over the lines of a text file; false when it cannot be read.
bool IsNmeaFileType(const QString& FileName);

// Letters and digits of any script, the space and ! # $ % & ( ) + , - . ; = @ [ ] ^ _ { } ~ `.
bool IsValidFileNameChar(char32_t Ch);
// IsValidFileNameChar without "#".
bool IsValidKMLFileNameChar(char32_t Ch);
// Every character IsValidFileNameChar refuses becomes "_". A result made only
// of dots ("." or "..", a folder reference once joined to a path) has its dots
// replaced by "_" as well.
QString MakeLegalFileName(const QString& Text);
