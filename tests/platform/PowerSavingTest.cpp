/*
 * Checks that power saving is suspended step by step through a backend and resumed in reverse
 * order. A fake backend, installed globally, logs the steps and can refuse some; the system
 * backend is tried separately through a scope object.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/PowerSaving.h"

namespace {

// Three steps; the step numbers in `refuse` fail.
struct FakeBackend : IPowerSavingBackend {
  std::vector<int> refuse;
  std::vector<int> suspended, resumed;
  int StepCount() const override { return 3; }
  bool Suspend(int step) override {
    // A refused step is not logged, so `suspended` holds only the steps taken.
    for (int r : refuse)
      if (r == step) return false;
    suspended.push_back(step);
    return true;
  }
  void Resume(int step) override { resumed.push_back(step); }
  QString Description() const override { return QStringLiteral("fake"); }
};

struct PowerSaving : ::testing::Test {
  // The global pointer to a test's local fake must not reach the next test.
  void TearDown() override { SetPowerSavingBackend(nullptr); }
};

}  // namespace

TEST_F(PowerSaving, OneSuspensionWhateverTheNumberOfCalls) {
  FakeBackend fake;
  SetPowerSavingBackend(&fake);
  EXPECT_TRUE(IsPowerSavingEnabled());
  DisablePowerSaving();
  DisablePowerSaving();
  EXPECT_FALSE(IsPowerSavingEnabled());
  EXPECT_EQ(fake.suspended, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(PowerSavingStepsApplied(), 3);
  RestorePowerSaving();
  EXPECT_TRUE(IsPowerSavingEnabled());
  EXPECT_EQ(fake.resumed, (std::vector<int>{2, 1, 0}));
  RestorePowerSaving();  // nothing left to restore
  EXPECT_EQ(fake.resumed.size(), 3u);
}

// With step 1 refused, step 0 stays taken and step 2 is never tried. Power saving still counts as
// disabled with one step applied, and restoring resumes step 0 alone.
TEST_F(PowerSaving, ARefusedStepStopsTheRestAndOnlyTakenStepsAreRestored) {
  FakeBackend fake;
  fake.refuse = {1};
  SetPowerSavingBackend(&fake);
  DisablePowerSaving();
  EXPECT_EQ(fake.suspended, std::vector<int>{0});
  EXPECT_EQ(PowerSavingStepsApplied(), 1);
  EXPECT_FALSE(IsPowerSavingEnabled());
  RestorePowerSaving();
  EXPECT_EQ(fake.resumed, std::vector<int>{0});
}

TEST_F(PowerSaving, SystemBackendFailsQuietlyWithoutASessionBus) {
  // Tests run without a desktop session: nothing is suspended, nothing breaks.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvanta-test-bus");
  std::unique_ptr<IPowerSavingBackend> system = MakeSystemPowerSavingBackend();
  EXPECT_FALSE(system->Description().isEmpty());
  {
    // With no bus to reach, no step is taken and the scope's end has none to undo.
    TDisableScreenSave suspension(*system);
    EXPECT_EQ(suspension.AppliedSteps(), 0);
  }
}
