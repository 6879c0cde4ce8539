// Replaying a trip log in time: sub-steps of one fixed interval, with the
// positions between two fixes interpolated on the earth-centred line.
#include <cmath>
#include <limits>

#include "platform/Units.h"
#include "triplog/TripLogCollection.h"

void TTripLogCollection::SetPlaybackTripLogSimply(TTripLog* Log) {
  if (Log) {
    EndingPlayback = false;
    if (LoggingTrips()) return;
    FPlaybackTripLog = Log;
    PlayBackTripLogPointIndex = -1;
    PlayBackSubStep = 0;
    PlayBackSubStepCount = 0;
    // The shortest spacing sets the pace; near-duplicate fixes do not.
    float smallest = std::numeric_limits<float>::max();
    for (int i = 1; i < Log->PointCount(); ++i) {
      const float d =
          std::fabs(Log->Points[size_t(i)].RelativeTime) - std::fabs(Log->Points[size_t(i - 1)].RelativeTime);
      if (d * 86400.0f > 0.05f && d < smallest) smallest = d;
    }
    FPlayBackInterval = smallest == std::numeric_limits<float>::max() ? 1.0 : double(smallest);
    Log->InvalidateAffectedWindows(nullptr, false);
    return;
  }
  TTripLog* playing = FPlaybackTripLog;
  if (!playing) return;
  EndingPlayback = true;
  playing->UpdateAffectedTripLogPlaybackWindows();
  PlayBackTripLogPointIndex = -1;
  playing->InvalidateAffectedWindows(nullptr, false);
  EndingPlayback = false;
  FPlaybackTripLog = nullptr;
}

float TTripLogCollection::IncrementPlaybackTripLogPoint(int StepSize) {
  TTripLog* log = FPlaybackTripLog;
  if (!log || EndingPlayback) return 0;
  float result = 0;
  auto time = [log](int i) { return log->PointTime(i); };
  const int first = log->ValidSucc(-1);
  if (StepSize < 0) {
    // Back to the start, then forward to the position wanted. Before the
    // first step there is nothing to go back from: the first point is shown.
    if (PlayBackTripLogPointIndex >= 0 && first < log->PointCount()) {
      StepSize +=
          int(std::lround((time(PlayBackTripLogPointIndex) - time(first)) / FPlayBackInterval)) - PlayBackSubStep;
      log->UpdateAffectedTripLogPlaybackWindows();
      PlayBackTripLogPointIndex = -1;
      PlayBackSubStep = 0;
      log->InvalidateAffectedWindows(nullptr, false);
    }
    StepSize = std::max(StepSize, 1);
  }
  while (StepSize > 0) {
    int next = log->ValidSucc(PlayBackTripLogPointIndex);
    if (next >= log->PointCount()) {
      SetPlaybackTripLogSimply(nullptr);
      return result;
    }
    if (PlayBackSubStep > 0) {
      --PlayBackSubStep;
    } else {
      if (PlayBackTripLogPointIndex >= 0) {
        const int current = PlayBackTripLogPointIndex;
        while (next < log->PointCount() && time(next) == time(current)) next = log->ValidSucc(next);
        if (next >= log->PointCount()) {
          SetPlaybackTripLogSimply(nullptr);
          return result;
        }
        const int n = int(std::lround((time(next) - time(current)) / FPlayBackInterval)) - 1;
        if (n > 0) {
          // Read while the current point is shown as itself (no sub-step).
          TFullGPSCoordinates a, b;
          log->GetFullGPSCoordinates(current, a);
          log->GetFullGPSCoordinates(next, b);
          GpsGeodesy::GetECRCoordinates(a.Latitude, a.Longitude, a.Altitude, PlayBackStartXYZ);
          GpsGeodesy::GetECRCoordinates(b.Latitude, b.Longitude, b.Altitude, PlayBackEndXYZ);
        }
        PlayBackSubStep = PlayBackSubStepCount = std::max(n, 0);
      }
      PlayBackTripLogPointIndex = next;
    }
    --StepSize;
    result = float(FPlayBackInterval * kSecondsPerDay);
  }
  log->UpdateAffectedTripLogPlaybackWindows();
  return result;
}

bool TTripLogCollection::GetFullGPSPlaybackCoordinates(TFullGPSCoordinates& Coordinates) const {
  Coordinates = TFullGPSCoordinates{};
  if (!FPlaybackTripLog || EndingPlayback || PlayBackTripLogPointIndex < 0) return false;
  FPlaybackTripLog->GetFullGPSCoordinates(PlayBackTripLogPointIndex, Coordinates);
  return true;
}
