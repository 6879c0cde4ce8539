#include "shell/EditCommands.h"
#include "shell/DocumentCommands.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QKeySequence>

#include "documents/NetworkClipboard.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/OffsetShifts.h"
#include "model/ShellServices.h"
#include "platform/widgets/DialogButtonRow.h"
#include "shell/SmallDialogs.h"

namespace {

// The seconds of an overall offset shift and whether locks are overridden;
// false when cancelled.
bool askOffsetShift(QWidget* owner, double& seconds, bool& overrideLocks) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("ShiftOffsetsDlg"));
  dialog.setWindowTitle(QStringLiteral("Shift All Offsets"));
  auto* form = new QFormLayout(&dialog);
  auto* shift = new QDoubleSpinBox(&dialog);
  shift->setObjectName(QStringLiteral("OffsetShift"));
  // Less than the longest local cycle either way.
  const double longest = std::max(1.0, GetMaxCycleLength());
  shift->setRange(-(longest - 1), longest - 1);
  shift->setDecimals(1);
  shift->setValue(0);
  form->addRow(QStringLiteral("Offset &Shift (seconds):"), shift);
  auto* locks = new QCheckBox(QStringLiteral("&Disregard any Offset Locks, and Change all Offsets"), &dialog);
  locks->setObjectName(QStringLiteral("IgnoreOffsetLocks"));
  form->addRow(locks);
  form->addRow(DialogButtonRow(&dialog, {{QStringLiteral("OK"), TDialogButtonRole::Accept},
                                         {QStringLiteral("Cancel"), TDialogButtonRole::Reject}}));
  const auto& runner = SmallDialogModalRunner();
  if ((runner ? runner(dialog) : dialog.exec()) != QDialog::Accepted) return false;
  shift->interpretText();
  seconds = shift->value();
  overrideLocks = locks->isChecked();
  return true;
}

}  // namespace

EditActions::EditActions(QWidget* window, std::function<TDiagramRoute*()> focusDiagram)
    : QObject(window), window_(window), focusDiagram_(std::move(focusDiagram)) {
  EditCutDiagram = MakeAction(this, QStringLiteral("EditCutDiagram"), QStringLiteral("&Arterial Diagram"));
  EditCutIntersection = MakeAction(this, QStringLiteral("EditCutIntersection"), QStringLiteral("&Intersection"));
  EditCopyDiagram = MakeAction(this, QStringLiteral("EditCopyDiagram"), QStringLiteral("&Arterial Diagram"));
  EditCopyIntersection = MakeAction(this, QStringLiteral("EditCopyIntersection"), QStringLiteral("&Intersection"));
  EditPaste =
      MakeAction(this, QStringLiteral("EditPaste"), QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")));
  EditLinkIntersections =
      MakeAction(this, QStringLiteral("EditLinkIntersections"), QStringLiteral("&Link Intersections..."));
  EditLinkCommonIDs =
      MakeAction(this, QStringLiteral("EditLinkCommonIDs"), QStringLiteral("Link Intersections with Common I&D"));
  EditSplitDiagram =
      MakeAction(this, QStringLiteral("EditSplitDiagramAction"), QStringLiteral("Split Artery into two Diagrams"));
  EditShiftAllOffsets =
      MakeAction(this, QStringLiteral("EditShiftAllOffsets"), QStringLiteral("&Shift All Offsets..."));

  connect(EditCopyDiagram, &QAction::triggered, this, [this] { CopyDiagramToClipboard(focusDiagram_()); });
  connect(EditCutDiagram, &QAction::triggered, this, [this] {
    TDiagramRoute* route = focusDiagram_();
    if (CopyDiagramToClipboard(route)) RemoveArterialFrameLink(route, true);
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditCopyIntersection, &QAction::triggered, this,
          [this] { CopyIntersectionToClipboard(focusDiagram_(), FocusIntersection()); });
  connect(EditCutIntersection, &QAction::triggered, this, [this] {
    TDiagramRoute* route = focusDiagram_();
    IntersectionLink* node = FocusIntersection();
    if (CopyIntersectionToClipboard(route, node) && RemoveIntersectionLink(route, node, true))
      MainFormServices().EnableIntersectionButtons(false);
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditPaste, &QAction::triggered, this, [this] {
    PasteFromClipboard(focusDiagram_(), FocusIntersection());
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditLinkIntersections, &QAction::triggered, this, [this] {
    TDiagramRoute* from = focusDiagram_();
    TDiagramRoute* to = nullptr;
    IntersectionLink* toInt = OtherSelectedIntersection(from, to);
    // A missing side is named by the command's own checks after the dialog.
    LinkIntersections(FocusIntersection(), toInt, to, from);
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditLinkCommonIDs, &QAction::triggered, this, [] {
    // LinkFlags hold what the last walk left; from the menu no instance is
    // kept from serving as the reference.
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) n->LinkFlags = 0;
    LinkIntersectionsWithCommonID();
  });
  connect(EditSplitDiagram, &QAction::triggered, this, [this] {
    SplitArteryIntoTwo(FocusIntersection(), focusDiagram_());
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditShiftAllOffsets, &QAction::triggered, this, [this] {
    double seconds = 0;
    bool overrideLocks = false;
    if (askOffsetShift(window_, seconds, overrideLocks)) IncAllOffsetsBy(true, overrideLocks, seconds);
  });
}

IntersectionLink* EditActions::FocusIntersection() const {
  TDiagramRoute* route = focusDiagram_();
  if (!route || route->SelectedIntersects.size() != 1) return nullptr;
  IntersectionLink* node = route->SelectedIntersects.front();
  return IntersectNumber(route, node) > 0 ? node : nullptr;
}

IntersectionLink* EditActions::OtherSelectedIntersection(TDiagramRoute* route, TDiagramRoute*& other) const {
  other = nullptr;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* r = Diagrams().At(d);
    if (r == route || r->SelectedIntersects.size() != 1) continue;
    IntersectionLink* node = r->SelectedIntersects.front();
    if (IntersectNumber(r, node) == 0) continue;
    other = r;
    return node;
  }
  return nullptr;
}
