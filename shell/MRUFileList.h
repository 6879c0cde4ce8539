#pragma once
// The recent-file list: at most 16 full file names, most recent first, kept
// under the program key's "MRU Items" as string values F0 to F15 (Brisklet
// reads F0). Every change is written through at once.
#include <QString>
#include <QStringList>
#include <functional>

class QFontMetrics;
class SettingsStore;

inline const QString kMRUSubKey = QStringLiteral("MRU Items");
inline constexpr int kMaxMRUItems = 16;
inline constexpr int kMRUCaptionWidth = 240;  // pixels of a shortened entry

class TMRUFileList {
 public:
  // store: nullptr for the program's settings store.
  explicit TMRUFileList(SettingsStore* store = nullptr);

  // Reads F0, F1, ... up to the first missing or empty value.
  void Load();
  const QStringList& Items() const { return items_; }

  // Puts FileName in front; an entry already listed moves there; the 17th drops off.
  void AddItem(const QString& FileName);
  void RemoveItem(const QString& FileName);
  // Drops every entry whose file no longer exists.
  void RemoveObsoleteItems();

  // An entry as the menu shows it: elided in the middle to fit the width.
  static QString ShortenedCaption(const QString& FileName, const QFontMetrics& metrics, int width = kMRUCaptionWidth);

 private:
  void save() const;
  SettingsStore* store_;
  QStringList items_;
};
