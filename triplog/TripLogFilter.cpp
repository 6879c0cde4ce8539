/*
 * Finds trip log points that do not fit the movement around them and removes the ones marked for
 * it. The limits come from the options record; the search walks the log once against a moving
 * reference point and returns records without changing the log. Removal then works from those
 * records, once their Condemned flag has been set. The records name points by index, so they must
 * be used before points are added, removed or reordered.
 */
#include "triplog/TripLogFilter.h"

#include <algorithm>
#include <cmath>

#include "documents/UndoList.h"
#include "platform/GpsGeodesy.h"
#include "platform/Units.h"
#include "triplog/GeographUtils.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

namespace {}  // namespace

TPointFilterLimits PointFilterLimitsOf(const TTandDOptionsRecord& Options) {
  TPointFilterLimits l;
  l.MinimumDistanceFeet = Options.DistanceTolerance;
  l.MaxAcceleration = Options.MaxAcceleration;
  l.MaxAccelerationPosition = Options.MaxAccelerationPosition;
  l.MaxSpeedDifference = Options.MaxSpeedDifference;
  l.LastGoodReference = Options.ReferencePoint != 0;
  return l;
}

TBadPointsArray FindSpuriousPoints(const TTripLog& TripLog, const TPointFilterLimits& Limits) {
  TBadPointsArray bad;
  const int n = TripLog.PointCount();
  // The first point has nothing to be compared with, so it is never listed.
  if (n < 2) return bad;
  // Downloaded tracks carry speeds the receiver derived from its own thinned
  // positions, so the mismatch test would condemn sound points.
  const bool compareVelocities = TripLog.Header.TripLogSource != TLPrerecordedDownload;
  int r = 0;
  TECRCoordinates refXYZ = TripLog.PointXYZ(0);
  for (int i = 1; i < n; ++i) {
    const TTripLogPoint& R = TripLog.Points[size_t(r)];
    const TTripLogPoint& I = TripLog.Points[size_t(i)];
    const TECRCoordinates xyz = TripLog.PointXYZ(i);
    const double dist = GetConstrainedSegmentLength(refXYZ, xyz, R.RelativeAltitude, I.RelativeAltitude);
    const double dt = (TripLog.PointTime(i) - TripLog.PointTime(r)) * kSecondsPerDay;
    double acceleration = 0, accelerationFromPos = 0, speedDifference = 0, speedRatio = 1;
    double b = 0, c = 0;
    if (dt != 0) {
      acceleration = (double(I.Speed) - double(R.Speed)) / (dt * kMetresPerSecondPerMph);
      const double dx = TripLog.GetDeltaLongitudeMeters(R, I);
      const double dy = TripLog.GetDeltaLatitudeMeters(R, I);
      const double h = std::hypot(dx, dy);
      const double uR[2] = {R.Speed * std::sin(double(R.Heading)), R.Speed * std::cos(double(R.Heading))};
      const double uI[2] = {I.Speed * std::sin(double(I.Heading)), I.Speed * std::cos(double(I.Heading))};
      double mR = 0, mI = 0;
      // h * dt must be positive: equal positions give no direction to scale, and a time that runs
      // backwards gives no speed to compare. An end with zero speed is skipped below, because its
      // ratio would divide by zero.
      if (h * dt > 0 && compareVelocities) {
        const double scale = dist * kMetresPerFoot / dt / h;
        const double w[2] = {dx * scale, dy * scale};
        if (R.Speed > 0) mR = std::hypot(w[0] - uR[0], w[1] - uR[1]) / R.Speed;
        if (I.Speed > 0) mI = std::hypot(w[0] - uI[0], w[1] - uI[1]) / I.Speed;
      }
      speedRatio = 1 + std::max(mR, mI);
      // With both speeds 20 m/s north and positions that imply 30 m/s north, the ratio is 1.5 and
      // the difference 10 m/s, about 22.4 mph.
      speedDifference = std::max(mR * R.Speed, mI * I.Speed) / kMetresPerSecondPerMph;
      // The constant-jerk fit through both ends gives the acceleration at
      // each end, per component.
      const double d[2] = {dx, dy};
      // With 10 m/s at both ends and 40 m covered in 2 s, these come to +20 and -20 m/s per
      // second: one steady acceleration for the first half of the time and another for the second.
      double aStart[2], aEnd[2];
      for (int k = 0; k < 2; ++k) {
        aStart[k] = (4 * d[k] / dt - (3 * uR[k] + uI[k])) / dt;
        aEnd[k] = (-4 * d[k] / dt + (3 * uI[k] + uR[k])) / dt;
      }
      b = std::hypot(aStart[0], aStart[1]) / kMetresPerSecondPerMph;
      c = std::hypot(aEnd[0], aEnd[1]) / kMetresPerSecondPerMph;
      accelerationFromPos = std::max(b, c);
    }
    const bool isBad =
        dt == 0 || (dist > Limits.MinimumDistanceFeet &&
                    (std::fabs(acceleration) > Limits.MaxAcceleration || b > Limits.MaxAccelerationPosition ||
                     c > Limits.MaxAccelerationPosition || speedDifference > Limits.MaxSpeedDifference));
    if (isBad) {
      TBadPointRecord rec;
      rec.Index = i;
      rec.RelativeTime = float(TripLog.PointTime(i) * kSecondsPerDay);
      rec.Acceleration = float(acceleration);
      rec.AccelerationFromPos = float(accelerationFromPos);
      rec.SpeedRatio = float(speedRatio);
      rec.SpeedDifference = float(speedDifference);
      rec.Distance = float(dist);
      bad.push_back(rec);
    }
    // r and refXYZ must move together. Holding them back at a bad point keeps the next sound point
    // from being measured against a stray one.
    if (!isBad || !Limits.LastGoodReference) {
      r = i;
      refXYZ = xyz;
    }
  }
  return bad;
}

bool RemoveCondemnedPoints(TTripLog& TripLog, const TBadPointsArray& BadPoints) {
  std::vector<int32_t> doomed;
  for (const TBadPointRecord& rec : BadPoints)
    if (rec.Condemned && rec.Index >= 0 && rec.Index < TripLog.PointCount()) doomed.push_back(rec.Index);
  if (doomed.empty()) return false;
  // From the last to the first, so each index still names its point; a
  // record listed twice removes its point once.
  std::sort(doomed.begin(), doomed.end());
  doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
  // The undo step is built from the log as it stands, so it has to come before the first erase.
  DocumentUndoList().Add(std::make_unique<TUndoFilterTripLog>(TripLog));
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) TripLog.Points.erase(TripLog.Points.begin() + *it);
  // After the sort the front is the lowest removed index; the points before it kept their places.
  TripLog.PointsChangedFrom(size_t(doomed.front()));
  // The highlighted indexes named points that moved or went.
  TripLog.HighlightedPoints.clear();
  TTripLogCollection& c = TripLogCollection();
  if (c.GetTripLog(c.SelectedTripLogIndex) == &TripLog) c.ClearSelections();
  TripLog.NumPointsChanged();
  TripLog.InvalidateAffectedWindows(&TripLog, true);
  TripLog.InvalidateAffectedTripLogPlots();
  return true;
}
