#pragma once
// The widgets of the active-view bookkeeping: the tool bar's zoom box, the
// timing-plan pop-up menu and the question before a plan is added.
#include <QComboBox>

#include "shell/ActiveViews.h"

class QLabel;
class QMenu;
class QWidget;

// The tool bar's zoom box: a drop-down list that says when its list opens,
// and shows the model's index and enabled state (on its label too).
class TZoomComboBox : public QComboBox, public IZoomBoxView {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  void showPopup() override;
  void ShowZoomBox(const ZoomBoxModel& Model) override;
  void SetLabel(QLabel* Label) { label_ = Label; }

 signals:
  void DroppingDown();

 private:
  QLabel* label_ = nullptr;
};

// Fills the box with the zoom entries and keeps box, label and model in step:
// the user's choice runs ScaleBoxChange, opening the list ScaleBoxDropDown,
// and the model's index and enabled state show in the box (the box becomes
// the views' zoom box view).
void BindZoomBox(ActiveViews& Views, TZoomComboBox* Box, QLabel* Label);

// Rebuilds the "Choose Timing Plan" menu: one radio item per plan (switching
// with undo), then "Add New Timing Plan" and "Delete Current Timing Plan..."
// when they apply.
void FillTimingPlanMenu(QMenu* Menu, TimingPlanSwitcher& Switcher);

// The add-plan question as a modal dialog owned by Parent.
TNewPlanVolumes AskNewPlanVolumes(QWidget* Parent, const TAddTimingPlanQuestion& Question);
