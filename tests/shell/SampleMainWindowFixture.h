#pragma once
// The real main window for the tests that drive it: settings, messages and
// a folder of the test's own, and, after each test, the program closed and
// the document, screen and error store it used emptied. Header-only.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <memory>
#include <utility>

#include "common/MainWindowTestSetup.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "tests/common/DialogAnswers.h"

// Base is the test's own gtest base (::testing::Test, or TestWithParam for
// a parameterised one). A test starts the program itself (StartOnSample or
// StartEmpty with dir, startup and form); a fixture's TearDown does its own
// clean-up first, then calls this one's.
template <class Base = ::testing::Test>
class MainWindowFixtureOf : public Base {
 protected:
  MainWindowFixtureOf() = default;
  // Settings kept in a file of that name in dir, as the program keeps them
  // between starts.
  explicit MainWindowFixtureOf(const char* settingsFile)
      : settings(makeFileSettingsStore(dir.filePath(QString::fromLatin1(settingsFile)))) {}

  void SetUp() override { ResetForMainWindowTest(); }
  void TearDown() override {
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // Closes the program inside a test, to start it again: the document
  // emptied and the copy of the sample removed.
  void closeProgram() {
    startup.reset();
    Diagrams().reset();
    DocumentContext::instance().reset();
    QFile::remove(dir.filePath(QStringLiteral("Sample.Dgm")));
  }
  // A command of the main window by its name ("EditUndo").
  QAction* action(const char* name) const { return form->CommandSet->Action(QString::fromLatin1(name)); }
  // The file opened as File > Open opens it, every dialog on the way
  // answered by answer(QDialog&). Check with ASSERT_NO_FATAL_FAILURE.
  template <class Answer>
  void openAnswering(const QString& file, Answer answer) {
    TestDialogs().OnAny(std::move(answer));
    const bool opened = form->OpenDocumentFile(file);
    TestDialogs().OffAny();
    ASSERT_TRUE(opened) << GetGlobalPlainErrorMsg().toStdString();
    QApplication::processEvents();
  }
  // A copy of the UTDF corridor of that name (of the UTDF tests' corridors)
  // opened as File > Open opens it, its import's warnings read and closed.
  // Check with ASSERT_NO_FATAL_FAILURE.
  void openUtdfCorridor(const QString& name) {
    const QString csv = dir.filePath(name);
    ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANTA_SOURCE_DIR "/tests/utdf/corridors/") + name, csv));
    ASSERT_NO_FATAL_FAILURE(openAnswering(csv, [](QDialog& d) {
      d.accept();
      return int(QDialog::Accepted);
    }));
  }

  QTemporaryDir dir;
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};
using MainWindowFixture = MainWindowFixtureOf<>;

// The window at 1280 x 860 on a copy of the sample, for the tests that drive
// its diagrams, outline and network view: error boxes off, dialogs answered
// by the test.
class SampleMainWindowTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
    SetDisplayErrorMsgDlg(false);
  }
  void TearDown() override {
    TestDialogs().OffAny();
    MainWindowFixture::TearDown();
  }
};
