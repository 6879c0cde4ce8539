#pragma once
// One install per subsystem: each fills what the libraries below it ask of
// that subsystem (service interfaces, hook slots) and connects its windows to
// the change notifier's signals where the connection is program-wide.
// StartCorvanta calls them once, in this order, before any window exists; an
// installed routine that needs a window finds it when it is called (through
// the main window), so nothing installed holds a window that can close.
// Each is defined in the file of its name (shell/InstallNetwork.cpp, ...).
void InstallModel();
void InstallDocuments();
void InstallDiagram();
void InstallNetwork();
void InstallUtdf();
void InstallGps();
void InstallTripLog();
void InstallAnalysis();
