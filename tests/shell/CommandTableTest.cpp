// The main window's command table, its menus and tool bar, and the diagram
// pop-up menu, driven through the real main window on the sample.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPixmap>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/Splits.h"
#include "platform/MessageSink.h"
#include "shell/ActiveViewsWidgets.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/DocumentCommands.h"
#include "shell/VoiceControl.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

struct CommandTableRecordedWarnings : IScrollableWarning {
  int shown = 0;
  bool ShowModal(const QString&, const QStringList&, int) override { return ++shown, true; }
};

bool commandContextsOverlap(TShortcutContext a, TShortcutContext b) {
  return a == b || a == TShortcutContext::MainWindow || b == TShortcutContext::MainWindow;
}

class MainCommands : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    ASSERT_NE(form->CommandSet, nullptr);
    ASSERT_NE(form->DiagramPopup, nullptr);
    // Findings (clearance checks) are recorded, not shown.
    SetDisplayErrorMsgDlg(false);
    SetScrollableWarning(&warnings);
    // Paste's rules start from an empty clipboard, whatever an earlier test copied.
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    SetScrollableWarning(nullptr);
    MainWindowFixture::TearDown();
  }
  // The window of diagram m, active, with intersection p selected by a click.
  TDiagramForm* selectByClick(int m, int p) {
    TDiagramRoute* route = Diagrams().At(m - 1);
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(route);
    if (!w) return nullptr;
    form->BringToFore(w);
    w->FormActivate();
    w->PaintNow();
    QApplication::processEvents();
    const QPoint at = onColumn(route, p);
    QTest::mouseClick(w->PaintBox(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    return w;
  }
  static QPoint onColumn(TDiagramRoute* route, int p) {
    const TRect& f = route->DrawingParameter.TimeSpaceFrame;
    return QPoint(IntersectPointer(Diagrams().IndexOf(route), p)->Position, (f.Top + f.Bottom) / 2);
  }

  CommandTableRecordedWarnings warnings;
};

}  // namespace

// Every command shown has a caption and a routine (its own
// or its command set's action); no two commands live in one context share a
// shortcut, in the table and among the window's actions as built.
TEST_F(MainCommands, TableWalk) {
  std::set<QString> names;
  for (const TCommandRow& row : CommandTable()) {
    SCOPED_TRACE(row.Name.toStdString());
    EXPECT_TRUE(names.insert(row.Name).second) << "listed twice";
    EXPECT_FALSE(row.Caption.isEmpty());
    const TCommandRoutine routine = CommandRoutine(row.Id);
    EXPECT_NE(routine, TCommandRoutine::Unhandled) << "one routine";
    QAction* a = form->CommandSet->Action(row.Name);
    ASSERT_NE(a, nullptr) << "no action";
    if (routine == TCommandRoutine::CommandSetAction) {
      EXPECT_EQ(ExistingCommandAction(*form, row.Id), a);
    } else {
      EXPECT_EQ(ExistingCommandAction(*form, row.Id), nullptr) << "one routine";
    }
    EXPECT_FALSE(HintToolTip(row).isEmpty());
    if (!a->menu()) {
      // (The undo list adds the change it undoes.)
      EXPECT_TRUE(a->text().startsWith(row.Caption)) << a->text().toStdString();
      EXPECT_EQ(a->shortcut(), row.Shortcut.isEmpty() ? QKeySequence() : QKeySequence(row.Shortcut));
    }
    // Reachable: in a menu, on the tool bar, by its key or in the diagram
    // pop-up's "Trip &Log" sub-menu.
    const auto named = [&](const char* name) { return name && row.Name == QLatin1String(name); };
    const bool inTripLogPopup =
        std::any_of(std::begin(kTripLogPopupCommands), std::end(kTripLogPopupCommands), named) ||
        std::any_of(std::begin(kTripLogPopupCopyCommands), std::end(kTripLogPopupCopyCommands), named) ||
        std::any_of(std::begin(kTripLogRunCommands), std::end(kTripLogRunCommands), named);
    EXPECT_TRUE(row.Menu != TMenuPlace::None || row.ToolBarGroup >= 0 || !row.Shortcut.isEmpty() || inTripLogPopup);
    if (!row.Image.isEmpty()) {
      const QIcon icon(QStringLiteral(":/icons/") + row.Image);
      for (int size : {24, 48}) {  // 100 % and 200 %
        const QImage picture = icon.pixmap(size, size).toImage();
        ASSERT_FALSE(picture.isNull()) << row.Image.toStdString();
        int opaque = 0;
        for (int y = 0; y < picture.height(); ++y)
          for (int x = 0; x < picture.width(); ++x) opaque += qAlpha(picture.pixel(x, y)) > 0;
        EXPECT_GT(opaque, size * size / 8) << row.Image.toStdString() << " at " << size;
      }
    }
  }
  const std::vector<TCommandRow>& t = CommandTable();
  for (size_t i = 0; i < t.size(); ++i)
    for (size_t j = i + 1; j < t.size(); ++j)
      if (!t[i].Shortcut.isEmpty() && commandContextsOverlap(t[i].Context, t[j].Context)) {
        EXPECT_NE(QKeySequence(t[i].Shortcut), QKeySequence(t[j].Shortcut))
            << t[i].Name.toStdString() << " and " << t[j].Name.toStdString();
      }

  // Every action whose key is live in the main window, whoever made it.
  std::map<QKeySequence, QString> keys;
  std::set<QAction*> live;
  for (QAction* a : form->actions()) live.insert(a);
  std::function<void(QMenu*)> walk = [&](QMenu* m) {
    for (QAction* a : m->actions()) {
      live.insert(a);
      if (a->menu()) walk(a->menu());
    }
  };
  for (QAction* top : form->menuBar()->actions())
    if (top->menu()) walk(top->menu());
  for (QAction* a : form->MainToolBar->actions()) live.insert(a);
  for (QAction* a : live) {
    if (a->shortcut().isEmpty() || a->shortcutContext() == Qt::WidgetShortcut) continue;
    const auto [it, inserted] = keys.emplace(a->shortcut(), a->objectName());
    EXPECT_TRUE(inserted) << a->shortcut().toString().toStdString() << ": " << it->second.toStdString() << " and "
                          << a->objectName().toStdString();
  }
}

// Row i of the table is the command of id i, and each id names who carries
// it out; a value outside the ids is told apart as unhandled.
TEST(CommandIds, EachIdHasItsRowAndARoutine) {
  const std::vector<TCommandRow>& t = CommandTable();
  ASSERT_EQ(t.size(), size_t(kCommandIdCount));
  for (size_t i = 0; i < t.size(); ++i) {
    SCOPED_TRACE(t[i].Name.toStdString());
    EXPECT_EQ(int(t[i].Id), int(i)) << "out of the ids' order";
    EXPECT_NE(CommandRoutine(t[i].Id), TCommandRoutine::Unhandled);
  }
  EXPECT_EQ(CommandRoutine(TCommandId::Count), TCommandRoutine::Unhandled);
}

// What the table answers per id agrees with the rows as built in the window:
// a command its command set carries is not run by the table, only a
// checkable command has a check mark rule, and a checkable one without a
// rule is the command set's own switch.
TEST_F(MainCommands, RoutinesAgreeWithTheRows) {
  form->CommandSet->UpdateActions();
  for (const TCommandRow& row : CommandTable()) {
    SCOPED_TRACE(row.Name.toStdString());
    const TCommandRoutine routine = CommandRoutine(row.Id);
    if (routine == TCommandRoutine::CommandSetAction) {
      EXPECT_NE(ExistingCommandAction(*form, row.Id), nullptr);
      EXPECT_FALSE(RunCommand(*form, row.Id)) << "run by the table as well";
    }
    const std::optional<bool> checked = CommandChecked(*form, row.Id);
    if (checked) {
      EXPECT_TRUE(row.Checkable) << "a check mark on an action that cannot show it";
      EXPECT_EQ(form->CommandSet->Action(row.Name)->isChecked(), *checked);
    } else if (row.Checkable) {
      EXPECT_EQ(routine, TCommandRoutine::CommandSetAction) << "checkable without a rule";
    }
  }
  EXPECT_FALSE(RunCommand(*form, TCommandId::Count));
  EXPECT_EQ(ExistingCommandAction(*form, TCommandId::Count), nullptr);
}

// The menu bar and the tool bar follow the table.
TEST_F(MainCommands, MenusAndToolBarFromTheTable) {
  QStringList titles;
  for (QAction* top : form->menuBar()->actions()) titles << top->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "&Template", "&Optimize", "&Window", "&Help"}));
  QMenu* file = form->CommandSet->Menu(TMenuPlace::File);
  ASSERT_NE(file, nullptr);
  QStringList items;
  for (QAction* a : file->actions()) items << (a->isSeparator() ? QStringLiteral("|") : a->text());
  EXPECT_EQ(items, QStringList({"&New", "&Open...", "&Merge", "|", "&Reopen", "|", "&Save", "Save &As...",
                                "&Extract...", "&Import/Export UTDF 2.1 ...", "|", "&Close", "|", "&Print...",
                                "Pr&inter Setup...", "|", "E&xit"}));
  // Each row sits where the table places it.
  for (const auto& [row, a] : form->CommandSet->Actions()) {
    if (row->Menu == TMenuPlace::None) continue;
    QMenu* menu = form->CommandSet->Menu(row->Menu);
    bool found = false;
    for (QAction* item : menu->actions()) {
      if (item == a) found = row->SubMenu.isEmpty();
      if (item->menu() && item->menu()->title() == row->SubMenu && item->menu()->actions().contains(a)) found = true;
    }
    EXPECT_TRUE(found) << row->Name.toStdString();
    EXPECT_EQ(form->MainToolBar->actions().contains(a), row->ToolBarGroup >= 0) << row->Name.toStdString();
  }
  QStringList help;
  for (QAction* a : form->CommandSet->Menu(TMenuPlace::Help)->actions())
    if (a->isVisible()) help << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
  EXPECT_EQ(help, QStringList({"HelpContents", "HelpCommands", "HelpFrequentQuestions", "HelpUsersManualAction",
                               "HelpSampleDiagram", "HelpCheckVersionAction", "HelpHomePage", "HelpUserForums", "|",
                               "HelpAbout1"}));
  // The whole tool bar in its designed order ("|" a separator).
  QStringList barItems;
  for (QAction* a : form->MainToolBar->actions()) {
    QWidget* w = form->MainToolBar->widgetForAction(a);
    barItems << (a->isSeparator()                                       ? QStringLiteral("|")
              : w == static_cast<QWidget*>(form->TimingPlanButton)      ? QStringLiteral("TimingPlan")
              : w == static_cast<QWidget*>(form->ScaleLabel)            ? QStringLiteral("ZoomLabel")
              : w == static_cast<QWidget*>(form->ScaleBox)              ? QStringLiteral("Zoom")
                                                                        : a->objectName());
  }
  EXPECT_EQ(barItems, QStringList({"FileNew",
                                "FileOpen",
                                "FileSave",
                                "|",
                                "TimingPlan",
                                "|",
                                "ViewNetworkParameters",
                                "ViewDiagramParameters",
                                "ViewIntersectionParameters",
                                "|",
                                "EditToggleDgmType",
                                "EditPreviousPageAction",
                                "EditNextPageAction",
                                "|",
                                "ViewOutline",
                                "ViewNetwork",
                                "ViewPlots",
                                "ViewReport",
                                "ViewGPS",
                                "ViewOptions",
                                "|",
                                "ToggleGPSConnection",
                                "StartLoggingAction",
                                "ToggleSpeechRecognition",
                                "|",
                                "FilePrint",
                                "|",
                                "WindowRefresh",
                                "|",
                                "HelpContents",
                                "LessonaryAction",
                                "|",
                                "ZoomLabel",
                                "Zoom"}));
  // The report button's "Reports" drop-down.
  auto* reports = qobject_cast<QToolButton*>(form->MainToolBar->widgetForAction(action("ViewReport")));
  ASSERT_NE(reports, nullptr);
  ASSERT_NE(reports->menu(), nullptr);
  EXPECT_EQ(reports->menu()->title(), QStringLiteral("Reports"));
  EXPECT_EQ(reports->menu()->actions(), QList<QAction*>({action("ViewTimingPlanTableReportAction"),
                                                         action("ViewReport"), action("ViewTTandDReport")}));
  EXPECT_EQ(reports->popupMode(), QToolButton::MenuButtonPopup);

  // New, Open, Save | the timing-plan chooser | ... | the zoom box last.
  const QList<QAction*> bar = form->MainToolBar->actions();
  ASSERT_GE(bar.size(), 6);
  EXPECT_EQ(bar[0], action("FileNew"));
  EXPECT_EQ(bar[1], action("FileOpen"));
  EXPECT_EQ(bar[2], action("FileSave"));
  EXPECT_TRUE(bar[3]->isSeparator());
  EXPECT_EQ(form->MainToolBar->widgetForAction(bar[4]), static_cast<QWidget*>(form->TimingPlanButton));
  EXPECT_EQ(form->MainToolBar->widgetForAction(bar.last()), static_cast<QWidget*>(form->ScaleBox));
}

// Commands of the table's own driven through the window: the diagram type
// toggle with its undo, the tool-bar and status-bar switches, refresh.
TEST_F(MainCommands, ToggleDiagramTypeAndSwitches) {
  TDiagramForm* w = selectByClick(1, 1);
  ASSERT_NE(w, nullptr);
  TDiagramRoute* route = Diagrams().At(0);
  ASSERT_EQ(form->Views.GetFocusDiagram(true), route);
  form->CommandSet->UpdateActions();
  QAction* toggle = action("EditToggleDgmType");
  ASSERT_TRUE(toggle->isEnabled());
  const int undo0 = DocumentUndoList().Count();
  const DiagramTypeIndex steps[] = {PlatoonProgression, TimeLocation, TimeSpace};
  for (DiagramTypeIndex expected : steps) {
    route->DgmState &= uint8_t(~kDgmStateLayoutChanged);
    toggle->trigger();
    EXPECT_EQ(route->DiagramStatic.TypeOfDiagram, expected);
    EXPECT_TRUE(route->DgmState & kDgmStateLayoutChanged);
  }
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 3);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(route->DiagramStatic.TypeOfDiagram, TimeLocation);
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(route->DiagramStatic.TypeOfDiagram, TimeSpace);

  QAction* bar = action("ViewToolbar");
  ASSERT_TRUE(bar->isChecked());
  bar->trigger();
  EXPECT_TRUE(form->MainToolBar->isHidden());
  EXPECT_FALSE(bar->isChecked());
  EXPECT_EQ(Preferences().DesktopParams.ShowToolbar, 0);
  bar->trigger();
  EXPECT_FALSE(form->MainToolBar->isHidden());
  QAction* balloons = action("ViewTripLogBalloonHints");
  ASSERT_TRUE(Preferences().DesktopParams.ShowTripLogBalloons());
  form->CommandSet->UpdateActions();
  EXPECT_TRUE(balloons->isChecked());
  balloons->trigger();
  EXPECT_FALSE(Preferences().DesktopParams.ShowTripLogBalloons());
  EXPECT_FALSE(balloons->isChecked());
  balloons->trigger();
  EXPECT_TRUE(Preferences().DesktopParams.ShowTripLogBalloons());
  // The GPS commands sit on the tool bar between the views and Refresh.
  const QList<QAction*> tools = form->MainToolBar->actions();
  EXPECT_LT(tools.indexOf(action("ViewNetwork")), tools.indexOf(action("ViewGPS")));
  EXPECT_LT(tools.indexOf(action("ViewGPS")), tools.indexOf(action("ToggleGPSConnection")));
  EXPECT_LT(tools.indexOf(action("ToggleGPSConnection")), tools.indexOf(action("StartLoggingAction")));
  EXPECT_LT(tools.indexOf(action("StartLoggingAction")), tools.indexOf(action("WindowRefresh")));
  QAction* status = action("ViewStatusBar");
  status->trigger();
  EXPECT_TRUE(form->statusBar()->isHidden());
  status->trigger();
  EXPECT_FALSE(form->statusBar()->isHidden());

  route->SelectedIntersects = {route->FirstIntersect[0]};
  w->SetSelectionState(SSIntersection);
  const int paints = w->FullPaintCount();
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("WindowRefresh")->isEnabled());
  action("WindowRefresh")->trigger();
  EXPECT_GT(w->FullPaintCount(), paints);
  EXPECT_EQ(w->SelectionState(), SSIntersection);
}

// A right click on a sample intersection opens the pop-up; another offset
// reference changes the model, redraws and is undone.
TEST_F(MainCommands, PopupOffsetReferenceChangesAndUndoes) {
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* node = IntersectPointer(0, 2);
  ASSERT_EQ(route->SelectedIntersects, std::vector<IntersectionLink*>{node});
  ASSERT_EQ(w->SelectionState(), SSIntersection);

  QTest::mouseClick(w->PaintBox(), Qt::RightButton, Qt::NoModifier, onColumn(route, 2));
  QApplication::processEvents();
  QMenu* menu = form->DiagramPopup->Menu;
  ASSERT_TRUE(menu->isVisible());
  ASSERT_TRUE(form->DiagramPopup->OffsetMenu->isEnabled());
  const int before = CurrentPlanOf(node)->IntersectionWide.OffsetReference;
  EXPECT_TRUE(form->DiagramPopup->OffsetItems[before]->isChecked());
  const int chosen = (before + 3) % kOffsetReferenceCount;
  QAction* item = form->DiagramPopup->OffsetItems[chosen];
  ASSERT_TRUE(item->isEnabled());
  w->PaintNow();
  const int paints = w->FullPaintCount();
  const int undo0 = DocumentUndoList().Count();
  DocumentContext::instance().DocumentSaved = true;

  item->trigger();
  menu->hide();
  w->PaintNow();
  EXPECT_EQ(CurrentPlanOf(node)->IntersectionWide.OffsetReference, chosen);
  EXPECT_GT(w->FullPaintCount(), paints);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(w->SelectionState(), SSIntersection);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Offset Reference Point Change"));

  form->FileActions->UpdateActions();
  form->FileActions->EditUndo->trigger();
  EXPECT_EQ(CurrentPlanOf(node)->IntersectionWide.OffsetReference, before);
  EXPECT_EQ(DocumentUndoList().Count(), undo0);
}

// The parent items' keys, pressed in the diagram window: Ctrl+L steps the
// cycle length (Quadruple, then the two uncoordinated ones, then Full), also
// when the selection changed since the commands' rules last ran and when the
// keys follow one another at once; a locked cycle is left alone and pushes
// nothing; Ctrl+E steps the offset reference from 17 to 0.
TEST_F(MainCommands, PopupKeysStepValues) {
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  IntersectionLink* node = IntersectPointer(0, 2);
  TIntersectTimingPlanRecord* plan = CurrentPlanOf(node);
  plan->IntersectionWide.AdjustedCycle = QuadrupleCL;
  QAction* cycleKey = form->DiagramPopup->CycleLengthKey;
  // The rules last ran without a selection; the click's selection came after.
  w->SetSelectionState(SSNothing);
  form->CommandSet->UpdateActions();
  ASSERT_FALSE(cycleKey->isEnabled());
  w->SetSelectionState(SSIntersection);
  auto press = [w](Qt::Key key) { QTest::keyClick(w->PaintBox(), key, Qt::ControlModifier); };
  for (AdjustCycLenIndex expected : {UncoordinatedImpliedCL, UncoordinatedSpecifiedCL, Full}) {
    press(Qt::Key_L);
    EXPECT_EQ(plan->IntersectionWide.AdjustedCycle, expected);
  }
  // After an edit the rules hold the restored selection.
  EXPECT_TRUE(cycleKey->isEnabled());
  const int undo0 = DocumentUndoList().Count();
  plan->IntersectionWide.TimingOptions |= kTimingOptionCycleLengthLocked;
  press(Qt::Key_L);
  EXPECT_EQ(plan->IntersectionWide.AdjustedCycle, Full);
  EXPECT_EQ(DocumentUndoList().Count(), undo0);
  plan->IntersectionWide.TimingOptions &= uint8_t(~kTimingOptionCycleLengthLocked);

  plan->IntersectionWide.OffsetReference = OffsetReferenceIndex(17);
  press(Qt::Key_E);
  EXPECT_EQ(plan->IntersectionWide.OffsetReference, BeginThrough);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);

  // Without a selection the keys are disabled and change nothing.
  Diagrams().At(0)->SelectedIntersects.clear();
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(cycleKey->isEnabled());
  press(Qt::Key_L);
  EXPECT_EQ(plan->IntersectionWide.AdjustedCycle, Full);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
}

// Preparing the pop-up: two selected intersections with different offset
// references check none; band menus on time-space diagrams, flow and queue
// menus on platoon-progression ones; a one-way artery's forbidden direction
// is disabled; left-hand drive words the queue items.
TEST_F(MainCommands, PopupPreparation) {
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* a = IntersectPointer(0, 2);
  IntersectionLink* b = IntersectPointer(0, 3);
  ASSERT_NE(b, nullptr);
  CurrentPlanOf(a)->IntersectionWide.OffsetReference = BeginThrough;
  CurrentPlanOf(b)->IntersectionWide.OffsetReference = BeginGreen;
  route->SelectedIntersects = {a, b};
  TDiagramPopupMenu& popup = *form->DiagramPopup;
  popup.DiagramPopupMenuPopup();
  for (QAction* item : popup.OffsetItems) EXPECT_FALSE(item->isChecked());
  // The trip-log plots before the travel-time report, after the crossing artery.
  const QList<QAction*> items = popup.Menu->actions();
  const qsizetype crossing = items.indexOf(popup.ViewCrossingArtery), plots = items.indexOf(action("ViewPlots")),
                  report = items.indexOf(action("ViewTTandDReport"));
  EXPECT_EQ(plots, crossing + 1);
  EXPECT_EQ(report, plots + 1);
  EXPECT_EQ(action("ViewPlots")->text(), QStringLiteral("&Plots from Trip Logs..."));
  EXPECT_TRUE(popup.Menu->actions().contains(popup.BandMenu[0]->menuAction()));
  EXPECT_FALSE(popup.Menu->actions().contains(popup.QueueMenu[0]->menuAction()));
  EXPECT_FALSE(popup.Menu->actions().contains(popup.FlowMenu[0]->menuAction()));
  EXPECT_TRUE(popup.BandMenu[1]->isEnabled());

  route->ArterialParameters.ArterialWide.OneWayForbiddenDirection = DILeft;
  popup.DiagramPopupMenuPopup();
  EXPECT_TRUE(popup.BandMenu[0]->isEnabled());
  EXPECT_FALSE(popup.BandMenu[1]->isEnabled());
  route->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  popup.DiagramPopupMenuPopup();
  EXPECT_TRUE(popup.Menu->actions().contains(popup.QueueMenu[0]->menuAction()));
  EXPECT_FALSE(popup.Menu->actions().contains(popup.BandMenu[0]->menuAction()));
  EXPECT_TRUE(popup.FlowMenu[0]->isEnabled());
  EXPECT_FALSE(popup.FlowMenu[1]->isEnabled());
  EXPECT_FALSE(popup.QueueMenu[1]->isEnabled());
  EXPECT_TRUE(popup.QueueMenu[0]->isEnabled());

  EXPECT_EQ(popup.QueueItems[0][1]->text(), QStringLiteral("&Left-Turn"));
  Preferences().LayoutParams.DriveRule = 1;
  PreferenceLoadHost().ReverseDiagramMenuForDriveRule(Preferences().LayoutParams);
  EXPECT_EQ(popup.QueueItems[0][1]->text(), QStringLiteral("&Right-Turn"));
  EXPECT_EQ(popup.QueueItems[0][2]->text(), QStringLiteral("&Left-Turn"));
  Preferences().LayoutParams.DriveRule = 0;
  PreferenceLoadHost().ReverseDiagramMenuForDriveRule(Preferences().LayoutParams);
  EXPECT_EQ(popup.QueueItems[0][1]->text(), QStringLiteral("&Left-Turn"));
}

// A band action set from the pop-up at one intersection: one undo entry per
// changed intersection, the downstream offer asked once, and both undone.
TEST_F(MainCommands, PopupBandActionWithDownstreamOffer) {
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  IntersectionLink* node = IntersectPointer(0, 2);
  IntersectionLink* next = node->NextIntersect[0];
  ASSERT_NE(next, nullptr);
  auto action = [](IntersectionLink* n) { return CurrentPlanOf(n)->BandParameter[scDesignSpeed][0][BSThrough].Action; };
  const BandActionIndex before = action(node), nextBefore = action(next);
  const BandActionIndex chosen = before == BATaper ? BAClip : BATaper;
  const int undo0 = DocumentUndoList().Count();
  rec.answers = {mrYes};
  form->DiagramPopup->DiagramPopupMenuPopup();
  ASSERT_TRUE(form->DiagramPopup->BandMenu[0]->isEnabled());
  form->DiagramPopup->BandItems[0][chosen]->trigger();
  EXPECT_EQ(action(node), chosen);
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_TRUE(rec.asked[0].text.contains(QStringLiteral("Would you like to set all through band actions")));
  EXPECT_EQ(action(next), chosen);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 2);
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(action(next), nextBefore);
  EXPECT_EQ(action(node), chosen);
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(action(node), before);
}

// A cycle length set from the pop-up at an intersection whose timings another
// artery's instance shares: the instance follows, and the one undo entry of
// the change gives both their records back as they were.
TEST_F(MainCommands, PopupCycleChangeFollowedByLinkedInstanceAndUndone) {
  MakeIntersectionLinks();
  int m = 0, p = 0;
  IntersectionLink* linked = nullptr;
  for (int d = 0; d < Diagrams().Count() && !linked; ++d) {
    int position = 0;
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n && !linked; n = n->NextIntersect[0]) {
      ++position;
      for (LinkTensionIndex kind : {LTEverything, LTTimings})
        if (IntersectionLink* other = n->NextLinkedIntPtr[kind]; other && other != n && !linked) {
          m = d + 1;
          p = position;
          linked = other;
        }
    }
  }
  ASSERT_NE(linked, nullptr) << "the sample links its arteries";
  TDiagramForm* w = selectByClick(m, p);
  ASSERT_NE(w, nullptr);
  IntersectionLink* node = IntersectPointer(m - 1, p);
  auto records = [](IntersectionLink* n) {
    const TIntersectTimingPlanRecord& plan = *CurrentPlanOf(n);
    const TIntersectStaticRecord& st = n->IntersectionParameters->Static;
    return QByteArray(reinterpret_cast<const char*>(&plan), sizeof plan) +
           QByteArray(reinterpret_cast<const char*>(&st.ApproachData), sizeof st.ApproachData);
  };
  const QByteArray nodeBefore = records(node), linkedBefore = records(linked);
  const int before = CurrentPlanOf(node)->IntersectionWide.AdjustedCycle;
  const int chosen = before == Half ? DoubleCL : Half;
  const int undo0 = DocumentUndoList().Count();
  form->DiagramPopup->DiagramPopupMenuPopup();
  ASSERT_TRUE(form->DiagramPopup->CycleItems[chosen]->isEnabled());
  form->DiagramPopup->CycleItems[chosen]->trigger();
  EXPECT_EQ(CurrentPlanOf(node)->IntersectionWide.AdjustedCycle, chosen);
  EXPECT_EQ(CurrentPlanOf(linked)->IntersectionWide.AdjustedCycle, chosen);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Cycle Length Change"));
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(records(node), nodeBefore);
  EXPECT_EQ(records(linked), linkedBefore);
}

// A queue lane group set from the pop-up of a platoon-progression diagram and
// carried downstream on request: the change and the carrying are one undo
// entry each, and undoing the carrying gives every intersection downstream
// its own lane group back.
TEST_F(MainCommands, PopupQueueCarriedDownstreamAndUndone) {
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  TDiagramRoute* route = Diagrams().At(0);
  route->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  IntersectionLink* node = IntersectPointer(0, 2);
  auto group = [](IntersectionLink* n) {
    return int(n->IntersectionParameters->Static.ApproachData[DIRight].ApproachWide.QueueLaneGroup);
  };
  // Downstream lane groups of their own, unlike the one chosen.
  std::vector<int> downstream;
  int own = 0;
  for (IntersectionLink* n = node->NextIntersect[DIRight]; n; n = n->NextIntersect[DIRight]) {
    n->IntersectionParameters->Static.ApproachData[DIRight].ApproachWide.QueueLaneGroup = uint8_t(own % 3);
    downstream.push_back(own++ % 3);
  }
  ASSERT_FALSE(downstream.empty());
  const int before = group(node);
  const int chosen = before == 3 ? 1 : 3;
  const int undo0 = DocumentUndoList().Count();
  rec.answers = {mrYes};
  form->DiagramPopup->DiagramPopupMenuPopup();
  ASSERT_TRUE(form->DiagramPopup->QueueMenu[0]->isEnabled());
  form->DiagramPopup->QueueItems[0][chosen]->trigger();
  ASSERT_EQ(rec.asked.size(), 1u);
  EXPECT_EQ(group(node), chosen);
  for (IntersectionLink* n = node->NextIntersect[DIRight]; n; n = n->NextIntersect[DIRight])
    EXPECT_EQ(group(n), chosen);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 2);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Queue Lane Group Change"));
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  std::vector<int> restored;
  for (IntersectionLink* n = node->NextIntersect[DIRight]; n; n = n->NextIntersect[DIRight])
    restored.push_back(group(n));
  EXPECT_EQ(restored, downstream);
  EXPECT_EQ(group(node), chosen);
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(group(node), before);
}

// The question whether to carry a queue lane group downstream names the
// group as the pop-up's item does: "Maximum" (not the plain "Largest"), and
// the turns swapped under left-hand drive.
TEST_F(MainCommands, PopupQueueQuestionNamesTheGroupAsTheMenuDoes) {
  struct Case {
    bool leftHandDrive;
    int group;
    const char* caption;
  };
  const Case cases[] = {{false, 3, "Maximum"}, {false, 1, "Left-Turn"}, {true, 1, "Right-Turn"}, {true, 2, "Left-Turn"}};
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  Diagrams().At(0)->DiagramStatic.TypeOfDiagram = PlatoonProgression;
  IntersectionLink* node = IntersectPointer(0, 2);
  ASSERT_TRUE(node->NextIntersect[DIRight]);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.caption) + (c.leftHandDrive ? " left-hand" : " right-hand"));
    node->IntersectionParameters->Static.ApproachData[DIRight].ApproachWide.QueueLaneGroup = 0;
    form->DiagramPopup->ApplyDriveRuleWording(c.leftHandDrive);
    rec.asked.clear();
    rec.answers = {mrNo};
    form->DiagramPopup->DiagramPopupMenuPopup();
    form->DiagramPopup->QueueItems[0][c.group]->trigger();
    ASSERT_EQ(rec.asked.size(), 1u);
    EXPECT_TRUE(rec.asked[0].text.contains(QStringLiteral(" queue lane group to %1.\r\n").arg(c.caption)))
        << rec.asked[0].text.toStdString();
  }
}

// "Flip Diagram Orientation" from the pop-up flips the focus diagram, undoably.
TEST_F(MainCommands, PopupFlipsTheDiagram) {
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  TDiagramRoute* route = Diagrams().At(0);
  IntersectionLink* first = route->FirstIntersect[0];
  IntersectionLink* last = route->FirstIntersect[1];
  const int undo0 = DocumentUndoList().Count();
  form->DiagramPopup->DiagramPopupMenuPopup();
  ASSERT_TRUE(form->DiagramPopup->FlipDiagramOrientation->isEnabled());
  form->DiagramPopup->FlipDiagramOrientation->trigger();
  EXPECT_EQ(route->FirstIntersect[0], last);
  EXPECT_EQ(DocumentUndoList().Count(), undo0 + 1);
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  EXPECT_EQ(route->FirstIntersect[0], first);
}

// Each enabling rule answers as its context says: with an intersection of
// the sample selected, with its diagram active and nothing selected, and
// with no document. Every command of the table is listed, so a new one
// comes with its expected states.
TEST_F(MainCommands, EnablingRulesFollowTheirContext) {
  // The voice toggle is enabled wherever this build can recognise speech.
  const bool voice = TVoiceControl::EngineAvailable();
  struct Expected {
    const char* name;
    bool selected, plain, empty;
  };
  const Expected table[] = {
      {"FileNew", 1, 1, 1},
      {"FileOpen", 1, 1, 1},
      {"FileReopen", 1, 1, 1},
      {"FileDiagramMerge", 1, 1, 0},
      {"FileTimingPlanMerge", 1, 1, 0},
      {"FileUTDFMerge", 1, 1, 0},
      {"FileSave", 1, 1, 0},
      {"FileSaveAs", 1, 1, 0},
      {"FileExtract", 1, 1, 0},
      {"FileUTDFTransfer", 1, 1, 1},
      {"FileClose", 1, 1, 0},
      {"FilePrint", 1, 1, 0},
      {"FilePrintSetup", 1, 1, 1},
      {"FileExit", 1, 1, 1},
      {"EditUndo", 0, 0, 0},
      {"EditCutDiagram", 1, 1, 0},
      {"EditCutIntersection", 1, 0, 0},
      {"EditCopyDiagram", 1, 1, 0},
      {"EditCopyIntersection", 1, 0, 0},
      {"EditCopyTemplate", 1, 1, 0},
      // The sample has geographic coordinates; no document has none.
      {"EditCopyGeoCoordinatesTextTable", 1, 1, 0},
      {"EditCopyGeoCoordinatesGpx", 1, 1, 0},
      {"EditCopyGeoCoordinatesKml", 1, 1, 0},
      {"EditPaste", 0, 0, 0},
      {"EditLinkIntersections", 1, 0, 0},
      {"EditLinkCommonIDs", 1, 1, 0},
      {"EditSplitDiagramAction", 1, 0, 0},
      {"EditPreviousPageAction", 0, 0, 0},
      {"EditNextPageAction", 0, 0, 0},
      {"EditPreviousTimingPlanAction", 0, 0, 0},
      {"EditNextTimingPlanAction", 1, 1, 0},
      {"EditToggleDgmType", 1, 1, 0},
      {"CycleLengthKey", 1, 0, 0},
      {"OffsetReferenceKey", 1, 0, 0},
      {"PhaseSequenceKey", 1, 0, 0},
      {"SideStreetPhaseKey", 1, 0, 0},
      {"ForwardBandOrQueueKey", 1, 0, 0},
      {"ReverseBandOrQueueKey", 1, 0, 0},
      {"ViewTimingPlanTableReportAction", 1, 1, 0},
      {"ViewReport", 1, 1, 0},
      {"ViewNetworkParameters", 1, 1, 0},
      {"ViewDiagramParameters", 1, 1, 0},
      {"ViewOutline", 1, 1, 1},
      {"ViewNetwork", 1, 1, 1},
      // The sample has no trip logs to plot or report.
      {"ViewPlots", 0, 0, 0},
      {"ViewTTandDReport", 0, 0, 0},
      {"ViewIntersectionParameters", 1, 0, 0},
      {"ViewToolbar", 1, 1, 1},
      {"ViewStatusBar", 1, 1, 1},
      {"ViewHints", 1, 1, 1},
      {"ViewTripLogBalloonHints", 1, 1, 1},
      {"ViewCycleTimer", 1, 1, 1},
      {"ViewGPS", 1, 1, 1},
      {"ViewOptions", 1, 1, 1},
      {"ToggleGPSConnection", 1, 1, 1},
      {"StartLoggingAction", 0, 0, 0},
      {"ToggleSpeechRecognition", voice, voice, voice},
      {"LessonaryAction", 0, 0, 0},  // hidden without the tutorial program
      // The sample has no trip logs: nothing is under the mouse.
      {"ViewTripLogPropertiesAction", 0, 0, 0},
      {"ViewTripLogDetailsAction", 0, 0, 0},
      {"ViewTripLogPlaybackAction", 0, 0, 0},
      {"EditCopyTripLogAsKMLAction", 0, 0, 0},
      {"EditCopyTripLogAsGPXAction", 0, 0, 0},
      {"EditCopyTripLogStopsAsKMLAction", 0, 0, 0},
      {"EditHideTripLogAction", 0, 0, 0},
      {"EditShowOnlyTripLogAction", 0, 0, 0},
      {"EditShowTripLogPointsAction", 0, 0, 0},
      {"EditDeleteTripLogPointAction", 0, 0, 0},
      {"EditDeleteTripLogRunAction", 0, 0, 0},
      {"EditEnableOnlyTripLogRunAction", 0, 0, 0},
      {"EditSplitTripLogAction", 0, 0, 0},
      {"TemplateApplyOne", 1, 1, 0},
      {"TemplateApplyAll", 1, 1, 0},
      {"TemplateSave", 1, 1, 0},
      {"OptimizeOffsetsAction", 1, 1, 0},
      {"OptimizeFineTuneAction", 1, 1, 0},
      {"OptimizePlanTransitionAction", 1, 1, 0},
      {"OptimizeShiftOffsetsAction", 1, 1, 0},
      {"OptimizeLockTimingsAction", 1, 1, 0},
      {"WindowDockArrange", 1, 1, 0},
      {"WindowRefresh", 1, 1, 1},
      {"HelpContents", 1, 1, 1},
      {"HelpCommands", 1, 1, 1},
      {"HelpFrequentQuestions", 1, 1, 1},
      {"HelpUsersManualAction", 1, 1, 1},
      {"HelpSampleDiagram", 1, 1, 1},
      {"HelpHomePage", 1, 1, 1},
      {"HelpUserForums", 1, 1, 1},
      {"HelpCheckVersionAction", 1, 1, 1},
      {"HelpAbout1", 1, 1, 1},
      // The network view is fitted: nothing to scroll to.
      {"NextIntersectNorthAction", 0, 0, 0},
      {"NextIntersectSouthAction", 0, 0, 0},
      {"NextIntersectEastAction", 0, 0, 0},
      {"NextIntersectWestAction", 0, 0, 0},
  };
  std::set<QString> listed;
  for (const Expected& e : table) {
    EXPECT_TRUE(listed.insert(QString::fromLatin1(e.name)).second) << e.name;
    EXPECT_NE(action(e.name), nullptr) << e.name << " is not a command";
  }
  for (const auto& [row, a] : form->CommandSet->Actions())
    EXPECT_TRUE(listed.count(row->Name)) << row->Name.toStdString() << " has no expected states";

  auto check = [&](const char* context, bool Expected::*state) {
    form->CommandSet->UpdateActions();
    for (const Expected& e : table)
      if (QAction* a = action(e.name)) {
        EXPECT_EQ(a->isEnabled(), e.*state) << e.name << " " << context;
      }
  };
  TDiagramForm* w = selectByClick(1, 2);
  ASSERT_NE(w, nullptr);
  check("with an intersection selected", &Expected::selected);

  // What a change of context switches on.
  action("EditCopyIntersection")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(selectByClick(1, 3), w);
  form->CommandSet->UpdateActions();
  EXPECT_TRUE(action("EditPaste")->isEnabled()) << "an intersection copied, another selected";
  action("EditNextTimingPlanAction")->trigger();
  form->CommandSet->UpdateActions();
  EXPECT_TRUE(action("EditPreviousTimingPlanAction")->isEnabled()) << "on the second plan";
  EXPECT_FALSE(action("EditNextTimingPlanAction")->isEnabled()) << "on the last plan";
  EXPECT_TRUE(action("EditUndo")->isEnabled()) << "after a plan switch";
  ASSERT_TRUE(DocumentUndoList().UndoLastOperation());
  QGuiApplication::clipboard()->clear();

  Diagrams().At(0)->SelectedIntersects.clear();
  w->SetSelectionState(SSNothing);
  DocumentUndoList().Clear();
  check("with nothing selected", &Expected::plain);

  DocumentContext::instance().DocumentSaved = true;
  action("FileClose")->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(Diagrams().IsEmpty());
  check("with no document", &Expected::empty);
}
