/*
 * Writes the text rows below the diagram, the title row above it, and the horizontal cycle lines
 * and time marks within it. The drawing functions take frames and scales from
 * route.DrawingParameter and the choice of what to show from DiagramLayout(), so both must be set
 * up first. WriteIntersectionNames and WriteDiagramTitle also store the row and text edges they
 * used back in DrawingParameter. Labels on the time axis are not painted here but added to the
 * intersections' AllTimingsLabels lists. The helpers without a canvas do the arithmetic for these
 * functions.
 */
#include "diagram/NamesAndTimeGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "appbase/PreferenceRecords.h"
#include "diagram/Canvas.h"
#include "diagram/DrawDiagram.h"
#include "diagram/GraphicsDataModule.h"
#include "diagram/LayerHelpers.h"
#include "diagram/Scales.h"
#include "diagram/TimingLabels.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/MovementNames.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"

namespace {

// Marks per pass at most (a damaged mark interval against a long axis).
constexpr size_t kMaxMarks = 100000;

// At least 1, because the result is also a divisor when labels are staggered (n % lines) and a
// stored 0 would divide by zero.
int lines(int stored) { return std::max(1, stored); }

// The left edge is tested last and wins, so a text wider than the frame starts at the left edge
// and runs over the right one.
int clampInto(int x, int width, int left, int right) {
  if (x + width > right) x = right - width;
  if (x < left) x = left;
  return x;
}

// Pen width of a line thickness in inches on the canvas.
int thicknessPx(const Canvas& canvas, int vppi, double inches) {
  // Devices that cannot draw wide dashed or dotted lines get 1 pixel. Otherwise 0.01 inch at 600
  // pixels per inch gives 6; a non-finite thickness counts as 0 and ends up as 1.
  if (!canvas.DeviceFlags().WideStyledLines) return 1;
  return std::max(1, roundPx(vppi * (std::isfinite(inches) ? inches : 0.0)));
}

TPadlockImageStateIndex lockState(bool locked, bool showLock, bool showUnlock) {
  if (locked && showLock) return piLocked;
  if (!locked && showUnlock) return piUnlocked;
  return piNone;
}

}  // namespace

// Stacks the shown rows downwards from timeSpaceBottom. With a bottom of 500, 20 pixels per line,
// two name lines and one offset line, the names end at 540 and the offsets at 560. The order and
// heights must match the steps of t in WriteIntersectionNames, or the stored rows no longer lie
// where the text is drawn.
TextRowBottoms ComputeTextRowBottoms(const LayoutParamRecord& lay, bool timeLocation, int timeSpaceBottom,
                                     int shiftPerName) {
  TextRowBottoms r;
  int t = timeSpaceBottom;
  if (lay.LabelIntersectName() || lay.LabelIntersectID()) t += lines(lay.IntnNamesLines) * shiftPerName;
  r.TopOneClickRow = t;
  if (lay.OffsetDisplay == 1) {
    t += lines(lay.OffsetLines) * shiftPerName;
    r.OffsetsRow = t;
  }
  if (lay.flag(LayoutParamRecord::ShowDistances) && !timeLocation) {
    t += lines(lay.DistanceLines) * shiftPerName;
    r.BelowNamesClickRow[0] = t;
  }
  if (lay.flag(LayoutParamRecord::ShowTravelTimes)) {
    t += lines(lay.TravelTimeLines) * shiftPerName;
    r.BelowNamesClickRow[1] = t;
  }
  if (lay.flag(LayoutParamRecord::ShowCycleLengths)) {
    t += lines(lay.CycleLengthLines) * shiftPerName;
    r.BelowNamesClickRow[2] = t;
  }
  // Any of the rows may be hidden and keep its initial value, so the lowest one is found as the
  // maximum.
  r.BottomOneClickRow = std::max(
      {r.TopOneClickRow, r.OffsetsRow, r.BelowNamesClickRow[0], r.BelowNamesClickRow[1], r.BelowNamesClickRow[2]});
  return r;
}

QString IntersectionNameText(const IntersectionLink& link, bool withName, bool withID) {
  if (!link.IntersectionParameters) return QString();
  const TIntersectionParameters& p = *link.IntersectionParameters;
  if (withName && withID) return p.NameOfIntAndID();
  if (withName) return p.Static.IntersectionWide.NameOfInt.get();
  if (withID) return Format(QStringLiteral("#%d"), {int(p.Static.IntersectionWide.IDNumber)});
  return QString();
}

// 12.34 s with one decimal gives "<12.3". The unit is added just for the last intersection, to
// save width in the rest of the row.
QString LeftBoundTravelTimeText(double seconds, int decimals, bool last) {
  QString text = Format(QStringLiteral("<%.*f"), {decimals, seconds});
  if (last) text += QStringLiteral(" sec");
  return text;
}

QString RightBoundTravelTimeText(double seconds, int decimals) {
  return Format(QStringLiteral("%.*f>"), {decimals, seconds}) + QStringLiteral(" sec");
}

// Centres the caption between the cycle text and the date text, leaving a quarter glyph beyond the
// arrow. With the cycle text ending at 60, the graph at 800, and widths of 16 for the glyph, 120
// for the date and 200 for the caption, r is 780 and the caption starts at 260, midway in the
// space from 60 to 660. When there is too little room it starts right after the cycle text.
int TitleCaptionX(int cycleTextRight, int graphRight, int glyphWidth, int dateWidth, int captionWidth) {
  const int r = graphRight - 5 * glyphWidth / 4;
  return std::max(cycleTextRight, (cycleTextRight + r - dateWidth - captionWidth) / 2);
}

// Marks come out in ascending order, which MinorMarksApartFromMajor relies on. With an interval of
// 30, a cycle of 100 and restarting on, they stand at 0, 30, 60, 90, 100, 130 and so on, labelled
// 0, 30, 60, 90, 0, 30. A cycle that is zero or not finite just turns restarting off; an unusable
// interval or scale gives no marks.
std::vector<TimeMark> TimeMarkPositions(double maxSecond, double secondsPerPixel, double interval, double cycle,
                                        bool restartEachCycle) {
  std::vector<TimeMark> marks;
  if (!(interval > 0) || !std::isfinite(interval) || !std::isfinite(maxSecond) || !std::isfinite(secondsPerPixel))
    return marks;
  const bool restart = restartEachCycle && cycle > 0 && std::isfinite(cycle);
  double s = 0, value = 0;
  // One pixel of slack keeps a mark that falls on the top end of the axis.
  while (s < maxSecond + secondsPerPixel && marks.size() < kMaxMarks) {
    // Rounds halves up for the label. The clamp comes before the conversion because a double
    // outside the int range has no defined int value.
    marks.push_back({s, int(std::clamp<double>(std::floor(value + 0.5), -2.0e9, 2.0e9))});
    s += interval;
    value = s;
    if (restart) {
      // The time into the network cycle; just past a boundary the count
      // starts again at the boundary.
      const double cycleStart = std::floor(s / cycle) * cycle;
      const double f = s - cycleStart;
      value = f;
      // A mark less than an interval past the boundary moves back onto it: 120 with a cycle of 100
      // becomes 100. The pull back is shorter than the interval, so s still advances. The factor
      // 0.999 keeps a mark that is one interval past the boundary, but a hair short through
      // rounding, from being pulled back to the boundary again.
      if (0.999 * interval > f) {
        s = cycleStart;
        value = 0;
      }
    }
  }
  return marks;
}

// Drops minor marks within tolerance of a major one. major must be sorted by Seconds for the
// binary search.
std::vector<TimeMark> MinorMarksApartFromMajor(const std::vector<TimeMark>& minor, const std::vector<TimeMark>& major,
                                               double tolerance) {
  std::vector<TimeMark> out;
  for (const TimeMark& m : minor) {
    // Finds the first major mark not below the tolerance window; it is near if it also lies below
    // the window's upper end. With a tolerance of 0.3, a minor mark at 30.2 searches from 29.9,
    // finds 30 and is dropped.
    const auto it = std::lower_bound(major.begin(), major.end(), m.Seconds - tolerance,
                                     [](const TimeMark& a, double v) { return a.Seconds < v; });
    const bool nearMajor = it != major.end() && it->Seconds <= m.Seconds + tolerance;
    if (!nearMajor) out.push_back(m);
  }
  return out;
}

// Shrinks the label font as the marks move closer together. 10 s per mark at a scale of 50 gives
// size 6, which is returned if the split font is larger; at a scale of 30 the result is 10, and
// with a split font of 8 the function returns 0. Unusable scales give 0 too, and the test against
// 10000 keeps the conversion to int in range.
int TimeLabelFontSize(double secondsPerMark, double vScale, int splitFontSize) {
  if (!(vScale > 0) || !std::isfinite(secondsPerMark) || !std::isfinite(vScale)) return 0;
  const double v = secondsPerMark * 30.0 / vScale;
  if (v > 10000) return 0;
  const int size = int(Round(v));
  return size >= splitFontSize || size <= 0 ? 0 : size;
}

// Puts x in the middle of the widest gap between neighbours and makes the gap's first intersection
// the owner. Positions 100, 180 and 400 give the second intersection and x = 290. A lone
// intersection uses the gap to rightEdge; an empty route leaves owner null, which callers must
// test.
void T0LabelPlace(const TDiagramRoute& route, int rightEdge, int& x, IntersectionLink*& owner) {
  // In 64 bits: a damaged file's positions may lie anywhere in the int range.
  auto middle = [](int64_t a, int64_t b) { return int((a + b) / 2); };
  owner = route.FirstIntersect[0];
  x = owner ? middle(owner->Position, rightEdge) : rightEdge;
  int64_t widest = -1;
  for (IntersectionLink* n = route.FirstIntersect[0]; n && n->NextIntersect[0]; n = n->NextIntersect[0]) {
    const int64_t gap = std::llabs(int64_t(n->NextIntersect[0]->Position) - n->Position);
    // Strictly greater, so the first of several equal gaps wins. Starting at -1 lets even a gap of
    // 0 count.
    if (gap > widest) {
      widest = gap;
      owner = n;
      x = middle(n->Position, n->NextIntersect[0]->Position);
    }
  }
}

// ---------------------------------------------------------------------------

void WriteIntersectionNames(Canvas& canvas, TDiagramRoute& route) {
  SetLabelMeasureCanvas(&canvas);
  DrawingParameterRecord& dp = route.DrawingParameter;
  const LayoutParamRecord& lay = DiagramLayout();
  const DrawingState& ds = DrawState();
  const bool timeLocation = route.DiagramStatic.TypeOfDiagram == TimeLocation;
  const TRect& g = dp.GraphFrame;
  const int tsBottom = dp.TimeSpaceFrame.Bottom;

  canvas.Pen.Style = Qt::SolidLine;
  canvas.Pen.Width = std::max<int>(1, dp.VLineWidth);
  canvas.Pen.Color = DiagramColor(DAIntersectNameText);
  // Starts one pixel below the time-space area, so that labels and leaders cannot paint over it.
  SetClipRect(canvas, RectLTRB(g.Left, tsBottom + 1, g.Right, g.Bottom));
  canvas.AlignH = TextAlignH::Left;
  canvas.AlignV = TextAlignV::Bottom;
  canvas.Font.Escapement = 0;
  SetCharFontParameters(canvas, route, FLIntersection, true);
  canvas.TransparentBackground = true;
  // Height of one text line in pixels, the unit in which the rows below are measured.
  const int shift = roundPx(VerticalTextSpace(route.CharacterFont[FLIntersection]) * dp.VPixelPerInch);
  dp.ShiftPerName = shift;
  dp.OffsetsRow = 0;
  std::fill(std::begin(dp.BelowNamesClickRow), std::end(dp.BelowNamesClickRow), 0);

  const TextRowBottoms rows = ComputeTextRowBottoms(lay, timeLocation, tsBottom, shift);
  dp.TopOneClickRow = rows.TopOneClickRow;
  dp.OffsetsRow = rows.OffsetsRow;
  for (int i = 0; i < 3; ++i) dp.BelowNamesClickRow[i] = rows.BelowNamesClickRow[i];
  dp.BottomOneClickRow = rows.BottomOneClickRow;

  // Names are held inside the frame on the first and last pages (and on
  // screen); middle pages of a printout let them run over the page edges.
  const int page = route.GetPage(), pages = route.GetPageCount();
  const bool clampLeft = page == 0 || ds.IsWindowCanvas;
  const bool clampRight = page >= pages - 1 || ds.IsWindowCanvas;

  const bool withName = lay.LabelIntersectName(), withID = lay.LabelIntersectID();
  const bool names = withName || withID;
  const int nameLines = lines(lay.IntnNamesLines);
  const double nc = DocumentContext::instance().currentTimingPlan().CycleLength;
  const int splitDec = SplitDecimalPlaces();
  const int offsetDec = std::clamp<int>(Preferences().UnitsOfMeasure.OffsetDecimalPlaces, 0, 7);
  const TSpeedCategoryIndex leftCat =
      route.ArterialParameters.FlowVisibility[DILeft].FlowSpeedCategory == 1 ? scPostedSpeedLimit : scDesignSpeed;
  const TSpeedCategoryIndex rightCat =
      route.ArterialParameters.FlowVisibility[DIRight].FlowSpeedCategory == 1 ? scPostedSpeedLimit : scDesignSpeed;

  // Joins a staggered label to what stands above it. In slot 0 of the first row, from is t and to
  // is t + 1, so nothing is drawn; in slot 1 with 20 pixels per line the line spans the empty 19
  // pixels.
  auto leader = [&](int x, int from, int to) {
    if (from > to) {
      canvas.MoveTo(x, from);
      canvas.LineTo(x, to);
    }
  };

  // Counts the intersections drawn on this page and picks the line within a row as n % lines: with
  // two lines they alternate 0, 1, 0, 1. It goes up even for one without a name or plan, so the
  // rows stagger alike.
  int n = 0;
  for (IntersectionLink* node = route.FirstIntersect[0]; node; node = node->NextIntersect[0]) {
    if (node->Position < g.Left || node->Position > g.Right) continue;
    const TIntersectTimingPlanRecord* plan = currentPlan(*node);
    const int pos = node->Position;
    int t = tsBottom;
    // t is the top of the next row and w the first free pixel below the last text drawn at this
    // intersection. Leaders start from w, so they do not cross that text.
    int w = t + 1;
    canvas.TransparentBackground = true;
    // One centred label row with its padlock, below the rows drawn so far.
    auto padlockRow = [&](const QString& text, TPadlockImageStateIndex lock, int rowLines) {
      // The W reserves room for the padlock, so text and image are centred together. The lambda
      // moves t and w on for the next row.
      const int width = canvas.TextWidth(lock != piNone ? text + QLatin1Char('W') : text);
      const int slot = n % rowLines;
      const int y = t + shift * (1 + slot);
      TGraphicsDataModule::instance().TextOutAndPadlockImage(canvas, clampInto(pos - width / 2, width, g.Left, g.Right),
                                                             lock, text, y);
      leader(pos, t + shift * slot, w);
      w = y + 1;
      t += rowLines * shift;
    };

    // Names.
    const QString name = IntersectionNameText(*node, withName, withID);
    if (!name.isEmpty()) {
      const int slot = n % nameLines;
      const int y = t + shift * (1 + slot);
      const int width = canvas.TextWidth(name);
      int x = pos - width / 2;
      if (clampLeft) x = std::max(x, int(g.Left));
      if (clampRight) x = std::min(x, int(g.Right) - width);
      canvas.TextOut(x, y, name);
      // Recorded for drawn names alone; an unnamed intersection keeps its earlier value.
      node->NameRow = y;
      leader(pos, t + shift * slot, w);
      w = y + 1;
    }
    // Moves on even when this intersection has no name, so the rows below stay level across the
    // diagram.
    if (names) t += nameLines * shift;

    // Offsets below the names.
    if (lay.OffsetDisplay == 1 && plan) {
      const TIntersectStaticRecord& st = node->IntersectionParameters->Static;
      // Has to precede the use of OffsetUnitToPercent, which is read right after it.
      SetUpCycLenUnitConversionFactors(route.ArterialParameters, st, *plan, -1);
      // A factor of 1.25 prints a stored 25 as 20. Zero or a non-finite factor becomes 1, so the
      // stored number is printed as it is and the division is defined.
      const double factor = OffsetUnitToPercent != 0 && std::isfinite(OffsetUnitToPercent) ? OffsetUnitToPercent : 1.0;
      QString text = Format(QStringLiteral("%.*f"), {offsetDec, plan->IntersectionWide.Offset / factor});
      if (lay.flag(LayoutParamRecord::ShowOffsetUnits))
        text += QLatin1Char(' ') + CycFracUnitName(GetLocalOffsetUnit(st));
      const TPadlockImageStateIndex lock =
          lockState(plan->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked,
                    lay.flag(LayoutParamRecord::ShowOffsetsLock), lay.flag(LayoutParamRecord::ShowOffsetsUnlock));
      padlockRow(text, lock, lines(lay.OffsetLines));
    } else if (lay.OffsetDisplay == 1) {
      // Without a plan there is no offset to print, but the row's height is still taken up.
      t += lines(lay.OffsetLines) * shift;
    }

    // Distances from the previous intersection, over a dimension line.
    if (lay.flag(LayoutParamRecord::ShowDistances) && !timeLocation) {
      const int rowsPx = lines(lay.DistanceLines) * shift;
      canvas.MoveTo(pos, t);
      canvas.LineTo(pos, t + rowsPx);
      IntersectionLink* prev = node->NextIntersect[1];
      // Skipped for the first intersection and when the previous one lies left of this page; the
      // vertical extension line at pos is drawn regardless.
      if (prev && prev->Position >= g.Left) {
        QString text;
        GetDistanceString(10, text, node->IntersectionParameters->Static.IntersectionWide.Distance);
        const int width = canvas.TextWidth(text);
        const int slot = n % lines(lay.DistanceLines);
        const int y = t + shift * (1 + slot);
        // Half a line above the bottom of the text, so the dimension line runs through the middle
        // of its height.
        canvas.MoveTo(prev->Position, y - shift / 2);
        canvas.LineTo(pos, y - shift / 2);
        // An opaque background makes the number interrupt the dimension line instead of being
        // struck through by it.
        canvas.TransparentBackground = false;
        canvas.BackgroundColor = DiagramColor(DABackground);
        canvas.TextOut(clampInto((prev->Position + pos) / 2 - width / 2, width, g.Left, g.Right), y, text);
        canvas.TransparentBackground = true;
      }
      t += rowsPx;
    }

    // Travel times to the neighbours.
    if (lay.flag(LayoutParamRecord::ShowTravelTimes)) {
      const int rowsPx = lines(lay.TravelTimeLines) * shift;
      canvas.MoveTo(pos, t);
      canvas.LineTo(pos, t + rowsPx);
      const int slot = n % lines(lay.TravelTimeLines);
      const int y = t + shift * (1 + slot);
      canvas.TransparentBackground = false;
      canvas.BackgroundColor = DiagramColor(DABackground);
      // The left-bound time ends one line width left of the vertical line and the right-bound time
      // starts one line width right of it. The end intersections lack a neighbour on one side and
      // get one text.
      if (node->NextIntersect[1]) {
        const QString text = LeftBoundTravelTimeText(DownstreamLinkTravelTimeSeconds(&route, node, 1, leftCat),
                                                     splitDec, node->NextIntersect[0] == nullptr);
        const int width = canvas.TextWidth(text);
        canvas.TextOut(clampInto(pos - dp.HLineWidth - width, width, g.Left, g.Right), y, text);
      }
      if (node->NextIntersect[0]) {
        const QString text =
            RightBoundTravelTimeText(DownstreamLinkTravelTimeSeconds(&route, node, 0, rightCat), splitDec);
        const int width = canvas.TextWidth(text);
        canvas.TextOut(clampInto(pos + dp.HLineWidth, width, g.Left, g.Right), y, text);
      }
      canvas.TransparentBackground = true;
      t += rowsPx;
    }

    // Local cycle lengths.
    if (lay.flag(LayoutParamRecord::ShowCycleLengths) && plan) {
      const double c = GetLocalCycleLength(route.ArterialParameters, node->IntersectionParameters->Static, *plan, nc);
      const QString text = Format(QStringLiteral("%.0fs"), {c});
      const TPadlockImageStateIndex lock = lockState(
          plan->IntersectionWide.TimingOptions & kTimingOptionCycleLengthLocked,
          lay.flag(LayoutParamRecord::ShowCycleLengthsLock), lay.flag(LayoutParamRecord::ShowCycleLengthsUnlock));
      // The last row, so nothing has to be skipped below an intersection without a plan.
      padlockRow(text, lock, lines(lay.CycleLengthLines));
    }
    ++n;
  }
  canvas.TransparentBackground = true;
}

// The order counts: the widths of the cycle text, the arrow and the date text are measured first,
// because the caption is centred in what they leave free.
void WriteDiagramTitle(Canvas& canvas, TDiagramRoute& route) {
  DrawingParameterRecord& dp = route.DrawingParameter;
  const LayoutParamRecord& lay = DiagramLayout();
  DocumentContext& doc = DocumentContext::instance();
  const TNetworkTimingPlanRecord& plan = doc.currentTimingPlan();
  const TRect& g = dp.GraphFrame;
  SetClipRect(canvas, RectLTRB(g.Left, g.Top, g.Right, dp.TimeSpaceFrame.Top - 1));
  canvas.Font.Escapement = 0;
  SetCharFontParameters(canvas, route, FLDiagram, true);
  canvas.TransparentBackground = true;
  canvas.AlignV = TextAlignV::Top;

  // Left: the network cycle.
  const QString cycleText = Format(QStringLiteral("%.0f sec"), {double(plan.CycleLength)});
  const TPadlockImageStateIndex lock =
      lockState(plan.hasCycleOption(coCycleLengthLocked), lay.flag(LayoutParamRecord::ShowNetworkCycleLengthLock),
                lay.flag(LayoutParamRecord::ShowNetworkCycleLengthUnlock));
  canvas.AlignH = TextAlignH::Left;
  TGraphicsDataModule::instance().TextOutAndPadlockImage(canvas, g.Left, lock, cycleText, g.Top);
  // A width measured from g.Left, not a canvas position, which is why the caption's placement
  // below adds g.Left. It includes the padlock's room when one is shown.
  dp.RightEdgeOfCycleText = canvas.TextWidth(lock != piNone ? cycleText + QLatin1Char('W') : cycleText);

  // Right: the direction arrow, then date and orientation ending at it.
  const QString glyph = BandArrowText(kBandArrowRight);
  const int glyphWidth = canvas.TextWidth(glyph);
  canvas.AlignH = TextAlignH::Right;
  canvas.TextOut(g.Right, g.Top, glyph);
  QString dateText;
  if (lay.flag(LayoutParamRecord::ShowDateAndTime)) dateText = FormatDateTime(QStringLiteral("ddd. ddddd t  "), Now());
  const int o = route.ArterialParameters.ArterialWide.OrientationOfRight;
  // Appended before dateWidth is measured, so the heading counts in the width even when the date
  // is hidden. An orientation beyond the table uses its first word.
  dateText += QString::fromLatin1(HeadingWords[o < kArtOrientationCount ? o : 0]);
  const int dateWidth = canvas.TextWidth(dateText);
  canvas.TextOut(g.Right - glyphWidth, g.Top, dateText);
  dp.LeftEdgeOfDateText = lay.flag(LayoutParamRecord::ShowDateAndTime) ? g.Right - dateWidth : g.Right;

  // Middle: caption and plan.
  QString caption = route.GetCaption();
  // The plan's name matters just when there are several to tell apart.
  if (doc.timingPlanCount() > 1) caption += QStringLiteral(" - ") + plan.TimingPlanName.get();
  const int captionWidth = canvas.TextWidth(caption);
  canvas.AlignH = TextAlignH::Left;
  canvas.TextOut(TitleCaptionX(g.Left + dp.RightEdgeOfCycleText, g.Right, glyphWidth, dateWidth, captionWidth), g.Top,
                 caption);
}

// Draws a horizontal line at each start of a network cycle, every 100 percent up from the bottom
// of the time-space frame, and labels it with the time of day when that is switched on and the
// plan has a synchronisation time.
void DrawT0Lines(Canvas& canvas, TDiagramRoute& route) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const LayoutParamRecord& lay = DiagramLayout();
  DocumentContext& doc = DocumentContext::instance();
  const TNetworkTimingPlanRecord& plan = doc.currentTimingPlan();
  const TRect& g = dp.GraphFrame;
  // Written with ! so that NaN is turned away as well as zero and negative scales.
  if (!(dp.PixelPerPercent > 0)) return;

  canvas.Pen.Color = DiagramColor(DAT0Lines);
  // Dashed beside tick marks, solid in grid mode, where the major grid lines are dotted.
  canvas.Pen.Style = lay.TimeMarkStyle == 0 ? Qt::DashLine : Qt::SolidLine;
  canvas.Pen.Width = thicknessPx(canvas, dp.VPixelPerInch, lay.T0LineThickness);

  const int fontSize =
      TimeLabelFontSize(lay.SecondsPerMark, route.CurrentPlanRecord().VScale, route.CharacterFont[FLSplit].Size);
  int labelX = 0;
  IntersectionLink* owner = nullptr;
  T0LabelPlace(route, g.Right, labelX, owner);

  const bool timesOfDay =
      GetShowingCycleStartTimeOfDay() && plan.SynchedDateTime != 0 && std::isfinite(plan.SynchedDateTime);
  TFirstCycleTimes first;
  double common = plan.CycleLength;
  if (timesOfDay) {
    first = route.GetFirstCycleTimes();
    common = double(GetLeastCommonNetworkCycleLength(plan.CycleLength));
  }
  for (int k = 0; 100.0 * k < dp.MaxOffset + dp.PercentPerPixel && k < 100000; ++k) {
    const int y = dp.TimeSpaceFrame.Bottom - roundPx(100.0 * k * dp.PixelPerPercent);
    canvas.MoveTo(g.Left, y);
    canvas.LineTo(g.Right, y);
    if (timesOfDay && owner) {
      const double sec = first.FirstDisplayedCycleTimeLocalSec + k * double(plan.CycleLength);
      // Wraps past midnight: 86430 s is shown as 30 s after midnight.
      QString text = FormatDateTime(QStringLiteral("tt"), std::fmod(sec, kSecondsPerDay) / kSecondsPerDay);
      // Marks the lines where the common cycle starts, counted from the synchronisation time. With
      // a cycle of 90, a common cycle of 360 and synchronisation at 36000, the lines at 36000 and
      // 36360 are marked, while 35910 gives -90, becomes 270 and is not. If the common cycle
      // equals the network cycle, every line would qualify, so none is marked.
      if (common > plan.CycleLength && common > 0) {
        double diff = std::fmod(sec - first.LocalSynchTimeSec, common);
        if (diff < 0) diff += common;
        // Tests both ends, because a time just before the start has a remainder just below common.
        if (diff < 1.0 || common - diff < 1.0) text += QStringLiteral(" (t=0)");
      }
      TTimingsLabels& l = AddTimingsLabel(owner->AllTimingsLabels[0], labelX, 0, text, y);
      l.TextAlign = kTABottomCenter;
      l.Immobile = true;
      l.FontLocation = FLSplit;
      l.FontColorSource = DAT0Lines;
      l.FontSize = fontSize;
      l.ClipRegionRect = ToQRect(dp.TimeSpaceFrame);
    }
  }
  canvas.Pen.Style = Qt::SolidLine;
}

// Draws the major and minor time marks as ticks on both sides or as lines across the graph, then
// adds labels for the major ones.
void DrawTimeMarkers(Canvas& canvas, TDiagramRoute& route) {
  const DrawingParameterRecord& dp = route.DrawingParameter;
  const LayoutParamRecord& lay = DiagramLayout();
  const TRect& g = dp.GraphFrame;
  const double cycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  const bool grid = lay.TimeMarkStyle != 0;
  const bool minorShown = lay.ShowMinorMarker() && lay.SecondsPerMinorMark > 0;
  const bool restart = lay.flag(LayoutParamRecord::RestartTimeMarkEachCycle);

  int tick = 3 * dp.InterStripWidth / 2;
  // Half as long again when minor ticks are switched on, to tell the two apart: a strip width of 8
  // gives 12 for minor and 18 for major ticks.
  const int majorTick = lay.ShowMinorMarker() ? 3 * tick / 2 : tick;
  const std::vector<TimeMark> major =
      TimeMarkPositions(dp.MaxSecond, dp.SecondsPerPixel, lay.SecondsPerMark, cycle, restart);
  std::vector<TimeMark> minor;
  // Minor marks within 0.3 pixel of a major one are left out. They are drawn later, and in grid
  // mode their solid line would cover the dotted major line.
  if (minorShown)
    minor = MinorMarksApartFromMajor(
        TimeMarkPositions(dp.MaxSecond, dp.SecondsPerPixel, lay.SecondsPerMinorMark, cycle, restart), major,
        0.3 * dp.SecondsPerPixel);

  canvas.Pen.Color = DiagramColor(DAT0Lines);
  auto drawMarks = [&](const std::vector<TimeMark>& marks, int length) {
    for (const TimeMark& m : marks) {
      const int y = dp.TimeSpaceFrame.Bottom - roundPx(m.Seconds * dp.PixelPerSecond);
      if (grid) {
        canvas.MoveTo(g.Left, y);
        canvas.LineTo(g.Right, y);
      } else {
        // Ticks run inwards from both edges, so they stay inside the graph frame.
        canvas.MoveTo(g.Left, y);
        canvas.LineTo(g.Left + length, y);
        canvas.MoveTo(g.Right, y);
        canvas.LineTo(g.Right - length, y);
      }
    }
  };
  canvas.Pen.Style = grid ? Qt::DotLine : Qt::SolidLine;
  canvas.Pen.Width =
      thicknessPx(canvas, dp.VPixelPerInch, grid ? lay.MajorGridLinesThickness : lay.MajorTickMarksThickness);
  drawMarks(major, majorTick);
  canvas.Pen.Style = Qt::SolidLine;
  canvas.Pen.Width =
      thicknessPx(canvas, dp.VPixelPerInch, grid ? lay.MinorGridLinesThickness : lay.MinorTickMarksThickness);
  drawMarks(minor, tick);

  if (!lay.flag(LayoutParamRecord::ShowTimeMarkLabels)) return;
  IntersectionLink* firstNode = route.FirstIntersect[0];
  IntersectionLink* lastNode = route.FirstIntersect[1];
  const int fontSize =
      TimeLabelFontSize(lay.SecondsPerMark, route.CurrentPlanRecord().VScale, route.CharacterFont[FLSplit].Size);
  // As wide as the graph frame, since these labels stand at its outer edges, but limited in height
  // to the time-space area.
  const QRect clip = RectLTRB(g.Left, dp.TimeSpaceFrame.Top, g.Right, dp.TimeSpaceFrame.Bottom);
  // A page of a printout may not contain the first or last intersection; the labels on that side
  // are then left out, and an empty route gets none.
  auto within = [&](const IntersectionLink* n) { return n && n->Position >= g.Left && n->Position <= g.Right; };
  for (const TimeMark& m : major) {
    const int y = dp.TimeSpaceFrame.Bottom - roundPx(m.Seconds * dp.PixelPerSecond);
    const QString text = Format(QStringLiteral("%ds"), {m.Label});
    auto make = [&](IntersectionLink* node, int side, int x, int align) {
      // Uses the same y as the mark itself, and the bottom alignment sets the text on top of it.
      TTimingsLabels& l = AddTimingsLabel(node->AllTimingsLabels[side], x, 0, text, y);
      l.TextAlign = align;
      l.Immobile = true;
      l.FontLocation = FLSplit;
      l.FontColorSource = DAT0Lines;
      l.FontSize = fontSize;
      l.ClipRegionRect = clip;
    };
    if (within(firstNode)) make(firstNode, 0, g.Left, kTABottomLeft);
    if (within(lastNode)) make(lastNode, 1, g.Right, kTABottomRight);
  }
}
