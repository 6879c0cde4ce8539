/*
 * Builds a printable report of signal timings for chosen timing plans: for each listed
 * intersection and valid plan a heading table, the plan's name, notes and offset reference, a
 * two-row timings table and a picture of the splits, then optionally diagram pictures per plan.
 * BuildReportIntersectList runs first and reduces linked intersections to one representative; its
 * entry list drives the tables and its diagram list the pictures. A TIntersectionTimingsTable is
 * built for each pair and works out its cells on request. The diagram pictures depend on the
 * document's current plan, which is switched while they are made and then restored.
 */
#include "diagram/TimingPlanTablesReport.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QFont>
#include <QFontMetrics>

#include "appbase/PreferenceRecords.h"
#include "diagram/DiagramPrinting.h"
#include "diagram/ReportDocument.h"
#include "diagram/Scales.h"
#include "diagram/TimingsReport.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/LinkedSync.h"
#include "model/OffsetReferences.h"
#include "model/Splits.h"
#include "platform/Delphi.h"

namespace {

// The enumerator is a bit number; ExclusionFlags has to be tested against the mask made from it.
constexpr uint8_t kTablesReportExcluded = 1u << TabularTimingsReportExcluded;

// Null for a plan number outside the intersection's own list, so callers must test the result. The
// pointer refers into that vector and must not be kept across a change of its size.
const TIntersectTimingPlanRecord* tablesPlanRecord(const IntersectionLink* node, int plan) {
  const auto& plans = node->IntersectionParameters->TimingPlan;
  return plan >= 0 && plan < int(plans.size()) ? &plans[size_t(plan)] : nullptr;
}

// Unused red cells leave no gap in the list: phase 1, an unused red and phase 2 give "1 2".
QString tablesPhaseList(const SequenceOfMovements& ring) {
  QStringList phases;
  for (const SequenceOfMovementsRecord& r : ring)
    if (r.SpecialCase != SCUnusedRed) phases << QString::number(r.PhaseNumber);
  return phases.join(QLatin1Char(' '));
}

// Switches the current plan for drawing and puts it back, without telling
// the windows or marking the document changed.
class PlanForDrawing {
 public:
  // The plan is saved once here, so however many plans Use sets, the destructor returns to the one
  // in force at construction.
  PlanForDrawing() : saved_(DocumentContext::instance().NetworkStatic.CurrentTimingPlan) {}
  ~PlanForDrawing() { DocumentContext::instance().NetworkStatic.CurrentTimingPlan = saved_; }
  void Use(int plan) { DocumentContext::instance().NetworkStatic.CurrentTimingPlan = plan; }

 private:
  int32_t saved_;
};

}  // namespace

// Works in two steps: collects the intersections of the diagrams in diagram order, then replaces
// each ring of linked intersections by one entry. Diagrams are gathered in the first step alone,
// so a diagram stays listed even when its intersections later give way to a representative from
// another one.
void BuildReportIntersectList(int firstPlan, std::vector<ReportIntersectEntry>& list,
                              std::vector<TDiagramRoute*>& diagrams) {
  list.clear();
  diagrams.clear();
  const int current = DocumentContext::instance().currentTimingPlanIndex();
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      const TIntersectTimingPlanRecord* plan = tablesPlanRecord(n, current);
      // Exclusion is judged by the current plan, not by firstPlan; an intersection without a
      // record for the current plan stays in.
      if (plan && (plan->IntersectionWide.ExclusionFlags & kTablesReportExcluded)) continue;
      list.push_back({route, n});
      if (std::find(diagrams.begin(), diagrams.end(), route) == diagrams.end()) diagrams.push_back(route);
    }
  }
  MakeIntersectionLinks();
  for (size_t i = 0; i < list.size(); ++i) {
    IntersectionLink* own = list[i].Intersect;
    // No successor, or itself as successor, means there is nothing to merge.
    if (!own->NextLinkedIntPtr[LTEverything] || own->NextLinkedIntPtr[LTEverything] == own) continue;
    // Starts as the entry itself, which therefore remains when no ring member has a firstPlan
    // record with OffsetForSideStreet clear.
    ReportIntersectEntry chosen = list[i];
    ReportIntersectEntry walk = list[i];
    do {
      const TIntersectTimingPlanRecord* plan = tablesPlanRecord(walk.Intersect, firstPlan);
      if (plan && !plan->IntersectionWide.OffsetForSideStreet) {
        chosen = walk;
        break;
      }
      // Route and intersection advance together, so a chosen entry carries the route linked with
      // its intersection.
      walk = {walk.Intersect->NextLinkedRoute[LTEverything], walk.Intersect->NextLinkedIntPtr[LTEverything]};
    } while (walk.Intersect && walk.Intersect != own);
    // The representative takes the entry's place; every other entry of the
    // ring (its own included) leaves the list.
    list[i] = chosen;
    for (IntersectionLink* m = own->NextLinkedIntPtr[LTEverything]; m;) {
      IntersectionLink* member = m;
      m = m->NextLinkedIntPtr[LTEverything];
      // Runs backwards so that an erase does not shift entries still to be tested; j != i protects
      // the representative just stored.
      for (size_t j = list.size(); j-- > 0;)
        if (j != i && list[j].Intersect == member) {
          list.erase(list.begin() + std::ptrdiff_t(j));
          // Erasing before i moves the representative down a slot: with i = 3 and j = 1 it is now
          // at 2, and i must follow it for the j != i test and the outer loop.
          if (j < i) --i;
        }
      // The starting intersection is tested last; without this stop a closed ring would be walked
      // for ever.
      if (member == own) break;
    }
  }
}

// Without a record for the plan the sequences stay empty, and the rows then yield just the CL and
// Ofs labels with empty values.
TIntersectionTimingsTable::TIntersectionTimingsTable(const ReportIntersectEntry& entry, int plan)
    : entry_(entry), plan_(plan) {
  const TIntersectTimingPlanRecord* record = tablesPlanRecord(entry.Intersect, plan);
  if (!record) return;
  const ArterialRecord& art = entry.ArtFrame->ArterialParameters;
  const TIntersectStaticRecord& st = entry.Intersect->IntersectionParameters->Static;
  GetCompleteSequence(art, CompleteSequence, st, *record, true);
  int barrier = -1;
  GetRingSequenceOfMovements(art, st, *record, directionSet(DIRight, DIInto), FirstRingSequence, barrier);
  GetRingSequenceOfMovements(art, st, *record, directionSet(DILeft, DIOutof), SecondRingSequence, barrier);
  // The first ring is the one that opens the complete sequence.
  if (!SecondRingSequence.empty() && !CompleteSequence.empty() &&
      SecondRingSequence.front().Direction == CompleteSequence.front().Direction &&
      SecondRingSequence.front().Movement == CompleteSequence.front().Movement &&
      SecondRingSequence.front().PhaseNumber == CompleteSequence.front().PhaseNumber)
    std::swap(FirstRingSequence, SecondRingSequence);
}

// From row 3 on, a row maps to CompleteSequence[row - 3], so row 5 names the third phase.
// TimingValue must keep the same mapping, because the report pairs the two by row. Row 2 sets the
// first ring's phases here against the second ring's there.
QString TIntersectionTimingsTable::TimingName(int row) const {
  if (row == 0) return QStringLiteral("CL");
  if (row == 1) return QStringLiteral("Ofs");
  if (row == 2) return tablesPhaseList(FirstRingSequence);
  const int i = row - 3;
  if (i < 0 || i >= int(CompleteSequence.size())) return QString();
  return QStringLiteral("\u03D5%1").arg(CompleteSequence[size_t(i)].PhaseNumber);
}

QString TIntersectionTimingsTable::TimingValue(int row) const {
  const TIntersectTimingPlanRecord* record = tablesPlanRecord(entry_.Intersect, plan_);
  const auto& network = DocumentContext::instance().NetworkTimingPlan;
  // A record proves that the plan number is not negative and lies within the intersection's list;
  // the network's list has its own length and needs its own check.
  if (!record || plan_ >= int(network.size())) return QString();
  const ArterialRecord& art = entry_.ArtFrame->ArterialParameters;
  const TIntersectStaticRecord& st = entry_.Intersect->IntersectionParameters->Static;
  // Must come before the offset and split rows, which divide by the conversion factors for this
  // intersection and plan.
  SetUpCycLenUnitConversionFactors(art, st, *record, plan_);
  const UnitsOfMeasureRecord& units = Preferences().UnitsOfMeasure;
  if (row == 0)
    return Format(QStringLiteral("%.*f%s"),
                  {0, ReportCycleLength(art, st, *record, network[size_t(plan_)].CycleLength), QStringLiteral("s")});
  if (row == 1)
    return Format(QStringLiteral("%.*f%s"),
                  {int(units.OffsetDecimalPlaces), record->IntersectionWide.Offset / OffsetUnitToPercent,
                   CycFracUnitName(GetLocalOffsetUnit(st)).left(1)});
  if (row == 2) return tablesPhaseList(SecondRingSequence);
  const int i = row - 3;
  if (i < 0 || i >= int(CompleteSequence.size())) return QString();
  // The split is looked up by direction and movement, while TimingName labels the same row by the
  // step's phase number.
  const SequenceOfMovementsRecord& step = CompleteSequence[size_t(i)];
  return Format(QStringLiteral("%.*f%s"),
                {int(units.SplitDecimalPlaces),
                 record->ApproachData[step.Direction].MovementData[step.Movement].Split / SplitUnitToPercent,
                 CycFracUnitName(GetLocalSplitUnit(st)).left(1)});
}

void BuildTimingPlanTablesReport(TReport& report, const std::vector<int>& plans, bool includeDiagrams) {
  report.Name = QStringLiteral("Timing Plan Tables with Signal Timings");
  report.Title = QStringLiteral("Timing Plan Report from Corvanta");
  report.Subject = QStringLiteral("Tabular Signal Timings Report");
  {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    report.FooterText = ShortenPathToWidth(QDir::toNativeSeparators(DocumentContext::instance().DocumentFileName),
                                           QFontMetrics(font), 7 * 96);
  }
  const auto& network = DocumentContext::instance().NetworkTimingPlan;
  std::vector<int> valid;
  for (int p : plans)
    if (p >= 0 && p < int(network.size())) valid.push_back(p);
  // With no usable plan number the report keeps its name, titles and footer but gets no content;
  // valid.front() below relies on this return.
  if (valid.empty()) return;
  std::vector<ReportIntersectEntry> list;
  std::vector<TDiagramRoute*> diagrams;
  // The first valid plan in the caller's order decides the representatives, which then serve for
  // the other plans too.
  BuildReportIntersectList(valid.front(), list, diagrams);

  for (const ReportIntersectEntry& entry : list) {
    const TIntersectStaticRecord& st = entry.Intersect->IntersectionParameters->Static;
    for (int plan : valid) {
      const TNetworkTimingPlanRecord& np = network[size_t(plan)];
      const TIntersectTimingPlanRecord* record = tablesPlanRecord(entry.Intersect, plan);
      // Each plan's timings are headed by their intersection: a later plan
      // may start a page of its own.
      report.CurrentGroup = QStringLiteral("%1 / %2").arg(st.IntersectionWide.NameOfInt.get(), np.TimingPlanName.get());
      report.AddTable({{ReportTableCell{st.IntersectionWide.NameOfInt.get(), true, Qt::AlignLeft},
                        ReportTableCell{entry.ArtFrame->GetCaption(), false, Qt::AlignLeft},
                        ReportTableCell{QString::number(st.IntersectionWide.IDNumber), false, Qt::AlignRight}}},
                      {80, 80, 35});
      // Repeated after each block up to the timings table, this chains heading, notes and table to
      // the split picture; the picture ends the chain, so a page may break after it.
      report.KeepLastWithNext();
      QString reference;
      // An intersection may have fewer plans than the network; the reference text then stays
      // empty.
      if (record)
        GetOffsetReferenceNamesAndPhases(entry.ArtFrame->ArterialParameters, st, *record,
                                         record->IntersectionWide.OffsetForSideStreet != 0,
                                         record->IntersectionWide.OffsetReference, nullptr, reference);
      report.AddFields(
          {{np.TimingPlanName.get(), np.Notes.get()}, {QStringLiteral("Offset Reference Point:"), reference}});
      report.KeepLastWithNext();
      const TIntersectionTimingsTable table(entry, plan);
      std::vector<ReportTableCell> names, values;
      // The table is laid on its side: each timing row becomes a column, with its name above its
      // value.
      for (int row = 0; row < table.RowCount(); ++row) {
        names.push_back({table.TimingName(row), true, Qt::AlignHCenter});
        values.push_back({table.TimingValue(row), false, Qt::AlignHCenter});
      }
      report.AddTable({names, values});
      report.KeepLastWithNext();
      // In millimetres, keeping the drawing's 1200 to 45 shape: 190 wide gives 7.125 high.
      report.AddPicture(TimingsSplitDrawing(*entry.ArtFrame, *entry.Intersect, plan), 190, 190.0 * 45 / 1200);
    }
  }

  if (includeDiagrams && !diagrams.empty()) {
    report.AddPageBreak();
    // Lives until the end of this block, so the user's plan comes back after the last diagram.
    PlanForDrawing planForDrawing;
    for (TDiagramRoute* route : diagrams) {
      for (int plan : valid) {
        planForDrawing.Use(plan);
        const TNetworkTimingPlanRecord& np = network[size_t(plan)];
        report.CurrentGroup = QStringLiteral("%1 / %2").arg(route->GetCaption(), np.TimingPlanName.get());
        // The call takes no plan, so Use must already have switched the current one.
        const TReportDrawing thumbnail = DiagramDrawing(*route);
        // Tested before any line is added, so an empty drawing leaves no headings without a
        // picture.
        if (thumbnail.IsEmpty()) continue;
        // The plan's and diagram's names start the page of their picture.
        report.AddLine(np.TimingPlanName.get(), true);
        report.KeepLastWithNext();
        if (!np.Notes.get().isEmpty()) {
          report.AddLine(np.Notes.get());
          report.KeepLastWithNext();
        }
        report.AddLine(route->GetCaption(), true);
        report.KeepLastWithNext();
        if (!route->DiagramNotes.isEmpty()) {
          report.AddLine(route->DiagramNotes);
          report.KeepLastWithNext();
        }
        const long long w = std::llround(route->PixelsPerInch() * route->DiagramStatic.Width);
        const long long h = std::llround(route->PixelsPerInch() * route->CurrentPlanRecord().Height);
        const double bandWidthMm = 195.9;
        // The second limit is the natural size at 96 pixels per inch, so small diagrams are not
        // enlarged: h = 480 allows at most 127 mm, while a ratio of 0.5 would allow 97.95 mm and
        // win.
        const double heightMm = std::min(ThumbnailRatio(w, h) * bandWidthMm, h / 96.0 * 25.4);
        // Follows the drawing's own proportions up to the band width; max(1, ...) prevents a
        // division by zero for a drawing without height.
        const double widthMm = std::min(bandWidthMm, heightMm * thumbnail.Size().width() / std::max(1, thumbnail.Size().height()));
        report.AddPicture(thumbnail, widthMm, heightMm);
      }
    }
  }
  // Otherwise content added afterwards would still be headed by the last plan's group.
  report.CurrentGroup.clear();
}
