/*
 * Moves signal offsets by a number of seconds and logs how linked offsets and offset references
 * change. Shifts end in IncOffset, which turns the seconds into percent of the node's own local
 * cycle, so nodes on different cycles move by the same time. IncAllOffsetsBy applies it across the
 * diagrams, while IncLinkedOffsets follows the rings from one node and uses LinkFlags and LinkSet
 * on the nodes as visited marks. The Get routines take snapshots and queue captions in static
 * lists; the Compare routines match two snapshots by position and write the waiting captions ahead
 * of the first difference.
 */
#include "model/OffsetShifts.h"

#include <cmath>
#include <optional>
#include <unordered_set>
#include <vector>

#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/ModelUndoRecorder.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "platform/Delphi.h"
#include "platform/MessageSink.h"

bool FullRedrawOnOffsetShift = true;

namespace {

// The shift, the reachability search and the logged pairs share this list, so they agree on which
// rings carry an offset. Its order is the order in which rings are entered.
constexpr LinkTensionIndex kOffsetTensions[] = {LTEverything, LTTimings, LTOffsetOnly};

// Captions added by GetOffsetDiffs wait here until CompareOffsetDiffs logs them or a later
// snapshot clears them.
QStringList& linkedOffsetsCaptions() {
  static QStringList list;
  return list;
}
QStringList& offsetRefsCaptions() {
  static QStringList list;
  return list;
}

// The cycle comes from the document's current timing plan, so plan must be the node's current
// plan; another plan's record would be measured against the wrong cycle.
double localCycleOf(const TDiagramRoute* route, const IntersectionLink* node, const TIntersectTimingPlanRecord& plan) {
  return GetLocalCycleLength(route->ArterialParameters, node->IntersectionParameters->Static, plan,
                             Doc().currentTimingPlan().CycleLength);
}

// A node without a current plan counts as unlocked.
bool offsetLocked(IntersectionLink* node) {
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  return plan && (plan->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked);
}

bool takesPart(IntersectionLink* node, bool all) {
  if (all) return true;
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  return plan && !(plan->IntersectionWide.ExclusionFlags & (1u << ShiftOffsetExcluded));
}

// Diagrams go in list order and nodes along direction 0. Two snapshots of an unchanged network
// therefore list their nodes alike, which the Compare routines rely on.
template <class F>
void forEachShiftedIntersection(F f) {
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) f(list.At(d), n);
}

// Walks the ring of kind from node's successor back to node (or to a
// missing link), with each member's diagram; at most `bound` steps, so a
// damaged ring that never returns still ends.
template <class F>
void forEachRingMember(IntersectionLink* node, LinkTensionIndex kind, int bound, F f) {
  IntersectionLink* m = node->NextLinkedIntPtr[kind];
  // NextLinkedRoute is the diagram of the next member, not of the node that holds it, so link and
  // route are always advanced together.
  TDiagramRoute* mr = node->NextLinkedRoute[kind];
  for (int guard = 0; m && m != node && guard < bound; ++guard) {
    // Both successors are read before f runs, so f may alter the current member's links without
    // breaking the walk.
    IntersectionLink* next = m->NextLinkedIntPtr[kind];
    TDiagramRoute* nextRoute = m->NextLinkedRoute[kind];
    f(mr, m);
    m = next;
    mr = nextRoute;
  }
}

// Bit t of LinkSet says that a node was queued through ring kind t, LinkFlags that its offset has
// been dealt with. A node may be queued once per kind, so that its other rings are searched, yet
// it is shifted only once. The caller must clear both marks first.
void incAllTensionLinkedOffsets(IntersectionLink* node, TDiagramRoute* route, double seconds, int bound) {
  // An explicit work list: one linked instance per level would otherwise
  // nest as deep as the network has instances.
  std::vector<std::pair<IntersectionLink*, TDiagramRoute*>> work{{node, route}};
  while (!work.empty()) {
    auto [n, r] = work.back();
    work.pop_back();
    // A nonzero flag skips the shift but not the search below, so a start node that stays put
    // still passes the shift on.
    if (n->LinkFlags == 0) {
      // Forced past the lock, because a locked member left behind would change its gap to the rest
      // of the ring.
      IncOffset(r, n, true, seconds);
      if (r) {
        if (FullRedrawOnOffsetShift)
          r->RedrawDiagram();
        else
          r->RedrawIntersection(n);
      }
      // Set even when IncOffset returned early for want of a route or plan, so the node is not
      // tried again.
      ++n->LinkFlags;
    }
    // Pushed in reverse so that the rings are entered in their order.
    std::vector<std::pair<IntersectionLink*, TDiagramRoute*>> next;
    for (LinkTensionIndex t : kOffsetTensions) {
      const uint8_t bit = uint8_t(1u << t);
      forEachRingMember(n, t, bound, [&](TDiagramRoute* mr, IntersectionLink* m) {
        if (m->LinkSet & bit) return;
        // Marked when queued, not when taken off the list, so two paths through the same kind
        // cannot queue it twice.
        m->LinkSet |= bit;
        next.emplace_back(m, mr);
      });
    }
    work.insert(work.end(), next.rbegin(), next.rend());
  }
}

// Turns the three display settings off for a propagation and puts them back
// however the propagation ends.
class DisplaySettingsOff {
 public:
  DisplaySettingsOff() : layout_(Preferences().LayoutParams), saved_(layout_) {
    layout_.setFlag(LayoutParamRecord::ShowSplits, false);
    layout_.setFlag(LayoutParamRecord::ShowVolumes, false);
    layout_.OffsetDisplay = 0;
  }
  // Puts back the three settings one by one instead of the whole record, so other layout changes
  // made meanwhile survive.
  ~DisplaySettingsOff() {
    layout_.setFlag(LayoutParamRecord::ShowSplits, saved_.flag(LayoutParamRecord::ShowSplits));
    layout_.setFlag(LayoutParamRecord::ShowVolumes, saved_.flag(LayoutParamRecord::ShowVolumes));
    layout_.OffsetDisplay = saved_.OffsetDisplay;
  }
  DisplaySettingsOff(const DisplaySettingsOff&) = delete;
  DisplaySettingsOff& operator=(const DisplaySettingsOff&) = delete;

 private:
  // Must stay declared before saved_, which is initialised through it; members are initialised in
  // order of declaration.
  LayoutParamRecord& layout_;
  const LayoutParamRecord saved_;
};

void logLine(const QString& line) { DataModuleServices().LogDebugStreamMsg(line); }

void logPendingCaptions(QStringList& captions) {
  for (const QString& c : captions) logLine(c);
  captions.clear();
}

QString unitName(uint8_t unit) { return unit == seconds ? QStringLiteral("sec") : QStringLiteral("%"); }

}  // namespace

// ---------------------------------------------------------------------------

void IncOffset(TDiagramRoute* route, IntersectionLink* node, bool Force, double Seconds) {
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!route || !plan) return;
  if (!Force && (plan->IntersectionWide.TimingOptions & kTimingOptionOffsetLocked)) return;
  const double local = localCycleOf(route, node, *plan);  // at least 1 s
  // The same time is a different percentage at each node: 6 s is 5 percent of a 120 s cycle but 10
  // percent of a 60 s one. Negative seconds move the offset back.
  const float d = float(Seconds * 100.0 / local);
  plan->IntersectionWide.Offset += d;
  // Folded after the addition: 97 plus 5 is stored as 2.
  plan->IntersectionWide.Offset = NormalizedPercentField(plan->IntersectionWide.Offset);
  for (auto& category : plan->BandParameter)
    for (auto& direction : category)
      for (BandSourceRecord& band : direction) {
        // Force overrides the intersection's lock only; a locked band offset keeps its percentage
        // even in a forced shift.
        if (band.LockedOffset) continue;
        band.BandOffset += d;
        band.BandOffset = NormalizedPercentField(band.BandOffset);
      }
}

// The question comes before anything is recorded or changed, so a refusal leaves neither a shifted
// offset nor an undo entry. Without diagrams the result is false as well.
bool IncAllOffsetsBy(bool AllIntersections, bool OverrideLocks, double Seconds) {
  if (Diagrams().IsEmpty()) return false;
  if (OverrideLocks) {
    bool lockOverridden = false;
    forEachShiftedIntersection([&](TDiagramRoute*, IntersectionLink* n) {
      // A locked node counts only if it would really be moved, so locks on excluded intersections
      // raise no question.
      lockOverridden = lockOverridden || (offsetLocked(n) && takesPart(n, AllIntersections));
    });
    if (lockOverridden) {
      MessageRequest request;
      request.text = QString::fromLatin1(kOverrideOffsetLocksQuestion);
      request.type = mtConfirmation;
      request.buttons = mbYesNo | btn(mbHelp);
      request.helpContext = kOverrideOffsetLocksHelpContext;
      request.defaultButton = mbNo;
      if (messageSink().ask(request) != mrYes) return false;
    }
  }
  // Has to precede the first change, while the offsets still hold their old values.
  ModelUndoRecorder().BeforeEdit(ModelEdit::OffsetShift{Seconds, OverrideLocks, AllIntersections});
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    // Locks are filtered here, which is why IncOffset can be called with Force set.
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if ((OverrideLocks || !offsetLocked(n)) && takesPart(n, AllIntersections)) IncOffset(route, n, true, Seconds);
    route->DgmState |= kDgmStateLayoutChanged;
    route->RedrawDiagram();
  }
  Doc().DocumentSaved = false;
  return true;
}

// The order matters: find the reachable nodes, clear their marks, mark the start, then walk. Marks
// left from an earlier shift would make the walk pass nodes over.
void IncLinkedOffsets(IntersectionLink* node, TDiagramRoute* route, bool ShiftStart, double Seconds) {
  if (!node) return;
  // The shift reaches only what the rings join to node: only those flags are
  // read, so only those are cleared, and their number bounds every ring walk.
  const std::vector<IntersectionLink*> reached = OffsetLinkedInstances(node);
  for (IntersectionLink* n : reached) {
    n->LinkFlags = 0;
    n->LinkSet = 0;
  }
  const int count = int(reached.size());
  // Marking the start as already shifted holds it still while its rings are followed.
  if (!ShiftStart) node->LinkFlags = 1;
  // Lives until the function returns, so the settings come back after the last redraw. With the
  // flag off it stays empty and the settings are untouched.
  std::optional<DisplaySettingsOff> displayOff;
  if (FullRedrawOnOffsetShift) displayOff.emplace();
  // The start is already on the work list; with its bits set, a path leading back to it through
  // other members cannot queue it again.
  for (LinkTensionIndex t : kOffsetTensions) node->LinkSet |= uint8_t(1u << t);
  incAllTensionLinkedOffsets(node, route, Seconds, count + 1);
}

// A breadth-first search in which the growing result is its own queue. One link per kind is
// enough, since each successor is searched in turn, and seen makes damaged or crossing rings end.
std::vector<IntersectionLink*> OffsetLinkedInstances(IntersectionLink* node) {
  if (!node) return {};
  MakeIntersectionLinks();
  std::vector<IntersectionLink*> reached{node};
  std::unordered_set<IntersectionLink*> seen{node};
  // Indexed, because push_back may move the storage and invalidate iterators.
  for (size_t k = 0; k < reached.size(); ++k)
    for (LinkTensionIndex t : kOffsetTensions)
      if (IntersectionLink* next = reached[k]->NextLinkedIntPtr[t]; next && seen.insert(next).second)
        reached.push_back(next);
  return reached;
}

// ---------------------------------------------------------------------------

const QStringList& PendingLinkedOffsetsCaptions() { return linkedOffsetsCaptions(); }
const QStringList& PendingOffsetRefsCaptions() { return offsetRefsCaptions(); }

// The walk starts from every member, so a ring of three gives six records, and a pair joined by
// two kinds appears under both. An early false leaves Diffs and the waiting captions as they were.
bool GetOffsetDiffs(TLinkedOffsetsArray& Diffs, const QString& Caption, bool ClearCaptions) {
  if (Diagrams().IsEmpty() || !DataModuleServices().LoggingLinkedOffsets()) return false;
  Diffs.clear();
  MakeIntersectionLinks();
  const int bound = TotalIntersectionCount() + 1;
  forEachShiftedIntersection([&](TDiagramRoute* route, IntersectionLink* n) {
    const TIntersectTimingPlanRecord* p1 = CurrentPlanOf(n);
    if (!p1) return;
    for (LinkTensionIndex t : kOffsetTensions)
      forEachRingMember(n, t, bound, [&](TDiagramRoute* mr, IntersectionLink* m) {
        const TIntersectTimingPlanRecord* p2 = CurrentPlanOf(m);
        if (!p2 || !mr) return;
        TLinkedOffsetsRecord r;
        r.Int1 = n;
        r.Int2 = m;
        r.Cycle1 = float(localCycleOf(route, n, *p1));
        r.Cycle2 = float(localCycleOf(mr, m, *p2));
        r.Offset1Sec = float(double(p1->IntersectionWide.Offset) * r.Cycle1 / 100.0);
        r.Offset2Sec = float(double(p2->IntersectionWide.Offset) * r.Cycle2 / 100.0);
        // Not folded: going from 98 to 2 percent gives -96. CompareOffsetDiffs allows for this
        // with its upper limit.
        r.OffsetDiff = p2->IntersectionWide.Offset - p1->IntersectionWide.Offset;
        Diffs.push_back(r);
      });
  });
  if (ClearCaptions) linkedOffsetsCaptions().clear();
  if (!Diffs.empty()) linkedOffsetsCaptions().append(Caption);
  return !Diffs.empty();
}

// Records are paired by index alone, so the links must not change between the snapshots; the
// surplus of a longer one is ignored.
void CompareOffsetDiffs(const TLinkedOffsetsArray& Before, const TLinkedOffsetsArray& After) {
  if (Diagrams().IsEmpty() || !DataModuleServices().LoggingLinkedOffsets()) return;
  bool first = true;
  const size_t n = std::min(Before.size(), After.size());
  for (size_t i = 0; i < n; ++i) {
    const TLinkedOffsetsRecord& b = Before[i];
    const TLinkedOffsetsRecord& a = After[i];
    const double change = std::abs(double(a.OffsetDiff) - double(b.OffsetDiff));
    // An offset that folds past 100 makes the gap jump by about 100 with no real creep: gaps of 1
    // and -99 differ by 100 and are skipped. The negated form skips a NaN as well.
    if (!(change > 0.02 && change < 99.9)) continue;
    if (first) {
      first = false;
      const UnitsOfMeasureRecord& units = Preferences().UnitsOfMeasure;
      logLine(Format(QStringLiteral("%s Unit: %s to %d decimal digit precision"),
                     {QStringLiteral("Offset"), unitName(units.OffsetUnit), int(units.OffsetDecimalPlaces)}));
      logLine(Format(QStringLiteral("%s Unit: %s to %d decimal digit precision"),
                     {QStringLiteral("Split"), unitName(units.SplitUnit), int(units.SplitDecimalPlaces)}));
      logPendingCaptions(linkedOffsetsCaptions());
    }
    logLine(Format(QStringLiteral("Linked offsets crept: %s & %s gap from %f to %f"),
                   {a.Int1->IntersectionParameters->NameOfIntAndID(), a.Int2->IntersectionParameters->NameOfIntAndID(),
                    double(b.OffsetDiff), double(a.OffsetDiff)}));
    for (const TLinkedOffsetsRecord* r : {&b, &a})
      logLine(Format(QStringLiteral("Offsets: %f & %fs, Cycle2: %f & %fs"),
                     {double(r->Offset1Sec), double(r->Offset2Sec), double(r->Cycle1), double(r->Cycle2)}));
  }
}

// Nodes without a current plan get no record, so an index here is not a node's position in the
// network.
bool GetOffsetRefs(TOffsetRefsRecordArray& Refs, const QString& Caption, bool ClearCaptions) {
  if (Diagrams().IsEmpty() || !DataModuleServices().LoggingOffsetReferences()) return false;
  Refs.clear();
  forEachShiftedIntersection([&](TDiagramRoute* route, IntersectionLink* n) {
    const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    if (!p) return;
    TOffsetRefsRecord r;
    r.Int = n;
    r.Cycle = float(localCycleOf(route, n, *p));
    r.OffsetSec = float(double(p->IntersectionWide.Offset) * r.Cycle / 100.0);
    r.OffsetReference = p->IntersectionWide.OffsetReference;
    r.OffsetForSideStreet = p->IntersectionWide.OffsetForSideStreet != 0;
    Refs.push_back(r);
  });
  if (ClearCaptions) offsetRefsCaptions().clear();
  if (!Refs.empty()) offsetRefsCaptions().append(Caption);
  return !Refs.empty();
}

// A change of offset or cycle alone is not reported; those values are only logged beside a changed
// reference.
void CompareOffsetRefs(const TOffsetRefsRecordArray& Before, const TOffsetRefsRecordArray& After,
                       TDiagramRoute* Diagram) {
  if (Diagrams().IsEmpty() || !DataModuleServices().LoggingOffsetReferences() || !Diagram) return;
  const size_t n = std::min(Before.size(), After.size());
  for (size_t i = 0; i < n; ++i) {
    const TOffsetRefsRecord& b = Before[i];
    const TOffsetRefsRecord& a = After[i];
    if (b.OffsetReference == a.OffsetReference && b.OffsetForSideStreet == a.OffsetForSideStreet) continue;
    // Reached for each changed record, but the list is empty after the first, so the captions
    // appear once.
    logPendingCaptions(offsetRefsCaptions());
    const TIntersectTimingPlanRecord* plan = CurrentPlanOf(a.Int);
    if (!plan) continue;
    const TIntersectStaticRecord& st = a.Int->IntersectionParameters->Static;
    QString before, after;
    // Both names are built from the plan as it is now, so the phases given with the old reference
    // are those it coincides with today, not at the first snapshot.
    GetOffsetReferenceNamesAndPhases(Diagram->ArterialParameters, st, *plan, b.OffsetForSideStreet, b.OffsetReference,
                                     nullptr, before);
    GetOffsetReferenceNamesAndPhases(Diagram->ArterialParameters, st, *plan, a.OffsetForSideStreet, a.OffsetReference,
                                     nullptr, after);
    logLine(Format(QStringLiteral("Offset reference changed: %s from %s to %s"),
                   {a.Int->IntersectionParameters->NameOfIntAndID(), before, after}));
    for (const TOffsetRefsRecord* r : {&b, &a})
      logLine(Format(QStringLiteral("Offset: %fs, Cycle: %fs, Ref: %d, RefSideSt: %d"),
                     {double(r->OffsetSec), double(r->Cycle), int(r->OffsetReference), int(r->OffsetForSideStreet)}));
  }
}
