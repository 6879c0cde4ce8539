#include "shell/TripLogDialogs.h"

#include <QString>

#include "appbase/HookSlots.h"

// The windows arrive one by one; until each is there its command says so.

bool ShowTripLogProperties(TTripLog&) {
  ShowNotAvailable(QStringLiteral("Trip Log Properties"));
  return false;
}

void ShowTripLogDetails(TTripLog&) { ShowNotAvailable(QStringLiteral("The trip log's points table")); }

bool FilterTripLogs(const std::vector<TTripLog*>&) {
  ShowNotAvailable(QStringLiteral("The trip log point filter"));
  return false;
}

void ClosePointTables() {}
