/*
 * Carries out the list's edits on whole trip logs and makes each one undoable. Header edits build
 * their undo step while the old values are still in place, then change the logs, mark the document
 * unsaved and announce the change. Joining and deleting also move logs out of the collection, and
 * the undo step becomes their owner. JoinTripLogsAsking settles the order and checks the gap
 * before calling JoinTripLogs, which does no checking of its own.
 */
#include "triplog/TripLogListEdits.h"

#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

void push(std::unique_ptr<TUndoOperation> op) { DocumentUndoList().Add(std::move(op)); }

void headerChanged(TTripLog& log) {
  emit ChangeNotifier().TripLogChanged(&log, TripLogChange::Row, nullptr);
  log.InvalidateAffectedWindows(nullptr, true);
}

// |t| of the last point, days; 0 without points.
double lastTime(const TTripLog& log) { return log.Points.empty() ? 0.0 : log.PointTime(log.PointCount() - 1); }

int ask(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  MessageRequest request;
  request.text = text;
  request.type = type;
  request.buttons = buttons;
  request.helpContext = kTripLogListHelpContext;
  return messageSink().ask(request);
}

}  // namespace

bool RenameTripLog(TTripLog& Log, const QString& Name) {
  if (Name == Log.Header.Name.get()) return false;
  // Has to come before the new name is set, while Log still holds the old one.
  push(std::make_unique<TUndoRenameTripLog>(Log));
  Log.Header.Name.set(Name);
  Doc().DocumentSaved = false;
  emit ChangeNotifier().TripLogChanged(&Log, TripLogChange::Row, nullptr);
  return true;
}

void SetTripLogsType(const std::vector<TTripLog*>& Logs, TTripLogType Type) {
  if (Logs.empty()) return;
  // One step covers the whole selection, and it is created before the loop touches the first
  // header.
  push(std::make_unique<TUndoChangeMultiTripLogs>());
  for (TTripLog* log : Logs) {
    log->Header.TripLogType = Type;
    headerChanged(*log);
  }
  Doc().DocumentSaved = false;
}

void SetTripLogsPeriod(const std::vector<TTripLog*>& Logs, int Period) {
  // Valid periods run from 0 to kTripLogPeriodCount - 1; anything else leaves the logs and the
  // undo list alone.
  if (Logs.empty() || Period < 0 || Period >= kTripLogPeriodCount) return;
  push(std::make_unique<TUndoChangeMultiTripLogs>());
  for (TTripLog* log : Logs) {
    log->Header.TripLogPeriod = uint8_t(Period);
    headerChanged(*log);
  }
  Doc().DocumentSaved = false;
}

void SetTripLogsCycleStart(const std::vector<TTripLog*>& Logs, int Plan) {
  // Only the upper bound is refused, since a negative Plan is a valid request to drop the
  // override.
  if (Logs.empty() || Plan >= Doc().timingPlanCount()) return;
  push(std::make_unique<TUndoChangeMultiTripLogs>());
  for (TTripLog* log : Logs) {
    if (Plan < 0) {
      log->Header.OverrideStartCycleTime = 0;
    } else {
      log->Header.OverrideStartCycleTime = 1;
      log->Header.EffStartCycleTime = Doc().NetworkTimingPlan[size_t(Plan)].SynchedDateTime;
    }
    // Runs after the override fields are set, so that the log's cycle seconds follow the new
    // start.
    log->SetSecondsFromCycleStartTime();
    headerChanged(*log);
  }
  Doc().DocumentSaved = false;
}

int CommonCycleStartItem(const std::vector<TTripLog*>& Logs) {
  // -2 means no log has been looked at yet. It must differ from -1, which is a real result for an
  // override that matches no plan.
  int common = -2;
  for (const TTripLog* log : Logs) {
    int item = 0;
    if (log->Header.OverrideStartCycleTime) {
      item = -1;
      // No break on a match, so the last matching plan wins: if plans 0 and 2 share the time, the
      // item is 3.
      for (int p = 0; p < Doc().timingPlanCount(); ++p)
        if (Doc().NetworkTimingPlan[size_t(p)].SynchedDateTime == log->Header.EffStartCycleTime) item = p + 1;
    }
    if (common == -2)
      common = item;
    else if (common != item)
      return -1;
  }
  return common == -2 ? -1 : common;
}

TTripLogJoinOrder TripLogJoinOrder(TTripLog& A, TTripLog& B) {
  // Gap if A comes first, in days. A starting at 8:00 and lasting 10 minutes, with B starting at
  // 8:12 and lasting 5, gives gA = 2 minutes and gB = -17, so A goes first with 120 seconds. When
  // the logs overlap, both gaps are negative and the one nearer zero wins.
  const double gA = B.Header.StartTime - A.Header.StartTime - lastTime(A);
  const double gB = A.Header.StartTime - B.Header.StartTime - lastTime(B);
  if (gA < gB) return {&B, &A, gB * kSecondsPerDay};
  return {&A, &B, gA * kSecondsPerDay};
}

TDigitalSignatureStatus JoinedSignatureStatus(TDigitalSignatureStatus A, TDigitalSignatureStatus B) {
  if (A == DSInvalid || B == DSInvalid) return DSInvalid;
  if (A == DSNotSigned || B == DSNotSigned) return DSNotSigned;
  return DSValid;
}

void JoinTripLogs(TTripLog& First, TTripLog& Second) {
  TTripLogCollection& c = TripLogCollection();
  // Created before First is altered, so the step can still see both logs as they were.
  auto op = std::make_unique<TUndoJoinTripLog>(First, Second);
  First.DigitalSignatureStatus = JoinedSignatureStatus(First.DigitalSignatureStatus, Second.DigitalSignatureStatus);
  // Points store time and position relative to their own log's header, so these differences
  // re-express Second's points against First's header.
  const double shift = Second.Header.StartTime - First.Header.StartTime;
  const double dLon = Second.Header.ReferenceLongitude - First.Header.ReferenceLongitude;
  const double dLat = Second.Header.ReferenceLatitude - First.Header.ReferenceLatitude;
  const double dAlt = Second.Header.ReferenceAltitude - First.Header.ReferenceAltitude;
  First.Points.reserve(First.Points.size() + Second.Points.size());
  for (const TTripLogPoint& p : Second.Points) {
    TTripLogPoint q = p;
    // The shift is added to the absolute time because a disabled point's stored value may be
    // negative: -0.010 with a shift of 0.020 must become 0.030, not 0.010. FlipPointTime then
    // restores the disabled state.
    const float t = float(std::fabs(double(p.RelativeTime)) + shift);
    q.RelativeTime = IsTimeEnabled(p.RelativeTime) ? t : FlipPointTime(t);
    // Short way round: a join across the 180th meridian keeps its metres.
    q.RelativeLongitude = float(WrapLongitudeRadians(double(p.RelativeLongitude) + dLon));
    q.RelativeLatitude = float(double(p.RelativeLatitude) + dLat);
    q.RelativeAltitude = float(double(p.RelativeAltitude) + dAlt);
    First.Points.push_back(q);
  }
  // The new points make the valid-point count and the stops list out of date; both flags ask for a
  // rebuild.
  First.IsNValidPointsDirty = true;
  First.IsStopsListDirty = true;
  // Second leaves the collection but lives on, first in this pointer and then in the undo step.
  // All reading of its points must be finished by here.
  std::unique_ptr<TTripLog> second = c.DeleteTripLogSimply(&Second, false, false);
  op->TakeSecond(std::move(second));
  push(std::move(op));
  Doc().DocumentSaved = false;
  First.InvalidateAffectedWindows(nullptr, true);
  First.NumPointsChanged();
}

bool JoinTripLogsAsking(TTripLog& A, TTripLog& B) {
  const TTripLogJoinOrder order = TripLogJoinOrder(A, B);
  const double gap = order.GapSeconds;
  // The limit is slightly above zero, so logs that merely touch are refused too. A gap of -20 is
  // reported as an overlap of 20 seconds.
  if (gap < kJoinOverlapSeconds) {
    ask(QString::asprintf("These trip logs cannot be joined as they overlap in time (by %.0f seconds).", -gap), mtError,
        btn(mbOK) | btn(mbHelp));
    return false;
  }
  const QString gapText = QString::asprintf(
      "The gap in time from the end of the previous trip log to the start of the next is %.0f seconds.\r\n", gap);
  if (gap > kJoinRefusedGapSeconds) {
    ask(QStringLiteral("Joining these trip logs would likely be misleading.\r\n") + gapText +
            QStringLiteral("Corvanta assumes a constant speed during the time gap, and that would likely give large "
                           "errors in determining the node crossing times."),
        mtError, btn(mbOK) | btn(mbHelp));
    return false;
  }
  // A gap of 10 or exactly 15 seconds joins without a question, 60 or exactly 360 asks, and 400
  // has already been refused. Any answer but Yes leaves both logs as they were.
  if (gap > kJoinAskedGapSeconds &&
      ask(QStringLiteral("Joining these trip logs may be misleading.\r\n") + gapText +
              QStringLiteral("Any useful travel information in that time gap, such as stopping, braking, or "
                             "accelerating, is essentially lost as the joined trip log will show uniform speed "
                             "during the gap.\r\n\r\nJoin the trip logs anyway?"),
          mtConfirmation, mbYesNo | btn(mbHelp)) != mrYes)
    return false;
  // The order may have swapped the arguments, so the log that survives in the collection can be B
  // rather than A.
  JoinTripLogs(*order.First, *order.Second);
  return true;
}

bool DeleteAllTripLogs() {
  TTripLogCollection& c = TripLogCollection();
  if (c.GetTripLogCount() == 0) return false;
  // Logging ends first; a trip log still empty goes with it.
  c.SetLoggingTrips(false);
  std::vector<std::unique_ptr<TTripLog>> logs;
  // Taking index 0 each time collects the logs in list order, which the undo step needs. The loop
  // relies on each call shortening the list, even when it returns no log.
  while (c.GetTripLogCount() > 0)
    if (std::unique_ptr<TTripLog> log = c.DeleteTripLogSimply(c.GetTripLog(0), false, false))
      logs.push_back(std::move(log));
  // Ending the logging may have emptied the list, in which case there is nothing to undo.
  if (logs.empty()) return false;
  push(std::make_unique<TUndoDeleteAllTripLogs>(std::move(logs)));
  Doc().DocumentSaved = false;
  return true;
}
