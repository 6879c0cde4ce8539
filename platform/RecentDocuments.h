#pragma once
// The desktop's list of recently used documents (the freedesktop.org
// "recently-used.xbel" file in the user's data folder), which file choosers
// and launchers of every desktop read. Entries of other programs are kept
// as they are; the file is replaced in one step, so a reader never sees half
// of it, and a file that cannot be read as such a list is left alone.
#include <QDateTime>
#include <QString>

struct RecentDocumentEntry {
  QString FileName;     // absolute path
  QString MimeType;     // e.g. "application/x-corvanta-diagram"
  QString Application;  // the program's name in the list
  QString Exec;         // its command line, "%u" standing for the document
  QDateTime When;       // UTC; invalid: now
};

// $XDG_DATA_HOME/recently-used.xbel (XDG_DATA_HOME defaults to ~/.local/share).
QString RecentlyUsedFileName();

// Adds the document or, when listed, marks it used again by the program.
// False, with `error` set, when nothing was written.
bool AddToRecentlyUsed(const RecentDocumentEntry& entry, QString* error = nullptr);
