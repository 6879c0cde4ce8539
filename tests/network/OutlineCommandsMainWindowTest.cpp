// The arterial outline's showing, report, split and link commands through
// the real main window on the sample, whose two arteries share one
// intersection: View Diagram brings forward every diagram holding the
// intersection, the pop-up offers the main window's trip-log reports and
// split for the outline's selection, and after its link edits the network
// view frames the sub-networks as they lie.
#include <gtest/gtest.h>

#include "common/EveryIntersection.h"
#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>

#include "analysis/windows/TripPlotsForm.h"
#include "analysis/windows/TripSelectionForm.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/RingChecker.h"
#include "network/NetworkLayout.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/CorvantaMainForm.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/ViewsHostDoubles.h"
#include "triplog/TripLog.h"

namespace {

class OutlineCommandsMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    ASSERT_EQ(Diagrams().Count(), 2);
    form->findChild<QAction*>(QStringLiteral("ViewOutline"))->trigger();
    outline = TDiagramOutlineDlg::Outline;
    ASSERT_NE(outline, nullptr);
    QApplication::processEvents();
    // Every diagram window the main window brings forward, in order.
    raising = std::make_unique<RecordingRaise>(form->Views.Host(), raised);
    raisingScope = std::make_unique<ScopedViewsHost>(form->Views, raising.get());
  }
  void TearDown() override {
    TestDialogs().OffAny();
    raisingScope.reset();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  QAction* action(const char* name) const { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  // A click on the node, the outline being the view the user works in.
  void select(const void* data) {
    QTreeWidgetItem* item = outline->GetNodeWithData(data);
    ASSERT_NE(item, nullptr);
    // Expanded, so that Add on a diagram node adds an intersection.
    (item->parent() ? item->parent() : item)->setExpanded(true);
    form->activateWindow();
    outline->DiagramOutline->setFocus();
    outline->DiagramOutline->clearSelection();
    outline->DiagramOutline->setCurrentItem(item);
    item->setSelected(true);
    outline->DiagramOutlineChange();
  }
  void undo() {
    form->CommandSet->UpdateActions();
    action("EditUndo")->trigger();
  }
  // The smallest rectangle around every intersection's network position.
  static TNtwrkRect positionsBounds() {
    TNtwrkRect r{1e30f, -1e30f, 1e30f, -1e30f};
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
        const auto& w = n->IntersectionParameters->Static.IntersectionWide;
        r.MinX = std::min(r.MinX, w.XNtwrk);
        r.MaxX = std::max(r.MaxX, w.XNtwrk);
        r.MinY = std::min(r.MinY, w.YNtwrk);
        r.MaxY = std::max(r.MaxY, w.YNtwrk);
      }
    return r;
  }
  static void expectExtentFramesThePositions(const char* after) {
    const TNtwrkRect bounds = positionsBounds();
    const TNtwrkRect& extent = NetworkLayout().NetworkExtent;
    EXPECT_NEAR(extent.MinX, bounds.MinX, 0.5) << after;
    EXPECT_NEAR(extent.MaxX, bounds.MaxX, 0.5) << after;
    EXPECT_NEAR(extent.MinY, bounds.MinY, 0.5) << after;
    EXPECT_NEAR(extent.MaxY, bounds.MaxY, 0.5) << after;
  }

  QTemporaryDir dir;
  RecordingMessageSink messages;
  ScopedMessageSink sinkScope{&messages};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramOutlineDlg* outline = nullptr;
  // Passes every request on to the main window's host, noting each window raised.
  struct RecordingRaise : ForwardingViewsHost {
    RecordingRaise(IActiveViewsHost& next, std::vector<TDiagramRoute*>& raised)
        : ForwardingViewsHost(next), raised_(raised) {}
    void BringToFore(TDiagramRoute& route) override {
      raised_.push_back(&route);
      ForwardingViewsHost::BringToFore(route);
    }
    std::vector<TDiagramRoute*>& raised_;
  };
  std::vector<TDiagramRoute*> raised;
  std::unique_ptr<RecordingRaise> raising;
  std::unique_ptr<ScopedViewsHost> raisingScope;
};

}  // namespace

// View Diagram of the shared intersection brings forward its own diagram and
// the crossing one and selects the intersection in its own; of an
// intersection on one artery only its diagram. The links list's View
// Diagram does the same from the row's diagram.
TEST_F(OutlineCommandsMainWindow, ViewDiagramShowsEveryDiagramHoldingTheIntersection) {
  TDiagramRoute* first = Diagrams().At(0);
  TDiagramRoute* second = Diagrams().At(1);
  IntersectionLink* shared = IntersectPointer(0, 3);
  IntersectionLink* own = IntersectPointer(0, 1);
  ASSERT_EQ(shared->NextLinkedIntPtr[LTEverything], IntersectPointer(1, 2));

  const struct {
    IntersectionLink* node;
    std::vector<TDiagramRoute*> raised;
  } cases[] = {{shared, {first, second}}, {own, {first}}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(select(c.node));
    ASSERT_TRUE(outline->ViewDiagramAction->isEnabled());
    raised.clear();
    outline->ViewDiagramAction->trigger();
    EXPECT_EQ(raised, c.raised) << c.node->IntersectionParameters->NameOfIntAndID().toStdString();
    EXPECT_EQ(first->SelectedIntersects, (std::vector<IntersectionLink*>{c.node}));
    EXPECT_EQ(TCorvantaMainForm::DiagramWindowOf(first)->SelectionState(), SSIntersection);
  }

  // One row of the shared intersection's group: the one on the crossing artery.
  ASSERT_NO_FATAL_FAILURE(select(shared));
  outline->LinksListView->clearSelection();
  int row = -1;
  for (size_t i = 0; i < outline->LinkRows.size(); ++i)
    if (outline->LinkRows[i].Intersection == IntersectPointer(1, 2)) row = int(i);
  ASSERT_GE(row, 0);
  outline->LinksListView->topLevelItem(row)->setSelected(true);
  ASSERT_TRUE(outline->ViewLinkedDiagramAction->isEnabled());
  raised.clear();
  outline->ViewLinkedDiagramAction->trigger();
  EXPECT_EQ(raised, (std::vector<TDiagramRoute*>{second, first}));
  EXPECT_EQ(second->SelectedIntersects, (std::vector<IntersectionLink*>{IntersectPointer(1, 2)}));

  // The network view's View Diagram after a right click on the shared
  // intersection shows both diagrams as well.
  TNetworkView* view = TNetworkView::NetworkView;
  ASSERT_NE(view, nullptr);
  QTest::mouseClick(view->PaintBox(), Qt::RightButton, Qt::NoModifier, QPoint(shared->XPos, shared->YPos));
  QApplication::processEvents();
  view->PopupMenu()->close();
  ASSERT_TRUE(view->EditArtFrame == first || view->EditArtFrame == second);
  ASSERT_TRUE(view->EditIntersect == shared || view->EditIntersect == IntersectPointer(1, 2));
  raised.clear();
  view->ViewDiagram1Click();
  EXPECT_EQ(raised.size(), 2u);
  EXPECT_EQ(std::count(raised.begin(), raised.end(), first), 1);
  EXPECT_EQ(std::count(raised.begin(), raised.end(), second), 1);
}

// The pop-up carries the trip-log plots and the travel time report after
// View Diagram and the split after Collapse All; they act on the outline's
// selected diagram, and the split, offered only at a middle intersection,
// is undone to identical intersections.
TEST_F(OutlineCommandsMainWindow, PopupReportAndSplitItemsFollowTheSelection) {
  TDiagramRoute* second = Diagrams().At(1);
  IntersectionLink* middle = IntersectPointer(1, 2);
  ASSERT_NE(middle->NextIntersect[0], nullptr);
  ASSERT_NO_FATAL_FAILURE(select(middle));
  ASSERT_EQ(form->Views.GetFocusDiagram(true), second);
  outline->DiagramOutlinePopup();
  const QList<QAction*> items = outline->PopupMenu->actions();
  QAction* plots = action("ViewPlots");
  QAction* report = action("ViewTTandDReport");
  QAction* split = action("EditSplitDiagramAction");
  ASSERT_TRUE(plots && report && split);
  const auto at = [&](QAction* a) { return items.indexOf(a); };
  EXPECT_EQ(at(plots), at(outline->ViewDiagramAction) + 1);
  EXPECT_EQ(at(report), at(outline->ViewDiagramAction) + 2);
  EXPECT_EQ(at(split), at(outline->CollapseAction) + 1);
  EXPECT_TRUE(split->isEnabled());
  // Opened again, nothing is added twice.
  outline->DiagramOutlinePopup();
  EXPECT_EQ(outline->PopupMenu->actions().size(), items.size());

  // Both need a trip log shown on the diagram.
  form->EnableDiagramButtons();
  form->CommandSet->UpdateActions();
  EXPECT_FALSE(report->isEnabled());
  EXPECT_FALSE(plots->isEnabled());
  TTripLog shown;
  second->VisibleTripLogs.push_back(&shown);
  form->EnableDiagramButtons();
  form->CommandSet->UpdateActions();
  // The report dialogs open for the outline's diagram, not the first one.
  ASSERT_TRUE(report->isEnabled());
  ASSERT_TRUE(plots->isEnabled());
  std::vector<TDiagramRoute*> offered;
  TestDialogs().OnAny([&](QDialog& d) {
    if (auto* plotsDialog = dynamic_cast<TTripTripPlotsForm*>(&d))
      offered.push_back(plotsDialog->MyDiagramForm);
    else if (auto* reportDialog = dynamic_cast<TTripTravelTimeAndDelayForm*>(&d))
      offered.push_back(reportDialog->MyDiagramForm);
    return int(QDialog::Rejected);
  });
  plots->trigger();
  report->trigger();
  second->VisibleTripLogs.clear();
  EXPECT_EQ(offered, (std::vector<TDiagramRoute*>{second, second}));

  // Not at an end of the artery.
  ASSERT_NO_FATAL_FAILURE(select(second->FirstIntersect[1]));
  outline->DiagramOutlinePopup();
  EXPECT_FALSE(split->isEnabled());

  const std::vector<QByteArray> before = everyIntersection();
  const int count = NumberOfIntersects(second->FirstIntersect[0]);
  ASSERT_NO_FATAL_FAILURE(select(middle));
  outline->DiagramOutlinePopup();
  ASSERT_TRUE(split->isEnabled());
  split->trigger();
  ASSERT_EQ(Diagrams().Count(), 3);
  EXPECT_EQ(outline->DiagramOutline->topLevelItemCount(), 3);
  EXPECT_LT(NumberOfIntersects(second->FirstIntersect[0]), count);
  EXPECT_TRUE(ringtest::RingsAreSound());
  undo();
  ASSERT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(outline->DiagramOutline->topLevelItemCount(), 2);
  EXPECT_EQ(NumberOfIntersects(Diagrams().At(1)->FirstIntersect[0]), count);
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_EQ(after, before) << differing(after, before);
}

// Breaking the crossing link leaves two sub-networks laid side by side; after
// that edit, after adding an intersection and after linking them again by a
// drop in the tree, the network view's extent is the rectangle around
// every intersection as it lies.
TEST_F(OutlineCommandsMainWindow, LinkEditsFrameTheSubNetworksAsTheyLie) {
  ASSERT_NE(TNetworkView::NetworkView, nullptr);
  IntersectionLink* shared = IntersectPointer(0, 3);
  IntersectionLink* crossing = IntersectPointer(1, 2);

  ASSERT_NO_FATAL_FAILURE(select(shared));
  outline->LinksListView->clearSelection();
  for (size_t i = 0; i < outline->LinkRows.size(); ++i)
    if (outline->LinkRows[i].Intersection == crossing) outline->LinksListView->topLevelItem(int(i))->setSelected(true);
  ASSERT_TRUE(outline->BreakLinkAction->isEnabled());
  messages.answers = {mrYes};
  outline->BreakLinkAction->trigger();
  ASSERT_NE(shared->NextLinkedIntPtr[LTEverything], crossing);
  expectExtentFramesThePositions("breaking the link");

  ASSERT_NO_FATAL_FAILURE(select(Diagrams().At(1)));
  outline->AddAction->trigger();
  ASSERT_EQ(outline->GetSelectedDiagram(), Diagrams().At(1));
  expectExtentFramesThePositions("adding an intersection");

  // Dropped on the other artery's instance and linked by offsets only: the
  // sub-networks stay apart.
  int kind = -1;
  TestDialogs().OnAny([&](QDialog& dialog) {
    auto* link = dynamic_cast<TLinkIntsDlg*>(&dialog);
    if (!link) return int(QDialog::Rejected);
    link->LinkTypeComboBox->setCurrentIndex(0);
    kind = link->GetLinkTension();
    return int(QDialog::Accepted);
  });
  ASSERT_TRUE(outline->DropAccepted(outline->GetNodeWithData(crossing), outline->GetNodeWithData(shared)));
  outline->DiagramOutlineDragDrop(outline->GetNodeWithData(crossing), outline->GetNodeWithData(shared));
  ASSERT_EQ(kind, int(LTOffsetOnly));
  EXPECT_TRUE(IntersectsAreLinked(crossing, shared, LTOffsetOnly));
  expectExtentFramesThePositions("linking by a drop");
  EXPECT_TRUE(ringtest::RingsAreSound());
}
