#include "utdf/UtdfPhaseOrder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "model/VoVars.h"
#include "utdf/UtdfState.h"

namespace {

constexpr float kPhaseTimeTolerance = 0.25f;
constexpr ArtOrientationIndex kCompassOrder[4] = {North, South, East, West};

bool timesMeet(float a, float b) { return std::fabs(a - b) <= kPhaseTimeTolerance; }

bool tableLoaded(const TUtdfIntersection& n, TFileTableLoaded t) { return (n.FileTableLoaded & TableBit(t)) != 0; }

// Pulls the mapped direction of compass direction o.
ApproachDirectionIndex& mappedOf(TUtdfIntersection& n, ArtOrientationIndex o) {
  return n.RectangularMapping[size_t(CompassSlot(o))].ApproachDirection;
}

bool legExists(const TUtdfIntersection& n, ApproachDirectionIndex leg) {
  return n.LayoutData.LinkData[leg].ConnectingIntID != 0;
}

bool sameBarrierRing(const TPackedByteArray& a, const TPackedByteArray& b) { return a[0] == b[0] && a[1] == b[1]; }

bool sameBRP(const TPackedByteArray& a, const TPackedByteArray& b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// The last phase bearing that barrier-ring-position value; nullptr when none.
const TUtdfPhaseData* phaseWithBRP(const TUtdfIntersection& n, const TPackedByteArray& brp) {
  const TUtdfPhaseData* found = nullptr;
  for (const TUtdfPhaseData& ph : n.PhasingData)
    if (sameBRP(ph.BarrierRingPosition, brp)) found = &ph;
  return found;
}

int indexInRing(const std::vector<TPackedByteArray>& ring, const TPackedByteArray& brp) {
  for (size_t i = 0; i < ring.size(); ++i)
    if (sameBRP(ring[i], brp)) return int(i);
  return -1;
}

void appendPhase(TPackedByteArray& list, uint8_t p) {
  for (uint8_t& b : list)
    if (b == 0) {
      b = p;
      return;
    }
}

// Barrier bits (1 and 2) of the valid phases of the list that the node's own lanes use.
uint8_t barrierSetUsedHere(const TUtdfIntersection& n, const TPackedByteArray& list) {
  uint8_t m = 0;
  for (uint8_t p : list) {
    if (!IsPhaseWithin(n, p) || n.LaneCountUsingPhaseHere(p - 1) <= 0) continue;
    const uint8_t barrier = BRPOf(n, p)[0];
    if (barrier == 1 || barrier == 2) m |= barrier;
  }
  return m;
}

// The three-leg correction: compass direction o takes the mapping of cw
// (clockwise true) or ccw.
void takeNeighbourMapping(TUtdfIntersection& n, ArtOrientationIndex o, bool clockwise) {
  const ArtOrientationIndex cw = Clockwise90Orientation[o];
  const ArtOrientationIndex ccw = CounterClockwise90Orientation[o];
  const ArtOrientationIndex op = OppositeOrientation[o];
  if (clockwise) {
    mappedOf(n, o) = mappedOf(n, cw);
    mappedOf(n, cw) = ClockwiseApproachDirection[mappedOf(n, cw)];
    mappedOf(n, op) = CounterClockwiseApproachDirection[mappedOf(n, ccw)];
  } else {
    mappedOf(n, o) = mappedOf(n, ccw);
    mappedOf(n, ccw) = CounterClockwiseApproachDirection[mappedOf(n, ccw)];
    mappedOf(n, op) = ClockwiseApproachDirection[mappedOf(n, cw)];
  }
}

struct PhaseOrderVector {
  double x = 0, y = 0;
};

// Unit vector from the neighbour toward o to the node; zero without one.
PhaseOrderVector unitFromNeighbour(const TUtdfIntersection& n, ArtOrientationIndex o) {
  const ApproachDirectionIndex leg = OppositeApproachDirection[MappedDirection(n, OppositeOrientation[o])];
  const TUtdfIntersection* nb = UtdfIntersections().Find(n.LayoutData.LinkData[leg].ConnectingIntID);
  if (!nb || n.LayoutData.LinkData[leg].ConnectingIntID == 0) return {};
  PhaseOrderVector v{double(n.LayoutData.X) - nb->LayoutData.X, double(n.LayoutData.Y) - nb->LayoutData.Y};
  double len = std::hypot(v.x, v.y);
  if (len == 0) len = 1;
  return {v.x / len, v.y / len};
}

double dot(const PhaseOrderVector& a, const PhaseOrderVector& b) { return a.x * b.x + a.y * b.y; }

bool entersFromCrossLegOnOneSide(const TUtdfIntersection& n, ApproachDirectionIndex d);

// Where the street bends at the node: 1 when the approach of compass
// direction o turns right onto the leg ahead of it, -1 when left, else 0.
int bendAhead(const TUtdfIntersection& n, ArtOrientationIndex o) {
  const ApproachDirectionIndex a = MappedDirection(n, o);
  const ApproachDirectionIndex ahead = OppositeApproachDirection[MappedDirection(n, OppositeOrientation[o])];
  if (!legExists(n, ahead) || !InboundLegExists(n, a)) return 0;
  if (entersFromCrossLegOnOneSide(n, a)) return 0;
  const TUtdfVector& right = ApproachDirectionVector[ClockwiseApproachDirection[ClockwiseApproachDirection[a]]];
  const TUtdfVector& to = ApproachDirectionVector[ahead];
  const double t = double(right.X) * to.X + double(right.Y) * to.Y;
  return t > 0.2 ? 1 : t < -0.2 ? -1 : 0;
}

void mapLaneGroups(TUtdfIntersection& n, ArtOrientationIndex o, bool threeMixedLegs) {
  TUtdfOrientationMapping& m = n.RectangularMapping[size_t(CompassSlot(o))];
  const ApproachDirectionIndex x = m.ApproachDirection;
  bool has[kApproachLaneGroupCount];
  int present = 0;
  for (int k = 0; k < kApproachLaneGroupCount; ++k) {
    // A lane group with a volume but no lane of its own (a turn from the
    // through lanes) is there too: its volume must not be lost.
    has[k] = n.HasLaneGroup(x, ApproachLaneGroupIndex(k)) || n.LaneData[size_t(k)][x].Volume > 0;
    if (has[k]) ++present;
  }
  auto& g = m.ApproachLaneGroup;
  if (present == 0) {
    // Nothing to go by but the legs: where the approach bends onto the
    // street ahead, its through is in the turn of that side, as the export
    // writes it (with the approach's other values: right turns on red, peak
    // hour factors).
    if (const int bend = bendAhead(n, o); bend > 0) {
      g[Thru] = ALRightTurn;
      g[RghtTrn] = ALHardRightTurn;
    } else if (bend < 0) {
      g[Thru] = ALLeftTurn;
      g[LftTrn] = ALHardLeftTurn;
    }
  } else if (present == 3) {
    static constexpr ApproachLaneGroupIndex order[] = {ALUTurn,   ALHardLeftTurn, ALLeftTurn,
                                                       ALThrough, ALRightTurn,    ALHardRightTurn};
    int next = 0;
    static constexpr LaneGroupIndex roles[] = {LftTrn, Thru, RghtTrn};
    for (ApproachLaneGroupIndex k : order)
      if (has[k] && next < 3) g[roles[next++]] = k;
  } else if (present == 1) {
    static constexpr ApproachLaneGroupIndex order[] = {ALHardLeftTurn, ALLeftTurn,      ALThrough,
                                                       ALRightTurn,    ALHardRightTurn, ALUTurn};
    for (ApproachLaneGroupIndex k : order)
      if (has[k]) {
        g[Thru] = k;
        break;
      }
  } else if (has[ALThrough]) {
    if (!has[ALRightTurn]) g[RghtTrn] = ALHardRightTurn;
    if (!has[ALLeftTurn]) g[LftTrn] = ALHardLeftTurn;
  } else if (const int bend = bendAhead(n, o); bend > 0 && has[ALRightTurn]) {
    // An approach bending onto the street ahead holds its through in the
    // turn of that side, as the export writes it; its own turn that way is
    // the hard one. Read as a turn, the through lost its phase on the next trip.
    g[Thru] = ALRightTurn;
    g[RghtTrn] = ALHardRightTurn;
    if (!has[ALLeftTurn]) g[LftTrn] = ALHardLeftTurn;
  } else if (bend < 0 && has[ALLeftTurn]) {
    g[Thru] = ALLeftTurn;
    g[LftTrn] = ALHardLeftTurn;
    if (!has[ALRightTurn]) g[RghtTrn] = ALHardRightTurn;
  } else if (has[ALRightTurn] && has[ALHardRightTurn]) {
    g[Thru] = ALRightTurn;
    g[RghtTrn] = ALHardRightTurn;
    if (!has[ALLeftTurn]) g[LftTrn] = ALHardLeftTurn;
  } else if (has[ALLeftTurn] && has[ALHardLeftTurn]) {
    g[Thru] = ALLeftTurn;
    g[LftTrn] = ALHardLeftTurn;
    if (!has[ALRightTurn]) g[RghtTrn] = ALHardRightTurn;
  } else if (threeMixedLegs) {
    const auto leftOnly = [&](ApproachLaneGroupIndex& target) {
      if (has[ALHardLeftTurn] && !has[ALLeftTurn])
        target = ALHardLeftTurn;
      else if (has[ALLeftTurn] && !has[ALHardLeftTurn])
        target = ALLeftTurn;
    };
    if (InboundLegExists(n, MappedDirection(n, Clockwise90Orientation[o]))) {
      leftOnly(g[LftTrn]);
      if (InboundLegExists(n, MappedDirection(n, OppositeOrientation[o]))) {
        if (has[ALHardRightTurn] && !has[ALRightTurn])
          g[Thru] = ALHardRightTurn;
        else if (has[ALRightTurn] && !has[ALHardRightTurn])
          g[Thru] = ALRightTurn;
      }
    } else {
      leftOnly(g[Thru]);
    }
  }
  // A turn role left on an empty lane group takes the hard turn of its side
  // when no other role holds that one, so its lanes and volume are not lost.
  for (const auto& [role, hard] : {std::pair{LftTrn, ALHardLeftTurn}, std::pair{RghtTrn, ALHardRightTurn}})
    if (!has[g[role]] && has[hard] && g[Thru] != hard && g[role == LftTrn ? RghtTrn : LftTrn] != hard) g[role] = hard;
  // A turn lane group made the through leaves its turn role: the turn takes
  // a lane group that holds nothing (the one the through gave up first), so
  // no lane group stands for two movements and is written out twice.
  for (LaneGroupIndex role : {LftTrn, RghtTrn}) {
    if (g[role] != g[Thru]) continue;
    const LaneGroupIndex other = role == LftTrn ? RghtTrn : LftTrn;
    static constexpr ApproachLaneGroupIndex spare[] = {ALThrough,      ALLeftTurn,      ALRightTurn,
                                                       ALHardLeftTurn, ALHardRightTurn, ALUTurn};
    for (ApproachLaneGroupIndex k : spare)
      if (!has[k] && k != g[Thru] && k != g[other]) {
        g[role] = k;
        break;
      }
  }
}

// A node of more than four legs (a diagonal street across a grid
// junction): the diagram holds two streets, so the two with the most lanes
// coming in are kept, each whole, and turned onto the compass directions
// nearest to their own, keeping the legs' clockwise order. The other legs
// are left out (the import names them). False when fewer than two streets
// come in.
bool mapTwoWidestStreets(TUtdfIntersection& Node) {
  // Travel directions of the four axes, and their bearings in degrees.
  static constexpr ApproachDirectionIndex axis[4][2] = {
      {ADNorth, ADSouth}, {ADNorthEast, ADSouthWest}, {ADEast, ADWest}, {ADSouthEast, ADNorthWest}};
  static constexpr double bearing[kApproachDirectionCount] = {0, 180, 90, 270, 45, 225, 135, 315};
  int lanes[4] = {}, legs[4] = {};
  for (int a = 0; a < 4; ++a)
    for (ApproachDirectionIndex d : axis[a])
      if (InboundLegExists(Node, d) || legExists(Node, d)) {
        ++legs[a];
        lanes[a] += Node.GetApproachLanes(d);
      }
  int first = -1, second = -1;
  const auto better = [&](int a, int b) {
    return b < 0 || lanes[a] > lanes[b] || (lanes[a] == lanes[b] && legs[a] > legs[b]);
  };
  for (int a = 0; a < 4; ++a) {
    if (legs[a] == 0) continue;
    if (better(a, first)) {
      second = first;
      first = a;
    } else if (better(a, second)) {
      second = a;
    }
  }
  if (first < 0 || second < 0) return false;
  // North-south from one street, east-west from the other, each either way
  // round: the choice nearest to the legs' own bearings.
  const auto off = [](double a, double b) {
    const double d = std::fabs(std::fmod(a - b + 540.0, 360.0) - 180.0);
    return d;
  };
  double best = 1e9;
  ApproachDirectionIndex choice[4] = {};
  for (int ns : {first, second}) {
    const int ew = ns == first ? second : first;
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        const ApproachDirectionIndex n = axis[ns][i], s = axis[ns][1 - i], e = axis[ew][j], w = axis[ew][1 - j];
        const double cost = off(bearing[n], 0) + off(bearing[s], 180) + off(bearing[e], 90) + off(bearing[w], 270);
        if (cost < best - 1e-9) {
          best = cost;
          choice[0] = n, choice[1] = s, choice[2] = e, choice[3] = w;
        }
      }
  }
  mappedOf(Node, North) = choice[0];
  mappedOf(Node, South) = choice[1];
  mappedOf(Node, East) = choice[2];
  mappedOf(Node, West) = choice[3];
  return true;
}

// A UTDF direction as eighths of a turn clockwise from north.
int eighthsFromNorth(ApproachDirectionIndex d) {
  static constexpr int eighths[kApproachDirectionCount] = {0, 4, 2, 6, 1, 5, 3, 7};
  return eighths[d];
}

// A node of four legs, two of them lying opposite each other with through
// lanes between them and the other two both on one side of that line (a
// single-point interchange whose ramps come in from the same side of the
// artery): Street is the leg of the straight street right before the other
// two, clockwise; Cross the other two in clockwise order from it. False for
// any other node. Without through lanes the legs alone cannot tell that
// street from two streets bent across each other, which an export labels
// so that every other leg round the node is one street.
bool crossLegsOnOneSide(const TUtdfIntersection& n, ApproachDirectionIndex& Street,
                        std::array<ApproachDirectionIndex, 2>& Cross) {
  std::vector<ApproachDirectionIndex> legs;
  for (int leg = 0; leg < kApproachDirectionCount; ++leg)
    if (legExists(n, ApproachDirectionIndex(leg))) legs.push_back(ApproachDirectionIndex(leg));
  if (legs.size() != 4) return false;
  for (ApproachDirectionIndex a : legs) {
    const ApproachDirectionIndex b = OppositeApproachDirection[a];
    if (!legExists(n, b)) continue;
    // Traffic from each of the two legs travels toward the other.
    if (n.LaneData[ALThrough][a].Lanes <= 0 && n.LaneData[ALThrough][b].Lanes <= 0) continue;
    std::array<int, 2> at{};
    int k = 0;
    for (ApproachDirectionIndex l : legs)
      if (l != a && l != b) {
        Cross[size_t(k)] = l;
        at[size_t(k++)] = (eighthsFromNorth(l) - eighthsFromNorth(a) + 8) % 8;
      }
    // Both within the half turn clockwise from a.
    if (k != 2 || at[0] >= 4 || at[1] >= 4) continue;
    if (at[1] < at[0]) std::swap(Cross[0], Cross[1]);
    Street = a;
    return true;
  }
  return false;
}

// The approach of travel direction d enters from a cross leg of such a
// node: the leg ahead of it is the other cross leg, a turn of a quarter or
// more, not the street bending on.
bool entersFromCrossLegOnOneSide(const TUtdfIntersection& n, ApproachDirectionIndex d) {
  ApproachDirectionIndex street{};
  std::array<ApproachDirectionIndex, 2> cross{};
  const ApproachDirectionIndex leg = OppositeApproachDirection[d];
  return crossLegsOnOneSide(n, street, cross) && (leg == cross[0] || leg == cross[1]);
}

// Such a node: the straight legs are one street, the other two the cross
// street. Paired by their order round the node (every other leg one
// street), the straight street was broken in two and each half drawn with
// a ramp. Of the cross street's two slots each cross leg takes the one
// whose leg lies nearer to it; where both lie alike (ramps 45 degrees
// either side of square), the first leg clockwise from the street takes the
// slot next to it clockwise, so every reading of the same legs maps them
// alike.
bool mapStreetWithCrossLegsOnOneSide(TUtdfIntersection& Node) {
  ApproachDirectionIndex a{};
  std::array<ApproachDirectionIndex, 2> cross{};
  if (!crossLegsOnOneSide(Node, a, cross)) return false;
  const ApproachDirectionIndex b = OppositeApproachDirection[a];
  const auto at = [a](ApproachDirectionIndex l) { return (eighthsFromNorth(l) - eighthsFromNorth(a) + 8) % 8; };
  // Traffic from leg a travels toward b; a's slot is that travel's compass.
  // The legs of the cross slots lie a quarter turn clockwise of a (next)
  // and three quarters (other).
  const ArtOrientationIndex fromA = CompassOfApproachDirection(b);
  const ArtOrientationIndex next = Clockwise90Orientation[fromA], other = OppositeOrientation[next];
  const auto off = [](int x, int y) { return std::min((x - y + 8) % 8, (y - x + 8) % 8); };
  const bool keep = off(at(cross[0]), 2) + off(at(cross[1]), 6) <= off(at(cross[0]), 6) + off(at(cross[1]), 2);
  mappedOf(Node, fromA) = b;
  mappedOf(Node, OppositeOrientation[fromA]) = a;
  mappedOf(Node, next) = OppositeApproachDirection[cross[keep ? 0 : 1]];
  mappedOf(Node, other) = OppositeApproachDirection[cross[keep ? 1 : 0]];
  return true;
}

}  // namespace

bool InboundLegExists(const TUtdfIntersection& Node, ApproachDirectionIndex d) {
  return legExists(Node, OppositeApproachDirection[d]);
}

const char* CompassWord(ArtOrientationIndex o) {
  switch (o) {
    case North:
      return "North";
    case South:
      return "South";
    case East:
      return "East";
    case West:
      return "West";
    default:
      return "";
  }
}

ArtOrientationIndex CompassOfApproachDirection(ApproachDirectionIndex d) {
  static constexpr ArtOrientationIndex compass[kApproachDirectionCount] = {North, South, East, West,
                                                                           North, South, East, West};
  return compass[d];
}

void RotateMappingToLeg(TUtdfIntersection& Node, ArtOrientationIndex Index, ApproachDirectionIndex& Dir,
                        ArtOrientationIndex Other, bool AtMostThree, bool RequireLanes) {
  int steps = 0;
  for (;;) {
    if (!(Index != Other && ClockwiseApproachDirection[Dir] == MappedDirection(Node, Other)))
      Dir = ClockwiseApproachDirection[Dir];
    ++steps;
    if (InboundLegExists(Node, Dir) && (!RequireLanes || Node.GetApproachLanes(Dir) > 0)) break;
    if (AtMostThree && steps >= 3) break;
    if (steps >= 8) break;
  }
  mappedOf(Node, Index) = Dir;
}

void MapOrientationsFromLayout(TUtdfIntersection& Node) {
  Node.InvolvedInArtery = 0;
  int c1 = 0, c2 = 0, c3 = 0, c4 = 0;
  for (int leg = 0; leg < kApproachDirectionCount; ++leg) {
    if (!legExists(Node, ApproachDirectionIndex(leg))) continue;
    const bool noLanes = Node.GetApproachLanes(OppositeApproachDirection[leg]) == 0;
    if (leg < 4) {
      ++c1;
      if (noLanes) ++c3;
    } else {
      ++c2;
      if (noLanes) ++c4;
    }
  }
  const int legs = c1 + c2;
  if (legs == 2) {
    int d = 0;
    while (d < kApproachDirectionCount && !InboundLegExists(Node, ApproachDirectionIndex(d))) ++d;
    const auto first = ApproachDirectionIndex(d);
    const ArtOrientationIndex w = CompassOfApproachDirection(first);
    ApproachDirectionIndex dir = CounterClockwiseApproachDirection[first];
    RotateMappingToLeg(Node, w, dir, w, false, false);
    RotateMappingToLeg(Node, OppositeOrientation[w], dir, w, false, false);
    // A corner straightened onto one street: a cross slot still naming an
    // approach the street took (its lanes and phases read twice, its own
    // approach's lost) takes an approach left to the cross street instead.
    const ApproachDirectionIndex a = mappedOf(Node, w), b = mappedOf(Node, OppositeOrientation[w]);
    const ArtOrientationIndex cross[2] = {Clockwise90Orientation[w], CounterClockwise90Orientation[w]};
    for (int k = 0; k < 2; ++k) {
      ApproachDirectionIndex& slot = mappedOf(Node, cross[k]);
      if (slot != a && slot != b) continue;
      const ApproachDirectionIndex other = mappedOf(Node, cross[1 - k]);
      for (ApproachDirectionIndex x : {ADNorth, ADSouth, ADEast, ADWest})
        if (x != a && x != b && x != other) {
          slot = x;
          break;
        }
    }
  } else if (c1 == 0) {
    mappedOf(Node, North) = ADNorthEast;
    mappedOf(Node, South) = ADSouthWest;
    mappedOf(Node, East) = ADSouthEast;
    mappedOf(Node, West) = ADNorthWest;
  } else if (legs > 4 && mapTwoWidestStreets(Node)) {
  } else if (c2 > 0) {
    const int a = c1 - c3, b = c2 - c4;
    const int start = (a > b || (a == b && a > 0) || a == 1) ? ADNorth : ADNorthEast;
    int d = start;
    for (int i = 0; i < kApproachDirectionCount; ++i) {
      d = (start + i) % kApproachDirectionCount;
      if (InboundLegExists(Node, ApproachDirectionIndex(d))) break;
    }
    const ArtOrientationIndex w = CompassOfApproachDirection(ApproachDirectionIndex(d));
    ApproachDirectionIndex dir = CounterClockwiseApproachDirection[d];
    ArtOrientationIndex o = w;
    for (int i = 0; i < 4; ++i, o = Clockwise90Orientation[o])
      RotateMappingToLeg(Node, o, dir, w, legs<4, c3 + c4> 0 && legs > 4);
  }

  if (legs == 4) mapStreetWithCrossLegsOnOneSide(Node);

  if (legs == 3 && !AreOpposingApproaches(Node, MappedDirection(Node, North), MappedDirection(Node, South)) &&
      !AreOpposingApproaches(Node, MappedDirection(Node, East), MappedDirection(Node, West))) {
    ArtOrientationIndex o = West;
    for (ArtOrientationIndex c : {North, South, East}) {
      const ApproachDirectionIndex leg = OppositeApproachDirection[MappedDirection(Node, c)];
      if (Node.LayoutData.LinkData[leg].ConnectingIntID <= 0) {
        o = c;
        break;
      }
    }
    const ArtOrientationIndex cw = Clockwise90Orientation[o], ccw = CounterClockwise90Orientation[o],
                              op = OppositeOrientation[o];
    if (AreOpposingApproaches(Node, MappedDirection(Node, op), MappedDirection(Node, cw))) {
      takeNeighbourMapping(Node, o, true);
    } else if (AreOpposingApproaches(Node, MappedDirection(Node, op), MappedDirection(Node, ccw))) {
      takeNeighbourMapping(Node, o, false);
    } else if (Node.LayoutData.NodeType == UnsignalizedIntersection) {
      const PhaseOrderVector vcw = unitFromNeighbour(Node, cw), vccw = unitFromNeighbour(Node, ccw),
                             vop = unitFromNeighbour(Node, op);
      const double dO = dot(vcw, vccw), dCw = dot(vcw, vop), dCcw = dot(vccw, vop);
      if (dCw < dO || dCcw < dO) takeNeighbourMapping(Node, o, dCw >= dCcw);
    }
  }

  const bool threeMixedLegs = legs == 3 && c1 > 0 && c2 > 0;
  for (ArtOrientationIndex o : kCompassOrder)
    if (InboundLegExists(Node, MappedDirection(Node, o))) mapLaneGroups(Node, o, threeMixedLegs);

  Node.UtdfIntFlags |= UtdfIntFlag(ifRectangularMappingEstimated);
}

void MapLaneGroupsOfMapping(TUtdfIntersection& Node) {
  int cardinal = 0, interCardinal = 0;
  for (int leg = 0; leg < kApproachDirectionCount; ++leg)
    if (legExists(Node, ApproachDirectionIndex(leg))) ++(leg < 4 ? cardinal : interCardinal);
  const bool threeMixedLegs = cardinal + interCardinal == 3 && cardinal > 0 && interCardinal > 0;
  for (ArtOrientationIndex o : kCompassOrder) {
    Node.RectangularMapping[size_t(CompassSlot(o))].ApproachLaneGroup = TUtdfOrientationMapping{}.ApproachLaneGroup;
    if (InboundLegExists(Node, MappedDirection(Node, o))) mapLaneGroups(Node, o, threeMixedLegs);
  }
}

std::vector<ApproachDirectionIndex> LegsLeftOutOfMapping(const TUtdfIntersection& Node) {
  std::vector<ApproachDirectionIndex> out;
  for (int leg = 0; leg < kApproachDirectionCount; ++leg) {
    const auto l = ApproachDirectionIndex(leg);
    if (Node.LayoutData.LinkData[l].ConnectingIntID <= 0) continue;
    bool held = false;
    for (ArtOrientationIndex o : kCompassOrder) {
      const ApproachDirectionIndex m = MappedDirection(Node, o);
      held = held || m == l || OppositeApproachDirection[m] == l;
    }
    if (!held) out.push_back(l);
  }
  return out;
}

QString DescribeLegsLeftOut(const TUtdfIntersection& Node) {
  static const char* const legWord[kApproachDirectionCount] = {"north",     "south",     "east",      "west",
                                                               "northeast", "southwest", "southeast", "northwest"};
  const std::vector<ApproachDirectionIndex> out = LegsLeftOutOfMapping(Node);
  if (out.empty()) return {};
  // Phases of the held approaches stay; the others go with their legs.
  std::vector<int> kept, lost;
  for (ArtOrientationIndex o : kCompassOrder)
    for (const auto& groups : Node.LaneData)
      for (const TPackedByteArray* list :
           {&groups[MappedDirection(Node, o)].Phase, &groups[MappedDirection(Node, o)].PermPhase})
        for (uint8_t p : *list)
          if (p != 0) kept.push_back(p);
  QStringList legs;
  for (ApproachDirectionIndex l : out) {
    // Traffic from the leg travels the opposite way; the link record of that
    // travel direction names its street.
    const ApproachDirectionIndex in = OppositeApproachDirection[l];
    QString street = Node.LayoutData.LinkData[in].StreetName.trimmed();
    if (street.isEmpty()) street = Node.LayoutData.LinkData[l].StreetName.trimmed();
    legs << (street.isEmpty() ? QStringLiteral("the %1 leg").arg(QLatin1String(legWord[l]))
                              : QStringLiteral("the %1 leg (%2)").arg(QLatin1String(legWord[l]), street));
    for (const auto& groups : Node.LaneData)
      for (const TPackedByteArray* list : {&groups[in].Phase, &groups[in].PermPhase})
        for (uint8_t p : *list)
          if (p != 0 && std::find(kept.begin(), kept.end(), p) == kept.end() &&
              std::find(lost.begin(), lost.end(), p) == lost.end())
            lost.push_back(p);
  }
  std::sort(lost.begin(), lost.end());
  QStringList phases;
  for (int p : lost) phases << QString::number(p);
  QString line = QStringLiteral("\tNode #%1: %2").arg(Node.IDNumber).arg(legs.join(QStringLiteral(", ")));
  if (!phases.isEmpty())
    line += (phases.size() == 1 ? QStringLiteral(", with phase %1") : QStringLiteral(", with phases %1"))
                .arg(phases.join(QStringLiteral(", ")));
  return line + QLatin1Char('.');
}

int ComparePhaseOrder(TUtdfIntersection& Node, const TPackedByteArray& A, const TPackedByteArray& B) {
  const TUtdfPhaseData* a = phaseWithBRP(Node, A);
  const TUtdfPhaseData* b = phaseWithBRP(Node, B);
  const bool timed = a && b && a->PhaseStart != a->PhaseEnd && b->PhaseStart != b->PhaseEnd;
  if (A[1] == B[1]) {
    if (A[0] == B[0]) return int(A[2]) - int(B[2]);
    // Across a barrier, phases that follow one another in time are in that
    // order whatever the ring's list says: phases the signal does not run
    // keep their places in the list, so the list's last phase need not be
    // the one that wraps round to its first (a T whose cross phase runs
    // between the artery's 2 and 4, phase 1 unused: 4 runs right before 2).
    if (timed) {
      if (timesMeet(a->PhaseEnd, b->PhaseStart)) return -1;
      if (timesMeet(b->PhaseEnd, a->PhaseStart)) return 1;
    }
    if (A[1] < 1 || A[1] > 4) return int(A[0]) - int(B[0]);
    const std::vector<TPackedByteArray>& ring = Node.GetRingOfBRPs(A[1] - 1);
    const int h = indexInRing(ring, A), l = indexInRing(ring, B);
    const int last = int(ring.size()) - 1;
    if (h == last && l == 0) return -1;
    if (l == last && h == 0) return 1;
    return h - l;
  }
  if (timed) {
    if (timesMeet(a->PhaseEnd, b->PhaseStart)) return -1;
    if (timesMeet(b->PhaseEnd, a->PhaseStart)) return 1;
  }
  return int(A[0]) - int(B[0]);
}

bool ChainPhasesInTime(const TUtdfIntersection& Node, const TPackedByteArray& Phases, TPackedByteArray& Chain,
                       float& StartTime, float& EndTime) {
  Chain = {};
  StartTime = EndTime = 0;
  std::vector<uint8_t> candidates;
  for (uint8_t p : Phases) {
    if (!IsPhaseWithin(Node, p) || Node.LaneCountUsingPhaseHere(p - 1) <= 0) continue;
    const TUtdfPhaseData& ph = Node.PhasingData[size_t(p - 1)];
    if (std::fabs(ph.PhaseStart - ph.PhaseEnd) > kPhaseTimeTolerance) candidates.push_back(p);
  }
  if (candidates.empty()) return false;
  const auto phase = [&Node](uint8_t p) -> const TUtdfPhaseData& { return Node.PhasingData[size_t(p - 1)]; };
  std::vector<uint8_t> chain{candidates.front()};
  std::vector<bool> inChain(candidates.size(), false);
  inChain[0] = true;
  // Each pass inserts at least one candidate or ends: at most four passes.
  for (bool inserted = true; inserted;) {
    inserted = false;
    for (size_t c = 0; c < candidates.size(); ++c) {
      if (inChain[c]) continue;
      const TUtdfPhaseData& cand = phase(candidates[c]);
      for (size_t m = 0; m < chain.size(); ++m) {
        const TUtdfPhaseData& member = phase(chain[m]);
        if (timesMeet(member.PhaseEnd, cand.PhaseStart)) {
          chain.insert(chain.begin() + long(m) + 1, candidates[c]);
        } else if (timesMeet(member.PhaseStart, cand.PhaseEnd)) {
          chain.insert(chain.begin() + long(m), candidates[c]);
        } else {
          continue;
        }
        inChain[c] = true;
        inserted = true;
        break;
      }
    }
  }
  for (size_t i = 0; i < chain.size() && i < Chain.size(); ++i) Chain[i] = chain[i];
  StartTime = phase(chain.front()).PhaseStart;
  EndTime = phase(chain.back()).PhaseEnd;
  return CountLeadingPhases(Phases) == int(chain.size());
}

bool AreOpposingApproaches(TUtdfIntersection& Node, ApproachDirectionIndex A, ApproachDirectionIndex B) {
  if (!InboundLegExists(Node, A) || !InboundLegExists(Node, B) || !Node.IsSignalizedIntersection()) return false;
  Node.MakeCommonLaneData();
  for (int i = 0; i < kApproachLaneGroupCount; ++i)
    for (int k = 0; k < kApproachLaneGroupCount; ++k) {
      const TPackedByteArray& qs = Node.CommonLaneData()[size_t(i)][A].Phase;
      const TPackedByteArray& rs = Node.CommonLaneData()[size_t(k)][B].Phase;
      for (size_t j = 0; j < qs.size(); ++j) {
        const uint8_t q = qs[j];
        if (!IsPhaseWithin(Node, q)) continue;
        for (size_t l = 0; l < rs.size(); ++l) {
          const uint8_t r = rs[l];
          if (!IsPhaseWithin(Node, r)) continue;
          if (i == k && (i == ALThrough || i == ALLeftTurn) && q == rs[j]) return true;
          const TPackedByteArray& bq = BRPOf(Node, q);
          const TPackedByteArray& br = BRPOf(Node, r);
          if (sameBarrierRing(bq, br) && bq[2] != br[2]) return true;
        }
      }
    }
  return false;
}

int GetLaneGroupBarrierRing(TUtdfIntersection& Node, ApproachDirectionIndex Dir, ApproachLaneGroupIndex LaneGroup) {
  Node.MakeCommonLaneData();
  const TPackedByteArray phases = Node.GetLaneGroupPhases(Dir, LaneGroup, true);
  for (uint8_t p : phases) {
    if (!IsPhaseWithin(Node, p)) continue;
    const TPackedByteArray& brp = BRPOf(Node, p);
    const int value = int(brp[0]) * 256 + int(brp[1]);
    if (value != 0) return value;
  }
  return 0;
}

bool GetSplitPhasing(TUtdfIntersection& Node, ArtOrientationIndex o, int /*Plan*/, bool& First,
                     TPackedByteArray& Phases) {
  First = false;
  Phases = {};
  const ArtOrientationIndex op = OppositeOrientation[o];
  const TPackedByteArray p = Node.GetLaneGroupPhases(MappedDirection(Node, o), MappedLaneGroup(Node, o, Thru), false);
  const TPackedByteArray t = Node.GetLaneGroupPhases(MappedDirection(Node, op), MappedLaneGroup(Node, op, Thru), false);
  const uint8_t mP = barrierSetUsedHere(Node, p);
  const uint8_t mT = barrierSetUsedHere(Node, t);
  if (mP != 3 || mT == 3) return false;
  // Split phases never run the two approaches at once: an opposing through
  // beside one of the approach's phases (same barrier, other ring) runs with
  // it, and the approach's phases are one through run across the barrier.
  for (uint8_t a : p) {
    if (!IsPhaseWithin(Node, a) || Node.LaneCountUsingPhaseHere(a - 1) <= 0) continue;
    for (uint8_t b : t)
      if (IsPhaseWithin(Node, b) && Node.LaneCountUsingPhaseHere(b - 1) > 0 && a != b &&
          BRPOf(Node, a)[0] == BRPOf(Node, b)[0] && BRPOf(Node, a)[1] != BRPOf(Node, b)[1])
        return false;
  }
  First = mT == 2;
  const TPackedByteArray& own = Node.LaneData[MappedLaneGroup(Node, o, Thru)][MappedDirection(Node, o)].Phase;
  for (size_t j = 0; j < p.size(); ++j) {
    const uint8_t ph = p[j];
    if (!IsPhaseWithin(Node, ph) || Node.LaneCountUsingPhaseHere(ph - 1) <= 0) continue;
    const uint8_t barrier = BRPOf(Node, ph)[0];
    if ((barrier != 1 && barrier != 2) || barrier == mT) continue;
    const uint8_t ownPhase = own[j];
    appendPhase(Phases, ownPhase);
    First = IsPhaseWithin(Node, ownPhase) && BRPOf(Node, ownPhase)[2] > 1;
  }
  return true;
}

void GetLeftTurnSequence(TUtdfIntersection& Node, ArtOrientationIndex o, int Plan, bool& Leading, bool& Lagging) {
  Leading = Lagging = false;
  const ArtOrientationIndex op = OppositeOrientation[o];
  const ApproachDirectionIndex x = MappedDirection(Node, o), xOp = MappedDirection(Node, op);
  const bool phasings = tableLoaded(Node, IsPhasingsTableLoaded);
  const bool timings = tableLoaded(Node, IsTimingsTableLoaded);

  TPackedByteArray t = Node.GetLaneGroupPhases(xOp, MappedLaneGroup(Node, op, Thru), false);
  if (IsByteArrayEmpty(t)) t = Node.GetLaneGroupPhases(xOp, MappedLaneGroup(Node, op, RghtTrn), false);
  // An opposing approach with turn lanes only is served by its left-turn
  // phases: they stand for its through.
  if (IsByteArrayEmpty(t)) t = Node.GetLaneGroupPhases(xOp, MappedLaneGroup(Node, op, LftTrn), false);
  TPackedByteArray chain{};
  float tStart = 0, tEnd = 0;
  const bool tChain = ChainPhasesInTime(Node, t, chain, tStart, tEnd);
  if (tChain) t = {chain[0], 0, 0, 0};

  int lead = 0, lag = 0;
  const ApproachLaneGroupIndex gl = MappedLaneGroup(Node, o, LftTrn);
  if (phasings && GetLaneGroupBarrierRing(Node, x, gl) > 0) {
    TPackedByteArray l = Node.GetLaneGroupPhases(x, gl, true);
    // A left turning in just the phases of its own through, none of which
    // the opposing through runs (split phasing).
    const TPackedByteArray ownThrough = Node.GetLaneGroupPhases(x, MappedLaneGroup(Node, o, Thru), false);
    bool inOwnThrough = !IsByteArrayEmpty(l);
    for (uint8_t p : l)
      if (p != 0 && !ByteArrayContains(p, ownThrough)) inOwnThrough = false;
    for (uint8_t p : ownThrough)
      if (p != 0 && (!ByteArrayContains(p, l) || ByteArrayContains(p, t))) inOwnThrough = false;
    float lStart = 0, lEnd = 0;
    const bool lChain = ChainPhasesInTime(Node, l, chain, lStart, lEnd);
    if (lChain) l = {chain[0], 0, 0, 0};
    // Such a left and an opposing through that meet at both ends fill the
    // ring between them (a corner's two approaches in one ring): each runs
    // both before and after the other, and the ring's order says which
    // leads. Taken from the times, both led, and the merge of the export
    // read its split phases as two leading lefts.
    const bool before = timesMeet(lEnd, tStart), after = timesMeet(tEnd, lStart);
    if (tChain && lChain && (before || after) && !(before && after && inOwnThrough)) {
      if (before) {
        Leading = true;
        return;
      }
      Lagging = true;
      return;
    }
    lead = lag = 1;
    for (uint8_t lp : l) {
      if (!IsPhaseWithin(Node, lp) || Node.LaneCountUsingPhaseHere(lp - 1) <= 0) continue;
      for (uint8_t tp : t) {
        if (!IsPhaseWithin(Node, tp) || Node.LaneCountUsingPhaseHere(tp - 1) <= 0) continue;
        const int c = ComparePhaseOrder(Node, BRPOf(Node, lp), BRPOf(Node, tp));
        if (c < 0) lead = 2;
        if (c > 0) lag = 2;
      }
    }
  }

  const bool hasPlan = Plan >= 0 && Plan < int(Node.TimingPlan.size());
  const TPackedByteArray ld = hasPlan ? Node.TimingPlan[size_t(Plan)].LeadingPhases : TPackedByteArray{};
  int leadLD = 0, lagLD = 0;
  if (timings) {
    const TPackedByteArray l = Node.GetLaneGroupPhases(x, gl, true);
    leadLD = lagLD = 1;
    for (size_t k = 0; k < 4; ++k) {
      if (ByteArrayContains(l[k], ld)) leadLD = 2;
      if (ByteArrayContains(t[k], ld) || (IsByteArrayEmpty(t) && leadLD != 2)) lagLD = 2;
    }
  }

  Node.MakeCommonLaneData();
  // A turn-only approach leads, unless its left runs beside the opposing
  // through (same barrier, other ring, or the very same phase): counted
  // before that through it would fill the ring twice over.
  bool besideOpposingThrough = false;
  if (phasings)
    for (uint8_t lp : Node.GetLaneGroupPhases(x, gl, true)) {
      if (!IsPhaseWithin(Node, lp) || Node.LaneCountUsingPhaseHere(lp - 1) <= 0) continue;
      for (uint8_t tp : t)
        if (IsPhaseWithin(Node, tp) && Node.LaneCountUsingPhaseHere(tp - 1) > 0 &&
            BRPOf(Node, lp)[0] == BRPOf(Node, tp)[0] && (BRPOf(Node, lp)[1] != BRPOf(Node, tp)[1] || lp == tp))
          besideOpposingThrough = true;
    }
  if (!besideOpposingThrough && Node.CommonLaneData()[gl][x].Lanes > 0 &&
      Node.CommonLaneData()[MappedLaneGroup(Node, o, Thru)][x].Lanes == 0) {
    if (lag != 2) lead = 2;
    if (lagLD != 2) leadLD = 2;
  }

  if (phasings && lead == 1 && lag == 1) {
    const TPackedByteArray own = Node.GetLaneGroupPhases(x, MappedLaneGroup(Node, o, Thru), false);
    bool acrossRings = false;
    for (uint8_t a : own) {
      if (!IsPhaseWithin(Node, a) || Node.LaneCountUsingPhaseHere(a - 1) <= 0 || ByteArrayContains(a, t)) continue;
      for (uint8_t b : t) {
        if (!IsPhaseWithin(Node, b)) continue;
        const int c = ComparePhaseOrder(Node, BRPOf(Node, a), BRPOf(Node, b));
        if (c < 0) lead = 2;
        if (c > 0) lag = 2;
        if (BRPOf(Node, a)[0] == BRPOf(Node, b)[0] && BRPOf(Node, a)[1] != BRPOf(Node, b)[1]) acrossRings = true;
      }
    }
    if (acrossRings) lead = lag = 1;
  }

  bool first = false;
  TPackedByteArray splitPhases{};
  if (phasings && GetSplitPhasing(Node, o, Plan, first, splitPhases)) (first ? lead : lag) = 2;

  const int commonPlans = int(UtdfState().UtdfCommonTimingPlanIDs.size());
  if (phasings && (commonPlans == 1 || !timings || IsByteArrayEmpty(ld))) {
    Leading = lead == 2;
    Lagging = lag == 2;
    const uint8_t bit = uint8_t(1u << o);
    // Without an opposing phase the left leads or lags nothing: the LD
    // reading's lag there is no claim the BRP record could contradict.
    if (timings && (lead != leadLD || lag != lagLD) && lead && lag && leadLD && lagLD && !(Node.PhaseAmbiguity & bit) &&
        !IsByteArrayEmpty(ld) && !IsByteArrayEmpty(t)) {
      UtdfState().UtdfWarnings.push_back(QString::asprintf(kUtdfPhaseAmbiguityFormat, CompassWord(o), Node.IDNumber));
      Node.PhaseAmbiguity |= bit;
    }
  } else if (timings && (commonPlans > 1 || !phasings)) {
    Leading = leadLD == 2;
    Lagging = lagLD == 2;
  }
}

void GetPhaseStartsByOrientation(TUtdfIntersection& Node, std::array<float, 4>& Starts, uint8_t& Found) {
  Starts = {};
  Found = 0;
  for (ArtOrientationIndex o : kCompassOrder) {
    const TPackedByteArray r = Node.GetLaneGroupPhases(MappedDirection(Node, o), MappedLaneGroup(Node, o, Thru), false);
    TPackedByteArray chain{};
    float start = 0, end = 0;
    int first = 0;
    if (ChainPhasesInTime(Node, r, chain, start, end)) {
      first = chain[0];
    } else {
      for (uint8_t p : r) {
        if (!IsPhaseWithin(Node, p)) continue;
        if (first == 0 || ComparePhaseOrder(Node, BRPOf(Node, p), BRPOf(Node, first)) < 0) first = p;
      }
    }
    if (first != 0) {
      Starts[size_t(CompassSlot(o))] = Node.PhasingData[size_t(first - 1)].PhaseStart;
      Found |= uint8_t(1u << CompassSlot(o));
    }
  }
}

double RestUpToNextPhase(const TUtdfIntersection& Node, int Plan, int a, int b) {
  if (a == b || !IsPhaseWithin(Node, a) || !IsPhaseWithin(Node, b)) return 0;
  if (Plan < 0 || Plan >= int(Node.TimingPlan.size())) return 0;
  const double cycle = Node.TimingPlan[size_t(Plan)].CycleLength;
  const int ring = BRPOf(Node, a)[1];
  const bool ownRing = BRPOf(Node, b)[1] == ring;
  // Into another ring only across a barrier (a closes its barrier, b's ring
  // opens the next one): a controller whose rings take the barriers in turn.
  if (!(cycle >= 1) || ring == 0 || BRPOf(Node, b)[1] == 0 || (!ownRing && !RunsAcrossBarrier(Node, a, b))) return 0;
  const TUtdfPhaseData &pa = Node.PhasingData[size_t(a - 1)], &pb = Node.PhasingData[size_t(b - 1)];
  if (!UtdfValuePresent(pa.PhaseStart) || !UtdfValuePresent(pa.PhaseEnd) || !UtdfValuePresent(pb.PhaseStart))
    return 0;
  const auto wrapped = [cycle](double t) { return std::fmod(std::fmod(t, cycle) + cycle, cycle); };
  constexpr double kTolerance = 0.1;  // seconds: the file's tenths
  const double meet = wrapped(double(pa.PhaseEnd) - pb.PhaseStart);
  if (std::min(meet, cycle - meet) > kTolerance) return 0;
  bool skipped = false;
  const double rest = wrapped(double(pa.PhaseEnd) - pa.PhaseStart - Node.GetSplit(Plan, a - 1, skipped));
  if (rest <= kTolerance || rest > cycle / 2) return 0;
  double sum = 0;
  if (ownRing) {
    for (int p = 1; p <= int(Node.PhasingData.size()); ++p)
      if (BRPOf(Node, p)[1] == ring) sum += Node.GetSplit(Plan, p - 1, skipped);
  } else {
    // What the barriers leave of the cycle: each lasts as long as its
    // longest ring.
    std::map<int, std::map<int, double>> held;  // barrier -> ring -> seconds
    for (int p = 1; p <= int(Node.PhasingData.size()); ++p)
      if (BRPOf(Node, p)[0] != 0 && BRPOf(Node, p)[1] != 0)
        held[BRPOf(Node, p)[0]][BRPOf(Node, p)[1]] += Node.GetSplit(Plan, p - 1, skipped);
    for (const auto& [barrier, rings] : held) {
      double longest = 0;
      for (const auto& [r, seconds] : rings) longest = std::max(longest, seconds);
      sum += longest;
    }
  }
  return rest <= cycle - sum + kTolerance ? rest : 0;
}
