#pragma once
// The user formula columns stored in the settings, loaded when the main
// window is created (InstallAnalysis registers their file kind).

// Reads "UserDefinedColumns"; a damaged value is recorded in the error store.
void LoadReportColumns();
