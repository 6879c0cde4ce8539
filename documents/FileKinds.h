#pragma once
// Kinds of the files the program opens and saves, decided from the name and
// the first bytes, and file names made from user text.
#include <cstdint>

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

// First line of a diagram text file.
inline constexpr const char* kDiagramTextHeader = "Halvetor Diagram Text File ver.";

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
// quotes removed) start with "$GP".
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
