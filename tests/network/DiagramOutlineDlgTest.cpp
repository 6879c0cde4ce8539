// The arterial outline window offscreen on a small network: the tree and
// its rebuild, the enabling rules, renaming in the tree, moving, dropping,
// the links list with Find Links and Break Link, and the network
// parameters dialog's controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include "diagram/windows/DiagramEditing.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/NetworkEditing.h"
#include "model/RingChecker.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkDlg.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentUndoScope.h"
#include "tests/network/NetworkFixture.h"

namespace {

using namespace netfix;

// A (ids 1-3) east-west, B (ids 10-11) north-south, A2 and B1 linked.
class DiagramOutlineDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    AddArtery(QStringLiteral("A"), East, {100, 500, 500}, 1);
    AddArtery(QStringLiteral("B"), North, {100, 500}, 10);
    Link(1, 2, 2, 1);
    MakeIntersectionLinks();
    outline = new TDiagramOutlineDlg(nullptr);
  }
  void TearDown() override {
    delete outline;
    SetNetworkEditingHost(nullptr);
    samplenet::ClearDocument();
  }
  QTreeWidgetItem* root(int d) const { return outline->DiagramOutline->topLevelItem(d); }
  QTreeWidgetItem* child(int d, int p) const { return root(d)->child(p - 1); }
  void select(QTreeWidgetItem* item) {
    outline->DiagramOutline->clearSelection();
    outline->DiagramOutline->setCurrentItem(item);
    item->setSelected(true);
    outline->DiagramOutlineChange();
  }
  TDiagramOutlineDlg* outline = nullptr;
  DocumentUndoScope undoScope;
  TUndoList& undo = DocumentUndoList();
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};

}  // namespace

TEST_F(DiagramOutlineDlgTest, TreeShowsDiagramsAndIntersections) {
  EXPECT_EQ(TDiagramOutlineDlg::Outline, outline);
  EXPECT_EQ(outline->windowTitle(), QStringLiteral("Arterial Outline"));
  ASSERT_EQ(outline->DiagramOutline->topLevelItemCount(), 2);
  EXPECT_EQ(root(0)->text(0), QStringLiteral("A"));
  ASSERT_EQ(root(0)->childCount(), 3);
  EXPECT_EQ(child(0, 2)->text(0), QStringLiteral("2: A 2"));
  EXPECT_EQ(outline->GetNodeWithData(Node(1, 2)), child(1, 2));
  // The links list holds the everything ring of A2 and B1.
  ASSERT_EQ(outline->LinksListView->topLevelItemCount(), 2);
  EXPECT_EQ(outline->LinksListView->topLevelItem(0)->text(0), QStringLiteral("2"));
}

// Rebuilding after a rename keeps the expanded diagram expanded, the
// collapsed one collapsed and the selection on the same intersection.
TEST_F(DiagramOutlineDlgTest, RebuildKeepsExpansionAndSelection) {
  root(0)->setExpanded(false);
  root(1)->setExpanded(true);
  select(child(1, 2));
  outline->DiagramOutlineEdited(child(1, 2), QStringLiteral("Renamed"));
  EXPECT_EQ(child(1, 2)->text(0), QStringLiteral("11: Renamed"));
  ASSERT_EQ(undo.Count(), 1);
  outline->RebuildOutline(true);
  EXPECT_FALSE(root(0)->isExpanded());
  EXPECT_TRUE(root(1)->isExpanded());
  EXPECT_EQ(outline->GetSelectedIntersect(), Node(1, 2));
  EXPECT_EQ(child(1, 2)->text(0), QStringLiteral("11: Renamed"));
  // Undone: the old name in the tree again.
  ASSERT_TRUE(undo.UndoLastOperation());
  outline->RebuildOutline(true);
  EXPECT_EQ(child(1, 2)->text(0), QStringLiteral("11: B 11"));
  EXPECT_EQ(outline->GetSelectedIntersect(), Node(1, 2));
  // Without keeping expansions everything is collapsed.
  outline->RebuildOutline(false);
  EXPECT_FALSE(root(1)->isExpanded());
}

TEST_F(DiagramOutlineDlgTest, OneDiagramOpensFullyExpanded) {
  delete outline;
  samplenet::ClearDocument();
  AddArtery(QStringLiteral("Only"), East, {100, 500}, 1);
  outline = new TDiagramOutlineDlg(nullptr);
  ASSERT_EQ(outline->DiagramOutline->topLevelItemCount(), 1);
  EXPECT_TRUE(root(0)->isExpanded());
}

// Delete needs a diagram or more than two intersections; Move Up and Down
// stop at the ends; Duplicate only for a diagram node; the hints name the
// selected kind.
TEST_F(DiagramOutlineDlgTest, EnablingFollowsTheSelection) {
  select(child(1, 1));
  EXPECT_FALSE(outline->DeleteAction->isEnabled());
  EXPECT_FALSE(outline->MoveUpAction->isEnabled());
  EXPECT_TRUE(outline->MoveDownAction->isEnabled());
  EXPECT_FALSE(outline->DuplicateAction->isEnabled());
  EXPECT_TRUE(outline->FindLinkAction->isEnabled());
  EXPECT_EQ(outline->EditAction->toolTip(), QStringLiteral("Edit Selected Intersection"));
  // The hint the status bar shows names the intersection too.
  EXPECT_EQ(outline->EditAction->statusTip(), QStringLiteral("Edit Selected Intersection"));
  EXPECT_EQ(outline->DeleteAction->toolTip(), QStringLiteral("Delete Selected Intersection"));
  EXPECT_EQ(outline->DeleteAction->statusTip(), QStringLiteral("Delete Selected Intersection"));
  EXPECT_EQ(Diagrams().At(1)->SelectedIntersects, std::vector<IntersectionLink*>{Node(1, 1)});
  select(child(0, 3));
  EXPECT_TRUE(outline->DeleteAction->isEnabled());
  EXPECT_FALSE(outline->MoveDownAction->isEnabled());
  select(root(0));
  EXPECT_TRUE(outline->DeleteAction->isEnabled());
  EXPECT_TRUE(outline->DuplicateAction->isEnabled());
  EXPECT_FALSE(outline->MoveUpAction->isEnabled());
  EXPECT_TRUE(outline->MoveDownAction->isEnabled());
  EXPECT_FALSE(outline->FindLinkAction->isEnabled());
  EXPECT_EQ(outline->DeleteAction->toolTip(), QStringLiteral("Delete Selected Arterial Diagram"));
  EXPECT_EQ(outline->DeleteAction->statusTip(), QStringLiteral("Delete Selected Arterial Diagram"));
  root(0)->setExpanded(false);
  outline->DiagramOutlineChange();
  EXPECT_EQ(outline->AddAction->toolTip(), QStringLiteral("Add New Arterial Diagram"));
  root(0)->setExpanded(true);
  outline->DiagramOutlineChange();
  EXPECT_EQ(outline->AddAction->toolTip(), QStringLiteral("Add New Intersection after Selection"));
}

// Moving intersections and diagrams through the commands and by dropping a
// diagram on another; intersections already linked refuse a drop unless a
// join or band link is possible.
TEST_F(DiagramOutlineDlgTest, MovesAndDrops) {
  IntersectionLink* a3 = Node(0, 3);
  select(child(0, 3));
  outline->MoveUpActionExecute();
  EXPECT_EQ(Node(0, 2), a3);
  EXPECT_TRUE(ringtest::RingsAreSound());

  TDiagramRoute* b = Diagrams().At(1);
  EXPECT_TRUE(outline->DropAccepted(root(1), root(0)));
  EXPECT_FALSE(outline->DropAccepted(root(1), child(0, 1)));
  outline->DiagramOutlineDragDrop(root(1), root(0));
  EXPECT_EQ(Diagrams().At(0), b);
  EXPECT_EQ(root(0)->text(0), QStringLiteral("B"));
  EXPECT_TRUE(ringtest::RingsAreSound());

  // B1 and the A intersection it is linked with: refused unless joinable or
  // band-linkable; an unlinked pair is accepted.
  IntersectionLink* b1 = Node(0, 1);
  IntersectionLink* linked = b1->NextLinkedIntPtr[LTEverything];
  QTreeWidgetItem* linkedItem = outline->GetNodeWithData(linked);
  ASSERT_TRUE(linkedItem);
  const bool possible = CanConcatenateArteries(b1, linked, Diagrams().At(0), Diagrams().At(1)) ||
                        CanLinkBands(b1, linked, Diagrams().At(0), LTBandPrimaryRight, Diagrams().At(1)) ||
                        CanLinkBands(b1, linked, Diagrams().At(0), LTBandPrimaryLeft, Diagrams().At(1));
  EXPECT_EQ(outline->DropAccepted(child(0, 1), linkedItem), possible);
  EXPECT_TRUE(outline->DropAccepted(child(0, 2), child(1, 1)));
  EXPECT_FALSE(outline->DropAccepted(child(0, 2), child(0, 2)));
}

// Find Links selects the intersection's first row; Break Link asks once and
// takes the row's intersection out of its ring, undoably.
TEST_F(DiagramOutlineDlgTest, FindAndBreakLinksFromTheList) {
  select(child(1, 1));
  outline->FindLinkActionExecute();
  ASSERT_EQ(outline->SelectedLinkRows().size(), 1u);
  EXPECT_EQ(outline->SelectedLinkRows()[0].Intersection, Node(1, 1));
  EXPECT_TRUE(outline->BreakLinkAction->isEnabled());

  rec.answers = {mrNo};
  outline->BreakLinkActionExecute();
  EXPECT_EQ(outline->LinksListView->topLevelItemCount(), 2);
  rec.answers = {mrYes};
  Doc().DocumentSaved = true;
  outline->BreakLinkActionExecute();
  ASSERT_EQ(rec.asked.size(), 2u);
  EXPECT_TRUE(rec.asked[1].text.startsWith(QStringLiteral("Break the link to ")));
  EXPECT_EQ(outline->LinksListView->topLevelItemCount(), 0);
  EXPECT_FALSE(Doc().DocumentSaved);
  EXPECT_TRUE(ringtest::RingsAreSound());
  ASSERT_EQ(undo.Count(), 1);
  ASSERT_TRUE(undo.UndoLastOperation());
  EXPECT_TRUE(ringtest::RingsAreSound());
  outline->RebuildOutline(true);
  EXPECT_EQ(outline->LinksListView->topLevelItemCount(), 2);
}

// The network parameters dialog loads the plan, applies each time as one
// undo step, and a plan switch applies the old plan's edits first.
TEST_F(DiagramOutlineDlgTest, NetworkDialogAppliesAndSwitchesPlans) {
  Doc().currentTimingPlan().CycleLength = 90;
  Doc().currentTimingPlan().TimingPlanName.set(QStringLiteral("AM"));
  rec.fallback = mrNo;
  TNetworkDlg dialog;
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Network Parameters"));
  EXPECT_EQ(dialog.TimingPlanID->text(), QStringLiteral("AM"));
  EXPECT_DOUBLE_EQ(dialog.CycleLength->value(), 90.0);
  dialog.LockCycleLength->setChecked(true);
  EXPECT_FALSE(dialog.CycleLength->isEnabled());
  dialog.LockCycleLength->setChecked(false);
  dialog.CycleLength->setValue(120);
  dialog.ApplyBtn->click();
  dialog.TimingPlanID->setText(QStringLiteral("Morning"));
  dialog.ApplyBtn->click();
  EXPECT_EQ(undo.Count(), 2);
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, 120.0f);
  EXPECT_EQ(Doc().currentTimingPlan().TimingPlanName.get(), QStringLiteral("Morning"));

  dialog.Memo->setText(QStringLiteral("unapplied"));
  dialog.BeforeTimingPlanChange();
  EXPECT_EQ(Doc().currentTimingPlan().Notes.get(), QStringLiteral("unapplied"));
  EXPECT_EQ(undo.Count(), 3);
}
