#pragma once
// The program's side of the offset optimizer's questions and notices
// (model/OffsetOptimizer.h): the yellow-trap notes in the list box, the
// wait cursor and the progress dialog with its Cancel. InstallModel installs it; each member finds the main window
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
};

TOptimizerServices& ProgramOptimizerServices();
