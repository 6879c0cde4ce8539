#pragma once
// dgmtool reads files as the program's File > Open does: with the
// preferences a fresh start has (or those of a settings file named with
// --settings FILE), the same subsystems installed and the same read.
#include <QString>

// Takes "--settings FILE" out of the arguments (anywhere after the
// subcommand) and keeps it for ToolPrepareAsProgram; false when it lacks
// its file.
bool ToolTakeSettingsOption(int& argc, char** argv);

// Preferences as a fresh start has them (or from the named settings file)
// and what the program installs for reading and writing documents.
// Idempotent.
void ToolPrepareAsProgram();

// Clears the document and reads the file into it as File > Open does
// (without its lock); the document takes the file's name. On a refusal,
// `error` holds what the program would show.
bool ToolOpenDocument(const QString& fileName, QString& error);
