/*
 * Builds, sorts and words the rows of a list of linked intersections, and takes the intersections
 * of chosen rows out of their rings. Rows hold plain pointers to the document's diagrams and
 * intersections, so they are good only while those objects live. The build gives the members of a
 * ring one group number and puts them next to each other, and both the sort and the row image
 * count on that. Breaking links works on the document itself: it adds an undo operation, relinks,
 * and marks the document unsaved.
 */
#include "network/IntersectionLinkRows.h"

#include <QCollator>
#include <algorithm>
#include <numeric>

#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "platform/Delphi.h"

std::vector<TIntersectionLinkRow> BuildIntersectionLinkArray() {
  std::vector<TIntersectionLinkRow> rows;
  if (Diagrams().IsEmpty()) return rows;
  MakeIntersectionLinks();
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) n->LinkSet = 0;

  // A damaged ring ends the walk after as many members as the document has.
  const int limit = TotalIntersectionCount();
  int group = 1;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      for (int k = 0; k < kLinkTensionCount; ++k) {
        const uint8_t flag = uint8_t(1u << k);
        IntersectionLink* next = n->NextLinkedIntPtr[k];
        // LinkSet holds one bit per link kind, so a member already listed for kind 0 (bit value 1)
        // can still start a ring of kind 2 (bit value 4). An intersection that links to itself or
        // to nothing has no ring of that kind and starts no group.
        if (!next || next == n || (n->LinkSet & flag)) continue;
        TDiagramRoute* memberRoute = route;
        IntersectionLink* member = n;
        for (int steps = 0; member && memberRoute && steps < limit; ++steps) {
          if (member->LinkSet & flag) break;
          rows.push_back({memberRoute, member, group, LinkTensionIndex(k), -1});
          member->LinkSet |= flag;
          // The route belongs to the same member as the link, so it is read before member moves
          // on.
          TDiagramRoute* nextRoute = member->NextLinkedRoute[k];
          member = member->NextLinkedIntPtr[k];
          memberRoute = nextRoute;
          if (member == n) break;
        }
        ++group;
      }
    }
  }
  return rows;
}

int IntersectionLinkRowID(const TIntersectionLinkRow& row) {
  return row.Intersection && row.Intersection->IntersectionParameters
             ? row.Intersection->IntersectionParameters->Static.IntersectionWide.IDNumber
             : 0;
}

QString IntersectionLinkRowText(const TIntersectionLinkRow& row) {
  const QString name = row.Intersection && row.Intersection->IntersectionParameters
                           ? row.Intersection->IntersectionParameters->NameOfIntAndID()
                           : QString();
  return QStringLiteral("%1 of %2").arg(name, row.Diagram ? row.Diagram->GetCaption() : QString());
}

void SortIntersectionLinkRows(std::vector<TIntersectionLinkRow>& rows, int column, bool ascending,
                              const IntersectionLink* showIntersect) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // The texts are made once up front, since the comparison asks for them repeatedly. Their indexes
  // match those of rows, which keeps its old order until the end.
  std::vector<QString> texts;
  if (column == kLinkRowsTextColumn) {
    texts.reserve(rows.size());
    for (const TIntersectionLinkRow& r : rows) texts.push_back(IntersectionLinkRowText(r));
  }
  // Negative when row a comes before row b under the column and order.
  auto compareRows = [&](size_t a, size_t b) -> int {
    int c = 0;
    if (column == kLinkRowsIdColumn) {
      const int ia = IntersectionLinkRowID(rows[a]), ib = IntersectionLinkRowID(rows[b]);
      c = ia < ib ? -1 : ia > ib ? 1 : 0;
    } else if (column == kLinkRowsTextColumn) {
      c = collator.compare(texts[a], texts[b]);
    } else {
      // Descending order turns this round as well: the rows of showIntersect then come last.
      const bool sa = rows[a].Intersection == showIntersect, sb = rows[b].Intersection == showIntersect;
      return sa == sb ? 0 : sa ? -1 : 1;
    }
    return ascending ? c : -c;
  };

  // The representative of each group: its first member under the column.
  for (size_t i = 0; i < rows.size();) {
    size_t end = i;
    size_t best = i;
    while (end < rows.size() && rows[end].Group == rows[i].Group) {
      if (compareRows(end, best) < 0) best = end;
      ++end;
    }
    for (size_t j = i; j < end; ++j) rows[j].Representative = int(best);
    i = end;
  }

  std::vector<size_t> order(rows.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (rows[a].Group != rows[b].Group) {
      // Comparing the representatives instead of the rows gives the same answer for any two rows
      // of these two groups. That keeps the groups whole and the ordering consistent, as the sort
      // requires.
      const int c = compareRows(size_t(rows[a].Representative), size_t(rows[b].Representative));
      if (c != 0) return c < 0;
      // Equal representatives (one intersection in two rings): the groups
      // stay whole, in building order.
      return rows[a].Group < rows[b].Group;
    }
    return compareRows(a, b) < 0;
  });
  std::vector<TIntersectionLinkRow> sorted;
  sorted.reserve(rows.size());
  for (size_t i : order) sorted.push_back(rows[i]);
  // Representatives name rows of the new order.
  std::vector<int> position(rows.size());
  // order maps new places to old ones and position is its inverse. With order {2, 0, 1}, old row 2
  // is now row 0, so a Representative of 2 becomes 0.
  for (size_t i = 0; i < order.size(); ++i) position[order[i]] = int(i);
  for (TIntersectionLinkRow& r : sorted)
    if (r.Representative >= 0) r.Representative = position[size_t(r.Representative)];
  rows = std::move(sorted);
}

int IntersectionLinkRowImage(const std::vector<TIntersectionLinkRow>& rows, size_t row) {
  if (row >= rows.size()) return 0;
  const int group = rows[row].Group;
  const bool prevSame = row > 0 && rows[row - 1].Group == group;
  const bool nextSame = row + 1 < rows.size() && rows[row + 1].Group == group;
  // A middle row of a kind with value 2 gives 2 * 3 + 1 = 7. The only row of a group counts as a
  // first row.
  return int(rows[row].Kind) * 3 + (!prevSame ? 0 : nextSame ? 1 : 2);
}

QString BreakLinkQuestionText(const std::vector<TIntersectionLinkRow>& rows) {
  QString items;
  for (const TIntersectionLinkRow& r : rows) {
    const QString name = r.Intersection && r.Intersection->IntersectionParameters
                             ? r.Intersection->IntersectionParameters->NameOfIntAndID()
                             : QString();
    items += Format(QString::fromLatin1(kBreakLinkItem), {name, r.Diagram ? r.Diagram->GetCaption() : QString()});
  }
  return Format(QString::fromLatin1(kBreakLinkQuestion), {rows.size() > 1 ? QStringLiteral("s") : QString(), items});
}

int BreakIntersectionLinks(const std::vector<TIntersectionLinkRow>& rows, bool& everythingBroken) {
  everythingBroken = false;
  int broken = 0;
  for (const TIntersectionLinkRow& r : rows) {
    // A row whose diagram is not in the document, or whose intersection gets number 0 there, is
    // passed over before any link is touched.
    const int index = Diagrams().IndexOf(r.Diagram);
    if (index < 0 || IntersectNumber(r.Diagram, r.Intersection) == 0) continue;
    Doc().IntersectionLinksChanged = true;
    IntersectionLink* prev = GetPrevLinkedIntersect(r.Intersection, r.Kind);
    if (!prev || prev == r.Intersection) continue;  // already out of the ring
    DocumentUndoList().Add(std::make_unique<TUndoLinkIntersection>(index, -1, r.Intersection, nullptr, r.Kind));
    // In a ring A, B, C the predecessor of B is A, whose link names B. The swap gives A the link
    // to C and leaves B linked to itself.
    std::swap(prev->Link(r.Kind), r.Intersection->Link(r.Kind));
    Doc().IntersectionLinksChanged = true;
    MakeIntersectionLinks();
    if (r.Kind == LTEverything) everythingBroken = true;
    ++broken;
  }
  if (broken) Doc().DocumentSaved = false;
  return broken;
}
