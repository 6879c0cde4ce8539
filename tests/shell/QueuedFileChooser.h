#pragma once
// A file dialog that hands over queued answers, name and type as given (no
// extension added), and cancels once they run out.
#include <QString>
#include <deque>
#include <utility>

#include "shell/DocumentCommands.h"

class QueuedFileChooser : public IFileChooser {
 public:
  bool Run(FileDialogRequest& r) override {
    if (answers.empty()) return false;
    r.FileName = answers.front().first;
    r.FilterIndex = answers.front().second;
    answers.pop_front();
    return true;
  }
  std::deque<std::pair<QString, int>> answers;
};
