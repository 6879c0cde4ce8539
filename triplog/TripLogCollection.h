#pragma once
// The one collection of the open document's trip logs. It owns them, turns
// receiver fixes into points of the newest trip log while logging (or while a
// track download or an NMEA replay runs), names new trip logs from the
// user's pattern, saves automatically while logging, deletes, splits and
// disables points with undo, and keeps the selection the views share.
#include <QByteArray>
#include <QString>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "gps/GPSReceiverEvents.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "triplog/TripLog.h"

class TGPSReceiver;
class TUndoOperation;
class TStream;
class IDocumentPart;

enum TSplitTripLogOption : uint8_t { soPreConfirmedSplit = 1, soSplitPointInTripLog2Only = 2, soNoUndo = 4 };
using TSplitTripLogOptions = uint8_t;  // set of TSplitTripLogOption

// What the collection needs of the main window above it. The null object
// answers as written beside each member.
class ITripLogCollectionHost {
 public:
  virtual ~ITripLogCollectionHost() = default;
  // The main window's save command (it asks for a name and reports its own
  // errors); whether it saved. Null: the document is not saved automatically.
  virtual bool SaveDiagram();
  // Whether there is a File New command to offer. Null: no (the question is
  // not asked).
  virtual bool OffersFileNew();
  // Runs the File New command. Null: nothing.
  virtual void FileNew();
  // Shows in the status that the per-trip file is not being saved, and
  // why; an empty text takes it away. Null: the message alone tells it.
  virtual void ShowTripLogSaveProblem(const QString& text);
  // The logging command's image steps to its next animation frame. Null: nothing.
  virtual void AnimateLoggingIcon();
};
ITripLogCollectionHost& TripLogCollectionHost();
// nullptr puts the null object back.
void SetTripLogCollectionHost(ITripLogCollectionHost* host);
bool TripLogCollectionHostInstalled();

// The per-trip file written while logging (the program installs the
// automatic saver, TTripLogAutoSaver). The null object writes nothing.
class ITripLogFileSaver {
 public:
  virtual ~ITripLogFileSaver() = default;
  virtual void SaveToTripLogFile(TTripLog& /*log*/) {}
};
ITripLogFileSaver& TripLogFileSaver();
// Not owned; nullptr puts the null object back.
void SetTripLogFileSaver(ITripLogFileSaver* saver);
bool TripLogFileSaverInstalled();

inline constexpr const char* kTripLogClipboardFormat = "Corvanta Trip Log";
inline constexpr const char* kPointRecordedWave = "GPSPointRecorded.Wav";
inline constexpr int kCreateNewFileHelpContext = 81;
inline constexpr int kTripLogPointHelpContext = 200;
inline constexpr int kInvalidTripLogFileHelpContext = 200;
inline constexpr const char* kTripLogFileExtension = "CorvTrip";
extern const char* const kInvalidTripLogFileMessage;
extern const char* const kCreateNewFileQuestion;
extern const char* const kConfirmDeletionFooter;
extern const char* const kTripLogNotSavedMessage;
extern const char* const kTripLogNotSavedStatus;

// The texts a new trip log gets from the name pattern.
struct TTripLogNames {
  QString Name;
  QString FileNamePart;
};
// Every "&[Date]", "&[Day]", "&[Time]" and "&[Index]" of Pattern replaced
// (any letter case) for the local moment Now and a 1-based Index; the file
// name part has the date and time appended when the pattern lacks them and
// is made a legal file name.
TTripLogNames MakeTripLogNames(const QString& Pattern, TDateTime Now, int Index);

// One receiver fix as the collection records it.
struct TTripLogFix {
  double Latitude = 0;   // radians, north positive
  double Longitude = 0;  // radians, east positive
  double Altitude = 0;   // metres
  double Speed = 0;      // metres per second over ground
  double Course = 0;     // radians clockwise from north
  TDateTime UTC = 0;
  bool Importing = false;  // the receiver replays recorded NMEA text
  QByteArray TrackLabel;   // the receiver's track label during a track download
};

// The program's trip-log recorder: the receiver's events reach it directly
// through IGPSTripRecorder. The point sound, the lull timer and the logging
// command are the GPS library's, called directly.
class TTripLogCollection : public IGPSTripRecorder {
 public:
  TTripLogCollection();
  ~TTripLogCollection();
  TTripLogCollection(const TTripLogCollection&) = delete;
  TTripLogCollection& operator=(const TTripLogCollection&) = delete;

  // ---- recording
  // The receiver's position event: records the fix while logging, while a
  // track download runs or while the receiver replays NMEA text, into the
  // newest trip log. A fix without position, speed or time is ignored.
  void UpdateGPSPosition(TGPSReceiver* Receiver) override;
  // The same for a fix already read from the receiver.
  void UpdateGPSPosition(const TTripLogFix& Fix);
  bool LoggingTrips() const override { return FLoggingTrips; }
  // Starts live logging (a new empty trip log) or stops it (the empty one
  // disappears, a recorded one is cleaned of redundant points).
  void SetLoggingTrips(bool Value) override;
  // Ends live logging and appends an empty trip log for a download, import
  // or paste to fill.
  void StartTripLogDownload() override;
  // Repaints the windows showing the newest trip log (a track download
  // starts another).
  void InvalidateLastTripLog() override;

  // ---- the list
  int GetTripLogCount() const { return int(ListOfLogs.size()); }
  // nullptr outside 0..count-1.
  TTripLog* GetTripLog(int Index) const;
  int GetTripLogIndex(const TTripLog* TripLog) const;
  // Takes ownership, then tells the lists (Shown: its row is scrolled into
  // view); Index is clamped to the list.
  void InsertLog(int Index, std::unique_ptr<TTripLog> TripLog, bool Shown = false);
  // Appends an empty trip log (owned) for a recording or download to fill
  // and returns it; the lists hear of it with its first fix.
  TTripLog& AppendNewLog();
  // Removes TripLog: logging stops first when it is being recorded; with
  // CreateUndo (and not DestroyTripLog) an undo step takes it over, else it
  // is returned to the caller (or freed with DestroyTripLog).
  std::unique_ptr<TTripLog> DeleteTripLogSimply(TTripLog* TripLog, bool DestroyTripLog, bool CreateUndo);
  // Stops logging, ends playback, empties the list.
  void Clear();
  // A diagram's path changed: crossings computed on it are dropped.
  void NotifyPathShapeChanged(const TDiagramRoute* Diagram);
  // A diagram goes away: every trip log forgets it.
  void RemoveDiagramFromTripLogs(const TDiagramRoute* Diagram);

  // ---- selection and acting on points
  void ClearSelections();
  int HighlightedPointCount() const;
  bool CanDeleteSelectedTripLogPoint() const;
  bool DeleteSelectedTripLogPoint();
  // The run along Diagram of the selected point (or the runs of the
  // highlighted points): its points disabled, or every point outside it.
  bool DeleteSelectedTripLogRun(const TDiagramRoute* Diagram);
  bool EnableOnlySelectedTripLogRun(const TDiagramRoute* Diagram);
  bool SplitSelectedTripLog();
  // Point mode (no Diagram): one question for all, then per trip log an
  // undo step and the toggle. Run mode (a Diagram and RunAction): the runs
  // of the highlighted points go to each trip log's ActOnRunPoints, which
  // asks with TextPattern. Whether anything was to be done.
  bool ActOnHighlightedTripLogPoints(const QString& Title, const QString& TextPattern, bool DoEnable,
                                     const TDiagramRoute* Diagram = nullptr, TActionOnRunPoints RunAction = nullptr);
  // Splits TripLog at SplitPoint into itself and a new trip log after it.
  bool SplitOffNewTripLog(TTripLog& TripLog, int SplitPoint, TSplitTripLogOptions Options);

  // ---- storage
  // ChunkForm: every trip log's chunk group in list order; else a 32-bit
  // count of the trip logs that store anything and their old records.
  void SaveInStream(TStream& Stream, bool ChunkForm);
  // Version 14: the category-2 groups at the position (the stream is left at
  // the first chunk of another category); valid trip logs are appended.
  // Versions 12 and 13: the count and the old records.
  // FileName names the file in messages (empty: a document's own trip logs).
  void ReadFromStream(TStream& Stream, int VersionNum, int TimPlan, const QString& FileName = QString());
  // Creates or overwrites FileName with the chunk groups of Logs, in order;
  // EWriteError when it cannot be written.
  void SaveToTripLogFile(const QString& FileName, const std::vector<TTripLog*>& Logs);
  // How an automatic per-trip save went (Error empty: saved). The first
  // failure while logging is told once; the status shows the failure until
  // a save succeeds or logging starts again.
  void TripLogAutoSaveFinished(const QString& TripLogName, const QString& FileName, const QString& Error);
  // The status text of the last failed automatic save; empty after a success.
  const QString& TripLogSaveProblem() const { return tripLogSaveProblem_; }
  // Appends the trip logs of a trip-log file. A file that does not begin
  // with a trip-log header is reported and nothing is read (false).
  bool ReadFromTripLogFile(const QString& FileName);

  // ---- playback state (driven by the playback)
  bool GetPlayingBackTrip() const { return FPlaybackTripLog != nullptr || EndingPlayback; }
  TTripLog* PlaybackTripLog() const { return FPlaybackTripLog; }
  void SetPlaybackTripLog(TTripLog* Log) { FPlaybackTripLog = Log; }
  // Starts playing Log from before its first point (refused while logging),
  // or ends the playback with nullptr.
  void SetPlaybackTripLogSimply(TTripLog* Log);
  // Moves the playback StepSize sub-steps (negative: back); the time moved
  // in seconds, 0 when nothing plays. Running past the last point ends it.
  float IncrementPlaybackTripLogPoint(int StepSize);
  // The sub-step length in milliseconds.
  int GetPlayBackInterval() const { return int(std::lround(FPlayBackInterval * kMSecsPerDay)); }
  // The position shown; false (all zero) when nothing plays.
  bool GetFullGPSPlaybackCoordinates(TFullGPSCoordinates& Coordinates) const;

  std::vector<std::unique_ptr<TTripLog>> ListOfLogs;
  int DirtyDgmReadingsCount = 0;
  int DirtyTripLogReadingsCount = 0;
  int PlayBackTripLogPointIndex = -1;
  int PlayBackSubStepCount = 0;
  int PlayBackSubStep = 0;
  TECRCoordinates PlayBackStartXYZ;
  TECRCoordinates PlayBackEndXYZ;
  TDateTime FPlayBackInterval = 0;
  bool EndingPlayback = false;
  int SelectedTripLogIndex = -1;
  int SelectedTripLogPointIndex = -1;
  int SelectedTripLogStopIndex = -1;
  bool PrettyCloseToSelectedTripLogPoint = false;
  bool VeryCloseToSelectedTripLogPoint = false;

 private:
  bool actOnSelectedRun(const TDiagramRoute* Diagram, bool DoEnable, TActionOnRunPoints Action,
                        const QString& Question);
  void askToCreateNewFile(bool& asking);
  void refreshLoggingState();
  void showTripLogSaveProblem(const QString& text);
  // The lists hear of a trip log only once the collection holds it, and
  // of its going while it is still whole.
  void adopt(int Index, std::unique_ptr<TTripLog> TripLog, bool Shown);
  void announce(TTripLog& TripLog, bool Shown);
  void tellRemoved(TTripLog& TripLog);

  bool FLoggingTrips = false;
  TTripLog* FPlaybackTripLog = nullptr;
  bool askingOnStart_ = false;
  bool askingOnDownload_ = false;
  bool diagramAutoSaveRefused_ = false;
  bool tripLogSaveFailureTold_ = false;
  QString tripLogSaveProblem_;
};

// The program's one collection.
TTripLogCollection& TripLogCollection();

// The trip logs as a part of the document (model/DocumentParts.h).
IDocumentPart& TripLogPart();
// Installs the collection behind the model's trip-log services and registers
// the trip logs as a part of the document.
void InstallTripLogCollection();
// Installs trip-log files on the open road, the trip logs as a part of the
// document (the trip-log group of the diagram file), the per-trip automatic
// save and the signature.
void InstallTripLogFiles();
