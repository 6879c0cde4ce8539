/*
 * Builds the controls for the timing-plan transition and turns their state into an options record.
 * The constructor reads the plans and the stored mode from the document once, so plans added later
 * do not show up in an open panel. The aim buttons drive which of the other controls are enabled.
 * Options() and OverrideLocks() read the controls afresh on each call and change nothing.
 */
#include "network/windows/PlanTransitionPanel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QTimeEdit>
#include <algorithm>

#include "appbase/PreferenceRecords.h"
#include "model/DocumentContext.h"

TPlanTransitionPanel::TPlanTransitionPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PlanTransitionPanel"));
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(0, 0, 0, 0);
  AimForZero = new QRadioButton(QStringLiteral("&Aim for Zero Offsets"), this);
  AimForZero->setObjectName(QStringLiteral("AimForZero"));
  MinimizeChange = new QRadioButton(QStringLiteral("&Minimize the Change of the Offset Reference Points"), this);
  MinimizeChange->setObjectName(QStringLiteral("MinimizeChange"));
  // The two pairs of radio buttons share this widget as parent, where Qt would otherwise treat the
  // four as one exclusive set. A button group per pair lets the aim and the direction be chosen
  // independently.
  auto* aims = new QButtonGroup(this);
  aims->addButton(AimForZero);
  aims->addButton(MinimizeChange);
  grid->addWidget(AimForZero, 0, 0, 1, 3);
  grid->addWidget(MinimizeChange, 1, 0, 1, 3);

  FromOtherPlan = new QRadioButton(QStringLiteral("&from"), this);
  FromOtherPlan->setObjectName(QStringLiteral("FromOtherPlan"));
  ToOtherPlan = new QRadioButton(QStringLiteral("t&o"), this);
  ToOtherPlan->setObjectName(QStringLiteral("ToOtherPlan"));
  auto* direction = new QButtonGroup(this);
  direction->addButton(FromOtherPlan);
  direction->addButton(ToOtherPlan);
  FromOtherPlan->setChecked(true);
  OtherTimingPlan = new QComboBox(this);
  OtherTimingPlan->setObjectName(QStringLiteral("OtherTimingPlan"));
  planLabel_ = new QLabel(QStringLiteral("Timing &Plan:"), this);
  planLabel_->setBuddy(OtherTimingPlan);
  grid->addWidget(FromOtherPlan, 2, 0);
  grid->addWidget(ToOtherPlan, 2, 1);
  grid->addWidget(planLabel_, 3, 0);
  grid->addWidget(OtherTimingPlan, 3, 1, 1, 2);
  TransitionTime = new QTimeEdit(this);
  TransitionTime->setObjectName(QStringLiteral("TransitionTime"));
  TransitionTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  timeLabel_ = new QLabel(QStringLiteral("Transition &Time of Day:"), this);
  timeLabel_->setBuddy(TransitionTime);
  grid->addWidget(timeLabel_, 4, 0);
  grid->addWidget(TransitionTime, 4, 1, 1, 2);
  TransitionMode = new QComboBox(this);
  TransitionMode->setObjectName(QStringLiteral("TransitionMode"));
  for (const char* mode : PlanTransitionModeLabels)
    TransitionMode->addItem(QString::fromLatin1(mode) + QStringLiteral("  (at all intersections)"));
  TransitionMode->addItem(QStringLiteral("Specified at Intersection"));
  modeLabel_ = new QLabel(QStringLiteral("Transition Mo&de:"), this);
  modeLabel_->setBuddy(TransitionMode);
  grid->addWidget(modeLabel_, 5, 0);
  grid->addWidget(TransitionMode, 5, 1, 1, 2);
  IgnoreOffsetLocks = new QCheckBox(QStringLiteral("&Disregard any Offset Locks, and Change all Offsets"), this);
  IgnoreOffsetLocks->setObjectName(QStringLiteral("IgnoreOffsetLocks"));
  IgnoreOffsetLocks->setChecked(true);
  grid->addWidget(IgnoreOffsetLocks, 6, 0, 1, 3);

  // Every other plan by name and cycle.
  DocumentContext& doc = DocumentContext::instance();
  const int current = doc.currentTimingPlanIndex();
  for (int p = 0; p < doc.timingPlanCount(); ++p) {
    // Leaving out the current plan shifts the later items, so the plan index travels as item data.
    // With plan 1 of four current, items 0, 1 and 2 carry plans 0, 2 and 3.
    if (p == current) continue;
    const TNetworkTimingPlanRecord& plan = doc.NetworkTimingPlan[size_t(p)];
    OtherTimingPlan->addItem(
        QString::asprintf("%s (%.0f sec)", qUtf8Printable(plan.TimingPlanName.get()), double(plan.CycleLength)), p);
  }
  // A lone plan has no counterpart to change from or to. Otherwise the plan after the current one
  // is preselected, or the last item when the current plan is the last: of four plans, current 1
  // selects item 1 (plan 2), and current 3 selects item 2 (plan 2).
  if (doc.timingPlanCount() < 2)
    MinimizeChange->setEnabled(false);
  else
    OtherTimingPlan->setCurrentIndex(std::min(current, OtherTimingPlan->count() - 1));
  const int mode = doc.currentTimingPlan().PlanTransitionMode;
  // A stored mode outside the list falls back to the first item.
  TransitionMode->setCurrentIndex(mode >= 0 && mode < TransitionMode->count() ? mode : 0);
  AimForZero->setChecked(true);

  connect(aims, &QButtonGroup::buttonToggled, this, [this] { enableChangeControls(); });
  // The initial check of AimForZero came before the connection, so the first enabling has to be
  // done by hand.
  enableChangeControls();
}

void TPlanTransitionPanel::enableChangeControls() {
  const bool change = MinimizeChange->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{OtherTimingPlan, planLabel_, FromOtherPlan, ToOtherPlan,
                                                    TransitionTime, timeLabel_, TransitionMode, modeLabel_})
    w->setEnabled(change);
}

TPlanTransitionOptions TPlanTransitionPanel::Options() const {
  TPlanTransitionOptions o;
  o.MinimizeChange = MinimizeChange->isChecked();
  // With an empty list the item data would convert to 0 and name plan 0, so the current plan
  // stands in.
  o.OtherPlan = OtherTimingPlan->count() > 0 ? OtherTimingPlan->currentData().toInt()
                                             : DocumentContext::instance().currentTimingPlanIndex();
  o.FromOtherPlan = FromOtherPlan->isChecked();
  // The time becomes a fraction of a day: 06:00:00 is 21600000 ms, which gives 0.25.
  o.TransitionTime = TransitionTime->time().msecsSinceStartOfDay() / 86400000.0;
  o.Mode = TransitionMode->currentIndex();
  o.Step = TransitionStep(Preferences().UnitsOfMeasure.OffsetDecimalPlaces);
  return o;
}

bool TPlanTransitionPanel::OverrideLocks() const { return IgnoreOffsetLocks->isChecked(); }
