/*
 * Connects the zoom box and the timing-plan menu to the objects that carry out their commands, and
 * asks whether a new plan starts with cleared or copied volumes. User actions reach ActiveViews
 * and TimingPlanSwitcher through lambdas that hold them by reference, so both must outlive the
 * widgets bound to them. Model state comes back to the box through ShowZoomBox.
 */
#include "shell/ActiveViewsWidgets.h"

#include <QActionGroup>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"

void TZoomComboBox::showPopup() {
  emit DroppingDown();
  QComboBox::showPopup();
}

void TZoomComboBox::ShowZoomBox(const ZoomBoxModel& Model) {
  // Blocked until return, so showing the model's index is not announced as a change of index.
  const QSignalBlocker block(this);
  setCurrentIndex(Model.ItemIndex);
  setEnabled(Model.Enabled);
  if (label_) label_->setEnabled(Model.Enabled);
}

void BindZoomBox(ActiveViews& Views, TZoomComboBox* Box, QLabel* Label) {
  ZoomBoxModel& model = Views.ZoomBox();
  Box->clear();
  Box->addItems(model.Items());
  // Entry 0 carries no value: its item data stays an invalid QVariant.
  for (int i = 1; i < model.Count(); ++i) Box->setItemData(i, model.Value(i));
  if (Label) Label->setText(QString::fromLatin1(kZoomLabelText));
  // The label must be set before ShowZoomBox below, or it would miss the first enabled state.
  Box->SetLabel(Label);
  Views.SetZoomBoxView(Box);
  Box->ShowZoomBox(model);
  // Bind a box once: a second call would add second connections, and one choice would run
  // ScaleBoxChange twice.
  QObject::connect(Box, &QComboBox::activated, Box, [&Views](int index) {
    Views.ZoomBox().ItemIndex = index;
    Views.ScaleBoxChange();
  });
  QObject::connect(Box, &TZoomComboBox::DroppingDown, Box, [&Views] { Views.ScaleBoxDropDown(); });
}

void FillTimingPlanMenu(QMenu* Menu, TimingPlanSwitcher& Switcher) {
  Menu->clear();
  auto* group = new QActionGroup(Menu);
  for (const TTimingPlanMenuEntry& e : TimingPlanMenuEntries()) {
    if (e.EntryKind == TTimingPlanMenuEntry::Separator) {
      Menu->addSeparator();
      continue;
    }
    QAction* action = Menu->addAction(e.Caption);
    action->setStatusTip(e.Hint);
    action->setToolTip(e.Hint);
    switch (e.EntryKind) {
      case TTimingPlanMenuEntry::Plan: {
        action->setCheckable(true);
        action->setChecked(e.Checked);
        action->setActionGroup(group);
        // Copied by value, because the lambda runs long after the loop's reference e is gone.
        const int tag = e.Tag;
        QObject::connect(action, &QAction::triggered, Menu, [&Switcher, tag] { Switcher.TimingPlanClick(tag); });
        break;
      }
      case TTimingPlanMenuEntry::AddPlan:
        QObject::connect(action, &QAction::triggered, Menu, [&Switcher] { Switcher.AddTimingPlanClick(); });
        break;
      case TTimingPlanMenuEntry::DeletePlan:
        QObject::connect(action, &QAction::triggered, Menu, [&Switcher] { Switcher.DeleteTimingPlanClick(); });
        break;
      default:
        break;
    }
  }
}

TNewPlanVolumes AskNewPlanVolumes(QWidget* Parent, const TAddTimingPlanQuestion& Question) {
  QDialog dialog(Parent);
  dialog.setWindowTitle(Question.Caption);
  auto* layout = new QVBoxLayout(&dialog);
  auto* title = new QLabel(Question.Title, &dialog);
  title->setWordWrap(true);
  layout->addWidget(title);
  auto* clear = new QRadioButton(Question.ClearChoice, &dialog);
  auto* copy = new QRadioButton(Question.CopyChoice, &dialog);
  clear->setChecked(true);
  layout->addWidget(clear);
  layout->addWidget(copy);
  layout->addLayout(DialogButtonRow(&dialog,
                                    {{QStringLiteral("OK"), TDialogButtonRole::Accept},
                                     {QStringLiteral("Cancel"), TDialogButtonRole::Reject},
                                     {QStringLiteral("Help"), TDialogButtonRole::Help}},
                                    Question.HelpContext));
  if (dialog.exec() != QDialog::Accepted) return TNewPlanVolumes::Cancel;
  // Radio buttons with the same parent exclude each other, so with Clear checked at the start,
  // Clear unchecked means Copy.
  return clear->isChecked() ? TNewPlanVolumes::Clear : TNewPlanVolumes::Copy;
}
