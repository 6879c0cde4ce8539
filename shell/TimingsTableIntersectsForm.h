#pragma once
// "Create Timing Plan Tables": the intersection selection with a list of the
// timing plans to report and "Include Arterial Timings Diagram(s)". OK
// writes the exclusion flags, builds the report and shows its preview.
#include "network/windows/SelIntersectsForm.h"

class QCheckBox;
class QListWidget;

// Its help page (F1 and Help).
inline constexpr int kTimingPlanTablesHelpContext = 287;

class TTimingsTableIntersectsForm : public TSelIntersectsForm {
 public:
  explicit TTimingsTableIntersectsForm(QWidget* parent = nullptr);

  TIntersectionExclusionFlags GetSelectionExclusionFlag() const override { return TabularTimingsReportExcluded; }
  uint8_t GetSelectionLinkTensionSet() const override { return uint8_t(1u << LTEverything); }
  void OnApplyClick() override;
  // The indexes of the checked plans, in list order.
  std::vector<int> CheckedPlans() const;

  QListWidget* TimingPlanCheckListBox = nullptr;
  QCheckBox* IncludeDgm = nullptr;

 protected:
  void UpdateButtons() override;
};

// Remembers "Include Arterial Timings Diagram(s)" between uses (initially on).
extern bool IncludeDiagramsInTables;

// Shows the form modally (through ExecDialog).
void ShowTimingsTableIntersectsForm(QWidget* parent);
