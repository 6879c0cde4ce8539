#pragma once
// Answers the trip-log plot's dialogs: its file dialogs as requests (the
// title, filters and proposed name are read from the dialog;
// answer(request) fills the chosen name and the 1-based filter, or returns
// false to cancel), and the plots dialog of View > Plots.
#include <QFileDialog>
#include <QListWidget>
#include <QPushButton>
#include <vector>

#include "analysis/windows/TripLogPlotForm.h"
#include "analysis/windows/TripPlotsForm.h"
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

// The plots dialog answered with every trip checked and the given items
// alone, then OK; how it closed.
inline int PlotEveryTripWith(TTripTripPlotsForm& dialog, const std::vector<TIncludedSpeedsIndex>& speeds) {
  dialog.CheckAllBtn->click();
  for (int i = 0; i < kIncludedSpeedsCount; ++i) dialog.IncludedSpeedsOnPlot->item(i)->setCheckState(Qt::Unchecked);
  for (TIncludedSpeedsIndex s : speeds)
    dialog.IncludedSpeedsOnPlot->item(kIncludedSpeedItem[s])->setCheckState(Qt::Checked);
  dialog.OKBtn->click();
  return dialog.result();
}
