#pragma once
// The user formula columns in the program: report-column files through File
// Open, the column dialog's window position, and the columns stored in the
// settings, loaded when the main window is created.

void InstallReportColumns();
// Reads "UserDefinedColumns"; a damaged value is recorded in the error store.
void LoadReportColumns();
