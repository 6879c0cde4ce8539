#pragma once
// The installed tutorial scripts: found once, shortly after start-up, by a
// low-priority thread that reads each script's title and description. The
// lists are published whole when the scan ends; readers look at them only
// after that (Listed()).
#include <QHash>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>
#include <vector>

struct TTutorialScriptDescription {
  QString FileName;  // full path
  QString Description;
};

struct TutorialScriptList {
  QString Folder;
  std::vector<TTutorialScriptDescription> Scripts;  // in the order found
  QHash<QString, QString> Titles;                   // title -> file; the first file wins
};

// Reads one script's title(s) and description into `list`: titles until the
// description, the first span of class "description" as the description.
// False when the file cannot be read.
bool ReadTutorialScript(const QString& fileName, TutorialScriptList& list);
// The description text of a span: entities decoded, line breaks made
// blanks, blank runs made one, "<br />" made a line break (CR LF).
QString CleanTutorialDescription(const QString& spanText);
// Scans `folder` and its subfolders for "*.html" in any case, skipping
// hidden files.
TutorialScriptList ScanTutorialScripts(const QString& folder);

// Where the scripts are installed: "<data folder>/<program>/Tutorial
// Scripts" of the first data folder that has it; CORVANTA_TUTORIAL_SCRIPTS
// overrides it.
QString TutorialScriptFolder();

// The program's one list.
class TutorialScripts {
 public:
  static TutorialScripts& instance();
  // Starts the scan on a thread of the lowest priority after `delayMs`.
  void StartScan(const QString& folder, int delayMs = 3000);
  // The scan has ended (the lists stay empty when it failed).
  bool Listed() const { return listed_.load(std::memory_order_acquire); }
  // Waits up to `timeoutMs` for the scan while the event loop runs.
  bool WaitListed(int timeoutMs);
  // Only after Listed().
  const TutorialScriptList& List() const { return list_; }
  // The script file of a title; none before the scan ended or for an unknown title.
  std::optional<QString> FileOfTitle(const QString& title) const;
  // The script chosen last in the list dialog during this run.
  QString LastTutorialScript;
  // Forgets the lists (tests).
  void Reset();

 private:
  TutorialScriptList list_;
  std::atomic<bool> listed_{false};
  std::atomic<bool> scanning_{false};
};
