#pragma once
// The "Arterial Timings Diagram Report": for every chosen diagram its plan,
// cycle, type and thumbnail, and per intersection its distance, cycle,
// offset, split picture and tables over the four approaches (phase
// sequences, movement splits, speeds, band widths or lanes). The values are
// pulled through eight datasets with cursors, as the report layer's bands
// walk them; BuildTimingsReport lays them out. All values are of the current
// timing plan. Window-free.
#include <QImage>
#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

#include "appbase/IntersectionRecords.h"
#include "appbase/NetworkRecords.h"
#include "diagram/ReportDocument.h"

class TDiagramRoute;
class TReport;
struct IntersectionLink;

class TTimingsReportData;

// The datasets of the timings report, outermost first.
enum class ReportDataSetKind { Network, ArtDgm, Intersect, Approach, Movement, MovementApproach, Band, BandApproach };

// One dataset of a report: a cursor over rows and the value of a field at
// the cursor (an invalid QVariant for an unknown field, and for every field
// of the band dataset, which has none).
class TReportDataSet {
 public:
  TReportDataSet(TTimingsReportData& data, ReportDataSetKind kind, const char* name);
  QString Name;
  void First();
  void Next();
  void Prior();
  bool Eof() const;
  QVariant operator[](const QString& field) const;

 private:
  TTimingsReportData& data_;
  ReportDataSetKind kind_;
};

class TTimingsReportData {
 public:
  TTimingsReportData();
  TTimingsReportData(const TTimingsReportData&) = delete;
  TTimingsReportData& operator=(const TTimingsReportData&) = delete;

  TReportDataSet NetworkDataSet{*this, ReportDataSetKind::Network, "NetworkDataSet"};
  TReportDataSet ArtDgmDataSet{*this, ReportDataSetKind::ArtDgm, "ArtDgmDataSet"};
  TReportDataSet IntersectDataSet{*this, ReportDataSetKind::Intersect, "IntersectDataSet"};
  TReportDataSet ApproachDataSet{*this, ReportDataSetKind::Approach, "ApproachDataSet"};
  TReportDataSet MovementDataSet{*this, ReportDataSetKind::Movement, "MovementDataSet"};
  TReportDataSet MovementApproachDataSet{*this, ReportDataSetKind::MovementApproach, "MovementApproachDataSet"};
  TReportDataSet BandDataSet{*this, ReportDataSetKind::Band, "BandDataSet"};
  TReportDataSet BandApproachDataSet{*this, ReportDataSetKind::BandApproach, "BandApproachDataSet"};

  // Boolean fields read "Yes"/"No" only while the report is printed.
  void BeforePrint() { printing_ = true; }
  void AfterPrint() { printing_ = false; }

  const std::vector<TDiagramRoute*>& DgmsReporting() const { return dgmsReporting_; }
  TDiagramRoute* ReportDgm() const { return reportDgm_; }
  IntersectionLink* ReportIntersect() const { return reportIntersect_; }
  TSpeedCategoryIndex ReportSpeedCategory() const { return reportSpeedCategory_; }
  // The lane-group suffixes of the field names for Thru, LftTrn, RghtTrn.
  const QString& LaneGroupSuffix(int laneGroup) const { return laneGroupSuffixes_[laneGroup]; }

 private:
  friend class TReportDataSet;
  // A dataset's cursor: to its first row, a row on (step 1) or back (-1),
  // past its last row; the value of a field at the cursor.
  void first(ReportDataSetKind kind);
  void step(ReportDataSetKind kind, int step);
  bool eof(ReportDataSetKind kind) const;
  QVariant value(ReportDataSetKind kind, const QString& field) const;
  void setReportDiagram();
  void setBandSpeedCategory();
  bool movementUsedAtIntersection(MovementIndex movement) const;
  int bandCount(DirectionIndex direction) const;
  QVariant networkValue(const QString& field) const;
  QVariant artDgmValue(const QString& field) const;
  QVariant intersectValue(const QString& field) const;
  QVariant approachValue(const QString& field) const;
  QVariant movementValue(const QString& field) const;
  QVariant movementApproachValue(const QString& field) const;
  QVariant bandApproachValue(const QString& field) const;
  QVariant boolean(bool value) const;

  int networkIndex_ = 0, artDgmIndex_ = 0;
  TDiagramRoute* reportDgm_ = nullptr;
  IntersectionLink* reportIntersect_ = nullptr;
  DirectionIndex approachDirection_ = DIRight, movementDirection_ = DIRight, bandDirection_ = DIRight;
  int approachDirectionIndex_ = -1, movementDirectionIndex_ = -1, bandDirectionIndex_ = -1;
  int bandIndex_ = 0;
  int movement_ = Through;
  TSpeedCategoryIndex reportSpeedCategory_ = scDesignSpeed;
  std::vector<TDiagramRoute*> dgmsReporting_;
  QString laneGroupSuffixes_[kLaneGroupCount];
  bool printing_ = false;
};

// The cycle the reports print for an intersection's plan (seconds): the cycle
// the signal runs, not a sum of rounded splits.
double ReportCycleLength(const ArterialRecord& art, const TIntersectStaticRecord& st,
                         const TIntersectTimingPlanRecord& plan, double networkCycle);
// The dual-ring split picture of an intersection in a plan, 1200 x 45 pixels.
TReportDrawing TimingsSplitDrawing(const TDiagramRoute& route, const IntersectionLink& node, int plan);
// The picture of a diagram in the current plan, as on paper, and its
// height-to-width ratio capped at 1.
TReportDrawing DiagramDrawing(TDiagramRoute& route);
double ThumbnailRatio(long long imageWidth, long long imageHeight);

// The report of the chosen diagrams (every diagram whose chosen flag is set).
void BuildTimingsReport(TReport& report);
