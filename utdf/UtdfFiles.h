#pragma once
// The two UTDF forms as files: a set of five separate table files (UTDF 2.1)
// and the combined file (UTDF 2006) with its [Network] section; the entry
// points through which File Open, Save As, the merge command and the UTDF
// dialog import and export them.
//
// An import that cannot be used (a damaged section, no timing plan common to
// all nodes, the splits-source choice cancelled) leaves the open document and
// the kept UTDF data as they were, and says why.
#include <QString>
#include <QStringList>

#include "documents/UtdfServices.h"
#include "utdf/UtdfDataLine.h"
#include "utdf/UtdfText.h"

class QIODevice;

void DetermineUnitsOfMeasure(const QStringList& Lines);
void WriteUnitsOfMeasure(QStringList& Lines);
void AdjustUTDFDataUnitsOfMeasure();

bool ImportUTDFFiles(const QString& FileName, const TUTDFFileConfiguration& FileNames);
bool ImportNewUTDFFile(const QString& FileName, bool Exclusive, bool Merge, TFileTableLoadedSet FileTablesPrecluded);
// True when diagrams were built or merged.
bool ImportNewUTDFStrings(QStringList Lines, bool Merge, TFileTableLoadedSet FileTablesPrecluded, uint8_t SplitsSource,
                          const QString& FileName = QString());
// Whether the combined file can be made into a document (found, sound, with
// a timing plan common to all nodes); says why not and changes nothing.
bool CheckNewUTDFFile(const QString& FileName);
// The five UTDF 2.1 tables; the first that cannot be written ends it, with
// its file and reason in Why when given, else shown. With Set, the tables in
// Set's folder go into it (the caller commits them with its own files).
bool ExportUTDFFiles(const QString& BaseName, TUTDFFileConfiguration& FileNames, QString* Why = nullptr,
                     AtomicFileSet* Set = nullptr);
bool SaveNewUTDFToStrings(QStringList& Lines);
// The combined file's lines appended to Lines. Quiet: nothing is shown or
// asked (the conversion's warnings, the questions about IDs), for a look at
// what a save would write.
bool SaveNewUTDFToLines(TUtdfLineBuffer& Lines, bool Quiet = false);
// What the combined file FileLines holds that SavedLines (the combined
// file written from a document) does not: sections, records and node-row
// columns holding a value that the written file lacks, and nodes of each
// type beyond those written; one line each, for the user. Empty when the
// written file keeps every kind of data the other holds.
QStringList UtdfDataLeftOut(const QStringList& FileLines, const QStringList& SavedLines);
// UtdfDataLeftOut of the combined file FileName against what File Save
// would write for the document in its place; empty when the file cannot be
// read or the document not written.
QStringList UtdfDataSaveLeavesOut(const QString& FileName);
bool ExportNewUTDFFile(const QString& FileName);
// The combined file's bytes (Windows-1252, CR LF) into Out; false, saying
// nothing, when Out refuses them (its owner reports why).
bool ExportNewUTDFFile(const QString& FileName, QIODevice& Out);

// Removes the commas that end a line (section lines written by spreadsheets).
QString WithoutTrailingCommas(const QString& Line);

// The [Network] "Cycle Length" record's name.
inline constexpr const char* kUtdfCycleLengthRecord = "Cycle Length";
inline constexpr int kUtdfNoCommonPlanCode = 15011;
inline constexpr int kUtdfNoLayoutCode = 15012;
inline constexpr int kUtdfTooManyPlansCode = 15013;
inline constexpr int kUtdfFileNotFoundCode = 10010;
inline constexpr int kUtdfNoArteryCode = 15013;
inline constexpr const char* kUtdfSingleSignalFormat =
    "No artery can be made from a single signal.\r\nThe UTDF data of\r\t\"%1\"\r\nhold at most one signalized "
    "intersection; an arterial diagram needs two, joined by a street.";
inline constexpr const char* kUtdfNoArteryFormat =
    "No artery can be made from the UTDF data of\r\t\"%1\".\r\nNo two of its signalized intersections are joined "
    "by a street.";
inline constexpr const char* kUtdfUntimedSignalsFormat =
    "No artery can be made from the UTDF data of\r\t\"%1\".\r\nThe file types %2 nodes as signals but gives %3 "
    "timing; an arterial diagram needs two timed signals, joined by a street. These have no timing (their "
    "[Timeplans] or [Phases] rows are missing, or the file ends before them):\r\n\t%4";
inline constexpr const char* kUtdfNoCommonPlanText =
    "Unable to import UTDF data.\r\nThere are no timing plans common to all intersections in this set of UTDF files.";
inline constexpr const char* kUtdfNoLayoutFormat =
    "No Layout file specified, or file doesn't exist:\n\t\"%1\"\nAt present, Corvanta requires a Layout file to "
    "interpret the data from the other UTDF files.";
inline constexpr const char* kUtdfVolumeRangeFormat =
    "The Volume Data file has no counts in the \"From - To\" range you selected.\r\nThe counts in the file are "
    "between %1 and %2.\r\nWould you like to use these volume counts anyway?";

// The file-set configuration kept under the program's key as "UTDFFileNames":
// defaults, then the stored value over them (at most 1302 bytes; a shorter
// value leaves the rest as defaults).
TUTDFFileConfiguration DefaultUTDFFileConfiguration();
TUTDFFileConfiguration ReadUTDFFileConfiguration();
void WriteUTDFFileConfiguration(const TUTDFFileConfiguration& FileNames);
inline constexpr const char* kUTDFFileNamesValue = "UTDFFileNames";

// The UTDF dialog's import (Merge false: the open document is replaced) or
// merge of the five files named in Names (absolute or current-folder names;
// an empty name reads nothing). The volume window is the state's. False,
// with the reason shown, when nothing was built.
bool ImportUtdfFileSet(const TUTDFFileConfiguration& Names, bool Merge);
// The UTDF dialog's export: each file written with the overwrite question.
bool ExportUtdfFileSet(const TUTDFFileConfiguration& Names, bool StiffenGrid);
