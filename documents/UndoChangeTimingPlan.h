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
  bool Execute() override { return SwitchBack(); }
  QString GetMenuCaption() const override { return QStringLiteral("Switch Timing Plan"); }

 protected:
  // Has the main window switch to SaveTimingPlan without a new undo
  // operation; without a main window the plan is made current directly.
  // A current index left naming no plan (the subclasses set -1 to force a
  // full refresh) is brought back into the plans even when the remembered
  // plan is gone.
  bool SwitchBack() {
    DocumentContext& d = DocumentContext::instance();
    int32_t& current = d.NetworkStatic.CurrentTimingPlan;
    if (SaveTimingPlan < 0 || SaveTimingPlan >= d.timingPlanCount()) {
      if (current < 0 || current >= d.timingPlanCount()) current = d.timingPlanCount() - 1;
      return false;
    }
    if (MainFormServicesInstalled())
      MainFormServices().SwitchToTimingPlan(SaveTimingPlan, false);
    else
      current = SaveTimingPlan;
    return true;
  }

 public:
  int32_t SaveTimingPlan;
};
