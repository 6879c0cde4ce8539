#include "diagram/windows/WindowPositions.h"

#include "appbase/HookSlots.h"

void IWindowPositions::Restore(QWidget&, const QString&, std::vector<int>&, int, int) {}
void IWindowPositions::Save(QWidget&, const QString&, const std::vector<int>&) {}

void IWindowPositions::Restore(QWidget& form, const QString& ident) {
  std::vector<int> none;
  Restore(form, ident, none);
}

namespace {

IWindowPositions g_nullPositions;
IWindowPositions* g_positions = &g_nullPositions;

[[maybe_unused]] const bool kWindowPositionsListed =
    RegisterServiceSlots("IWindowPositions", {"Restore", "Save"}, &WindowPositionsInstalled);

}  // namespace

IWindowPositions& WindowPositions() { return *g_positions; }
void SetWindowPositions(IWindowPositions* positions) { g_positions = positions ? positions : &g_nullPositions; }
bool WindowPositionsInstalled() { return g_positions != &g_nullPositions; }
