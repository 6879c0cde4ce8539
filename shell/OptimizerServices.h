#pragma once
// The program's side of the offset optimizer's questions and notices
// (model/OffsetOptimizer.h): the yellow-trap notes in the list box, the
// wait cursor, the progress dialog with its Cancel and the cycle-length
// table of a cycle search. InstallModel installs it; each member finds the main window
// when it is called and answers as the null object would without one.
#include "model/OffsetOptimizer.h"

class TOptimizerServices : public IOptimizerServices {
 public:
  bool Implements(const char* Member) const override;
  bool ShowYellowTrapNotes(const QStringList& Lines) override;
  void SetWaitCursor(bool On) override;
  // The progress dialog of the command that runs the optimizer; without one
  // the run goes on.
  bool Progress(int Done, int Total) override;
  // The "Cycle Lengths" table over the main window; -1 without a window or a
  // chosen row.
  int ChooseCycleLength(const TCycleLengthTable& Table) override;
};

TOptimizerServices& ProgramOptimizerServices();
