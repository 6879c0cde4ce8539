/*
 * Works out, for the nodes of a network, which controller runs a node, which lanes and phases it
 * has and how long its splits are, and keeps the nodes in one owning list. Results are computed on
 * first use and then kept: lane totals, common lanes, the unique-phases verdict and ring lists in
 * the node, the controller maps in the list. Nodes look each other up through the shared list, and
 * the list groups its nodes by asking each for its controller. A change to lanes, phases or plans
 * therefore needs ResetCaches on the nodes, and one to plan nodes or controller IDs also
 * PlansChanged on the list. InitImport runs the preparing steps in the order they depend on each
 * other. Lane table storage comes from one pool behind a mutex.
 */
#include "utdf/UtdfIntersection.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>
#include <utility>

#include "utdf/UtdfPhaseOrder.h"
#include "utdf/UtdfState.h"

namespace {

bool isLeftTurn(ApproachLaneGroupIndex g) { return g == ALLeftTurn || g == ALHardLeftTurn; }

// Whether the bits of a lane group's Shared field stand for another lane group.
bool sharedMakesPresent(const TUtdfLaneTable& lanes, ApproachDirectionIndex d, ApproachLaneGroupIndex g) {
  // The bits are tested on the neighbouring group, not on the group asked about: a through with
  // Shared = 3 makes both the left and the right turn present, while Shared = 2 makes the right
  // turn alone present.
  switch (g) {
    case ALLeftTurn:
      return (lanes[ALThrough][d].Shared & 1) != 0;
    case ALRightTurn:
      return (lanes[ALThrough][d].Shared & 2) != 0;
    case ALHardLeftTurn:
    case ALUTurn:
      return (lanes[ALLeftTurn][d].Shared & 1) != 0;
    case ALHardRightTurn:
      return (lanes[ALRightTurn][d].Shared & 2) != 0;
    default:
      return false;
  }
}

bool laneGroupUsesPhase(const TUtdfLanesData& l, uint8_t phase) {
  return ByteArrayContains(phase, l.Phase) || ByteArrayContains(phase, l.PermPhase);
}

int countLanesUsing(const TUtdfLaneTable& lanes, int phaseIndex) {
  // Index 254 is phase 255, the last that fits a byte. Index 255 would wrap to 0, the mark of an
  // empty place in a phase list.
  if (phaseIndex < 0 || phaseIndex > 254) return 0;
  const uint8_t phase = uint8_t(phaseIndex + 1);
  int n = 0;
  for (const auto& group : lanes)
    for (const TUtdfLanesData& l : group)
      if (laneGroupUsesPhase(l, phase)) ++n;
  return n;
}

// A split summed from the file's values (green, yellow and all-red; end
// less start) as the decimal it stands for. Summed in single precision it
// may miss by the last bit the same split read whole from a Timing table's
// split cell, and a merge of one form of a signal over the other then moved
// the split it had.
float asDecimal(float v) { return float(std::round(double(v) * 100.0) / 100.0); }

// An id of 0 would match every plan with an unused entry, since 0 fills those, so callers pass
// real node IDs.
bool listsNode(const TUtdfTimingPlan& plan, int32_t id) {
  return std::find(plan.Node.begin(), plan.Node.end(), id) != plan.Node.end();
}

}  // namespace

// ---------------------------------------------------------------------------
// Lane rows

namespace {

// Blocks of lane table halves with a list of the free ones; the blocks go
// when no half is in use, so that a cleared data set leaves no memory behind.
struct LaneRowPool {
  static constexpr size_t kBlockRows = 512;
  std::mutex lock;
  std::vector<std::unique_ptr<TUtdfLaneTable::Half[]>> blocks;
  // Points into the blocks, so it has to be emptied whenever they are released.
  std::vector<TUtdfLaneTable::Half*> free;
  // Halves handed out and not yet given back; at 0 the blocks can go.
  size_t live = 0;
};

// Never destroyed: nodes held in statics give their rows back at exit.
LaneRowPool& laneRowPool() {
  static LaneRowPool* pool = new LaneRowPool;
  return *pool;
}

}  // namespace

TUtdfLaneTable::Half* TUtdfLaneTable::newHalf() {
  LaneRowPool& pool = laneRowPool();
  // The lock covers the whole exchange, as the block list, the free list and the count must change
  // together.
  const std::lock_guard<std::mutex> hold(pool.lock);
  if (pool.free.empty()) {
    // Default-initialised: every member has its initialiser.
    pool.blocks.emplace_back(new Half[LaneRowPool::kBlockRows]);
    Half* block = pool.blocks.back().get();
    // Pushed from the last to the first, so that pop_back hands out the block from its start
    // upwards: block + 0, then block + 1.
    for (size_t i = LaneRowPool::kBlockRows; i-- > 0;) pool.free.push_back(block + i);
  }
  Half* row = pool.free.back();
  pool.free.pop_back();
  ++pool.live;
  return row;
}

// Runs when a table lets go of a half. The half is put back to defaults here because newHalf hands
// it out as it is, and a table that writes one direction expects defaults in the other three.
void TUtdfLaneTable::HalfDeleter::operator()(Half* H) const {
  LaneRowPool& pool = laneRowPool();
  const std::lock_guard<std::mutex> hold(pool.lock);
  *H = Half{};  // as a new one is
  pool.free.push_back(H);
  // When the last half comes back, every entry of the free list points into the blocks, so the
  // list is emptied along with them. The next newHalf then starts with a new block.
  if (--pool.live == 0) {
    pool.free.clear();
    pool.blocks.clear();
  }
}

// ---------------------------------------------------------------------------
// Phase lists

void SortPhaseList(TPackedByteArray& List) { std::sort(List.begin(), List.end()); }

// Sorting puts equal phases side by side, and zeroing the upper one of each pair from the back
// leaves the lower neighbour intact for the next comparison. {5, 2, 5, 0} sorts to {0, 2, 5, 5},
// becomes {0, 2, 5, 0}, sorts to {0, 0, 2, 5} and is packed to {2, 5, 0, 0}.
void NormalizePhaseList(TPackedByteArray& List) {
  SortPhaseList(List);
  for (size_t i = List.size() - 1; i > 0; --i)
    if (List[i] == List[i - 1]) List[i] = 0;
  SortPhaseList(List);
  TPackedByteArray packed{};
  size_t k = 0;
  for (uint8_t b : List)
    if (b != 0) packed[k++] = b;
  List = packed;
}

int CountLeadingPhases(const TPackedByteArray& List) {
  // A 0 ends the count even if phases follow it: {2, 6, 0, 8} gives 2. The list should be packed
  // first if all its phases are to count.
  int n = 0;
  while (n < 3 && List[size_t(n)] != 0) ++n;
  return n;
}

bool ByteArrayContains(uint8_t X, const TPackedByteArray& ByteArray) {
  // 0 marks an empty place, so without the first test a phase of 0 would be found in every list
  // that has room left.
  return X != 0 && std::find(ByteArray.begin(), ByteArray.end(), X) != ByteArray.end();
}

bool IsByteArrayEmpty(const TPackedByteArray& ByteArray) {
  return std::all_of(ByteArray.begin(), ByteArray.end(), [](uint8_t b) { return b == 0; });
}

QString StripCommas(const QString& S) {
  QString s = S;
  s.replace(u',', u';');
  return s;
}

// ---------------------------------------------------------------------------
// The node

TUtdfIntersection::TUtdfIntersection(int32_t ID) : IDNumber(ID), ControllerID(ID) {
  for (int o = 0; o < 4; ++o) RectangularMapping[size_t(o)].ApproachDirection = ApproachDirectionIndex(o);
  // Four phases with default values, so GetPhaseCount is at least 4 for a new node that has no
  // plan.
  PhasingData.resize(4);
}

int TUtdfIntersection::GetTimingPlanWithID(const QString& TimingPlanID, bool ForceExisting) const {
  for (size_t i = 0; i < TimingPlan.size(); ++i)
    if (TimingPlan[i].PlanID.compare(TimingPlanID, Qt::CaseInsensitive) == 0) return int(i);
  // With ForceExisting the answer is 0 even when there are no plans, so the caller still has to
  // check the count before indexing.
  return ForceExisting ? 0 : int(TimingPlan.size());
}

// A node whose first plan names it in its first entry goes by its ControllerID. Otherwise the
// plans of the network decide: the last node whose plan lists this one, unless a link shows that
// another of several listing nodes is meant. ControllerID is the fallback when no plan lists the
// node.
TUtdfIntersection* TUtdfIntersection::GetControllingIntersection() const {
  TUtdfIntersection* self = const_cast<TUtdfIntersection*>(this);
  TUtdfIntersection* c =
      (ControllerID == IDNumber || ControllerID <= 0) ? self : UtdfIntersections().Find(ControllerID);
  // The ControllerID result may be nullptr here, as Find gives that for an ID no node has.
  if (!TimingPlan.empty() && TimingPlan.front().Node[0] == IDNumber) return c;
  if (TUtdfIntersection* n = UtdfIntersections().LastNodeListing(IDNumber)) {
    const std::vector<TUtdfIntersection*>& all = UtdfIntersections().AllListing(IDNumber);
    // The links are consulted just where there is a choice: several nodes list this one and the
    // last of them is a different node.
    if (n != this && all.size() > 1)
      if (TUtdfIntersection* beside = ListingControllerBeside(*this, all)) return beside;
    return n;
  }
  return c;
}

TUtdfIntersection* ListingControllerBeside(const TUtdfIntersection& Node,
                                           const std::vector<TUtdfIntersection*>& Listing) {
  // A controller runs nodes that stand together (a diamond's two signals,
  // an interchange's three): of the plans that list the node, the one that
  // runs a node its links reach directly, or is one, tells which it is.
  TUtdfIntersection* found = nullptr;
  for (TUtdfIntersection* l : Listing) {
    // Node itself, others with its ID and the one already found are passed over, so a repeated
    // entry does not count as a second candidate.
    if (l == &Node || l->IDNumber == Node.IDNumber || l == found) continue;
    bool beside = false;
    for (const TUtdfLinkData& link : Node.LayoutData.LinkData) {
      // A link back to Node itself proves nothing, since each plan list examined here was chosen
      // for naming Node.
      if (link.ConnectingIntID <= 0 || link.ConnectingIntID == Node.IDNumber) continue;
      for (const TUtdfTimingPlan& plan : l->TimingPlan)
        beside = beside || link.ConnectingIntID == l->IDNumber ||
                 std::find(plan.Node.begin(), plan.Node.end(), link.ConnectingIntID) != plan.Node.end();
    }
    if (!beside) continue;
    if (found) return nullptr;  // more than one: the link cannot tell
    found = l;
  }
  return found;
}

// Counts the common lanes, so lanes borrowed from other nodes of the controller are included.
int TUtdfIntersection::GetGrandTotalLanes() {
  if (FGrandTotalLanes >= 0) return FGrandTotalLanes;
  int64_t total = 0;
  for (const auto& group : CommonLaneData())
    for (const TUtdfLanesData& l : group) total += l.Lanes;
  // Summed in 64 bits so that large values cannot overflow, then held to 0 or more: a negative
  // total kept here would read as the -1 that means not yet counted.
  FGrandTotalLanes = int32_t(std::clamp<int64_t>(total, 0, INT32_MAX));
  return FGrandTotalLanes;
}

int TUtdfIntersection::GetApproachLanes(ApproachDirectionIndex ApproachDirection) const {
  int n = 0;
  for (const auto& group : LaneData) n += group[ApproachDirection].Lanes;
  return n;
}

// Builds a table of its own for the node just when it borrows something. For each approach on
// which the node has no lanes, a lane group is copied from the first signalized node of the same
// controller that has lanes in it; later nodes fill what is still empty.
void TUtdfIntersection::MakeCommonLaneData() {
  if (UtdfIntFlags & UtdfIntFlag(ifCommonLaneDataMade)) return;
  // Set before the work, because HasUniquePhases can come back here through the controller's
  // common lanes when two nodes name each other as controller. The inner call then returns at once
  // and reads LaneData.
  UtdfIntFlags |= UtdfIntFlag(ifCommonLaneDataMade);
  commonLanes_.reset();
  // A node whose phases differ from those of its partners keeps to its own lanes, as a borrowed
  // lane group would bring phases that are not used here.
  if (HasUniquePhases()) return;
  std::shared_ptr<TUtdfLaneTable> common;
  const TUtdfIntersection* controller = GetControllingIntersection();
  for (TUtdfIntersection* n : UtdfIntersections().ControlledBy(controller)) {
    if (n == this || n->IDNumber == IDNumber || !n->IsSignalizedIntersection()) continue;
    // The groups are kept until PlansChanged, while this asks again with the ControllerID and
    // first plan as they are now.
    if (n->GetControllingIntersection() != controller) continue;
    const TUtdfLaneTable& theirs = n->LaneData;
    for (int g = 0; g < kApproachLaneGroupCount; ++g)
      for (int d = 0; d < kApproachDirectionCount; ++d)
        // An approach with lanes of its own is told by them alone: another
        // node's turn lanes (and their protected phases) are not its own.
        if (GetApproachLanes(ApproachDirectionIndex(d)) == 0 &&
            (common ? std::as_const(*common) : std::as_const(LaneData))[size_t(g)][size_t(d)].Lanes == 0 &&
            theirs[size_t(g)][size_t(d)].Lanes > 0) {
          // The copy is made at the first borrowed lane group. The tests above read through const
          // so that looking at a direction does not allocate a half for it.
          if (!common) common = std::make_shared<TUtdfLaneTable>(LaneData);
          (*common)[size_t(g)][size_t(d)] = theirs[size_t(g)][size_t(d)];
        }
  }
  commonLanes_ = std::move(common);
}

const TUtdfLaneTable& TUtdfIntersection::CommonLaneData() {
  // The reference returned may point to the kept table, so it must not be held across ResetCaches.
  MakeCommonLaneData();
  return commonLanes_ ? *commonLanes_ : LaneData;
}

// True when some phase with a split above 0 is used by lanes of this node but not by those of a
// related node, or the other way round. If phase 4 has a split of 20 s and lanes here use it while
// no lane of the partner does, the phases are unique.
bool TUtdfIntersection::HasUniquePhases() {
  if (UtdfIntFlags & UtdfIntFlag(ifUniquePhasesTested)) return (UtdfIntFlags & UtdfIntFlag(ifHasUniquePhases)) != 0;
  // Set before the tests so that a call coming back through the controller's common lanes ends
  // here, with false as the verdict for the time being.
  UtdfIntFlags |= UtdfIntFlag(ifUniquePhasesTested);
  bool unique = false;
  bool skipped = false;
  // Only the nodes this one's plans name, those whose plans name it, and its
  // controller can tell; the verdict is the same in any order.
  const TUtdfIntersectionList& list = UtdfIntersections();
  std::vector<TUtdfIntersection*> related = list.AllListing(IDNumber);
  for (TUtdfIntersection* n : list.AllWithID(ControllerID)) related.push_back(n);
  for (const TUtdfTimingPlan& plan : TimingPlan)
    for (int32_t id : plan.Node)
      if (id != 0)
        for (TUtdfIntersection* n : list.AllWithID(id)) related.push_back(n);
  // A node may have come in as lister, as controller and as listed; sorting brings the repeats
  // together so that unique can drop them.
  std::sort(related.begin(), related.end());
  related.erase(std::unique(related.begin(), related.end()), related.end());
  for (TUtdfIntersection* n : related) {
    if (n == this || unique) continue;
    // Against its controller the node is compared by the controller's common lanes, with the
    // splits of the node's own plans. The two loops after this compare the own lanes of both
    // nodes.
    if (ControllerID != IDNumber && ControllerID == n->IDNumber)
      for (int p = 0; p < int(TimingPlan.size()) && !unique; ++p)
        for (int ph = 0; ph < GetPhaseCount(p) && !unique; ++ph)
          if (GetSplit(p, ph, skipped) > 0)
            unique = (LaneCountUsingPhaseHere(ph) > 0) != (n->LaneCountUsingPhase(ph) > 0);
    // Here the plans are the other node's, so the splits and the phase count come from it as well.
    for (int p = 0; p < int(n->TimingPlan.size()) && !unique; ++p)
      if (listsNode(n->TimingPlan[size_t(p)], IDNumber))
        for (int ph = 0; ph < n->GetPhaseCount(p) && !unique; ++ph)
          if (n->GetSplit(p, ph, skipped) > 0)
            unique = (LaneCountUsingPhaseHere(ph) > 0) != (n->LaneCountUsingPhaseHere(ph) > 0);
    for (int p = 0; p < int(TimingPlan.size()) && !unique; ++p)
      if (listsNode(TimingPlan[size_t(p)], n->IDNumber))
        for (int ph = 0; ph < GetPhaseCount(p) && !unique; ++ph)
          if (GetSplit(p, ph, skipped) > 0)
            unique = (LaneCountUsingPhaseHere(ph) > 0) != (n->LaneCountUsingPhaseHere(ph) > 0);
  }
  if (unique) UtdfIntFlags |= UtdfIntFlag(ifHasUniquePhases);
  return unique;
}

bool TUtdfIntersection::HasLaneGroup(ApproachDirectionIndex ApproachDirection,
                                     ApproachLaneGroupIndex ApproachLaneGroup) {
  const TUtdfLaneTable& lanes = LaneData;  // read without making lanes
  if (lanes[ApproachLaneGroup][ApproachDirection].Lanes > 0) return true;
  if (sharedMakesPresent(lanes, ApproachDirection, ApproachLaneGroup)) return true;
  // A node without a single lane, borrowed ones included, has told nothing of its lanes, so every
  // lane group is taken as present.
  return GetGrandTotalLanes() == 0;
}

TPackedByteArray TUtdfIntersection::GetLaneGroupPhases(ApproachDirectionIndex ApproachDirection,
                                                       ApproachLaneGroupIndex ApproachLaneGroup, bool PermittedOnly) {
  return laneGroupPhases(ApproachDirection, ApproachLaneGroup, PermittedOnly, 0);
}

// Protected phases win over permitted ones. A left turn with PermPhase {2}, no protected phase and
// a through on phase 2 gives {2}, but an empty list with PermittedOnly; with Phase {5} it gives
// {5} in both cases.
TPackedByteArray TUtdfIntersection::laneGroupPhases(ApproachDirectionIndex ApproachDirection,
                                                    ApproachLaneGroupIndex ApproachLaneGroup, bool PermittedOnly,
                                                    int depth) {
  const TUtdfLaneTable& common = CommonLaneData();
  const TUtdfLanesData& lanes = common[ApproachLaneGroup][ApproachDirection];
  TPackedByteArray r = lanes.PermPhase;
  if (PermittedOnly && isLeftTurn(ApproachLaneGroup)) {
    // The through is the lane group the labels take for it: where a leg
    // meets the node at a slant the right-turn group carries it, and a left
    // permitted in that group's phase has no phase of its own.
    ApproachLaneGroupIndex throughGroup = ALThrough;
    for (const TUtdfOrientationMapping& m : RectangularMapping)
      if (m.ApproachDirection == ApproachDirection && m.ApproachLaneGroup[LftTrn] == ApproachLaneGroup)
        throughGroup = m.ApproachLaneGroup[Thru];
    // Phases taken out leave a 0 in their place and the list is not packed: {2, 6} beside a
    // through on phase 2 becomes {0, 6}.
    const TPackedByteArray& through = common[throughGroup][ApproachDirection].Phase;
    for (uint8_t& b : r)
      if (ByteArrayContains(b, through)) b = 0;
  }
  if (!IsByteArrayEmpty(lanes.Phase)) r = lanes.Phase;
  // A mapping that names two lane groups as each other's left turn must not
  // send the lookup round in a circle.
  if (IsByteArrayEmpty(r) && !PermittedOnly && depth < kApproachLaneGroupCount &&
      (lanes.Lanes > 0 || lanes.Shared > 0 || lanes.Volume > 0)) {
    // A left turn that carries lanes, sharing or volume but lists no phase runs with its through,
    // so the through's phases are looked up in its stead.
    for (int o = 0; o < 4; ++o) {
      const TUtdfOrientationMapping& m = RectangularMapping[size_t(o)];
      if (m.ApproachDirection == ApproachDirection && m.ApproachLaneGroup[LftTrn] == ApproachLaneGroup &&
          m.ApproachLaneGroup[Thru] != ApproachLaneGroup)
        return laneGroupPhases(ApproachDirection, m.ApproachLaneGroup[Thru], false, depth + 1);
    }
  }
  return r;
}

// The sources are tried in order: the plan's own split, the span from phase start to phase end,
// then maximum green with yellow and all-red. In a combined file with a known splits source, a
// split that did not come from the plan is replaced by one built from that source's green.
float TUtdfIntersection::GetSplit(int TimPlan, int Phase, bool& SkippedNotActuated) const {
  SkippedNotActuated = false;
  const bool inRange = Phase >= 0 && Phase < int(PhasingData.size());
  const bool hasPlan = TimPlan >= 0 && TimPlan < int(TimingPlan.size());
  bool planSplit = false;
  bool timed = false;  // the split is the span of the phase's start and end
  float split = 0;
  if (!TimingPlan.empty()) {
    if (hasPlan && Phase >= 0 && Phase < int(TimingPlan[size_t(TimPlan)].Split.size())) {
      // Set even if the split is 0: a plan that covers the phase has the last word, and the
      // combined-file rules below leave it alone.
      planSplit = true;
      split = TimingPlan[size_t(TimPlan)].Split[size_t(Phase)];
    } else if (inRange) {
      const TUtdfPhaseData& ph = PhasingData[size_t(Phase)];
      const float c = hasPlan ? TimingPlan[size_t(TimPlan)].CycleLength : 0;
      // Times far outside the cycle are not believed. With no plan or a cycle length of 0 the
      // bounds shrink to 0, so any other start or end is passed over.
      const auto within = [c](float v) { return v >= -c && v <= 10 * c; };
      if (within(ph.PhaseStart) && within(ph.PhaseEnd)) {
        // A phase that runs over the end of the cycle comes out negative: start 80 and end 10 in a
        // cycle of 90 give -70, raised by one cycle to 20.
        split = ph.PhaseEnd - ph.PhaseStart;
        // Raised by whole cycles into the cycle; a bounded number of steps.
        if (split < 0 && c > 0) split += c * std::ceil(-split / c);
        split = asDecimal(split);
        timed = split > 0;
      }
      if (split <= 0 && ph.MaxGreen >= 0 && ph.MaxGreen <= 10 * c)
        split = asDecimal(ph.MaxGreen + ph.Yellow + ph.AllRed);
      if (split <= 0) split = 0;
    }
  }
  const TUtdfUnitState& state = UtdfState();
  // Outside a combined file, or where the plan gave the split, the value found above stands.
  if (state.UtdfFileFlavor == kUtdfCombinedFile && state.SplitsSourceFound() && inRange && !planSplit) {
    const TUtdfPhaseData& ph = PhasingData[size_t(Phase)];
    float green = 0;
    if (state.UtdfSplitsSource == kUtdfActuatedEffectiveGreen && ph.ActGreen >= 0 && ph.ActGreen <= 3600)
      green = ph.ActGreen;
    else if (state.UtdfSplitsSource == kUtdfMaximumGreen && ph.MaxGreen >= 0 && ph.MaxGreen <= 3600)
      green = ph.MaxGreen;
    // A green no cycle holds says nothing of the phase: its start and end
    // still time it (the import tells of the green).
    if (green == 0 && split > 0 && GreenOfSourceOutOfRange(Phase)) return split;
    // A split no longer than its yellow and all-red leaves no green to
    // write: start and end still time a phase that runs, not one skipped.
    if (green == 0 && timed && split <= ph.Yellow + ph.AllRed + 0.05f) return split;
    // No green from the source means the phase is skipped; its yellow and all-red alone are not
    // passed off as a split, and the flag tells this 0 from a split that is simply not known.
    if (green == 0) {
      SkippedNotActuated = true;
      return 0;
    }
    // Green 20, yellow 3.5 and all-red 1 give a split of 24.5.
    return asDecimal(ph.Yellow + ph.AllRed + green);
  }
  return split;
}

bool TUtdfIntersection::GreenOfSourceOutOfRange(int Phase) const {
  const TUtdfUnitState& state = UtdfState();
  if (state.UtdfFileFlavor != kUtdfCombinedFile || !state.SplitsSourceFound() || Phase < 0 ||
      Phase >= int(PhasingData.size()))
    return false;
  const TUtdfPhaseData& ph = PhasingData[size_t(Phase)];
  const float green = state.UtdfSplitsSource == kUtdfActuatedEffectiveGreen ? ph.ActGreen
                      : state.UtdfSplitsSource == kUtdfMaximumGreen        ? ph.MaxGreen
                                                                           : 0.0f;
  // A source that is neither of the two yields 0 above, which lies in range, so the answer is then
  // false.
  return UtdfValuePresent(green) && !(green >= 0 && green <= 3600);
}

// Rings run side by side, so the longest one sets the length: rings of 20 + 25 and 30 + 25 give
// 55, not 100.
float TUtdfIntersection::GetSumOfSplits(int TimPlan) const {
  float largest = 0;
  bool skipped = false;
  const int phases = GetPhaseCount(TimPlan);
  for (int ring = 1; ring <= 255; ++ring) {
    float sum = 0;
    for (int p = 0; p < phases; ++p) {
      // A phase that the plan splits but PhasingData does not hold gets ring 0 and so counts in no
      // ring.
      const int ringOfPhase = p < int(PhasingData.size()) ? PhasingData[size_t(p)].BarrierRingPosition[1] : 0;
      if (ringOfPhase == ring) sum += GetSplit(TimPlan, p, skipped);
    }
    // The first ring that sums to 0 ends the search, so rings are expected to be numbered from 1
    // without gaps.
    if (sum == 0) break;
    largest = std::max(largest, sum);
  }
  return largest;
}

int TUtdfIntersection::GetPhaseCount(int TimPlan) const {
  const int splits =
      TimPlan >= 0 && TimPlan < int(TimingPlan.size()) ? int(TimingPlan[size_t(TimPlan)].Split.size()) : 0;
  // The larger of the two counts, so an index below it may lie outside one of the lists; GetSplit
  // checks each list for itself.
  return std::max(int(PhasingData.size()), splits);
}

// RingIndex 0 to 3 stands for ring 1 to 4, anything else gives an empty list. The list is kept
// after the first call, so phase data changed later shows up only after CleanRingOfBRPs.
const std::vector<TPackedByteArray>& TUtdfIntersection::GetRingOfBRPs(int RingIndex) {
  static const std::vector<TPackedByteArray> none;
  if (RingIndex < 0 || RingIndex > 3) return none;
  std::vector<TPackedByteArray>& ring = rings_[size_t(RingIndex)];
  if (!ringBuilt_[size_t(RingIndex)]) {
    ringBuilt_[size_t(RingIndex)] = true;
    ring.clear();
    for (const TUtdfPhaseData& ph : PhasingData)
      if (ph.BarrierRingPosition[1] == RingIndex + 1) ring.push_back(ph.BarrierRingPosition);
    // Ordered by barrier, then by position within it: barrier 1 position 2 comes before barrier 2
    // position 1. Equal entries keep their phase order.
    std::stable_sort(ring.begin(), ring.end(), [](const TPackedByteArray& a, const TPackedByteArray& b) {
      return a[0] != b[0] ? a[0] < b[0] : a[2] < b[2];
    });
  }
  return ring;
}

void TUtdfIntersection::CleanRingOfBRPs() {
  for (size_t i = 0; i < rings_.size(); ++i) {
    rings_[i].clear();
    ringBuilt_[i] = false;
  }
}

int TUtdfIntersection::LaneCountUsingPhase(int PhaseIndex) { return countLanesUsing(CommonLaneData(), PhaseIndex); }

// Counts the node's own lanes alone. HasUniquePhases needs this form for the node itself, since
// the common lanes depend on its verdict.
int TUtdfIntersection::LaneCountUsingPhaseHere(int PhaseIndex) const { return countLanesUsing(LaneData, PhaseIndex); }

// Takes both a signalized node type and some timing: plans of its own, a combined file with a
// known splits source, or plans at the controller that runs it.
bool TUtdfIntersection::IsSignalizedIntersection() const {
  bool s = !TimingPlan.empty();
  if (!s) {
    const TUtdfUnitState& state = UtdfState();
    s = state.UtdfFileFlavor == kUtdfCombinedFile && state.SplitsSourceFound();
  }
  if (!s) {
    const TUtdfIntersection* c = GetControllingIntersection();
    if (c && c != this) s = !c->TimingPlan.empty();
  }
  return s && LayoutData.NodeType == SignalizedIntersection;
}

void TUtdfIntersection::EnsureCredibleCycleLengths() {
  if (!IsSignalizedIntersection()) return;
  for (size_t p = 0; p < TimingPlan.size(); ++p)
    if (TimingPlan[p].CycleLength == 0) {
      // While the length is 0, GetSplit passes over phase starts, ends and maximum greens other
      // than 0, so the sum rests chiefly on the plan's splits or the greens of a combined file's
      // source.
      TimingPlan[p].CycleLength = GetSumOfSplits(int(p));
      TimingPlan[p].IsActuatedCycleLength = true;
    }
}

void TUtdfIntersection::InitImport(
    const std::function<void(int ExistingNode, int MissingConnectingNode)>& MissingConnectingNode,
    TFileTableLoadedSet PrecludedTables) {
  // The data may have changed since the caches were filled (a merge reads
  // tables over the nodes an export left).
  ResetCaches();
  // Comes before the cycle lengths, as those are filled in for signalized nodes only and this step
  // may change the node type.
  CheckNodeType();
  if (MissingConnectingNode) WarnMissingConnectingNodes(MissingConnectingNode);
  MapOrientationsFromLayout(*this);
  EnsureCredibleCycleLengths();
  // Done last because CheckNodeType may have added the controller's table bits, which have to be
  // masked too.
  FileTableLoaded &= TFileTableLoadedSet(~PrecludedTables);
}

// Lanes, plans and phases stay as they are for the merge to read over; what goes is the record of
// where they came from and the rows set aside.
void TUtdfIntersection::InitMerge() {
  ResetCaches();
  FileTableLoaded = 0;
  PhaseStartsRead = false;
  OwnPlansSetAside.clear();
  OwnPhasesSetAside.clear();
}

void TUtdfIntersection::ResetCaches() {
  FGrandTotalLanes = -1;
  // The orientation flags are left standing, as they are not caches. The list's controller maps
  // are not touched either; PlansChanged is for those.
  UtdfIntFlags &= uint8_t(
      ~(UtdfIntFlag(ifCommonLaneDataMade) | UtdfIntFlag(ifUniquePhasesTested) | UtdfIntFlag(ifHasUniquePhases)));
  commonLanes_.reset();
  CleanRingOfBRPs();
}

void TUtdfIntersection::CheckNodeType() {
  if (LayoutData.NodeType == SignalizedIntersection) {
    int legs = 0;
    for (const TUtdfLinkData& l : LayoutData.LinkData)
      if (l.ConnectingIntID > 0) ++legs;
    // A node typed as a signal, with one leg and no timing to be found, is taken for an end point
    // of the network.
    if (legs == 1 && !IsSignalizedIntersection()) LayoutData.NodeType = ExternalNode;
  }
  const TUtdfIntersection* c = GetControllingIntersection();
  // Timing and phasing read for the controller hold for each node it runs, so their table bits are
  // passed on.
  if (c && c != this)
    FileTableLoaded |= c->FileTableLoaded & (TableBit(IsTimingsTableLoaded) | TableBit(IsPhasingsTableLoaded));
}

void TUtdfIntersection::WarnMissingConnectingNodes(
    const std::function<void(int ExistingNode, int MissingConnectingNode)>& MissingConnectingNode) const {
  // The function is called without a test, so it must be set; InitImport sees to that. A node
  // missing on two legs is reported twice.
  for (const TUtdfLinkData& l : LayoutData.LinkData)
    if (l.ConnectingIntID != 0 && !UtdfIntersections().Find(l.ConnectingIntID))
      MissingConnectingNode(IDNumber, l.ConnectingIntID);
}

// ---------------------------------------------------------------------------
// The node list

TUtdfIntersection* TUtdfIntersectionList::Add(std::unique_ptr<TUtdfIntersection> node) {
  // Taken before the move empties node. It stays valid as the vector grows, since the vector holds
  // pointers and the nodes themselves do not move.
  TUtdfIntersection* n = node.get();
  nodes_.push_back(std::move(node));
  byID_.emplace(n->IDNumber, n);  // the first node of an ID stays the one found
  allByID_[n->IDNumber].push_back(n);
  PlansChanged();
  return n;
}

void TUtdfIntersectionList::Clear() {
  // The maps hold bare pointers to these nodes, so all of them have to be emptied together with
  // the list.
  nodes_.clear();
  byID_.clear();
  allByID_.clear();
  listing_.clear();
  allListing_.clear();
  groups_.clear();
  PlansChanged();
}

void TUtdfIntersectionList::Swap(TUtdfIntersectionList& Other) noexcept {
  nodes_.swap(Other.nodes_);
  byID_.swap(Other.byID_);
  allByID_.swap(Other.allByID_);
  listing_.swap(Other.listing_);
  allListing_.swap(Other.allListing_);
  groups_.swap(Other.groups_);
  // The flags go with their maps; a map left with the other list's flag could pass for up to date
  // while pointing at nodes of the other list.
  std::swap(controllersBuilt_, Other.controllersBuilt_);
  std::swap(groupsBuilt_, Other.groupsBuilt_);
}

const std::vector<TUtdfIntersection*>& TUtdfIntersectionList::AllWithID(int32_t ID) const {
  static const std::vector<TUtdfIntersection*> none;
  const auto it = allByID_.find(ID);
  return it == allByID_.end() ? none : it->second;
}

void TUtdfIntersectionList::buildListing() const {
  if (controllersBuilt_) return;
  listing_.clear();
  allListing_.clear();
  for (const auto& n : nodes_)
    for (const TUtdfTimingPlan& plan : n->TimingPlan)
      for (int32_t entry : plan.Node)
        if (entry != 0) {
          // Overwritten by each later node, which leaves the last one in list order.
          listing_[entry] = n.get();
          std::vector<TUtdfIntersection*>& all = allListing_[entry];
          // A node's plans are visited in one go, so comparing with the last entry is enough:
          // three plans of one node that list ID 15 add that node once.
          if (all.empty() || all.back() != n.get()) all.push_back(n.get());
        }
  controllersBuilt_ = true;
}

const std::vector<TUtdfIntersection*>& TUtdfIntersectionList::AllListing(int32_t ID) const {
  static const std::vector<TUtdfIntersection*> none;
  buildListing();
  const auto it = allListing_.find(ID);
  return it == allListing_.end() ? none : it->second;
}

const std::vector<TUtdfIntersection*>& TUtdfIntersectionList::ControlledBy(const TUtdfIntersection* Controller) const {
  static const std::vector<TUtdfIntersection*> none;
  if (!groupsBuilt_) {
    groups_.clear();
    // Nodes for which no controller is found are gathered under the nullptr key. The call may
    // build the listing maps on the way, but does not touch the groups.
    for (const auto& n : nodes_) groups_[n->GetControllingIntersection()].push_back(n.get());
    groupsBuilt_ = true;
  }
  const auto it = groups_.find(Controller);
  return it == groups_.end() ? none : it->second;
}

TUtdfIntersection* TUtdfIntersectionList::Find(int32_t ID) const {
  const auto it = byID_.find(ID);
  return it == byID_.end() ? nullptr : it->second;
}

TUtdfIntersection* TUtdfIntersectionList::LastNodeListing(int32_t ID) const {
  buildListing();
  const auto it = listing_.find(ID);
  return it == listing_.end() ? nullptr : it->second;
}

void TUtdfIntersectionList::SortByID() {
  std::stable_sort(nodes_.begin(), nodes_.end(),
                   [](const auto& a, const auto& b) { return a->IDNumber < b->IDNumber; });
  // Rebuilt in the new order; the stable sort keeps nodes of equal ID in their order, so Find
  // still gives the same one.
  byID_.clear();
  allByID_.clear();
  for (const auto& n : nodes_) {
    byID_.emplace(n->IDNumber, n.get());
    allByID_[n->IDNumber].push_back(n.get());
  }
  // LastNodeListing depends on list order, so sorting alone can change which node it finds.
  PlansChanged();
}

TUtdfIntersectionList& UtdfIntersections() {
  static TUtdfIntersectionList list;
  return list;
}

TUtdfIntersection* GetUTDFIntersectionWithID(int32_t ID, bool CreateIfMissing) {
  if (ID <= 0) return nullptr;
  if (TUtdfIntersection* n = UtdfIntersections().Find(ID)) return n;
  // Creating a node goes through Add, which marks the controller maps to be built again.
  return CreateIfMissing ? UtdfIntersections().Add(std::make_unique<TUtdfIntersection>(ID)) : nullptr;
}
