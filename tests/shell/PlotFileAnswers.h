#pragma once
// Answers the trip-log plot's file dialogs as requests: the title, filters
// and proposed name are read from the dialog; answer(request) fills the
// chosen name and the 1-based filter, or returns false to cancel.
#include <QFileDialog>

#include "analysis/windows/TripLogPlotForm.h"
#include "tests/common/DialogAnswers.h"

template <class F>
void AnswerPlotFileDialogs(F answer) {
  TestDialogs().On<QFileDialog>([answer](QFileDialog& d) mutable {
    TPlotFileRequest r;
    r.Title = d.windowTitle();
    r.Filters = d.nameFilters();
    r.FileName = d.selectedFiles().value(0);
    r.FilterIndex = int(r.Filters.indexOf(d.selectedNameFilter())) + 1;
    if (!answer(r)) return int(QDialog::Rejected);
    d.selectNameFilter(r.Filters.value(r.FilterIndex - 1));
    d.selectFile(r.FileName);
    return int(QDialog::Accepted);
  });
}

inline void StopAnsweringPlotFileDialogs() { TestDialogs().Off<QFileDialog>(); }
