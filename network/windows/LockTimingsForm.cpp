/*
 * Lets the user lock or unlock chosen kinds of timings, in chosen timing plans, at the selected
 * intersections. The constructor adds two check lists and an unlock button to the intersection
 * selection dialog it derives from. Both buttons end in done, which notes the direction in
 * locking_; OnApplyClick then reads the lists and writes the locks to the document. The rows of
 * the lists are matched by position to the timing items and to the document's plans, so their
 * order must not change on one side alone.
 */
#include "network/windows/LockTimingsForm.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "diagram/windows/DiagramEditing.h"
#include "documents/UndoList.h"
#include "documents/UndoNetworkOperations.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NeighbourServices.h"
#include "model/Splits.h"

namespace {

// A list of a few short entries, each shown whole in whatever font it is
// drawn: never narrower than its widest entry (check box and margins
// included) beside a vertical scroll bar.
class WholeEntriesList : public QListWidget {
 public:
  using QListWidget::QListWidget;
  // Both hints are widened: the preferred size alone would still let a layout squeeze the list
  // down to its smaller minimum.
  QSize sizeHint() const override { return widened(QListWidget::sizeHint()); }
  QSize minimumSizeHint() const override { return widened(QListWidget::minimumSizeHint()); }

 private:
  // With a widest entry of 120, a frame of 1 and a scroll bar of 16 the width is at least 120 + 2
  // + 16 = 138. The scroll bar's room is reserved even while it is hidden.
  QSize widened(QSize size) const {
    const int entries = sizeHintForColumn(0) + 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    size.setWidth(std::max(size.width(), entries));
    return size;
  }
};

// An empty list counts as nothing checked.
bool anyChecked(const QListWidget* list) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked) return true;
  return false;
}

void addCheckItem(QListWidget* list, const QString& text, bool checked) {
  // Constructing the item with the list as parent appends it and gives the list ownership.
  auto* item = new QListWidgetItem(text, list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Member is a bit number from 0 to 7. Adding member 2 to 0x01 gives 0x05, and removing it gives
// 0x01 again; the other bits stay as they are.
void setMember(uint8_t& set, int member, bool on) {
  if (on)
    set |= uint8_t(1u << member);
  else
    set &= uint8_t(~(1u << member));
}

}  // namespace

TLockTimingsForm::TLockTimingsForm(QWidget* parent) : TSelIntersectsForm(parent) {
  setObjectName(QStringLiteral("LockTimingsForm"));
  setWindowTitle(QStringLiteral("Lock/Unlock Selected Timings"));
  HelpContext = kLockTimingsHelpContext;
  setProperty("HelpContext", HelpContext);
  NetworkTreeLabel->setText(QStringLiteral("&Lock or Unlock the Timings at these Intersections"));

  TimingsCheckListBox = new WholeEntriesList(this);
  TimingsCheckListBox->setObjectName(QStringLiteral("TimingsCheckListBox"));
  // Row i is read back as item[i] in OnApplyClick, so these texts must stand in the order of the
  // ti constants.
  for (const char* text : {"Cycle Lengths", "Offsets", "Phase Sequences", "Splits"})
    addCheckItem(TimingsCheckListBox, QString::fromLatin1(text), true);
  TimingPlanCheckListBox = new WholeEntriesList(this);
  TimingPlanCheckListBox->setObjectName(QStringLiteral("TimingPlanCheckListBox"));
  // Only the current plan starts out checked, so other plans change only when the user asks for
  // it.
  const int current = Doc().currentTimingPlanIndex();
  for (int p = 0; p < Doc().timingPlanCount(); ++p)
    addCheckItem(TimingPlanCheckListBox, Doc().NetworkTimingPlan[size_t(p)].TimingPlanName.get(), p == current);
  SidePanel->addWidget(TimingsCheckListBox);
  SidePanel->addWidget(TimingPlanCheckListBox);

  OKBtn->setText(QStringLiteral("Lock Timings"));
  OKBtn->setDefault(false);
  ApplyBtn->hide();
  UnlockBtn = new QPushButton(QStringLiteral("Unlock Timings"), this);
  UnlockBtn->setObjectName(QStringLiteral("UnlockBtn"));
  UnlockBtn->setDefault(true);
  // Beside "Lock Timings" in the button row.
  for (QHBoxLayout* row : findChildren<QHBoxLayout*>())
    if (int at = row->indexOf(OKBtn); at >= 0) row->insertWidget(at + 1, UnlockBtn);
  // The result must differ from both Accepted and Rejected, since done tells locking, unlocking
  // and cancelling apart by it.
  connect(UnlockBtn, &QPushButton::clicked, this, [this] { done(kUnlockTimingsResult); });

  // Connected after the lists are filled, because setting an item's check state also sends
  // itemChanged. The direct call below then sets the first state of the buttons.
  connect(TimingsCheckListBox, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
  connect(TimingPlanCheckListBox, &QListWidget::itemChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
}

uint8_t TLockTimingsForm::GetSelectionLinkTensionSet() const {
  return uint8_t((1u << LTEverything) | (1u << LTTimings));
}

void TLockTimingsForm::UpdateButtons() {
  const bool enabled =
      AnyIntersectionChecked() && anyChecked(TimingsCheckListBox) && anyChecked(TimingPlanCheckListBox);
  OKBtn->setEnabled(enabled);
  UnlockBtn->setEnabled(enabled);
}

// Without a checked item and a checked plan the dialog simply stays open, while cancelling always
// goes through. locking_ is set before the base class takes over, because OnApplyClick depends on
// it.
void TLockTimingsForm::done(int result) {
  if (result != QDialog::Rejected && !(anyChecked(TimingsCheckListBox) && anyChecked(TimingPlanCheckListBox))) return;
  locking_ = result == QDialog::Accepted;
  TSelIntersectsForm::done(result);
}

void TLockTimingsForm::OnApplyClick() {
  // Starts afresh, so plans from an earlier call do not linger in the list.
  TimingPlanList.clear();
  for (int p = 0; p < TimingPlanCheckListBox->count() && p < Doc().timingPlanCount(); ++p)
    if (TimingPlanCheckListBox->item(p)->checkState() == Qt::Checked) TimingPlanList.push_back(p);
  bool item[kTimingsItemCount];
  for (int i = 0; i < kTimingsItemCount; ++i) item[i] = TimingsCheckListBox->item(i)->checkState() == Qt::Checked;
  // Added before the first write below, while the plans still hold their old locks.
  DocumentUndoList().Add(std::make_unique<TUndoSelectedLockTimingsOperation>(TimingPlanList));

  // The network cycle has a lock of its own in each plan, set once per plan and apart from the
  // intersections' locks.
  if (item[tiCycleLengths])
    for (int p : TimingPlanList)
      setMember(Doc().NetworkTimingPlan[size_t(p)].NetworkCycleOptions, coCycleLengthLocked, locking_);
  const bool currentListed =
      std::count(TimingPlanList.begin(), TimingPlanList.end(), Doc().currentTimingPlanIndex()) > 0;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    bool touched = false;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      // The exclusion flag of the current plan decides for all listed plans; an excluded
      // intersection is skipped entirely.
      const TIntersectTimingPlanRecord* current = CurrentPlanOf(n);
      if (!current || (current->IntersectionWide.ExclusionFlags & (1u << LockTimingsExcluded))) continue;
      TIntersectionParameters& params = *n->IntersectionParameters;
      // A locked split is held in the unit the intersection uses, as fixed seconds or as a fixed
      // percentage.
      const TSplitFlexibilityIndex lockedSplit =
          GetLocalSplitUnit(params.Static) == seconds ? SFFixedSeconds : SFFixedPercentage;
      for (int p : TimingPlanList) {
        // An intersection may hold fewer plans than the document lists.
        if (size_t(p) >= params.TimingPlan.size()) continue;
        TIntersectTimingPlanRecord& plan = params.TimingPlan[size_t(p)];
        touched = true;
        if (item[tiCycleLengths]) {
          if (locking_)
            plan.IntersectionWide.TimingOptions |= kTimingOptionCycleLengthLocked;
          else
            plan.IntersectionWide.TimingOptions &= uint8_t(~kTimingOptionCycleLengthLocked);
        }
        if (item[tiOffsets]) {
          if (locking_)
            plan.IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
          else
            plan.IntersectionWide.TimingOptions &= uint8_t(~kTimingOptionOffsetLocked);
        }
        for (int dir = 0; dir < kDirectionCount; ++dir) {
          // Locks or frees all combinations together, so a mixture set for single combinations is
          // replaced.
          if (item[tiPhaseSequences])
            plan.ApproachData[dir].ApproachWide.PhaseSequenceLock =
                locking_ ? PL_AllCombosLocked : PL_AllCombosUnlocked;
          // Unlocking gives every movement SFScaledWithExcess, whatever flexibility it had before.
          if (item[tiSplits])
            for (int m = 0; m < kMovementCount; ++m)
              plan.ApproachData[dir].MovementData[m].SplitFlexibility = locking_ ? lockedSplit : SFScaledWithExcess;
        }
      }
    }
    // Only the current plan's padlocks are drawn; every diagram shows the
    // network cycle's.
    if (currentListed && (touched || item[tiCycleLengths])) route->RedrawDiagram();
  }
  if (currentListed) NetworkViewServices().InvalidateNetworkView();
  Doc().DocumentSaved = false;
}
