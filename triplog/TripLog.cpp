/*
 * Implements the trip log: GPS points kept as offsets from a reference position, with times in
 * days, and the measures taken from them. A point is disabled by turning its time negative, so
 * walks over enabled points use ValidSucc() and ValidPred(), and times are read as absolute
 * values. Initialize() has to run before distances or headings mean anything, as it computes the
 * cosine and radii they are scaled by. Edits mark the cached count and stops list dirty and are
 * announced through ChangeNotifier(); speeds, headings and smoothed accelerations are worked out
 * when asked for.
 */
#include "triplog/TripLog.h"

#include "triplog/HeadingPathScope.h"
#include "triplog/TripLogTimeOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "appbase/ChangeNotifier.h"
#include "appbase/HookSlots.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "platform/Units.h"
#include "triplog/GeographUtils.h"
#include "triplog/TripLogCollection.h"
#include "triplog/UndoTripLogOperations.h"

const char* const kTripLogPeriodNames[kTripLogPeriodCount] = {
    "Other",    "Early morning", "AM",       "Midmorning", "Noon",     "Midday",        "PM",
    "Evening",  "Night",         "Off-peak", "Weekend",    "Holiday",  "Special event", "Period A",
    "Period B", "Period C",      "Period D", "Period E",   "Period F", "Period G",      "Period H"};
const char* const kTripLogTypeNames[4] = {"Neither", "Before", "After", "Atypical"};

namespace {

// Points closer than this are widened apart before a heading is taken.
constexpr double kHeadingBaseMeters = 6.0;
// Steps of the point-by-point widening before it goes on by path length.
constexpr int kHeadingWalkSteps = 32;
// A gap this many smallest steps wide holds an unlogged standstill.
constexpr double kGapSteps = 1.5;
// Above this smallest step (seconds) the three-point weights apply.
constexpr double kCoarseStepSeconds = 1.5;
constexpr double kTwoPi = 2 * M_PI;

double absTime(const TTripLogPoint& p) { return std::fabs(double(p.RelativeTime)); }

// One place of the smoothing window: a point, or a standing copy of one.
struct TripLogWindowPlace {
  int Index = 0;     // the point whose position it has
  double Time = 0;   // days
  double Speed = 0;  // m/s
};

}  // namespace

// ---------------------------------------------------------------------------
// Free functions

float FlipPointTime(float RelativeTime) {
  const long double smallestNormal = std::numeric_limits<float>::min();  // 2^-126
  // The tiny term matters only at time 0, which becomes -2^-126 and so differs from an enabled 0;
  // flipping again gives 0 back. For a time such as 0.5 it is lost in rounding and the result is
  // plain -0.5.
  return float(-static_cast<long double>(RelativeTime) - smallestNormal);
}

double DiffThreePoint(double x, double x0, double y0, double x1, double y1, double x2, double y2) {
  // Fits y = y0 + c1 (x - x0) + c2 (x - x0)^2 through the three points and returns its slope at x.
  // The three abscissas must differ, as their differences are divisors. For (0, 0), (1, 1), (2, 4)
  // at x = 1, c2 is 1 and c1 is 0, so the slope is 2.
  const double u1 = x1 - x0;
  const double u2 = x2 - x0;
  const double c2 = ((y2 - y0) - (u2 / u1) * (y1 - y0)) / (u2 * (u2 - u1));
  const double c1 = ((y1 - y0) - c2 * u1 * u1) / u1;
  return c1 + 2 * c2 * (x - x0);
}

bool IsVirtuallyStopped(double Speed) { return Speed < 0.45; }

// ---------------------------------------------------------------------------
// Life cycle

TTripLog::TTripLog() {
  std::memset(&Header, 0, sizeof Header);
  Header.SpecialLineWidth = kDefaultTripLogLineWidth;
}

TTripLog::~TTripLog() {
  // The windows and lists let go of this trip log while it is still whole.
  if (AnnouncedToLists) emit ChangeNotifier().TripLogChanged(this, TripLogChange::Removed, nullptr);
  // Passing true takes this log out of the lists of every diagram route, which would otherwise
  // keep a pointer to a destroyed object.
  InvalidateAffectedWindows(this, true);
}

void TTripLog::InitializeImport() {
  std::memset(&Header, 0, sizeof Header);
  SetVisibleInTimingPlanSimply(Doc().currentTimingPlanIndex(), true);
  Header.RecordedStartCycleTime = Doc().currentTimingPlan().SynchedDateTime;
  Header.SpecialLineWidth = kDefaultTripLogLineWidth;
  // Comes after the recorded cycle time is set, which it reads. Initialize() computes it again.
  SetSecondsFromCycleStartTime();
}

void TTripLog::Initialize(bool ValidateSignature) {
  // First of all, because the speeds below are divided by time steps that have to be positive.
  RemoveRedundantPoints();
  // Zero is an ordinary speed or heading for a single point, so values count as missing only when
  // every point has zero.
  const bool speedsMissing = std::all_of(Points.begin(), Points.end(), [](const auto& p) { return p.Speed == 0; });
  const bool headingsMissing = std::all_of(Points.begin(), Points.end(), [](const auto& p) { return p.Heading == 0; });
  const double latitude = Header.ReferenceLatitude;
  // The latitude is in radians. One cosine and one pair of radii serve the whole log, so distances
  // are flat approximations around the reference position.
  CosLatitude = std::cos(static_cast<long double>(latitude));
  GpsGeodesy::GetWGS84RadiiOfCurvatureMeters(latitude, RadiusOfCurvatureInPrimeVertical, RadiusOfCurvatureInMeridian);

  if ((speedsMissing || headingsMissing) && Points.size() >= 2) {
    for (size_t i = 0; i + 1 < Points.size(); ++i) {
      const double t0 = absTime(Points[i]);
      const double t1 = absTime(Points[i + 1]);
      if (!(t1 > t0)) continue;
      double v = GetArcDistanceMeters(Points[i], Points[i + 1]) / ((t1 - t0) * kSecondsPerDay);
      double heading = GetHeading(Points[i], Points[i + 1]);
      // From the second pair on, a moving point gets the slope of distance over time through its
      // two neighbours. With distances 0, 10 and 24 m at 0, 1 and 2 s the speed at the middle
      // point is 12 m/s, between the 10 and 14 m/s of the two pairs. A slow pair keeps its plain
      // quotient.
      if (i > 0 && v >= kStandingSpeedMps) {
        const TTripLogPoint& before = Points[i - 1];
        const double tb = absTime(before);
        const double d1 = GetArcDistanceMeters(before, Points[i]);
        const double d2 = GetArcDistanceMeters(before, Points[i + 1]);
        const double s1 = (t0 - tb) * kSecondsPerDay;
        const double s2 = (t1 - tb) * kSecondsPerDay;
        v = DiffThreePoint(s1, 0, 0, s1, d1, s2, d2);
        heading = GetHeading(before, Points[i + 1]);
      }
      // The value for the later point is provisional: the next pass replaces it, so it lasts only
      // at the end of the log, which has no pair of its own.
      if (speedsMissing) Points[i].Speed = Points[i + 1].Speed = float(v);
      if (headingsMissing) Points[i].Heading = Points[i + 1].Heading = float(heading);
    }
    PointsChangedFrom(0);
  }
  markCachesDirty();

  if (ValidateSignature) {
    TDigitalSignature computed{};
    ComputeDigitalSignature(computed);
    const bool zero = std::all_of(std::begin(Header.RecordedSignature.Bytes), std::end(Header.RecordedSignature.Bytes),
                                  [](uint8_t b) { return b == 0; });
    // The match is tested before the zero bytes, so DSNotSigned is given only to a zero signature
    // that does not match.
    if (std::memcmp(computed.Bytes, Header.RecordedSignature.Bytes, sizeof computed.Bytes) == 0)
      DigitalSignatureStatus = DSValid;
    else
      DigitalSignatureStatus = zero ? DSNotSigned : DSInvalid;
  }
  SetSecondsFromCycleStartTime();
}

bool TTripLog::IsValid() const {
  const double t = Header.StartTime, lon = Header.ReferenceLongitude, lat = Header.ReferenceLatitude;
  if (std::isnan(t) || std::isnan(lon) || std::isnan(lat)) return false;
  // Angles are in radians. Longitudes up to a full turn pass, so both a range of -180 to 180 and
  // one of 0 to 360 degrees are accepted.
  return IsDateTimeCredible(t) && std::fabs(lon) <= kTwoPi && std::fabs(lat) <= M_PI;
}

bool TTripLog::IsDateTimeCredible(TDateTime DateTime) {
  static const TDateTime earliest = EncodeDate(1950, 1, 1);
  static const TDateTime latest = EncodeDate(2150, 1, 1);
  return earliest < DateTime && DateTime < latest;
}

void TTripLog::markCachesDirty() {
  IsNValidPointsDirty = true;
  IsStopsListDirty = true;
}

// ---------------------------------------------------------------------------
// Points

bool TTripLog::IsPointValid(int Index) const {
  // The range test comes first, so the end marks -1 and PointCount() simply count as not valid.
  return Index >= 0 && Index < PointCount() && IsTimeEnabled(Points[size_t(Index)].RelativeTime);
}

void TTripLog::SetIsPointValid(int Index, bool Valid) {
  // The flip below only toggles, so a point already in the wanted state must be left alone or it
  // would change to the opposite.
  if (Index < 0 || Index >= PointCount() || IsPointValid(Index) == Valid) return;
  TTripLogPoint& p = Points[size_t(Index)];
  p.RelativeTime = FlipPointTime(p.RelativeTime);
  PointsChangedFrom(size_t(Index));
  markCachesDirty();
}

int TTripLog::GetNumValidPoints() {
  if (IsNValidPointsDirty) {
    NValidPoints = int32_t(
        std::count_if(Points.begin(), Points.end(), [](const auto& p) { return IsTimeEnabled(p.RelativeTime); }));
    IsNValidPointsDirty = false;
  }
  return NValidPoints;
}

int TTripLog::ValidSucc(int Index) const {
  // Looks strictly after Index and returns PointCount() when nothing is enabled there; -1 asks for
  // the first enabled point. With points 0, 2 and 5 of six enabled, 0 gives 2 and 5 gives 6.
  int i = std::max(Index + 1, 0);
  while (i < PointCount() && !IsTimeEnabled(Points[size_t(i)].RelativeTime)) ++i;
  return std::min(i, PointCount());
}

int TTripLog::ValidPred(int Index) const {
  // The mirror of ValidSucc(): strictly before Index, with -1 for none. PointCount() asks for the
  // last enabled point, and larger values are cut down to it.
  int i = std::min(Index, PointCount()) - 1;
  while (i >= 0 && !IsTimeEnabled(Points[size_t(i)].RelativeTime)) --i;
  return i;
}

int TTripLog::HighDrawPoint() const {
  const TTripLogCollection& c = TripLogCollection();
  // During playback the drawing ends at the point reached so far.
  if (c.PlaybackTripLog() == this) return c.PlayBackTripLogPointIndex;
  return PointCount() - 1;
}

double TTripLog::PointTime(int Index) const { return absTime(Points[size_t(Index)]); }

void TTripLog::AddPoint(const TTripLogPoint& Point) {
  // A fix without a time cannot be placed in the log.
  if (std::isnan(Point.RelativeTime)) return;
  if (!Points.empty()) {
    const TTripLogPoint& last = Points.back();
    // A second reading with the time of the last one is dropped, as times have to rise from point
    // to point.
    if (std::isnan(last.RelativeTime) || last.RelativeTime == Point.RelativeTime) return;
  }
  const size_t n = Points.size();
  // A slow reading close to both of the last two points replaces the last one. Of a standstill
  // read as A, B, C, D this leaves A and D, so its length in time is kept with two points.
  if (n >= 2 && GetArcDistanceMeters(Points[n - 1], Point) < kStandingRadiusMeters &&
      GetArcDistanceMeters(Points[n - 2], Point) < kStandingRadiusMeters && Point.Speed < kStandingSpeedMps) {
    Points[n - 1] = Point;  // a standing vehicle does not grow the log
    PointsChangedFrom(n - 1);
  } else
    Points.push_back(Point);  // amortised growth
  NumPointsChanged();
}

void TTripLog::RemoveRedundantPoints() {
  if (Points.size() < 2) return;
  // The longest run of strictly rising |time| from the first point stays: a
  // point whose time jumped ahead or back goes alone, never the points after it.
  std::vector<double> times(Points.size());
  for (size_t i = 0; i < Points.size(); ++i) times[i] = absTime(Points[i]);
  const std::vector<bool> keep = LongestRisingTimes(times, true);
  size_t kept = 0, firstMoved = Points.size();
  for (size_t i = 0; i < Points.size(); ++i) {
    if (!keep[i]) {
      firstMoved = std::min(firstMoved, i);
      continue;
    }
    // Moves points down in place; kept never passes i, so nothing is overwritten before it is
    // read. Times 0, 1, 9, 2, 3 lose the 9, and firstMoved is 2.
    if (kept != i) Points[kept] = Points[i];
    ++kept;
  }
  if (kept != Points.size()) {
    // Points before the first dropped one have kept their index, so the change is reported from
    // there on.
    PointsChangedFrom(firstMoved);
    Points.resize(kept);
    markCachesDirty();
  }
}

void TTripLog::CompactPoints() { Points.shrink_to_fit(); }

bool TTripLog::DisablePoint(int Index) {
  if (Index < 0 || Index >= PointCount()) return false;
  const TTripLogPoint& p = Points[size_t(Index)];
  const SpeedUnitIndex unit = ModelPreferences().Values().SpeedUnit;
  // Points hold m/s: the division gives mph, and the factor then turns mph into the user's unit.
  const double userSpeed = double(p.Speed) * SpeedFactorOf(unit) / kMetresPerSecondPerMph;
  MessageRequest request;
  request.title = QStringLiteral("Confirm Deletion");
  request.text =
      QStringLiteral("Disable this GPS reading from the Trip Log \"%1\"?").arg(GetDisplayName()) +
      QStringLiteral("\n\n") +
      QString::asprintf("Point #%d, at %.0f seconds, %.1f ", Index + 1, absTime(p) * kSecondsPerDay, userSpeed) +
      SpeedUnitAbbreviation(unit);
  request.detail = QString::fromLatin1(kConfirmDeletionFooter);
  request.type = mtWarning;
  request.buttons = mbYesNo;
  request.helpContext = kTripLogPointHelpContext;
  // Nothing has been changed up to here, so a refusal needs no clean-up.
  if (messageSink().ask(request) != mrYes) return false;

  // The undo step is made while the point is still enabled.
  DocumentUndoList().Add(std::make_unique<TUndoDisableTripLogPoints>(*this));
  SetIsPointValid(Index, false);
  HighlightedPoints.clear();
  NumPointsChanged();
  IsStopsListDirty = true;
  InvalidateAffectedWindows(this, true);
  InvalidateAffectedTripLogPlots();
  return true;
}

// ---------------------------------------------------------------------------
// Announcements

void TTripLog::NumPointsChanged() {
  Doc().DocumentSaved = false;
  emit ChangeNotifier().TripLogChanged(this, TripLogChange::Row, nullptr);
  markCachesDirty();
}

void TTripLog::NotifyStartTimeChanged() {
  Doc().DocumentSaved = false;
  emit ChangeNotifier().TripLogChanged(this, TripLogChange::StartTime, nullptr);
}

void TTripLog::InvalidateAffectedWindows(const void* Sender, bool ApplicabilityNowUncertain) {
  // Only ever sets the flag: a plain redraw must not hide that the stops are already out of date.
  IsStopsListDirty = IsStopsListDirty || ApplicabilityNowUncertain;
  NetworkViewServices().InvalidateNetworkView();
  DiagramList& diagrams = Diagrams();
  for (int i = 0; i < diagrams.Count(); ++i) {
    TDiagramRoute* route = diagrams.At(i);
    auto& visible = route->VisibleTripLogs;
    auto& invisible = route->InvisibleTripLogs;
    const auto v = std::find(visible.begin(), visible.end(), this);
    const auto u = std::find(invisible.begin(), invisible.end(), this);
    // A route that shows this log is redrawn, and one that hides it only when the log leaves the
    // hidden list. A route that has it in neither list is redrawn as well. Entries are erased
    // before the redraw so that it does not meet the old classification.
    if (v != visible.end()) {
      if (ApplicabilityNowUncertain) visible.erase(v);
      route->RedrawDiagram();
    } else if (u != invisible.end()) {
      if (ApplicabilityNowUncertain) {
        invisible.erase(u);
        route->RedrawDiagram();
      }
    } else {
      route->RedrawDiagram();
    }
  }
  emit ChangeNotifier().TripLogChanged(this, TripLogChange::CheckedPoints, Sender);
}

void TTripLog::InvalidateAffectedTripLogPlots() {
  emit ChangeNotifier().TripLogChanged(this, TripLogChange::Series, nullptr);
}

void TTripLog::UpdateAffectedTripLogPlaybackWindows() {
  emit ChangeNotifier().TripLogChanged(this, TripLogChange::Playback, nullptr);
}

// ---------------------------------------------------------------------------
// Positions

void TTripLog::GetGeographicCoordinates(int Index, double& Lat, bool InDegrees, double& Lon) const {
  const TTripLogPoint& p = Points[size_t(Index)];
  Lat = Header.ReferenceLatitude + double(p.RelativeLatitude);
  Lon = Header.ReferenceLongitude + double(p.RelativeLongitude);
  if (InDegrees) {
    Lat *= 180 / M_PI;
    Lon *= 180 / M_PI;
  }
}

TECRCoordinates TTripLog::PointXYZ(int Index) const {
  const TTripLogPoint& p = Points[size_t(Index)];
  TECRCoordinates xyz;
  GpsGeodesy::GetECRCoordinates(Header.ReferenceLatitude + double(p.RelativeLatitude),
                                Header.ReferenceLongitude + double(p.RelativeLongitude),
                                Header.ReferenceAltitude + double(p.RelativeAltitude), xyz);
  return xyz;
}

void TTripLog::GetFullGPSCoordinates(int Index, TFullGPSCoordinates& Coordinates) const {
  const TTripLogPoint& p = Points[size_t(Index)];
  GetGeographicCoordinates(Index, Coordinates.Latitude, false, Coordinates.Longitude);
  Coordinates.Altitude = Header.ReferenceAltitude + double(p.RelativeAltitude);
  Coordinates.GroundSpeed = p.Speed;
  Coordinates.Course = p.Heading;
  // Time since the start of the log, moved by where the start lies against the cycle and by the
  // log's own time advance.
  Coordinates.SecondsOffset = absTime(p) * kSecondsPerDay + SecondsFromCycleStartTime + double(Header.TimeAdvance);
  const TTripLogCollection& c = TripLogCollection();
  // k counts the playback steps still to go before the point is reached. With n = 4 and k = 1 the
  // position is a quarter of the start and three quarters of the end, and the time lies one
  // interval before that of the point. Speed and course stay those of the point.
  const int k = c.PlayBackSubStep, n = c.PlayBackSubStepCount;
  if (c.PlaybackTripLog() == this && Index == c.PlayBackTripLogPointIndex && k > 0 && n > 0) {
    Coordinates.SecondsOffset -= k * c.FPlayBackInterval * kSecondsPerDay;
    const double f = double(k) / n;
    // Mixed in Cartesian coordinates and turned back afterwards, so a jump of the longitude at 180
    // degrees does no harm.
    const TECRCoordinates mix{f * c.PlayBackStartXYZ.x + (1 - f) * c.PlayBackEndXYZ.x,
                              f * c.PlayBackStartXYZ.y + (1 - f) * c.PlayBackEndXYZ.y,
                              f * c.PlayBackStartXYZ.z + (1 - f) * c.PlayBackEndXYZ.z};
    GpsGeodesy::GetLatLongAltCoordinates(mix, Coordinates.Latitude, Coordinates.Longitude, Coordinates.Altitude);
  }
}

// ---------------------------------------------------------------------------
// Display and visibility

bool IsUnverifiedTripLogSource(uint8_t Source) {
  switch (Source) {
    case TLRecorded:
    case TLPrerecordedDownload:
    case TLVerifiedTableFileImport:
    case TLVerifiedShapeFileImport:
    case TLVerifiedKmlFileImport:
    case TLVerifiedGpxFileImport:
    case TLVerifiedNmeaFileImport:
      return false;
    // A source that is not listed above counts as unverified, so a new verified kind has to be
    // added there.
    default:
      return true;
  }
}

bool TTripLog::IsSourceVerified() const {
  // Only a signature that matches vouches for the source: a trip log read
  // with its signature bytes zeroed (DSNotSigned) may have been edited.
  return !IsUnverifiedTripLogSource(Header.TripLogSource) && DigitalSignatureStatus == DSValid;
}

QString TTripLog::GetDisplayName() const {
  const QString name = Header.Name.get();
  // A recorded log goes without the prefix even when its signature does not match.
  if (!IsSourceVerified() && Header.TripLogSource != TLRecorded &&
      Preferences().DesktopParams.ShowWarning(SWUnverifiableTripLogs))
    return QStringLiteral("(imported) ") + name;
  return name;
}

QString TTripLog::GetDurationString() const {
  if (Points.empty()) return QStringLiteral("0");
  // Rounded to whole seconds before it is split, so no part can show 60: 3725.6 s becomes 3726 and
  // reads 1:02:06. The last point counts even when it is disabled.
  const long long seconds = std::llround(absTime(Points.back()) * kSecondsPerDay);
  return QString::asprintf("%lld:%2.2lld:%2.2lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

TDateTime TTripLog::GetStartCycleTime() const {
  return Header.OverrideStartCycleTime ? Header.EffStartCycleTime : Header.RecordedStartCycleTime;
}

void TTripLog::SetSecondsFromCycleStartTime() {
  SecondsFromCycleStartTime =
      ::SecondsFromCycleStartTime(Header.StartTime) - ::SecondsFromCycleStartTime(GetStartCycleTime());
}

bool TTripLog::IsVisibleInTimingPlan(int TimPlan) const {
  return Header.IsVisibleInPlan == TPAll ||
         (Header.IsVisibleInPlan == TPSelected && MyApplicableTimingPlans.IncludesTimingPlan(TimPlan));
}

void TTripLog::SetVisibleInTimingPlanSimply(int TimPlan, bool Visible) {
  if (Header.IsVisibleInPlan != TPSelected) {
    // Outside the selected mode TimPlan is ignored and the change holds for all plans: hiding a
    // log shown everywhere in one plan hides it in every plan.
    Header.IsVisibleInPlan = Visible ? TPAll : TPNone;
  } else if (Visible) {
    MyApplicableTimingPlans.AddTimingPlan(TimPlan);
  } else {
    MyApplicableTimingPlans.DeleteTimingPlan(TimPlan);
  }
}

// ---------------------------------------------------------------------------
// Geometry and motion measures

float TTripLog::GetDeltaLongitudeMeters(const TTripLogPoint& A, const TTripLogPoint& B) const {
  // The difference is wrapped so that two points on either side of the 180 degree meridian come
  // out a short way apart and not almost a full turn. Positive values point from A eastwards to B.
  return float(WrapLongitudeRadians(double(B.RelativeLongitude) - double(A.RelativeLongitude)) *
               RadiusOfCurvatureInPrimeVertical * double(CosLatitude));
}

float TTripLog::GetDeltaLatitudeMeters(const TTripLogPoint& A, const TTripLogPoint& B) const {
  return float((double(B.RelativeLatitude) - double(A.RelativeLatitude)) * RadiusOfCurvatureInMeridian);
}

float TTripLog::GetArcDistanceMeters(const TTripLogPoint& A, const TTripLogPoint& B) const {
  return std::hypot(GetDeltaLatitudeMeters(A, B), GetDeltaLongitudeMeters(A, B));
}

float TTripLog::GetHeading(const TTripLogPoint& A, const TTripLogPoint& B) const {
  // The eastward part goes first and the northward part second, so the angle is taken from north.
  return float(ArcTan2Safe(GetDeltaLongitudeMeters(A, B), GetDeltaLatitudeMeters(A, B)));
}

void TTripLog::BuildHeadingPath(HeadingPath& Path) const {
  // Builds two parallel lists of the enabled points: their indices and the path length up to each.
  // Both are in rising order, which GetHeading() needs for its searches. Enabled points 0, 2 and 3
  // with 5 and 7 m between them give the lengths 0, 5 and 12.
  Path.Index.clear();
  Path.Metres.clear();
  Path.Index.reserve(Points.size());
  Path.Metres.reserve(Points.size());
  double metres = 0;
  for (int i = ValidSucc(-1); i < PointCount(); i = ValidSucc(i)) {
    if (!Path.Index.empty()) metres += GetArcDistanceMeters(Points[size_t(Path.Index.back())], Points[size_t(i)]);
    Path.Index.push_back(i);
    Path.Metres.push_back(metres);
  }
}

float TTripLog::GetHeading(int IndexA, int IndexB) const {
  // The first and last enabled points bound the widening: neither side is moved onto them.
  const int first = ValidSucc(-1);
  const int last = ValidPred(PointCount());
  int a = IndexA, b = IndexB;
  // The pair is widened a point on each side at a time until it lies far
  // enough apart. Where the points stay close for long (a long standstill,
  // or a turn back where the way out and the way back lie side by side)
  // that walk could run through the whole log: after a few steps each side
  // moves on by path length instead, found by a search.
  for (int step = 0; GetArcDistanceMeters(Points[size_t(a)], Points[size_t(b)]) < kHeadingBaseMeters; ++step) {
    if (step == kHeadingWalkSteps) {
      HeadingPath local;
      // The analysing log is not const: its kept path is filled here.
      if (headingPath_.Index.empty())
        BuildHeadingPath(triplogdetail::headingPathKeptFor == this ? const_cast<HeadingPath&>(headingPath_) : local);
      // The kept path serves later calls on the log being analysed; any other log uses the local
      // one, which is built again on each call that gets this far.
      const HeadingPath& path = headingPath_.Index.empty() ? local : headingPath_;
      const std::vector<int>& index = path.Index;
      const std::vector<double>& metres = path.Metres;
      const auto n = std::ptrdiff_t(index.size());
      // With fewer than three enabled points there is none between the ends to move to.
      if (n < 3) break;
      // Turns point indices into places in the path. A disabled point takes the place of the next
      // enabled one, and an index past the last enabled point gives n, which ends the search
      // below.
      const std::ptrdiff_t pa = std::lower_bound(index.begin(), index.end(), IndexA) - index.begin();
      const std::ptrdiff_t pb = std::lower_bound(index.begin(), index.end(), IndexB) - index.begin();
      const std::ptrdiff_t ca = std::lower_bound(index.begin(), index.end(), a) - index.begin();
      const std::ptrdiff_t cb = std::lower_bound(index.begin(), index.end(), b) - index.begin();
      if (pa >= n || pb >= n || ca >= n || cb >= n) break;
      // A: the last point at least the base length of path before IndexA,
      // never the first point; B: the first one as far after IndexB, never
      // the last point; neither closer than the walk has come.
      std::ptrdiff_t qa =
          std::upper_bound(metres.begin(), metres.begin() + pa + 1, metres[size_t(pa)] - kHeadingBaseMeters) -
          metres.begin() - 1;
      // With 40 m of path at IndexA the search finds the last place at 34 m or less, or -1 when
      // there is none. The inner bound then lifts it to place 1, or to ca if that is 0, and the
      // outer one keeps it from falling behind the walk.
      qa = std::min(ca, std::max(qa, std::min<std::ptrdiff_t>(ca, 1)));
      std::ptrdiff_t qb =
          std::lower_bound(metres.begin() + pb, metres.end(), metres[size_t(pb)] + kHeadingBaseMeters) - metres.begin();
      // The same towards the end: a search that finds nothing gives n, which is cut to n - 2
      // unless the walk is already further on.
      qb = std::max(cb, std::min(qb, std::max<std::ptrdiff_t>(cb, n - 2)));
      a = index[size_t(qa)];
      b = index[size_t(qb)];
      break;
    }
    bool moved = false;
    if (const int p = ValidPred(a); p > first) {
      a = p;
      moved = true;
    }
    if (const int s = ValidSucc(b); s < last) {
      b = s;
      moved = true;
    }
    // Both sides are at their limit, so the heading is taken from the pair as it stands, however
    // close.
    if (!moved) break;
  }
  return GetHeading(Points[size_t(a)], Points[size_t(b)]);
}

float TTripLog::GetMeasuredPointToPointDistance(int ToIndex) const {
  // The step is measured from the raw neighbour, enabled or not, so the first point has none.
  if (ToIndex <= 0 || ToIndex >= PointCount()) return 0;
  return float(GetConstrainedSegmentLength(PointXYZ(ToIndex - 1), PointXYZ(ToIndex),
                                           Points[size_t(ToIndex - 1)].RelativeAltitude,
                                           Points[size_t(ToIndex)].RelativeAltitude));
}

float TTripLog::GetSpeedToNextValidPoint(int Index) const {
  const TTripLogPoint& p = Points[size_t(Index)];
  const int next = ValidSucc(Index);
  // The last enabled point has no step to measure and falls back on its recorded speed, as does a
  // step without a positive duration.
  if (next >= PointCount()) return p.Speed;
  const double seconds = (PointTime(next) - absTime(p)) * kSecondsPerDay;
  if (!(seconds > 0)) return p.Speed;
  return float(GetArcDistanceMeters(p, Points[size_t(next)]) / seconds);
}

float TTripLog::GetDistanceTravelled(int FromIndex, int ToIndex, bool MovingOnly) const {
  // Starts at the first enabled point at or after FromIndex; ToIndex is included.
  int r = ValidSucc(FromIndex - 1);
  if (r >= PointCount()) return 0;
  TECRCoordinates current = PointXYZ(r);
  double feet = 0;
  for (int q = ValidSucc(r); q <= ToIndex && q < PointCount(); r = q, q = ValidSucc(q)) {
    const TTripLogPoint& Q = Points[size_t(q)];
    const TTripLogPoint& R = Points[size_t(r)];
    // A pair counts as moving only when both of its ends do. The position in current advances only
    // with a counted pair while r moves on regardless, so the wandering of a standing vehicle is
    // not added up and the next counted stretch begins where the last one ended.
    if (!MovingOnly || (Q.Speed >= kStandingSpeedMps && R.Speed >= kStandingSpeedMps)) {
      const TECRCoordinates to = PointXYZ(q);
      feet += GetConstrainedSegmentLength(current, to, R.RelativeAltitude, Q.RelativeAltitude);
      current = to;
    }
  }
  return float(feet);
}

float TTripLog::GetTimeInMotion(int FromIndex, int ToIndex) const {
  int r = ValidSucc(FromIndex - 1);
  double seconds = 0;
  for (int q = ValidSucc(r); q <= ToIndex && q < PointCount(); r = q, q = ValidSucc(q)) {
    const TTripLogPoint& Q = Points[size_t(q)];
    const TTripLogPoint& R = Points[size_t(r)];
    // The same test as in GetDistanceTravelled(), so that the time fits the moving distance.
    if (Q.Speed >= kStandingSpeedMps && R.Speed >= kStandingSpeedMps)
      seconds += (absTime(Q) - absTime(R)) * kSecondsPerDay;
  }
  return float(seconds);
}

float TTripLog::GetTimeOfSpeedCrossing(int Index, float& Frac, double SpeedMph) const {
  // The time of Index goes with Frac = 1: a caller that places the crossing
  // with Frac finds it where the time says.
  const TTripLogPoint& at = Points[size_t(Index)];
  Frac = 1;
  const int pred = ValidPred(Index);
  if (pred < 0) return float(absTime(at));
  const TTripLogPoint& before = Points[size_t(pred)];
  if (at.Speed != before.Speed) {
    // Interpolates between the previous enabled point and this one. Slowing from 10 m/s at 100 s
    // to 0 at 104 s, 5 mph (2.2352 m/s) gives f = 0.776 and a time of about 103.1 s; the function
    // itself works in days. A fraction outside 0 to 1 means that the speed was not crossed here.
    const double f = (SpeedMph * kMetresPerSecondPerMph - before.Speed) / (double(at.Speed) - before.Speed);
    if (0 <= f && f <= 1) {
      Frac = float(f);
      return float((1 - f) * absTime(before) + f * absTime(at));
    }
  }
  return float(absTime(at));
}

float TTripLog::GetSmoothedAcceleration(int Index, float& Speed) const { return smoothedAcceleration(Index, &Speed); }

float TTripLog::GetSmoothedAcceleration(int Index) const { return smoothedAcceleration(Index, nullptr); }

float TTripLog::smoothedAcceleration(int Index, float* SpeedOut) const {
  float ignored = 0;
  float& Speed = SpeedOut ? *SpeedOut : ignored;
  if (Index < 0 || Index >= PointCount()) return 0;
  Speed = Points[size_t(Index)].Speed;
  if (Index == PointCount() - 1) return 0;
  Speed = GetSpeedToNextValidPoint(Index);
  // No acceleration is given for a point that stands or that has just left a standstill.
  if (Speed < kStandingSpeedMps) return 0;
  if (const int pred = ValidPred(Index); pred >= 0 && GetSpeedToNextValidPoint(pred) < kStandingSpeedMps) return 0;

  // Seven places: three enabled points before Index where there are, then
  // consecutive enabled points, the last repeated past the end of the log.
  constexpr int kPlaces = 7, kMiddle = 3;
  int start = Index;
  for (int k = 0; k < kMiddle; ++k)
    if (const int p = ValidPred(start); p >= 0) start = p;
  // When no enabled point lies before a disabled Index, the window has to start at the next
  // enabled one.
  if (!IsPointValid(start)) start = ValidSucc(start);
  TripLogWindowPlace w[kPlaces];
  int j = start;
  for (int k = 0; k < kPlaces; ++k) {
    // Repeated places have equal times, and the differences taken below then count as 0.
    const int index = j < PointCount() ? j : ValidPred(PointCount());
    w[k] = {index, PointTime(index), Points[size_t(index)].Speed};
    if (j < PointCount()) j = ValidSucc(j);
  }

  // The smallest step between raw neighbours around Index.
  double step = PointTime(Index + 1) - PointTime(Index);
  for (int i = std::max(Index - 3, 0); i <= Index + 3 && i + 1 < PointCount(); ++i)
    if (const double d = PointTime(i + 1) - PointTime(i); d > 0 && (d < step || !(step > 0))) step = d;

  // Gap completion, walking outward from the middle: a gap wider than 1.5
  // smallest steps receives a standing copy of its inner neighbour one step
  // out, the outer places shifting one place outward (the outermost one is
  // dropped); the walk goes on from the copy, so a long gap fills place by
  // place. The right side is completed first.
  if (step > 0) {
    // With a step of 1 s, the middle at 10 s and the next point at 14 s, the three right places
    // become standing copies at 11, 12 and 13 s, and the real point drops out.
    for (int k = kMiddle; k + 1 < kPlaces; ++k)
      if (w[k + 1].Time - w[k].Time > kGapSteps * step) {
        for (int m = kPlaces - 1; m > k + 1; --m) w[m] = w[m - 1];
        w[k + 1] = {w[k].Index, w[k].Time + step, 0};
      }
    for (int k = kMiddle; k - 1 >= 0; --k)
      if (w[k].Time - w[k - 1].Time > kGapSteps * step) {
        for (int m = 0; m < k - 1; ++m) w[m] = w[m + 1];
        w[k - 1] = {w[k].Index, w[k].Time - step, 0};
      }
  }

  double a[5];
  for (int k = 0; k < 5; ++k) {
    // Each entry is the change of speed across two places, centred on the one between them, so
    // a[2] belongs to the middle of the window.
    const double seconds = (w[k + 2].Time - w[k].Time) * kSecondsPerDay;
    a[k] = seconds > 0 ? (w[k + 2].Speed - w[k].Speed) / seconds : 0;
  }
  // Both sets of weights add up to 1. A lone a[2] of 1.6 gives 0.8 with these three and 0.6 with
  // the five used for finer steps. In this branch Speed stays that of the step to the next enabled
  // point.
  if (step * kSecondsPerDay > kCoarseStepSeconds) return float(0.25 * a[1] + 0.5 * a[2] + 0.25 * a[3]);

  // The speed over the middle places from their positions, when asked for.
  if (!SpeedOut) return float(0.0625 * (a[0] + a[4]) + 0.25 * (a[1] + a[3]) + 0.375 * a[2]);
  // A standing copy has the position of its inner neighbour, so a filled gap adds time but no
  // distance and lowers this speed. The acceleration is the same whether or not the speed is asked
  // for.
  const double seconds = (w[4].Time - w[2].Time) * kSecondsPerDay;
  if (seconds > 0) {
    const double feet = GetConstrainedSegmentLength(PointXYZ(w[2].Index), PointXYZ(w[4].Index), 0, 0);
    Speed = float(feet * kMetresPerFoot / seconds);
  } else {
    Speed = 0;
  }
  return float(0.0625 * (a[0] + a[4]) + 0.25 * (a[1] + a[3]) + 0.375 * a[2]);
}
