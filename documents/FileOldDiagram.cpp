/*
 * Reads and writes the diagram file layouts of versions 0 to 13 by copying packed records to and
 * from bytes. Versions 11 to 13 are read field group by field group; versions 10 and below consist
 * of tagged fixed-size records, lifted step by step into the version-13 layout. Both paths store
 * through a TFileLoadingParser and share TReadState, whose plan index and cycle ratio storeNetwork
 * must settle before a diagram is stored. Links, bands and scales are put right after the last
 * record, then a differing cycle length is spread. Writing builds the same records from the
 * document's current timing plan.
 */
#include "documents/FileOldDiagram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <exception>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/FileFormats.h"
#include "documents/LoadingParsers.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/DocumentParts.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/NetworkEditing.h"
#include "model/OffsetReferences.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "platform/ShortString.h"

namespace {

// Packed records of the file layouts, copied from and into the file's bytes whole.
template <class R>
R recordAt(const uint8_t* p) {
  // Copying instead of casting lets p stand at an odd address, as fields do in these packed
  // layouts. The caller must provide sizeof(R) readable bytes; readRecord pads its buffer so that
  // this holds for the shorter version-11 records too.
  R r{};
  std::memcpy(&r, p, sizeof r);
  return r;
}
template <class R>
void putRecord(uint8_t* p, const R& r) {
  // Writes sizeof(R) bytes without a check, so the destination must be at least that long.
  std::memcpy(p, &r, sizeof r);
}

#pragma pack(push, 1)
// The network record; version 11 stores its first 12 bytes.
struct TOldNetworkRecord {
  // Counted from 1: storeActiveDiagram writes the focus index plus one.
  int32_t ActiveArtFrameNumber;
  float CycleLength;
  uint8_t SyncVScales;
  uint8_t SyncHScales;
  uint8_t ZoomScale;         // version 13
  uint8_t NetworkViewState;  // version 13
  // Lies behind the 12 bytes of version 11. ReadDiagram11Stream also clears it for version 12, so
  // its value counts from version 13 on.
  TRect NetworkViewBounds;
};
// The network timing-plan record (versions 12 and 13).
struct TOldNetworkPlanRecord {
  double SynchedDateTime;
  uint8_t SynchedStartPhase;
  uint8_t SynchedMovement;
  uint8_t SynchedArtOrientation;
  uint8_t SaturationFlowBase;  // version 13
  int32_t SynchedIntersection;
  int32_t SynchedDiagram;
  // Both limits go through CheckNetworkCycleValuesRead together with the file's cycle length
  // before they reach a plan.
  float MinCycleLength;
  float MaxCycleLength;
  uint8_t OptimizeCycleLength;
  // Fills the record from byte 29 up to its 36 bytes.
  uint8_t Unused[7];
};
// A diagram window's place before its diagram record.
struct TOldWindowRecord {
  // The writer stores 0 for a left or top edge below 1, and the reader raises negative values to
  // 0.
  int32_t Left;
  int32_t Top;
  int32_t Width;
  int32_t Height;
  uint8_t InitialWindowState;
  uint8_t Unused[3];
};
// A font of the diagram record.
struct TOldFontRecord {
  // The first byte is the length, which leaves 31 of the 32 bytes for characters.
  uint8_t Name[32];  // short string of at most 31 characters
  int32_t Size;
  uint8_t Style;
  uint8_t Unused[3];
};
// The diagram record; version 11 stores its first 196 bytes.
struct TOldDiagramRecord {
  uint8_t TypeOfDiagram;
  uint8_t BothRingsAllCycles;  // version 13
  uint8_t Unused1[2];
  // Four fonts of 40 bytes take bytes 4 to 163. The array length is the program's own font count,
  // which an assertion below therefore pins to 4.
  TOldFontRecord Fonts[kFontLocationCount];
  uint8_t CenterDiagramOnPage;
  uint8_t Unused2[3];
  float Height;
  float Width;
  float TopMargin;
  float LeftMargin;
  float VScale;
  float HScale;
  uint8_t AutoVScale;
  uint8_t AutoHScale;
  uint8_t ZoomScale;
  // Version 11 ends one byte into this block, at 196; the later versions run on to 212.
  uint8_t Unused3[17];
};
// The arterial record; version 11 stores its first 144 bytes.
struct TOldArterialRecord {
  uint8_t Name[61];   // short string of at most 60 characters
  uint8_t Notes[61];  // the same
  uint8_t OrientationOfRight;
  uint8_t OffsetReference;
  // DIInto stands for an artery without a forbidden direction, as moveDgmFile10To11 sets it when
  // both arterial speeds are positive.
  uint8_t OneWayForbiddenDirection;
  // Stands at the odd offset 125, so the record works only while it is packed.
  uint16_t StableOffsetInt;   // version 13
  uint8_t OptimizationRange;  // version 13
  float FeetPerVehicle;
  float DispersionFactor;
  float DispersionTime;
  uint8_t ShowFlow[4];
  uint8_t ShowAllClippedBand[4];  // version 13
  uint8_t OptimizeOffsetsOnly;    // version 13: bit 0 of the optimization options
  // A count below 2 is replaced by 10, both when it is stored into the document and when it is
  // written.
  uint16_t SignalsPerGroup;       // version 13
  uint8_t Unused[9];
};
// A movement of an approach in the intersection record.
struct TOldMovementRecord {
  float Split;
  float MinimumSplit;
  float FlashingDontWalkTime;
  float YellowTime;
  float AllRedTime;
  float StartUpLostTime;
  // The document keeps a green extension instead. The two convert into each other as yellow plus
  // all-red minus the other one.
  float ClearanceLostTime;
  // The value 1 is read as a split in fixed seconds, any other value as one that scales.
  uint8_t SplitFixed;
  uint8_t PhaseNumber;
  uint8_t Unused[2];
};
// A lane group of an approach in the intersection record.
struct TOldLaneGroupRecord {
  uint16_t Volume;
  uint16_t ConflictingPeds;
  uint16_t IdealSaturationFlow;
  uint16_t NumOfLanes;
  uint8_t Shared;
  uint8_t ParkingLane;
  uint8_t Unused1[2];
  float VolumeMultiplier;
  float PeakHourFactor;
  // The widths, grades and factors are stored as float, so the builders narrow the document's
  // values on the way out.
  float AverageWidth;
  float HeavyVehicles;
  float Grade;
  float ParkingManeuvers;
  float LaneUtilizationFactor;
  float Buses;
  uint8_t DefaultLaneUtilization;
  uint8_t CentralBusinessDistrict;
  uint8_t Unused2[2];
};
// An approach of the intersection record.
struct TOldApproachRecord {
  uint8_t LeftPhaseSeq;
  uint8_t PedPhaseSeq;
  uint8_t PermittedLeftTurn;
  uint8_t RightTurnOnRed;
  TOldMovementRecord Movements[kMovementCount];
  // The file holds one speed per approach. The posted speed limit is derived from it when the
  // record is stored.
  float DesignSpeed;
  TOldLaneGroupRecord LaneGroups[kLaneGroupCount];
  uint16_t DownStreamCapacity;
  uint8_t QueueLaneGroup;
  uint8_t PhaseSequenceLocked;  // version 13
};
// A band source of an arterial direction in the intersection record.
struct TOldBandSourceRecord {
  // The file holds bands for the design speed alone; the other speed categories have no place in
  // this record.
  float BandOffset;
  float BandWidth;
  uint8_t Action;
  uint8_t Unused[3];
};
// One step of a ring of linked intersections: the next member's diagram and its place in that
// diagram, both counted from 1. A member that names itself stands alone.
struct TOldLinkRecord {
  uint16_t NArtery;
  uint16_t NIntersect;
};
// The intersection record; version 11 stores its first 1388 bytes.
struct TOldIntersectionRecord {
  uint8_t Name[61];   // short string of at most 60 characters
  uint8_t Notes[61];  // the same
  uint8_t OffsetReference;
  uint8_t AdjustedCycle;
  // The floats from here on start at offset 124, directly after the two 61-byte strings and two
  // single bytes.
  float Distance;
  float XNtwrk;
  float YNtwrk;
  float Offset;
  int32_t IDNumber;
  TOldLinkRecord Links[3];  // everything, timings, offset only
  // Four approaches of 284 bytes start at byte 156 and end at 1292, where the bands follow. An
  // approach is 4 + 4 * 32 + 4 + 3 * 48 + 4 bytes.
  TOldApproachRecord Approaches[kDirectionCount];
  // Two directions with four sources of 12 bytes make 96 bytes, which ends this block at 1388, the
  // whole length of the version-11 record.
  TOldBandSourceRecord Bands[kArterialDirectionCount][kBandSourceCount];
  uint8_t OffsetForSideStreet;      // version 12 and 13
  uint8_t LocalOrientationOfRight;  // version 13
  uint8_t EndOfOptimizeSection;     // version 13
  uint8_t Unused[17];
};
#pragma pack(pop)

// The assertions pin every size and offset that the byte copies rely on. A field moved, retyped or
// added in the wrong place stops the build here instead of shifting what is read from existing
// files.
static_assert(sizeof(TOldNetworkRecord) == kOldNetworkRecordSize);
static_assert(offsetof(TOldNetworkRecord, CycleLength) == 4);
static_assert(offsetof(TOldNetworkRecord, SyncVScales) == 8);
static_assert(offsetof(TOldNetworkRecord, SyncHScales) == 9);
static_assert(offsetof(TOldNetworkRecord, ZoomScale) == 10);
static_assert(offsetof(TOldNetworkRecord, NetworkViewState) == 11);
static_assert(offsetof(TOldNetworkRecord, NetworkViewBounds) == 12);
// Ties the short network record to the struct: the 12 bytes of version 11 end right after the two
// single bytes at offsets 10 and 11.
static_assert(offsetof(TOldNetworkRecord, ZoomScale) == kOldNetworkRecordSize11 - 2);
static_assert(sizeof(TOldNetworkPlanRecord) == kOldNetworkPlanRecordSize);
static_assert(offsetof(TOldNetworkPlanRecord, SynchedStartPhase) == 8);
static_assert(offsetof(TOldNetworkPlanRecord, SynchedMovement) == 9);
static_assert(offsetof(TOldNetworkPlanRecord, SynchedArtOrientation) == 10);
static_assert(offsetof(TOldNetworkPlanRecord, SaturationFlowBase) == 11);
static_assert(offsetof(TOldNetworkPlanRecord, SynchedIntersection) == 12);
static_assert(offsetof(TOldNetworkPlanRecord, SynchedDiagram) == 16);
static_assert(offsetof(TOldNetworkPlanRecord, MinCycleLength) == 20);
static_assert(offsetof(TOldNetworkPlanRecord, MaxCycleLength) == 24);
static_assert(offsetof(TOldNetworkPlanRecord, OptimizeCycleLength) == 28);
static_assert(sizeof(TOldWindowRecord) == kOldWindowRecordSize);
static_assert(offsetof(TOldWindowRecord, Top) == 4);
static_assert(offsetof(TOldWindowRecord, Width) == 8);
static_assert(offsetof(TOldWindowRecord, Height) == 12);
static_assert(offsetof(TOldWindowRecord, InitialWindowState) == 16);
// The diagram record embeds the program's font count, so a fifth font location would change the
// file layout and needs a separate constant for the old records.
static_assert(kFontLocationCount == 4);
static_assert(sizeof(TOldFontRecord) == 40);
static_assert(offsetof(TOldFontRecord, Size) == 32);
static_assert(offsetof(TOldFontRecord, Style) == 36);
static_assert(sizeof(TOldDiagramRecord) == kOldDiagramRecordSize);
static_assert(offsetof(TOldDiagramRecord, BothRingsAllCycles) == 1);
static_assert(offsetof(TOldDiagramRecord, Fonts) == 4);
static_assert(offsetof(TOldDiagramRecord, CenterDiagramOnPage) == 164);
static_assert(offsetof(TOldDiagramRecord, Height) == 168);
static_assert(offsetof(TOldDiagramRecord, Width) == 172);
static_assert(offsetof(TOldDiagramRecord, TopMargin) == 176);
static_assert(offsetof(TOldDiagramRecord, LeftMargin) == 180);
static_assert(offsetof(TOldDiagramRecord, VScale) == 184);
static_assert(offsetof(TOldDiagramRecord, HScale) == 188);
static_assert(offsetof(TOldDiagramRecord, AutoVScale) == 192);
static_assert(offsetof(TOldDiagramRecord, AutoHScale) == 193);
static_assert(offsetof(TOldDiagramRecord, ZoomScale) == 194);
// ZoomScale at byte 194 is the last field that still fits into the 196 bytes of version 11.
static_assert(offsetof(TOldDiagramRecord, ZoomScale) < kOldDiagramRecordSize11);
static_assert(sizeof(TOldArterialRecord) == kOldArterialRecordSize);
static_assert(offsetof(TOldArterialRecord, Notes) == 61);
static_assert(offsetof(TOldArterialRecord, OrientationOfRight) == 122);
static_assert(offsetof(TOldArterialRecord, OffsetReference) == 123);
static_assert(offsetof(TOldArterialRecord, OneWayForbiddenDirection) == 124);
static_assert(offsetof(TOldArterialRecord, StableOffsetInt) == 125);
static_assert(offsetof(TOldArterialRecord, OptimizationRange) == 127);
static_assert(offsetof(TOldArterialRecord, FeetPerVehicle) == 128);
static_assert(offsetof(TOldArterialRecord, DispersionFactor) == 132);
static_assert(offsetof(TOldArterialRecord, DispersionTime) == 136);
static_assert(offsetof(TOldArterialRecord, ShowFlow) == 140);
static_assert(offsetof(TOldArterialRecord, ShowAllClippedBand) == 144);
// The version-11 arterial record stops exactly where this field begins, so cutting the write at
// that size drops whole fields and splits none.
static_assert(offsetof(TOldArterialRecord, ShowAllClippedBand) == kOldArterialRecordSize11);
static_assert(offsetof(TOldArterialRecord, OptimizeOffsetsOnly) == 148);
static_assert(offsetof(TOldArterialRecord, SignalsPerGroup) == 149);
// These counts come from the model and size the arrays of the intersection record. If one of them
// grows, the old layouts need fixed counts of their own.
static_assert(kMovementCount == 4 && kLaneGroupCount == 3 && kBandSourceCount == 4);
static_assert(sizeof(TOldMovementRecord) == kOldMovementBlockSize);
static_assert(offsetof(TOldMovementRecord, MinimumSplit) == 4);
static_assert(offsetof(TOldMovementRecord, FlashingDontWalkTime) == 8);
static_assert(offsetof(TOldMovementRecord, YellowTime) == 12);
static_assert(offsetof(TOldMovementRecord, AllRedTime) == 16);
static_assert(offsetof(TOldMovementRecord, StartUpLostTime) == 20);
static_assert(offsetof(TOldMovementRecord, ClearanceLostTime) == 24);
static_assert(offsetof(TOldMovementRecord, SplitFixed) == 28);
static_assert(offsetof(TOldMovementRecord, PhaseNumber) == 29);
static_assert(sizeof(TOldLaneGroupRecord) == kOldLaneGroupBlockSize);
static_assert(offsetof(TOldLaneGroupRecord, ConflictingPeds) == 2);
static_assert(offsetof(TOldLaneGroupRecord, IdealSaturationFlow) == 4);
static_assert(offsetof(TOldLaneGroupRecord, NumOfLanes) == 6);
static_assert(offsetof(TOldLaneGroupRecord, Shared) == 8);
static_assert(offsetof(TOldLaneGroupRecord, ParkingLane) == 9);
static_assert(offsetof(TOldLaneGroupRecord, VolumeMultiplier) == 12);
static_assert(offsetof(TOldLaneGroupRecord, PeakHourFactor) == 16);
static_assert(offsetof(TOldLaneGroupRecord, AverageWidth) == 20);
static_assert(offsetof(TOldLaneGroupRecord, HeavyVehicles) == 24);
static_assert(offsetof(TOldLaneGroupRecord, Grade) == 28);
static_assert(offsetof(TOldLaneGroupRecord, ParkingManeuvers) == 32);
static_assert(offsetof(TOldLaneGroupRecord, LaneUtilizationFactor) == 36);
static_assert(offsetof(TOldLaneGroupRecord, Buses) == 40);
static_assert(offsetof(TOldLaneGroupRecord, DefaultLaneUtilization) == 44);
static_assert(offsetof(TOldLaneGroupRecord, CentralBusinessDistrict) == 45);
static_assert(sizeof(TOldApproachRecord) == kOldApproachBlockSize);
static_assert(offsetof(TOldApproachRecord, Movements) == 4);
static_assert(offsetof(TOldApproachRecord, DesignSpeed) == 132);
static_assert(offsetof(TOldApproachRecord, LaneGroups) == 136);
static_assert(offsetof(TOldApproachRecord, DownStreamCapacity) == 280);
static_assert(offsetof(TOldApproachRecord, QueueLaneGroup) == 282);
static_assert(offsetof(TOldApproachRecord, PhaseSequenceLocked) == 283);
static_assert(sizeof(TOldBandSourceRecord) * kBandSourceCount == kOldBandBlockSize);
static_assert(offsetof(TOldBandSourceRecord, BandWidth) == 4);
static_assert(offsetof(TOldBandSourceRecord, Action) == 8);
static_assert(sizeof(TOldIntersectionRecord) == kOldIntersectionRecordSize);
static_assert(offsetof(TOldIntersectionRecord, Notes) == 61);
static_assert(offsetof(TOldIntersectionRecord, OffsetReference) == 122);
static_assert(offsetof(TOldIntersectionRecord, AdjustedCycle) == 123);
static_assert(offsetof(TOldIntersectionRecord, Distance) == 124);
static_assert(offsetof(TOldIntersectionRecord, XNtwrk) == 128);
static_assert(offsetof(TOldIntersectionRecord, YNtwrk) == 132);
static_assert(offsetof(TOldIntersectionRecord, Offset) == 136);
static_assert(offsetof(TOldIntersectionRecord, IDNumber) == 140);
static_assert(offsetof(TOldIntersectionRecord, Links) == 144);
static_assert(offsetof(TOldIntersectionRecord, Approaches) == 156);
static_assert(offsetof(TOldIntersectionRecord, Bands) == 1292);
static_assert(offsetof(TOldIntersectionRecord, OffsetForSideStreet) == 1388);
// As with the arterial record, version 11 ends on a field boundary here, and OffsetForSideStreet
// is the first field it lacks.
static_assert(offsetof(TOldIntersectionRecord, OffsetForSideStreet) == kOldIntersectionRecordSize11);
static_assert(offsetof(TOldIntersectionRecord, LocalOrientationOfRight) == 1389);
static_assert(offsetof(TOldIntersectionRecord, EndOfOptimizeSection) == 1390);

// The magic that starts every older diagram file: a header tag, then S[10]
// "VORNAgm" and the version in three digits.
#pragma pack(push, 1)
struct TOldMagicRecord {
  // Written as 1. In the layouts of version 10 and below this same byte tells a header from an
  // intersection, whose tag is 0.
  uint8_t Tag;
  uint8_t Length;
  // Exactly seven characters without a terminating zero, since the digits follow at once.
  char Name[7];
  char Digits[3];
};
#pragma pack(pop)
// One tag, one length byte, seven letters and three digits make 12 bytes.
static_assert(sizeof(TOldMagicRecord) == kOldMagicSize);
static_assert(offsetof(TOldMagicRecord, Name) == 2);
static_assert(offsetof(TOldMagicRecord, Digits) == 9);

// The transfer record every record of version 10 and below is upgraded into:
// a header carries the version-13 network, diagram and arterial records, an
// intersection the version-13 intersection record.
#pragma pack(push, 1)
struct TXferHeaderRecord {
  uint8_t Tag;  // not 0
  // Together with the tag these are the 12 bytes of TOldMagicRecord; the upgrades carry them along
  // unchanged.
  uint8_t Magic[11];
  TOldNetworkRecord Network;
  TOldDiagramRecord Diagram;
  TOldArterialRecord Arterial;
};
// Shares its buffer with TXferHeaderRecord. The first byte decides which of the two structs the
// bytes may be copied into.
struct TXferIntersectionRecord {
  uint8_t Tag;  // 0
  TOldIntersectionRecord Intersection;
};
#pragma pack(pop)

static_assert(offsetof(TXferHeaderRecord, Magic) == 1);
static_assert(offsetof(TXferHeaderRecord, Network) == kXferNetwork);
static_assert(offsetof(TXferHeaderRecord, Diagram) == kXferDiagram);
static_assert(offsetof(TXferHeaderRecord, Arterial) == kXferArterial);
static_assert(sizeof(TXferHeaderRecord) <= kXferBufferSize);
static_assert(offsetof(TXferIntersectionRecord, Intersection) == 1);
// The intersection form is the longer of the two and sets the buffer size, one tag byte more than
// the 1408 of the record.
static_assert(sizeof(TXferIntersectionRecord) == kXferBufferSize);

// ---------------------------------------------------------------------------
// Layouts of version 10 and below: records of 236 (versions 4 and below), 257
// (5 to 7), 260 (8 and 9) and 288 bytes (10), tagged by their first byte as a
// diagram header (not 0) or an intersection (0). Bytes a layout does not
// use are named Unused; an upgrade drops them.

#pragma pack(push, 1)
// Diagram-wide band values of a header per direction (DIRight and DILeft used).
struct TDgmHeaderBands {
  float BandOffset[4];
  // A direction whose speed is not positive is the one that a one-way artery forbids.
  float BandSpeed[4];
  float BandWidth[4];
};
// The page of a header from version 5 on.
struct TDgmPageRecord {
  // Kept as one block so the upgrades can copy it whole, although it starts at byte 23, 30 or 125
  // depending on the version.
  uint8_t CenterDiagramOnPage;
  float Height;
  float Width;
  float TopMargin;
  float LeftMargin;
  float VScale;
  float HScale;
  uint8_t AutoVScale;
  uint8_t AutoHScale;
};
// A font of the headers before version 10: face 0 "Arial", else "Times New Roman".
struct TDgmFontTriple {
  uint8_t Face;
  uint8_t Size;
  uint8_t Extra;  // carried to version 9, read by no upgrade
};
// A font of the version-10 header.
struct TDgm10FontRecord {
  uint8_t Name[32];  // short string of at most 31 characters
  // Sixteen bits here, 32 in the later font record, so the version-10 writer clamps the size.
  int16_t Size;
  uint8_t Style;
};
// The artery of the headers of versions 8 to 10.
struct TDgmArteryRecord {
  uint8_t ShortNameOfDiagram[61];  // short string of at most 60 characters
  uint8_t OrientationOfRight;
  uint8_t OffsetReference;
  float FeetPerVehicle;
  // One pair of lost times serves the whole diagram. On reading it is handed to each movement of
  // the intersections that follow the header.
  float StartUpLostTime;
  float ClearanceLostTime;
  float DispersionFactor;
  float DispersionTime;
  TDgmHeaderBands Bands;
  uint8_t ShowFlow[4];  // version 10 writes DIRight and DILeft
};
// An intersection's timings and lane-group values from version 5 on, per
// approach (the splits of Through, LeftTurn, Pedestrian; the lane groups
// Thru, LftTrn, RghtTrn); bands indexed 0 DIRight through, 1 DILeft through,
// 2 DILeft left turn, 3 DIRight left turn.
struct TDgmApproachTimings {
  // The first index of these arrays is the approach, except in the band arrays, whose index is the
  // band number described above.
  uint8_t LeftPhaseSeq[4];
  uint8_t PedPhaseSeq[4];
  float Split[4][3];
  uint8_t RightTurnOnRed[4];
  float BandOffset[4];
  float BandWidth[4];
  float DesignSpeed[4];
  uint8_t BandAction[4];
  // Vehicle volumes without a multiplier. The version-10 writer multiplies the two, and the reader
  // sets the multiplier to 1.
  uint16_t Volume[4][3];
  uint16_t SaturationFlow[4][3];
};
// A link of the versions 8 to 10: diagram and intersection number.
struct TDgmLinkBytes {
  uint8_t NArtery;
  uint8_t NIntersect;
};

// Versions 4 and below.
struct TDgm4HeaderRecord {
  // A header and an intersection of the same version have the same size, so a file can be read in
  // equal steps before the tag is known.
  uint8_t Tag;
  uint8_t Magic[11];
  uint8_t ShortNameOfDiagram[61];
  uint8_t DiagramKind;
  uint8_t OrientationOfRight;
  uint8_t OffsetReference;
  uint8_t Spare;  // carried to version 5, read by no upgrade
  float VScale;
  float HScale;
  float CycleLength;
  float FeetPerVehicle;
  float StartUpLostTime;
  float ClearanceLostTime;
  float DispersionFactor;
  TDgmHeaderBands Bands;
  uint8_t ShowFlow[4];
  // Ignored for file versions 0 and 1, whose upgrade turns both automatic scales on.
  uint8_t AutoVScale;
  uint8_t AutoHScale;
  uint8_t Unused[77];
};
// Holds no pedestrian sequence, no pedestrian split and no link. The step to version 5 leaves
// these at zero.
struct TDgm4IntersectionRecord {
  uint8_t Tag;
  uint8_t NameOfInt[61];
  uint8_t OffsetReference;
  uint8_t AdjustedCycle;
  float Distance;
  float Offset;
  uint8_t LeftPhaseSeq[4];
  float Split[4][2];  // Through, LeftTurn
  uint8_t RightTurnOnRed[4];
  float BandOffset[4];
  float BandWidth[4];
  float DesignSpeed[4];
  uint8_t BandAction[4];
  uint16_t Volume[4][3];
  uint16_t SaturationFlow[4][3];
  // One count for the whole approach, stored this way up to version 9. EstimateOldLanes later
  // divides it among the three lane groups.
  float NumOfLanes[4];
  uint16_t DownStreamCapacity[4];
};

// Versions 5 to 7.
struct TDgm7HeaderRecord {
  uint8_t Tag;
  uint8_t Magic[11];
  // The kind 1 of these versions is renumbered to 2 on the way to version 9.
  uint8_t DiagramKind;
  uint8_t ObsoleteFlag;  // kept at version 9's byte 16, read by no upgrade
  TDgmFontTriple Fonts[3];
  TDgmPageRecord Page;
  uint8_t ShortNameOfDiagram[61];
  uint8_t OrientationOfRight;
  uint8_t OffsetReference;
  uint8_t Spare;
  float CycleLength;
  float FeetPerVehicle;
  float StartUpLostTime;
  float ClearanceLostTime;
  float DispersionFactor;
  TDgmHeaderBands Bands;
  uint8_t ShowFlow[4];
  uint8_t Unused[71];
};
// From here on the timings stand in one common block, which later steps can assign in a single
// copy.
struct TDgm7IntersectionRecord {
  uint8_t Tag;
  uint8_t NameOfInt[61];
  uint8_t OffsetReference;
  uint8_t AdjustedCycle;
  float Distance;
  float Offset;
  uint8_t OffsetLinkedToPrevious;  // 1: in the offset-only ring of the one before
  TDgmApproachTimings Timings;
  float NumOfLanes[4];
  uint16_t DownStreamCapacity[4];
};

// Versions 8 and 9.
struct TDgm9HeaderRecord {
  uint8_t Tag;
  uint8_t Magic[11];
  // The cycle length and the scale flags now lead the record, ahead of the diagram's own data.
  float CycleLength;
  uint8_t ObsoleteFlag;
  uint8_t SyncVScales;
  uint8_t SyncHScales;
  uint8_t DiagramKind;
  uint8_t WindowShown;  // 0: minimized
  TDgmFontTriple Fonts[3];
  TDgmPageRecord Page;
  TDgmArteryRecord Artery;
  uint8_t Unused[68];
};
// Links name a diagram and an intersection instead of merely pointing at the neighbour, so they
// need renumbering when other diagrams come first.
struct TDgm9IntersectionRecord {
  uint8_t Tag;
  uint8_t NameOfInt[61];
  uint8_t OffsetReference;
  uint8_t AdjustedCycle;
  float Distance;
  float Offset;
  TDgmLinkBytes Everything;
  TDgmLinkBytes OffsetOnly;
  TDgmApproachTimings Timings;
  float NumOfLanes[4];
  uint16_t DownStreamCapacity[4];
};

// Version 10.
struct TDgm10HeaderRecord {
  uint8_t Tag;
  uint8_t Magic[11];
  float CycleLength;
  uint8_t SyncVScales;
  uint8_t SyncHScales;
  uint8_t TypeOfDiagram;
  uint8_t WindowState;
  // Only three of the program's four fonts; the one for FLSplit is taken from the preferred fonts
  // on reading.
  TDgm10FontRecord Fonts[3];  // FLDiagram, FLIntersection, FLBandSpeed
  TDgmPageRecord Page;
  uint8_t ZoomScale;  // the older numbering
  TDgmArteryRecord Artery;
};
// The first of these layouts with network coordinates, a lane count per lane group and bit sets
// for shared lanes and fixed splits.
struct TDgm10IntersectionRecord {
  uint8_t Tag;
  uint8_t NameOfInt[61];
  uint8_t OffsetReference;
  uint8_t AdjustedCycle;
  float Distance;
  float XNtwrk;
  float YNtwrk;
  float Offset;
  TDgmLinkBytes Everything;
  TDgmLinkBytes OffsetOnly;
  TDgmApproachTimings Timings;
  uint16_t DownStreamCapacity[4];
  uint16_t NumOfLanes[4][3];
  uint8_t SharedLanes[4];     // bit per lane group
  uint8_t QueueLaneGroup[2];  // DIRight, DILeft
  uint8_t FixedSplits[4];     // bit per movement Through, LeftTurn, Pedestrian
  uint8_t Unused[2];
};
#pragma pack(pop)

// The shared blocks are checked once on their own, then by their position within each record that
// embeds them.
static_assert(sizeof(TDgmHeaderBands) == 48);
static_assert(offsetof(TDgmHeaderBands, BandSpeed) == 16);
static_assert(offsetof(TDgmHeaderBands, BandWidth) == 32);
// One byte, six floats and two bytes; without packing the floats would move to offset 4 and the
// block would grow.
static_assert(sizeof(TDgmPageRecord) == 27);
static_assert(offsetof(TDgmPageRecord, Height) == 1);
static_assert(offsetof(TDgmPageRecord, Width) == 5);
static_assert(offsetof(TDgmPageRecord, TopMargin) == 9);
static_assert(offsetof(TDgmPageRecord, LeftMargin) == 13);
static_assert(offsetof(TDgmPageRecord, VScale) == 17);
static_assert(offsetof(TDgmPageRecord, HScale) == 21);
static_assert(offsetof(TDgmPageRecord, AutoVScale) == 25);
static_assert(offsetof(TDgmPageRecord, AutoHScale) == 26);
static_assert(sizeof(TDgmFontTriple) == 3);
static_assert(sizeof(TDgm10FontRecord) == 35);
static_assert(offsetof(TDgm10FontRecord, Size) == 32);
static_assert(offsetof(TDgm10FontRecord, Style) == 34);
static_assert(sizeof(TDgmArteryRecord) == 135);
static_assert(offsetof(TDgmArteryRecord, OrientationOfRight) == 61);
static_assert(offsetof(TDgmArteryRecord, OffsetReference) == 62);
static_assert(offsetof(TDgmArteryRecord, FeetPerVehicle) == 63);
static_assert(offsetof(TDgmArteryRecord, StartUpLostTime) == 67);
static_assert(offsetof(TDgmArteryRecord, ClearanceLostTime) == 71);
static_assert(offsetof(TDgmArteryRecord, DispersionFactor) == 75);
static_assert(offsetof(TDgmArteryRecord, DispersionTime) == 79);
static_assert(offsetof(TDgmArteryRecord, Bands) == 83);
static_assert(offsetof(TDgmArteryRecord, ShowFlow) == 131);
static_assert(sizeof(TDgmApproachTimings) == 160);
static_assert(offsetof(TDgmApproachTimings, PedPhaseSeq) == 4);
static_assert(offsetof(TDgmApproachTimings, Split) == 8);
static_assert(offsetof(TDgmApproachTimings, RightTurnOnRed) == 56);
static_assert(offsetof(TDgmApproachTimings, BandOffset) == 60);
static_assert(offsetof(TDgmApproachTimings, BandWidth) == 76);
static_assert(offsetof(TDgmApproachTimings, DesignSpeed) == 92);
static_assert(offsetof(TDgmApproachTimings, BandAction) == 108);
static_assert(offsetof(TDgmApproachTimings, Volume) == 112);
static_assert(offsetof(TDgmApproachTimings, SaturationFlow) == 136);

// The record size is also the step in which ReadOldDiagramStream walks the file, so the header and
// the intersection of a version must agree in it.
static_assert(sizeof(TDgm4HeaderRecord) == 236);
static_assert(offsetof(TDgm4HeaderRecord, Magic) == 1);
static_assert(offsetof(TDgm4HeaderRecord, ShortNameOfDiagram) == 12);
static_assert(offsetof(TDgm4HeaderRecord, DiagramKind) == 73);
static_assert(offsetof(TDgm4HeaderRecord, OrientationOfRight) == 74);
static_assert(offsetof(TDgm4HeaderRecord, OffsetReference) == 75);
static_assert(offsetof(TDgm4HeaderRecord, Spare) == 76);
static_assert(offsetof(TDgm4HeaderRecord, VScale) == 77);
static_assert(offsetof(TDgm4HeaderRecord, HScale) == 81);
static_assert(offsetof(TDgm4HeaderRecord, CycleLength) == 85);
static_assert(offsetof(TDgm4HeaderRecord, FeetPerVehicle) == 89);
static_assert(offsetof(TDgm4HeaderRecord, StartUpLostTime) == 93);
static_assert(offsetof(TDgm4HeaderRecord, ClearanceLostTime) == 97);
static_assert(offsetof(TDgm4HeaderRecord, DispersionFactor) == 101);
static_assert(offsetof(TDgm4HeaderRecord, Bands) == 105);
static_assert(offsetof(TDgm4HeaderRecord, ShowFlow) == 153);
static_assert(offsetof(TDgm4HeaderRecord, AutoVScale) == 157);
static_assert(offsetof(TDgm4HeaderRecord, AutoHScale) == 158);
static_assert(sizeof(TDgm4IntersectionRecord) == 236);
static_assert(offsetof(TDgm4IntersectionRecord, OffsetReference) == 62);
static_assert(offsetof(TDgm4IntersectionRecord, AdjustedCycle) == 63);
static_assert(offsetof(TDgm4IntersectionRecord, Distance) == 64);
static_assert(offsetof(TDgm4IntersectionRecord, Offset) == 68);
static_assert(offsetof(TDgm4IntersectionRecord, LeftPhaseSeq) == 72);
static_assert(offsetof(TDgm4IntersectionRecord, Split) == 76);
static_assert(offsetof(TDgm4IntersectionRecord, RightTurnOnRed) == 108);
static_assert(offsetof(TDgm4IntersectionRecord, BandOffset) == 112);
static_assert(offsetof(TDgm4IntersectionRecord, BandWidth) == 128);
static_assert(offsetof(TDgm4IntersectionRecord, DesignSpeed) == 144);
static_assert(offsetof(TDgm4IntersectionRecord, BandAction) == 160);
static_assert(offsetof(TDgm4IntersectionRecord, Volume) == 164);
static_assert(offsetof(TDgm4IntersectionRecord, SaturationFlow) == 188);
static_assert(offsetof(TDgm4IntersectionRecord, NumOfLanes) == 212);
static_assert(offsetof(TDgm4IntersectionRecord, DownStreamCapacity) == 228);

// Versions 5 to 7 share 257-byte records for both tags.
static_assert(sizeof(TDgm7HeaderRecord) == 257);
static_assert(offsetof(TDgm7HeaderRecord, DiagramKind) == 12);
static_assert(offsetof(TDgm7HeaderRecord, ObsoleteFlag) == 13);
static_assert(offsetof(TDgm7HeaderRecord, Fonts) == 14);
static_assert(offsetof(TDgm7HeaderRecord, Page) == 23);
static_assert(offsetof(TDgm7HeaderRecord, ShortNameOfDiagram) == 50);
static_assert(offsetof(TDgm7HeaderRecord, OrientationOfRight) == 111);
static_assert(offsetof(TDgm7HeaderRecord, OffsetReference) == 112);
static_assert(offsetof(TDgm7HeaderRecord, Spare) == 113);
static_assert(offsetof(TDgm7HeaderRecord, CycleLength) == 114);
static_assert(offsetof(TDgm7HeaderRecord, FeetPerVehicle) == 118);
static_assert(offsetof(TDgm7HeaderRecord, StartUpLostTime) == 122);
static_assert(offsetof(TDgm7HeaderRecord, ClearanceLostTime) == 126);
static_assert(offsetof(TDgm7HeaderRecord, DispersionFactor) == 130);
static_assert(offsetof(TDgm7HeaderRecord, Bands) == 134);
static_assert(offsetof(TDgm7HeaderRecord, ShowFlow) == 182);
static_assert(sizeof(TDgm7IntersectionRecord) == 257);
static_assert(offsetof(TDgm7IntersectionRecord, Offset) == 68);
static_assert(offsetof(TDgm7IntersectionRecord, OffsetLinkedToPrevious) == 72);
static_assert(offsetof(TDgm7IntersectionRecord, Timings) == 73);
static_assert(offsetof(TDgm7IntersectionRecord, NumOfLanes) == 233);
static_assert(offsetof(TDgm7IntersectionRecord, DownStreamCapacity) == 249);

// Versions 8 and 9 share 260-byte records for both tags.
static_assert(sizeof(TDgm9HeaderRecord) == 260);
static_assert(offsetof(TDgm9HeaderRecord, CycleLength) == 12);
static_assert(offsetof(TDgm9HeaderRecord, ObsoleteFlag) == 16);
static_assert(offsetof(TDgm9HeaderRecord, SyncVScales) == 17);
static_assert(offsetof(TDgm9HeaderRecord, SyncHScales) == 18);
static_assert(offsetof(TDgm9HeaderRecord, DiagramKind) == 19);
static_assert(offsetof(TDgm9HeaderRecord, WindowShown) == 20);
static_assert(offsetof(TDgm9HeaderRecord, Fonts) == 21);
static_assert(offsetof(TDgm9HeaderRecord, Page) == 30);
static_assert(offsetof(TDgm9HeaderRecord, Artery) == 57);
static_assert(offsetof(TDgm9HeaderRecord, Artery) + offsetof(TDgmArteryRecord, DispersionTime) == 136);
static_assert(offsetof(TDgm9HeaderRecord, Unused) == 192);
static_assert(sizeof(TDgm9IntersectionRecord) == 260);
static_assert(offsetof(TDgm9IntersectionRecord, Offset) == 68);
static_assert(offsetof(TDgm9IntersectionRecord, Everything) == 72);
static_assert(offsetof(TDgm9IntersectionRecord, OffsetOnly) == 74);
static_assert(offsetof(TDgm9IntersectionRecord, Timings) == 76);
static_assert(offsetof(TDgm9IntersectionRecord, NumOfLanes) == 236);
static_assert(offsetof(TDgm9IntersectionRecord, DownStreamCapacity) == 252);

// Version 10 uses 288 bytes for both tags; SaveDiagramInOldStream writes these structs directly.
static_assert(sizeof(TDgm10HeaderRecord) == 288);
static_assert(offsetof(TDgm10HeaderRecord, CycleLength) == 12);
static_assert(offsetof(TDgm10HeaderRecord, SyncVScales) == 16);
static_assert(offsetof(TDgm10HeaderRecord, SyncHScales) == 17);
static_assert(offsetof(TDgm10HeaderRecord, TypeOfDiagram) == 18);
static_assert(offsetof(TDgm10HeaderRecord, WindowState) == 19);
static_assert(offsetof(TDgm10HeaderRecord, Fonts) == 20);
static_assert(offsetof(TDgm10HeaderRecord, Page) == 125);
static_assert(offsetof(TDgm10HeaderRecord, ZoomScale) == 152);
static_assert(offsetof(TDgm10HeaderRecord, Artery) == 153);
static_assert(offsetof(TDgm10HeaderRecord, Artery) + offsetof(TDgmArteryRecord, OrientationOfRight) == 214);
static_assert(offsetof(TDgm10HeaderRecord, Artery) + offsetof(TDgmArteryRecord, StartUpLostTime) == 220);
static_assert(offsetof(TDgm10HeaderRecord, Artery) + offsetof(TDgmArteryRecord, DispersionFactor) == 228);
static_assert(offsetof(TDgm10HeaderRecord, Artery) + offsetof(TDgmArteryRecord, Bands) == 236);
static_assert(offsetof(TDgm10HeaderRecord, Artery) + offsetof(TDgmArteryRecord, ShowFlow) == 284);
static_assert(sizeof(TDgm10IntersectionRecord) == 288);
static_assert(offsetof(TDgm10IntersectionRecord, XNtwrk) == 68);
static_assert(offsetof(TDgm10IntersectionRecord, YNtwrk) == 72);
static_assert(offsetof(TDgm10IntersectionRecord, Offset) == 76);
static_assert(offsetof(TDgm10IntersectionRecord, Everything) == 80);
static_assert(offsetof(TDgm10IntersectionRecord, OffsetOnly) == 82);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) == 84);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) + offsetof(TDgmApproachTimings, Split) == 92);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) + offsetof(TDgmApproachTimings, RightTurnOnRed) == 140);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) + offsetof(TDgmApproachTimings, BandOffset) == 144);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) + offsetof(TDgmApproachTimings, DesignSpeed) == 176);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) + offsetof(TDgmApproachTimings, BandAction) == 192);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) + offsetof(TDgmApproachTimings, Volume) == 196);
static_assert(offsetof(TDgm10IntersectionRecord, Timings) + offsetof(TDgmApproachTimings, SaturationFlow) == 220);
static_assert(offsetof(TDgm10IntersectionRecord, DownStreamCapacity) == 244);
static_assert(offsetof(TDgm10IntersectionRecord, NumOfLanes) == 252);
static_assert(offsetof(TDgm10IntersectionRecord, SharedLanes) == 276);
static_assert(offsetof(TDgm10IntersectionRecord, QueueLaneGroup) == 280);
static_assert(offsetof(TDgm10IntersectionRecord, FixedSplits) == 282);

// The fields of the arterial record that version 13 added, as older versions read.
void clearNewestArterialFields(TOldArterialRecord& art) {
  art.StableOffsetInt = 0;
  art.OptimizationRange = 0;
  std::fill(std::begin(art.ShowAllClippedBand), std::end(art.ShowAllClippedBand), 0);
  art.OptimizeOffsetsOnly = 0;
  // The same number that storeDiagram puts in place of a count below 2.
  art.SignalsPerGroup = 10;
}

// The least room an annotation can take: its fixed block and the four-byte length of an empty
// text. Annotation counts are checked against it before the loop starts.
constexpr int kAnnotationCountLimitBytes = kOldAnnotationBlockSize + 4;

// Posted speed limit derived from the design speed: design + 1.5 rounded to
// a multiple of 5 in the user's speed unit (ties to even).
float postedSpeedFromDesign(float design) {
  // Works in units of five, so the rounding goes to whole steps. With a factor of 1, a design
  // speed of 33.5 gives 35 / 5 = 7 and thus 35. A design speed of 31 gives 6.5, which rounds to
  // the even 6 and thus 30.
  const double f = SpeedFactorOf(ModelPreferences().Values().SpeedUnit);
  const double x = (double(design) + 1.5) * f / 5.0;
  // A damaged speed or a factor of zero gives 0 instead of an infinite or meaningless limit. The
  // test has to precede the division by f below.
  if (!std::isfinite(x) || std::fabs(x) > 1e15 || f == 0) return 0.0f;
  return float(std::nearbyint(x) * 5.0 / f);
}

int currentPlanOf(TFileLoadingParser& parser) {
  // An index outside the list falls back to plan 0. An empty list gives 0 as well, so the caller
  // must know that there is a plan; storeNetwork does, because it replaces the network when the
  // list is empty.
  const int n = int(parser.GetNetworkTimingPlan().size());
  const int p = parser.GetNetworkStaticPtr()->CurrentTimingPlan;
  return p >= 0 && p < n ? p : 0;
}

// Reads exactly n bytes into a zero-filled record; false at a short read
// (the stream is left at its end).
bool readRecord(TStream& s, std::vector<uint8_t>& buf, int n) {
  // Never shorter than the transfer buffer, so that a struct longer than n bytes reads zeros
  // behind them. A version-11 diagram record, for instance, fills 196 of the 212 bytes that
  // recordAt copies.
  buf.assign(size_t(std::max(n, kXferBufferSize)), 0);
  // The length is tested first, so a short rest is not taken as half a record.
  if (s.Remaining() < n) {
    s.SetPosition(s.Size());
    return false;
  }
  s.ReadBuffer(buf.data(), n);
  return true;
}

// A file cut short: what was read stays, the read is refused.
struct ETruncated {};

// Turns the short read into an exception, which lets nested loops end at once while the reader's
// own catch still runs the finishing steps on what has been stored.
void readOrTruncated(TStream& s, std::vector<uint8_t>& buf, int n) {
  if (!readRecord(s, buf, n)) throw ETruncated{};
}

// ---------------------------------------------------------------------------
// Stores of the version-13 layouts into the parser's target

struct TReadState {
  // Borrowed, not owned; the parser must outlive the read.
  TFileLoadingParser& Parser;
  int Version = 13;
  // The index of the timing plan that receives the file's single plan, in the network as well as
  // in diagrams and intersections.
  int Plan = 0;
  // False when diagrams are merged into a network that keeps its own settings. Then only the
  // file's cycle length is looked at.
  bool ReplaceNetwork = true;
  float FileCycle = 0;
  // Stays 1 when the network is replaced or the cycles agree, and applyCycleRatio then has nothing
  // to do.
  double K = 1;  // file cycle / current cycle
  // True when the document keeps its present cycle length, so that the loaded diagrams are the
  // ones to rescale.
  bool UseOldCycle = false;
  // Counted from 1; after the read it picks the window to bring to the front.
  int32_t ActiveArtFrameNumber = 0;
  explicit TReadState(TFileLoadingParser& p) : Parser(p) {}
};

// The network record and the network timing-plan record.
void storeNetwork(TReadState& st, const TOldNetworkRecord& net, const TOldNetworkPlanRecord& plan) {
  TFileLoadingParser& parser = st.Parser;
  // Remembered before the network is decided on, because the frame number and the cycle length are
  // needed in the merging case as well.
  st.ActiveArtFrameNumber = net.ActiveArtFrameNumber;
  st.FileCycle = net.CycleLength;
  {
    // Checked before anything of the file is taken.
    TNetworkTimingPlanRecord read;
    // A scratch record at its defaults, into which just the three cycle values are put, so the
    // check looks at nothing else from the file.
    SetNetworkTimingPlanToDefault(read);
    read.CycleLength = st.FileCycle;
    read.MinCycleLength = plan.MinCycleLength;
    read.MaxCycleLength = plan.MaxCycleLength;
    // Placed ahead of the resizing below: if the check throws, the plans in the parser still have
    // their earlier values.
    CheckNetworkCycleValuesRead(read);
  }
  auto& plans = parser.GetNetworkTimingPlan();
  // Merging keeps the present network, unless the document holds nothing substantial or has no
  // timing plan to merge into.
  st.ReplaceNetwork = parser.GetFileLoadingType() != FL_MergingDiagrams || InSubstantialDiagram() || plans.empty();
  // These layouts store a single timing plan.
  parser.TimingPlanCount = 1;
  if (st.ReplaceNetwork) {
    // A merge into an insubstantial document keeps its number of plans and overwrites the first.
    // In the other cases the list is cut or grown to one.
    if (plans.empty() || parser.GetFileLoadingType() != FL_MergingDiagrams) parser.SetLengthNetworkTimingPlan(1);
    auto& ps = parser.GetNetworkTimingPlan();
    TNetworkTimingPlanRecord& p = ps[0];
    // Defaults first, since the file supplies only part of the plan's fields and the rest must not
    // keep values from the earlier document.
    SetNetworkTimingPlanToDefault(p);
    TNetworkStaticRecord& ns = *parser.GetNetworkStaticPtr();
    // The network view's other settings are not in these files: the program's
    // defaults stand for them.
    SetNetworkStaticToDefault(ns);
    ns.CurrentTimingPlan = 0;
    ns.ActiveArtFrameNumber = st.ActiveArtFrameNumber;
    p.CycleLength = st.FileCycle;
    p.SyncVScales = net.SyncVScales;
    ns.SyncHScales = net.SyncHScales;
    ns.ZoomScale = net.ZoomScale;
    // Bytes that stand for an enumeration are compared with its count and replaced by 0 when they
    // lie outside. The fields below follow the same rule, so a damaged byte cannot become an index
    // out of range later.
    ns.NetworkViewState = TWindowState(net.NetworkViewState < kWindowStateCount ? net.NetworkViewState : 0);
    ns.NetworkViewBounds = net.NetworkViewBounds;
    p.SynchedDateTime = plan.SynchedDateTime;
    p.SynchedStartPhase = StartPhaseIndex(plan.SynchedStartPhase < kStartPhaseCount ? plan.SynchedStartPhase : 0);
    p.SynchedMovement = MovementIndex(plan.SynchedMovement < kMovementCount ? plan.SynchedMovement : 0);
    p.SynchedArtOrientation =
        ArtOrientationIndex(plan.SynchedArtOrientation < kArtOrientationCount ? plan.SynchedArtOrientation : 0);
    p.SaturationFlowBase =
        SaturationFlowBaseIndex(plan.SaturationFlowBase < kSaturationFlowBaseCount ? plan.SaturationFlowBase : 0);
    p.SynchedIntersection = plan.SynchedIntersection;
    p.SynchedDiagram = plan.SynchedDiagram;
    p.MinCycleLength = plan.MinCycleLength;
    p.MaxCycleLength = plan.MaxCycleLength;
    p.OptimizeCycleLength = plan.OptimizeCycleLength;
    // Called once the static record is complete, as the parser may carry it on from there.
    parser.AfterReadNetworkStatic();
    st.Plan = 0;
    return;
  }
  // In the merging case the other fields of both records are dropped. Plan now points at the
  // document's current plan, where the following diagrams will be stored.
  st.Plan = currentPlanOf(parser);
  TNetworkTimingPlanRecord& current = parser.GetNetworkTimingPlan()[size_t(st.Plan)];
  // Equal cycle lengths need no question and leave the ratio at 1.
  if (current.CycleLength != st.FileCycle) {
    st.UseOldCycle =
        SelectCycleChooser().UseOldCycleLength(current.TimingPlanName.get(), st.FileCycle, current.CycleLength);
    // Has to be taken before the next line may overwrite the document's cycle. A file at 90 merged
    // into a document at 60 gives 1.5.
    st.K = current.CycleLength != 0 ? double(st.FileCycle) / double(current.CycleLength) : 1.0;
    if (!st.UseOldCycle) current.CycleLength = st.FileCycle;
  }
}

void storeFont(FontRecord& font, const TOldFontRecord& r) {
  // Clearing first removes anything the earlier font held beyond the three values stored here.
  font.Clear();
  font.Name.set(shortstring::read(r.Name, 31));
  font.Size = r.Size;
  font.Style = r.Style;
}

// Window state byte, diagram record and arterial record.
void storeDiagram(TReadState& st, TWindowState state, const TWindowPosition* window, const TOldDiagramRecord& dgm,
                  const TOldArterialRecord& art) {
  TFileLoadingParser& parser = st.Parser;
  TDiagramStaticRecord* ds = parser.GetDiagramStaticPtr();
  auto& plans = parser.GetDiagramTimingPlan();
  ArterialRecord* ar = parser.GetArterialParametersPtr();
  // Without a target the record is passed over. Its bytes have already been taken from the stream,
  // so the read continues at the right place.
  if (!ds || !ar || plans.empty()) return;
  // A diagram may have fewer plans than the network; its last one is used then.
  const size_t plan = std::min(size_t(st.Plan), plans.size() - 1);
  TDiagramTimingPlanRecord& dp = plans[plan];
  ds->TypeOfDiagram = DiagramTypeIndex(dgm.TypeOfDiagram < kDiagramTypeCount ? dgm.TypeOfDiagram : 0);
  ds->BothRingsAllCycles = dgm.BothRingsAllCycles;
  FontRecord* fonts = parser.GetCharacterFontPtr();
  // Copies of the fonts as they were before the file's values, handed to RepairDamagedPageLook
  // below.
  FontRecord fontsBefore[kFontLocationCount] = {};
  TColorFontRecord plotFonts[kTripPlotFontLocationCount] = {};
  if (fonts) std::copy_n(fonts, kFontLocationCount, fontsBefore);
  if (parser.GetTripPlotCharFontPtr())
    std::copy_n(parser.GetTripPlotCharFontPtr(), kTripPlotFontLocationCount, plotFonts);
  for (int f = 0; f < kFontLocationCount; ++f) storeFont(fonts[f], dgm.Fonts[f]);
  ds->CenterDiagramOnPage = dgm.CenterDiagramOnPage;
  dp.Height = dgm.Height;
  ds->Width = dgm.Width;
  dp.TopMargin = dgm.TopMargin;
  ds->LeftMargin = dgm.LeftMargin;
  dp.VScale = dgm.VScale;
  ds->HScale = dgm.HScale;
  // The automatic vertical scale belongs to the timing plan, while its horizontal counterpart is
  // kept once for the diagram.
  dp.AutoVScale = AutoVScaleIndex(dgm.AutoVScale < kAutoVScaleCount ? dgm.AutoVScale : 0);
  ds->AutoHScale = dgm.AutoHScale;
  ds->ZoomScale = dgm.ZoomScale;
  // Runs after the fonts, page and scales are stored because it examines them in the parser. A
  // remaining problem refuses the file, and the reader then finishes as it does for a cut one.
  if (const QString problem = RepairDamagedPageLook(parser, fontsBefore, plotFonts); !problem.isEmpty())
    throw EReadError((QStringLiteral("Damaged file: ") + problem).toUtf8().constData());

  TArterialWideRecord& w = ar->ArterialWide;
  const QString name = shortstring::read(art.Name, 60);
  const QString notes = shortstring::read(art.Notes, 60);
  w.ShortNameOfDiagram.set(name);
  w.ShortNotes.set(notes);
  w.OrientationOfRight =
      ArtOrientationIndex(art.OrientationOfRight < kArtOrientationCount ? art.OrientationOfRight : 0);
  const OffsetReferenceIndex ref =
      OffsetReferenceIndex(art.OffsetReference < kOffsetReferenceCount ? art.OffsetReference : 0);
  // The single stored reference fills both the static copy and that of the timing plan.
  w.StaticOffsetReference = ref;
  dp.OffsetReference = ref;
  w.OneWayForbiddenDirection =
      DirectionIndex(art.OneWayForbiddenDirection < kDirectionCount ? art.OneWayForbiddenDirection : DIInto);
  w.StableOffsetInt = art.StableOffsetInt;
  w.OptimizationRange =
      TOptimizationRangeIndex(art.OptimizationRange < kOptimizationRangeCount ? art.OptimizationRange : 0);
  w.FeetPerVehicle = art.FeetPerVehicle;
  w.DispersionFactor = art.DispersionFactor;
  w.DispersionTime = art.DispersionTime;
  for (int d = 0; d < kDirectionCount; ++d) {
    ar->FlowVisibility[d].ShowFlow = ShowFlowIndex(art.ShowFlow[d] < kShowFlowCount ? art.ShowFlow[d] : 0);
    ar->FlowVisibility[d].ShowAllClippedBand = art.ShowAllClippedBand[d];
  }
  // Only bit 0 comes from the file; the other option bits keep what the diagram already had.
  w.OptimizationOptions = uint8_t((w.OptimizationOptions & ~1u) | (art.OptimizeOffsetsOnly ? 1u : 0u));
  const uint16_t spg = art.SignalsPerGroup;
  w.SignalsPerGroup = spg < 2 ? 10 : spg;

  // Versions 11 to 13 pass a whole window position. A header of version 10 or below knows just the
  // state, which is handled in the other branch.
  if (window) {
    TWindowPosition* pos = parser.GetWindowPositionPtr();
    if (pos) {
      // The dock state is not part of these files, so the present one is saved and put back after
      // the position is overwritten whole.
      const TWindowPosition keep = *pos;
      *pos = *window;
      pos->DockState = keep.DockState;
      parser.AfterReadWindowPosition();
    }
  } else if (TWindowPosition* pos = parser.GetWindowPositionPtr()) {
    // The place and size of the window stay as they are.
    pos->InitialWindowState = state;
    parser.AfterReadWindowPosition();
  }
  // The title and the notes are passed on separately as well, cut to the 60 characters that the
  // file can hold.
  parser.SetDiagramTitle(name);
  parser.SetDiagramNotes(notes);
}

// The intersection record (1408) into the parser's current intersection.
void storeIntersection(TReadState& st, const TOldIntersectionRecord& r) {
  TIntersectionParameters* ip = st.Parser.GetIntersectionParameters();
  // As with a diagram, the record is simply passed over when there is no intersection or plan to
  // take it.
  if (!ip || ip->TimingPlan.empty()) return;
  TIntersectStaticRecord& s = ip->Static;
  TIntersectTimingPlanRecord& p = ip->TimingPlan[std::min(size_t(st.Plan), ip->TimingPlan.size() - 1)];
  TIntersectionWideStaticRecord& w = s.IntersectionWide;
  w.NameOfInt.set(shortstring::read(r.Name, 60));
  w.Notes.set(shortstring::read(r.Notes, 60));
  p.IntersectionWide.OffsetReference =
      OffsetReferenceIndex(r.OffsetReference < kOffsetReferenceCount ? r.OffsetReference : 0);
  p.IntersectionWide.AdjustedCycle = AdjustCycLenIndex(r.AdjustedCycle < kAdjustCycLenCount ? r.AdjustedCycle : 0);
  w.Distance = r.Distance;
  w.XNtwrk = r.XNtwrk;
  w.YNtwrk = r.YNtwrk;
  p.IntersectionWide.Offset = r.Offset;
  w.IDNumber = r.IDNumber;
  // The order of the three links in the record. buildIntersection uses the same order and must be
  // changed together with this one.
  const int rings[3] = {LTEverything, LTTimings, LTOffsetOnly};
  for (int k = 0; k < 3; ++k) {
    s.NextLinkedInt[rings[k]].NArtery = r.Links[k].NArtery;
    s.NextLinkedInt[rings[k]].NIntersect = r.Links[k].NIntersect;
  }
  for (int a = 0; a < kDirectionCount; ++a) {
    const TOldApproachRecord& ra = r.Approaches[a];
    TApproachStaticRecord& as = s.ApproachData[a];
    TApproachTimingPlanRecord& ap = p.ApproachData[a];
    // Phase sequences belong to the timing plan; the turn permissions just below belong to the
    // static part.
    ap.ApproachWide.LeftPhaseSeq = SequenceIndex(ra.LeftPhaseSeq < kSequenceCount ? ra.LeftPhaseSeq : 0);
    ap.ApproachWide.PedPhaseSeq = SequenceIndex(ra.PedPhaseSeq < kSequenceCount ? ra.PedPhaseSeq : 0);
    as.ApproachWide.PermittedLeftTurn = ra.PermittedLeftTurn;
    as.ApproachWide.RightTurnOnRed = ra.RightTurnOnRed;
    for (int m = 0; m < kMovementCount; ++m) {
      const TOldMovementRecord& rm = ra.Movements[m];
      TMovementStaticRecord& ms = as.MovementData[m];
      TMovementTimingPlanRecord& mp = ap.MovementData[m];
      mp.Split = rm.Split;
      ms.MinimumSplit = rm.MinimumSplit;
      ms.FlashingDontWalkTime = rm.FlashingDontWalkTime;
      ms.YellowTime = rm.YellowTime;
      ms.AllRedTime = rm.AllRedTime;
      ms.StartUpLostTime = rm.StartUpLostTime;
      // Undoes clearanceLostTime: yellow 4, all-red 1 and a lost time of 3 give an extension of 2.
      // It must follow the two assignments it reads from.
      ms.GreenExtensionTime = float(double(ms.YellowTime) + double(ms.AllRedTime) - double(rm.ClearanceLostTime));
      // The file knows two cases only, so a value other than 1 lets the split scale.
      mp.SplitFlexibility = rm.SplitFixed == 1 ? SFFixedSeconds : SFScaledWithExcess;
      ms.PhaseNumber = rm.PhaseNumber;
    }
    const float design = ra.DesignSpeed;
    // One stored speed fills two categories. The posted limit has no field in the file and is
    // rounded from the design speed.
    ap.ApproachWide.BandSpeed[scDesignSpeed] = design;
    ap.ApproachWide.BandSpeed[scPostedSpeedLimit] = postedSpeedFromDesign(design);
    for (int g = 0; g < kLaneGroupCount; ++g) {
      const TOldLaneGroupRecord& rg = ra.LaneGroups[g];
      TLaneGroupStaticRecord& gs = as.LaneGroupData[g];
      TLaneGroupTimingPlanRecord& gp = ap.LaneGroupData[g];
      // Counts and factors go to the timing plan, while the geometry of the lanes goes to the
      // static record shared by the plans.
      gp.Volume = rg.Volume;
      gp.ConflictingPeds = rg.ConflictingPeds;
      gs.IdealSaturationFlow = rg.IdealSaturationFlow;
      gs.NumOfLanes = rg.NumOfLanes;
      gs.Shared = rg.Shared;
      gs.ParkingLane = rg.ParkingLane;
      gp.VolumeMultiplier = rg.VolumeMultiplier;
      gp.PeakHourFactor = rg.PeakHourFactor;
      gs.AverageWidth = rg.AverageWidth;
      gp.HeavyVehicles = rg.HeavyVehicles;
      gs.Grade = rg.Grade;
      gp.ParkingManeuvers = rg.ParkingManeuvers;
      gp.LaneUtilizationFactor = rg.LaneUtilizationFactor;
      gp.Buses = rg.Buses;
      gp.DefaultLaneUtilization = rg.DefaultLaneUtilization;
      gs.CentralBusinessDistrict = rg.CentralBusinessDistrict;
    }
    as.ApproachWide.DownStreamCapacity = ra.DownStreamCapacity;
    as.ApproachWide.QueueLaneGroup = ra.QueueLaneGroup;
    // The file has a single flag for the whole approach, read as either all combinations locked or
    // none.
    ap.ApproachWide.PhaseSequenceLock = ra.PhaseSequenceLocked == 1 ? PL_AllCombosLocked : PL_AllCombosUnlocked;
  }
  for (int d = 0; d < kArterialDirectionCount; ++d)
    for (int src = 0; src < kBandSourceCount; ++src) {
      const TOldBandSourceRecord& rb = r.Bands[d][src];
      // Bands are stored for the design speed only; storing leaves the bands of the other speed
      // categories untouched.
      BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][src];
      b.BandOffset = rb.BandOffset;
      b.BandWidth = rb.BandWidth;
      b.Action = BandActionIndex(rb.Action < kBandActionCount ? rb.Action : 0);
      // The locked band values have no place in the file and start at zero, so that none survive
      // from before.
      b.LockedOffset = 0;
      b.LockedWidth = 0;
    }
  p.IntersectionWide.OffsetForSideStreet = r.OffsetForSideStreet;
  w.LocalOrientationOfRight =
      ArtOrientationIndex(r.LocalOrientationOfRight < kArtOrientationCount ? r.LocalOrientationOfRight : 0);
  w.EndOfOptimizeSection = r.EndOfOptimizeSection;
}

// ---------------------------------------------------------------------------
// Builders of the version-13 layouts from the document

void putFont(TOldFontRecord& r, const FontRecord& font) {
  // Counterpart of storeFont; names longer than 31 characters do not fit the short string.
  shortstring::write(r.Name, 31, font.Name.get());
  r.Size = font.Size;
  r.Style = font.Style;
}

void buildNetwork(TOldNetworkRecord& net, TOldNetworkPlanRecord& plan, int version) {
  const DocumentContext& doc = Doc();
  const TNetworkStaticRecord& ns = doc.NetworkStatic;
  // Only the current timing plan is written, as these layouts have room for one.
  const TNetworkTimingPlanRecord& p = doc.currentTimingPlan();
  net.ActiveArtFrameNumber = ns.ActiveArtFrameNumber;
  net.CycleLength = float(p.CycleLength);
  net.SyncVScales = p.SyncVScales;
  net.SyncHScales = ns.SyncHScales;
  // Before version 13 these bytes carry no meaning and are written as 0; the reader clears them
  // for those versions as well.
  net.ZoomScale = version >= 13 ? ns.ZoomScale : 0;
  net.NetworkViewState = version >= 13 ? uint8_t(ns.NetworkViewState) : 0;
  // Version 11 cuts the record ahead of the bounds. Version 12 writes them, but its reader ignores
  // them.
  net.NetworkViewBounds = ns.NetworkViewBounds;
  plan.SynchedDateTime = p.SynchedDateTime;
  plan.SynchedStartPhase = p.SynchedStartPhase;
  plan.SynchedMovement = p.SynchedMovement;
  plan.SynchedArtOrientation = p.SynchedArtOrientation;
  plan.SaturationFlowBase = version >= 13 ? uint8_t(p.SaturationFlowBase) : 0;
  plan.SynchedIntersection = p.SynchedIntersection;
  plan.SynchedDiagram = p.SynchedDiagram;
  plan.MinCycleLength = float(p.MinCycleLength);
  plan.MaxCycleLength = float(p.MaxCycleLength);
  plan.OptimizeCycleLength = p.OptimizeCycleLength;
}

void buildDiagram(TDiagramRoute& r, TOldDiagramRecord& dgm, TOldArterialRecord& art, int version) {
  const int plan = Doc().currentTimingPlanIndex();
  // A diagram without a record for this plan index supplies its own current one.
  const TDiagramTimingPlanRecord& dp =
      size_t(plan) < r.DiagramTimingPlan.size() ? r.DiagramTimingPlan[size_t(plan)] : r.CurrentPlanRecord();
  const TDiagramStaticRecord& ds = r.DiagramStatic;
  const bool newest = version >= 13;
  // Diagram types from 2 on are written as 0 for versions 11 and 12.
  dgm.TypeOfDiagram = !newest && ds.TypeOfDiagram >= 2 ? 0 : ds.TypeOfDiagram;
  dgm.BothRingsAllCycles = newest ? ds.BothRingsAllCycles : 0;
  for (int f = 0; f < kFontLocationCount; ++f) putFont(dgm.Fonts[f], r.CharacterFont[f]);
  dgm.CenterDiagramOnPage = ds.CenterDiagramOnPage;
  dgm.Height = float(dp.Height);
  dgm.Width = float(ds.Width);
  dgm.TopMargin = float(dp.TopMargin);
  dgm.LeftMargin = float(ds.LeftMargin);
  dgm.VScale = float(dp.VScale);
  dgm.HScale = float(ds.HScale);
  // Versions 11 and 12 know the automatic scale up to AV4Cycles, so higher settings are lowered to
  // that one.
  dgm.AutoVScale = newest ? dp.AutoVScale : std::min<uint8_t>(dp.AutoVScale, AV4Cycles);
  dgm.AutoHScale = ds.AutoHScale;
  dgm.ZoomScale = ds.ZoomScale;

  const ArterialRecord& ar = r.ArterialParameters;
  const TArterialWideRecord& w = ar.ArterialWide;
  // The window caption is what is saved as the name. On reading the name becomes both short name
  // and title.
  shortstring::write(art.Name, 60, r.GetCaption());
  shortstring::write(art.Notes, 60, r.DiagramNotes);
  art.OrientationOfRight = w.OrientationOfRight;
  // Taken from the timing plan, not from the static copy that storeDiagram also fills.
  art.OffsetReference = dp.OffsetReference;
  art.OneWayForbiddenDirection = w.OneWayForbiddenDirection;
  art.StableOffsetInt = newest ? w.StableOffsetInt : 0;
  art.OptimizationRange = newest ? w.OptimizationRange : 0;
  art.FeetPerVehicle = float(w.FeetPerVehicle);
  art.DispersionFactor = float(w.DispersionFactor);
  art.DispersionTime = float(w.DispersionTime);
  for (int d = 0; d < kDirectionCount; ++d) {
    art.ShowFlow[d] = ar.FlowVisibility[d].ShowFlow;
    art.ShowAllClippedBand[d] = newest ? ar.FlowVisibility[d].ShowAllClippedBand : 0;
  }
  // The one option bit these files carry; storeDiagram puts it back into bit 0.
  art.OptimizeOffsetsOnly = newest ? (w.OptimizationOptions & 1u) : 0;
  art.SignalsPerGroup = newest && w.SignalsPerGroup >= 2 ? w.SignalsPerGroup : 10;
}

float clearanceLostTime(const TMovementStaticRecord& m) {
  // Turns the green extension into the lost time the older files use: yellow 4, all-red 1 and an
  // extension of 2 give 3.
  return float(double(m.YellowTime) + double(m.AllRedTime) - double(m.GreenExtensionTime));
}

void buildIntersection(const TDiagramRoute& route, const TIntersectionParameters& ip, TOldIntersectionRecord& r,
                       int version) {
  const int planIndex = Doc().currentTimingPlanIndex();
  const TIntersectStaticRecord& s = ip.Static;
  // The intersection must have at least one timing plan, since size() - 1 is taken without a
  // check. SaveDiagramIn11Stream tests this before the call.
  const TIntersectTimingPlanRecord& p = ip.TimingPlan[std::min(size_t(planIndex), ip.TimingPlan.size() - 1)];
  const TIntersectionWideStaticRecord& w = s.IntersectionWide;
  const bool newest = version >= 13;
  shortstring::write(r.Name, 60, w.NameOfInt.get());
  shortstring::write(r.Notes, 60, w.Notes.get());
  uint8_t reference = p.IntersectionWide.OffsetReference;
  float offset = p.IntersectionWide.Offset;
  // Version 11 has no flag for an offset that refers to the side street. The offset is therefore
  // restated as the begin of green in the DIRight direction, and the reference is changed with it
  // so that the pair still belongs together.
  if (version == 11 && p.IntersectionWide.OffsetForSideStreet) {
    offset =
        float(BeginGreenOffset(route.ArterialParameters, s, p, Doc().currentTimingPlan().CycleLength, DIRight, false));
    reference = BeginGreen;
  }
  r.OffsetReference = reference;
  const uint8_t adjusted = p.IntersectionWide.AdjustedCycle;
  // Settings of 3 and more fold back onto the older ones: 3 becomes 1 and 4 becomes 2.
  r.AdjustedCycle = adjusted >= 3 ? uint8_t(adjusted - 2) : adjusted;
  r.Distance = float(w.Distance);
  r.XNtwrk = float(w.XNtwrk);
  r.YNtwrk = float(w.YNtwrk);
  r.Offset = offset;
  r.IDNumber = w.IDNumber;
  const int rings[3] = {LTEverything, LTTimings, LTOffsetOnly};
  for (int k = 0; k < 3; ++k) {
    r.Links[k].NArtery = s.NextLinkedInt[rings[k]].NArtery;
    r.Links[k].NIntersect = s.NextLinkedInt[rings[k]].NIntersect;
  }
  for (int a = 0; a < kDirectionCount; ++a) {
    TOldApproachRecord& ra = r.Approaches[a];
    const TApproachStaticRecord& as = s.ApproachData[a];
    const TApproachTimingPlanRecord& ap = p.ApproachData[a];
    uint8_t left = ap.ApproachWide.LeftPhaseSeq;
    // Version 11 has sequences up to 3. The higher ones drop by 3, so 4 is written as 1 and 5 as
    // 2.
    if (version == 11 && left > 3) left = uint8_t(left - 3);
    ra.LeftPhaseSeq = left;
    ra.PedPhaseSeq = ap.ApproachWide.PedPhaseSeq;
    ra.PermittedLeftTurn = as.ApproachWide.PermittedLeftTurn;
    ra.RightTurnOnRed = as.ApproachWide.RightTurnOnRed;
    for (int m = 0; m < kMovementCount; ++m) {
      TOldMovementRecord& rm = ra.Movements[m];
      const TMovementStaticRecord& ms = as.MovementData[m];
      const TMovementTimingPlanRecord& mp = ap.MovementData[m];
      rm.Split = float(mp.Split);
      rm.MinimumSplit = float(ms.MinimumSplit);
      rm.FlashingDontWalkTime = float(ms.FlashingDontWalkTime);
      rm.YellowTime = float(ms.YellowTime);
      rm.AllRedTime = float(ms.AllRedTime);
      rm.StartUpLostTime = float(ms.StartUpLostTime);
      rm.ClearanceLostTime = clearanceLostTime(ms);
      // Anything that does not scale with the excess is written as fixed and comes back as
      // SFFixedSeconds.
      rm.SplitFixed = mp.SplitFlexibility != SFScaledWithExcess ? 1 : 0;
      // The file has one byte for the phase number, so the low eight bits are kept.
      rm.PhaseNumber = uint8_t(ms.PhaseNumber & 0xFF);
    }
    ra.DesignSpeed = float(ap.ApproachWide.BandSpeed[scDesignSpeed]);
    for (int g = 0; g < kLaneGroupCount; ++g) {
      TOldLaneGroupRecord& rg = ra.LaneGroups[g];
      const TLaneGroupStaticRecord& gs = as.LaneGroupData[g];
      const TLaneGroupTimingPlanRecord& gp = ap.LaneGroupData[g];
      rg.Volume = gp.Volume;
      rg.ConflictingPeds = gp.ConflictingPeds;
      rg.IdealSaturationFlow = gs.IdealSaturationFlow;
      rg.NumOfLanes = gs.NumOfLanes;
      rg.Shared = gs.Shared;
      rg.ParkingLane = gs.ParkingLane;
      rg.VolumeMultiplier = float(gp.VolumeMultiplier);
      rg.PeakHourFactor = float(gp.PeakHourFactor);
      rg.AverageWidth = float(gs.AverageWidth);
      rg.HeavyVehicles = float(gp.HeavyVehicles);
      rg.Grade = float(gs.Grade);
      rg.ParkingManeuvers = float(gp.ParkingManeuvers);
      rg.LaneUtilizationFactor = float(gp.LaneUtilizationFactor);
      rg.Buses = float(gp.Buses);
      rg.DefaultLaneUtilization = gp.DefaultLaneUtilization;
      rg.CentralBusinessDistrict = gs.CentralBusinessDistrict;
    }
    ra.DownStreamCapacity = as.ApproachWide.DownStreamCapacity;
    ra.QueueLaneGroup = as.ApproachWide.QueueLaneGroup;
    ra.PhaseSequenceLocked = newest && ap.ApproachWide.PhaseSequenceLock == PL_AllCombosLocked ? 1 : 0;
  }
  for (int d = 0; d < kArterialDirectionCount; ++d)
    for (int src = 0; src < kBandSourceCount; ++src) {
      TOldBandSourceRecord& rb = r.Bands[d][src];
      // The bands at the design speed are the ones the file has room for.
      const BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][src];
      rb.BandOffset = float(b.BandOffset);
      rb.BandWidth = float(b.BandWidth);
      rb.Action = b.Action;
    }
  // Filled for every version, but version 11 cuts the record just before this byte.
  r.OffsetForSideStreet = p.IntersectionWide.OffsetForSideStreet;
  r.LocalOrientationOfRight = newest ? w.LocalOrientationOfRight : 0;
  r.EndOfOptimizeSection = newest ? w.EndOfOptimizeSection : 0;
}

// Focus diagram of the main window (1-based), as every diagram writer names it.
void storeActiveDiagram() {
  // A negative index means that no diagram has the focus, and the file then names the first. Index
  // 0 is stored as 1. This changes the document's own network record, so it must run before that
  // record is copied.
  const int focus = MainFormServices().GetFocusDiagram(true);
  Doc().NetworkStatic.ActiveArtFrameNumber = focus >= 0 ? focus + 1 : 1;
}

// The diagram's window position as the document's writers take it.
TWindowPosition windowOf(TDiagramRoute& route) {
  // A temporary parser is pointed at the diagram so that the window position is collected the same
  // way as for other writers. The position is returned by value because the parser ends with this
  // function.
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(&route);
  parser.BeforeSaveWindowPosition();
  return *parser.GetWindowPositionPtr();
}

void refreshZoom(TDiagramRoute& route) {
  const int zoom = LoadingParserShell().ZoomIndexOf(route);
  // A negative index leaves the zoom recorded in the diagram as it is.
  if (zoom >= 0) route.DiagramStatic.ZoomScale = uint8_t(zoom);
}

// ---------------------------------------------------------------------------
// Finishing a read

class BusyScope {
 public:
  // Holds the busy state for the length of a block. The destructor clears it even when an
  // exception leaves the block.
  BusyScope() { FileDispatchShell().SetBusy(true); }
  ~BusyScope() { FileDispatchShell().SetBusy(false); }
  // Copying is ruled out because a second destructor would clear the busy state too early.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Diagrams first..last of the document as read from a file whose diagram
// numbers start at 1: the rings the file holds are renumbered by the
// diagrams before them. The band-primary links were made by the document
// when the intersection was added and already name their diagram.
void renumberFileLinks(int first, int last, bool timingsToo) {
  // When the loaded diagrams are the first of the document, the numbers in the file are already
  // right.
  if (first <= 0) return;
  for (int k = first; k <= last; ++k)
    for (IntersectionLink* n = Diagrams().At(k)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (!n->IntersectionParameters) continue;
      for (int kind : {int(LTEverything), int(LTTimings), int(LTOffsetOnly)}) {
        // Files of version 10 and below hold no timings ring. The link present there was made by
        // the document and already counts its diagrams.
        if (kind == LTTimings && !timingsToo) continue;
        // With two diagrams ahead, first is 2 and the file's diagram 1 becomes 3.
        n->Link(kind).NArtery = uint16_t(n->Link(kind).NArtery + first);
      }
    }
  // The stored numbers have changed, so links resolved earlier from them are out of date.
  Doc().IntersectionLinksChanged = true;
}

void startEndBands(TDiagramRoute& r) {
  // Marks the through band as starting at the intersection where a direction enters the artery,
  // since no earlier one exists to continue from. This is done in every timing plan of that
  // intersection.
  auto start = [](IntersectionLink* n, int direction) {
    if (!n || !n->IntersectionParameters) return;
    for (TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan) {
      BandSourceRecord& band = plan.BandParameter[scDesignSpeed][direction][BSThrough];
      // A stopped band stays stopped; any other action becomes a start.
      if (band.Action != BAStop) band.Action = BAStart;
    }
  };
  // FirstIntersect[0] is the entry for the right direction and FirstIntersect[1], at the other end
  // of the list, the one for the left.
  start(r.FirstIntersect[0], DIRight);
  start(r.FirstIntersect[1], DILeft);
}

void resetVScales(TDiagramRoute& r) {
  const auto& network = Doc().NetworkTimingPlan;
  // Plans are paired by index, so the shorter of the two lists sets the limit.
  const size_t plans = std::min(r.DiagramTimingPlan.size(), network.size());
  for (size_t p = 0; p < plans; ++p) {
    TDiagramTimingPlanRecord& rec = r.DiagramTimingPlan[p];
    // A locked scale is the user's and is left alone. The scale also stays when no new value can
    // be given.
    if (rec.AutoVScale != AVLocked)
      if (const std::optional<float> v = DiagramScales().ResetVScale(r, int(p), network[p].CycleLength)) rec.VScale = *v;
  }
}

void resetScaleFactor(TDiagramRoute* r) {
  // Without an open window there is no scale factor to reset.
  if (r && r->DiagramForm()) FileDispatchShell().ResetWindowScaleFactor(*r);
}

void synchronizeScales() {
  DiagramScales().SynchronizeTheScales();
}

// The cycle-ratio rescaling after a complete read that inserted diagrams
// from index first on into a document of another cycle length.
void applyCycleRatio(const TReadState& st, int first) {
  // Nothing is scaled when no diagram was loaded, when the cycles agree, or when the ratio is
  // zero, negative or not finite.
  if (first < 0 || st.K == 1.0 || !std::isfinite(st.K) || st.K <= 0) return;
  const int last = Diagrams().Count() - 1;
  // By default the document took over the file's cycle length, and the diagrams that were there
  // before have to follow. The ratio is the cycle they were made for over the one they have now:
  // 60 to 90 gives K = 1.5 and a ratio of 2/3.
  int from = 0, upto = first - 1;
  double ratio = 1.0 / st.K;
  // When the document kept its cycle, the loaded diagrams are scaled instead. In the same example
  // they were made for 90 and now run at 60, a ratio of 1.5.
  if (st.UseOldCycle) from = first, upto = last, ratio = st.K;
  // Nothing stood before the loaded diagrams, so the range is empty.
  if (from > upto) return;
  // The same range, plan and ratio go through the adjusted cycles, the splits that are not fixed
  // and finally the speeds.
  ScaleAdjustedCycles(from, upto, st.Plan, ratio, false);
  ScaleNonFixedSplits(from, upto, st.Plan, ratio);
  OfferToScaleSpeeds(from, upto, st.Plan, ratio);
}

bool anyGeographicPosition() {
  // A single intersection with a measured position is enough, so the search stops at the first one
  // found.
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters && !n->IntersectionParameters->GPSPosition.empty()) return true;
  return false;
}

// Used where a stored count promises more bytes than remain, before anything is read or reserved
// for it. The readers catch it and finish what they have.
[[noreturn]] void refuseTruncated() { throw EReadError("Damaged file: it ends inside a record"); }

// Reads over an old-layout annotation nobody keeps.
void skipOldAnnotation(TStream& s) {
  // A fixed block comes first, then a four-byte text length, then the text itself.
  s.Skip(kOldAnnotationBlockSize);
  int32_t length = 0;
  s.ReadBuffer(&length, sizeof length);
  // A negative length would move the stream backwards and read the same bytes again.
  if (length < 0) throw EReadError("Damaged file: an annotation's text runs past its end");
  s.Skip(length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Versions and sizes

QByteArray OldDiagramMagic(int version) {
  // Builds the 12 bytes: tag 1, length 10, the seven letters and three digits. In version 10 and
  // below these bytes are the start of the first header record itself.
  TOldMagicRecord m{};
  m.Tag = 1;
  m.Length = sizeof m.Name + sizeof m.Digits;
  std::memcpy(m.Name, "VORNAgm", sizeof m.Name);
  m.Digits[0] = '0';
  // Version 7 gives the digits 007 and version 12 gives 012. The two branches cover versions 0 to
  // 19.
  m.Digits[1] = version < 10 ? '0' : '1';
  m.Digits[2] = char('0' + (version < 10 ? version : version - 10));
  return QByteArray(reinterpret_cast<const char*>(&m), sizeof m);
}

int64_t GetMinimumOldFileLength(int version) {
  switch (version) {
    case 10:
      // Equal to three of the 288-byte records of version 10.
      return 864;
    case 11:
      return 3160;
    case 12:
    case 13:
      return 3284;
    default:
      // For the remaining versions no minimum length is set here.
      return 0;
  }
}

int DiagramFileRecSize(int version) {
  // Gives the step between records: 236 bytes up to version 4, 257 up to 7, 260 up to 9 and 288
  // for 10. A version has one size for headers and intersections alike.
  if (version < 5) return int(sizeof(TDgm4HeaderRecord));
  if (version <= 7) return int(sizeof(TDgm7HeaderRecord));
  if (version <= 9) return int(sizeof(TDgm9HeaderRecord));
  if (version == 10) return int(sizeof(TDgm10HeaderRecord));
  // From version 11 on records differ in length, so the size of the transfer buffer is returned
  // instead.
  return kXferBufferSize;
}

// ---------------------------------------------------------------------------
// Versions 11 to 13: writing

uint16_t SaveDiagramIn11Stream(TDiagramRoute* route, TStream& s, int version) {
  // Writes one diagram or, when route is null, the whole document, in the order in which
  // ReadDiagram11Stream takes it: magic, network, then per diagram its window, page, annotations,
  // arterial data and intersections.
  if (version < 11 || version > 13) throw EWriteError("Unknown diagram file version");
  DiagramList& list = Diagrams();
  int d = 0;
  if (route) {
    d = list.IndexOf(route);
    // Checked before the first byte is written, so a wrong diagram leaves the stream untouched.
    if (d < 0) throw EWriteError("The diagram to save is not in the document");
  }
  const QByteArray magic = OldDiagramMagic(version);
  s.WriteBuffer(magic.constData(), magic.size());
  // This and the view state below update the document's network record and must come before
  // buildNetwork copies it.
  storeActiveDiagram();
  if (version == 13) FileDispatchShell().StoreNetworkViewState(Doc().NetworkStatic);
  std::vector<uint8_t> net(kOldNetworkRecordSize, 0), plan(kOldNetworkPlanRecordSize, 0);
  if (version >= 12) FileDispatchShell().StoreGpsViewState();
  TOldNetworkRecord netRecord{};
  TOldNetworkPlanRecord planRecord{};
  buildNetwork(netRecord, planRecord, version);
  putRecord(net.data(), netRecord);
  putRecord(plan.data(), planRecord);
  // The struct is filled completely, and version 11 simply writes its first 12 bytes.
  s.WriteBuffer(net.data(), version == 11 ? kOldNetworkRecordSize11 : kOldNetworkRecordSize);
  if (version >= 12) {
    s.WriteBuffer(plan.data(), kOldNetworkPlanRecordSize);
    // A registered document part writes this section itself, its count included. Without one a
    // 32-bit zero keeps the place, which the reader takes as an empty list.
    if (IDocumentPart* part = DocumentParts().At(DocumentPartPlace::OwnGroup)) {
      part->SaveInOldStream(s, nullptr);
    } else {
      const uint32_t none = 0;
      s.WriteBuffer(&none, sizeof none);
    }
  }
  const int dgmSize = version == 11 ? kOldDiagramRecordSize11 : kOldDiagramRecordSize;
  const int artSize = version == 11 ? kOldArterialRecordSize11 : kOldArterialRecordSize;
  const int intSize = version == 11 ? kOldIntersectionRecordSize11 : kOldIntersectionRecordSize;
  while (d < list.Count()) {
    TDiagramRoute& r = *list.At(d);
    std::vector<uint8_t> window(kOldWindowRecordSize, 0);
    const TWindowPosition pos = windowOf(r);
    TOldWindowRecord w{};
    // Edges at or beyond the top left corner are written as 0.
    w.Left = pos.Left < 1 ? 0 : pos.Left;
    w.Top = pos.Top < 1 ? 0 : pos.Top;
    w.Width = pos.Width;
    w.Height = pos.Height;
    w.InitialWindowState = pos.InitialWindowState;
    putRecord(window.data(), w);
    s.WriteBuffer(window.data(), kOldWindowRecordSize);
    // The zoom is fetched from an open window just before the record is built; a diagram without a
    // window keeps its last stored zoom.
    if (r.DiagramForm()) refreshZoom(r);
    TOldDiagramRecord dgm{};
    TOldArterialRecord art{};
    buildDiagram(r, dgm, art, version);
    // The annotations stand between this record and the arterial one, which is why the two are not
    // written together.
    s.WriteBuffer(&dgm, dgmSize);
    if (version >= 12) {
      if (IDocumentPart* part = DocumentParts().At(DocumentPartPlace::DiagramGroup)) {
        part->SaveInOldStream(s, &r);
      } else {
        // An empty annotation list is a 16-bit zero here, unlike the 32-bit count after the
        // network records.
        const uint16_t none = 0;
        s.WriteBuffer(&none, sizeof none);
      }
    }
    s.WriteBuffer(&art, artSize);
    int count = 0;
    // Counted in a pass of its own because the count precedes the intersections in the file.
    for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0]) ++count;
    // The count has 16 bits; a larger number would be cut and the reader would lose its place.
    if (count > 0xFFFF) throw EWriteError("Too many intersections for one diagram");
    const uint16_t n16 = uint16_t(count);
    s.WriteBuffer(&n16, sizeof n16);
    for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // An intersection without parameters or timing plan still goes out as a record of zeros.
      // Leaving it out would contradict the count just written.
      TOldIntersectionRecord rec{};
      if (n->IntersectionParameters && !n->IntersectionParameters->TimingPlan.empty())
        buildIntersection(r, *n->IntersectionParameters, rec, version);
      s.WriteBuffer(&rec, intSize);
      if (version >= 12) {
        const auto& gps =
            n->IntersectionParameters ? n->IntersectionParameters->GPSPosition : std::vector<TGPSPositionMeasurement>{};
        // The number of positions has 16 bits in the file as well.
        if (gps.size() > 0xFFFF) throw EWriteError("Too many positions for one intersection");
        const uint16_t g = uint16_t(gps.size());
        s.WriteBuffer(&g, sizeof g);
        // The measurements are written as they lie in memory.
        if (g > 0) s.WriteBuffer(gps.data(), int64_t(g) * kOldGpsRecordSize);
      }
    }
    ++d;
    // Leaves after the chosen diagram, with d already moved on by one.
    if (route) break;
  }
  // For a single diagram this is its number counted from 1, for the whole document the number of
  // diagrams.
  return uint16_t(d);
}

// ---------------------------------------------------------------------------
// Versions 11 to 13: reading

bool ReadDiagram11Stream(TStream& s, int version, TFileLoadingParser& parser) {
  // Stores the file piece by piece through the parser. A cut or damaged file does not undo what
  // was stored: the finishing steps still run, and only then is the error thrown.
  if (version < 11 || version > 13) throw EReadError("Unknown diagram file version");
  TReadState st(parser);
  st.Version = version;
  bool truncated = false;
  std::string failure = "Damaged file: it ends inside a record";
  // Stays -1 until the loaded diagrams are located; the steps below skip their work in that case.
  int first = -1;
  {
    // The inner block ends the busy state before applyCycleRatio, which may put the offer to scale
    // the speeds to the user.
    BusyScope busy;
    // When the whole document is replaced, the parts must be empty before the file brings its own
    // content.
    if (parser.GetFileLoadingType() == FL_ReplacingAll) DocumentParts().Clear();
    const int dgmSize = version == 11 ? kOldDiagramRecordSize11 : kOldDiagramRecordSize;
    const int artSize = version == 11 ? kOldArterialRecordSize11 : kOldArterialRecordSize;
    const int intSize = version == 11 ? kOldIntersectionRecordSize11 : kOldIntersectionRecordSize;
    std::vector<uint8_t> net, plan, window, dgm, art, rec;
    try {
      s.SetPosition(0);
      // The magic has already led to the version, so it is skipped. The minimum keeps the skip
      // within a file shorter than 12 bytes.
      s.Skip(std::min<int64_t>(kOldMagicSize, s.Size()));
      readOrTruncated(s, net, version == 11 ? kOldNetworkRecordSize11 : kOldNetworkRecordSize);
      auto netRecord = recordAt<TOldNetworkRecord>(net.data());
      // Versions 11 and 12 give these fields no meaning, so whatever stands there is dropped.
      if (version < 13) {
        netRecord.ZoomScale = 0;
        netRecord.NetworkViewState = 0;
        netRecord.NetworkViewBounds = TRect{};
      }
      TOldNetworkPlanRecord planRecord{};
      // Version 11 has no timing-plan record. Zeros stand in for it, with North as the
      // orientation.
      planRecord.SynchedArtOrientation = North;
      if (version >= 12) {
        readOrTruncated(s, plan, kOldNetworkPlanRecordSize);
        planRecord = recordAt<TOldNetworkPlanRecord>(plan.data());
        if (version == 12) planRecord.SaturationFlowBase = 0;
      }
      // Must come before the first diagram: it settles the plan index, the cycle ratio and whether
      // the network is replaced, all of which are used from here on.
      storeNetwork(st, netRecord, planRecord);
      if (version >= 12) {
        if (IDocumentPart* part = DocumentParts().At(DocumentPartPlace::OwnGroup)) {
          part->ReadFromOldStream(s, version, st.Plan, nullptr);
        } else {
          uint32_t count = 0;
          s.ReadBuffer(&count, sizeof count);
          // With no part to read them, the entries cannot be stepped over, since their length is
          // not known here. An empty list is fine.
          if (count > 0) throw EReadError("Damaged file: trip logs cannot be read here");
        }
      }
      if (version == 13 && st.ReplaceNetwork) LoadingParserShell().NetworkStaticRead(*parser.GetNetworkStaticPtr());
      // The file has no diagram count; diagrams follow one another up to the end of the stream.
      while (s.Position() < s.Size()) {
        // The new diagram becomes the parser's current one, the target of the calls below. It
        // remains in the document even if its records turn out to be cut short.
        parser.AddArterialDiagram();
        readOrTruncated(s, window, kOldWindowRecordSize);
        readOrTruncated(s, dgm, dgmSize);
        auto dgmRecord = recordAt<TOldDiagramRecord>(dgm.data());
        if (version < 13) dgmRecord.BothRingsAllCycles = 0;
        TDiagramRoute* route = parser.GetArterialDiagram();
        if (version >= 12) {
          uint16_t annotations = 0;
          s.ReadBuffer(&annotations, sizeof annotations);
          // Compares the count with the least size of that many annotations, so an absurd count is
          // refused before the loop.
          if (int64_t(annotations) * kAnnotationCountLimitBytes > s.Remaining()) refuseTruncated();
          for (int k = 0; k < annotations; ++k) {
            // The part takes one annotation per call. If there is no part or no diagram, the bytes
            // still have to be skipped to reach the arterial record.
            if (IDocumentPart* part = DocumentParts().At(DocumentPartPlace::DiagramGroup); route && part)
              part->ReadFromOldStream(s, version, st.Plan, route);
            else
              skipOldAnnotation(s);
          }
        }
        readOrTruncated(s, art, artSize);
        auto artRecord = recordAt<TOldArterialRecord>(art.data());
        if (version < 13) clearNewestArterialFields(artRecord);
        const auto wr = recordAt<TOldWindowRecord>(window.data());
        TWindowPosition pos;
        // Negative edges would place the window outside the main window on the left or top.
        pos.Left = std::max(wr.Left, 0);
        pos.Top = std::max(wr.Top, 0);
        pos.Width = wr.Width;
        pos.Height = wr.Height;
        pos.InitialWindowState = TWindowState(wr.InitialWindowState < kWindowStateCount ? wr.InitialWindowState : 0);
        // A window stored beyond today's main window would open out of reach.
        if (pos.InitialWindowState != wsMaximized && route && route->DiagramForm()) {
          const QPoint limit = FileDispatchShell().DiagramWindowOriginLimit();
          pos.Left = std::min(pos.Left, limit.x());
          pos.Top = std::min(pos.Top, limit.y());
        }
        storeDiagram(st, pos.InitialWindowState, &pos, dgmRecord, artRecord);
        uint16_t count = 0;
        s.ReadBuffer(&count, sizeof count);
        // A lower bound only: from version 12 on each intersection is followed by its positions,
        // which are checked on their own.
        if (int64_t(count) * intSize > s.Remaining()) refuseTruncated();
        for (int k = 0; k < count; ++k) {
          parser.AddIntersection();
          readOrTruncated(s, rec, intSize);
          auto intersection = recordAt<TOldIntersectionRecord>(rec.data());
          if (version < 13) {
            // Bytes that became fields in version 13 are cleared, so leftovers in older files are
            // not taken as settings.
            intersection.LocalOrientationOfRight = intersection.EndOfOptimizeSection = 0;
            for (TOldApproachRecord& a : intersection.Approaches) a.PhaseSequenceLocked = 0;
          }
          if (version == 11) intersection.OffsetForSideStreet = 0;
          storeIntersection(st, intersection);
          if (version >= 12) {
            uint16_t g = 0;
            s.ReadBuffer(&g, sizeof g);
            // Tested before the vector is created, so that a damaged count does not reserve memory
            // in vain.
            if (int64_t(g) * kOldGpsRecordSize > s.Remaining()) refuseTruncated();
            std::vector<TGPSPositionMeasurement> gps(g);
            // Read straight into the vector, which requires that kOldGpsRecordSize equals the size
            // of TGPSPositionMeasurement in memory.
            if (g > 0) s.ReadBuffer(gps.data(), int64_t(g) * kOldGpsRecordSize);
            // The positions go to the intersection that AddIntersection made current at the top of
            // the loop.
            if (TIntersectionParameters* ip = parser.GetIntersectionParameters()) ip->GPSPosition = std::move(gps);
          }
        }
      }
    } catch (const ETruncated&) {
      // A short read keeps the message prepared above; the other branch takes over the message of
      // the error itself.
      truncated = true;
    } catch (const EReadError& e) {
      truncated = true;
      failure = e.what();
    }

    // Only a complete read may mark the document as saved, and only if it replaced everything.
    // After a merge the document differs from any file.
    if (!truncated) Doc().DocumentSaved = parser.GetFileLoadingType() == FL_ReplacingAll;
    parser.AfterReadOlderVersion();
    TDiagramRoute* active = ArterialFramePointer(st.ActiveArtFrameNumber);
    if (active && parser.MakeUndoOperations && active->DiagramForm()) FileDispatchShell().BringDiagramToFront(*active);
    first = Diagrams().IndexOf(parser.GetFirstLoadedArterialDiagram());
    if (first >= 0) {
      // All three rings are stored in these versions, so all three are shifted by the diagrams
      // ahead.
      renumberFileLinks(first, Diagrams().Count() - 1, true);
      for (int k = first; k < Diagrams().Count(); ++k) {
        TDiagramRoute* r = Diagrams().At(k);
        startEndBands(*r);
        // Follows the renumbering and the band starts, diagram by diagram; the common scales are
        // matched once the loop is done.
        resetVScales(*r);
      }
      synchronizeScales();
    }
    // Every loaded window shows the zoom its diagram record stores.
    if (first >= 0)
      for (int k = first; k < Diagrams().Count(); ++k) resetScaleFactor(Diagrams().At(k));
    else
      resetScaleFactor(active);
  }
  // The ratio is applied to a complete read only, and with the busy state already lifted.
  if (!truncated) applyCycleRatio(st, first);
  MainFormServices().EnableGeoCoordinatesCopying(anyGeographicPosition());
  // Thrown last, so that the diagrams which were read are in a finished state when the caller
  // reports the error.
  if (truncated) throw EReadError(failure.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Version 10 and below: bits and upgrade steps

bool SharesALane(uint8_t bits, int laneGroup) { return laneGroup >= 0 && laneGroup < 8 && (bits >> laneGroup) & 1u; }
// One bit per lane group: setting group 1 in an empty byte gives 2, clearing it gives 0 again. A
// group outside 0 to 7 leaves the byte unchanged, and SharesALane answers false for it.
void SetLanesShared(uint8_t& bits, int laneGroup, bool shared) {
  if (laneGroup < 0 || laneGroup >= 8) return;
  bits = shared ? uint8_t(bits | (1u << laneGroup)) : uint8_t(bits & ~(1u << laneGroup));
}
// Fixed splits use the same bit layout, with the movement's place in the old record as the bit
// number.
bool IsSplitFixed(uint8_t bits, int movement) { return SharesALane(bits, movement); }
void SetSplitFixed(uint8_t& bits, int movement, bool fixed) { SetLanesShared(bits, movement, fixed); }

namespace {

int roundEven(double x) {
  // Infinite or undefined input gives 0. The limits of one billion keep the conversion to int
  // within range, and halves go to the even number, so 2.5 gives 2 and 3.5 gives 4.
  if (!std::isfinite(x)) return 0;
  return int(std::clamp(std::nearbyint(x), -1e9, 1e9));
}

}  // namespace

// Lifts one record of version 4 or below into the layout of versions 5 to 7. The two buffers must
// not overlap, as the target is cleared before the source is read, and the target needs the full
// transfer size.
void MoveDgmFile4To5(const uint8_t* from, uint8_t* to, int fileVersion) {
  std::memset(to, 0, kXferBufferSize);
  to[0] = from[0];
  // The tag decides between the two layouts; a header returns before the intersection part.
  if (from[0] != 0) {
    const auto h = recordAt<TDgm4HeaderRecord>(from);
    TDgm7HeaderRecord o{};
    o.Tag = h.Tag;
    std::copy_n(h.Magic, sizeof h.Magic, o.Magic);
    std::copy_n(h.ShortNameOfDiagram, sizeof h.ShortNameOfDiagram, o.ShortNameOfDiagram);
    o.OrientationOfRight = h.OrientationOfRight;
    o.OffsetReference = h.OffsetReference;
    o.Spare = h.Spare;
    o.CycleLength = h.CycleLength;
    o.FeetPerVehicle = h.FeetPerVehicle;
    o.StartUpLostTime = h.StartUpLostTime;
    o.ClearanceLostTime = h.ClearanceLostTime;
    o.DispersionFactor = h.DispersionFactor;
    o.Bands = h.Bands;
    std::copy_n(h.ShowFlow, sizeof h.ShowFlow, o.ShowFlow);
    o.DiagramKind = h.DiagramKind;
    o.ObsoleteFlag = 1;
    // These versions store no fonts, so all three start as face 0 at size 14.
    for (TDgmFontTriple& font : o.Fonts) font = TDgmFontTriple{0, 14, 9};
    // The page was not stored either and gets fixed values. Only the two scales and their
    // automatic flags come from the file.
    o.Page.CenterDiagramOnPage = 1;
    o.Page.Height = 6.5f;
    o.Page.Width = 9.0f;
    o.Page.TopMargin = 1.0f;
    o.Page.LeftMargin = 1.0f;
    o.Page.VScale = h.VScale;
    o.Page.HScale = h.HScale;
    o.Page.AutoVScale = h.AutoVScale;
    o.Page.AutoHScale = h.AutoHScale;
    // Files of versions 0 and 1 are given automatic scales whatever their two bytes say.
    if (fileVersion <= 1) o.Page.AutoVScale = o.Page.AutoHScale = 1;
    putRecord(to, o);
    return;
  }
  const auto r = recordAt<TDgm4IntersectionRecord>(from);
  TDgm7IntersectionRecord o{};
  o.Tag = r.Tag;
  std::copy_n(r.NameOfInt, sizeof r.NameOfInt, o.NameOfInt);
  o.OffsetReference = r.OffsetReference;
  o.AdjustedCycle = r.AdjustedCycle;
  o.Distance = r.Distance;
  o.Offset = r.Offset;
  // No intersection of these versions is linked; 0 makes rebuildOldLinks leave each one on its
  // own.
  o.OffsetLinkedToPrevious = 0;
  TDgmApproachTimings& t = o.Timings;
  for (int i = 0; i < 4; ++i) {
    // The pedestrian sequences are not set here and stay at the zero of the initialised record.
    t.LeftPhaseSeq[i] = r.LeftPhaseSeq[i];
    t.Split[i][0] = r.Split[i][0];
    t.Split[i][1] = r.Split[i][1];
    t.Split[i][2] = 0.0f;  // no pedestrian split yet
    t.RightTurnOnRed[i] = r.RightTurnOnRed[i];
    t.BandOffset[i] = r.BandOffset[i];
    t.BandWidth[i] = r.BandWidth[i];
    t.DesignSpeed[i] = r.DesignSpeed[i];
    t.BandAction[i] = r.BandAction[i];
    for (int g = 0; g < 3; ++g) {
      t.Volume[i][g] = r.Volume[i][g];
      t.SaturationFlow[i][g] = r.SaturationFlow[i][g];
    }
    o.NumOfLanes[i] = r.NumOfLanes[i];
    o.DownStreamCapacity[i] = r.DownStreamCapacity[i];
  }
  // Version 0 gets one lane on each of the two cross-street approaches in place of the stored
  // count.
  if (fileVersion == 0) o.NumOfLanes[DIInto] = o.NumOfLanes[DIOutof] = 1.0f;
  putRecord(to, o);
}

// Lifts a record of versions 5 to 7 into the layout of versions 8 and 9, with the same demands on
// the buffers as the step before.
void MoveDgmFile5To9(const uint8_t* from, uint8_t* to) {
  std::memset(to, 0, kXferBufferSize);
  to[0] = from[0];
  if (from[0] != 0) {
    const auto h = recordAt<TDgm7HeaderRecord>(from);
    TDgm9HeaderRecord o{};
    o.Tag = h.Tag;
    std::copy_n(h.Magic, sizeof h.Magic, o.Magic);
    o.CycleLength = h.CycleLength;
    o.ObsoleteFlag = h.ObsoleteFlag;
    o.SyncVScales = o.SyncHScales = 0;
    // Kind 1 (platoon progression) is 2 from version 8 on.
    o.DiagramKind = h.DiagramKind == 1 ? 2 : h.DiagramKind;
    o.WindowShown = 1;
    std::copy_n(h.Fonts, 3, o.Fonts);
    o.Page = h.Page;
    TDgmArteryRecord& a = o.Artery;
    std::copy_n(h.ShortNameOfDiagram, sizeof h.ShortNameOfDiagram, a.ShortNameOfDiagram);
    a.OrientationOfRight = h.OrientationOfRight;
    // The old end of green (4) is 5 from version 8 on.
    a.OffsetReference = h.OffsetReference == 4 ? 5 : h.OffsetReference;
    a.FeetPerVehicle = h.FeetPerVehicle;
    a.StartUpLostTime = h.StartUpLostTime;
    a.ClearanceLostTime = h.ClearanceLostTime;
    a.DispersionFactor = h.DispersionFactor;
    // There is no dispersion time in the earlier layouts, so this fixed value fills it in.
    a.DispersionTime = 999.9f;
    a.Bands = h.Bands;
    std::copy_n(h.ShowFlow, sizeof h.ShowFlow, a.ShowFlow);
    putRecord(to, o);
    return;
  }
  const auto r = recordAt<TDgm7IntersectionRecord>(from);
  TDgm9IntersectionRecord o{};
  o.Tag = r.Tag;
  std::copy_n(r.NameOfInt, sizeof r.NameOfInt, o.NameOfInt);
  // The same renumbering as for the header above, because intersections carry their own reference.
  o.OffsetReference = r.OffsetReference == 4 ? 5 : r.OffsetReference;
  o.AdjustedCycle = r.AdjustedCycle;
  o.Distance = r.Distance;
  o.Offset = r.Offset;
  o.Everything = TDgmLinkBytes{0, 0};
  // The second number is not an intersection yet but the mark 0 or 1 of the old file.
  // rebuildOldLinks reads it as such and replaces it, so these records must not be followed as
  // links before that.
  o.OffsetOnly = TDgmLinkBytes{0, r.OffsetLinkedToPrevious};
  o.Timings = r.Timings;
  o.Timings.BandAction[2] = o.Timings.BandAction[3] = BAStop;  // the left-turn bands
  for (int i = 0; i < 4; ++i) {
    o.NumOfLanes[i] = r.NumOfLanes[i];
    o.DownStreamCapacity[i] = r.DownStreamCapacity[i];
  }
  putRecord(to, o);
}

// Divides an approach's single lane count into through, left and right lanes, judged by the
// volumes v and saturation flows s, both in that order. Turning lanes are taken out of an
// estimated total, and a turning movement left without a lane of its own is marked as sharing. The
// split is a percentage of the cycle.
TOldLaneEstimate EstimateOldLanes(const uint16_t (&v)[3], const uint16_t (&s)[3], float oldLanes, float split,
                                  bool leftPhase, uint16_t opposingThrough) {
  TOldLaneEstimate e;
  const int VT = v[0], VL = v[1], VR = v[2];
  const double L = oldLanes;
  // The total is not allowed below this. A count of 2 gives 2.5 and rounds to 2, while 3 gives 3.5
  // and rounds to 4.
  const int least = roundEven(L + 0.5);
  // Estimates the lanes from the flow at 1700 per lane, counting a turn's flow only if it has
  // volume. Through 3400 and left 1600 give 5000 / 1700, rounded to 3.
  int NT = roundEven((double(s[0]) + (VL > 0 ? s[1] : 0) + (VR > 0 ? s[2] : 0)) / 1700.0);
  if (NT < least) NT = least;
  int NR = VR > 0 ? roundEven(s[2] / 1600.0) : 0;
  // Tests whether the right-turn lanes could carry more than 1.06 times their volume in the given
  // split. A flow of 1600 at 50 percent gives 80000; a volume of 300 needs 31800, so one lane is
  // given up and the turn shares. A volume of 800 needs 84800 and keeps the lane.
  if (NR > 0 && double(s[2]) * split > double(VR) * 1.06 * 100) {
    --NR;
    e.RightShared = true;
  }
  NT -= NR;
  // The right-turn volume served by its own lanes, 1600 per lane times the split, but at most the
  // volume itself. One lane at 50 percent serves up to 800.
  const int RT = std::min(roundEven(16.0 * NR * split), VR);
  // What the remaining lanes have to carry: the through volume and the right turns not served
  // above.
  const int E = VT + VR - RT;
  int NL = 0;
  if (VL > 0) {
    if (leftPhase) {
      // A left turn with its own phase gets lanes from its flow alone, and the through count is
      // held at the minimum afterwards.
      NL = roundEven(s[1] / 1600.0);
      NT -= NL;
      if (NT < least) NT = least;
    } else {
      const int C = opposingThrough;
      // Without a phase the left turn waits for gaps, so its volume is weighted by the opposing
      // traffic: 100 against 500 counts as 200. From 1400 on the formula would divide by zero or
      // change sign, and the plain volume is used.
      const double F = C < 1400 ? roundEven(VL * 1800.0 / (1400 - C)) : VL;
      // A separate left lane is assumed when the other traffic fits into one lane less. With E =
      // 500, a left volume of 100, F = 200 and three lanes, 400 <= 400 holds, leaving one left and
      // two through lanes.
      if (E - VL <= (NT - 1) * F) {
        NL = 1;
        --NT;
        // The through lanes do not fall below the whole part of the stored count. The limits keep
        // a damaged value convertible to int.
        const int whole = std::isfinite(L) ? int(std::clamp(std::trunc(L), -1e9, 1e9)) : 0;
        if (NT < whole) NT = whole;
      }
    }
  }
  // Left turns exist but got no lane, so they use the through lane.
  if (VL > 0 && NL == 0) e.LeftShared = true;
  // A right-turn lane count above the through count would leave a negative
  // count, stored as tens of thousands of lanes.
  e.Lanes[0] = std::max(NT, 0);
  e.Lanes[1] = std::max(NL, 0);
  e.Lanes[2] = std::max(NR, 0);
  return e;
}

// Lifts a record of versions 8 and 9 into version 10. headerKindZero is set by a header and read
// by the intersections after it, so the records must come in file order and with the same
// variable.
void MoveDgmFile9To10(const uint8_t* from, uint8_t* to, bool& headerKindZero) {
  std::memset(to, 0, kXferBufferSize);
  to[0] = from[0];
  if (from[0] != 0) {
    const auto h = recordAt<TDgm9HeaderRecord>(from);
    TDgm10HeaderRecord o{};
    o.Tag = h.Tag;
    std::copy_n(h.Magic, sizeof h.Magic, o.Magic);
    o.CycleLength = h.CycleLength;
    o.SyncVScales = h.SyncVScales;
    o.SyncHScales = h.SyncHScales;
    // Kind 2 becomes type 1 and the others type 0. The fact that the kind was 0 would be lost by
    // this, hence the flag in the next line.
    o.TypeOfDiagram = h.DiagramKind == 2 ? 1 : 0;
    headerKindZero = h.DiagramKind == 0;
    // The flag tells whether the window was shown, while the later byte is a window state with 1
    // for minimized.
    o.WindowState = h.WindowShown != 0 ? 0 : 1;
    for (int f = 0; f < 3; ++f) {
      shortstring::write(o.Fonts[f].Name, 31,
                         h.Fonts[f].Face == 0 ? QStringLiteral("Arial") : QStringLiteral("Times New Roman"));
      o.Fonts[f].Size = h.Fonts[f].Size;
      o.Fonts[f].Style = 0;
    }
    o.Page = h.Page;
    // Versions 8 and 9 store no zoom; the user's preferred one is taken.
    o.ZoomScale = ModelPreferences().Values().ZoomScale;
    o.Artery = h.Artery;
    putRecord(to, o);
    return;
  }
  const auto r = recordAt<TDgm9IntersectionRecord>(from);
  TDgm10IntersectionRecord o{};
  o.Tag = r.Tag;
  std::copy_n(r.NameOfInt, sizeof r.NameOfInt, o.NameOfInt);
  o.OffsetReference = r.OffsetReference;
  o.AdjustedCycle = r.AdjustedCycle;
  o.Distance = r.Distance;
  o.XNtwrk = o.YNtwrk = 2.0e33f;  // not placed
  o.Offset = r.Offset;
  o.Everything = r.Everything;
  o.OffsetOnly = r.OffsetOnly;
  o.Timings = r.Timings;
  o.QueueLaneGroup[0] = o.QueueLaneGroup[1] = 3;
  // For each approach the one that faces it, whose through volume hinders an unprotected left
  // turn.
  const int opposite[4] = {DILeft, DIRight, DIOutof, DIInto};
  for (int i = 0; i < 4; ++i) {
    o.DownStreamCapacity[i] = r.DownStreamCapacity[i];
    const TDgmApproachTimings& t = r.Timings;
    // Copied into local arrays because the fields lie in a packed record and cannot be bound to
    // array references.
    const uint16_t v[3] = {t.Volume[i][0], t.Volume[i][1], t.Volume[i][2]};
    const uint16_t s[3] = {t.SaturationFlow[i][0], t.SaturationFlow[i][1], t.SaturationFlow[i][2]};
    const TOldLaneEstimate e =
        EstimateOldLanes(v, s, r.NumOfLanes[i], t.Split[i][0], t.LeftPhaseSeq[i] != None, t.Volume[opposite[i]][0]);
    uint8_t bits = 0;
    // The through group has no bit of its own set; it is the group the turns share with.
    SetLanesShared(bits, LftTrn, e.LeftShared);
    SetLanesShared(bits, RghtTrn, e.RightShared);
    o.SharedLanes[i] = bits;
    for (int g = 0; g < 3; ++g) {
      // Limits the estimate to what the 16-bit field can hold.
      o.NumOfLanes[i][g] = uint16_t(std::min(e.Lanes[g], 0xFFFF));
      // From here on the flow is a value per lane. The old flows were needed for the estimate and
      // are still read from r, so replacing them in o does no harm to later turns of the loop.
      o.Timings.SaturationFlow[i][g] = 1800;
    }
  }
  // Diagrams of kind 0 get no left-turn bands; indexes 2 and 3 are the left turns of the two
  // directions.
  if (headerKindZero) o.Timings.BandAction[2] = o.Timings.BandAction[3] = BAStop;
  putRecord(to, o);
}

namespace {

// What a version-10 header brings beyond the transfer record.
struct TObsoleteArterialRecord {
  // Held aside because the later layouts keep bands at the intersections only. repairOldDiagram
  // puts these values into the first intersection of each direction.
  float BandOffset[4] = {};
  float BandSpeed[4] = {};
  float BandWidth[4] = {};
};

// Carries what a header says over to the records behind it, as the upgrade handles one record at a
// time.
struct TOldReadContext {
  float StartUpLostTime = 0;
  float ClearanceLostTime = 0;
  bool HeaderKindZero = false;
  // One entry per header in file order, so the index is the diagram's place among the loaded ones.
  std::vector<TObsoleteArterialRecord> Obsolete;
};

// Indexed by approach and then movement. The old files hold no phase numbers, so each movement
// receives a fixed one.
constexpr int kPhaseNumbers[4][4] = {{2, 5, 13, 10}, {6, 1, 9, 10}, {8, 3, 11, 12}, {4, 7, 15, 12}};

// The version-10 record into the transfer record; the window state of a header.
uint8_t moveDgmFile10To11(const uint8_t* from, uint8_t* xfer, TOldReadContext& cx) {
  // Final step into the transfer record, which holds the version-13 structs. A header also fills
  // the context, and an intersection uses it.
  std::memset(xfer, 0, kXferBufferSize);
  xfer[0] = from[0];
  const ModelPreferenceValues prefs = ModelPreferences().Values();
  if (from[0] != 0) {
    const auto h = recordAt<TDgm10HeaderRecord>(from);
    TXferHeaderRecord x{};
    x.Tag = h.Tag;
    std::copy_n(h.Magic, sizeof h.Magic, x.Magic);
    x.Network.CycleLength = h.CycleLength;
    x.Network.SyncVScales = h.SyncVScales;
    x.Network.SyncHScales = h.SyncHScales;
    TOldDiagramRecord& dgm = x.Diagram;
    TOldArterialRecord& art = x.Arterial;
    dgm.TypeOfDiagram = h.TypeOfDiagram;
    for (int f = 0; f < 3; ++f) {
      std::copy_n(h.Fonts[f].Name, sizeof h.Fonts[f].Name, dgm.Fonts[f].Name);
      dgm.Fonts[f].Size = h.Fonts[f].Size;
      dgm.Fonts[f].Style = h.Fonts[f].Style;
    }
    // Version 10 has three fonts. The fourth, for splits, comes from the preferred fonts instead
    // of staying empty.
    FontRecord fonts[kFontLocationCount];
    DiagramScales().PreferredDiagramFonts(fonts);
    putFont(dgm.Fonts[FLSplit], fonts[FLSplit]);
    dgm.CenterDiagramOnPage = h.Page.CenterDiagramOnPage;
    dgm.Height = h.Page.Height;
    dgm.Width = h.Page.Width;
    dgm.TopMargin = h.Page.TopMargin;
    dgm.LeftMargin = h.Page.LeftMargin;
    dgm.VScale = h.Page.VScale;
    dgm.HScale = h.Page.HScale;
    dgm.AutoVScale = h.Page.AutoVScale;
    dgm.AutoHScale = h.Page.AutoHScale;
    // The later numbering has two additional steps, at 2 and 5. So 0 and 1 stay, 2 becomes 3, 3
    // becomes 4, and 4 becomes 6. The second test must see the result of the first.
    uint8_t zoom = h.ZoomScale;
    if (zoom > 1) ++zoom;
    if (zoom > 4) ++zoom;
    dgm.ZoomScale = zoom;
    const TDgmArteryRecord& a = h.Artery;
    std::copy_n(a.ShortNameOfDiagram, sizeof a.ShortNameOfDiagram, art.Name);
    art.OrientationOfRight = a.OrientationOfRight;
    art.OffsetReference = a.OffsetReference;
    art.FeetPerVehicle = a.FeetPerVehicle;
    art.DispersionFactor = a.DispersionFactor;
    art.DispersionTime = a.DispersionTime;
    std::copy_n(a.ShowFlow, sizeof a.ShowFlow, art.ShowFlow);
    // The header's band values have no field in the transfer record and go into the context below.
    TObsoleteArterialRecord o;
    for (int d = 0; d < 4; ++d) {
      o.BandOffset[d] = a.Bands.BandOffset[d];
      o.BandSpeed[d] = a.Bands.BandSpeed[d];
      o.BandWidth[d] = a.Bands.BandWidth[d];
    }
    uint8_t oneWay = DIInto;
    // A direction without a positive speed is the forbidden one; written this way the test also
    // catches an undefined number. If neither speed is positive, DILeft is kept as the later of
    // the two.
    for (int d : {DIRight, DILeft})
      if (!(o.BandSpeed[d] > 0)) oneWay = uint8_t(d);
    if (o.BandSpeed[DIRight] > 0 && o.BandSpeed[DILeft] > 0) oneWay = DIInto;
    art.OneWayForbiddenDirection = oneWay;
    putRecord(xfer, x);
    // Remembered for the intersections up to the next header, as the newer layout wants lost times
    // for each movement.
    cx.StartUpLostTime = a.StartUpLostTime;
    cx.ClearanceLostTime = a.ClearanceLostTime;
    cx.Obsolete.push_back(o);
    // The transfer record has no place for the window state, so it is returned and given to
    // storeDiagram.
    return h.WindowState;
  }
  const auto old = recordAt<TDgm10IntersectionRecord>(from);
  const TDgmApproachTimings& t = old.Timings;
  TXferIntersectionRecord x{};
  x.Tag = old.Tag;
  TOldIntersectionRecord& r = x.Intersection;
  std::copy_n(old.NameOfInt, sizeof old.NameOfInt, r.Name);
  r.OffsetReference = old.OffsetReference;
  r.AdjustedCycle = old.AdjustedCycle;
  r.Distance = old.Distance;
  r.XNtwrk = old.XNtwrk;
  r.YNtwrk = old.YNtwrk;
  r.Offset = old.Offset;
  // Links[1], the timings ring, stays at zero because version 10 has none. ReadOldDiagramStream
  // restores the document's own link after storing.
  r.Links[0].NArtery = old.Everything.NArtery;
  r.Links[0].NIntersect = old.Everything.NIntersect;
  r.Links[2].NArtery = old.OffsetOnly.NArtery;
  r.Links[2].NIntersect = old.OffsetOnly.NIntersect;
  const int oldMovement[3] = {Through, LeftTurn, Pedestrian};
  for (int i = 0; i < 4; ++i) {
    TOldApproachRecord& ra = r.Approaches[i];
    ra.LeftPhaseSeq = t.LeftPhaseSeq[i];
    ra.PedPhaseSeq = t.PedPhaseSeq[i];
    ra.RightTurnOnRed = t.RightTurnOnRed[i];
    // The older files do not say whether a left turn may yield. It is assumed to when it has
    // volume but no phase.
    ra.PermittedLeftTurn = t.LeftPhaseSeq[i] == None && t.Volume[i][LftTrn] > 0 ? 1 : 0;
    ra.DesignSpeed = t.DesignSpeed[i];
    ra.DownStreamCapacity = old.DownStreamCapacity[i];
    for (int k = 0; k < 3; ++k) {
      // The old record orders its splits through, left, pedestrian; the table maps this to the
      // program's movement numbers.
      TOldMovementRecord& rm = ra.Movements[oldMovement[k]];
      rm.Split = t.Split[i][k];
      rm.SplitFixed = IsSplitFixed(old.FixedSplits[i], k) ? 1 : 0;
    }
    for (int m = 0; m < kMovementCount; ++m) {
      TOldMovementRecord& rm = ra.Movements[m];
      // Clearance times are not stored in version 10 and come from the user's preferences.
      float flashing = prefs.FlashingDontWalkTime, yellow = prefs.YellowTime, allRed = prefs.AllRedTime;
      // Pedestrians clear by the flashing signal, which falls back to the yellow time when the
      // preference is 0. Their yellow time is then set equal to it.
      if (m == Pedestrian) {
        if (flashing == 0) flashing = prefs.YellowTime;
        yellow = flashing;
      }
      // A movement without a split gets no clearance either. This includes a movement the old
      // record has no split for, as it is still at zero here.
      if (!(rm.Split > 0)) flashing = yellow = allRed = 0;
      rm.MinimumSplit = 0;
      rm.FlashingDontWalkTime = flashing;
      rm.YellowTime = yellow;
      rm.AllRedTime = allRed;
      rm.StartUpLostTime = cx.StartUpLostTime;
      rm.ClearanceLostTime = cx.ClearanceLostTime;
      rm.PhaseNumber = uint8_t(kPhaseNumbers[i][m]);
    }
    for (int g = 0; g < 3; ++g) {
      TOldLaneGroupRecord& rg = ra.LaneGroups[g];
      rg.Volume = t.Volume[i][g];
      rg.IdealSaturationFlow = t.SaturationFlow[i][g];
      rg.NumOfLanes = old.NumOfLanes[i][g];
      // Only the turning groups can be marked as shared; a bit for the through group is ignored.
      rg.Shared = g != Thru && SharesALane(old.SharedLanes[i], g) ? 1 : 0;
      // Neutral factors, so the volume read from the file counts unchanged.
      rg.VolumeMultiplier = 1.0f;
      rg.PeakHourFactor = 1.0f;
      rg.AverageWidth = 12.0f;
      rg.LaneUtilizationFactor = 1.0f;
      rg.DefaultLaneUtilization = 1;
    }
  }
  // The old record names a queue lane group for the two arterial directions only.
  r.Approaches[DIRight].QueueLaneGroup = old.QueueLaneGroup[0];
  r.Approaches[DILeft].QueueLaneGroup = old.QueueLaneGroup[1];
  // Band index: 0 DIRight through, 1 DILeft through, 3 DIRight left turn, 2 DILeft left turn.
  const int index[2][2] = {{0, 3}, {1, 2}};
  for (int d = 0; d < 2; ++d) {
    for (int src = 0; src < 2; ++src) {
      const int k = index[d][src];
      TOldBandSourceRecord& rb = r.Bands[d][src];
      rb.BandOffset = t.BandOffset[k];
      rb.BandWidth = t.BandWidth[k];
      rb.Action = t.BandAction[k];
    }
    // The remaining two sources are not known to version 10 and are switched off rather than left
    // at action 0.
    r.Bands[d][BSLagLeftTurn].Action = BAStop;
    r.Bands[d][BSRightTurn].Action = BAStop;
  }
  putRecord(xfer, x);
  return 0;
}

// One record of the file's version through every step into the transfer record.
uint8_t transferDiagramRecord(int version, std::vector<uint8_t>& a, std::vector<uint8_t>& b, uint8_t* xfer,
                              TOldReadContext& cx) {
  // The steps alternate between two buffers, each reading one and writing the other. Version 3
  // runs a, b, a, b and then the transfer record, version 8 only a, b and the transfer record.
  // Both buffers need the full transfer size because every step clears its target.
  uint8_t* cur = a.data();
  uint8_t* other = b.data();
  if (version <= 4) {
    MoveDgmFile4To5(cur, other, version);
    std::swap(cur, other);
  }
  // The tests are cumulative: a record enters at its own version and passes through all later
  // steps.
  if (version <= 7) {
    MoveDgmFile5To9(cur, other);
    std::swap(cur, other);
  }
  if (version <= 9) {
    MoveDgmFile9To10(cur, other, cx.HeaderKindZero);
    std::swap(cur, other);
  }
  return moveDgmFile10To11(cur, xfer, cx);
}

}  // namespace

// ---------------------------------------------------------------------------
// Version 10 and below: repairs after a read

namespace {

OldScreenMetrics& screenMetrics() {
  // A single set of metrics for the program, changed through SetOldScreenMetrics.
  static OldScreenMetrics metrics;
  return metrics;
}

std::vector<IntersectionLink*> nodesOf(TDiagramRoute& r) {
  // Lists the intersections from the right direction's entry on and leaves out those without
  // parameters or timing plan. Code using this list can rely on both being there.
  std::vector<IntersectionLink*> nodes;
  for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (n->IntersectionParameters && !n->IntersectionParameters->TimingPlan.empty()) nodes.push_back(n);
  return nodes;
}

TIntersectTimingPlanRecord& planOf(IntersectionLink* n, int plan) {
  auto& plans = n->IntersectionParameters->TimingPlan;
  // Falls back to the last plan for a larger index. The list must not be empty, which nodesOf
  // ensures.
  return plans[std::min(size_t(plan), plans.size() - 1)];
}

void setDesignSpeed(TIntersectTimingPlanRecord& p, int d, float speed) {
  // Keeps the posted limit in step with the design speed, as storeIntersection does.
  p.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed] = speed;
  p.ApproachData[d].ApproachWide.BandSpeed[scPostedSpeedLimit] = postedSpeedFromDesign(speed);
}

bool isEndOfPhase(uint8_t reference) {
  return reference == EndThrough || reference == End2ndThrough || reference == EndGreen;
}

// The offset moved between the older end-of-phase meaning (end of the
// clearance) and the current one (start of the yellow); sign +1 reads, -1
// writes.
float shiftEndOfPhase(const ArterialRecord& art, const TIntersectStaticRecord& s, const TIntersectTimingPlanRecord& p,
                      double cycle, float offset, int sign) {
  // The two calls differ in the last argument: true uses the current meaning of an end-of-phase
  // reference, false the older. Moving the offset by their difference keeps the green where it
  // was. With 25 and 22, an offset of 40 is read as 43, and 43 is written as 40.
  const double current = BeginGreenOffset(art, s, p, cycle, DIRight, true);
  const double older = BeginGreenOffset(art, s, p, cycle, DIRight, false);
  float v = float(double(offset) + sign * (current - older));
  // The shifted value may leave the range of a percentage and is brought back.
  NormalizePercent(v);
  return v;
}

void recomputeBands(const ArterialRecord& art, IntersectionLink* n, int plan, int d, float cycle, bool keepLeft) {
  TIntersectTimingPlanRecord& p = planOf(n, plan);
  // Copies, not references, because the two resets below overwrite the bands of all speed
  // categories.
  const BandSourceRecord through = p.BandParameter[scDesignSpeed][d][BSThrough];
  const BandSourceRecord left = p.BandParameter[scDesignSpeed][d][BSLeftTurn];
  ResetNewBandOff(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
  ResetNewBandWidth(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
  // The through band at the design speed stays as the file had it, and with keepLeft the left-turn
  // band too. The other bands keep their recomputed values.
  p.BandParameter[scDesignSpeed][d][BSThrough] = through;
  if (keepLeft) p.BandParameter[scDesignSpeed][d][BSLeftTurn] = left;
}

// Links of a diagram of a version before 8: numbered in arterial order, the
// offset-only rings rebuilt from the "linked with the previous" mark.
void rebuildOldLinks(TDiagramRoute& r, int number) {
  std::vector<IntersectionLink*> nodes = nodesOf(r);
  const int count = int(nodes.size());
  for (int i = 0; i < count; ++i) {
    const int n = i + 1;
    TIntersectStaticRecord& s = nodes[size_t(i)]->IntersectionParameters->Static;
    // The intersection names itself, so it starts without links to other diagrams.
    s.NextLinkedInt[LTEverything] = MakeLinkRecord(number, n);
    // Read before the number is overwritten: up to here it is the mark carried over by
    // MoveDgmFile5To9.
    const uint16_t stored = s.NextLinkedInt[LTOffsetOnly].NIntersect;
    s.NextLinkedInt[LTOffsetOnly].NArtery = uint16_t(number);
    // The first intersection has no predecessor, so its mark is ignored.
    if (stored == 1 && n > 1) {
      const int previous = n - 1;
      // The ring member before the previous one: walk back until one whose
      // successor is the previous intersection.
      int before = previous;
      // Finds the member that currently points at the previous intersection, so that n can be put
      // between the two. If none is found, the previous one itself is used.
      for (int k = previous; k >= 1; --k) {
        const IntersectLinkRecord& l = nodes[size_t(k - 1)]->IntersectionParameters->Static.NextLinkedInt[LTOffsetOnly];
        if (l.NIntersect == previous) {
          before = k;
          break;
        }
      }
      s.NextLinkedInt[LTOffsetOnly].NIntersect = uint16_t(previous);
      // Inserts n into the ring. With marks at 2 and 3, the second step gives 1 to 2 to 1, and the
      // third gives 1 to 3 to 2 to 1.
      nodes[size_t(before - 1)]->IntersectionParameters->Static.NextLinkedInt[LTOffsetOnly] = MakeLinkRecord(number, n);
    } else {
      s.NextLinkedInt[LTOffsetOnly].NIntersect = uint16_t(n);
    }
  }
}

// Version 8: an offset-only walk that ends at a member linked to itself
// closes the ring back to n.
void closeVersion8Rings(TDiagramRoute& r, int number) {
  std::vector<IntersectionLink*> nodes = nodesOf(r);
  const int count = int(nodes.size());
  for (int n = 1; n <= count; ++n) {
    int at = nodes[size_t(n - 1)]->IntersectionParameters->Static.NextLinkedInt[LTOffsetOnly].NIntersect;
    // Follows the chain until it returns to n, leaves the diagram's numbers or has taken more
    // steps than there are intersections. The last limit ends walks in a ring that does not
    // contain n.
    for (int steps = 0; steps <= count && at >= 1 && at <= count && at != n; ++steps) {
      IntersectLinkRecord& l = nodes[size_t(at - 1)]->IntersectionParameters->Static.NextLinkedInt[LTOffsetOnly];
      // A member linked to itself is the open end. In the chain 1 to 2 to 3 with 3 naming itself,
      // the walk from 1 makes 3 point to 1.
      if (l.NIntersect == at) {
        l = MakeLinkRecord(number, n);
        break;
      }
      at = l.NIntersect;
    }
  }
}

// The repairs of one loaded diagram (index k of the document, the file's
// i-th diagram); true when offsets were moved to the current meaning.
bool repairOldDiagram(TDiagramRoute& r, int k, int firstLoaded, int version, const TObsoleteArterialRecord& o,
                      int plan) {
  // Applies the corrections for each version limit in turn, so an older file passes through more
  // of them. The order counts: splits come before offsets and offsets before bands, as each step
  // computes from the one before.
  if (r.DiagramTimingPlan.empty() || size_t(plan) >= Doc().NetworkTimingPlan.size()) return false;
  const float cycle = Doc().NetworkTimingPlan[size_t(plan)].CycleLength;
  const ArterialRecord& art = r.ArterialParameters;
  const bool timeSpace = r.DiagramStatic.TypeOfDiagram == TimeSpace;
  std::vector<IntersectionLink*> nodes = nodesOf(r);
  TDiagramTimingPlanRecord& dp = r.DiagramTimingPlan[std::min(size_t(plan), r.DiagramTimingPlan.size() - 1)];
  if (version < 4) {
    const float kept = dp.VScale;
    if (const std::optional<float> v = DiagramScales().ResetVScale(r, plan, cycle)) {
      const float fresh = *v;
      // The recomputed scale is taken only if it differs from the stored one by less than 1
      // percent. A stored 20 gives way to 20.1 but is kept against 21.
      dp.VScale = 0.01 * kept > std::fabs(fresh - kept) ? fresh : kept;
    }
    if (timeSpace)
      for (int d : {DIRight, DILeft}) {
        // Starts with the header's speed and walks in the direction of travel. Where the through
        // band continues, the running speed is set; elsewhere the intersection's own speed becomes
        // the running one.
        float running = o.BandSpeed[d];
        std::vector<IntersectionLink*> order = nodes;
        // Travel to the left meets the intersections in the opposite order.
        if (d == DILeft) std::reverse(order.begin(), order.end());
        for (size_t i = 1; i < order.size(); ++i) {
          TIntersectTimingPlanRecord& p = planOf(order[i], plan);
          if (p.BandParameter[scDesignSpeed][d][BSThrough].Action == BAContinue)
            setDesignSpeed(p, d, running);
          else
            running = p.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed];
        }
      }
  }
  if (version < 5) {
    const OldScreenMetrics& m = screenMetrics();
    // The scale that fits about two cycles on the screen the file was made for. At 96 dots per
    // inch, a cycle of 100 and 480 lines this is 96 * 200.1 / 459, about 41.85. A stored scale
    // within 1 percent of it counts as automatic and is computed anew; another is kept.
    const double oldV = m.LogPixelsY * (cycle * 2.001) / double(m.VertRes - 21);
    if (0.01 * dp.VScale >= std::fabs(dp.VScale - float(oldV)))
      if (const std::optional<float> v = DiagramScales().ResetVScale(r, plan, cycle)) dp.VScale = *v;
    // The first intersection's distance is left out, as the sum spans the stretch between the
    // first and the last.
    double distance = 0;
    for (size_t i = 1; i < nodes.size(); ++i)
      distance += nodes[i]->IntersectionParameters->Static.IntersectionWide.Distance;
    const double oldH = m.LogPixelsX * 1.00005 * distance / double(m.HorzRes - 10);
    // The same 1 percent test for the horizontal scale, based on the length of the artery.
    if (0.01 * r.DiagramStatic.HScale >= std::fabs(r.DiagramStatic.HScale - float(oldH))) {
      DiagramScales().ResetHScale(r);
      DiagramScales().ResetFirstDistance(r);
    }
  }
  // At the two end intersections the header's speeds replace those of the records, for both
  // directions.
  if (version < 6 && timeSpace && !nodes.empty())
    for (IntersectionLink* n : {nodes.front(), nodes.back()})
      for (int d : {DIRight, DILeft}) setDesignSpeed(planOf(n, plan), d, o.BandSpeed[d]);
  // Value 2 of the flow display is turned into NoCycles for these versions.
  if (version < 7)
    for (int d = 0; d < kDirectionCount; ++d)
      if (r.ArterialParameters.FlowVisibility[d].ShowFlow == 2)
        r.ArterialParameters.FlowVisibility[d].ShowFlow = NoCycles;
  if (version < 8) {
    // These files hold no usable link numbers. They are made from the diagram's number in the
    // document, so no later shift by the diagrams ahead is needed.
    rebuildOldLinks(r, k + 1);
    for (IntersectionLink* n : nodes)
      for (int d : {DIRight, DILeft}) {
        TIntersectTimingPlanRecord& p = planOf(n, plan);
        // No band is kept here, unlike in recomputeBands; the end intersections get their header
        // values further below.
        ResetNewBandOff(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
        ResetNewBandWidth(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
      }
  } else {
    // From version 8 on the file's links count its own diagrams from 1 and are moved by the number
    // of diagrams ahead. The timings ring is left out, as it is the document's own.
    if (firstLoaded > 0)
      for (IntersectionLink* n : nodes)
        for (int kind : {int(LTEverything), int(LTOffsetOnly)})
          n->Link(kind).NArtery = uint16_t(n->Link(kind).NArtery + firstLoaded);
    // Comes after the renumbering, because the closing links are written with the document's
    // diagram number.
    if (version == 8) closeVersion8Rings(r, k + 1);
  }
  if (version < 10 && timeSpace)
    for (IntersectionLink* n : nodes) {
      // Where another diagram crosses, the side street is described there and is not replaced by
      // an assumption.
      if (LinkedToPerpendicularArtery(&r, n)) continue;
      TIntersectTimingPlanRecord& p = planOf(n, plan);
      const TIntersectStaticRecord& s = n->IntersectionParameters->Static;
      QString message;
      // The message is of no interest; only the answer matters, and intersections with consistent
      // splits are left alone.
      if (SplitsAddUpOK(art, s, p, cycle, message)) continue;
      // The side street is reduced to a through split on both cross approaches, without left-turn
      // or pedestrian phases.
      const float side = float(SideStSplit(art, s, p));
      for (int a : {DIInto, DIOutof}) {
        p.ApproachData[a].MovementData[Through].Split = side;
        p.ApproachData[a].ApproachWide.LeftPhaseSeq = None;
        p.ApproachData[a].ApproachWide.PedPhaseSeq = None;
      }
      for (int a : {DIRight, DILeft}) p.ApproachData[a].ApproachWide.PedPhaseSeq = None;
    }
  if (!nodes.empty())
    for (int d : {DIRight, DILeft}) {
      IntersectionLink* n = d == DIRight ? nodes.front() : nodes.back();
      // The file keeps the entering band of each direction in the diagram header. It belongs to
      // the first intersection in the direction of travel, which for the left is the last of the
      // list.
      BandSourceRecord& b = planOf(n, plan).BandParameter[scDesignSpeed][d][BSThrough];
      b.BandOffset = o.BandOffset[d];
      b.BandWidth = o.BandWidth[d];
      // Version 10 writes this action as continuing, so it is turned back into a start here. A
      // stopped band stays stopped.
      if (b.Action != BAStop) b.Action = BAStart;
      b.LockedOffset = b.LockedWidth = 0;
    }
  resetScaleFactor(&r);
  bool shifted = false;
  for (IntersectionLink* n : nodes) {
    TIntersectTimingPlanRecord& p = planOf(n, plan);
    if (!isEndOfPhase(p.IntersectionWide.OffsetReference)) continue;
    // Relies on the phases and splits repaired above, since the shift is computed from the plan.
    p.IntersectionWide.Offset =
        shiftEndOfPhase(art, n->IntersectionParameters->Static, p, cycle, p.IntersectionWide.Offset, +1);
    shifted = true;
  }
  // Done after the offsets have moved. The bands of the file at the design speed are kept, and
  // those of the other speed categories follow from the final timings.
  for (IntersectionLink* n : nodes)
    for (int d : {DIRight, DILeft}) recomputeBands(art, n, plan, d, cycle, true);
  resetVScales(r);
  // Lets the reader show its message once, however many diagrams were changed.
  return shifted;
}

}  // namespace

// The metrics matter for files below version 5 and must be set before such a file is read.
void SetOldScreenMetrics(const OldScreenMetrics& metrics) { screenMetrics() = metrics; }

// Passes the lost times of each artery's own two approaches on to the linked intersections of
// crossing diagrams, then recomputes the bands there. It needs the document's diagrams to be
// complete, with their links numbered.
void SyncLostTimes() {
  MakeIntersectionLinks();
  // Finds which approach of the linked intersection matches approach k here, indexed by k, their
  // orientation and ours, both counted from North. For k = 0, ours North and theirs East, it gives
  // approach 2. For crossing arteries the result is 2 or 3, a cross-street approach.
  static constexpr int Q[2][4][4] = {{{0, 1, 3, 2}, {1, 0, 2, 3}, {2, 3, 0, 1}, {3, 2, 1, 0}},
                                     {{1, 0, 2, 3}, {0, 1, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}}};
  auto opposite = [](int o) { return o ^ 1; };  // Right/Left, Into/OutOf, North/South, East/West
  const auto& network = Doc().NetworkTimingPlan;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d) {
    TDiagramRoute* route = list.At(d);
    const int mine = route->ArterialParameters.ArterialWide.OrientationOfRight;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (!n->IntersectionParameters) continue;
      // The rings for offsets only do not matter, as their members do not share timings.
      for (int kind : {int(LTEverything), int(LTTimings)}) {
        IntersectionLink* m = n->NextLinkedIntPtr[kind];
        TDiagramRoute* memberRoute = n->NextLinkedRoute[kind];
        // The walk ends when the ring returns to n or breaks off. The limit of 4096 ends it in a
        // ring that does not lead back to n.
        for (int guard = 0; m && m != n && memberRoute && guard < 4096; ++guard) {
          const int theirs = memberRoute->ArterialParameters.ArterialWide.OrientationOfRight;
          // Members on an artery of the same or opposite orientation are passed over; only
          // crossing ones receive the values.
          if (m->IntersectionParameters && theirs != mine && theirs != opposite(mine)) {
            TIntersectionParameters& to = *m->IntersectionParameters;
            const TIntersectionParameters& from = *n->IntersectionParameters;
            // The table applies to compass orientations alone. If one side has another kind,
            // approach k is matched with approach k.
            const bool compass =
                mine >= North && theirs >= North && mine < kArtOrientationCount && theirs < kArtOrientationCount;
            for (int k = 0; k < kArterialDirectionCount; ++k) {
              const int b = compass ? Q[k][theirs - North][mine - North] : k;
              for (int mv = 0; mv < kMovementCount; ++mv) {
                const TMovementStaticRecord& src = from.Static.ApproachData[k].MovementData[mv];
                TMovementStaticRecord& dst = to.Static.ApproachData[b].MovementData[mv];
                dst.StartUpLostTime = src.StartUpLostTime;
                dst.GreenExtensionTime = src.GreenExtensionTime;
                dst._deprecated_ClearanceLostTime = src._deprecated_ClearanceLostTime;
              }
              const size_t plans = std::min(to.TimingPlan.size(), network.size());
              for (size_t p = 0; p < plans; ++p) {
                TIntersectTimingPlanRecord& plan = to.TimingPlan[p];
                // The design-speed through band is restored after the resets, as in
                // recomputeBands, so the band read from the file survives.
                const BandSourceRecord kept = plan.BandParameter[scDesignSpeed][k][BSThrough];
                ResetNewBandOff(memberRoute->ArterialParameters, to.Static, plan, kAllSpeedCategories,
                                DirectionIndex(k), network[p].CycleLength);
                ResetNewBandWidth(memberRoute->ArterialParameters, to.Static, plan, kAllSpeedCategories,
                                  DirectionIndex(k), network[p].CycleLength);
                plan.BandParameter[scDesignSpeed][k][BSThrough] = kept;
              }
            }
          }
          // Fetched before m moves on, because both the next intersection and its diagram are
          // stored in the present member.
          TDiagramRoute* nextRoute = m->NextLinkedRoute[kind];
          m = m->NextLinkedIntPtr[kind];
          memberRoute = nextRoute;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Version 10 and below: reading

bool ReadOldDiagramStream(TStream& s, int version, TFileLoadingParser& parser) {
  // Reads equal-sized records, lifts each one to the newest layout and stores it. Intersections
  // belong to the header before them, as there is no count in the file. A cut file keeps its
  // diagrams, skips the repairs and is refused at the end.
  if (version > 10) throw EReadError("Unknown diagram file version");
  TReadState st(parser);
  st.Version = version;
  TOldReadContext cx;
  bool truncated = false;
  std::string failure = "Damaged file: it ends inside a record";
  bool shifted = false;
  int first = -1;
  {
    BusyScope busy;
    const int recSize = DiagramFileRecSize(version);
    std::vector<uint8_t> a(kXferBufferSize, 0), b(kXferBufferSize, 0), xfer(kXferBufferSize, 0);
    // The first diagram exists before its header is read, and later headers add their own. So even
    // a file that ends inside its first record leaves one diagram.
    parser.AddArterialDiagram();
    bool firstHeader = true;
    try {
      // Unlike in version 11 the magic is not skipped: it is the beginning of the first header
      // record.
      s.SetPosition(0);
      while (s.Position() < s.Size()) {
        std::fill(b.begin(), b.end(), 0);
        readOrTruncated(s, a, recSize);
        // Converts in file order, since the intersections take lost times and the diagram kind
        // from the header before them.
        const uint8_t state = transferDiagramRecord(version, a, b, xfer.data(), cx);
        if (xfer[0] != 0) {
          if (!firstHeader) parser.AddArterialDiagram();
          // Network values are taken from the first header only, although each header repeats
          // them.
          if (firstHeader) {
            TOldNetworkPlanRecord plan{};
            // There is no timing-plan record in these versions, so the same zeros and North as for
            // version 11 are used.
            plan.SynchedArtOrientation = North;
            storeNetwork(st, recordAt<TXferHeaderRecord>(xfer.data()).Network, plan);
            firstHeader = false;
          }
          const auto header = recordAt<TXferHeaderRecord>(xfer.data());
          TOldDiagramRecord dgm = header.Diagram;
          dgm.BothRingsAllCycles = 0;
          TOldArterialRecord art = header.Arterial;
          clearNewestArterialFields(art);
          // No position is known, so nullptr leaves the window where it is and only its state is
          // set.
          storeDiagram(st, TWindowState(state < kWindowStateCount ? state : 0), nullptr, dgm, art);
        } else {
          parser.AddIntersection();
          TIntersectionParameters* ip = parser.GetIntersectionParameters();
          // Storing the record would overwrite the timings link with the zeros of the transfer
          // record, so it is saved first and put back below.
          const IntersectLinkRecord timings = ip ? ip->Static.NextLinkedInt[LTTimings] : IntersectLinkRecord();
          storeIntersection(st, recordAt<TXferIntersectionRecord>(xfer.data()).Intersection);
          if (ip && !ip->TimingPlan.empty()) {
            ip->Static.NextLinkedInt[LTTimings] = timings;
            TIntersectTimingPlanRecord& p = ip->TimingPlan[std::min(size_t(st.Plan), ip->TimingPlan.size() - 1)];
            // The static copies are taken from the plan just stored, as the file has a single
            // value for both.
            ip->Static.IntersectionWide.StaticOffsetReference = p.IntersectionWide.OffsetReference;
            ip->Static.IntersectionWide.StaticOffsetForSideStreet = p.IntersectionWide.OffsetForSideStreet;
          }
        }
      }
    } catch (const ETruncated&) {
      truncated = true;
    } catch (const EReadError& e) {
      truncated = true;
      failure = e.what();
    }
    if (!truncated) Doc().DocumentSaved = parser.GetFileLoadingType() == FL_ReplacingAll;
    first = Diagrams().IndexOf(parser.GetFirstLoadedArterialDiagram());
    if (first >= 0) {
      // Kept within the document's plans; together with the lower limit at the call it yields a
      // valid index.
      const int plan = std::min<int>(st.Plan, Doc().timingPlanCount() - 1);
      for (int k = first; k < Diagrams().Count(); ++k) {
        const size_t i = size_t(k - first);
        // A diagram without a remembered header gets zeros for its band values.
        const TObsoleteArterialRecord o = i < cx.Obsolete.size() ? cx.Obsolete[i] : TObsoleteArterialRecord();
        if (truncated) {
          // The links at least keep naming the right diagrams.
          if (version < 8)
            rebuildOldLinks(*Diagrams().At(k), k + 1);
          else
            renumberFileLinks(k, k, false);
          continue;
        }
        shifted |= repairOldDiagram(*Diagrams().At(k), k, first, version, o, std::max(plan, 0));
      }
      synchronizeScales();
      // Follows the repair of the last diagram, because it copies values across diagrams along
      // their links.
      if (!truncated) SyncLostTimes();
    }
    parser.AfterReadOlderVersion();
  }
  // Shown after the busy block has ended, since it waits for the user.
  if (shifted)
    MessageDlg(QStringLiteral("The interpretation of offset reference points at the end of the phase has changed from "
                              "previous versions of Halvetor.\nThey now refer to the beginning of the yellow clearance "
                              "inteval.\nThe offsets have been adjusted to compensate for this difference in "
                              "interpretation."),
               mtInformation, btn(mbOK) | btn(mbHelp), 176);
  if (!truncated) applyCycleRatio(st, first);
  MainFormServices().EnableGeoCoordinatesCopying(anyGeographicPosition());
  if (truncated) throw EReadError(failure.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Version 10: writing

namespace {

uint8_t oldReference(uint8_t reference) {
  // Reference points unknown to version 10 are mapped to older ones by a fixed distance, 3 for the
  // first run and 12 for the second. This depends on the order of the enumerators, so inserting
  // one in between would break it.
  if (reference >= EndThroughWalk && reference <= EndWalk) return uint8_t(reference - 3);
  if (reference >= EndThroughYellow && reference <= EndYellow) return uint8_t(reference - 12);
  return reference;
}

const char* const kDirectionWords[8] = {"Right", "Left", "Into", "OutOf", "North", "South", "East", "West"};
// Gives the word for an approach, by the artery's orientation and then the approach. For North,
// number 4, approach 1 gives 5, which is South.
constexpr int kDirectionTable[8][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 1, 0}, {3, 2, 0, 1},
                                       {4, 5, 7, 6}, {5, 4, 6, 7}, {6, 7, 4, 5}, {7, 6, 5, 4}};

void warnLeadPlusLag(const TDiagramRoute& r, const TIntersectionParameters& ip, int approach) {
  // Keeps the orientation within the eight rows of the table.
  const int orientation = std::min<int>(r.ArterialParameters.ArterialWide.OrientationOfRight, 7);
  const QString text = LeftHandDriveString(
      QStringLiteral("\"%1\" of \"%2\" has a lead+lag set of left-turns in the %3bound direction.\nThis type of "
                     "phasing cannot be accurately stored in \"VORNA 3.0\" diagram files.\"\nYou might want to adjust "
                     "the phasing and splits and then resave the file."),
      false);
  MessageDlg(text.arg(ip.NameOfIntAndID(), r.GetCaption(),
                      QString::fromLatin1(kDirectionWords[kDirectionTable[orientation][approach]])),
             mtWarning, btn(mbOK), 0);
}

TDgm10HeaderRecord buildOldHeader(TDiagramRoute& r) {
  const DocumentContext& doc = Doc();
  const int plan = doc.currentTimingPlanIndex();
  const TNetworkTimingPlanRecord& np = doc.currentTimingPlan();
  const TDiagramTimingPlanRecord& dp =
      size_t(plan) < r.DiagramTimingPlan.size() ? r.DiagramTimingPlan[size_t(plan)] : r.CurrentPlanRecord();
  const TDiagramStaticRecord& ds = r.DiagramStatic;
  const TArterialWideRecord& w = r.ArterialParameters.ArterialWide;
  TDgm10HeaderRecord h{};
  const QByteArray magic = OldDiagramMagic(10);
  // The magic's first byte serves as the header tag, and the remaining 11 fill the field after it.
  h.Tag = uint8_t(magic[0]);
  std::memcpy(h.Magic, magic.constData() + 1, sizeof h.Magic);
  h.CycleLength = float(np.CycleLength);
  h.SyncVScales = np.SyncVScales;
  h.SyncHScales = doc.NetworkStatic.SyncHScales;
  // Version 10 has two types of diagram; later ones are written as type 0.
  h.TypeOfDiagram = ds.TypeOfDiagram >= 2 ? 0 : ds.TypeOfDiagram;
  h.WindowState = r.GetWindowState();
  for (int f = 0; f < 3; ++f) {
    shortstring::write(h.Fonts[f].Name, 31, r.CharacterFont[f].Name.get());
    const int32_t size = r.CharacterFont[f].Size;  // a copy: the record is packed
    // The file has 16 bits for the size.
    h.Fonts[f].Size = int16_t(std::clamp(size, -32768, 32767));
    h.Fonts[f].Style = r.CharacterFont[f].Style;
  }
  TDgmPageRecord& page = h.Page;
  page.CenterDiagramOnPage = ds.CenterDiagramOnPage;
  page.Height = float(dp.Height);
  page.Width = float(ds.Width);
  page.TopMargin = float(dp.TopMargin);
  page.LeftMargin = float(ds.LeftMargin);
  page.VScale = float(dp.VScale);
  page.HScale = float(ds.HScale);
  page.AutoVScale = std::min<uint8_t>(dp.AutoVScale, AV4Cycles);
  page.AutoHScale = ds.AutoHScale;
  uint8_t zoom = ds.ZoomScale;
  // Undoes the shift of moveDgmFile10To11 in reverse order: 6 becomes 4, 4 becomes 3 and 3 becomes
  // 2. The added steps 2 and 5 fall to the lower neighbours 1 and 3.
  if (zoom > 4) --zoom;
  if (zoom > 1) --zoom;
  h.ZoomScale = zoom;
  TDgmArteryRecord& a = h.Artery;
  shortstring::write(a.ShortNameOfDiagram, 60, r.GetCaption());
  a.OrientationOfRight = w.OrientationOfRight;
  a.OffsetReference = oldReference(dp.OffsetReference);
  a.FeetPerVehicle = float(w.FeetPerVehicle);
  std::vector<IntersectionLink*> nodes = nodesOf(r);
  const ModelPreferenceValues prefs = ModelPreferences().Values();
  // The file has room for one pair of lost times. It is taken from the first intersection's
  // through movement to the right, or from the preferences when the diagram has no intersection.
  if (!nodes.empty()) {
    const TMovementStaticRecord& m =
        nodes.front()->IntersectionParameters->Static.ApproachData[DIRight].MovementData[Through];
    a.StartUpLostTime = float(m.StartUpLostTime);
    a.ClearanceLostTime = clearanceLostTime(m);
  } else {
    a.StartUpLostTime = float(prefs.StartUpLostTime);
    a.ClearanceLostTime = float(double(prefs.YellowTime) + prefs.AllRedTime - prefs.GreenExtensionTime);
  }
  a.DispersionFactor = float(w.DispersionFactor);
  a.DispersionTime = float(w.DispersionTime);
  if (!nodes.empty())
    for (int d : {DIRight, DILeft}) {
      // The entering band of each direction is stored in the header, from the same intersections
      // to which repairOldDiagram returns it.
      IntersectionLink* n = d == DIRight ? nodes.front() : nodes.back();
      const TIntersectTimingPlanRecord& p = planOf(n, plan);
      const BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][BSThrough];
      a.Bands.BandOffset[d] = float(b.BandOffset);
      // A speed of 0 is how version 10 marks the forbidden direction; the reader recognises it by
      // that.
      a.Bands.BandSpeed[d] =
          w.OneWayForbiddenDirection == d ? 0.0f : float(p.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed]);
      a.Bands.BandWidth[d] = float(b.BandWidth);
    }
  a.ShowFlow[DIRight] = r.ArterialParameters.FlowVisibility[DIRight].ShowFlow;
  a.ShowFlow[DILeft] = r.ArterialParameters.FlowVisibility[DILeft].ShowFlow;
  return h;
}

TDgm10IntersectionRecord buildOldIntersection(TDiagramRoute& r, IntersectionLink* n, bool firstRight, bool firstLeft) {
  const int plan = Doc().currentTimingPlanIndex();
  const double cycle = Doc().currentTimingPlan().CycleLength;
  const TIntersectionParameters& ip = *n->IntersectionParameters;
  const TIntersectStaticRecord& s = ip.Static;
  const TIntersectTimingPlanRecord& p = planOf(n, plan);
  const ArterialRecord& art = r.ArterialParameters;
  TDgm10IntersectionRecord o{};
  o.Tag = 0;
  shortstring::write(o.NameOfInt, 60, s.IntersectionWide.NameOfInt.get());
  uint8_t reference = oldReference(p.IntersectionWide.OffsetReference);
  float offset = p.IntersectionWide.Offset;
  // The reference is translated first, as the test is made on what the file will say. The offset
  // then moves back to the older meaning, the end of the clearance.
  if (isEndOfPhase(reference)) offset = shiftEndOfPhase(art, s, p, cycle, offset, -1);
  // Version 10 cannot refer an offset to the side street. It is expressed as the begin of green on
  // the artery, which replaces whatever was computed above.
  if (p.IntersectionWide.OffsetForSideStreet) {
    offset = float(BeginGreenOffset(art, s, p, cycle, DIRight, true));
    reference = BeginGreen;
  }
  o.OffsetReference = reference;
  const uint8_t adjusted = p.IntersectionWide.AdjustedCycle;
  o.AdjustedCycle = adjusted >= 3 ? uint8_t(adjusted - 2) : adjusted;
  o.Distance = float(s.IntersectionWide.Distance);
  o.XNtwrk = float(s.IntersectionWide.XNtwrk);
  o.YNtwrk = float(s.IntersectionWide.YNtwrk);
  o.Offset = offset;
  o.Everything.NArtery = uint8_t(s.NextLinkedInt[LTEverything].NArtery);
  o.Everything.NIntersect = uint8_t(s.NextLinkedInt[LTEverything].NIntersect);
  o.OffsetOnly.NArtery = uint8_t(s.NextLinkedInt[LTOffsetOnly].NArtery);
  o.OffsetOnly.NIntersect = uint8_t(s.NextLinkedInt[LTOffsetOnly].NIntersect);
  TDgmApproachTimings& t = o.Timings;
  const int oldMovement[3] = {Through, LeftTurn, Pedestrian};
  for (int a = 0; a < 4; ++a) {
    const TApproachTimingPlanRecord& ap = p.ApproachData[a];
    const TApproachStaticRecord& as = s.ApproachData[a];
    uint8_t left = ap.ApproachWide.LeftPhaseSeq;
    if (left == LeadPlusLag) {
      // The user is warned because the second left-turn phase is lost; the approach is saved with
      // a leading one.
      warnLeadPlusLag(r, ip, a);
      left = Lead;
    } else if (left == SplitLead || left == SplitLag) {
      // The split phasings have no number in version 10 and are lowered by 3, as in version 11.
      left = uint8_t(left - 3);
    }
    t.LeftPhaseSeq[a] = left;
    // Pedestrian sequences from 3 on are written as Lead.
    t.PedPhaseSeq[a] = ap.ApproachWide.PedPhaseSeq >= 3 ? uint8_t(Lead) : uint8_t(ap.ApproachWide.PedPhaseSeq);
    uint8_t fixed = 0;
    for (int k = 0; k < 3; ++k) {
      const TMovementTimingPlanRecord& mp = ap.MovementData[oldMovement[k]];
      t.Split[a][k] = float(mp.Split);
      // The bit is the position in the old order of movements, not the program's movement number.
      SetSplitFixed(fixed, k, mp.SplitFlexibility != SFScaledWithExcess);
    }
    o.FixedSplits[a] = fixed;
    t.RightTurnOnRed[a] = as.ApproachWide.RightTurnOnRed;
    t.DesignSpeed[a] = float(ap.ApproachWide.BandSpeed[scDesignSpeed]);
    uint8_t shared = 0;
    for (int g = 0; g < 3; ++g) {
      const TLaneGroupTimingPlanRecord& gp = ap.LaneGroupData[g];
      // Version 10 has no multiplier, so it is worked into the volume: 500 at 1.2 is saved as 600.
      // The result is rounded and held within 16 bits.
      const double volume = double(gp.Volume) * gp.VolumeMultiplier;
      t.Volume[a][g] = uint16_t(std::clamp(roundEven(volume), 0, 0xFFFF));
      t.SaturationFlow[a][g] = as.LaneGroupData[g].IdealSaturationFlow;
      o.NumOfLanes[a][g] = as.LaneGroupData[g].NumOfLanes;
      SetLanesShared(shared, g, as.LaneGroupData[g].Shared != 0);
    }
    o.SharedLanes[a] = shared;
    o.DownStreamCapacity[a] = as.ApproachWide.DownStreamCapacity;
  }
  // The band numbers of the old layout by direction and source, the same table as in
  // moveDgmFile10To11.
  const int index[2][2] = {{0, 3}, {1, 2}};
  for (int d = 0; d < 2; ++d)
    for (int src = 0; src < 2; ++src) {
      const int k = index[d][src];
      const BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][src];
      t.BandOffset[k] = float(b.BandOffset);
      t.BandWidth[k] = float(b.BandWidth);
      uint8_t action = b.Action;
      const bool firstOfDirection = d == DIRight ? firstRight : firstLeft;
      // At the first intersection of a direction the band is written as continuing from the
      // header's band. repairOldDiagram turns it back into a start.
      if (src == BSThrough && firstOfDirection && action != BAStop) action = BAContinue;
      t.BandAction[k] = action;
    }
  o.QueueLaneGroup[0] = s.ApproachData[DIRight].ApproachWide.QueueLaneGroup;
  o.QueueLaneGroup[1] = s.ApproachData[DILeft].ApproachWide.QueueLaneGroup;
  return o;
}

}  // namespace

// Writes version 10, which has no separate magic or counts: each diagram is a header followed
// directly by its intersections. A null route stands for the whole document.
void SaveDiagramInOldStream(TDiagramRoute* route, TStream& s) {
  DiagramList& list = Diagrams();
  int d = 0;
  if (route) {
    d = list.IndexOf(route);
    if (d < 0) throw EWriteError("The diagram to save is not in the document");
  }
  storeActiveDiagram();
  for (; d < list.Count(); ++d) {
    TDiagramRoute& r = *list.At(d);
    if (r.DiagramForm()) refreshZoom(r);
    const TDgm10HeaderRecord header = buildOldHeader(r);
    s.WriteBuffer(&header, sizeof header);
    // Intersections without a timing plan are left out; with no count in the file this needs no
    // further mark.
    std::vector<IntersectionLink*> nodes = nodesOf(r);
    for (size_t i = 0; i < nodes.size(); ++i) {
      // The first in the list is the entry for the right direction and the last the entry for the
      // left. A diagram with one intersection has both in it.
      const TDgm10IntersectionRecord rec = buildOldIntersection(r, nodes[i], i == 0, i + 1 == nodes.size());
      s.WriteBuffer(&rec, sizeof rec);
    }
    if (route) break;
  }
}

// ---------------------------------------------------------------------------
// The format of the open and save road

namespace {

class OldDiagramFile : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int version) const override {
    // Reading goes back to version 0, while writing below starts at version 10, the oldest layout
    // that has a builder here.
    return kind == DgmFile && version >= 0 && version <= 13;
  }
  bool Writes(FileTypeIndex kind, int version) const override {
    return kind == DgmFile && version >= 10 && version <= 13;
  }
  int64_t MinimumFileLength(FileTypeIndex, int version) const override { return GetMinimumOldFileLength(version); }
  bool ReadDiagramStream(TStream& stream, int version, TFileLoadingParser& parser) override {
    // Version 11 is the dividing line between the two families of layouts, for reading and writing
    // alike.
    if (version >= 11) return ReadDiagram11Stream(stream, version, parser);
    return ReadOldDiagramStream(stream, version, parser);
  }
  void WriteDiagramStream(TDiagramRoute* route, TStream& stream, int version) override {
    if (version >= 11)
      SaveDiagramIn11Stream(route, stream, version);
    else
      SaveDiagramInOldStream(route, stream);
  }
};

}  // namespace

IFileFormat& OldDiagramFileFormat() {
  // One shared instance is enough because the format holds no state of its own.
  static OldDiagramFile format;
  return format;
}

bool ReadOldDiagramFileBytes(const QByteArray& bytes, TFileLoadingParser& parser, const QString& fileName) {
  const int version = DiagramFileHeaderVersion(bytes);
  // A negative version stands for a header that was not recognised. It is reported without
  // touching the parser.
  if (version < 0 || version > 13) {
    SetGlobalErrorMsg(QStringLiteral("File has an unrecognized format:\r\t\"%1\"").arg(fileName),
                      QStringLiteral("ReadDiagramFile"), 10003, 0, mtError);
    return false;
  }
  try {
    TMemoryStream stream(bytes);
    // The readers throw for damaged files; the catch below turns this into the global error
    // message and false. Diagrams stored before the error remain in the parser's target.
    return OldDiagramFileFormat().ReadDiagramStream(stream, version, parser);
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, 10002, 0);
    return false;
  }
}
