#pragma once
// Saving and merging configuration files from the program: the file dialogs,
// the part chooser and the messages around the window-free reader and writer
// (analysis/ConfigurationFile.h). The preferences dialog's Save and Merge
// buttons and File Open of a configuration file come here.
#include <QString>
#include <QStringList>

inline const QString kSaveConfigDialogTitle = QStringLiteral("Save Corvanta Configuration");
inline const QString kOpenConfigDialogTitle = QStringLiteral("Merge Corvanta Configuration");
QStringList SaveConfigDialogFilters();
QStringList OpenConfigDialogFilters();

// The save dialog, the part chooser (every line offered), then the file.
// False when cancelled or when the file could not be written (said so).
bool SaveConfigurationInFile();
// With an empty name the open dialog first; then the header check, the part
// chooser (only the parts present in the file) and the merge. A file that
// is not a configuration file or is damaged is refused with a message and
// changes nothing. True when the chosen parts were merged.
bool ReadConfigurationFromFile(const QString& fileName = QString());

// Registers the configuration file with the formats of File Open.
void InstallConfigurationFileFormat();
