/*
 * Holds the working side of one diagram: its life cycle, window access, first-cycle times, GPS
 * mapping, reversal and paging. The intersections form a chain linked both ways, with index 0
 * running forward and index 1 backward. Window properties and redraws go to the attached window if
 * there is one; otherwise stored values answer and redraws do nothing. First-cycle times are
 * cached until IsClean is dropped, and page starts until the layout bit of DgmState is set, so
 * GetPage has to run before StartPageDistance is read. The current page is not stored but read
 * back from the first intersection's Distance.
 */
#include "model/DiagramRoute.h"

#include "appbase/ChangeNotifier.h"
#include "appbase/ServiceSlot.h"
#include "model/CycleLengths.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <QGuiApplication>
#include <QScreen>

#include "appbase/PreferenceRecords.h"
#include "model/CycleLengths.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/ModelUndoRecorder.h"
#include "model/IntersectionCountPass.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/GpsGeodesy.h"

namespace {

constexpr int kDefaultPixelsPerInch = 96;
// More page starts than any screen or printer could page through; a scale
// that would need more is damaged and the diagram is left on one page.
constexpr size_t kMaxPages = 100000;

// Delphi's Round for values that may be damaged: NaN or out of range gives 0.
int64_t safeRound(double v) {
  // The limit lies just below the largest int64_t (about 9.22e18), so the rounded value fits the
  // return type.
  if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
  return Round(v);
}
double safeFrac(double v) { return std::isfinite(v) ? Frac(v) : 0.0; }
// Nearest multiple of 0.0001.
double round4(double v) { return std::isfinite(v) ? double(safeRound(v * 10000.0)) / 10000.0 : 0.0; }

// Local time of a UTC date-time; the value itself when the zone rules are
// unavailable, so the times stay defined (in UTC) rather than garbage.
TDateTime toLocal(TDateTime utc) {
  TDateTime local = utc;
  if (!GpsGeodesy::GetLocalTimeFromUTC(utc, local)) return utc;
  return local;
}
TDateTime toUTC(TDateTime local) {
  // A result of 0 counts as a failed conversion. The local value is then handed back unchanged,
  // which mirrors toLocal, so a round trip without zone rules gives the same time.
  const TDateTime utc = GpsGeodesy::GetUTCFromLocalTime(local);
  return utc != 0 ? utc : local;
}
TDateTime nowUTC() { return toUTC(Now()); }

// Local time with the 0.96 rule: a time in the last hour of a day counts to
// the day before.
TDateTime localForCycles(TDateTime utc) {
  // 0 stays 0 because callers read it as "no time set". Converting it would turn it into a
  // real-looking local time.
  if (utc == 0 || !std::isfinite(utc)) return 0;
  TDateTime local = toLocal(utc);
  // 0.96 of a day is 23:02:24. A time of 23:30 (0.979) therefore keeps its time of day but moves
  // to the previous date, which matters where the whole day is taken from the result.
  if (safeFrac(local) > 0.96) local -= 1;
  return local;
}

// With requireAll, a network without intersections gives false, not true, because at least one
// intersection has to be seen.
bool anyHasGeoPositions(bool requireAll) {
  bool any = false, all = true, seen = false;
  DiagramList& list = Diagrams();
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* n = list.At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      seen = true;
      const bool has = !n->IntersectionParameters->GPSPosition.empty();
      any = any || has;
      all = all && has;
    }
  return requireAll ? (seen && all) : any;
}

// Bits 0 to 3 stand for the directions and are mapped one by one; the upper four bits are carried
// over unchanged.
uint8_t oppositeDirectionSet(uint8_t set) {
  uint8_t out = set & ~uint8_t(0x0F);
  for (int d = 0; d < kDirectionCount; ++d)
    if (set & (1u << d)) out |= uint8_t(1u << OppositeDirection[d]);
  return out;
}

// Reversing the artery exchanges right and left only. The cross directions, and any other value,
// pass through, so the table is not indexed with them.
DirectionIndex flipArterialDirection(DirectionIndex d) {
  return (d == DIRight || d == DILeft) ? OppositeDirection[d] : d;
}

// Values that are not compass directions are returned as they are, which also keeps them from
// being used as an index into OppositeOrientation.
ArtOrientationIndex flipCompass(ArtOrientationIndex o) { return IsCompassOrientation(o) ? OppositeOrientation[o] : o; }

template <class Approach>
void swapAxisApproaches(Approach (&a)[kDirectionCount]) {
  // The swaps have to come before the pedestrian copies: afterwards the DILeft slot holds the
  // former DIRight approach and DIOutof the former DIInto one, and these are the sources copied
  // from. It is a template because static and timing-plan approaches are different types.
  std::swap(a[DIRight], a[DILeft]);
  std::swap(a[DIInto], a[DIOutof]);
  // Both approaches of an axis carry the old primary approach's pedestrian data.
  a[DIRight].MovementData[Pedestrian] = a[DILeft].MovementData[Pedestrian];
  a[DIInto].MovementData[Pedestrian] = a[DIOutof].MovementData[Pedestrian];
}

}  // namespace

// These base class bodies are neutral answers for running without a drawing layer. An empty result
// here makes the constructor keep the default VScale, and a text space of 0 takes no label room
// off a page.
std::optional<float> IDiagramScales::ResetVScale(TDiagramRoute&, int, double) { return std::nullopt; }
void IDiagramScales::ResetHScale(TDiagramRoute&) {}
void IDiagramScales::SynchronizeTheScales() {}
double IDiagramScales::HorizontalTextSpace(const TDiagramRoute&) { return 0.0; }
void IDiagramScales::ResetFirstDistance(TDiagramRoute&) {}
double IDiagramScales::HeaderFooterHeightInches() { return 0.0; }
void IDiagramScales::PreferredDiagramFonts(FontRecord (&)[kFontLocationCount]) {}

namespace {
// constinit has the slot set up at compile time, so it is ready before the registration below, or
// any other start-up code, touches it.
constinit TServiceSlot<IDiagramScales> g_diagramScales;
// The variable exists for the call that initialises it, which runs at program start; its value is
// not read.
[[maybe_unused]] const bool kDiagramScalesListed = g_diagramScales.Register(
    "IDiagramScales", {"ResetVScale", "ResetHScale", "SynchronizeTheScales", "HorizontalTextSpace",
                       "ResetFirstDistance", "HeaderFooterHeightInches", "PreferredDiagramFonts"});
}  // namespace

IDiagramScales& DiagramScales() { return g_diagramScales.Get(); }
void SetDiagramScales(IDiagramScales* scales) { g_diagramScales.Set(scales); }
bool DiagramScalesInstalled() { return g_diagramScales.Installed(); }

// ---------------------------------------------------------------------------

TDiagramRoute::TDiagramRoute() {
  const ModelPreferenceValues prefs = ModelPreferences().Values();
  DocumentContext& doc = DocumentContext::instance();
  TArterialWideRecord& wide = ArterialParameters.ArterialWide;
  wide.StaticOffsetReference = prefs.OffsetReference;
  SetFlowVisibilityToDefault(ArterialParameters.FlowVisibility);
  wide.OneWayForbiddenDirection = DIInto;
  wide.FeetPerVehicle = prefs.FeetPerVehicle;
  wide.DispersionFactor = prefs.DispersionFactor;
  wide.DispersionTime = prefs.DispersionTime;

  SetDiagramStaticToDefault(DiagramStatic, prefs.DistanceUnit, prefs.ZoomScale);

  DiagramScales().PreferredDiagramFonts(CharacterFont);

  for (int d = 0; d < 2; ++d) {
    SetTripLogPlotsParametersToDefault(d);
    // This has to follow the call above, which sets PlotStyleOptions to 0 and would wipe the bit.
    TripLogPlotStyle[d].PlotStyleOptions |= 2;
  }

  // One record per plan of the network, in the same order, so that CurrentPlanRecord can index
  // this array with the network's plan number.
  DiagramTimingPlan.resize(doc.NetworkTimingPlan.size());
  for (size_t p = 0; p < DiagramTimingPlan.size(); ++p) {
    TDiagramTimingPlanRecord& rec = DiagramTimingPlan[p];
    SetDiagramTimingPlanToDefault(rec);
    rec.OffsetReference = prefs.OffsetReference;
    // The plan's default VScale stays in place when the service gives no value.
    if (const std::optional<float> v = DiagramScales().ResetVScale(*this, int(p), doc.NetworkTimingPlan[p].CycleLength))
      rec.VScale = *v;
  }
  DgmState = 9;
}

TDiagramRoute::~TDiagramRoute() {
  SelectedIntersects.clear();
  // Detach first so that nothing the window does while it goes away reaches
  // this half-destroyed diagram; the window releases itself later.
  if (IDiagramWindow* form = diagramForm_) {
    // The pointer is cleared before the call, so a call back into this diagram during the detach
    // finds no window and uses the stored position and caption.
    diagramForm_ = nullptr;
    form->DetachFromDiagram();
  }
  // The trip logs let go of this diagram while its intersections still exist; the nodes are freed
  // afterwards.
  TripLogCollectionServices().RemoveDiagramFromTripLogs(this);
  // The head is kept in a local and all four chain ends are cleared first, so code reached while
  // nodes are being disposed of sees an empty diagram and not a half-freed chain.
  IntersectionLink* n = FirstIntersect[0];
  FirstIntersect[0] = FirstIntersect[1] = nullptr;
  FirstAnalysisIntersect[0] = FirstAnalysisIntersect[1] = nullptr;
  while (n) {
    // The successor has to be read before the node is disposed of.
    IntersectionLink* next = n->NextIntersect[0];
    DisposeIntersectionLink(n);
    n = next;
  }
}

// ---------------------------------------------------------------------------

QString TDiagramRoute::GetCaption() const { return diagramForm_ ? diagramForm_->Caption() : FCaption; }

// While a window is attached the caption lives there and FCaption is not updated. The short name
// in the artery record is set in both cases.
void TDiagramRoute::SetCaption(const QString& caption) {
  if (diagramForm_)
    diagramForm_->SetCaption(caption);
  else
    FCaption = caption;
  ArterialParameters.ArterialWide.ShortNameOfDiagram.set(caption);
}

// These getters and the setters below use the window while one is attached, otherwise
// FWindowPosition. The two are not kept in step here: a value set through the window does not
// reach FWindowPosition.
int TDiagramRoute::GetLeft() const { return diagramForm_ ? diagramForm_->Left() : FWindowPosition.Left; }
int TDiagramRoute::GetTop() const { return diagramForm_ ? diagramForm_->Top() : FWindowPosition.Top; }
int TDiagramRoute::GetWidth() const { return diagramForm_ ? diagramForm_->Width() : FWindowPosition.Width; }
int TDiagramRoute::GetHeight() const { return diagramForm_ ? diagramForm_->Height() : FWindowPosition.Height; }
TWindowState TDiagramRoute::GetWindowState() const {
  return diagramForm_ ? diagramForm_->WindowState() : FWindowPosition.InitialWindowState;
}
// The cast to void gives both branches of the conditional the same type.
void TDiagramRoute::SetLeft(int v) { diagramForm_ ? diagramForm_->SetLeft(v) : void(FWindowPosition.Left = v); }
void TDiagramRoute::SetTop(int v) { diagramForm_ ? diagramForm_->SetTop(v) : void(FWindowPosition.Top = v); }
void TDiagramRoute::SetWidth(int v) { diagramForm_ ? diagramForm_->SetWidth(v) : void(FWindowPosition.Width = v); }
void TDiagramRoute::SetHeight(int v) { diagramForm_ ? diagramForm_->SetHeight(v) : void(FWindowPosition.Height = v); }
void TDiagramRoute::SetWindowState(TWindowState v) {
  diagramForm_ ? diagramForm_->SetWindowState(v) : void(FWindowPosition.InitialWindowState = v);
}

int TDiagramRoute::PixelsPerInch() const {
  if (diagramForm_) return diagramForm_->PixelsPerInch();
  // A primary screen exists only under a GUI application. The cast keeps runs with a plain core
  // application, or none, from asking for one; they get the default of 96.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (QScreen* screen = QGuiApplication::primaryScreen()) return int(std::lround(screen->logicalDotsPerInch()));
  return kDefaultPixelsPerInch;
}

bool TDiagramRoute::CanCanvasCopyRect() const {
  if (!diagramForm_) return true;
  // True while the view is scrolled short of the bottom. With a range of 1000 and a visible height
  // of 300, positions up to 699 qualify and 700 does not.
  return diagramForm_->VertScrollVisible() &&
         diagramForm_->VertScrollPosition() < diagramForm_->VertScrollRange() - diagramForm_->VertScrollVisibleHeight();
}

TRect TDiagramRoute::GetRect(int devicePpiX, int devicePpiY) const {
  // A device resolution of 0 or below means "not given" and is replaced by that of the window or
  // screen.
  const int ppiX = devicePpiX > 0 ? devicePpiX : PixelsPerInch();
  const int ppiY = devicePpiY > 0 ? devicePpiY : PixelsPerInch();
  const double headerFooter = DiagramScales().HeaderFooterHeightInches();
  // CurrentPlanRecord is not const because it may reset fallbackPlan_, hence the cast in this
  // const method.
  const float planHeight = const_cast<TDiagramRoute*>(this)->CurrentPlanRecord().Height;
  int64_t w = safeRound(double(ppiX) * DiagramStatic.Width);
  int64_t h = safeRound((headerFooter + planHeight) * ppiY);
  if (diagramForm_) {
    // The scaling factor is a percentage, and adding 99 rounds up so the last partial pixel is not
    // cut off: 801 pixels at 50 % give (40050 + 99) / 100 = 401.
    const int64_t z = diagramForm_->ScalingFactor();
    w = (w * z + 99) / 100;
    h = (h * z + 99) / 100;
  }
  TRect r;
  // Clamping before the narrowing keeps an oversized width from wrapping round to a negative one.
  r.Right = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
  r.Bottom = int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
  return r;
}

void TDiagramRoute::RedrawDiagram() {
  if (diagramForm_) diagramForm_->RedrawDiagram();
}
void TDiagramRoute::RedrawIntersection(IntersectionLink* node) {
  if (diagramForm_) diagramForm_->RedrawIntersection(node);
}
void TDiagramRoute::UpdateDrawLayerOrder() {
  if (diagramForm_) diagramForm_->UpdateDrawLayerOrder();
}

void TDiagramRoute::NotifySpeedChanged(int speedType) { PlotWindowServices().DiagramSpeedChanged(this, speedType); }

namespace {

// The diagrams whose path changed since the views last heard of it.
std::vector<const TDiagramRoute*>& pathsToTell() {
  // The pointers serve as keys for looking a diagram up and are not dereferenced, since a diagram
  // may be deleted while its entry is waiting.
  static std::vector<const TDiagramRoute*> routes;
  return routes;
}

// Whether trip logs show on a diagram depends on its path (the coordinates
// of its intersections): the views that show them, or say why they do not,
// hear of a changed path once the change is done, however the coordinates
// came (the intersection editor, a paste, an assignment, an undo), and one
// notice per diagram for a change of many intersections.
void tellViewsOfPath(const TDiagramRoute* route) {
  std::vector<const TDiagramRoute*>& routes = pathsToTell();
  if (std::find(routes.begin(), routes.end(), route) != routes.end()) return;
  routes.push_back(route);
  // The first entry posts the queued call; later ones just join the list that this call will work
  // through.
  if (routes.size() > 1) return;
  QMetaObject::invokeMethod(
      &ChangeNotifier(),
      [] {
        std::vector<const TDiagramRoute*> told;
        // The list is emptied before anything is emitted. A listener that changes a path again
        // then starts a new notice, and the loop does not run over a list that is growing.
        told.swap(pathsToTell());
        for (const TDiagramRoute* r : told) {
          const int index = Diagrams().IndexOf(r);
          if (index < 0) continue;  // removed meanwhile
          emit ChangeNotifier().IntersectionChanged(Diagrams().At(index), -1, IntersectionChange::Edited);
        }
      },
      Qt::QueuedConnection);
}

}  // namespace

void TDiagramRoute::PathShapeChanged() {
  // Both lists depend on the path, so they are emptied before the trip log collection is told of
  // the new shape.
  VisibleTripLogs.clear();
  InvisibleTripLogs.clear();
  TripLogCollectionServices().NotifyPathShapeChanged(this);
  if (AnyIntersectionHasMeasuredPosition()) MainFormServices().EnableGeoCoordinatesCopying(true);
  if (TripLogCollectionServices().GetTripLogCount() > 0) tellViewsOfPath(this);
}

void TDiagramRoute::SetTripLogPlotsFonts(const TColorFontRecord (&plotFont)[kTripPlotFontLocationCount]) {
  std::copy(std::begin(plotFont), std::end(plotFont), std::begin(TripPlotCharFont));
  PlotWindowServices().SetChartFonts(this);
}

void TDiagramRoute::SetTripLogPlotsParametersToDefault(int direction) {
  if (direction < 0 || direction > 1) return;
  const PreferenceRecords& prefs = Preferences();
  // The fonts are shared by both directions, so resetting one direction resets the fonts of the
  // other as well. The style options and pens belong to the given direction alone.
  for (int i = 0; i < kTripPlotFontLocationCount; ++i) TripPlotCharFont[i] = prefs.TripPlotFonts[i];
  TripLogPlotStyle[direction].PlotStyleOptions = 0;
  for (int i = 0; i < kTripPlotPenLocationCount; ++i) TripLogPlotPenStyle[direction][i] = prefs.TripPlotPenStyles[i];
}

void TDiagramRoute::SetTripLogPlotPenStyle(int direction,
                                           const TTripLogPlotPenStyle (&pens)[kTripPlotPenLocationCount]) {
  if (direction < 0 || direction > 1) return;
  std::copy(std::begin(pens), std::end(pens), std::begin(TripLogPlotPenStyle[direction]));
  PlotWindowServices().SetChartPenStyle(this);
}

TDiagramTimingPlanRecord& TDiagramRoute::CurrentPlanRecord() {
  // The returned reference may be the shared fallback record. Anything written to that lasts until
  // the next such call, which sets it to defaults again.
  const int p = DocumentContext::instance().currentTimingPlanIndex();
  if (p >= 0 && p < int(DiagramTimingPlan.size())) return DiagramTimingPlan[size_t(p)];
  // A diagram read with fewer plans than the network: answer with defaults
  // rather than reading past the array.
  SetDiagramTimingPlanToDefault(fallbackPlan_);
  return fallbackPlan_;
}

void TDiagramRoute::ResetAnalysisRange() {
  FirstAnalysisIntersect[0] = FirstIntersect[0];
  FirstAnalysisIntersect[1] = FirstIntersect[1];
}

// ---------------------------------------------------------------------------
// First-cycle times

TFirstCycleTimes TDiagramRoute::GetFirstCycleTimes() {
  TFirstCycleDisplayedSettings& c = MyFirstCycleDisplayed;
  // The cached times are returned as long as IsClean holds; NotifyCycleCountChanged and
  // SetCurrentDisplayTime drop it.
  if (c.IsClean) return c.FirstCycleTimes;
  DocumentContext& doc = DocumentContext::instance();
  const TNetworkTimingPlanRecord& p = doc.currentTimingPlan();
  const double C = p.CycleLength;

  // These copies record which settings the cached times were made from. NotifyCycleCountChanged
  // compares them with the current plan.
  c.MyTimingPlan = doc.currentTimingPlanIndex();
  c.MyFirstCycleDisplayed = p.FirstCycleDisplayed;
  c.MyNetworkCycleOptions = p.NetworkCycleOptions;
  c.MySynchedDateTime = p.SynchedDateTime;

  const TDateTime S = localForCycles(p.SynchedDateTime);
  const bool nowCycle = p.hasCycleOption(coDisplayNowCycle);
  // Without a time chosen so far, the display of the current cycle starts from now. A time set by
  // SetCurrentDisplayTime is kept.
  if (c.MyFirstCycleTimeUTC == 0 && nowCycle) c.MyFirstCycleTimeUTC = nowUTC();
  const TDateTime F = localForCycles(c.MyFirstCycleTimeUTC);

  int n = p.firstCycleDisplayed();
  // Counted in local time like F: the cycles start at the local synchronisation time of day.
  if (nowCycle) n = CycleStartIndexAt(S, C, F, p.SynchedDateTime > 1);

  TFirstCycleTimes& t = c.FirstCycleTimes;
  t.LocalSynchTimeSec = safeFrac(S) * kSecondsPerDay;
  // A zero or damaged cycle length has no cycles to count: the first cycle
  // then starts at midnight instead of dividing by zero.
  const bool cycleOk = std::isfinite(C) && C > 0;
  // The fraction of S / C is the phase of the cycles against midnight. Synchronised at 08:00:30
  // (28830 s) with a 100 s cycle, 288.3 leaves 0.3, so cycles start at 30 s, and n = 2 gives 230
  // s. Rounding to four decimals keeps a quotient such as 287.99999999 from counting as almost a
  // whole cycle.
  t.FirstDisplayedCycleTimeLocalSec = cycleOk ? (safeFrac(round4(t.LocalSynchTimeSec / C)) + n) * C : 0.0;
  // The whole day comes from F, already moved back a day for late times, and the time of day from
  // the cycle start.
  const TDateTime firstLocal =
      (std::isfinite(F) ? std::trunc(F) : 0.0) + t.FirstDisplayedCycleTimeLocalSec / kSecondsPerDay;
  // Stored back as the beginning of the displayed span, against which SetCurrentDisplayTime tests
  // new times.
  c.MyFirstCycleTimeUTC = toUTC(firstLocal);

  const double L = double(GetLeastCommonNetworkCycleLength(C));
  const bool commonOk = std::isfinite(L) && L > 0;
  // The same phase calculation for the common cycle of the network: with L = 300, 28830 / 300 =
  // 96.1 leaves 0.1, so the common cycle starts at 30 s.
  t.MasterCycleStartTimeOfDayLocalSec = commonOk ? L * safeFrac(round4(t.LocalSynchTimeSec / L)) : 0.0;
  c.IsClean = true;
  return t;
}

void TDiagramRoute::NotifyCycleCountChanged() {
  TFirstCycleDisplayedSettings& c = MyFirstCycleDisplayed;
  DocumentContext& doc = DocumentContext::instance();
  const TNetworkTimingPlanRecord& p = doc.currentTimingPlan();
  // A cache already dropped stays dropped. Showing the current cycle, in the old or the new
  // options, also drops it, because those times move with the clock.
  const bool keep = c.IsClean && doc.currentTimingPlanIndex() == c.MyTimingPlan &&
                    p.NetworkCycleOptions == c.MyNetworkCycleOptions && !p.hasCycleOption(coDisplayNowCycle) &&
                    !hasMember(c.MyNetworkCycleOptions, coDisplayNowCycle) &&
                    p.FirstCycleDisplayed == c.MyFirstCycleDisplayed && p.SynchedDateTime == c.MySynchedDateTime;
  c.IsClean = keep;
}

void TDiagramRoute::SetCurrentDisplayTime(TDateTime t) {
  TFirstCycleDisplayedSettings& c = MyFirstCycleDisplayed;
  // A time inside the span already displayed needs no change. With 300 s drawn, the span reaches 5
  // minutes past the first cycle's start.
  if (c.MyFirstCycleTimeUTC <= t && t <= c.MyFirstCycleTimeUTC + DrawingParameter.MaxWholeCycleSeconds / kSecondsPerDay)
    return;
  const bool nowCycle = DocumentContext::instance().currentTimingPlan().hasCycleOption(coDisplayNowCycle) ||
                        hasMember(c.MyNetworkCycleOptions, coDisplayNowCycle);
  // Outside the current-cycle display, the time moves the diagram only while the cycle timer runs.
  if (!nowCycle && !DataModuleServices().CycleTimerActive()) return;
  c.IsClean = false;
  // A time of 0 means "back to now". It drops the cache and sets the new start, but leaves the
  // redraw to the caller.
  if (t != 0) {
    c.MyFirstCycleTimeUTC = t;
    RedrawDiagram();
  } else {
    c.MyFirstCycleTimeUTC = nowUTC();
  }
}

// ---------------------------------------------------------------------------
// GPS mapping

void TDiagramRoute::MapGPSCoordinates(IntersectionLink* startingIntersect, const TFullGPSCoordinates& fix,
                                      TGPSPositionMapping& mapping) const {
  // The intersections' points lie at altitude 0, so the fix is compared on
  // the ground too: its own altitude (tens of metres) would otherwise exceed
  // the tolerance right where the links are narrowest, at the intersections.
  TECRCoordinates P;
  GpsGeodesy::GetECRCoordinates(fix.Latitude, fix.Longitude, 0, P);
  // The course counts from north, so its sine is the east part and its cosine the north part,
  // matching dx and dy below.
  const double sinC = std::sin(fix.Course), cosC = std::cos(fix.Course);
  mapping.ClosestIntersect = nullptr;
  double t0 = 0, t = 0, q = 0;
  IntersectionLink* B = nullptr;
  // The links are tried from the starting intersection onward and the first acceptable one wins,
  // even if a later one lies nearer.
  for (IntersectionLink* A = startingIntersect; A && A->NextIntersect[0]; A = A->NextIntersect[0]) {
    IntersectionLink* next = A->NextIntersect[0];
    // A degree of longitude shrinks with the cosine of the latitude; without the factor, the
    // link's bearing would be wrong away from the equator.
    const double dx = std::cos(A->AvgLatitude) * (next->AvgLongitude - A->AvgLongitude);
    const double dy = next->AvgLatitude - A->AvgLatitude;
    const double len = std::sqrt(dx * dx + dy * dy);
    // Two intersections at the same point give no bearing and would divide by zero. The negated
    // test also skips NaN. t0 keeps the value of the link before.
    if (!(len > 0)) continue;
    // The cosine of the angle between course and link: 1 when driving to the right along it, -1
    // when driving to the left, near 0 when crossing.
    const double qq = (sinC * dx + cosC * dy) / len;
    const TECRCoordinates a{A->CartesianCoordinates[0], A->CartesianCoordinates[1], A->CartesianCoordinates[2]};
    const TECRCoordinates b{next->CartesianCoordinates[0], next->CartesianCoordinates[1],
                            next->CartesianCoordinates[2]};
    double e = 0, segLen = 0, tt = 0;
    ProjectPointOnLineSegment(a, b, P, e, segLen, tt);
    const float nextDistance = next->IntersectionParameters->Static.IntersectionWide.Distance;
    // The corridor is widest in mid-link and closes towards both ends: on a 1000 ft link it allows
    // 1200 at tt = 0.5 and 600 at tt = 0.25. Near the ends the tolerance of the nearer
    // intersection, at least 50, takes over.
    const double limit = (0.5 - std::fabs(0.5 - tt)) * 2.4 * nextDistance;
    double tol = tt > 0.5 ? next->DistanceTolerance : A->DistanceTolerance;
    if (!(tol > 50)) tol = 50;
    // Besides points alongside the link, this accepts the gap at the outside of a bend, where the
    // fix lies past the end of the previous link (t0 > 1) but before the start of this one (tt <
    // 0), and points beyond the two ends of the artery. On the first link tried, t0 is 0 and the
    // bend case cannot occur.
    const bool placed = (0 < tt && tt <= 1) || tt * t0 < 0 || (A == FirstIntersect[0] && tt <= 0) ||
                        (next == FirstIntersect[1] && tt > 1);
    // The course must lie within about 63 degrees of the link, in either direction. At a ground
    // speed below 0.5 the course is ignored, as a heading means little at a standstill.
    if (placed && e < std::max(limit, tol) && (std::fabs(qq) > 0.45 || fix.GroundSpeed < 0.5)) {
      mapping.ClosestIntersect = A;
      mapping.CourseProjectionOfClosestInt = qq;
      t = tt;
      q = qq;
      B = next;
      break;
    }
    t0 = tt;
  }

  const double maxWhole = DrawingParameter.MaxWholeCycleSeconds;
  // The negated test also catches NaN. The closest intersection may be set by now, but the other
  // fields of the mapping are left as the caller passed them.
  if (!(maxWhole >= 1)) return;  // not drawn yet

  if (mapping.ClosestIntersect) {
    const double bDistance = B->IntersectionParameters->Static.IntersectionWide.Distance;
    mapping.DirectionOfTravel = q < 0 ? DILeft : DIRight;
    mapping.IsInteriorPoint = 0 < t && t <= 1;
    mapping.DistanceFromIntersection = t * bDistance;
    // Past the end of the link, the distance is counted from B instead: t = 1.2 on a 500 ft link
    // gives 600 - 500 = 100 beyond B. Before the first intersection t is negative, and so is the
    // distance.
    if (t > 1) {
      mapping.DistanceFromIntersection = t * bDistance - bDistance;
      mapping.ClosestIntersect = B;
    }
    mapping.MappedPoint.X = int32_t(mapping.ClosestIntersect->Position +
                                    safeRound(mapping.DistanceFromIntersection * DrawingParameter.PixelPerFoot));
  }
  // Wraps the time into the drawn span, whether or not a link was found: an offset of 450 s with
  // 200 s drawn gives 2.2501, so 0.2501 x 200 = 50.02 s. The small addition takes a time a hair
  // short of a full span to the start of the next one.
  const double s = safeFrac(fix.SecondsOffset / maxWhole + 0.0001) * maxWhole;
  mapping.SecondsElapsed = s;
  // Time runs upward on the diagram, while pixel rows count downward.
  mapping.MappedPoint.Y =
      int32_t(DrawingParameter.TimeSpaceFrame.Bottom - safeRound(s * DrawingParameter.PixelPerSecond));
}

// ---------------------------------------------------------------------------
// Reversing the artery

void TDiagramRoute::FlipOrientation(bool makeUndoOperation) {
  DocumentContext& doc = DocumentContext::instance();
  const int index = Diagrams().IndexOf(this);
  // The undo step has to be recorded while the diagram is still in its old state.
  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::FlipDiagram{index});

  for (TDiagramTimingPlanRecord& plan : DiagramTimingPlan)
    for (int c = 0; c < kSpeedCategoryCount; ++c) {  // by value: the stored fields are not aligned
      const float right = plan.ModalDirectionalBandWeight[c][0];
      plan.ModalDirectionalBandWeight[c][0] = plan.ModalDirectionalBandWeight[c][1];
      plan.ModalDirectionalBandWeight[c][1] = right;
    }

  TArterialWideRecord& wide = ArterialParameters.ArterialWide;
  wide.OneWayForbiddenDirection = flipArterialDirection(wide.OneWayForbiddenDirection);
  wide.OrientationOfRight = flipCompass(wide.OrientationOfRight);
  std::swap(ArterialParameters.FlowVisibility[DIRight].ShowFlow, ArterialParameters.FlowVisibility[DILeft].ShowFlow);

  if (FirstIntersect[0]) {
    // The ring walks and predecessor searches below depend on the link pointers, so these are
    // rebuilt first.
    MakeIntersectionLinks();
    std::vector<IntersectionLink*> nodes;
    for (IntersectionLink* n = FirstIntersect[0]; n; n = n->NextIntersect[0]) nodes.push_back(n);
    const int N = int(nodes.size());
    const std::unordered_set<IntersectionLink*> own(nodes.begin(), nodes.end());
    // The label offset must be taken before the distances move along.
    const float oldFirstDistance = nodes.front()->IntersectionParameters->Static.IntersectionWide.Distance;

    // Ring predecessors, found before any record or pointer changes.
    std::vector<std::array<IntersectionLink*, kLinkTensionCount>> pred(nodes.size());
    // The number of a linked intersection is kept in the node that points to it, so renumbering a
    // node means writing to its predecessor in each ring, which may belong to another diagram.
    for (size_t i = 0; i < nodes.size(); ++i)
      for (int k = 0; k < kLinkTensionCount; ++k) pred[i][k] = GetPrevLinkedIntersect(nodes[i], LinkTensionIndex(k));

    // Band rings can be swapped only where every member lies on this artery:
    // swapping one member of a ring shared with another artery would leave
    // both rings open.
    std::vector<bool> bandSwappable(nodes.size(), true);
    for (size_t i = 0; i < nodes.size(); ++i)
      for (int k : {int(LTBandPrimaryRight), int(LTBandPrimaryLeft)}) {
        const IntersectionLink* m = nodes[i];
        // The step count ends the walk in a ring that does not lead back to its starting node.
        for (int step = 0; step <= TotalIntersectionCount(); ++step) {
          m = m->NextLinkedIntPtr[k];
          if (!m || !own.count(const_cast<IntersectionLink*>(m))) {
            bandSwappable[i] = false;
            break;
          }
          if (m == nodes[i]) break;
        }
      }
    // A node joins the other band ring only together with its ring mates.
    for (bool changed = true; changed;) {
      // Ruling out one node can rule out the next in its ring, so passes repeat until one changes
      // nothing. Nodes only go from swappable to not swappable, so this ends.
      changed = false;
      for (size_t i = 0; i < nodes.size(); ++i) {
        if (bandSwappable[i]) continue;
        for (int k : {int(LTBandPrimaryRight), int(LTBandPrimaryLeft)})
          for (size_t j = 0; j < nodes.size(); ++j)
            if (bandSwappable[j] && pred[j][k] == nodes[i]) {
              bandSwappable[j] = false;
              changed = true;
            }
      }
    }

    for (size_t i = 0; i < nodes.size(); ++i) {
      IntersectionLink* n = nodes[i];
      TIntersectionParameters& params = *n->IntersectionParameters;
      TIntersectionWideStaticRecord& w = params.Static.IntersectionWide;
      w.LocalOrientationOfRight = flipCompass(w.LocalOrientationOfRight);
      w.ExclusiveDirection = oppositeDirectionSet(w.ExclusiveDirection);
      // Distance is the length of the link from the previous intersection, so after the reversal a
      // node needs that of its old successor. Ascending order reads it before it is overwritten:
      // links A-B 300 and B-C 500 leave 300 at A and 500 at B, while C is set after the chain is
      // turned.
      if (i + 1 < nodes.size()) w.Distance = nodes[i + 1]->IntersectionParameters->Static.IntersectionWide.Distance;
      std::swap(w.LinkShape[0], w.LinkShape[1]);
      swapAxisApproaches(params.Static.ApproachData);
      for (TIntersectTimingPlanRecord& plan : params.TimingPlan) {
        plan.IntersectionWide.OneWayDeniedDirection =
            flipArterialDirection(plan.IntersectionWide.OneWayDeniedDirection);
        swapAxisApproaches(plan.ApproachData);
        // After the swap DILeft holds the former DIRight approach, so both sides end up with the
        // former right side's sequence, in line with the pedestrian data above.
        plan.ApproachData[DIRight].ApproachWide.PedPhaseSeq = plan.ApproachData[DILeft].ApproachWide.PedPhaseSeq;
        plan.ApproachData[DIInto].ApproachWide.PedPhaseSeq = plan.ApproachData[DIOutof].ApproachWide.PedPhaseSeq;
        for (auto& category : plan.BandParameter)
          for (int s = 0; s < kBandSourceCount; ++s) std::swap(category[0][s], category[1][s]);
      }
    }

    // Numbers count from 1, so with four intersections index 0 becomes number 4 and index 3
    // becomes 1. This has to precede the exchange of the band links below, as pred was found by
    // the old ring indices.
    for (size_t i = 0; i < nodes.size(); ++i)
      for (int k = 0; k < kLinkTensionCount; ++k)
        if (pred[i][k]) pred[i][k]->Link(k).NIntersect = uint16_t(N - int(i));

    for (size_t i = 0; i < nodes.size(); ++i) {
      IntersectionLink* n = nodes[i];
      if (bandSwappable[i]) {
        // Link record, pointer and route of a band ring describe the same neighbour and have to
        // move together.
        std::swap(n->Link(LTBandPrimaryRight), n->Link(LTBandPrimaryLeft));
        std::swap(n->NextLinkedIntPtr[LTBandPrimaryRight], n->NextLinkedIntPtr[LTBandPrimaryLeft]);
        std::swap(n->NextLinkedRoute[LTBandPrimaryRight], n->NextLinkedRoute[LTBandPrimaryLeft]);
      }
      std::swap(n->NextIntersect[0], n->NextIntersect[1]);
    }

    std::swap(FirstIntersect[0], FirstIntersect[1]);
    // The new first intersection is the former last one. It takes over the label offset, which
    // also holds the scroll position of the page.
    FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance = oldFirstDistance;

    // The flag marks the end of a section, so it has to move to the other side of the boundary.
    // With A, B, C and the flag on B, the new order is C, B, A: C takes it from B, and B takes A's
    // cleared one. Going forward reads each flag before it is replaced.
    for (IntersectionLink* n = FirstIntersect[0]; n && n->NextIntersect[0]; n = n->NextIntersect[0])
      n->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection =
          n->NextIntersect[0]->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection;
    doc.IntersectionLinksChanged = true;
  }

  // The analysis range still holds the old chain ends, so it is set to the whole reversed artery.
  ResetAnalysisRange();
  std::swap(TripLogPlotTitle[0], TripLogPlotTitle[1]);
  std::swap(TripLogPlotStyle[0], TripLogPlotStyle[1]);

  if (FirstIntersect[0] && anyHasGeoPositions(true))
    FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.XNtwrk = kUnplacedPosition;

  // Makes the next GetPage work out the page starts for the new order of distances.
  DgmState |= kDgmStateLayoutChanged;
  RedrawDiagram();
  doc.DocumentSaved = false;
}

// ---------------------------------------------------------------------------
// Paging

void TDiagramRoute::RecomputePageStarts() {
  StartPageDistance.clear();
  IntersectionLink* first = FirstIntersect[0];
  if (!first) return;
  IDiagramScales& scales = DiagramScales();
  const bool timeLocation = DiagramStatic.TypeOfDiagram == TimeLocation;
  int N = 0;
  for (IntersectionLink* n = first; n; n = n->NextIntersect[0]) ++N;

  double a, b, D = 0;
  // Here a is the room for labels, b the usable width of a page and D the length to be paged, all
  // in feet along the artery.
  if (timeLocation) {
    if (diagramForm_) diagramForm_->UpdateWindow();
    b = DrawingParameter.FeetPerPixel * DiagramStatic.Width * DrawingParameter.HPixelPerInch;
    a = DrawingParameter.InterSignalSpacing;
    D = (N + 1) * double(DrawingParameter.InterSignalSpacing);
  } else {
    a = scales.HorizontalTextSpace(*this) * DiagramStatic.HScale;
    for (IntersectionLink* n = first->NextIntersect[0]; n; n = n->NextIntersect[0])
      D += n->IntersectionParameters->Static.IntersectionWide.Distance;
    // Label room is taken off at both sides: at 1000 ft per inch, 10 inches wide with 1 inch of
    // text, a is 1000 and b is 8000.
    b = DiagramStatic.HScale * DiagramStatic.Width - 2 * a;
  }

  // A page no wider than nothing (label space wider than half the diagram,
  // or a layout not drawn yet) cannot advance: keep the diagram on one page.
  if (!(b > 0) || !std::isfinite(D) || D <= b + 0.001 * D || D / b > double(kMaxPages)) {
    // A negative first distance means the view stands on a later page. With a single page left, it
    // is brought back to the start.
    if (first->IntersectionParameters->Static.IntersectionWide.Distance < 0 && DiagramScalesInstalled()) {
      scales.ResetFirstDistance(*this);
      RedrawDiagram();
    }
    return;
  }

  if (timeLocation) {
    // Pages of a time-location diagram are evenly spaced, without regard to intersections: D =
    // 2500 and b = 1000 give three, starting at 0, 1000 and 2000.
    const int64_t pages = safeRound(std::trunc((D + b) / b));
    for (int64_t i = 0; i < pages; ++i) StartPageDistance.push_back(float(i * b));
    return;
  }

  // l is the position of the current intersection and h the next possible page start, normally the
  // intersection before it. With b = 8000, a = 1000 and intersections at 0, 5000, 9000 and 20000,
  // the starts are 0, 5000, 9000 and 17000: pages begin at intersections, and a link longer than a
  // page is cut into page widths.
  double h = 0, l = 0;
  for (IntersectionLink* n = first->NextIntersect[0]; n; n = n->NextIntersect[0]) {
    l += n->IntersectionParameters->Static.IntersectionWide.Distance;
    while (StartPageDistance.empty() || l - StartPageDistance.back() > b) {
      // A start within label room of the last one replaces it. This keeps starts more than a
      // apart, which GetPage needs to tell neighbouring pages from each other.
      if (!StartPageDistance.empty() && h - StartPageDistance.back() <= a)
        StartPageDistance.back() = float(h);
      else
        StartPageDistance.push_back(float(h));
      h = std::min(h + b, l);
      if (StartPageDistance.size() > kMaxPages) break;
    }
    h = l;
  }
}

int TDiagramRoute::GetPage() {
  if (DgmState & kDgmStateLayoutChanged) {
    RecomputePageStarts();
    DgmState &= uint8_t(~kDgmStateLayoutChanged);
  }
  if (StartPageDistance.empty() || !FirstIntersect[0]) return 0;
  // SetPage stores label room minus page start, so this gives the page start less the label room.
  // For a start of 5000 and a = 1000 the distance is -4000, and the first start at or above 4000
  // is the 5000 page.
  const double start = -double(FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance);
  const int last = int(StartPageDistance.size()) - 1;
  for (int i = 0; i < last; ++i)
    if (StartPageDistance[size_t(i)] >= start) return i;
  return last;
}

int TDiagramRoute::GetPageCount() {
  // Called for its side effect of bringing the page starts up to date.
  GetPage();
  return std::max<int>(1, int(StartPageDistance.size()));
}

void TDiagramRoute::SetPage(int newPage, bool makeUndoOperation) {
  const int current = GetPage();
  // With a single page there is nothing to turn to. This also makes sure that the list is not
  // empty when it is indexed below.
  if (newPage == current || GetPageCount() < 2) return;
  if (makeUndoOperation) ModelUndoRecorder().BeforeEdit(ModelEdit::PageDiagram{Diagrams().IndexOf(this), current});
  // Numbers past either end go to the last or the first page.
  newPage = std::min(newPage, int(StartPageDistance.size()) - 1);
  const double textSpace = DiagramScales().HorizontalTextSpace(*this);
  // Paging shifts the whole artery by moving its first intersection, leaving label room before the
  // page start. On page 0 the distance is the label room itself.
  FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance =
      float(textSpace * DiagramStatic.HScale - StartPageDistance[size_t(std::max(newPage, 0))]);
  DocumentContext::instance().DocumentSaved = false;
  RedrawDiagram();
  emit ChangeNotifier().DiagramChanged(this, DiagramChange::Page);
}
