#pragma once
// Main window tests that talk to a receiver on a pseudo-terminal: the port
// list holding only that line, and what each such test puts back.
#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

#include "common/MainWindowTestSetup.h"
#include "common/SerialLine.h"
#include "gps/GPSComPort.h"
#include "gps/GPSParameters.h"

// Makes line the machine's only serial port and points the connection
// settings, at their defaults, at it (port 1). The caller adds its own
// settings and stores them. Check with ASSERT_NO_FATAL_FAILURE.
inline void ListLineAsTheOnlyPort(const PseudoTerminalLine& line, std::unique_ptr<ListedSerialPorts>& ports) {
  ASSERT_TRUE(line.Ok());
  ports = std::make_unique<ListedSerialPorts>(QStringList{line.Name()});
  setSerialPorts(ports.get());
  GPSConnection().SetToDefaults();
  GPSConnection().PortNumber = 1;
}

// Closes the program, then gives back the system's ports, the real screen,
// an empty document and error store and the GPS settings' defaults, so the
// next test starts as the first did.
inline void EndGpsMainWindowTest(std::unique_ptr<CorvantaStartup>& startup) {
  startup.reset();
  setSerialPorts(nullptr);
  SetScreenMetricsProvider({});
  Diagrams().reset();
  DocumentContext::instance().reset();
  ResetGlobalErrorStore();
  ResetGPSParameters();
}
