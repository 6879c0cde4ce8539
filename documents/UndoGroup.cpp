#include "documents/UndoGroup.h"

namespace {
unsigned lastUndoGroupSerial = 0;
}  // namespace

TUndoGroupStep::TUndoGroupStep(std::unique_ptr<TUndoOperation> first, unsigned serial) : serial_(serial) {
  parts_.push_back(std::move(first));
}

bool TUndoGroupStep::Execute() {
  bool result = true;
  for (auto it = parts_.rbegin(); it != parts_.rend(); ++it) result = (*it)->Execute() && result;
  return result;
}

QString TUndoGroupStep::GetMenuCaption() const { return parts_.empty() ? QString() : parts_.front()->GetMenuCaption(); }

const void* TUndoGroupStep::OwnerWindow() const { return parts_.empty() ? nullptr : parts_.front()->OwnerWindow(); }

void TUndoGroupStep::AddPart(std::unique_ptr<TUndoOperation> part) { parts_.push_back(std::move(part)); }

void TUndoGroup::Add(std::unique_ptr<TUndoOperation> operation) {
  if (!operation) return;
  auto* newest = dynamic_cast<TUndoGroupStep*>(list_.GetLastOperation());
  if (serial_ && newest && newest->Serial() == serial_) {
    newest->AddPart(std::move(operation));
    // Nothing the menu shows changes, but watchers of the list hear of the part.
    list_.UpdateMenuItem();
    return;
  }
  if (serial_) {
    // The step is no longer the newest: what follows stands on its own.
    list_.Add(std::move(operation));
    return;
  }
  serial_ = ++lastUndoGroupSerial;
  if (serial_ == 0) serial_ = ++lastUndoGroupSerial;
  list_.Add(std::make_unique<TUndoGroupStep>(std::move(operation), serial_));
}
