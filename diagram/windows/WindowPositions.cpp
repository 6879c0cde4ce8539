/*
 * Gives access to window placement through one replaceable service slot; the base-class methods do
 * nothing, so the base can stand in until a real service is set.
 */
#include "diagram/windows/WindowPositions.h"

#include "appbase/ServiceSlot.h"

void IWindowPositions::Restore(QWidget&, const QString&, std::vector<int>&, int, int) {}
void IWindowPositions::Save(QWidget&, const QString&, const std::vector<int>&) {}

// Width and height default to 0 here, and extras written to the local vector are dropped.
void IWindowPositions::Restore(QWidget& form, const QString& ident) {
  std::vector<int> none;
  Restore(form, ident, none);
}

namespace {

constinit TServiceSlot<IWindowPositions> g_positions;

[[maybe_unused]] const bool kWindowPositionsListed = g_positions.Register("IWindowPositions", {"Restore", "Save"});

}  // namespace

IWindowPositions& WindowPositions() { return g_positions.Get(); }
void SetWindowPositions(IWindowPositions* positions) { g_positions.Set(positions); }
bool WindowPositionsInstalled() { return g_positions.Installed(); }
