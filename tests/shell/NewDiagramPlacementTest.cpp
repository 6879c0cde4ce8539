// Where the real main window puts the windows of new diagrams: File > New
// gives the new artery's window two thirds of the window on its side, the
// second time as after a fresh start; Edit > Paste of a diagram and Merge as
// New Diagrams put the new windows as tabs beside the diagrams already there,
// at their size.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSpinBox>
#include <QTemporaryDir>

#include "common/MainWindowTestSetup.h"
#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "gps/windows/GPSStatusForm.h"
#include "network/windows/DiagramOutlineDlg.h"
#include "network/windows/NetworkView.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "shell/NetworkEditorDialogs.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/QueuedFileChooser.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

struct Placement {
  Qt::DockWidgetArea area = Qt::NoDockWidgetArea;
  QSize size;
};

std::ostream& operator<<(std::ostream& os, const Placement& p) {
  return os << "area " << int(p.area) << " " << p.size.width() << "x" << p.size.height();
}

class NewDiagramPlacement : public MainWindowFixture {
 protected:
  void TearDown() override {
    SetFileChooser(nullptr);
    TestDialogs().Clear();
    MainWindowFixture::TearDown();
  }
  void start(QSize size) {
    ASSERT_NO_FATAL_FAILURE(StartEmpty(dir, size, startup, form));
    QApplication::processEvents();
  }
  // File > New with a three-signal artery whose forward direction is `forward`.
  void fileNew(const char* forward) {
    TestDialogs().OnAny([forward](QDialog& d) {
      auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d);
      if (!dlg) return int(QDialog::Rejected);
      dlg->TheNumber->setValue(3);
      dlg->OrientationOfRight->setCurrentText(QString::fromLatin1(forward));
      return int(QDialog::Accepted);
    });
    DocumentContext::instance().DocumentSaved = true;
    action("FileNew")->trigger();
    settle();
    TestDialogs().OffAny();
  }
  static void settle() {
    for (int i = 0; i < 4; ++i) QApplication::processEvents();
  }
  Placement placementOf(TDiagramRoute* route) const {
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(route);
    if (!w) return {};
    return {form->dockWidgetArea(w), w->size()};
  }
  int across(const Placement& p) const {
    return p.area == Qt::RightDockWidgetArea ? p.size.width() : p.size.height();
  }
  // The diagram's share of the room it and the views opposite take across
  // the window: two thirds, the views the third.
  double diagramShare(const Placement& diagram) const {
    // The views' tab on top shows the panel's size.
    QDockWidget* views = nullptr;
    for (QDockWidget* v : {static_cast<QDockWidget*>(TDiagramOutlineDlg::Outline),
                           static_cast<QDockWidget*>(TNetworkView::NetworkView),
                           static_cast<QDockWidget*>(TGPSStatusForm::Instance)})
      if (v && !v->isFloating() && !v->visibleRegion().isEmpty()) views = v;
    if (!views || form->dockWidgetArea(views) == diagram.area) return 0;
    const int theirs = diagram.area == Qt::RightDockWidgetArea ? views->width() : views->height();
    return double(across(diagram)) / (across(diagram) + theirs);
  }

  QueuedFileChooser chooser;
};

}  // namespace

// A short window and a north-south artery dock right; a tall window and an
// east-west artery at the bottom. Each New, the first and the second, gives
// the diagram two thirds of the window.
TEST_F(NewDiagramPlacement, FileNewGivesTheDiagramTwoThirdsEveryTime) {
  struct Case {
    QSize window;
    const char* forward;
    Qt::DockWidgetArea area;
  } cases[] = {{{1400, 900}, "Eastbound", Qt::RightDockWidgetArea},
               {{1400, 1300}, "Northbound", Qt::RightDockWidgetArea},
               {{1400, 1300}, "Eastbound", Qt::BottomDockWidgetArea}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.forward) + " in " + std::to_string(c.window.height()) + " px");
    ASSERT_NO_FATAL_FAILURE(start(c.window));
    ASSERT_EQ(form->size(), c.window);
    fileNew(c.forward);
    ASSERT_EQ(Diagrams().Count(), 1);
    const Placement fresh = placementOf(Diagrams().At(0));
    EXPECT_EQ(fresh.area, c.area) << fresh;
    EXPECT_NEAR(diagramShare(fresh), 2.0 / 3, 0.02) << fresh;
    fileNew(c.forward);
    ASSERT_EQ(Diagrams().Count(), 1);
    const Placement second = placementOf(Diagrams().At(0));
    EXPECT_EQ(second.area, c.area) << second;
    EXPECT_NEAR(diagramShare(second), 2.0 / 3, 0.02) << second;
    EXPECT_NEAR(second.size.width(), fresh.size.width(), 4) << second << " after " << fresh;
    EXPECT_NEAR(second.size.height(), fresh.size.height(), 4) << second << " after " << fresh;
    closeProgram();

    // After a document laid out as its file says, too.
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, c.window, startup, form));
    settle();
    fileNew(c.forward);
    ASSERT_EQ(Diagrams().Count(), 1);
    const Placement afterDocument = placementOf(Diagrams().At(0));
    EXPECT_EQ(afterDocument.area, c.area) << afterDocument;
    EXPECT_NEAR(afterDocument.size.width(), fresh.size.width(), 4) << afterDocument << " after " << fresh;
    EXPECT_NEAR(afterDocument.size.height(), fresh.size.height(), 4) << afterDocument << " after " << fresh;
    closeProgram();
  }
}

// Pasted and merged diagrams come as tabs beside the diagrams there, the
// size of those.
TEST_F(NewDiagramPlacement, PastedAndMergedDiagramsJoinTheDiagramTabs) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1400, 900), startup, form));
  settle();
  ASSERT_GE(Diagrams().Count(), 1);
  TDiagramRoute* first = Diagrams().At(0);
  const Placement before = placementOf(first);
  ASSERT_NE(before.area, Qt::NoDockWidgetArea);
  const int count = Diagrams().Count();

  auto expectBeside = [&](int from, const char* how) {
    for (int i = from; i < Diagrams().Count(); ++i) {
      SCOPED_TRACE(std::string(how) + " diagram " + std::to_string(i));
      TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(i));
      ASSERT_TRUE(w);
      form->BringToFore(w);
      settle();
      const Placement p = placementOf(Diagrams().At(i));
      EXPECT_EQ(p.area, before.area) << p;
      EXPECT_TRUE(form->tabifiedDockWidgets(w).contains(TCorvantaMainForm::DiagramWindowOf(first))) << p;
      EXPECT_NEAR(p.size.width(), before.size.width(), 4) << p << " beside " << before;
      EXPECT_NEAR(p.size.height(), before.size.height(), 4) << p << " beside " << before;
    }
  };

  // Edit > Copy Diagram, Edit > Paste.
  TDiagramForm* window = TCorvantaMainForm::DiagramWindowOf(first);
  form->BringToFore(window);
  window->FormActivate();
  settle();
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("EditCopyDiagram")->isEnabled());
  action("EditCopyDiagram")->trigger();
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Accepted); });
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("EditPaste")->isEnabled());
  action("EditPaste")->trigger();
  settle();
  TestDialogs().OffAny();
  ASSERT_EQ(Diagrams().Count(), count + 1);
  expectBeside(count, "pasted");

  // File > Merge as New Diagrams with the sample again.
  const int beforeMerge = Diagrams().Count();
  const QString other = dir.filePath(QStringLiteral("Other.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), other));
  SetFileChooser(&chooser);
  chooser.answers.push_back({other, 1});
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Accepted); });
  form->CommandSet->UpdateActions();
  ASSERT_TRUE(action("FileDiagramMerge")->isEnabled());
  action("FileDiagramMerge")->trigger();
  settle();
  TestDialogs().OffAny();
  ASSERT_GT(Diagrams().Count(), beforeMerge);
  expectBeside(beforeMerge, "merged");
}
