/*
 * Carries out the trip-log pop-up commands on whichever log the collection has selected at the
 * time of the call, doing nothing when there is none. The commands that change a log here follow
 * one order: mark the document unsaved, push the undo step, change the log, then redraw the
 * windows it affects. The copy commands put text on the clipboard, with the log in its own format
 * beside it when the whole log is copied.
 */
#include "shell/TripLogPopupCommands.h"

#include <QMimeData>

#include "documents/ClipboardStream.h"
#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "shell/TripLogDialogs.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogExports.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

TTripLog* selectedTripLog() {
  const TTripLogCollection& c = TripLogCollection();
  return c.GetTripLog(c.SelectedTripLogIndex);
}

void push(std::unique_ptr<TUndoOperation> op) { DocumentUndoList().Add(std::move(op)); }

}  // namespace

bool TripLogPointedAt() { return selectedTripLog() && TripLogCollection().PrettyCloseToSelectedTripLogPoint; }

bool CanDisableSelectedTripLogPoint() { return TripLogCollection().CanDeleteSelectedTripLogPoint(); }

void HideSelectedTripLog() {
  TTripLog* log = selectedTripLog();
  if (!log) return;
  Doc().DocumentSaved = false;
  // Made before the visibility changes, so that the step can hold the old state.
  push(std::make_unique<TUndoChangeTripLog>(*log));
  log->SetVisibleInTimingPlanSimply(Doc().currentTimingPlanIndex(), false);
  log->InvalidateAffectedWindows(nullptr, true);
}

void ShowOnlySelectedTripLog() {
  TTripLog* keep = selectedTripLog();
  if (!keep) return;
  Doc().DocumentSaved = false;
  // One step covers all the logs hidden in the loop, so they come back together.
  push(std::make_unique<TUndoChangeMultiTripLogs>());
  const TTripLogCollection& c = TripLogCollection();
  const int plan = Doc().currentTimingPlanIndex();
  for (int i = 0; i < c.GetTripLogCount(); ++i) {
    TTripLog* log = c.GetTripLog(i);
    // The selected log is passed over, not switched on: its own visibility stays as it was.
    if (log == keep) continue;
    log->SetVisibleInTimingPlanSimply(plan, false);
    log->InvalidateAffectedWindows(nullptr, true);
  }
}

bool SelectedTripLogShowsPoints() {
  const TTripLog* log = selectedTripLog();
  return log && (log->Header.DisplayOptions & DOSpeedColoredPoints);
}

void ShowSelectedTripLogPoints(bool Show) {
  TTripLog* log = selectedTripLog();
  if (!log) return;
  Doc().DocumentSaved = false;
  push(std::make_unique<TUndoChangeTripLog>(*log));
  // Changes one bit and leaves the other display options alone. The cast brings the inverted mask
  // back to a byte: for a flag of 4 it is 251.
  if (Show)
    log->Header.DisplayOptions |= DOSpeedColoredPoints;
  else
    log->Header.DisplayOptions &= uint8_t(~DOSpeedColoredPoints);
  log->InvalidateAffectedWindows(nullptr, false);
}

void ShowSelectedTripLogProperties() {
  if (TTripLog* log = selectedTripLog()) ShowTripLogProperties(*log);
}

void ShowSelectedTripLogDetails() {
  if (TTripLog* log = selectedTripLog()) ShowTripLogDetails(*log);
}

void CopySelectedTripLog(bool AsGpx) {
  TTripLog* log = selectedTripLog();
  if (!log) return;
  TClipboardStream stream;
  log->SaveInStream(stream);
  auto mime = std::make_unique<QMimeData>();
  // Two forms of the same log in one clipboard entry: the saved stream under the program's own
  // format, and text for programs that know nothing of it.
  mime->setData(kClipboardFormatTripLog, stream.ClipboardBlock());
  mime->setText(TripLogsText({log}, AsGpx ? TFGpx : TFGoogleKml, QString()));
  TClipboardStream::SetClipboardData(std::move(mime));
}

void CopySelectedTripLogStops() {
  TTripLog* log = selectedTripLog();
  if (!log) return;
  auto mime = std::make_unique<QMimeData>();
  mime->setText(StopsKmlText({log}, Doc().DocumentFileName));
  TClipboardStream::SetClipboardData(std::move(mime));
}
