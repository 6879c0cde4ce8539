/*
 * Turns the trip logs driven along a diagram's artery into runs of distance, time and speed, and
 * derives the lines of the plot from them. PlotTravelForDiagram splits a log into runs and fills
 * one series per run with the distances as driven, plus the cumulative distance and time at each
 * crossing. Rebuild then averages the crossing distances, stretches the runs onto those averages
 * and makes the average, median, reference and threshold lines, so it has to follow a change of
 * runs or settings. Point tables stay in feet, seconds and mph; display units are applied to the
 * drawn points.
 */
#include "analysis/TripLogPlot.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

#include "analysis/TTandDReport.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/PlatoonFlows.h"
#include "diagram/Scales.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "platform/DateTime.h"
#include "platform/Delphi.h"
#include "platform/GpsGeodesy.h"
#include "platform/Units.h"
#include "triplog/GeographUtils.h"
#include "triplog/TandDOptions.h"
#include "triplog/TripLog.h"

namespace {

// Run colours of mode 0 (0x00BBGGRR): red, green, blue, lime, maroon,
// fuchsia, aqua, purple, silver, navy, teal.
constexpr TColor kPlotRunColors[11] = {0x0000FF, 0x008000, 0xFF0000, 0x00FF00, 0x000080, 0xFF00FF,
                                       0xFFFF00, 0x800080, 0xC0C0C0, 0x800000, 0x808000};
constexpr TColor kPlotNavy = 0x800000;
constexpr TColor kPlotRed = 0x0000FF;
constexpr TColor kPlotGreen = 0x008000;
constexpr TColor kPlotYellow = 0x00FFFF;
constexpr int kPlotDiagramTypeColorBase = 42;

constexpr const char* kPlotSpeedCategoryNames[4] = {"Posted Speed Limit", "Bus Speed", "Light Rail Speed",
                                                    "Bicycle Speed"};
constexpr const char* kPlotDirectionNames[kArtOrientationCount] = {"Right", "Left",  "Into", "OutOf",
                                                                   "North", "South", "East", "West"};

QString plotNodeName(const IntersectionLink* n) {
  return n && n->IntersectionParameters ? n->IntersectionParameters->NameOfIntAndID() : QString();
}

// A missing node or timing plan gives 0, which the time line and the link averages have to tell
// from a real speed.
double plotBandSpeedOf(const IntersectionLink* node, DirectionIndex direction, int category) {
  const TIntersectTimingPlanRecord* plan = node ? CurrentPlanOf(node) : nullptr;
  return plan ? double(plan->ApproachData[direction].ApproachWide.BandSpeed[category]) : 0.0;
}

// The result indexes the per-type arrays, so a run without a log counts as type 0 and a type
// beyond the table as the last one.
int plotTypeOf(const TPlotSeries& run) {
  const int t = run.TripLog ? int(run.TripLog->Header.TripLogType) : 0;
  return std::clamp(t, 0, kPlotTypeCount - 1);
}

// When the conversion fails the UTC time comes back unchanged, so a start time can be shown in any
// case.
double plotLocalOf(double utc) {
  double local = utc;
  return GpsGeodesy::GetLocalTimeFromUTC(utc, local) ? local : utc;
}

// A crossing on a corner match lies at the end of its segment, as the link
// measures place it, so that the plot's crossing times are the report's.
double plotCrossingFraction(const TIntersectionCrossing& c) {
  return c.FracDistance == 0 ? 1.0 : double(c.FracDistance);
}

}  // namespace

bool ShowsIndividualRuns(uint16_t s) {
  // The averages-only option hides the runs just when a summary is chosen as well; on its own it
  // would leave a plot without any measured line.
  const bool anySummary = IncludesSpeed(s, ShowAverageInstantaneousSpeed) ||
                          IncludesSpeed(s, ShowMedianInstantaneousSpeed) || IncludesSpeed(s, ShowAverageLinkSpeed) ||
                          IncludesSpeed(s, ShowMedianLinkSpeed);
  return !(IncludesSpeed(s, ShowAverageSpeedsOnly) && anySummary);
}

// Takes one element rather than the mean of two, so the result is a value that some run had. The
// input must be sorted already. Five values give index 4 * 50 / 100 = 2, the third.
double MedianOfSorted(const std::vector<double>& sorted) {
  if (sorted.empty()) return 0;
  return sorted[size_t(MulDiv(int(sorted.size()) - 1, 50, 100))];
}

// A page is as wide as the span M - m rounded to the nearest multiple of s: a span of 1030 with s
// = 100 gives trunc(10.8) * 100 = 1000. A width that is not positive is returned as 0, with the
// other fields at their defaults, before anything is divided by it.
TPlotPageLayout GetPlotPageLayout(double m, double M, double s, double L) {
  TPlotPageLayout p;
  if (s > 0) p.PageWidth = s * std::trunc(((M - m) + s / 2) / s);
  if (p.PageWidth <= 0) {
    p.PageWidth = 0;
    return p;
  }
  // A last position on a page's end belongs to that page, not to a new one.
  p.PageCount = std::max(1, int(std::ceil(L / p.PageWidth - 1e-9)));
  // A quarter of the span is added so that a view starting slightly before a page counts as that
  // page: m = 950 and M = 1980 on pages of 1000 give trunc(1.2075) = 1.
  p.CurrentPage = std::clamp(int(std::trunc((m + (M - m) / 4) / p.PageWidth)), 0, p.PageCount - 1);
  return p;
}

// Looks at point i and its two neighbours, comparing squared distances, as the order is the same
// without the root. Equal distances keep the lower index; -1 means that none of the three exists.
int NearestOfNeighbours(const std::vector<QPointF>& pts, int i, QPointF cursor) {
  int best = -1;
  double bestD = 0;
  for (int k = i - 1; k <= i + 1; ++k) {
    if (k < 0 || k >= int(pts.size())) continue;
    const double dx = pts[size_t(k)].x() - cursor.x(), dy = pts[size_t(k)].y() - cursor.y();
    const double d = dx * dx + dy * dy;
    if (best < 0 || d < bestD) {
      best = k;
      bestD = d;
    }
  }
  return best;
}

// ---------------------------------------------------------------------------
// Units

double TPlotUnits::DistancePerFoot() const {
  switch (Distance) {
    case DistUnitIndex::yard:
      return 1.0 / 3;
    case DistUnitIndex::mile:
      return 1.0 / 5280;
    case DistUnitIndex::meter:
      return 0.3048;
    case DistUnitIndex::kmeter:
      return 0.0003048;
    default:
      return 1;
  }
}

double TPlotUnits::SpeedPerMph() const {
  switch (Speed) {
    case SpeedUnitIndex::fps:
      return 1.4666666666666666;
    case SpeedUnitIndex::yps:
      return 0.4888888888888889;
    case SpeedUnitIndex::mps:
      return 0.44704;
    case SpeedUnitIndex::kph:
      return 1.609344;
    default:
      return 1;
  }
}

QString TPlotUnits::DistanceName() const {
  // Read by the ordinal of DistUnitIndex, so the names must follow the enum's order. The clamp
  // turns an out-of-range preference value into an end of the table.
  static const char* names[] = {"feet", "yards", "miles", "meters", "kilometers"};
  return QString::fromLatin1(names[std::clamp(int(Distance), 0, 4)]);
}

QString TPlotUnits::SpeedName() const {
  static const char* names[] = {"feet/sec", "yards/sec", "miles/hour", "meters/sec", "km/hour"};
  return QString::fromLatin1(names[std::clamp(int(Speed), 0, 4)]);
}

int TPlotUnits::DistanceDecimals() const {
  // A tenth of a mile is 528 feet, too coarse for distances between intersections, while 0.0001
  // mile is about half a foot.
  return Distance == DistUnitIndex::mile || Distance == DistUnitIndex::kmeter ? 4 : 1;
}

// ---------------------------------------------------------------------------
// The model

TPlotModel::TPlotModel(TDiagramRoute* Diagram, int Direction) : diagram_(Diagram) {
  // section_ is set only when both ends are given and at least one differs from the artery's own
  // end. Otherwise it stays null, and SectionEnd follows the diagram's current ends.
  if (diagram_ && diagram_->FirstAnalysisIntersect[0] && diagram_->FirstAnalysisIntersect[1] &&
      (diagram_->FirstAnalysisIntersect[0] != diagram_->FirstIntersect[0] ||
       diagram_->FirstAnalysisIntersect[1] != diagram_->FirstIntersect[1])) {
    section_[0] = diagram_->FirstAnalysisIntersect[0];
    section_[1] = diagram_->FirstAnalysisIntersect[1];
  }
  // Any other value leaves the direction open until IsHonoredDirection is asked about the first
  // run.
  if (Direction == DIRight || Direction == DILeft) {
    direction_ = DirectionIndex(Direction);
    directionSet_ = true;
  }
  // SectionNodes lists the nodes in driving order, so the direction has to be settled before this
  // line.
  for (IntersectionLink* n : SectionNodes()) IntersectPositions.push_back({n, 0, 0});
  TakeSettings();
}

TPlotModel::~TPlotModel() = default;

// Copies the options, so the model keeps working with the values of the last call when the
// preferences change. Units outside the known cases end up as feet and mph through the default
// branches of the conversions.
void TPlotModel::TakeSettings() {
  const PreferenceRecords& prefs = Preferences();
  Units.Distance = DistUnitIndex(prefs.UnitsOfMeasure.DistanceUnit);
  Units.Speed = SpeedUnitIndex(prefs.UnitsOfMeasure.SpeedUnit);
  const TTandDOptionsRecord& options = TTandDOptions().Record;
  IncludedSpeeds = options.IncludedSpeeds;
  TimePlot = options.PlotType != 0;
  StopSpeeds[0] = options.StopSpeed;
  StopSpeeds[1] = options.ResumeSpeed;
  BelowSpeeds[0] = options.BelowSpeed[0];
  BelowSpeeds[1] = options.BelowSpeed[1];
  const LayoutParamRecord& layout = prefs.LayoutParams;
  LayoutPlotFlags = layout.TripLogPlotFlags;
  ColorPolicy = layout.TripLogColorPolicy;
  LabelRows = layout.IntnNamesLines;
  IntersectionLabelFlags = layout.IntersectionFlags;
  MaxTripLogsInTitle = layout.MaxTripLogInPlotTitle;
  MaxRunsInLegend = layout.MaxTripLogRunsInPlotLegend;
  for (int t = 0; t < kPlotTypeCount; ++t) TypeColors[t] = prefs.DiagramColors[kPlotDiagramTypeColorBase + t];
}

// Returns the node where travel in the given direction begins; the start of the opposite direction
// is therefore the far end.
IntersectionLink* TPlotModel::SectionEnd(int Direction) const {
  const int d = Direction == DILeft ? 1 : 0;
  if (!diagram_) return nullptr;
  return section_[0] && section_[1] ? section_[d] : diagram_->FirstIntersect[d];
}

std::vector<IntersectionLink*> TPlotModel::SectionNodes() const {
  std::vector<IntersectionLink*> nodes;
  if (!diagram_) return nodes;
  const int d = direction_ == DILeft ? 1 : 0;
  IntersectionLink* first = SectionEnd(d);
  IntersectionLink* last = SectionEnd(1 - d);
  // Ends after the last node of the section. If that node is not on the chain, the walk goes on to
  // the chain's end, and the size limit stops a chain that loops.
  for (IntersectionLink* n = first; n; n = n->NextIntersect[d]) {
    nodes.push_back(n);
    if (n == last || nodes.size() > 100000) break;
  }
  return nodes;
}

bool TPlotModel::IsUsingTripLog(const TTripLog* Log) const {
  return std::any_of(SeriesList.begin(), SeriesList.end(), [Log](const auto& r) { return r->TripLog == Log; });
}

// Not a plain question: while no direction is fixed and no run is held, the first right-bound or
// left-bound run to ask fixes it. It should be asked only for a run that is going to be plotted.
bool TPlotModel::IsHonoredDirection(int Direction) {
  if (!directionSet_ && SeriesList.empty() && (Direction == DIRight || Direction == DILeft)) {
    directionSet_ = true;
    if (direction_ != DirectionIndex(Direction)) {
      direction_ = DirectionIndex(Direction);
      // The slots are in driving order, so a change of direction needs them built anew. As
      // SeriesList is empty here, no run holds distances in the old order.
      IntersectPositions.clear();
      for (IntersectionLink* n : SectionNodes()) IntersectPositions.push_back({n, 0, 0});
    }
  }
  return directionSet_ && Direction == direction_;
}

// Keeps each start once per direction and remembers which direction came first, for EmptyPlotNote
// to use while the plot's own direction is still open.
void TPlotModel::NoteRunStartingElsewhere(DirectionIndex Direction, const IntersectionLink* Start) {
  const int d = Direction == DILeft ? 1 : 0;
  auto& starts = startsElsewhere_[size_t(d)];
  if (!Start || std::find(starts.begin(), starts.end(), Start) != starts.end()) return;
  starts.push_back(Start);
  if (firstElsewhere_ < 0) firstElsewhere_ = d;
}

// Gives a text only when there are no runs and at least one was seen starting elsewhere in the
// direction concerned; otherwise the result is empty.
QString TPlotModel::EmptyPlotNote() const {
  if (!diagram_ || !SeriesList.empty()) return {};
  const int d = directionSet_ ? (direction_ == DILeft ? 1 : 0) : firstElsewhere_;
  if (d < 0 || startsElsewhere_[size_t(d)].empty()) return {};
  const IntersectionLink* first = SectionEnd(d);
  return RunsStartElsewhereText(*diagram_, DirectionIndex(d), first, startsElsewhere_[size_t(d)],
                                QStringLiteral("the plot shows"));
}

// A run plotted again keeps its place in SeriesList, since RunStyle derives colour and pen from
// the index; its contents are cleared. A new run gets one cumulative entry per slot, so
// IntersectPositions must have its final size and order by then.
int TPlotModel::GetSeriesIndex(TTripLog* Log, int RunNumber, double StartTime) {
  for (size_t i = 0; i < SeriesList.size(); ++i) {
    TPlotSeries& r = *SeriesList[i];
    if (r.TripLog == Log && r.RunNumber == RunNumber) {
      r.Table.clear();
      r.DrivenDistance.clear();
      std::fill(r.CumulativeToThisNode.begin(), r.CumulativeToThisNode.end(), TDistanceTime{});
      r.RunStartTime = float(StartTime);
      return int(i);
    }
  }
  auto run = std::make_unique<TPlotSeries>();
  run->TripLog = Log;
  run->RunNumber = RunNumber;
  run->RunStartTime = float(StartTime);
  run->CumulativeToThisNode.assign(IntersectPositions.size(), TDistanceTime{});
  SeriesList.push_back(std::move(run));
  return int(SeriesList.size()) - 1;
}

void TPlotModel::AppendToSeries(int SeriesIndex, const TPlotSeriesEntry& Entry) {
  if (SeriesIndex < 0 || SeriesIndex >= int(SeriesList.size())) return;
  SeriesList[size_t(SeriesIndex)]->Table.push_back(Entry);
  // Kept apart from Table because FitRunToIntersectPositions overwrites the distances there. Both
  // lists must stay equal in length, or the driven distances are not used.
  SeriesList[size_t(SeriesIndex)]->DrivenDistance.push_back(Entry.Distance);
}

int TPlotModel::slotOf(const IntersectionLink* Intersect) const {
  // Counted from the left end of the section, mirrored for left-bound travel,
  // so that slot 0 is always the first intersection driven past.
  std::vector<IntersectionLink*> fromLeft = SectionNodes();
  if (direction_ == DILeft) std::reverse(fromLeft.begin(), fromLeft.end());
  const auto it = std::find(fromLeft.begin(), fromLeft.end(), Intersect);
  if (it == fromLeft.end()) return -1;
  // Left-bound nodes C, B, A are reversed to A, B, C; C then has index 2 and slot 3 - 1 - 2 = 0. A
  // node outside the section has given -1 before this.
  const int index = int(it - fromLeft.begin());
  return direction_ == DILeft ? int(fromLeft.size()) - 1 - index : index;
}

void TPlotModel::AddCumDistanceToSeries(int SeriesIndex, const IntersectionLink* Intersect, double CumTime,
                                        double CumDistance) {
  if (SeriesIndex < 0 || SeriesIndex >= int(SeriesList.size())) return;
  TPlotSeries& r = *SeriesList[size_t(SeriesIndex)];
  const int slot = slotOf(Intersect);
  // Crossings outside the section are dropped without notice, so a run may go on past its end.
  if (slot < 0 || slot >= int(r.CumulativeToThisNode.size())) return;
  // CumTime is in days, as differences of the log's time stamps are; the link averages multiply it
  // by kSecondsPerDay.
  r.CumulativeToThisNode[size_t(slot)] = {float(CumDistance), float(CumTime)};
}

void TPlotModel::SetLegendNeedsRunNumbers() {
  for (size_t i = 0; i < SeriesList.size(); ++i) {
    const TTripLog* log = SeriesList[i]->TripLog;
    // Compares neighbours only, relying on the runs of one log standing next to each other in
    // SeriesList.
    SeriesList[i]->LegendNeedsRunNumber = (i > 0 && SeriesList[i - 1]->TripLog == log) ||
                                          (i + 1 < SeriesList.size() && SeriesList[i + 1]->TripLog == log);
  }
}

// Averages each crossing's distance over the runs that reached it, and returns the warning text
// for runs far from that average. The text is empty when all agree.
QString TPlotModel::BuildIntersectPositions() {
  const std::vector<IntersectionLink*> nodes = SectionNodes();
  IntersectPositions.assign(nodes.size(), TIntersectionPositionEntry{});
  const double factor = Units.DistancePerFoot();
  const int decimals = Units.DistanceDecimals();
  const QString unit = Units.DistanceName();
  QString lines;
  for (size_t p = 0; p < nodes.size(); ++p) {
    TIntersectionPositionEntry& e = IntersectPositions[p];
    e.ThisIntersect = nodes[p];
    double sum = 0;
    int count = 0;
    for (const auto& r : SeriesList) {
      if (p >= r->CumulativeToThisNode.size()) continue;
      const double d = r->CumulativeToThisNode[p].CumDistance;
      // 0 marks a crossing that the run did not reach, so it must not pull the average down.
      if (d > 0) {
        sum += d;
        ++count;
      }
    }
    e.CumulativeCount = count;
    e.CumulativeDistance = count > 0 ? float(sum / count) : 0.0f;
    if (count == 0) continue;
    const double mean = e.CumulativeDistance;
    // Near the start 7.5 percent would be too strict, hence the floor of 50 feet: a mean of 400
    // feet allows 50 instead of 30, and a mean of 2000 feet allows 150.
    const double allowed = std::max(0.075 * mean, 50.0);
    bool reported = false;
    for (const auto& r : SeriesList) {
      if (p >= r->CumulativeToThisNode.size()) continue;
      const double d = r->CumulativeToThisNode[p].CumDistance;
      if (!(d > 0) || std::fabs(d - mean) <= allowed) continue;
      // The heading with the mean is written once per intersection, ahead of its first deviating
      // run.
      if (!reported) {
        lines += Format(
            QStringLiteral("\r\n%s to %s\r\nAverage over all trip logs: %.*f %s"),
            {p > 0 ? plotNodeName(nodes[p - 1]) : QString(), plotNodeName(nodes[p]), decimals, mean * factor, unit});
        reported = true;
      }
      lines += Format(QStringLiteral("\tTrip log \"%s\": %.*f %s\n\r"),
                      {r->TripLog ? r->TripLog->GetDisplayName() : QString(), decimals, d * factor, unit});
    }
  }
  // At the start the distance of each run is 0, so the loop above counts none there. Without this
  // the reference lines would skip the first link, as they need a positive count at both ends.
  if (!IntersectPositions.empty())
    IntersectPositions[0].CumulativeCount = std::max(1, IntersectPositions[0].CumulativeCount);
  return lines;
}

// Runs measure slightly different lengths for the same link, so each link is stretched to the
// average length and the crossings line up. With own crossings at 0 and 1100 feet and averages of
// 0 and 1000, a is 0.909 and the point at 550 moves to 500.
void TPlotModel::FitRunToIntersectPositions(TPlotSeries& Run) const {
  const auto& cum = Run.CumulativeToThisNode;
  const size_t n = std::min(cum.size(), IntersectPositions.size());
  // A crossing exists when the run reached it: the first always, a later one
  // at a positive distance.
  auto exists = [&](size_t k) { return k < n && (k == 0 || cum[k].CumDistance > 0); };
  int i = -1;
  double a = 1, b = 0, c = 0;
  const bool driven = Run.DrivenDistance.size() == Run.Table.size();
  for (size_t k = 0; k < Run.Table.size(); ++k) {
    TPlotSeriesEntry& e = Run.Table[k];
    // Starts from the driven distance each time; fitting the fitted values again at the next
    // Rebuild would stretch them twice.
    if (driven) e.Distance = Run.DrivenDistance[k];
    // Takes each crossing the point has passed, as several can lie between two points. From a
    // crossing the run did not reach, or after the last one, the latest scale goes on.
    while (exists(size_t(i + 1)) && e.Distance >= cum[size_t(i + 1)].CumDistance) {
      const size_t j = size_t(i + 1);
      // No next crossing, or one that is not farther on, leaves a, b and c as they were, which
      // also keeps the division away from 0.
      const double h = exists(j + 1) ? double(cum[j + 1].CumDistance) - cum[j].CumDistance : 0.0;
      if (h > 0) {
        a = (double(IntersectPositions[j + 1].CumulativeDistance) - IntersectPositions[j].CumulativeDistance) / h;
        b = cum[j].CumDistance;
        c = IntersectPositions[j].CumulativeDistance;
      }
      ++i;
    }
    if (i >= 0) e.Distance = float((e.Distance - b) * a + c);
  }
}

// Takes out all runs of the log and tells whether there were any. Positions and averages still
// include them until Rebuild.
bool TPlotModel::RemoveTripLog(const TTripLog* Log) {
  const size_t before = SeriesList.size();
  SeriesList.erase(
      std::remove_if(SeriesList.begin(), SeriesList.end(), [Log](const auto& r) { return r->TripLog == Log; }),
      SeriesList.end());
  return SeriesList.size() != before;
}

void TPlotModel::DeleteIntersect(const IntersectionLink* Intersect) {
  // A section that loses an end goes back to the whole artery, as the
  // diagram's own range does.
  if (Intersect && (Intersect == section_[0] || Intersect == section_[1])) section_[0] = section_[1] = nullptr;
  const auto it = std::find_if(IntersectPositions.begin(), IntersectPositions.end(),
                               [Intersect](const auto& e) { return e.ThisIntersect == Intersect; });
  if (it == IntersectPositions.end()) return;
  // Taken before the erase invalidates the iterator. The same slot is removed from each run, so
  // the slots keep matching IntersectPositions.
  const size_t p = size_t(it - IntersectPositions.begin());
  IntersectPositions.erase(it);
  for (auto& r : SeriesList)
    if (p < r->CumulativeToThisNode.size()) r->CumulativeToThisNode.erase(r->CumulativeToThisNode.begin() + long(p));
}

// ---------------------------------------------------------------------------
// Texts

QString TPlotModel::DistanceAxisTitle() const {
  return Format(QStringLiteral("Distance (%s)"), {Units.DistanceName()});
}

QString TPlotModel::ValueAxisTitle() const {
  return TimePlot ? QStringLiteral("Time (seconds)") : Format(QStringLiteral("Speed (%s)"), {Units.SpeedName()});
}

QString TPlotModel::ValueSuffix() const {
  const QString title = ValueAxisTitle();
  // Cuts off the unit: "Speed (miles/hour)" becomes " Speed", and the time title becomes " Time".
  const int cut = int(title.indexOf(QStringLiteral(" (")));
  return QStringLiteral(" ") + (cut >= 0 ? title.left(cut) : title);
}

QString TPlotModel::GetDateTimeString(bool WithTime, bool WithDate, double DateTime) {
  QString fmt;
  if (WithTime) fmt = QStringLiteral("t");
  if (WithDate) fmt += QStringLiteral(" ddddd");
  // A date without a time would leave a leading space. With neither part the format is empty and
  // no text is made.
  fmt = fmt.trimmed();
  if (fmt.isEmpty()) return QString();
  return Format(QStringLiteral(" started %s"), {FormatDateTime(fmt, DateTime, FormatSettings())});
}

// RunStartTime is an offset in days from the log's start, so that start is added before the
// conversion to local time. Without a log the offset itself is returned.
double TPlotModel::RunLocalStart(const TPlotSeries& Run) {
  if (!Run.TripLog) return Run.RunStartTime;
  return plotLocalOf(Run.TripLog->Header.StartTime + double(Run.RunStartTime));
}

QString TPlotModel::RunLegend(const TPlotSeries& Run) const {
  QString s = Run.TripLog ? Run.TripLog->GetDisplayName() : QString();
  if (Run.LegendNeedsRunNumber || (LayoutPlotFlags & LayoutParamRecord::ShowRunNumbersAlways))
    s += Format(QStringLiteral(" Run %d"), {Run.RunNumber});
  s += GetDateTimeString(LayoutPlotFlags & LayoutParamRecord::ShowTripLogTimeInLegend,
                         LayoutPlotFlags & LayoutParamRecord::ShowTripLogDateInLegend, RunLocalStart(Run));
  return s;
}

QString TPlotModel::RunDescription(const TPlotSeries& Run) const {
  const TTripLog* log = Run.TripLog;
  // Keeps the index within kTripLogPeriodNames whatever period number the log holds.
  const int period = log ? std::clamp(int(log->Header.TripLogPeriod), 0, kTripLogPeriodCount - 1) : 0;
  return Format(QStringLiteral("\r   Trip Log \"%s\"%s, %s-period, started %s %s"),
                {log ? log->GetDisplayName() : QString(),
                 Run.LegendNeedsRunNumber ? Format(QStringLiteral(" Run %d"), {Run.RunNumber}) : QString(),
                 QString::fromLatin1(kTripLogPeriodNames[period]),
                 FormatDateTime(QStringLiteral("dddd ddddd tt"), RunLocalStart(Run), FormatSettings()),
                 log ? log->GetDisplayNotes() : QString()});
}

QStringList TPlotModel::TitleLines(double Now) const {
  QStringList lines;
  QString first = diagram_ ? diagram_->GetCaption() : QString();
  if (LayoutPlotFlags & LayoutParamRecord::ShowTodaysDateInPlot)
    first += QStringLiteral("   ") + FormatDateTime(QStringLiteral("ddd. ddddd t  "), Now, FormatSettings()).trimmed();
  lines << first;
  if (!ShowsIndividualRuns(IncludedSpeeds)) return lines;
  int logs = 0;
  // Counts the changes of log between neighbouring runs, so three runs of two logs give 2. Above
  // the limit no log is listed at all, instead of the first few.
  for (size_t i = 0; i < SeriesList.size(); ++i)
    if (i == 0 || SeriesList[i]->TripLog != SeriesList[i - 1]->TripLog) ++logs;
  if (!(LayoutPlotFlags & LayoutParamRecord::ShowTripLogsInTitle) || MaxTripLogsInTitle < logs) return lines;
  for (size_t i = 0; i < SeriesList.size(); ++i) {
    const TTripLog* log = SeriesList[i]->TripLog;
    if (!log || (i > 0 && SeriesList[i - 1]->TripLog == log)) continue;
    lines << Format(QStringLiteral("Trip Log \"%s\""), {log->GetDisplayName()}) +
                 GetDateTimeString(LayoutPlotFlags & LayoutParamRecord::ShowTripLogTimeInTitle,
                                   LayoutPlotFlags & LayoutParamRecord::ShowTripLogDateInTitle,
                                   plotLocalOf(log->Header.StartTime));
  }
  return lines;
}

// The limit applies to the whole plot: one run too many takes all of them out of the legend.
bool TPlotModel::RunInLegend() const { return MaxRunsInLegend >= int(SeriesList.size()); }

TRunStyle TPlotModel::RunStyle(int K) const {
  TRunStyle s;
  if (K < 0 || K >= int(SeriesList.size())) return s;
  const TPlotSeries& run = *SeriesList[size_t(K)];
  if (ColorPolicy == 0) {
    // Colours repeat after 11 runs, and the pen style moves on at each repeat: K = 25 gets colour
    // 3 and style 2. The pairs themselves repeat after 55 runs.
    s.Color = kPlotRunColors[K % 11];
    s.PenStyle = (K / 11) % 5;
  } else {
    s.Color = ColorPolicy == 1 ? TypeColors[plotTypeOf(run)] : (run.TripLog ? TColor(run.TripLog->GetColor()) : 0);
    // Under the other policies runs share colours, so the number of earlier runs of the same type
    // tells them apart by pen style.
    int before = 0;
    for (int k = 0; k < K; ++k)
      if (plotTypeOf(*SeriesList[size_t(k)]) == plotTypeOf(run)) ++before;
    s.PenStyle = before % 5;
  }
  // Comes last because it overrides the style chosen under either branch.
  if (LayoutPlotFlags & LayoutParamRecord::NoDistinguishablePenStyle) {
    s.PenStyle = 0;
    s.StyleSet = false;
  }
  return s;
}

QPointF TPlotModel::RunPoint(const TPlotSeriesEntry& E) const {
  return {E.Distance * Units.DistancePerFoot(), TimePlot ? double(E.Time) : E.Speed * Units.SpeedPerMph()};
}

std::vector<QPointF> TPlotModel::RunPoints(const TPlotSeries& Run) const {
  std::vector<QPointF> pts;
  pts.reserve(Run.Table.size());
  for (const TPlotSeriesEntry& e : Run.Table) pts.push_back(RunPoint(e));
  return pts;
}

QString TPlotModel::directionName() const {
  const ArtOrientationIndex right = diagram_ ? diagram_->ArterialParameters.ArterialWide.OrientationOfRight : OrRight;
  // Indexed by orientation in the order of kPlotDirectionNames; each entry is the opposite, so
  // South stands at the place of North.
  static const ArtOrientationIndex opposite[kArtOrientationCount] = {OrLeft, OrRight, OrOutOf, OrInto,
                                                                     South,  North,   West,    East};
  const int o = std::clamp(int(direction_ == DILeft ? opposite[std::clamp(int(right), 0, 7)] : right), 0, 7);
  return QString::fromLatin1(kPlotDirectionNames[o]);
}

QString TPlotModel::summaryDescription(int Count, int Type, double DaySum, double TimeSum,
                                       TPlotSeriesAverageSummary& S) const {
  // Date and time of day are averaged apart. Starts on day 100 at 08:00 and on day 103 at 10:00
  // give trunc(101.5) and 09:00, so day 101 at 09:00; averaging the full values would give day 101
  // at 21:00, far from either run. Count must not be 0.
  const double local = std::trunc(DaySum / Count) + TimeSum / Count;
  const double utc = GpsGeodesy::GetUTCFromLocalTime(local);
  // A result of 0 is taken as a failed conversion, and the local time is kept instead.
  S.RefAvgStartTime = utc != 0 ? utc : local;
  return Format(QStringLiteral(" of %d %sbound, \"%s\"-type runs started %s (average date, average time of day):"),
                {Count, directionName(), QString::fromLatin1(kTripLogTypeNames[Type]),
                 FormatDateTime(QStringLiteral("dddd ddddd tt"), local, FormatSettings())});
}

// ---------------------------------------------------------------------------
// Summaries

void TPlotModel::CreateAverageSeries() {
  // Clears ahead of the early return, so that switching the summary off, or dropping to a single
  // run, removes the former lines.
  for (auto& s : AverageSummary) s = TPlotSeriesAverageSummary{};
  AverageTable.clear();
  const bool avg = IncludesSpeed(IncludedSpeeds, ShowAverageInstantaneousSpeed);
  const bool med = IncludesSpeed(IncludedSpeeds, ShowMedianInstantaneousSpeed);
  if (SeriesList.size() < 2 || !(avg || med)) return;
  size_t longest = 0;
  for (const auto& r : SeriesList) longest = std::max(longest, r->Table.size());
  // Twice as many samples as the longest run has entries, so on average the samples lie closer
  // together than that run's points.
  NTableAvgPoints = int(2 * longest);
  for (auto& s : AverageSummary) {
    // Set for each type in advance, because ComputeInstantaneousAverages adds points only where
    // HasLine is set. Types without runs lose the mark below.
    s.HasLine[SKAverage] = avg;
    s.HasLine[SKMedian] = med;
  }
  ComputeInstantaneousAverages();
  int withLine[2] = {0, 0};
  for (auto& s : AverageSummary)
    for (int k = 0; k < 2; ++k) {
      if (s.AvgSeriesCount == 0) s.HasLine[k] = false;
      if (s.HasLine[k]) ++withLine[k];
    }
  for (int t = 0; t < kPlotTypeCount; ++t)
    for (int k = 0; k < 2; ++k) {
      TPlotSeriesAverageSummary& s = AverageSummary[t];
      if (!s.HasLine[k]) {
        s.Points[k].clear();
        continue;
      }
      s.Title[k] =
          QString::fromLatin1(k == SKAverage ? "Average" : "Median") + QStringLiteral(" Instantaneous") + ValueSuffix();
      // The type is named only where several types have a line of this kind. withLine must be
      // complete for that, hence the separate loop.
      if (withLine[k] > 1) s.Title[k] += QStringLiteral(" ") + QString::fromLatin1(kTripLogTypeNames[t]);
    }
}

void TPlotModel::ComputeInstantaneousAverages() {
  bool anyLine = false;
  for (const auto& s : AverageSummary) anyLine = anyLine || s.HasLine[0] || s.HasLine[1];
  if (SeriesList.size() < 2 || !anyLine || NTableAvgPoints < 2) return;
  double daySum[kPlotTypeCount] = {}, timeSum[kPlotTypeCount] = {};
  for (auto& s : AverageSummary) {
    s.Points[0].clear();
    s.Points[1].clear();
    s.AvgSeriesCount = 0;
    s.AverageDescription.clear();
  }
  QString runDescriptions[kPlotTypeCount];
  double dMax = 0, d2 = 0;
  for (const auto& r : SeriesList) {
    // The index only moves forward while x grows from sample to sample, so each run is walked once
    // per call.
    r->TableIndex = 0;
    const double end = r->Table.empty() ? 0.0 : double(r->Table.back().Distance);
    // Finds the two farthest run ends. The samples stop at the second, d2, since beyond it a
    // single run would be left to average: ends of 5000, 4000 and 3000 feet give 4000.
    if (end > dMax) {
      d2 = dMax;
      dMax = end;
    } else if (end > d2) {
      d2 = end;
    }
    const int t = plotTypeOf(*r);
    ++AverageSummary[t].AvgSeriesCount;
    const double local = RunLocalStart(*r);
    daySum[t] += std::trunc(local);
    timeSum[t] += local - std::trunc(local);
    runDescriptions[t] += RunDescription(*r);
  }
  AverageTable.clear();
  // Carried from sample to sample: where no run gives a positive design speed the last known one
  // stays, and 45 applies before the first.
  double reference = 45;
  const double step = d2 / (NTableAvgPoints - 1);
  const double xFactor = Units.DistancePerFoot(), vFactor = Units.SpeedPerMph();
  std::vector<double> speeds[kPlotTypeCount], times[kPlotTypeCount];
  for (int k = 0; k < NTableAvgPoints; ++k) {
    const double x = k * step;
    for (int t = 0; t < kPlotTypeCount; ++t) {
      speeds[t].clear();
      times[t].clear();
    }
    TECRCoordinates sum{0, 0, 0};
    int contributions = 0;
    for (const auto& rp : SeriesList) {
      TPlotSeries& r = *rp;
      const int n = int(r.Table.size());
      while (r.TableIndex < n && x > r.Table[size_t(r.TableIndex)].Distance) ++r.TableIndex;
      // x lies past the end of this run, so it no longer contributes and the average goes on with
      // the others.
      if (r.TableIndex >= n) continue;
      // J is the entry before x and i the one at or after it. At the start J is 0, and the loop
      // below passes entries with the same distance, such as a wait before moving off, to reach
      // one that can be interpolated to.
      const int J = std::max(0, r.TableIndex - 1);
      int i = J + 1;
      while (i < n - 1 && r.Table[size_t(i)].Distance == r.Table[size_t(J)].Distance) ++i;
      i = std::min(i, n - 1);
      const TPlotSeriesEntry& eJ = r.Table[size_t(J)];
      const TPlotSeriesEntry& eI = r.Table[size_t(i)];
      double speed = eJ.Speed, time = eJ.Time, f = 0;
      if (eI.Distance != eJ.Distance) {
        // Entries at 300 feet with 30 mph and at 340 feet with 34 mph give f = 0.25 at x = 310, so
        // 31 mph. Where both distances are equal f stays 0 and the values of J are used.
        f = (x - eJ.Distance) / (double(eI.Distance) - eJ.Distance);
        speed += f * (double(eI.Speed) - eJ.Speed);
        time += f * (double(eI.Time) - eJ.Time);
      }
      if (r.TripLog) {
        TTripLog& log = *r.TripLog;
        // The stored index is held within the points the log has now; both position and design
        // speed are read with it.
        const int pJ = std::clamp(eJ.PointIndex, 0, log.PointCount() - 1);
        const int pI = std::clamp(eI.PointIndex, 0, log.PointCount() - 1);
        const TECRCoordinates a = log.PointXYZ(pJ), b = log.PointXYZ(pI);
        sum.x += a.x + f * (b.x - a.x);
        sum.y += a.y + f * (b.y - a.y);
        sum.z += a.z + f * (b.z - a.z);
        const double sJ = DesignSpeedMPS(log, pJ);
        const double sI = DesignSpeedMPS(log, pI);
        // Design speeds come in metres per second and are interpolated with the same f. The last
        // run with a positive one sets the reference; the runs are not averaged here.
        const double r2 = (sJ * (1 - f) + sI * f) / kMetresPerSecondPerMph;
        if (r2 > 0) reference = r2;
      }
      const int t = plotTypeOf(r);
      speeds[t].push_back(speed);
      times[t].push_back(time);
      ++contributions;
    }
    if (contributions == 0) continue;
    TPlotSeriesAverageEntry e;
    e.Distance = float(x);
    e.ReferenceSpeedMPH = float(reference);
    for (int t = 0; t < kPlotTypeCount; ++t) {
      if (speeds[t].empty()) continue;
      double sSum = 0, tSum = 0;
      for (double v : speeds[t]) sSum += v;
      for (double v : times[t]) tSum += v;
      const double nT = double(speeds[t].size());
      e.Speed[SKAverage][t] = float(sSum / nT);
      e.Time[SKAverage][t] = float(tSum / nT);
      // Speeds and times are sorted separately, so the median speed and the median time of one
      // sample may come from different runs.
      std::sort(speeds[t].begin(), speeds[t].end());
      std::sort(times[t].begin(), times[t].end());
      e.Speed[SKMedian][t] = float(MedianOfSorted(speeds[t]));
      e.Time[SKMedian][t] = float(MedianOfSorted(times[t]));
    }
    // Positions are averaged as x, y and z, and only the mean is turned into latitude and
    // longitude.
    const TECRCoordinates mean{sum.x / contributions, sum.y / contributions, sum.z / contributions};
    double lat = 0, lon = 0, alt = 0;
    GpsGeodesy::GetLatLongAltCoordinates(mean, lat, lon, alt);
    // The first sample becomes the origin. Entries hold their difference from it, which fits a
    // float with less rounding than a full latitude or longitude would.
    if (AverageTable.empty()) {
      RefAvgLatitude = lat;
      RefAvgLongitude = lon;
      RefAvgAltitude = alt;
    }
    e.RelLatitude = float(lat - RefAvgLatitude);
    e.RelLongitude = float(lon - RefAvgLongitude);
    e.RelAltitude = float(alt - RefAvgAltitude);
    AverageTable.push_back(e);
    for (int t = 0; t < kPlotTypeCount; ++t) {
      if (speeds[t].empty()) continue;
      for (int j = 0; j < 2; ++j) {
        if (!AverageSummary[t].HasLine[j]) continue;
        // AverageTable keeps mph; the display unit goes into the drawn point alone. Times are in
        // seconds either way.
        const double y = TimePlot ? double(e.Time[j][t]) : e.Speed[j][t] * vFactor;
        AverageSummary[t].Points[j].push_back({x * xFactor, y});
      }
    }
  }
  for (int t = 0; t < kPlotTypeCount; ++t) {
    TPlotSeriesAverageSummary& s = AverageSummary[t];
    // A type without runs must not reach summaryDescription, which divides by the count.
    if (s.AvgSeriesCount > 0)
      s.AverageDescription = summaryDescription(s.AvgSeriesCount, t, daySum[t], timeSum[t], s) + runDescriptions[t];
  }
}

void TPlotModel::ComputeLinkAverages() {
  for (auto& s : LinkAverageSummary) s = TPlotSeriesAverageSummary{};
  LinkAverageTable.clear();
  const bool chosen[2] = {IncludesSpeed(IncludedSpeeds, ShowAverageLinkSpeed),
                          IncludesSpeed(IncludedSpeeds, ShowMedianLinkSpeed)};
  // Unlike the instantaneous averages, a single run is enough here. The former summaries and table
  // are already cleared at this point.
  if (SeriesList.empty() || !(chosen[0] || chosen[1]) || IntersectPositions.empty()) return;
  const IntersectionLink* first = IntersectPositions[0].ThisIntersect;
  RefLinkAvgLatitude = first ? first->AvgLatitude : 0;
  RefLinkAvgLongitude = first ? first->AvgLongitude : 0;
  // One entry per intersection is laid down first, so that the loop over the links can write to
  // both p and p + 1.
  for (const TIntersectionPositionEntry& p : IntersectPositions) {
    TPlotSeriesAverageEntry e;
    if (p.ThisIntersect) {
      e.RelLatitude = float(p.ThisIntersect->AvgLatitude - RefLinkAvgLatitude);
      e.RelLongitude = float(p.ThisIntersect->AvgLongitude - RefLinkAvgLongitude);
    }
    e.Distance = p.CumulativeDistance;
    const double design = plotBandSpeedOf(p.ThisIntersect, direction_, scDesignSpeed);
    // Without a usable design speed the entry gets 45 mph, the value the instantaneous table also
    // starts from.
    e.ReferenceSpeedMPH = design > 0.1 ? float(design) : 45.0f;
    LinkAverageTable.push_back(e);
  }
  const double xFactor = Units.DistancePerFoot(), vFactor = Units.SpeedPerMph();
  const size_t n = IntersectPositions.size();
  int withLine[2] = {0, 0};
  for (int t = 0; t < kPlotTypeCount; ++t) {
    TPlotSeriesAverageSummary& s = LinkAverageSummary[t];
    // End times, mean and median, of the last link that had data. They start the next link's line,
    // so the time line continues where it stopped.
    double previousEnd[2] = {0, 0};
    // A run counts once, at its first usable link, although it passes here again for each further
    // link.
    std::vector<bool> counted(SeriesList.size(), false);
    double daySum = 0, timeSum = 0;
    QString descriptions;
    for (size_t p = 0; p + 1 < n; ++p) {
      std::vector<double> speeds, ends;
      for (size_t k = 0; k < SeriesList.size(); ++k) {
        const TPlotSeries& r = *SeriesList[k];
        if (plotTypeOf(r) != t || p + 1 >= r.CumulativeToThisNode.size()) continue;
        const TDistanceTime& a = r.CumulativeToThisNode[p];
        const TDistanceTime& b = r.CumulativeToThisNode[p + 1];
        // Both ends crossed: a run that missed p would give its speed from its start.
        if (!(b.CumDistance > a.CumDistance) || (p > 0 && !(a.CumDistance > 0))) continue;
        const double seconds = (double(b.CumTime) - a.CumTime) * kSecondsPerDay;
        // Without elapsed time there is no speed, and the next line would divide by 0.
        if (!(seconds > 0)) continue;
        // 1320 feet in 30 seconds are 44 feet per second, or 30 mph. It is the speed over the
        // whole link, time spent standing included.
        speeds.push_back((double(b.CumDistance) - a.CumDistance) / seconds * kMphPerFootPerSecond);
        ends.push_back(double(b.CumTime) * kSecondsPerDay);
        if (!counted[k]) {
          counted[k] = true;
          ++s.AvgSeriesCount;
          const double local = RunLocalStart(r);
          daySum += std::trunc(local);
          timeSum += local - std::trunc(local);
          descriptions += RunDescription(r);
        }
      }
      // A link without usable runs gets no points and leaves previousEnd as it was.
      if (speeds.empty()) continue;
      double sSum = 0, eSum = 0;
      for (double v : speeds) sSum += v;
      for (double v : ends) eSum += v;
      std::sort(speeds.begin(), speeds.end());
      std::sort(ends.begin(), ends.end());
      const double speed[2] = {sSum / double(speeds.size()), MedianOfSorted(speeds)};
      const double end[2] = {eSum / double(ends.size()), MedianOfSorted(ends)};
      const double x0 = IntersectPositions[p].CumulativeDistance * xFactor;
      const double x1 = IntersectPositions[p + 1].CumulativeDistance * xFactor;
      for (int j = 0; j < 2; ++j) {
        // Mean and median both go into the table, whichever is chosen; the drawn points follow the
        // choice. Entry p carries the speed of the link that starts there, entry p + 1 the time at
        // which it ends.
        LinkAverageTable[p].Speed[j][t] = float(speed[j]);
        LinkAverageTable[p].Time[j][t] = float(previousEnd[j]);
        LinkAverageTable[p + 1].Time[j][t] = float(end[j]);
        if (chosen[j]) {
          if (TimePlot) {
            s.Points[j].push_back({x0, previousEnd[j]});
            s.Points[j].push_back({x1, end[j]});
          } else {
            // Both ends get the same speed, which draws each link as a level step.
            s.Points[j].push_back({x0, speed[j] * vFactor});
            s.Points[j].push_back({x1, speed[j] * vFactor});
          }
        }
        previousEnd[j] = end[j];
      }
    }
    for (int j = 0; j < 2; ++j) {
      // A chosen line without any points is not offered, so it gets no title either and does not
      // count towards naming the types.
      s.HasLine[j] = chosen[j] && !s.Points[j].empty();
      if (s.HasLine[j]) ++withLine[j];
    }
    if (s.AvgSeriesCount > 0)
      s.AverageDescription = summaryDescription(s.AvgSeriesCount, t, daySum, timeSum, s) + descriptions;
  }
  for (int t = 0; t < kPlotTypeCount; ++t)
    for (int j = 0; j < 2; ++j) {
      TPlotSeriesAverageSummary& s = LinkAverageSummary[t];
      if (!s.HasLine[j]) continue;
      s.Title[j] = QString::fromLatin1(j == SKAverage ? "Average" : "Median") + QStringLiteral(" Link") + ValueSuffix();
      if (withLine[j] > 1) s.Title[j] += QStringLiteral(" ") + QString::fromLatin1(kTripLogTypeNames[t]);
    }
}

// ---------------------------------------------------------------------------
// Reference and threshold lines

void TPlotModel::AddSpeedCategorySeries() {
  SpeedCategoryLines.clear();
  const QString suffix = ValueSuffix();
  if (IncludesSpeed(IncludedSpeeds, ShowDesignSpeed)) {
    TPlotReferenceLine l;
    l.Title = QStringLiteral("Diagram Design") + suffix;
    l.Color = 0;
    l.Width = 2;
    l.SpeedType = ShowDesignSpeed;
    SpeedCategoryLines.push_back(l);
  }
  // Advances only for lines that are shown, so the styles of the visible lines follow on without
  // gaps.
  int style = 1;
  for (int c = 1; c <= 4; ++c) {
    const int type = ShowPostedSpeed + c - 1;
    if (!IncludesSpeed(IncludedSpeeds, TIncludedSpeedsIndex(type))) continue;
    TPlotReferenceLine l;
    l.Title = QString::fromLatin1(kPlotSpeedCategoryNames[c - 1]);
    // On a time plot the suffix is " Time" and turns "Bus Speed" into "Bus Time"; on a speed plot
    // the name stays as it is.
    l.Title.replace(QStringLiteral(" Speed"), suffix, Qt::CaseInsensitive);
    l.Color = kPlotNavy;
    l.Width = 2;
    l.PenStyle = style++;
    l.SpeedType = type;
    SpeedCategoryLines.push_back(l);
  }
  // The lines have no points yet; DiagramSpeedChanged fills them the same way as it refreshes a
  // single one later. The loop walks a copy of the list while the lines themselves are changed.
  for (const TPlotReferenceLine& l : std::vector<TPlotReferenceLine>(SpeedCategoryLines))
    DiagramSpeedChanged(l.SpeedType);
}

// Recomputes one line from the present speeds of the timing plans; false means that this speed
// type is not shown.
bool TPlotModel::DiagramSpeedChanged(int SpeedType) {
  auto it = std::find_if(SpeedCategoryLines.begin(), SpeedCategoryLines.end(),
                         [SpeedType](const TPlotReferenceLine& l) { return l.SpeedType == SpeedType; });
  if (it == SpeedCategoryLines.end()) return false;
  // Turns the option number into the index of BandSpeed, so it has to keep matching the types that
  // AddSpeedCategorySeries assigns.
  const int category = SpeedType == 0 ? 0 : SpeedType - 7;
  it->Points.clear();
  const double xFactor = Units.DistancePerFoot(), vFactor = Units.SpeedPerMph();
  double t = 0;
  for (size_t p = 0; p + 1 < IntersectPositions.size(); ++p) {
    const TIntersectionPositionEntry &a = IntersectPositions[p], &b = IntersectPositions[p + 1];
    // An end that no run has reached has no average distance, just 0, so the link is left out.
    if (a.CumulativeCount <= 0 || b.CumulativeCount <= 0) continue;
    const double s = plotBandSpeedOf(a.ThisIntersect, direction_, category);
    if (TimePlot) {
      it->Points.push_back({a.CumulativeDistance * xFactor, t});
      // Adds the travel time at that speed: 880 feet at 30 mph, which is 44 feet per second, take
      // 20 seconds. A speed of 0 adds nothing, which avoids the division and leaves the line level
      // over the link.
      if (s > 0) t += (double(b.CumulativeDistance) - a.CumulativeDistance) / (s * kFeetPerSecondPerMph);
      it->Points.push_back({b.CumulativeDistance * xFactor, t});
    } else {
      it->Points.push_back({a.CumulativeDistance * xFactor, s * vFactor});
      it->Points.push_back({b.CumulativeDistance * xFactor, s * vFactor});
    }
  }
  return true;
}

void TPlotModel::AddThresholdSeries() {
  ThresholdLines.clear();
  // The thresholds are speeds and have no place on a time axis. The old lines are cleared before
  // this test, so changing to a time plot removes them.
  if (TimePlot || IntersectPositions.empty()) return;
  const double x0 = IntersectPositions.front().CumulativeDistance * Units.DistancePerFoot();
  const double x1 = IntersectPositions.back().CumulativeDistance * Units.DistancePerFoot();
  // Makes one level line across the section from a speed in mph. The calls below share one text
  // variable, so each title has to be built before the next GetSpeedString.
  auto line = [&](const QString& title, TColor color, double mph) {
    TPlotReferenceLine l;
    l.Title = title;
    l.Color = color;
    l.Width = 1;
    l.PenStyle = 1;
    const double y = mph * Units.SpeedPerMph();
    l.Points = {{x0, y}, {x1, y}};
    ThresholdLines.push_back(l);
  };
  QString text;
  if (IncludesSpeed(IncludedSpeeds, ShowStopSpeedThresholds)) {
    GetSpeedString(text, StopSpeeds[0]);
    line(Format(QStringLiteral("%s Threshold for Stop: %s"), {QStringLiteral("Lower"), text}), kPlotRed, StopSpeeds[0]);
    GetSpeedString(text, StopSpeeds[1]);
    line(Format(QStringLiteral("%s Threshold for Stop: %s"), {QStringLiteral("Upper"), text}), kPlotGreen,
         StopSpeeds[1]);
  }
  if (IncludesSpeed(IncludedSpeeds, ShowTimeBelowSpeedThresholds)) {
    for (int i = 1; i <= 2; ++i) {
      GetSpeedString(text, BelowSpeeds[i - 1]);
      line(Format(QStringLiteral("Speed %d for Time Below "), {i}) + text,
           InterpolatedColor(i == 1 ? kPlotRed : kPlotGreen, kPlotYellow, 0.5), BelowSpeeds[i - 1]);
    }
  }
}

QString TPlotModel::Rebuild() {
  // Comes first because the run descriptions in both summaries ask for LegendNeedsRunNumber.
  SetLegendNeedsRunNumbers();
  const QString warning = BuildIntersectPositions();
  // Needs the averages built just before, and the instantaneous summary needs the fitted
  // distances. In another order the lines would mix positions from before and after a change of
  // runs.
  for (auto& r : SeriesList) FitRunToIntersectPositions(*r);
  CreateAverageSeries();
  ComputeLinkAverages();
  AddSpeedCategorySeries();
  AddThresholdSeries();
  return warning;
}

// ---------------------------------------------------------------------------
// The runs of a trip log

int PlotTravelForDiagram(TTripLog& Log, TDiagramRoute& Diagram, TPlotModel& Plot) {
  // A segment needs two points. A plot of another diagram is refused, since its slots belong to
  // other nodes.
  if (Plot.Diagram() != &Diagram || Log.PointCount() < 2) return 0;
  // The crossings and the runs' starts are those of the plot's section, also
  // when a trip log is plotted again after the diagram's range went back.
  struct PlotSection {
    TDiagramRoute& diagram;
    IntersectionLink* kept[2];
    // Puts the plot's section into the diagram for this call, while the destructor restores the
    // former ends on whichever way the function is left. The object has to exist before the
    // crossings are calculated.
    PlotSection(TDiagramRoute& d, const TPlotModel& plot)
        : diagram(d), kept{d.FirstAnalysisIntersect[0], d.FirstAnalysisIntersect[1]} {
      d.FirstAnalysisIntersect[0] = plot.SectionEnd(DIRight);
      d.FirstAnalysisIntersect[1] = plot.SectionEnd(DILeft);
    }
    ~PlotSection() {
      diagram.FirstAnalysisIntersect[0] = kept[0];
      diagram.FirstAnalysisIntersect[1] = kept[1];
    }
  } section(Diagram, Plot);
  const TIntersectionCrossingList crossings = Log.CalculateIntersectionsEnRoute(&Diagram);
  int nodes = 0;
  for (const IntersectionLink* n = Diagram.FirstIntersect[0]; n && nodes <= 100000; n = n->NextIntersect[0]) ++nodes;
  const DirectionIndex forbidden = Diagram.ArterialParameters.ArterialWide.OneWayForbiddenDirection;
  // Two crossings can belong to one run when their nodes are adjacent in either direction. With at
  // most two nodes there is none to skip, so each pair qualifies.
  auto neighbours = [&](size_t a, size_t b) {
    const IntersectionLink* p = crossings[a].Intersection;
    const IntersectionLink* c = crossings[b].Intersection;
    return nodes <= 2 || (p && (p->NextIntersect[0] == c || p->NextIntersect[1] == c));
  };
  auto time = [&Log](int i) { return Log.PointTime(i); };
  int runNumber = 0, plotted = 0;
  size_t k = 1;
  while (k < crossings.size()) {
    // A pair with a node left out between them starts no run; the search goes on with the next
    // pair.
    if (!neighbours(k - 1, k)) {
      ++k;
      continue;
    }
    const IntersectionLink* p = crossings[k - 1].Intersection;
    DirectionIndex dir = p && p->NextIntersect[1] == crossings[k].Intersection ? DILeft : DIRight;
    // On a one-way artery a run cannot count for the forbidden direction, so it is turned round.
    if (dir == forbidden) dir = dir == DILeft ? DIRight : DILeft;
    const int d = dir == DILeft ? 1 : 0;
    // Extends the run while each next crossing is the neighbour in the same direction; a turn or a
    // gap ends it.
    size_t last = k;
    while (last + 1 < crossings.size() &&
           (nodes <= 2 || (crossings[last].Intersection &&
                           crossings[last].Intersection->NextIntersect[d] == crossings[last + 1].Intersection)))
      ++last;
    // Counted for each run found, plotted or not, so the numbers do not depend on which direction
    // the plot shows.
    ++runNumber;
    const size_t firstCrossing = k - 1;
    const IntersectionLink* analysisStart =
        Diagram.FirstAnalysisIntersect[d] ? Diagram.FirstAnalysisIntersect[d] : Diagram.FirstIntersect[d];
    // Remembered although it is not plotted, so that an empty plot can tell where the runs began.
    if (crossings[firstCrossing].Intersection != analysisStart)
      Plot.NoteRunStartingElsewhere(dir, crossings[firstCrossing].Intersection);
    // The start has to be tested first: IsHonoredDirection can fix the plot's direction, which a
    // run that is not plotted must not do.
    if (crossings[firstCrossing].Intersection == analysisStart && Plot.IsHonoredDirection(dir)) {
      const TIntersectionCrossing& start = crossings[firstCrossing];
      const int s = start.StartingIndex;
      // The last crossing lies in the segment that begins at its StartingIndex, so the run also
      // needs the point at the far end of that segment.
      const int e = Log.ValidSucc(crossings[last].StartingIndex);
      if (s >= 0 && s < Log.PointCount() && e < Log.PointCount()) {
        ++plotted;
        const int series = Plot.GetSeriesIndex(&Log, runNumber, time(s));
        // The first entry is the point at or before the crossing, with time and distance 0. The
        // log's speeds are divided down from metres per second to mph.
        Plot.AppendToSeries(series, {s, 0.0f, 0.0f, float(Log.Points[size_t(s)].Speed / kMetresPerSecondPerMph)});
        Plot.AddCumDistanceToSeries(series, start.Intersection, 0, 0);
        const int afterS = Log.ValidSucc(s);
        const double fs = plotCrossingFraction(start);
        // Time of the crossing itself, interpolated between the points around it: a fraction of
        // 0.25 in a 2-second segment puts it half a second after point s. The times at later
        // crossings count from here.
        const double startTime = time(s) + (afterS < Log.PointCount() ? time(afterS) - time(s) : 0) * fs;
        double distance = 0;
        size_t next = firstCrossing + 1;
        int prev = s;
        // q advances with ValidSucc and not by 1, so the point before it has to be carried along
        // in prev.
        for (int q = afterS; q <= e && q < Log.PointCount(); prev = q, q = Log.ValidSucc(q)) {
          const double D = GetConstrainedSegmentLength(Log.PointXYZ(prev), Log.PointXYZ(q),
                                                       Log.Points[size_t(prev)].RelativeAltitude,
                                                       Log.Points[size_t(q)].RelativeAltitude);
          const double from = prev == s ? fs : 0.0;  // where the counted part of the segment begins
          // Must run before distance grows by this segment. With 500 feet driven, D = 80 and a
          // crossing at f = 0.25, its cumulative distance is 520. Several crossings in one segment
          // are taken in turn.
          while (next <= last && crossings[next].StartingIndex <= prev) {
            const double f = plotCrossingFraction(crossings[next]);
            const double crossingTime = time(prev) + f * (time(q) - time(prev));
            Plot.AddCumDistanceToSeries(series, crossings[next].Intersection, crossingTime - startTime,
                                        distance + (f - from) * D);
            ++next;
          }
          const double to = q == e ? plotCrossingFraction(crossings[last]) : 1.0;
          // The first segment counts from the start crossing and the last one up to the final
          // crossing: from 0.4 to 1 of 80 feet adds 48. The maximum keeps the distance from
          // shrinking when the end fraction lies before the start fraction.
          distance += std::max(0.0, to - from) * D;
          Plot.AppendToSeries(series, {q, float((time(q) - time(s)) * kSecondsPerDay), float(distance),
                                       float(Log.Points[size_t(q)].Speed / kMetresPerSecondPerMph)});
        }
      }
    }
    // The next pair begins with the last crossing of this run. Crossings A, B, C, B, A give a run
    // from A to C with last = 2; k = 3 then pairs C with B, and the return run starts at C.
    k = last + 1;
  }
  return plotted;
}

double TPlotModel::DesignSpeedMPS(TTripLog& Log, int PointIndex) { return Log.GetDesignSpeedMPS(PointIndex); }
