#pragma once
// What the UTDF dialogs ask of the program: their window positions, kept by
// the application data module under each dialog's identifier.
#include <QString>
#include <functional>

class QWidget;

struct UtdfWindowHooks {
  // Empty: the dialog opens where Qt puts it.
  std::function<void(QWidget& form, const QString& ident)> RestoreWindowPosition;
  // Empty: the position is not kept.
  std::function<void(QWidget& form, const QString& ident)> SaveWindowPosition;

  static constexpr int kSlotCount = 2;
  template <class V>
  void ForEachSlot(V&& v) const {
    v("RestoreWindowPosition", RestoreWindowPosition);
    v("SaveWindowPosition", SaveWindowPosition);
  }
};
UtdfWindowHooks& UtdfWindowServices();
