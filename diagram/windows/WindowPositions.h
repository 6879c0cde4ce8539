#pragma once
// Where the program's windows and dialogs open: the positions, sizes and a
// few extra integers each keeps under its identifier in the settings. The
// shell's application data module keeps them; the windows of the libraries
// below it reach it through this one interface, which the shell installs
// at start-up. Until then the null object answers: a window opens where the
// platform puts it, at its suggested size, and nothing is kept.
#include <QString>
#include <vector>

class QWidget;

class IWindowPositions {
 public:
  virtual ~IWindowPositions() = default;
  // Places form from the position stored under ident and fills the stored
  // extra integers (values keeps an entry that is not stored). width,
  // height: the size when none is stored (0: the form's own).
  virtual void Restore(QWidget& form, const QString& ident, std::vector<int>& values, int width = 0, int height = 0);
  // Stores the form's position and the extra values under ident.
  virtual void Save(QWidget& form, const QString& ident, const std::vector<int>& values = {});

  // The same without extra integers.
  void Restore(QWidget& form, const QString& ident);
};

IWindowPositions& WindowPositions();
// nullptr puts the null object back.
void SetWindowPositions(IWindowPositions* positions);
bool WindowPositionsInstalled();
