#include "utdf/UtdfExportGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "platform/GpsGeodesy.h"
#include "platform/Units.h"
#include "utdf/UtdfDiagramIntersection.h"
#include "utdf/UtdfState.h"

namespace {

constexpr ArtOrientationIndex kGeometryCompass[4] = {North, South, East, West};
// Conflict passes end long before this; the bound only guards against a
// mapping that keeps turning.
constexpr int kMaxConflictPasses = 32;

ApproachDirectionIndex quarterClockwise(ApproachDirectionIndex d) {
  return ClockwiseApproachDirection[ClockwiseApproachDirection[d]];
}
ApproachDirectionIndex quarterCounterClockwise(ApproachDirectionIndex d) {
  return CounterClockwiseApproachDirection[CounterClockwiseApproachDirection[d]];
}

// A UTDF direction as eighths of a turn clockwise from north, and back.
int clockwiseEighths(ApproachDirectionIndex d) {
  static constexpr int eighths[kApproachDirectionCount] = {0, 4, 2, 6, 1, 5, 3, 7};
  return eighths[d];
}
ApproachDirectionIndex directionOfEighths(int e) {
  static constexpr ApproachDirectionIndex direction[8] = {ADNorth, ADNorthEast, ADEast,     ADSouthEast,
                                                          ADSouth, ADSouthWest, ADWest,     ADNorthWest};
  return direction[((e % 8) + 8) % 8];
}
int compassEighths(ArtOrientationIndex o) { return o == North ? 0 : o == East ? 2 : o == South ? 4 : 6; }

// Whether the labels of the legs toward north, east, south and west are
// four different ones, met in that order going clockwise round the node.
bool labelsRunClockwise(ApproachDirectionIndex n, ApproachDirectionIndex e, ApproachDirectionIndex s,
                        ApproachDirectionIndex w) {
  const int at[4] = {clockwiseEighths(n), clockwiseEighths(e), clockwiseEighths(s), clockwiseEighths(w)};
  int round = 0;
  for (int i = 0; i < 4; ++i) {
    const int step = (at[(i + 1) % 4] - at[i] + 8) % 8;
    if (step == 0) return false;
    round += step;
  }
  return round == 8;
}

// The UTDF direction that points best along (dx, dy), east and north: the
// cardinal one unless an inter-cardinal one is closer by the margin. Exactly
// opposite vectors take exactly opposite directions, so a side street gets
// the same labels whichever way its artery is drawn.
bool bestApproachAlong(double dx, double dy, ApproachDirectionIndex& Dir) {
  const double l = std::hypot(dx, dy);
  // No length, no direction.
  if (!(l > 0) || !std::isfinite(l)) return false;
  double best = -3.4028234663852886e38, margin = 0;
  bool found = false;
  for (int i = 0; i < kApproachDirectionCount; ++i) {
    if (i == 4) margin = kInterCardinalMargin;
    const double c = dx / l * ApproachDirectionVector[i].X + dy / l * ApproachDirectionVector[i].Y;
    if (c > best + margin) {
      best = c;
      Dir = ApproachDirectionIndex(i);
      found = true;
    }
  }
  return found;
}

// Unit vector from Intersect to Neighbour; false for none or one at the same position.
bool unitToward(const IntersectionLink& Intersect, const IntersectionLink* Neighbour, double& x, double& y) {
  if (!Neighbour) return false;
  const auto& here = Intersect.IntersectionParameters->Static.IntersectionWide;
  const auto& there = Neighbour->IntersectionParameters->Static.IntersectionWide;
  const double dx = double(there.XNtwrk) - here.XNtwrk, dy = double(there.YNtwrk) - here.YNtwrk;
  const double l = std::hypot(dx, dy);
  if (!(l > 0) || !std::isfinite(l)) return false;
  x = dx / l;
  y = dy / l;
  return true;
}

}  // namespace

float& UtdfAvgLinkLength() {
  static float length = 0;
  return length;
}

double UtdfWrittenLength(double Feet) {
  if (!std::isfinite(Feet)) return Feet;
  return UtdfState().UtdfMetricUnits ? std::round(Feet * kMetresPerFoot * 10.0) / 10.0 / kMetresPerFoot
                                     : std::round(Feet);
}

double GetDirectionalCosineToToward(const IntersectionLink& Intersect, const IntersectionLink* Neighbour,
                                    ApproachDirectionIndex Dir) {
  double x = 0, y = 0;
  // A neighbour at the same position has no direction.
  if (!unitToward(Intersect, Neighbour, x, y)) return kUtdfNoValue;
  return x * ApproachDirectionVector[Dir].X + y * ApproachDirectionVector[Dir].Y;
}

bool GetBestApproachTo(const IntersectionLink& Intersect, const IntersectionLink* Neighbour,
                       ApproachDirectionIndex& Dir) {
  if (!Neighbour) return false;
  const auto& here = Intersect.IntersectionParameters->Static.IntersectionWide;
  const auto& there = Neighbour->IntersectionParameters->Static.IntersectionWide;
  return bestApproachAlong(double(there.XNtwrk) - here.XNtwrk, double(there.YNtwrk) - here.YNtwrk, Dir);
}

void EstimateRectangularMapping(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect) {
  if (!Preferences().DefaultParams.flag(DefaultParamRecord::InterCardinalUTDF)) return;
  if (Node.UtdfIntFlags & UtdfIntFlag(ifRectangularMappingEstimated)) return;

  const ArtOrientationIndex ar = CompassOrientationOfRightAt(ArtFrame, Intersect);
  TDiagramRoute* crossRoute = nullptr;
  IntersectionLink* cross = nullptr;
  const bool hasCross =
      GetPerpendicularLinkedIntersection(&ArtFrame, &Intersect, crossRoute, 0, cross) && cross && crossRoute;
  bool first = !hasCross;
  TUtdfRectangularMapping m = Node.RectangularMapping;
  const IntersectionLink* nbr[4] = {};
  bool nbrSet[4] = {};
  const auto dirOf = [&m](ArtOrientationIndex o) -> ApproachDirectionIndex& {
    return m[size_t(CompassSlot(o))].ApproachDirection;
  };

  ApproachDirectionIndex along[2] = {};
  bool alongSet[2] = {};
  for (DirectionIndex d : {DIRight, DILeft}) {
    ApproachDirectionIndex& b = along[d];
    if (!(alongSet[d] = GetBestApproachTo(Intersect, Intersect.NextIntersect[d], b))) continue;
    const DirectionIndex od = OppositeDirection[d];
    const ArtOrientationIndex o = OrientationOfDirection[ar][d], oo = OrientationOfDirection[ar][od];
    nbr[CompassSlot(o)] = Intersect.NextIntersect[d];
    nbrSet[CompassSlot(o)] = true;
    dirOf(o) = b;
    if (!nbrSet[CompassSlot(oo)]) {
      nbr[CompassSlot(oo)] = Intersect.NextIntersect[od];
      nbrSet[CompassSlot(oo)] = true;
      dirOf(oo) = OppositeApproachDirection[b];
    }
  }

  // A side street no diagram holds is labelled square to its artery. Where
  // the artery bends at the node (its two legs not labelled opposite), square
  // to the bisector of the bend, not to one leg: read back, a diagram may be
  // drawn the other way round, and the labels must not depend on which leg
  // comes first.
  if (first && (alongSet[DIRight] || alongSet[DILeft])) {
    const ArtOrientationIndex cwSide = Clockwise90Orientation[ar], ccwSide = CounterClockwise90Orientation[ar];
    double rx = 0, ry = 0, lx = 0, ly = 0;
    if (alongSet[DIRight] && alongSet[DILeft] && along[DILeft] != OppositeApproachDirection[along[DIRight]] &&
        unitToward(Intersect, Intersect.NextIntersect[DIRight], rx, ry) &&
        unitToward(Intersect, Intersect.NextIntersect[DILeft], lx, ly) &&
        bestApproachAlong(ry - ly, lx - rx, dirOf(cwSide))) {
      dirOf(ccwSide) = OppositeApproachDirection[dirOf(cwSide)];
    } else if (alongSet[DIRight]) {
      dirOf(cwSide) = quarterClockwise(along[DIRight]);
      dirOf(ccwSide) = quarterCounterClockwise(along[DIRight]);
    } else {
      dirOf(cwSide) = quarterCounterClockwise(along[DILeft]);
      dirOf(ccwSide) = quarterClockwise(along[DILeft]);
    }
  }

  if (hasCross) {
    const ArtOrientationIndex crossAr = CompassOrientationOfRightAt(*crossRoute, *cross);
    ApproachDirectionIndex crossAlong[2] = {};
    bool crossSet[2] = {};
    for (DirectionIndex d : {DIRight, DILeft}) {
      if (!(crossSet[d] = GetBestApproachTo(Intersect, cross->NextIntersect[d], crossAlong[d]))) continue;
      const ArtOrientationIndex o = OrientationOfDirection[crossAr][d];
      nbr[CompassSlot(o)] = cross->NextIntersect[d];
      nbrSet[CompassSlot(o)] = true;
      dirOf(o) = crossAlong[d];
    }
    // An open end of the cross street runs on straight from its other end,
    // as the artery's does. Left at the label the node was read with, it
    // depended on which of the node's streets a read export draws as the
    // artery: where the two legs toward neighbours lie on two diagrams (a
    // T whose through street the import draws on into the stem), the
    // invented ends then moved from trip to trip.
    for (DirectionIndex d : {DIRight, DILeft})
      if (crossSet[d] && !crossSet[OppositeDirection[d]])
        dirOf(OrientationOfDirection[crossAr][OppositeDirection[d]]) = OppositeApproachDirection[crossAlong[d]];
  }

  for (int pass = 0; pass < kMaxConflictPasses; ++pass) {
    bool changed = false;
    for (ArtOrientationIndex k : kGeometryCompass) {
      const ArtOrientationIndex p = Clockwise90Orientation[k];
      if (dirOf(k) != dirOf(p)) continue;
      const double c1 = GetDirectionalCosineToToward(Intersect, nbr[CompassSlot(k)], dirOf(k));
      const double c2 = GetDirectionalCosineToToward(Intersect, nbr[CompassSlot(p)], dirOf(p));
      // Two legs of one label, open ones too (both kept, an invented node
      // would take the other's place): the clockwise one turns on unless
      // the other fits its neighbour worse.
      changed = true;
      if (c1 >= c2 || c1 < -2)
        dirOf(p) = ClockwiseApproachDirection[dirOf(p)];
      else
        dirOf(k) = CounterClockwiseApproachDirection[dirOf(p)];
    }
    if (!changed) break;
  }

  // The import pairs a node's legs into streets by their order round the
  // node, every other leg one street: the legs' labels must run clockwise in
  // the compass order, or a read export joins the streets otherwise. A leg
  // without a neighbour (an end the export invents) whose label falls out of
  // that order (two streets meeting at one side of the node) takes the label
  // nearest to it between the legs beside it.
  for (ArtOrientationIndex k : kGeometryCompass) {
    if (nbr[CompassSlot(k)]) continue;
    const int before = clockwiseEighths(dirOf(CounterClockwise90Orientation[k]));
    const int span = (clockwiseEighths(dirOf(Clockwise90Orientation[k])) - before + 8) % 8;
    const int at = clockwiseEighths(dirOf(k));
    const int into = (at - before + 8) % 8;
    if (into > 0 && into < span) continue;
    int best = -1, bestOff = 9;
    for (int step = 1; step < span; ++step) {
      const int e = (before + step) % 8, off = std::min((e - at + 8) % 8, (at - e + 8) % 8);
      if (off < bestOff) best = e, bestOff = off;
    }
    if (best >= 0) dirOf(k) = directionOfEighths(best);
  }

  // Four labels in the compass order round the node, one per leg: else a
  // read export pairs other legs into streets, and a merge writes two legs'
  // data under one label. Where the geometry allows none (a street doubling
  // back at the node, both its legs on one side of the cross street), the
  // node keeps the square of compass labels, turned the eighths that fit its
  // neighbours best.
  if (!labelsRunClockwise(dirOf(North), dirOf(East), dirOf(South), dirOf(West))) {
    static constexpr int kTurns[8] = {0, 1, 7, 2, 6, 3, 5, 4};
    int bestTurn = 0;
    double bestFit = -std::numeric_limits<double>::infinity();
    for (int turn : kTurns) {
      double fit = 0;
      for (ArtOrientationIndex k : kGeometryCompass)
        if (nbr[CompassSlot(k)])
          fit += std::max(-1.0, GetDirectionalCosineToToward(Intersect, nbr[CompassSlot(k)],
                                                             directionOfEighths(compassEighths(k) + turn)));
      if (fit > bestFit + 1e-9) bestFit = fit, bestTurn = turn;
    }
    for (ArtOrientationIndex k : kGeometryCompass) dirOf(k) = directionOfEighths(compassEighths(k) + bestTurn);
  }

  for (ArtOrientationIndex k : kGeometryCompass) {
    TUtdfOrientationMapping& mk = m[size_t(CompassSlot(k))];
    const ApproachDirectionIndex g = quarterClockwise(mk.ApproachDirection);
    const ApproachDirectionIndex e = dirOf(OppositeOrientation[k]);
    const double t = double(ApproachDirectionVector[g].X) * ApproachDirectionVector[e].X +
                     double(ApproachDirectionVector[g].Y) * ApproachDirectionVector[e].Y;
    if (t > 0.2) {
      mk.ApproachLaneGroup[Thru] = ALRightTurn;
      mk.ApproachLaneGroup[RghtTrn] = ALHardRightTurn;
    } else if (t < -0.2) {
      mk.ApproachLaneGroup[Thru] = ALLeftTurn;
      mk.ApproachLaneGroup[LftTrn] = ALHardLeftTurn;
    }
  }

  // Above, a slot holds the leg toward its compass direction; the mapping
  // holds the approach of the traffic travelling that way, which enters from
  // the leg opposite. Where the artery bends at the node the two differ: its
  // lanes written under the leg's label named an entry the node lacks, and
  // the import (which labels approaches by their entry legs) dropped them.
  TUtdfRectangularMapping approaches = m;
  for (ArtOrientationIndex k : kGeometryCompass)
    approaches[size_t(CompassSlot(k))].ApproachDirection = OppositeApproachDirection[dirOf(OppositeOrientation[k])];
  Node.RectangularMapping = approaches;
  Node.UtdfIntFlags |= UtdfIntFlag(ifRectangularMappingEstimated);
}

ApproachDirectionIndex ExportedLegToward(const TUtdfIntersection& Node, ArtOrientationIndex o) {
  const auto label = [&Node](ArtOrientationIndex k) {
    return Node.RectangularMapping[size_t(CompassSlot(k))].ApproachDirection;
  };
  if (!Preferences().DefaultParams.flag(DefaultParamRecord::InterCardinalUTDF)) return label(o);
  return OppositeApproachDirection[label(OppositeOrientation[o])];
}

void SetNetworkPosition(TUtdfIntersection& Node) {
  const ArtOrientationIndex base = Node.ExternalBaseOrientation;
  if (base == OrRight || Node.LayoutData.NodeType != ExternalNode) return;
  if (IsCompassOrientation(base)) {
    const double s = std::max(0.7 * double(UtdfAvgLinkLength()), 100.0);
    const TUtdfVector v = ApproachDirectionVector[ExportedLegToward(Node, base)];
    TUtdfLayoutData& l = Node.LayoutData;
    // From the base node where the file has it: read back and exported
    // again, the external node comes out at the same place.
    l.X = float(UtdfWrittenLength(l.X) + s * v.X);
    l.Y = float(UtdfWrittenLength(l.Y) + s * v.Y);
    double rn = 0, rm = 0;
    GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(l.Latitude, rn, rm);
    rn /= 0.3048;
    rm /= 0.3048;
    const double c = std::cos(l.Latitude);
    if (c != 0 && rn > 0) l.Longitude += s * v.X / (c * rn);
    if (rm > 0) l.Latitude += s * v.Y / rm;
  }
  Node.ExternalBaseOrientation = OrRight;
}
