/*
 * Works out which band controls the page offers in two steps. BandSituationOf copies the edited
 * intersection's stored values, its neighbours and its band links into a plain TBandSituation, and
 * BandControlVisibility and CrossStreetSpeedsShown then derive their answers from that record
 * alone. Stored actions pass through ShownBandAction before a rule tests them for "Start", so the
 * controls agree with the action displayed, not the one stored. Nothing is kept between calls, so
 * a changed model needs a new situation.
 */
#include "network/BandControls.h"

#include "model/DiagramRoute.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "network/IntersectionEditModel.h"
#include "platform/Delphi.h"

namespace {

// The approach in whose column a band source of a direction sits.
DirectionIndex bandCrossOf(DirectionIndex d) {
  // Indexed by the direction's enum value, so the entries must stay in enum order.
  static constexpr DirectionIndex kCross[kDirectionCount] = {DIOutof, DIInto, DIRight, DILeft};
  return kCross[d];
}

bool isTurnSource(BandSourceIndex s) { return s != BSThrough; }

}  // namespace

std::vector<BandActionIndex> BandActionItems(BandSourceIndex Source, bool FirstInDirection) {
  if (Source == BSThrough && !FirstInDirection)
    return {BAContinue, BAStart, BAStop, BATaper, BATaperStart, BAClip, BAClipOrStart, BAClipAndStart};
  return {BAStart, BAStop};
}

BandActionIndex ShownBandAction(BandSourceIndex Source, bool FirstInDirection, BandActionIndex Stored) {
  const bool limited = isTurnSource(Source) || FirstInDirection;
  // The range test relies on BATaper to BAClipAndStart being consecutive enum values. A left turn
  // stored as BATaper shows BAStart, while BAStop passes through unchanged.
  if (limited && (Stored == BAContinue || (Stored >= BATaper && Stored <= BAClipAndStart))) return BAStart;
  return Stored;
}

TBandSituation BandSituationOf(const TIntersectionEditModel& Model, TSpeedCategoryIndex Category) {
  TBandSituation s;
  TDiagramRoute* route = Model.Route();
  IntersectionLink* node = Model.Node();
  // Without a route or node the caller gets the record's defaults, not an error.
  if (!route || !node) return s;
  const TIntersectionEditValues& v = Model.Values;
  s.DiagramType = route->DiagramStatic.TypeOfDiagram;
  s.Category = Category;
  for (int d = 0; d < kDirectionCount; ++d) {
    s.Designation[d] = Model.GetApproachDesignation(DirectionIndex(d));
    s.LeftPhaseSeq[d] = SequenceIndex(std::clamp(v.LeftPhaseSeq[d], 0, kSequenceCount - 1));
  }
  const bool bandDiagram = s.DiagramType == TimeSpace || s.DiagramType == TimeLocation;
  for (int a = 0; a < kArterialDirectionCount; ++a) {
    // Entry 1 is the upstream neighbour for DIRight and entry 0 for DILeft, so the first
    // intersection of one direction is the last of the other.
    s.First[a] = node->NextIntersect[a == DIRight ? 1 : 0] == nullptr;
    s.Last[a] = node->NextIntersect[a == DIRight ? 0 : 1] == nullptr;
    IntersectionLink* primary = nullptr;
    TDiagramRoute* primaryRoute = nullptr;
    s.Elsewhere[a] = IsSubordinateBandIntersect(route, node, a, primary, primaryRoute);
    if (s.Elsewhere[a] && primary && primaryRoute)
      s.Memo[a] = Format(QString::fromLatin1(kLinkedBandMemoFormat),
                         {primary->IntersectionParameters->NameOfIntAndID(), primaryRoute->GetCaption()});
    const LinkTensionIndex ring = a == DIRight ? LTBandPrimaryRight : LTBandPrimaryLeft;
    const IntersectionLink* next = node->NextLinkedIntPtr[ring];
    // A link that leads back to the node itself counts as no continuation.
    s.Continues[a] = !s.Elsewhere[a] &&
                     !node->IntersectionParameters->Static.ApproachData[a].ApproachWide.SubordinatelyLinkedBand &&
                     next && next != node && bandDiagram;
    for (int b = 0; b < kBandSourceCount; ++b) {
      const BandSourceRecord& r = v.BandParameterValues[Category][a][b];
      s.Action[a][b] = BandActionIndex(std::min<int>(r.Action, kBandActionCount - 1));
      s.OffsetType[a][b] = TBandOffsetIndex(std::min<int>(r.BandOffsetType, kBandOffsetTypeCount - 1));
      // The lagging left turn is left out, so it can't by itself make AnyBand true. The test uses
      // the stored action, not the shown one.
      if (b != BSLagLeftTurn && s.Action[a][b] != BAStop) s.AnyBand[a] = true;
    }
  }
  return s;
}

TBandControlsShown BandControlVisibility(const TBandSituation& S, DirectionIndex Direction, BandSourceIndex Source) {
  TBandControlsShown r;
  // Anything other than DILeft is treated as DIRight. The opposite direction is 1 - a, which needs
  // these two to be 0 and 1.
  const int a = Direction == DILeft ? DILeft : DIRight;
  const int o = 1 - a;
  const bool ts = S.DiagramType == TimeSpace;
  const bool bandDiagram = ts || S.DiagramType == TimeLocation;
  const bool turn = isTurnSource(Source);
  const BandActionIndex action = ShownBandAction(Source, S.First[a], S.Action[a][Source]);

  // 2: the speed of the direction's approach
  r.Speed = S.Designation[a] != 1 && !(ts && !S.AnyBand[a]) && !S.Last[a];
  // 3: the action box
  const bool actionBox =
      bandDiagram && S.Designation[a] == 0 && !S.Elsewhere[a] && !(S.Last[a] && turn && !S.Continues[a]);
  // Only the flag excludes the lagging left turn. The local actionBox stays as computed because
  // the arrow rule below also needs it for that source.
  r.ActionBox = Source != BSLagLeftTurn && actionBox;
  // 4: arrows
  const bool t = ts && S.Designation[a] != 1 && !S.Elsewhere[a] && !(S.Last[a] && !S.Continues[a]);
  // With designation 2, t can hold while actionBox does not, so a turn loses its arrow but the
  // through source keeps it.
  r.Arrow = turn ? t && actionBox : r.Speed || actionBox || t || S.Elsewhere[a];
  // 5: the linked-band note
  r.Memo = S.Elsewhere[a] && bandDiagram;
  // 6: action labels
  r.ActionLabel = turn ? !S.Elsewhere[a] && ts : actionBox;
  // 7: band values
  const bool d = t && action == BAStart;
  const bool bus = S.Category == scBusSpeed || S.Category == scLightRailSpeed;
  const bool hasSpecifier = Source != BSLagLeftTurn;
  const bool todCapable = bus && action == BAStart && hasSpecifier;
  // When d holds, exactly one of Offset and TimeOfDay is shown. A started through band in
  // scBusSpeed with an offset type other than boSpecifiedOffset gets the time of day; in
  // scDesignSpeed it gets the offset.
  const bool todUsed = todCapable && S.OffsetType[a][Source] != boSpecifiedOffset;
  r.Offset = d && !todUsed;
  r.Specifier = d && todCapable;
  r.TimeOfDay = d && todUsed;
  r.Width = d;
  // 8: the lagging left turn's values
  if (Source == BSLeftTurn) r.LagLeftValues = d && S.LeftPhaseSeq[bandCrossOf(DirectionIndex(a))] == LeadPlusLag;
  // 9: labels
  bool labels = d;
  // A turn's labels also serve the opposite turn of the other direction: DIRight's right turn
  // keeps them while DILeft's left turn starts a band. First[a] equals Last[o], so the final
  // condition is the other direction's own rule that a band must not end here unless it continues.
  if (turn && !labels) {
    const BandSourceIndex other = Source == BSRightTurn ? BSLeftTurn : BSRightTurn;
    const BandActionIndex otherAction = ShownBandAction(other, S.First[o], S.Action[o][other]);
    labels =
        otherAction == BAStart && ts && S.Designation[o] == 0 && !S.Elsewhere[o] && (!S.First[a] || S.Continues[o]);
  }
  r.OffsetLabel = labels && !todUsed;
  r.TimeOfDayLabel = labels && todUsed;
  r.WidthLabel = labels;
  return r;
}

bool CrossStreetSpeedsShown(const TBandSituation& S) {
  return S.DiagramType == PlatoonProgression && S.Designation[DIRight] != 2 && S.Designation[DILeft] != 2;
}
