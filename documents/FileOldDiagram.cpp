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

// A record of fixed layout, read and written at byte offsets.
struct Rec {
  uint8_t* p;
  template <class T>
  T get(int off) const {
    T v;
    std::memcpy(&v, p + off, sizeof v);
    return v;
  }
  template <class T>
  void put(int off, T v) {
    std::memcpy(p + off, &v, sizeof v);
  }
  uint8_t& operator[](int off) { return p[off]; }
  float f(int off) const { return get<float>(off); }
  void f(int off, double v) { put<float>(off, float(v)); }
  uint16_t u16(int off) const { return get<uint16_t>(off); }
  void u16(int off, uint16_t v) { put<uint16_t>(off, v); }
  int32_t i32(int off) const { return get<int32_t>(off); }
  void i32(int off, int32_t v) { put<int32_t>(off, v); }
  QString str(int off, int n) const { return shortstring::read(p + off, n); }
  void str(int off, int n, const QString& s) { shortstring::write(p + off, n, s); }
};

// Packed records of the version-11 to 13 layouts, copied from and into the
// file's bytes whole.
template <class R>
R recordAt(const uint8_t* p) {
  R r{};
  std::memcpy(&r, p, sizeof r);
  return r;
}
template <class R>
void putRecord(uint8_t* p, const R& r) {
  std::memcpy(p, &r, sizeof r);
}

#pragma pack(push, 1)
// The network record; version 11 stores its first 12 bytes.
struct TOldNetworkRecord {
  int32_t ActiveArtFrameNumber;
  float CycleLength;
  uint8_t SyncVScales;
  uint8_t SyncHScales;
  uint8_t ZoomScale;         // version 13
  uint8_t NetworkViewState;  // version 13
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
  float MinCycleLength;
  float MaxCycleLength;
  uint8_t OptimizeCycleLength;
  uint8_t Unused[7];
};
// A diagram window's place before its diagram record.
struct TOldWindowRecord {
  int32_t Left;
  int32_t Top;
  int32_t Width;
  int32_t Height;
  uint8_t InitialWindowState;
  uint8_t Unused[3];
};
// A font of the diagram record.
struct TOldFontRecord {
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
  uint8_t Unused3[17];
};
// The arterial record; version 11 stores its first 144 bytes.
struct TOldArterialRecord {
  uint8_t Name[61];   // short string of at most 60 characters
  uint8_t Notes[61];  // the same
  uint8_t OrientationOfRight;
  uint8_t OffsetReference;
  uint8_t OneWayForbiddenDirection;
  uint16_t StableOffsetInt;   // version 13
  uint8_t OptimizationRange;  // version 13
  float FeetPerVehicle;
  float DispersionFactor;
  float DispersionTime;
  uint8_t ShowFlow[4];
  uint8_t ShowAllClippedBand[4];  // version 13
  uint8_t OptimizeOffsetsOnly;    // version 13: bit 0 of the optimization options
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
  float ClearanceLostTime;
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
  float DesignSpeed;
  TOldLaneGroupRecord LaneGroups[kLaneGroupCount];
  uint16_t DownStreamCapacity;
  uint8_t QueueLaneGroup;
  uint8_t PhaseSequenceLocked;  // version 13
};
// A band source of an arterial direction in the intersection record.
struct TOldBandSourceRecord {
  float BandOffset;
  float BandWidth;
  uint8_t Action;
  uint8_t Unused[3];
};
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
  float Distance;
  float XNtwrk;
  float YNtwrk;
  float Offset;
  int32_t IDNumber;
  TOldLinkRecord Links[3];  // everything, timings, offset only
  TOldApproachRecord Approaches[kDirectionCount];
  TOldBandSourceRecord Bands[kArterialDirectionCount][kBandSourceCount];
  uint8_t OffsetForSideStreet;      // version 12 and 13
  uint8_t LocalOrientationOfRight;  // version 13
  uint8_t EndOfOptimizeSection;     // version 13
  uint8_t Unused[17];
};
#pragma pack(pop)

static_assert(sizeof(TOldNetworkRecord) == kOldNetworkRecordSize);
static_assert(offsetof(TOldNetworkRecord, CycleLength) == 4);
static_assert(offsetof(TOldNetworkRecord, SyncVScales) == 8);
static_assert(offsetof(TOldNetworkRecord, SyncHScales) == 9);
static_assert(offsetof(TOldNetworkRecord, ZoomScale) == 10);
static_assert(offsetof(TOldNetworkRecord, NetworkViewState) == 11);
static_assert(offsetof(TOldNetworkRecord, NetworkViewBounds) == 12);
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
static_assert(offsetof(TOldArterialRecord, ShowAllClippedBand) == kOldArterialRecordSize11);
static_assert(offsetof(TOldArterialRecord, OptimizeOffsetsOnly) == 148);
static_assert(offsetof(TOldArterialRecord, SignalsPerGroup) == 149);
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
static_assert(offsetof(TOldIntersectionRecord, OffsetForSideStreet) == kOldIntersectionRecordSize11);
static_assert(offsetof(TOldIntersectionRecord, LocalOrientationOfRight) == 1389);
static_assert(offsetof(TOldIntersectionRecord, EndOfOptimizeSection) == 1390);

// The fields of the arterial record that version 13 added, as older versions read.
void clearNewestArterialFields(TOldArterialRecord& art) {
  art.StableOffsetInt = 0;
  art.OptimizationRange = 0;
  std::fill(std::begin(art.ShowAllClippedBand), std::end(art.ShowAllClippedBand), 0);
  art.OptimizeOffsetsOnly = 0;
  art.SignalsPerGroup = 10;
}

constexpr int kAnnotationCountLimitBytes = kOldAnnotationBlockSize + 4;

// Posted speed limit derived from the design speed: design + 1.5 rounded to
// a multiple of 5 in the user's speed unit (ties to even).
float postedSpeedFromDesign(float design) {
  const double f = SpeedFactorOf(ModelPreferences().Values().SpeedUnit);
  const double x = (double(design) + 1.5) * f / 5.0;
  if (!std::isfinite(x) || std::fabs(x) > 1e15 || f == 0) return 0.0f;
  return float(std::nearbyint(x) * 5.0 / f);
}

int currentPlanOf(TFileLoadingParser& parser) {
  const int n = int(parser.GetNetworkTimingPlan().size());
  const int p = parser.GetNetworkStaticPtr()->CurrentTimingPlan;
  return p >= 0 && p < n ? p : 0;
}

// Reads exactly n bytes into a zero-filled record; false at a short read
// (the stream is left at its end).
bool readRecord(TStream& s, std::vector<uint8_t>& buf, int n) {
  buf.assign(size_t(std::max(n, kXferBufferSize)), 0);
  if (s.Remaining() < n) {
    s.SetPosition(s.Size());
    return false;
  }
  s.ReadBuffer(buf.data(), n);
  return true;
}

// A file cut short: what was read stays, the read is refused.
struct ETruncated {};

void readOrTruncated(TStream& s, std::vector<uint8_t>& buf, int n) {
  if (!readRecord(s, buf, n)) throw ETruncated{};
}

// ---------------------------------------------------------------------------
// Stores of the version-13 layouts into the parser's target

struct TReadState {
  TFileLoadingParser& Parser;
  int Version = 13;
  int Plan = 0;
  bool ReplaceNetwork = true;
  float FileCycle = 0;
  double K = 1;  // file cycle / current cycle
  bool UseOldCycle = false;
  int32_t ActiveArtFrameNumber = 0;
  explicit TReadState(TFileLoadingParser& p) : Parser(p) {}
};

// The network record and the network timing-plan record.
void storeNetwork(TReadState& st, const TOldNetworkRecord& net, const TOldNetworkPlanRecord& plan) {
  TFileLoadingParser& parser = st.Parser;
  st.ActiveArtFrameNumber = net.ActiveArtFrameNumber;
  st.FileCycle = net.CycleLength;
  {
    // Checked before anything of the file is taken.
    TNetworkTimingPlanRecord read;
    SetNetworkTimingPlanToDefault(read);
    read.CycleLength = st.FileCycle;
    read.MinCycleLength = plan.MinCycleLength;
    read.MaxCycleLength = plan.MaxCycleLength;
    CheckNetworkCycleValuesRead(read);
  }
  auto& plans = parser.GetNetworkTimingPlan();
  st.ReplaceNetwork = parser.GetFileLoadingType() != FL_MergingDiagrams || InSubstantialDiagram() || plans.empty();
  parser.TimingPlanCount = 1;
  if (st.ReplaceNetwork) {
    if (plans.empty() || parser.GetFileLoadingType() != FL_MergingDiagrams) parser.SetLengthNetworkTimingPlan(1);
    auto& ps = parser.GetNetworkTimingPlan();
    TNetworkTimingPlanRecord& p = ps[0];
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
    parser.AfterReadNetworkStatic();
    st.Plan = 0;
    return;
  }
  st.Plan = currentPlanOf(parser);
  TNetworkTimingPlanRecord& current = parser.GetNetworkTimingPlan()[size_t(st.Plan)];
  if (current.CycleLength != st.FileCycle) {
    st.UseOldCycle =
        SelectCycleChooser().UseOldCycleLength(current.TimingPlanName.get(), st.FileCycle, current.CycleLength);
    st.K = current.CycleLength != 0 ? double(st.FileCycle) / double(current.CycleLength) : 1.0;
    if (!st.UseOldCycle) current.CycleLength = st.FileCycle;
  }
}

void storeFont(FontRecord& font, const TOldFontRecord& r) {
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
  if (!ds || !ar || plans.empty()) return;
  const size_t plan = std::min(size_t(st.Plan), plans.size() - 1);
  TDiagramTimingPlanRecord& dp = plans[plan];
  ds->TypeOfDiagram = DiagramTypeIndex(dgm.TypeOfDiagram < kDiagramTypeCount ? dgm.TypeOfDiagram : 0);
  ds->BothRingsAllCycles = dgm.BothRingsAllCycles;
  FontRecord* fonts = parser.GetCharacterFontPtr();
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
  dp.AutoVScale = AutoVScaleIndex(dgm.AutoVScale < kAutoVScaleCount ? dgm.AutoVScale : 0);
  ds->AutoHScale = dgm.AutoHScale;
  ds->ZoomScale = dgm.ZoomScale;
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
  w.OptimizationOptions = uint8_t((w.OptimizationOptions & ~1u) | (art.OptimizeOffsetsOnly ? 1u : 0u));
  const uint16_t spg = art.SignalsPerGroup;
  w.SignalsPerGroup = spg < 2 ? 10 : spg;

  if (window) {
    TWindowPosition* pos = parser.GetWindowPositionPtr();
    if (pos) {
      const TWindowPosition keep = *pos;
      *pos = *window;
      pos->DockState = keep.DockState;
      parser.AfterReadWindowPosition();
    }
  } else if (TWindowPosition* pos = parser.GetWindowPositionPtr()) {
    pos->InitialWindowState = state;
    parser.AfterReadWindowPosition();
  }
  parser.SetDiagramTitle(name);
  parser.SetDiagramNotes(notes);
}

// The intersection record (1408) into the parser's current intersection.
void storeIntersection(TReadState& st, const TOldIntersectionRecord& r) {
  TIntersectionParameters* ip = st.Parser.GetIntersectionParameters();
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
  const int rings[3] = {LTEverything, LTTimings, LTOffsetOnly};
  for (int k = 0; k < 3; ++k) {
    s.NextLinkedInt[rings[k]].NArtery = r.Links[k].NArtery;
    s.NextLinkedInt[rings[k]].NIntersect = r.Links[k].NIntersect;
  }
  for (int a = 0; a < kDirectionCount; ++a) {
    const TOldApproachRecord& ra = r.Approaches[a];
    TApproachStaticRecord& as = s.ApproachData[a];
    TApproachTimingPlanRecord& ap = p.ApproachData[a];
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
      ms.GreenExtensionTime = float(double(ms.YellowTime) + double(ms.AllRedTime) - double(rm.ClearanceLostTime));
      mp.SplitFlexibility = rm.SplitFixed == 1 ? SFFixedSeconds : SFScaledWithExcess;
      ms.PhaseNumber = rm.PhaseNumber;
    }
    const float design = ra.DesignSpeed;
    ap.ApproachWide.BandSpeed[scDesignSpeed] = design;
    ap.ApproachWide.BandSpeed[scPostedSpeedLimit] = postedSpeedFromDesign(design);
    for (int g = 0; g < kLaneGroupCount; ++g) {
      const TOldLaneGroupRecord& rg = ra.LaneGroups[g];
      TLaneGroupStaticRecord& gs = as.LaneGroupData[g];
      TLaneGroupTimingPlanRecord& gp = ap.LaneGroupData[g];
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
    ap.ApproachWide.PhaseSequenceLock = ra.PhaseSequenceLocked == 1 ? PL_AllCombosLocked : PL_AllCombosUnlocked;
  }
  for (int d = 0; d < kArterialDirectionCount; ++d)
    for (int src = 0; src < kBandSourceCount; ++src) {
      const TOldBandSourceRecord& rb = r.Bands[d][src];
      BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][src];
      b.BandOffset = rb.BandOffset;
      b.BandWidth = rb.BandWidth;
      b.Action = BandActionIndex(rb.Action < kBandActionCount ? rb.Action : 0);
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
  shortstring::write(r.Name, 31, font.Name.get());
  r.Size = font.Size;
  r.Style = font.Style;
}

void buildNetwork(TOldNetworkRecord& net, TOldNetworkPlanRecord& plan, int version) {
  const DocumentContext& doc = Doc();
  const TNetworkStaticRecord& ns = doc.NetworkStatic;
  const TNetworkTimingPlanRecord& p = doc.currentTimingPlan();
  net.ActiveArtFrameNumber = ns.ActiveArtFrameNumber;
  net.CycleLength = float(p.CycleLength);
  net.SyncVScales = p.SyncVScales;
  net.SyncHScales = ns.SyncHScales;
  net.ZoomScale = version >= 13 ? ns.ZoomScale : 0;
  net.NetworkViewState = version >= 13 ? uint8_t(ns.NetworkViewState) : 0;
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
  const TDiagramTimingPlanRecord& dp =
      size_t(plan) < r.DiagramTimingPlan.size() ? r.DiagramTimingPlan[size_t(plan)] : r.CurrentPlanRecord();
  const TDiagramStaticRecord& ds = r.DiagramStatic;
  const bool newest = version >= 13;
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
  dgm.AutoVScale = newest ? dp.AutoVScale : std::min<uint8_t>(dp.AutoVScale, AV4Cycles);
  dgm.AutoHScale = ds.AutoHScale;
  dgm.ZoomScale = ds.ZoomScale;

  const ArterialRecord& ar = r.ArterialParameters;
  const TArterialWideRecord& w = ar.ArterialWide;
  shortstring::write(art.Name, 60, r.GetCaption());
  shortstring::write(art.Notes, 60, r.DiagramNotes);
  art.OrientationOfRight = w.OrientationOfRight;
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
  art.OptimizeOffsetsOnly = newest ? (w.OptimizationOptions & 1u) : 0;
  art.SignalsPerGroup = newest && w.SignalsPerGroup >= 2 ? w.SignalsPerGroup : 10;
}

float clearanceLostTime(const TMovementStaticRecord& m) {
  return float(double(m.YellowTime) + double(m.AllRedTime) - double(m.GreenExtensionTime));
}

void buildIntersection(const TDiagramRoute& route, const TIntersectionParameters& ip, TOldIntersectionRecord& r,
                       int version) {
  const int planIndex = Doc().currentTimingPlanIndex();
  const TIntersectStaticRecord& s = ip.Static;
  const TIntersectTimingPlanRecord& p = ip.TimingPlan[std::min(size_t(planIndex), ip.TimingPlan.size() - 1)];
  const TIntersectionWideStaticRecord& w = s.IntersectionWide;
  const bool newest = version >= 13;
  shortstring::write(r.Name, 60, w.NameOfInt.get());
  shortstring::write(r.Notes, 60, w.Notes.get());
  uint8_t reference = p.IntersectionWide.OffsetReference;
  float offset = p.IntersectionWide.Offset;
  if (version == 11 && p.IntersectionWide.OffsetForSideStreet) {
    offset =
        float(BeginGreenOffset(route.ArterialParameters, s, p, Doc().currentTimingPlan().CycleLength, DIRight, false));
    reference = BeginGreen;
  }
  r.OffsetReference = reference;
  const uint8_t adjusted = p.IntersectionWide.AdjustedCycle;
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
      rm.SplitFixed = mp.SplitFlexibility != SFScaledWithExcess ? 1 : 0;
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
      const BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][src];
      rb.BandOffset = float(b.BandOffset);
      rb.BandWidth = float(b.BandWidth);
      rb.Action = b.Action;
    }
  r.OffsetForSideStreet = p.IntersectionWide.OffsetForSideStreet;
  r.LocalOrientationOfRight = newest ? w.LocalOrientationOfRight : 0;
  r.EndOfOptimizeSection = newest ? w.EndOfOptimizeSection : 0;
}

// Focus diagram of the main window (1-based), as every diagram writer names it.
void storeActiveDiagram() {
  const int focus = MainFormServices().GetFocusDiagram(true);
  Doc().NetworkStatic.ActiveArtFrameNumber = focus >= 0 ? focus + 1 : 1;
}

// The diagram's window position as the document's writers take it.
TWindowPosition windowOf(TDiagramRoute& route) {
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(&route);
  parser.BeforeSaveWindowPosition();
  return *parser.GetWindowPositionPtr();
}

void refreshZoom(TDiagramRoute& route) {
  const int zoom = LoadingParserShell().ZoomIndexOf(route);
  if (zoom >= 0) route.DiagramStatic.ZoomScale = uint8_t(zoom);
}

// ---------------------------------------------------------------------------
// Finishing a read

class BusyScope {
 public:
  BusyScope() { FileDispatchShell().SetBusy(true); }
  ~BusyScope() { FileDispatchShell().SetBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;
};

// Diagrams first..last of the document as read from a file whose diagram
// numbers start at 1: the rings the file holds are renumbered by the
// diagrams before them. The band-primary links were made by the document
// when the intersection was added and already name their diagram.
void renumberFileLinks(int first, int last, bool timingsToo) {
  if (first <= 0) return;
  for (int k = first; k <= last; ++k)
    for (IntersectionLink* n = Diagrams().At(k)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      if (!n->IntersectionParameters) continue;
      for (int kind : {int(LTEverything), int(LTTimings), int(LTOffsetOnly)}) {
        if (kind == LTTimings && !timingsToo) continue;
        n->Link(kind).NArtery = uint16_t(n->Link(kind).NArtery + first);
      }
    }
  Doc().IntersectionLinksChanged = true;
}

void startEndBands(TDiagramRoute& r) {
  auto start = [](IntersectionLink* n, int direction) {
    if (!n || !n->IntersectionParameters) return;
    for (TIntersectTimingPlanRecord& plan : n->IntersectionParameters->TimingPlan) {
      BandSourceRecord& band = plan.BandParameter[scDesignSpeed][direction][BSThrough];
      if (band.Action != BAStop) band.Action = BAStart;
    }
  };
  start(r.FirstIntersect[0], DIRight);
  start(r.FirstIntersect[1], DILeft);
}

void resetVScales(TDiagramRoute& r) {
  const auto& network = Doc().NetworkTimingPlan;
  const size_t plans = std::min(r.DiagramTimingPlan.size(), network.size());
  for (size_t p = 0; p < plans; ++p) {
    TDiagramTimingPlanRecord& rec = r.DiagramTimingPlan[p];
    if (rec.AutoVScale != AVLocked)
      if (const std::optional<float> v = DiagramScales().ResetVScale(r, int(p), network[p].CycleLength)) rec.VScale = *v;
  }
}

void resetScaleFactor(TDiagramRoute* r) {
  if (r && r->DiagramForm()) FileDispatchShell().ResetWindowScaleFactor(*r);
}

void synchronizeScales() {
  DiagramScales().SynchronizeTheScales();
}

// The cycle-ratio rescaling after a complete read that inserted diagrams
// from index first on into a document of another cycle length.
void applyCycleRatio(const TReadState& st, int first) {
  if (first < 0 || st.K == 1.0 || !std::isfinite(st.K) || st.K <= 0) return;
  const int last = Diagrams().Count() - 1;
  int from = 0, upto = first - 1;
  double ratio = 1.0 / st.K;
  if (st.UseOldCycle) from = first, upto = last, ratio = st.K;
  if (from > upto) return;
  ScaleAdjustedCycles(from, upto, st.Plan, ratio, false);
  ScaleNonFixedSplits(from, upto, st.Plan, ratio);
  OfferToScaleSpeeds(from, upto, st.Plan, ratio);
}

bool anyGeographicPosition() {
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      if (n->IntersectionParameters && !n->IntersectionParameters->GPSPosition.empty()) return true;
  return false;
}

[[noreturn]] void refuseTruncated() { throw EReadError("Damaged file: it ends inside a record"); }

// Reads over an old-layout annotation nobody keeps.
void skipOldAnnotation(TStream& s) {
  s.Skip(kOldAnnotationBlockSize);
  int32_t length = 0;
  s.ReadBuffer(&length, sizeof length);
  if (length < 0) throw EReadError("Damaged file: an annotation's text runs past its end");
  s.Skip(length);
}

}  // namespace

// ---------------------------------------------------------------------------
// Versions and sizes

QByteArray OldDiagramMagic(int version) {
  QByteArray m(kOldMagicSize, '\0');
  m[0] = 1;
  m[1] = 10;
  std::memcpy(m.data() + 2, "VORNAgm014", 10);
  m[11] = char('4' - (14 - version));
  if (version < 10) {
    m[10] = '0';
    m[11] = char('0' + version);
  }
  return m;
}

int64_t GetMinimumOldFileLength(int version) {
  switch (version) {
    case 10:
      return 864;
    case 11:
      return 3160;
    case 12:
    case 13:
      return 3284;
    default:
      return 0;
  }
}

int DiagramFileRecSize(int version) {
  if (version < 5) return 236;
  if (version <= 7) return 257;
  if (version <= 9) return 260;
  if (version == 10) return 288;
  return kXferBufferSize;
}

// ---------------------------------------------------------------------------
// Versions 11 to 13: writing

uint16_t SaveDiagramIn11Stream(TDiagramRoute* route, TStream& s, int version) {
  if (version < 11 || version > 13) throw EWriteError("Unknown diagram file version");
  DiagramList& list = Diagrams();
  int d = 0;
  if (route) {
    d = list.IndexOf(route);
    if (d < 0) throw EWriteError("The diagram to save is not in the document");
  }
  const QByteArray magic = OldDiagramMagic(version);
  s.WriteBuffer(magic.constData(), magic.size());
  storeActiveDiagram();
  if (version == 13) FileDispatchShell().StoreNetworkViewState(Doc().NetworkStatic);
  std::vector<uint8_t> net(kOldNetworkRecordSize, 0), plan(kOldNetworkPlanRecordSize, 0);
  if (version >= 12) FileDispatchShell().StoreGpsViewState();
  TOldNetworkRecord netRecord{};
  TOldNetworkPlanRecord planRecord{};
  buildNetwork(netRecord, planRecord, version);
  putRecord(net.data(), netRecord);
  putRecord(plan.data(), planRecord);
  s.WriteBuffer(net.data(), version == 11 ? kOldNetworkRecordSize11 : kOldNetworkRecordSize);
  if (version >= 12) {
    s.WriteBuffer(plan.data(), kOldNetworkPlanRecordSize);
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
    w.Left = pos.Left < 1 ? 0 : pos.Left;
    w.Top = pos.Top < 1 ? 0 : pos.Top;
    w.Width = pos.Width;
    w.Height = pos.Height;
    w.InitialWindowState = pos.InitialWindowState;
    putRecord(window.data(), w);
    s.WriteBuffer(window.data(), kOldWindowRecordSize);
    if (r.DiagramForm()) refreshZoom(r);
    TOldDiagramRecord dgm{};
    TOldArterialRecord art{};
    buildDiagram(r, dgm, art, version);
    s.WriteBuffer(&dgm, dgmSize);
    if (version >= 12) {
      if (IDocumentPart* part = DocumentParts().At(DocumentPartPlace::DiagramGroup)) {
        part->SaveInOldStream(s, &r);
      } else {
        const uint16_t none = 0;
        s.WriteBuffer(&none, sizeof none);
      }
    }
    s.WriteBuffer(&art, artSize);
    int count = 0;
    for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0]) ++count;
    if (count > 0xFFFF) throw EWriteError("Too many intersections for one diagram");
    const uint16_t n16 = uint16_t(count);
    s.WriteBuffer(&n16, sizeof n16);
    for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TOldIntersectionRecord rec{};
      if (n->IntersectionParameters && !n->IntersectionParameters->TimingPlan.empty())
        buildIntersection(r, *n->IntersectionParameters, rec, version);
      s.WriteBuffer(&rec, intSize);
      if (version >= 12) {
        const auto& gps =
            n->IntersectionParameters ? n->IntersectionParameters->GPSPosition : std::vector<TGPSPositionMeasurement>{};
        if (gps.size() > 0xFFFF) throw EWriteError("Too many positions for one intersection");
        const uint16_t g = uint16_t(gps.size());
        s.WriteBuffer(&g, sizeof g);
        if (g > 0) s.WriteBuffer(gps.data(), int64_t(g) * kOldGpsRecordSize);
      }
    }
    ++d;
    if (route) break;
  }
  return uint16_t(d);
}

// ---------------------------------------------------------------------------
// Versions 11 to 13: reading

bool ReadDiagram11Stream(TStream& s, int version, TFileLoadingParser& parser) {
  if (version < 11 || version > 13) throw EReadError("Unknown diagram file version");
  TReadState st(parser);
  st.Version = version;
  bool truncated = false;
  std::string failure = "Damaged file: it ends inside a record";
  int first = -1;
  {
    BusyScope busy;
    if (parser.GetFileLoadingType() == FL_ReplacingAll) DocumentParts().Clear();
    const int dgmSize = version == 11 ? kOldDiagramRecordSize11 : kOldDiagramRecordSize;
    const int artSize = version == 11 ? kOldArterialRecordSize11 : kOldArterialRecordSize;
    const int intSize = version == 11 ? kOldIntersectionRecordSize11 : kOldIntersectionRecordSize;
    std::vector<uint8_t> net, plan, window, dgm, art, rec;
    try {
      s.SetPosition(0);
      s.Skip(std::min<int64_t>(kOldMagicSize, s.Size()));
      readOrTruncated(s, net, version == 11 ? kOldNetworkRecordSize11 : kOldNetworkRecordSize);
      auto netRecord = recordAt<TOldNetworkRecord>(net.data());
      if (version < 13) {
        netRecord.ZoomScale = 0;
        netRecord.NetworkViewState = 0;
        netRecord.NetworkViewBounds = TRect{};
      }
      TOldNetworkPlanRecord planRecord{};
      planRecord.SynchedArtOrientation = North;
      if (version >= 12) {
        readOrTruncated(s, plan, kOldNetworkPlanRecordSize);
        planRecord = recordAt<TOldNetworkPlanRecord>(plan.data());
        if (version == 12) planRecord.SaturationFlowBase = 0;
      }
      storeNetwork(st, netRecord, planRecord);
      if (version >= 12) {
        if (IDocumentPart* part = DocumentParts().At(DocumentPartPlace::OwnGroup)) {
          part->ReadFromOldStream(s, version, st.Plan, nullptr);
        } else {
          uint32_t count = 0;
          s.ReadBuffer(&count, sizeof count);
          if (count > 0) throw EReadError("Damaged file: trip logs cannot be read here");
        }
      }
      if (version == 13 && st.ReplaceNetwork) LoadingParserShell().NetworkStaticRead(*parser.GetNetworkStaticPtr());
      while (s.Position() < s.Size()) {
        parser.AddArterialDiagram();
        readOrTruncated(s, window, kOldWindowRecordSize);
        readOrTruncated(s, dgm, dgmSize);
        auto dgmRecord = recordAt<TOldDiagramRecord>(dgm.data());
        if (version < 13) dgmRecord.BothRingsAllCycles = 0;
        TDiagramRoute* route = parser.GetArterialDiagram();
        if (version >= 12) {
          uint16_t annotations = 0;
          s.ReadBuffer(&annotations, sizeof annotations);
          if (int64_t(annotations) * kAnnotationCountLimitBytes > s.Remaining()) refuseTruncated();
          for (int k = 0; k < annotations; ++k) {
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
        if (int64_t(count) * intSize > s.Remaining()) refuseTruncated();
        for (int k = 0; k < count; ++k) {
          parser.AddIntersection();
          readOrTruncated(s, rec, intSize);
          auto intersection = recordAt<TOldIntersectionRecord>(rec.data());
          if (version < 13) {
            intersection.LocalOrientationOfRight = intersection.EndOfOptimizeSection = 0;
            for (TOldApproachRecord& a : intersection.Approaches) a.PhaseSequenceLocked = 0;
          }
          if (version == 11) intersection.OffsetForSideStreet = 0;
          storeIntersection(st, intersection);
          if (version >= 12) {
            uint16_t g = 0;
            s.ReadBuffer(&g, sizeof g);
            if (int64_t(g) * kOldGpsRecordSize > s.Remaining()) refuseTruncated();
            std::vector<TGPSPositionMeasurement> gps(g);
            if (g > 0) s.ReadBuffer(gps.data(), int64_t(g) * kOldGpsRecordSize);
            if (TIntersectionParameters* ip = parser.GetIntersectionParameters()) ip->GPSPosition = std::move(gps);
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
    parser.AfterReadOlderVersion();
    TDiagramRoute* active = ArterialFramePointer(st.ActiveArtFrameNumber);
    if (active && parser.MakeUndoOperations && active->DiagramForm()) FileDispatchShell().BringDiagramToFront(*active);
    first = Diagrams().IndexOf(parser.GetFirstLoadedArterialDiagram());
    if (first >= 0) {
      renumberFileLinks(first, Diagrams().Count() - 1, true);
      for (int k = first; k < Diagrams().Count(); ++k) {
        TDiagramRoute* r = Diagrams().At(k);
        startEndBands(*r);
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
  if (!truncated) applyCycleRatio(st, first);
  MainFormServices().EnableGeoCoordinatesCopying(anyGeographicPosition());
  if (truncated) throw EReadError(failure.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Version 10 and below: bits and upgrade steps

bool SharesALane(uint8_t bits, int laneGroup) { return laneGroup >= 0 && laneGroup < 8 && (bits >> laneGroup) & 1u; }
void SetLanesShared(uint8_t& bits, int laneGroup, bool shared) {
  if (laneGroup < 0 || laneGroup >= 8) return;
  bits = shared ? uint8_t(bits | (1u << laneGroup)) : uint8_t(bits & ~(1u << laneGroup));
}
bool IsSplitFixed(uint8_t bits, int movement) { return SharesALane(bits, movement); }
void SetSplitFixed(uint8_t& bits, int movement, bool fixed) { SetLanesShared(bits, movement, fixed); }

namespace {

void moveBytes(const uint8_t* from, int fromAt, uint8_t* to, int toAt, int n) {
  std::memmove(to + toAt, from + fromAt, size_t(n));
}
void putSingle(uint8_t* to, int at, float v) { std::memcpy(to + at, &v, 4); }
float getSingle(const uint8_t* p, int at) {
  float v;
  std::memcpy(&v, p + at, 4);
  return v;
}
uint16_t getU16(const uint8_t* p, int at) {
  uint16_t v;
  std::memcpy(&v, p + at, 2);
  return v;
}
void putU16(uint8_t* p, int at, uint16_t v) { std::memcpy(p + at, &v, 2); }

int roundEven(double x) {
  if (!std::isfinite(x)) return 0;
  return int(std::clamp(std::nearbyint(x), -1e9, 1e9));
}

}  // namespace

void MoveDgmFile4To5(const uint8_t* from, uint8_t* to, int fileVersion) {
  std::memset(to, 0, kXferBufferSize);
  to[0] = from[0];
  if (from[0] != 0) {
    moveBytes(from, 1, to, 1, 11);
    moveBytes(from, 12, to, 50, 61);
    moveBytes(from, 74, to, 111, 4);
    moveBytes(from, 85, to, 114, 72);
    to[12] = from[73];
    to[13] = 1;
    for (int at : {14, 17, 20}) {
      to[at] = 0;
      to[at + 1] = 14;
      to[at + 2] = 9;
    }
    to[23] = 1;
    putSingle(to, 24, 6.5f);
    putSingle(to, 28, 9.0f);
    putSingle(to, 32, 1.0f);
    putSingle(to, 36, 1.0f);
    moveBytes(from, 77, to, 40, 8);
    moveBytes(from, 157, to, 48, 2);
    if (fileVersion <= 1) to[48] = to[49] = 1;
    return;
  }
  moveBytes(from, 1, to, 1, 71);
  to[72] = 0;
  moveBytes(from, 72, to, 73, 4);
  for (int i = 0; i < 4; ++i) {
    moveBytes(from, 76 + 8 * i, to, 81 + 12 * i, 8);
    putSingle(to, 89 + 12 * i, 0.0f);
  }
  moveBytes(from, 108, to, 129, 128);
  if (fileVersion == 0) {
    putSingle(to, 241, 1.0f);
    putSingle(to, 245, 1.0f);
  }
}

void MoveDgmFile5To9(const uint8_t* from, uint8_t* to) {
  std::memset(to, 0, kXferBufferSize);
  to[0] = from[0];
  if (from[0] != 0) {
    moveBytes(from, 1, to, 1, 11);
    moveBytes(from, 114, to, 12, 4);
    to[16] = from[13];
    to[17] = to[18] = 0;
    moveBytes(from, 12, to, 19, 38);
    to[20] = 1;
    moveBytes(from, 50, to, 57, 63);
    moveBytes(from, 118, to, 120, 16);
    moveBytes(from, 134, to, 140, 52);
    putSingle(to, 136, 999.9f);
    if (to[19] == 1) to[19] = 2;
    if (to[119] == 4) to[119] = 5;
    return;
  }
  moveBytes(from, 1, to, 1, 71);
  to[72] = to[73] = to[74] = 0;
  to[75] = from[72];
  moveBytes(from, 73, to, 76, 184);
  to[186] = to[187] = BAStop;
  if (to[62] == 4) to[62] = 5;
}

TOldLaneEstimate EstimateOldLanes(const uint16_t (&v)[3], const uint16_t (&s)[3], float oldLanes, float split,
                                  bool leftPhase, uint16_t opposingThrough) {
  TOldLaneEstimate e;
  const int VT = v[0], VL = v[1], VR = v[2];
  const double L = oldLanes;
  const int least = roundEven(L + 0.5);
  int NT = roundEven((double(s[0]) + (VL > 0 ? s[1] : 0) + (VR > 0 ? s[2] : 0)) / 1700.0);
  if (NT < least) NT = least;
  int NR = VR > 0 ? roundEven(s[2] / 1600.0) : 0;
  if (NR > 0 && double(s[2]) * split > double(VR) * 1.06 * 100) {
    --NR;
    e.RightShared = true;
  }
  NT -= NR;
  const int RT = std::min(roundEven(16.0 * NR * split), VR);
  const int E = VT + VR - RT;
  int NL = 0;
  if (VL > 0) {
    if (leftPhase) {
      NL = roundEven(s[1] / 1600.0);
      NT -= NL;
      if (NT < least) NT = least;
    } else {
      const int C = opposingThrough;
      const double F = C < 1400 ? roundEven(VL * 1800.0 / (1400 - C)) : VL;
      if (E - VL <= (NT - 1) * F) {
        NL = 1;
        --NT;
        const int whole = std::isfinite(L) ? int(std::clamp(std::trunc(L), -1e9, 1e9)) : 0;
        if (NT < whole) NT = whole;
      }
    }
  }
  if (VL > 0 && NL == 0) e.LeftShared = true;
  // A right-turn lane count above the through count would leave a negative
  // count, stored as tens of thousands of lanes.
  e.Lanes[0] = std::max(NT, 0);
  e.Lanes[1] = std::max(NL, 0);
  e.Lanes[2] = std::max(NR, 0);
  return e;
}

void MoveDgmFile9To10(const uint8_t* from, uint8_t* to, bool& headerKindZero) {
  std::memset(to, 0, kXferBufferSize);
  to[0] = from[0];
  if (from[0] != 0) {
    moveBytes(from, 1, to, 1, 11);
    moveBytes(from, 12, to, 12, 4);
    to[16] = from[17];
    to[17] = from[18];
    const uint8_t kind = from[19];
    to[18] = kind == 2 ? 1 : 0;
    headerKindZero = kind == 0;
    to[19] = from[20] != 0 ? 0 : 1;
    const int fontsFrom[3] = {21, 24, 27}, fontsTo[3] = {20, 55, 90};
    for (int f = 0; f < 3; ++f) {
      shortstring::write(to + fontsTo[f], 31,
                         from[fontsFrom[f]] == 0 ? QStringLiteral("Arial") : QStringLiteral("Times New Roman"));
      const int16_t size = from[fontsFrom[f] + 1];
      std::memcpy(to + fontsTo[f] + 32, &size, 2);
      to[fontsTo[f] + 34] = 0;
    }
    moveBytes(from, 30, to, 125, 27);
    to[152] = ModelPreferences().Values().ZoomScale;
    moveBytes(from, 57, to, 153, 135);
    return;
  }
  moveBytes(from, 1, to, 1, 67);
  putSingle(to, 68, 2.0e33f);
  putSingle(to, 72, 2.0e33f);
  moveBytes(from, 68, to, 76, 168);
  moveBytes(from, 252, to, 244, 8);
  std::memset(to + 252, 0, 28);
  to[280] = to[281] = 3;
  const int opposite[4] = {DILeft, DIRight, DIOutof, DIInto};
  for (int i = 0; i < 4; ++i) {
    const uint16_t v[3] = {getU16(to, 196 + 6 * i), getU16(to, 198 + 6 * i), getU16(to, 200 + 6 * i)};
    const uint16_t s[3] = {getU16(to, 220 + 6 * i), getU16(to, 222 + 6 * i), getU16(to, 224 + 6 * i)};
    const float L = getSingle(from, 236 + 4 * i);
    const float split = getSingle(to, 92 + 12 * i);
    const bool leftPhase = to[84 + i] != None;
    const TOldLaneEstimate e = EstimateOldLanes(v, s, L, split, leftPhase, getU16(to, 196 + 6 * opposite[i]));
    uint8_t bits = 0;
    SetLanesShared(bits, LftTrn, e.LeftShared);
    SetLanesShared(bits, RghtTrn, e.RightShared);
    to[276 + i] = bits;
    for (int g = 0; g < 3; ++g) {
      putU16(to, 252 + 6 * i + 2 * g, uint16_t(std::min(e.Lanes[g], 0xFFFF)));
      putU16(to, 220 + 6 * i + 2 * g, 1800);
    }
  }
  std::memset(to + 282, 0, 4);
  if (headerKindZero) to[194] = to[195] = BAStop;
}

namespace {

// What a version-10 header brings beyond the transfer record.
struct TObsoleteArterialRecord {
  float BandOffset[4] = {};
  float BandSpeed[4] = {};
  float BandWidth[4] = {};
};

struct TOldReadContext {
  float StartUpLostTime = 0;
  float ClearanceLostTime = 0;
  bool HeaderKindZero = false;
  std::vector<TObsoleteArterialRecord> Obsolete;
};

constexpr int kPhaseNumbers[4][4] = {{2, 5, 13, 10}, {6, 1, 9, 10}, {8, 3, 11, 12}, {4, 7, 15, 12}};

// The version-10 record into the transfer record; the window state of a header.
uint8_t moveDgmFile10To11(const uint8_t* from, uint8_t* xfer, TOldReadContext& cx) {
  std::memset(xfer, 0, kXferBufferSize);
  xfer[0] = from[0];
  const ModelPreferenceValues prefs = ModelPreferences().Values();
  if (from[0] != 0) {
    std::memcpy(xfer + 1, from + 1, 11);
    auto net = recordAt<TOldNetworkRecord>(xfer + kXferNetwork);
    net.CycleLength = getSingle(from, 12);
    net.SyncVScales = from[16];
    net.SyncHScales = from[17];
    putRecord(xfer + kXferNetwork, net);
    TOldDiagramRecord dgm{};
    TOldArterialRecord art{};
    dgm.TypeOfDiagram = from[18];
    for (int f = 0; f < 3; ++f) {
      const int at = 20 + 35 * f;
      std::memcpy(dgm.Fonts[f].Name, from + at, sizeof dgm.Fonts[f].Name);
      int16_t size;
      std::memcpy(&size, from + at + 32, 2);
      dgm.Fonts[f].Size = size;
      dgm.Fonts[f].Style = from[at + 34];
    }
    FontRecord fonts[kFontLocationCount];
    DiagramScales().PreferredDiagramFonts(fonts);
    putFont(dgm.Fonts[FLSplit], fonts[FLSplit]);
    dgm.CenterDiagramOnPage = from[125];
    dgm.Height = getSingle(from, 126);
    dgm.Width = getSingle(from, 130);
    dgm.TopMargin = getSingle(from, 134);
    dgm.LeftMargin = getSingle(from, 138);
    dgm.VScale = getSingle(from, 142);
    dgm.HScale = getSingle(from, 146);
    dgm.AutoVScale = from[150];
    dgm.AutoHScale = from[151];
    uint8_t zoom = from[152];
    if (zoom > 1) ++zoom;
    if (zoom > 4) ++zoom;
    dgm.ZoomScale = zoom;
    std::memcpy(art.Name, from + 153, sizeof art.Name);
    art.OrientationOfRight = from[214];
    art.OffsetReference = from[215];
    art.FeetPerVehicle = getSingle(from, 216);
    art.DispersionFactor = getSingle(from, 228);
    art.DispersionTime = getSingle(from, 232);
    for (int d = 0; d < 4; ++d) art.ShowFlow[d] = from[284 + d];
    TObsoleteArterialRecord o;
    for (int d = 0; d < 4; ++d) {
      o.BandOffset[d] = getSingle(from, 236 + 4 * d);
      o.BandSpeed[d] = getSingle(from, 252 + 4 * d);
      o.BandWidth[d] = getSingle(from, 268 + 4 * d);
    }
    uint8_t oneWay = DIInto;
    for (int d : {DIRight, DILeft})
      if (!(o.BandSpeed[d] > 0)) oneWay = uint8_t(d);
    if (o.BandSpeed[DIRight] > 0 && o.BandSpeed[DILeft] > 0) oneWay = DIInto;
    art.OneWayForbiddenDirection = oneWay;
    putRecord(xfer + kXferDiagram, dgm);
    putRecord(xfer + kXferArterial, art);
    cx.StartUpLostTime = getSingle(from, 220);
    cx.ClearanceLostTime = getSingle(from, 224);
    cx.Obsolete.push_back(o);
    return from[19];
  }
  TOldIntersectionRecord r{};
  std::memcpy(r.Name, from + 1, sizeof r.Name);
  r.OffsetReference = from[62];
  r.AdjustedCycle = from[63];
  r.Distance = getSingle(from, 64);
  r.XNtwrk = getSingle(from, 68);
  r.YNtwrk = getSingle(from, 72);
  r.Offset = getSingle(from, 76);
  r.Links[0].NArtery = from[80];
  r.Links[0].NIntersect = from[81];
  r.Links[2].NArtery = from[82];
  r.Links[2].NIntersect = from[83];
  const int oldMovement[3] = {Through, LeftTurn, Pedestrian};
  for (int i = 0; i < 4; ++i) {
    TOldApproachRecord& ra = r.Approaches[i];
    ra.LeftPhaseSeq = from[84 + i];
    ra.PedPhaseSeq = from[88 + i];
    ra.RightTurnOnRed = from[140 + i];
    ra.PermittedLeftTurn = from[84 + i] == None && getU16(from, 198 + 6 * i) > 0 ? 1 : 0;
    ra.DesignSpeed = getSingle(from, 176 + 4 * i);
    ra.DownStreamCapacity = getU16(from, 244 + 2 * i);
    for (int k = 0; k < 3; ++k) {
      TOldMovementRecord& rm = ra.Movements[oldMovement[k]];
      rm.Split = getSingle(from, 92 + 12 * i + 4 * k);
      rm.SplitFixed = IsSplitFixed(from[282 + i], k) ? 1 : 0;
    }
    for (int m = 0; m < kMovementCount; ++m) {
      TOldMovementRecord& rm = ra.Movements[m];
      float flashing = prefs.FlashingDontWalkTime, yellow = prefs.YellowTime, allRed = prefs.AllRedTime;
      if (m == Pedestrian) {
        if (flashing == 0) flashing = prefs.YellowTime;
        yellow = flashing;
      }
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
      rg.Volume = getU16(from, 196 + 6 * i + 2 * g);
      rg.IdealSaturationFlow = getU16(from, 220 + 6 * i + 2 * g);
      rg.NumOfLanes = getU16(from, 252 + 6 * i + 2 * g);
      rg.Shared = g != Thru && SharesALane(from[276 + i], g) ? 1 : 0;
      rg.VolumeMultiplier = 1.0f;
      rg.PeakHourFactor = 1.0f;
      rg.AverageWidth = 12.0f;
      rg.LaneUtilizationFactor = 1.0f;
      rg.DefaultLaneUtilization = 1;
    }
  }
  r.Approaches[DIRight].QueueLaneGroup = from[280];
  r.Approaches[DILeft].QueueLaneGroup = from[281];
  // Band index: 0 DIRight through, 1 DILeft through, 3 DIRight left turn, 2 DILeft left turn.
  const int index[2][2] = {{0, 3}, {1, 2}};
  for (int d = 0; d < 2; ++d) {
    for (int src = 0; src < 2; ++src) {
      const int k = index[d][src];
      TOldBandSourceRecord& rb = r.Bands[d][src];
      rb.BandOffset = getSingle(from, 144 + 4 * k);
      rb.BandWidth = getSingle(from, 160 + 4 * k);
      rb.Action = from[192 + k];
    }
    r.Bands[d][BSLagLeftTurn].Action = BAStop;
    r.Bands[d][BSRightTurn].Action = BAStop;
  }
  putRecord(xfer + 1, r);
  return 0;
}

// One record of the file's version through every step into the transfer record.
uint8_t transferDiagramRecord(int version, std::vector<uint8_t>& a, std::vector<uint8_t>& b, uint8_t* xfer,
                              TOldReadContext& cx) {
  uint8_t* cur = a.data();
  uint8_t* other = b.data();
  if (version <= 4) {
    MoveDgmFile4To5(cur, other, version);
    std::swap(cur, other);
  }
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
  static OldScreenMetrics metrics;
  return metrics;
}

std::vector<IntersectionLink*> nodesOf(TDiagramRoute& r) {
  std::vector<IntersectionLink*> nodes;
  for (IntersectionLink* n = r.FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (n->IntersectionParameters && !n->IntersectionParameters->TimingPlan.empty()) nodes.push_back(n);
  return nodes;
}

TIntersectTimingPlanRecord& planOf(IntersectionLink* n, int plan) {
  auto& plans = n->IntersectionParameters->TimingPlan;
  return plans[std::min(size_t(plan), plans.size() - 1)];
}

void setDesignSpeed(TIntersectTimingPlanRecord& p, int d, float speed) {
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
  const double current = BeginGreenOffset(art, s, p, cycle, DIRight, true);
  const double older = BeginGreenOffset(art, s, p, cycle, DIRight, false);
  float v = float(double(offset) + sign * (current - older));
  NormalizePercent(v);
  return v;
}

void recomputeBands(const ArterialRecord& art, IntersectionLink* n, int plan, int d, float cycle, bool keepLeft) {
  TIntersectTimingPlanRecord& p = planOf(n, plan);
  const BandSourceRecord through = p.BandParameter[scDesignSpeed][d][BSThrough];
  const BandSourceRecord left = p.BandParameter[scDesignSpeed][d][BSLeftTurn];
  ResetNewBandOff(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
  ResetNewBandWidth(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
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
    s.NextLinkedInt[LTEverything] = MakeLinkRecord(number, n);
    const uint16_t stored = s.NextLinkedInt[LTOffsetOnly].NIntersect;
    s.NextLinkedInt[LTOffsetOnly].NArtery = uint16_t(number);
    if (stored == 1 && n > 1) {
      const int previous = n - 1;
      // The ring member before the previous one: walk back until one whose
      // successor is the previous intersection.
      int before = previous;
      for (int k = previous; k >= 1; --k) {
        const IntersectLinkRecord& l = nodes[size_t(k - 1)]->IntersectionParameters->Static.NextLinkedInt[LTOffsetOnly];
        if (l.NIntersect == previous) {
          before = k;
          break;
        }
      }
      s.NextLinkedInt[LTOffsetOnly].NIntersect = uint16_t(previous);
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
    for (int steps = 0; steps <= count && at >= 1 && at <= count && at != n; ++steps) {
      IntersectLinkRecord& l = nodes[size_t(at - 1)]->IntersectionParameters->Static.NextLinkedInt[LTOffsetOnly];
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
      dp.VScale = 0.01 * kept > std::fabs(fresh - kept) ? fresh : kept;
    }
    if (timeSpace)
      for (int d : {DIRight, DILeft}) {
        float running = o.BandSpeed[d];
        std::vector<IntersectionLink*> order = nodes;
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
    const double oldV = m.LogPixelsY * (cycle * 2.001) / double(m.VertRes - 21);
    if (0.01 * dp.VScale >= std::fabs(dp.VScale - float(oldV)))
      if (const std::optional<float> v = DiagramScales().ResetVScale(r, plan, cycle)) dp.VScale = *v;
    double distance = 0;
    for (size_t i = 1; i < nodes.size(); ++i)
      distance += nodes[i]->IntersectionParameters->Static.IntersectionWide.Distance;
    const double oldH = m.LogPixelsX * 1.00005 * distance / double(m.HorzRes - 10);
    if (0.01 * r.DiagramStatic.HScale >= std::fabs(r.DiagramStatic.HScale - float(oldH))) {
      DiagramScales().ResetHScale(r);
      DiagramScales().ResetFirstDistance(r);
    }
  }
  if (version < 6 && timeSpace && !nodes.empty())
    for (IntersectionLink* n : {nodes.front(), nodes.back()})
      for (int d : {DIRight, DILeft}) setDesignSpeed(planOf(n, plan), d, o.BandSpeed[d]);
  if (version < 7)
    for (int d = 0; d < kDirectionCount; ++d)
      if (r.ArterialParameters.FlowVisibility[d].ShowFlow == 2)
        r.ArterialParameters.FlowVisibility[d].ShowFlow = NoCycles;
  if (version < 8) {
    rebuildOldLinks(r, k + 1);
    for (IntersectionLink* n : nodes)
      for (int d : {DIRight, DILeft}) {
        TIntersectTimingPlanRecord& p = planOf(n, plan);
        ResetNewBandOff(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
        ResetNewBandWidth(art, n->IntersectionParameters->Static, p, kAllSpeedCategories, DirectionIndex(d), cycle);
      }
  } else {
    if (firstLoaded > 0)
      for (IntersectionLink* n : nodes)
        for (int kind : {int(LTEverything), int(LTOffsetOnly)})
          n->Link(kind).NArtery = uint16_t(n->Link(kind).NArtery + firstLoaded);
    if (version == 8) closeVersion8Rings(r, k + 1);
  }
  if (version < 10 && timeSpace)
    for (IntersectionLink* n : nodes) {
      if (LinkedToPerpendicularArtery(&r, n)) continue;
      TIntersectTimingPlanRecord& p = planOf(n, plan);
      const TIntersectStaticRecord& s = n->IntersectionParameters->Static;
      QString message;
      if (SplitsAddUpOK(art, s, p, cycle, message)) continue;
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
      BandSourceRecord& b = planOf(n, plan).BandParameter[scDesignSpeed][d][BSThrough];
      b.BandOffset = o.BandOffset[d];
      b.BandWidth = o.BandWidth[d];
      if (b.Action != BAStop) b.Action = BAStart;
      b.LockedOffset = b.LockedWidth = 0;
    }
  resetScaleFactor(&r);
  bool shifted = false;
  for (IntersectionLink* n : nodes) {
    TIntersectTimingPlanRecord& p = planOf(n, plan);
    if (!isEndOfPhase(p.IntersectionWide.OffsetReference)) continue;
    p.IntersectionWide.Offset =
        shiftEndOfPhase(art, n->IntersectionParameters->Static, p, cycle, p.IntersectionWide.Offset, +1);
    shifted = true;
  }
  for (IntersectionLink* n : nodes)
    for (int d : {DIRight, DILeft}) recomputeBands(art, n, plan, d, cycle, true);
  resetVScales(r);
  return shifted;
}

}  // namespace

void SetOldScreenMetrics(const OldScreenMetrics& metrics) { screenMetrics() = metrics; }

void SyncLostTimes() {
  MakeIntersectionLinks();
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
      for (int kind : {int(LTEverything), int(LTTimings)}) {
        IntersectionLink* m = n->NextLinkedIntPtr[kind];
        TDiagramRoute* memberRoute = n->NextLinkedRoute[kind];
        for (int guard = 0; m && m != n && memberRoute && guard < 4096; ++guard) {
          const int theirs = memberRoute->ArterialParameters.ArterialWide.OrientationOfRight;
          if (m->IntersectionParameters && theirs != mine && theirs != opposite(mine)) {
            TIntersectionParameters& to = *m->IntersectionParameters;
            const TIntersectionParameters& from = *n->IntersectionParameters;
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
                const BandSourceRecord kept = plan.BandParameter[scDesignSpeed][k][BSThrough];
                ResetNewBandOff(memberRoute->ArterialParameters, to.Static, plan, kAllSpeedCategories,
                                DirectionIndex(k), network[p].CycleLength);
                ResetNewBandWidth(memberRoute->ArterialParameters, to.Static, plan, kAllSpeedCategories,
                                  DirectionIndex(k), network[p].CycleLength);
                plan.BandParameter[scDesignSpeed][k][BSThrough] = kept;
              }
            }
          }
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
    parser.AddArterialDiagram();
    bool firstHeader = true;
    try {
      s.SetPosition(0);
      while (s.Position() < s.Size()) {
        std::fill(b.begin(), b.end(), 0);
        readOrTruncated(s, a, recSize);
        const uint8_t state = transferDiagramRecord(version, a, b, xfer.data(), cx);
        if (xfer[0] != 0) {
          if (!firstHeader) parser.AddArterialDiagram();
          if (firstHeader) {
            TOldNetworkPlanRecord plan{};
            plan.SynchedArtOrientation = North;
            storeNetwork(st, recordAt<TOldNetworkRecord>(xfer.data() + kXferNetwork), plan);
            firstHeader = false;
          }
          auto dgm = recordAt<TOldDiagramRecord>(xfer.data() + kXferDiagram);
          dgm.BothRingsAllCycles = 0;
          auto art = recordAt<TOldArterialRecord>(xfer.data() + kXferArterial);
          clearNewestArterialFields(art);
          storeDiagram(st, TWindowState(state < kWindowStateCount ? state : 0), nullptr, dgm, art);
        } else {
          parser.AddIntersection();
          TIntersectionParameters* ip = parser.GetIntersectionParameters();
          const IntersectLinkRecord timings = ip ? ip->Static.NextLinkedInt[LTTimings] : IntersectLinkRecord();
          storeIntersection(st, recordAt<TOldIntersectionRecord>(xfer.data() + 1));
          if (ip && !ip->TimingPlan.empty()) {
            ip->Static.NextLinkedInt[LTTimings] = timings;
            TIntersectTimingPlanRecord& p = ip->TimingPlan[std::min(size_t(st.Plan), ip->TimingPlan.size() - 1)];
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
      const int plan = std::min<int>(st.Plan, Doc().timingPlanCount() - 1);
      for (int k = first; k < Diagrams().Count(); ++k) {
        const size_t i = size_t(k - first);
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
      if (!truncated) SyncLostTimes();
    }
    parser.AfterReadOlderVersion();
  }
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
  if (reference >= EndThroughWalk && reference <= EndWalk) return uint8_t(reference - 3);
  if (reference >= EndThroughYellow && reference <= EndYellow) return uint8_t(reference - 12);
  return reference;
}

const char* const kDirectionWords[8] = {"Right", "Left", "Into", "OutOf", "North", "South", "East", "West"};
constexpr int kDirectionTable[8][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 1, 0}, {3, 2, 0, 1},
                                       {4, 5, 7, 6}, {5, 4, 6, 7}, {6, 7, 4, 5}, {7, 6, 5, 4}};

void warnLeadPlusLag(const TDiagramRoute& r, const TIntersectionParameters& ip, int approach) {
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

void buildOldHeader(TDiagramRoute& r, uint8_t* h) {
  const DocumentContext& doc = Doc();
  const int plan = doc.currentTimingPlanIndex();
  const TNetworkTimingPlanRecord& np = doc.currentTimingPlan();
  const TDiagramTimingPlanRecord& dp =
      size_t(plan) < r.DiagramTimingPlan.size() ? r.DiagramTimingPlan[size_t(plan)] : r.CurrentPlanRecord();
  const TDiagramStaticRecord& ds = r.DiagramStatic;
  const TArterialWideRecord& w = r.ArterialParameters.ArterialWide;
  Rec o{h};
  const QByteArray magic = OldDiagramMagic(10);
  std::memcpy(h, magic.constData(), kOldMagicSize);
  o.f(12, np.CycleLength);
  o[16] = np.SyncVScales;
  o[17] = doc.NetworkStatic.SyncHScales;
  o[18] = ds.TypeOfDiagram >= 2 ? 0 : ds.TypeOfDiagram;
  o[19] = r.GetWindowState();
  for (int f = 0; f < 3; ++f) {
    const int at = 20 + 35 * f;
    o.str(at, 31, r.CharacterFont[f].Name.get());
    const int32_t size = r.CharacterFont[f].Size;  // a copy: the record is packed
    o.put<int16_t>(at + 32, int16_t(std::clamp(size, -32768, 32767)));
    o[at + 34] = r.CharacterFont[f].Style;
  }
  o[125] = ds.CenterDiagramOnPage;
  o.f(126, dp.Height);
  o.f(130, ds.Width);
  o.f(134, dp.TopMargin);
  o.f(138, ds.LeftMargin);
  o.f(142, dp.VScale);
  o.f(146, ds.HScale);
  o[150] = std::min<uint8_t>(dp.AutoVScale, AV4Cycles);
  o[151] = ds.AutoHScale;
  uint8_t zoom = ds.ZoomScale;
  if (zoom > 4) --zoom;
  if (zoom > 1) --zoom;
  o[152] = zoom;
  o.str(153, 60, r.GetCaption());
  o[214] = w.OrientationOfRight;
  o[215] = oldReference(dp.OffsetReference);
  o.f(216, w.FeetPerVehicle);
  std::vector<IntersectionLink*> nodes = nodesOf(r);
  const ModelPreferenceValues prefs = ModelPreferences().Values();
  if (!nodes.empty()) {
    const TMovementStaticRecord& m =
        nodes.front()->IntersectionParameters->Static.ApproachData[DIRight].MovementData[Through];
    o.f(220, m.StartUpLostTime);
    o.f(224, clearanceLostTime(m));
  } else {
    o.f(220, prefs.StartUpLostTime);
    o.f(224, double(prefs.YellowTime) + prefs.AllRedTime - prefs.GreenExtensionTime);
  }
  o.f(228, w.DispersionFactor);
  o.f(232, w.DispersionTime);
  if (!nodes.empty())
    for (int d : {DIRight, DILeft}) {
      IntersectionLink* n = d == DIRight ? nodes.front() : nodes.back();
      const TIntersectTimingPlanRecord& p = planOf(n, plan);
      const BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][BSThrough];
      o.f(236 + 4 * d, b.BandOffset);
      o.f(252 + 4 * d,
          w.OneWayForbiddenDirection == d ? 0.0f : p.ApproachData[d].ApproachWide.BandSpeed[scDesignSpeed]);
      o.f(268 + 4 * d, b.BandWidth);
    }
  o[284] = r.ArterialParameters.FlowVisibility[DIRight].ShowFlow;
  o[285] = r.ArterialParameters.FlowVisibility[DILeft].ShowFlow;
}

void buildOldIntersection(TDiagramRoute& r, IntersectionLink* n, bool firstRight, bool firstLeft, uint8_t* rec) {
  const int plan = Doc().currentTimingPlanIndex();
  const double cycle = Doc().currentTimingPlan().CycleLength;
  const TIntersectionParameters& ip = *n->IntersectionParameters;
  const TIntersectStaticRecord& s = ip.Static;
  const TIntersectTimingPlanRecord& p = planOf(n, plan);
  const ArterialRecord& art = r.ArterialParameters;
  Rec o{rec};
  o[0] = 0;
  o.str(1, 60, s.IntersectionWide.NameOfInt.get());
  uint8_t reference = oldReference(p.IntersectionWide.OffsetReference);
  float offset = p.IntersectionWide.Offset;
  if (isEndOfPhase(reference)) offset = shiftEndOfPhase(art, s, p, cycle, offset, -1);
  if (p.IntersectionWide.OffsetForSideStreet) {
    offset = float(BeginGreenOffset(art, s, p, cycle, DIRight, true));
    reference = BeginGreen;
  }
  o[62] = reference;
  const uint8_t adjusted = p.IntersectionWide.AdjustedCycle;
  o[63] = adjusted >= 3 ? uint8_t(adjusted - 2) : adjusted;
  o.f(64, s.IntersectionWide.Distance);
  o.f(68, s.IntersectionWide.XNtwrk);
  o.f(72, s.IntersectionWide.YNtwrk);
  o.f(76, offset);
  o[80] = uint8_t(s.NextLinkedInt[LTEverything].NArtery);
  o[81] = uint8_t(s.NextLinkedInt[LTEverything].NIntersect);
  o[82] = uint8_t(s.NextLinkedInt[LTOffsetOnly].NArtery);
  o[83] = uint8_t(s.NextLinkedInt[LTOffsetOnly].NIntersect);
  const int oldMovement[3] = {Through, LeftTurn, Pedestrian};
  for (int a = 0; a < 4; ++a) {
    const TApproachTimingPlanRecord& ap = p.ApproachData[a];
    const TApproachStaticRecord& as = s.ApproachData[a];
    uint8_t left = ap.ApproachWide.LeftPhaseSeq;
    if (left == LeadPlusLag) {
      warnLeadPlusLag(r, ip, a);
      left = Lead;
    } else if (left == SplitLead || left == SplitLag) {
      left = uint8_t(left - 3);
    }
    o[84 + a] = left;
    o[88 + a] = ap.ApproachWide.PedPhaseSeq >= 3 ? uint8_t(Lead) : uint8_t(ap.ApproachWide.PedPhaseSeq);
    uint8_t fixed = 0;
    for (int k = 0; k < 3; ++k) {
      const TMovementTimingPlanRecord& mp = ap.MovementData[oldMovement[k]];
      o.f(92 + 12 * a + 4 * k, mp.Split);
      SetSplitFixed(fixed, k, mp.SplitFlexibility != SFScaledWithExcess);
    }
    o[282 + a] = fixed;
    o[140 + a] = as.ApproachWide.RightTurnOnRed;
    o.f(176 + 4 * a, ap.ApproachWide.BandSpeed[scDesignSpeed]);
    uint8_t shared = 0;
    for (int g = 0; g < 3; ++g) {
      const TLaneGroupTimingPlanRecord& gp = ap.LaneGroupData[g];
      const double volume = double(gp.Volume) * gp.VolumeMultiplier;
      o.u16(196 + 6 * a + 2 * g, uint16_t(std::clamp(roundEven(volume), 0, 0xFFFF)));
      o.u16(220 + 6 * a + 2 * g, as.LaneGroupData[g].IdealSaturationFlow);
      o.u16(252 + 6 * a + 2 * g, as.LaneGroupData[g].NumOfLanes);
      SetLanesShared(shared, g, as.LaneGroupData[g].Shared != 0);
    }
    o[276 + a] = shared;
    o.u16(244 + 2 * a, as.ApproachWide.DownStreamCapacity);
  }
  const int index[2][2] = {{0, 3}, {1, 2}};
  for (int d = 0; d < 2; ++d)
    for (int src = 0; src < 2; ++src) {
      const int k = index[d][src];
      const BandSourceRecord& b = p.BandParameter[scDesignSpeed][d][src];
      o.f(144 + 4 * k, b.BandOffset);
      o.f(160 + 4 * k, b.BandWidth);
      uint8_t action = b.Action;
      const bool firstOfDirection = d == DIRight ? firstRight : firstLeft;
      if (src == BSThrough && firstOfDirection && action != BAStop) action = BAContinue;
      o[192 + k] = action;
    }
  o[280] = s.ApproachData[DIRight].ApproachWide.QueueLaneGroup;
  o[281] = s.ApproachData[DILeft].ApproachWide.QueueLaneGroup;
}

}  // namespace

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
    std::vector<uint8_t> rec(288, 0);
    buildOldHeader(r, rec.data());
    s.WriteBuffer(rec.data(), 288);
    std::vector<IntersectionLink*> nodes = nodesOf(r);
    for (size_t i = 0; i < nodes.size(); ++i) {
      std::fill(rec.begin(), rec.end(), 0);
      buildOldIntersection(r, nodes[i], i == 0, i + 1 == nodes.size(), rec.data());
      s.WriteBuffer(rec.data(), 288);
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
    return kind == DgmFile && version >= 0 && version <= 13;
  }
  bool Writes(FileTypeIndex kind, int version) const override {
    return kind == DgmFile && version >= 10 && version <= 13;
  }
  int64_t MinimumFileLength(FileTypeIndex, int version) const override { return GetMinimumOldFileLength(version); }
  bool ReadDiagramStream(TStream& stream, int version, TFileLoadingParser& parser) override {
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
  static OldDiagramFile format;
  return format;
}

bool ReadOldDiagramFileBytes(const QByteArray& bytes, TFileLoadingParser& parser, const QString& fileName) {
  const int version = DiagramFileHeaderVersion(bytes);
  if (version < 0 || version > 13) {
    SetGlobalErrorMsg(QStringLiteral("File has an unrecognized format:\r\t\"%1\"").arg(fileName),
                      QStringLiteral("ReadDiagramFile"), 10003, 0, mtError);
    return false;
  }
  try {
    TMemoryStream stream(bytes);
    return OldDiagramFileFormat().ReadDiagramStream(stream, version, parser);
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, 10002, 0);
    return false;
  }
}
