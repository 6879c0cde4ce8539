/*
 * Keeps the one state object that UTDF conversions share: built on first use and overwritten whole
 * by a reset, which drops gathered warnings and flags and takes the default times and volume
 * window anew.
 */
#include "utdf/UtdfState.h"

#include "appbase/PreferenceRecords.h"

namespace {

TUtdfUnitState initialState() {
  TUtdfUnitState s;
  s.UtdfYellowTime = DefaultUtdfYellowTime();
  s.UtdfAllRedTime = DefaultUtdfAllRedTime();
  const TDateTime now = Now();
  s.UtdfVolumeFromDate = now - 7;
  s.UtdfVolumeToDate = now;
  return s;
}

}  // namespace

float DefaultUtdfYellowTime() { return Preferences().DefaultParams.YellowTime; }
float DefaultUtdfAllRedTime() { return Preferences().DefaultParams.AllRedTime; }

TUtdfUnitState& UtdfState() {
  static TUtdfUnitState state = initialState();
  return state;
}

void ResetUtdfState() { UtdfState() = initialState(); }
