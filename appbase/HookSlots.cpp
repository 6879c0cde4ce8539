/*
 * Keeps a process-wide list of callbacks that tell which service slots are installed. Registering
 * only stores a callback; a report runs each one into a fresh list and passes the declared count
 * on uncompared.
 */
#include "appbase/HookSlots.h"

#include "platform/MessageSink.h"

namespace {

struct Source {
  const char* Owner;
  int ExpectedCount;
  std::function<void(SlotList&)> List;
};

// Filled by namespace-scope initializers of several libraries: constructed on
// first use, whatever their order.
std::vector<Source>& sources() {
  static std::vector<Source> list;
  return list;
}

}  // namespace

void SlotList::Add(const char* member, bool installed) {
  // An empty member stands for the owner itself: owner "A" with "B" gives "A.B", with "" just "A".
  const QString name = *member ? owner_ + QLatin1Char('.') + QString::fromLatin1(member) : owner_;
  slots_.push_back({name, installed});
}

bool RegisterSlotSource(const char* owner, int expectedCount, std::function<void(SlotList&)> list) {
  sources().push_back({owner, expectedCount, std::move(list)});
  return true;
}

bool RegisterServiceSlots(const char* owner, std::initializer_list<const char*> members,
                          std::function<bool()> installed) {
  // The initializer list's array ends with the call, so its pointers are copied; the texts are not
  // and must outlive the registration.
  std::vector<const char*> names(members);
  return RegisterSlotSource(owner, int(names.size()), [names, installed](SlotList& list) {
    // Asked at each listing, so an implementation installed after registration still counts.
    const bool real = installed();
    for (const char* m : names) list.Add(m, real);
  });
}

std::vector<SlotSourceReport> AllSlotSources() {
  std::vector<SlotSourceReport> result;
  for (const Source& s : sources()) {
    SlotList list(s.Owner);
    s.List(list);
    result.push_back({QString::fromLatin1(s.Owner), s.ExpectedCount, list.Slots()});
  }
  return result;
}

QString NotAvailableText(const QString& what) {
  return QStringLiteral("%1 is not available in this version of the program.").arg(what);
}

void ShowNotAvailable(const QString& what) { MessageDlg(NotAvailableText(what), mtInformation, btn(mbOK)); }
