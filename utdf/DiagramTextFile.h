#pragma once
// The diagram text file (".DgT"): a short text companion of UTDF files that
// keeps what UTDF cannot hold (scale synchronisation, the saturation-flow
// base, the network view's background map with its placement, scale,
// transparency and background colour, the diagrams' display options) and the
// names of its UTDF files. Saving writes the UTDF files, then the text;
// opening reads the text, imports the UTDF files and applies the options.
#include <QByteArray>
#include <QString>

#include "documents/UtdfServices.h"

// What the text holds.
struct TDiagramTextOptions {
  int Version = 0;
  int SyncVScales = 0, SyncHScales = 0, SatFlowBase = 0;
  int MapColumns = 0;  // how many of the seven map columns of line 4 were read
  double MapX = 0, MapY = 0, MapUnitPerPixel = 0, Transparency = 0, Red = -1, Green = -1, Blue = -1;
  double UnitFactor = 1;  // k: 0.3048 when the map values are in metres
  QString MapFile;
  int DgmType = 0, AutoVScale = 0, AutoHScale = 0;
  int ShowFlowCycle[2] = {1, 1};
  int ShowClipBand[2] = {0, 0};
  TUTDFFileConfiguration Names;
};

inline constexpr const char* kDiagramTextUtdfSection = "UTDF File Names";
inline constexpr int kDiagramTextMinimumLength = 41;

// The text of the file, given the UTDF names written (the CSV path for
// version 800, the five slots for 700). Requires at least one diagram.
QByteArray DiagramTextBytes(const QString& fileName, bool useUtdfTables, const TUTDFFileConfiguration& names);
// Writes the UTDF files and then the text file. False, with the reason in
// error, when there is no diagram or a file cannot be written.
bool SaveDiagramInDiagramTextFile(const QString& fileName, bool useUtdfTables, QString* error = nullptr);

// Reads the text; a value that cannot be read raises ECorvantaError naming
// the line and the column. Names of UTDF files that do not exist but do in
// the text file's folder are taken from there.
TDiagramTextOptions ParseDiagramText(const QByteArray& bytes, const QString& fileName);
// The UTDF file the options import (the version-800 CSV, or the text file's
// own name with "CSV" when that one does not exist).
QString DiagramTextCsvFile(const TDiagramTextOptions& options, const QString& fileName);
// Applies the options to the imported document.
void ApplyDiagramTextOptions(const TDiagramTextOptions& options);
// The whole read: parse, import, apply. False (the reason recorded) when the
// UTDF import made nothing.
bool ReadDiagramTextFile(const QString& fileName);

// Registers the reader and writer with the file formats.
void InstallDiagramTextFiles();
