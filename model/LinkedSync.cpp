/*
 * Carries the timings, lanes, geometry and position of one instance of an intersection over to the
 * instances linked with it, and keeps nodes that share phases through offset-only links in step.
 * SyncIntersects and SyncHalfIntersects both run sync(), which fixes the two orientations, copies
 * approach by approach, then converts the offset and lets finish() reset bands and notify the
 * target route. The ring walkers call MakeIntersectionLinks first and follow NextLinkedIntPtr
 * together with NextLinkedRoute until they are back at the start. SyncControllerMembers and
 * KeepControllerRings work by phase number instead: they need a snapshot from TimingsOf taken
 * before the edit, and compare phase starts and lengths in percent of the cycle.
 * ReadControllerRings and JoinStreetSegments rebuild rings and barriers from those spans alone.
 */
#include "model/LinkedSync.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionCountPass.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/VoVars.h"

// An intersection's own orientation overrides the artery's. OrRight in the local field stands for
// "not set", so the result can still be OrRight when the artery has none either; callers test it
// with IsCompassOrientation.
ArtOrientationIndex GetOrientationOfRightAt(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic) {
  const ArtOrientationIndex local = intStatic.IntersectionWide.LocalOrientationOfRight;
  return local != OrRight ? local : artRec.ArterialWide.OrientationOfRight;
}

// For callers that index tables by orientation: a value outside the enumeration, as a damaged
// record may hold, becomes OrRight instead of an index past the end.
ArtOrientationIndex ValidOrientationOfRightAt(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic) {
  const ArtOrientationIndex o = GetOrientationOfRightAt(artRec, intStatic);
  return o < kArtOrientationCount ? o : OrRight;
}

double NormalizedPercent(double value) {
  // Stepping by 100 would never end for infinities or for magnitudes where
  // adding 100 no longer changes the value; fmod is exact for any finite one.
  if (!std::isfinite(value)) return 0;
  // fmod keeps the sign of its argument, so negative values need the extra turn below: -130 gives
  // -30 and then 70, while 250 gives 50 at once.
  double v = std::fmod(value, 100.0);
  if (v < 0) v += 100.0;
  if (v >= 100.0) v -= 100.0;  // -tiny + 100 rounds to 100
  return v;
}

void NormalizePercent(float& value) {
  float v = float(NormalizedPercent(value));
  if (v >= 100.0f) v = 0.0f;  // a value just below 100 may round up to 100 as a float
  value = v;
}

// Replaces what stands between the first "(" and the next ")", so "Speed (mph)" with "km/h"
// becomes "Speed (km/h)". Without "(" the text comes back unchanged; without a closing one
// everything after "(" is dropped and no ")" is added.
QString InsertStrInParens(const QString& text, const QString& insert) {
  const qsizetype open = text.indexOf(QLatin1Char('('));
  if (open < 0) return text;
  const qsizetype close = text.indexOf(QLatin1Char(')'), open + 1);
  if (close < 0) return text.left(open + 1) + insert;
  return text.left(open + 1) + insert + text.mid(close);
}

// Lower-cases the whole text first, so capitals inside a word are lost. A digit counts as part of
// a word: "2ND AVE" becomes "2nd Ave", because the n follows an alphanumeric character.
QString InitialCapitals(const QString& text) {
  QString result = text.toLower();
  bool inWord = false;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const QChar ch = result.at(i);
    const bool alnum = ch.isLetterOrNumber();
    // Letters outside a to z stay lower case at the start of a word, but they still open the word,
    // so the letter after them is not capitalised either.
    if (alnum && !inWord && ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) result[i] = ch.toUpper();
    inWord = alnum;
  }
  return result;
}

// Writes count copies of the size bytes at source one after another. dest must have room for count
// * size bytes, and source must not lie inside that range, since memcpy does not allow overlap.
void FillStruct(void* dest, size_t count, const void* source, size_t size) {
  if (!dest || !source || size == 0) return;
  auto* out = static_cast<unsigned char*>(dest);
  for (size_t i = 0; i < count; ++i) std::memcpy(out + i * size, source, size);
}

// ---------------------------------------------------------------------------
// Synchronisation

LinkKindCopyRule LinkKindCopies(LinkTensionIndex kind) {
  // The kinds are nested: offset-only sets the first flag, timings the first two, a full link all
  // eight. Any other kind copies nothing, which matches the early return in sync().
  switch (kind) {
    case LTEverything:
      return {true, true, true, true, true, true, true, true};
    case LTTimings:
      return {true, true, false, false, false, false, false, false};
    case LTOffsetOnly:
      return {true, false, false, false, false, false, false, false};
    default:
      return {false, false, false, false, false, false, false, false};
  }
}

namespace {

// Differences up to these limits are still copied; they just do not count as a change that has to
// be announced to the route.
constexpr double kSpeedChangeMph = 0.1;
constexpr double kWidthChangeFt = 0.1;

// A plan the document's network list does not reach gets cycle 0 instead of an access past the
// end.
double networkCycleOfPlan(size_t p) {
  const auto& plans = DocumentContext::instance().NetworkTimingPlan;
  return p < plans.size() ? plans[p].CycleLength : 0.0;
}

bool isArtery(int d) { return d == DIRight || d == DILeft; }

// The working state of one copy from source to target. The constructor dereferences both
// IntersectionParameters, so the caller must have checked them. changes has to be resized to plans
// before any step indexes it. S and T keep their default unless sync() sets them, so match() has
// no meaning in a context built by the controller functions.
struct SyncContext {
  SyncContext(TDiagramRoute* sr, TDiagramRoute* tr, IntersectionLink* s, IntersectionLink* t, LinkTensionIndex k)
      : sourceRoute(sr),
        targetRoute(tr),
        source(s),
        target(t),
        kind(k),
        src(*s->IntersectionParameters),
        tgt(*t->IntersectionParameters) {}
  TDiagramRoute* sourceRoute;
  TDiagramRoute* targetRoute;
  IntersectionLink* source;
  IntersectionLink* target;
  LinkTensionIndex kind;
  TIntersectionParameters& src;
  TIntersectionParameters& tgt;
  ArtOrientationIndex S = OrRight;
  ArtOrientationIndex T = OrRight;
  bool parallel = false;
  bool everything = false;
  size_t plans = 0;
  std::vector<TTimingPlanChangedRecord> changes;
  bool pathChanged = false;

  // Translates a direction seen from the source's artery into the one the same approach has on the
  // target's artery. The steps below read the source with i and write the target with the result;
  // mixing the two up would swap approaches on reversed or crossing arteries.
  DirectionIndex match(int i) const { return LinkedArteryDirection(i, T, S); }
};

// Copies the source's approach i (phase sequences, movements and, for a full
// link, speeds, denied direction and lanes) into the matching target approach.
void copyApproach(SyncContext& x, DirectionIndex i) {
  const DirectionIndex t = x.match(i);
  TIntersectStaticRecord& ts = x.tgt.Static;
  const TIntersectStaticRecord& ss = x.src.Static;
  for (size_t p = 0; p < x.plans; ++p) {
    auto& tw = x.tgt.TimingPlan[p].ApproachData[t].ApproachWide;
    const auto& sw = x.src.TimingPlan[p].ApproachData[i].ApproachWide;
    // Compared before the assignment below overwrites the target's old value; finish() reads the
    // flag to decide on band resets.
    if (tw.LeftPhaseSeq != sw.LeftPhaseSeq) x.changes[p].PhaseSeqChanged = true;
    tw.LeftPhaseSeq = sw.LeftPhaseSeq;
  }
  // Permitted left turns go along with a timings link too, whereas right turn on red needs a full
  // link.
  ts.ApproachData[t].ApproachWide.PermittedLeftTurn = ss.ApproachData[i].ApproachWide.PermittedLeftTurn;
  if (x.everything) ts.ApproachData[t].ApproachWide.RightTurnOnRed = ss.ApproachData[i].ApproachWide.RightTurnOnRed;

  // Pedestrian is left out on purpose: its data is kept per axis, not per approach, and
  // copyPedestrians handles it.
  for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
    const TMovementStaticRecord& sm = ss.ApproachData[i].MovementData[m];
    TMovementStaticRecord& tm = ts.ApproachData[t].MovementData[m];
    for (size_t p = 0; p < x.plans; ++p) {
      TMovementTimingPlanRecord& tp = x.tgt.TimingPlan[p].ApproachData[t].MovementData[m];
      const TMovementTimingPlanRecord& sp = x.src.TimingPlan[p].ApproachData[i].MovementData[m];
      // The lost time and the extension are one value for every plan, so a difference in them
      // marks each plan as changed. This works because tm is overwritten only after the loop over
      // the plans; copying it earlier would hide the difference.
      if (tp.Split != sp.Split || tm.StartUpLostTime != sm.StartUpLostTime ||
          tm.GreenExtensionTime != sm.GreenExtensionTime)
        x.changes[p].SplitChanged = true;
      tp = sp;
    }
    tm = sm;
  }

  // A timings link ends here. Speeds, the denied direction and the lanes describe the street
  // itself and go over with a full link alone.
  if (!x.everything) return;
  if (x.parallel && isArtery(t))
    for (size_t p = 0; p < x.plans; ++p) {
      // Through the records, not float pointers: the packed fields are not aligned.
      TApproachWideTimingPlanRecord& ts_ = x.tgt.TimingPlan[p].ApproachData[t].ApproachWide;
      const TApproachWideTimingPlanRecord& ss_ = x.src.TimingPlan[p].ApproachData[i].ApproachWide;
      for (int c = 0; c < kSpeedCategoryCount; ++c) {
        // One bit per speed category: 45 against 45.05 mph is copied silently, 45 against 46 sets
        // bit c as well, which finish() turns into a notification.
        if (std::fabs(double(ts_.BandSpeed[c]) - ss_.BandSpeed[c]) > kSpeedChangeMph)
          x.changes[p].SpeedChanged |= uint8_t(1u << c);
        ts_.BandSpeed[c] = ss_.BandSpeed[c];
      }
    }
  if (x.parallel)
    for (size_t p = 0; p < x.plans; ++p) {
      // td being an artery direction means the target is one-way. When the approach keeps its
      // direction on the target the denied direction is taken as it is, otherwise its opposite,
      // because the target artery then runs the other way round.
      DirectionIndex& td = x.tgt.TimingPlan[p].IntersectionWide.OneWayDeniedDirection;
      const DirectionIndex sd = x.src.TimingPlan[p].IntersectionWide.OneWayDeniedDirection;
      // A two-way target stays two-way; a damaged source byte is not spread.
      if (isArtery(td) && sd < kDirectionCount) td = t == i ? sd : OppositeDirection[sd];
    }
  for (int g = 0; g < kLaneGroupCount; ++g) {
    TLaneGroupStaticRecord& tg = ts.ApproachData[t].LaneGroupData[g];
    const TLaneGroupStaticRecord& sg = ss.ApproachData[i].LaneGroupData[g];
    // Lane counts matter to the path shape on the artery approaches, widths on every approach. The
    // test has to come before tg is overwritten below.
    if ((isArtery(t) && tg.NumOfLanes != sg.NumOfLanes) ||
        std::fabs(double(tg.AverageWidth) - sg.AverageWidth) > kWidthChangeFt)
      x.pathChanged = true;
    tg = sg;
    for (size_t p = 0; p < x.plans; ++p)
      x.tgt.TimingPlan[p].ApproachData[t].LaneGroupData[g] = x.src.TimingPlan[p].ApproachData[i].LaneGroupData[g];
  }
}

// Where a ring short of the cycle leaves its unused time: the place is told
// against the instance's own artery (after its cross street, or between the
// two streets), so an instance on a crossing artery, whose artery is the
// other street, holds the other place for the same moment. Where the place
// changes nothing (rings that fill the cycle, a street without phases) the
// target's byte stays as it is.
void copyUnusedTimePlace(SyncContext& x) {
  const ArterialRecord& sArt = x.sourceRoute->ArterialParameters;
  for (size_t p = 0; p < x.plans; ++p) {
    // A copy, because the loop below switches the placement bit back and forth and the source
    // itself must not change.
    TIntersectTimingPlanRecord before = x.src.TimingPlan[p];
    // A reference into the copy, so each write to it changes what GetRingSequenceOfMovements reads
    // next.
    uint8_t& sourceByte = before.ApproachData[DIInto].ApproachWide.RingTimePlacement;
    // Read before the loop starts, since the loop leaves the bit set by its last pass.
    const uint8_t sourcePlace = sourceByte & kUnusedTimeBeforeStreet;
    // The steps of both rings with the time placed between the streets and
    // after the cross street: a place that matters adds a step.
    size_t steps[2] = {0, 0};
    for (int between = 0; between < 2; ++between) {
      sourceByte = uint8_t(between ? sourceByte | kUnusedTimeBeforeStreet : sourceByte & ~kUnusedTimeBeforeStreet);
      // Both rings are counted, one made of DIRight with DIInto and the other of DILeft with
      // DIOutof, so a place that matters in just one of them is noticed too.
      for (const DirectionSet ring : {directionSet(DIRight, DIInto), directionSet(DILeft, DIOutof)}) {
        SequenceOfMovements sequence;
        int barrier = -1;
        GetRingSequenceOfMovements(sArt, x.src.Static, before, ring, sequence, barrier);
        steps[between] += sequence.size();
      }
    }
    // Equal counts mean that neither choice adds a step, so the place has no effect in this plan
    // and the target keeps its own bit.
    if (steps[0] == steps[1]) continue;
    // On a crossing artery the two streets change roles, so "before the street" here is "after it"
    // there and the bit is flipped.
    const uint8_t place = x.parallel ? sourcePlace : uint8_t(sourcePlace ^ kUnusedTimeBeforeStreet);
    uint8_t& target = x.tgt.TimingPlan[p].ApproachData[DIInto].ApproachWide.RingTimePlacement;
    // Replaces the one bit and keeps the other bits of the target's byte.
    target = uint8_t((target & ~kUnusedTimeBeforeStreet) | place);
  }
}

// Cycle and offset of every plan: the offset is carried over as the green
// start it gives, unless the two offsets are referenced alike.
void copyCycleAndOffset(SyncContext& x, bool half) {
  const ArterialRecord& sArt = x.sourceRoute->ArterialParameters;
  const ArterialRecord& tArt = x.targetRoute->ArterialParameters;
  for (size_t p = 0; p < x.plans; ++p) {
    const double c = networkCycleOfPlan(p);
    TIntersectionWideTimingPlanRecord& tw = x.tgt.TimingPlan[p].IntersectionWide;
    const TIntersectionWideTimingPlanRecord& sw = x.src.TimingPlan[p].IntersectionWide;
    TTimingPlanChangedRecord& ch = x.changes[p];
    ch.AdjCycleChanged = tw.AdjustedCycle != sw.AdjustedCycle;
    // Stored before the green starts are worked out below, so that these are computed on the
    // target's new cycle adjustment.
    tw.AdjustedCycle = sw.AdjustedCycle;

    // Where the target's green starts with its present offset. By now the target already holds the
    // source's splits and sequences. On a crossing artery the side street's green is taken, since
    // that street is the source's artery.
    const double o = x.parallel ? NormalGreenOffset(tArt, x.tgt.Static, x.tgt.TimingPlan[p], c)
                                : NormalSideStGreenOffset(tArt, x.tgt.Static, x.tgt.TimingPlan[p], c);
    // The bracket is the target's distance from green start to offset, which depends on what its
    // offset refers to. With the source's green at 30, the target's offset at 10 and its green at
    // 25, the new offset is 30 + (10 - 25) = 15, and the target's green then starts at 30 as well.
    const double newOffset =
        NormalizedPercent(NormalGreenOffset(sArt, x.src.Static, x.src.TimingPlan[p], c) + (double(tw.Offset) - o));
    ch.OffsetChanged = std::fabs(double(tw.Offset) - newOffset) > ch.OffsetTolerance;

    const bool sideStreetsDiffer = (tw.OffsetForSideStreet != 0) != (sw.OffsetForSideStreet != 0);
    bool direct;
    if (half) {
      direct = sideStreetsDiffer;
    } else {
      // Instances on parallel arteries under a full link are referenced to the same street, so the
      // flag, the reference and the offset can all be taken unconverted.
      if (x.parallel && x.everything) tw.OffsetForSideStreet = sw.OffsetForSideStreet;
      // On crossing arteries flags that differ point at the same real street, since one's side
      // street is the other's artery. The offset then needs no conversion either.
      direct = (!x.parallel && sideStreetsDiffer) || (x.parallel && x.everything);
    }
    if (direct) {
      // Written as the negation of "close enough", so an offset that is not a number counts as
      // changed instead of slipping through.
      ch.OffsetChanged = !(std::fabs(double(tw.Offset) - sw.Offset) <= ch.OffsetTolerance / 2 &&
                           tw.OffsetReference == sw.OffsetReference);
      tw.Offset = sw.Offset;
      tw.OffsetReference = sw.OffsetReference;
    } else if (ch.OffsetChanged) {
      // Reached for a real difference only. An offset within the tolerance is left alone, so
      // repeated synchronising does not rewrite it with rounding noise.
      tw.Offset = NormalizedPercentField(float(newOffset));
    }
  }
}

// Link geometry of parallel arteries: capacities, shapes and control points.
void copyLinkGeometry(SyncContext& x) {
  TIntersectionWideStaticRecord& tw = x.tgt.Static.IntersectionWide;
  const TIntersectionWideStaticRecord& sw = x.src.Static.IntersectionWide;
  const uint8_t sourceExclusive = sw.ExclusiveDirection;
  // Cleared and rebuilt bit by bit, because the bit belongs to a direction: on a reversed artery
  // the source's DIRight bit has to end up as the target's DILeft bit.
  tw.ExclusiveDirection = 0;
  for (int j : {DIRight, DILeft}) {
    const DirectionIndex t = x.match(j);
    if (!isArtery(t)) continue;
    x.tgt.Static.ApproachData[t].ApproachWide.DownStreamCapacity =
        x.src.Static.ApproachData[j].ApproachWide.DownStreamCapacity;
    tw.LinkShape[t] = sw.LinkShape[j];
    x.target->dLinkControlPt[t] = x.source->dLinkControlPt[j];
    if (sourceExclusive & (1u << j)) tw.ExclusiveDirection |= uint8_t(1u << t);
  }
}

// Pedestrian data of one source axis.
void copyPedestrians(SyncContext& x, DirectionIndex a, bool alsoReference) {
  // Pedestrian movements are stored at the primary approach of an axis, so the matched direction
  // is brought back to it. The source direction a is used as it is and must be a primary one
  // already, as DIRight and DIInto are in the calls below.
  const DirectionIndex d = AxisPrimary[x.match(a)];
  const TMovementStaticRecord& sm = x.src.Static.ApproachData[a].MovementData[Pedestrian];
  TMovementStaticRecord& tm = x.tgt.Static.ApproachData[d].MovementData[Pedestrian];
  for (size_t p = 0; p < x.plans; ++p) {
    TIntersectTimingPlanRecord& tp = x.tgt.TimingPlan[p];
    const TIntersectTimingPlanRecord& sp = x.src.TimingPlan[p];
    if (alsoReference) tp.IntersectionWide.OffsetReference = sp.IntersectionWide.OffsetReference;
    tp.ApproachData[d].ApproachWide.PedPhaseSeq = sp.ApproachData[a].ApproachWide.PedPhaseSeq;
    // The pedestrian phase sequence, unlike the movement record, is kept at both approaches of the
    // axis, and both get the source's value.
    tp.ApproachData[OppositeDirection[d]].ApproachWide.PedPhaseSeq = sp.ApproachData[a].ApproachWide.PedPhaseSeq;
    if (tp.ApproachData[d].MovementData[Pedestrian].Split != sp.ApproachData[a].MovementData[Pedestrian].Split ||
        tm.StartUpLostTime != sm.StartUpLostTime || tm.GreenExtensionTime != sm.GreenExtensionTime)
      x.changes[p].SplitChanged = true;
    tp.ApproachData[d].MovementData[Pedestrian] = sp.ApproachData[a].MovementData[Pedestrian];
  }
  // Last, since the comparison in the loop needs the target's old lost time and extension for
  // every plan.
  tm = sm;
}

// Band resets where timings changed, redraw and speed notifications.
void finish(SyncContext& x) {
  // Uses the flags the copying steps gathered, so it has to run after all of them.
  const ArterialRecord& tArt = x.targetRoute->ArterialParameters;
  for (size_t p = 0; p < x.plans; ++p) {
    const TTimingPlanChangedRecord& ch = x.changes[p];
    const float c = float(networkCycleOfPlan(p));
    for (DirectionIndex d : {DIRight, DILeft}) {
      // Any change of timing moves the bands, but the widths are reset below only when the cycle
      // or a split changed; a new offset or phase order alone leaves them.
      if (ch.OffsetChanged || ch.AdjCycleChanged || ch.PhaseSeqChanged || ch.SplitChanged)
        ResetNewBandOff(tArt, x.tgt.Static, x.tgt.TimingPlan[p], kAllSpeedCategories, d, c);
      if (ch.AdjCycleChanged || ch.SplitChanged)
        ResetNewBandWidth(tArt, x.tgt.Static, x.tgt.TimingPlan[p], kAllSpeedCategories, d, c);
    }
  }
  if (x.pathChanged) x.targetRoute->PathShapeChanged();
  x.targetRoute->RedrawDiagram();
  // Speed notifications go out for the current plan alone. The check on the next line covers a
  // current plan that one of the two instances does not have.
  const size_t current = size_t(DocumentContext::instance().currentTimingPlanIndex());
  if (current < x.plans) {
    const uint8_t speeds = x.changes[current].SpeedChanged;
    if (speeds & (1u << scDesignSpeed)) x.targetRoute->NotifySpeedChanged(0);
    for (int c = scPostedSpeedLimit; c < kSpeedCategoryCount; ++c)
      if (speeds & (1u << c)) x.targetRoute->NotifySpeedChanged(c + 7);
  }
}

// Gives every phase its start and length in percent of the cycle by walking both rings and adding
// up the step splits. The walk has to pass every step, including those that yield no phase, or the
// later starts would be too early.
PhaseSpans phaseSpans(const ArterialRecord& art, const TIntersectStaticRecord& st,
                      const TIntersectTimingPlanRecord& plan, double networkCycle) {
  PhaseSpans out;
  RingSequences rings;
  BuildRingSequences(art, st, plan, rings);
  // The moment the ring's first step begins. With offset 20 and a reference point 35 into the ring
  // it is -15, so a first step of 30 starts at 85 and the second at 15.
  const double ringStart = double(plan.IntersectionWide.Offset) - GetExactOffsetInRing(art, st, plan, networkCycle);
  for (const SequenceOfMovements& ring : rings.Ring) {
    double at = 0;
    for (const SequenceOfMovementsRecord& step : ring) {
      // A split that is not finite counts as 0; otherwise every later start in the ring would be
      // spoiled too.
      const double split = std::isfinite(step.StageSplit) ? double(step.StageSplit) : 0.0;
      if (step.SpecialCase != SCUnusedRed && step.Direction < kDirectionCount && step.Movement < Pedestrian &&
          split > 0) {
        const TMovementStaticRecord& m = st.ApproachData[step.Direction].MovementData[step.Movement];
        const TMovementTimingPlanRecord& t = plan.ApproachData[step.Direction].MovementData[step.Movement];
        const std::vector<int> phases = MovementPhases(m);
        double in = 0;
        for (size_t j = 0; j < phases.size(); ++j) {
          // A movement may run up to three phases in a row. The first ones have their own time in
          // SequenceSplit, and the last gets what is left: a split of 30 with 8 and 5 stored gives
          // 8, 5 and 17.
          const double time = j + 1 < phases.size() && j < 2 ? double(t.SequenceSplit[j]) : split - in;
          // The first occurrence of a phase wins; when another movement runs it with a different
          // time, that time does not show here. KeepControllerRings therefore checks the movements
          // separately.
          if (!out.count(phases[j])) out[phases[j]] = {NormalizeOffsetPercent(ringStart + at + in), time};
          in += time;
        }
      }
      at += split;
    }
  }
  return out;
}

// Compares on the circle of the cycle: 99.8 and 0.1 differ by 99.7 on the line but by 0.3 across
// the wrap, and the smaller value counts.
bool nearPercent(double a, double b, double tolerance) {
  const double d = std::fabs(std::fmod(a - b, 100.0));
  return std::min(d, 100.0 - d) <= tolerance;
}

// One plan of SyncControllerMembers: whether the target changed.
bool syncControllerPhases(SyncContext& x, const TIntersectionTimings& before, size_t p) {
  // Carries new phase times from the source to a target on the same controller. It acts only if
  // the two were in step before the edit and the edit changed the time of a phase they share; a
  // mere shift of the offset is not passed on. Returning false means the target was not touched.
  if (p >= before.TimingPlan.size()) return false;
  const double c = networkCycleOfPlan(p);
  const ArterialRecord& sArt = x.sourceRoute->ArterialParameters;
  const ArterialRecord& tArt = x.targetRoute->ArterialParameters;
  TIntersectTimingPlanRecord& tp = x.tgt.TimingPlan[p];
  const TIntersectTimingPlanRecord& sp = x.src.TimingPlan[p];
  const TIntersectTimingPlanRecord& bp = before.TimingPlan[p];
  // Percentages of different cycles cannot be compared, so the source before and after the edit
  // and the target must have the same local cycle. The negated test also turns away a cycle that
  // is not a number.
  const double cycle = GetLocalCycleLength(sArt, before.Static, bp, c);
  if (!(cycle > 0) || std::fabs(GetLocalCycleLength(sArt, x.src.Static, sp, c) - cycle) > 0.05 ||
      std::fabs(GetLocalCycleLength(tArt, x.tgt.Static, tp, c) - cycle) > 0.05)
    return false;
  // 0.05 in the cycle's own unit turned into percent: a cycle of 80 gives 0.0625.
  const double tolerance = 0.05 * 100.0 / cycle;  // below the tenths a file gives
  const PhaseSpans was = phaseSpans(sArt, before.Static, bp, c);
  const PhaseSpans now = phaseSpans(sArt, x.src.Static, sp, c);
  const PhaseSpans ours = phaseSpans(tArt, x.tgt.Static, tp, c);
  // In step before the edit: every phase both run ran alike at both.
  int anchor = 0;
  std::map<int, double> times;  // the shared phases the edit gave another time
  for (const auto& [q, w] : was) {
    const auto o = ours.find(q);
    if (o == ours.end()) continue;
    if (std::fabs(w.time - o->second.time) > tolerance || !nearPercent(w.start, o->second.start, tolerance))
      return false;
    const auto n = now.find(q);
    // A phase the edit removed from the source neither gets a new time nor serves as anchor.
    if (n == now.end()) continue;
    if (std::fabs(n->second.time - w.time) > 1e-6)
      times[q] = n->second.time;
    else if (!anchor && nearPercent(n->second.start, w.start, tolerance))
      anchor = q;
  }
  // No shared phase has a new time, so there is nothing to carry over and no reason to redraw.
  if (times.empty()) return false;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex mv : {Through, LeftTurn, LagLeftTurn}) {
      const std::vector<int> phases = MovementPhases(x.tgt.Static.ApproachData[d].MovementData[mv]);
      TMovementTimingPlanRecord& t = tp.ApproachData[d].MovementData[mv];
      if (!(t.Split > 0)) continue;
      double in = 0, delta = 0;
      for (size_t j = 0; j < phases.size(); ++j) {
        const bool kept = j + 1 < phases.size() && j < 2;
        // Uses the old times throughout, because SequenceSplit[j] is read before it is replaced
        // further down; in then gives the old remainder for the last phase.
        const double time = kept ? double(t.SequenceSplit[j]) : double(t.Split) - in;
        in += time;
        const auto to = times.find(phases[j]);
        if (to == times.end()) continue;
        // Gathers the change for the movement's whole split. Phases 8 and 22 with the first set to
        // 10 give SequenceSplit 10 and a split of 32, so the last phase, being the remainder,
        // still gets 22.
        delta += to->second - time;
        if (kept) t.SequenceSplit[j] = float(to->second);
      }
      if (delta != 0) t.Split = float(double(t.Split) + delta);
    }
  // A phase the edit left as it was keeps its start at both.
  if (anchor) {
    // Read again, since longer or shorter phases may have moved every start. The offset is then
    // shifted by the gap: an anchor at 40 in the source and 43 here lowers it by 3.
    const PhaseSpans moved = phaseSpans(tArt, x.tgt.Static, tp, c);
    const auto a = moved.find(anchor);
    if (a != moved.end())
      tp.IntersectionWide.Offset = NormalizedPercentField(
          float(NormalizeOffsetPercent(double(tp.IntersectionWide.Offset) + now.at(anchor).start - a->second.start)));
  }
  return true;
}

// The common body of both public copies. Missing pointers, a link to itself and kinds that carry
// no data end it without a change. half limits the copied approaches to the source's artery and
// changes how the offset and the pedestrian data are treated.
void sync(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source, LinkTensionIndex kind,
          IntersectionLink* target, bool half) {
  if (!sourceRoute || !targetRoute || !source || !target || source == target) return;
  if (kind != LTEverything && kind != LTTimings && kind != LTOffsetOnly) return;
  if (!source->IntersectionParameters || !target->IntersectionParameters) return;
  SyncContext x(sourceRoute, targetRoute, source, target, kind);
  // Plans the two instances both have (a damaged document may differ).
  x.plans = std::min(x.src.TimingPlan.size(), x.tgt.TimingPlan.size());

  // Lock states are shared whatever the link kind.
  for (size_t p = 0; p < x.plans; ++p)
    x.tgt.TimingPlan[p].IntersectionWide.TimingOptions = x.src.TimingPlan[p].IntersectionWide.TimingOptions;
  // Offset-only links and unoriented instances share nothing more.
  x.S = GetOrientationOfRightAt(sourceRoute->ArterialParameters, x.src.Static);
  x.T = GetOrientationOfRightAt(targetRoute->ArterialParameters, x.tgt.Static);
  // The copying below depends on turning directions from one artery into the other, which is
  // impossible without two compass orientations.
  if (kind == LTOffsetOnly || !IsCompassOrientation(x.S) || !IsCompassOrientation(x.T)) return;
  // Opposite orientations count as parallel too; match() then gives the reversed direction.
  x.parallel = x.T == x.S || x.T == OppositeOrientation[x.S];
  x.everything = kind == LTEverything;
  x.changes.resize(x.plans);
  for (size_t p = 0; p < x.plans; ++p)
    x.changes[p].OffsetTolerance = float(
        GetOffsetTolerance(sourceRoute->ArterialParameters, x.src.Static, x.src.TimingPlan[p], networkCycleOfPlan(p)));

  // The phase numbers with the phases each movement runs next in sequence.
  struct SavedPhases {
    uint16_t number;
    uint8_t sequence[2];
    TSequencePhaseStaticRecord times[2];
    TActuatedPhaseStaticRecord actuated[3];  // the settings of those phases
  } savedPhases[kDirectionCount][kMovementCount];
  // Taken before any approach is copied, because copyApproach overwrites whole movement records,
  // phase numbers included. Used further down only by a half link to a crossing artery.
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) {
      const TMovementStaticRecord& mv = x.tgt.Static.ApproachData[d].MovementData[m];
      savedPhases[d][m] = {mv.PhaseNumber,
                           {mv.SequencePhaseNumber[0], mv.SequencePhaseNumber[1]},
                           {mv.SequencePhase[0], mv.SequencePhase[1]},
                           {mv.ActuatedPhase[0], mv.ActuatedPhase[1], mv.ActuatedPhase[2]}};
    }

  // A half link copies only the artery approaches.
  if (half) {
    copyApproach(x, DIRight);
    copyApproach(x, DILeft);
  } else {
    for (DirectionIndex i : {DIRight, DILeft, DIInto, DIOutof}) copyApproach(x, i);
  }
  // Has to come after the approaches and before the offset: the green start is worked out from the
  // target's records as they stand, ring placement included.
  if (!half) copyUnusedTimePlace(x);
  copyCycleAndOffset(x, half);
  if (x.parallel && x.everything) copyLinkGeometry(x);
  if (half) {
    copyPedestrians(x, DIRight, true);
  } else {
    copyPedestrians(x, DIRight, false);
    copyPedestrians(x, DIInto, false);
  }
  // A full link is one intersection: the same number and geographic positions.
  if (x.everything) {
    x.tgt.Static.IntersectionWide.IDNumber = x.src.Static.IntersectionWide.IDNumber;
    SyncGeoPositions(sourceRoute, targetRoute, source, target);
  }
  // The copied artery data must not bring phase numbers that clash with the
  // cross street.
  if (half && !x.parallel) {
    const auto& a = x.tgt.Static.ApproachData;
    const uint16_t thru = a[DIRight].MovementData[Through].PhaseNumber;
    // A through phase shared by the target's artery and its cross street would make one phase
    // serve both streets. In that case every movement gets its old numbers, sequence phases and
    // actuated settings back, while the copied splits stay.
    if (thru == a[DIInto].MovementData[Through].PhaseNumber || thru == a[DIOutof].MovementData[Through].PhaseNumber)
      for (int d = 0; d < kDirectionCount; ++d)
        for (int m = 0; m < kMovementCount; ++m) {
          TMovementStaticRecord& mv = x.tgt.Static.ApproachData[d].MovementData[m];
          mv.PhaseNumber = savedPhases[d][m].number;
          mv.SequencePhaseNumber[0] = savedPhases[d][m].sequence[0];
          mv.SequencePhaseNumber[1] = savedPhases[d][m].sequence[1];
          mv.SequencePhase[0] = savedPhases[d][m].times[0];
          mv.SequencePhase[1] = savedPhases[d][m].times[1];
          for (int k = 0; k < 3; ++k) mv.ActuatedPhase[k] = savedPhases[d][m].actuated[k];
        }
  }
  finish(x);
}

}  // namespace

void SyncIntersects(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                    LinkTensionIndex kind, IntersectionLink* target) {
  sync(sourceRoute, targetRoute, source, kind, target, false);
}

// Like SyncIntersects, but just the source's two artery approaches are copied, and with them one
// axis of pedestrian data.
void SyncHalfIntersects(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                        LinkTensionIndex kind, IntersectionLink* target) {
  sync(sourceRoute, targetRoute, source, kind, target, true);
}

// Makes node the giver for every ring it belongs to: each member gets the data that the ring's
// kind allows. Values always flow from node to the member, not from member to member.
void SyncTightLinkedIntersects(TDiagramRoute* route, IntersectionLink* node) {
  if (!route || !node) return;
  MakeIntersectionLinks();
  // A ring that never leads back to node would otherwise loop forever; no intact ring has more
  // members than there are intersections.
  const int limit = TotalIntersectionCount() + 1;
  for (LinkTensionIndex kind : {LTEverything, LTTimings, LTOffsetOnly}) {
    IntersectionLink* member = node->NextLinkedIntPtr[kind];
    TDiagramRoute* memberRoute = node->NextLinkedRoute[kind];
    for (int steps = 0; member && member != node && memberRoute && steps < limit; ++steps) {
      SyncIntersects(route, memberRoute, node, kind, member);
      // Saved first because it is stored in the member being left. Node and route must advance
      // together, or the next copy would pair a node with the wrong artery.
      TDiagramRoute* nextRoute = member->NextLinkedRoute[kind];
      member = member->NextLinkedIntPtr[kind];
      memberRoute = nextRoute;
    }
  }
}

void SyncAllLinkedIntersections() {
  const IntersectionCountPass countOnce;
  DiagramList& list = Diagrams();
  // Each instance gives its values to its rings in document order. Among instances with no further
  // links, the one met first therefore decides, and those after it already agree when their turn
  // comes.
  for (int i = 0; i < list.Count(); ++i) {
    TDiagramRoute* route = list.At(i);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      SyncTightLinkedIntersects(route, n);
  }
}

PhaseSpans GetPhaseSpans(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, double NetworkCycle) {
  return phaseSpans(Arterial, Static, Plan, NetworkCycle);
}

// An independent copy to be taken before an edit and passed on as before. Without parameters the
// plan list is empty, and both functions that take it then change nothing.
TIntersectionTimings TimingsOf(const IntersectionLink& node) {
  TIntersectionTimings t;
  if (node.IntersectionParameters) {
    t.Static = node.IntersectionParameters->Static;
    t.TimingPlan = node.IntersectionParameters->TimingPlan;
  }
  return t;
}

// Passes an edit of node's phase times on to the other members of its offset-only ring, which
// sync() leaves apart from the lock states. node must already hold the edited values and before
// the ones it had until then.
void SyncControllerMembers(TDiagramRoute* route, IntersectionLink* node, const TIntersectionTimings& before) {
  if (!route || !node || !node->IntersectionParameters) return;
  MakeIntersectionLinks();
  const int limit = TotalIntersectionCount() + 1;
  IntersectionLink* member = node->NextLinkedIntPtr[LTOffsetOnly];
  TDiagramRoute* memberRoute = node->NextLinkedRoute[LTOffsetOnly];
  for (int steps = 0; member && member != node && memberRoute && steps < limit; ++steps) {
    if (member->IntersectionParameters) {
      // Serves syncControllerPhases and finish() only; neither uses the orientations, so they are
      // not set here.
      SyncContext x(route, memberRoute, node, member, LTOffsetOnly);
      x.plans = std::min(x.src.TimingPlan.size(), x.tgt.TimingPlan.size());
      x.changes.resize(x.plans);
      bool changed = false;
      for (size_t p = 0; p < x.plans; ++p)
        if (syncControllerPhases(x, before, p)) changed = x.changes[p].SplitChanged = x.changes[p].OffsetChanged = true;
      if (changed) {
        finish(x);
        // Its instances on crossing arteries are the same intersection.
        IntersectionLink* same = member->NextLinkedIntPtr[LTEverything];
        TDiagramRoute* sameRoute = member->NextLinkedRoute[LTEverything];
        for (int k = 0; same && same != member && sameRoute && k < limit; ++k) {
          // The member now acts as source for its own full links. Otherwise its instances on other
          // arteries would keep the old times.
          SyncIntersects(memberRoute, sameRoute, member, LTEverything, same);
          TDiagramRoute* nextRoute = same->NextLinkedRoute[LTEverything];
          same = same->NextLinkedIntPtr[LTEverything];
          sameRoute = nextRoute;
        }
      }
    }
    TDiagramRoute* nextRoute = member->NextLinkedRoute[LTOffsetOnly];
    member = member->NextLinkedIntPtr[LTOffsetOnly];
    memberRoute = nextRoute;
  }
}

// Finds the rings without knowing movements or streets. A moment that no phase runs across is a
// barrier, the cycle is cut there, and within each piece phases that follow one another form a
// chain. On failure it returns false and leaves Rings empty.
bool ReadControllerRings(const PhaseSpans& Spans, double Tolerance, ControllerRings& Rings) {
  const double tol = Tolerance;
  Rings = {};
  const auto inside = [&](double at) {
    for (const auto& [q, span] : Spans) {
      // The added 200 keeps the argument of fmod positive. A phase from 90 with length 20 seen
      // from moment 5 gives 15, so 5 lies inside it although the phase wraps past 100.
      const double a = std::fmod(at - span.start + 200.0, 100.0);
      if (a > tol && a < span.time - tol) return true;
    }
    return false;
  };
  double origin = -1;
  // The cycle can be cut open only where no phase is running. The candidates are the phase starts,
  // tried in order of phase number; if each lies inside another phase, the rings cannot be read.
  for (const auto& [q, span] : Spans)
    if (!inside(span.start)) {
      origin = span.start;
      break;
    }
  if (origin < 0) return false;
  struct Placed {
    int q;
    double a, b;  // from the origin
  };
  std::vector<Placed> placed;
  std::vector<double> barriers{0.0, 100.0};
  for (const auto& [q, span] : Spans) {
    double a = std::fmod(span.start - origin + 200.0, 100.0);
    // A start just before the origin, such as 99.99, is rounding and belongs to the beginning;
    // left alone, the phase would seem to run past the end and fail the next test.
    if (a > 100.0 - tol) a = 0;
    const double b = a + span.time;
    if (b > 100.0 + tol) return false;
    placed.push_back({q, a, b});
    // Both ends of a phase are candidates, since a barrier can be followed by idle time in which
    // no phase starts.
    for (double e : {a, b})
      if (e > tol && e < 100.0 - tol && !inside(origin + e)) barriers.push_back(e);
  }
  std::sort(barriers.begin(), barriers.end());
  // Ends that differ by less than the tolerance are one barrier; without this there would be
  // segments of nearly no length.
  barriers.erase(std::unique(barriers.begin(), barriers.end(), [&](double u, double v) { return v - u <= tol; }),
                 barriers.end());
  if (barriers.back() < 100.0 - tol) barriers.push_back(100.0);
  // Set exactly, so that the segment lengths add up to the whole cycle.
  barriers.back() = 100.0;
  std::vector<ControllerRingSegment> segments(barriers.size() - 1);
  // Chains grow at their end, so phases have to arrive in order of start.
  std::sort(placed.begin(), placed.end(), [](const Placed& u, const Placed& v) { return u.a < v.a; });
  for (size_t i = 0; i + 1 < barriers.size(); ++i) segments[i].Length = barriers[i + 1] - barriers[i];
  for (const Placed& p : placed) {
    size_t i = 0;
    while (i + 1 < barriers.size() && !(p.a >= barriers[i] - tol && p.b <= barriers[i + 1] + tol)) ++i;
    // The phase crosses a barrier or fits no piece, so the spans do not form rings.
    if (i + 1 >= barriers.size()) return false;
    ControllerRingSegment& seg = segments[i];
    ControllerRingChain* best = nullptr;
    // Picks the chain that ended last before this phase starts, which leaves the least idle time.
    // With 1 at 0-20, 5 at 0-30, 2 at 20-50 and 6 at 30-50, phase 5 opens a second chain, 2
    // follows 1, and 6 follows 5.
    for (ControllerRingChain& c : seg.Chains)
      if (c.End <= p.a - barriers[i] + tol && (!best || c.End > best->End)) best = &c;
    if (!best) {
      seg.Chains.push_back({});
      best = &seg.Chains.back();
    }
    best->Phases.push_back(p.q);
    // Idle time in the ring before this phase; a slight overlap within the tolerance counts as
    // none. Gap has one entry for each entry of Phases.
    best->Gap.push_back(std::max(0.0, p.a - barriers[i] - best->End));
    best->End = p.b - barriers[i];
  }
  if (segments.empty()) return false;
  Rings.Origin = origin;
  Rings.Segments = std::move(segments);
  return true;
}

// Collects which barrier and ring a file gives each phase, over several nodes. Records with a zero
// in any of the three fields say nothing and are skipped. The first entry for a phase stays, and a
// contradicting one sets the flag that makes JoinFileBarriers decline.
void ControllerPhasePlaces::AddFileBarriers(const std::vector<TPhaseBarrierRecord>& Records) {
  for (const TPhaseBarrierRecord& r : Records) {
    if (r.PhaseNumber == 0 || r.Barrier == 0 || r.Ring == 0) continue;
    const auto [at, added] = FileBarriers.emplace(int(r.PhaseNumber), std::pair{int(r.Barrier), int(r.Ring)});
    if (!added && at->second != std::pair{int(r.Barrier), int(r.Ring)}) FileBarriersDisagree = true;
  }
}

ControllerPhasePlaces GetControllerPhasePlaces(const std::vector<NodePhaseTimings>& Nodes) {
  ControllerPhasePlaces out;
  for (size_t i = 0; i < Nodes.size(); ++i) {
    const NodePhaseTimings& n = Nodes[i];
    // Taken before the check for missing timings, so a node without them can still contribute its
    // barriers.
    if (n.FileBarriers) out.AddFileBarriers(*n.FileBarriers);
    if (!n.Arterial || !n.Static || !n.Plan) continue;
    RingSequences rings;
    BuildRingSequences(*n.Arterial, *n.Static, *n.Plan, rings);
    for (int k = 0; k < 2; ++k)
      for (const SequenceOfMovementsRecord& step : rings.Ring[k]) {
        if (step.SpecialCase == SCUnusedRed || step.Direction >= kDirectionCount || step.Movement >= Pedestrian ||
            !(step.StageSplit > 0))
          continue;
        // Street 0 is the node's artery and 1 its cross street. The number has meaning only
        // together with the node index i, because one node's artery may be another's cross street.
        const int street = step.Direction == DIRight || step.Direction == DILeft ? 0 : 1;
        for (int q : MovementPhases(n.Static->ApproachData[step.Direction].MovementData[step.Movement]))
          out[q].insert({i, k, street});
      }
  }
  return out;
}

// Merges segments that belong to the same barrier according to the file. It needs full agreement
// between the file and the rings read from the times, and works on a copy, so returning false
// leaves rings as they were.
bool JoinFileBarriers(ControllerRings& rings, const ControllerPhasePlaces& places) {
  using Segment = ControllerRingSegment;
  if (places.FileBarriers.empty() || places.FileBarriersDisagree) return false;
  std::vector<Segment> segs = rings.Segments;
  const size_t n = segs.size();
  if (n < 2) return false;
  // The file's ring for a whole chain, or 0 when a phase is missing from the file or the chain
  // mixes two rings.
  const auto ringOf = [&](const ControllerRingChain& c) {
    int ring = 0;
    for (int q : c.Phases) {
      const auto f = places.FileBarriers.find(q);
      if (f == places.FileBarriers.end() || (ring && f->second.second != ring)) return 0;
      ring = f->second.second;
    }
    return ring;
  };
  std::vector<int> barrierOf(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (segs[i].Chains.empty()) return false;
    std::set<int> rings;
    for (const ControllerRingChain& c : segs[i].Chains) {
      const int ring = ringOf(c);
      // Two chains of one segment run at the same time and so cannot belong to the same ring.
      if (!ring || !rings.insert(ring).second) return false;
      for (int q : c.Phases) {
        const int b = places.FileBarriers.at(q).first;
        if (barrierOf[i] && barrierOf[i] != b) return false;
        barrierOf[i] = b;
      }
    }
  }
  // Begin at the start of one of the file's barriers.
  size_t first = 0;
  while (first < n && barrierOf[first] == barrierOf[(first + n - 1) % n]) ++first;
  if (first == n) return false;  // the file's one barrier: the times show more
  double origin = rings.Origin;
  // Skipping segments moves the start of the cycle forward by their lengths. Barriers 2, 1, 1, 2
  // give first = 1, and after the rotation the order is 1, 1, 2, 2, so that no barrier is split
  // across the end of the list.
  for (size_t i = 0; i < first; ++i) origin += segs[i].Length;
  std::rotate(segs.begin(), segs.begin() + std::ptrdiff_t(first), segs.end());
  std::rotate(barrierOf.begin(), barrierOf.begin() + std::ptrdiff_t(first), barrierOf.end());
  std::set<int> seen;
  // After the rotation each barrier must form one unbroken run. An order such as 1, 2, 1, 3 meets
  // barrier 1 a second time and is refused.
  for (size_t i = 0; i < n; ++i)
    if ((i == 0 || barrierOf[i] != barrierOf[i - 1]) && !seen.insert(barrierOf[i]).second) return false;
  // Neighbours of one barrier are one segment, each ring's chain going on
  // in the chain of its ring (a ring idle in one part keeps its idle time).
  for (size_t i = 0; i + 1 < segs.size();) {
    if (barrierOf[i] != barrierOf[i + 1]) {
      ++i;
      continue;
    }
    const Segment& a = segs[i];
    const Segment& b = segs[i + 1];
    Segment out;
    out.Length = a.Length + b.Length;
    std::set<size_t> taken;
    for (const ControllerRingChain& c : a.Chains) {
      ControllerRingChain chain = c;
      for (size_t j = 0; j < b.Chains.size(); ++j) {
        if (ringOf(b.Chains[j]) != ringOf(c)) continue;
        taken.insert(j);
        const ControllerRingChain& d = b.Chains[j];
        for (size_t k = 0; k < d.Phases.size(); ++k) {
          chain.Phases.push_back(d.Phases[k]);
          // The first phase taken over also waits for the rest of a: with a 50 long and the chain
          // ending at 45, its gap grows by 5. Later phases keep their gaps.
          chain.Gap.push_back(d.Gap[k] + (k == 0 ? a.Length - c.End : 0.0));
        }
        chain.End = a.Length + d.End;
      }
      out.Chains.push_back(std::move(chain));
    }
    // Rings that run in b alone: they are idle for the whole of a, so their first gap and their
    // end grow by its length.
    for (size_t j = 0; j < b.Chains.size(); ++j) {
      if (taken.count(j)) continue;
      ControllerRingChain chain = b.Chains[j];
      if (!chain.Gap.empty()) chain.Gap.front() += a.Length;
      chain.End += a.Length;
      out.Chains.push_back(std::move(chain));
    }
    segs[i] = std::move(out);
    // The index is not advanced, so the merged segment is compared with its new neighbour and
    // three or more pieces of one barrier join as well.
    segs.erase(segs.begin() + std::ptrdiff_t(i) + 1);
    barrierOf.erase(barrierOf.begin() + std::ptrdiff_t(i) + 1);
  }
  rings.Origin = NormalizedPercent(origin);
  rings.Segments = std::move(segs);
  return true;
}

// Removes barriers that merely come from rings changing phase at the same moment. The file's
// barriers decide when they can be used; otherwise segments join if every node stays on one street
// across the moment and the rings can be matched one to one.
void JoinStreetSegments(ControllerRings& rings, const ControllerPhasePlaces& places) {
  using Segment = ControllerRingSegment;
  if (JoinFileBarriers(rings, places)) return;
  // Phases of both chains must run in the same ring of the same node; the ring numbers of
  // different nodes are not comparable.
  const auto sameRing = [&](const ControllerRingChain& a, const ControllerRingChain& b) {
    for (int p : a.Phases)
      for (int q : b.Phases) {
        const auto u = places.find(p), v = places.find(q);
        if (u == places.end() || v == places.end()) continue;
        for (const auto& [n, k, s] : u->second)
          for (const auto& [m, l, t] : v->second)
            if (n == m && k == l) return true;
      }
    return false;
  };
  // The joined segment, or none when the barrier between them is real.
  const auto joined = [&](const Segment& a, const Segment& b) -> std::optional<Segment> {
    if (a.Chains.empty() || b.Chains.empty() || a.Chains.size() != b.Chains.size()) return std::nullopt;
    std::map<size_t, std::set<int>> streets;  // per node
    for (const Segment* seg : {&a, &b})
      for (const ControllerRingChain& c : seg->Chains)
        for (int p : c.Phases) {
          const auto u = places.find(p);
          if (u == places.end()) return std::nullopt;
          for (const auto& [n, k, s] : u->second) streets[n].insert(s);
        }
    // A node that serves its artery on one side and its cross street on the other changes streets
    // here, so the barrier is real.
    for (const auto& [n, s] : streets)
      if (s.size() != 1) return std::nullopt;
    // Rings that reach a moment together by chance do so at one node that
    // runs all of them on both sides of it. Where each node runs only some
    // of the rings (an interchange whose nodes number their phases apart),
    // that moment is what holds the nodes together: a barrier.
    const auto runsEvery = [&](size_t node, const Segment& seg) {
      for (const ControllerRingChain& c : seg.Chains) {
        bool runs = false;
        // places.at cannot fail here: the loop above has already turned away phases without an
        // entry.
        for (int p : c.Phases)
          for (const auto& [n, k, s] : places.at(p)) runs = runs || n == node;
        if (!runs) return false;
      }
      return true;
    };
    bool oneNodeRunsAll = false;
    for (const auto& [n, s] : streets) oneNodeRunsAll = oneNodeRunsAll || (runsEvery(n, a) && runsEvery(n, b));
    if (!oneNodeRunsAll) return std::nullopt;
    Segment out;
    out.Length = a.Length + b.Length;
    std::set<size_t> taken;
    for (const ControllerRingChain& c : a.Chains) {
      std::optional<size_t> next;
      for (size_t j = 0; j < b.Chains.size(); ++j)
        if (sameRing(c, b.Chains[j])) {
          // A chain that could continue in two others, or two that claim the same one, leaves the
          // rings ambiguous, so the segments stay apart.
          if (next || taken.count(j)) return std::nullopt;
          next = j;
        }
      if (!next) return std::nullopt;
      taken.insert(*next);
      const ControllerRingChain& d = b.Chains[*next];
      ControllerRingChain chain = c;
      for (size_t k = 0; k < d.Phases.size(); ++k) {
        chain.Phases.push_back(d.Phases[k]);
        chain.Gap.push_back(d.Gap[k] + (k == 0 ? a.Length - c.End : 0.0));
      }
      chain.End = a.Length + d.End;
      out.Chains.push_back(std::move(chain));
    }
    return out;
  };
  std::vector<Segment>& segs = rings.Segments;
  for (size_t i = 0; i + 1 < segs.size();) {
    if (std::optional<Segment> j = joined(segs[i], segs[i + 1])) {
      segs[i] = std::move(*j);
      segs.erase(segs.begin() + std::ptrdiff_t(i) + 1);
    } else {
      ++i;
    }
  }
  // The reading began at a barrier that is none: the last segment and the
  // first are one, beginning where the last does.
  if (segs.size() > 1)
    if (std::optional<Segment> j = joined(segs.back(), segs.front())) {
      // Uses the length of the last segment, so it must run before that is removed. An origin of
      // 10 with a last segment of 30 moves back to 80.
      rings.Origin = NormalizedPercent(rings.Origin - segs.back().Length);
      segs.front() = std::move(*j);
      segs.pop_back();
    }
}

std::vector<double> ControllerBarrierMoments(const PhaseSpans& Spans, double Tolerance,
                                             const ControllerPhasePlaces& Places) {
  ControllerRings rings;
  // Spans that form no rings yield an empty list.
  if (!ReadControllerRings(Spans, Tolerance, rings)) return {};
  JoinStreetSegments(rings, Places);
  std::vector<double> out;
  // Each barrier lies where the segments before it end: origin 80 with lengths 45 and 55 gives 80
  // and 25.
  double at = rings.Origin;
  for (const ControllerRingSegment& seg : rings.Segments) {
    out.push_back(NormalizedPercent(at));
    at += seg.Length;
  }
  return out;
}

namespace {

bool timesAgree(const std::vector<double>& times, double tolerance) {
  // Everything is measured against the first time, so two later times may differ by up to twice
  // the tolerance. An empty list agrees.
  for (double t : times)
    if (std::fabs(t - times.front()) > tolerance) return false;
  return true;
}

// The chains of each segment by their phases: where each phase sits.
std::vector<std::vector<std::vector<int>>> ringPositions(const ControllerRings& rings) {
  std::vector<std::vector<std::vector<int>>> out;
  for (const ControllerRingSegment& seg : rings.Segments) {
    std::vector<std::vector<int>> chains;
    for (const ControllerRingChain& c : seg.Chains) chains.push_back(c.Phases);
    if (chains.empty()) continue;  // time no ring runs
    std::sort(chains.begin(), chains.end());
    out.push_back(std::move(chains));
  }
  // Sorted on both levels so that two readings compare equal whatever segment they begin with and
  // in whatever order their chains were found. The order of phases within a chain still counts,
  // lengths and gaps do not.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Steps in when an edit gave different times to movements that run the same phase. It finds the
// intended time, evens out the other rings, writes the result to node and its in-step controller
// members, and verifies it. It works on the current plan; false means that the node and members
// keep what they had on entry, the edit included.
bool KeepControllerRings(TDiagramRoute* route, IntersectionLink* node, const TIntersectionTimings& before) {
  if (!route || !node || !node->IntersectionParameters) return false;
  const size_t p = size_t(DocumentContext::instance().currentTimingPlanIndex());
  TIntersectionParameters& params = *node->IntersectionParameters;
  if (p >= before.TimingPlan.size() || p >= params.TimingPlan.size()) return false;
  const TIntersectStaticRecord& st = params.Static;
  const TIntersectTimingPlanRecord& bp = before.TimingPlan[p];
  // A reference to the live plan: it holds the edit now and is rewritten in place further down.
  TIntersectTimingPlanRecord& np = params.TimingPlan[p];
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      if (MovementPhases(before.Static.ApproachData[d].MovementData[m]) != MovementPhases(st.ApproachData[d].MovementData[m]))
        return false;  // the phase numbers themselves were edited
  const double net = networkCycleOfPlan(p);
  const ArterialRecord& art = route->ArterialParameters;
  const double cycle = GetLocalCycleLength(art, st, np, net);
  if (!(cycle > 0) || !std::isfinite(cycle) || std::fabs(GetLocalCycleLength(art, before.Static, bp, net) - cycle) > 0.05)
    return false;
  const double tol = 0.05 * 100.0 / cycle;  // below the tenths a file gives

  // Only where the edit parted the times of a phase the node ran with one.
  const std::vector<MovementPhaseTimes> was = MovementPhaseTimesOf(before.Static, bp),
                                        now = MovementPhaseTimesOf(st, np);
  // Every time at which a phase is run, one entry per movement, so that movements which disagree
  // about one phase can be noticed.
  std::map<int, std::vector<double>> wasBy, nowBy;
  for (const MovementPhaseTimes& r : was)
    for (size_t j = 0; j < r.phases.size(); ++j) wasBy[r.phases[j]].push_back(r.times[j]);
  for (const MovementPhaseTimes& r : now)
    for (size_t j = 0; j < r.phases.size(); ++j) nowBy[r.phases[j]].push_back(r.times[j]);
  bool parted = false;
  // A phase run at 20 and 20 before and at 20 and 25 now was parted. One that already disagreed
  // before the edit does not count.
  for (const auto& [q, times] : wasBy) {
    const auto n = nowBy.find(q);
    parted = parted || (times.size() >= 2 && timesAgree(times, tol) && n != nowBy.end() && n->second.size() >= 2 &&
                        !timesAgree(n->second, tol));
  }
  if (!parted) return false;

  // The times the edit gave: at a movement that runs the phase alone, or
  // kept by a sequence for one of its phases but the last (the last takes
  // what the sequence's split leaves, which the editor's ring rules set).
  std::map<int, double> want;
  for (const MovementPhaseTimes& r : now) {
    const auto w = std::find_if(was.begin(), was.end(),
                                [&](const MovementPhaseTimes& x) { return x.d == r.d && x.m == r.m; });
    // Matched by approach and movement. A movement that ran no phases before, or ran different
    // ones, gives no clue about what the edit meant.
    if (w == was.end() || w->phases != r.phases) continue;
    for (size_t j = 0; j < r.phases.size(); ++j) {
      const bool given = r.phases.size() == 1 || (j + 1 < r.phases.size() && j < 2);
      if (!given || std::fabs(r.times[j] - w->times[j]) <= 1e-6) continue;
      const auto g = want.find(r.phases[j]);
      if (g != want.end() && std::fabs(g->second - r.times[j]) > tol) return false;  // two new times: not one edit
      want[r.phases[j]] = r.times[j];
    }
  }
  if (want.empty()) return false;

  // The controller: node as it was, and the instances of its offset link
  // that ran every phase they share with it as it did.
  struct Member {
    IntersectionLink* n;
    TDiagramRoute* r;
    TIntersectTimingPlanRecord held;
  };
  std::vector<Member> members;
  PhaseSpans spans = phaseSpans(art, before.Static, bp, net);
  std::set<int> arterial;  // phases an arterial through runs somewhere
  const auto noteArterial = [&](const TIntersectStaticRecord& s, const TIntersectTimingPlanRecord& pl) {
    for (DirectionIndex d : {DIRight, DILeft})
      if (pl.ApproachData[d].MovementData[Through].Split > 0)
        for (int q : MovementPhases(s.ApproachData[d].MovementData[Through])) arterial.insert(q);
  };
  noteArterial(before.Static, bp);
  // spans keeps one time per phase, so every movement must have agreed with it before the edit;
  // otherwise there was no common timing to keep.
  for (const MovementPhaseTimes& r : was)
    for (size_t j = 0; j < r.phases.size(); ++j)
      if (!spans.count(r.phases[j]) || std::fabs(r.times[j] - spans[r.phases[j]].time) > tol) return false;
  MakeIntersectionLinks();
  const int limit = TotalIntersectionCount() + 1;
  IntersectionLink* member = node->NextLinkedIntPtr[LTOffsetOnly];
  TDiagramRoute* memberRoute = node->NextLinkedRoute[LTOffsetOnly];
  for (int steps = 0; member && member != node && memberRoute && steps < limit; ++steps) {
    if (member->IntersectionParameters && p < member->IntersectionParameters->TimingPlan.size()) {
      const TIntersectStaticRecord& ms = member->IntersectionParameters->Static;
      const TIntersectTimingPlanRecord& mp = member->IntersectionParameters->TimingPlan[p];
      const ArterialRecord& ma = memberRoute->ArterialParameters;
      const PhaseSpans ours = phaseSpans(ma, ms, mp, net);
      // The cycle must agree before the percentages of the two nodes can be compared at all.
      bool shares = false, inStep = std::fabs(GetLocalCycleLength(ma, ms, mp, net) - cycle) <= 0.05;
      for (const auto& [q, o] : ours)
        if (const auto w = spans.find(q); w != spans.end()) {
          shares = true;
          inStep = inStep && std::fabs(w->second.time - o.time) <= tol && nearPercent(w->second.start, o.start, tol);
        }
      // The member must also agree with itself: all its movements that run a phase have to give
      // the time its spans show.
      for (const MovementPhaseTimes& r : MovementPhaseTimesOf(ms, mp))
        for (size_t j = 0; j < r.phases.size(); ++j)
          if (const auto o = ours.find(r.phases[j]); o == ours.end() || std::fabs(r.times[j] - o->second.time) > tol)
            inStep = false;
      if (shares && inStep) {
        // Adds the phases that are new and keeps the known ones. Members further along the ring
        // are therefore checked against those of earlier members too.
        for (const auto& [q, o] : ours) spans.emplace(q, o);
        noteArterial(ms, mp);
        // The plan is stored as a copy, which serves as the old state for reading the rings and
        // for restoring.
        members.push_back({member, memberRoute, mp});
      }
    }
    TDiagramRoute* nextRoute = member->NextLinkedRoute[LTOffsetOnly];
    member = member->NextLinkedIntPtr[LTOffsetOnly];
    memberRoute = nextRoute;
  }
  // The rings and barriers as the optimizer reads them: two lefts that end
  // together show no barrier.
  std::vector<NodePhaseTimings> timings{{&art, &before.Static, &bp, &params.FileBarrier}};
  // These pointers lead into members, so nothing may be added to it from here on.
  for (const Member& m : members)
    timings.push_back({&m.r->ArterialParameters, &m.n->IntersectionParameters->Static, &m.held,
                       &m.n->IntersectionParameters->FileBarrier});
  ControllerRings rings;
  if (!ReadControllerRings(spans, tol, rings)) return false;
  JoinStreetSegments(rings, GetControllerPhasePlaces(timings));

  // The new times: the edit's, the others as they were. In each barrier
  // with a phase the edit timed, every ring comes out as long as the longest
  // ring holding such a phase: a ring gains or loses the difference at its
  // arterial through phase, else at its last phase the edit left alone.
  std::map<int, double> fresh;
  for (const auto& [q, span] : spans) fresh[q] = span.time;
  for (const auto& [q, t] : want) {
    // Refusing is still simple at this point, because no plan has been written yet.
    if (!fresh.count(q) || !(t > 0) || !std::isfinite(t)) return false;
    fresh[q] = t;
  }
  for (const ControllerRingSegment& seg : rings.Segments) {
    std::vector<double> lengths;
    double target = -1;
    for (const ControllerRingChain& c : seg.Chains) {
      double len = 0;
      bool edited = false;
      for (size_t k = 0; k < c.Phases.size(); ++k) {
        len += c.Gap[k] + fresh[c.Phases[k]];
        edited = edited || want.count(c.Phases[k]);
      }
      lengths.push_back(len);
      // Only rings with an edited phase set the length. If 1 grows from 20 to 25 beside 2 with 30,
      // the target is 55; a ring of 5 with 20 and 6 with 30 then lacks 5, and 6 gets 35 if it may
      // take it.
      if (edited) target = std::max(target, len);
    }
    // No phase of this segment was edited, so its times stay.
    if (target < 0) continue;
    for (size_t i = 0; i < seg.Chains.size(); ++i) {
      const double missing = target - lengths[i];
      if (std::fabs(missing) <= 1e-9) continue;
      const std::vector<int>& ph = seg.Chains[i].Phases;
      // 0 means none found yet. Both searches run from the end of the ring, and the second is used
      // only when the first finds no arterial through phase.
      int to = 0;
      for (auto it = ph.rbegin(); it != ph.rend() && !to; ++it)
        if (!want.count(*it) && arterial.count(*it)) to = *it;
      for (auto it = ph.rbegin(); it != ph.rend() && !to; ++it)
        if (!want.count(*it)) to = *it;
      if (!to) continue;
      fresh[to] += missing;
      // The ring would have to take more than the phase has, so the edit cannot be kept within
      // these barriers.
      if (!(fresh[to] > 0)) return false;
    }
  }

  // Every node runs the phases at those times; the members' offsets keep
  // their phases where node's run them. Checked before it stays.
  const TIntersectTimingPlanRecord edited = np;
  // Puts back the edited plan, not the one from before, so a refusal does not undo the user's
  // edit.
  const auto restore = [&] {
    np = edited;
    for (Member& m : members) m.n->IntersectionParameters->TimingPlan[p] = m.held;
  };
  RunPhasesAt(st, np, fresh);
  const PhaseSpans ours = phaseSpans(art, st, np, net);
  bool ok = true;
  // RunPhasesAt is not taken at its word: the spans are read again and must show the intended
  // times.
  for (const auto& [q, span] : ours) ok = ok && fresh.count(q) && std::fabs(span.time - fresh[q]) <= tol;
  PhaseSpans all = ours;
  for (Member& m : members) {
    const TIntersectStaticRecord& ms = m.n->IntersectionParameters->Static;
    TIntersectTimingPlanRecord& mp = m.n->IntersectionParameters->TimingPlan[p];
    const ArterialRecord& ma = m.r->ArterialParameters;
    RunPhasesAt(ms, mp, fresh);
    PhaseSpans theirs = phaseSpans(ma, ms, mp, net);
    // Any phase the member shares with node will do to align the offsets, as all the others are
    // checked afterwards.
    const auto anchor = std::find_if(theirs.begin(), theirs.end(), [&](const auto& e) { return ours.count(e.first); });
    if (anchor == theirs.end()) {
      ok = false;
      break;
    }
    mp.IntersectionWide.Offset = NormalizedPercentField(float(NormalizeOffsetPercent(
        double(mp.IntersectionWide.Offset) + ours.at(anchor->first).start - anchor->second.start)));
    // Read again after the offset moved, because the starts compared below depend on it.
    theirs = phaseSpans(ma, ms, mp, net);
    for (const auto& [q, span] : theirs) {
      ok = ok && fresh.count(q) && std::fabs(span.time - fresh[q]) <= tol;
      // all gathers the phases of the nodes checked so far, so members are compared with each
      // other and not just with node.
      if (const auto o = all.find(q); o != all.end())
        ok = ok && nearPercent(o->second.start, span.start, tol);
      else
        all.emplace(q, span);
    }
    for (const MovementPhaseTimes& r : MovementPhaseTimesOf(ms, mp))
      for (size_t j = 0; j < r.phases.size(); ++j) ok = ok && std::fabs(r.times[j] - fresh[r.phases[j]]) <= tol;
  }
  for (const MovementPhaseTimes& r : MovementPhaseTimesOf(st, np))
    for (size_t j = 0; j < r.phases.size(); ++j) ok = ok && std::fabs(r.times[j] - fresh[r.phases[j]]) <= tol;
  // Each phase keeps its ring and barrier.
  ControllerRings after;
  ok = ok && ReadControllerRings(all, tol, after);
  if (ok) {
    std::vector<NodePhaseTimings> now{{&art, &st, &np, &params.FileBarrier}};
    for (const Member& m : members)
      now.push_back({&m.r->ArterialParameters, &m.n->IntersectionParameters->Static,
                     &m.n->IntersectionParameters->TimingPlan[p], &m.n->IntersectionParameters->FileBarrier});
    JoinStreetSegments(after, GetControllerPhasePlaces(now));
    // The same phases must sit in the same chains and segments as before. A change of length could
    // have lined up new moments or removed a barrier, and the result would then run another ring
    // structure.
    ok = ringPositions(after) == ringPositions(rings);
  }
  if (!ok) {
    restore();
    return false;
  }
  // Reached when every check has passed. Each member resets its bands and redraws, then hands the
  // new times on to its own linked instances.
  for (Member& m : members) {
    SyncContext x(route, m.r, node, m.n, LTOffsetOnly);
    x.plans = std::min(x.src.TimingPlan.size(), x.tgt.TimingPlan.size());
    x.changes.resize(x.plans);
    if (p < x.plans) x.changes[p].SplitChanged = x.changes[p].OffsetChanged = true;
    finish(x);
    SyncTightLinkedIntersects(m.r, m.n);
  }
  // Node's own linked instances still hold the times from before and get the adjusted ones here.
  SyncTightLinkedIntersects(route, node);
  return true;
}

// Gives both instances the same network position and geographic measurements. The source normally
// gives, but when it has no measurements and the target does, the direction turns round and the
// source is the one overwritten, network position included.
void SyncGeoPositions(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                      IntersectionLink* target) {
  if (!sourceRoute || !targetRoute || !source || !target || source == target) return;
  if (!source->IntersectionParameters || !target->IntersectionParameters) return;
  auto& sp = source->IntersectionParameters->GPSPosition;
  auto& tp = target->IntersectionParameters->GPSPosition;
  // Compared now, because sp and tp are references and one of them is overwritten below.
  const bool changed = sp != tp;  // length or, index by index, latitude, longitude, altitude
  const bool targetGives = sp.empty() && !tp.empty();
  IntersectionLink* giver = targetGives ? target : source;
  IntersectionLink* receiver = targetGives ? source : target;
  TDiagramRoute* receiverRoute = targetGives ? sourceRoute : targetRoute;
  TIntersectionWideStaticRecord& rw = receiver->IntersectionParameters->Static.IntersectionWide;
  const TIntersectionWideStaticRecord& gw = giver->IntersectionParameters->Static.IntersectionWide;
  rw.XNtwrk = gw.XNtwrk;
  rw.YNtwrk = gw.YNtwrk;
  receiver->XPos = giver->XPos;
  receiver->YPos = giver->YPos;
  receiver->IntersectionParameters->GPSPosition = giver->IntersectionParameters->GPSPosition;
  // Only new geographic data affects the path shape here; a copied network position alone does not
  // trigger it.
  if (changed) receiverRoute->PathShapeChanged();
}
