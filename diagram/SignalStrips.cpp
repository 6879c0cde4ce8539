/*
 * Draws the signal strips of one intersection and places the labels beside them. DrawIntersection
 * converts the local cycle into drawing units, then takes each artery direction in turn: it works
 * out the strip's time shift, lets BuildStripPlan turn the ring into pixel spans and colored
 * segments, paints the segments and walks the spans again for the labels. Positions along the
 * strip are held in percent of the local cycle until the last step, when they become y values that
 * decrease as time advances. Split and offset texts depend on shared unit factors, so these have
 * to be set for the intersection before its label texts are made.
 */
#include "diagram/SignalStrips.h"

#include <algorithm>
#include <cmath>

#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/LayerHelpers.h"
#include "diagram/MovementArrow.h"
#include "diagram/Scales.h"
#include "diagram/TimingLabels.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

namespace {

// Bits of a ring record's tag: labelled once already.
constexpr uint8_t kSplitTagged = 1u << 0;
// Kept apart from the split bit because splits and volumes each have their own "just once" option.
constexpr uint8_t kVolumeTagged = 1u << 1;
// The walk up the time axis ends at the latest after this many records
// (a damaged file may hold absurd splits or scales).
constexpr int kMaxStripRecords = 100000;

// Dual-left hatches by pixel density (set bits show the background).
constexpr uint8_t kDualLeftPatterns[3][8] = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55},
                                             {0xcc, 0xcc, 0x33, 0x33, 0xcc, 0xcc, 0x33, 0x33},
                                             {0xf0, 0xf0, 0xf0, 0xf0, 0x0f, 0x0f, 0x0f, 0x0f}};

double networkCycle() { return DocumentContext::instance().currentTimingPlan().CycleLength; }

bool isArtery(DirectionIndex d) { return d == DIRight || d == DILeft; }

// The clamp keeps the precision handed to %.*f between 0 and 7 whatever the preference holds.
int offsetDecimals() { return std::clamp<int>(Preferences().UnitsOfMeasure.OffsetDecimalPlaces, 0, 7); }

QString fixed(double v, int decimals) { return Format(QStringLiteral("%.*f"), {decimals, v}); }

// The band speed a time-location diagram spaces direction d by.
double timeLocationSpeed(const TDiagramRoute& route, const IntersectionLink& node, DirectionIndex d) {
  // Without a plan the speed is 0, which StripTimeShift takes as a stretch that adds no travel
  // time.
  const TIntersectTimingPlanRecord* plan = currentPlan(node);
  if (!plan) return 0;
  // Only category 1 selects the posted limit; every other category uses the design speed.
  const bool posted = route.ArterialParameters.FlowVisibility[d].FlowSpeedCategory == 1;
  return plan->ApproachData[d].ApproachWide.BandSpeed[posted ? scPostedSpeedLimit : scDesignSpeed];
}

}  // namespace

// Relates the local cycle to the network cycle in which the diagram is scaled. With a network
// cycle of 120 s, a local cycle of 60 s, MaxOffset 200 and 3 pixels per percent, p is 1.667, Vmax
// is 400 and q is 1.5. Vmax * q is 600 pixels, the same as MaxOffset * PixelPerPercent, so strips
// with different local cycles reach the same height.
LocalCycleUnits GetLocalCycleUnits(TDiagramRoute& route, IntersectionLink& link) {
  LocalCycleUnits u;
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  const double nc = networkCycle();
  // The defaults returned here have q = 0, so that every y computed from them falls on the frame's
  // bottom and no segment has a height.
  if (!plan || !(nc > 0) || !std::isfinite(nc)) return u;
  const TIntersectStaticRecord& st = link.IntersectionParameters->Static;
  const DrawingParameterRecord& dp = route.DrawingParameter;
  u.C = GetLocalCycleLength(route.ArterialParameters, st, *plan, nc);
  // The negated comparison also catches NaN. A cycle of 1 s keeps the divisions below finite.
  if (!(u.C > 0) || !std::isfinite(u.C)) u.C = 1;
  u.p = 100.0 / u.C;
  u.Vmax = dp.MaxOffset * nc / u.C;
  u.q = dp.PixelPerPercent * u.C / nc;
  u.s = GetLocalCycleStartOffsetSec(&route, &link);
  if (!std::isfinite(u.s)) u.s = 0;
  return u;
}

// Adds up the travel time from the direction's first intersection to this one, stretch by stretch,
// using the speed held at the intersection where the stretch begins. Other diagram types have no
// travel part, which leaves only the start offset.
double StripTimeShift(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d,
                      const LocalCycleUnits& u) {
  double T = 0;
  if (route.DiagramStatic.TypeOfDiagram == TimeLocation) {
    double feetPerMph = 0;
    if (d == DIRight) {
      // An intersection's Distance belongs to the stretch on its left. Going right, the length of
      // the stretch ahead is therefore read from the next intersection.
      for (const IntersectionLink* n = route.FirstIntersect[0]; n && n != &link; n = n->NextIntersect[0]) {
        const double v = timeLocationSpeed(route, *n, d);
        if (v > 0 && n->NextIntersect[0])
          feetPerMph += n->NextIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance / v;
      }
    } else {
      // Going left, the stretch ahead is the one on the intersection's own left, so its own
      // Distance is used.
      for (const IntersectionLink* n = route.FirstIntersect[1]; n && n != &link; n = n->NextIntersect[1]) {
        const double v = timeLocationSpeed(route, *n, d);
        if (v > 0) feetPerMph += n->IntersectionParameters->Static.IntersectionWide.Distance / v;
      }
    }
    // Turns feet per mph into seconds: 5280 feet at 60 mph gives 88, and 88 * 3600 / 5280 is 60 s.
    T = feetPerMph * 3600.0 / 5280.0;
  }
  // Only the travel part is normalized. The start offset is subtracted afterwards, so the shift
  // can be negative.
  return NormalizedPercent(T * u.p) - u.s * u.p;
}

// If ring 1 holds the right-bound direction, its other approach is the partner. If it holds the
// left-bound one instead, the right-bound direction runs in the other ring, which is made of the
// opposite approaches, so the partner is the opposite of ring 1's cross-street approach: (DILeft,
// DIInto) gives OppositeDirection[DIInto].
DirectionIndex RightBoundRingPartner(DirectionIndex a, DirectionIndex b) {
  if (b == DIRight) return a;
  if (a == DILeft) return OppositeDirection[b & 3];
  if (b == DILeft) return OppositeDirection[a & 3];
  return b;
}

bool DirectionHasStrip(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d) {
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  if (!plan) return false;
  const TIntersectStaticRecord& st = link.IntersectionParameters->Static;
  // The float nearest to 99.9 is about 99.9000015, which is greater than the double 99.9. Rounding
  // the limit to float as well keeps a split stored at exactly the limit from being rejected.
  return GetMovementDesignation(route.ArterialParameters, st, *plan, d, Through) == kMovementControlled &&
         plan->ApproachData[d].MovementData[Through].Split <=
             float(kUnclippedThroughSplit);  // a stored 99.9 counts as 99.9
}

// Empties all three lists before anything can fail, so a caller may reuse one StripPlan for
// several directions. After a false result Sequence may still be filled, so only the return value
// tells whether there is a strip.
bool BuildStripPlan(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d,
                    const LocalCycleUnits& u, double t, StripPlan& out) {
  out.Sequence.clear();
  out.Spans.clear();
  out.Paint.clear();
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  if (!plan) return false;
  const TIntersectStaticRecord& st = link.IntersectionParameters->Static;
  const ArterialRecord& art = route.ArterialParameters;
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const double nc = networkCycle();
  const int bottom = dp.TimeSpaceFrame.Bottom;

  DirectionIndex a = DIRight, b = DIInto;
  GetRing1Approaches(st, *plan, a, b);
  DirectionIndex partner = RightBoundRingPartner(a, b);
  // The partner was found for the right-bound ring; the left-bound ring has the opposite
  // cross-street approach.
  if (d == DILeft) partner = OppositeDirection[partner & 3];
  int barrier = -1;
  GetRingSequenceOfMovements(art, st, *plan, directionSet(d, partner), out.Sequence, barrier);
  const SequenceOfMovements& seq = out.Sequence;
  if (seq.empty()) return false;
  double sum = 0;
  for (const auto& r : seq) sum += r.StageSplit;
  // Also rejects NaN. A ring adding up to zero would never move E forward, and the walk would end
  // only at the record limit.
  if (!(sum > 0) || !std::isfinite(sum)) return false;

  // Start at the artery's through (or a special case), else the cross street.
  int start = -1;
  // The walk begins at the moment the direction's green starts, so the first record taken has to
  // be the one that belongs to that moment. The first match in ring order wins, and a special case
  // counts whatever its direction.
  for (size_t i = 0; i < seq.size() && start < 0; ++i)
    if ((isArtery(seq[i].Direction) && seq[i].Movement == Through) || seq[i].SpecialCase != SCNormal) start = int(i);
  for (size_t i = 0; i < seq.size() && start < 0; ++i)
    if (!isArtery(seq[i].Direction)) start = int(i);
  // Reached only when all records are normal artery movements and none of them is a through.
  if (start < 0) start = int(seq.size()) - 1;

  const TMovementStaticRecord& thru = st.ApproachData[d].MovementData[Through];
  // Clearance times are stored in seconds while the walk counts percent. With a cycle of 80 s, p
  // is 1.25, so 4 s of yellow and 1 s of all-red give a clearance of 6.25 and an all-red of 1.25.
  const double clearance = (double(thru.YellowTime) + thru.AllRedTime) * u.p;
  const double allRed = double(thru.AllRedTime) * u.p;
  auto yOf = [&](double e) { return bottom - roundPx(u.q * e); };

  // Goes back one whole cycle so that the repetition already running at time zero can be included.
  // With green beginning at 30 and a shift of 10 the walk starts at -80, which lies below the
  // frame's bottom.
  double E = BeginGreenOffset(art, st, *plan, nc, d, true) - 100.0 - t;
  // An infinite Vmax would keep the walk going up to the record limit, and a NaN start could not
  // be turned into pixels.
  if (!std::isfinite(E) || !std::isfinite(u.Vmax)) return false;
  int y = yOf(E);
  int i = start;
  // The test looks at where a record starts, so the last one may reach beyond Vmax.
  for (int guard = 0; E < u.Vmax && guard < kMaxStripRecords; ++guard) {
    const SequenceOfMovementsRecord& r = seq[size_t(i)];
    const double eEnd = E + r.StageSplit;
    const int yEnd = yOf(eEnd);
    // The record index, not a copy, is stored, so that every repetition of a record leads back to
    // the same entry and the labels can tell whether it was labelled before.
    out.Spans.push_back({i, y, yEnd});
    if (isArtery(r.Direction) && r.SpecialCase == SCDualLeft) {
      out.Paint.push_back({y, yEnd, DADualLeft, true});
    } else if (isArtery(r.Direction) && r.Movement == Through && r.SpecialCase == SCNormal) {
      // Both limits are measured back from the end of the split. A through ending at 40 with a
      // clearance of 6.25 and an all-red of 1.25 is green up to 33.75, yellow up to 38.75 and red
      // up to 40.
      const int yGreenEnd = yOf(eEnd - clearance);
      const int yYellowEnd = yOf(eEnd - allRed);
      out.Paint.push_back({y, yGreenEnd, DAGreenTime, false});
      out.Paint.push_back({yGreenEnd, yYellowEnd, DAYellowTime, false});
      out.Paint.push_back({yYellowEnd, yEnd, DARedTime, false});
    } else if (r.Movement == Pedestrian && r.SpecialCase == SCNormal) {
      out.Paint.push_back({y, yEnd, DAPedestrian, false});
    } else {
      // The strip is seen from the artery's through traffic, so the remaining records, such as the
      // artery's normal left turns and the cross street's through, count as red.
      out.Paint.push_back({y, yEnd, DARedTime, false});
    }
    E = eEnd;
    // Reusing the rounded end as the next start leaves neither a gap nor an overlap between
    // neighbouring records.
    y = yEnd;
    i = (i + 1) % int(seq.size());
  }
  return true;
}

// Joins the first letter of the heading, a "B" in style 2, the first letter of the movement word
// and a blank. A northbound through gives "NT " in style 1 and "NBT " in style 2. Any other style
// gives an empty string, without the blank.
QString MovementLabelPrefix(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d, MovementIndex m,
                            int labelStyle) {
  if (labelStyle != 1 && labelStyle != 2) return QString();
  const ArtOrientationIndex o = GetOrientationOfRightAt(route.ArterialParameters, link.IntersectionParameters->Static);
  // An orientation outside the table falls back to OrRight, and the mask keeps d within the row.
  const ArtOrientationIndex heading = CompassTable[o < kArtOrientationCount ? o : OrRight][d & 3];
  QString text = QString::fromLatin1(HeadingWords[heading]).left(1);
  if (labelStyle == 2) text += QLatin1Char('B');
  // The word passes through LeftHandDriveString before it is shortened, so the letter shown is
  // that of the converted word.
  const QString word = LeftHandDriveString(QString::fromLatin1(ShortMovementWords[m & 3]), true);
  return text + word.left(1) + QLatin1Char(' ');
}

QString SplitLabelText(const TDiagramRoute& route, const IntersectionLink& link, DirectionIndex d, MovementIndex m,
                       const LocalCycleUnits& u, const QString& unitSuffix) {
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  if (!plan) return QString();
  const LayoutParamRecord& lay = DiagramLayout();
  const TMovementStaticRecord& ms = link.IntersectionParameters->Static.ApproachData[d].MovementData[m];
  // The stored split includes its clearance. Display value 1 takes off the all-red and 2 takes off
  // yellow and all-red; other values show it whole. At 1.25 percent per second, a split of 40 with
  // 4 s yellow and 1 s all-red becomes 38.75 or 33.75.
  double split = plan->ApproachData[d].MovementData[m].Split;
  if (lay.SplitsDisplayValue == 1)
    split -= double(ms.AllRedTime) * u.p;
  else if (lay.SplitsDisplayValue == 2)
    split -= (double(ms.YellowTime) + ms.AllRedTime) * u.p;
  // The factor is percent per display unit, so dividing gives the displayed number: 33.75 percent
  // at 1.25 percent per second is 27 s. A zero or non-finite factor falls back to 1, which leaves
  // percent.
  const double factor = SplitUnitToPercent != 0 && std::isfinite(SplitUnitToPercent) ? SplitUnitToPercent : 1.0;
  const int dec = SplitDecimalPlaces();
  QString text = MovementLabelPrefix(route, link, d, m, lay.SplitsLabel) + fixed(split / factor, dec) + unitSuffix;
  // The minimum is stored in seconds, so it goes through percent first to come out in the same
  // unit as the split. No clearance is taken off it, whichever display value is set.
  if (lay.flag(LayoutParamRecord::ShowMinimumSplits))
    text += QStringLiteral(", ") + fixed(double(ms.MinimumSplit) * u.p / factor, dec) + unitSuffix;
  return text;
}

QString OffsetLabelText(const IntersectionLink& link, double s) {
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  if (!plan) return QString();
  const LayoutParamRecord& lay = DiagramLayout();
  QString text = lay.LabelOffsetWithLetter ? QStringLiteral("OS:") : QString();
  const double factor = OffsetUnitToPercent != 0 && std::isfinite(OffsetUnitToPercent) ? OffsetUnitToPercent : 1.0;
  text += fixed(plan->IntersectionWide.Offset / factor, offsetDecimals());
  if (lay.flag(LayoutParamRecord::ShowOffsetUnits))
    text += QLatin1Char(' ') + CycFracUnitName(GetLocalOffsetUnit(link.IntersectionParameters->Static));
  // The asterisk marks an intersection whose local cycle starts more than half a second away from
  // the reference, in either direction.
  if (std::fabs(s) > 0.5) text += QLatin1Char('*');
  return text;
}

namespace {

void paintSegment(Canvas& canvas, const TDiagramRoute& route, int center, const StripPaintSegment& seg) {
  const DrawingState& st = DrawState();
  const DrawingParameterRecord& dp = route.DrawingParameter;
  // Green in the background's color would not be seen, so it is left out.
  if (seg.Color == DAGreenTime && !st.GreenDiffersFromBackground) return;
  // A segment's start is normally the lower point on screen and so has the larger y; the rectangle
  // needs them the other way round. Segments without height are dropped.
  const int top = std::min(seg.YStart, seg.YEnd), bottom = std::max(seg.YStart, seg.YEnd);
  if (bottom <= top) return;
  // A plotter gets a single pen stroke along the strip's center instead of a filled rectangle,
  // with dashes standing in for the hatch.
  if (st.IsPlotterCanvas) {
    canvas.Pen.Color = DiagramColor(seg.Color);
    canvas.Pen.Width = std::max<int>(1, dp.VLineWidth);
    canvas.Pen.Style = seg.Hatched ? Qt::DashLine : Qt::SolidLine;
    canvas.MoveTo(center, bottom);
    canvas.LineTo(center, top);
    canvas.Pen.Style = Qt::SolidLine;
    return;
  }
  // The strip is centered on its x: a width of 5 at center 100 covers 98 to 102.
  const int w = std::max(1, dp.InterStripWidth);
  const QRect r(center - w / 2, top, w, bottom - top);
  if (seg.Hatched) {
    canvas.Brush.Style = CanvasBrushStyle::Pattern;
    std::copy(std::begin(kDualLeftPatterns[std::clamp(st.DualLeftBrush, 0, 2)]),
              std::end(kDualLeftPatterns[std::clamp(st.DualLeftBrush, 0, 2)]), canvas.Brush.Pattern);
    canvas.BackgroundColor = DiagramColor(DABackground);
    const bool transparent = canvas.TransparentBackground;
    // The hatch has to be filled opaquely, so that its background bits come out in the background
    // color set above. The previous mode is put back afterwards.
    canvas.TransparentBackground = false;
    canvas.Brush.Color = DiagramColor(seg.Color);
    canvas.FillRect(r);
    canvas.TransparentBackground = transparent;
  } else {
    canvas.Brush.Style = CanvasBrushStyle::Solid;
    canvas.Brush.Color = DiagramColor(seg.Color);
    canvas.FillRect(r);
  }
}

TPadlockImageStateIndex splitPadlock(const TIntersectTimingPlanRecord& plan, DirectionIndex d, MovementIndex m) {
  const LayoutParamRecord& lay = DiagramLayout();
  const int flex = plan.ApproachData[d].MovementData[m].SplitFlexibility;
  // The value comes from the document and is used below to compute an enum value, so anything out
  // of range gives no padlock.
  if (flex < 0 || flex >= kSplitFlexibilityCount) return piNone;
  const bool fixedSplit = flex != SFScaledWithExcess;
  // Adding 1 relies on the padlock images standing in the same order as the flexibilities, one
  // place later because piNone comes first. Changing either enum's order would show the wrong
  // image.
  if ((fixedSplit && lay.flag(LayoutParamRecord::ShowSplitsLock)) ||
      (!fixedSplit && lay.flag(LayoutParamRecord::ShowSplitsUnlock)))
    return TPadlockImageStateIndex(flex + 1);
  return piNone;
}

void makeOffsetMark(Canvas& canvas, TDiagramRoute& route, IntersectionLink& link, const LocalCycleUnits& u) {
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  if (!plan) return;
  const LayoutParamRecord& lay = DiagramLayout();
  const DrawingParameterRecord& dp = route.DrawingParameter;
  // The mark sits at the intersection's offset, moved by the local cycle start. Values below 1 are
  // raised by a cycle, so 0.4 becomes 100.4 and the mark does not stick to the frame's bottom
  // edge.
  double v = u.s * u.p + plan->IntersectionWide.Offset;
  if (v < 1) v += 100;
  const int y = dp.TimeSpaceFrame.Bottom - roundPx(u.q * v);
  // Left side at the last intersection, or when the gap before it is the longer.
  bool leftSide = link.NextIntersect[0] == nullptr;
  if (!leftSide)
    leftSide = link.IntersectionParameters->Static.IntersectionWide.Distance >
               link.NextIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance;
  const int gap = dp.InterStripGap;
  const int sign = leftSide ? -1 : 1;
  // The tick begins just outside the strip on the chosen side, and the label starts at its far
  // end. With a gap of 6 at position 200 it runs from 213 to 225 on the right, or from 187 to 175
  // on the left.
  const int x1 = link.Position + sign * (2 * gap + 1), x2 = link.Position + sign * (4 * gap + 1);
  canvas.Pen.Style = Qt::SolidLine;
  canvas.Pen.Width = std::max<int>(1, dp.HLineWidth);
  canvas.Pen.Color = DiagramColor(DASplitText);
  canvas.MoveTo(x1, y);
  canvas.LineTo(x2, y);
  TTimingsLabels& l = AddTimingsLabel(link.AllTimingsLabels[leftSide ? 0 : 1], x2, 0, OffsetLabelText(link, u.s), y);
  l.TextAlign = leftSide ? kTABaselineRight : kTABaselineLeft;
  l.Immobile = true;
  l.FontLocation = FLSplit;
  l.FontColorSource = DASplitText;
  const bool locked = (plan->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked) != 0;
  if (locked && lay.flag(LayoutParamRecord::ShowOffsetsLock))
    l.PadlockImageState = piLocked;
  else if (!locked && lay.flag(LayoutParamRecord::ShowOffsetsUnlock))
    l.PadlockImageState = piUnlocked;
}

}  // namespace

// Each direction is handled on its own: one that has no strip, or whose plan cannot be built, is
// passed over without affecting the other. Without a timing plan nothing is drawn and no label is
// added.
void DrawIntersection(Canvas& canvas, TDiagramRoute& route, IntersectionLink& link) {
  SetLabelMeasureCanvas(&canvas);
  const TIntersectTimingPlanRecord* plan = currentPlan(link);
  if (!plan) return;
  const TIntersectStaticRecord& st = link.IntersectionParameters->Static;
  const LayoutParamRecord& lay = DiagramLayout();
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const DrawingState& ds = DrawState();
  const bool timeLocation = route.DiagramStatic.TypeOfDiagram == TimeLocation;
  const bool showSplits = lay.flag(LayoutParamRecord::ShowSplits);
  const bool offsetsAtReference = lay.OffsetDisplay == 2;

  const LocalCycleUnits u = GetLocalCycleUnits(route, link);
  QString unitSuffix;
  // The factors read by the label texts are shared between intersections, so they are set again
  // here for this one. Volumes do not use them.
  if (showSplits || offsetsAtReference) {
    SetUpCycLenUnitConversionFactors(route.ArterialParameters, st, *plan, -1);
    if (lay.flag(LayoutParamRecord::ShowSplitUnits))
      unitSuffix = QLatin1Char(' ') + CycFracUnitName(GetLocalSplitUnit(st));
  }

  // The mark belongs to the intersection, not to a direction, so it is made once, with the first
  // direction that has a strip.
  bool offsetMarked = false;
  StripPlan strip;
  for (DirectionIndex d : {DIRight, DILeft}) {
    if (!DirectionHasStrip(route, link, d)) continue;
    if (offsetsAtReference && !timeLocation && !offsetMarked) {
      makeOffsetMark(canvas, route, link, u);
      offsetMarked = true;
    }
    const int side = d == DIRight ? 0 : 1;
    // The right-bound strip stands left of the intersection's position and the left-bound one
    // right of it. With a gap of 6 at position 200 the centers are 194 and 206, and the labels
    // start at 188 and 213, growing away from the strips.
    const int center = d == DIRight ? link.Position - dp.InterStripGap : link.Position + dp.InterStripGap;
    const int labelX = d == DIRight ? link.Position - 2 * dp.InterStripGap : link.Position + 2 * dp.InterStripGap + 1;
    const int labelAlign = d == DIRight ? kTABaselineRight : kTABaselineLeft;
    TimingsLabelList& labels = link.AllTimingsLabels[side];

    const double t = StripTimeShift(route, link, d, u);
    if (!BuildStripPlan(route, link, d, u, t, strip)) continue;

    // Paint.
    const int edge = ds.IsPlotterCanvas ? center : center - std::max(1, dp.InterStripWidth) / 2;
    // Only painting depends on this; the labels below are still added for a strip outside the
    // graph frame.
    const bool visible = edge > dp.GraphFrame.Left && edge <= dp.GraphFrame.Right;
    if (visible) {
      // Each direction of a time-location diagram has its own region, so the clip is narrowed
      // while its strip is painted and then set back to the whole frame.
      if (timeLocation) canvas.SetClipRect(ToQRect(dp.TimeLocationRgn[d]));
      const CanvasPen pen = canvas.Pen;
      canvas.Pen.Style = Qt::NoPen;
      for (const StripPaintSegment& seg : strip.Paint) paintSegment(canvas, route, center, seg);
      canvas.Pen = pen;
      if (timeLocation) canvas.SetClipRect(ToQRect(dp.TimeSpaceFrame));
    }

    // Labels.
    std::vector<uint8_t> tags(strip.Sequence.size(), 0);
    for (const StripRecordSpan& span : strip.Spans) {
      const SequenceOfMovementsRecord& r = strip.Sequence[size_t(span.Record)];
      uint8_t& tag = tags[size_t(span.Record)];
      // A span that begins below the frame's bottom gets no label even if its upper part is
      // visible: with the bottom at 500, a span from 510 to 480 is passed over. It does not set a
      // tag either, so with "just once" the label goes to the first repetition that qualifies.
      if (r.SpecialCase == SCUnusedRed || !(r.StageSplit > 0) || span.YStart > dp.TimeSpaceFrame.Bottom) continue;
      const int ym = (span.YStart + span.YEnd) / 2;
      const DirectionIndex rd = DirectionIndex(r.Direction & 3);
      const MovementIndex rm = MovementIndex(r.Movement & 3);
      if ((isArtery(rd) || rm == Pedestrian || lay.flag(LayoutParamRecord::ShowCrossStreetSplits)) && showSplits &&
          !(lay.flag(LayoutParamRecord::ShowSplitsJustOnce) && (tag & kSplitTagged))) {
        TTimingsLabels& l =
            AddTimingsLabel(labels, labelX, r.PhaseNumber, SplitLabelText(route, link, rd, rm, u, unitSuffix), ym);
        l.TextAlign = labelAlign;
        l.FontLocation = FLSplit;
        l.FontColorSource = DASplitText;
        if (lay.ShowSplitArrows()) {
          l.MySplitArrow = SplitArrow(SplitArrowKindOf(rm), rd);
          // A through that also permits left turns gets a second arrow drawn with the first.
          if (rm == Through && st.ApproachData[rd].ApproachWide.PermittedLeftTurn)
            l.MyOverlappingSplitArrow = SplitArrow(AMPermittedLeft, rd);
        }
        l.PadlockImageState = splitPadlock(*plan, rd, rm);
        tag |= kSplitTagged;
      }
      // Only through and left-turn records carry volumes; pedestrian records are left out.
      if ((isArtery(rd) || lay.flag(LayoutParamRecord::ShowCrossStreetVolumes)) &&
          lay.flag(LayoutParamRecord::ShowVolumes) && (rm == Through || rm == LeftTurn) &&
          !(lay.flag(LayoutParamRecord::ShowVolumesJustOnce) && (tag & kVolumeTagged))) {
        // The loop runs over lane groups in enum order up to RghtTrn. Step 1 visits each group
        // from the starting one, step 2 every second one, so the opposite approach's left-turn
        // phasing decides which volumes are listed at this record. Reordering the lane groups
        // would change the labels.
        const int step = plan->ApproachData[OppositeDirection[rd]].ApproachWide.LeftPhaseSeq == None ? 1 : 2;
        const QString prefix = MovementLabelPrefix(route, link, rd, rm, lay.VolumesLabel);
        for (int g = rm == Through ? Thru : LftTrn; g <= RghtTrn; g += step) {
          const int volume = plan->ApproachData[rd].LaneGroupData[g].Volume;
          TTimingsLabels& l = AddTimingsLabel(labels, labelX, 0,
                                              prefix + Format(QStringLiteral("%d"), {volume}) + ds.VolumeUnitText, ym);
          l.TextAlign = labelAlign;
          l.FontLocation = FLSplit;
          l.FontColorSource = DASplitText;
          if (lay.ShowVolumeArrows()) l.MySplitArrow = SplitArrow(VolumeArrowKindOf(LaneGroupIndex(g)), rd);
        }
        tag |= kVolumeTagged;
      }
    }
  }
}
