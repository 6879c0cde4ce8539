#pragma once
// The document's arterial diagrams in display order. A diagram's number is
// its index + 1; stored link records, undo operations and the
// synchronisation reference refer to diagrams by position, so whoever inserts,
// removes or moves a diagram renumbers those (the list itself does not).
// The list owns its diagrams.
#include <memory>
#include <vector>

class TDiagramRoute;

class DiagramList {
 public:
  static DiagramList& instance();

  int Count() const { return int(items_.size()); }
  bool IsEmpty() const { return items_.empty(); }
  // The diagram at a 0-based index; nullptr outside the list.
  TDiagramRoute* At(int index) const;
  // 0-based index; -1 when the diagram is not in the list.
  int IndexOf(const TDiagramRoute* route) const;

  // Index is clamped into 0..Count(). Returns the diagram.
  TDiagramRoute* Insert(int index, std::unique_ptr<TDiagramRoute> route);
  TDiagramRoute* Add(std::unique_ptr<TDiagramRoute> route) { return Insert(Count(), std::move(route)); }
  // Removes without freeing; nullptr outside the list.
  std::unique_ptr<TDiagramRoute> Take(int index);
  void Move(int from, int to);
  // Frees every diagram. The list is emptied before the first is freed, so
  // nothing a destructor calls finds a half-destroyed diagram in it.
  void Clear();

  // Empty list (tests).
  void reset() { Clear(); }

 private:
  DiagramList() = default;
  std::vector<std::unique_ptr<TDiagramRoute>> items_;
};

inline DiagramList& Diagrams() { return DiagramList::instance(); }
