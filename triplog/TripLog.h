#pragma once
// One trip log: the record of a test drive. A stored header fixes a reference
// position and a start time; the points are stored relative to them in six
// singles each, so that long logs stay small in memory and in files. The
// class also keeps the caches that drawing and analysis fill and announces
// its changes to the windows as the change notifier's TripLogChanged
// notices, so it links no widgets.
//
// Angles in radians, altitudes and distances between points in metres,
// distances against intersections in feet, speeds in metres per second,
// times in days (date-times) unless a name says seconds.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "model/ApplicableTimingPlans.h"
#include "model/NeighbourServices.h"
#include "platform/DateTime.h"
#include "platform/ShortString.h"

class TDiagramRoute;
class TStream;

enum TTripLogTimingPlanIndex : uint8_t { TPNone, TPAll, TPSelected };
enum TTripLogType : uint8_t { TLNeither, TLBefore, TLAfter, TLATypical };
enum TTripLogSourceIndex : uint8_t {
  TLRecorded,
  TLPrerecordedDownload,
  TLVerifiedTableFileImport,
  TLUnverifiedTableFileImport,
  TLVerifiedShapeFileImport,
  TLUnverifiedShapeFileImport,
  TLVerifiedKmlFileImport,
  TLUnverifiedKmlFileImport,
  TLVerifiedGpxFileImport,
  TLUnverifiedGpxFileImport,
  TLVerifiedNmeaFileImport,
  TLUnverifiedNmeaFileImport
};
// DSValid also for a trip log the program vouches for before it was ever
// written (recorded, downloaded, imported from a signed file): the first
// write signs it.
enum TDigitalSignatureStatus : uint8_t { DSNotSigned, DSInvalid, DSValid };

// The imports of unverifiable origin (and any source value not known).
bool IsUnverifiedTripLogSource(uint8_t Source);

// Bits of DisplayOptions.
enum : uint8_t { DOSpecialColor = 1, DOSpecialLineWidth = 2, DOSpeedColoredPoints = 4 };

inline constexpr int kTripLogPeriodCount = 21;
extern const char* const kTripLogPeriodNames[kTripLogPeriodCount];
extern const char* const kTripLogTypeNames[4];

// Speeds below this count as standing (metres per second).
inline constexpr double kStandingSpeedMps = 0.2;
// A fix this close (metres) to both of the last two points of a standing
// vehicle replaces the last point.
inline constexpr double kStandingRadiusMeters = 1.4;
// The line width of a new trip log, inches.
inline constexpr float kDefaultTripLogLineWidth = 0.015f;

#pragma pack(push, 1)
struct TDigitalSignature {
  uint8_t Bytes[24];
};

// The stored header, 156 bytes, written and read byte for byte.
struct TTripLogHeader {
  ShortString<63> Name;              // UTF-8
  TDateTime StartTime;               // UTC of the first fix
  TDateTime RecordedStartCycleTime;  // UTC signal cycle start when recorded
  double ReferenceLongitude;         // east positive
  double ReferenceLatitude;          // north positive
  double ReferenceAltitude;          // metres
  TTripLogTimingPlanIndex IsVisibleInPlan;
  TTripLogType TripLogType;
  TTripLogSourceIndex TripLogSource;
  uint8_t DisplayOptions;
  int32_t SpecialColor;   // 0x00BBGGRR or a system colour
  float TimeAdvance;      // seconds along the time axis of diagrams
  uint8_t TripLogPeriod;  // 0..20
  uint8_t Reserved1;
  uint8_t Reserved2;
  uint8_t OverrideStartCycleTime;
  TDateTime EffStartCycleTime;
  TDigitalSignature RecordedSignature;  // all zero: never signed
  float SpecialLineWidth;               // inches
};

// One stored point, relative to the header.
struct TTripLogPoint {
  float RelativeTime;       // days since StartTime; negative: disabled
  float RelativeLongitude;  // radians
  float RelativeLatitude;   // radians
  float RelativeAltitude;   // metres
  float Speed;              // metres per second over ground
  float Heading;            // radians clockwise from north
};
#pragma pack(pop)
static_assert(sizeof(TDigitalSignature) == 24);
static_assert(sizeof(TTripLogHeader) == 156);
static_assert(offsetof(TTripLogHeader, StartTime) == 64);
static_assert(offsetof(TTripLogHeader, RecordedStartCycleTime) == 72);
static_assert(offsetof(TTripLogHeader, ReferenceLongitude) == 80);
static_assert(offsetof(TTripLogHeader, ReferenceLatitude) == 88);
static_assert(offsetof(TTripLogHeader, ReferenceAltitude) == 96);
static_assert(offsetof(TTripLogHeader, IsVisibleInPlan) == 104);
static_assert(offsetof(TTripLogHeader, SpecialColor) == 108);
static_assert(offsetof(TTripLogHeader, TimeAdvance) == 112);
static_assert(offsetof(TTripLogHeader, TripLogPeriod) == 116);
static_assert(offsetof(TTripLogHeader, OverrideStartCycleTime) == 119);
static_assert(offsetof(TTripLogHeader, EffStartCycleTime) == 120);
static_assert(offsetof(TTripLogHeader, RecordedSignature) == 128);
static_assert(offsetof(TTripLogHeader, SpecialLineWidth) == 152);
static_assert(sizeof(TTripLogPoint) == 24);

using TTripLogPointArray = std::vector<TTripLogPoint>;

// Disabling and enabling: t becomes -t - 2^-126 (the smallest normal single),
// computed in extended precision; the operation undoes itself and makes even
// time 0 negative.
float FlipPointTime(float RelativeTime);
// A point is enabled exactly when its time is not negative (-0 is enabled).
inline bool IsTimeEnabled(float RelativeTime) { return !(RelativeTime < 0); }

// The derivative at x of the parabola through (x0, y0), (x1, y1), (x2, y2).
double DiffThreePoint(double x, double x0, double y0, double x1, double y1, double x2, double y2);

// A speed below 0.45 m/s counts as a stop.
bool IsVirtuallyStopped(double Speed);

// One pass of the trip log by an intersection of a diagram.
struct TIntersectionCrossing {
  IntersectionLink* Intersection = nullptr;
  // The enabled point at the start of the GPS segment that passes it (for a
  // corner match: the enabled point before the corner).
  int32_t StartingIndex = 0;
  float FracDistance = 0;     // where along that segment, 0..1; 0 for a corner match
  float SegmentDistance = 0;  // metres
  float Displacement = 0;     // feet from the intersection to the segment
  float Speed = 0;            // of the point at the end of the segment, m/s
  float Heading = 0;          // of that point, radians
  // A new pass after the previous pass of the same intersection in the
  // opposite direction (the driver turned back).
  bool ReversedDirection = false;
};
using TIntersectionCrossingList = std::vector<TIntersectionCrossing>;

class TTripLog;
// A run is the pair (X, Y) of the StartingIndex of its first and last crossing.
using TTripLogRuns = std::vector<TPoint>;
using TActionOnRunPoints = void (*)(TTripLog& TripLog, const TTripLogRuns& Runs);

// The eight values of the point formulas at one GPS point of a link:
// DT (s), DL (m), IS, FS (m/s), IA, FA (m/s^2), IH, FH (degrees).
using TPointToPointValues = std::vector<std::vector<double>>;

class TTripLogStop {
 public:
  int32_t StoppedAtIndex = 0;
  TDateTime StoppedAtTime = 0;  // days since StartTime
  int32_t ResumedAtIndex = 0;
  TDateTime ResumedAtTime = 0;
  double AvgLatitude = 0;
  double AvgLongitude = 0;
  int32_t StopDurationBin = -1;
  TPoint StopPoint;
};

class TTripLog {
 public:
  TTripLog();
  // Tells the windows first (no window keeps drawing it), then frees.
  ~TTripLog();
  TTripLog(const TTripLog&) = delete;
  TTripLog& operator=(const TTripLog&) = delete;

  // ---- stored state
  int32_t NValidPoints = 0;
  bool IsNValidPointsDirty = true;
  TTripLogHeader Header;
  QByteArray Notes;  // UTF-8
  TTripLogPointArray Points;
  TApplicableTimingPlans MyApplicableTimingPlans;
  QString LoggingTripFileName;
  // What the automatic per-trip save has taken of the points, so that each
  // save hands over only what changed: how many it took, the lowest index
  // changed in place or removed since (appending leaves it alone), and the
  // save's own key of this trip log (0: never taken).
  struct TAutoSaveMark {
    size_t Taken = 0;
    size_t ChangedFrom = SIZE_MAX;
    uint64_t Key = 0;
  } AutoSaveMark;
  void PointsChangedFrom(size_t Index) { AutoSaveMark.ChangedFrom = std::min(AutoSaveMark.ChangedFrom, Index); }

  // ---- link travel analysis results, one entry per pass (two arrays: by direction)
  std::vector<double> DistanceAlongLink;
  std::vector<double> DownstreamDistanceAlongLink[2];
  std::vector<double> StartUpLostTime[2];
  std::vector<double> MaximumSpeed[2];
  float StoppedDelay = 0;
  float QueueDepartureToCrossingDistance = 0;
  float GreenToQueueDepartureTimeSecs = 0;
  float GreenToCrossingTimeSecs = 0;
  float DistanceToAchieveExpectedSpeed = 0;
  float UnimpededTravelDistance = 0;
  float UnimpededTravelTimeSec = 0;
  float MaxUnimpededTravelSpeed = 0;
  float MaxSpeedPastBlockage = 0;
  float DistanceBelowSpeed[2] = {};
  float TimeBelowSpeed[2] = {};
  int32_t NumberOfStops = 0;
  std::vector<TDateTime> TimeAlongLink[2];

  double SecondsFromCycleStartTime = 0;
  TDateTime DepartureTime = 0;
  TDateTime ArrivalTime = 0;
  // WGS-84 radii and cosine at ReferenceLatitude (Initialize).
  double RadiusOfCurvatureInMeridian = 0;
  double RadiusOfCurvatureInPrimeVertical = 0;
  long double CosLatitude = 0;
  bool UseForCalculation = false;
  TDigitalSignatureStatus DigitalSignatureStatus = DSNotSigned;

  // ---- crossing and stop caches (rebuilt lazily by their readers)
  const TDiagramRoute* IntersectionsEnRouteArtFrame = nullptr;
  int32_t NValidPointsWhenIntersectionsCalculated = -1;
  int32_t NPointsWhenIntersectionsCalculated = -1;
  std::unordered_map<const TDiagramRoute*, int32_t> DgmStartingIndex;
  std::vector<std::unique_ptr<TTripLogStop>> TripLogStops;
  bool IsStopsListDirty = true;
  std::vector<int32_t> HighlightedPoints;
  // Whether the lists were told of it and not yet of its going (the
  // collection keeps it): one that is freed while told tells them first.
  bool AnnouncedToLists = false;

  // ---- life cycle
  // Before an importer adds points: a zeroed header visible in the current
  // plan, the current plan's cycle start, the default line width.
  void InitializeImport();
  // The completing pass once all points are there (read, imported, split,
  // first recorded fix): redundant points removed, radii set, missing speeds
  // and headings estimated from positions, signature checked. The lists
  // hear of it only when the collection takes it.
  void Initialize(bool ValidateSignature);
  bool IsValid() const;
  // Why the trip log is not valid, as a message ends it; empty when valid.
  QString InvalidReason() const;
  static bool IsDateTimeCredible(TDateTime DateTime);

  // ---- points
  int PointCount() const { return int(Points.size()); }
  bool IsPointValid(int Index) const;
  void SetIsPointValid(int Index, bool Valid);
  int GetNumValidPoints();
  // The first enabled index above Index, else the point count.
  int ValidSucc(int Index) const;
  // The last enabled index below Index, else -1.
  int ValidPred(int Index) const;
  // The last index to draw (the playback point while this log plays back).
  int HighDrawPoint() const;
  // |RelativeTime| of a point, days.
  double PointTime(int Index) const;
  // Appends a recorded fix: a fix at the last point's time (or NaN) is
  // dropped; a standing vehicle overwrites the last point.
  void AddPoint(const TTripLogPoint& Point);
  // Asks, then disables the point with an undo step; whether it did.
  bool DisablePoint(int Index);
  // Keeps only points whose |time| rises strictly (one pass; the first stays).
  void RemoveRedundantPoints();
  // Frees spare capacity of the point array (logging stopped, log complete).
  void CompactPoints();

  // ---- announcements
  void NumPointsChanged();
  void NotifyStartTimeChanged();
  void InvalidateAffectedWindows(const void* Sender, bool ApplicabilityNowUncertain);
  void InvalidateAffectedTripLogPlots();
  void UpdateAffectedTripLogPlaybackWindows();

  // ---- positions
  void GetGeographicCoordinates(int Index, double& Lat, bool InDegrees, double& Lon) const;
  void GetFullGPSCoordinates(int Index, TFullGPSCoordinates& Coordinates) const;

  // ---- display and visibility
  // A source of verified origin with a matching signature (DSValid).
  bool IsSourceVerified() const;
  // The name, with "(imported) " in front for an unverified import.
  QString GetDisplayName() const;
  QString GetDurationString() const;
  TDateTime GetStartCycleTime() const;
  void SetSecondsFromCycleStartTime();
  bool IsVisibleInTimingPlan(int TimPlan) const;
  void SetVisibleInTimingPlanSimply(int TimPlan, bool Visible);
  // The notes for the HTML report: empty without notes, else a line break
  // and the notes, XML-escaped, each line break as "<br />".
  QString GetDisplayNotes() const;
  // The local start time (UTC when the zone cannot be read): long
  // "dddd ddddd tt", short the date and time in lower case.
  QString GetStartingTimeString(bool LongFormat) const;
  // The special colour when chosen, else the colour of the type (0x00BBGGRR).
  uint32_t GetColor() const;
  // The balloon texts of a point; the label is empty outside the points.
  void GetTripLogPointText(int Index, QString& HeaderText, QString& Label) const;
  // The texts of the stop's first point, with its duration.
  void GetTripLogStopText(int StopIndex, QString& HeaderText, QString& Label) const;
  // The intersections of Diagram before and after a point: with k the first
  // crossing whose StartingIndex is at least PointIndex, Downstream is its
  // intersection and Upstream that of crossing k - 1; both nullptr without
  // a diagram or when the trip log is not visible on it.
  void GetIntersectionsStraddlingPoint(TDiagramRoute* Diagram, int PointIndex, IntersectionLink*& Downstream,
                                       IntersectionLink*& Upstream);
  // The speed (m/s) the diagram bands use on the link a point lies on: the
  // first of Diagrams (the open diagram windows in order) that places the
  // point between crossings decides; the link's direction follows the
  // point's heading where the crossings leave it open. The posted limit when
  // that diagram's band speed of the direction selects it, else the design
  // speed; 0 when nothing is found or neither is set.
  double GetDesignSpeedMPS(int PointIndex, const std::vector<TDiagramRoute*>& Diagrams);
  // The same over the open diagram windows (OpenDiagramWindows()).
  double GetDesignSpeedMPS(int PointIndex);

  // ---- geometry and motion measures (metres unless said)
  float GetDeltaLongitudeMeters(const TTripLogPoint& A, const TTripLogPoint& B) const;
  float GetDeltaLatitudeMeters(const TTripLogPoint& A, const TTripLogPoint& B) const;
  float GetArcDistanceMeters(const TTripLogPoint& A, const TTripLogPoint& B) const;
  // Course from A to B in (-pi, pi], clockwise from north; pi/2 (or -pi/2
  // westward) when the northward part is 0.
  float GetHeading(const TTripLogPoint& A, const TTripLogPoint& B) const;
  // The course between two points, widened outward until they are 6 m apart.
  float GetHeading(int IndexA, int IndexB) const;
  // Feet between point ToIndex-1 and ToIndex; 0 outside the log.
  float GetMeasuredPointToPointDistance(int ToIndex) const;
  float GetSpeedToNextValidPoint(int Index) const;
  // m/s^2 from a smoothed window of speeds, with the speed it used.
  float GetSmoothedAcceleration(int Index, float& Speed) const;
  // The acceleration alone.
  float GetSmoothedAcceleration(int Index) const;
  // Feet travelled between enabled points; MovingOnly skips standing stretches.
  float GetDistanceTravelled(int FromIndex, int ToIndex, bool MovingOnly) const;
  // Seconds spent moving (both points >= 0.2 m/s).
  float GetTimeInMotion(int FromIndex, int ToIndex) const;
  // When the speed passed SpeedMph between Index's enabled predecessor and
  // Index (days); Frac is where between them, matching the time returned.
  float GetTimeOfSpeedCrossing(int Index, float& Frac, double SpeedMph) const;

  // The earth-centred position of a point at its own altitude.
  TECRCoordinates PointXYZ(int Index) const;

  // ---- intersection crossings and runs
  // The crossings of Diagram's analysed intersections, in driving order. Kept
  // per diagram until the points, the enabled points, the analysed section
  // or the timing plan change; an empty list is kept as well.
  const TIntersectionCrossingList& CalculateIntersectionsEnRoute(const TDiagramRoute* Diagram);
  // While the list is built: adds, replaces or refuses one crossing of the
  // segment FromIndex -> ToIndex (Displacement feet, SegmentDistance metres).
  bool AddIntersectionCrossing(int FromIndex, int ToIndex, double Displacement, double SegmentDistance, double Frac,
                               IntersectionLink* Intersection, const TDiagramRoute* Diagram, int& AddedForSegment);
  // One clean-up pass over the list (false and duplicate crossings).
  void RemoveSpuriousCrossings(const TDiagramRoute* Diagram);
  // Puts the trip log in Diagram's visible or invisible list (once).
  void ClassifyVisibilityOnDiagram(TDiagramRoute* Diagram);
  // The run around a point as (first, last) StartingIndex; (0, 0) when none.
  TPoint GetEndPointsOfRunWithPoint(const TDiagramRoute* Diagram, int Index);
  // Asks the user ("Confirm Deletion", each run from its first to its last
  // point), then applies Action to the runs with an undo step. False, asking
  // nothing, when no run has X < Y; false when the user declines.
  bool ActOnRunPoints(const TTripLogRuns& Runs, TActionOnRunPoints Action, const QString& ConfirmStrFmt);
  // Drops every kept crossing list of Diagram (nullptr: of every diagram).
  void ForgetIntersectionsEnRoute(const TDiagramRoute* Diagram);
  // The list of the diagram last computed.
  TIntersectionCrossingList IntersectionsEnRoute;

  // ---- stops
  void AddStopToList(int StopIndex, TDateTime StopTime, int ResumeIndex, TDateTime ResumeTime);
  // Rebuilds the stop list over every diagram when it is dirty.
  void BuildListOfStops();
  // One KML placemark per stop that has a duration bin (the stops export);
  // nothing without diagrams.
  void AddNetworkStopsToKMLLines(QStringList& StopsKMLLines);

  // ---- travel along a link (distances in feet, times in days)
  // DistanceAlongLink: every traversal between ToIntersect and its left-bound neighbour.
  void GetDistanceAlongLink(const TDiagramRoute* EditArtFrame, IntersectionLink* ToIntersect);
  // Every other link measure for the link from FromIntersect to its
  // neighbour in Direction; StartingIndex -1: every pass, else the pass whose
  // upstream crossing has that StartingIndex. PointValues, when given,
  // receives the point formula values of the (last) pass.
  void GetSpeedAlongLink(const TDiagramRoute* EditArtFrame, IntersectionLink* FromIntersect, DirectionIndex Direction,
                         int StartingIndex, TPointToPointValues* PointValues = nullptr);
  // While one lives, the link measures of this trip log take its cycle start
  // (which asks the time zone) once: for a batch of links measured together.
  class LinkMeasureBatch {
   public:
    explicit LinkMeasureBatch(TTripLog& Log) : log_(Log) { ++log_.linkBatchDepth_; }
    ~LinkMeasureBatch() {
      if (--log_.linkBatchDepth_ == 0) log_.linkBatchCycleStartSet_ = false;
    }
    LinkMeasureBatch(const LinkMeasureBatch&) = delete;
    LinkMeasureBatch& operator=(const LinkMeasureBatch&) = delete;

   private:
    TTripLog& log_;
  };

  // ---- signature and storage
  // The signature of the start, cycle start, reference, source and points.
  void ComputeDigitalSignature(TDigitalSignature& Signature) const;
  // No points and a start time of exactly 0: nothing is stored.
  bool IsStoredEmpty() const { return Points.empty() && Header.StartTime == 0; }
  // The chunk group (category 2): header, points, plans when any, notes.
  // Brings the stored signature up to date first.
  void SaveInStream(TStream& Stream);
  // One chunk group at the position (rising subcategories), then Initialize
  // with signature validation. EReadError on a damaged group.
  // Budget: bytes the points of this read may still take (charged); none:
  // bounded by this stream alone. A damaged group throws EReadError saying
  // what is damaged.
  void ReadFromStream(TStream& Stream, int VersionNum, int64_t* Budget = nullptr);
  // The record form of diagram files 12 and 13 (a 124-byte record, the
  // point count and the points).
  void SaveInOldStream(TStream& Stream);
  void ReadFromOldStream(TStream& Stream, int VersionNum, int TimPlan);
  // The per-trip file: "<document without extension> <LoggingTripFileName>.CorvTrip"
  // beside the document; without a document "<LoggingTripFileName>.CorvTrip"
  // in the user's documents folder (empty when there is none).
  QString GetTripLogFileName() const;
  // Writes this trip log's chunk group as the per-trip file, replacing the
  // old one only once the new one is complete; EWriteError when the file
  // cannot be written.
  void SaveToTripLogFile();

 private:
  void markCachesDirty();
  float smoothedAcceleration(int Index, float* Speed) const;
  // The key and list of one diagram's crossings.
  struct CrossingCacheEntry {
    int32_t NPoints = -1;
    int32_t NValidPoints = -1;
    const IntersectionLink* AnalysedFrom = nullptr;
    const IntersectionLink* AnalysedTo = nullptr;
    int32_t TimingPlan = -1;
    TIntersectionCrossingList List;
  };
  // The lists of the other diagrams; the current one is IntersectionsEnRoute.
  std::unordered_map<const TDiagramRoute*, CrossingCacheEntry> crossingCache_;
  int linkBatchDepth_ = 0;
  bool linkBatchCycleStartSet_ = false;
  int32_t analysedPlan_ = -1;
  const IntersectionLink* analysedFrom_ = nullptr;
  const IntersectionLink* analysedTo_ = nullptr;
  // The enabled points in order and the path length (metres) up to each:
  // headings across long standstills and turns back (GetHeading) find their
  // points by it. Built for one crossing analysis, empty otherwise.
  struct HeadingPath {
    std::vector<int> Index;
    std::vector<double> Metres;
  };
  HeadingPath headingPath_;
  void BuildHeadingPath(HeadingPath& Path) const;
  // Running moving distance and time from a point (AddIntersectionCrossing).
  struct MotionMemo {
    int From = -1, To = -1, Current = -1;
    double Feet = 0, Seconds = 0;
  } motionMemo_;
};

// Run actions: every enabled point from X + 1 to Y of each run is disabled;
// every enabled point outside the runs is disabled.
void DisablePointsOfRuns(TTripLog& TripLog, const TTripLogRuns& Runs);
void DisablePointsOutsideRuns(TTripLog& TripLog, const TTripLogRuns& Runs);
