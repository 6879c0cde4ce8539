#pragma once
// The start-up trace ("-LOGSTARTUP") and the steps of the main window's
// creation that other subsystems install: what the program's objects call
// while they are being created, below the start-up sequence that creates
// them (shell/StartupTrace.h).
#include <QString>
#include <QStringList>
#include <functional>

// Writes one start-up trace line while "-LOGSTARTUP" is on.
void TraceStartup(const QString& Msg);

// Reads "-LOGSTARTUP" (any case) when it is the first argument after the
// program name and sets `LoggingStartup`; returns the index of the first
// argument not consumed (1, or 2 after the switch).
int ReadLogStartupSwitch(const QStringList& arguments);

// Start-up steps of the main window's creation that load what other
// subsystems keep in the settings; an empty step is passed over (its trace
// line is still written in its place).
struct StartupStepHooks {
  // The program-wide header and footer logos of printed pages.
  std::function<void()> LoadHeaderFooterOptions;
  // The user-defined report columns (TReportExpressionCollection).
  std::function<void()> LoadReportExpressions;

  static constexpr int kSlotCount = 2;
  template <class V>
  void ForEachSlot(V&& v) const {
    v("LoadHeaderFooterOptions", LoadHeaderFooterOptions);
    v("LoadReportExpressions", LoadReportExpressions);
  }
};
StartupStepHooks& StartupSteps();
