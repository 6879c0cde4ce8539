#pragma once
// Stored records of the network as a whole, of each network timing plan and of
// each arterial diagram. They go byte for byte into diagram files, undo
// snapshots and the preferences, so every size and offset below is pinned.
// The storage conventions (packing, little-endian, NameString, TColor, model
// units, enumerations as one byte) are those of the intersection records.
//
// Every record zero-fills itself when created (default member initialisers)
// and on Clear(), so no stale memory can reach a file, the clipboard or an
// undo snapshot.
#include <cstddef>
#include <cstdint>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "platform/ShortString.h"

// Days since 1899-12-30.
using TDateTime = double;

// ---------------------------------------------------------------------------
// Enumerations (stored as one byte, value = position)

enum DiagramTypeIndex : uint8_t { TimeSpace, PlatoonProgression, TimeLocation };
inline constexpr int kDiagramTypeCount = 3;
extern const char* const DiagramTypeLabels[kDiagramTypeCount];

enum AutoVScaleIndex : uint8_t {
  AVLocked,
  AV2Cycles,
  AV3Cycles,
  AV4Cycles,
  AV5Cycles,
  AV6Cycles,
  AV7Cycles,
  AV8Cycles
};
inline constexpr int kAutoVScaleCount = 8;

enum ShowFlowIndex : uint8_t { AllCycles, AlternatingCycles, DoubledAlternatingCycles, NoCycles };
inline constexpr int kShowFlowCount = 4;
extern const char* const ShowFlowLabels[kShowFlowCount];

enum SaturationFlowBaseIndex : uint8_t { LinkSatFlow, ArterialMaximumSatFlow, NetworkMaximumSatFlow };
inline constexpr int kSaturationFlowBaseCount = 3;

enum StartPhaseIndex : uint8_t { SPGreen, SPFlashingDontWalk, SPYellow, SPRed };
inline constexpr int kStartPhaseCount = 4;

// Members of the per-plan cycle option set (bit n = member n).
enum TNetworkCycleOptions : uint8_t { coShowCycleTimeOfDay, coDisplayNowCycle, coCycleLengthLocked };

enum TOptimizationRangeIndex : uint8_t {
  OROptimizeEntireArtery,
  OROptimizeInFixedSizeSections,
  OROptimizeInPrefixedSections
};
inline constexpr int kOptimizationRangeCount = 3;

enum FontLocationIndex : uint8_t { FLDiagram, FLIntersection, FLBandSpeed, FLSplit };
inline constexpr int kFontLocationCount = 4;

enum TripPlotFontLocationIndex : uint8_t {
  TFTitle,
  TFLegend,
  TFLeftAxisTitle,
  TFLeftAxisTickLabels,
  TFBottomAxisTitle,
  TFBottomAxisTickLabels,
  TIntersectionLabels
};
inline constexpr int kTripPlotFontLocationCount = 7;

enum TripPlotPenLocationIndex : uint8_t {
  TPBottomAxis,
  TPBottomAxisGrid,
  TPBottomAxisMinorGrid,
  TPBottomAxisTicks,
  TPBottomAxisMinorTicks,
  TPLeftAxis,
  TPLeftAxisGrid,
  TPLeftAxisMinorGrid,
  TPLeftAxisTicks,
  TPLeftAxisMinorTicks
};
inline constexpr int kTripPlotPenLocationCount = 10;

enum TNetworkApproachDisplayOptions : uint8_t {
  naNone,
  naDisplayLanes,
  naDisplayVolumes,
  naDisplaySplits,
  naDisplayDesignSpeed,
  naDisplayPostedSpeedLimit,
  naDisplayBusSpeed,
  naDisplayLtRailSpeed,
  naDisplayBicycleSpeed,
  naDisplayDesignTravTime,
  naDisplayPostedSpeedLimitTravTime,
  naDisplayBusTravTime,
  naDisplayLtRailTravTime,
  naDisplayBicycleTravTime,
  naDisplayForwardDirection,
  naDisplayDistances,
  naDisplayOnewayDesignation,
  naDisplayExclusiveDesignation,
  naDisplayPhaseSequence,
  naDisplayDesignBandAction,
  naDisplayPostedSpeedLimitBandAction,
  naDisplayBusBandAction,
  naDisplayLtRailBandAction,
  naDisplayBicycleBandAction
};
inline constexpr int kNetworkApproachDisplayOptionCount = 24;

enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };
inline constexpr int kWindowStateCount = 3;

// Members of the font style set (bit n = member n).
enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

enum TPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame,
  psUserStyle,
  psAlternate
};
inline constexpr int kPenStyleCount = 9;

// Display units chosen by the user (bytes 0 and 3 of the units of measure).
// Scoped because the member names are plain lower-case words.
enum class DistUnitIndex : uint8_t { foot, yard, mile, meter, kmeter };
inline constexpr int kDistUnitCount = 5;
enum class SpeedUnitIndex : uint8_t { fps, yps, mph, mps, kph };
inline constexpr int kSpeedUnitCount = 5;

// Set helpers for the one-byte sets of the model (bit n = member n).
constexpr uint8_t setBit(int member) { return static_cast<uint8_t>(1u << member); }
constexpr bool hasMember(uint8_t set, int member) { return (set & setBit(member)) != 0; }

// Label of an enumeration value; empty for a value outside the type.
QString diagramTypeLabel(int value);
QString showFlowLabel(int value);

// ---------------------------------------------------------------------------
// Records

#pragma pack(push, 1)

struct TRect {
  void Clear() { *this = TRect{}; }
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
};
static_assert(sizeof(TRect) == 16);

// Fixed buffer of single-byte characters, zero-terminated (background map paths).
inline constexpr int kMapPathSize = 260;

struct TNetworkStaticRecord {
  void Clear() { *this = TNetworkStaticRecord{}; }
  int32_t ActiveArtFrameNumber = 0;
  int32_t CurrentTimingPlan = 0;  // 0-based index into the network timing plans
  TRect NetworkViewBounds;
  char BackgroundMapFileAbs[kMapPathSize] = {};
  char BackgroundMapFileRel[kMapPathSize] = {};
  float BackgroundMapXNtwrk = 0;
  float BackgroundMapYNtwrk = 0;
  float BackgroundMapPixPerFt = 0;
  double BackgroundMapLatitude = 0;   // radians
  double BackgroundMapLongitude = 0;  // radians
  uint8_t BackgroundMapLonLatSet = 0;
  uint8_t HideBackgroundMap = 0;
  uint8_t ZoomScale = 0;
  TWindowState NetworkViewState = wsNormal;
  uint8_t SyncHScales = 0;
  uint8_t BackgroundMapTransparency = 0;
  uint16_t NetworkDisplayOptions = 0;  // bits belong to the network view
  TColor BackgroundColor = 0;
  TNetworkApproachDisplayOptions ApproachDisplayOption = naNone;
  uint16_t ExtNetworkDisplayOptions = 0;  // bits belong to the network view
  float MinimumIntExtentFt = 0;

  // The paths as text; a buffer without a terminator is read to its end.
  QString backgroundMapFileAbs() const;
  QString backgroundMapFileRel() const;
  // Stores UTF-8, cut on a character boundary so that a terminator fits.
  void setBackgroundMapFileAbs(const QString& path);
  void setBackgroundMapFileRel(const QString& path);
};
static_assert(sizeof(TNetworkStaticRecord) == 591);
static_assert(offsetof(TNetworkStaticRecord, NetworkViewBounds) == 8);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapFileAbs) == 24);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapFileRel) == 284);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapXNtwrk) == 544);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapPixPerFt) == 552);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapLatitude) == 556);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapLongitude) == 564);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapLonLatSet) == 572);
static_assert(offsetof(TNetworkStaticRecord, HideBackgroundMap) == 573);
static_assert(offsetof(TNetworkStaticRecord, NetworkViewState) == 575);
static_assert(offsetof(TNetworkStaticRecord, BackgroundMapTransparency) == 577);
static_assert(offsetof(TNetworkStaticRecord, NetworkDisplayOptions) == 578);
static_assert(offsetof(TNetworkStaticRecord, BackgroundColor) == 580);
static_assert(offsetof(TNetworkStaticRecord, ApproachDisplayOption) == 584);
static_assert(offsetof(TNetworkStaticRecord, ExtNetworkDisplayOptions) == 585);
static_assert(offsetof(TNetworkStaticRecord, MinimumIntExtentFt) == 587);

// Cycles counted from the synchronisation time; a stored value outside
// 0..kFirstCycleDisplayedLimit-1 counts as 0.
inline constexpr int32_t kFirstCycleDisplayedLimit = 43200;

struct TNetworkTimingPlanRecord {
  void Clear() { *this = TNetworkTimingPlanRecord{}; }
  NameString TimingPlanName = {};
  NameString Notes = {};
  float CycleLength = 0;  // seconds
  int32_t FirstCycleDisplayed = 0;
  float MinCycleLength = 0;
  float MaxCycleLength = 0;
  uint8_t OptimizeCycleLength = 0;
  uint8_t SyncVScales = 0;
  uint8_t NetworkCycleOptions = 0;  // set of TNetworkCycleOptions
  SaturationFlowBaseIndex SaturationFlowBase = LinkSatFlow;
  TDateTime SynchedDateTime = 0;    // UTC; 0 = not set
  int32_t SynchedDiagram = 0;       // 0-based
  int32_t SynchedIntersection = 0;  // 0-based
  StartPhaseIndex SynchedStartPhase = SPGreen;
  MovementIndex SynchedMovement = Through;
  ArtOrientationIndex SynchedArtOrientation = OrRight;
  PlanTransitionModeIndex PlanTransitionMode = ptDwell;

  // FirstCycleDisplayed with out-of-range values read as 0.
  int32_t firstCycleDisplayed() const;
  bool hasCycleOption(TNetworkCycleOptions option) const { return hasMember(NetworkCycleOptions, option); }
  void setCycleOption(TNetworkCycleOptions option, bool on);
};
static_assert(sizeof(TNetworkTimingPlanRecord) == 168);
static_assert(offsetof(TNetworkTimingPlanRecord, Notes) == 64);
static_assert(offsetof(TNetworkTimingPlanRecord, CycleLength) == 128);
static_assert(offsetof(TNetworkTimingPlanRecord, FirstCycleDisplayed) == 132);
static_assert(offsetof(TNetworkTimingPlanRecord, MinCycleLength) == 136);
static_assert(offsetof(TNetworkTimingPlanRecord, MaxCycleLength) == 140);
static_assert(offsetof(TNetworkTimingPlanRecord, OptimizeCycleLength) == 144);
static_assert(offsetof(TNetworkTimingPlanRecord, SyncVScales) == 145);
static_assert(offsetof(TNetworkTimingPlanRecord, NetworkCycleOptions) == 146);
static_assert(offsetof(TNetworkTimingPlanRecord, SaturationFlowBase) == 147);
static_assert(offsetof(TNetworkTimingPlanRecord, SynchedDateTime) == 148);
static_assert(offsetof(TNetworkTimingPlanRecord, SynchedDiagram) == 156);
static_assert(offsetof(TNetworkTimingPlanRecord, SynchedIntersection) == 160);
static_assert(offsetof(TNetworkTimingPlanRecord, SynchedStartPhase) == 164);
static_assert(offsetof(TNetworkTimingPlanRecord, SynchedMovement) == 165);
static_assert(offsetof(TNetworkTimingPlanRecord, SynchedArtOrientation) == 166);
static_assert(offsetof(TNetworkTimingPlanRecord, PlanTransitionMode) == 167);

struct TDiagramStaticRecord {
  void Clear() { *this = TDiagramStaticRecord{}; }
  DiagramTypeIndex TypeOfDiagram = TimeSpace;
  uint8_t BothRingsAllCycles = 0;
  uint8_t CenterDiagramOnPage = 0;
  uint8_t Reserved = 0;
  float Width = 0;       // inches
  float LeftMargin = 0;  // inches
  float HScale = 0;      // feet per inch
  uint8_t AutoHScale = 0;
  uint8_t ZoomScale = 0;
};
static_assert(sizeof(TDiagramStaticRecord) == 18);
static_assert(offsetof(TDiagramStaticRecord, Width) == 4);
static_assert(offsetof(TDiagramStaticRecord, LeftMargin) == 8);
static_assert(offsetof(TDiagramStaticRecord, HScale) == 12);
static_assert(offsetof(TDiagramStaticRecord, AutoHScale) == 16);
static_assert(offsetof(TDiagramStaticRecord, ZoomScale) == 17);

struct TDiagramTimingPlanRecord {
  void Clear() { *this = TDiagramTimingPlanRecord{}; }
  float Height = 0;     // inches
  float TopMargin = 0;  // inches
  float VScale = 0;     // seconds per inch
  AutoVScaleIndex AutoVScale = AVLocked;
  uint8_t Reserved1 = 0;
  uint8_t Reserved2 = 0;
  uint8_t Reserved3 = 0;
  float _deprecated_ForwardWeight = 0;
  OffsetReferenceIndex OffsetReference = BeginThrough;
  float OptimalCriticalVCRatio = 0;
  // [TSpeedCategoryIndex][DIRight, DILeft], a fraction.
  float ModalDirectionalBandWeight[kSpeedCategoryCount][kArterialDirectionCount] = {};
};
static_assert(sizeof(TDiagramTimingPlanRecord) == 65);
static_assert(offsetof(TDiagramTimingPlanRecord, VScale) == 8);
static_assert(offsetof(TDiagramTimingPlanRecord, AutoVScale) == 12);
static_assert(offsetof(TDiagramTimingPlanRecord, _deprecated_ForwardWeight) == 16);
static_assert(offsetof(TDiagramTimingPlanRecord, OffsetReference) == 20);
static_assert(offsetof(TDiagramTimingPlanRecord, OptimalCriticalVCRatio) == 21);
static_assert(offsetof(TDiagramTimingPlanRecord, ModalDirectionalBandWeight) == 25);

struct TArterialWideRecord {
  void Clear() { *this = TArterialWideRecord{}; }
  NameString ShortNameOfDiagram = {};
  NameString ShortNotes = {};
  ArtOrientationIndex OrientationOfRight = OrRight;  // OrRight = not set
  OffsetReferenceIndex StaticOffsetReference = BeginThrough;
  DirectionIndex OneWayForbiddenDirection = DIInto;  // DIRight or DILeft: one-way
  uint8_t Reserved = 0;
  float FeetPerVehicle = 0;
  float DispersionFactor = 0;
  float DispersionTime = 0;
  uint16_t StableOffsetInt = 0;  // 1-based; 0 = the optimizer chooses
  uint16_t SignalsPerGroup = 0;
  TOptimizationRangeIndex OptimizationRange = OROptimizeEntireArtery;
  uint8_t OptimizationOptions = 0;  // bit 0 phase sequences, bit 1 splits
  uint8_t Reserved1 = 0;
  uint8_t Reserved2 = 0;
  float StartTimeTrimmedScoreFactor = 0;
  float EndTimeTrimmedScoreFactor = 0;
  float PartialBandsScoreFactor = 0;
  float AsymmetryScoreFactor = 0;
  float _deprecated_ModalBandWeight[kSpeedCategoryCount] = {};
  float Reserved3 = 0;
  float Reserved4 = 0;
  float MinimumIntExtentFt = 0;

  // A forbidden DIRight or DILeft makes the artery one-way; DIInto, DIOutof
  // (and any damaged value) mean two-way.
  bool isOneWay() const { return OneWayForbiddenDirection == DIRight || OneWayForbiddenDirection == DILeft; }
};
static_assert(sizeof(TArterialWideRecord) == 200);
static_assert(offsetof(TArterialWideRecord, ShortNotes) == 64);
static_assert(offsetof(TArterialWideRecord, OrientationOfRight) == 128);
static_assert(offsetof(TArterialWideRecord, StaticOffsetReference) == 129);
static_assert(offsetof(TArterialWideRecord, OneWayForbiddenDirection) == 130);
static_assert(offsetof(TArterialWideRecord, FeetPerVehicle) == 132);
static_assert(offsetof(TArterialWideRecord, DispersionFactor) == 136);
static_assert(offsetof(TArterialWideRecord, DispersionTime) == 140);
static_assert(offsetof(TArterialWideRecord, StableOffsetInt) == 144);
static_assert(offsetof(TArterialWideRecord, SignalsPerGroup) == 146);
static_assert(offsetof(TArterialWideRecord, OptimizationRange) == 148);
static_assert(offsetof(TArterialWideRecord, OptimizationOptions) == 149);
static_assert(offsetof(TArterialWideRecord, StartTimeTrimmedScoreFactor) == 152);
static_assert(offsetof(TArterialWideRecord, EndTimeTrimmedScoreFactor) == 156);
static_assert(offsetof(TArterialWideRecord, PartialBandsScoreFactor) == 160);
static_assert(offsetof(TArterialWideRecord, AsymmetryScoreFactor) == 164);
static_assert(offsetof(TArterialWideRecord, _deprecated_ModalBandWeight) == 168);
static_assert(offsetof(TArterialWideRecord, Reserved3) == 188);
static_assert(offsetof(TArterialWideRecord, Reserved4) == 192);
static_assert(offsetof(TArterialWideRecord, MinimumIntExtentFt) == 196);

// Flow display settings of one direction of travel.
struct FlowVisibilityEntry {
  void Clear() { *this = FlowVisibilityEntry{}; }
  ShowFlowIndex ShowFlow = AllCycles;
  uint8_t ShowAllClippedBand = 0;
  uint8_t FlowSpeedCategory = 0;  // 0 design speed, 1 posted speed limit
};
static_assert(sizeof(FlowVisibilityEntry) == 3);

struct ArterialRecord {
  void Clear() { *this = ArterialRecord{}; }
  TArterialWideRecord ArterialWide;
  FlowVisibilityEntry FlowVisibility[kDirectionCount];
};
static_assert(sizeof(ArterialRecord) == 212);
static_assert(offsetof(ArterialRecord, FlowVisibility) == 200);

struct TWindowPosition {
  void Clear() { *this = TWindowPosition{}; }
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  TWindowState InitialWindowState = wsNormal;
  uint8_t DockState = 0;
};
static_assert(sizeof(TWindowPosition) == 18);
static_assert(offsetof(TWindowPosition, InitialWindowState) == 16);
static_assert(offsetof(TWindowPosition, DockState) == 17);

struct FontRecord {
  void Clear() { *this = FontRecord{}; }
  ShortString<31> Name = {};
  int32_t Size = 0;   // points
  uint8_t Style = 0;  // set of TFontStyle
};
static_assert(sizeof(FontRecord) == 37);
static_assert(offsetof(FontRecord, Size) == 32);
static_assert(offsetof(FontRecord, Style) == 36);

// FontRecord's fields followed by a colour (kept flat so offsets stay plain).
struct TColorFontRecord {
  void Clear() { *this = TColorFontRecord{}; }
  ShortString<31> Name = {};
  int32_t Size = 0;
  uint8_t Style = 0;
  TColor Color = 0;

  FontRecord font() const;
  void setFont(const FontRecord& font);
};
static_assert(sizeof(TColorFontRecord) == 41);
static_assert(offsetof(TColorFontRecord, Size) == 32);
static_assert(offsetof(TColorFontRecord, Style) == 36);
static_assert(offsetof(TColorFontRecord, Color) == 37);

struct TTripLogPlotStyle {
  void Clear() { *this = TTripLogPlotStyle{}; }
  uint8_t PlotStyleOptions = 0;  // bits belong to the trip-log plots
};
static_assert(sizeof(TTripLogPlotStyle) == 1);

struct TTripLogPlotPenStyle {
  void Clear() { *this = TTripLogPlotPenStyle{}; }
  TColor Color = 0;
  int32_t Width = 0;
  int32_t Length = 0;
  TPenStyle Style = psSolid;
  uint8_t PenProperty = 0;  // bits belong to the trip-log plots
};
static_assert(sizeof(TTripLogPlotPenStyle) == 14);
static_assert(offsetof(TTripLogPlotPenStyle, Width) == 4);
static_assert(offsetof(TTripLogPlotPenStyle, Length) == 8);
static_assert(offsetof(TTripLogPlotPenStyle, Style) == 12);
static_assert(offsetof(TTripLogPlotPenStyle, PenProperty) == 13);

#pragma pack(pop)

// Defaults a new diagram's records receive from this model; fields that come
// from the preferences are passed in.
void SetDiagramStaticToDefault(TDiagramStaticRecord& rec, DistUnitIndex distanceUnit, uint8_t zoomScale);
void SetDiagramTimingPlanToDefault(TDiagramTimingPlanRecord& rec);
// Flow shown on alternating cycles in every direction, nothing else set.
void SetFlowVisibilityToDefault(FlowVisibilityEntry (&flow)[kDirectionCount]);

// The per-diagram arrays as stored.
static_assert(sizeof(FontRecord[kFontLocationCount]) == 148);
static_assert(sizeof(TColorFontRecord[kTripPlotFontLocationCount]) == 287);
static_assert(sizeof(TTripLogPlotPenStyle[kTripPlotPenLocationCount]) == 140);
