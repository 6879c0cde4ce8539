#pragma once
// Undo operations bound to one intersection of a diagram: whole-intersection
// edits and deletions, geographic positions, adding, moving, renaming and
// linking intersections, phase sequences, cycle-length multipliers, offset
// reference points, band actions, values carried downstream, queue lane
// groups and network-view drags. (Offset drags and band-edge drags are in
// documents/UndoEditOperations.h.)
//
// Each keeps the diagram number and the intersection's position and finds
// both again when it executes; an operation whose intersection is gone
// restores nothing and says so (Execute returns false).
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "documents/UndoList.h"
#include "documents/UndoOperations.h"

class TDiagramRoute;
class TUndoNetworkLayout;
struct IntersectionLink;

using TLinkedIntersectsRecords = std::array<IntersectLinkRecord, kLinkTensionCount>;

// Whole intersections kept by diagram and position, each as its chunk group
// (link records included) and given back byte for byte: what an operation
// keeps of every instance its change reaches beyond the one it was made on,
// since bringing linked instances in step again does not give them back
// what they held (offsets are carried within a tolerance, bands recomputed).
class TIntersectionSnapshots {
 public:
  // Keeps node once (a second Add of the same position is ignored).
  void Add(TDiagramRoute* route, IntersectionLink* node);
  // Keeps node and every other member of its rings of the given kinds.
  void AddWithRings(TDiagramRoute* route, IntersectionLink* node, std::span<const LinkTensionIndex> kinds);
  // Keeps node and every instance reached from it through rings of the given
  // kinds, ring after ring (the reach of a linked offset shift).
  void AddLinkedGroup(TDiagramRoute* route, IntersectionLink* node, std::span<const LinkTensionIndex> kinds);
  // Writes every kept intersection back, then rebuilds the run-time links.
  // False when one of them is gone or cannot be read (the others are still
  // restored).
  bool Restore() const;
  int Count() const { return int(kept_.size()); }

 private:
  struct Kept {
    int32_t DiagramNumber;
    int32_t IntersectionNumber;
    QByteArray Bytes;
  };
  std::vector<Kept> kept_;
};

// Every link kind, for AddWithRings.
inline constexpr LinkTensionIndex kAllLinkTensions[] = {LTEverything, LTTimings, LTOffsetOnly, LTBandPrimaryRight,
                                                        LTBandPrimaryLeft};
// The kinds whose members are brought in step (SyncTightLinkedIntersects).
inline constexpr LinkTensionIndex kSyncedLinkTensions[] = {LTEverything, LTTimings, LTOffsetOnly};

// "Intersection Change": the whole intersection (its chunk group as a file
// holds it), its five link records, the diagram's static record and its
// first intersection's distance. For a deletion (Deleted true: the
// intersection is about to be removed) also every intersection's network
// position, the neighbours' through-band actions in every plan and the
// distance of the intersection after it; otherwise the band speeds along
// both directions from the intersection. Undo puts the intersection back
// (re-inserted and re-linked for a deletion) and moves the instances linked
// to it by the offset it restores.
class TUndoEditIntersection : public TUndoIntersectionOperation {
 public:
  TUndoEditIntersection(int DgmRteIndex, IntersectionLink* Int, bool Deleted = false);
  ~TUndoEditIntersection() override;
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Intersection Change"); }

  bool IsDeletion() const { return RestoreNetworkLayout != nullptr; }

  // Through-band actions of the two neighbours (0: next, 1: previous), for
  // each speed category in both band directions (a removal makes a
  // neighbour an end, which rewrites both).
  using TNeighborActionsArray =
      std::array<std::array<std::array<BandActionIndex, kArterialDirectionCount>, kSpeedCategoryCount>, 2>;

  QByteArray IntStream;  // the intersection's chunk group
  // The other instances linked to it, which bringing them in step and
  // shifting linked offsets change: restored last.
  TIntersectionSnapshots LinkedInstances;
  TLinkedIntersectsRecords NextLinkedInt{};
  TDiagramStaticRecord DgmStatic;
  float FirstDistance = 0;
  // The distance of the intersection after a deleted one, which the
  // deletion lengthened and a re-insertion as first intersection resets.
  float SuccessorDistance = 0;
  bool HasSuccessor = false;
  // References by position that a removal moves off the intersection.
  uint16_t StableOffsetInt = 0;
  std::vector<std::pair<int32_t, int32_t>> SynchedIntersections;  // per plan: diagram, intersection
  std::vector<TNeighborActionsArray> NeighborActions;             // one per timing plan
  std::unique_ptr<TUndoNetworkLayout> RestoreNetworkLayout;
  std::vector<std::array<float, kSpeedCategoryCount>> SavedSpeeds;
};

// "Geographic Coordinates Change": the intersection's measured positions.
class TUndoEditIntersectionGPSPosition : public TUndoIntersectionOperation {
 public:
  TUndoEditIntersectionGPSPosition(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Geographic Coordinates Change"); }

  std::vector<TGPSPositionMeasurement> GPSPositionMeasurement;
};

// "New Intersection": removes the intersection just added.
class TUndoAddIntersection : public TUndoIntersectionOperation {
 public:
  TUndoAddIntersection(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("New Intersection"); }

  // The successor's distance before the adding routine's caller changed it.
  float SuccessorDistance = 0;
  bool HasSuccessor = false;
  // What the removal rewrites when the intersection is an end of the
  // artery: the neighbours' through-band actions (per plan, as in
  // TUndoEditIntersection) and the diagram's scale and label offset.
  std::vector<TUndoEditIntersection::TNeighborActionsArray> NeighborActions;
  TDiagramStaticRecord DgmStatic;
  float FirstDistance = 0;
  TUnplacedIntersections Unplaced;
};

// "Move Intersection": SrcIntersect was put before TgtIntersect (nullptr: at
// the end of the artery); undo puts it back.
class TUndoMoveIntersectionOperation : public TUndoIntersectionOperation {
 public:
  TUndoMoveIntersectionOperation(int DgmRteIndex, IntersectionLink* SrcIntersect, IntersectionLink* TgtIntersect);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Move Intersection"); }

  int32_t TargetIntersectionNumber = 0;
  TUnplacedIntersections Unplaced;
};

// "Intersection Rename".
class TUndoRenameIntersection : public TUndoIntersectionOperation {
 public:
  TUndoRenameIntersection(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Intersection Rename"); }

  QString OldName;
};

// "Intersection Link": FromInt's link record of the tension and every
// member of every ring of both intersections, whole (ToDgm / ToInt may be
// absent). Undo exchanges the ring successors back and gives each kept
// instance its records back.
class TUndoLinkIntersection : public TUndoIntersectionOperation {
 public:
  TUndoLinkIntersection(int FromDgm, int ToDgm, IntersectionLink* FromInt, IntersectionLink* ToInt,
                        LinkTensionIndex Tension);
  ~TUndoLinkIntersection() override;
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Intersection Link"); }

  IntersectLinkRecord NextLinkedInt;
  LinkTensionIndex LinkTension;
  TIntersectionSnapshots LinkedInstances;
  // Every intersection's network position, when linking slid a group of
  // arteries onto the other intersection.
  std::unique_ptr<TUndoNetworkLayout> RestoreNetworkLayout;
  TUnplacedIntersections Unplaced;
};

// "Phase Sequence Change": the current-plan left-turn sequence of an
// approach and of the opposite one.
class TUndoPhaseSequence : public TUndoIntersectionOperation {
 public:
  TUndoPhaseSequence(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Phase Sequence Change"); }

  DirectionIndex PhaseDirection;
  SequenceIndex PhaseSequence{};
  SequenceIndex OppPhaseSequence{};
  // The intersection and the members of its rings that the change brought
  // in step, as they were.
  TIntersectionSnapshots Reached;
};

// "Cycle Length Change": the current-plan cycle-length multiplier.
class TUndoCycleLength : public TUndoIntersectionOperation {
 public:
  TUndoCycleLength(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Cycle Length Change"); }

  AdjustCycLenIndex AdjustedCycle{};
  // The intersection and the members of its rings that the change brought
  // in step, as they were.
  TIntersectionSnapshots Reached;
};

// "Offset Reference Point Change".
class TUndoOffsetReference : public TUndoIntersectionOperation {
 public:
  TUndoOffsetReference(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Offset Reference Point Change"); }

  OffsetReferenceIndex OffsetReference{};
  // The intersection and the members of its rings that the change brought
  // in step, as they were.
  TIntersectionSnapshots Reached;
};

// "Band Action Change": the design-speed through band's action of one
// direction.
class TUndoBandAction : public TUndoIntersectionOperation {
 public:
  TUndoBandAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Band Action Change"); }

  DirectionIndex BandDirection;
  BandActionIndex BandAction{};
};

// The values carried downstream from an intersection in one direction: one
// per intersection after it, written back along the same walk.
class TUndoDownstreamSpeedAction : public TUndoIntersectionOperation {
 public:
  TUndoDownstreamSpeedAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction,
                             TSpeedCategoryIndex Category);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Downstream Speed Change"); }

  DirectionIndex SpeedDirection;
  TSpeedCategoryIndex SpeedCategory;
  std::vector<float> Speed;
};

class TUndoDownstreamLanesAction : public TUndoIntersectionOperation {
 public:
  TUndoDownstreamLanesAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Downstream Lanes Change"); }

  DirectionIndex LanesDirection;
  std::vector<int32_t> Lanes;
};

class TUndoDownstreamDownStreamCapacityAction : public TUndoIntersectionOperation {
 public:
  TUndoDownstreamDownStreamCapacityAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Downstream Saturation Flows Change"); }

  DirectionIndex DownStreamCapacityDirection;
  std::vector<int32_t> DownStreamCapacity;
};

class TUndoDownstreamVolumesAction : public TUndoIntersectionOperation {
 public:
  TUndoDownstreamVolumesAction(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Downstream Volumes Change"); }

  DirectionIndex VolumesDirection;
  std::vector<int32_t> Volumes;
};

class TUndoDownstreamBandAction : public TUndoIntersectionOperation {
 public:
  TUndoDownstreamBandAction(int DgmRteIndex, IntersectionLink* Int, TSpeedCategoryIndex Category,
                            DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Downstream Band Action Change"); }

  TSpeedCategoryIndex SpeedCategory;
  DirectionIndex BandDirection;
  std::vector<BandActionIndex> BandAction;
};

// "Downstream Forward Direction Change": every intersection after one along
// the artery, whole, with the instances linked to each (turning an
// intersection turns their approaches), given back byte for byte.
class TUndoDownstreamOrientation : public TUndoIntersectionOperation {
 public:
  TUndoDownstreamOrientation(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Downstream Forward Direction Change"); }

  TIntersectionSnapshots Downstream;
};

// "Queue Lane Group Change".
class TUndoQueueLaneGroup : public TUndoIntersectionOperation {
 public:
  TUndoQueueLaneGroup(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Queue Lane Group Change"); }

  DirectionIndex QueueDirection;
  uint8_t QueueLaneGroup = 0;
};

// "Queue Lane Group Change" of the queue lane group carried downstream from an
// intersection in one direction: one per intersection after it, written back
// along the same walk.
class TUndoDownstreamQueueLaneGroup : public TUndoIntersectionOperation {
 public:
  TUndoDownstreamQueueLaneGroup(int DgmRteIndex, IntersectionLink* Int, DirectionIndex Direction);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Queue Lane Group Change"); }

  DirectionIndex QueueDirection;
  std::vector<uint8_t> QueueLaneGroup;
};

// "Network Drag": the intersection's network position and link shape,
// given back to every instance of it (the same physical intersection in
// other diagrams), the link shape swapped where that diagram runs the
// opposite way.
class TUndoNetworkMove : public TUndoIntersectionOperation {
 public:
  TUndoNetworkMove(int DgmRteIndex, IntersectionLink* Int);
  bool Execute() override;
  QString GetMenuCaption() const override { return QStringLiteral("Network Drag"); }

  float XNtwrk = 0;
  float YNtwrk = 0;
  TLinkShapeRecord LinkShape[2];
};
