// What the libraries below ask of the analysis subsystem: the report-column
// file kind, the report expression window's remembered place and the
// trip-log plot windows the diagrams tell of their changes, and the trip-log
// hint that follows the mouse over a plot.
#include "analysis/ConfigurationFile.h"
#include "analysis/ReportColumnFile.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "analysis/windows/TripLogPlotForm.h"
#include "shell/ApplicationDataModule.h"
#include "shell/ConfigurationCommands.h"
#include "shell/OptionsDlg.h"
#include "shell/PlotFormHost.h"
#include "shell/PreferenceLoadHost.h"
#include "shell/ReportColumnsSetup.h"
#include "shell/StartupSteps.h"
#include "shell/SubsystemInstalls.h"
#include "shell/TripLinkValueChoosers.h"
#include "shell/TripLogPlotCommand.h"
#include "shell/VoDataModule.h"

void InstallAnalysis() {
  InstallReportColumnFiles();
  InstallConfigurationFiles();
  InstallConfigurationFileFormat();
  InstallTripLogPlotServices();
  // The preferences dialog shows the report's columns and is opened from
  // the diagram windows and the network view.
  InstallPreferencesDialog();
  static TShellPreferenceLoadHost preferenceLoad;
  SetPreferenceLoadHost(&preferenceLoad);
  static TShellPlotFormHost plotHost;
  SetPlotFormHost(&plotHost);
}
