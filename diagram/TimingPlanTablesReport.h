#pragma once
// "Timing Plan Tables with Signal Timings": per chosen intersection and
// chosen timing plan a small table (cycle length, offset, ring sequences,
// phase splits) with its dual-ring split picture, and on a page of their own
// the thumbnails of the reported diagrams per plan. Each physical
// intersection is reported once, under the diagram in which its offset is
// not the side-street offset. Window-free.
#include <QString>
#include <vector>

#include "model/MovementSequences.h"

class TDiagramRoute;
class TReport;
struct IntersectionLink;

struct ReportIntersectEntry {
  TDiagramRoute* ArtFrame = nullptr;
  IntersectionLink* Intersect = nullptr;
  bool operator==(const ReportIntersectEntry& o) const { return Intersect == o.Intersect; }
};

// The intersections not excluded from the tables in the current plan, by
// diagram order, one per Everything-linked ring (the first instance along the
// ring whose record of firstPlan does not use the side-street offset, else
// the entry's own); diagrams gets the diagrams that hold listed intersections.
void BuildReportIntersectList(int firstPlan, std::vector<ReportIntersectEntry>& list,
                              std::vector<TDiagramRoute*>& diagrams);

// The timings rows of one intersection in one plan.
class TIntersectionTimingsTable {
 public:
  TIntersectionTimingsTable(const ReportIntersectEntry& entry, int plan);
  // Rows 0 .. RowCount() - 1: "CL", "Ofs", the first ring, then one per phase.
  int RowCount() const { return int(CompleteSequence.size()) + 3; }
  QString TimingName(int row) const;
  QString TimingValue(int row) const;

  SequenceOfMovements FirstRingSequence, SecondRingSequence, CompleteSequence;

 private:
  ReportIntersectEntry entry_;
  int plan_;
};

// The report for the chosen plans (indexes into the network plans, in list
// order). With includeDiagrams the second page shows each listed diagram in
// each plan; the document's current plan is the same afterwards.
void BuildTimingPlanTablesReport(TReport& report, const std::vector<int>& plans, bool includeDiagrams);
