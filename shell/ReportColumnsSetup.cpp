#include "shell/ReportColumnsSetup.h"

#include "analysis/ReportColumnFile.h"
#include "analysis/ReportExpression.h"
#include "analysis/windows/ReportExpressionForm.h"
#include "appbase/ErrorMsgUtils.h"
#include "shell/ApplicationDataModule.h"

void InstallReportColumns() {
  InstallReportColumnFiles();
  ReportExpressionFormHooks& form = ReportExpressionFormServices();
  form.RestoreWindowPosition = [](QWidget& w, const QString& ident, std::vector<int>& values, int width, int height) {
    if (ApplicationDataModule) ApplicationDataModule->GetWindowPosition(ident, &w, values, width, height);
  };
  form.SaveWindowPosition = [](QWidget& w, const QString& ident, const std::vector<int>& values) {
    if (ApplicationDataModule) ApplicationDataModule->SaveWindowPosition(ident, &w, values);
  };
}

void LoadReportColumns() {
  try {
    ReportExpressions().LoadReportExpressions();
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, kUnspecificErrorCode, 0);
  }
}
