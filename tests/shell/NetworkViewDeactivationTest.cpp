// A click on a diagram window that takes the focus from the network view is
// handled while the view deactivates: the diagram window ignores it.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QMouseEvent>
#include <QTemporaryDir>

#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"

namespace {

class NetworkViewDeactivation : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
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
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // A right-button press (it only starts drag-scrolling) at p.
  void PostPress(QPoint p) {
    QCoreApplication::postEvent(window->PaintBox(), new QMouseEvent(QEvent::MouseButtonPress, QPointF(p),
                                                                    window->PaintBox()->mapToGlobal(QPointF(p)),
                                                                    Qt::RightButton, Qt::RightButton, Qt::NoModifier));
  }

  QTemporaryDir dir;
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
  window->DragState = DS_None;
}

}  // namespace
