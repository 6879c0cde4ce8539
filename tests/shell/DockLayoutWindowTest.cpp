// A document keeps where its windows were docked, tabbed or floating: saved
// with the file and placed so again when the file is opened; a layout that
// cannot be trusted leaves the default docking.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "diagram/windows/DiagramForm.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "tests/shell/QueuedFileChooser.h"

namespace {

class DockLayoutWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    SetFileChooser(&chooser);
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1200, 800), startup, form));
  }
  void TearDown() override {
    startup.reset();
    SetFileChooser(nullptr);
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  void trigger(const char* name) {
    form->CommandSet->UpdateActions();
    QAction* a = form->CommandSet->Action(QString::fromLatin1(name));
    ASSERT_TRUE(a && a->isEnabled()) << name;
    a->trigger();
    QApplication::processEvents();
  }
  TDiagramForm* window(int d) const { return TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d)); }
  bool docked(int d) const {
    TDiagramForm* w = window(d);
    return w && !w->isFloating() && form->dockWidgetArea(w) != Qt::NoDockWidgetArea;
  }

  QTemporaryDir dir;
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope{&rec};
  QueuedFileChooser chooser;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
};

}  // namespace

TEST_F(DockLayoutWindow, AFloatedDiagramWindowFloatsAgainWhenTheFileIsOpened) {
  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_TRUE(docked(0) && docked(1));
  window(0)->setFloating(true);
  QApplication::processEvents();
  const QString kept = dir.filePath(QStringLiteral("Layout.Dgm"));
  chooser.answers = {{kept, 2}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));

  // Another document in between, docked by default.
  ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
  EXPECT_TRUE(docked(0) && docked(1));

  ASSERT_TRUE(form->OpenDocumentFile(kept)) << GetGlobalPlainErrorMsg().toStdString();
  ASSERT_EQ(Diagrams().Count(), 2);
  ASSERT_NE(window(0), nullptr);
  EXPECT_TRUE(window(0)->isFloating());
  EXPECT_TRUE(window(0)->isVisible());
  EXPECT_TRUE(docked(1));
}

TEST_F(DockLayoutWindow, ADamagedLayoutLeavesTheDefaultDocking) {
  window(0)->setFloating(true);
  QApplication::processEvents();
  const QString kept = dir.filePath(QStringLiteral("Layout.Dgm"));
  chooser.answers = {{kept, 2}};
  ASSERT_NO_FATAL_FAILURE(trigger("FileSaveAs"));
  QFile f(kept);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  f.close();
  // The layout is kept as UTF-16 text.
  const QString tagText = QStringLiteral("Corvanta dock layout 1:");
  const QByteArray tag(reinterpret_cast<const char*>(tagText.utf16()), tagText.size() * 2);
  const qsizetype at = bytes.indexOf(tag);
  ASSERT_GE(at, 0);
  const struct {
    const char* what;
    char fill;
  } cases[] = {{"not base64", '!'}, {"base64 of no layout", 'A'}, {"another program's text", 'x'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray damaged = bytes;
    const qsizetype from = c.fill == 'x' ? at : at + tag.size() + 16;
    for (qsizetype i = from; i < from + 96; i += 2) damaged[i] = c.fill;
    const QString name = dir.filePath(QStringLiteral("Damaged.Dgm"));
    QFile out(name);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(damaged);
    out.close();
    ASSERT_TRUE(form->OpenDocumentFile(dir.filePath(QStringLiteral("Sample.Dgm"))));
    window(0)->setFloating(true);
    ASSERT_TRUE(form->OpenDocumentFile(name)) << GetGlobalPlainErrorMsg().toStdString();
    ASSERT_EQ(Diagrams().Count(), 2);
    EXPECT_TRUE(docked(0));
    EXPECT_TRUE(docked(1));
  }
}
