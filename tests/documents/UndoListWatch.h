#pragma once
// Watches the document's undo list while it lives: how often it was cleared,
// how many timing-plan merge steps were added, and whether it stopped
// covering every change since it started. A marker step on the list shows a
// clear (the clear frees it); the marker is put back after each.
#include <QObject>
#include <memory>

#include "appbase/ChangeNotifier.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"

class UndoListWatch {
 public:
  UndoListWatch() {
    DocumentUndoList().Clear();
    arm();
    DocumentUndoList().SetIncludesAllChanges(true);
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &context_, [this](DocumentChange what) {
      if (what == DocumentChange::UndoListChanged) seen();
    });
  }
  ~UndoListWatch() {
    QObject::disconnect(&ChangeNotifier(), nullptr, &context_, nullptr);
    DocumentUndoList().Clear();
  }
  UndoListWatch(const UndoListWatch&) = delete;
  UndoListWatch& operator=(const UndoListWatch&) = delete;

  int Clears() const { return clears_; }
  int MergeSteps() const { return merges_; }
  // 1 once the list no longer covers every change, else 0.
  int LostAll() const { return DocumentUndoList().IncludesAllChanges() ? 0 : 1; }

 private:
  class Marker : public TUndoOperation {
   public:
    QString GetMenuCaption() const override { return QStringLiteral("Marker"); }
  };
  void arm() {
    arming_ = true;
    DocumentUndoList().Add(std::make_unique<Marker>());
    arming_ = false;
  }
  void seen() {
    if (arming_) return;
    TUndoList& list = DocumentUndoList();
    if (list.Count() == 0) {
      ++clears_;
      const bool all = list.IncludesAllChanges();
      arm();
      list.SetIncludesAllChanges(all);
      return;
    }
    const TUndoOperation* last = list.GetLastOperation();
    if (last != lastSeen_ && dynamic_cast<const TUndoMergeTimingPlans*>(last)) ++merges_;
    lastSeen_ = last;
  }

  QObject context_;
  bool arming_ = false;
  int clears_ = 0;
  int merges_ = 0;
  const TUndoOperation* lastSeen_ = nullptr;
};
