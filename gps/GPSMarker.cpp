#include "gps/GPSMarker.h"

#include <cmath>

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/OffsetReferences.h"
#include "platform/Units.h"

namespace {

double arrivalFrac(double x) { return x - std::floor(x); }

}  // namespace

TAcceptanceBandIndex ArrivalStatus(double A, double B, double E, double Q) {
  TAcceptanceBandIndex status = AB_DontKnow;
  if (!std::isfinite(A) || !std::isfinite(B) || !std::isfinite(E)) return status;
  if (B - A < Q)
    status = AB_TooEarlyArrival;
  else if (A + 100 - B < Q)
    status = AB_EarlyArrival;
  if (A + 100 < E) A += 100;
  if (E - A < Q)
    status = AB_LateArrival;
  else if (A + 100 - E < Q)
    status = AB_TooLateArrival;
  return status;
}

TAcceptanceBandIndex ComputeArrivalStatus(const TDiagramRoute& Diagram, const TGPSPositionMapping& Mapping,
                                          double SpeedMps, double SecondsOfTolerance) {
  if (!Mapping.IsInteriorPoint || !Mapping.ClosestIntersect || !(SpeedMps > 5 * kMetresPerSecondPerMph))
    return AB_DontKnow;
  const DirectionIndex d = Mapping.DirectionOfTravel;
  const IntersectionLink* ahead = Mapping.ClosestIntersect;
  double feet = Mapping.DistanceFromIntersection;
  if (d == DIRight) {
    ahead = Mapping.ClosestIntersect->NextIntersect[0];
    if (!ahead) return AB_DontKnow;
    feet = ahead->IntersectionParameters->Static.IntersectionWide.Distance - Mapping.DistanceFromIntersection;
  }
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(ahead);
  if (!plan) return AB_DontKnow;
  const TIntersectStaticRecord& st = ahead->IntersectionParameters->Static;
  const double network = Doc().currentTimingPlan().CycleLength;
  double c = GetLocalCycleLength(Diagram.ArterialParameters, st, *plan, network);
  if (!(c > 0)) c = 1;
  double a = (feet * 0.3048 / SpeedMps + Mapping.SecondsElapsed) * 100 / c;
  a = arrivalFrac(a / 100) * 100;
  const double b = BeginThroughOffset(Diagram.ArterialParameters, st, *plan, network, d, true);
  while (a < b) a += 100;
  a -= 100;
  const double q = SecondsOfTolerance * 100 / c;
  const double e = b + plan->ApproachData[d].MovementData[Through].Split;
  return ArrivalStatus(a, b, e, q);
}
