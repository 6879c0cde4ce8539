#pragma once
// Stored records of one intersection and the model's enumerations.
//
// These records are written and read byte for byte by the diagram files, the
// clipboard and undo snapshots, so every size and offset below is part of a
// file format and is pinned by static_asserts. Records are packed, little
// endian; Booleans and enumerations take one byte (stored value = position of
// the member); sets of up to 8 members store member n as bit n.
//
// Units inside the model: feet, miles per hour, seconds, percent of the local
// cycle, radians. Every record is zero-filled when constructed (and by
// Clear()) so no stale memory reaches a file, the clipboard or an undo
// snapshot.
//
// Enumerations are unscoped with a one-byte underlying type: the member names
// are used bare all over the model, and a fixed underlying type makes any
// byte read from a file a valid value (readers still range-check against the
// k...Count constants before using one as an index).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ShortString.h"

static_assert(std::endian::native == std::endian::little, "stored records are little-endian and are read in place");

// 0x00BBGGRR, or a system-colour value with the top byte set.
using TColor = uint32_t;

// Length byte + 63 UTF-8 bytes.
using NameString = ShortString<63>;

// ---------------------------------------------------------------------------
// Enumerations (member order = stored value)

enum DirectionIndex : uint8_t { DIRight, DILeft, DIInto, DIOutof };
inline constexpr int kDirectionCount = 4;
// The two artery directions (DIRight, DILeft) index band and link-style arrays.
inline constexpr int kArterialDirectionCount = 2;
inline constexpr const char* DirectionNames[kDirectionCount] = {"Right", "Left", "Into", "OutOf"};

enum ArtOrientationIndex : uint8_t { OrRight, OrLeft, OrInto, OrOutOf, North, South, East, West };
inline constexpr int kArtOrientationCount = 8;
inline constexpr const char* ArtOrientationNames[kArtOrientationCount] = {"Right", "Left",  "Into", "OutOf",
                                                                          "North", "South", "East", "West"};

enum MovementIndex : uint8_t { Through, LeftTurn, LagLeftTurn, Pedestrian };
inline constexpr int kMovementCount = 4;

enum LaneGroupIndex : uint8_t { Thru, LftTrn, RghtTrn };
inline constexpr int kLaneGroupCount = 3;

enum LinkTensionIndex : uint8_t { LTEverything, LTTimings, LTOffsetOnly, LTBandPrimaryRight, LTBandPrimaryLeft };
inline constexpr int kLinkTensionCount = 5;

enum OffsetReferenceIndex : uint8_t {
  BeginThrough,
  Begin2ndThrough,
  BeginGreen,
  EndThrough,
  End2ndThrough,
  EndGreen,
  EndThroughWalk,
  End2ndThroughWalk,
  EndWalk,
  BeginLeftTurn,
  Begin2ndLeftTurn,
  EndLeftTurnGreen,
  End2ndLeftTurnGreen,
  EndLeftTurnYellow,
  End2ndLeftTurnYellow,
  EndThroughYellow,
  End2ndThroughYellow,
  EndYellow
};
inline constexpr int kOffsetReferenceCount = 18;
inline constexpr const char* OffsetReferenceLabels[kOffsetReferenceCount] = {"Start of first through movement",
                                                                             "Start of second through movement",
                                                                             "Start of arterial phase",
                                                                             "Start of last through movement yellow",
                                                                             "Start of first through movement yellow",
                                                                             "Start of arterial phase yellow",
                                                                             "Start of last through movement FDW",
                                                                             "Start of first through movement FDW",
                                                                             "Start of arterial phase FDW",
                                                                             "Start of first left-turn movement",
                                                                             "Start of second left-turn movement",
                                                                             "Start of last left-turn movement yellow",
                                                                             "Start of first left-turn movement yellow",
                                                                             "Start of last left-turn movement red",
                                                                             "Start of first left-turn movement red",
                                                                             "Start of last through movement red",
                                                                             "Start of first through movement red",
                                                                             "Start of arterial phase red"};

// Local cycle as a multiple of the network cycle (multipliers: VoVars).
enum AdjustCycLenIndex : uint8_t {
  Full,
  Half,
  DoubleCL,
  TwoThirdsCL,
  ThreeHalvesCL,
  OneThirdCL,
  TripleCL,
  ThreeFourthsCL,
  FourThirdsCL,
  OneFourthCL,
  QuadrupleCL,
  UncoordinatedImpliedCL,
  UncoordinatedSpecifiedCL
};
inline constexpr int kAdjustCycLenCount = 13;
inline constexpr const char* AdjustCycLenLabels[kAdjustCycLenCount] = {"Full: 1 x",
                                                                       "Half: 1/2 x",
                                                                       "Double: 2 x",
                                                                       "Two-thirds: 2/3 x",
                                                                       "Three-halves: 3/2 x",
                                                                       "One-third: 1/3 x",
                                                                       "Triple: 3 x",
                                                                       "Three-fourths: 3/4 x",
                                                                       "Four-thirds: 4/3 x",
                                                                       "One-fourth: 1/4 x",
                                                                       "Quadruple: 4 x",
                                                                       "Uncoordinated, implied",
                                                                       "Uncoordinated, specified"};

enum SequenceIndex : uint8_t { None, Lead, Lag, LeadPlusLag, SplitLead, SplitLag };
inline constexpr int kSequenceCount = 6;
inline constexpr const char* SequenceLabels[kSequenceCount] = {"None",     "Lead",       "Lag",
                                                               "Lead+Lag", "Split-Lead", "Split-Lag"};

enum TPhaseSequenceLockIndex : uint8_t { PL_AllCombosUnlocked, PL_AllCombosLocked, PL_RestrictedCombosOnly };
inline constexpr int kPhaseSequenceLockCount = 3;
inline constexpr const char* PhaseSequenceLockLabels[kPhaseSequenceLockCount] = {"Unlocked", "Locked", "Restricted"};

enum TSplitFlexibilityIndex : uint8_t { SFScaledWithExcess, SFFixedSeconds, SFFixedPercentage };
inline constexpr int kSplitFlexibilityCount = 3;

enum PlanTransitionModeIndex : uint8_t { ptDwell, ptAdd, ptSubtract, ptShortway };
inline constexpr int kPlanTransitionModeCount = 4;
inline constexpr const char* PlanTransitionModeLabels[kPlanTransitionModeCount] = {"Dwell", "Add", "Subtract",
                                                                                   "Shortway"};

enum CycFracUnitIndex : uint8_t { percent, seconds };
inline constexpr int kCycFracUnitCount = 2;

// Members of the ExclusionFlags set (bit n = member n).
enum TIntersectionExclusionFlags : uint8_t {
  ShiftOffsetExcluded,
  TransitionOptimizeExcluded,
  TabularTimingsReportExcluded,
  LockTimingsExcluded
};
inline constexpr int kIntersectionExclusionFlagCount = 4;

enum TSpeedCategoryIndex : uint8_t { scDesignSpeed, scPostedSpeedLimit, scBusSpeed, scLightRailSpeed, scBicycle };
inline constexpr int kSpeedCategoryCount = 5;
inline constexpr const char* SpeedCategoryNames[kSpeedCategoryCount] = {
    "Design Speed", "Posted Speed Limit", "Bus Speed", "Light Rail Speed", "Bicycle Speed"};
inline constexpr const char* SpeedCategoryShortNames[kSpeedCategoryCount] = {"DS", "PSL", "BusS", "LRS", "BCS"};
// Set of speed categories: bit n = category n.
inline constexpr uint8_t kAllSpeedCategories = 0x1F;

enum BandSourceIndex : uint8_t { BSThrough, BSLeftTurn, BSLagLeftTurn, BSRightTurn };
inline constexpr int kBandSourceCount = 4;

enum BandActionIndex : uint8_t {
  BAContinue,
  BAStart,
  BAStop,
  BATaper,
  BATaperStart,
  BAClip,
  BAClipOrStart,
  BAClipAndStart
};
inline constexpr int kBandActionCount = 8;
inline constexpr const char* BandActionLabels[kBandActionCount] = {
    "Continue", "Start", "Stop", "Taper", "Taper/Start", "Clip", "Clip/Start", "Clip & Start"};

enum TBandOffsetIndex : uint8_t { boSpecifiedOffset, boEffGreenAfterTimeOfDay, boTimeOfDay };
inline constexpr int kBandOffsetTypeCount = 3;

// Flag bits.
inline constexpr uint8_t kTimingOptionOffsetLocked = 1u << 0;             // TimingOptions
inline constexpr uint8_t kTimingOptionCycleLengthLocked = 1u << 1;        // TimingOptions
inline constexpr uint8_t kMovementOptionClearanceOverrides = 1u << 0;     // MovementTimingOptions
inline constexpr uint8_t kMovementOptionMinimumSplitOverrides = 1u << 1;  // MovementTimingOptions
inline constexpr uint8_t kMovementOptionYellowTrapAllowed = 1u << 2;      // MovementTimingOptions
inline constexpr uint8_t kUnusedTimeBeforeStreet = 1u << 0;               // RingTimePlacement
inline constexpr uint8_t kReferenceSequencePhaseShift = 1;                 // RingTimePlacement
inline constexpr uint8_t kReferenceSequencePhaseMask = 3u << 1;            // RingTimePlacement
inline constexpr uint8_t kReferenceRunByAnotherNode = 1u << 3;             // RingTimePlacement
inline constexpr uint8_t kOverrideOffsetUnit = 1u << 0;                   // IntersectionOverrides
inline constexpr uint8_t kOverrideSplitUnit = 1u << 1;                    // IntersectionOverrides
inline constexpr uint8_t kLinkDrawnInLinkColor = 1u << 0;                 // TLinkStyleRecord::LinkLineStyle

// ---------------------------------------------------------------------------
// Records

// Every record zero-fills itself on construction and on Clear().
#define CORVANTA_ZERO_FILLED_RECORD(T) \
  T() { Clear(); }                     \
  void Clear() { std::memset(static_cast<void*>(this), 0, sizeof(T)); }

#pragma pack(push, 1)

struct TLinkShapeRecord {
  float dXControlNtwrk;  // control point of the curved link, from the intersection, network feet
  float dYControlNtwrk;
  CORVANTA_ZERO_FILLED_RECORD(TLinkShapeRecord)
};

// 1-based diagram number and 1-based position along that diagram's artery.
struct IntersectLinkRecord {
  uint16_t NArtery;
  uint16_t NIntersect;
  CORVANTA_ZERO_FILLED_RECORD(IntersectLinkRecord)
};

struct TIntersectionWideStaticRecord {
  NameString NameOfInt;
  NameString Notes;
  int32_t IDNumber;                             // > 0 identifies the real intersection across diagrams and files
  ArtOrientationIndex LocalOrientationOfRight;  // OrRight = use the artery's
  OffsetReferenceIndex StaticOffsetReference;
  uint8_t StaticOffsetForSideStreet;
  uint8_t ExclusiveDirection;  // set of DIRight, DILeft; empty = both ways
  float Distance;              // feet from the previous intersection (first: label offset)
  float XNtwrk;                // network feet; kUnplacedPosition = not placed
  float YNtwrk;
  uint8_t EndOfOptimizeSection;
  uint8_t IntersectionOverrides;  // kOverrideOffsetUnit, kOverrideSplitUnit
  CycFracUnitIndex OverridingOffsetUnit;
  CycFracUnitIndex OverridingSplitUnit;
  TLinkShapeRecord LinkShape[2];  // [0] towards the next intersection, [1] towards the previous
  CORVANTA_ZERO_FILLED_RECORD(TIntersectionWideStaticRecord)
};

struct TApproachWideStaticRecord {
  uint8_t PermittedLeftTurn;
  uint8_t RightTurnOnRed;
  uint8_t QueueLaneGroup;  // 0 through, 1 left turn, 2 right turn, 3 the largest
  uint8_t SubordinatelyLinkedBand;
  float Reserved1;
  uint16_t DownStreamCapacity;  // vehicles per hour
  CORVANTA_ZERO_FILLED_RECORD(TApproachWideStaticRecord)
};

// The times a UTDF file gave a phase that a movement runs after its own in
// sequence and no movement runs alone; written back as read.
struct TSequencePhaseStaticRecord {
  float MinimumSplit;
  float YellowTime;
  float AllRedTime;
  float MinimumGreen;  // 0 = none: the minimum split less the clearance
  uint8_t Kept;        // 0 = none kept: the movement's own times stand for them
  // The walk and flashing don't walk times the file gave the phase: twelve
  // bits each (walk in the low bits of the three bytes read little-endian,
  // don't walk in the high), tenths of a second plus one; 0 = none given.
  // Files before they were kept hold 0 here.
  uint8_t PedestrianTimes[3];
  CORVANTA_ZERO_FILLED_RECORD(TSequencePhaseStaticRecord)
};

// Which of the pedestrian times of a sequence phase: walk or flashing don't walk.
enum SequencePedestrianTimeIndex : int { kSequenceWalk, kSequenceDontWalk };
inline constexpr double kSequencePedestrianTimeMax = 409.4;  // seconds: twelve bits of tenths

// The time in seconds, or -1 when none is given.
inline double SequencePedestrianTime(const TSequencePhaseStaticRecord& q, SequencePedestrianTimeIndex which) {
  const uint32_t bits = uint32_t(q.PedestrianTimes[0]) | uint32_t(q.PedestrianTimes[1]) << 8 |
                        uint32_t(q.PedestrianTimes[2]) << 16;
  const uint32_t code = (which == kSequenceWalk ? bits : bits >> 12) & 0xFFFu;
  return code == 0 ? -1.0 : (code - 1) / 10.0;
}

// Keeps Seconds to the tenth; false (nothing kept) when it is not within 0
// to kSequencePedestrianTimeMax.
inline bool SetSequencePedestrianTime(TSequencePhaseStaticRecord& q, SequencePedestrianTimeIndex which,
                                      double Seconds) {
  if (!(Seconds >= 0 && Seconds <= kSequencePedestrianTimeMax + 0.04)) return false;
  const uint32_t code = uint32_t(Seconds * 10 + 0.5) + 1;
  uint32_t bits = uint32_t(q.PedestrianTimes[0]) | uint32_t(q.PedestrianTimes[1]) << 8 |
                  uint32_t(q.PedestrianTimes[2]) << 16;
  const int shift = which == kSequenceWalk ? 0 : 12;
  bits = (bits & ~(0xFFFu << shift)) | (code << shift);
  for (int k = 0; k < 3; ++k) q.PedestrianTimes[k] = uint8_t(bits >> (8 * k));
  return true;
}
// The actuated-controller settings a UTDF file gave one phase. The diagrams
// do not use them; an export writes them back as read.
struct TActuatedPhaseStaticRecord {
  float VehicleExtension;  // seconds
  float TimeBeforeReduce;  // seconds
  float TimeToReduce;      // seconds
  float MinGap;            // seconds
  float Recall;            // the file's recall code
  float PedCalls;          // pedestrian calls per hour
  uint8_t DualEntry;       // 0 or 1
  uint8_t InhibitMax;      // 0 or 1
  uint8_t Kept;            // 0 = none kept: the export writes none
  uint8_t Reserved;
  CORVANTA_ZERO_FILLED_RECORD(TActuatedPhaseStaticRecord)
};

struct TMovementStaticRecord {
  float MinimumSplit;
  float FlashingDontWalkTime;
  float YellowTime;
  float AllRedTime;
  float StartUpLostTime;
  float _deprecated_ClearanceLostTime;  // unused, kept in the layout
  uint16_t PhaseNumber;                 // 0 = none
  // Phases the movement runs next, one after the other, when its lanes run
  // several in sequence (its split spans them all); 0 = none.
  uint8_t SequencePhaseNumber[2];
  float WalkTime;
  float AdvanceWarningFlasherLagTime;
  float GreenExtensionTime;
  // The minimum green a UTDF file gave, kept so that it is written back as
  // read; 0 = none, the minimum split less its clearance stands for it.
  // Records of 40 bytes (older writers) read with 0 here.
  float MinimumGreen;
  // The times of SequencePhaseNumber[0] and [1]. Records of 44 bytes (older
  // writers) read with none kept.
  TSequencePhaseStaticRecord SequencePhase[2];
  // The actuated settings of PhaseNumber ([0]) and of SequencePhaseNumber[0]
  // and [1] ([1], [2]). Records of 84 bytes (older writers) read with none
  // kept.
  TActuatedPhaseStaticRecord ActuatedPhase[3];
  CORVANTA_ZERO_FILLED_RECORD(TMovementStaticRecord)
};

// A phase of legs a UTDF import left out (a junction of more legs than an
// intersection holds): no movement runs it, so the intersection keeps its
// times apart from its records, in a chunk of its own that only such an
// intersection writes. An export puts it back right after (or before) phase
// Anchor of its ring, in time that ring's movements leave free.
struct TLeftOutPhaseRecord {
  uint8_t PhaseNumber;  // 1..255
  uint8_t Anchor;       // the phase of its ring it runs right after, or right before
  uint8_t Flags;        // kLeftOutPhaseBeforeAnchor; unknown bits are kept
  // Where the file ran it: 0 not known (older writers: as 1); 1 in its
  // anchor's barrier; 2 and up a barrier of the left-out legs alone (the
  // streets' phases run none), numbered by its lowest phase. Ring, within
  // such a barrier: 1 the ring of its lowest phase, 2 the other; 0 not known.
  // Both say how the phases stand to one another, not the file's numbers,
  // which an export numbers anew.
  uint8_t Barrier;
  uint8_t Ring;
  uint8_t Reserved[3];
  float Split;  // percent of the local cycle
  float YellowTime;
  float AllRedTime;
  float MinimumSplit;
  float MinimumGreen;  // 0 = none: the minimum split less the clearance
  float WalkTime;
  float FlashingDontWalkTime;
  TActuatedPhaseStaticRecord ActuatedPhase;
  CORVANTA_ZERO_FILLED_RECORD(TLeftOutPhaseRecord)
};
inline constexpr uint8_t kLeftOutPhaseBeforeAnchor = 1u << 0;  // TLeftOutPhaseRecord::Flags
inline constexpr int kLeftOutPhaseMax = 16;                    // kept by one intersection

// The barrier and ring a UTDF file put a phase of the intersection's
// controller in, as read: a controller of several nodes may hold fewer
// barriers than the moments where its nodes change street, and only the
// file says which of those it has. Numbers as the file gave them (1..9).
struct TPhaseBarrierRecord {
  uint8_t PhaseNumber;  // 1..255; 0 none
  uint8_t Barrier;
  uint8_t Ring;
  uint8_t Reserved;
  CORVANTA_ZERO_FILLED_RECORD(TPhaseBarrierRecord)
};
inline constexpr int kPhaseBarrierMax = 64;  // kept by one intersection

struct TLaneGroupStaticRecord {
  uint16_t IdealSaturationFlow;  // vehicles per hour of green per lane
  uint16_t NumOfLanes;
  float AverageWidth;  // feet
  float Grade;         // percent
  uint8_t Shared;
  uint8_t ParkingLane;
  uint8_t CentralBusinessDistrict;
  uint8_t Reserved;
  CORVANTA_ZERO_FILLED_RECORD(TLaneGroupStaticRecord)
};

struct TApproachStaticRecord {
  TApproachWideStaticRecord ApproachWide;
  TMovementStaticRecord MovementData[kMovementCount];
  TLaneGroupStaticRecord LaneGroupData[kLaneGroupCount];
  CORVANTA_ZERO_FILLED_RECORD(TApproachStaticRecord)
};

struct TIntersectStaticRecord {
  TIntersectionWideStaticRecord IntersectionWide;
  IntersectLinkRecord NextLinkedInt[kLinkTensionCount];  // next member of each link ring; itself = unlinked
  TApproachStaticRecord ApproachData[kDirectionCount];
  CORVANTA_ZERO_FILLED_RECORD(TIntersectStaticRecord)
};

// How many controllers of several nodes a UTDF import numbers apart; the
// numbers then repeat (nodes of two controllers are then told apart only by
// not sharing an offset link).
inline constexpr int kUtdfControllerNumbers = 255;

struct TIntersectionWideTimingPlanRecord {
  float Offset;  // percent of the local cycle, 0 <= v < 100
  AdjustCycLenIndex AdjustedCycle;
  uint8_t TimingOptions;                 // kTimingOption...; unknown bits are kept
  DirectionIndex OneWayDeniedDirection;  // DIRight/DILeft one-way-denied, else two-way
  OffsetReferenceIndex OffsetReference;
  uint8_t OffsetForSideStreet;
  uint8_t ExclusionFlags;  // set of TIntersectionExclusionFlags
  // The controller's control type as a UTDF file gave it (0 pretimed, 1
  // actuated, 2 semi-actuated, 3 actuated-coordinated); the diagrams do not
  // use it, an export writes it back. Files before it was kept hold 0 here.
  uint8_t ControlType;
  PlanTransitionModeIndex PlanTransitionMode;
  float UserSpecifiedCycleLength;  // seconds; counts only when > 0.9
  // The controller's "Lock Timings", "Master" and "Yield" bytes as a UTDF
  // file gave them, written back by an export; the diagrams do not use
  // them. Records of 16 bytes (older writers) read with 0 here.
  uint8_t UtdfLockTimings;
  uint8_t UtdfMaster;
  uint8_t UtdfYield;
  // Above 0: the number of the controller that in this plan runs this
  // intersection together with the instances of its offset link holding the
  // same number (the nodes a UTDF file put on one controller, each with
  // movements of its own); 1 to kUtdfControllerNumbers, documents written
  // before the number was kept hold 1 for every such controller. 0: the
  // offset link ties offsets alone. Records of 16 bytes read with 0 here.
  uint8_t UtdfControllerMember;
  CORVANTA_ZERO_FILLED_RECORD(TIntersectionWideTimingPlanRecord)
};

struct TApproachWideTimingPlanRecord {
  SequenceIndex LeftPhaseSeq;
  SequenceIndex PedPhaseSeq;  // kept on the axis's first approach, mirrored on the second
  TPhaseSequenceLockIndex PhaseSequenceLock;
  // kUnusedTimeBeforeStreet, on the cross street's first approach (DIInto):
  // the time of a ring that neither street runs (the phases of legs a
  // diagram does not hold) runs before this street instead of at the
  // ring's end. kReferenceSequencePhaseMask, on an approach whose through
  // runs phases in sequence: 1 or 2 when a UTDF file named the offset's
  // reference point by the start of that later phase of the sequence rather
  // than by the through's own (the start of the through with the splits
  // before it), so that an export names it as the file did.
  // kReferenceRunByAnotherNode, on the artery's first approach (DIRight): a
  // UTDF file named the offset's reference point by a phase that none of
  // this intersection's streets runs but another node of its controller
  // does; the offset and reference held here only place the rings, and an
  // export writes the controller's offset against that node's reference.
  // Other bits are kept. Files before they were kept hold 0 here.
  uint8_t RingTimePlacement;
  float BandSpeed[kSpeedCategoryCount];  // miles per hour
  CORVANTA_ZERO_FILLED_RECORD(TApproachWideTimingPlanRecord)
};

struct TMovementTimingPlanRecord {
  float Split;  // percent of the local cycle
  TSplitFlexibilityIndex SplitFlexibility;
  uint8_t MovementTimingOptions;  // kMovementOption...; unknown bits are kept
  // A movement running phases in sequence (SequencePhaseNumber): the splits
  // of its first and second phase, percent of the local cycle like Split;
  // the last phase of the sequence has what Split leaves. 0 = not known (a
  // phase another movement runs alone has that one's split). Records of 6
  // bytes (older writers) read with 0 here.
  float SequenceSplit[2];
  CORVANTA_ZERO_FILLED_RECORD(TMovementTimingPlanRecord)
};

struct TLaneGroupTimingPlanRecord {
  uint16_t Volume;           // vehicles per hour
  uint16_t ConflictingPeds;  // pedestrians per hour
  float VolumeMultiplier;
  float PeakHourFactor;
  float HeavyVehicles;
  float ParkingManeuvers;
  float LaneUtilizationFactor;
  float Buses;
  uint8_t DefaultLaneUtilization;
  uint8_t Reserved;
  CORVANTA_ZERO_FILLED_RECORD(TLaneGroupTimingPlanRecord)
};

struct TApproachTimingPlanRecord {
  TApproachWideTimingPlanRecord ApproachWide;
  TMovementTimingPlanRecord MovementData[kMovementCount];
  TLaneGroupTimingPlanRecord LaneGroupData[kLaneGroupCount];
  CORVANTA_ZERO_FILLED_RECORD(TApproachTimingPlanRecord)
};

struct BandSourceRecord {
  float BandOffset;  // percent of the local cycle
  float BandWidth;   // seconds
  BandActionIndex Action;
  uint8_t LockedOffset;
  uint8_t LockedWidth;
  TBandOffsetIndex BandOffsetType;
  float TimeOfDay;  // fraction of a day
  float Interval;   // fraction of a day
  uint8_t DrawLayer;
  CORVANTA_ZERO_FILLED_RECORD(BandSourceRecord)
};

// [speed category][arterial direction DIRight/DILeft][band source]
using TBandParameterArray = BandSourceRecord[kSpeedCategoryCount][kArterialDirectionCount][kBandSourceCount];

struct TLinkStyleRecord {
  TColor LinkColor;
  uint8_t LinkLineStyle;  // kLinkDrawnInLinkColor
  CORVANTA_ZERO_FILLED_RECORD(TLinkStyleRecord)
};

struct TIntersectTimingPlanRecord {
  TIntersectionWideTimingPlanRecord IntersectionWide;
  TApproachTimingPlanRecord ApproachData[kDirectionCount];
  TBandParameterArray BandParameter;
  TLinkStyleRecord LinkDisplayStyle[kArterialDirectionCount];
  CORVANTA_ZERO_FILLED_RECORD(TIntersectTimingPlanRecord)
};

// A geographic position of an intersection; the same position when latitude,
// longitude and altitude are equal (the name is not compared).
struct TGPSPositionMeasurement {
  ShortString<31> Name;
  double Latitude;   // radians, north positive
  double Longitude;  // radians, east positive
  double Altitude;   // as the source gives it, never converted
  CORVANTA_ZERO_FILLED_RECORD(TGPSPositionMeasurement)
  bool operator==(const TGPSPositionMeasurement& o) const {
    return Latitude == o.Latitude && Longitude == o.Longitude && Altitude == o.Altitude;
  }
};

// One plan of one intersection handled as a block.
struct TPseudoStaticIntersectRecord {
  TIntersectStaticRecord IntersectStatic;
  TIntersectTimingPlanRecord IntersectTimingPlan;
  CORVANTA_ZERO_FILLED_RECORD(TPseudoStaticIntersectRecord)
};

#pragma pack(pop)

#undef CORVANTA_ZERO_FILLED_RECORD

// A new split for a movement: the phases it runs in sequence keep their
// splits while they leave the last one time (it takes the change); when they
// no longer do, they are scaled with the split.
inline void SetMovementSplit(TMovementTimingPlanRecord& m, float split) {
  const float inner = m.SequenceSplit[0] + m.SequenceSplit[1];
  if (inner > 0 && !(inner < split) && m.Split > 0) {
    const double by = double(split) / double(m.Split);
    for (int k = 0; k < 2; ++k) m.SequenceSplit[k] = static_cast<float>(m.SequenceSplit[k] * by);
  }
  m.Split = split;
}

// Scales a movement's split and the splits of the phases it runs in sequence
// alike: the sequence keeps its proportions.
inline void ScaleMovementSplit(TMovementTimingPlanRecord& m, double by) {
  m.Split = static_cast<float>(m.Split * by);
  // Indexed, not bound to a reference: the record is packed.
  for (int k = 0; k < 2; ++k) m.SequenceSplit[k] = static_cast<float>(m.SequenceSplit[k] * by);
}

// Name of positions derived from the network layout.
inline constexpr const char* kCalculatedFromLayoutName = "Calculated from X-Y Layout";

// ---------------------------------------------------------------------------
// Layout pins

static_assert(sizeof(NameString) == 64);
static_assert(sizeof(TLinkShapeRecord) == 8);
static_assert(sizeof(IntersectLinkRecord) == 4);
static_assert(offsetof(IntersectLinkRecord, NIntersect) == 2);

static_assert(sizeof(TIntersectionWideStaticRecord) == 168);
static_assert(offsetof(TIntersectionWideStaticRecord, NameOfInt) == 0);
static_assert(offsetof(TIntersectionWideStaticRecord, Notes) == 64);
static_assert(offsetof(TIntersectionWideStaticRecord, IDNumber) == 128);
static_assert(offsetof(TIntersectionWideStaticRecord, LocalOrientationOfRight) == 132);
static_assert(offsetof(TIntersectionWideStaticRecord, StaticOffsetReference) == 133);
static_assert(offsetof(TIntersectionWideStaticRecord, StaticOffsetForSideStreet) == 134);
static_assert(offsetof(TIntersectionWideStaticRecord, ExclusiveDirection) == 135);
static_assert(offsetof(TIntersectionWideStaticRecord, Distance) == 136);
static_assert(offsetof(TIntersectionWideStaticRecord, XNtwrk) == 140);
static_assert(offsetof(TIntersectionWideStaticRecord, YNtwrk) == 144);
static_assert(offsetof(TIntersectionWideStaticRecord, EndOfOptimizeSection) == 148);
static_assert(offsetof(TIntersectionWideStaticRecord, IntersectionOverrides) == 149);
static_assert(offsetof(TIntersectionWideStaticRecord, OverridingOffsetUnit) == 150);
static_assert(offsetof(TIntersectionWideStaticRecord, OverridingSplitUnit) == 151);
static_assert(offsetof(TIntersectionWideStaticRecord, LinkShape) == 152);

static_assert(sizeof(TApproachWideStaticRecord) == 10);
static_assert(offsetof(TApproachWideStaticRecord, QueueLaneGroup) == 2);
static_assert(offsetof(TApproachWideStaticRecord, SubordinatelyLinkedBand) == 3);
static_assert(offsetof(TApproachWideStaticRecord, Reserved1) == 4);
static_assert(offsetof(TApproachWideStaticRecord, DownStreamCapacity) == 8);

static_assert(sizeof(TSequencePhaseStaticRecord) == 20);
static_assert(offsetof(TSequencePhaseStaticRecord, Kept) == 16);
static_assert(sizeof(TActuatedPhaseStaticRecord) == 28);
static_assert(sizeof(TLeftOutPhaseRecord) == 64);
static_assert(sizeof(TPhaseBarrierRecord) == 4);
static_assert(offsetof(TLeftOutPhaseRecord, Split) == 8);
static_assert(offsetof(TLeftOutPhaseRecord, Barrier) == 3);
static_assert(offsetof(TLeftOutPhaseRecord, ActuatedPhase) == 36);
static_assert(offsetof(TActuatedPhaseStaticRecord, DualEntry) == 24);
static_assert(offsetof(TActuatedPhaseStaticRecord, Kept) == 26);
static_assert(sizeof(TMovementStaticRecord) == 168);
static_assert(offsetof(TMovementStaticRecord, FlashingDontWalkTime) == 4);
static_assert(offsetof(TMovementStaticRecord, YellowTime) == 8);
static_assert(offsetof(TMovementStaticRecord, AllRedTime) == 12);
static_assert(offsetof(TMovementStaticRecord, StartUpLostTime) == 16);
static_assert(offsetof(TMovementStaticRecord, _deprecated_ClearanceLostTime) == 20);
static_assert(offsetof(TMovementStaticRecord, PhaseNumber) == 24);
static_assert(offsetof(TMovementStaticRecord, SequencePhaseNumber) == 26);
static_assert(offsetof(TMovementStaticRecord, WalkTime) == 28);
static_assert(offsetof(TMovementStaticRecord, AdvanceWarningFlasherLagTime) == 32);
static_assert(offsetof(TMovementStaticRecord, GreenExtensionTime) == 36);
static_assert(offsetof(TMovementStaticRecord, MinimumGreen) == 40);
static_assert(offsetof(TMovementStaticRecord, SequencePhase) == 44);
static_assert(offsetof(TMovementStaticRecord, ActuatedPhase) == 84);

static_assert(sizeof(TLaneGroupStaticRecord) == 16);
static_assert(offsetof(TLaneGroupStaticRecord, NumOfLanes) == 2);
static_assert(offsetof(TLaneGroupStaticRecord, AverageWidth) == 4);
static_assert(offsetof(TLaneGroupStaticRecord, Grade) == 8);
static_assert(offsetof(TLaneGroupStaticRecord, Shared) == 12);
static_assert(offsetof(TLaneGroupStaticRecord, ParkingLane) == 13);
static_assert(offsetof(TLaneGroupStaticRecord, CentralBusinessDistrict) == 14);
static_assert(offsetof(TLaneGroupStaticRecord, Reserved) == 15);

static_assert(sizeof(TApproachStaticRecord) == 730);
static_assert(offsetof(TApproachStaticRecord, MovementData) == 10);
static_assert(offsetof(TApproachStaticRecord, LaneGroupData) == 682);

static_assert(sizeof(TIntersectStaticRecord) == 3108);
static_assert(offsetof(TIntersectStaticRecord, NextLinkedInt) == 168);
static_assert(offsetof(TIntersectStaticRecord, ApproachData) == 188);

static_assert(sizeof(TIntersectionWideTimingPlanRecord) == 20);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, AdjustedCycle) == 4);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, TimingOptions) == 5);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, OneWayDeniedDirection) == 6);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, OffsetReference) == 7);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, OffsetForSideStreet) == 8);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, ExclusionFlags) == 9);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, ControlType) == 10);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, PlanTransitionMode) == 11);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, UserSpecifiedCycleLength) == 12);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, UtdfLockTimings) == 16);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, UtdfMaster) == 17);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, UtdfYield) == 18);
static_assert(offsetof(TIntersectionWideTimingPlanRecord, UtdfControllerMember) == 19);

static_assert(sizeof(TApproachWideTimingPlanRecord) == 24);
static_assert(offsetof(TApproachWideTimingPlanRecord, PedPhaseSeq) == 1);
static_assert(offsetof(TApproachWideTimingPlanRecord, PhaseSequenceLock) == 2);
static_assert(offsetof(TApproachWideTimingPlanRecord, RingTimePlacement) == 3);
static_assert(offsetof(TApproachWideTimingPlanRecord, BandSpeed) == 4);

static_assert(sizeof(TMovementTimingPlanRecord) == 14);
static_assert(offsetof(TMovementTimingPlanRecord, SplitFlexibility) == 4);
static_assert(offsetof(TMovementTimingPlanRecord, MovementTimingOptions) == 5);
static_assert(offsetof(TMovementTimingPlanRecord, SequenceSplit) == 6);

static_assert(sizeof(TLaneGroupTimingPlanRecord) == 30);
static_assert(offsetof(TLaneGroupTimingPlanRecord, ConflictingPeds) == 2);
static_assert(offsetof(TLaneGroupTimingPlanRecord, VolumeMultiplier) == 4);
static_assert(offsetof(TLaneGroupTimingPlanRecord, PeakHourFactor) == 8);
static_assert(offsetof(TLaneGroupTimingPlanRecord, HeavyVehicles) == 12);
static_assert(offsetof(TLaneGroupTimingPlanRecord, ParkingManeuvers) == 16);
static_assert(offsetof(TLaneGroupTimingPlanRecord, LaneUtilizationFactor) == 20);
static_assert(offsetof(TLaneGroupTimingPlanRecord, Buses) == 24);
static_assert(offsetof(TLaneGroupTimingPlanRecord, DefaultLaneUtilization) == 28);
static_assert(offsetof(TLaneGroupTimingPlanRecord, Reserved) == 29);

static_assert(sizeof(TApproachTimingPlanRecord) == 170);
static_assert(offsetof(TApproachTimingPlanRecord, MovementData) == 24);
static_assert(offsetof(TApproachTimingPlanRecord, LaneGroupData) == 80);

static_assert(sizeof(BandSourceRecord) == 21);
static_assert(offsetof(BandSourceRecord, BandWidth) == 4);
static_assert(offsetof(BandSourceRecord, Action) == 8);
static_assert(offsetof(BandSourceRecord, LockedOffset) == 9);
static_assert(offsetof(BandSourceRecord, LockedWidth) == 10);
static_assert(offsetof(BandSourceRecord, BandOffsetType) == 11);
static_assert(offsetof(BandSourceRecord, TimeOfDay) == 12);
static_assert(offsetof(BandSourceRecord, Interval) == 16);
static_assert(offsetof(BandSourceRecord, DrawLayer) == 20);
static_assert(sizeof(TBandParameterArray) == 840);

static_assert(sizeof(TLinkStyleRecord) == 5);
static_assert(offsetof(TLinkStyleRecord, LinkLineStyle) == 4);

static_assert(sizeof(TIntersectTimingPlanRecord) == 1550);
static_assert(offsetof(TIntersectTimingPlanRecord, ApproachData) == 20);
static_assert(offsetof(TIntersectTimingPlanRecord, BandParameter) == 700);
static_assert(offsetof(TIntersectTimingPlanRecord, LinkDisplayStyle) == 1540);

static_assert(sizeof(TGPSPositionMeasurement) == 56);
static_assert(offsetof(TGPSPositionMeasurement, Latitude) == 32);
static_assert(offsetof(TGPSPositionMeasurement, Longitude) == 40);
static_assert(offsetof(TGPSPositionMeasurement, Altitude) == 48);

static_assert(sizeof(TPseudoStaticIntersectRecord) == 4658);
static_assert(offsetof(TPseudoStaticIntersectRecord, IntersectTimingPlan) == 3108);
// Entry (c, d, s) of the band array starts at c x 168 + d x 84 + s x 21.
static_assert(offsetof(TIntersectTimingPlanRecord, BandParameter[1][0][0]) == 700 + 168);
static_assert(offsetof(TIntersectTimingPlanRecord, BandParameter[0][1][0]) == 700 + 84);
static_assert(offsetof(TIntersectTimingPlanRecord, BandParameter[4][1][3]) == 1519);
static_assert(offsetof(TIntersectTimingPlanRecord, ApproachData[DIOutof].LaneGroupData[RghtTrn]) ==
              20 + 3 * 170 + 80 + 2 * 30);
static_assert(offsetof(TIntersectStaticRecord, ApproachData[DIOutof].MovementData[Pedestrian].GreenExtensionTime) ==
              188 + 3 * 730 + 10 + 3 * 168 + 36);
