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
#include "model/IntersectionLink.h"
#include "model/NetworkEditing.h"
#include "platform/MessageSink.h"
#include "platform/ProgramCursors.h"
#include "platform/Registry.h"
#include "shell/ActiveViewsWidgets.h"
#include "shell/DocumentCommands.h"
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
    // The page zoomed is the one in front, as a user zooms the diagram shown.
    form->BringToFore(window);
    QApplication::processEvents();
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

// At "To Fit", intersections deleted at the start, the middle and the end of
// the artery (as the outline's Delete does, with undo), on the first and on
// a later page: the window still fits, at the zoom a fresh fit gives, and
// its drawing area has the size of the diagram at that zoom.
TEST_F(DiagramZoom, ToFitRefitsAfterIntersectionsAreDeleted) {
  // The longest artery.
  TDiagramRoute* route = nullptr;
  int most = 0;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    int c = 0;
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++c;
    if (c > most) most = c, route = Diagrams().At(d);
  }
  ASSERT_NE(route, nullptr);
  window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_NE(window, nullptr);
  form->BringToFore(window);
  window->FormActivate();
  QApplication::processEvents();
  auto nodeAt = [&](int position) {
    IntersectionLink* n = route->FirstIntersect[0];
    for (int k = 0; n && k < position; ++k) n = n->NextIntersect[0];
    return n;
  };
  auto count = [&] {
    int c = 0;
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) ++c;
    return c;
  };
  const char* const places[] = {"first", "middle", "last", "first", "middle", "last"};
  for (int round = 0; round < 6; ++round) {
    const char* where = places[round];
    // The second round on a fixed horizontal scale that needs several pages.
    if (round == 3) {
      route->DiagramStatic.AutoHScale = 0;
      route->DiagramStatic.HScale /= 4;
      route->DgmState |= kDgmStateLayoutChanged;
      route->RedrawDiagram();
    }
    for (bool laterPage : {false, true}) {
      SCOPED_TRACE(
          std::string(where) + (laterPage ? " on a later page" : " on the first page") +
          (route->DiagramStatic.AutoHScale ? "" : ", fixed scale, pages " + std::to_string(window->GetPageCount())));
      if (count() < 3) return;
      form->Views.ZoomBox().ItemIndex = 0;
      window->SetScaleToFit(true);
      if (laterPage && window->GetPageCount() > 1) window->SetPage(window->GetPageCount() - 1, false);
      window->PaintNow();
      QApplication::processEvents();
      const int n = count();
      const int position = where[0] == 'f' ? 0 : where[0] == 'm' ? n / 2 : n - 1;
      ASSERT_TRUE(RemoveIntersectionLink(route, nodeAt(position), true));
      QApplication::processEvents();
      window->PaintNow();
      QApplication::processEvents();
      EXPECT_TRUE(window->GetScaleToFit());
      EXPECT_EQ(boxIndex(), 0);
      const int kept = window->GetScalingFactor();
      const TRect r = route->GetRect();
      EXPECT_EQ(window->PaintBox()->size(), QSize(r.Right - r.Left, r.Bottom - r.Top));
      window->SetScaleToFit(true);
      EXPECT_EQ(kept, window->GetScalingFactor());
      EXPECT_LE(window->GetPage(), std::max(0, window->GetPageCount() - 1));
      // Undone, the intersection is back and the window fits again.
      form->FileActions->UpdateActions();
      ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
      form->FileActions->EditUndo->trigger();
      QApplication::processEvents();
      window->PaintNow();
      EXPECT_EQ(count(), n);
      EXPECT_TRUE(window->GetScaleToFit());
      const int refit = window->GetScalingFactor();
      window->SetScaleToFit(true);
      EXPECT_EQ(refit, window->GetScalingFactor());
    }
  }
}
