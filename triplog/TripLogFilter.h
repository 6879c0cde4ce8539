#pragma once
// The spurious-point filter: each point of a trip log is compared with a
// reference point by distance, by the acceleration its speeds imply, by the
// accelerations its positions imply and by how far its measured velocity
// differs from the one its positions imply; the points that fail are listed
// for the user, and those condemned are removed as one undoable change.
#include <cstdint>
#include <vector>

struct TTandDOptionsRecord;
class TTripLog;

// One suspicious point, as listed for the user.
struct TBadPointRecord {
  int32_t Index = 0;
  float RelativeTime = 0;         // seconds since the start
  float Acceleration = 0;         // mph/s, from speeds
  float AccelerationFromPos = 0;  // mph/s, from positions and speeds
  float SpeedRatio = 1;
  float SpeedDifference = 0;  // mph
  float Distance = 0;         // feet from the reference point
  bool Condemned = false;
};
static_assert(sizeof(TBadPointRecord) == 32);
using TBadPointsArray = std::vector<TBadPointRecord>;

// The limits the filter applies.
struct TPointFilterLimits {
  double MinimumDistanceFeet = 35;      // nearer points are judged only on time
  double MaxAcceleration = 15;          // mph/s, from speeds
  double MaxAccelerationPosition = 20;  // mph/s, from positions and speeds
  double MaxSpeedDifference = 20;       // mph
  // Compare with the last point not found bad (else the previous point).
  bool LastGoodReference = true;
};
TPointFilterLimits PointFilterLimitsOf(const TTandDOptionsRecord& Options);

// Every point (enabled or not) that fails against its reference point, in
// point order. A point at its reference's time always fails.
TBadPointsArray FindSpuriousPoints(const TTripLog& TripLog, const TPointFilterLimits& Limits);

// Removes the points of the condemned records (pushing one undo step that
// holds every point first) and tells the windows, clearing the highlight.
// Whether anything was removed.
bool RemoveCondemnedPoints(TTripLog& TripLog, const TBadPointsArray& BadPoints);
