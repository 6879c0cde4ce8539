#pragma once
// The columns and quantities of the travel time and delay report: the 75
// built-in columns (two text columns, then the 73 built-in quantities), their
// labels, format codes and descriptions, the cumulative pairing of
// quantities, the variables of point formulas, the statistic rows and the
// routines that label, describe and format them.
//
// Quantity q is column q + 2. User formula columns follow the built-in
// quantities from kBuiltInQuantityCount on, one number each and one more for
// an explicit running total.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <vector>

#include "appbase/NetworkRecords.h"

class TReportExpression;

inline constexpr int kReportColumnCount = 75;
inline constexpr int kTextColumnCount = 2;  // NCT and Dir
inline constexpr int kBuiltInQuantityCount = kReportColumnCount - kTextColumnCount;
inline constexpr int kPointVariableCount = 8;

struct TReportColumnDef {
  const char* Code;  // two-character items: what fills each "%s", then the decimals
  const char* Label;
  const char* Description;
};
// Indexed by column 0..74.
extern const std::array<TReportColumnDef, kReportColumnCount> ReportColumns;

struct TPointVariableDef {
  const char* Label;
  const char* Description;
};
// DT, DL, IS, FS, IA, FA, IH, FH: the values at each GPS point of a link.
extern const std::array<TPointVariableDef, kPointVariableCount> PointVariables;

// Quantity q has a running total (or, for the speeds, a running ratio) in q + 1.
bool HasCumulativePartner(int q);
// Node facts rather than run figures: ID, latitude, longitude, link count,
// volume, capacity, ratio.
bool IsStaticQuantity(int q);
// Shown in the overall (both-way cumulative) summary.
bool ShownInOverallSummary(int column);

// The statistic rows of the report. Differences are the "after" runs minus
// the "before" runs.
enum TTripLogStatisticType : int32_t {
  SMostRecentTripLog,
  SAverage,
  S0thPercentile,
  S100thPercentile = S0thPercentile + 20,
  SStandardDeviation,
  SStandardError,
  SDifferenceAverage,
  SDifference0thPercentile,
  SDifference100thPercentile = SDifference0thPercentile + 20,
  SDifferenceStandardDeviation,
  SDifferenceStandardError,
  SDifferenceAveragePercent,
  SDifference0thPercentilePercent,
  SDifference100thPercentilePercent = SDifference0thPercentilePercent + 20,
  SDifferenceStandardDeviationPercent,
  SDifferenceStandardErrorPercent,
};
inline constexpr int kStatisticTypeCount = SDifferenceStandardErrorPercent + 1;
static_assert(kStatisticTypeCount == 73);

// The units and thresholds the texts and the speed ratios of the report use.
// The two below-speed thresholds (miles per hour) are those of the travel
// time and delay options; 10 and 30 are their defaults.
struct TReportUnits {
  DistUnitIndex Distance = DistUnitIndex::foot;
  SpeedUnitIndex Speed = SpeedUnitIndex::mph;
  std::array<double, 2> BelowSpeed{10, 30};

  double DistancePerFoot() const;
  double SpeedPerMph() const;
};
// The user's distance and speed units with the default thresholds.
TReportUnits CurrentReportUnits();

// The decimals a built-in column shows: the second character of its last
// item, "*" meaning 4 for miles and kilometres and 0 otherwise; one more in
// statistic rows when the code ends in "+".
int ReportColumnDecimals(int column, const TReportUnits& units, bool statisticRow);
// "%." + decimals + "f".
QString ReportColumnFormat(int column, const TReportUnits& units, bool statisticRow);

// "Minimum", "Median", "Maximum" or "%dth Percentile".
QString GetNthPercentileStr(int N);
// The element at MulDiv(count - 1, N, 100) of a sorted list; 0 for an empty one.
float GetNthPercentileSingleValue(int N, const std::vector<float>& SortedList);
double GetNthPercentileDoubleValue(int N, const std::vector<double>& SortedArray);

// The label of a built-in column ("" outside 0..74).
QString GetTTandDReportColumnLabel(int Column);
// Fills the description's "%s" as the column's code says.
QString InsertTTandDReportColumnDescriptionExtraText(int Column, const QString& Description, const TReportUnits& units);

// One header of the report: a label and the user column it belongs to
// (nullptr for a built-in column); Explicit marks an explicit running total.
struct TReportColumnHeader {
  QString Label;
  TReportExpression* Expression = nullptr;
  bool Explicit = false;
};
// The built-in columns from 0 (from 2 when SkipTextColumns) with their
// descriptions filled, then every user column of the global collection and
// its explicit running total.
void GetTTandDReportColumnHeaders(std::vector<TReportColumnHeader>& Labels, QStringList& Descriptions,
                                  bool SkipTextColumns, const TReportUnits& units);
// The point variables, then the point-to-point user columns (label and "C" +
// label for an explicit running total).
void GetGPSPointToPointColumnHeaders(std::vector<TReportColumnHeader>& Labels, QStringList& Descriptions);
// Each entry a blank, the label, " : " and the description.
void GetGPSPointToPointColumnDescriptions(QStringList& List);

// Variable names of node formulas: the built-in labels of columns 2..74,
// then each user label, and "C" + label after an explicitly accumulated one.
QStringList ReportNodeVariableNames();
// Variable names of point formulas: DT .. FH, then the point-domain user
// labels, "C" + label after an explicitly accumulated one.
QStringList ReportPointVariableNames();

// The number of quantities a report holds: the built-in ones plus the user
// columns of the global collection (two for an explicit running total).
int ReportQuantityCount();
