#pragma once
// The real main window at 1600 x 1000 on the sample with its four recorded
// drives, the first diagram's window in front, for the tests of trip logs
// on a diagram; the trip logs are cleared afterwards. Header-only.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSize>

#include "diagram/windows/DiagramForm.h"
#include "model/DiagramRoute.h"
#include "tests/shell/SampleMainWindowFixture.h"
#include "triplog/TripLogCollection.h"

template <class Base = ::testing::Test>
class SampleTripsWindowFixtureOf : public MainWindowFixtureOf<Base> {
 protected:
  void SetUp() override {
    MainWindowFixtureOf<Base>::SetUp();
    ASSERT_NO_FATAL_FAILURE(StartOnSample(this->dir, QSize(1600, 1000), this->startup, this->form, "SampleTrips.Dgm"));
    ASSERT_EQ(TripLogCollection().GetTripLogCount(), 4);
    route = Diagrams().At(0);
    window = TCorvantaMainForm::DiagramWindowOf(route);
    ASSERT_NE(window, nullptr);
    this->form->BringToFore(window);
    window->FormActivate();
    QApplication::processEvents();
  }
  void TearDown() override {
    TripLogCollection().Clear();
    MainWindowFixtureOf<Base>::TearDown();
  }

  TDiagramRoute* route = nullptr;
  TDiagramForm* window = nullptr;
};
