#pragma once
// Report-column files (".URC"): File Open merges their user formula columns
// into the program's collection.

// Registers the reader with the file formats of the open road.
void InstallReportColumnFiles();
