// Help > Sample Diagram File... in a program run from its build folder:
// the Open dialog starts in the samples folder beside the program, which
// holds the sample.
#include <gtest/gtest.h>

#include "common/MainWindowTestSetup.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <memory>

#include "appbase/ErrorMsgUtils.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "shell/CommandTable.h"
#include "shell/DocumentCommands.h"
#include "tests/common/TestSupport.h"

namespace {

// Notes where the dialog starts and cancels it: nothing is opened in the
// build folder (an open would lock the file there).
class StartingFolder : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    folders.push_back(r.InitialDir);
    return false;
  }
  QStringList folders;
};

}  // namespace

TEST(SampleDiagramCommand, OpensInTheSamplesBesideTheProgram) {
  ResetForMainWindowTest();
  RecordingMessageSink rec;
  ScopedMessageSink sinkScope(&rec);
  StartingFolder chooser;
  SetFileChooser(&chooser);
  const QString programDir = QStringLiteral(CORVANTA_PROGRAM_DIR);
  ASSERT_TRUE(QFile::exists(QDir(programDir).filePath(QStringLiteral("corvanta"))));
  {
    CorvantaStartup startup = StartCorvanta({QStringLiteral("corvanta")}, programDir);
    startup.MainForm->CommandSet->UpdateActions();
    QAction* command = startup.MainForm->CommandSet->Action(QStringLiteral("HelpSampleDiagram"));
    ASSERT_TRUE(command && command->isEnabled());
    command->trigger();
    QApplication::processEvents();
  }
  SetFileChooser(nullptr);
  ASSERT_EQ(chooser.folders.size(), 1);
  const QString sample = QDir(chooser.folders[0]).filePath(QStringLiteral("Sample.Dgm"));
  EXPECT_TRUE(QFile::exists(sample)) << sample.toStdString();
  EXPECT_EQ(testsupport::readFile(sample),
            testsupport::readFile(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm")));
  Diagrams().reset();
  DocumentContext::instance().reset();
  ResetGlobalErrorStore();
}
