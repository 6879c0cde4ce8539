#include "triplog/TripLogTableImport.h"

#include <cmath>

#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogImportTable.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

constexpr double kTableImportJumpMetres = 1600;
constexpr double kTableImportJumpSeconds = 40;

TTripLogSourceIndex tableImportVerifiedSource(TTripLogSourceIndex Source) {
  switch (Source) {
    case TLUnverifiedShapeFileImport:
      return TLVerifiedShapeFileImport;
    case TLUnverifiedTableFileImport:
      return TLVerifiedTableFileImport;
    default:
      return Source;
  }
}

}  // namespace

bool ReadFromTextTable(TTripLog& Log, TTripLogImportTable& Table, TTripLogSourceIndex DefaultSource,
                       TImportSkips* Skips, int* Rows, std::vector<double>* Times,
                       std::vector<int>* Numbers) {
  const ShortString<63> name = Log.Header.Name;
  Log.InitializeImport();
  Log.Header.Name = name;
  Log.Header.TripLogSource = DefaultSource;
  Log.Points.clear();
  if (Table.LineCount() < 1) return false;
  QString title = Log.Header.Name.get();
  Table.GetTitle(title);
  Log.Header.Name.set(title);
  TDateTime start = 0;
  if (!Table.GetStartDateTime(start)) return false;
  Log.Header.StartTime = start;
  Log.SetSecondsFromCycleStartTime();

  // Each row's date-time and its number among the data rows, so that a row
  // whose time is out of order with the rest goes alone.
  std::vector<double> times;
  std::vector<int> numbers;
  int row = 0;
  Table.BeginDataLoop();
  while (Table.Next()) {
    ++row;
    TTripLogPoint p{};
    double elapsed = 0;
    if (Table.GetElapsedTimeDays(elapsed) && Table.GetLongitudeRad(p.RelativeLongitude) &&
        Table.GetLatitudeRad(p.RelativeLatitude)) {
      // Short way round from the first row: a drive across the 180th
      // meridian is not a full turn away.
      p.RelativeLongitude = float(WrapLongitudeRadians(p.RelativeLongitude));
      if (!Table.GetAltitudeMeters(p.RelativeAltitude)) p.RelativeAltitude = 0;
      if (!Table.GetSpeedMS(p.Speed)) p.Speed = 0;
      if (!Table.GetHeadingRad(p.Heading)) p.Heading = 0;
      Log.Points.push_back(p);
      times.push_back(std::isfinite(elapsed) ? start + elapsed : NAN);
      numbers.push_back(row);
    } else if (Table.IsAtStart()) {
      Table.ResetStartLine();
    }
  }
  if (Rows) *Rows = int(times.size());
  TImportSkips ownSkips;
  const std::vector<bool> keep = KeepImportedTimes(times, numbers, Log.Header.Name.get(), Skips ? *Skips : ownSkips);
  size_t kept = 0;
  for (size_t i = 0; i < Log.Points.size(); ++i) {
    if (!keep[i]) continue;
    // A first row before the table's start would read as a disabled point,
    // a start no document keeps would lose the trip log, and a start taken
    // from a row left out may lie far from the rest: timed from the row.
    if (kept == 0 && (i > 0 || times[i] < start || !TTripLog::IsDateTimeCredible(start))) {
      start = times[i];
      Log.Header.StartTime = start;
      Log.SetSecondsFromCycleStartTime();
    }
    Log.Points[kept] = Log.Points[i];
    Log.Points[kept].RelativeTime = float(times[i] - start);
    times[kept] = times[i];
    numbers[kept] = numbers[i];
    ++kept;
  }
  Log.Points.resize(kept);
  times.resize(kept);
  numbers.resize(kept);
  Log.Header.ReferenceLongitude = Table.GetReferenceLongitudeRad();
  Log.Header.ReferenceLatitude = Table.GetReferenceLatitudeRad();
  Log.Header.ReferenceAltitude = Table.GetReferenceAltitudeM();
  const bool verified = Table.GetMuster();
  if (verified) Log.Header.TripLogSource = tableImportVerifiedSource(DefaultSource);
  Log.PointsChangedFrom(0);
  Log.Initialize(false);
  // A signed file vouches for its points: the first write signs them.
  Log.DigitalSignatureStatus = verified ? DSValid : DSNotSigned;
  CleanImportedTripLog(Log, &times, &numbers);
  if (Times) *Times = std::move(times);
  if (Numbers) *Numbers = std::move(numbers);
  return true;
}

void CleanImportedTripLog(TTripLog& Log, std::vector<double>* Times, std::vector<int>* Numbers) {
  if (Log.Points.size() < 2) return;
  if (Times && Times->size() != Log.Points.size()) Times = nullptr;
  if (!Times || (Numbers && Numbers->size() != Log.Points.size())) Numbers = nullptr;
  size_t kept = 1;
  for (size_t i = 1; i < Log.Points.size(); ++i) {
    const TTripLogPoint& before = Log.Points[kept - 1];
    const TTripLogPoint& p = Log.Points[i];
    const double seconds =
        Times ? ((*Times)[i] - (*Times)[kept - 1]) * kSecondsPerDay
              : (std::fabs(double(p.RelativeTime)) - std::fabs(double(before.RelativeTime))) * kSecondsPerDay;
    const double north = double(p.RelativeLatitude - before.RelativeLatitude) * Log.RadiusOfCurvatureInMeridian;
    const double east = WrapLongitudeRadians(double(p.RelativeLongitude) - double(before.RelativeLongitude)) *
                        Log.RadiusOfCurvatureInPrimeVertical * double(Log.CosLatitude);
    const double metres = std::sqrt(north * north + east * east);
    // A millisecond of slack on the limit: the times are singles.
    if (seconds < 0 || (metres > kTableImportJumpMetres && seconds < kTableImportJumpSeconds - 1e-3)) continue;
    if (Times) (*Times)[kept] = (*Times)[i];
    if (Numbers) (*Numbers)[kept] = (*Numbers)[i];
    Log.Points[kept++] = p;
  }
  if (kept < Log.Points.size()) {
    Log.Points.resize(kept);
    if (Times) Times->resize(kept);
    if (Numbers) Numbers->resize(kept);
    Log.PointsChangedFrom(0);
    Log.NumPointsChanged();
  }
}

std::vector<size_t> TableImportPieces(const std::vector<double>& Times, TDateTime Start) {
  std::vector<size_t> starts;
  if (Times.empty()) return starts;
  std::vector<size_t> pauses{0};
  for (size_t k = 1; k < Times.size(); ++k)
    if ((Times[k] - Times[k - 1]) * kSecondsPerDay > kImportSplitGapSeconds + kImportSplitGapSlackSeconds)
      pauses.push_back(k);
  pauses.push_back(Times.size());
  for (size_t p = 0; p + 1 < pauses.size(); ++p) {
    // The first piece is timed from the table's start, which may lie before its first row.
    const bool fromStart = p == 0 && Start < Times[0];
    std::vector<double> stretch;
    if (fromStart) stretch.push_back(Start);
    stretch.insert(stretch.end(), Times.begin() + std::ptrdiff_t(pauses[p]),
                   Times.begin() + std::ptrdiff_t(pauses[p + 1]));
    starts.push_back(pauses[p]);
    // No pause lies within the stretch: each piece runs as long as its times hold.
    const std::vector<size_t> pieces =
        StoredTimePieces(stretch, kImportSplitGapSeconds + kImportSplitGapSlackSeconds);
    for (size_t i = 1; i < pieces.size(); ++i) {
      const size_t at = pauses[p] + pieces[i] - (fromStart ? 1 : 0);
      if (at > starts.back()) starts.push_back(at);
    }
  }
  return starts;
}

int ImportTripLogFromTable(TTripLogImportTable& Table, TTripLogSourceIndex Source, const QString& Name) {
  TTripLogCollection& trips = TripLogCollection();
  const int countBefore = trips.GetTripLogCount();
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(Name);
  TImportSkips skips;
  int rows = 0;
  std::vector<double> times;
  std::vector<int> numbers;
  const bool read = ReadFromTextTable(*log, Table, Source, &skips, &rows, &times, &numbers);
  const std::vector<size_t> starts = read ? TableImportPieces(times, log->Header.StartTime) : std::vector<size_t>{};
  // The pieces begun within a stretch without a pause are told of, as a
  // track import tells of them.
  for (size_t s = 1; s < starts.size(); ++s) {
    const size_t at = starts[s];
    if ((times[at] - times[at - 1]) * kSecondsPerDay > kImportSplitGapSeconds + kImportSplitGapSlackSeconds) continue;
    NoteStoredTimePieces({starts[s - 1], at}, times, numbers, log->Header.Name.get(), skips);
  }
  if (skips.Any()) {
    MessageRequest request;
    request.text = ImportSkipsWarning(rows, skips);
    request.type = mtWarning;
    request.buttons = btn(mbOK);
    messageSink().ask(request);
  }
  if (!read || log->Points.empty()) return 0;
  TTripLog& added = *log;
  trips.InsertLog(countBefore, std::move(log));
  // From the end down, so that the pieces stay in time order; each piece
  // then timed from its own first row's time as read.
  std::vector<TTripLog*> pieces(starts.size(), &added);
  for (size_t s = starts.size(); s-- > 1;) {
    trips.SplitOffNewTripLog(added, int(starts[s]), soPreConfirmedSplit | soSplitPointInTripLog2Only | soNoUndo);
    pieces[s] = trips.GetTripLog(trips.GetTripLogIndex(&added) + 1);
  }
  for (size_t s = 1; s < starts.size(); ++s) {
    TTripLog& piece = *pieces[s];
    const double first = times[starts[s]];
    for (int k = 0; k < piece.PointCount(); ++k)
      piece.Points[size_t(k)].RelativeTime = float(times[starts[s] + size_t(k)] - first);
    piece.Header.StartTime = first;
    piece.SetSecondsFromCycleStartTime();
    piece.Initialize(false);
  }
  const int addedCount = trips.GetTripLogCount() - countBefore;
  DocumentUndoList().Add(std::make_unique<TUndoImportTripLog>(countBefore));
  Doc().DocumentSaved = false;
  added.InvalidateAffectedWindows(nullptr, true);
  return addedCount;
}
