#pragma once
// The real main window at 1280 x 860 on a copy of the sample, for the tests
// that drive its diagrams, outline and network view: settings and messages
// of the test's own, error boxes off, dialogs answered by the test.
// Header-only.
#include <gtest/gtest.h>

#include <QAction>
#include <QSize>
#include <QTemporaryDir>
#include <memory>

#include "common/MainWindowTestSetup.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "tests/common/DialogAnswers.h"

class SampleMainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
    SetDisplayErrorMsgDlg(false);
  }
  void TearDown() override {
    TestDialogs().OffAny();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  // A command of the main window by its name ("EditUndo").
  QAction* action(const char* name) const { return form->CommandSet->Action(QString::fromLatin1(name)); }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};
