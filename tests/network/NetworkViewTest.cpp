// The network view in the real main window, offscreen: shown with the
// document and from the View menu, fitted to its size without marking the
// document changed, zoomed by the wheel about the mouse, scrolled by keys,
// its zoom kept in the document.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "shell/CorvantaMainForm.h"
#include "shell/OwnControls.h"
#include "shell/StartupTrace.h"

namespace {

class NetworkViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  }
  void TearDown() override {
    startup.reset();
    MainFormServicesHooks() = {};
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  TNetworkView* view() const { return TNetworkView::NetworkView; }
  QAction* viewNetworkAction() const { return form->findChild<QAction*>(QStringLiteral("ViewNetwork")); }

  QTemporaryDir dir;
  RecordingMessageSink messages;
  ScopedMessageSink sinkScope{&messages};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

// Opening the sample docks the view fitted to its size; opening, fitting
// and resizing are no edits.
TEST_F(NetworkViewTest, OpenedWithTheDocumentFittedAndUnchanged) {
  ASSERT_NE(view(), nullptr);
  EXPECT_TRUE(view()->isVisible());
  EXPECT_NE(form->dockWidgetArea(view()), Qt::NoDockWidgetArea);
  EXPECT_EQ(view()->windowTitle(), QStringLiteral("Network View"));
  const NetworkViewGeometry& g = view()->Geometry();
  ASSERT_GT(g.Scale, 0);
  EXPECT_EQ(g.PaintBox, view()->ScrollBox()->viewport()->size());
  // The shared intersection's two instances at one pixel.
  IntersectionLink* a = IntersectPointer(0, 3);
  IntersectionLink* b = IntersectPointer(1, 2);
  EXPECT_EQ(a->XPos, b->XPos);
  EXPECT_EQ(a->YPos, b->YPos);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  form->resize(1100, 700);
  QApplication::processEvents();
  view()->FitToView();
  view()->SetScalingFactor(200);
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  // The picture shows the network: the shared square is maroon.
  QImage shot(view()->PaintBox()->size(), QImage::Format_RGB32);
  view()->PaintBox()->render(&shot);
  EXPECT_EQ(shot.pixelColor(a->XPos, a->YPos), QColor(0x80, 0, 0));
}

// "Network &View..." on the View menu and the tool bar, F4: shows the view
// again after it was closed, docked.
TEST_F(NetworkViewTest, ViewMenuCommandShowsTheView) {
  QAction* action = viewNetworkAction();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), QStringLiteral("Network &View..."));
  EXPECT_EQ(action->shortcut(), QKeySequence(Qt::Key_F4));
  EXPECT_TRUE(form->MainToolBar->actions().contains(action));
  bool onViewMenu = false;
  for (QAction* menu : form->menuBar()->actions())
    if (menu->text() == QStringLiteral("&View") && menu->menu()) onViewMenu = menu->menu()->actions().contains(action);
  EXPECT_TRUE(onViewMenu);

  view()->close();
  QApplication::processEvents();
  ASSERT_EQ(view(), nullptr);
  action->trigger();
  QApplication::processEvents();
  ASSERT_NE(view(), nullptr);
  EXPECT_TRUE(view()->isVisible());
  EXPECT_NE(form->dockWidgetArea(view()), Qt::NoDockWidgetArea);
  EXPECT_GT(view()->Geometry().Scale, 0);
  // A second trigger keeps the one view.
  TNetworkView* first = view();
  action->trigger();
  EXPECT_EQ(view(), first);
}

// The view tells the main window when it becomes active and when it is
// closed: the window's list of recently active views follows it.
TEST_F(NetworkViewTest, ActivationAndClosingReachTheMainWindowsViewList) {
  ASSERT_NE(view(), nullptr);
  const std::vector<IActiveView*>& recent = form->Views.ActiveForms();
  IActiveView* shown = TNetworkView::ShowNetworkView(true, form);
  ASSERT_EQ(shown, static_cast<IActiveView*>(view()));
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front(), shown);
  // Closed (freed later): no longer a view to fall back to.
  view()->close();
  EXPECT_EQ(std::count(recent.begin(), recent.end(), shown), 0);
  QApplication::processEvents();
}

// One notch of the wheel zooms one zoom-box entry about the mouse: the
// network point under it stays within a pixel.
TEST_F(NetworkViewTest, WheelZoomKeepsThePointUnderTheMouse) {
  // Zoomed in from the zoom box far enough that the scroll bars never stop
  // at an end.
  const int index400 = form->Views.ZoomBox().GetZoomIndex(false, 400);
  ASSERT_GT(index400, 0);
  form->Views.ZoomBox().ItemIndex = index400;
  view()->LastMousePos = QPoint(-1, -1);
  view()->SetScaleFactorFromMainWindow(index400, true);
  ASSERT_EQ(view()->GetScalingFactor(), 400);
  QApplication::processEvents();
  view()->ScrollBox()->horizontalScrollBar()->setValue(view()->ScrollBox()->horizontalScrollBar()->maximum() / 2);
  view()->ScrollBox()->verticalScrollBar()->setValue(view()->ScrollBox()->verticalScrollBar()->maximum() / 2);
  QWidget* viewport = view()->ScrollBox()->viewport();
  QWidget* box = view()->PaintBox();
  for (QPoint local :
       {QPoint(viewport->width() / 3, viewport->height() / 2), QPoint(viewport->width() / 2, viewport->height() / 4)}) {
    for (int notch : {-120, -120, 120}) {
      const QPoint onBox = box->mapFrom(viewport, local);
      double fx = 0, fy = 0;
      view()->Geometry().PixelsToFeet(onBox.x(), onBox.y(), fx, fy);
      const int before = view()->GetScalingFactor();
      QWheelEvent e(QPointF(onBox), QPointF(box->mapToGlobal(onBox)), QPoint(), QPoint(0, notch), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(box, &e);
      QApplication::processEvents();
      if (notch < 0)
        EXPECT_GT(view()->GetScalingFactor(), before);
      else
        EXPECT_LT(view()->GetScalingFactor(), before);
      const QPoint after = view()->Geometry().FeetToPixels(fx, fy) - view()->ScrollPosition();
      EXPECT_LE(std::abs(after.x() - local.x()), 1) << notch << " at " << local.x() << "," << local.y();
      EXPECT_LE(std::abs(after.y() - local.y()), 1) << notch;
    }
  }
  EXPECT_TRUE(DocumentContext::instance().DocumentSaved);
  // The tool bar's zoom box follows.
  EXPECT_EQ(form->Views.ZoomBox().Value(form->Views.ZoomBox().ItemIndex), view()->GetScalingFactor());
}

// Arrow keys scroll by a third of the visible area; the stored zoom reads
// back, an unmatched one as "To Fit".
TEST_F(NetworkViewTest, KeysScrollAndZoomIsKept) {
  view()->SetScaleToFit(false);
  view()->SetScalingFactor(400);
  QApplication::processEvents();
  QScrollBar* h = view()->ScrollBox()->horizontalScrollBar();
  QScrollBar* v = view()->ScrollBox()->verticalScrollBar();
  h->setValue(h->maximum() / 2);
  v->setValue(v->maximum() / 2);
  const QSize vp = view()->ScrollBox()->viewport()->size();
  const int h0 = h->value(), v0 = v->value();
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(view()->PaintBox(), &right);
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(view()->PaintBox(), &down);
  EXPECT_EQ(h->value(), h0 + vp.width() / 3);
  EXPECT_EQ(v->value(), v0 + vp.height() / 3);

  TNetworkStaticRecord rec;
  TNetworkView::GetNetworkViewPosition(rec);
  EXPECT_EQ(form->Views.ZoomBox().Value(rec.ZoomScale), 400);
  view()->SetScalingFactor(401);  // no entry has it
  TNetworkView::GetNetworkViewPosition(rec);
  EXPECT_EQ(rec.ZoomScale, kNoZoomEntry);
  DocumentContext::instance().NetworkStatic.ZoomScale = kNoZoomEntry;
  view()->SetScaleFactor(false);
  EXPECT_TRUE(view()->GetScaleToFit());
}

TEST(NetworkViewBounds, ClampedIntoTheMainWindow) {
  struct Case {
    TRect in;
    bool changed;
    TRect want;
  };
  const QSize client(800, 600);
  const Case cases[] = {
      {{900, 100, 1200, 400}, true, {700, 100, 1200, 400}},  // wholly right: left at 7/8
      {{-500, 10, -200, 300}, true, {-500, 10, 100, 300}},   // wholly left: right at 1/8
      {{10, 700, 300, 900}, true, {10, 525, 300, 900}},      // below: top at 7/8
      {{10, 20, 300, 40}, true, {10, 20, 300, 75}},          // above the 1/8 line
      {{100, 100, 100, 300}, false, {100, 100, 100, 300}},   // empty: untouched
  };
  for (const Case& c : cases) {
    TRect r = c.in;
    EXPECT_EQ(ClampNetworkViewBounds(r, client), c.changed);
    EXPECT_EQ(r.Left, c.want.Left);
    EXPECT_EQ(r.Top, c.want.Top);
    EXPECT_EQ(r.Right, c.want.Right);
    EXPECT_EQ(r.Bottom, c.want.Bottom);
  }
}
