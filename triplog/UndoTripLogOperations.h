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

// Trip logs appended by an import or a paste; undoing removes and frees every
// trip log from the end down to the count before it. An import of a file
// with several tracks appends several, so the count is kept, not assumed.
class TUndoAppendTripLogs : public TUndoOperation {
 public:
  explicit TUndoAppendTripLogs(int CountBefore) : countBefore_(CountBefore) {}
  bool Execute() override;

 private:
  int countBefore_;
};

class TUndoImportTripLog : public TUndoAppendTripLogs {
 public:
  using TUndoAppendTripLogs::TUndoAppendTripLogs;
  QString GetMenuCaption() const override { return QStringLiteral("Import Trip Log"); }
};

class TUndoPasteTripLog : public TUndoAppendTripLogs {
 public:
  using TUndoAppendTripLogs::TUndoAppendTripLogs;
  QString GetMenuCaption() const override { return QStringLiteral("Paste Trip Log"); }
};

// A join of the second trip log onto the end of the first. The second is
// removed from the collection and held here; undoing puts it back and cuts
// the first back to its old points and signature status.
class TUndoJoinTripLog : public TUndoOperation {
 public:
  // Before the join: First as it is, Second still in the collection.
  TUndoJoinTripLog(const TTripLog& First, const TTripLog& Second);
  // The join took Second out of the collection; this step keeps it.
  void TakeSecond(std::unique_ptr<TTripLog> Second);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Join Trip Log"); }

 private:
  int index_ = -1;
  int oldPointCount_ = 0;
  TDigitalSignatureStatus oldStatus_ = DSNotSigned;
  int secondIndex_ = -1;
  std::unique_ptr<TUndoDeleteTripLog> deleted_;
};

// The whole point array before spurious points were removed.
class TUndoFilterTripLog : public TUndoOperation {
 public:
  explicit TUndoFilterTripLog(const TTripLog& TripLog);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Filter Trip Log"); }

 private:
  int index_ = -1;
  TTripLogPointArray points_;
};

class TUndoRenameTripLog : public TUndoOperation {
 public:
  explicit TUndoRenameTripLog(const TTripLog& TripLog);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Trip Log Rename"); }

 private:
  int index_ = -1;
  // The stored bytes, so that a name cut at 63 bytes comes back as it was.
  ShortString<63> oldName_;
};

// The header and notes before a change of the trip's properties.
class TUndoChangeTripLog : public TUndoOperation {
 public:
  explicit TUndoChangeTripLog(const TTripLog& TripLog);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Trip Log Change"); }

 private:
  int index_ = -1;
  TTripLogHeader oldHeader_;
  QByteArray oldNotes_;
  // The plans it shows in when it shows in selected ones.
  TApplicableTimingPlans oldPlans_;
};

// Every trip log's header, in collection order. Undoing restores the headers
// of the trip logs still at their indexes and fails when the count changed.
class TUndoChangeMultiTripLogs : public TUndoOperation {
 public:
  TUndoChangeMultiTripLogs();
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Change to Trip Logs"); }

 private:
  std::vector<TTripLogHeader> oldHeaders_;
  std::vector<TApplicableTimingPlans> oldPlans_;
};

// Every trip log of the collection, taken out by Delete All; undoing puts
// them back in their order.
class TUndoDeleteAllTripLogs : public TUndoOperation {
 public:
  explicit TUndoDeleteAllTripLogs(std::vector<std::unique_ptr<TTripLog>> Logs) : logs_(std::move(Logs)) {}
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Delete All Trip Logs"); }

 private:
  std::vector<std::unique_ptr<TTripLog>> logs_;
};
