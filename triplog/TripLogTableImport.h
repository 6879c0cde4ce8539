#pragma once
// Trip logs built from the rows of a tabular import (text tables and
// shapefiles): rows without a time or a position are dropped, points that go
// back in time or jump far within a few seconds are cleaned out, and the
// trip log is split where the data pauses for more than two minutes.
#include <QString>

#include "triplog/TripLog.h"
#include "triplog/TripLogTimeOrder.h"

class TTripLogImportTable;

// Fills Log from the table's rows, relative to the table's references.
// False when the table has no lines or gives no start time: Log then holds
// no points. Verified: the table carried a matching signature line, and the
// source is the verified form of DefaultSource. A row dated before 1950 or
// after 2149, or out of time order with the other rows, is left out alone
// and counted in Skips; Rows: the rows that gave a time and a position.
// Times and Numbers: each point's date-time as read (exact, where the
// points' single times are not) and its number among the data rows.
bool ReadFromTextTable(TTripLog& Log, TTripLogImportTable& Table, TTripLogSourceIndex DefaultSource,
                       TImportSkips* Skips = nullptr, int* Rows = nullptr, std::vector<double>* Times = nullptr,
                       std::vector<int>* Numbers = nullptr);

// Drops each point earlier than the point kept before it, or more than
// 1600 m from it within less than 40 s. One pass. Times and Numbers, when
// given, hold one entry per point (Times the exact date-times, measured
// with in place of the points' times) and are thinned alike.
void CleanImportedTripLog(TTripLog& Log, std::vector<double>* Times = nullptr, std::vector<int>* Numbers = nullptr);

// Where the trip logs of an import start, as indices into the rows' rising
// date-times: at the first row, at every row more than 120 s after the one
// before, and within a stretch without such a pause wherever the next row's
// time, stored as a single from the piece's start, would no longer lie
// within a millisecond of the time read (StoredTimePieces). Start: the
// first piece's start, at or before its first row.
std::vector<size_t> TableImportPieces(const std::vector<double>& Times, TDateTime Start);

// Appends a trip log named Name (the table's title may replace it) read
// from the table, splits it wherever more than 120 s pass between points
// and where a long stretch without a pause would lose its times to the
// millisecond (TableImportPieces; no question, no undo step of its own),
// each piece timed from its own first row, and pushes one undo step that
// removes every trip log it added. Rows left out for their times are
// reported in one warning. Gives how many were added; 0 (and the
// collection unchanged) when the table gave no start time or no point.
int ImportTripLogFromTable(TTripLogImportTable& Table, TTripLogSourceIndex Source, const QString& Name);

// Seconds between points above which an imported trip log is split.
inline constexpr double kImportSplitGapSeconds = 120;
// Slack on that limit: an exact 120 s gap read from text may lie a hair longer.
inline constexpr double kImportSplitGapSlackSeconds = 1e-3;
