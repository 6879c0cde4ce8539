#pragma once
// Where a library keeps the installed implementation of one of its service
// interfaces: the null object answers until the shell (or a test) installs a
// real one, and nullptr, or the null object itself, puts the null object
// back. Declared constinit at namespace scope, so it answers even during
// other files' static initialization; Register lists the interface's
// members with the start-up check of installed services.
#include <initializer_list>

#include "appbase/HookSlots.h"

template <class Interface, class Null = Interface>
class TServiceSlot {
 public:
  constexpr TServiceSlot() = default;
  TServiceSlot(const TServiceSlot&) = delete;
  TServiceSlot& operator=(const TServiceSlot&) = delete;

  Interface& Get() { return current_ ? *current_ : null_; }
  void Set(Interface* implementation) { current_ = implementation == &null_ ? nullptr : implementation; }
  bool Installed() const { return current_ != nullptr; }

  // For a namespace-scope initializer beside the slot.
  bool Register(const char* owner, std::initializer_list<const char*> members) {
    return RegisterServiceSlots(owner, members, [this] { return Installed(); });
  }

 private:
  Null null_;
  Interface* current_ = nullptr;
};
