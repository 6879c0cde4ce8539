/*
 * Creates the Edit menu's actions, connects each to an editing function, and opens two dialogs
 * that work over all diagrams. The handlers look up the focus diagram and its selected
 * intersection at the moment they are triggered, so a change of view or selection needs no
 * reconnecting. A missing diagram or intersection travels on as nullptr to the called function.
 * The view set is held by reference, so it must outlive the actions object.
 */
#include "shell/EditCommands.h"
#include "shell/DocumentCommands.h"

#include <QAction>
#include <QKeySequence>

#include "appbase/ChangeNotifier.h"
#include "documents/NetworkClipboard.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/ShellServices.h"
#include "network/windows/LockTimingsForm.h"
#include "network/windows/ShiftOffsetsForm.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/ActiveViews.h"
#include "shell/UndoPushes.h"

namespace {

// Runs a selection dialog over the document; its action's undo step goes
// to the main window's list.
void runSelIntersects(TSelIntersectsForm& form) {
  // FormShow has to come before ExecDialog. Both dialog commands pass through here, so that order
  // is kept in one place.
  form.FormShow();
  ExecDialog(form);
}

}  // namespace

void ShiftAllOffsetsCommand(QWidget* window) {
  // With no diagrams the command returns before the form is built, so no empty dialog appears.
  if (Diagrams().IsEmpty()) return;
  TShiftOffsetsForm form(window);
  runSelIntersects(form);
}

void LockTimingsCommand(QWidget* window) {
  if (Diagrams().IsEmpty()) return;
  TLockTimingsForm form(window);
  runSelIntersects(form);
}

EditActions::EditActions(QWidget* window, const ActiveViews& views) : QObject(window), views_(views) {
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

  connect(EditCopyDiagram, &QAction::triggered, this, [this] { CopyDiagramToClipboard(focusDiagram()); });
  connect(EditCutDiagram, &QAction::triggered, this, [this] {
    // The focus diagram is fetched once, so the diagram removed is the one that was copied. The &&
    // leaves the diagram in place when the copy fails, and listeners hear of a change only after
    // the removal reports success.
    TDiagramRoute* route = focusDiagram();
    // The views that list the diagrams (network view, outline, GPS view) follow.
    if (CopyDiagramToClipboard(route) && RemoveArterialFrameLink(route, true))
      emit ChangeNotifier().IntersectionChanged(nullptr, -1, IntersectionChange::Listed);
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditCopyIntersection, &QAction::triggered, this,
          [this] { CopyIntersectionToClipboard(focusDiagram(), FocusIntersection()); });
  connect(EditCutIntersection, &QAction::triggered, this, [this] {
    // Both pointers are taken before anything is removed, because removal can change what is
    // selected. The intersection buttons are switched off only after a completed cut, while the
    // diagram buttons are refreshed in either case.
    TDiagramRoute* route = focusDiagram();
    IntersectionLink* node = FocusIntersection();
    if (CopyIntersectionToClipboard(route, node) && RemoveIntersectionLink(route, node, true))
      MainFormServices().EnableIntersectionButtons(false);
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditPaste, &QAction::triggered, this, [this] {
    PasteFromClipboard(focusDiagram(), FocusIntersection());
    MainFormServices().EnableDiagramButtons();
  });
  connect(EditLinkIntersections, &QAction::triggered, this, [this] {
    TDiagramRoute* from = focusDiagram();
    // Filled by OtherSelectedIntersection together with its return value: either both name a
    // diagram and its intersection, or both are nullptr.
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
    SplitArteryIntoTwo(FocusIntersection(), focusDiagram());
    MainFormServices().EnableDiagramButtons();
  });
}

TDiagramRoute* EditActions::focusDiagram() const { return views_.GetFocusDiagram(true); }

IntersectionLink* EditActions::FocusIntersection() const {
  TDiagramRoute* route = focusDiagram();
  // Exactly one selected intersection is required: with none there is no target, and with two the
  // target would be ambiguous. The number check below also rejects a selected pointer that the
  // diagram does not number above 0.
  if (!route || route->SelectedIntersects.size() != 1) return nullptr;
  IntersectionLink* node = route->SelectedIntersects.front();
  return IntersectNumber(route, node) > 0 ? node : nullptr;
}

IntersectionLink* EditActions::OtherSelectedIntersection(TDiagramRoute* route, TDiagramRoute*& other) const {
  other = nullptr;
  // The first match in diagram order wins. If diagram 0 is route, diagram 1 has two intersections
  // selected and diagrams 2 and 3 have one each, the intersection of diagram 2 is returned.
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
