#pragma once
// The upward calls of a lower library go through service interfaces whose
// null object answers until a real implementation is installed. A service
// left with its null object fails silently, so every service lists its
// members here; the shell's start-up check compares them with the seams it
// knows are waiting for a later subsystem.
#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

struct HookSlotState {
  QString Name;  // "Owner.Member"
  bool Installed = false;
};

// Receives the slots of one owner (a service interface or registry).
class SlotList {
 public:
  explicit SlotList(const char* owner) : owner_(QString::fromLatin1(owner)) {}
  void Add(const char* member, bool installed);
  const std::vector<HookSlotState>& Slots() const { return slots_; }

 private:
  QString owner_;
  std::vector<HookSlotState> slots_;
};

// A source of slots: lists its owner's slots into the list. expectedCount is
// the number the owner declares; the check reports a source that lists fewer
// or more. Returns true, for use in a namespace-scope initializer.
bool RegisterSlotSource(const char* owner, int expectedCount, std::function<void(SlotList&)> list);

// Registers a service interface: each named member counts as installed when a
// real implementation (not the null object) stands behind the interface.
bool RegisterServiceSlots(const char* owner, std::initializer_list<const char*> members,
                          std::function<bool()> installed);

// What a command says when the slot it needs waits for a later subsystem:
// "<what> is not available in this version of the program."
QString NotAvailableText(const QString& what);
void ShowNotAvailable(const QString& what);

struct SlotSourceReport {
  QString Owner;
  int ExpectedCount = 0;
  std::vector<HookSlotState> Slots;
};
// Every registered source with its slots as they stand now, in registration order.
std::vector<SlotSourceReport> AllSlotSources();
