#pragma once
// The edits the trip-log list makes on whole trip logs: renaming, type,
// period and cycle start of several at once, joining two into one and
// deleting them all. Each adds its undo step to the document's list; the
// questions go through the message sink, so the list's commands and the tests
// share them without a window.
#include <QString>
#include <vector>

#include "triplog/TripLog.h"

// Renames to Name cut to 63 bytes of UTF-8 (on a character boundary) with an
// undo step; false, changing nothing, when Name equals the stored name.
bool RenameTripLog(TTripLog& Log, const QString& Name);

// One undo step for all, then the type or period of every log of Logs.
void SetTripLogsType(const std::vector<TTripLog*>& Logs, TTripLogType Type);
void SetTripLogsPeriod(const std::vector<TTripLog*>& Logs, int Period);
// Plan < 0: back to the cycle start as recorded; else the override takes
// that timing plan's synchronised cycle start.
void SetTripLogsCycleStart(const std::vector<TTripLog*>& Logs, int Plan);
// The cycle-start item Logs agree on: 0 "as recorded", 1 + the last plan
// whose synchronised time equals the override, -1 when they disagree or
// an override matches no plan.
int CommonCycleStartItem(const std::vector<TTripLog*>& Logs);

// Two trip logs in their joining order and the time from the end of the
// first to the start of the second, in seconds. The order that leaves the
// larger gap wins; times are taken as absolute values, so a disabled last
// point counts at its own time.
struct TTripLogJoinOrder {
  TTripLog* First = nullptr;
  TTripLog* Second = nullptr;
  double GapSeconds = 0;
};
TTripLogJoinOrder TripLogJoinOrder(TTripLog& A, TTripLog& B);

// Under this gap the logs overlap; over the refused gap they are not
// joined; over the asked gap the user decides.
inline constexpr double kJoinOverlapSeconds = 0.5;
inline constexpr double kJoinRefusedGapSeconds = 360;
inline constexpr double kJoinAskedGapSeconds = 15;
inline constexpr int kTripLogListHelpContext = 227;

// The signature state of a join: invalid when either is, else unsigned
// when either is, else valid.
TDigitalSignatureStatus JoinedSignatureStatus(TDigitalSignatureStatus A, TDigitalSignatureStatus B);

// Appends Second's points to First (rebased on First's start and reference,
// each keeping its enabled state), takes Second out of the collection and
// records one undo step that gives both back.
void JoinTripLogs(TTripLog& First, TTripLog& Second);
// The join command on A and B: refuses an overlap or a long gap, asks for a
// gap the user should know of, then joins. Whether it joined.
bool JoinTripLogsAsking(TTripLog& A, TTripLog& B);

// Deletes every trip log with one undo step that gives them all back in
// their order; false when there is none.
bool DeleteAllTripLogs();
