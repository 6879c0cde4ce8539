#pragma once
// Per-node statistics of the travel time and delay report. Each node of the
// analysed artery gets one accumulator while a report is built; every run
// that crosses the node accrues its quantities into running means and
// variances per direction and trip-log type (and into value lists when
// percentiles are wanted). The report then reads averages, percentiles,
// deviations, errors and before/after differences, one way or both ways.
//
// The values of the run being accrued, whether it counts for the
// statistics and the both-way partner are shared by all accumulators, as a
// report accrues one run at a time.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "analysis/ReportQuantities.h"
#include "appbase/IntersectionRecords.h"
#include "triplog/TripLog.h"

class TReportExpression;
class TVariableList;

// A set of trip-log types, one bit per type.
using TTripLogTypeSet = uint8_t;
constexpr TTripLogTypeSet TripLogTypeBit(TTripLogType type) { return TTripLogTypeSet(1u << type); }

// "No data" in a statistic: shown as "N/D".
inline constexpr double kNoReportData = 1E305;

// Directions and trip-log types that are accrued: DIRight and DILeft;
// TLNeither, TLBefore and TLAfter (atypical runs never are).
inline constexpr int kAccruedDirectionCount = 2;
inline constexpr int kAccruedTripLogTypeCount = 3;

enum TAccumulationComponent { CTMean, CTCumulativeVariance };
using TTripLogAccumulation =
    std::array<std::array<std::array<double, 2>, kAccruedTripLogTypeCount>, kAccruedDirectionCount>;
using TTripLogDetails = std::array<std::array<std::vector<float>, kAccruedTripLogTypeCount>, kAccruedDirectionCount>;

struct TTripLogRunProperties {
  int32_t RunCount = 0;
  int32_t UnverifiableCount = 0;
  double FirstDate = 0;  // TDateTime range of the run start dates
  double LastDate = 0;
  double EarliestTime = 0;  // range of the start times of day (fractions of a day)
  double LatestTime = 0;
  std::array<bool, 7> DaysOfWeek{};  // Sunday first
};

// SummaryStatistics bits of the travel time and delay options that ask for
// a percentile (the value lists are kept only then).
inline constexpr uint32_t kPercentileStatisticBits = 0x01FFFFFCu;

// An intersection node owns the accumulator of the report being built
// (IntersectionLink::TripLogAccumulator).
class TTripLogAccumulator : public ITripLogAccumulator {
 public:
  // Sized for the built-in quantities and the user columns of the global
  // collection. Units give the speed ratios of the running totals.
  TTripLogAccumulator(const TReportUnits& Units, uint32_t SummaryStatistics);
  ~TTripLogAccumulator() override;
  TTripLogAccumulator(const TTripLogAccumulator&) = delete;
  TTripLogAccumulator& operator=(const TTripLogAccumulator&) = delete;

  // Zeroes the run values and resets every compiled user formula.
  void ResetForNewRun();
  // The opposite-direction partner of the both-way statistics.
  void IncludeAuxiliaryAccumulator(TTripLogAccumulator* AnAccumulator);
  // Starts a link of a run: whether it counts, the cell it goes to and the
  // run's properties. An atypical run, or a direction across the artery,
  // does not count.
  void SetAccumulateForAverage(bool Accumulate, int32_t DgmRouteIndex, DirectionIndex Direction,
                               TTripLogType TripLogType, bool IsTripLogVerified, double LocalRunStartingTime);
  // One quantity of the current link; updates its running total when it has one.
  void AccrueReportQuantity(double Value, int ReportQuantity, TReportExpression* ReportExpression,
                            TVariableList* AvgVariableList);
  // Evaluates the point formulas at one GPS point over the eight point values.
  void CalculateUserDefinedInstantaneousQuantities(const std::vector<double>& InstantaneousValues, bool AddToExisting);
  // The user columns of the current link, after the built-in quantities.
  void AccrueUserDefinedQuantities();

  void SetReportSource(DirectionIndex Direction, TTripLogType TripLogType);
  bool IsSummarized(DirectionIndex Direction, TTripLogTypeSet TripLogTypes) const;
  int GetAccumulationCount() const;
  double GetReportQuantity(int ReportQuantity, TTripLogStatisticType StatisticType, bool AddSecondaryAccumulator) const;
  QString GetReportQuantityString(const QString& QuantityFormat, bool UseNDecimalPlaces, int NDecimalPlaces,
                                  int ReportQuantity, const TReportExpression* ReportExpression,
                                  TTripLogStatisticType StatisticType, bool AddSecondaryAccumulator) const;
  // A built-in quantity's text as GetReportQuantityString gives it with the
  // format "%.<Decimals>f", appended to Out without a format to parse.
  void AppendReportQuantity(QString& Out, int Decimals, int ReportQuantity, TTripLogStatisticType StatisticType,
                            bool AddSecondaryAccumulator) const;

  std::vector<TTripLogAccumulation> TripLogAccumulation;  // per quantity
  std::vector<TTripLogDetails> TripLogDetails;            // per quantity; empty without percentiles
  std::array<std::array<TTripLogRunProperties, kAccruedTripLogTypeCount>, kAccruedDirectionCount> Properties{};
  DirectionIndex MyDirection = DIRight;
  TTripLogType MyTripLogType = TLNeither;
  int32_t MyRouteIndex = 0;

 private:
  struct Stats;
  Stats stats(int q, int direction, int type, bool bothWay, bool withList) const;
  const TTripLogRunProperties* cell(int direction, int type) const;
  void update(int q, double value, bool list);
  double staticValue(int q, int direction, double statistic, bool& found) const;

  TReportUnits units_;
};

// The program-wide state shared by the accumulators.
std::vector<double>& RunValues();  // the values of the run being accrued
bool& Accumulating();              // whether the current run counts
TTripLogAccumulator* AuxiliaryAccumulator();

// ---------------------------------------------------------------------------
// What the trip-log analysis hands over: one link of one run, ending at the
// node whose accumulator receives it.

struct TTripLogLinkQuantities {
  TTripLogAccumulator* Node = nullptr;  // the accumulator of the link's downstream node
  bool Accumulate = false;              // the run started at the first node of the analysed section
  int32_t RouteIndex = 0;               // the diagram's position in the list of diagrams
  DirectionIndex Direction = DIRight;
  TTripLogType TripLogType = TLNeither;
  bool Verified = true;
  double LocalRunStartingTime = 0;  // TDateTime
  // The built-in quantities of the link by number, in the user's units; the
  // running totals (the partners q + 1) are made by the accrual.
  std::array<double, kBuiltInQuantityCount> Values{};
  // The eight point values (DT .. FH) at each GPS point along the link, for
  // the point formulas.
  std::vector<std::vector<double>> PointValues;
};

// The order in which a link's measured quantities are accrued: each speed
// ratio after the totals it divides.
extern const std::array<int, 46> kLinkAccrualOrder;

// One link: the point formulas over its GPS points, SetAccumulateForAverage,
// the measured quantities in accrual order, then the user columns.
void AccrueLinkQuantities(const TTripLogLinkQuantities& Link);
// One run: its values start from zero, then each link in order.
void AccrueTripLogRun(const std::vector<TTripLogLinkQuantities>& Links);
