#pragma once
// A UTDF data set in memory: one TUtdfIntersection per UTDF node, kept in the
// owning node list UtdfIntersections(), with the queries the readers,
// writers and conversions share.
//
// Legs and links: LinkData[d].ConnectingIntID is the node lying in direction
// d of this node and LinkData[d].StreetName that leg's street; every other
// field of LinkData[d] describes the link carrying d-bound traffic into this
// node (coming from the node on the opposite side).
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "platform/DateTime.h"
#include "utdf/UtdfDataLine.h"

inline constexpr int kUtdfNodeEntries = 8;
using T8IntegerArray = std::array<int32_t, kUtdfNodeEntries>;

enum UtdfIntFlagIndex : uint8_t {
  ifOrientationConstrained,
  ifRectangularMappingEstimated,
  ifCommonLaneDataMade,
  ifUniquePhasesTested,
  ifHasUniquePhases
};
constexpr uint8_t UtdfIntFlag(UtdfIntFlagIndex f) { return uint8_t(1u << f); }

enum OldReferenceStyleIndex : uint8_t { BeginOfPhase, EndOfPhase, BeginOfFirstPhase, BeginOfSecondPhase };
enum ControlTypeIndex : uint8_t { Pretimed, ActdUncoord, SemiactUncoord, ActdCoordinated };
enum ReferencedToStyleIndex : uint8_t { refGreen, refYellow, refRed, refFirstGreen, ref170 };
enum NodeTypeIndex : uint8_t { SignalizedIntersection, ExternalNode, Bend, UnsignalizedIntersection };
// The node type other tools write for a roundabout; read as UnsignalizedIntersection.
inline constexpr int32_t kUtdfRoundaboutNodeType = 4;

struct TUtdfTimingPlan {
  QString PlanID;
  float CycleLength = 0;     // seconds; 0 = not given
  std::vector<float> Split;  // seconds, by phase number - 1
  float Offset = 0;
  TPackedByteArray LeadingPhases{};
  TPackedByteArray ReferencePhases{};
  OldReferenceStyleIndex ReferenceStyle = BeginOfPhase;
  float ClearanceTime = 0;
  ControlTypeIndex ControlType = Pretimed;
  uint8_t LockTimings = 0;
  uint8_t Master = 0;
  uint8_t Yield = 0;
  ReferencedToStyleIndex ReferencedTo = refGreen;
  T8IntegerArray Node{};  // IDs of the nodes this controller runs; 0 = none
  bool IsActuatedCycleLength = false;
};

struct TUtdfPhaseData {
  // Barrier, ring (1 to 4), position within ring and barrier, nothing.
  TPackedByteArray BarrierRingPosition{};
  float MinGreen = 0, MaxGreen = 0, VehicleExtension = 0, TimeBeforeReduce = 0, TimeToReduce = 0, MinGap = 0,
        Yellow = 0, AllRed = 0, Recall = 0, Walk = 0, DontWalk = 0, PedCalls = 0, MinSplit = 0;
  uint8_t DualEntry = 0, InhibitMax = 0;
  float PhaseStart = 0, PhaseEnd = 0, Yield = 0, Yield170 = 0, LocalStart = 0, LocalYield = 0, LocalYield170 = 0,
        ActGreen = 0;
};

inline constexpr int kUtdfDetectors = 6;

struct TUtdfLanesData {
  // Shared: bit 1 through lanes shared with the left turn (on a left turn: a
  // U-turn), bit 2 shared with the right turn.
  int32_t Lanes = 0, Shared = 0, StLanes = 0, IdealFlow = 0, SatFlow = 0, SatFlowPerm = 0, SatFlowRTOR = 0, Volume = 0,
          Peds = 0, Bicycles = 0, Growth = 0, HeavyVehicles = 0, BusStops = 0;
  int32_t Parking = -1;  // -1 = no parking lane
  int32_t Midblock = 0;
  uint8_t OverrideParameters = 0;
  float Width = 0, Storage = 0, FirstDetect = 0, LastDetect = 0, LostTime = 0, PHF = 0, HeadwayFact = 0;
  TPackedByteArray Phase{};      // protected phases
  TPackedByteArray PermPhase{};  // permitted phases
  TPackedByteArray DetectPhase{};
  float Taper = 0, LostTimeAdjust = 0;
  uint8_t EnterBlocked = 0, AllowRTOR = 0, ExtendPhase = 0, SwitchPhase = 0, RightChanneled = 0, Alignment = 0, CBD = 0;
  float RightRadius = 0;
  int32_t AddLanes = 0;
  float TurningSpeed = 0;
  int32_t numDetects = 0;
  std::array<float, kUtdfDetectors> DetectPos{}, DetectSize{}, DetectExtend{};
  std::array<int32_t, kUtdfDetectors> DetectType{};
  float DetectQueue1 = 0, DetectDelay1 = 0;
};
// [lane group][direction]
using TUtdfLanesDataArray = std::array<std::array<TUtdfLanesData, kApproachDirectionCount>, kApproachLaneGroupCount>;

// A node's lane groups by [lane group][direction], each lane group's compass
// directions and its diagonal ones held only once written: a node without
// lane data (a bend, an external node, every node of a file without a
// [Lanes] section) costs no lane memory, and a signal only what its lane
// groups and directions need, which keeps a network of many thousand nodes
// small. Read through a const path, what was not written gives the defaults.
class TUtdfLaneTable {
 public:
  // Half the directions of one lane group: N, S, E, W or the diagonal ones.
  static constexpr size_t kHalfDirections = kApproachDirectionCount / 2;
  using Half = std::array<TUtdfLanesData, kHalfDirections>;

  // One lane group, read only.
  class ConstRow {
   public:
    ConstRow(const TUtdfLaneTable& Table, size_t LaneGroup) : table_(&Table), group_(LaneGroup) {}
    const TUtdfLanesData& operator[](size_t Direction) const { return table_->at(group_, Direction); }
    class const_iterator {
     public:
      const_iterator(const TUtdfLaneTable* Table, size_t LaneGroup, size_t Direction)
          : table_(Table), group_(LaneGroup), direction_(Direction) {}
      const TUtdfLanesData& operator*() const { return table_->at(group_, direction_); }
      const_iterator& operator++() {
        ++direction_;
        return *this;
      }
      bool operator!=(const const_iterator& Other) const { return direction_ != Other.direction_; }

     private:
      const TUtdfLaneTable* table_;
      size_t group_, direction_;
    };
    const_iterator begin() const { return {table_, group_, 0}; }
    const_iterator end() const { return {table_, group_, kApproachDirectionCount}; }

   private:
    const TUtdfLaneTable* table_;
    size_t group_;
  };
  // One lane group to write: a direction written is made.
  class Row {
   public:
    Row(TUtdfLaneTable& Table, size_t LaneGroup) : table_(&Table), group_(LaneGroup) {}
    TUtdfLanesData& operator[](size_t Direction) const { return table_->written(group_, Direction); }

   private:
    TUtdfLaneTable* table_;
    size_t group_;
  };

  TUtdfLaneTable() = default;
  TUtdfLaneTable(const TUtdfLaneTable& Other) { *this = Other; }
  TUtdfLaneTable& operator=(const TUtdfLaneTable& Other) {
    if (this != &Other)
      for (size_t h = 0; h < halves_.size(); ++h)
        if (Other.halves_[h]) {
          if (!halves_[h]) halves_[h].reset(newHalf());
          *halves_[h] = *Other.halves_[h];
        } else {
          halves_[h].reset();
        }
    return *this;
  }
  TUtdfLaneTable(TUtdfLaneTable&&) noexcept = default;
  TUtdfLaneTable& operator=(TUtdfLaneTable&&) noexcept = default;

  ConstRow operator[](size_t LaneGroup) const { return {*this, LaneGroup}; }
  Row operator[](size_t LaneGroup) { return {*this, LaneGroup}; }
  const TUtdfLanesData& at(size_t LaneGroup, size_t Direction) const {
    const HalfPointer& h = halves_[LaneGroup * 2 + Direction / kHalfDirections];
    return h ? (*h)[Direction % kHalfDirections] : defaultLanes();
  }

  // The lane groups in order, each as a ConstRow.
  class const_iterator {
   public:
    const_iterator(const TUtdfLaneTable* Table, size_t LaneGroup) : table_(Table), group_(LaneGroup) {}
    ConstRow operator*() const { return {*table_, group_}; }
    const_iterator& operator++() {
      ++group_;
      return *this;
    }
    bool operator!=(const const_iterator& Other) const { return group_ != Other.group_; }

   private:
    const TUtdfLaneTable* table_;
    size_t group_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, kApproachLaneGroupCount}; }

 private:
  TUtdfLanesData& written(size_t LaneGroup, size_t Direction) {
    HalfPointer& h = halves_[LaneGroup * 2 + Direction / kHalfDirections];
    if (!h) h.reset(newHalf());
    return (*h)[Direction % kHalfDirections];
  }
  // Halves come from blocks of many: a network of many thousand signals
  // otherwise asks the allocator for tens of thousands of pieces, which it
  // serves slowly from its sorted free lists.
  static Half* newHalf();
  struct HalfDeleter {
    void operator()(Half* H) const;
  };
  using HalfPointer = std::unique_ptr<Half, HalfDeleter>;
  static const TUtdfLanesData& defaultLanes() {
    static const TUtdfLanesData none{};
    return none;
  }
  std::array<HalfPointer, 2 * kApproachLaneGroupCount> halves_;
};

struct TUtdfLinkData {
  int32_t ConnectingIntID = 0, UpIntID = 0;
  QString StreetName;
  int32_t LinkLanes = 0;
  float Distance = 0;  // feet
  float Speed = 0;     // miles per hour
  float TravelTime = 0, Grade = 0, Median = 0, LinkOffset = 0, CrosswalkWidth = 0, MandatoryDistance = 0,
        MandatoryDistance2 = 0, PositioningDistance = 0, PositioningDistance2 = 0;
  float CurvePtX = float(kUtdfNoValue), CurvePtY = float(kUtdfNoValue), CurvePtZ = float(kUtdfNoValue);
  uint8_t TWLTL = 0;
};

struct TUtdfLayoutData {
  NodeTypeIndex NodeType = SignalizedIntersection;
  float X = 0, Y = 0, Z = 0;           // network feet, Y north
  double Longitude = 0, Latitude = 0;  // radians
  QString Name, Description;
  int32_t CBD = 0;
  std::array<TUtdfLinkData, kApproachDirectionCount> LinkData;
};

struct TUtdfVolumeData {
  TDateTime Date = 0;
  int32_t TimeMilitary = 0;  // hhmm
  std::array<std::array<int32_t, kApproachDirectionCount>, kApproachLaneGroupCount> Volume{};
};

struct TUtdfOrientationMapping {
  ApproachDirectionIndex ApproachDirection = ADNorth;
  std::array<ApproachLaneGroupIndex, kLaneGroupCount> ApproachLaneGroup{ALThrough, ALLeftTurn, ALRightTurn};
};
// Indexed by compass orientation North to West.
using TUtdfRectangularMapping = std::array<TUtdfOrientationMapping, 4>;
inline int CompassSlot(ArtOrientationIndex o) { return int(o) - int(North); }

// The direction tables of the UTDF side, in ApproachDirectionIndex order.
inline constexpr ApproachDirectionIndex OppositeApproachDirection[kApproachDirectionCount] = {
    ADSouth, ADNorth, ADWest, ADEast, ADSouthWest, ADNorthEast, ADNorthWest, ADSouthEast};
inline constexpr ApproachDirectionIndex ClockwiseApproachDirection[kApproachDirectionCount] = {
    ADNorthEast, ADSouthWest, ADSouthEast, ADNorthWest, ADEast, ADWest, ADSouth, ADNorth};
inline constexpr ApproachDirectionIndex CounterClockwiseApproachDirection[kApproachDirectionCount] = {
    ADNorthWest, ADSouthEast, ADNorthEast, ADSouthWest, ADNorth, ADSouth, ADEast, ADWest};
struct TUtdfVector {
  float X, Y;  // east, north
};
inline constexpr TUtdfVector ApproachDirectionVector[kApproachDirectionCount] = {{0, 1},
                                                                                 {0, -1},
                                                                                 {1, 0},
                                                                                 {-1, 0},
                                                                                 {0.70710677f, 0.70710677f},
                                                                                 {-0.70710677f, -0.70710677f},
                                                                                 {0.70710677f, -0.70710677f},
                                                                                 {-0.70710677f, 0.70710677f}};

// Phase lists: four bytes, 0 = empty.
void SortPhaseList(TPackedByteArray& List);
// Distinct phases, ascending, packed to the front.
void NormalizePhaseList(TPackedByteArray& List);
// Non-zero bytes from the first, up to the first 0 (at most three are counted).
int CountLeadingPhases(const TPackedByteArray& List);
bool ByteArrayContains(uint8_t X, const TPackedByteArray& ByteArray);
bool IsByteArrayEmpty(const TPackedByteArray& ByteArray);
// Every "," becomes ";" (names written into UTDF).
QString StripCommas(const QString& S);

class TUtdfIntersection {
 public:
  explicit TUtdfIntersection(int32_t ID);

  uint8_t InvolvedInArtery = 0;  // bit per ApproachDirectionIndex
  int32_t FGrandTotalLanes = -1;
  uint8_t UtdfIntFlags = 0;
  int32_t IDNumber = 0;  // fixed once the node is in the list
  int32_t ControllerID = 0;
  std::vector<TUtdfTimingPlan> TimingPlan;
  std::vector<TUtdfPhaseData> PhasingData;
  TUtdfLaneTable LaneData;
  TUtdfLayoutData LayoutData;
  std::vector<TUtdfVolumeData> VolumeData;
  TUtdfRectangularMapping RectangularMapping{};
  ArtOrientationIndex ExternalBaseOrientation = OrRight;
  ArtOrientationIndex SaveExternalBaseOrientation = OrRight;
  uint8_t PhaseAmbiguity = 0;  // bit per ArtOrientationIndex
  // Phases a lane group lists that its movement could not keep, as they do
  // not run one after the other (lane group, direction, phases, kept ones).
  struct TPhasesKeptApart {
    size_t LaneGroup, Direction;
    std::vector<int> Out, Kept;
  };
  std::vector<TPhasesKeptApart> PhasesKeptApart;
  TFileTableLoadedSet FileTableLoaded = 0;
  // Whether the file last read gave this node's phase starts: a merge reads
  // over the starts an earlier read or export left.
  bool PhaseStartsRead = false;
  // Timing rows of its own that the file gave a node another node's
  // controller runs (that controller's plan lists it): set aside as read
  // when the node takes its controller's plans, so that the import can name
  // each value of them the controller does not run.
  std::vector<TUtdfTimingPlan> OwnPlansSetAside;
  std::vector<TUtdfPhaseData> OwnPhasesSetAside;
  // Lane groups (bit LaneGroup * kApproachDirectionCount + direction) that
  // an export writes with the phase of a leg the diagram left out and no
  // lanes, so that a read of the export knows the phase for that leg's.
  uint64_t LeftOutLegPhaseLanes = 0;
  bool MarksLeftOutLegPhase(ApproachDirectionIndex Direction, ApproachLaneGroupIndex LaneGroup) const {
    return (LeftOutLegPhaseLanes >> (int(LaneGroup) * kApproachDirectionCount + int(Direction))) & 1u;
  }

  // The first plan with that ID (letter case ignored); else the plan count,
  // or 0 when ForceExisting.
  int GetTimingPlanWithID(const QString& TimingPlanID, bool ForceExisting) const;
  // The node whose controller runs this one; nullptr when ControllerID names
  // no node and no plan of any node lists this one.
  TUtdfIntersection* GetControllingIntersection() const;
  // The node's lanes, with the lane groups it lacks taken from the other
  // nodes its controller runs (built once; MakeCommonLaneData).
  const TUtdfLaneTable& CommonLaneData();
  int GetGrandTotalLanes();
  int GetApproachLanes(ApproachDirectionIndex ApproachDirection) const;
  void MakeCommonLaneData();
  bool HasUniquePhases();
  bool HasLaneGroup(ApproachDirectionIndex ApproachDirection, ApproachLaneGroupIndex ApproachLaneGroup);
  TPackedByteArray GetLaneGroupPhases(ApproachDirectionIndex ApproachDirection,
                                      ApproachLaneGroupIndex ApproachLaneGroup, bool PermittedOnly);
  // Phase is the 0-based phase index; seconds.
  float GetSplit(int TimPlan, int Phase, bool& SkippedNotActuated) const;
  // The green the chosen splits source reads for the phase is given but lies
  // outside 0 to 3600 s.
  bool GreenOfSourceOutOfRange(int Phase) const;
  float GetSumOfSplits(int TimPlan) const;
  int GetPhaseCount(int TimPlan) const;
  // Barrier-ring-position values of ring RingIndex + 1 in sequence; built once.
  const std::vector<TPackedByteArray>& GetRingOfBRPs(int RingIndex);
  void CleanRingOfBRPs();
  int LaneCountUsingPhase(int PhaseIndex);
  int LaneCountUsingPhaseHere(int PhaseIndex) const;
  bool IsSignalizedIntersection() const;
  bool IsOrientationConstrained() const { return (UtdfIntFlags & UtdfIntFlag(ifOrientationConstrained)) != 0; }
  void EnsureCredibleCycleLengths();
  // Prepares a read node for conversion: node type, missing neighbours
  // reported through MissingConnectingNode (when given), orientations, cycle
  // lengths, precluded tables dropped.
  void InitImport(const std::function<void(int ExistingNode, int MissingConnectingNode)>& MissingConnectingNode,
                  TFileTableLoadedSet PrecludedTables);
  // Forgets which tables supplied data, so that a merge records it afresh.
  void InitMerge();
  void CheckNodeType();
  void WarnMissingConnectingNodes(
      const std::function<void(int ExistingNode, int MissingConnectingNode)>& MissingConnectingNode) const;
  // Empties the caches built from the lane and phase data (lane totals,
  // common lane data, the unique-phases verdict, the ring lists).
  void ResetCaches();

 private:
  TPackedByteArray laneGroupPhases(ApproachDirectionIndex ApproachDirection, ApproachLaneGroupIndex ApproachLaneGroup,
                                   bool PermittedOnly, int depth);

  // Only a node whose controller runs other nodes keeps lanes of its own
  // here; every other node's common lanes are its LaneData (a copy per node
  // would double the memory of a large network).
  std::shared_ptr<const TUtdfLaneTable> commonLanes_;
  std::array<std::vector<TPackedByteArray>, 4> rings_;
  std::array<bool, 4> ringBuilt_{};
};

// Of the controllers whose plans list Node (Listing, which may hold Node
// itself), the only one that runs a node beside it (a neighbour by a link,
// or the controller's own node); nullptr where none or several do.
TUtdfIntersection* ListingControllerBeside(const TUtdfIntersection& Node,
                                           const std::vector<TUtdfIntersection*>& Listing);

// The owning node list with an index by ID and a controller map.
class TUtdfIntersectionList {
 public:
  int Count() const { return int(nodes_.size()); }
  TUtdfIntersection* At(int i) const { return nodes_[size_t(i)].get(); }
  bool IsEmpty() const { return nodes_.empty(); }
  auto begin() const { return nodes_.begin(); }
  auto end() const { return nodes_.end(); }

  TUtdfIntersection* Add(std::unique_ptr<TUtdfIntersection> node);
  void Clear();
  // Trades every node (and the maps over them) with Other.
  void Swap(TUtdfIntersectionList& Other) noexcept;
  // The first node with that ID, or nullptr.
  TUtdfIntersection* Find(int32_t ID) const;
  // The last node (in list order) one of whose plans lists ID among its Node
  // entries, or nullptr.
  TUtdfIntersection* LastNodeListing(int32_t ID) const;
  // Every node with that ID, in list order.
  const std::vector<TUtdfIntersection*>& AllWithID(int32_t ID) const;
  // Every node one of whose plans lists ID among its Node entries, in list order.
  const std::vector<TUtdfIntersection*>& AllListing(int32_t ID) const;
  // Every node whose controlling intersection is Controller, in list order.
  // Lookups by node stay linear in the group, not in the list, so that a
  // network of many thousand nodes is read in linear time.
  const std::vector<TUtdfIntersection*>& ControlledBy(const TUtdfIntersection* Controller) const;
  // Sorts the nodes by ID (stable).
  void SortByID();
  // Plans' Node entries or a node's ControllerID changed: the controller
  // maps are built again on their next use.
  void PlansChanged() {
    controllersBuilt_ = false;
    groupsBuilt_ = false;
  }

 private:
  void buildListing() const;

  std::vector<std::unique_ptr<TUtdfIntersection>> nodes_;
  std::unordered_map<int32_t, TUtdfIntersection*> byID_;
  std::unordered_map<int32_t, std::vector<TUtdfIntersection*>> allByID_;
  mutable std::unordered_map<int32_t, TUtdfIntersection*> listing_;
  mutable std::unordered_map<int32_t, std::vector<TUtdfIntersection*>> allListing_;
  mutable bool controllersBuilt_ = false;
  mutable std::unordered_map<const TUtdfIntersection*, std::vector<TUtdfIntersection*>> groups_;
  mutable bool groupsBuilt_ = false;
};

TUtdfIntersectionList& UtdfIntersections();
// nullptr for an ID of 0 or less; else the node with that ID, created and
// appended when missing and CreateIfMissing.
TUtdfIntersection* GetUTDFIntersectionWithID(int32_t ID, bool CreateIfMissing);
