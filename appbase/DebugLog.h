#pragma once
// The diagnostic log "DebugCorvanta.Log": time-stamped trace lines written
// while a tracing switch is on. Callers test their switch before calling.
// Safe to call from any thread; never throws and never stops the program.
#include <QString>

// Tracing switches of the command line.
extern bool LoggingStartup;
extern bool LoggingLinkedOffsets;
extern bool LoggingOffsetReferences;

inline constexpr const char* kDebugLogFileName = "DebugCorvanta.Log";

// Appends one entry (the first of a run also shows where the log is).
void LogDebugStreamMsg(const QString& Msg);

// The log's absolute path, fixed at the first entry ("" before it).
QString DebugLogPath();

// Forgets the path, the entry count and the notices given, as at program
// start, so a test can play a second run. The time comes from the program's
// clock (platform/DateTime.h `Now`).
void ResetDebugLogRun();
