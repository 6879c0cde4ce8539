// Zooming a diagram window of the program with the wheel, a pinch and
// ZoomAt: the window, its zoom and the tool bar's zoom box stay in step.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/PreferenceRecords.h"
#include "diagram/windows/DiagramEditing.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/ProgramCursors.h"
#include "platform/Registry.h"
#include "shell/ActiveViewsWidgets.h"
#include "shell/StartupTrace.h"

namespace {

class DiagramZoom : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
    for (TDiagramForm* w : DiagramFormList())
      if (w->isVisible()) window = w;
    ASSERT_NE(window, nullptr);
    window->FormActivate();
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

  int boxIndex() const { return form->Views.ZoomBox().ItemIndex; }
  int entryPercent(int index) const { return form->Views.ZoomBox().Value(index); }
  QWidget* viewport() const { return window->ScrollBox()->viewport(); }
  QPoint middle() const { return viewport()->mapToGlobal(viewport()->rect().center()); }

  // One notch of the wheel over a screen point of the window: up (away from
  // the user) or down.
  void wheel(bool up, QPoint global) {
    QWidget* target = window->PaintBox();
    const QPoint local = target->mapFromGlobal(global);
    QWheelEvent e(QPointF(local), QPointF(global), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
    QApplication::processEvents();
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  TDiagramForm* window = nullptr;
};

}  // namespace

TEST_F(DiagramZoom, FirstWheelTurnAfterOpeningZoomsFromToFit) {
  // As opened: the window fits and the box says "To Fit".
  EXPECT_TRUE(window->GetScaleToFit());
  EXPECT_EQ(boxIndex(), 0);
  for (bool up : {true, false}) {
    SCOPED_TRACE(up ? "wheel up" : "wheel down");
    window->SetScaleToFit(true);
    form->Views.ZoomBox().ItemIndex = 0;
    ASSERT_TRUE(window->GetScaleToFit());
    const int fitted = window->GetScalingFactor();
    const int succ = window->GetSuccScaleToFitIndex();
    wheel(up, middle());
    // One entry from the one at the fitted zoom, and the box says so.
    const int expected = up ? std::max(succ - 1, 1) : succ + 1;
    EXPECT_EQ(boxIndex(), expected);
    EXPECT_FALSE(window->GetScaleToFit());
    EXPECT_EQ(window->GetScalingFactor(), entryPercent(expected));
    if (up)
      EXPECT_LT(window->GetScalingFactor(), fitted);
    else
      EXPECT_GT(window->GetScalingFactor(), fitted);
    EXPECT_EQ(form->ScaleBox->currentIndex(), expected);
  }
}

TEST_F(DiagramZoom, WheelStepsKeepTheDiagramPointUnderTheMouseAndStopAtTheEnds) {
  const int count = form->Views.ZoomBox().Count();
  // Large enough to scroll both ways, so the point can stay under the mouse.
  const int start = form->GetZoomIndex(false, 200);
  ASSERT_GT(start, 1);
  form->Views.ZoomBox().ItemIndex = start;
  form->Views.ScaleBoxChange();
  ASSERT_EQ(window->GetScalingFactor(), 200);
  window->PaintNow();

  // Down zooms in one entry about the mouse: the diagram point under it stays.
  const QPoint global = viewport()->mapToGlobal(viewport()->rect().center() + QPoint(40, -30));
  const ZoomAnchor before = CaptureZoomAnchor(*window->Route(), window->PaintBox()->mapFromGlobal(global));
  wheel(false, global);
  EXPECT_EQ(boxIndex(), start + 1);
  EXPECT_EQ(window->GetScalingFactor(), entryPercent(start + 1));
  const QPoint now = ZoomAnchorPoint(*window->Route(), before);
  const QPoint under = window->PaintBox()->mapFromGlobal(global);
  EXPECT_LE(std::abs(now.x() - under.x()), 2) << now.x() << " " << under.x();
  EXPECT_LE(std::abs(now.y() - under.y()), 2) << now.y() << " " << under.y();
  wheel(true, global);
  EXPECT_EQ(boxIndex(), start);

  // Entry 1 does not go below itself, the last entry not beyond itself.
  form->Views.ZoomBox().ItemIndex = 1;
  form->Views.ScaleBoxChange();
  wheel(true, middle());
  EXPECT_EQ(boxIndex(), 1);
  EXPECT_EQ(window->GetScalingFactor(), entryPercent(1));
  form->Views.ZoomBox().ItemIndex = count - 1;
  form->Views.ScaleBoxChange();
  wheel(false, middle());
  EXPECT_EQ(boxIndex(), count - 1);
  EXPECT_EQ(window->GetScalingFactor(), entryPercent(count - 1));

  // Outside the client area the wheel does nothing.
  form->Views.ZoomBox().ItemIndex = start;
  form->Views.ScaleBoxChange();
  wheel(false, viewport()->mapToGlobal(QPoint(-30, -30)));
  EXPECT_EQ(boxIndex(), start);
  EXPECT_EQ(window->GetScalingFactor(), 200);
}

TEST_F(DiagramZoom, ZoomAtMovesTheBoxByItsStepsFromToFitOrAnEntry) {
  window->SetScaleToFit(true);
  form->Views.ZoomBox().ItemIndex = 0;
  const int succ = window->GetSuccScaleToFitIndex();
  window->ZoomAt(middle(), 2);
  EXPECT_EQ(boxIndex(), succ + 2);
  EXPECT_EQ(window->GetScalingFactor(), entryPercent(succ + 2));
  EXPECT_FALSE(window->GetScaleToFit());
  window->ZoomAt(middle(), -3);
  EXPECT_EQ(boxIndex(), succ - 1);
  EXPECT_EQ(window->GetScalingFactor(), entryPercent(succ - 1));
  // Far beyond the entries: the first and the last.
  window->ZoomAt(middle(), -1000);
  EXPECT_EQ(boxIndex(), 1);
  window->ZoomAt(middle(), 1000);
  EXPECT_EQ(boxIndex(), form->Views.ZoomBox().Count() - 1);
}

TEST_F(DiagramZoom, PinchLeavesToFitAtTheEntryAboveTheFingersAndAResizeKeepsIt) {
  window->SetScaleToFit(true);
  form->Views.ZoomBox().ItemIndex = 0;
  const int fitted = window->GetScalingFactor();
  TDiagramEditor* editor = DiagramEditorOf(*window);
  ASSERT_NE(editor, nullptr);
  editor->PinchBegin(100);
  editor->PinchUpdate(150);
  const int target = int(std::lround(fitted * 1.5));
  const int percent = window->GetScalingFactor();
  EXPECT_GT(percent, target);
  const int index = form->GetZoomIndex(false, percent);
  ASSERT_GT(index, 1);
  EXPECT_LE(entryPercent(index - 1), target);
  EXPECT_FALSE(window->GetScaleToFit());
  EXPECT_EQ(boxIndex(), index);
  // A bigger window does not undo the pinch, and the next wheel step counts
  // from the pinched zoom.
  form->resize(1400, 900);
  QApplication::processEvents();
  EXPECT_EQ(window->GetScalingFactor(), percent);
  wheel(false, middle());
  EXPECT_EQ(boxIndex(), index + 1);
}

TEST_F(DiagramZoom, RightButtonScrollShowsTheProgramsGrabbingHand) {
  ASSERT_TRUE(ProgramCursorLoaded(crHandGrab));  // drawn at start-up
  TDiagramEditor* editor = DiagramEditorOf(*window);
  ASSERT_NE(editor, nullptr);
  editor->MousePress(Qt::RightButton, Qt::NoModifier, window->PaintBox()->rect().center());
  EXPECT_EQ(window->DragState, DS_DragScrolling);
  EXPECT_EQ(window->cursor().shape(), Qt::BitmapCursor);
  EXPECT_EQ(window->cursor().pixmap().toImage(), ProgramCursor(crHandGrab).pixmap().toImage());
  editor->CancelDrag();
}
