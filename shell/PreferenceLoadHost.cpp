/*
 * Forwards two requests made while preferences load, one to the colour conversion and one to the
 * main window's diagram menu.
 */
#include "shell/PreferenceLoadHost.h"

#include "analysis/ConfigurationFile.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DiagramPopupMenu.h"

// Without the leading :: this would call itself.
void TShellPreferenceLoadHost::MapDiagramColors(DiagramColorArray& colors, int bytesRead) {
  ::MapDiagramColors(colors, bytesRead);
}

void TShellPreferenceLoadHost::ReverseDiagramMenuForDriveRule(const LayoutParamRecord& layout) {
  if (CorvantaMainForm && CorvantaMainForm->DiagramPopup)
    CorvantaMainForm->DiagramPopup->ApplyDriveRuleWording(layout.LeftHandDrive());
}
