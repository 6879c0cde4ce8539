/*
 * Places the plan-transition panel beside the intersection selection and, on Apply, hands its
 * options and lock setting to the optimizer, keeping the shift that comes back.
 */
#include "network/windows/OptimizePlanTransitionForm.h"

#include <QVBoxLayout>

#include "model/PlanTransition.h"
#include "network/windows/PlanTransitionPanel.h"

TOptimizePlanTransitionForm::TOptimizePlanTransitionForm(QWidget* parent) : TSelIntersectsForm(parent) {
  setObjectName(QStringLiteral("OptimizePlanTransitionForm"));
  setWindowTitle(QStringLiteral("Minimize Timing Plan Transition"));
  HelpContext = kPlanTransitionHelpContext;
  setProperty("HelpContext", HelpContext);
  Options = new TPlanTransitionPanel(this);
  SidePanel->addWidget(Options);
  SidePanel->addStretch(1);
}

void TOptimizePlanTransitionForm::OnApplyClick() {
  // Each Apply overwrites the shift of the one before.
  AppliedShift = OptimizeTimingPlanTransition(Options->Options(), Options->OverrideLocks());
}
