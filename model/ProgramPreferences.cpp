/*
 * Copies fields of the program's preference records into one value struct, rebuilt on each call,
 * and registers the object that does so as the model's preference source.
 */
#include "model/ProgramPreferences.h"

#include <algorithm>

#include "appbase/PreferenceRecords.h"

ModelPreferenceValues ProgramModelPreferences::Values() const {
  const PreferenceRecords& p = Preferences();
  const UnitsOfMeasureRecord& u = p.UnitsOfMeasure;
  const DefaultParamRecord& d = p.DefaultParams;
  ModelPreferenceValues v;
  // Unit bytes are range-checked when loaded; check again, they index tables.
  v.DistanceUnit = u.DistanceUnit < kDistUnitCount ? static_cast<DistUnitIndex>(u.DistanceUnit) : DistUnitIndex::foot;
  // An out-of-range length unit falls back to feet and a speed unit to mph, so the casts only
  // yield indexes below the unit counts.
  v.VehicleLengthUnit =
      u.VehicleLengthUnit < kDistUnitCount ? static_cast<DistUnitIndex>(u.VehicleLengthUnit) : DistUnitIndex::foot;
  v.SpeedUnit = u.SpeedUnit < kSpeedUnitCount ? static_cast<SpeedUnitIndex>(u.SpeedUnit) : SpeedUnitIndex::mph;
  v.StartUpLostTime = d.StartUpLostTime;
  v.FlashingDontWalkTime = d.FlashingDontWalkTime;
  v.YellowTime = d.YellowTime;
  v.AllRedTime = d.AllRedTime;
  v.AdvanceWarningFlasherLagTime = d.AdvanceWarningFlasherLagTime;
  v.GreenExtensionTime = d.GreenExtensionTime;
  v.FeetPerVehicle = d.FeetPerVehicle;
  v.DispersionFactor = d.DispersionFactor;
  v.DispersionTime = d.DispersionTime;
  v.OffsetReference = d.offsetReference();
  v.BandAction = d.bandAction();
  v.LeftPhaseSeq = d.leftPhaseSeq();
  v.ZoomScale = d.ZoomScale;
  v.StartTimeTrimmedScoreFactor = d.StartTimeTrimmedScoreFactor;
  v.EndTimeTrimmedScoreFactor = d.EndTimeTrimmedScoreFactor;
  v.PartialBandsScoreFactor = d.PartialBandsScoreFactor;
  v.AsymmetryScoreFactor = d.AsymmetryScoreFactor;
  // The source array sets how many elements are copied, so the destination must hold at least as
  // many.
  std::copy(std::begin(d.ModalBandWeight), std::end(d.ModalBandWeight), std::begin(v.ModalBandWeight));
  v.MinimumIntExtentFt = d.MinimumIntExtentFt;
  p.DirectionalBandWeightDefaults(v.ModalDirectionalBandWeight);
  v.OptimalCriticalVCRatio = p.DefaultDiagramTimingPlan.OptimalCriticalVCRatio;
  return v;
}

void InstallProgramModelPreferences() {
  // A function-local static is built on the first call and lives until program exit, so the
  // pointer handed over stays valid and repeated calls install the same object.
  static ProgramModelPreferences preferences;
  SetModelPreferences(&preferences);
}
