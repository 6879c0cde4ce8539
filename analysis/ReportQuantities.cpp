/*
 * Holds the fixed tables of report columns and GPS point variables and turns them into labels,
 * descriptions, number formats and formula variable names. A column's short code drives two
 * readers: one fills the "%s" places of its description, the other takes the decimals from its
 * last item. User columns come from the global expression collection, which the header and name
 * routines read afresh on each call and list after the built-in entries. Headers, variable names
 * and the quantity count must walk that collection in the same order, with a "C" entry right after
 * each explicitly accumulated column, or positions stop matching quantity numbers.
 */
#include "analysis/ReportQuantities.h"

#include <algorithm>

#include "analysis/RPNExpression.h"
#include "analysis/ReportExpression.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/Scales.h"
#include "model/VoVars.h"
#include "platform/Delphi.h"

// Code, label and description of each built-in column.
const std::array<TReportColumnDef, kReportColumnCount> ReportColumns = {{
    {" t", "NCT", "Node Crossing Time"},                                                     // 0
    {" t", "Dir", "Direction of Travel (NB, SB, EB, or WB)"},                                // 1
    {" 0", "NID", "Node ID"},                                                                // 2
    {" 6", "Lat", "Node North Latitude (degrees)"},                                          // 3
    {" 6", "Long", "Node East Longitude (degrees)"},                                         // 4
    {" 0", "TT", "Travel Time from previous Node (seconds)"},                                // 5
    {" 0", "CTT", "Cumulative Travel Time since beginning of Run (seconds)"},                // 6
    {"d*", "TL", "Travel Distance from previous Node (%s)"},                                 // 7
    {"d*", "CTL", "Cumulative Travel Distance since beginning of Run (%s)"},                 // 8
    {"d*", "DL", "User-specified Design Distance from previous Node (%s)"},                  // 9
    {"d*", "CDL", "Cumulative User-specified Design Distance since beginning of Run (%s)"},  // 10
    {"d*", "DSL", "Travel Distance to reach Design Speed (%s)"},                             // 11
    {" 0", "Delay",
     "Delay in Travel Time from previous Node based on user-specified design speed and distance (seconds) "
     "= TT - ET"},                                                                                              // 12
    {" 0", "CD", "Cumulative Delay since beginning of Run (seconds) = CTT - CET"},                              // 13
    {" 0", "ET", "Expected Travel Time from previous Node (seconds) = DL/DS"},                                  // 14
    {" 0", "CET", "Cumulative Expected Travel Time (seconds) = accumulation of DL/DS since beginning of Run"},  // 15
    {" 0", "PLSD", "Delay in Posted Speed Limit Travel Time from previous Node (seconds) = TT - DL/PLS"},       // 16
    {" 0", "CPLSD", "Cumulative Posted Speed Limit Delay since beginning of Run (seconds)"},                    // 17
    {" 0", "PLET",
     "Posted Speed Limit Expected Travel Time, or Travel Time from previous Node if maintaining Posted "
     "Speed Limit (seconds) = DL/PLS"},  // 18
    {" 0", "CPLET",
     "Cumulative Posted Speed Limit Expected Travel Time, or Travel Time since beginning of Run if "
     "maintaining Posted Speed Limit (seconds) = accumulation of DL/PLS since beginning of Run"},     // 19
    {" 0", "MxSD", "Delay in Maximum-Speed Travel Time from previous Node (seconds) = TT - DL/MxS"},  // 20
    {" 0", "CMxSD", "Cumulative Maximum-Speed Delay since beginning of Run (seconds)"},               // 21
    {" 0", "MinET",
     "Minimum Expected Travel Time, or Travel Time from previous Node if maintaining Maximum Speed "
     "(seconds) = DL/MxS"},  // 22
    {" 0", "CMinET",
     "Cumulative Minimum Expected Travel Time, or Travel Time since beginning of Run if maintaining "
     "Maximum Speed (seconds) = accumulation of DL/MxS since beginning of Run"},  // 23
    {" 0", "StopD",
     "Stopped Delay, or Time spent Waiting in Queue while traveling from previous Node (seconds)"},  // 24
    {" 0", "CStopD", "Cumulative Stopped Delay since beginning of Run (seconds)"},                   // 25
    {"10", "BS1T", "Time spent Below Speed #1 (%s) while traveling from previous Node (seconds)"},   // 26
    {"10", "CBS1T", "Cumulative Time spent Below Speed #1 (%s) since beginning of Run (seconds)"},   // 27
    {"10", "AS1T",
     "Free-Flow Travel Time (spent Above Speed #1 (%s)) while traveling from previous Node (seconds) = TT "
     "- BS1T"},  // 28
    {"10", "CAS1T",
     "Cumulative Free-Flow Travel Time (spent Above Speed #1 (%s)) since beginning of Run (seconds) = CTT "
     "- CBS1T"},                                                                                    // 29
    {"20", "BS2T", "Time spent Below Speed #2 (%s) while traveling from previous Node (seconds)"},  // 30
    {"20", "CBS2T", "Cumulative Time spent Below Speed #2 (%s) since beginning of Run (seconds)"},  // 31
    {"20", "AS2T",
     "Free-Flow Travel Time (spent Above Speed #2 (%s)) while traveling from previous Node (seconds) = TT "
     "- BS2T"},  // 32
    {"20", "CAS2T",
     "Cumulative Free-Flow Travel Time (spent Above Speed #2 (%s)) since beginning of Run (seconds) = CTT "
     "- CBS2T"},                                                                                        // 33
    {"10d*", "BS1L", "Distance Traveled Below Speed #1 (%s) while traveling from previous Node (%s)"},  // 34
    {"10d*", "CBS1L", "Cumulative Distance Traveled Below Speed #1 (%s) since beginning of Run (%s)"},  // 35
    {"10d*", "AS1L",
     "Free-Flow Distance Traveled Above Speed #1 (%s) while traveling from previous Node (%s) = TL - "
     "BS1L"},  // 36
    {"10d*", "CAS1L",
     "Cumulative Free-Flow Distance Traveled Above Speed #1 (%s) since beginning of Run (%s) = CTL - "
     "CBS1L"},                                                                                          // 37
    {"20d*", "BS2L", "Distance Traveled Below Speed #2 (%s) while traveling from previous Node (%s)"},  // 38
    {"20d*", "CBS2L", "Cumulative Distance Traveled Below Speed #2 (%s) since beginning of Run (%s)"},  // 39
    {"20d*", "AS2L",
     "Free-Flow Distance Traveled Above Speed #2 (%s) while traveling from previous Node (%s) = TL - "
     "BS2L"},  // 40
    {"20d*", "CAS2L",
     "Cumulative Free-Flow Distance Traveled Above Speed #2 (%s) since beginning of Run (%s) = CTL - "
     "CBS2L"},  // 41
    {"10s1", "BS1S",
     "Average Speed Traveled while Below Speed #1 (%s) while traveling from previous Node (%s) = "
     "BS1L/BS1T"},  // 42
    {"10s1", "CBS1S",
     "Cumulative Average Speed Traveled while Below Speed #1 (%s) since beginning of Run (%s) = "
     "CBS1L/CBS1T"},  // 43
    {"10s1", "AS1S",
     "Average Free-Flow Speed Traveled while Above Speed #1 (%s) while traveling from previous Node (%s) = "
     "(TL - BS1L)/(TT - BS1T)"},  // 44
    {"10s1", "CAS1S",
     "Cumulative Average Free-Flow Speed Traveled while Above Speed #1 (%s) since beginning of Run (%s) = "
     "(CTL - CBS1L)/(CTT - CBS1T)"},  // 45
    {"20s1", "BS2S",
     "Average Speed Traveled while Below Speed #2 (%s) while traveling from previous Node (%s) = "
     "BS2L/BS2T"},  // 46
    {"20s1", "CBS2S",
     "Cumulative Average Speed Traveled while Below Speed #2 (%s) since beginning of Run (%s) = "
     "CBS2L/CBS2T"},  // 47
    {"20s1", "AS2S",
     "Average Free-Flow Speed while Traveling Above Speed #2 (%s) while traveling from previous Node (%s) "
     "= (TL - BS2L)/(TT - BS2T)"},  // 48
    {"20s1", "CAS2S",
     "Cumulative Average Free-Flow Speed while Traveling Above Speed #2 (%s) since beginning of Run (%s) = "
     "(CTL - CBS2L)/(CTT - CBS2T)"},                                                                        // 49
    {"s1", "AS", "Actual Average Speed from previous Node (%s) = TL/TT"},                                   // 50
    {"s1", "CAS", "Cumulative Actual Average Speed since beginning of Run (%s) = CTL/CTT"},                 // 51
    {"s1", "DS", "User-specified Design Speed (%s)"},                                                       // 52
    {"s0", "PLS", "User-specified Posted Speed Limit (%s)"},                                                // 53
    {"s1", "MxS", "Maximum Speed reached in Travel from previous Node (%s)"},                               // 54
    {" 0+", "Stops", "Number of Stops in Travel from previous Node"},                                       // 55
    {" 0+", "CStops", "Cumulative number of Stops in Run"},                                                 // 56
    {"d*", "TBL", "Travel Distance to First Blockage (%s) (= TL, if there is no blockage)"},                // 57
    {"d*", "BQL", "Travel Distance from First Blockage to this Node (%s) = TL - TBL"},                      // 58
    {" 0", "TBT", "Travel Time to First Blockage (seconds) (= TT, if there is no blockage)"},               // 59
    {" 0", "BQT", "Travel Time from First Blockage to this Node (seconds) = TT - TBT"},                     // 60
    {"s1", "TBS", "Average Speed to First Blockage (%s) = TBL/TBT"},                                        // 61
    {"s1", "BQS", "Average Speed from First Blockage to this Node (%s) = BQL/BQT, when applicable"},        // 62
    {"s1", "TBMxS", "Maximum Speed to First Blockage (%s) (= MxS, if there is no blockage)"},               // 63
    {"s1", "BQMxS", "Maximum Speed from First Blockage to this Node (%s) (= 0, if there is no blockage)"},  // 64
    {" 1", "GST",
     "Time Elapsed from presumed Start of Through Green to Vehicle Startup (seconds) (= 0, if there is no "
     "blockage)"},                                                                                                // 65
    {" 1", "CGST", "Cumulative Time Elapsed from presumed Start of Through Green to Vehicle Startup (seconds)"},  // 66
    {" 1", "GCT", "Time Elapsed from presumed Start of Through Green to this Node Crossing (seconds)"},           // 67
    {" 1", "CGCT",
     "Cumulative Time Elapsed from presumed Start of Through Green to this Node Crossing (seconds)"},  // 68
    {"d*", "QDL",
     "Travel Distance from Vehicle Startup after last Stop to Node Crossing (%s) (= 0, if there is no "
     "blockage)"},                                                                                            // 69
    {"d*", "CQDL", "Cumulative Travel Distance from Vehicle Startup after last Stop to Node Crossing (%s)"},  // 70
    {" 0", "CLN", "Cumulative Number of Links in Run"},                                                       // 71
    {" 0", "TV", "Through Volume (vph)"},                                                                     // 72
    {" 0", "TC", "Through Capacity (vph)"},                                                                   // 73
    {" 3", "TVCR", "Through Volume/Capacity Ratio"},                                                          // 74
}};

// Unlike the report columns, these descriptions hold no "%s": the units are fixed to seconds,
// metres and degrees and do not follow the user's choice. The order here is also the order of the
// first eight headers and of the first eight point variable names.
const std::array<TPointVariableDef, kPointVariableCount> PointVariables = {{
    {"DT", "Time elapsed from previous GPS location (s)"},
    {"DL", "Distance from previous GPS location (m)"},
    {"IS", "Initial Speed, or speed at previous GPS location or beginning of interval (m/s)"},
    {"FS", "Final Speed, or speed at this GPS location or end of interval (m/s)"},
    {"IA", "Initial Acceleration, or acceleration at previous GPS location or beginning of interval (m/s/s)"},
    {"FA", "Final Acceleration, or acceleration at this GPS location or end of interval (m/s/s)"},
    {"IH", "Initial heading, or heading at previous GPS location or beginning of interval (deg)"},
    {"FH", "Final heading, or heading at this GPS location or end of interval (deg)"},
}};

namespace {

// Indexed by the numeric value of SpeedUnitIndex, so the order of the names must follow that enum.
const char* const kSpeedUnitNames[kSpeedUnitCount] = {"feet/sec", "yards/sec", "miles/hour", "meters/sec", "km/hour"};

// The two-character items of a column code ("+" after an item skipped).
QStringList codeItems(const QString& code) {
  // "10d*" gives "10" and "d*"; " 0+" gives just " 0", as the plus belongs to no item and callers
  // that need it must look at the whole code.
  QStringList items;
  int i = 0;
  // Needs two characters left, so a single trailing character is dropped and an empty code gives
  // an empty list.
  while (i + 1 < code.size()) {
    items << code.mid(i, 2);
    i += 2;
    // Without this skip a plus in the middle of a code would become the first half of the next
    // item and shift all that follow.
    if (i < code.size() && code[i] == u'+') ++i;
  }
  return items;
}

// Thresholds are held in miles per hour whatever the display unit, so they are converted only
// here, for the text. The format keeps at most one decimal and drops a zero one: 10 stays "10",
// while a converted 16.09 becomes "16.1". The unit is the abbreviation, not the long name from
// kSpeedUnitNames.
QString thresholdText(double mph, const TReportUnits& units) {
  return FormatFloat(QStringLiteral("#####0.#"), mph * units.SpeedPerMph()).trimmed() + u' ' +
         SpeedUnitAbbreviation(units.Speed);
}

// Large units need the extra digits: 0.0001 mile is about half a foot and 0.0001 km is 10 cm, so
// four decimals keep roughly the detail that whole feet or metres give.
int distancePrecision(const TReportUnits& units) {
  return units.Distance == DistUnitIndex::mile || units.Distance == DistUnitIndex::kmeter ? 4 : 0;
}

}  // namespace

// Only the two units come from the preferences. BelowSpeed keeps its defaults of 10 and 30, so a
// caller with other thresholds must set them on the result before asking for descriptions.
TReportUnits CurrentReportUnits() {
  TReportUnits units;
  const UnitsOfMeasureRecord& u = Preferences().UnitsOfMeasure;
  // The stored number is checked before the cast, so an out-of-range setting falls back to feet
  // here, and to miles per hour below, instead of yielding an invalid enum value that would later
  // select a unit.
  units.Distance = u.DistanceUnit < kDistUnitCount ? DistUnitIndex(u.DistanceUnit) : DistUnitIndex::foot;
  units.Speed = u.SpeedUnit < kSpeedUnitCount ? SpeedUnitIndex(u.SpeedUnit) : SpeedUnitIndex::mph;
  return units;
}

double TReportUnits::DistancePerFoot() const { return DistanceFactorOf(Distance); }
// A multiplier: a speed in miles per hour times this value is the speed in the chosen unit, which
// is how thresholdText uses it.
double TReportUnits::SpeedPerMph() const { return SpeedFactorOf(Speed); }

// Takes a quantity number, not a column. The pairs follow the table order: q 3 is column 5, TT,
// with CTT next to it; q 53 is Stops, with CStops next. Inserting or moving a table row means
// renumbering these tests.
bool HasCumulativePartner(int q) {
  if (q == 3 || q == 5 || q == 7 || q == 53 || q == 63 || q == 65 || q == 67) return true;
  // From Delay (q 10) to AS (q 48) the table strictly alternates a link figure and its cumulative
  // form, so even numbers are the link figures. DSL, at q 9, has no partner and stays outside the
  // range.
  return q >= 10 && q <= 48 && q % 2 == 0;
}

// Again quantity numbers: 0 to 2 are NID, Lat and Long, and 69 to 72 are CLN, TV, TC and TVCR in
// columns 71 to 74.
bool IsStaticQuantity(int q) { return q == 0 || q == 1 || q == 2 || (q >= 69 && q <= 72); }

// Takes a column number, unlike the two tests above, and answers false for the text columns and
// for user columns, whose numbers start at kReportColumnCount.
bool ShownInOverallSummary(int column) {
  if (column < kTextColumnCount || column >= kReportColumnCount) return false;
  const int q = column - kTextColumnCount;
  // The cumulative columns are found by the leading "C" of their label, so a new built-in label
  // starting with "C" would join the summary by its name alone. CLN gets in this way; latitude,
  // longitude, volume, capacity and ratio have to be named by number, and NID stays out.
  return ReportColumns[size_t(column)].Label[0] == 'C' || q == 1 || q == 2 || q == 70 || q == 71 || q == 72;
}

// Column 34 has the code "10d*": its last item is "d*", so it shows 4 decimals in miles and 0 in
// feet. Column 42, "10s1", shows 1. An unknown column number gives 0.
int ReportColumnDecimals(int column, const TReportUnits& units, bool statisticRow) {
  if (column < 0 || column >= kReportColumnCount) return 0;
  const QString code = QString::fromLatin1(ReportColumns[size_t(column)].Code);
  const QStringList items = codeItems(code);
  // The value's own item is the last one; those before it fill the description.
  int decimals = 0;
  // A second character that is neither "*" nor a digit, as in the " t" of the text columns, leaves
  // the decimals at 0.
  if (!items.isEmpty()) {
    const QChar c = items.back()[1];
    if (c == u'*')
      decimals = distancePrecision(units);
    else if (IsAsciiDigit(c))
      decimals = c.unicode() - u'0';
  }
  // Applies to Stops and CStops, coded " 0+": a single run has a whole number of stops, but an
  // average such as 1.4 needs the extra decimal. The test reads the whole code because codeItems
  // drops the plus.
  if (statisticRow && code.endsWith(u'+')) ++decimals;
  return decimals;
}

// Column 55 gives "%.0f" for a run and "%.1f" in a statistic row. The result is a printf-style
// format for a floating-point value.
QString ReportColumnFormat(int column, const TReportUnits& units, bool statisticRow) {
  return QStringLiteral("%.") + QString::number(ReportColumnDecimals(column, units, statisticRow)) + u'f';
}

// The "th" ending is the same for all other numbers, which reads properly for multiples of 5 such
// as 5, 25 or 95.
QString GetNthPercentileStr(int N) {
  if (N == 0) return QStringLiteral("Minimum");
  if (N == 50) return QStringLiteral("Median");
  if (N == 100) return QStringLiteral("Maximum");
  return QStringLiteral("%1th Percentile").arg(N);
}

// Returns an element of the list and does not interpolate: with 11 values and N = 50 the index is
// 10 * 50 / 100 = 5, the middle one, while for an even count the median is one of the two middle
// values, not their mean. The list must be sorted in ascending order by the caller, or N = 0 and N
// = 100 are not the minimum and maximum.
float GetNthPercentileSingleValue(int N, const std::vector<float>& SortedList) {
  if (SortedList.empty()) return 0;
  const int index = MulDiv(int(SortedList.size()) - 1, N, 100);
  // The clamp keeps an N below 0 or above 100 inside the list, giving the first or last element.
  return SortedList[size_t(std::clamp(index, 0, int(SortedList.size()) - 1))];
}

// Must choose positions exactly as the float version does, so that both give the same rank for the
// same N and count.
double GetNthPercentileDoubleValue(int N, const std::vector<double>& SortedArray) {
  if (SortedArray.empty()) return 0;
  const int index = MulDiv(int(SortedArray.size()) - 1, N, 100);
  return SortedArray[size_t(std::clamp(index, 0, int(SortedArray.size()) - 1))];
}

QString GetTTandDReportColumnLabel(int Column) {
  if (Column < 0 || Column >= kReportColumnCount) return {};
  return QString::fromLatin1(ReportColumns[size_t(Column)].Label);
}

// Items and "%s" places are matched by order, not by meaning. For column 34, "10d*", the first
// "%s" receives speed threshold #1 and the second the distance unit, so code and description have
// to be edited together. The text is passed in separately from the column, and for an unknown
// column it comes back unchanged.
QString InsertTTandDReportColumnDescriptionExtraText(int Column, const QString& Description,
                                                     const TReportUnits& units) {
  if (Column < 0 || Column >= kReportColumnCount) return Description;
  QString text = Description;
  int from = 0;
  for (const QString& item : codeItems(QString::fromLatin1(ReportColumns[size_t(Column)].Code))) {
    QString fill;
    switch (item[0].unicode()) {
      case u'1':
        fill = thresholdText(units.BelowSpeed[0], units);
        break;
      case u'2':
        fill = thresholdText(units.BelowSpeed[1], units);
        break;
      case u'd':
        fill = DistanceUnitName(0, units.Distance);
        break;
      case u's':
        fill = QString::fromLatin1(kSpeedUnitNames[std::clamp(int(units.Speed), 0, kSpeedUnitCount - 1)]);
        break;
      default:
        continue;  // " " and "t": nothing
    }
    // Stops when the text has fewer places than the code has items; places beyond the last item
    // stay in the text as "%s".
    const int at = int(text.indexOf(QStringLiteral("%s"), from));
    if (at < 0) break;
    text.replace(at, 2, fill);
    // The search resumes behind the inserted text, so the next item goes to the next place of the
    // description and never into a fill.
    from = at + int(fill.size());
  }
  return text;
}

// Appends to both lists without clearing them, one description per label, so callers must pass
// lists of equal length to keep the indexes paired. The Expression pointers are borrowed from the
// global collection and dangle once a column is removed or the collection is reloaded.
void GetTTandDReportColumnHeaders(std::vector<TReportColumnHeader>& Labels, QStringList& Descriptions,
                                  bool SkipTextColumns, const TReportUnits& units) {
  // When the text columns are skipped and the lists start empty, header i describes quantity i:
  // NID at 0, TT at 3, the first user column at 73.
  for (int c = SkipTextColumns ? kTextColumnCount : 0; c < kReportColumnCount; ++c) {
    Labels.push_back({GetTTandDReportColumnLabel(c), nullptr, false});
    Descriptions << InsertTTandDReportColumnDescriptionExtraText(
        c, QString::fromLatin1(ReportColumns[size_t(c)].Description), units);
  }
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    Labels.push_back({e->Label(), e.get(), false});
    // The legend is asked for without tabs and with formula comments stripped, and includes the
    // note on point-to-point summing.
    Descriptions << e->LegendDescription(true, false, true, true).trimmed();
    if (!e->IsExplicit()) continue;
    Labels.push_back({QStringLiteral("C") + e->Label(), e.get(), true});
    Descriptions << e->LegendDescription(true, true, true, true).trimmed();
  }
}

// Node-domain user columns are left out, so a position here is not a quantity number. User columns
// show their plain description without the formula, unlike the report headers. Both lists are
// appended to in step, and the Expression pointers remain owned by the collection.
void GetGPSPointToPointColumnHeaders(std::vector<TReportColumnHeader>& Labels, QStringList& Descriptions) {
  for (const TPointVariableDef& v : PointVariables) {
    Labels.push_back({QString::fromLatin1(v.Label), nullptr, false});
    Descriptions << QString::fromLatin1(v.Description);
  }
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    if (!e->IsPointToPoint()) continue;
    Labels.push_back({e->Label(), e.get(), false});
    Descriptions << QString::fromUtf8(e->Description);
    if (!e->IsExplicit()) continue;
    Labels.push_back({QStringLiteral("C") + e->Label(), e.get(), true});
    Descriptions << QStringLiteral("Cumulative ") + QString::fromUtf8(e->Description);
  }
}

// Builds the headers in fresh local lists, so the two can be joined by index even when the
// caller's List already has entries; those are kept.
void GetGPSPointToPointColumnDescriptions(QStringList& List) {
  std::vector<TReportColumnHeader> labels;
  QStringList descriptions;
  GetGPSPointToPointColumnHeaders(labels, descriptions);
  for (size_t i = 0; i < labels.size(); ++i)
    List << QStringLiteral(" ") + labels[i].Label + QStringLiteral(" : ") + descriptions[qsizetype(i)];
}

// Gives the same sequence as GetTTandDReportColumnHeaders without its text columns, so name i
// stands for quantity i. If the first user column is explicitly accumulated, it is name 73, its
// total 74 and the next column 75. Point-to-point user columns are included too, since they also
// have a value per node.
QStringList ReportNodeVariableNames() {
  QStringList names;
  for (int c = kTextColumnCount; c < kReportColumnCount; ++c) names << GetTTandDReportColumnLabel(c);
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    names << e->Label();
    if (e->IsExplicit()) names << QStringLiteral("C") + e->Label();
  }
  return names;
}

// Keeps the order of GetGPSPointToPointColumnHeaders. The same name can mean different things in
// the two domains: DL is the distance from the previous GPS location here, but the design distance
// among the node names.
QStringList ReportPointVariableNames() {
  QStringList names;
  for (const TPointVariableDef& v : PointVariables) names << QString::fromLatin1(v.Label);
  for (const auto& e : ReportExpressions().ListOfExpressions()) {
    if (!e->IsPointToPoint()) continue;
    names << e->Label();
    if (e->IsExplicit()) names << QStringLiteral("C") + e->Label();
  }
  return names;
}

// Explicit running totals are counted as well, so the result equals the length of
// ReportNodeVariableNames. It changes whenever a user column is added, removed or switched to or
// from explicit accumulation, so storage sized by it is valid only for that state of the
// collection.
int ReportQuantityCount() { return kBuiltInQuantityCount + ReportExpressions().GetReportExpressionCount(true); }
