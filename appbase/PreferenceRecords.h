#pragma once
// The program-wide preferences: seven fixed-layout records, each stored byte
// for byte as one binary value of the program key and carried the same way
// inside configuration files. Every subsystem reads them directly; the
// preferences dialog edits them.
//
// Layout rules: packed, little-endian, Booleans one byte (0/1), colours
// 0x00BBGGRR, flag bytes and words hold independent bits (bit 0 lowest).
// Reserved and legacy bytes are stored and read like the others. Records are
// zero-filled when created; SetToDefaults() gives the values new users get.
//
// Some switches are stored inverted (a set bit hides or disables something).
// Readers use the positive accessors (ShowSplitArrows(), FileLocking(), ...)
// so that nobody inverts a stored bit twice.
#include <cstddef>
#include <cstdint>
#include <functional>

#include <QString>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "platform/ShortString.h"

class SettingsStore;
class TRegistry;

static_assert(sizeof(float) == 4, "Single fields are IEEE 754 32-bit floats");

// Registry value names of the seven records.
inline constexpr const char* kUnitsOfMeasureValue = "UnitsOfMeasure";
inline constexpr const char* kDefaultsValue = "Defaults";
inline constexpr const char* kLayoutValue = "Layout";
inline constexpr const char* kColorsValue = "Colors";
inline constexpr const char* kDesktopValue = "Desktop";
inline constexpr const char* kTripLogPlotFontsValue = "TripLogPlotFonts";
inline constexpr const char* kTripLogPlotLineStyleValue = "TripLogPlotLineStyle";
// The diagram timing-plan record new diagrams start from (its band weights
// and target v/c ratio), stored when the optimizer's weights are saved as the
// default.
inline constexpr const char* kDiagramTimingPlanDefaultsValue = "DiagramTimingPlanDefaults";
// The target critical v/c ratio of a new diagram.
inline constexpr float kDefaultOptimalCriticalVCRatio = 0.9f;

// Entries of the diagram colour table, in stored order.
enum DiagramAttrIndex : uint8_t {
  DABackground,
  DAGreenTime,
  DAYellowTime,
  DARedTime,
  DADualLeft,
  DAPedestrian,
  DAGreenBandBegin,
  DAGreenBandEnd,
  DAVehGreenBandForwardFill,
  DAVehGreenBandReverseFill,
  DAVehLeftTurnGreenBandForwardFill,
  DAVehLeftTurnGreenBandReverseFill,
  DAPostSpeedGreenBandForwardFill,
  DAPostSpeedGreenBandReverseFill,
  DAPostSpeedLeftTurnGreenBandForwardFill,
  DAPostSpeedLeftTurnGreenBandReverseFill,
  DABusGreenBandForwardFill,
  DABusGreenBandReverseFill,
  DABusLeftTurnGreenBandForwardFill,
  DABusLeftTurnGreenBandReverseFill,
  DALiteRailGreenBandForwardFill,
  DALiteRailGreenBandReverseFill,
  DALiteRailLeftTurnGreenBandForwardFill,
  DALiteRailLeftTurnGreenBandReverseFill,
  DABikeGreenBandForwardFill,
  DABikeGreenBandReverseFill,
  DABikeLeftTurnGreenBandForwardFill,
  DABikeLeftTurnGreenBandReverseFill,
  DAAllClippedGreenBand,
  DAT0Lines,
  DASatFlow_20,
  DASatFlow_40,
  DASatFlow_60,
  DASatFlow_80,
  DASatFlow_100,
  DAThruQueue,
  DALftTrnQueue,
  DARghtTrnQueue,
  DATitleText,
  DAIntersectNameText,
  DABandSpeedText,
  DASplitText,
  DATripLogNeither,
  DATripLogBefore,
  DATripLogAfter,
  DATripLogAtypical
};
inline constexpr int kDiagramAttrCount = 46;

// Warnings the user can switch off: bit n of DesktopRecord::SuppressedWarnings.
enum SuppressedWarningIndex : uint8_t {
  SWSplitsSumNotCycleLength,
  SWClearanceExceedsSplit,
  SWPedestrianClearanceExceedsSplit,
  SWSplitBelowMinimum,
  SWAllSplitsFixedSeconds,
  SWYellowTrap,
  SWSamePhaseDifferentClearance,
  SWMeasurementsNearerNeighbour,
  SWLargeMeasurementExtent,
  SWWidthEncompassesNeighbour,
  SWStraightLineExceedsDistance,
  SWSameIDFarApart,
  SWUnverifiableTripLogs,
  SWFixedSplitsMixture,
  SWTutorialCaution
};
inline constexpr int kSuppressedWarningCount = 15;

#pragma pack(push, 1)

struct UnitsOfMeasureRecord {
  uint8_t DistanceUnit = 0;         // DistUnitIndex: distances between intersections
  uint8_t VehicleLengthUnit = 0;    // DistUnitIndex: vehicle lengths, intersection extents
  uint8_t DiagramSizeUnit = 0;      // 0 inch, 1 cm
  uint8_t SpeedUnit = 0;            // SpeedUnitIndex
  uint8_t SplitUnit = 0;            // CycFracUnitIndex
  uint8_t OffsetUnit = 0;           // CycFracUnitIndex
  uint8_t SplitDecimalPlaces = 0;   // 0 to 7
  uint8_t OffsetDecimalPlaces = 0;  // 0 to 7

  void SetToDefaults();
};
static_assert(sizeof(UnitsOfMeasureRecord) == 8);
static_assert(offsetof(UnitsOfMeasureRecord, SpeedUnit) == 3);
static_assert(offsetof(UnitsOfMeasureRecord, OffsetDecimalPlaces) == 7);

// Values given to new arteries, intersections and files, and file-handling
// switches. Times in seconds, lengths in feet.
struct DefaultParamRecord {
  enum FileOption : uint8_t {
    UseSpecifiedFolder = 1u << 0,  // start in SpecifiedFolder, else in the last used folder
    NoBackupsOnOverwrite = 1u << 1,
    NoFileLocking = 1u << 2,      // do not lock an open diagram file against other instances
    InterCardinalUTDF = 1u << 3,  // inter-cardinal approach labels in exported UTDF files
    CorvantaInUTDF = 1u << 4      // program-specific parameters in exported UTDF files
  };

  float StartUpLostTime = 0;
  // YellowTime + AllRedTime - GreenExtensionTime; no dialog edits it.
  float ClearanceLostTime = 0;
  float FlashingDontWalkTime = 0;
  float YellowTime = 0;
  float AllRedTime = 0;
  float FeetPerVehicle = 0;
  float DispersionFactor = 0;
  float DispersionTime = 0;
  uint8_t OffsetReference = 0;  // OffsetReferenceIndex of new arteries
  uint8_t BandAction = 0;       // BandActionIndex
  uint8_t LeftPhaseSeq = 0;     // SequenceIndex, None to LeadPlusLag
  uint8_t ZoomScale = 0;        // zoom list index of new diagrams, 0 = "To Fit"
  uint8_t FileOptions = 0;      // FileOption bits
  ShortString<255> SpecifiedFolder = {};
  uint8_t Reserved293[3] = {};
  float AdvanceWarningFlasherLagTime = 0;
  float GreenExtensionTime = 0;
  float StartTimeTrimmedScoreFactor = 0;
  float EndTimeTrimmedScoreFactor = 0;
  float PartialBandsScoreFactor = 0;
  float AsymmetryScoreFactor = 0;
  float ModalBandWeight[kSpeedCategoryCount] = {};  // [TSpeedCategoryIndex]
  uint8_t Reserved340[16] = {};
  int32_t BackupVersionCount = 0;  // 1 to 99
  float MinimumIntExtentFt = 0;

  void SetToDefaults();

  bool flag(FileOption f) const { return (FileOptions & f) != 0; }
  void setFlag(FileOption f, bool on) { FileOptions = on ? (FileOptions | f) : (FileOptions & ~f); }
  // Positive forms of the two inverted switches.
  bool BackupsOnOverwrite() const { return !flag(NoBackupsOnOverwrite); }
  void setBackupsOnOverwrite(bool on) { setFlag(NoBackupsOnOverwrite, !on); }
  bool FileLocking() const { return !flag(NoFileLocking); }
  void setFileLocking(bool on) { setFlag(NoFileLocking, !on); }

  // The enumeration bytes as their types; a stored value outside the type
  // reads as the default.
  OffsetReferenceIndex offsetReference() const;
  BandActionIndex bandAction() const;
  SequenceIndex leftPhaseSeq() const;
};
static_assert(sizeof(DefaultParamRecord) == 364);
static_assert(offsetof(DefaultParamRecord, DispersionTime) == 28);
static_assert(offsetof(DefaultParamRecord, OffsetReference) == 32);
static_assert(offsetof(DefaultParamRecord, BandAction) == 33);
static_assert(offsetof(DefaultParamRecord, LeftPhaseSeq) == 34);
static_assert(offsetof(DefaultParamRecord, ZoomScale) == 35);
static_assert(offsetof(DefaultParamRecord, FileOptions) == 36);
static_assert(offsetof(DefaultParamRecord, SpecifiedFolder) == 37);
static_assert(offsetof(DefaultParamRecord, AdvanceWarningFlasherLagTime) == 296);
static_assert(offsetof(DefaultParamRecord, GreenExtensionTime) == 300);
static_assert(offsetof(DefaultParamRecord, StartTimeTrimmedScoreFactor) == 304);
static_assert(offsetof(DefaultParamRecord, AsymmetryScoreFactor) == 316);
static_assert(offsetof(DefaultParamRecord, ModalBandWeight) == 320);
static_assert(offsetof(DefaultParamRecord, BackupVersionCount) == 356);
static_assert(offsetof(DefaultParamRecord, MinimumIntExtentFt) == 360);

// What the diagrams, printouts and trip-log plots show.
struct LayoutParamRecord {
  enum DiagramFlag : uint8_t {
    ShowDateAndTime = 1u << 0,
    ShowNetworkCycleLengthLock = 1u << 1,
    ShowNetworkCycleLengthUnlock = 1u << 2
  };
  enum BandFlag : uint16_t {
    ShowBandSpeeds = 1u << 0,
    ShowBandWidths = 1u << 1,
    LabelBandWidths = 1u << 2,  // "BW"
    ShowBandWidthUnits = 1u << 3,
    ShowBandWidthArrow = 1u << 4,
    FillGreenBand = 1u << 5,
    ShowSideStreetBandAccelCurve = 1u << 6,
    ShowBandOnSplitCycles = 1u << 7,
    ShowOneBandOnly = 1u << 8,
    ShowBandSpeedCategory = 1u << 9,
    AbbreviateBandSpeedCategory = 1u << 10,
    ShowBandSpeedCategoryOnlyAsNeeded = 1u << 11,
    ShowBandAction = 1u << 12
  };
  enum OffsetFlag : uint8_t { ShowOffsetUnits = 1u << 0, ShowOffsetsLock = 1u << 1, ShowOffsetsUnlock = 1u << 2 };
  enum SplitFlag : uint16_t {
    ShowSplits = 1u << 0,
    ShowCrossStreetSplits = 1u << 1,
    ShowMinimumSplits = 1u << 2,
    ShowSplitUnits = 1u << 3,
    ShowSplitsJustOnce = 1u << 4,
    HideSplitArrows = 1u << 5,  // read through ShowSplitArrows()
    ShowSplitPhaseNumbers = 1u << 6,
    ShowSplitsLock = 1u << 7,
    ShowSplitsUnlock = 1u << 8
  };
  enum TripLogFlag : uint8_t {
    ShowTripLogSpeed = 1u << 0  // speed colour-coded trip-log points on diagrams
  };
  enum IntersectionFlag : uint8_t {
    ShowDistances = 1u << 0,
    ShowTravelTimes = 1u << 1,
    ShowCycleLengths = 1u << 2,
    ShowCycleLengthsLock = 1u << 3,
    ShowCycleLengthsUnlock = 1u << 4,
    HideIntersectName = 1u << 5,  // read through LabelIntersectName()
    HideIntersectID = 1u << 6     // read through LabelIntersectID()
  };
  enum PrintoutFlag : uint8_t { ShowVerticalScale = 1u << 0, ShowHorizontalScale = 1u << 1 };
  enum PlatoonFlowFlag : uint8_t {
    SolidFlowFills = 1u << 0,  // else dot patterns
    TimeSpaceBlocks = 1u << 1  // else smooth contours
  };
  enum TripLogPlotFlag : uint16_t {
    ShowTripLogsInTitle = 1u << 0,
    ShowTripLogDateInTitle = 1u << 1,
    ShowTripLogTimeInTitle = 1u << 2,
    ShowTripLogRunsInLegend = 1u << 3,
    ShowTripLogDateInLegend = 1u << 4,
    ShowTripLogTimeInLegend = 1u << 5,
    ShowTodaysDateInPlot = 1u << 6,
    ShowRunNumbersAlways = 1u << 7,
    NoDistinguishablePenStyle = 1u << 8,
    PlotNotInitiallyDocked = 1u << 9
  };
  enum TimeMarkFlag : uint8_t {
    ShowTimeMarkLabels = 1u << 0,
    HideMinorMarker = 1u << 1,  // read through ShowMinorMarker()
    RestartTimeMarkEachCycle = 1u << 2
  };
  enum VolumeFlag : uint8_t {
    ShowVolumes = 1u << 0,
    ShowCrossStreetVolumes = 1u << 1,
    ShowVolumesUnits = 1u << 2,
    ShowVolumesJustOnce = 1u << 3,
    HideVolumeArrows = 1u << 4  // read through ShowVolumeArrows()
  };

  uint8_t TimeMarkStyle = 0;    // 0 tick marks on both sides, 1 grid lines
  uint8_t OffsetDisplay = 0;    // 0 none, 1 below names, 2 next to the reference points
  uint16_t SecondsPerMark = 0;  // 1 to 999
  uint16_t IntnNamesLines = 0;  // 1 to 9
  uint16_t OffsetLines = 0;
  uint16_t DistanceLines = 0;
  uint16_t TravelTimeLines = 0;
  int32_t SecondsPerMinorMark = 0;  // 1 to 999; the dialog shows the absolute value
  uint8_t DiagramFlags = 0;
  uint16_t BandFlags = 0;
  uint8_t LegacyFillGreenBand = 0;
  uint8_t LabelOffsetWithLetter = 0;  // "OS"
  uint8_t OffsetFlags = 0;
  uint16_t SplitFlags = 0;
  uint8_t TripLogFlags = 0;
  uint8_t LegacySplitUnits = 0;
  uint8_t SplitsLabel = 0;  // 0 no movement text, 1 short (NT), 2 long (NBT)
  uint8_t IntersectionFlags = 0;
  uint8_t LegacyTravelTimes = 0;
  uint8_t ShowFileName = 0;  // file name, date and time on printouts
  uint8_t PrintoutFlags = 0;
  uint8_t StandardVScale = 0;
  uint8_t StandardHScale = 0;
  uint8_t PlatoonFlowFlags = 0;
  uint8_t Orientation = 0;  // printed page: 0 portrait, 1 landscape
  uint8_t DriveRule = 0;    // 0 right-hand, 1 left-hand side of the street
  uint16_t TripLogPlotFlags = 0;
  uint8_t TripLogColorPolicy = 0;  // 0 per run, 1 per run type, 2 the trip log's own
  // Older layouts kept these as one Boolean byte each.
  uint8_t LegacyBandWidths = 0;
  uint8_t LegacyLabelBandWidths = 0;
  uint8_t LegacyBandWidthUnits = 0;
  uint8_t LegacySplitsJustOnce = 0;
  uint8_t LegacyBandWidthArrow = 0;
  uint8_t BandWidthDecimalPlaces = 0;  // 0 to 7
  uint8_t Reserved45 = 0;
  uint8_t TimeMarkFlags = 0;
  uint8_t Reserved47 = 0;
  float T0LineThickness = 0;  // inches, 0 to 1
  float MajorTickMarksThickness = 0;
  float MinorTickMarksThickness = 0;
  float MajorGridLinesThickness = 0;
  float MinorGridLinesThickness = 0;
  int32_t MaxTripLogInPlotTitle = 0;       // 0 to 999
  int32_t MaxTripLogRunsInPlotLegend = 0;  // 0 to 999
  float GreenBandFactorA = 0;              // no dialog edits these two
  float GreenBandFactorB = 0;
  uint8_t VolumeFlags = 0;
  uint8_t VolumesLabel = 0;             // as SplitsLabel
  uint8_t SplitsDisplayValue = 0;       // 0 total split, 1 green + yellow, 2 green only
  uint8_t ContourFillStyle = 0;         // 0 single colours, 1 gradient, 2 gradient to black
  int32_t ContourSubIntervalCount = 0;  // 1 to 255
  uint16_t CycleLengthLines = 0;        // 1 to 9

  void SetToDefaults();

  bool flag(DiagramFlag f) const { return (DiagramFlags & f) != 0; }
  bool flag(BandFlag f) const { return (BandFlags & f) != 0; }
  bool flag(OffsetFlag f) const { return (OffsetFlags & f) != 0; }
  bool flag(SplitFlag f) const { return (SplitFlags & f) != 0; }
  bool flag(TripLogFlag f) const { return (TripLogFlags & f) != 0; }
  bool flag(IntersectionFlag f) const { return (IntersectionFlags & f) != 0; }
  bool flag(PrintoutFlag f) const { return (PrintoutFlags & f) != 0; }
  bool flag(PlatoonFlowFlag f) const { return (PlatoonFlowFlags & f) != 0; }
  bool flag(TripLogPlotFlag f) const { return (TripLogPlotFlags & f) != 0; }
  bool flag(TimeMarkFlag f) const { return (TimeMarkFlags & f) != 0; }
  bool flag(VolumeFlag f) const { return (VolumeFlags & f) != 0; }
  void setFlag(DiagramFlag f, bool on) { DiagramFlags = withBits(DiagramFlags, f, on); }
  void setFlag(BandFlag f, bool on) { BandFlags = withBits(BandFlags, f, on); }
  void setFlag(OffsetFlag f, bool on) { OffsetFlags = withBits(OffsetFlags, f, on); }
  void setFlag(SplitFlag f, bool on) { SplitFlags = withBits(SplitFlags, f, on); }
  void setFlag(TripLogFlag f, bool on) { TripLogFlags = withBits(TripLogFlags, f, on); }
  void setFlag(IntersectionFlag f, bool on) { IntersectionFlags = withBits(IntersectionFlags, f, on); }
  void setFlag(PrintoutFlag f, bool on) { PrintoutFlags = withBits(PrintoutFlags, f, on); }
  void setFlag(PlatoonFlowFlag f, bool on) { PlatoonFlowFlags = withBits(PlatoonFlowFlags, f, on); }
  void setFlag(TripLogPlotFlag f, bool on) { TripLogPlotFlags = withBits(TripLogPlotFlags, f, on); }
  void setFlag(TimeMarkFlag f, bool on) { TimeMarkFlags = withBits(TimeMarkFlags, f, on); }
  void setFlag(VolumeFlag f, bool on) { VolumeFlags = withBits(VolumeFlags, f, on); }

  // Positive forms of the bits stored inverted.
  bool LabelIntersectName() const { return !flag(HideIntersectName); }
  void setLabelIntersectName(bool on) { setFlag(HideIntersectName, !on); }
  bool LabelIntersectID() const { return !flag(HideIntersectID); }
  void setLabelIntersectID(bool on) { setFlag(HideIntersectID, !on); }
  bool ShowSplitArrows() const { return !flag(HideSplitArrows); }
  void setShowSplitArrows(bool on) { setFlag(HideSplitArrows, !on); }
  bool ShowMinorMarker() const { return !flag(HideMinorMarker); }
  void setShowMinorMarker(bool on) { setFlag(HideMinorMarker, !on); }
  bool ShowVolumeArrows() const { return !flag(HideVolumeArrows); }
  void setShowVolumeArrows(bool on) { setFlag(HideVolumeArrows, !on); }

  bool LeftHandDrive() const { return DriveRule == 1; }

 private:
  template <typename Field>
  static Field withBits(Field field, unsigned bits, bool on) {  // by value: the fields are not aligned
    return static_cast<Field>(on ? (field | bits) : (field & ~bits));
  }
};
static_assert(sizeof(LayoutParamRecord) == 94);
static_assert(offsetof(LayoutParamRecord, SecondsPerMark) == 2);
static_assert(offsetof(LayoutParamRecord, SecondsPerMinorMark) == 12);
static_assert(offsetof(LayoutParamRecord, DiagramFlags) == 16);
static_assert(offsetof(LayoutParamRecord, BandFlags) == 17);
static_assert(offsetof(LayoutParamRecord, LegacyFillGreenBand) == 19);
static_assert(offsetof(LayoutParamRecord, OffsetFlags) == 21);
static_assert(offsetof(LayoutParamRecord, SplitFlags) == 22);
static_assert(offsetof(LayoutParamRecord, LegacySplitUnits) == 25);
static_assert(offsetof(LayoutParamRecord, IntersectionFlags) == 27);
static_assert(offsetof(LayoutParamRecord, LegacyTravelTimes) == 28);
static_assert(offsetof(LayoutParamRecord, ShowFileName) == 29);
static_assert(offsetof(LayoutParamRecord, DriveRule) == 35);
static_assert(offsetof(LayoutParamRecord, TripLogPlotFlags) == 36);
static_assert(offsetof(LayoutParamRecord, LegacyBandWidths) == 39);
static_assert(offsetof(LayoutParamRecord, LegacySplitsJustOnce) == 42);
static_assert(offsetof(LayoutParamRecord, LegacyBandWidthArrow) == 43);
static_assert(offsetof(LayoutParamRecord, BandWidthDecimalPlaces) == 44);
static_assert(offsetof(LayoutParamRecord, TimeMarkFlags) == 46);
static_assert(offsetof(LayoutParamRecord, T0LineThickness) == 48);
static_assert(offsetof(LayoutParamRecord, MinorGridLinesThickness) == 64);
static_assert(offsetof(LayoutParamRecord, MaxTripLogInPlotTitle) == 68);
static_assert(offsetof(LayoutParamRecord, GreenBandFactorA) == 76);
static_assert(offsetof(LayoutParamRecord, VolumeFlags) == 84);
static_assert(offsetof(LayoutParamRecord, ContourFillStyle) == 87);
static_assert(offsetof(LayoutParamRecord, ContourSubIntervalCount) == 88);
static_assert(offsetof(LayoutParamRecord, CycleLengthLines) == 92);

struct DiagramColorArray {
  TColor Colors[kDiagramAttrCount] = {};

  void SetToDefaults();
  TColor& operator[](int index) { return Colors[index]; }
  const TColor& operator[](int index) const { return Colors[index]; }
};
static_assert(sizeof(DiagramColorArray) == 184);

// Start-up appearance and behaviour of the windows.
struct DesktopRecord {
  enum EditingFlag : uint8_t {
    AutoCalcArterialThruSplit = 1u << 0,  // leftover cycle time goes to the arterial through splits
    AutoScrollOnMousePause = 1u << 1      // the network view scrolls when the mouse rests near its edge
  };

  uint8_t ShowToolbar = 0;
  uint8_t ShowStatusBar = 0;
  uint8_t ShowHints = 0;
  uint8_t ShowSatFlow = 0;  // 0 ideal per-lane, 1 actual total
  uint8_t FlatMovementButtons = 0;
  uint8_t EnableVoiceRecognition = 0;
  uint8_t AcknowledgeVoiceCommands = 0;   // 0 silently, 1 tone, 2 repeat the command
  uint8_t BothRingsSumToCycleLength = 0;  // 0 the splits of one ring, 1 of both rings
  uint8_t HideTripLogBalloons = 0;        // read through ShowTripLogBalloons()
  uint16_t TripLogBalloonPause = 0;       // milliseconds, 20 to 60000
  uint8_t EditingFlags = 0;
  uint16_t SuppressedWarnings = 0;  // bit n set: warning n (SuppressedWarningIndex) is off
  uint8_t Reserved14[2] = {};
  int32_t TripLogToolbarIcon = 0;  // icon set of the trip-logging command: 59 default, 37 older
  uint8_t Reserved20[4] = {};
  uint8_t LegacyWarnings[11] = {};  // older layouts: one Boolean per warning, set = off
  uint8_t ShowCycleTimer = 0;

  void SetToDefaults();

  bool flag(EditingFlag f) const { return (EditingFlags & f) != 0; }
  void setFlag(EditingFlag f, bool on) { EditingFlags = on ? (EditingFlags | f) : (EditingFlags & ~f); }
  bool ShowTripLogBalloons() const { return HideTripLogBalloons == 0; }
  void setShowTripLogBalloons(bool on) { HideTripLogBalloons = on ? 0 : 1; }
  // Positive form of the suppressed-warning set.
  bool ShowWarning(SuppressedWarningIndex w) const { return (SuppressedWarnings & (1u << w)) == 0; }
  void setShowWarning(SuppressedWarningIndex w, bool on) {
    SuppressedWarnings = on ? (SuppressedWarnings & ~(1u << w)) : (SuppressedWarnings | (1u << w));
  }
};
static_assert(sizeof(DesktopRecord) == 36);
static_assert(offsetof(DesktopRecord, HideTripLogBalloons) == 8);
static_assert(offsetof(DesktopRecord, TripLogBalloonPause) == 9);
static_assert(offsetof(DesktopRecord, EditingFlags) == 11);
static_assert(offsetof(DesktopRecord, SuppressedWarnings) == 12);
static_assert(offsetof(DesktopRecord, TripLogToolbarIcon) == 16);
static_assert(offsetof(DesktopRecord, LegacyWarnings) == 24);
static_assert(offsetof(DesktopRecord, ShowCycleTimer) == 35);

// Default fonts of trip-log plots, by TripPlotFontLocationIndex.
struct TripPlotFontRecordArray {
  TColorFontRecord Fonts[kTripPlotFontLocationCount];

  void SetToDefaults();
  TColorFontRecord& operator[](int index) { return Fonts[index]; }
  const TColorFontRecord& operator[](int index) const { return Fonts[index]; }
};
static_assert(sizeof(TripPlotFontRecordArray) == 287);

// Default axis, grid and tick pens of trip-log plots, by TripPlotPenLocationIndex.
struct TTripLogPlotPenStyleArray {
  TTripLogPlotPenStyle Pens[kTripPlotPenLocationCount];

  void SetToDefaults();
  TTripLogPlotPenStyle& operator[](int index) { return Pens[index]; }
  const TTripLogPlotPenStyle& operator[](int index) const { return Pens[index]; }
};
static_assert(sizeof(TTripLogPlotPenStyleArray) == 140);

#pragma pack(pop)

// PenProperty bits of a trip-log plot pen.
inline constexpr uint8_t kPenPropertyApplied = 1u << 0;  // the record's pen is applied to the plot element
inline constexpr uint8_t kPenPropertyShown = 1u << 1;    // the element is shown

// The seven records together, as the program holds them.
struct PreferenceRecords {
  UnitsOfMeasureRecord UnitsOfMeasure;
  DefaultParamRecord DefaultParams;
  LayoutParamRecord LayoutParams;
  alignas(TColor) DiagramColorArray DiagramColors;  // its colours are handed out by reference
  DesktopRecord DesktopParams;
  TripPlotFontRecordArray TripPlotFonts;
  TTripLogPlotPenStyleArray TripPlotPenStyles;
  // What a new diagram's timing-plan records start with; its band weights
  // split each category's default total evenly until saved otherwise.
  TDiagramTimingPlanRecord DefaultDiagramTimingPlan;

  // Every record at the defaults new users get.
  void SetToDefaults();
  // The default diagram timing-plan record from the category totals of
  // DefaultParams, half to each direction.
  void SetDiagramTimingPlanDefaultsFromTotals();
  // The directional band weights new diagrams start with: the saved ones of
  // each category whose two add up to its total in DefaultParams, else that
  // total split evenly (a total changed since is what counts).
  void DirectionalBandWeightDefaults(float (&weights)[kSpeedCategoryCount][kArterialDirectionCount]) const;
};

// A stored default diagram timing-plan record is taken only when its weights
// are fractions and its target v/c ratio is one the optimizer accepts.
bool IsValidDiagramTimingPlanDefaults(const TDiagramTimingPlanRecord& rec);

// The program-wide preferences, at their defaults until loaded.
PreferenceRecords& Preferences();
// Puts the program-wide preferences back to their defaults (tests).
void ResetPreferences();

// When the value `name` of the open key is binary, copies its first
// min(stored size, bufSize) bytes into buffer and returns the stored size;
// a missing value (or one of another type) returns 0 and leaves buffer alone.
int SafeReadBinaryData(const TRegistry& reg, const QString& name, int bufSize, void* buffer);

// A unit byte outside its range (a damaged or foreign value) falls back to
// the default unit.
void ValidateUnitsOfMeasure(UnitsOfMeasureRecord& units);
// Older desktop records kept one Boolean byte per warning; they become bits
// of SuppressedWarnings. A record with any such byte above 1, or with a
// warning already suppressed, is not such a record and stays as it is.
void ConvertLegacyWarnings(DesktopRecord& desktop);

// The parts of loading that belong to other subsystems.
class IPreferenceLoadHost {
 public:
  virtual ~IPreferenceLoadHost() = default;
  // Turns a colour table of an older layout into the 46-entry one, given the
  // stored size of "Colors" (112 or 120 bytes; other sizes change nothing).
  // Null: no conversion.
  virtual void MapDiagramColors(DiagramColorArray& colors, int bytesRead);
  // Passes the main window's diagram pop-up menu through the left/right swap
  // for left-hand drive; called after every load. Null: no main window yet.
  virtual void ReverseDiagramMenuForDriveRule(const LayoutParamRecord& layout);
};
IPreferenceLoadHost& PreferenceLoadHost();
// nullptr puts the null object back.
void SetPreferenceLoadHost(IPreferenceLoadHost* host);
bool PreferenceLoadHostInstalled();

// Loads the seven values from the program key (or the older key that holds
// "UnitsOfMeasure") into `prefs`, over whatever it holds, then applies the
// conversions of older layouts. A missing key or value keeps what is there.
void LoadConfiguration(PreferenceRecords& prefs, SettingsStore* store = nullptr);
inline void LoadConfiguration() { LoadConfiguration(Preferences()); }

// Writes the seven values, each at exactly its record size, to the program
// key. Returns false (and writes a warning to the log) when the key cannot
// be opened or a value cannot be written.
bool SaveConfiguration(const PreferenceRecords& prefs, SettingsStore* store = nullptr);
inline bool SaveConfiguration() { return SaveConfiguration(Preferences()); }
