#pragma once
// The world a UTDF import or export test starts from and leaves behind:
// no document, no UTDF nodes or state, the exchange installed for the test.
#include <gtest/gtest.h>

#include "appbase/ErrorMsgUtils.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "utdf/UtdfConversions.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfExportGeometry.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

class UtdfExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetWorld();
    InstallUtdfExchange();
  }
  void TearDown() override {
    UninstallUtdfExchange();
    resetWorld();
  }
  static void resetWorld() {
    SetNetworkEditingHost(nullptr);
    SetUtdfConversionHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    UtdfIntersections().Clear();
    ResetUtdfState();
    UtdfAvgLinkLength() = 0;
    ResetGlobalErrorStore();
  }
};
