#pragma once
// The start-up trace ("-LOGSTARTUP"): what the program's objects call while
// they are being created, below the start-up sequence that creates them
// (shell/StartupTrace.h).
#include <QString>
#include <QStringList>

// Writes one start-up trace line while "-LOGSTARTUP" is on.
void TraceStartup(const QString& Msg);

// Reads "-LOGSTARTUP" (any case) when it is the first argument after the
// program name and sets `LoggingStartup`; returns the index of the first
// argument not consumed (1, or 2 after the switch).
int ReadLogStartupSwitch(const QStringList& arguments);
