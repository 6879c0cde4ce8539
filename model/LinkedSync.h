#pragma once
// Keeping the linked instances of one intersection equal. After an edit, the
// edited instance's data are copied into the other members of its rings,
// approach by approach matched by compass direction, as far as the ring's
// link kind asks (LinkKindCopies); offsets are carried over so that the
// target's green keeps its relation to the source's. Plus the small helpers
// the model uses everywhere.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
struct IntersectionLink;
struct TIntersectionTimings;

// What one synchronisation changed in one timing plan of the target.
struct TTimingPlanChangedRecord {
  bool PhaseSeqChanged = false;
  bool SplitChanged = false;
  bool OffsetChanged = false;
  bool AdjCycleChanged = false;
  uint8_t SpeedChanged = 0;   // set of TSpeedCategoryIndex
  float OffsetTolerance = 0;  // percent
};

// What a link kind copies from source to target.
struct LinkKindCopyRule {
  bool LockStates;  // TimingOptions of every plan
  bool Timings;     // left-turn sequences, splits, clearances, phase numbers, cycle, offset, pedestrians
  bool RightTurnOnRed;
  bool BandSpeeds;  // parallel arteries only
  bool OneWay;      // parallel arteries only
  bool LaneGroups;
  bool LinkGeometry;   // exclusive direction, downstream capacity, link shapes (parallel only)
  bool IDAndPosition;  // ID number and geographic positions
};
// By LinkTensionIndex; the band-link kinds copy nothing.
LinkKindCopyRule LinkKindCopies(LinkTensionIndex kind);

// Static's local orientation of the right-bound direction, or the artery's
// when the intersection has none of its own.
ArtOrientationIndex GetOrientationOfRightAt(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic);
// The same, with a damaged orientation byte (outside the type) read as OrRight.
ArtOrientationIndex ValidOrientationOfRightAt(const ArterialRecord& artRec, const TIntersectStaticRecord& intStatic);

// Copies from source into target as kind asks (LTEverything, LTTimings or
// LTOffsetOnly; other kinds and null arguments do nothing).
void SyncIntersects(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                    LinkTensionIndex kind, IntersectionLink* target);
// For perpendicular links where neither side's timings take precedence: only
// the source's artery approaches are copied.
void SyncHalfIntersects(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                        LinkTensionIndex kind, IntersectionLink* target);
// Brings every other member of every ring of node in step with node.
void SyncTightLinkedIntersects(TDiagramRoute* route, IntersectionLink* node);
// The same for every intersection of every diagram, in diagram and artery order.
void SyncAllLinkedIntersections();
// Where and how long each phase runs in a plan: start in the master cycle
// and time, both percent of the local cycle. A movement running phases in
// sequence spans them: each but the last has the split the plan keeps for
// it, the last the rest.
struct PhaseSpan {
  double start = 0, time = 0;
};
using PhaseSpans = std::map<int, PhaseSpan>;
PhaseSpans GetPhaseSpans(const ArterialRecord& Arterial, const TIntersectStaticRecord& Static,
                         const TIntersectTimingPlanRecord& Plan, double NetworkCycle);
// A controller's rings and barriers, read from the times its phases run: a
// barrier is a phase's start or end that no phase runs across; between two
// barriers (a segment, percent of the cycle from Origin, the first barrier)
// each ring is a chain of phases, with the idle time before each kept.
struct ControllerRingChain {
  std::vector<int> Phases;
  std::vector<double> Gap;  // idle before each phase
  double End = 0;           // from the segment's start
};
struct ControllerRingSegment {
  double Length = 0;
  std::vector<ControllerRingChain> Chains;
};
struct ControllerRings {
  double Origin = 0;  // in the master cycle, percent
  std::vector<ControllerRingSegment> Segments;
};
// False when the spans give no such structure (every instant inside a phase,
// a phase longer than the cycle from the origin, or one across a barrier).
bool ReadControllerRings(const PhaseSpans& Spans, double Tolerance, ControllerRings& Rings);
// Where each phase runs at each node of a controller: (node's index in the
// list, ring, street), street 0 the node's artery, 1 its cross street.
struct NodePhaseTimings {
  const ArterialRecord* Arterial = nullptr;
  const TIntersectStaticRecord* Static = nullptr;
  const TIntersectTimingPlanRecord* Plan = nullptr;
  // The barrier and ring an import read for each phase (may be null).
  const std::vector<TPhaseBarrierRecord>* FileBarriers = nullptr;
};
// By phase number; FileBarriers: the barrier and ring the file gave each
// phase, as the nodes keep them (none where two nodes disagree).
struct ControllerPhasePlaces : std::map<int, std::set<std::tuple<size_t, int, int>>> {
  std::map<int, std::pair<int, int>> FileBarriers;
  bool FileBarriersDisagree = false;
  void AddFileBarriers(const std::vector<TPhaseBarrierRecord>& Records);
};
ControllerPhasePlaces GetControllerPhasePlaces(const std::vector<NodePhaseTimings>& Nodes);
// The barriers the times show, joined into the controller's. Where the
// nodes keep the barrier and ring a file gave every phase the times place,
// and each of the file's barriers is one run of the segments read, each
// ring's phases in it of one ring of the file, those are the controller's
// barriers: the file may run the nodes' streets apart by fewer barriers than
// the moments the nodes change street (an interchange whose nodes number
// their phases apart). Otherwise the barriers the times show that are none
// are joined: where both rings happen
// to end phases of one street at the same moment (two lead lefts of equal
// time), or the reading began at such a moment, the times show a barrier
// the controller does not have. Two neighbouring segments are one when
// every node runs phases of one street in both, one node runs phases in
// every ring of both (where the rings met by chance), and each ring's chain
// in the one continues as exactly one chain in the other (the same ring at
// some node). Otherwise the reading stands.
void JoinStreetSegments(ControllerRings& Rings, const ControllerPhasePlaces& Places);
// The segments read joined into the barriers the file gave the phases;
// false, with nothing changed, where the file's codes do not describe the
// times (a phase without a code, time no ring runs, a segment across two of
// the file's barriers or rings, a barrier of the file in two runs, fewer
// than two).
bool JoinFileBarriers(ControllerRings& Rings, const ControllerPhasePlaces& Places);
// Where a controller's barriers begin (percent, in the master cycle): the
// times its phases run read as by ReadControllerRings, with the barriers
// JoinStreetSegments finds none left out. Empty where the times give no
// rings. The check of a controller's plan and the UTDF export read a
// controller's barriers so.
std::vector<double> ControllerBarrierMoments(const PhaseSpans& Spans, double Tolerance,
                                             const ControllerPhasePlaces& Places);
// After a split edit at node (before: its timings as they were), where the
// edit left a phase that node's movements ran with one time with several
// (a movement running it alone and another in a sequence): the phases the
// edit gave new times keep them at every movement of every node of the
// controller, the others keep theirs, and in each barrier with a phase the
// edit timed every ring comes out as long as the longest ring holding one
// (the difference at its arterial through phase, else at its last phase the
// edit left alone); each node's phases keep
// the starts the controller's rings give them. False, with nothing changed,
// where the edit did not part a phase's times or the rings cannot be read or
// kept so.
bool KeepControllerRings(TDiagramRoute* route, IntersectionLink* node, const TIntersectionTimings& before);
// An intersection's static record and plans, as they were before an edit.
struct TIntersectionTimings {
  TIntersectStaticRecord Static{};
  std::vector<TIntersectTimingPlanRecord> TimingPlan;
};
TIntersectionTimings TimingsOf(const IntersectionLink& node);
// After an edit of node's timings (before: as they were): an instance of
// node's offset link that ran every phase both run as node did (the other
// node of a diamond interchange one controller runs) takes the new times of
// those phases, and its offset keeps a phase the edit left in place where it
// was. Others, and phases the edit did not change, are left alone.
void SyncControllerMembers(TDiagramRoute* route, IntersectionLink* node, const TIntersectionTimings& before);
// Shares one geographic position between two instances.
void SyncGeoPositions(TDiagramRoute* sourceRoute, TDiagramRoute* targetRoute, IntersectionLink* source,
                      IntersectionLink* target);

// ---------------------------------------------------------------------------
// Small helpers

// Folds a percent into [0, 100) in closed form; NaN and infinities give 0.
void NormalizePercent(float& value);
// The same by value, for the fields of stored records: they are packed, and
// a reference to one is undefined.
inline float NormalizedPercentField(float value) {
  NormalizePercent(value);
  return value;
}
double NormalizedPercent(double value);

inline void SetFlag(uint8_t& flags, uint8_t bits, bool on) {
  flags = static_cast<uint8_t>(on ? (flags | bits) : (flags & ~bits));
}
inline bool FlagIsSet(uint8_t flags, uint8_t bits) { return (flags & bits) != 0; }

// When text holds "(", the characters between the first "(" and the first
// ")" after it are replaced by insert (to its end when there is no ")").
QString InsertStrInParens(const QString& text, const QString& insert);
// Lower case, then each word (run of letters and digits) with its first
// character upper-cased when that is a letter a to z.
QString InitialCapitals(const QString& text);
// Copies size bytes of source into each of count consecutive elements of dest.
void FillStruct(void* dest, size_t count, const void* source, size_t size);
// ArcTan2Safe lives with the geodesy (gps/GpsGeodesy.h).
