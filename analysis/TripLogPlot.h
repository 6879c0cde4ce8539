#pragma once
// What a trip-log plot shows, without a chart: the runs of the chosen trip
// logs along one artery in one direction of travel (time, distance and speed
// of every point and the crossing of every intersection), the mean position
// of each intersection on the distance axis with every run stretched onto
// it, the instantaneous and link averages and medians per trip-log type, the
// reference speed and threshold lines, the legend and title texts and the
// paging along the distance axis. The plot window draws what this holds.
//
// Distances in feet, speeds in miles per hour, run times in seconds and
// crossing times in days unless a name says otherwise; points for the chart
// are in the display units.
#include <QPointF>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"

class TDiagramRoute;
class TTripLog;
struct IntersectionLink;

// What a plot draws beside the runs, stored as a 16-bit set (bit = ordinal).
enum TIncludedSpeedsIndex : uint8_t {
  ShowDesignSpeed,
  ShowAverageInstantaneousSpeed,
  ShowMedianInstantaneousSpeed,
  ShowAverageLinkSpeed,
  ShowMedianLinkSpeed,
  ShowAverageSpeedsOnly,
  ShowStopSpeedThresholds,
  ShowTimeBelowSpeedThresholds,
  ShowPostedSpeed,
  ShowBusSpeed,
  ShowLightRailSpeed,
  ShowBicycle
};
inline constexpr int kIncludedSpeedsCount = 12;
inline constexpr bool IncludesSpeed(uint16_t Set, TIncludedSpeedsIndex I) { return (Set >> I) & 1u; }
// Whether the individual runs are drawn: not when only averages are asked
// for and at least one of the four summaries is.
bool ShowsIndividualRuns(uint16_t IncludedSpeeds);

// The plotted types (atypical trip logs are never plotted).
inline constexpr int kPlotTypeCount = 3;
enum TSummaryKind : uint8_t { SKAverage, SKMedian };

// One plotted point of a run.
struct TPlotSeriesEntry {
  int32_t PointIndex = 0;
  float Time = 0;      // seconds since the run's first point
  float Distance = 0;  // feet since the run's first crossing
  float Speed = 0;     // mph
};

// A run at one intersection crossing; both zero where it did not cross.
struct TDistanceTime {
  float CumDistance = 0;  // feet since the run's first crossing
  float CumTime = 0;      // days since the run's first point
};

// One run of one trip log.
struct TPlotSeries {
  TTripLog* TripLog = nullptr;  // not owned
  int32_t RunNumber = 0;        // 1-based pass along the artery, both directions counted
  float RunStartTime = 0;       // days after the trip log's start
  std::vector<TPlotSeriesEntry> Table;
  std::vector<TDistanceTime> CumulativeToThisNode;  // by intersection in order of travel
  int32_t TableIndex = 0;                           // resampling cursor
  bool LegendNeedsRunNumber = false;
  // Each entry's distance as driven, before fitting: every fit starts from
  // these, so that runs fitted again onto new positions are not stretched twice.
  std::vector<float> DrivenDistance;
};

// One intersection of the plot.
struct TIntersectionPositionEntry {
  IntersectionLink* ThisIntersect = nullptr;
  int32_t CumulativeCount = 0;   // runs that reached it at a positive distance
  float CumulativeDistance = 0;  // feet: the mean of their distances
};

// One resampled point (instantaneous) or one intersection (link) of a summary.
struct TPlotSeriesAverageEntry {
  float Time[2][kPlotTypeCount] = {};   // [average, median][type], seconds
  float Speed[2][kPlotTypeCount] = {};  // mph
  float Distance = 0;                   // feet
  float ReferenceSpeedMPH = 45;
  float RelLatitude = 0;  // radians from the table's reference
  float RelLongitude = 0;
  float RelAltitude = 0;  // metres
};

// The summary of one type: its two lines' points (display units) and texts.
struct TPlotSeriesAverageSummary {
  bool HasLine[2] = {false, false};  // the line exists (chosen and the type has runs)
  std::vector<QPointF> Points[2];
  QString Title[2];
  QString AverageDescription;
  double RefAvgStartTime = 0;  // UTC
  int32_t AvgSeriesCount = 0;
};

// A reference or threshold line.
struct TPlotReferenceLine {
  QString Title;
  TColor Color = 0;
  int Width = 1;
  int PenStyle = 0;    // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
  int SpeedType = -1;  // the band speed type it follows (0, 8 .. 11), -1 for thresholds
  std::vector<QPointF> Points;
};

// The paging of the distance axis.
struct TPlotPageLayout {
  double PageWidth = 0;
  int PageCount = 1;
  int CurrentPage = 0;
};
// From the axis's visible minimum and maximum, its label step and the last
// intersection's position (all in the display unit). Pages are counted up to
// and including the one that holds the last position.
TPlotPageLayout GetPlotPageLayout(double Minimum, double Maximum, double Step, double LastPosition);

// The nearest of points i - 1, i, i + 1 (pixels) to Cursor by squared distance.
int NearestOfNeighbours(const std::vector<QPointF>& Points, int I, QPointF Cursor);

// The colour (0x00BBGGRR) and pen style of a run line.
struct TRunStyle {
  TColor Color = 0;
  int PenStyle = 0;
  bool StyleSet = true;
};

// The distance and speed units of the plot.
struct TPlotUnits {
  DistUnitIndex Distance = DistUnitIndex::foot;
  SpeedUnitIndex Speed = SpeedUnitIndex::mph;
  double DistancePerFoot() const;
  double SpeedPerMph() const;
  QString DistanceName() const;
  QString SpeedName() const;
  int DistanceDecimals() const;
};

class TPlotModel {
 public:
  // Direction 0 or 1 fixes the direction; 2 leaves it to the first run offered.
  TPlotModel(TDiagramRoute* Diagram, int Direction);
  virtual ~TPlotModel();
  TPlotModel(const TPlotModel&) = delete;
  TPlotModel& operator=(const TPlotModel&) = delete;

  // ---- settings (taken from the preferences and options at creation)
  TPlotUnits Units;
  uint16_t IncludedSpeeds = 0;
  bool TimePlot = false;  // time against distance, else speed against distance
  uint16_t LayoutPlotFlags = 0;
  uint8_t ColorPolicy = 0;
  uint16_t LabelRows = 1;
  uint8_t IntersectionLabelFlags = 0;
  int32_t MaxTripLogsInTitle = 0;
  int32_t MaxRunsInLegend = 0;
  float StopSpeeds[2] = {5, 10};  // mph
  float BelowSpeeds[2] = {15, 30};
  TColor TypeColors[kPlotTypeCount] = {};
  // Reads the settings above from the preferences and the options.
  void TakeSettings();

  // ---- what the trip-log analysis calls while it offers runs
  TDiagramRoute* Diagram() const { return diagram_; }
  bool IsUsingTripLog(const TTripLog* Log) const;
  bool IsHonoredDirection(int Direction);
  DirectionIndex HonoredDirection() const { return direction_; }
  bool IsHonoredDirectionSet() const { return directionSet_; }
  // The run of Log with RunNumber, emptied with its crossings zeroed; a new
  // run when there is none.
  int GetSeriesIndex(TTripLog* Log, int RunNumber, double StartTime);
  void AppendToSeries(int SeriesIndex, const TPlotSeriesEntry& Entry);
  // Records the crossing of Intersect; its slot counts in the order of travel.
  void AddCumDistanceToSeries(int SeriesIndex, const IntersectionLink* Intersect, double CumTime, double CumDistance);
  // A run passed over because it does not start at the section's first
  // intersection of its direction: where it starts, for an empty plot's note.
  void NoteRunStartingElsewhere(DirectionIndex Direction, const IntersectionLink* Start);
  // What an empty plot says: no run of its direction (of the runs passed
  // over, while the direction is open) starts at the section's first
  // intersection, and where the runs start. Empty while runs are plotted
  // or no run was passed over.
  QString EmptyPlotNote() const;

  // ---- runs and positions
  std::vector<std::unique_ptr<TPlotSeries>> SeriesList;
  std::vector<TIntersectionPositionEntry> IntersectPositions;
  // The intersections of the analysed section in the order of travel. The
  // section is the diagram's analysis range when the plot was made, kept
  // for the plot's life (the diagram's range goes back to the whole artery).
  std::vector<IntersectionLink*> SectionNodes() const;
  // The section's end intersections, by direction (its left end first).
  IntersectionLink* SectionEnd(int Direction) const;
  // Each run's flag: a neighbour in the list belongs to the same trip log.
  void SetLegendNeedsRunNumbers();
  // The mean positions; the lines of the distance warning (empty: none).
  QString BuildIntersectPositions();
  void FitRunToIntersectPositions(TPlotSeries& Run) const;
  // Drops the runs of Log (it went from the collection); whether any went.
  bool RemoveTripLog(const TTripLog* Log);
  // The intersection's entry leaves the positions and every run's crossings.
  void DeleteIntersect(const IntersectionLink* Intersect);

  // ---- texts
  QString DistanceAxisTitle() const;
  QString ValueAxisTitle() const;
  // " Speed" or " Time".
  QString ValueSuffix() const;
  // "", else " started <time and/or date>".
  static QString GetDateTimeString(bool WithTime, bool WithDate, double DateTime);
  QString RunLegend(const TPlotSeries& Run) const;
  QString RunDescription(const TPlotSeries& Run) const;
  // The local start of a run (UTC when the zone cannot be read).
  static double RunLocalStart(const TPlotSeries& Run);
  // The title lines: the diagram's caption (with today's date when asked)
  // and, when asked, one line per trip log of the runs. RunCount, LogCount:
  // those of the plot.
  QStringList TitleLines(double Now) const;
  // Whether run k is in the legend.
  bool RunInLegend() const;
  TRunStyle RunStyle(int K) const;
  // The line's point of a run entry, display units.
  QPointF RunPoint(const TPlotSeriesEntry& E) const;
  std::vector<QPointF> RunPoints(const TPlotSeries& Run) const;

  // ---- summaries
  int32_t NTableAvgPoints = 0;
  std::vector<TPlotSeriesAverageEntry> AverageTable;
  std::vector<TPlotSeriesAverageEntry> LinkAverageTable;
  TPlotSeriesAverageSummary AverageSummary[kPlotTypeCount];
  TPlotSeriesAverageSummary LinkAverageSummary[kPlotTypeCount];
  double RefAvgLatitude = 0, RefAvgLongitude = 0, RefAvgAltitude = 0;
  double RefLinkAvgLatitude = 0, RefLinkAvgLongitude = 0;
  // Decides which instantaneous lines exist, then computes them.
  void CreateAverageSeries();
  void ComputeInstantaneousAverages();
  void ComputeLinkAverages();
  // The design speed of a run point (m/s), for the reference speed of the
  // instantaneous table: the trip log's own from the open diagrams.
  virtual double DesignSpeedMPS(TTripLog& Log, int PointIndex);

  // ---- reference and threshold lines
  std::vector<TPlotReferenceLine> SpeedCategoryLines;
  std::vector<TPlotReferenceLine> ThresholdLines;
  void AddSpeedCategorySeries();
  void AddThresholdSeries();
  // Refills the line of SpeedType (0 design, 8 .. 11 the other categories)
  // from the band speeds of the current plan; whether this plot has one.
  bool DiagramSpeedChanged(int SpeedType);

  // Everything derived from the runs again (positions, fitting, summaries,
  // lines); the distance warning's lines.
  QString Rebuild();

 private:
  TDiagramRoute* diagram_;
  IntersectionLink* section_[2] = {};  // none: the whole artery
  DirectionIndex direction_ = DIRight;
  bool directionSet_ = false;
  std::array<std::vector<const IntersectionLink*>, 2> startsElsewhere_;
  int firstElsewhere_ = -1;  // the direction of the first run passed over
  int slotOf(const IntersectionLink* Intersect) const;
  QString directionName() const;
  QString summaryDescription(int Count, int Type, double DaySum, double TimeSum, TPlotSeriesAverageSummary& S) const;
};

// The runs of Log along the plot's artery that start at the first analysed
// intersection of their direction, sent to Plot; the number sent.
int PlotTravelForDiagram(TTripLog& Log, TDiagramRoute& Diagram, TPlotModel& Plot);

// The median pick of sorted values: the element at MulDiv(n - 1, 50, 100).
double MedianOfSorted(const std::vector<double>& Sorted);
