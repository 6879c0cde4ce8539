#pragma once
// The travel time and delay report as HTML: five documents (the cumulative
// summary of both directions, a summary and the run-by-run details per
// direction) built for one diagram and the chosen trip logs. Each node of the
// analysed section gets an accumulator while the report is built; every
// chosen trip log contributes its runs, then the statistics are read back
// into summary tables, and the accumulators are freed again.
//
// Every text that comes from outside (names, notes, descriptions, labels and
// formulas of user columns) is escaped for where it goes: HTML text or
// attribute values, and the script strings of the column hints.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/ReportQuantities.h"
#include "analysis/TripTravelTimeReport.h"
#include "appbase/IntersectionRecords.h"
#include "platform/DateTime.h"
#include "triplog/TripLog.h"

class TDiagramRoute;
class TTripLogAccumulator;
struct IntersectionLink;
struct TTandDReportColumns;

// What the report reads of the travel time and delay options.
struct TTandDReportOptions {
  std::array<bool, kReportColumnCount> Columns{};  // built-in columns shown
  uint32_t SummaryStatistics = 1;                  // bit 0 std dev, 1 std err, 4 + p/5 the p-th percentile
  uint8_t SummaryFlags = 1;  // bit 0 % differences, 1 empty rows, 2 no legend, 3 no contents links
  uint8_t ReportFlags = 0;   // bit 0: not docked
  bool IncludeDateRange = true;
  bool IncludeDaysOfWeek = true;
  bool IncludeStartTimeRange = true;
  double StopSpeed = 5;     // mph
  double ResumeSpeed = 15;  // mph
  QString AgencyTitle;
  TReportUnits Units;
  // Pixel widths of the statistic-label, time and node columns.
  int LabelColumnWidth = 100;
  int TimeColumnWidth = 100;
  int NodeColumnWidth = 100;
  // Colours of the trip-log types Neither, Before, After (0x00BBGGRR).
  std::array<uint32_t, 3> TypeColors{0x000000FF, 0x00FF0000, 0x00008000};
  // The pixel size and family of the hint box's font.
  int HintFontPixels = 12;
  QString HintFontName = QStringLiteral("sans-serif");

  bool NoLegend() const { return SummaryFlags & 4; }
  bool NoContents() const { return SummaryFlags & 8; }
  bool EmptyRows() const { return SummaryFlags & 2; }
  bool PercentDifferences() const { return SummaryFlags & 1; }
};

// The options as the user set them (the travel time and delay options and
// the user's units).
TTandDReportOptions CurrentTTandDReportOptions();
TTandDReportOptions DefaultTTandDReportOptions();

// ---- pieces of the documents

// " color: rgb(r,g,b)".
QString GetHTMLColorAttribute(uint32_t Color);
// The style rules of a row and table class with the colour attribute.
QString GetStyleEntry(const QString& Name, uint32_t Color);
// The agency title: "<center>" forms turned into styled divisions; with
// "&[Date]" or "&[Time]" (any case) those become the long date and the
// time of Now, else the date and time are appended on the right.
QString GetAgencyTitle(const QString& Stored, TDateTime Now);
// The page's scripts (tables shown and hidden, the column hints) and the
// hidden scroll field.
QString GetTTandDReportScript();
// The colgroups and the header row of a report table.
QString GetTTandDReportTableHeader(const TTandDReportOptions& Options, TReportType ReportType,
                                   bool IncludeNodeCrossTime, int& ColumnCount);
// The cells of one row ("</td><td nowrap=\"nowrap\">" before each value).
QString GetTTandDReportString(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                              const QString& CrossingTimeStr, const TIntersectStaticRecord& IntersectStatic,
                              TTripLogStatisticType StatisticType, TReportType ReportType, bool IncludeNodeCrossTime,
                              bool AddSecondaryAccumulator);
// The header of a report table as plain labels: the node column's
// ("Node", empty for the overall type without node times), then each shown
// column's, as the colgroups and header row give them.
QStringList GetTTandDReportHeaderTexts(const TTandDReportOptions& Options, TReportType ReportType,
                                       bool IncludeNodeCrossTime);
// The sub-captions of a summary: per trip-log type with runs, its run count,
// unverifiable runs, dates, days of week and start times.
QString GetCollectionDateSummaryString(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                                       DirectionIndex Direction, bool AddSecondaryAccumulator,
                                       const TTripLogAccumulator& CollectionCountAccumulator);
// The legend of a report type (HTML list entries, or with PlainText the
// plain lines the preferences list); appended to Lines.
void GetTTandDReportLegend(QStringList& Lines, const TTandDReportOptions& Options, bool PlainText,
                           TReportType ReportType);
// A description for the legend: the formula after "(=" escaped, "//"
// opening and "\\" closing a formula comment.
QString ReformatLegendEntry(const QString& Description);
// The rows of one trip-log type's statistics (summary pages).
QString GetStatisticRows(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                         const TIntersectStaticRecord& IntersectStatic, DirectionIndex Direction, TTripLogType Type,
                         TReportType ReportType, bool AddSecondaryAccumulator);
// The before and after difference rows.
QString GetDifferenceRows(const TTripLogAccumulator& Accumulator, const TTandDReportOptions& Options,
                          const TIntersectStaticRecord& IntersectStatic, DirectionIndex Direction,
                          TReportType ReportType, bool AddSecondaryAccumulator);
// Title and tab caption made a file name: characters not allowed in file
// names become "~", dots "_".
QString ReportSaveFileName(const QString& Title, const QString& TabCaption);
// "North", "South", "East", "West", or "Right", "Left", "Into", "OutOf":
// the compass word of a direction of travel on the diagram.
QString CompassWordOf(const TDiagramRoute& Diagram, DirectionIndex Direction);

// Why a plot or a summary of a direction holds no run although the trip
// logs drive it: none starts at First, the section's first intersection in
// that direction, and only such runs are taken (What: what takes them, "the
// plot shows"); Starts: where the runs of that direction start instead.
QString RunsStartElsewhereText(const TDiagramRoute& Diagram, DirectionIndex Direction, const IntersectionLink* First,
                               const std::vector<const IntersectionLink*>& Starts, const QString& What);

// ---- the whole report

// One trip log's runs on the diagram: the detail lines and running-total
// lines per direction (right-bound, left-bound), its quantities accrued into
// the node accumulators.
class IReportTravelTimeRoutine {
 public:
  virtual ~IReportTravelTimeRoutine() = default;
  virtual void ReportTravelTimeForDiagram(TTripLog& Log, TDiagramRoute& Diagram, std::array<QStringList, 2>& Lines,
                                          std::array<QStringList, 2>& CumulativeLines) = 0;
};
// Replaces the trip-log analysis's routine (tests; not owned); nullptr: the
// analysis's ReportTravelTimeForDiagram with this report's table routines.
void SetReportTravelTimeRoutine(IReportTravelTimeRoutine* routine);
// The table routines the analysis writes the run tables with.
class TTandDReportTables : public TTandDReportTable {
 public:
  explicit TTandDReportTables(const TTandDReportOptions& Options);
  // Every run table repeats one of a few headers, each with a hint per
  // column: each is written once and shared.
  QString TableHeader(TReportType ReportType, bool IncludeNodeCrossTime) const override;
  QString RowCells(const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                   const TIntersectStaticRecord& Static, TReportType ReportType,
                   bool IncludeNodeCrossTime) const override;
  QStringList HeaderTexts(TReportType ReportType, bool IncludeNodeCrossTime) const override;
  QString RowCellsAndTexts(const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                           const TIntersectStaticRecord& Static, TReportType ReportType, bool IncludeNodeCrossTime,
                           TTandDScreenRow& Texts) const override;
  void AppendRowCells(QString& Out, const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                      const TIntersectStaticRecord& Static, TReportType ReportType, bool IncludeNodeCrossTime,
                      TTandDScreenRow* Texts) const override;

 private:
  TTandDReportOptions options_;
  mutable std::map<std::pair<int, bool>, QString> headers_;
  mutable std::map<std::pair<int, bool>, QStringList> headerTexts_;
  mutable std::map<std::pair<int, bool>, std::shared_ptr<TTandDReportColumns>> columns_;
};
inline TTandDReportTables TTandDReportTableFor(const TTandDReportOptions& Options) {
  return TTandDReportTables(Options);
}

enum TReportDocument { RDSummary, RDRightSummary, RDLeftSummary, RDRightDetails, RDLeftDetails };
inline constexpr int kReportDocumentCount = 5;

struct TTandDReportResult {
  std::array<QString, kReportDocumentCount> Documents;
  std::array<QString, kReportDocumentCount> TabCaptions;
  QString Title;
  // The design-distance warning: its lines and whether a default distance was seen.
  QStringList DistanceWarnings;
  QString DistanceWarningText;
  // An expression error stopped the build (its message and position).
  bool ExpressionError = false;
  QString ExpressionMessage;
  int ExpressionPosition = -1;
  int ExpressionPointNumber = 0;  // the evaluation that failed; 0 for a compile error
  QString ExpressionText;
  // The details pages as a screen shows them without laying out their HTML:
  // per direction, the page's HTML without its tables (head, legend and
  // contents) and its run and running-total tables as plain rows.
  bool HasScreenTables = false;  // the runs came from the trip-log analysis
  std::array<QString, kArterialDirectionCount> ScreenHeads;
  std::array<TTandDScreenRows, kArterialDirectionCount> ScreenRows;
  // Built for a window: the details pages' HTML is not in Documents but
  // written when asked for, from their lines (a run-table row's line is the
  // row marker) and the screen rows.
  bool DetailsDeferred = false;
  std::array<QStringList, kArterialDirectionCount> DeferredDetails;

  // The HTML of a page: Documents[Page], or a details page written now.
  QString Document(int Page) const;
};

// The text of the design-distance warning box.
QString DesignDistanceWarningText(bool DefaultDistanceSeen, const TReportUnits& Units);
inline constexpr int kDesignDistanceWarningHelpContext = 25;
inline constexpr int kTTandDReportHelpContext = 195;
inline constexpr const char* kTTandDReportCaption = "Travel Time & Delay Report";

// Builds the five documents for the chosen trip logs (those ticked, not
// atypical and visible on the diagram). Every node accumulator and compiled
// formula is freed again whatever happens. With DeferDetails the details
// pages' run tables are written as screen rows only (see DetailsDeferred).
TTandDReportResult BuildTTandDReport(TDiagramRoute& Diagram, const std::vector<TTripLog*>& TripLogs,
                                     const TTandDReportOptions& Options, TDateTime Now, bool DeferDetails = false);
