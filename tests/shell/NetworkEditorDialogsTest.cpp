/*
 * Tests the dialog that asks for the number of intersections and the direction of a new artery,
 * first by itself, then through its asking function, and last through File > New in the real main
 * window. Handlers registered with TestDialogs() stand in for the user: they fill in the dialog
 * and return its result. Each must be registered before the call that opens the dialog. The window
 * tests then look at the shared document for the resulting diagrams and at the window for its
 * title and docking.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QSpinBox>
#include <QTemporaryDir>

#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ActiveViews.h"
#include "shell/CorvantaMainForm.h"
#include "shell/NetworkEditorDialogs.h"
#include "shell/SmallDialogs.h"
#include "shell/StartupTrace.h"
#include "tests/common/DialogAnswers.h"

namespace {

// Gives each test its own temporary folder, in-memory settings and recorded messages. Each scope
// object follows the object it points to, so it is destroyed before it.
class NumOfIntersects : public ::testing::Test {
 protected:
  // Handlers may capture a test's locals by reference, and those are gone once the test body ends.
  void TearDown() override { TestDialogs().OffAny(); }
  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
};

// Follows the link chain at index 0 until it ends in null; a route without a first intersection
// gives 0.
int countIntersections(const TDiagramRoute& route) {
  int n = 0;
  for (const IntersectionLink* i = route.FirstIntersect[0]; i; i = i->NextIntersect[0]) ++n;
  return n;
}

}  // namespace

TEST_F(NumOfIntersects, OpensWithTwoAndNorthboundAndKeepsTheCountWithinTwoTo999) {
  TNumOfIntersectsDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Number of Intersections"));
  EXPECT_EQ(dlg.Prompt->text(), QStringLiteral("&Number of Intersections along new Artery:"));
  EXPECT_EQ(dlg.OrientationOfRightLabel->text(), QStringLiteral("\"&Forward\" Direction"));
  EXPECT_EQ(dlg.ReturnValue(), 2);
  EXPECT_EQ(dlg.OrientationOfRight->currentText(), QStringLiteral("Northbound"));
  ASSERT_EQ(dlg.OrientationOfRight->count(), 4);
  // The order matches the list entries, so index 2 is East; the File > New test selects Eastbound
  // by that index.
  const ArtOrientationIndex expected[] = {North, South, East, West};
  const char* names[] = {"Northbound", "Southbound", "Eastbound", "Westbound"};
  for (int i = 0; i < 4; ++i) {
    dlg.OrientationOfRight->setCurrentIndex(i);
    EXPECT_EQ(dlg.OrientationOfRight->currentText(), QString::fromLatin1(names[i]));
    EXPECT_EQ(dlg.OrientationOfRightValue(), expected[i]);
  }
  // Both bounds are tried from inside and outside: 999 stays, 1000 becomes 999, and 1, 0 and -5
  // become 2.
  struct Case {
    int typed;
    int kept;
  } cases[] = {{7, 7}, {999, 999}, {1000, 999}, {1, 2}, {0, 2}, {-5, 2}};
  for (const Case& c : cases) {
    dlg.TheNumber->setValue(c.typed);
    EXPECT_EQ(dlg.ReturnValue(), c.kept) << c.typed;
  }
}

TEST_F(NumOfIntersects, CancelLeavesTheCallersValues) {
  TestDialogs().OnAny([](QDialog& d) {
    auto& dlg = dynamic_cast<TNumOfIntersectsDlg&>(d);
    // Changed before rejecting, so a value copied out in spite of Cancel would show as 9.
    dlg.TheNumber->setValue(9);
    return int(QDialog::Rejected);
  });
  // Start values the dialog would not give by itself: it opens with 2, and OrLeft is not among its
  // four directions.
  int count = 42;
  ArtOrientationIndex orientation = OrLeft;
  EXPECT_FALSE(AskNumberOfIntersections(count, orientation));
  EXPECT_EQ(count, 42);
  EXPECT_EQ(orientation, OrLeft);
}

// File > New on a fresh start, through the real main window.
TEST_F(NumOfIntersects, FileNewAsksForTheNumberAndShowsANewDiagram) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  s.MainForm->show();
  ASSERT_EQ(Diagrams().Count(), 0);
  int asked = 0;
  TestDialogs().OnAny([&](QDialog& d) {
    auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d);
    // Other dialogs are cancelled without being counted, so asked counts only the number dialog.
    if (!dlg) return int(QDialog::Rejected);
    ++asked;
    dlg->TheNumber->setValue(4);
    dlg->OrientationOfRight->setCurrentIndex(2);  // Eastbound
    return int(QDialog::Accepted);
  });
  QAction* fileNew = s.MainForm->findChild<QAction*>(QStringLiteral("FileNew"));
  ASSERT_TRUE(fileNew);
  fileNew->trigger();

  EXPECT_EQ(asked, 1);
  ASSERT_EQ(Diagrams().Count(), 1);
  TDiagramRoute* route = Diagrams().At(0);
  EXPECT_EQ(countIntersections(*route), 4);
  EXPECT_EQ(route->ArterialParameters.ArterialWide.OrientationOfRight, East);
  auto* window = dynamic_cast<TDiagramForm*>(route->DiagramForm());
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->isVisible());
  // The new diagram window must be docked in the main window, not merely visible.
  EXPECT_EQ(s.MainForm->dockWidgetArea(window) != Qt::NoDockWidgetArea, true);

  // Cancelled: no new diagram, the document stays empty.
  TestDialogs().OnAny([&](QDialog& d) {
    // Counts every dialog this time, so a total of 2 also shows that no question about saving came
    // up.
    ++asked;
    return int(QDialog::Rejected);
  });
  DocumentContext::instance().DocumentSaved = true;  // nothing to ask about
  fileNew->trigger();
  EXPECT_EQ(asked, 2);
  // The diagram made above is gone as well: cancelling the count does not bring the previous
  // document back.
  EXPECT_EQ(Diagrams().Count(), 0);
}

// File > New over an open file: the title names the new, unnamed document.
TEST_F(NumOfIntersects, FileNewOverAnOpenFileRetitlesTheWindow) {
  CorvantaStartup s = StartCorvanta({QStringLiteral("corvanta")}, dir.path());
  s.MainForm->show();
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  // Works on a copy in the temporary folder, which leaves the sample in the source tree untouched.
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
  ASSERT_TRUE(s.MainForm->OpenDocumentFile(file));
  ASSERT_TRUE(s.MainForm->windowTitle().contains(QStringLiteral("[Sample.Dgm]")))
      << s.MainForm->windowTitle().toStdString();
  QAction* fileNew = s.MainForm->findChild<QAction*>(QStringLiteral("FileNew"));
  // Cancelled at the count: the file is closed all the same.
  TestDialogs().OnAny([](QDialog&) { return int(QDialog::Rejected); });
  DocumentContext::instance().DocumentSaved = true;  // nothing to ask about
  fileNew->trigger();
  ASSERT_EQ(Diagrams().Count(), 0);
  // Looks for the bare name rather than the bracketed file name, so a leftover of either form
  // fails.
  EXPECT_FALSE(s.MainForm->windowTitle().contains(QStringLiteral("Sample"))) << s.MainForm->windowTitle().toStdString();

  // The cancelled command closed the file, so it is opened again to give the accepted run a named
  // document to replace.
  ASSERT_TRUE(s.MainForm->OpenDocumentFile(file));
  TestDialogs().OnAny([](QDialog& d) {
    auto* dlg = dynamic_cast<TNumOfIntersectsDlg*>(&d);
    if (!dlg) return int(QDialog::Rejected);
    dlg->TheNumber->setValue(3);
    return int(QDialog::Accepted);
  });
  DocumentContext::instance().DocumentSaved = true;
  fileNew->trigger();
  ASSERT_EQ(Diagrams().Count(), 1);
  EXPECT_FALSE(s.MainForm->windowTitle().contains(QStringLiteral("Sample"))) << s.MainForm->windowTitle().toStdString();
  // The expected caption is built from the document's state after the command, so a title not
  // refreshed for the new file name, plan count or plan name would differ.
  EXPECT_EQ(s.MainForm->windowTitle(),
            MainCaption(QStringLiteral("Corvanta"), DocumentContext::instance().DocumentFileName,
                        DocumentContext::instance().timingPlanCount(),
                        DocumentContext::instance().currentTimingPlan().TimingPlanName.get()));
}
