/*
 * Checks that the registered hook slots and the list of seams agree. CheckHookSlots first gathers
 * the slots of all sources by name with their installed state, then holds each seam against that
 * table, and last looks for slots that are neither installed nor listed. The list is empty here,
 * so by default a slot that is not installed is a fault.
 */
#include "shell/Seams.h"

#include <QHash>
#include <QSet>

#include "appbase/HookSlots.h"

namespace {

// Slot, the subsystem that will fill it, and why nothing is lost meanwhile.
// Every slot is installed at start-up now; a slot left for later goes here.
const std::vector<SeamEntry> kSeams = {};

}  // namespace

const std::vector<SeamEntry>& Seams() { return kSeams; }

bool IsKnownSubsystem(const QString& subsystem) {
  static const QStringList folders = {QStringLiteral("network"), QStringLiteral("utdf"), QStringLiteral("gps"),
                                      QStringLiteral("triplog"), QStringLiteral("analysis")};
  if (folders.contains(subsystem)) return true;
  for (const char* later : {"diagram: ", "documents: ", "shell: "}) {
    const QString prefix = QString::fromLatin1(later);
    // Something must follow the prefix: "shell: printing" passes, while "shell: " alone and plain
    // "shell" do not.
    if (subsystem.startsWith(prefix) && subsystem.size() > prefix.size()) return true;
  }
  return false;
}

QStringList CheckHookSlots(const std::vector<SeamEntry>& seams) {
  QStringList faults;
  QHash<QString, bool> installed;
  for (const SlotSourceReport& source : AllSlotSources()) {
    if (int(source.Slots.size()) != source.ExpectedCount)
      faults << QStringLiteral("%1 lists %2 slots but declares %3")
                    .arg(source.Owner)
                    .arg(source.Slots.size())
                    .arg(source.ExpectedCount);
    for (const HookSlotState& slot : source.Slots) {
      // A repeated name is reported, and the state listed last replaces the earlier one for the
      // checks below.
      if (installed.contains(slot.Name)) faults << QStringLiteral("%1 is listed twice").arg(slot.Name);
      installed.insert(slot.Name, slot.Installed);
    }
  }
  QSet<QString> listed;
  for (const SeamEntry& seam : seams) {
    const QString name = QString::fromLatin1(seam.Slot);
    if (listed.contains(name)) faults << QStringLiteral("seam %1 is listed twice").arg(name);
    listed.insert(name);
    // This test comes first because value() gives false for an unknown name, which would look like
    // a slot not yet installed.
    if (!installed.contains(name))
      faults << QStringLiteral("seam %1 names no slot").arg(name);
    else if (installed.value(name))
      faults << QStringLiteral("seam %1 is installed: drop it from the seams").arg(name);
    if (!IsKnownSubsystem(QString::fromLatin1(seam.Subsystem)))
      faults
          << QStringLiteral("seam %1 names no known subsystem (\"%2\")").arg(name, QString::fromLatin1(seam.Subsystem));
    if (!seam.Reason || !*seam.Reason) faults << QStringLiteral("seam %1 gives no reason").arg(name);
  }
  for (auto it = installed.cbegin(); it != installed.cend(); ++it)
    if (!it.value() && !listed.contains(it.key()))
      faults << QStringLiteral("%1 is neither installed at start-up nor listed as a seam").arg(it.key());
  // The loop above follows the hash's order, which is arbitrary; sorting gives the same faults in
  // the same order.
  faults.sort();
  return faults;
}
