/*
 * Loads the report expressions and keeps a std::exception from reaching the caller.
 */
#include "shell/ReportColumnsSetup.h"

#include "analysis/ReportExpression.h"
#include "appbase/ErrorMsgUtils.h"

void LoadReportColumns() {
  try {
    ReportExpressions().LoadReportExpressions();
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, kUnspecificErrorCode, 0);
  }
}
