#pragma once
// The real main window on the sample, with its own settings and message
// sink, for the connect-dots tests: whatever window and waypoints a test
// leaves are cleared afterwards.
#include <gtest/gtest.h>

#include <QSize>

#include "gps/WaypointList.h"
#include "shell/ConnectDotsForm.h"
#include "tests/shell/SampleMainWindowFixture.h"

class ConnectDotsFixture : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(dir, QSize(1280, 860), startup, form));
  }
  void TearDown() override {
    if (TConnectDotsForm* window = ConnectDotsForm()) delete window;
    ClearWaypointArray();
    MainWindowFixture::TearDown();
  }
};
