#include "utdf/UtdfExchange.h"

#include <cstring>

#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

void CleanUTDFData() {
  UtdfIntersections().Clear();
  TUtdfUnitState& s = UtdfState();
  s.UtdfCommonTimingPlanIDs.clear();
  s.UtdfCountDurationMinutes = 0;
  s.UtdfCollectedBy.clear();
  s.UtdfMetricUnits = false;
  s.UtdfYellowTime = DefaultUtdfYellowTime();
  s.UtdfAllRedTime = DefaultUtdfAllRedTime();
  s.UtdfNetworkCycleLength = 0;
}

void TUtdfExchange::CleanUTDFData() { ::CleanUTDFData(); }

bool TUtdfExchange::Implements(const char* Member) const { return std::strcmp(Member, "CleanUTDFData") == 0; }

TUtdfExchange& UtdfExchange() {
  static TUtdfExchange exchange;
  return exchange;
}
