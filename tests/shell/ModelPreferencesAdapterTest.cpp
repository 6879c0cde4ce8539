/*
 * Checks that the values the model reads through ModelPreferences() come from the live global
 * preference records, with the stored bytes turned into the model's enumerations, and that the
 * data module services pass on two global logging switches. Each test registers its implementation
 * through a scoped object, writes the globals, and reads them back through the interface.
 */
#include <gtest/gtest.h>

#include "appbase/DebugLog.h"
#include "appbase/PreferenceRecords.h"
#include "shell/ModelPreferencesAdapter.h"

namespace {
struct AdapterFixture : ::testing::Test {
  ShellModelPreferences adapter;
  // Declared after the adapter because it takes that object's address: members are destroyed in
  // reverse order, so the registration ends first.
  ScopedModelPreferences scope{&adapter};
  // The tests write to shared records, which would otherwise carry their values into later tests.
  void TearDown() override { ResetPreferences(); }
};
}  // namespace

TEST_F(AdapterFixture, ModelSeesTheCurrentPreferenceRecords) {
  DefaultParamRecord& d = Preferences().DefaultParams;
  d.YellowTime = 4.5f;
  d.AllRedTime = 1.5f;
  d.FeetPerVehicle = 22.0f;
  d.ModalBandWeight[2] = 7.0f;
  d.MinimumIntExtentFt = 123.0f;
  d.OffsetReference = static_cast<uint8_t>(EndThrough);
  Preferences().UnitsOfMeasure.DistanceUnit = static_cast<uint8_t>(DistUnitIndex::meter);
  Preferences().UnitsOfMeasure.SpeedUnit = static_cast<uint8_t>(SpeedUnitIndex::kph);

  const ModelPreferenceValues v = ModelPreferences().Values();
  EXPECT_FLOAT_EQ(v.YellowTime, 4.5f);
  EXPECT_FLOAT_EQ(v.AllRedTime, 1.5f);
  EXPECT_FLOAT_EQ(v.FeetPerVehicle, 22.0f);
  EXPECT_FLOAT_EQ(v.ModalBandWeight[2], 7.0f);
  EXPECT_FLOAT_EQ(v.MinimumIntExtentFt, 123.0f);
  EXPECT_EQ(v.OffsetReference, EndThrough);
  EXPECT_EQ(v.DistanceUnit, DistUnitIndex::meter);
  EXPECT_EQ(v.SpeedUnit, SpeedUnitIndex::kph);

  // A later change is seen at once: no stale copy.
  d.YellowTime = 3.0f;
  EXPECT_FLOAT_EQ(ModelPreferences().Values().YellowTime, 3.0f);
}

TEST_F(AdapterFixture, DamagedUnitBytesFallBackInsteadOfIndexingPastTables) {
  // None of the three bytes is a usable unit: both length units are expected to read as foot, the
  // speed unit as mph.
  Preferences().UnitsOfMeasure.DistanceUnit = 200;
  Preferences().UnitsOfMeasure.VehicleLengthUnit = 9;
  Preferences().UnitsOfMeasure.SpeedUnit = 77;
  const ModelPreferenceValues v = ModelPreferences().Values();
  EXPECT_EQ(v.DistanceUnit, DistUnitIndex::foot);
  EXPECT_EQ(v.VehicleLengthUnit, DistUnitIndex::foot);
  EXPECT_EQ(v.SpeedUnit, SpeedUnitIndex::mph);
}

TEST(ShellDataModuleServicesTest, ForwardsTheLoggingSwitches) {
  ShellDataModuleServices services;
  ScopedDataModuleServices scope(&services);
  // The switches get opposite values and are then swapped, so a service that returned a constant
  // or the other switch would fail.
  LoggingLinkedOffsets = true;
  LoggingOffsetReferences = false;
  EXPECT_TRUE(DataModuleServices().LoggingLinkedOffsets());
  EXPECT_FALSE(DataModuleServices().LoggingOffsetReferences());
  LoggingLinkedOffsets = false;
  LoggingOffsetReferences = true;
  EXPECT_FALSE(DataModuleServices().LoggingLinkedOffsets());
  EXPECT_TRUE(DataModuleServices().LoggingOffsetReferences());
  LoggingOffsetReferences = false;
}
