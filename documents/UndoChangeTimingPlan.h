#pragma once
// Undo of a timing-plan switch: remembers the plan that was current when it
// was made and has the main window switch back to it (without a new undo
// operation). The operations that add, merge or delete plans derive from it.
// Header-only so that the shell's switcher can create it without linking the
// documents library.
#include <cstdint>

#include "documents/UndoList.h"
#include "model/DocumentContext.h"
#include "model/ShellServices.h"

class TUndoChangeTimingPlan : public TUndoOperation {
 public:
  // Made while the plan to return to is still current.
  TUndoChangeTimingPlan() : SaveTimingPlan(DocumentContext::instance().NetworkStatic.CurrentTimingPlan) {}
  explicit TUndoChangeTimingPlan(int32_t savedPlan) : SaveTimingPlan(savedPlan) {}

  // False when the remembered plan no longer exists; nothing changes then.
  bool Execute() override {
    if (SaveTimingPlan < 0 || SaveTimingPlan >= DocumentContext::instance().timingPlanCount()) return false;
    MainFormServices().SwitchToTimingPlan(SaveTimingPlan, false);
    return true;
  }
  QString GetMenuCaption() const override { return QStringLiteral("Switch Timing Plan"); }

  int32_t SaveTimingPlan;
};
