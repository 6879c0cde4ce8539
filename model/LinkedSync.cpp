#include "model/LinkedSync.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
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

ArtOrientationIndex GetOrientationOfRightAt(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic) {
  const ArtOrientationIndex local = intStatic.IntersectionWide.LocalOrientationOfRight;
  return local != OrRight ? local : artRec.ArterialWide.OrientationOfRight;
}

ArtOrientationIndex ValidOrientationOfRightAt(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic) {
  const ArtOrientationIndex o = GetOrientationOfRightAt(artRec, intStatic);
  return o < kArtOrientationCount ? o : OrRight;
}

double NormalizedPercent(double value) {
  // Stepping by 100 would never end for infinities or for magnitudes where
  // adding 100 no longer changes the value; fmod is exact for any finite one.
  if (!std::isfinite(value)) return 0;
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

QString InsertStrInParens(const QString& text, const QString& insert) {
  const qsizetype open = text.indexOf(QLatin1Char('('));
  if (open < 0) return text;
  const qsizetype close = text.indexOf(QLatin1Char(')'), open + 1);
  if (close < 0) return text.left(open + 1) + insert;
  return text.left(open + 1) + insert + text.mid(close);
}

QString InitialCapitals(const QString& text) {
  QString result = text.toLower();
  bool inWord = false;
  for (qsizetype i = 0; i < result.size(); ++i) {
    const QChar ch = result.at(i);
    const bool alnum = ch.isLetterOrNumber();
    if (alnum && !inWord && ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) result[i] = ch.toUpper();
    inWord = alnum;
  }
  return result;
}

void FillStruct(void* dest, size_t count, const void* source, size_t size) {
  if (!dest || !source || size == 0) return;
  auto* out = static_cast<unsigned char*>(dest);
  for (size_t i = 0; i < count; ++i) std::memcpy(out + i * size, source, size);
}

// ---------------------------------------------------------------------------
// Synchronisation

LinkKindCopyRule LinkKindCopies(LinkTensionIndex kind) {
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

constexpr double kSpeedChangeMph = 0.1;
constexpr double kWidthChangeFt = 0.1;

double networkCycleOfPlan(size_t p) {
  const auto& plans = DocumentContext::instance().NetworkTimingPlan;
  return p < plans.size() ? plans[p].CycleLength : 0.0;
}

bool isArtery(int d) { return d == DIRight || d == DILeft; }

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
    if (tw.LeftPhaseSeq != sw.LeftPhaseSeq) x.changes[p].PhaseSeqChanged = true;
    tw.LeftPhaseSeq = sw.LeftPhaseSeq;
  }
  ts.ApproachData[t].ApproachWide.PermittedLeftTurn = ss.ApproachData[i].ApproachWide.PermittedLeftTurn;
  if (x.everything) ts.ApproachData[t].ApproachWide.RightTurnOnRed = ss.ApproachData[i].ApproachWide.RightTurnOnRed;

  for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
    const TMovementStaticRecord& sm = ss.ApproachData[i].MovementData[m];
    TMovementStaticRecord& tm = ts.ApproachData[t].MovementData[m];
    for (size_t p = 0; p < x.plans; ++p) {
      TMovementTimingPlanRecord& tp = x.tgt.TimingPlan[p].ApproachData[t].MovementData[m];
      const TMovementTimingPlanRecord& sp = x.src.TimingPlan[p].ApproachData[i].MovementData[m];
      if (tp.Split != sp.Split || tm.StartUpLostTime != sm.StartUpLostTime ||
          tm.GreenExtensionTime != sm.GreenExtensionTime)
        x.changes[p].SplitChanged = true;
      tp = sp;
    }
    tm = sm;
  }

  if (!x.everything) return;
  if (x.parallel && isArtery(t))
    for (size_t p = 0; p < x.plans; ++p) {
      // Through the records, not float pointers: the packed fields are not aligned.
      TApproachWideTimingPlanRecord& ts_ = x.tgt.TimingPlan[p].ApproachData[t].ApproachWide;
      const TApproachWideTimingPlanRecord& ss_ = x.src.TimingPlan[p].ApproachData[i].ApproachWide;
      for (int c = 0; c < kSpeedCategoryCount; ++c) {
        if (std::fabs(double(ts_.BandSpeed[c]) - ss_.BandSpeed[c]) > kSpeedChangeMph)
          x.changes[p].SpeedChanged |= uint8_t(1u << c);
        ts_.BandSpeed[c] = ss_.BandSpeed[c];
      }
    }
  if (x.parallel)
    for (size_t p = 0; p < x.plans; ++p) {
      DirectionIndex& td = x.tgt.TimingPlan[p].IntersectionWide.OneWayDeniedDirection;
      const DirectionIndex sd = x.src.TimingPlan[p].IntersectionWide.OneWayDeniedDirection;
      // A two-way target stays two-way; a damaged source byte is not spread.
      if (isArtery(td) && sd < kDirectionCount) td = t == i ? sd : OppositeDirection[sd];
    }
  for (int g = 0; g < kLaneGroupCount; ++g) {
    TLaneGroupStaticRecord& tg = ts.ApproachData[t].LaneGroupData[g];
    const TLaneGroupStaticRecord& sg = ss.ApproachData[i].LaneGroupData[g];
    if ((isArtery(t) && tg.NumOfLanes != sg.NumOfLanes) ||
        std::fabs(double(tg.AverageWidth) - sg.AverageWidth) > kWidthChangeFt)
      x.pathChanged = true;
    tg = sg;
    for (size_t p = 0; p < x.plans; ++p)
      x.tgt.TimingPlan[p].ApproachData[t].LaneGroupData[g] = x.src.TimingPlan[p].ApproachData[i].LaneGroupData[g];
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
    tw.AdjustedCycle = sw.AdjustedCycle;

    const double o = x.parallel ? NormalGreenOffset(tArt, x.tgt.Static, x.tgt.TimingPlan[p], c)
                                : NormalSideStGreenOffset(tArt, x.tgt.Static, x.tgt.TimingPlan[p], c);
    const double newOffset =
        NormalizedPercent(NormalGreenOffset(sArt, x.src.Static, x.src.TimingPlan[p], c) + (double(tw.Offset) - o));
    ch.OffsetChanged = std::fabs(double(tw.Offset) - newOffset) > ch.OffsetTolerance;

    const bool sideStreetsDiffer = (tw.OffsetForSideStreet != 0) != (sw.OffsetForSideStreet != 0);
    bool direct;
    if (half) {
      direct = sideStreetsDiffer;
    } else {
      if (x.parallel && x.everything) tw.OffsetForSideStreet = sw.OffsetForSideStreet;
      direct = (!x.parallel && sideStreetsDiffer) || (x.parallel && x.everything);
    }
    if (direct) {
      ch.OffsetChanged = !(std::fabs(double(tw.Offset) - sw.Offset) <= ch.OffsetTolerance / 2 &&
                           tw.OffsetReference == sw.OffsetReference);
      tw.Offset = sw.Offset;
      tw.OffsetReference = sw.OffsetReference;
    } else if (ch.OffsetChanged) {
      tw.Offset = NormalizedPercentField(float(newOffset));
    }
  }
}

// Link geometry of parallel arteries: capacities, shapes and control points.
void copyLinkGeometry(SyncContext& x) {
  TIntersectionWideStaticRecord& tw = x.tgt.Static.IntersectionWide;
  const TIntersectionWideStaticRecord& sw = x.src.Static.IntersectionWide;
  const uint8_t sourceExclusive = sw.ExclusiveDirection;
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
  const DirectionIndex d = AxisPrimary[x.match(a)];
  const TMovementStaticRecord& sm = x.src.Static.ApproachData[a].MovementData[Pedestrian];
  TMovementStaticRecord& tm = x.tgt.Static.ApproachData[d].MovementData[Pedestrian];
  for (size_t p = 0; p < x.plans; ++p) {
    TIntersectTimingPlanRecord& tp = x.tgt.TimingPlan[p];
    const TIntersectTimingPlanRecord& sp = x.src.TimingPlan[p];
    if (alsoReference) tp.IntersectionWide.OffsetReference = sp.IntersectionWide.OffsetReference;
    tp.ApproachData[d].ApproachWide.PedPhaseSeq = sp.ApproachData[a].ApproachWide.PedPhaseSeq;
    tp.ApproachData[OppositeDirection[d]].ApproachWide.PedPhaseSeq = sp.ApproachData[a].ApproachWide.PedPhaseSeq;
    if (tp.ApproachData[d].MovementData[Pedestrian].Split != sp.ApproachData[a].MovementData[Pedestrian].Split ||
        tm.StartUpLostTime != sm.StartUpLostTime || tm.GreenExtensionTime != sm.GreenExtensionTime)
      x.changes[p].SplitChanged = true;
    tp.ApproachData[d].MovementData[Pedestrian] = sp.ApproachData[a].MovementData[Pedestrian];
  }
  tm = sm;
}

// Band resets where timings changed, redraw and speed notifications.
void finish(SyncContext& x) {
  const ArterialRecord& tArt = x.targetRoute->ArterialParameters;
  for (size_t p = 0; p < x.plans; ++p) {
    const TTimingPlanChangedRecord& ch = x.changes[p];
    const float c = float(networkCycleOfPlan(p));
    for (DirectionIndex d : {DIRight, DILeft}) {
      if (ch.OffsetChanged || ch.AdjCycleChanged || ch.PhaseSeqChanged || ch.SplitChanged)
        ResetNewBandOff(tArt, x.tgt.Static, x.tgt.TimingPlan[p], kAllSpeedCategories, d, c);
      if (ch.AdjCycleChanged || ch.SplitChanged)
        ResetNewBandWidth(tArt, x.tgt.Static, x.tgt.TimingPlan[p], kAllSpeedCategories, d, c);
    }
  }
  if (x.pathChanged) x.targetRoute->PathShapeChanged();
  x.targetRoute->RedrawDiagram();
  const size_t current = size_t(DocumentContext::instance().currentTimingPlanIndex());
  if (current < x.plans) {
    const uint8_t speeds = x.changes[current].SpeedChanged;
    if (speeds & (1u << scDesignSpeed)) x.targetRoute->NotifySpeedChanged(0);
    for (int c = scPostedSpeedLimit; c < kSpeedCategoryCount; ++c)
      if (speeds & (1u << c)) x.targetRoute->NotifySpeedChanged(c + 7);
  }
}

PhaseSpans phaseSpans(const ArterialRecord& art, const TIntersectStaticRecord& st,
                      const TIntersectTimingPlanRecord& plan, double networkCycle) {
  PhaseSpans out;
  RingSequences rings;
  BuildRingSequences(art, st, plan, rings);
  const double ringStart = double(plan.IntersectionWide.Offset) - GetOffsetInRing(art, st, plan, networkCycle);
  for (const SequenceOfMovements& ring : rings.Ring) {
    double at = 0;
    for (const SequenceOfMovementsRecord& step : ring) {
      const double split = std::isfinite(step.StageSplit) ? double(step.StageSplit) : 0.0;
      if (step.SpecialCase != SCUnusedRed && step.Direction < kDirectionCount && step.Movement < Pedestrian &&
          split > 0) {
        const TMovementStaticRecord& m = st.ApproachData[step.Direction].MovementData[step.Movement];
        const TMovementTimingPlanRecord& t = plan.ApproachData[step.Direction].MovementData[step.Movement];
        const std::vector<int> phases = MovementPhases(m);
        double in = 0;
        for (size_t j = 0; j < phases.size(); ++j) {
          const double time = j + 1 < phases.size() && j < 2 ? double(t.SequenceSplit[j]) : split - in;
          if (!out.count(phases[j])) out[phases[j]] = {NormalizeOffsetPercent(ringStart + at + in), time};
          in += time;
        }
      }
      at += split;
    }
  }
  return out;
}

bool nearPercent(double a, double b, double tolerance) {
  const double d = std::fabs(std::fmod(a - b, 100.0));
  return std::min(d, 100.0 - d) <= tolerance;
}

// One plan of SyncControllerMembers: whether the target changed.
bool syncControllerPhases(SyncContext& x, const TIntersectionTimings& before, size_t p) {
  if (p >= before.TimingPlan.size()) return false;
  const double c = networkCycleOfPlan(p);
  const ArterialRecord& sArt = x.sourceRoute->ArterialParameters;
  const ArterialRecord& tArt = x.targetRoute->ArterialParameters;
  TIntersectTimingPlanRecord& tp = x.tgt.TimingPlan[p];
  const TIntersectTimingPlanRecord& sp = x.src.TimingPlan[p];
  const TIntersectTimingPlanRecord& bp = before.TimingPlan[p];
  const double cycle = GetLocalCycleLength(sArt, before.Static, bp, c);
  if (!(cycle > 0) || std::fabs(GetLocalCycleLength(sArt, x.src.Static, sp, c) - cycle) > 0.05 ||
      std::fabs(GetLocalCycleLength(tArt, x.tgt.Static, tp, c) - cycle) > 0.05)
    return false;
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
    if (n == now.end()) continue;
    if (std::fabs(n->second.time - w.time) > 1e-6)
      times[q] = n->second.time;
    else if (!anchor && nearPercent(n->second.start, w.start, tolerance))
      anchor = q;
  }
  if (times.empty()) return false;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex mv : {Through, LeftTurn, LagLeftTurn}) {
      const std::vector<int> phases = MovementPhases(x.tgt.Static.ApproachData[d].MovementData[mv]);
      TMovementTimingPlanRecord& t = tp.ApproachData[d].MovementData[mv];
      if (!(t.Split > 0)) continue;
      double in = 0, delta = 0;
      for (size_t j = 0; j < phases.size(); ++j) {
        const bool kept = j + 1 < phases.size() && j < 2;
        const double time = kept ? double(t.SequenceSplit[j]) : double(t.Split) - in;
        in += time;
        const auto to = times.find(phases[j]);
        if (to == times.end()) continue;
        delta += to->second - time;
        if (kept) t.SequenceSplit[j] = float(to->second);
      }
      if (delta != 0) t.Split = float(double(t.Split) + delta);
    }
  // A phase the edit left as it was keeps its start at both.
  if (anchor) {
    const PhaseSpans moved = phaseSpans(tArt, x.tgt.Static, tp, c);
    const auto a = moved.find(anchor);
    if (a != moved.end())
      tp.IntersectionWide.Offset = NormalizedPercentField(
          float(NormalizeOffsetPercent(double(tp.IntersectionWide.Offset) + now.at(anchor).start - a->second.start)));
  }
  return true;
}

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
  if (kind == LTOffsetOnly || !IsCompassOrientation(x.S) || !IsCompassOrientation(x.T)) return;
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

void SyncHalfIntersects(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                        LinkTensionIndex kind, IntersectionLink* target) {
  sync(sourceRoute, targetRoute, source, kind, target, true);
}

void SyncTightLinkedIntersects(TDiagramRoute* route, IntersectionLink* node) {
  if (!route || !node) return;
  MakeIntersectionLinks();
  const int limit = TotalIntersectionCount() + 1;
  for (LinkTensionIndex kind : {LTEverything, LTTimings, LTOffsetOnly}) {
    IntersectionLink* member = node->NextLinkedIntPtr[kind];
    TDiagramRoute* memberRoute = node->NextLinkedRoute[kind];
    for (int steps = 0; member && member != node && memberRoute && steps < limit; ++steps) {
      SyncIntersects(route, memberRoute, node, kind, member);
      TDiagramRoute* nextRoute = member->NextLinkedRoute[kind];
      member = member->NextLinkedIntPtr[kind];
      memberRoute = nextRoute;
    }
  }
}

void SyncAllLinkedIntersections() {
  const IntersectionCountPass countOnce;
  DiagramList& list = Diagrams();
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

TIntersectionTimings TimingsOf(const IntersectionLink& node) {
  TIntersectionTimings t;
  if (node.IntersectionParameters) {
    t.Static = node.IntersectionParameters->Static;
    t.TimingPlan = node.IntersectionParameters->TimingPlan;
  }
  return t;
}

void SyncControllerMembers(TDiagramRoute* route, IntersectionLink* node, const TIntersectionTimings& before) {
  if (!route || !node || !node->IntersectionParameters) return;
  MakeIntersectionLinks();
  const int limit = TotalIntersectionCount() + 1;
  IntersectionLink* member = node->NextLinkedIntPtr[LTOffsetOnly];
  TDiagramRoute* memberRoute = node->NextLinkedRoute[LTOffsetOnly];
  for (int steps = 0; member && member != node && memberRoute && steps < limit; ++steps) {
    if (member->IntersectionParameters) {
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

void SyncGeoPositions(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                      IntersectionLink* target) {
  if (!sourceRoute || !targetRoute || !source || !target || source == target) return;
  if (!source->IntersectionParameters || !target->IntersectionParameters) return;
  auto& sp = source->IntersectionParameters->GPSPosition;
  auto& tp = target->IntersectionParameters->GPSPosition;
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
  if (changed) receiverRoute->PathShapeChanged();
}
