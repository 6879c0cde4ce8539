/*
 * Switches start-up tracing on from the first argument and passes trace lines to the log while it
 * is on.
 */
#include "shell/StartupSteps.h"

#include "appbase/DebugLog.h"

void TraceStartup(const QString& Msg) {
  if (LoggingStartup) LogDebugStreamMsg(Msg);
}

int ReadLogStartupSwitch(const QStringList& arguments) {
  if (arguments.size() > 1 && arguments.at(1).toUpper() == QLatin1String("-LOGSTARTUP")) {
    LoggingStartup = true;
    return 2;
  }
  return 1;
}
