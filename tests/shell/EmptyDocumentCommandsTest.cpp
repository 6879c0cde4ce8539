// The document commands of the real main window without a diagram: Save,
// Save As and Close are disabled, and Save As run anyway writes no file and
// keeps the document's name; with diagrams they are enabled again.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "common/MainWindowTestSetup.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "tests/common/DialogAnswers.h"
#include "tests/shell/QueuedFileChooser.h"
#include "tests/shell/SampleMainWindowFixture.h"

namespace {

class EmptyDocumentCommands : public MainWindowFixture {
 protected:
  void TearDown() override {
    SetFileChooser(nullptr);
    TestDialogs().Clear();
    MainWindowFixture::TearDown();
  }
  // Enabled state of Save, Save As and Close, as the menus show them.
  std::vector<bool> documentCommands() {
    form->CommandSet->UpdateActions();
    return {action("FileSave")->isEnabled(), action("FileSaveAs")->isEnabled(), action("FileClose")->isEnabled()};
  }
  QStringList filesIn(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
  }

  QTemporaryDir saves;
  QueuedFileChooser chooser;
};

}  // namespace

TEST_F(EmptyDocumentCommands, SaveSaveAsAndCloseWaitForADiagram) {
  const std::vector<bool> off{false, false, false}, on{true, true, true};
  // A fresh start without a file.
  ASSERT_NO_FATAL_FAILURE(StartEmpty(dir, QSize(1200, 800), startup, form));
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 0);
  EXPECT_EQ(documentCommands(), off);

  // Save As run all the same (by a route that does not look at the menu):
  // no file, and the document keeps its name.
  const QString name = DocumentContext::instance().DocumentFileName;
  SetFileChooser(&chooser);
  chooser.answers.push_back({saves.filePath(QStringLiteral("Empty.Dgm")), 1});
  action("FileSaveAs")->trigger();
  form->DocumentCommandSet->FileSaveAsExecute();
  EXPECT_TRUE(filesIn(saves.path()).isEmpty()) << filesIn(saves.path()).join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(DocumentContext::instance().DocumentFileName, name);
  EXPECT_EQ(chooser.answers.size(), 1u);  // no dialog was shown

  // A document with diagrams: all three on; closed: all off again.
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"), file));
  ASSERT_TRUE(form->OpenDocumentFile(file));
  QApplication::processEvents();
  EXPECT_EQ(documentCommands(), on);
  action("FileClose")->trigger();
  QApplication::processEvents();
  ASSERT_EQ(Diagrams().Count(), 0);
  EXPECT_EQ(documentCommands(), off);
  action("FileClose")->trigger();  // disabled: nothing happens
  EXPECT_EQ(Diagrams().Count(), 0);
}
