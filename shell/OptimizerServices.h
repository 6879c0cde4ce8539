#pragma once
// The program's side of the offset optimizer's questions and notices
// (model/OffsetOptimizer.h): the yellow-trap notes in the list box and the
// wait cursor. InstallModel installs it; each member finds the main window
// when it is called and answers as the null object would without one.
#include "model/OffsetOptimizer.h"

class TOptimizerServices : public IOptimizerServices {
 public:
  bool Implements(const char* Member) const override;
  bool ShowYellowTrapNotes(const QStringList& Lines) override;
  void SetWaitCursor(bool On) override;
};

TOptimizerServices& ProgramOptimizerServices();
