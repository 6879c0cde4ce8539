/*
 * Moves the settings of one arterial timing diagram between its stored records and a plain set of
 * values that a dialog can edit. Loading takes them from the diagram, the current timing plan and
 * the artery record; checking compares them with limits in the units shown; applying writes them
 * back and carries the consequences into the intersections along the route. Changes are worked out
 * before anything is stored, because storing overwrites what they are compared with. While the
 * values are being edited, rescaling runs on copies of the records, so a new scale can be shown
 * before it is applied.
 */
#include "diagram/ArterialDiagramParameters.h"

#include <algorithm>
#include <cmath>

#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/OffsetReferences.h"
#include "model/PageLimits.h"
#include "model/VoVars.h"

const char* const kOrientationChoices[kOrientationChoiceCount] = {"Rightbound", "Northbound", "Southbound", "Eastbound",
                                                                  "Westbound"};
// Starts with the same two entries as kLayerCategoryNames: a choice is stored unchanged as the
// flow's speed category, so both lists must begin alike.
const char* const kBandSpeedChoices[kBandSpeedChoiceCount] = {"Design Speed", "Posted Speed Limit"};
const char* const kLayerCategoryNames[kSpeedCategoryCount] = {"Design Speed", "Posted Speed Limit", "Bus Speed",
                                                              "Light Rail Speed", "Bicycle Speed"};
const char* const kAutoVScaleChoices[7] = {"Locked",   "2 Cycles", "3 Cycles", "4 Cycles",
                                           "5 Cycles", "6 Cycles", "7 Cycles"};
const char* const kDialogShowFlowChoices[kShowFlowCount] = {"All", "Alternating", "Alternate 2", "No"};

namespace {

// Enum values from North to West lie next to each other, so value 4 becomes choice 1 and value 7
// choice 4. Other orientations fall back to choice 0, and choice 0 turns back into OrRight.
int orientationChoice(ArtOrientationIndex o) { return o >= North && o <= West ? int(o) - 3 : 0; }
ArtOrientationIndex orientationOfChoice(int choice) {
  return choice >= 1 && choice <= 4 ? ArtOrientationIndex(choice + 3) : OrRight;
}

// The forbidden direction the one-way boxes stand for.
DirectionIndex forbiddenOf(const bool (&oneWay)[2]) {
  // A ticked box names the direction that stays open, so the opposite one is forbidden. With both
  // ticked the right box wins and DILeft is returned; with neither, DIInto stands for a two-way
  // artery.
  if (oneWay[DIRight]) return DILeft;
  if (oneWay[DILeft]) return DIRight;
  return DIInto;
}

float planCycle(int plan) {
  const auto& plans = Doc().NetworkTimingPlan;
  return plan >= 0 && size_t(plan) < plans.size() ? plans[size_t(plan)].CycleLength : 0.0f;
}

// A direction becomes the forbidden one: its left turns, volumes and
// saturation flows go, it takes the opposite through split, and its bands
// continue through.
void makeForbidden(TDiagramRoute& route, IntersectionLink* node, DirectionIndex d) {
  TIntersectionParameters& p = *node->IntersectionParameters;
  const DirectionIndex o = OppositeDirection[d];
  for (TLaneGroupStaticRecord& lg : p.Static.ApproachData[d].LaneGroupData) lg.IdealSaturationFlow = 0;
  for (size_t plan = 0; plan < p.TimingPlan.size(); ++plan) {
    TIntersectTimingPlanRecord& rec = p.TimingPlan[plan];
    rec.ApproachData[d].ApproachWide.LeftPhaseSeq = None;
    rec.ApproachData[o].ApproachWide.LeftPhaseSeq = None;
    rec.ApproachData[d].MovementData[Through].Split = rec.ApproachData[o].MovementData[Through].Split;
    for (TLaneGroupTimingPlanRecord& lg : rec.ApproachData[d].LaneGroupData) {
      lg.Volume = 0;
      lg.ConflictingPeds = 0;
    }
    for (int cat = 0; cat < kSpeedCategoryCount; ++cat) rec.BandParameter[cat][d][BSThrough].Action = BAContinue;
    // The mask has one bit per speed category, 31 for five of them, so the reset covers the whole
    // set. The plan's own cycle length is passed, as the loop also visits plans other than the
    // current one.
    ResetNewBandOff(route.ArterialParameters, p.Static, rec, (1u << kSpeedCategoryCount) - 1, d, planCycle(int(plan)));
  }
}

// Min and Max are in stored units and are converted together with the value. Decimals sets both
// the precision of the comparison and that of the limits in the message.
struct Limit {
  const char* Label;
  double Min, Max;
  int Decimals;
};

}  // namespace

ArterialDiagramUnits ArterialDiagramUnits::FromPreferences() {
  const UnitsOfMeasureRecord& u = Preferences().UnitsOfMeasure;
  ArterialDiagramUnits units;
  // A size unit other than 1 counts as 0, and a distance or vehicle unit past the end of its list
  // becomes feet, so an out-of-range preference still yields a name and a factor.
  const int size = u.DiagramSizeUnit == 1 ? 1 : 0;
  units.SizeUnit = SizeUnitName(size);
  units.SizePerInch = 1.0 / SizeUnitFactor(size);
  const auto dist = u.DistanceUnit < kDistUnitCount ? DistUnitIndex(u.DistanceUnit) : DistUnitIndex::foot;
  units.DistanceUnit = DistanceUnitName(0, dist);
  units.DistancePerFoot = DistanceFactorOf(dist);
  const auto veh = u.VehicleLengthUnit < kDistUnitCount ? DistUnitIndex(u.VehicleLengthUnit) : DistUnitIndex::foot;
  units.VehicleLengthUnit = DistanceUnitName(0, veh);
  units.VehicleLengthPerFoot = DistanceFactorOf(veh);
  return units;
}

ArterialDiagramValues LoadArterialDiagramValues(TDiagramRoute& route) {
  ArterialDiagramValues v;
  const TDiagramStaticRecord& s = route.DiagramStatic;
  const TDiagramTimingPlanRecord& plan = route.CurrentPlanRecord();
  const TArterialWideRecord& wide = route.ArterialParameters.ArterialWide;
  v.Type = s.TypeOfDiagram;
  v.Height = plan.Height;
  v.Width = s.Width;
  v.TopMargin = plan.TopMargin;
  v.LeftMargin = s.LeftMargin;
  v.CenterOnPage = s.CenterDiagramOnPage != 0;
  v.VScale = plan.VScale;
  v.HScale = s.HScale;  // as stored: the shown rounding is not written back
  v.AutoHScale = s.AutoHScale != 0;
  v.AutoVScale = std::clamp(int(plan.AutoVScale), 0, 6);
  v.BothRingsAllCycles = s.BothRingsAllCycles != 0;

  v.Name = route.GetCaption();
  v.Orientation = orientationChoice(wide.OrientationOfRight);
  v.FeetPerVehicle = wide.FeetPerVehicle;
  v.Notes = route.DiagramNotes;
  v.OffsetReference = std::clamp(int(plan.OffsetReference), 0, kOffsetReferenceCount - 1);
  v.DispersionFactor = wide.DispersionFactor;
  v.DispersionTime = wide.DispersionTime;
  v.MinimumExtentFt = wide.MinimumIntExtentFt;
  for (int d = 0; d < 2; ++d) {
    const FlowVisibilityEntry& f = route.ArterialParameters.FlowVisibility[d];
    // The stored field names the closed direction, the box the open one: with DILeft forbidden,
    // the right box is ticked.
    v.OneWay[d] = wide.OneWayForbiddenDirection == OppositeDirection[d];
    // Just the first two categories can be chosen here; a flow stored with a later one is shown as
    // Design Speed, and an apply then stores that.
    v.BandSpeed[d] = f.FlowSpeedCategory < kBandSpeedChoiceCount ? f.FlowSpeedCategory : 0;
    v.ShowFlow[d] = std::clamp(int(f.ShowFlow), 0, kShowFlowCount - 1);
    v.AllClipped[d] = f.ShowAllClippedBand != 0;
  }
  route.UpdateDrawLayerOrder();
  // Rows run opposite to layers: row 0 shows layer 4, the foreground, and row 4 shows layer 0.
  // Applying uses the same reversal.
  for (int d = 0; d < 2; ++d)
    for (int k = 0; k < kLayerCount; ++k) v.LayerRows[d][k] = route.DrawLayerOrder[d][kLayerCount - 1 - k];
  std::copy(std::begin(route.CharacterFont), std::end(route.CharacterFont), std::begin(v.Fonts));
  return v;
}

namespace {

// Adds the message of a value outside its limits, compared in the shown unit.
void checkLimit(QStringList& messages, const Limit& l, double stored, double factor, const QString& unit) {
  const double shown = stored * factor;
  const double lo = l.Min * factor, hi = l.Max * factor;
  // Compared at the shown precision: a value shown as the limit is in range.
  const double p = std::pow(10.0, l.Decimals);
  // NaN and infinity fail here, whatever the limits. With two decimals and a lower limit of 0.01,
  // a value of 0.0096 rounds to 1 hundredth and passes, while 0.004 rounds to 0 and is reported.
  if (std::isfinite(shown) && std::round(shown * p) >= std::round(lo * p) &&
      std::round(shown * p) <= std::round(hi * p))
    return;
  QString text = QStringLiteral("%1 must be between %2 and %3")
                     .arg(QString::fromLatin1(l.Label))
                     .arg(lo, 0, 'f', l.Decimals)
                     .arg(hi, 0, 'f', l.Decimals);
  if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
  messages << text + QLatin1Char('.');
}

}  // namespace

QStringList CheckDiagramPageValues(double height, double width, double topMargin, double leftMargin, bool centred,
                                   const ArterialDiagramUnits& u) {
  QStringList messages;
  const double size = u.SizePerInch;
  checkLimit(messages, {"Height", kMinPageInches, kMaxPageInches, 3}, height, size, u.SizeUnit);
  checkLimit(messages, {"Width", kMinPageInches, kMaxPageInches, 3}, width, size, u.SizeUnit);
  if (!centred) {
    checkLimit(messages, {"Top Margin", kMinMarginInches, kMaxMarginInches, 2}, topMargin, size, u.SizeUnit);
    checkLimit(messages, {"Left Margin", kMinMarginInches, kMaxMarginInches, 2}, leftMargin, size, u.SizeUnit);
  }
  return messages;
}

QStringList CheckArterialDiagramValues(const ArterialDiagramValues& v, const ArterialDiagramUnits& u) {
  QStringList messages = CheckDiagramPageValues(v.Height, v.Width, v.TopMargin, v.LeftMargin, v.CenterOnPage, u);
  auto check = [&](const Limit& l, double stored, double factor, const QString& unit) {
    checkLimit(messages, l, stored, factor, unit);
  };
  const double size = u.SizePerInch;
  // A scale is a quantity per inch, so it is divided by the size units per inch: 25.4 seconds per
  // inch becomes 10 seconds per centimetre when size is 2.54.
  check({"The vertical scale", 0.01, 10000, 2}, v.VScale, 1.0 / size, QStringLiteral("seconds/") + u.SizeUnit);
  // The distance factor converts the top of the fraction and size the bottom. TimeLocation
  // diagrams skip this check.
  if (v.Type != TimeLocation)
    check({"The horizontal scale", 0.1, 100000, 2}, v.HScale, u.DistancePerFoot / size,
          u.DistanceUnit + QLatin1Char('/') + u.SizeUnit);
  if (v.Type == PlatoonProgression) {
    check({"Average Vehicle Length", 0.1, 1000, 4}, v.FeetPerVehicle, u.VehicleLengthPerFoot, u.VehicleLengthUnit);
    check({"The dispersion factor", 0, 9.99, 2}, v.DispersionFactor, 1, QString());
    check({"The maximum dispersion time", 0, 999.9, 1}, v.DispersionTime, 1, QStringLiteral("seconds"));
  }
  check({"Minimum Intersection Extent", 0.1, 1000, 4}, v.MinimumExtentFt, u.VehicleLengthPerFoot, u.VehicleLengthUnit);
  return messages;
}

bool OffsetReferenceChanges(TDiagramRoute& route, const ArterialDiagramValues& values) {
  return values.OffsetReference != int(route.CurrentPlanRecord().OffsetReference);
}

ArterialDiagramChanges ApplyArterialDiagramValues(TDiagramRoute& route, const ArterialDiagramValues& v,
                                                  const OffsetReferenceAnswers& answers) {
  ArterialDiagramChanges c;
  TDiagramStaticRecord& s = route.DiagramStatic;
  TDiagramTimingPlanRecord& plan = route.CurrentPlanRecord();
  ArterialRecord& art = route.ArterialParameters;
  TArterialWideRecord& wide = art.ArterialWide;
  const int planIndex = Doc().currentTimingPlanIndex();
  const double cycle = planCycle(planIndex);

  // The differences are taken while the records still hold the old values. The comparison is made
  // in float, the stored type: a double such as 0.1 differs from its own float copy and would
  // report a change that isn't there.
  c.HScale = float(v.HScale) != s.HScale;
  c.Width = float(v.Width) != s.Width;
  if (c.Width) route.DgmState |= kDgmStateLayoutChanged;
  const ArtOrientationIndex orientation = orientationOfChoice(v.Orientation);
  c.Orientation = orientation != wide.OrientationOfRight;
  // A field that isOneWay does not accept is read as DIInto, so going from two-way to two-way is
  // no change.
  const DirectionIndex oldForbidden = wide.isOneWay() ? wide.OneWayForbiddenDirection : DIInto;
  const DirectionIndex newForbidden = forbiddenOf(v.OneWay);
  for (int d = 0; d < 2; ++d) c.OneWay[d] = v.OneWay[d] != (oldForbidden == OppositeDirection[d]);
  for (int d = 0; d < 2; ++d) c.BandSpeed |= v.BandSpeed[d] != art.FlowVisibility[d].FlowSpeedCategory;
  c.OffsetReference = OffsetReferenceChanges(route, v);

  // Diagram page.
  s.TypeOfDiagram = v.Type;
  s.BothRingsAllCycles = v.BothRingsAllCycles;
  s.CenterDiagramOnPage = v.CenterOnPage;
  s.Width = float(v.Width);
  s.LeftMargin = float(v.LeftMargin);
  s.HScale = float(v.HScale);
  s.AutoHScale = v.AutoHScale;
  plan.Height = float(v.Height);
  plan.TopMargin = float(v.TopMargin);
  plan.VScale = float(v.VScale);
  plan.AutoVScale = AutoVScaleIndex(v.AutoVScale);
  plan.OffsetReference = OffsetReferenceIndex(v.OffsetReference);
  std::copy(std::begin(v.Fonts), std::end(v.Fonts), std::begin(route.CharacterFont));

  // Artery page.
  route.SetCaption(v.Name);
  wide.ShortNotes.set(v.Notes);  // cut at a character boundary
  route.DiagramNotes = v.Notes;
  wide.OrientationOfRight = orientation;
  wide.FeetPerVehicle = float(v.FeetPerVehicle);
  wide.MinimumIntExtentFt = float(v.MinimumExtentFt);
  wide.StaticOffsetReference = OffsetReferenceIndex(v.OffsetReference);
  wide.DispersionFactor = float(v.DispersionFactor);
  wide.DispersionTime = float(v.DispersionTime);
  wide.OneWayForbiddenDirection = newForbidden;
  for (int d = 0; d < 2; ++d) {
    FlowVisibilityEntry& f = art.FlowVisibility[d];
    f.FlowSpeedCategory = uint8_t(v.BandSpeed[d]);
    f.ShowFlow = ShowFlowIndex(v.ShowFlow[d]);
    f.ShowAllClippedBand = v.AllClipped[d];
  }

  // Layer order: the top row is the foreground layer.
  for (int d = 0; d < 2; ++d)
    for (int k = 0; k < kLayerCount; ++k) {
      // The category indexes BandParameter below, so a number past the last one is held to it. The
      // band sources of that category and direction get the same layer number as DrawLayerOrder,
      // in the current plan alone.
      const uint8_t category = std::min<uint8_t>(v.LayerRows[d][k], kSpeedCategoryCount - 1);
      const uint8_t layer = uint8_t(kLayerCount - 1 - k);
      route.DrawLayerOrder[d][layer] = category;
      for (IntersectionLink* n = route.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
        auto& plans = n->IntersectionParameters->TimingPlan;
        if (planIndex < 0 || size_t(planIndex) >= plans.size()) continue;
        for (BandSourceRecord& source : plans[size_t(planIndex)].BandParameter[category][d]) source.DrawLayer = layer;
      }
    }

  if (c.HScale) {
    ResetFirstDistance(route);
    route.DgmState |= kDgmStateLayoutChanged;
  }
  SynchronizeTheScales(&route);

  bool pathChanged = false;
  for (IntersectionLink* n = route.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
    TIntersectionParameters& p = *n->IntersectionParameters;
    if (c.Orientation) p.Static.IntersectionWide.XNtwrk = kUnplacedPosition;
    if (c.OffsetReference && answers.ApplyToAll && planIndex >= 0 && size_t(planIndex) < p.TimingPlan.size()) {
      TIntersectTimingPlanRecord& rec = p.TimingPlan[size_t(planIndex)];
      // Freezing measures the begin of green under the old reference, switches, measures again and
      // moves the offset by the difference, so the green stays where it was. With offset 90,
      // before 25 and after 5 the sum is 110, stored as 10.
      const double before = answers.Freeze ? BeginGreenOffset(art, p.Static, rec, cycle, DIRight, true) : 0;
      rec.IntersectionWide.OffsetReference = plan.OffsetReference;
      if (answers.Freeze) {
        const double after = BeginGreenOffset(art, p.Static, rec, cycle, DIRight, true);
        double offset = std::fmod(rec.IntersectionWide.Offset + before - after, 100.0);
        // fmod keeps the sign: offset 5, before 10 and after 30 give -15, which becomes 85.
        if (offset < 0) offset += 100.0;
        // A tiny negative remainder plus 100 can round to exactly 100, which is the same point as
        // 0.
        if (offset >= 100.0) offset = 0;
        rec.IntersectionWide.Offset = float(offset);
      }
    }
    if (c.OneWay[0] || c.OneWay[1]) pathChanged = true;
    // Limited to a real switch of the forbidden direction, since makeForbidden clears volumes and
    // overwrites splits. Returning to two-way brings none of them back.
    if (newForbidden != oldForbidden && (newForbidden == DIRight || newForbidden == DILeft))
      makeForbidden(route, n, newForbidden);
  }
  // Called once, after the loop, when the intersections hold their new data. A route without
  // intersections leaves the flag false.
  if (pathChanged) route.PathShapeChanged();
  return c;
}

namespace {

// Puts the page's values into copies of the records, lets rescale work on
// them, and reads the scales back.
template <class Rescale>
ArterialDiagramValues rescaled(TDiagramRoute& route, const ArterialDiagramValues& v, Rescale&& rescale) {
  // Working on copies keeps the rescaling away from the stored plan, page and fonts. The page's
  // values go in as float, the type of the records, so the scales come out in the precision an
  // apply would store.
  TDiagramStaticRecord s = route.DiagramStatic;
  TDiagramTimingPlanRecord plan = route.CurrentPlanRecord();
  FontRecord fonts[kFontLocationCount];
  std::copy(std::begin(v.Fonts), std::end(v.Fonts), std::begin(fonts));
  s.TypeOfDiagram = v.Type;
  s.Width = float(v.Width);
  s.LeftMargin = float(v.LeftMargin);
  s.HScale = float(v.HScale);
  s.AutoHScale = v.AutoHScale;
  plan.Height = float(v.Height);
  plan.TopMargin = float(v.TopMargin);
  plan.VScale = float(v.VScale);
  plan.AutoVScale = AutoVScaleIndex(v.AutoVScale);
  rescale(s, plan, fonts);
  // Just the two scales are taken back; whatever else the rescaling changed in the copies is
  // dropped.
  ArterialDiagramValues out = v;
  out.HScale = s.HScale;
  out.VScale = plan.VScale;
  return out;
}

}  // namespace

ArterialDiagramValues RescaledVertically(TDiagramRoute& route, const ArterialDiagramValues& v) {
  return rescaled(route, v, [](TDiagramStaticRecord&, TDiagramTimingPlanRecord& plan, DiagramFonts& fonts) {
    // The cycle length comes from the document's current plan, as it is not among the page's
    // values.
    ResetVScale(plan, fonts, Doc().currentTimingPlan().CycleLength);
  });
}

ArterialDiagramValues RescaledHorizontally(TDiagramRoute& route, const ArterialDiagramValues& v) {
  return rescaled(route, v, [&route](TDiagramStaticRecord& s, TDiagramTimingPlanRecord&, DiagramFonts& fonts) {
    ResetHScale(route, fonts, s);
  });
}
