#pragma once
// Program start-up and shut-down of Corvanta, as far as the program has
// grown: the "-LOGSTARTUP" switch, the start-up trace and the main window.
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>

// Writes one start-up trace line while "-LOGSTARTUP" is on.
void TraceStartup(const QString& Msg);

// Reads "-LOGSTARTUP" (any case) when it is the first argument after the
// program name and sets `LoggingStartup`; returns the index of the first
// argument not consumed (1, or 2 after the switch).
int ReadLogStartupSwitch(const QStringList& arguments);

struct CorvantaStartup {
  int FileCommandLineArgNum = 1;
  std::unique_ptr<QMainWindow> MainForm;  // created, not yet shown
};

// Runs the start-up sequence on `arguments` (program name first). Closing
// the main window traces the shut-down; destroying it switches the error
// store's display off.
CorvantaStartup StartCorvanta(const QStringList& arguments);
