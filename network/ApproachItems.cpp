/*
 * Draws the chosen traffic data, such as lanes, volumes, splits, speeds or band actions, beside
 * the approaches of placed intersections on the network view. DrawApproachItems picks the option,
 * derives text and arrow sizes from the shortest link and walks the diagrams. The Plan functions
 * decide what an approach shows without touching a canvas, and the draw helpers turn those slots
 * into pixels along the direction of travel. Angles are in radians, counter-clockwise from the
 * right, while pixel rows grow downwards, hence the sign changes in the geometry. PaintContext
 * carries the measures shared by one pass.
 */
#include "network/ApproachItems.h"
#include "network/NetworkGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/Scales.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "network/NetworkEditing.h"
#include "network/NetworkPainting.h"
#include "platform/Delphi.h"

namespace {

// Points into the intersection's own plan vector. An index outside it gives null, and callers have
// to check for that.
const TIntersectTimingPlanRecord* planOf(const IntersectionLink* n) {
  const auto& plans = n->IntersectionParameters->TimingPlan;
  const int k = DocumentContext::instance().currentTimingPlanIndex();
  return k >= 0 && k < int(plans.size()) ? &plans[size_t(k)] : nullptr;
}

bool isArteryApproach(DirectionIndex a) { return a == DIRight || a == DILeft; }

// An intersection without the current plan counts as not served, so callers need no test of their
// own.
int designation(TDiagramRoute* route, IntersectionLink* n, DirectionIndex d, MovementIndex m) {
  const TIntersectTimingPlanRecord* plan = planOf(n);
  if (!plan) return kMovementNotServed;
  return GetMovementDesignation(route->ArterialParameters, n->IntersectionParameters->Static, *plan, d, m);
}

// Right turns have no movement of their own: they are served with the through.
int designationOf(TDiagramRoute* route, IntersectionLink* n, DirectionIndex d, int movement) {
  // Movement 0 is the left turn, 1 the through and 2 the right turn, as in the planning loop.
  return designation(route, n, d, movement == 0 ? LeftTurn : Through);
}

// Display bit 0x20 lets the unlocked padlock show and bit 0x10 both locked forms. With its bit
// off, or for another state, there is no padlock.
TPadlockImageStateIndex lockFor(int state) {
  const uint16_t bits = NetworkRecord().ExtNetworkDisplayOptions;
  if (state == piUnlocked) return (bits & 0x20) ? piUnlocked : piNone;
  if (state == piLocked || state == piLockedButAjar) return (bits & 0x10) ? TPadlockImageStateIndex(state) : piNone;
  return piNone;
}

QString splitText(int phase, double split) {
  // SplitUnitToPercent is shared state that must have been set for this intersection beforehand. A
  // factor of zero, below zero or not finite is replaced by 1. A stored split of 30 with a factor
  // of 1.25 prints as 24.
  const double factor = SplitUnitToPercent > 0 && std::isfinite(SplitUnitToPercent) ? SplitUnitToPercent : 1;
  return Format(QString::fromUtf8("\xCF\x95%d: %.*f"),
                {phase, int(Preferences().UnitsOfMeasure.SplitDecimalPlaces), split / factor});
}

// Feet of the link on one side of an intersection; negative when there is none.
double linkFeet(IntersectionLink* n, bool towardNext) {
  // A record holds the distance to the previous intersection, so the link ahead is found in the
  // next intersection's record and the link behind in this one's.
  if (towardNext) {
    IntersectionLink* next = n->NextIntersect[0];
    return next ? next->IntersectionParameters->Static.IntersectionWide.Distance : -1;
  }
  return n->NextIntersect[1] ? n->IntersectionParameters->Static.IntersectionWide.Distance : -1;
}

// Indexed by the left-turn sequence of the opposite approach; the reader clamps the value to 0 to
// 5, so the order and the number of entries matter.
const char* const kOppositeLeftSequenceNames[] = {"Lead", "Lag", "Lead", "Lead+Lag", "Split-Lag", "Split-Lead"};

double angleOf(QPoint from, QPoint to) {
  // Coinciding points have no direction; 0 stands in for it.
  if (from == to) return 0;
  // The y difference is turned round because pixels grow downwards: from (0, 10) to (0, 0) is
  // straight up, a quarter turn.
  return std::atan2(double(from.y() - to.y()), double(to.x() - from.x()));
}

// Brings the angle into the range above -pi up to and including pi; 3/2 pi becomes -1/2 pi.
double wrapAngle(double a) {
  while (a > std::numbers::pi) a -= 2 * std::numbers::pi;
  while (a <= -std::numbers::pi) a += 2 * std::numbers::pi;
  return a;
}

// Direction of travel on an approach.
double approachDirection(IntersectionLink* n, DirectionIndex a) {
  // Index 1 is the side of the previous intersection and 0 that of the next, as in NextIntersect.
  const QPoint x(n->XPos, n->YPos);
  if (isArteryApproach(a)) {
    const QPoint from = GetLinkDirectionPoint(n, a == DIRight ? 1 : 0);
    // If the point on the arriving side coincides with the intersection, the direction is taken
    // from the departing side instead.
    if (from != x) return angleOf(from, x);
    return angleOf(x, GetLinkDirectionPoint(n, a == DIRight ? 0 : 1));
  }
  // The cross street is taken as square to the artery, so its heading is an artery heading plus a
  // quarter turn. The sum may pass pi; sines, cosines and ApproachTextEscapement cope with that.
  const DirectionIndex p = PerpendicularApproach(a);
  const int end = p == DIRight ? 0 : 1;
  return angleOf(GetLinkDirectionPoint(n, 1 - end), GetLinkDirectionPoint(n, end)) + std::numbers::pi / 2;
}

// Filled once by DrawApproachItems after the font is set, since several fields are measured in
// that font.
struct PaintContext {
  explicit PaintContext(Canvas& c) : canvas(c) {}
  Canvas& canvas;
  // Side of an arrow's box in pixels; slot offsets are multiples of it.
  int S = 0;
  // 1, or -1 for left-hand driving, which puts the slots on the other side of the road.
  int side = 1;
  int textHeight = 0;  // pixel height of the item font
  int sampleHeight = 0;
  int sampleWidth = 0;  // "45.0 mph"
  int bandSampleHeight = 0;
  TMovementArrow arrow;
};

void drawArrow(PaintContext& c, TArrowMovementIndex kind, QPoint centre, double C) {
  c.arrow.SetBoxSize(c.S);
  c.arrow.SetMovementType(kind);
  c.arrow.RotateCCWByAngle(C);
  // Draw takes the top left corner of the box, hence the half size.
  c.arrow.Draw(c.canvas, centre.x() - c.S / 2, centre.y() - c.S / 2);
}

// Sets the text 0.7 of an arrow box behind the arrow, or ahead of it when reversed, and lowers the
// baseline by a quarter of the text height to centre it. For C = 0, S = 20 and h = 16 the anchor
// is 14 pixels left of the centre and 4 below, aligned right.
void drawText(PaintContext& c, QPoint centre, double C, const QString& text, bool reversed, int h,
              TPadlockImageStateIndex lock) {
  const int e = ApproachTextEscapement(C);
  const double er = e / 10.0 * std::numbers::pi / 180;
  const double sign = reversed ? -1 : 1;
  const int x = centre.x() + int(std::lround(-sign * 0.7 * c.S * std::cos(C) + 0.25 * h * std::sin(er)));
  const int y = centre.y() + int(std::lround(sign * 0.7 * c.S * std::sin(C) + 0.25 * h * std::cos(er)));
  c.canvas.Font.Escapement = e;
  c.canvas.AlignV = TextAlignV::Baseline;
  c.canvas.AlignH = ApproachTextAlignedLeft(C, e, reversed) ? TextAlignH::Left : TextAlignH::Right;
  // The padlock goes with horizontal text; at another angle the text is drawn without it.
  if (lock != piNone && e == 0)
    TGraphicsDataModule::instance().TextOutAndPadlockImage(c.canvas, x, lock, text, y);
  else
    c.canvas.TextOut(x, y, text);
  // The font is shared by the whole pass, so the rotation must not carry over to the next text.
  c.canvas.Font.Escapement = 0;
}

void drawLanes(PaintContext& c, TDiagramRoute*, IntersectionLink* n, DirectionIndex a, double C) {
  const TApproachStaticRecord& ap = n->IntersectionParameters->Static.ApproachData[a];
  const QPoint x(n->XPos, n->YPos);
  // Slots run on across the three groups: with 1 left, 2 through and 1 right lane they are 2, then
  // 3 and 4, then 5.
  int k = 2;
  const LaneGroupIndex groups[3] = {LftTrn, Thru, RghtTrn};
  const TArrowMovementIndex arrows[3] = {AMLeftTurn, AMThrough, AMRightTurn};
  for (int g = 0; g < 3; ++g) {
    // The cap bounds the drawing work when a record holds a very large lane count.
    const int lanes = std::min<int>(ap.LaneGroupData[groups[g]].NumOfLanes, 16);
    for (int lane = 0; lane < lanes; ++lane, ++k) {
      const QPoint centre = ApproachSlotCentre(x, C, k, 0.5, c.side, c.S);
      drawArrow(c, arrows[g], centre, C);
      // Shared turns are drawn over the outer through lanes: the left one on the first, the right
      // one on the last. With a single through lane both land on the same arrow.
      if (groups[g] == Thru && lane == 0 && ap.LaneGroupData[LftTrn].Shared) drawArrow(c, AMSharedLeftTurn, centre, C);
      if (groups[g] == Thru && lane == lanes - 1 && ap.LaneGroupData[RghtTrn].Shared)
        drawArrow(c, AMSharedRightTurn, centre, C);
    }
  }
}

void drawTextItem(PaintContext& c, TDiagramRoute* route, IntersectionLink* n, DirectionIndex a, double C,
                  TNetworkApproachDisplayOptions option) {
  const ApproachItemPlan plan = PlanApproachTextItem(route, n, a, option);
  if (plan.Slots.empty()) return;
  const QPoint x(n->XPos, n->YPos);
  int side = c.side;
  double along = 1.8;
  // Adding pi to C mirrors the slot both along and across the road; flipping side undoes the
  // second. The items thus move to the far side of the intersection but stay on the same side of
  // the road. The text now lies between arrow and intersection, so the distance grows by its
  // sample width: with 60 pixels and S = 20, from 1.8 to 4.8 boxes.
  if (plan.Reversed) {
    side = -side;
    C = wrapAngle(C + std::numbers::pi);
    along += double(c.sampleWidth) / c.S;
  }
  int k = 2;
  for (const ApproachItemSlot& s : plan.Slots) {
    // Slots are numbered in plan order, so a movement that was left out leaves no gap.
    const QPoint centre = ApproachSlotCentre(x, C, k++, 0.6, side, c.S, along);
    drawArrow(c, s.Arrow, centre, C);
    if (s.PermittedLeft) drawArrow(c, AMPermittedLeft, centre, C);
    drawText(c, centre, C, s.Text, plan.Reversed, c.sampleHeight, s.Lock);
  }
}

// Direction of travel on J for a band action, from the compass neighbours
// of the intersection. Without a compass orientation of right, or without
// neighbours while J is an artery approach, the approach's own direction.
double bandDirection(TDiagramRoute* route, IntersectionLink* n, DirectionIndex J) {
  const ArtOrientationIndex o = IntersectionOrientation(route, n);
  if (!IsCompassOrientation(o)) return approachDirection(n, J);
  // J's compass direction by the orientation of right, as table indexes
  // (North, South, East, West).
  static constexpr int kCompass[4][kDirectionCount] = {{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  static constexpr int kOpposite[4] = {1, 0, 3, 2};
  // The orientation check above keeps the row index in range. With right facing East the third row
  // applies: right is East, left West, into North and out of South.
  const int j = kCompass[o - North][J];
  TNeighborTable table;
  GetNeighborIntersections(route, n, table, false);
  const QPoint X(n->XPos, n->YPos);
  // Traffic heading East comes from the neighbour to the West, so the one behind is tried first,
  // and the one ahead after it.
  if (const TNeighborIntersection& from = table[size_t(kOpposite[j])]; from.Neighbor && from.Instance) {
    const int e = from.ArterialDirection;
    const QPoint A = GetLinkDirectionPoint(from.Instance, e);
    // If the neighbour's link point falls on this intersection, its other end is used, so that A
    // and B differ where they can.
    const QPoint B = A == X ? GetLinkDirectionPoint(from.Instance, 1 - e) : X;
    return angleOf(A, B);
  }
  if (const TNeighborIntersection& to = table[size_t(j)]; to.Neighbor && to.Instance) {
    const int e = to.ArterialDirection;
    const QPoint B = GetLinkDirectionPoint(to.Instance, e);
    const QPoint A = B == X ? GetLinkDirectionPoint(to.Instance, 1 - e) : X;
    return angleOf(A, B);
  }
  if (isArteryApproach(J)) return approachDirection(n, J);
  const int end = PerpendicularApproach(J) == DIRight ? 0 : 1;
  return angleOf(GetLinkDirectionPoint(n, 1 - end), GetLinkDirectionPoint(n, end)) + std::numbers::pi / 2;
}

void drawBandActions(PaintContext& c, TDiagramRoute* route, IntersectionLink* n, DirectionIndex a,
                     TSpeedCategoryIndex category) {
  const QPoint x(n->XPos, n->YPos);
  for (const BandActionSlot& s : PlanBandActions(route, n, a, category)) {
    // The direction belongs to the slot's own approach, because turning traffic comes from another
    // approach than a.
    const double C = bandDirection(route, n, s.J);
    const QPoint centre = ApproachSlotCentre(x, C, s.Slot, 0.6, c.side, c.S);
    drawArrow(c, s.Arrow, centre, C);
    drawText(c, centre, C, s.Text, false, c.bandSampleHeight, piNone);
  }
}

}  // namespace

// A quarter turn clockwise: right, out of, left, into and back to right. Two applications give the
// opposite approach, so it is not its own inverse.
DirectionIndex PerpendicularApproach(DirectionIndex a) {
  static constexpr DirectionIndex map[kDirectionCount] = {DIOutof, DIInto, DIRight, DILeft};
  return map[a & 3];
}

// Its own inverse; the mask keeps the index inside the table.
DirectionIndex OppositeApproach(DirectionIndex a) {
  static constexpr DirectionIndex map[kDirectionCount] = {DILeft, DIRight, DIOutof, DIInto};
  return map[a & 3];
}

// Steps back from the intersection by along boxes and sideways by f * k boxes. For xy (100, 100),
// C = 0, k = 2, f = 0.5, side 1, S = 20 and along 1.8 the centre is (64, 120).
QPoint ApproachSlotCentre(QPoint xy, double C, int k, double f, int side, int S, double along) {
  const double c = std::cos(C), s = std::sin(C);
  return QPoint(xy.x() - int(std::lround((along * c - f * side * k * s) * S)),
                xy.y() + int(std::lround((along * s + f * side * k * c) * S)));
}

int ApproachTextEscapement(double C) {
  // In tenths of a degree. Half turns bring it into -885 to 914 so that text is not upside down: a
  // heading of pi gives 1800 and then 0. Both vertical headings, 900 and -900, end as 900 and read
  // the same way.
  int e = int(std::lround(C * 1800 / std::numbers::pi));
  while (e >= 915) e -= 1800;
  while (e < -885) e += 1800;
  return e;
}

bool ApproachTextAlignedLeft(double C, int e, bool reversed) {
  const double er = e / 10.0 * std::numbers::pi / 180;
  // The scalar product of the travel and text directions. When it is negative the text runs
  // against the travel, so its left end is the one next to the arrow. For C = pi and e = 0 it is
  // -1.
  const bool negative = std::sin(C) * std::sin(er) + std::cos(C) * std::cos(er) < 0;
  return reversed ? !negative : negative;
}

bool ApproachIsDrawn(TDiagramRoute* route, IntersectionLink* n, DirectionIndex a) {
  // Cross approaches are left out when the intersection is linked to a perpendicular artery; the
  // artery's own approaches are not subject to this test.
  if (!isArteryApproach(a) && LinkedToPerpendicularArtery(route, n)) return false;
  return designation(route, n, a, Through) != kMovementNotServed;
}

// Returns an empty plan when the intersection lacks the current timing plan. Slots come in the
// order left, through, right and contain just the movements that have something to show.
ApproachItemPlan PlanApproachTextItem(TDiagramRoute* route, IntersectionLink* n, DirectionIndex a,
                                      TNetworkApproachDisplayOptions option) {
  ApproachItemPlan plan;
  plan.J = a;
  const TIntersectTimingPlanRecord* tp = planOf(n);
  if (!tp) return plan;
  const bool speed = option >= naDisplayDesignSpeed && option <= naDisplayBicycleSpeed;
  const bool travel = option >= naDisplayDesignTravTime && option <= naDisplayBicycleTravTime;
  // Speeds and travel times on the artery are read from the opposite approach; Reversed tells the
  // painter to place them accordingly. Cross approaches keep their own data.
  if ((speed || travel) && isArteryApproach(a)) {
    plan.Reversed = true;
    plan.J = OppositeApproach(a);
  }
  const DirectionIndex J = plan.J;
  const TIntersectStaticRecord& st = n->IntersectionParameters->Static;
  const TApproachStaticRecord& sa = st.ApproachData[J];
  const TApproachTimingPlanRecord& pa = tp->ApproachData[J];
  // Must come before splitText, which divides by the factor set here.
  SetUpCycLenUnitConversionFactors(route->ArterialParameters, st, *tp, -1);
  const TArrowMovementIndex arrows[3] = {AMLeftTurn, AMThrough, AMRightTurn};
  for (int m = 0; m < 3; ++m) {
    const bool served = designationOf(route, n, J, m) != kMovementNotServed;
    ApproachItemSlot slot;
    slot.Movement = m;
    slot.Arrow = arrows[m];
    bool draws = false;
    switch (option) {
      case naDisplayVolumes: {
        const LaneGroupIndex g = m == 0 ? LftTrn : m == 1 ? Thru : RghtTrn;
        const int volume = pa.LaneGroupData[g].Volume;
        // A volume of zero is left out instead of being shown as 0 vph.
        if (served && volume != 0) {
          slot.Text = Format(QStringLiteral("%d vph"), {volume});
          draws = true;
        }
        break;
      }
      case naDisplaySplits: {
        // A right turn has no split of its own, being served with the through.
        if (!served || m == 2) break;
        const MovementIndex mv = m == 0 ? LeftTurn : Through;
        const float split = pa.MovementData[mv].Split;
        // A left turn needs a phase of its own as well as a split above zero.
        if (split > 0 && (m == 1 || pa.ApproachWide.LeftPhaseSeq != None)) {
          slot.Text = splitText(sa.MovementData[mv].PhaseNumber, split);
          // Lead plus lag serves the left turn twice, so the second phase is added to the same
          // text. The unit follows once, after both.
          if (m == 0 && pa.ApproachWide.LeftPhaseSeq == LeadPlusLag && pa.MovementData[LagLeftTurn].Split > 0)
            slot.Text += QStringLiteral(", ") +
                         splitText(sa.MovementData[LagLeftTurn].PhaseNumber, pa.MovementData[LagLeftTurn].Split);
          slot.Text += GetLocalSplitUnit(st) == seconds ? QStringLiteral("s") : QStringLiteral("%");
          slot.Lock = lockFor(pa.MovementData[mv].SplitFlexibility + 1);
          slot.PermittedLeft = m == 1 && sa.ApproachWide.PermittedLeftTurn;
          draws = true;
        }
        break;
      }
      case naDisplayDesignSpeed:
      case naDisplayPostedSpeedLimit:
      case naDisplayBusSpeed:
      case naDisplayLtRailSpeed:
      case naDisplayBicycleSpeed:
        if (m == 1 && served) {
          // The offset within the options is the index of the speed, so the speed options must
          // stay in the order of BandSpeed; the same holds for the travel times below.
          GetSpeedString(slot.Text, pa.ApproachWide.BandSpeed[option - naDisplayDesignSpeed]);
          draws = true;
        }
        break;
      case naDisplayDesignTravTime:
      case naDisplayPostedSpeedLimitTravTime:
      case naDisplayBusTravTime:
      case naDisplayLtRailTravTime:
      case naDisplayBicycleTravTime: {
        if (m != 1 || !isArteryApproach(a)) break;
        const double feet = linkFeet(n, J == DIRight);
        if (feet < 0) break;
        const double mph = pa.ApproachWide.BandSpeed[option - naDisplayDesignTravTime];
        // One mph is 22/15 feet per second, so 30 mph is 44 feet per second and 660 feet take 15.0
        // s. Without a speed there is nothing to divide by, and a question mark is shown.
        slot.Text = mph > 0 ? Format(QStringLiteral("%.1f s"), {feet / (mph * 22.0 / 15.0)}) : QStringLiteral("?");
        draws = true;
        break;
      }
      case naDisplayForwardDirection:
        if (m == 1 && a == DIRight && served) {
          slot.Text = QString::fromLatin1(ArtOrientationNames[IntersectionOrientation(route, n) & 7]);
          draws = true;
        }
        break;
      case naDisplayDistances: {
        if (m != 1 || !isArteryApproach(a)) break;
        // The link the approach arrives on: leftbound traffic comes from the next intersection,
        // rightbound from the previous one.
        const double feet = linkFeet(n, a == DILeft);
        if (feet < 0) break;
        GetDistanceString(10, slot.Text, feet);
        draws = true;
        break;
      }
      case naDisplayOnewayDesignation:
        // One-way means that the opposite through movement is not served.
        if (m == 1 && designation(route, n, OppositeApproach(a), Through) == kMovementNotServed) {
          slot.Text = QStringLiteral("One-way");
          draws = true;
        }
        break;
      case naDisplayExclusiveDesignation:
        if (m == 1 && isArteryApproach(a) &&
            designation(route, n, OppositeApproach(a), Through) == kMovementNotControlled) {
          slot.Text = QStringLiteral("Excl. control");
          draws = true;
        }
        break;
      case naDisplayPhaseSequence: {
        if (!served) break;
        const TPadlockImageStateIndex lock = lockFor(pa.ApproachWide.PhaseSequenceLock + 1);
        if (m == 0) {
          // The minimum keeps an unexpected stored value inside the label table.
          slot.Text = QString::fromLatin1(SequenceLabels[std::min<int>(pa.ApproachWide.LeftPhaseSeq, 5)]);
          if (sa.ApproachWide.PermittedLeftTurn) slot.Text += QLatin1Char('+');
          draws = true;
        } else if (m == 1) {
          if (pa.MovementData[Through].Split > 0) {
            // The through shows how the left turn facing it is sequenced: a stored 1 on the
            // opposite approach reads "Lag".
            const int opposite = tp->ApproachData[OppositeApproach(J)].ApproachWide.LeftPhaseSeq;
            slot.Text = QString::fromLatin1(kOppositeLeftSequenceNames[std::clamp(opposite, 0, 5)]);
            slot.PermittedLeft = sa.ApproachWide.PermittedLeftTurn;
            draws = true;
          }
        } else if (sa.ApproachWide.RightTurnOnRed) {
          slot.Text = LeftHandDriveString(QStringLiteral("RTOR"), true, DocumentContext::instance().LeftHandDrive);
          draws = true;
        }
        slot.Lock = lock;
        break;
      }
      default:
        break;
    }
    if (draws) plan.Slots.push_back(slot);
  }
  return plan;
}

// Lists the bands that enter the artery in direction a, with the approach each comes from. Cross
// approaches and other diagram types give an empty list.
std::vector<BandActionSlot> PlanBandActions(TDiagramRoute* route, IntersectionLink* n, DirectionIndex a,
                                            TSpeedCategoryIndex category) {
  std::vector<BandActionSlot> result;
  const TIntersectTimingPlanRecord* tp = planOf(n);
  if (!tp || !isArteryApproach(a)) return result;
  const DiagramTypeIndex type = route->DiagramStatic.TypeOfDiagram;
  if (type != TimeSpace && type != TimeLocation) return result;
  const bool leftHand = DocumentContext::instance().LeftHandDrive;
  const BandSourceIndex order[4] = {BSLeftTurn, BSLagLeftTurn, BSThrough, BSRightTurn};
  const TArrowMovementIndex arrows[4] = {AMLeftTurn, AMLeftTurn, AMThrough, AMRightTurn};
  for (int b = 0; b < 4; ++b) {
    const BandSourceIndex source = order[b];
    const bool turn = source != BSThrough;
    DirectionIndex J = a;
    if (turn) {
      if (leftHand)
        J = OppositeApproach(a);
      else
        J = source == BSRightTurn ? OppositeApproach(PerpendicularApproach(a)) : PerpendicularApproach(a);
    }
    const SequenceIndex seq = tp->ApproachData[J].ApproachWide.LeftPhaseSeq;
    // The lagging left is a movement of its own just with lead plus lag.
    if (source == BSLagLeftTurn && seq != LeadPlusLag) continue;
    // Turning bands are listed where the artery has an intersection upstream in direction a; at
    // its first one the through alone remains.
    if (turn && !n->NextIntersect[a == DIRight ? 1 : 0]) continue;
    const MovementIndex mv = source == BSThrough || source == BSRightTurn ? Through
                             : source == BSLagLeftTurn                    ? LagLeftTurn
                                                                          : LeftTurn;
    if (designation(route, n, J, mv) == kMovementNotServed) continue;
    BandActionSlot s;
    s.Source = source;
    s.Arrow = arrows[b];
    s.J = J;
    // Without lead plus lag on the source approach, left is slot 2, through 3 and right 4. With it
    // each moves up by one, and the left and lagging left take 3 and 4.
    s.Slot = (source == BSLeftTurn || source == BSLagLeftTurn ? b + 2 : b + 1) + (seq == LeadPlusLag ? 1 : 0);
    // Looked up by the artery direction a, not by J, the approach the traffic comes from.
    const BandActionIndex action = tp->BandParameter[category][a][source].Action;
    s.Text = QString::fromLatin1(BandActionLabels[std::min<int>(action, kBandActionCount - 1)]);
    result.push_back(s);
  }
  return result;
}

void DrawApproachItems(Canvas& canvas, const NetworkViewGeometry& g) {
  const TNetworkApproachDisplayOptions option = NetworkRecord().ApproachDisplayOption;
  if (option == naNone || option >= kNetworkApproachDisplayOptionCount || Diagrams().IsEmpty()) return;
  // Smallest link distance sizes the font and the arrows.
  double D = 1e30;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->NextIntersect[1]) {
        const double distance = n->IntersectionParameters->Static.IntersectionWide.Distance;
        // Zero distances are passed over, as they would shrink the text to its minimum everywhere.
        if (distance > 0) D = std::min(D, distance);
      }
  // Without a usable link, 320 feet gives the largest base size, 320 / 16 = 20.
  if (D > 1e29) D = 320;
  const double base = std::min(D / 16, 20.0);
  // The size is held between 11 pixels and an eighth of the shortest link, and 11 wins if the two
  // conflict. For D = 160 at scale 0.5 the base 5 is raised to 11, cut to 10 and raised to 11
  // again.
  const int textHeight =
      std::max(std::min(std::max(11, int(std::lround(base * g.Scale))), int(std::lround(D / 8 * g.Scale))), 11);
  // Font and alignment belong to the caller and are put back at the end.
  const CanvasFont savedFont = canvas.Font;
  const TextAlignH savedH = canvas.AlignH;
  const TextAlignV savedV = canvas.AlignV;
  canvas.Font.Size = -textHeight;
  canvas.Font.Color = Qt::black;
  PaintContext c{canvas};
  // Measured after the font is set: an arrow covers 20 feet but is not narrower than "mm", so it
  // stays in proportion to the text when zoomed out.
  c.S = std::max(int(std::lround(20 * g.Scale)), canvas.TextExtent(QStringLiteral("mm")).width());
  c.side = DocumentContext::instance().LeftHandDrive ? -1 : 1;
  c.textHeight = textHeight;
  const QSize sample = canvas.TextExtent(QStringLiteral("45.0 mph"));
  c.sampleHeight = sample.height();
  c.sampleWidth = sample.width();
  c.bandSampleHeight = canvas.TextExtent(QStringLiteral("Taper/Start")).height();
  c.arrow.SetColors(Qt::black, Qt::white);
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // Skipping intersections without the plan here means the helpers below can rely on planOf.
      if (n->IntersectionParameters->Static.IntersectionWide.XNtwrk == UnplacedNetworkPosition || !planOf(n)) continue;
      for (int ai = 0; ai < kDirectionCount; ++ai) {
        const DirectionIndex a = DirectionIndex(ai);
        if (!ApproachIsDrawn(route, n, a)) continue;
        if (option >= naDisplayDesignBandAction) {
          // The band options close the valid range, one for each speed category, so the offset is
          // the category. They find a direction for each slot, hence the early continue.
          drawBandActions(c, route, n, a, TSpeedCategoryIndex(option - naDisplayDesignBandAction));
          continue;
        }
        const double C = approachDirection(n, a);
        if (option == naDisplayLanes)
          drawLanes(c, route, n, a, C);
        else
          drawTextItem(c, route, n, a, C, option);
      }
    }
  }
  canvas.Font = savedFont;
  canvas.AlignH = savedH;
  canvas.AlignV = savedV;
}
