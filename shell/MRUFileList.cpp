/*
 * Keeps the recent files in memory and mirrors them to the settings store. Load fills the list
 * from the store; the edits change items_ first and then call save, which rewrites the slots from
 * the top.
 */
#include "shell/MRUFileList.h"

#include <QFileInfo>
#include <QFontMetrics>

#include "platform/Registry.h"

namespace {
QString keyPath() { return kProgramKey + QLatin1Char('\\') + kMRUSubKey; }
QString valueName(int i) { return QStringLiteral("F%1").arg(i); }
}  // namespace

TMRUFileList::TMRUFileList(SettingsStore* store) : store_(store) {}

void TMRUFileList::Load() {
  items_.clear();
  TRegistry reg(store_);
  if (!reg.OpenKeyReadOnly(keyPath())) return;
  for (int i = 0; i < kMaxMRUItems; ++i) {
    const QString name = reg.ReadString(valueName(i));
    if (name.isEmpty()) break;
    // A repeated name is skipped but does not end the reading: F0=a, F1=a, F2=b loads as a, b.
    if (!items_.contains(name)) items_ << name;
  }
}

void TMRUFileList::AddItem(const QString& FileName) {
  if (FileName.isEmpty()) return;
  items_.removeAll(FileName);
  items_.prepend(FileName);
  while (items_.size() > kMaxMRUItems) items_.removeLast();
  save();
}

void TMRUFileList::RemoveItem(const QString& FileName) {
  if (items_.removeAll(FileName) > 0) save();
}

void TMRUFileList::RemoveObsoleteItems() {
  const qsizetype before = items_.size();
  items_.removeIf([](const QString& name) { return !QFileInfo::exists(name); });
  if (items_.size() != before) save();
}

QString TMRUFileList::ShortenedCaption(const QString& FileName, const QFontMetrics& metrics, int width) {
  return metrics.elidedText(FileName, Qt::ElideMiddle, width);
}

void TMRUFileList::save() const {
  TRegistry reg(store_);
  if (!reg.OpenKey(keyPath(), true)) return;
  // Goes over all 16 slots, not only the used ones: with three entries left, F3 to F15 are
  // deleted, since Load would otherwise read an old F3 as a fourth entry.
  for (int i = 0; i < kMaxMRUItems; ++i) {
    if (i < items_.size())
      reg.WriteString(valueName(i), items_[i]);
    else if (reg.ValueExists(valueName(i)))
      reg.DeleteValue(valueName(i));
  }
}
