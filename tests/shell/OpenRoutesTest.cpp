// One file opened through each way the main window offers (the command line,
// File Open, a recent-file entry, a drop on the window) gives the same
// document and leaves the window in the same state.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>
#include <vector>

#include "diagram/windows/DiagramForm.h"
#include "documents/FileLock.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/AboutBox.h"
#include "shell/CommandEnabling.h"
#include "shell/DocumentCommands.h"
#include "shell/MRUFileList.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/common/TestSupport.h"
#include "tests/documents/DocumentFixtures.h"

namespace openroutes {

enum class Route { CommandLine, FileOpen, RecentFile, Drop };

const char* routeName(Route r) {
  switch (r) {
    case Route::CommandLine:
      return "command line";
    case Route::FileOpen:
      return "File Open";
    case Route::RecentFile:
      return "recent file";
    case Route::Drop:
      return "drop";
  }
  return "?";
}

// Answers the Open dialog with one name.
class OneFileChooser : public IFileChooser {
 public:
  explicit OneFileChooser(QString file) : file_(std::move(file)) {}
  bool Run(FileDialogRequest& r) override {
    ++runs;
    r.FileName = file_;
    return true;
  }
  int runs = 0;

 private:
  QString file_;
};

// What the user sees and what a save would write after an open.
struct OpenedState {
  QByteArray document;
  int diagrams = 0;
  QString fileName;
  bool saved = false;
  QString title;
  bool saveShowsDirty = false;
  QStringList diagramWindows;  // title, shown or hidden, dock side
  int focusDiagram = -1;
  std::vector<bool> commands;
  std::vector<bool> fileActions;
  QString undoCaption;
  QStringList recentFiles;
  bool locked = false;
  QStringList messages;
};

OpenedState capture(TCorvantaMainForm& form, const QString& file, const RecordingMessageSink& sink) {
  OpenedState s;
  s.document = WrittenDocumentBytes();
  s.diagrams = Diagrams().Count();
  s.fileName = Doc().DocumentFileName;
  s.saved = Doc().DocumentSaved;
  s.title = form.windowTitle();
  form.FileActions->UpdateActions();  // the idle refresh
  s.saveShowsDirty = form.FileActions->SaveShowsDirty();
  for (TDiagramForm* w : DiagramFormList())
    s.diagramWindows << QStringLiteral("%1|%2|%3")
                            .arg(w->windowTitle())
                            .arg(w->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
                            .arg(int(form.dockWidgetArea(w)));
  s.focusDiagram = form.GetFocusDiagram(true);
  for (int c = 0; c < kCommandCount; ++c) s.commands.push_back(form.Commands.Enabled(TCommand(c)));
  const DocumentActions& a = *form.FileActions;
  for (QAction* action : {a.FileDiagramMerge, a.FileTimingPlanMerge, a.FileUTDFMerge, a.FileExtract, a.EditUndo})
    s.fileActions.push_back(action->isEnabled());
  s.undoCaption = a.EditUndo->text();
  s.recentFiles = form.MRUFileList.Items();
  s.locked = QFileInfo::exists(file + kLockSuffix);
  for (const MessageRequest& m : sink.asked) s.messages << m.text;
  return s;
}

// Starts the program (with the file on its command line for that route),
// opens a fresh file of content by the route and reads the state.
QByteArray sampleBytes() {
  QFile f(QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/Sample.Dgm"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}

OpenedState openBy(Route route, const QTemporaryDir& dir, const QByteArray& content) {
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  RecordingMessageSink sink;
  ScopedMessageSink sinkScope{&sink};
  ResetForMainWindowTest();
  const QString file = dir.filePath(QStringLiteral("Sample.Dgm"));
  QFile::remove(file);
  EXPECT_TRUE(testsupport::writeFile(file, content));

  QStringList arguments{QStringLiteral("corvanta")};
  if (route == Route::CommandLine) arguments << file;
  CorvantaStartup startup = StartCorvanta(arguments, dir.path());
  TCorvantaMainForm& form = *startup.MainForm;
  form.resize(1200, 800);
  // The windows as the program shows them, the splash over the main window.
  SplashScreenShown = false;
  ShowCorvanta(startup);
  QCoreApplication::processEvents();

  // Every route starts from the same recent files: the file, as the recent
  // route needs it.
  form.MRUFileList.AddItem(file);
  OneFileChooser chooser(file);
  switch (route) {
    case Route::CommandLine:
      break;  // opened once the start-up has finished (above)
    case Route::FileOpen:
      SetFileChooser(&chooser);
      form.FileActions->FileOpen->trigger();
      SetFileChooser(nullptr);
      EXPECT_EQ(chooser.runs, 1);
      break;
    case Route::RecentFile: {
      emit form.FileActions->ReopenMenu->aboutToShow();
      QAction* entry = nullptr;
      for (QAction* a : form.FileActions->ReopenMenu->actions())
        if (a->toolTip() == file) entry = a;
      EXPECT_NE(entry, nullptr);
      if (entry) entry->trigger();
      break;
    }
    case Route::Drop: {
      QMimeData mime;
      mime.setUrls({QUrl::fromLocalFile(file)});
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&form, &enter);
      EXPECT_TRUE(enter.isAccepted());
      QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(&form, &drop);
      EXPECT_TRUE(drop.isAccepted());
      break;
    }
  }
  // The queued opens (command line, drop) and what the open posted.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // windows of a cleared document
  const OpenedState state = capture(form, file, sink);
  // A splash that did not live its time leaves the About command off.
  SplashScreenShown = true;
  HelpAboutCommandEnabled = true;
  return state;
}

void expectSameState(const OpenedState& s, const OpenedState& reference) {
  EXPECT_TRUE(s.document == reference.document);
  EXPECT_EQ(s.diagrams, reference.diagrams);
  EXPECT_EQ(s.fileName, reference.fileName);
  EXPECT_EQ(s.saved, reference.saved);
  EXPECT_EQ(s.title, reference.title);
  EXPECT_EQ(s.saveShowsDirty, reference.saveShowsDirty);
  EXPECT_EQ(s.diagramWindows, reference.diagramWindows);
  EXPECT_EQ(s.focusDiagram, reference.focusDiagram);
  EXPECT_EQ(s.commands, reference.commands);
  EXPECT_EQ(s.fileActions, reference.fileActions);
  EXPECT_EQ(s.undoCaption, reference.undoCaption);
  EXPECT_EQ(s.recentFiles, reference.recentFiles);
  EXPECT_EQ(s.locked, reference.locked);
  EXPECT_EQ(s.messages, reference.messages);
}

constexpr Route kOtherRoutes[] = {Route::CommandLine, Route::RecentFile, Route::Drop};

}  // namespace openroutes

using namespace openroutes;

TEST(OpenRoutes, EveryRouteGivesTheSameDocumentAndWindow) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const OpenedState reference = openBy(Route::FileOpen, dir, sampleBytes());
  // The reference itself is the sample, opened and shown.
  ASSERT_GT(reference.diagrams, 0);
  ASSERT_EQ(reference.fileName, dir.filePath(QStringLiteral("Sample.Dgm")));
  ASSERT_EQ(int(reference.diagramWindows.size()), reference.diagrams);
  EXPECT_TRUE(reference.saved);
  EXPECT_TRUE(reference.locked);
  EXPECT_EQ(reference.recentFiles, QStringList{reference.fileName});
  EXPECT_TRUE(reference.messages.isEmpty()) << reference.messages.join(QStringLiteral("; ")).toStdString();

  for (Route route : kOtherRoutes) {
    SCOPED_TRACE(routeName(route));
    expectSameState(openBy(route, dir, sampleBytes()), reference);
  }
}

// A file cut short breaks off its read after some of it reached the document:
// every route leaves the same empty, unnamed, unlocked document and says why.
TEST(OpenRoutes, EveryRouteLeavesNothingOfAFailedRead) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QByteArray cut = sampleBytes().left(sampleBytes().size() * 2 / 3);
  const OpenedState reference = openBy(Route::FileOpen, dir, cut);
  EXPECT_EQ(reference.diagrams, 0);
  EXPECT_TRUE(reference.diagramWindows.isEmpty());
  EXPECT_EQ(reference.fileName, QStringLiteral("NoName.Dgm"));
  EXPECT_FALSE(reference.locked);
  EXPECT_EQ(reference.messages.size(), 1);

  for (Route route : kOtherRoutes) {
    SCOPED_TRACE(routeName(route));
    expectSameState(openBy(route, dir, cut), reference);
  }
}
