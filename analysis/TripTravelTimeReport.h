#pragma once
// One trip log's runs along one arterial diagram for the travel time and
// delay report: the trip's node crossings cut into runs, each link of a run
// measured, its quantities computed and accrued into the accumulator of the
// link's downstream node, and the run written as HTML lines (a detail table
// per run, a running-total row per run) for the report to assemble.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/ReportQuantities.h"
#include "analysis/TripLogAccumulator.h"

class TDiagramRoute;
class TTripLog;
struct IntersectionLink;

// The pages of the report.
enum TReportType : uint8_t { RTOverallSummary, RTDirectionalSummary, RTDetails };

// One string list per direction of travel, DIRight and DILeft.
using TDirectionalStringsArray = std::array<QStringList, kArterialDirectionCount>;

struct TTandDScreenRow;

// The table routines of the report, handed in by the report's builder. This
// base writes no header and no cells.
class TTandDReportTable {
 public:
  virtual ~TTandDReportTable() = default;
  // The header rows of a table of that type.
  virtual QString TableHeader(TReportType /*ReportType*/, bool /*IncludeNodeCrossTime*/) const { return {}; }
  // The cells of one node row, from the node's accumulator (most recent run,
  // no both-way partner); CrossingTimeStr fills the crossing-time cell.
  virtual QString RowCells(const TTripLogAccumulator& /*Node*/, const QString& /*CrossingTimeStr*/,
                           const TIntersectStaticRecord& /*Static*/, TReportType /*ReportType*/,
                           bool /*IncludeNodeCrossTime*/) const {
    return {};
  }
  // The header and cells again as plain texts, for the screen: the header's
  // labels, and the row's cells given with their HTML (this base gives none).
  virtual QStringList HeaderTexts(TReportType /*ReportType*/, bool /*IncludeNodeCrossTime*/) const { return {}; }
  virtual QString RowCellsAndTexts(const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                                   const TIntersectStaticRecord& Static, TReportType ReportType,
                                   bool IncludeNodeCrossTime, TTandDScreenRow& /*Texts*/) const {
    return RowCells(Node, CrossingTimeStr, Static, ReportType, IncludeNodeCrossTime);
  }
  // RowCells, or with Texts RowCellsAndTexts, appended to Out.
  virtual void AppendRowCells(QString& Out, const TTripLogAccumulator& Node, const QString& CrossingTimeStr,
                              const TIntersectStaticRecord& Static, TReportType ReportType, bool IncludeNodeCrossTime,
                              TTandDScreenRow* Texts) const {
    Out += Texts ? RowCellsAndTexts(Node, CrossingTimeStr, Static, ReportType, IncludeNodeCrossTime, *Texts)
                 : RowCells(Node, CrossingTimeStr, Static, ReportType, IncludeNodeCrossTime);
  }
  // The caption of a trip carries no link back to the contents.
  bool OmitContentsLinks = false;
};

// A line of the run tables as a screen shows them: plain texts, no markup,
// in the order of the HTML.
struct TTandDScreenRow {
  enum TKind : uint8_t { TripCaption, TableCaption, HeaderRow, ValueRow, SectionHeading };
  TKind Kind = ValueRow;
  uint8_t TripLogType = 0;  // the trip-log type whose colour the line takes
  int TripIndex = -1;       // a trip caption's anchor number
  // A caption's one text; a row's cells, "to " and the node first. The texts
  // stand one after another in one string (a page holds hundreds of
  // thousands of cells), each ending where Ends says.
  QString Text;
  std::vector<int> Ends;

  qsizetype size() const { return qsizetype(Ends.size()); }
  QString text(qsizetype Index) const {
    if (Index < 0 || Index >= size()) return {};
    const int from = Index ? Ends[size_t(Index - 1)] : 0;
    return Text.mid(from, Ends[size_t(Index)] - from);
  }
  int length(qsizetype Index) const { return Ends[size_t(Index)] - (Index ? Ends[size_t(Index - 1)] : 0); }
  void append(const QString& Cell) {
    Text += Cell;
    Ends.push_back(int(Text.size()));
  }
  void append(QStringView Cell) {
    Text += Cell;
    Ends.push_back(int(Text.size()));
  }
  void append(const QStringList& Cells) {
    for (const QString& c : Cells) append(c);
  }
};
using TTandDScreenRows = std::vector<TTandDScreenRow>;
// The run tables and the running-total tables of each direction. With
// RowsOnly, a node row is written to its screen row only, and its line is
// the row marker: its HTML is written from the screen row when a page asks
// for it (TTandDNodeRowHtml), the same text.
struct TTandDScreenTables {
  std::array<TTandDScreenRows, kArterialDirectionCount> Runs, RunningTotals;
  bool RowsOnly = false;
  // Where the runs that are not summarised (they enter the section part-way)
  // start, by direction, each intersection once: what an empty summary names.
  std::array<std::vector<const IntersectionLink*>, kArterialDirectionCount> StartsElsewhere;
};
// The line that stands for a node row written later.
const QString& TTandDRowMarker();
// A node row's line of HTML from its screen row ("to " and the node's name,
// then the cells), as the analysis writes it.
void AppendTTandDNodeRowHtml(QString& Out, const TTandDScreenRow& Row);

// One link of a run, ending at To.
struct TTripRunLink {
  IntersectionLink* From = nullptr;
  IntersectionLink* To = nullptr;
  int32_t Crossing = 0;         // index of To's crossing in the trip's crossing list
  double DepartureTime = 0;     // days after the trip's StartTime, at From
  double ArrivalTime = 0;       // days after the trip's StartTime, at To
  TTripLogLinkQuantities Link;  // the quantities; Link.Node is To's accumulator (may be null)
};

// A maximal pass along the artery in one direction.
struct TTripRun {
  DirectionIndex Direction = DIRight;
  bool Accumulate = false;          // started at the first analysed node of its direction
  int32_t RunStart = 0;             // index of the second crossing of the run
  double LocalRunStartingTime = 0;  // TDateTime, local time of the departure
  std::vector<TTripRunLink> Links;
};

// The report accumulator of a node; nullptr when it has none.
TTripLogAccumulator* NodeAccumulator(const IntersectionLink* Node);

// The runs of TripLog along ArtFrame with every link measured and its
// quantities computed (in Units); nothing is accrued. The one-way forbidden
// direction is left out.
std::vector<TTripRun> GetTripRunsForDiagram(TTripLog& TripLog, const TDiagramRoute& ArtFrame,
                                            const TReportUnits& Units);

// The runs of TripLog along ArtFrame accrued into the nodes' accumulators
// and written into Lines and CumulativeLines (one list per direction).
// TripIndex is the trip's number in the anchors of the report. With Screen,
// the same tables are added there as plain rows.
void ReportTravelTimeForDiagram(TTripLog& TripLog, const TDiagramRoute& ArtFrame, int TripIndex,
                                TDirectionalStringsArray& Lines, TDirectionalStringsArray& CumulativeLines,
                                const TTandDReportTable& Table, const TReportUnits& Units,
                                TTandDScreenTables* Screen = nullptr);

// In every line, "TripLog<digits>" or "TripLog<digits>T" written between
// double quotes becomes "cumTripLog...".
void PrefixCumulativeAnchors(QStringList& Lines);
