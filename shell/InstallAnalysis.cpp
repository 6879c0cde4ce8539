// What the libraries below ask of the analysis subsystem: the report-column
// file kind, the report expression window's remembered place and the
// trip-log plot windows the diagrams tell of their changes.
#include "analysis/ReportColumnFile.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "shell/ApplicationDataModule.h"
#include "shell/ReportColumnsSetup.h"
#include "shell/StartupSteps.h"
#include "shell/SubsystemInstalls.h"
#include "shell/TripLogPlotCommand.h"

void InstallAnalysis() {
  StartupSteps().LoadReportExpressions = LoadReportColumns;
  InstallReportColumnFiles();
  InstallTripLogPlotServices();
  ReportExpressionFormHooks& form = ReportExpressionFormServices();
  form.RestoreWindowPosition = [](QWidget& w, const QString& ident, std::vector<int>& values, int width, int height) {
    if (ApplicationDataModule) ApplicationDataModule->GetWindowPosition(ident, &w, values, width, height);
  };
  form.SaveWindowPosition = [](QWidget& w, const QString& ident, const std::vector<int>& values) {
    if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, &w, values);
  };
}
