#pragma once
// Numbered backups made before a file is overwritten: version 0 of F is F's
// name in the folder "~Backup~" beside F, version k >= 1 is version 0 with
// ".~k~" appended, version -1 is F itself. Checks refuse to replace a good
// backup by a file that looks damaged. Whether backups are made and how many
// versions are kept come from the "Defaults" preferences.
#include <cstdint>

#include <QString>

inline const QString kBackupFolderName = QStringLiteral("~Backup~");

// Folder of the backups of FileName.
QString BackupFolder(const QString& FileName);
// Name of backup version k of FileName (k = -1: FileName itself).
QString VersionBackupFilename(const QString& FileName, int k);

// Moves version k to k + 1 with VersionCount versions kept. The file itself
// (k = -1) is copied, not moved: it stays at its path until the new content
// has completely replaced it. False, with the system's reason in *why when
// given, when the file system refused.
bool DemoteFile(const QString& FileName, int k, int VersionCount, QString* why = nullptr);

// Shows a message of the backup step: without blocking when Quiet (and then
// gives Result); else, when Result is true, as an OK/Cancel box where Cancel
// gives false, and when it is false (a refusal) as a box with OK alone. A
// refusal's message says that the file was not saved.
bool ShowThisErrorMessage(bool Result, const QString& Message, bool Quiet);

// A backup that cannot be made: asks whether to save without one (Yes: true,
// No: false). Quiet: nothing can be asked; says that the file was not saved
// without blocking and gives false.
bool AskSaveWithoutBackup(const QString& Message, bool Quiet);

// Makes the numbered backup of FileName before it is overwritten. True when
// the file may be overwritten now (also without a backup, when the user
// chose that); false when the user declined or was told why the file is
// kept. BackupName receives the backup made, empty when none. A version 0 that already holds the file's content is kept
// as the backup without shifting the versions. ZeroCheckBytes > 0 refuses a file whose head (or tail) is zeroed;
// MinimumSize is the smallest size a sound file of this kind has.
bool MakeBackupFile(const QString& FileName, QString& BackupName, bool Quiet, int ZeroCheckBytes, int64_t MinimumSize);
