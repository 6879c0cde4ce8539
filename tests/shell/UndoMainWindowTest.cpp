// Undo through the real main window on the sample: each change a user makes
// from the outline or the diagram's pop-up menu, then Edit > Undo, must give
// back every intersection of the document byte for byte (linked instances
// included), and the unsaved mark must follow the undo list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "appbase/StreamRecords.h"
#include "common/EveryIntersection.h"
#include "common/MainWindowTestSetup.h"
#include "diagram/windows/DiagramForm.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "model/RingChecker.h"
#include "model/Splits.h"
#include "model/VoVars.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DiagramPopupMenu.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

struct UndoMainWindowWarnings : IScrollableWarning {
  bool ShowModal(const QString&, const QStringList&, int) override { return true; }
};

int diagramNamed(const char* caption) {
  for (int d = 0; d < Diagrams().Count(); ++d)
    if (Diagrams().At(d)->GetCaption().contains(QString::fromLatin1(caption), Qt::CaseInsensitive)) return d;
  return -1;
}

IntersectionLink* intersectionWithID(int diagram, int32_t id) {
  if (diagram < 0) return nullptr;
  for (IntersectionLink* n = Diagrams().At(diagram)->FirstIntersect[0]; n; n = n->NextIntersect[0])
    if (n->IntersectionParameters->Static.IntersectionWide.IDNumber == id) return n;
  return nullptr;
}

class UndoMainWindow : public SampleMainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleMainWindowTest::SetUp());
    SetScrollableWarning(&warnings);
  }
  void TearDown() override {
    SetScrollableWarning(nullptr);
    SampleMainWindowTest::TearDown();
  }

  // Drags the intersection onto the other in the outline and answers the
  // "Link Intersections" dialog with the kind of that text.
  void linkInOutline(IntersectionLink* from, IntersectionLink* to, const QString& kindText) {
    action("ViewOutline")->trigger();
    TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
    ASSERT_TRUE(outline);
    QTreeWidgetItem* dragged = outline->GetNodeWithData(from);
    QTreeWidgetItem* target = outline->GetNodeWithData(to);
    ASSERT_TRUE(dragged && target);
    int asked = 0;
    TestDialogs().OnAny([&](QDialog& d) {
      auto* combo = d.findChild<QComboBox*>();
      if (!combo) return int(QDialog::Rejected);
      ++asked;
      const int index = combo->findText(kindText);
      if (index < 0) return int(QDialog::Rejected);
      combo->setCurrentIndex(index);
      return int(QDialog::Accepted);
    });
    outline->DiagramOutlineDragDrop(dragged, target);
    TestDialogs().OffAny();
    ASSERT_EQ(asked, 1);
  }

  UndoMainWindowWarnings warnings;
};

}  // namespace

// Lakeshore's #105 linked onto Main Street's #103 with "All Timings" in the
// outline, a flip on top, each undone: every intersection is as it was
// before each step (#103's "Everything" partner on Lakeshore, which the undo
// used to bring in step again, included), and the document is marked saved
// only once it is back where it was saved.
TEST_F(UndoMainWindow, UndoingALinkGivesBackEveryInstanceItBroughtInStep) {
  const int lakeshore = diagramNamed("Lakeshore");
  const int mainStreet = diagramNamed("Main");
  ASSERT_GE(lakeshore, 0);
  ASSERT_GE(mainStreet, 0);
  IntersectionLink* from = intersectionWithID(lakeshore, 105);
  IntersectionLink* to = intersectionWithID(mainStreet, 103);
  ASSERT_TRUE(from && to);
  ASSERT_TRUE(DocumentContext::instance().DocumentSaved);
  const std::vector<QByteArray> before = everyIntersection();
  const int undoBefore = DocumentUndoList().Count();

  ASSERT_NO_FATAL_FAILURE(linkInOutline(from, to, QStringLiteral("All Timings")));
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  const std::vector<QByteArray> linked = everyIntersection();
  EXPECT_NE(linked, before);
  ASSERT_EQ(DocumentUndoList().Count(), undoBefore + 1);

  // A flip of Main Street on top: undone, the document still holds the link.
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(mainStreet));
  ASSERT_TRUE(window);
  window->FlipOrientationBtnClick(true);
  const int withFlip = DocumentUndoList().Count();
  action("EditUndo")->trigger();
  EXPECT_EQ(DocumentUndoList().Count(), withFlip - 1);
  EXPECT_TRUE(everyIntersection() == linked)
      << "differ after the flip's undo: " << differing(everyIntersection(), linked);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved) << "the link is still there";

  while (DocumentUndoList().Count() > undoBefore) action("EditUndo")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(ringtest::RingsAreSound());
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_TRUE(after == before) << "differ after the undo: " << differing(after, before);
  // Back exactly where it was saved: closing asks nothing.
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  const size_t asked = rec.asked.size();
  EXPECT_TRUE(form->OKToRemoveDiagram());
  EXPECT_EQ(rec.asked.size(), asked);
}

// Each offset reference chosen from the diagram's pop-up menu on Main
// Street's #103, in each timing plan, reaches its "Everything" partner on
// Lakeshore; undone, no intersection keeps a moved offset.
TEST_F(UndoMainWindow, UndoingAnOffsetReferenceFromThePopupMovesNoLinkedOffset) {
  const int mainStreet = diagramNamed("Main");
  IntersectionLink* node = intersectionWithID(mainStreet, 103);
  ASSERT_TRUE(node);
  for (int plan = 0; plan < DocumentContext::instance().timingPlanCount(); ++plan) {
    form->SwitchToTimingPlan(plan, false);
    DocumentContext::instance().DocumentSaved = true;
    const int current = CurrentPlanOf(node)->IntersectionWide.OffsetReference;
    for (int reference = 0; reference < kOffsetReferenceCount; ++reference) {
      if (reference == current) continue;
      SCOPED_TRACE("plan " + std::to_string(plan) + ", reference " + std::to_string(reference));
      const std::vector<QByteArray> before = everyIntersection();
      form->Views.ViewDiagram(Diagrams().At(mainStreet), node, false);
      QApplication::processEvents();
      QAction* item = nullptr;
      for (QAction* a : form->DiagramPopup->OffsetMenu->actions())
        if (a->objectName() == QStringLiteral("OffsetReference%1").arg(reference)) item = a;
      ASSERT_TRUE(item);
      item->trigger();
      ASSERT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Offset Reference Point Change"));
      action("EditUndo")->trigger();
      const std::vector<QByteArray> after = everyIntersection();
      EXPECT_TRUE(after == before) << "differ after the undo: " << differing(after, before);
      EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
    }
  }
}

// Flip Diagram Orientation on Main Street and Edit > Undo: every intersection
// as it was, #103's pedestrian phases on their own approaches.
TEST_F(UndoMainWindow, UndoingAFlipGivesBackEveryIntersection) {
  const int mainStreet = diagramNamed("Main");
  ASSERT_GE(mainStreet, 0);
  const std::vector<QByteArray> before = everyIntersection();
  form->Views.ViewDiagram(Diagrams().At(mainStreet), nullptr, false);
  QApplication::processEvents();
  QAction* flip = form->DiagramPopup->FlipDiagramOrientation;
  ASSERT_TRUE(flip);
  flip->trigger();
  ASSERT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Orientation Flip"));
  EXPECT_NE(everyIntersection(), before);
  action("EditUndo")->trigger();
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_TRUE(after == before) << "differ after the undo: " << differing(after, before);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
}

// A document that holds intersections without a network position (the
// network view open): each structural edit undone with Edit > Undo leaves
// them unplaced, where the view rebuilt by the undo used to write its
// laid-out positions into them.
TEST_F(UndoMainWindow, UndoingStructuralEditsLeavesUnplacedIntersectionsUnplaced) {
  ASSERT_TRUE(TNetworkView::NetworkView);
  const int mainStreet = diagramNamed("Main");
  const int lakeshore = diagramNamed("Lakeshore");
  ASSERT_GE(mainStreet, 0);
  ASSERT_GE(lakeshore, 0);
  auto route = [](int d) { return Diagrams().At(d); };
  auto count = [](int d) { return NumberOfIntersects(Diagrams().At(d)->FirstIntersect[0]); };
  struct Case {
    const char* name;
    std::function<void()> edit;
  };
  const Case cases[] = {
      {"add", [&] { ASSERT_TRUE(AddIntersectionLink(route(mainStreet), count(mainStreet) + 1, true)); }},
      {"paste",
       [&] {
         TDiagramLoadingParser parser;
         parser.SetCurrentDiagram(route(mainStreet), IntersectPointer(mainStreet, 2));
         TMemoryStream stream;
         parser.SaveIntersectInStream(stream);
         stream.SetPosition(0);
         ASSERT_TRUE(
             PasteIntersection(stream, route(mainStreet), IntersectPointer(mainStreet, count(mainStreet)), true));
       }},
      {"cut", [&] { ASSERT_TRUE(RemoveIntersectionLink(route(mainStreet), IntersectPointer(mainStreet, 2), true)); }},
      {"move", [&] { MoveIntersection(route(mainStreet), IntersectPointer(mainStreet, 2), nullptr, true); }},
      {"split", [&] { ASSERT_TRUE(SplitArteryIntoTwo(IntersectPointer(mainStreet, 3), route(mainStreet))); }},
      {"delete diagram", [&] { ASSERT_TRUE(RemoveArterialFrameLink(route(lakeshore), true)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two intersections whose records hold no network position.
    for (IntersectionLink* n : {IntersectPointer(mainStreet, count(mainStreet)), IntersectPointer(lakeshore, 1)}) {
      n->IntersectionParameters->Static.IntersectionWide.XNtwrk = kUnplacedPosition;
      n->IntersectionParameters->Static.IntersectionWide.YNtwrk = kUnplacedPosition;
    }
    const std::vector<QByteArray> before = everyIntersection();
    const int undoBefore = DocumentUndoList().Count();
    c.edit();
    if (HasFatalFailure()) return;
    QApplication::processEvents();
    ASSERT_EQ(DocumentUndoList().Count(), undoBefore + 1);
    action("EditUndo")->trigger();
    QApplication::processEvents();
    const std::vector<QByteArray> after = everyIntersection();
    EXPECT_TRUE(after == before) << "differ after the undo: " << differing(after, before);
  }
}
