/*
 * Keeps the document's trip logs in one list and carries them through recording, selection,
 * deletion and splitting. Fixes go to the last log, which SetLoggingTrips or StartTripLogDownload
 * appends empty and the first fix fills in and announces. During recording, two counters decide
 * when a fix also triggers a save of the diagram or of the trip log, whose result returns through
 * TripLogAutoSaveFinished. The selection is held as plain indexes, so code that shortens the list
 * has to check or clear it. The model and the document reach the list through two small adapters
 * at the end, and the host and file saver come from slots filled elsewhere.
 */
#include "triplog/TripLogCollection.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/ServiceSlot.h"
#include "diagram/Scales.h"
#include "documents/FileKinds.h"
#include "documents/UndoList.h"
#include "gps/GPSParameters.h"
#include "gps/GPSReceiver.h"
#include "gps/GPSReceiverEvents.h"
#include "gps/GPSSession.h"
#include "gps/GPSSounds.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/PowerSaving.h"
#include "platform/Units.h"
#include "triplog/TripLogAutoSave.h"
#include "triplog/UndoTripLogOperations.h"

const char* const kCreateNewFileQuestion =
    "In order to save the trip log now recording, you'll need to create a new file.\n"
    "Would you like to create that now?";
const char* const kTripLogNotSavedMessage =
    "The trip log \"%1\" cannot be saved to its own file\n\t\"%2\"\n%3.\n\n"
    "The recording goes on, and the open document keeps the trip log: save the document to keep it.";
const char* const kTripLogNotSavedStatus = "Trip log \"%1\" not saved: %2";
const char* const kConfirmDeletionFooter =
    "Clicking \"Yes\" will affect this plot as well as all future Travel Time & Delay reports and other "
    "calculations from this Trip Log.";

// A host that overrides nothing declines: false from SaveDiagram ends the diagram saves for the
// current recording, and false from OffersFileNew keeps the new-file question from being asked.
bool ITripLogCollectionHost::SaveDiagram() { return false; }
bool ITripLogCollectionHost::OffersFileNew() { return false; }
void ITripLogCollectionHost::FileNew() {}
void ITripLogCollectionHost::ShowTripLogSaveProblem(const QString&) {}
void ITripLogCollectionHost::AnimateLoggingIcon() {}

namespace {

// Initialized at compile time, so the slots exist before the Register calls below run during
// dynamic initialization.
constinit TServiceSlot<ITripLogCollectionHost> collectionHost;
constinit TServiceSlot<ITripLogFileSaver> fileSaver;

// The constant exists only for its initializer, which registers the slot before main starts using
// it.
[[maybe_unused]] const bool kTripLogCollectionHostListed = collectionHost.Register(
    "ITripLogCollectionHost",
    {"SaveDiagram", "OffersFileNew", "FileNew", "ShowTripLogSaveProblem", "AnimateLoggingIcon"});

[[maybe_unused]] const bool kTripLogFileSaverListed = fileSaver.Register("ITripLogFileSaver", {"SaveToTripLogFile"});

// Replaces every occurrence of placeholder, in any letter case.
QString replaceNoCase(QString text, const QString& placeholder, const QString& value) {
  return text.replace(placeholder, value, Qt::CaseInsensitive);
}

// "%d" of a caller's pattern, first to last, by the given numbers.
QString formatCounts(QString pattern, std::initializer_list<int> values) {
  // Each search starts at the front again, which works because the inserted digits hold no "%d".
  // "Disable %d GPS readings from %d Trip Logs?" with 12 and 3 becomes "Disable 12 GPS readings
  // from 3 Trip Logs?". Surplus values are dropped and surplus placeholders stay.
  for (int v : values) {
    const qsizetype at = pattern.indexOf(QStringLiteral("%d"));
    if (at < 0) break;
    pattern.replace(at, 2, QString::number(v));
  }
  return pattern;
}

QString pointSpeedText(const TTripLogPoint& p) {
  const SpeedUnitIndex unit = ModelPreferences().Values().SpeedUnit;
  const double speed = double(p.Speed) * SpeedFactorOf(unit) / kMetresPerSecondPerMph;
  return QString::asprintf("%.1f ", speed) + SpeedUnitAbbreviation(unit);
}

// The model's view of the collection.
class TripLogCollectionAdaptor : public ITripLogCollectionServices {
 public:
  int GetTripLogCount() override { return TripLogCollection().GetTripLogCount(); }
  void NotifyPathShapeChanged(TDiagramRoute* Route) override { TripLogCollection().NotifyPathShapeChanged(Route); }
  void RemoveDiagramFromTripLogs(TDiagramRoute* Route) override {
    TripLogCollection().RemoveDiagramFromTripLogs(Route);
  }
};

}  // namespace

// Makes the display name by filling in the placeholders, and the file name from that result. A
// pattern "Run &[Index]" with index 3 gives the name "Run 3" and the file name "Run 3" followed by
// the date and the time, before characters are made legal.
TTripLogNames MakeTripLogNames(const QString& Pattern, TDateTime Now, int Index) {
  const QString date = FormatDateTime(QStringLiteral("ddddd"), Now);
  const QString time = FormatDateTime(QStringLiteral("tt"), Now);
  const QString day = FormatDateTime(QStringLiteral("ddd"), Now);
  QString name = Pattern;
  name = replaceNoCase(name, QStringLiteral("&[Date]"), date);
  name = replaceNoCase(name, QStringLiteral("&[Day]"), day);
  name = replaceNoCase(name, QStringLiteral("&[Time]"), time);
  name = replaceNoCase(name, QStringLiteral("&[Index]"), QString::number(Index));
  QString file = name;
  // The pattern is tested, not the finished name, since the placeholders are gone from the latter.
  // The added date and time keep logs apart whose pattern yields the same name each time.
  const QString lower = Pattern.toLower();
  if (!lower.contains(QStringLiteral("&[date]"))) file += QLatin1Char(' ') + date;
  if (!lower.contains(QStringLiteral("&[time]"))) file += QLatin1Char(' ') + time;
  return {name, MakeLegalFileName(file)};
}

TTripLogCollection& TripLogCollection() {
  // Never destroyed: trip logs tell the diagrams and windows when they go,
  // and those may already be gone while the program ends.
  static TTripLogCollection* collection = new TTripLogCollection;
  return *collection;
}

TTripLogCollection::TTripLogCollection() { ClearSelections(); }

TTripLogCollection::~TTripLogCollection() { Clear(); }

// ---------------------------------------------------------------------------
// Recording

void TTripLogCollection::UpdateGPSPosition(TGPSReceiver* Receiver) {
  if (!Receiver || ListOfLogs.empty()) return;
  TTripLogFix fix;
  fix.Importing = Receiver->IsImporting();
  // Tested before the receiver is read: outside logging, downloading and importing a fix has no
  // log to go to.
  if (!FLoggingTrips && !GpsGeodesy::GetDownloadingTracks() && !fix.Importing) return;
  // One missing reading drops the whole fix, so no point is stored with a partly filled position,
  // speed or time.
  if (!Receiver->GetCurrentPosition(fix.Latitude, fix.Longitude, fix.Altitude) ||
      !Receiver->GetCurrentSpeed(fix.Speed, fix.Course) || !Receiver->GetCurrentUTC(fix.UTC))
    return;
  if (GpsGeodesy::GetDownloadingTracks()) fix.TrackLabel = Receiver->GetTrackLogLabel();
  UpdateGPSPosition(fix);
}

void TTripLogCollection::UpdateGPSPosition(const TTripLogFix& Fix) {
  const bool downloading = GpsGeodesy::GetDownloadingTracks();
  // Repeats the tests of the receiver overload, so a fix handed in directly obeys the same rule,
  // and guards the back() below against an empty list.
  if (ListOfLogs.empty() || (!FLoggingTrips && !downloading && !Fix.Importing)) return;
  const double latitude = Fix.Latitude, longitude = Fix.Longitude, altitude = Fix.Altitude;
  const double speed = Fix.Speed, course = Fix.Course;
  const TDateTime utc = Fix.UTC;
  const bool importing = Fix.Importing;

  TTripLog& log = *ListOfLogs.back();
  // The first fix becomes the origin of the log. The points below are stored as differences from
  // these header values, so the header has to be filled before a point is computed.
  if (log.Points.empty()) {
    TTripLogHeader& h = log.Header;
    const QByteArray label = downloading ? Fix.TrackLabel : QByteArray();
    if (!label.isEmpty()) {
      h.Name.clear();
      // The name is stored with its length in byte 0 and the text after it. At most 63 bytes are
      // taken, so a label of 80 bytes loses its last 17.
      const int n = int(std::min<qsizetype>(label.size(), 63));
      h.Name.bytes[0] = uint8_t(n);
      std::memcpy(h.Name.bytes + 1, label.constData(), size_t(n));
    } else if (!importing) {
      // The log is already in the list, so the count includes it and the first log gets index 1.
      // An import without a label skips this and keeps the name it has.
      const TTripLogNames names = MakeTripLogNames(TripLogNamePattern(), Now(), GetTripLogCount());
      h.Name.set(names.Name);
      log.LoggingTripFileName = names.FileNamePart;
    }
    // Also the sign that a fix has arrived: SetLoggingTrips discards a recorded log whose
    // StartTime is still 0.
    h.StartTime = utc;
    h.RecordedStartCycleTime = Doc().currentTimingPlan().SynchedDateTime;
    h.ReferenceLongitude = longitude;
    h.ReferenceLatitude = latitude;
    h.ReferenceAltitude = altitude;
    log.SetVisibleInTimingPlanSimply(Doc().currentTimingPlanIndex(), true);
    if (!FLoggingTrips && downloading) h.TripLogSource = TLPrerecordedDownload;
    // Recorded and downloaded fixes are the program's own: verified until an
    // edit outside the program breaks their signature.
    log.DigitalSignatureStatus = FLoggingTrips || (downloading && !importing) ? DSValid : DSNotSigned;
    log.Initialize(false);
    // The log has been in the list since AppendNewLog, but the listeners hear of it only now that
    // it has a name and a start time.
    announce(log, true);
    DirtyDgmReadingsCount = 0;
    DirtyTripLogReadingsCount = 0;
  }

  const TTripLogHeader& h = log.Header;
  TTripLogPoint point;
  // Times are fractions of a day: a fix 90 seconds after the start is stored as 90 / 86400, about
  // 0.00104. Small differences like this fit a float, where a full date would lose the seconds.
  point.RelativeTime = float(utc - h.StartTime);
  // Kept small across the ±180° meridian: a single near 2π loses metres.
  point.RelativeLongitude = float(WrapLongitudeRadians(longitude - h.ReferenceLongitude));
  point.RelativeLatitude = float(latitude - h.ReferenceLatitude);
  point.RelativeAltitude = float(altitude - h.ReferenceAltitude);
  point.Speed = float(speed);
  point.Heading = float(course);
  log.AddPoint(point);

  // The rest is for live recording; downloaded and imported fixes make no sound and trigger no
  // saves.
  if (!FLoggingTrips || downloading) return;
  const TGPSConnectionRecord& settings = GPSConnection();
  if (settings.MakeSounds & MS_TripLogPoint) GPSSoundPlayer().Play(QString::fromLatin1(kPointRecordedWave));
  if (settings.TripLogRecordingOption & TR_AutoSaveDiagram) {
    // With a frequency of 10 the tenth fix saves and the count starts over; 0 or 1 saves at every
    // fix. The count also restarts after a refusal, though the host is then not asked again.
    if (++DirtyDgmReadingsCount >= settings.AutoSaveDgmFrequency) {
      DirtyDgmReadingsCount = 0;
      // A refused or failed save (no name given) is not asked again every
      // few fixes while driving: the next start of logging tries again.
      if (TripLogCollectionHostInstalled() && !diagramAutoSaveRefused_ && !TripLogCollectionHost().SaveDiagram())
        diagramAutoSaveRefused_ = true;
    }
  }
  // This option bit switches the save off, so a cleared bit means that trip logs are saved. The
  // point is already added, so the save includes the newest fix.
  if (!(settings.TripLogRecordingOption & TR_NoTripLogAutoSave)) {
    if (++DirtyTripLogReadingsCount >= settings.AutoSaveTripLogFrequency) {
      DirtyTripLogReadingsCount = 0;
      TripLogFileSaver().SaveToTripLogFile(log);
    }
  }
  TripLogCollectionHost().AnimateLoggingIcon();
}

// Called on the main thread for each finished write. A success clears a problem still shown; a
// failure renews the status text each time but raises the message once per recording.
void TTripLogCollection::TripLogAutoSaveFinished(const QString& TripLogName, const QString& FileName,
                                                 const QString& Error) {
  if (Error.isEmpty()) {
    if (!tripLogSaveProblem_.isEmpty()) showTripLogSaveProblem(QString());
    return;
  }
  showTripLogSaveProblem(QString::fromLatin1(kTripLogNotSavedStatus).arg(TripLogName, Error));
  // Once: the next saves fail alike while the driver cannot act on it.
  if (tripLogSaveFailureTold_) return;
  // Set before the message is shown, so a failure told while it is open only changes the status.
  // The next start of logging resets it.
  tripLogSaveFailureTold_ = true;
  MessageRequest request;
  request.text = QString::fromLatin1(kTripLogNotSavedMessage).arg(TripLogName, FileName, Error);
  request.type = mtWarning;
  request.helpContext = kTripLogPointHelpContext;
  messageSink().notify(request);
}

void TTripLogCollection::showTripLogSaveProblem(const QString& text) {
  // Remembered so that a later success or a new recording clears the host's display only if
  // something is shown there.
  tripLogSaveProblem_ = text;
  TripLogCollectionHost().ShowTripLogSaveProblem(text);
}

void TTripLogCollection::refreshLoggingState() { UpdateTripLogAction(); }

// Asks only when the host can make a file and there are no diagrams yet. The caller's flag stays
// set while the question is open, so a nested call with the same flag returns at once; starting
// and downloading each pass their own.
void TTripLogCollection::askToCreateNewFile(bool& asking) {
  ITripLogCollectionHost& host = TripLogCollectionHost();
  if (asking || !host.OffersFileNew() || !Diagrams().IsEmpty()) return;
  asking = true;
  MessageRequest request;
  request.text = QString::fromLatin1(kCreateNewFileQuestion);
  request.type = mtConfirmation;
  request.buttons = mbYesNo | btn(mbHelp);
  request.helpContext = kCreateNewFileHelpContext;
  const int answer = messageSink().ask(request);
  asking = false;
  if (answer == mrYes) host.FileNew();
}

// Starting appends an empty log for the coming fixes. Stopping finishes the last automatic save,
// then tidies the recorded log or removes it if no fix came. A call with the value already in
// force only zeroes the counters and refreshes the state.
void TTripLogCollection::SetLoggingTrips(bool Value) {
  TTripLog* ended = nullptr;
  const uint8_t option = GPSConnection().TripLogRecordingOption;
  if (Value && !FLoggingTrips) {
    if (option & TR_DisablePowerSaving) DisablePowerSaving();
    // Appended before FLoggingTrips turns true, so the last log is the new one by the time fixes
    // are accepted and none lands in an older log.
    AppendNewLog();
    diagramAutoSaveRefused_ = false;
    tripLogSaveFailureTold_ = false;
    if (!tripLogSaveProblem_.isEmpty()) showTripLogSaveProblem(QString());
  } else if (!Value && FLoggingTrips) {
    RestorePowerSaving();
    GPSReceiverEvents().TripLoggingLullTimer.stop();
    // The last automatic save is written (and its outcome told) before the
    // recorded trip log is cleaned below.
    TTripLogAutoSaver& saver = TTripLogAutoSaver::Instance();
    saver.Flush();
    // Has to follow Flush, because Forget does nothing while a request is queued or being written.
    saver.Forget();
    if (!ListOfLogs.empty()) {
      TTripLog& last = *ListOfLogs.back();
      if (last.Header.StartTime != 0) {
        last.RemoveRedundantPoints();
        last.CompactPoints();
        ended = &last;
      } else {
        // Taken out of the list but kept alive to the end of this block, so the listeners get a
        // valid object that the list no longer holds.
        std::unique_ptr<TTripLog> empty = std::move(ListOfLogs.back());
        ListOfLogs.pop_back();
        tellRemoved(*empty);
        if (SelectedTripLogIndex >= GetTripLogCount()) ClearSelections();
      }
    }
  }
  // Worked out before FLoggingTrips changes, since afterwards a real start looks the same as a
  // repeated one.
  const bool starting = Value && !FLoggingTrips;
  FLoggingTrips = Value;
  // No longer the trip being recorded: drawn as the others are, within the
  // displayed cycles, on the diagrams it is sorted onto now.
  if (ended) ended->InvalidateAffectedWindows(nullptr, true);
  DirtyDgmReadingsCount = 0;
  DirtyTripLogReadingsCount = 0;
  refreshLoggingState();
  // Last, because the question may lead to a new file, and by now the flag, the list and the
  // counters agree.
  if (starting) askToCreateNewFile(askingOnStart_);
}

// Recording is ended first, which settles or drops its log, so the empty log appended here is the
// last one and takes the downloaded fixes.
void TTripLogCollection::StartTripLogDownload() {
  SetLoggingTrips(false);
  AppendNewLog();
  refreshLoggingState();
  askToCreateNewFile(askingOnDownload_);
}

void TTripLogCollection::InvalidateLastTripLog() {
  // With an empty list the index is -1, GetTripLog returns null and nothing happens.
  if (TTripLog* last = GetTripLog(GetTripLogCount() - 1)) last->InvalidateAffectedWindows(nullptr, false);
}

// ---------------------------------------------------------------------------
// The list

TTripLog* TTripLogCollection::GetTripLog(int Index) const {
  // Any index out of range gives null, so callers can pass the selection index without testing it
  // for -1.
  return Index >= 0 && Index < GetTripLogCount() ? ListOfLogs[size_t(Index)].get() : nullptr;
}

// Compares addresses only and does not look into TripLog, so it can also tell whether a pointer is
// still in the list; -1 means it is not.
int TTripLogCollection::GetTripLogIndex(const TTripLog* TripLog) const {
  for (size_t i = 0; i < ListOfLogs.size(); ++i)
    if (ListOfLogs[i].get() == TripLog) return int(i);
  return -1;
}

void TTripLogCollection::InsertLog(int Index, std::unique_ptr<TTripLog> TripLog, bool Shown) {
  if (!TripLog) return;
  adopt(Index, std::move(TripLog), Shown);
  Doc().DocumentSaved = false;
}

void TTripLogCollection::adopt(int Index, std::unique_ptr<TTripLog> TripLog, bool Shown) {
  // An index outside the list is moved to its nearest end: with three logs, 9 appends and -1
  // inserts at the front.
  Index = std::clamp(Index, 0, GetTripLogCount());
  // Taken before the pointer is moved; the object itself stays where it is, so the reference holds
  // after the insertion.
  TTripLog& log = *TripLog;
  ListOfLogs.insert(ListOfLogs.begin() + Index, std::move(TripLog));
  announce(log, Shown);
}

void TTripLogCollection::announce(TTripLog& TripLog, bool Shown) {
  // The flag keeps a log from being announced twice, and a log outside the list is not announced
  // at all.
  if (TripLog.AnnouncedToLists || GetTripLogIndex(&TripLog) < 0) return;
  TripLog.AnnouncedToLists = true;
  emit ChangeNotifier().TripLogChanged(&TripLog, Shown ? TripLogChange::AddedShown : TripLogChange::Added, nullptr);
}

void TTripLogCollection::tellRemoved(TTripLog& TripLog) {
  // Lowered so that the log can be announced again if it is put back into the list.
  TripLog.AnnouncedToLists = false;
  emit ChangeNotifier().TripLogChanged(&TripLog, TripLogChange::Removed, nullptr);
}

// Neither announces the log nor marks the document as changed; the first fix does the announcing.
TTripLog& TTripLogCollection::AppendNewLog() {
  ListOfLogs.push_back(std::make_unique<TTripLog>());
  return *ListOfLogs.back();
}

// Takes the log out of the list and settles who owns it next. DestroyTripLog frees it and
// overrides CreateUndo, CreateUndo hands it to the undo list, and with neither the caller receives
// it. A null result therefore also covers the first two cases, besides a log that is not in the
// list.
std::unique_ptr<TTripLog> TTripLogCollection::DeleteTripLogSimply(TTripLog* TripLog, bool DestroyTripLog,
                                                                  bool CreateUndo) {
  int index = GetTripLogIndex(TripLog);
  if (index < 0) return nullptr;
  // The last log is the one being recorded, so recording ends before it is removed; otherwise
  // later fixes would go to the log before it.
  if (index == GetTripLogCount() - 1 && FLoggingTrips) {
    SetLoggingTrips(false);
    index = GetTripLogIndex(TripLog);  // a trip log without fixes went with the logging
    if (index < 0) return nullptr;
  }
  // No playback goes on with a trip log that is gone.
  if (FPlaybackTripLog == TripLog) {
    FPlaybackTripLog = nullptr;
    PlayBackTripLogPointIndex = -1;
  }
  // Moved out before the erase, which would otherwise destroy the log still needed for the notices
  // below and for the undo entry.
  std::unique_ptr<TTripLog> owned = std::move(ListOfLogs[size_t(index)]);
  ListOfLogs.erase(ListOfLogs.begin() + index);
  // Logs behind the removed one move up by one, so their indexes no longer fit. Deleting index 2
  // clears a selection at 2 or 5 and leaves one at 1.
  if (SelectedTripLogIndex >= index) ClearSelections();
  tellRemoved(*owned);
  owned->InvalidateAffectedWindows(nullptr, true);
  owned->InvalidateAffectedTripLogPlots();
  Doc().DocumentSaved = false;
  if (DestroyTripLog) return nullptr;
  if (CreateUndo) {
    DocumentUndoList().Add(std::make_unique<TUndoDeleteTripLog>(index, std::move(owned)));
    return nullptr;
  }
  return owned;
}

void TTripLogCollection::Clear() {
  // First, so that the running save is finished and no fix is accepted while the list is being
  // emptied.
  SetLoggingTrips(false);
  FPlaybackTripLog = nullptr;
  EndingPlayback = false;
  PlayBackTripLogPointIndex = -1;
  // One notice with a null log stands for all of them; the flags are then lowered here because
  // tellRemoved is not called for each.
  emit ChangeNotifier().TripLogChanged(nullptr, TripLogChange::Removed, nullptr);
  for (const auto& log : ListOfLogs) log->AnnouncedToLists = false;
  ClearSelections();
  // Freed one at a time, newest first: each lets go of its windows while the
  // rest of the list stands.
  while (!ListOfLogs.empty()) {
    // The log leaves the list before it is destroyed at the end of the pass, so code run by its
    // destructor does not find it there.
    std::unique_ptr<TTripLog> last = std::move(ListOfLogs.back());
    ListOfLogs.pop_back();
  }
}

void TTripLogCollection::NotifyPathShapeChanged(const TDiagramRoute* Diagram) {
  for (const auto& log : ListOfLogs) log->ForgetIntersectionsEnRoute(Diagram);
}

// Both stores go by the diagram's address. An entry left behind could be taken for that of a new
// diagram placed at the same address.
void TTripLogCollection::RemoveDiagramFromTripLogs(const TDiagramRoute* Diagram) {
  for (const auto& log : ListOfLogs) {
    log->DgmStartingIndex.erase(Diagram);
    log->ForgetIntersectionsEnRoute(Diagram);
  }
}

// ---------------------------------------------------------------------------
// Selection and acting on points

void TTripLogCollection::ClearSelections() {
  SelectedTripLogIndex = -1;
  SelectedTripLogPointIndex = -1;
  SelectedTripLogStopIndex = -1;
  PrettyCloseToSelectedTripLogPoint = false;
  VeryCloseToSelectedTripLogPoint = false;
}

// Highlights in logs hidden in the current timing plan do not count, which matches the logs that
// ActOnHighlightedTripLogPoints takes.
int TTripLogCollection::HighlightedPointCount() const {
  const int plan = Doc().currentTimingPlanIndex();
  int n = 0;
  for (const auto& log : ListOfLogs)
    if (log->IsVisibleInTimingPlan(plan)) n += int(log->HighlightedPoints.size());
  return n;
}

bool TTripLogCollection::CanDeleteSelectedTripLogPoint() const {
  const TTripLog* log = GetTripLog(SelectedTripLogIndex);
  // The indexes are checked against the present list and points, as either may have become shorter
  // since the selection was made. A selected point also counts only while the very-close flag is
  // set.
  const bool pointSelected = log && SelectedTripLogPointIndex >= 0 && SelectedTripLogPointIndex < log->PointCount() &&
                             VeryCloseToSelectedTripLogPoint;
  return pointSelected || HighlightedPointCount() > 0;
}

bool TTripLogCollection::DeleteSelectedTripLogPoint() {
  TTripLog* log = GetTripLog(SelectedTripLogIndex);
  const bool pointSelected = log && SelectedTripLogPointIndex >= 0 && SelectedTripLogPointIndex < log->PointCount() &&
                             VeryCloseToSelectedTripLogPoint;
  // Highlighted points take precedence: with one point selected and five highlighted, the question
  // is about the five and the selected point is left alone. They are disabled, not taken out of
  // the log.
  if (!pointSelected || HighlightedPointCount() > 0)
    return ActOnHighlightedTripLogPoints(QStringLiteral("Delete highlighted points?"),
                                         QStringLiteral("Disable %d GPS readings from %d Trip Logs?"), false);
  return log->DisablePoint(SelectedTripLogPointIndex);
}

namespace {

constexpr const char* kDisableRunQuestion = "Disable all GPS readings in this Run from the Trip Log \"%s\"?";
constexpr const char* kEnableOnlyRunQuestion =
    "Enable only GPS readings in this Run from the Trip Log \"%s\", disabling all the rest?";

}  // namespace

// Shared by the two run commands. A run is found for a point on a given diagram, so without a
// diagram nothing is done. As with single points, highlighted points come before the selected one.
bool TTripLogCollection::actOnSelectedRun(const TDiagramRoute* Diagram, bool DoEnable, TActionOnRunPoints Action,
                                          const QString& Question) {
  if (!Diagram) return false;
  TTripLog* log = GetTripLog(SelectedTripLogIndex);
  const bool pointSelected = log && SelectedTripLogPointIndex >= 0 && SelectedTripLogPointIndex < log->PointCount() &&
                             VeryCloseToSelectedTripLogPoint;
  if (!pointSelected || HighlightedPointCount() > 0)
    return ActOnHighlightedTripLogPoints(QString(), Question, DoEnable, Diagram, Action);
  // The run goes over as a list of one pair of end points, the same form in which the highlighted
  // points pass several.
  return log->ActOnRunPoints({log->GetEndPointsOfRunWithPoint(Diagram, SelectedTripLogPointIndex)}, Action, Question);
}

bool TTripLogCollection::DeleteSelectedTripLogRun(const TDiagramRoute* Diagram) {
  return actOnSelectedRun(Diagram, false, &DisablePointsOfRuns, QString::fromLatin1(kDisableRunQuestion));
}

bool TTripLogCollection::EnableOnlySelectedTripLogRun(const TDiagramRoute* Diagram) {
  // Enabling only this run is done by the action that disables the points outside it.
  return actOnSelectedRun(Diagram, true, &DisablePointsOutsideRuns, QString::fromLatin1(kEnableOnlyRunQuestion));
}

bool TTripLogCollection::SplitSelectedTripLog() {
  TTripLog* log = GetTripLog(SelectedTripLogIndex);
  if (!log || !VeryCloseToSelectedTripLogPoint) return false;
  // The range of the point is checked in SplitOffNewTripLog. Options of 0 mean that it asks first,
  // records an undo entry and keeps the split point in both parts.
  return SplitOffNewTripLog(*log, SelectedTripLogPointIndex, 0);
}

// Works in two ways. Without a diagram the highlighted points themselves are changed after one
// question for all logs. With a diagram each point stands for the run it lies in, and every log
// concerned gets its runs through ActOnRunPoints.
bool TTripLogCollection::ActOnHighlightedTripLogPoints(const QString& Title, const QString& TextPattern, bool DoEnable,
                                                       const TDiagramRoute* Diagram, TActionOnRunPoints RunAction) {
  const int plan = Doc().currentTimingPlanIndex();
  std::vector<TTripLog*> taking;
  std::vector<TTripLogRuns> runsOf;
  int n = 0;
  for (const auto& log : ListOfLogs)
    if (log->IsVisibleInTimingPlan(plan) && !log->HighlightedPoints.empty()) {
      taking.push_back(log.get());
      if (!Diagram) {
        n += int(log->HighlightedPoints.size());
        continue;
      }
      TTripLogRuns runs;
      for (int32_t h : log->HighlightedPoints) {
        const TPoint run = log->GetEndPointsOfRunWithPoint(Diagram, h);
        // Several highlighted points in one run give the same pair, which is taken once. A pair
        // whose first end is not below its second holds no run.
        if (run.X >= run.Y || std::find(runs.begin(), runs.end(), run) != runs.end()) continue;
        runs.push_back(run);
        // The end points themselves are not counted: a run from 10 to 15 adds 4, for points 11 to
        // 14.
        n += run.Y - run.X - 1;
      }
      // Added even when empty, so that entry k here belongs to log k in taking.
      runsOf.push_back(std::move(runs));
    }
  // Nothing to change means no question.
  if (n == 0) return false;
  if (Diagram) {
    // Each trip log asks its own question.
    for (size_t k = 0; k < taking.size(); ++k)
      if (!runsOf[k].empty()) taking[k]->ActOnRunPoints(runsOf[k], RunAction, TextPattern);
    return true;
  }
  MessageRequest request;
  request.title = QStringLiteral("Confirm Deletion");
  request.text = Title + QStringLiteral("\n\n") + formatCounts(TextPattern, {n, int(taking.size())});
  request.detail = QString::fromLatin1(kConfirmDeletionFooter);
  request.type = mtWarning;
  request.buttons = mbYesNo;
  request.helpContext = kTripLogPointHelpContext;
  if (messageSink().ask(request) != mrYes) return false;

  for (TTripLog* log : taking) {
    // Made from the log before any point is changed, with one undo entry for each log.
    DocumentUndoList().Add(std::make_unique<TUndoDisableTripLogPoints>(*log));
    // Enabling means only these: all points are switched off first and the highlighted ones back
    // on. Of ten points with 3 and 4 highlighted, just those two end up enabled.
    if (DoEnable)
      for (int i = 0; i < log->PointCount(); ++i) log->SetIsPointValid(i, false);
    for (int32_t h : log->HighlightedPoints)
      if (log->IsPointValid(h) != DoEnable) log->SetIsPointValid(h, DoEnable);
    log->HighlightedPoints.clear();
    // The point count and the stops list are marked as outdated before the windows and plots are
    // asked to redraw, so the redraw does not use old values.
    log->NumPointsChanged();
    log->IsStopsListDirty = true;
    log->InvalidateAffectedWindows(nullptr, true);
    log->InvalidateAffectedTripLogPlots();
  }
  return true;
}

// Splits one log in two, the second placed right behind the first. Ten points split at index 4
// leave points 0 to 4 in the first and 4 to 9 in the second, with the split point in both;
// soSplitPointInTripLog2Only leaves the first with 0 to 3.
bool TTripLogCollection::SplitOffNewTripLog(TTripLog& TripLog, int SplitPoint, TSplitTripLogOptions Options) {
  const int index = GetTripLogIndex(&TripLog);
  const bool pointIn2Only = Options & soSplitPointInTripLog2Only;
  // Each part keeps at least one point.
  if (index < 0 || SplitPoint < 0 || SplitPoint >= TripLog.PointCount() || (pointIn2Only && SplitPoint == 0))
    return false;
  if (!(Options & soPreConfirmedSplit)) {
    // The stored time also carries the enabled state, so the question uses its absolute value,
    // turned from days into seconds. The point number shown counts from 1.
    const TTripLogPoint& p = TripLog.Points[size_t(SplitPoint)];
    MessageRequest request;
    request.text = QStringLiteral("Split the Trip Log \"%1\" at this GPS reading?\n\t").arg(TripLog.GetDisplayName()) +
                   QString::asprintf("Point #%d, at %.0f seconds, ", SplitPoint + 1,
                                     std::fabs(double(p.RelativeTime)) * kSecondsPerDay) +
                   pointSpeedText(p) +
                   QStringLiteral(
                       "\nClicking \"Yes\" makes two separate Trip Logs on this plot as well as all future Travel "
                       "Time & Delay reports and other calculations from this Trip Log.");
    request.type = mtConfirmation;
    request.buttons = mbYesNo | btn(mbHelp);
    request.helpContext = kTripLogPointHelpContext;
    if (messageSink().ask(request) != mrYes) return false;
  }
  // Recorded while the log is still whole, since the steps below cut its points.
  if (!(Options & soNoUndo)) DocumentUndoList().Add(std::make_unique<TUndoSplitTripLog>(TripLog));

  auto added = std::make_unique<TTripLog>();
  TTripLog& second = *added;
  // The whole header is copied, reference position included, so the position offsets of the moved
  // points stay right and only the times need rebasing.
  second.Header = TripLog.Header;
  second.Notes = TripLog.Notes;
  second.MyApplicableTimingPlans = TripLog.MyApplicableTimingPlans;
  second.Points.assign(TripLog.Points.begin() + SplitPoint, TripLog.Points.end());
  TripLog.Points.resize(size_t(pointIn2Only ? SplitPoint : SplitPoint + 1));
  TripLog.PointsChangedFrom(TripLog.Points.size());
  TripLog.CompactPoints();
  // Highlights are indexes into the points and could now lie beyond the shortened end.
  TripLog.HighlightedPoints.clear();
  second.Initialize(false);
  InsertLog(index + 1, std::move(added), true);

  second.DigitalSignatureStatus = TripLog.DigitalSignatureStatus;
  // Times rebased on the new first point, each keeping its enabled state.
  const double t0 = std::fabs(double(second.Points.front().RelativeTime));
  for (size_t i = 0; i < second.Points.size(); ++i) {
    TTripLogPoint& q = second.Points[i];
    // Read before the time is overwritten, because both are held in the same float. If the new log
    // begins at 0.002, a point at 0.003 becomes 0.001, and a disabled one becomes
    // FlipPointTime(0.001).
    const bool enabled = IsTimeEnabled(q.RelativeTime);
    const float t = i == 0 ? 0.0f : float(std::fabs(double(q.RelativeTime)) - t0);
    q.RelativeTime = enabled ? t : FlipPointTime(t);
  }
  // The start moves forward by what each point's time lost, so start plus relative time still
  // gives the same moment. The cycle offset is set after this, from the new start.
  second.Header.StartTime += t0;
  second.SetSecondsFromCycleStartTime();

  TripLog.NumPointsChanged();
  second.NumPointsChanged();
  second.NotifyStartTimeChanged();
  TripLog.InvalidateAffectedWindows(nullptr, true);
  second.InvalidateAffectedWindows(nullptr, true);
  // Sent last, when both logs have their final points, times and counts.
  emit ChangeNotifier().TripLogChanged(&TripLog, TripLogChange::Split, nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Installation

namespace {

// The trip logs as a part of the document: a group of their own in the
// diagram file, read by a timing-plan merge too (their plans are shifted
// after it).
class TripLogDocumentPart : public IDocumentPart {
 public:
  DocumentPartPlace Place() const override { return DocumentPartPlace::OwnGroup; }
  // The category alone decides; the second value of the chunk is not looked at.
  bool ReadsChunk(uint8_t category, uint8_t) const override { return category == kStreamCategoryTripLogs; }
  bool ReadWhenMergingTimingPlans() const override { return true; }
  void Clear() override { TripLogCollection().Clear(); }
  std::vector<TApplicableTimingPlans*> PlanSets(TDiagramRoute* route) override {
    std::vector<TApplicableTimingPlans*> sets;
    // Trip logs belong to the document as a whole, not to a route. A call for a route gets no plan
    // sets here, and the save methods below write nothing for one.
    if (!route)
      for (const auto& log : TripLogCollection().ListOfLogs) sets.push_back(&log->MyApplicableTimingPlans);
    return sets;
  }
  void SaveInStream(TStream& stream, TDiagramRoute* route) override {
    if (!route) TripLogCollection().SaveInStream(stream, true);
  }
  void ReadFromStream(TStream& stream, int version, int timPlan, TDiagramRoute*) override {
    TripLogCollection().ReadFromStream(stream, version, timPlan);
  }
  void SaveInOldStream(TStream& stream, TDiagramRoute* route) override {
    // The old form uses the same writer with the flag false; reading takes one path for both and
    // tells them apart by what the stream and version give it.
    if (!route) TripLogCollection().SaveInStream(stream, false);
  }
  void ReadFromOldStream(TStream& stream, int version, int timPlan, TDiagramRoute*) override {
    TripLogCollection().ReadFromStream(stream, version, timPlan);
  }
};

}  // namespace

IDocumentPart& TripLogPart() {
  static TripLogDocumentPart part;
  return part;
}

void InstallTripLogCollection() {
  // Static, because its address is handed to the model and has to stay valid after this function
  // returns.
  static TripLogCollectionAdaptor adaptor;
  SetTripLogCollectionServices(&adaptor);
  DocumentParts().Register(TripLogPart());
}

ITripLogCollectionHost& TripLogCollectionHost() { return collectionHost.Get(); }
void SetTripLogCollectionHost(ITripLogCollectionHost* host) { collectionHost.Set(host); }
// UpdateGPSPosition tests this before a diagram save, so a host that has not been set is not
// mistaken for one that refused.
bool TripLogCollectionHostInstalled() { return collectionHost.Installed(); }

ITripLogFileSaver& TripLogFileSaver() { return fileSaver.Get(); }
void SetTripLogFileSaver(ITripLogFileSaver* saver) { fileSaver.Set(saver); }
bool TripLogFileSaverInstalled() { return fileSaver.Installed(); }
