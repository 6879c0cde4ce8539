#pragma once
// The real main window on the sample, with its own settings and message
// sink, for the connect-dots tests: whatever window and waypoints a test
// leaves are cleared afterwards.
#include <gtest/gtest.h>

#include <QAction>
#include <QTemporaryDir>
#include <memory>

#include "common/MainWindowTestSetup.h"
#include "gps/WaypointList.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/CommandTable.h"
#include "shell/ConnectDotsForm.h"

class ConnectDotsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetForMainWindowTest();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
  }
  void TearDown() override {
    if (TConnectDotsForm* window = ConnectDotsForm()) delete window;
    ClearWaypointArray();
    startup.reset();
    SetScreenMetricsProvider({});
    Diagrams().reset();
    DocumentContext::instance().reset();
    ResetGlobalErrorStore();
  }
  QAction* action(const char* name) const { return form->CommandSet->Action(QString::fromLatin1(name)); }

  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
  QTemporaryDir dir;
  std::unique_ptr<CorvantaStartup> startup;
  TCorvantaMainForm* form = nullptr;
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};
