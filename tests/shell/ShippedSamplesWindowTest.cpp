// The shipped samples are what the program writes: opened in the real main
// window and saved with no edit, each comes back byte for byte, whatever the
// size of the main window, and so does the sample a first start opens. The
// windows' places are kept as read while the user has not rearranged them;
// a rearrangement is saved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDockWidget>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>
#include <QStyle>
#include <QFile>
#include <QSize>
#include <string>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "shell/AboutBox.h"
#include "shell/CommandTable.h"
#include "tests/common/TestSupport.h"
#include "tests/shell/QueuedFileChooser.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

QString shipped(const char* sample) {
  return QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/") + QString::fromLatin1(sample);
}

class ShippedSamples : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    SetFileChooser(&chooser);
  }
  void TearDown() override {
    SetFileChooser(nullptr);
    MainWindowFixture::TearDown();
  }
  // File > Save As under name; the bytes written.
  QByteArray saveAs(const QString& name) {
    QFile::remove(name);
    chooser.answers = {{name, 2}};
    form->CommandSet->UpdateActions();
    QAction* a = form->CommandSet->Action(QStringLiteral("FileSaveAs"));
    EXPECT_TRUE(a && a->isEnabled());
    if (a) a->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(QFile::exists(name)) << GetGlobalPlainErrorMsg().toStdString();
    return testsupport::readFile(name);
  }

  QueuedFileChooser chooser;
};

TEST_F(ShippedSamples, OpenAndSaveWithNoEditWritesTheShippedBytesAtAnyWindowSize) {
  for (const char* sample : {"Sample.Dgm", "SampleTrips.Dgm"})
    for (QSize size : {QSize(1280, 860), QSize(1600, 1000), QSize(1000, 700)}) {
      SCOPED_TRACE(std::string(sample) + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
      ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, size, startup, form, sample));
      EXPECT_EQ(testsupport::firstDifference(saveAs(dir.filePath(QStringLiteral("Saved.Dgm"))),
                                             testsupport::readFile(shipped(sample))),
                "");
      closeProgram();
      QFile::remove(dir.filePath(QString::fromLatin1(sample)));
    }
}

// A first start with no settings, the sample named on its command line as
// the installed program opens it: shown as an open shows it, and saved as
// shipped.
TEST_F(ShippedSamples, TheFirstStartShowsTheSampleAsShipped) {
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_TRUE(QFile::copy(shipped("Sample.Dgm"), file));
  startup = std::make_unique<CorvantaStartup>(StartCorvanta({QStringLiteral("corvanta"), file}, dir.path()));
  form = startup->MainForm.get();
  ShowAsStarted(*startup);
  ASSERT_EQ(Diagrams().Count(), 2);
  EXPECT_EQ(testsupport::firstDifference(saveAs(dir.filePath(QStringLiteral("Saved.Dgm"))),
                                         testsupport::readFile(shipped("Sample.Dgm"))),
            "");
}

// Windows the user rearranges are saved where they are: the file then holds
// the layout.
TEST_F(ShippedSamples, ARearrangementIsSaved) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
  TDiagramForm* first = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
  ASSERT_NE(first, nullptr);
  first->setFloating(true);
  QApplication::processEvents();
  const QByteArray saved = saveAs(dir.filePath(QStringLiteral("Floated.Dgm")));
  EXPECT_NE(saved, testsupport::readFile(shipped("Sample.Dgm")));
  const QString tag = QStringLiteral("Corvanta dock layout");
  EXPECT_TRUE(saved.contains(QByteArray(reinterpret_cast<const char*>(tag.utf16()), tag.size() * 2)))
      << "the floated window's place is not kept";
}

// Dragging the separator beside a docked panel resizes it: that is the
// user's arrangement too, and the save keeps it.
TEST_F(ShippedSamples, APanelResizedByItsSeparatorIsSaved) {
  ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
  QApplication::processEvents();
  QDockWidget* panel = nullptr;
  for (QDockWidget* d : form->findChildren<QDockWidget*>())
    if (d->isVisible() && !d->isFloating() && form->dockWidgetArea(d) == Qt::LeftDockWidgetArea) panel = d;
  ASSERT_NE(panel, nullptr) << "no panel docked on the left";
  const int before = panel->width();
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, at, form->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    QApplication::sendEvent(form, &e);
  };
  // The separator is where the main window shows the splitting cursor.
  QPoint grip(-1, panel->geometry().center().y());
  for (int x = panel->geometry().right() - 4; x < panel->geometry().right() + 16 && grip.x() < 0; ++x) {
    send(QEvent::MouseMove, QPoint(x, grip.y()), Qt::NoButton);
    if (form->cursor().shape() == Qt::SplitHCursor) grip.setX(x);
  }
  ASSERT_GE(grip.x(), 0) << "no separator beside the panel";
  send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
  for (int dx = 10; dx <= 60; dx += 10) {
    send(QEvent::MouseMove, grip + QPoint(dx, 0), Qt::LeftButton);
    QApplication::processEvents();  // the layout follows the separator on a timer
  }
  send(QEvent::MouseButtonRelease, grip + QPoint(60, 0), Qt::NoButton);
  QApplication::processEvents();
  ASSERT_NE(panel->width(), before) << "the separator drag did not resize the panel";
  const QByteArray saved = saveAs(dir.filePath(QStringLiteral("Resized.Dgm")));
  EXPECT_NE(saved, testsupport::readFile(shipped("Sample.Dgm"))) << "the resized panel is not kept";
}

// A click that rearranges nothing (in a diagram, on the status bar, on the
// tool bar's empty end) is no rearrangement: Ctrl+S then writes the file
// as it was read.
TEST_F(ShippedSamples, AClickThenSaveWritesTheFileAsRead) {
  struct Case {
    const char* where;
    QWidget* (*widget)(TCorvantaMainForm&);
  };
  const Case cases[] = {
      {"in the diagram", [](TCorvantaMainForm&) -> QWidget* {
         TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(0));
         return w ? w->PaintBox() : nullptr;
       }},
      {"on the status bar", [](TCorvantaMainForm& f) -> QWidget* { return f.statusBar(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
    const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
    const QByteArray opened = testsupport::readFile(file);
    QWidget* target = c.widget(*form);
    ASSERT_TRUE(target && target->isVisible());
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, QPoint(target->width() / 2, target->height() / 2));
    QApplication::processEvents();
    ASSERT_TRUE(DocumentContext::instance().DocumentSaved) << "the click changed the document";
    // A save writes a new file in the old one's place.
    auto inode = [&] {
      struct stat st{};
      return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t before = inode();
    QTest::keyClick(form, Qt::Key_S, Qt::ControlModifier);
    QApplication::processEvents();
    ASSERT_NE(inode(), before) << "Ctrl+S saved nothing";
    const QByteArray saved = testsupport::readFile(file);
    EXPECT_EQ(saved.size(), opened.size());
    EXPECT_EQ(testsupport::firstDifference(saved, opened), "");
    closeProgram();
  }
}

}  // namespace
