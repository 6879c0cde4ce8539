#pragma once
// Undo steps of trip-log changes. Each refers to its trip log by its index in
// the collection and finds it again when it executes.
#include <QString>
#include <memory>
#include <vector>

#include "documents/UndoList.h"
#include "triplog/TripLog.h"

// Which points of a trip log are disabled; undoing enables every point,
// disables exactly those and repaints the trip log's windows and plots.
class TUndoDisableTripLogPoints : public TUndoOperation {
 public:
  explicit TUndoDisableTripLogPoints(const TTripLog& TripLog);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Toggle Trip Log Points"); }

 private:
  int index_ = -1;
  int pointCount_ = 0;
  std::vector<int32_t> disabled_;
};

// Holds a deleted trip log; undoing puts it back at its index.
class TUndoDeleteTripLog : public TUndoOperation {
 public:
  TUndoDeleteTripLog(int Index, std::unique_ptr<TTripLog> TripLog);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Delete Trip Log"); }

 private:
  int index_;
  std::unique_ptr<TTripLog> log_;
};

// A trip log about to be split in two; undoing joins it with the part split
// off after it, giving back its header, points and notes exactly.
class TUndoSplitTripLog : public TUndoOperation {
 public:
  explicit TUndoSplitTripLog(const TTripLog& TripLog);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Split Trip Log"); }

 private:
  int index_ = -1;
  TTripLogHeader header_;
  TTripLogPointArray points_;
  TDigitalSignatureStatus status_ = DSNotSigned;
};
