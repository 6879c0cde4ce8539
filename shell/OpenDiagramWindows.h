#pragma once
// The diagrams of the main window's open diagram windows, in the order of
// its views (installed by InstallTripLog).
#include "triplog/TripLogTexts.h"

class TShellOpenDiagramWindows : public IOpenDiagramWindows {
 public:
  std::vector<TDiagramRoute*> OpenDiagrams() override;
};
