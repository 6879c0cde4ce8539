// How a trip log travelled along one link of a diagram: distances, times,
// speeds, stops, delays, blockage, start-up lost time and green times.
#include <algorithm>
#include <cmath>

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/OffsetReferences.h"
#include "platform/Units.h"
#include "triplog/GeographUtils.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"

namespace {

// Delphi's Frac: the part after the point, with the sign of x.
double FracOf(double x) { return x - std::trunc(x); }

// Where along the segment after its StartingIndex a crossing lies. A corner
// match is stored with fraction 0 and the point before the corner: it lies at
// the end of that segment.
double CrossingFraction(const TIntersectionCrossing& c) { return c.FracDistance == 0 ? 1.0 : double(c.FracDistance); }

// Both methods below clear their results before this test, so a log hidden in the diagram ends up
// with empty lists rather than values from an earlier call.
bool IsHiddenIn(const TDiagramRoute* diagram, const TTripLog* log) {
  const auto& hidden = diagram->InvisibleTripLogs;
  return std::find(hidden.begin(), hidden.end(), log) != hidden.end();
}

// A Cycle of 0 means that no timing is known; callers test Cycle > 0 before they divide by it.
struct CycleTiming {
  double Cycle = 0;         // seconds
  double GreenPercent = 0;  // start of the through green of the direction
  double ThroughSplit = 0;  // seconds of the direction's through split
};

// Gives the default record, with Cycle 0, when the node has no current plan or the current plan
// index lies outside NetworkTimingPlan.
CycleTiming ThroughGreenOf(const TDiagramRoute* diagram, const IntersectionLink* node, DirectionIndex direction) {
  CycleTiming c;
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  const auto& doc = DocumentContext::instance();
  const int index = doc.NetworkStatic.CurrentTimingPlan;
  if (!plan || index < 0 || index >= int(doc.NetworkTimingPlan.size())) return c;
  const double network = doc.NetworkTimingPlan[size_t(index)].CycleLength;
  const TIntersectStaticRecord& st = node->IntersectionParameters->Static;
  c.Cycle = GetLocalCycleLength(diagram->ArterialParameters, st, *plan, network);
  c.GreenPercent = BeginThroughOffset(diagram->ArterialParameters, st, *plan, network, direction, true);
  // The split is stored as a percentage of the cycle: 40 with a 90 s cycle gives 36 s.
  const double split = double(plan->ApproachData[direction].MovementData[Through].Split) * c.Cycle / 100;
  // The limits keep the cut in FromStartOfGreen between half a cycle and a whole one; a split that
  // is not finite counts as 0.
  c.ThroughSplit = std::isfinite(split) ? std::clamp(split, 0.0, c.Cycle) : 0.0;
  return c;
}

// Seconds from the start of the through green, the cycle clock's turn chosen
// so that a moment before the green counts as early rather than a cycle late:
// the cut lies half-way through the rest of the cycle after the through split.
double FromStartOfGreen(double seconds, const CycleTiming& c) {
  if (!std::isfinite(seconds) || !(c.Cycle > 0)) return seconds;
  // With a 100 s cycle and a 40 s split the cut is 70, so results run from -30 up to just under
  // 70: 85 becomes -15, while 65 stays 65.
  const double cut = (c.Cycle + c.ThroughSplit) / 2;
  // fmod keeps the sign of its first argument, so negative input stays negative and needs the
  // lower test as well: -50 becomes 50 in the example above.
  seconds = std::fmod(seconds, c.Cycle);
  if (seconds >= cut) seconds -= c.Cycle;
  if (seconds < cut - c.Cycle) seconds += c.Cycle;
  return seconds;
}

// In mph. Without a plan it gives 0, and then any speed above 0 passes the half-design-speed tests
// in GetSpeedAlongLink.
double DesignSpeedOf(const IntersectionLink* node, DirectionIndex direction) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  return plan ? double(plan->ApproachData[direction].ApproachWide.BandSpeed[scDesignSpeed]) : 0.0;
}

}  // namespace

// Adds one length in feet for each pass between ToIntersect and its left neighbour, in either
// driving direction. Only neighbouring entries of the crossing list make a pass, so a trip that
// crossed another node in between adds nothing.
void TTripLog::GetDistanceAlongLink(const TDiagramRoute* EditArtFrame, IntersectionLink* ToIntersect) {
  DistanceAlongLink.clear();
  if (!EditArtFrame || !ToIntersect || IsHiddenIn(EditArtFrame, this) || !ToIntersect->NextIntersect[DILeft]) return;
  const IntersectionLink* left = ToIntersect->NextIntersect[DILeft];
  const TIntersectionCrossingList& list = CalculateIntersectionsEnRoute(EditArtFrame);
  // Length of the segment that ends at point p, measured from the valid point before it; 0 when
  // there is none.
  auto segment = [this](int p) {
    const int s = ValidPred(p);
    if (s < 0) return 0.0;
    return GetConstrainedSegmentLength(PointXYZ(s), PointXYZ(p), Points[size_t(s)].RelativeAltitude,
                                       Points[size_t(p)].RelativeAltitude);
  };
  for (size_t k = 1; k < list.size(); ++k) {
    const TIntersectionCrossing &A = list[k - 1], &B = list[k];
    if (!((A.Intersection == left && B.Intersection == ToIntersect) ||
          (A.Intersection == ToIntersect && B.Intersection == left)))
      continue;
    // StartingIndex is the point before a crossing, so its valid successor names the segment that
    // holds the crossing.
    const int from = ValidSucc(A.StartingIndex), to = ValidSucc(B.StartingIndex);
    double feet = 0;
    const double fA = CrossingFraction(A), fB = CrossingFraction(B);
    if (from == to) {
      // Both nodes on one segment: only the part between them.
      if (from < PointCount()) feet = std::max(0.0, fB - fA) * segment(from);
    } else {
      // The first segment counts from A onward and the last one up to B. Segments of 100, 80 and
      // 120 ft with fA 0.25 and fB 0.5 give 75 + 80 + 60 = 215 ft.
      for (int p = from; p <= to && p < PointCount(); p = ValidSucc(p)) {
        double w = segment(p);
        if (p == from) w *= 1 - fA;
        if (p == to) w *= fB;
        feet += w;
      }
    }
    DistanceAlongLink.push_back(feet);
  }
}

// Follows the log from FromIntersect to its neighbour in Direction. With StartingIndex -1 it
// handles the passes one after another, and the distance, maximum speed and time lists get one
// entry for each pass measured; any other value selects a single pass. PointValues is refilled for
// each pass, so it ends up holding the last one. Point times are in days and point speeds in m/s,
// hence the conversions throughout.
void TTripLog::GetSpeedAlongLink(const TDiagramRoute* EditArtFrame, IntersectionLink* FromIntersect,
                                 DirectionIndex Direction, int StartingIndex, TPointToPointValues* PointValues) {
  const int dir = Direction == DILeft ? 1 : 0;
  // Everything is reset before the early return, so a call that finds no pass leaves no values
  // from the previous one.
  DownstreamDistanceAlongLink[dir].clear();
  StartUpLostTime[dir].clear();
  MaximumSpeed[dir].clear();
  TimeAlongLink[dir].clear();
  StoppedDelay = 0;
  NumberOfStops = 0;
  DistanceBelowSpeed[0] = DistanceBelowSpeed[1] = 0;
  TimeBelowSpeed[0] = TimeBelowSpeed[1] = 0;
  DistanceToAchieveExpectedSpeed = 0;
  UnimpededTravelDistance = UnimpededTravelTimeSec = MaxUnimpededTravelSpeed = 0;
  MaxSpeedPastBlockage = 0;
  QueueDepartureToCrossingDistance = 0;
  GreenToQueueDepartureTimeSecs = GreenToCrossingTimeSecs = 0;
  DepartureTime = ArrivalTime = 0;
  if (PointValues) PointValues->clear();
  if (!EditArtFrame || !FromIntersect || IsHiddenIn(EditArtFrame, this) || !FromIntersect->NextIntersect[dir] ||
      PointCount() < 2)
    return;
  IntersectionLink* toIntersect = FromIntersect->NextIntersect[dir];
  IntersectionLink* behind = FromIntersect->NextIntersect[1 - dir];
  const TIntersectionCrossingList& list = CalculateIntersectionsEnRoute(EditArtFrame);

  const TTandDOptionsRecord& options = TTandDOptions().Record;
  const double stopMph = options.StopSpeed, resumeMph = options.ResumeSpeed;
  const double belowMph[2] = {options.BelowSpeed[0], options.BelowSpeed[1]};
  const double design = DesignSpeedOf(FromIntersect, Direction);
  const double advance = Header.TimeAdvance;

  auto time = [this](int i) { return PointTime(i); };
  auto speed = [this](int i) { return double(Points[size_t(i)].Speed); };
  auto acceleration = [this](int i) { return double(GetSmoothedAcceleration(i)); };
  auto headingDegrees = [this](int i) { return double(Points[size_t(i)].Heading) * 180 / M_PI; };
  // The time the speed passed thresholdMph between p and i, with its fraction.
  auto crossing = [&](int p, int i, double thresholdMph, double& fraction) {
    // Equal speeds would make the division below divide by zero.
    if (speed(i) == speed(p)) {
      fraction = 0;
      return time(i);
    }
    // Falling from 10 to 4 mph past a threshold of 5 gives 5/6, so readings 6 s apart put the
    // crossing 5 s after p. A fraction outside 0 to 1 is handed back unchanged along with the time
    // of i, and callers test for it.
    fraction = (thresholdMph * kMetresPerSecondPerMph - speed(p)) / (speed(i) - speed(p));
    if (fraction >= 0 && fraction <= 1) return (1 - fraction) * time(p) + fraction * time(i);
    return time(i);
  };

  // pair and searchFrom index the later crossing of a pass, so 1 is the lowest possible value and
  // 0 can mean that none was found.
  size_t searchFrom = 1;
  bool timesSet = false;
  double cycleStartDays = 0;
  auto isPair = [&](size_t k) {
    return list[k - 1].Intersection == FromIntersect && list[k].Intersection == toIntersect;
  };
  for (;;) {
    size_t pair = 0;
    if (StartingIndex != -1) {
      // The list runs in driving order, so the pass asked for is found by
      // its StartingIndex without walking the list once per link.
      auto it = std::lower_bound(list.begin(), list.end(), StartingIndex,
                                 [](const TIntersectionCrossing& c, int index) { return c.StartingIndex < index; });
      // Several crossings can share a StartingIndex, so every entry with that value is tried; k is
      // one past the upstream crossing.
      for (size_t k = size_t(it - list.begin()) + 1; k < list.size() && list[k - 1].StartingIndex == StartingIndex; ++k)
        if (isPair(k)) {
          pair = k;
          break;
        }
    }
    for (size_t k = searchFrom; pair == 0 && k < list.size(); ++k) {
      if (!isPair(k)) continue;
      if (StartingIndex == -1) {
        pair = k;
        break;
      }
      // No pass starts there: the first pass stands, unless the list is out
      // of order and a later one does start there.
      size_t first = k;
      for (; k < list.size(); ++k)
        if (isPair(k) && list[k - 1].StartingIndex == StartingIndex) break;
      pair = k < list.size() ? k : first;
    }
    if (pair == 0) return;
    if (!timesSet) {
      if (!linkBatchCycleStartSet_) SetSecondsFromCycleStartTime();
      // Inside a batch the flag stays set, so later calls reuse the cycle start; outside one it is
      // cleared and the next call works it out again.
      linkBatchCycleStartSet_ = linkBatchDepth_ > 0;
      cycleStartDays = SecondsFromCycleStartTime / kSecondsPerDay;
      timesSet = true;
    }
    auto cyclePosition = [&](double days, double cycle) {
      // The position as a fraction of the cycle: 250 s in a 100 s cycle gives 0.5. A negative time
      // gives a negative fraction, which the users of this value fold back.
      return FracOf(((cycleStartDays + days) * kSecondsPerDay + advance) / cycle);
    };
    const TIntersectionCrossing &A = list[pair - 1], &B = list[pair];
    const int e = A.StartingIndex;
    const int b = ValidSucc(e);
    const int last = ValidSucc(B.StartingIndex);
    if (e < 0 || b >= PointCount() || last >= PointCount() || b > last) {
      if (StartingIndex != -1) return;
      searchFrom = pair + 1;
      continue;
    }
    const double f = CrossingFraction(A), g = CrossingFraction(B);
    TECRCoordinates previousXYZ = PointXYZ(b);
    double w = GetConstrainedSegmentLength(PointXYZ(e), previousXYZ, Points[size_t(e)].RelativeAltitude,
                                           Points[size_t(b)].RelativeAltitude);
    DownstreamDistanceAlongLink[dir].push_back((1 - f) * w);
    MaximumSpeed[dir].push_back(speed(b) / kMetresPerSecondPerMph);
    // These references stay valid only while nothing more is appended to the two lists during this
    // pass.
    double& travelled = DownstreamDistanceAlongLink[dir].back();
    double& maximum = MaximumSpeed[dir].back();
    // False when the crossing before this one was at some other node, as after turning in from
    // elsewhere; such a pass gets no start-up lost time.
    const bool enteredAlongArtery = pair - 1 == 0 || list[pair - 2].Intersection == FromIntersect || !behind ||
                                    list[pair - 2].Intersection == behind;
    DepartureTime = time(e) + f * (time(b) - time(e));
    double lastDepartureTime = DepartureTime, queueDepartureDistance = 0;
    double cruiseDistance = 0, cruiseStartTime = 0;
    bool cruising = false;

    // The point formula values over the pass.
    const double aB = acceleration(b);
    double IS = (1 - f) * speed(e) + f * speed(b), FS = speed(b);
    double FA = aB, IA = (1 - f) * acceleration(e) + f * FA;
    double IH = headingDegrees(e), FH = headingDegrees(b);
    if (PointValues) {
      PointValues->clear();
      PointValues->push_back(
          {(time(b) - DepartureTime) * kSecondsPerDay, (1 - f) * w * kMetresPerFoot, IS, FS, IA, FA, IH, FH});
    }
    // A cruise begins once the acceleration is below 0.7 mph per second and the speed above half
    // the design speed, for example above 20 mph for a design speed of 40.
    if (aB < 0.7 * kMetresPerSecondPerMph && speed(b) > 0.5 * design * kMetresPerSecondPerMph) {
      cruiseDistance = (1 - f) * w;
      cruiseStartTime = DepartureTime;
      cruising = true;
    }

    auto setStartUpLostTime = [&](int i) {
      cruising = false;
      if (!enteredAlongArtery || cruiseDistance == 0) return;
      const CycleTiming c = ThroughGreenOf(EditArtFrame, FromIntersect, Direction);
      if (!(c.Cycle > 0)) return;
      // Runs the cruise speed back over the whole distance travelled, as if the vehicle had never
      // had to accelerate. A cruise of 600 ft in 10 s with 900 ft travelled puts the virtual
      // departure 15 s before point i.
      const double virtualTime = time(i) - (time(i) - cruiseStartTime) * travelled / cruiseDistance;
      double L = c.Cycle * (cyclePosition(virtualTime, c.Cycle) - c.GreenPercent / 100);
      // An infinite value would keep the two loops below running forever.
      if (!std::isfinite(L)) return;
      while (L >= c.Cycle) L -= c.Cycle;
      while (L < 0) L += c.Cycle;
      bool stoppedBefore = false;
      for (int p = e; p >= 0 && (time(e) - time(p)) * kSecondsPerDay < 8; p = ValidPred(p))
        if (speed(p) / kMetresPerSecondPerMph < stopMph) stoppedBefore = true;
      // The value is kept only when it is under 8 s and the log shows a speed below the stop speed
      // within the 8 s before the upstream node.
      if (L < 8 && stoppedBefore) StartUpLostTime[dir].push_back(L);
    };

    bool moving = false, stopped = false;
    bool wasBelow[2], isBelow[2];
    double belowStart[2];
    for (int k = 0; k < 2; ++k) {
      wasBelow[k] = speed(e) / kMetresPerSecondPerMph < belowMph[k];
      isBelow[k] = speed(b) / kMetresPerSecondPerMph < belowMph[k];
      double fraction = 0;
      const double cross = crossing(e, b, belowMph[k], fraction);
      belowStart[k] = fraction > 0 && fraction <= 1 ? cross : DepartureTime;
      // Only the part after the node counts: on a 100 ft segment with the node at 0.25 and the
      // speed rising past the limit at 0.75, 50 ft are below it.
      if (wasBelow[k] && !isBelow[k])
        DistanceBelowSpeed[k] = float(std::max(0.0, fraction - f) * w);
      else if (!wasBelow[k] && isBelow[k])
        DistanceBelowSpeed[k] = float(w * (1 - std::max(fraction, f)));
      else if (wasBelow[k])
        DistanceBelowSpeed[k] = float((1 - f) * w);
      wasBelow[k] = isBelow[k];
    }

    double stopTime = 0;
    int stopIndex = b;
    int t = b;
    for (int i = ValidSucc(b); i <= last && i < PointCount(); t = i, i = ValidSucc(i)) {
      const TECRCoordinates xyz = PointXYZ(i);
      const double segment = GetConstrainedSegmentLength(previousXYZ, xyz, Points[size_t(t)].RelativeAltitude,
                                                         Points[size_t(i)].RelativeAltitude);
      previousXYZ = xyz;
      // w is cut at the downstream node further down, while segment keeps the full length that the
      // crossing fractions refer to.
      w = segment;
      const double mph = speed(i) / kMetresPerSecondPerMph;
      // Between the two thresholds neither flag is set and the stopped state holds, so with limits
      // of 5 and 10 mph creeping at 7 does not end a stop.
      const bool stoppedNow = mph <= stopMph, movingNow = mph > resumeMph;
      for (int k = 0; k < 2; ++k) isBelow[k] = mph < belowMph[k];
      moving = moving || movingNow;
      const double a = acceleration(i);

      if (!stopped && stoppedNow) {
        ++NumberOfStops;
        double fraction = 0;
        stopTime = crossing(t, i, stopMph, fraction);
        stopIndex = i;
        // A gap in the readings before i, crossed slower than the stop
        // speed: the vehicle stood already when the gap began.
        const int after = ValidSucc(i);
        const double gapDays = time(i) - time(t);
        // For example, a 10 s gap followed by a 1 s interval and covering 44 ft was crossed at
        // about 3 mph, so with a stop speed of 5 the stop starts at t.
        if (after < PointCount() && gapDays > 1.5 * (time(after) - time(i)) && gapDays > 0 &&
            segment / (gapDays * kSecondsPerDay * kFeetPerSecondPerMphSevenDigits) < stopMph) {
          stopTime = time(t);
          stopIndex = t;
        }
      }

      double DT = (time(i) - time(t)) * kSecondsPerDay;
      const double previousFS = FS, previousFA = FA, previousFH = FH;
      IS = previousFS;
      IA = previousFA;
      IH = previousFH;
      FS = speed(i);
      FA = a;
      FH = headingDegrees(i);
      // The downstream node lies inside this segment, so time and distance are cut to the part
      // before it and the end values are interpolated at the node.
      if (i == last) {
        w *= g;
        DT *= g;
        FS = (1 - g) * speed(t) + g * speed(i);
        FA = (1 - g) * IA + g * a;
      }
      if (PointValues) PointValues->push_back({DT, w * kMetresPerFoot, IS, FS, IA, FA, IH, FH});

      // This must run before stopped is updated below, since it needs the state from the previous
      // point.
      if (stopped && movingNow) {
        double r = 0;
        const double resumeTime = crossing(t, i, resumeMph, r);
        lastDepartureTime = resumeTime;
        // travelled does not include this segment yet: 500 ft so far, with r 0.25 of 80 ft, gives
        // 520.
        queueDepartureDistance = r * w + travelled;
        StoppedDelay += float((resumeTime - stopTime) * kSecondsPerDay);
        AddStopToList(stopIndex, stopTime, i, resumeTime);
      }
      if (stoppedNow)
        stopped = true;
      else if (movingNow)
        stopped = false;

      // Below-speed time and distance; the distance counts the segment only
      // up to the downstream node.
      const double linkFraction = i == last ? g : 1;
      for (int k = 0; k < 2; ++k) {
        if (isBelow[k] != wasBelow[k]) {
          double c = 0;
          double cross = crossing(t, i, belowMph[k], c);
          if (i == last && !(c > 0 && c <= 1)) cross = time(t) + (time(i) - time(t)) * g;
          if (wasBelow[k]) {
            TimeBelowSpeed[k] += float((cross - belowStart[k]) * kSecondsPerDay);
            // The speed rose past the limit at c, so the segment counts up to c or the node,
            // whichever comes first: 100 ft with c 0.8 and g 0.5 adds 50 ft.
            DistanceBelowSpeed[k] += float(segment * std::min(linkFraction, c));
          } else {
            belowStart[k] = cross;
            // The speed fell below the limit at c, so the distance runs from c to the node; a
            // crossing beyond the node adds 0.
            DistanceBelowSpeed[k] += float(segment * std::clamp(linkFraction - c, 0.0, 1.0));
          }
        } else if (isBelow[k]) {
          DistanceBelowSpeed[k] += float(segment * linkFraction);
        }
        wasBelow[k] = isBelow[k];
      }

      travelled += w;
      maximum = std::max(maximum, mph);
      // UnimpededTravelDistance is set at the end of a step, so this maximum starts with the point
      // after the one that set it.
      if (UnimpededTravelDistance > 0) MaxSpeedPastBlockage = float(std::max(double(MaxSpeedPastBlockage), mph));

      if (cruising) {
        cruiseDistance += w;
        if (std::fabs(a) > 1.3 * kMetresPerSecondPerMph && cruiseDistance > 0) setStartUpLostTime(i);
      } else if (cruiseDistance == 0 && a < 0.7 * kMetresPerSecondPerMph &&
                 speed(i) > 0.5 * design * kMetresPerSecondPerMph) {
        // cruiseDistance stays above 0 once a cruise has ended, so a pass has at most one cruise.
        cruiseStartTime = time(i);
        cruising = true;
      }
      if (DistanceToAchieveExpectedSpeed == 0 && mph >= 0.96 * design)
        DistanceToAchieveExpectedSpeed = float(travelled);
      // Taken at the first stopped reading after the vehicle has exceeded the resume speed on the
      // link, so a queue it was already standing in at the start does not count.
      if (moving && UnimpededTravelDistance == 0 && stoppedNow) {
        UnimpededTravelDistance = float(travelled);
        UnimpededTravelTimeSec = float((stopTime - DepartureTime) * kSecondsPerDay);
        MaxUnimpededTravelSpeed = float(maximum);
      }
    }

    // A cruise that lasted to the downstream node has not been evaluated yet.
    if (cruising && cruiseDistance > 0) setStartUpLostTime(last);
    const int beforeLast = ValidPred(last);
    ArrivalTime = time(beforeLast) + g * (time(last) - time(beforeLast));
    TimeAlongLink[dir].push_back(travelled > 0 ? ArrivalTime - DepartureTime : 0);
    // A stop still open at the node is closed at the arrival time, so the delay covers this link
    // only.
    if (stopped) {
      StoppedDelay += float((ArrivalTime - stopTime) * kSecondsPerDay);
      AddStopToList(stopIndex, stopTime, beforeLast, ArrivalTime);
    }
    for (int k = 0; k < 2; ++k)
      if (wasBelow[k]) TimeBelowSpeed[k] += float((ArrivalTime - belowStart[k]) * kSecondsPerDay);

    // Green times at the downstream node.
    const CycleTiming c = ThroughGreenOf(EditArtFrame, toIntersect, Direction);
    if (c.Cycle > 0) {
      const double G = c.GreenPercent / 100;
      // A crossing at 0.9 of a 100 s cycle with green starting at 10 percent gives 80 s, which
      // with a 40 s split becomes -20: 20 s before the next green.
      double crossingSecs = FromStartOfGreen((cyclePosition(ArrivalTime, c.Cycle) - G) * c.Cycle, c);
      // The two times differ only when the vehicle stopped on the link and drove off again before
      // the node.
      if (lastDepartureTime != DepartureTime) {
        QueueDepartureToCrossingDistance = float(travelled - queueDepartureDistance);
        const double departureSecs = FromStartOfGreen((cyclePosition(lastDepartureTime, c.Cycle) - G) * c.Cycle, c);
        GreenToQueueDepartureTimeSecs = float(departureSecs);
        // The crossing counts from the green the vehicle left the queue in,
        // even when the cycle clock turned between the two.
        crossingSecs = departureSecs + (ArrivalTime - lastDepartureTime) * kSecondsPerDay;
      }
      GreenToCrossingTimeSecs = float(crossingSecs);
    }

    if (StartingIndex != -1) return;
    // The next search starts after this pair, so no pass is measured twice.
    searchFrom = pair + 1;
  }
}
