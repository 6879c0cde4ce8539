#pragma once
// One undo step made of several operations: an apply that changes several
// records in one go (an intersection and the values it carried downstream)
// adds each record's operation as it reaches it, and one Undo takes them all
// back, the newest first.
#include <QString>
#include <memory>
#include <vector>

#include "documents/UndoList.h"

// The step a group puts on the list: its parts in the order they came.
class TUndoGroupStep : public TUndoOperation {
 public:
  TUndoGroupStep(std::unique_ptr<TUndoOperation> first, unsigned serial);
  // Every part, newest first; false when any of them could not find its target.
  bool Execute() override;
  // The first part's: the group is named after the change that opened it.
  QString GetMenuCaption() const override;
  const void* OwnerWindow() const override;

  void AddPart(std::unique_ptr<TUndoOperation> part);
  const std::vector<std::unique_ptr<TUndoOperation>>& Parts() const { return parts_; }
  // Tells the steps of different groups apart, also one that takes the
  // memory of a freed one.
  unsigned Serial() const { return serial_; }

 private:
  std::vector<std::unique_ptr<TUndoOperation>> parts_;
  unsigned serial_;
};

// Scoped: the step is open while the group lives.
class TUndoGroup {
 public:
  explicit TUndoGroup(TUndoList& list = DocumentUndoList()) : list_(list) {}
  TUndoGroup(const TUndoGroup&) = delete;
  TUndoGroup& operator=(const TUndoGroup&) = delete;

  // The first operation goes onto the list at once, before its change (the
  // list notes then whether the document was saved). A later one joins the
  // step while the step is still the list's newest; after another step or a
  // cleared list it is added as a step of its own.
  void Add(std::unique_ptr<TUndoOperation> operation);

 private:
  TUndoList& list_;
  unsigned serial_ = 0;  // of the group's step; 0 before the first operation
};
