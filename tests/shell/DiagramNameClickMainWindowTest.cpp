// A press on a diagram that opens a window: the second press of a double
// click, made where the window now lies, reaches nothing in it. Through the
// real main window on the sample: a double click on an intersection's name
// under Main Street's diagram opens the intersection editor with the first
// press; the second press must not press whatever the editor shows under
// the pointer (a phase button asking "Move the clearance and lost times...").
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <optional>

#include "tests/shell/SampleMainWindowFixture.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"

namespace {

// Counts the mouse presses a widget and its children get.
struct PressCounter : QObject {
  int presses = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) ++presses;
    return false;
  }
};

// The double-click interval raised for its life. The guard counts a press as
// the second one only within that interval of the first; showing the editor
// on a busy machine can take longer than the usual interval.
class LongDoubleClickInterval {
 public:
  LongDoubleClickInterval() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(10000); }
  ~LongDoubleClickInterval() { QGuiApplication::styleHints()->setMouseDoubleClickInterval(saved_); }
  LongDoubleClickInterval(const LongDoubleClickInterval&) = delete;
  LongDoubleClickInterval& operator=(const LongDoubleClickInterval&) = delete;

 private:
  const int saved_ = QGuiApplication::styleHints()->mouseDoubleClickInterval();
};

class DiagramNameClick : public SampleMainWindowTest {};

}  // namespace

TEST_F(DiagramNameClick, TheSecondPressOfADoubleClickOnANameReachesNothingInTheEditor) {
  ASSERT_GE(Diagrams().Count(), 1);
  TDiagramRoute* route = Diagrams().At(Diagrams().Count() - 1);
  form->Views.ViewDiagram(route, nullptr, false);
  QApplication::processEvents();
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(route);
  ASSERT_TRUE(window);
  QWidget* box = window->PaintBox();
  // A point on an intersection's name, under the diagram's frame.
  QPoint at(-1, -1);
  const int below = route->DrawingParameter.TimeSpaceFrame.Bottom;
  for (int y = below + 2; y < box->height() && at.x() < 0; y += 2)
    for (int x = 0; x < box->width() && at.x() < 0; x += 2)
      if (window->GetIntersectAt(x, y)) at = QPoint(x, y);
  ASSERT_GE(at.x(), 0) << "no name under the frame";
  const QPoint global = box->mapToGlobal(at);

  int opened = 0;
  int secondPresses = -1;
  std::optional<LongDoubleClickInterval> longInterval;
  longInterval.emplace();
  TestDialogs().OnAny([&](QDialog& d) {
    ++opened;
    // The editor where the pointer is, as a window opened under it lies.
    d.show();
    d.move(global - QPoint(d.width() / 2, d.height() / 2));
    QApplication::processEvents();
    QWidget* under = d.childAt(d.mapFromGlobal(global));
    if (!under) under = &d;
    PressCounter counter;
    for (QWidget* w = under; w; w = w->parentWidget()) w->installEventFilter(&counter);
    // The user's second press and release, at once.
    QTest::mousePress(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
    QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
    QApplication::processEvents();
    for (QWidget* w = under; w; w = w->parentWidget()) w->removeEventFilter(&counter);
    secondPresses = counter.presses;
    return int(QDialog::Rejected);
  });
  QTest::mousePress(box, Qt::LeftButton, {}, at);
  QTest::mouseRelease(box, Qt::LeftButton, {}, at);
  QApplication::processEvents();
  TestDialogs().OffAny();
  ASSERT_EQ(opened, 1);
  EXPECT_EQ(secondPresses, 0);
  EXPECT_TRUE(rec.asked.empty()) << rec.asked.front().text.toStdString();

  // A press at the same place once the usual double-click time is over is
  // the user's own.
  longInterval.reset();
  int laterPresses = -1;
  TestDialogs().OnAny([&](QDialog& d) {
    d.show();
    d.move(global - QPoint(d.width() / 2, d.height() / 2));
    QApplication::processEvents();
    QWidget* under = d.childAt(d.mapFromGlobal(global));
    if (!under) under = &d;
    PressCounter counter;
    under->installEventFilter(&counter);
    QTest::qWait(QApplication::doubleClickInterval() + 300);
    QTest::mousePress(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
    QTest::mouseRelease(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
    under->removeEventFilter(&counter);
    laterPresses = counter.presses;
    return int(QDialog::Rejected);
  });
  QTest::mousePress(box, Qt::LeftButton, {}, at);
  QTest::mouseRelease(box, Qt::LeftButton, {}, at);
  QApplication::processEvents();
  TestDialogs().OffAny();
  EXPECT_GE(laterPresses, 1);
}
