#include "utdf/UtdfDiagramIntersection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "utdf/UtdfArteries.h"
#include "utdf/UtdfNodeFromDiagram.h"
#include "utdf/UtdfPhaseOrder.h"
#include "utdf/UtdfState.h"

namespace {

// An offset percent as the plan stores it: a value just below 100 that the
// single-precision field would round up to 100 is the cycle's start.
float storedOffsetPercent(double value) { return NormalizedPercentField(float(NormalizeOffsetPercent(value))); }

constexpr ArtOrientationIndex kIntersectionCompass[4] = {North, South, East, West};

bool loadedFor(const TUtdfIntersection& n, TFileTableLoaded t) { return (n.FileTableLoaded & TableBit(t)) != 0; }

// The phase right-turn lanes run permitted on is their approach's own
// through phase, right turns on red allowed or not, when the through lanes
// run on none and no other lane group of the node names it (a southbound
// right on phase 6 beside a left on phase 1): no overlap with the cross
// street, and the through is timed by it.
uint8_t ownRightPermPhase(const TUtdfIntersection& Node, ApproachDirectionIndex x, ApproachLaneGroupIndex gt,
                          ApproachLaneGroupIndex gr) {
  const TUtdfLanesData& right = Node.LaneData[gr][x];
  const uint8_t p = right.PermPhase[0];
  if (p == 0 || right.Phase[0] != 0 || !IsByteArrayEmpty(Node.LaneData[gt][x].Phase)) return 0;
  for (int g = 0; g < kApproachLaneGroupCount; ++g)
    for (int a = 0; a < kApproachDirectionCount; ++a) {
      if (g == gr && a == x) continue;
      const TUtdfLanesData& l = Node.LaneData[size_t(g)][size_t(a)];
      if (ByteArrayContains(p, l.Phase) || ByteArrayContains(p, l.PermPhase)) return 0;
    }
  return p;
}

uint16_t clampWord(double v) { return uint16_t(std::clamp(v, 0.0, 65535.0)); }

// A count of the file that the document's field cannot hold is told, with
// the value kept.
uint16_t keptWord(double v, const TUtdfIntersection& Node, const char* what) {
  const uint16_t kept = clampWord(v);
  if (v > 65535.0) {
    const QString line = QString::asprintf(kUtdfValueNotHeldFormat, what, Node.IDNumber, v, int(kept));
    UtdfState().UtdfWarnings.appendOnce(line);
  }
  return kept;
}

// Phase list position of p, -1 when the list does not hold it.
int positionIn(const TPackedByteArray& list, uint8_t p) {
  for (size_t i = 0; i < list.size(); ++i)
    if (p != 0 && list[i] == p) return int(i);
  return -1;
}

// The position is the mean of the intersection's own positions as an
// export writes it (radians to the last decimal a table holds, 7 at the
// least): the data give back what the intersection held, no new measurement.
bool isOwnPositionAsWritten(const TIntersectionParameters& params, const TGPSPositionMeasurement& m) {
  if (params.GPSPosition.empty()) return false;
  double lat = 0, lon = 0;
  for (const TGPSPositionMeasurement& g : params.GPSPosition) {
    lat += g.Latitude;
    lon += g.Longitude;
  }
  lat /= double(params.GPSPosition.size());
  lon /= double(params.GPSPosition.size());
  constexpr double kWrittenStep = 0.5e-7 + 1e-12;
  return std::fabs(m.Latitude - lat) <= kWrittenStep && std::fabs(m.Longitude - lon) <= kWrittenStep;
}

float splitOf(const TUtdfIntersection& n, int plan, int phase, bool* skipped = nullptr) {
  bool s = false;
  const float v = n.GetSplit(plan, phase, s);
  if (skipped && s) *skipped = true;
  return v;
}

// The time a set of phases takes in the cycle: per barrier, its longest
// ring; phases side by side in other rings take no more.
template <class Phases>
double spanOf(const TUtdfIntersection& n, int plan, const Phases& phases) {
  std::map<std::pair<int, int>, double> ring;
  std::set<int> seen;
  for (const uint8_t p : phases) {
    if (p == 0 || !seen.insert(p).second) continue;
    if (!IsPhaseWithin(n, p)) {
      ring[{-int(p), 0}] += splitOf(n, plan, p - 1);
      continue;
    }
    ring[{BRPOf(n, p)[0], BRPOf(n, p)[1]}] += splitOf(n, plan, p - 1);
  }
  std::map<int, double> barrier;
  for (const auto& [k, v] : ring) barrier[k.first] = std::max(barrier[k.first], v);
  double sum = 0;
  for (const auto& [b, v] : barrier) sum += v;
  return sum;
}

// The phases the through and the left-turn lane groups of compass direction
// o use at the node.
TPackedByteArray approachPhases(TUtdfIntersection& n, ArtOrientationIndex o) {
  TPackedByteArray out{};
  size_t k = 0;
  for (LaneGroupIndex g : {Thru, LftTrn})
    for (uint8_t p : n.GetLaneGroupPhases(MappedDirection(n, o), MappedLaneGroup(n, o, g), false))
      if (p != 0 && k < out.size() && !ByteArrayContains(p, out)) out[k++] = p;
  return out;
}

// The movement's static data from phase p of the phasing data.
void phaseTimesFrom(const TUtdfIntersection& n, int p, TMovementStaticRecord& m) {
  if (!IsPhaseWithin(n, p)) return;
  const TUtdfPhaseData& ph = n.PhasingData[size_t(p - 1)];
  const TUtdfUnitState& state = UtdfState();
  if (UtdfValuePresent(ph.Walk)) m.WalkTime = ph.Walk;
  if (UtdfValuePresent(ph.DontWalk)) m.FlashingDontWalkTime = ph.DontWalk;
  m.YellowTime = UtdfValuePresent(ph.Yellow) ? ph.Yellow : state.UtdfYellowTime;
  m.AllRedTime = UtdfValuePresent(ph.AllRed) ? ph.AllRed : state.UtdfAllRedTime;
  if (UtdfValuePresent(ph.MinSplit)) m.MinimumSplit = ph.MinSplit;
  // A file that gives minimum greens but no minimum splits: the minimum
  // split is the minimum green with its clearance, so that the green written
  // back from it is the one read.
  if (!(ph.MinSplit > 0) && UtdfValuePresent(ph.MinGreen) && ph.MinGreen > 0)
    m.MinimumSplit = ph.MinGreen + m.YellowTime + m.AllRedTime;
  // The minimum green is kept as read: a controller's minimum green is
  // seldom its minimum split less the clearance (walk times set the split).
  // One that is, to the tenth of a second the table holds, is the green the
  // movement implies, and the one an export writes for a movement without a
  // minimum green of its own: held as none, so that merging such an export
  // back leaves the movement as it was. A new minimum split without one
  // drops a minimum green kept before.
  if (UtdfValuePresent(ph.MinGreen) && ph.MinGreen > 0) {
    const double implied = std::max(0.0, double(m.MinimumSplit) - m.YellowTime - m.AllRedTime);
    m.MinimumGreen = std::fabs(ph.MinGreen - implied) < 0.05 ? 0.0f : ph.MinGreen;
  } else if (UtdfValuePresent(ph.MinSplit)) {
    m.MinimumGreen = 0;
  }
  // The phase's actuated settings are kept to be written back as read (a
  // blank cell is 0, as the table writes a 0).
  TActuatedPhaseStaticRecord& a = m.ActuatedPhase[0];
  const auto kept = [](float v) { return UtdfValuePresent(v) ? v : 0.0f; };
  a.Clear();
  a.VehicleExtension = kept(ph.VehicleExtension);
  a.TimeBeforeReduce = kept(ph.TimeBeforeReduce);
  a.TimeToReduce = kept(ph.TimeToReduce);
  a.MinGap = kept(ph.MinGap);
  a.Recall = kept(ph.Recall);
  a.PedCalls = kept(ph.PedCalls);
  a.DualEntry = ph.DualEntry;
  a.InhibitMax = ph.InhibitMax;
  a.Kept = 1;
}

double roundToMultipleOf5(double v) { return std::floor(v / 5.0 + 0.5) * 5.0; }

// The posted limit is no value of the file: it is derived from the speed in
// the speed unit of the settings at hand. Merging (intoExisting), the
// approach's own speed as a file writes it (rounded to the tenth) is no new
// speed: the approach keeps its speeds, the posted limit among them as it
// was derived or typed, whatever unit the merge runs with. A file holds one
// speed per link, the current plan's: where that is the speed the current
// plan has, every plan keeps its own (another plan's may differ).
void setLinkSpeed(TIntersectionParameters& params, DirectionIndex d, float speed, double speedFactor,
                  bool intoExisting) {
  const float posted = float(roundToMultipleOf5((speed + 1.5) * speedFactor) / speedFactor);
  const int current = Doc().currentTimingPlanIndex();
  if (intoExisting && current >= 0 && size_t(current) < params.TimingPlan.size() &&
      std::fabs(params.TimingPlan[size_t(current)].ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] - speed) <
          0.05f)
    return;
  for (TIntersectTimingPlanRecord& plan : params.TimingPlan) {
    const float off = std::fabs(plan.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] - speed);
    if (off < 0.05f && (intoExisting || off > 0)) continue;
    plan.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] = speed;
    plan.ApproachData[d].ApproachWide.BandSpeed[scPostedSpeedLimit] = posted;
  }
}

// The UTDF plan that stands for the document's current plan: the one of its
// ID or name, else the first.
int utdfPlanOfCurrentPlan(const TUtdfIntersection& n) {
  return GetUTDFTimingPlanOfVORNA(n, Doc().currentTimingPlanIndex(), true);
}

bool sequenceLeads(SequenceIndex s) { return s == Lead || s == SplitLead; }
bool sequenceLags(SequenceIndex s) { return s == Lag || s == SplitLag; }

// The offset reference of one approach pair; false when the reference
// phases name neither of its through phases.
bool referenceOfPair(const TUtdfTimingPlan& up, const TIntersectStaticRecord& st, TIntersectTimingPlanRecord& plan,
                     DirectionIndex first, float cycle) {
  const DirectionIndex second = OppositeDirection[first];
  const auto& a1 = st.ApproachData[first].MovementData;
  const auto& a2 = st.ApproachData[second].MovementData;
  const TPackedByteArray& r = up.ReferencePhases;
  const bool combined = UtdfState().UtdfFileFlavor == kUtdfCombinedFile;
  const int q = GetDualSequenceIndex(plan, first);
  TIntersectionWideTimingPlanRecord& wide = plan.IntersectionWide;
  const SequenceIndex s1 = plan.ApproachData[first].ApproachWide.LeftPhaseSeq;
  const SequenceIndex s2 = plan.ApproachData[second].ApproachWide.LeftPhaseSeq;
  const bool left1 = a1[LeftTurn].PhaseNumber <= 255 && ByteArrayContains(uint8_t(a1[LeftTurn].PhaseNumber), r);
  const bool left2 = a2[LeftTurn].PhaseNumber <= 255 && ByteArrayContains(uint8_t(a2[LeftTurn].PhaseNumber), r);
  const bool thru1 = a1[Through].PhaseNumber <= 255 && ByteArrayContains(uint8_t(a1[Through].PhaseNumber), r);
  const bool thru2 = a2[Through].PhaseNumber <= 255 && ByteArrayContains(uint8_t(a2[Through].PhaseNumber), r);
  // Split phases run each left in its through's phase: a name holding both
  // names the two throughs, as the export writes the start of their pair.
  const bool splitPair = a1[LeftTurn].PhaseNumber == a1[Through].PhaseNumber &&
                         a2[LeftTurn].PhaseNumber == a2[Through].PhaseNumber && thru1 && thru2;
  OffsetReferenceIndex ref;
  if (left1 && left2 && s1 != None && s2 != None && !splitPair) {
    if (combined) {
      // With both lefts leading the reference moves to the start of the
      // throughs, past the clearance of the larger left turn.
      const DirectionIndex larger =
          plan.ApproachData[second].MovementData[LeftTurn].Split > plan.ApproachData[first].MovementData[LeftTurn].Split
              ? second
              : first;
      const TMovementStaticRecord& lt = st.ApproachData[larger].MovementData[LeftTurn];
      switch (up.ReferencedTo) {
        case refGreen:
          ref = q == 2 ? EndThrough : q == 3 ? End2ndThrough : BeginGreen;
          break;
        case refYellow:
          ref = EndGreen;
          if (q == 1) {
            ref = BeginThrough;
            if (cycle > 0) wide.Offset += float((lt.YellowTime + lt.AllRedTime) * 100.0 / cycle);
          }
          break;
        case refRed:
          ref = EndYellow;
          if (q == 1) {
            ref = BeginThrough;
            if (cycle > 0) wide.Offset += float(lt.AllRedTime * 100.0 / cycle);
          }
          break;
        case refFirstGreen:
          ref = q == 2 ? End2ndThrough : BeginGreen;
          break;
        default:
          ref = End2ndThroughWalk;
          break;
      }
    } else {
      ref = up.ReferenceStyle == EndOfPhase ? EndGreen : BeginGreen;
    }
  } else if (thru1 && thru2) {
    if (combined) {
      static constexpr OffsetReferenceIndex byRef[] = {Begin2ndThrough, End2ndThrough, End2ndThroughYellow,
                                                       BeginThrough, End2ndThroughWalk};
      ref = byRef[std::min<int>(up.ReferencedTo, 4)];
    } else {
      static constexpr OffsetReferenceIndex byStyle[] = {BeginGreen, End2ndThrough, BeginThrough, Begin2ndThrough};
      ref = byStyle[std::min<int>(up.ReferenceStyle, 3)];
    }
  } else if (!thru1 && !thru2) {
    return false;
  } else {
    const DirectionIndex a = thru1 ? first : second;
    const DirectionIndex aOpp = OppositeDirection[a];
    const SequenceIndex sa = plan.ApproachData[a].ApproachWide.LeftPhaseSeq;
    const SequenceIndex sOpp = plan.ApproachData[aOpp].ApproachWide.LeftPhaseSeq;
    if (combined) {
      switch (up.ReferencedTo) {
        case refGreen:
          ref = sequenceLeads(sOpp) ? Begin2ndThrough : BeginThrough;
          break;
        case refYellow:
          ref = End2ndThrough;
          break;
        case refRed:
          ref = End2ndThroughYellow;
          break;
        case refFirstGreen: {
          // One phase named: its first green is its green, the start of a's
          // through, as the export writes it for the first through. A split
          // pair's leading phase, a's left beside its through, starts the
          // artery's green: named by that phase alone, as the export names
          // the start of the artery's green, and read back so.
          const int aLeft = st.ApproachData[a].MovementData[LeftTurn].PhaseNumber;
          const bool splitLeading = sa == SplitLead && aLeft == st.ApproachData[a].MovementData[Through].PhaseNumber &&
                                    (a == first ? left1 : left2);
          ref = splitLeading || (left2 && sequenceLeads(sOpp)) ? BeginGreen
                : sequenceLeads(sOpp)                          ? Begin2ndThrough
                                                               : BeginThrough;
          break;
        }
        default:
          ref = End2ndThroughWalk;
          break;
      }
    } else if (up.ReferenceStyle == EndOfPhase) {
      ref = EndThrough;
      if (sequenceLags(sOpp)) {
        ref = End2ndThrough;
        if (sequenceLags(sa))
          ref = plan.ApproachData[a].MovementData[Through].Split >= plan.ApproachData[aOpp].MovementData[Through].Split
                    ? EndThrough
                    : End2ndThrough;
      }
    } else {
      ref = sequenceLeads(sOpp) ? Begin2ndThrough : BeginThrough;
    }
  }
  wide.OffsetForSideStreet = first == DIInto;
  wide.OffsetReference = ref;
  return true;
}

// A reference point the file names by the start of a later phase of a
// through's sequence (its street's green running across several phases,
// the offset at the start of the last) is the start of that through, the
// splits before the phase earlier; the plan keeps which phase was named.
bool referenceInSequence(const TUtdfTimingPlan& up, const TIntersectStaticRecord& st, TIntersectTimingPlanRecord& plan,
                         float cycle) {
  const bool combined = UtdfState().UtdfFileFlavor == kUtdfCombinedFile;
  const bool begins = combined ? up.ReferencedTo == refGreen || up.ReferencedTo == refFirstGreen
                               : up.ReferenceStyle == BeginOfPhase;
  if (!begins || cycle <= 0) return false;
  for (int d = 0; d < kDirectionCount; ++d) {
    const std::vector<int> phases = MovementPhases(st.ApproachData[d].MovementData[Through]);
    const TMovementTimingPlanRecord& mt = plan.ApproachData[d].MovementData[Through];
    for (size_t k = 1; k < phases.size() && k <= 2; ++k) {
      if (phases[k] > 255 || !ByteArrayContains(uint8_t(phases[k]), up.ReferencePhases)) continue;
      double before = 0;
      for (size_t j = 0; j < k; ++j) before += mt.SequenceSplit[j];
      TIntersectionWideTimingPlanRecord& wide = plan.IntersectionWide;
      wide.Offset = storedOffsetPercent(wide.Offset - before);
      wide.OffsetReference = BeginThrough;
      wide.OffsetForSideStreet = d == DIInto || d == DIOutof;
      uint8_t& placement = plan.ApproachData[d].ApproachWide.RingTimePlacement;
      placement = uint8_t((placement & ~kReferenceSequencePhaseMask) | (k << kReferenceSequencePhaseShift));
      return true;
    }
  }
  return false;
}

// The file names the reference point by a phase whose lanes are another
// node's of the same controller (a controller running several nodes).
bool referenceRunByAnotherNode(const TUtdfIntersection& n, const TUtdfTimingPlan& up) {
  const TUtdfIntersection* controller = n.GetControllingIntersection();
  if (!controller) return false;
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(controller)) {
    if (other == &n || other->IDNumber == n.IDNumber || other->GetControllingIntersection() != controller) continue;
    for (const uint8_t p : up.ReferencePhases)
      if (p > 0 && other->LaneCountUsingPhaseHere(p - 1) > 0) return true;
  }
  return false;
}

// Where the controller's phase times stand against the master cycle, from
// the event of another node's phase the file's offset names: the offset
// less the event's time, in seconds; none where the file gives no time of
// that event (a walk's end, a phase without times).
std::optional<double> namedEventShift(const TUtdfIntersection& n, const TUtdfTimingPlan& up, float cycle) {
  if (!(cycle > 0) || !UtdfValuePresent(up.Offset)) return std::nullopt;
  const int p = up.ReferencePhases[0];
  if (p <= 0 || !IsPhaseWithin(n, p)) return std::nullopt;
  const TUtdfPhaseData& ph = n.PhasingData[size_t(p - 1)];
  if (!UtdfValuePresent(ph.PhaseStart) || !UtdfValuePresent(ph.PhaseEnd)) return std::nullopt;
  const double yellow = double(ph.PhaseEnd) - ph.Yellow - ph.AllRed;
  double at = 0;
  if (UtdfState().UtdfFileFlavor != kUtdfCombinedFile) {
    // The timings table names the start or the end of green.
    if (up.ReferenceStyle == EndOfPhase)
      at = yellow;
    else if (up.ReferenceStyle == BeginOfPhase || up.ReferenceStyle == BeginOfFirstPhase)
      at = ph.PhaseStart;
    else
      return std::nullopt;
  } else {
    switch (up.ReferencedTo) {
      case refGreen:
      case refFirstGreen:
        at = ph.PhaseStart;
        break;
      case refYellow:
        at = yellow;
        break;
      case refRed:
        at = double(ph.PhaseEnd) - ph.AllRed;
        break;
      default:
        return std::nullopt;
    }
  }
  return std::fmod(std::fmod(double(up.Offset) - at, double(cycle)) + cycle, double(cycle));
}

// The longest ring of the node's own phases in the file, in seconds, and
// which ring it is.
double fileLongestRing(const TUtdfIntersection& n, int plan, int& ring) {
  std::map<int, double> sums;
  bool skipped = false;
  for (int k = 0; k < int(n.PhasingData.size()); ++k) {
    const float v = n.GetSplit(plan, k, skipped);
    if (v > 0) sums[n.PhasingData[size_t(k)].BarrierRingPosition[1]] += v;
  }
  double longest = 0;
  ring = 0;
  for (const auto& [r, v] : sums)
    if (v > longest) longest = v, ring = r;
  return longest;
}

// Rings the diagram cannot show as the file times them: the user is told
// once per node and plan which intersection it is, with the file's own
// numbers when the file's ring itself runs over the cycle. Rings short of the
// cycle are drawn as held; they are told of when the file's ring is full.
void tellRingsOffCycle(const TUtdfIntersection& Node, const TDiagramRoute& ArtFrame, const TIntersectStaticRecord& st,
                       const TIntersectTimingPlanRecord& plan, int planC, double cycle,
                       const std::vector<TLeftOutPhaseRecord>& leftOut, const std::set<int>& leftOutElsewhere) {
  if (cycle <= 0 || plan.IntersectionWide.AdjustedCycle == UncoordinatedImpliedCL) return;
  double aMajor = 0, aMinor = 0, cMajor = 0, cMinor = 0;
  GetMajorMinorSplits(ArtFrame.ArterialParameters, st, plan, DIRight, aMajor, aMinor);
  GetMajorMinorSplits(ArtFrame.ArterialParameters, st, plan, DIInto, cMajor, cMinor);
  const double longer = (aMajor + cMajor) * cycle / 100.0;
  const double shorter = (aMinor + cMinor) * cycle / 100.0;
  constexpr double kTolerance = 0.1;  // seconds: the file's tenths
  const bool over = longer > cycle + kTolerance || shorter > cycle + kTolerance;
  if (!over && longer >= cycle - kTolerance) return;
  int ring = 0;
  const double fileRing = fileLongestRing(Node, planC, ring);
  // A ring the file itself leaves short is drawn as held; only what the
  // diagram could not take from a full ring is told.
  if (!over && fileRing < cycle - kTolerance) return;
  // Nor, on a merge, a ring full only with the phases that other nodes of
  // the controller keep for their legs left out or run themselves (told when
  // they were first read; an export writes them back).
  if (!over && !leftOutElsewhere.empty()) {
    std::map<int, double> sums;
    bool skipped = false;
    for (int k = 0; k < int(Node.PhasingData.size()); ++k)
      if (!leftOutElsewhere.count(k + 1))
        if (const float v = Node.GetSplit(planC, k, skipped); v > 0)
          sums[Node.PhasingData[size_t(k)].BarrierRingPosition[1]] += v;
    double longest = 0;
    for (const auto& [r, v] : sums) longest = std::max(longest, v);
    if (longest < cycle - kTolerance) return;
  }
  // Nor, on a merge, the time of the phases the intersection already keeps
  // for legs left out (told when they were first read; an export writes
  // them back).
  if (!over && !leftOut.empty()) {
    std::map<int, double> kept;
    for (const TLeftOutPhaseRecord& k : leftOut)
      if (IsPhaseWithin(Node, k.PhaseNumber)) kept[BRPOf(Node, k.PhaseNumber)[1]] += double(k.Split) * cycle / 100.0;
    double most = 0;
    for (const auto& [r, v] : kept) most = std::max(most, v);
    if (longer + most >= cycle - kTolerance) return;
  }
  QString name = st.IntersectionWide.NameOfInt.get();
  if (name.isEmpty()) name = Node.LayoutData.Name;
  const QByteArray name8 = name.toUtf8();
  const QString planID =
      planC >= 0 && planC < int(Node.TimingPlan.size()) ? Node.TimingPlan[size_t(planC)].PlanID : QString();
  // A plan without an ID is not named as one.
  const QByteArray plan8 =
      planID.isEmpty() ? QByteArray() : QStringLiteral(" in timing plan \"%1\"").arg(planID).toUtf8();
  QString line;
  if (fileRing > cycle + kTolerance)
    line = QString::asprintf(kUtdfRingsOffCycleFormat, Node.IDNumber, name8.constData(), plan8.constData(), fileRing,
                             ring, cycle);
  else if (over)
    line = QString::asprintf(kUtdfRingsNotShownFormat, Node.IDNumber, name8.constData(), plan8.constData(), cycle,
                             std::max(longer, shorter));
  else
    line = QString::asprintf(kUtdfRingsShortFormat, Node.IDNumber, name8.constData(), plan8.constData(), longer, cycle);
  TUtdfWarningLines& warnings = UtdfState().UtdfWarnings;
  warnings.appendOnce(line);
}

// The splits as held rather than as shown: the display rounds them to its
// decimals, and positions reckoned with those drift by the rounding (a
// signal with tenths in its splits had every phase 0.3 s early), while the
// export writes the phase times with the splits as held.
class HeldSplits {
 public:
  HeldSplits() : decimals_(Preferences().UnitsOfMeasure.SplitDecimalPlaces), shown_(decimals_) { decimals_ = 7; }
  ~HeldSplits() { decimals_ = shown_; }
  HeldSplits(const HeldSplits&) = delete;
  HeldSplits& operator=(const HeldSplits&) = delete;

 private:
  uint8_t& decimals_;
  const uint8_t shown_;
};

// How far, in seconds over all its movements, the intersection's phases
// start from where the file's phase starts put them; -1 when the file gives
// no phase times.
double startsMismatch(const TUtdfIntersection& n, int planC, const ArterialRecord& art,
                      const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& plan, double networkCycle,
                      double shift = 0, std::vector<double>* aligned = nullptr) {
  const double c = GetLocalCycleLength(art, st, plan, networkCycle);
  if (c <= 0) return -1;
  const HeldSplits held;
  const double ref = GetOffsetInRing(art, st, plan, networkCycle);
  double sum = 0;
  int counted = 0;
  for (int d = 0; d < kDirectionCount; ++d)
    for (MovementIndex m : {Through, LeftTurn}) {
      if (m == LeftTurn && plan.ApproachData[d].ApproachWide.LeftPhaseSeq == None) continue;
      const int p = st.ApproachData[d].MovementData[m].PhaseNumber;
      if (!IsPhaseWithin(n, p) || plan.ApproachData[d].MovementData[m].Split <= 0) continue;
      const TUtdfPhaseData& ph = n.PhasingData[size_t(p - 1)];
      if (!UtdfValuePresent(ph.PhaseStart) || !UtdfValuePresent(ph.PhaseEnd)) continue;
      // A phase that ends where it starts has no times, unless it runs the
      // whole cycle (a signal whose street holds the green throughout).
      bool skipped = false;
      if (ph.PhaseStart == ph.PhaseEnd && std::fabs(n.GetSplit(planC, p - 1, skipped) - c) > 0.05) continue;
      double at = 0;
      if (!GetMovementOffset(art, st, plan, networkCycle, 0, DirectionIndex(d), m, at)) continue;
      const double model = (plan.IntersectionWide.Offset + at - ref) * c / 100.0;
      const double target = double(ph.PhaseStart) + shift;
      // The offset that would put this movement at its start.
      if (aligned) aligned->push_back((target * 100.0 / c) - at + ref);
      double diff = std::fmod(std::fmod(model - target, c) + c, c);
      if (diff > c / 2) diff = c - diff;
      sum += diff;
      ++counted;
    }
  return counted > 0 ? sum : -1;
}

// The offset reference read from the file is its reference point: when the
// one chosen puts the phases elsewhere than the file's phase starts, the
// reference of the same offset that puts them there is taken. Rings short
// of the cycle (a junction's third street left out with its legs) leave
// time neither street runs; where the file runs it between the artery and
// the cross street rather than after the cross street, the plan says so.
// `shift` (seconds) is given where the file's offset names an event of
// another node of the controller: it tells only how the controller's phase
// times stand against the master cycle (the event at the offset, the times
// `shift` from there), and this node's reference and offset are those that
// put its own phases at their times so shifted.
void keepFilePhaseStarts(const TUtdfIntersection& n, int planC, const TDiagramRoute& ArtFrame,
                         const TIntersectStaticRecord& st, TIntersectTimingPlanRecord& plan, double networkCycle,
                         double fileOffsetPercent, std::optional<double> shift = std::nullopt) {
  const ArterialRecord& art = ArtFrame.ArterialParameters;
  TIntersectionWideTimingPlanRecord& wide = plan.IntersectionWide;
  uint8_t& placement = plan.ApproachData[DIInto].ApproachWide.RingTimePlacement;
  const double by = shift.value_or(0.0);
  const double chosen = startsMismatch(n, planC, art, st, plan, networkCycle, by);
  constexpr double kTolerance = 0.15;  // seconds per intersection: the file's tenths
  if (chosen < 0 || chosen <= kTolerance) return;
  const TIntersectionWideTimingPlanRecord kept = wide;
  const uint8_t keptPlacement = placement;
  std::vector<uint8_t> placements{keptPlacement};
  placement = keptPlacement | kUnusedTimeBeforeStreet;
  if (UnusedTimeBeforeCrossStreet(art, st, plan) > 0)
    placements.push_back(uint8_t(keptPlacement ^ kUnusedTimeBeforeStreet));
  TIntersectionWideTimingPlanRecord best = kept;
  uint8_t bestPlacement = keptPlacement;
  double bestMismatch = chosen;
  // Each side and reference at a place, at the offsets that start one of
  // the node's movements at its (shifted) file start.
  const auto atAlignedOffsets = [&](uint8_t where, const auto& visit) {
    for (uint8_t side : {uint8_t(0), uint8_t(1)})
      for (int r = 0; r < kOffsetReferenceCount; ++r) {
        placement = where;
        wide.OffsetForSideStreet = side;
        wide.OffsetReference = OffsetReferenceIndex(r);
        std::vector<double> aligned;
        startsMismatch(n, planC, art, st, plan, networkCycle, by, &aligned);
        for (const double a : aligned) {
          wide.Offset = storedOffsetPercent(a);
          visit();
        }
      }
  };
  // Where the ring leaves its unused time is a matter of the order of the
  // node's phases, not of its offset: each place is weighed at the offsets
  // that start one of the node's movements at its file start, and the
  // offset is then sought at the places that fit best. Chosen by the offset
  // alone, the time could go where the node's own phases or its
  // controller's other nodes run: a member's offset is set against its
  // controller's afterwards and says nothing of where its cycle starts, and
  // a file may give an offset against other times than those its phases run
  // at (the export of such a node moved the phases of the whole controller,
  // and its merge back read them in another order). Places that fit alike
  // are told apart by the offset the node holds, where it says something;
  // a member keeps the place it holds. Where the offset names another
  // node's event (`shift`), places and offsets are weighed together below.
  const TUtdfIntersection* controller = n.GetControllingIntersection();
  const bool member = controller && controller != &n;
  if (placements.size() > 1 && !shift) {
    std::vector<double> fits;
    double fewest = -1;
    for (const uint8_t where : placements) {
      double m = -1;
      atAlignedOffsets(where, [&] {
        const double here = startsMismatch(n, planC, art, st, plan, networkCycle, by);
        if (here >= 0 && (m < 0 || here < m)) m = here;
      });
      fits.push_back(m);
      if (m >= 0 && (fewest < 0 || m < fewest)) fewest = m;
    }
    wide = kept;
    placement = keptPlacement;
    if (fewest >= 0) {
      std::vector<uint8_t> fitting;
      for (size_t k = 0; k < placements.size(); ++k)
        if (fits[k] >= 0 && fits[k] <= fewest + kTolerance) fitting.push_back(placements[k]);
      if (member) fitting.resize(1);
      // Another place than the one held: the offset is sought with it.
      if (fitting.front() != keptPlacement) bestMismatch = std::numeric_limits<double>::infinity();
      placements = fitting;
    }
  }
  const auto consider = [&](uint8_t where) {
    const double m = startsMismatch(n, planC, art, st, plan, networkCycle, by);
    if (m >= 0 && m < bestMismatch - kTolerance) {
      bestMismatch = m;
      best = wide;
      bestPlacement = where;
    }
  };
  for (const uint8_t where : placements)
    for (const float offset : {kept.Offset, storedOffsetPercent(fileOffsetPercent)})
      for (uint8_t side : {uint8_t(0), uint8_t(1)})
        for (int r = 0; r < kOffsetReferenceCount; ++r) {
          placement = where;
          wide.Offset = offset;
          wide.OffsetForSideStreet = side;
          wide.OffsetReference = OffsetReferenceIndex(r);
          consider(where);
        }
  // Each reference also at the offsets that put one of the node's
  // movements at its shifted start.
  if (shift)
    for (const uint8_t where : placements) atAlignedOffsets(where, [&] { consider(where); });
  wide = best;
  placement = bestPlacement;
}

// The reference read is the one the export names as the file does (its
// phases, event and offset), where one of the references that leave the
// rings where they stand is so named. Each naming is read as the export
// writes it, the one reading of the point both share: a corner runs the
// artery's two throughs in turn, and the start of its arterial phase's
// yellow is written by that phase alone; read back as the start of a
// through's yellow at the same instant, the next export named both throughs
// at the other's yellow, and every further trip changed the file. The file's
// offset then stands as it is, and the ring start with it. Another node's
// phase, or a controller of several nodes, is named as that node's timing
// is written, which this does not weigh: those are left as read.
void keepFileReferenceNaming(TDiagramRoute& ArtFrame, const TIntersectStaticRecord& st,
                             TIntersectTimingPlanRecord& plan, double networkCycle, const TUtdfTimingPlan& up) {
  const ArterialRecord& art = ArtFrame.ArterialParameters;
  TIntersectionWideTimingPlanRecord& wide = plan.IntersectionWide;
  const double c = GetLocalCycleLength(art, st, plan, networkCycle);
  if (!(c >= 1) || !UtdfValuePresent(up.Offset) || up.Node[1] != 0 ||
      (plan.ApproachData[DIRight].ApproachWide.RingTimePlacement & kReferenceRunByAnotherNode))
    return;
  TPackedByteArray named = up.ReferencePhases;
  NormalizePhaseList(named);
  if (named[0] == 0) return;
  const bool combined = UtdfState().UtdfFileFlavor == kUtdfCombinedFile;
  // A timing table tells the events apart by the sign before the phases,
  // and writes the clearance beside them.
  const auto sign = [](OldReferenceStyleIndex s) { return s == EndOfPhase ? -1 : s == BeginOfFirstPhase ? 1 : 0; };
  constexpr double kTolerance = 0.05;  // seconds: below the file's tenths
  const auto namedAsFile = [&] {
    const TUtdfTimingPlan w = OffsetReferenceAsWritten(ArtFrame, st, plan, networkCycle);
    const bool sameEvent =
        combined ? w.ReferencedTo == up.ReferencedTo
                 : sign(w.ReferenceStyle) == sign(up.ReferenceStyle) &&
                       (!UtdfValuePresent(up.ClearanceTime) || std::fabs(w.ClearanceTime - up.ClearanceTime) < kTolerance);
    double moved = std::fmod(double(w.Offset) - double(up.Offset), c);
    if (moved < 0) moved += c;
    return w.ReferencePhases == named && sameEvent && std::min(moved, c - moved) < kTolerance;
  };
  if (namedAsFile()) return;
  const TIntersectionWideTimingPlanRecord held = wide;
  const double start = double(held.Offset) - ExactOffsetInRing(art, st, plan, networkCycle);
  for (int r = 0; r < kOffsetReferenceCount; ++r) {
    if (r == held.OffsetReference) continue;
    wide.OffsetReference = OffsetReferenceIndex(r);
    wide.Offset = storedOffsetPercent(start + ExactOffsetInRing(art, st, plan, networkCycle));
    if (namedAsFile()) return;
  }
  wide = held;
}

// A merge whose offset puts every phase where the intersection's own offset
// and reference already put them keeps that offset and reference: the same
// instant named another way is no change.
void keepHeldReference(const TDiagramRoute& ArtFrame, TIntersectTimingPlanRecord& plan,
                       const TIntersectStaticRecord& st, const TIntersectionWideTimingPlanRecord& held,
                       double networkCycle) {
  const ArterialRecord& art = ArtFrame.ArterialParameters;
  TIntersectionWideTimingPlanRecord& wide = plan.IntersectionWide;
  const double c = GetLocalCycleLength(art, st, plan, networkCycle);
  if (c <= 0 || !(held.OffsetReference < kOffsetReferenceCount)) return;
  const TIntersectionWideTimingPlanRecord merged = wide;
  const double start = merged.Offset - GetOffsetInRing(art, st, plan, networkCycle);
  wide.Offset = held.Offset;
  wide.OffsetReference = held.OffsetReference;
  wide.OffsetForSideStreet = held.OffsetForSideStreet;
  const double heldStart = held.Offset - GetOffsetInRing(art, st, plan, networkCycle);
  double diff = std::fmod(std::fabs(start - heldStart), 100.0);
  diff = std::min(diff, 100.0 - diff) * c / 100.0;
  constexpr double kTolerance = 0.05;  // seconds: below the file's tenths
  if (diff > kTolerance) wide = merged;
}

// Phase b runs right after phase a in the file: where the file gives both
// phases' times, b starts as a's split ends, or as a ends where a rests in
// green over time its ring leaves unused; otherwise b is a's next position
// in the same ring and barrier.
bool runsNext(const TUtdfIntersection& n, int plan, uint8_t a, uint8_t b, bool timesHold) {
  if (!IsPhaseWithin(n, a) || !IsPhaseWithin(n, b)) return false;
  const TUtdfPhaseData& pa = n.PhasingData[size_t(a - 1)];
  const TUtdfPhaseData& pb = n.PhasingData[size_t(b - 1)];
  const double cycle = plan >= 0 && plan < int(n.TimingPlan.size()) ? n.TimingPlan[size_t(plan)].CycleLength : 0.0;
  if (timesHold && cycle > 0 && UtdfValuePresent(pa.PhaseStart) && UtdfValuePresent(pb.PhaseStart)) {
    double gap = std::fmod(pa.PhaseStart + splitOf(n, plan, a - 1) - pb.PhaseStart, cycle);
    if (gap < 0) gap += cycle;
    return std::min(gap, cycle - gap) <= 0.1 || RestUpToNextPhase(n, plan, a, b) > 0;
  }
  const TPackedByteArray &ba = BRPOf(n, a), &bb = BRPOf(n, b);
  return ba[0] != 0 && ba[0] == bb[0] && ba[1] == bb[1] && bb[2] == ba[2] + 1;
}

// The walk and flashing don't walk the file gives a later phase of a
// sequence (the pedestrians crossing beside that part of the green); a time
// longer than the record holds is told and not kept.
void keepSequencePedestrianTimes(const TUtdfIntersection& n, int phase, TSequencePhaseStaticRecord& q) {
  if (!IsPhaseWithin(n, phase)) return;
  const TUtdfPhaseData& ph = n.PhasingData[size_t(phase - 1)];
  for (const auto& [which, value] : {std::pair{kSequenceWalk, ph.Walk}, std::pair{kSequenceDontWalk, ph.DontWalk}}) {
    if (!UtdfValuePresent(value) || !(value > 0) || SetSequencePedestrianTime(q, which, value)) continue;
    const QString line = QString::asprintf(kUtdfSequencePedestrianTimeFormat,
                                           which == kSequenceWalk ? "walk" : "flashing don't walk", phase, n.IDNumber,
                                           double(value), kSequencePedestrianTimeMax);
    TUtdfWarningLines& warnings = UtdfState().UtdfWarnings;
    warnings.appendOnce(line);
  }
}

// An exclusive pedestrian phase that one ring runs between two streets,
// right after the one's phases and right before the other's, lags the first
// street as much as it leads the second: a controller reaches the barrier
// only where both rings do, so an export writes it in whichever barrier its
// rings fill, which need not be the street the document holds it on. A
// merge that reads it as lagging (leading) one street keeps it where the
// document holds it leading (lagging) the other, when the file's times run
// it there too; read over, the street moved and the phase ran twice.
void keepHeldPedestrianStreet(TUtdfIntersection& n, int plan, ArtOrientationIndex ar,
                              const TIntersectStaticRecord& st, const TIntersectTimingPlanRecord& held, int phase,
                              DirectionIndex& street, SequenceIndex& sequence) {
  const DirectionIndex other = AxisPrimary[street] == AxisPrimary[DIRight] ? AxisPrimary[DIInto] : AxisPrimary[DIRight];
  const SequenceIndex heldSeq = held.ApproachData[other].ApproachWide.PedPhaseSeq;
  if (st.ApproachData[other].MovementData[Pedestrian].PhaseNumber != phase) return;
  if (!((heldSeq == Lead && sequence == Lag) || (heldSeq == Lag && sequence == Lead))) return;
  if (held.ApproachData[street].ApproachWide.PedPhaseSeq != None &&
      st.ApproachData[street].MovementData[Pedestrian].PhaseNumber == phase)
    return;
  for (ArtOrientationIndex o : kIntersectionCompass) {
    if (AxisPrimary[DirectionOfOrientation(ar, o)] != other) continue;
    for (LaneGroupIndex g : {Thru, LftTrn}) {
      const TPackedByteArray phases = n.GetLaneGroupPhases(MappedDirection(n, o), MappedLaneGroup(n, o, g), true);
      for (uint8_t q : phases) {
        if (q == 0 || int(q) == phase) continue;
        const bool next = heldSeq == Lead ? runsNext(n, plan, uint8_t(phase), q, true)
                                          : runsNext(n, plan, q, uint8_t(phase), true);
        if (!next) continue;
        street = other;
        sequence = heldSeq;
        return;
      }
    }
  }
}

// The phases lanes of permitted phases alone run, in the list's order: a
// phase that runs at the very time of one listed before it (beside it, in
// the other ring) adds no time of its own.
std::vector<uint8_t> permittedRun(const TUtdfIntersection& n, int plan, const TPackedByteArray& permitted) {
  std::vector<uint8_t> out;
  const auto timed = [&](uint8_t q) {
    if (!IsPhaseWithin(n, q)) return false;
    const TUtdfPhaseData& ph = n.PhasingData[size_t(q - 1)];
    return UtdfValuePresent(ph.PhaseStart) && UtdfValuePresent(ph.PhaseEnd);
  };
  for (const uint8_t q : permitted) {
    if (q == 0 || std::find(out.begin(), out.end(), q) != out.end()) continue;
    const bool beside = timed(q) && std::any_of(out.begin(), out.end(), [&](uint8_t p) {
                          if (!timed(p)) return false;
                          const TUtdfPhaseData &a = n.PhasingData[size_t(p - 1)], &b = n.PhasingData[size_t(q - 1)];
                          return std::fabs(a.PhaseStart - b.PhaseStart) <= 0.05 &&
                                 std::fabs(splitOf(n, plan, p - 1) - splitOf(n, plan, q - 1)) <= 0.05;
                        });
    if (!beside) out.push_back(q);
  }
  return out;
}

// A movement whose lanes run several phases one after the other holds them
// all, in the order they run, as long as the first is its phase number and
// no more than three: its split spans them. The plan keeps the split of each
// but the last (seconds; percent once the cycle is known), so that where
// each phase ends is in the document.
// The file may list them in another order than they run (a diamond's
// through listed 3, 6 that runs 6 then 3 across the barrier): where the
// times say so, the movement's phase number becomes the first one run.
void keepPhaseSequence(const TUtdfIntersection& lanesOf, int lanesPlan, bool timesHold,
                       const std::vector<uint8_t>& phases, TMovementStaticRecord& m, TMovementTimingPlanRecord& mt) {
  m.SequencePhaseNumber[0] = m.SequencePhaseNumber[1] = 0;
  for (TSequencePhaseStaticRecord& q : m.SequencePhase) q.Clear();
  m.ActuatedPhase[1].Clear();
  m.ActuatedPhase[2].Clear();
  mt.SequenceSplit[0] = mt.SequenceSplit[1] = 0;
  if (phases.size() < 2 || phases.size() > 3) return;
  // The number the lanes' first phase gave way to (one another kind of lane
  // group lists at the same place) still heads a sequence when the list runs
  // in its own order: an export writes a sequence so, from its first phase.
  const bool listedFirst = phases[0] == m.PhaseNumber;
  if (!listedFirst && std::find(phases.begin(), phases.end(), m.PhaseNumber) == phases.end()) return;
  // A node run by another's controller has its phases timed by that one's
  // rows; on a merge the node still holds the rings an export built from its
  // own movements, which the file does not hold (a phase left out of them
  // would seem to take no time anywhere).
  const TUtdfIntersection* timed = &lanesOf;
  int plan = lanesPlan;
  if (const TUtdfIntersection* c = lanesOf.GetControllingIntersection();
      c && c != &lanesOf && loadedFor(*c, IsPhasingsTableLoaded) && lanesPlan >= 0 &&
      lanesPlan < int(lanesOf.TimingPlan.size())) {
    const int k = c->GetTimingPlanWithID(lanesOf.TimingPlan[size_t(lanesPlan)].PlanID, false);
    if (k < int(c->TimingPlan.size())) {
      timed = c;
      plan = k;
    }
  }
  const TUtdfIntersection& n = *timed;
  const auto chained = [&](const std::vector<uint8_t>& order) {
    for (size_t k = 1; k < order.size(); ++k)
      if (!runsNext(n, plan, order[k - 1], order[k], timesHold)) return false;
    return true;
  };
  // The order they run in: the list's, else (where the times tell) any
  // order in which each phase starts as the one before it ends (a through
  // listed 1, 2, 4 that runs 2, then 1, then 4 across the barrier). Each
  // phase but the last keeps its split, so the diagram tells them apart in
  // any order.
  std::vector<std::vector<uint8_t>> orders{phases};
  if (timesHold && listedFirst) {
    std::vector<uint8_t> other = phases;
    std::sort(other.begin(), other.end());
    do
      if (std::find(orders.begin(), orders.end(), other) == orders.end()) orders.push_back(other);
    while (std::next_permutation(other.begin(), other.end()));
  }
  for (const std::vector<uint8_t>& order : orders) {
    if (chained(order)) {
      // The movement's clearance and minimum are those of its phase number's
      // phase, as they are written back.
      if (order[0] != m.PhaseNumber && loadedFor(lanesOf, IsPhasingsTableLoaded)) phaseTimesFrom(n, order[0], m);
      m.PhaseNumber = order[0];
      for (size_t k = 1; k < order.size(); ++k) {
        m.SequencePhaseNumber[k - 1] = order[k];
        mt.SequenceSplit[k - 1] = splitOf(n, plan, order[k - 1] - 1);
        TMovementStaticRecord own = m;
        phaseTimesFrom(n, order[k], own);
        TSequencePhaseStaticRecord& q = m.SequencePhase[k - 1];
        q.MinimumSplit = own.MinimumSplit;
        q.YellowTime = own.YellowTime;
        q.AllRedTime = own.AllRedTime;
        q.MinimumGreen = own.MinimumGreen;
        q.Kept = RunsAcrossBarrier(n, order[k - 1], order[k]) ? 1 | kSequencePhaseNextBarrier : 1;
        keepSequencePedestrianTimes(n, order[k], q);
        if (IsPhaseWithin(n, order[k])) m.ActuatedPhase[k] = own.ActuatedPhase[0];
      }
      return;
    }
  }
}

// Lanes of permitted phases that run a phase of the other ring beside the
// first (or last) phase of their through, and only there, while the
// opposite approach waits for it: that time the approach runs alone, its
// left turn leading (lagging) the opposite through, as a left of its own
// phase does. The left takes that phase; turning across the opposite
// through it is permitted in its through's phases.
void keepPhaseBesideThrough(const TUtdfIntersection& n, int plan, ApproachDirectionIndex x,
                            ApproachLaneGroupIndex gt, ApproachLaneGroupIndex gl, TIntersectStaticRecord& st,
                            TIntersectTimingPlanRecord& tp, DirectionIndex d, double cycle) {
  TApproachStaticRecord& sap = st.ApproachData[d];
  TApproachTimingPlanRecord& ap = tp.ApproachData[d];
  const TMovementStaticRecord& thru = sap.MovementData[Through];
  const std::vector<int> phases = MovementPhases(thru);
  const int oppThru = st.ApproachData[OppositeDirection[d]].MovementData[Through].PhaseNumber;
  if (phases.empty() || !IsPhaseWithin(n, oppThru) || !IsByteArrayEmpty(n.LaneData[gt][x].Phase) ||
      !IsByteArrayEmpty(n.LaneData[gl][x].Phase))
    return;
  const int left = sap.MovementData[LeftTurn].PhaseNumber;
  if (left != 0 && std::find(phases.begin(), phases.end(), left) == phases.end()) return;
  const auto timed = [&](int q) {
    if (!IsPhaseWithin(n, q)) return false;
    const TUtdfPhaseData& ph = n.PhasingData[size_t(q - 1)];
    return UtdfValuePresent(ph.PhaseStart) && UtdfValuePresent(ph.PhaseEnd) && splitOf(n, plan, q - 1) > 0;
  };
  const auto besides = [&](int p, int q) {
    return timed(p) && timed(q) && BRPOf(n, p)[1] != BRPOf(n, q)[1] &&
           std::fabs(n.PhasingData[size_t(p - 1)].PhaseStart - n.PhasingData[size_t(q - 1)].PhaseStart) <= 0.05 &&
           std::fabs(splitOf(n, plan, p - 1) - splitOf(n, plan, q - 1)) <= 0.05;
  };
  // Listed by no lane group of another approach.
  const auto ownOnly = [&](uint8_t q) {
    for (size_t g = 0; g < size_t(kApproachLaneGroupCount); ++g)
      for (size_t a = 0; a < size_t(kApproachDirectionCount); ++a) {
        if (a == size_t(x)) continue;
        const TUtdfLanesData& l = n.LaneData[g][a];
        if (ByteArrayContains(q, l.Phase) || ByteArrayContains(q, l.PermPhase)) return false;
      }
    return true;
  };
  for (const ApproachLaneGroupIndex g : {gt, gl})
    for (const uint8_t q : n.LaneData[g][x].PermPhase) {
      if (q == 0 || std::find(phases.begin(), phases.end(), int(q)) != phases.end() || !ownOnly(q)) continue;
      SequenceIndex seq = None;
      if (besides(phases.front(), q) && runsNext(n, plan, q, uint8_t(oppThru), true))
        seq = Lead;
      else if (besides(phases.back(), q) && runsNext(n, plan, uint8_t(oppThru), q, true))
        seq = Lag;
      if (seq == None) continue;
      TMovementStaticRecord& lt = sap.MovementData[LeftTurn];
      lt.PhaseNumber = q;
      lt.SequencePhaseNumber[0] = lt.SequencePhaseNumber[1] = 0;
      for (TSequencePhaseStaticRecord& k : lt.SequencePhase) k.Clear();
      lt.ActuatedPhase[1].Clear();
      lt.ActuatedPhase[2].Clear();
      if (loadedFor(n, IsPhasingsTableLoaded)) phaseTimesFrom(n, q, lt);
      TMovementTimingPlanRecord& lp = ap.MovementData[LeftTurn];
      lp.SequenceSplit[0] = lp.SequenceSplit[1] = 0;
      lp.Split = float(splitOf(n, plan, q - 1) * 100.0 / cycle);
      ap.ApproachWide.LeftPhaseSeq = seq;
      sap.ApproachWide.PermittedLeftTurn = 1;
      // The opposite left turning only in its own through's phase runs with
      // that through, neither before nor after it.
      const DirectionIndex dOpp = OppositeDirection[d];
      const int oppLeft = st.ApproachData[dOpp].MovementData[LeftTurn].PhaseNumber;
      if (oppLeft == 0 || oppLeft == oppThru) {
        tp.ApproachData[dOpp].ApproachWide.LeftPhaseSeq = None;
        if (oppLeft == oppThru) st.ApproachData[dOpp].ApproachWide.PermittedLeftTurn = 1;
      }
      return;
    }
}

// The phases of a signal's legs left out of its intersection: timed in its
// controller's plan, in a ring, run by no movement of the intersection and
// named by no lanes of the controller's other nodes, named by no lanes of a leg the
// intersection holds and either by lanes of one it does not (a leg of the
// file left out, or the lane group an export marks such a phase with) or,
// on a merge, by the intersection's own record of such phases (a file
// without lanes). A phase named by no lanes at all is a pedestrian phase,
// not one of these, unless the record says otherwise. Each keeps its
// times and the phase of its ring it runs right after (or right before), so
// that an export puts it back where it ran; one that meets no such phase is
// left to the import's message.
void keepPhasesOfLegsLeftOut(const TUtdfIntersection& Node, int planC, double cycle, TIntersectionParameters& params,
                             const TIntersectTimingPlanRecord& plan) {
  std::vector<TLeftOutPhaseRecord>& kept = params.LeftOutPhase;
  std::set<int> recorded;
  for (const TLeftOutPhaseRecord& k : kept) recorded.insert(k.PhaseNumber);
  kept.clear();
  // The phase belongs to the controller's ring: a member of another node's
  // controller holds that controller's phases, and its splits are the
  // controller's.
  const TUtdfIntersection* ctl = Node.GetControllingIntersection();
  if (!ctl) ctl = &Node;
  if (!(cycle > 0) || planC < 0 || planC >= int(ctl->TimingPlan.size())) return;
  const TIntersectStaticRecord& st = params.Static;
  // The phases the intersection's movements run (a movement not run keeps
  // a phase number of its own that says nothing).
  std::set<int> run;
  for (int d = 0; d < kDirectionCount; ++d)
    for (int m = 0; m < kMovementCount; ++m) {
      const TApproachWideTimingPlanRecord& wide = plan.ApproachData[d].ApproachWide;
      const bool runs = plan.ApproachData[d].MovementData[m].Split > 0 &&
                        (m == Through || (m == LeftTurn && wide.LeftPhaseSeq != None) ||
                         (m == LagLeftTurn && wide.LeftPhaseSeq == LeadPlusLag) ||
                         (m == Pedestrian && wide.PedPhaseSeq != None));
      if (!runs) continue;
      const TMovementStaticRecord& ms = st.ApproachData[d].MovementData[m];
      run.insert(ms.PhaseNumber);
      for (uint8_t q : ms.SequencePhaseNumber) run.insert(q);
    }
  // Phases the lanes of the controller's other nodes name are theirs.
  std::set<int> others;
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(ctl)) {
    if (other == &Node || other->IDNumber == Node.IDNumber) continue;
    for (size_t g = 0; g < kApproachLaneGroupCount; ++g)
      for (size_t x = 0; x < kApproachDirectionCount; ++x) {
        const TUtdfLanesData& l = other->LaneData[g][x];
        for (const uint8_t q : l.Phase) others.insert(q);
        for (const uint8_t q : l.PermPhase) others.insert(q);
      }
  }
  others.erase(0);
  const auto held = [&Node](int x) {
    for (ArtOrientationIndex o : kIntersectionCompass) {
      const ApproachDirectionIndex m = MappedDirection(Node, o);
      if (int(m) == x || int(OppositeApproachDirection[m]) == x) return true;
    }
    return false;
  };
  const auto timed = [&](int p) {
    if (!IsPhaseWithin(Node, p)) return false;
    const TUtdfPhaseData& ph = Node.PhasingData[size_t(p - 1)];
    return UtdfValuePresent(ph.PhaseStart) && ph.BarrierRingPosition[1] > 0 && splitOf(*ctl, planC, p - 1) > 0;
  };
  std::vector<int> found;
  for (int p = 1; p <= int(Node.PhasingData.size()) && p <= 255; ++p) {
    if (run.count(p) || others.count(p) || !timed(p)) continue;
    bool keptLanes = false, outLanes = false;
    for (size_t g = 0; g < kApproachLaneGroupCount; ++g)
      for (int x = 0; x < kApproachDirectionCount; ++x) {
        const TUtdfLanesData& l = Node.LaneData[g][size_t(x)];
        if (ByteArrayContains(uint8_t(p), l.Phase) || ByteArrayContains(uint8_t(p), l.PermPhase))
          (held(x) ? keptLanes : outLanes) = true;
      }
    if (!keptLanes && (outLanes || recorded.count(p))) found.push_back(p);
  }
  const auto startOf = [&](int p) { return double(Node.PhasingData[size_t(p - 1)].PhaseStart); };
  const auto meet = [&](double a, double b) {
    const double d = std::fmod(std::fmod(a - b, cycle) + cycle, cycle);
    return std::min(d, cycle - d) <= 0.15;
  };
  const auto isFound = [&found](int q) { return std::find(found.begin(), found.end(), q) != found.end(); };
  for (const int p : found) {
    if (kept.size() >= size_t(kLeftOutPhaseMax)) break;
    const int ring = BRPOf(Node, p)[1];
    const double start = startOf(p), end = start + splitOf(*ctl, planC, p - 1);
    // A phase of the same ring that a movement runs first, else another of
    // the phases kept here.
    int anchor = 0;
    bool before = false;
    for (const bool ofMovement : {true, false})
      for (const bool after : {true, false})
        for (int q = 1; q <= int(Node.PhasingData.size()) && q <= 255 && anchor == 0; ++q) {
          if (q == p || !timed(q) || BRPOf(Node, q)[1] != ring) continue;
          if (ofMovement != (run.count(q) > 0 || others.count(q) > 0)) continue;
          if (!ofMovement && !isFound(q)) continue;
          if (after ? meet(startOf(q) + splitOf(*ctl, planC, q - 1), start) : meet(startOf(q), end)) {
            anchor = q;
            before = !after;
          }
        }
    if (anchor == 0) continue;
    TMovementStaticRecord times;
    phaseTimesFrom(Node, p, times);
    TLeftOutPhaseRecord k;
    k.PhaseNumber = uint8_t(p);
    k.Anchor = uint8_t(anchor);
    k.Flags = before ? kLeftOutPhaseBeforeAnchor : 0;
    k.Split = float(splitOf(*ctl, planC, p - 1) * 100.0 / cycle);
    k.YellowTime = times.YellowTime;
    k.AllRedTime = times.AllRedTime;
    k.MinimumSplit = times.MinimumSplit;
    k.MinimumGreen = times.MinimumGreen;
    k.WalkTime = times.WalkTime;
    k.FlashingDontWalkTime = times.FlashingDontWalkTime;
    k.ActuatedPhase = times.ActuatedPhase[0];
    kept.push_back(k);
  }
  // Where each ran: in its anchor's barrier, or in one of the left-out legs
  // alone, numbered (and its rings told apart) by the lowest phase there.
  std::map<int, std::pair<uint8_t, int>> ownBarriers;  // file's barrier: number, file's ring of its lowest phase
  for (TLeftOutPhaseRecord& k : kept) {
    const int barrier = BRPOf(Node, k.PhaseNumber)[0], ring = BRPOf(Node, k.PhaseNumber)[1];
    if (barrier == 0 || BRPOf(Node, k.Anchor)[0] == 0) continue;
    if (barrier == BRPOf(Node, k.Anchor)[0]) {
      k.Barrier = 1;
      continue;
    }
    const auto [at, added] = ownBarriers.emplace(barrier, std::pair{uint8_t(ownBarriers.size() + 2), ring});
    k.Barrier = at->second.first;
    k.Ring = ring == at->second.second ? 1 : 2;
  }
}

// The barrier and ring the file put each timed phase of Node's controller
// in, kept where the controller runs several nodes: its barriers are fewer
// than the moments its nodes change street where the file says so.
void keepControllerBarriers(const TUtdfIntersection& Node, int planC, TIntersectionParameters& params) {
  const std::vector<TPhaseBarrierRecord> was = std::move(params.FileBarrier);
  params.FileBarrier.clear();
  const TUtdfIntersection* ctl = Node.GetControllingIntersection();
  if (!ctl) ctl = &Node;
  if (planC < 0 || planC >= int(ctl->TimingPlan.size())) return;
  // Only the other signals it runs count: a node the plan lists that is no
  // signal here runs none of its phases, and an export lists it no more.
  bool several = false;
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(ctl))
    several = several || (other && other->IDNumber != Node.IDNumber && other->IsSignalizedIntersection());
  if (!several) return;
  // A phase no lane of the controller's nodes runs beside another such
  // phase of lower number, of its barrier and starting with it, is the
  // second phase of a pedestrian pair: the import keeps the first alone, and
  // the export writes that one, so the pair's second is no phase kept here.
  const auto laneless = [ctl](int p) {
    for (TUtdfIntersection* n : UtdfIntersections().ControlledBy(ctl))
      if (n && n->LaneCountUsingPhaseHere(p - 1) > 0) return false;
    return true;
  };
  const double pairCycle = ctl->TimingPlan[size_t(planC)].CycleLength;
  const auto secondOfPair = [&](int p) {
    const TUtdfPhaseData& a = ctl->PhasingData[size_t(p - 1)];
    if (!(pairCycle > 0) || !UtdfValuePresent(a.PhaseStart) || !laneless(p)) return false;
    for (int q = 1; q < p; ++q) {
      const TUtdfPhaseData& b = ctl->PhasingData[size_t(q - 1)];
      if (b.BarrierRingPosition[0] != a.BarrierRingPosition[0] || b.BarrierRingPosition[1] == a.BarrierRingPosition[1] ||
          !UtdfValuePresent(b.PhaseStart) || !(splitOf(*ctl, planC, q - 1) > 0) || !laneless(q))
        continue;
      const double apart = std::fmod(std::fabs(double(a.PhaseStart) - double(b.PhaseStart)), pairCycle);
      if (std::min(apart, pairCycle - apart) <= 0.25) return true;
    }
    return false;
  };
  std::vector<TPhaseBarrierRecord> read;
  std::set<int> barriers, rings;
  for (int p = 1; p <= int(ctl->PhasingData.size()) && p <= 255; ++p) {
    if (read.size() >= size_t(kPhaseBarrierMax)) break;
    const TPackedByteArray& brp = BRPOf(*ctl, p);
    // Codes of one digit each, as the file's three-digit codes give them.
    if (brp[0] < 1 || brp[0] > 9 || brp[1] < 1 || brp[1] > 9 || !(splitOf(*ctl, planC, p - 1) > 0)) continue;
    if (secondOfPair(p)) continue;
    TPhaseBarrierRecord r;
    r.PhaseNumber = uint8_t(p);
    r.Barrier = brp[0];
    r.Ring = brp[1];
    read.push_back(r);
    barriers.insert(brp[0]);
    rings.insert(brp[1]);
  }
  // Only a controller of two rings chooses between its nodes' street
  // changes; one ring's barriers are its streets.
  if (barriers.size() < 2 || rings.size() < 2) return;
  // A merge of the same phases (the program's own export, which numbers
  // barriers anew where the times read them otherwise) keeps what the
  // import read; the times decide whether they still describe them.
  const auto samePhases = [](const std::vector<TPhaseBarrierRecord>& a, const std::vector<TPhaseBarrierRecord>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
             return x.PhaseNumber == y.PhaseNumber;
           });
  };
  params.FileBarrier = samePhases(was, read) ? was : read;
}

// The phases of legs left out that the other nodes of Node's controller
// keep (they run in Node's rings too).
std::set<int> leftOutOfOtherControllerNodes(const TUtdfIntersection& Node) {
  std::set<int> out;
  const TUtdfIntersection* ctl = Node.GetControllingIntersection();
  if (!ctl) return out;
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(ctl)) {
    if (other == &Node || other->IDNumber == Node.IDNumber) continue;
    TDiagramRoute* route = nullptr;
    IntersectionLink* link = nullptr;
    if (GetFirstIntersectWithIDNumber(other->IDNumber, route, link) && link && link->IntersectionParameters)
      for (const TLeftOutPhaseRecord& k : link->IntersectionParameters->LeftOutPhase) out.insert(k.PhaseNumber);
  }
  return out;
}

// The phases the other nodes of Node's controller run in the document and
// the intersection (static record st) does not: they fill Node's rings
// beside its own phases, drawn at those nodes.
std::set<int> runByOtherControllerNodes(const TUtdfIntersection& Node, const TIntersectStaticRecord& st) {
  std::set<int> out;
  const TUtdfIntersection* ctl = Node.GetControllingIntersection();
  if (!ctl) return out;
  const auto phasesOf = [](const TIntersectStaticRecord& s) {
    std::set<int> phases;
    for (const TApproachStaticRecord& ap : s.ApproachData)
      for (const TMovementStaticRecord& m : ap.MovementData)
        for (int p : MovementPhases(m)) phases.insert(p);
    return phases;
  };
  const std::set<int> own = phasesOf(st);
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(ctl)) {
    if (other == &Node || other->IDNumber == Node.IDNumber) continue;
    TDiagramRoute* route = nullptr;
    IntersectionLink* link = nullptr;
    if (GetFirstIntersectWithIDNumber(other->IDNumber, route, link) && link && link->IntersectionParameters)
      for (int p : phasesOf(link->IntersectionParameters->Static))
        if (p > 0 && !own.count(p)) out.insert(p);
  }
  return out;
}

// Whether no phase of a runs while one of b does, by the file's starts and
// splits (a tenth of a second let pass); false where one has no time.
bool neverRunTogether(const TUtdfIntersection& Node, int planC, double cycle, const std::vector<int>& a,
                      const std::vector<int>& b) {
  if (!(cycle > 0) || a.empty() || b.empty()) return false;
  const auto span = [&](int q, double& start, double& split) {
    if (!IsPhaseWithin(Node, q)) return false;
    start = Node.PhasingData[size_t(q - 1)].PhaseStart;
    split = splitOf(Node, planC, q - 1);
    return UtdfValuePresent(float(start)) && split > 0 && split < cycle;
  };
  for (int p : a)
    for (int q : b) {
      double s1 = 0, l1 = 0, s2 = 0, l2 = 0;
      if (!span(p, s1, l1) || !span(q, s2, l2)) return false;
      const auto from = [cycle](double u, double v) { return std::fmod(std::fmod(v - u, cycle) + cycle, cycle); };
      if (from(s1, s2) < l1 - 0.1 || from(s2, s1) < l2 - 0.1) return false;
    }
  return true;
}

// The first node Node's controller lists that the file has as no signal
// (0 when none): its phases stay in the controller's rings, unrun.
int listedNodeThatIsNoSignal(const TUtdfIntersection& Node) {
  const TUtdfIntersection* ctl = Node.GetControllingIntersection();
  if (!ctl) return 0;
  for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(ctl))
    if (other && other != &Node && other->IDNumber != Node.IDNumber && !other->IsSignalizedIntersection())
      return other->IDNumber;
  return 0;
}

bool keptAsLeftOut(const TIntersectionParameters& params, int p) {
  return std::any_of(params.LeftOutPhase.begin(), params.LeftOutPhase.end(),
                     [p](const TLeftOutPhaseRecord& k) { return k.PhaseNumber == p; });
}

// The street the legs of diagram directions a and b run along: the name the
// file gives the link entering with the approach of b (the street's far
// side, seen from a), else the link entering with a's. An export writes a
// street's name on its approaches' entries; where the street bends at the
// node (inter-cardinal labels, or no leg to the west but one to the
// northeast) the link opposite a's entry is another street's, and the
// intersection took that street's name.
QString streetAlong(const TUtdfIntersection& Node, ArtOrientationIndex ar, DirectionIndex a, DirectionIndex b) {
  for (const DirectionIndex d : {b, a}) {
    const QString& name = Node.LayoutData.LinkData[MappedDirection(Node, OrientationOfDirection[ar][d])].StreetName;
    if (!name.isEmpty()) return name;
  }
  return QString();
}

}  // namespace

int GetVORNATimingPlanWithName(const QString& Name, bool UseCurrentIfMissing) {
  const DocumentContext& d = Doc();
  // A file without plan IDs (the combined file) holds one plan, the current
  // plan's: not the unnamed plan of a document whose current plan is another.
  if (UseCurrentIfMissing && Name.trimmed().isEmpty()) return d.currentTimingPlanIndex();
  // The document's own export names an unnamed plan, one whose name has a
  // comma or outer blanks, and one named like another plan otherwise than
  // it is held: merged back, each file plan is the plan it was written from.
  const QStringList written = GetUTDFTimingPlanNames();
  for (int i = 0; i < written.size(); ++i)
    if (written[i].compare(Name, Qt::CaseInsensitive) == 0) return i;
  int found = -1;
  for (int i = 0; i < d.timingPlanCount(); ++i)
    if (d.NetworkTimingPlan[size_t(i)].TimingPlanName.get().compare(Name, Qt::CaseInsensitive) == 0) found = i;
  if (found >= 0) return found;
  return UseCurrentIfMissing ? d.currentTimingPlanIndex() : d.timingPlanCount();
}

ArtOrientationIndex CompassOrientationOfRightAt(const TDiagramRoute& ArtFrame, const IntersectionLink& Intersect) {
  const ArtOrientationIndex ar =
      ValidOrientationOfRightAt(ArtFrame.ArterialParameters, Intersect.IntersectionParameters->Static);
  return IsCompassOrientation(ar) ? ar : North;
}

void SetPhaseData(TUtdfIntersection& Node, int PhaseNo, ApproachDirectionIndex MappedApproachDirection,
                  ApproachLaneGroupIndex MappedApproachLaneGroup, TMovementStaticRecord& MovementData) {
  if (PhaseNo < 0 || PhaseNo > 3) return;
  const size_t k0 = size_t(PhaseNo);
  if (loadedFor(Node, IsLanesTableLoaded)) {
    const TUtdfLanesData& lanes = Node.LaneData[MappedApproachLaneGroup][MappedApproachDirection];
    int phase = lanes.Phase[k0];
    if (PhaseNo == 0 && lanes.Phase[1] != 0) {
      // A phase this lane group shares, at the same list position, with a
      // lane group of another kind in another direction is not its own.
      const auto shared = [&](size_t k) {
        const uint8_t e = lanes.Phase[k];
        if (e == 0) return false;
        for (int g = 0; g < kApproachLaneGroupCount; ++g)
          for (int d = 0; d < kApproachDirectionCount; ++d) {
            if (g == MappedApproachLaneGroup || d == MappedApproachDirection) continue;
            const TPackedByteArray& other = Node.LaneData[size_t(g)][size_t(d)].Phase;
            if (other[k] == e) return true;
          }
        return false;
      };
      phase = lanes.Phase[0];
      for (size_t k = 0; k < 4; ++k)
        if (!shared(k)) {
          phase = lanes.Phase[k];
          break;
        }
    }
    if (phase == 0) phase = lanes.PermPhase[k0];
    MovementData.PhaseNumber = uint16_t(phase);
    // The phases run after another number are read again with the plan's splits.
    MovementData.SequencePhaseNumber[0] = MovementData.SequencePhaseNumber[1] = 0;
    for (TSequencePhaseStaticRecord& q : MovementData.SequencePhase) q.Clear();
    MovementData.ActuatedPhase[1].Clear();
    MovementData.ActuatedPhase[2].Clear();
  }
  if (loadedFor(Node, IsPhasingsTableLoaded)) phaseTimesFrom(Node, MovementData.PhaseNumber, MovementData);
}

namespace {

// A side street that is another artery's has its link speeds written from
// that artery's instance (the band speed of the intersection upstream), not
// from this one's, except where that artery begins here: what the data give
// for it belongs to the other instance, which a merge sets, and leaves this
// one's as it holds it.
bool sideSpeedOfAnotherArtery(TDiagramRoute& ArtFrame, IntersectionLink& Intersect, DirectionIndex d) {
  if (d == DIRight || d == DILeft) return false;
  TDiagramRoute* crossRoute = nullptr;
  IntersectionLink* cross = nullptr;
  if (!GetPerpendicularLinkedIntersection(&ArtFrame, &Intersect, crossRoute, 0, cross) || !cross || !crossRoute)
    return false;
  const ArtOrientationIndex o = OrientationOfDirection[CompassOrientationOfRightAt(ArtFrame, Intersect)][d];
  const ArtOrientationIndex crossAr = CompassOrientationOfRightAt(*crossRoute, *cross);
  for (DirectionIndex c : {DIRight, DILeft})
    if (OrientationOfDirection[crossAr][c] == o) return cross->NextIntersect[OppositeDirection[c]] != nullptr;
  return true;
}

}  // namespace

void SetData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect, double Distance,
             bool WarnOnMissingTimingPlan, bool IntoExistingDiagram) {
  TIntersectionParameters& params = *Intersect.IntersectionParameters;
  TIntersectStaticRecord& st = params.Static;
  const TUtdfLayoutData& layout = Node.LayoutData;

  // The name, from the cross street as the intersection stood.
  ArtOrientationIndex ar = CompassOrientationOfRightAt(ArtFrame, Intersect);
  QString name = layout.Name;
  const QString crossStreet = streetAlong(Node, ar, DIInto, DIOutof);
  const bool streetNamed = !crossStreet.isEmpty();
  if (streetNamed) name = crossStreet;
  // A merge whose data name no cross street keeps the intersection's name.
  if (IntoExistingDiagram && !streetNamed && !st.IntersectionWide.NameOfInt.get().isEmpty())
    name = st.IntersectionWide.NameOfInt.get();
  if (name.isEmpty()) name = QString::asprintf(kDefaultIntersectionNameFormat, Node.IDNumber);

  if (!IntoExistingDiagram)
    st.IntersectionWide.LocalOrientationOfRight = ArtFrame.ArterialParameters.ArterialWide.OrientationOfRight;
  ar = CompassOrientationOfRightAt(ArtFrame, Intersect);

  if (loadedFor(Node, IsLayoutTableLoaded)) {
    st.IntersectionWide.NameOfInt.set(name.left(63));
    st.IntersectionWide.Distance = float(Distance);
    st.IntersectionWide.XNtwrk = layout.X;
    st.IntersectionWide.YNtwrk = layout.Y;
    if (UtdfValuePresent(layout.Longitude) && UtdfValuePresent(layout.Latitude) && layout.Longitude != 0 &&
        layout.Latitude != 0) {
      TGPSPositionMeasurement m;
      m.Name.set(QString::fromLatin1(kUtdfPositionName));
      m.Latitude = layout.Latitude;
      m.Longitude = layout.Longitude;
      m.Altitude = 0;
      // A merge of the same file again adds no second copy of the position,
      // nor of the intersection's own position as an export wrote it.
      if (std::find(params.GPSPosition.begin(), params.GPSPosition.end(), m) == params.GPSPosition.end() &&
          !isOwnPositionAsWritten(params, m))
        params.GPSPosition.push_back(m);
    }
  }
  st.IntersectionWide.IDNumber = Node.IDNumber;

  const bool lanesLoaded = loadedFor(Node, IsLanesTableLoaded);
  // The node's flag stands for its lane groups only where none carries its own.
  bool laneGroupCBD = false;
  for (const auto& groups : Node.LaneData)
    for (const TUtdfLanesData& l : groups) laneGroupCBD = laneGroupCBD || l.CBD == 1;
  const int currentPlan = Doc().currentTimingPlanIndex();
  TIntersectTimingPlanRecord* current =
      currentPlan < int(params.TimingPlan.size()) ? &params.TimingPlan[size_t(currentPlan)] : nullptr;
  const TUtdfUnitState& state = UtdfState();
  const double speedFactor = SpeedFactorOf(ModelPreferences().Values().SpeedUnit);

  for (ArtOrientationIndex o : kIntersectionCompass) {
    const DirectionIndex d = DirectionOfOrientation(ar, o);
    const ApproachDirectionIndex x = MappedDirection(Node, o);
    const ApproachLaneGroupIndex gt = MappedLaneGroup(Node, o, Thru), gl = MappedLaneGroup(Node, o, LftTrn),
                                 gr = MappedLaneGroup(Node, o, RghtTrn);
    TApproachStaticRecord& ap = st.ApproachData[d];
    const bool artery = d == DIRight || d == DILeft;

    if (artery && loadedFor(Node, IsLayoutTableLoaded)) {
      const TUtdfLinkData& link = layout.LinkData[MappedDirection(Node, OppositeOrientation[o])];
      if (UtdfValuePresent(link.CurvePtX)) st.IntersectionWide.LinkShape[d].dXControlNtwrk = link.CurvePtX - layout.X;
      if (UtdfValuePresent(link.CurvePtY)) st.IntersectionWide.LinkShape[d].dYControlNtwrk = link.CurvePtY - layout.Y;
    }

    if (lanesLoaded) {
      const TPackedByteArray& thruPhases = Node.LaneData[gt][x].Phase;
      const uint8_t leftPerm = Node.LaneData[gl][x].PermPhase[0];
      if (ByteArrayContains(leftPerm, thruPhases)) ap.ApproachWide.PermittedLeftTurn = 1;
      const TUtdfLanesData& right = Node.LaneData[gr][x];
      const uint8_t rightPerm = right.PermPhase[0];
      const ArtOrientationIndex cw = Clockwise90Orientation[o], ccw = CounterClockwise90Orientation[o];
      if (right.AllowRTOR || right.SatFlowRTOR >= 1 || ByteArrayContains(rightPerm, thruPhases) ||
          ByteArrayContains(rightPerm, Node.LaneData[gl][x].Phase) ||
          ByteArrayContains(rightPerm,
                            Node.LaneData[MappedLaneGroup(Node, cw, Thru)][MappedDirection(Node, cw)].Phase) ||
          ByteArrayContains(rightPerm,
                            Node.LaneData[MappedLaneGroup(Node, ccw, Thru)][MappedDirection(Node, ccw)].Phase))
        ap.ApproachWide.RightTurnOnRed = 1;
    }

    SetPhaseData(Node, 0, x, gt, ap.MovementData[Through]);
    SetPhaseData(Node, 0, x, gl, ap.MovementData[LeftTurn]);
    if (lanesLoaded && ap.MovementData[Through].PhaseNumber == 0) {
      const TUtdfLanesData& right = Node.LaneData[gr][x];
      int p = right.Phase[0];
      if (p == 0 && !ap.ApproachWide.RightTurnOnRed) p = right.PermPhase[0];
      ap.MovementData[Through].PhaseNumber = uint16_t(p);
      SetPhaseData(Node, 0, x, gr, ap.MovementData[Through]);
    }
    if (lanesLoaded) {
      bool leading = false, lagging = false;
      GetLeftTurnSequence(Node, o, utdfPlanOfCurrentPlan(Node), leading, lagging);
      if (leading && lagging) SetPhaseData(Node, 1, x, gl, ap.MovementData[LagLeftTurn]);
    }

    const ApproachLaneGroupIndex groups[kLaneGroupCount] = {gt, gl, gr};
    // Lane groups no role holds (a U-turn made from the left-turn lanes, a
    // second right turn, a turn toward a leg left out) turn with the role of
    // their side, lanes and vehicles: the approach keeps all the file has.
    std::vector<ApproachLaneGroupIndex> folded[kLaneGroupCount];
    for (int a = 0; a < kApproachLaneGroupCount; ++a) {
      const auto u = ApproachLaneGroupIndex(a);
      if (u == gt || u == gl || u == gr) continue;
      bool counted = Node.LaneData[size_t(a)][x].Lanes > 0 || Node.LaneData[size_t(a)][x].Volume > 0;
      for (const TUtdfVolumeData& rec : Node.VolumeData) counted = counted || rec.Volume[u][x] > 0;
      if (!counted) continue;
      folded[u == ALThrough ? Thru : u == ALRightTurn || u == ALHardRightTurn ? RghtTrn : LftTrn].push_back(u);
    }
    // A merge takes nothing from an approach whose leg the data lack: its
    // lane groups' factors are no values, not zeros.
    bool heldByData = !IntoExistingDiagram || InboundLegExists(Node, x);
    for (int k = 0; k < kLaneGroupCount && !heldByData; ++k)
      heldByData = Node.LaneData[groups[k]][x].Lanes > 0 || Node.LaneData[groups[k]][x].Volume > 0;
    for (int k = 0; k < kLaneGroupCount; ++k) {
      const ApproachLaneGroupIndex g = groups[k];
      TLaneGroupStaticRecord& s = ap.LaneGroupData[k];
      if (current) {
        TLaneGroupTimingPlanRecord& l = current->ApproachData[d].LaneGroupData[k];
        double v = 0;
        int counted = 0;
        for (const TUtdfVolumeData& rec : Node.VolumeData) {
          double here = rec.Volume[g][x];
          for (ApproachLaneGroupIndex u : folded[k]) here += rec.Volume[u][x];
          v += here;
          if (here > 0) ++counted;
        }
        const double t = double(state.UtdfCountDurationMinutes) * counted;
        if (loadedFor(Node, IsVolumeTableLoaded) && t > 0)
          l.Volume = keptWord(std::floor(v * 60 / t + 0.5), Node, "hourly volume");
        if (lanesLoaded) {
          const TUtdfLanesData& lanes = Node.LaneData[g][x];
          double unheld = 0;
          for (ApproachLaneGroupIndex u : folded[k]) unheld += std::max(0.0, double(Node.LaneData[u][x].Volume));
          if (l.Volume == 0) l.Volume = keptWord(lanes.Volume + unheld, Node, "volume");
          if (heldByData) {
            l.ConflictingPeds = keptWord(lanes.Peds, Node, "number of conflicting pedestrians");
            if (lanes.Growth > 0) l.VolumeMultiplier = float(lanes.Growth) / 100.0f;
            if (lanes.PHF > 0) l.PeakHourFactor = lanes.PHF;
            l.HeavyVehicles = float(lanes.HeavyVehicles);
            l.Buses = float(lanes.BusStops);
            l.ParkingManeuvers = float(lanes.Parking);
          }
        }
      }
      if (lanesLoaded) {
        const TUtdfLanesData& lanes = Node.LaneData[g][x];
        double laneCount = std::max(0.0, double(lanes.Lanes));
        for (ApproachLaneGroupIndex u : folded[k]) laneCount += std::max(0.0, double(Node.LaneData[u][x].Lanes));
        s.NumOfLanes = keptWord(laneCount, Node, "number of lanes");
        if (!heldByData) continue;
        if (lanes.IdealFlow > 0) s.IdealSaturationFlow = keptWord(lanes.IdealFlow, Node, "ideal saturation flow");
        // The export leaves the widths of lane groups without lanes out; a
        // merge reads that empty cell as 0, which is no width: the
        // document's stays.
        if (UtdfValuePresent(lanes.Width) && (lanes.Width > 0 || !IntoExistingDiagram)) s.AverageWidth = lanes.Width;
        s.Grade = layout.LinkData[x].Grade;
        s.ParkingLane = lanes.Parking >= 0;
        s.CentralBusinessDistrict = lanes.CBD == 1 || (layout.CBD == 1 && !laneGroupCBD);
      }
    }
    if (lanesLoaded) {
      if (artery)
        ap.ApproachWide.DownStreamCapacity =
            clampWord(double(ap.LaneGroupData[Thru].IdealSaturationFlow) * ap.LaneGroupData[Thru].NumOfLanes);
      const int shared = Node.LaneData[gt][x].Shared;
      ap.LaneGroupData[LftTrn].Shared = (shared & 1) != 0;
      ap.LaneGroupData[RghtTrn].Shared = (shared & 2) != 0;
    }

    float speed = 0;
    if (!(IntoExistingDiagram && artery) &&
        !(IntoExistingDiagram && sideSpeedOfAnotherArtery(ArtFrame, Intersect, d)) &&
        NodeLinkSpeed(Node, ArtFrame, Intersect, d, speed))
      setLinkSpeed(params, d, speed, speedFactor, IntoExistingDiagram);
  }

  SetJustTimingPlanData(Node, ArtFrame, Intersect, WarnOnMissingTimingPlan, IntoExistingDiagram);
}

void SetJustTimingPlanData(TUtdfIntersection& Node, TDiagramRoute& ArtFrame, IntersectionLink& Intersect,
                           bool WarnOnMissingTimingPlan, bool IntoExistingDiagram) {
  TIntersectionParameters& params = *Intersect.IntersectionParameters;
  TIntersectStaticRecord& st = params.Static;
  const TUtdfUnitState& state = UtdfState();
  const ArtOrientationIndex ar = CompassOrientationOfRightAt(ArtFrame, Intersect);
  // The phases of legs left out the intersection kept before this read (a
  // merge): their time was told of when they were first read.
  const std::vector<TLeftOutPhaseRecord> leftOutBefore = params.LeftOutPhase;
  const bool timings = loadedFor(Node, IsTimingsTableLoaded);
  const bool phasings = loadedFor(Node, IsPhasingsTableLoaded);
  const bool lanesLoaded = loadedFor(Node, IsLanesTableLoaded);

  if (loadedFor(Node, IsLayoutTableLoaded) && ArtFrame.GetCaption().isEmpty()) {
    NameArteryAndDiagramIfUnnamed(streetAlong(Node, ar, DIRight, DILeft), ArtFrame);
  }

  const QStringList ids = state.UtdfCommonTimingPlanIDs;
  const int passes = ids.isEmpty() ? 1 : int(ids.size());
  for (int pass = 0; pass < passes; ++pass) {
    int planD = Doc().currentTimingPlanIndex();
    int planC = -1;
    if (!ids.isEmpty()) {
      const QString& id = ids[pass];
      planD = GetVORNATimingPlanWithName(id, ids.size() < 2);
      if (planD < 0 || planD >= Doc().timingPlanCount()) continue;
      planC = Node.GetTimingPlanWithID(id, true);
      if (planC >= int(Node.TimingPlan.size())) {
        // A node whose timings the data do not hold (a merge of other
        // tables, or of a Timing table without it) is not told of.
        if (!timings) break;
        const QString text = QString::asprintf(kUtdfMissingPlanFormat, Node.IDNumber, id.toUtf8().constData());
        if (WarnOnMissingTimingPlan) {
          SetGlobalErrorMsg(text, QStringLiteral("TUtdfIntersection.SetJustTimingPlanData"), kUtdfMissingPlanCode, 0,
                            mtError);
          ShowGlobalErrorMessage();
        } else {
          // Told with the warnings of the conversion that met it, not left
          // for the next command to show.
          TUtdfWarningLines& warnings = UtdfState().UtdfWarnings;
          const QString line = QStringLiteral("\r\n") + text;
          warnings.appendOnce(line);
        }
        break;
      }
    }
    if (planD >= int(params.TimingPlan.size())) continue;
    TIntersectTimingPlanRecord& plan = params.TimingPlan[size_t(planD)];
    const TIntersectionWideTimingPlanRecord heldWide = plan.IntersectionWide;
    const double networkCycle = Doc().NetworkTimingPlan[size_t(planD)].CycleLength;
    // A node with plans but none of this name has nothing for the steps that
    // read the UTDF plan.
    const TUtdfTimingPlan* up =
        planC >= 0 && planC < int(Node.TimingPlan.size()) ? &Node.TimingPlan[size_t(planC)] : nullptr;

    if (timings && up) {
      TIntersectionWideTimingPlanRecord& wide = plan.IntersectionWide;
      // Only the combined file's timing plans name a control type.
      if (state.UtdfFileFlavor == kUtdfCombinedFile) {
        wide.ControlType = up->ControlType;
        wide.UtdfLockTimings = up->LockTimings;
        wide.UtdfMaster = up->Master;
        wide.UtdfYield = up->Yield;
      }
      wide.AdjustedCycle = UncoordinatedImpliedCL;
      const float cl = up->CycleLength;
      if (UtdfValuePresent(cl) && cl > 0) {
        wide.AdjustedCycle = Full;
        const double k = networkCycle > 0 ? cl / networkCycle : 0;
        if (k > 0) {
          int best = 0;
          double bestDiff = std::fabs(k - CycleMultiplier[0]) / k;
          for (int i = 1; i < kAdjustCycLenCount; ++i) {
            const double diff = std::fabs(k - CycleMultiplier[i]) / k;
            if (diff < bestDiff) {
              bestDiff = diff;
              best = i;
            }
          }
          wide.AdjustedCycle = AdjustCycLenIndex(best);
          // A multiple of the network cycle only when it is the file's cycle
          // to the tenth of a second the table holds; a nearby multiple would
          // run the signal at another cycle (55 s taken for half of 109 s).
          if (bestDiff > 2.0 / networkCycle || std::fabs(CycleMultiplier[best] * networkCycle - cl) > 0.05) {
            wide.AdjustedCycle = UncoordinatedSpecifiedCL;
            wide.UserSpecifiedCycleLength = cl;
            // Its own cycle keeps the signal out of the coordination: said,
            // unless a merge finds it so already.
            const bool held = IntoExistingDiagram && heldWide.AdjustedCycle == UncoordinatedSpecifiedCL &&
                              std::fabs(heldWide.UserSpecifiedCycleLength - cl) <= 0.05f;
            if (!held)
              UtdfState().UtdfWarnings.appendOnce(
                  QString::asprintf(kUtdfUncoordinatedCycleFormat, Node.IDNumber, double(cl), networkCycle));
          }
        }
      }
    }

    const float cycle = up ? up->CycleLength : Node.GetSumOfSplits(planC);
    const bool splitsFromPlan = (state.UtdfFileFlavor == kUtdfSeparateFiles && timings) ||
                                (state.UtdfFileFlavor == kUtdfCombinedFile && phasings);
    bool skipped[kDirectionCount][2] = {};

    for (ArtOrientationIndex o : kIntersectionCompass) {
      const DirectionIndex d = DirectionOfOrientation(ar, o);
      const ApproachDirectionIndex x = MappedDirection(Node, o);
      const ApproachLaneGroupIndex gt = MappedLaneGroup(Node, o, Thru), gl = MappedLaneGroup(Node, o, LftTrn),
                                   gr = MappedLaneGroup(Node, o, RghtTrn);
      TApproachTimingPlanRecord& ap = plan.ApproachData[d];
      TApproachStaticRecord& sap = st.ApproachData[d];
      if (timings && phasings) {
        bool leading = false, lagging = false;
        GetLeftTurnSequence(Node, o, planC, leading, lagging);
        ap.ApproachWide.LeftPhaseSeq = leading && lagging ? LeadPlusLag : leading ? Lead : lagging ? Lag : None;
      }
      const SequenceIndex seq = ap.ApproachWide.LeftPhaseSeq;
      bool splitFirst = false;
      TPackedByteArray splitPhases{};
      const bool splitPhasing = phasings && GetSplitPhasing(Node, o, planC, splitFirst, splitPhases);

      if (cycle > 0 && splitsFromPlan) {
        for (MovementIndex m : {Through, LeftTurn}) {
          ApproachLaneGroupIndex g = m == Through ? gt : gl;
          TPackedByteArray excluded{};
          double s = 0;
          bool& skip = skipped[d][m == Through ? 0 : 1];
          const uint16_t pn = sap.MovementData[Through].PhaseNumber;
          if (m == Through && phasings &&
              (!sap.ApproachWide.RightTurnOnRed || (pn != 0 && pn == ownRightPermPhase(Node, x, gt, gr)))) {
            const bool known = pn <= 255 && (ByteArrayContains(uint8_t(pn), Node.LaneData[gt][x].Phase) ||
                                             ByteArrayContains(uint8_t(pn), Node.LaneData[gt][x].PermPhase));
            if (!known) {
              g = gr;
              const ArtOrientationIndex ccw = CounterClockwise90Orientation[o];
              excluded = Node.GetLaneGroupPhases(MappedDirection(Node, ccw), MappedLaneGroup(Node, ccw, LftTrn), true);
            }
          }
          const bool leadLagLeft = m == LeftTurn && seq == LeadPlusLag;
          if (lanesLoaded) {
            const TUtdfLanesData& lanes = Node.LaneData[g][x];
            const uint8_t firstPhase = lanes.Phase[0];
            // Whether two phases run side by side is the controller's to say:
            // a node it runs may hold phases of its own making (those an
            // export built from its movements, met again by a merge).
            const TUtdfIntersection* controller = Node.GetControllingIntersection();
            const TUtdfIntersection& rings = controller && controller != &Node && IsPhaseWithin(*controller, firstPhase)
                                                 ? *controller
                                                 : Node;
            std::vector<uint8_t> summed;  // the phases the split spans, in the list's order
            std::vector<uint8_t> besideDropped;  // phases of the other ring the split left for a longer one
            for (size_t j = 0; j < 4; ++j) {
              const uint8_t q = lanes.Phase[j];
              if (q == 0 || ByteArrayContains(q, excluded)) continue;
              const double v = splitOf(Node, planC, q - 1, &skip);
              const bool parallel = IsPhaseWithin(rings, q) && IsPhaseWithin(rings, firstPhase) &&
                                    BRPOf(rings, q)[1] != BRPOf(rings, firstPhase)[1] &&
                                    BRPOf(rings, q)[0] == BRPOf(rings, firstPhase)[0];
              if (parallel) {
                if (v > s) {
                  s = v;
                  SetPhaseData(Node, int(j), x, g, sap.MovementData[m]);
                  besideDropped.insert(besideDropped.end(), summed.begin(), summed.end());
                  summed.assign(1, q);
                } else {
                  besideDropped.push_back(q);
                }
              } else if (!(leadLagLeft && s != 0)) {
                s += v;
                summed.push_back(q);
              }
            }
            const bool permittedOnly = s == 0 && !skip && summed.empty();
            if (permittedOnly) {
              s = spanOf(Node, planC, lanes.PermPhase);
              summed = permittedRun(Node, planC, lanes.PermPhase);
            }
            keepPhaseSequence(Node, planC, ids.size() <= 1, summed, sap.MovementData[m], ap.MovementData[m]);
            // Phases the lanes list that do not run one after the other (or
            // run beside one another in the two rings): the movement keeps
            // one run of them, the others are noted for the import's
            // warnings.
            if (!permittedOnly && summed.size() + besideDropped.size() > 1) {
              const std::vector<int> kept = MovementPhases(sap.MovementData[m]);
              std::vector<int> out;
              std::vector<uint8_t> listed = summed;
              listed.insert(listed.end(), besideDropped.begin(), besideDropped.end());
              for (uint8_t q : listed)
                if (std::find(kept.begin(), kept.end(), int(q)) == kept.end() &&
                    std::find(out.begin(), out.end(), int(q)) == out.end())
                  out.push_back(q);
              const bool noted = std::any_of(Node.PhasesKeptApart.begin(), Node.PhasesKeptApart.end(),
                                             [&](const TUtdfIntersection::TPhasesKeptApart& k) {
                                               return k.LaneGroup == size_t(g) && k.Direction == size_t(x);
                                             });
              if (!out.empty() && !kept.empty() && !noted)
                Node.PhasesKeptApart.push_back({size_t(g), size_t(x), out, kept});
            }
            // Permitted lanes running phases in sequence have the time of
            // them all.
            if (permittedOnly && sap.MovementData[m].SequencePhaseNumber[0] != 0) {
              s = 0;
              for (int q : MovementPhases(sap.MovementData[m])) s += splitOf(Node, planC, q - 1);
            }
          } else {
            const uint16_t pn = sap.MovementData[m].PhaseNumber;
            if (pn != 0) s = splitOf(Node, planC, pn - 1);
            // A sequence kept from the lanes read before: its phases' splits
            // from these timings.
            const std::vector<int> phases = MovementPhases(sap.MovementData[m]);
            for (size_t k = 0; k < 2; ++k)
              ap.MovementData[m].SequenceSplit[k] = k + 1 < phases.size() ? splitOf(Node, planC, phases[k] - 1) : 0.0f;
          }
          if (splitPhasing && splitFirst && seq == LeadPlusLag)
            for (uint8_t q : splitPhases)
              if (q != 0) s += splitOf(Node, planC, q - 1);
          double base = cycle;
          if (timings && up && up->IsActuatedCycleLength)
            base = GetLocalCycleLength(ArtFrame.ArterialParameters, st, plan, networkCycle);
          ap.MovementData[m].Split = base > 0 ? float(s * 100.0 / base) : 0.0f;
          for (int k = 0; k < 2; ++k)
            ap.MovementData[m].SequenceSplit[k] =
                base > 0 ? float(ap.MovementData[m].SequenceSplit[k] * 100.0 / base) : 0.0f;
        }
        // Left-turn lanes of permitted phases alone that run the very phases
        // of their through's sequence turn with it: no phase of theirs leads
        // or lags another approach.
        if (lanesLoaded && timings && phasings && IsByteArrayEmpty(Node.LaneData[gl][x].Phase) &&
            IsByteArrayEmpty(Node.LaneData[gt][x].Phase) && sap.MovementData[Through].SequencePhaseNumber[0] != 0 &&
            MovementPhases(sap.MovementData[LeftTurn]) == MovementPhases(sap.MovementData[Through]))
          ap.ApproachWide.LeftPhaseSeq = None;
      }

      if (phasings && (seq == Lead || seq == Lag || seq == SplitLead || seq == SplitLag) &&
          ap.MovementData[LeftTurn].Split == 0 && sap.MovementData[LeftTurn].PhaseNumber == 0) {
        ap.MovementData[LeftTurn].Split = ap.MovementData[Through].Split;
        ap.MovementData[LeftTurn].SplitFlexibility = ap.MovementData[Through].SplitFlexibility;
        sap.MovementData[LeftTurn] = sap.MovementData[Through];
      }

      if (seq == LeadPlusLag && cycle > 0) {
        double lag = 0;
        const TUtdfLanesData& left = Node.LaneData[gl][x];
        for (size_t j = 1; j < 4 && lag == 0; ++j)
          if (left.Phase[j] != 0) lag = splitOf(Node, planC, left.Phase[j] - 1);
        if (lag == 0)
          for (size_t j = 1; j < 4; ++j)
            if (left.PermPhase[j] != 0) lag += splitOf(Node, planC, left.PermPhase[j] - 1);
        if (lag == 0 && splitPhasing && !splitFirst)
          for (uint8_t q : splitPhases) {
            if (q == 0 || Node.LaneCountUsingPhaseHere(q - 1) <= 0) continue;
            lag += splitOf(Node, planC, q - 1);
            const int pos = positionIn(Node.LaneData[gt][x].Phase, q);
            if (pos >= 0) SetPhaseData(Node, pos, x, gt, sap.MovementData[LagLeftTurn]);
          }
        ap.MovementData[LagLeftTurn].Split = float(lag * 100.0 / cycle);
      }
    }
    if (cycle > 0 && splitsFromPlan && lanesLoaded && phasings && ids.size() <= 1)
      for (ArtOrientationIndex o : kIntersectionCompass)
        keepPhaseBesideThrough(Node, planC, MappedDirection(Node, o), MappedLaneGroup(Node, o, Thru),
                               MappedLaneGroup(Node, o, LftTrn), st, plan, DirectionOfOrientation(ar, o), cycle);

    if (timings && phasings && ids.size() <= 1 && planD == Doc().currentTimingPlanIndex()) {
      keepPhasesOfLegsLeftOut(Node, planC, cycle, params, plan);
      keepControllerBarriers(Node, planC, params);
    }
    // Phases that serve no lane of the node or of a node run by the same
    // controller are pedestrian phases.
    if (timings && cycle > 0) {
      const TUtdfIntersection* controller = Node.GetControllingIntersection();
      // The pedestrian phase each street took here: a street holds one.
      std::map<DirectionIndex, int> pedTaken;
      // The rings whose phases a node's lanes run: a controller of several
      // nodes gives each node's lanes rings of their own (a second node's in
      // rings 3 and 4), and a pedestrian phase belongs to the node whose lanes
      // run its ring.
      const auto lanesRings = [&Node](TUtdfIntersection& n) {
        std::set<int> rings;
        for (int q = 1; q <= int(Node.PhasingData.size()) && q <= 255; ++q)
          if (BRPOf(Node, q)[1] > 0 && n.LaneCountUsingPhase(q - 1) > 0) rings.insert(BRPOf(Node, q)[1]);
        return rings;
      };
      const std::set<int> ownRings = lanesRings(Node);
      for (int p = 0; p < Node.GetPhaseCount(planC); ++p) {
        if (splitOf(Node, planC, p) <= 0 || Node.LaneCountUsingPhase(p) > 0 || keptAsLeftOut(params, p + 1)) continue;
        const int ring = IsPhaseWithin(Node, p + 1) ? int(BRPOf(Node, p + 1)[1]) : 0;
        bool usedElsewhere = false;
        for (TUtdfIntersection* other : UtdfIntersections().ControlledBy(controller)) {
          if (other == &Node || other->GetControllingIntersection() != controller) continue;
          if (other->LaneCountUsingPhase(p) > 0 ||
              (ring > 0 && !ownRings.empty() && !ownRings.count(ring) && lanesRings(*other).count(ring))) {
            usedElsewhere = true;
            break;
          }
        }
        if (usedElsewhere) continue;
        // A node the plan lists that the file has as no signal keeps its
        // phases in the controller's rings but runs none of them here: a
        // phase no lane of the controller's signals runs is taken as its,
        // not as a pedestrian phase of this node.
        if (const int listed = listedNodeThatIsNoSignal(Node); listed > 0) {
          UtdfState().UtdfWarnings.appendOnce(
              QString::asprintf(kUtdfPhaseOfNodeThatIsNoSignalFormat, p + 1, Node.IDNumber, listed));
          continue;
        }
        ArtOrientationIndex target = West;
        uint8_t testedFirst = 0;
        bool matched = false;
        for (ArtOrientationIndex o : kIntersectionCompass) {
          for (LaneGroupIndex g : {Thru, LftTrn}) {
            const uint8_t f = Node.GetLaneGroupPhases(MappedDirection(Node, o), MappedLaneGroup(Node, o, g), true)[0];
            testedFirst = f;
            if (IsPhaseWithin(Node, f) && IsPhaseWithin(Node, p + 1) && BRPOf(Node, f)[0] == BRPOf(Node, p + 1)[0] &&
                BRPOf(Node, f)[1] == BRPOf(Node, p + 1)[1]) {
              target = o;
              matched = true;
              break;
            }
          }
          if (matched) break;
        }
        DirectionIndex ped = AxisPrimary[DirectionOfOrientation(ar, target)];
        SequenceIndex pedSeq = Lead;
        if (IsPhaseWithin(Node, testedFirst) && IsPhaseWithin(Node, p + 1) &&
            ComparePhaseOrder(Node, BRPOf(Node, p + 1), BRPOf(Node, testedFirst)) > 0)
          pedSeq = Lag;
        if (IntoExistingDiagram && phasings)
          keepHeldPedestrianStreet(Node, planC, ar, st, plan, p + 1, ped, pedSeq);
        // A second pedestrian phase of the street (the other ring's, run at
        // the same time) has no movement of its own: the first is kept and
        // the user told which is not.
        if (const auto taken = pedTaken.find(ped); taken != pedTaken.end()) {
          const int q = taken->second;
          const auto ringOf = [&Node](int n) { return IsPhaseWithin(Node, n) ? int(BRPOf(Node, n)[1]) : 0; };
          const QString line = QString::asprintf(kUtdfPedestrianPhaseNotKeptFormat, q, ringOf(q), p + 1, ringOf(p + 1),
                                                 Node.IDNumber, p + 1, q);
          UtdfState().UtdfWarnings.appendOnce(line);
          continue;
        }
        pedTaken[ped] = p + 1;
        if (phasings) {
          plan.ApproachData[ped].ApproachWide.PedPhaseSeq = pedSeq;
          TMovementStaticRecord& pm = st.ApproachData[ped].MovementData[Pedestrian];
          pm.PhaseNumber = uint16_t(p + 1);
          phaseTimesFrom(Node, p + 1, pm);
        }
        plan.ApproachData[ped].MovementData[Pedestrian].Split = float(splitOf(Node, planC, p) * 100.0 / cycle);
      }
    }

    if (timings && phasings) {
      const double localCycle = GetLocalCycleLength(ArtFrame.ArterialParameters, st, plan, networkCycle);
      for (int di = 0; di < kDirectionCount; ++di) {
        const auto d = DirectionIndex(di);
        const DirectionIndex dOpp = OppositeDirection[d];
        TApproachTimingPlanRecord& ap = plan.ApproachData[d];
        TApproachStaticRecord& sap = st.ApproachData[d];
        const bool throughLanes = sap.LaneGroupData[Thru].NumOfLanes > 0;
        if ((plan.ApproachData[dOpp].ApproachWide.LeftPhaseSeq == None || !throughLanes) &&
            ap.MovementData[Through].Split == 0) {
          if (ap.ApproachWide.LeftPhaseSeq != None) {
            sap.MovementData[Through] = sap.MovementData[LeftTurn];
            ap.MovementData[Through] = ap.MovementData[LeftTurn];
          } else if (throughLanes) {
            sap.MovementData[Through] = st.ApproachData[dOpp].MovementData[Through];
            ap.MovementData[Through] = plan.ApproachData[dOpp].MovementData[Through];
          } else if (sap.LaneGroupData[LftTrn].NumOfLanes > 0 && ap.MovementData[LeftTurn].Split > 0) {
            // A turn-only approach whose left runs beside the opposing through
            // is served by its left phase: that phase becomes its through.
            sap.MovementData[Through] = sap.MovementData[LeftTurn];
            ap.MovementData[Through] = ap.MovementData[LeftTurn];
          }
        }
        for (MovementIndex m : {Through, LeftTurn}) {
          TMovementTimingPlanRecord& mt = ap.MovementData[m];
          TMovementStaticRecord& ms = sap.MovementData[m];
          if (skipped[d][m == Through ? 0 : 1]) {
            mt.MovementTimingOptions |= 3;
          } else if (mt.Split <= 0) {
            mt.Split = localCycle > 0 ? float((ms.MinimumSplit - 0.01) * 100.0 / localCycle) : 0.0f;
            if (mt.Split <= 0) {
              mt.Split = 0;
              ms.YellowTime = 0;
              ms.AllRedTime = 0;
            }
          }
        }
        TApproachTimingPlanRecord& op = plan.ApproachData[dOpp];
        const TApproachStaticRecord& sop = st.ApproachData[dOpp];
        const uint16_t leftD = sap.MovementData[LeftTurn].PhaseNumber, leftO = sop.MovementData[LeftTurn].PhaseNumber;
        if (ap.ApproachWide.LeftPhaseSeq == None && op.ApproachWide.LeftPhaseSeq == None &&
            leftD != sop.MovementData[Through].PhaseNumber && leftO != sap.MovementData[Through].PhaseNumber &&
            IsPhaseWithin(Node, leftD) && IsPhaseWithin(Node, leftO) && ap.MovementData[LeftTurn].Split > 0 &&
            op.MovementData[LeftTurn].Split > 0 && BRPOf(Node, leftD)[1] == BRPOf(Node, leftO)[1]) {
          // The earlier position leads; on equal positions the approach met
          // first lags.
          const bool dLeads = BRPOf(Node, leftD)[2] < BRPOf(Node, leftO)[2];
          ap.ApproachWide.LeftPhaseSeq = dLeads ? SplitLead : SplitLag;
          op.ApproachWide.LeftPhaseSeq = dLeads ? SplitLag : SplitLead;
        }
        const SequenceIndex sd = ap.ApproachWide.LeftPhaseSeq, so = op.ApproachWide.LeftPhaseSeq;
        if (((sd == Lead && so == Lag) || (sd == Lag && so == Lead)) &&
            sap.MovementData[Through].PhaseNumber == leftD && sop.MovementData[Through].PhaseNumber == leftO &&
            IsPhaseWithin(Node, leftD) && IsPhaseWithin(Node, leftO) && ap.MovementData[LeftTurn].Split > 0 &&
            op.MovementData[LeftTurn].Split > 0) {
          // Split phases run one after the other. When the phases of the two
          // overlap in time, the one that leads runs alone only until the
          // other starts: that part is its left, the rest its through beside
          // the other's through.
          const TPackedByteArray pd = approachPhases(Node, OrientationOfDirection[ar][d]);
          const TPackedByteArray po = approachPhases(Node, OrientationOfDirection[ar][dOpp]);
          std::vector<uint8_t> both(pd.begin(), pd.end());
          both.insert(both.end(), po.begin(), po.end());
          const double spanD = spanOf(Node, planC, pd), spanO = spanOf(Node, planC, po),
                       spanBoth = spanOf(Node, planC, both);
          if (cycle > 0 && spanBoth > 0 && spanD + spanO > spanBoth + 0.1 && spanD < spanBoth + 0.1 &&
              spanO < spanBoth + 0.1) {
            TApproachTimingPlanRecord& leads = sd == Lead ? ap : op;
            TApproachTimingPlanRecord& lags = sd == Lead ? op : ap;
            const double leadSpan = sd == Lead ? spanD : spanO, lagSpan = sd == Lead ? spanO : spanD;
            const double alone = spanBoth - lagSpan;
            leads.MovementData[LeftTurn].Split = float(alone * 100.0 / cycle);
            leads.MovementData[Through].Split = float((leadSpan - alone) * 100.0 / cycle);
            lags.MovementData[Through].Split = float(lagSpan * 100.0 / cycle);
            lags.ApproachWide.LeftPhaseSeq = None;
          } else {
            ap.ApproachWide.LeftPhaseSeq = SequenceIndex(sd + 3);
            op.ApproachWide.LeftPhaseSeq = SequenceIndex(so + 3);
          }
        }
        // Opposite approaches served one after the other (a T-junction whose
        // stem turns only, split phasing by throughs): in one ring, or, where
        // neither left runs a protected phase, in two whose phases of the
        // two never run at once at a controller of several nodes (it puts a
        // node's split phases in the rings its other nodes leave free). Shown
        // side by side they would take the ring's time once, so they become
        // split phases, each with its through as its turn.
        const uint16_t thruD = sap.MovementData[Through].PhaseNumber, thruO = sop.MovementData[Through].PhaseNumber;
        // Where the controller runs other nodes too: a node of its own runs
        // its streets in barriers of their own, which no split phase crosses
        // (a corner's two legs read as one street).
        const TUtdfIntersection* ctl = Node.GetControllingIntersection() ? Node.GetControllingIntersection() : &Node;
        bool severalNodes = false;
        for (const TUtdfIntersection* other : UtdfIntersections().ControlledBy(ctl))
          severalNodes = severalNodes || (other && other->IDNumber != Node.IDNumber);
        const auto noProtectedLeft = [&](DirectionIndex a) {
          const ArtOrientationIndex o = OrientationOfDirection[ar][a];
          return IsByteArrayEmpty(
              Node.GetLaneGroupPhases(MappedDirection(Node, o), MappedLaneGroup(Node, o, LftTrn), true));
        };
        // The same where one of the two turns left in its own through's
        // phase and the other has no left at all (a split-phased street one
        // of whose approaches has no left turn), their phases one after the
        // other in one ring and barrier: read as a left leading or lagging
        // the opposing through, its through would run beside that through
        // instead of after it. Its left keeps its own record.
        const auto leftInOwnThrough = [&](DirectionIndex a) {
          const SequenceIndex s = plan.ApproachData[a].ApproachWide.LeftPhaseSeq;
          const TMovementStaticRecord* m = st.ApproachData[a].MovementData;
          return (s == Lead || s == Lag) && m[LeftTurn].PhaseNumber == m[Through].PhaseNumber &&
                 MovementPhases(m[LeftTurn]).size() == 1 && MovementPhases(m[Through]).size() == 1 &&
                 plan.ApproachData[a].MovementData[LeftTurn].Split > 0;
        };
        // (A left turning permitted beside its through has no phase of its own.)
        const auto noLeft = [&](DirectionIndex a) {
          const TMovementStaticRecord* m = st.ApproachData[a].MovementData;
          return plan.ApproachData[a].ApproachWide.LeftPhaseSeq == None && MovementPhases(m[Through]).size() == 1 &&
                 (m[LeftTurn].PhaseNumber == 0 || m[LeftTurn].PhaseNumber == m[Through].PhaseNumber ||
                  !(plan.ApproachData[a].MovementData[LeftTurn].Split > 0));
        };
        const bool bothWithout = ap.ApproachWide.LeftPhaseSeq == None && op.ApproachWide.LeftPhaseSeq == None;
        const bool oneWithout =
            (leftInOwnThrough(d) && noLeft(dOpp)) || (noLeft(d) && leftInOwnThrough(dOpp));
        const bool oneRing = thruD != thruO && IsPhaseWithin(Node, thruD) && IsPhaseWithin(Node, thruO) &&
                             BRPOf(Node, thruD)[1] == BRPOf(Node, thruO)[1];
        const bool inTurn =
            bothWithout ? oneRing || (severalNodes && noProtectedLeft(d) && noProtectedLeft(dOpp) &&
                                      neverRunTogether(Node, planC, cycle, MovementPhases(sap.MovementData[Through]),
                                                       MovementPhases(sop.MovementData[Through])))
                        : oneRing && BRPOf(Node, thruD)[0] == BRPOf(Node, thruO)[0];
        if (d < dOpp && (bothWithout || oneWithout) &&
            thruD != thruO && IsPhaseWithin(Node, thruD) && IsPhaseWithin(Node, thruO) &&
            ap.MovementData[Through].Split > 0 && op.MovementData[Through].Split > 0 && inTurn &&
            Node.LaneCountUsingPhaseHere(thruD - 1) > 0 && Node.LaneCountUsingPhaseHere(thruO - 1) > 0) {
          const bool dFirst = ComparePhaseOrder(Node, BRPOf(Node, thruD), BRPOf(Node, thruO)) < 0;
          const bool dTurns = oneWithout && leftInOwnThrough(d), oTurns = oneWithout && leftInOwnThrough(dOpp);
          ap.ApproachWide.LeftPhaseSeq = dFirst ? SplitLead : SplitLag;
          op.ApproachWide.LeftPhaseSeq = dFirst ? SplitLag : SplitLead;
          if (!dTurns) {
            sap.MovementData[LeftTurn] = sap.MovementData[Through];
            ap.MovementData[LeftTurn] = ap.MovementData[Through];
          }
          if (!oTurns) {
            st.ApproachData[dOpp].MovementData[LeftTurn] = sop.MovementData[Through];
            op.MovementData[LeftTurn] = op.MovementData[Through];
          }
        }
      }
      for (int di = 0; di < kDirectionCount; ++di)
        plan.ApproachData[di].ApproachWide.PhaseSequenceLock =
            st.ApproachData[OppositeDirection[di]].ApproachWide.PermittedLeftTurn ? PL_AllCombosLocked
                                                                                  : PL_AllCombosUnlocked;
      if (up && cycle > 0) {
        const double ringCycle = up->IsActuatedCycleLength ? localCycle : cycle;
        std::set<int> elsewhere;
        if (IntoExistingDiagram) {
          elsewhere = leftOutOfOtherControllerNodes(Node);
          const std::set<int> run = runByOtherControllerNodes(Node, st);
          elsewhere.insert(run.begin(), run.end());
        }
        tellRingsOffCycle(Node, ArtFrame, st, plan, planC, ringCycle, leftOutBefore, elsewhere);
      }
    }

    if (timings && up && UtdfValuePresent(up->Offset) && cycle > 0) {
      plan.IntersectionWide.Offset = storedOffsetPercent(up->Offset * 100.0 / cycle);
      if (!(up->Offset >= 0 && up->Offset < cycle)) {
        const QString line = QString::asprintf(kUtdfOffsetOffCycleFormat, Node.IDNumber, double(up->Offset),
                                               double(cycle), plan.IntersectionWide.Offset * double(cycle) / 100.0);
        UtdfState().UtdfWarnings.appendOnce(line);
      }
    }

    Intersect.LinkFlags = 0;
    if (timings && up) {
      uint8_t heldNames[kDirectionCount];
      for (int a = 0; a < kDirectionCount; ++a) {
        uint8_t& placement = plan.ApproachData[a].ApproachWide.RingTimePlacement;
        heldNames[a] = placement & (kReferenceSequencePhaseMask | kReferenceRunByAnotherNode);
        placement &= uint8_t(~(kReferenceSequencePhaseMask | kReferenceRunByAnotherNode));
      }
      if (!referenceOfPair(*up, st, plan, DIRight, cycle) && !referenceOfPair(*up, st, plan, DIInto, cycle) &&
          !referenceInSequence(*up, st, plan, cycle)) {
        Intersect.LinkFlags = 1;
        plan.IntersectionWide.OffsetForSideStreet = 0;
        plan.IntersectionWide.OffsetReference = EndGreen;
        // Another node's phase: the export names the reference by that node's.
        if (referenceRunByAnotherNode(Node, *up))
          plan.ApproachData[DIRight].ApproachWide.RingTimePlacement |= kReferenceRunByAnotherNode;
      }
      plan.IntersectionWide.Offset = storedOffsetPercent(plan.IntersectionWide.Offset);
      // The phase times of the Phasing data belong to one plan: with several
      // plans they say nothing of this one.
      if (phasings && ids.size() <= 1 && UtdfValuePresent(up->Offset) && cycle > 0)
        keepFilePhaseStarts(Node, planC, ArtFrame, st, plan, networkCycle, up->Offset * 100.0 / cycle,
                            // A member's offset is set against its controller's afterwards.
                            (plan.ApproachData[DIRight].ApproachWide.RingTimePlacement & kReferenceRunByAnotherNode) &&
                                    Node.GetControllingIntersection() == &Node
                                ? namedEventShift(Node, *up, cycle)
                                : std::nullopt);
      keepFileReferenceNaming(ArtFrame, st, plan, networkCycle, *up);
      if (IntoExistingDiagram) keepHeldReference(ArtFrame, plan, st, heldWide, networkCycle);
      // A reference held keeps the name it had.
      const TIntersectionWideTimingPlanRecord& wide = plan.IntersectionWide;
      if (IntoExistingDiagram && wide.Offset == heldWide.Offset && wide.OffsetReference == heldWide.OffsetReference &&
          wide.OffsetForSideStreet == heldWide.OffsetForSideStreet)
        for (int a = 0; a < kDirectionCount; ++a) {
          uint8_t& placement = plan.ApproachData[a].ApproachWide.RingTimePlacement;
          placement = uint8_t((placement & ~(kReferenceSequencePhaseMask | kReferenceRunByAnotherNode)) | heldNames[a]);
        }
    }
  }
}

bool NodeLinkSpeed(const TUtdfIntersection& Node, const TDiagramRoute& ArtFrame, const IntersectionLink& Intersect,
                   DirectionIndex d, float& Speed) {
  // The separate tables carry speeds only in the Lanes table; the combined
  // file also in its links.
  if (!loadedFor(Node, IsLinksTableLoaded) && !loadedFor(Node, IsLanesTableLoaded)) return false;
  const ArtOrientationIndex o = OrientationOfDirection[CompassOrientationOfRightAt(ArtFrame, Intersect)][d];
  if (!IsCompassOrientation(o)) return false;
  const float speed = Node.LayoutData.LinkData[MappedDirection(Node, o)].Speed;
  if (!UtdfValuePresent(speed) || speed <= 0) return false;
  Speed = speed;
  return true;
}

void PlaceArteryLinkSpeeds(TDiagramRoute& ArtFrame) {
  const double speedFactor = SpeedFactorOf(ModelPreferences().Values().SpeedUnit);
  for (DirectionIndex d : {DIRight, DILeft}) {
    const int step = d == DIRight ? 0 : 1;
    const int limit = TotalIntersectionCount() + 1;
    int walked = 0;
    for (IntersectionLink* i = ArtFrame.FirstIntersect[step]; i && i->NextIntersect[step] && walked < limit;
         i = i->NextIntersect[step], ++walked) {
      const IntersectionLink& next = *i->NextIntersect[step];
      const TUtdfIntersection* node =
          UtdfIntersections().Find(next.IntersectionParameters->Static.IntersectionWide.IDNumber);
      float speed = 0;
      if (node && NodeLinkSpeed(*node, ArtFrame, next, d, speed))
        setLinkSpeed(*i->IntersectionParameters, d, speed, speedFactor, true);
    }
    // The first intersection's speed entering from the leg beyond the
    // artery's end is held as its band speed outward, as a new document holds it.
    IntersectionLink* first = ArtFrame.FirstIntersect[step];
    if (!first || !first->NextIntersect[step]) continue;
    const TUtdfIntersection* node =
        UtdfIntersections().Find(first->IntersectionParameters->Static.IntersectionWide.IDNumber);
    float speed = 0;
    if (node && NodeLinkSpeed(*node, ArtFrame, *first, d, speed))
      setLinkSpeed(*first->IntersectionParameters, OppositeDirection[d], speed, speedFactor, true);
  }
}

bool LanePhasesRunInARow(const TUtdfIntersection& Node, const TUtdfIntersection& Controller) {
  for (const auto& group : Node.LaneData)
    for (const TUtdfLanesData& l : group) {
      if (l.Lanes <= 0) continue;
      std::vector<uint8_t> phases;
      for (uint8_t q : l.Phase)
        if (q) phases.push_back(q);
      if (phases.size() < 2) continue;
      if (phases.size() > 3) return false;
      std::sort(phases.begin(), phases.end());
      for (int plan = 0; plan < int(Controller.TimingPlan.size()); ++plan) {
        bool inRow = false;
        std::vector<uint8_t> order = phases;
        do {
          inRow = true;
          for (size_t k = 1; k < order.size() && inRow; ++k)
            inRow = runsNext(Controller, plan, order[k - 1], order[k], true);
        } while (!inRow && std::next_permutation(order.begin(), order.end()));
        if (!inRow) return false;
      }
    }
  return true;
}

QString UtdfLaneGroupWords(size_t LaneGroup, size_t Direction) {
  static const char* const wayWord[kApproachDirectionCount] = {"northbound",     "southbound",     "eastbound",
                                                               "westbound",      "northeastbound", "southwestbound",
                                                               "southeastbound", "northwestbound"};
  static const char* const groupWord[kApproachLaneGroupCount] = {"through",        "left turn",       "right turn",
                                                                 "hard left turn", "hard right turn", "U-turn"};
  if (LaneGroup >= size_t(kApproachLaneGroupCount) || Direction >= size_t(kApproachDirectionCount)) return {};
  return QLatin1String(wayWord[Direction]) + QLatin1Char(' ') + QLatin1String(groupWord[LaneGroup]);
}

namespace {

// The phases a lane group lists that its controller has.
std::vector<uint8_t> PhasesListedWithin(const TUtdfLanesData& Lanes, const TUtdfIntersection& Controller) {
  std::vector<uint8_t> listed;
  for (uint8_t q : Lanes.Phase)
    if (q && IsPhaseWithin(Controller, q)) listed.push_back(q);
  return listed;
}

// The controller running Node (Node itself without one), where its phasing
// and a timing plan are read; null otherwise.
const TUtdfIntersection* PhasedControllerOf(const TUtdfIntersection& Node) {
  const TUtdfIntersection* c = Node.GetControllingIntersection();
  if (!c) c = &Node;
  return loadedFor(*c, IsPhasingsTableLoaded) && !c->TimingPlan.empty() ? c : nullptr;
}

// The nodes controller c runs, Node first.
std::vector<const TUtdfIntersection*> NodesRunWith(const TUtdfIntersection& Node, const TUtdfIntersection* c) {
  std::vector<const TUtdfIntersection*> run{&Node};
  for (const TUtdfIntersection* o : UtdfIntersections().ControlledBy(c))
    if (o != &Node && o->GetControllingIntersection() == c) run.push_back(o);
  return run;
}

// Whether phase q is run by lanes of the controller other than Node's lane
// group (g0, x0).
bool PhaseRunByOtherLanes(const std::vector<const TUtdfIntersection*>& run, const TUtdfIntersection& Node,
                          uint8_t q, size_t g0, size_t x0) {
  for (const TUtdfIntersection* o : run)
    for (size_t g = 0; g < size_t(kApproachLaneGroupCount); ++g)
      for (size_t x = 0; x < size_t(kApproachDirectionCount); ++x)
        if ((o != &Node || g != g0 || x != x0) && o->LaneData[g][x].Lanes > 0 &&
            ByteArrayContains(q, o->LaneData[g][x].Phase))
          return true;
  return false;
}

// Takes the phases `out` off a lane group's list of phases (g, x), the others
// keeping their order, and names them and those it keeps.
QString TakePhasesOff(TPackedByteArray& phases, const std::vector<int>& out, size_t g, size_t x) {
  TPackedByteArray kept{};
  size_t n = 0;
  for (uint8_t q : phases)
    if (q && std::find(out.begin(), out.end(), int(q)) == out.end() && n < kept.size()) kept[n++] = q;
  phases = kept;
  QStringList numbers, keptNumbers;
  for (int q : out) numbers << QString::number(q);
  for (uint8_t q : phases)
    if (q) keptNumbers << QString::number(q);
  return QStringLiteral("%1 %2 of the %3 (which keeps %4 %5)")
      .arg(out.size() == 1 ? QStringLiteral("phase") : QStringLiteral("phases"), numbers.join(QStringLiteral(", ")),
           UtdfLaneGroupWords(g, x), keptNumbers.size() == 1 ? QStringLiteral("phase") : QStringLiteral("phases"),
           keptNumbers.join(QStringLiteral(", ")));
}

}  // namespace

QString LeavePhasesRunAgainOut(TUtdfIntersection& Node) {
  const TUtdfIntersection* c = PhasedControllerOf(Node);
  if (!c) return {};
  const std::vector<const TUtdfIntersection*> run = NodesRunWith(Node, c);
  QStringList parts;
  for (size_t g = 0; g < size_t(kApproachLaneGroupCount); ++g)
    for (size_t x = 0; x < size_t(kApproachDirectionCount); ++x) {
      TUtdfLanesData& l = Node.LaneData[g][x];
      if (l.Lanes <= 0) continue;
      const std::vector<uint8_t> listed = PhasesListedWithin(l, *c);
      if (listed.size() < 2) continue;
      // The phases the lanes run without a stop from their first one on
      // (phases beside it in the other ring run with it), in any plan.
      std::set<uint8_t> kept{listed[0]};
      for (bool grown = true; grown;) {
        grown = false;
        for (uint8_t q : listed) {
          if (kept.count(q)) continue;
          bool joins = false;
          for (uint8_t k : kept) {
            const TPackedByteArray &bq = BRPOf(*c, q), &bk = BRPOf(*c, k);
            joins = joins || (bq[0] != 0 && bq[0] == bk[0] && bq[1] != bk[1]);
            for (int plan = 0; plan < int(c->TimingPlan.size()) && !joins; ++plan)
              joins = runsNext(*c, plan, k, q, true) || runsNext(*c, plan, q, k, true);
          }
          if (joins) {
            kept.insert(q);
            grown = true;
          }
        }
      }
      // Only a phase other lanes of the node or of another node on its
      // controller run is left out here: the controller keeps it, timed by
      // them.
      std::vector<int> out;
      for (uint8_t q : listed)
        if (!kept.count(q) && PhaseRunByOtherLanes(run, Node, q, g, x)) out.push_back(q);
      if (out.empty()) continue;
      parts << TakePhasesOff(l.Phase, out, g, x);
    }
  if (parts.isEmpty()) return {};
  Node.ResetCaches();
  return QStringLiteral("\tNode #%1: %2.").arg(Node.IDNumber).arg(parts.join(QStringLiteral("; ")));
}

QString LeaveRunsBesideOtherNodesOut(TUtdfIntersection& Node) {
  // A node another node's plan runs takes that node's movements where its
  // lanes hold none of the diagram's; the controller's own node cannot.
  const TUtdfIntersection* c = Node.GetControllingIntersection();
  if (c && c != &Node) return {};
  c = &Node;
  if (!loadedFor(*c, IsPhasingsTableLoaded) || c->TimingPlan.empty()) return {};
  const std::vector<const TUtdfIntersection*> run = NodesRunWith(Node, c);
  if (run.size() < 2) return {};
  // A movement runs its own phase and the phases its sequence runs next.
  constexpr size_t held = 1 + std::extent_v<decltype(TMovementStaticRecord::SequencePhaseNumber)>;
  // Right turns time no movement of the diagram; they often run on as
  // overlaps themselves, so they tell nothing of whose phase it is.
  const auto timesMovement = [](size_t g) { return g != size_t(ALRightTurn) && g != size_t(ALHardRightTurn); };
  // Whether lanes of node o that time a movement, other than the lane group
  // (g0, x0) of Node, run phase q protected.
  const auto runAt = [&](const TUtdfIntersection& o, uint8_t q, size_t g0, size_t x0) {
    for (size_t g = 0; g < size_t(kApproachLaneGroupCount); ++g)
      for (size_t x = 0; x < size_t(kApproachDirectionCount); ++x)
        if (timesMovement(g) && (&o != &Node || g != g0 || x != x0) && o.LaneData[g][x].Lanes > 0 &&
            ByteArrayContains(q, o.LaneData[g][x].Phase))
          return true;
    return false;
  };
  QStringList parts;
  for (size_t g = 0; g < size_t(kApproachLaneGroupCount); ++g) {
    if (!timesMovement(g)) continue;
    for (size_t x = 0; x < size_t(kApproachDirectionCount); ++x) {
      TUtdfLanesData& l = Node.LaneData[g][x];
      if (l.Lanes <= 0) continue;
      const std::vector<uint8_t> listed = PhasesListedWithin(l, *c);
      if (listed.size() <= held) continue;
      // A phase no other lanes of the node run, which lanes of another node
      // on the controller run, is that node's: these lanes run on beside it.
      std::vector<int> out;
      for (uint8_t q : listed) {
        if (runAt(Node, q, g, x)) continue;
        for (size_t k = 1; k < run.size(); ++k)
          if (runAt(*run[k], q, g, x)) {
            out.push_back(q);
            break;
          }
      }
      if (out.empty() || out.size() == listed.size()) continue;
      std::sort(out.begin(), out.end());
      TPackedByteArray phases{};
      size_t n = 0;
      for (uint8_t q : l.Phase)
        if (q && std::find(out.begin(), out.end(), int(q)) == out.end() && n < phases.size()) phases[n++] = q;
      l.Phase = phases;
      QStringList numbers, keptNumbers;
      for (int q : out) numbers << QString::number(q);
      for (uint8_t q : l.Phase)
        if (q) keptNumbers << QString::number(q);
      parts << QStringLiteral("%1 %2 of the %3 (which keeps %4 %5)")
                   .arg(out.size() == 1 ? QStringLiteral("phase") : QStringLiteral("phases"),
                        numbers.join(QStringLiteral(", ")), UtdfLaneGroupWords(g, x),
                        keptNumbers.size() == 1 ? QStringLiteral("phase") : QStringLiteral("phases"),
                        keptNumbers.join(QStringLiteral(", ")));
    }
  }
  if (parts.isEmpty()) return {};
  Node.ResetCaches();
  return QStringLiteral("\tNode #%1: %2.").arg(Node.IDNumber).arg(parts.join(QStringLiteral("; ")));
}

QString LeaveTurnOverlapsOut(TUtdfIntersection& Node) {
  const TUtdfIntersection* c = PhasedControllerOf(Node);
  if (!c) return {};
  const std::vector<const TUtdfIntersection*> run = NodesRunWith(Node, c);
  QStringList parts;
  for (size_t x = 0; x < size_t(kApproachDirectionCount); ++x) {
    if (Node.LaneData[ALThrough][x].Lanes > 0) continue;
    for (size_t g = 0; g < size_t(kApproachLaneGroupCount); ++g) {
      TUtdfLanesData& l = Node.LaneData[g][x];
      if (l.Lanes <= 0 || !IsByteArrayEmpty(l.Phase)) continue;
      std::vector<uint8_t> listed;
      for (uint8_t q : l.PermPhase)
        if (q && IsPhaseWithin(*c, q) && BRPOf(*c, q)[0] != 0) listed.push_back(q);
      if (listed.size() < 2) continue;
      // The approach's own phases: those no other lanes run protected.
      std::set<uint8_t> ownBarriers;
      for (uint8_t q : listed)
        if (!PhaseRunByOtherLanes(run, Node, q, g, x)) ownBarriers.insert(BRPOf(*c, q)[0]);
      if (ownBarriers.empty()) continue;
      std::vector<int> out;
      for (uint8_t q : listed)
        if (!ownBarriers.count(BRPOf(*c, q)[0]) && PhaseRunByOtherLanes(run, Node, q, g, x)) out.push_back(q);
      if (out.empty()) continue;
      parts << TakePhasesOff(l.PermPhase, out, g, x);
    }
  }
  if (parts.isEmpty()) return {};
  Node.ResetCaches();
  return QStringLiteral("\tNode #%1: %2.").arg(Node.IDNumber).arg(parts.join(QStringLiteral("; ")));
}
