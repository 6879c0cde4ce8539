#pragma once
// What loading the preferences asks of the later subsystems, as the program
// answers it (installed by InstallAnalysis): the colour tables of older
// layouts converted as configuration files convert them, and the main
// window's diagram pop-up menu worded for the drive rule.
#include "appbase/PreferenceRecords.h"

class TShellPreferenceLoadHost : public IPreferenceLoadHost {
 public:
  void MapDiagramColors(DiagramColorArray& colors, int bytesRead) override;
  void ReverseDiagramMenuForDriveRule(const LayoutParamRecord& layout) override;
};
