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
                       TImportSkips* Skips, int* Rows) {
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
    ++kept;
  }
  Log.Points.resize(kept);
  Log.Header.ReferenceLongitude = Table.GetReferenceLongitudeRad();
  Log.Header.ReferenceLatitude = Table.GetReferenceLatitudeRad();
  Log.Header.ReferenceAltitude = Table.GetReferenceAltitudeM();
  const bool verified = Table.GetMuster();
  if (verified) Log.Header.TripLogSource = tableImportVerifiedSource(DefaultSource);
  Log.PointsChangedFrom(0);
  Log.Initialize(false);
  // A signed file vouches for its points: the first write signs them.
  Log.DigitalSignatureStatus = verified ? DSValid : DSNotSigned;
  CleanImportedTripLog(Log);
  return true;
}

void CleanImportedTripLog(TTripLog& Log) {
  if (Log.Points.size() < 2) return;
  size_t kept = 1;
  for (size_t i = 1; i < Log.Points.size(); ++i) {
    const TTripLogPoint& before = Log.Points[kept - 1];
    const TTripLogPoint& p = Log.Points[i];
    const double seconds =
        (std::fabs(double(p.RelativeTime)) - std::fabs(double(before.RelativeTime))) * kSecondsPerDay;
    const double north = double(p.RelativeLatitude - before.RelativeLatitude) * Log.RadiusOfCurvatureInMeridian;
    const double east = WrapLongitudeRadians(double(p.RelativeLongitude) - double(before.RelativeLongitude)) *
                        Log.RadiusOfCurvatureInPrimeVertical * double(Log.CosLatitude);
    const double metres = std::sqrt(north * north + east * east);
    // A millisecond of slack on the limit: the times are singles.
    if (seconds < 0 || (metres > kTableImportJumpMetres && seconds < kTableImportJumpSeconds - 1e-3)) continue;
    Log.Points[kept++] = p;
  }
  if (kept < Log.Points.size()) {
    Log.Points.resize(kept);
    Log.PointsChangedFrom(0);
    Log.NumPointsChanged();
  }
}

int ImportTripLogFromTable(TTripLogImportTable& Table, TTripLogSourceIndex Source, const QString& Name) {
  TTripLogCollection& trips = TripLogCollection();
  const int countBefore = trips.GetTripLogCount();
  auto log = std::make_unique<TTripLog>();
  log->Header.Name.set(Name);
  TImportSkips skips;
  int rows = 0;
  const bool read = ReadFromTextTable(*log, Table, Source, &skips, &rows);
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
  // From the end down, so that the pieces stay in time order.
  for (int k = added.PointCount() - 1; k >= 1; --k) {
    const double gap = (added.PointTime(k) - added.PointTime(k - 1)) * kSecondsPerDay;
    // A millisecond of slack: the times are singles, so an exact 120 s gap
    // may read a hair longer.
    if (gap > kImportSplitGapSeconds + 1e-3)
      trips.SplitOffNewTripLog(added, k, soPreConfirmedSplit | soSplitPointInTripLog2Only | soNoUndo);
  }
  const int addedCount = trips.GetTripLogCount() - countBefore;
  DocumentUndoList().Add(std::make_unique<TUndoImportTripLog>(countBefore));
  Doc().DocumentSaved = false;
  added.InvalidateAffectedWindows(nullptr, true);
  return addedCount;
}
