#pragma once
// Which points of a track to keep when some of its times are out of order
// (a receiver's clock glitch, a week-number rollover, a point written
// twice): the longest sequence of strictly rising times in file order, so
// that one bad time costs its own point and never the points after it.
#include <QString>
#include <vector>

#include "platform/DateTime.h"

// A mark per time: kept or not. NaN times are never kept. With FirstFixed
// the first time is kept and only later times above it compete.
// O(n log n) in time, O(n) in memory.
std::vector<bool> LongestRisingTimes(const std::vector<double>& Times, bool FirstFixed);

// What an import passed over, for the warning after it.
struct TImportSkips {
  int NoTime = 0;  // no usable time stamp
  int OutOfOrder = 0;
  QString FirstOutOfOrder;
  int Undated = 0;  // dated outside what a document holds
  QString FirstUndated;
  int BadPosition = 0;
  QString FirstBadPosition;
  int BadValue = 0;  // an ele, speed or course that is no number
  QString FirstBadValue;
  int OutOfRange = 0;  // an ele, speed, course or heading outside what a receiver reports
  QString FirstOutOfRange;
  // Placemarks within the times of a timed track of the same file: its
  // start and end markers, no trip log of their own.
  int TrackMarkers = 0;
  QString FirstTrackMarker;
  // Not passed over: trip logs started within a track so that its points
  // keep their times (StoredTimePieces), and where the first one starts.
  int TimeSplits = 0;
  QString FirstTimeSplit;

  bool Any() const {
    return NoTime > 0 || OutOfOrder > 0 || Undated > 0 || BadPosition > 0 || BadValue > 0 || OutOfRange > 0 ||
           TrackMarkers > 0 || TimeSplits > 0;
  }
};

// "point 12 of "Ride"" as the warnings name a point.
QString ImportPointName(int Number, const QString& TrackName);

// Applies the time rules of the imports to one track's absolute times:
// points without a time, dated outside 1 January 1950 to 1 January 2150
// (which no document keeps) or out of order are marked dropped and counted
// in Skips, the first of each kind described. Numbers: each point's number
// in its file (1-based), for the description.
std::vector<bool> KeepImportedTimes(const std::vector<double>& Times, const std::vector<int>& Numbers,
                                    const QString& TrackName, TImportSkips& Skips);

// How far a point's stored time may lie from the time read.
inline constexpr double kStoredTimeToleranceSeconds = 0.001;

// Where a track's kept points (absolute times, rising) are to start new
// trip logs so that every point keeps its time: a trip log stores a point's
// time as a single in days from its first point, whose step outgrows a
// millisecond after some hours and a second after some months. A piece
// runs on until its next point's stored time would not rise above the point
// before or would lie more than kStoredTimeToleranceSeconds from the time
// read; it then ends at the last pause of more than SplitGapSeconds within
// it (the start of the drive under way), or, with none, right there. The
// first piece starts at 0; each index is where a piece starts.
std::vector<size_t> StoredTimePieces(const std::vector<double>& Times, double SplitGapSeconds);

// Counts the pieces after the first in Skips, naming the first start and
// how long after the first piece's start it lies (Numbers: the points'
// numbers in the file) for the import's message.
void NoteStoredTimePieces(const std::vector<size_t>& Pieces, const std::vector<double>& Times,
                          const std::vector<int>& Numbers, const QString& TrackName, TImportSkips& Skips);

// The warning after an import: one paragraph per kind of point passed
// over, counted against PointsImported. Empty when nothing was.
QString ImportSkipsWarning(int PointsImported, const TImportSkips& Skips);
