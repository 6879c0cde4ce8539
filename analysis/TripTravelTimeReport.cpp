/*
 * Cuts one trip's intersection crossings into runs along an arterial, measures each link and turns
 * the results into report numbers and table lines. GetTripRunsForDiagram has WalkRuns find the
 * runs and MeasureLink fill each link, accruing nothing. ReportTravelTimeForDiagram then accrues
 * the links in order and writes a node's row right after its link, as the cells come from the
 * node's accumulator. The trip log doubles as shared working storage: a link's measurements are
 * read from it before the next link is measured. HTML lines and the optional plain screen rows are
 * built side by side in the same order.
 */
#include "analysis/TripTravelTimeReport.h"

#include <algorithm>
#include <QRegularExpression>
#include <cmath>

#include "analysis/ReportExpression.h"
#include "model/CapacityRatio.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/VoVars.h"
#include "platform/DateTime.h"
#include "platform/GpsGeodesy.h"
#include "platform/Units.h"
#include "triplog/TripLog.h"
#include "triplog/TripLogTexts.h"

namespace {

// Feet per second to miles per hour.

QString Escaped(const QString& text) { return text.toHtmlEscaped(); }

const TIntersectTimingPlanRecord* PlanOf(const IntersectionLink* node) { return CurrentPlanOf(node); }

// Miles per hour, as the travel-time formulas below use it. A node without a current plan gives 0,
// which those formulas take as "no speed known" instead of dividing by it.
double BandSpeedOf(const IntersectionLink* node, DirectionIndex direction, int category) {
  const TIntersectTimingPlanRecord* plan = PlanOf(node);
  return plan ? double(plan->ApproachData[direction].ApproachWide.BandSpeed[category]) : 0.0;
}

// The cycle length of the network's current timing plan, or 0 when the plan index lies outside the
// list.
double NetworkCycle() {
  const auto& doc = DocumentContext::instance();
  const int index = doc.NetworkStatic.CurrentTimingPlan;
  if (index < 0 || index >= int(doc.NetworkTimingPlan.size())) return 0;
  return doc.NetworkTimingPlan[size_t(index)].CycleLength;
}

// Local times of one trip: the zone's offset is asked once per hour of
// UTC (offsets change on whole hours), not once per run and node.
class TripLocalTimes {
 public:
  // Relative times passed to Of are added to the trip's UTC start, so one object serves one trip.
  explicit TripLocalTimes(const TTripLog& log) : start_(log.Header.StartTime) {}
  // The local time of a trip-relative time (days); the UTC time when the
  // local time cannot be had.
  double Of(double relativeDays) {
    const double utc = start_ + relativeDays;
    const double hour = std::floor(utc * 24);
    // hour_ starts as NaN, which equals nothing, so the first call looks the offset up. Written as
    // !(a == b) for that reason. Example: utc 45000.51 gives hour 1080012 and probe 45000.5; later
    // times within that hour reuse the offset. When the lookup fails the offset becomes 0 and the
    // time stays UTC until the hour changes.
    if (!(hour == hour_)) {
      hour_ = hour;
      const double probe = hour / 24;
      double local = probe;
      offset_ = GpsGeodesy::GetLocalTimeFromUTC(probe, local) ? local - probe : 0;
    }
    return utc + offset_;
  }

 private:
  double start_;
  double hour_ = std::nan("");
  double offset_ = 0;
};

// Whether any report column is a point formula (the point values are kept only then).
bool AnyPointFormula() {
  for (const auto& e : ReportExpressions().ListOfExpressions())
    if (e->IsPointToPoint()) return true;
  return false;
}

QString TimeOfDayText(double dateTime) {
  return FormatDateTime(QStringLiteral("tt"), dateTime, FormatSettings()).toLower();
}

// Plain text, not escaped: callers writing HTML must pass it through Escaped, while the screen
// rows take it as it is. Empty when the node or its parameters are null.
QString NodeName(const IntersectionLink* node) {
  return node && node->IntersectionParameters ? node->IntersectionParameters->NameOfIntAndID() : QString();
}

// The built-in quantities of the link from P to C just measured on log.
void ComputeLinkQuantities(const TTripLog& log, const TDiagramRoute& art, const IntersectionLink* P,
                           const IntersectionLink* C, DirectionIndex direction, int linkCount,
                           const TReportUnits& units, std::array<double, kBuiltInQuantityCount>& q) {
  // Clears the whole array first, because not each index is assigned below and some are set under
  // a condition: an unset quantity reads as 0, not as a leftover.
  q.fill(0);
  // The log keeps its per-link arrays by direction, 0 for right and 1 for left.
  const int dir = direction == DILeft ? 1 : 0;
  const double dist = units.DistancePerFoot(), speedUnit = units.SpeedPerMph();
  const auto& cs = C->IntersectionParameters->Static.IntersectionWide;
  const auto& ps = P->IntersectionParameters->Static.IntersectionWide;
  // A link's length in feet is stored at the node on its right-hand end. Travelling right that is
  // the downstream node C, travelling left the upstream node P.
  const double DL = direction == DIRight ? cs.Distance : ps.Distance;
  const double DS = BandSpeedOf(P, direction, scDesignSpeed);
  const double PLS = BandSpeedOf(P, direction, scPostedSpeedLimit);
  // Only the distance array is tested before back() is called on all three, so time, distance and
  // maximum speed must be filled together. A link with no samples measures as 0 throughout.
  const bool passed = !log.DownstreamDistanceAlongLink[dir].empty();
  const double TT = passed ? log.TimeAlongLink[dir].back() * kSecondsPerDay : 0;
  const double TL = passed ? log.DownstreamDistanceAlongLink[dir].back() : 0;
  const double MxS = passed ? log.MaximumSpeed[dir].back() : 0;

  q[0] = cs.IDNumber;
  q[1] = C->AvgLatitude * 180 / M_PI;
  q[2] = C->AvgLongitude * 180 / M_PI;
  // Seconds to cover DL feet at DS miles per hour; the factor is 3600/5280, about 0.6818. Example:
  // 1320 feet at 30 mph takes 0.6818 * 1320 / 30 = 30 s, so a measured 42 s puts 12 in q[10]. With
  // no speed the expected time is 0 and the difference equals the whole travel time. The posted
  // limit and the highest measured speed are treated the same way below.
  const double ET = DS > 0 ? kMphPerFootPerSecondEightDigits * DL / DS : 0;
  q[12] = ET;
  q[3] = TT;
  q[5] = TL * dist;
  q[7] = DL * dist;
  q[10] = TT - ET;
  const double PLET = PLS > 0 ? kMphPerFootPerSecondEightDigits * DL / PLS : 0;
  q[16] = PLET;
  q[14] = TT - PLET;
  const double MinET = MxS > 0 ? kMphPerFootPerSecondEightDigits * DL / MxS : 0;
  q[20] = MinET;
  q[18] = TT - MinET;
  q[63] = log.GreenToQueueDepartureTimeSecs;
  q[65] = log.GreenToCrossingTimeSecs;
  q[67] = log.QueueDepartureToCrossingDistance * dist;
  q[22] = log.StoppedDelay;
  q[9] = log.DistanceToAchieveExpectedSpeed * dist;
  // Without a positive unimpeded distance the whole link counts as unimpeded, so the remainder BQL
  // is 0; the time below follows the same rule. Example: TL 1000 and TBL 700 feet leave 300; TT 60
  // and TBT 20 seconds leave 40, so q[60] is 0.6818 * 300 / 40, about 5.1 mph before unit
  // conversion.
  const double TBL = log.UnimpededTravelDistance > 0 ? double(log.UnimpededTravelDistance) : TL;
  const double BQL = TL - TBL;
  q[55] = TBL * dist;
  q[56] = BQL * dist;
  const double TBT = log.UnimpededTravelTimeSec > 0 ? double(log.UnimpededTravelTimeSec) : TT;
  const double BQT = TT - TBT;
  q[57] = TBT;
  q[58] = BQT;
  q[59] = TBT > 0 ? kMphPerFootPerSecondEightDigits * TBL / TBT * speedUnit : 0;
  q[60] = BQT > 0 ? kMphPerFootPerSecondEightDigits * BQL / BQT * speedUnit : 0;
  q[61] = (log.MaxUnimpededTravelSpeed > 0 ? double(log.MaxUnimpededTravelSpeed) : MxS) * speedUnit;
  q[62] = log.MaxSpeedPastBlockage * speedUnit;
  // For k = 0 this fills 24, 26, 32, 34, 40 and 42, for k = 1 the same indices plus 4, without
  // overlap. Example: 1320 feet in 60 s, of which 220 feet in 20 s were below the threshold, gives
  // 7.5 mph below it and 0.6818 * 1100 / 40 = 18.75 mph above it.
  for (int k = 0; k < 2; ++k) {
    const int o = 4 * k;  // threshold 2 sits four quantities after threshold 1
    const double timeBelow = log.TimeBelowSpeed[k], distanceBelow = log.DistanceBelowSpeed[k];
    q[size_t(24 + o)] = timeBelow;
    q[size_t(26 + o)] = TT - timeBelow;
    q[size_t(32 + o)] = distanceBelow * dist;
    q[size_t(34 + o)] = (TL - distanceBelow) * dist;
    q[size_t(40 + o)] = timeBelow > 0 ? kMphPerFootPerSecondEightDigits * distanceBelow / timeBelow * speedUnit : 0;
    q[size_t(42 + o)] =
        TT > timeBelow ? kMphPerFootPerSecondEightDigits * (TL - distanceBelow) / (TT - timeBelow) * speedUnit : 0;
  }
  q[48] = TT > 0 ? kMphPerFootPerSecondEightDigits * TL / TT * speedUnit : 0;
  q[50] = DS * speedUnit;
  q[51] = PLS * speedUnit;
  q[52] = MxS * speedUnit;
  q[53] = log.NumberOfStops;
  q[69] = linkCount;
  // Volume, capacity and ratio belong to the downstream node's plan and stay 0 when it has none.
  // The cycle length, in contrast, is taken from the network's current plan.
  if (const TIntersectTimingPlanRecord* plan = PlanOf(C)) {
    q[70] = plan->ApproachData[direction].LaneGroupData[Thru].Volume;
    double capacity = 0, ratio = 0;
    GetThroughVCRatio(art.ArterialParameters, C->IntersectionParameters->Static, *plan, NetworkCycle(), direction,
                      capacity, ratio);
    q[71] = capacity;
    q[72] = ratio;
  }
}

// Walks the crossings as runs: onLink(P index, C index, direction, new run,
// link number in its run) for every link outside the forbidden direction.
template <class OnLink>
void WalkRuns(const TIntersectionCrossingList& list, const TDiagramRoute& art, OnLink&& onLink) {
  const DirectionIndex forbidden = art.ArterialParameters.ArterialWide.OneWayForbiddenDirection;
  bool newRun = true;
  DirectionIndex direction = DIRight;
  int runStart = 1;
  for (int k = 1; k < int(list.size()); ++k) {
    const IntersectionLink* P = list[size_t(k - 1)].Intersection;
    const IntersectionLink* C = list[size_t(k)].Intersection;
    // Two successive crossings that are not neighbours on the artery, the same node twice
    // included, end the run; no link is reported for that pair.
    if (P->NextIntersect[0] != C && P->NextIntersect[1] != C) {
      newRun = true;
      continue;
    }
    if (newRun) {
      direction = P->NextIntersect[DILeft] == C ? DILeft : DIRight;
      runStart = k;
    }
    // Still neighbours, but on the other side, so the trip reversed. This link already opens the
    // opposite run. Example: crossings A, B, C, B give links 1 and 2 to the right, then at k = 3 a
    // new run to the left with runStart 3 and link number 1.
    if (P->NextIntersect[direction] != C) {  // turned back
      newRun = true;
      direction = direction == DIRight ? DILeft : DIRight;
      runStart = k;
    }
    // newRun is left set when a forbidden link is skipped, so the next permitted link still opens
    // a run and takes its direction and link number afresh.
    if (direction == forbidden) continue;
    onLink(k - 1, k, direction, newRun, k - runStart + 1);
    newRun = false;
  }
}

// Measures the link from crossing p to crossing c and gathers what the report needs of it.
// GetSpeedAlongLink must come first: the times copied here and the values ComputeLinkQuantities
// reads are the results it leaves in log. Accumulate and LocalRunStartingTime are not set here,
// since they belong to the run and the caller fills them in.
TTripRunLink MeasureLink(TTripLog& log, const TDiagramRoute& art, const TIntersectionCrossingList& list, int p, int c,
                         DirectionIndex direction, int linkCount, const TReportUnits& units, bool pointValues) {
  TTripRunLink link;
  link.From = list[size_t(p)].Intersection;
  link.To = list[size_t(c)].Intersection;
  link.Crossing = c;
  log.GetSpeedAlongLink(&art, link.From, direction, list[size_t(p)].StartingIndex,
                        pointValues ? &link.Link.PointValues : nullptr);
  link.DepartureTime = log.DepartureTime;
  link.ArrivalTime = log.ArrivalTime;
  link.Link.Node = NodeAccumulator(link.To);
  link.Link.RouteIndex = Diagrams().IndexOf(&art);
  link.Link.Direction = direction;
  link.Link.TripLogType = log.Header.TripLogType;
  link.Link.Verified = log.IsSourceVerified();
  ComputeLinkQuantities(log, art, link.From, link.To, direction, linkCount, units, link.Link.Values);
  return link;
}

}  // namespace

// Null for a null node, for a node without an accumulator and for one whose accumulator is of
// another class, so callers must test the result.
TTripLogAccumulator* NodeAccumulator(const IntersectionLink* Node) {
  return Node ? dynamic_cast<TTripLogAccumulator*>(Node->TripLogAccumulator.get()) : nullptr;
}

std::vector<TTripRun> GetTripRunsForDiagram(TTripLog& TripLog, const TDiagramRoute& ArtFrame,
                                            const TReportUnits& Units) {
  std::vector<TTripRun> runs;
  // A copy: measuring a link may compute the crossings again.
  const TIntersectionCrossingList list = TripLog.CalculateIntersectionsEnRoute(&ArtFrame);
  const bool pointValues = AnyPointFormula();
  TripLocalTimes local(TripLog);
  // Lives until the function returns, so it spans the measuring of all links in the walk below.
  TTripLog::LinkMeasureBatch batch(TripLog);
  WalkRuns(list, ArtFrame, [&](int p, int c, DirectionIndex direction, bool newRun, int linkCount) {
    TTripRunLink link = MeasureLink(TripLog, ArtFrame, list, p, c, direction, linkCount, Units, pointValues);
    if (newRun) {
      TTripRun run;
      run.Direction = direction;
      // Compares the node where the run departs with the first analysed node for that direction; a
      // run that joins the artery further along is still returned, with Accumulate false.
      run.Accumulate = list[size_t(p)].Intersection == ArtFrame.FirstAnalysisIntersect[direction];
      run.RunStart = c;
      run.LocalRunStartingTime = local.Of(link.DepartureTime);
      run.Links.reserve(4);
      runs.push_back(std::move(run));
    }
    // There is a run to take: WalkRuns reports its first link with newRun set, and a run is
    // created only together with its first link. Hence no run has an empty Links, which the report
    // below relies on when it calls front().
    TTripRun& run = runs.back();
    link.Link.Accumulate = run.Accumulate;
    link.Link.LocalRunStartingTime = run.LocalRunStartingTime;
    run.Links.push_back(std::move(link));
  });
  return runs;
}

// All links are measured before the first line is written, and a trip without runs adds no lines.
// Per direction, Lines gets one table for each run, while CumulativeLines gets a single table with
// one row for each run.
void ReportTravelTimeForDiagram(TTripLog& TripLog, const TDiagramRoute& ArtFrame, int TripIndex,
                                TDirectionalStringsArray& Lines, TDirectionalStringsArray& CumulativeLines,
                                const TTandDReportTable& Table, const TReportUnits& Units,
                                TTandDScreenTables* Screen) {
  const std::vector<TTripRun> runs = GetTripRunsForDiagram(TripLog, ArtFrame, Units);
  if (runs.empty()) return;
  if (Screen)
    for (const TTripRun& run : runs) {
      if (run.Accumulate || run.Links.empty()) continue;
      auto& starts = Screen->StartsElsewhere[run.Direction == DILeft ? 1 : 0];
      if (std::find(starts.begin(), starts.end(), run.Links.front().From) == starts.end())
        starts.push_back(run.Links.front().From);
    }
  bool firstTable[2] = {true, true};
  // The mask keeps the type within 0 to 3, the indices used for the type names.
  const QString typeName = QString::fromLatin1(kTripLogTypeNames[TripLog.Header.TripLogType & 3]);
  const int period = TripLog.Header.TripLogPeriod;
  const QString periodName =
      period < kTripLogPeriodCount ? QString::fromLatin1(kTripLogPeriodNames[period]) : QString::number(period);
  const QString plainName = TripLog.GetDisplayName();
  const QString displayName = Escaped(plainName);
  TripLocalTimes local(TripLog);
  const QString started = FormatDateTime(QStringLiteral("dddddd tt"), local.Of(0), FormatSettings());
  const QString plainNotes = QString::fromUtf8(TripLog.Notes);
  const QString notes = Escaped(plainNotes);
  const uint8_t type = uint8_t(TripLog.Header.TripLogType & 3);
  // A node's row, written in place into a text sized like the last row of its kind.
  std::array<qsizetype, 2> rowSize{0, 0};
  const bool rowsOnly = Screen && Screen->RowsOnly;
  QString scratch;  // the cells of a row written to its screen row only
  auto nodeRow = [&](const TTripRunLink& link, const QString& name, const QString& time, TReportType type,
                     bool nodeCrossTime, TTandDScreenRow* texts) {
    // In RowsOnly mode the cells go into the screen row and the HTML built in scratch is dropped;
    // the returned marker keeps the line's place in the list, so line and row order still match.
    // Without a screen row the HTML is written in full even then.
    if (rowsOnly && texts) {
      scratch.truncate(0);
      if (link.Link.Node)
        Table.AppendRowCells(scratch, *link.Link.Node, time, link.To->IntersectionParameters->Static, type,
                             nodeCrossTime, texts);
      return TTandDRowMarker();
    }
    qsizetype& size = rowSize[type == RTDetails ? 0 : 1];
    QString row;
    row.reserve(size + 16);
    row += QLatin1String("\t<tr><td>to ");
    row += name;
    // The cells carry on inside the open name cell: they close it first and leave their last cell
    // open for the ending below. With no accumulator the row is just the name cell.
    if (link.Link.Node)
      Table.AppendRowCells(row, *link.Link.Node, time, link.To->IntersectionParameters->Static, type, nodeCrossTime,
                           texts);
    row += QLatin1String("</td></tr>");
    size = row.size();
    return row;
  };
  // Adding a row can move the vector's storage, so a pointer to a row holds only until the next
  // row is added to the same list.
  auto screenRow = [&](TTandDScreenRows& rows, TTandDScreenRow::TKind kind, const QStringList& texts) {
    rows.push_back({kind, type, kind == TTandDScreenRow::TripCaption ? TripIndex : -1, {}, {}});
    rows.back().append(texts);
  };
  auto header = [&](TReportType type) { return Table.TableHeader(type, true); };

  for (const TTripRun& run : runs) {
    const int d = run.Direction == DILeft ? 1 : 0;
    QStringList& lines = Lines[size_t(d)];
    QStringList& cumulative = CumulativeLines[size_t(d)];
    const TTripRunLink& first = run.Links.front();
    const QString direction = QString::fromLatin1(
        ArtOrientationNames[CompassTable[ArtFrame.ArterialParameters.ArterialWide.OrientationOfRight][run.Direction]]);
    const QString runStart = TimeOfDayText(run.LocalRunStartingTime);
    // Days after the trip's start turned into whole seconds: 0.01 day shows as 864.
    const QString departure = QString::asprintf("%.0f", first.DepartureTime * kSecondsPerDay);
    const QString tableStart =
        QStringLiteral(
            "<br /><table class=\"%1\" border=\"1\" frame=\"border\" rules=\"all\" cellspacing=\"1\" "
            "cellpadding=\"2\" name=\"TripLog%2T\"><caption>Entered artery %3 (%4 seconds) traveling "
            "%5bound from %6</caption>")
            .arg(Escaped(typeName))
            .arg(TripIndex)
            .arg(Escaped(runStart))
            .arg(departure)
            .arg(Escaped(direction))
            .arg(Escaped(NodeName(first.From)));
    TTandDScreenRows* screenRuns = Screen ? &Screen->Runs[size_t(d)] : nullptr;
    TTandDScreenRows* screenTotals = Screen ? &Screen->RunningTotals[size_t(d)] : nullptr;
    const QString plainTableCaption = QStringLiteral("Entered artery %1 (%2 seconds) traveling %3bound from %4")
                                          .arg(runStart, departure, direction, NodeName(first.From));
    // The trip's contents link, separator and caption are written once for each direction, ahead
    // of its first run. A later run first closes the table of the run before it, so the last table
    // of a direction is still open on return.
    if (firstTable[d]) {
      lines << QStringLiteral("<a href=\"#TripLog%1\">%2</a>, ").arg(TripIndex).arg(displayName);
      lines << QStringLiteral("\n<br /><hr />\n");
      cumulative << QStringLiteral("\n<br /><hr />\n");
      QString caption =
          QStringLiteral(
              "<br /><a name=\"TripLog%1\" class=\"tabletoggle\" onclick='ToggleVisible(\"TripLog%1T\");'>"
              "<span class=\"%2\"><span class=\"MainCaption\">%2-type Trip Log \"%3\", %4-period, started "
              "%5 %6</span></span></a>")
              .arg(TripIndex)
              .arg(Escaped(typeName))
              .arg(displayName)
              .arg(Escaped(periodName))
              .arg(Escaped(started))
              .arg(notes);
      if (!Table.OmitContentsLinks)
        caption +=
            QStringLiteral("<span style=\"font-size:x-small\"><a href=\"#Contents\">&uarr;Contents</a></span><br />");
      lines << caption;
      cumulative << caption;
      if (Screen) {
        const QString plainCaption = QStringLiteral("%1-type Trip Log \"%2\", %3-period, started %4 %5")
                                         .arg(typeName, plainName, periodName, started, plainNotes);
        screenRow(*screenRuns, TTandDScreenRow::TripCaption, {plainCaption});
        screenRow(*screenTotals, TTandDScreenRow::TripCaption, {plainCaption});
      }
    } else {
      lines << QStringLiteral("</tbody></table>");
    }
    lines << tableStart;
    lines << header(RTDetails);
    if (Screen) {
      screenRow(*screenRuns, TTandDScreenRow::TableCaption, {plainTableCaption});
      screenRow(*screenRuns, TTandDScreenRow::HeaderRow, Table.HeaderTexts(RTDetails, true));
    }
    if (firstTable[d]) {
      cumulative << tableStart;
      cumulative << header(RTOverallSummary);
      if (Screen) {
        screenRow(*screenTotals, TTandDScreenRow::TableCaption, {plainTableCaption});
        screenRow(*screenTotals, TTandDScreenRow::HeaderRow, Table.HeaderTexts(RTOverallSummary, true));
      }
    }
    // A placeholder for this run's total row, in the lines and on the screen alike. It is filled
    // at the run's last link, through last() and back(), so nothing else may be added to either
    // list in between.
    cumulative << QString();
    if (Screen) screenRow(*screenTotals, TTandDScreenRow::ValueRow, {});
    firstTable[d] = false;

    for (size_t i = 0; i < run.Links.size(); ++i) {
      const TTripRunLink& link = run.Links[i];
      if (i == 0 && link.Link.Node) link.Link.Node->ResetForNewRun();
      // Must precede nodeRow, which reads the node's accumulator: a row written earlier would lack
      // this link.
      AccrueLinkQuantities(link.Link);
      const QString arrival = TimeOfDayText(local.Of(link.ArrivalTime));
      const QString name = NodeName(link.To);
      const QString escapedName = Escaped(name);
      TTandDScreenRow* runRow = nullptr;
      if (Screen) {
        screenRow(*screenRuns, TTandDScreenRow::ValueRow, {QStringLiteral("to ") + name});
        runRow = &screenRuns->back();
      }
      lines << nodeRow(link, escapedName, arrival, RTDetails, false, runRow);
      // The running totals at the run's last node: the links after this one
      // accrue into other nodes, so its row is the same written now or last.
      if (i + 1 < run.Links.size()) continue;
      TTandDScreenRow* totalRow = Screen ? &screenTotals->back() : nullptr;
      // The placeholder row was added without texts, so the name has to go in before nodeRow
      // appends the cells; the name is expected as the first text.
      if (totalRow) totalRow->append(QStringLiteral("to ") + name);
      cumulative.last() = nodeRow(link, escapedName, arrival, RTOverallSummary, true, totalRow);
    }
  }
  // The lists may already hold lines of earlier trips. Running over them again does no harm, since
  // a prefixed anchor no longer has its quote directly before "TripLog".
  PrefixCumulativeAnchors(CumulativeLines[0]);
  PrefixCumulativeAnchors(CumulativeLines[1]);
}

// One private-use character, U+E000, which ordinary report text does not contain, so a marker line
// can be told from real HTML.
const QString& TTandDRowMarker() {
  static const QString marker(QChar(0xE000));
  return marker;
}

// Must yield the same text as nodeRow in ReportTravelTimeForDiagram; a change to the markup of
// either has to be made in both. Screen texts are plain, so they are escaped here. A row without
// texts gives one empty cell.
void AppendTTandDNodeRowHtml(QString& Out, const TTandDScreenRow& Row) {
  static const QLatin1String cell("</td><td nowrap=\"nowrap\">");
  Out += QLatin1String("\t<tr><td>");
  Out += Escaped(Row.text(0));
  for (qsizetype i = 1; i < Row.size(); ++i) {
    Out += cell;
    Out += XmlEscaped(Row.text(i));
  }
  Out += QLatin1String("</td></tr>");
}

// The name and the toggle call of a table change alike, so they still match: "TripLog7T" becomes
// "cumTripLog7T" in both, apart from the detail table's anchor. A contents link such as
// "#TripLog7" is left alone because of its #. The plain substring test spares most lines the
// regular expression.
void PrefixCumulativeAnchors(QStringList& Lines) {
  static const QRegularExpression anchor(QStringLiteral("\"(TripLog[0-9]*T?)\""));
  for (QString& line : Lines)
    if (line.contains(QLatin1String("\"TripLog"))) line.replace(anchor, QStringLiteral("\"cum\\1\""));
}
