#include "model/OffsetOptimizer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <cstring>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_set>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "model/CapacityRatio.h"
#include "model/ControllerPlanRules.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionCountPass.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/NetworkEditing.h"
#include "model/OffsetReferences.h"
#include "model/OffsetShifts.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

namespace {

IOptimizerServices g_nullOptimizerServices;
IOptimizerServices* g_optimizerServices = &g_nullOptimizerServices;

float g_cycleIncrement = 1.0f;

constexpr const char* kOptimizerMembers[] = {"ChooseCycleLength", "ShowYellowTrapNotes", "SetWaitCursor", "Progress"};

constexpr double kFineTuneStepSec = 0.5;
constexpr double kMaxCandidateThroughSplit = 90.0;
constexpr double kConstrictionMargin = 0.5;

// Thrown from a progress report the user answered with Cancel; the run that
// catches it puts the document back.
struct TOptimizationCancelled {};

// ---------------------------------------------------------------------------
// Small accessors

double optNetworkCycle() { return Doc().currentTimingPlan().CycleLength; }

std::vector<IntersectionLink*> optNodesOf(const TDiagramRoute* route) {
  std::vector<IntersectionLink*> nodes;
  if (!route) return nodes;
  const size_t limit = size_t(TotalIntersectionCount()) + 1;
  for (IntersectionLink* n = route->FirstIntersect[0]; n && nodes.size() < limit; n = n->NextIntersect[0])
    nodes.push_back(n);
  return nodes;
}

double optLocalCycleOf(const TDiagramRoute* route, const IntersectionLink* node) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return optNetworkCycle();
  return GetLocalCycleLength(route->ArterialParameters, node->IntersectionParameters->Static, *plan, optNetworkCycle());
}

bool optOffsetLocked(const IntersectionLink* node) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  return plan && (plan->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked);
}

// A signal on a cycle of its own: its offset says nothing about where its
// green falls in later cycles of the others, so no alignment can use it.
bool optFreeRunning(const IntersectionLink* node) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return false;
  const int adjusted = plan->IntersectionWide.AdjustedCycle;
  return adjusted == UncoordinatedSpecifiedCL || adjusted == UncoordinatedImpliedCL;
}

bool optMarkedSectionEnd(const IntersectionLink* node) {
  return node->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection != 0;
}

bool optOptionOn(const TDiagramRoute* route, int bit) {
  return (route->ArterialParameters.ArterialWide.OptimizationOptions >> bit) & 1u;
}
bool optPhaseSequenceOption(const TDiagramRoute* route) { return optOptionOn(route, 0); }
bool optSplitOption(const TDiagramRoute* route) { return optOptionOn(route, 1); }

double optWeightOf(TDiagramRoute* route, int category, int direction) {
  return route->CurrentPlanRecord().ModalDirectionalBandWeight[category][direction];
}

void optResetBandOffsets(const TDiagramRoute* route, IntersectionLink* node) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return;
  const float net = float(optNetworkCycle());
  for (DirectionIndex d : {DIRight, DILeft})
    ResetNewBandOff(route->ArterialParameters, node->IntersectionParameters->Static, *plan, kAllSpeedCategories, d,
                    net);
}

void optResetBandWidths(const TDiagramRoute* route, IntersectionLink* node) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return;
  const float net = float(optNetworkCycle());
  for (DirectionIndex d : {DIRight, DILeft})
    ResetNewBandWidth(route->ArterialParameters, node->IntersectionParameters->Static, *plan, kAllSpeedCategories, d,
                      net);
}

// Moves node and every offset linked to it.
void optShiftLinked(TDiagramRoute* route, IntersectionLink* node, double seconds) {
  if (seconds != 0 && std::isfinite(seconds)) IncLinkedOffsets(node, route, true, seconds);
}

void optLogLinkedOffsets(const QString& line) {
  if (DataModuleServices().LoggingLinkedOffsets()) DataModuleServices().LogDebugStreamMsg(line);
}
QString optNowText() { return FormatDateTime(QStringLiteral("c"), Now()); }

bool optIsProtectedLeadLag(SequenceIndex s) { return s == Lead || s == Lag || s == SplitLead || s == SplitLag; }
bool optIsLeadOrLag(SequenceIndex s) { return s == Lead || s == Lag; }

TApproachWideTimingPlanRecord& optApproachOf(TIntersectTimingPlanRecord& plan, DirectionIndex d) {
  return plan.ApproachData[d].ApproachWide;
}

// The cross approach whose left turn feeds a band of the arterial direction.
DirectionIndex optCrossApproachOf(DirectionIndex arterial) {
  return LeftTurnSourceDirection[Doc().LeftHandDrive ? OppositeDirection[arterial] : arterial];
}

// ---------------------------------------------------------------------------
// Every record a run may touch, to put back on cancel or failure.

// The route's intersections and every instance the rings join to them, ring
// after ring, with each one's diagram: all that a shift or a sync of the
// route's offsets can reach.
std::vector<std::pair<IntersectionLink*, TDiagramRoute*>> optReachableNodes(TDiagramRoute* route) {
  std::vector<std::pair<IntersectionLink*, TDiagramRoute*>> reached;
  std::unordered_set<IntersectionLink*> seen;
  for (IntersectionLink* n : optNodesOf(route))
    if (seen.insert(n).second) reached.emplace_back(n, route);
  for (size_t k = 0; k < reached.size(); ++k)
    for (int t = 0; t < kLinkTensionCount; ++t) {
      IntersectionLink* next = reached[k].first->NextLinkedIntPtr[t];
      if (next && seen.insert(next).second) reached.emplace_back(next, reached[k].first->NextLinkedRoute[t]);
    }
  return reached;
}

class TTimingSnapshot {
 public:
  // With wholeDocument, every diagram's records (a new cycle length rescales
  // them all); else what the route's offsets reach, so that a run on one
  // artery costs that artery, not the document.
  void Take(TDiagramRoute* route, bool wholeDocument) {
    nodes_.clear();
    routes_.clear();
    if (wholeDocument) {
      DiagramList& list = Diagrams();
      for (int i = 0; i < list.Count(); ++i) {
        TDiagramRoute* r = list.At(i);
        routes_.push_back({r, r->ArterialParameters, r->DiagramTimingPlan});
        for (IntersectionLink* n : optNodesOf(r))
          nodes_.push_back({n, n->IntersectionParameters->Static, n->IntersectionParameters->TimingPlan});
      }
    } else {
      std::unordered_set<TDiagramRoute*> routes;
      for (const auto& [n, r] : optReachableNodes(route)) {
        nodes_.push_back({n, n->IntersectionParameters->Static, n->IntersectionParameters->TimingPlan});
        if (r && routes.insert(r).second) routes_.push_back({r, r->ArterialParameters, r->DiagramTimingPlan});
      }
    }
    networkPlans_ = Doc().NetworkTimingPlan;
    currentPlan_ = Doc().NetworkStatic.CurrentTimingPlan;
    documentSaved_ = Doc().DocumentSaved;
  }
  // The intersections' records only.
  void RestoreIntersections() const {
    for (const NodeRecords& r : nodes_) {
      r.Node->IntersectionParameters->Static = r.Static;
      r.Node->IntersectionParameters->TimingPlan = r.Plans;
    }
  }
  void RestoreAll() const {
    RestoreIntersections();
    for (const RouteRecords& r : routes_) {
      r.Route->ArterialParameters = r.Arterial;
      r.Route->DiagramTimingPlan = r.Plans;
    }
    Doc().NetworkTimingPlan = networkPlans_;
    Doc().NetworkStatic.CurrentTimingPlan = currentPlan_;
    Doc().DocumentSaved = documentSaved_;
  }

 private:
  struct NodeRecords {
    IntersectionLink* Node;
    TIntersectStaticRecord Static;
    std::vector<TIntersectTimingPlanRecord> Plans;
  };
  struct RouteRecords {
    TDiagramRoute* Route;
    ArterialRecord Arterial;
    std::vector<TDiagramTimingPlanRecord> Plans;
  };
  std::vector<NodeRecords> nodes_;
  std::vector<RouteRecords> routes_;
  std::vector<TNetworkTimingPlanRecord> networkPlans_;
  int32_t currentPlan_ = 0;
  bool documentSaved_ = true;
};

// The current-plan records of the route's intersections, put back exactly.
class TRoutePlanCopy {
 public:
  explicit TRoutePlanCopy(TDiagramRoute* route) {
    for (IntersectionLink* n : optNodesOf(route))
      if (TIntersectTimingPlanRecord* plan = CurrentPlanOf(n)) saved_.push_back({plan, *plan});
  }
  void Restore() const {
    for (const auto& [plan, copy] : saved_) *plan = copy;
  }

 private:
  std::vector<std::pair<TIntersectTimingPlanRecord*, TIntersectTimingPlanRecord>> saved_;
};

// ---------------------------------------------------------------------------
// The state of the run in progress

struct TOptimizerRun {
  TDiagramRoute* Route = nullptr;
  TSaveThroughBandParams SavedBands;  // empty outside a run
  bool BandsSet = false;
  // Progress: runs of OptimizeTwoWayBands (or fine-tuning passes), each in
  // kUnitsPerRun units.
  int Runs = 0;
  int Run = 0;
  int StepsInRun = 0;
  int StepsDone = 0;
  // The nodes whose offsets are held (optOffsetHeld), read at the start,
  // and each reachable plan's lock as the run found it, put back at its end.
  std::unordered_set<const IntersectionLink*> Held;
  bool HeldRead = false;
  std::vector<std::pair<TIntersectTimingPlanRecord*, bool>> Locks;
};
TOptimizerRun* g_run = nullptr;
constexpr int kUnitsPerRun = 1000;

// An offset that no shift may move: the node's own is locked or
// free-running, or a shift of it would carry one that is (every instance its
// offset rings join moves with it, whatever their locks: the other node of a
// controller, the instance on a crossing artery).
bool optOffsetHeldNow(IntersectionLink* node) {
  for (const IntersectionLink* n : OffsetLinkedInstances(node))
    if (optOffsetLocked(n) || optFreeRunning(n)) return true;
  return false;
}
// The same as the run found it when it began: a synchronisation of a
// controller's nodes copies one node's lock state to the others, which
// must not set a locked offset free halfway through.
bool optOffsetHeld(IntersectionLink* node) {
  if (g_run && g_run->HeldRead) return g_run->Held.count(node) > 0;
  return optOffsetHeldNow(node);
}


void optReportProgress() {
  if (!g_run || g_run->Runs <= 0) return;
  const int steps = std::max(1, g_run->StepsInRun);
  const int inRun = int(int64_t(kUnitsPerRun) * std::min(g_run->StepsDone, steps) / steps);
  const int done = std::min(g_run->Run, g_run->Runs) * kUnitsPerRun + (g_run->Run < g_run->Runs ? inRun : 0);
  if (!OptimizerServices().Progress(done, g_run->Runs * kUnitsPerRun)) throw TOptimizationCancelled{};
}
void optStepDone() {
  if (!g_run) return;
  ++g_run->StepsDone;
  optReportProgress();
}
void optBeginRunPart(int steps) {
  if (!g_run) return;
  g_run->StepsInRun = steps;
  g_run->StepsDone = 0;
}
void optEndRunPart() {
  if (!g_run) return;
  ++g_run->Run;
  g_run->StepsDone = 0;
  optReportProgress();
}

// The optimizer's band settings for a stretch of the run; put back however it ends.
class TBandSettings {
 public:
  explicit TBandSettings(TOptimizerRun& run) : run_(run) {}
  ~TBandSettings() { Restore(); }
  TBandSettings(const TBandSettings&) = delete;
  TBandSettings& operator=(const TBandSettings&) = delete;
  void Set() {
    if (run_.BandsSet) return;
    SetThroughBandAction(run_.Route, run_.SavedBands);
    run_.BandsSet = true;
  }
  void Restore() {
    if (!run_.BandsSet) return;
    RestoreThroughBandAction(run_.Route, run_.SavedBands);
    run_.BandsSet = false;
  }
  // The records were put back from a snapshot: the saved settings are stale.
  void Forget() {
    run_.SavedBands.clear();
    run_.BandsSet = false;
  }

 private:
  TOptimizerRun& run_;
};

// Score of the whole artery under the optimizer's band settings; the route's
// records are left exactly as they were.
double optScoreUnderOptimizerBands(TDiagramRoute* route) {
  TRoutePlanCopy copy(route);
  TSaveThroughBandParams saved;
  SetThroughBandAction(route, saved);
  TBandQuality q;
  const double score = GetBandWidthQuality(route, nullptr, nullptr, q);
  copy.Restore();
  return score;
}

double optSectionScore(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last) {
  TBandQuality q;
  return GetBandWidthQuality(route, first, last, q);
}

// Installs a sink for a scope and puts back the one before.
class TQuietMessages {
 public:
  TQuietMessages() : previous_(&messageSink()) { setMessageSink(&sink_); }
  ~TQuietMessages() { setMessageSink(previous_); }
  TQuietMessages(const TQuietMessages&) = delete;
  TQuietMessages& operator=(const TQuietMessages&) = delete;

 private:
  RecordingMessageSink sink_;
  MessageSink* previous_;
};

// Whole-diagram redraws per offset move would cost more than the search;
// the run redraws once at its end.
class TNoRedrawPerShift {
 public:
  TNoRedrawPerShift() : saved_(FullRedrawOnOffsetShift) { FullRedrawOnOffsetShift = false; }
  ~TNoRedrawPerShift() { FullRedrawOnOffsetShift = saved_; }
  TNoRedrawPerShift(const TNoRedrawPerShift&) = delete;
  TNoRedrawPerShift& operator=(const TNoRedrawPerShift&) = delete;

 private:
  bool saved_;
};

class TWaitCursor {
 public:
  TWaitCursor() { OptimizerServices().SetWaitCursor(true); }
  ~TWaitCursor() { OptimizerServices().SetWaitCursor(false); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

class TRunScope {
 public:
  explicit TRunScope(TOptimizerRun& run) : previous_(g_run) { g_run = &run; }
  ~TRunScope() { g_run = previous_; }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

 private:
  TOptimizerRun* previous_;
};

void optReadHeld(TOptimizerRun& run) {
  run.Held.clear();
  run.Locks.clear();
  for (const auto& [n, r] : optReachableNodes(run.Route)) {
    if (optOffsetHeldNow(n)) run.Held.insert(n);
    if (TIntersectTimingPlanRecord* p = CurrentPlanOf(n))
      run.Locks.push_back({p, (p->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked) != 0});
  }
  run.HeldRead = true;
}

// The locks as the run found them: a controller's nodes synchronised copy
// one node's lock to the others, and the run changes no lock.
void optPutBackLocks() {
  if (!g_run) return;
  for (const auto& [plan, locked] : g_run->Locks) {
    const uint8_t options = plan->IntersectionWide.TimingOptions;
    plan->IntersectionWide.TimingOptions =
        uint8_t(locked ? options | kTimingOptionOffsetLocked : options & ~unsigned(kTimingOptionOffsetLocked));
  }
}

void optRedrawAllDiagrams() {
  DiagramList& list = Diagrams();
  for (int i = 0; i < list.Count(); ++i) {
    list.At(i)->DgmState |= kDgmStateLayoutChanged;
    list.At(i)->RedrawDiagram();
  }
}

// ---------------------------------------------------------------------------
// Lead/lag tables

void optDoublePhaseOptions(const TIntersectTimingPlanRecord& plan, DirectionIndex a, DirectionIndex o, int& count) {
  const TApproachWideTimingPlanRecord& A = plan.ApproachData[a].ApproachWide;
  const TApproachWideTimingPlanRecord& O = plan.ApproachData[o].ApproachWide;
  if (optIsProtectedLeadLag(A.LeftPhaseSeq) && A.PhaseSequenceLock == PL_AllCombosUnlocked) count *= 2;
  if (optIsLeadOrLag(O.LeftPhaseSeq) && O.PhaseSequenceLock == PL_AllCombosUnlocked) count *= 2;
  const bool bothRestricted =
      A.PhaseSequenceLock == PL_RestrictedCombosOnly && O.PhaseSequenceLock == PL_RestrictedCombosOnly;
  if (bothRestricted && optIsProtectedLeadLag(A.LeftPhaseSeq) && optIsProtectedLeadLag(O.LeftPhaseSeq) &&
      A.LeftPhaseSeq != O.LeftPhaseSeq)
    count *= 2;
  if (optIsLeadOrLag(A.LeftPhaseSeq) && bothRestricted && O.LeftPhaseSeq == A.LeftPhaseSeq) count *= 2;
}

// The first value of approach b (DIRight or DILeft, or a cross approach,
// which only the unlocked row reaches).
void optInitializeApproach(TIntersectTimingPlanRecord& plan, DirectionIndex b) {
  TApproachWideTimingPlanRecord& B = optApproachOf(plan, b);
  TApproachWideTimingPlanRecord& R = optApproachOf(plan, DIRight);
  TApproachWideTimingPlanRecord& L = optApproachOf(plan, DILeft);
  switch (B.PhaseSequenceLock) {
    case PL_AllCombosUnlocked:
      if (optIsLeadOrLag(B.LeftPhaseSeq)) {
        B.LeftPhaseSeq = Lead;
      } else if (b == DIRight && (B.LeftPhaseSeq == SplitLead || B.LeftPhaseSeq == SplitLag)) {
        R.LeftPhaseSeq = SplitLead;
        L.LeftPhaseSeq = SplitLag;
      }
      return;
    case PL_RestrictedCombosOnly:
      if (b != DIRight) return;
      if (R.LeftPhaseSeq == L.LeftPhaseSeq && R.LeftPhaseSeq != None) {
        R.LeftPhaseSeq = L.LeftPhaseSeq = Lead;
      } else if (optIsLeadOrLag(R.LeftPhaseSeq)) {
        R.LeftPhaseSeq = Lead;
        L.LeftPhaseSeq = Lag;
      } else if (R.LeftPhaseSeq == SplitLead || R.LeftPhaseSeq == SplitLag) {
        R.LeftPhaseSeq = SplitLead;
        L.LeftPhaseSeq = SplitLag;
      }
      return;
    default:
      return;
  }
}

bool optStepApproach(TIntersectTimingPlanRecord& plan, DirectionIndex b) {
  TApproachWideTimingPlanRecord& B = optApproachOf(plan, b);
  TApproachWideTimingPlanRecord& R = optApproachOf(plan, DIRight);
  TApproachWideTimingPlanRecord& L = optApproachOf(plan, DILeft);
  switch (B.PhaseSequenceLock) {
    case PL_AllCombosUnlocked:
      if (B.LeftPhaseSeq == Lead) {
        B.LeftPhaseSeq = Lag;
        return true;
      }
      if (b == DIRight && B.LeftPhaseSeq == SplitLead) {
        R.LeftPhaseSeq = SplitLag;
        L.LeftPhaseSeq = SplitLead;
        return true;
      }
      return false;
    case PL_RestrictedCombosOnly: {
      if (b != DIRight) return false;
      if (R.LeftPhaseSeq == L.LeftPhaseSeq && R.LeftPhaseSeq != None) {
        const bool wereLead = R.LeftPhaseSeq == Lead;
        R.LeftPhaseSeq = L.LeftPhaseSeq = Lag;
        return wereLead;
      }
      const bool rightEarly = R.LeftPhaseSeq == Lead || R.LeftPhaseSeq == SplitLead;
      const bool leftLate = L.LeftPhaseSeq == Lag || L.LeftPhaseSeq == SplitLag;
      if (!(rightEarly && leftLate)) return false;
      R.LeftPhaseSeq = R.LeftPhaseSeq == Lead ? Lag : SplitLag;
      L.LeftPhaseSeq = L.LeftPhaseSeq == Lag ? Lead : SplitLead;
      return true;
    }
    default:
      return false;
  }
}

bool optCrossApproachTakesPart(TDiagramRoute* route, const TIntersectTimingPlanRecord& plan, DirectionIndex b,
                               bool atSectionEnd) {
  return atSectionEnd && IsBandFromSideStreet(plan.BandParameter, GetPrimarySpeedCategory(route), b);
}

// ---------------------------------------------------------------------------
// Alignment

struct TSectionEnds {
  IntersectionLink* Ends[kArterialDirectionCount];  // [0] first (where right-bound travel enters), [1] last
  bool EntersAt(const IntersectionLink* node, int direction) const { return Ends[direction] == node; }
};

// The left-turn imbalance of node in percent of its cycle.
double optLeftSplitImbalance(const TIntersectTimingPlanRecord& plan) {
  double l = 0;
  for (DirectionIndex d : {DIRight, DILeft}) {
    const TApproachTimingPlanRecord& a = plan.ApproachData[d];
    const SequenceIndex s = a.ApproachWide.LeftPhaseSeq;
    if (s == None || a.ApproachWide.PhaseSequenceLock == PL_AllCombosLocked) continue;
    const double left = a.MovementData[LeftTurn].Split;
    const SequenceIndex opposite = plan.ApproachData[OppositeDirection[d]].ApproachWide.LeftPhaseSeq;
    if (s == LeadPlusLag)
      l += std::fabs(left - a.MovementData[LagLeftTurn].Split);
    else if (a.ApproachWide.PhaseSequenceLock == PL_RestrictedCombosOnly && optIsLeadOrLag(s) && s == opposite)
      l += d == DIRight ? left : -left;
    else
      l += left;
  }
  return l;
}

void optChooseLeadLag(TDiagramRoute* route, IntersectionLink* node, TIntersectTimingPlanRecord& plan, double S,
                      double L, bool atSectionEnd) {
  TApproachWideTimingPlanRecord& R = optApproachOf(plan, DIRight);
  TApproachWideTimingPlanRecord& Lf = optApproachOf(plan, DILeft);
  const bool rRestricted = R.PhaseSequenceLock == PL_RestrictedCombosOnly;
  const bool lRestricted = Lf.PhaseSequenceLock == PL_RestrictedCombosOnly;
  const bool restrictedDiffer = (rRestricted || lRestricted) && R.LeftPhaseSeq != Lf.LeftPhaseSeq;
  const int options = PhaseOptionsCount(route, node, GetPrimarySpeedCategory(route), atSectionEnd);
  auto change = [](TApproachWideTimingPlanRecord& a, SequenceIndex from, SequenceIndex to) {
    if (a.PhaseSequenceLock != PL_AllCombosLocked && a.LeftPhaseSeq == from) a.LeftPhaseSeq = to;
  };
  if (options < 3 || std::fabs(S) >= 0.5 * std::fabs(L) || restrictedDiffer) {
    if (rRestricted && lRestricted && R.LeftPhaseSeq == Lf.LeftPhaseSeq && R.LeftPhaseSeq != None) {
      R.LeftPhaseSeq = Lf.LeftPhaseSeq = S * L > 0 ? Lag : Lead;
    } else if (S <= 0) {
      change(R, Lag, Lead);
      change(R, SplitLag, SplitLead);
      change(Lf, Lead, Lag);
      change(Lf, SplitLead, SplitLag);
    } else {
      change(R, Lead, Lag);
      change(R, SplitLead, SplitLag);
      change(Lf, Lag, Lead);
      change(Lf, SplitLag, SplitLead);
    }
  } else {
    for (TApproachWideTimingPlanRecord* a : {&R, &Lf}) {
      change(*a, Lag, Lead);
      change(*a, SplitLag, SplitLead);
    }
  }
}

// One walk from the constriction towards the section end in direction w.
// Returns the shift a locked intersection asks of the section, if any.
void optAlignWalk(TDiagramRoute* route, const TSectionEnds& section, IntersectionLink* constriction, int w,
                  std::optional<double>& sectionShift) {
  IntersectionLink* end = section.Ends[1 - w];  // walking in w ends where w leaves the section
  if (constriction == end) return;
  const ArterialRecord& art = route->ArterialParameters;
  double weight[kSpeedCategoryCount][kArterialDirectionCount];
  for (int c = 0; c < kSpeedCategoryCount; ++c)
    for (int d = 0; d < kArterialDirectionCount; ++d) weight[c][d] = optWeightOf(route, c, d);
  double T[kSpeedCategoryCount][kArterialDirectionCount] = {};
  const bool constrictionEnds[] = {section.EntersAt(constriction, 0), section.EntersAt(constriction, 1)};
  CentresOfGreenSeconds(art, constriction, constrictionEnds, T);
  const bool phaseOption = optPhaseSequenceOption(route);
  IntersectionLink* prev = constriction;
  const int limit = TotalIntersectionCount();
  for (int guard = 0; guard < limit; ++guard) {
    IntersectionLink* X = prev->NextIntersect[w];
    if (!X) break;
    TIntersectTimingPlanRecord* planPtr = CurrentPlanOf(X);
    if (!planPtr) break;
    TIntersectTimingPlanRecord& plan = *planPtr;
    const TIntersectStaticRecord& st = X->IntersectionParameters->Static;
    const double C = optLocalCycleOf(route, X);
    double O[kSpeedCategoryCount][kArterialDirectionCount] = {};
    const bool ends[] = {section.EntersAt(X, 0), section.EntersAt(X, 1)};
    auto ownCentres = [&] { CentresOfGreenSeconds(art, X, ends, O); };
    ownCentres();
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      if (c == scPostedSpeedLimit) continue;
      T[c][w] += DownstreamLinkTravelTimeSeconds(route, prev, w, TSpeedCategoryIndex(c));
      T[c][1 - w] -= DownstreamLinkTravelTimeSeconds(route, X, 1 - w, TSpeedCategoryIndex(c));
    }
    const bool atEnd = X == section.Ends[0] || X == section.Ends[1];
    // A free-running signal keeps its phase sequence as it keeps its offset.
    if (phaseOption && !optFreeRunning(X) &&
        GetMovementDesignation(art, st, plan, DirectionIndex(w), Through) != kMovementNotServed) {
      const double L = optLeftSplitImbalance(plan) * C / 100.0;
      double S = 0;
      for (int c = 0; c < kSpeedCategoryCount; ++c) {
        if (c == scPostedSpeedLimit) continue;
        S += SmallestDifference(C, T[c][0] - T[c][1]) * (weight[c][0] + weight[c][1]);
      }
      optChooseLeadLag(route, X, plan, S, L, atEnd);
      SyncTightLinkedIntersects(route, X);
      ownCentres();
    }
    std::vector<TOffsetCandidate>& list = OffsetCandidates();
    list.clear();
    for (int c = 0; c < kSpeedCategoryCount; ++c) {
      if (c == scPostedSpeedLimit) continue;
      for (int d = 0; d < kArterialDirectionCount; ++d) {
        const DirectionIndex dir = DirectionIndex(d);
        if (GetMovementDesignation(art, st, plan, dir, Through) != kMovementControlled) continue;
        if (!(plan.ApproachData[dir].MovementData[Through].Split <= kMaxCandidateThroughSplit)) continue;
        if (!(weight[c][d] > 0)) continue;
        list.push_back(TOffsetCandidate::Create(weight[c][d], SmallestDifference(C, T[c][d] - O[c][d])));
      }
    }
    const double F = GetWeightedAverageDeltaOffset(C);
    if (optFreeRunning(X)) {
      // Kept as it is: moving it would change nothing a later cycle shows.
    } else if (optOffsetHeld(X)) {
      if (!sectionShift) sectionShift = -F;
      optResetBandOffsets(route, X);
    } else {
      optShiftLinked(route, X, F);
      optResetBandOffsets(route, X);
    }
    if (X == end) break;
    prev = X;
  }
}

IntersectionLink* optNodeAtPosition(TDiagramRoute* route, int position) {
  IntersectionLink* n = route->FirstIntersect[0];
  for (int i = 1; i < position && n; ++i) n = n->NextIntersect[0];
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Services

void SetOptimizerServices(IOptimizerServices* services) {
  g_optimizerServices = services ? services : &g_nullOptimizerServices;
}
IOptimizerServices& OptimizerServices() { return *g_optimizerServices; }
bool OptimizerServicesInstalled() { return g_optimizerServices != &g_nullOptimizerServices; }

namespace {
[[maybe_unused]] const bool kOptimizerServicesListed =
    RegisterSlotSource("IOptimizerServices", int(std::size(kOptimizerMembers)), [](SlotList& list) {
      for (const char* m : kOptimizerMembers)
        list.Add(m, OptimizerServicesInstalled() && OptimizerServices().Implements(m));
    });
}  // namespace

float OptimizationCycleIncrement() {
  return std::isfinite(g_cycleIncrement) && g_cycleIncrement > 0 ? g_cycleIncrement : 1.0f;
}
void SetOptimizationCycleIncrement(float seconds) { g_cycleIncrement = seconds; }

// ---------------------------------------------------------------------------
// Choice helpers

IntersectionLink* GetStableOffsetIntersect(TDiagramRoute* route) {
  const std::vector<IntersectionLink*> nodes = optNodesOf(route);
  if (nodes.empty()) return nullptr;
  TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
  int chosen = 0;
  if (wide.StableOffsetInt >= 1 && size_t(wide.StableOffsetInt) <= nodes.size()) chosen = wide.StableOffsetInt;
  auto firstWhere = [&](auto pred) {
    for (size_t i = 0; i < nodes.size(); ++i)
      if (pred(nodes[i])) return int(i) + 1;
    return 0;
  };
  if (!chosen) chosen = firstWhere([](IntersectionLink* n) { return optOffsetLocked(n); });
  if (!chosen) chosen = firstWhere([&](IntersectionLink* n) { return LinkedToPerpendicularArtery(route, n); });
  if (!chosen)
    chosen = firstWhere([](IntersectionLink* n) {
      const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
      return plan && plan->IntersectionWide.Offset == 0;
    });
  if (!chosen) chosen = 1;
  wide.StableOffsetInt = uint16_t(chosen);
  return nodes[size_t(chosen) - 1];
}

int PhaseOptionsCount(TDiagramRoute* route, IntersectionLink* node, TSpeedCategoryIndex category, bool atSectionEnd) {
  (void)route;
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return 1;
  int count = 1;
  optDoublePhaseOptions(*plan, DIRight, DILeft, count);
  if (atSectionEnd && IsBandFromSideStreet(plan->BandParameter, category, DIRight))
    optDoublePhaseOptions(*plan, DIInto, DIOutof, count);
  return count;
}

IntersectionLink* GetConstrictingIntersect(TDiagramRoute* route, IntersectionLink* from, IntersectionLink* stopBefore,
                                           TSpeedCategoryIndex category) {
  if (!route || !from) return from;
  IntersectionLink* constriction = from;
  double best = optNetworkCycle();
  const int limit = TotalIntersectionCount();
  int guard = 0;
  // A free-running signal constricts no band of the others' cycle: the
  // constriction is the first coordinated signal unless a narrower one follows.
  bool found = false;
  for (IntersectionLink* X = from; X && X != stopBefore && guard < limit; X = X->NextIntersect[0], ++guard) {
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(X);
    if (!plan || optFreeRunning(X)) continue;
    if (!found) {
      found = true;
      constriction = X;
      best = 100.0 - SideStSplit(route->ArterialParameters, X->IntersectionParameters->Static, *plan);
      continue;
    }
    const double share = 100.0 - SideStSplit(route->ArterialParameters, X->IntersectionParameters->Static, *plan);
    if (share < best - kConstrictionMargin) {
      constriction = X;
      best = share;
    } else if (share < best + kConstrictionMargin &&
               PhaseOptionsCount(route, X, category, X == from) <
                   PhaseOptionsCount(route, constriction, category, constriction == from)) {
      constriction = X;
      best = share;
    }
  }
  return constriction;
}

void InitializeSequenceLoop(TDiagramRoute* route, IntersectionLink* node, DirectionIndex approach, bool atSectionEnd) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan || approach > DILeft) return;
  optInitializeApproach(*plan, approach);
  if (optCrossApproachTakesPart(route, *plan, approach, atSectionEnd))
    optInitializeApproach(*plan, optCrossApproachOf(approach));
}

bool StepSequenceLoop(TDiagramRoute* route, IntersectionLink* node, DirectionIndex approach, bool atSectionEnd) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan || approach > DILeft) return false;
  if (optStepApproach(*plan, approach)) return true;
  return optCrossApproachTakesPart(route, *plan, approach, atSectionEnd) &&
         optStepApproach(*plan, optCrossApproachOf(approach));
}

// ---------------------------------------------------------------------------
// Section optimizing

void OptimizeSectionBandsToConstriction(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last,
                                        IntersectionLink* constriction) {
  if (!route || !first || !last || !constriction) return;
  const TSectionEnds section{{first, last}};
  std::optional<double> sectionShift;
  // w = 0 walks forward to the last intersection, w = 1 back to the first.
  optAlignWalk(route, section, constriction, 0, sectionShift);
  optAlignWalk(route, section, constriction, 1, sectionShift);
  if (!sectionShift) return;
  const int limit = TotalIntersectionCount();
  int guard = 0;
  for (IntersectionLink* X = first; X && guard < limit; X = X->NextIntersect[0], ++guard) {
    if (!optOffsetHeld(X)) {
      optShiftLinked(route, X, *sectionShift);
      optResetBandOffsets(route, X);
    }
    if (X == last) break;
  }
}

void OptimizeConstrictingPhaseSequence(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last,
                                       IntersectionLink* constriction) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(constriction);
  if (!route || !plan) return;
  double scores[kSequenceCount][kSequenceCount] = {};
  // Each approach advances at most a few times; the bounds only guard a
  // damaged value.
  constexpr int kMaxSteps = 8;
  int outer = 0;
  InitializeSequenceLoop(route, constriction, DIRight, constriction == first);
  do {
    int inner = 0;
    InitializeSequenceLoop(route, constriction, DILeft, constriction == last);
    do {
      OptimizeSectionBandsToConstriction(route, first, last, constriction);
      const SequenceIndex r = plan->ApproachData[DIRight].ApproachWide.LeftPhaseSeq;
      const SequenceIndex l = plan->ApproachData[DILeft].ApproachWide.LeftPhaseSeq;
      if (r < kSequenceCount && l < kSequenceCount) scores[r][l] = optSectionScore(route, first, last);
    } while (++inner < kMaxSteps && StepSequenceLoop(route, constriction, DILeft, constriction == last));
  } while (++outer < kMaxSteps && StepSequenceLoop(route, constriction, DIRight, constriction == first));
  int bestR = -1, bestL = -1;
  double best = 0;
  for (int r = 0; r < kSequenceCount; ++r)
    for (int l = 0; l < kSequenceCount; ++l)
      if (scores[r][l] > best) {
        best = scores[r][l];
        bestR = r;
        bestL = l;
      }
  if (bestR >= 0) {
    plan->ApproachData[DIRight].ApproachWide.LeftPhaseSeq = SequenceIndex(bestR);
    plan->ApproachData[DILeft].ApproachWide.LeftPhaseSeq = SequenceIndex(bestL);
  }
  SyncTightLinkedIntersects(route, constriction);
}

void OptimizeTwoWayBandsInSection(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last) {
  if (!route || !first || !last) return;
  OptimizeScalableSplits(route, first, last);
  if (g_run && g_run->Route == route && g_run->BandsSet)
    SetForSideStTurningBandActions(route, first, last, g_run->SavedBands);
  const TSpeedCategoryIndex primary = GetPrimarySpeedCategory(route);
  const bool phaseOption = optPhaseSequenceOption(route);
  auto alignAndScore = [&](IntersectionLink* X) {
    if (phaseOption && !optFreeRunning(X) && PhaseOptionsCount(route, X, primary, X == first || X == last) > 1)
      OptimizeConstrictingPhaseSequence(route, first, last, X);
    OptimizeSectionBandsToConstriction(route, first, last, X);
    return optSectionScore(route, first, last);
  };
  IntersectionLink* bestX = first;
  double best = -std::numeric_limits<double>::infinity();
  const int limit = TotalIntersectionCount();
  int guard = 0;
  for (IntersectionLink* X = first; X && guard < limit; X = X->NextIntersect[0], ++guard) {
    const double score = alignAndScore(X);
    if (score > best) {
      best = score;
      bestX = X;
    }
    optStepDone();
    if (X == last) break;
  }
  alignAndScore(bestX);
  optStepDone();
}

std::vector<std::pair<int, int>> OptimizationSections(TDiagramRoute* route) {
  std::vector<std::pair<int, int>> sections;
  const std::vector<IntersectionLink*> nodes = optNodesOf(route);
  const int N = int(nodes.size());
  if (N == 0) return sections;
  const TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
  // A section needs two signals.
  const int G = std::max<int>(2, wide.SignalsPerGroup);
  switch (wide.OptimizationRange) {
    case OROptimizeInFixedSizeSections: {
      if (G >= N) break;
      IntersectionLink* k = GetConstrictingIntersect(route, nodes.front(), nullptr, GetPrimarySpeedCategory(route));
      const int P = IntersectNumber(route, k);
      int lo, hi;
      if (P <= G) {
        lo = 1;
        hi = G;
      } else if (P > N - G) {
        lo = N - G + 1;
        hi = N;
      } else {
        lo = P - G / 2;
        hi = P + (G - 1) / 2;
      }
      sections.emplace_back(lo, hi);
      for (int far = hi; far < N;) {
        const int next = std::min(N, far + G);
        sections.emplace_back(far, next);
        far = next;
      }
      for (int far = lo; far > 1;) {
        const int next = std::max(1, far - G);
        sections.emplace_back(next, far);
        far = next;
      }
      return sections;
    }
    case OROptimizeInPrefixedSections: {
      auto marked = [&](int position) { return optMarkedSectionEnd(nodes[size_t(position) - 1]); };
      int start = 1;
      while (start <= N && marked(start)) ++start;
      while (start < N) {
        int end = start + 1;
        while (end < N && !marked(end)) ++end;
        sections.emplace_back(start, end);
        start = end + 1;
        while (start <= N && marked(start)) ++start;
      }
      return sections;
    }
    default:
      break;
  }
  sections.emplace_back(1, N);
  return sections;
}

void OptimizeTwoWayBands(TDiagramRoute* route) {
  const std::vector<std::pair<int, int>> sections = OptimizationSections(route);
  int steps = 0;
  for (const auto& [lo, hi] : sections) steps += hi - lo + 2;
  optBeginRunPart(steps);
  for (const auto& [lo, hi] : sections)
    OptimizeTwoWayBandsInSection(route, optNodeAtPosition(route, lo), optNodeAtPosition(route, hi));
}

namespace {

// The signals whose splits the split step kept, named once per run.
QStringList g_keptSplitLines;

// The least split (percent) a movement takes: its pedestrian or flasher
// clearance with yellow and all-red, and its minimum split.
double optMinimumSplit(const TMovementStaticRecord& m, double cycle) {
  const double clearance = double(m.YellowTime) + m.AllRedTime;
  const double seconds =
      std::max({double(m.WalkTime) + m.FlashingDontWalkTime + clearance,
                double(m.AdvanceWarningFlasherLagTime) + clearance, double(m.MinimumSplit)});
  return std::max(0.0, seconds) * 100.0 / cycle;
}

// The least split (percent) of the phase a movement runs at place in its
// sequence where the file's own times were kept for it (a later phase that
// no movement of the node runs first): its pedestrian clearance with its
// yellow and all-red, and its minimum split; 0 elsewhere.
double optKeptSequenceMinimum(const TIntersectStaticRecord& st, const TMovementStaticRecord& m, size_t place, int phase,
                              double cycle) {
  if (place < 1 || place > 2 || !m.SequencePhase[place - 1].Kept) return 0;
  for (const TApproachStaticRecord& a : st.ApproachData)
    for (MovementIndex k : {Through, LeftTurn, LagLeftTurn, Pedestrian})
      if (a.MovementData[k].PhaseNumber == phase) return 0;
  const TSequencePhaseStaticRecord& q = m.SequencePhase[place - 1];
  const double clearance = double(q.YellowTime) + q.AllRedTime;
  const double walk = std::max(SequencePedestrianTime(q, kSequenceWalk), 0.0),
               flashing = std::max(SequencePedestrianTime(q, kSequenceDontWalk), 0.0);
  const double seconds = std::max({walk + flashing + clearance, double(q.MinimumSplit), 0.0});
  return std::isfinite(seconds) ? seconds * 100.0 / cycle : 0.0;
}

// The splits wanted for the movements (percent; -1 keeps a movement's split)
// fitted to the intersection's rings and barriers (FitSplitsToRings), with
// this step's minimum splits; a part whose movements all keep their splits
// and outlast its barrier fails the fit too.
// With keepParts (a node of a controller that runs several: the barriers
// are the controller's) each ring's part of each street keeps its length
// and only the movements within it share it anew.
bool optFitSplitsToRings(const ArterialRecord& art, const TIntersectStaticRecord& st,
                         const TIntersectTimingPlanRecord& plan, double cycle, const MovementSplitTable& wanted,
                         MovementSplitTable& out, bool keepParts = false) {
  RingSplitFit fit;
  fit.LeastSplit = optMinimumSplit;
  fit.KeepParts = keepParts;
  fit.FixedPartsMayOverrun = false;
  return FitSplitsToRings(art, st, plan, cycle, wanted, out, fit);
}

// The times (percent) the running movements give each phase: a movement's
// split for one phase, the split it keeps for a phase of its sequence but
// the last, the rest for the last.
// A phase of a sequence whose split the movement does not keep (0) has the
// time the other node of the controller runs it alone (partner), as the
// export times it.
std::map<int, std::vector<double>> optPhaseTimes(const TIntersectStaticRecord& st,
                                                 const TIntersectTimingPlanRecord& plan,
                                                 const std::map<int, double>* partner = nullptr) {
  std::map<int, std::vector<double>> out;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      const SequenceIndex seq = plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
      if ((m == LeftTurn && seq == None) || (m == LagLeftTurn && seq != LeadPlusLag)) continue;
      const TMovementTimingPlanRecord& t = plan.ApproachData[d].MovementData[m];
      if (!(t.Split > 0)) continue;
      const std::vector<int> phases = MovementPhases(st.ApproachData[d].MovementData[m]);
      double in = 0;
      for (size_t j = 0; j < phases.size(); ++j) {
        const bool kept = j + 1 < phases.size() && j < 2;
        double time = kept ? double(t.SequenceSplit[j]) : double(t.Split) - in;
        if (kept && !(time > 0) && partner)
          if (const auto q = partner->find(phases[j]); q != partner->end()) time = q->second;
        in += time;
        out[phases[j]].push_back(time);
      }
    }
  return out;
}

// The times of the phases movements of one phase run.
std::map<int, double> optAloneTimes(const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan) {
  std::map<int, double> out;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      const SequenceIndex seq = plan.ApproachData[d].ApproachWide.LeftPhaseSeq;
      if ((m == LeftTurn && seq == None) || (m == LagLeftTurn && seq != LeadPlusLag)) continue;
      const std::vector<int> phases = MovementPhases(st.ApproachData[d].MovementData[m]);
      const float split = plan.ApproachData[d].MovementData[m].Split;
      if (phases.size() == 1 && split > 0) out.emplace(phases.front(), double(split));
    }
  return out;
}

bool optTimesAgree(const std::vector<double>& times) {
  for (double t : times)
    if (std::fabs(t - times.front()) > 1e-3) return false;
  return true;
}

// The longest ring, and the two streets' parts as the longer ring runs them
// (percent).
void optRingUse(const ArterialRecord& art, const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan,
                double& longestRing, double& streets) {
  RingSequences rings;
  BuildRingSequences(art, st, plan, rings);
  double part[2][2] = {};
  longestRing = 0;
  for (int k = 0; k < 2; ++k) {
    double sum = 0;
    for (const SequenceOfMovementsRecord& step : rings.Ring[k]) {
      if (step.SpecialCase == SCUnusedRed || step.Direction >= kDirectionCount || !(step.StageSplit > 0)) continue;
      sum += step.StageSplit;
      part[k][step.Direction == DIRight || step.Direction == DILeft ? 0 : 1] += step.StageSplit;
    }
    longestRing = std::max(longestRing, sum);
  }
  streets = std::max(part[0][0], part[1][0]) + std::max(part[0][1], part[1][1]);
}

// Writes the fitted splits into plan, a copy of the signal's. A phase
// several movements ran with one time keeps one time: a movement running it
// in its sequence takes the time of the movement that runs it alone. False
// when the result breaks that or runs a ring past the cycle the rings ran
// before; the signal then keeps its splits.
bool optApplyFitted(const ArterialRecord& art, const TIntersectStaticRecord& st, TIntersectTimingPlanRecord& plan,
                    const MovementSplitTable& fitted, const TIntersectTimingPlanRecord* asRead = nullptr) {
  // The phases that ran with one time before the step (asRead: before the
  // other node of the controller passed its times on).
  const std::map<int, std::vector<double>> was = optPhaseTimes(st, asRead ? *asRead : plan);
  double ringBefore = 0, streetsBefore = 0;
  optRingUse(art, st, plan, ringBefore, streetsBefore);
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      if (fitted[d][m] > 0) SetMovementSplit(plan.ApproachData[d].MovementData[m], fitted[d][m]);
  // The new time of each phase a movement of one phase runs.
  std::map<int, double> alone;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      const std::vector<int> phases = MovementPhases(st.ApproachData[d].MovementData[m]);
      const float split = plan.ApproachData[d].MovementData[m].Split;
      if (phases.size() == 1 && split > 0 && fitted[d][m] > 0) alone.emplace(phases.front(), double(split));
    }
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn, LagLeftTurn}) {
      const std::vector<int> phases = MovementPhases(st.ApproachData[d].MovementData[m]);
      TMovementTimingPlanRecord& t = plan.ApproachData[d].MovementData[m];
      if (phases.size() < 2 || !(t.Split > 0)) continue;
      double in = 0, total = 0;
      std::vector<double> times;
      for (size_t j = 0; j < phases.size(); ++j) {
        const bool kept = j + 1 < phases.size() && j < 2;
        double time = kept ? double(t.SequenceSplit[j]) : double(t.Split) - in;
        in += time;
        const auto a = alone.find(phases[j]);
        const auto w = was.find(phases[j]);
        if (a != alone.end() && w != was.end() && optTimesAgree(w->second) && (!kept || time > 0)) time = a->second;
        times.push_back(time);
        total += time;
      }
      for (size_t j = 0; j + 1 < phases.size() && j < 2; ++j)
        if (t.SequenceSplit[j] > 0) t.SequenceSplit[j] = float(times[j]);
      t.Split = float(total);
    }
  for (const auto& [p, now] : optPhaseTimes(st, plan)) {
    const auto w = was.find(p);
    if (w != was.end() && w->second.size() == now.size() && optTimesAgree(w->second) && !optTimesAgree(now))
      return false;
  }
  double ring = 0, streets = 0;
  optRingUse(art, st, plan, ring, streets);
  const double room = std::max(100.0, streetsBefore) + 0.01;
  return streets <= room && ring <= std::max(100.0, ringBefore) + 0.01;
}

// The offset-linked instances of other intersections that run phases node
// runs (another node of its controller), with their diagrams.
std::vector<std::pair<IntersectionLink*, TDiagramRoute*>> optControllerMembers(IntersectionLink* node) {
  std::vector<std::pair<IntersectionLink*, TDiagramRoute*>> out;
  const int limit = TotalIntersectionCount() + 1;
  IntersectionLink* member = node->NextLinkedIntPtr[LTOffsetOnly];
  TDiagramRoute* memberRoute = node->NextLinkedRoute[LTOffsetOnly];
  for (int steps = 0; member && member != node && memberRoute && steps < limit; ++steps) {
    if (member->IntersectionParameters && CurrentPlanOf(member)) out.push_back({member, memberRoute});
    TDiagramRoute* nextRoute = member->NextLinkedRoute[LTOffsetOnly];
    member = member->NextLinkedIntPtr[LTOffsetOnly];
    memberRoute = nextRoute;
  }
  return out;
}

// After another node of its controller gave the shared phases new times, the
// member's other movements take up what its rings gain or lose; false when
// they cannot (their minimums).
bool optRefitMember(TDiagramRoute* route, IntersectionLink* member, const std::set<int>& shared,
                    const TIntersectTimingPlanRecord& asRead) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(member);
  if (!plan) return false;
  const TIntersectStaticRecord& st = member->IntersectionParameters->Static;
  MovementSplitTable wanted;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) {
      wanted[d][m] = -1.0f;
      const float now = plan->ApproachData[d].MovementData[m].Split;
      if (!(now > 0) || m == Pedestrian) continue;
      bool runsShared = false;
      for (int p : MovementPhases(st.ApproachData[d].MovementData[m])) runsShared = runsShared || shared.count(p);
      if (!runsShared) wanted[d][m] = now;
    }
  MovementSplitTable fitted;
  if (!optFitSplitsToRings(route->ArterialParameters, st, *plan, optLocalCycleOf(route, member), wanted, fitted,
                           true))
    return false;
  TIntersectTimingPlanRecord trial = *plan;
  if (!optApplyFitted(route->ArterialParameters, st, trial, fitted, &asRead)) return false;
  *plan = trial;
  SyncTightLinkedIntersects(route, member);
  return true;
}

// ---------------------------------------------------------------------------
// Splits per phase, over every node of a controller

using PhaseSplitStep = ControllerSplitsResult;
using PhaseNode = ControllerNodeTimings;

PhaseNode optPhaseNode(IntersectionLink* node, TDiagramRoute* route) {
  return {route, node, &node->IntersectionParameters->Static, CurrentPlanOf(node), optOffsetHeld(node)};
}

// The nodes one controller runs with node: node, then the instances of its
// offset link that run a phase it runs or that the document records on its
// controller (an interchange may number each node's phases apart: the
// barriers are the controller's all the same).
std::vector<PhaseNode> optControllerNodes(TDiagramRoute* route, IntersectionLink* node) {
  std::vector<PhaseNode> out{optPhaseNode(node, route)};
  const std::set<int> runs = PhasesRunNow(*node);
  std::set<const IntersectionLink*> recorded;
  for (const ControllerMember& m : ControllerMembersOf(route, node)) recorded.insert(m.Node);
  for (const auto& [m, r] : optControllerMembers(node)) {
    bool shares = recorded.count(m) > 0;
    for (int p : PhasesRunNow(*m)) shares = shares || runs.count(p);
    if (shares) out.push_back(optPhaseNode(m, r));
  }
  return out;
}

double optCircular(double a, double b) {
  const double d = std::fabs(std::fmod(a - b, 100.0));
  return std::min(d, 100.0 - d);
}

// The splits of a controller computed phase by phase: each phase's flow
// ratio is the highest share of the lanes that run it at any of its nodes,
// each phase keeps its ring and barrier (read from the times the nodes give
// the phases, which must agree), every barrier lasts as long in each ring,
// the barriers share the cycle so that the critical phases get green in
// proportion to their flow ratios after their lost times, and no movement
// falls below its minimum. Every node's movements then run their phases at
// those times, each node's offset moved so that its phases start where the
// controller starts them. NotRead (nothing changed) where the nodes' times
// do not give one ring structure, or a fixed split would be computed;
// MinimumsDoNotFit (nothing changed) where the minimums cannot be met.
// The phases the movements run, but for those of movements the diagram does
// not serve (the direction a one-way artery forbids): they run no phase.
// An intersection that a crossing artery holds too runs them there.
std::vector<std::pair<int, std::vector<PhaseRun>>> optServedRuns(const PhaseNode& n,
                                                                 const TIntersectTimingPlanRecord& plan) {
  const ArterialRecord& art = n.Route->ArterialParameters;
  const TIntersectStaticRecord& st = *n.Static;
  if (LinkedToPerpendicularArtery(n.Route, n.Node)) return PhaseRunsOf(st, plan);
  std::vector<std::pair<int, std::vector<PhaseRun>>> out;
  for (auto& [q, runs] : PhaseRunsOf(st, plan)) {
    std::vector<PhaseRun> served;
    for (const PhaseRun& r : runs)
      if (GetMovementDesignation(art, st, plan, r.Direction, r.Movement) != kMovementNotServed) served.push_back(r);
    if (!served.empty()) out.emplace_back(q, std::move(served));
  }
  return out;
}

// On a one-way artery the movements of the direction it forbids run no
// phase, and the time they held is no phase's: a part of the cycle where no
// ring runs a phase is that time (where the controller keeps no phase of a
// left-out leg, which the rings read as a phase of its own, nor time its
// streets leave unused), and no ring may idle through it, so the other parts
// share it.
void optShareForbiddenTime(const std::vector<PhaseNode>& nodes, bool leftOutPlaced, ControllerRings& rings) {
  bool oneWay = false;
  for (const PhaseNode& n : nodes) {
    oneWay = oneWay || n.Route->ArterialParameters.ArterialWide.isOneWay();
    if (!leftOutPlaced || LinkedToPerpendicularArtery(n.Route, n.Node)) return;
    const TIntersectTimingPlanRecord* plan = n.Plan;
    // Time placed before the cross street is the left-out legs' where the
    // node keeps them (each placed: a phase of the rings), else time its
    // streets leave unused.
    if (!plan || ((plan->ApproachData[DIInto].ApproachWide.RingTimePlacement & kUnusedTimeBeforeStreet) &&
                  n.Node->IntersectionParameters->LeftOutPhase.empty()))
      return;
  }
  if (!oneWay) return;
  for (ControllerRingSegment& seg : rings.Segments)
    if (seg.Chains.empty()) seg.Length = 0;
}

}  // namespace

ControllerSplitsResult SplitControllerByPhase(const std::vector<ControllerNodeTimings>& nodes, double net) {
  if (nodes.empty()) return PhaseSplitStep::NotRead;
  for (const PhaseNode& n : nodes)
    if (!n.Plan || !n.Static || !n.Route || !n.Node || !n.Node->IntersectionParameters) return PhaseSplitStep::NotRead;
  const double cycle = GetLocalCycleLength(nodes.front().Route->ArterialParameters, *nodes.front().Static,
                                           *nodes.front().Plan, net);
  if (!(cycle > 0) || !std::isfinite(cycle)) return PhaseSplitStep::NotRead;
  const double tol = 0.05 * 100.0 / cycle;  // below the tenths of a second
  std::map<int, PhaseSpan> spans;
  std::map<int, double> ratio, lost, least, unservedLeast;
  std::set<int> fixedPhases;
  for (const PhaseNode& n : nodes) {
    const TIntersectTimingPlanRecord* plan = n.Plan;
    if (!plan || std::fabs(GetLocalCycleLength(n.Route->ArterialParameters, *n.Static, *plan, net) - cycle) > 0.05) return PhaseSplitStep::NotRead;
    const ArterialRecord& art = n.Route->ArterialParameters;
    const TIntersectStaticRecord& st = *n.Static;
    for (const auto& [q, span] : GetPhaseSpans(art, st, *plan, net)) {
      if (!(span.time > 0) || !std::isfinite(span.time) || !std::isfinite(span.start)) return PhaseSplitStep::NotRead;
      const auto s = spans.find(q);
      if (s == spans.end())
        spans[q] = span;
      else if (std::fabs(s->second.time - span.time) > tol || optCircular(s->second.start, span.start) > tol)
        return PhaseSplitStep::NotRead;
    }
    const CapacityTiming timing = GetCapacityTiming(art, st, *plan, net);
    const MovementFlowRatios y = GetMovementFlowRatios(timing, st, *plan);
    for (const auto& [q, runs] : optServedRuns(n, *plan)) {
      if (!spans.count(q)) return PhaseSplitStep::NotRead;
      for (const PhaseRun& r : runs) {
        if (std::fabs(r.Time - spans[q].time) > tol) return PhaseSplitStep::NotRead;  // one phase, one time
        const TMovementTimingPlanRecord& t = plan->ApproachData[r.Direction].MovementData[r.Movement];
        const TMovementStaticRecord& ms = st.ApproachData[r.Direction].MovementData[r.Movement];
        if (MovementPhases(ms).size() > 3) return PhaseSplitStep::NotRead;
        const double share = double(y[r.Direction][r.Movement]) * r.Time / double(t.Split);
        if (share > 0 && t.SplitFlexibility == SFFixedSeconds) return PhaseSplitStep::NotRead;
        ratio[q] = std::max(ratio[q], std::isfinite(share) ? share : 0.0);
        lost[q] = std::max(lost[q], MovementLostTime(ms) * 100.0 / cycle);
        // A movement's minimum holds its first phase alone, which the export
        // writes with the movement's walk and minimum split; a later phase
        // of its sequence at least clears.
        least[q] = std::max(least[q], r.Place == 0 ? optMinimumSplit(ms, cycle)
                                                   : (double(ms.YellowTime) + ms.AllRedTime) * 100.0 / cycle);
        // A later phase of its sequence that no movement of the node runs
        // first is held to the times the file gave it, as it is written.
        least[q] = std::max(least[q], optKeptSequenceMinimum(st, ms, r.Place, q, cycle));
      }
    }
    // A movement the diagram does not serve still has its walk and minimum
    // split written on its phase, which may run for another movement.
    for (const auto& [q, runs] : PhaseRunsOf(st, *plan))
      for (const PhaseRun& r : runs)
        if (r.Place == 0)
          unservedLeast[q] =
              std::max(unservedLeast[q], optMinimumSplit(st.ApproachData[r.Direction].MovementData[r.Movement], cycle));
  }
  for (const auto& [q, v] : unservedLeast)
    if (spans.count(q)) least[q] = std::max(least[q], v);
  // A left-out leg's phase holds its time beside its anchor in the anchor's
  // ring: the rings read it as a phase held at its time, and it must still
  // run right beside its anchor afterwards. One whose anchor runs no phase
  // here (a one-way artery's forbidden direction) but that the file put in a
  // barrier of left-out legs alone starts (or ends) that barrier with a
  // phase placed there; any other leaves its time unread.
  struct LeftOutPlace {
    int beside = 0;          // its anchor, or a phase of its barrier
    bool before = false;     // runs before its anchor / ends with that phase
    bool alongside = false;  // beside is a phase of its barrier, not its anchor
    bool operator!=(const LeftOutPlace& o) const {
      return beside != o.beside || before != o.before || alongside != o.alongside;
    }
  };
  std::map<int, LeftOutPlace> leftOut;
  bool leftOutPlaced = true;
  std::set<int> run;  // the phases some node's movements run
  for (const auto& [q, span] : spans) run.insert(q);
  const auto ownBarrier = [](const TLeftOutPhaseRecord& k) {
    return k.Barrier >= 2 ? int(k.Barrier) : 0;
  };
  for (const PhaseNode& n : nodes) {
    const TIntersectTimingPlanRecord* plan = n.Plan;
    const PhaseSpans own = GetPhaseSpans(n.Route->ArterialParameters, *n.Static, *plan, net);
    const std::vector<TLeftOutPhaseRecord>& records = n.Node->IntersectionParameters->LeftOutPhase;
    const auto hold = [&](int p, const PhaseSpan& span, const LeftOutPlace& place) {
      const auto s = spans.find(p);
      if (s == spans.end())
        spans[p] = span;
      else if (std::fabs(s->second.time - span.time) > tol || optCircular(s->second.start, span.start) > tol)
        return false;
      if (run.count(p)) return true;  // another node runs it: its time is computed as that node's
      const auto l = leftOut.find(p);
      if (l != leftOut.end() && l->second != place) return false;
      leftOut[p] = place;
      ratio[p] = 0;  // held at its time below
      return true;
    };
    // Each waits for its anchor, which may be another of them.
    std::vector<const TLeftOutPhaseRecord*> waiting;
    std::map<int, const TLeftOutPhaseRecord*> placedHere;
    PhaseSpans where = own;
    for (const TLeftOutPhaseRecord& kept : records) {
      const int p = kept.PhaseNumber;
      if (p == 0 || own.count(p)) continue;
      const double time = double(kept.Split);
      if (!std::isfinite(time) || !(time > 0))
        leftOutPlaced = false;
      else
        waiting.push_back(&kept);
    }
    const auto byAnchor = [&](const TLeftOutPhaseRecord& kept) {
      const auto a = where.find(kept.Anchor);
      const bool before = kept.Flags & kLeftOutPhaseBeforeAnchor;
      // In a barrier of its own, one ending where its anchor starts ends
      // with a phase starting that barrier right after its anchor: a phase
      // the one-way artery forbids may leave its anchor's ring idle first.
      const bool follows =
          before && ownBarrier(kept) && std::any_of(records.begin(), records.end(), [&](const TLeftOutPhaseRecord& o) {
            return ownBarrier(o) == ownBarrier(kept) && !(o.Flags & kLeftOutPhaseBeforeAnchor) &&
                   where.count(o.Anchor);
          });
      if (a == where.end() || follows) return 0;
      const double time = double(kept.Split);
      const PhaseSpan span{NormalizedPercent(before ? a->second.start - time : a->second.start + a->second.time), time};
      if (!hold(kept.PhaseNumber, span, {kept.Anchor, before, false})) return -1;
      where[kept.PhaseNumber] = span;
      placedHere[kept.PhaseNumber] = &kept;
      return 1;
    };
    const auto bySibling = [&](const TLeftOutPhaseRecord& kept) {
      if (!ownBarrier(kept)) return 0;
      const bool before = kept.Flags & kLeftOutPhaseBeforeAnchor;
      int beside = 0;
      for (const auto& [q, r] : placedHere)
        if (ownBarrier(*r) == ownBarrier(kept) && (beside == 0 || bool(r->Flags & kLeftOutPhaseBeforeAnchor) == before))
          beside = q;
      if (beside == 0) return 0;
      const PhaseSpan& b = where[beside];
      const double time = double(kept.Split);
      const PhaseSpan span{NormalizedPercent(before ? b.start + b.time - time : b.start), time};
      if (!hold(kept.PhaseNumber, span, {beside, before, true})) return -1;
      where[kept.PhaseNumber] = span;
      placedHere[kept.PhaseNumber] = &kept;
      return 1;
    };
    for (bool progress = true; progress && !waiting.empty();) {
      progress = false;
      for (auto w = waiting.begin(); w != waiting.end();) {
        const int r = byAnchor(**w);
        if (r < 0) return PhaseSplitStep::NotRead;
        if (r > 0) {
          w = waiting.erase(w);
          progress = true;
        } else {
          ++w;
        }
      }
      for (auto w = waiting.begin(); !progress && w != waiting.end(); ++w) {
        const int r = bySibling(**w);
        if (r < 0) return PhaseSplitStep::NotRead;
        if (r > 0) {
          waiting.erase(w);
          progress = true;
        }
      }
    }
    if (!waiting.empty()) leftOutPlaced = false;
  }
  bool any = false;
  for (const auto& [q, v] : ratio) any = any || v > 0;
  if (spans.empty() || !any) return PhaseSplitStep::NotRead;
  for (const auto& [q, span] : spans)
    if (!(ratio[q] > 0)) fixedPhases.insert(q);  // no traffic counted: the phase keeps its time

  ControllerRings rings;
  if (!ReadControllerRings(spans, tol, rings)) return PhaseSplitStep::NotRead;
  {
    std::vector<NodePhaseTimings> timings;
    for (const PhaseNode& n : nodes) timings.push_back({&n.Route->ArterialParameters, n.Static, n.Plan, &n.Node->IntersectionParameters->FileBarrier});
    JoinStreetSegments(rings, GetControllerPhasePlaces(timings));
  }
  optShareForbiddenTime(nodes, leftOutPlaced, rings);
  const double origin = rings.Origin;
  using Chain = ControllerRingChain;
  using Segment = ControllerRingSegment;
  std::vector<Segment>& segments = rings.Segments;

  // Green in proportion to the flow ratios: phase q takes ratio x r plus its
  // lost time; r is the one that fills the cycle with the critical chains.
  std::map<int, double> pinned;  // phases held at their time or minimum
  for (int q : fixedPhases) pinned[q] = spans[q].time;
  const auto base = [&](int q, double r) {
    const auto f = pinned.find(q);
    return f != pinned.end() ? f->second : ratio[q] * r + lost[q];
  };
  const auto chainWant = [&](const Chain& c, double r) {
    double sum = 0;
    for (size_t k = 0; k < c.Phases.size(); ++k) sum += c.Gap[k] + base(c.Phases[k], r);
    return sum;
  };
  const auto total = [&](double r) {
    double sum = 0;
    for (const Segment& seg : segments) {
      double longest = seg.Chains.empty() ? seg.Length : 0.0;
      for (const Chain& c : seg.Chains) longest = std::max(longest, chainWant(c, r));
      sum += longest;
    }
    return sum;
  };
  std::map<int, double> fresh;
  std::vector<double> lengths(segments.size());
  for (size_t pass = 0; pass <= spans.size(); ++pass) {
    if (total(0) > 100.0 + 1e-6) return PhaseSplitStep::MinimumsDoNotFit;
    double lo = 0, hi = 1;
    for (int k = 0; k < 60 && total(hi) < 100.0; ++k) hi *= 2;
    if (total(hi) < 100.0) return PhaseSplitStep::NotRead;  // every phase held: nothing to share
    for (int k = 0; k < 100; ++k) {
      const double mid = (lo + hi) / 2;
      (total(mid) < 100.0 ? lo : hi) = mid;
    }
    const double r = hi;
    fresh.clear();
    for (size_t i = 0; i < segments.size(); ++i) {
      const Segment& seg = segments[i];
      double longest = seg.Chains.empty() ? seg.Length : 0.0;
      for (const Chain& c : seg.Chains) longest = std::max(longest, chainWant(c, r));
      lengths[i] = longest;
      for (const Chain& c : seg.Chains) {
        // The ring reaches the barrier with the others: what its chain
        // lacks goes to its free phases in proportion to their flow ratios
        // (each then as saturated as the others of its ring), else to
        // those held at their minimum, else to those without traffic.
        const double spare = longest - chainWant(c, r);
        const auto takes = [&](int q, int tier) {
          if (leftOut.count(q)) return false;
          return tier == 0 ? !pinned.count(q) : tier == 1 ? !fixedPhases.count(q) : true;
        };
        const auto weight = [&](int q, int tier) { return tier == 0 ? ratio[q] : base(q, r); };
        int tier = 0;
        double share = 0;
        for (; tier < 3; ++tier) {
          share = 0;
          for (int q : c.Phases)
            if (takes(q, tier)) share += weight(q, tier);
          if (share > 0) break;
        }
        for (int q : c.Phases)
          fresh[q] = base(q, r) + (tier < 3 && takes(q, tier) && share > 0 ? spare * weight(q, tier) / share : 0.0);
      }
    }
    bool raised = false;
    for (const auto& [q, t] : fresh)
      if (!pinned.count(q) && t < least[q] - 1e-9) {
        pinned[q] = least[q];
        raised = true;
      }
    if (!raised) break;
  }
  for (const auto& [q, t] : fresh)
    if (!(t > 0) || !std::isfinite(t) || t < least[q] - 1e-6) return PhaseSplitStep::MinimumsDoNotFit;

  // Where each phase starts now: the origin stays, the barriers move.
  std::map<int, double> starts;
  double at = 0;
  for (size_t i = 0; i < segments.size(); ++i) {
    for (const Chain& c : segments[i].Chains) {
      double in = 0;
      for (size_t k = 0; k < c.Phases.size(); ++k) {
        in += c.Gap[k];
        starts[c.Phases[k]] = NormalizedPercent(origin + at + in);
        in += fresh[c.Phases[k]];
      }
    }
    at += lengths[i];
  }

  // A left-out leg's phase still runs with its time right beside its anchor.
  for (const auto& [p, at] : leftOut) {
    const int q = at.beside;
    const double want = at.alongside ? (at.before ? starts[q] + fresh[q] - fresh[p] : starts[q])
                                     : (at.before ? starts[q] - fresh[p] : starts[q] + fresh[q]);
    if (!starts.count(q)) return PhaseSplitStep::NotRead;
    if (std::fabs(fresh[p] - spans[p].time) > 1e-6 || optCircular(starts[p], NormalizedPercent(want)) > tol)
      return PhaseSplitStep::NotRead;
  }

  // Every node runs its phases at those times.
  std::vector<TIntersectTimingPlanRecord> held;
  for (const PhaseNode& n : nodes) held.push_back(*n.Plan);
  const auto restore = [&] {
    for (size_t i = 0; i < nodes.size(); ++i) *nodes[i].Plan = held[i];
  };
  // Each node's offset follows its phases to where the controller starts
  // them; where a node's offset is held (locked or free-running, or joined
  // by its rings to one that is, as the other nodes of its controller are,
  // whose offsets an export may write for it), the whole controller moves
  // instead so that it keeps it (two such nodes must agree).
  std::vector<double> moves(nodes.size(), 0.0);
  std::optional<double> heldMove;
  bool heldApart = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PhaseNode& n = nodes[i];
    TIntersectTimingPlanRecord& plan = *n.Plan;
    const TIntersectStaticRecord& st = *n.Static;
    RunPhasesAt(st, plan, fresh);
    const PhaseSpans now = GetPhaseSpans(n.Route->ArterialParameters, st, plan, net);
    if (now.empty()) continue;
    const auto first = now.begin();
    moves[i] = NormalizedPercent(starts[first->first] - first->second.start + 50.0) - 50.0;
    if (n.OffsetHeld) {
      if (!heldMove)
        heldMove = moves[i];
      else if (optCircular(*heldMove, moves[i]) > tol)
        heldApart = true;
    }
  }
  if (heldApart) {
    restore();
    return PhaseSplitStep::HeldOffsetsApart;
  }
  if (heldMove)
    for (auto& [q, at] : starts) at = NormalizedPercent(at - *heldMove);
  bool ok = true;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PhaseNode& n = nodes[i];
    TIntersectTimingPlanRecord& plan = *n.Plan;
    const ArterialRecord& art = n.Route->ArterialParameters;
    const TIntersectStaticRecord& st = *n.Static;
    if (GetPhaseSpans(art, st, plan, net).empty()) continue;
    const double move = moves[i] - (heldMove ? *heldMove : 0.0);
    if (std::fabs(move) > 1e-9 && !n.OffsetHeld)
      plan.IntersectionWide.Offset =
          NormalizedPercentField(float(NormalizedPercent(double(plan.IntersectionWide.Offset) + move)));
    double longest = 0, streets = 0;
    optRingUse(art, st, plan, longest, streets);
    ok = ok && longest <= 100.0 + tol;
    for (const auto& [q, span] : GetPhaseSpans(art, st, plan, net))
      ok = ok && fresh.count(q) && std::fabs(span.time - fresh[q]) <= tol && optCircular(span.start, starts[q]) <= tol;
    for (const auto& [q, runs] : optServedRuns(n, plan))
      for (const PhaseRun& r : runs) ok = ok && std::fabs(r.Time - fresh[q]) <= tol;
  }
  if (!ok) {
    restore();
    return PhaseSplitStep::NotRead;
  }
  return PhaseSplitStep::Applied;
}

namespace {

PhaseSplitStep optPhaseSplits(TDiagramRoute* route, IntersectionLink* X) {
  const std::vector<PhaseNode> nodes = optControllerNodes(route, X);
  const PhaseSplitStep step = SplitControllerByPhase(nodes, optNetworkCycle());
  if (step == PhaseSplitStep::Applied)
    for (const PhaseNode& n : nodes) SyncTightLinkedIntersects(n.Route, n.Node);
  return step;
}


void optNoteKept(const QString& line) {
  if (!line.isEmpty() && !g_keptSplitLines.contains(line)) g_keptSplitLines << line;
}

// The current-plan records of every instance a step at one controller may
// reach, put back exactly.
class TReachablePlanCopy {
 public:
  explicit TReachablePlanCopy(TDiagramRoute* route) {
    for (const auto& [n, r] : optReachableNodes(route))
      if (TIntersectTimingPlanRecord* plan = CurrentPlanOf(n)) saved_.push_back({plan, *plan});
  }
  void Restore() const {
    for (const auto& [plan, copy] : saved_) *plan = copy;
  }

 private:
  std::vector<std::pair<TIntersectTimingPlanRecord*, TIntersectTimingPlanRecord>> saved_;
};

// The current-plan records of every instance a step may reach as the step
// found them, to put one controller back whole: a controller the step names
// as keeping its splits keeps them at every node, though the step at an
// earlier node of it gave them new ones before a later node refused.
class TPlansAsFound {
 public:
  explicit TPlansAsFound(TDiagramRoute* route) {
    for (const auto& [n, r] : optReachableNodes(route))
      if (TIntersectTimingPlanRecord* plan = CurrentPlanOf(n)) found_.emplace(plan, *plan);
  }
  // Every instance of each node of X's controller (on every diagram) as
  // found; true where one of them had changed.
  bool PutBackController(TDiagramRoute* route, IntersectionLink* X) const {
    std::set<IntersectionLink*> nodes{X};
    for (const ControllerMember& m : ControllerMembersOf(route, X)) nodes.insert(m.Node);
    for (const PhaseNode& n : optControllerNodes(route, X)) nodes.insert(n.Node);
    for (const auto& [m, r] : optControllerMembers(X)) nodes.insert(m);
    const int limit = TotalIntersectionCount() + 1;
    std::set<IntersectionLink*> instances;
    for (IntersectionLink* n : nodes) {
      instances.insert(n);
      for (LinkTensionIndex kind : {LTEverything, LTTimings}) {
        IntersectionLink* p = n->NextLinkedIntPtr[kind];
        for (int steps = 0; p && p != n && steps < limit; ++steps, p = p->NextLinkedIntPtr[kind]) instances.insert(p);
      }
    }
    bool changed = false;
    for (IntersectionLink* n : instances) {
      TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
      const auto f = plan ? found_.find(plan) : found_.end();
      if (f == found_.end()) continue;
      // The timings alone (the bands a step resets follow the splits), with
      // the offset locks the run holds as they are now.
      TIntersectTimingPlanRecord was = f->second;
      was.IntersectionWide.TimingOptions = plan->IntersectionWide.TimingOptions;
      if (std::memcmp(&plan->IntersectionWide, &was.IntersectionWide, sizeof was.IntersectionWide) != 0 ||
          std::memcmp(&plan->ApproachData, &was.ApproachData, sizeof was.ApproachData) != 0) {
        changed = true;
        *plan = was;
      }
    }
    return changed;
  }

 private:
  std::map<const TIntersectTimingPlanRecord*, TIntersectTimingPlanRecord> found_;
};

// On a one-way diagram, a node of a controller of several that runs a
// phase only by movements of the direction the diagram forbids: the step
// reads that node's ring without it, so its later phases would move where
// the controller's other nodes may leave them no time. The node and the
// phase, else null.
std::pair<const IntersectionLink*, int> optForbiddenPhaseNode(const std::vector<PhaseNode>& nodes) {
  if (nodes.size() < 2) return {nullptr, 0};
  for (const PhaseNode& n : nodes) {
    if (!n.Plan || !n.Static || !n.Route || !n.Route->ArterialParameters.ArterialWide.isOneWay()) continue;
    std::set<int> served;
    for (const auto& [q, runs] : optServedRuns(n, *n.Plan)) served.insert(q);
    for (const auto& [q, runs] : PhaseRunsOf(*n.Static, *n.Plan)) {
      if (served.count(q)) continue;
      for (const PhaseRun& r : runs)
        if (r.Time > 0) return {n.Node, q};
    }
  }
  return {nullptr, 0};
}

// The split step at X (and the other nodes of its controller its splits
// reach); the line naming it when it keeps its splits, else empty.
// A result of the phase-by-phase step that breaks a rule of the controller
// (controller, as it was) is undone, and the movements are fitted instead.
QString optStepSplitsAt(TDiagramRoute* route, IntersectionLink* X, std::set<const IntersectionLink*>& done,
                        const std::vector<ControllerMember>& controller, const ControllerPlanSnapshot& was) {
  const int planIndex = Doc().currentTimingPlanIndex();
  const double targetVC = route->CurrentPlanRecord().OptimalCriticalVCRatio;
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(X);
  const TReachablePlanCopy held(route);
  if (const auto [node, phase] = optForbiddenPhaseNode(optControllerNodes(route, X)); node)
    return X->IntersectionParameters->NameOfIntAndID() +
           QStringLiteral(": phase %2 of %1 runs only movements of the direction the one-way artery forbids; its "
                          "splits are kept.")
               .arg(node->IntersectionParameters->NameOfIntAndID())
               .arg(phase);
  // Phase by phase over the controller's nodes where their times give
  // its rings and barriers; otherwise movement by movement, fitted.
  const PhaseSplitStep byPhase = optPhaseSplits(route, X);
  if (byPhase == PhaseSplitStep::Applied) {
    if (CheckController(controller, &was).KeepsRules()) {
      for (const PhaseNode& n : optControllerNodes(route, X)) done.insert(n.Node);
      return {};
    }
    held.Restore();
  } else if (byPhase == PhaseSplitStep::MinimumsDoNotFit)
    return X->IntersectionParameters->NameOfIntAndID() +
           QStringLiteral(": the minimum splits do not fit the cycle; its splits are kept.");
  else if (byPhase == PhaseSplitStep::HeldOffsetsApart)
    return X->IntersectionParameters->NameOfIntAndID() +
           QStringLiteral(": its locked or free-running offsets cannot all be kept; its splits are kept.");
  const TIntersectStaticRecord& st = X->IntersectionParameters->Static;
  MovementSplitTable splits;
  GetCycleLengthForCriticalVCRatio(route->ArterialParameters, st, *plan, optNetworkCycle(), targetVC, splits);
  bool fixedGetsSplit = false;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m)
      if (plan->ApproachData[d].MovementData[m].SplitFlexibility == SFFixedSeconds && splits[d][m] > 0)
        fixedGetsSplit = true;
  // The splits of each movement, fitted to the rings and barriers before
  // anything is written: a signal whose minimums do not fit keeps its own.
  // A node of a controller that runs others too keeps the controller's
  // barriers: its movements share anew the parts of its rings.
  // (Also where they share no phase number: the barriers are the
  // controller's all the same.)
  const bool severalNodes = ControllerMembersOf(route, X).size() > 1;
  bool sharesPhases = severalNodes;
  const std::set<int> runs = PhasesRunNow(*X);
  for (const auto& [m, r] : optControllerMembers(X))
    for (int p : PhasesRunNow(*m)) sharesPhases = sharesPhases || runs.count(p);
  MovementSplitTable fitted;
  const bool fits = !fixedGetsSplit && optFitSplitsToRings(route->ArterialParameters, st, *plan,
                                                           optLocalCycleOf(route, X), splits, fitted, sharesPhases);
  bool any = false;
  for (const auto& row : splits)
    for (float v : row) any = any || v > 0;
  TIntersectTimingPlanRecord trial = *plan;
  const bool applies = fits && optApplyFitted(route->ArterialParameters, st, trial, fitted);
  if (!fixedGetsSplit && any && !applies)
    return X->IntersectionParameters->NameOfIntAndID() +
           (fits ? QStringLiteral(": a phase would take different times at its movements; its "
                                  "splits are kept.")
                 : QStringLiteral(": the minimum splits do not fit the cycle; its splits are kept."));
  if (applies) {
    const TIntersectionTimings before = TimingsOf(*X);
    // At a controller of several nodes the rings start where they did, so
    // that the barriers stay where the other nodes reach them.
    if (severalNodes && !optOffsetHeld(X)) {
      const double net = optNetworkCycle();
      const double moved = GetExactOffsetInRing(route->ArterialParameters, st, trial, net) -
                           GetExactOffsetInRing(route->ArterialParameters, st, *plan, net);
      if (std::isfinite(moved) && std::fabs(moved) > 1e-9)
        trial.IntersectionWide.Offset =
            NormalizedPercentField(float(NormalizedPercent(double(trial.IntersectionWide.Offset) + moved)));
    }
    *plan = trial;
    SyncTightLinkedIntersects(route, X);
    // The other node of its controller runs the shared phases as it
    // does, and its own phases take up what its rings gain or lose.
    std::vector<std::pair<IntersectionLink*, TDiagramRoute*>> members = optControllerMembers(X);
    std::vector<TIntersectTimingPlanRecord> held;
    for (const auto& [m, r] : members) held.push_back(*CurrentPlanOf(m));
    SyncControllerMembers(route, X, before);
    const std::set<int> ours = PhasesRunNow(*X);
    IntersectionLink* refused = nullptr;
    for (size_t i = 0; i < members.size(); ++i) {
      const TIntersectTimingPlanRecord& now = *CurrentPlanOf(members[i].first);
      if (std::memcmp(&now, &held[i], sizeof now) == 0) continue;
      std::set<int> shared;
      for (int p : PhasesRunNow(*members[i].first))
        if (ours.count(p)) shared.insert(p);
      if (!optRefitMember(members[i].second, members[i].first, shared, held[i])) {
        refused = members[i].first;
        break;
      }
    }
    // A phase the controller's nodes ran with one time keeps one time
    // at all of them.
    if (!refused) {
      const TIntersectTimingPlanRecord& xBefore = before.TimingPlan[size_t(planIndex)];
      for (size_t i = 0; i < members.size() && !refused; ++i) {
        const TIntersectStaticRecord& ms = members[i].first->IntersectionParameters->Static;
        const TIntersectTimingPlanRecord& mPlan = *CurrentPlanOf(members[i].first);
        const std::map<int, double> xAloneWas = optAloneTimes(st, xBefore), xAloneNow = optAloneTimes(st, *plan),
                                    mAloneWas = optAloneTimes(ms, held[i]), mAloneNow = optAloneTimes(ms, mPlan);
        auto was = optPhaseTimes(st, xBefore, &mAloneWas), now = optPhaseTimes(st, *plan, &mAloneNow);
        for (const auto& [q, t] : optPhaseTimes(ms, held[i], &xAloneWas)) was[q].insert(was[q].end(), t.begin(), t.end());
        for (const auto& [q, t] : optPhaseTimes(ms, mPlan, &xAloneNow)) now[q].insert(now[q].end(), t.begin(), t.end());
        for (const auto& [q, times] : was) {
          const auto n = now.find(q);
          if (n != now.end() && n->second.size() == times.size() && optTimesAgree(times) &&
              !optTimesAgree(n->second))
            refused = members[i].first;
        }
      }
    }
    if (refused) {
      // The controller keeps its splits: the node and every member as they were.
      *plan = before.TimingPlan[size_t(planIndex)];
      SyncTightLinkedIntersects(route, X);
      for (size_t i = 0; i < members.size(); ++i) {
        *CurrentPlanOf(members[i].first) = held[i];
        SyncTightLinkedIntersects(members[i].second, members[i].first);
      }
      return X->IntersectionParameters->NameOfIntAndID() +
             QStringLiteral(": the minimum splits do not fit the cycle; its splits are kept.");
    }
  }
  return {};
}

// The controller as the other diagrams that hold its nodes read it: a plan
// sound as one artery reads it may break a rule as a crossing artery reads
// it (its one-way directions and street roles differ), and the export
// writes from both.
std::vector<std::vector<ControllerMember>> optOtherReadings(const std::vector<ControllerMember>& controller) {
  std::vector<std::vector<ControllerMember>> out;
  std::set<const IntersectionLink*> seen;
  for (const ControllerMember& m : controller) seen.insert(m.Node);
  const int limit = TotalIntersectionCount() + 1;
  for (const ControllerMember& m : controller) {
    IntersectionLink* n = m.Node->NextLinkedIntPtr[LTEverything];
    TDiagramRoute* r = m.Node->NextLinkedRoute[LTEverything];
    for (int steps = 0; n && n != m.Node && r && steps < limit; ++steps) {
      if (!seen.count(n) && CurrentPlanOf(n)) {
        std::vector<ControllerMember> reading = ControllerMembersOf(r, n);
        for (const ControllerMember& x : reading) seen.insert(x.Node);
        if (!reading.empty()) out.push_back(std::move(reading));
      }
      TDiagramRoute* next = n->NextLinkedRoute[LTEverything];
      n = n->NextLinkedIntPtr[LTEverything];
      r = next;
    }
  }
  return out;
}

ControllerPlanSnapshot optSnapshotOf(const std::vector<ControllerMember>& nodes) {
  ControllerPlanSnapshot out;
  for (const ControllerMember& m : nodes) out.emplace(m.Node, RecordsOfNode(m.Route, m.Node));
  return out;
}

QString optRuleTexts(const ControllerPlanVerdict& verdict) {
  QStringList texts;
  for (const PlanRuleBreak& b : verdict.Breaks) texts << b.Text;
  return texts.join(QStringLiteral("; "));
}

// Whether two nodes of the controller (as this or another diagram reads it)
// run one phase number at different times as found.
bool optPhaseApartAtNodes(const std::vector<ControllerMember>& controller,
                          const std::vector<std::vector<ControllerMember>>& others) {
  const auto apart = [](const std::vector<ControllerMember>& nodes) {
    if (nodes.size() < 2) return false;
    const ControllerPlanVerdict verdict = CheckController(nodes);
    return std::any_of(verdict.Breaks.begin(), verdict.Breaks.end(),
                       [](const PlanRuleBreak& b) { return b.PhaseApartAtNodes; });
  };
  return apart(controller) || std::any_of(others.begin(), others.end(), apart);
}

}  // namespace

void OptimizeScalableSplits(TDiagramRoute* route, IntersectionLink* first, IntersectionLink* last) {
  if (!route || !first || !last || !optSplitOption(route)) return;
  const int planIndex = Doc().currentTimingPlanIndex();
  const int limit = TotalIntersectionCount();
  int guard = 0;
  std::set<const IntersectionLink*> done;  // the nodes of controllers given their splits
  const TPlansAsFound found(route);
  std::vector<IntersectionLink*> section;
  for (IntersectionLink* X = first; X && guard < limit; X = X->NextIntersect[0], ++guard) {
    section.push_back(X);
    if (CurrentPlanOf(X) && !done.count(X) && X->IntersectionParameters->HasVolumes(planIndex)) {
      // Nothing the controller cannot run is applied: its new plan is
      // checked against every rule, and where it breaks one the controller
      // keeps its splits and is named.
      const std::vector<ControllerMember> controller = ControllerMembersOf(route, X);
      const std::vector<std::vector<ControllerMember>> others = optOtherReadings(controller);
      // Nodes that run one phase number at different times (a diagram may
      // show a node's phases where its controller does not run them) leave
      // that phase no one time that splits could share: no step is tried,
      // and the check after the run names the controller for its plan.
      if (optPhaseApartAtNodes(controller, others)) {
        for (const ControllerMember& m : controller) done.insert(m.Node);
        for (const PhaseNode& n : optControllerNodes(route, X)) done.insert(n.Node);
        if (X == last) break;
        continue;
      }
      const ControllerPlanSnapshot was = optSnapshotOf(controller);
      std::vector<ControllerPlanSnapshot> othersWere;
      for (const std::vector<ControllerMember>& o : others) othersWere.push_back(optSnapshotOf(o));
      const TReachablePlanCopy held(route);
      const QString kept = optStepSplitsAt(route, X, done, controller, was);
      // One step per controller: one kept is kept whole, and a later node
      // of one changed does not change it again unchecked.
      if (!kept.isEmpty()) {
        for (const ControllerMember& m : controller) done.insert(m.Node);
        for (const PhaseNode& n : optControllerNodes(route, X)) done.insert(n.Node);
        found.PutBackController(route, X);
      }
      if (!kept.isEmpty()) {
        optNoteKept(kept);
      } else {
        ControllerPlanVerdict verdict = CheckController(controller, &was);
        for (size_t i = 0; i < others.size() && verdict.KeepsRules(); ++i)
          verdict = CheckController(others[i], &othersWere[i]);
        if (!verdict.KeepsRules()) {
          held.Restore();
          found.PutBackController(route, X);
          for (const ControllerMember& m : controller) done.insert(m.Node);
          optNoteKept(verdict.Controller + QStringLiteral(": its splits are kept, since new ones give: ") +
                      optRuleTexts(verdict) + QLatin1Char('.'));
        }
      }
    }
    if (X == last) break;
  }
  optPutBackLocks();
  // A controller that breaks a rule whatever the step did is named too.
  std::set<const IntersectionLink*> checked;
  for (IntersectionLink* X : section) {
    if (checked.count(X)) continue;
    const std::vector<ControllerMember> controller = ControllerMembersOf(route, X);
    for (const ControllerMember& m : controller) checked.insert(m.Node);
    ControllerPlanVerdict verdict = CheckController(controller);
    if (verdict.KeepsRules())
      for (const std::vector<ControllerMember>& o : optOtherReadings(controller))
        if (verdict.KeepsRules()) verdict = CheckController(o);
    if (verdict.KeepsRules() || verdict.Nodes.empty()) continue;
    if (found.PutBackController(route, X)) {
      // Changed by the step yet breaking a rule: kept as found, and named
      // for what the new splits gave where the plan it keeps breaks none.
      ControllerPlanVerdict kept = CheckController(controller);
      if (kept.KeepsRules())
        for (const std::vector<ControllerMember>& o : optOtherReadings(controller))
          if (kept.KeepsRules()) kept = CheckController(o);
      if (kept.KeepsRules()) {
        optNoteKept(verdict.Controller + QStringLiteral(": its splits are kept, since new ones give: ") +
                    optRuleTexts(verdict) + QLatin1Char('.'));
        continue;
      }
      verdict = kept;
    }
    // Named already for what new splits would give: what the plan it keeps
    // gives is told too, as an export of it tells it.
    const QString head = verdict.Controller + QLatin1Char(':');
    const auto named = std::find_if(g_keptSplitLines.begin(), g_keptSplitLines.end(),
                                    [&head](const QString& line) { return line.startsWith(head); });
    if (named != g_keptSplitLines.end())
      *named += QStringLiteral(" The plan it keeps gives: ") + optRuleTexts(verdict) + QLatin1Char('.');
    else
      optNoteKept(verdict.Controller + QStringLiteral(": its splits are kept, though its plan gives: ") +
                  optRuleTexts(verdict) + QLatin1Char('.'));
  }
}

// ---------------------------------------------------------------------------
// Cycle changes

void SetCycleLength(double cycleLength) {
  if (!(cycleLength > 0) || !std::isfinite(cycleLength)) return;
  TNetworkTimingPlanRecord& plan = Doc().currentTimingPlan();
  const double old = plan.CycleLength;
  plan.CycleLength = float(cycleLength);
  if (old > 0 && std::isfinite(old))
    ScaleNonFixedSplits(0, Diagrams().Count() - 1, Doc().currentTimingPlanIndex(), old / plan.CycleLength);
  DiagramList& list = Diagrams();
  for (int i = 0; i < list.Count(); ++i)
    for (IntersectionLink* n : optNodesOf(list.At(i))) optResetBandWidths(list.At(i), n);
}

void ApplyNewCycleLengthImplications() {
  const int planIndex = Doc().currentTimingPlanIndex();
  const double cycle = optNetworkCycle();
  DiagramList& list = Diagrams();
  for (int i = 0; i < list.Count(); ++i) {
    TDiagramRoute* route = list.At(i);
    TDiagramTimingPlanRecord& rec = route->CurrentPlanRecord();
    if (rec.AutoVScale == AVLocked) continue;
    if (const std::optional<float> v = DiagramScales().ResetVScale(*route, planIndex, cycle)) rec.VScale = *v;
    route->DgmState |= kDgmStateLayoutChanged;
    route->RedrawDiagram();
  }
  DiagramScales().SynchronizeTheScales();
  CheckAllClearanceTimes();
}

// ---------------------------------------------------------------------------
// The driver

namespace {

void optOptimizeOneWay(TDiagramRoute* route, DirectionIndex d) {
  const ArterialRecord& art = route->ArterialParameters;
  const double net = optNetworkCycle();
  const std::vector<IntersectionLink*> nodes = optNodesOf(route);
  OptimizeScalableSplits(route, nodes.front(), nodes.back());
  optBeginRunPart(int(nodes.size()));
  const int limit = TotalIntersectionCount();
  int guard = 0;
  // Each signal follows the nearest coordinated one upstream (free-running
  // signals between them only add their links' travel times).
  IntersectionLink* anchor = nullptr;
  double travel[kSpeedCategoryCount] = {};
  for (IntersectionLink* U = route->FirstIntersect[d]; U && U->NextIntersect[d] && guard < limit;
       U = U->NextIntersect[d], ++guard) {
    if (!optFreeRunning(U)) {
      anchor = U;
      for (double& t : travel) t = 0;
    }
    for (int c = 0; c < kSpeedCategoryCount; ++c)
      travel[c] += DownstreamLinkTravelTimeSeconds(route, U, d, TSpeedCategoryIndex(c));
    IntersectionLink* X = U->NextIntersect[d];
    if (anchor && !optOffsetHeld(X)) {
      const TIntersectTimingPlanRecord* pu = CurrentPlanOf(anchor);
      const TIntersectTimingPlanRecord* px = CurrentPlanOf(X);
      if (pu && px) {
        const double delta = BeginThroughBandOffsetSec(art, anchor->IntersectionParameters->Static, *pu, net, d) -
                             BeginThroughBandOffsetSec(art, X->IntersectionParameters->Static, *px, net, d);
        std::vector<TOffsetCandidate>& list = OffsetCandidates();
        list.clear();
        for (int c = 0; c < kSpeedCategoryCount; ++c) {
          if (c == scPostedSpeedLimit) continue;
          const double w = optWeightOf(route, c, d);
          if (w > 0) list.push_back(TOffsetCandidate::Create(w, travel[c] + delta));
        }
        optShiftLinked(route, X, GetWeightedAverageDeltaOffset(optLocalCycleOf(route, X)));
        optResetBandOffsets(route, X);
      }
    }
    optStepDone();
  }
}

QStringList optYellowTrapLines(TDiagramRoute* route) {
  QStringList lines;
  if (!Preferences().DesktopParams.ShowWarning(SWYellowTrap)) return lines;
  const ArterialRecord& art = route->ArterialParameters;
  for (IntersectionLink* n : optNodesOf(route)) {
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(n);
    if (!plan) continue;
    const TIntersectStaticRecord& st = n->IntersectionParameters->Static;
    for (DirectionIndex d : {DIRight, DILeft}) {
      if (!IsYellowTrapHazard(st, *plan, d)) continue;
      // The protected turn that lags: the second left turn of a lead-plus-lag pair.
      const MovementIndex lagging =
          plan->ApproachData[d].ApproachWide.LeftPhaseSeq == LeadPlusLag ? LagLeftTurn : LeftTurn;
      lines << n->IntersectionParameters->NameOfIntAndID() + QStringLiteral(":\r\n") +
                   Format(QStringLiteral("The permitted %s is followed by a lagging, protected %s.\r\nThis can create "
                                         "a \"yellow trap\" and is often prohibited due to safety concerns.\r\n"),
                          {FullMovementName(art, st, OppositeDirection[d], LeftTurn, false),
                           FullMovementName(art, st, d, lagging, true)});
    }
  }
  if (!lines.isEmpty())
    lines << QStringLiteral(
        "You may want to lock the protected turning phase sequences to lead the oncoming permitted turning movements "
        "so the optimization cannot change them to lag.");
  return lines;
}

void optShowYellowTrapNotes(TDiagramRoute* route, bool yellowTraps) {
  // The signals whose splits the split step kept come first.
  QStringList lines = g_keptSplitLines;
  g_keptSplitLines.clear();
  if (yellowTraps) lines += optYellowTrapLines(route);
  if (lines.isEmpty()) return;
  if (OptimizerServices().ShowYellowTrapNotes(lines)) return;
  SetGlobalErrorMsg(lines.join(QLatin1Char('\n')), QString::fromLatin1(kYellowTrapNotesLocation), kYellowTrapNotesCode,
                    kYellowTrapNotesHelpContext, mtWarning);
}

// Cycle search over the network plan's range; returns the chosen cycle, or
// nothing when the table was closed without a choice or there is no range.
std::optional<double> optSearchCycleLength(TOptimizerRun& run, TBandSettings& bands, const TTimingSnapshot& start,
                                           int trials, double minCycle, double increment) {
  TDiagramRoute* route = run.Route;
  TCycleLengthTable table;
  table.LastIndex = trials - 1;
  table.Scores.resize(size_t(trials));
  {
    // A refused rescale ("Cannot hold splits fixed") concerns one trial
    // only: every trial starts again from the starting records.
    TQuietMessages quiet;
    for (int k = 0; k < trials; ++k) {
      bands.Forget();
      start.RestoreAll();
      bands.Set();
      SetCycleLength(minCycle + k * increment);
      OptimizeTwoWayBands(route);
      GetBandWidthQuality(route, nullptr, nullptr, table.Scores[size_t(k)]);
      optEndRunPart();
    }
  }
  // The table is shown over the starting document.
  bands.Forget();
  start.RestoreAll();
  GetStableOffsetIntersect(route);
  const ArtOrientationIndex right = route->ArterialParameters.ArterialWide.OrientationOfRight < kArtOrientationCount
                                        ? route->ArterialParameters.ArterialWide.OrientationOfRight
                                        : OrRight;
  table.RightLabel = QString::fromLatin1(ArtOrientationNames[right]);
  table.LeftLabel = QString::fromLatin1(ArtOrientationNames[OppositeOrientation[right]]);
  for (int c = 0; c < kSpeedCategoryCount; ++c)
    if (optWeightOf(route, c, 0) + optWeightOf(route, c, 1) > 0) table.Categories |= uint8_t(1u << c);
  // Four quality units per link and direction are the best possible; a single
  // intersection has no link and counts as one.
  const int links = std::max(1, int(optNodesOf(route).size()) - 1);
  table.PercentPerQualityUnit = 100.0 / (4.0 * links);
  table.Increment = increment;
  table.MinCycleLength = minCycle;
  const int k = OptimizerServices().ChooseCycleLength(table);
  if (k < 0 || k >= trials) return std::nullopt;
  return minCycle + k * increment;
}

void optRebaseToStable(TDiagramRoute* route, IntersectionLink* stable, float rememberedOffset) {
  const bool prefixed = route->ArterialParameters.ArterialWide.OptimizationRange == OROptimizeInPrefixedSections;
  const TIntersectTimingPlanRecord* sp = CurrentPlanOf(stable);
  if (!sp) return;
  const double C = optLocalCycleOf(route, stable);
  const double delta = (double(rememberedOffset) - sp->IntersectionWide.Offset) * C / 100.0;
  for (IntersectionLink* X : optNodesOf(route)) {
    if (X == stable || optOffsetHeld(X) || (prefixed && optMarkedSectionEnd(X))) continue;
    optShiftLinked(route, X, delta);
    optResetBandOffsets(route, X);
  }
  if (optSplitOption(route))
    for (IntersectionLink* X : optNodesOf(route))
      if (!(prefixed && optMarkedSectionEnd(X))) optResetBandWidths(route, X);
  optLogLinkedOffsets(QStringLiteral("Finished moving all offsets to stabilize"));
  if (!optOffsetHeld(stable)) {
    TIntersectTimingPlanRecord* plan = CurrentPlanOf(stable);
    const double back = (double(rememberedOffset) - plan->IntersectionWide.Offset) * C / 100.0;
    plan->IntersectionWide.Offset = rememberedOffset;
    if (back != 0 && std::isfinite(back)) IncLinkedOffsets(stable, route, false, back);
    optResetBandOffsets(route, stable);
    optLogLinkedOffsets(QStringLiteral("Finished moving stable intersection offset"));
  }
}

// The cycle search of a two-way run: over the network plan's range, in the
// step the dialog offers (each trial costs a whole optimization).
struct TCycleSearch {
  bool On = false;
  int Trials = 0;
  double MinCycle = 0, Increment = 0;
};

TCycleSearch optCycleSearch(const TDiagramRoute* route) {
  TCycleSearch search;
  if (route->ArterialParameters.ArterialWide.isOneWay()) return search;
  const TNetworkTimingPlanRecord& net = Doc().currentTimingPlan();
  search.Increment = std::max<double>(OptimizationCycleIncrement(), kMinOptimizeCycleIncrement);
  search.MinCycle = std::clamp<double>(net.MinCycleLength, 0, kMaxOptimizeCycleSeconds);
  const double maxCycle = std::clamp<double>(net.MaxCycleLength, 0, kMaxOptimizeCycleSeconds);
  const double span = std::round((maxCycle - search.MinCycle) / search.Increment);
  search.On = net.OptimizeCycleLength && search.MinCycle > 0 && std::isfinite(span) && span >= 0 &&
              span < double(std::numeric_limits<int>::max() - 1);
  search.Trials = search.On ? int(span) + 1 : 0;
  return search;
}

// The split step alone over the sections a run gives it, at the offsets
// the document has.
void optStepSplitsAtStart(TDiagramRoute* route) {
  if (route->ArterialParameters.ArterialWide.isOneWay()) {
    const std::vector<IntersectionLink*> nodes = optNodesOf(route);
    if (!nodes.empty()) OptimizeScalableSplits(route, nodes.front(), nodes.back());
    return;
  }
  for (const auto& [lo, hi] : OptimizationSections(route))
    OptimizeScalableSplits(route, optNodeAtPosition(route, lo), optNodeAtPosition(route, hi));
}

}  // namespace

TOptimizationOutcome DoOptimization(int diagramIndex) {
  TDiagramRoute* route = Diagrams().At(diagramIndex);
  if (!route || !route->FirstIntersect[0]) return TOptimizationOutcome::NothingToDo;
  OffsetCandidates().clear();
  MakeIntersectionLinks();
  // An optimization moves offsets and splits, never an intersection: ring
  // walks and snapshots bound by the count need it once.
  const IntersectionCountPass countOnce;
  const TCycleSearch search = optCycleSearch(route);
  TTimingSnapshot start;
  start.Take(route, search.On);
  TOptimizerRun run;
  run.Route = route;
  TRunScope scope(run);
  TWaitCursor cursor;
  TNoRedrawPerShift noRedraw;
  optLogLinkedOffsets(QStringLiteral("\r\nBeginning optimization ") + optNowText());
  g_keptSplitLines.clear();
  optReadHeld(run);
  try {
    IntersectionLink* stable = GetStableOffsetIntersect(route);
    const float rememberedOffset = CurrentPlanOf(stable) ? CurrentPlanOf(stable)->IntersectionWide.Offset : 0.0f;
    const double startScore = optScoreUnderOptimizerBands(route);
    const float startCycle = Doc().currentTimingPlan().CycleLength;
    const TArterialWideRecord& wide = route->ArterialParameters.ArterialWide;
    if (wide.isOneWay()) {
      run.Runs = 1;
      optOptimizeOneWay(route, OppositeDirection[wide.OneWayForbiddenDirection]);
      optEndRunPart();
    } else {
      TBandSettings bands(run);
      bands.Set();
      run.Runs = search.On ? search.Trials + 1 : 1;
      std::optional<double> chosen;
      if (search.On) {
        chosen = optSearchCycleLength(run, bands, start, search.Trials, search.MinCycle, search.Increment);
        bands.Set();
        if (chosen) SetCycleLength(*chosen);
      }
      // Only the run at the chosen cycle names the signals whose splits it kept.
      g_keptSplitLines.clear();
      OptimizeTwoWayBands(route);
      optEndRunPart();
      if (chosen) ApplyNewCycleLengthImplications();
      bands.Restore();
    }
    optLogLinkedOffsets(QStringLiteral("Finished Optimization ") + optNowText());
    optRebaseToStable(route, stable, rememberedOffset);
    // Never worse than the start: at the starting cycle the result is
    // compared under the same band settings. The splits asked for are no
    // part of that bargain: the start's offsets come back with them, unless
    // the run's offsets score better with them.
    if (Doc().currentTimingPlan().CycleLength == startCycle) {
      const double score = optScoreUnderOptimizerBands(route);
      if (score < startScore && optSplitOption(route)) {
        TTimingSnapshot result;
        result.Take(route, search.On);
        const QStringList resultLines = g_keptSplitLines;
        start.RestoreIntersections();
        g_keptSplitLines.clear();
        optStepSplitsAtStart(route);
        optPutBackLocks();
        if (optScoreUnderOptimizerBands(route) < score) {
          result.RestoreIntersections();
          g_keptSplitLines = resultLines;
        }
      } else if (score < startScore) {
        start.RestoreIntersections();
      }
    }
    optPutBackLocks();
    optShowYellowTrapNotes(route, !wide.isOneWay());
  } catch (const TOptimizationCancelled&) {
    g_keptSplitLines.clear();
    start.RestoreAll();
    optRedrawAllDiagrams();
    return TOptimizationOutcome::Cancelled;
  } catch (...) {
    start.RestoreAll();
    optRedrawAllDiagrams();
    throw;
  }
  Doc().DocumentSaved = false;
  optRedrawAllDiagrams();
  return TOptimizationOutcome::Done;
}

TOptimizationOutcome FineTuneOffsets(TDiagramRoute* route) {
  if (!route || !route->FirstIntersect[0] || Diagrams().IndexOf(route) < 0) return TOptimizationOutcome::NothingToDo;
  MakeIntersectionLinks();
  const IntersectionCountPass countOnce;
  TTimingSnapshot start;
  start.Take(route, false);
  TOptimizerRun run;
  run.Route = route;
  TRunScope scope(run);
  TWaitCursor cursor;
  TNoRedrawPerShift noRedraw;
  optReadHeld(run);
  try {
    IntersectionLink* stable = GetStableOffsetIntersect(route);
    TBandSettings bands(run);
    bands.Set();
    TBandQuality q;
    double best = GetBandWidthQuality(route, nullptr, nullptr, q);
    // Every instance a shift may reach, to put back exactly when a step does
    // not pay (shifting back and forth in floats would leave traces).
    std::vector<std::pair<TIntersectTimingPlanRecord*, TIntersectTimingPlanRecord>> all;
    for (const auto& [n, r] : optReachableNodes(route))
      if (TIntersectTimingPlanRecord* p = CurrentPlanOf(n)) all.push_back({p, *p});
    auto keep = [&] {
      for (auto& [p, copy] : all) copy = *p;
    };
    auto undo = [&] {
      for (auto& [p, copy] : all) *p = copy;
    };
    const std::vector<IntersectionLink*> nodes = optNodesOf(route);
    int passesWithoutGain = 2;  // counts down over the whole run
    run.Runs = 1;
    for (;;) {
      bool raised = false;
      optBeginRunPart(2 * int(nodes.size()));
      for (int d = 0; d < kArterialDirectionCount; ++d) {
        for (IntersectionLink* X = route->FirstIntersect[d]; X; X = X->NextIntersect[d]) {
          if (X != stable && !optOffsetHeld(X)) {
            keep();
            for (double step : {kFineTuneStepSec, -kFineTuneStepSec}) {
              optShiftLinked(route, X, step);
              const double score = GetBandWidthQuality(route, nullptr, nullptr, q);
              if (score > best) {
                best = score;
                raised = true;
                break;
              }
              undo();
            }
          }
          optStepDone();
        }
      }
      if (!raised && --passesWithoutGain <= 0) break;
    }
    bands.Restore();
    for (IntersectionLink* n : nodes) optResetBandOffsets(route, n);
  } catch (const TOptimizationCancelled&) {
    start.RestoreAll();
    optRedrawAllDiagrams();
    return TOptimizationOutcome::Cancelled;
  } catch (...) {
    start.RestoreAll();
    optRedrawAllDiagrams();
    throw;
  }
  Doc().DocumentSaved = false;
  optRedrawAllDiagrams();
  return TOptimizationOutcome::Done;
}
