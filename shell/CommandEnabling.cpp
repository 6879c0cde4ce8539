/*
 * Decides which commands are enabled, and keeps the annotation pop-up menu in step with the note
 * under edit. The compute functions write their answers to a TCommandStates; the intersection rule
 * has to run before the diagram rule, because with diagrams open and an intersection on the
 * clipboard the latter leaves Paste as it finds it. The pop-up reaches the editor through Target:
 * the constructor builds the fixed items, each opening refreshes them, and clicks on font,
 * background and plan items go to the Target set at that moment.
 */
#include "shell/CommandEnabling.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <exception>

#include "documents/ViewInterfaces.h"
#include "model/ApplicableTimingPlans.h"
#include "model/DiagramRoute.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/MovementSequences.h"
#include "platform/Delphi.h"
#include "platform/Help.h"

namespace {

// Movement designation of the through movement of direction k: 0 controlled
// normally, 1 not served, 2 green all cycle; -1 without a plan record.
int designation(const TDiagramRoute& route, const IntersectionLink* node, int k) {
  // The plan is looked up first; without one the answer is -1, which the caller treats as neither
  // band nor queue.
  const TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  if (!plan) return -1;
  return GetMovementDesignation(route.ArterialParameters, node->IntersectionParameters->Static, *plan,
                                DirectionIndex(k), Through);
}

}  // namespace

// ComputeDiagramButtons sets each of these to the same value, whether there are diagrams. Save and
// Save As are set apart because they also depend on Insubstantial.
std::vector<TCommand> DiagramDependentCommands() {
  return {TCommand::MergeDiagrams,
          TCommand::MergeTimingPlans,
          TCommand::MergeUTDF,
          TCommand::Extract,
          TCommand::Close,
          TCommand::Print,
          TCommand::ChooseTimingPlan,
          TCommand::TimingsReport,
          TCommand::NetworkParameters,
          TCommand::DiagramParameters,
          TCommand::ToggleDiagramType,
          TCommand::CutDiagram,
          TCommand::CopyDiagram,
          TCommand::CopyTemplate,
          TCommand::ApplyTemplate,
          TCommand::OpenTemplate,
          TCommand::SaveTemplate,
          TCommand::OptimizeOffsets,
          TCommand::FineTune,
          TCommand::PlanTransition,
          TCommand::ShiftOffsets,
          TCommand::LockTimings};
}

// An intersection on the clipboard rules out pasting here even if text is there too; a template
// counts only when there are diagrams.
bool DocumentPasteEnabled(const TClipboardFlags& c, bool hasDiagrams) {
  return (c.Text || c.Diagram || (c.Template && hasDiagrams)) && !c.Intersection;
}

// Unlike in the document rule, an intersection does not block the other formats; it is a further
// reason to allow pasting, which needs Enable.
bool IntersectionPasteEnabled(const TClipboardFlags& c, bool hasDiagrams, bool Enable) {
  return c.Text || c.Diagram || (c.Template && hasDiagrams) || (Enable && c.Intersection);
}

void ComputeDiagramButtons(const TDiagramButtonsInput& in, TCommandStates& out) {
  const bool D = in.HasDiagrams;
  // With no diagrams the intersection commands are computed from an input in which only the
  // clipboard is filled in. The Paste answer from that call is overwritten just below, since D is
  // false.
  if (!D) {
    TIntersectionButtonsInput none;
    none.Clipboard = in.Clipboard;
    ComputeIntersectionButtons(none, out);
  }
  // An intersection on the clipboard is pasted at the selection: whether that
  // is possible is the intersection rule's answer, which runs first.
  if (!in.Clipboard.Intersection || !D) out.Set(TCommand::Paste, DocumentPasteEnabled(in.Clipboard, D));
  out.Set(TCommand::Save, D && !in.Insubstantial);
  out.Set(TCommand::SaveAs, D && !in.Insubstantial);
  for (TCommand c : DiagramDependentCommands()) out.Set(c, D);
  const bool tripLogs = D && in.FocusHasVisibleTripLogs;
  out.Set(TCommand::TravelTimeReport, tripLogs);
  out.Set(TCommand::TripLogPlots, tripLogs);

  out.Set(TCommand::PreviousPage, false);
  out.Set(TCommand::NextPage, false);
  if (in.ActivePages) {
    try {
      const int page = in.ActivePages->GetPage();
      const int count = in.ActivePages->GetPageCount();
      // Pages count from 0: of 3 pages, page 0 allows only Next and page 2 only Previous. A count
      // of 0 with page 0 allows neither.
      out.Set(TCommand::NextPage, page < count - 1);
      out.Set(TCommand::PreviousPage, page > 0);
    } catch (const std::exception&) {
      // A window that throws when asked for its pages gets both commands off, and the caller's
      // update goes on.
      out.Set(TCommand::PreviousPage, false);
      out.Set(TCommand::NextPage, false);
    }
  }
}

// Gives the name and ID for one selected intersection and a count such as "(3 intersections
// selected)" for more. The early return rules out an empty selection, so front() is valid.
QString SelectedIntersectionsText(bool Enable, bool hasDiagrams, const TDiagramRoute* activeDiagram) {
  if (!Enable || !hasDiagrams || !activeDiagram || activeDiagram->SelectedIntersects.empty()) return QString();
  if (activeDiagram->SelectedIntersects.size() == 1) {
    const IntersectionLink* n = activeDiagram->SelectedIntersects.front();
    return n && n->IntersectionParameters ? n->IntersectionParameters->NameOfIntAndID() : QString();
  }
  return Format(QStringLiteral("(%d intersections selected)"), {int(activeDiagram->SelectedIntersects.size())});
}

// Gives each command it handles a state before the early return further down, so none keeps an
// answer from an earlier selection.
void ComputeIntersectionButtons(const TIntersectionButtonsInput& in, TCommandStates& out) {
  const bool E = in.Enable;
  TDiagramRoute* active = in.ActiveDiagram;
  out.Set(TCommand::Paste, IntersectionPasteEnabled(in.Clipboard, in.HasDiagrams, E));
  out.Set(TCommand::CopyIntersection, E);
  out.Set(TCommand::CutIntersection, E);
  out.Set(TCommand::IntersectionParameters, E);
  // The size test must stand before front(), which is undefined on an empty selection.
  out.Set(TCommand::ViewCrossingArtery, E && active && active->SelectedIntersects.size() == 1 &&
                                            LinkedToPerpendicularArtery(active, active->SelectedIntersects.front()));
  for (TCommand c : {TCommand::PhaseSequenceMenu, TCommand::SideStreetPhaseMenu, TCommand::CycleLengthMenu,
                     TCommand::OffsetReferenceMenu})
    out.Set(c, E && active);
  for (TCommand c :
       {TCommand::BandMenuForward, TCommand::BandMenuReverse, TCommand::QueueMenuForward, TCommand::QueueMenuReverse})
    out.Set(c, false);
  out.StatusPanel0 = SelectedIntersectionsText(E, in.HasDiagrams, active);

  if (!active || !in.HasDiagrams || !E || active->SelectedIntersects.empty()) return;
  const DiagramTypeIndex type = active->DiagramStatic.TypeOfDiagram;
  // Here k is 0 for forward and 1 for reverse. One qualifying intersection in the selection is
  // enough to enable the direction's command.
  for (int k = 0; k < 2; ++k) {
    bool band = false, queue = false;
    for (const IntersectionLink* n : active->SelectedIntersects) {
      if (!n) continue;
      // Bands need designation 0; queues accept 0 or 2, and -1 gives neither. For k = 0 in a
      // time-space diagram, an intersection with designation 0 enables the forward band menu
      // unless it is FirstIntersect[1], while the queue menus stay off for that diagram type.
      const int d = designation(*active, n, k);
      // Bands of direction k start at the start of the opposite direction's
      // run; queues of k at the start of k.
      if (type == TimeSpace && n != active->FirstIntersect[1 - k] && d == 0) band = true;
      if (type == PlatoonProgression && n != active->FirstIntersect[k] && d != 1 && d >= 0) queue = true;
    }
    out.Set(k == 0 ? TCommand::BandMenuForward : TCommand::BandMenuReverse, band);
    out.Set(k == 0 ? TCommand::QueueMenuForward : TCommand::QueueMenuReverse, queue);
  }
}

void ComputeTripLogEditingActions(bool hasSelectedTripLog, bool hasSelectedPoint, bool veryCloseToSelectedPoint,
                                  TCommandStates& out) {
  // The two commands share one answer, and all three conditions have to hold for it.
  const bool on = hasSelectedTripLog && hasSelectedPoint && veryCloseToSelectedPoint;
  out.Set(TCommand::SplitTripLog, on);
  out.Set(TCommand::DisableTripLogPoint, on);
}

void ComputeGeoCoordinatesCopying(bool Enable, TCommandStates& out) {
  out.Set(TCommand::CopyCoordinatesText, Enable);
  out.Set(TCommand::CopyCoordinatesKML, Enable);
  out.Set(TCommand::GeoCoordinatesMenu, Enable);
}

// ---------------------------------------------------------------------------
// Annotation pop-up

const std::vector<TNamedColor>& AnnotationColors() {
  // TColor is 0x00BBGGRR.
  static const std::vector<TNamedColor> colors = {
      {"Black", 0x000000},       {"Maroon", 0x000080},   {"Green", 0x008000}, {"Olive", 0x008080},
      {"Navy", 0x800000},        {"Purple", 0x800080},   {"Teal", 0x808000},  {"Gray", 0x808080},
      {"Silver", 0xC0C0C0},      {"Red", 0x0000FF},      {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
      {"Blue", 0xFF0000},        {"Fuchsia", 0xFF00FF},  {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
      {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6}, {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0}};
  // A position in this list is also the number a color item hands to EditBackgroundModeExecute, so
  // reordering or inserting entries changes what the target receives.
  return colors;
}

namespace {
constexpr int kTransparentHelpContext = 205;
const char* const kColorHint = "Use this color as opaque background for the annotation";
const char* const kPlanHint = "The annotation applies to, and is visible in, this timing plan";
}  // namespace

// The handlers capture this but are connected in the context of Menu, so this object has to be
// alive as long as Menu can send signals. A click on an item that needs Target does nothing while
// it is null.
TRichEditPopupMenu::TRichEditPopupMenu(QWidget* parent) {
  Menu = new QMenu(parent);
  Undo = Menu->addAction(QStringLiteral("&Undo"));
  Redo = Menu->addAction(QStringLiteral("&Redo"));
  Menu->addSeparator();
  Cut = Menu->addAction(QStringLiteral("Cu&t"));
  Copy = Menu->addAction(QStringLiteral("&Copy"));
  Paste = Menu->addAction(QStringLiteral("&Paste"));
  Menu->addSeparator();
  DeleteAnnotation = Menu->addAction(QStringLiteral("&Delete Annotation"));
  Font = Menu->addAction(QStringLiteral("&Font..."));
  BackgroundColor = Menu->addMenu(QStringLiteral("&Background Color"));
  auto* colorGroup = new QActionGroup(BackgroundColor);
  Transparent = BackgroundColor->addAction(QStringLiteral("&Transparent"));
  Transparent->setCheckable(true);
  Transparent->setActionGroup(colorGroup);
  // The value -1 stands for no color; the colors added later carry 0 and up.
  Transparent->setData(-1);
  Transparent->setWhatsThis(QString::number(kTransparentHelpContext));
  VisibleInTimingPlan = Menu->addMenu(QStringLiteral("Visible in Timing Plan"));
  auto* visGroup = new QActionGroup(VisibleInTimingPlan);
  All = VisibleInTimingPlan->addAction(QStringLiteral("&All"));
  All->setData(0);
  // The submenu's own action serves as the Selected item, so it can be checked and grouped with
  // All like an ordinary entry.
  SelectedPlans = new QMenu(QStringLiteral("&Selected"), VisibleInTimingPlan);
  Selected = SelectedPlans->menuAction();
  Selected->setData(1);
  VisibleInTimingPlan->addMenu(SelectedPlans);
  for (QAction* a : {All, Selected}) {
    a->setCheckable(true);
    a->setActionGroup(visGroup);
  }
  Menu->addSeparator();
  Help = Menu->addAction(QStringLiteral("&Help"));
  QObject::connect(Help, &QAction::triggered, Menu, [] { ShowHelpContext(kTransparentHelpContext); });

  QObject::connect(Menu, &QMenu::aboutToShow, Menu, [this] { RichEditPopupMenuPopup(); });
  QObject::connect(All, &QAction::triggered, Menu, [this] {
    if (Target) Target->VisibleInTimingPlanClick(All->data().toInt());
  });
  QObject::connect(Transparent, &QAction::triggered, Menu, [this] {
    if (Target) Target->EditBackgroundModeExecute(-1);
  });
  QObject::connect(Font, &QAction::triggered, Menu, [this] {
    if (Target) Target->ApplyFontExecute();
  });
}

// Valid because the submenu holds just Transparent and the colors; before the first opening with a
// target the list is empty.
QList<QAction*> TRichEditPopupMenu::ColorItems() const {
  QList<QAction*> items = BackgroundColor->actions();
  items.removeOne(Transparent);
  return items;
}

void TRichEditPopupMenu::RichEditPopupMenuPopup() {
  IAnnotationPopupTarget* a = Target;
  if (!a) return;
  const bool editing = a->Editing();
  const bool selected = editing && a->HasSelectedText();
  for (QAction* act : {Font, BackgroundColor->menuAction(), Transparent, DeleteAnnotation}) act->setEnabled(editing);
  Transparent->setChecked(editing && a->Transparent());
  Cut->setEnabled(selected);
  Copy->setEnabled(selected);
  // Off first, because the editor is asked about pasting and undoing only when it has a window.
  Paste->setEnabled(false);
  Undo->setEnabled(false);
  Redo->setEnabled(false);
  if (editing && a->EditorHasWindow()) {
    Paste->setEnabled(a->CanPaste());
    Undo->setEnabled(a->CanUndo());
    Redo->setEnabled(a->CanRedo());
  }
  const int visibility = a->IsVisibleInPlan();
  All->setChecked(All->data().toInt() == visibility);
  Selected->setChecked(Selected->data().toInt() == visibility);

  // The plan list is rebuilt at each opening, as another note may have other plans. Clearing also
  // deletes the old actions this menu owns, and their connections with them.
  SelectedPlans->clear();
  std::vector<const TApplicableTimingPlans*> sets;
  if (const TApplicableTimingPlans* plans = a->ApplicableTimingPlans()) sets.push_back(plans);
  for (const TTimingPlanMenuItem& item : TApplicableTimingPlans::BuildSubMenuItems(
           QString(), QString::fromLatin1(kPlanHint), sets.empty() ? nullptr : &sets)) {
    QAction* act = SelectedPlans->addAction(item.Caption);
    act->setCheckable(true);
    act->setChecked(item.Checked);
    act->setStatusTip(item.Hint);
    // Copied because the item is gone by the time the action is clicked.
    const int tag = item.Tag;
    QObject::connect(act, &QAction::triggered, Menu, [this, tag] {
      if (Target) Target->ATimingPlanClicked(tag);
    });
  }

  // Only Transparent is there at first, so the 20 colors are added once; afterwards the submenu
  // has 21 actions and this block is skipped.
  if (BackgroundColor->actions().size() < 2) {
    const auto& colors = AnnotationColors();
    for (int i = 0; i < int(colors.size()); ++i) {
      QAction* act = BackgroundColor->addAction(QString::fromLatin1(colors[size_t(i)].Name));
      act->setStatusTip(QString::fromLatin1(kColorHint));
      act->setData(i);
      act->setCheckable(true);
      act->setActionGroup(Transparent->actionGroup());
      act->setWhatsThis(Transparent->whatsThis());
      QObject::connect(act, &QAction::triggered, Menu, [this, i] {
        if (Target) Target->EditBackgroundModeExecute(i);
      });
    }
  }
  const auto& colors = AnnotationColors();
  for (QAction* act : ColorItems()) {
    act->setEnabled(Transparent->isEnabled());
    const int i = act->data().toInt();
    // The index is checked before it is used on the table. A background of 0x0000FF ticks Red,
    // index 9; a color that is not in the table ticks nothing.
    act->setChecked(editing && !a->Transparent() && i >= 0 && i < int(colors.size()) &&
                    colors[size_t(i)].Color == a->BackgroundColor());
  }
}
