// A click on a diagram window or on the arterial outline that takes the
// focus from the network view is handled while the view deactivates: the
// window ignores it.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"

namespace {

// Runs the main form on a sample document and checks what happens to mouse events that are still
// queued when the network view's FormDeactivate runs. SetUp opens the view and paints the window
// of the first diagram, and both tests share those pointers. Each test posts a click, deactivates
// the view and expects no effect, then posts the same click again and expects the normal effect.
// The second half shows that the click was aimed at a spot that does respond.
class NetworkViewDeactivation : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    // An ASSERT inside the helper only returns from the helper, so this wrapper is what stops
    // SetUp before form is used.
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1600, 1000), startup, form));
    form->CommandSet->Action(QStringLiteral("ViewNetwork"))->trigger();
    QApplication::processEvents();
    view = TNetworkView::NetworkView;
    ASSERT_NE(view, nullptr);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    window->PaintNow();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The startup object goes first, while the documents and the error store are still in place.
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // A right-button press (it only starts drag-scrolling) at p.
  void PostPress(QPoint p) {
    // Posted, not sent: the press waits in the queue until events are processed, so it can still
    // be pending when FormDeactivate starts. The queue takes ownership of the event.
    QCoreApplication::postEvent(window->PaintBox(), new QMouseEvent(QEvent::MouseButtonPress, QPointF(p),
                                                                    window->PaintBox()->mapToGlobal(QPointF(p)),
                                                                    Qt::RightButton, Qt::RightButton, Qt::NoModifier));
  }

  QTemporaryDir dir;
  // Members are destroyed in reverse order, so each scope below ends before the store or sink it
  // points to.
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TNetworkView* view = nullptr;
  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
};

TEST_F(NetworkViewDeactivation, TheClickThatDeactivatesIsIgnored) {
  const TRect& frame = route->DrawingParameter.TimeSpaceFrame;
  const QPoint at((frame.Left + frame.Right) / 2, (frame.Top + frame.Bottom) / 2);
  // A marker that differs from the press point, so a press that was handled would show as a
  // changed PopupPoint.
  window->PopupPoint = QPoint(-7, -7);
  window->DragState = DS_None;

  // While the view deactivates the press does nothing.
  PostPress(at);
  view->FormDeactivate();
  EXPECT_FALSE(TNetworkView::ViewDeactivating);
  EXPECT_EQ(window->PopupPoint, QPoint(-7, -7));
  EXPECT_EQ(window->DragState, DS_None);
  EXPECT_EQ(view->SelectionState(), SSNothing);

  // Otherwise the same press starts drag-scrolling at its point.
  PostPress(at);
  QApplication::processEvents();
  EXPECT_EQ(window->PopupPoint, at);
  EXPECT_EQ(window->DragState, DS_DragScrolling);
  // No release was posted, so the drag state is cleared by hand.
  window->DragState = DS_None;
}

// The outline's tree neither selects nor starts anything on such a click;
// the same click afterwards selects the node.
TEST_F(NetworkViewDeactivation, TheOutlineIgnoresTheClickThatDeactivates) {
  form->CommandSet->Action(QStringLiteral("ViewOutline"))->trigger();
  QApplication::processEvents();
  TDiagramOutlineDlg* outline = TDiagramOutlineDlg::Outline;
  ASSERT_NE(outline, nullptr);
  // visualItemRect gives a usable rectangle only for items that are not hidden under a collapsed
  // parent.
  outline->DiagramOutline->expandAll();
  QApplication::processEvents();
  QTreeWidgetItem* first = outline->GetNodeWithData(route);
  QTreeWidgetItem* target = outline->GetNodeWithData(route->FirstIntersect[0]->NextIntersect[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(target, nullptr);
  // A known starting item other than the target, so that either outcome of the click can be told
  // apart.
  outline->DiagramOutline->setCurrentItem(first);
  QApplication::processEvents();
  QWidget* viewport = outline->DiagramOutline->viewport();
  const QPoint at = outline->DiagramOutline->visualItemRect(target).center();
  ASSERT_TRUE(viewport->rect().contains(at));
  auto post = [&](QEvent::Type type) {
    // Qt reports the buttons held after the event: the left one for a press, none for a release.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QCoreApplication::postEvent(viewport, new QMouseEvent(type, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                                                          Qt::LeftButton, held, Qt::NoModifier));
  };

  post(QEvent::MouseButtonPress);
  post(QEvent::MouseButtonRelease);
  view->FormDeactivate();
  // Delivers anything still queued, so a click that was merely delayed would change the current
  // item and fail the checks below.
  QApplication::processEvents();
  EXPECT_EQ(outline->DiagramOutline->currentItem(), first);
  EXPECT_EQ(outline->GetSelectedIntersect(), nullptr);

  post(QEvent::MouseButtonPress);
  post(QEvent::MouseButtonRelease);
  QApplication::processEvents();
  EXPECT_EQ(outline->DiagramOutline->currentItem(), target);
  EXPECT_EQ(outline->GetSelectedIntersect(), route->FirstIntersect[0]->NextIntersect[0]);
}

}  // namespace
