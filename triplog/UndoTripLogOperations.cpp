#include "triplog/UndoTripLogOperations.h"

#include "appbase/ChangeNotifier.h"
#include "triplog/TripLogCollection.h"

TUndoDisableTripLogPoints::TUndoDisableTripLogPoints(const TTripLog& TripLog)
    : index_(TripLogCollection().GetTripLogIndex(&TripLog)), pointCount_(TripLog.PointCount()) {
  for (int i = 0; i < TripLog.PointCount(); ++i)
    if (!TripLog.IsPointValid(i)) disabled_.push_back(i);
}

bool TUndoDisableTripLogPoints::Execute() {
  TTripLog* log = TripLogCollection().GetTripLog(index_);
  // Points recorded since keep their state; fewer points than remembered
  // means the indexes no longer name the same points.
  if (!log || log->PointCount() < pointCount_) return false;
  for (int i = 0; i < pointCount_; ++i) log->SetIsPointValid(i, true);
  for (int i : disabled_) log->SetIsPointValid(i, false);
  log->HighlightedPoints.clear();
  log->NumPointsChanged();
  log->InvalidateAffectedWindows(nullptr, true);
  log->InvalidateAffectedTripLogPlots();
  return true;
}

TUndoDeleteTripLog::TUndoDeleteTripLog(int Index, std::unique_ptr<TTripLog> TripLog)
    : index_(Index), log_(std::move(TripLog)) {}

bool TUndoDeleteTripLog::Execute() {
  if (!log_) return false;
  TTripLog& log = *log_;
  TripLogCollection().InsertLog(index_, std::move(log_));
  emit ChangeNotifier().TripLogChanged(&log, TripLogChange::AddedShown, nullptr);
  log.InvalidateAffectedWindows(nullptr, true);
  log.InvalidateAffectedTripLogPlots();
  return true;
}

TUndoSplitTripLog::TUndoSplitTripLog(const TTripLog& TripLog)
    : index_(TripLogCollection().GetTripLogIndex(&TripLog)),
      header_(TripLog.Header),
      points_(TripLog.Points),
      status_(TripLog.DigitalSignatureStatus) {}

bool TUndoSplitTripLog::Execute() {
  TTripLogCollection& c = TripLogCollection();
  TTripLog* log = c.GetTripLog(index_);
  TTripLog* added = c.GetTripLog(index_ + 1);
  if (!log || !added) return false;
  c.DeleteTripLogSimply(added, true, false);
  log->Header = header_;
  log->Points = points_;
  log->PointsChangedFrom(0);
  log->DigitalSignatureStatus = status_;
  log->HighlightedPoints.clear();
  log->Initialize(false, true);
  log->DigitalSignatureStatus = status_;
  log->NumPointsChanged();
  log->NotifyStartTimeChanged();
  log->InvalidateAffectedWindows(nullptr, true);
  log->InvalidateAffectedTripLogPlots();
  return true;
}
