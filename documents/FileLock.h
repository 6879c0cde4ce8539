#pragma once
// Advisory lock of a diagram file in a shared folder: the text file F + ".lock"
// beside it, four lines: user name, the time the lock was taken (long date,
// long time in the user's format), computer name, and a token of the holding
// program instance. A lock file of fewer than four lines is no lock. Locking
// is off when the "Defaults" preferences say so.
//
// Three more lines follow, which readers of four lines pass over: the holding
// process's id, the machine's unique id and the id of the machine's current
// boot. With them a lock that this user's session on this computer left
// behind when it ended without unlocking (a crash) is told from one still
// held; a lock without them (written in the four-line form) or from another
// machine of the same name counts as held.
#include <QString>

inline const QString kLockSuffix = QStringLiteral(".lock");

// This program instance's token (line 4), fixed for the life of the process;
// a decimal number, as the line held before.
QString FileLockInstanceToken();
// User and computer names written to lines 1 and 3.
QString FileLockUserName();
QString FileLockComputerName();
// Lines 5 to 7: this process's id, the machine's unique id and its boot id
// (either id may be empty where the system has none).
QString FileLockProcessId();
QString FileLockMachineId();
QString FileLockBootId();

// 0 no lock, 1 locked by this program instance, 2 locked by someone else
// (Message and OverrideHint filled). A lock left behind by this user's ended
// session on this computer is status 2 too, its message saying so. The hint
// names the save's override question, never a file to remove by hand.
int GetFileLockStatus(const QString& FileName, QString& Message, QString& OverrideHint);

// Whether FileName's lock was left behind by a session of this user on this
// computer that no longer runs.
bool FileLockLeftBehind(const QString& FileName);

// After the user chose to override a left-behind lock, or when a file whose
// lock was left behind is opened: the lock becomes this instance's. A lock
// someone may still hold is left alone.
void TakeOverLeftBehindLock(const QString& FileName);

// Takes the lock unless locking is off, the name is blank or the file is
// locked; Message (and OverrideHint) are not empty when someone else holds it.
void LockFile(const QString& FileName, QString& OverrideHint, QString& Message);

// Removes the lock when this instance holds it.
void UnlockFile(const QString& FileName);

// The questions OverrideFileLock asks through windows of the shell.
class FileLockPrompts {
 public:
  enum Choice { SaveWithNewName, OverwriteLocked };
  virtual ~FileLockPrompts() = default;
  // "Confirm Overwrite" with two command links (the new name the default) and
  // the check box "Turn off file-locking, ..." starting as turnOffLocking.
  // Returns the choice (closing the dialog counts as SaveWithNewName) and
  // the check box's state on return in turnOffLocking.
  virtual Choice askOverride(const QString& text, int helpContext, bool& turnOffLocking) = 0;
  // Save dialog; the chosen name, or empty when cancelled.
  virtual QString askSaveFileName(const QString& title, const QString& filter, const QString& defaultExtension,
                                  const QString& folder, const QString& fileName) = 0;
};

// Installed by the shell; none: the override is declined (no dialog, no save).
void setFileLockPrompts(FileLockPrompts* prompts);
FileLockPrompts* fileLockPrompts();

// Asks what to do about a foreign lock; true to go on saving (to NewFileName
// when it is not empty).
bool OverrideFileLock(const QString& Message, const QString& FileName, QString& NewFileName);
