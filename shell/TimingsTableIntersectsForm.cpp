/*
 * Extends the intersection selection with a choice of timing plans and a diagram option, and turns
 * the result into a previewed report. The check marks drive the OK button through UpdateButtons,
 * and OnApplyClick passes the checked plan indexes and the option to the report builder.
 */
#include "shell/TimingsTableIntersectsForm.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include "diagram/ReportDocument.h"
#include "diagram/TimingPlanTablesReport.h"
#include "model/DocumentContext.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/MainWindow.h"
#include "shell/ReportPreviewForm.h"

// Read when the form is made and written in OnApplyClick, so cancelling the form leaves it as it
// was.
bool IncludeDiagramsInTables = true;

TTimingsTableIntersectsForm::TTimingsTableIntersectsForm(QWidget* parent) : TSelIntersectsForm(parent) {
  setObjectName(QStringLiteral("TimingsTableIntersectsForm"));
  setWindowTitle(QStringLiteral("Create Timing Plan Tables"));
  HelpContext = kTimingPlanTablesHelpContext;
  setProperty("HelpContext", HelpContext);
  NetworkTreeLabel->setText(QStringLiteral("&Report the Timings for these Intersections"));
  TimingPlanCheckListBox = new QListWidget(this);
  TimingPlanCheckListBox->setObjectName(QStringLiteral("TimingPlanCheckListBox"));
  const DocumentContext& doc = DocumentContext::instance();
  // The current plan starts checked; if no index matches it, nothing is checked and OK starts
  // disabled.
  const int current = doc.currentTimingPlanIndex();
  for (int p = 0; p < doc.timingPlanCount(); ++p) {
    // A plan without a name is listed as the reports name it, not as a blank line.
    const QString name = doc.NetworkTimingPlan[size_t(p)].TimingPlanName.get();
    auto* item = new QListWidgetItem(name.isEmpty() ? QStringLiteral("(unnamed)") : name, TimingPlanCheckListBox);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(p == current ? Qt::Checked : Qt::Unchecked);
  }
  IncludeDgm = new QCheckBox(QStringLiteral("Include Arterial Timings Diagram(s)"), this);
  IncludeDgm->setObjectName(QStringLiteral("IncludeDgm"));
  IncludeDgm->setChecked(IncludeDiagramsInTables);
  SidePanel->addWidget(TimingPlanCheckListBox);
  SidePanel->addWidget(IncludeDgm);
  ApplyBtn->hide();
  // Connected after the list is filled, so setting the first check marks does not trigger it; the
  // call below sets the opening state.
  connect(TimingPlanCheckListBox, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
}

// A row number serves as the plan index because the constructor adds one row per plan in plan
// order; sorting or filtering the list would break this.
std::vector<int> TTimingsTableIntersectsForm::CheckedPlans() const {
  std::vector<int> plans;
  for (int i = 0; i < TimingPlanCheckListBox->count(); ++i)
    if (TimingPlanCheckListBox->item(i)->checkState() == Qt::Checked) plans.push_back(i);
  return plans;
}

// The base class decides first, and this step can only take OK away, so both conditions must hold.
void TTimingsTableIntersectsForm::UpdateButtons() {
  TSelIntersectsForm::UpdateButtons();
  if (TimingPlanCheckListBox && CheckedPlans().empty()) OKBtn->setEnabled(false);
}

void TTimingsTableIntersectsForm::OnApplyClick() {
  IncludeDiagramsInTables = IncludeDgm->isChecked();
  TReport report;
  BuildTimingPlanTablesReport(report, CheckedPlans(), IncludeDiagramsInTables);
  PreviewReport(std::move(report));
}

void ShowTimingsTableIntersectsForm(QWidget* parent) {
  TTimingsTableIntersectsForm form(parent);
  form.FormShow();
  ExecDialog(form);
}
