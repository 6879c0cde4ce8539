#pragma once
// The rows of the arterial outline's intersection-links list, free of
// windows: every ring of linked intersections of each of the five link
// kinds, one row per member, the rows of one ring kept together when
// sorted; and breaking the links of chosen rows, each undoable.
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "appbase/IntersectionRecords.h"

class TDiagramRoute;
class TUndoOperation;
struct IntersectionLink;

struct TIntersectionLinkRow {
  TDiagramRoute* Diagram = nullptr;
  IntersectionLink* Intersection = nullptr;
  int Group = 0;  // 1-based number of the ring within one build
  LinkTensionIndex Kind = LTEverything;
  // Row index of the member that stands for the group while sorting.
  int Representative = -1;
};

// Column numbers of the list; -1 brings the rows of one intersection first.
inline constexpr int kLinkRowsIdColumn = 0;
inline constexpr int kLinkRowsTextColumn = 1;
inline constexpr int kLinkRowsShowIntersectColumn = -1;
inline constexpr int kBreakLinkHelpContext = 71;
inline constexpr int kFindLinksHelpContext = 152;
inline constexpr const char* kBreakLinkQuestion = "Break the link%s to %s?";
inline constexpr const char* kBreakLinkItem = "\n   %s\n of\n   %s\n";

// Every ring of every kind with other members, walked once from its first
// member in diagram and artery order; groups numbered in building order.
std::vector<TIntersectionLinkRow> BuildIntersectionLinkArray();

// Sorts keeping each group together, groups ordered by their best member:
// column 0 by ID number, column 1 by the row text (locale-aware, ignoring
// case), column -1 the rows of showIntersect first. Equal groups keep their
// building order; rows within a group follow the column too.
void SortIntersectionLinkRows(std::vector<TIntersectionLinkRow>& rows, int column, bool ascending,
                              const IntersectionLink* showIntersect);

// The row's state image: kind x 3, plus 0 for the first row of a group,
// 1 for a middle row, 2 for the last one.
int IntersectionLinkRowImage(const std::vector<TIntersectionLinkRow>& rows, size_t row);
// "%s of %s": the member's name with its ID number, and its diagram's caption.
QString IntersectionLinkRowText(const TIntersectionLinkRow& row);
int IntersectionLinkRowID(const TIntersectionLinkRow& row);

// The question before breaking the rows' links.
QString BreakLinkQuestionText(const std::vector<TIntersectionLinkRow>& rows);

// Takes each row's intersection out of its ring of the row's kind, as the
// ring stands after the rows before it (its predecessor takes its
// successor; it then refers to itself), adding one undo operation per
// change to the document's list first. Returns the number of links broken; everythingBroken tells
// whether one of them was an everything-link.
int BreakIntersectionLinks(const std::vector<TIntersectionLinkRow>& rows, bool& everythingBroken);
