/*
 * Converts an intersection's static and timing plan records into the values an editor shows, and
 * back again. LoadControls fills Values and keeps two baselines, loaded_ with the values as first
 * shown and loadedFrom_ with the records behind them. SaveControls compares Values with these, so
 * that rounding or a substituted default is not written back as if it were an edit. Calls run from
 * SetIntersection to LoadIntersection, then through edits to MakeWorkingCopy; a routine that
 * changed such a copy hands it back through ReloadFromWorkingCopy. The free functions above the
 * class hold the conversions for single controls, and nothing here writes to the node itself.
 */
#include "network/IntersectionEditModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

// A stored unit outside the known range falls back to feet or mph, so the factor tables are not
// indexed with a bad value later.
TIntersectionEditUnits TIntersectionEditUnits::FromPreferences() {
  const UnitsOfMeasureRecord& u = Preferences().UnitsOfMeasure;
  TIntersectionEditUnits r;
  r.DistanceUnit = u.DistanceUnit < kDistUnitCount ? DistUnitIndex(u.DistanceUnit) : DistUnitIndex::foot;
  r.SpeedUnit = u.SpeedUnit < kSpeedUnitCount ? SpeedUnitIndex(u.SpeedUnit) : SpeedUnitIndex::mph;
  return r;
}

// ---------------------------------------------------------------------------
// Conversions

int DistanceDecimals(DistUnitIndex unit) {
  return unit == DistUnitIndex::mile || unit == DistUnitIndex::kmeter ? 4 : 1;
}

// The larger of one displayed step and a tenth of a foot wins. For miles, a tenth of a foot is
// about 0.00002, so the step of 0.0001 applies; for feet both give 0.1. Without a previous
// intersection the distance may be negative.
double DistanceMinimum(DistUnitIndex unit, bool hasPreviousIntersection) {
  if (!hasPreviousIntersection) return kMinEditDistanceAtLeftMargin;
  return std::max(std::pow(10.0, -DistanceDecimals(unit)), 0.1 * DistanceFactorOf(unit));
}

// Works in the display unit: 1234.56 ft shows as 1234.6 in feet. The rounding loses precision,
// which is why SaveControls does not convert an untouched distance back.
double DisplayDistance(double feet, DistUnitIndex unit) {
  const double scale = std::pow(10.0, DistanceDecimals(unit));
  const double shown = feet * DistanceFactorOf(unit);
  // A damaged distance shows as 0; one beyond the edit's range at its limit.
  if (std::isnan(shown)) return 0;
  // The limit is applied before rounding, so Round gets no infinite or huge argument. The NaN test
  // has to be separate, because a NaN compares false here.
  if (std::fabs(shown) > kMaxEditDistance) return std::clamp(shown, -kMaxEditDistance, kMaxEditDistance);
  return double(Round(shown * scale)) / scale;
}

double FeetFromDisplay(double shown, DistUnitIndex unit) { return shown / DistanceFactorOf(unit); }

// The four headings North to West have the enum values 4 to 7, so subtracting 3 gives items 1 to
// 4; any other orientation gives item 0.
int OrientationItemOf(const ArterialRecord& artery, const TIntersectStaticRecord& Static) {
  const ArtOrientationIndex o = GetOrientationOfRightAt(artery, Static);
  return o < North || o > West ? 0 : int(o) - 3;
}

// Choosing the heading the artery already has stores OrRight instead of that heading, just as item
// 0 or an item out of range does.
ArtOrientationIndex OrientationFromItem(int item, const ArterialRecord& artery) {
  if (item <= 0 || item > 4) return OrRight;
  const auto o = ArtOrientationIndex(item + 3);
  return o == artery.ArterialWide.OrientationOfRight ? OrRight : o;
}

// DIRight is 0 and DILeft is 1, so denying Left gives 2 - 1 = item 1 and denying Right gives 2 - 0
// = item 2. Any higher value means that neither direction is denied.
int OneWayItemOf(DirectionIndex oneWayDeniedDirection) {
  return oneWayDeniedDirection > DILeft ? 0 : 2 - int(oneWayDeniedDirection);
}

// Item 0 gives the value 2, the first one past DILeft, which OneWayItemOf reads back as two-way.
DirectionIndex OneWayDeniedFromItem(int item) { return DirectionIndex(2 - std::clamp(item, 0, 2)); }

int ExclusiveItemOf(uint8_t exclusiveDirection) {
  if (exclusiveDirection & (1u << DILeft)) return 2;
  if (exclusiveDirection & (1u << DIRight)) return 1;
  return 0;
}

// Replaces only the Right and Left bits and keeps the others. With stored bits 0111 and item 2,
// clearing leaves 0100 and adding Left gives 0110.
uint8_t ExclusiveDirectionFromItem(int item, uint8_t stored) {
  uint8_t r = stored & uint8_t(~((1u << DIRight) | (1u << DILeft)));
  if (item > 0 && item <= 2) r |= uint8_t(1u << (item - 1));
  return r;
}

// The position in the list is the AdjustCycLenIndex itself, so the items must stay in enum order.
// The two uncoordinated entries are not multiples of the network cycle and get a text instead; for
// the others a multiplier of 0.5 at 120 seconds shows "60 seconds".
QStringList AdjustedCycleItems(double networkCycleLength) {
  QStringList items;
  for (int i = 0; i < kAdjustCycLenCount; ++i) {
    QString second;
    if (i == UncoordinatedImpliedCL)
      second = QStringLiteral("sum of splits");
    else if (i == UncoordinatedSpecifiedCL)
      second = QStringLiteral("user-specified");
    else
      second = Format(QStringLiteral("%.0f seconds"), {networkCycleLength * CycleMultiplier[i]});
    items << Format(QStringLiteral("%s (= %s)"), {QString::fromLatin1(AdjustCycLenLabels[i]), second});
  }
  return items;
}

QString EditorCaption(const QString& name, int64_t id) {
  return id > 0 ? name + Format(QStringLiteral(" (#%d)"), {id}) : name;
}

// Cutting at the first ", " lets the label be passed in again after each edit without collecting
// suffixes, so the base text must not contain ", " itself. For 440 ft at 30 mph, which is 44 feet
// per second, the suffix is ", 10.0 sec". A zero distance or speed leaves the label without a
// time.
QString TravelTimeLabel(const QString& labelText, double distanceFeet, double speedMph) {
  QString text = labelText;
  const qsizetype cut = text.indexOf(QStringLiteral(", "));
  if (cut >= 0) text.truncate(cut);
  if (distanceFeet > 0 && speedMph > 0)
    text +=
        Format(QStringLiteral(", %.1f sec"), {distanceFeet / (speedMph * SpeedUnitFactor[int(SpeedUnitIndex::fps)])});
  return text;
}

// An orientation out of range is treated as OrRight, but the direction is used as an index
// unchecked and must be valid.
QString BoundName(ArtOrientationIndex orientationOfRight, DirectionIndex direction) {
  const int o = orientationOfRight < kArtOrientationCount ? orientationOfRight : OrRight;
  return QString::fromLatin1(ArtOrientationNames[CompassTable[o][direction]]) + QStringLiteral("bound");
}

// The order must match OneWayItemOf: item 1 names the direction still open when Left is denied,
// item 2 the one open when Right is denied.
QStringList OneWayItems(ArtOrientationIndex o) {
  return {QStringLiteral("↔ Two-way"), QStringLiteral("→ One-way, ") + BoundName(o, DIRight),
          QStringLiteral("← One-way, ") + BoundName(o, DILeft)};
}

QStringList ExclusiveDirectionItems(ArtOrientationIndex o) {
  return {QStringLiteral("↔ Both ways"), QStringLiteral("→ ") + BoundName(o, DIRight) + QStringLiteral(", only"),
          QStringLiteral("← ") + BoundName(o, DILeft) + QStringLiteral(", only")};
}

// Returns a reference into the node's own record, so writing through it changes the intersection
// at once. With two plans and a current index of 3, the plan at index 1 is used. The list must
// hold at least one plan.
TIntersectTimingPlanRecord& CurrentPlanOf(IntersectionLink& node) {
  auto& plans = node.IntersectionParameters->TimingPlan;
  const int i = std::min(DocumentContext::instance().currentTimingPlanIndex(), int(plans.size()) - 1);
  return plans[size_t(std::max(i, 0))];
}

// ---------------------------------------------------------------------------
// The model

void TIntersectionEditModel::SetIntersection(TDiagramRoute* route, IntersectionLink* node,
                                             TIntersectionEditUnits units) {
  // Only the targets are set here; Values and both baselines still describe the former
  // intersection until LoadIntersection runs.
  route_ = route;
  node_ = node;
  units_ = units;
  // Plans for other nodes were worked out together with the former node's plan and must not be
  // carried over to this one.
  ControllerPlans = {};
}

// Slot 1 of NextIntersect is the previous intersection and slot 0 the next one.
bool TIntersectionEditModel::HasPrevious() const { return node_ && node_->NextIntersect[1]; }
bool TIntersectionEditModel::HasNext() const { return node_ && node_->NextIntersect[0]; }

double TIntersectionEditModel::NetworkCycleLength() const {
  return DocumentContext::instance().currentTimingPlan().CycleLength;
}

// Needs a route, since the orientation is judged against the artery. Enum fields that feed list
// boxes are checked against their counts, and a value out of range is shown as a default.
void TIntersectionEditModel::LoadControls(const TIntersectStaticRecord& Static,
                                          const TIntersectTimingPlanRecord& Plan) {
  const ArterialRecord& artery = route_->ArterialParameters;
  const TIntersectionWideStaticRecord& w = Static.IntersectionWide;
  const TIntersectionWideTimingPlanRecord& p = Plan.IntersectionWide;
  TIntersectionEditValues& v = Values;
  v.NameOfInt = w.NameOfInt.get();
  v.Notes = w.Notes.get();
  v.Distance = DisplayDistance(w.Distance, units_.DistanceUnit);
  // A negative stored ID shows as 0, yet SaveControls keeps the negative number unless the ID is
  // edited.
  v.IDNumber = std::max<int64_t>(w.IDNumber, 0);
  v.OrientationItem = OrientationItemOf(artery, Static);
  v.OneWayItem = OneWayItemOf(p.OneWayDeniedDirection);
  v.ExclusiveItem = ExclusiveItemOf(w.ExclusiveDirection);
  v.AdjustedCycle = p.AdjustedCycle < kAdjustCycLenCount ? p.AdjustedCycle : Full;
  // A cycle that is not given shows the network cycle. As loaded_ holds the same number, an
  // untouched value is saved as not given and does not freeze at the network cycle of the moment.
  v.UserSpecifiedCycleLength =
      p.UserSpecifiedCycleLength <= kUserCycleNotGiven ? NetworkCycleLength() : p.UserSpecifiedCycleLength;
  v.TransitionMode = p.PlanTransitionMode < kPlanTransitionModeCount ? p.PlanTransitionMode : ptDwell;
  v.Offset = p.Offset;
  v.OffsetLocked = p.TimingOptions & kTimingOptionOffsetLocked;
  v.CycleLocked = p.TimingOptions & kTimingOptionCycleLengthLocked;
  v.OffsetReference = p.OffsetReference < kOffsetReferenceCount ? p.OffsetReference : BeginThrough;
  v.OffsetForSideStreet = p.OffsetForSideStreet;
  // The stored unit counts only while its override flag is set; without the flag the item is 0,
  // whatever unit the record holds.
  v.OffsetUnitItem = (w.IntersectionOverrides & kOverrideOffsetUnit) ? w.OverridingOffsetUnit + 1 : 0;
  v.SplitUnitItem = (w.IntersectionOverrides & kOverrideSplitUnit) ? w.OverridingSplitUnit + 1 : 0;
  for (int d = 0; d < kDirectionCount; ++d) {
    const TApproachStaticRecord& sa = Static.ApproachData[d];
    const TApproachTimingPlanRecord& pa = Plan.ApproachData[d];
    for (int m = 0; m < kMovementCount; ++m) {
      v.Split[d][m] = pa.MovementData[m].Split;
      for (int k = 0; k < 2; ++k) v.SequenceSplit[d][m][k] = pa.MovementData[m].SequenceSplit[k];
      v.PhaseNumber[d][m] = sa.MovementData[m].PhaseNumber;
      v.MovementStatic[d][m] = sa.MovementData[m];
      v.SplitFlexibility[d][m] = pa.MovementData[m].SplitFlexibility;
      v.MovementTimingOptions[d][m] = pa.MovementData[m].MovementTimingOptions;
    }
    v.LeftPhaseSeq[d] = pa.ApproachWide.LeftPhaseSeq < kSequenceCount ? pa.ApproachWide.LeftPhaseSeq : None;
    v.PedPhaseSeq[d] = pa.ApproachWide.PedPhaseSeq < kSequenceCount ? pa.ApproachWide.PedPhaseSeq : None;
    v.PermittedLeft[d] = sa.ApproachWide.PermittedLeftTurn;
    v.RightTurnOnRed[d] = sa.ApproachWide.RightTurnOnRed;
    for (int c = 0; c < kSpeedCategoryCount; ++c) v.SpeedValues[c][d] = pa.ApproachWide.BandSpeed[c];
    for (int g = 0; g < kLaneGroupCount; ++g) {
      v.Volume[d][g] = pa.LaneGroupData[g].Volume;
      v.IdealSaturationFlow[d][g] = sa.LaneGroupData[g].IdealSaturationFlow;
      v.NumOfLanes[d][g] = sa.LaneGroupData[g].NumOfLanes;
      v.Shared[d][g] = sa.LaneGroupData[g].Shared;
      v.LaneGroupStatic[d][g] = sa.LaneGroupData[g];
      v.LaneGroupPlan[d][g] = pa.LaneGroupData[g];
    }
  }
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    v.PhaseSequenceLock[d] = Plan.ApproachData[d].ApproachWide.PhaseSequenceLock;
    v.DownStreamCapacity[d] = Static.ApproachData[d].ApproachWide.DownStreamCapacity;
    v.QueueLaneGroup[d] = Static.ApproachData[d].ApproachWide.QueueLaneGroup;
    v.ColorLink[d] = Plan.LinkDisplayStyle[d].LinkLineStyle & kLinkDrawnInLinkColor;
    v.LinkColor[d] = Plan.LinkDisplayStyle[d].LinkColor;
  }
  std::memcpy(static_cast<void*>(&v.BandParameterValues), &Plan.BandParameter, sizeof(TBandParameterArray));
  // The baselines are taken last, once each value has been normalised, so that comparing them with
  // Values reveals edits and not the corrections made above.
  loaded_ = v;
  loadedFrom_.IntersectStatic = Static;
  loadedFrom_.IntersectTimingPlan = Plan;
}

// The records passed in need not be the ones loaded from, but a load must have come first, because
// untouched values are taken from loadedFrom_. Fields without a counterpart in Values are left as
// they are in the target.
void TIntersectionEditModel::SaveControls(TIntersectStaticRecord& Static, TIntersectTimingPlanRecord& Plan) const {
  const ArterialRecord& artery = route_->ArterialParameters;
  const TIntersectionEditValues& v = Values;
  const TIntersectionEditValues& was = loaded_;
  const TIntersectionWideStaticRecord& oldW = loadedFrom_.IntersectStatic.IntersectionWide;
  const TIntersectionWideTimingPlanRecord& oldP = loadedFrom_.IntersectTimingPlan.IntersectionWide;
  TIntersectionWideStaticRecord& w = Static.IntersectionWide;
  TIntersectionWideTimingPlanRecord& p = Plan.IntersectionWide;

  // Comparing the text and copying the old field avoids encoding an unchanged name again, which
  // could alter its bytes.
  if (v.NameOfInt == was.NameOfInt)
    w.NameOfInt = oldW.NameOfInt;
  else
    w.NameOfInt.set(v.NameOfInt);
  if (v.Notes == was.Notes)
    w.Notes = oldW.Notes;
  else
    w.Notes.set(v.Notes);
  // A distance of 1234.56 ft shown as 1234.6 is saved as 1234.56 if untouched; converting it would
  // shift the intersection a little on each save.
  w.Distance = v.Distance == was.Distance ? oldW.Distance : float(FeetFromDisplay(v.Distance, units_.DistanceUnit));
  w.IDNumber = v.IDNumber == was.IDNumber ? oldW.IDNumber : int32_t(std::clamp<int64_t>(v.IDNumber, 0, kMaxIDNumber));
  w.LocalOrientationOfRight = v.OrientationItem == was.OrientationItem ? oldW.LocalOrientationOfRight
                                                                       : OrientationFromItem(v.OrientationItem, artery);
  p.OneWayDeniedDirection =
      v.OneWayItem == was.OneWayItem ? oldP.OneWayDeniedDirection : OneWayDeniedFromItem(v.OneWayItem);
  w.ExclusiveDirection = v.ExclusiveItem == was.ExclusiveItem
                             ? oldW.ExclusiveDirection
                             : ExclusiveDirectionFromItem(v.ExclusiveItem, oldW.ExclusiveDirection);
  // The clamp keeps an index outside the list, such as -1 for no selection, from becoming an
  // invalid enum value.
  p.AdjustedCycle = AdjustCycLenIndex(std::clamp(v.AdjustedCycle, 0, kAdjustCycLenCount - 1));
  p.UserSpecifiedCycleLength = v.UserSpecifiedCycleLength == was.UserSpecifiedCycleLength
                                   ? oldP.UserSpecifiedCycleLength
                                   : float(v.UserSpecifiedCycleLength);
  p.Offset = v.Offset;
  // The two lock flags; bits this program does not know stay as they were.
  SetFlag(p.TimingOptions, kTimingOptionOffsetLocked, v.OffsetLocked);
  SetFlag(p.TimingOptions, kTimingOptionCycleLengthLocked, v.CycleLocked);
  p.OffsetReference = OffsetReferenceIndex(std::clamp(v.OffsetReference, 0, kOffsetReferenceCount - 1));
  p.OffsetForSideStreet = v.OffsetForSideStreet;
  p.PlanTransitionMode = PlanTransitionModeIndex(std::clamp(v.TransitionMode, 0, kPlanTransitionModeCount - 1));
  // Choosing the default clears the flag only; the unit stored earlier stays in the record but no
  // longer counts.
  SetFlag(w.IntersectionOverrides, kOverrideOffsetUnit, v.OffsetUnitItem > 0);
  if (v.OffsetUnitItem > 0) w.OverridingOffsetUnit = CycFracUnitIndex(std::clamp(v.OffsetUnitItem - 1, 0, 1));
  SetFlag(w.IntersectionOverrides, kOverrideSplitUnit, v.SplitUnitItem > 0);
  if (v.SplitUnitItem > 0) w.OverridingSplitUnit = CycFracUnitIndex(std::clamp(v.SplitUnitItem - 1, 0, 1));

  for (int d = 0; d < kDirectionCount; ++d) {
    TApproachStaticRecord& sa = Static.ApproachData[d];
    TApproachTimingPlanRecord& pa = Plan.ApproachData[d];
    for (int m = 0; m < kMovementCount; ++m) {
      // When the phase times of a sequence changed, the split and its parts are written directly
      // as one set. Otherwise the split goes through SetMovementSplit, and only where a control
      // exists, so the pedestrian splits of the other two approaches are left alone.
      if (std::memcmp(v.SequenceSplit[d][m], was.SequenceSplit[d][m], sizeof v.SequenceSplit[d][m]) != 0) {
        // Times given to the phases of a sequence (Set V/C Splits) with its split.
        pa.MovementData[m].Split = v.Split[d][m];
        for (int k = 0; k < 2; ++k) pa.MovementData[m].SequenceSplit[k] = v.SequenceSplit[d][m][k];
      } else if (SplitControlExists(DirectionIndex(d), MovementIndex(m))) {
        SetMovementSplit(pa.MovementData[m], v.Split[d][m]);
      }
      if (std::memcmp(&v.MovementStatic[d][m], &was.MovementStatic[d][m], sizeof(TMovementStaticRecord)) != 0)
        sa.MovementData[m] = v.MovementStatic[d][m];
      // Has to follow the copy of the whole movement record, which carries a phase number too. If
      // only the record's number changed, this test is false and that number stands.
      if (v.PhaseNumber[d][m] != was.PhaseNumber[d][m]) sa.MovementData[m].PhaseNumber = v.PhaseNumber[d][m];
      if (v.SplitFlexibility[d][m] != was.SplitFlexibility[d][m])
        pa.MovementData[m].SplitFlexibility =
            TSplitFlexibilityIndex(std::min<int>(v.SplitFlexibility[d][m], kSplitFlexibilityCount - 1));
      if (v.MovementTimingOptions[d][m] != was.MovementTimingOptions[d][m])
        pa.MovementData[m].MovementTimingOptions = v.MovementTimingOptions[d][m];
    }
    pa.ApproachWide.LeftPhaseSeq = SequenceIndex(std::clamp(v.LeftPhaseSeq[d], 0, kSequenceCount - 1));
    sa.ApproachWide.PermittedLeftTurn = v.PermittedLeft[d];
    sa.ApproachWide.RightTurnOnRed = v.RightTurnOnRed[d];
    for (int c = 0; c < kSpeedCategoryCount; ++c) pa.ApproachWide.BandSpeed[c] = v.SpeedValues[c][d];
    for (int g = 0; g < kLaneGroupCount; ++g) {
      if (std::memcmp(&v.LaneGroupStatic[d][g], &was.LaneGroupStatic[d][g], sizeof(TLaneGroupStaticRecord)) != 0)
        sa.LaneGroupData[g] = v.LaneGroupStatic[d][g];
      if (std::memcmp(&v.LaneGroupPlan[d][g], &was.LaneGroupPlan[d][g], sizeof(TLaneGroupTimingPlanRecord)) != 0)
        pa.LaneGroupData[g] = v.LaneGroupPlan[d][g];
      // These fields are written after the whole records and without a comparison, so they replace
      // the same fields inside LaneGroupStatic and LaneGroupPlan. Code that changes a volume or
      // lane count there must change the separate value as well. Shared of the Thru group comes
      // only with the whole record.
      pa.LaneGroupData[g].Volume = v.Volume[d][g];
      sa.LaneGroupData[g].IdealSaturationFlow = v.IdealSaturationFlow[d][g];
      sa.LaneGroupData[g].NumOfLanes = v.NumOfLanes[d][g];
      if (g != Thru) sa.LaneGroupData[g].Shared = v.Shared[d][g];
    }
  }
  // The pedestrian phase of an axis is kept on both of its approaches.
  for (DirectionIndex d : {DIRight, DIInto}) {
    // Skipping an unchanged phase leaves both approaches of the axis alone, even if their stored
    // values differ.
    if (v.PedPhaseSeq[d] == was.PedPhaseSeq[d]) continue;
    const auto s = SequenceIndex(std::clamp(v.PedPhaseSeq[d], 0, kSequenceCount - 1));
    Plan.ApproachData[d].ApproachWide.PedPhaseSeq = s;
    Plan.ApproachData[OppositeDirection[d]].ApproachWide.PedPhaseSeq = s;
  }
  for (int d = 0; d < kArterialDirectionCount; ++d) {
    Plan.ApproachData[d].ApproachWide.PhaseSequenceLock =
        TPhaseSequenceLockIndex(std::clamp(v.PhaseSequenceLock[d], 0, kPhaseSequenceLockCount - 1));
    Static.ApproachData[d].ApproachWide.DownStreamCapacity = v.DownStreamCapacity[d];
    Static.ApproachData[d].ApproachWide.QueueLaneGroup = uint8_t(std::clamp(v.QueueLaneGroup[d], 0, 3));
    SetFlag(Plan.LinkDisplayStyle[d].LinkLineStyle, kLinkDrawnInLinkColor, v.ColorLink[d]);
    Plan.LinkDisplayStyle[d].LinkColor = v.LinkColor[d];
  }
  std::memcpy(static_cast<void*>(&Plan.BandParameter), &v.BandParameterValues, sizeof(TBandParameterArray));
}

// Discards any unsaved edits in Values. Without a route or node, only the pending controller plans
// are cleared.
void TIntersectionEditModel::LoadIntersection() {
  ControllerPlans = {};
  if (!route_ || !node_) return;
  LoadControls(node_->IntersectionParameters->Static, CurrentPlanOf(*node_));
}

// Starts from the node's present records and lays Values over them, so fields the editor does not
// show are carried along. Both route and node must be set and loaded.
TPseudoStaticIntersectRecord TIntersectionEditModel::MakeWorkingCopy() const {
  TPseudoStaticIntersectRecord copy;
  copy.IntersectStatic = node_->IntersectionParameters->Static;
  copy.IntersectTimingPlan = CurrentPlanOf(*node_);
  SaveControls(copy.IntersectStatic, copy.IntersectTimingPlan);
  return copy;
}

void TIntersectionEditModel::ReloadFromWorkingCopy(const TPseudoStaticIntersectRecord& copy) {
  // What the values were loaded from stays the intersection's: a value the
  // copy left as it was still writes back its own field.
  const TIntersectionEditValues before = loaded_;
  const TPseudoStaticIntersectRecord from = loadedFrom_;
  LoadControls(copy.IntersectStatic, copy.IntersectTimingPlan);
  // LoadControls has just made the copy the baseline, which would hide what the routine changed.
  // If a phase number was loaded as 2 and the routine set 6, keeping 2 here lets SaveControls see
  // the difference and write 6.
  loaded_ = before;
  loadedFrom_ = from;
}

// Resolves item 0 to the artery's heading, so the result can be used directly for naming
// directions.
ArtOrientationIndex TIntersectionEditModel::EditedOrientation() const {
  const ArterialRecord& artery = route_->ArterialParameters;
  return Values.OrientationItem > 0 ? ArtOrientationIndex(Values.OrientationItem + 3)
                                    : artery.ArterialWide.OrientationOfRight;
}

// Cross streets are always 0 here. The sum test picks the opposite direction: item 1 (Right) plus
// DILeft (1) is 2, and item 2 (Left) plus DIRight (0) is 2. A direction closed by the artery or
// the one-way box counts as not served before the directions box is looked at.
int TIntersectionEditModel::GetApproachDesignation(DirectionIndex direction) const {
  if (direction != DIRight && direction != DILeft) return 0;
  const ArterialRecord& artery = route_->ArterialParameters;
  if (artery.ArterialWide.OneWayForbiddenDirection == direction) return 1;
  if (Values.OneWayItem > 0 && Values.OneWayItem + int(direction) == 2) return 1;
  if (Values.OneWayItem == 0 && Values.ExclusiveItem > 0 && Values.ExclusiveItem + int(direction) == 2) return 2;
  return 0;
}

// With the directions box on Right only and a two-way street, the Right approach gives 0 for Thru
// and 1 for turns, while the Left approach gives 2 for Thru and 0 for turns. Cross streets are not
// served at all in that case.
int TIntersectionEditModel::GetControlDesignation(DirectionIndex direction, LaneGroupIndex laneGroup) const {
  const int approach = GetApproachDesignation(direction);
  if (approach == 1) return 1;
  if (Values.ExclusiveItem > 0) {
    if (direction == DIInto || direction == DIOutof) return 1;
    if (laneGroup != Thru) return approach == 2 ? 0 : 1;
  }
  return approach;
}

// Each intersection stores the distance to the one before it, so the way to the right is read from
// the next node and the way to the left from this one. At the first intersection the field is only
// a label offset, hence the check for a previous one; without a neighbour the result is 0.
double TIntersectionEditModel::DownstreamDistance(DirectionIndex direction) const {
  if (!node_) return 0;
  if (direction == DIRight) {
    const IntersectionLink* next = node_->NextIntersect[0];
    return next ? next->IntersectionParameters->Static.IntersectionWide.Distance : 0;
  }
  if (direction == DILeft && HasPrevious()) {
    const TIntersectionWideStaticRecord& w = loadedFrom_.IntersectStatic.IntersectionWide;
    return Values.Distance == loaded_.Distance ? w.Distance : FeetFromDisplay(Values.Distance, units_.DistanceUnit);
  }
  return 0;
}

// Goes through a working copy so that edits not yet applied count. Route and node must be set.
double TIntersectionEditModel::LocalCycleLength() const {
  const TPseudoStaticIntersectRecord copy = MakeWorkingCopy();
  return GetLocalCycleLength(route_->ArterialParameters, copy.IntersectStatic, copy.IntersectTimingPlan,
                             NetworkCycleLength());
}

std::vector<ControllerVCSplits::Member> TIntersectionEditModel::PendingControllerPlans(
    const TIntersectTimingPlanRecord& Edited) const {
  // The plans fit only the exact plan they were worked out with. The comparison is byte for byte,
  // so any later change to the edited plan, even to an unrelated field, yields an empty list.
  if (ControllerPlans.Members.empty() || std::memcmp(&Edited, &ControllerPlans.Edited, sizeof Edited) != 0) return {};
  return ControllerPlans.Members;
}
