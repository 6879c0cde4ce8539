#pragma once
// The one road by which the main window's commands open and save files:
// opening decides a file's kind (by name, then by content) and hands it to
// the reader of that kind, diagram files by version; saving decides the kind
// from the chosen name and the Save dialog's file type, makes the numbered
// backup, takes the file lock and calls the writer of that kind. Errors are
// recorded in the global error store with the codes below.
//
// Every file this road writes is written to a temporary file in the target's
// folder and renamed over the target only after a complete write, and the
// numbered backup copies the old file rather than moving it, so a failed
// save leaves the old file whole at its path (shapefiles, being several
// files, are written by their own writer). A save that fails leaves its
// reason in the error store or has shown it (a refused backup), unless the
// user declined it.
//
// Which format reads or writes a kind is the registry's answer
// (documents/FileFormats.h): a kind of this road that no registered format
// serves cannot be read or written in this build, which is reported as an
// error, never as success. The steps around the formats (kind detection,
// backups, locks, recent files, errors, the document's finishing) are here.
#include <QByteArray>
#include <QPoint>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "documents/FileKinds.h"

class QIODevice;
class TDiagramRoute;
class TFileLoadingParser;
class TStream;
struct TNetworkStaticRecord;

// ---------------------------------------------------------------------------
// Error codes and texts

inline constexpr int kSaveErrorCode = 10001;
inline constexpr int kOpenErrorCode = 10002;
inline constexpr int kUnrecognizedFormatCode = 10003;
inline constexpr int kVersionNotSupportedCode = 10004;
inline constexpr int kFileNotFoundCode = 10010;
inline constexpr int kReadOnlyCode = 10020;
inline constexpr int kFileDispatchHelpContext = 77;

// ---------------------------------------------------------------------------
// Diagram file versions and the Save dialog's file types

// Writer index 0..4 -> version 14, 13, 12, 11, 10.
inline constexpr int kDiagramVersionCount = 5;
inline constexpr int kDiagramVersions[kDiagramVersionCount] = {14, 13, 12, 11, 10};

// One of the Save dialog's file types: its text, the kind it saves and the
// writer index within the kind (diagram files: of kDiagramVersions).
struct TSaveDialogFileType {
  const char* DisplayName = nullptr;
  FileTypeIndex Kind = OtherFile;
  int WriterIndex = 0;
};
// The Save dialog's file types, from the kinds' rows; the 1-based index into
// this table is the dialog's type index.
inline constexpr int kSaveDialogFileTypeCount = [] {
  int n = 0;
  for (const FileKindRow& r : kFileKinds)
    for (const SaveDialogEntry& e : r.SaveEntries) n += e.TypeIndex > 0;
  return n;
}();
inline constexpr auto kSaveDialogFileTypes = [] {
  std::array<TSaveDialogFileType, kSaveDialogFileTypeCount> out{};
  for (const FileKindRow& r : kFileKinds)
    for (int w = 0; w < int(r.SaveEntries.size()); ++w)
      if (const SaveDialogEntry& e = r.SaveEntries[w]; e.TypeIndex > 0)
        out[e.TypeIndex - 1] = {e.DisplayName, r.Kind, w};
  return out;
}();
inline constexpr int kDiagramFileType = kFileKinds[DgmFile].SaveEntries[0].TypeIndex;  // the Save dialog's initial type

// Writer index of a Save dialog type of diagram files (the older versions
// from 1), else 0.
int WriterIndexOfFileType(int typeIndex);

// The extension a file dialog's type names first: "PNG" of "Portable Network
// Graphics Files (*.PNG)", "shp" of "Shape Files (*.shp; *.shx)"; empty when
// its first pattern is no single extension ("*.*").
QString FilterExtension(const QString& Filter);
// A name chosen in the Save dialog, with the chosen type's extension added
// when the name has none the program knows: the type decides what is written.
QString WithSaveDialogTypeExtension(const QString& FileName, int TypeIndex);

// What the file dialogs of the main window show. The main window runs a
// dialog, stores the user's choice here and then calls the road; the road
// proposes names and folders here after an open or save under a new name.
struct TFileDialogState {
  QString FileName;
  QString InitialDir;
  int FilterIndex = 1;  // 1-based type index
};
struct TFileDialogStates {
  TFileDialogState Save{kNoNameDiagramFile, QString(), kDiagramFileType};
  TFileDialogState Open;
  TFileDialogState MergeTimingPlans;
};
TFileDialogStates& FileDialogs();

// After an open or save under a new name: the Save dialog proposes the
// file's name without extension in the file's folder, and the Open and Merge
// Timing Plans dialogs start in that folder with that name. Notified as
// DocumentChange::FileNameChanged.
void UpdateDialogFileNames(const QString& FileName);

// ---------------------------------------------------------------------------
// What the road needs of the main window and its views: one interface the
// shell installs at start-up. Until then the null object answers as stated.
class IFileDispatchServices {
 public:
  virtual ~IFileDispatchServices() = default;
  // Busy cursor and frozen redrawing of the main window, on (true) and off.
  // Null: nothing shown.
  virtual void SetBusy(bool busy);
  // Brings a diagram's window to the front (after a read that makes undo
  // operations). Null: nothing.
  virtual void BringDiagramToFront(TDiagramRoute& route);
  // A diagram window's own scale factor back to its default after a read.
  virtual void ResetWindowScaleFactor(TDiagramRoute& route);
  // Maximises the diagram's window when it is the only view the main window
  // lists. Null: nothing.
  virtual void MaximizeSoleView(TDiagramRoute& route);
  // The farthest place a diagram window's top-left may take inside the main
  // window and keep its frame and caption in reach: the client width less the
  // frame width, the client height less the frame and caption heights.
  // Null: no limit (INT_MAX both ways).
  virtual QPoint DiagramWindowOriginLimit();
  // The system's list of recently used documents. Null: nothing listed.
  virtual void AddToRecentDocuments(const QString& fileName);
  // The routine update check of the shell. Null: none.
  virtual void DoRoutineUpdateCheck();
  // True while a GPS receiver exists and is active: backup messages are then
  // shown without blocking. Null: no receiver.
  virtual bool GpsReceiverActive();
  // Before a version-14 write: the network view stores its position into the
  // network record; the GPS view, when open, stores its network GPS values.
  // Null: no views.
  virtual void StoreNetworkViewState(TNetworkStaticRecord& rec);
  virtual void StoreGpsViewState();
};
IFileDispatchServices& FileDispatchShell();
// nullptr puts the null object back.
void SetFileDispatchShell(IFileDispatchServices* services);
bool FileDispatchShellInstalled();

// ---------------------------------------------------------------------------
// Opening

// What OpenFile did.
struct FileOpenResult {
  // The file's kind replaces the document (else it was read into it).
  bool ReplacesDocument = true;
  // The file cannot be made into the document: the open one was left as it was.
  bool Kept = false;
  bool Read = false;
};

// The one way a file the user chose is opened: from the command line, File
// Open, a recent-file entry or as the first file dropped on the main window
// (the caller has asked whether the document may go). Its kind's row decides
// whether it replaces the document; a replacing file that its format says
// cannot become the document leaves the open one. Otherwise the document
// (and what shows it) is cleared, the old file's lock released, the file
// (a name without extension gets ".Dgm", made absolute) becomes the
// document's name and is read with its lock. A failed read leaves an empty
// unnamed document. Errors stay in the error store for the caller to show.
FileOpenResult OpenFile(const QString& FileName);

// Empties the document: the main window's clearing when there is one, else
// the model's own (plans, network record, diagrams, UTDF data), with the old
// file's lock released and the name reset when ResetFileName.
void ClearDocument(bool ResetFileName);

// Opens any file: as the document (AsDocument) or merged into it; UseLock
// takes the file lock. A name without extension gets ".Dgm". True when the
// file was read; every failure is in the error store.
bool ReadUnknownFile(const QString& FileName, bool AsDocument, bool UseLock);
// The kind ReadUnknownFile will read FileName as (a name without extension
// gets ".Dgm"): by the name, then by the content for every kind that is not
// merged by its name alone. OtherFile when the file cannot be read. Lets a
// caller decide, before it clears anything, whether the file can replace the
// document.
FileTypeIndex KindOfFileToRead(const QString& FileName);

// Reads a diagram file of the version given through the registered reader of
// that version. Errors of the readers propagate (as exceptions); a version above
// 14 reads nothing and gives false, as does a version whose reader is not
// available (with its message in the error store). ExclusiveRead has no
// effect on this platform beyond documenting the caller's intent.
bool ReadDiagramFile(const QString& FileName, int VersionNum, TFileLoadingParser& Parser, bool ExclusiveRead);

// Reads a version-14 stream (file, clipboard, undo snapshot) and finishes
// the document. An error of the stream reader propagates; an error while
// finishing is recorded (code 10002) and gives false.
bool ReadDiagramStream(TStream& Stream, int VersionNum, TFileLoadingParser& Parser);

// Merges another diagram file's timing plans as new plans. True when merged.
// A file whose plans would take the document past kMaxTimingPlans is refused
// before anything of it is read into the document.
bool ReadTimingPlanFile(const QString& FileName);

// ---------------------------------------------------------------------------
// Saving

// Saves the whole document (Route nullptr) or one diagram (Extract). With
// SaveUnderCurrentName DocumentFileName is used as it is, otherwise the name
// and type in FileDialogs().Save. True when the file was written.
// A folder that takes no new files is reported before any lock or backup is
// tried there. Every name a diagram is written to passes the lock check,
// also one chosen instead of a locked file. The document's own file, when
// changed on disk since this program last read or wrote it, is overwritten
// only when the user says so.
bool SaveDiagramInFile(TDiagramRoute* Route, bool SaveUnderCurrentName);

// Writes DocumentFileName in the version of the writer index. On success
// DocumentSaved := (Route is nullptr); on failure it is left as it was and
// the error is recorded (10001).
bool SaveDiagramInDiagramFile(TDiagramRoute* Route, int WriterIndex);

// The version-14 stream of the whole document (Route nullptr) or one diagram.
void SaveDiagramInStream(TDiagramRoute* Route, TStream& Stream);

// One diagram (Route, or the focus diagram when nullptr; false when there is
// none) as a picture file.
bool ExportEnhMetafileFile(TDiagramRoute* Route, const QString& FileName);
bool ExportBitmapFile(TDiagramRoute* Route, const QString& FileName, bool AsPNG);

// FileName with ".Dgm" appended when its name part has no extension.
QString WithDefaultDiagramExtension(const QString& FileName);
