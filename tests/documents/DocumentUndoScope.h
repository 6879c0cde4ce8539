#pragma once
// The document's undo list for one test: empty when the test starts and
// emptied again when it ends, so that counts and undos see only the test's
// own steps. DocumentUndoSteps also lists each step as it is added.
#include <QObject>
#include <cstddef>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "documents/UndoList.h"

class DocumentUndoScope {
 public:
  DocumentUndoScope() { DocumentUndoList().Clear(); }
  ~DocumentUndoScope() { DocumentUndoList().Clear(); }
  DocumentUndoScope(const DocumentUndoScope&) = delete;
  DocumentUndoScope& operator=(const DocumentUndoScope&) = delete;
};

// The steps added to the document's list while it lives, oldest first (the
// list owns them; clear() forgets them here only).
class DocumentUndoSteps {
 public:
  DocumentUndoSteps() {
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &context_, [this](DocumentChange what) {
      if (what != DocumentChange::UndoListChanged) return;
      const int count = DocumentUndoList().Count();
      TUndoOperation* last = DocumentUndoList().GetLastOperation();
      // A full list drops its oldest step as it takes a new one.
      if (count > count_ || (count == kMaxUndoOperations && last != last_)) steps_.push_back(last);
      count_ = count;
      last_ = last;
    });
  }
  ~DocumentUndoSteps() { QObject::disconnect(&ChangeNotifier(), nullptr, &context_, nullptr); }
  DocumentUndoSteps(const DocumentUndoSteps&) = delete;
  DocumentUndoSteps& operator=(const DocumentUndoSteps&) = delete;

  std::size_t size() const { return steps_.size(); }
  bool empty() const { return steps_.empty(); }
  TUndoOperation* operator[](std::size_t i) const { return steps_[i]; }
  TUndoOperation* back() const { return steps_.back(); }
  void clear() { steps_.clear(); }

 private:
  DocumentUndoScope scope_;
  QObject context_;
  int count_ = 0;
  TUndoOperation* last_ = nullptr;
  std::vector<TUndoOperation*> steps_;
};
