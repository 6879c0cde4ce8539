#pragma once
// The widgets of the active-view bookkeeping: the tool bar's zoom box, the
// timing-plan pop-up menu and the question before a plan is added.
#include <QComboBox>
#include <functional>

#include "shell/ActiveViews.h"

class QLabel;
class QMenu;
class QWidget;

// A drop-down list that reports when its list opens.
class TZoomComboBox : public QComboBox {
  Q_OBJECT
 public:
  using QComboBox::QComboBox;
  std::function<void()> OnDropDown;
  void showPopup() override;
};

// Fills the box with the zoom entries and keeps box, label and model in step:
// the user's choice runs ScaleBoxChange, opening the list ScaleBoxDropDown,
// and the model's index and enabled state show in the box. Takes the
// ZoomBoxChanged hook of the views' host.
void BindZoomBox(ActiveViews& Views, TZoomComboBox* Box, QLabel* Label);

// Rebuilds the "Choose Timing Plan" menu: one radio item per plan (switching
// with undo), then "Add New Timing Plan" and "Delete Current Timing Plan..."
// when they apply.
void FillTimingPlanMenu(QMenu* Menu, TimingPlanSwitcher& Switcher);

// The add-plan question as a modal dialog owned by Parent.
TNewPlanVolumes AskNewPlanVolumes(QWidget* Parent, const TAddTimingPlanQuestion& Question);
