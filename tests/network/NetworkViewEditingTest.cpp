// Editing in the network view of the real main window, offscreen, with the
// mouse: moving a linked intersection and undoing it, linking by a drop, the
// grid layouts, scrolling to a neighbour, zooming to a dragged
// rectangle, scrolling with the right button and the pop-up menu of a right
// click, moving and resizing the background map, the "Show Items" commands
// and the properties dialog's Apply, OK and Cancel.
#include <gtest/gtest.h>

#include "common/EveryIntersection.h"
#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/ArterialDiagramDlg.h"
#include "diagram/windows/TripLogMenu.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "network/NetworkEditing.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/EditIntersectionDlg.h"
#include "network/windows/NetworkBackgroundForm.h"
#include "network/windows/NetworkView.h"
#include "platform/GpsGeodesy.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/CorvantaMainForm.h"
#include "shell/MultiErrorMsgBox.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/OwnControls.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/common/DialogAnswers.h"

namespace {

TNetworkStaticRecord& net() { return DocumentContext::instance().NetworkStatic; }
const TIntersectionWideStaticRecord& wide(const IntersectionLink* n) {
  return n->IntersectionParameters->Static.IntersectionWide;
}

class NetworkViewEditingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
    ASSERT_NE(view(), nullptr);
  }
  void TearDown() override {
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  TNetworkView* view() const { return TNetworkView::NetworkView; }
  QWidget* box() const { return view()->PaintBox(); }
  void checkPopupParameterItems();
  // A plain 400 x 300 map shown and placed on the view.
  void showGreenMap() {
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString file = dir.filePath(QStringLiteral("map.png"));
    ASSERT_TRUE(picture.save(file));
    net().setBackgroundMapFileAbs(file);
    net().HideBackgroundMap = 0;
    view()->ResetBackgroundMap();
    QImage shot(box()->size(), QImage::Format_RGB32);
    box()->render(&shot);  // places the map
    ASSERT_GT(net().BackgroundMapPixPerFt, 0);
  }
  QAction* undoAction() const { return form->findChild<QAction*>(QStringLiteral("EditUndo")); }
  // The Edit menu's Undo command once the main window has brought it up to date.
  QString undoCaption() const {
    if (!QTest::qWaitFor([this] { return undoAction()->isEnabled(); }, 2000)) return QString();
    return undoAction()->text();
  }
  void undo() {
    undoCaption();
    undoAction()->trigger();
  }
  // A press, moves in steps and a release, as a mouse drag does.
  void drag(Qt::MouseButton button, Qt::KeyboardModifiers mods, QPoint from, QPoint to) {
    QTest::mousePress(box(), button, mods, from);
    for (int i = 1; i <= 4; ++i) {
      const QPoint p = from + (to - from) * i / 4;
      QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(box()->mapToGlobal(p)), Qt::NoButton, button, mods);
      QApplication::sendEvent(box(), &move);
    }
    QTest::mouseRelease(box(), button, mods, to);
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  RecordingMessageSink messages;
  ScopedMessageSink sinkScope{&messages};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

// Shift-dragging the intersection both arteries share moves both instances
// to one place; one Undo puts both back.
TEST_F(NetworkViewEditingTest, ShiftDragMovesEveryInstanceAndUndoRestoresThem) {
  IntersectionLink* a = IntersectPointer(0, 3);
  IntersectionLink* b = IntersectPointer(1, 2);
  const float ax = wide(a).XNtwrk, ay = wide(a).YNtwrk;
  ASSERT_EQ(ax, wide(b).XNtwrk);
  const QPoint from(a->XPos, a->YPos), to = from + QPoint(40, 25);
  double fx = 0, fy = 0;
  view()->Geometry().PixelsToFeet(to.x(), to.y(), fx, fy);
  drag(Qt::LeftButton, Qt::ShiftModifier, from, to);
  EXPECT_EQ(view()->NetworkDragState, TNetworkDragState::DS_None);
  EXPECT_NEAR(wide(a).XNtwrk, fx, 0.01);
  EXPECT_NEAR(wide(a).YNtwrk, fy, 0.01);
  EXPECT_EQ(wide(b).XNtwrk, wide(a).XNtwrk);
  EXPECT_EQ(wide(b).YNtwrk, wide(a).YNtwrk);
  EXPECT_EQ(QPoint(a->XPos, a->YPos), QPoint(b->XPos, b->YPos));
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  EXPECT_EQ(undoCaption(), QStringLiteral("&Undo Network Drag"));
  undo();
  EXPECT_EQ(wide(a).XNtwrk, ax);
  EXPECT_EQ(wide(a).YNtwrk, ay);
  EXPECT_EQ(wide(b).XNtwrk, ax);
  EXPECT_EQ(wide(b).YNtwrk, ay);
  EXPECT_EQ(QPoint(a->XPos, a->YPos), QPoint(b->XPos, b->YPos));
  // A plain drag of one intersection onto another asks how to link them
  // (a drop beside one asks nothing); cancelled, nothing changes.
  messages.asked.clear();
  std::vector<std::pair<QString, QString>> asked;
  TestDialogs().OnAny([&](QDialog& d) {
    if (auto* link = dynamic_cast<TLinkIntsDlg*>(&d)) asked.emplace_back(link->FromInt->text(), link->ToInt->text());
    return int(QDialog::Rejected);
  });
  const int undoCount = DocumentUndoList().Count();
  IntersectionLink* c = IntersectPointer(0, 2);
  drag(Qt::LeftButton, Qt::NoModifier, QPoint(c->XPos, c->YPos), QPoint(b->XPos, b->YPos) + QPoint(30, 0));
  IntersectionLink* d = IntersectPointer(1, 1);
  drag(Qt::LeftButton, Qt::NoModifier, QPoint(c->XPos, c->YPos), QPoint(d->XPos, d->YPos));
  TestDialogs().OffAny();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].first.contains(QString(wide(c).NameOfInt.get()))) << asked[0].first.toStdString();
  EXPECT_TRUE(asked[0].second.contains(QString(wide(d).NameOfInt.get()))) << asked[0].second.toStdString();
  EXPECT_TRUE(messages.asked.empty());
  EXPECT_EQ(DocumentUndoList().Count(), undoCount);
}

// Shift+Ctrl-drag on a link end bends it; one Undo makes it straight again.
TEST_F(NetworkViewEditingTest, ShiftCtrlDragReshapesALinkEndUndoably) {
  IntersectionLink* n = IntersectPointer(0, 2);  // its next intersection lies east
  ASSERT_EQ(wide(n).LinkShape[0].dXControlNtwrk, 0);
  const QPoint at(n->XPos, n->YPos);
  drag(Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, at + QPoint(2, 0), at + QPoint(40, -30));
  EXPECT_EQ(n->dLinkControlPt[0].X, 40);
  EXPECT_EQ(n->dLinkControlPt[0].Y, -30);
  EXPECT_GT(wide(n).LinkShape[0].dXControlNtwrk, 0);
  EXPECT_GT(wide(n).LinkShape[0].dYControlNtwrk, 0);
  EXPECT_EQ(wide(n).LinkShape[1].dXControlNtwrk, 0);
  EXPECT_EQ(undoCaption(), QStringLiteral("&Undo Network Drag"));
  undo();
  EXPECT_EQ(wide(n).LinkShape[0].dXControlNtwrk, 0);
  EXPECT_EQ(wide(n).LinkShape[0].dYControlNtwrk, 0);
  EXPECT_EQ(n->dLinkControlPt[0].X, 0);
}

// A rectangle dragged up and left zooms to 100 %; one dragged down and right
// zooms in about its centre.
TEST_F(NetworkViewEditingTest, ZoomRectangle) {
  const ZoomBoxModel& zoom = form->Views.ZoomBox();
  const QPoint empty(5, 5);
  drag(Qt::LeftButton, Qt::NoModifier, empty + QPoint(60, 60), empty);
  EXPECT_EQ(zoom.Value(zoom.ItemIndex), 100);
  EXPECT_FALSE(view()->GetScaleToFit());
  const int before = view()->GetScalingFactor();
  drag(Qt::LeftButton, Qt::NoModifier, empty, empty + QPoint(box()->width() / 4, box()->height() / 4));
  EXPECT_GT(view()->GetScalingFactor(), before);
  EXPECT_EQ(zoom.Value(zoom.ItemIndex), view()->GetScalingFactor());
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
}

// A right click without movement opens the pop-up menu at the click; a
// right drag scrolls and opens none.
TEST_F(NetworkViewEditingTest, RightClickOpensThePopupAndRightDragScrolls) {
  QTest::mouseClick(box(), Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
  QApplication::processEvents();
  ASSERT_TRUE(view()->PopupMenu()->isVisible());
  view()->PopupMenu()->close();
  QApplication::processEvents();

  view()->SetScaleToFit(false);
  view()->SetScalingFactor(400);
  QApplication::processEvents();
  QScrollBar* h = view()->ScrollBox()->horizontalScrollBar();
  QScrollBar* v = view()->ScrollBox()->verticalScrollBar();
  h->setValue(h->maximum() / 2);
  v->setValue(v->maximum() / 2);
  const QPoint start = view()->ScrollPosition() + QPoint(200, 200);
  const QPoint scroll0 = view()->ScrollPosition();
  drag(Qt::RightButton, Qt::NoModifier, start, start + QPoint(-40, -30));
  EXPECT_FALSE(view()->PopupMenu()->isVisible());
  EXPECT_GT(view()->ScrollPosition().x(), scroll0.x());
  EXPECT_GT(view()->ScrollPosition().y(), scroll0.y());
  EXPECT_EQ(view()->NetworkDragState, TNetworkDragState::DS_None);
}

// A right click on an intersection selects it and enables "&View Diagram",
// which shows its artery's diagram; a double click asks for its parameters.
TEST_F(NetworkViewEditingTest, RightClickOnAnIntersectionAndDoubleClick) {
  IntersectionLink* n = IntersectPointer(1, 1);
  TDiagramRoute* main = Diagrams().At(1);
  QTest::mouseClick(box(), Qt::RightButton, Qt::NoModifier, QPoint(n->XPos, n->YPos));
  QApplication::processEvents();
  ASSERT_TRUE(view()->PopupMenu()->isVisible());
  EXPECT_EQ(view()->SelectedIntersection(), n);
  QAction* viewDiagram = nullptr;
  for (QAction* a : view()->PopupMenu()->actions())
    if (a->text() == QStringLiteral("&View Diagram")) viewDiagram = a;
  ASSERT_NE(viewDiagram, nullptr);
  EXPECT_TRUE(viewDiagram->isEnabled());
  view()->PopupMenu()->close();
  main->SelectedIntersects.clear();
  viewDiagram->trigger();
  ASSERT_EQ(main->SelectedIntersects.size(), 1u);
  EXPECT_EQ(main->SelectedIntersects.front(), n);
  // Away from every link nothing is there to show.
  QTest::mouseClick(box(), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
  QApplication::processEvents();
  EXPECT_FALSE(viewDiagram->isEnabled());
  view()->PopupMenu()->close();

  // A double click opens the intersection editor on that intersection.
  IntersectionLink* edited = nullptr;
  TestDialogs().On<TEditIntersectionDlg>([&](QDialog& d) {
    edited = static_cast<TEditIntersectionDlg&>(d).GetIntersection();
    return int(QDialog::Rejected);
  });
  QTest::mouseDClick(box(), Qt::LeftButton, Qt::NoModifier, QPoint(n->XPos, n->YPos));
  QApplication::processEvents();
  TestDialogs().Off<TEditIntersectionDlg>();
  EXPECT_EQ(edited, n);
}

// The pop-up menu offers the main window's network and intersection
// parameters and the artery split; after a right click on an intersection
// the intersection command edits that intersection and the split splits
// there.
TEST_F(NetworkViewEditingTest, ThePopupOffersTheParameterCommandsForTheClickedIntersection) {
  TDiagramRoute* main = Diagrams().At(1);
  IntersectionLink* n = IntersectPointer(1, 3);  // inside the artery, on it alone
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->NextIntersect[0], nullptr);
  ASSERT_TRUE(!n->NextLinkedIntPtr[LTEverything] || n->NextLinkedIntPtr[LTEverything] == n);
  // The click gives the view the focus, as in an active window.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form, 2000));
  QTest::mouseClick(box(), Qt::RightButton, Qt::NoModifier, QPoint(n->XPos, n->YPos));
  QApplication::processEvents();
  ASSERT_TRUE(view()->PopupMenu()->isVisible());
  QStringList names;
  for (QAction* a : view()->PopupMenu()->actions())
    if (!a->isSeparator()) names << (a->objectName().isEmpty() ? a->text() : a->objectName());
  ASSERT_GE(names.size(), 6);
  EXPECT_EQ(names.mid(0, 5),
            (QStringList{QStringLiteral("ViewNetworkParameters"), QStringLiteral("ViewDiagramParameters"),
                         QStringLiteral("ViewIntersectionParameters"), QStringLiteral("&View Diagram"),
                         QStringLiteral("EditSplitDiagramAction")}));
  auto item = [this](const char* name) -> QAction* {
    for (QAction* a : view()->PopupMenu()->actions())
      if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
  };
  EXPECT_EQ(item("ViewIntersectionParameters")->text(), QStringLiteral("&Intersection..."));
  EXPECT_TRUE(item("ViewNetworkParameters")->isEnabled());
  ASSERT_TRUE(item("ViewIntersectionParameters")->isEnabled());
  EXPECT_TRUE(item("EditSplitDiagramAction")->isEnabled());
  view()->PopupMenu()->close();
  QApplication::processEvents();

  // Opened again, the menu holds each command once.
  view()->PopupMenu1Popup();
  EXPECT_EQ(view()->PopupMenu()->actions().count(item("ViewIntersectionParameters")), 1);

  IntersectionLink* edited = nullptr;
  TestDialogs().On<TEditIntersectionDlg>([&](QDialog& d) {
    edited = static_cast<TEditIntersectionDlg&>(d).GetIntersection();
    return int(QDialog::Rejected);
  });
  item("ViewIntersectionParameters")->trigger();
  TestDialogs().Off<TEditIntersectionDlg>();
  EXPECT_EQ(edited, n);

  const int arteries = Diagrams().Count();
  QTest::mouseClick(box(), Qt::RightButton, Qt::NoModifier, QPoint(n->XPos, n->YPos));
  QApplication::processEvents();
  ASSERT_TRUE(item("EditSplitDiagramAction")->isEnabled());
  view()->PopupMenu()->close();
  item("EditSplitDiagramAction")->trigger();
  EXPECT_EQ(Diagrams().Count(), arteries + 1);
  EXPECT_EQ(main->FirstIntersect[1], n);  // the clicked intersection ends the first part
}

// The pop-up holds its items in the designed order, "Trip &Log" with the
// main window's trip-log commands among them.
TEST_F(NetworkViewEditingTest, ThePopupHoldsItsItemsInOrder) {
  view()->PopupMenu1Popup();
  QStringList names;
  for (QAction* a : view()->PopupMenu()->actions())
    names << (a->isSeparator() ? QStringLiteral("-") : a->objectName().isEmpty() ? a->text() : a->objectName());
  const QStringList expected = {"ViewNetworkParameters",
                                "ViewDiagramParameters",
                                "ViewIntersectionParameters",
                                "-",
                                "&View Diagram",
                                "EditSplitDiagramAction",
                                "-",
                                "LayoutGridItem",
                                "StiffenGridItem",
                                "&Background Map",
                                "S&how Items",
                                "CreateAnnotationItem",
                                "-",
                                "Sc&roll to Neighbor",
                                "Auto Scroll when &Mouse is near Edge",
                                "-",
                                "Trip &Log",
                                "-",
                                "DisplayPropertiesAction"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(view()->PopupMenu()->findChild<QAction*>(QStringLiteral("CreateAnnotationItem"))->text(),
            QStringLiteral("Create &Annotation"));

  QMenu* tripLog = view()->TripLogMenu();
  ASSERT_NE(tripLog, nullptr);
  QStringList items, wanted;
  QMenu* copy = nullptr;
  for (QAction* a : tripLog->actions()) {
    if (a->menu()) copy = a->menu();
    items << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->text() : a->objectName());
  }
  for (const char* name : kTripLogPopupCommands) {
    wanted << (name ? QString::fromLatin1(name) : QStringLiteral("-"));
    if (!name && !wanted.contains(QStringLiteral("&Copy"))) wanted << QStringLiteral("&Copy");
  }
  EXPECT_EQ(items, wanted);
  ASSERT_NE(copy, nullptr);
  QStringList copies, wantedCopies;
  for (QAction* a : copy->actions()) copies << a->objectName();
  for (const char* name : kTripLogPopupCopyCommands) wantedCopies << QString::fromLatin1(name);
  EXPECT_EQ(copies, wantedCopies);
  // Each command is the main window's own.
  for (QAction* a : tripLog->actions())
    if (!a->isSeparator() && !a->menu())
      EXPECT_EQ(form->CommandSet->Action(a->objectName()), a) << qPrintable(a->objectName());

  // Opened again, the menus hold each item once.
  view()->PopupMenu1Popup();
  EXPECT_EQ(tripLog->actions().size(), items.size());
  EXPECT_EQ(copy->actions().size(), copies.size());
}

// A right click enables the artery commands on an artery and the
// intersection commands on an intersection only; the artery command edits
// the artery clicked. The view floating in a window of its own follows the
// same rules.
void NetworkViewEditingTest::checkPopupParameterItems() {
  TDiagramRoute* main = Diagrams().At(1);
  IntersectionLink* a = IntersectPointer(1, 3);  // on this artery alone
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(!a->NextLinkedIntPtr[LTEverything] || a->NextLinkedIntPtr[LTEverything] == a);
  IntersectionLink* b = a->NextIntersect[0];
  ASSERT_NE(b, nullptr);
  auto item = [this](const char* name) -> QAction* {
    for (QAction* x : view()->PopupMenu()->actions())
      if (x->objectName() == QLatin1String(name) || x->text() == QLatin1String(name)) return x;
    return nullptr;
  };
  struct Case {
    const char* where;
    QPoint at;
    bool artery, intersection;
    int split;  // -1: as the artery's selection left it
  };
  const Case cases[] = {
      {"an intersection", QPoint(a->XPos, a->YPos), true, true, 1},
      {"the middle of a link", QPoint((a->XPos + b->XPos) / 2, (a->YPos + b->YPos) / 2), true, false, -1},
      {"away from every link", QPoint(3, 3), false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    QTest::mouseClick(box(), Qt::RightButton, Qt::NoModifier, c.at);
    QApplication::processEvents();
    ASSERT_TRUE(view()->PopupMenu()->isVisible());
    form->CommandSet->UpdateActions();
    EXPECT_EQ(item("ViewDiagramParameters")->isEnabled(), c.artery);
    EXPECT_EQ(item("&View Diagram")->isEnabled(), c.artery);
    EXPECT_EQ(item("ViewIntersectionParameters")->isEnabled(), c.intersection);
    if (c.split >= 0) EXPECT_EQ(item("EditSplitDiagramAction")->isEnabled(), c.split == 1);
    EXPECT_TRUE(item("ViewNetworkParameters")->isEnabled());
    view()->PopupMenu()->close();
    QApplication::processEvents();
    if (!c.artery) continue;
    TDiagramRoute* edited = nullptr;
    TestDialogs().On<TArterialDiagramDlg>([&](QDialog& d) {
      edited = dynamic_cast<TArterialDiagramDlg&>(d).EditArtFrame;
      return int(QDialog::Rejected);
    });
    item("ViewDiagramParameters")->trigger();
    TestDialogs().Off<TArterialDiagramDlg>();
    EXPECT_EQ(edited, main);
  }
}

TEST_F(NetworkViewEditingTest, PopupParameterItemsFollowTheRightClick) {
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form, 2000));
  checkPopupParameterItems();
}

TEST_F(NetworkViewEditingTest, FloatingViewPopupFollowsTheDockedViewsRules) {
  // Another artery's window is the one the main window last activated.
  TDiagramForm* other = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
  ASSERT_NE(other, nullptr);
  form->BringToFore(other);
  QApplication::processEvents();
  view()->setFloating(true);
  view()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view(), 2000));
  view()->activateWindow();
  // A floating dock counts as active with its main window: wait for its own.
  ASSERT_TRUE(QTest::qWaitFor([this] { return QApplication::activeWindow() == view(); }, 2000));
  ASSERT_TRUE(view()->isFloating());
  checkPopupParameterItems();
}

// With the outline open, a click on an intersection selects its node there,
// the instance of the artery it was clicked on, its diagram expanded.
TEST_F(NetworkViewEditingTest, AClickedIntersectionIsSelectedInTheOutline) {
  form->findChild<QAction*>(QStringLiteral("ViewOutline"))->trigger();
  QApplication::processEvents();
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_NE(outline, nullptr);
  outline->DiagramOutline->collapseAll();
  for (IntersectionLink* n : {IntersectPointer(1, 3), IntersectPointer(0, 1), IntersectPointer(1, 1)}) {
    ASSERT_NE(n, nullptr);
    SCOPED_TRACE(wide(n).IDNumber);
    TDiagramRoute* route = nullptr;
    ASSERT_EQ(GetIntersectionAt(n->XPos, n->YPos, view()->Geometry().PaintBox, kNetworkPickTolerance, route), n);
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, QPoint(n->XPos, n->YPos));
    QApplication::processEvents();
    EXPECT_EQ(outline->GetSelectedIntersect(), n);
    QTreeWidgetItem* item = outline->GetNodeWithData(n);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->parent()->isExpanded());
  }
}

// A click on an intersection selects it in its artery's diagram window too;
// a click elsewhere afterwards takes that selection away again.
TEST_F(NetworkViewEditingTest, AClickedIntersectionIsSelectedInItsDiagramWindow) {
  TDiagramForm* windows[2] = {TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0)),
                              TCorvantaMainForm::DiagramWindowOf(Diagrams().At(1))};
  ASSERT_NE(windows[0], nullptr);
  ASSERT_NE(windows[1], nullptr);
  struct Case {
    int diagram, intersection;
  };
  for (const Case& c : {Case{1, 3}, Case{0, 1}}) {
    IntersectionLink* n = IntersectPointer(c.diagram, c.intersection);
    ASSERT_NE(n, nullptr);
    SCOPED_TRACE(wide(n).IDNumber);
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, QPoint(n->XPos, n->YPos));
    QApplication::processEvents();
    EXPECT_EQ(windows[c.diagram]->SelectionState(), SSIntersection);
    EXPECT_EQ(Diagrams().At(c.diagram)->SelectedIntersects, std::vector<IntersectionLink*>{n});
    EXPECT_EQ(windows[1 - c.diagram]->SelectionState(), SSNothing);
  }
  QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  QApplication::processEvents();
  EXPECT_EQ(windows[0]->SelectionState(), SSNothing);
}

// After File > New the view is fitted again, as the zoom box says.
TEST_F(NetworkViewEditingTest, FileNewStartsTheViewFitted) {
  view()->SetScaleToFit(false);
  view()->SetScalingFactor(400);
  QApplication::processEvents();
  ASSERT_FALSE(view()->GetScaleToFit());
  TestDialogs().OnAny([](QDialog& d) {
    if (auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d)) dlg->TheNumber->setValue(3);
    return int(QDialog::Accepted);
  });
  form->findChild<QAction*>(QStringLiteral("FileNew"))->trigger();
  TestDialogs().OffAny();
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 1);
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(form->Views.ZoomBox().ItemIndex, 0);  // "To Fit"
  EXPECT_TRUE(view()->GetScaleToFit());
  EXPECT_EQ(view()->GetScalingFactor(), 100);
}

// "Show Items": a tag sets or clears its bit, Undo restores the word; the
// approach items are one radio group, the submenu entry checked with its item.
TEST_F(NetworkViewEditingTest, ShowItemsCommandsAndUndo) {
  view()->PopupMenu1Popup();
  QAction* ids = view()->ShowDisplayItem(-11);
  ASSERT_NE(ids, nullptr);
  EXPECT_EQ(ids->text(), QStringLiteral("Intersection &ID Numbers"));
  const uint16_t word = net().NetworkDisplayOptions;
  ASSERT_TRUE(ids->isChecked());
  ids->trigger();  // unchecks: hide the numbers
  EXPECT_EQ(net().NetworkDisplayOptions, word | 0x0800);
  QAction* cycles = view()->ShowDisplayItem(8);
  cycles->trigger();
  EXPECT_EQ(net().NetworkDisplayOptions & 0x0100, (word & 0x0100) ^ 0x0100);
  EXPECT_EQ(undoCaption(), QStringLiteral("&Undo Network Display Option"));
  undo();
  undo();
  EXPECT_EQ(net().NetworkDisplayOptions, word);

  QAction* posted = view()->ShowApproachItem(naDisplayPostedSpeedLimit);
  QAction* lanes = view()->ShowApproachItem(naDisplayLanes);
  ASSERT_NE(posted, nullptr);
  EXPECT_EQ(posted->text(), QStringLiteral("&Posted Speed Limit"));
  lanes->trigger();
  EXPECT_EQ(net().ApproachDisplayOption, naDisplayLanes);
  posted->trigger();
  EXPECT_EQ(net().ApproachDisplayOption, naDisplayPostedSpeedLimit);
  view()->PopupMenu1Popup();
  int checked = 0;
  for (int o = 0; o < kNetworkApproachDisplayOptionCount; ++o) checked += view()->ShowApproachItem(o)->isChecked();
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(posted->isChecked());
  QMenu* speeds = nullptr;
  for (QMenu* m : view()->PopupMenu()->findChildren<QMenu*>())
    if (m->title() == QStringLiteral("&Speeds")) speeds = m;
  ASSERT_NE(speeds, nullptr);
  EXPECT_TRUE(speeds->menuAction()->isChecked());
  undo();
  EXPECT_EQ(net().ApproachDisplayOption, naDisplayLanes);
  // The map commands need a shown map.
  EXPECT_FALSE(view()->PopupMenu()->findChildren<QAction*>().isEmpty());
}

// The option word and lock byte round-trip through the dialog; Apply twice,
// then Cancel, takes both back; OK applies.
TEST_F(NetworkViewEditingTest, PropertiesDialogApplyTwiceThenCancel) {
  net().NetworkDisplayOptions = 0xF000 | 0x0300;  // unused high bits, cycle lengths, offsets
  net().ExtNetworkDisplayOptions = 0x4005;        // a bit above the lock bits stays
  const TNetworkStaticRecord before = net();
  const int undoCount = DocumentUndoList().Count();
  {
    TNetworkBackgroundForm dialog(view());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Network View Properties"));
    EXPECT_TRUE(dialog.OptionChecks[ndoHideIDs]->isChecked());
    EXPECT_TRUE(dialog.OptionChecks[ndoCycleLengths]->isChecked());
    EXPECT_TRUE(dialog.LockChecks[0]->isChecked());
    EXPECT_TRUE(dialog.LockChecks[2]->isChecked());
    EXPECT_FALSE(dialog.LockChecks[1]->isChecked());
    dialog.ApplyBtnClick();
    EXPECT_EQ(net().NetworkDisplayOptions, 0x0300);  // bits 12-15 cleared
    EXPECT_EQ(net().ExtNetworkDisplayOptions, 0x4005);
    dialog.OptionChecks[ndoHideIDs]->setChecked(false);
    dialog.LockChecks[0]->setChecked(false);
    dialog.ApproachCombo->setCurrentIndex(11);  // "Band Action"
    ASSERT_FALSE(dialog.CategoryCombo->isHidden());
    dialog.CategoryCombo->setCurrentIndex(2);  // "Bus Speed"
    dialog.ApplyBtnClick();
    EXPECT_EQ(net().NetworkDisplayOptions, 0x0B00);
    EXPECT_EQ(net().ExtNetworkDisplayOptions, 0x4004);
    EXPECT_EQ(net().ApproachDisplayOption, naDisplayBusBandAction);
    EXPECT_EQ(DocumentUndoList().Count(), undoCount + 2);
    dialog.reject();
  }
  EXPECT_EQ(net().NetworkDisplayOptions, before.NetworkDisplayOptions);
  EXPECT_EQ(net().ExtNetworkDisplayOptions, before.ExtNetworkDisplayOptions);
  EXPECT_EQ(net().ApproachDisplayOption, before.ApproachDisplayOption);
  EXPECT_EQ(DocumentUndoList().Count(), undoCount);

  {
    TNetworkBackgroundForm dialog(view());
    dialog.ApproachCombo->setCurrentIndex(11);
    dialog.CategoryCombo->setCurrentIndex(2);
    dialog.accept();
  }
  EXPECT_EQ(net().ApproachDisplayOption, naDisplayBusBandAction);
  TNetworkBackgroundForm reopened(view());
  EXPECT_EQ(reopened.ApproachCombo->currentIndex(), 11);
  EXPECT_EQ(reopened.CategoryCombo->currentIndex(), 2);
  EXPECT_TRUE(reopened.LockChecks[4]->isHidden());
  reopened.ApproachCombo->setCurrentIndex(3);  // "Phase Numbers & Splits" shows the lock boxes
  EXPECT_FALSE(reopened.LockChecks[4]->isHidden());
  EXPECT_TRUE(reopened.CategoryCombo->isHidden());
}

// On a document with trip logs the dialog offers the trip-log items as the
// pop-up's "Show Items" does, and unchecking "Trip Log Traces" hides them.
class NetworkViewTripLogProperties : public NetworkViewEditingTest {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form, "SampleTrips.Dgm"));
    ASSERT_NE(view(), nullptr);
  }
};

TEST_F(NetworkViewTripLogProperties, TripLogItemsAreEnabledAsInThePopup) {
  net().NetworkDisplayOptions = 0x0004;  // speed-coded points, traces shown
  view()->PopupMenu1Popup();
  TNetworkBackgroundForm dialog(view());
  struct Item {
    int bit, tag;
  };
  for (const Item& i : {Item{ndoHideTraces, -6}, Item{ndoSpeedColoredPoints, 2}, Item{ndoSpeedLegend, 3}}) {
    SCOPED_TRACE(i.bit);
    QAction* item = view()->ShowDisplayItem(i.tag);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(dialog.OptionChecks[i.bit]->isEnabled(), item->isEnabled());
    EXPECT_EQ(dialog.OptionChecks[i.bit]->isChecked(), item->isChecked());
  }
  dialog.OptionChecks[ndoHideTraces]->setChecked(false);
  dialog.OptionChecks[ndoSpeedColoredPoints]->setChecked(false);
  EXPECT_FALSE(dialog.OptionChecks[ndoSpeedLegend]->isEnabled());
  dialog.ApplyBtnClick();
  EXPECT_EQ(net().NetworkDisplayOptions & 0x0044, 0x0040);
  dialog.reject();
  EXPECT_EQ(net().NetworkDisplayOptions, 0x0004);
}

// The map page's colour box: "Custom..." opens a colour choice whose colour
// Apply stores; a cancelled choice leaves the colour that was selected.
TEST_F(NetworkViewEditingTest, CustomBackgroundColourIsChosen) {
  net().NetworkDisplayOptions |= 0x0001;
  net().BackgroundColor = 0x00FF00;  // "Lime"
  TNetworkBackgroundForm dialog(view());
  QComboBox* colours = dialog.ColorBox;
  ASSERT_TRUE(colours->isEnabled());
  EXPECT_EQ(colours->currentText(), QStringLiteral("Lime"));
  const int custom = colours->findText(QStringLiteral("Custom..."));
  ASSERT_GE(custom, 0);
  struct Choice {
    const char* what;
    bool accept;
    QColor colour;
    uint stored;  // BGR
  };
  const Choice choices[] = {{"cancelled", false, QColor(1, 2, 3), 0x00FF00},
                            {"chosen", true, QColor(0x12, 0x34, 0x56), 0x563412}};
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.what);
    bool offered = false;
    QTimer::singleShot(0, [&] {
      auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      if (!chooser) return;
      offered = true;
      chooser->setCurrentColor(c.colour);
      if (c.accept)
        chooser->accept();
      else
        chooser->reject();
    });
    // As a pick from the box's list: the entry becomes current, then the
    // box tells it was activated.
    colours->setCurrentIndex(custom);
    emit colours->activated(custom);
    EXPECT_TRUE(offered);
    dialog.ApplyBtnClick();
    EXPECT_EQ(net().BackgroundColor, c.stored);
  }
}

// The pop-up's "&Properties..." opens the dialog on "Displayed Items".
// A label's "&" marks the mnemonic of the box it names, never shows as text.
TEST_F(NetworkViewEditingTest, PropertiesLabelsWithMnemonicsNameTheirBoxes) {
  TNetworkBackgroundForm dialog(view());
  int marked = 0;
  for (QLabel* label : dialog.findChildren<QLabel*>()) {
    QString text = label->text();
    text.replace(QStringLiteral("&&"), QString());
    if (!text.contains(QLatin1Char('&'))) continue;
    ++marked;
    EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
  }
  EXPECT_GE(marked, 3);
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ImageFileLabel"))->buddy(), dialog.ImageFileEdit);
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("ApproachLabel"))->buddy(), dialog.ApproachCombo);
}

TEST_F(NetworkViewEditingTest, PopupPropertiesOpensTheDialog) {
  QAction* properties = view()->PopupMenu()->findChild<QAction*>(QStringLiteral("DisplayPropertiesAction"));
  ASSERT_NE(properties, nullptr);
  int page = -1;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<TNetworkBackgroundForm*>(QApplication::activeModalWidget());
    if (!dialog) return;
    page = dialog->Pages->currentIndex();
    dialog->reject();
  });
  properties->trigger();
  EXPECT_EQ(page, 1);
}

// Resizing the map about its anchor keeps the anchor's pixel; moving it
// follows the mouse; both are undoable.
TEST_F(NetworkViewEditingTest, MapResizeKeepsTheAnchorAndMoveFollowsTheMouse) {
  ASSERT_NO_FATAL_FAILURE(showGreenMap());
  view()->PopupMenu1Popup();
  const NetworkViewGeometry& g = view()->Geometry();

  view()->ScaleMapBackgroundClick();
  const QPoint anchor(60, 50);
  QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, anchor);
  EXPECT_EQ(view()->NetworkDragState, TNetworkDragState::DS_ResizingMap);
  const MapPlacement prev{net().BackgroundMapXNtwrk, net().BackgroundMapYNtwrk, net().BackgroundMapPixPerFt};
  const QPoint anchorPicture = view()->AnchorPointMapPixel;
  drag(Qt::LeftButton, Qt::NoModifier, QPoint(100, 80), QPoint(160, 120));
  EXPECT_EQ(view()->NetworkDragState, TNetworkDragState::DS_None);
  const MapPlacement now{net().BackgroundMapXNtwrk, net().BackgroundMapYNtwrk, net().BackgroundMapPixPerFt};
  EXPECT_LT(now.PixPerFt, prev.PixPerFt);  // dragged away: larger
  // The anchor's picture pixel lies under the same surface pixel as before.
  auto surfaceOf = [&](const MapPlacement& m) {
    return g.FeetToPixels(anchorPicture.x() / m.PixPerFt + m.X, m.Y - anchorPicture.y() / m.PixPerFt);
  };
  EXPECT_LE((surfaceOf(now) - surfaceOf(prev)).manhattanLength(), 1);
  EXPECT_LE((surfaceOf(prev) - anchor).manhattanLength(), 2);
  EXPECT_EQ(undoCaption(), QStringLiteral("&Undo Background Map Change"));
  undo();
  EXPECT_FLOAT_EQ(net().BackgroundMapPixPerFt, float(prev.PixPerFt));

  view()->MoveMapBackgroundClick();
  drag(Qt::LeftButton, Qt::NoModifier, QPoint(100, 100), QPoint(130, 90));
  EXPECT_NEAR(net().BackgroundMapXNtwrk, prev.X + 30 / g.Scale, 0.01 / g.Scale + 0.5);
  EXPECT_NEAR(net().BackgroundMapYNtwrk, prev.Y + 10 / g.Scale, 0.01 / g.Scale + 0.5);
  undo();
  EXPECT_FLOAT_EQ(net().BackgroundMapXNtwrk, float(prev.X));
  EXPECT_EQ(view()->PaintBoxMapCursor(), TNetworkView::MapCursor::None);
}

// Shift and Ctrl held together show the handles of the link shapes; letting
// either go, or Esc, hides them. Either key alone shows nothing.
TEST_F(NetworkViewEditingTest, ShiftAndCtrlTogetherShowTheLinkShapes) {
  auto picture = [this] {
    QImage image(box()->size(), QImage::Format_RGB32);
    box()->render(&image);
    return image;
  };
  const QImage plain = picture();
  struct Case {
    const char* name;
    Qt::Key first, second;
    Qt::KeyboardModifiers held;  // while the second goes down
    bool shown;
  };
  const Case cases[] = {
      {"Shift then Ctrl", Qt::Key_Shift, Qt::Key_Control, Qt::ShiftModifier, true},
      {"Ctrl then Shift", Qt::Key_Control, Qt::Key_Shift, Qt::ControlModifier, true},
      {"Shift alone", Qt::Key_Shift, Qt::Key_A, Qt::ShiftModifier, false},
      {"Ctrl alone", Qt::Key_Control, Qt::Key_A, Qt::ControlModifier, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::keyPress(box(), c.first, Qt::NoModifier);
    QTest::keyPress(box(), c.second, c.held);
    EXPECT_EQ(view()->ShowingLinkShape, c.shown);
    EXPECT_EQ(picture() != plain, c.shown);
    QTest::keyRelease(box(), c.second, c.held);
    EXPECT_FALSE(view()->ShowingLinkShape);
    QTest::keyRelease(box(), c.first, Qt::NoModifier);
  }
  QTest::keyPress(box(), Qt::Key_Shift, Qt::NoModifier);
  QTest::keyPress(box(), Qt::Key_Control, Qt::ShiftModifier);
  ASSERT_TRUE(view()->ShowingLinkShape);
  QTest::keyClick(box(), Qt::Key_Escape, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_FALSE(view()->ShowingLinkShape);
  EXPECT_EQ(picture(), plain);
}

// Esc while the map is being moved or resized puts it back where the drag
// began and ends the drag.
TEST_F(NetworkViewEditingTest, EscapePutsADraggedMapBack) {
  ASSERT_NO_FATAL_FAILURE(showGreenMap());
  const MapPlacement prev{net().BackgroundMapXNtwrk, net().BackgroundMapYNtwrk, net().BackgroundMapPixPerFt};
  struct Case {
    const char* name;
    std::function<void()> command;
  };
  const Case cases[] = {
      {"move", [&] { view()->MoveMapBackgroundClick(); }},
      {"resize",
       [&] {
         view()->ScaleMapBackgroundClick();
         QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 50));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.command();
    const QPoint from(100, 80), to(160, 120);
    QTest::mousePress(box(), Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(box()->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(box(), &move);
    // The map follows the drag until Esc.
    EXPECT_FALSE(net().BackgroundMapXNtwrk == float(prev.X) && net().BackgroundMapPixPerFt == float(prev.PixPerFt));
    QTest::keyClick(box(), Qt::Key_Escape);
    QTest::mouseRelease(box(), Qt::LeftButton, Qt::NoModifier, to);
    QApplication::processEvents();
    EXPECT_EQ(view()->NetworkDragState, TNetworkDragState::DS_None);
    EXPECT_FLOAT_EQ(net().BackgroundMapXNtwrk, float(prev.X));
    EXPECT_FLOAT_EQ(net().BackgroundMapYNtwrk, float(prev.Y));
    EXPECT_FLOAT_EQ(net().BackgroundMapPixPerFt, float(prev.PixPerFt));
  }
}

// A plain drag of an intersection onto one of the other artery links them
// with the kind chosen, as one undo step that gives back every intersection.
TEST_F(NetworkViewEditingTest, DropLinksTwoIntersectionsInOneUndoStep) {
  IntersectionLink* c = IntersectPointer(0, 2);
  IntersectionLink* d = IntersectPointer(1, 1);
  int kind = -1;
  TestDialogs().OnAny([&](QDialog& dialog) {
    auto* link = dynamic_cast<TLinkIntsDlg*>(&dialog);
    if (!link) return int(QDialog::Rejected);
    link->LinkTypeComboBox->setCurrentIndex(0);
    kind = link->GetLinkTension();
    return int(QDialog::Accepted);
  });
  const std::vector<QByteArray> before = everyIntersection();
  const int undoCount = DocumentUndoList().Count();
  ASSERT_FALSE(IntersectsAreLinked(c, d, LTOffsetOnly));
  drag(Qt::LeftButton, Qt::NoModifier, QPoint(c->XPos, c->YPos), QPoint(d->XPos, d->YPos));
  TestDialogs().OffAny();
  ASSERT_GE(kind, 0);
  EXPECT_TRUE(IntersectsAreLinked(c, d, LinkTensionIndex(kind)));
  EXPECT_EQ(DocumentUndoList().Count(), undoCount + 1);
  EXPECT_FALSE(DocumentContext::instance().DocumentSaved);
  undo();
  EXPECT_FALSE(IntersectsAreLinked(c, d, LinkTensionIndex(kind)));
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_EQ(after, before) << differing(after, before);
}

// Shift+arrow commands put the neighbour of the intersection at the centre
// where that intersection was; a key held down moves one neighbour at a time.
TEST_F(NetworkViewEditingTest, ScrollToNeighbourPutsTheNeighbourAtTheCentre) {
  view()->SetScaleToFit(false);
  view()->SetScalingFactor(800);
  QApplication::processEvents();
  ASSERT_TRUE(view()->CanScrollHorizontally());
  QScrollArea* area = view()->ScrollBox();
  const QSize vp = area->viewport()->size();
  IntersectionLink* n = IntersectPointer(0, 2);  // its next intersection lies east
  IntersectionLink* east = n->NextIntersect[0];
  ASSERT_NE(east, nullptr);
  area->horizontalScrollBar()->setValue(n->XPos - vp.width() / 2);
  area->verticalScrollBar()->setValue(n->YPos - vp.height() / 2);
  const QPoint centre(area->horizontalScrollBar()->value() + vp.width() / 2,
                      area->verticalScrollBar()->value() + vp.height() / 2);
  ASSERT_LE((centre - QPoint(n->XPos, n->YPos)).manhattanLength(), 2);
  form->CommandSet->UpdateActions();
  QAction* toEast = form->findChild<QAction*>(QStringLiteral("NextIntersectEastAction"));
  QAction* toWest = form->findChild<QAction*>(QStringLiteral("NextIntersectWestAction"));
  ASSERT_TRUE(toEast && toWest);
  EXPECT_EQ(toEast->shortcut(), QKeySequence(QStringLiteral("Shift+Right")));
  ASSERT_TRUE(toEast->isEnabled());
  toEast->trigger();
  const QPoint moved(area->horizontalScrollBar()->value() + vp.width() / 2,
                     area->verticalScrollBar()->value() + vp.height() / 2);
  EXPECT_EQ(moved - centre, QPoint(east->XPos - n->XPos, east->YPos - n->YPos));
  // At once again: ignored, as a held key repeats.
  toWest->trigger();
  EXPECT_EQ(area->horizontalScrollBar()->value() + vp.width() / 2, moved.x());
  QTest::qWait(300);
  toWest->trigger();
  EXPECT_EQ(area->horizontalScrollBar()->value() + vp.width() / 2, centre.x());
}

// On the sample only the shared intersection has a measured position: Layout
// Grid offers to derive the others' from the layout, and the network keeps
// its shape with every measured position unchanged. Undo gives back every
// intersection.
TEST_F(NetworkViewEditingTest, LayoutGridKeepsTheGeographicPositionsAndUndoes) {
  const std::vector<QByteArray> before = everyIntersection();
  std::vector<std::pair<float, float>> placed;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      placed.emplace_back(wide(n).XNtwrk, wide(n).YNtwrk);
  const std::vector<TGPSPositionMeasurement> measured = IntersectPointer(0, 3)->IntersectionParameters->GPSPosition;
  ASSERT_EQ(measured.size(), 1u);
  view()->PopupMenu1Popup();
  QAction* layout = view()->findChild<QAction*>(QStringLiteral("LayoutGridItem"));
  ASSERT_TRUE(layout && layout->isEnabled());
  QStringList listed;
  TestDialogs().OnAny([&](QDialog& dialog) {
    auto* box = dynamic_cast<TMultiErrorMsgBox*>(&dialog);
    if (!box) return int(QDialog::Rejected);
    listed = box->StringList->toPlainText().split(u'\n');
    return int(mrYes);
  });
  const int undoCount = DocumentUndoList().Count();
  layout->trigger();
  TestDialogs().OffAny();
  // Seven intersections had no coordinates; the shared one is the reference.
  const auto without =
      std::count_if(listed.begin(), listed.end(), [](const QString& l) { return l.startsWith(QStringLiteral("  ")); });
  EXPECT_EQ(without, 7) << listed.join(u'|').toStdString();
  EXPECT_TRUE(listed.join(u' ').contains(IntersectPointer(0, 3)->IntersectionParameters->NameOfIntAndID()));
  EXPECT_EQ(IntersectPointer(0, 3)->IntersectionParameters->GPSPosition, measured);
  size_t i = 0;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++i) {
      EXPECT_FALSE(n->IntersectionParameters->GPSPosition.empty()) << i;
      // Positions relative to the shared intersection stay within a foot.
      const float dx0 = placed[i].first - placed[2].first, dy0 = placed[i].second - placed[2].second;
      const float dx1 = wide(n).XNtwrk - wide(IntersectPointer(0, 3)).XNtwrk;
      const float dy1 = wide(n).YNtwrk - wide(IntersectPointer(0, 3)).YNtwrk;
      EXPECT_NEAR(dx1, dx0, 1.0) << i;
      EXPECT_NEAR(dy1, dy0, 1.0) << i;
    }
  EXPECT_GT(DocumentUndoList().Count(), undoCount);
  while (DocumentUndoList().Count() > undoCount) undo();
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_EQ(after, before) << differing(after, before);
}

// The Layout Grid question box opens large enough for its question: the
// wrapped question, the list and the buttons each have their own room.
TEST_F(NetworkViewEditingTest, LayoutGridQuestionDoesNotOverlapItsList) {
  view()->PopupMenu1Popup();
  QAction* layout = view()->findChild<QAction*>(QStringLiteral("LayoutGridItem"));
  ASSERT_TRUE(layout && layout->isEnabled());
  const std::vector<QByteArray> before = everyIntersection();
  bool asked = false;
  TestDialogs().OnAny([&](QDialog& dialog) {
    auto* box = dynamic_cast<TMultiErrorMsgBox*>(&dialog);
    if (!box) return int(QDialog::Rejected);
    asked = true;
    box->show();
    QApplication::processEvents();
    auto rectIn = [box](QWidget* w) { return QRect(w->mapTo(box, QPoint(0, 0)), w->size()); };
    QLabel* question = box->ConfirmationQueryLabel;
    EXPECT_GT(question->text().size(), 60);
    EXPECT_GE(question->height(), question->heightForWidth(question->width())) << question->width();
    const QRect asking = rectIn(question), list = rectIn(box->StringList);
    EXPECT_FALSE(asking.intersects(list)) << asking.top() << " " << list.bottom();
    EXPECT_FALSE(asking.intersects(rectIn(box->YesBtn)));
    EXPECT_TRUE(box->rect().contains(asking));
    EXPECT_GE(box->StringList->height(), 3 * box->StringList->fontMetrics().height());
    box->hide();
    return int(mrNo);
  });
  layout->trigger();
  TestDialogs().OffAny();
  EXPECT_TRUE(asked);
  EXPECT_EQ(everyIntersection(), before);
}

// Stiffen Grid asks first: No changes nothing, Yes lays the grid out from
// distances and orientations as one undo step.
TEST_F(NetworkViewEditingTest, StiffenGridAsksAndUndoesInOneStep) {
  QAction* stiffen = view()->findChild<QAction*>(QStringLiteral("StiffenGridItem"));
  ASSERT_NE(stiffen, nullptr);
  // Moved by hand first, so that the re-layout has something to undo.
  IntersectionLink* n = IntersectPointer(0, 1);
  const QPoint from(n->XPos, n->YPos);
  drag(Qt::LeftButton, Qt::ShiftModifier, from, from + QPoint(0, 60));
  const std::vector<QByteArray> before = everyIntersection();
  const int undoCount = DocumentUndoList().Count();
  messages.answers = {mrNo};
  stiffen->trigger();
  EXPECT_EQ(messages.asked.size(), 1u);
  EXPECT_EQ(DocumentUndoList().Count(), undoCount);
  EXPECT_EQ(everyIntersection(), before);
  messages.answers = {mrYes};
  stiffen->trigger();
  EXPECT_EQ(DocumentUndoList().Count(), undoCount + 1);
  EXPECT_NE(everyIntersection(), before) << "the hand-made move is gone";
  undo();
  const std::vector<QByteArray> after = everyIntersection();
  EXPECT_EQ(after, before) << differing(after, before);
}
