/*
 * Keeps the diagrams in one process-wide vector of owning pointers, where Insert takes ownership,
 * Take gives it back and position is the only key.
 */
#include "model/Diagrams.h"

#include <algorithm>

#include "model/DiagramRoute.h"

DiagramList& DiagramList::instance() {
  static DiagramList list;
  return list;
}

TDiagramRoute* DiagramList::At(int index) const {
  return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr;
}

int DiagramList::IndexOf(const TDiagramRoute* route) const {
  if (!route) return -1;
  for (int i = 0; i < Count(); ++i)
    if (items_[size_t(i)].get() == route) return i;
  return -1;
}

TDiagramRoute* DiagramList::Insert(int index, std::unique_ptr<TDiagramRoute> route) {
  if (!route) return nullptr;
  index = std::clamp(index, 0, Count());
  // Read before the move below, which leaves route null.
  TDiagramRoute* raw = route.get();
  items_.insert(items_.begin() + index, std::move(route));
  return raw;
}

std::unique_ptr<TDiagramRoute> DiagramList::Take(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  std::unique_ptr<TDiagramRoute> route = std::move(items_[size_t(index)]);
  // Closes the emptied slot, so each later diagram drops one index.
  items_.erase(items_.begin() + index);
  return route;
}

void DiagramList::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to) return;
  std::unique_ptr<TDiagramRoute> route = std::move(items_[size_t(from)]);
  items_.erase(items_.begin() + from);
  // The index to counts positions after the removal, so it needs no correction: in A B C, Move(0,
  // 2) gives B C A, and Move(2, 0) gives C A B.
  items_.insert(items_.begin() + to, std::move(route));
}

void DiagramList::Clear() {
  std::vector<std::unique_ptr<TDiagramRoute>> doomed;
  doomed.swap(items_);
  // Last first, as a list frees its items.
  while (!doomed.empty()) doomed.pop_back();
}
