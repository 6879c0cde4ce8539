// The arterial outline and the network parameters dialog driven through the
// real main window on the sample: the View commands, renaming, adding,
// breaking a link and applying the network parameters, each one undoable
// step of the main window's undo list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "common/MainWindowTestSetup.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/RingChecker.h"
#include "model/Splits.h"
#include "network/OutlineEditing.h"
#include "network/windows/CycleLengthForm.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkDlg.h"
#include "network/windows/NetworkView.h"
#include "diagram/windows/DiagramForm.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/SmallDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/ScreenPixels.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

struct OutlineMainWindowWarnings : IScrollableWarning {
  int shown = 0;
  bool ShowModal(const QString&, const QStringList&, int) override { return ++shown, true; }
};

class OutlineMainWindow : public SampleMainWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(SampleMainWindowTest::SetUp());
    // Findings (clearance checks) are recorded, not shown.
    SetScrollableWarning(&warnings);
  }
  void TearDown() override {
    SetScrollableWarning(nullptr);
    TestDialogs().Off<TNetworkDlg>();
    SampleMainWindowTest::TearDown();
  }
  static void select(TDiagramOutlineDlg* outline, QTreeWidgetItem* item) {
    outline->DiagramOutline->clearSelection();
    outline->DiagramOutline->setCurrentItem(item);
    item->setSelected(true);
    outline->DiagramOutlineChange();
  }
  QString storedPosition(const char* ident) const {
    TRegistry reg(settings.get());
    if (!reg.OpenKeyReadOnly(kProgramKey + QStringLiteral("\\Desktop"))) return {};
    return reg.ReadString(QString::fromLatin1(ident));
  }
  OutlineMainWindowWarnings warnings;
};

}  // namespace

TEST_F(OutlineMainWindow, ViewCommandsAreInTheViewMenu) {
  QAction* outlineCommand = action("ViewOutline");
  QAction* networkCommand = action("ViewNetworkParameters");
  ASSERT_TRUE(outlineCommand);
  ASSERT_TRUE(networkCommand);
  EXPECT_EQ(outlineCommand->text(), QStringLiteral("&Outline View..."));
  EXPECT_EQ(outlineCommand->shortcut(), QKeySequence(Qt::Key_F3));
  EXPECT_EQ(networkCommand->text(), QStringLiteral("&Network Parameters..."));
  EXPECT_EQ(networkCommand->shortcut(), QKeySequence(Qt::Key_F5));
}

// A document just opened: the outline's first diagram is its current item,
// unselected. A click on it selects it, and the buttons for a diagram follow,
// as they do for any other node clicked.
TEST_F(OutlineMainWindow, AClickOnTheFirstDiagramAfterOpeningEnablesTheButtons) {
  action("ViewOutline")->trigger();
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(outline);
  ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
  QApplication::processEvents();
  QTreeWidget* tree = outline->DiagramOutline;
  ASSERT_GE(tree->topLevelItemCount(), 2);
  for (int first : {0, 1}) {
    SCOPED_TRACE(first == 0 ? "the first diagram" : "the second diagram");
    if (first == 1) {
      ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
      QApplication::processEvents();
    }
    tree->setCurrentItem(tree->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    tree->clearSelection();
    outline->DiagramOutlineChange(false);
    ASSERT_FALSE(outline->EditAction->isEnabled());
    QTreeWidgetItem* item = tree->topLevelItem(first);
    tree->scrollToItem(item);
    const QRect at = tree->visualItemRect(item);
    ASSERT_FALSE(at.isEmpty());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at.center());
    // The outline answers a selection change after its short delay.
    QTRY_VERIFY_WITH_TIMEOUT(outline->EditAction->isEnabled(), 5000);
    EXPECT_EQ(outline->GetSelectedDiagram(), Diagrams().At(first));
    EXPECT_TRUE(outline->CopyAction->isEnabled());
    EXPECT_TRUE(outline->DuplicateAction->isEnabled());
    EXPECT_TRUE(outline->DeleteAction->isEnabled());
    EXPECT_EQ(outline->MoveDownAction->isEnabled(), first == 0);
    EXPECT_EQ(outline->MoveUpAction->isEnabled(), first == 1);
  }
}

// View > Outline shows the outline docked beside the diagrams; renaming,
// adding and breaking a link from it are each one step of the undo list.
TEST_F(OutlineMainWindow, OutlineCommandsThroughTheMainWindow) {
  action("ViewOutline")->trigger();
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(outline);
  EXPECT_TRUE(outline->isVisible());
  EXPECT_NE(form->dockWidgetArea(outline), Qt::NoDockWidgetArea);
  ASSERT_EQ(outline->DiagramOutline->topLevelItemCount(), Diagrams().Count());
  EXPECT_EQ(outline->DiagramOutline->topLevelItem(1)->text(0), Diagrams().At(1)->GetCaption());
  const int undoBefore = DocumentUndoList().Count();

  // Rename the first intersection of the second diagram; Edit > Undo.
  QTreeWidgetItem* second = outline->DiagramOutline->topLevelItem(1);
  second->setExpanded(true);
  IntersectionLink* node = IntersectPointer(1, 1);
  const QString oldName = node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
  select(outline, second->child(0));
  outline->DiagramOutlineEdited(second->child(0), QStringLiteral("First Avenue"));
  EXPECT_EQ(node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(), QStringLiteral("First Avenue"));
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Intersection Rename"));
  action("EditUndo")->trigger();
  EXPECT_EQ(node->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(), oldName);
  second = outline->DiagramOutline->topLevelItem(1);
  EXPECT_TRUE(second->isExpanded());
  EXPECT_EQ(outline->GetSelectedIntersect(), node);

  // Add with the diagram node selected: a new first intersection, the old
  // first one 500 ft behind it.
  const int count = NumberOfIntersects(Diagrams().At(1)->FirstIntersect[0]);
  IntersectionLink* oldSecond = node->NextIntersect[0];
  const float secondDistance = oldSecond->IntersectionParameters->Static.IntersectionWide.Distance;
  const float firstDistance = node->IntersectionParameters->Static.IntersectionWide.Distance;
  select(outline, second);
  outline->AddAction->trigger();
  EXPECT_EQ(NumberOfIntersects(Diagrams().At(1)->FirstIntersect[0]), count + 1);
  EXPECT_EQ(IntersectPointer(1, 2), node);
  EXPECT_FLOAT_EQ(node->IntersectionParameters->Static.IntersectionWide.Distance, 500.0f);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo New Intersection"));
  EXPECT_EQ(outline->DiagramOutline->topLevelItem(1)->childCount(), count + 1);
  EXPECT_TRUE(ringtest::RingsAreSound());
  action("EditUndo")->trigger();
  EXPECT_EQ(NumberOfIntersects(Diagrams().At(1)->FirstIntersect[0]), count);
  EXPECT_FLOAT_EQ(node->IntersectionParameters->Static.IntersectionWide.Distance, firstDistance);
  EXPECT_FLOAT_EQ(oldSecond->IntersectionParameters->Static.IntersectionWide.Distance, secondDistance);
  EXPECT_TRUE(ringtest::RingsAreSound());

  // Break the sample's crossing link from the list: asked once, undoable.
  ASSERT_GT(outline->LinksListView->topLevelItemCount(), 0);
  const int rows = outline->LinksListView->topLevelItemCount();
  outline->LinksListView->topLevelItem(0)->setSelected(true);
  ASSERT_TRUE(outline->BreakLinkAction->isEnabled());
  rec.answers = {mrYes};
  const size_t asked = rec.asked.size();
  outline->BreakLinkAction->trigger();
  EXPECT_EQ(rec.asked.size(), asked + 1);
  EXPECT_LT(outline->LinksListView->topLevelItemCount(), rows);
  EXPECT_TRUE(ringtest::RingsAreSound());
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Intersection Link"));
  action("EditUndo")->trigger();
  EXPECT_TRUE(ringtest::RingsAreSound());
  EXPECT_EQ(outline->LinksListView->topLevelItemCount(), rows);
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore);
}

// View > Network Parameters: two applies give two undo steps; the document
// is marked changed and the caption follows the plan name.
TEST_F(OutlineMainWindow, NetworkParametersThroughTheMainWindow) {
  DocumentContext::instance().DocumentSaved = true;
  const float oldCycle = DocumentContext::instance().currentTimingPlan().CycleLength;
  rec.fallback = mrNo;
  const int undoBefore = DocumentUndoList().Count();
  int shown = 0;
  TestDialogs().On<TNetworkDlg>([&](QDialog& d) {
    auto& dialog = dynamic_cast<TNetworkDlg&>(d);
    ++shown;
    dialog.CycleLength->setValue(oldCycle + 30);
    dialog.ApplyBtn->click();
    dialog.TimingPlanID->setText(QStringLiteral("Evening Peak"));
    dialog.ApplyBtn->click();
    return int(QDialog::Rejected);
  });
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("ViewNetworkParameters")->isEnabled());
  action("ViewNetworkParameters")->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(DocumentUndoList().Count(), undoBefore + 2);
  EXPECT_EQ(DocumentUndoList().MenuCaption(), QStringLiteral("&Undo Network Change"));
  EXPECT_FLOAT_EQ(DocumentContext::instance().currentTimingPlan().CycleLength, oldCycle + 30);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_TRUE(form->windowTitle().contains(QStringLiteral("Evening Peak"))) << form->windowTitle().toStdString();
  action("EditUndo")->trigger();
  action("EditUndo")->trigger();
  EXPECT_FLOAT_EQ(DocumentContext::instance().currentTimingPlan().CycleLength, oldCycle);
}

// Closing the outline keeps its position and tree width; View > Outline
// opens it again with that tree width. The network parameters open again
// where they were closed.
TEST_F(OutlineMainWindow, WindowPositionsAreKeptBetweenOpenings) {
  action("ViewOutline")->trigger();
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(outline);
  QApplication::processEvents();
  outline->SetDiagramOutlineWidth(120);
  ASSERT_EQ(outline->Splitter->sizes().value(0), 120);
  outline->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(TDiagramOutlineDlg::Outline, nullptr);
  EXPECT_TRUE(storedPosition(kOutlineViewIdent).endsWith(QStringLiteral(",A0=120")))
      << storedPosition(kOutlineViewIdent).toStdString();
  action("ViewOutline")->trigger();
  outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(outline);
  QApplication::processEvents();
  EXPECT_TRUE(outline->isVisible());
  EXPECT_EQ(outline->DiagramOutlineWidth(), 120);

  int shown = 0;
  QRect closedAt;
  TestDialogs().On<TNetworkDlg>([&](QDialog& d) {
    if (shown++ == 0) {
      d.show();
      d.move(333, 222);
      QApplication::processEvents();
      closedAt = d.geometry();
    } else {
      EXPECT_EQ(d.geometry(), closedAt);
    }
    d.reject();
    return int(QDialog::Rejected);
  });
  action("ViewNetworkParameters")->trigger();
  action("ViewNetworkParameters")->trigger();
  EXPECT_EQ(shown, 2);
  EXPECT_TRUE(storedPosition(kNetworkParametersIdent)
                  .startsWith(QStringLiteral("L=%1,T=%2,").arg(closedAt.x()).arg(closedAt.y())));
}

// Network Parameters > View Constraints lists every intersection of the
// sample with its minimum cycles, and remembers where it was closed.
TEST_F(OutlineMainWindow, ViewConstraintsFromTheNetworkParameters) {
  int intersections = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) intersections += NumberOfIntersects(Diagrams().At(d)->FirstIntersect[0]);
  ASSERT_GT(intersections, 0);
  int rows = -1;
  QString clearanceCell;
  QRect closedAt;
  TestDialogs().On<TNetworkDlg>([&](QDialog& d) {
    auto& dialog = dynamic_cast<TNetworkDlg&>(d);
    dialog.ViewCycleLengthConstraintsBtn->click();
    auto* constraints = dialog.findChild<TCycleLengthForm*>();
    if (!constraints) return int(QDialog::Rejected);
    rows = constraints->CycleLengthListView->topLevelItemCount();
    constraints->CycleLengthListView->sortByColumn(TCycleLengthForm::ciClearance, Qt::DescendingOrder);
    clearanceCell = constraints->CycleLengthListView->topLevelItem(0)->text(TCycleLengthForm::ciClearance);
    constraints->move(321, 123);
    QApplication::processEvents();
    closedAt = constraints->geometry();
    constraints->accept();
    d.reject();
    return int(QDialog::Rejected);
  });
  form->CommandSet->UpdateActions();
  action("ViewNetworkParameters")->trigger();
  EXPECT_EQ(rows, intersections);
  double clearance = 0, fixed = 0, critical = 0;
  GetMinimumNetworkCycleLengths(clearance, fixed, critical);
  EXPECT_EQ(clearanceCell, FormatConstraintSeconds(clearance));
  EXPECT_TRUE(storedPosition(kCycleLengthConstraintsIdent)
                  .startsWith(QStringLiteral("L=%1,T=%2,").arg(closedAt.x()).arg(closedAt.y())))
      << storedPosition(kCycleLengthConstraintsIdent).toStdString();
}

// The links list keeps its names whole however narrow the panel beside the
// tree: its name column is as wide as the widest name, scrolled sideways
// when the list is narrower.
TEST_F(OutlineMainWindow, LinksListNamesAreNotCutToTheirFirstLetters) {
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_NE(outline, nullptr);
  form->BringToFore(outline);
  QApplication::processEvents();
  QTreeWidget* links = outline->LinksListView;
  ASSERT_GT(links->topLevelItemCount(), 0);
  for (int width : {140, 600}) {
    SCOPED_TRACE(width);
    // The splitter gives the list width, the tree the rest.
    const int total = outline->Splitter->width();
    outline->Splitter->setSizes({std::max(total - width, 1), width});
    QApplication::processEvents();
    for (int i = 0; i < links->topLevelItemCount(); ++i) {
      const QString name = links->topLevelItem(i)->text(1);
      ASSERT_FALSE(name.isEmpty());
      EXPECT_GE(links->columnWidth(1), links->fontMetrics().horizontalAdvance(name))
          << name.toStdString() << " in a list " << links->width() << " px wide";
    }
  }
}

// Edit > Cut > Arterial Diagram takes the diagram out of every view that
// lists the diagrams: the outline lists the ones left and the network view
// shows at once what it shows drawn anew.
TEST_F(OutlineMainWindow, CutArterialDiagramLeavesNoViewStale) {
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  TNetworkView* net = TNetworkView::NetworkView;
  ASSERT_TRUE(outline && net);
  ASSERT_EQ(Diagrams().Count(), 2);
  TDiagramForm* first = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
  ASSERT_NE(first, nullptr);
  form->BringToFore(first);
  first->FormActivate();
  form->BringToFore(net);
  QApplication::processEvents();
  net->PaintBox()->repaint();
  QApplication::processEvents();
  const QString kept = Diagrams().At(1)->GetCaption();

  form->CommandSet->UpdateActions();
  QAction* cut = form->findChild<QAction*>(QStringLiteral("EditCutDiagram"));
  ASSERT_TRUE(cut && cut->isEnabled());
  cut->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 1);
  ASSERT_EQ(Diagrams().At(0)->GetCaption(), kept);

  QStringList listed;
  for (int i = 0; i < outline->DiagramOutline->topLevelItemCount(); ++i)
    listed << outline->DiagramOutline->topLevelItem(i)->text(0);
  EXPECT_EQ(listed, QStringList{OutlineDiagramText(Diagrams().At(0))});

  // What the screen shows of the network view against a fresh drawing.
  QWidget* box = net->PaintBox();
  const QPoint at = box->mapTo(form, QPoint(0, 0));
  const QImage shown =
      form->screen()->grabWindow(form->winId(), at.x(), at.y(), box->width(), box->height()).toImage().convertToFormat(
          QImage::Format_RGB32);
  EXPECT_EQ(shown, box->grab().toImage().convertToFormat(QImage::Format_RGB32)) << "the network view is stale";
}

namespace {

// A first start: no settings, the sample named on the command line as the
// installed program opens it.
class OutlineFirstStart : public MainWindowFixture {
 protected:
  void startFirstTime() {
    const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
    startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta"), file}, dir.path()));
    form = startup->MainForm.get();
    ShowAsStarted(*startup);
    ASSERT_EQ(Diagrams().Count(), 2);
  }
  // A click on dock's tab, where its tab group shows it.
  void clickTab(QDockWidget* dock) {
    for (QTabBar* bar : form->findChildren<QTabBar*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!bar->isVisibleTo(form)) continue;
      for (int i = 0; i < bar->count(); ++i)
        if (bar->tabData(i).value<quintptr>() == quintptr(dock)) {
          QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
          for (int round = 0; round < 3; ++round) QApplication::processEvents();
          return;
        }
    }
    FAIL() << dock->windowTitle().toStdString() << " has no tab";
  }
};

}  // namespace

// A first start on the sample: the outline's tab clicked, the links list
// shows every intersection's name whole ("Lakeshore Blvd & Main Street", not
// "Lak"), within the panel the default docking gives the views: the screen
// shows ink where each name's last letter is drawn.
TEST_F(OutlineFirstStart, TheLinksListShowsItsIntersectionNames) {
  ASSERT_NO_FATAL_FAILURE(startFirstTime());
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_TRUE(outline);
  ASSERT_NE(form->dockWidgetArea(outline), Qt::NoDockWidgetArea) << "the outline is docked by default";
  // The panel as the page in front of the outline's shows it.
  QDockWidget* front = PageOnTop(*form, outline);
  ASSERT_TRUE(front);
  const int panel = front->width();
  ASSERT_NO_FATAL_FAILURE(clickTab(outline));
  ASSERT_EQ(PageOnTop(*form, outline), outline);
  EXPECT_EQ(outline->width(), panel) << "the panel keeps the default docking's width";
  QTreeWidget* links = outline->LinksListView;
  ASSERT_GT(links->topLevelItemCount(), 0);
  const QImage shown = ShownPixels(links->viewport());
  const QFontMetrics metrics = links->fontMetrics();
  const int margin = links->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, links) + 1;
  for (int i = 0; i < links->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = links->topLevelItem(i);
    // "<name> (#<ID>) of <diagram>"
    const QString name = item->text(1).section(QStringLiteral(" (#"), 0, 0);
    ASSERT_FALSE(name.isEmpty());
    SCOPED_TRACE(name.toStdString());
    const int left = links->header()->sectionViewportPosition(1) + margin;
    const int right = left + metrics.horizontalAdvance(name);
    EXPECT_LE(right, links->viewport()->width())
        << "the name ends " << right << " px into a list pane " << links->viewport()->width() << " px wide";
    // Ink where the last letter is drawn: pixels unlike the cell's
    // background beside the text.
    const QRect row = links->visualItemRect(item);
    const QRect last(right - metrics.horizontalAdvance(name.back()), row.top(), metrics.horizontalAdvance(name.back()),
                     row.height());
    const QRgb background = shown.pixel(left - margin + 1, row.top() + 1);
    int ink = 0;
    for (int y = last.top(); y <= last.bottom(); ++y)
      for (int x = last.left(); x <= last.right(); ++x)
        if (shown.rect().contains(x, y) && shown.pixel(x, y) != background) ++ink;
    EXPECT_GT(ink, 0) << "nothing drawn at " << last.left() << ".." << last.right() << " of a list pane "
                      << shown.width() << " px wide";
  }
}
