/*
 * Takes back edits of the trip log collection: a constructor remembers the state an edit is about
 * to change, and Execute writes it back and tells the windows, plots or listeners. Trip logs are
 * found by their index in the collection rather than by pointer, so a step fits only while the
 * logs stand where the edit left them, which means undoing later edits first. Deleted trip logs
 * are owned by their step until Execute hands them back to the collection.
 */
#include "triplog/UndoTripLogOperations.h"

#include <algorithm>
#include <cstring>
#include "appbase/ChangeNotifier.h"

#include "model/DocumentContext.h"
#include "triplog/TripLogCollection.h"

// Must be built before the edit. Only the invalid points are listed: for 5 points with 1 and 3
// invalid it keeps {1, 3} and the count 5.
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
  // Everything is made valid first, so a point the edit disabled comes back although only the
  // formerly invalid ones were listed.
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
  // The reference is taken before the move, which leaves log_ null; a second run therefore stops
  // at the check above.
  TTripLog& log = *log_;
  TripLogCollection().InsertLog(index_, std::move(log_), true);
  log.InvalidateAffectedWindows(nullptr, true);
  log.InvalidateAffectedTripLogPlots();
  return true;
}

// Copies the whole point list before the split, so undoing does not have to stitch the two parts
// together.
TUndoSplitTripLog::TUndoSplitTripLog(const TTripLog& TripLog)
    : index_(TripLogCollection().GetTripLogIndex(&TripLog)),
      header_(TripLog.Header),
      points_(TripLog.Points),
      status_(TripLog.DigitalSignatureStatus) {}

bool TUndoSplitTripLog::Execute() {
  TTripLogCollection& c = TripLogCollection();
  TTripLog* log = c.GetTripLog(index_);
  // The split-off part is expected directly behind the trip log it came from.
  TTripLog* added = c.GetTripLog(index_ + 1);
  if (!log || !added) return false;
  c.DeleteTripLogSimply(added, true, false);
  log->Header = header_;
  log->Points = points_;
  log->PointsChangedFrom(0);
  log->DigitalSignatureStatus = status_;
  log->HighlightedPoints.clear();
  log->Initialize(false);
  // Set again so that the remembered status stands whatever Initialize does to it.
  log->DigitalSignatureStatus = status_;
  log->NumPointsChanged();
  log->NotifyStartTimeChanged();
  log->InvalidateAffectedWindows(nullptr, true);
  log->InvalidateAffectedTripLogPlots();
  return true;
}

bool TUndoAppendTripLogs::Execute() {
  TTripLogCollection& c = TripLogCollection();
  // Removes from the end, so the indexes of the remaining logs hold: with 3 before and 5 now, 4
  // goes, then 3. The lower bound of 0 ends the loop even for a negative count.
  while (c.GetTripLogCount() > std::max(countBefore_, 0))
    c.DeleteTripLogSimply(c.GetTripLog(c.GetTripLogCount() - 1), true, false);
  return true;
}

// Both trip logs must still be in the collection here, as their indexes are looked up; TakeSecond
// follows once the second is removed.
TUndoJoinTripLog::TUndoJoinTripLog(const TTripLog& First, const TTripLog& Second)
    : index_(TripLogCollection().GetTripLogIndex(&First)),
      oldPointCount_(First.PointCount()),
      oldStatus_(First.DigitalSignatureStatus),
      secondIndex_(TripLogCollection().GetTripLogIndex(&Second)) {}

void TUndoJoinTripLog::TakeSecond(std::unique_ptr<TTripLog> Second) {
  deleted_ = std::make_unique<TUndoDeleteTripLog>(secondIndex_, std::move(Second));
}

bool TUndoJoinTripLog::Execute() {
  // The second log has to return before index_ is used. If it stood at 0 and the first at 1, the
  // join left the first at 0, and this insertion moves it back to 1.
  if (!deleted_ || !deleted_->Execute()) return false;
  // The first trip log's index is the one it had before the join; the second
  // has just gone back in at its own.
  TTripLog* log = TripLogCollection().GetTripLog(index_);
  if (!log) return false;
  log->DigitalSignatureStatus = oldStatus_;
  // Cuts off the points the join appended: 100 joined with 40 gives 140, cut back to 100. The
  // check keeps resize from adding blank points to a shorter log.
  if (log->PointCount() > oldPointCount_) {
    log->Points.resize(size_t(oldPointCount_));
    log->PointsChangedFrom(log->Points.size());
  }
  log->HighlightedPoints.clear();
  log->InvalidateAffectedWindows(nullptr, true);
  log->InvalidateAffectedTripLogPlots();
  log->NumPointsChanged();
  return true;
}

TUndoFilterTripLog::TUndoFilterTripLog(const TTripLog& TripLog)
    : index_(TripLogCollection().GetTripLogIndex(&TripLog)), points_(TripLog.Points) {}

bool TUndoFilterTripLog::Execute() {
  TTripLog* log = TripLogCollection().GetTripLog(index_);
  if (!log || points_.empty()) return false;
  // Handed over rather than copied, so this step can restore the points only once.
  log->Points = std::move(points_);
  log->PointsChangedFrom(0);
  log->HighlightedPoints.clear();
  log->NumPointsChanged();
  log->InvalidateAffectedWindows(nullptr, true);
  log->InvalidateAffectedTripLogPlots();
  return true;
}

TUndoRenameTripLog::TUndoRenameTripLog(const TTripLog& TripLog)
    : index_(TripLogCollection().GetTripLogIndex(&TripLog)), oldName_(TripLog.Header.Name) {}

bool TUndoRenameTripLog::Execute() {
  TTripLog* log = TripLogCollection().GetTripLog(index_);
  if (!log) return false;
  log->Header.Name = oldName_;
  Doc().DocumentSaved = false;
  emit ChangeNotifier().TripLogChanged(log, TripLogChange::Row, nullptr);
  return true;
}

TUndoChangeTripLog::TUndoChangeTripLog(const TTripLog& TripLog)
    : index_(TripLogCollection().GetTripLogIndex(&TripLog)),
      oldHeader_(TripLog.Header),
      oldNotes_(TripLog.Notes),
      oldPlans_(TripLog.MyApplicableTimingPlans) {}

bool TUndoChangeTripLog::Execute() {
  TTripLog* log = TripLogCollection().GetTripLog(index_);
  if (!log) return false;
  // Compared before the header is overwritten, since the edited start time is gone afterwards.
  const bool startMoved = std::memcmp(&log->Header.StartTime, &oldHeader_.StartTime, sizeof(TDateTime)) != 0;
  log->Header = oldHeader_;
  log->Notes = oldNotes_;
  log->MyApplicableTimingPlans = oldPlans_;
  Doc().DocumentSaved = false;
  emit ChangeNotifier().TripLogChanged(log, TripLogChange::Row, nullptr);
  if (startMoved) log->NotifyStartTimeChanged();
  log->InvalidateAffectedWindows(nullptr, true);
  return true;
}

// Entry i belongs to the trip log at index i; points and notes are not kept.
TUndoChangeMultiTripLogs::TUndoChangeMultiTripLogs() {
  const TTripLogCollection& c = TripLogCollection();
  oldHeaders_.reserve(size_t(c.GetTripLogCount()));
  oldPlans_.reserve(size_t(c.GetTripLogCount()));
  for (int i = 0; i < c.GetTripLogCount(); ++i) {
    oldHeaders_.push_back(c.GetTripLog(i)->Header);
    oldPlans_.push_back(c.GetTripLog(i)->MyApplicableTimingPlans);
  }
}

bool TUndoChangeMultiTripLogs::Execute() {
  const TTripLogCollection& c = TripLogCollection();
  // With 5 headers saved and 4 logs left, logs 0 to 3 are restored and the result is still false.
  const int count = std::min(c.GetTripLogCount(), int(oldHeaders_.size()));
  for (int i = 0; i < count; ++i) {
    TTripLog* log = c.GetTripLog(i);
    log->Header = oldHeaders_[size_t(i)];
    log->MyApplicableTimingPlans = oldPlans_[size_t(i)];
    emit ChangeNotifier().TripLogChanged(log, TripLogChange::Row, nullptr);
    log->InvalidateAffectedWindows(nullptr, true);
  }
  if (count > 0) Doc().DocumentSaved = false;
  return c.GetTripLogCount() == int(oldHeaders_.size());
}

bool TUndoDeleteAllTripLogs::Execute() {
  if (logs_.empty()) return false;
  TTripLogCollection& c = TripLogCollection();
  // In front of any trip log recorded since, as they stood.
  for (size_t i = 0; i < logs_.size(); ++i) {
    TTripLog& log = *logs_[i];
    // Inserting at i keeps the old order: with A and B saved and C recorded since, the list
    // becomes A, C and then A, B, C.
    c.InsertLog(int(i), std::move(logs_[i]));
    log.InvalidateAffectedWindows(nullptr, true);
    log.InvalidateAffectedTripLogPlots();
  }
  // The entries are null after the moves; clearing them makes a second run return false instead of
  // dereferencing them.
  logs_.clear();
  return true;
}
