/*
 * Builds the diagram pop-up menu once, refills it whenever it is about to open, and applies the
 * chosen item to the active diagram or its selected intersections. Menu items and shortcut keys
 * end in the same click handlers: an item passes its own value, a key passes -1 to ask for the
 * next one. The handlers that edit intersections first fill an EditTarget, then for each real
 * change call beginEdit, push an undo operation and write the value, and finally call endEdit once
 * to redraw and restore the selection. The menu's enabling rules mirror the handlers' checks, and
 * both must be kept in step.
 */
#include "shell/DiagramPopupMenu.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>

#include "appbase/ChangeNotifier.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementNames.h"
#include "model/MovementSequences.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/ShellServices.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "network/windows/NetworkView.h"
#include "shell/AnnotationEditing.h"
#include "shell/CommandTable.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupRules.h"

namespace {

// Compass name of band direction k at node (or of the artery without one).
QString popupCompassName(const TDiagramRoute& route, const IntersectionLink* node, int k) {
  // An intersection can be oriented differently from its artery, so the node's own orientation is
  // used when one is given.
  ArtOrientationIndex o = node ? GetOrientationOfRightAt(route.ArterialParameters, node->IntersectionParameters->Static)
                               : route.ArterialParameters.ArterialWide.OrientationOfRight;
  // Keeps an out-of-range orientation from indexing past the end of CompassTable.
  if (o >= kArtOrientationCount) o = OrRight;
  return QString::fromLatin1(ArtOrientationNames[CompassTable[o][k]]);
}

// Qt shows the text after the tab in the shortcut column but registers no key for it. The working
// keys for phases, cycle, offset, bands and queues are separate actions made in the constructor,
// so a changed key has to be changed in both places.
QString withShortcutText(const QString& caption, const char* key) {
  return caption + QLatin1Char('\t') + QKeySequence(QString::fromLatin1(key)).toString(QKeySequence::NativeText);
}

}  // namespace

// ---------------------------------------------------------------------------

struct TDiagramPopupMenu::EditTarget {
  // What one click works on, filled by editTarget and passed through beginEdit and endEdit.
  TDiagramForm* Window = nullptr;
  TDiagramRoute* Route = nullptr;
  // Position in the list of diagrams, which the undo operations take to identify the diagram.
  int Index = -1;
  // A copy of the route's selection. The handlers loop over it while the window's selection is set
  // aside, and endEdit puts it back from here.
  std::vector<IntersectionLink*> Selected;
  // Set by the first beginEdit; while it is false, endEdit does nothing.
  bool Changed = false;
};

// Creates every menu and action just once; opening the menu later only rearranges and updates
// them. Qt ownership does the cleaning up, as each menu has the form or another menu as parent and
// each action has this object or its menu, which is why the destructor is empty.
TDiagramPopupMenu::TDiagramPopupMenu(TCorvantaMainForm& form) : QObject(&form), form_(form) {
  Menu = new QMenu(&form);
  Menu->setObjectName(QStringLiteral("DiagramPopupMenu"));
  Menu->setToolTipsVisible(true);
  // The object name identifies the action for lookups, and the tag stored as its data is the value
  // the item stands for.
  auto item = [this](QMenu* menu, const QString& name, const QString& text, int tag) {
    QAction* a = menu->addAction(text);
    a->setObjectName(name);
    a->setData(tag);
    return a;
  };
  auto radio = [](QAction* a, QActionGroup* g) {
    a->setCheckable(true);
    g->addAction(a);
  };

  ViewCrossingArtery = new QAction(QStringLiteral("&View Crossing Artery"), this);
  ViewCrossingArtery->setObjectName(QStringLiteral("ViewCrossingArtery"));
  connect(ViewCrossingArtery, &QAction::triggered, this, [this] { IntersectingArteryClick(); });
  CreateAnnotation = new QAction(QStringLiteral("Create &Annotation"), this);
  CreateAnnotation->setObjectName(QStringLiteral("CreateAnnotationAction"));
  CreateAnnotation->setWhatsThis(QString::number(205));
  connect(CreateAnnotation, &QAction::triggered, this, [this] {
    TBasicAnnotation* editing = nullptr;
    auto* window = dynamic_cast<TDiagramForm*>(GetAnnotationForm(CreateAnnotation, editing));
    // No second annotation is started while one is being edited. The cast gives null when the form
    // is not a diagram window.
    if (window && window->SelectionState() != SSAnnotation) window->CreateAnnotation();
  });
  TripLogMenu = new QMenu(QStringLiteral("Trip &Log"), Menu);
  TripLogMenu->setObjectName(QStringLiteral("TripLogMenu"));
  TripLogCopyMenu = new QMenu(QStringLiteral("&Copy"), TripLogMenu);
  TripLogCopyMenu->setObjectName(QStringLiteral("TripLogCopyMenu"));
  FlipDiagramOrientation = new QAction(QStringLiteral("Flip Diagram Orientation"), this);
  FlipDiagramOrientation->setObjectName(QStringLiteral("FlipDiagramOrientation"));
  connect(FlipDiagramOrientation, &QAction::triggered, this, [this] {
    if (Diagrams().IsEmpty()) return;
    if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(form_.Views.GetFocusDiagram(true)))
      w->FlipOrientationBtnClick(true);
  });

  TypeMenu = new QMenu(&form);
  TypeMenu->setObjectName(QStringLiteral("TypeOfDiagramMenu"));
  // An action group is exclusive by default, so checking one type unchecks the one before.
  auto* typeGroup = new QActionGroup(this);
  for (int t = 0; t < 3; ++t) {
    TypeItems[t] =
        item(TypeMenu, QStringLiteral("TypeOfDiagram%1").arg(t), QString::fromLatin1(kDiagramTypeItemCaptions[t]), t);
    radio(TypeItems[t], typeGroup);
    connect(TypeItems[t], &QAction::triggered, this, [this, t] { TypeOfDiagramClick(t); });
  }
  for (int k = 0; k < 2; ++k) {
    FlowMenu[k] = new QMenu(&form);
    FlowMenu[k]->setObjectName(QStringLiteral("FlowMenu%1").arg(k));
    auto* g = new QActionGroup(this);
    for (int v = 0; v < 4; ++v) {
      FlowItems[k][v] =
          item(FlowMenu[k], QStringLiteral("Flow%1Item%2").arg(k).arg(v), QString::fromLatin1(kFlowItemCaptions[v]), v);
      radio(FlowItems[k][v], g);
      connect(FlowItems[k][v], &QAction::triggered, this, [this, k, v] { ShowFlowClick(k, v); });
    }
  }
  for (int m = 0; m < 2; ++m) {
    PhaseMenu[m] = new QMenu(&form);
    PhaseMenu[m]->setObjectName(QStringLiteral("PhaseSequenceMenu%1").arg(m));
    auto* g = new QActionGroup(this);
    for (int v = 0; v < 4; ++v) {
      // Created without a caption, because the texts depend on the current sequence;
      // enablePhaseSeqPopupMenu sets them.
      PhaseItems[m][v] = item(PhaseMenu[m], QStringLiteral("PhaseSequence%1Item%2").arg(m).arg(v), QString(), v);
      radio(PhaseItems[m][v], g);
      connect(PhaseItems[m][v], &QAction::triggered, this, [this, m, v] { PhaseSeqClick(m, v); });
    }
  }
  CycleMenu = new QMenu(&form);
  CycleMenu->setObjectName(QStringLiteral("CycleLengthMenu"));
  CycleMenu->setToolTipsVisible(true);
  auto* cycleGroup = new QActionGroup(this);
  for (int v = 0; v < kAdjustCycLenCount; ++v) {
    // The caption depends on the network cycle length and is filled in when the menu opens with
    // intersections selected.
    CycleItems[v] = item(CycleMenu, QStringLiteral("CycleLength%1").arg(v), QString(), v);
    radio(CycleItems[v], cycleGroup);
    connect(CycleItems[v], &QAction::triggered, this, [this, v] { CycleLengthClick(v); });
  }
  OffsetMenu = new QMenu(&form);
  OffsetMenu->setObjectName(QStringLiteral("OffsetReferenceMenu"));
  auto* offsetGroup = new QActionGroup(this);
  for (int v = 0; v < kOffsetReferenceCount; ++v) {
    OffsetItems[v] =
        item(OffsetMenu, QStringLiteral("OffsetReference%1").arg(v), QString::fromLatin1(OffsetReferenceLabels[v]), v);
    radio(OffsetItems[v], offsetGroup);
    connect(OffsetItems[v], &QAction::triggered, this, [this, v] { OffsetReferenceClick(v); });
  }
  for (int k = 0; k < 2; ++k) {
    BandMenu[k] = new QMenu(&form);
    BandMenu[k]->setObjectName(QStringLiteral("BandMenu%1").arg(k));
    auto* g = new QActionGroup(this);
    // With exclusion off, Qt neither unchecks the other items nor stops a click from unchecking
    // the current one. That does no harm to the display, since the marks are set afresh from the
    // selection at every opening.
    g->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (int v = 0; v < kBandActionCount; ++v) {
      BandItems[k][v] = item(BandMenu[k], QStringLiteral("Band%1Item%2").arg(k).arg(v),
                             QString::fromLatin1(kBandActionItemCaptions[v]), v);
      radio(BandItems[k][v], g);
      connect(BandItems[k][v], &QAction::triggered, this, [this, k, v] { BandActionClick(k, v); });
    }
    QueueMenu[k] = new QMenu(&form);
    QueueMenu[k]->setObjectName(QStringLiteral("QueueMenu%1").arg(k));
    auto* q = new QActionGroup(this);
    q->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (int v = 0; v < 4; ++v) {
      // The empty text is replaced by retranslate, which words it for the driving side.
      QueueItems[k][v] = item(QueueMenu[k], QStringLiteral("Queue%1Item%2").arg(k).arg(v), QString(), v);
      radio(QueueItems[k][v], q);
      connect(QueueItems[k][v], &QAction::triggered, this, [this, k, v] { QueueClick(k, v); });
    }
  }

  // The parent items' shortcuts.
  auto key = [this, &form](const char* name, const char* text, const char* shortcut, std::function<void()> run) {
    auto* a = new QAction(QString::fromLatin1(text), this);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    connect(a, &QAction::triggered, this, std::move(run));
    // A Qt shortcut fires only for an action that belongs to a widget. Adding it to the form makes
    // the key work while the form's window is active, without the pop-up being open.
    form.addAction(a);
    return a;
  };
  // The tag -1 stands for no particular item: the handler steps each selected intersection on from
  // its present value.
  PhaseSequenceKey = key("PhaseSequenceKey", "&Phase Sequence", "Ctrl+P", [this] { PhaseSeqClick(0, -1); });
  SideStreetPhaseKey = key("SideStreetPhaseKey", "Si&de-Street Phase ", "Ctrl+D", [this] { PhaseSeqClick(1, -1); });
  CycleLengthKey = key("CycleLengthKey", "&Cycle Length", "Ctrl+L", [this] { CycleLengthClick(-1); });
  OffsetReferenceKey = key("OffsetReferenceKey", "Offs&et Reference", "Ctrl+E", [this] { OffsetReferenceClick(-1); });
  // One key serves two menus. The type of the active diagram decides which handler runs, just as
  // it decides whether the pop-up lists queues or bands.
  auto bandOrQueue = [this](int k) {
    TDiagramRoute* route = form_.Views.ActiveDiagram();
    if (route && route->DiagramStatic.TypeOfDiagram == PlatoonProgression)
      QueueClick(k, -1);
    else
      BandActionClick(k, -1);
  };
  // The helper is captured by value because it is a local of this constructor; a reference to it
  // would dangle by the time the key is pressed.
  ForwardBandOrQueueKey =
      key("ForwardBandOrQueueKey", "&Forward Band or Queue", "Ctrl+F", [bandOrQueue] { bandOrQueue(0); });
  ReverseBandOrQueueKey =
      key("ReverseBandOrQueueKey", "&Reverse Band or Queue", "Ctrl+R", [bandOrQueue] { bandOrQueue(1); });

  // The signal comes before the menu is shown, so its contents are current however it was opened.
  connect(Menu, &QMenu::aboutToShow, this, &TDiagramPopupMenu::DiagramPopupMenuPopup);
  // Has to run after all menus and items exist, since it writes through their pointers.
  retranslate();
}

TDiagramPopupMenu::~TDiagramPopupMenu() = default;

void TDiagramPopupMenu::retranslate() {
  const bool lhd = leftHandDrive_;
  TypeMenu->setTitle(withShortcutText(QStringLiteral("&Type of Diagram"), "Ctrl+T"));
  PhaseMenu[0]->setTitle(withShortcutText(QStringLiteral("&Phase Sequence"), "Ctrl+P"));
  PhaseMenu[1]->setTitle(withShortcutText(QStringLiteral("Si&de-Street Phase "), "Ctrl+D"));
  CycleMenu->setTitle(withShortcutText(QStringLiteral("&Cycle Length"), "Ctrl+L"));
  OffsetMenu->setTitle(withShortcutText(QStringLiteral("Offs&et Reference"), "Ctrl+E"));
  // The wording is always derived from the fixed captions, not from the text now shown, so
  // repeated calls and a switch back to the other driving side do not build on each other.
  for (int k = 0; k < 2; ++k)
    for (int v = 0; v < 4; ++v)
      QueueItems[k][v]->setText(LeftHandDriveString(QString::fromLatin1(kQueueItemCaptions[v]), false, lhd));
  // Offset references name left-turn movements.
  for (int v = 0; v < kOffsetReferenceCount; ++v)
    OffsetItems[v]->setText(LeftHandDriveString(QString::fromLatin1(OffsetReferenceLabels[v]), false, lhd));
}

void TDiagramPopupMenu::ApplyDriveRuleWording(bool leftHandDrive) {
  leftHandDrive_ = leftHandDrive;
  retranslate();
}

QString TDiagramPopupMenu::QueueItemCaption(int k, int index) const {
  // Indices outside the two directions and four items give an empty string.
  if (k < 0 || k > 1 || index < 0 || index > 3) return QString();
  // Strips the ampersands that mark Qt's keyboard mnemonics, so the caption can be used as plain
  // text.
  return QString(QueueItems[k][index]->text()).remove(QLatin1Char('&'));
}

void TDiagramPopupMenu::Popup(TDiagramForm& window, QPoint screenPoint) {
  // The window has to become the active one first, because filling the menu and all the handlers
  // work on the active diagram, not on a window passed to them.
  if (form_.Views.ActiveDiagramWindow() != &window) form_.Views.ActiveDiagramChange(&window);
  Menu->popup(screenPoint);
}

// Runs on each opening, in a fixed sequence: reset every item, add the entries in order, settle
// what a missing diagram or window rules out, then set titles, checks and enabled states from the
// selection. The reset matters because the actions are reused and would otherwise keep marks from
// the last diagram.
void TDiagramPopupMenu::DiagramPopupMenuPopup() {
  // QMenu deletes only those actions it owns itself, such as the separators. Submenus and actions
  // with another parent survive and are added again below.
  Menu->clear();
  TDiagramRoute* route = form_.Views.ActiveDiagram();
  auto* window = dynamic_cast<TDiagramForm*>(form_.Views.ActiveDiagramWindow());
  // A window counts only if it shows the active diagram; otherwise the menu is treated as having
  // no window.
  if (window && window->Route() != route) window = nullptr;
  // Without a diagram the type falls back to TimeSpace, so the band menus are listed rather than
  // the queue menus.
  const int type = route ? route->DiagramStatic.TypeOfDiagram : TimeSpace;

  // Start from nothing checked; which families show depends on the diagram type.
  for (QAction* a : TypeItems) a->setChecked(false);
  for (int k = 0; k < 2; ++k) {
    for (QAction* a : FlowItems[k]) a->setChecked(false);
    for (QAction* a : BandItems[k]) {
      a->setChecked(false);
      // Enabled again because the rule for a lone starting intersection further down may have
      // disabled items last time.
      a->setEnabled(true);
    }
    for (QAction* a : QueueItems[k]) a->setChecked(false);
  }
  for (int m = 0; m < 2; ++m) {
    PhaseMenu[m]->setEnabled(false);
    for (QAction* a : PhaseItems[m]) {
      // Phase items stay hidden until enablePhaseSeqPopupMenu shows those that suit the first
      // selected intersection.
      a->setVisible(false);
      a->setEnabled(false);
      a->setChecked(false);
    }
  }
  for (QAction* a : OffsetItems) {
    a->setChecked(false);
    a->setEnabled(false);
  }
  for (QAction* a : CycleItems) a->setChecked(false);

  // The designed order.
  // The command table's own actions, so the pop-up and the menus agree.
  auto command = [this](const char* name) -> QAction* {
    // Looks in the command table first and then among the form's children by object name. The
    // result may be null, so each caller tests it before adding.
    if (form_.CommandSet)
      if (QAction* a = form_.CommandSet->Action(QString::fromLatin1(name))) return a;
    return form_.findChild<QAction*>(QString::fromLatin1(name));
  };
  QAction* split = command("EditSplitDiagramAction");
  for (const char* name : {"ViewNetworkParameters", "ViewDiagramParameters", "ViewIntersectionParameters"})
    if (QAction* a = command(name)) Menu->addAction(a);
  Menu->addAction(CreateAnnotation);
  Menu->addAction(ViewCrossingArtery);
  for (const char* name : {"ViewPlots", "ViewTTandDReport"})
    if (QAction* a = command(name)) Menu->addAction(a);
  Menu->addSeparator();
  Menu->addAction(FlipDiagramOrientation);
  if (split) Menu->addAction(split);
  Menu->addMenu(TypeMenu);
  Menu->addSeparator();
  const bool platoon = type == PlatoonProgression;
  for (int k = 0; k < 2; ++k)
    if (platoon) Menu->addMenu(FlowMenu[k]);
  Menu->addMenu(PhaseMenu[0]);
  Menu->addMenu(PhaseMenu[1]);
  Menu->addMenu(CycleMenu);
  Menu->addMenu(OffsetMenu);
  // Bands and queues share one place in the menu: platoon diagrams get the queue menus, the others
  // the band menus.
  for (int k = 0; k < 2; ++k) Menu->addMenu(platoon ? QueueMenu[k] : BandMenu[k]);
  Menu->addSeparator();
  FillTripLogMenu(*TripLogMenu, *TripLogCopyMenu, command, true);
  Menu->addMenu(TripLogMenu);
  if (form_.CommandSet) form_.CommandSet->UpdateActions();

  // A diagram without its window offers only what needs no drawing.
  const std::vector<IntersectionLink*> none;
  const std::vector<IntersectionLink*>& selected = route ? route->SelectedIntersects : none;
  // Time-location diagrams carry no annotations; one being edited hides the item.
  CreateAnnotation->setVisible(window && window->SelectionState() != SSAnnotation);
  CreateAnnotation->setEnabled(window && type != TimeLocation);
  // Returns early, so everything that needs a selection is switched off here; the phase menus were
  // already disabled by the reset. Flipping stays available as long as there is a diagram.
  if (!route || !window) {
    ViewCrossingArtery->setEnabled(false);
    FlipDiagramOrientation->setEnabled(route != nullptr);
    CycleMenu->setEnabled(false);
    OffsetMenu->setEnabled(false);
    TypeMenu->setEnabled(false);
    for (int k = 0; k < 2; ++k) {
      FlowMenu[k]->setEnabled(false);
      BandMenu[k]->setEnabled(false);
      QueueMenu[k]->setEnabled(false);
    }
    return;
  }
  // The diagram's type is checked; "editing" means intersections are selected.
  TypeMenu->setEnabled(true);
  FlipDiagramOrientation->setEnabled(true);
  // A type beyond the three that have items leaves none of them checked.
  if (type < 3) TypeItems[type]->setChecked(true);
  const bool editing = window->SelectionState() == SSIntersection && !selected.empty();
  // Null unless intersections are being edited. It supplies the titles, the cycle hint and the
  // phase items when several are selected.
  IntersectionLink* first = editing ? selected.front() : nullptr;

  // Flow, band and queue menus, one set per direction of the artery.
  const DirectionIndex forbidden = route->ArterialParameters.ArterialWide.OneWayForbiddenDirection;
  for (int k = 0; k < 2; ++k) {
    // On a one-way artery the forbidden direction keeps its menus in the list, but disabled.
    const bool allowed = forbidden != DirectionIndex(k);
    // The flow title uses the artery's orientation, as flow is set for the whole artery. The band
    // and queue titles below use the orientation at the first selected intersection, which can
    // differ.
    const QString compass = popupCompassName(*route, nullptr, k);
    FlowMenu[k]->setEnabled(allowed && platoon);
    FlowMenu[k]->setTitle(compass + QStringLiteral("bound") + QStringLiteral(" Flow"));
    const int flow = route->ArterialParameters.FlowVisibility[k].ShowFlow;
    if (flow >= 0 && flow < 4) FlowItems[k][flow]->setChecked(true);
    // True when the sole selection is the route's starting intersection for direction k. Its band
    // choices then shrink to BAStart and BAStop, and its queue menu is off, matching QueueClick,
    // which skips that intersection.
    const bool onlyStart = selected.size() == 1 && selected.front() == route->FirstIntersect[k];
    BandMenu[k]->setEnabled(editing && allowed && !platoon);
    if (onlyStart)
      for (int v = 0; v < kBandActionCount; ++v) BandItems[k][v]->setEnabled(v == BAStart || v == BAStop);
    QueueMenu[k]->setEnabled(editing && allowed && platoon && !onlyStart);
    const QString atFirst = popupCompassName(*route, first, k);
    BandMenu[k]->setTitle(
        withShortcutText(QStringLiteral("&") + atFirst + QStringLiteral("bound") + QStringLiteral(" Band"),
                         k == 0 ? "Ctrl+F" : "Ctrl+R"));
    QueueMenu[k]->setTitle(
        withShortcutText(QStringLiteral("&") + atFirst + QStringLiteral("bound") + QStringLiteral(" Queue"),
                         k == 0 ? "Ctrl+F" : "Ctrl+R"));
    if (editing) {
      // An item is checked only if the whole selection agrees on it. Band actions 1, 1 and 2 leave
      // nothing checked; 1, 1 and 1 check item 1. A missing timing plan counts as -1, which
      // matches no item.
      int band = -1, queue = -1;
      bool sameBand = true, sameQueue = true;
      for (IntersectionLink* n : selected) {
        const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
        const int b = p ? p->BandParameter[scDesignSpeed][k][BSThrough].Action : -1;
        const int q = n->IntersectionParameters->Static.ApproachData[k].ApproachWide.QueueLaneGroup;
        if (n == selected.front()) {
          band = b;
          queue = q;
        } else {
          sameBand = sameBand && b == band;
          sameQueue = sameQueue && q == queue;
        }
      }
      if (sameBand && band >= 0 && band < kBandActionCount) BandItems[k][band]->setChecked(true);
      if (sameQueue && queue >= 0 && queue < 4) QueueItems[k][queue]->setChecked(true);
    }
  }

  // Offset references, cycle lengths and phase sequences of the selection.
  bool anyUnlocked = false;
  if (editing) {
    for (QAction* a : OffsetItems) a->setEnabled(true);
    const double networkCycle = Doc().currentTimingPlan().CycleLength;
    const TIntersectTimingPlanRecord* p0 = CurrentPlanOf(first);
    // Only the hints use this: they are worked out from the first intersection's own cycle, while
    // the captions use the network's. Without a plan the network cycle stands in.
    const double localCycle =
        p0 ? GetLocalCycleLength(route->ArterialParameters, first->IntersectionParameters->Static, *p0, networkCycle)
           : networkCycle;
    int offsetRef = -1, cycle = -1;
    bool sameOffset = true, sameCycle = true;
    for (IntersectionLink* n : selected) {
      const TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
      if (!p) continue;
      // One unlocked intersection is enough to offer the cycle lengths, because CycleLengthClick
      // passes over the locked ones.
      if (!(p->IntersectionWide.TimingOptions & kTimingOptionCycleLengthLocked)) anyUnlocked = true;
      // The first intersection sets the values the rest are compared with. Should it have no plan,
      // both stay -1 and no item is checked.
      if (n == first) {
        offsetRef = p->IntersectionWide.OffsetReference;
        cycle = p->IntersectionWide.AdjustedCycle;
      } else {
        sameOffset = sameOffset && offsetRef == p->IntersectionWide.OffsetReference;
        sameCycle = sameCycle && cycle == p->IntersectionWide.AdjustedCycle;
      }
    }
    for (int v = 0; v < kAdjustCycLenCount; ++v) {
      CycleItems[v]->setText(CycleLengthItemCaption(v, networkCycle));
      CycleItems[v]->setToolTip(CycleLengthItemHint(v, localCycle));
      CycleItems[v]->setStatusTip(CycleItems[v]->toolTip());
      CycleItems[v]->setEnabled(anyUnlocked);
    }
    if (sameOffset && offsetRef >= 0 && offsetRef < kOffsetReferenceCount) OffsetItems[offsetRef]->setChecked(true);
    if (sameCycle && cycle >= 0 && cycle < kAdjustCycLenCount) CycleItems[cycle]->setChecked(true);
    if (p0)
      for (int m = 0; m < 2; ++m) {
        // Menu 0 covers the artery's pair of approaches and menu 1 the side street's. Flipping the
        // lowest bit with a ^ 1 gives the opposite approach, so the two directions of a pair must
        // be numbered as neighbours, even then odd, such as 2 and 3.
        const int a = m == 0 ? DIRight : DIInto;
        const SequenceIndex s = p0->ApproachData[a].ApproachWide.LeftPhaseSeq;
        const SequenceIndex o = p0->ApproachData[a ^ 1].ApproachWide.LeftPhaseSeq;
        // A choice on either of the two approaches is enough to open the menu for the pair.
        if (HasPhaseSequenceChoice(s) || HasPhaseSequenceChoice(o)) enablePhaseSeqPopupMenu(m, *route, *first);
      }
  }
  // Crossing artery and what is left.
  IntersectionLink* only = selected.size() == 1 ? selected.front() : nullptr;
  // Needs exactly one selected intersection, since the crossing artery is looked up from it;
  // IntersectingArteryClick asks for the same.
  ViewCrossingArtery->setEnabled(only && LinkedToPerpendicularArtery(route, only));
  CycleMenu->setEnabled(editing && anyUnlocked);
  OffsetMenu->setEnabled(editing);
}

void TDiagramPopupMenu::enablePhaseSeqPopupMenu(int menu, TDiagramRoute&, IntersectionLink& first) {
  const TIntersectTimingPlanRecord* p = CurrentPlanOf(&first);
  // Without a plan the menu stays as the reset left it: disabled, with all its items hidden.
  if (!p) return;
  const int a = menu == 0 ? DIRight : DIInto;
  const TApproachWideTimingPlanRecord& sa = p->ApproachData[a].ApproachWide;
  const TApproachWideTimingPlanRecord& so = p->ApproachData[a ^ 1].ApproachWide;
  // The layout follows from both opposing left-turn sequences together, and decides which of the
  // four items appear, their texts and the checked one.
  const TPhaseSequenceMenuLayout layout = PhaseSequenceMenuLayout(sa.LeftPhaseSeq, so.LeftPhaseSeq);
  PhaseMenu[menu]->setEnabled(true);
  for (int v = 0; v < 4; ++v) {
    QAction* item = PhaseItems[menu][v];
    item->setVisible(layout.Visible[v]);
    item->setText(layout.Captions[v]);
    item->setChecked(v == layout.Checked);
    // An item can be visible yet disabled, for instance when a lock forbids it. PhaseSeqClick asks
    // the same function, so what is offered here and what a click carries out agree.
    item->setEnabled(layout.Visible[v] && GetPhaseSequenceChoice(v, sa.LeftPhaseSeq, so.LeftPhaseSeq,
                                                                 sa.PhaseSequenceLock, so.PhaseSequenceLock)
                                              .Allowed);
  }
}

// ---------------------------------------------------------------------------
// Handlers

bool TDiagramPopupMenu::editTarget(EditTarget& t, bool needSelection) const {
  // Collects the active diagram, its window and its selection, and returns false unless the window
  // really shows that diagram and the diagram is in the list. On false, t may be partly filled and
  // must not be used.
  t.Route = form_.Views.ActiveDiagram();
  t.Window = dynamic_cast<TDiagramForm*>(form_.Views.ActiveDiagramWindow());
  if (!t.Route || !t.Window || t.Window->Route() != t.Route) return false;
  t.Index = Diagrams().IndexOf(t.Route);
  t.Selected = t.Route->SelectedIntersects;
  // Handlers that edit intersections pass needSelection as true; those for the flow and the
  // diagram type, which concern the whole diagram, pass false.
  if (needSelection && (t.Window->SelectionState() != SSIntersection || t.Selected.empty())) return false;
  return t.Index >= 0;
}

void TDiagramPopupMenu::push(std::unique_ptr<TUndoOperation> op) {
  // Ownership passes to the undo list. The handlers call this before they write the new value, so
  // the operation is built while the old one is still in place.
  DocumentUndoList().Add(std::move(op));
}

void TDiagramPopupMenu::beginEdit(EditTarget& t) {
  // Called for every intersection about to change, but only the first call clears the window's
  // selection state. A click that changes nothing thus leaves the selection alone. The handlers'
  // loops run over the copy in t and are not disturbed by this.
  if (!t.Changed) t.Window->SetSelectionState(SSNothing);
  t.Changed = true;
}

void TDiagramPopupMenu::endEdit(EditTarget& t, bool restoreIntersectionState) {
  // Lets handlers call this without testing first whether anything changed: no redraw, and the
  // document is not marked unsaved.
  if (!t.Changed) return;
  // Linked instances on other diagrams may have followed.
  for (int d = 0; d < Diagrams().Count(); ++d) Diagrams().At(d)->RedrawDiagram();
  // Lets the pending repaints happen while the selection is still set aside. Other events may run
  // here too, which is why the next test asks again whether the window shows the same diagram.
  QCoreApplication::processEvents();
  if (restoreIntersectionState && t.Window->Route() == t.Route) {
    // The list is put back before the state, so that the window never enters the intersection
    // state with an outdated selection.
    t.Route->SelectedIntersects = t.Selected;
    t.Window->SetSelectionState(SSIntersection);
  }
  Doc().DocumentSaved = false;
  if (TNetworkView::NetworkView) TNetworkView::NetworkView->update();
  // The commands' rules may have run while the selection was set aside for
  // the edit; they must not keep that state (the next key would be refused).
  if (form_.CommandSet) form_.CommandSet->UpdateActions();
}

void TDiagramPopupMenu::CycleLengthClick(int tag) {
  EditTarget t;
  // EnableAutoSubMenuClicks governs only the shortcut keys, which pass a negative tag; a clicked
  // item always goes ahead if there is a valid target.
  if ((tag < 0 && !EnableAutoSubMenuClicks) || !editTarget(t, true)) return;
  const float networkCycle = Doc().currentTimingPlan().CycleLength;
  for (IntersectionLink* n : t.Selected) {
    TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    if (!p || (p->IntersectionWide.TimingOptions & kTimingOptionCycleLengthLocked)) continue;
    // With a key, each intersection steps on from its own value, so a mixed selection stays mixed.
    // With an item, all of them get the same value.
    const int value = tag < 0 ? NextPopupValue(p->IntersectionWide.AdjustedCycle, kAdjustCycLenCount) : tag;
    // Skipping an unchanged value keeps empty steps out of the undo list, and the upper bound
    // guards the cast to the enumeration.
    if (value == p->IntersectionWide.AdjustedCycle || value >= kAdjustCycLenCount) continue;
    beginEdit(t);
    push(std::make_unique<TUndoCycleLength>(t.Index, n));
    p->IntersectionWide.AdjustedCycle = AdjustCycLenIndex(value);
    // Band widths depend on the cycle, so they are reset for both directions of the artery after
    // the new cycle is stored. The linked intersections are synchronised last, when this one is
    // complete.
    for (DirectionIndex d : {DIRight, DILeft})
      ResetNewBandWidth(t.Route->ArterialParameters, n->IntersectionParameters->Static, *p, kAllSpeedCategories, d,
                        networkCycle);
    SyncTightLinkedIntersects(t.Route, n);
  }
  // Tested here as well as in endEdit, because the GPS notice and the clearance check below must
  // not run when nothing changed.
  if (!t.Changed) return;
  endEdit(t, true);
  emit ChangeNotifier().GPSChanged(GPSChange::CycleTimes);
  CheckAllClearanceTimes();
}

void TDiagramPopupMenu::OffsetReferenceClick(int tag) {
  EditTarget t;
  if ((tag < 0 && !EnableAutoSubMenuClicks) || !editTarget(t, true)) return;
  const float networkCycle = Doc().currentTimingPlan().CycleLength;
  for (IntersectionLink* n : t.Selected) {
    TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    if (!p) continue;
    const int value = tag < 0 ? NextPopupValue(p->IntersectionWide.OffsetReference, kOffsetReferenceCount) : tag;
    if (value == p->IntersectionWide.OffsetReference || value >= kOffsetReferenceCount) continue;
    beginEdit(t);
    push(std::make_unique<TUndoOffsetReference>(t.Index, n));
    p->IntersectionWide.OffsetReference = OffsetReferenceIndex(value);
    // A new offset reference calls for new band offsets, where a new cycle length calls for new
    // band widths.
    for (DirectionIndex d : {DIRight, DILeft})
      ResetNewBandOff(t.Route->ArterialParameters, n->IntersectionParameters->Static, *p, kAllSpeedCategories, d,
                      networkCycle);
    SyncTightLinkedIntersects(t.Route, n);
  }
  // Needs no test before it, as endEdit returns at once when no intersection changed.
  endEdit(t, true);
}

void TDiagramPopupMenu::PhaseSeqClick(int menu, int tag) {
  EditTarget t;
  if (menu < 0 || menu > 1 || (tag < 0 && !EnableAutoSubMenuClicks) || !editTarget(t, true)) return;
  // Menu 0 edits the artery's left turns, menu 1 those of the side street; the opposite approach
  // is again found with a ^ 1.
  const int a = menu == 0 ? DIRight : DIInto;
  const float networkCycle = Doc().currentTimingPlan().CycleLength;
  for (IntersectionLink* n : t.Selected) {
    TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    if (!p) continue;
    TApproachWideTimingPlanRecord& sa = p->ApproachData[a].ApproachWide;
    TApproachWideTimingPlanRecord& so = p->ApproachData[a ^ 1].ApproachWide;
    // One choice yields a sequence for each of the two opposing approaches, with their locks taken
    // into account. A key's tag of -1 goes in as it is, so stepping to the next sequence is
    // settled there and not by NextPopupValue.
    const TPhaseSequenceChoice c =
        GetPhaseSequenceChoice(tag, sa.LeftPhaseSeq, so.LeftPhaseSeq, sa.PhaseSequenceLock, so.PhaseSequenceLock);
    // Passes over a refused choice and one that would leave both approaches as they are.
    if (!c.Allowed || (c.S == sa.LeftPhaseSeq && c.O == so.LeftPhaseSeq)) continue;
    beginEdit(t);
    push(std::make_unique<TUndoPhaseSequence>(t.Index, n, DirectionIndex(a)));
    sa.LeftPhaseSeq = c.S;
    so.LeftPhaseSeq = c.O;
    for (DirectionIndex d : {DIRight, DILeft})
      ResetNewBandOff(t.Route->ArterialParameters, n->IntersectionParameters->Static, *p, kAllSpeedCategories, d,
                      networkCycle);
    SyncTightLinkedIntersects(t.Route, n);
  }
  endEdit(t, true);
}

void TDiagramPopupMenu::BandActionClick(int k, int tag) {
  EditTarget t;
  if (k < 0 || k > 1 || (tag < 0 && !EnableAutoSubMenuClicks) || !editTarget(t, true)) return;
  // The band menus are not listed for platoon diagrams, and this keeps the handler in line with
  // that.
  if (t.Route->DiagramStatic.TypeOfDiagram == PlatoonProgression) return;
  for (IntersectionLink* n : t.Selected) {
    TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    if (!p) continue;
    // Intersections whose through movement in direction k has a designation other than 0 keep
    // their band action.
    if (GetMovementDesignation(t.Route->ArterialParameters, n->IntersectionParameters->Static, *p, DirectionIndex(k),
                               Through) != 0)
      continue;
    // A reference into the timing plan, so the assignment below changes the plan itself. The undo
    // operation is pushed before that.
    BandActionIndex& action = p->BandParameter[scDesignSpeed][k][BSThrough].Action;
    // A key steps differently at the starting intersection of direction k, for which the menu too
    // offers a narrower choice.
    const int value = tag < 0 ? NextBandAction(action, n == t.Route->FirstIntersect[k]) : tag;
    if (value == action || value >= kBandActionCount) continue;
    beginEdit(t);
    push(std::make_unique<TUndoBandAction>(t.Index, n, DirectionIndex(k)));
    action = BandActionIndex(value);
  }
  if (!t.Changed) return;
  // A single selected intersection passes its action on downstream. With several selected, the
  // user has named the intersections, and only those are set.
  if (t.Selected.size() == 1) PropagateThroughBandActionDownstream(t.Route, t.Selected.front(), scDesignSpeed, k);
  endEdit(t, true);
}

void TDiagramPopupMenu::QueueClick(int k, int tag) {
  EditTarget t;
  if (k < 0 || k > 1 || (tag < 0 && !EnableAutoSubMenuClicks) || !editTarget(t, true)) return;
  if (t.Route->DiagramStatic.TypeOfDiagram != PlatoonProgression) return;
  for (IntersectionLink* n : t.Selected) {
    TIntersectTimingPlanRecord* p = CurrentPlanOf(n);
    // The starting intersection of direction k is passed over, also when it is part of a larger
    // selection.
    if (!p || n == t.Route->FirstIntersect[k]) continue;
    if (GetMovementDesignation(t.Route->ArterialParameters, n->IntersectionParameters->Static, *p, DirectionIndex(k),
                               Through) == kMovementNotServed)
      continue;
    // The queue lane group lies in the intersection's static data, unlike the band action, which
    // belongs to the timing plan. The plan is needed here only to find out whether the through
    // movement is served.
    uint8_t& group = n->IntersectionParameters->Static.ApproachData[k].ApproachWide.QueueLaneGroup;
    const int value = tag < 0 ? NextPopupValue(group, 4) : tag;
    if (value == group || value >= 4) continue;
    beginEdit(t);
    push(std::make_unique<TUndoQueueLaneGroup>(t.Index, n, DirectionIndex(k)));
    group = uint8_t(value);
  }
  if (!t.Changed) return;
  // As with bands, only a lone selection carries its value on downstream.
  if (t.Selected.size() == 1) PropagateQueueLaneGroupDownstream(t.Route, t.Selected.front(), k);
  endEdit(t, true);
}

void TDiagramPopupMenu::ShowFlowClick(int k, int tag) {
  EditTarget t;
  if (k < 0 || k > 1 || (tag < 0 && !EnableAutoSubMenuClicks) || !editTarget(t, false)) return;
  // The same conditions that disable the flow menu, repeated because the handler can be reached
  // without it.
  if (t.Route->DiagramStatic.TypeOfDiagram != PlatoonProgression ||
      t.Route->ArterialParameters.ArterialWide.OneWayForbiddenDirection == DirectionIndex(k))
    return;
  FlowVisibilityEntry& flow = t.Route->ArterialParameters.FlowVisibility[k];
  const int value = tag < 0 ? NextPopupValue(flow.ShowFlow, kShowFlowCount) : tag;
  if (value == flow.ShowFlow || value >= kShowFlowCount) return;
  // Flow visibility belongs to the artery, so the selection is neither needed nor set aside, and
  // beginEdit and endEdit are not used. Undo, redraw and the unsaved mark are handled directly,
  // for this one diagram.
  push(std::make_unique<TUndoShowFlow>(t.Index, DirectionIndex(k)));
  flow.ShowFlow = ShowFlowIndex(value);
  t.Route->RedrawDiagram();
  Doc().DocumentSaved = false;
}

void TDiagramPopupMenu::TypeOfDiagramClick(int tag) {
  EditTarget t;
  if ((tag < 0 && !EnableAutoSubMenuClicks) || !editTarget(t, false)) return;
  ToggleDiagramType(t.Route, tag);
}

void TDiagramPopupMenu::IntersectingArteryClick() {
  TDiagramRoute* route = form_.Views.ActiveDiagram();
  if (!route || route->SelectedIntersects.size() != 1) return;
  TDiagramRoute* other = nullptr;
  IntersectionLink* node = nullptr;
  // Looks up the crossing diagram and its matching intersection; without one the click does
  // nothing.
  if (!GetPerpendicularLinkedIntersection(route, route->SelectedIntersects.front(), other, 0, node) || !other) return;
  NetworkViewHost().ViewDiagram(*other, node, false);
}

// ---------------------------------------------------------------------------

void InstallDiagramPopupMenu(TDiagramPopupMenu& menu) {
  // The constructor words the menu before the preference is applied, so this call brings it into
  // line. The wording does not follow the preference by itself: after a change,
  // ApplyDriveRuleWording has to be called again.
  menu.ApplyDriveRuleWording(Preferences().LayoutParams.LeftHandDrive());
}
